/*
 * Merges several rasters into one pyramid file on the VT lat/lon grid, from the finest level to
 * the coarsest. CalcLatLonGridLevelsRange first fixes each reader's levels and the header's
 * bounds, then BeginPyramid lays out the index and starts the file. For each level an ordered
 * window lets workers merge and encode tiles in parallel and writes them in order through one
 * stream. A tile combines, in list order, what each contributing reader delivers; where a reader
 * lacks a level, its part is resampled from the four child tiles already in the output. Hence a
 * level must be complete before the next coarser one starts.
 */
#include "ovrastermerge.h"

#include "ovchildmosaic.h"
#include "ovencodedtile.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovorderedwindow.h"
#include "ovprogress.h"
#include "ovpyramidtiles.h"
#include "ovrasterdataaccessor.h"
#include "ovrasterfilter.h"
#include "ovstream.h"
#include "ovthreadcount.h"
#include "ovvrpindex.h"
#include "ovworkerrasters.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// The merger's per-reader records are part of its exported interface.
template class OVC::OVArray<OVC::OVSGridLevelsInfo>;

namespace OVC {

namespace {

// Zero bytes written after the header (cut where the index size field starts).
const int kHeaderFillerBytes = 180;
// Level range of image merges: asked for 255-sample tiles, two levels above the finest.
const int kImageRangeTileSize = 255;
const int kRangeLevelSpan = 2;
// Sentinels of the header range before any reader counts.
const int kNoBeginLevel = 100;
// The begin sentinel lies above the end sentinel, so an untouched range is recognisable as begin >
// end, and a loop from end down to begin runs zero times.
const int kNoEndLevel = -1;

// An image that can be combined: a buffer of 3- or 4-byte pixels.
bool IsUsableImage(const OVImageData* pImage)
{
    // The pixel size test lets the combining code assume that a pixel which is not 4 bytes wide is
    // 3 bytes wide.
    return pImage != nullptr && pImage->GetData() != nullptr && pImage->GetWidth() > 0 && pImage->GetHeight() > 0 &&
           (pImage->GetPixelSize() == 3 || pImage->GetPixelSize() == 4);
}

// Float-to-byte steps of the blend truncate toward zero; the result is kept inside a byte.
unsigned char TruncToByte(double d)
{
    // Written as a negated comparison so that NaN also gives 0 and never reaches the cast, which
    // is undefined for it.
    if (!(d > 0.0))
        return 0;
    return d >= 255.0 ? 255 : static_cast<unsigned char>(d);
}

} // namespace

// What one worker of an image run reuses tile after tile: the work images of the resampled
// tiles, its readers of the rasters (the host's own readers on one thread), and the records of the
// children of the tile it works on, read for it by the thread that owns the output.
struct OVRasterMerge::ImageWork
{
    int nTileSize = 0;
    OVImageData mosaic24;
    OVImageData mosaic32;
    // Null on one thread: the host's readers are read.
    OVWorkerRasters* pReaders = nullptr;
    // Selects this worker's own set of readers in pReaders, so that two threads do not read
    // through the same reader object.
    int nWorker = 0;
    // Points into the slot of the tile being computed and is set anew for each tile; null on the
    // finest level, which has no children.
    const OVChildMosaic::ChildRecords* pChildren = nullptr;

