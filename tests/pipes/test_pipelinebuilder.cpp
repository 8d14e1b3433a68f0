// OVPipelineBuilder's single pipes: point preparation, placement, georeference and the saved model
// files, read back and checked by the glTF validator.
#include "ovmodeltestutil.h"
#include "ovgeomodel.h"
#include "ovgeopolyline3d.h"
#include "ovmath.h"
#include "ovpipelinebuilder.h"
#include "ovprojmanager.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace OVC;

namespace {

const OVColor3 kColour(0.2f, 0.4f, 0.6f, 0.8f);

bool Exists(const std::string& strPath)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0;
}

class PreCheck : public OVPipelineBuilder
{
public:
    using OVPipelineBuilder::PreCheckPoints;
};

class OVPipelineBuilderTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Every file the test wrote must be a valid glTF model.
        if (m_files.empty()) {
            return;
        }
        const std::vector<ovmodeltest::ValidationResult> results = ovmodeltest::ValidateGltfFiles(m_files);
        for (size_t i = 0; i < results.size(); ++i) {
            if (!results[i].bAvailable) {
                std::printf("glTF validation skipped: %s\n", results[i].strWhy.c_str());
                return;
            }
            EXPECT_EQ(results[i].nErrors, 0) << m_files[i] << "\n" << results[i].strReport;
        }
    }

    std::string Path(const std::string& strName) { return m_dir.file(strName); }

    // Builds the pipe and reads the file back; null (and a test failure) when none was written.
    std::unique_ptr<OVGeoModel> Pipe(OVPipelineBuilder& builder, const std::string& strName,
                                     const std::vector<OVPoint3d>& points, double dRadius = 1.0, int nSlices = 10)
    {
        const std::string strPath = Path(strName);
        builder.ConvertPipelineToModel(strPath.c_str(), points.data(), static_cast<int>(points.size()), dRadius,
                                       kColour, nSlices, 4);
        return Load(strPath);
    }

    std::unique_ptr<OVGeoModel> Load(const std::string& strPath)
    {
        auto model = std::make_unique<OVGeoModel>();
        if (model->Load(strPath.c_str()) != 1) {
            ADD_FAILURE() << "no model at " << strPath;
            return nullptr;
        }
        m_files.push_back(strPath);
        return model;
    }

    ovtest::TempDir m_dir;
    std::vector<std::string> m_files;
};

} // namespace

TEST_F(OVPipelineBuilderTest, DefaultsAndSetters)
{
    OVPipelineParam param;
    EXPECT_TRUE(param.m_strName.IsEmpty());
    EXPECT_EQ(param.m_dRadius, 1.0);
    EXPECT_EQ(param.m_color, OVColor3::White);
    EXPECT_EQ(param.m_nSlice, 10);
    EXPECT_EQ(param.m_nCornerSlice, 4);
    param.m_strName = "a";
    OVPipelineParam copy(param), assigned;
    assigned = param;
    EXPECT_EQ(copy.m_strName, OVString("a"));
    EXPECT_EQ(assigned.m_strName, OVString("a"));

    OVPipelineBuilder builder;
    EXPECT_EQ(builder.IsUseOrg(), 0);
    EXPECT_EQ(builder.IsLatLonData(), 0);
    EXPECT_EQ(builder.GetJunctionColor(), OVColor3::White);
    EXPECT_EQ(builder.GetJunctionSlice(), 10);
    EXPECT_EQ(builder.GetJunctionCornerSlice(), 4);
    EXPECT_EQ(builder.GetJunctionType(), PJT_Elbow);
    EXPECT_EQ(builder.GetJunctionEqualTolerance(), 1e-10);
    builder.SetOrg(OVPoint3d(1, 2, 3));
    EXPECT_EQ(builder.GetOrg(), OVPoint3d(1, 2, 3));
    builder.SetJunctionType(PJT_None);
    EXPECT_EQ(builder.GetJunctionType(), PJT_None);
}

