// The image cache converter: cache tree, tiles, masking, description file, progress and cancel,
// over Google-layout source caches written in the test.
#include "imagecache_fixtures.h"
#include "ovgooglecaheimageaccessor.h"
#include "ovimagecacheconverter.h"
#include "ovimagecachetopyramid.h"
#include "ovmarkup.h"
#include "ovnasacaheimageaccessor.h"
#include "ovtestsupport.h"
#include "ovvrpheader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

using namespace OVC;
using ovictest::Rgba;
namespace fs = std::filesystem;

namespace {

const Rgba kRed{200, 10, 10, 255};
const Rgba kGreen{10, 200, 10, 255};
const Rgba kBlue{10, 10, 200, 255};
const Rgba kGrey{120, 120, 120, 255};

// A Google-layout source with every tile of levels 1 and 2 present, each of its own colour: red
// grows with the column, green with the file row, blue with the level.
Rgba SourceColour(int nLevel, int nFileRow, int nCol)
{
    return Rgba{static_cast<unsigned char>(40 + 50 * nCol), static_cast<unsigned char>(40 + 50 * nFileRow),
                static_cast<unsigned char>(60 * nLevel), 255};
}

void MakeGoogleSource(const std::string& strRoot, int nMaxLevel = 2, int nTileSize = 32)
{
    for (int l = 1; l <= nMaxLevel; ++l)
        for (int y = 0; y < (1 << l); ++y)
            for (int x = 0; x < (1 << l); ++x)
                ASSERT_TRUE(ovictest::WriteSolid(ovictest::LayoutPath(strRoot, l, y, x, "png"), nTileSize,
                                                 SourceColour(l, y, x)));
}

OVGoogleCaheImageAccessor* GoogleSource(const std::string& strRoot)
{
    OVGoogleCaheImageAccessor* pSource = new OVGoogleCaheImageAccessor();
    pSource->SetCachePath(strRoot.c_str());
    pSource->SetFileExt("png");
    return pSource;
}

std::vector<std::string> Tiles(const std::string& strSave)
{
    std::vector<std::string> files;
    for (const std::string& f : ovictest::ListFiles(strSave))
        if (fs::path(f).extension() != ".qit")
            files.push_back(f);
    return files;
}

struct ProgressLog
{
    std::vector<double> fractions;
    std::vector<std::string> messages;
    OVImageCacheConverter* pCancelTarget = nullptr;
    size_t nCancelAfter = 0;
};

void RecordProgress(int64_t nUser, double dFraction, OVString strMessage)
{
    ProgressLog* pLog = reinterpret_cast<ProgressLog*>(nUser);
    pLog->fractions.push_back(dFraction);
    pLog->messages.push_back(strMessage.c_str());
    if (pLog->pCancelTarget && pLog->fractions.size() == pLog->nCancelAfter)
        pLog->pCancelTarget->SetEscape(1);
}

} // namespace

