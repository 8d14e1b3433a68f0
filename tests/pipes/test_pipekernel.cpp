// The pipe builder's geometry: rounded corners (arc points and centres) and the sweep of a ring
// along a centre line into one mesh.
#include "ovgeomodel.h"
#include "ovpipelinebuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

using namespace OVC;

namespace {

// Opens the protected geometry to the tests.
class Kernel : public OVPipelineBuilder
{
public:
    using OVPipelineBuilder::CalculateAngleBetweenTwoLines;
    using OVPipelineBuilder::CalculateCoordinateOnPipeLine;
    using OVPipelineBuilder::CalCurveBeginEndPoint;
    using OVPipelineBuilder::CalCurveTangent;
    using OVPipelineBuilder::CalNextNodeOnBeeline;
    using OVPipelineBuilder::CalNextNodeOnCurve;
    using OVPipelineBuilder::CalPlaneNormal;
    using OVPipelineBuilder::ConvertCenterPointsToModel;
};

const double kPi = 3.14159265358979323846;

double Dist(const OVPoint3d& a, const OVPoint3d& b)
{
    return (a - b).Length();
}

// Distance of p from the infinite line through a and b.
double DistToLine(const OVPoint3d& p, const OVPoint3d& a, const OVPoint3d& b)
{
    OVVec3d d = b - a;
    d.Normalize();
    return d.Cross(p - a).Length();
}

OVVec3d Unit(OVVec3d v)
{
    v.Normalize();
    return v;
}

struct CentreLine
{
    OVArray<OVPoint3d> points;
    OVArray<OVPoint3d> centres;
};

// First point, one group per corner that can be rounded, last point.
CentreLine Fillet(const std::vector<OVPoint3d>& poly, double dRadius)
{
    CentreLine line;
    line.points.Add(poly.front());
    for (size_t i = 0; i + 2 < poly.size(); ++i) {
        Kernel::CalculateCoordinateOnPipeLine(dRadius, poly[i], poly[i + 1], poly[i + 2], line.points, line.centres);
    }
    line.points.Add(poly.back());
    return line;
}

OVPoint3d Vertex(const OVSimpleMesh& mesh, unsigned int i)
{
    const float* v = mesh.GetVertices() + 3 * i;
    return OVPoint3d(v[0], v[1], v[2]);
}

OVVec3d Normal(const OVSimpleMesh& mesh, unsigned int i)
{
    const float* n = mesh.GetNormals() + 3 * i;
    return OVVec3d(n[0], n[1], n[2]);
}

// Every ring r (slices vertices) sits at centre-line point c[first + r], at distance R from it,
// across the pipe (perpendicular to the given direction at that point); normals are unit and look
// away from the centre; every triangle faces away from the axis; every edge between two rings is
// shared by exactly two triangles and every edge of the first and last ring by one (the tube is
// closed around and open at its ends).
void ExpectTube(const OVSimpleMesh& mesh, const std::vector<OVPoint3d>& centres, const std::vector<OVVec3d>& dirs,
                double dRadius, int nSlices)
{
    const unsigned int nRings = static_cast<unsigned int>(centres.size());
    ASSERT_EQ(mesh.GetVerticesCount(), nRings * static_cast<unsigned int>(nSlices));
    ASSERT_EQ(mesh.GetNormalsCount(), mesh.GetVerticesCount());
    ASSERT_EQ(mesh.GetIndexesCount(), 6u * static_cast<unsigned int>(nSlices) * (nRings - 1));
    const double dTol = 1e-4 * std::max(1.0, dRadius);
    for (unsigned int r = 0; r < nRings; ++r) {
        for (unsigned int k = 0; k < static_cast<unsigned int>(nSlices); ++k) {
            const unsigned int i = r * static_cast<unsigned int>(nSlices) + k;
            const OVPoint3d v = Vertex(mesh, i);
            EXPECT_NEAR(Dist(v, centres[r]), dRadius, dTol) << "ring " << r << " point " << k;
            EXPECT_NEAR((v - centres[r]).Dot(Unit(dirs[r])), 0.0, dTol) << "ring " << r << " point " << k;
            const OVVec3d n = Normal(mesh, i);
            EXPECT_NEAR(n.Length(), 1.0, 1e-5);
            EXPECT_GT(n.Dot(Unit(v - centres[r])), 0.999) << "ring " << r << " point " << k;
        }
    }
    std::map<std::pair<unsigned, unsigned>, int> edges;
    const unsigned short* idx = mesh.GetIndexes();
    for (unsigned int t = 0; t + 2 < mesh.GetIndexesCount(); t += 3) {
        const unsigned int a = idx[t], b = idx[t + 1], c = idx[t + 2];
        ASSERT_LT(std::max(a, std::max(b, c)), mesh.GetVerticesCount());
        const OVPoint3d pa = Vertex(mesh, a), pb = Vertex(mesh, b), pc = Vertex(mesh, c);
        const OVVec3d face = (pb - pa).Cross(pc - pa);
        // Away from the axis: the same way as the vertex normals. With the bend radius equal to the
        // pipe radius the rings of a bend share their innermost point, so the triangles there
        // have no area.
        const OVVec3d n = Normal(mesh, a) + Normal(mesh, b) + Normal(mesh, c);
        if (face.Length() > 1e-9) {
            EXPECT_GT(face.Dot(n), 0.0) << "triangle " << t / 3;
        }
        for (auto e : {std::make_pair(a, b), std::make_pair(b, c), std::make_pair(c, a)}) {
            ++edges[std::minmax(e.first, e.second)];
        }
    }
    for (const auto& [edge, nUses] : edges) {
        const unsigned int r0 = edge.first / static_cast<unsigned int>(nSlices);
        const unsigned int r1 = edge.second / static_cast<unsigned int>(nSlices);
        const bool bRim = r0 == r1 && (r0 == 0 || r0 == nRings - 1);
        EXPECT_EQ(nUses, bRim ? 1 : 2) << edge.first << "-" << edge.second;
    }
}

// Direction of the centre line at every point: the arc's tangent at arc points, the leg's
// direction elsewhere.
std::vector<OVVec3d> Directions(const CentreLine& line)
{
    std::vector<OVVec3d> dirs;
    const int n = line.points.GetSize();
    for (int i = 0; i < n; ++i) {
        const int g = i - 1; // position within the groups that follow the first point
        if (i > 0 && i < n - 1 && g / 5 < line.centres.GetSize()) {
            const OVPoint3d& s = line.centres[g / 5];
            const OVPoint3d& b = line.points[1 + 5 * (g / 5)];
            const OVPoint3d& e = line.points[5 + 5 * (g / 5)];
            const OVVec3d w = (b - s).Cross(e - s);
            dirs.push_back(w.Cross(line.points[i] - s));
        } else {
            dirs.push_back(i + 1 < n ? line.points[i + 1] - line.points[i] : line.points[i] - line.points[i - 1]);
        }
    }
    return dirs;
}

std::vector<OVPoint3d> Points(const OVArray<OVPoint3d>& arr, int nFrom = 0, int nTo = -1)
{
    std::vector<OVPoint3d> out;
    for (int i = nFrom; i < (nTo < 0 ? arr.GetSize() : nTo); ++i) {
        out.push_back(arr[i]);
    }
    return out;
}

const OVSimpleMesh* Sweep(OVGeoModel& model, const CentreLine& line, double dRadius, int nSlices,
                          unsigned char bWithEnds, int nCornerSlices = 4)
{
    OVVec3d vMin(-7, -7, -7), vMax(7, 7, 7);
    Kernel::ConvertCenterPointsToModel(&model, vMin, vMax, line.points, line.centres, dRadius, OVColor3(1, 0, 0, 1),
                                       nSlices, nCornerSlices, bWithEnds);
    return model.GetMeshCount() > 0 ? model.GetMesh(model.GetMeshCount() - 1) : nullptr;
}

} // namespace