// A straight pipe in local metres: two rings, placed at its bottom centre, geographic position
// (0, 0, bottom height) and not valid; vertices re-based onto the bottom centre; the material.
TEST_F(OVPipelineBuilderTest, StraightLocalPipe)
{
    OVPipelineBuilder builder;
    auto model = Pipe(builder, "straight.qcm", {{1000, 2000, 7}, {1010, 2000, 7}}, 1.0, 8);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetMeshCount(), 1);
    const OVSimpleMesh& mesh = *model->GetMesh(0);
    EXPECT_EQ(mesh.GetVerticesCount(), 16u);
    EXPECT_EQ(mesh.GetIndexesCount(), 48u);
    EXPECT_EQ(mesh.GetVertexOptions(), 0x81);
    EXPECT_EQ(model->IsCoordInfoValid(), 0);
    const OVPoint3d pos = model->GetProCoordPos();
    EXPECT_NEAR(pos.x, 1005, 1e-6);
    EXPECT_NEAR(pos.y, 2000, 1e-6);
    EXPECT_NEAR(pos.z, 6, 1e-6); // axis height 7 less the radius
    EXPECT_EQ(model->GetGeoCoordPos(), OVPoint3d(0, 0, pos.z));
    const OVBBox box = model->ComputeVerticesBBox();
    EXPECT_NEAR(box.GetMin().z, 0.0, 1e-5);
    EXPECT_NEAR(box.GetMax().z, 2.0, 1e-5);
    EXPECT_NEAR(box.GetMin().x, -5.0, 1e-5);
    EXPECT_NEAR(box.GetMax().x, 5.0, 1e-5);
    EXPECT_NEAR(box.GetCenter().y, 0.0, 1e-5);
    ASSERT_EQ(model->GetMaterialCount(), 1);
    EXPECT_EQ(model->GetMaterial(0)->GetDiffuse(), kColour);
    EXPECT_EQ(model->GetMaterial(0)->GetAmbient(), OVColor3(0, 0, 0, 1));
    EXPECT_EQ(mesh.GetMaterialID(), 0);
    // Every vertex 1 from the axis (y = 0, z = 1 after re-basing), normals away from it.
    for (unsigned int i = 0; i < mesh.GetVerticesCount(); ++i) {
        const float* v = mesh.GetVertices() + 3 * i;
        const float* n = mesh.GetNormals() + 3 * i;
        EXPECT_NEAR(std::hypot(v[1], v[2] - 1.0), 1.0, 1e-5);
        EXPECT_NEAR(n[1], v[1], 1e-5);
        EXPECT_NEAR(n[2], v[2] - 1.0, 1e-5);
    }
}

// An L-shaped pipe with a rounded corner; a closed polyline loses its repeated last point;
// repeats are dropped before the corners are rounded.
TEST_F(OVPipelineBuilderTest, CornersAndRepeatedPoints)
{
    struct Case
    {
        const char* szName;
        std::vector<OVPoint3d> points;
        unsigned int nRings;
    };
    const Case cases[] = {
        {"l.qcm", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 7},
        {"repeats.qcm", {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {10, 0, 1e-11}, {10, 10, 0}, {10, 10, 0}}, 7},
        {"closed.qcm", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, 12},
        {"collinear.qcm", {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, 2}, // straight through the middle point
        {"riser.qcm", {{0, 0, 0}, {0, 10, 0}, {0, 10, 20}, {5, 10, 20}}, 12},
    };
    OVPipelineBuilder builder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        auto model = Pipe(builder, c.szName, c.points, 1.0, 12);
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->GetMeshCount(), 1);
        EXPECT_EQ(model->GetMesh(0)->GetVerticesCount(), 12 * c.nRings);
    }
    // The L: bounds of a tube of radius 1 around (0,0)-(10,0)-(10,10), re-based onto its bottom
    // centre; the corner rounded, so no vertex lies beyond the outer corner's arc.
    auto model = Load(Path("l.qcm"));
    ASSERT_NE(model, nullptr);
    const OVBBox box = model->ComputeVerticesBBox();
    EXPECT_NEAR(box.GetSize().x, 11.0, 1e-4);
    EXPECT_NEAR(box.GetSize().y, 11.0, 1e-4);
    EXPECT_NEAR(box.GetSize().z, 2.0, 1e-4);
    EXPECT_NEAR(model->GetProCoordPos().x, 5.5, 1e-4); // box x from 0 to 11
    EXPECT_NEAR(model->GetProCoordPos().y, 4.5, 1e-4); // y from -1 to 10
    EXPECT_NEAR(model->GetProCoordPos().z, -1.0, 1e-4);
}

