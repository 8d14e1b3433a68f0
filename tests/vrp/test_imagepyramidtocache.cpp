// The image unpacker: a pyramid written out as a viewer cache tree with its QIT description, the
// round trip cache -> pyramid -> cache, re-encoding into another format, ranges larger than the
// pyramid, progress and cancel, and sources that cannot be read.
#include "vrptesthelpers.h"

#include "ovfile.h"
#include "ovimagecachetopyramid.h"
#include "ovimagepyramidtocache.h"
#include "ovutility.h"
#include "ovvrpimageaccessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace OVC;
using namespace vrptest;

namespace {

const int kTile = 8;
namespace fs = std::filesystem;

std::vector<std::string> FilesBelow(const std::string& root)
{
    std::vector<std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string TilePath(const std::string& root, const TileKey& k, const std::string& ext)
{
    return root + "/" + std::to_string(std::get<0>(k)) + "/" + std::to_string(std::get<1>(k)) + "/" +
           std::to_string(std::get<2>(k)) + "." + ext;
}

// A png pyramid over (-30, -30, 30, 30), levels 3..4, with records at some positions.
struct SmallPyramid {
    ovtest::TempDir dir;
    std::string path = dir.file("src.vrp");
    std::map<TileKey, std::string> records;

    explicit SmallPyramid(int nPixelSize = 3)
    {
        for (const TileKey& k : {TileKey(3, 3, 3), TileKey(3, 4, 4), TileKey(4, 6, 6), TileKey(4, 9, 9)}) {
            int l, r, c;
            std::tie(l, r, c) = k;
            records[k] = Encode(*MakeTagImage(kTile, nPixelSize, l, r, c), "png");
        }
        WritePyramid(path, MakeHeader(-30, -30, 30, 30, 3, 4, TFT_PNG, kTile), records);
    }
};

// Unpacks the pyramid as png tiles into root (created) over a range, logging the progress.
bool UnpackRange(const SmallPyramid& src, const std::string& root, double w, double s, double e, double n,
                 int nBegin, int nEnd, ProgressLog& log)
{
    fs::create_directories(root);
    OVImagePyramidToCache unpack;
    unpack.SetSrcPath(src.path.c_str());
    unpack.SetSavePath((root + "/img.qit").c_str());
    unpack.SetCacheTileFileExt("png");
    unpack.SetConvertRange(w, s, e, n, nBegin, nEnd);
    unpack.SetGetProgressInfoFunc(ProgressLog::OnProgress, log.UserData());
    return unpack.Convert() != 0;
}

} // namespace

TEST(ImagePyramidToCache, RoundTripCachePyramidCacheKeepsTheBytes)
{
    ovtest::TempDir dir;
    // A png cache of 4-byte and 3-byte tiles over (-30, -30, 30, 30), levels 3..4, a few missing.
    std::map<TileKey, std::string> tiles;
    for (int l = 3; l <= 4; ++l) {
        const int r0 = l == 3 ? 3 : 6, r1 = l == 3 ? 4 : 9;
        for (int r = r0; r <= r1; ++r)
            for (int c = r0; c <= r1; ++c)
                if ((r + c) % 5 != 0)
                    tiles[TileKey(l, r, c)] = Encode(*MakeTagImage(kTile, (r + c) % 2 ? 4 : 3, l, r, c), "png");
    }
    WriteCacheTree(dir.file("cache"), tiles, "png");
    OVSLevelBounds bounds;
    bounds.AssignLevelRect(OVRect2d(-30, 30, 30, -30));
    bounds.SetBeginLevel(3);
    bounds.SetEndLevel(4);
    ASSERT_TRUE(OVUtility::SaveQIT(dir.file("cache/img.qit").c_str(), bounds, "png", kTile, 0, "img", "./", ""));

    OVImageCacheToPyramid pack;
    ASSERT_TRUE(pack.LoadQIT(dir.file("cache/img.qit").c_str()));
    pack.SetSrcCacheType(1);
    pack.SetSavePath(dir.file("img.vrp").c_str());
    ASSERT_TRUE(pack.Convert());

    fs::create_directories(dir.file("back"));
    OVImagePyramidToCache unpack;
    unpack.SetSrcPath(dir.file("img.vrp").c_str());
    unpack.SetSavePath(dir.file("back/img.qit").c_str());
    unpack.SetCacheTileFileExt("png");
    unpack.SetConvertRange(-30, -30, 30, 30, 3, 4);
    ASSERT_TRUE(unpack.Convert());

    // The same tiles, byte for byte, and nothing else but the description.
    std::vector<std::string> expected = {"img.qit"};
    for (const auto& t : tiles) {
        EXPECT_EQ(ovtest::ReadFileBytes(TilePath(dir.file("back"), t.first, "png")), t.second);
        expected.push_back(TilePath("", t.first, "png").substr(1));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesBelow(dir.file("back")), expected);

    // The written description describes the unpacked cache.
    OVImageCacheToPyramid again;
    ASSERT_TRUE(again.LoadQIT(dir.file("back/img.qit").c_str()));
    ExpectHeader(again.GetPyramidHeader(), -30, -30, 30, 30, 3, 4, kTile, TFT_PNG);
    EXPECT_EQ(std::string(again.m_strCachePath.c_str()), dir.file("back") + "/");
}

TEST(ImagePyramidToCache, ReencodesIntoTheCacheFormat)
{
    SmallPyramid src(4);
    const std::string root = src.dir.file("cache");
    fs::create_directories(root);
    OVImagePyramidToCache unpack;
    unpack.SetSrcPath(src.path.c_str());
    unpack.SetSavePath((root + "/img.qit").c_str());
    unpack.SetCacheTileFileExt("jpeg");
    unpack.SetConvertRange(-30, -30, 30, 30, 3, 4);
    ASSERT_TRUE(unpack.Convert());
    for (const auto& rec : src.records) {
        const std::string bytes = ovtest::ReadFileBytes(TilePath(root, rec.first, "jpeg"));
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
        std::unique_ptr<OVImageData> pJpeg = Decode(bytes, "jpeg");
        std::unique_ptr<OVImageData> pPng = Decode(rec.second, "png");
        ASSERT_TRUE(pJpeg && pPng);
        // The same pixels without their alpha channel (up to the JPEG loss).
        EXPECT_EQ(pJpeg->GetPixelSize(), 3);
        int nMaxDiff = 0;
        for (int p = 0; p < kTile * kTile; ++p)
            for (int b = 0; b < 3; ++b)
                nMaxDiff = std::max(nMaxDiff, std::abs(pJpeg->GetData()[p * 3 + b] - pPng->GetData()[p * 4 + b]));
        EXPECT_LE(nMaxDiff, 24);
    }
}

TEST(ImagePyramidToCache, RangeLargerThanThePyramid)
{
    SmallPyramid src;
    const std::string root = src.dir.file("cache");
    ProgressLog log;
    // Levels 2..4 over (-60, -60, 60, 60): level 2 lies below the pyramid, and most positions
    // of levels 3 and 4 lie outside its bounds.
    ASSERT_TRUE(UnpackRange(src, root, -60, -60, 60, 60, 2, 4, log));

    // Level 2 (90-degree tiles): rows and columns 1..2; level 3: 2..5; level 4: 5..10.
    const size_t nTotal = 2 * 2 + 4 * 4 + 6 * 6;
    ASSERT_EQ(log.fractions.size(), nTotal + 1);
    EXPECT_DOUBLE_EQ(log.fractions[nTotal - 1], static_cast<double>(nTotal - 1) / nTotal);
    EXPECT_DOUBLE_EQ(log.fractions.back(), 1.0);
    for (int r = 1; r <= 2; ++r)
        EXPECT_TRUE(fs::is_directory(root + "/2/" + std::to_string(r)));
    for (int r = 5; r <= 10; ++r)
        EXPECT_TRUE(fs::is_directory(root + "/4/" + std::to_string(r)));
    std::vector<std::string> expected = {"img.qit"};
    for (const auto& rec : src.records)
        expected.push_back(TilePath("", rec.first, "png").substr(1));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesBelow(root), expected);
}

