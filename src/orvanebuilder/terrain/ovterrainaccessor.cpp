/*
 * Builds elevation tiles by sampling a source pyramid post by post. GetTerrainTileAt chooses one
 * source level for the whole request, then asks LocateSourceTile for the source cell under each
 * post, which comes from m_TileCache or is read through the subclass's GetTerrainTileData.
 * SamplePost turns the cell's elevation into a scaled 16-bit post, and a request lying within one
 * cell is handed to SampleInsideOneCell. The tile server, the fill rectangle and the restriction
 * are shared state that must be set before tiles are requested.
 */
#include "ovterrainaccessor.h"

#include "ovmath.h"
#include "ovterraintileserver.h"
#include "ovtilesdata.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace OVC {

namespace {

// Integer level of a level formula, 0 when the formula has no finite value.
int LevelFromDouble(double d)
{
    // Casting a NaN, an infinity or a value too large for int is undefined, so these tests must
    // stay ahead of the cast.
    if (!std::isfinite(d))
        return 0;
    if (d > 1000.0)
        return 1000;
    if (d < -1000.0)
        return -1000;
    return static_cast<int>(d);
}

// Brings a position back into range by at most one step: latitude 91 is mirrored to 89, longitude
// 181 wraps to -179.
void FoldLatLon(double& dLat, double& dLon)
{
    if (dLat > 90.0)
        dLat = 180.0 - dLat;
    if (dLat < -90.0)
        dLat = -180.0 - dLat;
    if (dLon > 180.0)
        dLon -= 360.0;
    if (dLon < -180.0)
        dLon += 360.0;
}

// All four edges count as inside, so a post on the border of two cells stays with the current cell
// and costs no lookup.
bool InsideRequestedBounds(const OVTileSData* pTile, double dLat, double dLon)
{
    return pTile->m_dRequestSouth <= dLat && dLat <= pTile->m_dRequestNorth && pTile->m_dRequestWest <= dLon &&
           dLon <= pTile->m_dRequestEast;
}

// A post of 0 never lowers the minimum, because 0 is also what SamplePost gives where there is no
// source tile.
void UpdateMinMax(OVTileSTerrain* pTile, short v)
{
    if (v != 0 && v < pTile->GetMinValue())
        pTile->SetMinValue(v);
    if (v > pTile->GetMaxValue())
        pTile->SetMaxValue(v);
}

} // namespace

OVTerrainAccessor::OVTerrainAccessor()
    : m_pTileServer(nullptr), m_dSmoothRangeFilledIn(0.0), m_bUseRestricRegion(0)
{
}

OVTerrainAccessor::~OVTerrainAccessor()
{
    m_TileCache.Release();
    delete m_pTileServer;
    m_pTileServer = nullptr;
}

void OVTerrainAccessor::SetTileServer(OVTerrainTileServer* pServer)
{
    // Cache entries are looked up by level, row and column alone, so tiles of the old server would
    // otherwise be taken for tiles of the new one.
    m_TileCache.Release();
    // The held server is deleted before the new pointer is stored, so pServer must not be the
    // server already held.
    delete m_pTileServer;
    m_pTileServer = pServer;
}

OVString OVTerrainAccessor::GetName()
{
    return m_strName;
}

// Both setters end here, so the band follows whichever of rectangle and range changed last. The
// sampling in this class does not read the band; the dataset source does.
void OVTerrainAccessor::RebuildSmoothRange()
{
    m_rcSmoothRange = m_rcFilledIn;
    m_rcSmoothRange.Inflate(m_dSmoothRangeFilledIn);
}

void OVTerrainAccessor::SetRectFilledIn(const OVRect2d& rc)
{
    m_rcFilledIn = rc;
    RebuildSmoothRange();
}

void OVTerrainAccessor::SetSmoothRangeFilledIn(double dRange)
{
    m_dSmoothRangeFilledIn = dRange;
    RebuildSmoothRange();
}

OVRect2d OVTerrainAccessor::GetRectFilledIn()
{
    return m_rcFilledIn;
}

double OVTerrainAccessor::GetSmoothRangeFilledIn()
{
    return m_dSmoothRangeFilledIn;
}

