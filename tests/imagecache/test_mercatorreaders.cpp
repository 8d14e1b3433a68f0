// The Google and Baidu cache readers over source caches written in the test.
#include "imagecache_fixtures.h"
#include "ovbaiducaheimageaccessor.h"
#include "ovgooglecaheimageaccessor.h"
#include "ovimagedata.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace OVC;
using ovictest::Rgba;

namespace {

// The sample at image row i (0 = south), column j as B, G, R(, A).
std::vector<int> Sample(const OVImageData& image, int i, int j)
{
    const int p = image.GetPixelSize();
    const unsigned char* px = image.GetData() + (static_cast<size_t>(i) * image.GetWidth() + j) * p;
    return std::vector<int>(px, px + p);
}

std::vector<int> Bgr(const Rgba& c)
{
    return {c[2], c[1], c[0]};
}

const Rgba kRed{200, 10, 10, 255};
const Rgba kGreen{10, 200, 10, 255};
const Rgba kBlue{10, 10, 200, 255};
const Rgba kGrey{120, 120, 120, 255};

// Points a reader at a png tile tree in dir.
template <class Reader>
void UsePngCache(Reader& reader, const ovtest::TempDir& dir)
{
    reader.SetCachePath(dir.path().c_str());
    reader.SetFileExt("png");
}

// Writes one 8 x 8 single-colour png tile of the layout (file row as named in the file).
void PutTile(const ovtest::TempDir& dir, int nLevel, int nFileRow, int nCol, const Rgba& colour)
{
    ASSERT_TRUE(ovictest::WriteSolid(ovictest::LayoutPath(dir.path(), nLevel, nFileRow, nCol, "png"), 8, colour));
}

} // namespace

TEST(GoogleReader, TileFilePathsCountRowsFromTheNorth)
{
    OVGoogleCaheImageAccessor reader;
    reader.SetCachePath("R");
    EXPECT_EQ(reader.GetTileFilePath(3, 5, 2), "R/3/0002/0002_0002.jpeg");
    reader.SetFileExt("png");
    EXPECT_EQ(reader.GetTileFilePath(1, 1, 1), "R/1/0000/0000_0001.png");
    EXPECT_EQ(reader.GetTileFilePath(12, 0, 1234), "R/12/4095/4095_1234.png");
}

TEST(GoogleReader, SamplesTheEastEdgeOfTheWorldFromTheLastColumn)
{
    ovtest::TempDir dir;
    // Level 1: file row 0 is the northern half; column 1 the eastern half.
    PutTile(dir, 1, 0, 1, kRed);
    PutTile(dir, 1, 1, 1, kBlue);
    PutTile(dir, 1, 0, 0, kGreen);
    OVGoogleCaheImageAccessor reader;
    UsePngCache(reader, dir);
    OVImageData image(2, 2, PF_B8G8R8);
    // Samples at lon 179 and 180, lat 0 and 1: lat 0 lies on row 1 from the south (file row 0).
    ASSERT_TRUE(reader.GetImageData(&image, 1, 1.0, 0.0, 179.0, 180.0, 2, 1));
    EXPECT_EQ(image.m_bHasData, 1);
    EXPECT_EQ(Sample(image, 0, 1), Bgr(kRed));
    EXPECT_EQ(Sample(image, 1, 1), Bgr(kRed));
    EXPECT_EQ(Sample(image, 0, 0), Bgr(kRed));
    // Just south of the equator: the southern file row; at the west edge of the world: column 0.
    ASSERT_TRUE(reader.GetImageData(&image, 1, -1.0, -2.0, -180.0, -179.0, 2, 1));
    EXPECT_EQ(Sample(image, 0, 0), (std::vector<int>{0, 0, 0})); // file row 1, column 0 is missing
    ASSERT_TRUE(reader.GetImageData(&image, 1, 2.0, 1.0, -180.0, -179.0, 2, 1));
    EXPECT_EQ(Sample(image, 0, 0), Bgr(kGreen));
}

