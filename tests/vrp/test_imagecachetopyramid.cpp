// The image packer: a viewer cache tree copied into a pyramid (byte for byte, or re-encoded when
// the extensions differ), tiles sampled from any image tile source, restriction by a concave
// polygon with masked border tiles, QIT loading, progress, cancel and refused runs.
#include "vrptesthelpers.h"

#include "ovfeaturelist.h"
#include "ovfile.h"
#include "ovimagecachetopyramid.h"
#include "ovutility.h"
#include "ovvrpimageaccessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

using namespace OVC;
using namespace vrptest;

namespace {

const int kTile = 8;

// Positions of a range (-30, -30, 30, 30) at levels 3 and 4: rows and columns 3..4 at level 3,
// 6..9 at level 4 (20 tiles).
std::vector<TileKey> RangePositions()
{
    std::vector<TileKey> keys;
    for (int r = 3; r <= 4; ++r)
        for (int c = 3; c <= 4; ++c)
            keys.emplace_back(3, r, c);
    for (int r = 6; r <= 9; ++r)
        for (int c = 6; c <= 9; ++c)
            keys.emplace_back(4, r, c);
    return keys;
}

// Tag tiles of every position but the ones left out, encoded with ext.
std::map<TileKey, std::string> TagTiles(const std::vector<TileKey>& keys, const std::string& ext, int nPixelSize,
                                        const std::set<TileKey>& missing = {})
{
    std::map<TileKey, std::string> tiles;
    for (const TileKey& k : keys) {
        if (missing.count(k))
            continue;
        int l, r, c;
        std::tie(l, r, c) = k;
        tiles[k] = Encode(*MakeTagImage(kTile, nPixelSize, l, r, c), ext);
    }
    return tiles;
}

std::string RecordOf(OVVRPImageAccessor& reader, const TileKey& k)
{
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    int l, r, c;
    std::tie(l, r, c) = k;
    if (!reader.LoadRawData(l, r, c, pData, nSize))
        return std::string();
    std::string s(reinterpret_cast<char*>(pData), nSize);
    delete[] pData;
    return s;
}

void SetupCacheRun(OVImageCacheToPyramid& conv, const std::string& cacheRoot, const std::string& ext,
                   const std::string& out, int nType, double w, double s, double e, double n, int b, int en)
{
    conv.SetConvertRange(w, s, e, n, b, en);
    conv.SetTileFileType(static_cast<OVETileFileType>(nType));
    conv.SetTileSampleSize(kTile);
    conv.SetSrcCacheType(1);
    conv.SetCachePath((cacheRoot + "/").c_str());
    conv.SetCacheTileFileExt(ext.c_str());
    conv.SetSavePath(out.c_str());
}

// A packer that samples the pyramid at srcPath (its only source) into a png pyramid.
void SetupSampleRun(OVImageCacheToPyramid& conv, const std::string& srcPath, const std::string& out, int nSrcType,
                    double w, double s, double e, double n, int nLevel)
{
    OVVRPImageAccessor* pSource = new OVVRPImageAccessor();
    pSource->SetDataPath(srcPath.c_str());
    conv.AddImageAccessor(pSource);
    conv.SetConvertRange(w, s, e, n, nLevel, nLevel);
    conv.SetTileFileType(TFT_PNG);
    conv.SetTileSampleSize(kTile);
    conv.SetSrcCacheType(nSrcType);
    conv.SetSavePath(out.c_str());
}

// Runs a prepared packer restricted to one polygon, which lives for this run only.
bool ConvertWithin(OVImageCacheToPyramid& conv, const std::vector<std::pair<double, double>>& ring)
{
    std::unique_ptr<OVFeature> pPolygon = MakePolygonFeature(ring);
    OVFeatureList list;
    list.Add(pPolygon.get(), 1);
    conv.SetRestrictedRegions(&list);
    conv.SetUseRestrictedRegion(1);
    const bool bOk = conv.Convert() != 0;
    list.Release(0);
    return bOk;
}

} // namespace