    // The reader of list entry idx this worker reads through.
    OVRasterDataAccessor* Reader(OVRasterDataAccessor* pHost, int idx) const
    {
        // The worker's reader may be null, in which case the tile is merged without that raster.
        return pReaders != nullptr ? pReaders->Get(nWorker, idx) : pHost;
    }
};

// A new merger is ready to run: conversion is on, and no-value filtering is off until a mode is
// set.
OVRasterMerge::OVRasterMerge() : m_bConvertToLatLon(1), m_nNoValueFilterMode(0)
{
    std::memset(m_byNoValue, 0, sizeof m_byNoValue);
}

OVRasterMerge::~OVRasterMerge() = default;

// Kept in the header only until an image run, which overwrites both counts with 1.
void OVRasterMerge::SetTileBagInfo(int nRows, int nCols)
{
    m_vrpHeader.m_nBagSubRows = nRows;
    m_vrpHeader.m_nBagSubCols = nCols;
}

void OVRasterMerge::SetL0TileInfo(double d0, double d1, double d2, double d3, double d4, double d5)
{
    const double ad[6] = {d0, d1, d2, d3, d4, d5};
    std::copy(ad, ad + 6, m_vrpHeader.m_dL0TileInfo);
}

// The flag alone decides whether MergeToVRPImage does anything; the header's georeference type is
// set to lat/lon either way.
void OVRasterMerge::SetConvertToLatLon(unsigned char bConvert)
{
    m_bConvertToLatLon = bConvert ? 1 : 0;
    m_vrpHeader.m_eGeoReferenceType = GRT_LatLon;
}

void OVRasterMerge::AddRasterDataAccessor(OVRasterDataAccessor* pAccessor)
{
    m_listDataAccessor.AddTail(pAccessor);
}

// An out-of-range position is ignored. Later readers move up one place, so the per-reader level
// records, which are matched by list position, hold only until the list changes; each run computes
// them again.
void OVRasterMerge::RemoveRasterDataAccessor(int nPosition)
{
    if (nPosition < 0 || nPosition >= m_listDataAccessor.GetCount())
        return;
    OVList<OVRasterDataAccessor*>::POSITION pos = m_listDataAccessor.GetHeadPosition();
    for (int i = 0; i < nPosition; ++i)
        m_listDataAccessor.GetNext(pos);
    m_listDataAccessor.RemoveAt(pos);
}

void OVRasterMerge::RemoveAllDataAccessor()
{
    m_listDataAccessor.RemoveAll();
}

// Gives 0 without touching the output when the convert flag is cleared.
unsigned char OVRasterMerge::MergeToVRPImage()
{
    if (!m_bConvertToLatLon)
        return 0;
    return MergeLatLonImgData();
}

// ---- level ranges, rows and columns, index ----------------------------------------------------

OVRasterDataAccessor* OVRasterMerge::GetContributor(OVList<OVRasterDataAccessor*>::POSITION& pos, int& idx,
                                                    int nLevel)
{
    // The position and idx advance even when null is returned, so callers can simply continue, and
    // idx stays the reader's place in the list and in m_arrGridLevelsInfo.
    OVRasterDataAccessor* pAccessor = m_listDataAccessor.GetNext(pos);
    ++idx;
    if (pAccessor == nullptr || pAccessor->GetGeoReferenceType() == GRT_None)
        return nullptr;
    // A negative level asks for any georeferenced reader. CalcLatLonGridLevelsRange needs this
    // because the level records tested below are what it is about to fill.
    if (nLevel < 0)
        return pAccessor;
    const OVSGridLevelsInfo& info = m_arrGridLevelsInfo[idx];
    return nLevel >= info.m_nBeginLevel && nLevel <= info.m_nEndLevel ? pAccessor : nullptr;
}

// On another grid type the outputs are left as they were, so callers must initialise them. The
// final 1, 1 are the bag counts: the result is a tile position, not a bag position.
void OVRasterMerge::GetDestRC(int& nRow, int& nCol, double dLon, double dLat, int nLevel) const
{
    if (m_vrpHeader.m_eGeoGridType != GGT_VTLatLon)
        return;
    OVVRPIndex::GetDestRC(nRow, nCol, dLon, dLat, nLevel, 1, 1);
}

// Fills one record per list entry, including the skipped ones, so that the list position remains a
// valid index. Readers with levels 5 to 10 and 8 to 14 give a header range of 5 to 14, while each
// record keeps its own range for GetContributor.
void OVRasterMerge::CalcLatLonGridLevelsRange(int nTileSize, int nLevelSpan)
{
    m_vrpHeader.m_nBeginLevel = kNoBeginLevel;
    m_vrpHeader.m_nEndLevel = kNoEndLevel;
    OVRect2d rcMerge;
    int nBeginLevel = 0, nEndLevel = 0;
    m_arrGridLevelsInfo.SetSize(m_listDataAccessor.GetCount());

    OVList<OVRasterDataAccessor*>::POSITION pos = m_listDataAccessor.GetHeadPosition();
    int idx = -1;
    while (!m_listDataAccessor.IsEOF(pos)) {
        OVRasterDataAccessor* pAccessor = GetContributor(pos, idx, -1);
        if (pAccessor == nullptr)
            continue;
        const OVRect2d rcBounds = pAccessor->GetLatLonBounds();
        rcMerge.Union(rcBounds);
        nEndLevel = pAccessor->GetPresetEndLevel();
        // A preset end level below 1 counts as no preset, and the range is computed for the
        // requested tile size instead. Otherwise both ends are taken from the preset.
        if (nEndLevel < 1)
            pAccessor->ComputeGridLevelRange(nBeginLevel, nEndLevel, nTileSize, nLevelSpan);
        else
            nBeginLevel = pAccessor->GetPresetBeginLevel();
        m_vrpHeader.m_nBeginLevel = std::min(m_vrpHeader.m_nBeginLevel, nBeginLevel);
        m_vrpHeader.m_nEndLevel = std::max(m_vrpHeader.m_nEndLevel, nEndLevel);

        OVSGridLevelsInfo& info = m_arrGridLevelsInfo[idx];
        info.m_rcBounds = rcBounds;
        info.m_nBeginLevel = nBeginLevel;
        info.m_nEndLevel = nEndLevel;
        // Levels beyond the VT grid are refused by the run before any record is read.
        const int nLevels = nEndLevel >= 0 && nEndLevel <= OVVRPIndex::kMaxLevel ? nEndLevel + 1 : 0;
        // Emptied first so that no rows or columns of an earlier run survive. The array is indexed
        // by level number, so entries below the begin level exist but keep their default values.
        info.m_arrLevels.RemoveAll();
        info.m_arrLevels.SetSize(nLevels);
        for (int nLevel = std::max(0, nBeginLevel); nLevel < nLevels; ++nLevel) {
            OVGridLevelInfo level;
            level.m_nLevel = nLevel;
            GetDestRC(level.m_nBeginRow, level.m_nBeginCol, rcBounds.left, rcBounds.bottom, nLevel);
            GetDestRC(level.m_nEndRow, level.m_nEndCol, rcBounds.right, rcBounds.top, nLevel);
            info.m_arrLevels[nLevel] = level;
        }
    }
    m_vrpHeader.SetBounds(rcMerge);
}

// The bottom-left corner gives the first row and column and the top-right corner the last, all
// inclusive, so rows grow with latitude.
void OVRasterMerge::GetLevelRange(int nLevel, int& r0, int& c0, int& r1, int& c1) const
{
    const OVRect2d rcGeo = m_vrpHeader.GetBounds();
    GetDestRC(r0, c0, rcGeo.left, rcGeo.bottom, nLevel);
    GetDestRC(r1, c1, rcGeo.right, rcGeo.top, nLevel);
}

uint64_t OVRasterMerge::GetIndexPos(int nLevel, int nRow, int nCol) const
{
    return OVVRPIndex::GetEntryPos(m_arrLevelIndexInfo, nLevel, nRow, nCol);
}

// The outputs are reset before the read, so a caller that gets 0 does not see an old pointer or
// size. ulDataEnd bounds what may be read to the records written so far.
unsigned char OVRasterMerge::LoadRawData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow, int nCol,
                                         unsigned char*& pData, unsigned int& nSize)
{
    pData = nullptr;
    nSize = 0;
    return OVVRPIndex::ReadRecord(fStream, ulDataEnd, m_arrLevelIndexInfo, m_vrpHeader.m_nEndLevel, nLevel, nRow, nCol,
                                  pData, nSize);
}