TEST(GoogleReader, PixelsInsideATileKeepTheirPlace)
{
    ovtest::TempDir dir;
    // Level 2, column 2 (lon 0..90), file row 1 (lat 0..66.51): red grows to the east (red = column),
    // the picture's top half is green-rich, so north must come out on top.
    ASSERT_TRUE(ovictest::WritePicture(ovictest::LayoutPath(dir.path(), 2, 1, 2, "png"), 256, 256,
                                       [](int r, int c) {
                                           return Rgba{static_cast<unsigned char>(c),
                                                       static_cast<unsigned char>(r < 128 ? 250 : 5), 0, 255};
                                       }));
    OVGoogleCaheImageAccessor reader;
    UsePngCache(reader, dir);
    OVImageData image(3, 3, PF_B8G8R8);
    // Samples at lon 1, 45, 89 and lat 1, 45, 89 - but lat 45 and 89 are north of this tile row.
    ASSERT_TRUE(reader.GetImageData(&image, 2, 60.0, 1.0, 1.0, 60.0, 3, 0));
    // lon 1: fraction 1/90 -> picture column ~3; lon 30.5: 0.339 -> ~86; lon 60: 0.667 -> ~170.
    const int expectedRed[3] = {3, 86, 170};
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(Sample(image, 0, j)[2], expectedRed[j], 1) << j;
    // lat 1 is near the tile's south edge (picture bottom, green 5); lat 60 near its north edge.
    EXPECT_EQ(Sample(image, 0, 1)[1], 5);
    EXPECT_EQ(Sample(image, 2, 1)[1], 250);
}

