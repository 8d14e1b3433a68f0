/*
 * Lays out, writes and reads the index of a VRP pyramid: fixed-size entries, each a data position
 * and a size, between the header and the records. BuildLevelTable gives the levels their cell
 * ranges and first entry positions, and the other lookups compute from that table. A writer starts
 * with BeginPyramidFile, which empties the file and writes the header, the index size and zeroed
 * entries, then carries the running data position through its WriteRecord calls. A reader tests
 * the cell, reads its entry, checks the bounds and loads the bytes. No state is kept here; the
 * stream, table and data position belong to the caller.
 */
#include "ovvrpindex.h"

#include "ovassert.h"
#include "ovimgutility.h"
#include "ovmath.h"
#include "ovstream.h"
#include "ovstring.h"
#include "ovutility.h"
#include "ovvrpheader.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace OVC {

// The constants need these definitions because some are used by reference, as kZeroBlockSize is in
// the std::min call of WriteZeroIndex.
const int OVVRPIndex::kEntrySize;
const uint64_t OVVRPIndex::kIndexSizePos;
const uint64_t OVVRPIndex::kFirstEntryPos;
const uint64_t OVVRPIndex::kZeroBlockSize;
const int OVVRPIndex::kMaxLevel;
const uint64_t OVVRPIndex::kMaxIndexBytes;

void OVVRPIndex::GetDestRC(int& nRow, int& nCol, double dLon, double dLat, int nLevel, int nBagRows, int nBagCols)
{
    const double dEdge = OVMath::GetVTTileEdge(nLevel);
    // The longitude function serves latitude too, since rows also count from -180. Integer
    // division turns a tile number into a bag number: tile row 13 with 4 rows per bag is bag row
    // 3. A bag size below 1 counts as 1, which avoids a division by zero.
    nRow = OVMath::GetColFromLongitudeD(dLat, dEdge) / std::max(1, nBagRows);
    nCol = OVMath::GetColFromLongitudeD(dLon, dEdge) / std::max(1, nBagCols);
}

uint64_t OVVRPIndex::GetLevelEntries(const OVLeveIndexlInfo& info)
{
    // Both ends are inclusive, and the widening to 64 bits comes before the subtraction so that
    // extreme values cannot overflow an int. Rows 2..5 and columns 10..12 give 4 x 3 = 12 entries;
    // an inverted range gives 0.
    const int64_t nRows = static_cast<int64_t>(info.nEndRow) - info.nBeginRow + 1;
    const int64_t nCols = static_cast<int64_t>(info.nEndCol) - info.nBeginCol + 1;
    if (nRows <= 0 || nCols <= 0)
        return 0;
    uint64_t ulEntries = 0;
    // A product too large for 64 bits becomes the largest value instead of wrapping to a small,
    // plausible count.
    if (__builtin_mul_overflow(static_cast<uint64_t>(nRows), static_cast<uint64_t>(nCols), &ulEntries))
        return UINT64_MAX;
    return ulEntries;
}

