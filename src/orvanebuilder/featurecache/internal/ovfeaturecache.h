// What the marker and model cache builders share: their description file (create, load, save),
// opening a cache, dataset intake through the data-access plug-ins, the walk of feature lists and
// the writing of one placed feature. The builders keep their own fields; OVFeatureCacheFields
// refers to them for the length of one call and owns nothing.
#pragma once
#include "ovarray.h"
#include "ovdatapumpassistant.h"
#include "ovgeomtypes.h"
#include "ovgridlevelinfolist.h"
#include "ovstring.h"

#include <functional>

namespace OVC {

class OVFeature;
class OVFeatureList;

struct OVFeatureCacheFields
{
    int& nMaxID;
    OVArray<OVString>& arrDatasets;
    OVString& strDestCacheFilePath;
    OVString& strLocalPath;
    const OVString& strNetPath;
    const OVString& strFileExt;
    int& nBeginLevel;
    int& nEndLevel;
    const OVString& strName;
    const OVString& strVersion;
    OVGeoBBox& geoBBox;
    OVGridLevelInfoList& lstLevelInfos;
    OVDataPumpAssistant& dataPumpAssistant;
};

namespace ovfeaturecache {

// Finest level of the VT grid that features are placed at.
constexpr int kMaxLevel = 30;

// The whole world, the initial extent of a cache.
OVGeoBBox WorldBox();

// 1 when the cache is open afterwards (its description read or created).
unsigned char OpenCacheForWrite(OVFeatureCacheFields f, const OVString& strPath);
void CreateCacheDatasetFile(OVFeatureCacheFields f);
unsigned char LoadCacheInfo(OVFeatureCacheFields f);
unsigned char SaveCacheInfo(OVFeatureCacheFields f);
// Runs the dataset intake: open, every dataset through pfnAddList, save. 0 when the cache did not
// open or its description could not be saved.
unsigned char BuildCacheByDatasets(OVFeatureCacheFields f, const std::function<void(OVFeatureList*)>& fnAddList);
// One dataset through its plug-in; 0 when it adds nothing (missing, no plug-in, not vector, no list).
unsigned char BuildCacheByDataset(const OVString& strPath, const std::function<void(OVFeatureList*)>& fnAddList);
// Every feature of the list and of its folders, depth first in list order, to fnAddFeature.
void WalkFeatures(OVFeatureList* pList, const std::function<void(OVFeature*)>& fnAddFeature);

// Resolves a description's LocalPath text against the description's folder: empty gives the
// folder, a leading "./" stands for it, other relative paths are taken below it; an absolute path
// is taken as written. strOut ends in "/". 0 when the result is not the folder or below it (links
// resolved), unless the text is absolute and names an existing folder.
unsigned char ResolveLocalPath(const OVString& strDescDir, const OVString& strText, OVString& strOut);

// "%s/%d/%d/%d.%s" of the local path, level, row, column and extension.
OVString TilePath(const OVFeatureCacheFields& f, int nLevel, int nRow, int nCol);
// Row and column of a point on the VT grid at a level within 0..kMaxLevel, kept inside the grid
// (longitude 180 and latitude 90 fall into the last tiles). 0 for a level outside, with 0, 0.
unsigned char ComputeRowCol(const OVPoint3d& pos, int nLevel, int& nRow, int& nCol);
// 1 for a finite position within longitudes -180..180 and latitudes -90..90.
unsigned char IsPlaceable(const OVPoint3d& pos);
// Hands the next id to the feature and its geometry. 0, with nothing changed, when the counter
// has reached the largest id: an id handed out twice would stand for two features.
unsigned char TakeNextID(int& nMaxID, OVFeature* pFeature);
// Makes the level and row folders and appends the feature to its tile file; 1 when written.
unsigned char WriteFeature(OVFeatureCacheFields& f, OVFeature* pFeature, int nLevel, int nRow, int nCol);

} // namespace ovfeaturecache
} // namespace OVC
