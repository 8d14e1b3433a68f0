// OVEncodedTile: one tile (or terrain bag) as the record a pyramid file stores, made on a worker
// thread and written by the thread that owns the file. It also carries the reader's result for
// the unit, so the writer can tell a tile with no data from a read that failed. Reused unit after
// unit.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace OVC {

class OVFStream;
class OVString;
class OVTerrainBagCodec;

class OVEncodedTile
{
public:
    // No record, reader result 0.
    void Clear();
    // Encodes nWidth x nHeight pixels of nPixelSize bytes by the extension strExt; a tile that
    // does not encode stays without a record.
    void Encode(const unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize, const OVString& strExt);
    // Compresses the first nValues 16-bit posts of a bag of nTileSize-post tiles holding the given
    // sub-range, scaled by fScale, as the bag's record (a zlib stream, with the worker's codec); a
    // bag that does not compress gets no record. The posts stay the caller's.
    void CompressTerrainBag(short* pPosts, int nTileSize, int nValues, int nFirstSubRow, int nFirstSubCol,
                            int nSubRows, int nSubCols, float fScale, OVTerrainBagCodec& codec);
    // Takes bytes made elsewhere (a serialized bag) as the record.
    void SetRecord(std::vector<unsigned char>&& record)
    {
        m_record = std::move(record);
        m_bSet = true;
    }
    bool HasRecord() const { return !m_record.empty(); }
    // A record was set but holds no byte (a serializer's fault the writer reports).
    bool IsEmptySetRecord() const { return m_bSet && m_record.empty(); }
    // Appends the record at ulCurDataPos with its entry at ulEntryPos (OVVRPIndex::WriteRecord);
    // 1 for a tile without a record. 0 when the write fails.
    unsigned char Write(OVFStream& fStream, uint64_t& ulCurDataPos, uint64_t ulEntryPos) const;

    void SetReadResult(int nResult) { m_nReadResult = nResult; }
    int GetReadResult() const { return m_nReadResult; }

private:
    std::vector<unsigned char> m_record;
    bool m_bSet = false;
    int m_nReadResult = 0;
};

} // namespace OVC
