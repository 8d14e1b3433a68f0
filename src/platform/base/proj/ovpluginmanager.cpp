/*
 * Keeps a table of plug-in factories and gives the plug-in base class its do-nothing defaults.
 * Registering, finding, testing and removing all locate an entry through FindElem, a linear search
 * on category and normalised extension together. The table holds factories, not plug-ins, so each
 * lookup by FindPluginByExt runs the factory again. The manager does no locking of its own.
 */
#include "ovpluginmanager.h"

namespace OVC {

OVPluginManager m_gPluginManager;

namespace {
// Turns " .TIF" into "tif". The trim has to come first, or a leading blank would hide the dot from
// the test below.
OVString NormaliseExt(const OVString& strExt)
{
    OVString str(strExt);
    str.Trim();
    if (str.StartsWith("."))
        str = str.Mid(1);
    return str.MakeLower();
}
} // namespace

OVPlugin::~OVPlugin() = default;

unsigned char OVPlugin::IsRasterAccessor() const
{
    return 0;
}

unsigned char OVPlugin::IsFeatureAccessor() const
{
    return 0;
}

OVString OVPlugin::GetProjectString(const OVString&)
{
    return OVString();
}

OVFeatureList* OVPlugin::LoadFeatures(const OVString&, const OVString&)
{
    return nullptr;
}

OVRasterDataAccessor* OVPlugin::GetRasterDataAccessor()
{
    return nullptr;
}

OVPluginManager::OVPluginManager() = default;

OVPluginManager::~OVPluginManager() = default;

int OVPluginManager::FindElem(const OVString& strCategory, const OVString& strExt) const
{
    const OVString strKey = NormaliseExt(strExt);
    for (int i = 0; i < m_arrPlugins.GetSize(); ++i) {
        const OVSPluginElem& elem = m_arrPlugins[i];
        // The stored extension is already normalised, so an exact comparison is enough; the
        // category is stored as registered and therefore compared without regard to case.
        if (elem.m_strExt == strKey && elem.m_strCategory.CompareNoCase(strCategory) == 0)
            return i;
    }
    return -1;
}

OVPlugin* OVPluginManager::FindPluginByExt(const OVString& strCategory, const OVString& strExt)
{
    const int nIndex = FindElem(strCategory, strExt);
    if (nIndex < 0)
        return nullptr;
    // RegisterPlugin refuses null factories, so the pointer needs no check here.
    return m_arrPlugins[nIndex].m_pfnCreate();
}

OVPluginFactory OVPluginManager::RegisterPlugin(const OVString& strCategory, const OVString& strExt,
                                                OVPluginFactory pfnCreate)
{
    const OVString strKey = NormaliseExt(strExt);
    if (!pfnCreate || strKey.IsEmpty())
        return nullptr;
    const int nIndex = FindElem(strCategory, strKey);
    if (nIndex >= 0) {
        // The old factory is handed back so that the caller can register it again later.
        OVPluginFactory pfnOld = m_arrPlugins[nIndex].m_pfnCreate;
        m_arrPlugins[nIndex].m_pfnCreate = pfnCreate;
        return pfnOld;
    }
    OVSPluginElem elem;
    elem.m_strCategory = strCategory;
    elem.m_strExt = strKey;
    elem.m_pfnCreate = pfnCreate;
    m_arrPlugins.Add(elem);
    return nullptr;
}

unsigned char OVPluginManager::UnregisterPlugin(const OVString& strCategory, const OVString& strExt)
{
    const int nIndex = FindElem(strCategory, strExt);
    if (nIndex < 0)
        return 0;
    m_arrPlugins.RemoveAt(nIndex, 1);
    return 1;
}

unsigned char OVPluginManager::HasPlugin(const OVString& strCategory, const OVString& strExt) const
{
    return FindElem(strCategory, strExt) >= 0 ? 1 : 0;
}

} // namespace OVC
