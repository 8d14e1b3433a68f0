#include "ovfeaturecache.h"

#include "ovfeature.h"
#include "ovfeaturefolder.h"
#include "ovfeaturelist.h"
#include "ovfile.h"
#include "ovgeometry.h"
#include "ovmarkup.h"
#include "ovmath.h"
#include "ovpluginmanager.h"
#include "ovtilefeatureparser.h"
#include "ovutility.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace OVC {
namespace ovfeaturecache {

namespace {

const char* const kRoot = "DataDefine";
// One record per level is what we write; allow repeats, refuse floods.
const int kMaxLevelRecords = 1024;

OVString Trimmed(OVString str)
{
    str.Trim();
    return str;
}

// A whole decimal integer within [nMin, nMax].
bool ParseInt(const OVString& strText, int nMin, int nMax, int& nOut)
{
    const OVString s = Trimmed(strText);
    if (s.IsEmpty())
        return false;
    char* pEnd = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &pEnd, 10);
    if (errno != 0 || *pEnd != '\0' || v < nMin || v > nMax)
        return false;
    nOut = static_cast<int>(v);
    return true;
}

// A whole finite number.
bool ParseDouble(const OVString& strText, double& dOut)
{
    const OVString s = Trimmed(strText);
    if (s.IsEmpty())
        return false;
    char* pEnd = nullptr;
    const double v = std::strtod(s.c_str(), &pEnd);
    if (*pEnd != '\0' || !std::isfinite(v))
        return false;
    dOut = v;
    return true;
}

OVString Fmt(const char* szFormat, double d)
{
    return OVString().Format(szFormat, d);
}

OVString Fmt(int n)
{
    return OVString().Format("%d", n);
}

// What a description holds, read before anything of the builder changes.
struct LoadedInfo
{
    bool bHasMaxID = false;
    int nMaxID = 0;
    OVString strLocalPath;
    bool bHasRange = false;
    OVRect2d rcBounds;
    bool bHasMinZ = false, bHasMaxZ = false;
    double dMinZ = 0.0, dMaxZ = 0.0;
    bool bHasBegin = false, bHasEnd = false;
    int nBegin = 0, nEnd = 0;
    std::vector<OVGridLevelInfo> vecLevels;
};

bool ReadRange(OVMarkup& markup, LoadedInfo& info)
{
    info.bHasRange = true;
    markup.IntoElem();
    struct Edge { const char* szName; double* pValue; };
    const Edge edges[] = {{"West", &info.rcBounds.left}, {"East", &info.rcBounds.right},
                          {"South", &info.rcBounds.bottom}, {"North", &info.rcBounds.top}};
    bool bOK = true;
    for (const Edge& e : edges) {
        if (markup.FindChildElem(e.szName))
            bOK = bOK && ParseDouble(markup.GetChildData(), *e.pValue);
    }
    if (markup.FindChildElem("MinZ"))
        bOK = bOK && (info.bHasMinZ = ParseDouble(markup.GetChildData(), info.dMinZ));
    if (markup.FindChildElem("MaxZ"))
        bOK = bOK && (info.bHasMaxZ = ParseDouble(markup.GetChildData(), info.dMaxZ));
    if (markup.FindChildElem("BeginLevel"))
        bOK = bOK && (info.bHasBegin = ParseInt(markup.GetChildData(), INT_MIN, INT_MAX, info.nBegin));
    if (markup.FindChildElem("EndLevel"))
        bOK = bOK && (info.bHasEnd = ParseInt(markup.GetChildData(), INT_MIN, INT_MAX, info.nEnd));
    markup.OutOfElem();
    return bOK;
}

bool ReadLevelInfo(OVMarkup& markup, OVGridLevelInfo& rec)
{
    markup.IntoElem();
    bool bOK = true;
    if (markup.FindChildElem("Level"))
        bOK = ParseInt(markup.GetChildData(), 0, kMaxLevel, rec.m_nLevel);
    const int nLast = bOK ? (1 << rec.m_nLevel) - 1 : 0;
    int* const apFields[] = {&rec.m_nBeginCol, &rec.m_nEndCol, &rec.m_nBeginRow, &rec.m_nEndRow};
    const char* const aszNames[] = {"BeginCol", "EndCol", "BeginRow", "EndRow"};
    for (int i = 0; i < 4 && bOK; ++i) {
        if (markup.FindChildElem(aszNames[i]))
            bOK = ParseInt(markup.GetChildData(), 0, nLast, *apFields[i]);
    }
    markup.OutOfElem();
    return bOK && rec.m_nBeginCol <= rec.m_nEndCol && rec.m_nBeginRow <= rec.m_nEndRow;
}

bool ReadLevels(OVMarkup& markup, LoadedInfo& info)
{
    markup.IntoElem();
    bool bOK = true;
    while (bOK && markup.FindChildElem("LevelInfo")) {
        OVGridLevelInfo rec;
        bOK = static_cast<int>(info.vecLevels.size()) < kMaxLevelRecords && ReadLevelInfo(markup, rec);
        info.vecLevels.push_back(rec);
    }
    markup.OutOfElem();
    return bOK;
}

// Reads the children the builder takes from a description, forward in their order.
bool ReadDescription(OVMarkup& markup, const OVString& strDir, LoadedInfo& info)
{
    if (markup.FindChildElem("MaxID")) {
        if (!ParseInt(markup.GetChildData(), 0, INT_MAX, info.nMaxID))
            return false;
        info.bHasMaxID = true;
    }
    OVString strText;
    if (markup.FindChildElem("LocalPath"))
        strText = markup.GetChildData().TrimRight(' ');
    if (!ResolveLocalPath(strDir, strText, info.strLocalPath))
        return false;
    if (markup.FindChildElem("Range") && !ReadRange(markup, info))
        return false;
    if (markup.FindChildElem("Levels") && !ReadLevels(markup, info))
        return false;
    return true;
}

void AddRangeChildren(OVMarkup& markup, const OVFeatureCacheFields& f)
{
    const OVRect2d& rc = f.geoBBox.GetGeoBounds();
    markup.AddChildElem("West", Fmt("%f", rc.left));
    markup.AddChildElem("East", Fmt("%f", rc.right));
    markup.AddChildElem("South", Fmt("%f", rc.bottom));
    markup.AddChildElem("North", Fmt("%f", rc.top));
    markup.AddChildElem("MinZ", Fmt("%f", f.geoBBox.GetMinZ()));
    markup.AddChildElem("MaxZ", Fmt("%f", f.geoBBox.GetMaxZ()));
    markup.AddChildElem("BeginLevel", Fmt(f.nBeginLevel));
    markup.AddChildElem("EndLevel", Fmt(f.nEndLevel));
}

void UpdateRangeChildren(OVMarkup& markup, const OVGeoBBox& geoBBox, int nBeginLevel, int nEndLevel)
{
    const OVRect2d& rc = geoBBox.GetGeoBounds();
    const std::pair<const char*, OVString> values[] = {
        {"West", Fmt("%f", rc.left)},          {"East", Fmt("%f", rc.right)},
        {"South", Fmt("%f", rc.bottom)},       {"North", Fmt("%f", rc.top)},
        {"MinZ", Fmt("%f", geoBBox.GetMinZ())}, {"MaxZ", Fmt("%f", geoBBox.GetMaxZ())},
        {"BeginLevel", Fmt(nBeginLevel)},      {"EndLevel", Fmt(nEndLevel)}};
    markup.IntoElem();
    for (const auto& v : values) {
        markup.ResetChildPos();
        if (markup.FindChildElem(v.first))
            markup.SetChildData(v.second);
    }
    markup.OutOfElem();
}

// Updates "MaxID", or puts it back where it belongs when a description lost it: without it the
// next run would hand out the ids of the features already in the tiles once more. A description
// without any of the elements before it gets none (it could not be put in its place).
void WriteMaxID(OVMarkup& markup, int nMaxID)
{
    if (markup.FindChildElem("MaxID")) {
        markup.SetChildData(Fmt(nMaxID), 0);
        return;
    }
    for (const char* szBefore : {"Version", "Name", "Type"}) {
        markup.ResetChildPos();
        if (markup.FindChildElem(szBefore)) {
            markup.AddChildElem("MaxID", Fmt(nMaxID));
            return;
        }
    }
    markup.ResetChildPos();
}

void WriteLevels(OVMarkup& markup, const OVGridLevelInfoList& levels)
{
    markup.IntoElem();
    markup.AddChildElem("Count", Fmt(levels.GetCount()));
    OVGridLevelInfoList::POSITION pos = levels.GetHeadPosition();
    while (!levels.IsEOF(pos)) {
        const OVGridLevelInfo* pInfo = levels.GetNext(pos);
        markup.AddChildElem("LevelInfo");
        markup.IntoElem();
        markup.AddChildElem("Level", Fmt(pInfo->m_nLevel));
        markup.AddChildElem("BeginCol", Fmt(pInfo->m_nBeginCol));
        markup.AddChildElem("EndCol", Fmt(pInfo->m_nEndCol));
        markup.AddChildElem("BeginRow", Fmt(pInfo->m_nBeginRow));
        markup.AddChildElem("EndRow", Fmt(pInfo->m_nEndRow));
        markup.OutOfElem();
    }
    markup.OutOfElem();
}

} // namespace

