#include "ovterraindataset.h"

#include "ovassert.h"
#include "ovfile.h"

#include <algorithm>
#include <charconv>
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

float OVTerrainDataset::GetValue(double dLon, double dLat) const
{
    if (m_pfData == nullptr || m_nWidth <= 0 || m_nHeight <= 0)
        return 0.0f;
    // Written so that a NaN position counts as outside.
    if (!(dLon >= m_rcData.left && dLon <= m_rcData.right && dLat >= m_rcData.bottom && dLat <= m_rcData.top))
        return 0.0f;
    // A grid of one column (or one row) has no extent on that axis: every position is its post.
    const double dWidth = m_rcData.Width(), dHeight = m_rcData.Height();
    double fx = dWidth > 0.0 ? (dLon - m_rcData.left) / dWidth * (m_nWidth - 1) : 0.0;
    double fy = dHeight > 0.0 ? (m_rcData.top - dLat) / dHeight * (m_nHeight - 1) : 0.0;
    // Bounds a host set to infinities give a NaN here, and rounding can put an edge position a
    // hair past the last post: the fractions are clamped onto the posts before they become
    // indices, so no position can lead the reads outside the array.
    if (!(fx >= 0.0)) {
        ovassert("nLeftCol >= 0", __FILE__, __LINE__);
        fx = 0.0;
    }
    if (!(fy >= 0.0)) {
        ovassert("nBottomRow>=0", __FILE__, __LINE__);
        fy = 0.0;
    }
    fx = std::min(fx, static_cast<double>(m_nWidth - 1));
    fy = std::min(fy, static_cast<double>(m_nHeight - 1));
    const int nLeftCol = static_cast<int>(fx), nRightCol = std::min(nLeftCol + 1, m_nWidth - 1);
    const int nBottomRow = static_cast<int>(fy), nTopRow = std::min(nBottomRow + 1, m_nHeight - 1);
    const float tx = static_cast<float>(fx - nLeftCol);
    const float ty = static_cast<float>(fy - nBottomRow);
    const float* r0 = m_pfData + static_cast<size_t>(nBottomRow) * m_nWidth;
    const float* r1 = m_pfData + static_cast<size_t>(nTopRow) * m_nWidth;
    const float a = r0[nLeftCol] + (r0[nRightCol] - r0[nLeftCol]) * tx;
    const float b = r1[nLeftCol] + (r1[nRightCol] - r1[nLeftCol]) * tx;
    return a + (b - a) * ty;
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
            while (m_nPos < m_nFill && IsSpace(m_buffer[m_nPos]))
                ++m_nPos;
            if (m_nPos < m_nFill)
                break;
            if (!Refill())
                return End;
        }
        size_t nStart = m_nPos;
        for (;;) {
            while (m_nPos < m_nFill && !IsSpace(m_buffer[m_nPos]))
                ++m_nPos;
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
    static bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f'; }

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

// atof of a word: the longest numeric prefix, 0 when there is none.
double WordToDouble(const char* pBegin, const char* pEnd)
{
    const char* p = pBegin;
    if (p < pEnd && *p == '+' && p + 1 < pEnd && p[1] != '-' && p[1] != '+')
        ++p;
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
        if (std::memchr(b, '#', static_cast<size_t>(e - b)) != nullptr) {
            values[k] = 0.0f;
            continue;
        }
        float f = static_cast<float>(WordToDouble(b, e));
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