TEST(ImageCacheConverter, WholeWorldLevelsOneAndTwo)
{
    ovtest::TempDir src, out;
    MakeGoogleSource(src.path());
    OVImageCacheConverter converter(out.path().c_str(), "png", 16, 1, 2, OVRect2d(-180.0, 90.0, 180.0, -90.0),
                                    "world", "3");
    converter.AddImageAccessor(GoogleSource(src.path()));
    converter.Convert();

    // Level 1: every tile reaches beyond +-90, so no tile, but the folders exist.
    for (const char* szFolder : {"1", "1/0", "1/1", "2", "2/1", "2/2", "2/3"})
        EXPECT_TRUE(fs::is_directory(out.file(szFolder))) << szFolder;
    // Level 2: rows 1 and 2 have files, row 3 (lat 90..180) and column 4 (east of 180) none.
    std::vector<std::string> expected;
    for (int r = 1; r <= 2; ++r)
        for (int c = 0; c < 4; ++c)
            expected.push_back("2/" + std::to_string(r) + "/" + std::to_string(c) + ".png");
    EXPECT_EQ(Tiles(out.path()), expected);

    // Tile 2/2/2 spans lon 0..90, lat 0..90: its south-west sample lies in Google tile (2, file
    // row 1, column 2), its north rows beyond 85.05 are the polar colour; 4 bytes for "png".
    ovictest::Picture pic;
    ASSERT_TRUE(ovictest::ReadPicture(out.file("2/2/2.png"), pic));
    ASSERT_EQ(pic.width, 16);
    ASSERT_EQ(pic.bands, 4);
    EXPECT_EQ(pic.At(15, 0), SourceColour(2, 1, 2));
    EXPECT_EQ(pic.At(15, 15), SourceColour(2, 1, 3) /* the east edge lies on the next Google column */);
    EXPECT_EQ(pic.At(0, 5), (Rgba{0x21, 0x30, 0x63, 0xFF}));
    // Tile 2/1/0 (lon -180..-90, lat -90..0): the south rows are polar white; a middle sample
    // comes from Google file row 2 or 3 of column 0.
    ASSERT_TRUE(ovictest::ReadPicture(out.file("2/1/0.png"), pic));
    EXPECT_EQ(pic.At(15, 3), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pic.At(2, 1), SourceColour(2, 2, 0));
}

TEST(ImageCacheConverter, WritesTheDescriptionFile)
{
    ovtest::TempDir out;
    OVImageCacheConverter converter(out.path().c_str(), "jpg", 128, 3, 7, OVRect2d(10.5, 40.25, 20.0, 30.0), "city",
                                    "2.1");
    converter.Convert();
    OVMarkup xml;
    ASSERT_TRUE(xml.Load(out.file("city.qit").c_str()));
    ASSERT_TRUE(xml.FindElem("DataDefine"));
    const std::vector<std::pair<std::string, std::string>> children = {
        {"Name", "city"}, {"Version", "2.1"}, {"FileSize", "128"}, {"LocalPath", "./"}, {"NetPath", " "},
        {"FileExt", "jpg"}};
    for (const auto& child : children) {
        ASSERT_TRUE(xml.FindChildElem(child.first.c_str())) << child.first;
        EXPECT_EQ(std::string(xml.GetChildData().c_str()), child.second) << child.first;
    }
    ASSERT_TRUE(xml.FindChildElem("Range"));
    xml.IntoElem();
    const std::vector<std::pair<std::string, std::string>> range = {
        {"west", "10.500000"}, {"east", "20.000000"}, {"south", "30.000000"}, {"north", "40.250000"},
        {"levelBegin", "3"}, {"levelEnd", "7"}};
    for (const auto& child : range) {
        ASSERT_TRUE(xml.FindChildElem(child.first.c_str())) << child.first;
        EXPECT_EQ(std::string(xml.GetChildData().c_str()), child.second) << child.first;
    }
    EXPECT_FALSE(xml.FindChildElem());
}

TEST(ImageCacheConverter, SavePathWithLeadingBlanksAndMissingFolders)
{
    ovtest::TempDir src, out;
    MakeGoogleSource(src.path(), 1);
    {
        OVImageCacheConverter converter;
        converter.SetSavePath(("  " + out.path()).c_str());
        converter.SetDataName("blank");
        converter.SetBeginLevel(2);
        converter.SetEndLevel(2);
        converter.SetSampleSize(8);
        converter.AddImageAccessor(GoogleSource(src.path()));
        converter.Convert();
        EXPECT_EQ(converter.GetSavePath(), out.path().c_str());
        EXPECT_TRUE(fs::exists(out.file("blank.qit")));
        // Level-2 source tiles are missing: the level-1 parents fill the samples, but no sample came
        // from level 2, so no tile is written.
        EXPECT_TRUE(Tiles(out.path()).empty());
        EXPECT_TRUE(fs::is_directory(out.file("2/2")));
    }
    ProgressLog log;
    for (const std::string& strSave : {std::string(), std::string("   "), out.file("absent")}) {
        OVImageCacheConverter converter;
        converter.SetSavePath(strSave.c_str());
        converter.SetDataName("x");
        converter.SetGetProgressInfoFunc(RecordProgress, reinterpret_cast<int64_t>(&log));
        converter.Convert();
    }
    EXPECT_FALSE(fs::exists(out.file("absent")));
    EXPECT_TRUE(log.fractions.empty());
}

