// PNG through libpng: grey, RGB, RGBA and palette files (any bit depth, interlaced or not) decode to
// blue-green-red(-alpha); 24- and 32-bit pictures encode. Errors by png_set_error_fn-style handlers and
// setjmp, warnings dropped. All libpng state lives in a job object outside the frame that calls setjmp.
#include "ovcodec.h"

#include <cstring>
#include <memory>
#include <new>

#include <png.h>
#include <zlib.h>

namespace OVC {
namespace codec {

namespace {

// Encoder settings. Tiles are written once and read by a viewer, so speed counts more than the
// last few per cent of size: one Paeth filter instead of libpng's adaptive choice among all five,
// and run-length deflate, encode a 256 x 256 aerial tile several times faster than libpng's defaults
// (adaptive filters, zlib level 6) for a file about as large (see bench/bench_codecs.cpp).
constexpr int kPngFilters = PNG_FILTER_PAETH;
constexpr int kPngZlibLevel = 1;
constexpr int kPngZlibStrategy = Z_RLE;

// Deflate expands at most 1032:1 and a 1-bit picture packs 8 pixels in a byte.
constexpr unsigned long long kMaxPixelsPerByte = 8ull * 1040;
constexpr unsigned long long kMaxInflateRatio = 1040;

// True when nBytes of file could inflate to the rows the header claims (at its own bit depth and
// channel count, filter bytes aside): a small file claiming a large deep picture is refused before
// its picture is allocated.
bool RowsFitTheFile(png_uint_32 nWidth, png_uint_32 nHeight, int nChannels, int nBitDepth, size_t nBytes)
{
    const unsigned long long nRowBits = static_cast<unsigned long long>(nWidth) * nChannels * nBitDepth;
    const unsigned long long nRawBytes = (nRowBits + 7) / 8 * nHeight;
    return nRawBytes / kMaxInflateRatio <= nBytes;
}

[[noreturn]] void OnError(png_structp pPng, png_const_charp)
{
    png_longjmp(pPng, 1);
}

void OnWarning(png_structp, png_const_charp)
{
}

struct DecodeJob
{
    const unsigned char* pData = nullptr;
    size_t nSize = 0;
    size_t nPos = 0;
    png_structp pPng = nullptr;
    png_infop pInfo = nullptr;
    std::unique_ptr<OVImageData> image;
    std::vector<unsigned char*> rows;
};

void ReadFromMemory(png_structp pPng, png_bytep pOut, size_t nCount)
{
    DecodeJob* pJob = static_cast<DecodeJob*>(png_get_io_ptr(pPng));
    if (nCount > pJob->nSize - pJob->nPos)
        png_error(pPng, "truncated");
    std::memcpy(pOut, pJob->pData + pJob->nPos, nCount);
    pJob->nPos += nCount;
}

// Every input form becomes 8-bit B, G, R with alpha where the file has transparency.
void RequestBgr8(png_structp pPng, png_infop pInfo)
{
    const int nColorType = png_get_color_type(pPng, pInfo);
    const int nBitDepth = png_get_bit_depth(pPng, pInfo);
    if (nColorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(pPng);
    if (nColorType == PNG_COLOR_TYPE_GRAY && nBitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(pPng);
    if (png_get_valid(pPng, pInfo, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(pPng);
    if (nBitDepth == 16)
        png_set_strip_16(pPng);
    if (nColorType == PNG_COLOR_TYPE_GRAY || nColorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(pPng);
    png_set_bgr(pPng);
    png_set_interlace_handling(pPng);
    png_read_update_info(pPng, pInfo);
}

bool RunDecode(DecodeJob& job)
{
    if (setjmp(png_jmpbuf(job.pPng))) {
        job.image.reset();
        return false;
    }
    png_set_user_limits(job.pPng, OVImageData::MaxDimension, OVImageData::MaxDimension);
    png_set_read_fn(job.pPng, &job, ReadFromMemory);
    png_read_info(job.pPng, job.pInfo);
    const png_uint_32 nWidth = png_get_image_width(job.pPng, job.pInfo);
    const png_uint_32 nHeight = png_get_image_height(job.pPng, job.pInfo);
    if (!PlausibleSize(nWidth, nHeight, job.nSize, kMaxPixelsPerByte)
        || !RowsFitTheFile(nWidth, nHeight, png_get_channels(job.pPng, job.pInfo), png_get_bit_depth(job.pPng, job.pInfo), job.nSize))
        return false;
    RequestBgr8(job.pPng, job.pInfo);
    const int nChannels = png_get_channels(job.pPng, job.pInfo);
    if ((nChannels != 3 && nChannels != 4) || png_get_rowbytes(job.pPng, job.pInfo) != nWidth * nChannels)
        return false;
    job.image.reset(new OVImageData(static_cast<int>(nWidth), static_cast<int>(nHeight),
                                    nChannels == 4 ? PF_B8G8R8A8 : PF_B8G8R8));
    if (!job.image->m_pData)
        return false;
    job.rows = FileOrderRows(job.image->m_pData, static_cast<int>(nWidth), static_cast<int>(nHeight), nChannels);
    png_read_image(job.pPng, job.rows.data());
    png_read_end(job.pPng, nullptr);
    return true;
}

struct EncodeJob
{
    Picture in;
    png_structp pPng = nullptr;
    png_infop pInfo = nullptr;
    std::vector<unsigned char>* pOut = nullptr;
    std::vector<const unsigned char*> rows;
};

void WriteToMemory(png_structp pPng, png_bytep pData, size_t nCount)
{
    EncodeJob* pJob = static_cast<EncodeJob*>(png_get_io_ptr(pPng));
    try {
        pJob->pOut->insert(pJob->pOut->end(), pData, pData + nCount);
    } catch (const std::bad_alloc&) {
        png_error(pPng, "out of memory");
    }
}

void FlushMemory(png_structp)
{
}

bool RunEncode(EncodeJob& job)
{
    if (setjmp(png_jmpbuf(job.pPng)))
        return false;
    png_set_write_fn(job.pPng, &job, WriteToMemory, FlushMemory);
    png_set_IHDR(job.pPng, job.pInfo, static_cast<png_uint_32>(job.in.nWidth), static_cast<png_uint_32>(job.in.nHeight), 8,
                 job.in.nPixelSize == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(job.pPng, PNG_FILTER_TYPE_BASE, kPngFilters);
    png_set_compression_level(job.pPng, kPngZlibLevel);
    png_set_compression_strategy(job.pPng, kPngZlibStrategy);
    png_write_info(job.pPng, job.pInfo);
    png_set_bgr(job.pPng);
    job.rows = FileOrderRows(job.in.pPixels, job.in.nWidth, job.in.nHeight, job.in.nPixelSize);
    // libpng takes non-const rows but only reads them when writing.
    png_write_image(job.pPng, const_cast<png_bytepp>(reinterpret_cast<png_const_bytep*>(job.rows.data())));
    png_write_end(job.pPng, job.pInfo);
    return true;
}

} // namespace

OVImageData* DecodePng(const unsigned char* pData, size_t nSize)
{
    if (!pData || nSize < 8)
        return nullptr;
    auto job = std::make_unique<DecodeJob>();
    job->pData = pData;
    job->nSize = nSize;
    job->pPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!job->pPng)
        return nullptr;
    job->pInfo = png_create_info_struct(job->pPng);
    const bool bOk = job->pInfo && RunDecode(*job);
    png_destroy_read_struct(&job->pPng, job->pInfo ? &job->pInfo : nullptr, nullptr);
    if (!bOk || !job->image)
        return nullptr;
    job->image->m_bHasData = 1;
    return job->image.release();
}

bool EncodePng(const unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize, std::vector<unsigned char>& out)
{
    if (!pPixels || !EncodableSize(nWidth, nHeight, nPixelSize))
        return false;
    auto job = std::make_unique<EncodeJob>();
    job->in = Picture{pPixels, nWidth, nHeight, nPixelSize};
    std::vector<unsigned char> bytes;
    job->pOut = &bytes;
    job->pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!job->pPng)
        return false;
    job->pInfo = png_create_info_struct(job->pPng);
    const bool bOk = job->pInfo && RunEncode(*job);
    png_destroy_write_struct(&job->pPng, job->pInfo ? &job->pInfo : nullptr);
    if (!bOk)
        return false;
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
}

} // namespace codec
} // namespace OVC
