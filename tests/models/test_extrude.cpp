// OVExtrudeBuilder: blocks from rings and polygons, read back from the saved model files.
#include "ovextrudebuilder.h"
#include "ovgeomodel.h"
#include "ovgeopolygon3d.h"
#include "ovimgutility.h"
#include "ovmath.h"
#include "ovmodeltestutil.h"
#include "ovprojmanager.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <tuple>
#include <vector>

using namespace OVC;

namespace {

// The three colours differ from one another, so comparing a loaded material with them shows
// whether bottom, wall and top were mixed up. kTop also has alpha 0.5 while the others are opaque.
const OVColor3 kWall(0.6f, 0.5f, 0.4f, 1.0f);
const OVColor3 kBottom(0.1f, 0.2f, 0.3f, 1.0f);
const OVColor3 kTop(0.9f, 0.8f, 0.7f, 0.5f);

// Counter-clockwise and open: the first corner is not repeated at the end. Area 100, so a block of
// height 5 has volume 500, the figure several tests compare with.
std::vector<OVPoint3d> Square(double z = 0) { return {{0, 0, z}, {10, 0, z}, {10, 10, z}, {0, 10, z}}; }
// Concave L footprint (counter-clockwise), area 64.
std::vector<OVPoint3d> LShape() { return {{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {4, 4, 0}, {4, 10, 0}, {0, 10, 0}}; }
// Turns a counter-clockwise ring into a clockwise one with the same corners. The builder is
// expected to give outward faces for both orientations.
std::vector<OVPoint3d> Reversed(const std::vector<OVPoint3d>& ring) { return {ring.rbegin(), ring.rend()}; }

// stat succeeds for directories as well as files, so this also serves to check whether a texture
// folder was made.
bool Exists(const std::string& strPath)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0;
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failed load the caller still gets a non-null model, so tests assert the mesh count
// before they index meshes.
std::unique_ptr<OVGeoModel> LoadModel(const std::string& strPath)
{
    auto model = std::make_unique<OVGeoModel>();
    EXPECT_EQ(model->Load(strPath.c_str()), 1) << strPath;
    return model;
}

// Converts one ring without textures and hands back the model as read from disk, so the checks
// cover saving and loading too. The ring is taken by value because the builder is given a
// non-const pointer to its points.
std::unique_ptr<OVGeoModel> ExtrudeRing(OVExtrudeBuilder& builder, const std::string& strPath,
                                        std::vector<OVPoint3d> ring, double dHeight, unsigned char bAbsolute = 0,
                                        unsigned char bBottom = 1)
{
    builder.ConvertPolygonToModel(strPath.c_str(), ring.data(), static_cast<int>(ring.size()), dHeight, bAbsolute,
                                  bBottom, kWall, kBottom, kTop);
    return LoadModel(strPath);
}

// Double precision for the checks: the file's float coordinates are widened before they are
// multiplied, which keeps rounding in the volume sums well below the tolerances.
struct Vec
{
    double x, y, z;
};

Vec At(const float* p, size_t i) { return {p[3 * i], p[3 * i + 1], p[3 * i + 2]}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// What Examine finds over all meshes of a model. A clean block has no open edges, no opposed
// normals and a positive volume equal to footprint area times height.
struct Solid
{
    double dVolume = 0.0;     // signed: positive when every face looks outwards
    int nOpenEdges = 0;       // directed edges without their reverse: 0 for a closed, consistent surface
    int nNormalsAgainst = 0;  // stored vertex normals that point against their triangle
    size_t nTriangles = 0;
};

// Every triangle of every mesh, checked as one closed surface.
Solid Examine(const OVGeoModel& model)
{
    Solid s;
    // Edges are keyed by their end coordinates and not by vertex indices, because bottom, walls
    // and top are separate meshes with vertices of their own. Two meshes therefore join only where
    // their shared corners are exactly equal as floats.
    std::map<std::tuple<float, float, float, float, float, float>, int> edges;
    for (int i = 0; i < model.GetMeshCount(); ++i) {
        const OVSimpleMesh& mesh = *model.GetMesh(i);
        const float* v = mesh.GetVertices();
        const float* n = mesh.GetNormals();
        // Written as t + 2 < count because the count is unsigned: count - 2 would wrap to a huge
        // number for an empty mesh.
        for (unsigned int t = 0; t + 2 < mesh.GetIndexesCount(); t += 3) {
            const unsigned short* idx = mesh.GetIndexes() + t;
            const Vec a = At(v, idx[0]), b = At(v, idx[1]), c = At(v, idx[2]);
            const Vec face = Cross(Sub(b, a), Sub(c, a));
            // Triangles without area are left out. They add no volume, and as their face vector is
            // zero, the dot product below would be 0 and count each corner as an opposed normal.
            if (Dot(face, face) == 0.0) {
                continue;
            }
            ++s.nTriangles;
            // Signed volume of the tetrahedron formed by the triangle and the origin. Over a
            // closed surface the parts outside the solid cancel, so the 10 x 10 x 5 block sums to
            // +500 with outward faces and -500 with the winding reversed.
            s.dVolume += Dot(a, Cross(b, c)) / 6.0;
            for (int k = 0; k < 3; ++k) {
                const float* p = v + 3 * idx[k];
                const float* q = v + 3 * idx[(k + 1) % 3];
                // The direction is part of the key. In a consistently wound closed surface, two
                // neighbouring triangles run along their shared edge in opposite directions, so
                // each directed edge needs a partner going back.
                edges[std::make_tuple(p[0], p[1], p[2], q[0], q[1], q[2])] += 1;
                // A normal at right angles to its face counts as wrong too, hence <= and not <.
                if (n != nullptr && Dot(At(n, idx[k]), face) <= 0.0) {
                    ++s.nNormalsAgainst;
                }
            }
        }
    }
    for (const auto& e : edges) {
        const auto& k = e.first;
        const auto reverse = std::make_tuple(std::get<3>(k), std::get<4>(k), std::get<5>(k), std::get<0>(k),
                                             std::get<1>(k), std::get<2>(k));
        const auto it = edges.find(reverse);
        // The counts must agree, not just exist: an edge used twice one way and once the other
        // marks a surplus face. Such a mismatch is counted from both directions, while an edge
        // with no reverse at all is counted once.
        if (it == edges.end() || it->second != e.second) {
            ++s.nOpenEdges;
        }
    }
    return s;
}

// Checks the box of the mesh's own vertices, not the bounds stored with the model. Passing the
// same value twice, as for a top or bottom, demands that the mesh be flat at that z.
void ExpectMeshZRange(const OVSimpleMesh& mesh, float fMin, float fMax)
{
    const OVBBox box = mesh.ComputeBBox();
    EXPECT_FLOAT_EQ(static_cast<float>(box.GetMin().z), fMin);
    EXPECT_FLOAT_EQ(static_cast<float>(box.GetMax().z), fMax);
}

OVArray<OVTextureParam> Textures(const std::vector<OVTextureParam>& list)
{
    OVArray<OVTextureParam> arr;
    for (const auto& t : list) {
        arr.Add(t);
    }
    return arr;
}

// One height per polygon part, in the order the parts were added.
OVArray<double> Heights(std::initializer_list<double> list)
{
    OVArray<double> arr;
    for (double d : list) {
        arr.Add(d);
    }
    return arr;
}

// Makes an image file that the conversions copy into the texture folder.
std::string MakeImage(const ovtest::TempDir& dir, const std::string& name)
{
    const std::string strPath = dir.file(name);
    ovtest::WriteFileBytes(strPath, ovmodeltest::TinyPng());
    return strPath;
}

// Every model file a test saves through Model() is checked by the glTF validator afterwards (in
// one run per test). Where the validator cannot be had, ValidatorAcceptsExtrudedModels says so.
class OVExtrudeBuilderTest : public ::testing::Test
{
protected:
    // Returns the path and remembers it for TearDown. Asking for the same name again, as tests do
    // when they read a file back, does not list it twice. Tests that expect no file call dir.file
    // directly, which leaves the path out of the list.
    std::string Model(const std::string& name)
    {
        const std::string strPath = dir.file(name);
        if (std::find(m_saved.begin(), m_saved.end(), strPath) == m_saved.end()) {
            m_saved.push_back(strPath);
        }
        return strPath;
    }

    void TearDown() override
    {
        // TearDown runs even when an ASSERT has ended the test early, so some remembered models
        // may not have been written. Those are dropped first, and files rather than m_saved is the
        // list whose indices match the results.
        std::vector<std::string> files;
        for (const std::string& f : m_saved) {
            if (Exists(f)) {
                files.push_back(f);
            }
        }
        const std::vector<ovmodeltest::ValidationResult> results = ovmodeltest::ValidateGltfFiles(files);
        for (size_t i = 0; i < results.size(); ++i) {
            // An unavailable validator is passed over silently here, so that the other tests still
            // count on machines without it.
            if (results[i].bAvailable) {
                EXPECT_EQ(results[i].nErrors, 0) << files[i] << "\n" << results[i].strReport;
            }
        }
    }

    // TearDown runs before the fixture's members are destroyed, so the directory object still
    // exists while the saved models are validated.
    ovtest::TempDir dir;

private:
    std::vector<std::string> m_saved;
};

} // namespace

// Checks the whole layout of an untextured block for a convex and a concave footprint, each in
// both orientations. A simple ring of p points is cut into p - 2 triangles: 2 for the square,
// giving 6 indices, and 4 for the L, giving 12.
TEST_F(OVExtrudeBuilderTest, SquareAndConcaveLAreClosedOutwardBlocks)
{
    OVExtrudeBuilder builder;
    const struct {
        const char* name;
        std::vector<OVPoint3d> ring;
        size_t nTopIndexes;
        double dArea;
    } cases[] = {
        {"square", Square(), 6, 100},
        {"square clockwise", Reversed(Square()), 6, 100},
        {"L", LShape(), 12, 64},
        {"L clockwise", Reversed(LShape()), 12, 64},
    };
    int nCase = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = ExtrudeRing(builder, Model("block" + std::to_string(nCase++) + ".qcm"), c.ring, 5.0);
        // The builder repeats the first point at the end. The square thus has n = 5: 5 vertices in
        // bottom and top, 10 in the strip's two rows, and 6 * 4 = 24 strip indices. For the L it
        // is 7, 14 and 36.
        const size_t n = c.ring.size() + 1; // closed ring
        ASSERT_EQ(model->GetMeshCount(), 3); // bottom, strip, top
        ASSERT_EQ(model->GetMaterialCount(), 3);
        const OVSimpleMesh &bottom = *model->GetMesh(0), &strip = *model->GetMesh(1), &top = *model->GetMesh(2);
        EXPECT_EQ(bottom.GetVerticesCount(), n);
        EXPECT_EQ(bottom.GetIndexesCount(), c.nTopIndexes);
        EXPECT_EQ(strip.GetVerticesCount(), 2 * n);
        EXPECT_EQ(strip.GetIndexesCount(), 6 * (n - 1));
        EXPECT_EQ(top.GetVerticesCount(), n);
        EXPECT_EQ(top.GetIndexesCount(), c.nTopIndexes);
        for (int k = 0; k < 3; ++k) {
            const OVSimpleMesh& mesh = *model->GetMesh(k);
            // Mesh k uses material k, which is what lets the colour checks below address the
            // materials in the order bottom, wall, top.
            EXPECT_EQ(mesh.GetMaterialID(), k);
            EXPECT_EQ(mesh.GetOpType(), 4);
            EXPECT_EQ(mesh.GetPolygonFrontFace(), 1);
            EXPECT_EQ(mesh.GetVertexOptions(), 0x81);
        }
        ExpectMeshZRange(bottom, 0, 0);
        ExpectMeshZRange(strip, 0, 5);
        ExpectMeshZRange(top, 5, 5);
        EXPECT_TRUE(model->GetMaterial(0)->GetDiffuse() == kBottom);
        EXPECT_TRUE(model->GetMaterial(1)->GetDiffuse() == kWall);
        EXPECT_TRUE(model->GetMaterial(2)->GetDiffuse() == kTop);
        // The block is centred on its bounds, bottom at z 0.
        EXPECT_EQ(model->GetBBox().GetMin(), OVVec3d(-5, -5, 0));
        EXPECT_EQ(model->GetBBox().GetMax(), OVVec3d(5, 5, 5));
        const Solid solid = Examine(*model);
        EXPECT_EQ(solid.nOpenEdges, 0) << "walls, top and bottom must close the block";
        // Open edges alone would not notice a block turned completely inside out, since its edges
        // still pair up. The sign of the volume does: expected are +500 for the square and +320
        // for the L, also when the ring is clockwise.
        EXPECT_NEAR(solid.dVolume, c.dArea * 5.0, 1e-3) << "faces must look outwards";
        EXPECT_EQ(solid.nNormalsAgainst, 0);
        for (int k = 0; k < 3; ++k) {
            const OVSimpleMesh& mesh = *model->GetMesh(k);
            // Examine tests only the side a normal points to, so its length is checked separately.
            // Dot gives the squared length, which is 1 for a unit normal.
            for (unsigned int i = 0; i < mesh.GetNormalsCount(); ++i) {
                const Vec nv = At(mesh.GetNormals(), i);
                EXPECT_NEAR(Dot(nv, nv), 1.0, 1e-5) << "mesh " << k << " vertex " << i;
            }
        }
    }
}

TEST_F(OVExtrudeBuilderTest, HeightsRelativeNegativeAndAbsolute)
{
    OVExtrudeBuilder builder;
    // With a negative height the "top" mesh lies below the "bottom" one: base at z 0, top at -5.
    // The bounds and the stored z follow the lower end, -5.
    const auto down = ExtrudeRing(builder, Model("down.qcm"), Square(), -5.0);
    ExpectMeshZRange(*down->GetMesh(2), -5, -5);
    EXPECT_EQ(down->GetBBox().GetMin().z, -5.0);
    EXPECT_EQ(down->GetBBox().GetMax().z, 0.0);
    EXPECT_EQ(down->GetProCoordPos().z, -5.0);
    const Solid solid = Examine(*down);
    EXPECT_EQ(solid.nOpenEdges, 0);
    // Still +500: extruding downwards must not turn the faces inwards.
    EXPECT_NEAR(solid.dVolume, 500.0, 1e-3);

    // The base rises from z 2 to 4. The absolute flag makes 10 the z of the whole top. Were it
    // added to each point instead, the top would run from 12 to 14 and would not be flat.
    std::vector<OVPoint3d> slope = {{0, 0, 2}, {10, 0, 3}, {10, 10, 4}, {0, 10, 3}};
    const auto flat = ExtrudeRing(builder, Model("flat.qcm"), slope, 10.0, 1);
    ExpectMeshZRange(*flat->GetMesh(2), 10, 10);
    ExpectMeshZRange(*flat->GetMesh(0), 2, 4);
    EXPECT_EQ(flat->GetBBox().GetMin().z, 2.0);
    EXPECT_EQ(flat->GetBBox().GetMax().z, 10.0);
    EXPECT_EQ(Examine(*flat).nOpenEdges, 0);
}

TEST_F(OVExtrudeBuilderTest, TextureCoordinatesAndWallSplit)
{
    const std::string strBrick = MakeImage(dir, "brick.png");
    const std::string strRoof = MakeImage(dir, "roof.png");
    OVExtrudeBuilder builder;
    std::vector<OVPoint3d> ring = Square();
    const std::string strPath = Model("out/tex.qcm");
    // The folder for the model is made here. The tex folder inside it is left to the conversion,
    // which has to create it before it can copy the images.
    ASSERT_EQ(system(("mkdir -p '" + dir.file("out") + "'").c_str()), 0);

    // One wall texture: one textured strip; u runs 0..U along the perimeter, v 0..V up.
    builder.ConvertPolygonToModel(strPath.c_str(), ring.data(), 4, 5.0, 0, 0, kWall, kBottom, kTop,
                                  Textures({OVTextureParam(strBrick.c_str(), 3.0f, 2.0f)}), OVTextureParam(),
                                  OVTextureParam(strRoof.c_str(), 2.0f, 1.0f), "tex");
    auto model = LoadModel(strPath);
    // The bottom flag is 0, so the strip moves up to mesh 0 and the top to mesh 1.
    ASSERT_EQ(model->GetMeshCount(), 2);
    const OVSimpleMesh &strip = *model->GetMesh(0), &top = *model->GetMesh(1);
    EXPECT_EQ(strip.GetVertexOptions(), 0x83);
    EXPECT_STREQ(model->GetMaterial(0)->GetTexPath().c_str(), "tex/brick.png");
    EXPECT_STREQ(model->GetMaterial(1)->GetTexPath().c_str(), "tex/roof.png");
    EXPECT_EQ(ovtest::ReadFileBytes(dir.file("out/tex/brick.png")), ovmodeltest::TinyPng());
    EXPECT_TRUE(Exists(dir.file("out/tex/roof.png")));
    ASSERT_EQ(strip.GetTexCoordsCount(), 10u);
    // The strip stores five points of the base row, then five of the top row, so k + 5 lies above
    // k. The square's edges are each a quarter of the perimeter, which gives u = 0, 0.75, 1.5,
    // 2.25 and 3. The closing point needs its own vertex, since it shares a position with the
    // first but has u 3 and not 0.
    for (unsigned int k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(strip.GetTexCoords()[2 * k], 3.0f * k / 4.0f) << k;  // bottom row
        EXPECT_FLOAT_EQ(strip.GetTexCoords()[2 * k + 1], 0.0f);
        EXPECT_FLOAT_EQ(strip.GetTexCoords()[2 * (k + 5)], 3.0f * k / 4.0f); // top row
        EXPECT_FLOAT_EQ(strip.GetTexCoords()[2 * (k + 5) + 1], 2.0f);
    }
    ASSERT_EQ(top.GetTexCoordsCount(), 5u);
    for (unsigned int i = 0; i < 5; ++i) {
        const float* v = top.GetVertices() + 3 * i;
        // The top's texture is spread over the bounding rectangle. Vertices are centred, so adding
        // 5 undoes the shift: the corner at (5, -5) gets u = 2 * 10 / 10 = 2 and v = 0.
        EXPECT_FLOAT_EQ(top.GetTexCoords()[2 * i], 2.0f * (v[0] + 5.0f) / 10.0f);
        EXPECT_FLOAT_EQ(top.GetTexCoords()[2 * i + 1], (v[1] + 5.0f) / 10.0f);
    }

    // As many wall textures as points (and one more): quads for edges 0..2, the closing edge a
    // one-edge strip with texture 3; texture 1 has no path, so quad 1 stays untextured.
    const std::string strSplit = Model("out/split.qcm");
    // Same ring, now with a texture list long enough to split the wall. The fifth texture has
    // sizes of 9, which would show up in the coordinates if it were used by mistake. Only the
    // bottom is textured this time, the top is not.
    builder.ConvertPolygonToModel(strSplit.c_str(), ring.data(), 4, 5.0, 0, 1, kWall, kBottom, kTop,
                                  Textures({OVTextureParam(strBrick.c_str(), 1.0f, 4.0f), OVTextureParam(),
                                            OVTextureParam(strBrick.c_str(), 2.0f, 2.0f),
                                            OVTextureParam(strRoof.c_str(), 5.0f, 1.0f),
                                            OVTextureParam(strRoof.c_str(), 9.0f, 9.0f)}),
                                  OVTextureParam(strRoof.c_str(), 1.0f, 1.0f), OVTextureParam(), "tex");
    model = LoadModel(strSplit);
    ASSERT_EQ(model->GetMeshCount(), 6); // bottom, 3 quads, strip, top
    EXPECT_EQ(model->GetMesh(0)->GetVertexOptions(), 0x83);
    // Mesh 0 is the bottom, so quad mesh q belongs to edge q - 1 and texture q - 1. Mesh 2
    // therefore gets the texture without a path and must carry no texture coordinates.
    for (int q = 1; q <= 3; ++q) {
        const OVSimpleMesh& quad = *model->GetMesh(q);
        EXPECT_EQ(quad.GetVerticesCount(), 4u);
        EXPECT_EQ(quad.GetIndexesCount(), 6u);
        EXPECT_EQ(quad.GetVertexOptions(), q == 2 ? 0x81 : 0x83);
        EXPECT_EQ(quad.GetTexCoordsCount(), q == 2 ? 0u : 4u);
    }
    const OVSimpleMesh& quad0 = *model->GetMesh(1);
    // Pairs of u and v: the two base vertices first, then the two above them. Texture 0 has sizes
    // 1 and 4, so u ends at 1 and v at 4.
    const float expectedUV[] = {0, 0, 1, 0, 0, 4, 1, 4};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(quad0.GetTexCoords()[i], expectedUV[i]);
    }
    // Quad 0 is the south edge (0,0)-(10,0) moved to the centre: its flat normal looks south.
    EXPECT_FLOAT_EQ(quad0.GetNormals()[1], -1.0f);
    const OVSimpleMesh& closing = *model->GetMesh(4);
    EXPECT_EQ(closing.GetVerticesCount(), 4u);
    EXPECT_EQ(closing.GetIndexesCount(), 6u);
    // Element 2 is the u of the second vertex, the end of the closing edge. It is 5 from the
    // fourth texture, not 9 from the surplus one.
    EXPECT_FLOAT_EQ(closing.GetTexCoords()[2], 5.0f);
    EXPECT_STREQ(model->GetMaterial(4)->GetTexPath().c_str(), "tex/roof.png");
    EXPECT_TRUE(model->GetMaterial(2)->GetTexPath().IsEmpty());
    // The split walls no longer share vertices at the corners, but their positions still coincide,
    // and Examine matches positions. The block must therefore count as closed just like the
    // unsplit one.
    const Solid solid = Examine(*model);
    EXPECT_EQ(solid.nOpenEdges, 0);
    EXPECT_NEAR(solid.dVolume, 500.0, 1e-3);
    EXPECT_EQ(solid.nNormalsAgainst, 0);
}

