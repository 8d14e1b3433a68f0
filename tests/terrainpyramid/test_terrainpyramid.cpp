// Terrain caches packed into VRP terrain pyramids and unpacked again: the QTT reader, the bag
// index on the bytes of a written file, byte-for-byte copies, round trips through the terrain
// converter's caches, restriction by polygons (concave ones, edges and corners of the bounds),
// damaged bags, descriptions and pyramids, progress and cancel.
#include "vrptesthelpers.h"

#include "ovdatasetterrainaccessor.h"
#include "ovfeaturelist.h"
#include "ovrestrictregion.h"
#include "ovterraincachetopyramid.h"
#include "ovterrainconverter.h"
#include "ovterraindataset.h"
#include "ovterrainpyramidtocache.h"
#include "ovterraintilebag.h"
#include "ovutility.h"
#include "ovvrpimageaccessor.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace OVC;
using vrptest::TileKey;
using vrptest::U32At;
using vrptest::U64At;
namespace fs = std::filesystem;

namespace {

using vrptest::kPosts;
using vrptest::MakeBag;
using vrptest::PostFn;

std::string FullBag(const PostFn& fn) { return MakeBag(0, 0, 4, 4, fn); }

PostFn Constant(short v)
{
    return [v](int, int, int, int) { return v; };
}

// A post that tells where it lies: 1000 x subRow + 100 x subCol + k + l (never 0).
short TagPost(int subRow, int subCol, int k, int l)
{
    return static_cast<short>(1000 * subRow + 100 * subCol + k + l + 1);
}

std::unique_ptr<OVTerrainTileBag> LoadBag(const std::string& bytes)
{
    auto bag = std::make_unique<OVTerrainTileBag>();
    if (bytes.empty() ||
        !bag->Load(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size())))
        return nullptr;
    return bag;
}

// Every file below a folder, as relative paths.
std::set<std::string> FilesBelow(const std::string& root)
{
    std::set<std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), root).generic_string());
    return files;
}

std::string RawRecord(OVVRPImageAccessor& reader, int nLevel, int nRow, int nCol)
{
    unsigned char* p = nullptr;
    unsigned int n = 0;
    if (!reader.LoadRawData(nLevel, nRow, nCol, p, n))
        return std::string();
    std::string s(reinterpret_cast<char*>(p), n);
    delete[] p;
    return s;
}

// Positions of the index that hold a record.
std::set<TileKey> RecordKeys(const std::string& pyramid)
{
    OVVRPImageAccessor reader;
    reader.SetDataPath(pyramid.c_str());
    std::set<TileKey> keys;
    const OVVRPHeader& h = reader.GetVRPHeader();
    for (int l = h.m_nBeginLevel; l <= h.m_nEndLevel && reader.IsDataLoaded(); ++l) {
        const OVLeveIndexlInfo& info = reader.m_arrLevelIndexInfo[l];
        for (int r = info.nBeginRow; r <= info.nEndRow; ++r)
            for (int c = info.nBeginCol; c <= info.nEndCol; ++c)
                if (!RawRecord(reader, l, r, c).empty())
                    keys.insert(TileKey(l, r, c));
    }
    return keys;
}

class TerrainPyramidTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cache = dir.path() + "/cache";
        fs::create_directories(cache);
        pyramid = dir.path() + "/terrain.vrp";
    }
    std::string BagPath(const std::string& root, int l, int r, int c, const std::string& ext = "qttz") const
    {
        return root + "/" + std::to_string(l) + "/" + std::to_string(r) + "/" + std::to_string(c) + "." + ext;
    }
    void PutBag(int l, int r, int c, const std::string& bytes, const std::string& ext = "qttz")
    {
        vrptest::WriteCacheTree(cache, {{TileKey(l, r, c), bytes}}, ext);
    }
    // A packer over the cache with 33-post tiles in 4 x 4 bags of type vbz.
    void Configure(OVTerrainCacheToPyramid& conv, double w, double s, double e, double n, int b, int end) const
    {
        conv.SetConvertRange(w, s, e, n, b, end);
        conv.SetTileBagInfo(4, 4);
        conv.SetTileSampleSize(kPosts);
        conv.SetTileFileType(TFT_VBZ);
        conv.SetCachePath(cache.c_str());
        conv.SetSavePath(pyramid.c_str());
    }
    // An unpacker of src into a new folder below the temporary one (description t.qtt there),
    // over a range; returns the folder.
    std::string ConfigureUnpack(OVTerrainPyramidToCache& unpack, const std::string& folder, const std::string& src,
                                double w, double s, double e, double n, int b, int end) const
    {
        const std::string out = dir.path() + "/" + folder;
        fs::create_directories(out);
        unpack.SetSrcPath(src.c_str());
        unpack.SetSavePath((out + "/t.qtt").c_str());
        unpack.SetConvertRange(w, s, e, n, b, end);
        return out;
    }
    ovtest::TempDir dir;
    std::string cache;
    std::string pyramid;
};

std::string WriteQtt(const std::string& path, const std::string& children)
{
    ovtest::WriteFileBytes(path, "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<DataDefine>\n" + children +
                                     "</DataDefine>\n");
    return path;
}

const char* kRange = "<Range><west>-10.5</west><east>20.25</east><south>-30</south><north>40</north>"
                     "<levelBegin>3</levelBegin><levelEnd>7</levelEnd></Range>\n";

} // namespace

// ---------------------------------------------------------------------------------------------
// The description reader

