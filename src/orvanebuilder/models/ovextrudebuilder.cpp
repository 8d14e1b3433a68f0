#include "ovextrudebuilder.h"

#include "internal/ovbuilderproject.h"
#include "internal/ovmodelplacement.h"
#include "internal/ovpointbounds.h"
#include "ovfile.h"
#include "ovgeomodel.h"
#include "ovgeopolygon3d.h"
#include "ovmath.h"
#include "ovmeshutility.h"
#include "ovprojmanager.h"
#include "ovutility.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <memory>
#include <vector>

namespace OVC {

namespace {


// Lengths and heights within 1e-16 of zero count as 1, so that texture coordinates never divide
// by nothing.
double NonZero(double d)
{
    return (d > -1e-16 && d < 1e-16) ? 1.0 : d;
}

// A texture's file name as one safe path component; empty when there is none.
OVString TextureFileName(const OVString& strPath)
{
    std::string name = OVFile::GetName(strPath).str();
    const size_t nBackslash = name.find_last_of('\\');
    if (nBackslash != std::string::npos) {
        name = name.substr(nBackslash + 1);
    }
    if (name == "." || name == "..") {
        name.clear();
    }
    return OVString(name);
}

// folder/name without a doubled separator; the bare name for an empty folder.
OVString JoinPath(const OVString& strDir, const OVString& strName)
{
    if (strDir.IsEmpty()) {
        return strName;
    }
    OVString strPath = strDir;
    if (strPath[strPath.GetLength() - 1] != '/') {
        strPath += "/";
    }
    strPath += strName;
    return strPath;
}

// name_k.ext for the k-th clash of name.ext.
OVString NumberedName(const OVString& strName, int k)
{
    const std::string name = strName.str();
    const size_t nDot = name.find_last_of('.');
    const std::string stem = (nDot == std::string::npos || nDot == 0) ? name : name.substr(0, nDot);
    const std::string ext = stem.size() == name.size() ? std::string() : name.substr(nDot);
    return OVString(stem + "_" + std::to_string(k) + ext);
}

} // namespace

namespace internal {

// The texture images one conversion has copied, by their name in the texture folder. Two
// different images with the same file name (a/brick.jpg and b/brick.jpg) must not end up in one
// file, or one face would show the other's picture.
class OVExtrudeTextureNames
{
public:
    // The name under which the image at strSource is kept in the folder: its own file name, or
    // name_k.ext when that name already holds another image of this conversion. Empty when the
    // path names no file.
    OVString NameFor(const OVString& strSource, bool& rbCopied)
    {
        const OVString strName = TextureFileName(strSource);
        rbCopied = false;
        if (strName.IsEmpty()) {
            return strName;
        }
        OVString strCandidate = strName;
        for (int k = 1;; ++k) {
            const auto it = m_sources.find(strCandidate.str());
            if (it == m_sources.end()) {
                m_sources.emplace(strCandidate.str(), strSource.str());
                return strCandidate;
            }
            if (it->second == strSource.str()) {
                rbCopied = true;
                return strCandidate;
            }
            strCandidate = NumberedName(strName, k);
        }
    }

private:
    std::map<std::string, std::string> m_sources; // name in the folder -> source path
};

} // namespace internal

namespace {

using internal::OVExtrudeTextureNames;

// Where one conversion puts its texture images: the folder on disk, the same folder as the
// materials name it (relative to the model file), and the names used so far.
struct TextureTarget
{
    const OVString& strFullDir;
    const OVString& strDir;
    OVExtrudeTextureNames& names;
};

// Gives the material the texture and copies the image into the texture folder. False when the
// texture parameter names no usable file (the face then stays untextured).
bool ApplyTexture(OVMaterial& material, const OVTextureParam& texture, TextureTarget& target)
{
    if (texture.GetTexturePath().IsEmpty()) {
        return false;
    }
    bool bCopied = false;
    const OVString strName = target.names.NameFor(texture.GetTexturePath(), bCopied);
    if (strName.IsEmpty()) {
        return false;
    }
    material.SetTexPath(JoinPath(target.strDir, strName));
    if (!bCopied) {
        // A missing image leaves the material naming it.
        OVFile::Copy(texture.GetTexturePath(), JoinPath(target.strFullDir, strName), 1);
    }
    return true;
}

OVMaterial* NewMaterial(const OVColor3& color)
{
    OVMaterial* pMaterial = new OVMaterial;
    pMaterial->SetDiffuse(color.r, color.g, color.b, color.a);
    return pMaterial;
}

// Adds the material and gives the mesh its index, so that material k belongs to mesh k.
void AttachMaterial(OVGeoModel& model, OVSimpleMesh& mesh, OVMaterial* pMaterial)
{
    model.AddMaterial(pMaterial);
    mesh.SetMaterialID(model.GetMaterialCount() - 1);
}

OVSimpleMesh* NewMesh()
{
    OVSimpleMesh* pMesh = new OVSimpleMesh;
    pMesh->SetOpType(OVSimpleMesh::kTriangles);
    pMesh->SetPolygonFrontFace(1);
    return pMesh;
}

float* FaceVertices(const OVPoint3d* pPoints, int nCount, const std::vector<double>& z)
{
    float* pVertices = new float[3 * static_cast<size_t>(nCount)];
    for (int i = 0; i < nCount; ++i) {
        pVertices[3 * i] = static_cast<float>(pPoints[i].x);
        pVertices[3 * i + 1] = static_cast<float>(pPoints[i].y);
        pVertices[3 * i + 2] = static_cast<float>(z[static_cast<size_t>(i)]);
    }
    return pVertices;
}

// u runs with x over the face's bounds, v with y. A face that looks down is seen from below, where
// x runs right to left: u then runs from the right edge so that the picture is not mirrored.
float* FaceTexCoords(const OVPoint3d* pPoints, int nCount, const OVRect2d& rc, const OVTextureParam& texture,
                     bool bFaceUp)
{
    const double dWidth = NonZero(rc.Width()), dHeight = NonZero(rc.Height());
    float* pTexCoords = new float[2 * static_cast<size_t>(nCount)];
    for (int i = 0; i < nCount; ++i) {
        const double dx = bFaceUp ? pPoints[i].x - rc.left : rc.right - pPoints[i].x;
        pTexCoords[2 * i] = static_cast<float>(texture.GetUSize() * dx / dWidth);
        pTexCoords[2 * i + 1] = static_cast<float>(texture.GetVSize() * (pPoints[i].y - rc.bottom) / dHeight);
    }
    return pTexCoords;
}

// Ring vertices that no triangle uses (the closing repeat, collinear points) get the face's
// direction instead of a zero normal.
void FillUnusedNormals(float* pNormals, int nCount, float fUp)
{
    for (int i = 0; i < nCount; ++i) {
        float* n = pNormals + 3 * i;
        if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) {
            n[2] = fUp;
        }
    }
}

// A horizontal face (top or bottom) over the ring: vertices, triangles facing +z or -z, smooth
// normals and, when textured, texture coordinates.
void FillFace(OVSimpleMesh& mesh, OVMaterial& material, const OVPoint3d* pPoints, int nCount,
              const std::vector<double>& z, const std::vector<unsigned short>& triangles, bool bFaceUp,
              const OVTextureParam& texture, const OVRect2d& rc, TextureTarget& target)
{
    float* pVertices = FaceVertices(pPoints, nCount, z);
    const int nIndexes = static_cast<int>(triangles.size());
    unsigned short* pIndexes = new unsigned short[triangles.size()];
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        pIndexes[t] = triangles[t];
        pIndexes[t + 1] = triangles[bFaceUp ? t + 1 : t + 2];
        pIndexes[t + 2] = triangles[bFaceUp ? t + 2 : t + 1];
    }
    float* pNormals = OVMeshUtility::ComputerSmoothNormals(pVertices, pIndexes, nCount, nIndexes, 1, 4);
    int nOptions = OVSimpleMesh::kMaterial;
    mesh.SetVertices(pVertices, nCount, 0);
    mesh.SetIndexes(pIndexes, nIndexes);
    if (pNormals != nullptr) {
        FillUnusedNormals(pNormals, nCount, bFaceUp ? 1.0f : -1.0f);
        mesh.SetNormals(pNormals, nCount, 0);
        nOptions |= OVSimpleMesh::kNormals;
    }
    if (ApplyTexture(material, texture, target)) {
        mesh.SetTexCoords(FaceTexCoords(pPoints, nCount, rc, texture, bFaceUp), nCount, 0);
        nOptions |= OVSimpleMesh::kTexCoords;
    }
    mesh.SetVertexOptions(nOptions);
}

