/*
 * Works out the path under which a file is recorded in the data folder and brings outside files
 * in. SetDataDir has to come first, as the member functions that place files return 0 without a
 * folder. PumpFile and PlaceOutsideFile both ask MakeDataRelativePath whether a file is inside
 * already and otherwise take its folder from the shared path manager, so files of one source
 * folder end up together. PumpFile then copies through PumpCompanionFile, while PlaceOutsideFile
 * just makes the folder.
 */
#include "ovdatapumpassistant.h"

#include "ovfile.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace OVC {

namespace {

// Absolute, lexically normal form of a path (relative paths against the working folder).
fs::path NormalAbsolute(const std::string& s)
{
    // Works on the text alone, so links are not resolved.
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(s), ec);
    if (ec)
        p = fs::path(s);
    return p.lexically_normal();
}

// Empty text stays empty; adding a slash would turn it into the root folder.
OVString WithSlash(std::string s)
{
    if (!s.empty() && s.back() != '/')
        s += '/';
    return OVString(std::move(s));
}

} // namespace

void OVDataPumpAssistant::SetDataDir(const OVString& strDir)
{
    m_strDataDir = strDir.IsEmpty() ? strDir : WithSlash(strDir.str());
}

unsigned char OVDataPumpAssistant::MakeDataRelativePath(const OVString& strPath, OVString& strRelPath) const
{
    if (m_strDataDir.IsEmpty() || strPath.IsEmpty())
        return 0;
    const fs::path base = NormalAbsolute(m_strDataDir.str());
    const fs::path file = NormalAbsolute(strPath.str());
    const fs::path rel = file.lexically_relative(base);
    // With base "/c/data/", "/c/data/a/b.jpg" gives "a/b.jpg", while "/c/x.jpg" gives "../x.jpg"
    // and is refused. "." is the data folder itself, not a file in it.
    if (rel.empty() || rel == "." || !OVDataPathManager::IsSafeRelativePath(OVString(rel.generic_string())))
        return 0;
    strRelPath = OVString(rel.generic_string());
    return 1;
}

unsigned char OVDataPumpAssistant::PumpFile(const OVString& strSrcPath, OVString& strRelPath, OVString& strSrcDir,
                                            OVString& strDestDir)
{
    if (m_strDataDir.IsEmpty() || strSrcPath.IsEmpty())
        return 0;
    const OVString strSrcFolder = WithSlash(NormalAbsolute(OVFile::GetDir(strSrcPath).str()).generic_string());
    if (MakeDataRelativePath(strSrcPath, strRelPath)) {
        strSrcDir = strSrcFolder;
        strDestDir = strSrcFolder;
        return 1;
    }
    if (!OVFile::IsFile(strSrcPath))
        return 0;
    const OVString strFolder = m_dataPathManager.GetOrAddRelativeDir(strSrcFolder);
    const OVString strName = OVFile::GetName(strSrcPath);
    if (!PumpCompanionFile(strSrcFolder, m_strDataDir + strFolder, strName))
        return 0;
    strRelPath = strFolder + strName;
    strSrcDir = strSrcFolder;
    strDestDir = m_strDataDir + strFolder;
    return 1;
}

unsigned char OVDataPumpAssistant::PlaceOutsideFile(const OVString& strSrcPath, OVString& strRelPath,
                                                    OVString& strSrcDir, OVString& strDestDir)
{
    OVString strInside;
    if (m_strDataDir.IsEmpty() || strSrcPath.IsEmpty() || MakeDataRelativePath(strSrcPath, strInside))
        return 0;
    const OVString strName = OVFile::GetName(strSrcPath);
    // A path ending in "/" has an empty name, which the check refuses, as it does ".."; "." passes
    // it and needs its own test.
    if (!OVDataPathManager::IsSafeRelativePath(strName) || strName == ".")
        return 0;
    const OVString strSrcFolder = WithSlash(NormalAbsolute(OVFile::GetDir(strSrcPath).str()).generic_string());
    const OVString strFolder = m_dataPathManager.GetOrAddRelativeDir(strSrcFolder);
    if (!OVFile::MkDirEx(m_strDataDir + strFolder))
        return 0;
    strRelPath = strFolder + strName;
    strSrcDir = strSrcFolder;
    strDestDir = m_strDataDir + strFolder;
    return 1;
}

unsigned char OVDataPumpAssistant::PumpCompanionFile(const OVString& strSrcDir, const OVString& strDestDir,
                                                     const OVString& strRelPath)
{
    if (!OVDataPathManager::IsSafeRelativePath(strRelPath) || strRelPath.EndsWith("/"))
        return 0;
    const OVString strRel(fs::path(strRelPath.str()).lexically_normal().generic_string());
    const OVString strSrc = WithSlash(strSrcDir.str()) + strRel;
    const OVString strDst = WithSlash(strDestDir.str()) + strRel;
    // An existing file wins without a look at the source, so files of the same name are not
    // refreshed.
    if (OVFile::IsFile(strDst))
        return 1;
    if (!OVFile::IsFile(strSrc))
        return 0;
    if (!OVFile::MkDirEx(OVFile::GetDir(strDst)))
        return 0;
    // Called without overwriting, so a folder that bears the destination's name makes this return
    // 0.
    return OVFile::Copy(strSrc, strDst, 0);
}

} // namespace OVC