// With the user origin: the planar position is the origin's x and y at the bottom height, and
// the vertices lie around the pipe's place relative to the origin.
TEST_F(OVPipelineBuilderTest, UserOrigin)
{
    OVPipelineBuilder builder;
    builder.SetOrg(OVPoint3d(1000, 1990, 50));
    builder.SetUseOrg(1);
    auto model = Pipe(builder, "org.qcm", {{1000, 2000, 7}, {1010, 2000, 7}}, 1.0, 8);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetOrg(), OVPoint3d(1000, 1990, 0));
    EXPECT_NEAR(model->GetProCoordPos().x, 1000, 1e-9);
    EXPECT_NEAR(model->GetProCoordPos().y, 1990, 1e-9);
    EXPECT_NEAR(model->GetProCoordPos().z, 6, 1e-6);
    EXPECT_EQ(model->IsCoordInfoValid(), 0);
    const OVBBox box = model->ComputeVerticesBBox();
    EXPECT_NEAR(box.GetCenter().x, 5.0, 1e-5);
    EXPECT_NEAR(box.GetCenter().y, 10.0, 1e-5);
    EXPECT_NEAR(box.GetMin().z, 0.0, 1e-5);
}

// With a projection: the geographic position is the inverse of the planar one, with the
// builder's own projection even when another object has selected another meanwhile.
TEST_F(OVPipelineBuilderTest, ProjectedPlacement)
{
    const double R = 6378137.0, K = 57.29577951308232;
    OVPipelineBuilder builder;
    ASSERT_EQ(builder.SetProject("+proj=eqc +R=6378137 +units=m +no_defs +type=crs"), 1);
    OVProjManager* pManager = OVProjManager::Instance();
    // Registered and made current at once, as by every model generator.
    ASSERT_GT(pManager->GetCurrentProject(), 0);
    OVProjectItem current;
    ASSERT_EQ(pManager->GetProjectItem(pManager->GetCurrentProject(), current), 1);
    EXPECT_EQ(current.m_strDefinition, OVString("+proj=eqc +R=6378137 +units=m +no_defs +type=crs"));
    const int nOther = pManager->AddProject("+proj=eqc +R=1000 +units=m +no_defs +type=crs");
    ASSERT_EQ(pManager->SetProject(nOther), 1);
    auto model = Pipe(builder, "proj.qcm", {{100000, 200000, 7}, {100010, 200000, 7}}, 1.0, 8);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->IsCoordInfoValid(), 1);
    const OVPoint3d pos = model->GetProCoordPos();
    EXPECT_NEAR(pos.x, 100005, 1e-6);
    EXPECT_NEAR(model->GetGeoCoordPos().x, pos.x / R * K, 1e-9);
    EXPECT_NEAR(model->GetGeoCoordPos().y, pos.y / R * K, 1e-9);
    EXPECT_EQ(model->GetGeoCoordPos().z, pos.z);

    // A refused definition leaves the builder without a projection.
    EXPECT_EQ(builder.SetProject("not a projection"), 0);
    model = Pipe(builder, "unproj.qcm", {{100000, 200000, 7}, {100010, 200000, 7}}, 1.0, 8);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->IsCoordInfoValid(), 0);
    EXPECT_EQ(model->GetGeoCoordPos(), OVPoint3d(0, 0, model->GetProCoordPos().z));

    // From a projection file; a missing file changes nothing.
    ovtest::WriteFileBytes(Path("eqc.prj"), "+proj=eqc +R=6378137 +units=m +no_defs +type=crs");
    EXPECT_EQ(builder.SetProjectFile(Path("missing.prj").c_str()), 0);
    EXPECT_EQ(builder.SetProjectFile(Path("eqc.prj").c_str()), 1);
    model = Pipe(builder, "file.qcm", {{100000, 200000, 7}, {100010, 200000, 7}}, 1.0, 8);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->IsCoordInfoValid(), 1);
    EXPECT_NEAR(model->GetGeoCoordPos().x, 100005 / R * K, 1e-9);

    // A copy that replaces the shared projection releases it: the original then has none, and
    // does not take the copy's.
    OVPipelineBuilder copy(builder);
    ASSERT_EQ(copy.SetProject("+proj=eqc +R=1000 +units=m +no_defs +type=crs"), 1);
    model = Pipe(builder, "released.qcm", {{100000, 200000, 7}, {100010, 200000, 7}}, 1.0, 8);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->IsCoordInfoValid(), 0);
    EXPECT_EQ(model->GetGeoCoordPos(), OVPoint3d(0, 0, model->GetProCoordPos().z));
    model = Pipe(copy, "copy.qcm", {{100000, 200000, 7}, {100010, 200000, 7}}, 1.0, 8);
    ASSERT_NE(model, nullptr);
    // 100.005 radians of longitude, brought into -180..180 degrees.
    EXPECT_NEAR(model->GetGeoCoordPos().x, std::remainder(100005 / 1000.0, 2 * M_PI) * K, 1e-6);
}

