/*
 * Checks the OVUtility helpers that map tile file types to extensions, lay out the level index,
 * save cache descriptions, scale terrain bags and read projection files. Inputs go in directly or
 * through files in a temporary folder, and results are compared with worked numbers or exact
 * bytes. For the descriptions, Bounds builds the range and WriteLikeAConverter writes the
 * reference file element by element with OVMarkup; SaveQIT and SaveQTT must then match it byte for
 * byte. The level-table tests pass the same rectangle, levels and bag size to the table and to the
 * tile count, so both have to agree on what a level holds.
 */
#include "ovfile.h"
#include "ovmarkup.h"
#include "ovtestsupport.h"
#include "ovutility.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using OVC::OVArray;
using OVC::OVLeveIndexlInfo;
using OVC::OVMarkup;
using OVC::OVRect2d;
using OVC::OVSLevelBounds;
using OVC::OVString;
using OVC::OVUtility;

namespace {

// Arguments follow OVRect2d's order, west, north, east, south, so north comes before east.
// Swapping two of them gives an inverted rectangle that still compiles.
OVSLevelBounds Bounds(double west, double north, double east, double south, int begin, int end)
{
    OVSLevelBounds b;
    b.AssignLevelRect(OVRect2d(west, north, east, south));
    b.SetBeginLevel(begin);
    b.SetEndLevel(end);
    return b;
}

// A description written element by element the way the cache converters write theirs.
std::string WriteLikeAConverter(const std::string& path, const char* name, const char* version, int fileSize,
                                const int* bags, const char* ext, const OVSLevelBounds& b)
{
    // The order of the AddChildElem calls is the order of the elements in the file, and the tests
    // compare whole files, so moving a line here breaks them.
    OVMarkup xml;
    xml.SetDoc(OVUtility::GetXmlFileHeader());
    xml.AddElem("DataDefine");
    xml.AddChildElem("Name", name);
    xml.AddChildElem("Version", version);
    xml.AddChildElem("FileSize", OVString().Format("%d", fileSize));
    // Image caches pass null and get no bag elements at all; terrain caches pass {rows, columns}.
    if (bags) {
        xml.AddChildElem("BagSubRows", OVString().Format("%d", bags[0]));
        xml.AddChildElem("BagSubCols", OVString().Format("%d", bags[1]));
    }
    xml.AddChildElem("LocalPath", "./");
    // An absent net path is written as one blank. SaveQIT and SaveQTT are given "" in the tests
    // and have to produce this same blank.
    xml.AddChildElem("NetPath", " ");
    xml.AddChildElem("FileExt", ext);
    xml.AddChildElem("Range");
    // Steps into the Range element just added, so that the bounds and levels become its children;
    // OutOfElem below returns to DataDefine before the file is saved.
    xml.IntoElem();
    const OVRect2d& rc = b.GetLevelRect();
    // "%f" fixes six decimals, so 100.5 is stored as 100.500000.
    xml.AddChildElem("west", OVString().Format("%f", rc.left));
    xml.AddChildElem("east", OVString().Format("%f", rc.right));
    xml.AddChildElem("south", OVString().Format("%f", rc.bottom));
    xml.AddChildElem("north", OVString().Format("%f", rc.top));
    xml.AddChildElem("levelBegin", OVString().Format("%d", b.GetBeginLevel()));
    xml.AddChildElem("levelEnd", OVString().Format("%d", b.GetEndLevel()));
    xml.OutOfElem();
    xml.Save(path.c_str());
    return ovtest::ReadFileBytes(path);
}

} // namespace

// The line feed belongs to the header: the text goes to SetDoc as it is, and the root element has
// to start on the second line.
TEST(OVUtility, XmlHeaderDeclaresGbk)
{
    EXPECT_STREQ(OVUtility::GetXmlFileHeader().c_str(), "<?xml version=\"1.0\" encoding=\"GBK\"?>\n");
}