OVImageData* OVRasterMerge::LoadImageData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow, int nCol,
                                          const OVString& strExt)
{
    return OVVRPIndex::ReadImageRecord(fStream, ulDataEnd, m_arrLevelIndexInfo, m_vrpHeader.m_nEndLevel, nLevel, nRow, nCol,
                                       strExt);
}

// Needs the header's level range, bounds and bag counts in place, because the index layout is
// derived from them. On success ulCurDataPos is where the first record goes.
unsigned char OVRasterMerge::BeginPyramid(OVFStream& fStream, uint64_t& ulTotal, uint64_t& ulCurDataPos)
{
    ulTotal = 0;
    // A pyramid written over one of the rasters would empty it before it is read.
    for (OVList<OVRasterDataAccessor*>::POSITION pos = m_listDataAccessor.GetHeadPosition();
         !m_listDataAccessor.IsEOF(pos);) {
        // Checked for every entry, including readers without a georeference that add nothing to
        // the merge: their files must not be replaced either.
        const OVRasterDataAccessor* pAccessor = m_listDataAccessor.GetNext(pos);
        if (pAccessor != nullptr && OVPyramidTiles::IsSameFile(m_strSavePath, pAccessor->GetFilePath()))
            return 0;
    }
    m_arrLevelIndexInfo.RemoveAll();
    // No reader counted: the header keeps its sentinel range and the index stays empty.
    const bool bNoLevel = m_vrpHeader.m_nBeginLevel > m_vrpHeader.m_nEndLevel;
    if (!bNoLevel && !OVVRPIndex::BuildLevelTable(m_arrLevelIndexInfo, m_vrpHeader, &ulTotal))
        return 0;
    // With no contributing reader ulTotal is still 0, and a file with a header but no index
    // entries is started. The run then passes over its level loop and succeeds.
    return OVVRPIndex::BeginPyramidFile(fStream, m_strSavePath, m_vrpHeader, kHeaderFillerBytes, ulTotal,
                                        OVVRPIndex::ZeroWholeBlocks, ulCurDataPos);
}

