#include "ovterraindataset.h"

#include "ovassert.h"
#include "ovfile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace OVC {

OVTerrainDataset::OVTerrainDataset()
    : m_pfData(nullptr), m_nHeight(0), m_nWidth(0), m_dNoValue(-9999.0), m_dMaxValue(0.0), m_dMinValue(0.0)
{
}

OVTerrainDataset::~OVTerrainDataset()
{
    delete[] m_pfData;
}

void OVTerrainDataset::SetData(float* pData)
{
    if (pData != m_pfData)
        delete[] m_pfData;
    m_pfData = pData;
}

namespace {

// The span of a position on one axis of n posts: f is the position in posts from the first;
// szCheck names the axis's first post for the assertion.
OVTerrainDataset::AxisSpan SpanOf(double f, int n, const char* szCheck)
{
    OVTerrainDataset::AxisSpan span;
    span.bInside = true;
    // Bounds a host set to infinities give a NaN here, and rounding can put an edge position a
    // hair past the last post: the fraction is clamped onto the posts before it becomes an index,
    // so no position can lead the reads outside the array.
    if (!(f >= 0.0)) {
        ovassert(szCheck, "ovterraindataset", __LINE__);
        f = 0.0;
    }
    f = std::min(f, static_cast<double>(n - 1));
    span.n0 = static_cast<int>(f);
    span.n1 = std::min(span.n0 + 1, n - 1);
    span.t = static_cast<float>(f - span.n0);
    return span;
}

} // namespace

float OVTerrainDataset::GetValue(double dLon, double dLat) const
{
    if (m_pfData == nullptr || m_nWidth <= 0 || m_nHeight <= 0)
        return 0.0f;
    return GetValue(GetColumnSpan(dLon), GetRowSpan(dLat));
}

OVTerrainDataset::AxisSpan OVTerrainDataset::GetColumnSpan(double dLon) const
{
    // Written so that a NaN position counts as outside.
    if (m_nWidth <= 0 || !(dLon >= m_rcData.left && dLon <= m_rcData.right))
        return AxisSpan();
    // A grid of one column has no extent on that axis: every position is its post.
    const double dWidth = m_rcData.Width();
    return SpanOf(dWidth > 0.0 ? (dLon - m_rcData.left) / dWidth * (m_nWidth - 1) : 0.0, m_nWidth, "nLeftCol >= 0");
}

OVTerrainDataset::AxisSpan OVTerrainDataset::GetRowSpan(double dLat) const
{
    if (m_nHeight <= 0 || !(dLat >= m_rcData.bottom && dLat <= m_rcData.top))
        return AxisSpan();
    const double dHeight = m_rcData.Height();
    return SpanOf(dHeight > 0.0 ? (m_rcData.top - dLat) / dHeight * (m_nHeight - 1) : 0.0, m_nHeight, "nBottomRow>=0");
}

namespace {

// Whitespace-separated words of a text file, read in large blocks.
class WordReader
{
public:
    explicit WordReader(FILE* pFile) : m_pFile(pFile), m_buffer(1 << 20) {}

    enum Result { Word, End, TooLong };

    // The next word in [pBegin, pEnd) (valid until the next call).
    Result Next(const char*& pBegin, const char*& pEnd)
    {
        for (;;) {
            m_nPos = Skip(m_nPos, true);
            if (m_nPos < m_nFill)
                break;
            if (!Refill())
                return End;
        }
        size_t nStart = m_nPos;
        for (;;) {
            m_nPos = Skip(m_nPos, false);
            if (m_nPos - nStart > static_cast<size_t>(OVAscallGridPump::kMaxWordLength))
                return TooLong;
            if (m_nPos < m_nFill || m_bEof)
                break;
            // The word runs on past the block: move it to the front and read more.
            const size_t nLen = m_nPos - nStart;
            std::memmove(m_buffer.data(), m_buffer.data() + nStart, nLen);
            m_nFill = nLen;
            m_nPos = nLen;
            nStart = 0;
            ReadMore();
        }
        pBegin = m_buffer.data() + nStart;
        pEnd = m_buffer.data() + m_nPos;
        return Word;
    }

private:
    // The C locale's white space: ' ' and '\t' '\n' '\v' '\f' '\r', which are 9 to 13.
    static bool IsSpace(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }

