// Pyramid clip: image pyramids packed from a small png cache and terrain pyramids of known bags,
// clipped to rectangles, a concave polygon and level ranges; the output's header, index entries
// and records read back byte by byte; damaged sources, progress and cancel.
#include "vrptesthelpers.h"
#include "cliprebuildtest.h"
#include "ovfeaturelist.h"
#include "ovimagecachetopyramid.h"
#include "ovrasterclip.h"
#include "ovterraintilebag.h"
#include "ovvrpimageaccessor.h"

#include <gtest/gtest.h>

#include <set>

using namespace OVC;
using namespace vrptest;
using cliprebuildtest::Record;

namespace {

const int kTile = 8;
const double kStep = 22.5 / (kTile - 1); // pixel spacing of a level-4 tile

// A source png pyramid over (0, 0)-(90, 45) at levels 3..4, packed from a cache of tag tiles at
// level 4 rows 8..9, columns 8..11, and level 3 row 4, columns 4..5.
struct ImageSource
{
    ImageSource()
    {
        path = dir.file("src.vrp");
        std::map<TileKey, std::string> tiles;
        for (int r = 8; r <= 9; ++r)
            for (int c = 8; c <= 11; ++c)
                tiles[TileKey(4, r, c)] = Encode(*MakeTagImage(kTile, 4, 4, r, c), ".png");
        for (int c = 4; c <= 5; ++c)
            tiles[TileKey(3, 4, c)] = Encode(*MakeTagImage(kTile, 4, 3, 4, c), ".png");
        WriteCacheTree(dir.file("cache"), tiles, "png");
        OVImageCacheToPyramid conv;
        conv.SetConvertRange(0.0, 0.0, 90.0, 45.0, 3, 4);
        conv.SetTileFileType(TFT_PNG);
        conv.SetTileSampleSize(kTile);
        conv.SetSrcCacheType(1);
        conv.SetCachePath((dir.file("cache") + "/").c_str());
        conv.SetCacheTileFileExt("png");
        conv.SetSavePath(path.c_str());
        ok = conv.Convert() != 0;
    }
    ovtest::TempDir dir;
    std::string path;
    bool ok = false;
};

std::vector<unsigned char> PixelAt(const OVImageData& img, int r, int c)
{
    std::vector<unsigned char> p(4, 0);
    img.GetPixel(r, c, p.data(), 4);
    return p;
}

// Clips src into out: the clip rectangle (west, south, east, north) and levels b..e.
unsigned char ClipTo(OVRasterClip& clip, const std::string& src, const std::string& out, double w, double s,
                     double e, double n, int b, int en)
{
    clip.SetSrcPath(src.c_str());
    clip.SetSavePath(out.c_str());
    clip.SetClipRange(w, s, e, n, b, en);
    return clip.Clip();
}

// Every index entry of an output file, checked against its level table: entries of the keys in
// `expected` point at records inside the file, in file order; every other entry is zero.
void ExpectIndex(const std::string& bytes, const OVVRPHeader& h, const std::set<TileKey>& expected)
{
    OVArray<OVLeveIndexlInfo> table;
    uint64_t total = 0;
    ASSERT_TRUE(OVVRPIndex::BuildLevelTable(table, h, &total));
    ASSERT_EQ(U64At(bytes, 180), total * 12);
    const uint64_t dataStart = 188 + total * 12;
    uint64_t sum = 0;
    std::set<TileKey> seen;
    for (int l = h.m_nBeginLevel; l <= h.m_nEndLevel; ++l) {
        const OVLeveIndexlInfo& e = table[l];
        for (int r = e.nBeginRow; r <= e.nEndRow; ++r)
            for (int c = e.nBeginCol; c <= e.nEndCol; ++c) {
                const size_t pos = static_cast<size_t>(OVVRPIndex::GetEntryPos(table, l, r, c));
                const uint64_t off = U64At(bytes, pos);
                const uint32_t size = U32At(bytes, pos + 8);
                if (size == 0) {
                    EXPECT_EQ(off, 0u) << l << "/" << r << "/" << c;
                    continue;
                }
                seen.insert(TileKey(l, r, c));
                EXPECT_GE(off, dataStart);
                EXPECT_LE(off + size, bytes.size());
                sum += size;
            }
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(dataStart + sum, bytes.size());
}

// The concave restriction: the square (-1, -1)-(46, 46) without its north-east corner beyond
// (33.75, 33.75).
std::unique_ptr<OVFeature> LShape()
{
    return MakePolygonFeature({{-1, -1}, {46, -1}, {46, 33.75}, {33.75, 33.75}, {33.75, 46}, {-1, 46}, {-1, -1}});
}

bool InLShape(double x, double y)
{
    return x >= -1 && x <= 46 && y >= -1 && y <= 46 && !(x > 33.75 && y > 33.75);
}

// A level-4 tag tile masked by hand: pixel (i, j) of tile (row, col) lies at (west + j kStep,
// south + i kStep); pixels outside become 0, 0, 0, 0.
std::string MaskedTag(int r, int c, const std::function<bool(double, double)>& inside)
{
    std::unique_ptr<OVImageData> img = MakeTagImage(kTile, 4, 4, r, c);
    const double w = c * 22.5 - 180.0, s = r * 22.5 - 180.0;
    for (int i = 0; i < kTile; ++i)
        for (int j = 0; j < kTile; ++j)
            if (!inside(w + j * kStep, s + i * kStep))
                std::memset(img->GetData() + (static_cast<size_t>(i) * kTile + j) * 4, 0, 4);
    return PixelsOf(*img);
}

TEST(RasterClip, ConcavePolygonKeepsInnerTilesAndMasksBorderTiles)
{
    ImageSource src;
    ASSERT_TRUE(src.ok);
    std::unique_ptr<OVFeature> poly = LShape();
    OVFeatureList list;
    list.Add(poly.get(), 1);
    const std::string out = src.dir.file("clip.vrp");
    OVRasterClip clip;
    clip.SetRestrictedRegions(&list);
    ASSERT_TRUE(ClipTo(clip, src.path, out, -5, -5, 50, 50, 4, 4));

    // The effective rectangle is the polygon's bounds inside the clip rectangle; png became vmi.
    OVVRPImageAccessor reader;
    reader.SetDataPath(out.c_str());
    ASSERT_TRUE(reader.IsDataLoaded());
    ExpectHeader(reader.GetVRPHeader(), -1, -1, 46, 46, 4, 4, kTile, 3);
    EXPECT_EQ(clip.m_rcRestrict.left, -1);
    EXPECT_EQ(clip.m_rcRestrict.top, 46);

    // (8,10) and (9,10) reach past x = 46 and keep only their western column (and below 33.75).
    const std::set<TileKey> expected = {TileKey(4, 8, 8), TileKey(4, 8, 9), TileKey(4, 9, 8), TileKey(4, 9, 9),
                                        TileKey(4, 8, 10), TileKey(4, 9, 10)};
    ExpectIndex(ovtest::ReadFileBytes(out), reader.GetVRPHeader(), expected);

    OVVRPImageAccessor srcReader;
    srcReader.SetDataPath(src.path.c_str());
    for (const TileKey& k : {TileKey(4, 8, 8), TileKey(4, 8, 9), TileKey(4, 9, 8)}) {
        int l, r, c;
        std::tie(l, r, c) = k;
        // Whole tiles: the source's pixels re-encoded as vmi.
        const std::unique_ptr<OVImageData> srcTile = Decode(Record(srcReader, l, r, c), ".png");
        ASSERT_TRUE(srcTile);
        EXPECT_EQ(Record(reader, l, r, c), Encode(*srcTile, ".vmi")) << r << "/" << c;
        EXPECT_EQ(PixelsOf(*Decode(Record(reader, l, r, c), ".vmi")), PixelsOf(*MakeTagImage(kTile, 4, l, r, c)));
    }
    for (const TileKey& k : {TileKey(4, 9, 9), TileKey(4, 8, 10), TileKey(4, 9, 10)}) {
        int l, r, c;
        std::tie(l, r, c) = k;
        const std::unique_ptr<OVImageData> tile = Decode(Record(reader, l, r, c), ".vmi");
        ASSERT_TRUE(tile) << r << "/" << c;
        ASSERT_EQ(tile->GetPixelSize(), 4);
        EXPECT_EQ(PixelsOf(*tile), MaskedTag(r, c, [](double x, double y) {
                      return InLShape(x, y) && x <= 46 && y <= 46;
                  })) << r << "/" << c;
    }
    // The notch really cut (9,9): its north-east pixel is clear, its south-west one kept.
    const std::unique_ptr<OVImageData> notch = Decode(Record(reader, 4, 9, 9), ".vmi");
    EXPECT_EQ(PixelAt(*notch, kTile - 1, kTile - 1)[3], 0);
    EXPECT_EQ(PixelAt(*notch, 0, 0)[3], 255);
}

TEST(RasterClip, RectangleOnlyMasksTilesCutOrTouchedByItsEdges)
{
    ImageSource src;
    ASSERT_TRUE(src.ok);
    const std::string out = src.dir.file("clip.vrp");
    // East edge 67.5 is the west edge of column 11: that column only touches and keeps one
    // pixel column; the north edge reaches into row 10, which the source does not hold.
    OVRasterClip clip;
    ASSERT_TRUE(ClipTo(clip, src.path, out, 0, 0, 67.5, 46, 4, 4));
    OVVRPImageAccessor reader;
    reader.SetDataPath(out.c_str());
    std::set<TileKey> expected;
    for (int r = 8; r <= 9; ++r)
        for (int c = 8; c <= 11; ++c)
            expected.insert(TileKey(4, r, c));
    ExpectIndex(ovtest::ReadFileBytes(out), reader.GetVRPHeader(), expected);
    for (int r = 8; r <= 9; ++r)
        for (int c = 8; c <= 10; ++c)
            EXPECT_EQ(PixelsOf(*Decode(Record(reader, 4, r, c), ".vmi")), PixelsOf(*MakeTagImage(kTile, 4, 4, r, c)));
    for (int r = 8; r <= 9; ++r) {
        const std::unique_ptr<OVImageData> edge = Decode(Record(reader, 4, r, 11), ".vmi");
        ASSERT_TRUE(edge);
        EXPECT_EQ(PixelsOf(*edge), MaskedTag(r, 11, [](double x, double) { return x <= 67.5; }));
    }
}

TEST(RasterClip, LevelRangeBeyondTheSourceCoversEveryLevelWithoutRecords)
{
    ImageSource src;
    ASSERT_TRUE(src.ok);
    const std::string out = src.dir.file("clip.vrp");
    OVRasterClip clip;
    ASSERT_TRUE(ClipTo(clip, src.path, out, 0, 0, 45, 45, 2, 5));
    const std::string bytes = ovtest::ReadFileBytes(out);
    OVVRPImageAccessor reader;
    reader.SetDataPath(out.c_str());
    ExpectHeader(reader.GetVRPHeader(), 0, 0, 45, 45, 2, 5, kTile, 3);
    // Level 3: (4, 4) lies inside; (4, 5) and row 5 only touch (the source lacks row 5).
    // Level 4: rows and columns 8..9 inside, column 10 touching; row 10 has no source tile.
    std::set<TileKey> expected = {TileKey(3, 4, 4), TileKey(3, 4, 5)};
    for (int r = 8; r <= 9; ++r)
        for (int c = 8; c <= 10; ++c)
            expected.insert(TileKey(4, r, c));
    ExpectIndex(bytes, reader.GetVRPHeader(), expected);
    EXPECT_EQ(PixelsOf(*Decode(Record(reader, 3, 4, 4), ".vmi")), PixelsOf(*MakeTagImage(kTile, 4, 3, 4, 4)));
}

// ---- terrain ---------------------------------------------------------------------------------

std::unique_ptr<OVTerrainTileBag> LoadBag(const std::string& bytes)
{
    std::unique_ptr<OVTerrainTileBag> bag(new OVTerrainTileBag());
    if (!bag->Load(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size())))
        return nullptr;
    return bag;
}

short TagPost(int q, int r, int k, int l)
{
    return static_cast<short>(1000 * q + 100 * r + k + l + 1);
}

// Level 6 (tile edge 5.625, bag 22.5 degrees), bags of 4 x 4 tiles over (0, 0)-(45, 45):
// (8, 8) full; (8, 9) holds sub-rows 1..2 and sub-columns 2..3 only; (9, 9) is zero but in its
// sub-column 3, which is 70.
struct TerrainSource
{
    TerrainSource()
    {
        path = dir.file("terrain.vrp");
        OVVRPHeader h = MakeHeader(0, 0, 45, 45, 6, 6, TFT_VBZ, kPosts);
        h.m_nBagSubRows = 4;
        h.m_nBagSubCols = 4;
        const TileKey a(6, 8, 8), b(6, 8, 9), c(6, 9, 9);
        records[a] = MakeBag(0, 0, 4, 4, TagPost, 1.0f, a);
        records[b] = MakeBag(1, 2, 2, 2, TagPost, 1.0f, b);
        records[c] = MakeBag(0, 0, 4, 4, [](int, int r, int, int) { return short(r == 3 ? 70 : 0); }, 1.0f, c);
        ok = WritePyramid(path, h, records);
    }
    ovtest::TempDir dir;
    std::string path;
    std::map<TileKey, std::string> records;
    bool ok = false;
};

TEST(RasterClip, TerrainBagsAreCopiedOrHaveTheirOutsidePostsZeroed)
{
    TerrainSource src;
    ASSERT_TRUE(src.ok);
    const std::string out = src.dir.file("clip.vrp");
    // East edge 33.75 is the west edge of sub-column 2 of bag column 9.
    OVRasterClip clip;
    ASSERT_TRUE(ClipTo(clip, src.path, out, 0, 0, 33.75, 45, 6, 6));
    OVVRPImageAccessor reader;
    reader.SetDataPath(out.c_str());
    ASSERT_TRUE(reader.IsDataLoaded());
    const OVVRPHeader& h = reader.GetVRPHeader();
    ExpectHeader(h, 0, 0, 33.75, 45, 6, 6, kPosts, 4);
    EXPECT_EQ(h.m_nBagSubRows, 4);
    EXPECT_EQ(h.m_nBagSubCols, 4);
    // (9, 9) keeps only zeros inside: no record. Row 10 touches but holds nothing.
    ExpectIndex(ovtest::ReadFileBytes(out), h, {TileKey(6, 8, 8), TileKey(6, 8, 9)});

    // A bag wholly inside keeps its bytes.
    EXPECT_EQ(Record(reader, 6, 8, 8), src.records[TileKey(6, 8, 8)]);
    // The partial bag keeps its sub-range; of its tiles only the posts on lon 33.75 survive.
    std::unique_ptr<OVTerrainTileBag> bag = LoadBag(Record(reader, 6, 8, 9));
    ASSERT_TRUE(bag);
    EXPECT_EQ(bag->m_nFirstSubRow, 1);
    EXPECT_EQ(bag->m_nFirstSubCol, 2);
    EXPECT_EQ(bag->m_nSubRows, 2);
    EXPECT_EQ(bag->m_nSubCols, 2);
    for (int q = 1; q <= 2; ++q)
        for (int r = 2; r <= 3; ++r)
            for (int k = 0; k < kPosts; ++k)
                for (int l = 0; l < kPosts; ++l) {
                    const double want = (r == 2 && l == 0) ? TagPost(q, r, k, l) : 0.0;
                    ASSERT_EQ(bag->GetValue(q, r, k, l), want) << q << " " << r << " " << k << " " << l;
                }
}

// ---- failures, progress, cancel -------------------------------------------------------------

TEST(RasterClip, UnreadableSourcesAndRangesFailWithoutOutput)
{
    ImageSource src;
    ASSERT_TRUE(src.ok);
    const std::string good = ovtest::ReadFileBytes(src.path);
    std::string badMagic = good;
    badMagic[0] = 'X';
    std::string badBags = good;
    // Bag rows of 0 (the header's fifth int32, after magic, version, tile size and type).
    PutU32(badBags, 16, 0);
    struct Case { const char* name; std::string bytes; bool write; int begin, end; } cases[] = {
        {"missing", "", false, 4, 4},
        {"empty", "", true, 4, 4},
        {"short header", good.substr(0, 40), true, 4, 4},
        {"no magic", badMagic, true, 4, 4},
        {"zero bags", badBags, true, 4, 4},
        {"inverted levels", good, true, 4, 3},
        {"level past 30", good, true, 4, 31},
        {"negative level", good, true, -1, 4},
    };
    for (const Case& tc : cases) {
        const std::string in = src.dir.file("in.vrp"), out = src.dir.file("out.vrp");
        std::filesystem::remove(in);
        std::filesystem::remove(out);
        if (tc.write)
            ovtest::WriteFileBytes(in, tc.bytes);
        OVRasterClip clip;
        EXPECT_FALSE(ClipTo(clip, in, out, 0, 0, 45, 45, tc.begin, tc.end)) << tc.name;
        EXPECT_FALSE(std::filesystem::exists(out)) << tc.name;
    }
    // A clip range that never was set, and a clip rectangle apart from the polygons.
    OVRasterClip unset;
    unset.SetSrcPath(src.path.c_str());
    unset.SetSavePath(src.dir.file("unset.vrp").c_str());
    EXPECT_FALSE(unset.Clip());
    std::unique_ptr<OVFeature> poly = LShape();
    OVFeatureList list;
    list.Add(poly.get(), 1);
    OVRasterClip apart;
    apart.SetRestrictedRegions(&list);
    EXPECT_FALSE(ClipTo(apart, src.path, src.dir.file("apart.vrp"), 60, 60, 80, 80, 4, 4));
    EXPECT_FALSE(std::filesystem::exists(src.dir.file("apart.vrp")));
    // The source as the output, also by another spelling: refused, the source untouched.
    OVRasterClip self;
    EXPECT_FALSE(ClipTo(self, src.path, src.dir.path() + "/./src.vrp", 0, 0, 45, 45, 4, 4));
    EXPECT_EQ(ovtest::ReadFileBytes(src.path), good);
}

TEST(RasterClip, DamagedEntriesReadAsMissingRecords)
{
    ImageSource src;
    ASSERT_TRUE(src.ok);
    std::string bytes = ovtest::ReadFileBytes(src.path);
    OVVRPImageAccessor srcReader;
    srcReader.SetDataPath(src.path.c_str());
    const size_t e88 = static_cast<size_t>(OVVRPIndex::GetEntryPos(srcReader.m_arrLevelIndexInfo, 4, 8, 8));
    const size_t e89 = static_cast<size_t>(OVVRPIndex::GetEntryPos(srcReader.m_arrLevelIndexInfo, 4, 8, 9));
    const size_t e98 = static_cast<size_t>(OVVRPIndex::GetEntryPos(srcReader.m_arrLevelIndexInfo, 4, 9, 8));
    PutU64(bytes, e88, bytes.size() - 4);      // runs past the end
    PutU32(bytes, e89 + 8, 0xFFFFFFF0u);       // a huge size
    PutU64(bytes, e98, 20);                    // points into the header
    ovtest::WriteFileBytes(src.path, bytes);
    const std::string out = src.dir.file("clip.vrp");
    OVRasterClip clip;
    ASSERT_TRUE(ClipTo(clip, src.path, out, 0, 0, 45, 45, 4, 4));
    OVVRPImageAccessor reader;
    reader.SetDataPath(out.c_str());
    ExpectIndex(ovtest::ReadFileBytes(out), reader.GetVRPHeader(), {TileKey(4, 9, 9), TileKey(4, 8, 10), TileKey(4, 9, 10)});
}

TEST(RasterClip, ProgressCountsEveryPositionAndCancelStops)
{
    ImageSource src;
    ASSERT_TRUE(src.ok);
    // (0, 0)-(45, 45) at levels 3..4: 2 x 2 + 3 x 3 positions.
    const size_t kTotal = 13;
    {
        OVRasterClip clip;
        ProgressLog log;
        clip.SetGetProgressInfoFunc(&ProgressLog::OnProgress, log.UserData());
        ASSERT_TRUE(ClipTo(clip, src.path, src.dir.file("a.vrp"), 0, 0, 45, 45, 3, 4));
        ASSERT_EQ(log.fractions.size(), kTotal + 1);
        for (size_t i = 0; i < kTotal; ++i)
            EXPECT_DOUBLE_EQ(log.fractions[i], double(i) / kTotal);
        EXPECT_EQ(log.fractions.back(), 1.0);
    }
    {
        OVRasterClip clip;
        ProgressLog log;
        log.pCancel = &clip;
        log.nCancelAt = 6;
        clip.SetGetProgressInfoFunc(&ProgressLog::OnProgress, log.UserData());
        const std::string out = src.dir.file("b.vrp");
        EXPECT_FALSE(ClipTo(clip, src.path, out, 0, 0, 45, 45, 3, 4));
        EXPECT_EQ(log.fractions.size(), 6u);
        // The header, the zeroed index and the records up to the cancel stay: level 3's two
        // tiles and the first two of level 4 (the position being reported is still written).
        OVVRPImageAccessor reader;
        reader.SetDataPath(out.c_str());
        ASSERT_TRUE(reader.IsDataLoaded());
        EXPECT_NE(Record(reader, 3, 4, 4), std::string());
        EXPECT_NE(Record(reader, 4, 8, 8), std::string());
        EXPECT_NE(Record(reader, 4, 8, 9), std::string());
        EXPECT_EQ(Record(reader, 4, 8, 10), std::string());
        EXPECT_EQ(Record(reader, 4, 9, 8), std::string());
    }
}

TEST(RasterClip, ASecondClipStaysWithinTheFirstEffectiveRectangle)
{
    ImageSource src;
    ASSERT_TRUE(src.ok);
    OVRasterClip clip;
    ASSERT_TRUE(ClipTo(clip, src.path, src.dir.file("a.vrp"), 0, 0, 45, 45, 4, 4));
    ASSERT_TRUE(ClipTo(clip, src.path, src.dir.file("b.vrp"), 22.5, 0, 90, 45, 4, 4));
    EXPECT_EQ(clip.GetVRPHeader().m_dWest, 22.5);
    EXPECT_EQ(clip.GetVRPHeader().m_dEast, 45.0);
    // A null list resets the rectangle.
    clip.SetRestrictedRegions(nullptr);
    ASSERT_TRUE(clip.Clip());
    EXPECT_EQ(clip.GetVRPHeader().m_dEast, 90.0);
}

} // namespace
