/*
 * Holds the state that geometries share and derives from it where the bottom centre of the box
 * lies, turning metres into degrees around the position.
 */
#include "ovgeometry.h"

#include "ovmath.h"

#include <cmath>

namespace OVC {

OVGeometry::~OVGeometry() = default;

int OVGeometry::GetType() const
{
    return GT_Unknown;
}

OVRect2d OVGeometry::GetGeoBounds() const
{
    return m_rcGeoBounds;
}

AltitudeMode OVGeometry::GetAltitudeMode() const
{
    return m_eAltitudeMode;
}

void OVGeometry::SetAltitudeMode(AltitudeMode eMode)
{
    m_eAltitudeMode = eMode;
}

OVPoint3d OVGeometry::GetPosition() const
{
    return m_ptPosition;
}

void OVGeometry::SetPosition(const OVPoint3d& ptPosition)
{
    m_ptPosition = ptPosition;
}

void OVGeometry::SetOffsetMeters(const OVVec3d& vOffset)
{
    m_vOffsetMeters = vOffset;
}

OVPoint3d OVGeometry::ComputeBottomCenterPos(double dRadius) const
{
    const OVPoint3d ptPos = GetPosition();
    // Written as a negation so that a NaN radius also yields the plain position.
    if (m_bbox.IsEmpty() || !(dRadius > 0.0))
        return ptPos;
    const OVVec3d vCenter = m_bbox.GetCenter();
    const double dEast = vCenter.x + m_vOffsetMeters.x;
    const double dNorth = vCenter.y + m_vOffsetMeters.y;
    const double dUp = m_bbox.GetMin().z + m_vOffsetMeters.z;
    const double dLat = ptPos.y + dNorth / dRadius * OVMath::kRadToDeg;
    // East metres are divided by this cosine because meridians converge: with radius 6371000,
    // 111195 m is about 1 degree at the equator but 2 at latitude 60.
    const double dCosLat = std::cos(ptPos.y * OVMath::kDegToRad);
    // At the poles east has no meaning; keep the longitude there.
    double dLon = std::fabs(dCosLat) < 1e-12 ? ptPos.x : ptPos.x + dEast / (dRadius * dCosLat) * OVMath::kRadToDeg;
    // A centre east of 180 degrees (or west of -180) lies on the other side of the antimeridian.
    if (dLon > 180.0 && ptPos.x <= 180.0)
        dLon -= 360.0;
    else if (dLon < -180.0 && ptPos.x >= -180.0)
        dLon += 360.0;
    // From longitude 179.5, a shift of 2 degrees gives 181.5, wrapped to -178.5; a position
    // already at 190 that moves to 191 stays unwrapped.
    return OVPoint3d(dLon, dLat, ptPos.z + dUp);
}

} // namespace OVC
