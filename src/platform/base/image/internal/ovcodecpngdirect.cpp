// PNG decoding without libpng for the forms tile caches come in: 8-bit grey, grey-alpha, RGB, RGBA and
// palette pictures, not interlaced. Decoding source tiles is most of the time an image cache spends:
// libdeflate inflates their image data about ten times as fast as zlib inside libpng (tiles are
// mostly long matches), and the rows are unfiltered here in one pass with the byte order change.
//
// Anything else, and anything unusual in a file of those forms (a chunk whose CRC does not match,
// chunks out of their order, an unknown critical chunk, a large ancillary chunk, a zlib stream
// whose window is below 32 KiB or whose Adler-32 does not match, too little or too much image
// data, a bad filter byte, a palette index past the palette), is declined: DecodePng then asks
// libpng, so every file decodes to exactly the pixels libpng makes of it, or fails as it fails.
#include "ovcodec.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OVC {
namespace codec {

namespace {

const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Ancillary chunks above this size go to libpng, which has its own limit for them.
constexpr uint32_t kMaxAncillaryBytes = 65536;

enum ColorType { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

uint32_t ReadBe32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool IsChunk(const unsigned char* pType, const char* szName)
{
    return std::memcmp(pType, szName, 4) == 0;
}

bool IsLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int ChannelsOf(int nColorType)
{
    switch (nColorType) {
    case kGrey:
    case kPalette:
        return 1;
    case kGreyAlpha:
        return 2;
    case kRgb:
        return 3;
    case kRgba:
        return 4;
    }
    return 0;
}

// The parts of a file this reader takes from its chunks.
struct PngParts
{
    uint32_t nWidth = 0, nHeight = 0;
    int nColorType = 0;
    const unsigned char* pPalette = nullptr; // RGB triples
    size_t nPaletteEntries = 0;
    const unsigned char* pTrns = nullptr;
    size_t nTrnsBytes = 0;
    // The IDAT chunks' data, in file order.
    struct Piece
    {
        const unsigned char* p;
        size_t n;
    };
    std::vector<Piece> idat;
    size_t nIdatBytes = 0;
};

// One per thread: workers decode source tiles at once, each reusing its decompressor and buffers.
struct DirectScratch
{
    PngParts parts;
    std::vector<unsigned char> stream;
    // The inflated rows; not zeroed on allocation, so that a header claiming a huge picture costs
    // only the pages its image data really fills.
    std::unique_ptr<unsigned char[]> pRows;
    size_t nRowsCapacity = 0;
    libdeflate_decompressor* pDecompressor = nullptr;

