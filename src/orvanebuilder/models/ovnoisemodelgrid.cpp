/*
 * Cells arrive one at a time through AddRectangle, which picks a bucket from the middle of the
 * cell's box and appends two unindexed triangles to that bucket's mesh, with coordinates taken
 * relative to dataCenter. Full buckets go to disk during filling and the rest when Save walks the
 * table; both routes pass through SaveModel, which moves the vertices to their final frame before
 * writing. SetSize has to come first, because without a bucket table cells are dropped. The same
 * dataCenter must be handed to AddRectangle and Save, since placement adds it back to recover the
 * projected coordinates.
 */
#include "ovnoisemodelgrid.h"

#include "internal/ovmodelplacement.h"

#include "ovgeomodel.h"
#include "ovmath.h"
#include "ovprojmanager.h"
#include "ovsimplemesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace OVC {

namespace {

// ToLocalFrame needs this because the projection's Inverse yields radians, which RotationXYZ takes
// as they are, while SphericalToCartesianD is given degrees.
constexpr double kRadToDeg = 57.29577951308232;

// Guards the later static_cast<float>: converting a double outside the float range is undefined in
// C++, so values are tested while they are still doubles.
bool FitsFloat(double d)
{
    return std::isfinite(d) && std::fabs(d) <= FLT_MAX;
}

bool FitsFloat(const OVVec3d& v)
{
    return FitsFloat(v.x) && FitsFloat(v.y) && FitsFloat(v.z);
}

// Bucket index along one axis: cells on the far edge go into the last bucket; an axis on which
// the data has no extent (or a value that is no number) puts everything into bucket 0.
int AxisIndex(double dValue, double dOrigin, double dCellSize, int nCount)
{
    // A flat axis has a bucket size of 0, so the division below would give infinity or no number.
    if (nCount < 1 || dCellSize == 0.0) {
        return 0;
    }
    const double q = (dValue - dOrigin) / dCellSize;
    // Infinity is caught here as well as NaN, so an infinite quotient lands in bucket 0, not in
    // the last one.
    if (!std::isfinite(q) || q < 0.0) {
        return 0;
    }
    // The comparison is made in double before the cast, because a quotient too large for int must
    // not be converted. With origin 0, size 2.5 and 4 buckets, 6.0 gives 2.4 and bucket 2, while
    // the far edge 10.0 gives 4.0 and is put into bucket 3.
    if (q >= static_cast<double>(nCount)) {
        return nCount - 1;
    }
    return std::min(static_cast<int>(q), nCount - 1);
}

// A face normal; a cell folded onto a line or a point gets the up direction instead of nothing.
OVVec3d FaceNormal(const OVVec3d& a, const OVVec3d& b)
{
    OVVec3d n = a.Cross(b);
    const double dLength = n.Normalize();
    // Written as a negated comparison so that a length that is NaN also takes the fallback.
    if (!(dLength > 0.0) || !FitsFloat(n)) {
        return OVVec3d(0.0, 0.0, 1.0);
    }
    return n;
}

// A bucket mesh starts with room for kGrowVertices vertices and doubles its room whenever it is
// full, so its capacity is always kGrowVertices * 2^k: it is full exactly when the count is such
// a number. Growing by a fixed step instead would copy the whole mesh every few cells, which
// makes a large bucket quadratic in its cell count.
bool IsFullBucketMesh(size_t nCount)
{
    // An empty mesh does not count as full, since its arrays are allocated with room from the
    // start.
    if (nCount == 0 || nCount % OVNoiseModelGrid::kGrowVertices != 0) {
        return false;
    }
    const size_t nBlocks = nCount / OVNoiseModelGrid::kGrowVertices;
    // A power of two has a single bit set, so clearing its lowest bit leaves 0. For 72 vertices, 2
    // & 1 is 0 and the mesh is full; for 108, 3 & 2 is 2, because the capacity is already 144.
    return (nBlocks & (nBlocks - 1)) == 0;
}

// Takes over pOld and deletes it, so the caller must replace its pointer with the result. Items
// from nOldItems onward are left uninitialised, and nNewItems must not be smaller than nOldItems.
template <typename T>
T* Grow(T* pOld, size_t nOldItems, size_t nNewItems)
{
    T* pNew = new T[nNewItems];
    if (pOld != nullptr) {
        std::copy(pOld, pOld + nOldItems, pNew);
    }
    delete[] pOld;
    return pNew;
}

} // namespace