    // The first position from nPos on (at most m_nFill) whose character is not (bSpace) or is
    // (!bSpace) white space; in local pointers, as every character of the file passes here.
    size_t Skip(size_t nPos, bool bSpace) const
    {
        const char* const pData = m_buffer.data();
        const char* p = pData + nPos;
        const char* const pFill = pData + m_nFill;
        while (p < pFill && IsSpace(*p) == bSpace)
            ++p;
        return static_cast<size_t>(p - pData);
    }

    bool Refill()
    {
        if (m_bEof)
            return false;
        m_nFill = 0;
        m_nPos = 0;
        ReadMore();
        return m_nFill > 0;
    }

    void ReadMore()
    {
        const size_t n = fread(m_buffer.data() + m_nFill, 1, m_buffer.size() - m_nFill, m_pFile);
        if (n == 0)
            m_bEof = true;
        m_nFill += n;
    }

    FILE* m_pFile;
    std::vector<char> m_buffer;
    size_t m_nFill = 0;
    size_t m_nPos = 0;
    bool m_bEof = false;
};

// The value of a word that is a plain decimal ([-]digits[.digits], at most 15 digits), the form
// of nearly every value of a grid; false for any other word. The digits as an integer and the
// power of ten are doubles exactly, so their quotient is the correctly rounded value, the one
// from_chars gives, at a fraction of its cost.
bool PlainDecimal(const char* p, const char* pEnd, double& dValue)
{
    static const double kPowers[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool bNegative = p < pEnd && *p == '-';
    if (bNegative)
        ++p;
    // Unsigned, so that a long word wraps harmlessly before the digit count refuses it.
    uint64_t nDigits = 0;
    const char* const pInteger = p;
    for (; p < pEnd && static_cast<unsigned char>(*p - '0') <= 9; ++p)
        nDigits = 10 * nDigits + static_cast<unsigned>(*p - '0');
    const ptrdiff_t nInteger = p - pInteger;
    ptrdiff_t nFraction = 0;
    if (nInteger > 0 && p < pEnd && *p == '.') {
        const char* const pFraction = ++p;
        for (; p < pEnd && static_cast<unsigned char>(*p - '0') <= 9; ++p)
            nDigits = 10 * nDigits + static_cast<unsigned>(*p - '0');
        nFraction = p - pFraction;
    }
    if (nInteger == 0 || p != pEnd || nInteger + nFraction > 15)
        return false;
    // Whole numbers, the words of most grids, need no division.
    const double d = nFraction > 0 ? static_cast<double>(nDigits) / kPowers[nFraction] : static_cast<double>(nDigits);
    dValue = bNegative ? -d : d;
    return true;
}

// atof of a word: the longest numeric prefix, 0 when there is none.
double WordToDouble(const char* pBegin, const char* pEnd)
{
    const char* p = pBegin;
    if (p < pEnd && *p == '+' && p + 1 < pEnd && p[1] != '-' && p[1] != '+')
        ++p;
    double dPlain = 0.0;
    if (PlainDecimal(p, pEnd, dPlain))
        return dPlain;
    const char* pDigits = (p < pEnd && *p == '-') ? p + 1 : p;
    const bool bHex = pEnd - pDigits > 1 && pDigits[0] == '0' && (pDigits[1] == 'x' || pDigits[1] == 'X');
    double d = 0.0;
    if (!bHex) {
        const std::from_chars_result r = std::from_chars(p, pEnd, d, std::chars_format::general);
        if (r.ec == std::errc())
            return d;
    }
    // Rare forms (hexadecimal, out of range, no number): the C library decides, as atof would.
    const std::string strWord(pBegin, pEnd);
    return std::strtod(strWord.c_str(), nullptr);
}

bool ReadHeaderNumber(WordReader& reader, double& dValue)
{
    const char *b = nullptr, *e = nullptr;
    if (reader.Next(b, e) != WordReader::Word) // the key word, not examined
        return false;
    if (reader.Next(b, e) != WordReader::Word)
        return false;
    dValue = WordToDouble(b, e);
    return std::isfinite(dValue);
}

bool ReadHeaderInt(WordReader& reader, int& nValue)
{
    const char *b = nullptr, *e = nullptr;
    if (reader.Next(b, e) != WordReader::Word || reader.Next(b, e) != WordReader::Word)
        return false;
    const std::string strWord(b, e);
    char* pStop = nullptr;
    const long n = std::strtol(strWord.c_str(), &pStop, 10);
    if (pStop == strWord.c_str() || n < -2147483647L || n > 2147483647L)
        return false;
    nValue = static_cast<int>(n);
    return true;
}

// The grid is in degrees: finite edges within a turn either side of the prime meridian (grids
// from 0 to 360 exist) and between the poles, give or take the rounding of the header's numbers.
bool BoundsOnGlobe(const OVRect2d& rc)
{
    const double kSlack = 1e-6;
    return std::isfinite(rc.left) && std::isfinite(rc.right) && std::isfinite(rc.top) && std::isfinite(rc.bottom) &&
           rc.left >= -360.0 - kSlack && rc.right <= 360.0 + kSlack && rc.bottom >= -90.0 - kSlack &&
           rc.top <= 90.0 + kSlack;
}

struct FileCloser
{
    void operator()(FILE* p) const { fclose(p); }
};

} // namespace

OVAscallGridPump::~OVAscallGridPump() = default;

OVTerrainDataset* OVAscallGridPump::Read(const OVString& strPath)
{
    // Only a regular file has a size that bounds the values it can hold; a pipe or a device would
    // also block the open or the reads with no end in sight.
    const int64_t nFileSize = OVFile::GetFileSize(strPath);
    if (nFileSize < 0)
        return nullptr;
    std::unique_ptr<FILE, FileCloser> file(fopen(strPath.c_str(), "r"));
    if (!file)
        return nullptr;
    WordReader reader(file.get());
    int nCols = 0, nRows = 0;
    double dLeft = 0.0, dBottom = 0.0, dCellSize = 0.0, dNoValue = 0.0;
    if (!ReadHeaderInt(reader, nCols) || !ReadHeaderInt(reader, nRows) || !ReadHeaderNumber(reader, dLeft) ||
        !ReadHeaderNumber(reader, dBottom) || !ReadHeaderNumber(reader, dCellSize) ||
        !ReadHeaderNumber(reader, dNoValue))
        return nullptr;
    if (nCols <= 0 || nRows <= 0 || !(dCellSize > 0.0))
        return nullptr;
    const OVRect2d rcBounds(dLeft, dBottom + (nRows - 1) * dCellSize, dLeft + (nCols - 1) * dCellSize, dBottom);
    if (!BoundsOnGlobe(rcBounds))
        return nullptr;
    // Every value takes at least one character and one separator: a count the file cannot hold
    // is refused before anything is allocated for it.
    const long long nValues = static_cast<long long>(nCols) * nRows;
    if (nValues > kMaxValues || nValues > (nFileSize + 1) / 2)
        return nullptr;

    std::unique_ptr<float[]> values(new float[static_cast<size_t>(nValues)]);
    const float fNoValue = static_cast<float>(dNoValue);
    double dMax = -1e10, dMin = 1e10;
    for (long long k = 0; k < nValues; ++k) {
        const char *b = nullptr, *e = nullptr;
        if (reader.Next(b, e) != WordReader::Word)
            return nullptr; // ends early, or a word too long for the reader
        // A plain decimal, nearly every word, holds no '#'.
        double dWord = 0.0;
        if (!PlainDecimal(b, e, dWord)) {
            if (std::memchr(b, '#', static_cast<size_t>(e - b)) != nullptr) {
                values[k] = 0.0f;
                continue;
            }
            dWord = WordToDouble(b, e);
        }
        float f = static_cast<float>(dWord);
        const double dDiff = f - dNoValue;
        if ((dDiff > -1e-10 && dDiff < 1e-10) || f == fNoValue)
            f = 0.0f;
        values[k] = f;
        if (f > dMax)
            dMax = f;
        if (f < dMin)
            dMin = f;
    }

    OVTerrainDataset* pDataset = new OVTerrainDataset();
    pDataset->SetData(values.release());
    pDataset->SetHeight(nRows);
    pDataset->SetWidth(nCols);
    pDataset->SetBounds(rcBounds);
    pDataset->SetNoValue(0.0);
    pDataset->SetMaxValue(dMax);
    pDataset->SetMinValue(dMin);
    return pDataset;
}

} // namespace OVC
