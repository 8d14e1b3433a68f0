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

    // Reads the pixel at a fractional position inside the picture: x from the west edge, y from
    // the south edge, each clamped into [0, 1]; the nearest pixel of the edge-to-edge lattice
    // (column round(x * (width - 1)), row round(y * (height - 1))) is taken. nPixelSize is the
    // caller's pixel size: a 3-byte picture read into 4 bytes gives alpha 255, a 4-byte one read
    // into 3 bytes drops alpha. 0 when there is no buffer or nPixelSize is not 3 or 4.
    unsigned char GetValue(float x, float y, unsigned char* pOut, int nPixelSize) const;
    // The lattice index GetValue reads along an axis of n pixels for the fraction f (clamped
    // into [0, 1]), so that samplers can work out a row or column once and use GetPixel.
    static int GetNearestIndex(float f, int n);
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

} // namespace OVC
