// The pipe builder's kernel: the fillet that rounds a corner by an arc of the pipe radius, and the
// sweep of a circle along a rounded centre line into one indexed triangle mesh.
#include "ovpipelinebuilder.h"

#include "internal/ovpipelimits.h"
#include "ovgeomodel.h"
#include "ovmath.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace OVC {

using internal::IsSane;

namespace {

constexpr double kPi = 3.14159265358979323846;
// A rounded corner is always swept as five arc points; the step pattern follows that, whatever
// corner slice count the caller passes.
constexpr int kArcPoints = 5;
constexpr double kAngleTolerance = 1e-10;
// Arc points with a coordinate this large (or not a number) are not kept.
constexpr double kMaxArcCoordinate = 1e10;

bool IsArcPointKept(const OVPoint3d& p)
{
    return std::fabs(p.x) < kMaxArcCoordinate && std::fabs(p.y) < kMaxArcCoordinate &&
           std::fabs(p.z) < kMaxArcCoordinate;
}

// Within the tolerance of a straight continuation or of a reversal: no arc can round it.
bool IsStraightOrReversed(double dTheta)
{
    return !std::isfinite(dTheta) || std::fabs(dTheta) < kAngleTolerance || std::fabs(dTheta - kPi) < kAngleTolerance;
}

// The corner of a pipe at p1 with what the rounding arc needs: leg lengths, the deflection and
// the tangent length (distance from p1 to the arc's begin and end points).
struct Corner
{
    double dL1 = 0.0;
    double dL2 = 0.0;
    double dPhi = 0.0;
    double dTangent = 0.0;
};

// False when the corner has a leg without length, is straight or reversed, or the radius is not
// a positive number.
bool MeasureCorner(double dRadius, const OVPoint3d& p0, const OVPoint3d& p1, const OVPoint3d& p2, double dTheta,
                   Corner& corner)
{
    corner.dL1 = (p1 - p0).Length();
    corner.dL2 = (p2 - p1).Length();
    if (!(dRadius > 0.0) || !(corner.dL1 > 0.0) || !(corner.dL2 > 0.0) || IsStraightOrReversed(dTheta)) {
        return false;
    }
    corner.dPhi = kPi - dTheta;
    corner.dTangent = std::tan(corner.dPhi / 2.0) * dRadius;
    return std::isfinite(corner.dTangent);
}

void ArcEnds(const OVPoint3d& p0, const OVPoint3d& p1, const OVPoint3d& p2, const Corner& corner, OVPoint3d& ptBegin,
             OVPoint3d& ptEnd)
{
    ptBegin = p1 - (p1 - p0) * (corner.dTangent / corner.dL1);
    ptEnd = p1 - (p1 - p2) * (corner.dTangent / corner.dL2);
}

// The point where three planes (normal n, n.x = d) meet, by Cramer's rule; false when they do not
// meet in one point.
bool IntersectPlanes(const OVVec3d n[3], const double d[3], OVPoint3d& pt)
{
    const OVVec3d c12 = n[1].Cross(n[2]), c20 = n[2].Cross(n[0]), c01 = n[0].Cross(n[1]);
    const double dDet = n[0].Dot(c12);
    if (dDet == 0.0 || !std::isfinite(dDet)) {
        return false;
    }
    pt = OVPoint3d((c12 * d[0] + c20 * d[1] + c01 * d[2]) / dDet);
    return true;
}

// The point at dRadius from the centre towards x.
OVPoint3d TowardsOnArc(const OVPoint3d& ptCentre, const OVPoint3d& x, double dRadius, double dDistance)
{
    return ptCentre - (ptCentre - x) * (dRadius / dDistance);
}

// ---- sweep ------------------------------------------------------------------------------------

// Mesh buffers of one sweep, filled ring by ring and handed to the mesh at the end.
class SweepBuffers
{
public:
    SweepBuffers(int nSlices, int nRings)
        : m_nSlices(nSlices),
          m_vertices(new float[3 * static_cast<size_t>(nSlices) * static_cast<size_t>(nRings)]),
          m_normals(new float[3 * static_cast<size_t>(nSlices) * static_cast<size_t>(nRings)]),
          m_indexes(new unsigned short[6 * static_cast<size_t>(nSlices) * static_cast<size_t>(nRings - 1)])
    {
    }

