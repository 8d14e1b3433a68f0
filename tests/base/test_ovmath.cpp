#include "ovmath.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace OVC;

TEST(OVMath, VTGridAtEdgesAndBoundaries)
{
    struct Case { double lon, lat; int level, row, col; };
    const Case cases[] = {
        {-180, -90, 0, 0, 0},   {180, 90, 0, 0, 1},     // level 0: one tile of 360 degrees
        {-180, -90, 1, 0, 0},   {180, 90, 1, 1, 2},     // level 1: edge 180
        {0, 0, 1, 1, 1},        {-0.0, -1e-12, 1, 0, 1},
        {-180, -90, 2, 1, 0},   {180, 90, 2, 3, 4},     // level 2: edge 90, rows 1-3 inside +-90
        {-90, 0, 2, 2, 1},      {89.999999, 89.999999, 2, 2, 2},
        {45, 45, 3, 5, 5},      {44.999, 44.999, 3, 4, 4},
    };
    for (const Case& c : cases) {
        int row = -7, col = -7;
        OVMath::CaclRowCol(row, col, c.lon, c.lat, c.level);
        EXPECT_EQ(row, c.row) << c.lon << "," << c.lat << " L" << c.level;
        EXPECT_EQ(col, c.col) << c.lon << "," << c.lat << " L" << c.level;
        EXPECT_EQ(OVMath::GetRowFromLatitudeD(c.lat, OVMath::GetVTTileEdge(c.level)), c.row);
        EXPECT_EQ(OVMath::GetColFromLongitudeD(c.lon, OVMath::GetVTTileEdge(c.level)), c.col);
    }
    EXPECT_EQ(OVMath::GetRowFromLatDNasa(-90, 36), 0);
    EXPECT_EQ(OVMath::GetRowFromLatDNasa(89.9, 36), 4);
    EXPECT_EQ(OVMath::GetColFromLonDNasa(179.9, 36), 9);
    EXPECT_EQ(OVMath::GetColFromLonDNasa(-180, 36), 0);
    EXPECT_EQ(OVMath::GetColFromLonDNasa(std::nan(""), 36), OVMath::GetColFromLonDNasa(std::nan(""), 36));
}

TEST(OVMath, TileBoundsAndTotals)
{
    OVRect2d rc = OVMath::CalcTileBounds(2, 1, 0);
    EXPECT_EQ(rc, OVRect2d(-180, 0, -90, -90));
    OVRect2d out;
    EXPECT_EQ(OVMath::CalcTileBounds(out, 3, 4, 5), OVRect2d(45, 45, 90, 0));
    // Whole world: level 2 has rows 1..3 and columns 0..4 (15), level 3 rows 2..6 and columns 0..8 (45).
    EXPECT_EQ(OVMath::CalcTotalTiles(2, 2, -180, 180, -90, 90), 15u);
    EXPECT_EQ(OVMath::CalcTotalTiles(2, 3, -180, 180, -90, 90), 60u);
    EXPECT_EQ(OVMath::CalcTotalTiles(3, 2, -180, 180, -90, 90), 0u);
}

TEST(OVMath, ProjectedGridRoundTrip)
{
    for (int level : {0, 1, 5, 12}) {
        const int n = 1 << level;
        for (int row : {0, n / 2, n - 1}) {
            for (int col : {0, n - 1}) {
                double w, e, s, nn;
                OVMath::GetProGeoRange(w, e, s, nn, level, row, col);
                EXPECT_LT(w, e);
                EXPECT_LT(s, nn);
                int c2, r2;
                OVMath::GetProColRow(c2, r2, (w + e) / 2, (s + nn) / 2, level);
                EXPECT_EQ(c2, col);
                EXPECT_EQ(r2, row);
            }
        }
    }
    double w, e, s, n;
    OVMath::GetProGeoRange(w, e, s, n, 0, 0, 0);
    EXPECT_NEAR(s, -OVMath::kMercatorMaxLat, 1e-9);
    EXPECT_NEAR(n, OVMath::kMercatorMaxLat, 1e-9);
    int c, r;
    OVMath::GetProColRow(c, r, 180, 90, 3);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(r, 7);
}