// Fixes the numeric value of each type as well as its extension, and checks the mapping in both
// directions.
TEST(OVUtility, TileFileTypesAndExtensions)
{
    struct Case { int type; const char* ext; };
    const Case cases[] = {{0, "jpg"}, {1, "bmp"}, {2, "png"}, {3, "vmi"}, {4, "vbz"}};
    for (const Case& c : cases) {
        const auto type = static_cast<OVC::OVETileFileType>(c.type);
        EXPECT_STREQ(OVUtility::GetExtFromTileFileType(type).c_str(), c.ext);
        EXPECT_EQ(OVUtility::GetTileFileTypeFromExt(c.ext), type) << c.ext;
        // The lookup ignores a leading dot and the case: ".JPG" gives the same type as "jpg".
        EXPECT_EQ(OVUtility::GetTileFileTypeFromExt(OVString(".") + OVString(c.ext).MakeUpper()), type) << c.ext;
    }
    EXPECT_EQ(OVUtility::GetTileFileTypeFromExt("jpeg"), OVC::TFT_JPG);
    EXPECT_EQ(OVUtility::GetTileFileTypeFromExt(".JPEG"), OVC::TFT_JPG);
    // A terrain extension is no tile file type. It gives the unknown value, as does the empty
    // extension, instead of falling back to one of the five types.
    EXPECT_EQ(static_cast<int>(OVUtility::GetTileFileTypeFromExt("qttz")), OVUtility::kUnknownTileFileType);
    EXPECT_EQ(static_cast<int>(OVUtility::GetTileFileTypeFromExt("")), OVUtility::kUnknownTileFileType);
    // A number outside the five types gives an empty extension.
    EXPECT_TRUE(OVUtility::GetExtFromTileFileType(static_cast<OVC::OVETileFileType>(9)).IsEmpty());
}

TEST(OVUtility, LevelTableOfTheWholeWorld)
{
    // Levels 2 and 3, 1 x 1 bags: level 2 is rows 1..3 by columns 0..4 (the east and north corners
    // fall on the next tile), 15 entries of 12 bytes, so level 3 starts at 188 + 180 = 368.
    OVArray<OVLeveIndexlInfo> table;
    ASSERT_TRUE(OVUtility::CalcVTLatLonGridIndexLevelInfo(table, OVRect2d(-180, 90, 180, -90), 2, 3, 180, 1, 1));
    // The table is indexed by the level itself, so end level 3 needs four entries, and those below
    // the begin level stay zero.
    ASSERT_EQ(table.GetSize(), 4);
    for (int level = 0; level < 2; ++level) {
        EXPECT_EQ(table[level].nBeginRow, 0);
        EXPECT_EQ(table[level].nEndCol, 0);
        EXPECT_EQ(table[level].ullIndexPos, 0u);
    }
    EXPECT_EQ(table[2].nBeginRow, 1);
    EXPECT_EQ(table[2].nEndRow, 3);
    EXPECT_EQ(table[2].nBeginCol, 0);
    EXPECT_EQ(table[2].nEndCol, 4);
    // The entries start 8 bytes behind the index position passed in: 180 + 8 = 188.
    EXPECT_EQ(table[2].ullIndexPos, 188u);
    EXPECT_EQ(table[3].ullIndexPos, 368u);
    EXPECT_EQ(table[3].nBeginRow, 2);
    EXPECT_EQ(table[3].nEndRow, 6);
    EXPECT_EQ(table[3].nBeginCol, 0);
    EXPECT_EQ(table[3].nEndCol, 8);
    // Level 3 has tiles of 45 degrees: rows 2..6 by columns 0..8, 5 x 9 = 45 entries, added to the
    // 15 of level 2.
    EXPECT_EQ(OVUtility::CalcVTLatLonGridTotalTiles(OVRect2d(-180, 90, 180, -90), 2, 3, 1, 1), 15u + 45u);
}

