// OVDataPathManager: the folders inside a feature cache's data folder that hold files brought in
// from elsewhere (model files and their textures). Each item maps one source folder, as it was
// found, to a folder relative to the data folder ("Models/1/"); files of the same source folder
// always land in the same cache folder, across runs, because the items are saved with the cache
// description (SaveToChildElem) and read back (LoadFromChildElem).
//
// Description elements (children of the description's root, after "Levels"):
//   <DataPaths><Count>n</Count><DataPath><Source>/abs/src/</Source><Folder>Models/1/</Folder></DataPath>...</DataPaths>
// The manager owns its items (plain values).
#pragma once
#include "ovexport.h"
#include "ovlist.h"
#include "ovstring.h"

namespace OVC {

class OVMarkup;

// One source folder and the cache folder (relative to the data folder, ending in "/") it maps to.
struct OVAPI OVSRelativeDirItem
{
    OVString m_strSrcDir;
    OVString m_strRelDir;
};

class OVAPI OVDataPathManager
{
public:
    OVDataPathManager() = default;
    ~OVDataPathManager() = default;

    int GetCount() const { return m_lstItems.GetCount(); }
    const OVList<OVSRelativeDirItem>& GetItems() const { return m_lstItems; }
    void RemoveAll() { m_lstItems.RemoveAll(); }

    // The cache folder of a source folder (lexically normalised, ending in "/"), or "" when none.
    OVString FindRelativeDir(const OVString& strSrcDir) const;
    // The cache folder of a source folder, allocating "Models/<n>/" (n unused so far) when it has
    // none yet.
    OVString GetOrAddRelativeDir(const OVString& strSrcDir);

    // Writes the "DataPaths" element as a child of the markup's main element: an existing one is
    // replaced in place, otherwise it goes after the current child. The cursor ends on it.
    void SaveToChildElem(OVMarkup& markup) const;
    // Replaces the items by those of the first "DataPaths" child found forward from the current
    // child position. Items whose folder is not a plain relative folder (absolute, with "..") are
    // dropped, and so is an item whose source or folder an earlier item has. 0 when there is no such element (the items are then emptied).
    unsigned char LoadFromChildElem(OVMarkup& markup);

    // 1 when the text is a relative path without "..", not absolute, with no empty name.
    static unsigned char IsSafeRelativePath(const OVString& strPath);

private:
    OVList<OVSRelativeDirItem> m_lstItems;
};

} // namespace OVC