// ---- OVNoiseModelGridItem ---------------------------------------------------------------------

OVNoiseModelGridItem::OVNoiseModelGridItem() : m_pModel(nullptr), m_nSavedCount(0) {}

OVNoiseModelGridItem::~OVNoiseModelGridItem()
{
    delete m_pModel;
    m_pModel = nullptr;
    m_nSavedCount = 0;
}

OVNoiseModelGridItem& OVNoiseModelGridItem::operator=(const OVNoiseModelGridItem& other)
{
    m_pModel = other.m_pModel;
    m_nSavedCount = other.m_nSavedCount;
    return *this;
}

// ---- OVNoiseModelGrid -------------------------------------------------------------------------

OVNoiseModelGrid::OVNoiseModelGrid()
    : m_nMaxFaceNumOneModel(0), m_dMaxZ(0.0), m_dMinZ(0.0), m_dCellWidth(0.0), m_dCellHeight(0.0),
      m_dCellDepth(0.0), m_nNumX(0), m_nNumY(0), m_nNumZ(0), m_bSaveFailed(0)
{
}

OVNoiseModelGrid::~OVNoiseModelGrid()
{
    Release();
}

// Unused buckets are null entries, which delete accepts. Models not yet saved are lost here, so
// Save has to run before this, before SetSize and before the grid is destroyed.
void OVNoiseModelGrid::Release()
{
    for (int i = 0; i < m_arrItems.GetSize(); ++i) {
        delete m_arrItems[i];
    }
    m_arrItems.RemoveAll();
}

void OVNoiseModelGrid::SetSize(int nNumX, int nNumY, int nNumZ, const OVRect2d& rcBounds, double dMaxZ,
                               double dMinZ, int nMaxFaces)
{
    Release();
    // A new size starts a new run, so an earlier write failure no longer shows in HasSaveFailed.
    m_bSaveFailed = 0;
    m_nMaxFaceNumOneModel = nMaxFaces;
    m_rcBounds = rcBounds;
    m_dMaxZ = dMaxZ;
    m_dMinZ = dMinZ;
    const bool bUsable = nNumX >= 1 && nNumY >= 1 && nNumZ >= 1 &&
                         int64_t(nNumX) * nNumY * nNumZ <= kMaxBuckets;
    m_nNumX = bUsable ? nNumX : 0;
    m_nNumY = bUsable ? nNumY : 0;
    m_nNumZ = bUsable ? nNumZ : 0;
    if (!bUsable) {
        m_dCellWidth = m_dCellHeight = m_dCellDepth = 0.0;
        return;
    }
    m_dCellWidth = rcBounds.Width() / nNumX;
    m_dCellHeight = rcBounds.Height() / nNumY;
    m_dCellDepth = (dMaxZ - dMinZ) / nNumZ;
    m_arrItems.SetSize(nNumX * nNumY * nNumZ);
    for (int i = 0; i < m_arrItems.GetSize(); ++i) {
        // AddRectangle and Save read null as a bucket without cells, and Release deletes each
        // entry, so none may hold a stray pointer.
        m_arrItems[i] = nullptr;
    }
}

void OVNoiseModelGrid::GetBucketIndex(const OVVec3d& v, int& ix, int& iy, int& iz) const
{
    ix = AxisIndex(v.x, m_rcBounds.left, m_dCellWidth, m_nNumX);
    iy = AxisIndex(v.y, m_rcBounds.bottom, m_dCellHeight, m_nNumY);
    iz = AxisIndex(v.z, m_dMinZ, m_dCellDepth, m_nNumZ);
}

OVString OVNoiseModelGrid::ModelPath(int ix, int iy, int iz, int nNumber) const
{
    return OVString().Format("%s/%d_%d_%d_%d.qcm", m_strSaveDir.c_str(), ix, iy, iz, nNumber);
}

