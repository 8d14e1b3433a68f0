/*
 * Stores a grid of elevation posts in one raw byte buffer whose meaning depends on the current
 * width, height and format. Single posts are read and written through bounds-checked accessors,
 * while whole-grid work (minimum and maximum, pasting, resampling) goes through ForTypedData,
 * which picks the value type once and runs a typed loop. Values pass between formats as double and
 * are stored by StoreValue, so 16-bit grids round and saturate alike everywhere. Changing the size
 * or format fields leaves the buffer as it is, so CreateData or SetData must follow before the
 * posts are used.
 */
#include "ovterraindata.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace OVC {

namespace {

// Any format other than the two floating ones counts as 16-bit, matching the default branches of
// GetValue, SetValue and ForTypedData; buffer size and access must agree on this.
int BytesOf(enumRasterDataFromat eFormat)
{
    switch (eFormat) {
    case RDF_Float32:
        return 4;
    case RDF_Float64:
        return 8;
    default:
        return 2;
    }
}

// The upper limit also keeps the arithmetic in range: 16384 x 16384 is 268,435,456 posts, which
// fits an int, and at 8 bytes each 2,147,483,648 bytes, which fits only an unsigned int.
bool SizeAllowed(int nWidth, int nHeight)
{
    return nWidth >= 1 && nHeight >= 1 && nWidth <= OVTerrainData::MaxDimension && nHeight <= OVTerrainData::MaxDimension;
}

// The value at (nRow, nCol) of a w x h buffer, 0 outside it (as GetValue(row, col)).
template <class T>
inline double At(const T* p, int w, int h, int nRow, int nCol)
{
    if (nRow < 0 || nRow >= h || nCol < 0 || nCol >= w)
        return 0.0;
    return static_cast<double>(p[static_cast<size_t>(nRow) * w + nCol]);
}

// Edge-to-edge resampling of a w x h source into a nWidth x nHeight destination of the same
// type (see GetBResampleTerrain).
template <class T>
void Resample(const T* pSrc, int w, int h, T* pDst, int nWidth, int nHeight, double dNoValue, int bInterpolate)
{
    // Dividing by the intervals rather than the posts puts corners on corners: 3 source rows into
    // 5 give a step of 0.5 and positions 0, 0.5, 1, 1.5, 2. A single destination row has no
    // interval and takes source row 0.
    const double dRowStep = nHeight > 1 ? static_cast<double>(h - 1) / (nHeight - 1) : 0.0;
    const double dColStep = nWidth > 1 ? static_cast<double>(w - 1) / (nWidth - 1) : 0.0;
    for (int r = 0; r < nHeight; ++r) {
        const double y = r * dRowStep;
        T* pRow = pDst + static_cast<size_t>(r) * nWidth;
        if (!bInterpolate) {
            // lround takes halves away from zero, so position 0.5 reads row 1.
            const int nSrcRow = static_cast<int>(std::lround(y));
            for (int c = 0; c < nWidth; ++c) {
                const int nSrcCol = static_cast<int>(std::lround(c * dColStep));
                OVTerrainData::StoreValue(pRow + c, At(pSrc, w, h, nSrcRow, nSrcCol));
            }
            continue;
        }
        const int r0 = static_cast<int>(std::floor(y));
        // On the last source row there is no next one, so the row serves as its own neighbour.
        const int r1 = r0 + 1 < h ? r0 + 1 : r0;
        const double fy = y - r0;
        for (int c = 0; c < nWidth; ++c) {
            const double x = c * dColStep;
            const int c0 = static_cast<int>(std::floor(x));
            const int c1 = c0 + 1 < w ? c0 + 1 : c0;
            const double fx = x - c0;
            const int rows[4] = {r0, r0, r1, r1};
            const int cols[4] = {c0, c1, c0, c1};
            const double wt[4] = {(1 - fy) * (1 - fx), (1 - fy) * fx, fy * (1 - fx), fy * fx};
            double dSum = 0.0, dWeight = 0.0;
            for (int k = 0; k < 4; ++k) {
                // Skipping zero weights keeps a NaN or infinite neighbour from spoiling a post
                // that lies exactly on another one, since 0 times either is NaN.
                if (wt[k] <= 0.0)
                    continue;
                const double v = At(pSrc, w, h, rows[k], cols[k]);
                if (v == dNoValue)
                    continue;
                dSum += wt[k] * v;
                dWeight += wt[k];
            }
            // Dividing by the weight actually used makes up for the neighbours left out. Halfway
            // between 10 and 20 the result is 15; if the 20 is the no-value, it is 5 / 0.5 = 10.
            OVTerrainData::StoreValue(pRow + c, dWeight > 0.0 ? dSum / dWeight : dNoValue);
        }
    }
}

} // namespace

OVTerrainData::OVTerrainData() : m_pData(nullptr), m_nWidth(0), m_nHeight(0), m_eDataFormat(RDF_Int16)
{
}

