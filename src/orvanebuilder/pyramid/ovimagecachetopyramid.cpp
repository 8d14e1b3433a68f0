#include "ovimagecachetopyramid.h"

#include "ovassert.h"
#include "ovcachedescription.h"
#include "ovfile.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovmarkup.h"
#include "ovmath.h"
#include "ovorderedwindow.h"
#include "ovprogress.h"
#include "ovpyramidtiles.h"
#include "ovsafename.h"
#include "ovsourcecopies.h"
#include "ovstream.h"
#include "ovthreadcount.h"
#include "ovutility.h"
#include "ovvrpimageaccessor.h"
#include "ovvrpindex.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace OVC {

// Zero bytes written after the header (the rest up to offset 180 is left to the index size field).
static const int kHeaderFillerBytes = 128;

// "jpeg" and "jpg" name one format: copying such a tile keeps its bytes instead of re-encoding
// a lossy picture. Other extensions are compared as text, without regard to case.
static bool IsSameTileExt(const OVString& strSrcExt, const OVString& strDestExt)
{
    if (strSrcExt.CompareNoCase(strDestExt) == 0)
        return true;
    const OVETileFileType eSrc = OVUtility::GetTileFileTypeFromExt(strSrcExt);
    return eSrc == TFT_JPG && eSrc == OVUtility::GetTileFileTypeFromExt(strDestExt);
}

OVImageCacheToPyramid::OVImageCacheToPyramid()
    : m_strCacheTileFileExt("jpeg"), m_nSrcCacheType(0), m_bConvertToLatLon(1), m_bUseRestrictedRegion(0),
      m_nOneTileIndexSize(OVVRPIndex::kEntrySize)
{
}

OVImageCacheToPyramid::~OVImageCacheToPyramid()
{
    m_restrictRegion.FreeScratchBuffers();
}

void OVImageCacheToPyramid::SetTileBagInfo(int nRows, int nCols)
{
    m_vrpHeader.m_nBagSubRows = nRows;
    m_vrpHeader.m_nBagSubCols = nCols;
}

void OVImageCacheToPyramid::SetConvertToLatLon(unsigned char bConvert)
{
    m_bConvertToLatLon = bConvert ? 1 : 0;
    m_vrpHeader.m_eGeoReferenceType = GRT_LatLon;
}

unsigned char OVImageCacheToPyramid::LoadQIT(const OVString& strPath)
{
    const OVString strDir = OVFile::GetDir(strPath);
    OVMarkup xml;
    if (!xml.Load(strPath))
        return 0;
    if (!xml.FindElem("DataDefine"))
        return 0;
    // Read into copies: a damaged description changes nothing.
    OVVRPHeader header = m_vrpHeader;
    OVString strCachePath = m_strCachePath;
    OVString strExt = m_strCacheTileFileExt;
    // Each element is looked for after the one found before it, in the order the cache
    // converter writes them; missing ones keep their values.
    if (xml.FindChildElem("FileSize"))
        header.m_nTileSampleSize = std::atoi(xml.GetChildData().c_str());
    if (xml.FindChildElem("LocalPath"))
        strCachePath = OVFile::GetFttpAbsolutePath(strDir, xml.GetChildData());
    if (xml.FindChildElem("FileExt")) {
        strExt = xml.GetChildData();
        // An extension that names no tile file type leaves the pyramid's type as it was (the
        // cache's tiles are then converted to it).
        const int nType = static_cast<int>(OVUtility::GetTileFileTypeFromExt(strExt));
        if (nType >= TFT_JPG && nType <= TFT_VBZ)
            header.m_eTileFileType = static_cast<OVETileFileType>(nType);
    }
    OVCacheDescription::ReadRange(xml, header);
    header.m_eGeoGridType = GGT_VTLatLon;

    // A tile size no image can have, levels past the grid, bounds that are not numbers, or an
    // extension other than a few letters or digits (which could lead the tile reads out of the
    // cache) make the description unusable.
    if (header.m_nTileSampleSize < 1 || header.m_nTileSampleSize > OVImageData::MaxDimension ||
        !OVVRPIndex::IsUsableHeader(header) || !internal::IsPlainFileExt(strExt.str()))
        return 0;
    m_vrpHeader = header;
    m_strCachePath = strCachePath;
    m_strCacheTileFileExt = strExt;
    return 1;
}

