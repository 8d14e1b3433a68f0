/*
 * Checks the tile-grid arithmetic, polygon, spherical and mesh helpers against values worked out
 * by hand. The VT grid counts square tiles of 360 / 2^level degrees from -180 on both axes, so at
 * finer levels its first rows lie below the south pole; the NASA grid counts latitude from -90;
 * the projected grid has 2^level rows and columns within the Mercator latitude limit. Expected
 * rows and columns mostly sit on tile boundaries, where a rounding change shows first. The tests
 * share no state, but arrays returned by the mesh helpers must be freed by the caller.
 */
#include "ovmath.h"

#include <cmath>
#include <limits>
#include <gtest/gtest.h>

using namespace OVC;

// Row and column are floor((degrees + 180) / edge). At level 3 the edge is 45, so 45 gives 225 /
// 45 = 5 while 44.999 still gives 4.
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
        // The -7 start values match no expected result, so an output left unwritten fails the
        // test.
        int row = -7, col = -7;
        OVMath::CaclRowCol(row, col, c.lon, c.lat, c.level);
        EXPECT_EQ(row, c.row) << c.lon << "," << c.lat << " L" << c.level;
        EXPECT_EQ(col, c.col) << c.lon << "," << c.lat << " L" << c.level;
        // The single-axis functions take the tile edge in degrees instead of the level and must
        // agree with CaclRowCol.
        EXPECT_EQ(OVMath::GetRowFromLatitudeD(c.lat, OVMath::GetVTTileEdge(c.level)), c.row);
        EXPECT_EQ(OVMath::GetColFromLongitudeD(c.lon, OVMath::GetVTTileEdge(c.level)), c.col);
    }
    EXPECT_EQ(OVMath::GetRowFromLatDNasa(-90, 36), 0);
    // (89.9 + 90) / 36 is just under 5, so the last row inside the world is 4.
    EXPECT_EQ(OVMath::GetRowFromLatDNasa(89.9, 36), 4);
    EXPECT_EQ(OVMath::GetColFromLonDNasa(179.9, 36), 9);
    EXPECT_EQ(OVMath::GetColFromLonDNasa(-180, 36), 0);
    // No particular value is expected for NaN; the two calls only have to agree.
    EXPECT_EQ(OVMath::GetColFromLonDNasa(std::nan(""), 36), OVMath::GetColFromLonDNasa(std::nan(""), 36));
}

TEST(OVMath, TileBoundsAndTotals)
{
    // Arguments are level, row, column. With edge 90, row 1 spans -180 + 90 = -90 up to 0, and
    // column 0 spans -180 to -90.
    OVRect2d rc = OVMath::CalcTileBounds(2, 1, 0);
    EXPECT_EQ(rc, OVRect2d(-180, 0, -90, -90));
    OVRect2d out;
    EXPECT_EQ(OVMath::CalcTileBounds(out, 3, 4, 5), OVRect2d(45, 45, 90, 0));
    // Whole world: level 2 has rows 1..3 and columns 0..4 (15), level 3 rows 2..6 and columns 0..8 (45).
    EXPECT_EQ(OVMath::CalcTotalTiles(2, 2, -180, 180, -90, 90), 15u);
    // A level range adds up its levels: 15 + 45 = 60. A begin level above the end level, as in the
    // next check, counts nothing.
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
                // The midpoint is used because an edge is shared with the neighbouring tile. Note
                // the output order: column first here, row first in CaclRowCol.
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
    // The far corner would be index 8 at level 3; it is clamped to 2^3 - 1 = 7.
    OVMath::GetProColRow(c, r, 180, 90, 3);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(r, 7);
}

