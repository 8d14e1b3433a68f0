// Noise cell files into bucket models: grouping by the grid, flushes, vertex data, placement,
// saved files, and bad input.
#include "ovmodeltestutil.h"
#include "ovnoisemodelbuilder.h"
#include "ovnoisemodelgrid.h"
#include "ovnoisetestutil.h"
#include "ovprojmanager.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

using namespace OVC;
using namespace ovnoisetest;

namespace {

// The last class has alpha 128, so a build that lost the alpha part would be noticed. Values up to
// 40 are red, those up to 55 yellow, and everything above 55 takes the half-transparent blue.
const char* const kColorset = "<Colorset>"
                              "<Item><Value>40</Value><Color>255,0,0,255</Color></Item>"
                              "<Item><Value>55</Value><Color>255,255,0,255</Color></Item>"
                              "<Item><Value>70</Value><Color>0,0,255,128</Color></Item>"
                              "</Colorset>";

uint32_t Rgba(int r, int g, int b, int a)
{
    OVColor3 c;
    c.SetValue4i(r, g, b, a);
    return c.GetAsRGBA();
}

// A build folder: cells and colours in, models out.
class NoiseBuild
{
public:
    // The paths are given to the builder before there is a cell file, so a test has to call Write
    // or WriteText before Build. The output folder is made here because Build returns 0 when the
    // destination is missing.
    NoiseBuild()
    {
        ovtest::WriteFileBytes(dir.file("colors.xml"), kColorset);
        m_strOut = dir.file("out");
        OVFileMkDir(m_strOut);
        builder.SetSrcDataPath(dir.file("cells.txt").c_str());
        builder.SetColorset(dir.file("colors.xml").c_str());
        builder.SetDestDataDir(m_strOut.c_str());
    }

    void Write(const std::vector<Cell>& cells, Layout eLayout = RecordPerLine)
    {
        ovtest::WriteFileBytes(dir.file("cells.txt"), CellText(cells, eLayout));
    }
    void WriteText(const std::string& strText) { ovtest::WriteFileBytes(dir.file("cells.txt"), strText); }

    std::vector<std::string> Files() const { return ListFiles(m_strOut); }
    std::string Out(const std::string& strName) const { return m_strOut + "/" + strName; }
    std::unique_ptr<OVGeoModel> Model(const std::string& strName) const { return LoadModel(Out(strName)); }

    // Every saved file passes the glTF validator (when it is installed).
    void ExpectValidFiles() const
    {
        std::vector<std::string> paths;
        for (const std::string& name : Files()) {
            paths.push_back(Out(name));
        }
        const std::vector<ovmodeltest::ValidationResult> results = ovmodeltest::ValidateGltfFiles(paths);
        // The reason is taken from the first result and printed once. A missing validator does not
        // fail the test; it just leaves the files unchecked.
        if (!results.empty() && !results[0].bAvailable) {
            std::cerr << "glTF validation not run: " << results[0].strWhy << "\n";
        }
        for (size_t i = 0; i < results.size(); ++i) {
            if (results[i].bAvailable) {
                EXPECT_EQ(results[i].nErrors, 0) << paths[i] << "\n" << results[i].strReport;
            }
        }
    }