    DirectScratch() = default;
    DirectScratch(const DirectScratch&) = delete;
    DirectScratch& operator=(const DirectScratch&) = delete;
    ~DirectScratch() { libdeflate_free_decompressor(pDecompressor); }
};

DirectScratch& ThreadScratch()
{
    thread_local DirectScratch scratch;
    return scratch;
}

struct ScratchRelease
{
    DirectScratch& scratch;
    explicit ScratchRelease(DirectScratch& s) : scratch(s) {}
    ~ScratchRelease()
    {
        if (scratch.stream.capacity() > kKeptScratchBytes)
            std::vector<unsigned char>().swap(scratch.stream);
        if (scratch.nRowsCapacity > kKeptScratchBytes) {
            scratch.pRows.reset();
            scratch.nRowsCapacity = 0;
        }
    }
};

// IHDR: a size libpng would read, 8-bit samples of a handled colour type, no interlacing.
bool ReadHeader(const unsigned char* pBody, uint32_t nLength, PngParts& parts)
{
    if (nLength != 13)
        return false;
    parts.nWidth = ReadBe32(pBody);
    parts.nHeight = ReadBe32(pBody + 4);
    parts.nColorType = pBody[9];
    return DecodableSize(parts.nWidth, parts.nHeight) && pBody[8] == 8 && ChannelsOf(parts.nColorType) > 0 &&
           pBody[10] == 0 && pBody[11] == 0 && pBody[12] == 0;
}

// tRNS of a grey or RGB picture: one 16-bit sample per channel, each inside 8 bits.
bool KeyInRange(const unsigned char* pBody, uint32_t nLength, int nColorType)
{
    const uint32_t nNeeded = nColorType == kGrey ? 2 : 6;
    if (nLength != nNeeded)
        return false;
    for (uint32_t i = 0; i < nLength; i += 2)
        if (pBody[i] != 0)
            return false;
    return true;
}

// Walks the chunks up to IEND; false where libpng is to judge the file.
bool ReadChunks(const unsigned char* pData, size_t nSize, PngParts& parts)
{
    parts.idat.clear();
    parts.nIdatBytes = 0;
    parts.pPalette = parts.pTrns = nullptr;
    parts.nPaletteEntries = parts.nTrnsBytes = 0;
    if (nSize < 8 || std::memcmp(pData, kSignature, 8) != 0)
        return false;
    size_t nPos = 8;
    bool bHeader = false, bPalette = false, bTrns = false, bIdat = false, bIdatEnded = false;
    while (nSize - nPos >= 12) {
        const uint32_t nLength = ReadBe32(pData + nPos);
        const unsigned char* pType = pData + nPos + 4;
        const unsigned char* pBody = pType + 4;
        if (nLength > nSize - nPos - 12 || nLength > 0x7fffffffu)
            return false;
        if (!IsLetter(pType[0]) || !IsLetter(pType[1]) || !IsLetter(pType[2]) || !IsLetter(pType[3]))
            return false;
        if (libdeflate_crc32(0, pType, size_t(nLength) + 4) != ReadBe32(pBody + nLength))
            return false;
        nPos += size_t(nLength) + 12;
        const bool bIsIdat = IsChunk(pType, "IDAT");
        if (bIdat && !bIsIdat)
            bIdatEnded = true;
        if (!bHeader) {
            if (!IsChunk(pType, "IHDR") || !ReadHeader(pBody, nLength, parts))
                return false;
            bHeader = true;
        } else if (bIsIdat) {
            if (bIdatEnded || (parts.nColorType == kPalette && !bPalette))
                return false;
            bIdat = true;
            parts.idat.push_back({pBody, nLength});
            parts.nIdatBytes += nLength;
        } else if (IsChunk(pType, "IEND")) {
            return bIdat && nLength == 0;
        } else if (IsChunk(pType, "PLTE")) {
            if (bPalette || bTrns || bIdat || parts.nColorType == kGrey || parts.nColorType == kGreyAlpha ||
                nLength == 0 || nLength % 3 != 0 || nLength / 3 > 256)
                return false;
            bPalette = true;
            // A suggested palette of an RGB picture changes none of its pixels.
            if (parts.nColorType == kPalette) {
                parts.pPalette = pBody;
                parts.nPaletteEntries = nLength / 3;
            }
        } else if (IsChunk(pType, "tRNS")) {
            if (bTrns || bIdat)
                return false;
            if (parts.nColorType == kPalette) {
                if (!bPalette || nLength == 0 || nLength > parts.nPaletteEntries)
                    return false;
            } else if ((parts.nColorType != kGrey && parts.nColorType != kRgb) ||
                       !KeyInRange(pBody, nLength, parts.nColorType)) {
                return false;
            }
            bTrns = true;
            parts.pTrns = pBody;
            parts.nTrnsBytes = nLength;
        } else if ((pType[0] & 0x20) == 0 || nLength > kMaxAncillaryBytes) {
            // A critical chunk this reader does not know, or a large ancillary one.
            return false;
        }
    }
    // No IEND inside the file.
    return false;
}

// The image data inflated into scratch.pRows: exactly nRawBytes, the whole stream used.
bool Inflate(DirectScratch& scratch, const PngParts& parts, size_t nRawBytes)
{
    const unsigned char* pStream = nullptr;
    if (parts.idat.size() == 1) {
        pStream = parts.idat[0].p;
    } else {
        scratch.stream.clear();
        scratch.stream.reserve(parts.nIdatBytes);
        for (const PngParts::Piece& piece : parts.idat)
            scratch.stream.insert(scratch.stream.end(), piece.p, piece.p + piece.n);
        pStream = scratch.stream.data();
    }
    const size_t nStream = parts.nIdatBytes;
    // Deflate with a 32 KiB window and no preset dictionary: libpng's zlib honours a smaller window
    // that the header names, which libdeflate does not.
    if (nStream < 2 || pStream[0] != 0x78 || (pStream[1] & 0x20) != 0 || ((pStream[0] << 8) | pStream[1]) % 31 != 0)
        return false;
    if (!scratch.pDecompressor)
        scratch.pDecompressor = libdeflate_alloc_decompressor();
    if (!scratch.pDecompressor)
        return false;
    if (scratch.nRowsCapacity < nRawBytes) {
        scratch.pRows.reset();
        scratch.nRowsCapacity = 0;
        scratch.pRows.reset(new unsigned char[nRawBytes]);
        scratch.nRowsCapacity = nRawBytes;
    }
    size_t nIn = 0, nOut = 0;
    return libdeflate_zlib_decompress_ex(scratch.pDecompressor, pStream, nStream, scratch.pRows.get(), nRawBytes, &nIn,
                                         &nOut) == LIBDEFLATE_SUCCESS &&
           nIn == nStream && nOut == nRawBytes;
}

inline int PaethPredict(int a, int b, int c)
{
    const int pa = b > c ? b - c : c - b;
    const int pb = a > c ? a - c : c - a;
    const int nSum = a + b - 2 * c;
    const int pc = nSum < 0 ? -nSum : nSum;
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

#if defined(__SSE2__)
// One pixel's Paeth step on 16-bit lanes: the predictor from left a, up b and upper-left c.
inline __m128i PaethLanes(__m128i a, __m128i b, __m128i c)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i p = _mm_sub_epi16(b, c);
    const __m128i q = _mm_sub_epi16(a, c);
    const __m128i s = _mm_add_epi16(p, q);
    const __m128i pa = _mm_max_epi16(p, _mm_sub_epi16(zero, p));
    const __m128i pb = _mm_max_epi16(q, _mm_sub_epi16(zero, q));
    const __m128i pc = _mm_max_epi16(s, _mm_sub_epi16(zero, s));
    const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    // Ties go to a, then b, then c.
    const __m128i isA = _mm_cmpeq_epi16(smallest, pa);
    const __m128i isB = _mm_andnot_si128(isA, _mm_cmpeq_epi16(smallest, pb));
    const __m128i isC = _mm_andnot_si128(_mm_or_si128(isA, isB), _mm_set1_epi16(-1));
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(isA, a), _mm_and_si128(isB, b)), _mm_and_si128(isC, c));
}

template <int BPP>
void UnfilterPaethPixels(unsigned char* pRow, const unsigned char* pUp, size_t nRowBytes)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;
    for (size_t i = 0; i < nRowBytes; i += BPP) {
        int nUp = 0, nCur = 0;
        std::memcpy(&nUp, pUp + i, BPP);
        std::memcpy(&nCur, pRow + i, BPP);
        const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(nUp), zero);
        const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(nCur), zero);
        a = _mm_and_si128(_mm_add_epi16(PaethLanes(a, b, c), d), _mm_set1_epi16(0xff));
        const int nOut = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
        std::memcpy(pRow + i, &nOut, BPP);
        c = b;
    }
}
#endif

