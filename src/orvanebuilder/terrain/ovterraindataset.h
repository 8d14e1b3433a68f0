// OVTerrainDataset: an elevation grid held in memory (floats, row 0 at the NORTH edge, column 0
// at the west edge) with its bounds in degrees (the positions of the corner posts) and bilinear
// interpolation. It owns its value array. OVAscallGridPump reads an ASCII grid file into a new
// dataset. Neither can be copied.
#pragma once
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovstring.h"

#include <cstddef>

namespace OVC {

class OVAPI OVTerrainDataset
{
public:
    OVTerrainDataset();
    virtual ~OVTerrainDataset();
    OVTerrainDataset(const OVTerrainDataset&) = delete;
    OVTerrainDataset& operator=(const OVTerrainDataset&) = delete;

    void SetBounds(const OVRect2d& rc) { m_rcData = rc; }
    OVRect2d GetBounds() const { return m_rcData; }
    // Frees the previous array and takes over pData (a new[] array of width x height values).
    void SetData(float* pData);
    float* GetData() const { return m_pfData; }
    void SetHeight(int n) { m_nHeight = n; }
    int GetHeight() const { return m_nHeight; }
    void SetWidth(int n) { m_nWidth = n; }
    int GetWidth() const { return m_nWidth; }
    void SetNoValue(double d) { m_dNoValue = d; }
    double GetNoValue() const { return m_dNoValue; }
    void SetMaxValue(double d) { m_dMaxValue = d; }
    double GetMaxValue() const { return m_dMaxValue; }
    void SetMinValue(double d) { m_dMinValue = d; }
    double GetMinValue() const { return m_dMinValue; }

    // Bilinear value at (lon, lat); 0 outside the bounds (edges included) or without values.
    float GetValue(double dLon, double dLat) const;

    // Where a position falls along one axis: the posts on either side (the same one on the last
    // post) and the fraction of the way to the second; bInside is false off the bounds. A sampler
    // of a lattice finds the span of each column and each row once, not once per post.
    struct AxisSpan
    {
        int n0 = 0;
        int n1 = 0;
        float t = 0.0f;
        bool bInside = false;
    };
    AxisSpan GetColumnSpan(double dLon) const;
    AxisSpan GetRowSpan(double dLat) const;
    // GetValue at the position of a column span and a row span.
    float GetValue(const AxisSpan& col, const AxisSpan& row) const
    {
        if (m_pfData == nullptr || m_nWidth <= 0 || m_nHeight <= 0 || !col.bInside || !row.bInside)
            return 0.0f;
        const float* r0 = m_pfData + static_cast<size_t>(row.n0) * m_nWidth;
        const float* r1 = m_pfData + static_cast<size_t>(row.n1) * m_nWidth;
        const float a = r0[col.n0] + (r0[col.n1] - r0[col.n0]) * col.t;
        const float b = r1[col.n0] + (r1[col.n1] - r1[col.n0]) * col.t;
        return a + (b - a) * row.t;
    }

private:
    OVRect2d m_rcData;
    float* m_pfData;
    int m_nHeight;
    int m_nWidth;
    double m_dNoValue;
    double m_dMaxValue;
    double m_dMinValue;
};

// Reader of ASCII grid files: six header lines (a key word and a number each, taken by position:
// columns, rows, longitude and latitude of the lower-left post, cell size, no-data value), then
// rows x columns values, rows from north to south. A word holding "#" reads as 0; a no-data
// value reads as 0.
class OVAPI OVAscallGridPump
{
public:
    // Longest data word accepted; a file with a longer word is refused.
    static constexpr int kMaxWordLength = 255;
    // Largest number of values accepted.
    static constexpr long long kMaxValues = 400LL * 1000 * 1000;

    OVAscallGridPump() = default;
    virtual ~OVAscallGridPump();

    // New dataset (the caller owns it), or null for a path that is not a regular file or does
    // not open, a header with missing, zero or negative sizes or a non-positive cell size, bounds
    // that are not finite or lie off the globe (longitudes past +-360, latitudes past +-90), too
    // few values, or a word longer than kMaxWordLength.
    static OVTerrainDataset* Read(const OVString& strPath);
};

} // namespace OVC
