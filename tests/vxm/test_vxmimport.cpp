// VXM import: files written in the VXM byte form are read back into QCM model files (meshes and
// materials as written), placed in local frames under a projection, their textures brought in,
// models added to a model cache, with progress, cancel, naming and damaged input.
#include "ovbacheimportvxmtocache.h"
#include "ovfile.h"
#include "ovgeomodel.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovmodeltestutil.h"
#include "ovprojmanager.h"
#include "ovtestsupport.h"
#include "vxmfixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

using namespace OVC;
using namespace vxmtest;

namespace {

// The literal is split around the digit because a hex escape takes in every hex digit that follows
// it: written together, the last escape and the 1 would be read as one escape too large for a
// char.
const char* const kImporting1 = "\xd5\xfd\xd4\xda\xb5\xbc\xc8\xeb\xb5\xda" "1" "\xb8\xf6\xca\xfd\xbe\xdd...";
const char* const kFinished = "\xcb\xf9\xd3\xd0\xca\xfd\xbe\xdd\xb4\xa6\xc0\xed\xcd\xea\xb3\xc9\xa3\xa1";
// Must equal the +R value in ProjectMercator. Frame works out its expected positions with this
// radius, so a different one would shift every expected vertex.
constexpr double kR = 6378137.0;
constexpr double kPi = 3.14159265358979323846;

// Builds the overall progress message for file n, counted from 1. Importing(1) gives the same
// bytes as kImporting1.
std::string Importing(int n)
{
    return std::string("\xd5\xfd\xd4\xda\xb5\xbc\xc8\xeb\xb5\xda") + std::to_string(n) + "\xb8\xf6\xca\xfd\xbe\xdd...";
}

// Progress calls of one callback; escapes the importer at call number nEscapeAt (from 1).
struct Recorder
{
    std::vector<std::pair<double, std::string>> calls;
    // Not owned. It must be set whenever nEscapeAt is not 0, since Record then calls SetEscape
    // through it without a null check.
    OVBacheImportVXMToCache* pImporter = nullptr;
    // 0 means that the callback never cancels, because Record tests for 0 before it compares the
    // number of calls.
    size_t nEscapeAt = 0;
};

// The importer hands back the integer given at registration, which here is the address of a
// Recorder, so that Recorder must outlive Process. The call is stored before the cancel is raised:
// with nEscapeAt = 2, a cancel that works at once leaves exactly two stored calls.
void Record(int64_t nUser, double dFraction, OVString strMessage)
{
    Recorder* r = reinterpret_cast<Recorder*>(nUser);
    r->calls.emplace_back(dFraction, strMessage.str());
    if (r->nEscapeAt != 0 && r->calls.size() == r->nEscapeAt)
        r->pImporter->SetEscape(1);
}

std::vector<double> Fractions(const Recorder& r)
{
    std::vector<double> v;
    for (const auto& c : r.calls)
        v.push_back(c.first);
    return v;
}

// Returns null when the file does not load, so callers must assert the pointer before using it.
// The caller owns the model.
std::unique_ptr<OVGeoModel> LoadModel(const std::string& path)
{
    std::unique_ptr<OVGeoModel> p(new OVGeoModel());
    if (!p->Load(path.c_str()))
        return nullptr;
    return p;
}

// Two empty arrays count as equal whatever their pointers are, since an empty vector may hand out
// null and memcmp must not be given null. With n above 0, a null on either side is a mismatch and
// not a crash.
bool SameBytes(const void* a, const void* b, size_t n)
{
    return (n == 0) || (a != nullptr && b != nullptr && std::memcmp(a, b, n) == 0);
}

// Compares all arrays of a mesh byte for byte, so floats must match exactly. The counts are
// asserted first, because the byte lengths come from the expected mesh and would run past a
// shorter array. A failed ASSERT leaves only this helper and the calling test goes on. Vertex
// options are not compared here.
void ExpectMeshEqual(const OVSimpleMesh& got, const Mesh& want)
{
    EXPECT_EQ(got.GetMaterialID(), want.nMaterialID);
    EXPECT_EQ(got.GetOpType(), want.nOpType);
    EXPECT_EQ(got.GetPolygonFrontFace(), want.nFrontFace);
    EXPECT_EQ(got.IsUseIndex(), want.bUseIndex);
    // The fixture keeps flat arrays: three floats for a vertex or normal, two for a texture
    // coordinate. The mesh counts whole elements, so 12 floats are 4 vertices.
    ASSERT_EQ(got.GetVerticesCount(), want.vertices.size() / 3);
    ASSERT_EQ(got.GetNormalsCount(), want.normals.size() / 3);
    ASSERT_EQ(got.GetTexCoordsCount(), want.texCoords.size() / 2);
    ASSERT_EQ(got.GetIndexesCount(), want.indexes.size());
    ASSERT_EQ(got.GetColorsCount(), want.colors.size());
    EXPECT_TRUE(SameBytes(got.GetVertices(), want.vertices.data(), want.vertices.size() * 4));
    EXPECT_TRUE(SameBytes(got.GetNormals(), want.normals.data(), want.normals.size() * 4));
    EXPECT_TRUE(SameBytes(got.GetTexCoords(), want.texCoords.data(), want.texCoords.size() * 4));
    // Indexes are 16-bit, hence 2 bytes each, while the floats and the packed colours take 4.
    EXPECT_TRUE(SameBytes(got.GetIndexes(), want.indexes.data(), want.indexes.size() * 2));
    EXPECT_TRUE(SameBytes(got.GetColors(), want.colors.data(), want.colors.size() * 4));
}

// Gives each test a temporary folder with src for the VXM files and out for the cache. Tests write
// sources with WriteSource, run Import, which finishes before it returns, and then look at the
// files under Out().
class VxmImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The projection manager is one object for the whole process. It is reset before and after
        // each test so that a projection registered by one test cannot reach another.
        OVProjManager::Instance()->Reset();
        OVFile::MkDir(Out().c_str());
        OVFile::MkDir(Src().c_str());
    }
    void TearDown() override { OVProjManager::Instance()->Reset(); }

    std::string Out() const { return tmp.path() + "/out"; }
    std::string Src() const { return tmp.path() + "/src"; }
    // SetUp does not create this file, so a test can tell from its presence whether the import
    // wrote a description.
    std::string Desc() const { return Out() + "/cache.xml"; }
    // Where the models of file <title>.vxm go.
    std::string ModelDir(const std::string& title) const { return Out() + "/CacheData/" + title + "/"; }

    // The title fixes both ends: the source is src/<title>.vxm and its models are looked for in
    // ModelDir(title). Writing the same title again replaces the source but leaves models of an
    // earlier import where they are.
    std::string WriteSource(const std::string& title, const File& file)
    {
        const std::string path = Src() + "/" + title + ".vxm";
        WriteVxm(path, file);
        return path;
    }

    // Runs an importer that the test has already set up. The path list is a member of the fixture,
    // so it is still alive after this call, and it is emptied first so that a second import in the
    // same test does not repeat the earlier files.
    void Import(const std::vector<std::string>& files, OVBacheImportVXMToCache& importer)
    {
        list.RemoveAll();
        for (const std::string& f : files)
            list.AddTail(f.c_str());
        importer.SetSrcPathList(&list);
        importer.SetDestCacheFilePath(Desc().c_str());
        importer.Process();
    }

    // The default texture mode, 3, leaves the texture paths in the materials as they were read,
    // which the tests that compare whole materials depend on.
    void Import(const std::vector<std::string>& files, int nTextureMode = 3)
    {
        OVBacheImportVXMToCache importer;
        importer.SetTextureSaveMode(nTextureMode);
        Import(files, importer);
    }

    // The tile files of the model cache (outside CacheData/).
    std::vector<std::string> TileFiles() const
    {
        std::vector<std::string> tiles;
        // The length test comes first because size() - 4 would wrap round for a shorter name, and
        // compare would then throw for a position past the end.
        for (const std::string& f : ListFiles(Out()))
            if (f.size() > 4 && f.compare(f.size() - 4, 4, ".xft") == 0)
                tiles.push_back(f);
        return tiles;
    }

    // Joins the text of all tiles, so a test can look for an entry without knowing which tile the
    // model's position puts it in.
    std::string AllTileText() const
    {
        std::string text;
        for (const std::string& f : TileFiles())
            text += ovtest::ReadFileBytes(Out() + "/" + f);
        return text;
    }

    // Registers spherical Mercator and returns its ID, which is expected to be above 0. The ID is
    // good only until the manager is reset, so a test that resets it must register again.
    int ProjectMercator()
    {
        const int nID = OVProjManager::Instance()->AddProject("+proj=merc +R=6378137 +units=m +no_defs");
        EXPECT_GT(nID, 0);
        return nID;
    }

    ovtest::TempDir tmp;
    OVList<OVString> list;
};