// The ring's wall geometry: the ring points with their bottom and top heights, whether the
// walls must be wound the other way to look out of the block, and how wall pictures must be
// turned to read upright from outside: u against the ring for a clockwise ring (it runs right
// to left seen from outside), v downwards on the quads when the top lies below the bottom (the
// strip's v follows z anyway).
struct WallRing
{
    const OVPoint3d* pPoints;
    const std::vector<double>& bottomZ;
    const std::vector<double>& topZ;
    bool bFlip;
    bool bMirrorU;
    bool bMirrorV;
};

// The wall over edge i (point i to point i + 1) as a quad of its own: w0 = bottom i, w1 = bottom
// i + 1, w2 = top i, w3 = top i + 1, one flat normal, the picture repeated U times across and V
// times up (w0 (0, 0), w1 (U, 0), w2 (0, V), w3 (U, V) on an upright counter-clockwise ring).
void FillQuad(OVSimpleMesh& quad, OVMaterial& material, const WallRing& ring, int i, const OVTextureParam& texture,
              TextureTarget& target)
{
    const size_t a = static_cast<size_t>(i), b = a + 1;
    const OVPoint3d &pa = ring.pPoints[a], &pb = ring.pPoints[b];
    const OVVec3d w[4] = {OVVec3d(pa.x, pa.y, ring.bottomZ[a]), OVVec3d(pb.x, pb.y, ring.bottomZ[b]),
                          OVVec3d(pa.x, pa.y, ring.topZ[a]), OVVec3d(pb.x, pb.y, ring.topZ[b])};
    OVVec3d normal = (w[1] - w[0]).Cross(w[2] - w[0]);
    normal.Normalize();
    if (ring.bFlip) {
        normal = -normal;
    }
    float* pVertices = new float[12];
    float* pNormals = new float[12];
    for (int k = 0; k < 4; ++k) {
        pVertices[3 * k] = static_cast<float>(w[k].x);
        pVertices[3 * k + 1] = static_cast<float>(w[k].y);
        pVertices[3 * k + 2] = static_cast<float>(w[k].z);
        pNormals[3 * k] = static_cast<float>(normal.x);
        pNormals[3 * k + 1] = static_cast<float>(normal.y);
        pNormals[3 * k + 2] = static_cast<float>(normal.z);
    }
    quad.SetVertices(pVertices, 4, 0);
    quad.SetIndexes(ring.bFlip ? new unsigned short[6]{0, 2, 1, 2, 3, 1} : new unsigned short[6]{0, 1, 2, 2, 1, 3}, 6);
    quad.SetNormals(pNormals, 4, 0);
    int nOptions = OVSimpleMesh::kMaterial | OVSimpleMesh::kNormals;
    if (ApplyTexture(material, texture, target)) {
        const float U = texture.GetUSize(), V = texture.GetVSize();
        const float u0 = ring.bMirrorU ? U : 0.0f, u1 = ring.bMirrorU ? 0.0f : U;
        const float vBottom = ring.bMirrorV ? V : 0.0f, vTop = ring.bMirrorV ? 0.0f : V;
        quad.SetTexCoords(new float[8]{u0, vBottom, u1, vBottom, u0, vTop, u1, vTop}, 4, 0);
        nOptions |= OVSimpleMesh::kTexCoords;
    }
    quad.SetVertexOptions(nOptions);
}