// The stream is closed whatever bOk says. The close result counts towards success because buffered
// data may fail to reach the disk only at that point.
unsigned char OVRasterMerge::EndPyramid(OVFStream& fStream, OVProgress& progress, bool bOk)
{
    const unsigned char bClosed = fStream.CloseChecked();
    if (!bOk || !bClosed)
        return 0;
    // A cancel seen after the last unit ends the run without the final report.
    if (!IsEscape())
        progress.Finish();
    return 1;
}

// Null entries are kept so that positions in the vector equal the idx values that
// ImageWork::Reader is asked for.
std::vector<OVRasterDataAccessor*> OVRasterMerge::GetReaderList() const
{
    std::vector<OVRasterDataAccessor*> arrReaders;
    for (OVList<OVRasterDataAccessor*>::POSITION pos = m_listDataAccessor.GetHeadPosition();
         !m_listDataAccessor.IsEOF(pos);)
        arrReaders.push_back(m_listDataAccessor.GetNext(pos));
    return arrReaders;
}

// The returned function holds references to the stream and to the write position, so it must not
// outlive them. Through the reference it sees each record as soon as the position has moved past
// it, without being rebuilt per level.
std::function<unsigned char(int, int, int, unsigned char*&, unsigned int&)> OVRasterMerge::RecordLoaderOf(OVFStream& fStream, const uint64_t& ulCurDataPos)
{
    return [this, &fStream, &ulCurDataPos](int nLevel, int nRow, int nCol, unsigned char*& pData, unsigned int& nSize) {
        return LoadRawData(fStream, ulCurDataPos, nLevel, nRow, nCol, pData, nSize);
    };
}

// Gives 0 on both paths: EndPyramid is called with a false result, so it only closes the file.
unsigned char OVRasterMerge::EndStoppedPyramid(OVFStream& fStream, OVProgress& progress, bool bCancelled)
{
    // A cancel stops the run as the cancel test before each unit does.
    if (bCancelled) {
        fStream.Close();
        return 0;
    }
    return EndPyramid(fStream, progress, false);
}

// ---- image run --------------------------------------------------------------------------------

