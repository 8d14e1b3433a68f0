#include "ovterraindata.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace OVC {

namespace {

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

bool SizeAllowed(int nWidth, int nHeight)
{
    return nWidth >= 1 && nHeight >= 1 && nWidth <= OVTerrainData::MaxDimension && nHeight <= OVTerrainData::MaxDimension;
}

short ToInt16(double dValue)
{
    if (std::isnan(dValue))
        return 0;
    const double r = std::round(dValue); // half away from zero
    if (r <= -32768.0)
        return -32768;
    if (r >= 32767.0)
        return 32767;
    return static_cast<short>(r);
}

} // namespace

OVTerrainData::OVTerrainData() : m_pData(nullptr), m_nWidth(0), m_nHeight(0), m_eDataFormat(RDF_Int16)
{
}

OVTerrainData::OVTerrainData(int nWidth, int nHeight, enumRasterDataFromat eFormat)
    : m_pData(nullptr), m_nWidth(nWidth), m_nHeight(nHeight), m_eDataFormat(eFormat)
{
    CreateData();
}

OVTerrainData::OVTerrainData(const OVTerrainData& other)
    : m_pData(nullptr), m_nWidth(other.m_nWidth), m_nHeight(other.m_nHeight), m_eDataFormat(other.m_eDataFormat)
{
    if (other.m_pData && CreateData())
        std::memcpy(m_pData, other.m_pData, GetDataSize());
}

OVTerrainData& OVTerrainData::operator=(const OVTerrainData& other)
{
    if (this != &other) {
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
    return SizeAllowed(m_nWidth, m_nHeight) ? m_nWidth * m_nHeight : 0;
}

unsigned int OVTerrainData::GetDataSize() const
{
    return static_cast<unsigned int>(GetValueCount()) * static_cast<unsigned int>(GetPerValueBytes());
}

unsigned char OVTerrainData::CreateData()
{
    ReleaseData();
    if (!SizeAllowed(m_nWidth, m_nHeight))
        return 0;
    m_pData = new (std::nothrow) unsigned char[GetDataSize()]();
    return m_pData ? 1 : 0;
}

void OVTerrainData::SetData(unsigned char* pData)
{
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
        const short s = ToInt16(dValue);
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
    if (n == 0) {
        dMin = dMax = 0.0;
        return;
    }
    dMin = dMax = GetValue(0);
    for (int i = 1; i < n; ++i) {
        const double v = GetValue(i);
        if (v < dMin)
            dMin = v;
        if (v > dMax)
            dMax = v;
    }
}

unsigned char OVTerrainData::CopyRasterData(int nRowOffset, int nColOffset, const OVTerrainData* pSrc)
{
    if (!m_pData || !pSrc || !pSrc->m_pData)
        return 0;
    for (int r = 0; r < pSrc->m_nHeight; ++r) {
        const int nDstRow = nRowOffset + r;
        if (nDstRow < 0 || nDstRow >= m_nHeight)
            continue;
        for (int c = 0; c < pSrc->m_nWidth; ++c) {
            const int nDstCol = nColOffset + c;
            if (nDstCol >= 0 && nDstCol < m_nWidth)
                SetValue(nDstRow * m_nWidth + nDstCol, pSrc->GetValue(r * pSrc->m_nWidth + c));
        }
    }
    return 1;
}

unsigned char OVTerrainData::CopyRasterData(int nOffset, const OVTerrainData* pSrc)
{
    if (!m_pData || !pSrc || !pSrc->m_pData || nOffset < 0)
        return 0;
    const int nCount = pSrc->GetValueCount();
    const int nRoom = GetValueCount() - nOffset;
    for (int i = 0; i < nCount && i < nRoom; ++i)
        SetValue(nOffset + i, pSrc->GetValue(i));
    return 1;
}

OVTerrainData* OVTerrainData::GetBResampleTerrain(int nWidth, int nHeight, double dNoValue, int bInterpolate) const
{
    if (!m_pData || !SizeAllowed(m_nWidth, m_nHeight) || !SizeAllowed(nWidth, nHeight))
        return nullptr;
    OVTerrainData* pResult = new OVTerrainData(nWidth, nHeight, m_eDataFormat);
    if (!pResult->m_pData) {
        delete pResult;
        return nullptr;
    }
    const double dRowStep = nHeight > 1 ? static_cast<double>(m_nHeight - 1) / (nHeight - 1) : 0.0;
    const double dColStep = nWidth > 1 ? static_cast<double>(m_nWidth - 1) / (nWidth - 1) : 0.0;
    for (int r = 0; r < nHeight; ++r) {
        const double y = r * dRowStep;
        for (int c = 0; c < nWidth; ++c) {
            const double x = c * dColStep;
            double v;
            if (!bInterpolate) {
                v = GetValue(static_cast<int>(std::lround(y)), static_cast<int>(std::lround(x)));
            } else {
                const int r0 = static_cast<int>(std::floor(y));
                const int c0 = static_cast<int>(std::floor(x));
                const int r1 = r0 + 1 < m_nHeight ? r0 + 1 : r0;
                const int c1 = c0 + 1 < m_nWidth ? c0 + 1 : c0;
                const double fy = y - r0;
                const double fx = x - c0;
                const int rows[4] = {r0, r0, r1, r1};
                const int cols[4] = {c0, c1, c0, c1};
                const double w[4] = {(1 - fy) * (1 - fx), (1 - fy) * fx, fy * (1 - fx), fy * fx};
                double dSum = 0.0, dWeight = 0.0;
                for (int k = 0; k < 4; ++k) {
                    if (w[k] <= 0.0)
                        continue;
                    const double s = GetValue(rows[k], cols[k]);
                    if (s == dNoValue)
                        continue;
                    dSum += w[k] * s;
                    dWeight += w[k];
                }
                v = dWeight > 0.0 ? dSum / dWeight : dNoValue;
            }
            pResult->SetValue(r * nWidth + c, v);
        }
    }
    return pResult;
}

} // namespace OVC