TEST_F(OVExtrudeBuilderTest, StripTextureRunsDownForNegativeHeight)
{
    const std::string strBrick = MakeImage(dir, "brick.png");
    OVExtrudeBuilder builder;
    std::vector<OVPoint3d> ring = Square();
    // The image already lies in the model's folder, and the empty texture folder name points there
    // too, so source and destination are the same file. The material must then name brick.png
    // itself and not a renamed copy.
    builder.ConvertPolygonToModel(Model("down.qcm").c_str(), ring.data(), 4, -5.0, 0, 1, kWall, kBottom, kTop,
                                  Textures({OVTextureParam(strBrick.c_str(), 1.0f, 3.0f)}), OVTextureParam(),
                                  OVTextureParam(), "");
    const auto model = LoadModel(dir.file("down.qcm"));
    ASSERT_EQ(model->GetMeshCount(), 3);
    const OVSimpleMesh& strip = *model->GetMesh(1);
    EXPECT_STREQ(model->GetMaterial(1)->GetTexPath().c_str(), "brick.png"); // texture folder = model folder
    ASSERT_EQ(strip.GetTexCoordsCount(), 10u);
    // The base row still comes first in the strip, though here it is the upper one. Its v is 3 and
    // that of the row at z -5 is 0, so v grows with z and the picture stays upright.
    for (unsigned int k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(strip.GetVertices()[3 * k + 2], 0.0f);
        EXPECT_FLOAT_EQ(strip.GetTexCoords()[2 * k + 1], 3.0f) << "bottom ring at z 0";
        EXPECT_FLOAT_EQ(strip.GetVertices()[3 * (k + 5) + 2], -5.0f);
        EXPECT_FLOAT_EQ(strip.GetTexCoords()[2 * (k + 5) + 1], 0.0f) << "top ring at z -5";
    }
    const Solid solid = Examine(*model);
    EXPECT_EQ(solid.nOpenEdges, 0);
    EXPECT_NEAR(solid.dVolume, 500.0, 1e-3);
}