unsigned char OVRasterMerge::MergeLatLonImgData()
{
    const int nTileSize = m_vrpHeader.m_nTileSampleSize;
    // The mosaic of four children is 2t x 2t.
    if (nTileSize < 1 || nTileSize > OVImageData::MaxDimension / 2)
        return 0;
    // The grid is fixed before the ranges are computed, which are only defined on it.
    m_vrpHeader.m_eGeoGridType = GGT_VTLatLon;
    // These header fields are set for every run, overriding whatever the setters stored, and must
    // be final before BeginPyramid writes the header.
    m_vrpHeader.m_eGeoReferenceType = GRT_LatLon;
    m_vrpHeader.m_eTileFileType = TFT_VMI;
    // The index is laid out tile by tile; readers divide rows and columns by the header's bags.
    m_vrpHeader.m_nBagSubRows = 1;
    m_vrpHeader.m_nBagSubCols = 1;
    CalcLatLonGridLevelsRange(kImageRangeTileSize, kRangeLevelSpan);

    // The number of workers follows from how many can be given usable readers, which may be fewer
    // than the thread count asked for.
    OVWorkerRasters readers(GetReaderList(), OVThreadCount());
    std::vector<ImageWork> workers(static_cast<size_t>(readers.GetUsableWorkers()));
    for (size_t w = 0; w < workers.size(); ++w) {
        ImageWork& work = workers[w];
        work.nTileSize = nTileSize;
        work.pReaders = workers.size() > 1 ? &readers : nullptr;
        work.nWorker = static_cast<int>(w);
        // Both mosaics are created before the output file is started, so a failed allocation
        // leaves an existing file at the save path as it was.
        if (!work.mosaic24.Create(2 * nTileSize, 2 * nTileSize, PF_B8G8R8) ||
            !work.mosaic32.Create(2 * nTileSize, 2 * nTileSize, PF_B8G8R8A8))
            return 0;
    }

    OVFStream fStream;
    uint64_t ulTotal = 0, ulCurDataPos = 0;
    if (!BeginPyramid(fStream, ulTotal, ulCurDataPos))
        return 0;
    const OVString strImgExt = ".vmi";
    OVProgress progress(*this, static_cast<int64_t>(ulTotal));

    const OVChildMosaic::RecordLoader loader = RecordLoaderOf(fStream, ulCurDataPos);
    // Buffers belong to slots, not workers: a finished tile has to stay untouched until its turn
    // to be written, while its worker may already be computing another.
    OVOrderedWindow window(static_cast<int>(workers.size()));
    const size_t nSlots = static_cast<size_t>(window.GetSlots());
    std::vector<OVChildMosaic::ChildRecords> records(nSlots);
    std::vector<OVEncodedTile> tiles(nSlots);
    // Each level may read the one below it, which is written whole before the level starts.
    for (int nLevel = m_vrpHeader.m_nEndLevel; nLevel >= m_vrpHeader.m_nBeginLevel; --nLevel) {
        // Preset to an empty range, so a level whose rows and columns are not filled in yields no
        // units.
        int r0 = 0, c0 = 0, r1 = -1, c1 = -1;
        GetLevelRange(nLevel, r0, c0, r1, c1);
        // Widened to 64 bits before multiplying, since rows times columns of a fine level can
        // exceed an int. An empty column range gives 0 units, so the divisions by nCols below are
        // not reached.
        const int64_t nCols = c1 >= c0 ? static_cast<int64_t>(c1) - c0 + 1 : 0;
        const int64_t nUnits = r1 >= r0 ? (static_cast<int64_t>(r1) - r0 + 1) * nCols : 0;
        const bool bReadsChildren = nLevel < m_vrpHeader.m_nEndLevel;
        OVOrderedWindow::Steps steps;
        steps.cancelled = [this] { return IsEscape() != 0; };
        if (bReadsChildren)
            steps.prepare = [&](int64_t nUnit, int nSlot) {
                // A unit number runs along the rows: with r0 = 10, c0 = 20 and 5 columns, unit 7
                // is row 10 + 7 / 5 = 11 and column 20 + 7 % 5 = 22. Compute and write use the
                // same mapping and must agree with it.
                OVChildMosaic::ReadChildRecords(loader, nLevel, r0 + static_cast<int>(nUnit / nCols),
                                                c0 + static_cast<int>(nUnit % nCols), records[static_cast<size_t>(nSlot)]);
            };
        steps.compute = [&](int64_t nUnit, int nSlot, int nWorker) {
            ImageWork& work = workers[static_cast<size_t>(nWorker)];
            work.pChildren = bReadsChildren ? &records[static_cast<size_t>(nSlot)] : nullptr;
            OVEncodedTile& tile = tiles[static_cast<size_t>(nSlot)];
            // The slot may still hold the tile of an earlier unit. Without the clear, a position
            // to which no raster contributes would be written with that old tile.
            tile.Clear();
            std::unique_ptr<OVImageData> pImage(MergeImageData(nLevel, r0 + static_cast<int>(nUnit / nCols),
                                                               c0 + static_cast<int>(nUnit % nCols), strImgExt, work));
            if (pImage)
                tile.Encode(pImage->GetData(), pImage->GetWidth(), pImage->GetHeight(), pImage->GetPixelSize(),
                            strImgExt);
        };
        steps.write = [&](int64_t nUnit, int nSlot) {
            // Reported for each unit, including positions that get no tile, so empty areas count
            // towards progress as well.
            progress.Report();
            // A tile that does not encode gets no record; only a failed write stops the run.
            return tiles[static_cast<size_t>(nSlot)].Write(
                       fStream, ulCurDataPos,
                       GetIndexPos(nLevel, r0 + static_cast<int>(nUnit / nCols), c0 + static_cast<int>(nUnit % nCols))) !=
                   0;
        };
        if (!window.Run(nUnits, steps))
            return EndStoppedPyramid(fStream, progress, window.WasCancelled());
    }
    return EndPyramid(fStream, progress, true);
}

