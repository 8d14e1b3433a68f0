// The pipe builder's settings and single pipes: points made ready for the sweep, every part of a
// polyline swept into one model, the model placed, georeferenced and saved.
#include "ovpipelinebuilder.h"

#include "internal/ovbuilderproject.h"
#include "internal/ovmodelplacement.h"
#include "internal/ovpipelimits.h"
#include "internal/ovpointbounds.h"
#include "ovgeomodel.h"
#include "ovgeopolyline3d.h"
#include "ovmath.h"
#include "ovprojmanager.h"
#include "ovutility.h"

#include <algorithm>
#include <vector>

namespace OVC {

using internal::IsSanePoint;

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
    // As every model generator: the new projection is current at once (conversions select the
    // builder's own again before they use it).
    return internal::ReplaceProject(m_nProjectID, strText);
}

unsigned char OVPipelineBuilder::SetProjectFile(const OVString& strPath)
{
    OVString strText;
    if (!OVUtility::ReadProjectFile(strPath, strText)) {
        return 0;
    }
    return SetProject(strText);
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

// The material in the pipe's colour (material 0 of every mesh), then the file; false when the
// file was not written.
bool OVPipelineBuilder::FinishModel(OVGeoModel& model, const OVColor3& color, const OVString& strPath)
{
    OVMaterial* pMaterial = new OVMaterial;
    pMaterial->SetDiffuse(color.r, color.g, color.b, color.a);
    pMaterial->SetAmbient(0.0f, 0.0f, 0.0f, 1.0f);
    model.AddMaterial(pMaterial);
    return model.SaveAs(strPath) == 1;
}

} // namespace OVC
