#include "ovimageaccessor.h"

#include "ovimagedata.h"
#include "ovmath.h"
#include "ovsharedsourcetiles.h"
#include "ovtilesdata.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

namespace OVC {

// Restriction rectangles of the samplers are tested with this tolerance.
static const double kRestrictTolerance = 1e-10;
// Integer tile indices are kept inside this range so that no double-to-int conversion overflows.
static const double kIndexLimit = 2147483520.0;

OVImageSamplingHooks::~OVImageSamplingHooks() = default;

int OVImageSamplingHooks::GetSourceLevel(int nSceneLevel, int /*nSize*/) const
{
    return nSceneLevel;
}

unsigned char OVImageSamplingHooks::GetLimitRowPixel(double /*dLat*/, unsigned char* /*pPixel*/,
                                                     int /*nPixelSize*/) const
{
    return 0;
}

unsigned char OVImageSamplingHooks::IsSampleAllowed(double dLon, double dLat) const
{
    if (!m_accessor.m_bUseRestrictedRegion)
        return 1;
    return m_accessor.m_rcRestrictedRegion.PtInRect(dLon, dLat, kRestrictTolerance);
}

double OVImageSamplingHooks::GetFraction(double dValue) const
{
    return dValue - std::trunc(dValue);
}

void OVImageSamplingHooks::GetParent(int& nRow, int& nCol) const
{
    nRow >>= 1;
    nCol >>= 1;
}

unsigned char OVImageSamplingHooks::GetMercatorLimitRowPixel(double dLat, unsigned char* pPixel, int nPixelSize)
{
    static const unsigned char kNorthColour[4] = {0x63, 0x30, 0x21, 0xFF};
    if (dLat > OVMath::kMercatorMaxLat) {
        std::memcpy(pPixel, kNorthColour, static_cast<size_t>(nPixelSize));
        return 1;
    }
    if (dLat < -OVMath::kMercatorMaxLat) {
        std::memset(pPixel, 0xFF, static_cast<size_t>(nPixelSize));
        return 1;
    }
    return 0;
}

static double ClampIndexValue(double d)
{
    if (!(d > -kIndexLimit))
        return -kIndexLimit;
    if (!(d < kIndexLimit))
        return kIndexLimit;
    return d;
}

int OVImageSamplingHooks::TruncToInt(double dValue)
{
    return static_cast<int>(std::trunc(ClampIndexValue(dValue)));
}

int OVImageSamplingHooks::FloorToInt(double dValue)
{
    return static_cast<int>(std::floor(ClampIndexValue(dValue)));
}

OVImageAccessor::OVImageAccessor()
    : m_rcBounds(-180.0, 90.0, 180.0, -90.0), m_bUseRestrictedRegion(0), m_strFileExt("jpeg"),
      m_pRestrictFeatureList(nullptr)
{
    m_tileCache.SetMaxCacheSize(10);
}

OVImageAccessor::~OVImageAccessor() = default;

unsigned char OVImageAccessor::LoadRawData(int /*nLevel*/, int /*nRow*/, int /*nCol*/, unsigned char*& /*pData*/,
                                           unsigned int& /*nSize*/)
{
    return 0;
}

int OVImageAccessor::ComputeOrvaneEndLevel(int /*n*/)
{
    return 0;
}

int OVImageAccessor::ComputeOrvaneStartLevel(int /*n*/)
{
    return 0;
}

OVTileSImage* OVImageAccessor::FindSourceTile(const OVImageSamplingHooks& hooks, int nLevel, int nRow, int nCol,
                                              unsigned char bAllowFallback, int nPixelSize, bool& bAdded)
{
    bAdded = false;
    const int nFloor = hooks.GetFloorLevel();
    int nCurLevel = nLevel;
    int nCurRow = nRow;
    int nCurCol = nCol;
    OVImageData* pLoaded = nullptr;
    while (nCurLevel >= nFloor) {
        // A cached tile is used as it is, also one that holds no image: a missing tile is not
        // looked for on disk again while it stays cached.
        if (OVTileSData* pHit = m_tileCache.AccessTileData(nCurLevel, nCurRow, nCurCol))
            return dynamic_cast<OVTileSImage*>(pHit);
        pLoaded = CopyHeldImage(nCurLevel, nCurRow, nCurCol);
        if (pLoaded == nullptr)
            pLoaded = m_pSharedTiles != nullptr ? m_pSharedTiles->LoadTile(hooks, nCurLevel, nCurRow, nCurCol)
                                                : hooks.LoadTile(nCurLevel, nCurRow, nCurCol);
        if (pLoaded != nullptr)
            break;
        // 4-byte images are never filled from coarser levels.
        if (!bAllowFallback || nPixelSize == 4)
            break;
        // Past the floor the loop ends; a tile missing everywhere is then held one level below
        // the floor, without an image.
        --nCurLevel;
        hooks.GetParent(nCurRow, nCurCol);
    }

    std::unique_ptr<OVTileSImage> pTile(new OVTileSImage());
    pTile->m_nRequestLevel = nLevel;
    pTile->m_nRequestRow = nRow;
    pTile->m_nRequestCol = nCol;
    pTile->m_nLevel = nCurLevel;
    pTile->m_nRow = nCurRow;
    pTile->m_nCol = nCurCol;
    pTile->SetImageData(pLoaded);
    OVTileSImage* pResult = pTile.get();
    m_tileCache.AddToCache(new OVTileSDataCacheEntry(pTile.release()));
    bAdded = true;
    return pResult;
}

OVImageData* OVImageAccessor::CopyHeldImage(int nLevel, int nRow, int nCol) const
{
    const OVList<OVTileSDataCacheEntry*>& entries = m_tileCache.GetEntries();
    OVList<OVTileSDataCacheEntry*>::POSITION pos = entries.GetHeadPosition();
    while (!entries.IsEOF(pos)) {
        const OVTileSDataCacheEntry* pEntry = entries.GetNext(pos);
        const OVTileSImage* pTile = pEntry != nullptr ? dynamic_cast<const OVTileSImage*>(pEntry->m_pTileData) : nullptr;
        if (pTile == nullptr || pTile->m_pImageData == nullptr || !pTile->IsEqual(nLevel, nRow, nCol))
            continue;
        std::unique_ptr<OVImageData> pCopy(new OVImageData(*pTile->m_pImageData));
        return pCopy->GetData() != nullptr ? pCopy.release() : nullptr;
    }
    return nullptr;
}

static float ClampFraction(double d)
{
    if (!(d > 0.0))
        return 0.0f;
    if (d > 1.0)
        return 1.0f;
    return static_cast<float>(d);
}

// The tiles met during one call, keyed by the tile that was asked for. Samples come back to the
// same few source tiles row after row; the memo spares them the walk through the cache (and a
// second trip to the disk for a requested tile that is missing while a coarser one was cached).
// Every pointer in it stays valid while no tile is added to the cache, so it is emptied whenever
// the cache takes a new tile.
class OVImageAccessor::TileMemo
{
public:
    OVTileSImage* Find(int nLevel, int nRow, int nCol) const
    {
        for (int k = 0; k < m_nCount; ++k) {
            const Entry& e = m_aEntries[k];
            if (e.nRow == nRow && e.nCol == nCol && e.nLevel == nLevel)
                return e.pTile;
        }
        return nullptr;
    }
    void Put(int nLevel, int nRow, int nCol, OVTileSImage* pTile)
    {
        m_aEntries[m_nNext] = Entry{nLevel, nRow, nCol, pTile};
        m_nNext = (m_nNext + 1) % kSize;
        if (m_nCount < kSize)
            ++m_nCount;
    }
    void Clear() { m_nCount = m_nNext = 0; }

private:
    struct Entry
    {
        int nLevel;
        int nRow;
        int nCol;
        OVTileSImage* pTile;
    };
    static const int kSize = 4;
    Entry m_aEntries[kSize] = {};
    int m_nCount = 0;
    int m_nNext = 0;
};

// Reading of one sample row from the tile it has reached, interpolated as OVImageData::GetValue
// does: the two lattice rows and their weight are worked out once per tile and row, the lattice
// columns and weights once per call, so a sample is a few integer multiplications. The fractions
// are those at the tile's held level: a coarser tile (a fallback) is read at the sample's position
// recomputed at its own level. A picture without usable pixels goes through GetValue.
class OVImageAccessor::TileReader
{
public:
    TileReader(OVImageAccessor& accessor, const OVImageSamplingHooks& hooks, int nSourceLevel, int nPixelSize)
        : m_accessor(accessor), m_hooks(hooks), m_nSourceLevel(nSourceLevel), m_nPixelSize(nPixelSize)
    {
    }

