/*
 * Saves an OVGeoModel as a binary glTF file and loads it back. GlbWriter packs the mesh arrays
 * into one buffer and describes them twice: as standard glTF meshes and materials for viewers, and
 * as a record in the root node's extras that keeps the model's own values. GlbReader rebuilds the
 * model from that record, the materials' extras and the accessors the record names; it does not
 * look at the primitives or the node rotation. The two record halves must agree on keys and types,
 * because a missing or mistyped field makes the load fail. WriteModelFile and ReadModelFile are
 * the entry points and turn exceptions into false.
 */
#include "ovqcmfile.h"

#include "ovfile.h"
#include "ovgeomodel.h"

// tinygltf uses the system's nlohmann JSON and neither loads nor writes images: texture images
// stay external files named by relative URIs.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_INCLUDE_JSON
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// The glTF library is this library's private business: none of its symbols are exported.
#pragma GCC visibility push(hidden)
#include <tiny_gltf.h>
#pragma GCC visibility pop
#pragma GCC diagnostic pop

namespace OVC {
namespace ovqcm {

namespace {

using tinygltf::Value;

// ReadModel accepts exactly this number, so raising it makes files written with the former number
// unreadable unless the check there is widened too.
constexpr int kFormatVersion = 1;
constexpr const char* kFormatName = "QCM";
// 2^30 is 1073741824 bytes. A size up to this also fits the unsigned int that the glTF loader
// takes in ReadModelFile.
constexpr uint64_t kMaxFileSize = 1ull << 30;

// ---- paths ----------------------------------------------------------------------------------

bool IsPlainPathByte(unsigned char c)
{
    // '%' is not in the set, so EncodePath escapes it too and a '%' in encoded text can only start
    // an escape. Backslash, colon, blank and bytes from 0x80 up are escaped as well.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// Gives -1 for anything but a hex digit. Lower case is accepted although EncodePath writes upper
// case.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ---- extras values --------------------------------------------------------------------------

Value Number(double d)
{
    return Value(d);
}

Value Integer(int n)
{
    return Value(n);
}

Value Text(const std::string& s)
{
    return Value(s);
}

Value Vec3(double x, double y, double z)
{
    // The order x, y, z is what ReadPoint and ReadVec expect; they refuse an array of any other
    // length.
    return Value(Value::Array{Number(x), Number(y), Number(z)});
}

// Keeps the components as they are, without the clamping that AddMaterial applies to the viewer's
// colours, so a value such as 1.5 survives a round trip. ReadColor needs all four.
Value Color(const OVColor3& c)
{
    return Value(Value::Array{Number(c.r), Number(c.g), Number(c.b), Number(c.a)});
}

// Returns a pointer into obj, valid only while obj lives and is unchanged. A value that is no
// object counts as lacking the key, so the readers below need no type check of their own first.
const Value* Member(const Value& obj, const char* szKey)
{
    if (!obj.IsObject() || !obj.Has(szKey)) {
        return nullptr;
    }
    return &obj.Get(szKey);
}

// Takes integers and reals alike, since JSON text may hold 1 or 1.0 for the same value. d keeps
// its old value on failure.
bool ReadNumber(const Value& obj, const char* szKey, double& d)
{
    const Value* v = Member(obj, szKey);
    if (v == nullptr || !v->IsNumber()) {
        return false;
    }
    d = v->GetNumberAsDouble();
    return true;
}

bool ReadInt(const Value& obj, const char* szKey, int& n)
{
    double d = 0.0;
    // The range test is written as a negated "inside" so that NaN fails it too, and it comes
    // before the cast because converting an out-of-range double to int is undefined. A whole real
    // passes: 3.0 gives 3, while 3.5 differs from its floor and is refused.
    if (!ReadNumber(obj, szKey, d) || !(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()) ||
        d != std::floor(d)) {
        return false;
    }
    n = static_cast<int>(d);
    return true;
}

bool ReadString(const Value& obj, const char* szKey, std::string& s)
{
    const Value* v = Member(obj, szKey);
    if (v == nullptr || !v->IsString()) {
        return false;
    }
    s = v->Get<std::string>();
    return true;
}

// Reverses EncodePath. An empty text is a valid empty path; a missing key or a broken escape gives
// false.
bool ReadPath(const Value& obj, const char* szKey, std::string& s)
{
    std::string strEncoded;
    return ReadString(obj, szKey, strEncoded) && DecodePath(strEncoded, s);
}

// pOut needs room for nCount values. When a later element is no number the earlier ones are
// already stored, so callers pass a local array and use it only after true.
bool ReadNumbers(const Value& obj, const char* szKey, double* pOut, size_t nCount)
{
    const Value* v = Member(obj, szKey);
    if (v == nullptr || !v->IsArray() || v->ArrayLen() != nCount) {
        return false;
    }
    for (size_t i = 0; i < nCount; ++i) {
        const Value& e = v->Get(static_cast<int>(i));
        if (!e.IsNumber()) {
            return false;
        }
        pOut[i] = e.GetNumberAsDouble();
    }
    return true;
}

bool ReadPoint(const Value& obj, const char* szKey, OVPoint3d& pt)
{
    double d[3];
    if (!ReadNumbers(obj, szKey, d, 3)) {
        return false;
    }
    pt = OVPoint3d(d[0], d[1], d[2]);
    return true;
}

bool ReadVec(const Value& obj, const char* szKey, OVVec3d& v)
{
    double d[3];
    if (!ReadNumbers(obj, szKey, d, 3)) {
        return false;
    }
    v = OVVec3d(d[0], d[1], d[2]);
    return true;
}

bool ReadColor(const Value& obj, const char* szKey, OVColor3& c)
{
    double d[4];
    if (!ReadNumbers(obj, szKey, d, 4)) {
        return false;
    }
    c = OVColor3(static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]),
                 static_cast<float>(d[3]));
    return true;
}

// 64-bit ids do not fit the JSON integers of the glTF library: they travel as decimal text.
bool ReadInt64(const Value& obj, const char* szKey, int64_t& n)
{
    std::string s;
    // The longest 64-bit value, -9223372036854775808, has 20 characters. The empty text is refused
    // here because strtoll would turn it into 0 and the end check below would pass.
    if (!ReadString(obj, szKey, s) || s.empty() || s.size() > 20) {
        return false;
    }
    char* pEnd = nullptr;
    const long long v = std::strtoll(s.c_str(), &pEnd, 10);
    // The whole text must be consumed: "12x" stops at the x and is refused.
    if (pEnd == nullptr || *pEnd != '\0') {
        return false;
    }
    n = static_cast<int64_t>(v);
    return true;
}

// 1 when every index of the mesh is below nLimit (a mesh without indexes fits).
bool IndexesFit(const OVSimpleMesh& mesh, unsigned int nLimit)
{
    // With nLimit 0 no index can fit, so a mesh that has indexes but no vertices gives false.
    const unsigned short* p = mesh.GetIndexes();
    for (unsigned int i = 0; p != nullptr && i < mesh.GetIndexesCount(); ++i) {
        if (p[i] >= nLimit) {
            return false;
        }
    }
    return true;
}

// ---- writing --------------------------------------------------------------------------------

bool AllFinite(const float* p, size_t nValues)
{
    // With a count of 0 the pointer is not touched, so AddMesh may pass null for an absent array.
    for (size_t i = 0; i < nValues; ++i) {
        if (!std::isfinite(p[i])) {
            return false;
        }
    }
    return true;
}

// glTF wants NORMAL vectors of unit length. The test uses the squared length, which avoids a root:
// (0.6, 0.8, 0) gives 1 and passes, (0, 0, 0.99) gives 0.9801 and fails the 1e-4 tolerance. One
// bad vector rejects the whole array as an attribute; the normals are still stored for the record.
bool AllUnitLength(const float* p, size_t nVectors)
{
    for (size_t i = 0; i < nVectors; ++i) {
        const double d = static_cast<double>(p[3 * i]) * p[3 * i] + static_cast<double>(p[3 * i + 1]) * p[3 * i + 1] +
                         static_cast<double>(p[3 * i + 2]) * p[3 * i + 2];
        if (std::fabs(d - 1.0) > 1e-4) {
            return false;
        }
    }
    return true;
}

// Collects one glTF document in memory. Call AddModel once and, only if it returned true,
// Serialize; after false the document is half built. The Add helpers append bytes to the single
// shared buffer and return the index of the new accessor.
class GlbWriter
{
public:
    GlbWriter()
    {
        m_gltf.asset.version = "2.0";
        m_gltf.asset.generator = "orvanebuilder";
        // Data() refers to buffer 0, so it must exist before the first array is added.
        m_gltf.buffers.emplace_back();
    }

