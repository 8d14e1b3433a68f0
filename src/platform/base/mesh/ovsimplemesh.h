// OVSimpleMesh: one drawable piece of a 3-D model: a primitive type, flags saying which vertex
// arrays are in use, and the arrays themselves. Vertices and normals hold 3 floats per vertex,
// texture coordinates 2, colours one 32-bit value per vertex as OVColor3::GetAsRGBA packs it,
// indices are 16-bit. Every array is allocated with new[] and belongs to the mesh once handed
// over (the setters take ownership unless asked to copy); the destructor frees them. A model owns
// its meshes once they are added to it. The arrays and counts are public because the model
// readers and the noise grid fill them directly; counts are in vertices (indices for the index
// array), never in floats.
#pragma once
#include "ovexport.h"
#include "ovgeomtypes.h"

#include <cstdint>

namespace OVC {

class OVAPI OVSimpleMesh
{
public:
    // Vertex option bits.
    static constexpr int kNormals = 0x01;
    static constexpr int kTexCoords = 0x02;
    static constexpr int kColors = 0x04;
    static constexpr int kMaterial = 0x80;
    // Primitive types, numbered as glTF and OpenGL number them.
    static constexpr int kPoints = 0;
    static constexpr int kLines = 1;
    static constexpr int kLineLoop = 2;
    static constexpr int kLineStrip = 3;
    static constexpr int kTriangles = 4;
    static constexpr int kTriangleStrip = 5;
    static constexpr int kTriangleFan = 6;

    OVSimpleMesh();
    virtual ~OVSimpleMesh();
    OVSimpleMesh(const OVSimpleMesh&) = delete;
    OVSimpleMesh& operator=(const OVSimpleMesh&) = delete;

    void SetOpType(int nOpType) { m_nOpType = nOpType; }
    int GetOpType() const { return m_nOpType; }
    void SetVertexOptions(int nOptions) { m_nVertexOptions = nOptions; }
    int GetVertexOptions() const { return m_nVertexOptions; }
    void SetPolygonFrontFace(int nFrontFace) { m_nPolygonFrontFace = nFrontFace; }
    int GetPolygonFrontFace() const { return m_nPolygonFrontFace; }
    // 1: the mesh is drawn through its index list; 0: its vertices form the primitives in order.
    void SetUseIndex(unsigned char bUseIndex) { m_bUseIndex = bUseIndex ? 1 : 0; }
    unsigned char IsUseIndex() const { return m_bUseIndex; }
    // Index into the owning model's materials; -1 for none.
    void SetMaterialID(int nMaterialID) { m_nMaterialID = nMaterialID; }
    int GetMaterialID() const { return m_nMaterialID; }
    // Colour of the whole mesh when it has no per-vertex colours.
    void SetSingleColor(const OVColor3& color) { m_colorSingle = color; }
    const OVColor3& GetSingleColor() const { return m_colorSingle; }

    // Hand an array to the mesh. nCopy 0: the mesh takes the new[] array and frees it later;
    // otherwise the mesh copies it and the caller keeps its own. A null array or a count of 0
    // empties that array. The previous array is freed.
    void SetVertices(float* pVertices, int nCount, int nCopy = 0);
    void SetNormals(float* pNormals, int nCount, int nCopy = 0);
    void SetTexCoords(float* pTexCoords, int nCount, int nCopy = 0);
    void SetIndexes(unsigned short* pIndexes, int nCount, int nCopy = 0);
    void SetColors(uint32_t* pColors, int nCount, int nCopy = 0);

    unsigned int GetVerticesCount() const { return m_nVerticesCount; }
    unsigned int GetNormalsCount() const { return m_nNormalsCount; }
    unsigned int GetTexCoordsCount() const { return m_nTexCoordsCount; }
    unsigned int GetIndexesCount() const { return m_nIndexesCount; }
    unsigned int GetColorsCount() const { return m_nColorsCount; }
    float* GetVertices() const { return m_pVertices; }
    float* GetNormals() const { return m_pNormals; }
    float* GetTexCoords() const { return m_pTexCoords; }
    unsigned short* GetIndexes() const { return m_pIndexes; }
    uint32_t* GetColors() const { return m_pColors; }

    // Box of the vertices; empty for a mesh without vertices.
    OVBBox ComputeBBox() const;
    // Moves every vertex by v.
    void Translate(const OVVec3d& v);
    // Frees every array and sets the counts to 0; the settings stay.
    void Release();

    // Public for the readers that fill a mesh in place (see the header comment).
    float* m_pVertices = nullptr;
    unsigned int m_nVerticesCount = 0;
    float* m_pNormals = nullptr;
    unsigned int m_nNormalsCount = 0;
    float* m_pTexCoords = nullptr;
    unsigned int m_nTexCoordsCount = 0;
    unsigned short* m_pIndexes = nullptr;
    unsigned int m_nIndexesCount = 0;
    uint32_t* m_pColors = nullptr;
    unsigned int m_nColorsCount = 0;

private:
    int m_nOpType = kTriangles;
    int m_nVertexOptions = 0;
    int m_nPolygonFrontFace = 1;
    unsigned char m_bUseIndex = 1;
    int m_nMaterialID = -1;
    OVColor3 m_colorSingle;
};

} // namespace OVC