TEST_F(TerrainPyramidTest, LoadQttFillsHeaderAndCacheSettings)
{
    struct Case {
        const char* name;
        std::string children;
        int size, bagRows, bagCols;
        std::string ext;
        int type;
    };
    const Case cases[] = {
        {"bag sizes land in rows and columns",
         "<Name>d</Name><FileSize>33</FileSize><BagSubRows>4</BagSubRows><BagSubCols>2</BagSubCols>"
         "<LocalPath>./</LocalPath><FileExt>qttz</FileExt>" + std::string(kRange),
         33, 4, 2, "qttz", TFT_VBZ},
        {"TileSize wins over FileSize; any extension gives bag records",
         "<TileSize>65</TileSize><FileSize>33</FileSize><BagSubRows>4</BagSubRows><BagSubCols>4</BagSubCols>"
         "<LocalPath>./</LocalPath><FileExt>bin</FileExt>" + std::string(kRange),
         65, 4, 4, "bin", TFT_VBZ},
        {"missing elements keep the header's values (no FileExt: the tile file type too)",
         "<FileSize>17</FileSize><LocalPath>./</LocalPath>" + std::string(kRange), 17, 1, 1, "qttz", TFT_VMI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OVTerrainCacheToPyramid conv;
        const std::string qtt = WriteQtt(cache + "/dem.qtt", c.children);
        ASSERT_TRUE(conv.LoadQTT(qtt.c_str()));
        const OVVRPHeader& h = conv.GetPyramidHeader();
        vrptest::ExpectHeader(h, -10.5, -30, 20.25, 40, 3, 7, c.size, c.type);
        EXPECT_EQ(h.m_nBagSubRows, c.bagRows);
        EXPECT_EQ(h.m_nBagSubCols, c.bagCols);
        EXPECT_EQ(static_cast<int>(h.m_eGeoGridType), 0);
        EXPECT_EQ(std::string(conv.m_strCacheTileFileExt.c_str()), c.ext);
        EXPECT_TRUE(fs::equivalent(fs::path(conv.m_strCachePath.c_str()), fs::path(cache)));
    }
}

TEST_F(TerrainPyramidTest, LoadQttRefusesDamagedDescriptionsAndChangesNothing)
{
    const std::string bags = "<BagSubRows>4</BagSubRows><BagSubCols>4</BagSubCols>";
    struct Case {
        const char* name;
        std::string text; // whole file; empty: no file at all
    };
    auto doc = [](const std::string& children) {
        return "<?xml version=\"1.0\"?>\n<DataDefine>" + children + "</DataDefine>";
    };
    const Case cases[] = {
        {"no file", ""},
        {"not XML", "garbage <<<"},
        {"no DataDefine", "<?xml version=\"1.0\"?>\n<Other><FileSize>33</FileSize></Other>"},
        {"bag rows 0", doc("<FileSize>33</FileSize><BagSubRows>0</BagSubRows><BagSubCols>4</BagSubCols>" +
                           std::string(kRange))},
        {"bag columns past 64", doc("<FileSize>33</FileSize><BagSubRows>4</BagSubRows><BagSubCols>999</BagSubCols>")},
        {"tile size 1", doc("<FileSize>1</FileSize>" + bags)},
        {"level 31", doc("<FileSize>33</FileSize>" + bags +
                         "<Range><levelBegin>0</levelBegin><levelEnd>31</levelEnd></Range>")},
        {"begin after end", doc("<FileSize>33</FileSize>" + bags +
                                "<Range><levelBegin>6</levelBegin><levelEnd>2</levelEnd></Range>")},
        {"extension with a separator", doc("<FileSize>33</FileSize>" + bags + "<FileExt>../../x</FileExt>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.qtt");
        fs::remove(path);
        if (!c.text.empty())
            ovtest::WriteFileBytes(path, c.text);
        OVTerrainCacheToPyramid conv;
        conv.SetCachePath("/keep");
        const OVVRPHeader before = conv.GetPyramidHeader();
        EXPECT_FALSE(conv.LoadQTT(path.c_str()));
        const OVVRPHeader& h = conv.GetPyramidHeader();
        EXPECT_EQ(h.m_nBagSubRows, before.m_nBagSubRows);
        EXPECT_EQ(h.m_nTileSampleSize, before.m_nTileSampleSize);
        EXPECT_EQ(h.m_nEndLevel, before.m_nEndLevel);
        EXPECT_EQ(std::string(conv.m_strCachePath.c_str()), "/keep");
        EXPECT_EQ(std::string(conv.m_strCacheTileFileExt.c_str()), "qttz");
    }
}

// ---------------------------------------------------------------------------------------------
// The index of a terrain pyramid, on the bytes of the file

TEST_F(TerrainPyramidTest, BagIndexOnTheBytesOfTheFile)
{
    // Levels 3..5 over (-10, -10)..(10, 10) with 4 x 4 bags. Tile edges 45, 22.5, 11.25 degrees:
    // tile columns of -10 and 10 are 3 and 4 (level 3), 7 and 8 (level 4), 15 and 16 (level 5),
    // so bag columns (and rows) 0..1, 1..2 and 3..4: four bags per level, 12 entries.
    const std::string b3 = FullBag(TagPost), b4 = MakeBag(2, 1, 1, 3, Constant(-7)), b5 = FullBag(Constant(9));
    const std::string empty(4, '\0'); // a bag without tiles
    PutBag(3, 0, 1, b3);
    PutBag(4, 1, 2, b4);
    PutBag(5, 4, 3, b5);
    PutBag(5, 3, 3, empty);
    PutBag(6, 4, 4, b5);          // level outside the range
    PutBag(5, 5, 5, b5);          // position outside the level's rectangle
    PutBag(5, 4, 4, b5, "other"); // another extension

    OVTerrainCacheToPyramid conv;
    Configure(conv, -10, -10, 10, 10, 3, 5);
    ovtest::AssertCounter asserts;
    ASSERT_TRUE(conv.Convert());
    EXPECT_EQ(asserts.count(), 0);

    const std::string f = ovtest::ReadFileBytes(pyramid);
    ASSERT_GE(f.size(), 332u);
    for (size_t i = OVVRPHeader::RecordSize; i < 180; ++i)
        ASSERT_EQ(f[i], 0) << i;
    EXPECT_EQ(U64At(f, 180), 144u);
    // Level 3 at 188, level 4 at 236, level 5 at 284; records from 332 in index order.
    struct Entry {
        size_t pos;
        const std::string* bytes;
    };
    const Entry entries[] = {
        {188 + (0 * 2 + 1) * 12, &b3}, // (3, 0, 1)
        {236 + (0 * 2 + 1) * 12, &b4}, // (4, 1, 2)
        {284 + (0 * 2 + 0) * 12, &empty}, // (5, 3, 3)
        {284 + (1 * 2 + 0) * 12, &b5}, // (5, 4, 3)
    };
    uint64_t ulExpectedPos = 332;
    std::set<size_t> used;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.pos);
        used.insert(e.pos);
        EXPECT_EQ(U64At(f, e.pos), ulExpectedPos);
        ASSERT_EQ(U32At(f, e.pos + 8), e.bytes->size());
        EXPECT_EQ(f.substr(static_cast<size_t>(ulExpectedPos), e.bytes->size()), *e.bytes); // byte for byte
        ulExpectedPos += e.bytes->size();
    }
    EXPECT_EQ(f.size(), ulExpectedPos);
    for (size_t pos = 188; pos < 332; pos += 12)
        if (used.count(pos) == 0) {
            EXPECT_EQ(U64At(f, pos), 0u) << pos;
            EXPECT_EQ(U32At(f, pos + 8), 0u) << pos;
        }

    // The reader finds the same bags by its own arithmetic.
    OVVRPImageAccessor reader;
    reader.SetDataPath(pyramid.c_str());
    ASSERT_TRUE(reader.IsDataLoaded());
    const OVVRPHeader& h = reader.GetVRPHeader();
    vrptest::ExpectHeader(h, -10, -10, 10, 10, 3, 5, kPosts, TFT_VBZ);
    EXPECT_EQ(h.m_nBagSubRows, 4);
    EXPECT_EQ(h.m_nBagSubCols, 4);
    int nRow = -1, nCol = -1;
    reader.GetDestRC(nRow, nCol, 10.0, -10.0, 5);
    EXPECT_EQ(nRow, 3);
    EXPECT_EQ(nCol, 4);
    reader.GetDestRC(nRow, nCol, -10.0, 10.0, 4);
    EXPECT_EQ(nRow, 2);
    EXPECT_EQ(nCol, 1);
    EXPECT_EQ(RawRecord(reader, 5, 4, 3), b5);
    EXPECT_EQ(RawRecord(reader, 3, 0, 1), b3);
}

