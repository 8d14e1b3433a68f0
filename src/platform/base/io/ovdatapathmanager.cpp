#include "ovdatapathmanager.h"

#include "ovmarkup.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_set>

namespace fs = std::filesystem;

namespace OVC {

namespace {

const char* const kElemDataPaths = "DataPaths";
// Far more folders than any cache brings in; a description with more is not ours.
const int kMaxItems = 1000000;

OVString NormaliseDir(const OVString& strDir)
{
    if (strDir.IsEmpty())
        return strDir;
    std::string s = fs::path(strDir.str()).lexically_normal().string();
    if (s.empty() || s.back() != '/')
        s += '/';
    return OVString(std::move(s));
}

} // namespace

unsigned char OVDataPathManager::IsSafeRelativePath(const OVString& strPath)
{
    const std::string& s = strPath.str();
    if (s.empty() || s[0] == '/' || s.find('\\') != std::string::npos || s.find(':') != std::string::npos)
        return 0;
    for (const fs::path& part : fs::path(s)) {
        const std::string name = part.string();
        if (name == "..")
            return 0;
    }
    return 1;
}

OVString OVDataPathManager::FindRelativeDir(const OVString& strSrcDir) const
{
    const OVString strKey = NormaliseDir(strSrcDir);
    OVList<OVSRelativeDirItem>::POSITION pos = m_lstItems.GetHeadPosition();
    while (!m_lstItems.IsEOF(pos)) {
        const OVSRelativeDirItem& item = m_lstItems.GetNext(pos);
        if (item.m_strSrcDir == strKey)
            return item.m_strRelDir;
    }
    return OVString();
}

OVString OVDataPathManager::GetOrAddRelativeDir(const OVString& strSrcDir)
{
    OVString strRel = FindRelativeDir(strSrcDir);
    if (!strRel.IsEmpty())
        return strRel;
    for (int n = m_lstItems.GetCount() + 1;; ++n) {
        strRel.Format("Models/%d/", n);
        bool bUsed = false;
        OVList<OVSRelativeDirItem>::POSITION pos = m_lstItems.GetHeadPosition();
        while (!m_lstItems.IsEOF(pos) && !bUsed)
            bUsed = m_lstItems.GetNext(pos).m_strRelDir == strRel;
        if (!bUsed)
            break;
    }
    OVSRelativeDirItem item;
    item.m_strSrcDir = NormaliseDir(strSrcDir);
    item.m_strRelDir = strRel;
    m_lstItems.AddTail(item);
    return strRel;
}

void OVDataPathManager::SaveToChildElem(OVMarkup& markup) const
{
    // Replace an earlier element where it stands, so that saving again never duplicates it.
    if (markup.FindChildElem(kElemDataPaths))
        markup.RemoveChildElem();
    markup.AddChildElem(kElemDataPaths);
    markup.IntoElem();
    markup.AddChildElem("Count", OVString().Format("%d", m_lstItems.GetCount()));
    OVList<OVSRelativeDirItem>::POSITION pos = m_lstItems.GetHeadPosition();
    while (!m_lstItems.IsEOF(pos)) {
        const OVSRelativeDirItem& item = m_lstItems.GetNext(pos);
        markup.AddChildElem("DataPath");
        markup.IntoElem();
        markup.AddChildElem("Source", item.m_strSrcDir);
        markup.AddChildElem("Folder", item.m_strRelDir);
        markup.OutOfElem();
    }
    markup.OutOfElem();
}

unsigned char OVDataPathManager::LoadFromChildElem(OVMarkup& markup)
{
    m_lstItems.RemoveAll();
    if (!markup.FindChildElem(kElemDataPaths))
        return 0;
    markup.IntoElem();
    // One folder per source and one source per folder: two sources sharing a folder would let the
    // files of one stand for the other's files of the same name. The first item wins; the sets
    // keep a long list from costing a search of the whole list per item.
    std::unordered_set<std::string> sources, folders;
    while (markup.FindChildElem("DataPath") && m_lstItems.GetCount() < kMaxItems) {
        markup.IntoElem();
        OVSRelativeDirItem item;
        if (markup.FindChildElem("Source"))
            item.m_strSrcDir = NormaliseDir(markup.GetChildData());
        if (markup.FindChildElem("Folder"))
            item.m_strRelDir = NormaliseDir(markup.GetChildData());
        markup.OutOfElem();
        if (item.m_strSrcDir.IsEmpty() || !IsSafeRelativePath(item.m_strRelDir))
            continue;
        if (sources.count(item.m_strSrcDir.str()) != 0 || !folders.insert(item.m_strRelDir.str()).second)
            continue;
        sources.insert(item.m_strSrcDir.str());
        m_lstItems.AddTail(item);
    }
    markup.OutOfElem();
    return 1;
}

} // namespace OVC
