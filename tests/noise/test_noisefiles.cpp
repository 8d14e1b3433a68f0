// Noise cell files (data ranges, token counting) and colour set files (classes, lookup).
#include "ovlist.h"
#include "ovnoisemodelbuilder.h"
#include "ovnoisetestutil.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace OVC;
using namespace ovnoisetest;

namespace {

// A maximum starts just below zero, not at a large negative number. Data lying wholly below zero
// must still replace it, which the test with negative x checks: there the right edge has to come
// out as -20.
constexpr double kStartMin = 3.4028234663852886e38;
constexpr double kStartMax = -1.1754943508222875e-38;

// The ranges of one reading, held by value so that they outlive the builder they were taken from.
struct Ranges
{
    OVRect2d bounds;
    double dMinZ, dMaxZ, dMinValue, dMaxValue;
};

Ranges RangesOf(const std::string& strText)
{
    ovtest::TempDir dir;
    ovtest::WriteFileBytes(dir.file("cells.txt"), strText);
    // A new builder for each text keeps the ranges of one reading out of the next.
    OVNoiseModelBuilder builder;
    builder.SetSrcDataPath(dir.file("cells.txt").c_str());
    builder.FetchDataRange();
    return Ranges{builder.GetBounds(), builder.GetMinZ(), builder.GetMaxZ(), builder.GetMinNoiseValue(),
                  builder.GetMaxNoiseValue()};
}

// The edges come in the order left, top, right, bottom, with y growing upwards: left and bottom
// are minima, right and top are maxima. The comparison is exact, which works because the cell text
// carries enough digits to give the same doubles back.
void ExpectRanges(const Ranges& r, double l, double t, double rt, double b, double z0, double z1, double v0,
                  double v1)
{
    EXPECT_EQ(r.bounds.left, l);
    EXPECT_EQ(r.bounds.top, t);
    EXPECT_EQ(r.bounds.right, rt);
    EXPECT_EQ(r.bounds.bottom, b);
    EXPECT_EQ(r.dMinZ, z0);
    EXPECT_EQ(r.dMaxZ, z1);
    EXPECT_EQ(r.dMinValue, v0);
    EXPECT_EQ(r.dMaxValue, v1);
}

// The extremes are shared between the two cells, so a reader that took in just one of them would
// fail: x = -1, y = 23 and z = 0.5 come from the second, x = 10, y = 2 and z = 12 from the first.
const std::vector<Cell> kTwoCells = {
    Cell{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}, 42.5},
    Cell{{{-1, 20, 0.5}, {2, 21, 1}, {3, 22, 2}, {4, 23, 3}}, -7},
};

} // namespace

TEST(NoiseCellRanges, EmptyFileKeepsTheStartValues)
{
    // White space holds no token, so the second text has to behave like an empty file.
    for (const char* szText : {"", "   \n\t\n"}) {
        ExpectRanges(RangesOf(szText), kStartMin, kStartMax, kStartMax, kStartMin, kStartMin, kStartMax, kStartMin,
                     kStartMax);
    }
}

TEST(NoiseCellRanges, RangesCoverEveryPointAndValue)
{
    // Point 5 repeats corner 1, so the extent is that of the corners.
    ExpectRanges(RangesOf(CellText(kTwoCells)), -1, 23, 10, 2, 0.5, 12, -7, 42.5);
}

TEST(NoiseCellRanges, AllNegativeXGivesTheLargestOfThemAsRightEdge)
{
    const std::vector<Cell> cells = {FlatCell(-50, -9, -40, -8, -3, 1), FlatCell(-30, -7, -20, -6, -2, 2)};
    // Here the expected maxima are all below zero except the value: x ends at -20, y at -6 and z
    // at -2. A plain "larger than the start value" test would leave the three of them at the start
    // value.
    ExpectRanges(RangesOf(CellText(cells)), -50, -6, -20, -9, -3, -2, 1, 2);
}

