// A PNG decoding by libpng alone, with the expansions the library's decoder makes (palette, grey
// and transparency to 8-bit blue-green-red(-alpha), rows south first), to hold the library's own
// PNG reader against: every file must decode to these pixels or fail where this fails. Used by the
// image tests and the PNG fuzz program.
#pragma once
#include "ovimagedata.h"
#include "ovimgutility.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ovpngref {

struct Picture
{
    bool bOk = false;
    int nWidth = 0, nHeight = 0, nPixelSize = 0;
    // Row 0 south, blue-green-red(-alpha), as the library's images.
    std::vector<unsigned char> pixels;
};

struct ReadSource
{
    const std::string* pBytes;
    size_t nPos;
};

inline void ReadBytes(png_structp png, png_bytep out, size_t n)
{
    ReadSource* pSource = static_cast<ReadSource*>(png_get_io_ptr(png));
    if (n > pSource->pBytes->size() - pSource->nPos)
        png_error(png, "truncated");
    std::memcpy(out, pSource->pBytes->data() + pSource->nPos, n);
    pSource->nPos += n;
}

inline void Quiet(png_structp, png_const_charp) {}

[[noreturn]] inline void Fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// What a decoding owns, outside the frame that calls setjmp: libpng's errors jump out of it, past
// any destructor there.
struct ReferenceJob
{
    Picture out;
    std::vector<png_bytep> rows;
};

inline bool RunReference(png_structp png, png_infop info, ReadSource& source, ReferenceJob& job)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_read_fn(png, &source, ReadBytes);
    png_set_user_limits(png, OVC::OVImageData::MaxDimension, OVC::OVImageData::MaxDimension);
    png_read_info(png, info);
    // The library refuses a header whose picture the file could not hold: deflate expands at most
    // 1032:1, so no more than 1040 bytes of rows (8 pixels at most) come from a byte of file.
    const unsigned long long nW = png_get_image_width(png, info), nH = png_get_image_height(png, info);
    const unsigned long long nRowBits = nW * png_get_channels(png, info) * png_get_bit_depth(png, info);
    if (nW * nH > 8ull * 1040 * source.pBytes->size() || (nRowBits + 7) / 8 * nH / 1040 > source.pBytes->size())
        return false;
    const int nColorType = png_get_color_type(png, info);
    const int nBitDepth = png_get_bit_depth(png, info);
    if (nColorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (nColorType == PNG_COLOR_TYPE_GRAY && nBitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (nBitDepth == 16)
        png_set_strip_16(png);
    if (nColorType == PNG_COLOR_TYPE_GRAY || nColorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    Picture& out = job.out;
    out.nWidth = static_cast<int>(png_get_image_width(png, info));
    out.nHeight = static_cast<int>(png_get_image_height(png, info));
    out.nPixelSize = png_get_channels(png, info);
    const size_t nRow = static_cast<size_t>(out.nWidth) * out.nPixelSize;
    out.pixels.assign(nRow * out.nHeight, 0);
    job.rows.resize(static_cast<size_t>(out.nHeight));
    for (int k = 0; k < out.nHeight; ++k)
        job.rows[static_cast<size_t>(k)] = out.pixels.data() + nRow * static_cast<size_t>(out.nHeight - 1 - k);
    png_read_image(png, job.rows.data());
    png_read_end(png, nullptr);
    return true;
}

// libpng alone, as the library read every PNG before it had a reader of its own.
inline Picture ReferenceDecode(const std::string& bytes)
{
    ReferenceJob job;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Quiet);
    png_infop info = png_create_info_struct(png);
    ReadSource source{&bytes, 0};
    job.out.bOk = RunReference(png, info, source, job);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!job.out.bOk)
        return Picture();
    return job.out;
}

// The library's decoding of the bytes as PNG (by the extension, whatever magic they start with).
inline Picture LibraryDecode(const std::string& bytes)
{
    Picture out;
    std::unique_ptr<OVC::OVImageData> image(OVC::OVImgUtility::LoadImageData(
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()), "png", 0));
    if (!image)
        return out;
    out.bOk = true;
    out.nWidth = image->GetWidth();
    out.nHeight = image->GetHeight();
    out.nPixelSize = image->GetPixelSize();
    out.pixels.assign(image->GetData(), image->GetData() + image->GetSize());
    return out;
}

inline bool SamePictures(const Picture& a, const Picture& b)
{
    return a.bOk == b.bOk && (!a.bOk || (a.nWidth == b.nWidth && a.nHeight == b.nHeight &&
                                         a.nPixelSize == b.nPixelSize && a.pixels == b.pixels));
}

} // namespace ovpngref