// The arrays must start at exactly kGrowVertices vertices, because IsFullBucketMesh works out the
// capacity from the count alone. At 6 vertices a cell, the starting 36 hold 6 cells.
OVSimpleMesh* OVNoiseModelGrid::NewBucketMesh()
{
    OVSimpleMesh* pMesh = new OVSimpleMesh;
    pMesh->SetOpType(OVSimpleMesh::kTriangles);
    pMesh->SetVertexOptions(OVSimpleMesh::kNormals | OVSimpleMesh::kColors);
    pMesh->SetPolygonFrontFace(1);
    pMesh->SetUseIndex(0);
    pMesh->m_pVertices = new float[kGrowVertices * 3];
    pMesh->m_pNormals = new float[kGrowVertices * 3];
    pMesh->m_pColors = new uint32_t[kGrowVertices];
    return pMesh;
}

void OVNoiseModelGrid::AddRectangle(OVArray<OVPoint3d>& pnts, const OVColor3& color, int altitudeMode,
                                    const OVPoint3d& dataCenter, const OVPoint3d& org, unsigned char bUseOrg,
                                    int projectID)
{
    const int nPoints = pnts.GetSize();
    if (nPoints < 1 || m_arrItems.GetSize() < 1) {
        return;
    }
    OVVec3d vecMin = pnts[0].ToVec(), vecMax = vecMin;
    for (int i = 0; i < nPoints; ++i) {
        const OVVec3d v = pnts[i].ToVec();
        // Tested relative to dataCenter because that is the form stored in the mesh. Returning
        // here leaves the table untouched, so a rejected cell creates no empty bucket.
        if (!FitsFloat(v - dataCenter.ToVec())) {
            return; // a vertex no model file could hold
        }
        vecMin = OVVec3d(std::min(vecMin.x, v.x), std::min(vecMin.y, v.y), std::min(vecMin.z, v.z));
        vecMax = OVVec3d(std::max(vecMax.x, v.x), std::max(vecMax.y, v.y), std::max(vecMax.z, v.z));
    }
    int ix = 0, iy = 0, iz = 0;
    // A cell that crosses bucket borders is not split: the middle of its box decides, and the
    // whole cell goes there.
    GetBucketIndex((vecMax + vecMin) / 2.0, ix, iy, iz);
    // A reference into the table, so the item created below is stored in it. With 4 x 3 buckets
    // per layer, bucket (1, 2, 1) is entry 1 + 4 * (2 + 3 * 1) = 21.
    OVNoiseModelGridItem*& pItem = m_arrItems[ix + m_nNumX * (iy + m_nNumY * iz)];
    if (pItem == nullptr) {
        pItem = new OVNoiseModelGridItem;
    }
    if (pItem->m_pModel == nullptr) {
        pItem->m_pModel = new OVGeoModel;
    }

    // The limit is tested before the cell goes in, so a flushed model can overshoot by one cell.
    OVSimpleMesh* pMesh = pItem->m_pModel->GetMesh(0);
    // Each face has 3 vertices and each cell adds 6. With a limit of 3 the threshold is 9: one
    // cell (6) stays below it, two cells (12) reach it, so the third cell triggers the save of a
    // 4-face model. A new bucket has no mesh yet and so is never flushed empty, even with limit 0.
    if (pMesh != nullptr && m_nMaxFaceNumOneModel >= 0 &&
        uint64_t(pMesh->m_nVerticesCount) >= 3 * uint64_t(m_nMaxFaceNumOneModel)) {
        // The result is not needed here, as SaveModel records a failure in m_bSaveFailed. The file
        // number moves on either way.
        SaveModel(ModelPath(ix, iy, iz, pItem->m_nSavedCount), altitudeMode, dataCenter, bUseOrg, org,
                  pItem->m_pModel, projectID);
        delete pItem->m_pModel;
        pItem->m_pModel = new OVGeoModel;
        ++pItem->m_nSavedCount;
        // The old mesh belonged to the deleted model, so the pointer must be dropped and a new
        // mesh made below.
        pMesh = nullptr;
    }
    if (pMesh == nullptr) {
        pMesh = NewBucketMesh();
        pItem->m_pModel->AddMesh(pMesh);
    }

    const OVVec3d c = dataCenter.ToVec();
    // Missing corners repeat the one before. With three points p3 equals p2, so the first triangle
    // collapses and gets the up normal, while the second carries the real face.
    const OVPoint3d p0(pnts[0] - c), p1(nPoints > 1 ? pnts[1] - c : p0), p2(nPoints > 2 ? pnts[2] - c : p1),
        p3(nPoints > 3 ? pnts[3] - c : p2);
    // The normal follows the vertex order p0, p3, p2, and the second triangle p0, p2, p1 turns the
    // same way. Corners (0,0), (1,0), (1,1), (0,1) at one height give z = 0 * 1 - 1 * 1 = -1, a
    // downward normal; listing them the other way round gives an upward one.
    const OVVec3d nA = FaceNormal(p3 - p0, p2 - p0);
    AddPoint(pMesh, p0, nA, color);
    AddPoint(pMesh, p3, nA, color);
    AddPoint(pMesh, p2, nA, color);
    const OVVec3d nB = FaceNormal(p2 - p0, p1 - p0);
    AddPoint(pMesh, p0, nB, color);
    AddPoint(pMesh, p2, nB, color);
    AddPoint(pMesh, p1, nB, color);
    // CalcOrgModelCoord takes the model's centre and lowest height from this box, so it must be in
    // the same dataCenter-relative frame as the vertices.
    pItem->m_pModel->GetBBox().Merge(OVBBox(vecMin - c, vecMax - c));
}