TEST(ImagePyramidToCache, CancelStopsWithoutTheFinalReport)
{
    SmallPyramid src;
    const std::string root = src.dir.file("cache");
    fs::create_directories(root);
    ProgressLog log;
    OVImagePyramidToCache unpack;
    log.pCancel = &unpack;
    log.nCancelAt = 1;
    unpack.SetSrcPath(src.path.c_str());
    unpack.SetSavePath((root + "/img.qit").c_str());
    unpack.SetCacheTileFileExt("png");
    unpack.SetConvertRange(-30, -30, 30, 30, 3, 4);
    unpack.SetGetProgressInfoFunc(ProgressLog::OnProgress, log.UserData());
    EXPECT_FALSE(unpack.Convert());
    EXPECT_EQ(log.fractions.size(), 1u);
    // The first position (3, 3, 3) was still written; the description is written first.
    EXPECT_EQ(FilesBelow(root), (std::vector<std::string>{"3/3/3.png", "img.qit"}));
}

TEST(ImagePyramidToCache, NoRangeSetIsLevelZeroOfTheEmptyRectangle)
{
    SmallPyramid src;
    const std::string root = src.dir.file("cache");
    fs::create_directories(root);
    OVImagePyramidToCache unpack;
    unpack.SetSrcPath(src.path.c_str());
    unpack.SetSavePath((root + "/img.qit").c_str());
    ASSERT_TRUE(unpack.Convert());
    EXPECT_TRUE(fs::is_directory(root + "/0/0"));
    EXPECT_EQ(FilesBelow(root), (std::vector<std::string>{"img.qit"}));
}