unsigned char OVImageCacheToPyramid::Convert()
{
    if (!m_restrictRegion.RestrictHeaderBounds(m_vrpHeader))
        return 0;
    // Only image records can be written (jpg, bmp, png, vmi); a header of another type could not
    // be read back as an image pyramid.
    const int nType = static_cast<int>(m_vrpHeader.m_eTileFileType);
    if (nType < TFT_JPG || nType > TFT_VMI)
        return 0;

    if (m_nSrcCacheType == 0 || m_nSrcCacheType == 3)
        return ConvertGoogleCache();
    if (m_nSrcCacheType == 1)
        return ConvertVeltraneCache();
    return 0;
}

void OVImageCacheToPyramid::GetDestRC(int& nRow, int& nCol, double dLon, double dLat, int nLevel) const
{
    if (m_vrpHeader.m_eGeoGridType != 0)
        return;
    OVMath::CaclRowCol(nRow, nCol, dLon, dLat, nLevel);
}

uint64_t OVImageCacheToPyramid::CaclTotalTiles()
{
    return OVVRPIndex::GetTotalEntries(m_arrLevelIndexInfo, m_vrpHeader.m_nBeginLevel, m_vrpHeader.m_nEndLevel);
}

unsigned char OVImageCacheToPyramid::CalcIndexLevelInfo()
{
    OVVRPIndex::CheckOneTileIndexSize(m_nOneTileIndexSize, "ovimagecachetopyramid", __LINE__);
    return OVVRPIndex::BuildLevelTable(m_arrLevelIndexInfo, m_vrpHeader.m_dWest, m_vrpHeader.m_dSouth,
                                       m_vrpHeader.m_dEast, m_vrpHeader.m_dNorth, m_vrpHeader.m_nBeginLevel,
                                       m_vrpHeader.m_nEndLevel, 1, 1, m_vrpHeader.m_eGeoGridType);
}

uint64_t OVImageCacheToPyramid::GetIndexPos(int nLevel, int nRow, int nCol) const
{
    return OVVRPIndex::GetEntryPos(m_arrLevelIndexInfo, nLevel, nRow, nCol);
}

unsigned char OVImageCacheToPyramid::IsPointInRestricRegion(double x, double y) const
{
    return m_restrictRegion.IsPointInRestricRegion(x, y);
}

unsigned char OVImageCacheToPyramid::IsBoundsInRestricRegion(const OVRect2d& rcTile) const
{
    return m_restrictRegion.IsBoundsInRestricRegion(rcTile);
}

unsigned char OVImageCacheToPyramid::IsMaskingType() const
{
    return m_vrpHeader.m_eTileFileType == TFT_PNG || m_vrpHeader.m_eTileFileType == TFT_VMI ? 1 : 0;
}

unsigned char OVImageCacheToPyramid::HasTileSource(unsigned char bFromCache) const
{
    if (!bFromCache)
        return m_accessorManager.GetAccessorCount() > 0 ? 1 : 0;
    // An empty path leaves the tile paths relative to the working folder.
    return m_strCachePath.IsEmpty() || OVFile::IsDirectory(m_strCachePath) ? 1 : 0;
}

unsigned char OVImageCacheToPyramid::IsOutputASource() const
{
    const OVList<OVImageAccessor*>& sources = m_accessorManager.m_listAccessors;
    OVList<OVImageAccessor*>::POSITION pos = sources.GetHeadPosition();
    while (!sources.IsEOF(pos)) {
        const OVVRPImageAccessor* pPyramid = dynamic_cast<const OVVRPImageAccessor*>(sources.GetNext(pos));
        if (pPyramid != nullptr && OVPyramidTiles::IsSameFile(m_strSavePath, pPyramid->GetDataPath()))
            return 1;
    }
    return 0;
}

unsigned char OVImageCacheToPyramid::ConvertGoogleCache()
{
    return WritePyramid(0);
}

unsigned char OVImageCacheToPyramid::ConvertVeltraneCache()
{
    return WritePyramid(1);
}

// One tile position on its way into the pyramid: sampled (from the sources) or read (from the
// cache tree), masked and encoded on the calling thread or a worker, written by the calling
// thread. Reused position after position.
struct OVImageCacheToPyramid::TileUnit
{
    OVImageData image;
    bool bSampled = false;
    std::unique_ptr<unsigned char[]> pRecord;
    unsigned int nRecord = 0;
};

