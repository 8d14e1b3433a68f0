#include "ovrasterimporter.h"

#include "ovassert.h"
#include "ovbuilderdataprocessor.h"
#include "ovchildmosaic.h"
#include "ovencodedtile.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovmath.h"
#include "ovorderedwindow.h"
#include "ovprogress.h"
#include "ovpyramidtiles.h"
#include "ovrasterdataaccessor.h"
#include "ovrasterfilter.h"
#include "ovstream.h"
#include "ovterrainbagcodec.h"
#include "ovterraindata.h"
#include "ovterraintilebag.h"
#include "ovthreadcount.h"
#include "ovutility.h"
#include "ovvrpindex.h"
#include "ovworkerrasters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace OVC {

namespace {

// Zero bytes written after the header (cut where the index size field starts).
const int kHeaderFillerBytes = 180;
// Level range of the imports: asked for 256-sample image tiles or 33-post terrain tiles, five
// levels above the finest.
const int kRangeTileSize = 256;
const int kRangeLevelSpan = 5;

// Terrain pyramids: 33 x 33-post tiles (neighbours share their edge posts) in bags of 4 x 4.
const int kTerrainTileSize = 33;
const int kTerrainTilePosts = kTerrainTileSize * kTerrainTileSize;
const int kTerrainBagTiles = 4;
// One elevation read spans a whole bag: 4 x 32 intervals.
const int kTerrainBagPosts = (kTerrainTileSize - 1) * kTerrainBagTiles + 1;
// The bag buffer holds up to 16 tiles of 1,089 values.
const int kTerrainBagEdge = kTerrainTileSize * kTerrainBagTiles;
// For each pixel byte (blue, green, red, alpha), the raster band that fills it.
const int kBandSort[4] = {2, 1, 0, 3};

// Reader results that mean the raster could not be read (as opposed to a tile with no data).
bool IsReadFailure(int nResult)
{
    return nResult == OVRasterDataAccessor::RR_NotOpened || nResult == OVRasterDataAccessor::RR_BadArgument ||
           nResult == OVRasterDataAccessor::RR_ReadFailed;
}

// A pyramid written over the raster it is read from would empty the raster before it is read.
bool WritesOverItsSource(const OVString& strSavePath, const OVRasterDataAccessor* pAccessor)
{
    return OVPyramidTiles::IsSameFile(strSavePath, pAccessor->GetFilePath());
}

} // namespace

OVRasterImporter::OVRasterImporter() : m_bConvertToLatLon(1), m_pDataAccessor(nullptr) {}

OVRasterImporter::~OVRasterImporter() = default;

void OVRasterImporter::SetTileBagInfo(int nRows, int nCols)
{
    m_vrpHeader.m_nBagSubRows = nRows;
    m_vrpHeader.m_nBagSubCols = nCols;
}

void OVRasterImporter::SetL0TileInfo(double d0, double d1, double d2, double d3, double d4, double d5)
{
    const double ad[6] = {d0, d1, d2, d3, d4, d5};
    for (int i = 0; i < 6; ++i)
        m_vrpHeader.m_dL0TileInfo[i] = ad[i];
}

void OVRasterImporter::SetConvertToLatLon(unsigned char bConvert)
{
    m_bConvertToLatLon = bConvert ? 1 : 0;
    m_vrpHeader.m_eGeoReferenceType = GRT_LatLon;
}

unsigned char OVRasterImporter::ImportToVRPImage()
{
    if (m_pDataAccessor == nullptr || !m_pDataAccessor->IsOpened() || !m_bConvertToLatLon ||
        WritesOverItsSource(m_strSavePath, m_pDataAccessor))
        return 0;
    return ImportLatLonImgData(m_pDataAccessor);
}

unsigned char OVRasterImporter::ImportToVRPTerrain()
{
    if (m_pDataAccessor == nullptr || !m_pDataAccessor->IsOpened() || !m_bConvertToLatLon ||
        WritesOverItsSource(m_strSavePath, m_pDataAccessor))
        return 0;
    return ImportLatLonTerrainData(m_pDataAccessor);
}

void OVRasterImporter::GetDestRC(int& nRow, int& nCol, double dLon, double dLat, int nLevel) const
{
    OVVRPIndex::GetDestRC(nRow, nCol, dLon, dLat, nLevel, 1, 1);
}

uint64_t OVRasterImporter::GetIndexPos(int nLevel, int nRow, int nCol) const
{
    return OVVRPIndex::GetEntryPos(m_arrLevelIndexInfo, nLevel, nRow, nCol);
}