TEST_F(TerrainPyramidTest, BagRectanglesFollowRowsAndColumnsSeparately)
{
    // Bags of 4 rows x 2 columns at level 5: tile columns 15..16 give bag columns 7..8, tile rows
    // 15..16 bag rows 3..4; the level starts at 188 and holds 4 entries.
    const std::string bag = MakeBag(0, 0, 4, 2, TagPost);
    PutBag(5, 4, 8, bag);
    OVTerrainCacheToPyramid conv;
    Configure(conv, -10, -10, 10, 10, 5, 5);
    conv.SetTileBagInfo(4, 2);
    ASSERT_TRUE(conv.Convert());
    const std::string f = ovtest::ReadFileBytes(pyramid);
    EXPECT_EQ(U64At(f, 180), 48u);
    const size_t pos = 188 + (1 * 2 + 1) * 12; // row 4 - 3, column 8 - 7
    EXPECT_EQ(U64At(f, pos), 236u);
    EXPECT_EQ(U32At(f, pos + 8), bag.size());
    EXPECT_EQ(f.substr(236), bag);
}

// ---------------------------------------------------------------------------------------------
// Round trips

TEST_F(TerrainPyramidTest, ConverterCacheRoundTripsThroughPyramid)
{
    // A terrain cache of levels 5 and 6 over 0..20 degrees written by the terrain converter from
    // an elevation grid (100 x longitude + 10 x latitude).
    {
        auto* ds = new OVTerrainDataset();
        const int w = 201, hgt = 201;
        float* v = new float[w * hgt];
        for (int r = 0; r < hgt; ++r)
            for (int c = 0; c < w; ++c)
                v[r * w + c] = static_cast<float>(100.0 * c * 0.1 + 10.0 * (20.0 - r * 0.1));
        ds->SetData(v);
        ds->SetWidth(w);
        ds->SetHeight(hgt);
        ds->SetBounds(OVRect2d(0, 20, 20, 0));
        auto* src = new OVDatasetTerrainAccessor();
        src->SetDataset(ds);
        OVTerrainConverter tc;
        tc.SetSavePath(cache.c_str());
        tc.SetDestDataName("dem");
        tc.SetConverRange(OVRect2d(0, 20, 20, 0));
        tc.SetDestBeginLevel(5);
        tc.SetDestEndLevel(6);
        tc.AddTerrainAccessor(src);
        tc.Convert();
    }
    std::set<std::string> srcFiles = FilesBelow(cache);
    ASSERT_EQ(srcFiles.erase("dem.qtt"), 1u);
    ASSERT_FALSE(srcFiles.empty());

    OVTerrainCacheToPyramid pack;
    ASSERT_TRUE(pack.LoadQTT((cache + "/dem.qtt").c_str()));
    pack.SetSavePath(pyramid.c_str());
    ASSERT_TRUE(pack.Convert());

    const std::string out = dir.path() + "/out";
    fs::create_directories(out);
    OVTerrainPyramidToCache unpack;
    unpack.SetSrcPath(pyramid.c_str());
    unpack.SetSavePath((out + "/copy.qtt").c_str());
    unpack.SetConvertRange(0, 0, 20, 20, 5, 6);
    ASSERT_TRUE(unpack.Convert());

    std::set<std::string> outFiles = FilesBelow(out);
    ASSERT_EQ(outFiles.erase("copy.qtt"), 1u);
    EXPECT_EQ(outFiles, srcFiles);
    int nCompared = 0;
    for (const std::string& rel : srcFiles) {
        SCOPED_TRACE(rel);
        const std::string a = ovtest::ReadFileBytes(cache + "/" + rel), b = ovtest::ReadFileBytes(out + "/" + rel);
        EXPECT_EQ(a, b);
        auto bagA = LoadBag(a), bagB = LoadBag(b);
        ASSERT_TRUE(bagA && bagB);
        ASSERT_TRUE(bagA->UnCompressData() && bagB->UnCompressData());
        for (int r = bagA->m_nFirstSubRow; r < bagA->m_nFirstSubRow + bagA->m_nSubRows; ++r)
            for (int c = bagA->m_nFirstSubCol; c < bagA->m_nFirstSubCol + bagA->m_nSubCols; ++c)
                for (int k = 0; k < kPosts; k += 8)
                    for (int l = 0; l < kPosts; l += 8) {
                        EXPECT_EQ(bagA->GetValue(r, c, k, l), bagB->GetValue(r, c, k, l));
                        ++nCompared;
                    }
    }
    EXPECT_GT(nCompared, 0);
    // The elevations are the grid's: post (0, 0) of the tile at lon 5.625, lat 5.625 (level 6).
    auto bag = LoadBag(ovtest::ReadFileBytes(out + "/6/8/8.qttz"));
    ASSERT_TRUE(bag);
    EXPECT_NEAR(bag->GetValue(1, 1, 0, 0), 100 * 5.625 + 10 * 5.625, 1.0);

    // The written description reads back into the same packer settings.
    OVTerrainCacheToPyramid again;
    ASSERT_TRUE(again.LoadQTT((out + "/copy.qtt").c_str()));
    vrptest::ExpectHeader(again.GetPyramidHeader(), 0, 0, 20, 20, 5, 6, kPosts, TFT_VBZ);
    EXPECT_EQ(again.GetPyramidHeader().m_nBagSubRows, 4);
    EXPECT_EQ(again.GetPyramidHeader().m_nBagSubCols, 4);
}