TEST(NoiseCellRanges, LineLayoutDoesNotMatter)
{
    std::vector<Cell> cells = kTwoCells;
    // A third cell makes the count odd, so the layout with two records per line ends in a line
    // with a single one. It also moves the right edge, the top, the highest z and the highest
    // value, so losing the last record would show.
    cells.push_back(FlatCell(100, 100, 101, 102, 50, 99));
    const Ranges one = RangesOf(CellText(cells, RecordPerLine));
    for (Layout eLayout : {TwoRecordsPerLine, RecordOverThreeLines}) {
        const Ranges other = RangesOf(CellText(cells, eLayout));
        ExpectRanges(other, one.bounds.left, one.bounds.top, one.bounds.right, one.bounds.bottom, one.dMinZ, one.dMaxZ,
                     one.dMinValue, one.dMaxValue);
    }
    // Comparing the layouts with one another would let the same mistake pass in all three, so one
    // of them is also held against known numbers.
    ExpectRanges(one, -1, 102, 101, 2, 0.5, 50, -7, 99);
}

TEST(NoiseCellRanges, TrailingPartialRecordWidensTheCoordinateRanges)
{
    // A full cell, then seven tokens of another: x, y, z, x, y, z, x.
    const std::string strText = CellText({FlatCell(0, 0, 1, 1, 5, 3)}) + "-4 9 -2 8 -3 77 100\n";
    // The seven tokens give x = -4, 8, 100, y = 9, -3 and z = -2, 77, and each of the six
    // coordinate limits comes from them. The value range stays at 3 to 3, because the partial
    // record ends before its sixteenth token.
    ExpectRanges(RangesOf(strText), -4, 9, 100, -3, -2, 77, 3, 3);
}

TEST(NoiseCellRanges, TokensThatAreNoNumberReadAsZero)
{
    // x of point 1 and the value are words.
    const std::string strText = "abc 5 6  7 8 9  7 8 9  7 8 9  7 8 9  none\n";
    // The word in the x place gives the left edge of 0, while 5 and 6 beside it still count as y
    // and z. The word in the value place gives the range 0 to 0.
    ExpectRanges(RangesOf(strText), 0, 8, 7, 5, 6, 9, 0, 0);
}

TEST(NoiseCellRanges, TokensThatAreNotFiniteAreLeftOutOfTheRanges)
{
    const std::string strText = "nan 1 2  3 inf 4  5 6 -inf  1 1 1  1 1 1  nan\n"
                                "2 2 2  2 2 2  2 2 2  2 2 2  2 2 2  inf\n";
    // Dropping a token does not drop its point. The point with the infinite z still supplies x = 5
    // and y = 6, the right edge and the top. Neither record has a finite value, so the value range
    // is still at its start.
    ExpectRanges(RangesOf(strText), 1, 6, 5, 1, 1, 4, kStartMin, kStartMax);
}

TEST(NoiseCellRanges, OverLongTokenCountsOnceAndWritesNothingPastItsBuffer)
{
    // A 200-character x ("7" then letters), a 100 000-character y: each is one token.
    const std::string strLongX = "7" + std::string(199, 'q');
    // Read whole, this number would be too large for a double and would be left out as infinite. A
    // finite top edge therefore shows that the token was cut.
    const std::string strLongY = "3" + std::string(100000, '0');
    // The tokens behind the long ones check the counting. Had either long token been taken as two,
    // the 12 would no longer stand in the value place, and the cell after it would be read out of
    // step too.
    const std::string strText = strLongX + " " + strLongY + " 1  8 0 1  8 1 1  7 1 1  7 0 1  12\n" +
                                CellText({FlatCell(20, 20, 21, 21, 2, 13)});
    const Ranges r = RangesOf(strText);
    EXPECT_EQ(r.bounds.left, 7);
    EXPECT_EQ(r.bounds.right, 21);
    EXPECT_EQ(r.bounds.bottom, 0);
    // Only the first 127 characters of the long y count: 3e126.
    EXPECT_DOUBLE_EQ(r.bounds.top, 3e126);
    EXPECT_EQ(r.dMinValue, 12);
    EXPECT_EQ(r.dMaxValue, 13);
}