// --- reading back what was written -------------------------------------------------------------

TEST_F(VxmImport, MeshesAndMaterialsReadBackAsWrittenWithoutProjection)
{
    File file;
    file.vecSceneMin = OVVec3d(0, 0, 0);
    file.vecSceneMax = OVVec3d(100, 50, 10);
    Model house = QuadModel("house", OVVec3d(500.0, 600.0, 7.0), "roof.png");
    house.vecMin = OVVec3d(-1, -1, 0);
    house.vecMax = OVVec3d(1, 1, 2);
    // A second mesh without vertices keeps its other arrays by their own counts.
    Mesh bare;
    // Index 1 is the second material, the one with the empty path pushed below; QuadModel itself
    // brings one material.
    bare.nMaterialID = 1;
    bare.nOpType = 1;
    bare.nVertexOptions = 0x06;
    bare.nFrontFace = 0;
    bare.bUseIndex = 0;
    bare.texCoords = {0.25f, 0.75f, 0.5f, 0.5f};
    bare.colors = {0x11223344u, 0x55667788u, 0x99aabbccu};
    house.meshes.push_back(bare);
    house.materials.push_back(TexturedMaterial(""));
    Model tower = QuadModel("tower", OVVec3d(-20.0, 30.0, 0.0));
    file.models = {house, tower};
    const std::string src = WriteSource("city", file);

    Import({src});

    auto pHouse = LoadModel(ModelDir("city") + "house.qcm");
    ASSERT_TRUE(pHouse);
    ASSERT_EQ(pHouse->GetMeshCount(), 2);
    ASSERT_EQ(pHouse->GetMaterialCount(), 2);
    ExpectMeshEqual(*pHouse->GetMesh(0), house.meshes[0]);
    ExpectMeshEqual(*pHouse->GetMesh(1), bare);
    // Checked apart from ExpectMeshEqual, which does not look at the vertex options.
    EXPECT_EQ(pHouse->GetMesh(0)->GetVertexOptions(), 0x87);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(pHouse->GetMaterial(i)->IsEqual(house.materials[static_cast<size_t>(i)])) << i;
    // Without a projection: the record's box, no geographic position, the model's own origin.
    EXPECT_EQ(pHouse->GetBBox().GetMin(), house.vecMin);
    EXPECT_EQ(pHouse->GetBBox().GetMax(), house.vecMax);
    EXPECT_EQ(pHouse->IsCoordInfoValid(), 0);
    // Without a projection no longitude or latitude can be worked out, so both stay 0, but the
    // height of 7 is still carried over from the model's position.
    EXPECT_EQ(pHouse->GetGeoCoordPos(), OVPoint3d(0, 0, 7.0));
    EXPECT_EQ(pHouse->GetProCoordPos(), OVPoint3d(500.0, 600.0, 7.0));
    EXPECT_EQ(pHouse->GetQCMOffsetMeters(), OVVec3d(0, 0, 0));
    EXPECT_EQ(pHouse->GetAltitudeMode(), AM_Absolute);

    auto pTower = LoadModel(ModelDir("city") + "tower.qcm");
    ASSERT_TRUE(pTower);
    ExpectMeshEqual(*pTower->GetMesh(0), tower.meshes[0]);

    // No projection: nothing is cached, but the description is written.
    EXPECT_TRUE(TileFiles().empty());
    EXPECT_TRUE(OVFile::IsFile(Desc().c_str()));

    // The validator opens the texture that the material names beside the model.
    ovtest::WriteFileBytes(ModelDir("city") + "roof.png", ovmodeltest::TinyPng());
    // The validation comes last because a missing validator skips the test, and by then all the
    // checks on the loaded models have run.
    const auto results = ovmodeltest::ValidateGltfFiles({ModelDir("city") + "house.qcm", ModelDir("city") + "tower.qcm"});
    for (const auto& r : results) {
        if (!r.bAvailable)
            GTEST_SKIP() << r.strWhy;
        EXPECT_EQ(r.nErrors, 0) << r.strReport;
    }
}

TEST_F(VxmImport, MeshWithoutNormalsGetsThemComputed)
{
    File file;
    Model m = QuadModel("plain", OVVec3d(0, 0, 0));
    m.meshes[0].normals.clear();
    // Differs only in the lowest bit from the 0x87 that the first test reads from a quad mesh. The
    // options thus agree with the emptied normals, and the import has to set the normals bit again
    // itself.
    m.meshes[0].nVertexOptions = 0x86;
    file.models = {m};
    Import({WriteSource("a", file)});
    auto p = LoadModel(ModelDir("a") + "plain.qcm");
    ASSERT_TRUE(p);
    const OVSimpleMesh* pMesh = p->GetMesh(0);
    ASSERT_EQ(pMesh->GetNormalsCount(), 4u);
    EXPECT_EQ(pMesh->GetVertexOptions() & OVSimpleMesh::kNormals, OVSimpleMesh::kNormals);
}