// When no buffer can be made, the requested size and format stay set and m_pData is null, so the
// buffer is what tells success.
OVTerrainData::OVTerrainData(int nWidth, int nHeight, enumRasterDataFromat eFormat)
    : m_pData(nullptr), m_nWidth(nWidth), m_nHeight(nHeight), m_eDataFormat(eFormat)
{
    CreateData();
}

OVTerrainData::OVTerrainData(const OVTerrainData& other)
    : m_pData(nullptr), m_nWidth(other.m_nWidth), m_nHeight(other.m_nHeight), m_eDataFormat(other.m_eDataFormat)
{
    // Copies as many bytes as the size and format fields imply, so the source's buffer must match
    // them. A source without a buffer gives a grid with its size and format only.
    if (other.m_pData && CreateData())
        std::memcpy(m_pData, other.m_pData, GetDataSize());
}

OVTerrainData& OVTerrainData::operator=(const OVTerrainData& other)
{
    if (this != &other) {
        // The copy is made before this grid's buffer is freed. SetData then takes the copy's
        // buffer over, and clearing copy.m_pData keeps its destructor from freeing what this grid
        // now owns.
        OVTerrainData copy(other);
        SetData(copy.m_pData);
        copy.m_pData = nullptr;
        m_nWidth = copy.m_nWidth;
        m_nHeight = copy.m_nHeight;
        m_eDataFormat = copy.m_eDataFormat;
    }
    return *this;
}

OVTerrainData::~OVTerrainData()
{
    ReleaseData();
}

int OVTerrainData::GetPerValueBytes() const
{
    return BytesOf(m_eDataFormat);
}

int OVTerrainData::GetValueCount() const
{
    // A size outside the limits counts as no posts, which makes every index out of range for
    // GetValue and SetValue.
    return SizeAllowed(m_nWidth, m_nHeight) ? m_nWidth * m_nHeight : 0;
}

unsigned int OVTerrainData::GetDataSize() const
{
    return static_cast<unsigned int>(GetValueCount()) * static_cast<unsigned int>(GetPerValueBytes());
}

unsigned char OVTerrainData::CreateData()
{
    // The old buffer goes first, even if the new size is then refused, so pointers obtained
    // earlier are invalid after any call.
    ReleaseData();
    if (!SizeAllowed(m_nWidth, m_nHeight))
        return 0;
    m_pData = new (std::nothrow) unsigned char[GetDataSize()]();
    return m_pData ? 1 : 0;
}

void OVTerrainData::SetData(unsigned char* pData)
{
    // Handing back the buffer already held must do nothing; otherwise it would be freed and then
    // kept.
    if (pData == m_pData)
        return;
    ReleaseData();
    m_pData = pData;
}

void OVTerrainData::ReleaseData()
{
    delete[] m_pData;
    m_pData = nullptr;
}

void OVTerrainData::ZeroAll()
{
    if (m_pData)
        std::memset(m_pData, 0, GetDataSize());
}

short* OVTerrainData::GetInt16Data()
{
    return m_eDataFormat == RDF_Int16 ? reinterpret_cast<short*>(m_pData) : nullptr;
}

float* OVTerrainData::GetFloatData()
{
    return m_eDataFormat == RDF_Float32 ? reinterpret_cast<float*>(m_pData) : nullptr;
}

double* OVTerrainData::GetDoubleData()
{
    return m_eDataFormat == RDF_Float64 ? reinterpret_cast<double*>(m_pData) : nullptr;
}

double OVTerrainData::GetValue(int nIndex) const
{
    if (!m_pData || nIndex < 0 || nIndex >= GetValueCount())
        return 0.0;
    const unsigned char* p = m_pData + static_cast<size_t>(nIndex) * GetPerValueBytes();
    switch (m_eDataFormat) {
    case RDF_Float32: {
        float f;
        std::memcpy(&f, p, sizeof f);
        return f;
    }
    case RDF_Float64: {
        double d;
        std::memcpy(&d, p, sizeof d);
        return d;
    }
    default: {
        short s;
        std::memcpy(&s, p, sizeof s);
        return s;
    }
    }
}

double OVTerrainData::GetValue(int nRow, int nCol) const
{
    // Row and column are checked separately because a bad column can still give a valid index: in
    // a grid 4 wide, (0, 4) would be index 4, which is post (1, 0).
    if (nRow < 0 || nRow >= m_nHeight || nCol < 0 || nCol >= m_nWidth)
        return 0.0;
    return GetValue(nRow * m_nWidth + nCol);
}

void OVTerrainData::SetValue(int nIndex, double dValue)
{
    if (!m_pData || nIndex < 0 || nIndex >= GetValueCount())
        return;
    unsigned char* p = m_pData + static_cast<size_t>(nIndex) * GetPerValueBytes();
    switch (m_eDataFormat) {
    case RDF_Float32: {
        const float f = static_cast<float>(dValue);
        std::memcpy(p, &f, sizeof f);
        break;
    }
    case RDF_Float64:
        std::memcpy(p, &dValue, sizeof dValue);
        break;
    default: {
        const short s = ToInt16Value(dValue);
        std::memcpy(p, &s, sizeof s);
        break;
    }
    }
}

