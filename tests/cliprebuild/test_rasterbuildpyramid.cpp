// Image pyramid rebuild: pyramids imported from GDAL-written GeoTIFFs and small pyramids written
// record by record, rebuilt; the kept finest level, the coarser levels against the 2 x 2
// reduction of their children, the fallback to the source, the begin level, damaged sources,
// progress and cancel.
#include "importfixtures.h"
#include "vrptesthelpers.h"
#include "cliprebuildtest.h"
#include "ovrasterbuildpyramid.h"
#include "ovrasterdataaccessor.h"
#include "ovrasterfilter.h"
#include "ovrasterimporter.h"
#include "ovvrpimageaccessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace OVC;
using namespace vrptest;
using cliprebuildtest::Record;

namespace {

// 512 x 512 pixels over (22.5, 22.5)-(67.5, 67.5): the importer writes levels 0..4, level 4
// holding rows and columns 9..10. Tiles of 32 pixels keep the runs small.
const double kWest = 22.5, kNorth = 67.5, kRes = 45.0 / 512;
const int kTile = 32;

struct ImportedSource
{
    explicit ImportedSource(int bands)
    {
        tif = dir.file("src.tif");
        path = dir.file("src.vrp");
        OVRasterDataAccessor reader;
        ok = importtest::WriteGeoTiff(tif, 512, 512, bands, kWest, kNorth, kRes) && reader.Open(tif.c_str());
        OVRasterImporter importer;
        importer.SetTileSampleSize(kTile);
        importer.SetRasterDataAccessor(&reader);
        importer.SetSavePath(path.c_str());
        ok = ok && importer.ImportToVRPImage();
    }
    ovtest::TempDir dir;
    std::string tif, path;
    bool ok = false;
};

unsigned char Rebuild(const std::string& src, const std::string& out, ProgressLog* log = nullptr,
                      OVRasterBuildPyramid* pBuilder = nullptr)
{
    OVRasterBuildPyramid own;
    OVRasterBuildPyramid& b = pBuilder ? *pBuilder : own;
    if (log)
        b.SetGetProgressInfoFunc(&ProgressLog::OnProgress, log->UserData());
    b.SetSrcPath(src.c_str());
    b.SetSavePath(out.c_str());
    return b.Build();
}

// The expected record of coarser tile (l, r, c): the output's four children decoded, composed
// into a 2t x 2t mosaic (missing quarters clear), reduced 2 x 2, pixels outside the region made
// clear, encoded as vmi (32 bits when a pixel is clear). Empty when no child exists.
std::string ExpectedParent(OVVRPImageAccessor& out, int l, int r, int c, const OVRect2d& region, int t)
{
    OVImageData mosaic(2 * t, 2 * t, PF_B8G8R8A8);
    std::memset(mosaic.GetData(), 0, mosaic.GetSize());
    bool any = false;
    for (int dr = 0; dr < 2; ++dr)
        for (int dc = 0; dc < 2; ++dc) {
            const std::unique_ptr<OVImageData> child = Decode(Record(out, l + 1, 2 * r + dr, 2 * c + dc), ".vmi");
            if (!child)
                continue;
            any = true;
            for (int i = 0; i < t; ++i)
                for (int j = 0; j < t; ++j) {
                    unsigned char* p = mosaic.GetData() + ((static_cast<size_t>(dr) * t + i) * 2 * t + dc * t + j) * 4;
                    child->GetPixel(i, j, p, 4);
                }
        }
    if (!any)
        return std::string();
    OVImageData parent(t, t, PF_B8G8R8A8);
    EXPECT_TRUE(OVRasterFilter::Reduce2x2(mosaic.GetData(), t, t, parent.GetData(), 4, 1));
    const double e = 360.0 / std::ldexp(1.0, l), d = e / (t - 1);
    const double w = c * e - 180.0, s = r * e - 180.0;
    bool clear = false, visible = false;
    for (int i = 0; i < t; ++i)
        for (int j = 0; j < t; ++j) {
            unsigned char* p = parent.GetData() + (static_cast<size_t>(i) * t + j) * 4;
            const double x = w + j * d, y = s + i * d;
            if (x < region.left || x > region.right || y < region.bottom || y > region.top)
                std::memset(p, 0, 4);
            clear = clear || p[3] == 0;
            visible = visible || p[3] != 0;
        }
    if (!visible)
        return std::string();
    if (clear)
        return Encode(parent, ".vmi");
    OVImageData rgb(t, t, PF_B8G8R8);
    for (int k = 0; k < t * t; ++k)
        std::memcpy(rgb.GetData() + k * 3, parent.GetData() + k * 4, 3);
    return Encode(rgb, ".vmi");
}

// Levels 1..4 of the imported pyramid: every position of the output's table.
std::vector<TileKey> OutputPositions(const OVVRPHeader& h)
{
    OVArray<OVLeveIndexlInfo> table;
    EXPECT_TRUE(OVVRPIndex::BuildLevelTable(table, h));
    std::vector<TileKey> keys;
    for (int l = h.m_nBeginLevel; l <= h.m_nEndLevel; ++l)
        for (int r = table[l].nBeginRow; r <= table[l].nEndRow; ++r)
            for (int c = table[l].nBeginCol; c <= table[l].nEndCol; ++c)
                keys.emplace_back(l, r, c);
    return keys;
}

class RebuildImported : public ::testing::TestWithParam<int> {};

TEST_P(RebuildImported, KeepsTheFinestLevelAndReducesEveryCoarserOne)
{
    const int bands = GetParam();
    ImportedSource src(bands);
    ASSERT_TRUE(src.ok);
    const std::string out = src.dir.file("out.vrp");
    ASSERT_TRUE(Rebuild(src.path, out));

    OVVRPImageAccessor srcReader, outReader;
    srcReader.SetDataPath(src.path.c_str());
    outReader.SetDataPath(out.c_str());
    ASSERT_TRUE(outReader.IsDataLoaded());
    const OVVRPHeader& h = outReader.GetVRPHeader();
    // The 45-degree extent begins at level 1; the source began at 0. Type vmi whatever the source.
    ExpectHeader(h, 22.5, 22.5, 67.5, 67.5, 1, 4, kTile, 3);
    EXPECT_EQ(srcReader.GetVRPHeader().m_nBeginLevel, 0);
    const OVRect2d region(22.5, 67.5, 67.5, 22.5);

    std::set<TileKey> withRecord;
    for (const TileKey& k : OutputPositions(h)) {
        int l, r, c;
        std::tie(l, r, c) = k;
        const std::string got = Record(outReader, l, r, c);
        if (!got.empty())
            withRecord.insert(k);
        if (l == 4) {
            // The finest level: the source's records, as vmi.
            const std::string srcRec = Record(srcReader, l, r, c);
            if (bands <= 3) {
                EXPECT_EQ(got, srcRec) << r << "/" << c;
            } else if (!srcRec.empty()) {
                EXPECT_EQ(PixelsOf(*Decode(got, ".vmi")), PixelsOf(*Decode(srcRec, ".png"))) << r << "/" << c;
                unsigned char* pVmi = nullptr;
                unsigned int nVmi = 0;
                ASSERT_TRUE(OVImgUtility::ConvertImageToVmi(reinterpret_cast<const unsigned char*>(srcRec.data()),
                                                            static_cast<unsigned int>(srcRec.size()), ".png", pVmi,
                                                            nVmi));
                EXPECT_EQ(got, std::string(reinterpret_cast<char*>(pVmi), nVmi));
                delete[] pVmi;
            } else {
                EXPECT_TRUE(got.empty());
            }
            continue;
        }
        EXPECT_EQ(got, ExpectedParent(outReader, l, r, c, region, kTile)) << l << "/" << r << "/" << c;
    }
    // Level 4 rows and columns 9..10, level 3 rows and columns 4..5, one tile each at 2 and 1.
    std::set<TileKey> expected = {TileKey(2, 2, 2), TileKey(1, 1, 1)};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            expected.insert(TileKey(4, 9 + r, 9 + c));
            expected.insert(TileKey(3, 4 + r, 4 + c));
        }
    EXPECT_EQ(withRecord, expected);

