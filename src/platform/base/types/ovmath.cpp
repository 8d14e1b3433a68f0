/*
 * Converts between degrees and tile indexes on three grids, and does the polygon, sphere and
 * bounding-box arithmetic that goes with them. Degrees become a row or column by shifting to the
 * grid's origin, dividing by the tile edge and passing through FloorToInt, and the bounds
 * functions run the same steps backwards. The functions share no state, so results depend only on
 * the arguments. Rows count northwards, while rectangles are filled as west, north, east, south,
 * so top is the larger latitude.
 */
#include "ovmath.h"

#include "ovmeshutility.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace OVC {

namespace {
// Guards the float-to-int conversion: a NaN or far-out coordinate must not be undefined behaviour.
int FloorToInt(double d)
{
    const double f = std::floor(d);
    // The comparison is negated so that NaN, which fails every ordering test, leaves here as the
    // smallest int. Taking the floor first also matters: -0.5 must become -1, where a plain cast
    // gives 0.
    if (!(f > -2147483648.0))
        return std::numeric_limits<int>::min();
    if (!(f < 2147483647.0))
        return std::numeric_limits<int>::max();
    return static_cast<int>(f);
}

double Pow2(int nLevel)
{
    if (nLevel < 0)
        nLevel = 0;
    // The limits keep the shift defined: a negative level counts as 0 and a level above 62 as 62.
    if (nLevel > 62)
        nLevel = 62;
    return static_cast<double>(1ULL << nLevel);
}
} // namespace

int OVMath::GetColFromLongitudeD(double dDegrees, double dEdge)
{
    return FloorToInt((dDegrees + 180.0) / dEdge);
}

int OVMath::GetRowFromLatitudeD(double dDegrees, double dEdge)
{
    // Latitude is shifted by 180, not 90, which makes the grid square. At level 2 the edge is 90,
    // so latitude 0 is in row 2 and latitude -90 in row 1.
    return FloorToInt((dDegrees + 180.0) / dEdge);
}

int OVMath::GetColFromLonDNasa(double dLon, double dEdge)
{
    return FloorToInt((dLon + 180.0) / dEdge);
}

int OVMath::GetRowFromLatDNasa(double dLat, double dEdge)
{
    // Here row 0 starts at the south pole: with an edge of 36, latitude 0 gives floor(2.5) = 2.
    return FloorToInt((dLat + 90.0) / dEdge);
}

double OVMath::GetVTTileEdge(int nLevel)
{
    return 360.0 / Pow2(nLevel);
}

void OVMath::CaclRowCol(int& nRow, int& nCol, double dLon, double dLat, int nLevel)
{
    const double e = GetVTTileEdge(nLevel);
    nRow = GetRowFromLatitudeD(dLat, e);
    nCol = GetColFromLongitudeD(dLon, e);
}

OVRect2d OVMath::CalcTileBounds(int nLevel, int nRow, int nCol)
{
    OVRect2d rc;
    return CalcTileBounds(rc, nLevel, nRow, nCol);
}

OVRect2d& OVMath::CalcTileBounds(OVRect2d& rcOut, int nLevel, int nRow, int nCol)
{
    const double e = GetVTTileEdge(nLevel);
    // Level 2, row 2, column 1 has e = 90, giving west -90, east 0, south 0 and north 90.
    const double west = nCol * e - 180.0;
    const double south = nRow * e - 180.0;
    rcOut.SetRect(west, south + e, west + e, south);
    return rcOut;
}

uint64_t OVMath::CalcTotalTiles(int nBeginLevel, int nEndLevel, double dWest, double dEast, double dSouth,
                                double dNorth)
{
    uint64_t total = 0;
    for (int level = nBeginLevel; level <= nEndLevel; ++level) {
        int r0, c0, r1, c1;
        CaclRowCol(r0, c0, dWest, dSouth, level);
        CaclRowCol(r1, c1, dEast, dNorth, level);
        // Both ends are inclusive, so an extent ending exactly on a tile edge also counts the tile
        // beyond it: longitudes -180..0 at level 1 take columns 0 and 1. A reversed extent adds
        // nothing.
        if (r1 < r0 || c1 < c0)
            continue;
        // Widening before the subtraction keeps the span and the product out of int range limits.
        total += static_cast<uint64_t>(static_cast<int64_t>(r1) - r0 + 1) *
                 static_cast<uint64_t>(static_cast<int64_t>(c1) - c0 + 1);
    }
    return total;
}

