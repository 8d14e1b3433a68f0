// The NASA-layout image reader and its description file.
#include "imagecache_fixtures.h"
#include "ovimagecacheconverter.h"
#include "ovimagedata.h"
#include "ovnasacaheimageaccessor.h"
#include "ovnasadescription.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace OVC;
using ovictest::Rgba;

namespace {

std::vector<int> Sample(const OVImageData& image, int i, int j)
{
    const int p = image.GetPixelSize();
    const unsigned char* px = image.GetData() + (static_cast<size_t>(i) * image.GetWidth() + j) * p;
    return std::vector<int>(px, px + p);
}

// A description file with the given children of "DataDefine" (in the order given).
std::string Description(const std::string& strChildren)
{
    return "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<DataDefine>" + strChildren + "</DataDefine>\n";
}

std::string Range(double w, double e, double s, double n)
{
    char sz[256];
    std::snprintf(sz, sizeof(sz),
                  "<Range><west>%g</west><east>%g</east><south>%g</south><north>%g</north>"
                  "<levelBegin>0</levelBegin><levelEnd>3</levelEnd></Range>",
                  w, e, s, n);
    return sz;
}

std::string StandardChildren(const std::string& strLocalPath, int nFileSize = 512, double dL0 = 36.0)
{
    char szL0[64];
    std::snprintf(szL0, sizeof(szL0), "%.17g", dL0);
    return "<Name>nasa test</Name><FileSize>" + std::to_string(nFileSize) +
           "</FileSize><FileExt>png</FileExt><LocalPath>" + strLocalPath +
           "</LocalPath><NetPath>http://example.invalid/</NetPath><L0LatDeg>36</L0LatDeg><L0LonDeg>" +
           szL0 + "</L0LonDeg>" + Range(-180, 180, -90, 90);
}

const Rgba kOrange{250, 120, 0, 255};
const Rgba kTeal{0, 120, 120, 255};

} // namespace

TEST(NasaReader, ReadsTheDescriptionAndChoosesTheSourceLevel)
{
    ovtest::TempDir dir;
    ovtest::WriteFileBytes(dir.file("nasa.xml"), Description(StandardChildren("")));
    OVNasaCaheImageAccessor reader;
    reader.OpenDataset(dir.file("nasa.xml").c_str());
    EXPECT_EQ(reader.GetName(), "nasa test");
    EXPECT_EQ(reader.GetFileSize(), 512);
    EXPECT_EQ(reader.GetTileFileExt(), "png");
    EXPECT_DOUBLE_EQ(reader.GetL0TileSize(), 36.0);
    EXPECT_EQ(reader.GetBounds(), OVRect2d(-180.0, 90.0, 180.0, -90.0));
    EXPECT_EQ(reader.GetCachePath(), dir.path().c_str()); // no LocalPath: the description's folder

    // k = floor(log2(512 * 36 / (256 * 360))) = -3.
    const int expected[][2] = {{0, 0}, {3, 0}, {4, 1}, {5, 2}, {12, 9}};
    for (const auto& c : expected)
        EXPECT_EQ(reader.GetSourceLevel(c[0], 256), c[1]) << c[0];
    EXPECT_EQ(reader.GetTileFilePath(1, 3, 12), std::string(dir.path()) + "/1/0003/0003_0012.png");
}

TEST(NasaReader, LocalPathIsResolvedAgainstTheDescriptionsFolder)
{
    struct Case { const char* szLocal; const char* szTilesBelow; };
    const Case cases[] = {{"./", ""}, {"", ""}, {"   ", ""}, {"tiles", "tiles"}, {"./tiles/", "tiles"}};
    for (const Case& c : cases) {
        ovtest::TempDir dir;
        // 16-pixel tiles sampled 4 x 4: source level = scene level + floor(log2(0.4)) -> level 0.
        ovtest::WriteFileBytes(dir.file("d.xml"), Description(StandardChildren(c.szLocal, 16)));
        const std::string strRoot = std::string(dir.path()) + (*c.szTilesBelow ? "/" : "") + c.szTilesBelow;
        // Level 0 tile of row 2, column 5: lon 0..36, lat -18..18.
        ASSERT_TRUE(ovictest::WriteSolid(ovictest::LayoutPath(strRoot, 0, 2, 5, "png"), 16, kOrange));
        OVNasaCaheImageAccessor reader;
        reader.OpenDataset(dir.file("d.xml").c_str());
        OVImageData image(4, 4, PF_B8G8R8);
        ASSERT_TRUE(reader.GetImageData(&image, 0, 10.0, 1.0, 1.0, 10.0, 4, 1)) << c.szLocal;
        EXPECT_EQ(image.m_bHasData, 1) << "LocalPath '" << c.szLocal << "'";
        EXPECT_EQ(Sample(image, 1, 1), (std::vector<int>{0, 120, 250})) << c.szLocal;
    }
}

