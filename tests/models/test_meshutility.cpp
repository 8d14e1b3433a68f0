// Ring triangulation, normals and the mesh's ownership of its arrays.
#include "ovmath.h"
#include "ovmeshutility.h"
#include "ovsimplemesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace OVC;

namespace {

struct Triangulation
{
    bool ok = false;
    std::vector<unsigned short> indexes;
};

// Runs the triangulation and turns its raw result into a value the tests can keep. It also checks
// the failure contract for each unusable ring: null pointer and count 0, whatever the variables
// held before.
Triangulation Triangulate(const std::vector<OVPoint3d>& ring)
{
    unsigned short* pIndexes = reinterpret_cast<unsigned short*>(1); // must be reset on failure
    int nCount = -1;
    Triangulation t;
    t.ok = OVMeshUtility::PolygonTriangulate(ring.empty() ? nullptr : ring.data(), static_cast<int>(ring.size()),
                                             pIndexes, nCount) == 1;
    // Takes the array at once so that it is freed on both paths. On failure this relies on the
    // pointer having been reset, since deleting the address 1 would crash.
    std::unique_ptr<unsigned short[]> owner(pIndexes);
    if (t.ok) {
        t.indexes.assign(pIndexes, pIndexes + nCount);
    } else {
        EXPECT_EQ(pIndexes, nullptr);
        EXPECT_EQ(nCount, 0);
    }
    return t;
}

// Twice the signed area in the xy plane, positive for counter-clockwise corners: (0,0), (10,0),
// (10,10) gives 10 * 10 - 0 * 10 = 100 for an area of 50. z plays no part.
double Area2(const OVPoint3d& a, const OVPoint3d& b, const OVPoint3d& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

double RingArea(const std::vector<OVPoint3d>& ring)
{
    // The sign follows the orientation of the ring, so the absolute value gives a ring and its
    // reverse the same area. The L shape yields 64 both ways.
    return std::fabs(OVMeshUtility::SignedArea2(ring.data(), static_cast<int>(ring.size()))) / 2.0;
}

// Every triangle is counter-clockwise, lies inside the ring, and together they cover its area.
// nTriangles 0: any count up to n - 2 (corners that become collinear while clipping get none).
void ExpectProperTriangulation(const std::vector<OVPoint3d>& ring, const Triangulation& t, size_t nTriangles)
{
    ASSERT_TRUE(t.ok);
    if (nTriangles != 0) {
        ASSERT_EQ(t.indexes.size(), 3 * nTriangles);
    } else {
        ASSERT_EQ(t.indexes.size() % 3, 0u);
        ASSERT_GT(t.indexes.size(), 0u);
        ASSERT_LE(t.indexes.size(), 3 * (ring.size() - 2));
    }
    double dSum = 0.0;
    const int nPolyCount = static_cast<int>(ring.size());
    for (size_t k = 0; k < t.indexes.size(); k += 3) {
        for (size_t j = 0; j < 3; ++j) {
            // Must be fatal and come before the ring is indexed just below.
            ASSERT_LT(t.indexes[k + j], ring.size());
        }
        const OVPoint3d &a = ring[t.indexes[k]], &b = ring[t.indexes[k + 1]], &c = ring[t.indexes[k + 2]];
        // Positive is demanded for clockwise rings too, so the triangulation has to turn its
        // output and not follow the input's direction. Flat triangles fail here as well.
        const double d = Area2(a, b, c);
        EXPECT_GT(d, 0.0) << "triangle " << k / 3 << " is not counter-clockwise";
        dSum += d / 2.0;
        // The centroid is strictly inside its triangle, so it does not sit on the ring's border
        // when the triangle is a proper one. Together with the area sum this finds overlaps and
        // gaps: an overlap makes the sum too large, a gap too small.
        const OVPoint3d centroid((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, 0);
        EXPECT_TRUE(OVMath::IsPointWithinPolygon(centroid, ring.data(), &nPolyCount, 1, nullptr, 0, 0.0))
            << "triangle " << k / 3 << " lies outside the ring";
    }
    EXPECT_NEAR(dSum, RingArea(ring), 1e-9 * RingArea(ring));
}

std::vector<OVPoint3d> Square() { return {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}; }

// An L footprint, counter-clockwise, with the reflex corner at (4, 4).
std::vector<OVPoint3d> LShape() { return {{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {4, 4, 0}, {4, 10, 0}, {0, 10, 0}}; }

std::vector<OVPoint3d> Reversed(std::vector<OVPoint3d> ring)
{
    return std::vector<OVPoint3d>(ring.rbegin(), ring.rend());
}

std::vector<OVPoint3d> Closed(std::vector<OVPoint3d> ring)
{
    ring.push_back(ring.front());
    return ring;
}

} // namespace

TEST(PolygonTriangulate, ConvexAndConcaveRingsInBothOrientations)
{
    std::vector<OVPoint3d> star;
    for (int i = 0; i < 14; ++i) { // a 7-pointed star: every other corner is reflex
        const double r = (i % 2 == 0) ? 100.0 : 35.0, a = i * 2 * M_PI / 14;
        // At coordinates in the millions, products of raw positions lose digits that matter for a
        // star of radius 100, so the result depends on working with differences.
        star.emplace_back(r * std::cos(a) + 5e6, r * std::sin(a) - 3e6, 7.0); // far from the origin
    }
    // The points (8,1), (7,1), (6,1) and (1,1) lie on one line, so the number of triangles depends
    // on the clipping order and is left open with 0 below.
    std::vector<OVPoint3d> comb = {{0, 0, 0}, {9, 0, 0}, {9, 5, 0}, {8, 5, 0}, {8, 1, 0}, {7, 1, 0}, {7, 5, 0},
                                   {6, 5, 0}, {6, 1, 0}, {1, 1, 0}, {1, 5, 0}, {0, 5, 0}};
    const struct {
        std::vector<OVPoint3d> ring;
        size_t nTriangles;
    } cases[] = {{Square(), 2}, {LShape(), 4}, {star, 12}, {comb, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ring.size());
        ExpectProperTriangulation(c.ring, Triangulate(c.ring), c.nTriangles);
        const auto reversed = Reversed(c.ring);
        ExpectProperTriangulation(reversed, Triangulate(reversed), c.nTriangles);
    }
}

TEST(PolygonTriangulate, LongConcaveRingsWithCollinearRuns)
{
    // Star-shaped rings with many reflex corners (radii drawn from a fixed sequence), one with
    // every edge cut into collinear pieces as densified outlines have.
    std::vector<OVPoint3d> star, dense;
    unsigned int nSeed = 12345u;
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps by definition, so every run and platform gets the same radii,
        // here from 50.0 to 149.9.
        nSeed = nSeed * 1103515245u + 12345u;
        const double r = 50.0 + static_cast<double>((nSeed >> 16) % 1000) / 10.0, a = i * 2 * M_PI / n;
        star.emplace_back(r * std::cos(a), r * std::sin(a), 0.0);
    }
    for (int i = 0; i < 400; ++i) {
        const OVPoint3d &a = star[static_cast<size_t>(i) * 7], &b = star[(static_cast<size_t>(i) * 7 + 7) % n];
        // k stops at 9 because k = 10 would be point b, which the next edge adds as its own start.
        // Rounding leaves the pieces only nearly collinear, so tiny bends in either direction
        // occur among the 4000 points.
        for (int k = 0; k < 10; ++k) {
            dense.emplace_back(a.x + (b.x - a.x) * k / 10.0, a.y + (b.y - a.y) * k / 10.0, 0.0);
        }
    }
    for (const auto* ring : {&star, &dense}) {
        SCOPED_TRACE(ring->size());
        ExpectProperTriangulation(*ring, Triangulate(*ring), 0);
        const auto reversed = Reversed(*ring);
        ExpectProperTriangulation(reversed, Triangulate(reversed), 0);
    }
}

TEST(PolygonTriangulate, ClosedRingAndRepeatsUseNoDuplicate)
{
    // Seven points, the last equal to the first. The four triangles are those of the six distinct
    // corners.
    const auto closed = Closed(LShape());
    const Triangulation t = Triangulate(closed);
    ExpectProperTriangulation(closed, t, 4);
    for (unsigned short i : t.indexes) {
        EXPECT_LT(i, closed.size() - 1) << "the closing repeat must not be used";
    }
    // Eight points but four distinct corners, with repeats at the start, in the middle and at the
    // close. Two triangles must remain.
    std::vector<OVPoint3d> repeats = {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {10, 10, 0}, {10, 10, 0},
                                      {0, 10, 0}, {0, 0, 0}};
    ExpectProperTriangulation(repeats, Triangulate(repeats), 2);
}

TEST(PolygonTriangulate, CollinearPointsGetNoTriangle)
{
    std::vector<OVPoint3d> ring = {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 5, 0}, {10, 10, 0}, {0, 10, 0}, {0, 5, 0}};
    const Triangulation t = Triangulate(ring);
    ASSERT_TRUE(t.ok);
    ASSERT_GE(t.indexes.size(), 6u);
    // The count passed in is the result's own, so it only proves that the length is a multiple of
    // three. What matters is the check for positive area, and the test above that at least two
    // triangles came out.
    ExpectProperTriangulation(ring, t, t.indexes.size() / 3);
}

TEST(PolygonTriangulate, UnusableRingsFail)
{
    std::vector<OVPoint3d> tooMany;
    // The loop includes its limit and so makes one point more than allowed. The ring is otherwise
    // a fine convex one, which leaves its size as the reason to fail.
    for (int i = 0; i <= OVMeshUtility::kMaxRingPoints; ++i) {
        const double a = i * 2 * M_PI / (OVMeshUtility::kMaxRingPoints + 1);
        tooMany.emplace_back(std::cos(a), std::sin(a), 0);
    }
    const std::vector<std::vector<OVPoint3d>> bad = {
        {},
        {{0, 0, 0}, {1, 1, 0}},
        {{0, 0, 0}, {1, 1, 0}, {0, 0, 0}},             // two distinct points, closed
        {{2, 2, 0}, {2, 2, 0}, {2, 2, 0}, {2, 2, 0}},  // all equal
        {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}},  // collinear: zero area
        {{0, 0, 0}, {4, 0, 0}, {0, 0, 0}, {4, 0, 5}},  // a zero-width spike
        tooMany,
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(Triangulate(bad[i]).ok);
    }
    unsigned short* pIndexes = nullptr;
    int nCount = 0;
    // The points are good but the count of 2 is too small, so the count alone decides. The
    // temporary ring lives until the call has returned.
    EXPECT_EQ(OVMeshUtility::PolygonTriangulate(Square().data(), 2, pIndexes, nCount), 0);
}

