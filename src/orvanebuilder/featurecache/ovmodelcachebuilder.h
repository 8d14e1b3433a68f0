// OVModelCacheBuilder: builds a model tile cache for the viewer: a description file (XML, root
// "DataDefine") and feature tile files LocalPath/level/row/col.xft on the VT lat/lon grid, each
// holding the 3D models (geometry type 305) placed in that tile. A model's level follows its size
// (levels 12 to 18) and its tile the bottom centre of its box. Each model file is recorded relative
// to the cache folder; a model file from elsewhere is copied into the cache (with the textures its
// materials name) under a folder per source folder, kept in the description.
//
// Use and description as OVMarkerCacheBuilder: construct with the description path, AddDataset,
// BuildCacheByDatasets(); or OpenCacheForWrite(path), AddFeaturesToCache / AddFeatureToCache,
// SaveCacheInfo(). Feature ids run on from the description's "MaxID". An absolute LocalPath naming
// an existing folder puts the tiles there; a relative LocalPath leading outside the description's
// folder, or an existing description that cannot be read, leaves the builder closed (the runs
// return 0). A model whose file cannot be loaded is not placed (its id stays used).
// The builder never reports progress and never reads the cancel flag of its base.
//
// The builder owns its members only; feature lists and features handed to it stay the caller's.
// A model handed over is loaded in place (OVGeoModel::Load): its shape comes from its file, while
// its position, geographic rectangle, altitude mode, ids and file path stay those it was given.
// Not copyable.
#pragma once
#include "ovarray.h"
#include "ovbuilderdataprocessor.h"
#include "ovdatapumpassistant.h"
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovgridlevelinfolist.h"
#include "ovstring.h"

namespace OVC {

class OVFeature;
class OVFeatureList;
class OVGeoModel;
struct OVFeatureCacheFields;

class OVAPI OVModelCacheBuilder : public OVBuilderDataProcessor
{
public:
    // Levels that models are placed at.
    static constexpr int kMinModelLevel = 12;
    static constexpr int kMaxModelLevel = 18;

    OVModelCacheBuilder();
    explicit OVModelCacheBuilder(const OVString& strDestCacheFilePath);
    ~OVModelCacheBuilder() override;

    void SetDestCacheFilePath(const OVString& strPath) { m_strDestCacheFilePath = strPath; }
    OVString GetDestCacheFilePath() const { return m_strDestCacheFilePath; }

    void AddDataset(const OVString& strPath);
    // Removes entry i when 0 <= i < count; otherwise nothing.
    void RemovelDataset(int i);
    void RemovelAllDataset();

    void SetBeginLevel(int nLevel) { m_nBeginLevel = nLevel; }
    int GetBeginLevel() const { return m_nBeginLevel; }
    void SetEndLevel(int nLevel) { m_nEndLevel = nLevel; }
    int GetEndLevel() const { return m_nEndLevel; }

    // Opens the cache of the description at strPath: reads it when it exists, else creates it.
    // Opening the cache that is open saves its description first, so nothing placed is forgotten.
    // 0 when the builder stays closed (the description refused, unreadable or not writable).
    unsigned char OpenCacheForWrite(const OVString& strPath);
    // Opens the cache at the description path, adds every dataset and saves the description; 0
    // when the cache did not open (no dataset is read then) or the description was not saved.
    unsigned char BuildCacheByDatasets();
    // Places every feature of the list, descending into folders depth first. Null is ignored.
    void AddFeaturesToCache(OVFeatureList* pList);
    // Places one model (type 305; others are ignored) into its tile file at once.
    void AddFeatureToCache(OVFeature* pFeature);
    // Writes "MaxID", the range, "Levels" and the model folders into the existing description; 0
    // when the builder is not open or the description cannot be read or written.
    unsigned char SaveCacheInfo();

private:
    OVFeatureCacheFields Fields();
    void CreateCacheDatasetFile();
    unsigned char LoadCacheInfo();
    unsigned char BuildCacheByDataset(const OVString& strPath);
    unsigned char ComupteLRC(int& nLevel, int& nRow, int& nCol, OVGeoModel* pModel);

    int m_nMaxID;
    OVArray<OVString> m_arrDatasets;
    OVString m_strDestCacheFilePath;
    OVString m_strLocalPath;
    OVString m_strNetPath;
    OVString m_strFileExt;
    int m_nBeginLevel;
    int m_nEndLevel;
    OVString m_strName;
    OVString m_strVersion;
    OVGeoBBox m_geoBBox;
    OVGridLevelInfoList m_lstLevelInfos;
    OVDataPumpAssistant m_dataPumpAssistant;
};

} // namespace OVC