    // Returns false when the model holds something no file can keep.
    bool AddModel(const OVGeoModel& model)
    {
        tinygltf::Node root;
        root.name = "model";
        // The model's frame is z-up (east, north, up); glTF viewers are y-up.
        const double s = std::sqrt(0.5);
        // A quaternion in the order x, y, z, w: minus 90 degrees about x, with sin(-45) and
        // cos(45) both 0.7071 in size. Up (0, 0, 1) turns into (0, 1, 0) and north (0, 1, 0) into
        // (0, 0, -1). Only this node turns; the vertices are stored in the model's own frame.
        root.rotation = {-s, 0.0, 0.0, s};

        // AddMesh sets these flags and AddMaterial reads them, so the list is sized first and the
        // meshes must be added before the materials.
        m_materialNeedsTexCoords.assign(static_cast<size_t>(model.GetMaterialCount()), false);
        Value::Array meshRecords;
        for (int i = 0; i < model.GetMeshCount(); ++i) {
            Value record;
            int nGltfMesh = -1;
            if (!AddMesh(*model.GetMesh(i), model.GetMaterialCount(), record, nGltfMesh)) {
                return false;
            }
            // A mesh without vertices gets a record as well, though no node, so the records keep
            // the model's mesh order and count.
            meshRecords.push_back(std::move(record));
            if (nGltfMesh >= 0) {
                tinygltf::Node node;
                node.mesh = nGltfMesh;
                // Mesh node k ends up at index k + 1, because the root is pushed first and
                // m_meshNodes follows in order: with two nodes already collected the next child is
                // 3.
                root.children.push_back(static_cast<int>(m_meshNodes.size()) + 1); // the root is node 0
                m_meshNodes.push_back(std::move(node));
            }
        }
        for (int i = 0; i < model.GetMaterialCount(); ++i) {
            AddMaterial(*model.GetMaterial(i), m_materialNeedsTexCoords[static_cast<size_t>(i)]);
        }
        // The record must be attached before the root is moved into the node list on the next
        // step.
        root.extras = ModelRecord(model, std::move(meshRecords));
        m_gltf.nodes.push_back(std::move(root));
        for (tinygltf::Node& node : m_meshNodes) {
            m_gltf.nodes.push_back(std::move(node));
        }
        tinygltf::Scene scene;
        // RootRecord finds the model record through the first node of the default scene, so the
        // root has to stay first here.
        scene.nodes.push_back(0);
        m_gltf.scenes.push_back(std::move(scene));
        m_gltf.defaultScene = 0;
        // glTF does not allow a buffer of zero bytes, so a model without arrays has none. Data()
        // must not be used after this.
        if (m_gltf.buffers[0].data.empty()) {
            m_gltf.buffers.clear();
        }
        return true;
    }

