// Placement of a generated model in the world, shared by the model builders and the VXM
// importer: a model is either georeferenced (projected and geographic position, both offsets,
// its position and altitude mode) or local (projected position only, geographic position at
// 0, 0). Plain functions on a model the caller owns; they keep nothing.
#pragma once
#include "ovgeomodel.h"
#include "ovgeomtypes.h"
#include "ovmath.h"
#include "ovprojmanager.h"

namespace OVC {
namespace internal {

// How far the model centre lies from its placed position, in the plane only.
inline OVVec3d PlacementOffset(const OVPoint3d& pntCurModelPos, const OVPoint3d& pntProPos)
{
    return OVVec3d(pntCurModelPos.x - pntProPos.x, pntCurModelPos.y - pntProPos.y, 0.0);
}

// The projected position in degrees under the registry's current projection, at the same height.
// The caller selects the projection it means.
inline OVPoint3d ProjectedToGeo(const OVPoint3d& pntProPos)
{
    const OVPoint2d lonLat = OVProjManager::Instance()->Inverse(pntProPos.x, pntProPos.y);
    return OVPoint3d(lonLat.x * OVMath::kRadToDeg, lonLat.y * OVMath::kRadToDeg, pntProPos.z);
}

// A model whose projected position has a known geographic point.
inline void PlaceGeoreferenced(OVGeoModel& model, const OVPoint3d& pntProPos, const OVPoint3d& pntGeoPos,
                               const OVVec3d& vOffset, AltitudeMode eMode)
{
    model.SetProCoordPos(pntProPos);
    model.SetGeoCoordPos(pntGeoPos);
    model.SetQCMOffsetMeters(vOffset);
    model.SetCoordInfoValid(1);
    model.SetOffsetMeters(vOffset);
    model.SetPosition(pntGeoPos);
    model.SetAltitudeMode(eMode);
}

// A model in local metres: no geographic point (0, 0 at the placed height), no position.
inline void PlaceLocal(OVGeoModel& model, const OVPoint3d& pntProPos, const OVVec3d& vOffset, AltitudeMode eMode)
{
    model.SetGeoCoordPos(OVPoint3d(0.0, 0.0, pntProPos.z));
    model.SetProCoordPos(pntProPos);
    model.SetQCMOffsetMeters(vOffset);
    model.SetCoordInfoValid(0);
    model.SetOffsetMeters(vOffset);
    model.SetAltitudeMode(eMode);
}

} // namespace internal
} // namespace OVC
