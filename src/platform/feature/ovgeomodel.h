// OVGeoModel: a 3-D model geometry (type 305): meshes, the materials they refer to by index, and
// where the model stands in the world. Its vertices are metres in a local frame (x east, y north,
// z up) whose origin is the model's projected position (SetProCoordPos) shifted by the offsets;
// the geographic position (SetGeoCoordPos, SetPosition) is the same point in degrees.
//
// The model owns every mesh and material added to it (AddMesh, AddMaterial) and deletes them
// with itself; insertion order is kept and material ids count from 0. Model files (QCM) are
// binary glTF 2.0 files; see docs/formats.md. A model is not copyable.
#pragma once
#include "ovarray.h"
#include "ovexport.h"
#include "ovgeometry.h"
#include "ovgeomtypes.h"
#include "ovmaterial.h"
#include "ovsimplemesh.h"
#include "ovstring.h"

namespace OVC {

class OVAPI OVGeoModel : public OVGeometry
{
public:
    OVGeoModel();
    ~OVGeoModel() override;
    OVGeoModel(const OVGeoModel&) = delete;
    OVGeoModel& operator=(const OVGeoModel&) = delete;

    int GetType() const override; // GT_Model (305)

    // Take ownership; return the new element's index (-1 and nothing kept for null).
    int AddMaterial(OVMaterial* pMaterial);
    int AddMesh(OVSimpleMesh* pMesh);
    // The model's own arrays: the pointers stay the model's, copies of the array own nothing.
    const OVArray<OVMaterial*>& GetMaterialArray() const { return m_arrMaterials; }
    const OVArray<OVSimpleMesh*>& GetMeshArray() const { return m_arrMeshes; }
    int GetMaterialCount() const { return m_arrMaterials.GetSize(); }
    int GetMeshCount() const { return m_arrMeshes.GetSize(); }
    // Null past the end (or before the start).
    OVSimpleMesh* GetMesh(int nIndex) const;
    OVMaterial* GetMaterial(int nIndex) const;
    // Deletes every mesh and material.
    void RemoveAll();

    // Gives every triangle mesh without a full normal array its normals: smooth ones for an
    // indexed mesh, one per face for an unindexed one; sets the normals bit. Meshes that have
    // normals keep them.
    void ComputerNormals();
    // Box of all vertices; empty for a model without vertices.
    OVBBox ComputeVerticesBBox() const;

    // User origin (projected coordinates) that the model was placed at.
    void SetOrg(double x, double y, double z) { m_ptOrg = OVPoint3d(x, y, z); }
    const OVPoint3d& GetOrg() const { return m_ptOrg; }
    // Re-base the vertices onto the bottom centre: every vertex and the box move by
    // -(box centre x, box centre y, box minimum z). The box is the model's (GetBBox) or, when that
    // is empty, the vertices' box.
    void UnitizeBaseBottom();
    // The same with the origin given: vertices and box move by -(offset x, offset y, box minimum z),
    // so that a model built around one point ends up around a point offset from it.
    void UnitizeBaseBottom(const OVVec3d& vOffset);

    void SetProCoordPos(const OVPoint3d& pt) { m_ptProCoordPos = pt; }
    const OVPoint3d& GetProCoordPos() const { return m_ptProCoordPos; }
    void SetGeoCoordPos(const OVPoint3d& pt) { m_ptGeoCoordPos = pt; }
    const OVPoint3d& GetGeoCoordPos() const { return m_ptGeoCoordPos; }
    void SetQCMOffsetMeters(const OVVec3d& v) { m_vQCMOffsetMeters = v; }
    const OVVec3d& GetQCMOffsetMeters() const { return m_vQCMOffsetMeters; }
    // 1 when a projection or longitude/latitude input fixed the geographic position.
    void SetCoordInfoValid(unsigned char bValid) { m_bCoordInfoValid = bValid ? 1 : 0; }
    unsigned char IsCoordInfoValid() const { return m_bCoordInfoValid; }
    void SetFilePath(const OVString& strPath) { m_strFilePath = strPath; }
    const OVString& GetFilePath() const { return m_strFilePath; }
    void SetLoaded(unsigned char bLoaded) { m_bLoaded = bLoaded ? 1 : 0; }
    unsigned char IsLoaded() const { return m_bLoaded; }

    // Loads the model file at GetFilePath() unless the model is loaded already (then 1 at once).
    unsigned char Load();
    // Replaces the whole model (meshes, materials, positions, box, file path as saved) by the
    // model in the file. 0 when the file is missing or is not a valid model file; the model is
    // then unchanged.
    unsigned char Load(const OVString& strPath);
    // Writes the model file at the path as given (its folder must exist). The file appears
    // complete or not at all; 0 when it could not be written.
    unsigned char SaveAs(const OVString& strPath) const;
    unsigned char SaveAsQCM(const OVString& strPath) const;

private:
    void MoveVertices(const OVVec3d& vShift);
    OVBBox BaseBox() const;
    void TakeFrom(OVGeoModel& other);

    OVArray<OVMaterial*> m_arrMaterials;
    OVArray<OVSimpleMesh*> m_arrMeshes;
    OVPoint3d m_ptOrg;
    OVPoint3d m_ptProCoordPos;
    OVPoint3d m_ptGeoCoordPos;
    OVVec3d m_vQCMOffsetMeters;
    unsigned char m_bCoordInfoValid = 0;
    unsigned char m_bLoaded = 0;
    OVString m_strFilePath;
};

} // namespace OVC