    bool Serialize(std::string& strBytes)
    {
        tinygltf::TinyGLTF writer;
        // No image writer is set, so that texture URIs are written as they stand and no image file
        // is produced.
        writer.SetImageWriter(nullptr, nullptr);
        std::ostringstream out;
        // The two flags ask for compact JSON, not indented, and for the binary container, which is
        // the form CheckGlbFrame expects.
        if (!writer.WriteGltfSceneToStream(&m_gltf, out, false, true)) {
            return false;
        }
        strBytes = out.str();
        return !strBytes.empty();
    }

private:
    std::vector<unsigned char>& Data() { return m_gltf.buffers[0].data; }

    // glTF needs accessor data to start at a multiple of its component size, and 4 suits floats,
    // shorts and packed colours. A buffer of 10 bytes gets two zeros and the next array starts at
    // 12.
    void Align4()
    {
        while (Data().size() % 4 != 0) {
            Data().push_back(0);
        }
    }

    // Writes the low byte first whatever the host's byte order, as glTF requires: the float 1.0,
    // bits 0x3F800000, becomes 00 00 80 3F. ReadU32 is the inverse.
    void AppendU32(uint32_t v)
    {
        for (int k = 0; k < 4; ++k) {
            Data().push_back(static_cast<unsigned char>(v >> (8 * k)));
        }
    }

    // Call it right after the array's bytes are appended, because the length is taken from nOffset
    // to the present end of the buffer. A target of 0 marks data that no primitive uses.
    int AddView(size_t nOffset, int nTarget)
    {
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = nOffset;
        view.byteLength = Data().size() - nOffset;
        view.target = nTarget;
        m_gltf.bufferViews.push_back(view);
        return static_cast<int>(m_gltf.bufferViews.size()) - 1;
    }

    // The accessor starts at byte 0 of its view. nCount counts whole elements, so four VEC3
    // vertices give 4 and not 12.
    int AddAccessor(int nView, int nComponentType, int nType, size_t nCount, bool bNormalized = false)
    {
        tinygltf::Accessor accessor;
        accessor.bufferView = nView;
        accessor.byteOffset = 0;
        accessor.componentType = nComponentType;
        accessor.type = nType;
        accessor.count = nCount;
        accessor.normalized = bNormalized;
        m_gltf.accessors.push_back(accessor);
        return static_cast<int>(m_gltf.accessors.size()) - 1;
    }

    int AddFloats(const float* p, size_t nItems, int nType, int nComponents, int nTarget)
    {
        Align4();
        const size_t nOffset = Data().size();
        for (size_t i = 0; i < nItems * static_cast<size_t>(nComponents); ++i) {
            uint32_t bits = 0;
            // Copying the bit pattern keeps the value exact to the last bit.
            std::memcpy(&bits, p + i, sizeof(bits));
            AppendU32(bits);
        }
        return AddAccessor(AddView(nOffset, nTarget), TINYGLTF_COMPONENT_TYPE_FLOAT, nType, nItems);
    }

    // An odd count leaves the buffer off a 4-byte boundary: 3 indexes take 6 bytes. The next
    // array's Align4 pads it, and since the view is made before that, its length stays 6.
    int AddIndexes(const unsigned short* p, size_t nCount, int nTarget)
    {
        Align4();
        const size_t nOffset = Data().size();
        for (size_t i = 0; i < nCount; ++i) {
            Data().push_back(static_cast<unsigned char>(p[i] & 0xff));
            Data().push_back(static_cast<unsigned char>(p[i] >> 8));
        }
        const int nView = AddView(nOffset, nTarget);
        return AddAccessor(nView, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, nCount);
    }

    // GetAsRGBA packs red in the lowest byte, so the little-endian bytes are R, G, B, A: glTF's
    // normalised unsigned-byte colours.
    int AddColors(const uint32_t* p, size_t nCount, int nTarget)
    {
        Align4();
        const size_t nOffset = Data().size();
        for (size_t i = 0; i < nCount; ++i) {
            AppendU32(p[i]);
        }
        return AddAccessor(AddView(nOffset, nTarget), TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, nCount,
                           true);
    }

