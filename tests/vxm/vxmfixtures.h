// Fixtures of the VXM import tests: VXM files written field by field in the file's byte form
// (little-endian, through the platform's stream writers for strings and materials), and small
// helpers to look at what an import left behind.
#pragma once
#include "ovgeomtypes.h"
#include "ovmaterial.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vxmtest {

struct Mesh
{
    int nMaterialID = 0;
    int nOpType = 4;
    int nVertexOptions = 0x83;
    int nFrontFace = 1;
    std::vector<float> vertices;  // 3 per vertex
    std::vector<float> normals;   // 3 per normal
    std::vector<float> texCoords; // 2 per coordinate
    unsigned char bUseIndex = 1;
    std::vector<uint16_t> indexes;
    std::vector<uint32_t> colors;
    // Counts written instead of the arrays' own (the arrays are still written whole).
    std::optional<uint32_t> nVertexCount, nNormalCount, nTexCoordCount, nIndexCount, nColorCount;
};

struct Model
{
    std::string strName;
    OVC::OVVec3d vecPos;
    OVC::OVVec3d vecMin{-1.0, -1.0, 0.0};
    OVC::OVVec3d vecMax{1.0, 1.0, 2.0};
    std::vector<OVC::OVMaterial> materials;
    std::vector<Mesh> meshes;
    std::optional<int32_t> nMaterialCount, nMeshCount;
};

struct File
{
    int32_t nVersion = 1;
    std::optional<int32_t> nNodeNum; // the number of models unless set
    OVC::OVVec3d vecSceneMin;
    OVC::OVVec3d vecSceneMax;
    std::vector<Model> models;
};

std::string VxmBytes(const File& file);
void WriteVxm(const std::string& path, const File& file);

// A textured quad: 4 vertices around the origin (z 0..2 for the box), unit normals, texture
// coordinates, 6 indices, 4 colours.
Mesh QuadMesh(int nMaterialID = 0);
// A model of one quad and one material naming strTexture.
Model QuadModel(const std::string& strName, const OVC::OVVec3d& vecPos, const std::string& strTexture = "");
OVC::OVMaterial TexturedMaterial(const std::string& strTexture);

// Every regular file below the folder, as paths relative to it, sorted.
std::vector<std::string> ListFiles(const std::string& strDir);
// A 2 x 2 uncompressed 24-bit TGA picture.
std::string TinyTga();

} // namespace vxmtest