// Pictures read the right way round from outside: on every textured triangle (walls, top and
// bottom) the texture coordinates turn the same way as the (outward) front face, for either
// ring orientation and either sign of the height.
TEST_F(OVExtrudeBuilderTest, TexturesAreNotMirrored)
{
    const std::string strBrick = MakeImage(dir, "brick.png");
    OVExtrudeBuilder builder;
    int nCase = 0;
    for (const bool bClockwise : {false, true}) {
        for (const double dHeight : {5.0, -5.0}) {
            for (const size_t nTextures : {1u, 4u}) { // one strip; three quads and a one-edge strip
                SCOPED_TRACE(testing::Message() << "clockwise " << bClockwise << " height " << dHeight << " textures "
                                                << nTextures);
                std::vector<OVPoint3d> ring = bClockwise ? Reversed(LShape()) : LShape();
                // All wall textures are alike. The number of entries decides the layout: one gives
                // a single strip, four give three quads followed by a strip for the rest of the
                // ring.
                const std::vector<OVTextureParam> textures(nTextures, OVTextureParam(strBrick.c_str(), 2, 1));
                const std::string strPath = Model("wall" + std::to_string(nCase++) + ".qcm");
                builder.ConvertPolygonToModel(strPath.c_str(), ring.data(), 6, dHeight, 0, 1, kWall, kBottom, kTop,
                                              Textures(textures), OVTextureParam(strBrick.c_str(), 1, 1),
                                              OVTextureParam(strBrick.c_str(), 3, 2), "");
                const auto model = LoadModel(strPath);
                // Bottom, top and one wall mesh per texture: 3 meshes with one texture, 6 with
                // four.
                ASSERT_EQ(model->GetMeshCount(), 3 + static_cast<int>(nTextures) - 1);
                // The positive volume comes first because it proves the winding: seen from
                // outside, triangles run counter-clockwise. Only then does the sign of dTurn below
                // say anything about mirroring.
                EXPECT_NEAR(Examine(*model).dVolume, 64.0 * 5.0, 1e-3);
                int nChecked = 0;
                for (int i = 0; i < model->GetMeshCount(); ++i) {
                    const OVSimpleMesh& wall = *model->GetMesh(i);
                    // Fails for a mesh without coordinates before uv is read, so a wall that lost
                    // its texture cannot slip through unchecked.
                    ASSERT_EQ(wall.GetTexCoordsCount(), wall.GetVerticesCount());
                    const float* uv = wall.GetTexCoords();
                    for (unsigned int t = 0; t + 2 < wall.GetIndexesCount(); t += 3) {
                        const unsigned short* idx = wall.GetIndexes() + t;
                        const float *a = uv + 2 * idx[0], *b = uv + 2 * idx[1], *c = uv + 2 * idx[2];
                        // Twice the signed area of the triangle in texture space, positive when it
                        // turns counter-clockwise. A mirrored picture gives a negative value, and
                        // a triangle squeezed to a line in the texture gives 0, which fails as
                        // well.
                        const double dTurn = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
                        EXPECT_GT(dTurn, 0.0) << "mesh " << i << " triangle " << t / 3;
                        ++nChecked;
                    }
                }
                // Makes sure the loops really saw the triangles. The L has 6 edges with 2
                // triangles each, 12 for the walls, plus 4 triangles for each of top and bottom:
                // 20 in all, however the wall is split.
                EXPECT_EQ(nChecked, 12 + 2 * 4); // walls, then bottom and top
            }
        }
    }
}