TEST(ImageCacheConverter, JpegTilesAreThreeBytesAndPngFourBytes)
{
    ovtest::TempDir src;
    MakeGoogleSource(src.path());
    struct Case { const char* szExt; int nBands; };
    for (const Case& c : {Case{"jpeg", 3}, Case{"JPG", 3}, Case{"PNG", 4}, Case{"png", 4}}) {
        ovtest::TempDir out;
        OVImageCacheConverter converter(out.path().c_str(), c.szExt, 32, 2, 2, OVRect2d(0.0, 40.0, 40.0, 10.0), "t",
                                        "0");
        converter.AddImageAccessor(GoogleSource(src.path()));
        converter.Convert();
        const std::string strTile = out.file(std::string("2/2/2.") + c.szExt);
        ovictest::Picture pic;
        ASSERT_TRUE(ovictest::ReadPicture(strTile, pic)) << c.szExt;
        EXPECT_EQ(pic.bands, c.nBands) << c.szExt;
        EXPECT_EQ(pic.width, 32);
        const Rgba expected = SourceColour(2, 1, 2);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(pic.At(31, 0)[k], expected[k], c.nBands == 3 ? 6 : 0) << c.szExt;
    }
}

TEST(ImageCacheConverter, RangeEdgeAtAQuarterOfATileIsTransparent)
{
    ovtest::TempDir src;
    MakeGoogleSource(src.path());
    // Level 2 tile 2/2/2 spans lon 0..90; a range ending at lon 67.5 leaves its east quarter out.
    const OVRect2d rcRange(0.0, 80.0, 67.5, 10.0);
    for (const char* szExt : {"png", "jpg"}) {
        ovtest::TempDir out;
        OVImageCacheConverter converter(out.path().c_str(), szExt, 32, 2, 2, rcRange, "r", "0");
        converter.SetUseRestrictedRegion(1);
        converter.AddImageAccessor(GoogleSource(src.path()));
        converter.Convert();
        ovictest::Picture pic;
        ASSERT_TRUE(ovictest::ReadPicture(out.file(std::string("2/2/2.") + szExt), pic)) << szExt;
        if (std::string(szExt) == "jpg") {
            // A 32-bit tile for an extension without alpha: whatever the encoder keeps, the outer
            // quarter holds no imagery.
            EXPECT_LT(pic.At(31 - 12, 28)[0], 12) << szExt;
            continue;
        }
        ASSERT_EQ(pic.bands, 4);
        // Range rows: lat 10..80 of 0..90 -> rows from the south [ceil(10/2.8125), floor(32 - 10/2.8125))
        // = [4, 28); columns [0, 24).
        for (int rTop = 0; rTop < 32; ++rTop)
            for (int c = 0; c < 32; ++c) {
                const int rSouth = 31 - rTop;
                const bool bInside = c < 24 && rSouth >= 4 && rSouth < 28;
                const Rgba px = pic.At(rTop, c);
                if (!bInside)
                    EXPECT_EQ(px, (Rgba{0, 0, 0, 0})) << rTop << "," << c;
                else
                    EXPECT_EQ(px[3], 255) << rTop << "," << c;
            }
        EXPECT_EQ(pic.At(31 - 5, 0), SourceColour(2, 1, 2));
    }
}

