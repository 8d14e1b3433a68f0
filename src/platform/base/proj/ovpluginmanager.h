// Data-access plug-ins and their manager. A plug-in reads one kind of dataset: a raster accessor
// hands out an OVRasterDataAccessor (the raster reader library's), a feature accessor reads
// vector datasets into feature lists (the feature library's). The manager keeps a table of
// factories by category and extension; the built-in plug-ins register themselves when the raster
// reader library loads, hosts and tests may register their own. No code is loaded from folders.
//
// Ownership: FindPluginByExt returns a new plug-in object that the caller deletes; LoadFeatures
// returns a new feature list that owns its features and that the caller deletes; the raster
// accessor of a raster plug-in belongs to the plug-in (it is usually the plug-in itself).
#pragma once
#include "ovarray.h"
#include "ovexport.h"
#include "ovstring.h"

namespace OVC {

class OVFeatureList;
class OVRasterDataAccessor;

class OVAPI OVPlugin
{
public:
    OVPlugin() = default;
    // Closes whatever the plug-in opened.
    virtual ~OVPlugin();
    OVPlugin(const OVPlugin&) = delete;
    OVPlugin& operator=(const OVPlugin&) = delete;

    virtual unsigned char IsRasterAccessor() const;
    virtual unsigned char IsFeatureAccessor() const;
    // Projection definition text of the dataset at strPath, or "" when it has none or cannot be read.
    virtual OVString GetProjectString(const OVString& strPath);
    // A new owning list of the dataset's features, or null when it cannot be read. The options
    // text is for the plug-in; "" selects its defaults.
    virtual OVFeatureList* LoadFeatures(const OVString& strPath, const OVString& strOptions = "");
    // The raster reader of a raster accessor (null for other plug-ins); it stays the plug-in's.
    virtual OVRasterDataAccessor* GetRasterDataAccessor();
};

typedef OVPlugin* (*OVPluginFactory)();

// One entry of the manager's table. The extension is stored lower case without its dot.
struct OVAPI OVSPluginElem
{
    OVString m_strCategory;
    OVString m_strExt;
    OVPluginFactory m_pfnCreate = nullptr;
};

class OVAPI OVPluginManager
{
public:
    OVPluginManager();
    ~OVPluginManager();
    OVPluginManager(const OVPluginManager&) = delete;
    OVPluginManager& operator=(const OVPluginManager&) = delete;

    // A new plug-in object for the category ("AccessorPlugin") and extension (".tif" or "tif", any
    // case), or null when none is registered. The caller deletes it.
    OVPlugin* FindPluginByExt(const OVString& strCategory, const OVString& strExt);
    // Registers a factory; it replaces the one registered for the same category and extension and
    // that one is returned (null when there was none). A null factory or empty extension is refused.
    OVPluginFactory RegisterPlugin(const OVString& strCategory, const OVString& strExt, OVPluginFactory pfnCreate);
    // Removes the factory of that category and extension; 0 when there was none.
    unsigned char UnregisterPlugin(const OVString& strCategory, const OVString& strExt);
    unsigned char HasPlugin(const OVString& strCategory, const OVString& strExt) const;
    int GetPluginCount() const { return m_arrPlugins.GetSize(); }

private:
    int FindElem(const OVString& strCategory, const OVString& strExt) const;

    OVArray<OVSPluginElem> m_arrPlugins;
};

// The process-wide manager.
extern OVAPI OVPluginManager m_gPluginManager;

} // namespace OVC