void UnfilterPaeth(unsigned char* pRow, const unsigned char* pUp, size_t nRowBytes, size_t nBpp)
{
#if defined(__SSE2__)
    if (nBpp == 4 && nRowBytes % 4 == 0)
        return UnfilterPaethPixels<4>(pRow, pUp, nRowBytes);
    if (nBpp == 3 && nRowBytes % 3 == 0)
        return UnfilterPaethPixels<3>(pRow, pUp, nRowBytes);
#endif
    for (size_t i = 0; i < nBpp; ++i)
        pRow[i] = static_cast<unsigned char>(pRow[i] + pUp[i]);
    for (size_t i = nBpp; i < nRowBytes; ++i)
        pRow[i] = static_cast<unsigned char>(pRow[i] + PaethPredict(pRow[i - nBpp], pUp[i], pUp[i - nBpp]));
}

// Undoes a row's filter in place; pUp is the previous row, unfiltered (zeros above the first).
bool Unfilter(unsigned char nFilter, unsigned char* pRow, const unsigned char* pUp, size_t nRowBytes, size_t nBpp)
{
    switch (nFilter) {
    case 0:
        return true;
    case 1:
        for (size_t i = nBpp; i < nRowBytes; ++i)
            pRow[i] = static_cast<unsigned char>(pRow[i] + pRow[i - nBpp]);
        return true;
    case 2:
        for (size_t i = 0; i < nRowBytes; ++i)
            pRow[i] = static_cast<unsigned char>(pRow[i] + pUp[i]);
        return true;
    case 3:
        for (size_t i = 0; i < nBpp; ++i)
            pRow[i] = static_cast<unsigned char>(pRow[i] + (pUp[i] >> 1));
        for (size_t i = nBpp; i < nRowBytes; ++i)
            pRow[i] = static_cast<unsigned char>(pRow[i] + ((pRow[i - nBpp] + pUp[i]) >> 1));
        return true;
    case 4:
        UnfilterPaeth(pRow, pUp, nRowBytes, nBpp);
        return true;
    }
    return false;
}

