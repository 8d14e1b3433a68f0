// OVImageData: one picture in memory, blue-green-red(-alpha) pixels, rows without padding
// (row bytes = width x pixel size), row 0 at the south edge and column 0 at the west edge.
// The image owns its pixel buffer (allocated with new[], freed with delete[] by the image);
// SetData hands a caller's new[] buffer over to the image. Images that the library returns
// are new and belong to the caller, who deletes them through the virtual destructor.
#pragma once
#include "ovexport.h"
#include "ovplatformtypes.h"
#include "ovrasterfilter.h"

namespace OVC {

class OVAPI OVImageData
{
public:
    // Largest width or height the library allocates or decodes; larger requests fail.
    static constexpr int MaxDimension = 16384;

    OVImageData();
    // An image of the given size and format with a zero-filled buffer (no buffer when the size
    // is below 1 or above MaxDimension).
    OVImageData(int nWidth, int nHeight, enumPixelFormat eFormat);
    OVImageData(const OVImageData& other);
    OVImageData& operator=(const OVImageData& other);
    virtual ~OVImageData();

    // A deep copy; the caller owns it.
    OVImageData* Clone() const;

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    void SetWidth(int nWidth) { m_nWidth = nWidth; }
    void SetHeight(int nHeight) { m_nHeight = nHeight; }
    enumPixelFormat GetPixelFormat() const { return m_ePixelFormat; }
    void SetPixelFormat(enumPixelFormat eFormat) { m_ePixelFormat = eFormat; }

    // 3 for format 20, 4 for format 21.
    int GetPixelSize() const;
    // Bytes of one row: width x pixel size (no padding).
    int GetWidthBytes() const;
    // Bytes of the whole buffer: width x height x pixel size (0 for a negative size).
    unsigned int GetSize() const;

    unsigned char* GetData() { return m_pData; }
    const unsigned char* GetData() const { return m_pData; }
    // Frees the current buffer and takes over pData (a new[] buffer of GetSize() bytes, or null).
    void SetData(unsigned char* pData);
    // Gives the buffer away (the caller delete[]s it); the image is left without one.
    unsigned char* DetachData();
    // Frees the current buffer and allocates a zero-filled one of GetSize() bytes; 0 (and no
    // buffer) when the size is below 1 or above MaxDimension.
    unsigned char CreateData();
    // Sets size and format, then CreateData.
    unsigned char Create(int nWidth, int nHeight, enumPixelFormat eFormat);
    // Frees the buffer.
    void ReleaseData();

    // Reads the colour at a fractional position inside the picture: x from the west edge, y from
    // the south edge, each clamped into [0, 1], on the edge-to-edge lattice (pixel column 0 at
    // x = 0, column width - 1 at x = 1; rows likewise). The value is interpolated bilinearly
    // between the four pixels around (x * (width - 1), y * (height - 1)); at the picture's edge the
    // edge pixels themselves are used (nothing beyond the picture is read). 4-byte pixels are
    // interpolated alpha-weighted: alpha is the weighted mean of the four alphas and each colour
    // the mean weighted by weight x alpha, so a transparent neighbour never darkens a colour
    // (where the four alphas give no weight the plain mean is taken). See BlendPixels for the
    // arithmetic. nPixelSize is the caller's pixel size: a 3-byte picture read into 4 bytes gives
    // alpha 255, a 4-byte one read into 3 bytes drops alpha. 0 when there is no buffer or
    // nPixelSize is not 3 or 4.
    unsigned char GetValue(float x, float y, unsigned char* pOut, int nPixelSize) const;

    // Fixed-point weights of the interpolation: a weight runs from 0 to kWeightOne (1/2048 of a
    // pixel), so that a sample costs a few integer multiplications.
    static constexpr int kWeightBits = 11;
    static constexpr int kWeightOne = 1 << kWeightBits;
    // Where a fraction falls on an axis of n lattice pixels: the pixel at or before f * (n - 1),
    // the next one (the same pixel at the last one) and the weight of the next one (0 to
    // kWeightOne, rounded). Samplers work a row or a column out once and reuse it.
    struct LatticeStep
    {
        int nIndex0;
        int nIndex1;
        int nWeight1;
    };
    // The step of GetValue for the fraction f (clamped into [0, 1], NaN as 0) along n pixels.
    static LatticeStep GetLatticeStep(float f, int n);
    // Interpolates the pixels p00 (row 0, column 0), p01 (row 0, column 1), p10 and p11 of
    // nSrcSize bytes (3 or 4) with the weights nWx of column 1 and nWy of row 1 (0 to kWeightOne)
    // into nOutSize bytes (3 or 4; alpha 255 from a 3-byte source, alpha dropped into 3 bytes).
    // Each byte is the weighted sum rounded to the nearest; for 4-byte sources with unequal alphas
    // the colours are weighted by weight x alpha and divided by the alpha sum.
    static inline void BlendPixels(const unsigned char* p00, const unsigned char* p01, const unsigned char* p10,
                                   const unsigned char* p11, int nSrcSize, int nWx, int nWy, unsigned char* pOut,
                                   int nOutSize);
    // The same for pixel sizes fixed at compile time, for samplers that choose once per tile.
    template <int nSrcSize, int nOutSize>
    static inline void BlendPixelsOf(const unsigned char* p00, const unsigned char* p01, const unsigned char* p10,
                                     const unsigned char* p11, int nWx, int nWy, unsigned char* pOut);
    // Reads the pixel at (row, col), converting the pixel size as GetValue does; 0 outside.
    unsigned char GetPixel(int nRow, int nCol, unsigned char* pOut, int nPixelSize) const;
    // Writes the pixel at (row, col) from nPixelSize bytes (3 into a 4-byte picture sets alpha
    // 255; 4 into a 3-byte one drops alpha); 0 outside the picture.
    unsigned char SetValue(int nRow, int nCol, const unsigned char* pPixel, int nPixelSize);