TEST_F(OVExtrudeBuilderTest, TexturesWithOneFileNameKeepTheirOwnImages)
{
    // Two different images called brick.png, and a source path whose name tries to climb out of
    // the texture folder with backslashes.
    ASSERT_EQ(system(("mkdir -p '" + dir.file("a") + "' '" + dir.file("b") + "'").c_str()), 0);
    const std::string strA = dir.file("a/brick.png"), strB = dir.file("b/brick.png");
    ovtest::WriteFileBytes(strA, ovmodeltest::TinyPng());
    // Four pixels of three bytes, 24 bits each. The only purpose of the picture is to have file
    // content different from TinyPng.
    const unsigned char pixels[2 * 2 * 3] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    ASSERT_EQ(OVImgUtility::SaveImageFile(pixels, 2, 2, 24, strB.c_str()), 1);
    // On systems where the slash separates folders, backslashes are ordinary characters, so this
    // is one oddly named file directly in the test directory. The builder must still treat them as
    // separators and keep just climb.png.
    const std::string strClimb = dir.file("x\\..\\..\\climb.png");
    ovtest::WriteFileBytes(strClimb, ovmodeltest::TinyPng());
    // If both files held the same bytes, the content checks at the end could not tell which one
    // had been copied.
    ASSERT_NE(ovtest::ReadFileBytes(strA), ovtest::ReadFileBytes(strB));

    OVExtrudeBuilder builder;
    std::vector<OVPoint3d> ring = Square();
    builder.ConvertPolygonToModel(Model("m.qcm").c_str(), ring.data(), 4, 5.0, 0, 1, kWall, kBottom, kTop,
                                  Textures({OVTextureParam(strClimb.c_str(), 1, 1),
                                            OVTextureParam(strA.c_str(), 1, 1)}),
                                  OVTextureParam(strB.c_str(), 1, 1), OVTextureParam(strA.c_str(), 1, 1), "tex");
    // Names are handed out in mesh order: bottom, walls, top. The bottom claims brick.png for
    // image b, so image a becomes brick_1.png when the strip needs it. The top uses a again and
    // must reuse that name, not create a third one.
    const auto model = LoadModel(dir.file("m.qcm"));
    ASSERT_EQ(model->GetMeshCount(), 4); // bottom, one quad, strip, top
    EXPECT_STREQ(model->GetMaterial(0)->GetTexPath().c_str(), "tex/brick.png");   // bottom: b
    EXPECT_STREQ(model->GetMaterial(1)->GetTexPath().c_str(), "tex/climb.png");   // quad
    EXPECT_STREQ(model->GetMaterial(2)->GetTexPath().c_str(), "tex/brick_1.png"); // strip: a
    EXPECT_STREQ(model->GetMaterial(3)->GetTexPath().c_str(), "tex/brick_1.png"); // top: a again
    EXPECT_EQ(ovtest::ReadFileBytes(dir.file("tex/brick.png")), ovtest::ReadFileBytes(strB));
    EXPECT_EQ(ovtest::ReadFileBytes(dir.file("tex/brick_1.png")), ovtest::ReadFileBytes(strA));
    EXPECT_EQ(ovtest::ReadFileBytes(dir.file("tex/climb.png")), ovmodeltest::TinyPng());
}