TEST_F(VxmImport, InconsistentArraysAreKeptAsReadAndStillMakeAValidFile)
{
    // Fewer normals and colours than vertices, a material index past the materials: the file
    // keeps them, and nothing reads past an array. A second mesh has indices past its vertices:
    // loading the model leaves it out (a host walking it would read past the vertices).
    File file;
    Model m = QuadModel("odd", OVVec3d(0, 0, 0));
    Mesh& mesh = m.meshes[0];
    // All six indexes are below the quad's 4 vertices, so this mesh must survive loading although
    // its normals, colours and material index do not fit.
    mesh.indexes = {0, 1, 2, 0, 2, 3};
    mesh.normals = {0, 0, 1};
    mesh.colors = {0xffffffffu};
    mesh.nMaterialID = 7;
    // Copied after the other damage is done, so the two meshes differ only in their indexes. The 9
    // among 4 vertices is then the one reason for the count of 1 mesh below.
    Mesh badIndexes = mesh;
    badIndexes.indexes = {0, 1, 9, 0, 2, 3};
    m.meshes.push_back(badIndexes);
    // With an empty path the validator has no texture file to look for, so a report can only
    // concern the arrays.
    m.materials[0].SetTexPath("");
    file.models = {m};
    Import({WriteSource("odd", file)});
    const std::string path = ModelDir("odd") + "odd.qcm";
    auto p = LoadModel(path);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->GetMeshCount(), 1);
    const OVSimpleMesh* pMesh = p->GetMesh(0);
    EXPECT_EQ(pMesh->GetIndexesCount(), 6u);
    EXPECT_EQ(pMesh->GetIndexes()[2], 2);
    EXPECT_EQ(pMesh->GetColorsCount(), 1u);
    EXPECT_EQ(pMesh->GetMaterialID(), 7);
    const auto r = ovmodeltest::ValidateGltf(path);
    if (!r.bAvailable)
        GTEST_SKIP() << r.strWhy;
    EXPECT_EQ(r.nErrors, 0) << r.strReport;
}

TEST_F(VxmImport, HeaderWithoutModelsImportsNothing)
{
    // The last value is the smallest 32-bit integer, written as a difference because 2147483648
    // does not fit an int. The file description still holds a model, so the declared count alone
    // must stop the import.
    for (int32_t nNodeNum : {0, -1, -2147483647 - 1}) {
        File file;
        file.nNodeNum = nNodeNum;
        file.models = {QuadModel("ghost", OVVec3d(0, 0, 0))};
        const std::string src = WriteSource("empty", file);
        OVBacheImportVXMToCache importer;
        Recorder overall, item;
        importer.SetGetProgressInfoFunc(Record, reinterpret_cast<int64_t>(&overall));
        importer.SetItemProgressInfoFunc(Record, reinterpret_cast<int64_t>(&item));
        Import({src}, importer);
        EXPECT_FALSE(OVFile::IsExist((Out() + "/CacheData").c_str())) << nNodeNum;
        EXPECT_FALSE(OVFile::IsExist(Desc().c_str())) << nNodeNum;
        // The file is still counted in the overall progress.
        ASSERT_EQ(overall.calls.size(), 2u);
        EXPECT_EQ(overall.calls[0].second, kImporting1);
        EXPECT_EQ(overall.calls[1].second, kFinished);
        EXPECT_TRUE(item.calls.empty());
    }
}

// Takes away one precondition at a time on the same importer: first no list, then no description
// path. With both set, a source that does not exist is still counted and gives two overall
// reports, but nothing is written to the output folder.
TEST_F(VxmImport, MissingFileOrListOrDescriptionDoesNothing)
{
    OVBacheImportVXMToCache importer;
    Recorder overall;
    importer.SetGetProgressInfoFunc(Record, reinterpret_cast<int64_t>(&overall));
    importer.Process(); // no list
    EXPECT_TRUE(overall.calls.empty());
    list.AddTail((Src() + "/missing.vxm").c_str());
    importer.SetSrcPathList(&list);
    importer.Process(); // no description path
    EXPECT_TRUE(overall.calls.empty());
    importer.SetDestCacheFilePath(Desc().c_str());
    importer.Process();
    EXPECT_EQ(overall.calls.size(), 2u);
    EXPECT_TRUE(ListFiles(Out()).empty());
}

// --- local frames under a projection -----------------------------------------------------------

// The expected local frame of a vertex, from the sphere and spherical Mercator directly.
struct Frame
{
    // Inverse spherical Mercator, in radians: longitude is x / R and latitude is 2 * atan(exp(y /
    // R)) - pi / 2. For (1.0e6, 3.0e6) this gives about 8.98 and 26.01 degrees. In h(h) the inner
    // name is the parameter and the outer one the member.
    Frame(double px, double py, double h) : lon(px / kR), lat(2.0 * std::atan(std::exp(py / kR)) - kPi / 2), h(h) {}
    // The axes are y towards the north pole, z through longitude 0 on the equator and x through 90
    // degrees east. Longitude 0 and latitude 0 therefore give (0, 0, r).
    static OVVec3d Sphere(double lon, double lat, double r)
    {
        return OVVec3d(r * std::cos(lat) * std::sin(lon), r * std::sin(lat), r * std::cos(lat) * std::cos(lon));
    }
    // (east, north) metres of the vertex (x, y, z) of a model at (px, py).
    std::pair<double, double> Local(double px, double py, double x, double y, double z) const
    {
        // The vertex offset is added in projected metres and only then turned into an angle, so
        // the Mercator scale at the vertex itself is taken into account.
        const double lonV = (px + x) / kR;
        const double latV = 2.0 * std::atan(std::exp((py + y) / kR)) - kPi / 2;
        // Subtracting the model's origin gives the straight line to the vertex in space. Its dot
        // products with the unit east and north vectors at the origin are the local coordinates;
        // the upward part is dropped, since the test expects the height as read.
        const OVVec3d d = Sphere(lonV, latV, kR + z + h) - Sphere(lon, lat, kR + h);
        const OVVec3d east(std::cos(lon), 0.0, -std::sin(lon));
        const OVVec3d north(-std::sin(lat) * std::sin(lon), std::cos(lat), -std::sin(lat) * std::cos(lon));
        return {d.Dot(east), d.Dot(north)};
    }
    double lon, lat, h;
};