TEST(NoiseCellRanges, MissingFileChangesNothing)
{
    ovtest::TempDir dir;
    ovtest::WriteFileBytes(dir.file("cells.txt"), CellText(kTwoCells));
    OVNoiseModelBuilder builder;
    builder.SetSrcDataPath(dir.file("cells.txt").c_str());
    builder.FetchDataRange();
    // The same builder is pointed at a path with no file, so the ranges checked below are those
    // left by the first reading and not the start values.
    builder.SetSrcDataPath(dir.file("gone.txt").c_str());
    builder.FetchDataRange();
    EXPECT_EQ(builder.GetBounds(), OVRect2d(-1, 23, 10, 2));
    EXPECT_EQ(builder.GetMaxNoiseValue(), 42.5);
    EXPECT_EQ(builder.GetMinZ(), 0.5);
}

// ---- colour sets -------------------------------------------------------------------------------

namespace {

// Holds one builder for the whole test, so a second Load shows what happens to classes that are
// already there.
struct ColorsetFixture
{
    ovtest::TempDir dir;
    OVNoiseModelBuilder builder;

    // A second file name lets a test put an unusable file beside the good one without overwriting
    // it.
    void Load(const std::string& strXml, const std::string& strName = "colors.xml")
    {
        ovtest::WriteFileBytes(dir.file(strName), strXml);
        builder.LoadColorset(dir.file(strName).c_str());
    }
    OVColor3 Rgba(int r, int g, int b, int a) const
    {
        OVColor3 c;
        c.SetValue4i(r, g, b, a);
        return c;
    }
};

} // namespace

TEST(NoiseColorset, ValueClassesAtTheirBoundaries)
{
    ColorsetFixture f;
    // Written out of order: the classes are sorted by bound.
    f.Load(ColorsetXml({ColorItem("70", "0,0,255,255"), ColorItem("40", "255,0,0,255"),
                        ColorItem("55", "255, 255, 0, 255")}));
    ASSERT_EQ(f.builder.GetColorItems().GetSize(), 3);
    const OVColor3 red = f.Rgba(255, 0, 0, 255), yellow = f.Rgba(255, 255, 0, 255), blue = f.Rgba(0, 0, 255, 255);
    // A class reaches up to and including its bound, so 40 is still red and 40.5 falls to the
    // class of 55. Values above the last bound take the last class. So does a value that is no
    // number, since it compares as less than or equal to no bound.
    const struct
    {
        double dValue;
        OVColor3 expected;
    } cases[] = {{-1e300, red},   {39.999, red},  {40, red},
                 {40.5, yellow},  {55, yellow},   {55.0000001, blue},
                 {70, blue},      {90, blue},     {std::numeric_limits<double>::quiet_NaN(), blue},
                 {std::numeric_limits<double>::infinity(), blue}};
    for (const auto& c : cases) {
        EXPECT_EQ(f.builder.NoiseValueToColor(c.dValue).GetAsRGBA(), c.expected.GetAsRGBA()) << c.dValue;
    }
}

TEST(NoiseColorset, NoClassesGiveWhite)
{
    OVNoiseModelBuilder builder;
    EXPECT_TRUE(builder.NoiseValueToColor(10) == OVColor3(1, 1, 1, 1));
    // A file that cannot be read must leave the empty list as it is, and white remains the answer.
    builder.LoadColorset("/nonexistent/colors.xml");
    EXPECT_EQ(builder.GetColorItems().GetSize(), 0);
    EXPECT_TRUE(builder.NoiseValueToColor(-5) == OVColor3(1, 1, 1, 1));
}