// Strip texture coordinates: u runs 0..U along the strip's length (U..0 for a mirrored ring),
// v 0..V over the block's height range (minZ..maxZ), each vertex by its own stored z.
float* StripTexCoords(const WallRing& ring, int nFirst, int m, const float* pVertices, const OVTextureParam& texture,
                      double dMinZ, double dMaxZ)
{
    const double U = texture.GetUSize(), V = texture.GetVSize();
    double dLength = 0.0;
    std::vector<double> along(static_cast<size_t>(m), 0.0);
    for (int k = 1; k < m; ++k) {
        const OVPoint3d &a = ring.pPoints[nFirst + k - 1], &b = ring.pPoints[nFirst + k];
        dLength += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
        along[static_cast<size_t>(k)] = dLength;
    }
    const double L = NonZero(dLength), Hz = NonZero(dMaxZ - dMinZ);
    float* pTexCoords = new float[4 * static_cast<size_t>(m)];
    for (int k = 0; k < 2 * m; ++k) {
        const double d = along[static_cast<size_t>(k % m)];
        pTexCoords[2 * k] = static_cast<float>(U * (ring.bMirrorU ? dLength - d : d) / L);
        pTexCoords[2 * k + 1] = static_cast<float>(V * (pVertices[3 * k + 2] - dMinZ) / Hz);
    }
    return pTexCoords;
}