// Longitude/latitude input: geographic position at the centre of the input's box and its lowest
// height; every point turned into the planar frame on one sphere, that of the lowest point.
TEST_F(OVPipelineBuilderTest, LatLonPlacement)
{
    OVPipelineBuilder builder;
    builder.SetLatLonData(1);
    const std::vector<OVPoint3d> points = {{10, 45, 120}, {10.001, 45, 100}, {10.001, 45.002, 160}};
    auto model = Pipe(builder, "lonlat.qcm", points, 2.0, 10);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->IsCoordInfoValid(), 1);
    EXPECT_NEAR(model->GetGeoCoordPos().x, 10.0005, 1e-12);
    EXPECT_NEAR(model->GetGeoCoordPos().y, 45.001, 1e-12);
    EXPECT_EQ(model->GetGeoCoordPos().z, 100.0);
    EXPECT_EQ(model->GetMesh(0)->GetVerticesCount(), 70u);

    PreCheck check;
    check.SetLatLonData(1);
    OVPoint3d out[3];
    int nOut = 0;
    OVRect2d rc, rcLatLon;
    double dMinZ = 0, dMaxZ = 0;
    check.PreCheckPoints(points.data(), 3, out, nOut, rc, rcLatLon, dMinZ, dMaxZ);
    ASSERT_EQ(nOut, 3);
    EXPECT_EQ(rcLatLon, OVRect2d(10, 45.002, 10.001, 45));
    EXPECT_EQ(dMinZ, 100.0);
    EXPECT_EQ(dMaxZ, 160.0);
    std::vector<OVVec3d> v;
    for (const OVPoint3d& p : points) {
        v.push_back(OVMath::SphericalToCartesianD(p.x, p.y, 100.0 + 6378137.0));
    }
    for (int i = 1; i < 3; ++i) {
        EXPECT_NEAR(out[i].x - out[0].x, v[static_cast<size_t>(i)].x - v[0].x, 1e-6) << i;
        EXPECT_NEAR(out[i].y - out[0].y, v[static_cast<size_t>(i)].y - v[0].y, 1e-6) << i;
        EXPECT_EQ(out[i].z, points[static_cast<size_t>(i)].z - 100.0);
    }
}