unsigned char OVRasterImporter::LoadRawData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow, int nCol,
                                            unsigned char*& pData, unsigned int& nSize)
{
    pData = nullptr;
    nSize = 0;
    return OVVRPIndex::ReadRecord(fStream, ulDataEnd, m_arrLevelIndexInfo, m_vrpHeader.m_nEndLevel, nLevel, nRow, nCol,
                                  pData, nSize);
}

OVImageData* OVRasterImporter::LoadImageData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow, int nCol,
                                             const OVString& strExt)
{
    return OVVRPIndex::ReadImageRecord(fStream, ulDataEnd, m_arrLevelIndexInfo, m_vrpHeader.m_nEndLevel, nLevel, nRow, nCol,
                                       strExt);
}

unsigned char OVRasterImporter::BeginPyramidFile(OVFStream& fStream, OVRasterDataAccessor* pAccessor,
                                                 int nRangeTileSize, uint64_t& ulTotal, uint64_t& ulCurDataPos)
{
    int nBeginLevel = 0, nEndLevel = 0;
    pAccessor->ComputeGridLevelRange(nBeginLevel, nEndLevel, nRangeTileSize, kRangeLevelSpan);
    m_vrpHeader.SetBounds(pAccessor->GetLatLonBounds());
    m_vrpHeader.m_eGeoGridType = GGT_VTLatLon;
    m_vrpHeader.m_eGeoReferenceType = GRT_LatLon;
    m_vrpHeader.m_nBeginLevel = nBeginLevel;
    m_vrpHeader.m_nEndLevel = nEndLevel;
    ulTotal = 0;
    ulCurDataPos = 0;
    if (!OVVRPIndex::BuildLevelTable(m_arrLevelIndexInfo, m_vrpHeader, &ulTotal))
        return 0;
    return OVVRPIndex::BeginPyramidFile(fStream, m_strSavePath, m_vrpHeader, kHeaderFillerBytes, ulTotal,
                                        OVVRPIndex::ZeroWholeBlocks, ulCurDataPos);
}

namespace {

// What one worker of a run reuses unit after unit: its reader of the raster (the host's own on
// one thread) and the buffers of the phase it works in.
struct Worker
{
    OVRasterDataAccessor* pReader = nullptr;
    // Image run: the tile the reader fills, and the mosaics of the coarser levels (a 3-byte
    // pyramid may hold 32-bit tiles, a reader's own images, whose parents are composed in 4 bytes).
    OVImageData workImage;
    OVImageData mosaic;
    OVImageData mosaic32;
    std::vector<unsigned char> reduced;
    // Terrain run: the elevations of one bag read from the raster, the 16-bit bag, and for the
    // coarser levels the four-child mosaic and the bag's resampled tiles in floats.
    OVTerrainData workGrid;
    OVTerrainData bagBuffer;
    OVTerrainData terrainMosaic;
    OVTerrainData floatBag;
    // Writes and reads the worker's bags (a codec is for one thread at a time).
    std::unique_ptr<OVTerrainBagCodec> pCodec{new OVTerrainBagCodec};
};

} // namespace

// The workers of a run: nThreads of them when the raster can be read through a reader of each
// worker's own, otherwise one, reading through the host's reader.
class OVRasterImporter::Workers
{
public:
    enum Phase { ImageFinest, ImageParents, TerrainFinest, TerrainParents };

