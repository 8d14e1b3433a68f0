// OVGeoModel: ownership, re-basing, normals, and its QCM file (binary glTF) read back exactly.
#include "ovgeomodel.h"
#include "ovmodeltestutil.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace OVC;
using ovmodeltest::Glb;

namespace {

// Allocates with new[] because callers hand the result to a mesh setter that keeps the pointer and
// frees it later, so a caller must not delete it. The count given to that setter is in items, not
// elements: 12 floats are 4 vertices or normals, while 8 floats are 4 texture coordinates.
template <typename T>
T* NewArray(std::initializer_list<T> values)
{
    T* p = new T[values.size()];
    std::copy(values.begin(), values.end(), p);
    return p;
}

// The caller owns the mesh until AddMesh takes it. nMaterial is an index as returned by
// AddMaterial, with -1 for no material. An index past the list is accepted here and simply stored.
OVSimpleMesh* MakeMesh(int nOpType, int nOptions, int nMaterial)
{
    OVSimpleMesh* pMesh = new OVSimpleMesh;
    pMesh->SetOpType(nOpType);
    pMesh->SetVertexOptions(nOptions);
    pMesh->SetMaterialID(nMaterial);
    return pMesh;
}

// A model that uses every field and every odd case the file has to keep. With bBadIndexes two
// meshes have indexes past their vertices: the writer keeps them out of the glTF primitives and
// the reader leaves such meshes out; without it their indexes fit.
std::unique_ptr<OVGeoModel> MakeRichModel(bool bBadIndexes = true)
{
    auto model = std::make_unique<OVGeoModel>();
    OVMaterial* pRoof = new OVMaterial;
    // One third has no finite binary or decimal form, so the round trip shows whether the material
    // record writes enough digits to get the same float back.
    pRoof->SetDiffuse(0.25f, 0.5f, 1.0f / 3.0f, 1.0f);
    pRoof->SetAmbient(0, 0, 0, 1);
    pRoof->SetSpecular(0.1f, 0.2f, 0.3f, 0.4f);
    pRoof->SetEmissive(0.05f, 0.0f, 0.0f, 1.0f);
    pRoof->SetShininess(12.5f);
    // The GBK bytes are spelled as hex escapes. The blank after \xa5 also ends that escape, which
    // would otherwise swallow any hex digits that follow it.
    pRoof->SetTexPath("./Texture/\xce\xdd\xb6\xa5 roof_JPG.vli"); // GBK name with a blank
    model->AddMaterial(pRoof);
    OVMaterial* pGlass = new OVMaterial;
    // The values live in two places. The glTF base colour is clamped to 1, 0, 0.5, 0.5, while the
    // exact 2 and -1 come back from the material's extras. The alpha of 0.5 is what makes the glTF
    // material BLEND.
    pGlass->SetDiffuse(2.0f, -1.0f, 0.5f, 0.5f); // out of glTF's range: kept exactly all the same
    model->AddMaterial(pGlass);

    // 0: indexed triangles with every array, textured material 0.
    OVSimpleMesh* pRoofMesh = MakeMesh(4, 0x87, 0);
    // These four corners give the bounds (-5, -5, 10) to (5, 5, 10.125) that the viewer test reads
    // from POSITION. All the numbers are exact in binary, so that test can compare without a
    // tolerance.
    pRoofMesh->SetVertices(NewArray<float>({-5, -5, 10, 5, -5, 10, 5, 5, 10.125f, -5, 5, 10}), 4);
    // The third normal is tilted but still of unit length (0.36 + 0.64 = 1), so this array
    // qualifies as a glTF NORMAL attribute, unlike the zero normals of the next mesh.
    pRoofMesh->SetNormals(NewArray<float>({0, 0, 1, 0, 0, 1, 0, 0.6f, 0.8f, 0, 0, 1}), 4);
    pRoofMesh->SetTexCoords(NewArray<float>({0, 0, 1, 0, 1, 1, 0, 1}), 4);
    // The bytes differ between channels so that a swapped order shows. In little-endian memory
    // 0x80ff00ff is ff 00 ff 80, which reads as R 255, G 0, B 255, A 128.
    pRoofMesh->SetColors(NewArray<uint32_t>({0xff0000ffu, 0x80ff00ffu, 0x0000ff00u, 0x12345678u}), 4);
    pRoofMesh->SetIndexes(NewArray<unsigned short>({0, 1, 2, 0, 2, 3}), 6);
    pRoofMesh->SetSingleColor(OVColor3(0.1f, 0.2f, 0.3f, 0.4f));
    model->AddMesh(pRoofMesh);
    // 1: unindexed list without material, normals of zero length (not valid glTF normals).
    OVSimpleMesh* pNoise = MakeMesh(4, 5, -1);
    // Without indexes the vertices are taken three by three in array order. The index array stays
    // null, and the comparison helpers expect it to be null after loading too.
    pNoise->SetUseIndex(0);
    pNoise->SetVertices(NewArray<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}), 3);
    pNoise->SetNormals(NewArray<float>({0, 0, 0, 0, 0, 0, 0, 0, 0}), 3);
    pNoise->SetColors(NewArray<uint32_t>({1, 2, 3}), 3);
    model->AddMesh(pNoise);
    // 2: lines, arrays of other lengths than the vertices, material id past the materials.
    OVSimpleMesh* pOdd = MakeMesh(1, 0x83, 7);
    // Extreme but finite floats. They must survive bit for bit, whereas a NaN in the same place
    // makes the whole save fail.
    pOdd->SetVertices(NewArray<float>({1e-30f, -3.4e38f, 7, 8, 9, 1e7f}), 2);
    // One normal and three texture coordinates for two vertices. glTF wants equal counts for all
    // attributes of a primitive, so these arrays cannot be attributes there and have to come back
    // through the model's own mesh record.
    pOdd->SetNormals(NewArray<float>({0, 1, 0}), 1);
    pOdd->SetTexCoords(NewArray<float>({0.5f, 0.25f, 1, 1, 2, 2}), 3);
    if (bBadIndexes)
        pOdd->SetIndexes(NewArray<unsigned short>({0, 1, 5, 65535}), 4); // past the vertices
    else
        pOdd->SetIndexes(NewArray<unsigned short>({0, 1, 1, 0}), 4);
    model->AddMesh(pOdd);
    // 3: no vertices at all, an op type glTF does not know.
    OVSimpleMesh* pEmpty = MakeMesh(9, 0, 1);
    // A new mesh starts with 1 here, so 0 proves that the flag is really stored and not just left
    // at its default.
    pEmpty->SetPolygonFrontFace(0);
    // With no vertices, even index 0 would be out of range. In the other variant the mesh gets no
    // index array at all, which is why it then survives loading and the model keeps five meshes.
    if (bBadIndexes)
        pEmpty->SetIndexes(NewArray<unsigned short>({3, 2, 1}), 3);
    model->AddMesh(pEmpty);
    // 4: a second mesh on material 1 (glass) with texture coordinates.
    OVSimpleMesh* pGlassMesh = MakeMesh(4, 0x82, 1);
    pGlassMesh->SetVertices(NewArray<float>({0, 0, 0, 2, 0, 0, 0, 0, 3}), 3);
    pGlassMesh->SetTexCoords(NewArray<float>({0, 0, 1, 0, 0, 1}), 3);
    pGlassMesh->SetIndexes(NewArray<unsigned short>({0, 1, 2}), 3);
    model->AddMesh(pGlassMesh);

    model->SetOrg(500000.5, 3500000.25, 0);
    model->SetProCoordPos(OVPoint3d(500123.0 / 3.0, 3512345.678901234, -12.5));
    // 117.30000000000001 and the 117.3 used for the position below are neighbouring doubles.
    // Written with 15 significant digits both would become 117.3, so the file needs 17 digits to
    // keep them apart.
    model->SetGeoCoordPos(OVPoint3d(117.30000000000001, 31.8, 1e-17));
    model->SetQCMOffsetMeters(OVVec3d(-1.0 / 7.0, 2.5, 0));
    model->SetOffsetMeters(OVVec3d(3.0, -4.0, 0.0));
    model->SetPosition(OVPoint3d(117.3, 31.8, -12.5));
    model->SetAltitudeMode(AM_Absolute);
    model->SetCoordInfoValid(1);
    // JSON text must be UTF-8 and these GBK bytes are not, so the path is stored percent-escaped.
    // The colon, the doubled slash and the bytes above 127 are here to exercise that escaping and
    // its reversal.
    model->SetFilePath("D:/CacheData//T/\xb7\xbf\xce\xdd_1.qcm");
    model->SetGeoBounds(OVRect2d(117.2, 31.9, 117.4, 31.7));
    // This is 2^32 + 1, so an id cut to 32 bits anywhere on the way would come back as 1. The file
    // holds it as a string.
    model->SetID(4294967297LL);
    model->SetCustomID(-5);
    // This box is not the box of the vertices, since mesh 2 reaches down to y = -3.4e38. A load
    // that computed the box again instead of reading the stored one would therefore fail the
    // comparison.
    model->GetBBox().SetExtents(OVVec3d(-5, -5, 0), OVVec3d(5, 5, 10.125));
    return model;
}

