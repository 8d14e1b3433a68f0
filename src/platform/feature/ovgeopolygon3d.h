// OVGeoPolygon3D: a polygon, type 303: its parts are rings, each kept as given (rings read
// from OGR repeat their first point at the end). The parts and their storage
// are those of OVGeoPartGeometry; the geometry owns its points.
#pragma once
#include "ovexport.h"
#include "ovgeopartgeometry.h"

namespace OVC {

class OVAPI OVGeoPolygon3D : public OVGeoPartGeometry
{
public:
    OVGeoPolygon3D();
    // One part of nCount points.
    OVGeoPolygon3D(const OVPoint3d* pPoints, int nCount);
    ~OVGeoPolygon3D() override;

    int GetType() const override;
};

} // namespace OVC