OVGeoBBox WorldBox()
{
    OVRect2d rc;
    rc.SetRect(-180.0, 90.0, 180.0, -90.0);
    return OVGeoBBox(rc, 0.0, 0.0);
}

unsigned char ResolveLocalPath(const OVString& strDescDir, const OVString& strText, OVString& strOut)
{
    const OVString strDir = strDescDir.IsEmpty() ? OVString(".") : strDescDir;
    OVString strPath;
    if (strText.IsEmpty())
        strPath = strDir + "/";
    else if (strText.StartsWith("./"))
        strPath = strDir + "/" + strText.Mid(2);
    else
        strPath = OVFile::GetFttpAbsolutePath(strDir, strText);
    if (strPath.IsEmpty())
        return 0;
    strPath = OVString(fs::path(strPath.str()).lexically_normal().generic_string());
    if (!strPath.EndsWith("/"))
        strPath += "/";
    // An absolute LocalPath names the host's tile folder, wherever it lies, once that folder is
    // there. Any other must keep the tiles in the description's folder or below it, also through
    // folder links.
    const bool bNamedFolder = fs::path(strText.str()).is_absolute() && OVFile::IsDirectory(strPath);
    if (!bNamedFolder && !OVFile::IsInsideDir(strDir, strPath))
        return 0;
    strOut = strPath;
    return 1;
}