void OVNoiseModelGrid::AddPoint(OVSimpleMesh* mesh, const OVPoint3d& point, const OVVec3d& normal,
                                const OVColor3& color)
{
    if (mesh == nullptr) {
        return;
    }
    const size_t n = mesh->m_nVerticesCount;
    // Room is made before the write and from the count before this vertex. All three arrays grow
    // together, since one count stands for the capacity of each.
    if (IsFullBucketMesh(n)) {
        mesh->m_pVertices = Grow(mesh->m_pVertices, n * 3, 2 * n * 3);
        mesh->m_pNormals = Grow(mesh->m_pNormals, n * 3, 2 * n * 3);
        mesh->m_pColors = Grow(mesh->m_pColors, n, 2 * n);
    }
    float* pVertex = mesh->m_pVertices + n * 3;
    pVertex[0] = static_cast<float>(point.x);
    pVertex[1] = static_cast<float>(point.y);
    pVertex[2] = static_cast<float>(point.z);
    float* pNormal = mesh->m_pNormals + n * 3;
    pNormal[0] = static_cast<float>(normal.x);
    pNormal[1] = static_cast<float>(normal.y);
    pNormal[2] = static_cast<float>(normal.z);
    mesh->m_pColors[n] = color.GetAsRGBA();
    // The three counts rise in step; the growth test and the write position rely on the vertex
    // count holding for normals and colours too.
    ++mesh->m_nVerticesCount;
    ++mesh->m_nNormalsCount;
    ++mesh->m_nColorsCount;
}

// Expects a model whose vertices and box are still relative to dataCenter, because placing
// rewrites both in place. The failure flag stays set until the next SetSize.
unsigned char OVNoiseModelGrid::SaveModel(const OVString& strPath, int altitudeMode, const OVPoint3d& dataCenter,
                                          unsigned char bUseOrg, const OVPoint3d& org, OVGeoModel* model,
                                          int projectID)
{
    CalcOrgModelCoord(altitudeMode, dataCenter, bUseOrg, org, model, projectID);
    if (!model->SaveAs(strPath)) {
        m_bSaveFailed = 1;
        return 0;
    }
    return 1;
}

