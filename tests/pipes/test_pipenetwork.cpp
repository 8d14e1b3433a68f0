// OVPipelineBuilder's networks: pipes and elbows where lines meet, trimmed or overlapping, and
// the files they write.
#include "ovmodeltestutil.h"
#include "ovgeomodel.h"
#include "ovgeopolyline3d.h"
#include "ovpipelinebuilder.h"
#include "ovprojmanager.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace OVC;

namespace {

class Network : public OVPipelineBuilder
{
public:
    using OVPipelineBuilder::CalcTwoLineJunction;
};

std::set<std::string> FilesIn(const std::string& strDir)
{
    std::set<std::string> names;
    if (DIR* pDir = opendir(strDir.c_str())) {
        while (dirent* pEntry = readdir(pDir)) {
            const std::string name = pEntry->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        closedir(pDir);
    }
    return names;
}

OVPipelineParam Param(const char* szName, double dRadius = 1.0)
{
    OVPipelineParam param;
    param.m_strName = szName;
    param.m_dRadius = dRadius;
    return param;
}

std::unique_ptr<OVGeoPolyline3D> Line(std::vector<OVPoint3d> points, int64_t nCustomID = 0)
{
    auto line = std::make_unique<OVGeoPolyline3D>(points.data(), static_cast<int>(points.size()));
    line->SetCustomID(nCustomID);
    return line;
}

std::vector<OVPoint3d> PointsOf(OVGeoPolyline3D& line)
{
    return std::vector<OVPoint3d>(line.GetPoints(0), line.GetPoints(0) + line.GetSubPntCount(0));
}

// Centre of ring r (slices points) in the input's frame: the vertices are stored relative to the
// model's planar position.
OVPoint3d RingCentre(const OVGeoModel& model, int nRing, int nSlices)
{
    const OVSimpleMesh& mesh = *model.GetMesh(0);
    OVVec3d sum;
    for (int k = 0; k < nSlices; ++k) {
        const float* v = mesh.GetVertices() + 3 * (nRing * nSlices + k);
        sum += OVVec3d(v[0], v[1], v[2]);
    }
    return model.GetProCoordPos() + sum / nSlices;
}

void ExpectNear(const OVPoint3d& a, const OVPoint3d& b, double dTol = 1e-4)
{
    EXPECT_NEAR(a.x, b.x, dTol);
    EXPECT_NEAR(a.y, b.y, dTol);
    EXPECT_NEAR(a.z, b.z, dTol);
}

class OVPipeNetworkTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        std::vector<std::string> files;
        for (const std::string& name : FilesIn(m_dir.path())) {
            files.push_back(m_dir.file(name));
        }
        if (files.empty()) {
            return;
        }
        const std::vector<ovmodeltest::ValidationResult> results = ovmodeltest::ValidateGltfFiles(files);
        for (size_t i = 0; i < results.size(); ++i) {
            if (!results[i].bAvailable) {
                return;
            }
            EXPECT_EQ(results[i].nErrors, 0) << files[i] << "\n" << results[i].strReport;
        }
    }

    std::unique_ptr<OVGeoModel> Load(const std::string& strName)
    {
        auto model = std::make_unique<OVGeoModel>();
        EXPECT_EQ(model->Load(m_dir.file(strName).c_str()), 1) << strName;
        return model;
    }

    ovtest::TempDir m_dir;
};

OVArray<OVGeoPolyline3D*> Lines(std::initializer_list<OVGeoPolyline3D*> lines)
{
    OVArray<OVGeoPolyline3D*> arr;
    for (OVGeoPolyline3D* p : lines) {
        arr.Add(p);
    }
    return arr;
}

OVArray<OVPipelineParam> Params(std::initializer_list<OVPipelineParam> params)
{
    OVArray<OVPipelineParam> arr;
    for (const OVPipelineParam& p : params) {
        arr.Add(p);
    }
    return arr;
}

} // namespace