// What the workers of one run share: the window, their source copies and masking scratch, and
// the slots' tiles.
struct OVImageCacheToPyramid::RunWork
{
    RunWork(OVImageCacheToPyramid& conv, unsigned char bFromCache)
        : window(OVThreadCount()), bThreads(window.GetThreads() > 1),
          copies(bFromCache || !bThreads ? std::vector<OVImageAccessor*>() : conv.GetSources(), window.GetThreads()),
          scratch(static_cast<size_t>(window.GetThreads())), units(static_cast<size_t>(window.GetSlots()))
    {
    }

    OVOrderedWindow window;
    const bool bThreads;
    OVSourceCopies copies;
    std::vector<OVRestrictRegion::MaskScratch> scratch;
    std::vector<TileUnit> units;
};

std::vector<OVImageAccessor*> OVImageCacheToPyramid::GetSources() const
{
    std::vector<OVImageAccessor*> arrSources;
    const OVList<OVImageAccessor*>& sources = m_accessorManager.m_listAccessors;
    OVList<OVImageAccessor*>::POSITION pos = sources.GetHeadPosition();
    while (!sources.IsEOF(pos))
        arrSources.push_back(sources.GetNext(pos));
    return arrSources;
}

unsigned char OVImageCacheToPyramid::IsTileAwayFromRestriction(const OVRect2d& rcTile) const
{
    return m_bUseRestrictedRegion && !OVPyramidTiles::RectsMeet(m_restrictRegion.m_rcRestrictedRegion, rcTile) ? 1 : 0;
}

