#include "ovrasterbuildpyramid.h"

#include "ovassert.h"
#include "ovchildmosaic.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovorderedwindow.h"
#include "ovprogress.h"
#include "ovpyramidtiles.h"
#include "ovrasterfilter.h"
#include "ovstream.h"
#include "ovthreadcount.h"
#include "ovutility.h"
#include "ovvrpimageaccessor.h"
#include "ovvrpindex.h"

#include <cmath>
#include <memory>
#include <vector>

namespace OVC {

namespace {

// Zero bytes written after the header (cut where the index size field starts).
const int kHeaderFillerBytes = 128;
// The extent rule of the begin level counts 256-pixel tiles whatever the tile size.
const double kBeginLevelTileSize = 256.0;

// A finest-level record of the source as a vmi record; empty when there is none or it does not
// convert.
std::vector<unsigned char> CopyFinestRecord(const unsigned char* pData, unsigned int nSize, bool bConvert,
                                            const OVString& strSrcExt)
{
    if (pData == nullptr || nSize == 0)
        return std::vector<unsigned char>();
    if (!bConvert)
        return std::vector<unsigned char>(pData, pData + nSize);
    unsigned char* pOut = nullptr;
    unsigned int nOutSize = 0;
    if (!OVImgUtility::ConvertImageToVmi(pData, nSize, strSrcExt, pOut, nOutSize) || pOut == nullptr ||
        nOutSize == 0) {
        delete[] pOut;
        return std::vector<unsigned char>();
    }
    return OVPyramidTiles::TakeBuffer(pOut, nOutSize);
}

} // namespace

OVRasterBuildPyramid::OVRasterBuildPyramid() : m_bUseRestrictedRegion(0), m_nOneTileIndexSize(OVVRPIndex::kEntrySize)
{
}

OVRasterBuildPyramid::~OVRasterBuildPyramid()
{
    m_restrictRegion.FreeScratchBuffers();
}

int OVRasterBuildPyramid::CalcBeginLevel() const
{
    const double dWidth = m_vrpHeader.m_dEast - m_vrpHeader.m_dWest;
    const double dHeight = m_vrpHeader.m_dNorth - m_vrpHeader.m_dSouth;
    const double dSide = dWidth > dHeight ? dWidth : dHeight;
    if (!(dSide > 0.0))
        return OVVRPIndex::kMaxLevel;
    const double dLevel = std::log(720.0 / (kBeginLevelTileSize * dSide)) / std::log(2.0);
    if (!(dLevel >= 1.0))
        return 1;
    return dLevel < OVVRPIndex::kMaxLevel ? static_cast<int>(dLevel) : OVVRPIndex::kMaxLevel;
}

uint64_t OVRasterBuildPyramid::CaclTotalTiles() const
{
    return OVVRPIndex::GetTotalEntries(m_arrLevelIndexInfo, m_vrpHeader.m_nBeginLevel, m_vrpHeader.m_nEndLevel);
}

void OVRasterBuildPyramid::GetDestTileBounds(OVRect2d& rcTile, int nLevel, int nRow, int nCol) const
{
    OVPyramidTiles::GetBagBounds(rcTile, nLevel, nRow, nCol, m_vrpHeader.m_nBagSubRows, m_vrpHeader.m_nBagSubCols);
}

uint64_t OVRasterBuildPyramid::GetIndexPos(int nLevel, int nRow, int nCol) const
{
    return OVVRPIndex::GetEntryPos(m_arrLevelIndexInfo, nLevel, nRow, nCol);
}

unsigned char OVRasterBuildPyramid::LoadIndexLevelInfo()
{
    OVVRPIndex::CheckOneTileIndexSize(m_nOneTileIndexSize, "ovrasterbuildpyramid", __LINE__);
    return OVVRPIndex::BuildLevelTable(m_arrLevelIndexInfo, m_vrpHeader);
}

unsigned char OVRasterBuildPyramid::IsPointInRestricRegion(double dLon, double dLat) const
{
    return m_restrictRegion.IsPointInRestricRegion(dLon, dLat);
}

int OVRasterBuildPyramid::GetRegionValidImageData(OVRestrictRegion::MaskScratch& scratch, OVImageData* pImage,
                                                  const OVRect2d& rcTile, unsigned char*& pData, unsigned int& nSize,
                                                  const OVString& strExt) const
{
    return m_restrictRegion.GetRegionValidImageData(pImage, rcTile, pData, nSize, strExt, TFT_VMI, scratch);
}

// One position of a level in flight: read by the calling thread (the source record at the finest
// level, the children's records from the output at the coarser ones), made into a record by a
// worker.
struct OVRasterBuildPyramid::RebuildUnit
{
    int nRow = 0, nCol = 0;
    OVRect2d rcTile;
    // Whether the position meets the region (only then is it read and made).
    bool bMeets = false;
    std::unique_ptr<unsigned char[]> source;
    unsigned int nSourceSize = 0;
    OVChildMosaic::ChildRecords children;
    std::vector<unsigned char> record;
};

// What one worker of the coarser levels reuses tile after tile: its source reader (for tiles
// without children), its masking scratch, the four decoded children, the mosaic and the tile it
// reduces to.
struct OVRasterBuildPyramid::CoarserTools
{
    OVVRPImageAccessor* pSrcReader = nullptr;
    OVRestrictRegion::MaskScratch scratch;
    int nTileSize = 0;
    OVString strDestExt;
    OVChildMosaic::Children children;
    // 4 bytes a pixel, so that missing children and samples outside the region stay clear.
    OVImageData workImage;
    OVImageData mosaic;
};

std::vector<unsigned char> OVRasterBuildPyramid::GetCoarserRecord(CoarserTools& tools, const RebuildUnit& unit,
                                                                  int nLevel) const
{
    const int t = tools.nTileSize;
    const OVRect2d& rcTile = unit.rcTile;
    bool bHasData = false;
    OVChildMosaic::LoadChildren(
        OVChildMosaic::DecodingLoader(unit.children, tools.strDestExt, nLevel, unit.nRow, unit.nCol), nLevel,
        unit.nRow, unit.nCol, t, tools.children);
    if (tools.children.bAny) {
        OVChildMosaic::Compose(tools.children, tools.mosaic, t);
        bHasData = OVRasterFilter::Reduce2x2(tools.mosaic.GetData(), t, t, tools.workImage.GetData(), 4, 1) != 0;
    } else {
        bHasData = tools.pSrcReader->GetImageData(&tools.workImage, nLevel, rcTile.top, rcTile.bottom, rcTile.left,
                                                  rcTile.right, t, 1) &&
                   tools.workImage.m_bHasData;
    }
    for (std::unique_ptr<OVImageData>& pChild : tools.children.tiles)
        pChild.reset();
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (bHasData && GetRegionValidImageData(tools.scratch, &tools.workImage, rcTile, pData, nSize,
                                            tools.strDestExt) == OVRestrictRegion::MaskEncoded)
        return OVPyramidTiles::TakeBuffer(pData, nSize);
    delete[] pData;
    return std::vector<unsigned char>();
}

unsigned char OVRasterBuildPyramid::Build()
{
    m_bUseRestrictedRegion = 1;
    OVVRPImageAccessor srcReader;
    srcReader.SetDataPath(m_strSrcPath);
    // An output that is the source would be emptied before it is read.
    if (!srcReader.IsDataLoaded() || OVPyramidTiles::IsSameFile(m_strSavePath, m_strSrcPath))
        return 0;
    const OVVRPHeader srcHeader = srcReader.GetVRPHeader();
    // Children are found at twice the parent's row and column, which holds for tiles, not bags.
    if (srcHeader.m_eTileFileType == TFT_VBZ || srcHeader.m_eGeoGridType != GGT_VTLatLon ||
        srcHeader.m_nBagSubRows != 1 || srcHeader.m_nBagSubCols != 1)
        return 0;
    const int nTileSize = srcHeader.m_nTileSampleSize;
    if (nTileSize < 1 || nTileSize > OVImageData::MaxDimension / 2)
        return 0;

    // The region of this run is the source's own bounds, whatever an earlier run left behind.
    m_rcRestrict = srcHeader.GetBounds();
    if (m_rcRestrict.IsEmpty())
        return 0;
    m_vrpHeader = srcHeader;
    m_vrpHeader.SetBounds(m_rcRestrict);
    m_vrpHeader.m_nBeginLevel = CalcBeginLevel();
    m_vrpHeader.m_eTileFileType = TFT_VMI;
    // A begin level above the end level leaves a pyramid without levels: header and empty index.
    const bool bHasLevels = m_vrpHeader.m_nBeginLevel <= m_vrpHeader.m_nEndLevel;
    if (bHasLevels && !LoadIndexLevelInfo())
        return 0;
    if (!bHasLevels)
        m_arrLevelIndexInfo.RemoveAll();

    OVFStream fStream;
    const uint64_t ulTotal = bHasLevels ? CaclTotalTiles() : 0;
    uint64_t ulCurDataPos = 0;
    if (!OVVRPIndex::BeginPyramidFile(fStream, m_strSavePath, m_vrpHeader, kHeaderFillerBytes, ulTotal,
                                      OVVRPIndex::ZeroWholeBlocks, ulCurDataPos))
        return 0;
    const uint64_t ulIndexEnd = ulCurDataPos;
    const OVString strDestExt = "." + OVUtility::GetExtFromTileFileType(TFT_VMI);
    const OVString strSrcExt = "." + OVUtility::GetExtFromTileFileType(srcHeader.m_eTileFileType);
    const bool bConvertFinest = srcHeader.m_eTileFileType != TFT_VMI;

    srcReader.SetUseRestrictedRegion(1);
    srcReader.SetRestrictedRegion(m_rcRestrict);
    m_restrictRegion.SetRestrictedRegions(nullptr);
    m_restrictRegion.SetRestrictedRegion(m_rcRestrict);
    m_restrictRegion.ResetScratchBuffers(nTileSize);

    OVOrderedWindow window(OVThreadCount());
    const int nThreads = window.GetThreads();
    // Worker 0 samples through the run's own reader, the others through readers of their own.
    std::vector<std::unique_ptr<OVVRPImageAccessor>> workerReaders;
    std::vector<CoarserTools> workers(static_cast<size_t>(nThreads));
    for (int w = 0; w < nThreads; ++w) {
        CoarserTools& tools = workers[static_cast<size_t>(w)];
        if (w > 0) {
            workerReaders.emplace_back(new OVVRPImageAccessor());
            OVVRPImageAccessor& reader = *workerReaders.back();
            reader.SetDataPath(m_strSrcPath);
            reader.SetUseRestrictedRegion(1);
            reader.SetRestrictedRegion(m_rcRestrict);
        }
        tools.pSrcReader = w > 0 ? workerReaders.back().get() : &srcReader;
        tools.nTileSize = nTileSize;
        tools.strDestExt = strDestExt;
        if (!tools.workImage.Create(nTileSize, nTileSize, PF_B8G8R8A8) ||
            !tools.mosaic.Create(2 * nTileSize, 2 * nTileSize, PF_B8G8R8A8)) {
            fStream.Close();
            return 0;
        }
    }
    std::vector<RebuildUnit> units(static_cast<size_t>(window.GetSlots()));
    // Children come from the records this run has written, read back through the output stream.
    const OVChildMosaic::RecordLoader childLoader = [&](int nLevel, int nRow, int nCol, unsigned char*& pData,
                                                        unsigned int& nSize) -> unsigned char {
        pData = nullptr;
        nSize = 0;
        return OVVRPIndex::Contains(m_arrLevelIndexInfo, nLevel, nRow, nCol) &&
               OVVRPIndex::ReadRecord(fStream, ulCurDataPos, ulIndexEnd, GetIndexPos(nLevel, nRow, nCol), pData,
                                      nSize);
    };

    // The calling thread reads the finest level's records as the reader reads them, through one
    // stream rather than a file opened for every record.
    OVFStream srcStream;
    const bool bSrcOpen = srcStream.Open(m_strSrcPath, 2, 8192) != 0;
    const uint64_t ulSrcLength = bSrcOpen ? srcStream.GetLength() : 0;

    OVProgress progress(*this, static_cast<int64_t>(ulTotal));
    uint64_t ulCount = 0;
    for (int nLevel = m_vrpHeader.m_nEndLevel; bHasLevels && nLevel >= m_vrpHeader.m_nBeginLevel; --nLevel) {
        const OVLeveIndexlInfo info = m_arrLevelIndexInfo[nLevel];
        const int64_t nCols = static_cast<int64_t>(info.nEndCol) - info.nBeginCol + 1;
        const bool bFinest = nLevel == m_vrpHeader.m_nEndLevel;
        OVOrderedWindow::Steps steps;
        steps.cancelled = [this] { return IsEscape() != 0; };
        steps.prepare = [&](int64_t nUnit, int nSlot) {
            RebuildUnit& unit = units[static_cast<size_t>(nSlot)];
            unit.nRow = info.nBeginRow + static_cast<int>(nUnit / nCols);
            unit.nCol = info.nBeginCol + static_cast<int>(nUnit % nCols);
            GetDestTileBounds(unit.rcTile, nLevel, unit.nRow, unit.nCol);
            unit.bMeets = OVPyramidTiles::RectsMeet(unit.rcTile, m_rcRestrict);
            unit.source.reset();
            unit.nSourceSize = 0;
            if (!unit.bMeets)
                return;
            if (!bFinest) {
                OVChildMosaic::ReadChildRecords(childLoader, nLevel, unit.nRow, unit.nCol, unit.children);
                return;
            }
            unsigned char* pData = nullptr;
            unsigned int nSize = 0;
            srcStream.ClearFail();
            const bool bRead = bSrcOpen &&
                               OVVRPIndex::ReadRecord(srcStream, ulSrcLength, srcReader.m_arrLevelIndexInfo,
                                                      srcHeader.m_nEndLevel, nLevel, unit.nRow, unit.nCol, pData,
                                                      nSize) &&
                               pData != nullptr;
            unit.source.reset(bRead ? pData : nullptr);
            unit.nSourceSize = bRead ? nSize : 0;
            if (!bRead)
                delete[] pData;
        };
        steps.compute = [&](int64_t, int nSlot, int nWorker) {
            RebuildUnit& unit = units[static_cast<size_t>(nSlot)];
            unit.record.clear();
            if (!unit.bMeets)
                return;
            if (bFinest)
                unit.record = CopyFinestRecord(unit.source.get(), unit.nSourceSize, bConvertFinest, strSrcExt);
            else
                unit.record = GetCoarserRecord(workers[static_cast<size_t>(nWorker)], unit, nLevel);
            unit.source.reset();
            for (std::unique_ptr<unsigned char[]>& pRecord : unit.children.records)
                pRecord.reset();
        };
        steps.write = [&](int64_t, int nSlot) {
            progress.Report();
            ++ulCount;
            const RebuildUnit& unit = units[static_cast<size_t>(nSlot)];
            return unit.record.empty() ||
                   OVVRPIndex::WriteRecord(fStream, ulCurDataPos, GetIndexPos(nLevel, unit.nRow, unit.nCol),
                                           unit.record.data(), static_cast<unsigned int>(unit.record.size()));
        };
        if (!window.Run(static_cast<int64_t>(OVVRPIndex::GetLevelEntries(info)), steps)) {
            fStream.Close();
            return 0;
        }
    }
    if (ulCount > ulTotal)
        ovassert("nCount<=ulTotalTiles", "ovrasterbuildpyramid", __LINE__);
    if (!fStream.CloseChecked())
        return 0;
    if (IsEscape())
        return 1;
    progress.Finish();
    return 1;
}

} // namespace OVC
