// OVGeoMarker: a point marker geometry (type 300, or 301 for the second marker kind) at a
// position with x longitude and y latitude in degrees and z metres. Owns only its values.
#pragma once
#include "ovexport.h"
#include "ovgeometry.h"

namespace OVC {

class OVAPI OVGeoMarker : public OVGeometry
{
public:
    explicit OVGeoMarker(int nType = GT_Marker);
    OVGeoMarker(const OVPoint3d& ptPosition, int nType = GT_Marker, AltitudeMode eMode = AM_ClampToGround);
    ~OVGeoMarker() override;

    int GetType() const override;
    // 300 or 301; any other code is refused (0) and the type stays.
    unsigned char SetMarkerType(int nType);

    // Moves the marker; its geographic rectangle becomes the point (x, y, x, y). The box stays
    // empty: a marker has no extent in metres.
    void SetPosition(const OVPoint3d& ptPosition) override;

private:
    int m_nType;
};

} // namespace OVC