TEST_F(VxmImport, ProjectionTurnsVerticesIntoTheModelsLocalFrame)
{
    // Modes outside 0..2 are clamped into it: the frame and the model follow the clamped mode.
    struct Case { int nAltMode; double dHeight; int nStored; };
    // dHeight is the height at which the frame is laid: the model's own 50 in mode 2, and 0 in
    // mode 0. Mode 7 must act and be stored as 2, and -3 as 0.
    for (const Case c : {Case{2, 50.0, 2}, Case{0, 0.0, 0}, Case{7, 50.0, 2}, Case{-3, 0.0, 0}}) {
        SCOPED_TRACE(c.nAltMode);
        // Registered inside the loop because the end of each round resets the projection manager.
        const int nProj = ProjectMercator();
        const double px = 1.0e6, py = 3.0e6, pz = 50.0;
        File file;
        Model m = QuadModel("block", OVVec3d(px, py, pz));
        m.meshes[0].vertices = {0, 0, 0, 40, 0, 5, 0, 60, 0, -30, -25, 3};
        // Chosen wider than the vertices, whose x and y stay within -30..60 and whose z runs 0..5.
        // A result box that hugs the vertices in x and y but keeps -4..9 in z shows which part is
        // recomputed and which is taken from the record.
        m.vecMin = OVVec3d(-100, -100, -4);
        m.vecMax = OVVec3d(100, 100, 9);
        // A model whose only vertex is the origin, and one without vertices.
        Model dot = QuadModel("dot", OVVec3d(px + 500, py, 0));
        dot.meshes[0] = Mesh();
        dot.meshes[0].vertices = {0, 0, 0};
        Model hollow = QuadModel("hollow", OVVec3d(px, py + 500, 0));
        hollow.meshes[0] = Mesh();
        file.models = {m, dot, hollow};
        const std::string src = WriteSource("geo", file);

        OVBacheImportVXMToCache importer;
        importer.SetProjectID(nProj);
        importer.SetAltMode(c.nAltMode);
        importer.SetTextureSaveMode(3);
        Import({src}, importer);

        auto p = LoadModel(ModelDir("geo") + "block.qcm");
        ASSERT_TRUE(p);
        const Frame frame(px, py, c.dHeight);
        const float* v = p->GetMesh(0)->GetVertices();
        ASSERT_NE(v, nullptr);
        // Start values beyond any real coordinate, so that the first vertex replaces all four.
        double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
        for (int i = 0; i < 4; ++i) {
            const float* w = &m.meshes[0].vertices[static_cast<size_t>(i) * 3];
            const auto e = frame.Local(px, py, w[0], w[1], w[2]);
            // The expected east and north are worked out in doubles while the mesh stores floats,
            // which is why a millimetre is allowed here.
            EXPECT_NEAR(v[i * 3], e.first, 1e-3) << i;
            EXPECT_NEAR(v[i * 3 + 1], e.second, 1e-3) << i;
            EXPECT_EQ(v[i * 3 + 2], w[2]) << i; // the height stays as read
            minX = std::min(minX, e.first), maxX = std::max(maxX, e.first);
            minY = std::min(minY, e.second), maxY = std::max(maxY, e.second);
        }
        // The local frame is metres: 40 m east comes out near 40 m (less on Mercator's scale).
        EXPECT_NEAR(v[3], 40.0 * std::cos(frame.lat), 0.5);
        const OVBBox& box = p->GetBBox();
        // The box is held to a tighter limit than the vertices. Floats near 36 are about 4e-6
        // apart, so a box taken from the stored vertices could miss 1e-6; it has to come from the
        // unrounded values.
        EXPECT_NEAR(box.GetMin().x, minX, 1e-6);
        EXPECT_NEAR(box.GetMax().x, maxX, 1e-6);
        EXPECT_NEAR(box.GetMin().y, minY, 1e-6);
        EXPECT_NEAR(box.GetMax().y, maxY, 1e-6);
        EXPECT_EQ(box.GetMin().z, -4.0);
        EXPECT_EQ(box.GetMax().z, 9.0);
        // Placed at its own position.
        EXPECT_EQ(p->IsCoordInfoValid(), 1);
        // The factor is 180 / pi, since Frame works in radians and the model stores degrees.
        EXPECT_NEAR(p->GetGeoCoordPos().x, frame.lon * 57.29577951308232, 1e-9);
        EXPECT_NEAR(p->GetGeoCoordPos().y, frame.lat * 57.29577951308232, 1e-9);
        EXPECT_EQ(p->GetGeoCoordPos().z, pz);
        EXPECT_EQ(p->GetProCoordPos(), OVPoint3d(px, py, pz));
        EXPECT_EQ(p->GetQCMOffsetMeters(), OVVec3d(0, 0, 0));
        EXPECT_EQ(static_cast<int>(p->GetAltitudeMode()), c.nStored);

        auto pDot = LoadModel(ModelDir("geo") + "dot.qcm");
        ASSERT_TRUE(pDot);
        EXPECT_EQ(pDot->GetMesh(0)->GetVertices()[0], 0.0f);
        EXPECT_EQ(pDot->GetMesh(0)->GetVertices()[1], 0.0f);
        // The single vertex at the origin shrinks the box to a point in x and y, while z keeps the
        // record's 0..2.
        EXPECT_EQ(pDot->GetBBox().GetMin(), OVVec3d(0, 0, 0));
        EXPECT_EQ(pDot->GetBBox().GetMax(), OVVec3d(0, 0, 2));
        auto pHollow = LoadModel(ModelDir("geo") + "hollow.qcm");
        ASSERT_TRUE(pHollow);
        // With no vertex there is nothing to measure, so the record's box stays as it was.
        EXPECT_EQ(pHollow->GetBBox().GetMin(), OVVec3d(-1, -1, 0));
        EXPECT_EQ(pHollow->GetBBox().GetMax(), OVVec3d(1, 1, 2));

        // All three are in the model cache's tiles, by their files inside the cache folder.
        const std::string tiles = AllTileText();
        EXPECT_NE(tiles.find("<Name>block</Name>"), std::string::npos);
        EXPECT_NE(tiles.find("<Name>dot</Name>"), std::string::npos);
        EXPECT_NE(tiles.find("<ModelFile>CacheData/geo/block.qcm</ModelFile>"), std::string::npos);
        EXPECT_NE(ovtest::ReadFileBytes(Desc()).find("<MaxID>3</MaxID>"), std::string::npos);
        EXPECT_NE(tiles.find("CacheData/"), std::string::npos);
        // Each round needs an empty output folder. With block.qcm still there, the next import
        // would write block_0.qcm, and the checks would read the model of the round before.
        OVFile::RemoveAll(Out().c_str());
        OVFile::MkDir(Out().c_str());
        OVProjManager::Instance()->Reset();
    }
}

TEST_F(VxmImport, CommonOriginKeepsVerticesAndGivesOffsets)
{
    const int nProj = ProjectMercator();
    File file;
    // The middle of this scene box is (1.0e6 + 100, 3.0e6 + 50), the origin expected for type 0.
    file.vecSceneMin = OVVec3d(1.0e6, 3.0e6, 0);
    file.vecSceneMax = OVVec3d(1.0e6 + 200, 3.0e6 + 100, 20);
    Model a = QuadModel("a", OVVec3d(1.0e6 + 10, 3.0e6 + 20, 5));
    Model b = QuadModel("b", OVVec3d(1.0e6 + 150, 3.0e6 + 90, 6));
    file.models = {a, b};
    const std::string src = WriteSource("org", file);

    struct Case { int nOrgType; OVPoint3d ptOrigin; };
    // The height of 99 must appear nowhere in the results: both cases keep each model's own z and
    // expect an offset of 0 in height.
    const OVPoint3d user(1.0e6 + 1000, 3.0e6 - 1000, 99);
    for (const Case c : {Case{0, OVPoint3d(1.0e6 + 100, 3.0e6 + 50, 0)}, Case{1, user}}) {
        SCOPED_TRACE(c.nOrgType);
        OVBacheImportVXMToCache importer;
        importer.SetProjectID(nProj);
        importer.SetOrgSetted(1);
        importer.SetOrgType(c.nOrgType);
        importer.SetOrgPoint(user);
        // Files named by index are written over, so the second round can load 0.qcm and 1.qcm from
        // the same folder and find the new origin in them.
        importer.SetNameMode(1);
        importer.SetTextureSaveMode(3);
        Import({src}, importer);
        const Model* models[2] = {&a, &b};
        for (int i = 0; i < 2; ++i) {
            auto p = LoadModel(ModelDir("org") + std::to_string(i) + ".qcm");
            ASSERT_TRUE(p);
            ExpectMeshEqual(*p->GetMesh(0), models[i]->meshes[0]); // no local frame
            const OVVec3d& pos = models[i]->vecPos;
            EXPECT_EQ(p->GetProCoordPos(), OVPoint3d(c.ptOrigin.x, c.ptOrigin.y, pos.z));
            // The offset is position minus origin. Model a has (10 - 100, 20 - 50) = (-90, -30)
            // from the scene centre, and (10 - 1000, 20 + 1000) = (-990, 1020) from the user's
            // point.
            const OVVec3d offset(pos.x - c.ptOrigin.x, pos.y - c.ptOrigin.y, 0);
            EXPECT_EQ(p->GetQCMOffsetMeters(), offset);
            EXPECT_EQ(p->GetOffsetMeters(), offset);
            EXPECT_NEAR(p->GetGeoCoordPos().x, c.ptOrigin.x / kR * 57.29577951308232, 1e-9);
        }
    }
}

