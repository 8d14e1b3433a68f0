// The packers and unpackers spread over threads: the image cache packer sampling image sources
// or reading a viewer cache tree, the image pyramid unpacker and the terrain pyramid unpacker
// must leave the same files for one thread and for four (pyramids byte for byte, cache trees file
// for file and folder for folder), report progress from the calling thread only, leave what one
// thread leaves when cancelled from another thread, and treat damaged input alike.
#include "parallelfixtures.h"
#include "vrptesthelpers.h"

#include "ovfeaturelist.h"
#include "ovgooglecaheimageaccessor.h"
#include "ovimagecachetopyramid.h"
#include "ovimagepyramidtocache.h"
#include "ovterrainpyramidtocache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace OVC;
using paralleltest::ProgressLog;
using paralleltest::ThreadsScope;
using vrptest::TileKey;

namespace {

// What one run left in its own output folder, its result and its progress reports.
struct PackRun
{
    unsigned char bResult = 0;
    std::map<std::string, std::string> files;
    ProgressLog log;
};

// A road: runs into the (existing, empty) folder given, with the reports and cancel of log.
typedef std::function<unsigned char(const std::string& out, ProgressLog& log, size_t nCancelAt)> Road;

void RunRoad(const Road& road, const std::string& root, const char* pszThreads, size_t nCancelAt, PackRun& run)
{
    ThreadsScope threads(pszThreads);
    const std::string out = root + "/" + pszThreads + "-" + std::to_string(nCancelAt);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    run.bResult = road(out, run.log, nCancelAt);
    run.files = paralleltest::FolderContents(out);
}

// One thread against four: a whole run writes the same files with the same reports, all from the
// calling thread, rising to 1.0; runs cancelled at each report of nCancelAts leave the same files
// and fail. pszPyramid, when given, names the pyramid file among the outputs, whose every index
// entry must point at a whole record after a cancel.
void ExpectSameOnOneAndFourThreads(const Road& road, const std::string& root, size_t nMinFiles,
                                   const std::vector<size_t>& nCancelAts, const char* pszPyramid = nullptr)
{
    PackRun one, four;
    RunRoad(road, root, "1", 0, one);
    RunRoad(road, root, "4", 0, four);
    EXPECT_EQ(one.bResult, 1);
    EXPECT_EQ(four.bResult, 1);
    EXPECT_GE(one.files.size(), nMinFiles);
    EXPECT_TRUE(one.files == four.files) << "outputs differ";
    paralleltest::ExpectSameProgress(one.log, four.log);

    for (size_t nCancelAt : nCancelAts) {
        SCOPED_TRACE(testing::Message() << "cancelled at report " << nCancelAt);
        PackRun oneCancelled, fourCancelled;
        RunRoad(road, root, "1", nCancelAt, oneCancelled);
        RunRoad(road, root, "4", nCancelAt, fourCancelled);
        EXPECT_EQ(oneCancelled.bResult, 0);
        EXPECT_EQ(fourCancelled.bResult, 0);
        EXPECT_TRUE(oneCancelled.files == fourCancelled.files) << "cancelled outputs differ";
        EXPECT_TRUE(oneCancelled.files != one.files) << "a cancelled run left everything";
        EXPECT_EQ(oneCancelled.log.fractions, fourCancelled.log.fractions);
        EXPECT_EQ(fourCancelled.log.nOtherThread, 0);
        if (pszPyramid != nullptr) {
            EXPECT_TRUE(paralleltest::CheckIndex(root + "/4-" + std::to_string(nCancelAt) + "/" + pszPyramid).bWhole);
        }
    }
}

// ---- image cache packer, sampling image sources ---------------------------------------------------

// A Google-layout source of 256-pixel PNG tiles at levels 1..3 telling their level, row and
// column; the tile names of missing are left out and those of cut are cut to half their length.
void WriteGoogleSource(const std::string& root, const std::vector<TileKey>& missing = {},
                       const std::vector<TileKey>& cut = {})
{
    for (int l = 1; l <= 3; ++l)
        for (int y = 0; y < (1 << l); ++y)
            for (int x = 0; x < (1 << l); ++x) {
                const TileKey key(l, y, x);
                if (std::find(missing.begin(), missing.end(), key) != missing.end())
                    continue;
                char sz[64];
                std::snprintf(sz, sizeof(sz), "/%d/%.4d", l, y);
                const std::string dir = root + sz;
                std::filesystem::create_directories(dir);
                std::snprintf(sz, sizeof(sz), "/%.4d_%.4d.png", y, x);
                std::string bytes = vrptest::Encode(*vrptest::MakeTagImage(256, 3, l, y, x), ".png");
                if (std::find(cut.begin(), cut.end(), key) != cut.end())
                    bytes.resize(bytes.size() / 2);
                ovtest::WriteFileBytes(dir + sz, bytes);
            }
}

// A source class of the host's own: counts the calls from threads other than the one that made it.
class CountingHostSource : public OVGoogleCaheImageAccessor
{
public:
    explicit CountingHostSource(std::atomic<int>& nElsewhere) : m_nElsewhere(nElsewhere) {}
    unsigned char GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth, double dWest,
                               double dEast, int nSize, unsigned char bAllowFallback) override
    {
        m_nElsewhere += std::this_thread::get_id() != m_owner;
        return OVGoogleCaheImageAccessor::GetImageData(pImage, nLevel, dNorth, dSouth, dWest, dEast, nSize,
                                                       bAllowFallback);
    }

private:
    const std::thread::id m_owner = std::this_thread::get_id();
    std::atomic<int>& m_nElsewhere;
};

