// OVTerrainData: an elevation grid of width x height posts, row 0 at the south edge and column 0 at
// the west edge, post (row, col) at index row x width + col. Values are 16-bit integers (format 2),
// floats (4) or doubles (8). The grid owns its value buffer (new[], freed with delete[]); SetData
// hands a caller's new[] buffer over. Grids the library returns are new and the caller's, deleted
// through the virtual destructor.
#pragma once
#include "ovexport.h"
#include "ovplatformtypes.h"

namespace OVC {

class OVAPI OVTerrainData
{
public:
    // Largest width or height the grid allocates; larger requests fail.
    static constexpr int MaxDimension = 16384;

    OVTerrainData();
    // A zero-filled grid of the given size and format (no buffer outside the allowed sizes).
    OVTerrainData(int nWidth, int nHeight, enumRasterDataFromat eFormat);
    OVTerrainData(const OVTerrainData& other);
    OVTerrainData& operator=(const OVTerrainData& other);
    virtual ~OVTerrainData();

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    void SetWidth(int nWidth) { m_nWidth = nWidth; }
    void SetHeight(int nHeight) { m_nHeight = nHeight; }
    enumRasterDataFromat GetDataFormat() const { return m_eDataFormat; }
    void SetDataFormat(enumRasterDataFromat eFormat) { m_eDataFormat = eFormat; }

    // 2, 4 or 8 bytes per value.
    int GetPerValueBytes() const;
    // width x height.
    int GetValueCount() const;
    // Bytes of the buffer: value count x bytes per value.
    unsigned int GetDataSize() const;

    // Frees the buffer and allocates a zero-filled one; 0 (and no buffer) for sizes below 1 or
    // above MaxDimension.
    unsigned char CreateData();
    // Frees the buffer and takes over pData (a new[] buffer of GetDataSize() bytes, or null).
    void SetData(unsigned char* pData);
    void ReleaseData();
    // Sets every value to 0.
    void ZeroAll();

    // The values as bytes, and typed views (null when the format differs or there is no buffer).
    unsigned char* GetData() { return m_pData; }
    const unsigned char* GetData() const { return m_pData; }
    short* GetInt16Data();
    float* GetFloatData();
    double* GetDoubleData();

    // The value SetValue stores in a 16-bit grid: rounded half away from zero, saturated to
    // [-32768, 32767], NaN as 0. Inline for loops that write a typed buffer themselves.
    static short ToInt16Value(double dValue)
    {
        if (!(dValue == dValue))
            return 0;
        if (dValue >= 32767.0)
            return 32767;
        if (dValue <= -32768.0)
            return -32768;
        // The fraction beside the truncation is exact, so this is std::round without the call,
        // and without a branch on the fraction (which goes either way at random).
        const int n = static_cast<int>(dValue);
        const double dFraction = dValue - n;
        return static_cast<short>(n + static_cast<int>(dFraction >= 0.5) - static_cast<int>(dFraction <= -0.5));
    }

    // Stores a value into a typed buffer as SetValue stores it into a grid of that type.
    static void StoreValue(short* p, double dValue) { *p = ToInt16Value(dValue); }
    static void StoreValue(float* p, double dValue) { *p = static_cast<float>(dValue); }
    static void StoreValue(double* p, double dValue) { *p = dValue; }

    // Calls fn once with the buffer typed after the format (short*, float* or double*, const for
    // a const grid), so that a loop over the posts branches on the format once per grid rather
    // than once per post. The caller keeps to GetValueCount() values.
    template <class Fn>
    void ForTypedData(Fn&& fn)
    {
        switch (m_eDataFormat) {
        case RDF_Float32:
            fn(reinterpret_cast<float*>(m_pData));
            break;
        case RDF_Float64:
            fn(reinterpret_cast<double*>(m_pData));
            break;
        default:
            fn(reinterpret_cast<short*>(m_pData));
            break;
        }
    }
    template <class Fn>
    void ForTypedData(Fn&& fn) const
    {
        switch (m_eDataFormat) {
        case RDF_Float32:
            fn(reinterpret_cast<const float*>(m_pData));
            break;
        case RDF_Float64:
            fn(reinterpret_cast<const double*>(m_pData));
            break;
        default:
            fn(reinterpret_cast<const short*>(m_pData));
            break;
        }
    }

    // The value at a linear index (row x width + col); 0 outside the grid.
    double GetValue(int nIndex) const;
    double GetValue(int nRow, int nCol) const;
    // Stores a value at a linear index. 16-bit grids round half away from zero and saturate to
    // [-32768, 32767]; NaN stores 0. Outside the grid nothing happens.
    void SetValue(int nIndex, double dValue);
    void SetValue(int nRow, int nCol, double dValue);

    // Smallest and largest value over all posts (0, 0 without posts).
    void CalcMinMax(double& dMin, double& dMax) const;

    // Pastes pSrc with its post (0, 0) at (nRowOffset, nColOffset) of this grid, converting the
    // value format; posts falling outside this grid are dropped. 0 without data.
    unsigned char CopyRasterData(int nRowOffset, int nColOffset, const OVTerrainData* pSrc);
    // Copies every value of pSrc, in index order, to this grid's indexes nOffset, nOffset + 1, ...
    // (as far as this grid reaches), converting the value format. 0 without data.
    unsigned char CopyRasterData(int nOffset, const OVTerrainData* pSrc);

    // A new nWidth x nHeight grid of this format resampled edge to edge (destination corner posts
    // sit on source corner posts): bInterpolate set gives bilinear interpolation, 0 the nearest
    // post. Posts equal to dNoValue are left out of the interpolation (a destination post whose
    // neighbours all hold it gets it). Null without data or for a size below 1 (the caller deletes
    // the result).
    OVTerrainData* GetBResampleTerrain(int nWidth, int nHeight, double dNoValue, int bInterpolate) const;

public:
    unsigned char* m_pData;              // values, owned (new[])
    int m_nWidth;
    int m_nHeight;
    enumRasterDataFromat m_eDataFormat;  // 2, 4 or 8
};

} // namespace OVC