    // An anchor for the reduction itself: a level-3 pixel fed by four opaque level-4 pixels is
    // their plain average (level 3 tile (5, 5) holds child (10, 10) in its south-west quarter).
    const std::unique_ptr<OVImageData> child = Decode(Record(outReader, 4, 10, 10), ".vmi");
    const std::unique_ptr<OVImageData> parent = Decode(Record(outReader, 3, 5, 5), ".vmi");
    ASSERT_TRUE(child && parent);
    for (int b = 0; b < 3; ++b) {
        int sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += importtest::PixelAt(*child, 2 + k / 2, 2 + k % 2)[b];
        EXPECT_NEAR(importtest::PixelAt(*parent, 1, 1)[b], sum / 4.0, 1.0) << b;
    }
    EXPECT_EQ(importtest::PixelAt(*parent, 1, 1)[3], bands <= 3 ? 255 : 200);
    // Outside the region the coarser tiles are clear.
    EXPECT_EQ(importtest::PixelAt(*parent, kTile - 1, kTile - 1)[3], 0);
}

INSTANTIATE_TEST_SUITE_P(Bands, RebuildImported, ::testing::Values(3, 4));

// Bounds (0, 0)-(170, 45), levels up to 3, tiles of 8 pixels: a tag tile at (3, 4, 4) and a
// constant tile at (2, 2, 3), whose children (3, 4..5, 6..7) are absent.
struct HandSource
{
    HandSource()
    {
        path = dir.file("hand.vrp");
        std::map<TileKey, std::string> recs;
        recs[TileKey(3, 4, 4)] = Encode(*MakeTagImage(8, 4, 3, 4, 4), ".png");
        recs[TileKey(2, 2, 3)] = Encode(*MakeImage(8, 8, 4, [](int, int, unsigned char* p) {
                                           p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 255;
                                       }),
                                       ".png");
        ok = WritePyramid(path, MakeHeader(0, 0, 170, 45, 0, 3, TFT_PNG, 8), recs);
    }
    ovtest::TempDir dir;
    std::string path;
    bool ok = false;
};