namespace {
// Mercator y of a latitude, as a fraction of the grid from its south edge (0) to its north edge (1).
double MercatorFraction(double dLat)
{
    // Without the clamp the logarithm would run off to infinity towards the poles. The limit
    // latitude is where y reaches pi, which makes the fraction end at 1.
    const double lat = std::max(-OVMath::kMercatorMaxLat, std::min(OVMath::kMercatorMaxLat, dLat));
    const double y = std::log(std::tan(M_PI / 4.0 + lat * OVMath::kDegToRad / 2.0));
    return (y + M_PI) / (2.0 * M_PI);
}

double LatitudeOfFraction(double f)
{
    const double y = f * 2.0 * M_PI - M_PI;
    // Undoes MercatorFraction: f = 0.5 gives y = 0, atan(1) = pi/4 and so latitude 0.
    return (2.0 * std::atan(std::exp(y)) - M_PI / 2.0) * OVMath::kRadToDeg;
}
} // namespace

void OVMath::GetProColRow(int& nCol, int& nRow, double dLon, double dLat, int nLevel)
{
    const double n = Pow2(nLevel);
    // From level 31 on, the last index is capped to stay within int.
    const int last = static_cast<int>(std::min(n - 1.0, 2147483646.0));
    const double lon = std::max(-180.0, std::min(180.0, dLon));
    // The east edge belongs to the last column: longitude 180 at level 1 computes 2 and is held at
    // 1.
    nCol = std::max(0, std::min(last, FloorToInt((lon + 180.0) / 360.0 * n)));
    nRow = std::max(0, std::min(last, FloorToInt(MercatorFraction(dLat) * n)));
}

void OVMath::GetProGeoRange(double& dWest, double& dEast, double& dSouth, double& dNorth, int nLevel, int nRow,
                            int nCol)
{
    const double n = Pow2(nLevel);
    dWest = nCol / n * 360.0 - 180.0;
    dEast = (nCol + 1) / n * 360.0 - 180.0;
    dSouth = LatitudeOfFraction(nRow / n);
    dNorth = LatitudeOfFraction((nRow + 1) / n);
}

namespace {
// Measures from the point to the nearest spot on the segment. t is the position along a-b, held to
// 0..1 so that the ends count rather than the endless line; a zero-length segment uses its own
// point. Squared lengths are compared, which avoids a square root.
bool OnSegment(double px, double py, const OVPoint3d& a, const OVPoint3d& b, double tol)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    const double qx = a.x + t * dx - px, qy = a.y + t * dy - py;
    return qx * qx + qy * qy <= tol * tol;
}
} // namespace

bool OVMath::IsPointWithinPolygon(const OVPoint3d& pt, const OVPoint3d* pPoints, const int* pPolyCounts,
                                  int nSubCount, const OVRect2d* pBounds, int /*nFlag*/, double dTolerance)
{
    if (pPoints == nullptr || pPolyCounts == nullptr || nSubCount <= 0)
        return false;
    if (pBounds != nullptr && !pBounds->PtInRect(pt.x, pt.y, dTolerance))
        return false;
    // One flag runs through all parts and is not reset between them. A point in a hole crosses the
    // outer ring once and the hole once, which turns the flag back to false.
    bool inside = false;
    const OVPoint3d* part = pPoints;
    for (int s = 0; s < nSubCount; ++s) {
        const int n = pPolyCounts[s];
        if (n <= 0)
            continue;
        // j starts at the last point, so the closing edge is tested even when the ring does not
        // repeat its first point.
        for (int i = 0, j = n - 1; i < n; j = i++) {
            const OVPoint3d& a = part[i];
            const OVPoint3d& b = part[j];
            if (OnSegment(pt.x, pt.y, a, b, dTolerance))
                return true;
            // An end exactly at pt.y counts as not above, so a vertex shared by two edges is not
            // counted twice where the ring passes through. The test also rules out horizontal
            // edges, so the division below never has a zero divisor.
            if ((a.y > pt.y) != (b.y > pt.y)) {
                const double xCross = a.x + (pt.y - a.y) * (b.x - a.x) / (b.y - a.y);
                if (pt.x < xCross)
                    inside = !inside;
            }
        }
        part += n;
    }
    return inside;
}