    Workers(OVRasterDataAccessor* pHost, int nThreads) : m_readers({pHost}, nThreads)
    {
        const int n = m_readers.GetUsableWorkers();
        m_workers.resize(static_cast<size_t>(n));
        if (n == 1)
            m_workers[0].pReader = pHost;
        else
            m_readers.OpenAll();
    }
    int GetCount() const { return static_cast<int>(m_workers.size()); }
    Worker& Get(int nWorker) { return m_workers[static_cast<size_t>(nWorker)]; }
    // The worker's reader (null when it could not be opened).
    OVRasterDataAccessor* GetReader(int nWorker)
    {
        Worker& w = Get(nWorker);
        if (w.pReader == nullptr)
            w.pReader = m_readers.Get(nWorker, 0);
        return w.pReader;
    }
    // Sizes each worker's buffers of a phase (nTileSize and ePixelFormat: image phases only);
    // false when memory runs out.
    bool Allocate(Phase ePhase, int nTileSize = 0, enumPixelFormat ePixelFormat = PF_B8G8R8)
    {
        for (Worker& w : m_workers)
            if (!Allocate(w, ePhase, nTileSize, ePixelFormat))
                return false;
        return true;
    }

private:
    static bool Allocate(Worker& w, Phase ePhase, int nTileSize, enumPixelFormat ePixelFormat)
    {
        const int T = kTerrainTileSize;
        switch (ePhase) {
        case ImageFinest:
            return w.workImage.Create(nTileSize, nTileSize, ePixelFormat) != 0;
        case ImageParents:
            w.reduced.resize(static_cast<size_t>(nTileSize) * nTileSize * 4);
            return w.mosaic.Create(2 * nTileSize, 2 * nTileSize, ePixelFormat) &&
                   (OVImgUtility::GetPixelBytes(ePixelFormat) >= 4 ||
                    w.mosaic32.Create(2 * nTileSize, 2 * nTileSize, PF_B8G8R8A8));
        case TerrainFinest:
            w.workGrid = OVTerrainData(kTerrainBagPosts, kTerrainBagPosts, RDF_Float32);
            w.bagBuffer = OVTerrainData(kTerrainBagEdge, kTerrainBagEdge, RDF_Int16);
            return w.workGrid.GetData() != nullptr && w.bagBuffer.GetData() != nullptr;
        case TerrainParents:
            w.terrainMosaic = OVTerrainData(2 * T - 1, 2 * T - 1, RDF_Float32);
            w.floatBag = OVTerrainData(kTerrainBagEdge, kTerrainBagEdge, RDF_Float32);
            if (w.bagBuffer.GetData() == nullptr)
                w.bagBuffer = OVTerrainData(kTerrainBagEdge, kTerrainBagEdge, RDF_Int16);
            return w.terrainMosaic.GetData() != nullptr && w.floatBag.GetData() != nullptr &&
                   w.bagBuffer.GetData() != nullptr;
        }
        return false;
    }

    OVWorkerRasters m_readers;
    std::vector<Worker> m_workers;
};