    // Stores the mesh's arrays and fills two descriptions of them, the primitive and the record.
    // False means a vertex, normal or texture coordinate is NaN or infinite. rnGltfMesh is -1 when
    // there are no vertices and so no glTF mesh.
    bool AddMesh(const OVSimpleMesh& mesh, int nMaterialCount, Value& record, int& rnGltfMesh)
    {
        // A null array counts as empty whatever its stored count says, so the code below needs to
        // test only the counts.
        const unsigned int nV = mesh.GetVertices() != nullptr ? mesh.GetVerticesCount() : 0;
        const unsigned int nN = mesh.GetNormals() != nullptr ? mesh.GetNormalsCount() : 0;
        const unsigned int nT = mesh.GetTexCoords() != nullptr ? mesh.GetTexCoordsCount() : 0;
        const unsigned int nI = mesh.GetIndexes() != nullptr ? mesh.GetIndexesCount() : 0;
        const unsigned int nC = mesh.GetColors() != nullptr ? mesh.GetColorsCount() : 0;
        // The ull factors make the products 64 bits wide, so a large count cannot wrap around.
        if (!AllFinite(mesh.GetVertices(), 3ull * nV) || !AllFinite(mesh.GetNormals(), 3ull * nN) ||
            !AllFinite(mesh.GetTexCoords(), 2ull * nT)) {
            return false;
        }
        // Arrays that match the vertices become the primitive's standard attributes; the rest
        // are kept as accessors that only the mesh record names.
        const bool bNormals = nV > 0 && nN == nV && AllUnitLength(mesh.GetNormals(), nN);
        // glTF requires the attributes of a primitive to have equal counts. With 8 vertices and 6
        // texture coordinates the coordinates are stored, but only the record refers to them.
        const bool bTexCoords = nV > 0 && nT == nV;
        const bool bColors = nV > 0 && nC == nV;
        // 0xffff restarts strips in glTF: such an index cannot be a primitive's.
        const bool bIndexes = nV > 0 && nI > 0 && IndexesFit(mesh, nV) && IndexesFit(mesh, 0xffff);

        tinygltf::Primitive primitive;
        // Viewers get triangles for an operation type outside glTF's modes, while the record below
        // keeps nOp itself, so a reload restores the original type.
        const int nOp = mesh.GetOpType();
        primitive.mode = (nOp >= TINYGLTF_MODE_POINTS && nOp <= TINYGLTF_MODE_TRIANGLE_FAN) ? nOp
                                                                                             : TINYGLTF_MODE_TRIANGLES;
        int nVertices = -1, nNormals = -1, nTexCoords = -1, nIndexes = -1, nColors = -1;
        if (nV > 0) {
            nVertices = AddFloats(mesh.GetVertices(), nV, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER);
            // glTF requires min and max on the POSITION accessor, which is why only this array
            // gets them.
            const OVBBox box = mesh.ComputeBBox();
            // The bounds must be the float values themselves, or validators report a mismatch.
            tinygltf::Accessor& position = m_gltf.accessors[static_cast<size_t>(nVertices)];
            // position refers into the accessor list, which may move when the next array is added,
            // so it must not be used beyond this block.
            position.minValues = {static_cast<float>(box.GetMin().x), static_cast<float>(box.GetMin().y),
                                  static_cast<float>(box.GetMin().z)};
            position.maxValues = {static_cast<float>(box.GetMax().x), static_cast<float>(box.GetMax().y),
                                  static_cast<float>(box.GetMax().z)};
            primitive.attributes["POSITION"] = nVertices;
        }
        if (nN > 0) {
            nNormals = AddFloats(mesh.GetNormals(), nN, TINYGLTF_TYPE_VEC3, 3, bNormals ? TINYGLTF_TARGET_ARRAY_BUFFER : 0);
            if (bNormals)
                primitive.attributes["NORMAL"] = nNormals;
        }
        if (nT > 0) {
            nTexCoords =
                AddFloats(mesh.GetTexCoords(), nT, TINYGLTF_TYPE_VEC2, 2, bTexCoords ? TINYGLTF_TARGET_ARRAY_BUFFER : 0);
            if (bTexCoords)
                primitive.attributes["TEXCOORD_0"] = nTexCoords;
        }
        if (nC > 0) {
            nColors = AddColors(mesh.GetColors(), nC, bColors ? TINYGLTF_TARGET_ARRAY_BUFFER : 0);
            if (bColors)
                primitive.attributes["COLOR_0"] = nColors;
        }
        // Indexes that do not qualify are still stored. The primitive then has none, and a viewer
        // takes the vertices in order.
        if (nI > 0) {
            nIndexes = AddIndexes(mesh.GetIndexes(), nI, bIndexes ? TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER : 0);
            if (bIndexes)
                primitive.indices = nIndexes;
        }
        const int nMaterial = mesh.GetMaterialID();
        // AddModel adds the materials in the model's order, so the model's number is also the glTF
        // index. An id outside the range appears only in the record.
        if (nMaterial >= 0 && nMaterial < nMaterialCount) {
            primitive.material = nMaterial;
            // One such mesh is enough to keep the texture off a material, even if other meshes
            // sharing it have coordinates.
            if (nV > 0 && !bTexCoords) {
                m_materialNeedsTexCoords[static_cast<size_t>(nMaterial)] = true;
            }
        }

        rnGltfMesh = -1;
        if (nV > 0) {
            tinygltf::Mesh gltfMesh;
            gltfMesh.primitives.push_back(std::move(primitive));
            m_gltf.meshes.push_back(std::move(gltfMesh));
            rnGltfMesh = static_cast<int>(m_gltf.meshes.size()) - 1;
        }
        // ReadMesh requires each of these keys except "mesh", so a key renamed or dropped here
        // must change there too. Absent arrays carry the accessor number -1.
        Value::Object obj;
        obj["mesh"] = Integer(rnGltfMesh);
        obj["opType"] = Integer(nOp);
        obj["vertexOptions"] = Integer(mesh.GetVertexOptions());
        obj["frontFace"] = Integer(mesh.GetPolygonFrontFace());
        obj["useIndex"] = Integer(mesh.IsUseIndex());
        obj["materialId"] = Integer(nMaterial);
        obj["singleColor"] = Color(mesh.GetSingleColor());
        obj["vertices"] = Integer(nVertices);
        obj["normals"] = Integer(nNormals);
        obj["texCoords"] = Integer(nTexCoords);
        obj["indexes"] = Integer(nIndexes);
        obj["colors"] = Integer(nColors);
        record = Value(std::move(obj));
        return true;
    }

    // glTF limits colour factors to 0..1: 1.5 gives 1 and -0.2 gives 0. The argument order also
    // turns NaN into 0, because the inner comparison with it is false.
    static double Clamp01(double d) { return std::min(1.0, std::max(0.0, d)); }

    // Returns a texture index, not an image index. Images and textures are added in pairs, one
    // pair for each distinct URI, so two materials with the same path share one texture.
    int ImageFor(const std::string& strUri)
    {
        auto it = m_images.find(strUri);
        if (it != m_images.end()) {
            return it->second;
        }
        tinygltf::Image image;
        image.uri = strUri;
        m_gltf.images.push_back(image);
        tinygltf::Texture texture;
        texture.source = static_cast<int>(m_gltf.images.size()) - 1;
        m_gltf.textures.push_back(texture);
        const int nTexture = static_cast<int>(m_gltf.textures.size()) - 1;
        m_images[strUri] = nTexture;
        return nTexture;
    }