// The walls over points nFirst .. nFirst + m - 1 as one strip: the m bottom vertices, then the m
// top vertices, two triangles per edge, smooth normals. pTexture null: untextured.
void FillStrip(OVSimpleMesh& strip, OVMaterial& material, const WallRing& ring, int nFirst, int m,
               const OVTextureParam* pTexture, TextureTarget& target, double dMinZ, double dMaxZ)
{
    float* pVertices = new float[6 * static_cast<size_t>(m)];
    for (int k = 0; k < m; ++k) {
        const size_t p = static_cast<size_t>(nFirst + k);
        float* pBottom = pVertices + 3 * k;
        float* pTop = pVertices + 3 * (m + k);
        pBottom[0] = pTop[0] = static_cast<float>(ring.pPoints[p].x);
        pBottom[1] = pTop[1] = static_cast<float>(ring.pPoints[p].y);
        pBottom[2] = static_cast<float>(ring.bottomZ[p]);
        pTop[2] = static_cast<float>(ring.topZ[p]);
    }
    const int nIndexes = 6 * (m - 1);
    unsigned short* pIndexes = new unsigned short[static_cast<size_t>(nIndexes)];
    for (int k = 0; k + 1 < m; ++k) {
        const unsigned short b0 = static_cast<unsigned short>(k), b1 = static_cast<unsigned short>(k + 1);
        const unsigned short t0 = static_cast<unsigned short>(k + m), t1 = static_cast<unsigned short>(k + m + 1);
        const unsigned short quad[6] = {b0, b1, t0, t0, b1, t1};
        const unsigned short flipped[6] = {b0, t0, b1, t0, t1, b1};
        std::copy(ring.bFlip ? flipped : quad, (ring.bFlip ? flipped : quad) + 6, pIndexes + 6 * k);
    }
    float* pNormals = OVMeshUtility::ComputerSmoothNormals(pVertices, pIndexes, 2 * m, nIndexes, 1, 4);
    strip.SetVertices(pVertices, 2 * m, 0);
    strip.SetIndexes(pIndexes, nIndexes);
    strip.SetNormals(pNormals, pNormals != nullptr ? 2 * m : 0, 0);
    int nOptions = OVSimpleMesh::kMaterial | OVSimpleMesh::kNormals;
    if (pTexture != nullptr && ApplyTexture(material, *pTexture, target)) {
        strip.SetTexCoords(StripTexCoords(ring, nFirst, m, pVertices, *pTexture, dMinZ, dMaxZ), 2 * m, 0);
        nOptions |= OVSimpleMesh::kTexCoords;
    }
    strip.SetVertexOptions(nOptions);
}

// The triangles of the ring (counter-clockwise from +z), or none for an unusable ring.
std::vector<unsigned short> TriangulateRing(const OVPoint3d* pPoints, int nCount)
{
    unsigned short* pIndexes = nullptr;
    int nIndexes = 0;
    std::vector<unsigned short> triangles;
    if (OVMeshUtility::PolygonTriangulate(pPoints, nCount, pIndexes, nIndexes)) {
        triangles.assign(pIndexes, pIndexes + nIndexes);
    }
    delete[] pIndexes;
    return triangles;
}

// A ring the builder can extrude: within the 16-bit limit and with an area to triangulate.
// Coordinates and heights beyond this (NaN included) would not survive as float vertices.
bool IsSaneValue(double d)
{
    return std::fabs(d) <= 1e15;
}

// A ring the builder can extrude: within the 16-bit limit, with values that fit the float
// vertices, and with an area to triangulate.
bool IsUsableRing(const OVPoint3d* pPoints, int nDistinct, double dHeight)
{
    if (nDistinct < 3 || nDistinct > OVExtrudeBuilder::kMaxRingPoints || !IsSaneValue(dHeight)) {
        return false;
    }
    for (int i = 0; i < nDistinct; ++i) {
        if (!IsSaneValue(pPoints[i].x) || !IsSaneValue(pPoints[i].y) || !IsSaneValue(pPoints[i].z)) {
            return false;
        }
    }
    return !TriangulateRing(pPoints, nDistinct).empty();
}