// A concave polygon (a U) across the range: tiles on its border are masked, tiles away from its
// bounds skipped.
std::unique_ptr<OVFeature> MakeU()
{
    return vrptest::MakePolygonFeature(
        {{-95.0, -45.0}, {115.0, -45.0}, {115.0, 55.0}, {60.0, 55.0}, {60.0, 0.0}, {-40.0, 0.0}, {-40.0, 55.0},
         {-95.0, 55.0}});
}

// Runs a packer set up by the caller, restricted to the polygon when one is given, with the
// reports and cancel of log.
unsigned char Pack(OVImageCacheToPyramid& conv, OVFeature* pPolygon, ProgressLog& log, size_t nCancelAt)
{
    OVFeatureList polygons;
    if (pPolygon != nullptr) {
        polygons.Add(pPolygon);
        conv.SetRestrictedRegions(&polygons);
        conv.SetUseRestrictedRegion(1);
    }
    log.Attach(conv, nCancelAt);
    const unsigned char bResult = conv.Convert();
    // The polygon stays the caller's.
    polygons.Release(0);
    return bResult;
}

struct SampleCase
{
    const char* pszName;
    bool bRestricted;   // png pyramid restricted to the U, border tiles masked
    bool bHostSource;   // a source class of the host's own, sampled on the calling thread only
    bool bDamaged;      // a level-3 source tile missing and one cut short (samples fall back)
};

TEST(ParallelImageCachePacking, SamplingSourcesWritesTheSameBytes)
{
    const SampleCase cases[] = {
        {"jpeg pyramid", false, false, false},
        {"restricted png pyramid", true, false, false},
        {"host source", true, true, false},
        {"damaged source", false, false, true},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        ovtest::TempDir dir;
        const std::string source = dir.file("google");
        if (c.bDamaged)
            WriteGoogleSource(source, {TileKey(3, 3, 4)}, {TileKey(3, 4, 3)});
        else
            WriteGoogleSource(source);
        std::unique_ptr<OVFeature> pU = MakeU();
        std::atomic<int> nElsewhere{0};
        const Road road = [&](const std::string& out, ProgressLog& log, size_t nCancelAt) {
            OVImageCacheToPyramid conv;
            conv.SetConvertRange(-100.3, -50.1, 120.7, 60.2, 1, 3);
            conv.SetTileSampleSize(64);
            conv.SetTileFileType(c.bRestricted ? TFT_PNG : TFT_JPG);
            conv.SetSrcCacheType(0);
            conv.SetSavePath((out + "/out.vrp").c_str());
            OVGoogleCaheImageAccessor* pSource =
                c.bHostSource ? new CountingHostSource(nElsewhere) : new OVGoogleCaheImageAccessor();
            pSource->SetCachePath(source.c_str());
            pSource->SetFileExt("png");
            conv.AddImageAccessor(pSource);
            return Pack(conv, c.bRestricted ? pU.get() : nullptr, log, nCancelAt);
        };
        // 4, 8 and 6 x 4 positions at levels 1..3: report 4 stops before level 2, 9 inside it,
        // 12 before level 3 and 18 before its second row.
        ExpectSameOnOneAndFourThreads(road, dir.file("runs"), 1, {4, 9, 12, 18}, "out.vrp");
        EXPECT_EQ(nElsewhere.load(), 0);
        const paralleltest::IndexCheck check =
            paralleltest::CheckIndex(dir.file("runs") + "/4-0/out.vrp", c.bRestricted ? "png" : "jpg");
        EXPECT_TRUE(check.bWhole);
        EXPECT_GT(check.perLevel[3], 10);
    }
}