TEST_F(TerrainPyramidTest, UnpackWritesOtherExtensionsAndOnlyTheRange)
{
    PutBag(5, 4, 4, FullBag(Constant(3)));
    PutBag(5, 4, 5, FullBag(Constant(4)));
    OVTerrainCacheToPyramid pack;
    Configure(pack, 0, 0, 60, 40, 5, 5);
    ASSERT_TRUE(pack.Convert());

    OVTerrainPyramidToCache unpack;
    const std::string out = ConfigureUnpack(unpack, "out", pyramid, 50, 10, 55, 20, 5, 5); // only bag column 5
    unpack.SetCacheTileFileExt("bag");
    ASSERT_TRUE(unpack.Convert());
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"t.qtt", "5/4/5.bag"}));
    EXPECT_EQ(ovtest::ReadFileBytes(out + "/5/4/5.bag"), FullBag(Constant(4)));
}

// ---------------------------------------------------------------------------------------------
// Restriction

namespace {

// A U-shaped polygon over lon/lat 5..40 with its notch lon 15..30 from lat 15 to the top.
const std::vector<std::pair<double, double>> kU = {{5, 5},   {40, 5},  {40, 40}, {30, 40},
                                                   {30, 15}, {15, 15}, {15, 40}, {5, 40}};

bool InU(double lon, double lat)
{
    const bool bOuter = lon > 5 && lon < 40 && lat > 5 && lat < 40;
    const bool bNotch = lon > 15 && lon < 30 && lat > 15;
    return bOuter && !bNotch;
}

} // namespace

TEST_F(TerrainPyramidTest, ConcavePolygonZeroesPostsOutsideAndDropsEmptyBags)
{
    // Level 5: bags of 45 degrees; bag (4, 4) spans lon/lat 0..45, bag (4, 5) lon 45..90 lies
    // wholly east of the polygon's bounds (and of the extent written). Post spacing 11.25 / 32: no post falls on the U's edges.
    PutBag(5, 4, 4, FullBag(TagPost));
    PutBag(5, 4, 5, FullBag(Constant(50)));
    std::unique_ptr<OVFeature> u = vrptest::MakePolygonFeature(kU);
    OVFeatureList list;
    list.Add(u.get());

    OVTerrainCacheToPyramid conv;
    Configure(conv, 0, 0, 89, 44, 5, 5);
    conv.SetUseRestrictedRegion(1);
    conv.SetRestrictedRegions(&list);
    ASSERT_TRUE(conv.Convert());
    // The polygon's bounds became the extent written.
    vrptest::ExpectHeader(conv.GetPyramidHeader(), 5, 5, 40, 40, 5, 5, kPosts, TFT_VBZ);

    EXPECT_EQ(RecordKeys(pyramid), (std::set<TileKey>{TileKey(5, 4, 4)}));
    OVVRPImageAccessor reader;
    reader.SetDataPath(pyramid.c_str());
    auto bag = LoadBag(RawRecord(reader, 5, 4, 4));
    ASSERT_TRUE(bag);
    EXPECT_EQ(bag->m_nSubRows, 4);
    EXPECT_EQ(bag->m_nSubCols, 4);
    const double t = 11.25, step = t / 32;
    int nIn = 0, nNotch = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < kPosts; ++k)
                for (int l = 0; l < kPosts; ++l) {
                    const double lon = c * t + l * step, lat = r * t + k * step;
                    const bool in = InU(lon, lat);
                    nIn += in;
                    nNotch += lon > 15 && lon < 30 && lat > 15 && lat < 40;
                    ASSERT_EQ(bag->GetValue(r, c, k, l), in ? TagPost(r, c, k, l) : 0.0) << lon << "," << lat;
                }
    EXPECT_GT(nIn, 1000);
    EXPECT_GT(nNotch, 1000);
}

TEST_F(TerrainPyramidTest, BagWithDataOnlyOutsideThePolygonGivesNoRecord)
{
    // Data only in the U's notch and west of it: nothing inside survives.
    const double t = 11.25, step = t / 32;
    PutBag(5, 4, 4, FullBag([&](int r, int c, int k, int l) {
               const double lon = c * t + l * step, lat = r * t + k * step;
               return static_cast<short>(InU(lon, lat) ? 0 : 77);
           }));
    std::unique_ptr<OVFeature> u = vrptest::MakePolygonFeature(kU);
    OVFeatureList list;
    list.Add(u.get());
    OVTerrainCacheToPyramid conv;
    Configure(conv, 0, 0, 44, 44, 5, 5);
    conv.SetUseRestrictedRegion(1);
    conv.SetRestrictedRegions(&list);
    ASSERT_TRUE(conv.Convert());
    EXPECT_TRUE(RecordKeys(pyramid).empty());

    // The same polygons with restriction off still cut the extent, but copy the bag unchanged.
    OVTerrainCacheToPyramid copy;
    Configure(copy, 0, 0, 44, 44, 5, 5);
    copy.SetRestrictedRegions(&list);
    ASSERT_TRUE(copy.Convert());
    vrptest::ExpectHeader(copy.GetPyramidHeader(), 5, 5, 40, 40, 5, 5, kPosts, TFT_VBZ);
    OVVRPImageAccessor reader;
    reader.SetDataPath(pyramid.c_str());
    EXPECT_EQ(RawRecord(reader, 5, 4, 4), ovtest::ReadFileBytes(BagPath(cache, 5, 4, 4)));
}

