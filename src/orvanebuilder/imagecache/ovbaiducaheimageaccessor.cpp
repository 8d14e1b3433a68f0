/*
 * Fills an image from Baidu tile files by handing the base class's SampleImageData a set of hooks
 * that describe the tile layout. The hooks turn a longitude or latitude into metres, then into a
 * fractional tile position whose floor picks the tile and whose remainder places the sample inside
 * it. The base looks in its tile cache before a file is loaded, and GetParent leads to a coarser
 * tile when fallback applies.
 */
#include "ovbaiducaheimageaccessor.h"

#include "ovimgutility.h"
#include "ovmath.h"

#include <cmath>

namespace OVC {

namespace {
const double kPi = 3.141592653589793;
const double kQuarterPi = kPi / 4.0;
const double kTilePixels = 256.0;
const int kReferenceLevel = 18;

double MercatorLat(double dLatRad)
{
    // Zero at the equator and negative to the south. It grows without bound towards the poles, so
    // GetLimitRowPixel fills the rows there before GetRowD is asked.
    return std::log(std::tan(dLatRad / 2.0 + kQuarterPi));
}

// Metres to fractional tiles at a level (level 18: one metre per pixel).
double MetresToTiles(double dMetres, int nLevel)
{
    // Each level below 18 doubles the metres per pixel: 512 m at level 17 is 512 * 0.5 / 256 = 1
    // tile.
    return dMetres * std::pow(2.0, nLevel - kReferenceLevel) / kTilePixels;
}
} // namespace

// Metre grid from the meridian and the equator: floor indices, no clamping, floor parents.
class OVBaiduCaheImageAccessor::SamplingHooks : public OVImageSamplingHooks
{
public:
    explicit SamplingHooks(const OVBaiduCaheImageAccessor& accessor)
        : OVImageSamplingHooks(accessor), m_reader(accessor)
    {
    }
    int GetFloorLevel() const override { return 1; }
    unsigned char GetLimitRowPixel(double dLat, unsigned char* pPixel, int nPixelSize) const override
    {
        return GetMercatorLimitRowPixel(dLat, pPixel, nPixelSize);
    }
    double GetColD(double dLon, int nLevel) const override
    {
        return MetresToTiles(OVMath::kEarthRadius * dLon * OVMath::kDegToRad, nLevel);
    }
    double GetRowD(double dLat, int nLevel) const override
    {
        return MetresToTiles(OVMath::kEarthRadius * MercatorLat(dLat * OVMath::kDegToRad), nLevel);
    }
    // Truncation would put -0.3 and 0.3 both in tile 0. The floor gives tile -1, and -0.3 - (-1) =
    // 0.7 is the position inside it.
    int GetTileCol(double dColD, double /*dLon*/, int /*nLevel*/) const override { return FloorToInt(dColD); }
    int GetTileRow(double dRowD, double /*dLat*/, int /*nLevel*/) const override { return FloorToInt(dRowD); }
    // Places samples in coarser fallback tiles: -2.25 gives 0.75, where the base's truncation
    // would give -0.25, later clamped to the tile's edge.
    double GetFraction(double dValue) const override { return dValue - std::floor(dValue); }
    void GetParent(int& nRow, int& nCol) const override
    {
        nRow = GetParentIndex(nRow);
        nCol = GetParentIndex(nCol);
    }
    OVImageData* LoadTile(int nLevel, int nRow, int nCol) const override
    {
        return OVImgUtility::LoadImageData(m_reader.GetTileFilePath(nLevel, nRow, nCol));
    }

private:
    const OVBaiduCaheImageAccessor& m_reader;
};

OVBaiduCaheImageAccessor::OVBaiduCaheImageAccessor() = default;

OVBaiduCaheImageAccessor::~OVBaiduCaheImageAccessor() = default;

unsigned char OVBaiduCaheImageAccessor::GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth,
                                                     double dWest, double dEast, int nSize,
                                                     unsigned char bAllowFallback)
{
    SamplingHooks hooks(*this);
    return SampleImageData(hooks, pImage, nLevel, dNorth, dSouth, dWest, dEast, nSize, bAllowFallback);
}

unsigned char OVBaiduCaheImageAccessor::GetImageData(OVImageData* /*pImage*/, int /*nLevel*/, int /*nRow*/,
                                                     int /*nCol*/, int /*nSize*/, unsigned char /*bAllowFallback*/)
{
    return 0;
}

int OVBaiduCaheImageAccessor::ComputeOrvaneEndLevel(int /*n*/)
{
    return 0;
}

int OVBaiduCaheImageAccessor::ComputeOrvaneStartLevel(int /*n*/)
{
    return 0;
}

OVString OVBaiduCaheImageAccessor::GetTileFilePath(int nLevel, int nRow, int nCol) const
{
    // The row names both the folder and the file. The precision pads digits, not the sign, so row
    // -5 becomes -0005.
    return OVString().Format("%s/%d/%0.4d/%0.4d_%0.4d.%s", m_strCachePath.c_str(), nLevel, nRow, nRow, nCol,
                             m_strFileExt.c_str());
}

// Adding one before negating keeps the smallest int from overflowing. For -5: -(-4) = 4, 4 / 2 =
// 2, -2 - 1 = -3.
int OVBaiduCaheImageAccessor::GetParentIndex(int nIndex)
{
    // Floor division: -1 -> -1, -5 -> -3, 5 -> 2 (truncation would send -1 to the tile east of it).
    return nIndex >= 0 ? nIndex / 2 : -((-(nIndex + 1)) / 2) - 1;
}

void OVBaiduCaheImageAccessor::GetColRow(double& dCol, double& dRow, double dLonRad, double dLatRad,
                                         int nLevel) const
{
    dCol = MetresToTiles(OVMath::kEarthRadius * dLonRad, nLevel);
    dRow = MetresToTiles(OVMath::kEarthRadius * GeoLatToMecatorLat(dLatRad), nLevel);
}

double OVBaiduCaheImageAccessor::GeoLatToMecatorLat(double dLatRad) const
{
    return MercatorLat(dLatRad);
}

} // namespace OVC