// ---- image cache packer, reading a viewer cache tree ----------------------------------------------

// Positions of levels 3..5 over (-90, -45)-(90, 45): 5 x 3, 9 x 5 and 17 x 9 of them.
std::vector<TileKey> RangePositions(int nBeginLevel, int nEndLevel)
{
    std::vector<TileKey> keys;
    for (int l = nBeginLevel; l <= nEndLevel; ++l) {
        int r0, c0, r1, c1;
        OVMath::CaclRowCol(r0, c0, -90.0, -45.0, l);
        OVMath::CaclRowCol(r1, c1, 90.0, 45.0, l);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                keys.emplace_back(l, r, c);
    }
    return keys;
}

// Tag tiles of 32 pixels for every position of levels 3..5, encoded with ext; one tile left out
// and one cut short (it does not decode) when bDamaged.
std::map<TileKey, std::string> RangeTiles(const std::string& ext, bool bDamaged)
{
    std::map<TileKey, std::string> tiles;
    for (const TileKey& k : RangePositions(3, 5)) {
        int l, r, c;
        std::tie(l, r, c) = k;
        tiles[k] = vrptest::Encode(*vrptest::MakeTagImage(32, 3, l, r, c), ext);
    }
    if (bDamaged) {
        tiles.erase(TileKey(4, 7, 8));
        std::string& cut = tiles[TileKey(5, 14, 15)];
        cut.resize(cut.size() / 3);
    }
    return tiles;
}

// Report n stops before position n + 1: 5 before the second row of level 3, 14 before its last
// position, 15 before the first of level 4, 16 before its second, 24 before its second row.
const std::vector<size_t> kLevelEdgeCancels = {5, 14, 15, 16, 24};

