// The terrain run of OVRasterMerge: bags of 4 x 4 tiles of 33 x 33 posts, built level by level
// from the finest, each reader overwriting the posts where it delivers a value that is not zero.
#include "ovrastermerge.h"

#include "ovassert.h"
#include "ovchildmosaic.h"
#include "ovencodedtile.h"
#include "ovorderedwindow.h"
#include "ovprogress.h"
#include "ovpyramidtiles.h"
#include "ovrasterdataaccessor.h"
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
#include <memory>
#include <vector>

namespace OVC {

namespace {

// Posts per tile side, tiles per bag side, posts per bag side (neighbouring tiles share edges).
const int kPosts = 33;
const int kBagTiles = 4;
const int kBagPosts = (kPosts - 1) * kBagTiles + 1;
const int kMosaicPosts = 2 * kPosts - 1;
// Level range of terrain merges: asked for 33-post tiles, two levels above the finest.
const int kTerrainRangeTileSize = 33;
const int kRangeLevelSpan = 2;
// Values of smaller magnitude count as "no elevation" and never overwrite.
const double kMinElevation = 1e-10;

// Sub-range of a bag: first and last sub-row, first and last sub-column.
enum { SubRow0 = 0, SubRow1 = 1, SubCol0 = 2, SubCol1 = 3 };

// Writes the posts of a 33 x 33 tile (row-major, stride nStride) into the merge grid at tile
// (i, j) of the bag wherever they hold an elevation.
void OverwritePosts(float* pMerge, const OVTerrainData& src, int nSrcRow0, int nSrcCol0, int i, int j)
{
    const int nStride = src.GetWidth();
    const int nCount = src.GetData() ? src.GetValueCount() : 0;
    src.ForTypedData([&](const auto* pSrc) {
        for (int r = 0; r < kPosts; ++r) {
            const int nRow = (nSrcRow0 + r) * nStride + nSrcCol0;
            float* pDst = pMerge + (32 * i + r) * kBagPosts + 32 * j;
            for (int c = 0; c < kPosts; ++c) {
                // As GetValue: 0 past the grid's values.
                const double v = nRow + c < nCount ? static_cast<double>(pSrc[nRow + c]) : 0.0;
                if (std::fabs(v) >= kMinElevation)
                    pDst[c] = static_cast<float>(v);
            }
        }
    });
}

} // namespace

// What one worker of a terrain run reuses bag after bag: its grids, its readers of the rasters
// (the host's own readers on one thread) and the child bags of the bag it works on, read for it
// by the thread that owns the output.
struct OVRasterMerge::TerrainWork
{
    TerrainWork()
        : bagBuffer(kBagTiles * kPosts, kBagTiles * kPosts, RDF_Int16), mergeGrid(kBagPosts, kBagPosts, RDF_Float32),
          readGrid(kBagPosts, kBagPosts, RDF_Float32), childMosaic(kMosaicPosts, kMosaicPosts, RDF_Float32)
    {
    }
    bool IsReady() const
    {
        return bagBuffer.GetData() && mergeGrid.GetData() && readGrid.GetData() && childMosaic.GetData();
    }

    OVTerrainData bagBuffer;   // the bag's tiles one after another, 16-bit
    OVTerrainData mergeGrid;   // the bag's elevations, 129 x 129
    OVTerrainData readGrid;    // target of a reader's area read
    OVTerrainData childMosaic; // four child tiles pasted together
    // Null on one thread: the host's readers are read.
    OVWorkerRasters* pReaders = nullptr;
    int nWorker = 0;
    OVChildMosaic::BagChildren* pChildren = nullptr;
    // Writes and reads the worker's bags (a codec is for one thread at a time).
    std::unique_ptr<OVTerrainBagCodec> pCodec{new OVTerrainBagCodec};

    // The reader of list entry idx this worker reads through.
    OVRasterDataAccessor* Reader(OVRasterDataAccessor* pHost, int idx) const
    {
        return pReaders != nullptr ? pReaders->Get(nWorker, idx) : pHost;
    }
};

unsigned char OVRasterMerge::MergeToVRPTerrain()
{
    if (!m_bConvertToLatLon)
        return 0;
    return MergeLatLonTerrainData();
}

OVTerrainData* OVRasterMerge::LoadTerrainData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow, int nCol,
                                              OVTerrainBagCodec& codec)
{
    const OVChildMosaic::BagLoader loader = [&](int nBagLevel, int nBagRow, int nBagCol, unsigned char*& pData,
                                                unsigned int& nSize) {
        return LoadRawData(fStream, ulDataEnd, nBagLevel, nBagRow, nBagCol, pData, nSize);
    };
    return OVChildMosaic::LoadTerrainTile(m_bagCache, loader, codec, m_vrpHeader.m_nBagSubRows,
                                          m_vrpHeader.m_nBagSubCols, nLevel, nRow, nCol);
}

