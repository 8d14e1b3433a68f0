// The pyramid reader: header and table loading, record reads, damaged and missing files, the
// sampling of rectangles (also at the world's east and north edges) and single pixels.
#include "vrptesthelpers.h"

#include "ovvrpimageaccessor.h"

#include <gtest/gtest.h>

using namespace OVC;
using namespace vrptest;

namespace {

const int kTile = 8;

// A png pyramid over the whole world, levels 1..2: every level-1 tile, and three level-2 tiles
// (tile (2, 2, 3), lon 90..180 and lat 0..90, has none: its parent (1, 1, 1) stands in for it).
struct WorldPyramid {
    ovtest::TempDir dir;
    std::string path = dir.file("world.vrp");
    std::map<TileKey, std::string> records;

    WorldPyramid()
    {
        for (const TileKey& k : {TileKey(1, 0, 0), TileKey(1, 0, 1), TileKey(1, 1, 0), TileKey(1, 1, 1),
                                 TileKey(2, 1, 0), TileKey(2, 2, 2), TileKey(2, 1, 3)}) {
            int l, r, c;
            std::tie(l, r, c) = k;
            records[k] = Encode(*MakeTagImage(kTile, 3, l, r, c), "png");
        }
        WritePyramid(path, MakeHeader(-180, -90, 180, 90, 1, 2), records);
    }
};

unsigned char Blue(const OVImageData& img, int r, int c)
{
    return img.GetData()[(static_cast<size_t>(r) * img.GetWidth() + c) * img.GetPixelSize()];
}
unsigned char Green(const OVImageData& img, int r, int c)
{
    return img.GetData()[(static_cast<size_t>(r) * img.GetWidth() + c) * img.GetPixelSize() + 1];
}
unsigned char Red(const OVImageData& img, int r, int c)
{
    return img.GetData()[(static_cast<size_t>(r) * img.GetWidth() + c) * img.GetPixelSize() + 2];
}

} // namespace

TEST(VRPImageAccessor, LoadsHeaderAndReadsRecords)
{
    WorldPyramid pyr;
    OVVRPImageAccessor reader;
    reader.SetDataPath(pyr.path.c_str());
    ASSERT_TRUE(reader.IsDataLoaded());
    EXPECT_EQ(reader.GetVRPHeader().m_nBeginLevel, 1);
    EXPECT_EQ(reader.GetVRPHeader().m_nEndLevel, 2);
    EXPECT_EQ(reader.GetTileFileExt(), "png");
    for (const auto& rec : pyr.records) {
        int l, r, c;
        std::tie(l, r, c) = rec.first;
        unsigned char* pData = nullptr;
        unsigned int nSize = 0;
        ASSERT_TRUE(reader.LoadRawData(l, r, c, pData, nSize));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(pData), nSize), rec.second);
        delete[] pData;
        std::unique_ptr<OVImageData> img(reader.LoadImageData(l, r, c));
        ASSERT_TRUE(img);
        EXPECT_EQ(PixelsOf(*img), PixelsOf(*MakeTagImage(kTile, 3, l, r, c)));
    }
}

TEST(VRPImageAccessor, MissingPositionsReadAsNoRecord)
{
    WorldPyramid pyr;
    OVVRPImageAccessor reader;
    reader.SetDataPath(pyr.path.c_str());
    struct Case {
        int l, r, c;
    } cases[] = {{2, 3, 4},   // inside the rectangle, zero entry
                 {0, 0, 0},   // below the begin level
                 {3, 4, 4},   // above the end level
                 {2, 0, 0},   // south of the level's rectangle
                 {2, 1, 5}};  // east of it
    for (const Case& c : cases) {
        unsigned char sentinel = 1;
        unsigned char* pData = &sentinel;
        unsigned int nSize = 77;
        EXPECT_FALSE(reader.LoadRawData(c.l, c.r, c.c, pData, nSize)) << c.l << "/" << c.r << "/" << c.c;
        EXPECT_EQ(pData, &sentinel);
        EXPECT_EQ(nSize, 77u);
        EXPECT_EQ(reader.LoadImageData(c.l, c.r, c.c), nullptr);
    }
}

