/*
 * Holds a model's meshes and materials as raw pointers in two arrays; RemoveAll is the one place
 * that deletes them, for the destructor and for TakeFrom alike. Loading fills a temporary model
 * first and then takes over its contents, so a failed read leaves this object alone. Re-basing
 * goes through MoveVertices, which shifts the meshes and keeps the inherited box in step with
 * them, while BaseBox decides which box counts.
 */
#include "ovgeomodel.h"

#include "ovmeshutility.h"
#include "ovqcmfile.h"

#include <utility>

namespace OVC {

OVGeoModel::OVGeoModel() = default;

OVGeoModel::~OVGeoModel()
{
    RemoveAll();
}

int OVGeoModel::GetType() const
{
    return GT_Model;
}

int OVGeoModel::AddMaterial(OVMaterial* pMaterial)
{
    return pMaterial != nullptr ? m_arrMaterials.Add(pMaterial) : -1;
}

int OVGeoModel::AddMesh(OVSimpleMesh* pMesh)
{
    return pMesh != nullptr ? m_arrMeshes.Add(pMesh) : -1;
}

OVSimpleMesh* OVGeoModel::GetMesh(int nIndex) const
{
    return nIndex >= 0 && nIndex < m_arrMeshes.GetSize() ? m_arrMeshes[nIndex] : nullptr;
}

OVMaterial* OVGeoModel::GetMaterial(int nIndex) const
{
    return nIndex >= 0 && nIndex < m_arrMaterials.GetSize() ? m_arrMaterials[nIndex] : nullptr;
}

// The arrays hold plain pointers, so the elements must be deleted before the arrays are emptied.
// Pointers obtained earlier from GetMesh or GetMaterial dangle afterwards.
void OVGeoModel::RemoveAll()
{
    for (int i = 0; i < m_arrMeshes.GetSize(); ++i) {
        delete m_arrMeshes[i];
    }
    for (int i = 0; i < m_arrMaterials.GetSize(); ++i) {
        delete m_arrMaterials[i];
    }
    m_arrMeshes.RemoveAll();
    m_arrMaterials.RemoveAll();
}

void OVGeoModel::ComputerNormals()
{
    for (int i = 0; i < m_arrMeshes.GetSize(); ++i) {
        OVSimpleMesh* pMesh = m_arrMeshes[i];
        const unsigned int nVertices = pMesh->GetVerticesCount();
        // A normal array whose length differs from the vertex count does not count as complete and
        // is replaced. Meshes need no null check because AddMesh refuses null.
        if (pMesh->GetOpType() != OVSimpleMesh::kTriangles || nVertices == 0 || pMesh->GetVertices() == nullptr ||
            (pMesh->GetNormals() != nullptr && pMesh->GetNormalsCount() == nVertices)) {
            continue;
        }
        float* pNormals = nullptr;
        if (pMesh->IsUseIndex() && pMesh->GetIndexes() != nullptr) {
            pNormals = OVMeshUtility::ComputerSmoothNormals(pMesh->GetVertices(), pMesh->GetIndexes(),
                                                            static_cast<int>(nVertices),
                                                            static_cast<int>(pMesh->GetIndexesCount()), 1, 4);
        } else {
            pNormals = OVMeshUtility::ComputeFlatNormals(pMesh->GetVertices(), static_cast<int>(nVertices));
        }
        if (pNormals != nullptr) {
            pMesh->SetNormals(pNormals, static_cast<int>(nVertices), 0);
            pMesh->SetVertexOptions(pMesh->GetVertexOptions() | OVSimpleMesh::kNormals);
        }
    }
}

OVBBox OVGeoModel::ComputeVerticesBBox() const
{
    OVBBox box;
    for (int i = 0; i < m_arrMeshes.GetSize(); ++i) {
        box.Merge(m_arrMeshes[i]->ComputeBBox());
    }
    return box;
}

OVBBox OVGeoModel::BaseBox() const
{
    return m_bbox.IsEmpty() ? ComputeVerticesBBox() : m_bbox;
}

void OVGeoModel::MoveVertices(const OVVec3d& vShift)
{
    // Taken before the meshes move: with an empty m_bbox the box comes from the vertices, and
    // reading it afterwards would count the shift twice.
    const OVBBox box = BaseBox();
    for (int i = 0; i < m_arrMeshes.GetSize(); ++i) {
        m_arrMeshes[i]->Translate(vShift);
    }
    if (!box.IsEmpty()) {
        m_bbox.SetExtents(box.GetMin() + vShift, box.GetMax() + vShift);
    }
}

void OVGeoModel::UnitizeBaseBottom()
{
    const OVBBox box = BaseBox();
    if (box.IsEmpty()) {
        return;
    }
    // A box from (0, 0, 5) to (10, 20, 9) has its centre at x 5, y 10, so the shift is (-5, -10,
    // -5) and the box becomes (-5, -10, 0) to (5, 10, 4).
    const OVVec3d vCenter = box.GetCenter();
    MoveVertices(OVVec3d(-vCenter.x, -vCenter.y, -box.GetMin().z));
}

void OVGeoModel::UnitizeBaseBottom(const OVVec3d& vOffset)
{
    const OVBBox box = BaseBox();
    if (box.IsEmpty()) {
        return;
    }
    MoveVertices(OVVec3d(-vOffset.x, -vOffset.y, -box.GetMin().z));
}

unsigned char OVGeoModel::Load()
{
    if (m_bLoaded) {
        return 1;
    }
    if (m_strFilePath.IsEmpty()) {
        return 0;
    }
    return Load(m_strFilePath);
}

unsigned char OVGeoModel::Load(const OVString& strPath)
{
    OVGeoModel loaded;
    if (!ovqcm::ReadModelFile(strPath.str(), loaded)) {
        return 0;
    }
    // strPath may be m_strFilePath itself, as in Load(), and TakeFrom overwrites that member, so
    // the path must not be read after this call.
    TakeFrom(loaded);
    // Set after TakeFrom, which copies the temporary's flag over this one.
    m_bLoaded = 1;
    return 1;
}

unsigned char OVGeoModel::SaveAs(const OVString& strPath) const
{
    return ovqcm::WriteModelFile(*this, strPath.str()) ? 1 : 0;
}

unsigned char OVGeoModel::SaveAsQCM(const OVString& strPath) const
{
    return SaveAs(strPath);
}

// other must be a different object: RemoveAll runs first and would delete the very elements about
// to be taken.
void OVGeoModel::TakeFrom(OVGeoModel& other)
{
    RemoveAll();
    OVGeometry::operator=(other);
    m_arrMaterials = other.m_arrMaterials;
    m_arrMeshes = other.m_arrMeshes;
    other.m_arrMaterials.RemoveAll(); // the pointers are ours now
    other.m_arrMeshes.RemoveAll();
    m_ptOrg = other.m_ptOrg;
    m_ptProCoordPos = other.m_ptProCoordPos;
    m_ptGeoCoordPos = other.m_ptGeoCoordPos;
    m_vQCMOffsetMeters = other.m_vQCMOffsetMeters;
    m_bCoordInfoValid = other.m_bCoordInfoValid;
    m_bLoaded = other.m_bLoaded;
    m_strFilePath = other.m_strFilePath;
}

} // namespace OVC
