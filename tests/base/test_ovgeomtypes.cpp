/*
 * Checks the geometry value types against results worked out by hand: how empty rectangles and
 * boxes behave in merges, how matrices act on points, and how colours pack into 32 bits.
 * Rectangles are written left, top, right, bottom with y growing upwards. Matrices follow the
 * row-vector convention, so the left factor of a product acts first. The tests share no state and
 * can run in any order.
 */
#include "ovgeomtypes.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace OVC;

TEST(OVRect2d, EmptyRectangleRules)
{
    OVRect2d def;
    EXPECT_TRUE(def.IsEmpty());
    // No tolerance may bring an empty rectangle to life: even with 1000 the origin is not inside.
    for (double tol : {0.0, 1e-16, 1e-10, 1.0, 1000.0})
        EXPECT_FALSE(def.PtInRect(0.0, 0.0, tol)) << tol;

    // The empty rectangle is neutral on either side of a union, so a running union can start from
    // SetEmpty without pulling in the origin.
    OVRect2d a(-10, 20, 10, -20);
    OVRect2d u;
    u.SetEmpty();
    u.Union(a);
    EXPECT_EQ(u, a);
    u.Union(OVRect2d());
    EXPECT_EQ(u, a);

    OVRect2d e;
    // Growing nothing must give nothing, not a box from -5 to 5 around the origin.
    e.Inflate(5.0);
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_FALSE(e.PtInRect(0, 0, 1e-10));

    OVRect2d d(0, 10, 10, 0);
    // IntersectRect changes its receiver: on a miss it returns false and d itself becomes empty.
    EXPECT_FALSE(d.IntersectRect(OVRect2d(20, 10, 30, 0)));
    EXPECT_TRUE(d.IsEmpty());

    OVRect2d inverted(10, 0, 0, 10);
    EXPECT_TRUE(inverted.IsEmpty());
    // Comparisons with NaN are false, so the emptiness test must treat a failed comparison as
    // empty.
    OVRect2d nan(std::nan(""), 1, 2, 0);
    EXPECT_TRUE(nan.IsEmpty());
}

TEST(OVRect2d, PointsOnEdgesAndTolerance)
{
    OVRect2d world(-180, 90, 180, -90);
    EXPECT_TRUE(world.PtInRect(180, 90, 0));
    EXPECT_TRUE(world.PtInRect(-180, -90, 0));
    EXPECT_FALSE(world.PtInRect(180.1, 0, 0));
    EXPECT_TRUE(world.PtInRect(180 + 1e-11, 0, 1e-10));
    EXPECT_DOUBLE_EQ(world.Width(), 360);
    EXPECT_DOUBLE_EQ(world.Height(), 180);

    OVRect2d r(0, 10, 10, 0);
    // The inner side of each pair wins: left max(0, 5), top min(10, 20), right min(10, 20), bottom
    // max(0, 5).
    EXPECT_TRUE(r.IntersectRect(OVRect2d(5, 20, 20, 5)));
    EXPECT_EQ(r, OVRect2d(5, 10, 10, 5));
    OVRect2d g(1, 4, 3, 2);
    g.Inflate(1);
    EXPECT_EQ(g, OVRect2d(0, 5, 4, 1));
}

TEST(OVMatrix4d, RotationRowsAreEastNorthUp)
{
    const double lon = 0.7, lat = -0.4;
    OVMatrix4d m = OVMatrix4d::RotationXYZ(-lat, lon, 0);
    // Angles are in radians; longitude 0, latitude 0 points along +z and the north pole along +y.
    const OVVec3d up(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
    const OVVec3d east(std::cos(lon), 0, -std::sin(lon));
    const OVVec3d north = up.Cross(east);
    const OVVec3d rows[3] = {east, north, up};
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(m(r, 0), rows[r].x, 1e-12) << r;
        EXPECT_NEAR(m(r, 1), rows[r].y, 1e-12) << r;
        EXPECT_NEAR(m(r, 2), rows[r].z, 1e-12) << r;
    }
    // A local (east, north, up) point maps into the earth frame and back through the inverse.
    OVVec3d local(3, 4, 5);
    // A row vector times m is 3 * row 0 + 4 * row 1 + 5 * row 2, hence the sum expected below.
    OVVec3d world = local.MultiplyMatrix(m);
    OVVec3d expected = east * 3 + north * 4 + up * 5;
    EXPECT_NEAR(world.x, expected.x, 1e-12);
    EXPECT_NEAR(world.y, expected.y, 1e-12);
    EXPECT_NEAR(world.z, expected.z, 1e-12);
    OVVec3d back = world.MultiplyMatrix(m.Invert());
    EXPECT_NEAR(back.x, 3, 1e-12);
    EXPECT_NEAR(back.y, 4, 1e-12);
    EXPECT_NEAR(back.z, 5, 1e-12);
}