int OVTerrainAccessor::ComputeOrvaneEndLevel(int nPosts)
{
    if (m_pTileServer == nullptr)
        return 0;
    // x is the width in degrees of nPosts posts at the source's last level. With 36 degree level 0
    // tiles of 150 samples, end level 2 and 33 posts, x is 36 * 33 / (150 * 4) = 1.98.
    const double x = nPosts * m_pTileServer->GetL0TileSizeDeg() /
                     (m_pTileServer->GetSampleSize() * std::ldexp(1.0, m_pTileServer->GetEndLevel()));
    // Picks the first level n at which 180 / 2^n is no wider than x: for 1.98 the logarithm is
    // about 6.5, giving 7. A post count of 0 makes the quotient infinite and ends as level 0.
    return LevelFromDouble(std::ceil(std::log(180.0 / x) / std::log(2.0)));
}

int OVTerrainAccessor::ComputeOrvaneStartLevel(int nPosts)
{
    if (m_pTileServer == nullptr)
        return 0;
    const double x = nPosts * m_pTileServer->GetL0TileSizeDeg() /
                     (m_pTileServer->GetSampleSize() * std::ldexp(1.0, m_pTileServer->GetBeginLevel()));
    return LevelFromDouble(std::ceil(std::log(180.0 / x) / std::log(2.0)));
}

// Needs a tile server; GetTerrainTileAt has checked for one. The entry stays with the cache, so
// callers must not delete it.
OVTileSDataCacheEntry* OVTerrainAccessor::LocateSourceTile(double dLat, double dLon, int nLevel)
{
    const double t = m_pTileServer->GetTileSize(nLevel);
    const int nRow = OVMath::GetRowFromLatDNasa(dLat, t);
    const int nCol = OVMath::GetColFromLonDNasa(dLon, t);
    OVTileSDataCacheEntry* pEntry = m_TileCache.AccessTile(nLevel, nRow, nCol);
    if (pEntry != nullptr)
        return pEntry;
    OVTileSTerrain* pTile = m_pTileServer->GetTileSTerrain(dLat, dLon, nLevel);
    pEntry = new OVTileSDataCacheEntry(pTile);
    // A tile without a name gets no samples but is cached all the same, so later posts in that
    // empty cell do not ask the server again.
    if (!pTile->GetTileName().IsEmpty())
        pTile->SetElevationData(GetTerrainTileData(pTile->GetLevel(), pTile->GetRow(), pTile->GetCol()));
    m_TileCache.AddToCache(pEntry);
    pEntry->SetLastAccess(static_cast<double>(clock()));
    return pEntry;
}

short OVTerrainAccessor::SamplePost(const OVTileSTerrain* pSource, double dLat, double dLon, float fScale)
{
    if (pSource == nullptr || pSource->GetTileName().IsEmpty())
        return 0;
    // The product is cut towards zero, not rounded: 100.5 * 1.5 = 150.75 becomes 150.
    const double v = std::trunc(static_cast<double>(pSource->GetElevationAt(dLat, dLon)) * static_cast<double>(fScale));
    // Saturate rather than keep the low 16 bits: a scaled peak must not wrap to a wrong height.
    if (!(v == v))
        return 0;
    if (v > 32767.0)
        return 32767;
    if (v < -32768.0)
        return -32768;
    return static_cast<short>(v);
}

// Starts again from the first post and rewrites the whole grid. False means that no post was
// filled or non-zero, and the caller then deletes pResult.
bool OVTerrainAccessor::SampleInsideOneCell(OVTileSTerrain* pResult, const OVTileSTerrain* pSource, double dNorth,
                                            double dSouth, double dWest, double dEast, int nSize, float fScale)
{
    short* pGrid = pResult->GetElevationData();
    const double dLatSpan = std::fabs(dNorth - dSouth), dLonSpan = std::fabs(dEast - dWest);
    const double dStep = 1.0 / (nSize - 1);
    bool bHasData = false;
    for (int i = 0; i < nSize; ++i) {
        for (int j = 0; j < nSize; ++j) {
            const double dLat = dSouth + dStep * dLatSpan * i;
            const double dLon = dWest + dStep * dLonSpan * j;
            short& post = pGrid[i * nSize + j];
            post = 0;
            if (m_bUseRestricRegion && !m_rcRestricRegion.PtInRect(dLon, dLat, 1e-10))
                continue;
            // The restriction was tested first, so it wins where the two rectangles disagree. Fill
            // posts count as data but leave the minimum and maximum alone.
            if (m_rcFilledIn.PtInRect(dLon, dLat, 1e-10)) {
                post = kFillValue;
                bHasData = true;
                continue;
            }
            post = SamplePost(pSource, dLat, dLon, fScale);
            if (post != 0) {
                bHasData = true;
                UpdateMinMax(pResult, post);
            }
        }
    }
    return bHasData;
}

