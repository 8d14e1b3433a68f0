// OVVRPIndex: the layout of a VRP pyramid file, written once for every writer and reader of
// pyramid files (image and terrain packers, importers, merger, clipper, pyramid rebuilder and
// the pyramid reader). Static functions only; nothing is owned. Streams, tables and buffers
// belong to the callers; a record read here is a new[] buffer that the caller delete[]s.
//
// File layout (offsets from the start of the file, integers little-endian through OVFStream):
//   0 ..           the header, OVVRPHeader::Save (at most 180 bytes)
//   .. 179         filler written by the writer (zero bytes), never read
//   180            uint64  index size in bytes = entries x 12
//   188            the index: one 12-byte entry per tile (or bag) position of every level,
//                  { uint64 absolute record offset, uint32 record size; size 0 = no record },
//                  levels ascending, within a level rows south to north, columns west to east
//   188 + index    the records, back to back, each where its entry points
//
// Level table: element L of an OVArray<OVLeveIndexlInfo> holds the inclusive rectangle of level
// L (in tiles, or in bags when the header's bags are larger than 1 x 1) and the file offset of
// its first entry; elements below the begin level stay zero. On the VT lat/lon grid (grid type
// 0) the rectangle spans row = floor((lat + 180) / e) / bagRows, col = floor((lon + 180) / e) /
// bagCols of the (west, south) and (east, north) corners, e = 360 / 2^L.
#pragma once
#include "ovarray.h"
#include "ovexport.h"
#include "ovlevelrecords.h"

#include <cstdint>

namespace OVC {

class OVFStream;
class OVImageData;
class OVString;
class OVVRPHeader;

class OVAPI OVVRPIndex
{
public:
    // Bytes of one index entry.
    static const int kEntrySize = 12;
    // Offset of the index size field, and of the first entry.
    static const uint64_t kIndexSizePos = 180;
    static const uint64_t kFirstEntryPos = 188;
    // Zero block of the index fill.
    static const uint64_t kZeroBlockSize = 1048576;
    // Finest level of a pyramid (2^L tiles per row must fit an int).
    static const int kMaxLevel = 30;
    // Largest index a table may describe (larger ones come only from corrupt or absurd bounds).
    static const uint64_t kMaxIndexBytes = 1ULL << 56;

    // How a writer zeroes its index before the first record.
    enum ZeroFill {
        // Up to 1 MiB: one block of exactly the index size; beyond: whole 1 MiB blocks, as many
        // as needed to cover the index (integer ceiling; the last block may run past the index).
        ZeroWholeBlocks = 0,
        // Exactly the index size (written in pieces of at most 1 MiB).
        ZeroExact = 1
    };

    // ---- level rectangles and tables ----------------------------------------------------------

    // Row and column of (lon, lat) at a level on the VT lat/lon grid, divided by the bag sizes
    // (integer division). Bag sizes below 1 count as 1.
    static void GetDestRC(int& nRow, int& nCol, double dLon, double dLat, int nLevel, int nBagRows, int nBagCols);

    // Builds the level table of a pyramid: emptied, sized to nEndLevel + 1, element L for L in
    // nBeginLevel..nEndLevel with the level's rectangle and first-entry offset (188 for the begin
    // level); on the VT grid this is OVUtility::CalcVTLatLonGridIndexLevelInfo with the index size
    // field at 180. For a grid type other than 0 the rectangles stay zero (one entry per level).
    // pTotalEntries, when given, receives the number of entries of all levels. 0 (and an empty
    // table) when the levels lie outside 0..kMaxLevel or begin > end, or the index would exceed
    // kMaxIndexBytes; a level whose corners are inverted holds no entry.
    static unsigned char BuildLevelTable(OVArray<OVLeveIndexlInfo>& arrTable, double dWest, double dSouth,
                                         double dEast, double dNorth, int nBeginLevel, int nEndLevel, int nBagRows,
                                         int nBagCols, int nGeoGridType, uint64_t* pTotalEntries = nullptr);
    // The same from a header's bounds, levels, bag sizes and grid type.
    static unsigned char BuildLevelTable(OVArray<OVLeveIndexlInfo>& arrTable, const OVVRPHeader& header,
                                         uint64_t* pTotalEntries = nullptr);

    // Number of entries of one level's rectangle (0 when inverted).
    static uint64_t GetLevelEntries(const OVLeveIndexlInfo& info);
    // Number of entries of levels nBeginLevel..nEndLevel of a table (levels outside it count 0).
    static uint64_t GetTotalEntries(const OVArray<OVLeveIndexlInfo>& arrTable, int nBeginLevel, int nEndLevel);
    // 1 when (level, row, col) lies inside the table's rectangle of that level. Levels outside the
    // table and the zero elements below its begin level (first-entry offset below 188) hold no
    // position.
    static unsigned char Contains(const OVArray<OVLeveIndexlInfo>& arrTable, int nLevel, int nRow, int nCol);
    // File offset of the entry of (level, row, col): ullIndexPos + ((row - nBeginRow) x
    // (nEndCol - nBeginCol + 1) + (col - nBeginCol)) x 12, in 64 bits. No range test: callers
    // test Contains first, or know the position lies inside.
    static uint64_t GetEntryPos(const OVArray<OVLeveIndexlInfo>& arrTable, int nLevel, int nRow, int nCol);
    static uint64_t GetEntryPos(const OVLeveIndexlInfo& info, int nRow, int nCol);
    // First byte after the index of a table whose last level is nEndLevel (188 for no level).
    static uint64_t GetIndexEnd(const OVArray<OVLeveIndexlInfo>& arrTable, int nEndLevel);