    // A new sample row at dLat with its fractional and integer tile row at the source level.
    void StartRow(double dLat, double dRowD, int nRow)
    {
        m_dLat = dLat;
        m_dRowD = dRowD;
        m_nRow = nRow;
        m_pTile = nullptr;
        m_nCoarseLevel = -1;
    }

    // Makes pTile the tile that the next samples are read from.
    void Bind(OVTileSImage* pTile)
    {
        m_pTile = pTile;
        m_pImage = pTile != nullptr ? pTile->m_pImageData : nullptr;
        m_pRow0 = nullptr;
        if (m_pImage == nullptr)
            return;
        m_nHeld = pTile->m_nLevel;
        m_bFromSourceLevel = m_nHeld == m_nSourceLevel ? 1 : 0;
        if (!m_bFromSourceLevel && m_nHeld != m_nCoarseLevel) {
            m_nCoarseLevel = m_nHeld;
            m_dCoarseFy = m_hooks.GetFraction(m_hooks.GetRowD(m_dLat, m_nHeld));
        }
        m_dFy = m_bFromSourceLevel ? m_dRowD - m_nRow : m_dCoarseFy;
        const int nTilePixel = m_pImage->GetPixelSize();
        const int nWidth = m_pImage->GetWidth();
        const int nHeight = m_pImage->GetHeight();
        if (m_pImage->GetData() == nullptr || nWidth <= 0 || nHeight <= 0 || (nTilePixel != 3 && nTilePixel != 4))
            return;
        const OVImageData::LatticeStep row = OVImageData::GetLatticeStep(ClampFraction(m_dFy), nHeight);
        const size_t nRowBytes = static_cast<size_t>(nWidth) * nTilePixel;
        m_nTilePixel = nTilePixel;
        m_pRow0 = m_pImage->GetData() + static_cast<size_t>(row.nIndex0) * nRowBytes;
        m_pRow1 = m_pImage->GetData() + static_cast<size_t>(row.nIndex1) * nRowBytes;
        m_nRowWeight = row.nWeight1;
        m_pPixelColumns = m_accessor.GetPixelColumns(m_hooks, m_nHeld, nWidth);
    }
    OVTileSImage* GetTile() const { return m_pTile; }