TEST(ImagePyramidToCache, RangesFarOutsideTheWorldStayInsideTheGrid)
{
    // Edges far beyond the world (up to the int limit of the grid rule, and NaN) visit only the
    // positions of each level's grid, 0..2^L edge-inclusive, instead of billions of folders or
    // a column loop that never ends.
    SmallPyramid src;
    const std::string root = src.dir.file("cache");
    ProgressLog log;
    ASSERT_TRUE(UnpackRange(src, root, -1e300, -1e12, 1e12, 1e300, 0, 3, log));
    // Level L: rows and columns 0..2^L.
    const size_t nTotal = 2 * 2 + 3 * 3 + 5 * 5 + 9 * 9;
    ASSERT_EQ(log.fractions.size(), nTotal + 1);
    EXPECT_DOUBLE_EQ(log.fractions[nTotal - 1], static_cast<double>(nTotal - 1) / nTotal);
    EXPECT_TRUE(fs::is_directory(root + "/3/8"));
    EXPECT_FALSE(fs::exists(root + "/3/9"));
    // Level 3's records of the pyramid are all found.
    for (const auto& rec : src.records) {
        if (std::get<0>(rec.first) == 3) {
            EXPECT_TRUE(fs::is_regular_file(TilePath(root, rec.first, "png")));
        }
    }

    const std::string nanRoot = src.dir.file("nan");
    ProgressLog nanLog;
    const double dNaN = std::nan("");
    ASSERT_TRUE(UnpackRange(src, nanRoot, dNaN, dNaN, dNaN, dNaN, 3, 3, nanLog));
    EXPECT_TRUE(fs::is_directory(nanRoot + "/3/0"));
    EXPECT_EQ(FilesBelow(nanRoot), (std::vector<std::string>{"img.qit"}));
}

TEST(ImagePyramidToCache, AMissingCacheFolderFailsWithNothingWritten)
{
    SmallPyramid src;
    OVImagePyramidToCache unpack;
    unpack.SetSrcPath(src.path.c_str());
    unpack.SetSavePath(src.dir.file("missing/img.qit").c_str());
    unpack.SetCacheTileFileExt("png");
    unpack.SetConvertRange(-30, -30, 30, 30, 3, 4);
    EXPECT_FALSE(unpack.Convert());
    EXPECT_FALSE(fs::exists(src.dir.file("missing")));
    OVImagePyramidToCache noPath;
    noPath.SetSrcPath(src.path.c_str());
    EXPECT_FALSE(noPath.Convert());
}

