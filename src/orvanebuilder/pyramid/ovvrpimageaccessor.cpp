#include "ovvrpimageaccessor.h"

#include "ovimagedata.h"
#include "ovmath.h"
#include "ovstream.h"
#include "ovtilesdata.h"
#include "ovutility.h"
#include "ovvrpindex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace OVC {

namespace {
// A running coordinate may pass the world's edge by a few ulps (360 / 2^L steps summed over a
// tile); within this distance it counts as on the edge.
const double kWorldEdgeTolerance = 1e-9;

// Moves a coordinate within the tolerance of +-dLimit onto it.
double SnapToWorldEdge(double dValue, double dLimit)
{
    if (dValue > dLimit && dValue - dLimit <= kWorldEdgeTolerance)
        return dLimit;
    if (dValue < -dLimit && -dLimit - dValue <= kWorldEdgeTolerance)
        return -dLimit;
    return dValue;
}

// Fractional grid position of one coordinate: |v + 180| / e, values far outside the world
// wrapped. At the world's east (v = 180) or north (v = 90) edge the position is that of the last
// tile's far edge, just below the next tile's start, so it never reads the next tile.
double AxisPosition(double dValue, double dWorldLimit, int nLevel)
{
    const double dEdge = OVMath::GetVTTileEdge(nLevel);
    const double v = SnapToWorldEdge(dValue, dWorldLimit);
    double d = std::fabs(v + 180.0);
    if (d > 360.0 && !(std::fabs(d - 360.0) < 1e-16))
        d = std::fmod(v, 360.0);
    double dPos = d / dEdge;
    if (v == dWorldLimit && dPos >= 1.0 && dPos == std::floor(dPos))
        dPos = std::nextafter(dPos, 0.0);
    return dPos;
}

int TileOfPosition(double dPos, int nLevel)
{
    const int nTiles = 1 << std::max(0, std::min(nLevel, OVVRPIndex::kMaxLevel));
    const int nTile = OVImageSamplingHooks::TruncToInt(dPos);
    return nTile == nTiles ? nTiles - 1 : nTile;
}
} // namespace

// The reader's own choices in the shared sampling: VT grid positions of GetColRow, truncated tile
// indices, the restriction rectangle without tolerance, records of the pyramid as source tiles.
class OVVRPImageAccessor::SamplingHooks : public OVImageSamplingHooks
{
public:
    explicit SamplingHooks(OVVRPImageAccessor& reader) : OVImageSamplingHooks(reader), m_reader(reader) {}

    int GetFloorLevel() const override { return std::max(1, m_reader.m_vrpHeader.m_nBeginLevel); }
    unsigned char IsSampleAllowed(double dLon, double dLat) const override
    {
        return m_reader.IsInRestriction(dLon, dLat);
    }
    double GetColD(double dLon, int nLevel) const override { return AxisPosition(dLon, 180.0, nLevel); }
    double GetRowD(double dLat, int nLevel) const override { return AxisPosition(dLat, 90.0, nLevel); }
    int GetTileCol(double dColD, double /*dLon*/, int nLevel) const override { return TileOfPosition(dColD, nLevel); }
    int GetTileRow(double dRowD, double /*dLat*/, int nLevel) const override { return TileOfPosition(dRowD, nLevel); }
    OVImageData* LoadTile(int nLevel, int nRow, int nCol) const override
    {
        return m_reader.LoadImageData(nLevel, nRow, nCol);
    }

private:
    OVVRPImageAccessor& m_reader;
};

OVVRPImageAccessor::OVVRPImageAccessor() : m_nOneTileIndexSize(OVVRPIndex::kEntrySize), m_bDataLoaded(0)
{
    m_tileCache.SetMaxCacheSize(10);
}

OVVRPImageAccessor::~OVVRPImageAccessor() = default;

void OVVRPImageAccessor::SetDataPath(const OVString& strPath)
{
    m_strDataPath = strPath;
    m_bDataLoaded = 0;
    OVFStream stream;
    if (!stream.Open(m_strDataPath, 2, 8192))
        return;
    OVVRPHeader header;
    const bool bLoaded = header.Load(stream) && !stream.IsFail() && OVVRPIndex::IsUsableHeader(header);
    stream.Close();
    if (!bLoaded) {
        // Not a pyramid this reader can address: no levels, so every read is a missing record.
        m_vrpHeader = OVVRPHeader();
        m_arrLevelIndexInfo.RemoveAll();
        m_strTileFileExt = OVString();
        return;
    }
    m_vrpHeader = header;
    m_bDataLoaded = LoadIndexLevelInfo();
    m_strTileFileExt = OVUtility::GetExtFromTileFileType(m_vrpHeader.m_eTileFileType);
}

unsigned char OVVRPImageAccessor::LoadIndexLevelInfo()
{
    OVVRPIndex::CheckOneTileIndexSize(m_nOneTileIndexSize, "ovvrpimageaccessor", __LINE__);
    return OVVRPIndex::BuildLevelTable(m_arrLevelIndexInfo, m_vrpHeader);
}