// Two lines meeting end to start at a right angle: both ends move back by the radius along their
// legs, and the elbow's first and last rings sit on the moved ends, where the pipes end.
TEST_F(OVPipeNetworkTest, TrimmingNetworkJoinsTwoLines)
{
    auto a = Line({{0, 0, 0}, {10, 0, 0}});
    auto b = Line({{10, 0, 0}, {10, 10, 0}});
    OVPipelineBuilder builder;
    builder.ConvertPipelineToModel(m_dir.path().c_str(), Lines({a.get(), b.get()}), Params({Param("a"), Param("b")}));
    EXPECT_EQ(FilesIn(m_dir.path()), (std::set<std::string>{"a.qcm", "b.qcm", "a_b_3.qcm"}));
    EXPECT_EQ(PointsOf(*a).back(), OVPoint3d(9, 0, 0));
    ExpectNear(PointsOf(*b).front(), OVPoint3d(10, 1, 0), 1e-12);

    auto elbow = Load("a_b_3.qcm");
    ASSERT_EQ(elbow->GetMeshCount(), 1);
    EXPECT_EQ(elbow->GetMesh(0)->GetVerticesCount(), 5u * 10);
    EXPECT_EQ(elbow->GetMaterial(0)->GetDiffuse(), OVColor3::White);
    ExpectNear(RingCentre(*elbow, 0, 10), OVPoint3d(9, 0, 0));
    ExpectNear(RingCentre(*elbow, 4, 10), OVPoint3d(10, 1, 0));
    auto pipeA = Load("a.qcm");
    ExpectNear(RingCentre(*pipeA, 1, 10), OVPoint3d(9, 0, 0));
    auto pipeB = Load("b.qcm");
    ExpectNear(RingCentre(*pipeB, 0, 10), OVPoint3d(10, 1, 0));
}

TEST_F(OVPipeNetworkTest, OverlappingNetworkMovesNothing)
{
    auto a = Line({{0, 0, 0}, {10, 0, 0}});
    auto b = Line({{10, 0, 0}, {10, 10, 0}});
    OVPipelineBuilder builder;
    builder.SetJunctionColor(OVColor3(1, 0, 0, 1));
    builder.ConvertPipelineToModel1(m_dir.path().c_str(), Lines({a.get(), b.get()}), Params({Param("a"), Param("b")}));
    EXPECT_EQ(FilesIn(m_dir.path()), (std::set<std::string>{"a.qcm", "b.qcm", "a_b_0.qcm"}));
    EXPECT_EQ(PointsOf(*a).back(), OVPoint3d(10, 0, 0));
    EXPECT_EQ(PointsOf(*b).front(), OVPoint3d(10, 0, 0));
    auto elbow = Load("a_b_0.qcm");
    ASSERT_EQ(elbow->GetMeshCount(), 1);
    EXPECT_EQ(elbow->GetMaterial(0)->GetDiffuse(), OVColor3(1, 0, 0, 1));
    ExpectNear(RingCentre(*elbow, 0, 10), OVPoint3d(9, 0, 0));
}

TEST_F(OVPipeNetworkTest, NoJunctionsWhenTurnedOff)
{
    auto a = Line({{0, 0, 0}, {10, 0, 0}});
    auto b = Line({{10, 0, 0}, {10, 10, 0}});
    OVPipelineBuilder builder;
    builder.SetJunctionType(PJT_None);
    builder.ConvertPipelineToModel(m_dir.path().c_str(), Lines({a.get(), b.get()}), Params({Param("a"), Param("b")}));
    builder.ConvertPipelineToModel1(m_dir.path().c_str(), Lines({a.get(), b.get()}),
                                    Params({Param("c"), Param("d")}));
    EXPECT_EQ(FilesIn(m_dir.path()), (std::set<std::string>{"a.qcm", "b.qcm", "c.qcm", "d.qcm"}));
    EXPECT_EQ(PointsOf(*a).back(), OVPoint3d(10, 0, 0));
}

// Lines past the parameters take the last parameter under their custom id; an empty name too.
TEST_F(OVPipeNetworkTest, NamesFromCustomIds)
{
    auto a = Line({{0, 0, 0}, {10, 0, 0}}, 7);
    auto b = Line({{20, 0, 0}, {30, 0, 0}}, 4294967297LL);
    auto c = Line({{40, 0, 0}, {50, 0, 0}}, -3);
    OVPipelineBuilder builder;
    builder.ConvertPipelineToModel(m_dir.path().c_str(), Lines({a.get(), nullptr, b.get(), c.get()}),
                                   Params({Param(""), Param("x", 2.0)}));
    EXPECT_EQ(FilesIn(m_dir.path()), (std::set<std::string>{"7.qcm", "4294967297.qcm", "-3.qcm"}));
    // The last parameter's radius: a tube 4 across.
    auto model = Load("4294967297.qcm");
    EXPECT_NEAR(model->ComputeVerticesBBox().GetSize().z, 4.0, 1e-5);
}