TEST(ImageCacheToPyramid, CacheTilesAreCopiedByteForByte)
{
    ovtest::TempDir dir;
    const std::vector<TileKey> keys = RangePositions();
    const std::set<TileKey> missing = {TileKey(3, 4, 3), TileKey(4, 7, 8)};
    const std::map<TileKey, std::string> tiles = TagTiles(keys, "png", 3, missing);
    WriteCacheTree(dir.file("cache"), tiles, "png");
    // An empty tile file holds no tile.
    ovtest::WriteFileBytes(dir.file("cache/4/7/8.png"), "");

    OVImageCacheToPyramid conv;
    SetupCacheRun(conv, dir.file("cache"), "png", dir.file("out.vrp"), TFT_PNG, -30, -30, 30, 30, 3, 4);
    ASSERT_TRUE(conv.Convert());

    const std::string bytes = ovtest::ReadFileBytes(dir.file("out.vrp"));
    ASSERT_GE(bytes.size(), 188u + 20u * 12u);
    EXPECT_EQ(U64At(bytes, 180), 20u * 12u);
    // Records follow the index in level, row, column order, back to back.
    uint64_t ulNext = 188 + 20 * 12;
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint64_t ulPos = U64At(bytes, 188 + i * 12);
        const uint32_t nSize = U32At(bytes, 188 + i * 12 + 8);
        if (missing.count(keys[i])) {
            EXPECT_EQ(ulPos, 0u);
            EXPECT_EQ(nSize, 0u);
            continue;
        }
        EXPECT_EQ(ulPos, ulNext);
        EXPECT_EQ(bytes.substr(ulPos, nSize), tiles.at(keys[i]));
        ulNext += nSize;
    }
    EXPECT_EQ(bytes.size(), ulNext);

    OVVRPImageAccessor reader;
    reader.SetDataPath(dir.file("out.vrp").c_str());
    ASSERT_TRUE(reader.IsDataLoaded());
    const OVVRPHeader& h = reader.GetVRPHeader();
    EXPECT_EQ(h.m_nBagSubRows, 1);
    EXPECT_EQ(h.m_nBagSubCols, 1);
    ExpectHeader(h, -30, -30, 30, 30, 3, 4, kTile, TFT_PNG);
    for (const TileKey& k : keys)
        EXPECT_EQ(RecordOf(reader, k), missing.count(k) ? std::string() : tiles.at(k));
}

TEST(ImageCacheToPyramid, ReencodesOnlyWhenTheExtensionsDiffer)
{
    struct Case {
        const char* szCacheExt; // extension of the cache files
        const char* szEncodeAs; // codec the fixture tiles are written with
        int nType;              // pyramid tile file type
        int nCopied;            // records are the cache bytes: 1 yes, 0 no, -1 either (a JPEG
                                // decoded and encoded again may come out the same)
        const char* szMagic;    // start of every record
    };
    const Case cases[] = {
        {"PNG", "png", TFT_PNG, 1, "\x89PNG"},
        {"png", "png", TFT_PNG, 1, "\x89PNG"},
        {"JPG", "jpg", TFT_PNG, 0, "\x89PNG"},
        {"jpeg", "jpg", TFT_JPG, 1, "\xFF\xD8\xFF"},
        {"png", "png", TFT_JPG, 0, "\xFF\xD8\xFF"},
        {"jpg", "jpg", TFT_VMI, -1, "\xFF\xD8\xFF"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::string(tc.szCacheExt) + " -> type " + std::to_string(tc.nType));
        ovtest::TempDir dir;
        const std::vector<TileKey> keys = {TileKey(3, 3, 3), TileKey(3, 3, 4), TileKey(3, 4, 3), TileKey(3, 4, 4)};
        const std::map<TileKey, std::string> tiles = TagTiles(keys, tc.szEncodeAs, 3);
        WriteCacheTree(dir.file("cache"), tiles, tc.szCacheExt);

        OVImageCacheToPyramid conv;
        SetupCacheRun(conv, dir.file("cache"), tc.szCacheExt, dir.file("out.vrp"), tc.nType, -30, -30, 30, 30, 3, 3);
        ASSERT_TRUE(conv.Convert());
        OVVRPImageAccessor reader;
        reader.SetDataPath(dir.file("out.vrp").c_str());
        for (const TileKey& k : keys) {
            const std::string rec = RecordOf(reader, k);
            ASSERT_FALSE(rec.empty());
            EXPECT_EQ(rec.compare(0, std::strlen(tc.szMagic), tc.szMagic), 0);
            if (tc.nCopied >= 0) {
                EXPECT_EQ(rec == tiles.at(k), tc.nCopied == 1);
            }
            // Whatever the path, the record holds the cache tile's picture.
            std::unique_ptr<OVImageData> pRec(reader.LoadImageData(std::get<0>(k), std::get<1>(k), std::get<2>(k)));
            std::unique_ptr<OVImageData> pSrc = Decode(tiles.at(k), tc.szEncodeAs);
            ASSERT_TRUE(pRec && pSrc);
            ASSERT_EQ(pRec->GetWidth(), kTile);
            ASSERT_EQ(pRec->GetHeight(), kTile);
            int nMaxDiff = 0;
            for (int r = 0; r < kTile; ++r)
                for (int c = 0; c < kTile; ++c)
                    for (int b = 0; b < 3; ++b) {
                        const int a = pRec->GetData()[(r * kTile + c) * pRec->GetPixelSize() + b];
                        const int s = pSrc->GetData()[(r * kTile + c) * pSrc->GetPixelSize() + b];
                        nMaxDiff = std::max(nMaxDiff, std::abs(a - s));
                    }
            // Lossless targets keep the pixels; a JPEG target loses a little.
            EXPECT_LE(nMaxDiff, tc.nType == TFT_PNG ? 0 : 24);
        }
    }
}