TEST(OVMath, PointInConcavePolygonWithHole)
{
    // An L shape (concave) as the outer part, a square hole inside its lower arm.
    const OVPoint3d pts[] = {{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {4, 4, 0}, {4, 10, 0}, {0, 10, 0},
                             {6, 1, 0}, {8, 1, 0}, {8, 3, 0}, {6, 3, 0}};
    const int counts[] = {6, 4};
    struct Case { double x, y; bool inside; };
    const Case cases[] = {{2, 2, true}, {2, 8, true}, {8, 8, false}, {7, 2, false}, {5, 2, true},
                          {10, 2, true} /* on an edge */, {-1, 5, false}, {4, 7, true} /* edge of the notch */};
    for (const Case& c : cases)
        EXPECT_EQ(OVMath::IsPointWithinPolygon(OVPoint3d(c.x, c.y, 0), pts, counts, 2, nullptr, 0, 1e-16), c.inside)
            << c.x << "," << c.y;
    OVRect2d bounds(0, 10, 10, 0);
    EXPECT_FALSE(OVMath::IsPointWithinPolygon(OVPoint3d(11, 5, 0), pts, counts, 2, &bounds, 0, 1e-16));
    EXPECT_FALSE(OVMath::IsPointWithinPolygon(OVPoint3d(1, 1, 0), nullptr, counts, 2, nullptr, 0, 1e-16));
}

TEST(OVMath, SphericalAndBoxes)
{
    OVVec3d v = OVMath::SphericalToCartesianD(90, 0, 2);
    EXPECT_NEAR(v.x, 2, 1e-12);
    EXPECT_NEAR(v.y, 0, 1e-12);
    EXPECT_NEAR(v.z, 0, 1e-12);
    v = OVMath::SphericalToCartesianD(0, 90, OVMath::kEarthRadius);
    EXPECT_NEAR(v.y, OVMath::kEarthRadius, 1e-6);
    double lon, lat, r;
    OVMath::CartesianToSphericalD(OVMath::SphericalToCartesianD(-120.5, 33.25, 7e6), lon, lat, r);
    EXPECT_NEAR(lon, -120.5, 1e-9);
    EXPECT_NEAR(lat, 33.25, 1e-9);
    EXPECT_NEAR(r, 7e6, 1e-6);

    const OVPoint3d pts[] = {{1, 2, 30}, {-3, 5, 10}, {2, -1, 20}};
    OVGeoBBox g = OVMath::ComputeGeoBBox(pts, 3);
    EXPECT_EQ(g.GetGeoBounds(), OVRect2d(-3, 5, 2, -1));
    EXPECT_EQ(g.GetMinZ(), 10);
    EXPECT_EQ(g.GetMaxZ(), 30);

    OVVec3d mn(1e30, 1e30, 1e30), mx(-1e30, -1e30, -1e30);
    OVMath::UpdateMaxMin(mn, mx, OVVec3d(1, -2, 3));
    OVMath::UpdateMaxMin(mn, mx, OVVec3d(-1, 2, 0));
    EXPECT_EQ(mn, OVVec3d(-1, -2, 0));
    EXPECT_EQ(mx, OVVec3d(1, 2, 3));

    int level, row, col;
    OVMath::ComputeTileByPos(level, row, col, OVPoint3d(116.4, 39.9, 0), OVBBox(OVVec3d(0, 0, 0), OVVec3d(50, 30, 20)));
    const double edgeMetres = OVMath::GetVTTileEdge(level) * OVMath::kEarthRadius * OVMath::kDegToRad;
    EXPECT_GE(edgeMetres, 200.0);
    EXPECT_LT(edgeMetres, 400.0);
    int r2, c2;
    OVMath::CaclRowCol(r2, c2, 116.4, 39.9, level);
    EXPECT_EQ(row, r2);
    EXPECT_EQ(col, c2);
}