unsigned char OVNoiseModelGrid::Save(int altitudeMode, const OVPoint3d& dataCenter, unsigned char bUseOrg,
                                     const OVPoint3d& org, int projectID)
{
    unsigned char bAllSaved = 1;
    const int nPlane = m_nNumX * m_nNumY;
    for (int i = 0; i < m_arrItems.GetSize(); ++i) {
        OVNoiseModelGridItem* pItem = m_arrItems[i];
        if (pItem == nullptr || pItem->m_pModel == nullptr) {
            continue;
        }
        // Undoes the table index: with 4 x 3 buckets per layer, entry 21 gives 21 % 4 = 1, (21 /
        // 4) % 3 = 2 and 21 / 12 = 1. The saved count continues the numbering of the bucket's
        // flushed files.
        const OVString strPath = ModelPath(i % m_nNumX, (i / m_nNumX) % m_nNumY, i / nPlane, pItem->m_nSavedCount);
        if (!SaveModel(strPath, altitudeMode, dataCenter, bUseOrg, org, pItem->m_pModel, projectID)) {
            bAllSaved = 0;
        }
    }
    return bAllSaved;
}

// Replaces the x, y of every vertex by its east/north position in the frame tangent to the
// sphere under the model centre. 0, and nothing changed, when some vertex has no such position
// (a point the projection cannot invert).
unsigned char OVNoiseModelGrid::ToLocalFrame(int altitudeMode, const OVPoint3d& dataCenter,
                                             const OVPoint3d& ptCurModelPos, OVGeoModel* model, OVVec3d& vNewMin,
                                             OVVec3d& vNewMax)
{
    OVProjManager* pManager = OVProjManager::Instance();
    const double dLowest = ptCurModelPos.z;
    const OVPoint2d centre = pManager->Inverse(ptCurModelPos.x, ptCurModelPos.y);
    const OVMatrix4d matModelConvert = OVMatrix4d::RotationXYZ(-centre.y, centre.x, 0.0).Invert();
    // Mode 0 puts the frame's origin on the bare sphere and lowers each vertex by dLowest; other
    // modes raise the origin by dLowest instead. With a lowest height of 50 and a vertex at 60,
    // the radii beyond the sphere are 0 and 10 in mode 0, and 50 and 60 otherwise.
    const double dCentreRadius = altitudeMode == 0 ? OVMath::kEarthRadius : OVMath::kEarthRadius + dLowest;
    const OVVec3d vCentre = OVMath::SphericalToCartesianD(centre.x * kRadToDeg, centre.y * kRadToDeg, dCentreRadius);

    const OVArray<OVSimpleMesh*>& meshes = model->GetMeshArray();
    // Results are collected per mesh and written back only after every vertex has converted, so a
    // failure halfway cannot leave a model with vertices in two frames.
    std::vector<std::vector<float>> converted(static_cast<size_t>(meshes.GetSize()));
    bool bSeeded = false;
    for (int m = 0; m < meshes.GetSize(); ++m) {
        const OVSimpleMesh* pMesh = meshes[m];
        if (pMesh == nullptr || pMesh->m_pVertices == nullptr) {
            continue;
        }
        std::vector<float>& xy = converted[static_cast<size_t>(m)];
        xy.resize(size_t(pMesh->GetVerticesCount()) * 2);
        for (size_t v = 0; v < pMesh->GetVerticesCount(); ++v) {
            const float* p = pMesh->m_pVertices + v * 3;
            // Vertices are stored relative to dataCenter, so it is added back to get the projected
            // coordinates that Inverse expects.
            const OVPoint2d lonLat = pManager->Inverse(p[0] + dataCenter.x, p[1] + dataCenter.y);
            const double dRadius = altitudeMode == 0 ? p[2] + OVMath::kEarthRadius - dLowest : p[2] + OVMath::kEarthRadius;
            const OVVec3d q = (OVMath::SphericalToCartesianD(lonLat.x * kRadToDeg, lonLat.y * kRadToDeg, dRadius) -
                               vCentre)
                                  .MultiplyMatrix(matModelConvert);
            if (!FitsFloat(q.x) || !FitsFloat(q.y)) {
                return 0;
            }
            xy[v * 2] = static_cast<float>(q.x);
            xy[v * 2 + 1] = static_cast<float>(q.y);
            // The caller passes in the box of the old frame, so the first vertex must replace its
            // x, y rather than be merged with them.
            if (!bSeeded) {
                vNewMin.x = vNewMax.x = q.x;
                vNewMin.y = vNewMax.y = q.y;
                bSeeded = true;
            }
            vNewMin.x = std::min(vNewMin.x, q.x);
            vNewMin.y = std::min(vNewMin.y, q.y);
            vNewMax.x = std::max(vNewMax.x, q.x);
            vNewMax.y = std::max(vNewMax.y, q.y);
        }
    }
    for (int m = 0; m < meshes.GetSize(); ++m) {
        const std::vector<float>& xy = converted[static_cast<size_t>(m)];
        float* pVertices = meshes[m] != nullptr ? meshes[m]->m_pVertices : nullptr;
        // Meshes skipped in the first pass have an empty array and are passed over here. Only x
        // and y are written, so the heights stay as they were.
        for (size_t v = 0; pVertices != nullptr && v * 2 < xy.size(); ++v) {
            pVertices[v * 3] = xy[v * 2];
            pVertices[v * 3 + 1] = xy[v * 2 + 1];
        }
    }
    return 1;
}