namespace {

// Tile (nLevel, nRow, nCol) of the finest level, read and encoded into out; out's read result
// is the reader's.
void ReadFinestTile(OVRasterDataAccessor* pReader, OVImageData& workImage, int nLevel, int nRow, int nCol,
                    const OVString& strImgExt, OVEncodedTile& out)
{
    out.Clear();
    if (pReader == nullptr) {
        out.SetReadResult(OVRasterDataAccessor::RR_NotOpened);
        return;
    }
    OVRect2d rcTile;
    OVMath::CalcTileBounds(rcTile, nLevel, nRow, nCol);
    OVImageData* pOutRangeImgData = nullptr;
    const int nResult = pReader->ReadImageRect(&workImage, &pOutRangeImgData, &rcTile, kBandSort, 0);
    std::unique_ptr<OVImageData> pOwnedOut(pOutRangeImgData);
    out.SetReadResult(nResult);
    if (nResult != OVRasterDataAccessor::RR_Read)
        return;
    const OVImageData& tile = pOwnedOut ? *pOwnedOut : workImage;
    if (tile.GetData() != nullptr)
        out.Encode(tile.GetData(), tile.GetWidth(), tile.GetHeight(), tile.GetPixelSize(), strImgExt);
}

// The parent tile of the children in records, reduced from their mosaic and encoded into out; no
// record when no child is there.
void ReduceParentTile(const OVChildMosaic::ChildRecords& records, Worker& w, int nLevel, int nRow, int nCol,
                      int nTileSize, const OVString& strImgExt, OVEncodedTile& out)
{
    out.Clear();
    OVChildMosaic::Children children;
    OVChildMosaic::LoadChildren(OVChildMosaic::DecodingLoader(records, strImgExt, nLevel, nRow, nCol), nLevel, nRow,
                                nCol, nTileSize, children);
    if (!children.bAny)
        return;
    OVImageData& target = w.mosaic.GetPixelSize() < 4 && children.bAny32 ? w.mosaic32 : w.mosaic;
    // Missing quarters stay black (or clear); nothing of the previous parent remains.
    OVChildMosaic::Compose(children, target, nTileSize);
    const int nTargetBpp = target.GetPixelSize();
    if (!OVRasterFilter::Reduce2x2(target.GetData(), nTileSize, nTileSize, w.reduced.data(), nTargetBpp, 1))
        return;
    out.Encode(w.reduced.data(), nTileSize, nTileSize, nTargetBpp, strImgExt);
}

// Row and column of unit nUnit of a level's rectangle, walked rows south to north, columns west
// to east.
void UnitToRowCol(const OVLeveIndexlInfo& info, int64_t nUnit, int& nRow, int& nCol)
{
    const int64_t nCols = static_cast<int64_t>(info.nEndCol) - info.nBeginCol + 1;
    nRow = info.nBeginRow + static_cast<int>(nUnit / nCols);
    nCol = info.nBeginCol + static_cast<int>(nUnit % nCols);
}

// The finest level's positions taken in runs of up to kRunLength neighbours of one row, each run
// read by one worker: neighbouring positions read mostly the same raster blocks, so each worker's
// reader loads (and its GDAL handle keeps) fewer of them than when neighbours go to different
// workers (15 threads, terrain import: peak memory 204 -> 152 MiB). The runs keep the level's
// order, so writing run after run, position after position, is the order of one thread.
constexpr int kRunLength = 4;

class FinestRuns
{
public:
    explicit FinestRuns(const OVLeveIndexlInfo& info)
        : m_info(info), m_nCols(static_cast<int64_t>(info.nEndCol) - info.nBeginCol + 1),
          m_nRunsPerRow((m_nCols + kRunLength - 1) / kRunLength)
    {
    }
    int64_t Count() const
    {
        const int64_t nRows = static_cast<int64_t>(m_info.nEndRow) - m_info.nBeginRow + 1;
        return nRows > 0 && m_nCols > 0 ? nRows * m_nRunsPerRow : 0;
    }
    // Position k of run nRun; false past the end of its row.
    bool Position(int64_t nRun, int k, int& nRow, int& nCol) const
    {
        const int64_t nColumn = (nRun % m_nRunsPerRow) * kRunLength + k;
        nRow = m_info.nBeginRow + static_cast<int>(nRun / m_nRunsPerRow);
        nCol = m_info.nBeginCol + static_cast<int>(nColumn);
        return nColumn < m_nCols;
    }

private:
    const OVLeveIndexlInfo m_info;
    const int64_t m_nCols;
    const int64_t m_nRunsPerRow;
};

// Runs the finest level in runs: compute(row, col, result, worker) on any thread, write(row, col,
// result) on the calling thread in order, result numbering the slot's kRunLength results. False
// when a write failed or the run was cancelled.
bool RunFinestLevel(const OVBuilderDataProcessor& processor, OVOrderedWindow& window, const OVLeveIndexlInfo& info,
                    const std::function<void(int, int, int, int)>& compute,
                    const std::function<bool(int, int, int)>& write)
{
    const FinestRuns runs(info);
    OVOrderedWindow::Steps steps;
    steps.cancelled = [&processor] { return processor.IsEscape() != 0; };
    steps.compute = [&](int64_t nRun, int nSlot, int nWorker) {
        int nRow = 0, nCol = 0;
        for (int k = 0; k < kRunLength && runs.Position(nRun, k, nRow, nCol); ++k)
            compute(nRow, nCol, nSlot * kRunLength + k, nWorker);
    };
    steps.write = [&](int64_t nRun, int nSlot) {
        int nRow = 0, nCol = 0;
        for (int k = 0; k < kRunLength && runs.Position(nRun, k, nRow, nCol); ++k) {
            // One thread tests the cancel before each position; the window tests it before a run.
            if (k > 0 && processor.IsEscape())
                return false;
            if (!write(nRow, nCol, nSlot * kRunLength + k))
                return false;
        }
        return true;
    };
    return window.Run(runs.Count(), steps);
}

} // namespace