    // The standard fields only approximate the material for viewers. The exact values go into
    // extras, which is all that ReadMaterial uses.
    void AddMaterial(const OVMaterial& material, bool bSomeMeshLacksTexCoords)
    {
        tinygltf::Material gltfMaterial;
        const OVColor3& d = material.GetDiffuse();
        gltfMaterial.pbrMetallicRoughness.baseColorFactor = {Clamp01(d.r), Clamp01(d.g), Clamp01(d.b), Clamp01(d.a)};
        // glTF's default is fully metallic, so these two are set to get a plain matt surface.
        gltfMaterial.pbrMetallicRoughness.metallicFactor = 0.0;
        gltfMaterial.pbrMetallicRoughness.roughnessFactor = 1.0;
        const OVColor3& e = material.GetEmissive();
        gltfMaterial.emissiveFactor = {Clamp01(e.r), Clamp01(e.g), Clamp01(e.b)};
        // The default alpha mode is opaque and ignores alpha, so a diffuse alpha of 0.5 would show
        // as solid without this.
        if (d.a < 1.0f) {
            gltfMaterial.alphaMode = "BLEND";
        }
        const std::string strTexPath = EncodePath(material.GetTexPath().str());
        // A texture binding needs texture coordinates on every primitive that uses it.
        if (!strTexPath.empty() && !bSomeMeshLacksTexCoords) {
            gltfMaterial.pbrMetallicRoughness.baseColorTexture.index = ImageFor(strTexPath);
        }
        Value::Object obj;
        obj["diffuse"] = Color(material.GetDiffuse());
        obj["ambient"] = Color(material.GetAmbient());
        obj["specular"] = Color(material.GetSpecular());
        obj["emissive"] = Color(material.GetEmissive());
        obj["shininess"] = Number(material.GetShininess());
        // The path is recorded even when no texture was bound above, so the model gets it back on
        // loading.
        obj["texPath"] = Text(strTexPath);
        gltfMaterial.extras = Value(std::move(obj));
        m_gltf.materials.push_back(std::move(gltfMaterial));
    }

    // Takes the mesh records over and leaves the caller's list to be discarded. The keys must
    // match those in ReadModel and ReadPlacement.
    static Value ModelRecord(const OVGeoModel& model, Value::Array&& meshRecords)
    {
        Value::Object obj;
        obj["format"] = Text(kFormatName);
        obj["version"] = Integer(kFormatVersion);
        const OVPoint3d& org = model.GetOrg();
        obj["org"] = Vec3(org.x, org.y, org.z);
        const OVPoint3d& pro = model.GetProCoordPos();
        obj["proCoordPos"] = Vec3(pro.x, pro.y, pro.z);
        const OVPoint3d& geo = model.GetGeoCoordPos();
        obj["geoCoordPos"] = Vec3(geo.x, geo.y, geo.z);
        const OVVec3d& qcm = model.GetQCMOffsetMeters();
        obj["qcmOffsetMeters"] = Vec3(qcm.x, qcm.y, qcm.z);
        const OVVec3d& off = model.GetOffsetMeters();
        obj["offsetMeters"] = Vec3(off.x, off.y, off.z);
        const OVPoint3d pos = model.GetPosition();
        obj["position"] = Vec3(pos.x, pos.y, pos.z);
        obj["altitudeMode"] = Integer(static_cast<int>(model.GetAltitudeMode()));
        obj["coordInfoValid"] = Integer(model.IsCoordInfoValid());
        // JSON text must be UTF-8 and a path may hold other bytes, hence the escaping.
        obj["filePath"] = Text(EncodePath(model.GetFilePath().str()));
        const OVRect2d rc = model.GetGeoBounds();
        obj["geoBounds"] = Value(Value::Array{Number(rc.left), Number(rc.top), Number(rc.right), Number(rc.bottom)});
        // Written as decimal text for ReadInt64.
        obj["id"] = Text(std::to_string(model.GetID()));
        obj["customId"] = Text(std::to_string(model.GetCustomID()));
        const OVBBox& box = model.GetBBox();
        // An empty box leaves both keys out, and ReadPlacement then does not touch the model's
        // box.
        if (!box.IsEmpty()) {
            obj["bboxMin"] = Vec3(box.GetMin().x, box.GetMin().y, box.GetMin().z);
            obj["bboxMax"] = Vec3(box.GetMax().x, box.GetMax().y, box.GetMax().z);
        }
        // The count has to be taken before the records are moved away below.
        obj["meshCount"] = Integer(static_cast<int>(meshRecords.size()));
        if (!meshRecords.empty()) {
            obj["meshes"] = Value(std::move(meshRecords));
        }
        return Value(std::move(obj));
    }

    tinygltf::Model m_gltf;
    // Mesh nodes wait here until the root has its full list of children and has been stored as
    // node 0.
    std::vector<tinygltf::Node> m_meshNodes;
    // One flag for each material: true once a mesh with vertices uses it without one texture
    // coordinate per vertex.
    std::vector<bool> m_materialNeedsTexCoords;
    // Escaped texture URI to texture index.
    std::map<std::string, int> m_images;
};

// ---- reading --------------------------------------------------------------------------------

uint32_t ReadU32(const unsigned char* p)
{
    // Builds the value byte by byte, so neither the host's byte order nor the alignment of p
    // matters.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The GLB frame: header, a JSON chunk and at most a BIN chunk, every length inside the file.
bool CheckGlbFrame(const unsigned char* bytes, size_t n)
{
    // 20 bytes are the 12-byte header plus the first chunk's 8-byte header, and that test must
    // come first because the others read those bytes. The length stored in the file must equal n,
    // so a truncated file and one with bytes appended are both refused.
    if (n < 20 || std::memcmp(bytes, "glTF", 4) != 0 || ReadU32(&bytes[4]) != 2 || ReadU32(&bytes[8]) != n) {
        return false;
    }
    size_t nPos = 12;
    int nChunk = 0;
    while (nPos < n) {
        if (n - nPos < 8) {
            return false;
        }
        const uint64_t nLength = ReadU32(&bytes[nPos]);
        const uint32_t nType = ReadU32(&bytes[nPos + 4]);
        // The length is compared with what remains, not added to nPos first, so it cannot
        // overflow; the check above keeps the subtraction from going below zero. A first chunk of
        // 100 bytes moves nPos from 12 to 120, and if n is 120 the walk ends there. A third chunk
        // is refused.
        if (nLength > n - nPos - 8 || (nChunk == 0 && nType != 0x4E4F534Au) ||
            (nChunk == 1 && nType != 0x004E4942u) || nChunk > 1) {
            return false;
        }
        nPos += 8 + static_cast<size_t>(nLength);
        ++nChunk;
    }
    return nChunk >= 1;
}

bool AcceptImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*)
{
    return true; // images stay files beside the model; nothing is decoded
}

// Holds only a reference to the parsed document, which must outlive the reader.
class GlbReader
{
public:
    explicit GlbReader(const tinygltf::Model& gltf) : m_gltf(gltf) {}