TEST(OVMath, PointInConcavePolygonWithHole)
{
    // An L shape (concave) as the outer part, a square hole inside its lower arm.
    const OVPoint3d pts[] = {{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {4, 4, 0}, {4, 10, 0}, {0, 10, 0},
                             {6, 1, 0}, {8, 1, 0}, {8, 3, 0}, {6, 3, 0}};
    // The points form one flat array: the first 6 are the outer ring, the next 4 the hole. Neither
    // ring repeats its first point.
    const int counts[] = {6, 4};
    struct Case { double x, y; bool inside; };
    const Case cases[] = {{2, 2, true}, {2, 8, true}, {8, 8, false}, {7, 2, false}, {5, 2, true},
                          {10, 2, true} /* on an edge */, {-1, 5, false}, {4, 7, true} /* edge of the notch */};
    // (8, 8) lies in the notch of the L and (7, 2) in the hole, so both are outside; points on an
    // outer edge count as inside.
    for (const Case& c : cases)
        EXPECT_EQ(OVMath::IsPointWithinPolygon(OVPoint3d(c.x, c.y, 0), pts, counts, 2, nullptr, 0, 1e-16), c.inside)
            << c.x << "," << c.y;
    OVRect2d bounds(0, 10, 10, 0);
    EXPECT_FALSE(OVMath::IsPointWithinPolygon(OVPoint3d(11, 5, 0), pts, counts, 2, &bounds, 0, 1e-16));
    // (1, 1) lies inside the L, so only the null point array can make this false.
    EXPECT_FALSE(OVMath::IsPointWithinPolygon(OVPoint3d(1, 1, 0), nullptr, counts, 2, nullptr, 0, 1e-16));
}

TEST(OVMath, SphericalAndBoxes)
{
    // Longitude 90 on the equator is +x and the north pole +y, which leaves +z for longitude 0.
    OVVec3d v = OVMath::SphericalToCartesianD(90, 0, 2);
    EXPECT_NEAR(v.x, 2, 1e-12);
    EXPECT_NEAR(v.y, 0, 1e-12);
    EXPECT_NEAR(v.z, 0, 1e-12);
    v = OVMath::SphericalToCartesianD(0, 90, OVMath::kEarthRadius);
    EXPECT_NEAR(v.y, OVMath::kEarthRadius, 1e-6);
    double lon, lat, r;
    // A longitude beyond -90 makes the round trip depend on picking the right quadrant, not just
    // on the ratio of two coordinates.
    OVMath::CartesianToSphericalD(OVMath::SphericalToCartesianD(-120.5, 33.25, 7e6), lon, lat, r);
    EXPECT_NEAR(lon, -120.5, 1e-9);
    EXPECT_NEAR(lat, 33.25, 1e-9);
    EXPECT_NEAR(r, 7e6, 1e-6);

    const OVPoint3d pts[] = {{1, 2, 30}, {-3, 5, 10}, {2, -1, 20}};
    OVGeoBBox g = OVMath::ComputeGeoBBox(pts, 3);
    EXPECT_EQ(g.GetGeoBounds(), OVRect2d(-3, 5, 2, -1));
    EXPECT_EQ(g.GetMinZ(), 10);
    EXPECT_EQ(g.GetMaxZ(), 30);

    // The limits start inverted, so the first point replaces both minimum and maximum.
    OVVec3d mn(1e30, 1e30, 1e30), mx(-1e30, -1e30, -1e30);
    OVMath::UpdateMaxMin(mn, mx, OVVec3d(1, -2, 3));
    OVMath::UpdateMaxMin(mn, mx, OVVec3d(-1, 2, 0));
    EXPECT_EQ(mn, OVVec3d(-1, -2, 0));
    EXPECT_EQ(mx, OVVec3d(1, 2, 3));

    int level, row, col;
    // The level follows from the size of the box, whose longest side is 50. Tile edges halve from
    // level to level, so exactly one level fits the window from 200 to 400 metres: level 17, about
    // 306 m.
    OVMath::ComputeTileByPos(level, row, col, OVPoint3d(116.4, 39.9, 0), OVBBox(OVVec3d(0, 0, 0), OVVec3d(50, 30, 20)));
    const double edgeMetres = OVMath::GetVTTileEdge(level) * OVMath::kEarthRadius * OVMath::kDegToRad;
    EXPECT_GE(edgeMetres, 200.0);
    EXPECT_LT(edgeMetres, 400.0);
    int r2, c2;
    OVMath::CaclRowCol(r2, c2, 116.4, 39.9, level);
    EXPECT_EQ(row, r2);
    EXPECT_EQ(col, c2);
}

TEST(OVMath, GridsAtTheWorldEdgesAndExactlyOnTileBoundaries)
{
    // NASA grid (level-0 edge 36 degrees): the world's edges, and +90 / +180 fall on the next tile.
    struct NasaCase { double deg; double edge; int lat, lon; };
    // Each degree value is tried both as a latitude and as a longitude. -180 as a latitude gives
    // -90 / 36 = -2.5 and row -3: the result is floored, not truncated to -2, and not clamped to
    // the world.
    const NasaCase nasa[] = {
        {-90, 36, 0, 2},  {90, 36, 5, 7},   {-180, 36, -3, 0}, {180, 36, 7, 10},
        {-54, 36, 1, 3},  {-54.000001, 36, 0, 3}, {0, 36, 2, 5}, {0, 4.5, 20, 40}, {-85.5, 4.5, 1, 21},
    };
    for (const NasaCase& c : nasa) {
        EXPECT_EQ(OVMath::GetRowFromLatDNasa(c.deg, c.edge), c.lat) << c.deg << " / " << c.edge;
        EXPECT_EQ(OVMath::GetColFromLonDNasa(c.deg, c.edge), c.lon) << c.deg << " / " << c.edge;
    }

    // VT grid: every tile's own south-west corner lies in that tile, 1e-9 degrees west and south of it
    // in the neighbour, at every level where the edge is exact in binary.
    for (int level = 0; level <= 20; ++level) {
        const int n = 1 << level;
        // k = n is the tile just past the east edge; k = 0 makes the neighbour checks below expect
        // -1, so indices are not clamped.
        for (int k : {0, 1, n / 2, n - 1, n}) {
            const OVRect2d rc = OVMath::CalcTileBounds(level, k, k);
            int row = -7, col = -7;
            OVMath::CaclRowCol(row, col, rc.left, rc.bottom, level);
            EXPECT_EQ(row, k) << "L" << level << " k" << k;
            EXPECT_EQ(col, k) << "L" << level << " k" << k;
            OVMath::CaclRowCol(row, col, rc.left - 1e-9, rc.bottom - 1e-9, level);
            EXPECT_EQ(row, k - 1) << "L" << level << " k" << k;
            EXPECT_EQ(col, k - 1) << "L" << level << " k" << k;
            EXPECT_DOUBLE_EQ(rc.right - rc.left, OVMath::GetVTTileEdge(level));
            EXPECT_DOUBLE_EQ(rc.top - rc.bottom, OVMath::GetVTTileEdge(level));
        }
        // The east and north world edges fall on the tile after the last one inside.
        int row, col;
        OVMath::CaclRowCol(row, col, 180.0, 90.0, level);
        EXPECT_EQ(col, n) << "L" << level;
        EXPECT_EQ(row, OVMath::GetRowFromLatitudeD(90.0, OVMath::GetVTTileEdge(level)));
        OVMath::CaclRowCol(row, col, -180.0, -90.0, level);
        EXPECT_EQ(col, 0);
        // The south pole is 90 degrees above the grid's origin: row 0 at level 0, row 1 at level
        // 2, row 2 at level 3.
        EXPECT_EQ(row, static_cast<int>(std::floor(90.0 / OVMath::GetVTTileEdge(level))));
    }
    // Far-out and non-finite input gives a defined answer (no undefined float-to-int conversion).
    EXPECT_EQ(OVMath::GetColFromLongitudeD(1e300, 1.0), std::numeric_limits<int>::max());
    EXPECT_EQ(OVMath::GetColFromLongitudeD(-1e300, 1.0), std::numeric_limits<int>::min());
    // 180 / 0 is positive infinity, which saturates to the largest int like the far-out longitude
    // above.
    EXPECT_EQ(OVMath::GetRowFromLatitudeD(0.0, 0.0), std::numeric_limits<int>::max());
    // The projected grid clamps the poles and the antimeridian into its corner tiles.
    const struct { double lon, lat; int col, row; } pro[] = {
        {-180, -90, 0, 0}, {180, 90, 15, 15}, {-180, 90, 0, 15}, {180, -90, 15, 0}, {0, 0, 8, 8}, {-1e-9, -1e-9, 7, 7},
    };
    for (const auto& c : pro) {
        int col = -7, row = -7;
        // Level 4 has 16 columns, so longitude 0 starts column 8 and a hair west of it is column
        // 7.
        OVMath::GetProColRow(col, row, c.lon, c.lat, 4);
        EXPECT_EQ(col, c.col) << c.lon << "," << c.lat;
        EXPECT_EQ(row, c.row) << c.lon << "," << c.lat;
    }
    // Totals count both corners inclusively, as the level tables do.
    EXPECT_EQ(OVMath::CalcTotalTiles(0, 0, -180, 180, -90, 90), 2u);
    // With edge 45, 0 and 45 fall in columns 4 and 5, and likewise in rows, giving 2 * 2 tiles;
    // 44.999 stays in tile 4 and leaves one.
    EXPECT_EQ(OVMath::CalcTotalTiles(3, 3, 0, 45, 0, 45), 4u);
    EXPECT_EQ(OVMath::CalcTotalTiles(3, 3, 0, 44.999, 0, 44.999), 1u);
}

TEST(OVMath, TriangulationAndNormalsUnderTheirGridNames)
{
    // A closed unit square in the x-y plane.
    const OVPoint3d ring[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    unsigned short* pIndexes = nullptr;
    int nIndexes = 0;
    ASSERT_TRUE(OVMath::PolygonTriangulate(ring, 5, pIndexes, nIndexes));
    ASSERT_NE(pIndexes, nullptr);
    // The fifth point repeats the first, so four corners give two triangles of three indices.
    EXPECT_EQ(nIndexes, 6);
    float vertices[15];
    for (int i = 0; i < 5; ++i) {
        vertices[3 * i] = static_cast<float>(ring[i].x);
        vertices[3 * i + 1] = static_cast<float>(ring[i].y);
        vertices[3 * i + 2] = 0.0f;
    }
    float* pNormals = OVMath::ComputerSmoothNormals(vertices, pIndexes, 5, nIndexes, 1, 4);
    ASSERT_NE(pNormals, nullptr);
    // Walks the indices rather than the vertices, because a vertex that no triangle uses, such as
    // one of the two coincident corners, has no face to take a normal from.
    for (int i = 0; i < 6; ++i) {
        const int v = pIndexes[i];
        EXPECT_NEAR(pNormals[3 * v + 2], 1.0f, 1e-6) << "vertex " << v; // counter-clockwise from +z
    }
    delete[] pNormals;
    delete[] pIndexes;
    // Starts from a non-null pointer so that the check for null proves the failing call resets it;
    // it must not be dereferenced or deleted. Two points cannot form a triangle.
    unsigned short* pNone = reinterpret_cast<unsigned short*>(&nIndexes);
    EXPECT_FALSE(OVMath::PolygonTriangulate(ring, 2, pNone, nIndexes));
    EXPECT_EQ(pNone, nullptr);
}
