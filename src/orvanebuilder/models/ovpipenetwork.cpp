// The pipe builder's networks: one pipe per line and an elbow where two lines meet, the trimming
// network moving the touching ends back onto the elbow, the overlapping one moving nothing.
#include "ovpipelinebuilder.h"

#include "internal/ovmodelplacement.h"
#include "internal/ovsafename.h"
#include "ovassert.h"
#include "ovgeomodel.h"
#include "ovgeopolyline3d.h"
#include "ovmath.h"
#include "ovprojmanager.h"

#include <memory>
#include <string>
#include <vector>

namespace OVC {

// ---- parameter record -------------------------------------------------------------------------

OVPipelineParam::OVPipelineParam()
    : m_dRadius(1.0), m_color(1.0f, 1.0f, 1.0f, 1.0f), m_nSlice(10), m_nCornerSlice(4)
{
    m_color = OVColor3::White;
}

OVPipelineParam::OVPipelineParam(const OVPipelineParam& other) = default;
OVPipelineParam& OVPipelineParam::operator=(const OVPipelineParam& other) = default;
OVPipelineParam::~OVPipelineParam() = default;

// ---- networks ---------------------------------------------------------------------------------

namespace {

// A pipe or elbow name as one file name inside the output folder, short enough for the file
// system to take; a suffix (an elbow's number) is kept whole after the shortened name, so the
// elbows of one pair of lines keep distinct files.
OVString ModelPath(const OVString& strDir, const std::string& stem, const std::string& suffix = std::string())
{
    return OVString(strDir.str() + "/" + internal::SafeFileComponent(stem, internal::kMaxNameBytes) + suffix +
                    ".qcm");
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
        ::ovassert("pGeoline1->GetSubCount()>0 && pGeoline2->GetSubCount()>0", "ovpipelinebuilder", nLine);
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
    const OVString strPath = ModelPath(strDir, data.m_strName.str(), "_" + std::to_string(data.m_nType));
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

// The elbow model, saved at strPath; false when it was not written, and with bRequireMesh also
// (nothing saved) when the corner gave no mesh.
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
    return FinishModel(geoModel, color, strPath);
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
                const std::string stem = curLineParam.m_strName.str() + "_" + juncParam.m_strName.str();
                ConvertJunctionToModel(ModelPath(strDir, stem, "_" + std::to_string(k)), data.m_ptLine1, data.m_ptJunction, data.m_ptLine2,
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