TEST(RasterBuildPyramid, ATileWithoutChildrenComesFromTheSourceMaskedToTheRegion)
{
    HandSource src;
    ASSERT_TRUE(src.ok);
    const std::string out = src.dir.file("out.vrp");
    ASSERT_TRUE(Rebuild(src.path, out));
    OVVRPImageAccessor reader;
    reader.SetDataPath(out.c_str());
    ExpectHeader(reader.GetVRPHeader(), 0, 0, 170, 45, 1, 3, 8, 3);
    // Pixel (i, j) of tile (2, 2, 3) lies at (90 + 90 / 7 x j, 90 / 7 x i): rows 0..3 and
    // columns 0..6 inside the region.
    const std::unique_ptr<OVImageData> fallback = Decode(Record(reader, 2, 2, 3), ".vmi");
    ASSERT_TRUE(fallback);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const std::vector<unsigned char> want =
                i <= 3 && j <= 6 ? std::vector<unsigned char>{10, 20, 30, 255} : std::vector<unsigned char>{0, 0, 0, 0};
            ASSERT_EQ(importtest::PixelAt(*fallback, i, j), want) << i << "," << j;
        }
    // (2, 2, 2) comes from its one child, (3, 4, 4), and level 1 from both level-2 tiles.
    EXPECT_EQ(Record(reader, 2, 2, 2), ExpectedParent(reader, 2, 2, 2, OVRect2d(0, 45, 170, 0), 8));
    EXPECT_EQ(Record(reader, 1, 1, 1), ExpectedParent(reader, 1, 1, 1, OVRect2d(0, 45, 170, 0), 8));
    EXPECT_FALSE(Record(reader, 1, 1, 1).empty());
    // Positions with neither children nor a source tile stay empty.
    EXPECT_TRUE(Record(reader, 2, 2, 4).empty());
    EXPECT_TRUE(Record(reader, 3, 4, 5).empty());
}