// Counts are in items and nPerItem turns them into elements: 4 vertices with 3 floats each compare
// 48 bytes. The comparison is bitwise, so 0 and -0 count as different. Null and an empty non-null
// array are different as well.
template <typename T>
void ExpectSameArray(const T* a, unsigned int na, const T* b, unsigned int nb, unsigned int nPerItem, const char* what)
{
    // These two checks must come first and must be fatal. With unequal counts or one null pointer
    // the memcmp below would read outside an array.
    ASSERT_EQ(na, nb) << what;
    ASSERT_EQ(a == nullptr, b == nullptr) << what;
    if (a != nullptr) {
        EXPECT_EQ(std::memcmp(a, b, sizeof(T) * na * nPerItem), 0) << what;
    }
}

void ExpectSameColor(const OVColor3& a, const OVColor3& b)
{
    EXPECT_TRUE(a == b) << a.r << "," << a.g << "," << a.b << "," << a.a << " vs " << b.r << "," << b.g << "," << b.b
                        << "," << b.a;
}

// A failed ASSERT leaves only the helper it is in, not the calling test, so code after a call must
// not rely on the models being equal. The count checks come before the loops because those
// dereference GetMaterial(i) and GetMesh(i) of both models, and GetMesh gives null for an index
// out of range.
void ExpectSameModel(const OVGeoModel& a, const OVGeoModel& b)
{
    ASSERT_EQ(a.GetMaterialCount(), b.GetMaterialCount());
    for (int i = 0; i < a.GetMaterialCount(); ++i) {
        EXPECT_TRUE(a.GetMaterial(i)->IsEqual(*b.GetMaterial(i))) << "material " << i;
    }
    ASSERT_EQ(a.GetMeshCount(), b.GetMeshCount());
    for (int i = 0; i < a.GetMeshCount(); ++i) {
        // Adds the mesh index to the messages of the checks below, which otherwise name just the
        // array that differs.
        SCOPED_TRACE(i);
        const OVSimpleMesh &m = *a.GetMesh(i), &n = *b.GetMesh(i);
        EXPECT_EQ(m.GetOpType(), n.GetOpType());
        EXPECT_EQ(m.GetVertexOptions(), n.GetVertexOptions());
        EXPECT_EQ(m.GetPolygonFrontFace(), n.GetPolygonFrontFace());
        EXPECT_EQ(m.IsUseIndex(), n.IsUseIndex());
        EXPECT_EQ(m.GetMaterialID(), n.GetMaterialID());
        ExpectSameColor(m.GetSingleColor(), n.GetSingleColor());
        ExpectSameArray(m.GetVertices(), m.GetVerticesCount(), n.GetVertices(), n.GetVerticesCount(), 3, "vertices");
        ExpectSameArray(m.GetNormals(), m.GetNormalsCount(), n.GetNormals(), n.GetNormalsCount(), 3, "normals");
        ExpectSameArray(m.GetTexCoords(), m.GetTexCoordsCount(), n.GetTexCoords(), n.GetTexCoordsCount(), 2, "uv");
        ExpectSameArray(m.GetIndexes(), m.GetIndexesCount(), n.GetIndexes(), n.GetIndexesCount(), 1, "indexes");
        ExpectSameArray(m.GetColors(), m.GetColorsCount(), n.GetColors(), n.GetColorsCount(), 1, "colours");
    }
    EXPECT_EQ(a.GetOrg(), b.GetOrg());
    EXPECT_EQ(a.GetProCoordPos(), b.GetProCoordPos());
    EXPECT_EQ(a.GetGeoCoordPos(), b.GetGeoCoordPos());
    EXPECT_EQ(a.GetQCMOffsetMeters(), b.GetQCMOffsetMeters());
    EXPECT_EQ(a.GetOffsetMeters(), b.GetOffsetMeters());
    EXPECT_EQ(a.GetPosition(), b.GetPosition());
    EXPECT_EQ(a.GetAltitudeMode(), b.GetAltitudeMode());
    EXPECT_EQ(a.IsCoordInfoValid(), b.IsCoordInfoValid());
    EXPECT_STREQ(a.GetFilePath().c_str(), b.GetFilePath().c_str());
    EXPECT_TRUE(a.GetGeoBounds() == b.GetGeoBounds());
    EXPECT_EQ(a.GetID(), b.GetID());
    EXPECT_EQ(a.GetCustomID(), b.GetCustomID());
    EXPECT_EQ(a.GetBBox().IsEmpty(), b.GetBBox().IsEmpty());
    // Corners are compared only for a box with content. For two empty boxes, as in the empty
    // model, agreeing on emptiness is enough.
    if (!a.GetBBox().IsEmpty()) {
        EXPECT_EQ(a.GetBBox().GetMin(), b.GetBBox().GetMin());
        EXPECT_EQ(a.GetBBox().GetMax(), b.GetBBox().GetMax());
    }
}

} // namespace