    // Converts the buffer in place to another pixel format (3 -> 4 bytes sets alpha 255, 4 -> 3
    // drops it); 0 when memory runs out (the picture is then unchanged).
    unsigned char ConvertPixelFormat(enumPixelFormat eFormat);

    // True when the colour bytes (blue, green, red) of the pixel that starts at nBytePos equal
    // byNoValue[0..2]; alpha is not compared (callers test alpha 0 on their own).
    unsigned char IsNoValue(int nBytePos, const unsigned char byNoValue[4]) const;
    // A 4-byte picture whose every alpha is 255 becomes a 3-byte one in place. Returns 1 when
    // the picture holds 3-byte pixels after the call.
    unsigned char CheckConver32To24();
    // No-value pixels (IsNoValue) become transparent; a 3-byte picture that has any becomes a
    // 4-byte one for that. Then CheckConver32To24. Returns 1 when the picture holds 3-byte
    // pixels after the call.
    unsigned char FilterNoValueAndCheckConvert32To24(const unsigned char byNoValue[4]);

    // A new nWidth x nHeight picture of the same format resampled from this one (the caller
    // deletes it); it carries m_bHasData. bAlphaWeighted: see OVRasterFilter::Resample.
    // Null when this picture has no buffer or the size is not allowed.
    OVImageData* GetScaleImage(int nWidth, int nHeight, int bAlphaWeighted, OVRasterFilter::Type eType) const;

public:
    unsigned char* m_pData;          // pixels, owned (new[])
    int m_nWidth;
    int m_nHeight;
    enumPixelFormat m_ePixelFormat;  // 20 or 21
    unsigned char m_bHasData;        // 1 when the picture holds data from a source (readers set it)
};

// Inline: the samplers of other libraries call it once a sample.
template <int nSrcSize, int nOutSize>
inline void OVImageData::BlendPixelsOf(const unsigned char* p00, const unsigned char* p01, const unsigned char* p10,
                                       const unsigned char* p11, int nWx, int nWy, unsigned char* pOut)
{
    // Products of the two axes' weights: they sum to kWeightOne^2 = 2^22, so a byte times a
    // weight sum stays below 2^30.
    const unsigned int nX1 = static_cast<unsigned int>(nWx);
    const unsigned int nY1 = static_cast<unsigned int>(nWy);
    const unsigned int nX0 = kWeightOne - nX1;
    const unsigned int nY0 = kWeightOne - nY1;
    const unsigned int w00 = nX0 * nY0, w01 = nX1 * nY0, w10 = nX0 * nY1, w11 = nX1 * nY1;
    const int nShift = 2 * kWeightBits;
    const unsigned int nHalf = 1u << (nShift - 1);
    if (nSrcSize == 4 && !(p00[3] == p01[3] && p00[3] == p10[3] && p00[3] == p11[3])) {
        const unsigned int a00 = w00 * p00[3], a01 = w01 * p01[3], a10 = w10 * p10[3], a11 = w11 * p11[3];
        const unsigned int nAlphaSum = a00 + a01 + a10 + a11;
        if (nAlphaSum != 0) {
            for (int k = 0; k < 3; ++k) {
                const unsigned long long c = static_cast<unsigned long long>(a00) * p00[k] +
                                             static_cast<unsigned long long>(a01) * p01[k] +
                                             static_cast<unsigned long long>(a10) * p10[k] +
                                             static_cast<unsigned long long>(a11) * p11[k];
                pOut[k] = static_cast<unsigned char>((c + nAlphaSum / 2) / nAlphaSum);
            }
            if (nOutSize == 4)
                pOut[3] = static_cast<unsigned char>((nAlphaSum + nHalf) >> nShift);
            return;
        }
    }
    const int nBytes = nSrcSize == 4 && nOutSize == 4 ? 4 : 3;
    if (nX1 == 0 || nY1 == 0) {
        // On a lattice column or row only two pixels weigh; the sum is the full one divided by
        // kWeightOne, so the bytes are the same.
        const unsigned char* pA = p00;
        const unsigned char* pB = nX1 == 0 ? p10 : p01;
        const unsigned int nB = nX1 == 0 ? nY1 : nX1;
        const unsigned int nA = kWeightOne - nB;
        const unsigned int nHalfOne = kWeightOne / 2;
        for (int k = 0; k < nBytes; ++k)
            pOut[k] = static_cast<unsigned char>((nA * pA[k] + nB * pB[k] + nHalfOne) >> kWeightBits);
    } else {
        for (int k = 0; k < nBytes; ++k)
            pOut[k] = static_cast<unsigned char>(
                (w00 * p00[k] + w01 * p01[k] + w10 * p10[k] + w11 * p11[k] + nHalf) >> nShift);
    }
    if (nOutSize == 4 && nSrcSize == 3)
        pOut[3] = 255;
}

inline void OVImageData::BlendPixels(const unsigned char* p00, const unsigned char* p01, const unsigned char* p10,
                                     const unsigned char* p11, int nSrcSize, int nWx, int nWy, unsigned char* pOut,
                                     int nOutSize)
{
    if (nSrcSize == 4)
        nOutSize == 4 ? BlendPixelsOf<4, 4>(p00, p01, p10, p11, nWx, nWy, pOut)
                      : BlendPixelsOf<4, 3>(p00, p01, p10, p11, nWx, nWy, pOut);
    else
        nOutSize == 4 ? BlendPixelsOf<3, 4>(p00, p01, p10, p11, nWx, nWy, pOut)
                      : BlendPixelsOf<3, 3>(p00, p01, p10, p11, nWx, nWy, pOut);
}

} // namespace OVC