unsigned char OVImageCacheToPyramid::WritePyramid(unsigned char bFromCache)
{
    // A header with another tile size could not be read back; sampling needs two pixels a side
    // (the first and last on the tile's edges).
    const int nSize = m_vrpHeader.m_nTileSampleSize;
    if (nSize < (bFromCache ? 1 : 2) || nSize > OVImageData::MaxDimension)
        return 0;
    // This writer addresses tiles, not bags; a reader divides by the header's bag sizes.
    m_vrpHeader.m_nBagSubRows = 1;
    m_vrpHeader.m_nBagSubCols = 1;
    if (!CalcIndexLevelInfo() || !HasTileSource(bFromCache) || (!bFromCache && IsOutputASource()))
        return 0;
    const uint64_t ulTotalTiles = CaclTotalTiles();

    OVFStream fStream;
    uint64_t ulCurDataPos = 0;
    if (!OVVRPIndex::BeginPyramidFile(fStream, m_strSavePath, m_vrpHeader, kHeaderFillerBytes, ulTotalTiles,
                                      OVVRPIndex::ZeroWholeBlocks, ulCurDataPos))
        return 0;
    if (!bFromCache) {
        m_accessorManager.SetRestrictedRegion(m_restrictRegion.m_rcRestrictedRegion);
        m_accessorManager.SetUseRestrictedRegion(m_bUseRestrictedRegion);
    }

    const OVString strDestTileFileExt = "." + OVUtility::GetExtFromTileFileType(m_vrpHeader.m_eTileFileType);
    const OVString strSrcTileFileExt = "." + m_strCacheTileFileExt;
    m_restrictRegion.ResetScratchBuffers(nSize);

    // Made after the sources got the restriction, which their copies take over. Workers sample
    // copies of the sources when every source can be copied; otherwise the calling thread samples
    // the sources, tile after tile in the order of one thread, into the one work image, and the
    // workers mask and encode.
    RunWork work(*this, bFromCache);
    const bool bSampleHere = !bFromCache && work.bThreads && !work.copies.IsUsable();
    OVImageData workImage;
    if (!bFromCache) {
        const bool bPng = m_strCacheTileFileExt.CompareNoCase("png") == 0;
        const enumPixelFormat eFormat = bPng ? PF_B8G8R8A8 : PF_B8G8R8;
        bool bMade = workImage.Create(nSize, nSize, eFormat) != 0;
        for (TileUnit& unit : work.units)
            bMade = bMade && unit.image.Create(nSize, nSize, eFormat) != 0;
        if (!bMade) {
            fStream.Close();
            return 0;
        }
    }

    OVProgress progress(*this, static_cast<int64_t>(ulTotalTiles));
    uint64_t nCount = 0;
    for (int nLevel = m_vrpHeader.m_nBeginLevel; nLevel <= m_vrpHeader.m_nEndLevel; ++nLevel) {
        const OVLeveIndexlInfo& info = m_arrLevelIndexInfo[nLevel];
        const int64_t nCols = info.nEndCol >= info.nBeginCol ? static_cast<int64_t>(info.nEndCol) - info.nBeginCol + 1 : 0;
        const auto rowOf = [&](int64_t nUnit) { return info.nBeginRow + static_cast<int>(nUnit / nCols); };
        const auto colOf = [&](int64_t nUnit) { return info.nBeginCol + static_cast<int>(nUnit % nCols); };
        const auto boundsOf = [&](int64_t nUnit) { return OVMath::CalcTileBounds(nLevel, rowOf(nUnit), colOf(nUnit)); };

        OVOrderedWindow::Steps steps;
        steps.cancelled = [this] { return IsEscape() != 0; };
        if (bSampleHere)
            steps.prepare = [&](int64_t nUnit, int nSlot) {
                TileUnit& unit = work.units[static_cast<size_t>(nSlot)];
                const OVRect2d rcTile = boundsOf(nUnit);
                unit.bSampled = !IsTileAwayFromRestriction(rcTile) &&
                                SampleTile(m_accessorManager, workImage, nLevel, rcTile) &&
                                CopyPicture(workImage, unit.image);
            };
        steps.compute = [&](int64_t nUnit, int nSlot, int nWorker) {
            TileUnit& unit = work.units[static_cast<size_t>(nSlot)];
            OVRestrictRegion::MaskScratch& scratch = work.scratch[static_cast<size_t>(nWorker)];
            unit.pRecord.reset();
            unit.nRecord = 0;
            const OVRect2d rcTile = boundsOf(nUnit);
            if (IsTileAwayFromRestriction(rcTile))
                return;
            unsigned char* pData = nullptr;
            unsigned int nDataSize = 0;
            unsigned char bRecord = 0;
            if (bFromCache) {
                bRecord = CopyCacheRecord(nLevel, rowOf(nUnit), colOf(nUnit), rcTile, strSrcTileFileExt,
                                          strDestTileFileExt, pData, nDataSize, scratch);
            } else {
                if (!bSampleHere)
                    unit.bSampled = SampleTile(work.copies.IsUsable() ? work.copies.Get(nWorker) : m_accessorManager,
                                               unit.image, nLevel, rcTile);
                bRecord = unit.bSampled && EncodeRecord(unit.image, rcTile, strDestTileFileExt, pData, nDataSize, scratch);
            }
            unit.pRecord.reset(bRecord ? pData : nullptr);
            unit.nRecord = bRecord ? nDataSize : 0;
        };
        steps.write = [&](int64_t nUnit, int nSlot) {
            progress.Report();
            ++nCount;
            const TileUnit& unit = work.units[static_cast<size_t>(nSlot)];
            if (!unit.pRecord || unit.nRecord == 0)
                return true;
            return OVVRPIndex::WriteRecord(fStream, ulCurDataPos, GetIndexPos(nLevel, rowOf(nUnit), colOf(nUnit)),
                                           unit.pRecord.get(), unit.nRecord) != 0;
        };
        if (!work.window.Run(static_cast<int64_t>(OVVRPIndex::GetLevelEntries(info)), steps)) {
            fStream.Close();
            return 0;
        }
    }
    if (nCount > ulTotalTiles)
        ovassert("nCount<=ulTotalTiles", "ovimagecachetopyramid", __LINE__);
    const unsigned char bClosed = fStream.CloseChecked();
    progress.Finish();
    return bClosed;
}

unsigned char OVImageCacheToPyramid::CopyPicture(const OVImageData& from, OVImageData& to)
{
    if (to.GetWidth() == from.GetWidth() && to.GetHeight() == from.GetHeight() &&
        to.GetPixelFormat() == from.GetPixelFormat() && to.GetData() != nullptr && from.GetData() != nullptr) {
        std::memcpy(to.GetData(), from.GetData(), from.GetSize());
        to.m_bHasData = from.m_bHasData;
    } else {
        to = from;
    }
    return to.GetData() != nullptr ? 1 : 0;
}