TEST(OVGeoModel, OwnsWhatIsAddedAndKeepsOrder)
{
    OVGeoModel model;
    EXPECT_EQ(model.GetType(), 305);
    EXPECT_EQ(model.AddMaterial(new OVMaterial), 0);
    EXPECT_EQ(model.AddMaterial(new OVMaterial), 1);
    // A null is refused with -1 and takes no slot, which the material count of 2 further down
    // confirms. The returned indexes therefore always match positions in the list.
    EXPECT_EQ(model.AddMaterial(nullptr), -1);
    OVSimpleMesh* pFirst = new OVSimpleMesh;
    OVSimpleMesh* pSecond = new OVSimpleMesh;
    EXPECT_EQ(model.AddMesh(pFirst), 0);
    EXPECT_EQ(model.AddMesh(pSecond), 1);
    EXPECT_EQ(model.GetMesh(0), pFirst);
    EXPECT_EQ(model.GetMesh(1), pSecond);
    EXPECT_EQ(model.GetMesh(2), nullptr);
    EXPECT_EQ(model.GetMesh(-1), nullptr);
    OVArray<OVSimpleMesh*> copy = model.GetMeshArray(); // a copy owns nothing
    EXPECT_EQ(copy.GetSize(), 2);
    EXPECT_EQ(model.GetMaterialArray().GetSize(), 2);
    // The sanitizer build checks that the model frees everything exactly once.
}