unsigned char OVVRPIndex::BuildLevelTable(OVArray<OVLeveIndexlInfo>& arrTable, double dWest, double dSouth,
                                          double dEast, double dNorth, int nBeginLevel, int nEndLevel, int nBagRows,
                                          int nBagCols, int nGeoGridType, uint64_t* pTotalEntries)
{
    // Cleared before any return, so a failed build leaves 0 rather than the caller's old value.
    if (pTotalEntries != nullptr)
        *pTotalEntries = 0;
    if (nGeoGridType == 0) {
        // The platform's table of the VT grid is the one the importers and mergers write with, so
        // every writer and reader shares its arithmetic.
        if (!OVUtility::CalcVTLatLonGridIndexLevelInfo(arrTable, OVRect2d(dWest, dNorth, dEast, dSouth), nBeginLevel,
                                                       nEndLevel, static_cast<int>(kIndexSizePos), nBagRows,
                                                       nBagCols))
            return 0;
    } else {
        // No rectangle is known on other grids: one entry per level.
        arrTable.RemoveAll();
        if (nBeginLevel < 0 || nEndLevel > kMaxLevel || nBeginLevel > nEndLevel)
            return 0;
        // The table is indexed by the absolute level, so it also has slots below nBeginLevel,
        // which get no position here. For levels 5..7 the size is 8, and the three positions lie
        // 0, 1 and 2 entries after kFirstEntryPos.
        arrTable.SetSize(nEndLevel + 1);
        for (int nLevel = nBeginLevel; nLevel <= nEndLevel; ++nLevel)
            arrTable[nLevel].ullIndexPos = kFirstEntryPos + static_cast<uint64_t>(nLevel - nBeginLevel) * kEntrySize;
    }
    const uint64_t ulTotal = GetTotalEntries(arrTable, nBeginLevel, nEndLevel);
    // Dividing the limit avoids multiplying a count that has not been checked yet. On refusal the
    // table is emptied, so Contains then answers 0 for every cell.
    if (ulTotal > kMaxIndexBytes / kEntrySize) {
        arrTable.RemoveAll();
        return 0;
    }
    if (pTotalEntries != nullptr)
        *pTotalEntries = ulTotal;
    return 1;
}

// Positions computed from this table match a file only while the header has the same extent,
// levels, bag size and grid type as when the file was written.
unsigned char OVVRPIndex::BuildLevelTable(OVArray<OVLeveIndexlInfo>& arrTable, const OVVRPHeader& header,
                                          uint64_t* pTotalEntries)
{
    return BuildLevelTable(arrTable, header.m_dWest, header.m_dSouth, header.m_dEast, header.m_dNorth,
                           header.m_nBeginLevel, header.m_nEndLevel, header.m_nBagSubRows, header.m_nBagSubCols,
                           static_cast<int>(header.m_eGeoGridType), pTotalEntries);
}

uint64_t OVVRPIndex::GetTotalEntries(const OVArray<OVLeveIndexlInfo>& arrTable, int nBeginLevel, int nEndLevel)
{
    uint64_t ulTotal = 0;
    for (int nLevel = std::max(0, nBeginLevel); nLevel <= nEndLevel && nLevel < arrTable.GetSize(); ++nLevel) {
        // A position below kFirstEntryPos marks a level that has no place in the index; its range
        // is not counted.
        if (arrTable[nLevel].ullIndexPos >= kFirstEntryPos)
            ulTotal += GetLevelEntries(arrTable[nLevel]);
    }
    return ulTotal;
}

// The range ends are inclusive. This is the test to make before GetEntryPos, which does not check
// the row and column itself.
unsigned char OVVRPIndex::Contains(const OVArray<OVLeveIndexlInfo>& arrTable, int nLevel, int nRow, int nCol)
{
    if (nLevel < 0 || nLevel >= arrTable.GetSize())
        return 0;
    const OVLeveIndexlInfo& info = arrTable[nLevel];
    if (info.ullIndexPos < kFirstEntryPos)
        return 0;
    return nRow >= info.nBeginRow && nRow <= info.nEndRow && nCol >= info.nBeginCol && nCol <= info.nEndCol ? 1 : 0;
}

uint64_t OVVRPIndex::GetEntryPos(const OVLeveIndexlInfo& info, int nRow, int nCol)
{
    const int64_t nWidth = static_cast<int64_t>(info.nEndCol) - info.nBeginCol + 1;
    // Entries run row by row. With columns 10..12 and first row 2, the cell at row 3, column 11 is
    // number 1 x 3 + 1 = 4, so its entry starts four entry sizes after the level's position.
    const int64_t nCell = (static_cast<int64_t>(nRow) - info.nBeginRow) * nWidth + (static_cast<int64_t>(nCol) - info.nBeginCol);
    return info.ullIndexPos + static_cast<uint64_t>(nCell) * kEntrySize;
}