TEST(ParallelImageCachePacking, ReadingACacheTreeWritesTheSameBytes)
{
    struct Case
    {
        const char* pszName;
        OVETileFileType eType;
        bool bRestricted;
        bool bDamaged;
    };
    const Case cases[] = {
        {"re-encoded to png", TFT_PNG, false, false},
        {"copied", TFT_JPG, false, true},
        {"masked by the U", TFT_PNG, true, false},
        {"damaged tiles re-encoded", TFT_PNG, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ovtest::TempDir dir;
        vrptest::WriteCacheTree(dir.file("cache"), RangeTiles(".jpg", c.bDamaged), "jpg");
        std::unique_ptr<OVFeature> pU = MakeU();
        const Road road = [&](const std::string& out, ProgressLog& log, size_t nCancelAt) {
            OVImageCacheToPyramid conv;
            conv.SetConvertRange(-90.0, -45.0, 90.0, 45.0, 3, 5);
            conv.SetTileSampleSize(32);
            conv.SetTileFileType(c.eType);
            conv.SetSrcCacheType(1);
            conv.SetCachePath((dir.file("cache") + "/").c_str());
            conv.SetCacheTileFileExt("jpg");
            conv.SetSavePath((out + "/out.vrp").c_str());
            return Pack(conv, c.bRestricted ? pU.get() : nullptr, log, nCancelAt);
        };
        ExpectSameOnOneAndFourThreads(road, dir.file("runs"), 1, kLevelEdgeCancels, "out.vrp");
        const paralleltest::IndexCheck check = paralleltest::CheckIndex(dir.file("runs") + "/4-0/out.vrp");
        EXPECT_TRUE(check.bWhole);
        // Every tile of the tree but the damaged ones (and, restricted, those outside the U).
        if (!c.bRestricted) {
            // A tile cut short is copied as it stands, but gives no record when re-encoded.
            const int nLost = c.bDamaged ? (c.eType == TFT_JPG ? 1 : 2) : 0;
            EXPECT_EQ(check.nRecords, static_cast<int>(RangePositions(3, 5).size()) - nLost);
        }
    }
}

// ---- pyramid unpackers ------------------------------------------------------------------------------

TEST(ParallelPyramidUnpacking, AnImagePyramidUnpacksToTheSameTree)
{
    ovtest::TempDir dir;
    // A jpeg pyramid of the range's tag tiles with one record missing and one that does not decode.
    OVVRPHeader header = vrptest::MakeHeader(-90.0, -45.0, 90.0, 45.0, 3, 5, TFT_JPG, 32);
    ASSERT_TRUE(vrptest::WritePyramid(dir.file("image.vrp"), header, RangeTiles(".jpg", true)));
    const Road road = [&](const std::string& out, ProgressLog& log, size_t nCancelAt) {
        OVImagePyramidToCache conv;
        conv.SetSrcPath(dir.file("image.vrp").c_str());
        conv.SetSavePath((out + "/tiles.qit").c_str());
        conv.SetCacheTileFileExt("png");
        conv.SetConvertRange(-90.0, -45.0, 90.0, 45.0, 3, 5);
        log.Attach(conv, nCancelAt);
        return conv.Convert();
    };
    ExpectSameOnOneAndFourThreads(road, dir.file("runs"), RangePositions(3, 5).size(), kLevelEdgeCancels);
    // Every record that decodes became a png of its pixels.
    const std::string tile = ovtest::ReadFileBytes(dir.file("runs") + "/4-0/5/13/20.png");
    std::unique_ptr<OVImageData> pTile = vrptest::Decode(tile, ".png");
    ASSERT_TRUE(pTile);
    EXPECT_EQ(pTile->GetWidth(), 32);
    EXPECT_FALSE(std::filesystem::exists(dir.file("runs") + "/4-0/4/7/8.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("runs") + "/4-0/5/14/15.png"));
    // A cancel before the first position of a row, or of a level, leaves that row's folder (and
    // the level's) empty, as the loop over rows makes it before testing the cancel.
    for (const char* pszRow : {"/1-5/3/4", "/4-5/3/4", "/4-15/4/6", "/4-24/4/7"}) {
        SCOPED_TRACE(pszRow);
        const std::string row = dir.file("runs") + pszRow;
        ASSERT_TRUE(std::filesystem::is_directory(row));
        EXPECT_TRUE(std::filesystem::is_empty(row));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("runs") + "/4-5/3/5"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("runs") + "/4-15/5"));
}

TEST(ParallelPyramidUnpacking, ATerrainPyramidUnpacksToTheSameBags)
{
    ovtest::TempDir dir;
    // Bags of 4 x 4 tiles at levels 5..7 over the range, each with posts of its own; one record
    // is not a bag and one is cut short.
    OVVRPHeader header = vrptest::MakeHeader(-90.0, -45.0, 90.0, 45.0, 5, 7, TFT_VBZ, vrptest::kPosts);
    header.m_nBagSubRows = 4;
    header.m_nBagSubCols = 4;
    OVArray<OVLeveIndexlInfo> table;
    ASSERT_TRUE(OVVRPIndex::BuildLevelTable(table, header));
    std::map<TileKey, std::string> records;
    for (int l = 5; l <= 7; ++l)
        for (int r = table[l].nBeginRow; r <= table[l].nEndRow; ++r)
            for (int c = table[l].nBeginCol; c <= table[l].nEndCol; ++c)
                records[TileKey(l, r, c)] = vrptest::MakeBag(
                    0, 0, 4, 4, [=](int sr, int sc, int k, int p) { return static_cast<short>(l * 1000 + r * 40 + c + sr * k - sc * p); },
                    1.0f, TileKey(l, r, c));
    records[TileKey(6, 7, 5)] = "not a bag at all";
    std::string& cut = records[TileKey(7, 13, 10)];
    cut.resize(cut.size() / 2);
    ASSERT_TRUE(vrptest::WritePyramid(dir.file("terrain.vrp"), header, records));
    const Road road = [&](const std::string& out, ProgressLog& log, size_t nCancelAt) {
        OVTerrainPyramidToCache conv;
        conv.SetSrcPath(dir.file("terrain.vrp").c_str());
        conv.SetSavePath((out + "/terrain.qtt").c_str());
        conv.SetConvertRange(-90.0, -45.0, 90.0, 45.0, 5, 7);
        log.Attach(conv, nCancelAt);
        return conv.Convert();
    };
    // The bag rectangles are those of the image positions three levels up (5 x 3, 9 x 5, 17 x 9).
    ExpectSameOnOneAndFourThreads(road, dir.file("runs"), records.size(), kLevelEdgeCancels);
    EXPECT_EQ(ovtest::ReadFileBytes(dir.file("runs") + "/4-0/7/15/20.qttz"), records[TileKey(7, 15, 20)]);
    EXPECT_FALSE(std::filesystem::exists(dir.file("runs") + "/4-0/6/7/5.qttz"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("runs") + "/4-0/7/13/10.qttz"));
}

} // namespace