unsigned char OpenCacheForWrite(OVFeatureCacheFields f, const OVString& strPath)
{
    // Reopening the cache that is open first brings its description up to the tiles already
    // written: read back as it stood, it would hand their ids out again and forget their levels.
    if (strPath == f.strDestCacheFilePath && !f.strLocalPath.IsEmpty())
        SaveCacheInfo(f);
    // Nothing of another cache may leak into this one: its folder, records and counter.
    if (strPath != f.strDestCacheFilePath) {
        f.nMaxID = 0;
        f.geoBBox = WorldBox();
    }
    f.strDestCacheFilePath = strPath;
    f.strLocalPath.Empty();
    f.lstLevelInfos.Release();
    f.dataPumpAssistant.GetDataPathManager()->RemoveAll();
    if (!strPath.IsEmpty()) {
        // The tile folder lies in the description's folder; make it when the description names
        // one that is not there yet.
        if (OVFile::IsExist(strPath)) {
            if (LoadCacheInfo(f) && !OVFile::MkDirEx(f.strLocalPath))
                f.strLocalPath.Empty();
        } else
            CreateCacheDatasetFile(f);
    }
    f.dataPumpAssistant.SetDataDir(f.strLocalPath);
    return f.strLocalPath.IsEmpty() ? 0 : 1;
}

