// Coordinate limits every part of the pipe builder checks against: what passes survives as a
// float vertex of a pipe or elbow mesh. Plain functions on values; they keep nothing.
#pragma once
#include "ovgeomtypes.h"

#include <cmath>

namespace OVC {
namespace internal {

// Input coordinates and radii beyond this (NaN included) would not survive as float vertices.
constexpr double kMaxCoordinate = 1e15;

inline bool IsSane(double d)
{
    return std::fabs(d) <= kMaxCoordinate;
}

inline bool IsSanePoint(const OVPoint3d& p)
{
    return IsSane(p.x) && IsSane(p.y) && IsSane(p.z);
}

} // namespace internal
} // namespace OVC