void OVTerrainData::SetValue(int nRow, int nCol, double dValue)
{
    if (nRow < 0 || nRow >= m_nHeight || nCol < 0 || nCol >= m_nWidth)
        return;
    SetValue(nRow * m_nWidth + nCol, dValue);
}

void OVTerrainData::CalcMinMax(double& dMin, double& dMax) const
{
    const int n = m_pData ? GetValueCount() : 0;
    // The loop below starts from p[0], so a grid without posts has to leave here.
    if (n == 0) {
        dMin = dMax = 0.0;
        return;
    }
    ForTypedData([&](const auto* p) {
        // In the value type: every value converts to double exactly and keeps its order, and a
        // NaN post compares false either way, as it does in double.
        auto lo = p[0], hi = p[0];
        for (int i = 1; i < n; ++i) {
            if (p[i] < lo)
                lo = p[i];
            if (p[i] > hi)
                hi = p[i];
        }
        dMin = static_cast<double>(lo);
        dMax = static_cast<double>(hi);
    });
}

unsigned char OVTerrainData::CopyRasterData(int nRowOffset, int nColOffset, const OVTerrainData* pSrc)
{
    if (!m_pData || !pSrc || !pSrc->m_pData)
        return 0;
    // A grid of a size outside the allowed ones has no values to write (or read: they are 0).
    if (!SizeAllowed(m_nWidth, m_nHeight))
        return 1;
    const bool bSrcValues = SizeAllowed(pSrc->m_nWidth, pSrc->m_nHeight);
    // The part of the source that lands inside this grid.
    const int64_t nRow0 = std::max<int64_t>(0, -static_cast<int64_t>(nRowOffset));
    // With 10 rows here and 4 in the source, offset 8 keeps source rows 0 and 1 (written to rows 8
    // and 9), and offset -2 keeps rows 2 and 3 (written to 0 and 1). The 64-bit type lets even the
    // most negative int offset be negated.
    const int64_t nRow1 = std::min<int64_t>(pSrc->m_nHeight, static_cast<int64_t>(m_nHeight) - nRowOffset);
    const int64_t nCol0 = std::max<int64_t>(0, -static_cast<int64_t>(nColOffset));
    const int64_t nCol1 = std::min<int64_t>(pSrc->m_nWidth, static_cast<int64_t>(m_nWidth) - nColOffset);
    // A source lying wholly outside is not a failure; nothing is written.
    if (nRow0 >= nRow1 || nCol0 >= nCol1)
        return 1;
    const int nSrcWidth = pSrc->m_nWidth;
    // The outer call fixes the source type and the inner one the destination type, so each pair of
    // formats gets its own loop with no format test per post.
    pSrc->ForTypedData([&](const auto* pFrom) {
        ForTypedData([&](auto* pTo) {
            for (int64_t r = nRow0; r < nRow1; ++r) {
                const auto* s = pFrom + r * nSrcWidth;
                auto* d = pTo + (nRowOffset + r) * m_nWidth + nColOffset;
                for (int64_t c = nCol0; c < nCol1; ++c)
                    OVTerrainData::StoreValue(d + c, bSrcValues ? static_cast<double>(s[c]) : 0.0);
            }
        });
    });
    return 1;
}

unsigned char OVTerrainData::CopyRasterData(int nOffset, const OVTerrainData* pSrc)
{
    if (!m_pData || !pSrc || !pSrc->m_pData || nOffset < 0)
        return 0;
    // Rows are not kept when the widths differ: a 2 x 2 source at offset 0 fills indexes 0 to 3,
    // all in row 0 of a grid 4 wide. An offset past the end makes the count zero or negative, and
    // the loop does not run.
    const int nCount = std::min(pSrc->GetValueCount(), GetValueCount() - nOffset);
    pSrc->ForTypedData([&](const auto* pFrom) {
        ForTypedData([&](auto* pTo) {
            for (int i = 0; i < nCount; ++i)
                OVTerrainData::StoreValue(pTo + nOffset + i, static_cast<double>(pFrom[i]));
        });
    });
    return 1;
}

OVTerrainData* OVTerrainData::GetBResampleTerrain(int nWidth, int nHeight, double dNoValue, int bInterpolate) const
{
    if (!m_pData || !SizeAllowed(m_nWidth, m_nHeight) || !SizeAllowed(nWidth, nHeight))
        return nullptr;
    OVTerrainData* pResult = new OVTerrainData(nWidth, nHeight, m_eDataFormat);
    // The constructor cannot report a failed allocation, so the missing buffer is checked here and
    // the empty grid deleted.
    if (!pResult->m_pData) {
        delete pResult;
        return nullptr;
    }
    unsigned char* pOut = pResult->m_pData;
    ForTypedData([&](const auto* pSrc) {
        using T = typename std::remove_const<typename std::remove_pointer<decltype(pSrc)>::type>::type;
        // The result was created with this grid's format, so the type chosen for the source buffer
        // is also right for the output buffer.
        Resample(pSrc, m_nWidth, m_nHeight, reinterpret_cast<T*>(pOut), nWidth, nHeight, dNoValue, bInterpolate);
    });
    return pResult;
}

} // namespace OVC
