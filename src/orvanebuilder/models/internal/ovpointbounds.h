// Running planar bounds and height range of the points a model builder keeps, in the order it
// keeps them: the first point sets them, every later one widens them. Plain values; owns nothing.
#pragma once
#include "ovgeomtypes.h"

namespace OVC {
namespace internal {

// rcBounds holds (left = min x, top = max y, right = max x, bottom = min y).
inline void AddToBounds(double x, double y, bool bFirst, OVRect2d& rcBounds)
{
    if (bFirst) {
        rcBounds.SetRect(x, y, x, y);
        return;
    }
    if (x > rcBounds.right) {
        rcBounds.right = x;
    } else if (x < rcBounds.left) {
        rcBounds.left = x;
    }
    if (y > rcBounds.top) {
        rcBounds.top = y;
    } else if (y < rcBounds.bottom) {
        rcBounds.bottom = y;
    }
}

inline void AddToBounds(const OVPoint3d& pt, bool bFirst, OVRect2d& rcBounds, double& dMinZ, double& dMaxZ)
{
    AddToBounds(pt.x, pt.y, bFirst, rcBounds);
    if (bFirst) {
        dMinZ = dMaxZ = pt.z;
    } else if (pt.z < dMinZ) {
        dMinZ = pt.z;
    } else if (pt.z > dMaxZ) {
        dMaxZ = pt.z;
    }
}

} // namespace internal
} // namespace OVC