TEST_F(TerrainPyramidTest, RestrictionWithoutPolygonsKeepsBagsInsideAndEdgePosts)
{
    // Bounds lon/lat 0..45 at level 5: the east and north corners fall on bag column and row 5.
    // Bag (4, 4) lies inside and keeps every post; bag (4, 5) touches the bounds along its west
    // edge, bag (5, 5) at its south-west corner only.
    PutBag(5, 4, 4, FullBag(TagPost));
    PutBag(5, 4, 5, FullBag(Constant(5)));
    PutBag(5, 5, 5, FullBag(Constant(6)));
    PutBag(5, 5, 4, MakeBag(1, 0, 3, 4, Constant(8))); // starts north of the bounds
    OVTerrainCacheToPyramid conv;
    Configure(conv, 0, 0, 45, 45, 5, 5);
    conv.SetUseRestrictedRegion(1);
    ASSERT_TRUE(conv.Convert());
    EXPECT_EQ(RecordKeys(pyramid), (std::set<TileKey>{TileKey(5, 4, 4), TileKey(5, 4, 5), TileKey(5, 5, 5)}));

    OVVRPImageAccessor reader;
    reader.SetDataPath(pyramid.c_str());
    const std::string inside = RawRecord(reader, 5, 4, 4);
    EXPECT_NE(inside, ovtest::ReadFileBytes(BagPath(cache, 5, 4, 4))); // compressed and serialised anew
    auto bag = LoadBag(inside);
    ASSERT_TRUE(bag);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < kPosts; ++k)
                for (int l = 0; l < kPosts; ++l)
                    ASSERT_EQ(bag->GetValue(r, c, k, l), TagPost(r, c, k, l));

    auto edge = LoadBag(RawRecord(reader, 5, 4, 5));
    ASSERT_TRUE(edge);
    int nKept = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < kPosts; ++k)
                for (int l = 0; l < kPosts; ++l) {
                    const bool onEdge = c == 0 && l == 0;
                    nKept += onEdge;
                    ASSERT_EQ(edge->GetValue(r, c, k, l), onEdge ? 5.0 : 0.0) << r << c << k << l;
                }
    EXPECT_EQ(nKept, 4 * kPosts);

    auto corner = LoadBag(RawRecord(reader, 5, 5, 5));
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->GetValue(0, 0, 0, 0), 6.0);
    EXPECT_EQ(corner->GetValue(0, 0, 0, 1), 0.0);
    EXPECT_EQ(corner->GetValue(0, 0, 1, 0), 0.0);
}

TEST_F(TerrainPyramidTest, RestrictedPostsMatchThePointTestEverywhere)
{
    // Tiles wholly inside, wholly outside and crossed by borders, at two levels: a square with a
    // wide square hole, a concave star inside the hole, and a thin sliver running along tile
    // edges.
    std::vector<OVPoint3d> outer = {{2, 2, 0}, {80, 2, 0}, {80, 80, 0}, {2, 80, 0}};
    std::vector<OVPoint3d> hole = {{20, 20, 0}, {60, 20, 0}, {60, 60, 0}, {20, 60, 0}};
    auto holed = std::make_unique<OVFeature>();
    auto* pHoled = new OVGeoPolygon3D(outer.data(), 4);
    pHoled->AddPart(hole.data(), 4);
    holed->SetGeometryDirectly(pHoled);
    std::vector<std::pair<double, double>> star;
    for (int i = 0; i < 14; ++i) {
        const double a = i * 3.14159265358979 / 7, rad = i % 2 ? 5.0 : 15.0;
        star.emplace_back(40 + rad * std::cos(a), 40 + rad * std::sin(a));
    }
    std::unique_ptr<OVFeature> starF = vrptest::MakePolygonFeature(star);
    std::unique_ptr<OVFeature> sliver = vrptest::MakePolygonFeature({{45, 0.5}, {88, 0.5}, {88, 5.625}, {45, 5.625}});
    OVFeatureList list;
    list.Add(holed.get());
    list.Add(starF.get());
    list.Add(sliver.get());

    std::set<TileKey> bags;
    for (int l = 5; l <= 6; ++l) {
        const int n = l == 5 ? 2 : 4;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const int row = (l == 5 ? 4 : 8) + r, col = (l == 5 ? 4 : 8) + c;
                PutBag(l, row, col, FullBag(TagPost));
                bags.insert(TileKey(l, row, col));
            }
    }
    OVTerrainCacheToPyramid conv;
    Configure(conv, 0, 0, 89, 89, 5, 6);
    conv.SetUseRestrictedRegion(1);
    conv.SetRestrictedRegions(&list);
    ASSERT_TRUE(conv.Convert());

    OVRestrictRegion ref;
    ref.SetRestrictedRegions(&list);
    ref.SetRestrictedRegion(conv.GetRestricBounds());
    OVVRPImageAccessor reader;
    reader.SetDataPath(pyramid.c_str());
    int nIn = 0, nOut = 0;
    for (const TileKey& key : bags) {
        int l, row, col;
        std::tie(l, row, col) = key;
        SCOPED_TRACE(::testing::Message() << l << "/" << row << "/" << col);
        const double t = 360.0 / (1 << l), step = t / 32;
        const double west = col * 4 * t - 180.0, south = row * 4 * t - 180.0;
        auto bag = LoadBag(RawRecord(reader, l, row, col));
        ASSERT_TRUE(bag);
        for (int sr = 0; sr < 4; ++sr)
            for (int sc = 0; sc < 4; ++sc)
                for (int k = 0; k < kPosts; ++k)
                    for (int p = 0; p < kPosts; ++p) {
                        const double lon = west + sc * t + p * step, lat = south + sr * t + k * step;
                        const bool in = ref.IsPointInRestricRegion(lon, lat) != 0;
                        (in ? nIn : nOut) += 1;
                        ASSERT_EQ(bag->GetValue(sr, sc, k, p), in ? TagPost(sr, sc, k, p) : 0.0)
                            << lon << "," << lat;
                    }
    }
    EXPECT_GT(nIn, 20000);
    EXPECT_GT(nOut, 20000);
}

TEST_F(TerrainPyramidTest, PolygonsAwayFromTheBoundsWriteNothing)
{
    std::unique_ptr<OVFeature> far = vrptest::MakePolygonFeature({{100, 60}, {110, 60}, {110, 70}});
    OVFeatureList list;
    list.Add(far.get());
    PutBag(5, 4, 4, FullBag(Constant(1)));
    OVTerrainCacheToPyramid conv;
    Configure(conv, 0, 0, 40, 40, 5, 5);
    conv.SetUseRestrictedRegion(1);
    conv.SetRestrictedRegions(&list);
    EXPECT_FALSE(conv.Convert());
    EXPECT_FALSE(fs::exists(pyramid));
}

// ---------------------------------------------------------------------------------------------
// Damaged inputs