TEST(ImageCacheToPyramid, ConcavePolygonMasksBorderTiles)
{
    ovtest::TempDir dir;
    // Level 4 (22.5 degree tiles) over lon -90..45, lat -45..45: columns 4..10, rows 6..10.
    std::vector<TileKey> keys;
    for (int r = 6; r <= 10; ++r)
        for (int c = 4; c <= 10; ++c)
            keys.emplace_back(4, r, c);
    const std::map<TileKey, std::string> tiles = TagTiles(keys, "png", 3);
    WriteCacheTree(dir.file("cache"), tiles, "png");

    OVImageCacheToPyramid conv;
    SetupCacheRun(conv, dir.file("cache"), "png", dir.file("out.vrp"), TFT_PNG, -90, -45, 45, 45, 4, 4);
    // An L: the square (-50, -50, 50, 50) without its north-east quarter beyond (10, 10).
    ASSERT_TRUE(ConvertWithin(conv, {{-50, -50}, {50, -50}, {50, 10}, {10, 10}, {10, 50}, {-50, 50}, {-50, -50}}));

    OVVRPImageAccessor reader;
    reader.SetDataPath(dir.file("out.vrp").c_str());
    ASSERT_TRUE(reader.IsDataLoaded());
    // The output bounds shrink to the polygon's part of the requested range.
    ExpectHeader(reader.GetVRPHeader(), -50, -45, 45, 45, 4, 4, kTile, TFT_PNG);

    // Away from the polygon's bounds (lon -90..-67.5): no record, although the cache has the tile.
    EXPECT_EQ(RecordOf(reader, TileKey(4, 6, 4)), std::string());
    // Wholly inside (lon -45..-22.5, lat -45..-22.5): the cache bytes, not decoded.
    EXPECT_EQ(RecordOf(reader, TileKey(4, 6, 6)), tiles.at(TileKey(4, 6, 6)));
    // In the L's notch (lon 22.5..45, lat 22.5..45): nothing visible, no record.
    EXPECT_EQ(RecordOf(reader, TileKey(4, 9, 9)), std::string());

    // Crossed by the concave corner (lon 0..22.5, lat 0..22.5): pixels beyond (10, 10) become
    // transparent, the others keep the cache tile's colours.
    std::unique_ptr<OVImageData> pMasked(reader.LoadImageData(4, 8, 8));
    std::unique_ptr<OVImageData> pSrc = Decode(tiles.at(TileKey(4, 8, 8)), "png");
    ASSERT_TRUE(pMasked && pSrc);
    ASSERT_EQ(pMasked->GetPixelSize(), 4);
    const double d = 22.5 / (kTile - 1);
    int nOutside = 0;
    for (int i = 0; i < kTile; ++i) {
        for (int j = 0; j < kTile; ++j) {
            const unsigned char* p = pMasked->GetData() + (i * kTile + j) * 4;
            const unsigned char* s = pSrc->GetData() + (i * kTile + j) * 3;
            const double x = j * d, y = i * d;
            if (x > 10 && y > 10) {
                EXPECT_EQ(p[3], 0) << i << "," << j;
                ++nOutside;
            } else {
                EXPECT_EQ(p[3], 255) << i << "," << j;
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 3), std::string(reinterpret_cast<const char*>(s), 3));
            }
        }
    }
    EXPECT_GT(nOutside, 0);
}