// Returns a new image that the caller deletes, or null when no reader contributes. Runs on a
// worker thread: it takes level ranges from shared records that stay unchanged during the level
// loop, and pixels only from the worker's own readers and the child records in work.
OVImageData* OVRasterMerge::MergeImageData(int nLevel, int nRow, int nCol, const OVString& strExt, ImageWork& work)
{
    OVImageData* pResult = nullptr;
    OVList<OVRasterDataAccessor*>::POSITION pos = m_listDataAccessor.GetHeadPosition();
    int idx = -1;
    while (!m_listDataAccessor.IsEOF(pos)) {
        OVRasterDataAccessor* pHost = GetContributor(pos, idx, nLevel);
        if (pHost == nullptr)
            continue;
        OVRasterDataAccessor* pAccessor = work.Reader(pHost, idx);
        if (pAccessor == nullptr)
            continue;
        const OVSGridLevelsInfo& info = m_arrGridLevelsInfo[idx];
        OVImageData* pRead = nullptr;
        // A reader is asked directly on its finest level and wherever it has the level itself.
        // Otherwise its part comes from child tiles in the output, which hold the merged pixels of
        // all contributors, not this raster's alone.
        if (nLevel == info.m_nEndLevel || pAccessor->HasGridLevel(nLevel)) {
            pAccessor->ReadImageTile(&pRead, nLevel, nRow, nCol);
        } else {
            // Indexing is valid because GetContributor returned this reader only for a level
            // within its own range. Tiles outside the raster's rows and columns are skipped, so it
            // adds nothing beyond its bounds.
            const OVGridLevelInfo& level = info.m_arrLevels[nLevel];
            if (nRow < level.m_nBeginRow || nRow > level.m_nEndRow || nCol < level.m_nBeginCol ||
                nCol > level.m_nEndCol)
                continue;
            const enumPixelFormat eFormat = pAccessor->GetBandCount() > 3 ? PF_B8G8R8A8 : PF_B8G8R8;
            pRead = ResampleImageDataFromBottomLevel(nLevel, nRow, nCol, eFormat, strExt, work);
        }
        // Contributions of other sizes are scaled: combining tiles of different sizes would read past
        // the smaller one.
        std::unique_ptr<OVImageData> pImage = OVChildMosaic::FitTile(std::unique_ptr<OVImageData>(pRead), work.nTileSize);
        if (!pImage)
            continue;
        // The first contribution becomes the result and later ones are combined into it pairwise,
        // so list order matters. Plain averaging of 40, 80 and 100 gives (40 + 80) / 2 = 60, then
        // (60 + 100) / 2 = 80, so the last reader weighs most.
        if (pResult == nullptr)
            pResult = pImage.release();
        else
            MergeImageData2(pResult, pImage.get());
    }
    if (pResult != nullptr) {
        // Applied once to the finished tile, after all combining. Mode 1 affects only the
        // combining itself; mode 2 adds this pass.
        if (m_nNoValueFilterMode == 2)
            pResult->FilterNoValueAndCheckConvert32To24(m_byNoValue);
        else
            pResult->CheckConver32To24();
    }
    return pResult;
}

