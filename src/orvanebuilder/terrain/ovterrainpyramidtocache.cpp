#include "ovterrainpyramidtocache.h"

#include "ovfile.h"
#include "ovprogress.h"
#include "ovstream.h"
#include "ovterraintilebag.h"
#include "ovutility.h"
#include "ovvrpheader.h"
#include "ovvrpimageaccessor.h"
#include "ovvrpindex.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace OVC {

namespace {

// The bag rectangle of one level of the range, in the pyramid's rows and columns.
struct BagRange
{
    int nBeginRow = 0, nBeginCol = 0, nEndRow = 0, nEndCol = 0;

    int64_t Count() const
    {
        const int64_t nRows = static_cast<int64_t>(nEndRow) - nBeginRow + 1;
        const int64_t nCols = static_cast<int64_t>(nEndCol) - nBeginCol + 1;
        return nRows > 0 && nCols > 0 ? nRows * nCols : 0;
    }
};

// Kept inside the level's grid in bag units (its last index (2^L) / bag size is the bag of the
// world's edge-inclusive east and north edges): a range far outside the world would otherwise
// make folders and positions of bags no pyramid can hold, and one reaching the int limit a loop
// that never ends.
BagRange GetBagRange(const OVVRPImageAccessor& reader, const OVRect2d& rcBounds, int nLevel)
{
    BagRange range;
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

    // Reused for every record: a well-formed bag is all that is checked, nothing is expanded.
    OVTerrainTileBag bagCheck;
    for (int nLevel = nBeginLevel; nLevel <= nEndLevel; ++nLevel) {
        const OVString strLevelPath = OVString().Format("%s/%d", strSaveDir.c_str(), nLevel);
        OVFile::MkDir(strLevelPath);
        const BagRange range = GetBagRange(*pReader, rcGeoBounds, nLevel);
        for (int nRow = range.nBeginRow; nRow <= range.nEndRow; ++nRow) {
            const OVString strRowPath = OVString().Format("%s/%d", strLevelPath.c_str(), nRow);
            OVFile::MkDir(strRowPath);
            for (int nCol = range.nBeginCol; nCol <= range.nEndCol; ++nCol) {
                if (IsEscape())
                    return 0;
                progress.Report();
                unsigned char* pData = nullptr;
                unsigned int nSize = 0;
                if (!pReader->LoadRawData(nLevel, nRow, nCol, pData, nSize))
                    continue;
                std::unique_ptr<unsigned char[]> pOwned(pData);
                if (nSize == 0 || !bagCheck.Load(pData, nSize))
                    continue;
                WriteBagFile(OVString().Format("%s/%d.%s", strRowPath.c_str(), nCol, m_strCacheTileFileExt.c_str()),
                             pData, nSize);
            }
        }
    }
    progress.Finish();
    return 1;
}

} // namespace OVC
