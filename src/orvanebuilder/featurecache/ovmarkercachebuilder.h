// OVMarkerCacheBuilder: builds a marker tile cache for the viewer: a description file (XML, root
// "DataDefine") and feature tile files LocalPath/level/row/col.xft on the VT lat/lon grid, each
// holding the point markers (geometry types 300 and 301) placed in that tile. A marker goes into
// the first tile of its point, from the begin level up, that holds fewer than MaxCountOneTile
// markers; when all are full it goes into the least full one, or is dropped with SkipWhenFill.
//
// Two ways to use it: construct with the description path, AddDataset for each vector dataset
// (read through the data-access plug-ins), set the levels, BuildCacheByDatasets(); or
// OpenCacheForWrite(path), AddFeaturesToCache / AddFeatureToCache for the host's features, then
// SaveCacheInfo(). Feature ids run on from the description's "MaxID", so a reopened cache continues
// the numbering. The tile folder comes from the description's "LocalPath", taken relative to the
// description's folder, or as written when it is an absolute path to an existing folder; a
// relative LocalPath that leads outside that folder (also through a folder link), or a
// description that exists but cannot be read, leaves the builder closed: nothing is placed,
// nothing is saved, and OpenCacheForWrite, BuildCacheByDatasets and SaveCacheInfo return 0.
//
// The builder owns its members only; feature lists and features handed to it stay the caller's.
// Not copyable.
#pragma once
#include "ovarray.h"
#include "ovdatapumpassistant.h"
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovgridlevelinfolist.h"
#include "ovstring.h"

namespace OVC {

class OVFeature;
class OVFeatureList;
struct OVFeatureCacheFields;

class OVAPI OVMarkerCacheBuilder
{
public:
    OVMarkerCacheBuilder();
    explicit OVMarkerCacheBuilder(const OVString& strDestCacheFilePath);
    virtual ~OVMarkerCacheBuilder();
    OVMarkerCacheBuilder(const OVMarkerCacheBuilder&) = delete;
    OVMarkerCacheBuilder& operator=(const OVMarkerCacheBuilder&) = delete;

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
    // Markers a tile takes before the next level is tried; <= 0 puts every marker at the end level.
    void SetMaxCountOneTile(int nCount) { m_nMaxCountOneTile = nCount; }
    int GetMaxCountOneTile() const { return m_nMaxCountOneTile; }
    // Drop a marker when every tile of the level range at its point is full.
    void SetSkipWhenFill(unsigned char bSkip) { m_bSkipWhenFill = bSkip ? 1 : 0; }
    unsigned char IsSkipWhenFill() const { return m_bSkipWhenFill; }

    // Opens the cache of the description at strPath: reads it when it exists, else creates it.
    // Opening the cache that is open saves its description first, so nothing placed is forgotten.
    // 0 when the builder stays closed (the description refused, unreadable or not writable).
    unsigned char OpenCacheForWrite(const OVString& strPath);
    // Opens the cache at the description path, adds every dataset and saves the description; 0
    // when the cache did not open (no dataset is read then) or the description was not saved.
    unsigned char BuildCacheByDatasets();
    // Places every feature of the list, descending into folders depth first. Null is ignored.
    void AddFeaturesToCache(OVFeatureList* pList);
    // Places one marker (types 300 and 301; others are ignored) into its tile file at once.
    void AddFeatureToCache(OVFeature* pFeature);
    // Writes "MaxID", the range and "Levels" into the existing description; 0 when the builder is
    // not open or the description cannot be read or written. The builder's own level range only
    // widens (to the levels used), so the markers placed after a save look where they did before.
    unsigned char SaveCacheInfo();

private:
    OVFeatureCacheFields Fields();
    void CreateCacheDatasetFile();
    unsigned char LoadCacheInfo();
    unsigned char BuildCacheByDataset(const OVString& strPath);
    unsigned char FindTile(const OVPoint3d& pos, int& nLevel, int& nRow, int& nCol);
    int GetTileCount(const OVString& strTilePath);
    unsigned char ComupteRC(const OVPoint3d& pos, int nLevel, int& nRow, int& nCol);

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
    unsigned char m_bSkipWhenFill;
    int m_nMaxCountOneTile;
    OVGridLevelInfoList m_lstLevelInfos;
    OVDataPumpAssistant m_dataPumpAssistant;
};

} // namespace OVC
