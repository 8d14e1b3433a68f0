/*
 * Checks OVString's formatting, searching, trimming, replacing, splitting and comparing against
 * fixed answers or against std::snprintf. The formatting tests run the same format and value
 * through both and require equal text, so the C library decides what is right. Other tests walk
 * tables of cases or build small strings in place. The tests share no state and can run in any
 * order.
 */
#include "ovarray.h"
#include "ovstring.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using OVC::OVString;

TEST(OVString, FormatMatchesPrintf)
{
    struct Case { const char* fmt; int value; };
    // In "%0.4d" the precision asks for four digits without counting the sign, so -1 gives
    // "-0001"; in "%04d" the width counts the sign, giving "-001".
    const Case cases[] = {{"%0.4d", -1}, {"%0.4d", 7}, {"%0.4d", 12345}, {"%d", -2147483647}, {"%04d", -1}};
    for (const Case& c : cases) {
        char expected[64];
        std::snprintf(expected, sizeof(expected), c.fmt, c.value);
        OVString s;
        s.Format(c.fmt, c.value);
        EXPECT_STREQ(s.c_str(), expected) << c.fmt << " " << c.value;
    }
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // is still valid during the comparison.
    EXPECT_STREQ(OVString().Format("%f", 0.5).c_str(), "0.500000");
    EXPECT_STREQ(OVString().Format("%s/%d/%0.4d/%0.4d_%0.4d.%s", "r", 3, 2, 2, -1, "jpg").c_str(), "r/3/0002/0002_-0001.jpg");
    std::string longText(1000, 'x');
    // 1000 characters plus "y" must give 1001: long results may not be cut to a fixed buffer size.
    EXPECT_EQ(OVString().Format("%s%s", longText.c_str(), "y").GetLength(), 1001);
}

TEST(OVString, CompareFindAndCase)
{
    OVString s("Tile.PNG");
    EXPECT_EQ(s.CompareNoCase("tile.png"), 0);
    EXPECT_NE(s.CompareNoCase("tile.jpg"), 0);
    EXPECT_EQ(s.Find("PNG"), 5);
    EXPECT_LT(s.Find("http://"), 0);
    EXPECT_EQ(s.Find('.'), 4);
    EXPECT_EQ(s.ReverseFind('x'), -1);
    EXPECT_TRUE(s == "Tile.PNG");
    EXPECT_TRUE(s != OVString("tile.png"));
}

TEST(OVString, TrimsRemoveRepeatedWholeText)
{
    OVString a("  /save");
    a.TrimLeft(" ");
    EXPECT_EQ(a, "/save");
    OVString b("/data/data/tiles");
    // The argument is one whole text, not a set of characters. Removing "/data/" once leaves
    // "data/tiles", which no longer starts with it; trimming by character set would go on to
    // "iles".
    b.TrimLeft("/data/");
    EXPECT_EQ(b, "data/tiles");
    OVString c("abab-x");
    c.TrimLeft("ab");
    EXPECT_EQ(c, "-x");
    OVString d(" \t path \r\n");
    d.Trim();
    EXPECT_EQ(d, "path");
    OVString e("name   ");
    e.TrimRight(" ");
    EXPECT_EQ(e, "name");
    OVString f("aaa");
    f.TrimLeft("a");
    EXPECT_TRUE(f.IsEmpty());
}

TEST(OVString, ReplaceMidLeftRight)
{
    OVString s("./a/./b");
    EXPECT_EQ(s.Replace("./", "/root/"), 2);
    EXPECT_EQ(s, "/root/a//root/b");
    OVString v("1.2.3");
    v.Replace(".", "");
    EXPECT_EQ(v, "123");
    OVString ext(".jpg");
    EXPECT_EQ(ext.Mid(1), "jpg");
    // A start past the end yields an empty string.
    EXPECT_EQ(ext.Mid(10), "");
    EXPECT_EQ(ext.Left(2), ".j");
    EXPECT_EQ(ext.Right(3), "jpg");
    EXPECT_EQ(OVString("a") + "b" + OVString("c") + 'd', "abcd");
}

TEST(OVString, KeepsBytesUnchanged)
{
    // Eight bytes, all above 0x7F: the length counts bytes, not the characters they encode.
    const char gbk[] = "\xd5\xfd\xd4\xda\xb5\xbc\xc8\xeb";
    OVString s(gbk);
    EXPECT_EQ(s.GetLength(), 8);
    EXPECT_STREQ(OVString().Format("%s", gbk).c_str(), gbk);
    EXPECT_EQ(s.GetAt(100), '\0');
}

