// OVGeometry: the base class of every geometry of the feature library (markers, polylines,
// polygons, 3D models). It carries what all geometries share: a geographic rectangle, a mutable
// 3-D box, a running id and a host's custom id, a position (x longitude and y latitude in degrees,
// z metres) with its altitude mode, and an offset in metres. A geometry owns only its own values;
// a feature that holds a geometry owns it (OVFeature::SetGeometryDirectly).
#pragma once
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovplatformtypes.h"

#include <cstdint>

namespace OVC {

// Geometry type codes that GetType reports.
enum OVEGeometryType {
    GT_Unknown = 0,
    GT_Marker = 300,      // point marker
    GT_MarkerLabel = 301, // point marker of the second kind (label)
    GT_Polyline = 302,
    GT_Polygon = 303,
    GT_Model = 305
};

class OVAPI OVGeometry
{
public:
    OVGeometry() = default;
    virtual ~OVGeometry();

    // One of OVEGeometryType; a plain geometry is GT_Unknown.
    virtual int GetType() const;

    // The geographic rectangle (west, north, east, south) in degrees.
    virtual OVRect2d GetGeoBounds() const;
    void SetGeoBounds(const OVRect2d& rcBounds) { m_rcGeoBounds = rcBounds; }

    // The 3-D box; callers may change it in place.
    OVBBox& GetBBox() { return m_bbox; }
    const OVBBox& GetBBox() const { return m_bbox; }

    // Running id given by the cache builders.
    void SetID(int64_t nID) { m_nID = nID; }
    int64_t GetID() const { return m_nID; }
    // Id chosen by the host; generated model files are named after it.
    void SetCustomID(int64_t nID) { m_nCustomID = nID; }
    int64_t GetCustomID() const { return m_nCustomID; }

    virtual AltitudeMode GetAltitudeMode() const;
    virtual void SetAltitudeMode(AltitudeMode eMode);
    virtual OVPoint3d GetPosition() const;
    virtual void SetPosition(const OVPoint3d& ptPosition);

    // Offset in metres (east, north, up) from the position to the geometry's own origin.
    virtual void SetOffsetMeters(const OVVec3d& vOffset);
    const OVVec3d& GetOffsetMeters() const { return m_vOffsetMeters; }

    // Geographic position (degrees, metres) of the bottom centre of the box, taking the box as
    // metres east, north and up of the position shifted by the offset, on a sphere of the given
    // radius. Without a box it is the position itself.
    virtual OVPoint3d ComputeBottomCenterPos(double dRadius) const;

protected:
    OVGeometry(const OVGeometry&) = default;
    OVGeometry& operator=(const OVGeometry&) = default;

    OVRect2d m_rcGeoBounds;
    OVBBox m_bbox;
    int64_t m_nID = 0;
    int64_t m_nCustomID = 0;
    OVPoint3d m_ptPosition;
    AltitudeMode m_eAltitudeMode = AM_ClampToGround;
    OVVec3d m_vOffsetMeters;
};

// Every geometry of this library has a position, so the entity type is the geometry type itself.
typedef OVGeometry OVGeoEntity;

} // namespace OVC