    // Ring nRing from the points around ptCentre; normals look away from the centre.
    void WriteRing(int nRing, const OVArray<OVPoint3d>& ring, const OVPoint3d& ptCentre)
    {
        for (int k = 0; k < m_nSlices; ++k) {
            const OVVec3d v = ring[k].ToVec();
            OVVec3d normal = v - ptCentre.ToVec();
            normal.Normalize();
            const size_t nAt = 3 * (static_cast<size_t>(nRing) * static_cast<size_t>(m_nSlices) + static_cast<size_t>(k));
            Store(m_vertices.get() + nAt, v);
            Store(m_normals.get() + nAt, normal);
            if (m_bFirst) {
                m_vecMin = m_vecMax = v;
                m_bFirst = false;
            }
            OVMath::UpdateMaxMin(m_vecMin, m_vecMax, v);
        }
    }

    // The quads between ring nRing and the next, two triangles each, wound so that they face away
    // from the axis.
    void WriteQuads(int nRing)
    {
        const int nBase = m_nSlices * nRing;
        for (int k = 0; k < m_nSlices; ++k) {
            const int a = nBase + k;
            const int a1 = (k + 1 < m_nSlices) ? a + 1 : nBase;
            const int b = a + m_nSlices, b1 = a1 + m_nSlices;
            unsigned short* p = m_indexes.get() + 6 * static_cast<size_t>(a);
            const int tri[6] = {a, a1, b, a1, b1, b};
            for (int j = 0; j < 6; ++j) {
                p[j] = static_cast<unsigned short>(tri[j]);
            }
        }
    }

    // Hands the buffers to a new mesh of the model.
    void AddMesh(OVGeoModel& model, int nRings, const OVColor3& color)
    {
        const int nVertices = m_nSlices * nRings;
        std::unique_ptr<OVSimpleMesh> mesh(new OVSimpleMesh);
        mesh->SetOpType(OVSimpleMesh::kTriangles);
        mesh->SetVertexOptions(OVSimpleMesh::kNormals | OVSimpleMesh::kMaterial);
        mesh->SetUseIndex(1);
        mesh->SetVertices(m_vertices.release(), nVertices, 0);
        mesh->SetNormals(m_normals.release(), nVertices, 0);
        mesh->SetIndexes(m_indexes.release(), 6 * m_nSlices * (nRings - 1));
        mesh->SetSingleColor(color);
        mesh->SetPolygonFrontFace(1);
        mesh->SetMaterialID(0);
        model.AddMesh(mesh.release());
    }

    const OVVec3d& Min() const { return m_vecMin; }
    const OVVec3d& Max() const { return m_vecMax; }

private:
    static void Store(float* p, const OVVec3d& v)
    {
        p[0] = static_cast<float>(v.x);
        p[1] = static_cast<float>(v.y);
        p[2] = static_cast<float>(v.z);
    }

    int m_nSlices;
    std::unique_ptr<float[]> m_vertices;
    std::unique_ptr<float[]> m_normals;
    std::unique_ptr<unsigned short[]> m_indexes;
    OVVec3d m_vecMin, m_vecMax;
    bool m_bFirst = true;
};

// The first ring: slices points at dRadius around c[0] in the plane across the pipe's first
// direction (taken from the first point that differs from c[0]). False when all points coincide.
bool FirstRing(const OVArray<OVPoint3d>& c, double dRadius, int nSlices, OVArray<OVPoint3d>& ring)
{
    OVVec3d dir;
    for (int j = 1; j < c.GetSize() && dir.Length() == 0.0; ++j) {
        dir = c[j] - c[0];
    }
    if (dir.Normalize() == 0.0) {
        return false;
    }
    const OVMatrix4d matRotate = OVMatrix4d::ComputeRotateMatrix(OVVec3d(0.0, 0.0, 1.0), dir);
    ring.SetSize(nSlices);
    const double dStep = 2.0 * kPi / nSlices;
    double dAngle = 0.0;
    for (int k = 0; k < nSlices; ++k) {
        const OVVec3d v(dRadius * std::cos(dAngle), dRadius * std::sin(dAngle), 0.0);
        ring[k] = c[0] + v.MultiplyMatrixDir(matRotate);
        dAngle += dStep;
    }
    return true;
}

} // namespace

