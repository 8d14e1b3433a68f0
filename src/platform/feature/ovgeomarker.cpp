/*
 * Limits a geometry to the two marker types and collapses its geographic rectangle onto the point
 * whenever the position is set.
 */
#include "ovgeomarker.h"

namespace OVC {

namespace {
bool IsMarkerType(int nType)
{
    return nType == GT_Marker || nType == GT_MarkerLabel;
}
} // namespace

// An unsupported type becomes GT_Marker here, whereas SetMarkerType refuses it and keeps the old
// one.
OVGeoMarker::OVGeoMarker(int nType) : m_nType(IsMarkerType(nType) ? nType : GT_Marker)
{
    // Called even for the default point, so that rectangle and position agree from the start.
    SetPosition(OVPoint3d());
}

OVGeoMarker::OVGeoMarker(const OVPoint3d& ptPosition, int nType, AltitudeMode eMode)
    : m_nType(IsMarkerType(nType) ? nType : GT_Marker)
{
    SetPosition(ptPosition);
    SetAltitudeMode(eMode);
}

OVGeoMarker::~OVGeoMarker() = default;

int OVGeoMarker::GetType() const
{
    return m_nType;
}

unsigned char OVGeoMarker::SetMarkerType(int nType)
{
    if (!IsMarkerType(nType))
        return 0;
    m_nType = nType;
    return 1;
}

void OVGeoMarker::SetPosition(const OVPoint3d& ptPosition)
{
    OVGeometry::SetPosition(ptPosition);
    m_rcGeoBounds = OVRect2d(ptPosition.x, ptPosition.y, ptPosition.x, ptPosition.y);
}

} // namespace OVC