TEST_F(OVExtrudeBuilderTest, LargestRingStaysWithinSixteenBitIndices)
{
    // A square whose edges are cut into many collinear points: kMaxRingPoints distinct points.
    const int nPerEdge = OVExtrudeBuilder::kMaxRingPoints / 4;
    // Remainder of the division by four, given to the first edges one point each. With a limit of
    // 10, for example, nPerEdge is 2 and nExtra 2, so the edges get 3, 3, 2 and 2 points.
    const int nExtra = OVExtrudeBuilder::kMaxRingPoints - 4 * nPerEdge;
    std::vector<OVPoint3d> ring;
    const double corners[4][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    for (int e = 0; e < 4; ++e) {
        const double *a = corners[e], *b = corners[(e + 1) % 4];
        const int n = nPerEdge + (e < nExtra ? 1 : 0);
        // Stops short of the edge's end corner, because the next edge starts with it. A corner
        // entered twice would be a repeated point, and the ring would hold fewer distinct points
        // than the limit.
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / n;
            ring.emplace_back(a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), 0.0);
        }
    }
    ASSERT_EQ(static_cast<int>(ring.size()), OVExtrudeBuilder::kMaxRingPoints);
    OVExtrudeBuilder builder;
    const auto model = ExtrudeRing(builder, Model("big.qcm"), ring, 2.0, 0, 0);
    ASSERT_EQ(model->GetMeshCount(), 2);
    const OVSimpleMesh& strip = *model->GetMesh(0);
    EXPECT_EQ(strip.GetVerticesCount(), 2u * (ring.size() + 1));
    unsigned short nMax = 0;
    for (unsigned int i = 0; i < strip.GetIndexesCount(); ++i) {
        nMax = std::max(nMax, strip.GetIndexes()[i]);
    }
    // Two rows of n + 1 vertices make 2n + 1 the highest index. Equality with the vertex count
    // minus 1 also shows that no index wrapped round at 16 bits.
    EXPECT_EQ(nMax, strip.GetVerticesCount() - 1);
    // This bounds the ring limit itself: 32766 points reach index 65533, while 32767 would reach
    // 65535 exactly.
    EXPECT_LT(nMax, 65535) << "65535 is the primitive restart value of glTF readers";
    // The top's two triangles meet the strip's many short edges in T-junctions, so the surface is
    // not edge-matched; its volume still shows outward faces (the missing bottom lies at z 0).
    EXPECT_NEAR(Examine(*model).dVolume, 100.0 * 100.0 * 2.0, 1e-2);

    // The extra point lies off the square's edges and repeats no other point, so dropping repeated
    // points cannot bring the ring back within the limit.
    ring.emplace_back(50, 99.5, 0); // one point too many
    builder.ConvertPolygonToModel(dir.file("over.qcm").c_str(), ring.data(), static_cast<int>(ring.size()), 2.0, 0,
                                  0, kWall, kBottom, kTop);
    EXPECT_FALSE(Exists(dir.file("over.qcm")));
}

TEST_F(OVExtrudeBuilderTest, LatLonPolygonIsPlacedAtTheCentreOfAllParts)
{
    OVExtrudeBuilder builder;
    builder.SetLatLonData(1);
    OVGeoPolygon3D polygon;
    std::vector<OVPoint3d> west = {{10.0, 50.0, 4}, {10.001, 50.0, 4}, {10.001, 50.001, 4}, {10.0, 50.001, 4}};
    std::vector<OVPoint3d> east = {{10.003, 50.002, 6}, {10.004, 50.002, 6}, {10.004, 50.003, 6}};
    polygon.AddPart(west.data(), 4);
    polygon.AddPart(east.data(), 3);
    // Heights are relative to each part's own base: west stands on 4 and reaches 12, east stands
    // on 6 and reaches 9. The model as a whole spans 4 to 12.
    builder.ConvertPolygonToModel(Model("geo.qcm").c_str(), &polygon, Heights({8.0, 3.0}), 0, 1, kWall, kBottom, kTop);
    const auto model = LoadModel(dir.file("geo.qcm"));
    ASSERT_EQ(model->GetMeshCount(), 6);
    EXPECT_EQ(model->IsCoordInfoValid(), 1);
    // Longitudes run from 10.0 to 10.004 and latitudes from 50.0 to 50.003, so the common centre
    // is (10.002, 50.0015). West alone would give 10.0005. The z is the lowest base, 4.
    EXPECT_NEAR(model->GetGeoCoordPos().x, 10.002, 1e-12);
    EXPECT_NEAR(model->GetGeoCoordPos().y, 50.0015, 1e-12);
    EXPECT_EQ(model->GetGeoCoordPos().z, 4.0);
    EXPECT_EQ(model->GetBBox().GetMin().z, 4.0);
    EXPECT_EQ(model->GetBBox().GetMax().z, 12.0);
    // With the bottom flag set, each part contributes bottom, strip and top, so the tops are
    // meshes 2 and 5.
    ExpectMeshZRange(*model->GetMesh(2), 12, 12);
    ExpectMeshZRange(*model->GetMesh(5), 9, 9);
    // The geocentric frame is centred on the bounds of both parts together.
    const OVBBox box = model->ComputeVerticesBBox();
    EXPECT_NEAR(box.GetMin().x + box.GetMax().x, 0.0, 1e-3);
    EXPECT_NEAR(box.GetMin().y + box.GetMax().y, 0.0, 1e-3);
    const Solid solid = Examine(*model);
    EXPECT_EQ(solid.nOpenEdges, 0);
    // Only the sign is checked: the vertices are in geocentric x and y, so the volume does not
    // follow simply from the degrees given above.
    EXPECT_GT(solid.dVolume, 0.0);
}