unsigned char OVRasterImporter::ImportLatLonImgData(OVRasterDataAccessor* pAccessor)
{
    const int nBands = pAccessor->GetBandCount();
    if (nBands < 1)
        return 0;
    const int nTileSize = m_vrpHeader.m_nTileSampleSize;
    // The mosaic of four children is 2t x 2t.
    if (nTileSize < 1 || nTileSize > OVImageData::MaxDimension / 2)
        return 0;

    // The index is laid out tile by tile; readers divide rows and columns by the header's bags.
    m_vrpHeader.m_nBagSubRows = 1;
    m_vrpHeader.m_nBagSubCols = 1;
    const bool bOpaque = nBands <= 3;
    const enumPixelFormat ePixelFormat = bOpaque ? PF_B8G8R8 : PF_B8G8R8A8;
    m_vrpHeader.m_eTileFileType = bOpaque ? TFT_VMI : TFT_PNG;
    const OVString strImgExt = bOpaque ? ".vmi" : ".png";
    Workers workers(pAccessor, OVThreadCount());
    if (!workers.Allocate(Workers::ImageFinest, nTileSize, ePixelFormat))
        return 0;

    OVFStream fStream;
    uint64_t ulTotal = 0, ulCurDataPos = 0;
    if (!BeginPyramidFile(fStream, pAccessor, kRangeTileSize, ulTotal, ulCurDataPos))
        return 0;
    const int nBeginLevel = m_vrpHeader.m_nBeginLevel, nEndLevel = m_vrpHeader.m_nEndLevel;

    OVProgress progress(*this, static_cast<int64_t>(ulTotal));
    bool bReadFailed = false;
    const OVLeveIndexlInfo info = m_arrLevelIndexInfo[nEndLevel];
    OVOrderedWindow window(workers.GetCount());
    std::vector<OVEncodedTile> tiles(static_cast<size_t>(window.GetSlots()) * kRunLength);
    const auto compute = [&](int nRow, int nCol, int nResult, int nWorker) {
        ReadFinestTile(workers.GetReader(nWorker), workers.Get(nWorker).workImage, nEndLevel, nRow, nCol, strImgExt,
                       tiles[static_cast<size_t>(nResult)]);
    };
    const auto write = [&](int nRow, int nCol, int nResult) {
        progress.Report();
        const OVEncodedTile& tile = tiles[static_cast<size_t>(nResult)];
        bReadFailed = bReadFailed || IsReadFailure(tile.GetReadResult());
        return tile.Write(fStream, ulCurDataPos, GetIndexPos(nEndLevel, nRow, nCol)) != 0;
    };
    // A cancel or a failed write ends the run; the records written so far stay.
    if (!RunFinestLevel(*this, window, info, compute, write)) {
        fStream.Close();
        return 0;
    }

    const unsigned char bBuilt = BuildImgPyramid(fStream, nBeginLevel, nEndLevel - 1, nTileSize, ePixelFormat,
                                                 progress, ulCurDataPos, strImgExt, workers);
    const unsigned char bClosed = fStream.CloseChecked();
    if (!bBuilt || !bClosed)
        return 0;
    // A cancel seen after the last tile ends the run without the final report.
    if (!IsEscape())
        progress.Finish();
    return bReadFailed ? 0 : 1;
}

unsigned char OVRasterImporter::BuildImgPyramid(OVFStream& fStream, int nBeginLevel, int nFromLevel, int nTileSize,
                                                enumPixelFormat ePixelFormat, OVProgress& progress,
                                                uint64_t& ulCurDataPos, const OVString& strImgExt,
                                                Workers& workers)
{
    if (nFromLevel < nBeginLevel)
        return 1;
    if (!workers.Allocate(Workers::ImageParents, nTileSize, ePixelFormat))
        return 0;

    const OVChildMosaic::RecordLoader loader = [&](int nChildLevel, int nChildRow, int nChildCol, unsigned char*& pData,
                                                   unsigned int& nSize) {
        return LoadRawData(fStream, ulCurDataPos, nChildLevel, nChildRow, nChildCol, pData, nSize);
    };
    OVOrderedWindow window(workers.GetCount());
    const size_t nSlots = static_cast<size_t>(window.GetSlots());
    std::vector<OVChildMosaic::ChildRecords> records(nSlots);
    std::vector<OVEncodedTile> tiles(nSlots);
    // Each level reads the one below it, which is written whole before the level starts.
    for (int nLevel = nFromLevel; nLevel >= nBeginLevel; --nLevel) {
        const OVLeveIndexlInfo info = m_arrLevelIndexInfo[nLevel];
        OVOrderedWindow::Steps steps;
        steps.prepare = [&](int64_t nUnit, int nSlot) {
            int nRow = 0, nCol = 0;
            UnitToRowCol(info, nUnit, nRow, nCol);
            OVChildMosaic::ReadChildRecords(loader, nLevel, nRow, nCol, records[static_cast<size_t>(nSlot)]);
        };
        steps.compute = [&](int64_t nUnit, int nSlot, int nWorker) {
            int nRow = 0, nCol = 0;
            UnitToRowCol(info, nUnit, nRow, nCol);
            ReduceParentTile(records[static_cast<size_t>(nSlot)], workers.Get(nWorker), nLevel, nRow, nCol, nTileSize,
                             strImgExt, tiles[static_cast<size_t>(nSlot)]);
        };
        steps.write = [&](int64_t nUnit, int nSlot) {
            progress.Report();
            int nRow = 0, nCol = 0;
            UnitToRowCol(info, nUnit, nRow, nCol);
            return tiles[static_cast<size_t>(nSlot)].Write(fStream, ulCurDataPos, GetIndexPos(nLevel, nRow, nCol)) != 0;
        };
        if (!window.Run(static_cast<int64_t>(OVVRPIndex::GetLevelEntries(info)), steps))
            return 0;
    }
    return 1;
}

