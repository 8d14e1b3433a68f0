/*
 * Builds VXM files in memory or on disk from the plain structs of the header, so a test can
 * describe a scene, damage chosen counts and feed the result to an import. VxmBytes writes the
 * file header, then each model with its materials and meshes, through one memory stream; WriteVxm
 * stores those bytes. Field order in the Put helpers is the file layout, so reordering statements
 * changes the format.
 */
#include "vxmfixtures.h"

#include "ovstream.h"
#include "ovtestsupport.h"

#include <algorithm>
#include <filesystem>

using namespace OVC;

namespace vxmtest {

namespace {

void PutVec(OVStream& s, const OVVec3d& v)
{
    s << v.x << v.y << v.z;
}

// Writes a count and then the raw values. The count is in groups of nPer: 12 floats with nPer 3
// give 4. A set nCount replaces only that number, so nCount 1000 still writes just the 12 floats,
// and the file claims more than it holds. An empty array leaves the count alone in the stream.
template <typename T>
void PutArray(OVStream& s, const std::vector<T>& values, std::optional<uint32_t> nCount, size_t nPer)
{
    s << (nCount ? *nCount : static_cast<uint32_t>(values.size() / nPer));
    if (!values.empty())
        s.Save(values.data(), values.size());
}

void PutMesh(OVStream& s, const Mesh& m)
{
    // The box is fixed and not computed from m.vertices, so it need not enclose them.
    PutVec(s, OVVec3d(-1, -2, -3));
    PutVec(s, OVVec3d(1, 2, 3));
    s << static_cast<int32_t>(m.nMaterialID) << static_cast<int32_t>(m.nOpType)
      << static_cast<int32_t>(m.nVertexOptions) << static_cast<int32_t>(m.nFrontFace);
    PutArray(s, m.vertices, m.nVertexCount, 3);
    PutArray(s, m.normals, m.nNormalCount, 3);
    PutArray(s, m.texCoords, m.nTexCoordCount, 2);
    s << m.bUseIndex;
    PutArray(s, std::vector<unsigned short>(m.indexes.begin(), m.indexes.end()), m.nIndexCount, 1);
    PutArray(s, std::vector<unsigned int>(m.colors.begin(), m.colors.end()), m.nColorCount, 1);
}

void PutModel(OVStream& s, const Model& m)
{
    s << OVString(m.strName);
    PutVec(s, m.vecPos);
    PutVec(s, m.vecMin);
    PutVec(s, m.vecMax);
    // The override is signed, so a test can write a negative count too; the loop below still saves
    // every material.
    s << (m.nMaterialCount ? *m.nMaterialCount : static_cast<int32_t>(m.materials.size()));
    for (const OVMaterial& mat : m.materials)
        mat.Save(s);
    s << (m.nMeshCount ? *m.nMeshCount : static_cast<int32_t>(m.meshes.size()));
    for (const Mesh& mesh : m.meshes)
        PutMesh(s, mesh);
}

} // namespace

std::string VxmBytes(const File& file)
{
    // The stream writes into this block, so a whole file has to fit in 4 MiB (1 << 22 bytes).
    std::vector<unsigned char> buffer(1 << 22);
    OVMemStream s;
    s.Open(1, buffer.size(), buffer.data());
    s << file.nVersion << (file.nNodeNum ? *file.nNodeNum : static_cast<int32_t>(file.models.size()));
    PutVec(s, file.vecSceneMin);
    PutVec(s, file.vecSceneMax);
    for (const Model& m : file.models)
        PutModel(s, m);
    // Cuts the result at the written length, leaving out the unused rest of the buffer.
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(s.GetLength()));
}

void WriteVxm(const std::string& path, const File& file)
{
    ovtest::WriteFileBytes(path, VxmBytes(file));
}

Mesh QuadMesh(int nMaterialID)
{
    Mesh m;
    m.nMaterialID = nMaterialID;
    m.vertices = {-1, -1, 0, 1, -1, 0, 1, 1, 2, -1, 1, 2};
    m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    m.texCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    // Two triangles sharing the diagonal from vertex 0 to vertex 2.
    m.indexes = {0, 1, 2, 0, 2, 3};
    m.colors = {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0x80ffffffu};
    m.nVertexOptions = 0x87;
    return m;
}

OVMaterial TexturedMaterial(const std::string& strTexture)
{
    OVMaterial mat;
    mat.SetDiffuse(0.5f, 0.25f, 0.75f, 1.0f);
    mat.SetAmbient(0.1f, 0.2f, 0.3f, 1.0f);
    mat.SetSpecular(0.9f, 0.8f, 0.7f, 1.0f);
    mat.SetEmissive(0.0f, 0.1f, 0.0f, 1.0f);
    mat.SetShininess(12.5f);
    mat.SetTexPath(strTexture.c_str());
    return mat;
}

Model QuadModel(const std::string& strName, const OVVec3d& vecPos, const std::string& strTexture)
{
    Model m;
    m.strName = strName;
    m.vecPos = vecPos;
    m.materials.push_back(TexturedMaterial(strTexture));
    // Material 0 is the single one pushed above.
    m.meshes.push_back(QuadMesh(0));
    return m;
}

std::vector<std::string> ListFiles(const std::string& strDir)
{
    std::vector<std::string> files;
    // With the error code, a folder that can't be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(strDir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file())
            files.push_back(std::filesystem::relative(it->path(), strDir).generic_string());
    }
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(files.begin(), files.end());
    return files;
}

std::string TinyTga()
{
    std::string tga(18, '\0');
    tga[2] = 2;  // uncompressed true colour
    tga[12] = 2; // width
    tga[14] = 2; // height
    tga[16] = 24;
    // Pixels are stored blue, green, red: red, green, blue, white. 2 x 2 x 3 bytes make 12, so the
    // picture has 30 bytes with its header.
    const unsigned char pixels[12] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    tga.append(reinterpret_cast<const char*>(pixels), sizeof(pixels));
    return tga;
}

} // namespace vxmtest