void OVVRPImageAccessor::GetDestRC(int& nRow, int& nCol, double dLon, double dLat, int nLevel) const
{
    if (m_vrpHeader.m_eGeoGridType != 0)
        return;
    OVVRPIndex::GetDestRC(nRow, nCol, dLon, dLat, nLevel, m_vrpHeader.m_nBagSubRows, m_vrpHeader.m_nBagSubCols);
}

unsigned char OVVRPImageAccessor::LoadRawData(int nLevel, int nRow, int nCol, unsigned char*& pData,
                                              unsigned int& nSize)
{
    if (nLevel < m_vrpHeader.m_nBeginLevel || nLevel > m_vrpHeader.m_nEndLevel)
        return 0;
    if (!OVVRPIndex::Contains(m_arrLevelIndexInfo, nLevel, nRow, nCol))
        return 0;
    OVFStream stream;
    if (!stream.Open(m_strDataPath, 2, 8192))
        return 0;
    const unsigned char bRead = OVVRPIndex::ReadRecord(stream, stream.GetLength(), m_arrLevelIndexInfo,
                                                       m_vrpHeader.m_nEndLevel, nLevel, nRow, nCol, pData, nSize);
    stream.Close();
    return bRead;
}

OVImageData* OVVRPImageAccessor::LoadImageData(int nLevel, int nRow, int nCol)
{
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (!LoadRawData(nLevel, nRow, nCol, pData, nSize))
        return nullptr;
    return OVVRPIndex::DecodeImageRecord(pData, nSize, m_strTileFileExt);
}

unsigned char OVVRPImageAccessor::GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth,
                                               double dWest, double dEast, int nSize, unsigned char bAllowFallback)
{
    SamplingHooks hooks(*this);
    return SampleImageData(hooks, pImage, nLevel, dNorth, dSouth, dWest, dEast, nSize, bAllowFallback);
}

unsigned char OVVRPImageAccessor::GetImageData(OVImageData* /*pImage*/, int /*nLevel*/, int /*nRow*/, int /*nCol*/,
                                               int /*nSize*/, unsigned char /*bAllowFallback*/)
{
    return 1;
}

int OVVRPImageAccessor::ComputeOrvaneEndLevel(int /*n*/)
{
    return 0;
}

int OVVRPImageAccessor::ComputeOrvaneStartLevel(int /*n*/)
{
    return 0;
}

void OVVRPImageAccessor::GetColRow(double& dCol, double& dRow, double dLon, double dLat, int nLevel) const
{
    dCol = AxisPosition(dLon, 180.0, nLevel);
    dRow = AxisPosition(dLat, 90.0, nLevel);
}

unsigned char OVVRPImageAccessor::IsInRestriction(double dLon, double dLat) const
{
    const double dX = SnapToWorldEdge(dLon, 180.0);
    const double dY = SnapToWorldEdge(dLat, 90.0);
    // Beyond the world's edges there is no data.
    if (dX > 180.0 || dX < -180.0 || dY > 90.0 || dY < -90.0)
        return 0;
    if (!m_bUseRestrictedRegion)
        return 1;
    const OVRect2d& rc = m_rcRestrictedRegion;
    return dX >= rc.left && dX <= rc.right && dY >= rc.bottom && dY <= rc.top ? 1 : 0;
}

unsigned char OVVRPImageAccessor::GetImageValue(int nLevel, double dLon, double dLat, int& nValue,
                                                unsigned char& bFromLevel, unsigned char /*bAllowFallback*/)
{
    if (dLat > 90.0 || dLat < -90.0 || dLon > 180.0 || dLon < -180.0 || nLevel < 0 || nLevel > OVVRPIndex::kMaxLevel)
        return 0;
    nValue = 0;
    if (m_bUseRestrictedRegion && !IsInRestriction(dLon, dLat))
        return 0;

    double dColD = 0.0;
    double dRowD = 0.0;
    GetColRow(dColD, dRowD, dLon, dLat, nLevel);
    const int nCol = TileOfPosition(dColD, nLevel);
    const int nRow = TileOfPosition(dRowD, nLevel);

    // The pixel is read as 4 bytes, so no coarser level is searched on disk; a coarser tile can
    // only come from the cache, put there by a sampling with fallback.
    SamplingHooks hooks(*this);
    bool bAdded = false;
    const OVTileSImage* pTile = FindSourceTile(hooks, nLevel, nRow, nCol, 0, 4, bAdded);
    if (pTile == nullptr || pTile->m_pImageData == nullptr || pTile->m_nLevel == 0)
        return 0;

    unsigned char abyPixel[4] = {0, 0, 0, 0};
    if (pTile->m_nLevel == nLevel) {
        if (!pTile->GetValue(static_cast<float>(dColD - nCol), static_cast<float>(dRowD - nRow), abyPixel, 4))
            return 0;
        bFromLevel = 1;
    } else {
        double dHeldCol = 0.0;
        double dHeldRow = 0.0;
        GetColRow(dHeldCol, dHeldRow, dLon, dLat, pTile->m_nLevel);
        const float fx = static_cast<float>(dHeldCol - std::trunc(dHeldCol));
        const float fy = static_cast<float>(dHeldRow - std::trunc(dHeldRow));
        if (!pTile->GetValue(fx, fy, abyPixel, 4))
            return 0;
    }
    std::memcpy(&nValue, abyPixel, sizeof(abyPixel));
    return 1;
}

} // namespace OVC