    // Fills the model step by step and does not clear it first, so after false it may already hold
    // some materials and meshes.
    bool ReadModel(OVGeoModel& model)
    {
        const Value* pRecord = RootRecord();
        if (pRecord == nullptr) {
            return false;
        }
        const Value& record = *pRecord;
        std::string strFormat;
        int nVersion = 0;
        if (!ReadString(record, "format", strFormat) || strFormat != kFormatName || !ReadInt(record, "version", nVersion) ||
            nVersion != kFormatVersion) {
            return false;
        }
        for (const tinygltf::Material& gltfMaterial : m_gltf.materials) {
            OVMaterial* pMaterial = new OVMaterial;
            // The model is given the material before its values are read, so it already holds the
            // pointer if the read fails.
            model.AddMaterial(pMaterial);
            if (!ReadMaterial(gltfMaterial.extras, *pMaterial)) {
                return false;
            }
        }
        // The glTF library cannot write an empty list, so the count comes first.
        int nMeshCount = 0;
        if (!ReadInt(record, "meshCount", nMeshCount) || nMeshCount < 0) {
            return false;
        }
        const Value* pMeshes = Member(record, "meshes");
        // This check is what allows the loop below to use pMeshes without a null test; with a
        // count of 0 the loop does not run and the list may be absent.
        if (nMeshCount > 0 &&
            (pMeshes == nullptr || !pMeshes->IsArray() || pMeshes->ArrayLen() != static_cast<size_t>(nMeshCount))) {
            return false;
        }
        for (int i = 0; i < nMeshCount; ++i) {
            // The pointer owns the mesh until the model takes it, so a failed read or a mesh left
            // out frees it.
            std::unique_ptr<OVSimpleMesh> pMesh(new OVSimpleMesh);
            if (!ReadMesh(pMeshes->Get(i), *pMesh)) {
                return false;
            }
            // A host walks the triangles through the indexes: a mesh whose indexes name vertices
            // it does not have is left out (the model's other meshes still load).
            const unsigned int nVertices = pMesh->GetVertices() != nullptr ? pMesh->GetVerticesCount() : 0;
            if (IndexesFit(*pMesh, nVertices)) {
                // Meshes after one that was left out move up: if number 1 is skipped, number 2 of
                // the file becomes number 1 of the model.
                model.AddMesh(pMesh.release());
            }
        }
        return ReadPlacement(record, model);
    }

private:
    // Follows default scene, first node, extras, checking each index on the way. A file without a
    // default scene has -1 there and uses scene 0. The result points into m_gltf.
    const Value* RootRecord() const
    {
        const int nScene = m_gltf.defaultScene >= 0 ? m_gltf.defaultScene : 0;
        if (static_cast<size_t>(nScene) >= m_gltf.scenes.size()) {
            return nullptr;
        }
        const tinygltf::Scene& scene = m_gltf.scenes[static_cast<size_t>(nScene)];
        if (scene.nodes.empty() || scene.nodes[0] < 0 || static_cast<size_t>(scene.nodes[0]) >= m_gltf.nodes.size()) {
            return nullptr;
        }
        const Value& extras = m_gltf.nodes[static_cast<size_t>(scene.nodes[0])].extras;
        return extras.IsObject() ? &extras : nullptr;
    }

    static bool ReadMaterial(const Value& record, OVMaterial& material)
    {
        OVColor3 diffuse, ambient, specular, emissive;
        double dShininess = 0.0;
        std::string strTexPath;
        // All six fields must be present and well formed before the first setter runs, so the
        // material is either filled completely or left as it was.
        if (!ReadColor(record, "diffuse", diffuse) || !ReadColor(record, "ambient", ambient) ||
            !ReadColor(record, "specular", specular) || !ReadColor(record, "emissive", emissive) ||
            !ReadNumber(record, "shininess", dShininess) || !ReadPath(record, "texPath", strTexPath)) {
            return false;
        }
        material.SetDiffuse(diffuse);
        material.SetAmbient(ambient);
        material.SetSpecular(specular);
        material.SetEmissive(emissive);
        material.SetShininess(static_cast<float>(dShininess));
        material.SetTexPath(OVString(strTexPath));
        return true;
    }