uint64_t OVVRPIndex::GetEntryPos(const OVArray<OVLeveIndexlInfo>& arrTable, int nLevel, int nRow, int nCol)
{
    // The 0 returned for a level outside the table lies before the first entry, and ReadEntry
    // refuses such a position.
    if (nLevel < 0 || nLevel >= arrTable.GetSize())
        return 0;
    return GetEntryPos(arrTable[nLevel], nRow, nCol);
}

// Relies on nEndLevel being the last level laid out in the file. Without a usable last level the
// index counts as empty and ends where it would begin.
uint64_t OVVRPIndex::GetIndexEnd(const OVArray<OVLeveIndexlInfo>& arrTable, int nEndLevel)
{
    if (nEndLevel < 0 || nEndLevel >= arrTable.GetSize() || arrTable[nEndLevel].ullIndexPos < kFirstEntryPos)
        return kFirstEntryPos;
    const OVLeveIndexlInfo& info = arrTable[nEndLevel];
    return info.ullIndexPos + GetLevelEntries(info) * kEntrySize;
}

// Takes the caller's file and line so that the assertion names the place that supplied the size.
void OVVRPIndex::CheckOneTileIndexSize(int nOneTileIndexSize, const char* szFile, int nLine)
{
    const int nTest = kEntrySize;
    if (nTest != nOneTileIndexSize)
        ovassert("nTest==m_nOneTileIndexSize", szFile, nLine);
}

unsigned char OVVRPIndex::CreatePyramidFile(OVFStream& stream, const OVString& strPath)
{
    // Direction 3 keeps an existing file's bytes; an older, larger pyramid would leave its index
    // entries and records behind the new ones. Truncate first, then open for reading back.
    if (!stream.Open(strPath, 1, 8192))
        return 0;
    // The same stream object is opened twice, so the truncating open has to be closed first. By
    // this point the former contents are gone, even if the second open fails.
    stream.Close();
    return stream.Open(strPath, 3, 8192);
}

uint64_t OVVRPIndex::GetZeroFillBytes(uint64_t ulIndexBytes, ZeroFill eFill)
{
    if (eFill == ZeroExact || ulIndexBytes <= kZeroBlockSize)
        return ulIndexBytes;
    // Rounds up to whole blocks: an index of two and a half blocks is filled with three. Testing
    // the remainder avoids an addition that could overflow.
    const uint64_t ulBlocks = ulIndexBytes / kZeroBlockSize + (ulIndexBytes % kZeroBlockSize != 0 ? 1 : 0);
    return ulBlocks * kZeroBlockSize;
}

unsigned char OVVRPIndex::WriteZeroIndex(OVFStream& stream, uint64_t ulIndexBytes, ZeroFill eFill)
{
    uint64_t ulLeft = GetZeroFillBytes(ulIndexBytes, eFill);
    // One buffer of at most a block is reused for the whole fill, so memory does not grow with the
    // index. An empty index makes an empty buffer and skips the loop.
    const std::vector<unsigned char> zeros(static_cast<size_t>(std::min(ulLeft, kZeroBlockSize)), 0);
    while (ulLeft > 0) {
        const uint64_t ulBlock = std::min<uint64_t>(ulLeft, zeros.size());
        if (!stream.Save(zeros.data(), ulBlock))
            return 0;
        ulLeft -= ulBlock;
    }
    return 1;
}

