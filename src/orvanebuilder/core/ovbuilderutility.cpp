/*
 * Turns a path into a registered projection id: the path is first read as a projection file, and
 * only if that fails is a plug-in, chosen by the file's extension, asked for the projection text.
 */
#include "ovbuilderutility.h"

#include "ovfile.h"
#include "ovpluginmanager.h"
#include "ovprojmanager.h"
#include "ovrasterdataaccessor.h"
#include "ovutility.h"

#include <memory>

namespace OVC {

namespace {

// The projection text that the dataset's data-access plug-in knows; "" when it knows none.
OVString ProjectTextFromPlugin(OVPlugin& plugin, const OVString& path)
{
    // The raster test comes first, so a plug-in that is both kinds is asked as a raster only; a
    // failed open gives an empty text without trying the feature branch.
    if (plugin.IsRasterAccessor()) {
        OVRasterDataAccessor* pRaster = plugin.GetRasterDataAccessor();
        if (pRaster && pRaster->Open(path))
            return pRaster->GetProjectString();
        return OVString();
    }
    if (plugin.IsFeatureAccessor())
        return plugin.GetProjectString(path);
    return OVString();
}

} // namespace

OVBuilderUtility::~OVBuilderUtility()
{
}

int OVBuilderUtility::LoadProject(const OVString& path)
{
    try {
        OVString strText;
        if (OVUtility::ReadProjectFile(path, strText))
            return OVProjManager::Instance()->AddProject(strText);

        // The plug-in's destructor closes whatever it opened.
        std::unique_ptr<OVPlugin> pPlugin(m_gPluginManager.FindPluginByExt("AccessorPlugin", OVFile::GetExt(path)));
        if (!pPlugin)
            return 0;
        strText = ProjectTextFromPlugin(*pPlugin, path);
        if (strText.IsEmpty())
            return 0;
        return OVProjManager::Instance()->AddProject(strText);
    } catch (...) {
        // An exception from any step becomes 0, the same result as when no projection is found.
        return 0;
    }
}

} // namespace OVC