OVImageData* OVRasterMerge::ResampleImageDataFromBottomLevel(int nLevel, int nRow, int nCol, enumPixelFormat eFormat,
                                                             const OVString& strExt, ImageWork& work)
{
    const int t = work.nTileSize;
    // Null on the finest level, where there is nothing below to build from; the reader then
    // contributes nothing.
    if (work.pChildren == nullptr)
        return nullptr;
    OVChildMosaic::Children children;
    OVChildMosaic::LoadChildren(OVChildMosaic::DecodingLoader(*work.pChildren, strExt, nLevel, nRow, nCol), nLevel,
                                nRow, nCol, t, children);
    if (!children.bAny)
        return nullptr;
    // One child with alpha is enough to choose the 4-byte mosaic, even for a 3-band raster, so
    // that its alpha is not lost. Both mosaics belong to the worker and are overwritten by the
    // next tile.
    OVImageData& mosaic = OVImgUtility::GetPixelBytes(eFormat) == 4 || children.bAny32 ? work.mosaic32 : work.mosaic24;
    // Missing quarters stay black (or clear); nothing of the previous tile remains.
    OVChildMosaic::Compose(children, mosaic, t);
    // Halves the 2t x 2t mosaic, so each output pixel covers 2 x 2 mosaic pixels. The result is a
    // new image, independent of the reused mosaic.
    return mosaic.GetScaleImage(t, t, 1, OVRasterFilter::Box);
}

// ---- combining ---------------------------------------------------------------------------------

unsigned char OVRasterMerge::NoValAverageBlendPixel(unsigned char x, unsigned char y, unsigned char n)
{
    const unsigned char dx = static_cast<unsigned char>(x - n);
    const unsigned char dy = static_cast<unsigned char>(y - n);
    const int s = dx + dy;
    // Both values equal n here, so x is already the answer and the division by zero is avoided.
    if (s == 0)
        return x;
    const float wx = static_cast<float>(dx) / static_cast<float>(s);
    const float wy = static_cast<float>(dy) / static_cast<float>(s);
    return TruncToByte(static_cast<double>(x) * wx + static_cast<double>(y) * wy);
}

void OVRasterMerge::NoValAverageBlendPixel(unsigned char* pDst, const unsigned char* pFirst,
                                           const unsigned char* pSecond, int nDstPos, int nFirstPos, int nSecondPos,
                                           int nCount) const
{
    // The bound of 4 keeps the index within the per-channel no-value bytes, whatever count is
    // passed.
    for (int i = 0; i < nCount && i < 4; ++i)
        pDst[nDstPos + i] = NoValAverageBlendPixel(pFirst[nFirstPos + i], pSecond[nSecondPos + i], m_byNoValue[i]);
}

