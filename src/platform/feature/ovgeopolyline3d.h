// OVGeoPolyline3D: a polyline, type 302: one line per part. The parts and their storage
// are those of OVGeoPartGeometry; the geometry owns its points.
#pragma once
#include "ovexport.h"
#include "ovgeopartgeometry.h"

namespace OVC {

class OVAPI OVGeoPolyline3D : public OVGeoPartGeometry
{
public:
    OVGeoPolyline3D();
    // One part of nCount points.
    OVGeoPolyline3D(const OVPoint3d* pPoints, int nCount);
    ~OVGeoPolyline3D() override;

    int GetType() const override;
};

} // namespace OVC