// --- textures ----------------------------------------------------------------------------------

TEST_F(VxmImport, TexturesAreConvertedCopiedOrRecompressed)
{
    // Source textures live in <source folder>/<title>/.
    const std::string texDir = Src() + "/tex/";
    OVFile::MkDir(texDir.c_str());
    const unsigned char pixels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    ASSERT_EQ(OVImgUtility::SaveImageFile(pixels, 2, 2, 24, (texDir + "roof.JPG").c_str()), 1);
    ASSERT_EQ(OVImgUtility::SaveImageFile(pixels, 2, 2, 24, (texDir + "wall.bmp").c_str()), 1);
    ovtest::WriteFileBytes(texDir + "sky.tga", TinyTga());
    ovtest::WriteFileBytes(texDir + "leaf.png", ovmodeltest::TinyPng());

    File file;
    // The file lies directly in the source texture folder, without the textures/ part, so it is
    // found only if the lookup uses the last part of the path. The sky.tga path tests the same
    // with backslashes.
    Model m = QuadModel("m", OVVec3d(0, 0, 0), "textures/roof.JPG");
    m.materials.push_back(TexturedMaterial("wall.bmp"));
    m.materials.push_back(TexturedMaterial("C:\\art\\sky.tga"));
    m.materials.push_back(TexturedMaterial("leaf.png"));
    // There is no such source file. Modes 0 to 2 still rewrite its path, but no file for it may
    // appear in the texture folder.
    m.materials.push_back(TexturedMaterial("gone.bmp"));
    m.materials.push_back(TexturedMaterial(""));
    file.models = {m};
    const std::string src = WriteSource("tex", file);

    struct Case
    {
        int nMode;
        std::vector<std::string> paths;   // texture paths of the six materials after import
        std::vector<std::string> written; // files in the texture folder, sorted
    };
    // Modes that change the format move the old extension into the name, so wall.bmp becomes
    // wall_bmp.vli or wall_bmp.jpg and cannot collide with a texture wall of another type. Mode 2
    // converts only bmp and tga and copies the rest; mode 5 leaves paths alone and writes nothing.
    const Case cases[] = {
        {0, {"./Texture/roof_JPG.vli", "./Texture/wall_bmp.vli", "./Texture/sky_tga.vli", "./Texture/leaf_png.vli",
             "./Texture/gone_bmp.vli", ""},
         {"leaf_png.vli", "roof_JPG.vli", "sky_tga.vli", "wall_bmp.vli"}},
        {1, {"./Texture/roof.JPG", "./Texture/wall.bmp", "./Texture/sky.tga", "./Texture/leaf.png",
             "./Texture/gone.bmp", ""},
         {"leaf.png", "roof.JPG", "sky.tga", "wall.bmp"}},
        {2, {"./Texture/roof.JPG", "./Texture/wall_bmp.jpg", "./Texture/sky_tga.png", "./Texture/leaf.png",
             "./Texture/gone_bmp.jpg", ""},
         {"leaf.png", "roof.JPG", "sky_tga.png", "wall_bmp.jpg"}},
        {5, {"textures/roof.JPG", "wall.bmp", "C:\\art\\sky.tga", "leaf.png", "gone.bmp", ""}, {}},
    };
    const std::string outTex = ModelDir("tex") + "Texture";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nMode);
        // Clears the models and textures of the mode before. Otherwise m.qcm would be the old
        // file, and the texture list would mix the results of two modes.
        OVFile::RemoveAll((Out() + "/CacheData").c_str());
        Import({src}, c.nMode);
        auto p = LoadModel(ModelDir("tex") + "m.qcm");
        ASSERT_TRUE(p);
        ASSERT_EQ(p->GetMaterialCount(), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(p->GetMaterial(i)->GetTexPath().str(), c.paths[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(ListFiles(outTex), c.written);

        // What the files hold: vli is a PNG stream, bmp becomes JPEG, tga becomes PNG, and a copy
        // is the source's bytes.
        const auto bytes = [&](const std::string& name) { return ovtest::ReadFileBytes(outTex + "/" + name); };
        if (c.nMode == 0) {
            EXPECT_EQ(bytes("roof_JPG.vli").substr(0, 4), "\x89PNG");
            // Loading the file back shows that a .vli is readable as an image through the library
            // too, beyond its first bytes.
            std::unique_ptr<OVImageData> pVli(OVImgUtility::LoadImageData((outTex + "/sky_tga.vli").c_str()));
            ASSERT_TRUE(pVli);
            EXPECT_EQ(pVli->GetWidth(), 2);
        } else if (c.nMode == 1) {
            EXPECT_EQ(bytes("sky.tga"), TinyTga());
        } else if (c.nMode == 2) {
            EXPECT_EQ(bytes("wall_bmp.jpg").substr(0, 2), "\xff\xd8");
            EXPECT_EQ(bytes("sky_tga.png").substr(0, 4), "\x89PNG");
            EXPECT_EQ(bytes("leaf.png"), ovmodeltest::TinyPng());
            EXPECT_EQ(bytes("roof.JPG"), ovtest::ReadFileBytes(texDir + "roof.JPG"));
        }
    }
}

// --- names and paths ---------------------------------------------------------------------------

TEST_F(VxmImport, ModelFileNames)
{
    File twoHouses;
    twoHouses.models = {QuadModel("house", OVVec3d(0, 0, 0)), QuadModel("house", OVVec3d(5, 0, 0))};
    const std::string src = WriteSource("n", twoHouses);
    Import({src});
    // The suffix is the model's index in its file, not a running number: the second house has
    // index 1 and becomes house_1.qcm.
    EXPECT_EQ(ListFiles(ModelDir("n")), (std::vector<std::string>{"house.qcm", "house_1.qcm"}));
    // Again: house.qcm exists, so the first model goes to house_0.qcm, the second to house_1.qcm.
    Import({src});
    EXPECT_EQ(ListFiles(ModelDir("n")), (std::vector<std::string>{"house.qcm", "house_0.qcm", "house_1.qcm"}));
    auto p = LoadModel(ModelDir("n") + "house_1.qcm");
    ASSERT_TRUE(p);
    // The 5 is the second model's x, so house_1.qcm belongs to index 1 after both runs. A file
    // left by an earlier import may be replaced; only names already used in the same run are
    // avoided.
    EXPECT_EQ(p->GetProCoordPos().x, 5.0);

    // Within one file no model overwrites another: the third "a" would otherwise land on a_2.qcm.
    File clash;
    clash.models = {QuadModel("a", OVVec3d(0, 0, 0)), QuadModel("a_2", OVVec3d(1, 0, 0)), QuadModel("a", OVVec3d(2, 0, 0))};
    Import({WriteSource("c", clash)});
    // The third model has index 2, so its first choice is a_2.qcm. The second model has taken that
    // in this run, so another suffix gives a_2_1.qcm.
    EXPECT_EQ(ListFiles(ModelDir("c")), (std::vector<std::string>{"a.qcm", "a_2.qcm", "a_2_1.qcm"}));
    auto p2 = LoadModel(ModelDir("c") + "a_2.qcm");
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->GetProCoordPos().x, 1.0);

    // Name mode 1: the index.
    OVBacheImportVXMToCache importer;
    importer.SetNameMode(1);
    importer.SetTextureSaveMode(3);
    Import({WriteSource("idx", clash)}, importer);
    EXPECT_EQ(ListFiles(ModelDir("idx")), (std::vector<std::string>{"0.qcm", "1.qcm", "2.qcm"}));

    // Other name modes name files after the model, as mode 0 does.
    OVBacheImportVXMToCache other;
    other.SetNameMode(7);
    other.SetTextureSaveMode(3);
    Import({WriteSource("other", twoHouses)}, other);
    EXPECT_EQ(ListFiles(ModelDir("other")), (std::vector<std::string>{"house.qcm", "house_1.qcm"}));
}