void CreateCacheDatasetFile(OVFeatureCacheFields f)
{
    OVMarkup markup;
    markup.SetDoc(OVUtility::GetXmlFileHeader());
    markup.AddElem(kRoot);
    markup.AddChildElem("Type", "FeatureCache");
    markup.AddChildElem("Name", f.strName);
    markup.AddChildElem("Version", f.strVersion);
    markup.AddChildElem("MaxID", Fmt(f.nMaxID));
    markup.AddChildElem("FileExt", f.strFileExt);
    // The tiles lie beside the description.
    const OVString strLocalPath = OVFile::GetDir(f.strDestCacheFilePath) + "/";
    markup.AddChildElem("LocalPath", "./");
    markup.AddChildElem("NetPath", f.strNetPath);
    markup.AddChildElem("Range");
    markup.IntoElem();
    AddRangeChildren(markup, f);
    markup.OutOfElem();
    // A description that could not be written leaves the cache closed: no tile goes anywhere.
    if (markup.Save(f.strDestCacheFilePath))
        f.strLocalPath = strLocalPath;
}

unsigned char LoadCacheInfo(OVFeatureCacheFields f)
{
    f.lstLevelInfos.Release();
    OVMarkup markup;
    if (!markup.Load(f.strDestCacheFilePath))
        return 0;
    const OVString strDir = OVFile::GetDir(f.strDestCacheFilePath);
    if (!markup.FindElem(kRoot))
        return 0;
    LoadedInfo info;
    if (!ReadDescription(markup, strDir, info))
        return 0;
    OVDataPathManager dataPaths;
    dataPaths.LoadFromChildElem(markup);

    if (info.bHasMaxID)
        f.nMaxID = info.nMaxID;
    f.strLocalPath = info.strLocalPath;
    if (info.bHasRange) {
        f.geoBBox.SetGeoBounds(info.rcBounds);
        if (info.bHasMinZ)
            f.geoBBox.SetMinZ(info.dMinZ);
        if (info.bHasMaxZ)
            f.geoBBox.SetMaxZ(info.dMaxZ);
        if (info.bHasBegin)
            f.nBeginLevel = std::min(f.nBeginLevel, info.nBegin);
        if (info.bHasEnd)
            f.nEndLevel = std::max(f.nEndLevel, info.nEnd);
    }
    // The description keeps no heights per level; the records take the cache's height range, so
    // that the next save keeps it and new features only widen it.
    for (const OVGridLevelInfo& rec : info.vecLevels) {
        OVGridLevelInfo* pInfo = new OVGridLevelInfo(rec);
        pInfo->m_dFirstHeight = f.geoBBox.GetMinZ();
        pInfo->m_dSecondHeight = f.geoBBox.GetMaxZ();
        f.lstLevelInfos.AddTail(pInfo);
    }
    *f.dataPumpAssistant.GetDataPathManager() = dataPaths;
    return 1;
}

unsigned char SaveCacheInfo(OVFeatureCacheFields f)
{
    // A closed builder (never opened, or refused) writes nothing.
    if (f.strLocalPath.IsEmpty())
        return 0;
    OVMarkup markup;
    if (!markup.Load(f.strDestCacheFilePath) || !markup.FindElem(kRoot))
        return 0;
    WriteMaxID(markup, f.nMaxID);
    if (markup.FindChildElem("Range")) {
        // The description gets the levels the records span. The builder's own range, which is also
        // where the marker builder looks for room, only widens: narrowed to the levels used so far,
        // it would change where the features placed after this save go.
        int nBegin = f.nBeginLevel, nEnd = f.nEndLevel;
        f.lstLevelInfos.ComputeGeoRange(f.geoBBox, nBegin, nEnd);
        UpdateRangeChildren(markup, f.geoBBox, nBegin, nEnd);
        f.nBeginLevel = std::min(f.nBeginLevel, nBegin);
        f.nEndLevel = std::max(f.nEndLevel, nEnd);
    }
    // Replace "Levels" where it stands (the new child goes after the one before it).
    if (markup.FindChildElem("Levels"))
        markup.RemoveChildElem();
    markup.AddChildElem("Levels");
    WriteLevels(markup, f.lstLevelInfos);
    f.dataPumpAssistant.GetDataPathManager()->SaveToChildElem(markup);
    return markup.Save(f.strDestCacheFilePath);
}

unsigned char BuildCacheByDatasets(OVFeatureCacheFields f, const std::function<void(OVFeatureList*)>& fnAddList)
{
    // A cache that did not open (its description refused or not writable) takes nothing: the
    // datasets are not even read, and the host hears of it.
    if (!OpenCacheForWrite(f, f.strDestCacheFilePath))
        return 0;
    const int nCount = f.arrDatasets.GetSize();
    for (int i = 0; i < nCount; ++i)
        BuildCacheByDataset(f.arrDatasets[i], fnAddList);
    return SaveCacheInfo(f);
}

