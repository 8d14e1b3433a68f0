/*
 * Adds constructors and the polygon type code to the shared part storage, where each ring is one
 * part.
 */
#include "ovgeopolygon3d.h"

namespace OVC {

OVGeoPolygon3D::OVGeoPolygon3D() = default;

OVGeoPolygon3D::OVGeoPolygon3D(const OVPoint3d* pPoints, int nCount)
{
    AddPart(pPoints, nCount);
}

OVGeoPolygon3D::~OVGeoPolygon3D() = default;

int OVGeoPolygon3D::GetType() const
{
    return GT_Polygon;
}

} // namespace OVC
