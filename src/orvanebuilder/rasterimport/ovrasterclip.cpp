/*
 * Cuts a level range and a rectangle, narrowed by a list of region features when one is set, out
 * of a lat/lon VRP pyramid into a new one with the same tile grid. The setters must run before
 * Clip, which checks the source, fixes the effective rectangle and the output's level table, and
 * then sends each output position through an ordered window. The calling thread reads a position's
 * source bytes into a slot, a worker turns them into a record, and the write step appends the
 * record and fills its index entry. While workers run, they share the region, the headers and the
 * tables as read-only state; what they change lives in their own ClipWork and the slot.
 */
#include "ovrasterclip.h"

#include "ovassert.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovorderedwindow.h"
#include "ovprogress.h"
#include "ovpyramidtiles.h"
#include "ovterrainbagcodec.h"
#include "ovterraintilebag.h"
#include "ovthreadcount.h"
#include "ovutility.h"
#include "ovvrpindex.h"

#include <cmath>
#include <memory>

namespace OVC {

namespace {

// Zero bytes written after the header (cut where the index size field starts).
const int kHeaderFillerBytes = 128;
// Terrain posts within this of 0 count as no data.
const double kNoTerrainValue = 1e-10;

} // namespace

// The default level range, 0 to -1, holds no level until SetClipRange gives one.
OVRasterClip::OVRasterClip() : m_nBeginLevel(0), m_nEndLevel(-1), m_nOneTileIndexSize(OVVRPIndex::kEntrySize),
    m_ulSrcLength(0)
{
}

OVRasterClip::~OVRasterClip()
{
    m_restrictRegion.FreeScratchBuffers();
}

void OVRasterClip::SetClipRange(double dWest, double dSouth, double dEast, double dNorth, int nBeginLevel,
                                int nEndLevel)
{
    // The rectangle takes its corners as west, north, east, south, which is not the order of this
    // method's parameters.
    m_rcClip = OVRect2d(dWest, dNorth, dEast, dSouth);
    m_nBeginLevel = nBeginLevel;
    m_nEndLevel = nEndLevel;
}

void OVRasterClip::SetRestrictedRegions(OVFeatureList* pList)
{
    m_restrictRegion.SetRestrictedRegions(pList);
    // Only a copy of the region's rectangle is kept here. Clip combines it with the clip range, so
    // the two setters may be called in either order.
    m_rcRestrict = m_restrictRegion.GetRestrictedRegion();
}

// One position of the run in flight: read by the calling thread, made into a record by a worker.
struct OVRasterClip::ClipUnit
{
    int nLevel = 0, nRow = 0, nCol = 0;
    OVRect2d rcTile;
    // Whether the position meets the effective rectangle (only then is it read and made).
    bool bMeets = false;
    // Owned by the slot. Null means there is nothing to make a record from, and the position is
    // then written without one.
    std::unique_ptr<unsigned char[]> source;
    unsigned int nSourceSize = 0;
    std::vector<unsigned char> record;
};

// What one worker reuses position after position: its masking scratch (the region itself is only
// read while workers run) and its codec of the terrain bags.
struct OVRasterClip::ClipWork
{
    OVRestrictRegion::MaskScratch scratch;
    OVTerrainBagCodec codec;
};

unsigned char OVRasterClip::Clip()
{
    // The source stream stays open for the whole run because PrepareUnit reads through it, so each
    // return from here on has to close it.
    if (!m_srcStream.Open(m_strSrcPath, 2, 8192))
        return 0;
    m_ulSrcLength = m_srcStream.GetLength();
    OVVRPHeader srcHeader;
    // The order matters: the fields tested are filled by Load, and the level table is built only
    // from a header that passed the tests.
    const bool bSrcOk = srcHeader.Load(m_srcStream) && OVVRPIndex::IsUsableHeader(srcHeader) &&
                        srcHeader.m_eGeoGridType == GGT_VTLatLon && LoadSrcIndexLevelInfo(srcHeader);
    if (!bSrcOk) {
        m_srcStream.Close();
        return 0;
    }
    m_srcHeader = srcHeader;
    m_vrpHeader = srcHeader;
    const bool bTerrain = srcHeader.m_eTileFileType == TFT_VBZ;
    // Image tiles become vmi whatever their source format, so even tiles wholly inside the region
    // are decoded and encoded again. Terrain keeps its format.
    m_vrpHeader.m_eTileFileType = bTerrain ? TFT_VBZ : TFT_VMI;

    // An empty region rectangle means no restriction, so the clip range applies alone. Otherwise
    // the two are intersected: a region from 10 to 20 degrees east and a clip range from 15 to 30
    // leave 15 to 20.
    if (m_rcRestrict.IsEmpty())
        m_rcRestrict = m_rcClip;
    else
        m_rcRestrict.IntersectRect(m_rcClip);
    // Bounds and levels must be in the header before CalcDestIndexLevelInfo runs, since the
    // output's level table is computed from them.
    m_vrpHeader.SetBounds(m_rcRestrict);
    m_vrpHeader.m_nBeginLevel = m_nBeginLevel;
    m_vrpHeader.m_nEndLevel = m_nEndLevel;
    // Decided before anything is written: an empty rectangle has no tiles, a level range or
    // rectangle no table can describe would size the index from nonsense, and an output that is
    // the source would be emptied before it is read.
    if (m_rcRestrict.IsEmpty() || !CalcDestIndexLevelInfo() ||
        OVPyramidTiles::IsSameFile(m_strSavePath, m_strSrcPath)) {
        m_srcStream.Close();
        return 0;
    }
    // The mask must use the intersected rectangle, not the one that came with the features, or
    // border tiles would keep data outside the clip range.
    m_restrictRegion.SetRestrictedRegion(m_rcRestrict);

    OVFStream fStream;
    const uint64_t ulTotal = CaclDestTotalTiles();
    uint64_t ulCurDataPos = 0;
    if (!OVVRPIndex::BeginPyramidFile(fStream, m_strSavePath, m_vrpHeader, kHeaderFillerBytes, ulTotal,
                                      OVVRPIndex::ZeroExact, ulCurDataPos)) {
        m_srcStream.Close();
        return 0;
    }

    const OVString strDestExt = "." + OVUtility::GetExtFromTileFileType(m_vrpHeader.m_eTileFileType);
    const OVString strSrcExt = "." + OVUtility::GetExtFromTileFileType(srcHeader.m_eTileFileType);
    m_restrictRegion.ResetScratchBuffers(m_vrpHeader.m_nTileSampleSize);

    // Positions of every level are numbered in the order they are written; levels read only the
    // source, so one window runs them all.
    m_arrLevelFirstUnit.assign(1, 0);
    // Each entry is the first unit number of a level, and one more entry holds the total. Levels
    // with 1, 4 and 12 positions give 0, 1, 5, 17.
    for (int nLevel = m_vrpHeader.m_nBeginLevel; nLevel <= m_vrpHeader.m_nEndLevel; ++nLevel)
        m_arrLevelFirstUnit.push_back(m_arrLevelFirstUnit.back() +
                                      static_cast<int64_t>(OVVRPIndex::GetLevelEntries(m_arrDestLevelIndexInfo[nLevel])));

    OVOrderedWindow window(OVThreadCount());
    // Workers are indexed by thread and units by slot. The two counts are separate, so the indexes
    // must not be swapped.
    std::vector<ClipWork> workers(static_cast<size_t>(window.GetThreads()));
    std::vector<ClipUnit> units(static_cast<size_t>(window.GetSlots()));

    OVProgress progress(*this, static_cast<int64_t>(ulTotal));
    uint64_t ulCount = 0;
    OVOrderedWindow::Steps steps;
    steps.cancelled = [this] { return IsEscape() != 0; };
    steps.prepare = [&](int64_t nUnit, int nSlot) { PrepareUnit(nUnit, units[static_cast<size_t>(nSlot)]); };
    steps.compute = [&](int64_t, int nSlot, int nWorker) {
        ComputeUnit(units[static_cast<size_t>(nSlot)], workers[static_cast<size_t>(nWorker)], bTerrain, strSrcExt,
                    strDestExt);
    };
    // Positions without a record are reported and counted too, so progress runs over the full
    // total. Their index entry stays as BeginPyramidFile left it.
    steps.write = [&](int64_t, int nSlot) {
        progress.Report();
        ++ulCount;
        const ClipUnit& unit = units[static_cast<size_t>(nSlot)];
        return unit.record.empty() ||
               OVVRPIndex::WriteRecord(fStream, ulCurDataPos, GetDestIndexPos(unit.nLevel, unit.nRow, unit.nCol),
                                       unit.record.data(), static_cast<unsigned int>(unit.record.size()));
    };
    // The source can be closed only after Run returns, because the prepare step reads from it
    // until then.
    const bool bAllWritten = window.Run(m_arrLevelFirstUnit.back(), steps);
    m_srcStream.Close();
    // A cancel leaves the file as it stands.
    if (window.WasCancelled()) {
        fStream.Close();
        return 0;
    }
    if (ulCount > ulTotal)
        ovassert("nCount<=nTotalTiles", "ovrasterclip", __LINE__);
    // Closing comes before the test of bAllWritten so that the file is also closed after a failed
    // write. An error on closing fails the run as well.
    const unsigned char bClosed = fStream.CloseChecked();
    if (!bAllWritten || !bClosed)
        return 0;
    // A stop request that arrives after the last record finds a complete file, so the result is
    // success, but the final report is not sent.
    if (IsEscape())
        return 1;
    progress.Finish();
    return 1;
}

// Inverts the numbering in m_arrLevelFirstUnit. With first units 0, 1, 5, 17, begin level 3 and
// four columns in the last level, unit 11 gives k = 2, so level 5, and offset 6, which is the
// second row and third column of that level's range.
void OVRasterClip::GetUnitPosition(int64_t nUnit, int& nLevel, int& nRow, int& nCol) const
{
    size_t k = 0;
    // The k + 2 bound keeps k off the last entry, which is the total and not a level.
    while (k + 2 < m_arrLevelFirstUnit.size() && nUnit >= m_arrLevelFirstUnit[k + 1])
        ++k;
    nLevel = m_vrpHeader.m_nBeginLevel + static_cast<int>(k);
    const OVLeveIndexlInfo& info = m_arrDestLevelIndexInfo[nLevel];
    // Widened before the subtraction so that the column count is computed in 64 bits.
    const int64_t nCols = static_cast<int64_t>(info.nEndCol) - info.nBeginCol + 1;
    const int64_t nOffset = nUnit - m_arrLevelFirstUnit[k];
    nRow = info.nBeginRow + static_cast<int>(nOffset / nCols);
    nCol = info.nBeginCol + static_cast<int>(nOffset % nCols);
}

// Must stay on one thread: it moves the position of the shared source stream.
void OVRasterClip::PrepareUnit(int64_t nUnit, ClipUnit& unit)
{
    GetUnitPosition(nUnit, unit.nLevel, unit.nRow, unit.nCol);
    GetDestTileBounds(unit.rcTile, unit.nLevel, unit.nRow, unit.nCol);
    unit.bMeets = OVPyramidTiles::RectsMeet(unit.rcTile, m_rcRestrict);
    // Slots are reused, and the size of an earlier position would otherwise remain next to a null
    // source.
    unit.source.reset();
    unit.nSourceSize = 0;
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (unit.bMeets && LoadRawData(unit.nLevel, unit.nRow, unit.nCol, pData, nSize) && pData != nullptr) {
        unit.source.reset(pData);
        unit.nSourceSize = nSize;
    } else {
        // A failed read may still have handed back a buffer, and deleting null does nothing.
        delete[] pData;
    }
}

void OVRasterClip::ComputeUnit(ClipUnit& unit, ClipWork& work, bool bTerrain, const OVString& strSrcExt,
                               const OVString& strDestExt) const
{
    // Cleared before the early return. Otherwise a position outside the rectangle would write the
    // record left by the slot's previous position.
    unit.record.clear();
    if (!unit.bMeets || !unit.source)
        return;
    const unsigned char bRecord =
        bTerrain ? GetClipTerrainData(work, unit.nLevel, unit.nRow, unit.nCol, unit.source.get(), unit.nSourceSize,
                                      unit.rcTile, unit.record)
                 : GetClipImageData(work.scratch, unit.source.get(), unit.nSourceSize, strSrcExt, unit.rcTile,
                                    strDestExt, unit.record);
    // An empty record is the only sign the write step has for "nothing to write", so a failure
    // must not leave partial bytes.
    if (!bRecord)
        unit.record.clear();
    // The source bytes are not needed once the record is made.
    unit.source.reset();
}

uint64_t OVRasterClip::CaclDestTotalTiles() const
{
    return OVVRPIndex::GetTotalEntries(m_arrDestLevelIndexInfo, m_vrpHeader.m_nBeginLevel, m_vrpHeader.m_nEndLevel);
}

unsigned char OVRasterClip::CalcDestIndexLevelInfo()
{
    OVVRPIndex::CheckOneTileIndexSize(m_nOneTileIndexSize, "ovrasterclip", __LINE__);
    return OVVRPIndex::BuildLevelTable(m_arrDestLevelIndexInfo, m_vrpHeader);
}

uint64_t OVRasterClip::GetDestIndexPos(int nLevel, int nRow, int nCol) const
{
    return OVVRPIndex::GetEntryPos(m_arrDestLevelIndexInfo, nLevel, nRow, nCol);
}

// The bag size was copied from the source header, so a level, row and column name the same area in
// both files. That is why records can be fetched by the output's position.
void OVRasterClip::GetDestTileBounds(OVRect2d& rcTile, int nLevel, int nRow, int nCol) const
{
    OVPyramidTiles::GetBagBounds(rcTile, nLevel, nRow, nCol, m_vrpHeader.m_nBagSubRows, m_vrpHeader.m_nBagSubCols);
}

// Takes the header as a parameter because m_srcHeader is assigned only once this has succeeded.
unsigned char OVRasterClip::LoadSrcIndexLevelInfo(const OVVRPHeader& srcHeader)
{
    OVVRPIndex::CheckOneTileIndexSize(m_nOneTileIndexSize, "ovrasterclip", __LINE__);
    return OVVRPIndex::BuildLevelTable(m_arrSrcLevelIndexInfo, srcHeader);
}

unsigned char OVRasterClip::LoadRawData(int nLevel, int nRow, int nCol, unsigned char*& pData, unsigned int& nSize)
{
    // Requested levels that the source does not have yield no data, so their positions get no
    // records.
    if (!m_srcStream.IsOpen() || nLevel < m_srcHeader.m_nBeginLevel || nLevel > m_srcHeader.m_nEndLevel)
        return 0;
    // A failed read of one record must not make the reads of later positions fail.
    m_srcStream.ClearFail();
    return OVVRPIndex::ReadRecord(m_srcStream, m_ulSrcLength, m_arrSrcLevelIndexInfo, m_srcHeader.m_nEndLevel, nLevel,
                                  nRow, nCol, pData, nSize);
}

OVImageData* OVRasterClip::LoadImageData(const unsigned char* pData, unsigned int nSize, const OVString& strExt)
{
    if (pData == nullptr || nSize == 0)
        return nullptr;
    return OVImgUtility::LoadImageData(pData, nSize, strExt, 1);
}

// Returns a bag the caller owns, or null when the bytes do not load or the bag is empty.
OVTerrainTileBag* OVRasterClip::LoadTerrainData(int nLevel, int nRow, int nCol, const unsigned char* pData,
                                                unsigned int nSize)
{
    if (pData == nullptr || nSize == 0)
        return nullptr;
    std::unique_ptr<OVTerrainTileBag> pBag(new OVTerrainTileBag(nLevel, nRow, nCol));
    return pBag->Load(pData, nSize) && !pBag->IsEmpty() ? pBag.release() : nullptr;
}

unsigned char OVRasterClip::GetClipImageData(OVRestrictRegion::MaskScratch& scratch, const unsigned char* pSrc,
                                             unsigned int nSrcSize, const OVString& strSrcExt, const OVRect2d& rcTile,
                                             const OVString& strDestExt, std::vector<unsigned char>& record) const
{
    record.clear();
    std::unique_ptr<OVImageData> pImage(LoadImageData(pSrc, nSrcSize, strSrcExt));
    if (!pImage || pImage->GetData() == nullptr)
        return 0;
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    // A tile wholly inside the region needs no masking and is only encoded; one that is not goes
    // through the worker's scratch images first.
    if (m_restrictRegion.IsBoundsInRestricRegion(rcTile)) {
        // The encoder is given bits per pixel, so a pixel size of 4 bytes becomes 32.
        if (!OVImgUtility::SaveImageToMemory(pImage->GetData(), pImage->GetWidth(), pImage->GetHeight(),
                                             8 * pImage->GetPixelSize(), pData, nSize, strDestExt)) {
            delete[] pData;
            return 0;
        }
    } else if (m_restrictRegion.GetRegionValidImageData(pImage.get(), rcTile, pData, nSize, strDestExt,
                                                        m_vrpHeader.m_eTileFileType,
                                                        scratch) != OVRestrictRegion::MaskEncoded) {
        return 0;
    }
    if (pData == nullptr || nSize == 0) {
        delete[] pData;
        return 0;
    }
    record = OVPyramidTiles::TakeBuffer(pData, nSize);
    return 1;
}

unsigned char OVRasterClip::GetClipTerrainData(ClipWork& work, int nLevel, int nRow, int nCol,
                                               const unsigned char* pSrc, unsigned int nSrcSize,
                                               const OVRect2d& rcTile, std::vector<unsigned char>& record) const
{
    record.clear();
    std::unique_ptr<OVTerrainTileBag> pBag(LoadTerrainData(nLevel, nRow, nCol, pSrc, nSrcSize));
    if (!pBag)
        return 0;
    if (!m_restrictRegion.IsBoundsInRestricRegion(rcTile))
        return GetRegionValidTerrainData(work, *pBag, nLevel, rcTile, record);
    // A bag that still holds its compressed bytes is serialized with them; compression runs only
    // when they are absent.
    if (pBag->m_pCompressedData == nullptr && !pBag->CompressData(pBag->m_eCompressType, work.codec))
        return 0;
    record = pBag->Serialize();
    return record.empty() ? 0 : 1;
}

// Changes the bag in place: the posts must be unpacked before they can be masked, then packed
// again with the bag's own compression type.
unsigned char OVRasterClip::GetRegionValidTerrainData(ClipWork& work, OVTerrainTileBag& bag, int nLevel,
                                                      const OVRect2d& rcTile, std::vector<unsigned char>& record) const
{
    if (!bag.UnCompressData(work.codec))
        return 0;
    // The tile edge comes from the position being clipped, never from what the bag's bytes say.
    const bool bHasData = m_restrictRegion.MaskTerrainBag(bag, rcTile.left, rcTile.bottom,
                                                          360.0 / std::ldexp(1.0, nLevel), kNoTerrainValue);
    // A bag left without data by the mask gets no record. The edge passed above is 360 / 2^level
    // degrees, for example 45 at level 3.
    if (!bHasData || !bag.CompressData(bag.m_eCompressType, work.codec))
        return 0;
    record = bag.Serialize();
    return record.empty() ? 0 : 1;
}

} // namespace OVC