void WidenHeightRange(double dHeight, unsigned char bAbsolute, double& dMinZ, double& dMaxZ)
{
    if (bAbsolute) {
        if (dHeight < dMinZ) {
            dMinZ = dHeight;
        } else if (dHeight > dMaxZ) {
            dMaxZ = dHeight;
        }
    } else if (dHeight < 0) {
        dMinZ += dHeight;
    } else {
        dMaxZ += dHeight;
    }
}

struct Part
{
    std::vector<OVPoint3d> points; // kept points, room for the closing repeat
    int nCount = 0;
    double dHeight = 0.0;
    OVGeoBBox box;
};

} // namespace

// ---- OVExtrudeParam ------------------------------------------------------------------------

OVExtrudeParam::OVExtrudeParam()
    : m_dHeight(0.0),
      m_bAbsoluteHeight(0),
      m_bBottom(0),
      m_colorWall(0.6f, 0.6f, 0.6f, 1.0f),
      m_colorBottom(0.6f, 0.6f, 0.6f, 1.0f),
      m_colorTop(0.6f, 0.6f, 0.6f, 1.0f)
{
}

// The wall texture array copies element by element and ignores assignment to itself.
OVExtrudeParam::OVExtrudeParam(const OVExtrudeParam& other) = default;
OVExtrudeParam& OVExtrudeParam::operator=(const OVExtrudeParam& other) = default;
OVExtrudeParam::~OVExtrudeParam() = default;

// ---- OVExtrudeBuilder: settings -------------------------------------------------------------

OVExtrudeBuilder::OVExtrudeBuilder()
    : m_nProjectID(0), m_ptOrg(), m_bUseOrg(0), m_bLatLonData(0), m_eAltitudeMode(AM_ClampToGround)
{
}

OVExtrudeBuilder::~OVExtrudeBuilder() = default;

unsigned char OVExtrudeBuilder::SetProject(const OVString& strText)
{
    return internal::ReplaceProject(m_nProjectID, strText);
}

unsigned char OVExtrudeBuilder::SetProjectFile(const OVString& strPath)
{
    OVString strText;
    if (!OVUtility::ReadProjectFile(strPath, strText)) {
        return 0;
    }
    return SetProject(strText);
}

// ---- conversions ------------------------------------------------------------------------------

void OVExtrudeBuilder::ConvertPolygonToModel(const OVString& strPath, OVPoint3d* pPoints, int nCount, double dHeight,
                                             unsigned char bAbsolute, unsigned char bBottom,
                                             const OVColor3& colorWall, const OVColor3& colorBottom,
                                             const OVColor3& colorTop)
{
    ConvertPolygonToModel(strPath, pPoints, nCount, dHeight, bAbsolute, bBottom, colorWall, colorBottom, colorTop,
                          OVArray<OVTextureParam>(), OVTextureParam(), OVTextureParam(), OVString());
}

void OVExtrudeBuilder::ConvertPolygonToModel(const OVString& strPath, OVGeoPolygon3D* pPolygon,
                                             const OVArray<double>& arrHeights, unsigned char bAbsolute,
                                             unsigned char bBottom, const OVColor3& colorWall,
                                             const OVColor3& colorBottom, const OVColor3& colorTop)
{
    ConvertPolygonToModel(strPath, pPolygon, arrHeights, bAbsolute, bBottom, colorWall, colorBottom, colorTop,
                          OVArray<OVTextureParam>(), OVTextureParam(), OVTextureParam(), OVString());
}