// Re-basing subtracts the bottom centre of a box from the vertices and moves the model's box along
// with them. The box comes from the vertices only while the model has none of its own, so the two
// calls below take different branches.
TEST(OVGeoModel, UnitizeBaseBottomMovesVerticesAndBox)
{
    OVGeoModel model;
    OVSimpleMesh* pMesh = new OVSimpleMesh;
    pMesh->SetVertices(NewArray<float>({10, 20, 5, 14, 26, 9}), 2);
    model.AddMesh(pMesh);
    model.UnitizeBaseBottom(); // no box yet: the vertices' box, bottom centre (12, 23, 5)
    EXPECT_EQ(pMesh->GetVertices()[0], -2.0f);
    EXPECT_EQ(pMesh->GetVertices()[1], -3.0f);
    EXPECT_EQ(pMesh->GetVertices()[2], 0.0f);
    EXPECT_EQ(model.GetBBox().GetMin(), OVVec3d(-2, -3, 0));
    EXPECT_EQ(model.GetBBox().GetMax(), OVVec3d(2, 3, 4));

    // The bottom is put at -1 while the lowest vertex is at 0, so the result tells which box was
    // used. The offset is subtracted after the centre: vertex (2, 3, 4) becomes (2 - 0 - 1, 3 - 0
    // + 1, 4 + 1) = (1, 4, 5). With the vertices' box z would have stayed 4.
    model.GetBBox().SetExtents(OVVec3d(-2, -3, -1), OVVec3d(2, 3, 4)); // the model's own box wins
    model.UnitizeBaseBottom(OVVec3d(1, -1, 100));                      // offset z is not used
    EXPECT_EQ(pMesh->GetVertices()[3], 1.0f);
    EXPECT_EQ(pMesh->GetVertices()[4], 4.0f);
    EXPECT_EQ(pMesh->GetVertices()[5], 5.0f);
    EXPECT_EQ(model.GetBBox().GetMin(), OVVec3d(-3, -2, 0));
}

// Covers the three paths: a mesh with indexes, a plain triangle list, and a mesh that already has
// normals. Filling the normals also sets bit 1 in the vertex options.
TEST(OVGeoModel, ComputerNormalsFillsOnlyMissingNormals)
{
    OVGeoModel model;
    OVSimpleMesh* pIndexed = new OVSimpleMesh;
    pIndexed->SetVertices(NewArray<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}), 3);
    pIndexed->SetIndexes(NewArray<unsigned short>({0, 1, 2}), 3);
    model.AddMesh(pIndexed);
    OVSimpleMesh* pList = new OVSimpleMesh;
    pList->SetUseIndex(0);
    pList->SetVertices(NewArray<float>({0, 0, 0, 0, 0, 1, 1, 0, 0}), 3);
    model.AddMesh(pList);
    OVSimpleMesh* pHas = new OVSimpleMesh;
    pHas->SetVertices(NewArray<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}), 3);
    // The triangle faces +z but its normals say +x. If they were computed again, the x component
    // checked at the end would be 0 instead of 1.
    pHas->SetNormals(NewArray<float>({1, 0, 0, 1, 0, 0, 1, 0, 0}), 3);
    model.AddMesh(pHas);
    model.ComputerNormals();
    ASSERT_EQ(pIndexed->GetNormalsCount(), 3u);
    EXPECT_EQ(pIndexed->GetNormals()[2], 1.0f);
    EXPECT_EQ(pIndexed->GetVertexOptions() & 1, 1);
    ASSERT_EQ(pList->GetNormalsCount(), 3u);
    EXPECT_EQ(pList->GetNormals()[1], 1.0f); // (0,0,1) x (1,0,0) = (0,1,0)
    EXPECT_EQ(pHas->GetNormals()[0], 1.0f);
}

