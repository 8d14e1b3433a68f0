// OVDataPumpAssistant: the data-folder context of a feature tile cache. It knows the cache's data
// folder (where the tile files lie) and, through its data path manager, the folders inside it that
// receive files brought in from elsewhere. The tile writer (OVTileFeatureParser) asks it for the
// path under which a feature's file is recorded: relative to the data folder, after copying the
// file into the cache when it lies outside.
//
// The assistant owns its data path manager; it refers to no file while idle.
#pragma once
#include "ovdatapathmanager.h"
#include "ovexport.h"
#include "ovstring.h"

namespace OVC {

class OVAPI OVDataPumpAssistant
{
public:
    OVDataPumpAssistant() = default;
    ~OVDataPumpAssistant() = default;

    // The data folder; stored with a trailing "/" (empty stays empty).
    void SetDataDir(const OVString& strDir);
    const OVString& GetDataDir() const { return m_strDataDir; }

    OVDataPathManager* GetDataPathManager() { return &m_dataPathManager; }
    const OVDataPathManager* GetDataPathManager() const { return &m_dataPathManager; }

    // strRelPath = the path of strPath relative to the data folder (lexically normalised, "/"
    // separators) when it lies inside it; 0 when it does not or no data folder is set.
    unsigned char MakeDataRelativePath(const OVString& strPath, OVString& strRelPath) const;

    // Brings the file at strSrcPath into the cache: a file inside the data folder stays where it is
    // (it need not exist yet); any other file is copied into the cache folder of its source folder
    // (OVDataPathManager), unless a file is there already. strRelPath is then the recorded path
    // relative to the data folder and strSrcDir / strDestDir the source folder and the absolute
    // destination folder (both ending in "/", equal for a file inside), so that companion files
    // can follow with PumpCompanionFile. 0 when there is no data folder, the source is missing or
    // the copy fails.
    unsigned char PumpFile(const OVString& strSrcPath, OVString& strRelPath, OVString& strSrcDir,
                           OVString& strDestDir);
    // The place in the cache for a file from outside the data folder that the caller writes itself
    // (a model made in memory whose own file is not written yet): strRelPath, strSrcDir and
    // strDestDir as PumpFile gives them, the destination folder made. 0 when there is no data
    // folder, strSrcPath lies inside it or names no file.
    unsigned char PlaceOutsideFile(const OVString& strSrcPath, OVString& strRelPath, OVString& strSrcDir,
                                   OVString& strDestDir);
    // Copies strSrcDir + strRelPath to strDestDir + strRelPath (making its folders) unless the
    // destination exists. Only a plain relative path is taken (no "..", not absolute); 0 otherwise
    // or when the source is missing or the copy fails.
    static unsigned char PumpCompanionFile(const OVString& strSrcDir, const OVString& strDestDir,
                                           const OVString& strRelPath);

private:
    OVString m_strDataDir;
    OVDataPathManager m_dataPathManager;
};

} // namespace OVC