TEST(ImageCacheToPyramid, RefusedRunsWriteNothing)
{
    ovtest::TempDir dir;
    WriteCacheTree(dir.file("cache"), TagTiles({TileKey(3, 3, 3)}, "png", 3), "png");
    std::unique_ptr<OVFeature> pFar = MakePolygonFeature({{100, 60}, {120, 60}, {120, 80}, {100, 60}});
    OVFeatureList list;
    list.Add(pFar.get(), 1);

    // Polygons that do not overlap the range, with the restriction flag on or off.
    for (unsigned char bUse : {0, 1}) {
        OVImageCacheToPyramid conv;
        SetupCacheRun(conv, dir.file("cache"), "png", dir.file("far.vrp"), TFT_PNG, -30, -30, 30, 30, 3, 4);
        conv.SetRestrictedRegions(&list);
        conv.SetUseRestrictedRegion(bUse);
        EXPECT_FALSE(conv.Convert());
        EXPECT_FALSE(OVFile::IsExist(dir.file("far.vrp").c_str()));
        // The collected bounds stay the polygons' for another run.
        EXPECT_DOUBLE_EQ(conv.m_restrictRegion.m_rcRestrictedRegion.left, 100.0);
    }
    list.Release(0);

    struct Case {
        const char* szName;
        int nSrcType;
        int nTileType;
        int nBegin, nEnd;
        int nTileSize;
    };
    const Case cases[] = {
        {"source type 2", 2, TFT_PNG, 3, 4, kTile},
        {"source type 4", 4, TFT_PNG, 3, 4, kTile},
        {"terrain record type", 1, TFT_VBZ, 3, 4, kTile},
        {"no tile file type", 1, 7, 3, 4, kTile},
        {"levels past 30", 1, TFT_PNG, 3, 31, kTile},
        {"negative level", 0, TFT_PNG, -1, 3, kTile},
        {"tile size 0", 1, TFT_PNG, 3, 4, 0},
        {"sampled tile size 1", 0, TFT_PNG, 3, 4, 1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.szName);
        OVImageCacheToPyramid conv;
        SetupCacheRun(conv, dir.file("cache"), "png", dir.file("out.vrp"), tc.nTileType, -30, -30, 30, 30, tc.nBegin,
                      tc.nEnd);
        conv.SetSrcCacheType(tc.nSrcType);
        conv.SetTileSampleSize(tc.nTileSize);
        EXPECT_FALSE(conv.Convert());
        EXPECT_FALSE(OVFile::IsExist(dir.file("out.vrp").c_str()));
    }

    // Nowhere to take tiles from: a cache folder that does not exist or is a file, a sampling
    // run without a source.
    ovtest::WriteFileBytes(dir.file("plain"), "x");
    for (const char* szCache : {"missing", "plain"}) {
        SCOPED_TRACE(szCache);
        OVImageCacheToPyramid conv;
        SetupCacheRun(conv, dir.file(szCache), "png", dir.file("out.vrp"), TFT_PNG, -30, -30, 30, 30, 3, 4);
        EXPECT_FALSE(conv.Convert());
        EXPECT_FALSE(OVFile::IsExist(dir.file("out.vrp").c_str()));
    }
    OVImageCacheToPyramid noSource;
    SetupCacheRun(noSource, dir.file("cache"), "png", dir.file("out.vrp"), TFT_PNG, -30, -30, 30, 30, 3, 4);
    noSource.SetSrcCacheType(0);
    EXPECT_FALSE(noSource.Convert());
    EXPECT_FALSE(OVFile::IsExist(dir.file("out.vrp").c_str()));
}

TEST(ImageCacheToPyramid, ProgressAndCancel)
{
    ovtest::TempDir dir;
    const std::vector<TileKey> keys = RangePositions();
    WriteCacheTree(dir.file("cache"), TagTiles(keys, "png", 3), "png");

    ProgressLog log;
    {
        OVImageCacheToPyramid conv;
        SetupCacheRun(conv, dir.file("cache"), "png", dir.file("out.vrp"), TFT_PNG, -30, -30, 30, 30, 3, 4);
        conv.SetGetProgressInfoFunc(ProgressLog::OnProgress, log.UserData());
        ASSERT_TRUE(conv.Convert());
    }
    ASSERT_EQ(log.fractions.size(), keys.size() + 1);
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_DOUBLE_EQ(log.fractions[i], static_cast<double>(i) / keys.size());
    EXPECT_DOUBLE_EQ(log.fractions.back(), 1.0);

    // Cancelled from the fifth report: that tile is still written, the next one is not started;
    // no final report, false.
    ProgressLog cancelLog;
    OVImageCacheToPyramid conv;
    SetupCacheRun(conv, dir.file("cache"), "png", dir.file("cancel.vrp"), TFT_PNG, -30, -30, 30, 30, 3, 4);
    cancelLog.pCancel = &conv;
    cancelLog.nCancelAt = 5;
    conv.SetGetProgressInfoFunc(ProgressLog::OnProgress, cancelLog.UserData());
    EXPECT_FALSE(conv.Convert());
    EXPECT_EQ(cancelLog.fractions.size(), 5u);
    EXPECT_LT(cancelLog.fractions.back(), 1.0);
    OVVRPImageAccessor reader;
    reader.SetDataPath(dir.file("cancel.vrp").c_str());
    ASSERT_TRUE(reader.IsDataLoaded());
    int nRecords = 0;
    for (const TileKey& k : keys)
        nRecords += RecordOf(reader, k).empty() ? 0 : 1;
    EXPECT_EQ(nRecords, 5);
    // The flag stays set: another run stops at once.
    EXPECT_FALSE(conv.Convert());
}