TEST_F(OVExtrudeBuilderTest, RepeatedAndClosingPointsGiveTheSameFile)
{
    OVExtrudeBuilder builder;
    std::vector<OVPoint3d> open = LShape();
    std::vector<OVPoint3d> closed = LShape();
    closed.push_back(closed.front());
    // Doubled and tripled corners inside the ring, and the first corner twice at the end. Taking
    // the repeats out of these 11 points leaves the 6 of the open ring.
    std::vector<OVPoint3d> repeats = {open[0], open[1], open[1], open[2], open[3], open[3], open[3],
                                      open[4], open[5], open[0], open[0]};
    builder.ConvertPolygonToModel(Model("open.qcm").c_str(), open.data(), 6, 3.0, 0, 1, kWall, kBottom, kTop);
    builder.ConvertPolygonToModel(Model("closed.qcm").c_str(), closed.data(), 7, 3.0, 0, 1, kWall, kBottom, kTop);
    builder.ConvertPolygonToModel(Model("rep.qcm").c_str(), repeats.data(), 11, 3.0, 0, 1, kWall, kBottom, kTop);
    // Comparing bytes covers everything in the file at once. It also means that the output must
    // not depend on the model's own file name, as the three names differ.
    const std::string bytes = ovtest::ReadFileBytes(Model("open.qcm"));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, ovtest::ReadFileBytes(Model("closed.qcm")));
    EXPECT_EQ(bytes, ovtest::ReadFileBytes(Model("rep.qcm")));
}

TEST_F(OVExtrudeBuilderTest, UnusableRingsWriteNothing)
{
    OVExtrudeBuilder builder;
    std::vector<OVPoint3d> huge;
    // The <= yields kMaxRingPoints + 1 points. They sit at different angles on a circle, so none
    // is a repeat that could be dropped.
    for (int i = 0; i <= OVExtrudeBuilder::kMaxRingPoints; ++i) { // one point too many for 16-bit walls
        const double a = i * 2 * M_PI / (OVExtrudeBuilder::kMaxRingPoints + 1);
        huge.emplace_back(100 * std::cos(a), 100 * std::sin(a), 0);
    }
    // Rings that leave fewer than three distinct points, enclose no area, are too long or hold
    // values a float vertex cannot store. The second case has three entries but just two distinct
    // points, as the last one only closes the ring.
    const std::vector<std::vector<OVPoint3d>> bad = {
        {{0, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}},
        {{3, 3, 1}, {3, 3, 1}, {3, 3, 1}, {3, 3, 1}},
        {{0, 0, 0}, {5, 5, 0}, {10, 10, 0}}, // zero area
        huge,
        {{0, 0, 0}, {10, 0, NAN}, {10, 10, 0}, {0, 10, 0}},
        {{0, 0, 0}, {10, 0, 0}, {INFINITY, 10, 0}, {0, 10, 0}},
        {{0, 0, 0}, {1e300, 0, 0}, {1e300, 1e300, 0}, {0, 1e300, 0}}, // no float can hold it
    };
    for (size_t i = 0; i <= bad.size(); ++i) {
        SCOPED_TRACE(i);
        // The last case: a good square with a height that is not a number.
        std::vector<OVPoint3d> ring = i < bad.size() ? bad[i] : Square();
        const double dHeight = i < bad.size() ? 5.0 : NAN;
        builder.ConvertPolygonToModel(dir.file("bad.qcm").c_str(), ring.data(), static_cast<int>(ring.size()), dHeight,
                                      0, 1, kWall, kBottom, kTop, OVArray<OVTextureParam>(), OVTextureParam(),
                                      OVTextureParam(), "tex");
        EXPECT_FALSE(Exists(dir.file("bad.qcm")));
        // A refused ring must not leave an empty texture folder behind either.
        EXPECT_FALSE(Exists(dir.file("tex")));
    }
    // The cast selects the overload for a ring of points; the null polygon further down does the
    // same for the other one.
    builder.ConvertPolygonToModel(dir.file("bad.qcm").c_str(), static_cast<OVPoint3d*>(nullptr), 4, 5.0, 0, 1, kWall,
                                  kBottom, kTop);
    OVGeoPolygon3D polygon;
    std::vector<OVPoint3d> two = {{0, 0, 0}, {1, 1, 0}};
    polygon.AddPart(two.data(), 2);
    // The only part has two points, so nothing usable remains and no file may appear, even though
    // the polygon itself is valid.
    builder.ConvertPolygonToModel(dir.file("bad.qcm").c_str(), &polygon, OVArray<double>(), 0, 1, kWall, kBottom, kTop);
    std::vector<OVPoint3d> square = Square();
    polygon.AddPart(square.data(), 4); // usable, but its height is not a number
    // The square is the second part and so takes the second height, NAN. The 1.0 belongs to the
    // skipped part and must not be used in its place.
    builder.ConvertPolygonToModel(dir.file("bad.qcm").c_str(), &polygon, Heights({1.0, NAN}), 0, 1, kWall, kBottom,
                                  kTop);
    builder.ConvertPolygonToModel(dir.file("bad.qcm").c_str(), static_cast<OVGeoPolygon3D*>(nullptr),
                                  OVArray<double>(), 0, 1, kWall, kBottom, kTop);
    EXPECT_FALSE(Exists(dir.file("bad.qcm")));
}

TEST_F(OVExtrudeBuilderTest, PolygonPartsTakeTheirHeights)
{
    OVExtrudeBuilder builder;
    OVGeoPolygon3D polygon;
    std::vector<OVPoint3d> a = Square(), b = Square(), c = LShape();
    for (auto& p : b) {
        p.x += 20;
    }
    for (auto& p : c) {
        p.y += 20;
    }
    polygon.AddPart(a.data(), 4);
    polygon.AddPart(b.data(), 4);
    polygon.AddPart(c.data(), 6);
    // One height for three parts: it applies to the parts beyond the end of the list too, so all
    // three tops are expected at 5.
    builder.ConvertPolygonToModel(Model("p.qcm").c_str(), &polygon, Heights({5.0}), 0, 0, kWall, kBottom, kTop);
    auto model = LoadModel(Model("p.qcm"));
    ASSERT_EQ(model->GetMeshCount(), 6); // strip and top per part
    // Without bottoms each part gives a strip and then a top, which puts the tops at the odd
    // indices.
    for (int k : {1, 3, 5}) {
        ExpectMeshZRange(*model->GetMesh(k), 5, 5);
    }
    // Overall bounds 0..30 x 0..30, centred.
    EXPECT_EQ(model->GetBBox().GetMin(), OVVec3d(-15, -15, 0));
    EXPECT_EQ(model->GetBBox().GetMax(), OVVec3d(15, 15, 5));
    EXPECT_EQ(model->GetProCoordPos(), OVPoint3d(15, 15, 0));
    // Parts are shifted by the common centre, so the first square starts at 0 - 15 = -15. Centred
    // on itself it would start at -5 and the parts would overlap.
    EXPECT_FLOAT_EQ(model->GetMesh(0)->ComputeBBox().GetMin().x, -15.0f);

    // An empty list means height 0, and the model is still written, with its tops at the level of
    // the base.
    builder.ConvertPolygonToModel(Model("p0.qcm").c_str(), &polygon, OVArray<double>(), 0, 0, kWall, kBottom, kTop);
    // The loaded model is a temporary that lives until the end of the full expression, long enough
    // for the check. A mesh reference kept beyond this statement would dangle.
    ExpectMeshZRange(*LoadModel(Model("p0.qcm"))->GetMesh(1), 0, 0);

    // A first part of two points is skipped but still counts: the next part uses heights[1].
    OVGeoPolygon3D second;
    std::vector<OVPoint3d> two = {{0, 0, 0}, {1, 1, 0}};
    second.AddPart(two.data(), 2);
    second.AddPart(a.data(), 4);
    builder.ConvertPolygonToModel(Model("p1.qcm").c_str(), &second, Heights({1.0, 7.0}), 0, 0, kWall, kBottom, kTop);
    model = LoadModel(Model("p1.qcm"));
    ASSERT_EQ(model->GetMeshCount(), 2);
    ExpectMeshZRange(*model->GetMesh(1), 7, 7);
}