TEST(VRPImageAccessor, TerrainPyramidCountsBags)
{
    ovtest::TempDir dir;
    OVVRPHeader header = MakeHeader(-180, -90, 180, 90, 5, 5, 4, 33);
    header.m_nBagSubRows = 4;
    header.m_nBagSubCols = 4;
    const std::string path = dir.file("terrain.vrp");
    ASSERT_TRUE(WritePyramid(path, header, {{TileKey(5, 4, 4), "bag record"}}));
    OVVRPImageAccessor reader;
    reader.SetDataPath(path.c_str());
    int row = -1, col = -1;
    reader.GetDestRC(row, col, 0.0, 0.0, 5);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(col, 4);
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    ASSERT_TRUE(reader.LoadRawData(5, 4, 4, pData, nSize));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pData), nSize), "bag record");
    delete[] pData;
}

TEST(VRPImageAccessor, MissingFileAnswersNothingAnywhere)
{
    ovtest::TempDir dir;
    OVVRPImageAccessor reader;
    reader.SetDataPath(dir.file("absent.vrp").c_str());
    EXPECT_FALSE(reader.IsDataLoaded());
    for (int l = 0; l <= 3; ++l) {
        for (int r = 0; r < 4; ++r) {
            unsigned char* pData = nullptr;
            unsigned int nSize = 0;
            EXPECT_FALSE(reader.LoadRawData(l, r, r, pData, nSize));
            EXPECT_EQ(reader.LoadImageData(l, r, r), nullptr);
        }
    }
    std::unique_ptr<OVImageData> img(MakeImage(kTile, kTile, 3, [](int, int, unsigned char* p) { p[0] = 9; }));
    ASSERT_TRUE(reader.GetImageData(img.get(), 0, 90, -90, -180, 180, kTile, 1));
    EXPECT_EQ(img->m_bHasData, 0);
    EXPECT_EQ(PixelsOf(*img), std::string(img->GetSize(), '\0'));
    int value = 5;
    unsigned char from = 0;
    EXPECT_FALSE(reader.GetImageValue(0, 0.0, 0.0, value, from, 1));
}

// Damaged pyramids: each reads as missing records, without a crash or a large allocation.
TEST(VRPImageAccessor, CorruptPyramidsReadAsMissingRecords)
{
    WorldPyramid pyr;
    const std::string good = ovtest::ReadFileBytes(pyr.path);
    OVArray<OVLeveIndexlInfo> table;
    ASSERT_TRUE(OVVRPIndex::BuildLevelTable(table, MakeHeader(-180, -90, 180, 90, 1, 2)));
    // Tile (2, 2, 2) holds the last record of the file.
    const size_t entry = static_cast<size_t>(OVVRPIndex::GetEntryPos(table, 2, 2, 2));

    struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;
        bool bEarlierRecordsRead;
    } cases[] = {
        {"offset past the end", [&](std::string b) { PutU64(b, entry, b.size() + 10); return b; }, true},
        {"record reaching past the end",
         [&](std::string b) { PutU32(b, entry + 8, static_cast<uint32_t>(b.size())); return b; }, true},
        {"size of 4 GiB", [&](std::string b) { PutU32(b, entry + 8, 0xFFFFFFFFu); return b; }, true},
        {"offset into the index", [&](std::string b) { PutU64(b, entry, 188); return b; }, true},
        {"offset overflowing", [&](std::string b) { PutU64(b, entry, ~0ULL - 3); return b; }, true},
        {"truncated record", [&](std::string b) { return b.substr(0, b.size() - 1); }, true},
        {"truncated index", [&](std::string b) { return b.substr(0, entry + 6); }, false},
    };
    for (const Case& c : cases) {
        const std::string path = pyr.dir.file(std::string("bad-") + c.name + ".vrp");
        ovtest::WriteFileBytes(path, c.damage(good));
        OVVRPImageAccessor reader;
        reader.SetDataPath(path.c_str());
        unsigned char* pData = nullptr;
        unsigned int nSize = 0;
        EXPECT_FALSE(reader.LoadRawData(2, 2, 2, pData, nSize)) << c.name;
        EXPECT_EQ(pData, nullptr) << c.name;
        EXPECT_EQ(reader.LoadImageData(2, 2, 2), nullptr) << c.name;
        std::unique_ptr<OVImageData> img(new OVImageData(kTile, kTile, PF_B8G8R8));
        EXPECT_TRUE(reader.GetImageData(img.get(), 2, 90, 0, 0, 90, kTile, 1)) << c.name;
        EXPECT_EQ(img->m_bHasData, 0) << c.name;
        // The damage stays local: the records before it still read.
        const unsigned char bEarlier = reader.LoadRawData(1, 0, 0, pData, nSize);
        EXPECT_EQ(bEarlier != 0, c.bEarlierRecordsRead) << c.name;
        if (bEarlier) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(pData), nSize), pyr.records[TileKey(1, 0, 0)]);
        }
        delete[] pData;
    }
}