TEST(NoiseColorset, EqualBoundsKeepFileOrderAndTheFirstWins)
{
    ColorsetFixture f;
    // Three classes share the bound 50, each with its own colour, and the smaller bound stands
    // between them in the file. Sorting has to bring 10 to the front without changing green, blue,
    // red among the others.
    f.Load(ColorsetXml({ColorItem("50", "0,255,0,255"), ColorItem("10", "9,9,9,255"), ColorItem("50", "0,0,255,255"),
                        ColorItem("50", "255,0,0,255")}));
    const OVArray<OVSNoiseColorItem>& items = f.builder.GetColorItems();
    ASSERT_EQ(items.GetSize(), 4);
    EXPECT_EQ(items[0].m_dValue, 10);
    EXPECT_EQ(items[1].m_color.GetAsRGBA(), f.Rgba(0, 255, 0, 255).GetAsRGBA());
    EXPECT_EQ(items[2].m_color.GetAsRGBA(), f.Rgba(0, 0, 255, 255).GetAsRGBA());
    EXPECT_EQ(items[3].m_color.GetAsRGBA(), f.Rgba(255, 0, 0, 255).GetAsRGBA());
    EXPECT_EQ(f.builder.NoiseValueToColor(50).GetAsRGBA(), f.Rgba(0, 255, 0, 255).GetAsRGBA());
    // 20 is above the bound 10, so the search moves on and stops at the first of the three classes
    // with 50.
    EXPECT_EQ(f.builder.NoiseValueToColor(20).GetAsRGBA(), f.Rgba(0, 255, 0, 255).GetAsRGBA());
}

TEST(NoiseColorset, ColourTextAndCarriedOverFields)
{
    ColorsetFixture f;
    // A field that is missing or unusable keeps what the item before it had, and white is where
    // the first item starts. The third item has the bound 3 but the red of the second; the fourth
    // has its own blue but the bound 3.
    f.Load(ColorsetXml({
        "<Value>1</Value>",                                   // no colour: white
        ColorItem("2", "255,0,0,128,7"),                      // five parts: the first four count
        ColorItem("3", "0,255,0"),                            // three parts: colour of the item before
        "<Color>0,0,255,255</Color>",                         // no value: value of the item before (3)
        "<Color>10,20,30,40</Color><Value>5</Value>",         // either order
        "<Value>6</Value><Value>60</Value><Color>1,2,3,4</Color><Color>9,9,9,9</Color>", // first of each
        ColorItem("7", "99999999999999999999,-5,abc,255"),    // out of range: held at the edges
    }));
    const OVArray<OVSNoiseColorItem>& items = f.builder.GetColorItems();
    ASSERT_EQ(items.GetSize(), 7);
    // The bounds are already ascending in the file, so the index after sorting equals the place in
    // the file, and the two classes with bound 3 keep their order. In the last colour the huge
    // number is held at 255, while -5 and the word both give 0.
    const struct
    {
        double dValue;
        OVColor3 color;
    } expected[] = {{1, OVColor3(1, 1, 1, 1)},      {2, f.Rgba(255, 0, 0, 128)},  {3, f.Rgba(255, 0, 0, 128)},
                    {3, f.Rgba(0, 0, 255, 255)},    {5, f.Rgba(10, 20, 30, 40)},  {6, f.Rgba(1, 2, 3, 4)},
                    {7, f.Rgba(255, 0, 0, 255)}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(items[i].m_dValue, expected[i].dValue) << i;
        EXPECT_TRUE(items[i].m_color == expected[i].color) << i;
    }
    // Half-transparent red.
    EXPECT_EQ(f.builder.NoiseValueToColor(1.5).GetAsRGBA(), 0x800000ffu);
}

TEST(NoiseColorset, FirstItemWithoutValueGetsZero)
{
    ColorsetFixture f;
    // The first item has no earlier bound to take over, so it gets 0 and then sorts behind -3.
    f.Load(ColorsetXml({"<Color>1,1,1,255</Color>", ColorItem("-3", "2,2,2,255")}));
    const OVArray<OVSNoiseColorItem>& items = f.builder.GetColorItems();
    ASSERT_EQ(items.GetSize(), 2);
    EXPECT_EQ(items[0].m_dValue, -3);
    EXPECT_EQ(items[1].m_dValue, 0);
}