// ---- fillet -----------------------------------------------------------------------------------

double OVPipelineBuilder::CalculateAngleBetweenTwoLines(const OVPoint3d& a, const OVPoint3d& b, const OVPoint3d& c)
{
    // The angle whose cosine is the normalised dot product, taken from sine and cosine together:
    // acos loses about 1e-8 radians next to a straight line, so collinear points would pass as
    // a faint corner. A leg without length gives atan2(0, 0) = 0.
    const OVVec3d ba = a - b, bc = c - b;
    const double dAngle = std::atan2(bc.Cross(ba).Length(), bc.Dot(ba));
    return std::isnan(dAngle) ? 0.0 : dAngle;
}

unsigned char OVPipelineBuilder::CalCurveBeginEndPoint(double dRadius, const OVPoint3d& p0, const OVPoint3d& p1,
                                                       const OVPoint3d& p2, OVPoint3d& ptBegin, OVPoint3d& ptEnd)
{
    Corner corner;
    if (!MeasureCorner(dRadius, p0, p1, p2, CalculateAngleBetweenTwoLines(p0, p1, p2), corner) ||
        corner.dTangent > corner.dL1 || corner.dTangent > corner.dL2) {
        return 0;
    }
    ArcEnds(p0, p1, p2, corner, ptBegin, ptEnd);
    return 1;
}

void OVPipelineBuilder::CalculateCoordinateOnPipeLine(double dRadius, const OVPoint3d& p0, const OVPoint3d& p1,
                                                      const OVPoint3d& p2, OVArray<OVPoint3d>& arrPoints,
                                                      OVArray<OVPoint3d>& arrCentres)
{
    Corner corner;
    // Only the incoming leg limits the arc: one longer than the outgoing leg is still built.
    if (!MeasureCorner(dRadius, p0, p1, p2, CalculateAngleBetweenTwoLines(p0, p1, p2), corner) ||
        !(corner.dTangent <= corner.dL1)) {
        return;
    }
    OVPoint3d b, e;
    ArcEnds(p0, p1, p2, corner, b, e);

    // The arc centre: in the corner's plane, across each leg from the arc's end on it.
    const OVVec3d normals[3] = {(p0 - p1).Cross(p2 - p1), p0 - p1, p2 - p1};
    const double d[3] = {normals[0].Dot(p1.ToVec()), normals[1].Dot(b.ToVec()), normals[2].Dot(e.ToVec())};
    OVPoint3d s;
    if (!IntersectPlanes(normals, d, s)) {
        return;
    }
    // Quarter points: towards the points on the legs at R tan(phi / 4) from the arc's ends, which
    // lie R / cos(phi / 4) from the centre; the middle point towards the corner, R / cos(phi / 2).
    const double t4 = dRadius * std::tan(corner.dPhi / 4.0);
    const double dQuarter = dRadius / std::cos(corner.dPhi / 4.0);
    const OVPoint3d x = b - (b - p1) * (t4 / corner.dTangent);
    const OVPoint3d y = e - (e - p1) * (t4 / corner.dTangent);
    const OVPoint3d arc[kArcPoints] = {b, TowardsOnArc(s, x, dRadius, dQuarter),
                                       TowardsOnArc(s, p1, dRadius, dRadius / std::cos(corner.dPhi / 2.0)),
                                       TowardsOnArc(s, y, dRadius, dQuarter), e};
    // All five or nothing: the sweep reads the centre line in groups of five.
    for (const OVPoint3d& p : arc) {
        if (!IsArcPointKept(p)) {
            return;
        }
    }
    arrPoints.Add(arc[0]);
    arrCentres.Add(s);
    for (int k = 1; k < kArcPoints; ++k) {
        arrPoints.Add(arc[k]);
    }
}

// ---- sweep steps ------------------------------------------------------------------------------

void OVPipelineBuilder::CalPlaneNormal(const OVPoint3d& p0, const OVPoint3d& p1, const OVPoint3d& p2,
                                       OVPoint3d& normal)
{
    OVVec3d n = (p0 - p1).Cross(p2 - p1);
    n.Normalize();
    normal = OVPoint3d(n);
}