void OVExtrudeBuilder::ConvertPolygonToModel(const OVString& strPath, OVPoint3d* pPoints, int nCount, double dHeight,
                                             unsigned char bAbsolute, unsigned char bBottom,
                                             const OVColor3& colorWall, const OVColor3& colorBottom,
                                             const OVColor3& colorTop, const OVArray<OVTextureParam>& arrWallTextures,
                                             const OVTextureParam& texBottom, const OVTextureParam& texTop,
                                             const OVString& strTextureDir)
{
    if (pPoints == nullptr || nCount < 3) {
        return;
    }
    std::vector<OVPoint3d> points(static_cast<size_t>(nCount) + 1);
    int nKept = 0;
    OVRect2d rcBounds, rcLatLonBounds;
    double dMinZ = 0.0, dMaxZ = 0.0;
    PreCheckPoints(pPoints, nCount, points.data(), nKept, rcBounds, rcLatLonBounds, dMinZ, dMaxZ);
    if (!IsUsableRing(points.data(), nKept, dHeight)) {
        return;
    }
    const OVPoint2d ptCenter = rcBounds.CenterPoint();
    for (int i = 0; i < nKept; ++i) {
        points[static_cast<size_t>(i)].x -= ptCenter.x;
        points[static_cast<size_t>(i)].y -= ptCenter.y;
    }
    const OVString strFullTexSaveDir = OVFile::GetFttpAbsolutePath(OVFile::GetDir(strPath), strTextureDir);
    OVFile::MkDirEx(strFullTexSaveDir);

    points[static_cast<size_t>(nKept)] = points[0];
    const int nRing = nKept + 1;
    OVRect2d rcRealBounds = rcBounds;
    rcRealBounds.Offset(-ptCenter.x, -ptCenter.y);
    WidenHeightRange(dHeight, bAbsolute, dMinZ, dMaxZ);

    OVGeoBBox xyaBox(rcRealBounds, dMinZ, dMaxZ);
    OVGeoModel model;
    OVExtrudeTextureNames textureNames;
    ConvertPolygonToModel(model, points.data(), nRing, dHeight, bAbsolute, bBottom, colorWall, colorBottom, colorTop,
                          arrWallTextures, texBottom, texTop, strFullTexSaveDir, strTextureDir, xyaBox, textureNames);
    model.GetBBox().SetExtents(OVVec3d(rcRealBounds.left, rcRealBounds.bottom, dMinZ),
                               OVVec3d(rcRealBounds.right, rcRealBounds.top, dMaxZ));
    PlaceModel(model, OVPoint3d(ptCenter.x, ptCenter.y, dMinZ), rcLatLonBounds);
    model.SaveAs(strPath);
}

void OVExtrudeBuilder::ConvertPolygonToModel(const OVString& strPath, OVGeoPolygon3D* pPolygon,
                                             const OVArray<double>& arrHeights, unsigned char bAbsolute,
                                             unsigned char bBottom, const OVColor3& colorWall,
                                             const OVColor3& colorBottom, const OVColor3& colorTop,
                                             const OVArray<OVTextureParam>& arrWallTextures,
                                             const OVTextureParam& texBottom, const OVTextureParam& texTop,
                                             const OVString& strTextureDir)
{
    if (pPolygon == nullptr || pPolygon->GetSubCount() < 1) {
        return;
    }
    std::vector<Part> parts;
    OVRect2d rcBounds, rcLatLonBounds;
    double dMinZ = 0.0, dMaxZ = 0.0;
    for (int i = 0; i < pPolygon->GetSubCount(); ++i) {
        const int nCount = pPolygon->GetSubPntCount(i);
        OVPoint3d* pSource = pPolygon->GetPoints(i);
        if (pSource == nullptr || nCount < 3) {
            continue;
        }
        Part part;
        part.points.resize(static_cast<size_t>(nCount) + 1);
        OVRect2d rcSubBounds, rcSubLatLonBounds;
        double dSubMinZ = 0.0, dSubMaxZ = 0.0;
        PreCheckPoints(pSource, nCount, part.points.data(), part.nCount, rcSubBounds, rcSubLatLonBounds, dSubMinZ,
                       dSubMaxZ);
        const int nHeights = arrHeights.GetSize();
        part.dHeight = i < nHeights ? arrHeights[i] : (nHeights > 0 ? arrHeights[nHeights - 1] : 0.0);
        if (!IsUsableRing(part.points.data(), part.nCount, part.dHeight)) {
            continue;
        }
        WidenHeightRange(part.dHeight, bAbsolute, dSubMinZ, dSubMaxZ);
        part.box = OVGeoBBox(rcSubBounds, dSubMinZ, dSubMaxZ);
        if (parts.empty()) {
            dMinZ = dSubMinZ;
            dMaxZ = dSubMaxZ;
            rcBounds = rcSubBounds;
            rcLatLonBounds = rcSubLatLonBounds;
        } else {
            dMinZ = std::min(dMinZ, dSubMinZ);
            dMaxZ = std::max(dMaxZ, dSubMaxZ);
            rcBounds.Union(rcSubBounds);
            if (m_bLatLonData) {
                rcLatLonBounds.Union(rcSubLatLonBounds);
            }
        }
        parts.push_back(std::move(part));
    }
    if (parts.empty()) {
        return;
    }
    const OVString strFullTexSaveDir = OVFile::GetFttpAbsolutePath(OVFile::GetDir(strPath), strTextureDir);
    OVFile::MkDirEx(strFullTexSaveDir);
    OVGeoModel model;
    OVExtrudeTextureNames textureNames;
    const OVPoint2d ptCenter = rcBounds.CenterPoint();
    for (Part& part : parts) {
        for (int i = 0; i < part.nCount; ++i) {
            part.points[static_cast<size_t>(i)].x -= ptCenter.x;
            part.points[static_cast<size_t>(i)].y -= ptCenter.y;
        }
        part.points[static_cast<size_t>(part.nCount)] = part.points[0];
        part.box.GetGeoBounds().Offset(-ptCenter.x, -ptCenter.y);
        ConvertPolygonToModel(model, part.points.data(), part.nCount + 1, part.dHeight, bAbsolute, bBottom, colorWall,
                              colorBottom, colorTop, arrWallTextures, texBottom, texTop, strFullTexSaveDir,
                              strTextureDir, part.box, textureNames);
    }
    const double dHalfWidth = rcBounds.Width() / 2.0, dHalfHeight = rcBounds.Height() / 2.0;
    model.GetBBox().SetExtents(OVVec3d(-dHalfWidth, -dHalfHeight, dMinZ), OVVec3d(dHalfWidth, dHalfHeight, dMaxZ));
    PlaceModel(model, OVPoint3d(ptCenter.x, ptCenter.y, dMinZ), rcLatLonBounds);
    model.SaveAs(strPath);
}