TEST_F(OVExtrudeBuilderTest, PlacementLocalProjectedAndLatLon)
{
    // The projection manager is one instance shared by the whole process, so it is reset before
    // and after the test to keep projections from leaking between tests.
    OVProjManager::Instance()->Reset();
    std::vector<OVPoint3d> ring = {{1000, 2000, 7}, {1010, 2000, 7}, {1010, 2010, 7}, {1000, 2010, 7}};

    OVExtrudeBuilder local;
    local.SetAltitudeMode(AM_RelativeToGround);
    auto model = ExtrudeRing(local, Model("local.qcm"), ring, 3.0);
    EXPECT_EQ(model->IsCoordInfoValid(), 0);
    // Without a projection there is no longitude or latitude to give, so x and y are 0. The base
    // height 7 is kept, and the centre of the ring, (1005, 2005), goes into the projected
    // position.
    EXPECT_EQ(model->GetGeoCoordPos(), OVPoint3d(0, 0, 7));
    EXPECT_EQ(model->GetProCoordPos(), OVPoint3d(1005, 2005, 7));
    EXPECT_EQ(model->GetQCMOffsetMeters(), OVVec3d(0, 0, 0));
    EXPECT_EQ(model->GetAltitudeMode(), AM_RelativeToGround);
    EXPECT_EQ(model->GetPosition(), OVPoint3d()); // no position for local models

    // The given origin replaces the centre in x and y only: its z of 50 is ignored and the base
    // height 7 stays. The offset leads from the origin to the centre: 1005 - 1000 = 5 and 2005 -
    // 1990 = 15.
    local.SetOrg(OVPoint3d(1000, 1990, 50));
    local.SetUseOrg(1);
    model = ExtrudeRing(local, Model("org.qcm"), ring, 3.0);
    EXPECT_EQ(model->GetProCoordPos(), OVPoint3d(1000, 1990, 7));
    EXPECT_EQ(model->GetQCMOffsetMeters(), OVVec3d(5, 15, 0));
    EXPECT_EQ(model->GetOffsetMeters(), OVVec3d(5, 15, 0));

    // Equirectangular sphere: lon = x / R, lat = y / R (radians).
    const double R = 6378137.0, K = 57.29577951308232;
    OVExtrudeBuilder projected;
    ASSERT_EQ(projected.SetProject("+proj=eqc +R=6378137 +units=m +no_defs +type=crs"), 1);
    projected.SetAltitudeMode(AM_Absolute);
    projected.SetOrg(OVPoint3d(1000, 1990, 0));
    projected.SetUseOrg(1);
    // Another object selects another projection meanwhile; the builder still uses its own.
    OVExtrudeBuilder other;
    ASSERT_EQ(other.SetProject("+proj=eqc +R=1000 +units=m +no_defs +type=crs"), 1);
    // If the builder used the projection chosen last, with R=1000, the longitude would come out
    // near 57.3 degrees. With its own radius, x = 1000 gives about 0.00898 degrees.
    model = ExtrudeRing(projected, Model("proj.qcm"), ring, 3.0);
    EXPECT_EQ(model->IsCoordInfoValid(), 1);
    EXPECT_NEAR(model->GetGeoCoordPos().x, 1000 / R * K, 1e-9);
    EXPECT_NEAR(model->GetGeoCoordPos().y, 1990 / R * K, 1e-9);
    EXPECT_EQ(model->GetGeoCoordPos().z, 7.0);
    EXPECT_EQ(model->GetPosition(), model->GetGeoCoordPos());
    EXPECT_EQ(model->GetProCoordPos(), OVPoint3d(1000, 1990, 7));
    EXPECT_EQ(model->GetQCMOffsetMeters(), OVVec3d(5, 15, 0));
    EXPECT_EQ(model->GetAltitudeMode(), AM_Absolute);

    // A refused definition leaves the builder without a projection: local placement.
    EXPECT_EQ(projected.SetProject("not a projection"), 0);
    // The second refusal, for a file that does not exist, must likewise leave no projection, which
    // the local placement of the next model confirms.
    EXPECT_EQ(projected.SetProjectFile(dir.file("missing.prj").c_str()), 0);
    model = ExtrudeRing(projected, Model("refused.qcm"), ring, 3.0);
    EXPECT_EQ(model->IsCoordInfoValid(), 0);
    ovtest::WriteFileBytes(dir.file("eqc.prj"), "+proj=eqc +R=6378137 +units=m +no_defs +type=crs\n");
    // A refusal is not final: a valid definition, here read from a file ending in a newline, gives
    // the builder a projection again. Origin and its use flag are still set from before, so the
    // latitude again comes from y = 1990.
    EXPECT_EQ(projected.SetProjectFile(dir.file("eqc.prj").c_str()), 1);
    model = ExtrudeRing(projected, Model("file.qcm"), ring, 3.0);
    EXPECT_NEAR(model->GetGeoCoordPos().y, 1990 / R * K, 1e-9);

    // Longitude/latitude input: geographic position at the centre of the bounds, vertices in
    // geocentric x and y, centred.
    OVExtrudeBuilder latlon;
    latlon.SetLatLonData(1);
    std::vector<OVPoint3d> geo = {{117.0, 31.0, 2}, {117.001, 31.0, 2}, {117.001, 31.001, 2}, {117.0, 31.001, 2}};
    model = ExtrudeRing(latlon, Model("geo.qcm"), geo, 10.0);
    EXPECT_EQ(model->IsCoordInfoValid(), 1);
    EXPECT_NEAR(model->GetGeoCoordPos().x, 117.0005, 1e-12);
    EXPECT_NEAR(model->GetGeoCoordPos().y, 31.0005, 1e-12);
    EXPECT_EQ(model->GetGeoCoordPos().z, 2.0);
    EXPECT_EQ(model->GetPosition(), model->GetGeoCoordPos());
    // Start values beyond any real coordinate, so that the first point replaces all four.
    double dMinX = 1e300, dMaxX = -1e300, dMinY = 1e300, dMaxY = -1e300;
    for (const auto& p : geo) {
        // Recomputes the bounds independently of the builder, on a sphere of the same radius. They
        // are taken from the converted points, because the centre in geocentric x and y need not
        // be the converted centre of the degrees.
        const OVVec3d v = OVMath::SphericalToCartesianD(p.x, p.y, 6378137.0);
        dMinX = std::min(dMinX, v.x), dMaxX = std::max(dMaxX, v.x);
        dMinY = std::min(dMinY, v.y), dMaxY = std::max(dMaxY, v.y);
    }
    const OVVec3d v0 = OVMath::SphericalToCartesianD(117.0, 31.0, 6378137.0);
    const float* top = model->GetMesh(2)->GetVertices();
    // Vertex 0 of the top is expected to be the ring's first point, so it must equal that point's
    // geocentric position less the centre of the bounds.
    EXPECT_FLOAT_EQ(top[0], static_cast<float>(v0.x - (dMinX + dMaxX) / 2));
    EXPECT_FLOAT_EQ(top[1], static_cast<float>(v0.y - (dMinY + dMaxY) / 2));
    OVProjManager::Instance()->Reset();
}