TEST(VRPImageAccessor, ForeignFilesHaveNoLevels)
{
    ovtest::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty", std::string()},
                 {"text", std::string(400, 'x')},
                 {"png picture", Encode(*MakeTagImage(16, 3, 0, 0, 0), "png")},
                 {"short header", std::string("OVRP\x01\x00\x00\x00", 8)}};
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".vrp");
        ovtest::WriteFileBytes(path, c.bytes);
        OVVRPImageAccessor reader;
        reader.SetDataPath(path.c_str());
        EXPECT_FALSE(reader.IsDataLoaded()) << c.name;
        for (int l = 0; l <= 2; ++l) {
            unsigned char* pData = nullptr;
            unsigned int nSize = 0;
            EXPECT_FALSE(reader.LoadRawData(l, 0, 0, pData, nSize)) << c.name;
            EXPECT_EQ(reader.LoadImageData(l, 1, 1), nullptr) << c.name;
        }
    }
}

TEST(VRPImageAccessor, SamplingReadsTheRequestedLevel)
{
    WorldPyramid pyr;
    OVVRPImageAccessor reader;
    reader.SetDataPath(pyr.path.c_str());
    // Tile (2, 2, 2): lon 0..90, lat 0..90, sampled on the same lattice as its pixels. Its top
    // row lies on the world's north edge and stays in this tile.
    std::unique_ptr<OVImageData> img(new OVImageData(kTile, kTile, PF_B8G8R8));
    ASSERT_TRUE(reader.GetImageData(img.get(), 2, 90, 0, 0, 90, kTile, 0));
    EXPECT_EQ(img->m_bHasData, 1);
    for (int r = 0; r < kTile; ++r) {
        for (int c = 0; c < kTile - 1; ++c) {
            EXPECT_EQ(Blue(*img, r, c), 22) << r << "/" << c;
            EXPECT_EQ(Green(*img, r, c), 2);
            EXPECT_EQ(Red(*img, r, c), c);
        }
        // The east column lies on the west edge of tile (2, 2, 3), which has no record.
        EXPECT_EQ(Blue(*img, r, kTile - 1), 0);
    }
}

