/*
 * Fills in the tile records and samples them. The base class compares two sets of level, row and
 * column, while the derived classes take over an image or a height grid and free it when it is
 * replaced or the record dies. An image lookup is passed on to the image; a height lookup turns
 * latitude and longitude into grid positions and blends four samples. Sample size, edges and grid
 * must be set before heights are read.
 */
#include "ovtilesdata.h"

#include "ovimagedata.h"

#include <cmath>

namespace OVC {

// The requested identity starts as 0, 0, 0, so an untouched record answers to that tile. SetLevel,
// SetRow and SetCol change the held identity only.
OVTileSData::OVTileSData()
    : m_nSampleSize(0), m_dSouth(0.0), m_dNorth(0.0), m_dWest(0.0), m_dEast(0.0), m_nRow(0), m_nCol(0),
      m_nLevel(0), m_bInitialized(false), m_bValid(false), m_nRequestLevel(0), m_nRequestRow(0),
      m_nRequestCol(0), m_dRequestSouth(0.0), m_dRequestNorth(0.0), m_dRequestWest(0.0), m_dRequestEast(0.0)
{
}

OVTileSData::~OVTileSData() = default;

unsigned char OVTileSData::IsRequestTile(int nLevel, int nRow, int nCol) const
{
    return (m_nRequestLevel == nLevel && m_nRequestRow == nRow && m_nRequestCol == nCol) ? 1 : 0;
}

unsigned char OVTileSData::IsEqual(int nLevel, int nRow, int nCol) const
{
    return (m_nLevel == nLevel && m_nRow == nRow && m_nCol == nCol) ? 1 : 0;
}

OVTileSImage::OVTileSImage() : m_pImageData(nullptr) {}

OVTileSImage::OVTileSImage(int nLevel, int nRow, int nCol) : m_pImageData(nullptr)
{
    m_nLevel = m_nRequestLevel = nLevel;
    m_nRow = m_nRequestRow = nRow;
    m_nCol = m_nRequestCol = nCol;
}

OVTileSImage::~OVTileSImage()
{
    delete m_pImageData;
}

void OVTileSImage::SetImageData(OVImageData* pImage)
{
    // Without this test, setting the same image again would delete it and keep a dangling pointer.
    if (pImage == m_pImageData)
        return;
    delete m_pImageData;
    m_pImageData = pImage;
}

unsigned char OVTileSImage::GetValue(float x, float y, unsigned char* pOut, int nPixelSize) const
{
    if (m_pImageData == nullptr)
        return 0;
    return m_pImageData->GetValue(x, y, pOut, nPixelSize);
}

OVTileSTerrain::OVTileSTerrain()
    : m_pElevationData(nullptr), m_dMaxValue(0.0), m_dMinValue(9999.0), m_dScale(1.0)
{
}

OVTileSTerrain::~OVTileSTerrain()
{
    delete[] m_pElevationData;
}

void OVTileSTerrain::SetElevationData(short* pData)
{
    if (pData == m_pElevationData)
        return;
    delete[] m_pElevationData;
    m_pElevationData = pData;
}

// Truncates toward zero and clamps into [0, n - 1] without ever converting an out-of-range
// double to int (a point far outside the tile must not be undefined behaviour).
static int ClampIndex(double dValue, int n)
{
    const double dTrunc = std::trunc(dValue);
    // The negated comparison also sends NaN to n - 1, so it never reaches the cast.
    if (!(dTrunc < n))
        return n - 1;
    if (dTrunc < 0.0)
        return 0;
    return static_cast<int>(dTrunc);
}

float OVTileSTerrain::GetElevationAt(double dLatitude, double dLongitude) const
{
    const int n = m_nSampleSize;
    // Equal edges would divide by zero below. A NaN edge passes here and is caught by the isfinite
    // test.
    if (m_pElevationData == nullptr || n <= 0 || !(m_dNorth != m_dSouth))
        return 0.0f;
    // Samples per degree, used for both axes; the east edge is not read. With n = 3, north 10 and
    // south 0 it is 0.2, so latitude 7.5 gives row 0.5, halfway between rows 0 and 1.
    const double dStep = (n - 1) / (m_dNorth - m_dSouth);
    const float fRow = static_cast<float>((m_dNorth - dLatitude) * dStep);
    const float fCol = static_cast<float>((dLongitude - m_dWest) * dStep);
    if (!std::isfinite(fRow) || !std::isfinite(fCol))
        return 0.0f;

    const int r0 = ClampIndex(fRow, n);
    const int r1 = ClampIndex(std::trunc(static_cast<double>(fRow)) + 1.0, n);
    const int c0 = ClampIndex(fCol, n);
    // On the last column both indices are n - 1, which keeps the read inside the grid.
    const int c1 = ClampIndex(std::trunc(static_cast<double>(fCol)) + 1.0, n);

    auto z = [this, n](int r, int c) { return static_cast<float>(m_pElevationData[r * n + c]); };
    const float fy = fRow - static_cast<float>(r0);
    const float fLeft = z(r0, c0) * (1.0f - fy) + z(r1, c0) * fy;
    const float fRight = z(r0, c1) * (1.0f - fy) + z(r1, c1) * fy;
    const float fx = fCol - static_cast<float>(c0);
    return (1.0f - fx) * fLeft + fx * fRight;
}

} // namespace OVC