TEST(PipeFillet, AngleAtACorner)
{
    const OVPoint3d b(1, 1, 1);
    EXPECT_NEAR(Kernel::CalculateAngleBetweenTwoLines({0, 1, 1}, b, {2, 1, 1}), kPi, 1e-12);
    EXPECT_NEAR(Kernel::CalculateAngleBetweenTwoLines({0, 1, 1}, b, {0, 1, 1}), 0.0, 1e-12);
    EXPECT_NEAR(Kernel::CalculateAngleBetweenTwoLines({0, 1, 1}, b, {1, 5, 1}), kPi / 2, 1e-12);
    // A leg without length: counted as a reversal, which no arc rounds.
    EXPECT_EQ(Kernel::CalculateAngleBetweenTwoLines(b, b, {1, 5, 1}), 0.0);
}

// Right angles and an oblique corner in three dimensions: five points on the arc of radius R
// around the centre, begin and end on the legs where the arc touches them, the middle point on
// the line from the centre to the corner.
TEST(PipeFillet, FivePointsOnTheArcTangentToBothLegs)
{
    struct Case
    {
        OVPoint3d p0, p1, p2;
        double dRadius;
    };
    const Case cases[] = {
        {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, 1.0},
        {{0, 0, 0}, {0, 10, 0}, {0, 10, -10}, 2.0},
        {{-3, 2, 1}, {4, 5, -2}, {1, 9, 6}, 0.75},
        {{100000, 200000, 30}, {100050, 200000, 30}, {100080, 200040, 10}, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dRadius);
        OVArray<OVPoint3d> points, centres;
        Kernel::CalculateCoordinateOnPipeLine(c.dRadius, c.p0, c.p1, c.p2, points, centres);
        ASSERT_EQ(points.GetSize(), 5);
        ASSERT_EQ(centres.GetSize(), 1);
        const OVPoint3d s = centres[0];
        const double dTol = 1e-9 * std::max(1.0, s.ToVec().Length());
        EXPECT_NEAR(DistToLine(s, c.p0, c.p1), c.dRadius, dTol);
        EXPECT_NEAR(DistToLine(s, c.p1, c.p2), c.dRadius, dTol);
        for (int k = 0; k < 5; ++k) {
            EXPECT_NEAR(Dist(points[k], s), c.dRadius, dTol) << k;
        }
        // Begin and end lie on the legs, the radius to them across the legs.
        EXPECT_NEAR(DistToLine(points[0], c.p0, c.p1), 0.0, dTol);
        EXPECT_NEAR(DistToLine(points[4], c.p1, c.p2), 0.0, dTol);
        EXPECT_NEAR((points[0] - s).Dot(Unit(c.p1 - c.p0)), 0.0, dTol);
        EXPECT_NEAR((points[4] - s).Dot(Unit(c.p2 - c.p1)), 0.0, dTol);
        EXPECT_NEAR(DistToLine(points[2], s, c.p1), 0.0, dTol);
        EXPECT_LT(Dist(points[2], c.p1), Dist(s, c.p1));
        // Evenly spread: the quarter points at a quarter of the turn, in the corner's plane.
        const OVVec3d w = Unit((c.p0 - c.p1).Cross(c.p2 - c.p1));
        const double dPhi = kPi - Kernel::CalculateAngleBetweenTwoLines(c.p0, c.p1, c.p2);
        for (int k = 0; k < 5; ++k) {
            EXPECT_NEAR((points[k] - c.p1).Dot(w), 0.0, dTol);
            const double dCos = Unit(points[0] - s).Dot(Unit(points[k] - s));
            EXPECT_NEAR(std::acos(std::min(1.0, dCos)), dPhi * k / 4.0, 1e-7) << k;
        }
        // The begin/end operation agrees with the arc.
        Kernel kernel;
        OVPoint3d b, e;
        ASSERT_EQ(kernel.CalCurveBeginEndPoint(c.dRadius, c.p0, c.p1, c.p2, b, e), 1);
        EXPECT_NEAR(Dist(b, points[0]), 0.0, 1e-9);
        EXPECT_NEAR(Dist(e, points[4]), 0.0, 1e-9);
    }
}