TEST_F(VxmImport, HostileNamesStayInsideTheOutputFolder)
{
    // A file beside the source texture folder that a climbing path would reach.
    ovtest::WriteFileBytes(Src() + "/secret.png", ovmodeltest::TinyPng());
    const std::string texDir = Src() + "/h/";
    OVFile::MkDir(texDir.c_str());
    ovtest::WriteFileBytes(texDir + "ok.png", ovmodeltest::TinyPng());

    File file;
    // Separators, the colon and the control character each become an underscore. A name that is
    // empty or only dots cannot be mended that way and gives way to the model's index, hence 1.qcm
    // and 2.qcm.
    const char* names[] = {"../../evil", "..", "", "sub/dir\\x", "C:\\Windows\\x", "bad\x01name", "\xc4\xe3\xba\xc3",
                           // A GBK lead byte before a "/" (never the second byte of a character).
                           "x\x81/y"};
    for (const char* name : names)
        file.models.push_back(QuadModel(name, OVVec3d(0, 0, 0), "../secret.png"));
    file.models[1].materials[0].SetTexPath("..");
    // Only the last part of this path counts, and ok.png does exist in the source texture folder,
    // so it is copied. The other models' secret.png lies one level above and must not be.
    file.models[2].materials[0].SetTexPath("../../../ok.png");
    const std::string src = WriteSource("h", file);
    Import({src}, 1);

    const std::vector<std::string> expected = {
        "CacheData/h/.._.._evil.qcm",
        "CacheData/h/1.qcm",
        "CacheData/h/2.qcm",
        "CacheData/h/C__Windows_x.qcm",
        "CacheData/h/Texture/ok.png",
        "CacheData/h/bad_name.qcm",
        "CacheData/h/sub_dir_x.qcm",
        "CacheData/h/x\x81_y.qcm",
        "CacheData/h/" "\xc4\xe3\xba\xc3" ".qcm",
        "cache.xml",
    };
    EXPECT_EQ(ListFiles(Out()), expected);
    // Nothing appeared beside the output or in the source folder.
    EXPECT_EQ(ListFiles(tmp.path()).size(), expected.size() + 3);
    auto p = LoadModel(Out() + "/CacheData/h/.._.._evil.qcm");
    ASSERT_TRUE(p);
    // The path is rewritten to the place where the texture would go, although no file was copied,
    // just as for a missing texture.
    EXPECT_EQ(p->GetMaterial(0)->GetTexPath().str(), "./Texture/secret.png");
    auto pDots = LoadModel(Out() + "/CacheData/h/1.qcm");
    ASSERT_TRUE(pDots);
    EXPECT_EQ(pDots->GetMaterial(0)->GetTexPath().str(), ".."); // names no file: left alone

    // A source file whose title is ".." gets a folder of its own inside CacheData.
    File one;
    one.models = {QuadModel("m", OVVec3d(0, 0, 0))};
    // Taking .vxm off this file name leaves "..", which as a folder name would lead out of
    // CacheData. The folder is named "_" instead.
    WriteVxm(Src() + "/...vxm", one);
    OVFile::RemoveAll(Out().c_str());
    OVFile::MkDir(Out().c_str());
    Import({Src() + "/...vxm"}, 1);
    EXPECT_EQ(ListFiles(Out()), (std::vector<std::string>{"CacheData/_/m.qcm", "cache.xml"}));
}

// --- progress and cancel -----------------------------------------------------------------------

TEST_F(VxmImport, OverallProgressPerFile)
{
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        File f;
        f.models = {QuadModel("m", OVVec3d(i, 0, 0))};
        files.push_back(WriteSource("f" + std::to_string(i), f));
    }
    OVBacheImportVXMToCache importer;
    importer.SetTextureSaveMode(3);
    Recorder overall;
    importer.SetGetProgressInfoFunc(Record, reinterpret_cast<int64_t>(&overall));
    Import(files, importer);
    ASSERT_EQ(overall.calls.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        // A report comes before each file with the share already finished: 0, 1/3, 2/3. The 1.0
        // comes only with the final message.
        EXPECT_DOUBLE_EQ(overall.calls[static_cast<size_t>(i)].first, i / 3.0);
        EXPECT_EQ(overall.calls[static_cast<size_t>(i)].second, Importing(i + 1));
    }
    EXPECT_EQ(overall.calls[3], std::make_pair(1.0, std::string(kFinished)));
}

