#include "ovterrainpyramidtocache.h"

#include "ovcachetreelevel.h"
#include "ovfile.h"
#include "ovorderedwindow.h"
#include "ovprogress.h"
#include "ovstream.h"
#include "ovterraintilebag.h"
#include "ovthreadcount.h"
#include "ovutility.h"
#include "ovvrpheader.h"
#include "ovvrpimageaccessor.h"
#include "ovvrpindex.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace OVC {

namespace {

// Kept inside the level's grid in bag units (its last index (2^L) / bag size is the bag of the
// world's edge-inclusive east and north edges): a range far outside the world would otherwise
// make folders and positions of bags no pyramid can hold, and one reaching the int limit a loop
// that never ends.
OVCacheTreeRange GetBagRange(const OVVRPImageAccessor& reader, const OVRect2d& rcBounds, int nLevel)
{
    OVCacheTreeRange range;
    reader.GetDestRC(range.nBeginRow, range.nBeginCol, rcBounds.left, rcBounds.bottom, nLevel);
    reader.GetDestRC(range.nEndRow, range.nEndCol, rcBounds.right, rcBounds.top, nLevel);
    const OVVRPHeader& header = reader.GetVRPHeader();
    const int nLastRow = (1 << nLevel) / std::max(1, header.m_nBagSubRows);
    const int nLastCol = (1 << nLevel) / std::max(1, header.m_nBagSubCols);
    for (int* p : {&range.nBeginRow, &range.nEndRow})
        *p = std::min(std::max(*p, 0), nLastRow);
    for (int* p : {&range.nBeginCol, &range.nEndCol})
        *p = std::min(std::max(*p, 0), nLastCol);
    return range;
}

// Writes one bag file; a file that could not be written whole is removed, so no half bag stays.
void WriteBagFile(const OVString& strPath, const unsigned char* pData, unsigned int nSize)
{
    OVFStream file;
    if (!file.Open(strPath, 1, 8192))
        return;
    const unsigned char bSaved = file.Save(static_cast<const void*>(pData), static_cast<uint64_t>(nSize));
    if (!file.CloseChecked() || !bSaved)
        OVFile::Remove(strPath);
}

} // namespace

OVTerrainPyramidToCache::OVTerrainPyramidToCache() : m_strCacheTileFileExt("qttz"), m_bUseRestrictedRegion(1) {}

OVTerrainPyramidToCache::~OVTerrainPyramidToCache() = default;

void OVTerrainPyramidToCache::SetConvertRange(double dWest, double dSouth, double dEast, double dNorth,
                                              int nBeginLevel, int nEndLevel)
{
    m_levelBounds.AssignLevelRect(OVRect2d(dWest, dNorth, dEast, dSouth));
    m_levelBounds.SetBeginLevel(nBeginLevel);
    m_levelBounds.SetEndLevel(nEndLevel);
}

unsigned char OVTerrainPyramidToCache::Convert()
{
    return ConvertToVeltraneCache();
}

unsigned char OVTerrainPyramidToCache::ConvertToVeltraneCache()
{
    const int nBeginLevel = m_levelBounds.GetBeginLevel();
    const int nEndLevel = m_levelBounds.GetEndLevel();
    if (nBeginLevel < 0 || nEndLevel > OVVRPIndex::kMaxLevel)
        return 0;
    const OVRect2d rcGeoBounds = m_levelBounds.GetLevelRect();

    std::unique_ptr<OVVRPImageAccessor> pReader(new OVVRPImageAccessor());
    pReader->SetDataPath(m_strSrcPath);
    // A source that cannot be read would give a description of a cache without bags, reported
    // as a success; so would an image pyramid, whose records are no bags.
    if (!pReader->IsDataLoaded() || pReader->GetVRPHeader().m_eTileFileType != TFT_VBZ)
        return 0;
    pReader->SetUseRestrictedRegion(m_bUseRestrictedRegion);
    pReader->SetRestrictedRegion(rcGeoBounds);

    const OVVRPHeader& header = pReader->GetVRPHeader();
    if (!OVUtility::SaveQTT(m_strSavePath, m_levelBounds, header.m_nTileSampleSize, header.m_nBagSubRows,
                            header.m_nBagSubCols, 0, OVString(), "./", OVString()))
        return 0;
    const OVString strSaveDir = OVFile::GetDir(m_strSavePath);

    int64_t nTotal = 0;
    for (int nLevel = nBeginLevel; nLevel <= nEndLevel; ++nLevel)
        nTotal += GetBagRange(*pReader, rcGeoBounds, nLevel).Count();
    OVProgress progress(*this, nTotal);

    // Workers read and check the records; this thread writes the tree in order.
    OVOrderedWindow window(OVThreadCount());
    std::vector<OVCacheTreeFile> records(static_cast<size_t>(window.GetSlots()));
    // One bag per worker, reused for every record: a well-formed bag is all that is checked,
    // nothing is expanded.
    std::vector<OVTerrainTileBag> bagChecks(static_cast<size_t>(window.GetThreads()));
    for (int nLevel = nBeginLevel; nLevel <= nEndLevel; ++nLevel) {
        const auto make = [&](int nRow, int nCol, int nSlot, int nWorker) {
            OVCacheTreeFile& record = records[static_cast<size_t>(nSlot)];
            record.Reset();
            unsigned char* pData = nullptr;
            unsigned int nSize = 0;
            if (!pReader->LoadRawData(nLevel, nRow, nCol, pData, nSize))
                return;
            record.pData.reset(pData);
            if (nSize > 0 && bagChecks[static_cast<size_t>(nWorker)].Load(pData, nSize))
                record.nSize = nSize;
        };
        const auto write = [&](const OVString& strRowPath, int, int nCol, int nSlot) {
            const OVCacheTreeFile& record = records[static_cast<size_t>(nSlot)];
            if (record.nSize > 0)
                WriteBagFile(OVString().Format("%s/%d.%s", strRowPath.c_str(), nCol, m_strCacheTileFileExt.c_str()),
                             record.pData.get(), record.nSize);
        };
        if (!OVWriteCacheTreeLevel(window, *this, progress, OVString().Format("%s/%d", strSaveDir.c_str(), nLevel),
                                   GetBagRange(*pReader, rcGeoBounds, nLevel), make, write))
            return 0;
    }
    progress.Finish();
    return 1;
}

} // namespace OVC
