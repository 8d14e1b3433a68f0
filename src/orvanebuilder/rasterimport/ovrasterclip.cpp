#include "ovrasterclip.h"

#include "ovassert.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovprogress.h"
#include "ovpyramidtiles.h"
#include "ovterraintilebag.h"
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
    m_rcClip = OVRect2d(dWest, dNorth, dEast, dSouth);
    m_nBeginLevel = nBeginLevel;
    m_nEndLevel = nEndLevel;
}

void OVRasterClip::SetRestrictedRegions(OVFeatureList* pList)
{
    m_restrictRegion.SetRestrictedRegions(pList);
    m_rcRestrict = m_restrictRegion.GetRestrictedRegion();
}

unsigned char OVRasterClip::Clip()
{
    if (!m_srcStream.Open(m_strSrcPath, 2, 8192))
        return 0;
    m_ulSrcLength = m_srcStream.GetLength();
    OVVRPHeader srcHeader;
    const bool bSrcOk = srcHeader.Load(m_srcStream) && OVVRPIndex::IsUsableHeader(srcHeader) &&
                        srcHeader.m_eGeoGridType == GGT_VTLatLon && LoadSrcIndexLevelInfo(srcHeader);
    if (!bSrcOk) {
        m_srcStream.Close();
        return 0;
    }
    m_srcHeader = srcHeader;
    m_vrpHeader = srcHeader;
    const bool bTerrain = srcHeader.m_eTileFileType == TFT_VBZ;
    m_vrpHeader.m_eTileFileType = bTerrain ? TFT_VBZ : TFT_VMI;

    if (m_rcRestrict.IsEmpty())
        m_rcRestrict = m_rcClip;
    else
        m_rcRestrict.IntersectRect(m_rcClip);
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

    OVProgress progress(*this, static_cast<int64_t>(ulTotal));
    uint64_t ulCount = 0;
    std::vector<unsigned char> record;
    bool bWriteFailed = false;
    for (int nLevel = m_vrpHeader.m_nBeginLevel; nLevel <= m_vrpHeader.m_nEndLevel && !bWriteFailed; ++nLevel) {
        const OVLeveIndexlInfo& info = m_arrDestLevelIndexInfo[nLevel];
        for (int nRow = info.nBeginRow; nRow <= info.nEndRow && !bWriteFailed; ++nRow) {
            for (int nCol = info.nBeginCol; nCol <= info.nEndCol; ++nCol) {
                if (IsEscape()) {
                    fStream.Close();
                    m_srcStream.Close();
                    return 0;
                }
                progress.Report();
                ++ulCount;
                OVRect2d rcTile;
                GetDestTileBounds(rcTile, nLevel, nRow, nCol);
                if (!OVPyramidTiles::RectsMeet(rcTile, m_rcRestrict))
                    continue;
                const unsigned char bRecord =
                    bTerrain ? GetClipTerrainData(nLevel, nRow, nCol, rcTile, record)
                             : GetClipImageData(nLevel, nRow, nCol, strSrcExt, rcTile, strDestExt, record);
                if (!bRecord || record.empty())
                    continue;
                if (!OVVRPIndex::WriteRecord(fStream, ulCurDataPos, GetDestIndexPos(nLevel, nRow, nCol), record.data(),
                                             static_cast<unsigned int>(record.size()))) {
                    bWriteFailed = true;
                    break;
                }
            }
        }
    }
    if (ulCount > ulTotal)
        ovassert("nCount<=nTotalTiles", "ovrasterclip", __LINE__);
    m_srcStream.Close();
    const unsigned char bClosed = fStream.CloseChecked();
    if (bWriteFailed || !bClosed)
        return 0;
    if (IsEscape())
        return 1;
    progress.Finish();
    return 1;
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

void OVRasterClip::GetDestTileBounds(OVRect2d& rcTile, int nLevel, int nRow, int nCol) const
{
    OVPyramidTiles::GetBagBounds(rcTile, nLevel, nRow, nCol, m_vrpHeader.m_nBagSubRows, m_vrpHeader.m_nBagSubCols);
}

unsigned char OVRasterClip::LoadSrcIndexLevelInfo(const OVVRPHeader& srcHeader)
{
    OVVRPIndex::CheckOneTileIndexSize(m_nOneTileIndexSize, "ovrasterclip", __LINE__);
    return OVVRPIndex::BuildLevelTable(m_arrSrcLevelIndexInfo, srcHeader);
}

unsigned char OVRasterClip::LoadRawData(int nLevel, int nRow, int nCol, unsigned char*& pData, unsigned int& nSize)
{
    if (!m_srcStream.IsOpen() || nLevel < m_srcHeader.m_nBeginLevel || nLevel > m_srcHeader.m_nEndLevel)
        return 0;
    m_srcStream.ClearFail();
    return OVVRPIndex::ReadRecord(m_srcStream, m_ulSrcLength, m_arrSrcLevelIndexInfo, m_srcHeader.m_nEndLevel, nLevel,
                                  nRow, nCol, pData, nSize);
}

OVImageData* OVRasterClip::LoadImageData(int nLevel, int nRow, int nCol, const OVString& strExt)
{
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (!LoadRawData(nLevel, nRow, nCol, pData, nSize))
        return nullptr;
    return OVVRPIndex::DecodeImageRecord(pData, nSize, strExt);
}

OVTerrainTileBag* OVRasterClip::LoadTerrainData(int nLevel, int nRow, int nCol)
{
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (!LoadRawData(nLevel, nRow, nCol, pData, nSize))
        return nullptr;
    std::unique_ptr<OVTerrainTileBag> pBag(new OVTerrainTileBag(nLevel, nRow, nCol));
    const unsigned char bLoaded = pBag->Load(pData, nSize);
    delete[] pData;
    return bLoaded && !pBag->IsEmpty() ? pBag.release() : nullptr;
}

unsigned char OVRasterClip::GetClipImageData(int nLevel, int nRow, int nCol, const OVString& strSrcExt,
                                             const OVRect2d& rcTile, const OVString& strDestExt,
                                             std::vector<unsigned char>& record)
{
    record.clear();
    std::unique_ptr<OVImageData> pImage(LoadImageData(nLevel, nRow, nCol, strSrcExt));
    if (!pImage || pImage->GetData() == nullptr)
        return 0;
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (IsBoundsInRestricRegion(rcTile)) {
        if (!OVImgUtility::SaveImageToMemory(pImage->GetData(), pImage->GetWidth(), pImage->GetHeight(),
                                             8 * pImage->GetPixelSize(), pData, nSize, strDestExt)) {
            delete[] pData;
            return 0;
        }
    } else if (m_restrictRegion.GetRegionValidImageData(pImage.get(), rcTile, pData, nSize, strDestExt,
                                                        m_vrpHeader.m_eTileFileType) !=
               OVRestrictRegion::MaskEncoded) {
        return 0;
    }
    if (pData == nullptr || nSize == 0) {
        delete[] pData;
        return 0;
    }
    record = OVPyramidTiles::TakeBuffer(pData, nSize);
    return 1;
}

unsigned char OVRasterClip::GetClipTerrainData(int nLevel, int nRow, int nCol, const OVRect2d& rcTile,
                                               std::vector<unsigned char>& record)
{
    record.clear();
    std::unique_ptr<OVTerrainTileBag> pBag(LoadTerrainData(nLevel, nRow, nCol));
    if (!pBag)
        return 0;
    if (!IsBoundsInRestricRegion(rcTile))
        return GetRegionValidTerrainData(*pBag, nLevel, rcTile, record);
    if (pBag->m_pCompressedData == nullptr && !pBag->CompressData(pBag->m_eCompressType, m_bagCodec))
        return 0;
    record = pBag->Serialize();
    return record.empty() ? 0 : 1;
}

unsigned char OVRasterClip::GetRegionValidTerrainData(OVTerrainTileBag& bag, int nLevel, const OVRect2d& rcTile,
                                                      std::vector<unsigned char>& record)
{
    if (!bag.UnCompressData(m_bagCodec))
        return 0;
    // The tile edge comes from the position being clipped, never from what the bag's bytes say.
    const double dEdge = 360.0 / std::ldexp(1.0, nLevel);
    const int nTileSize = bag.m_nTileSize;
    const double dStep = nTileSize > 1 ? dEdge / (nTileSize - 1) : dEdge;
    bool bHasData = false;
    for (int q = bag.m_nFirstSubRow; q < bag.m_nFirstSubRow + bag.m_nSubRows; ++q) {
        const double dLat0 = rcTile.bottom + q * dEdge;
        for (int r = bag.m_nFirstSubCol; r < bag.m_nFirstSubCol + bag.m_nSubCols; ++r) {
            const double dLon0 = rcTile.left + r * dEdge;
            for (int s = 0; s < nTileSize; ++s) {
                for (int p = 0; p < nTileSize; ++p) {
                    if (!IsPointInRestricRegion(dLon0 + p * dStep, dLat0 + s * dStep)) {
                        bag.SetValue(q, r, s, p, 0.0);
                        continue;
                    }
                    const double dValue = bag.GetValue(q, r, s, p);
                    if (dValue >= kNoTerrainValue || dValue <= -kNoTerrainValue)
                        bHasData = true;
                }
            }
        }
    }
    if (!bHasData || !bag.CompressData(bag.m_eCompressType, m_bagCodec))
        return 0;
    record = bag.Serialize();
    return record.empty() ? 0 : 1;
}

unsigned char OVRasterClip::IsBoundsInRestricRegion(const OVRect2d& rcTile) const
{
    return m_restrictRegion.IsBoundsInRestricRegion(rcTile);
}

unsigned char OVRasterClip::IsPointInRestricRegion(double dLon, double dLat) const
{
    return m_restrictRegion.IsPointInRestricRegion(dLon, dLat);
}

} // namespace OVC