unsigned char OVRasterMerge::MergeLatLonTerrainData()
{
    m_vrpHeader.m_eGeoGridType = GGT_VTLatLon;
    m_vrpHeader.m_eGeoReferenceType = GRT_LatLon;
    m_vrpHeader.m_eTileFileType = TFT_VBZ;
    m_vrpHeader.m_nTileSampleSize = kPosts;
    m_vrpHeader.m_nBagSubRows = kBagTiles;
    m_vrpHeader.m_nBagSubCols = kBagTiles;
    CalcLatLonGridLevelsRange(kTerrainRangeTileSize, kRangeLevelSpan);
    // Bags cached from an earlier run belong to another file.
    m_bagCache.Release();

    OVWorkerRasters readers(GetReaderList(), OVThreadCount());
    std::vector<TerrainWork> workers(static_cast<size_t>(readers.GetUsableWorkers()));
    for (size_t w = 0; w < workers.size(); ++w) {
        if (!workers[w].IsReady())
            return 0;
        workers[w].pReaders = workers.size() > 1 ? &readers : nullptr;
        workers[w].nWorker = static_cast<int>(w);
    }
    OVFStream fStream;
    uint64_t ulTotal = 0, ulCurDataPos = 0;
    if (!BeginPyramid(fStream, ulTotal, ulCurDataPos))
        return 0;
    OVProgress progress(*this, static_cast<int64_t>(ulTotal));

    const OVChildMosaic::BagLoader loader = RecordLoaderOf(fStream, ulCurDataPos);
    OVOrderedWindow window(static_cast<int>(workers.size()));
    const size_t nSlots = static_cast<size_t>(window.GetSlots());
    std::vector<OVChildMosaic::BagChildren> children(nSlots);
    std::vector<OVEncodedTile> bags(nSlots);
    // Each level may read the one below it, which is written whole before the level starts.
    for (int nLevel = m_vrpHeader.m_nEndLevel; nLevel >= m_vrpHeader.m_nBeginLevel; --nLevel) {
        int r0 = 0, c0 = 0, r1 = -1, c1 = -1;
        GetLevelRange(nLevel, r0, c0, r1, c1);
        if (r1 < r0 || c1 < c0)
            continue;
        const int br0 = r0 / kBagTiles, br1 = r1 / kBagTiles, bc0 = c0 / kBagTiles, bc1 = c1 / kBagTiles;
        const int64_t nBagCols = static_cast<int64_t>(bc1) - bc0 + 1;
        // Bag (row, col) of a unit, and the sub-range of its tiles inside the level.
        const auto bagOf = [&](int64_t nUnit, int& nBagRow, int& nBagCol, int anSub[4]) {
            nBagRow = br0 + static_cast<int>(nUnit / nBagCols);
            nBagCol = bc0 + static_cast<int>(nUnit % nBagCols);
            const int fr = nBagRow * kBagTiles, fc = nBagCol * kBagTiles;
            anSub[SubRow0] = nBagRow == br0 ? r0 - fr : 0;
            anSub[SubRow1] = nBagRow == br1 ? r1 - fr : kBagTiles - 1;
            anSub[SubCol0] = nBagCol == bc0 ? c0 - fc : 0;
            anSub[SubCol1] = nBagCol == bc1 ? c1 - fc : kBagTiles - 1;
        };
        const bool bReadsChildren = nLevel < m_vrpHeader.m_nEndLevel;
        OVOrderedWindow::Steps steps;
        steps.cancelled = [this] { return IsEscape() != 0; };
        if (bReadsChildren)
            steps.prepare = [&](int64_t nUnit, int nSlot) {
                int nBagRow = 0, nBagCol = 0, anSub[4];
                bagOf(nUnit, nBagRow, nBagCol, anSub);
                OVChildMosaic::ReadBagChildren(loader, nLevel, nBagRow, nBagCol, children[static_cast<size_t>(nSlot)]);
            };
        steps.compute = [&](int64_t nUnit, int nSlot, int nWorker) {
            TerrainWork& work = workers[static_cast<size_t>(nWorker)];
            work.pChildren = bReadsChildren ? &children[static_cast<size_t>(nSlot)] : nullptr;
            int nBagRow = 0, nBagCol = 0, anSub[4];
            bagOf(nUnit, nBagRow, nBagCol, anSub);
            OVEncodedTile& bag = bags[static_cast<size_t>(nSlot)];
            bag.Clear();
            if (MergeTerrainBag(nLevel, nBagRow * kBagTiles, nBagCol * kBagTiles, anSub, work))
                MakeTerrainBag(anSub, work, bag);
        };
        steps.write = [&](int64_t nUnit, int nSlot) {
            progress.Report();
            int nBagRow = 0, nBagCol = 0, anSub[4];
            bagOf(nUnit, nBagRow, nBagCol, anSub);
            return WriteTerrainBag(fStream, ulCurDataPos, nLevel, nBagRow, nBagCol, bags[static_cast<size_t>(nSlot)]) !=
                   0;
        };
        const int64_t nUnits = (static_cast<int64_t>(br1) - br0 + 1) * nBagCols;
        if (!window.Run(nUnits, steps))
            return EndStoppedPyramid(fStream, progress, window.WasCancelled());
    }
    return EndPyramid(fStream, progress, true);
}