// Combines pSecond into pFirst, normally in place. When pFirst has 3-byte pixels and pSecond has
// 4, pFirst is deleted and replaced by a new 4-byte image, so the caller must not keep an old copy
// of the pointer. On any early return pFirst is unchanged.
void OVRasterMerge::MergeImageData2(OVImageData*& pFirst, OVImageData* pSecond) const
{
    if (!IsUsableImage(pFirst) || !IsUsableImage(pSecond))
        return;
    // Combining reads both images at the same positions; a contribution of another size would be
    // read past its end.
    if (pFirst->GetWidth() != pSecond->GetWidth() || pFirst->GetHeight() != pSecond->GetHeight())
        return;
    const int pa = pFirst->GetPixelSize(), pb = pSecond->GetPixelSize();
    const int a = (pa == 4 || pb == 4) ? 4 : 3;
    std::unique_ptr<OVImageData> pNew;
    // Only a 3-byte first image needs new storage; a 4-byte one already has room for the alpha.
    if (pa != a) {
        pNew.reset(new OVImageData(pSecond->GetWidth(), pSecond->GetHeight(), PF_B8G8R8A8));
        if (pNew->GetData() == nullptr)
            return;
    }
    OVImageData* pOut = pNew ? pNew.get() : pFirst;
    const bool bBlend = m_nNoValueFilterMode >= 1;
    if (a == 3 && !bBlend) {
        // Rows carry no padding: plain averaging of two 3-byte tiles is one run over the bytes.
        unsigned char* x = pFirst->GetData();
        const unsigned char* y = pSecond->GetData();
        // The sum is formed as int, so it does not overflow a byte: 255 and 254 give 509 / 2 =
        // 254.
        for (unsigned int i = 0, n = pFirst->GetSize(); i < n; ++i)
            x[i] = static_cast<unsigned char>((x[i] + y[i]) / 2);
        return;
    }
    const unsigned char* x = pFirst->GetData();
    const unsigned char* y = pSecond->GetData();
    // May be the same buffer as x, so each pixel's inputs have to be read before its output is
    // stored.
    unsigned char* o = pOut->GetData();
    const int nW = pFirst->GetWidth(), nH = pFirst->GetHeight();
    for (int r = 0; r < nH; ++r) {
        for (int c = 0; c < nW; ++c) {
            const int ix = r * pFirst->GetWidthBytes() + c * pa;
            const int iy = r * pSecond->GetWidthBytes() + c * pb;
            const int io = r * pOut->GetWidthBytes() + c * a;
            const bool bFirstNoValue = bBlend && pFirst->IsNoValue(ix, m_byNoValue);
            const bool bSecondNoValue = bBlend && pSecond->IsNoValue(iy, m_byNoValue);
            if (a == 3) {
                // Tested before the second pixel, so if both are no-value the second one is
                // copied.
                if (bFirstNoValue) {
                    std::memcpy(o + io, y + iy, 3);
                } else if (!bSecondNoValue) {
                    NoValAverageBlendPixel(o, x, y, io, ix, iy, 3);
                }
                // A no-value second pixel keeps the first pixel, already in place.
                continue;
            }
            // A pixel without alpha counts as fully opaque.
            const unsigned char ax = pa == 4 ? x[ix + 3] : 255;
            const unsigned char ay = pb == 4 ? y[iy + 3] : 255;
            unsigned char out[4];
            // A fully transparent or no-value pixel gives way completely instead of being averaged
            // in, and the other pixel brings its own alpha along.
            if (ax == 0 || bFirstNoValue) {
                std::memcpy(out, y + iy, 3);
                out[3] = ay;
            } else if (ay == 0 || bSecondNoValue) {
                std::memcpy(out, x + ix, 3);
                out[3] = ax;
            } else {
                // Colours are scaled by their alpha before combining. In plain mode, 200 at alpha
                // 255 and 100 at alpha 128 give (200 + 50.2) / 2, cut to 125, and the alpha
                // becomes (255 + 128) / 2 = 191.
                const float fx = static_cast<float>(ax / 255.0);
                const float fy = static_cast<float>(ay / 255.0);
                for (int k = 0; k < 3; ++k) {
                    const double dx = x[ix + k] * static_cast<double>(fx);
                    const double dy = y[iy + k] * static_cast<double>(fy);
                    out[k] = bBlend ? NoValAverageBlendPixel(TruncToByte(dx), TruncToByte(dy), m_byNoValue[k])
                                    : TruncToByte((dx + dy) / 2.0);
                }
                out[3] = bBlend ? NoValAverageBlendPixel(ax, ay, m_byNoValue[3])
                                : static_cast<unsigned char>((ax + ay) / 2);
            }
            // Stored only now, from the local copy, because in place this overwrites the first
            // image's pixel that the lines above read.
            std::memcpy(o + io, out, 4);
        }
    }
    if (pNew) {
        // The flag must be taken from both sources before pFirst is deleted; x points into that
        // image and is invalid afterwards.
        pNew->m_bHasData = static_cast<unsigned char>(pFirst->m_bHasData || pSecond->m_bHasData);
        delete pFirst;
        pFirst = pNew.release();
    }
}

} // namespace OVC
