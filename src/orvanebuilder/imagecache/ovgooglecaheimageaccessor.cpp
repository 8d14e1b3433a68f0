/*
 * Fills an image from Web Mercator tile files through SampleImageData in the base class, which
 * calls back into the hooks defined here. Inside the sampler, rows grow northwards from the south
 * edge, in step with latitude; only GetTileFilePath turns them into the north-based rows of the
 * files. Cache keys, parent tiles and fractions therefore all use the south-based row.
 */
#include "ovgooglecaheimageaccessor.h"

#include "ovimgutility.h"
#include "ovmath.h"

#include <cmath>

namespace OVC {

namespace {
const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
const double kQuarterPi = kPi / 4.0;

// Tile span in radians at a level (2^level as an integer shift).
double GoogleSpan(int nLevel)
{
    // The level must lie between 0 and 30 for the shift to fit an int; SampleImageData turns
    // negative levels away before it asks for a column or row.
    return kTwoPi / static_cast<double>(1 << nLevel);
}

double GoogleColD(double dLonRad, int nLevel)
{
    // Longitude -180 gives 0 and 180 gives 2^level, one past the last tile. At level 2, 90 degrees
    // gives 1.5 pi / (pi / 2) = 3.
    return (dLonRad + kPi) / GoogleSpan(nLevel);
}

double GoogleRowD(double dLatRad, int nLevel)
{
    // The logarithm runs from -pi to pi between the Mercator latitude limits, so adding pi makes
    // the row start at 0 in the south. The equator at level 2 is row 2.
    return (std::log(std::tan(dLatRad / 2.0 + kQuarterPi)) + kPi) / GoogleSpan(nLevel);
}
} // namespace

// Web Mercator rows counted from the south of the square, truncated indices with the east and top
// edge folded into the last tile; file rows counted from the north.
class OVGoogleCaheImageAccessor::SamplingHooks : public OVImageSamplingHooks
{
public:
    explicit SamplingHooks(const OVGoogleCaheImageAccessor& accessor)
        : OVImageSamplingHooks(accessor), m_reader(accessor)
    {
    }
    // Fallback stops after level 1, and a request for level 0 loads no file.
    int GetFloorLevel() const override { return 1; }
    unsigned char GetLimitRowPixel(double dLat, unsigned char* pPixel, int nPixelSize) const override
    {
        return GetMercatorLimitRowPixel(dLat, pPixel, nPixelSize);
    }
    double GetColD(double dLon, int nLevel) const override
    {
        return GoogleColD(dLon * OVMath::kDegToRad, nLevel);
    }
    double GetRowD(double dLat, int nLevel) const override
    {
        return GoogleRowD(dLat * OVMath::kDegToRad, nLevel);
    }
    // Indices start at 0 in the west and south, so the base's GetParent and GetFraction serve
    // unchanged: tile 5 has parent 2.
    int GetTileCol(double dColD, double /*dLon*/, int nLevel) const override { return ToTile(dColD, nLevel); }
    int GetTileRow(double dRowD, double /*dLat*/, int nLevel) const override { return ToTile(dRowD, nLevel); }
    OVImageData* LoadTile(int nLevel, int nRow, int nCol) const override
    {
        return OVImgUtility::LoadImageData(m_reader.GetTileFilePath(nLevel, nRow, nCol));
    }

private:
    static int ToTile(double d, int nLevel)
    {
        const int n = 1 << nLevel;
        const int nTile = TruncToInt(d);
        // At level 3 a position of exactly 8.0 becomes tile 7, and the sampler's fraction 8.0 - 7
        // = 1.0 reads that tile's far edge. Without the fold it would ask for a tile 8 outside the
        // grid.
        return nTile == n ? n - 1 : nTile;
    }

    const OVGoogleCaheImageAccessor& m_reader;
};

OVGoogleCaheImageAccessor::OVGoogleCaheImageAccessor() = default;

OVGoogleCaheImageAccessor::~OVGoogleCaheImageAccessor() = default;

unsigned char OVGoogleCaheImageAccessor::GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth,
                                                      double dWest, double dEast, int nSize,
                                                      unsigned char bAllowFallback)
{
    SamplingHooks hooks(*this);
    return SampleImageData(hooks, pImage, nLevel, dNorth, dSouth, dWest, dEast, nSize, bAllowFallback);
}

unsigned char OVGoogleCaheImageAccessor::GetImageData(OVImageData* /*pImage*/, int /*nLevel*/, int /*nRow*/,
                                                      int /*nCol*/, int /*nSize*/, unsigned char /*bAllowFallback*/)
{
    return 0;
}

int OVGoogleCaheImageAccessor::ComputeOrvaneEndLevel(int /*n*/)
{
    return 0;
}

int OVGoogleCaheImageAccessor::ComputeOrvaneStartLevel(int /*n*/)
{
    return 0;
}

OVString OVGoogleCaheImageAccessor::GetTileFilePath(int nLevel, int nRow, int nCol) const
{
    // At level 3 the southernmost row 0 is file row 8 - 0 - 1 = 7, and row 7 is file row 0.
    const int nFileRow = (1 << nLevel) - nRow - 1;
    return OVString().Format("%s/%d/%0.4d/%0.4d_%0.4d.%s", m_strCachePath.c_str(), nLevel, nFileRow, nFileRow, nCol,
                             m_strFileExt.c_str());
}

void OVGoogleCaheImageAccessor::GetGoogleColRow(double& dCol, double& dRow, double dLonRad, double dLatRad,
                                                int nLevel) const
{
    dCol = GoogleColD(dLonRad, nLevel);
    dRow = GoogleRowD(dLatRad, nLevel);
}

} // namespace OVC
