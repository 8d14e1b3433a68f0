#include "ovpipelinebuilder.h"

#include "internal/ovmodelplacement.h"
#include "internal/ovpointbounds.h"
#include "internal/ovsafename.h"
#include "ovassert.h"
#include "ovgeomodel.h"
#include "ovgeopolyline3d.h"
#include "ovmath.h"
#include "ovprojmanager.h"
#include "ovutility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OVC {

namespace {

constexpr double kPi = 3.14159265358979323846;
// A rounded corner is always swept as five arc points; the step pattern follows that, whatever
// corner slice count the caller passes.
constexpr int kArcPoints = 5;
constexpr double kAngleTolerance = 1e-10;
// Arc points with a coordinate this large (or not a number) are not kept.
constexpr double kMaxArcCoordinate = 1e10;
// Input coordinates and radii beyond this (NaN included) would not survive as float vertices.
constexpr double kMaxCoordinate = 1e15;

bool IsSane(double d)
{
    return std::fabs(d) <= kMaxCoordinate;
}

bool IsSanePoint(const OVPoint3d& p)
{
    return IsSane(p.x) && IsSane(p.y) && IsSane(p.z);
}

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

// ---- parameter record -------------------------------------------------------------------------

OVPipelineParam::OVPipelineParam()
    : m_dRadius(1.0), m_color(1.0f, 1.0f, 1.0f, 1.0f), m_nSlice(10), m_nCornerSlice(4)
{
    m_color = OVColor3::White;
}

OVPipelineParam::OVPipelineParam(const OVPipelineParam& other) = default;
OVPipelineParam& OVPipelineParam::operator=(const OVPipelineParam& other) = default;
OVPipelineParam::~OVPipelineParam() = default;

// ---- builder ----------------------------------------------------------------------------------

// One prepared part: its kept points relative to (centre of rcBounds, dMinZ) and its bounds.
struct OVPipelineBuilder::Line
{
    std::vector<OVPoint3d> points;
    int nCount = 0;
    OVRect2d rcBounds;
    OVRect2d rcLatLonBounds;
    double dMinZ = 0.0;
    double dMaxZ = 0.0;
};

OVPipelineBuilder::OVPipelineBuilder()
    : m_nProjectID(0), m_bUseOrg(0), m_bLatLonData(0), m_junctionColor(OVColor3::White), m_nJunctionSlice(10),
      m_nJunctionCornerSlice(4), m_eJunctionType(PJT_Elbow), m_dJunctionEqualTolerance(1e-10)
{
}

OVPipelineBuilder::~OVPipelineBuilder() = default;

unsigned char OVPipelineBuilder::SetProject(const OVString& strText)
{
    OVProjManager* pManager = OVProjManager::Instance();
    if (m_nProjectID != 0) {
        pManager->RemovePorject(m_nProjectID);
    }
    m_nProjectID = pManager->AddProject(strText);
    return m_nProjectID > 0 ? 1 : 0;
}

unsigned char OVPipelineBuilder::SetProjectFile(const OVString& strPath)
{
    OVString strText;
    if (!OVUtility::ReadProjectFile(strPath, strText)) {
        return 0;
    }
    return SetProject(strText);
}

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

// ---- single pipes -----------------------------------------------------------------------------

void OVPipelineBuilder::PreCheckPoints(const OVPoint3d* pPoints, int nCount, OVPoint3d* pOut, int& nOutCount,
                                       OVRect2d& rcBounds, OVRect2d& rcLatLonBounds, double& dMinZ, double& dMaxZ)
{
    nOutCount = 0;
    if (pPoints == nullptr || pOut == nullptr || nCount < 1) {
        return;
    }
    double dSphereZ = 0.0;
    if (m_bLatLonData) {
        const OVGeoBBox box = OVMath::ComputeGeoBBox(pPoints, nCount);
        rcLatLonBounds = box.GetGeoBounds();
        dMinZ = box.GetMinZ();
        dMaxZ = box.GetMaxZ();
        // Every point on the one sphere through the lowest point, so that heights do not shift
        // points against each other.
        dSphereZ = dMinZ;
    }
    const double dTolerance = m_bLatLonData ? 1e-20 : 1e-10;
    int c = 0;
    for (int s = 0; s < nCount; ++s) {
        const int nNext = (s == nCount - 1) ? 0 : s + 1;
        if (pPoints[c].IsEqual(pPoints[nNext], dTolerance)) {
            continue;
        }
        OVPoint3d pt = pPoints[c];
        c = nNext;
        if (m_bLatLonData) {
            const OVVec3d v = OVMath::SphericalToCartesianD(pt.x, pt.y, dSphereZ + OVMath::kEarthRadius);
            pt = OVPoint3d(v.x, v.y, pt.z);
        }
        internal::AddToBounds(pt, nOutCount == 0, rcBounds, dMinZ, dMaxZ);
        pOut[nOutCount++] = pt;
    }
    const OVPoint2d ptCentre = rcBounds.CenterPoint();
    for (int i = 0; i < nOutCount; ++i) {
        pOut[i] = OVPoint3d(pOut[i].x - ptCentre.x, pOut[i].y - ptCentre.y, pOut[i].z - dMinZ);
    }
}

// False when the part cannot become a pipe: fewer than two distinct points, or coordinates that
// are not finite or too large for float vertices.
bool OVPipelineBuilder::PrepareLine(const OVPoint3d* pPoints, int nCount, Line& line)
{
    if (pPoints == nullptr || nCount < 2 || !std::all_of(pPoints, pPoints + nCount, IsSanePoint)) {
        return false;
    }
    line.points.assign(static_cast<size_t>(nCount), OVPoint3d());
    PreCheckPoints(pPoints, nCount, line.points.data(), line.nCount, line.rcBounds, line.rcLatLonBounds, line.dMinZ,
                   line.dMaxZ);
    return line.nCount >= 2;
}

void OVPipelineBuilder::ConvertPipelineToModel(const OVString& strPath, const OVPoint3d* pPoints, int nCount,
                                               double dRadius, const OVColor3& color, int nSlices, int nCornerSlices)
{
    Line line;
    if (nSlices < kMinSlices || !PrepareLine(pPoints, nCount, line)) {
        return;
    }
    SaveLines(strPath, &line, 1, dRadius, color, nSlices, nCornerSlices);
}

void OVPipelineBuilder::ConvertPipelineToModel(const OVString& strPath, OVGeoPolyline3D* pLine, double dRadius,
                                               const OVColor3& color, int nSlices, int nCornerSlices)
{
    if (pLine == nullptr || pLine->GetSubCount() < 1 || nSlices < kMinSlices) {
        return;
    }
    std::vector<Line> lines;
    for (int i = 0; i < pLine->GetSubCount(); ++i) {
        Line line;
        if (PrepareLine(pLine->GetPoints(i), pLine->GetSubPntCount(i), line)) {
            lines.push_back(std::move(line));
        }
    }
    if (!lines.empty()) {
        SaveLines(strPath, lines.data(), static_cast<int>(lines.size()), dRadius, color, nSlices, nCornerSlices);
    }
}

namespace {

// Widens rc to hold r; unlike OVRect2d::Union it keeps bounds of no width (a pipe running north,
// or straight up).
void Widen(OVRect2d& rc, const OVRect2d& r)
{
    rc.left = std::min(rc.left, r.left);
    rc.right = std::max(rc.right, r.right);
    rc.top = std::max(rc.top, r.top);
    rc.bottom = std::min(rc.bottom, r.bottom);
}

} // namespace

// Sweeps every prepared part into one model around the parts' common bottom centre, places it and
// saves it; nothing is written when no part gave a mesh.
void OVPipelineBuilder::SaveLines(const OVString& strPath, Line* pLines, int nLines, double dRadius,
                                  const OVColor3& color, int nSlices, int nCornerSlices)
{
    OVRect2d rcBounds = pLines[0].rcBounds, rcLatLonBounds = pLines[0].rcLatLonBounds;
    double dMinZ = pLines[0].dMinZ;
    for (int i = 1; i < nLines; ++i) {
        Widen(rcBounds, pLines[i].rcBounds);
        Widen(rcLatLonBounds, pLines[i].rcLatLonBounds);
        dMinZ = std::min(dMinZ, pLines[i].dMinZ);
    }
    const OVPoint2d ptCentre = rcBounds.CenterPoint(), ptGeoCentre = rcLatLonBounds.CenterPoint();
    const OVPoint3d ptLineOrg(ptCentre.x, ptCentre.y, dMinZ);
    const OVPoint3d ptGeoBottomCenter(ptGeoCentre.x, ptGeoCentre.y, dMinZ);

    OVGeoModel geoModel;
    OVVec3d vecMin, vecMax;
    for (int i = 0; i < nLines; ++i) {
        const Line& line = pLines[i];
        const OVPoint2d ptLineCentre = line.rcBounds.CenterPoint();
        const OVVec3d vShift(ptLineCentre.x - ptCentre.x, ptLineCentre.y - ptCentre.y, line.dMinZ - dMinZ);
        OVArray<OVPoint3d> arrCentre, arrCircleCentre;
        arrCentre.Add(line.points[0] + vShift);
        for (int k = 0; k + 2 < line.nCount; ++k) {
            CalculateCoordinateOnPipeLine(dRadius, line.points[k] + vShift, line.points[k + 1] + vShift,
                                          line.points[k + 2] + vShift, arrCentre, arrCircleCentre);
        }
        arrCentre.Add(line.points[static_cast<size_t>(line.nCount - 1)] + vShift);
        const int nMeshes = geoModel.GetMeshCount();
        OVVec3d vMin, vMax;
        ConvertCenterPointsToModel(&geoModel, vMin, vMax, arrCentre, arrCircleCentre, dRadius, color, nSlices,
                                   nCornerSlices, 1);
        if (geoModel.GetMeshCount() == nMeshes) {
            continue;
        }
        if (nMeshes == 0) {
            vecMin = vMin;
            vecMax = vMax;
        } else {
            OVMath::UpdateMaxMin(vecMin, vecMax, vMin);
            OVMath::UpdateMaxMin(vecMin, vecMax, vMax);
        }
    }
    if (geoModel.GetMeshCount() == 0) {
        return;
    }
    geoModel.GetBBox().SetExtents(vecMin, vecMax);
    Georeference(geoModel, PlaceModel(geoModel, vecMin, vecMax, ptLineOrg), ptGeoBottomCenter);
    FinishModel(geoModel, color, strPath);
}

// Planar position (the user origin or the model's bottom centre, in the input's frame) and the
// vertices re-based onto it; returns that position.
OVPoint3d OVPipelineBuilder::PlaceModel(OVGeoModel& model, const OVVec3d& vecMin, const OVVec3d& vecMax,
                                        const OVPoint3d& ptLineOrg)
{
    OVPoint3d ptProCoordPos;
    if (m_bUseOrg) {
        model.SetOrg(m_ptOrg.x, m_ptOrg.y, 0.0);
        ptProCoordPos = OVPoint3d(m_ptOrg.x, m_ptOrg.y, vecMin.z + ptLineOrg.z);
        model.UnitizeBaseBottom(m_ptOrg - ptLineOrg);
    } else {
        ptProCoordPos = OVPoint3d((vecMax.x + vecMin.x) / 2.0 + ptLineOrg.x, (vecMax.y + vecMin.y) / 2.0 + ptLineOrg.y,
                                  vecMin.z + ptLineOrg.z);
        model.UnitizeBaseBottom();
    }
    model.SetProCoordPos(ptProCoordPos);
    return ptProCoordPos;
}

void OVPipelineBuilder::Georeference(OVGeoModel& model, const OVPoint3d& ptProCoordPos,
                                     const OVPoint3d& ptGeoBottomCenter)
{
    if (m_bLatLonData) {
        model.SetGeoCoordPos(ptGeoBottomCenter);
        model.SetCoordInfoValid(1);
    } else if (m_nProjectID >= 1 && OVProjManager::Instance()->SetProject(m_nProjectID)) {
        // Selected again: another object may have made a different projection current since this
        // one was registered. A copy of this builder may have released it; then the points have no
        // known projection and the model is local.
        model.SetGeoCoordPos(internal::ProjectedToGeo(ptProCoordPos));
        model.SetCoordInfoValid(1);
    } else {
        model.SetGeoCoordPos(OVPoint3d(0.0, 0.0, ptProCoordPos.z));
        model.SetCoordInfoValid(0);
    }
}

// The material in the pipe's colour (material 0 of every mesh), then the file.
void OVPipelineBuilder::FinishModel(OVGeoModel& model, const OVColor3& color, const OVString& strPath)
{
    OVMaterial* pMaterial = new OVMaterial;
    pMaterial->SetDiffuse(color.r, color.g, color.b, color.a);
    pMaterial->SetAmbient(0.0f, 0.0f, 0.0f, 1.0f);
    model.AddMaterial(pMaterial);
    model.SaveAs(strPath);
}

// ---- networks ---------------------------------------------------------------------------------

namespace {

// A pipe or elbow name as one file name inside the output folder.
OVString ModelPath(const OVString& strDir, const std::string& stem)
{
    return OVString(strDir.str() + "/" + internal::SafeFileComponent(stem) + ".qcm");
}

// Part 0 of a line, or null when it has fewer than two points.
OVPoint3d* FirstPart(OVGeoPolyline3D* pLine, int& nCount)
{
    nCount = pLine != nullptr ? pLine->GetSubPntCount(0) : 0;
    OVPoint3d* pPoints = pLine != nullptr ? pLine->GetPoints(0) : nullptr;
    return (pPoints != nullptr && nCount >= 2) ? pPoints : nullptr;
}

// Indices of a line's touching end and of its neighbour point.
struct EndIndex
{
    int nEnd;
    int nNeighbour;
};

EndIndex StartOf(int /*nCount*/)
{
    return {0, 1};
}

EndIndex EndOf(int nCount)
{
    return {nCount - 1, nCount - 2};
}

// Which end of each line a junction type names (1: start/start, 2: start/end, 3: end/start,
// 4: end/end); false for any other type.
bool JunctionEnds(int nType, int n1, int n2, EndIndex& end1, EndIndex& end2)
{
    if (nType < 1 || nType > 4) {
        return false;
    }
    end1 = nType <= 2 ? StartOf(n1) : EndOf(n1);
    end2 = (nType == 1 || nType == 3) ? StartOf(n2) : EndOf(n2);
    return true;
}

OVSPipeJunctionData MakeJunction(const OVPoint3d* p1, EndIndex end1, const OVPoint3d* p2, EndIndex end2,
                                 OVGeoPolyline3D* pLine2, int nType)
{
    OVSPipeJunctionData data;
    data.m_ptLine1 = p1[end1.nNeighbour];
    data.m_ptJunction = p1[end1.nEnd];
    data.m_ptLine2 = p2[end2.nNeighbour];
    data.m_pLine2 = pLine2;
    data.m_nType = nType;
    return data;
}

// Part 0 of both lines for a junction search; false (a line without parts is reported) when
// either has fewer than two points.
bool JunctionParts(OVGeoPolyline3D* pLine1, OVGeoPolyline3D* pLine2, int nLine, const OVPoint3d*& p1, int& n1,
                   const OVPoint3d*& p2, int& n2)
{
    if (pLine1 == nullptr || pLine2 == nullptr || pLine1->GetSubCount() < 1 || pLine2->GetSubCount() < 1) {
        ::ovassert("pGeoline1->GetSubCount()>0 && pGeoline2->GetSubCount()>0", __FILE__, nLine);
        return false;
    }
    p1 = FirstPart(pLine1, n1);
    p2 = FirstPart(pLine2, n2);
    return p1 != nullptr && p2 != nullptr;
}

// The elbow of the spherical Mercator frame changes the process-wide current projection; the one
// current before is selected again afterwards (when there was one).
class CurrentProjectionKeeper
{
public:
    CurrentProjectionKeeper()
        : m_nType(OVProjManager::Instance()->GetType()), m_nID(OVProjManager::Instance()->GetCurrentProject())
    {
    }
    ~CurrentProjectionKeeper()
    {
        if (m_nType == 0) {
            OVProjManager::Instance()->SetType(0);
        } else if (m_nID > 0) {
            OVProjManager::Instance()->SetProject(m_nID);
        }
    }
    CurrentProjectionKeeper(const CurrentProjectionKeeper&) = delete;
    CurrentProjectionKeeper& operator=(const CurrentProjectionKeeper&) = delete;

private:
    int m_nType;
    int m_nID;
};

OVPoint2d MercatorOf(const OVPoint3d& p)
{
    return OVProjManager::Instance()->Forward(p.x * OVMath::kDegToRad, p.y * OVMath::kDegToRad);
}

} // namespace

OVSPipeJunctionData::OVSPipeJunctionData() : m_dRadius(0.0), m_pLine2(nullptr), m_nType(0) {}

OVPipelineParam OVPipelineBuilder::ResolveParam(int i, OVGeoPolyline3D* pLine,
                                                const OVArray<OVPipelineParam>& arrParams) const
{
    const std::string strID = std::to_string(static_cast<long long>(pLine->GetCustomID()));
    OVPipelineParam param = i < arrParams.GetSize() ? arrParams[i] : arrParams[arrParams.GetSize() - 1];
    if (i >= arrParams.GetSize() || param.m_strName.IsEmpty()) {
        param.m_strName = OVString(strID);
    }
    return param;
}

void OVPipelineBuilder::CalcTwoLineJunction(OVGeoPolyline3D* pLine1, OVGeoPolyline3D* pLine2,
                                            OVList<OVSPipeJunctionData>& headList,
                                            OVList<OVSPipeJunctionData>& tailList, const OVString& strName,
                                            double dRadius, int& nHead1, int& nTail1, int& nHead2, int& nTail2)
{
    int n1 = 0, n2 = 0;
    const OVPoint3d *p1 = nullptr, *p2 = nullptr;
    if (!JunctionParts(pLine1, pLine2, __LINE__, p1, n1, p2, n2)) {
        return;
    }
    const double dTol = m_dJunctionEqualTolerance;
    for (int nType = 1; nType <= 4; ++nType) {
        EndIndex end1, end2;
        JunctionEnds(nType, n1, n2, end1, end2);
        if (!p1[end1.nEnd].IsEqual(p2[end2.nEnd], dTol)) {
            continue;
        }
        OVSPipeJunctionData data = MakeJunction(p1, end1, p2, end2, pLine2, nType);
        data.m_strName = strName;
        data.m_dRadius = dRadius;
        (nType <= 2 ? headList : tailList).AddTail(data);
        ++(nType <= 2 ? nHead1 : nTail1);
        ++((nType == 1 || nType == 3) ? nHead2 : nTail2);
        return;
    }
}

void OVPipelineBuilder::CalcTwoLineJunction(OVGeoPolyline3D* pLine1, OVGeoPolyline3D* pLine2,
                                            OVList<OVSPipeJunctionData>& list)
{
    int n1 = 0, n2 = 0;
    const OVPoint3d *p1 = nullptr, *p2 = nullptr;
    if (!JunctionParts(pLine1, pLine2, __LINE__, p1, n1, p2, n2)) {
        return;
    }
    for (int nType = 1; nType <= 4; ++nType) {
        EndIndex end1, end2;
        JunctionEnds(nType, n1, n2, end1, end2);
        if (p1[end1.nEnd] == p2[end2.nEnd]) {
            list.AddTail(MakeJunction(p1, end1, p2, end2, pLine2, 0));
        }
    }
}

void OVPipelineBuilder::ConvertJunctionToModel(const OVString& strDir, OVGeoPolyline3D* pLine1,
                                               const OVSPipeJunctionData& data)
{
    OVPoint3d ptCurveBegin, ptCurveEnd;
    if (!CalCurveBeginEndPoint(data.m_dRadius, data.m_ptLine1, data.m_ptJunction, data.m_ptLine2, ptCurveBegin,
                               ptCurveEnd)) {
        return;
    }
    int n1 = 0, n2 = 0;
    OVPoint3d* p1 = FirstPart(pLine1, n1);
    OVPoint3d* p2 = FirstPart(data.m_pLine2, n2);
    EndIndex end1, end2;
    if (p1 == nullptr || p2 == nullptr || !JunctionEnds(data.m_nType, n1, n2, end1, end2)) {
        return;
    }
    // The elbow must also fit the legs as they are now: a two-point line whose other end was
    // already moved back is shorter than when the junction was found, and moving this end past
    // that one would turn the pipe round.
    OVPoint3d ptBegin, ptEnd;
    if (!CalCurveBeginEndPoint(data.m_dRadius, p1[end1.nNeighbour], data.m_ptJunction, p2[end2.nNeighbour], ptBegin,
                               ptEnd)) {
        return;
    }
    // The ends move only when the elbow that closes the gap was written.
    const OVString strPath = ModelPath(strDir, data.m_strName.str() + "_" + std::to_string(data.m_nType));
    if (!SaveElbow(strPath, data.m_ptLine1, data.m_ptJunction, data.m_ptLine2, data.m_dRadius, m_junctionColor,
                   m_nJunctionSlice, m_nJunctionCornerSlice, true)) {
        return;
    }
    p1[end1.nEnd] = ptCurveBegin;
    p2[end2.nEnd] = ptCurveEnd;
    pLine1->RecomputeBounds();
    data.m_pLine2->RecomputeBounds();
}

void OVPipelineBuilder::ConvertJunctionToModel(const OVString& strPath, const OVPoint3d& p1, const OVPoint3d& pJ,
                                               const OVPoint3d& p3, double dRadius, const OVColor3& color,
                                               int nSlices, int nCornerSlices)
{
    SaveElbow(strPath, p1, pJ, p3, dRadius, color, nSlices, nCornerSlices, false);
}

// The elbow model, saved at strPath; with bRequireMesh nothing is saved (false) when the corner
// gave no mesh.
bool OVPipelineBuilder::SaveElbow(const OVString& strPath, const OVPoint3d& p1, const OVPoint3d& pJ,
                                  const OVPoint3d& p3, double dRadius, const OVColor3& color, int nSlices,
                                  int nCornerSlices, bool bRequireMesh)
{
    std::unique_ptr<CurrentProjectionKeeper> keeper;
    OVPoint3d ptLineOrg = p1, a, b = OVPoint3d(pJ - p1), c = OVPoint3d(p3 - p1);
    if (m_bLatLonData) {
        keeper.reset(new CurrentProjectionKeeper);
        OVProjManager::Instance()->SetType(0);
        const OVPoint2d f1 = MercatorOf(p1), fJ = MercatorOf(pJ), f3 = MercatorOf(p3);
        ptLineOrg = OVPoint3d(f1.x, f1.y, p1.z);
        b = OVPoint3d(fJ.x - f1.x, fJ.y - f1.y, pJ.z - p1.z);
        c = OVPoint3d(f3.x - f1.x, f3.y - f1.y, p3.z - p1.z);
    }
    OVArray<OVPoint3d> arrCentre, arrCircleCentre;
    arrCentre.Add(a);
    CalculateCoordinateOnPipeLine(dRadius, a, b, c, arrCentre, arrCircleCentre);
    arrCentre.Add(c);
    OVGeoModel geoModel;
    OVVec3d vecMin, vecMax;
    ConvertCenterPointsToModel(&geoModel, vecMin, vecMax, arrCentre, arrCircleCentre, dRadius, color, nSlices,
                               nCornerSlices, 0);
    if (bRequireMesh && geoModel.GetMeshCount() == 0) {
        return false;
    }
    geoModel.GetBBox().SetExtents(vecMin, vecMax);
    const OVPoint3d ptProCoordPos = PlaceModel(geoModel, vecMin, vecMax, ptLineOrg);
    if (m_bLatLonData) {
        geoModel.SetGeoCoordPos(internal::ProjectedToGeo(ptProCoordPos));
        geoModel.SetCoordInfoValid(1);
    } else {
        Georeference(geoModel, ptProCoordPos, ptProCoordPos);
    }
    FinishModel(geoModel, color, strPath);
    return true;
}

void OVPipelineBuilder::ConvertPipelineToModel(const OVString& strDir, OVArray<OVGeoPolyline3D*> arrLines,
                                               OVArray<OVPipelineParam> arrParams)
{
    const int n = arrLines.GetSize();
    if (n == 0 || arrParams.GetSize() == 0) {
        return;
    }
    std::vector<int> heads(static_cast<size_t>(n), 0), tails(static_cast<size_t>(n), 0);
    OVList<OVSPipeJunctionData> listHeadJunc, listTailJunc;
    // Longitude/latitude lines would be trimmed in degrees by a radius in metres.
    const bool bJunctions = m_eJunctionType != PJT_None && !m_bLatLonData;
    for (int i = 0; i < n; ++i) {
        OVGeoPolyline3D* pLine = arrLines[i];
        if (pLine == nullptr) {
            continue;
        }
        const OVPipelineParam curLineParam = ResolveParam(i, pLine, arrParams);
        if (bJunctions) {
            listHeadJunc.RemoveAll();
            listTailJunc.RemoveAll();
            for (int r = i + 1; r < n; ++r) {
                if (arrLines[r] == nullptr) {
                    continue;
                }
                const OVPipelineParam juncParam = ResolveParam(r, arrLines[r], arrParams);
                const OVString strJunctionName(curLineParam.m_strName.str() + "_" + juncParam.m_strName.str());
                const double dRadius = curLineParam.m_dRadius > juncParam.m_dRadius ? curLineParam.m_dRadius
                                                                                      : juncParam.m_dRadius;
                CalcTwoLineJunction(pLine, arrLines[r], listHeadJunc, listTailJunc, strJunctionName, dRadius,
                                    heads[static_cast<size_t>(i)], tails[static_cast<size_t>(i)],
                                    heads[static_cast<size_t>(r)], tails[static_cast<size_t>(r)]);
            }
            if (heads[static_cast<size_t>(i)] == 1 && !listHeadJunc.IsEmpty()) {
                ConvertJunctionToModel(strDir, pLine, listHeadJunc.GetTail());
            }
            if (tails[static_cast<size_t>(i)] == 1 && !listTailJunc.IsEmpty()) {
                ConvertJunctionToModel(strDir, pLine, listTailJunc.GetTail());
            }
        }
        ConvertPipelineToModel(ModelPath(strDir, curLineParam.m_strName.str()), pLine, curLineParam.m_dRadius,
                               curLineParam.m_color, curLineParam.m_nSlice, curLineParam.m_nCornerSlice);
    }
}

void OVPipelineBuilder::ConvertPipelineToModel1(const OVString& strDir, OVArray<OVGeoPolyline3D*> arrLines,
                                                OVArray<OVPipelineParam> arrParams)
{
    const int n = arrLines.GetSize();
    if (n == 0 || arrParams.GetSize() == 0) {
        return;
    }
    for (int i = 0; i < n; ++i) {
        OVGeoPolyline3D* pLine = arrLines[i];
        if (pLine == nullptr) {
            continue;
        }
        const OVPipelineParam curLineParam = ResolveParam(i, pLine, arrParams);
        ConvertPipelineToModel(ModelPath(strDir, curLineParam.m_strName.str()), pLine, curLineParam.m_dRadius,
                               curLineParam.m_color, curLineParam.m_nSlice, curLineParam.m_nCornerSlice);
        if (m_eJunctionType == PJT_None) {
            continue;
        }
        for (int r = i + 1; r < n; ++r) {
            if (arrLines[r] == nullptr) {
                continue;
            }
            const OVPipelineParam juncParam = ResolveParam(r, arrLines[r], arrParams);
            const double dRadius = curLineParam.m_dRadius > juncParam.m_dRadius ? curLineParam.m_dRadius
                                                                                  : juncParam.m_dRadius;
            OVList<OVSPipeJunctionData> listJunc;
            CalcTwoLineJunction(pLine, arrLines[r], listJunc);
            int k = 0;
            for (OVList<OVSPipeJunctionData>::POSITION pos = listJunc.GetHeadPosition(); !listJunc.IsEOF(pos); ++k) {
                const OVSPipeJunctionData& data = listJunc.GetNext(pos);
                const std::string stem = curLineParam.m_strName.str() + "_" + juncParam.m_strName.str() + "_" +
                                         std::to_string(k);
                ConvertJunctionToModel(ModelPath(strDir, stem), data.m_ptLine1, data.m_ptJunction, data.m_ptLine2,
                                       dRadius, m_junctionColor, m_nJunctionSlice, m_nJunctionCornerSlice);
            }
        }
    }
}

} // namespace OVC

// The network operations' containers, instantiated (and exported) with the rest of this class
// rather than in the shared list, since their element types are this class's own.
template class OVC::OVArray<OVC::OVPipelineParam>;
template class OVC::OVList<OVC::OVSPipeJunctionData>;
