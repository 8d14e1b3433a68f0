// Explicit instantiations of the container templates for the element types that the interfaces of
// the library and its platform layer use, so that the library carries (and exports) every member of
// each. An explicit instantiation compiles every member for its type: an element type must be
// default-constructible, copyable and assignable, and needs nothing more (no comparison).
// Element types join this list as their classes are added to the tree; whoever adds such a type
// adds its line here, or, for a type of a subsystem above the core, in that subsystem's own list
// (models/ovmodelcontainerinstances.cpp), so the core never includes a header from above.
#include "ovarray.h"
#include "ovlist.h"

#include "ovdatapathmanager.h"
#include "ovfeature.h"
#include "ovgeomtypes.h"
#include "ovgeopolyline3d.h"
#include "ovlevelrecords.h"
#include "ovmaterial.h"
#include "ovpluginmanager.h"
#include "ovprojmanager.h"
#include "ovsimplemesh.h"
#include "ovstring.h"
#include "ovtextureparam.h"

namespace OVC {
// Lists of these hold pointers only; the classes need no definition here.
class OVImageAccessor;
class OVRasterDataAccessor;
class OVTerrainAccessor;
class OVTerrainBagCacheEntry;
class OVTileSDataCacheEntry;
} // namespace OVC

// Arrays.
template class OVC::OVArray<int>;
template class OVC::OVArray<double>;
template class OVC::OVArray<unsigned char>;
template class OVC::OVArray<unsigned int>;
template class OVC::OVArray<unsigned char*>;
template class OVC::OVArray<OVC::OVString>;
template class OVC::OVArray<OVC::OVPoint3d>;
template class OVC::OVArray<OVC::OVPoint3d*>;
template class OVC::OVArray<OVC::OVGeoBBox>;
template class OVC::OVArray<OVC::OVLeveIndexlInfo>;
template class OVC::OVArray<OVC::OVGridLevelInfo>;
template class OVC::OVArray<OVC::OVTextureParam>;
template class OVC::OVArray<OVC::OVSimpleMesh*>;
template class OVC::OVArray<OVC::OVMaterial*>;
template class OVC::OVArray<OVC::OVFeature*>;
template class OVC::OVArray<OVC::OVFieldAttr>;
template class OVC::OVArray<OVC::OVFieldAttr::OVFieldDef>;
template class OVC::OVArray<OVC::OVGeoPolyline3D*>;
template class OVC::OVArray<OVC::OVSPluginElem>;

// Lists.
template class OVC::OVList<OVC::OVString>;
template class OVC::OVList<OVC::OVGridLevelInfo*>;
template class OVC::OVList<OVC::OVFeature*>;
template class OVC::OVList<OVC::OVProjectItem>;
template class OVC::OVList<OVC::OVSRelativeDirItem>;
template class OVC::OVList<OVC::OVTileSDataCacheEntry*>;
template class OVC::OVList<OVC::OVRasterDataAccessor*>;
template class OVC::OVList<OVC::OVImageAccessor*>;
template class OVC::OVList<OVC::OVTerrainAccessor*>;
template class OVC::OVList<OVC::OVTerrainBagCacheEntry*>;