TEST(QcmFile, SavedModelLoadsBackEqual)
{
    ovtest::TempDir dir;
    // The variant with fitting indexes is required here, because loading drops meshes with bad
    // ones and the mesh counts could not match.
    const auto model = MakeRichModel(false);
    const std::string strPath = dir.file("rich.qcm");
    ASSERT_EQ(model->SaveAs(strPath.c_str()), 1);
    OVGeoModel loaded;
    ASSERT_EQ(loaded.Load(strPath.c_str()), 1);
    EXPECT_EQ(loaded.IsLoaded(), 1);
    ExpectSameModel(*model, loaded);

    // SaveAsQCM writes the same format; saving the loaded model gives the same bytes.
    const std::string strAgain = dir.file("again.glb");
    ASSERT_EQ(loaded.SaveAsQCM(strAgain.c_str()), 1);
    EXPECT_EQ(ovtest::ReadFileBytes(strPath), ovtest::ReadFileBytes(strAgain));
}

TEST(QcmFile, MeshesWithIndexesPastTheirVerticesAreLeftOut)
{
    // A host walks a loaded mesh through its indexes: a mesh whose indexes name vertices it does
    // not have is left out; the other meshes load, in their order.
    ovtest::TempDir dir;
    const auto model = MakeRichModel(true);
    const std::string strPath = dir.file("bad-indexes.qcm");
    ASSERT_EQ(model->SaveAs(strPath.c_str()), 1);
    OVGeoModel loaded;
    ASSERT_EQ(loaded.Load(strPath.c_str()), 1);
    ASSERT_EQ(loaded.GetMeshCount(), 3);
    // Positions in the source model of the meshes that survive. Meshes 2 and 3 are dropped, so
    // loaded mesh 2 has to be compared with source mesh 4.
    const int kKept[] = {0, 1, 4};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const OVSimpleMesh& m = *loaded.GetMesh(i);
        const OVSimpleMesh& source = *model->GetMesh(kKept[i]);
        EXPECT_EQ(m.GetOpType(), source.GetOpType());
        ExpectSameArray(m.GetIndexes(), m.GetIndexesCount(), source.GetIndexes(), source.GetIndexesCount(), 1,
                        "indexes");
        // The null test covers mesh 1, which has no index array to walk.
        for (unsigned int k = 0; m.GetIndexes() != nullptr && k < m.GetIndexesCount(); ++k)
            EXPECT_LT(m.GetIndexes()[k], m.GetVerticesCount());
    }

    // One index one past the last vertex is enough; an index on the last vertex is sound.
    for (unsigned short nLast : {3, 2}) {
        OVGeoModel one;
        OVSimpleMesh* pMesh = MakeMesh(4, 0, -1);
        pMesh->SetVertices(NewArray<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}), 3);
        pMesh->SetIndexes(NewArray<unsigned short>({0, 1, nLast}), 3);
        one.AddMesh(pMesh);
        ASSERT_EQ(one.SaveAs(strPath.c_str()), 1);
        OVGeoModel back;
        ASSERT_EQ(back.Load(strPath.c_str()), 1);
        EXPECT_EQ(back.GetMeshCount(), nLast == 3 ? 0 : 1) << nLast;
    }
}

// Nothing is set on this model, so it checks that default values and an empty box survive, and
// that a file without meshes or materials still loads.
TEST(QcmFile, EmptyModelLoadsBackEqual)
{
    ovtest::TempDir dir;
    OVGeoModel model;
    ASSERT_EQ(model.SaveAs(dir.file("empty.qcm").c_str()), 1);
    OVGeoModel loaded;
    ASSERT_EQ(loaded.Load(dir.file("empty.qcm").c_str()), 1);
    ExpectSameModel(model, loaded);
}