TEST(OVString, FormatTemplatesOfTheConvertersMatchPrintf)
{
    // Row and column names of the NASA and Google layouts ("%0.4d", rows below 0 and above 9999),
    // folder names ("%d") and the "%f" edges of the description files.
    const int ints[] = {0, 1, -1, -9, -10, -999, -1000, -10000, 9999, 10000, 123456, -2147483647 - 1, 2147483647};
    // Formats with a single conversion ignore the extra argument. Dividing by -3 flips the sign
    // without overflow even for the smallest int, where -1 would overflow.
    for (const char* fmt : {"%0.4d", "%d", "%0.4d_%0.4d", "%04d"}) {
        for (int v : ints) {
            char expected[64];
            std::snprintf(expected, sizeof(expected), fmt, v, v / -3);
            EXPECT_STREQ(OVString().Format(fmt, v, v / -3).c_str(), expected) << fmt << " " << v;
        }
    }
    // With "%f", -0.0 and -1e-7 both print as "-0.000000", so the sign of a value rounded to zero
    // must survive.
    const double doubles[] = {0.0, -0.0, 0.5, -0.5, 180.0, -180.0, 90.0, -90.0, 1e-7, -1e-7, 0.0000005, 12.3456785,
                              -179.99999999, 1e20, -123456789.125};
    for (const char* fmt : {"%f", "%.10f", "%g", "%lf"}) {
        for (double v : doubles) {
            char expected[128];
            std::snprintf(expected, sizeof(expected), fmt, v);
            EXPECT_STREQ(OVString().Format(fmt, v).c_str(), expected) << fmt << " " << v;
        }
    }
    // 64-bit custom ids.
    const long long big = -9000000000123LL;
    char expected[64];
    std::snprintf(expected, sizeof(expected), "%lld", big);
    EXPECT_STREQ(OVString().Format("%lld", big).c_str(), expected);
    // Formatting into the string itself replaces what it held.
    OVString s("old text that is longer");
    s.Format("%d", 5);
    EXPECT_EQ(s, "5");
    EXPECT_EQ(OVString().Format("").GetLength(), 0);
}

// n separators give n + 1 parts, so "a::b::" gives "a", "b" and "". Empty text gives one empty
// part, and an empty separator leaves the text whole.
TEST(OVString, SplitKeepsEmptyPartsAndReplacesTheArray)
{
    struct Case { const char* text; const char* sep; std::vector<std::string> parts; };
    const Case cases[] = {
        {"255,128,0,255", ",", {"255", "128", "0", "255"}},
        {"1,,3", ",", {"1", "", "3"}},
        {",a,", ",", {"", "a", ""}},
        {"", ",", {""}},
        {"no separator", ",", {"no separator"}},
        {"a::b::", "::", {"a", "b", ""}},
        {"whole", "", {"whole"}},
    };
    for (const Case& c : cases) {
        OVC::OVArray<OVString> parts;
        parts.Add("left over");
        EXPECT_EQ(OVString(c.text).Split(c.sep, parts), static_cast<int>(c.parts.size())) << c.text;
        // ASSERT ends the test on a size mismatch, before the loop could index past the expected
        // parts.
        ASSERT_EQ(parts.GetSize(), static_cast<int>(c.parts.size())) << c.text;
        for (int i = 0; i < parts.GetSize(); ++i)
            EXPECT_EQ(parts[i].str(), c.parts[static_cast<size_t>(i)]) << c.text << " part " << i;
    }
    OVC::OVArray<OVString> parts;
    EXPECT_EQ(OVString("x;y").Split(';', parts), 2);
    EXPECT_EQ(parts[1], "y");
}

TEST(OVString, CompareNoCaseFoldsAsciiLettersOnly)
{
    struct Case { const char* a; const char* b; int sign; };
    const Case cases[] = {
        {"JPEG", "jpeg", 0}, {".TGA", ".tga", 0}, {"png", "PNG", 0}, {"", "", 0},
        {"jpg", "jpeg", 1}, {"jpe", "JPEG", -1}, {"b", "A", 1}, {"a", "", 1}, {"", "a", -1},
        {"[", "a", -1},                       // '[' lies between 'Z' and 'a': no folding of it
        {"\xC4\xE3", "\xE4\xE3", -1},         // GBK lead bytes differ: never equal
        {"\x81\x41", "\x81\x61", 0},          // trail bytes in the ASCII letter range fold like ASCII
        {"\xD5\xFD", "\xD5\xFD", 0},
    };
    for (const Case& c : cases) {
        const int r = OVString(c.a).CompareNoCase(c.b);
        // Reduces the result to -1, 0 or 1, since only its sign is compared, not its size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
    // A null argument orders below non-empty text.
    EXPECT_GT(OVString("x").CompareNoCase(nullptr), 0);
}
