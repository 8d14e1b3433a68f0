// OVEncodedTile: one tile as the record a pyramid file stores, made on a worker thread and
// written by the thread that owns the file. It also carries the reader's result for the tile, so
// the writer can tell a tile with no data from a read that failed. Reused tile after tile.
#pragma once
#include <cstdint>
#include <memory>

namespace OVC {

class OVFStream;
class OVString;

class OVEncodedTile
{
public:
    // No record, reader result 0.
    void Clear();
    // Encodes nWidth x nHeight pixels of nPixelSize bytes by the extension strExt; a tile that
    // does not encode stays without a record.
    void Encode(const unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize, const OVString& strExt);
    bool HasRecord() const { return m_pData != nullptr && m_nSize > 0; }
    // Appends the record at ulCurDataPos with its entry at ulEntryPos (OVVRPIndex::WriteRecord);
    // 1 for a tile without a record. 0 when the write fails.
    unsigned char Write(OVFStream& fStream, uint64_t& ulCurDataPos, uint64_t ulEntryPos) const;

    void SetReadResult(int nResult) { m_nReadResult = nResult; }
    int GetReadResult() const { return m_nReadResult; }

private:
    std::unique_ptr<unsigned char[]> m_pData;
    unsigned int m_nSize = 0;
    int m_nReadResult = 0;
};

} // namespace OVC