    // The bytes of accessor nAccessor, checked against its view and buffer; -1 gives no bytes.
    bool AccessorBytes(int nAccessor, int nComponentType, int nType, bool bNormalized, size_t nElementSize,
                       const unsigned char*& rpData, size_t& rnCount) const
    {
        // The outputs are reset first, so -1 succeeds with a null pointer and a count of 0. Other
        // negative numbers fail.
        rpData = nullptr;
        rnCount = 0;
        if (nAccessor == -1) {
            return true;
        }
        if (nAccessor < 0 || static_cast<size_t>(nAccessor) >= m_gltf.accessors.size()) {
            return false;
        }
        const tinygltf::Accessor& a = m_gltf.accessors[static_cast<size_t>(nAccessor)];
        // The layout must be exactly the one GlbWriter produces, as nothing is converted. An empty
        // accessor is refused because an absent array is written as -1, and a sparse one because
        // its values do not all lie in the view.
        if (a.componentType != nComponentType || a.type != nType || a.normalized != bNormalized || a.count == 0 ||
            a.sparse.isSparse || a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= m_gltf.bufferViews.size()) {
            return false;
        }
        const tinygltf::BufferView& view = m_gltf.bufferViews[static_cast<size_t>(a.bufferView)];
        // A stride of 0 means tightly packed. Interleaved data is refused because the callers step
        // by the element size.
        if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= m_gltf.buffers.size() ||
            (view.byteStride != 0 && view.byteStride != nElementSize)) {
            return false;
        }
        const std::vector<unsigned char>& data = m_gltf.buffers[static_cast<size_t>(view.buffer)].data;
        const uint64_t nBytes = static_cast<uint64_t>(a.count) * nElementSize;
        // Each comparison keeps the subtraction after it from wrapping, and bounding the count by
        // the buffer size keeps nBytes from overflowing. With a view of 48 bytes and offset 0,
        // four 12-byte vertices fit exactly, while five need 60 and are refused.
        if (a.count > data.size() || view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset ||
            a.byteOffset > view.byteLength || nBytes > view.byteLength - a.byteOffset) {
            return false;
        }
        // Points into the document's buffer without copying and may be unaligned, so callers
        // assemble values from single bytes.
        rpData = data.data() + view.byteOffset + a.byteOffset;
        rnCount = a.count;
        return true;
    }

    // On true the caller gets an array made with new[], or null with a count of 0 when the
    // accessor is -1. On false nothing was allocated.
    bool ReadFloats(int nAccessor, int nType, int nComponents, float*& rpOut, size_t& rnCount) const
    {
        const unsigned char* p = nullptr;
        if (!AccessorBytes(nAccessor, TINYGLTF_COMPONENT_TYPE_FLOAT, nType, false, 4u * nComponents, p, rnCount)) {
            return false;
        }
        rpOut = nullptr;
        if (rnCount == 0) {
            return true;
        }
        const size_t nValues = rnCount * static_cast<size_t>(nComponents);
        rpOut = new float[nValues];
        for (size_t i = 0; i < nValues; ++i) {
            const uint32_t bits = ReadU32(p + 4 * i);
            std::memcpy(rpOut + i, &bits, sizeof(bits));
        }
        return true;
    }

    bool ReadMesh(const Value& record, OVSimpleMesh& mesh) const
    {
        int nOpType = 0, nOptions = 0, nFrontFace = 0, nUseIndex = 0, nMaterial = 0;
        int nVertices = -1, nNormals = -1, nTexCoords = -1, nIndexes = -1, nColors = -1;
        OVColor3 color;
        // The header values and accessor numbers are all read before the mesh is changed; one
        // missing key fails the mesh and with it the whole load.
        if (!ReadInt(record, "opType", nOpType) || !ReadInt(record, "vertexOptions", nOptions) ||
            !ReadInt(record, "frontFace", nFrontFace) || !ReadInt(record, "useIndex", nUseIndex) ||
            !ReadInt(record, "materialId", nMaterial) || !ReadColor(record, "singleColor", color) ||
            !ReadInt(record, "vertices", nVertices) || !ReadInt(record, "normals", nNormals) ||
            !ReadInt(record, "texCoords", nTexCoords) || !ReadInt(record, "indexes", nIndexes) ||
            !ReadInt(record, "colors", nColors)) {
            return false;
        }
        mesh.SetOpType(nOpType);
        mesh.SetVertexOptions(nOptions);
        mesh.SetPolygonFrontFace(nFrontFace);
        mesh.SetUseIndex(static_cast<unsigned char>(nUseIndex != 0));
        mesh.SetMaterialID(nMaterial);
        mesh.SetSingleColor(color);

        float* pFloats = nullptr;
        size_t nCount = 0;
        if (!ReadFloats(nVertices, TINYGLTF_TYPE_VEC3, 3, pFloats, nCount)) {
            return false;
        }
        // The array goes to the mesh and is not freed here, so pFloats can be reused for the next
        // one. An absent array is passed on as null with a count of 0.
        mesh.SetVertices(pFloats, static_cast<int>(nCount), 0);
        if (!ReadFloats(nNormals, TINYGLTF_TYPE_VEC3, 3, pFloats, nCount)) {
            return false;
        }
        mesh.SetNormals(pFloats, static_cast<int>(nCount), 0);
        if (!ReadFloats(nTexCoords, TINYGLTF_TYPE_VEC2, 2, pFloats, nCount)) {
            return false;
        }
        mesh.SetTexCoords(pFloats, static_cast<int>(nCount), 0);

        const unsigned char* p = nullptr;
        // Only the layout is checked here. Whether the indexes name existing vertices is tested in
        // ReadModel, once the mesh is complete.
        if (!AccessorBytes(nIndexes, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, false, 2, p, nCount)) {
            return false;
        }
        if (nCount > 0) {
            unsigned short* pIndexes = new unsigned short[nCount];
            for (size_t i = 0; i < nCount; ++i) {
                pIndexes[i] = static_cast<unsigned short>(p[2 * i] | (p[2 * i + 1] << 8));
            }
            mesh.SetIndexes(pIndexes, static_cast<int>(nCount), 0);
        }
        // The normalised flag must be set, as AddColors writes it.
        if (!AccessorBytes(nColors, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, true, 4, p, nCount)) {
            return false;
        }
        if (nCount > 0) {
            uint32_t* pColors = new uint32_t[nCount];
            for (size_t i = 0; i < nCount; ++i) {
                // Gives back the packed value with red in the lowest byte, the reverse of
                // AppendU32.
                pColors[i] = ReadU32(p + 4 * i);
            }
            mesh.SetColors(pColors, static_cast<int>(nCount), 0);
        }
        return true;
    }