// Corners no arc rounds add nothing, neither points nor a centre; an arc that fits only the
// incoming leg is still built and overshoots the next corner point.
TEST(PipeFillet, CornersThatCannotBeRounded)
{
    struct Case
    {
        const char* szWhat;
        OVPoint3d p0, p1, p2;
        double dRadius;
        int nPoints;        // points the fillet appends
        unsigned char bEnds; // CalCurveBeginEndPoint's answer
    };
    const Case cases[] = {
        {"fits", {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, 1.0, 5, 1},
        {"longer than the incoming leg", {9.5, 0, 0}, {10, 0, 0}, {10, 10, 0}, 1.0, 0, 0},
        {"longer than the outgoing leg only", {0, 0, 0}, {10, 0, 0}, {10, 0.5, 0}, 1.0, 5, 0},
        {"collinear", {0, 0, 0}, {5, 5, 5}, {10, 10, 10}, 1.0, 0, 0},
        {"reversal", {0, 0, 0}, {10, 0, 0}, {3, 0, 0}, 1.0, 0, 0},
        {"repeated corner point", {0, 0, 0}, {10, 0, 0}, {10, 0, 0}, 1.0, 0, 0},
        {"repeated first point", {10, 0, 0}, {10, 0, 0}, {10, 10, 0}, 1.0, 0, 0},
        {"zero radius", {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, 0.0, 0, 0},
        {"negative radius", {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, -1.0, 0, 0},
        {"radius not a number", {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, std::nan(""), 0, 0},
        {"point not a number", {0, 0, 0}, {10, std::nan(""), 0}, {10, 10, 0}, 1.0, 0, 0},
    };
    Kernel kernel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        OVArray<OVPoint3d> points, centres;
        Kernel::CalculateCoordinateOnPipeLine(c.dRadius, c.p0, c.p1, c.p2, points, centres);
        EXPECT_EQ(points.GetSize(), c.nPoints);
        EXPECT_EQ(centres.GetSize(), c.nPoints / 5);
        OVPoint3d b(7, 7, 7), e(7, 7, 7);
        EXPECT_EQ(kernel.CalCurveBeginEndPoint(c.dRadius, c.p0, c.p1, c.p2, b, e), c.bEnds);
    }
    // The outgoing leg of 0.5 is shorter than the tangent length 1: the end point lies beyond p2.
    OVArray<OVPoint3d> points, centres;
    Kernel::CalculateCoordinateOnPipeLine(1.0, {0, 0, 0}, {10, 0, 0}, {10, 0.5, 0}, points, centres);
    ASSERT_EQ(points.GetSize(), 5);
    EXPECT_NEAR(points[4].y, 1.0, 1e-12);
}

TEST(PipeSweep, StepsMoveTheRing)
{
    OVArray<OVPoint3d> ring, next;
    ring.Add({1, 0, 0});
    ring.Add({0, 1, 0});
    ring.Add({-1, 0, 0});
    Kernel::CalNextNodeOnBeeline({0, 0, 0}, {2, 3, 4}, ring, next);
    ASSERT_EQ(next.GetSize(), 3);
    EXPECT_EQ(next[1], OVPoint3d(2, 4, 4));

    // A curve step lands every point on the plane through p1 across the normal, moving it along
    // p1 - p0; also for a step with no x component (a bend in a plane x = const).
    struct Case
    {
        OVPoint3d p0, p1, n;
    };
    const Case cases[] = {{{0, 0, 0}, {1, 1, 0}, {1, 2, 0}}, {{0, 0, 0}, {0, 1, -1}, {0, 1, -2}},
                          {{0, 0, 0}, {0, 0, 2}, {0, 0.1, 1}}};
    for (const Case& c : cases) {
        Kernel::CalNextNodeOnCurve(c.p0, c.p1, ring, next, c.n);
        ASSERT_EQ(next.GetSize(), 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR((next[k] - c.p1).Dot(c.n.ToVec()), 0.0, 1e-12);
            EXPECT_NEAR((next[k] - ring[k]).Cross(c.p1 - c.p0).Length(), 0.0, 1e-12);
        }
    }
    // A step within the plane leaves the ring as it is.
    Kernel::CalNextNodeOnCurve({0, 0, 0}, {1, 0, 0}, ring, next, {0, 1, 0});
    EXPECT_EQ(next[1], ring[1]);

    OVPoint3d n;
    Kernel::CalPlaneNormal({1, 0, 0}, {0, 0, 0}, {0, 2, 0}, n);
    EXPECT_EQ(n, OVPoint3d(0, 0, 1));
    OVPoint3d t;
    Kernel::CalCurveTangent({0, 0, 1}, {0, 0, 0}, {0, 3, 0}, t);
    EXPECT_EQ(t, OVPoint3d(1, -0.0, 0)); // first usable component scaled to 1
    Kernel::CalCurveTangent({0, 0, 1}, {0, 0, 0}, {0, 0, 5}, t);
    EXPECT_EQ(t, OVPoint3d(1, 1, 1));
}

// Two points: two rings, ten points each, across the segment at distance R.
TEST(PipeSweep, StraightPipe)
{
    for (const OVPoint3d& end : {OVPoint3d(3, 4, 12), OVPoint3d(0, 0, 5), OVPoint3d(0, 0, -5), OVPoint3d(-8, 0, 0)}) {
        const CentreLine line = Fillet({{1, 2, 3}, end}, 0.5);
        OVGeoModel model;
        const OVSimpleMesh* pMesh = Sweep(model, line, 0.5, 10, 1);
        ASSERT_NE(pMesh, nullptr);
        EXPECT_EQ(pMesh->GetVerticesCount(), 20u);
        EXPECT_EQ(pMesh->GetIndexesCount(), 60u);
        EXPECT_EQ(pMesh->GetOpType(), OVSimpleMesh::kTriangles);
        EXPECT_EQ(pMesh->GetVertexOptions(), 0x81);
        EXPECT_EQ(pMesh->IsUseIndex(), 1);
        EXPECT_EQ(pMesh->GetMaterialID(), 0);
        EXPECT_EQ(pMesh->GetPolygonFrontFace(), 1);
        EXPECT_EQ(pMesh->GetSingleColor(), OVColor3(1, 0, 0, 1));
        const OVVec3d dir = end - OVPoint3d(1, 2, 3);
        ExpectTube(*pMesh, Points(line.points), {dir, dir}, 0.5, 10);
    }
}

// L-shaped and bent centre lines: seven points per corner pipe, a ring of radius R across the
// line at every point, the rings along the arc across the arc's tangent; bounds of the vertices.
TEST(PipeSweep, BentPipesKeepTheirRadiusAroundTheArc)
{
    const std::vector<std::vector<OVPoint3d>> polylines = {
        {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}},
        {{0, 0, 0}, {0, 10, 0}, {0, 10, -10}},            // north, then straight down
        {{0, 0, 0}, {0, 0, 10}, {5, 0, 10}},              // up, then east
        {{0, 0, 0}, {0, 0, -10}, {0, 5, -10}},            // down first
        {{-3, 2, 1}, {4, 5, -2}, {1, 9, 6}, {8, 8, 8}, {8, 0, 8}},
    };
    for (const auto& poly : polylines) {
        SCOPED_TRACE(poly.size());
        const double dRadius = 1.0;
        const CentreLine line = Fillet(poly, dRadius);
        ASSERT_EQ(line.points.GetSize(), 2 + 5 * static_cast<int>(poly.size() - 2));
        OVGeoModel model;
        OVVec3d vMin, vMax;
        Kernel::ConvertCenterPointsToModel(&model, vMin, vMax, line.points, line.centres, dRadius,
                                           OVColor3(1, 1, 1, 1), 12, 4, 1);
        ASSERT_EQ(model.GetMeshCount(), 1);
        const OVSimpleMesh& mesh = *model.GetMesh(0);
        ExpectTube(mesh, Points(line.points), Directions(line), dRadius, 12);
        const OVBBox box = mesh.ComputeBBox();
        EXPECT_NEAR(box.GetMin().x, vMin.x, 1e-5);
        EXPECT_NEAR(box.GetMin().z, vMin.z, 1e-5);
        EXPECT_NEAR(box.GetMax().y, vMax.y, 1e-5);
    }
}

// Without ends the first and last point only give directions: rings at the five arc points.
TEST(PipeSweep, ElbowWithoutEnds)
{
    const CentreLine line = Fillet({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 2.0);
    ASSERT_EQ(line.points.GetSize(), 7);
    OVGeoModel model;
    const OVSimpleMesh* pMesh = Sweep(model, line, 2.0, 8, 0);
    ASSERT_NE(pMesh, nullptr);
    EXPECT_EQ(pMesh->GetVerticesCount(), 5u * 8);
    EXPECT_EQ(pMesh->GetIndexesCount(), 24u * 8);
    const std::vector<OVVec3d> dirs = Directions(line);
    ExpectTube(*pMesh, Points(line.points, 1, 6), {dirs.begin() + 1, dirs.begin() + 6}, 2.0, 8);

    // Too short for two rings: nothing added, bounds untouched.
    for (int n : {2, 3}) {
        CentreLine shortLine;
        for (int i = 0; i < n; ++i) {
            shortLine.points.Add(OVPoint3d(i, 0, 0));
        }
        OVGeoModel empty;
        EXPECT_EQ(Sweep(empty, shortLine, 1.0, 8, 0), nullptr) << n;
    }
}

// An arc whose tangent length equals the incoming leg begins on the previous point: a step of
// no length, after which the bend must still be swept in its own plane.
TEST(PipeSweep, ArcStartingOnThePreviousPoint)
{
    const CentreLine line = Fillet({{0, 0, 0}, {1, 0, 0}, {1, 5, 0}}, 1.0);
    ASSERT_EQ(line.points.GetSize(), 7);
    OVGeoModel model;
    const OVSimpleMesh* pMesh = Sweep(model, line, 1.0, 10, 1);
    ASSERT_NE(pMesh, nullptr);
    for (unsigned int i = 0; i < 3 * pMesh->GetVerticesCount(); ++i) {
        ASSERT_TRUE(std::isfinite(pMesh->GetVertices()[i])) << i;
        ASSERT_TRUE(std::isfinite(pMesh->GetNormals()[i])) << i;
    }
    std::vector<OVVec3d> dirs = Directions(line);
    dirs[0] = OVVec3d(1, 0, 0);
    ExpectTube(*pMesh, Points(line.points), dirs, 1.0, 10);
}

// Corner slice counts other than 4 change nothing: bends are swept through their five points.
TEST(PipeSweep, CornerSliceCountDoesNotShiftTheSteps)
{
    const CentreLine line = Fillet({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 3}}, 1.5);
    OVGeoModel reference;
    const OVSimpleMesh* pRef = Sweep(reference, line, 1.5, 10, 1, 4);
    ASSERT_NE(pRef, nullptr);
    for (int nCorner : {-1, 0, 1, 7, 1000}) {
        OVGeoModel model;
        const OVSimpleMesh* pMesh = Sweep(model, line, 1.5, 10, 1, nCorner);
        ASSERT_NE(pMesh, nullptr) << nCorner;
        ASSERT_EQ(pMesh->GetVerticesCount(), pRef->GetVerticesCount());
        EXPECT_TRUE(std::equal(pMesh->GetVertices(), pMesh->GetVertices() + 3 * pMesh->GetVerticesCount(),
                               pRef->GetVertices()))
            << nCorner;
    }
}

// Ring counts, radii and sizes the mesh cannot take add nothing and leave the bounds alone.
TEST(PipeSweep, RefusedSweeps)
{
    const CentreLine line = Fillet({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 1.0);
    struct Case
    {
        const char* szWhat;
        double dRadius;
        int nSlices;
    };
    const Case cases[] = {{"no slices", 1.0, 0},      {"negative slices", 1.0, -5},
                          {"two slices", 1.0, 2},     {"zero radius", 0.0, 10},
                          {"negative radius", -1.0, 10}, {"radius not a number", std::nan(""), 10},
                          {"vertices past 65535", 1.0, 9363}}; // 7 rings
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        OVGeoModel model;
        OVVec3d vMin(-7, -7, -7), vMax(7, 7, 7);
        Kernel::ConvertCenterPointsToModel(&model, vMin, vMax, line.points, line.centres, c.dRadius,
                                           OVColor3(), c.nSlices, 4, 1);
        EXPECT_EQ(model.GetMeshCount(), 0);
        EXPECT_EQ(vMin, OVVec3d(-7, -7, -7));
        EXPECT_EQ(vMax, OVVec3d(7, 7, 7));
    }
    // A centre line whose points all coincide has no direction.
    CentreLine still;
    still.points.Add(OVPoint3d(1, 1, 1));
    still.points.Add(OVPoint3d(1, 1, 1));
    OVGeoModel model;
    EXPECT_EQ(Sweep(model, still, 1.0, 10, 1), nullptr);
    OVVec3d vMin, vMax;
    Kernel::ConvertCenterPointsToModel(nullptr, vMin, vMax, line.points, line.centres, 1.0, OVColor3(), 10, 4, 1);
}

// The largest mesh the 16-bit indices take: 65535 vertices, highest index 65534.
TEST(PipeSweep, LargestMesh)
{
    CentreLine line;
    for (int i = 0; i < 13107; ++i) {
        line.points.Add(OVPoint3d(0, 0, i));
    }
    OVGeoModel model;
    const OVSimpleMesh* pMesh = Sweep(model, line, 1.0, 5, 1);
    ASSERT_NE(pMesh, nullptr);
    EXPECT_EQ(pMesh->GetVerticesCount(), 65535u);
    EXPECT_EQ(*std::max_element(pMesh->GetIndexes(), pMesh->GetIndexes() + pMesh->GetIndexesCount()), 65534);
    line.points.Add(OVPoint3d(0, 0, 13107));
    OVGeoModel tooBig;
    EXPECT_EQ(Sweep(tooBig, line, 1.0, 5, 1), nullptr);
}
