#include "ovencodedtile.h"

#include "ovimgutility.h"
#include "ovterraintilebag.h"
#include "ovvrpindex.h"

namespace OVC {

void OVEncodedTile::Clear()
{
    m_record.clear();
    m_bSet = false;
    m_nReadResult = 0;
}

void OVEncodedTile::Encode(const unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize,
                           const OVString& strExt)
{
    m_record.clear();
    unsigned char* pBuffer = nullptr;
    unsigned int nSize = 0;
    const bool bEncoded =
        OVImgUtility::SaveImageToMemory(pPixels, nWidth, nHeight, 8 * nPixelSize, pBuffer, nSize, strExt) != 0;
    if (bEncoded && pBuffer != nullptr)
        m_record.assign(pBuffer, pBuffer + nSize);
    delete[] pBuffer;
}

void OVEncodedTile::CompressTerrainBag(short* pPosts, int nTileSize, int nValues, int nFirstSubRow, int nFirstSubCol,
                                       int nSubRows, int nSubCols, float fScale, OVTerrainBagCodec& codec)
{
    m_record.clear();
    m_bSet = false;
    // Level, bag row and bag column keep the bag's defaults: the index entry places the record.
    OVTerrainTileBag bag;
    bag.m_pData = pPosts;
    bag.m_nTileSize = nTileSize;
    bag.m_nDataSize = nValues * static_cast<int>(sizeof(short));
    bag.m_nSubRows = nSubRows;
    bag.m_nSubCols = nSubCols;
    bag.m_nFirstSubRow = nFirstSubRow;
    bag.m_nFirstSubCol = nFirstSubCol;
    bag.m_eDataFormat = RDF_Int16;
    bag.m_fScale = fScale;
    const unsigned char bCompressed = bag.CompressData(TCT_Zlib, codec);
    // The posts are not the bag's to free.
    bag.m_pData = nullptr;
    if (bCompressed)
        SetRecord(bag.Serialize());
}

unsigned char OVEncodedTile::Write(OVFStream& fStream, uint64_t& ulCurDataPos, uint64_t ulEntryPos) const
{
    if (!HasRecord())
        return 1;
    return OVVRPIndex::WriteRecord(fStream, ulCurDataPos, ulEntryPos, m_record.data(),
                                   static_cast<unsigned int>(m_record.size()));
}

} // namespace OVC