// A NASA-layout source clears its samples to white (255), so a JPEG tile shows whether it was
// written from the samples as they are (white outside the range) or masked (black there).
TEST(ImageCacheConverter, JpegWithRestrictionKeepsTheClearValueOutsideWithoutMasking)
{
    ovtest::TempDir src, out;
    // The world in 36-degree level-0 tiles of 32 pixels, all of one colour; tile 2/2/2 (lon 0..90,
    // lat 0..90) samples columns 5..7 of rows 2..4.
    ovtest::WriteFileBytes(src.file("nasa.xml"),
                           "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<DataDefine><FileSize>32</FileSize>"
                           "<FileExt>png</FileExt><LocalPath></LocalPath><L0LatDeg>36</L0LatDeg>"
                           "<L0LonDeg>36</L0LonDeg><Range><west>-180</west><east>180</east><south>-90</south>"
                           "<north>90</north><levelBegin>0</levelBegin><levelEnd>0</levelEnd></Range></DataDefine>\n");
    for (int nRow = 2; nRow <= 4; ++nRow)
        for (int nCol = 5; nCol <= 7; ++nCol)
            ASSERT_TRUE(ovictest::WriteSolid(ovictest::LayoutPath(src.path(), 0, nRow, nCol, "png"), 32, kRed));
    OVNasaCaheImageAccessor* pSource = new OVNasaCaheImageAccessor();
    pSource->OpenDataset(src.file("nasa.xml").c_str());
    OVImageCacheConverter converter(out.path().c_str(), "jpeg", 32, 2, 2, OVRect2d(0.0, 80.0, 67.5, 10.0), "r", "0");
    converter.SetUseRestrictedRegion(1);
    converter.AddImageAccessor(pSource);
    converter.Convert();
    ovictest::Picture pic;
    ASSERT_TRUE(ovictest::ReadPicture(out.file("2/2/2.jpeg"), pic));
    EXPECT_EQ(pic.bands, 3);
    // East of 67.5 degrees the samples keep the source's clear value: white, not masked to black.
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(pic.At(16, 30)[k], 243) << k;
        EXPECT_NEAR(pic.At(16, 5)[k], kRed[k], 12) << k;
    }
}

TEST(ImageCacheConverter, ProgressCountsEveryTileAndEndsWithOne)
{
    ovtest::TempDir src, out;
    MakeGoogleSource(src.path());
    ProgressLog log;
    OVImageCacheConverter converter(out.path().c_str(), "png", 8, 1, 2, OVRect2d(-180.0, 90.0, 180.0, -90.0), "p",
                                    "0");
    converter.AddImageAccessor(GoogleSource(src.path()));
    converter.SetGetProgressInfoFunc(RecordProgress, reinterpret_cast<int64_t>(&log));
    converter.Convert();
    // Level 1: rows 0..1 x columns 0..2 = 6; level 2: rows 1..3 x columns 0..4 = 15.
    ASSERT_EQ(log.fractions.size(), 22u);
    for (size_t i = 0; i < 21; ++i)
        EXPECT_DOUBLE_EQ(log.fractions[i], static_cast<double>(i) / 21.0) << i;
    EXPECT_DOUBLE_EQ(log.fractions.back(), 1.0);
    for (const std::string& m : log.messages)
        EXPECT_TRUE(m.empty());

    // Without a callback nothing is reported (and the run is the same).
    ovtest::TempDir out2;
    OVImageCacheConverter quiet(out2.path().c_str(), "png", 8, 1, 2, OVRect2d(-180.0, 90.0, 180.0, -90.0), "p", "0");
    quiet.AddImageAccessor(GoogleSource(src.path()));
    quiet.Convert();
    EXPECT_EQ(Tiles(out2.path()), Tiles(out.path()));
}