// Input the builder cannot turn into a sound pipe writes no file.
TEST_F(OVPipelineBuilderTest, RefusedInputWritesNothing)
{
    // A zigzag of 1313 points: 1311 rounded corners, 2 + 5 * 1311 = 6557 rings of 10.
    std::vector<OVPoint3d> longLine;
    for (int i = 0; i < 1313; ++i) {
        longLine.push_back(OVPoint3d(10 * i, 10 * (i % 2), 0));
    }
    const double dNaN = std::nan("");
    struct Case
    {
        const char* szWhat;
        std::vector<OVPoint3d> points;
        double dRadius;
        int nSlices;
    };
    const std::vector<OVPoint3d> two = {{0, 0, 0}, {10, 0, 0}};
    const Case cases[] = {
        {"one point", {{1, 2, 3}}, 1.0, 10},
        {"all points equal", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3 + 1e-12}}, 1.0, 10},
        {"no slices", two, 1.0, 0},
        {"negative slices", two, 1.0, -4},
        {"two slices", two, 1.0, 2},
        {"zero radius", two, 0.0, 10},
        {"negative radius", two, -1.0, 10},
        {"radius not a number", two, dNaN, 10},
        {"infinite radius", two, HUGE_VAL, 10},
        {"coordinate not a number", {{0, 0, 0}, {dNaN, 0, 0}, {10, 10, 0}}, 1.0, 10},
        {"huge coordinate", {{0, 0, 0}, {1e300, 0, 0}}, 1.0, 10},
        {"beyond 65535 vertices", longLine, 1.0, 10},
    };
    OVPipelineBuilder builder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const std::string strPath = Path("refused.qcm");
        builder.ConvertPipelineToModel(strPath.c_str(), c.points.data(), static_cast<int>(c.points.size()),
                                       c.dRadius, kColour, c.nSlices, 4);
        EXPECT_FALSE(Exists(strPath));
    }
    builder.ConvertPipelineToModel(Path("null.qcm").c_str(), static_cast<const OVPoint3d*>(nullptr), 5, 1.0,
                                   kColour, 10, 4);
    builder.ConvertPipelineToModel(Path("null.qcm").c_str(), static_cast<OVGeoPolyline3D*>(nullptr), 1.0, kColour,
                                   10, 4);
    OVGeoPolyline3D empty;
    builder.ConvertPipelineToModel(Path("null.qcm").c_str(), &empty, 1.0, kColour, 10, 4);
    EXPECT_FALSE(Exists(Path("null.qcm")));
    // The longest zigzag that still fits: 1310 corners, 6552 rings of 10.
    longLine.resize(1312);
    auto model = Pipe(builder, "longest.qcm", longLine, 1.0, 10);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetMesh(0)->GetVerticesCount(), 65520u);
}

// A polyline's parts become meshes of one model saved once; parts that cannot be built are left
// out, and the model lies around all parts together.
TEST_F(OVPipelineBuilderTest, PolylineParts)
{
    OVGeoPolyline3D line;
    const OVPoint3d first[] = {{0, 0, 5}, {10, 0, 5}, {10, 10, 5}};
    const OVPoint3d lonely[] = {{3, 3, 3}};
    const OVPoint3d second[] = {{20, 0, 0}, {30, 0, 0}};
    line.AddPart(first, 3);
    line.AddPart(lonely, 1);
    line.AddPart(second, 2);
    OVPipelineBuilder builder;
    builder.ConvertPipelineToModel(Path("parts.qcm").c_str(), &line, 1.0, kColour, 12, 4);
    auto model = Load(Path("parts.qcm"));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetMeshCount(), 2);
    EXPECT_EQ(model->GetMesh(0)->GetVerticesCount(), 84u);
    EXPECT_EQ(model->GetMesh(1)->GetVerticesCount(), 24u);
    EXPECT_EQ(model->GetMesh(1)->GetMaterialID(), 0);
    // x from the first tube's flat start at 0 to the second's end at 30; bottom at -1.
    const OVBBox box = model->ComputeVerticesBBox();
    EXPECT_NEAR(box.GetSize().x, 30.0, 1e-4);
    EXPECT_NEAR(box.GetSize().y, 11.0, 1e-4);
    EXPECT_NEAR(box.GetSize().z, 7.0, 1e-4);
    EXPECT_NEAR(model->GetProCoordPos().x, 15.0, 1e-4);
    EXPECT_NEAR(model->GetProCoordPos().z, -1.0, 1e-4);
    // The second part's tube axis stays 5 below the first's.
    const OVBBox box1 = model->GetMesh(0)->ComputeBBox(), box2 = model->GetMesh(1)->ComputeBBox();
    EXPECT_NEAR(box1.GetCenter().z - box2.GetCenter().z, 5.0, 1e-4);
    EXPECT_NEAR(box2.GetMin().x - box1.GetMin().x, 20.0, 1e-4);

    // One part alone is the same as its point array.
    OVGeoPolyline3D single(first, 3);
    builder.ConvertPipelineToModel(Path("single.qcm").c_str(), &single, 1.0, kColour, 10, 4);
    builder.ConvertPipelineToModel(Path("array.qcm").c_str(), first, 3, 1.0, kColour, 10, 4);
    EXPECT_EQ(ovtest::ReadFileBytes(Path("single.qcm")), ovtest::ReadFileBytes(Path("array.qcm")));
    m_files.push_back(Path("single.qcm"));
}