OVVec3d OVMath::SphericalToCartesianD(double dLonDeg, double dLatDeg, double dRadius)
{
    const double lon = dLonDeg * kDegToRad, lat = dLatDeg * kDegToRad;
    const double c = std::cos(lat);
    return OVVec3d(dRadius * c * std::sin(lon), dRadius * std::sin(lat), dRadius * c * std::cos(lon));
}

void OVMath::CartesianToSphericalD(const OVVec3d& v, double& dLonDeg, double& dLatDeg, double& dRadius)
{
    dRadius = v.Length();
    dLonDeg = std::atan2(v.x, v.z) * kRadToDeg;
    // Rounding can push the ratio slightly past 1, where asin would give NaN. A zero vector has no
    // direction and gets latitude 0.
    dLatDeg = dRadius > 0.0 ? std::asin(std::max(-1.0, std::min(1.0, v.y / dRadius))) * kRadToDeg : 0.0;
}

unsigned char OVMath::PolygonTriangulate(const OVPoint3d* pPoints, int nCount, unsigned short*& rpIndexes,
                                         int& rnIndexCount)
{
    return OVMeshUtility::PolygonTriangulate(pPoints, nCount, rpIndexes, rnIndexCount);
}

float* OVMath::ComputerSmoothNormals(const float* pVertices, const unsigned short* pIndexes, int nVertexCount,
                                     int nIndexCount, int nWeightMode, int nOpType)
{
    return OVMeshUtility::ComputerSmoothNormals(pVertices, pIndexes, nVertexCount, nIndexCount, nWeightMode, nOpType);
}

void OVMath::UpdateMaxMin(OVVec3d& vMin, OVVec3d& vMax, const OVVec3d& v)
{
    // The caller must seed both bounds, for instance with the first point, because zeros would
    // stay in the result as if they were a point.
    vMin = OVVec3d(std::min(vMin.x, v.x), std::min(vMin.y, v.y), std::min(vMin.z, v.z));
    vMax = OVVec3d(std::max(vMax.x, v.x), std::max(vMax.y, v.y), std::max(vMax.z, v.z));
}

OVGeoBBox OVMath::ComputeGeoBBox(const OVPoint3d* pPoints, int nCount)
{
    if (pPoints == nullptr || nCount <= 0)
        return OVGeoBBox();
    double w = pPoints[0].x, e = w, s = pPoints[0].y, n = s, zMin = pPoints[0].z, zMax = zMin;
    for (int i = 1; i < nCount; ++i) {
        const OVPoint3d& p = pPoints[i];
        w = std::min(w, p.x);
        e = std::max(e, p.x);
        s = std::min(s, p.y);
        n = std::max(n, p.y);
        zMin = std::min(zMin, p.z);
        zMax = std::max(zMax, p.z);
    }
    return OVGeoBBox(OVRect2d(w, n, e, s), zMin, zMax);
}

void OVMath::ComputeTileByPos(int& nLevel, int& nRow, int& nCol, const OVPoint3d& pos, const OVBBox& box)
{
    const OVVec3d size = box.GetSize();
    // The floor of one metre keeps a flat or empty box from causing a division by zero.
    const double extent = std::max(1.0, std::max(size.x, size.y));
    const double metresPerDegree = kEarthRadius * kDegToRad;
    // Finest level whose edge (360 / 2^L degrees) still spans four model sizes.
    const double ratio = 360.0 * metresPerDegree / (4.0 * extent);
    // For a 100 m model the ratio is about 100188 and log2 about 16.6, so level 16. Its edge is
    // about 611 m, at least the 400 m wanted, while level 17 would have only about 306 m.
    int level = FloorToInt(std::log2(ratio));
    level = std::max(0, std::min(30, level));
    nLevel = level;
    CaclRowCol(nRow, nCol, pos.x, pos.y, level);
}

} // namespace OVC