TEST(NoiseColorset, UnusableFilesKeepThePreviousClasses)
{
    ColorsetFixture f;
    f.Load(ColorsetXml({ColorItem("10", "1,2,3,255"), ColorItem("20", "4,5,6,255")}));
    ASSERT_EQ(f.builder.GetColorItems().GetSize(), 2);
    const char* const kBad[] = {
        "",                                                   // empty file
        "<Colorset><Item><Value>1</Value>",                   // truncated
        "<Other><Item><Value>1</Value></Item></Other>",       // another root
        "<Colorset></Colorset>",                              // no item
        "<Colorset><item><Value>1</Value></item></Colorset>", // names are exact
        "\x89PNG\r\n\x1a\n\0\0\0garbage",                     // not XML at all
    };
    // The same builder goes through every bad file in turn. A loader that cleared its classes
    // before it knew the file was usable would fail at the first of them.
    for (const char* szBad : kBad) {
        f.Load(szBad, "bad.xml");
        ASSERT_EQ(f.builder.GetColorItems().GetSize(), 2) << szBad;
        EXPECT_EQ(f.builder.GetColorItems()[1].m_dValue, 20);
    }
    f.builder.LoadColorset(f.dir.file("missing.xml").c_str());
    EXPECT_EQ(f.builder.GetColorItems().GetSize(), 2);
}

TEST(NoiseColorset, BoundsThatAreNoNumberNeverWin)
{
    ColorsetFixture f;
    // For 15, the bound 10 is too small and the comparison with nan is false, so the search ends
    // at 20. The value 25 passes every bound and must also get the colour of 20, so the nan class
    // must not be the last one.
    f.Load(ColorsetXml({ColorItem("10", "1,0,0,255"), ColorItem("nan", "0,1,0,255"), ColorItem("20", "0,0,1,255")}));
    ASSERT_EQ(f.builder.GetColorItems().GetSize(), 3);
    EXPECT_EQ(f.builder.NoiseValueToColor(5).GetAsRGBA(), f.Rgba(1, 0, 0, 255).GetAsRGBA());
    EXPECT_EQ(f.builder.NoiseValueToColor(15).GetAsRGBA(), f.Rgba(0, 0, 1, 255).GetAsRGBA());
    EXPECT_EQ(f.builder.NoiseValueToColor(25).GetAsRGBA(), f.Rgba(0, 0, 1, 255).GetAsRGBA());
}

namespace {

// Colour classes in the order of an insertion into a list walked from its tail: after the first
// class whose bound is at most the new one, at the head when there is none.
std::vector<OVSNoiseColorItem> InsertedInOrder(const std::vector<OVSNoiseColorItem>& items)
{
    OVList<OVSNoiseColorItem> list;
    for (const OVSNoiseColorItem& item : items) {
        OVList<OVSNoiseColorItem>::POSITION pos = list.GetTailPosition();
        bool bPlaced = false;
        while (!list.IsBOF(pos)) {
            // GetPrev returns the item and moves pos on towards the head, so the position of the
            // item compared has to be kept for InsertAfter.
            const OVList<OVSNoiseColorItem>::POSITION at = pos;
            // With "<=" a new item lands behind those of the same bound: adding another 20 to 10,
            // 20 stops at once at the tail and goes after it.
            if (list.GetPrev(pos).m_dValue <= item.m_dValue) {
                list.InsertAfter(at, item);
                bPlaced = true;
                break;
            }
        }
        // Reached for the first item, when the list is still empty, and for one smaller than all
        // bounds, such as 5 added to 10, 20.
        if (!bPlaced) {
            list.AddHead(item);
        }
    }
    std::vector<OVSNoiseColorItem> out;
    // GetNext moves pos itself, which is why the loop header has no step.
    for (OVList<OVSNoiseColorItem>::POSITION pos = list.GetHeadPosition(); !list.IsEOF(pos);) {
        out.push_back(list.GetNext(pos));
    }
    return out;
}

} // namespace