// One unfiltered file row as blue-green-red(-alpha) pixels; false on a palette index past the
// palette.
bool ConvertRow(const PngParts& parts, const unsigned char* pIn, unsigned char* pOut, bool bAlpha)
{
    const uint32_t w = parts.nWidth;
    switch (parts.nColorType) {
    case kRgba:
        for (uint32_t x = 0; x < w; ++x, pIn += 4, pOut += 4) {
            pOut[0] = pIn[2];
            pOut[1] = pIn[1];
            pOut[2] = pIn[0];
            pOut[3] = pIn[3];
        }
        return true;
    case kRgb:
        if (!bAlpha) {
            for (uint32_t x = 0; x < w; ++x, pIn += 3, pOut += 3) {
                pOut[0] = pIn[2];
                pOut[1] = pIn[1];
                pOut[2] = pIn[0];
            }
            return true;
        }
        for (uint32_t x = 0; x < w; ++x, pIn += 3, pOut += 4) {
            pOut[0] = pIn[2];
            pOut[1] = pIn[1];
            pOut[2] = pIn[0];
            const bool bKey = pIn[0] == parts.pTrns[1] && pIn[1] == parts.pTrns[3] && pIn[2] == parts.pTrns[5];
            pOut[3] = bKey ? 0 : 255;
        }
        return true;
    case kGrey:
        for (uint32_t x = 0; x < w; ++x, ++pIn) {
            pOut[0] = pOut[1] = pOut[2] = pIn[0];
            if (bAlpha)
                pOut[3] = pIn[0] == parts.pTrns[1] ? 0 : 255;
            pOut += bAlpha ? 4 : 3;
        }
        return true;
    case kGreyAlpha:
        for (uint32_t x = 0; x < w; ++x, pIn += 2, pOut += 4) {
            pOut[0] = pOut[1] = pOut[2] = pIn[0];
            pOut[3] = pIn[1];
        }
        return true;
    case kPalette:
        for (uint32_t x = 0; x < w; ++x, ++pIn) {
            const size_t k = pIn[0];
            if (k >= parts.nPaletteEntries)
                return false;
            const unsigned char* pEntry = parts.pPalette + 3 * k;
            pOut[0] = pEntry[2];
            pOut[1] = pEntry[1];
            pOut[2] = pEntry[0];
            if (bAlpha)
                pOut[3] = k < parts.nTrnsBytes ? parts.pTrns[k] : 255;
            pOut += bAlpha ? 4 : 3;
        }
        return true;
    }
    return false;
}

} // namespace

OVImageData* DecodePngDirect(const unsigned char* pData, size_t nSize)
{
    if (!pData)
        return nullptr;
    DirectScratch& scratch = ThreadScratch();
    const ScratchRelease release(scratch);
    PngParts& parts = scratch.parts;
    try {
        if (!ReadChunks(pData, nSize, parts))
            return nullptr;
        const size_t nBpp = static_cast<size_t>(ChannelsOf(parts.nColorType));
        const size_t nRowBytes = static_cast<size_t>(parts.nWidth) * nBpp;
        const size_t nRawBytes = (nRowBytes + 1) * parts.nHeight;
        if (!PngHeaderFitsTheFile(parts.nWidth, parts.nHeight, static_cast<int>(nBpp), 8, nSize) ||
            !Inflate(scratch, parts, nRawBytes))
            return nullptr;
        const bool bAlpha = parts.nColorType == kRgba || parts.nColorType == kGreyAlpha || parts.pTrns != nullptr;
        std::unique_ptr<OVImageData> image(NewUnfilledImage(static_cast<int>(parts.nWidth),
                                                            static_cast<int>(parts.nHeight),
                                                            bAlpha ? PF_B8G8R8A8 : PF_B8G8R8));
        if (!image->m_pData)
            return nullptr;
        const int nOutPixel = bAlpha ? 4 : 3;
        const std::vector<unsigned char*> out =
            FileOrderRows(image->m_pData, static_cast<int>(parts.nWidth), static_cast<int>(parts.nHeight), nOutPixel);
        const std::vector<unsigned char> zeros(nRowBytes, 0);
        const unsigned char* pUp = zeros.data();
        unsigned char* pRow = scratch.pRows.get();
        for (uint32_t k = 0; k < parts.nHeight; ++k, pRow += nRowBytes + 1) {
            if (!Unfilter(pRow[0], pRow + 1, pUp, nRowBytes, nBpp) || !ConvertRow(parts, pRow + 1, out[k], bAlpha))
                return nullptr;
            pUp = pRow + 1;
        }
        return image.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace codec
} // namespace OVC