TEST(VRPImageAccessor, EastEdgeSamplesStayInTheEdgeTile)
{
    WorldPyramid pyr;
    OVVRPImageAccessor reader;
    reader.SetDataPath(pyr.path.c_str());
    // Tile (2, 1, 3): lon 90..180, lat -90..0. Its east column is at lon 180, reached by a
    // running sum that can pass 180 by a few ulps; it must read the tile's own east pixels.
    std::unique_ptr<OVImageData> img(new OVImageData(kTile, kTile, PF_B8G8R8));
    ASSERT_TRUE(reader.GetImageData(img.get(), 2, 0, -90, 90, 180, kTile, 0));
    for (int r = 0; r < kTile - 1; ++r) {
        EXPECT_EQ(Blue(*img, r, kTile - 1), 21) << r;
        EXPECT_EQ(Green(*img, r, kTile - 1), 3) << r;
        EXPECT_EQ(Red(*img, r, kTile - 1), kTile - 1) << r;
    }
    // Tile (2, 2, 3), lon 90..180 and lat 0..90, has no record: with fallback the samples come
    // from level-1 tile (1, 1, 1), whose east half it is. The east column must be that tile's
    // east pixel, not its west one.
    // A fresh reader: the first one has cached that tile as missing (searched without fallback).
    OVVRPImageAccessor fresh;
    fresh.SetDataPath(pyr.path.c_str());
    std::unique_ptr<OVImageData> img3(new OVImageData(kTile, kTile, PF_B8G8R8));
    ASSERT_TRUE(fresh.GetImageData(img3.get(), 2, 90, 0, 90, 180, kTile, 1));
    EXPECT_EQ(img3->m_bHasData, 0);
    EXPECT_EQ(Blue(*img3, 0, kTile - 1), 11);
    EXPECT_EQ(Green(*img3, 0, kTile - 1), 1);
    EXPECT_EQ(Red(*img3, 0, kTile - 1), kTile - 1);
    EXPECT_EQ(Red(*img3, 0, 0), kTile / 2);
    // Without fallback the missing tile gives no data.
    ASSERT_TRUE(reader.GetImageData(img3.get(), 2, 90, 0, 90, 180, kTile, 0));
    EXPECT_EQ(PixelsOf(*img3), std::string(img3->GetSize(), '\0'));
}

TEST(VRPImageAccessor, NorthEdgePixelStaysInTheEdgeTile)
{
    WorldPyramid pyr;
    OVVRPImageAccessor reader;
    reader.SetDataPath(pyr.path.c_str());
    // Lat 90 is the north edge of tile row 2 at level 2 (row 3 lies beyond the world).
    int value = 0;
    unsigned char from = 0;
    ASSERT_TRUE(reader.GetImageValue(2, 45.0, 90.0, value, from, 0));
    unsigned char px[4];
    std::memcpy(px, &value, 4);
    EXPECT_EQ(px[0], 22);
    EXPECT_EQ(px[1], 2);
    EXPECT_EQ(px[2], kTile / 2);
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(from, 1);
    // The same at the east edge of the world.
    ASSERT_TRUE(reader.GetImageValue(2, 180.0, -45.0, value, from, 0));
    std::memcpy(px, &value, 4);
    EXPECT_EQ(px[0], 21);
    EXPECT_EQ(px[1], 3);
    EXPECT_EQ(px[2], kTile - 1);
}

TEST(VRPImageAccessor, RestrictionWithoutTolerance)
{
    WorldPyramid pyr;
    OVVRPImageAccessor reader;
    reader.SetDataPath(pyr.path.c_str());
    reader.SetUseRestrictedRegion(1);
    // West half of tile (2, 2, 2): lon 0..45.
    reader.SetRestrictedRegion(OVRect2d(0, 90, 45, 0));
    std::unique_ptr<OVImageData> img(new OVImageData(9, 9, PF_B8G8R8));
    ASSERT_TRUE(reader.GetImageData(img.get(), 2, 90, 0, 0, 90, 9, 0));
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(Blue(*img, 2, c), c <= 4 ? 22 : 0) << c;
    int value = 0;
    unsigned char from = 0;
    EXPECT_TRUE(reader.GetImageValue(2, 45.0, 10.0, value, from, 0));
    EXPECT_FALSE(reader.GetImageValue(2, 45.0 + 1e-12, 10.0, value, from, 0));
    // The restriction does not touch the record reads.
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    EXPECT_TRUE(reader.LoadRawData(2, 1, 3, pData, nSize));
    delete[] pData;
}