// ---- inner steps ------------------------------------------------------------------------------

void OVExtrudeBuilder::PreCheckPoints(OVPoint3d* pSrc, int nCount, OVPoint3d* pDst, int& nOut, OVRect2d& rcBounds,
                                      OVRect2d& rcLatLonBounds, double& dMinZ, double& dMaxZ)
{
    nOut = 0;
    if (pSrc == nullptr || pDst == nullptr || nCount < 1) {
        return;
    }
    const double dTolerance = m_bLatLonData ? 1e-20 : 1e-10;
    int nAnchor = 0;
    for (int s = 0; s < nCount; ++s) {
        const int nNext = (s == nCount - 1) ? 0 : s + 1;
        if (pSrc[nNext].IsEqual(pSrc[nAnchor], dTolerance)) {
            continue; // a repeat of the anchor: skipped, the anchor stays
        }
        OVPoint3d pt = pSrc[nAnchor];
        nAnchor = nNext;
        if (m_bLatLonData) {
            internal::AddToBounds(pt.x, pt.y, nOut == 0, rcLatLonBounds);
            const OVVec3d v = OVMath::SphericalToCartesianD(pt.x, pt.y, OVMath::kEarthRadius);
            pt = OVPoint3d(v.x, v.y, pt.z);
        }
        internal::AddToBounds(pt, nOut == 0, rcBounds, dMinZ, dMaxZ);
        pDst[nOut++] = pt;
    }
}

