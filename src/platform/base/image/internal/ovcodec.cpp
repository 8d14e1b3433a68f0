/*
 * Shared groundwork for the picture codecs: it judges sizes before memory is spent on them,
 * allocates output pictures, maps rows between memory and file order, and picks a codec from an
 * extension or leading bytes. The JPEG decoder shows the usual path, from PlausibleSize through
 * NewUnfilledImage to FileOrderRows. No function keeps state between calls.
 */
#include "ovcodec.h"

#include <memory>
#include <new>

#include <cstring>

namespace OVC {
namespace codec {

namespace {

template <typename Byte>
std::vector<Byte*> RowsNorthFirst(Byte* pPixels, int nWidth, int nHeight, int nPixelSize)
{
    std::vector<Byte*> rows;
    // The result is empty here, so callers must rule out such input before they index the rows.
    if (!pPixels || nWidth <= 0 || nHeight <= 0)
        return rows;
    const size_t nRowBytes = static_cast<size_t>(nWidth) * nPixelSize;
    rows.resize(static_cast<size_t>(nHeight));
    // For 2 x 3 pixels of 3 bytes a row takes 6 bytes, and the pointers are at offsets 12, 6 and
    // 0.
    for (int k = 0; k < nHeight; ++k)
        rows[static_cast<size_t>(k)] = pPixels + static_cast<size_t>(nHeight - 1 - k) * nRowBytes;
    return rows;
}

} // namespace

std::vector<unsigned char*> FileOrderRows(unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize)
{
    return RowsNorthFirst(pPixels, nWidth, nHeight, nPixelSize);
}

std::vector<const unsigned char*> FileOrderRows(const unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize)
{
    return RowsNorthFirst(pPixels, nWidth, nHeight, nPixelSize);
}

OVImageData* NewUnfilledImage(int nWidth, int nHeight, enumPixelFormat eFormat)
{
    std::unique_ptr<OVImageData> image(new OVImageData());
    image->m_nWidth = nWidth;
    image->m_nHeight = nHeight;
    image->m_ePixelFormat = eFormat;
    // A refused size or failed allocation still returns a picture, so callers must test its
    // buffer, not the pointer. Negative sides become 0, which DecodableSize refuses.
    if (DecodableSize(static_cast<unsigned long long>(nWidth < 0 ? 0 : nWidth),
                      static_cast<unsigned long long>(nHeight < 0 ? 0 : nHeight)))
        image->SetData(new (std::nothrow) unsigned char[image->GetSize()]);
    return image.release();
}

bool DecodableSize(unsigned long long nWidth, unsigned long long nHeight)
{
    const unsigned long long nMax = static_cast<unsigned long long>(OVImageData::MaxDimension);
    return nWidth >= 1 && nHeight >= 1 && nWidth <= nMax && nHeight <= nMax;
}

bool PlausibleSize(unsigned long long nWidth, unsigned long long nHeight, size_t nBytes, unsigned long long nPixelsPerByte)
{
    // DecodableSize comes first so that the product is formed only from capped sides.
    return DecodableSize(nWidth, nHeight) && nWidth * nHeight <= nPixelsPerByte * static_cast<unsigned long long>(nBytes);
}

bool PngHeaderFitsTheFile(unsigned long long nWidth, unsigned long long nHeight, int nChannels, int nBitDepth,
                          size_t nBytes)
{
    constexpr unsigned long long kMaxInflateRatio = 1040;
    if (!PlausibleSize(nWidth, nHeight, nBytes, 8 * kMaxInflateRatio))
        return false;
    // Rows round up to whole bytes. A 1000 x 1000 RGBA picture at 8 bits has 4,000,000 raw bytes;
    // divided by 1040 that is 3846, so a smaller file is refused.
    const unsigned long long nRowBits = nWidth * static_cast<unsigned long long>(nChannels) * nBitDepth;
    const unsigned long long nRawBytes = (nRowBits + 7) / 8 * nHeight;
    return nRawBytes / kMaxInflateRatio <= nBytes;
}

bool EncodableSize(int nWidth, int nHeight, int nPixelSize)
{
    // The signs are tested before the casts, which would turn a negative side into a huge one.
    return nWidth > 0 && nHeight > 0 && DecodableSize(static_cast<unsigned long long>(nWidth), static_cast<unsigned long long>(nHeight))
        && (nPixelSize == 3 || nPixelSize == 4);
}

OVString NormalizeExt(const OVString& strExt)
{
    OVString ext(strExt);
    // Spaces go first, as a leading one would shield the dot from TrimLeft: " .PNG" becomes "png".
    ext.Trim();
    ext.TrimLeft('.');
    ext.MakeLower();
    return ext;
}

Kind KindFromExt(const OVString& strExt)
{
    const OVString ext = NormalizeExt(strExt);
    if (ext == "jpg" || ext == "jpeg" || ext == "vmi")
        return Kind::Jpeg;
    if (ext == "png" || ext == "vli")
        return Kind::Png;
    if (ext == "bmp")
        return Kind::Bmp;
    if (ext == "tga")
        return Kind::Tga;
    return Kind::Unknown;
}

Kind KindFromMagic(const unsigned char* pData, size_t nSize)
{
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!pData)
        return Kind::Unknown;
    // Each length test precedes the byte reads it guards, so short or empty data falls through to
    // Unknown.
    if (nSize >= 3 && pData[0] == 0xFF && pData[1] == 0xD8 && pData[2] == 0xFF)
        return Kind::Jpeg;
    if (nSize >= 8 && std::memcmp(pData, kPng, 8) == 0)
        return Kind::Png;
    if (nSize >= 2 && pData[0] == 'B' && pData[1] == 'M')
        return Kind::Bmp;
    return Kind::Unknown;
}

} // namespace codec
} // namespace OVC