bool OVRasterMerge::MergeTerrainBag(int nLevel, int fr, int fc, const int anSub[4], TerrainWork& work)
{
    OVRect2d rcRasterBouns;
    OVPyramidTiles::GetBagBounds(rcRasterBouns, nLevel, fr / kBagTiles, fc / kBagTiles, kBagTiles, kBagTiles);

    OVChildMosaic::BagChildren noChildren;
    const OVChildMosaic::TerrainLoader loader =
        OVChildMosaic::BagChildLoader(work.pChildren != nullptr ? *work.pChildren : noChildren, *work.pCodec);
    bool bHasData = false;
    work.mergeGrid.ZeroAll();
    float* pMerge = work.mergeGrid.GetFloatData();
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
        if (pAccessor->HasGridLevel(nLevel)) {
            for (int i = anSub[SubRow0]; i <= anSub[SubRow1]; ++i)
                for (int j = anSub[SubCol0]; j <= anSub[SubCol1]; ++j) {
                    OVTerrainData* pTempLevelData = nullptr;
                    pAccessor->ReadTerrainTile(&pTempLevelData, nLevel, fr + i, fc + j);
                    std::unique_ptr<OVTerrainData> pTile(pTempLevelData);
                    // Tiles of another size cannot be placed post by post.
                    if (!pTile || pTile->GetWidth() != kPosts || pTile->GetHeight() != kPosts)
                        continue;
                    bHasData = true;
                    OverwritePosts(pMerge, *pTile, 0, 0, i, j);
                }
        } else if (nLevel == info.m_nEndLevel) {
            // A reader may leave posts it does not reach untouched: nothing of the previous bag
            // may pass for an elevation.
            work.readGrid.ZeroAll();
            if (pAccessor->ReadTerrainRect(&work.readGrid, &rcRasterBouns, 0) != OVRasterDataAccessor::RR_Read)
                continue;
            bHasData = true;
            for (int i = anSub[SubRow0]; i <= anSub[SubRow1]; ++i)
                for (int j = anSub[SubCol0]; j <= anSub[SubCol1]; ++j)
                    OverwritePosts(pMerge, work.readGrid, 32 * i, 32 * j, i, j);
        } else {
            const OVGridLevelInfo& level = info.m_arrLevels[nLevel];
            for (int i = anSub[SubRow0]; i <= anSub[SubRow1]; ++i)
                for (int j = anSub[SubCol0]; j <= anSub[SubCol1]; ++j) {
                    const int nRow = fr + i, nCol = fc + j;
                    if (nRow < level.m_nBeginRow || nRow > level.m_nEndRow || nCol < level.m_nBeginCol ||
                        nCol > level.m_nEndCol)
                        continue;
                    bool bAny = false;
                    std::unique_ptr<OVTerrainData> pResampled(OVChildMosaic::ReduceTerrainChildren(
                        loader, work.childMosaic, kPosts, nLevel, nRow, nCol, bAny));
                    if (!bAny)
                        continue;
                    bHasData = true;
                    if (pResampled)
                        OverwritePosts(pMerge, *pResampled, 0, 0, i, j);
                }
        }
    }
    return bHasData;
}

void OVRasterMerge::MakeTerrainBag(const int anSub[4], TerrainWork& work, OVEncodedTile& bag) const
{
    double dMinTVal = 0.0, dMaxTVal = 0.0;
    work.mergeGrid.CalcMinMax(dMinTVal, dMaxTVal);
    const float fScale = OVUtility::CalcTerrainBagScale(std::max(std::fabs(dMinTVal), std::fabs(dMaxTVal)));

    const float* pMerge = work.mergeGrid.GetFloatData();
    short* pBag = work.bagBuffer.GetInt16Data();
    int k = 0;
    for (int i = anSub[SubRow0]; i <= anSub[SubRow1]; ++i)
        for (int j = anSub[SubCol0]; j <= anSub[SubCol1]; ++j) {
            for (int r = 0; r < kPosts; ++r)
                for (int c = 0; c < kPosts; ++c)
                    pBag[k + r * kPosts + c] = OVTerrainData::ToInt16Value(
                        pMerge[(32 * i + r) * kBagPosts + 32 * j + c] * static_cast<double>(fScale));
            k += kPosts * kPosts;
        }
    bag.CompressTerrainBag(work.bagBuffer.GetInt16Data(), kPosts, k, anSub[SubRow0], anSub[SubCol0],
                           anSub[SubRow1] - anSub[SubRow0] + 1, anSub[SubCol1] - anSub[SubCol0] + 1, fScale,
                           *work.pCodec);
}

unsigned char OVRasterMerge::WriteTerrainBag(OVFStream& fStream, uint64_t& ulCurDataPos, int nLevel, int nBagRow,
                                             int nBagCol, const OVEncodedTile& bag)
{
    if (bag.IsEmptySetRecord()) {
        // Named as the importer's report names its source: by name, not by the build's path.
        ::ovassert("nSize>0", "ovrastermerge", __LINE__);
        return 1;
    }
    return bag.Write(fStream, ulCurDataPos, GetIndexPos(nLevel, nBagRow, nBagCol));
}

} // namespace OVC
