// PNG through libpng (after DecodePngDirect, which reads the common forms faster and declines the
// rest): grey, RGB, RGBA and palette files (any bit depth, interlaced or not) decode to
// blue-green-red(-alpha); 24- and 32-bit pictures encode. Errors by png_set_error_fn-style handlers and
// setjmp, warnings dropped. All libpng state lives in a job object outside the frame that calls setjmp.
#include "ovcodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <libdeflate.h>
#include <png.h>

namespace OVC {
namespace codec {

namespace {

// Encoder settings (measured with bench/bench_codecs.cpp; docs/formats.md has the figures). Every
// row takes the Paeth filter: on the aerial tile it leaves the smallest residuals of the single
// filters, and a per-row choice among Sub, Up and Paeth by least absolute sum saves under 1 % for a
// third more filtering time. The filtered rows go to libdeflate as one zlib stream at its fastest
// searching level: tiles are written once and read by a viewer, and level 1 encodes twice as fast
// as libpng with zlib's run-length deflate for files about a tenth larger, while level 2 is barely
// faster than zlib. libpng still writes every chunk, so the files are what libpng would write.
constexpr unsigned char kPngFilterByte = 4; // Paeth
constexpr int kPngDeflateLevel = 1;
// One IDAT chunk holds at most 2^31 - 1 bytes.
constexpr size_t kMaxChunkBytes = PNG_UINT_31_MAX;

[[noreturn]] void OnError(png_structp pPng, png_const_charp)
{
    png_longjmp(pPng, 1);
}

void OnWarning(png_structp, png_const_charp)
{
}

// One per thread: encoders run on worker threads at once, and each keeps its compressor (an
// allocation of several hundred kilobytes of tables) and buffers from one picture to the next.
struct PngScratch
{
    std::vector<unsigned char> filtered;
    std::vector<unsigned char> stream;
    libdeflate_compressor* pCompressor = nullptr;

