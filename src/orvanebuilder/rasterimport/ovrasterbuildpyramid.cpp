#include "ovrasterbuildpyramid.h"

#include "ovassert.h"
#include "ovchildmosaic.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovprogress.h"
#include "ovpyramidtiles.h"
#include "ovrasterfilter.h"
#include "ovstream.h"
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
std::vector<unsigned char> CopyFinestRecord(OVVRPImageAccessor& srcReader, int nLevel, int nRow, int nCol,
                                            bool bConvert, const OVString& strSrcExt)
{
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (!srcReader.LoadRawData(nLevel, nRow, nCol, pData, nSize) || pData == nullptr || nSize == 0) {
        delete[] pData;
        return std::vector<unsigned char>();
    }
    if (!bConvert)
        return OVPyramidTiles::TakeBuffer(pData, nSize);
    unsigned char* pOut = nullptr;
    unsigned int nOutSize = 0;
    const unsigned char bConverted = OVImgUtility::ConvertImageToVmi(pData, nSize, strSrcExt, pOut, nOutSize);
    delete[] pData;
    if (!bConverted || pOut == nullptr || nOutSize == 0) {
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

int OVRasterBuildPyramid::GetRegionValidImageData(OVImageData* pImage, const OVRect2d& rcTile, unsigned char*& pData,
                                                  unsigned int& nSize, const OVString& strExt)
{
    return m_restrictRegion.GetRegionValidImageData(pImage, rcTile, pData, nSize, strExt, TFT_VMI);
}

// What the coarser levels of one run work with: the source reader (for tiles without children),
// the loader of the output's own records, the mosaic of four children and the tile it reduces to.
struct OVRasterBuildPyramid::CoarserTools
{
    CoarserTools(OVVRPImageAccessor& reader, int nSize, const OVString& strExt)
        : srcReader(reader), nTileSize(nSize), strDestExt(strExt), workImage(nSize, nSize, PF_B8G8R8A8),
          mosaic(2 * nSize, 2 * nSize, PF_B8G8R8A8)
    {
    }

    OVVRPImageAccessor& srcReader;
    const int nTileSize;
    const OVString strDestExt;
    OVChildMosaic::ChildLoader loader;
    OVChildMosaic::Children children;
    // 4 bytes a pixel, so that missing children and samples outside the region stay clear.
    OVImageData workImage;
    OVImageData mosaic;
};

std::vector<unsigned char> OVRasterBuildPyramid::GetCoarserRecord(CoarserTools& tools, int nLevel, int nRow, int nCol,
                                                                  const OVRect2d& rcTile)
{
    const int t = tools.nTileSize;
    bool bHasData = false;
    OVChildMosaic::LoadChildren(tools.loader, nLevel, nRow, nCol, t, tools.children);
    if (tools.children.bAny) {
        OVChildMosaic::Compose(tools.children, tools.mosaic, t);
        bHasData = OVRasterFilter::Reduce2x2(tools.mosaic.GetData(), t, t, tools.workImage.GetData(), 4, 1) != 0;
    } else {
        bHasData = tools.srcReader.GetImageData(&tools.workImage, nLevel, rcTile.top, rcTile.bottom, rcTile.left,
                                                rcTile.right, t, 1) &&
                   tools.workImage.m_bHasData;
    }
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (bHasData && GetRegionValidImageData(&tools.workImage, rcTile, pData, nSize, tools.strDestExt) ==
                        OVRestrictRegion::MaskEncoded)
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

    CoarserTools coarser(srcReader, nTileSize, strDestExt);
    if (coarser.workImage.GetData() == nullptr || coarser.mosaic.GetData() == nullptr) {
        fStream.Close();
        return 0;
    }
    // Children come from the records this run has written, read back through the output stream.
    coarser.loader = [&](int nLevel, int nRow, int nCol) -> OVImageData* {
        unsigned char* pData = nullptr;
        unsigned int nSize = 0;
        if (!OVVRPIndex::Contains(m_arrLevelIndexInfo, nLevel, nRow, nCol) ||
            !OVVRPIndex::ReadRecord(fStream, ulCurDataPos, ulIndexEnd, GetIndexPos(nLevel, nRow, nCol), pData, nSize))
            return nullptr;
        return OVVRPIndex::DecodeImageRecord(pData, nSize, strDestExt);
    };

    OVProgress progress(*this, static_cast<int64_t>(ulTotal));
    uint64_t ulCount = 0;
    for (int nLevel = m_vrpHeader.m_nEndLevel; bHasLevels && nLevel >= m_vrpHeader.m_nBeginLevel; --nLevel) {
        const OVLeveIndexlInfo info = m_arrLevelIndexInfo[nLevel];
        for (int nRow = info.nBeginRow; nRow <= info.nEndRow; ++nRow) {
            for (int nCol = info.nBeginCol; nCol <= info.nEndCol; ++nCol) {
                if (IsEscape()) {
                    fStream.Close();
                    return 0;
                }
                progress.Report();
                ++ulCount;
                OVRect2d rcTile;
                GetDestTileBounds(rcTile, nLevel, nRow, nCol);
                if (!OVPyramidTiles::RectsMeet(rcTile, m_rcRestrict))
                    continue;
                const std::vector<unsigned char> record = nLevel == m_vrpHeader.m_nEndLevel
                             ? CopyFinestRecord(srcReader, nLevel, nRow, nCol, bConvertFinest, strSrcExt)
                             : GetCoarserRecord(coarser, nLevel, nRow, nCol, rcTile);
                if (record.empty())
                    continue;
                if (!OVVRPIndex::WriteRecord(fStream, ulCurDataPos, GetIndexPos(nLevel, nRow, nCol), record.data(),
                                             static_cast<unsigned int>(record.size()))) {
                    fStream.Close();
                    return 0;
                }
            }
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