TEST(NasaReader, OutsideTheRangeAndMissingTilesStayWhite)
{
    ovtest::TempDir dir;
    ovtest::WriteFileBytes(dir.file("d.xml"),
                           Description("<Name>n</Name><FileSize>16</FileSize><FileExt>png</FileExt>"
                                       "<L0LonDeg>36</L0LonDeg>" + Range(0, 18, 0, 18)));
    // Scene level 0 with 3 samples and tiles of 16 pixels over 36 degrees: k = floor(log2(0.53)) = -1,
    // so level 0.
    ASSERT_TRUE(ovictest::WriteSolid(ovictest::LayoutPath(dir.path(), 0, 2, 5, "png"), 16, kTeal));
    OVNasaCaheImageAccessor reader;
    reader.OpenDataset(dir.file("d.xml").c_str());
    OVImageData image(3, 3, PF_B8G8R8A8);
    // Samples at lon/lat 10, 20, 30: only (10, 10) lies inside the Range rectangle.
    ASSERT_TRUE(reader.GetImageData(&image, 0, 30.0, 10.0, 10.0, 30.0, 3, 1));
    EXPECT_EQ(Sample(image, 0, 0), (std::vector<int>{120, 120, 0, 255}));
    EXPECT_EQ(Sample(image, 0, 1), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(Sample(image, 2, 2), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(image.m_bHasData, 1);

    // A missing tile gives 255 in all four bytes.
    ASSERT_TRUE(reader.GetImageData(&image, 0, 10.0, 5.0, -10.0, -5.0, 3, 1));
    EXPECT_EQ(image.m_bHasData, 0);
}

TEST(NasaReader, FallsBackDownToLevelZero)
{
    ovtest::TempDir dir;
    ovtest::WriteFileBytes(dir.file("d.xml"), Description(StandardChildren("./", 4, 36.0)));
    ASSERT_TRUE(ovictest::WriteSolid(ovictest::LayoutPath(dir.path(), 0, 2, 5, "png"), 16, kOrange));
    OVNasaCaheImageAccessor reader;
    reader.OpenDataset(dir.file("d.xml").c_str());
    // Scene level 6, 4 samples of 4-pixel tiles: k = floor(log2(0.1)) = -4, source level 2 (edge
    // 9 degrees): tile (2, 10, 20) is missing, its ancestors at level 1 too.
    EXPECT_EQ(reader.GetSourceLevel(6, 4), 2);
    OVImageData image(4, 4, PF_B8G8R8);
    ASSERT_TRUE(reader.GetImageData(&image, 6, 5.0, 1.0, 1.0, 5.0, 4, 1));
    EXPECT_EQ(image.m_bHasData, 0);
    EXPECT_EQ(Sample(image, 0, 0), (std::vector<int>{0, 120, 250}));
    // The cached tile answers the same request without fallback too (the cache key is the
    // requested tile alone); a fresh reader without fallback gives white.
    ASSERT_TRUE(reader.GetImageData(&image, 6, 5.0, 1.0, 1.0, 5.0, 4, 0));
    EXPECT_EQ(Sample(image, 0, 0), (std::vector<int>{0, 120, 250}));
    OVNasaCaheImageAccessor fresh;
    fresh.OpenDataset(dir.file("d.xml").c_str());
    ASSERT_TRUE(fresh.GetImageData(&image, 6, 5.0, 1.0, 1.0, 5.0, 4, 0));
    EXPECT_EQ(Sample(image, 0, 0), (std::vector<int>{255, 255, 255}));
}

TEST(NasaReader, ElementsOutOfOrderAreNotSeen)
{
    ovtest::TempDir dir;
    // FileSize before Name: Name is found, FileSize (before it) is not.
    ovtest::WriteFileBytes(dir.file("d.xml"),
                           Description("<FileSize>512</FileSize><Name>late</Name><FileExt>png</FileExt>"
                                       "<L0LonDeg>36</L0LonDeg>"));
    OVNasaCaheImageAccessor reader;
    reader.OpenDataset(dir.file("d.xml").c_str());
    EXPECT_EQ(reader.GetName(), "late");
    EXPECT_EQ(reader.GetFileSize(), 0);
    EXPECT_EQ(reader.GetTileFileExt(), "png");
    EXPECT_EQ(reader.GetBounds(), OVRect2d(-180.0, 90.0, 180.0, -90.0)); // no Range: unchanged

    OVNasaDescription desc;
    ASSERT_TRUE(desc.Read(dir.file("d.xml").c_str()));
    EXPECT_TRUE(desc.Has(OVNasaDescription::F_Name | OVNasaDescription::F_L0LonDeg));
    EXPECT_FALSE(desc.Has(OVNasaDescription::F_FileSize));
    EXPECT_FALSE(desc.Has(OVNasaDescription::F_Range));
}

TEST(NasaDescription, RangeChildrenInAnyOrderForReadersThatAskForIt)
{
    ovtest::TempDir dir;
    ovtest::WriteFileBytes(dir.file("d.xml"),
                           Description("<Name>t</Name><NetPath>http://h/</NetPath><L0LatDeg>20</L0LatDeg>"
                                       "<L0LonDeg>36</L0LonDeg><Range><north>40</north><south>30</south>"
                                       "<east>20</east><west>10</west><levelEnd>7</levelEnd>"
                                       "<levelBegin>2</levelBegin></Range>"));
    OVNasaDescription forward;
    ASSERT_TRUE(forward.Read(dir.file("d.xml").c_str(), OVNasaDescription::RO_Forward));
    // Forward: "west" is found last, so east, south and north (before it) are not.
    EXPECT_TRUE(forward.Has(OVNasaDescription::F_West));
    EXPECT_FALSE(forward.Has(OVNasaDescription::F_North));
    EXPECT_DOUBLE_EQ(forward.m_dWest, 10.0);

    OVNasaDescription any;
    ASSERT_TRUE(any.Read(dir.file("d.xml").c_str(), OVNasaDescription::RO_AnyOrder));
    EXPECT_DOUBLE_EQ(any.m_dNorth, 40.0);
    EXPECT_DOUBLE_EQ(any.m_dSouth, 30.0);
    EXPECT_DOUBLE_EQ(any.m_dEast, 20.0);
    EXPECT_DOUBLE_EQ(any.m_dWest, 10.0);
    EXPECT_EQ(any.m_nLevelBegin, 2);
    EXPECT_EQ(any.m_nLevelEnd, 7);
    EXPECT_EQ(any.m_strNetPath, "http://h/");
    EXPECT_DOUBLE_EQ(any.m_dL0LatDeg, 20.0);
    EXPECT_EQ(any.m_strDataDir, dir.path().c_str());
}

TEST(NasaReader, BadDescriptionsGiveNoDataAndNoCrashAndNoFileSizeReadsLevelZero)
{
    ovtest::TempDir dir;
    ASSERT_TRUE(ovictest::WriteSolid(ovictest::LayoutPath(dir.path(), 0, 2, 5, "png"), 16, kOrange));
    // A tile under a name that only an extension with a separator or a dot would reach.
    ASSERT_TRUE(ovictest::WriteSolid(ovictest::LayoutPath(dir.path(), 0, 2, 5, "x.png"), 16, kOrange));
    auto withExt = [](const std::string& strExt) {
        std::string s = StandardChildren("", 256, 36.0);
        s.replace(s.find("<FileExt>png"), 12, "<FileExt>" + strExt);
        return Description(s);
    };
    struct Case { const char* szName; std::string strText; };
    const Case cases[] = {
        {"dotted FileExt", withExt("x.png")},
        {"FileExt with a separator", withExt("png/../0002_0005.x.png")},
        {"missing file", ""},
        {"not xml", "<<<"},
        {"no DataDefine", "<?xml version=\"1.0\"?><Other><FileSize>256</FileSize></Other>"},
        {"zero L0", Description(StandardChildren("", 256, 0.0))},
        {"malformed numbers", Description("<FileSize>abc</FileSize><FileExt>png</FileExt><L0LonDeg>x</L0LonDeg>")},
        {"huge L0", Description(StandardChildren("", 256, 1e300))},
        {"tiny L0", Description(StandardChildren("", 256, 1e-300))},
    };
    for (const Case& c : cases) {
        const std::string strPath = dir.file("bad.xml");
        std::remove(strPath.c_str());
        if (!c.strText.empty())
            ovtest::WriteFileBytes(strPath, c.strText);
        OVNasaCaheImageAccessor reader;
        reader.OpenDataset(strPath.c_str());
        OVImageData image(4, 4, PF_B8G8R8);
        ASSERT_TRUE(reader.GetImageData(&image, 3, 10.0, 1.0, 1.0, 10.0, 4, 1)) << c.szName;
        EXPECT_EQ(image.m_bHasData, 0) << c.szName;
        EXPECT_EQ(Sample(image, 0, 0), (std::vector<int>{255, 255, 255})) << c.szName;
    }
    // FileSize 0 or missing with a valid L0LonDeg: source level 0 is read at every scene level.
    const Case levelZero[] = {
        {"zero FileSize", Description(StandardChildren("", 0, 36.0))},
        {"no FileSize", Description("<Name>n</Name><FileExt>png</FileExt><L0LonDeg>36</L0LonDeg>" +
                                    Range(-180, 180, -90, 90))},
    };
    for (const Case& c : levelZero) {
        ovtest::WriteFileBytes(dir.file("zero.xml"), c.strText);
        OVNasaCaheImageAccessor reader;
        reader.OpenDataset(dir.file("zero.xml").c_str());
        EXPECT_EQ(reader.GetSourceLevel(3, 4), 0) << c.szName;
        EXPECT_EQ(reader.GetSourceLevel(20, 256), 0) << c.szName;
        OVImageData image(4, 4, PF_B8G8R8);
        ASSERT_TRUE(reader.GetImageData(&image, 3, 10.0, 1.0, 1.0, 10.0, 4, 1)) << c.szName;
        EXPECT_EQ(image.m_bHasData, 1) << c.szName;
        EXPECT_EQ(Sample(image, 0, 0), (std::vector<int>{0, 120, 250})) << c.szName;
    }

    // Without a description the reader keeps what the host set.
    OVNasaCaheImageAccessor reader;
    reader.SetCachePath("/somewhere");
    reader.OpenDataset(dir.file("absent.xml").c_str());
    EXPECT_EQ(reader.GetCachePath(), "/somewhere");
}

TEST(NasaReader, FeedsTheImageCacheConverterAtItsOwnSourceLevel)
{
    ovtest::TempDir dir, out;
    // 16-pixel tiles of L0 = 90 degrees under scene tiles of 16 samples: k = log2(1/4) = -2, so
    // scene level 2 reads source level 0, whose tiles match the scene tiles. The data cover
    // lon 0..90, lat 0..90: NASA tile row 1, column 2.
    ASSERT_TRUE(ovictest::WriteSolid(ovictest::LayoutPath(dir.path(), 0, 1, 2, "png"), 16, kOrange));
    ovtest::WriteFileBytes(dir.file("nasa.xml"),
                           Description("<Name>n</Name><FileSize>16</FileSize><FileExt>png</FileExt><LocalPath>"
                                       "</LocalPath><L0LonDeg>90</L0LonDeg>" + Range(0, 90, 0, 90)));
    OVNasaCaheImageAccessor* pSource = new OVNasaCaheImageAccessor();
    pSource->OpenDataset(dir.file("nasa.xml").c_str());
    OVImageCacheConverter converter(out.path().c_str(), "png", 16, 2, 2, OVRect2d(-180.0, 90.0, 180.0, -90.0), "n",
                                    "0");
    converter.AddImageAccessor(pSource);
    converter.Convert();

    // The scene tile over the data, and its west, south and south-west neighbours, whose edge
    // samples lie on the data's edges (inside the bounds, and in the data tile).
    std::vector<std::string> tiles;
    for (const std::string& f : ovictest::ListFiles(out.path()))
        if (f.find(".qit") == std::string::npos)
            tiles.push_back(f);
    EXPECT_EQ(tiles, (std::vector<std::string>{"2/1/1.png", "2/1/2.png", "2/2/1.png", "2/2/2.png"}));
    const Rgba kWhite{255, 255, 255, 255};
    ovictest::Picture pic;
    ASSERT_TRUE(ovictest::ReadPicture(out.file("2/2/2.png"), pic));
    EXPECT_EQ(pic.At(8, 8), kOrange);
    EXPECT_EQ(pic.At(15, 0), kOrange);
    // The top sample row lies at lat 90, in the NASA row above the data: no tile, so white.
    EXPECT_EQ(pic.At(0, 8), kWhite);
    // West neighbour (lon -90..0): only its east column, at lon 0, reaches the data.
    ASSERT_TRUE(ovictest::ReadPicture(out.file("2/2/1.png"), pic));
    EXPECT_EQ(pic.At(8, 15), kOrange);
    EXPECT_EQ(pic.At(8, 14), kWhite);
    // South-west neighbour: only its north-east corner.
    ASSERT_TRUE(ovictest::ReadPicture(out.file("2/1/1.png"), pic));
    EXPECT_EQ(pic.At(0, 15), kOrange);
    EXPECT_EQ(pic.At(0, 14), kWhite);
    EXPECT_EQ(pic.At(1, 15), kWhite);
}