namespace {

// The tiles of one bag that a level's tile rectangle covers, as rows and columns inside the bag
// (0 .. 3, inclusive).
struct BagSpan
{
    int nFirstRow, nLastRow, nFirstCol, nLastCol;
    int Rows() const { return nLastRow - nFirstRow + 1; }
    int Cols() const { return nLastCol - nFirstCol + 1; }
};

BagSpan SpanOfBag(int nBagRow, int nBagCol, int nBeginRow, int nBeginCol, int nEndRow, int nEndCol)
{
    const int nRow0 = nBagRow * kTerrainBagTiles, nCol0 = nBagCol * kTerrainBagTiles;
    BagSpan span;
    span.nFirstRow = std::max(nBeginRow, nRow0) - nRow0;
    span.nLastRow = std::min(nEndRow, nRow0 + kTerrainBagTiles - 1) - nRow0;
    span.nFirstCol = std::max(nBeginCol, nCol0) - nCol0;
    span.nLastCol = std::min(nEndCol, nCol0 + kTerrainBagTiles - 1) - nCol0;
    return span;
}

// The scale that fits the grid's largest elevation into 16 bits.
float BagScaleOf(const OVTerrainData& grid)
{
    double dMin = 0.0, dMax = 0.0;
    grid.CalcMinMax(dMin, dMax);
    return OVUtility::CalcTerrainBagScale(std::max(std::fabs(dMin), std::fabs(dMax)));
}

// The finest-level bag (nLevel, nBagRow, nBagCol), span its tiles inside the pyramid: the
// elevations of the whole bag read from the raster, scaled to 16 bits, compressed into out; out's
// read result is the reader's.
void ReadFinestBag(OVRasterDataAccessor* pReader, Worker& w, int nLevel, int nBagRow, int nBagCol, const BagSpan& span,
                   OVEncodedTile& out)
{
    out.Clear();
    if (pReader == nullptr) {
        out.SetReadResult(OVRasterDataAccessor::RR_NotOpened);
        return;
    }
    // The read always spans the whole bag, so the scale reflects all of its elevations.
    OVRect2d rcBag;
    OVPyramidTiles::GetBagBounds(rcBag, nLevel, nBagRow, nBagCol, kTerrainBagTiles, kTerrainBagTiles);
    const int nResult = pReader->ReadTerrainRect(&w.workGrid, &rcBag, 0);
    out.SetReadResult(nResult);
    if (nResult != OVRasterDataAccessor::RR_Read)
        return;
    const float* pWork = w.workGrid.GetFloatData();
    short* pBag = w.bagBuffer.GetInt16Data();
    const float fScale = BagScaleOf(w.workGrid);
    w.bagBuffer.ZeroAll();
    int k = 0;
    for (int m = span.nFirstRow; m <= span.nLastRow; ++m) {
        for (int n = span.nFirstCol; n <= span.nLastCol; ++n, k += kTerrainTilePosts) {
            for (int i = 0; i < kTerrainTileSize; ++i) {
                const float* pSrc = pWork + static_cast<size_t>((kTerrainTileSize - 1) * m + i) * kTerrainBagPosts +
                                    (kTerrainTileSize - 1) * n;
                short* pDst = pBag + k + kTerrainTileSize * i;
                for (int j = 0; j < kTerrainTileSize; ++j)
                    pDst[j] = OVTerrainTileBag::RoundToPost(static_cast<double>(pSrc[j]) * fScale);
            }
        }
    }
    out.CompressTerrainBag(pBag, kTerrainTileSize, k, span.nFirstRow, span.nFirstCol, span.Rows(), span.Cols(), fScale,
                           *w.pCodec);
}

// The coarser bag (nLevel, nBagRow, nBagCol): each tile of its span resampled from its four
// children, the bag scaled from all of them and compressed into out; no record when no tile had
// a child.
void ReduceParentBag(OVChildMosaic::BagChildren& children, Worker& w, int nLevel, int nBagRow, int nBagCol,
                     const BagSpan& span, OVEncodedTile& out)
{
    out.Clear();
    const int T = kTerrainTileSize;
    const OVChildMosaic::TerrainLoader loader = OVChildMosaic::BagChildLoader(children, *w.pCodec);
    const float* pFloat = w.floatBag.GetFloatData();
    short* pBag = w.bagBuffer.GetInt16Data();
    bool bAny = false;
    int k = 0;
    for (int m = span.nFirstRow; m <= span.nLastRow; ++m) {
        for (int n = span.nFirstCol; n <= span.nLastCol; ++n, k += T * T) {
            const int nRow = nBagRow * kTerrainBagTiles + m, nCol = nBagCol * kTerrainBagTiles + n;
            bool bTile = false;
            std::unique_ptr<OVTerrainData> pResampled(
                OVChildMosaic::ReduceTerrainChildren(loader, w.terrainMosaic, T, nLevel, nRow, nCol, bTile));
            if (!bTile)
                continue;
            // A tile without children keeps zeros in its place.
            if (!bAny)
                w.floatBag.ZeroAll();
            bAny = true;
            if (pResampled)
                w.floatBag.CopyRasterData(k, pResampled.get());
        }
    }
    if (!bAny)
        return;
    const float fScale = BagScaleOf(w.floatBag);
    for (int i = 0; i < k; ++i)
        pBag[i] = OVTerrainTileBag::RoundToPost(static_cast<double>(pFloat[i]) * fScale);
    out.CompressTerrainBag(pBag, kTerrainTileSize, k, span.nFirstRow, span.nFirstCol, span.Rows(), span.Cols(), fScale,
                           *w.pCodec);
}

} // namespace