    // The consistency check of the classes that keep the entry size in a member: reports
    // "nTest==m_nOneTileIndexSize" against the caller's file and line when it is not 12.
    static void CheckOneTileIndexSize(int nOneTileIndexSize, const char* szFile, int nLine);

    // ---- writing ------------------------------------------------------------------------------

    // Opens strPath for reading and writing (direction 3, 8192-byte buffer) as a new, empty file:
    // an older file at the path is truncated first, so none of its bytes survives in the new
    // pyramid. 0 when the file cannot be created.
    static unsigned char CreatePyramidFile(OVFStream& stream, const OVString& strPath);

    // Bytes that a zero fill of an index of ulIndexBytes writes (integer arithmetic only).
    static uint64_t GetZeroFillBytes(uint64_t ulIndexBytes, ZeroFill eFill);
    // Writes the zero fill at the stream's position; 1 when every byte was written.
    static unsigned char WriteZeroIndex(OVFStream& stream, uint64_t ulIndexBytes, ZeroFill eFill);

    // The start of a pyramid file: the header at offset 0, nFillerBytes zero bytes (cut at 180:
    // the writers' 128 or 180 bytes give the same file up to the index), the index size
    // ulEntries x 12 at 180, the zero-filled index from 188. ulCurDataPos receives the offset of
    // the first record (188 + index size) and the stream is left there. 1 on success.
    static unsigned char WriteFileStart(OVFStream& stream, const OVVRPHeader& header, int nFillerBytes,
                                        uint64_t ulEntries, ZeroFill eFill, uint64_t& ulCurDataPos);
    // CreatePyramidFile, then WriteFileStart; the stream is closed again when either fails, so a
    // writer that gets 0 holds no open file. 1 with the stream at the first record's offset.
    static unsigned char BeginPyramidFile(OVFStream& stream, const OVString& strPath, const OVVRPHeader& header,
                                          int nFillerBytes, uint64_t ulEntries, ZeroFill eFill,
                                          uint64_t& ulCurDataPos);

    // Appends one record: its bytes at ulCurDataPos, then its entry { ulCurDataPos, nSize } at
    // ulEntryPos; ulCurDataPos grows by nSize. A record of no bytes writes nothing. 1 on success.
    static unsigned char WriteRecord(OVFStream& stream, uint64_t& ulCurDataPos, uint64_t ulEntryPos,
                                     const unsigned char* pData, unsigned int nSize);

    // ---- reading ------------------------------------------------------------------------------

    // Reads the entry at ulEntryPos. 0 when the entry does not lie wholly before ulLimit (a
    // truncated index) or the read falls short.
    static unsigned char ReadEntry(OVFStream& stream, uint64_t ulLimit, uint64_t ulEntryPos, uint64_t& ulDataPos,
                                   unsigned int& nSize);
    // Reads the record of the entry at ulEntryPos into a new buffer. Only a record that is not
    // empty, starts at or after ulMinDataPos (the end of the index) and ends at or before ulLimit
    // (the file's length, or the end of the data written so far) is read; anything else is a
    // missing record: 0, with pData and nSize untouched. Nothing is allocated beyond ulLimit.
    static unsigned char ReadRecord(OVFStream& stream, uint64_t ulLimit, uint64_t ulMinDataPos, uint64_t ulEntryPos,
                                    unsigned char*& pData, unsigned int& nSize);
    // The record of (level, row, col) by a table: 0 unless Contains holds; then ReadRecord with
    // the table's index end as ulMinDataPos (nEndLevel is the table's last level).
    static unsigned char ReadRecord(OVFStream& stream, uint64_t ulLimit, const OVArray<OVLeveIndexlInfo>& arrTable,
                                    int nEndLevel, int nLevel, int nRow, int nCol, unsigned char*& pData,
                                    unsigned int& nSize);

    // Decodes an image record read by ReadRecord (its tile extension tells the codec) and frees
    // the record's buffer, which pData no longer points to afterwards. Null when it does not
    // decode.
    static OVImageData* DecodeImageRecord(unsigned char*& pData, unsigned int nSize, const OVString& strExt);
    // ReadRecord by a table, then DecodeImageRecord: the picture of (level, row, col), or null
    // for a missing or undecodable record.
    static OVImageData* ReadImageRecord(OVFStream& stream, uint64_t ulLimit, const OVArray<OVLeveIndexlInfo>& arrTable,
                                        int nEndLevel, int nLevel, int nRow, int nCol, const OVString& strExt);

    // 1 when a header loaded from a file can describe a pyramid: levels 0 <= begin <= end <=
    // kMaxLevel, bag rows and columns of at least 1, finite bounds.
    static unsigned char IsUsableHeader(const OVVRPHeader& header);
};

} // namespace OVC
