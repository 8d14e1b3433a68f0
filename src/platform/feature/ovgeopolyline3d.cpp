/*
 * Gives the shared part storage the polyline type code; null points with a positive count yield a
 * polyline without parts.
 */
#include "ovgeopolyline3d.h"

namespace OVC {

OVGeoPolyline3D::OVGeoPolyline3D() = default;

OVGeoPolyline3D::OVGeoPolyline3D(const OVPoint3d* pPoints, int nCount)
{
    AddPart(pPoints, nCount);
}

OVGeoPolyline3D::~OVGeoPolyline3D() = default;

int OVGeoPolyline3D::GetType() const
{
    return GT_Polyline;
}

} // namespace OVC