TEST(OVUtility, LevelTableInBags)
{
    // Terrain pyramids count 4 x 4 bags: (lon 0, lat 0) at level 5 is tile 16, 16, hence bag 4, 4.
    OVArray<OVLeveIndexlInfo> table;
    // A rectangle shrunk to a point still covers the one bag it lies in, because begin and end are
    // both inclusive.
    ASSERT_TRUE(OVUtility::CalcVTLatLonGridIndexLevelInfo(table, OVRect2d(0, 0, 0, 0), 5, 5, 180, 4, 4));
    ASSERT_EQ(table.GetSize(), 6);
    EXPECT_EQ(table[5].nBeginRow, 4);
    EXPECT_EQ(table[5].nBeginCol, 4);
    EXPECT_EQ(table[5].nEndRow, 4);
    EXPECT_EQ(table[5].nEndCol, 4);
    EXPECT_EQ(table[5].ullIndexPos, 188u);

    // East of Greenwich, 10 x 10 degrees, levels 4..6 in 4 x 4 bags (tile edges 22.5, 11.25, 5.625).
    ASSERT_TRUE(OVUtility::CalcVTLatLonGridIndexLevelInfo(table, OVRect2d(0, 10, 10, 0), 4, 6, 180, 4, 4));
    // Level 4: tiles 8..8 -> bags 2..2; level 5: tiles 16..16 -> 4..4; level 6: tiles 32..33 -> 8..8.
    EXPECT_EQ(table[4].nBeginRow, 2);
    EXPECT_EQ(table[4].nEndRow, 2);
    EXPECT_EQ(table[6].nBeginCol, 8);
    EXPECT_EQ(table[6].nEndCol, 8);
    // Each level holds a single bag and so a single entry of 12 bytes: 188, 200, 212.
    EXPECT_EQ(table[5].ullIndexPos, 200u);
    EXPECT_EQ(table[6].ullIndexPos, 212u);
    EXPECT_EQ(OVUtility::CalcVTLatLonGridTotalTiles(OVRect2d(0, 10, 10, 0), 4, 6, 4, 4), 3u);
    // Bag sizes below 1 count as 1, so 0 and -3 give the same total as 1 x 1 bags.
    EXPECT_EQ(OVUtility::CalcVTLatLonGridTotalTiles(OVRect2d(0, 10, 10, 0), 4, 6, 0, -3),
              OVUtility::CalcVTLatLonGridTotalTiles(OVRect2d(0, 10, 10, 0), 4, 6, 1, 1));
}

TEST(OVUtility, LevelTableRefusesImpossibleRanges)
{
    struct Case { int begin, end, indexPos; };
    // In order: the empty range 100..-1 that a merge without usable readers ends up with, begin
    // above end, a negative begin, an end past level 30, and a negative index position.
    const Case cases[] = {{100, -1, 180}, {3, 2, 180}, {-1, 2, 180}, {0, 31, 180}, {0, 2, -1}};
    for (const Case& c : cases) {
        OVArray<OVLeveIndexlInfo> table;
        // The table starts with three entries, so the size of 0 below proves that a refusal
        // empties it.
        table.SetSize(3);
        EXPECT_FALSE(OVUtility::CalcVTLatLonGridIndexLevelInfo(table, OVRect2d(-180, 90, 180, -90), c.begin, c.end,
                                                               c.indexPos, 1, 1))
            << c.begin << " " << c.end;
        EXPECT_EQ(table.GetSize(), 0);
        // The tile count takes no index position. For the last case the end level is therefore
        // replaced by -1, which makes the range itself impossible.
        EXPECT_EQ(OVUtility::CalcVTLatLonGridTotalTiles(OVRect2d(-180, 90, 180, -90), c.begin,
                                                        c.indexPos < 0 ? -1 : c.end, 1, 1),
                  0u);
    }
    // An inverted rectangle holds no entries: the next level starts where this one did.
    OVArray<OVLeveIndexlInfo> table;
    ASSERT_TRUE(OVUtility::CalcVTLatLonGridIndexLevelInfo(table, OVRect2d(10, 0, -10, 10), 3, 4, 180, 1, 1));
    EXPECT_EQ(table[4].ullIndexPos, 188u);
    // Finest level, whole world: 2^30 x 2^29 tiles fit 64-bit offsets.
    ASSERT_TRUE(OVUtility::CalcVTLatLonGridIndexLevelInfo(table, OVRect2d(-180, 90, 180, -90), 30, 30, 180, 1, 1));
    // The east edge falls on the next tile, so the end column is 2^30, one past the last real
    // column, and it still fits an int.
    EXPECT_EQ(table[30].nEndCol, 1 << 30);
}