TEST_F(TerrainPyramidTest, DamagedBagFilesAreLeftOutLikeMissingOnes)
{
    const std::string good = FullBag(TagPost);
    std::string badSize = good;
    vrptest::PutU32(badSize, 44, 0x7FFFFFF0u); // compressed size past the end of the file
    std::string badInflate = good;
    badInflate[70] = static_cast<char>(badInflate[70] ^ 0x5A); // well formed, does not inflate
    PutBag(5, 4, 4, good);
    PutBag(5, 4, 5, good.substr(0, good.size() / 2)); // truncated
    PutBag(5, 5, 4, badSize);
    PutBag(5, 5, 5, "");                               // empty file
    PutBag(5, 5, 6, std::string(100, 'x'));            // no bag at all
    PutBag(5, 4, 6, badInflate);
    fs::create_directories(cache + "/5/3/4.qttz");     // a folder where a bag should be

    for (int restrict = 0; restrict < 2; ++restrict) {
        SCOPED_TRACE(restrict);
        OVTerrainCacheToPyramid conv;
        Configure(conv, 0, -10, 120, 80, 5, 5);
        conv.SetUseRestrictedRegion(static_cast<unsigned char>(restrict));
        ASSERT_TRUE(conv.Convert());
        std::set<TileKey> expected = {TileKey(5, 4, 4)};
        if (!restrict)
            expected.insert(TileKey(5, 4, 6)); // copied as it stands: its header is sound
        EXPECT_EQ(RecordKeys(pyramid), expected);
    }
}

TEST_F(TerrainPyramidTest, HeadersNoPyramidCanHaveWriteNothing)
{
    struct Case {
        const char* name;
        int bagRows, bagCols, begin, end;
    };
    const Case cases[] = {
        {"no bag rows", 0, 4, 3, 3}, {"negative bag columns", 4, -2, 3, 3},
        {"level 31", 4, 4, 3, 31},   {"negative level", 4, 4, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OVTerrainCacheToPyramid conv;
        Configure(conv, -10, -10, 10, 10, c.begin, c.end);
        conv.SetTileBagInfo(c.bagRows, c.bagCols);
        EXPECT_FALSE(conv.Convert());
        EXPECT_FALSE(fs::exists(pyramid));
    }
    OVTerrainCacheToPyramid conv;
    Configure(conv, -10, -10, 10, 10, 3, 3);
    conv.SetSavePath((dir.path() + "/no/such/folder/t.vrp").c_str());
    EXPECT_FALSE(conv.Convert());
}

TEST_F(TerrainPyramidTest, UnpackLeavesOutBadEntriesAndRefusesUnreadableSources)
{
    // A pyramid with a good record, one whose entry points past the end, one that is no bag and
    // one that starts inside the index.
    const OVVRPHeader h = [] {
        OVVRPHeader x = vrptest::MakeHeader(0, 0, 80, 50, 5, 5, TFT_VBZ, kPosts);
        x.m_nBagSubRows = 4;
        x.m_nBagSubCols = 4;
        return x;
    }();
    const std::string good = FullBag(TagPost);
    ASSERT_TRUE(vrptest::WritePyramid(pyramid, h,
                                      {{TileKey(5, 4, 4), good},
                                       {TileKey(5, 4, 5), good},
                                       {TileKey(5, 5, 4), std::string(80, 'z')},
                                       {TileKey(5, 5, 5), good}}));
    std::string f = ovtest::ReadFileBytes(pyramid);
    // Entries: rows 4..5, columns 4..5 from 188.
    vrptest::PutU64(f, 188 + 1 * 12, f.size() - 10); // (5, 4, 5) runs past the end
    vrptest::PutU64(f, 188 + 3 * 12, 190);           // (5, 5, 5) inside the index
    ovtest::WriteFileBytes(pyramid, f);

    OVTerrainPyramidToCache unpack;
    const std::string out = ConfigureUnpack(unpack, "out", pyramid, 0, 0, 80, 50, 5, 5);
    ASSERT_TRUE(unpack.Convert());
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"t.qtt", "5/4/4.qttz"}));
    EXPECT_EQ(ovtest::ReadFileBytes(out + "/5/4/4.qttz"), good);
    EXPECT_TRUE(fs::is_directory(out + "/5/5"));

    // Sources that cannot be read, and an image pyramid over the same range (its records are no
    // bags): nothing is written, not even the description.
    const std::string truncated = dir.file("short.vrp");
    ovtest::WriteFileBytes(truncated, f.substr(0, 50));
    const std::string image = dir.file("image.vrp");
    ASSERT_TRUE(vrptest::WritePyramid(image, vrptest::MakeHeader(0, 0, 80, 50, 5, 5, TFT_PNG, 256),
                                      {{TileKey(5, 18, 18), good}}));
    const std::string sources[] = {dir.file("missing.vrp"), truncated, image};
    for (const std::string& src : sources) {
        SCOPED_TRACE(src);
        OVTerrainPyramidToCache bad;
        const std::string out2 = ConfigureUnpack(bad, "out2", src, 0, 0, 80, 40, 5, 5);
        EXPECT_FALSE(bad.Convert());
        EXPECT_TRUE(fs::is_empty(out2));
    }
    // Levels outside the grid.
    OVTerrainPyramidToCache deep;
    deep.SetSrcPath(pyramid.c_str());
    deep.SetSavePath((dir.path() + "/t.qtt").c_str());
    deep.SetConvertRange(0, 0, 80, 40, 5, 31);
    EXPECT_FALSE(deep.Convert());
    EXPECT_FALSE(fs::exists(dir.path() + "/t.qtt"));
}