// Three lines ending at one point: no elbow there (the trimming network); a loop of two lines:
// one junction with tolerance, both without.
TEST_F(OVPipeNetworkTest, ThreeLinesAndLoops)
{
    auto a = Line({{0, 0, 0}, {10, 0, 0}});
    auto b = Line({{10, 0, 0}, {10, 10, 0}});
    auto c = Line({{10, -10, 0}, {10, 0, 0}});
    OVPipelineBuilder builder;
    builder.ConvertPipelineToModel(m_dir.path().c_str(), Lines({a.get(), b.get(), c.get()}),
                                   Params({Param("a"), Param("b"), Param("c")}));
    EXPECT_EQ(FilesIn(m_dir.path()), (std::set<std::string>{"a.qcm", "b.qcm", "c.qcm"}));
    EXPECT_EQ(PointsOf(*a).back(), OVPoint3d(10, 0, 0));

    auto p = Line({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    auto q = Line({{10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
    Network network;
    OVList<OVSPipeJunctionData> head, tail, exact;
    int h1 = 0, t1 = 0, h2 = 0, t2 = 0;
    network.CalcTwoLineJunction(p.get(), q.get(), head, tail, "p_q", 1.0, h1, t1, h2, t2);
    ASSERT_EQ(head.GetCount(), 1);
    EXPECT_EQ(tail.GetCount(), 0);
    EXPECT_EQ(head.GetHead().m_nType, 2);
    EXPECT_EQ(head.GetHead().m_ptLine1, OVPoint3d(10, 0, 0));
    EXPECT_EQ(head.GetHead().m_ptJunction, OVPoint3d(0, 0, 0));
    EXPECT_EQ(head.GetHead().m_ptLine2, OVPoint3d(0, 10, 0));
    EXPECT_EQ(head.GetHead().m_strName, OVString("p_q"));
    EXPECT_EQ(head.GetHead().m_pLine2, q.get());
    EXPECT_EQ(std::vector<int>({h1, t1, h2, t2}), std::vector<int>({1, 0, 0, 1}));
    network.CalcTwoLineJunction(p.get(), q.get(), exact);
    EXPECT_EQ(exact.GetCount(), 2);

    ovtest::TempDir loopDir;
    builder.ConvertPipelineToModel1(loopDir.path().c_str(), Lines({p.get(), q.get()}),
                                    Params({Param("p"), Param("q")}));
    EXPECT_EQ(FilesIn(loopDir.path()), (std::set<std::string>{"p.qcm", "q.qcm", "p_q_0.qcm", "p_q_1.qcm"}));
}

// A short connector between two pipes: both ends would move by the radius, together more than
// its length; the second elbow is left out rather than turning the connector round.
TEST_F(OVPipeNetworkTest, ShortConnectorIsNotTurnedRound)
{
    auto c = Line({{0, 0, 0}, {1.5, 0, 0}});
    auto a = Line({{0, -10, 0}, {0, 0, 0}});
    auto b = Line({{1.5, 0, 0}, {1.5, 10, 0}});
    OVPipelineBuilder builder;
    builder.ConvertPipelineToModel(m_dir.path().c_str(), Lines({c.get(), a.get(), b.get()}),
                                   Params({Param("c"), Param("a"), Param("b")}));
    EXPECT_EQ(FilesIn(m_dir.path()), (std::set<std::string>{"a.qcm", "b.qcm", "c.qcm", "c_a_2.qcm"}));
    const std::vector<OVPoint3d> connector = PointsOf(*c);
    EXPECT_EQ(connector.front(), OVPoint3d(1, 0, 0));
    EXPECT_EQ(connector.back(), OVPoint3d(1.5, 0, 0));
    EXPECT_EQ(PointsOf(*b).front(), OVPoint3d(1.5, 0, 0));
    ExpectNear(PointsOf(*a).back(), OVPoint3d(0, -1, 0), 1e-12);
}

// Lines the searches cannot use: no elbow, no crash; a line without parts is reported.
TEST_F(OVPipeNetworkTest, UnusableLines)
{
    auto a = Line({{0, 0, 0}, {10, 0, 0}});
    auto lonely = Line({{10, 0, 0}});
    OVGeoPolyline3D empty;
    OVPipelineBuilder builder;
    {
        ovtest::AssertCounter asserts;
        builder.ConvertPipelineToModel(m_dir.path().c_str(), Lines({a.get(), lonely.get(), &empty}),
                                       Params({Param("a"), Param("lonely"), Param("empty")}));
        builder.ConvertPipelineToModel1(m_dir.path().c_str(), Lines({a.get(), lonely.get(), &empty}),
                                        Params({Param("a"), Param("lonely"), Param("empty")}));
        EXPECT_GE(asserts.count(), 1);
        EXPECT_EQ(asserts.last(), "pGeoline1->GetSubCount()>0 && pGeoline2->GetSubCount()>0");
    }
    EXPECT_EQ(FilesIn(m_dir.path()), (std::set<std::string>{"a.qcm"}));
    EXPECT_EQ(PointsOf(*a).back(), OVPoint3d(10, 0, 0));
    builder.ConvertPipelineToModel(m_dir.path().c_str(), OVArray<OVGeoPolyline3D*>(), Params({Param("x")}));
    builder.ConvertPipelineToModel1(m_dir.path().c_str(), Lines({a.get()}), OVArray<OVPipelineParam>());
    EXPECT_EQ(FilesIn(m_dir.path()).size(), 1u);

    // Elbow ring counts the sweep cannot take (none, or five rings past 65535 vertices): nothing
    // moved, no elbow.
    for (int nSlices : {-4, 2, 13108}) {
        auto p = Line({{0, 0, 0}, {10, 0, 0}});
        auto q = Line({{10, 0, 0}, {10, 10, 0}});
        ovtest::TempDir dir;
        builder.SetJunctionSlice(nSlices);
        builder.ConvertPipelineToModel(dir.path().c_str(), Lines({p.get(), q.get()}),
                                       Params({Param("p"), Param("q")}));
        EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"p.qcm", "q.qcm"})) << nSlices;
        EXPECT_EQ(PointsOf(*p).back(), OVPoint3d(10, 0, 0)) << nSlices;
        EXPECT_EQ(PointsOf(*q).front(), OVPoint3d(10, 0, 0)) << nSlices;
    }
}

// Names become file names inside the folder. A GBK character keeps both its bytes, a backslash
// second byte too; a lead byte before "/" has no second byte, so the "/" is made safe like any
// other.
TEST_F(OVPipeNetworkTest, NamesStayInsideTheFolder)
{
    struct Case
    {
        const char* szName1;
        const char* szName2;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {"../up", "c:\\x", {".._up.qcm", "c__x.qcm", ".._up_c__x_3.qcm"}},
        {"\x81/up", "\xb9\\x", {"\x81_up.qcm", "\xb9\\x.qcm", "\x81_up_\xb9\\x_3.qcm"}},
    };
    for (const Case& c : cases) {
        ovtest::TempDir outer;
        const std::string strDir = outer.file("out");
        ASSERT_EQ(mkdir(strDir.c_str(), 0755), 0);
        auto a = Line({{0, 0, 0}, {10, 0, 0}});
        auto b = Line({{10, 0, 0}, {10, 10, 0}});
        OVPipelineBuilder builder;
        builder.ConvertPipelineToModel(strDir.c_str(), Lines({a.get(), b.get()}),
                                       Params({Param(c.szName1), Param(c.szName2)}));
        EXPECT_EQ(FilesIn(outer.path()), (std::set<std::string>{"out"})) << c.szName1;
        EXPECT_EQ(FilesIn(strDir), c.files) << c.szName1;
    }
}

// Names too long for one file name (most file systems take 255 bytes) keep their first 200
// bytes, and an elbow keeps its junction type after them, so every model is written and the
// trimmed ends meet an elbow.
TEST_F(OVPipeNetworkTest, LongNamesAreShortenedToWritableFileNames)
{
    const std::string name1(130, 'a'), name2(130, 'b'), name3(300, 'c');
    auto a = Line({{0, 0, 0}, {10, 0, 0}});
    auto b = Line({{10, 0, 0}, {10, 10, 0}});
    auto c = Line({{50, 0, 0}, {60, 0, 0}});
    OVPipelineBuilder builder;
    builder.ConvertPipelineToModel(m_dir.path().c_str(), Lines({a.get(), b.get(), c.get()}),
                                   Params({Param(name1.c_str()), Param(name2.c_str()), Param(name3.c_str())}));
    const std::string elbow = (name1 + "_" + name2).substr(0, 200) + "_3.qcm";
    EXPECT_EQ(FilesIn(m_dir.path()),
              (std::set<std::string>{name1 + ".qcm", name2 + ".qcm", name3.substr(0, 200) + ".qcm", elbow}));
    EXPECT_EQ(PointsOf(*a).back(), OVPoint3d(9, 0, 0));
    ExpectNear(RingCentre(*Load(elbow), 4, 10), PointsOf(*b).front());
}

// An elbow that cannot be written (here a folder holds its name) leaves both lines as they were:
// their pipes still meet at the corner instead of ending short of a missing elbow.
TEST_F(OVPipeNetworkTest, EndsStayWhenTheElbowIsNotWritten)
{
    ASSERT_EQ(mkdir(m_dir.file("a_b_3.qcm").c_str(), 0755), 0);
    auto a = Line({{0, 0, 0}, {10, 0, 0}});
    auto b = Line({{10, 0, 0}, {10, 10, 0}});
    OVPipelineBuilder builder;
    builder.ConvertPipelineToModel(m_dir.path().c_str(), Lines({a.get(), b.get()}), Params({Param("a"), Param("b")}));
    EXPECT_EQ(PointsOf(*a).back(), OVPoint3d(10, 0, 0));
    EXPECT_EQ(PointsOf(*b).front(), OVPoint3d(10, 0, 0));
    ExpectNear(RingCentre(*Load("a.qcm"), 1, 10), OVPoint3d(10, 0, 0));
    rmdir(m_dir.file("a_b_3.qcm").c_str());
}

// Longitude/latitude lines: the trimming network moves nothing and builds no elbow (degrees and
// metres do not mix); the overlapping network's elbow is placed on the spherical Mercator plane
// near the corner, and the projection current before is current again afterwards.
TEST_F(OVPipeNetworkTest, LatLonNetworks)
{
    auto a = Line({{10, 45, 0}, {10.001, 45, 0}});
    auto b = Line({{10.001, 45, 0}, {10.001, 45.001, 0}});
    OVPipelineBuilder builder;
    builder.SetLatLonData(1);
    builder.ConvertPipelineToModel(m_dir.path().c_str(), Lines({a.get(), b.get()}), Params({Param("a"), Param("b")}));
    EXPECT_EQ(FilesIn(m_dir.path()), (std::set<std::string>{"a.qcm", "b.qcm"}));
    EXPECT_EQ(PointsOf(*a).back(), OVPoint3d(10.001, 45, 0));

    OVProjManager* pManager = OVProjManager::Instance();
    const int nID = pManager->AddProject("EPSG:32632");
    ASSERT_GT(nID, 0);
    ASSERT_EQ(pManager->SetProject(nID), 1);
    ovtest::TempDir dir;
    builder.ConvertPipelineToModel1(dir.path().c_str(), Lines({a.get(), b.get()}), Params({Param("a"), Param("b")}));
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"a.qcm", "b.qcm", "a_b_0.qcm"}));
    EXPECT_EQ(pManager->GetCurrentProject(), nID);
    auto elbow = std::make_unique<OVGeoModel>();
    ASSERT_EQ(elbow->Load(dir.file("a_b_0.qcm").c_str()), 1);
    ASSERT_EQ(elbow->GetMeshCount(), 1);
    EXPECT_EQ(elbow->IsCoordInfoValid(), 1);
    EXPECT_NEAR(elbow->GetGeoCoordPos().x, 10.001, 1e-4);
    EXPECT_NEAR(elbow->GetGeoCoordPos().y, 45.0, 1e-4);
    pManager->RemovePorject(nID);
}