unsigned char OVVRPIndex::WriteFileStart(OVFStream& stream, const OVVRPHeader& header, int nFillerBytes,
                                         uint64_t ulEntries, ZeroFill eFill, uint64_t& ulCurDataPos)
{
    // Keeps the later multiplication by kEntrySize within the index limit.
    if (ulEntries > kMaxIndexBytes / kEntrySize)
        return 0;
    // An earlier failure on this stream must not count against this write. The header, filler and
    // size writes are not tested one by one; the IsFail at the end answers for them.
    stream.ClearFail();
    if (!stream.SetPosition(0, OVStream::SeekBegin))
        return 0;
    header.Save(stream);
    // The filler covers the rest of the header area only: past 180 the index size and the index
    // follow, and zeros reaching beyond a small index would stay behind its last record.
    const uint64_t ulHeaderEnd = stream.GetPosition();
    // With the index size at 180, a header ending at 150 and a requested filler of 100 give 30
    // zeros; a header that reaches 180 gives none.
    const uint64_t ulFiller = ulHeaderEnd < kIndexSizePos
                                  ? std::min<uint64_t>(static_cast<uint64_t>(std::max(0, nFillerBytes)),
                                                       kIndexSizePos - ulHeaderEnd)
                                  : 0;
    if (ulFiller > 0) {
        const std::vector<unsigned char> filler(static_cast<size_t>(ulFiller), 0);
        stream.Save(filler.data(), filler.size());
    }
    // The filler may stop short of this position, so the seek is needed whatever was written
    // before.
    stream.SetPosition(kIndexSizePos, OVStream::SeekBegin);
    const uint64_t ulIndexBytes = ulEntries * kEntrySize;
    stream << ulIndexBytes;
    ulCurDataPos = stream.GetPosition();
    if (!WriteZeroIndex(stream, ulIndexBytes, eFill))
        return 0;
    // Advances by the exact index size, not by the rounded fill, so the first record overwrites
    // any surplus zeros and directly follows the last entry.
    ulCurDataPos += ulIndexBytes;
    stream.SetPosition(ulCurDataPos, OVStream::SeekBegin);
    return stream.IsFail() ? 0 : 1;
}

unsigned char OVVRPIndex::BeginPyramidFile(OVFStream& stream, const OVString& strPath, const OVVRPHeader& header,
                                           int nFillerBytes, uint64_t ulEntries, ZeroFill eFill,
                                           uint64_t& ulCurDataPos)
{
    if (!CreatePyramidFile(stream, strPath))
        return 0;
    if (!WriteFileStart(stream, header, nFillerBytes, ulEntries, eFill, ulCurDataPos)) {
        // Every return of 0 from here leaves the stream closed to the caller, though the file
        // itself stays on disk.
        stream.Close();
        return 0;
    }
    return 1;
}

// The data goes in before its entry, so a failed save never leaves an entry pointing at missing
// bytes. The running position moves only after both succeed; after a failure the next record
// reuses the same place. Empty data is refused because size 0 in an entry means no record.
unsigned char OVVRPIndex::WriteRecord(OVFStream& stream, uint64_t& ulCurDataPos, uint64_t ulEntryPos,
                                      const unsigned char* pData, unsigned int nSize)
{
    if (pData == nullptr || nSize == 0)
        return 0;
    stream.ClearFail();
    stream.SetPosition(ulCurDataPos, OVStream::SeekBegin);
    if (!stream.Save(pData, nSize))
        return 0;
    stream.SetPosition(ulEntryPos, OVStream::SeekBegin);
    // Field order and widths must match the reads in ReadEntry.
    stream << static_cast<uint64_t>(ulCurDataPos) << static_cast<uint32_t>(nSize);
    if (stream.IsFail())
        return 0;
    ulCurDataPos += nSize;
    return 1;
}

unsigned char OVVRPIndex::ReadEntry(OVFStream& stream, uint64_t ulLimit, uint64_t ulEntryPos, uint64_t& ulDataPos,
                                    unsigned int& nSize)
{
    // The comparisons come before the subtraction so that it cannot wrap, and subtracting avoids
    // an overflow in position plus size. An entry must fit entirely below ulLimit.
    if (ulEntryPos < kFirstEntryPos || ulEntryPos > ulLimit || ulLimit - ulEntryPos < kEntrySize)
        return 0;
    stream.ClearFail();
    if (!stream.SetPosition(ulEntryPos, OVStream::SeekBegin))
        return 0;
    uint64_t ulPos = 0;
    uint32_t nBytes = 0;
    stream >> ulPos >> nBytes;
    if (stream.IsFail())
        return 0;
    // The outputs are set only on success; on failure the caller's values stay as they were.
    ulDataPos = ulPos;
    nSize = nBytes;
    return 1;
}