void OVPipelineBuilder::CalCurveTangent(const OVPoint3d& normal, const OVPoint3d& centre, const OVPoint3d& point,
                                        OVPoint3d& tangent)
{
    const OVVec3d c = normal.ToVec().Cross(point - centre);
    const double comps[3] = {c.x, c.y, c.z};
    for (double dComp : comps) {
        if (std::fabs(dComp) >= 1e-16) {
            tangent = OVPoint3d(c / dComp);
            return;
        }
    }
    tangent = OVPoint3d(1.0, 1.0, 1.0);
}

void OVPipelineBuilder::CalNextNodeOnBeeline(const OVPoint3d& p0, const OVPoint3d& p1, const OVArray<OVPoint3d>& ring,
                                             OVArray<OVPoint3d>& next)
{
    const OVVec3d d = p1 - p0;
    next.SetSize(ring.GetSize());
    for (int k = 0; k < ring.GetSize(); ++k) {
        next[k] = ring[k] + d;
    }
}

void OVPipelineBuilder::CalNextNodeOnCurve(const OVPoint3d& p0, const OVPoint3d& p1, const OVArray<OVPoint3d>& ring,
                                           OVArray<OVPoint3d>& next, const OVPoint3d& normal)
{
    const OVVec3d d = p1 - p0, n = normal.ToVec();
    const double dAlong = d.Dot(n);
    next.SetSize(ring.GetSize());
    for (int k = 0; k < ring.GetSize(); ++k) {
        const OVPoint3d& r = ring[k];
        next[k] = (dAlong > -1e-16 && dAlong < 1e-16) ? r : r + d * ((p1 - r).Dot(n) / dAlong);
    }
}

void OVPipelineBuilder::ConvertCenterPointsToModel(OVGeoModel* pModel, OVVec3d& vecMin, OVVec3d& vecMax,
                                                   const OVArray<OVPoint3d>& c, const OVArray<OVPoint3d>& centres,
                                                   double dRadius, const OVColor3& color, int nSlices,
                                                   int /*nCornerSlices*/, unsigned char bWithEnds)
{
    const int n = c.GetSize();
    // Rings sit at c[nFirst] .. c[nLast].
    const int nFirst = bWithEnds ? 0 : 1;
    const int nLast = bWithEnds ? n - 1 : n - 2;
    const int nRings = nLast - nFirst + 1;
    if (pModel == nullptr || nSlices < kMinSlices || nRings < 2 || !(dRadius > 0.0) || !IsSane(dRadius) ||
        static_cast<int64_t>(nSlices) * nRings > kMaxVertices) {
        return;
    }
    OVArray<OVPoint3d> bottom, top;
    if (!FirstRing(c, dRadius, nSlices, bottom)) {
        return;
    }
    SweepBuffers buffers(nSlices, nRings);
    // A straight step onto each arc's begin point, then one curve step per further arc point.
    int nCounter = 0, nArc = -1, w = 0;
    OVPoint3d ptPlaneNormal;
    for (int i = 0; i + 1 < n; ++i) {
        if (nCounter % kArcPoints != 0) {
            OVPoint3d ptCurveTangent;
            CalCurveTangent(ptPlaneNormal, centres[nArc], c[i + 1], ptCurveTangent);
            CalNextNodeOnCurve(c[i], c[i + 1], bottom, top, ptCurveTangent);
            ++nCounter;
        } else {
            CalNextNodeOnBeeline(c[i], c[i + 1], bottom, top);
            if (i + 1 < n - 1 && i + kArcPoints < n && nArc + 1 < centres.GetSize()) {
                // The bend plane from the arc's own begin, middle and end points: well defined
                // even when the step onto the arc has no length.
                CalPlaneNormal(c[i + 1], c[i + 3], c[i + kArcPoints], ptPlaneNormal);
                ++nCounter;
                ++nArc;
            }
        }
        if (i >= nFirst && i + 1 <= nLast) {
            if (w == 0) {
                buffers.WriteRing(0, bottom, c[i]);
            }
            buffers.WriteRing(w + 1, top, c[i + 1]);
            buffers.WriteQuads(w);
            ++w;
        }
        if (i + 1 >= nLast) {
            break;
        }
        bottom = top;
    }
    buffers.AddMesh(*pModel, nRings, color);
    vecMin = buffers.Min();
    vecMax = buffers.Max();
}

} // namespace OVC