TEST_F(VxmImport, ItemProgressByModelsOrByMeshes)
{
    Model fourMeshes = QuadModel("four", OVVec3d(0, 0, 0));
    fourMeshes.meshes = {QuadMesh(), QuadMesh(), QuadMesh(), QuadMesh()};
    Model noMesh = QuadModel("none", OVVec3d(0, 0, 0));
    noMesh.meshes.clear();
    struct Case { std::vector<Model> models; std::vector<double> fractions; };
    // A file with one model reports before each of its meshes, so four meshes give steps of a
    // quarter. With several models it reports before each model, whatever their meshes. A single
    // model without meshes has no steps and gives just the final 1.0.
    const Case cases[] = {
        {{fourMeshes}, {0.0, 0.25, 0.5, 0.75, 1.0}},
        {{fourMeshes, noMesh, fourMeshes}, {0.0, 1.0 / 3, 2.0 / 3, 1.0}},
        {{noMesh}, {1.0}},
    };
    for (const Case& c : cases) {
        File f;
        f.models = c.models;
        OVBacheImportVXMToCache importer;
        importer.SetTextureSaveMode(3);
        Recorder item;
        importer.SetItemProgressInfoFunc(Record, reinterpret_cast<int64_t>(&item));
        Import({WriteSource("p", f)}, importer);
        const std::vector<double> got = Fractions(item);
        ASSERT_EQ(got.size(), c.fractions.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_DOUBLE_EQ(got[i], c.fractions[i]) << i;
        for (const auto& call : item.calls)
            EXPECT_TRUE(call.second.empty());
    }
}

TEST_F(VxmImport, CancelDuringAMeshStopsAtOnceAndKeepsTheCacheConsistent)
{
    const int nProj = ProjectMercator();
    File f;
    Model big = QuadModel("big", OVVec3d(1.0e6, 3.0e6, 0));
    big.meshes = {QuadMesh(), QuadMesh(), QuadMesh()};
    f.models = {QuadModel("first", OVVec3d(1.0e6, 3.0e6, 0)), big, QuadModel("third", OVVec3d(1.0e6, 3.0e6, 0))};
    const std::string src = WriteSource("x", f);
    File g;
    g.models = {QuadModel("other", OVVec3d(0, 0, 0))};
    const std::string src2 = WriteSource("y", g);

    OVBacheImportVXMToCache importer;
    importer.SetProjectID(nProj);
    importer.SetTextureSaveMode(3);
    Recorder overall, item;
    item.pImporter = &importer;
    // The file has three models, so reports are made by model: call 1 comes before "first" and
    // call 2 before "big". The cancel therefore finds one finished model.
    item.nEscapeAt = 2; // the report before the second model
    importer.SetGetProgressInfoFunc(Record, reinterpret_cast<int64_t>(&overall));
    importer.SetItemProgressInfoFunc(Record, reinterpret_cast<int64_t>(&item));
    Import({src, src2}, importer);

    EXPECT_EQ(item.calls.size(), 2u);
    ASSERT_EQ(overall.calls.size(), 1u); // no second file, no final message
    EXPECT_EQ(ListFiles(ModelDir("x")), std::vector<std::string>{"first.qcm"});
    EXPECT_FALSE(OVFile::IsExist(ModelDir("y").c_str()));
    // The description counts the one tile entry written.
    EXPECT_NE(ovtest::ReadFileBytes(Desc()).find("<MaxID>1</MaxID>"), std::string::npos);
    EXPECT_EQ(TileFiles().size(), 1u);

    // A cancel from inside a one-model file's mesh loop deletes the partly read model.
    File one;
    one.models = {big};
    OVBacheImportVXMToCache second;
    second.SetTextureSaveMode(3);
    Recorder meshes;
    meshes.pImporter = &second;
    // This file holds a single model, so the reports come from its mesh loop. At call 2, mesh 0
    // has been read and the model is incomplete, so no file of it may remain.
    meshes.nEscapeAt = 2; // before mesh 1
    second.SetItemProgressInfoFunc(Record, reinterpret_cast<int64_t>(&meshes));
    Import({WriteSource("z", one)}, second);
    EXPECT_EQ(meshes.calls.size(), 2u);
    EXPECT_TRUE(ListFiles(ModelDir("z")).empty());
}

TEST_F(VxmImport, FilesShareTheCacheAndItsIds)
{
    const int nProj = ProjectMercator();
    File a, b;
    // IDs run on across source files: the two models of the first file take 1 and 2, and the model
    // of the second file takes 3, which is also the MaxID.
    a.models = {QuadModel("a1", OVVec3d(1.0e6, 3.0e6, 0)), QuadModel("a2", OVVec3d(1.0e6 + 300, 3.0e6, 0))};
    b.models = {QuadModel("b1", OVVec3d(-2.0e6, -1.0e6, 0))};
    OVBacheImportVXMToCache importer;
    importer.SetProjectID(nProj);
    importer.SetTextureSaveMode(3);
    Import({WriteSource("a", a), WriteSource("b", b)}, importer);
    EXPECT_NE(ovtest::ReadFileBytes(Desc()).find("<MaxID>3</MaxID>"), std::string::npos);
    const std::string tiles = AllTileText();
    for (const char* id : {"<ID>1</ID>", "<ID>2</ID>", "<ID>3</ID>", "<Name>b1</Name>", "<ModelFile>CacheData/b/b1.qcm</ModelFile>"})
        EXPECT_NE(tiles.find(id), std::string::npos) << id;
    // Every model file that a tile names loads.
    for (const char* path : {"CacheData/a/a1.qcm", "CacheData/a/a2.qcm", "CacheData/b/b1.qcm"})
        EXPECT_TRUE(LoadModel(Out() + "/" + path)) << path;

    // Without its folder the cache stays closed, but the models are still written.
    OVBacheImportVXMToCache lost;
    lost.SetProjectID(nProj);
    lost.SetTextureSaveMode(3);
    list.RemoveAll();
    list.AddTail(WriteSource("c", a).c_str());
    lost.SetSrcPathList(&list);
    lost.SetDestCacheFilePath((Out() + "/nowhere/cache.xml").c_str());
    lost.Process();
    EXPECT_FALSE(OVFile::IsExist((Out() + "/nowhere").c_str()));
}

// A description whose tiles lie in a folder of their own: the tiles cannot name the model files
// in CacheData, so each model is also written into the tile folder, with its textures.
TEST_F(VxmImport, TilesInAFolderOfTheirOwnGetTheModelFiles)
{
    const int nProj = ProjectMercator();
    // Must be written before the import, which then opens this cache and takes its tile folder
    // from LocalPath instead of setting up a new one. MaxID 0 makes the first model's ID 1, the
    // number that also names its folder, Models/1.
    ovtest::WriteFileBytes(Desc(), "<?xml version=\"1.0\"?>\n<DataDefine><Type>FeatureCache</Type><Name/>"
                                   "<Version>1.0</Version><MaxID>0</MaxID><FileExt>xft</FileExt>"
                                   "<LocalPath>./tiles/</LocalPath><NetPath/><Range/></DataDefine>\n");
    const std::string texDir = Src() + "/t/";
    OVFile::MkDir(texDir.c_str());
    ovtest::WriteFileBytes(texDir + "roof.png", ovmodeltest::TinyPng());
    File file;
    file.models = {QuadModel("a1", OVVec3d(1.0e6, 3.0e6, 0), "roof.png")};
    OVBacheImportVXMToCache importer;
    importer.SetProjectID(nProj);
    importer.SetTextureSaveMode(1);
    Import({WriteSource("t", file)}, importer);

    const std::string tiles = AllTileText();
    EXPECT_NE(tiles.find("<ModelFile>Models/1/a1.qcm</ModelFile>"), std::string::npos) << tiles;
    for (const char* path : {"CacheData/t/a1.qcm", "tiles/Models/1/a1.qcm"}) {
        auto p = LoadModel(Out() + "/" + path);
        ASSERT_TRUE(p) << path;
        EXPECT_EQ(p->GetMaterial(0)->GetTexPath().str(), "./Texture/roof.png");
    }
    // The copy beside the tiles carries the cache's ID inside the model file as well, so the
    // folder name and the model agree.
    EXPECT_EQ(LoadModel(Out() + "/tiles/Models/1/a1.qcm")->GetID(), 1);
    EXPECT_TRUE(OVFile::IsFile((Out() + "/tiles/Models/1/Texture/roof.png").c_str()));
    EXPECT_NE(ovtest::ReadFileBytes(Desc()).find("<MaxID>1</MaxID>"), std::string::npos);
}

// --- damaged files -----------------------------------------------------------------------------

TEST_F(VxmImport, TruncatedFilesGiveTheModelsBeforeTheDamage)
{
    File f;
    f.models = {QuadModel("one", OVVec3d(0, 0, 0), "t.png"), QuadModel("two", OVVec3d(1, 0, 0), "t.png")};
    const std::string bytes = VxmBytes(f);
    File first;
    first.models = {f.models[0]};
    // A file with just the first model is as long as the offset at which the second model's record
    // begins. This holds because the model count changes only the header's value, not its size.
    const size_t nFirstEnd = VxmBytes(first).size(); // where model two's record starts
    // Every third length is tried, to keep the number of imports down. The loop stops short of the
    // full length, so the whole file is imported separately below.
    for (size_t n = 0; n < bytes.size(); n += 3) {
        SCOPED_TRACE(n);
        OVFile::RemoveAll((Out() + "/CacheData").c_str());
        ovtest::WriteFileBytes(Src() + "/t.vxm", bytes.substr(0, n));
        Import({Src() + "/t.vxm"});
        const std::vector<std::string> files = ListFiles(ModelDir("t"));
        // Up to this offset the first model is incomplete, and no file may be left for it. From
        // here on it is whole, whatever is missing of the second.
        if (n < nFirstEnd)
            EXPECT_TRUE(files.empty());
        else
            EXPECT_EQ(files, std::vector<std::string>{"one.qcm"});
    }
    OVFile::RemoveAll((Out() + "/CacheData").c_str());
    ovtest::WriteFileBytes(Src() + "/t.vxm", bytes);
    Import({Src() + "/t.vxm"});
    EXPECT_EQ(ListFiles(ModelDir("t")), (std::vector<std::string>{"one.qcm", "two.qcm"}));
}

// A file that declares 100 models, cut inside model 11: the ten whole models are imported.
TEST_F(VxmImport, FileCutShortOfItsModelCountKeepsTheModelsBeforeTheCut)
{
    File f;
    // The count of 100 stays in the header although 11 records follow, so the reader must stop at
    // the end of the data and not at the count.
    f.nNodeNum = 100;
    for (int i = 0; i < 11; ++i)
        f.models.push_back(QuadModel("m" + std::to_string(i), OVVec3d(i, 0, 0)));
    const std::string bytes = VxmBytes(f);
    File ten = f;
    ten.models.pop_back();
    const size_t nTenEnd = VxmBytes(ten).size();
    // Cuts halfway between the end of the tenth record and the end of the eleventh, so m10 is
    // begun but not complete.
    ovtest::WriteFileBytes(Src() + "/c.vxm", bytes.substr(0, nTenEnd + (bytes.size() - nTenEnd) / 2));
    Import({Src() + "/c.vxm"});
    std::vector<std::string> want;
    for (int i = 0; i < 10; ++i)
        want.push_back("m" + std::to_string(i) + ".qcm");
    EXPECT_EQ(ListFiles(ModelDir("c")), want);
    auto p = LoadModel(ModelDir("c") + "m9.qcm");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->GetMeshCount(), 1);
    // m9 is the last record before the cut. Comparing its arrays shows that it was read in full
    // and not merely written under the right name.
    ExpectMeshEqual(*p->GetMesh(0), f.models[9].meshes[0]);
}

