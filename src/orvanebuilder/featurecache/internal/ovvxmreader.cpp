/*
 * Reads models off one forward-moving stream: the header fixes a count and scene centre, then head
 * and body calls must alternate, since each starts where the last one stopped. The head call also
 * prepares the rotation, centre and height that the body call uses to convert vertices, and the
 * body call writes the new x and y extents back into the caller's head. Each count passes a size
 * check before memory is taken for it, and a failed read is passed up as a failure through the
 * calls above it.
 */
#include "ovvxmreader.h"

#include "ovgeomodel.h"
#include "ovmaterial.h"
#include "ovmath.h"
#include "ovprojmanager.h"
#include "ovsimplemesh.h"

#include <climits>

namespace OVC {

namespace {

// Smallest records the file can hold, for checking counts against the bytes left: a model (empty
// name, position, box, both counts), a material (four colours, shininess, empty texture path)
// and a mesh (extents, four ints, five counts, the use-index flag).
constexpr uint64_t kMinModelRecordBytes = 4 + 9 * 8 + 4 + 4;
constexpr uint64_t kMinMaterialRecordBytes = 17 * 4 + 4;
constexpr uint64_t kMinMeshRecordBytes = 6 * 8 + 4 * 4 + 5 * 4 + 1;

// Counts stay within int after multiplying by 3, as the mesh setters and normal helpers take them.
constexpr uint64_t kMaxArrayCount = INT_MAX / 3;

void ReadVec(OVStream& stream, OVVec3d& v)
{
    stream >> v.x >> v.y >> v.z;
}

} // namespace

unsigned char OVVXMReader::Open(const OVString& strPath)
{
    Close();
    if (!m_stream.Open(strPath, 2, 8192))
        return 0;
    int32_t nVersion = 0;
    int32_t nNodeNum = 0;
    m_stream >> nVersion >> nNodeNum;
    if (m_stream.IsFail() || nNodeNum < 1) {
        Close();
        return 0;
    }
    OVVec3d vecSceneMin, vecSceneMax;
    ReadVec(m_stream, vecSceneMin);
    ReadVec(m_stream, vecSceneMax);
    // A file cut short still holds the models before the cut: the count is bounded by the records
    // its bytes can hold (the walk stops at the first short one), never taken as a list to look for.
    const uint64_t ulFit = BytesLeft() / kMinModelRecordBytes;
    if (m_stream.IsFail() || ulFit == 0) {
        Close();
        return 0;
    }
    // The smaller count wins: a header declaring 1000 models with 840 bytes left gives 840 / 84 =
    // 10. The cast cannot overflow, because ulFit is taken only when it is no larger than the int
    // nNodeNum.
    m_nNodeNum = static_cast<uint64_t>(nNodeNum) < ulFit ? nNodeNum : static_cast<int>(ulFit);
    m_vecSceneCenter = (vecSceneMin + vecSceneMax) / 2.0;
    return 1;
}

// The local frame settings are kept, so SetLocalFrame holds across Close and a later Open.
void OVVXMReader::Close()
{
    m_stream.Close();
    m_nNodeNum = 0;
    m_vecSceneCenter = OVVec3d();
}

void OVVXMReader::SetLocalFrame(bool bLocalFrame, AltitudeMode eAltMode)
{
    m_bLocalFrame = bLocalFrame;
    m_eAltMode = eAltMode;
}

uint64_t OVVXMReader::BytesLeft() const
{
    const uint64_t ulLength = m_stream.GetLength();
    const uint64_t ulPos = m_stream.GetPosition();
    // A position at or past the end gives 0; the unsigned subtraction would otherwise wrap to a
    // huge number and let any count through.
    return ulPos < ulLength ? ulLength - ulPos : 0;
}

bool OVVXMReader::Fits(uint64_t ulCount, uint64_t ulElementBytes) const
{
    // Dividing the bytes left avoids the overflow that multiplying the count could cause. With 700
    // bytes left and 72-byte records, 9 fit and 10 do not. ulElementBytes must not be 0.
    return ulCount <= BytesLeft() / ulElementBytes;
}

unsigned char OVVXMReader::ReadModelHead(OVVXMModelHead& head)
{
    if (!m_stream.IsOpen())
        return 0;
    m_stream >> head.strName;
    ReadVec(m_stream, head.vecPos);
    ReadVec(m_stream, head.vecMin);
    ReadVec(m_stream, head.vecMax);
    if (m_stream.IsFail())
        return 0;
    if (m_bLocalFrame) {
        OVProjManager* pProj = OVProjManager::Instance();
        // Inverse turns the projected position into longitude (x) and latitude (y) in radians; the
        // rotation takes them as they are, while SphericalToCartesianD needs degrees.
        const OVPoint2d c = pProj->Inverse(head.vecPos.x, head.vecPos.y);
        m_matModelConvert = OVMatrix4d::RotationXYZ(-c.y, c.x, 0.0).Invert();
        m_dFrameHeight = m_eAltMode != AM_ClampToGround ? head.vecPos.z : 0.0;
        m_vectCurModelCenter =
            OVMath::SphericalToCartesianD(c.x * OVMath::kRadToDeg, c.y * OVMath::kRadToDeg, OVMath::kEarthRadius + m_dFrameHeight);
        // Restarts the box for this model; without it the extents would keep the record's values
        // as their starting point.
        m_bFirstConverted = true;
    }
    return 1;
}

OVVXMReader::Result OVVXMReader::ReadModelBody(OVVXMModelHead& head, const BeforeMeshFunc& fnBeforeMesh,
                                               std::unique_ptr<OVGeoModel>& rpModel)
{
    rpModel.reset();
    std::unique_ptr<OVGeoModel> pModel(new OVGeoModel());
    if (!m_stream.IsOpen() || !ReadMaterials(*pModel))
        return Result::Failed;

    int32_t nMeshCount = 0;
    m_stream >> nMeshCount;
    // A count of zero or less skips the check and the loop, giving a model without meshes.
    if (m_stream.IsFail() || (nMeshCount > 0 && !Fits(static_cast<uint64_t>(nMeshCount), kMinMeshRecordBytes)))
        return Result::Failed;
    for (int k = 0; k < nMeshCount; ++k) {
        if (fnBeforeMesh && !fnBeforeMesh(k, nMeshCount))
            return Result::Cancelled;
        OVSimpleMesh* pMesh = new OVSimpleMesh();
        // Added before it is read, so that a failed or cancelled read leaves the mesh with the
        // model, which pModel drops on return.
        pModel->AddMesh(pMesh);
        if (!ReadMesh(*pMesh))
            return Result::Failed;
        if (m_bLocalFrame)
            ToLocalFrame(*pMesh, head);
    }

    // Has to follow the mesh loop, as ToLocalFrame rewrites the head's x and y extents there.
    pModel->GetBBox().SetExtents(head.vecMin, head.vecMax);
    pModel->ComputerNormals();
    pModel->SetLoaded(1);
    rpModel = std::move(pModel);
    return Result::Ok;
}

bool OVVXMReader::ReadMaterials(OVGeoModel& model)
{
    int32_t nCount = 0;
    m_stream >> nCount;
    if (m_stream.IsFail() || (nCount > 0 && !Fits(static_cast<uint64_t>(nCount), kMinMaterialRecordBytes)))
        return false;
    for (int i = 0; i < nCount; ++i) {
        OVMaterial* pMaterial = new OVMaterial();
        model.AddMaterial(pMaterial);
        if (!pMaterial->Load(m_stream))
            return false;
    }
    return true;
}

template <typename T>
bool OVVXMReader::ReadArray(T*& rpArray, unsigned int& rnCount, unsigned int nPerElement)
{
    uint32_t nCount = 0;
    m_stream >> nCount;
    if (m_stream.IsFail())
        return false;
    // An empty array is valid and leaves the mesh's pointer and count untouched.
    if (nCount == 0)
        return true;
    // Widened to 64 bits first, so the largest 32-bit count times 3 does not wrap and slip past
    // the check below.
    const uint64_t ulValues = static_cast<uint64_t>(nCount) * nPerElement;
    if (nCount > kMaxArrayCount || !Fits(ulValues, sizeof(T)))
        return false;
    T* pArray = new T[ulValues];
    const uint64_t ulRead = m_stream.Load(pArray, ulValues);
    // The mesh owns the array from here, whatever the read gave.
    delete[] rpArray;
    rpArray = pArray;
    // Set even after a short read, when the tail of the array holds no file data; the false result
    // makes ReadModelBody discard the whole model.
    rnCount = nCount;
    return ulRead == ulValues;
}

bool OVVXMReader::ReadMesh(OVSimpleMesh& mesh)
{
    OVVec3d vecIgnored;
    // The mesh's own extents are not used, but must be read to keep the stream in step.
    ReadVec(m_stream, vecIgnored);
    ReadVec(m_stream, vecIgnored);
    int32_t nMaterialID = 0, nOpType = 0, nVertexOptions = 0, nFrontFace = 0;
    m_stream >> nMaterialID >> nOpType >> nVertexOptions >> nFrontFace;
    if (m_stream.IsFail())
        return false;
    mesh.SetMaterialID(nMaterialID);
    mesh.SetOpType(nOpType);
    mesh.SetVertexOptions(nVertexOptions);
    mesh.SetPolygonFrontFace(nFrontFace);

    // The order is the file's, and the first failure stops the chain. Counts are in elements: 100
    // vertices are 300 values, 100 texture coordinates 200.
    if (!ReadArray(mesh.m_pVertices, mesh.m_nVerticesCount, 3) ||
        !ReadArray(mesh.m_pNormals, mesh.m_nNormalsCount, 3) ||
        !ReadArray(mesh.m_pTexCoords, mesh.m_nTexCoordsCount, 2))
        return false;
    unsigned char bUseIndex = 0;
    m_stream >> bUseIndex;
    if (m_stream.IsFail())
        return false;
    mesh.SetUseIndex(bUseIndex);
    return ReadArray(mesh.m_pIndexes, mesh.m_nIndexesCount, 1) && ReadArray(mesh.m_pColors, mesh.m_nColorsCount, 1);
}

void OVVXMReader::ToLocalFrame(OVSimpleMesh& mesh, OVVXMModelHead& head)
{
    OVProjManager* pProj = OVProjManager::Instance();
    float* pV = mesh.m_pVertices;
    for (unsigned int i = 0; pV != nullptr && i < mesh.m_nVerticesCount; ++i, pV += 3) {
        // Vertices are stored relative to the model's position, so it is added back before
        // unprojecting. The sum is made in double; only the small local result is narrowed to
        // float.
        const OVPoint2d g = pProj->Inverse(pV[0] + head.vecPos.x, pV[1] + head.vecPos.y);
        const OVVec3d s = OVMath::SphericalToCartesianD(g.x * OVMath::kRadToDeg, g.y * OVMath::kRadToDeg,
                                                        OVMath::kEarthRadius + pV[2] + m_dFrameHeight);
        const OVVec3d w = (s - m_vectCurModelCenter).MultiplyMatrix(m_matModelConvert);
        pV[0] = static_cast<float>(w.x);
        pV[1] = static_cast<float>(w.y);
        // The box follows the converted vertices in x and y; its heights stay the record's.
        if (m_bFirstConverted) {
            // The first vertex seeds both ends of the box. The flag lasts across the model's
            // meshes, so x values 3, -2 and 5 give -2 to 5 even when they lie in different meshes;
            // a model without vertices keeps the record's box.
            head.vecMin.x = head.vecMax.x = w.x;
            head.vecMin.y = head.vecMax.y = w.y;
            m_bFirstConverted = false;
            continue;
        }
        if (head.vecMax.x < w.x)
            head.vecMax.x = w.x;
        if (head.vecMin.x > w.x)
            head.vecMin.x = w.x;
        if (head.vecMax.y < w.y)
            head.vecMax.y = w.y;
        if (head.vecMin.y > w.y)
            head.vecMin.y = w.y;
    }
}

} // namespace OVC