TEST(RasterBuildPyramid, AnOpaqueParentInsideTheRegionIs24Bit)
{
    // Bounds (-1, -1)-(91, 91): level-2 tile (2, 2, 2), (0, 0)-(90, 90), lies inside, and its four
    // children are opaque png tiles; (2, 2, 3) has one child and is cut by the region.
    ovtest::TempDir dir;
    const std::string in = dir.file("in.vrp"), out = dir.file("out.vrp");
    std::map<TileKey, std::string> recs;
    for (int r = 4; r <= 5; ++r)
        for (int c = 4; c <= 6; ++c)
            if (c < 6 || r == 4)
                recs[TileKey(3, r, c)] = Encode(*MakeTagImage(8, 4, 3, r, c), ".png");
    ASSERT_TRUE(WritePyramid(in, MakeHeader(-1, -1, 91, 91, 2, 3, TFT_PNG, 8), recs));
    ASSERT_TRUE(Rebuild(in, out));
    OVVRPImageAccessor reader;
    reader.SetDataPath(out.c_str());
    const OVRect2d region(-1, 91, 91, -1);
    const std::string inside = Record(reader, 2, 2, 2);
    EXPECT_EQ(inside, ExpectedParent(reader, 2, 2, 2, region, 8));
    const std::unique_ptr<OVImageData> opaque = Decode(inside, ".vmi");
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->GetPixelSize(), 3);
    const std::string cut = Record(reader, 2, 2, 3);
    EXPECT_EQ(cut, ExpectedParent(reader, 2, 2, 3, region, 8));
    ASSERT_TRUE(Decode(cut, ".vmi"));
    EXPECT_EQ(Decode(cut, ".vmi")->GetPixelSize(), 4);
}

TEST(RasterBuildPyramid, BeginLevelFollowsTheExtent)
{
    struct Case { double side; int begin; } cases[] = {
        {45.0, 1}, {720.0 / 256.0, 1}, {1.0, 1}, {0.1, 4}, {0.01, 8}, {0.001, 11},
    };
    ovtest::TempDir dir;
    for (const Case& tc : cases) {
        const std::string in = dir.file("in.vrp"), out = dir.file("out.vrp");
        // A tall source: the longer side counts, whichever it is.
        ASSERT_TRUE(WritePyramid(in, MakeHeader(10, 10, 10 + tc.side / 2, 10 + tc.side, 0, tc.begin + 1, TFT_VMI, 8),
                                 {}));
        ASSERT_TRUE(Rebuild(in, out)) << tc.side;
        OVVRPImageAccessor reader;
        reader.SetDataPath(out.c_str());
        EXPECT_EQ(reader.GetVRPHeader().m_nBeginLevel, tc.begin) << tc.side;
        EXPECT_EQ(reader.GetVRPHeader().m_nEndLevel, tc.begin + 1) << tc.side;
    }
    // A begin level above the end level: the header and an empty index, nothing else.
    const std::string in = dir.file("in.vrp"), out = dir.file("out.vrp");
    ASSERT_TRUE(WritePyramid(in, MakeHeader(10, 10, 10.01, 10.01, 0, 5, TFT_VMI, 8), {}));
    ProgressLog log;
    ASSERT_TRUE(Rebuild(in, out, &log));
    const std::string bytes = ovtest::ReadFileBytes(out);
    ASSERT_EQ(bytes.size(), 188u);
    EXPECT_EQ(U64At(bytes, 180), 0u);
    OVVRPHeader h;
    OVFStream s;
    ASSERT_TRUE(s.Open(out.c_str(), 2));
    ASSERT_TRUE(h.Load(s));
    EXPECT_EQ(h.m_nBeginLevel, 8);
    EXPECT_EQ(h.m_nEndLevel, 5);
    EXPECT_EQ(log.fractions, std::vector<double>{1.0});
}

