// The built-in data-access plug-ins and their registration with m_gPluginManager.
#include "ovogrfeatureaccessor.h"
#include "ovpluginmanager.h"
#include "ovrasterdataaccessor.h"

namespace OVC {

namespace {

const char kCategory[] = "AccessorPlugin";

// Raster formats that GDAL reads here (a PNG, JPEG or GIF needs its world file for a footprint).
const char* const kRasterExts[] = {"tif", "tiff", "img", "jp2", "j2k", "png", "jpg", "jpeg", "gif", "bmp",
                                   "vrt", "asc", "dem", "hgt", "bil", "nc", "grd", "webp"};
// Vector formats read through OGR.
const char* const kVectorExts[] = {"shp", "geojson", "json", "gpkg", "kml"};

OVPlugin* CreateRasterPlugin()
{
    return new OVRasterDataAccessor;
}

OVPlugin* CreateVectorPlugin()
{
    return new OVOGRFeatureAccessor;
}

struct BuiltinRegistrar
{
    BuiltinRegistrar() { OVRasterDataAccessor::RegisterBuiltinPlugins(); }
};
BuiltinRegistrar g_registrar;

} // namespace

void OVRasterDataAccessor::RegisterBuiltinPlugins()
{
    for (const char* pszExt : kRasterExts)
        m_gPluginManager.RegisterPlugin(kCategory, pszExt, &CreateRasterPlugin);
    for (const char* pszExt : kVectorExts)
        m_gPluginManager.RegisterPlugin(kCategory, pszExt, &CreateVectorPlugin);
}

} // namespace OVC