    ovtest::TempDir dir;
    OVNoiseModelBuilder builder;

private:
    // A function of its own because a fatal gtest assertion returns from the function it stands
    // in, which a constructor does not allow. On failure it leaves this helper alone, and the
    // constructor goes on.
    static void OVFileMkDir(const std::string& strPath) { ASSERT_EQ(mkdir(strPath.c_str(), 0755), 0); }
    std::string m_strOut;
};

// A 10 x 10 field of unit cells over (0, 0)-(10, 10) at height 5, values rising along x.
std::vector<Cell> UnitField()
{
    std::vector<Cell> cells;
    for (int j = 0; j < 10; ++j) {
        for (int i = 0; i < 10; ++i) {
            // The value depends on the column alone, so the expected colour of a cell follows from
            // its x index.
            cells.push_back(FlatCell(i, j, i + 1, j + 1, 5, 30 + 5 * i));
        }
    }
    return cells;
}

// The last number counts the models saved from one bucket, starting at 0; the first three are the
// bucket's indices along x, y and z.
std::string Name(int ix, int iy, int iz, int n)
{
    return std::to_string(ix) + "_" + std::to_string(iy) + "_" + std::to_string(iz) + "_" + std::to_string(n) +
           ".qcm";
}

// Infinite numbers are refused as well as NaN. The loop reads the normals up to the vertex count,
// so the mesh must have a normal for each vertex.
bool HasNoNan(const OVSimpleMesh& mesh)
{
    for (unsigned int i = 0; i < mesh.GetVerticesCount() * 3; ++i) {
        if (!std::isfinite(mesh.GetVertices()[i]) || !std::isfinite(mesh.GetNormals()[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(NoiseModels, DefaultGridPutsEachCellOfAFlatFieldInItsBucket)
{
    NoiseBuild b;
    // With nothing set, the grid has 10 x 10 x 1 buckets. The field spans 0 to 10 both ways, so a
    // bucket is exactly one cell wide and a hundred files are expected.
    b.Write(UnitField());
    ASSERT_EQ(b.builder.Build(), 1);
    const std::vector<std::string> files = b.Files();
    ASSERT_EQ(files.size(), 100u);
    for (int j = 0; j < 10; ++j) {
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(Name(i, j, 0, 0));
            std::unique_ptr<OVGeoModel> model = b.Model(Name(i, j, 0, 0));
            ASSERT_TRUE(model);
            ASSERT_EQ(model->GetMeshCount(), 1);
            ASSERT_EQ(model->GetMaterialCount(), 0);
            const OVSimpleMesh& mesh = *model->GetMesh(0);
            EXPECT_EQ(mesh.GetOpType(), 4);
            EXPECT_EQ(mesh.GetVertexOptions(), 5);
            EXPECT_EQ(mesh.IsUseIndex(), 0);
            EXPECT_EQ(mesh.GetMaterialID(), -1);
            // Two triangles of three vertices with no index: the two corners on the shared
            // diagonal are stored twice.
            ASSERT_EQ(mesh.GetVerticesCount(), 6u);
            ASSERT_EQ(mesh.GetNormalsCount(), 6u);
            ASSERT_EQ(mesh.GetColorsCount(), 6u);
            // Values 30 + 5i: classes 40 / 55 / 70, the last also for 75 and 80.
            const double dValue = 30 + 5 * i;
            const uint32_t expected = dValue <= 40 ? Rgba(255, 0, 0, 255)
                                                   : dValue <= 55 ? Rgba(255, 255, 0, 255) : Rgba(0, 0, 255, 128);
            for (unsigned int v = 0; v < 6; ++v) {
                EXPECT_EQ(mesh.GetColors()[v], expected);
                // Re-centred on the model: corners at +-0.5, z the data's own height; faces look up.
                EXPECT_EQ(std::fabs(mesh.GetVertices()[v * 3]), 0.5f);
                EXPECT_EQ(std::fabs(mesh.GetVertices()[v * 3 + 1]), 0.5f);
                EXPECT_EQ(mesh.GetVertices()[v * 3 + 2], 5.0f);
                EXPECT_EQ(mesh.GetNormals()[v * 3 + 2], 1.0f);
            }
            // Unplaced: projected position is the model's own centre at its lowest z.
            EXPECT_EQ(model->GetProCoordPos(), OVPoint3d(i + 0.5, j + 0.5, 5));
            // No projection was set, so the geographic x and y stay at zero and just the height is
            // filled in.
            EXPECT_EQ(model->GetGeoCoordPos(), OVPoint3d(0, 0, 5));
            EXPECT_EQ(model->GetOffsetMeters(), OVVec3d(0, 0, 0));
            EXPECT_EQ(model->GetQCMOffsetMeters(), OVVec3d(0, 0, 0));
            EXPECT_EQ(model->IsCoordInfoValid(), 0);
            // Centring moves x and y but not z: the box is centred on zero sideways and still lies
            // at height 5.
            EXPECT_EQ(model->GetBBox().GetMin(), OVVec3d(-0.5, -0.5, 5));
            EXPECT_EQ(model->GetBBox().GetMax(), OVVec3d(0.5, 0.5, 5));
        }
    }
    b.ExpectValidFiles();
}

TEST(NoiseModels, TrianglesFollowTheCornersAndTheirNormals)
{
    NoiseBuild b;
    // Corners 0-3 of a skewed cell: triangles (0, 3, 2) and (0, 2, 1).
    const Cell cell{{{0, 0, 0}, {0, 4, 1}, {3, 4, 2}, {3, 0, 0}}, 50};
    // A single bucket along each axis makes the file name certain whatever the shape of the cell.
    b.builder.SetGridNumX(1);
    b.builder.SetGridNumY(1);
    b.Write({cell});
    ASSERT_EQ(b.builder.Build(), 1);
    std::unique_ptr<OVGeoModel> model = b.Model(Name(0, 0, 0, 0));
    ASSERT_TRUE(model);
    const OVSimpleMesh& mesh = *model->GetMesh(0);
    ASSERT_EQ(mesh.GetVerticesCount(), 6u);
    // The cell is not flat, so a different diagonal would give other triangles and not merely
    // another order of the same ones.
    const int order[6] = {0, 3, 2, 0, 2, 1};
    const OVVec3d centre(1.5, 2, 0); // box centre, z kept
    for (int v = 0; v < 6; ++v) {
        for (int a = 0; a < 3; ++a) {
            // The box runs from 0 to 3 in x and 0 to 4 in y, so corner 0 is expected at (-1.5, -2,
            // 0) and corner 2 at (1.5, 2, 2).
            const double dExpected = cell.p[order[v]][a] - (a == 0 ? centre.x : a == 1 ? centre.y : 0);
            EXPECT_FLOAT_EQ(mesh.GetVertices()[v * 3 + a], dExpected) << v << " " << a;
        }
    }
    for (int t = 0; t < 2; ++t) {
        const float* p = mesh.GetVertices() + t * 9;
        const OVVec3d e1(p[3] - p[0], p[4] - p[1], p[5] - p[2]), e2(p[6] - p[0], p[7] - p[1], p[8] - p[2]);
        // The normal is worked out again from the stored vertices. Triangle (0, 3, 2) has edges
        // (3, 0, 0) and (3, 4, 2), whose cross product is (0, -6, 12); triangle (0, 2, 1) gives
        // (-4, -3, 12). Both point up.
        OVVec3d n = e1.Cross(e2);
        n.Normalize();
        const float* pn = mesh.GetNormals() + t * 9;
        // All three vertices of a triangle carry the normal of that triangle, so nothing is
        // smoothed across the diagonal.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(pn[k * 3], n.x, 1e-6);
            EXPECT_NEAR(pn[k * 3 + 1], n.y, 1e-6);
            EXPECT_NEAR(pn[k * 3 + 2], n.z, 1e-6);
        }
        EXPECT_GT(n.z, 0.0);
    }
    b.ExpectValidFiles();
}

TEST(NoiseModels, CellsOnTheFarEdgesGoIntoTheLastBuckets)
{
    NoiseBuild b;
    b.builder.SetGridNumZ(2);
    // Bounds (0, 0, 0)-(10, 10, 10). A wall standing on x = 10 (its centre on the right edge),
    // one lying along y = 10 (the top edge), a cell at z = 10 and one right at the origin.
    const std::vector<Cell> cells = {
        Cell{{{10, 2, 0}, {10, 2, 1}, {10, 3, 1}, {10, 3, 0}}, 1},
        Cell{{{2, 10, 0}, {3, 10, 0}, {3, 10, 1}, {2, 10, 1}}, 1},
        FlatCell(5, 5, 6, 6, 10, 1),
        FlatCell(0, 0, 1, 1, 0, 1),
    };
    b.Write(cells);
    ASSERT_EQ(b.builder.Build(), 1);
    // On the x axis a bucket is 1 wide, so x = 10 gives index 10, one past the last, and has to be
    // held at 9. Along z the two buckets are 5 high, and z = 10 gives 2, held at 1. The names are
    // in text order, as ListFiles sorts them.
    EXPECT_EQ(b.Files(), (std::vector<std::string>{Name(0, 0, 0, 0), Name(2, 9, 0, 0), Name(5, 5, 1, 0),
                                                   Name(9, 2, 0, 0)}));
    b.ExpectValidFiles();
}

TEST(NoiseModels, BucketIndexOnDegenerateAxesAndOutsideValues)
{
    OVNoiseModelGrid grid;
    // Buckets are 2 wide along x (0 to 8 in four) and 2 along y (0 to 10 in five). The lowest and
    // highest z are equal, so a bucket height worked out from them would be zero.
    grid.SetSize(4, 5, 3, OVRect2d(0, 10, 8, 0), 7, 7, 100); // no extent along z
    const double nan = std::nan("");
    // Points outside are held at the nearest bucket: -5 goes to 0 and 1e300 to the last. A
    // coordinate that is no number goes to 0, as does every z on the axis without extent. (2, 2)
    // lies on an inner edge and belongs to the higher bucket, 1.
    const struct
    {
        OVVec3d v;
        int ix, iy, iz;
    } cases[] = {
        {{0, 0, 7}, 0, 0, 0},      {{7.99, 9.99, 7}, 3, 4, 0}, {{8, 10, 7}, 3, 4, 0},
        {{-5, -1, 1e9}, 0, 0, 0},  {{1e300, 1e300, 7}, 3, 4, 0}, {{nan, nan, nan}, 0, 0, 0},
        {{2, 2, 7}, 1, 1, 0},
    };
    for (const auto& c : cases) {
        // No valid index is -1, so an output left unwritten would be noticed.
        int ix = -1, iy = -1, iz = -1;
        grid.GetBucketIndex(c.v, ix, iy, iz);
        EXPECT_EQ(ix, c.ix) << c.v.x;
        EXPECT_EQ(iy, c.iy) << c.v.y;
        EXPECT_EQ(iz, c.iz) << c.v.z;
    }
}

TEST(NoiseModels, BucketNamesCarryAllThreeIndicesAtFlushAndAtTheEnd)
{
    NoiseBuild b;
    b.builder.SetGridNumZ(2);
    // One cell has two faces, so with this limit a single cell fills a model.
    b.builder.SetMaxFaceNumOneModel(2);
    // These two cells stretch the bounds to 10 along each axis. The two z buckets then meet at 5,
    // which puts the height 8 of the other cells into bucket 1.
    std::vector<Cell> cells = {FlatCell(0, 0, 1, 1, 0, 1), FlatCell(9, 9, 10, 10, 10, 1)};
    for (int k = 0; k < 3; ++k) {
        // The cell lies wholly inside bucket 3_4 and is added three times, so that bucket needs
        // the model numbers 0, 1 and 2.
        cells.push_back(FlatCell(3.2, 4.2, 3.8, 4.8, 8, 1));
    }
    b.Write(cells);
    ASSERT_EQ(b.builder.Build(), 1);
    EXPECT_EQ(b.Files(), (std::vector<std::string>{Name(0, 0, 0, 0), Name(3, 4, 1, 0), Name(3, 4, 1, 1),
                                                   Name(3, 4, 1, 2), Name(9, 9, 1, 0)}));
    for (int n = 0; n < 3; ++n) {
        std::unique_ptr<OVGeoModel> model = b.Model(Name(3, 4, 1, n));
        ASSERT_TRUE(model);
        EXPECT_EQ(FaceCount(*model), 2u);
    }
}

TEST(NoiseModels, FaceLimitDecidesWhenABucketIsSaved)
{
    // A model is closed when its faces reach or pass the limit, and a cell is not split. A limit
    // of 3 therefore gives models of 4 faces, the same as a limit of 4, and limits of 0 and 1 both
    // give one cell per model. With -1 there is no limit, and 40 cells stay together as 80 faces.
    // The remainder is saved at the end.
    const struct
    {
        int nLimit;
        int nCells;
        std::vector<unsigned int> faces; // per saved model of the one bucket, in number order
    } cases[] = {
        {3, 5, {4, 4, 2}},
        {4, 5, {4, 4, 2}},
        {1, 3, {2, 2, 2}},
        {0, 3, {2, 2, 2}},
        {-1, 40, {80}},
        {10000, 7000, {10000, 4000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nLimit);
        NoiseBuild b;
        b.builder.SetGridNumX(1);
        b.builder.SetGridNumY(1);
        b.builder.SetMaxFaceNumOneModel(c.nLimit);
        std::vector<Cell> cells;
        // The cells fill rows of 100: cell 250 lies at x = 50, y = 2.
        for (int k = 0; k < c.nCells; ++k) {
            // Values and positions differ from cell to cell, so that order and content show.
            cells.push_back(FlatCell(k % 100, k / 100, k % 100 + 1, k / 100 + 1, 0, k % 2 ? 50 : 10));
        }
        b.Write(cells);
        ASSERT_EQ(b.builder.Build(), 1);
        ASSERT_EQ(b.Files().size(), c.faces.size());
        // The models of a bucket take the cells in file order, so each model starts with the cell
        // after the last one of the model before it.
        int nFirstCell = 0;
        for (size_t n = 0; n < c.faces.size(); ++n) {
            std::unique_ptr<OVGeoModel> model = b.Model(Name(0, 0, 0, static_cast<int>(n)));
            ASSERT_TRUE(model) << n;
            ASSERT_EQ(FaceCount(*model), c.faces[n]) << n;
            const OVSimpleMesh& mesh = *model->GetMesh(0);
            EXPECT_TRUE(HasNoNan(mesh));
            // Colours cell by cell, across the arrays' growth steps.
            for (unsigned int v = 0; v < mesh.GetColorsCount(); ++v) {
                // Six vertices belong to one cell, so vertex 13 of the second model with limit 3
                // belongs to cell 2 + 2 = 4 if that model is long enough; colours then alternate
                // by cell number.
                const int k = nFirstCell + static_cast<int>(v / 6);
                EXPECT_EQ(mesh.GetColors()[v], k % 2 ? Rgba(255, 255, 0, 255) : Rgba(255, 0, 0, 255)) << v;
            }
            // The model stands at the centre of its own cells.
            const int nLast = nFirstCell + static_cast<int>(c.faces[n] / 2) - 1;
            double dMinX = 1e9, dMaxX = -1e9, dMinY = 1e9, dMaxY = -1e9;
            for (int k = nFirstCell; k <= nLast; ++k) {
                dMinX = std::min<double>(dMinX, k % 100);
                dMaxX = std::max<double>(dMaxX, k % 100 + 1);
                dMinY = std::min<double>(dMinY, k / 100);
                dMaxY = std::max<double>(dMaxY, k / 100 + 1);
            }
            // With the limit 10000 the first model holds cells 0 to 4999, fifty full rows, and
            // stands at (50, 25). The second holds cells 5000 to 6999, from y = 50 to 70, and
            // stands at (50, 60).
            EXPECT_EQ(model->GetProCoordPos(), OVPoint3d((dMinX + dMaxX) / 2, (dMinY + dMaxY) / 2, 0)) << n;
            nFirstCell = nLast + 1;
        }
    }
}

TEST(NoiseModels, RecordLayoutGivesTheSameFiles)
{
    std::map<std::string, std::string> first;
    for (Layout eLayout : {RecordPerLine, TwoRecordsPerLine, RecordOverThreeLines}) {
        NoiseBuild b;
        b.Write(UnitField(), eLayout);
        ASSERT_EQ(b.builder.Build(), 1);
        std::map<std::string, std::string> files;
        for (const std::string& name : b.Files()) {
            files[name] = ovtest::ReadFileBytes(b.Out(name));
        }
        // The first layout supplies the files the other two are compared with, byte by byte and
        // name by name.
        if (first.empty()) {
            first = files;
        } else {
            EXPECT_TRUE(files == first) << eLayout;
        }
    }
    // Without this count, three builds that wrote nothing would pass, as an empty map is replaced
    // on each turn and never compared.
    EXPECT_EQ(first.size(), 100u);
}

TEST(NoiseModels, SecondBuildRewritesTheSameFiles)
{
    NoiseBuild b;
    // With this limit the extra cell cannot share a model with the first one in bucket 0_0_0. It
    // becomes 0_0_0_1, which makes 101 files.
    b.builder.SetMaxFaceNumOneModel(1);
    std::vector<Cell> cells = UnitField();
    cells.push_back(FlatCell(0, 0, 1, 1, 5, 99)); // a second cell in bucket 0_0_0
    b.Write(cells);
    ASSERT_EQ(b.builder.Build(), 1);
    std::map<std::string, std::string> once;
    for (const std::string& name : b.Files()) {
        once[name] = ovtest::ReadFileBytes(b.Out(name));
    }
    ASSERT_EQ(once.size(), 101u);
    // The model numbers have to start again at 0. If they ran on from the first build, new names
    // would appear beside the old ones and the two maps would differ.
    ASSERT_EQ(b.builder.Build(), 1);
    std::map<std::string, std::string> twice;
    for (const std::string& name : b.Files()) {
        twice[name] = ovtest::ReadFileBytes(b.Out(name));
    }
    EXPECT_TRUE(once == twice);
}

TEST(NoiseModels, IncompleteLastRecordGivesNoCellButWidensTheRanges)
{
    NoiseBuild b;
    // The eight tokens at the end make two full points and the x and y of a third, far short of a
    // record. They still push the right edge and the top from 10 to 21.
    b.WriteText(CellText({FlatCell(0, 0, 1, 1, 0, 10), FlatCell(9, 9, 10, 10, 0, 10)}) + "20 20 0 21 20 0 21 21");
    ASSERT_EQ(b.builder.Build(), 1);
    EXPECT_EQ(b.builder.GetBounds(), OVRect2d(0, 21, 21, 0));
    // Buckets of 2.1: the second cell lands in bucket 4.
    EXPECT_EQ(b.Files(), (std::vector<std::string>{Name(0, 0, 0, 0), Name(4, 4, 0, 0)}));
    // Counting the faces shows that the partial record added none: two full cells of two faces
    // make 4.
    unsigned int nFaces = 0;
    for (const std::string& name : b.Files()) {
        nFaces += FaceCount(*b.Model(name));
    }
    EXPECT_EQ(nFaces, 4u);
}

TEST(NoiseModels, BadNumbersNeitherCrashNorReachTheFiles)
{
    NoiseBuild b;
    std::string strText = CellText({FlatCell(0, 0, 1, 1, 0, 10)});
    strText += "nan 0 0  1 0 0  1 1 0  0 1 0  0 0 0  50\n";  // skipped: a corner is no number
    strText += "0 0 0  1 0 0  1 inf 0  0 1 0  0 0 0  50\n";  // skipped: a corner is infinite
    strText += "abc 2 0  x 3 0  3 3 0  2 3 0  abc 2 0  zz\n"; // words read as 0: a cell of value 0
    strText += "4 4 1  4 4 1  4 4 1  4 4 1  4 4 1  nan\n";    // all corners equal, value no number
    b.WriteText(strText);
    ASSERT_EQ(b.builder.Build(), 1);
    // The right edge and the top come from the cell folded onto (4, 4), and the left edge of 0 is
    // also the x that the words were read as.
    EXPECT_EQ(b.builder.GetBounds(), OVRect2d(0, 4, 4, 0));
    unsigned int nFaces = 0;
    for (const std::string& name : b.Files()) {
        std::unique_ptr<OVGeoModel> model = b.Model(name);
        ASSERT_TRUE(model) << name;
        EXPECT_TRUE(HasNoNan(*model->GetMesh(0))) << name;
        nFaces += FaceCount(*model);
    }
    // Three of the five records become cells of two faces: the good one, the one with words and
    // the folded one. The two with a corner that is not finite give nothing.
    EXPECT_EQ(nFaces, 6u);
    // The folded cell looks up and takes the last class.
    std::unique_ptr<OVGeoModel> folded = b.Model(Name(9, 9, 0, 0));
    // Buckets are 0.4 wide here, so the folded cell at 4 would get index 10 and is held at 9.
    ASSERT_TRUE(folded);
    // Equal corners give a zero cross product, which has no direction and would turn into NaN when
    // normalised, so a normal pointing up has to take its place.
    EXPECT_EQ(folded->GetMesh(0)->GetNormals()[2], 1.0f);
    // The value of this cell is no number, so no bound takes it and the last colour is left.
    EXPECT_EQ(folded->GetMesh(0)->GetColors()[0], Rgba(0, 0, 255, 128));
    b.ExpectValidFiles();
}

TEST(NoiseModels, CoordinatesNoFloatCanHoldWriteNoBrokenFile)
{
    // These are ordinary finite doubles, so they pass the check that drops nan and inf while
    // reading. They are too large for the float vertices, though: the biggest float is about
    // 3.4e38, just under the last of them.
    for (const char* szFar : {"1e300", "-1e39", "3.5e38"}) {
        SCOPED_TRACE(szFar);
        NoiseBuild b;
        b.WriteText(CellText({FlatCell(0, 0, 1, 1, 0, 10)}) + szFar + " 0 0  1 0 0  1 1 0  0 1 0  0 0 0  50\n");
        // Such a cell does not fail the build. The loop below asks that whatever was saved is
        // finite and valid, without fixing how many files there are.
        EXPECT_EQ(b.builder.Build(), 1);
        for (const std::string& name : b.Files()) {
            std::unique_ptr<OVGeoModel> model = b.Model(name);
            ASSERT_TRUE(model) << name;
            EXPECT_TRUE(HasNoNan(*model->GetMesh(0))) << name;
        }
        b.ExpectValidFiles();
    }
}

TEST(NoiseModels, UnusableSettingsOrInputWriteNothing)
{
    // In the overflow case the product of the counts is 8589934592, more than a 32-bit int holds,
    // although each count is harmless alone. The last flag has a default, so just the folder case
    // needs to name it.
    const struct
    {
        const char* szWhat;
        int x, y, z;
        bool bMissingCells, bMissingDest, bFolderAsCells = false;
    } cases[] = {
        {"zero buckets along x", 0, 10, 1, false, false},
        {"negative buckets along z", 10, 10, -1, false, false},
        {"a bucket table past every limit", 100000, 100000, 1000, false, false},
        {"product overflowing int", 65536, 65536, 2, false, false},
        {"missing cell file", 10, 10, 1, true, false},
        {"missing destination", 10, 10, 1, false, true},
        {"a folder named as the cell file", 10, 10, 1, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        NoiseBuild b;
        b.Write(UnitField());
        b.builder.SetGridNumX(c.x);
        b.builder.SetGridNumY(c.y);
        b.builder.SetGridNumZ(c.z);
        if (c.bMissingCells) {
            b.builder.SetSrcDataPath(b.dir.file("none.txt").c_str());
        }
        if (c.bMissingDest) {
            b.builder.SetDestDataDir(b.dir.file("nowhere").c_str());
        }
        if (c.bFolderAsCells) {
            // On Linux a folder can be opened for reading with fopen and fails only at the first
            // read, so a successful open does not prove that there is a cell file.
            ASSERT_EQ(mkdir(b.dir.file("cells.d").c_str(), 0755), 0);
            b.builder.SetSrcDataPath(b.dir.file("cells.d").c_str());
        }
        EXPECT_EQ(b.builder.Build(), 0);
        EXPECT_TRUE(b.Files().empty());
        // The colour classes were read all the same.
        EXPECT_EQ(b.builder.GetColorItems().GetSize(), 3);
    }
}

TEST(NoiseModels, AModelThatCannotBeWrittenFailsTheBuild)
{
    NoiseBuild b;
    b.Write(UnitField());
    // A folder standing where one model file belongs.
    ASSERT_EQ(mkdir(b.Out(Name(4, 4, 0, 0)).c_str(), 0755), 0);
    // One failed save makes the result 0 but does not stop the others. Files() lists regular
    // files, so the folder in the way is not counted and 99 of the 100 names remain.
    EXPECT_EQ(b.builder.Build(), 0);
    // Every other model is written all the same.
    EXPECT_EQ(b.Files().size(), 99u);
    EXPECT_TRUE(b.Model(Name(5, 4, 0, 0)));
}

TEST(NoiseModels, EmptyCellFileWritesNothing)
{
    NoiseBuild b;
    b.WriteText("");
    // A cell file with nothing in it counts as a successful build with no models, unlike a missing
    // one, which returns 0.
    EXPECT_EQ(b.builder.Build(), 1);
    EXPECT_TRUE(b.Files().empty());
}

TEST(NoiseModels, OriginPlacement)
{
    // Origin type 0 places the models relative to the centre of the data, type 1 relative to the
    // point given. In both cases the z of the position is the model's lowest height: the 33 of the
    // given origin does not appear, and 5 is expected.
    const struct
    {
        int nOrgType;
        OVPoint3d org;
        OVPoint3d expectedPos; // projected position of bucket 2_7's model
    } cases[] = {
        {0, OVPoint3d(), OVPoint3d(5, 5, 5)},             // the data centre
        {1, OVPoint3d(100, -20, 33), OVPoint3d(100, -20, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nOrgType);
        NoiseBuild b;
        b.builder.SetUseOrg(1);
        b.builder.SetOrgType(c.nOrgType);
        b.builder.SetOrg(c.org);
        b.Write(UnitField());
        ASSERT_EQ(b.builder.Build(), 1);
        std::unique_ptr<OVGeoModel> model = b.Model(Name(2, 7, 0, 0));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->GetProCoordPos(), c.expectedPos);
        // The offset leads from the origin to the model's own centre at (2.5, 7.5). That is (-2.5,
        // 2.5) from the data centre and (-97.5, 27.5) from the given point.
        const OVVec3d offset(2.5 - c.expectedPos.x, 7.5 - c.expectedPos.y, 0);
        EXPECT_EQ(model->GetOffsetMeters(), offset);
        EXPECT_EQ(model->GetQCMOffsetMeters(), offset);
        EXPECT_EQ(model->GetGeoCoordPos(), OVPoint3d(0, 0, 5));
        EXPECT_EQ(model->IsCoordInfoValid(), 0);
        // Vertices around the model's own centre.
        EXPECT_EQ(model->GetBBox().GetMin(), OVVec3d(-0.5, -0.5, 5));
    }
}

namespace {

// Spherical Mercator on the 6378137 m sphere, as EPSG:3857 defines it.
OVPoint2d MercatorToDegrees(double x, double y)
{
    const double r = 6378137.0;
    // Worked out by formula, so the expected degrees do not depend on the projection code being
    // tested. The factor turns radians into degrees.
    return OVPoint2d(x / r * 57.29577951308232, std::atan(std::sinh(y / r)) * 57.29577951308232);
}

} // namespace

TEST(NoiseModels, ProjectedModelsGetALocalFrameAndAGeographicPosition)
{
    NoiseBuild b;
    ASSERT_EQ(b.builder.SetProject("EPSG:3857"), 1);
    b.builder.SetAltitudeMode(2);
    // Two 100 m Mercator cells at about 60 degrees north, where a Mercator metre is half a metre
    // on the ground, 50 km apart so that they land in different buckets.
    const double x0 = 1.0e6, y0 = 8.4e6;
    b.Write({FlatCell(x0, y0, x0 + 100, y0 + 100, 30, 10), FlatCell(x0 + 5e4, y0 + 5e4, x0 + 5e4 + 100, y0 + 5e4 + 100, 40, 60)});
    // Another object selecting another projection must not move the models.
    const int nOther = OVProjManager::Instance()->AddProject("EPSG:32633");
    ASSERT_GT(nOther, 0);
    // The selected projection is shared by everything that uses Instance(), so Build has to work
    // with its own one whatever is current at that moment.
    OVProjManager::Instance()->SetProject(nOther);
    ASSERT_EQ(b.builder.Build(), 1);
    // Removed again so that this entry does not stay in the shared manager for the tests that
    // follow.
    OVProjManager::Instance()->RemovePorject(nOther);

    std::unique_ptr<OVGeoModel> model = b.Model(Name(0, 0, 0, 0));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->IsCoordInfoValid(), 1);
    // The projected position stays in Mercator metres, even though the vertices are turned into
    // ground metres.
    EXPECT_EQ(model->GetProCoordPos(), OVPoint3d(x0 + 50, y0 + 50, 30));
    const OVPoint2d geo = MercatorToDegrees(x0 + 50, y0 + 50);
    EXPECT_NEAR(model->GetGeoCoordPos().x, geo.x, 1e-9);
    EXPECT_NEAR(model->GetGeoCoordPos().y, geo.y, 1e-9);
    EXPECT_EQ(model->GetGeoCoordPos().z, 30);
    EXPECT_NEAR(model->GetPosition().x, geo.x, 1e-9);
    EXPECT_NEAR(model->GetPosition().y, geo.y, 1e-9);
    EXPECT_EQ(model->GetAltitudeMode(), AM_Absolute);
    EXPECT_EQ(model->GetOffsetMeters(), OVVec3d(0, 0, 0));

    // East and north in ground metres: the cell shrinks by cos(latitude); z is left absolute.
    const double dScale = std::cos(geo.y / 57.29577951308232);
    const OVSimpleMesh& mesh = *model->GetMesh(0);
    ASSERT_EQ(mesh.GetVerticesCount(), 6u);
    for (unsigned int v = 0; v < 6; ++v) {
        // At this latitude the scale is close to 0.5, so the 50 m from centre to edge come out as
        // about 25 m. The tolerance leaves room for the small differences of a local frame on a
        // curved surface.
        EXPECT_NEAR(std::fabs(mesh.GetVertices()[v * 3]), 50 * dScale, 0.05) << v;
        EXPECT_NEAR(std::fabs(mesh.GetVertices()[v * 3 + 1]), 50 * dScale, 0.05) << v;
        EXPECT_EQ(mesh.GetVertices()[v * 3 + 2], 30.0f);
    }
    // The first corner (south-west) comes out west and south of the centre.
    EXPECT_LT(mesh.GetVertices()[0], 0.0f);
    EXPECT_LT(mesh.GetVertices()[1], 0.0f);
    EXPECT_NEAR(model->GetBBox().GetMin().x, -50 * dScale, 0.05);
    EXPECT_NEAR(model->GetBBox().GetMax().y, 50 * dScale, 0.05);
    EXPECT_EQ(model->GetBBox().GetMin().z, 30);
    EXPECT_EQ(model->GetBBox().GetMax().z, 30);
    // The second cell touches the right edge and the top of the bounds, which puts it in the last
    // bucket both ways.
    EXPECT_TRUE(b.Model(Name(9, 9, 0, 0)));
    b.ExpectValidFiles();
}

// Every altitude mode reaches the model as given. Mode 0 measures the local frame from the
// model's lowest height; any other mode, known or not, puts the frame at the heights themselves,
// so a cell 100 km up spreads by (R + 100 km) / R.
TEST(NoiseModels, AltitudeModesReachTheModelsUnchanged)
{
    // The height is chosen to make the modes differ clearly: (R + 100 km) / R is about 1.0157,
    // which turns a half width of 25 m into about 25.4 m, far outside the tolerance of 0.01.
    const double x0 = 1.0e6, y0 = 8.4e6, dHeight = 1.0e5, dEarth = 6378137.0;
    const double dGround = 50 * std::cos(MercatorToDegrees(x0 + 50, y0 + 50).y / 57.29577951308232);
    const struct
    {
        int nMode;
        double dHalfWidth;
    } cases[] = {{0, dGround},
                 {1, dGround * (dEarth + dHeight) / dEarth},
                 {2, dGround * (dEarth + dHeight) / dEarth},
                 {5, dGround * (dEarth + dHeight) / dEarth},
                 {-1, dGround * (dEarth + dHeight) / dEarth}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nMode);
        NoiseBuild b;
        ASSERT_EQ(b.builder.SetProject("EPSG:3857"), 1);
        b.builder.SetAltitudeMode(c.nMode);
        b.Write({FlatCell(x0, y0, x0 + 100, y0 + 100, dHeight, 10)});
        ASSERT_EQ(b.builder.Build(), 1);
        // There is one cell and so one file, whose name is taken from the folder rather than
        // worked out from the bucket.
        ASSERT_EQ(b.Files().size(), 1u);
        std::unique_ptr<OVGeoModel> model = b.Model(b.Files()[0]);
        ASSERT_TRUE(model);
        // Compared as an int because 5 and -1 have to come through as they are, without being
        // replaced by some default mode.
        EXPECT_EQ(static_cast<int>(model->GetAltitudeMode()), c.nMode);
        EXPECT_NEAR(model->GetBBox().GetMax().x, c.dHalfWidth, 0.01);
        EXPECT_NEAR(model->GetBBox().GetMax().y, c.dHalfWidth, 0.01);
    }
}

TEST(NoiseModels, ProjectedModelsWithAnOriginKeepProjectedCoordinates)
{
    NoiseBuild b;
    ASSERT_EQ(b.builder.SetProject("EPSG:3857"), 1);
    // No origin type is set, so the default applies, which the position below shows to be the
    // centre of the data.
    b.builder.SetUseOrg(1);
    b.Write({FlatCell(1.0e6, 2.0e6, 1.0e6 + 10, 2.0e6 + 10, 0, 10), FlatCell(1.0e6 + 90, 2.0e6 + 90, 1.0e6 + 100, 2.0e6 + 100, 0, 10)});
    ASSERT_EQ(b.builder.Build(), 1);
    std::unique_ptr<OVGeoModel> model = b.Model(Name(0, 0, 0, 0));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->IsCoordInfoValid(), 1);
    EXPECT_EQ(model->GetProCoordPos(), OVPoint3d(1.0e6 + 50, 2.0e6 + 50, 0));
    // The data runs from 0 to 100 beyond the corner, with its centre at 50, and the first cell is
    // centred at 5, hence -45.
    EXPECT_EQ(model->GetOffsetMeters(), OVVec3d(-45, -45, 0));
    const OVPoint2d geo = MercatorToDegrees(1.0e6 + 50, 2.0e6 + 50);
    EXPECT_NEAR(model->GetGeoCoordPos().x, geo.x, 1e-9);
    EXPECT_NEAR(model->GetGeoCoordPos().y, geo.y, 1e-9);
    // The half width stays 5 projected metres. Turned into ground metres at this latitude of about
    // 17.7 degrees, it would have been about 4.76.
    EXPECT_EQ(model->GetBBox().GetMin(), OVVec3d(-5, -5, 0));
}

TEST(NoiseModels, ProjectionSetup)
{
    OVNoiseModelBuilder builder;
    EXPECT_EQ(builder.SetProject("this is no projection"), 0);
    EXPECT_EQ(builder.SetProjectFile(""), 0);
    EXPECT_EQ(builder.SetProjectFile("/nonexistent/file.prj"), 0);
    ovtest::TempDir dir;
    ovtest::WriteFileBytes(dir.file("m.prj"), "EPSG:3857");
    // The manager is shared, so the counts are compared with the number at this point and not with
    // a fixed one.
    const int nBefore = OVProjManager::Instance()->GetProjectCount();
    // Whether a file holding just a code is accepted is left open. If it is, it has to register
    // exactly one projection.
    if (builder.SetProjectFile(dir.file("m.prj").c_str())) {
        EXPECT_EQ(OVProjManager::Instance()->GetProjectCount(), nBefore + 1);
    }
    // Registering another releases the previous one.
    ASSERT_EQ(builder.SetProject("EPSG:4326"), 1);
    ASSERT_EQ(builder.SetProject("EPSG:3857"), 1);
    // After up to three successful registrations the builder still holds a single entry, so the
    // earlier ones were given back.
    EXPECT_EQ(OVProjManager::Instance()->GetProjectCount(), nBefore + 1);
}

TEST(NoiseModels, GridItemsAndReleaseOwnTheirModels)
{
    OVNoiseModelGrid grid;
    // Two by two buckets of size 1 over (0, 0) to (2, 2).
    grid.SetSize(2, 2, 1, OVRect2d(0, 2, 2, 0), 0, 0, 100);
    // The table has its full size from the start, but the entries stay null until a cell falls
    // into their bucket.
    ASSERT_EQ(grid.GetItems().GetSize(), 4);
    OVArray<OVPoint3d> pnts;
    grid.AddRectangle(pnts, OVColor3(), 0, OVPoint3d(), OVPoint3d(), 0, 0); // empty: nothing
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(grid.GetItems()[i], nullptr);
    }
    pnts.Add(OVPoint3d(1.5, 0.2, 0));
    pnts.Add(OVPoint3d(1.5, 0.8, 0));
    pnts.Add(OVPoint3d(1.9, 0.8, 0));
    pnts.Add(OVPoint3d(1.9, 0.2, 0));
    grid.AddRectangle(pnts, OVColor3(), 0, OVPoint3d(1, 1, 0), OVPoint3d(), 0, 0);
    // The cell lies in bucket 1 along x and 0 along y. Finding it at entry 1 shows that x runs
    // fastest in the table; with y fastest it would be entry 2.
    ASSERT_NE(grid.GetItems()[1], nullptr);
    ASSERT_NE(grid.GetItems()[1]->m_pModel, nullptr);
    EXPECT_EQ(grid.GetItems()[1]->m_pModel->GetMesh(0)->GetVerticesCount(), 6u);
    // Vertices relative to the data centre before placement.
    EXPECT_FLOAT_EQ(grid.GetItems()[1]->m_pModel->GetMesh(0)->GetVertices()[0], 0.5f);
    // The first vertex is the corner (1.5, 0.2) less the centre (1, 1), which gives (0.5, -0.8).
    EXPECT_FLOAT_EQ(grid.GetItems()[1]->m_pModel->GetMesh(0)->GetVertices()[1], -0.8f);
    grid.Release();
    EXPECT_EQ(grid.GetItems().GetSize(), 0);
    // Unusable sizes give no table, and cells are then ignored.
    grid.SetSize(0, 2, 1, OVRect2d(0, 2, 2, 0), 0, 0, 100);
    EXPECT_EQ(grid.GetItems().GetSize(), 0);
    // Without a table there is no entry to put the cell in, so the call has to return without
    // touching the array.
    grid.AddRectangle(pnts, OVColor3(), 0, OVPoint3d(), OVPoint3d(), 0, 0);
    EXPECT_EQ(grid.GetItems().GetSize(), 0);
}

TEST(NoiseModels, BuilderCopiesKeepEverySetting)
{
    NoiseBuild b;
    b.builder.SetGridNumX(3);
    b.builder.SetGridNumY(1);
    b.builder.SetUseOrg(1);
    b.builder.SetOrgType(1);
    b.builder.SetOrg(OVPoint3d(1, 2, 3));
    b.builder.SetAltitudeMode(1);
    b.Write(UnitField());
    // Copied before any build, so the ranges and colour classes that the copy has later are of its
    // own reading.
    OVNoiseModelBuilder copy(b.builder);
    EXPECT_EQ(copy.GetOrg(), OVPoint3d(1, 2, 3));
    EXPECT_EQ(copy.IsUseOrg(), 1);
    EXPECT_EQ(copy.GetOrgType(), 1);
    EXPECT_EQ(copy.GetAltitudeMode(), 1);
    ASSERT_EQ(copy.Build(), 1);
    // The copy writes to the folder set on the original. Three buckets over 10 units are about
    // 3.33 wide, and one bucket along y takes in all ten rows, so the three names also prove that
    // the grid counts were copied.
    EXPECT_EQ(b.Files(), (std::vector<std::string>{Name(0, 0, 0, 0), Name(1, 0, 0, 0), Name(2, 0, 0, 0)}));
    OVNoiseModelBuilder assigned;
    assigned = copy;
    // Assignment takes over the results of a build as well as the settings: this builder has read
    // no file itself, yet has the bounds and the three classes.
    EXPECT_EQ(assigned.GetBounds(), OVRect2d(0, 10, 10, 0));
    EXPECT_EQ(assigned.GetColorItems().GetSize(), 3);
}