TEST(ImageCacheConverter, CancelEndsTheLevelButEveryLevelStartsAndOneIsReported)
{
    ovtest::TempDir src, out;
    MakeGoogleSource(src.path());
    ProgressLog log;
    OVImageCacheConverter converter(out.path().c_str(), "png", 8, 2, 4, OVRect2d(-180.0, 90.0, 180.0, -90.0), "c",
                                    "0");
    converter.AddImageAccessor(GoogleSource(src.path()));
    converter.SetGetProgressInfoFunc(RecordProgress, reinterpret_cast<int64_t>(&log));
    // Cancel from the callback at the 7th tile of level 2 (row 2, column 1): that tile is still
    // converted; the flag is seen before the next one.
    log.pCancelTarget = &converter;
    log.nCancelAfter = 7;
    converter.Convert();

    ASSERT_EQ(log.fractions.size(), 8u);
    EXPECT_DOUBLE_EQ(log.fractions.back(), 1.0);
    EXPECT_EQ(Tiles(out.path()), (std::vector<std::string>{"2/1/0.png", "2/1/1.png", "2/1/2.png", "2/1/3.png",
                                                            "2/2/0.png", "2/2/1.png"}));
    // Levels 3 and 4 made their level folder and their first row folder only.
    EXPECT_TRUE(fs::is_directory(out.file("3/2")));
    EXPECT_FALSE(fs::exists(out.file("3/3")));
    EXPECT_TRUE(fs::is_directory(out.file("4/4")));
    EXPECT_FALSE(fs::exists(out.file("4/5")));
    // The flag stays set: a second run converts nothing but still reports its end.
    log.fractions.clear();
    log.pCancelTarget = nullptr;
    converter.Convert();
    EXPECT_EQ(log.fractions, (std::vector<double>{1.0}));
}

TEST(ImageCacheConverter, SourcesReceiveTheRangeAndFlag)
{
    OVImageCacheConverter converter;
    converter.SetConverRange(OVRect2d(1.0, 4.0, 3.0, 2.0));
    converter.SetUseRestrictedRegion(1);
    OVGoogleCaheImageAccessor* pSource = new OVGoogleCaheImageAccessor();
    converter.AddImageAccessor(pSource);
    converter.AddImageAccessor(nullptr);
    EXPECT_EQ(pSource->GetRestrictedRegion(), OVRect2d(1.0, 4.0, 3.0, 2.0));
    EXPECT_EQ(pSource->IsUseRestrictedRegion(), 1);
    converter.SetConverRange(OVRect2d(5.0, 8.0, 7.0, 6.0));
    converter.SetUseRestrictedRegion(0);
    EXPECT_EQ(pSource->GetRestrictedRegion(), OVRect2d(5.0, 8.0, 7.0, 6.0));
    EXPECT_EQ(pSource->IsUseRestrictedRegion(), 0);
    EXPECT_EQ(converter.SetDataVersion(), "0");
    EXPECT_EQ(converter.GetFileExt(), "jpeg");
    EXPECT_EQ(converter.GetSampleSize(), 256);
    EXPECT_EQ(converter.GetConverRange(), OVRect2d(5.0, 8.0, 7.0, 6.0));
}

TEST(ImageCacheConverter, AbsurdLevelsAndRangesStayBounded)
{
    ovtest::TempDir out;
    ProgressLog log;
    OVImageCacheConverter converter(out.path().c_str(), "png", 8, -5, 1, OVRect2d(-1e12, 1e12, 1e12, -1e12), "a",
                                    "0");
    converter.SetGetProgressInfoFunc(RecordProgress, reinterpret_cast<int64_t>(&log));
    converter.Convert();
    // Levels below 0 are passed over; levels 0 and 1 are walked over the whole grid only.
    EXPECT_TRUE(fs::is_directory(out.file("0/0")));
    EXPECT_FALSE(fs::exists(out.file("-1")));
    EXPECT_EQ(log.fractions.size(), 2u * 2u + 3u * 3u + 1u);
    EXPECT_TRUE(Tiles(out.path()).empty());
}