OVTileSTerrain* OVTerrainAccessor::GetTerrainTileAt(int /*nLevel*/, double dNorth, double dSouth, double dWest,
                                                    double dEast, int nSize, float fScale)
{
    if (m_pTileServer == nullptr)
        return nullptr;
    if (m_pTileServer->GetEast() < dWest || m_pTileServer->GetWest() > dEast || m_pTileServer->GetSouth() > dNorth ||
        m_pTileServer->GetNorth() < dSouth)
        return nullptr;
    // A flat or inverted request has no post density (and would divide by zero).
    if (!(dNorth - dSouth > 0.0) || !std::isfinite(dNorth - dSouth) || !std::isfinite(dEast - dWest))
        return nullptr;
    // One post a side would make the step 1 / (nSize - 1) divide by zero.
    if (nSize < 2 || nSize > kMaxPostsPerSide)
        return nullptr;
    // Only the latitude span sets the density: 33 posts over 3 degrees ask for 11 posts per
    // degree, whatever the longitude span.
    const double dPostsPerDegree = nSize / (dNorth - dSouth);
    const int nSourceLevel = m_pTileServer->ComputeRequestLevel(dPostsPerDegree);

    OVTileSTerrain* pResult = new OVTileSTerrain();
    pResult->SetScale(fScale);
    pResult->SetNorth(dNorth);
    pResult->SetSouth(dSouth);
    pResult->SetWest(dWest);
    pResult->SetEast(dEast);
    pResult->SetSampleSize(nSize);
    pResult->SetInitialized(1);
    pResult->SetValid(1);
    // The parentheses zero the grid, which posts skipped by the restriction rely on.
    short* pGrid = new short[static_cast<size_t>(nSize) * nSize]();
    pResult->SetElevationData(pGrid);

    const double dLatSpan = std::fabs(dNorth - dSouth), dLonSpan = std::fabs(dEast - dWest);
    const double dStep = 1.0 / (nSize - 1);
    bool bHasData = false, bFirstCheck = true;
    OVTileSDataCacheEntry* pCurrent = nullptr;
    for (int i = 0; i < nSize; ++i) {
        for (int j = 0; j < nSize; ++j) {
            // Positions come from the index, not from a running sum, so rounding errors do not
            // build up along a row.
            double dLat = dSouth + dStep * dLatSpan * i;
            double dLon = dWest + dStep * dLonSpan * j;
            FoldLatLon(dLat, dLon);
            if (m_bUseRestricRegion && !m_rcRestricRegion.PtInRect(dLon, dLat, 1e-10))
                continue;
            short& post = pGrid[i * nSize + j];
            if (m_rcFilledIn.PtInRect(dLon, dLat, 1e-10)) {
                post = kFillValue;
                bHasData = true;
                continue;
            }
            if (pCurrent == nullptr || pCurrent->GetTileData() == nullptr ||
                !InsideRequestedBounds(pCurrent->GetTileData(), dLat, dLon))
                pCurrent = LocateSourceTile(dLat, dLon, nSourceLevel);
            const OVTileSTerrain* pSource = static_cast<const OVTileSTerrain*>(pCurrent->GetTileData());
            // Tested once, at the first post that needs a source tile. The comparison is strict,
            // so a request flush with a cell edge takes the general path.
            if (bFirstCheck) {
                if (dSouth > pSource->m_dRequestSouth && dNorth < pSource->m_dRequestNorth &&
                    dWest > pSource->m_dRequestWest && dEast < pSource->m_dRequestEast) {
                    // The whole request lies inside this one source cell.
                    if (pSource->GetTileName().IsEmpty() ||
                        !SampleInsideOneCell(pResult, pSource, dNorth, dSouth, dWest, dEast, nSize, fScale)) {
                        delete pResult;
                        return nullptr;
                    }
                    return pResult;
                }
                bFirstCheck = false;
            }
            post = SamplePost(pSource, dLat, dLon, fScale);
            if (post != 0)
                bHasData = true;
            UpdateMinMax(pResult, post);
        }
    }
    // A grid with neither a filled nor a non-zero post is reported as null, so terrain that is 0
    // throughout looks the same as no data.
    if (!bHasData) {
        delete pResult;
        return nullptr;
    }
    return pResult;
}

} // namespace OVC