// On success the caller owns pData and must free it with delete[]; on failure pData and nSize are
// untouched. With a limit of 1000, a record at 900 may have 100 bytes but not 101.
unsigned char OVVRPIndex::ReadRecord(OVFStream& stream, uint64_t ulLimit, uint64_t ulMinDataPos, uint64_t ulEntryPos,
                                     unsigned char*& pData, unsigned int& nSize)
{
    uint64_t ulDataPos = 0;
    unsigned int nBytes = 0;
    if (!ReadEntry(stream, ulLimit, ulEntryPos, ulDataPos, nBytes))
        return 0;
    // Size 0 is a position without a record; anything not wholly inside the data is damage and
    // reads the same way.
    if (nBytes == 0 || ulDataPos < ulMinDataPos || ulDataPos > ulLimit || ulLimit - ulDataPos < nBytes)
        return 0;
    // The size comes from the file and can be large, so a failed allocation is answered with 0
    // instead of an exception.
    unsigned char* pBuffer = new (std::nothrow) unsigned char[nBytes];
    if (pBuffer == nullptr)
        return 0;
    stream.ClearFail();
    if (!stream.SetPosition(ulDataPos, OVStream::SeekBegin) || stream.Load(pBuffer, nBytes) != nBytes ||
        stream.IsFail()) {
        delete[] pBuffer;
        return 0;
    }
    pData = pBuffer;
    nSize = nBytes;
    return 1;
}

unsigned char OVVRPIndex::ReadRecord(OVFStream& stream, uint64_t ulLimit, const OVArray<OVLeveIndexlInfo>& arrTable,
                                     int nEndLevel, int nLevel, int nRow, int nCol, unsigned char*& pData,
                                     unsigned int& nSize)
{
    if (!Contains(arrTable, nLevel, nRow, nCol))
        return 0;
    // The end of the index is the lowest data position accepted, so an entry that points back into
    // the header or index is refused. Contains has already made the table access and the cell
    // valid.
    return ReadRecord(stream, ulLimit, GetIndexEnd(arrTable, nEndLevel), GetEntryPos(arrTable[nLevel], nRow, nCol),
                      pData, nSize);
}

OVImageData* OVVRPIndex::DecodeImageRecord(unsigned char*& pData, unsigned int nSize, const OVString& strExt)
{
    if (pData == nullptr)
        return nullptr;
    OVImageData* pImage = OVImgUtility::LoadImageData(pData, nSize, strExt, 1);
    // The buffer is freed whatever the decoder returned, and the caller's pointer is cleared so
    // that it cannot be freed twice.
    delete[] pData;
    pData = nullptr;
    return pImage;
}

OVImageData* OVVRPIndex::ReadImageRecord(OVFStream& stream, uint64_t ulLimit, const OVArray<OVLeveIndexlInfo>& arrTable,
                                         int nEndLevel, int nLevel, int nRow, int nCol, const OVString& strExt)
{
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    // A null result does not tell a cell outside the table from an empty entry or a failed read.
    if (!ReadRecord(stream, ulLimit, arrTable, nEndLevel, nLevel, nRow, nCol, pData, nSize))
        return nullptr;
    return DecodeImageRecord(pData, nSize, strExt);
}

unsigned char OVVRPIndex::IsUsableHeader(const OVVRPHeader& header)
{
    if (header.m_nBeginLevel < 0 || header.m_nEndLevel > kMaxLevel || header.m_nBeginLevel > header.m_nEndLevel)
        return 0;
    if (header.m_nBagSubRows < 1 || header.m_nBagSubCols < 1)
        return 0;
    // NaN and infinity are turned away here because a comparison with NaN is false and could slip
    // through later range tests. The order of west and east, or south and north, is not tested.
    return std::isfinite(header.m_dWest) && std::isfinite(header.m_dSouth) && std::isfinite(header.m_dEast) &&
                   std::isfinite(header.m_dNorth)
               ? 1
               : 0;
}

} // namespace OVC
