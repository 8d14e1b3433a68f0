/*
 * Holds a picture's pixels in one tightly packed buffer and creates, copies, samples, converts and
 * rescales it. Size, format and buffer are separate fields: CreateData allocates from the current
 * size and format, and the other methods compute byte offsets from them, so the three must agree
 * whenever a buffer is present. Reads and writes of pixels go through ConvertPixel or BlendPixels,
 * which bridge 3-byte and 4-byte pixels. Allocation of pixel buffers does not throw; a failure
 * shows as a null buffer or a 0 return.
 */
#include "ovimagedata.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace OVC {

namespace {

int PixelSizeOf(enumPixelFormat eFormat)
{
    return eFormat == PF_B8G8R8A8 ? 4 : 3;
}

// With both sides capped, the largest buffer is 16384 x 16384 x 4 = 1,073,741,824 bytes. That fits
// an int, so GetSize never falls back to 0 for an allowed size and int byte positions cannot
// overflow.
bool SizeAllowed(int nWidth, int nHeight)
{
    return nWidth >= 1 && nHeight >= 1 && nWidth <= OVImageData::MaxDimension && nHeight <= OVImageData::MaxDimension;
}

// Copies one pixel between pixel sizes 3 and 4: alpha 255 when the source has none.
void ConvertPixel(const unsigned char* pSrc, int nSrcSize, unsigned char* pDst, int nDstSize)
{
    pDst[0] = pSrc[0];
    pDst[1] = pSrc[1];
    pDst[2] = pSrc[2];
    if (nDstSize == 4)
        pDst[3] = nSrcSize == 4 ? pSrc[3] : 255;
}

// A new[] copy of nPixels pixels converted from nSrcSize to nDstSize bytes, or null.
unsigned char* ConvertBuffer(const unsigned char* pSrc, int nSrcSize, size_t nPixels, int nDstSize)
{
    unsigned char* pNew = new (std::nothrow) unsigned char[nPixels * nDstSize];
    if (pNew) {
        for (size_t i = 0; i < nPixels; ++i)
            ConvertPixel(pSrc + i * nSrcSize, nSrcSize, pNew + i * nDstSize, nDstSize);
    }
    return pNew;
}

} // namespace

OVImageData::OVImageData()
    : m_pData(nullptr), m_nWidth(0), m_nHeight(0), m_ePixelFormat(PF_B8G8R8), m_bHasData(0)
{
}

OVImageData::OVImageData(int nWidth, int nHeight, enumPixelFormat eFormat)
    : m_pData(nullptr), m_nWidth(nWidth), m_nHeight(nHeight), m_ePixelFormat(eFormat), m_bHasData(0)
{
    CreateData();
}

OVImageData::OVImageData(const OVImageData& other)
    : m_pData(nullptr), m_nWidth(other.m_nWidth), m_nHeight(other.m_nHeight),
      m_ePixelFormat(other.m_ePixelFormat), m_bHasData(other.m_bHasData)
{
    // The copy ends up without a buffer when the source has none, when its size is not allowed or
    // when memory runs out; size, format and m_bHasData are copied regardless.
    if (other.m_pData && SizeAllowed(m_nWidth, m_nHeight)) {
        m_pData = new (std::nothrow) unsigned char[GetSize()];
        if (m_pData)
            std::memcpy(m_pData, other.m_pData, GetSize());
    }
}

OVImageData& OVImageData::operator=(const OVImageData& other)
{
    if (this != &other) {
        // The copy is built before the old buffer is released. DetachData then empties the
        // temporary, so its destructor does not free the buffer that this image has just taken.
        OVImageData copy(other);
        ReleaseData();
        m_pData = copy.DetachData();
        m_nWidth = copy.m_nWidth;
        m_nHeight = copy.m_nHeight;
        m_ePixelFormat = copy.m_ePixelFormat;
        m_bHasData = copy.m_bHasData;
    }
    return *this;
}

OVImageData::~OVImageData()
{
    ReleaseData();
}

OVImageData* OVImageData::Clone() const
{
    return new OVImageData(*this);
}

int OVImageData::GetPixelSize() const
{
    return PixelSizeOf(m_ePixelFormat);
}

int OVImageData::GetWidthBytes() const
{
    return m_nWidth > 0 ? m_nWidth * GetPixelSize() : 0;
}

unsigned int OVImageData::GetSize() const
{
    if (m_nWidth <= 0 || m_nHeight <= 0)
        return 0;
    // The product is formed in 64 bits, since sizes set through SetWidth and SetHeight are not
    // limited; a total beyond 32 bits is reported as 0 rather than wrapped.
    const uint64_t n = static_cast<uint64_t>(m_nWidth) * static_cast<uint64_t>(m_nHeight) * GetPixelSize();
    return n > 0xFFFFFFFFull ? 0 : static_cast<unsigned int>(n);
}