// Copies share the projection id; when one copy replaces it, the registry entry is gone and the
// other copy must not take whatever projection happens to be current.
TEST_F(OVExtrudeBuilderTest, CopyWhoseProjectionWasReleasedIsPlacedWithoutIt)
{
    OVProjManager::Instance()->Reset();
    std::vector<OVPoint3d> ring = {{1000, 2000, 7}, {1010, 2000, 7}, {1010, 2010, 7}, {1000, 2010, 7}};
    const double K = 57.29577951308232;
    OVExtrudeBuilder original;
    ASSERT_EQ(original.SetProject("+proj=eqc +R=6378137 +units=m +no_defs +type=crs"), 1);
    OVExtrudeBuilder copy(original);
    // The order matters: the copy is made while both hold the same projection, and replacing it
    // through the copy removes the entry the original still refers to. The projection now current
    // is the one with R=1000.
    ASSERT_EQ(copy.SetProject("+proj=eqc +R=1000 +units=m +no_defs +type=crs"), 1);

    auto model = ExtrudeRing(original, Model("released.qcm"), ring, 3.0);
    // The original must fall back to local placement. Picking up the copy's current projection
    // would make the coordinate information valid and the position wrong by a factor of thousands.
    EXPECT_EQ(model->IsCoordInfoValid(), 0);
    EXPECT_EQ(model->GetGeoCoordPos(), OVPoint3d(0, 0, 7));
    EXPECT_EQ(model->GetProCoordPos(), OVPoint3d(1005, 2005, 7));

    // Longitude and latitude input needs no projection, so the lost one does not matter and the
    // position is valid again.
    original.SetLatLonData(1);
    std::vector<OVPoint3d> geo = {{117.0, 31.0, 2}, {117.001, 31.0, 2}, {117.001, 31.001, 2}, {117.0, 31.001, 2}};
    model = ExtrudeRing(original, Model("released_latlon.qcm"), geo, 3.0);
    EXPECT_EQ(model->IsCoordInfoValid(), 1);
    EXPECT_NEAR(model->GetGeoCoordPos().x, 117.0005, 1e-12);

    model = ExtrudeRing(copy, Model("copy.qcm"), ring, 3.0);
    EXPECT_EQ(model->IsCoordInfoValid(), 1);
    // No origin is set, so the centre x of 1005 is converted: 1.005 radians on the sphere of
    // radius 1000, about 57.58 degrees. This shows that the copy's own projection works.
    EXPECT_NEAR(model->GetGeoCoordPos().x, 1005.0 / 1000.0 * K, 1e-9);
    OVProjManager::Instance()->Reset();
}

TEST_F(OVExtrudeBuilderTest, ValidatorAcceptsExtrudedModels)
{
    const std::string strBrick = MakeImage(dir, "brick.png");
    OVExtrudeBuilder builder;
    std::vector<std::string> files;
    std::vector<OVPoint3d> l = LShape(), sq = Square();
    builder.ConvertPolygonToModel(Model("l.qcm").c_str(), l.data(), 6, 12.0, 0, 1, kWall, kBottom, kTop);
    // Three textures for four points give two quads and a strip over the remaining two edges. The
    // second quad has no texture, so the file mixes textured and plain meshes.
    builder.ConvertPolygonToModel(Model("t.qcm").c_str(), sq.data(), 4, 4.0, 0, 1, kWall, kBottom, kTop,
                                  Textures({OVTextureParam(strBrick.c_str(), 2, 1), OVTextureParam(),
                                            OVTextureParam(strBrick.c_str(), 1, 1)}),
                                  OVTextureParam(strBrick.c_str(), 1, 1), OVTextureParam(strBrick.c_str(), 1, 1),
                                  "Texture");
    // Height 0 is accepted, unlike NAN: the walls shrink to triangles without area, and the file
    // must still be valid glTF.
    builder.ConvertPolygonToModel(Model("flat.qcm").c_str(), sq.data(), 4, 0.0, 0, 1, kWall, kBottom, kTop);
    for (const char* name : {"l.qcm", "t.qcm", "flat.qcm"}) {
        ASSERT_TRUE(Exists(dir.file(name))) << name;
        const ovmodeltest::ValidationResult r = ovmodeltest::ValidateGltf(dir.file(name));
        // Skipping ends the test at the first file, because the reason would be the same for the
        // others. It is what makes a missing validator visible in the test results.
        if (!r.bAvailable) {
            GTEST_SKIP() << "glTF validation not run: " << r.strWhy;
        }
        EXPECT_EQ(r.nErrors, 0) << name << "\n" << r.strReport;
    }
}

TEST(OVExtrudeParam, CopiesEveryFieldAndSurvivesSelfAssignment)
{
    OVExtrudeParam param;
    EXPECT_TRUE(param.m_colorWall == OVColor3(0.6f, 0.6f, 0.6f, 1.0f));
    EXPECT_EQ(param.m_dHeight, 0.0);
    param.m_dHeight = 12.0;
    param.m_bBottom = 1;
    param.m_arrWallTexture.Add(OVTextureParam("a.jpg", 2, 3));
    param.m_texTop.SetTexturePath("top.jpg");
    param.m_strTextureDir = "Texture";
    OVExtrudeParam copy(param);
    EXPECT_EQ(copy.m_dHeight, 12.0);
    // Asserted before element 0 is read, since a copy that lost the array would otherwise be
    // indexed out of range.
    ASSERT_EQ(copy.m_arrWallTexture.GetSize(), 1);
    EXPECT_EQ(copy.m_arrWallTexture[0].GetVSize(), 3.0f);
    OVExtrudeParam other;
    // The target starts with two textures of its own, so assignment has to replace them. Appending
    // would leave three, and a copy that kept old entries two.
    other.m_arrWallTexture.Add(OVTextureParam("x.jpg", 1, 1));
    other.m_arrWallTexture.Add(OVTextureParam("y.jpg", 1, 1));
    other = param;
    EXPECT_EQ(other.m_arrWallTexture.GetSize(), 1);
    EXPECT_STREQ(other.m_texTop.GetTexturePath().c_str(), "top.jpg");
    // *&other is other itself, written so that compilers that warn about plain self-assignment
    // stay quiet. An assignment that cleared its array before copying would end up with no
    // textures here.
    other = *&other;
    EXPECT_EQ(other.m_arrWallTexture.GetSize(), 1);
    EXPECT_STREQ(other.m_strTextureDir.c_str(), "Texture");
}