namespace {

// A Google-layout level whose 64 x 64 tiles tell where each pixel came from: red = 4 x picture
// column, green = 4 x picture row from the top, blue = 16 x column + file row of the tile.
void MakeAddressedGoogleLevel(const std::string& strRoot, int nLevel)
{
    for (int y = 0; y < (1 << nLevel); ++y)
        for (int x = 0; x < (1 << nLevel); ++x)
            ASSERT_TRUE(ovictest::WritePicture(ovictest::LayoutPath(strRoot, nLevel, y, x, "png"), 64, 64,
                                               [x, y](int r, int c) {
                                                   return Rgba{static_cast<unsigned char>(4 * c),
                                                               static_cast<unsigned char>(4 * r),
                                                               static_cast<unsigned char>(16 * x + y), 255};
                                               }));
}

// Where a point falls in the Web Mercator tiles of a level: the tile column and file row (from
// the north) and the picture column and row (from the top) of the nearest pixel of a 64 x 64
// tile. Tile rows count from the south edge of the Mercator square, so a point on a boundary
// belongs to the tile north and east of it.
Rgba ExpectedAddress(double dLon, double dLat, int nLevel)
{
    const int n = 1 << nLevel;
    const double kPi = 3.141592653589793;
    const double dX = (dLon + 180.0) / 360.0 * n;
    const double dYFromSouth = (std::log(std::tan(kPi / 4.0 + dLat * kPi / 360.0)) + kPi) / (2.0 * kPi) * n;
    const int nCol = std::min(static_cast<int>(dX), n - 1);
    const int nRow = std::min(static_cast<int>(dYFromSouth), n - 1);
    const int nPixelCol = static_cast<int>(std::lround(std::min(dX - nCol, 1.0) * 63.0));
    const int nPixelRowFromTop = 63 - static_cast<int>(std::lround(std::min(dYFromSouth - nRow, 1.0) * 63.0));
    return Rgba{static_cast<unsigned char>(4 * nPixelCol), static_cast<unsigned char>(4 * nPixelRowFromTop),
                static_cast<unsigned char>(16 * nCol + (n - 1 - nRow)), 255};
}

} // namespace

TEST(ImageCacheConverter, SamplesAtTileCentresAndEdgesComeFromTheRightSourcePixels)
{
    ovtest::TempDir src, out;
    MakeAddressedGoogleLevel(src.path(), 3);
    // Level 3 tile row 4, column 4: lon 0..45, lat 0..45 (Google rows there are cut at 40.98).
    const int N = 33;
    OVImageCacheConverter converter(out.path().c_str(), "png", N, 3, 3, OVRect2d(0.0, 45.0, 45.0, 0.0), "a", "0");
    converter.AddImageAccessor(GoogleSource(src.path()));
    converter.Convert();
    ovictest::Picture pic;
    ASSERT_TRUE(ovictest::ReadPicture(out.file("3/4/4.png"), pic));
    ASSERT_EQ(pic.width, N);
    const double dStep = 45.0 / (N - 1);
    // Corners, edge midpoints and the centre; the east column lies on the next Google column.
    for (int i : {0, 1, N / 2, N - 2, N - 1})
        for (int j : {0, 1, N / 2, N - 2, N - 1}) {
            const double dLon = j * dStep;
            const double dLat = i * dStep;
            const Rgba expected = ExpectedAddress(j == N - 1 ? 45.0 : dLon, dLat, 3);
            const Rgba got = pic.At(N - 1 - i, j);
            EXPECT_EQ(got[2], expected[2]) << "tile at sample " << i << "," << j;
            EXPECT_NEAR(got[0], expected[0], 4) << "pixel column at sample " << i << "," << j;
            EXPECT_NEAR(got[1], expected[1], 4) << "pixel row at sample " << i << "," << j;
        }
    // The south-west sample lies on the corner of Google tile (column 4, file row 3): its first
    // picture column and its bottom row.
    EXPECT_EQ(pic.At(N - 1, 0), (Rgba{0, 4 * 63, 16 * 4 + 3, 255}));
}