void OVImageData::SetData(unsigned char* pData)
{
    // Handing back the image's own buffer must do nothing, because ReleaseData would free the
    // memory that is about to be kept.
    if (pData == m_pData)
        return;
    ReleaseData();
    m_pData = pData;
}

unsigned char* OVImageData::DetachData()
{
    unsigned char* p = m_pData;
    m_pData = nullptr;
    return p;
}

unsigned char OVImageData::CreateData()
{
    // Releasing comes before the size check, so a refused size also leaves the image without its
    // old buffer.
    ReleaseData();
    if (!SizeAllowed(m_nWidth, m_nHeight))
        return 0;
    // The trailing parentheses zero the bytes; without them the content would be indeterminate.
    m_pData = new (std::nothrow) unsigned char[GetSize()]();
    return m_pData ? 1 : 0;
}

unsigned char OVImageData::Create(int nWidth, int nHeight, enumPixelFormat eFormat)
{
    // CreateData reads these fields, so they are set first. They keep the requested values even
    // when it returns 0.
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_ePixelFormat = eFormat;
    return CreateData();
}

void OVImageData::ReleaseData()
{
    delete[] m_pData;
    m_pData = nullptr;
}

unsigned char OVImageData::GetValue(float x, float y, unsigned char* pOut, int nPixelSize) const
{
    if (!m_pData || !pOut || m_nWidth <= 0 || m_nHeight <= 0 || (nPixelSize != 3 && nPixelSize != 4))
        return 0;
    // Column and row are resolved independently, then combined into the four neighbours. At the
    // last column or row both indices are equal, so the same pixel is read twice instead of one
    // beyond the buffer.
    const LatticeStep col = GetLatticeStep(x, m_nWidth);
    const LatticeStep row = GetLatticeStep(y, m_nHeight);
    const int nSize = GetPixelSize();
    const size_t nRowBytes = static_cast<size_t>(m_nWidth) * nSize;
    const unsigned char* pRow0 = m_pData + static_cast<size_t>(row.nIndex0) * nRowBytes;
    const unsigned char* pRow1 = m_pData + static_cast<size_t>(row.nIndex1) * nRowBytes;
    const size_t nCol0 = static_cast<size_t>(col.nIndex0) * nSize;
    const size_t nCol1 = static_cast<size_t>(col.nIndex1) * nSize;
    BlendPixels(pRow0 + nCol0, pRow0 + nCol1, pRow1 + nCol0, pRow1 + nCol1, nSize, col.nWeight1, row.nWeight1, pOut,
                nPixelSize);
    return 1;
}

OVImageData::LatticeStep OVImageData::GetLatticeStep(float f, int n)
{
    LatticeStep step{0, 0, 0};
    // The negated comparison is true for NaN as well as for zero and negative fractions, and a
    // single-pixel axis has only index 0.
    if (n <= 1 || !(f > 0.0f)) // also catches NaN
        return step;
    if (f >= 1.0f) {
        step.nIndex0 = step.nIndex1 = n - 1;
        return step;
    }
    // For f = 0.25 and n = 4 the position is 0.75: nIndex0 = 0, nIndex1 = 1 and nWeight1 = 0.75 x
    // 2048 = 1536. Rounding can reach 2048, which gives the next pixel the whole weight.
    const double dPos = static_cast<double>(f) * (n - 1);
    const int i = static_cast<int>(dPos);
    step.nIndex0 = i < n - 1 ? i : n - 1;
    step.nIndex1 = step.nIndex0 + 1 < n ? step.nIndex0 + 1 : n - 1;
    const long nWeight = std::lround((dPos - step.nIndex0) * kWeightOne);
    step.nWeight1 = static_cast<int>(nWeight < 0 ? 0 : (nWeight > kWeightOne ? kWeightOne : nWeight));
    return step;
}

unsigned char OVImageData::GetPixel(int nRow, int nCol, unsigned char* pOut, int nPixelSize) const
{
    if (!m_pData || !pOut || (nPixelSize != 3 && nPixelSize != 4))
        return 0;
    if (nRow < 0 || nRow >= m_nHeight || nCol < 0 || nCol >= m_nWidth)
        return 0;
    const int nSize = GetPixelSize();
    // In a 3-byte picture 10 pixels wide, row 2 and column 4 start at (2 x 10 + 4) x 3 = byte 72.
    const size_t nPos = (static_cast<size_t>(nRow) * m_nWidth + nCol) * nSize;
    ConvertPixel(m_pData + nPos, nSize, pOut, nPixelSize);
    return 1;
}