TEST(ImagePyramidToCache, UnreadableSourcesFailWithNothingWritten)
{
    ovtest::TempDir dir;
    SmallPyramid good;
    const std::string bytes = ovtest::ReadFileBytes(good.path);
    ovtest::WriteFileBytes(dir.file("foreign.vrp"), std::string(4096, 'x'));
    ovtest::WriteFileBytes(dir.file("short.vrp"), bytes.substr(0, 60));
    ovtest::WriteFileBytes(dir.file("empty.vrp"), "");
    std::string badLevels = bytes;
    badLevels[116] = 40; // end level 40
    ovtest::WriteFileBytes(dir.file("levels.vrp"), badLevels);
    std::string noBags = bytes;
    PutU32(noBags, 16, 0);
    ovtest::WriteFileBytes(dir.file("bags.vrp"), noBags);
    // Readable pyramids that hold no single-tile pictures: terrain bags, and 2 x 2 bags.
    std::string terrain = bytes;
    PutU32(terrain, 12, 4);
    ovtest::WriteFileBytes(dir.file("terrain.vrp"), terrain);
    std::string bags = bytes;
    PutU32(bags, 16, 2);
    PutU32(bags, 20, 2);
    ovtest::WriteFileBytes(dir.file("bags2.vrp"), bags);

    for (const char* szName : {"missing.vrp", "foreign.vrp", "short.vrp", "empty.vrp", "levels.vrp", "bags.vrp",
                              "terrain.vrp", "bags2.vrp"}) {
        SCOPED_TRACE(szName);
        const std::string root = dir.file(std::string("out_") + szName);
        fs::create_directories(root);
        OVImagePyramidToCache unpack;
        unpack.SetSrcPath(dir.file(szName).c_str());
        unpack.SetSavePath((root + "/img.qit").c_str());
        unpack.SetCacheTileFileExt("png");
        unpack.SetConvertRange(-30, -30, 30, 30, 3, 4);
        EXPECT_FALSE(unpack.Convert());
        EXPECT_TRUE(FilesBelow(root).empty());
        EXPECT_TRUE(fs::is_empty(root));
    }
}

TEST(ImagePyramidToCache, DamagedRecordsAreSkipped)
{
    SmallPyramid src;
    std::string bytes = ovtest::ReadFileBytes(src.path);
    // Index order at level 3 (rows and columns 3..4): (3,3,3) is entry 0, (3,4,4) entry 3; at
    // level 4 (6..9): (4,6,6) is entry 4 + 0, (4,9,9) entry 4 + 15.
    const size_t e333 = 188, e344 = 188 + 3 * 12, e466 = 188 + 4 * 12;
    PutU64(bytes, e333, bytes.size() + 100);     // offset past the end
    PutU32(bytes, e344 + 8, 0xFFFFFFFFu);        // a size of 4 GiB
    PutU64(bytes, e466, 12);                     // inside the header
    ovtest::WriteFileBytes(src.path, bytes);

    const std::string root = src.dir.file("cache");
    fs::create_directories(root);
    OVImagePyramidToCache unpack;
    unpack.SetSrcPath(src.path.c_str());
    unpack.SetSavePath((root + "/img.qit").c_str());
    unpack.SetCacheTileFileExt("png");
    unpack.SetConvertRange(-30, -30, 30, 30, 3, 4);
    ASSERT_TRUE(unpack.Convert());
    EXPECT_EQ(FilesBelow(root), (std::vector<std::string>{"4/9/9.png", "img.qit"}));
    EXPECT_EQ(ovtest::ReadFileBytes(root + "/4/9/9.png"), src.records.at(TileKey(4, 9, 9)));

    // A truncated file: the last record reaches past the end and is skipped too.
    ovtest::WriteFileBytes(src.path, bytes.substr(0, bytes.size() - 1));
    fs::remove_all(root);
    fs::create_directories(root);
    ASSERT_TRUE(unpack.Convert());
    EXPECT_EQ(FilesBelow(root), (std::vector<std::string>{"img.qit"}));
}