void OVNoiseModelGrid::CalcOrgModelCoord(int altitudeMode, const OVPoint3d& dataCenter, unsigned char bUseOrg,
                                         const OVPoint3d& org, OVGeoModel* model, int projectID)
{
    if (model == nullptr) {
        return;
    }
    const OVBBox bbox = model->GetBBox();
    OVVec3d vecCenter = bbox.IsEmpty() ? OVVec3d() : bbox.GetCenter();
    // Only x and y are re-centred. Heights stay in the vertices, and the lowest one goes into the
    // model position instead.
    vecCenter.z = 0.0;
    const OVVec3d vecOldMin = bbox.IsEmpty() ? OVVec3d() : bbox.GetMin();
    const OVVec3d vecOldMax = bbox.IsEmpty() ? OVVec3d() : bbox.GetMax();
    OVVec3d vecNewMin = vecOldMin - vecCenter, vecNewMax = vecOldMax - vecCenter;
    const OVPoint3d pntCurModelPos(vecCenter.x + dataCenter.x, vecCenter.y + dataCenter.y, vecOldMin.z);

    // The builder's own projection, whatever another object has selected since it registered it.
    const bool bProjected = projectID > 0 && OVProjManager::Instance()->SetProject(projectID);
    // The local frame needs both a projection and no origin; otherwise, or when a vertex cannot be
    // converted, the vertices are just shifted to the box centre. The conditions are tested in
    // this order, so ToLocalFrame runs only with the builder's projection selected.
    if (!(bProjected && !bUseOrg &&
          ToLocalFrame(altitudeMode, dataCenter, pntCurModelPos, model, vecNewMin, vecNewMax))) {
        const OVArray<OVSimpleMesh*>& meshes = model->GetMeshArray();
        for (int m = 0; m < meshes.GetSize(); ++m) {
            if (meshes[m] != nullptr) {
                meshes[m]->Translate(OVVec3d(-vecCenter.x, -vecCenter.y, 0.0));
            }
        }
    }
    model->GetBBox().SetExtents(vecNewMin, vecNewMax);

    // With an origin, models share its x, y as their position, and the offset computed from the
    // two positions accounts for where this model's own centre lies.
    const OVPoint3d pntProPos = bUseOrg ? OVPoint3d(org.x, org.y, vecOldMin.z)
                                        : OVPoint3d(pntCurModelPos.x, pntCurModelPos.y, vecOldMin.z);
    const OVVec3d vOffset = internal::PlacementOffset(pntCurModelPos, pntProPos);
    // Any mode reaches the model as given; only 0 measures the local frame from the lowest height.
    const AltitudeMode eMode = static_cast<AltitudeMode>(altitudeMode);
    // Geographic coordinates can be worked out only while a projection is selected; without one
    // the model is placed as purely local.
    if (bProjected) {
        internal::PlaceGeoreferenced(*model, pntProPos, internal::ProjectedToGeo(pntProPos), vOffset, eMode);
    } else {
        internal::PlaceLocal(*model, pntProPos, vOffset, eMode);
    }
}

} // namespace OVC