unsigned char OVImageCacheToPyramid::SampleTile(OVImageAccessorManager& sources, OVImageData& image, int nLevel,
                                                const OVRect2d& rcTile) const
{
    return sources.GetImageData(&image, nLevel, rcTile.top, rcTile.bottom, rcTile.left, rcTile.right,
                                m_vrpHeader.m_nTileSampleSize, 1) &&
                   image.m_bHasData
               ? 1
               : 0;
}

unsigned char OVImageCacheToPyramid::EncodeRecord(const OVImageData& image, const OVRect2d& rcTile,
                                                  const OVString& strDestExt, unsigned char*& pData,
                                                  unsigned int& nSize, OVRestrictRegion::MaskScratch& scratch) const
{
    if (m_bUseRestrictedRegion && IsMaskingType() && !IsBoundsInRestricRegion(rcTile)) {
        return m_restrictRegion.GetRegionValidImageData(&image, rcTile, pData, nSize, strDestExt,
                                                        m_vrpHeader.m_eTileFileType,
                                                        scratch) == OVRestrictRegion::MaskEncoded
                   ? 1
                   : 0;
    }
    return OVImgUtility::SaveImageToMemory(image.GetData(), image.GetWidth(), image.GetHeight(),
                                           8 * image.GetPixelSize(), pData, nSize, strDestExt) &&
                   pData != nullptr && nSize > 0
               ? 1
               : 0;
}

unsigned char OVImageCacheToPyramid::CopyCacheRecord(int nLevel, int nRow, int nCol, const OVRect2d& rcTile,
                                                     const OVString& strSrcExt, const OVString& strDestExt,
                                                     unsigned char*& pData, unsigned int& nSize,
                                                     OVRestrictRegion::MaskScratch& scratch) const
{
    OVString strFilePath = m_strCachePath;
    if (!strFilePath.IsEmpty() && strFilePath[strFilePath.GetLength() - 1] != '/' &&
        strFilePath[strFilePath.GetLength() - 1] != '\\')
        strFilePath += "/";
    strFilePath += OVString().Format("%d/%d/%d.%s", nLevel, nRow, nCol, m_strCacheTileFileExt.c_str());

    OVFStream tileFile;
    if (!tileFile.Open(strFilePath, 2, 8192))
        return 0;
    const uint64_t ulLength = tileFile.GetLength();
    if (ulLength == 0 || ulLength > 0xFFFFFFFFULL) {
        tileFile.Close();
        return 0;
    }
    const unsigned int nFileSize = static_cast<unsigned int>(ulLength);
    unsigned char* pBytes = new (std::nothrow) unsigned char[nFileSize];
    if (pBytes == nullptr || tileFile.Load(pBytes, nFileSize) != nFileSize) {
        delete[] pBytes;
        tileFile.Close();
        return 0;
    }
    tileFile.Close();

    const bool bConvert = !IsSameTileExt(strSrcExt, strDestExt);
    if (m_bUseRestrictedRegion && IsMaskingType()) {
        unsigned char* pDestBuffer = nullptr;
        unsigned int nDestSize = 0;
        const int nResult = m_restrictRegion.GetRegionValidImageData(
            pBytes, nFileSize, strSrcExt, rcTile, pDestBuffer, nDestSize, strDestExt, m_vrpHeader.m_eTileFileType,
            scratch);
        if (nResult == OVRestrictRegion::MaskNothingVisible) {
            delete[] pBytes;
            return 0;
        }
        if (nResult == OVRestrictRegion::MaskEncoded) {
            delete[] pBytes;
            pData = pDestBuffer;
            nSize = nDestSize;
            return 1;
        }
    }
    if (!bConvert) {
        pData = pBytes;
        nSize = nFileSize;
        return 1;
    }
    unsigned char* pVmiBuffer = nullptr;
    unsigned int nVmiSize = 0;
    const unsigned char bConverted =
        OVImgUtility::ConvertImage(pBytes, nFileSize, strSrcExt, pVmiBuffer, nVmiSize, strDestExt);
    delete[] pBytes;
    if (!bConverted || pVmiBuffer == nullptr || nVmiSize == 0) {
        delete[] pVmiBuffer;
        return 0;
    }
    pData = pVmiBuffer;
    nSize = nVmiSize;
    return 1;
}

} // namespace OVC