// Many classes sharing a few bounds (0 and -0 count as equal, infinities too), written in a mixed
// order: the classes come out exactly as the ordered insertion into a list gives them, so equal
// bounds keep their file order.
TEST(NoiseColorset, OrderIsThatOfOrderedInsertion)
{
    const char* const kBounds[] = {"20", "0", "-0", "10", "inf", "20", "-inf", "10", "0", "30"};
    std::vector<std::string> xml;
    std::vector<OVSNoiseColorItem> inFileOrder;
    // Steps of 7 through ten entries visit each entry once in ten items, so sixty items use each
    // entry six times. The bound 20 stands in the table twice and so gets twelve classes.
    for (int i = 0; i < 60; ++i) {
        const char* szBound = kBounds[(i * 7) % 10];
        // The item's number is its red part, which makes every colour different, so two swapped
        // classes with the same bound are noticed.
        const std::string strColor = std::to_string(i) + ",0,0,255";
        xml.push_back(ColorItem(szBound, strColor));
        OVSNoiseColorItem item;
        item.m_dValue = std::atof(szBound);
        item.m_color.SetValue4i(i, 0, 0, 255);
        inFileOrder.push_back(item);
    }
    ColorsetFixture f;
    f.Load(ColorsetXml(xml));
    const std::vector<OVSNoiseColorItem> expected = InsertedInOrder(inFileOrder);
    const OVArray<OVSNoiseColorItem>& items = f.builder.GetColorItems();
    ASSERT_EQ(items.GetSize(), static_cast<int>(expected.size()));
    for (int i = 0; i < items.GetSize(); ++i) {
        // 0 and -0 pass as equal here, so it is the colour check below that tells those classes
        // apart.
        EXPECT_EQ(items[i].m_dValue, expected[static_cast<size_t>(i)].m_dValue) << i;
        EXPECT_EQ(items[i].m_color.GetAsRGBA(), expected[static_cast<size_t>(i)].m_color.GetAsRGBA()) << i;
    }
}

// The library carries the colour class list for hosts: the members the colour set reading walks
// with are exported under their (Itanium C++ ABI) names.
TEST(NoiseColorset, LibraryExportsTheColourClassList)
{
    const char* const kMembers[] = {
        "_ZN3OVC6OVListINS_17OVSNoiseColorItemEEC1Ev",
        "_ZNK3OVC6OVListINS_17OVSNoiseColorItemEE8GetCountEv",
        "_ZN3OVC6OVListINS_17OVSNoiseColorItemEE7AddHeadERKS1_",
        "_ZN3OVC6OVListINS_17OVSNoiseColorItemEE7AddTailERKS1_",
        "_ZN3OVC6OVListINS_17OVSNoiseColorItemEE11InsertAfterENS2_8POSITIONERKS1_",
        "_ZNK3OVC6OVListINS_17OVSNoiseColorItemEE15GetHeadPositionEv",
        "_ZNK3OVC6OVListINS_17OVSNoiseColorItemEE15GetTailPositionEv",
        "_ZNK3OVC6OVListINS_17OVSNoiseColorItemEE5IsEOFERKNS2_8POSITIONE",
        "_ZNK3OVC6OVListINS_17OVSNoiseColorItemEE5IsBOFENS2_8POSITIONE",
        "_ZN3OVC6OVListINS_17OVSNoiseColorItemEE7GetNextERNS2_8POSITIONE",
        "_ZN3OVC6OVListINS_17OVSNoiseColorItemEE7GetPrevERNS2_8POSITIONE",
    };
    for (const char* szName : kMembers) {
        // The lookup goes by name through the objects loaded into the process, so a changed
        // parameter or const on one of these members gives null here even though its callers still
        // compile.
        EXPECT_NE(dlsym(RTLD_DEFAULT, szName), nullptr) << szName;
    }
}
