#include "ovencodedtile.h"

#include "ovimgutility.h"
#include "ovvrpindex.h"

namespace OVC {

void OVEncodedTile::Clear()
{
    m_pData.reset();
    m_nSize = 0;
    m_nReadResult = 0;
}

void OVEncodedTile::Encode(const unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize,
                           const OVString& strExt)
{
    m_pData.reset();
    m_nSize = 0;
    unsigned char* pBuffer = nullptr;
    unsigned int nSize = 0;
    const bool bEncoded =
        OVImgUtility::SaveImageToMemory(pPixels, nWidth, nHeight, 8 * nPixelSize, pBuffer, nSize, strExt) != 0;
    m_pData.reset(pBuffer);
    if (bEncoded && pBuffer != nullptr && nSize > 0)
        m_nSize = nSize;
    else
        m_pData.reset();
}

unsigned char OVEncodedTile::Write(OVFStream& fStream, uint64_t& ulCurDataPos, uint64_t ulEntryPos) const
{
    if (!HasRecord())
        return 1;
    return OVVRPIndex::WriteRecord(fStream, ulCurDataPos, ulEntryPos, m_pData.get(), m_nSize);
}

} // namespace OVC