unsigned char BuildCacheByDataset(const OVString& strPath, const std::function<void(OVFeatureList*)>& fnAddList)
{
    if (!OVFile::IsExist(strPath))
        return 0;
    std::unique_ptr<OVPlugin> pPlugin(m_gPluginManager.FindPluginByExt("AccessorPlugin", OVFile::GetExt(strPath)));
    if (!pPlugin || !pPlugin->IsFeatureAccessor())
        return 0;
    std::unique_ptr<OVFeatureList> pList(pPlugin->LoadFeatures(strPath, ""));
    if (!pList)
        return 0;
    fnAddList(pList.get());
    return 1;
}

void WalkFeatures(OVFeatureList* pList, const std::function<void(OVFeature*)>& fnAddFeature)
{
    if (pList == nullptr)
        return;
    // An explicit stack keeps the depth-first order without recursing as deep as the data nests.
    struct Frame { OVFeatureList* pList; OVFeatureList::POSITION pos; };
    std::vector<Frame> stack;
    stack.push_back({pList, pList->GetHeadPosition()});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.pList->IsEOF(top.pos)) {
            stack.pop_back();
            continue;
        }
        OVFeature* pFeature = top.pList->GetNext(top.pos);
        if (pFeature == nullptr)
            continue;
        if (pFeature->GetFeatureType() == FT_Folder) {
            OVFeatureFolder* pFolder = dynamic_cast<OVFeatureFolder*>(pFeature);
            if (pFolder != nullptr)
                stack.push_back({pFolder->GetFeatureList(), pFolder->GetFeatureList()->GetHeadPosition()});
            continue;
        }
        fnAddFeature(pFeature);
    }
}

OVString TilePath(const OVFeatureCacheFields& f, int nLevel, int nRow, int nCol)
{
    return OVString().Format("%s/%d/%d/%d.%s", f.strLocalPath.c_str(), nLevel, nRow, nCol, f.strFileExt.c_str());
}

unsigned char ComputeRowCol(const OVPoint3d& pos, int nLevel, int& nRow, int& nCol)
{
    nRow = nCol = 0;
    if (nLevel < 0 || nLevel > kMaxLevel)
        return 0;
    const double dEdge = 360.0 / static_cast<double>(1LL << nLevel);
    nRow = OVMath::GetRowFromLatitudeD(pos.y, dEdge);
    nCol = OVMath::GetColFromLongitudeD(pos.x, dEdge);
    // Longitude 180 and latitude 90 lie on the outer edge of the last column and the top row.
    const int nLast = (1 << nLevel) - 1;
    if (nCol > nLast)
        nCol = nLast;
    if (pos.y >= 90.0 && nRow > 0 && nRow * dEdge - 180.0 >= 90.0)
        --nRow;
    return nRow >= 0 && nCol >= 0 ? 1 : 0;
}

unsigned char IsPlaceable(const OVPoint3d& pos)
{
    return std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z) && pos.x >= -180.0 &&
                   pos.x <= 180.0 && pos.y >= -90.0 && pos.y <= 90.0
               ? 1
               : 0;
}

unsigned char TakeNextID(int& nMaxID, OVFeature* pFeature)
{
    if (nMaxID == INT_MAX)
        return 0;
    ++nMaxID;
    pFeature->GetGeometry()->SetID(static_cast<int64_t>(nMaxID));
    pFeature->SetID(static_cast<int64_t>(nMaxID));
    return 1;
}

unsigned char WriteFeature(OVFeatureCacheFields& f, OVFeature* pFeature, int nLevel, int nRow, int nCol)
{
    OVFile::MkDir(OVString().Format("%s/%d", f.strLocalPath.c_str(), nLevel));
    OVFile::MkDir(OVString().Format("%s/%d/%d", f.strLocalPath.c_str(), nLevel, nRow));
    return OVTileFeatureParser::AddToTileXML(pFeature, TilePath(f, nLevel, nRow, nCol), &f.dataPumpAssistant);
}

} // namespace ovfeaturecache
} // namespace OVC