TEST(ComputerSmoothNormals, AveragesTrianglesAndSkipsBadIndexes)
{
    // Two faces of a box corner sharing the edge (0,0,0)-(1,0,0): the floor (z = 0, facing +z)
    // and the front wall (y = 0, facing -y). A triangle with a bad index is ignored.
    const float v[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1};
    const unsigned short idx[] = {0, 1, 2, 0, 1, 3, 3, 1, 4, 0, 1, 9};
    std::unique_ptr<float[]> n(OVMeshUtility::ComputerSmoothNormals(v, idx, 5, 12, 1, 4));
    ASSERT_NE(n, nullptr);
    const double s = std::sqrt(0.5), t = std::sqrt(0.2);
    // Vertex 1 belongs to one floor and two wall triangles of equal area: (0,0,1) + 2 * (0,-1,0) =
    // (0,-2,1), divided by the square root of 5. Vertex 0 has one of each. If the triangle with
    // index 9 were counted, vertices 0 and 1 would differ.
    const double expected[5][3] = {{0, -s, s}, {0, -2 * t, t}, {0, 0, 1}, {0, -1, 0}, {0, -1, 0}};
    for (int i = 0; i < 5; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(n[3 * i + c], expected[i][c], 1e-6) << "vertex " << i;
        }
    }
    EXPECT_EQ(OVMeshUtility::ComputerSmoothNormals(v, idx, 5, 12, 1, 5), nullptr);
    EXPECT_EQ(OVMeshUtility::ComputerSmoothNormals(nullptr, idx, 5, 12, 1, 4), nullptr);
    EXPECT_EQ(OVMeshUtility::ComputerSmoothNormals(v, idx, 5, 2, 1, 4), nullptr);
}