// A range far outside the world is kept inside each level's grid of bags: the folders and the
// positions visited are those of the level's bags, the records in it are unpacked.
TEST_F(TerrainPyramidTest, UnpackRangeStaysInsideEachLevelsGrid)
{
    struct Case {
        const char* name;
        int bags;
        double w, s, e, n;
        int level;
        TileKey record;
        std::set<std::string> files;
        size_t positions;
    };
    const Case cases[] = {
        // Level 2, 4 x 4 bags: bag rows and columns 0..1 (1 = the world's edge-inclusive bag).
        {"4 x 4 bags, +-1e5 degrees", 4, -1e5, -1e5, 1e5, 1e5, 2, TileKey(2, 0, 0), {"t.qtt", "2/0/0.qttz"}, 4},
        // Level 2, single tiles: columns from lon 0 (2) to the edge-inclusive 4, row of lat 0 (2).
        {"1 x 1 bags, east to 1e12", 1, 0, 0, 1e12, 0, 2, TileKey(2, 2, 3), {"t.qtt", "2/2/3.qttz"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OVVRPHeader h = vrptest::MakeHeader(-180, -90, 180, 90, c.level, c.level, TFT_VBZ, kPosts);
        h.m_nBagSubRows = c.bags;
        h.m_nBagSubCols = c.bags;
        const std::string src = dir.file(std::string("world") + std::to_string(c.bags) + ".vrp");
        const std::string bag = c.bags == 4 ? FullBag(Constant(7)) : MakeBag(0, 0, 1, 1, Constant(7));
        ASSERT_TRUE(vrptest::WritePyramid(src, h, {{c.record, bag}}));

        OVTerrainPyramidToCache unpack;
        const std::string out =
            ConfigureUnpack(unpack, "out" + std::to_string(c.bags), src, c.w, c.s, c.e, c.n, c.level, c.level);
        vrptest::ProgressLog log;
        unpack.SetGetProgressInfoFunc(&vrptest::ProgressLog::OnProgress, log.UserData());
        ASSERT_TRUE(unpack.Convert());
        EXPECT_EQ(FilesBelow(out), c.files);
        EXPECT_EQ(ovtest::ReadFileBytes(out + "/" + *c.files.begin()), bag); // the bag file sorts before t.qtt
        std::set<std::string> rows;
        for (const auto& e : fs::directory_iterator(out + "/2"))
            rows.insert(e.path().filename().string());
        EXPECT_EQ(rows, c.bags == 4 ? (std::set<std::string>{"0", "1"}) : (std::set<std::string>{"2"}));
        EXPECT_EQ(log.fractions.size(), c.positions + 1); // one report per position and the last
    }
}

// ---------------------------------------------------------------------------------------------
// Progress and cancel

TEST_F(TerrainPyramidTest, PackReportsEveryBagAndCancelKeepsWhatWasWritten)
{
    // Level 5 over bag rows 4..5 and columns 4..5: four bags, each with a file.
    for (int r = 4; r <= 5; ++r)
        for (int c = 4; c <= 5; ++c)
            PutBag(5, r, c, FullBag(Constant(static_cast<short>(10 * r + c))));
    {
        OVTerrainCacheToPyramid conv;
        Configure(conv, 0, 0, 45, 45, 5, 5);
        vrptest::ProgressLog log;
        conv.SetGetProgressInfoFunc(&vrptest::ProgressLog::OnProgress, log.UserData());
        ASSERT_TRUE(conv.Convert());
        EXPECT_EQ(log.fractions, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    }
    {
        OVTerrainCacheToPyramid conv;
        Configure(conv, 0, 0, 45, 45, 5, 5);
        vrptest::ProgressLog log;
        log.pCancel = &conv;
        log.nCancelAt = 2; // during the second bag
        conv.SetGetProgressInfoFunc(&vrptest::ProgressLog::OnProgress, log.UserData());
        EXPECT_FALSE(conv.Convert());
        EXPECT_EQ(log.fractions, (std::vector<double>{0.0, 0.25}));
        EXPECT_EQ(RecordKeys(pyramid), (std::set<TileKey>{TileKey(5, 4, 4), TileKey(5, 4, 5)}));
        // The flag stays set: a second run stops before its first bag.
        log.fractions.clear();
        EXPECT_FALSE(conv.Convert());
        EXPECT_TRUE(log.fractions.empty());
        EXPECT_TRUE(RecordKeys(pyramid).empty());
        EXPECT_EQ(U64At(ovtest::ReadFileBytes(pyramid), 180), 48u);
    }
}

TEST_F(TerrainPyramidTest, UnpackTwoLevelsReportsHalvesAndCancels)
{
    // One bag at each of levels 3 and 4 over lon/lat 0..10.
    PutBag(3, 1, 1, FullBag(Constant(3)));
    PutBag(4, 2, 2, FullBag(Constant(4)));
    OVTerrainCacheToPyramid pack;
    Configure(pack, 0, 0, 10, 10, 3, 4);
    ASSERT_TRUE(pack.Convert());

    OVTerrainPyramidToCache unpack;
    const std::string out = ConfigureUnpack(unpack, "out", pyramid, 0, 0, 10, 10, 3, 4);
    vrptest::ProgressLog log;
    unpack.SetGetProgressInfoFunc(&vrptest::ProgressLog::OnProgress, log.UserData());
    ASSERT_TRUE(unpack.Convert());
    EXPECT_EQ(log.fractions, (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"t.qtt", "3/1/1.qttz", "4/2/2.qttz"}));

    OVTerrainPyramidToCache cancelled;
    const std::string out2 = ConfigureUnpack(cancelled, "out2", pyramid, 0, 0, 10, 10, 3, 4);
    vrptest::ProgressLog stop;
    stop.pCancel = &cancelled;
    stop.nCancelAt = 1;
    cancelled.SetGetProgressInfoFunc(&vrptest::ProgressLog::OnProgress, stop.UserData());
    EXPECT_FALSE(cancelled.Convert());
    EXPECT_EQ(stop.fractions, (std::vector<double>{0.0}));
    EXPECT_EQ(FilesBelow(out2), (std::set<std::string>{"t.qtt", "3/1/1.qttz"}));
}

// ---------------------------------------------------------------------------------------------
// Settings across runs

TEST_F(TerrainPyramidTest, PolygonsAreReplacedAndRunsRepeat)
{
    PutBag(5, 4, 4, FullBag(Constant(2)));
    PutBag(5, 4, 5, FullBag(Constant(3)));
    std::unique_ptr<OVFeature> west = vrptest::MakePolygonFeature({{1, 1}, {20, 1}, {20, 20}, {1, 20}});
    std::unique_ptr<OVFeature> east = vrptest::MakePolygonFeature({{50, 1}, {60, 1}, {60, 20}, {50, 20}});
    OVFeatureList westList, eastList;
    westList.Add(west.get());
    eastList.Add(east.get());

    OVTerrainCacheToPyramid conv;
    Configure(conv, 0, 0, 89, 44, 5, 5);
    conv.SetUseRestrictedRegion(1);
    conv.SetRestrictedRegions(&westList);
    conv.SetRestrictedRegions(&eastList); // replaces the western square
    ASSERT_TRUE(conv.Convert());
    vrptest::ExpectHeader(conv.GetPyramidHeader(), 50, 1, 60, 20, 5, 5, kPosts, TFT_VBZ);
    EXPECT_EQ(RecordKeys(pyramid), (std::set<TileKey>{TileKey(5, 4, 5)}));
    const std::string first = ovtest::ReadFileBytes(pyramid);
    // A second run starts from the narrowed bounds and writes the same file anew.
    ASSERT_TRUE(conv.Convert());
    EXPECT_EQ(ovtest::ReadFileBytes(pyramid), first);

    // No polygons any more: the (narrowed) header bounds alone restrict.
    conv.SetRestrictedRegions(nullptr);
    EXPECT_TRUE(conv.GetRestricBounds().IsEmpty());
    conv.SetConvertRange(0, 0, 89, 44, 5, 5);
    ASSERT_TRUE(conv.Convert());
    EXPECT_EQ(RecordKeys(pyramid), (std::set<TileKey>{TileKey(5, 4, 4), TileKey(5, 4, 5)}));
}

TEST_F(TerrainPyramidTest, IndexEntrySizeOtherThanTwelveIsReported)
{
    PutBag(5, 4, 4, FullBag(Constant(2)));
    OVTerrainCacheToPyramid conv;
    Configure(conv, 0, 0, 40, 40, 5, 5);
    conv.m_nOneTileIndexSize = 16;
    ovtest::AssertCounter asserts;
    ASSERT_TRUE(conv.Convert()); // reported, and the file keeps its 12-byte entries
    EXPECT_EQ(asserts.count(), 1);
    EXPECT_EQ(asserts.last(), "nTest==m_nOneTileIndexSize");
    EXPECT_EQ(U64At(ovtest::ReadFileBytes(pyramid), 180), 12u);
    EXPECT_EQ(RecordKeys(pyramid), (std::set<TileKey>{TileKey(5, 4, 4)}));
}

TEST(RestrictRegionClassify, RectanglesAwayFromBordersAreDecidedAtOnce)
{
    // A square 0..10 with a hole 4..6, and the bounds cut to 0..10.
    std::vector<OVPoint3d> outer = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    std::vector<OVPoint3d> hole = {{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}};
    OVFeature f;
    auto* p = new OVGeoPolygon3D(outer.data(), 4);
    p->AddPart(hole.data(), 4);
    f.SetGeometryDirectly(p);
    OVFeatureList list;
    list.Add(&f);
    OVRestrictRegion region;
    region.SetRestrictedRegions(&list);
    struct Case {
        const char* name;
        OVRect2d rc; // left, top, right, bottom
        int expected;
    };
    const Case cases[] = {
        {"inside the ring, away from the hole", OVRect2d(1, 3, 3, 1), OVRestrictRegion::RectInside},
        {"inside the hole", OVRect2d(4.5, 5.5, 5.5, 4.5), OVRestrictRegion::RectOutside},
        {"crossing the hole's border", OVRect2d(3, 5, 5, 3), OVRestrictRegion::RectMixed},
        {"touching the hole's border", OVRect2d(2, 4, 4, 2), OVRestrictRegion::RectMixed},
        {"a point on the outer border", OVRect2d(0, 1, 0, 1), OVRestrictRegion::RectMixed},
        {"past the bounds", OVRect2d(11, 3, 12, 1), OVRestrictRegion::RectOutside},
        {"across the bounds", OVRect2d(9, 3, 12, 1), OVRestrictRegion::RectMixed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(region.ClassifyRect(c.rc), c.expected) << c.name;

    // Without polygons the rectangle alone decides.
    OVRestrictRegion plain;
    plain.SetRestrictedRegion(OVRect2d(0, 10, 10, 0));
    EXPECT_EQ(plain.ClassifyRect(OVRect2d(0, 10, 10, 0)), OVRestrictRegion::RectInside);
    EXPECT_EQ(plain.ClassifyRect(OVRect2d(10, 10, 11, 0)), OVRestrictRegion::RectMixed);
    EXPECT_EQ(plain.ClassifyRect(OVRect2d(10.5, 10, 11, 0)), OVRestrictRegion::RectOutside);
}

TEST(RestrictRegionMask, TerrainPostsOutsideTheRegionBecomeZeroWhereverTheyLie)
{
    // Region: the rectangle 0..10 x 0..10. The bag holds sub-rows 1..2 and sub-columns 0..1 of
    // tiles 4 degrees wide whose grid starts at (-2, -6): tile (q, r) has its south-west post at
    // (-2 + 4 r, -6 + 4 q).
    OVRestrictRegion region;
    region.SetRestrictedRegion(OVRect2d(0, 10, 10, 0));
    struct Case {
        const char* name;
        int nTileSize;
        double dMinElevation;
        // Posts kept (row-major from the south inside each tile, tiles sub-row after sub-row),
        // every post 7 before.
        std::vector<short> kept;
        bool bHasData;
    };
    const Case cases[] = {
        // One post a tile, at its corner: (-2, -2), (2, -2), (-2, 2), (2, 2).
        {"one post a tile", 1, 0.0, {0, 0, 0, 7}, true},
        // Three posts a tile, 2 degrees apart: the posts at x and y in 0..10 stay.
        {"three posts a tile", 3, 0.0,
         {0, 0, 0, 0, 7, 7, 0, 7, 7, /**/ 0, 0, 0, 7, 7, 7, 7, 7, 7,
          0, 7, 7, 0, 7, 7, 0, 7, 7, /**/ 7, 7, 7, 7, 7, 7, 7, 7, 7},
         true},
        // Elevations are posts / scale (scale 1e12 here): 7e-12 is below a minimum of 1e-10.
        {"posts too small to count", 3, 1e-10,
         {0, 0, 0, 0, 7, 7, 0, 7, 7, /**/ 0, 0, 0, 7, 7, 7, 7, 7, 7,
          0, 7, 7, 0, 7, 7, 0, 7, 7, /**/ 7, 7, 7, 7, 7, 7, 7, 7, 7},
         false},
    };
    for (const Case& c : cases) {
        std::vector<short> posts(static_cast<size_t>(c.nTileSize * c.nTileSize * 4), 7);
        OVTerrainTileBag bag(3, 0, 0);
        bag.m_nFirstSubRow = 1;
        bag.m_nFirstSubCol = 0;
        bag.m_nSubRows = 2;
        bag.m_nSubCols = 2;
        bag.m_nTileSize = c.nTileSize;
        bag.m_fScale = c.dMinElevation > 0.0 ? 1e12f : 1.0f;
        bag.m_pData = posts.data();
        EXPECT_EQ(region.MaskTerrainBag(bag, -2.0, -6.0, 4.0, c.dMinElevation), c.bHasData) << c.name;
        bag.m_pData = nullptr;
        EXPECT_EQ(posts, c.kept) << c.name;
    }
}