TEST(ImageCacheToPyramid, LoadQITOfAWrittenDescription)
{
    ovtest::TempDir dir;
    OVSLevelBounds bounds;
    bounds.AssignLevelRect(OVRect2d(-10, 10, 10, -10));
    bounds.SetBeginLevel(3);
    bounds.SetEndLevel(5);
    const std::string qit = dir.file("img.qit");
    ASSERT_TRUE(OVUtility::SaveQIT(qit.c_str(), bounds, "png", 16, 0, "img", "./", ""));

    OVImageCacheToPyramid conv;
    ASSERT_TRUE(conv.LoadQIT(qit.c_str()));
    ExpectHeader(conv.GetPyramidHeader(), -10, -10, 10, 10, 3, 5, 16, TFT_PNG);
    EXPECT_EQ(conv.GetPyramidHeader().m_eGeoGridType, GGT_VTLatLon);
    EXPECT_EQ(std::string(conv.m_strCacheTileFileExt.c_str()), "png");
    EXPECT_EQ(std::string(conv.m_strCachePath.c_str()), dir.path() + "/");

    // An extension that names no tile file type keeps the pyramid's type.
    ASSERT_TRUE(OVUtility::SaveQIT(dir.file("gif.qit").c_str(), bounds, "gif", 16, 0, "img", "./", ""));
    OVImageCacheToPyramid gif;
    gif.SetTileFileType(TFT_PNG);
    ASSERT_TRUE(gif.LoadQIT(dir.file("gif.qit").c_str()));
    EXPECT_EQ(gif.GetPyramidHeader().m_eTileFileType, TFT_PNG);
    EXPECT_EQ(std::string(gif.m_strCacheTileFileExt.c_str()), "gif");

    // Missing, unreadable and foreign descriptions.
    ovtest::WriteFileBytes(dir.file("broken.qit"), "<DataDefine><FileSize>8</FileSize>");
    ovtest::WriteFileBytes(dir.file("other.qit"), "<?xml version=\"1.0\"?><Other><FileSize>8</FileSize></Other>");
    for (const char* szName : {"missing.qit", "broken.qit", "other.qit"}) {
        OVImageCacheToPyramid other;
        EXPECT_FALSE(other.LoadQIT(dir.file(szName).c_str())) << szName;
        EXPECT_EQ(other.GetPyramidHeader().m_nTileSampleSize, OVVRPHeader().m_nTileSampleSize) << szName;
    }
}

