// Running planar bounds and height range of the points a model builder keeps, in the order it
// keeps them: the first point sets them, every later one widens them. Plain values; owns nothing.
#pragma once
#include "ovgeomtypes.h"

namespace OVC {
namespace internal {

// rcBounds holds (left = min x, top = max y, right = max x, bottom = min y).
inline void AddToBounds(const OVPoint3d& pt, bool bFirst, OVRect2d& rcBounds, double& dMinZ, double& dMaxZ)
{
    if (bFirst) {
        rcBounds.SetRect(pt.x, pt.y, pt.x, pt.y);
        dMinZ = dMaxZ = pt.z;
        return;
    }
    if (pt.x > rcBounds.right) {
        rcBounds.right = pt.x;
    } else if (pt.x < rcBounds.left) {
        rcBounds.left = pt.x;
    }
    if (pt.y > rcBounds.top) {
        rcBounds.top = pt.y;
    } else if (pt.y < rcBounds.bottom) {
        rcBounds.bottom = pt.y;
    }
    if (pt.z < dMinZ) {
        dMinZ = pt.z;
    } else if (pt.z > dMaxZ) {
        dMaxZ = pt.z;
    }
}

} // namespace internal
} // namespace OVC