    // Reads the sample columns j0 <= j < j1 of the bound tile into the sample row pRowOut; 1 when
    // they came from a tile held at the source level, 0 otherwise (they then hold the coarser
    // tile's pixels or the no-data value).
    unsigned char ReadSpan(int j0, int j1, unsigned char* pRowOut, const unsigned char* pNoData) const
    {
        if (m_pRow0 != nullptr) {
            if (m_nTilePixel == 3)
                m_nPixelSize == 3 ? BlendSpan<3, 3>(j0, j1, pRowOut) : BlendSpan<3, 4>(j0, j1, pRowOut);
            else
                m_nPixelSize == 3 ? BlendSpan<4, 3>(j0, j1, pRowOut) : BlendSpan<4, 4>(j0, j1, pRowOut);
            return m_bFromSourceLevel;
        }
        unsigned char bFromSourceLevel = 0;
        for (int j = j0; j < j1; ++j)
            bFromSourceLevel |= Read(j, pRowOut + static_cast<size_t>(j) * m_nPixelSize, pNoData);
        return bFromSourceLevel;
    }

private:
    // The interpolation of a span from the two lattice rows, with the pixel sizes fixed for the
    // whole span so that the loop carries no branch on them.
    template <int nTilePixel, int nPixelSize>
    void BlendSpan(int j0, int j1, unsigned char* pRowOut) const
    {
        unsigned char* pOut = pRowOut + static_cast<size_t>(j0) * nPixelSize;
        for (int j = j0; j < j1; ++j, pOut += nPixelSize) {
            const OVImageData::LatticeStep& col = m_pPixelColumns[j];
            const size_t nCol0 = static_cast<size_t>(col.nIndex0) * nTilePixel;
            const size_t nCol1 = static_cast<size_t>(col.nIndex1) * nTilePixel;
            OVImageData::BlendPixelsOf<nTilePixel, nPixelSize>(m_pRow0 + nCol0, m_pRow0 + nCol1, m_pRow1 + nCol0,
                                                               m_pRow1 + nCol1, col.nWeight1, m_nRowWeight, pOut);
        }
    }