TEST(GoogleReader, PolarRowsGetTheirColoursWhateverTheRestriction)
{
    ovtest::TempDir dir;
    PutTile(dir, 1, 0, 1, kRed);
    OVGoogleCaheImageAccessor reader;
    UsePngCache(reader, dir);
    const double dLimit = 85.05112877980659;
    const double dStep = 85.06 - dLimit;
    OVImageData image(2, 2, PF_B8G8R8A8);
    // Row 0 exactly at the limit is sampled; row 1 beyond it is dark blue.
    ASSERT_TRUE(reader.GetImageData(&image, 1, 85.06, dLimit, 10.0, 10.0 + dStep, 2, 0));
    EXPECT_EQ(Sample(image, 0, 0), (std::vector<int>{10, 10, 200, 255}));
    EXPECT_EQ(Sample(image, 1, 0), (std::vector<int>{0x63, 0x30, 0x21, 0xFF}));
    EXPECT_EQ(Sample(image, 1, 1), (std::vector<int>{0x63, 0x30, 0x21, 0xFF}));
    EXPECT_EQ(image.m_bHasData, 1);

    // A restriction that excludes everything leaves the sampled row clear, not the polar one.
    reader.SetRestrictedRegion(OVRect2d(-10.0, -10.0, -5.0, -20.0));
    reader.SetUseRestrictedRegion(1);
    ASSERT_TRUE(reader.GetImageData(&image, 1, 85.06, dLimit, 10.0, 10.0 + dStep, 2, 0));
    EXPECT_EQ(Sample(image, 0, 0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(Sample(image, 1, 0), (std::vector<int>{0x63, 0x30, 0x21, 0xFF}));
    EXPECT_EQ(image.m_bHasData, 0);

    // South of the southern limit: opaque white, 3 bytes here.
    OVImageData image3(2, 2, PF_B8G8R8);
    ASSERT_TRUE(reader.GetImageData(&image3, 1, -85.2, -85.3, 10.0, 10.1, 2, 0));
    EXPECT_EQ(Sample(image3, 0, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(image3.m_bHasData, 0);
}

TEST(GoogleReader, FallsBackToTheParentTileAndNotForFourBytes)
{
    ovtest::TempDir dir;
    // Level 1 file row 0 column 1 (lon 0..180, north) present; level 2 tiles below it missing.
    PutTile(dir, 1, 0, 1, kGrey);
    // A level-2 tile that does not decode counts as missing.
    ovtest::WriteFileBytes(ovictest::LayoutPath(dir.path(), 2, 1, 2, "png"), "not a png");
    OVGoogleCaheImageAccessor reader;
    UsePngCache(reader, dir);
    OVImageData image(4, 4, PF_B8G8R8);
    ASSERT_TRUE(reader.GetImageData(&image, 2, 40.0, 10.0, 10.0, 40.0, 4, 1));
    EXPECT_EQ(Sample(image, 1, 1), Bgr(kGrey));
    EXPECT_EQ(image.m_bHasData, 0);

    OVGoogleCaheImageAccessor reader4;
    UsePngCache(reader4, dir);
    OVImageData image4(4, 4, PF_B8G8R8A8);
    ASSERT_TRUE(reader4.GetImageData(&image4, 2, 40.0, 10.0, 10.0, 40.0, 4, 1));
    EXPECT_EQ(Sample(image4, 1, 1), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(image4.m_bHasData, 0);
}

TEST(GoogleReader, LevelZeroIsNeverRead)
{
    ovtest::TempDir dir;
    PutTile(dir, 0, 0, 0, kGrey);
    OVGoogleCaheImageAccessor reader;
    UsePngCache(reader, dir);
    OVImageData image(2, 2, PF_B8G8R8);
    ASSERT_TRUE(reader.GetImageData(&image, 0, 10.0, 0.0, 0.0, 10.0, 2, 1));
    EXPECT_EQ(image.m_bHasData, 0);
    EXPECT_EQ(Sample(image, 0, 0), (std::vector<int>{0, 0, 0}));
    // Fallback from level 1 stops at level 1 too.
    ASSERT_TRUE(reader.GetImageData(&image, 1, 10.0, 0.0, 0.0, 10.0, 2, 1));
    EXPECT_EQ(Sample(image, 0, 0), (std::vector<int>{0, 0, 0}));
}

TEST(BaiduReader, ParentIndexIsFloorDivision)
{
    const int cases[][2] = {{0, 0}, {1, 0}, {5, 2}, {-1, -1}, {-2, -1}, {-3, -2}, {-5, -3}, {-4, -2}};
    for (const auto& c : cases)
        EXPECT_EQ(OVBaiduCaheImageAccessor::GetParentIndex(c[0]), c[1]) << c[0];
    EXPECT_EQ(OVBaiduCaheImageAccessor::GetParentIndex(-2147483647 - 1), -1073741824);
}

TEST(BaiduReader, FileNamesCarryNegativeNumbersAsPrintfDoes)
{
    OVBaiduCaheImageAccessor reader;
    reader.SetCachePath("B");
    EXPECT_EQ(reader.GetTileFilePath(18, -1, -1), "B/18/-0001/-0001_-0001.jpeg");
    EXPECT_EQ(reader.GetTileFilePath(18, 3, 78271), "B/18/0003/0003_78271.jpeg");
}

TEST(BaiduReader, NegativeTilesAndTheirFloorParents)
{
    ovtest::TempDir dir;
    // lon -0.001 lies in column -1 at level 18 and at level 17; lat 0.0005 in row 0, -0.0005 in row -1.
    PutTile(dir, 18, 0, -1, kRed);
    PutTile(dir, 17, -1, -1, kGreen);
    // The tiles that truncation toward zero would pick instead.
    PutTile(dir, 17, 0, 0, kBlue);
    PutTile(dir, 17, -1, 0, kBlue);
    PutTile(dir, 17, 0, -1, kBlue);
    OVBaiduCaheImageAccessor reader;
    UsePngCache(reader, dir);
    OVImageData image(2, 2, PF_B8G8R8);

    ASSERT_TRUE(reader.GetImageData(&image, 18, 0.0006, 0.0005, -0.001, -0.0009, 2, 1));
    EXPECT_EQ(image.m_bHasData, 1);
    EXPECT_EQ(Sample(image, 0, 0), Bgr(kRed));

    // Row -1, column -1 at level 18 is missing: its parent is (-1, -1) at level 17.
    ASSERT_TRUE(reader.GetImageData(&image, 18, -0.0004, -0.0005, -0.001, -0.0009, 2, 1));
    EXPECT_EQ(image.m_bHasData, 0);
    EXPECT_EQ(Sample(image, 0, 0), Bgr(kGreen));
    EXPECT_EQ(Sample(image, 1, 1), Bgr(kGreen));
}

TEST(BaiduReader, NeverClampsColumns)
{
    ovtest::TempDir dir;
    const int nCol = static_cast<int>(std::floor(6378137.0 * 3.141592653589793 / 256.0));
    ASSERT_EQ(nCol, 78271);
    PutTile(dir, 18, 0, nCol, kGrey);
    OVBaiduCaheImageAccessor reader;
    UsePngCache(reader, dir);
    OVImageData image(2, 2, PF_B8G8R8);
    ASSERT_TRUE(reader.GetImageData(&image, 18, 0.0006, 0.0005, 179.9999999, 180.0, 2, 0));
    EXPECT_EQ(Sample(image, 0, 1), Bgr(kGrey));
}
