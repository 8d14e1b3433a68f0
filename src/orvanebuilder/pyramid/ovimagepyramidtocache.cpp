#include "ovimagepyramidtocache.h"

#include "ovfile.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovmath.h"
#include "ovcachetreelevel.h"
#include "ovorderedwindow.h"
#include "ovprogress.h"
#include "ovthreadcount.h"
#include "ovutility.h"
#include "ovvrpimageaccessor.h"
#include "ovvrpindex.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace OVC {

namespace {
// Rows and columns of the range at a level, kept inside the level's grid (its last index 2^L is
// the edge-inclusive one of the world's east and north edges): a range far outside the world
// would otherwise make a run of billions of empty positions, and one reaching the int limit a
// loop that never ends.
OVCacheTreeRange GetLevelRange(const OVRect2d& rc, int nLevel)
{
    OVCacheTreeRange range;
    OVMath::CaclRowCol(range.nBeginRow, range.nBeginCol, rc.left, rc.bottom, nLevel);
    OVMath::CaclRowCol(range.nEndRow, range.nEndCol, rc.right, rc.top, nLevel);
    const int nLast = 1 << nLevel;
    for (int* p : {&range.nBeginRow, &range.nBeginCol, &range.nEndRow, &range.nEndCol})
        *p = std::min(std::max(*p, 0), nLast);
    return range;
}
} // namespace

OVImagePyramidToCache::OVImagePyramidToCache() : m_strCacheTileFileExt("jpeg"), m_bUseRestrictedRegion(1) {}

OVImagePyramidToCache::~OVImagePyramidToCache() = default;

void OVImagePyramidToCache::SetConvertRange(double dWest, double dSouth, double dEast, double dNorth, int nBeginLevel,
                                            int nEndLevel)
{
    m_levelBounds.AssignLevelRect(OVRect2d(dWest, dNorth, dEast, dSouth));
    m_levelBounds.SetBeginLevel(nBeginLevel);
    m_levelBounds.SetEndLevel(nEndLevel);
}

unsigned char OVImagePyramidToCache::Convert()
{
    return ConvertToVeltraneCache();
}

unsigned char OVImagePyramidToCache::ConvertToVeltraneCache()
{
    const int nBeginLevel = m_levelBounds.GetBeginLevel();
    const int nEndLevel = m_levelBounds.GetEndLevel();
    if (nBeginLevel < 0 || nEndLevel > OVVRPIndex::kMaxLevel)
        return 0;
    const OVRect2d rcGeoBounds = m_levelBounds.GetLevelRect();

    OVVRPImageAccessor vrpImageAccessor;
    vrpImageAccessor.SetDataPath(m_strSrcPath);
    // A source that cannot be read would give an empty cache reported as a success; so would a
    // pyramid of terrain bags (or of bags larger than one tile), whose positions are not the
    // tiles visited here and whose records are no pictures.
    const OVVRPHeader& header = vrpImageAccessor.GetVRPHeader();
    if (!vrpImageAccessor.IsDataLoaded() || header.m_eTileFileType < TFT_JPG || header.m_eTileFileType > TFT_VMI ||
        header.m_nBagSubRows != 1 || header.m_nBagSubCols != 1)
        return 0;
    // Without the cache's folder nothing could be written: a run that wrote nothing would report
    // an unpacked cache.
    const OVString strSaveDir = OVFile::GetDir(m_strSavePath);
    if (m_strSavePath.IsEmpty() || !OVFile::IsDirectory(strSaveDir))
        return 0;
    vrpImageAccessor.SetUseRestrictedRegion(m_bUseRestrictedRegion);
    vrpImageAccessor.SetRestrictedRegion(rcGeoBounds);

    OVUtility::SaveQIT(m_strSavePath, m_levelBounds, m_strCacheTileFileExt,
                       header.m_nTileSampleSize, 0, OVString(), "./", OVString());

    uint64_t ulTotal = 0;
    for (int nLevel = nBeginLevel; nLevel <= nEndLevel; ++nLevel)
        ulTotal += static_cast<uint64_t>(GetLevelRange(rcGeoBounds, nLevel).Count());
    OVProgress progress(*this, static_cast<int64_t>(ulTotal));
    // Workers read, decode and encode the records; this thread writes the tree in order.
    OVOrderedWindow window(OVThreadCount());
    std::vector<OVCacheTreeFile> tiles(static_cast<size_t>(window.GetSlots()));
    // The encoder follows the extension of the file's name.
    const OVString strExt = OVFile::GetExt(OVString().Format("0.%s", m_strCacheTileFileExt.c_str()));
    for (int nLevel = nBeginLevel; nLevel <= nEndLevel; ++nLevel) {
        const auto make = [&](int nRow, int nCol, int nSlot, int) {
            OVCacheTreeFile& tile = tiles[static_cast<size_t>(nSlot)];
            tile.Reset();
            std::unique_ptr<OVImageData> pImage(vrpImageAccessor.LoadImageData(nLevel, nRow, nCol));
            unsigned char* pData = nullptr;
            if (pImage && OVImgUtility::SaveImageToMemory(pImage.get(), pData, tile.nSize, strExt))
                tile.pData.reset(pData);
            else
                tile.nSize = 0;
        };
        const auto write = [&](const OVString& strRowPath, int, int nCol, int nSlot) {
            const OVCacheTreeFile& tile = tiles[static_cast<size_t>(nSlot)];
            if (tile.pData && tile.nSize > 0)
                OVFile::WriteFileAtomic(
                    OVString().Format("%s/%d.%s", strRowPath.c_str(), nCol, m_strCacheTileFileExt.c_str()),
                    tile.pData.get(), tile.nSize);
        };
        if (!OVWriteCacheTreeLevel(window, *this, progress, OVString().Format("%s/%d", strSaveDir.c_str(), nLevel),
                                   GetLevelRange(rcGeoBounds, nLevel), make, write))
            return 0;
    }
    progress.Finish();
    return 1;
}

} // namespace OVC