unsigned char OVImageData::SetValue(int nRow, int nCol, const unsigned char* pPixel, int nPixelSize)
{
    if (!m_pData || !pPixel || (nPixelSize != 3 && nPixelSize != 4))
        return 0;
    if (nRow < 0 || nRow >= m_nHeight || nCol < 0 || nCol >= m_nWidth)
        return 0;
    const int nSize = GetPixelSize();
    const size_t nPos = (static_cast<size_t>(nRow) * m_nWidth + nCol) * nSize;
    ConvertPixel(pPixel, nPixelSize, m_pData + nPos, nSize);
    return 1;
}

unsigned char OVImageData::IsNoValue(int nBytePos, const unsigned char byNoValue[4]) const
{
    if (!m_pData || !byNoValue || nBytePos < 0)
        return 0;
    // Only the three colour bytes have to fit. The sum is unsigned, so a position near the int
    // maximum does not overflow.
    if (static_cast<unsigned int>(nBytePos) + 3 > GetSize())
        return 0;
    const unsigned char* p = m_pData + nBytePos;
    return (p[0] == byNoValue[0] && p[1] == byNoValue[1] && p[2] == byNoValue[2]) ? 1 : 0;
}

unsigned char OVImageData::ConvertPixelFormat(enumPixelFormat eFormat)
{
    if (eFormat == m_ePixelFormat)
        return 1;
    if (!m_pData) {
        m_ePixelFormat = eFormat;
        return 1;
    }
    const size_t nPixels = static_cast<size_t>(m_nWidth) * m_nHeight;
    // Conversion goes into a second buffer, as the pixels change size. The format field changes
    // only after success, because GetPixelSize must still describe the old buffer here.
    unsigned char* pNew = ConvertBuffer(m_pData, GetPixelSize(), nPixels, PixelSizeOf(eFormat));
    if (!pNew)
        return 0;
    SetData(pNew);
    m_ePixelFormat = eFormat;
    return 1;
}

unsigned char OVImageData::CheckConver32To24()
{
    if (GetPixelSize() == 3)
        return 1;
    if (!m_pData)
        return 0;
    const size_t nPixels = static_cast<size_t>(m_nWidth) * m_nHeight;
    for (size_t i = 0; i < nPixels; ++i) {
        // One alpha other than 255 is enough to keep the 4-byte format, since dropping it would
        // lose transparency.
        if (m_pData[i * 4 + 3] != 255)
            return 0;
    }
    return ConvertPixelFormat(PF_B8G8R8);
}

unsigned char OVImageData::FilterNoValueAndCheckConvert32To24(const unsigned char byNoValue[4])
{
    // Nothing can be filtered, so the result only reports the current pixel size.
    if (!m_pData || !byNoValue)
        return GetPixelSize() == 3 ? 1 : 0;
    const size_t nPixels = static_cast<size_t>(m_nWidth) * m_nHeight;
    if (GetPixelSize() == 3) {
        // The scan stops at the first match, so a 3-byte picture without no-value pixels is never
        // reallocated.
        bool bAny = false;
        for (size_t i = 0; i < nPixels && !bAny; ++i)
            bAny = IsNoValue(static_cast<int>(i * 3), byNoValue) != 0;
        if (!bAny)
            return 1;
        // Without memory for the alpha channel the picture stays 3-byte and unfiltered, hence 1.
        if (!ConvertPixelFormat(PF_B8G8R8A8))
            return 1;
    }
    // Pixels are 4 bytes wide from here on, either originally or through the conversion above,
    // which leaves nPixels unchanged. Each match gets alpha 0, which makes the closing check keep
    // the alpha channel.
    for (size_t i = 0; i < nPixels; ++i) {
        if (IsNoValue(static_cast<int>(i * 4), byNoValue))
            m_pData[i * 4 + 3] = 0;
    }
    return CheckConver32To24();
}

OVImageData* OVImageData::GetScaleImage(int nWidth, int nHeight, int bAlphaWeighted, OVRasterFilter::Type eType) const
{
    if (!m_pData || !SizeAllowed(m_nWidth, m_nHeight) || !SizeAllowed(nWidth, nHeight))
        return nullptr;
    OVImageData* pResult = new OVImageData(nWidth, nHeight, m_ePixelFormat);
    // The constructor reports no error, so the null buffer is the sign that allocation failed.
    // Resample writes straight into the new image's buffer.
    if (!pResult->m_pData
        || !OVRasterFilter::Resample(m_pData, m_nWidth, m_nHeight, pResult->m_pData, nWidth, nHeight,
                                     GetPixelSize(), eType, bAlphaWeighted ? 1 : 0)) {
        delete pResult;
        return nullptr;
    }
    pResult->m_bHasData = m_bHasData;
    return pResult;
}

} // namespace OVC