TEST(ImageCacheToPyramid, LoadQITRefusesDamagedDescriptionsAndChangesNothing)
{
    ovtest::TempDir dir;
    auto doc = [](const std::string& children) {
        return "<?xml version=\"1.0\"?>\n<DataDefine>" + children + "</DataDefine>";
    };
    const std::string range = "<Range><west>-10</west><east>10</east><south>-10</south><north>10</north>"
                              "<levelBegin>3</levelBegin><levelEnd>5</levelEnd></Range>";
    struct Case { const char* what; std::string text; };
    const Case cases[] = {
        {"extension climbing out", doc("<FileSize>16</FileSize><FileExt>../passwd</FileExt>" + range)},
        {"extension with a separator", doc("<FileSize>16</FileSize><FileExt>a/b</FileExt>" + range)},
        {"extension too long", doc("<FileSize>16</FileSize><FileExt>abcdefghi</FileExt>" + range)},
        {"extension empty", doc("<FileSize>16</FileSize><FileExt></FileExt>" + range)},
        {"tile size 0", doc("<FileSize>0</FileSize><FileExt>png</FileExt>" + range)},
        {"tile size absurd", doc("<FileSize>2000000000</FileSize><FileExt>png</FileExt>" + range)},
        {"tile size negative", doc("<FileSize>-5</FileSize><FileExt>png</FileExt>" + range)},
        {"level 31", doc("<FileSize>16</FileSize><FileExt>png</FileExt><Range><levelEnd>31</levelEnd></Range>")},
        {"levels reversed",
         doc("<FileSize>16</FileSize><FileExt>png</FileExt><Range><levelBegin>6</levelBegin><levelEnd>2</levelEnd>"
             "</Range>")},
        {"bounds not a number", doc("<FileSize>16</FileSize><FileExt>png</FileExt><Range><west>nan</west></Range>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("bad.qit");
        ovtest::WriteFileBytes(path, c.text);
        OVImageCacheToPyramid conv;
        conv.SetCachePath("/keep");
        const OVVRPHeader before = conv.GetPyramidHeader();
        EXPECT_FALSE(conv.LoadQIT(path.c_str()));
        const OVVRPHeader& h = conv.GetPyramidHeader();
        EXPECT_EQ(h.m_nTileSampleSize, before.m_nTileSampleSize);
        EXPECT_EQ(h.m_nEndLevel, before.m_nEndLevel);
        EXPECT_EQ(h.m_eTileFileType, before.m_eTileFileType);
        EXPECT_EQ(std::string(conv.m_strCachePath.c_str()), "/keep");
        EXPECT_EQ(std::string(conv.m_strCacheTileFileExt.c_str()), "jpeg");
    }
}

TEST(ImageCacheToPyramid, PacksTheCacheThatLoadQITDescribes)
{
    ovtest::TempDir dir;
    // A description whose header defaults would leave bags unset: the writer lays tiles out 1 x 1.
    OVSLevelBounds bounds;
    bounds.AssignLevelRect(OVRect2d(-30, 30, 30, -30));
    bounds.SetBeginLevel(3);
    bounds.SetEndLevel(4);
    const std::map<TileKey, std::string> tiles = TagTiles(RangePositions(), "png", 4);
    WriteCacheTree(dir.file("cache"), tiles, "png");
    ASSERT_TRUE(OVUtility::SaveQIT(dir.file("cache/img.qit").c_str(), bounds, "png", kTile, 0, "img", "./", ""));

    OVImageCacheToPyramid conv;
    OVVRPHeader start;
    start.m_nBagSubRows = 4;
    start.m_nBagSubCols = 4;
    conv.SetPyramidHeader(start);
    ASSERT_TRUE(conv.LoadQIT(dir.file("cache/img.qit").c_str()));
    conv.SetSrcCacheType(1);
    conv.SetSavePath(dir.file("out.vrp").c_str());
    ASSERT_TRUE(conv.Convert());

    OVVRPImageAccessor reader;
    reader.SetDataPath(dir.file("out.vrp").c_str());
    ASSERT_TRUE(reader.IsDataLoaded());
    EXPECT_EQ(reader.GetVRPHeader().m_nBagSubRows, 1);
    for (const auto& t : tiles)
        EXPECT_EQ(RecordOf(reader, t.first), t.second);
}

TEST(ImageCacheToPyramid, SamplesAnyImageTileSource)
{
    ovtest::TempDir dir;
    // The source: a png pyramid of one-colour tiles at level 3.
    const std::vector<TileKey> keys = {TileKey(3, 3, 3), TileKey(3, 3, 4), TileKey(3, 4, 3)};
    std::map<TileKey, std::string> records;
    for (const TileKey& k : keys) {
        const unsigned char v = static_cast<unsigned char>(40 + 50 * std::get<2>(k) + 20 * std::get<1>(k));
        records[k] = Encode(*MakeImage(kTile, kTile, 3, [v](int, int, unsigned char* p) { p[0] = v; p[1] = 7; p[2] = 9; }),
                            "png");
    }
    ASSERT_TRUE(WritePyramid(dir.file("src.vrp"), MakeHeader(-45, -45, 45, 45, 3, 3), records));

    struct Case {
        const char* szCacheExt; // chooses the work image: 4 bytes for png
        int nPixelSize;
    };
    for (const Case& tc : {Case{"jpeg", 3}, Case{"png", 4}}) {
        SCOPED_TRACE(tc.szCacheExt);
        OVImageCacheToPyramid conv;
        SetupSampleRun(conv, dir.file("src.vrp"), dir.file("out.vrp"), 0, -30, -30, 30, 30, 3);
        conv.SetCacheTileFileExt(tc.szCacheExt);
        ASSERT_TRUE(conv.Convert());

        OVVRPImageAccessor reader;
        reader.SetDataPath(dir.file("out.vrp").c_str());
        ASSERT_TRUE(reader.IsDataLoaded());
        // The source has no tile (3, 4, 4): no record there.
        EXPECT_EQ(RecordOf(reader, TileKey(3, 4, 4)), std::string());
        for (const TileKey& k : keys) {
            std::unique_ptr<OVImageData> pImage(reader.LoadImageData(std::get<0>(k), std::get<1>(k), std::get<2>(k)));
            ASSERT_TRUE(pImage);
            EXPECT_EQ(pImage->GetPixelSize(), tc.nPixelSize);
            const unsigned char v = static_cast<unsigned char>(40 + 50 * std::get<2>(k) + 20 * std::get<1>(k));
            // Pixel centres lie on the tile's edges: the east column and north row sample the
            // neighbours, every other pixel the tile itself.
            for (int r = 0; r < kTile - 1; ++r)
                for (int c = 0; c < kTile - 1; ++c)
                    EXPECT_EQ(pImage->GetData()[(r * kTile + c) * tc.nPixelSize], v) << r << "," << c;
        }
    }
}

TEST(ImageCacheToPyramid, APyramidSourceIsNeverItsOwnOutput)
{
    // Creating the output empties the file first; a source pyramid at that path (under any
    // spelling) would be lost before a tile of it was read.
    ovtest::TempDir dir;
    std::map<TileKey, std::string> records;
    records[TileKey(3, 3, 3)] = Encode(*MakeImage(kTile, kTile, 3, [](int, int, unsigned char* p) { p[0] = p[1] = p[2] = 90; }),
                                       "png");
    ASSERT_TRUE(WritePyramid(dir.file("src.vrp"), MakeHeader(-45, -45, 45, 45, 3, 3), records));
    const std::string bytes = ovtest::ReadFileBytes(dir.file("src.vrp"));
    std::filesystem::create_directories(dir.file("sub"));
    for (const std::string& out : {dir.file("src.vrp"), dir.file("sub/../src.vrp")}) {
        SCOPED_TRACE(out);
        OVImageCacheToPyramid conv;
        SetupSampleRun(conv, dir.file("src.vrp"), out, 0, -30, -30, 30, 30, 3);
        EXPECT_FALSE(conv.Convert());
        EXPECT_EQ(ovtest::ReadFileBytes(dir.file("src.vrp")), bytes);
    }
    // Another output path is written as usual.
    OVImageCacheToPyramid conv;
    SetupSampleRun(conv, dir.file("src.vrp"), dir.file("out.vrp"), 0, -30, -30, 30, 30, 3);
    ASSERT_TRUE(conv.Convert());
    OVVRPImageAccessor reader;
    reader.SetDataPath(dir.file("out.vrp").c_str());
    EXPECT_NE(RecordOf(reader, TileKey(3, 3, 3)), std::string());
}

TEST(ImageCacheToPyramid, NoStaleBytesOfAnOlderLargerFile)
{
    ovtest::TempDir dir;
    const std::vector<TileKey> keys = RangePositions();
    WriteCacheTree(dir.file("cache"), TagTiles(keys, "png", 3), "png");
    const std::string out = dir.file("out.vrp");
    {
        OVImageCacheToPyramid conv;
        SetupCacheRun(conv, dir.file("cache"), "png", out, TFT_PNG, -30, -30, 30, 30, 3, 4);
        ASSERT_TRUE(conv.Convert());
    }
    const size_t nLarge = ovtest::ReadFileBytes(out).size();
    OVImageCacheToPyramid conv;
    SetupCacheRun(conv, dir.file("cache"), "png", out, TFT_PNG, -30, -30, 30, 30, 3, 3);
    ASSERT_TRUE(conv.Convert());
    const std::string bytes = ovtest::ReadFileBytes(out);
    ASSERT_LT(bytes.size(), nLarge);
    uint64_t ulEnd = 188 + 4 * 12;
    for (int i = 0; i < 4; ++i)
        ulEnd += U32At(bytes, 188 + i * 12 + 8);
    EXPECT_EQ(bytes.size(), ulEnd);
}

TEST(ImageCacheToPyramid, SampledTilesAreMaskedByThePolygons)
{
    ovtest::TempDir dir;
    // The source: one one-colour tile (3, 3, 3), lon -45..0, lat -45..0.
    const unsigned char v = 77;
    std::map<TileKey, std::string> records;
    records[TileKey(3, 3, 3)] =
        Encode(*MakeImage(kTile, kTile, 3, [v](int, int, unsigned char* p) { p[0] = v; p[1] = 1; p[2] = 2; }), "png");
    ASSERT_TRUE(WritePyramid(dir.file("src.vrp"), MakeHeader(-45, -45, 45, 45, 3, 3), records));

    OVImageCacheToPyramid conv;
    SetupSampleRun(conv, dir.file("src.vrp"), dir.file("out.vrp"), 3, -45, -45, 0, 0, 3);
    // A triangle whose long side x + y = -45 cuts the tile from its north-west to its south-east
    // corner.
    ASSERT_TRUE(ConvertWithin(conv, {{-50, -50}, {5, -50}, {-50, 5}, {-50, -50}}));

    OVVRPImageAccessor reader;
    reader.SetDataPath(dir.file("out.vrp").c_str());
    std::unique_ptr<OVImageData> pImage(reader.LoadImageData(3, 3, 3));
    ASSERT_TRUE(pImage);
    ASSERT_EQ(pImage->GetPixelSize(), 4);
    for (int i = 0; i < kTile - 1; ++i)
        for (int j = 0; j < kTile - 1; ++j) {
            const unsigned char* p = pImage->GetData() + (i * kTile + j) * 4;
            if (i + j < kTile - 1) {
                EXPECT_EQ(p[3], 255) << i << "," << j;
                EXPECT_EQ(p[0], v) << i << "," << j;
            } else if (i + j > kTile - 1) {
                EXPECT_EQ(p[3], 0) << i << "," << j;
            }
        }
    // The source holds nothing else.
    EXPECT_EQ(RecordOf(reader, TileKey(3, 4, 3)), std::string());
}

TEST(ImageCacheToPyramid, MaskingFollowsTheDecodedTileSize)
{
    ovtest::TempDir dir;
    // A cache tile of 16 x 16 pixels in a pyramid of 8-pixel tiles, crossed by the polygon: the
    // masking works on the tile as decoded.
    const int nBig = 2 * kTile;
    std::map<TileKey, std::string> tiles;
    tiles[TileKey(3, 3, 3)] = Encode(*MakeTagImage(nBig, 4, 3, 3, 3), "png");
    WriteCacheTree(dir.file("cache"), tiles, "png");

    OVImageCacheToPyramid conv;
    SetupCacheRun(conv, dir.file("cache"), "png", dir.file("out.vrp"), TFT_PNG, -45, -45, 0, 0, 3, 3);
    ASSERT_TRUE(ConvertWithin(conv, {{-50, -50}, {-20, -50}, {-20, 5}, {-50, 5}, {-50, -50}}));

    OVVRPImageAccessor reader;
    reader.SetDataPath(dir.file("out.vrp").c_str());
    std::unique_ptr<OVImageData> pImage(reader.LoadImageData(3, 3, 3));
    ASSERT_TRUE(pImage);
    ASSERT_EQ(pImage->GetWidth(), nBig);
    ASSERT_EQ(pImage->GetHeight(), nBig);
    const double d = 45.0 / (nBig - 1);
    for (int i = 0; i < nBig; ++i)
        for (int j = 0; j < nBig; ++j)
            EXPECT_EQ(pImage->GetData()[(i * nBig + j) * 4 + 3], -45 + j * d <= -20 ? 255 : 0) << i << "," << j;
}

TEST(ImageCacheToPyramid, PolygonBoundsNarrowTheOutputAlsoWithoutRestriction)
{
    ovtest::TempDir dir;
    const std::vector<TileKey> keys = RangePositions();
    const std::map<TileKey, std::string> tiles = TagTiles(keys, "png", 3);
    WriteCacheTree(dir.file("cache"), tiles, "png");
    // A triangle reaching from (-10, -10) past the range's north-east corner.
    std::unique_ptr<OVFeature> pTriangle = MakePolygonFeature({{-10, -10}, {60, -10}, {-10, 60}, {-10, -10}});
    OVFeatureList list;
    list.Add(pTriangle.get(), 1);

    OVImageCacheToPyramid conv;
    SetupCacheRun(conv, dir.file("cache"), "png", dir.file("out.vrp"), TFT_PNG, -30, -30, 30, 30, 3, 4);
    conv.SetRestrictedRegions(&list);
    ASSERT_TRUE(conv.Convert());
    list.Release(0);

    OVVRPImageAccessor reader;
    reader.SetDataPath(dir.file("out.vrp").c_str());
    ExpectHeader(reader.GetVRPHeader(), -10, -10, 30, 30, 3, 4, kTile, TFT_PNG);
    // Level 4 now spans rows and columns 7..9 only; every tile of it is copied unmasked, also
    // (4, 9, 9), which lies wholly outside the triangle.
    EXPECT_EQ(RecordOf(reader, TileKey(4, 6, 6)), std::string());
    for (int r = 7; r <= 9; ++r)
        for (int c = 7; c <= 9; ++c)
            EXPECT_EQ(RecordOf(reader, TileKey(4, r, c)), tiles.at(TileKey(4, r, c))) << r << "," << c;
    const std::string bytes = ovtest::ReadFileBytes(dir.file("out.vrp"));
    EXPECT_EQ(U64At(bytes, 180), (4u + 9u) * 12u);
}