TEST(OVUtility, SaveQitWritesWhatTheImageCacheConverterWrites)
{
    ovtest::TempDir dir;
    const OVSLevelBounds b = Bounds(-10, 10, 10, -10, 3, 5);
    const std::string expected =
        WriteLikeAConverter(dir.file("conv.qit"), "img", "0", 256, nullptr, "png", b);
    const std::string path = dir.file("img.qit");
    // The empty name is filled from the file name without its extension, "img", which is why the
    // reference file was written with that name.
    ASSERT_TRUE(OVUtility::SaveQIT(path.c_str(), b, "png", 256, 0, "", "./", ""));
    EXPECT_EQ(ovtest::ReadFileBytes(path), expected);
    // Pins the reference itself, so a change in how OVMarkup indents or ends lines shows up here
    // and not only as a difference between two writers.
    EXPECT_EQ(expected,
              "<?xml version=\"1.0\" encoding=\"GBK\"?>\n"
              "<DataDefine>\n"
              "\t<Name>img</Name>\n"
              "\t<Version>0</Version>\n"
              "\t<FileSize>256</FileSize>\n"
              "\t<LocalPath>./</LocalPath>\n"
              "\t<NetPath> </NetPath>\n"
              "\t<FileExt>png</FileExt>\n"
              "\t<Range>\n"
              "\t\t<west>-10.000000</west>\n"
              "\t\t<east>10.000000</east>\n"
              "\t\t<south>-10.000000</south>\n"
              "\t\t<north>10.000000</north>\n"
              "\t\t<levelBegin>3</levelBegin>\n"
              "\t\t<levelEnd>5</levelEnd>\n"
              "\t</Range>\n"
              "</DataDefine>\n");
    // A name, a version and an extension with a dot are used as given.
    ASSERT_TRUE(OVUtility::SaveQIT(path.c_str(), b, ".jpeg", 128, 2, "\xB1\xED", "./", "http://h/"));
    // Only the dot is removed: "jpeg" is not turned into "jpg". The two name bytes above 0x7F have
    // to arrive unchanged.
    const std::string bytes = ovtest::ReadFileBytes(path);
    EXPECT_NE(bytes.find("<Name>\xB1\xED</Name>\n\t<Version>2</Version>\n\t<FileSize>128</FileSize>"), std::string::npos);
    EXPECT_NE(bytes.find("<NetPath>http://h/</NetPath>\n\t<FileExt>jpeg</FileExt>"), std::string::npos);
    // A folder that does not exist makes the save fail.
    EXPECT_FALSE(OVUtility::SaveQIT(dir.file("no/folder/x.qit").c_str(), b, "png", 256, 0, "", "./", ""));
}