TEST(VRPImageAccessor, ImageValueFromACoarserCachedTile)
{
    WorldPyramid pyr;
    OVVRPImageAccessor reader;
    reader.SetDataPath(pyr.path.c_str());
    // Missing level-2 tile (2, 3, 0) (lon -180..-90, lat 90..180 is outside the world, so use
    // (2, 2, 0): lon -180..-90, lat 0..90, no record): sampling with fallback caches level 1.
    std::unique_ptr<OVImageData> img(new OVImageData(kTile, kTile, PF_B8G8R8));
    ASSERT_TRUE(reader.GetImageData(img.get(), 2, 90, 0, -180, -90, kTile, 1));
    EXPECT_EQ(Blue(*img, 0, 0), 11);
    int value = 0;
    unsigned char from = 7;
    ASSERT_TRUE(reader.GetImageValue(2, -180.0, 0.0, value, from, 0));
    unsigned char px[4];
    std::memcpy(px, &value, 4);
    EXPECT_EQ(px[0], 11);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(from, 7); // not from the requested level
    // Outside the world.
    EXPECT_FALSE(reader.GetImageValue(2, 181.0, 0.0, value, from, 0));
    EXPECT_FALSE(reader.GetImageValue(2, 0.0, -90.5, value, from, 0));
}

TEST(VRPImageAccessor, ByIndexFormDoesNothing)
{
    OVVRPImageAccessor reader;
    std::unique_ptr<OVImageData> img(MakeImage(4, 4, 3, [](int, int, unsigned char* p) { p[0] = 3; }));
    const std::string before = PixelsOf(*img);
    EXPECT_TRUE(reader.GetImageData(img.get(), 1, 0, 0, 4, 1));
    EXPECT_EQ(PixelsOf(*img), before);
    EXPECT_EQ(reader.ComputeOrvaneEndLevel(5), 0);
    EXPECT_EQ(reader.ComputeOrvaneStartLevel(5), 0);
}

TEST(VRPImageAccessor, ImageValueIsInterpolatedBetweenPixels)
{
    // Tile (2, 2, 2), lon 0..90 and lat 0..90, of 8 x 8 pixels: red 30 x pixel column, green
    // 30 x pixel row (from the south). Pixel k lies at k / 7 of the tile, and bilinear
    // interpolation of such a picture gives back the same linear function between the pixels.
    ovtest::TempDir dir;
    const std::string path = dir.file("ramp.vrp");
    std::map<TileKey, std::string> records;
    records[TileKey(2, 2, 2)] = Encode(*MakeImage(kTile, kTile, 3,
                                                  [](int r, int c, unsigned char* p) {
                                                      p[0] = 7;
                                                      p[1] = static_cast<unsigned char>(30 * r);
                                                      p[2] = static_cast<unsigned char>(30 * c);
                                                  }),
                                       "png");
    WritePyramid(path, MakeHeader(-180, -90, 180, 90, 1, 2), records);
    OVVRPImageAccessor reader;
    reader.SetDataPath(path.c_str());
    struct Case { double dPixelCol, dPixelRow; };
    for (const Case& c : {Case{2.3, 4.6}, Case{0.5, 6.8}, Case{6.2, 0.1}}) {
        int value = 0;
        unsigned char from = 0;
        ASSERT_TRUE(reader.GetImageValue(2, 90.0 * c.dPixelCol / 7, 90.0 * c.dPixelRow / 7, value, from, 0));
        unsigned char px[4];
        std::memcpy(px, &value, 4);
        EXPECT_EQ(px[0], 7);
        EXPECT_NEAR(px[1], 30 * c.dPixelRow, 0.6) << c.dPixelCol << "," << c.dPixelRow;
        EXPECT_NEAR(px[2], 30 * c.dPixelCol, 0.6) << c.dPixelCol << "," << c.dPixelRow;
        EXPECT_EQ(px[3], 255);
        EXPECT_EQ(from, 1);
    }
}