TEST(ImageCacheConverter, MissingSourceTilesAreFilledFromTheCoarserLevel)
{
    ovtest::TempDir src;
    // Level 2 complete; at level 3 only Google column 4, file row 3 (lon 0..45, lat 0..40.98).
    MakeGoogleSource(src.path(), 2);
    ASSERT_TRUE(ovictest::WriteSolid(ovictest::LayoutPath(src.path(), 3, 3, 4, "png"), 32, kRed));
    // 3-byte tiles take the level-2 parent (Google level 2, column 2, file row 1) where level 3
    // is missing; 4-byte tiles never fall back and stay transparent there.
    struct Case { const char* szExt; Rgba fill; };
    for (const Case& c : {Case{"bmp", SourceColour(2, 1, 2)}, Case{"png", Rgba{0, 0, 0, 0}}}) {
        ovtest::TempDir out;
        OVImageCacheConverter converter(out.path().c_str(), c.szExt, 32, 3, 3, OVRect2d(0.0, 90.0, 90.0, 0.0), "f",
                                        "0");
        converter.AddImageAccessor(GoogleSource(src.path()));
        converter.Convert();
        // Only tile 3/4/4 (lon 0..45, lat 0..45) has samples from level 3; 3/5/4, 3/4/5 and 3/5/5
        // would hold level-2 pixels only and are not written.
        const std::string strTile = std::string("3/4/4.") + c.szExt;
        EXPECT_EQ(Tiles(out.path()), (std::vector<std::string>{strTile})) << c.szExt;
        ovictest::Picture pic;
        ASSERT_TRUE(ovictest::ReadPicture(out.file(strTile), pic)) << c.szExt;
        // Sample rows up to 40.98 degrees come from the level-3 tile.
        const double dStep = 45.0 / 31.0;
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(pic.At(31 - i, 3), i * dStep < 40.979898 ? kRed : c.fill) << c.szExt << " row " << i;
    }
}

TEST(ImageCacheConverter, BadSampleSizesWriteNoTileAndDoNotCrash)
{
    ovtest::TempDir src;
    MakeGoogleSource(src.path(), 2);
    for (int nSize : {0, -3, 1, 1000000}) {
        ovtest::TempDir out;
        ProgressLog log;
        OVImageCacheConverter converter(out.path().c_str(), "png", nSize, 2, 2, OVRect2d(0.0, 40.0, 40.0, 10.0), "s",
                                        "0");
        converter.AddImageAccessor(GoogleSource(src.path()));
        converter.SetGetProgressInfoFunc(RecordProgress, reinterpret_cast<int64_t>(&log));
        converter.Convert();
        EXPECT_TRUE(fs::exists(out.file("s.qit"))) << nSize;
        EXPECT_TRUE(fs::is_directory(out.file("2/2"))) << nSize;
        EXPECT_EQ(log.fractions.size(), 2u) << nSize;
        // One sample per tile is still a picture; the others give nothing.
        EXPECT_EQ(Tiles(out.path()).size(), nSize == 1 ? 1u : 0u) << nSize;
    }
}

TEST(ImageCacheConverter, TheDescriptionFileDescribesTheCacheToItsReader)
{
    ovtest::TempDir src, out;
    MakeGoogleSource(src.path(), 2);
    OVImageCacheConverter converter(out.path().c_str(), "png", 16, 2, 2, OVRect2d(0.0, 40.0, 40.0, 10.0), "read",
                                    "5");
    converter.AddImageAccessor(GoogleSource(src.path()));
    converter.Convert();

    OVImageCacheToPyramid reader;
    ASSERT_TRUE(reader.LoadQIT(out.file("read.qit").c_str()));
    const OVVRPHeader& header = reader.GetPyramidHeader();
    EXPECT_EQ(header.m_nTileSampleSize, 16);
    EXPECT_EQ(header.m_nBeginLevel, 2);
    EXPECT_EQ(header.m_nEndLevel, 2);
    EXPECT_EQ(header.GetBounds(), OVRect2d(0.0, 40.0, 40.0, 10.0));
    EXPECT_EQ(reader.m_strCacheTileFileExt, "png");
    // The tiles are found from the description's folder.
    const OVString strTile = OVString().Format("%s/2/2/2.png", reader.m_strCachePath.c_str());
    EXPECT_TRUE(fs::exists(strTile.c_str())) << strTile.c_str();
}