TEST(OVUtility, SaveQttWritesWhatTheTerrainCacheConverterWrites)
{
    ovtest::TempDir dir;
    const OVSLevelBounds b = Bounds(100.5, 40.25, 120, 20, 0, 9);
    // Rows and columns differ, so exchanging them would show in the file.
    const int bags[2] = {4, 2};
    const std::string expected = WriteLikeAConverter(dir.file("conv.qtt"), "dem", "0", 33, bags, "qttz", b);
    const std::string path = dir.file("dem.qtt");
    ASSERT_TRUE(OVUtility::SaveQTT(path.c_str(), b, 33, 4, 2, 0, "", "./", ""));
    EXPECT_EQ(ovtest::ReadFileBytes(path), expected);

    // Read back the way the terrain packer reads it: forward searches, no rewind.
    OVMarkup xml;
    ASSERT_TRUE(xml.Load(path.c_str()));
    ASSERT_TRUE(xml.FindElem("DataDefine"));
    // The file has no TileSize. The failed search must not move the position, or FileSize, the
    // next element wanted, would already be passed.
    EXPECT_FALSE(xml.FindChildElem("TileSize"));
    ASSERT_TRUE(xml.FindChildElem("FileSize"));
    EXPECT_STREQ(xml.GetChildData().c_str(), "33");
    ASSERT_TRUE(xml.FindChildElem("BagSubRows"));
    EXPECT_STREQ(xml.GetChildData().c_str(), "4");
    ASSERT_TRUE(xml.FindChildElem("BagSubCols"));
    EXPECT_STREQ(xml.GetChildData().c_str(), "2");
    ASSERT_TRUE(xml.FindChildElem("LocalPath"));
    ASSERT_TRUE(xml.FindChildElem("FileExt"));
    EXPECT_STREQ(xml.GetChildData().c_str(), "qttz");
    ASSERT_TRUE(xml.FindChildElem("Range"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindChildElem("west"));
    EXPECT_STREQ(xml.GetChildData().c_str(), "100.500000");
    // Skips east and south on the way. This works only because north is written after west; a
    // forward search cannot go back.
    ASSERT_TRUE(xml.FindChildElem("north"));
    EXPECT_STREQ(xml.GetChildData().c_str(), "40.250000");
    ASSERT_TRUE(xml.FindChildElem("levelEnd"));
    EXPECT_STREQ(xml.GetChildData().c_str(), "9");
}

// Magnitudes up to 32767 need no scaling, and NaN and infinity also fall back to 1. Larger ones
// are scaled to end just under the limit: 65534 needs about 0.5.
TEST(OVUtility, TerrainBagScaleKeepsValuesInSixteenBits)
{
    EXPECT_EQ(OVUtility::CalcTerrainBagScale(0.0), 1.0f);
    EXPECT_EQ(OVUtility::CalcTerrainBagScale(8848.0), 1.0f);
    EXPECT_EQ(OVUtility::CalcTerrainBagScale(32767.0), 1.0f);
    EXPECT_EQ(OVUtility::CalcTerrainBagScale(std::numeric_limits<double>::quiet_NaN()), 1.0f);
    EXPECT_EQ(OVUtility::CalcTerrainBagScale(std::numeric_limits<double>::infinity()), 1.0f);
    for (double m : {32768.0, 65534.0, 1e6, 123456.789}) {
        const float s = OVUtility::CalcTerrainBagScale(m);
        EXPECT_GT(s, 0.0f);
        // The scale is a float, so rounding it upwards could push the product over 32767. The
        // lower bound makes sure that no more than one unit of the range is given away.
        EXPECT_LE(m * s, 32767.0) << m;
        EXPECT_GT(m * s, 32766.0) << m;
    }
}

TEST(OVUtility, ReadProjectFileTakesWktOrProjTextOnly)
{
    ovtest::TempDir dir;
    const std::string wkt =
        "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
    const std::string projUtm = "+proj=utm +zone=50 +datum=WGS84 +units=m +no_defs";
    struct Case { const char* name; std::string bytes; bool ok; std::string text; };
    // Accepted text comes back without byte order mark and surrounding white space. Refused are a
    // trailing zero byte even behind valid WKT, an unknown projection name, and a pipeline, which
    // is an operation and not a coordinate system.
    const Case cases[] = {
        {"wgs84.prj", wkt, true, wkt},
        {"bom.prj", "\xEF\xBB\xBF" + wkt + "\r\n", true, wkt},
        {"utm.prj", "  " + projUtm + "\n", true, projUtm},
        {"merc.txt", "+proj=merc +a=6378137 +b=6378137 +type=crs", true, "+proj=merc +a=6378137 +b=6378137 +type=crs"},
        {"empty.prj", "", false, ""},
        {"blank.prj", " \n\t\n", false, ""},
        {"binary.tif", std::string("II*\0\x08\0\0\0\x01\0", 10), false, ""},
        {"nul.prj", wkt + std::string(1, '\0'), false, ""},
        {"words.prj", "hello world", false, ""},
        {"badproj.prj", "+proj=nosuchprojection +ellps=WGS84", false, ""},
        {"pipeline.prj", "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad", false, ""},
        {"xml.prj", "<?xml version=\"1.0\"?><a/>", false, ""},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        ovtest::WriteFileBytes(path, c.bytes);
        // Starts with old text, so that the empty result expected of the refused files proves that
        // the output is cleared.
        OVString text("stale");
        EXPECT_EQ(OVUtility::ReadProjectFile(path.c_str(), text) != 0, c.ok) << c.name;
        EXPECT_EQ(std::string(text.c_str()), c.text) << c.name;
    }
    OVString text;
    EXPECT_FALSE(OVUtility::ReadProjectFile(dir.file("missing.prj").c_str(), text));
    // A folder is not a readable projection file either.
    EXPECT_FALSE(OVUtility::ReadProjectFile(dir.path().c_str(), text));
    // Two MiB of blanks in front of valid WKT: trimming would leave good text, so it is the size
    // that gets the file refused.
    ovtest::WriteFileBytes(dir.file("huge.prj"), std::string(2u << 20, ' ') + wkt);
    EXPECT_FALSE(OVUtility::ReadProjectFile(dir.file("huge.prj").c_str(), text));
}