TEST_F(VxmImport, CountsPastTheEndAreRefusedWithoutAllocating)
{
    struct Case
    {
        const char* what;
        std::function<void(File&)> damage;
        std::vector<std::string> models; // what is written
    };
    // A wrong count inside a model hides where the next record starts, so "after" is lost along
    // with "bad". Some counts are chosen to overflow 32-bit sizes: 0x55555556 * 3 wraps to 2, and
    // both 0x40000000 normals of 12 bytes and 0x80000000 colours of 4 bytes wrap to 0. A length
    // check in 32 bits would let them through.
    const Case cases[] = {
        // A model count past the end is bounded by the file: its three models are read.
        {"node count", [](File& f) { f.nNodeNum = 2147483647; }, {"after.qcm", "bad.qcm", "good.qcm"}},
        {"material count", [](File& f) { f.models[1].nMaterialCount = 2000000000; }, {"good.qcm"}},
        {"negative material count", [](File& f) { f.models[1].nMaterialCount = -5; }, {"good.qcm"}},
        {"mesh count", [](File& f) { f.models[1].nMeshCount = 2147483647; }, {"good.qcm"}},
        {"vertex count", [](File& f) { f.models[1].meshes[0].nVertexCount = 0xFFFFFFFFu; }, {"good.qcm"}},
        {"vertex count wrapping 3n", [](File& f) { f.models[1].meshes[0].nVertexCount = 0x55555556u; }, {"good.qcm"}},
        {"normal count", [](File& f) { f.models[1].meshes[0].nNormalCount = 0x40000000u; }, {"good.qcm"}},
        {"texture coordinate count", [](File& f) { f.models[1].meshes[0].nTexCoordCount = 1000000u; }, {"good.qcm"}},
        {"index count", [](File& f) { f.models[1].meshes[0].nIndexCount = 0x7FFFFFFFu; }, {"good.qcm"}},
        {"colour count", [](File& f) { f.models[1].meshes[0].nColorCount = 0x80000000u; }, {"good.qcm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        File f;
        f.models = {QuadModel("good", OVVec3d(0, 0, 0)), QuadModel("bad", OVVec3d(1, 0, 0)),
                    QuadModel("after", OVVec3d(2, 0, 0))};
        // Runs after the models are set, because most of the functions change models[1].
        c.damage(f);
        OVFile::RemoveAll((Out() + "/CacheData").c_str());
        const std::string src = WriteSource("d", f);
        Import({src});
        EXPECT_EQ(ListFiles(ModelDir("d")), c.models);
    }

    // A string record whose length runs past the end ends the file there.
    File f;
    f.models = {QuadModel("good", OVVec3d(0, 0, 0)), QuadModel("bad", OVVec3d(1, 0, 0))};
    std::string bytes = VxmBytes(f);
    File first;
    first.models = {f.models[0]};
    // The second model's record begins with its name, and the name with a 4-byte length, so this
    // offset is where that length lies.
    const size_t nName = VxmBytes(first).size();
    // Still positive as a signed 32-bit number, so it must be refused for running past the end of
    // the file and not for its sign.
    const uint32_t nHuge = 0x7FFFFFF0u;
    // Four bytes are replaced by four, so everything after the length stays where it was and the
    // length is the only damage.
    bytes.replace(nName, 4, reinterpret_cast<const char*>(&nHuge), 4);
    ovtest::WriteFileBytes(Src() + "/s.vxm", bytes);
    Import({Src() + "/s.vxm"});
    EXPECT_EQ(ListFiles(ModelDir("s")), std::vector<std::string>{"good.qcm"});
}

} // namespace