    // Reads the required fields into locals first, so a missing one leaves the placement
    // unchanged.
    static bool ReadPlacement(const Value& record, OVGeoModel& model)
    {
        OVPoint3d org, pro, geo, pos;
        OVVec3d qcm, off;
        int nAltitudeMode = 0, nValid = 0;
        std::string strFilePath;
        double rc[4];
        int64_t nID = 0, nCustomID = 0;
        if (!ReadPoint(record, "org", org) || !ReadPoint(record, "proCoordPos", pro) ||
            !ReadPoint(record, "geoCoordPos", geo) || !ReadVec(record, "qcmOffsetMeters", qcm) ||
            !ReadVec(record, "offsetMeters", off) || !ReadPoint(record, "position", pos) ||
            !ReadInt(record, "altitudeMode", nAltitudeMode) || !ReadInt(record, "coordInfoValid", nValid) ||
            !ReadPath(record, "filePath", strFilePath) || !ReadNumbers(record, "geoBounds", rc, 4) ||
            !ReadInt64(record, "id", nID) || !ReadInt64(record, "customId", nCustomID)) {
            return false;
        }
        // The box is optional, but both corners belong together: bboxMin without bboxMax is an
        // error.
        if (Member(record, "bboxMin") != nullptr) {
            OVVec3d vMin, vMax;
            if (!ReadVec(record, "bboxMin", vMin) || !ReadVec(record, "bboxMax", vMax)) {
                return false;
            }
            model.GetBBox().SetExtents(vMin, vMax);
        }
        model.SetOrg(org.x, org.y, org.z);
        model.SetProCoordPos(pro);
        model.SetGeoCoordPos(geo);
        model.SetQCMOffsetMeters(qcm);
        model.SetOffsetMeters(off);
        model.SetPosition(pos);
        model.SetAltitudeMode(static_cast<AltitudeMode>(nAltitudeMode));
        model.SetCoordInfoValid(static_cast<unsigned char>(nValid != 0));
        model.SetFilePath(OVString(strFilePath));
        // The order is left, top, right, bottom, as ModelRecord writes it.
        model.SetGeoBounds(OVRect2d(rc[0], rc[1], rc[2], rc[3]));
        model.SetID(nID);
        model.SetCustomID(nCustomID);
        return true;
    }

    const tinygltf::Model& m_gltf;
};

} // namespace

// Works on bytes, not characters, so text in any encoding comes back unchanged through DecodePath.
// "a b%.png" becomes "a%20b%25.png".
std::string EncodePath(const std::string& strPath)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(strPath.size());
    // The unsigned type matters: with a signed char a byte such as 0xD6 would be negative and
    // index outside kHex.
    for (unsigned char c : strPath) {
        if (IsPlainPathByte(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// strPath changes only on success. Bytes outside an escape are taken as they are, even those
// EncodePath would have escaped.
bool DecodePath(const std::string& strEncoded, std::string& strPath)
{
    std::string out;
    out.reserve(strEncoded.size());
    for (size_t i = 0; i < strEncoded.size(); ++i) {
        const char c = strEncoded[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Two digits must follow: in "a%4" the sign is at 1 and the size is 3, so 1 + 2 reaches
        // the end and the text is refused.
        if (i + 2 >= strEncoded.size()) {
            return false;
        }
        const int hi = HexValue(strEncoded[i + 1]), lo = HexValue(strEncoded[i + 2]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        // "%41" gives 4 * 16 + 1 = 65, the letter A. The result is not scanned again, so "%2541"
        // gives "%41".
        out += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own step passes the sign.
        i += 2;
    }
    strPath = out;
    return true;
}

bool WriteModelFile(const OVGeoModel& model, const std::string& strPath)
{
    if (strPath.empty()) {
        return false;
    }
    try {
        // The complete file is built in memory first, so a model that cannot be stored fails
        // before the target path is touched.
        GlbWriter writer;
        std::string strBytes;
        if (!writer.AddModel(model) || !writer.Serialize(strBytes)) {
            return false;
        }
        return OVFile::WriteFileAtomic(OVString(strPath), strBytes.data(), strBytes.size()) == 1;
    } catch (...) {
        return false; // the JSON and glTF libraries may throw; the model API never does
    }
}

// After false the model may be partly filled and should be discarded.
bool ReadModelFile(const std::string& strPath, OVGeoModel& model)
{
    try {
        OVString strBytes;
        if (strPath.empty() || !OVFile::ReadFileBytes(OVString(strPath), strBytes, kMaxFileSize)) {
            return false;
        }
        // OVString serves as a byte container here. The size comes from the std::string because
        // the data may hold zero bytes, and strBytes must stay unchanged while pBytes is in use.
        const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(strBytes.str().data());
        const size_t nBytes = strBytes.str().size();
        // The frame is checked before the glTF library parses anything, so it only sees data whose
        // chunk lengths lie inside the buffer.
        if (!CheckGlbFrame(pBytes, nBytes)) {
            return false;
        }
        tinygltf::TinyGLTF loader;
        // The callback accepts images without decoding them, since the library is built without an
        // image decoder.
        loader.SetImageLoader(AcceptImage, nullptr);
        tinygltf::Model gltf;
        std::string strError, strWarning;
        if (!loader.LoadBinaryFromMemory(&gltf, &strError, &strWarning, pBytes, static_cast<unsigned int>(nBytes),
                                         "")) {
            return false;
        }
        return GlbReader(gltf).ReadModel(model);
    } catch (...) {
        return false;
    }
}

} // namespace ovqcm
} // namespace OVC