TEST(OVMatrix4d, RotateMatrixTurnsFromOntoTo)
{
    // The second and third targets are parallel and opposite to the start, where the cross product
    // vanishes and gives no rotation axis; the last two are not unit vectors.
    const OVVec3d targets[] = {{1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {1, 2, 3}, {-0.3, 0.1, -2}};
    for (const OVVec3d& to : targets) {
        OVMatrix4d m = OVMatrix4d::ComputeRotateMatrix(OVVec3d(0, 0, 1), to);
        OVVec3d got = OVVec3d(0, 0, 1).MultiplyMatrix(m);
        OVVec3d want = to;
        want.Normalize();
        EXPECT_NEAR(got.x, want.x, 1e-12);
        EXPECT_NEAR(got.y, want.y, 1e-12);
        EXPECT_NEAR(got.z, want.z, 1e-12);
        // A second axis must keep its length too, so the matrix may not scale or flatten space.
        EXPECT_NEAR(OVVec3d(1, 0, 0).MultiplyMatrix(m).Length(), 1.0, 1e-12);
    }
    // The translation acts first: (1 + 1) * 2 = 4, (1 + 2) * 2 = 6, (1 + 3) * 2 = 8. The other
    // order would give (3, 4, 5).
    OVMatrix4d t = OVMatrix4d::Translation(1, 2, 3) * OVMatrix4d::Scaling(2, 2, 2);
    OVVec3d p = OVVec3d(1, 1, 1).MultiplyMatrix(t);
    EXPECT_EQ(p, OVVec3d(4, 6, 8));
}

TEST(OVBBoxAndColour, DefaultsAndMerging)
{
    OVBBox box;
    EXPECT_TRUE(box.IsEmpty());
    OVBBox cell(OVVec3d(1, 2, 3), OVVec3d(4, 5, 6));
    box.Merge(cell);
    EXPECT_EQ(box.GetMin(), OVVec3d(1, 2, 3));
    EXPECT_EQ(box.GetMax(), OVVec3d(4, 5, 6));
    box.Merge(OVBBox());
    EXPECT_EQ(box.GetMax(), OVVec3d(4, 5, 6));

    OVColor3 white;
    EXPECT_EQ(white, OVColor3::White);
    EXPECT_EQ(white.GetAsRGBA(), 0xffffffffu);
    OVColor3 c;
    c.SetValue4i(255, 0, 128, 255);
    // The first argument sits in the lowest byte: 0 lands in bits 8-15 and 128 (0x80) in bits
    // 16-23.
    EXPECT_EQ(c.GetAsRGBA(), 0xff8000ffu);
    EXPECT_EQ(OVColor3::FromRGBA(0x11223344u).GetAsRGBA(), 0x11223344u);

    EXPECT_TRUE(OVPoint3d(1, 2, 3).IsEqual(OVPoint3d(1 + 1e-12, 2, 3), 1e-10));
    EXPECT_FALSE(OVPoint3d(1, 2, 3).IsEqual(OVPoint3d(1 + 1e-9, 2, 3), 1e-10));
    EXPECT_TRUE(OVPoint3d(1, 2, 3).IsEqual(OVPoint3d(1, 2, 3), 1e-20));
}

TEST(OVRect2d, UnionIntersectAndInflateOfProperRectangles)
{
    OVRect2d u(0, 10, 10, 0);
    u.Union(OVRect2d(5, 20, 20, -5));
    EXPECT_EQ(u, OVRect2d(0, 20, 20, -5));
    u.Union(OVRect2d(-180, 1, -179, 0)); // disjoint: the union spans both
    EXPECT_EQ(u, OVRect2d(-180, 20, 20, -5));

    // Rectangles that only touch share no area: the intersection is empty, as is one with an empty operand.
    OVRect2d touch(0, 10, 10, 0);
    EXPECT_FALSE(touch.IntersectRect(OVRect2d(10, 10, 20, 0)));
    EXPECT_TRUE(touch.IsEmpty());
    OVRect2d withEmpty(0, 10, 10, 0);
    EXPECT_FALSE(withEmpty.IntersectRect(OVRect2d()));
    EXPECT_TRUE(withEmpty.IsEmpty());
    OVRect2d inside(0, 10, 10, 0);
    EXPECT_TRUE(inside.IntersectRect(OVRect2d(2, 8, 8, 2)));
    EXPECT_EQ(inside, OVRect2d(2, 8, 8, 2));

    // Shrinking past nothing leaves the empty rectangle, which then contains no point at all.
    OVRect2d shrink(0, 2, 2, 0);
    // The sides would cross: left becomes 1.5 and right 0.5.
    shrink.Inflate(-1.5);
    EXPECT_TRUE(shrink.IsEmpty());
    EXPECT_FALSE(shrink.PtInRect(1, 1, 10.0));
    // A line (zero width) is empty too.
    EXPECT_FALSE(OVRect2d(5, 10, 5, 0).PtInRect(5, 5, 1e-10));
    EXPECT_EQ(OVRect2d(-180, 90, 180, -90).CenterPoint().x, 0.0);
    EXPECT_EQ(OVRect2d(0, 4, 2, 0).CenterPoint().y, 2.0);
}