TEST(QcmFile, FileIsStandardGlbForViewers)
{
    ovtest::TempDir dir;
    const auto model = MakeRichModel();
    const std::string strPath = dir.file("rich.qcm");
    ASSERT_EQ(model->SaveAs(strPath.c_str()), 1);
    Glb glb;
    ASSERT_TRUE(ovmodeltest::SplitGlb(ovtest::ReadFileBytes(strPath), glb));
    const nlohmann::json& j = glb.json;
    EXPECT_EQ(j["asset"]["version"], "2.0");
    // Root node turns the z-up model upright in y-up viewers and holds the model record.
    const nlohmann::json& root = j["nodes"][j["scenes"][0]["nodes"][0].get<int>()];
    // In glTF's x, y, z, w order this is the sine of -45 degrees, thus a turn of -90 degrees about
    // x, which carries +z to +y.
    EXPECT_NEAR(root["rotation"][0].get<double>(), -std::sqrt(0.5), 1e-12);
    EXPECT_EQ(root["extras"]["format"], "QCM");
    EXPECT_EQ(root["extras"]["filePath"], "D%3A/CacheData//T/%B7%BF%CE%DD_1.qcm");
    EXPECT_EQ(root["extras"]["id"], "4294967297");
    // Five meshes in the model less mesh 3. The gap comes after mesh 2, so glTF meshes 0 to 2
    // still have the same numbers as in the model and can be addressed directly below.
    EXPECT_EQ(root["children"].size(), 4u); // the mesh without vertices has no glTF mesh
    // The roof mesh: standard attributes, 16-bit indices, bounds on POSITION.
    const nlohmann::json& prim = j["meshes"][0]["primitives"][0];
    EXPECT_EQ(prim["mode"], 4);
    EXPECT_EQ(prim["material"], 0);
    for (const char* attr : {"POSITION", "NORMAL", "TEXCOORD_0", "COLOR_0"}) {
        EXPECT_TRUE(prim["attributes"].contains(attr)) << attr;
    }
    const nlohmann::json& pos = j["accessors"][prim["attributes"]["POSITION"].get<int>()];
    EXPECT_EQ(pos["min"], nlohmann::json({-5.0, -5.0, 10.0}));
    EXPECT_EQ(pos["max"], nlohmann::json({5.0, 5.0, 10.125}));
    EXPECT_EQ(j["accessors"][prim["indices"].get<int>()]["componentType"], 5123);
    const nlohmann::json& colors = j["accessors"][prim["attributes"]["COLOR_0"].get<int>()];
    EXPECT_EQ(colors["componentType"], 5121);
    // Needed so that viewers read the bytes 0 to 255 as 0 to 1.
    EXPECT_EQ(colors["normalized"], true);
    // Zero normals, mismatched arrays and bad indices stay out of the primitives.
    EXPECT_FALSE(j["meshes"][1]["primitives"][0]["attributes"].contains("NORMAL"));
    // Mesh 2 keeps its line mode but loses the rest: indexes 5 and 65535 lie past its two
    // vertices, and material 7 does not exist among two materials.
    EXPECT_EQ(j["meshes"][2]["primitives"][0]["mode"], 1);
    EXPECT_FALSE(j["meshes"][2]["primitives"][0].contains("indices"));
    EXPECT_FALSE(j["meshes"][2]["primitives"][0].contains("material"));
    // Buffer views start on 4-byte boundaries; the texture is the relative, escaped path.
    for (const auto& view : j["bufferViews"]) {
        // A missing byteOffset means 0 in glTF. Padding is really needed here: the three 16-bit
        // indexes of the glass mesh take 6 bytes, so a view following them can start no earlier
        // than 8 bytes on.
        EXPECT_EQ(view.value("byteOffset", 0) % 4, 0);
    }
    ASSERT_EQ(j["images"].size(), 1u);
    EXPECT_EQ(j["images"][0]["uri"], "./Texture/%CE%DD%B6%A5%20roof_JPG.vli");
    EXPECT_EQ(j["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
    const auto& glass = j["materials"][1]["pbrMetallicRoughness"]["baseColorFactor"];
    EXPECT_EQ(glass, nlohmann::json({1.0, 0.0, 0.5, 0.5}));
    EXPECT_EQ(j["materials"][1]["alphaMode"], "BLEND");
    // Little-endian colour bytes R, G, B, A as GetAsRGBA packs them.
    const size_t nColorView = colors["bufferView"].get<size_t>();
    const size_t nOffset = j["bufferViews"][nColorView].value("byteOffset", 0);
    EXPECT_EQ(static_cast<unsigned char>(glb.bin[nOffset]), 0xffu);
    EXPECT_EQ(static_cast<unsigned char>(glb.bin[nOffset + 3]), 0xffu);
    EXPECT_EQ(static_cast<unsigned char>(glb.bin[nOffset + 4]), 0xffu);
    EXPECT_EQ(static_cast<unsigned char>(glb.bin[nOffset + 5]), 0x00u);
}

TEST(QcmFile, ValidatorAcceptsSavedFiles)
{
    ovtest::TempDir dir;
    const auto rich = MakeRichModel();
    OVGeoModel empty;
    ASSERT_EQ(rich->SaveAs(dir.file("rich.qcm").c_str()), 1);
    ASSERT_EQ(empty.SaveAs(dir.file("empty.qcm").c_str()), 1);
    // The validator opens external images beside the model: give it the texture.
    ASSERT_EQ(system(("mkdir -p '" + dir.file("Texture") + "'").c_str()), 0);
    // The file name holds the raw GBK bytes and the blank, because that is what the escaped uri in
    // the model resolves to.
    ovtest::WriteFileBytes(dir.file("Texture/\xce\xdd\xb6\xa5 roof_JPG.vli"), ovmodeltest::TinyPng());
    for (const char* name : {"rich.qcm", "empty.qcm"}) {
        const ovmodeltest::ValidationResult r = ovmodeltest::ValidateGltf(dir.file(name));
        // Skipping ends the test at the first file. Both saves have been asserted by then, so
        // these are still checked where no validator is available.
        if (!r.bAvailable) {
            GTEST_SKIP() << "glTF validation not run: " << r.strWhy;
        }
        EXPECT_EQ(r.nErrors, 0) << name << "\n" << r.strReport;
    }
}

// Meshes with more vertices than 16-bit indices can reach: an unindexed list of 70002 vertices and
// an indexed mesh with 70000 vertices whose indices use only the first ones. Both load back
// unchanged, nothing wraps, and the validator accepts the file.
TEST(QcmFile, MeshesPastSixteenBitVerticesLoadBackEqual)
{
    ovtest::TempDir dir;
    OVGeoModel model;
    // Both counts exceed 65536, so a 16-bit count would wrap to 4466 and 4464. The list length is
    // a multiple of three (23334 triangles), which leaves no incomplete triangle for the validator
    // to report.
    const int nList = 70002, nIndexed = 70000;
    float* pList = new float[3 * nList];
    for (int i = 0; i < nList; ++i) {
        // For example i = 4 gives t = 1, k = 1 and the corner (2, 0, 0), and i = 5 gives (1, 1,
        // 0). No triangle is degenerate.
        const int t = i / 3, k = i % 3; // triangle t in a row of triangles along x
        pList[3 * i] = static_cast<float>(t + (k == 1 ? 1 : 0));
        pList[3 * i + 1] = static_cast<float>(k == 2 ? 1 : 0);
        pList[3 * i + 2] = 0.0f;
    }
    OVSimpleMesh* pUnindexed = MakeMesh(4, 0, -1);
    pUnindexed->SetUseIndex(0);
    pUnindexed->SetVertices(pList, nList);
    model.AddMesh(pUnindexed);
    float* pGrid = new float[3 * nIndexed];
    for (int i = 0; i < nIndexed; ++i) {
        // A grid 300 vertices wide: vertex 301 is at (1, 1, 1). The first two triangles below thus
        // fill one cell, using 0, 1, 300 and 301.
        pGrid[3 * i] = static_cast<float>(i % 300);
        pGrid[3 * i + 1] = static_cast<float>(i / 300);
        pGrid[3 * i + 2] = 1.0f;
    }
    OVSimpleMesh* pIndexed = MakeMesh(4, 0, -1);
    pIndexed->SetVertices(pGrid, nIndexed);
    // 65534 is the highest 16-bit index glTF allows, since 65535 is reserved for restarting a
    // primitive. The last three indexes sit at that limit.
    pIndexed->SetIndexes(NewArray<unsigned short>({0, 1, 300, 300, 1, 301, 65533, 65534, 65232}), 9);
    model.AddMesh(pIndexed);
    const std::string strPath = dir.file("big.qcm");
    ASSERT_EQ(model.SaveAs(strPath.c_str()), 1);
    OVGeoModel loaded;
    ASSERT_EQ(loaded.Load(strPath.c_str()), 1);
    ExpectSameModel(model, loaded);
    EXPECT_EQ(loaded.GetMesh(0)->GetVerticesCount(), static_cast<unsigned int>(nList));
    EXPECT_EQ(loaded.GetMesh(1)->GetIndexes()[7], 65534);
    const ovmodeltest::ValidationResult r = ovmodeltest::ValidateGltf(strPath);
    if (!r.bAvailable) {
        GTEST_SKIP() << "glTF validation not run: " << r.strWhy;
    }
    EXPECT_EQ(r.nErrors, 0) << r.strReport;
}

TEST(QcmFile, SaveFailsCleanly)
{
    ovtest::TempDir dir;
    const auto model = MakeRichModel();
    EXPECT_EQ(model->SaveAs(dir.file("missing/folder/m.qcm").c_str()), 0);
    EXPECT_EQ(model->SaveAs(""), 0);
    OVGeoModel bad;
    OVSimpleMesh* pMesh = new OVSimpleMesh;
    // A single NaN coordinate is enough to refuse the whole model.
    pMesh->SetVertices(NewArray<float>({0, std::numeric_limits<float>::quiet_NaN(), 0}), 1);
    bad.AddMesh(pMesh);
    const std::string strPath = dir.file("nan.qcm");
    EXPECT_EQ(bad.SaveAs(strPath.c_str()), 0);
    EXPECT_TRUE(ovtest::ReadFileBytes(strPath).empty());
    // ls -A also lists hidden entries, so a leftover temporary file or a created "missing" folder
    // would be found. This works only while no save in this test succeeds in the same directory.
    EXPECT_EQ(system(("test -z \"$(ls -A '" + dir.path() + "')\"").c_str()), 0) << "no file, temporary or not";
}

TEST(QcmFile, LoadWithoutPathUsesFilePathOnce)
{
    ovtest::TempDir dir;
    const std::string strPath = dir.file("m.qcm");
    const auto saved = MakeRichModel(false);
    saved->SetFilePath(strPath.c_str());
    ASSERT_EQ(saved->SaveAs(strPath.c_str()), 1);
    OVGeoModel model;
    // This failure must not mark the model as loaded. Otherwise the next call would return 1
    // without reading and the count of five meshes would not be reached.
    EXPECT_EQ(model.Load(), 0); // no path
    model.SetFilePath(strPath.c_str());
    ASSERT_EQ(model.Load(), 1);
    EXPECT_EQ(model.GetMeshCount(), 5);
    // Removing the content leaves the loaded state set, so Load succeeds below although the model
    // stays empty.
    model.RemoveAll();
    EXPECT_EQ(model.Load(), 1); // already loaded: nothing is read again
    EXPECT_EQ(model.GetMeshCount(), 0);
}

TEST(QcmFile, BadFilesFailToLoadAndLeaveTheModel)
{
    ovtest::TempDir dir;
    const auto rich = MakeRichModel();
    const std::string strGood = dir.file("good.qcm");
    ASSERT_EQ(rich->SaveAs(strGood.c_str()), 1);
    const std::string good = ovtest::ReadFileBytes(strGood);
    Glb glb;
    ASSERT_TRUE(ovmodeltest::SplitGlb(good, glb));

    // Every edit works on its own copy of the parsed file, so a case carries one defect and none
    // from the cases before it.
    auto edited = [&](auto edit) {
        Glb copy = glb;
        edit(copy.json, copy.bin);
        return ovmodeltest::JoinGlb(copy);
    };
    // The byte cases follow the GLB layout: a 12-byte header with the total length at byte 8, then
    // an 8-byte chunk header, so the JSON starts at byte 20. The edited cases are well-formed
    // containers whose content is wrong. The huge count would wrap if multiplied by the element
    // size in 32 bits, and so might look small enough to fit.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "this is not a model file at all, just words"},
        {"header only", good.substr(0, 12)},
        {"truncated json", good.substr(0, 40)},
        {"truncated bin", good.substr(0, good.size() - 16)},
        {"wrong length", [&] { std::string s = good; s[8] = static_cast<char>(s[8] + 4); return s; }()},
        {"bad json", [&] { std::string s = good; s[20] = '#'; return s; }()},
        {"plain gltf", edited([](nlohmann::json& j, std::string&) { j["nodes"][0].erase("extras"); })},
        {"other version", edited([](nlohmann::json& j, std::string&) { j["nodes"][0]["extras"]["version"] = 99; })},
        {"no meshes", edited([](nlohmann::json& j, std::string&) { j["nodes"][0]["extras"].erase("meshes"); })},
        {"mesh count", edited([](nlohmann::json& j, std::string&) { j["nodes"][0]["extras"]["meshCount"] = 2; })},
        {"bad accessor",
         edited([](nlohmann::json& j, std::string&) { j["nodes"][0]["extras"]["meshes"][0]["vertices"] = 999; })},
        {"accessor past view", edited([](nlohmann::json& j, std::string&) { j["accessors"][0]["count"] = 100000; })},
        {"huge count", edited([](nlohmann::json& j, std::string&) { j["accessors"][0]["count"] = 4294967295u; })},
        {"view past buffer", edited([](nlohmann::json& j, std::string&) { j["bufferViews"][0]["byteOffset"] = 1 << 30; })},
        {"wrong type", edited([](nlohmann::json& j, std::string&) { j["accessors"][0]["type"] = "VEC2"; })},
        {"bad escape", edited([](nlohmann::json& j, std::string&) { j["nodes"][0]["extras"]["filePath"] = "a%G0"; })},
        {"material record", edited([](nlohmann::json& j, std::string&) { j["materials"][0]["extras"].erase("diffuse"); })},
        {"short bin", edited([](nlohmann::json&, std::string& bin) { bin.resize(8); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string strPath = dir.file("bad.qcm");
        ovtest::WriteFileBytes(strPath, c.bytes);
        // The model gets a mesh and a path beforehand so that a partial load shows. Load has to
        // check the whole file before it replaces anything, as a failure may not cost the caller
        // the content he had.
        OVGeoModel model;
        model.AddMesh(new OVSimpleMesh);
        model.SetFilePath("keep");
        EXPECT_EQ(model.Load(strPath.c_str()), 0);
        EXPECT_EQ(model.GetMeshCount(), 1);
        EXPECT_STREQ(model.GetFilePath().c_str(), "keep");
        EXPECT_EQ(model.IsLoaded(), 0);
    }
    OVGeoModel model;
    EXPECT_EQ(model.Load(dir.file("does-not-exist.qcm").c_str()), 0);
}