TEST(ComputerSmoothNormals, AreaWeightingOnlyWithModeOne)
{
    // Vertex 0 is shared by a large floor triangle and a small wall triangle.
    const float v[] = {0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 1, 0, 1, 0};
    const unsigned short idx[] = {0, 1, 2, 0, 4, 3};
    // The fifth argument selects the weighting. The cross products at vertex 0 are (0,0,100) for
    // the floor and (1,0,0) for the wall. With 1 they are added as they are, giving (1,0,100)
    // before scaling, and with 0 each is made unit length first, giving (1,0,1).
    std::unique_ptr<float[]> weighted(OVMeshUtility::ComputerSmoothNormals(v, idx, 5, 6, 1, 4));
    std::unique_ptr<float[]> plain(OVMeshUtility::ComputerSmoothNormals(v, idx, 5, 6, 0, 4));
    ASSERT_TRUE(weighted && plain);
    EXPECT_NEAR(plain[0], std::sqrt(0.5), 1e-6);            // floor +z and wall +x count alike
    EXPECT_NEAR(plain[2], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(weighted[0], 1.0 / std::sqrt(10001.0), 1e-6); // the floor is 100 times larger
    EXPECT_NEAR(weighted[2], 100.0 / std::sqrt(10001.0), 1e-6);
}

TEST(ComputeFlatNormals, OneNormalPerTriangle)
{
    const float v[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0};
    std::unique_ptr<float[]> n(OVMeshUtility::ComputeFlatNormals(v, 6));
    ASSERT_NE(n, nullptr);
    // Six vertices give six normals, as each triangle's normal is repeated for its three corners.
    // The second triangle's is (0,0,1) x (1,0,0) = (0,1,0).
    const float expected[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    for (int i = 0; i < 18; ++i) {
        EXPECT_FLOAT_EQ(n[i], expected[i]) << i;
    }
}

TEST(OVSimpleMesh, TakesOrCopiesArraysAndFreesThem)
{
    OVSimpleMesh mesh;
    EXPECT_EQ(mesh.GetOpType(), 4);
    EXPECT_EQ(mesh.GetPolygonFrontFace(), 1);
    float* pVertices = new float[6]{0, 0, 0, 1, 2, 3};
    // With 0 as the last argument the mesh keeps this very pointer and frees it, so the array must
    // come from new[] and the test must not delete it.
    mesh.SetVertices(pVertices, 2, 0);
    EXPECT_EQ(mesh.GetVertices(), pVertices);
    EXPECT_EQ(mesh.GetVerticesCount(), 2u);
    const float normals[] = {0, 0, 1, 0, 0, 1};
    // With 1 the mesh makes its own copy. That is what allows an array on the stack here, and the
    // cast merely satisfies the parameter type.
    mesh.SetNormals(const_cast<float*>(normals), 2, 1);
    ASSERT_NE(mesh.GetNormals(), normals);
    EXPECT_EQ(mesh.GetNormals()[5], 1.0f);
    mesh.SetIndexes(new unsigned short[3]{0, 1, 1}, 3);
    mesh.SetColors(new uint32_t[2]{OVColor3(1, 0, 0, 1).GetAsRGBA(), 0xffffffffu}, 2);
    mesh.SetTexCoords(new float[4]{0, 0, 1, 1}, 2);
    mesh.SetTexCoords(new float[4]{0, 0, 2, 2}, 2); // replaces (and frees) the first
    EXPECT_EQ(mesh.GetTexCoords()[2], 2.0f);

    mesh.Translate(OVVec3d(1, 1, 1));
    const OVBBox box = mesh.ComputeBBox();
    EXPECT_EQ(box.GetMin(), OVVec3d(1, 1, 1));
    EXPECT_EQ(box.GetMax(), OVVec3d(2, 3, 4));

    // Clearing one array leaves the others alone. The three indexes remain although there are no
    // vertices left for them to name, so callers have to look at both counts.
    mesh.SetVertices(nullptr, 0);
    EXPECT_EQ(mesh.GetVertices(), nullptr);
    EXPECT_EQ(mesh.GetVerticesCount(), 0u);
    EXPECT_EQ(mesh.GetIndexesCount(), 3u);
    // Release must also reset pointers and counts, because the destructor still runs at the end of
    // the test and would otherwise free the arrays again.
    mesh.Release();
    EXPECT_EQ(mesh.GetIndexes(), nullptr);
    EXPECT_EQ(mesh.GetColorsCount(), 0u);
    // The sanitizer build checks that nothing leaked and nothing was freed twice.
}
