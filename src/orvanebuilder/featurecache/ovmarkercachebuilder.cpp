/*
 * Places point markers into tile files, level by level, and keeps the totals that the cache
 * description records. Datasets, feature lists and single features all end in AddFeatureToCache,
 * which filters the feature, numbers it, picks a tile, writes it and then updates the level list.
 * Opening, loading, saving and walking are left to the ovfeaturecache functions, which receive
 * this builder's members through Fields(). Placement needs an opened cache, since an empty local
 * path turns every feature away.
 */
#include "ovmarkercachebuilder.h"

#include "ovfeature.h"
#include "ovfeaturecache.h"
#include "ovgeometry.h"
#include "ovtilefeatureparser.h"

#include <algorithm>

namespace OVC {

// Begin 100 above end -1 is an empty range: while these values stand, FindTile's loop makes no
// pass.
OVMarkerCacheBuilder::OVMarkerCacheBuilder()
    : m_nMaxID(0), m_strFileExt("xft"), m_nBeginLevel(100), m_nEndLevel(-1), m_strVersion("1.0"),
      m_geoBBox(ovfeaturecache::WorldBox()), m_bSkipWhenFill(0), m_nMaxCountOneTile(10)
{
}

OVMarkerCacheBuilder::OVMarkerCacheBuilder(const OVString& strDestCacheFilePath) : OVMarkerCacheBuilder()
{
    m_strDestCacheFilePath = strDestCacheFilePath;
}

OVMarkerCacheBuilder::~OVMarkerCacheBuilder() = default;

OVFeatureCacheFields OVMarkerCacheBuilder::Fields()
{
    // The initializers are matched by position, so their order must follow the struct's
    // declaration; swapping neighbours of one type, such as the two levels, would still compile.
    return OVFeatureCacheFields{m_nMaxID,       m_arrDatasets,  m_strDestCacheFilePath, m_strLocalPath,
                                m_strNetPath,   m_strFileExt,   m_nBeginLevel,          m_nEndLevel,
                                m_strName,      m_strVersion,   m_geoBBox,              m_lstLevelInfos,
                                m_dataPumpAssistant};
}

void OVMarkerCacheBuilder::AddDataset(const OVString& strPath)
{
    m_arrDatasets.Add(strPath);
}

void OVMarkerCacheBuilder::RemovelDataset(int i)
{
    if (i >= 0 && i < m_arrDatasets.GetSize())
        m_arrDatasets.RemoveAt(i, 1);
}

void OVMarkerCacheBuilder::RemovelAllDataset()
{
    m_arrDatasets.RemoveAll();
}

unsigned char OVMarkerCacheBuilder::OpenCacheForWrite(const OVString& strPath)
{
    return ovfeaturecache::OpenCacheForWrite(Fields(), strPath);
}

void OVMarkerCacheBuilder::CreateCacheDatasetFile()
{
    ovfeaturecache::CreateCacheDatasetFile(Fields());
}

unsigned char OVMarkerCacheBuilder::LoadCacheInfo()
{
    return ovfeaturecache::LoadCacheInfo(Fields());
}

unsigned char OVMarkerCacheBuilder::SaveCacheInfo()
{
    return ovfeaturecache::SaveCacheInfo(Fields());
}

unsigned char OVMarkerCacheBuilder::BuildCacheByDatasets()
{
    return ovfeaturecache::BuildCacheByDatasets(Fields(), [this](OVFeatureList* pList) { AddFeaturesToCache(pList); });
}

unsigned char OVMarkerCacheBuilder::BuildCacheByDataset(const OVString& strPath)
{
    return ovfeaturecache::BuildCacheByDataset(strPath, [this](OVFeatureList* pList) { AddFeaturesToCache(pList); });
}

void OVMarkerCacheBuilder::AddFeaturesToCache(OVFeatureList* pList)
{
    ovfeaturecache::WalkFeatures(pList, [this](OVFeature* pFeature) { AddFeatureToCache(pFeature); });
}

void OVMarkerCacheBuilder::AddFeatureToCache(OVFeature* pFeature)
{
    // Only an open builder places features: a closed one has no tile folder.
    if (pFeature == nullptr || m_strLocalPath.IsEmpty())
        return;
    OVGeometry* pGeometry = pFeature->GetGeometry();
    if (pGeometry == nullptr || (pGeometry->GetType() != GT_Marker && pGeometry->GetType() != GT_MarkerLabel))
        return;
    // The number is taken before the position and tile are checked, so a marker dropped further
    // down has already used one.
    if (!ovfeaturecache::TakeNextID(m_nMaxID, pFeature))
        return;

    const OVPoint3d pos = pGeometry->GetPosition();
    if (!ovfeaturecache::IsPlaceable(pos))
        return;
    int nLevel = 0, nRow = 0, nCol = 0;
    if (m_nMaxCountOneTile > 0) {
        // A full range still yields the least full tile; only the skip flag turns that result into
        // a drop.
        if (!FindTile(pos, nLevel, nRow, nCol) && m_bSkipWhenFill)
            return;
    } else {
        nLevel = m_nEndLevel;
        ComupteRC(pos, m_nEndLevel, nRow, nCol);
    }
    // This matters for the end level used directly above: left at -1, it drops the marker here.
    if (nLevel < 0 || nLevel > ovfeaturecache::kMaxLevel)
        return;
    const double dZ = pGeometry->GetAltitudeMode() != 0 ? pos.z : 0.0;
    OVFeatureCacheFields f = Fields();
    // The level list grows only after a successful write, so it gains no entry for a marker that
    // failed to be written. A point has no height, hence the same value as bottom and top.
    if (ovfeaturecache::WriteFeature(f, pFeature, nLevel, nRow, nCol))
        m_lstLevelInfos.UpdateLevelGridInfo(nLevel, nRow, nCol, dZ, dZ);
}

unsigned char OVMarkerCacheBuilder::FindTile(const OVPoint3d& pos, int& nLevel, int& nRow, int& nCol)
{
    int nBest = -1, nBestLevel = 0, nBestRow = 0, nBestCol = 0;
    // Levels past the grid hold no tiles; the range is walked within it.
    const int nFrom = std::max(m_nBeginLevel, 0);
    const int nTo = std::min(m_nEndLevel, ovfeaturecache::kMaxLevel);
    OVFeatureCacheFields f = Fields();
    for (int nTry = nFrom; nTry <= nTo; ++nTry) {
        int nTryRow = 0, nTryCol = 0;
        ComupteRC(pos, nTry, nTryRow, nTryCol);
        // The count comes from the tile file itself, so markers written earlier are included
        // without a counter kept here.
        const int n = GetTileCount(ovfeaturecache::TilePath(f, nTry, nTryRow, nTryCol));
        if (n < m_nMaxCountOneTile) {
            nLevel = nTry;
            nRow = nTryRow;
            nCol = nTryCol;
            return 1;
        }
        // Strictly less keeps the lower level on a tie. With a limit of 10 and counts 12, 10, 10
        // at levels 3 to 5, level 4 is chosen.
        if (nBest < 0 || n < nBest) {
            nBest = n;
            nBestLevel = nTry;
            nBestRow = nTryRow;
            nBestCol = nTryCol;
        }
    }
    nLevel = nBestLevel;
    nRow = nBestRow;
    nCol = nBestCol;
    return 0;
}

int OVMarkerCacheBuilder::GetTileCount(const OVString& strTilePath)
{
    return OVTileFeatureParser::GetTileFeatureCount(strTilePath);
}

unsigned char OVMarkerCacheBuilder::ComupteRC(const OVPoint3d& pos, int nLevel, int& nRow, int& nCol)
{
    return ovfeaturecache::ComputeRowCol(pos, nLevel, nRow, nCol);
}

} // namespace OVC