unsigned char OVRasterImporter::WriteTerrainBag(OVFStream& fStream, uint64_t& ulCurDataPos, int nLevel, int nBagRow,
                                                int nBagCol, const OVEncodedTile& bag)
{
    if (bag.IsEmptySetRecord()) {
        ovassert("nSize>0", "ovrasterimporter", __LINE__);
        return 1;
    }
    return bag.Write(fStream, ulCurDataPos, GetIndexPos(nLevel, nBagRow, nBagCol));
}

unsigned char OVRasterImporter::ImportLatLonTerrainData(OVRasterDataAccessor* pAccessor)
{
    if (pAccessor->GetBandCount() < 1)
        return 0;
    // Bags cached by an earlier run belong to another file.
    m_bagCache.Release();
    m_vrpHeader.m_eTileFileType = TFT_VBZ;
    m_vrpHeader.m_nTileSampleSize = kTerrainTileSize;
    m_vrpHeader.m_nBagSubRows = kTerrainBagTiles;
    m_vrpHeader.m_nBagSubCols = kTerrainBagTiles;
    Workers workers(pAccessor, OVThreadCount());
    if (!workers.Allocate(Workers::TerrainFinest))
        return 0;
    OVTerrainBagCodec codec;

    OVFStream fStream;
    uint64_t ulTotal = 0, ulCurDataPos = 0;
    if (!BeginPyramidFile(fStream, pAccessor, kTerrainTileSize, ulTotal, ulCurDataPos))
        return 0;
    const int nBeginLevel = m_vrpHeader.m_nBeginLevel, nEndLevel = m_vrpHeader.m_nEndLevel;
    int nBeginRow = 0, nBeginCol = 0, nEndRow = 0, nEndCol = 0;
    GetDestRC(nBeginRow, nBeginCol, m_vrpHeader.m_dWest, m_vrpHeader.m_dSouth, nEndLevel);
    GetDestRC(nEndRow, nEndCol, m_vrpHeader.m_dEast, m_vrpHeader.m_dNorth, nEndLevel);

    OVProgress progress(*this, static_cast<int64_t>(ulTotal));
    bool bReadFailed = false;
    const OVLeveIndexlInfo info = m_arrLevelIndexInfo[nEndLevel];
    OVOrderedWindow window(workers.GetCount());
    std::vector<OVEncodedTile> bags(static_cast<size_t>(window.GetSlots()) * kRunLength);
    const auto compute = [&](int nBagRow, int nBagCol, int nResult, int nWorker) {
        const BagSpan span = SpanOfBag(nBagRow, nBagCol, nBeginRow, nBeginCol, nEndRow, nEndCol);
        ReadFinestBag(workers.GetReader(nWorker), workers.Get(nWorker), nEndLevel, nBagRow, nBagCol, span,
                      bags[static_cast<size_t>(nResult)]);
    };
    const auto write = [&](int nBagRow, int nBagCol, int nResult) {
        progress.Report();
        const OVEncodedTile& bag = bags[static_cast<size_t>(nResult)];
        bReadFailed = bReadFailed || IsReadFailure(bag.GetReadResult());
        return WriteTerrainBag(fStream, ulCurDataPos, nEndLevel, nBagRow, nBagCol, bag) != 0;
    };
    // A cancel or a failed write ends the run; the records written so far stay.
    if (!RunFinestLevel(*this, window, info, compute, write)) {
        fStream.Close();
        return 0;
    }

    const unsigned char bBuilt =
        BuildTerrainPyramid(fStream, nBeginLevel, nEndLevel - 1, RDF_Int16, progress, ulCurDataPos, workers);
    const unsigned char bClosed = fStream.CloseChecked();
    if (!bBuilt || !bClosed)
        return 0;
    if (!IsEscape())
        progress.Finish();
    return bReadFailed ? 0 : 1;
}