    PngScratch() = default;
    PngScratch(const PngScratch&) = delete;
    PngScratch& operator=(const PngScratch&) = delete;
    ~PngScratch() { libdeflate_free_compressor(pCompressor); }
};

PngScratch& ThreadScratch()
{
    thread_local PngScratch scratch;
    return scratch;
}

void ReleaseIfLarge(std::vector<unsigned char>& buffer)
{
    if (buffer.capacity() > kKeptScratchBytes)
        std::vector<unsigned char>().swap(buffer);
}

// Gives back the memory of a huge picture when the encoder returns, whichever way it returns.
struct ScratchRelease
{
    PngScratch& scratch;
    explicit ScratchRelease(PngScratch& s) : scratch(s) {}
    ~ScratchRelease()
    {
        ReleaseIfLarge(scratch.filtered);
        ReleaseIfLarge(scratch.stream);
    }
};

// The filtered rows as a zlib stream in scratch.stream.
bool Compress(PngScratch& scratch)
{
    if (!scratch.pCompressor)
        scratch.pCompressor = libdeflate_alloc_compressor(kPngDeflateLevel);
    if (!scratch.pCompressor)
        return false;
    try {
        scratch.stream.resize(libdeflate_zlib_compress_bound(scratch.pCompressor, scratch.filtered.size()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t nSize = libdeflate_zlib_compress(scratch.pCompressor, scratch.filtered.data(), scratch.filtered.size(),
                                                  scratch.stream.data(), scratch.stream.size());
    scratch.stream.resize(nSize);
    return nSize > 0;
}

// The Paeth predictor of a byte from its left (a), upper (b) and upper-left (c) neighbours.
inline int PaethPredict(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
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
#ifdef PNG_IGNORE_ADLER32
    // Every chunk's CRC is checked (a damaged IDAT still fails), which makes zlib's own Adler-32
    // over the inflated rows a second check of the same bytes: skipping it saves a pass over every
    // decoded source tile.
    png_set_option(job.pPng, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_set_read_fn(job.pPng, &job, ReadFromMemory);
    png_read_info(job.pPng, job.pInfo);
    const png_uint_32 nWidth = png_get_image_width(job.pPng, job.pInfo);
    const png_uint_32 nHeight = png_get_image_height(job.pPng, job.pInfo);
    if (!PngHeaderFitsTheFile(nWidth, nHeight, png_get_channels(job.pPng, job.pInfo),
                              png_get_bit_depth(job.pPng, job.pInfo), job.nSize))
        return false;
    RequestBgr8(job.pPng, job.pInfo);
    const int nChannels = png_get_channels(job.pPng, job.pInfo);
    if ((nChannels != 3 && nChannels != 4) || png_get_rowbytes(job.pPng, job.pInfo) != nWidth * nChannels)
        return false;
    job.image.reset(NewUnfilledImage(static_cast<int>(nWidth), static_cast<int>(nHeight),
                                    nChannels == 4 ? PF_B8G8R8A8 : PF_B8G8R8));
    if (!job.image->m_pData)
        return false;
    job.rows = FileOrderRows(job.image->m_pData, static_cast<int>(nWidth), static_cast<int>(nHeight), nChannels);
    png_read_image(job.pPng, job.rows.data());
    png_read_end(job.pPng, nullptr);
    return true;
}

// The picture's rows, Paeth-filtered in file order with their filter bytes, as the IDAT stream
// holds them before compression. Filtering runs on the blue-green-red bytes as memory holds them
// and swaps each pixel's first and third byte afterwards: a filter takes every byte from the same
// channel of the neighbouring pixels, so the swap and the filter commute.
void FilterRows(const Picture& in, std::vector<unsigned char>& filtered)
{
    const size_t nRowBytes = static_cast<size_t>(in.nWidth) * in.nPixelSize;
    const size_t nBpp = static_cast<size_t>(in.nPixelSize);
    filtered.resize((nRowBytes + 1) * static_cast<size_t>(in.nHeight));
    const std::vector<const unsigned char*> rows = FileOrderRows(in.pPixels, in.nWidth, in.nHeight, in.nPixelSize);
    unsigned char* pOut = filtered.data();
    for (size_t k = 0; k < rows.size(); ++k, pOut += nRowBytes + 1) {
        const unsigned char* pCur = rows[k];
        pOut[0] = kPngFilterByte;
        unsigned char* pRow = pOut + 1;
        if (k == 0) {
            // Above the first row everything is zero: Paeth predicts from the left neighbour.
            std::memcpy(pRow, pCur, nBpp);
            for (size_t i = nBpp; i < nRowBytes; ++i)
                pRow[i] = static_cast<unsigned char>(pCur[i] - pCur[i - nBpp]);
        } else {
            const unsigned char* pUp = rows[k - 1];
            for (size_t i = 0; i < nBpp; ++i)
                pRow[i] = static_cast<unsigned char>(pCur[i] - pUp[i]);
            for (size_t i = nBpp; i < nRowBytes; ++i)
                pRow[i] = static_cast<unsigned char>(pCur[i] - PaethPredict(pCur[i - nBpp], pUp[i], pUp[i - nBpp]));
        }
        for (size_t i = 0; i < nRowBytes; i += nBpp)
            std::swap(pRow[i], pRow[i + 2]);
    }
}

struct EncodeJob
{
    Picture in;
    png_structp pPng = nullptr;
    png_infop pInfo = nullptr;
    std::vector<unsigned char>* pOut = nullptr;
    const std::vector<unsigned char>* pStream = nullptr;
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

// libpng writes the signature, the header and the chunks around our compressed stream (and their
// CRCs); png_write_end is not used because it refuses a file whose IDAT did not pass through
// libpng's own row writer.
bool RunEncode(EncodeJob& job)
{
    if (setjmp(png_jmpbuf(job.pPng)))
        return false;
    png_set_write_fn(job.pPng, &job, WriteToMemory, FlushMemory);
    png_set_IHDR(job.pPng, job.pInfo, static_cast<png_uint_32>(job.in.nWidth), static_cast<png_uint_32>(job.in.nHeight), 8,
                 job.in.nPixelSize == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.pPng, job.pInfo);
    const std::vector<unsigned char>& stream = *job.pStream;
    for (size_t nPos = 0; nPos < stream.size(); nPos += kMaxChunkBytes)
        png_write_chunk(job.pPng, reinterpret_cast<png_const_bytep>("IDAT"), stream.data() + nPos,
                        std::min(kMaxChunkBytes, stream.size() - nPos));
    png_write_chunk(job.pPng, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    return true;
}

} // namespace

OVImageData* DecodePng(const unsigned char* pData, size_t nSize)
{
    if (!pData || nSize < 8)
        return nullptr;
    if (OVImageData* pImage = DecodePngDirect(pData, nSize)) {
        pImage->m_bHasData = 1;
        return pImage;
    }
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
    PngScratch& scratch = ThreadScratch();
    const ScratchRelease release(scratch);
    auto job = std::make_unique<EncodeJob>();
    job->in = Picture{pPixels, nWidth, nHeight, nPixelSize};
    try {
        FilterRows(job->in, scratch.filtered);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!Compress(scratch))
        return false;
    const size_t nOldSize = out.size();
    job->pOut = &out;
    job->pStream = &scratch.stream;
    job->pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!job->pPng)
        return false;
    job->pInfo = png_create_info_struct(job->pPng);
    const bool bOk = job->pInfo && RunEncode(*job);
    png_destroy_write_struct(&job->pPng, job->pInfo ? &job->pInfo : nullptr);
    if (!bOk)
        out.resize(nOldSize);
    return bOk;
}

} // namespace codec
} // namespace OVC