TEST(RasterBuildPyramid, RefusesMissingDamagedAndTerrainSources)
{
    HandSource src;
    ASSERT_TRUE(src.ok);
    const std::string good = ovtest::ReadFileBytes(src.path);
    std::string badMagic = good;
    badMagic[1] = 'X';
    std::string terrain = good;
    PutU32(terrain, 12, 4);
    std::string bags = good;
    PutU32(bags, 16, 2);
    std::string flat = good;
    // North = south: bounds without area.
    std::memcpy(&flat[104], &flat[88], 8);
    struct Case { const char* name; std::string bytes; bool write; } cases[] = {
        {"missing", "", false}, {"empty", "", true}, {"short", good.substr(0, 60), true},
        {"no magic", badMagic, true}, {"terrain", terrain, true}, {"no area", flat, true},
        {"2 x 1 bags", bags, true},
    };
    for (const Case& tc : cases) {
        const std::string in = src.dir.file("in.vrp"), out = src.dir.file("out.vrp");
        std::filesystem::remove(in);
        std::filesystem::remove(out);
        if (tc.write)
            ovtest::WriteFileBytes(in, tc.bytes);
        EXPECT_FALSE(Rebuild(in, out)) << tc.name;
        EXPECT_FALSE(std::filesystem::exists(out)) << tc.name;
    }
    // The source as the output, also by another spelling: refused, the source untouched.
    EXPECT_FALSE(Rebuild(src.path, src.dir.path() + "/./hand.vrp"));
    EXPECT_EQ(ovtest::ReadFileBytes(src.path), good);
    // Entries past the file's end read as missing records: the run goes on.
    std::string broken = good;
    OVVRPImageAccessor reader;
    reader.SetDataPath(src.path.c_str());
    const size_t e = static_cast<size_t>(OVVRPIndex::GetEntryPos(reader.m_arrLevelIndexInfo, 3, 4, 4));
    PutU64(broken, e, good.size() + 100);
    const std::string in = src.dir.file("broken.vrp"), out = src.dir.file("out.vrp");
    ovtest::WriteFileBytes(in, broken);
    ASSERT_TRUE(Rebuild(in, out));
    OVVRPImageAccessor outReader;
    outReader.SetDataPath(out.c_str());
    EXPECT_TRUE(Record(outReader, 3, 4, 4).empty());
    EXPECT_FALSE(Record(outReader, 2, 2, 3).empty());
}

TEST(RasterBuildPyramid, ProgressCancelAndTheIgnoredRestrictionFlag)
{
    HandSource src;
    ASSERT_TRUE(src.ok);
    // Levels 1..3 over (0, 0)-(170, 45): 1 + 2 + 2 x 4 positions.
    const size_t kTotal = 11;
    ProgressLog log;
    const std::string a = src.dir.file("a.vrp");
    ASSERT_TRUE(Rebuild(src.path, a, &log));
    ASSERT_EQ(log.fractions.size(), kTotal + 1);
    for (size_t i = 0; i < kTotal; ++i)
        EXPECT_DOUBLE_EQ(log.fractions[i], double(i) / kTotal);
    EXPECT_EQ(log.fractions.back(), 1.0);

    OVRasterBuildPyramid flagOff;
    flagOff.SetUseRestrictedRegion(0);
    const std::string b = src.dir.file("b.vrp");
    ASSERT_TRUE(Rebuild(src.path, b, nullptr, &flagOff));
    EXPECT_EQ(ovtest::ReadFileBytes(a), ovtest::ReadFileBytes(b));

    // A cancel from the 9th report (the first of level 2, (2, 2, 2)): that position is still
    // written, the ones after it are not.
    OVRasterBuildPyramid cancelled;
    ProgressLog cancelLog;
    cancelLog.pCancel = &cancelled;
    cancelLog.nCancelAt = 9;
    const std::string c = src.dir.file("c.vrp");
    EXPECT_FALSE(Rebuild(src.path, c, &cancelLog, &cancelled));
    EXPECT_EQ(cancelLog.fractions.size(), 9u);
    OVVRPImageAccessor reader;
    reader.SetDataPath(c.c_str());
    ASSERT_TRUE(reader.IsDataLoaded());
    EXPECT_FALSE(Record(reader, 3, 4, 4).empty());
    EXPECT_FALSE(Record(reader, 2, 2, 2).empty());
    EXPECT_TRUE(Record(reader, 2, 2, 3).empty());
    EXPECT_TRUE(Record(reader, 1, 1, 1).empty());
}

TEST(RasterBuildPyramid, EachBuildTakesItsRegionFromItsOwnSource)
{
    HandSource wide;
    ImportedSource narrow(3);
    ASSERT_TRUE(wide.ok && narrow.ok);
    OVRasterBuildPyramid builder;
    ASSERT_TRUE(Rebuild(narrow.path, narrow.dir.file("a.vrp"), nullptr, &builder));
    ASSERT_TRUE(Rebuild(wide.path, wide.dir.file("b.vrp"), nullptr, &builder));
    ExpectHeader(builder.GetVRPHeader(), 0, 0, 170, 45, 1, 3, 8, 3);
    OVVRPImageAccessor reader;
    reader.SetDataPath(wide.dir.file("b.vrp").c_str());
    EXPECT_FALSE(Record(reader, 2, 2, 3).empty());
}

} // namespace