void OVExtrudeBuilder::ConvertPolygonToModel(OVGeoModel& model, OVPoint3d* pPoints, int nCount, double dHeight,
                                             unsigned char bAbsolute, unsigned char bBottom,
                                             const OVColor3& colorWall, const OVColor3& colorBottom,
                                             const OVColor3& colorTop, const OVArray<OVTextureParam>& arrWallTextures,
                                             const OVTextureParam& texBottom, const OVTextureParam& texTop,
                                             const OVString& strFullTexSaveDir, const OVString& strTextureDir,
                                             OVGeoBBox& xyaBox, OVExtrudeTextureNames& textureNames)
{
    if (pPoints == nullptr || nCount < 3) {
        return;
    }
    const double dMinZ = xyaBox.GetMinZ(), dMaxZ = xyaBox.GetMaxZ();
    const OVRect2d rc = xyaBox.GetGeoBounds();
    const std::vector<unsigned short> triangles = TriangulateRing(pPoints, nCount);
    if (triangles.empty()) {
        return;
    }
    std::vector<double> bottomZ(static_cast<size_t>(nCount)), topZ(static_cast<size_t>(nCount));
    double dRise = 0.0;
    for (int i = 0; i < nCount; ++i) {
        bottomZ[static_cast<size_t>(i)] = pPoints[i].z;
        topZ[static_cast<size_t>(i)] = bAbsolute ? dHeight : pPoints[i].z + dHeight;
        dRise += topZ[static_cast<size_t>(i)] - pPoints[i].z;
    }
    // Every face of the block looks outwards: the top away from the bottom, the bottom the other
    // way, and the walls away from the ring's inside whichever way the ring runs.
    const bool bRising = dRise >= 0.0;
    const bool bCounterClockwise = OVMeshUtility::SignedArea2(pPoints, nCount) > 0.0;
    const bool bFlipWalls = bCounterClockwise != bRising;

    TextureTarget target{strFullTexSaveDir, strTextureDir, textureNames};

    // 1. Bottom: added at once, filled afterwards.
    if (bBottom) {
        OVSimpleMesh* pBottom = NewMesh();
        OVMaterial* pMaterial = NewMaterial(colorBottom);
        AttachMaterial(model, *pBottom, pMaterial);
        model.AddMesh(pBottom);
        FillFace(*pBottom, *pMaterial, pPoints, nCount, bottomZ, triangles, !bRising, texBottom, rc, target);
    }
    // The top is made now and added last of all.
    std::unique_ptr<OVSimpleMesh> top(NewMesh());
    std::unique_ptr<OVMaterial> topMaterial(NewMaterial(colorTop));
    FillFace(*top, *topMaterial, pPoints, nCount, topZ, triangles, bRising, texTop, rc, target);

    // 2. One quad for each edge with a wall texture of its own.
    const WallRing ring{pPoints, bottomZ, topZ, bFlipWalls, !bCounterClockwise, !bRising};
    const int nTextures = arrWallTextures.GetSize();
    const int nSep = nTextures > 0 ? std::min(nTextures - 1, nCount - 2) : 0;
    for (int i = 0; i < nSep; ++i) {
        OVSimpleMesh* pQuad = NewMesh();
        OVMaterial* pMaterial = NewMaterial(colorWall);
        FillQuad(*pQuad, *pMaterial, ring, i, arrWallTextures[i], target);
        AttachMaterial(model, *pQuad, pMaterial);
        model.AddMesh(pQuad);
    }

    // 3. The strip over the remaining edges, textured by the next wall texture if there is one.
    OVSimpleMesh* pStrip = NewMesh();
    OVMaterial* pStripMaterial = NewMaterial(colorWall);
    FillStrip(*pStrip, *pStripMaterial, ring, nSep, nCount - nSep, nSep < nTextures ? &arrWallTextures[nSep] : nullptr,
              target, dMinZ, dMaxZ);
    AttachMaterial(model, *pStrip, pStripMaterial);
    model.AddMesh(pStrip);

    // 4. The top, last of all.
    AttachMaterial(model, *top, topMaterial.release());
    model.AddMesh(top.release());
}

void OVExtrudeBuilder::PlaceModel(OVGeoModel& model, const OVPoint3d& ptCurModelPos, const OVRect2d& rcLatLonBounds)
{
    const double dMinZ = ptCurModelPos.z;
    const OVPoint3d ptProPos = m_bUseOrg ? OVPoint3d(m_ptOrg.x, m_ptOrg.y, dMinZ) : ptCurModelPos;
    const OVVec3d vOffset = internal::PlacementOffset(ptCurModelPos, ptProPos);
    // Select this builder's own projection: another object may have made a different one current
    // since it was registered. A copy of this builder may have released it meanwhile; the points
    // then have no known projection and the model is placed as without one.
    if (m_nProjectID >= 1 && OVProjManager::Instance()->SetProject(m_nProjectID)) {
        internal::PlaceGeoreferenced(model, ptProPos, internal::ProjectedToGeo(ptProPos), vOffset, m_eAltitudeMode);
    } else if (m_bLatLonData) {
        const OVPoint2d ptCenter = rcLatLonBounds.CenterPoint();
        const OVPoint3d pt(ptCenter.x, ptCenter.y, dMinZ);
        model.SetGeoCoordPos(pt);
        model.SetCoordInfoValid(1);
        model.SetPosition(pt);
        model.SetAltitudeMode(m_eAltitudeMode);
    } else {
        internal::PlaceLocal(model, ptProPos, vOffset, m_eAltitudeMode);
    }
}

} // namespace OVC