OVTerrainData* OVRasterImporter::LoadTerrainData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow,
                                                 int nCol, OVTerrainBagCodec& codec)
{
    const OVChildMosaic::BagLoader loader = [&](int nBagLevel, int nBagRow, int nBagCol, unsigned char*& pData,
                                                unsigned int& nSize) {
        return LoadRawData(fStream, ulDataEnd, nBagLevel, nBagRow, nBagCol, pData, nSize);
    };
    return OVChildMosaic::LoadTerrainTile(m_bagCache, loader, codec, m_vrpHeader.m_nBagSubRows,
                                          m_vrpHeader.m_nBagSubCols, nLevel, nRow, nCol);
}

unsigned char OVRasterImporter::BuildTerrainPyramid(OVFStream& fStream, int nBeginLevel, int nFromLevel,
                                                    enumRasterDataFromat eFormat, OVProgress& progress,
                                                    uint64_t& ulCurDataPos, Workers& workers)
{
    if (nFromLevel < nBeginLevel)
        return 1;
    // The bag's byte form holds 16-bit posts only.
    if (eFormat != RDF_Int16)
        return 0;
    if (!workers.Allocate(Workers::TerrainParents))
        return 0;

    // The child bags are read on this thread as their parent bag enters the window.
    const OVChildMosaic::BagLoader loader = [&](int nBagLevel, int nBagRow, int nBagCol, unsigned char*& pData,
                                                unsigned int& nSize) {
        return LoadRawData(fStream, ulCurDataPos, nBagLevel, nBagRow, nBagCol, pData, nSize);
    };
    OVOrderedWindow window(workers.GetCount());
    const size_t nSlots = static_cast<size_t>(window.GetSlots());
    std::vector<OVChildMosaic::BagChildren> children(nSlots);
    std::vector<OVEncodedTile> bags(nSlots);
    // Each level reads the one below it, which is written whole before the level starts.
    for (int nLevel = nFromLevel; nLevel >= nBeginLevel; --nLevel) {
        int nBeginRow = 0, nBeginCol = 0, nEndRow = 0, nEndCol = 0;
        GetDestRC(nBeginRow, nBeginCol, m_vrpHeader.m_dWest, m_vrpHeader.m_dSouth, nLevel);
        GetDestRC(nEndRow, nEndCol, m_vrpHeader.m_dEast, m_vrpHeader.m_dNorth, nLevel);
        const OVLeveIndexlInfo info = m_arrLevelIndexInfo[nLevel];
        const auto spanOf = [&](int64_t nUnit, int& nBagRow, int& nBagCol) {
            UnitToRowCol(info, nUnit, nBagRow, nBagCol);
            return SpanOfBag(nBagRow, nBagCol, nBeginRow, nBeginCol, nEndRow, nEndCol);
        };
        OVOrderedWindow::Steps steps;
        steps.prepare = [&](int64_t nUnit, int nSlot) {
            int nBagRow = 0, nBagCol = 0;
            UnitToRowCol(info, nUnit, nBagRow, nBagCol);
            OVChildMosaic::ReadBagChildren(loader, nLevel, nBagRow, nBagCol, children[static_cast<size_t>(nSlot)]);
        };
        steps.compute = [&](int64_t nUnit, int nSlot, int nWorker) {
            int nBagRow = 0, nBagCol = 0;
            const BagSpan span = spanOf(nUnit, nBagRow, nBagCol);
            ReduceParentBag(children[static_cast<size_t>(nSlot)], workers.Get(nWorker), nLevel, nBagRow, nBagCol,
                            span, bags[static_cast<size_t>(nSlot)]);
        };
        steps.write = [&](int64_t nUnit, int nSlot) {
            progress.Report();
            int nBagRow = 0, nBagCol = 0;
            spanOf(nUnit, nBagRow, nBagCol);
            return WriteTerrainBag(fStream, ulCurDataPos, nLevel, nBagRow, nBagCol, bags[static_cast<size_t>(nSlot)]) !=
                   0;
        };
        if (!window.Run(static_cast<int64_t>(OVVRPIndex::GetLevelEntries(info)), steps))
            return 0;
    }
    return 1;
}

} // namespace OVC
