// BMP and TGA textures decoded with stb_image (only those two loaders are compiled, without stdio),
// and a BMP writer. stb_image reports neither truncation nor a missing byte, so the bytes are fed
// through a reader callback that notes a request past the end; such a picture is refused.
#include "ovcodec.h"

#include <algorithm>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

namespace OVC {
namespace codec {

namespace {

// The smallest pixel costs of the formats: 1 bit per pixel in BMP, and a run-length TGA packet of
// a header byte and one pixel covers up to 128 pixels. A header claiming more pixels than the
// bytes could hold is corrupt and is refused before anything is allocated.
constexpr unsigned long long kMaxPixelsPerByte = 128;

struct Reader
{
    const unsigned char* pData;
    size_t nSize;
    size_t nPos;
    bool bPastEnd;
};

int ReadBytes(void* pUser, char* pOut, int nCount)
{
    Reader* r = static_cast<Reader*>(pUser);
    const size_t nLeft = r->nSize - r->nPos;
    const size_t n = nCount > 0 ? std::min(nLeft, static_cast<size_t>(nCount)) : 0;
    if (n == 0 && nCount > 0)
        r->bPastEnd = true;
    std::memcpy(pOut, r->pData + r->nPos, n);
    r->nPos += n;
    return static_cast<int>(n);
}

void SkipBytes(void* pUser, int nCount)
{
    Reader* r = static_cast<Reader*>(pUser);
    if (nCount < 0) {
        const size_t nBack = static_cast<size_t>(-static_cast<long long>(nCount));
        r->nPos = nBack > r->nPos ? 0 : r->nPos - nBack;
        return;
    }
    r->nPos += std::min(r->nSize - r->nPos, static_cast<size_t>(nCount));
}

int AtEnd(void* pUser)
{
    const Reader* r = static_cast<const Reader*>(pUser);
    return r->nPos >= r->nSize ? 1 : 0;
}

} // namespace

OVImageData* DecodeStb(const unsigned char* pData, size_t nSize, Kind eKind)
{
    if (!pData || nSize < 18 || nSize > 0x7FFFFFFF || (eKind != Kind::Bmp && eKind != Kind::Tga))
        return nullptr;
    int nWidth = 0, nHeight = 0, nComp = 0;
    if (!stbi_info_from_memory(pData, static_cast<int>(nSize), &nWidth, &nHeight, &nComp))
        return nullptr;
    if (nWidth <= 0 || nHeight <= 0
        || !PlausibleSize(static_cast<unsigned long long>(nWidth), static_cast<unsigned long long>(nHeight), nSize, kMaxPixelsPerByte))
        return nullptr;
    const int nWanted = (nComp == 2 || nComp == 4) ? 4 : 3;
    Reader reader = {pData, nSize, 0, false};
    const stbi_io_callbacks callbacks = {ReadBytes, SkipBytes, AtEnd};
    int w = 0, h = 0, c = 0;
    stbi_uc* pPixels = stbi_load_from_callbacks(&callbacks, &reader, &w, &h, &c, nWanted);
    if (!pPixels)
        return nullptr;
    OVImageData* pImage = nullptr;
    if (!reader.bPastEnd && w == nWidth && h == nHeight) {
        pImage = new OVImageData(w, h, nWanted == 4 ? PF_B8G8R8A8 : PF_B8G8R8);
        if (pImage->m_pData) {
            // stb gives R, G, B(, A) rows top first.
            const std::vector<unsigned char*> rows = FileOrderRows(pImage->m_pData, w, h, nWanted);
            const unsigned char* pSrc = pPixels;
            for (int k = 0; k < h; ++k) {
                unsigned char* pDst = rows[static_cast<size_t>(k)];
                for (int x = 0; x < w; ++x, pSrc += nWanted, pDst += nWanted) {
                    pDst[0] = pSrc[2];
                    pDst[1] = pSrc[1];
                    pDst[2] = pSrc[0];
                    if (nWanted == 4)
                        pDst[3] = pSrc[3];
                }
            }
            pImage->m_bHasData = 1;
        } else {
            delete pImage;
            pImage = nullptr;
        }
    }
    stbi_image_free(pPixels);
    return pImage;
}

namespace {

void PutLE(std::vector<unsigned char>& out, unsigned int nValue, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        out.push_back(static_cast<unsigned char>((nValue >> (8 * i)) & 0xFF));
}

} // namespace

bool EncodeBmp(const unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize, std::vector<unsigned char>& out)
{
    if (!pPixels || !EncodableSize(nWidth, nHeight, nPixelSize))
        return false;
    const unsigned int nRowBytes = (static_cast<unsigned int>(nWidth) * 3 + 3) & ~3u;
    const unsigned int nImageBytes = nRowBytes * static_cast<unsigned int>(nHeight);
    const unsigned int nOffset = 14 + 40;
    out.reserve(out.size() + nOffset + nImageBytes);
    out.push_back('B');
    out.push_back('M');
    PutLE(out, nOffset + nImageBytes, 4); // file size
    PutLE(out, 0, 4);                     // reserved
    PutLE(out, nOffset, 4);               // pixel data offset
    PutLE(out, 40, 4);                    // BITMAPINFOHEADER
    PutLE(out, static_cast<unsigned int>(nWidth), 4);
    PutLE(out, static_cast<unsigned int>(nHeight), 4); // positive: rows bottom-up, as in memory
    PutLE(out, 1, 2);                     // planes
    PutLE(out, 24, 2);                    // bits per pixel
    PutLE(out, 0, 4);                     // BI_RGB
    PutLE(out, nImageBytes, 4);
    PutLE(out, 2835, 4);                  // 72 dpi
    PutLE(out, 2835, 4);
    PutLE(out, 0, 4);
    PutLE(out, 0, 4);
    // BMP stores the bottom (south) row first, which is memory row 0: no reordering.
    for (int r = 0; r < nHeight; ++r) {
        const unsigned char* p = pPixels + static_cast<size_t>(r) * nWidth * nPixelSize;
        for (int x = 0; x < nWidth; ++x, p += nPixelSize)
            out.insert(out.end(), p, p + 3);
        out.insert(out.end(), nRowBytes - static_cast<unsigned int>(nWidth) * 3, 0);
    }
    return true;
}

} // namespace codec
} // namespace OVC