    // One sample read through GetValue, for a tile whose pixels the lattice rows cannot address.
    unsigned char Read(int j, unsigned char* pOut, const unsigned char* pNoData) const
    {
        if (m_pImage != nullptr) {
            const size_t k = static_cast<size_t>(j);
            const double dFx = m_bFromSourceLevel
                                   ? m_accessor.m_vColumnColD[k] - m_accessor.m_vColumnTile[k]
                                   : m_hooks.GetFraction(m_hooks.GetColD(m_accessor.m_vColumnLon[k], m_nHeld));
            if (m_pTile->GetValue(ClampFraction(dFx), ClampFraction(m_dFy), pOut, m_nPixelSize))
                return m_bFromSourceLevel;
        }
        std::memcpy(pOut, pNoData, static_cast<size_t>(m_nPixelSize));
        return 0;
    }

    OVImageAccessor& m_accessor;
    const OVImageSamplingHooks& m_hooks;
    const int m_nSourceLevel;
    const int m_nPixelSize;
    double m_dLat = 0.0;
    double m_dRowD = 0.0;
    int m_nRow = 0;
    OVTileSImage* m_pTile = nullptr;
    const OVImageData* m_pImage = nullptr;
    int m_nHeld = 0;
    unsigned char m_bFromSourceLevel = 0;
    double m_dFy = 0.0;
    // The two lattice rows around the sample row and the weight of the second.
    const unsigned char* m_pRow0 = nullptr;
    const unsigned char* m_pRow1 = nullptr;
    int m_nRowWeight = 0;
    const OVImageData::LatticeStep* m_pPixelColumns = nullptr;
    int m_nTilePixel = 3;
    // Row fraction at the level of the last coarser tile met in this row.
    int m_nCoarseLevel = -1;
    double m_dCoarseFy = 0.0;
};

void OVImageAccessor::PrepareColumns(const OVImageSamplingHooks& hooks, double dWest, double dStep, int nSize,
                                     int nSourceLevel)
{
    const size_t n = static_cast<size_t>(nSize);
    m_vColumnLon.resize(n);
    m_vColumnColD.resize(n);
    m_vColumnTile.resize(n);
    double dLon = dWest;
    for (size_t j = 0; j < n; ++j, dLon += dStep) {
        const double dColD = hooks.GetColD(dLon, nSourceLevel);
        m_vColumnLon[j] = dLon;
        m_vColumnColD[j] = dColD;
        m_vColumnTile[j] = hooks.GetTileCol(dColD, dLon, nSourceLevel);
    }
    m_nColumnSourceLevel = nSourceLevel;
    m_sourcePixelColumns.nLevel = m_coarsePixelColumns.nLevel = -1;
}

const OVImageData::LatticeStep* OVImageAccessor::GetPixelColumns(const OVImageSamplingHooks& hooks, int nLevel,
                                                                  int nWidth)
{
    const bool bSource = nLevel == m_nColumnSourceLevel;
    PixelColumns& table = bSource ? m_sourcePixelColumns : m_coarsePixelColumns;
    if (table.nLevel == nLevel && table.nWidth == nWidth)
        return table.vPixel.data();
    const size_t n = m_vColumnTile.size();
    table.vPixel.resize(n);
    for (size_t j = 0; j < n; ++j) {
        const double dFx = bSource ? m_vColumnColD[j] - m_vColumnTile[j]
                                   : hooks.GetFraction(hooks.GetColD(m_vColumnLon[j], nLevel));
        table.vPixel[j] = OVImageData::GetLatticeStep(ClampFraction(dFx), nWidth);
    }
    table.nLevel = nLevel;
    table.nWidth = nWidth;
    return table.vPixel.data();
}

unsigned char OVImageAccessor::SampleImageData(const OVImageSamplingHooks& hooks, OVImageData* pImage, int nLevel,
                                               double dNorth, double dSouth, double dWest, double dEast, int nSize,
                                               unsigned char bAllowFallback)
{
    if (!(dNorth <= 90.0) || !(dSouth >= -90.0))
        return 0;
    // A caller's image too small for the samples would be written past its end.
    if (pImage == nullptr || pImage->GetData() == nullptr || nSize <= 0 || pImage->GetWidth() < nSize ||
        pImage->GetHeight() < nSize)
        return 0;
    const int nPixelSize = pImage->GetPixelSize();
    if (nPixelSize != 3 && nPixelSize != 4)
        return 0;

    std::memset(pImage->GetData(), hooks.GetClearValue(), pImage->GetSize());
    pImage->m_bHasData = 0;

    // Outside the world's longitudes (the column east of 180 that a whole-world range reaches)
    // and outside the addressable levels there is no data.
    const int nSourceLevel = hooks.GetSourceLevel(nLevel, nSize);
    if (!(dWest < 180.0) || !(dEast > -180.0) || nLevel < 0 || nLevel > MaxLevel || nSourceLevel < 0 ||
        nSourceLevel > MaxLevel)
        return 1;

    const double dStep = (dEast - dWest) / (nSize - 1);
    PrepareColumns(hooks, dWest, dStep, nSize, nSourceLevel);
    unsigned char abyNoData[4];
    std::memset(abyNoData, hooks.GetNoDataValue(), sizeof(abyNoData));
    unsigned char abyPixel[4];
    const size_t nStride = static_cast<size_t>(pImage->GetWidth()) * nPixelSize;
    TileMemo memo;
    TileReader reader(*this, hooks, nSourceLevel, nPixelSize);
    OVTileSImage* pLastTile = nullptr;
    unsigned char bHasData = 0;
    // The clock reading that stamps the tiles met again in this call, taken at the first of them.
    double dCallTicks = -1.0;

    double dLat = dSouth;
    for (int i = 0; i < nSize; ++i, dLat += dStep) {
        unsigned char* pRow = pImage->GetData() + static_cast<size_t>(i) * nStride;
        if (hooks.GetLimitRowPixel(dLat, abyPixel, nPixelSize)) {
            for (int j = 0; j < nSize; ++j)
                std::memcpy(pRow + static_cast<size_t>(j) * nPixelSize, abyPixel, static_cast<size_t>(nPixelSize));
            continue;
        }
        const double dRowD = hooks.GetRowD(dLat, nSourceLevel);
        const int nRow = hooks.GetTileRow(dRowD, dLat, nSourceLevel);
        reader.StartRow(dLat, dRowD, nRow);
        int nLastCol = 0;

        for (int j = 0; j < nSize; ++j) {
            if (!hooks.IsSampleAllowed(m_vColumnLon[static_cast<size_t>(j)], dLat))
                continue;
            const int nCol = m_vColumnTile[static_cast<size_t>(j)];
            if (reader.GetTile() == nullptr || nCol != nLastCol) {
                OVTileSImage* pTile = pLastTile != nullptr && pLastTile->IsRequestTile(nSourceLevel, nRow, nCol)
                                          ? pLastTile
                                          : memo.Find(nSourceLevel, nRow, nCol);
                if (pTile != nullptr && pTile != pLastTile) {
                    // A tile met again after another one counts as used again: the cache sees the
                    // lookup that the memo spared, so its order stays that of the samples.
                    if (dCallTicks < 0.0)
                        dCallTicks = static_cast<double>(clock());
                    m_tileCache.AccessTile(pTile->m_nRequestLevel, pTile->m_nRequestRow, pTile->m_nRequestCol,
                                           dCallTicks);
                } else if (pTile == nullptr) {
                    bool bAdded = false;
                    pTile = FindSourceTile(hooks, nSourceLevel, nRow, nCol, bAllowFallback, nPixelSize, bAdded);
                    if (bAdded)
                        memo.Clear();
                    memo.Put(nSourceLevel, nRow, nCol, pTile);
                }
                pLastTile = pTile;
                nLastCol = nCol;
                reader.Bind(pTile);
            }
            // The samples that follow in the same tile, up to one that is skipped.
            int jEnd = j + 1;
            bool bSkipped = false;
            while (jEnd < nSize && m_vColumnTile[static_cast<size_t>(jEnd)] == nCol) {
                if (!hooks.IsSampleAllowed(m_vColumnLon[static_cast<size_t>(jEnd)], dLat)) {
                    bSkipped = true;
                    break;
                }
                ++jEnd;
            }
            if (reader.GetTile() != nullptr) {
                bHasData |= reader.ReadSpan(j, jEnd, pRow, abyNoData);
            } else {
                for (int k = j; k < jEnd; ++k)
                    std::memcpy(pRow + static_cast<size_t>(k) * nPixelSize, abyNoData, static_cast<size_t>(nPixelSize));
            }
            j = bSkipped ? jEnd : jEnd - 1;
        }
    }
    pImage->m_bHasData = bHasData;
    return 1;
}

} // namespace OVC
