#include "ovfile.h"
#include "ovmarkup.h"
#include "ovtestsupport.h"
#include "ovutility.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using OVC::OVMarkup;
using OVC::OVString;
using OVC::OVUtility;

namespace {

// The child tag names of the main element, in document order (the child position is reset).
std::vector<std::string> ChildNames(OVMarkup& xml)
{
    std::vector<std::string> names;
    xml.ResetChildPos();
    while (xml.FindChildElem())
        names.push_back(xml.GetChildTagName().c_str());
    return names;
}

const char* const kFeatureCache =
    "<?xml version=\"1.0\" encoding=\"GBK\"?>\n"
    "<DataDefine>\n"
    "\t<Type>FeatureCache</Type>\n"
    "\t<Name>cache</Name>\n"
    "\t<MaxID>7</MaxID>\n"
    "\t<Range>\n\t\t<West>1.000000</West>\n\t\t<BeginLevel>5</BeginLevel>\n\t</Range>\n"
    "\t<Levels>\n\t\t<Count>1</Count>\n\t\t<LevelInfo><Level>5</Level></LevelInfo>\n\t</Levels>\n"
    "\t<DataPaths><Path>x</Path></DataPaths>\n"
    "</DataDefine>\n";

} // namespace

TEST(OVMarkup, QitFromSaveQitReadsBackElementByElement)
{
    ovtest::TempDir dir;
    const std::string path = dir.file("img.qit");
    OVC::OVSLevelBounds bounds;
    bounds.AssignLevelRect(OVC::OVRect2d(-10, 10, 10, -10));
    bounds.SetBeginLevel(3);
    bounds.SetEndLevel(5);
    ASSERT_TRUE(OVUtility::SaveQIT(path.c_str(), bounds, "png", 256, 0, "", "./", ""));

    // The walk of the pyramid packer's description reader: forward searches, Range entered and left.
    OVMarkup xml;
    ASSERT_TRUE(xml.Load(path.c_str()));
    ASSERT_TRUE(xml.FindElem("DataDefine"));
    ASSERT_TRUE(xml.FindChildElem("FileSize"));
    EXPECT_EQ(std::atoi(xml.GetChildData()), 256);
    ASSERT_TRUE(xml.FindChildElem("LocalPath"));
    EXPECT_STREQ(xml.GetChildData().c_str(), "./");
    const OVString tiles = OVC::OVFile::GetFttpAbsolutePath(OVC::OVFile::GetDir(path.c_str()), xml.GetChildData());
    EXPECT_STREQ(tiles.c_str(), (dir.path() + "/").c_str());
    ASSERT_TRUE(xml.FindChildElem("FileExt"));
    EXPECT_STREQ(xml.GetChildData().c_str(), "png");
    ASSERT_TRUE(xml.FindChildElem("Range"));
    ASSERT_TRUE(xml.IntoElem());
    const char* const names[] = {"west", "east", "south", "north"};
    const double values[] = {-10, 10, -10, 10};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(xml.FindChildElem(names[i])) << names[i];
        EXPECT_EQ(std::atof(xml.GetChildData()), values[i]) << names[i];
    }
    ASSERT_TRUE(xml.FindChildElem("levelBegin"));
    EXPECT_EQ(std::atoi(xml.GetChildData()), 3);
    ASSERT_TRUE(xml.FindChildElem("levelEnd"));
    EXPECT_EQ(std::atoi(xml.GetChildData()), 5);
    EXPECT_FALSE(xml.FindChildElem("west")); // already passed
    ASSERT_TRUE(xml.OutOfElem());
    EXPECT_STREQ(xml.GetTagName().c_str(), "DataDefine");
    EXPECT_STREQ(xml.GetChildTagName().c_str(), "Range");
    EXPECT_FALSE(xml.OutOfElem()); // the root has no parent element
    EXPECT_FALSE(xml.FindChildElem("Name")); // before Range: not seen
    EXPECT_STREQ(xml.GetChildTagName().c_str(), "Range");
    xml.ResetChildPos();
    ASSERT_TRUE(xml.FindChildElem("Name"));
    EXPECT_STREQ(xml.GetChildData().c_str(), "img");
    ASSERT_TRUE(xml.FindChildElem("NetPath"));
    EXPECT_STREQ(xml.GetChildData().c_str(), " ");
}

TEST(OVMarkup, FailedSearchKeepsThePositionAndOrderMatters)
{
    OVMarkup xml;
    // A NASA-layout description puts FileExt before LocalPath.
    ASSERT_TRUE(xml.SetDoc("<DataDefine><Name>n</Name><FileExt>jpg</FileExt><LocalPath>./t/</LocalPath>"
                           "<Range/></DataDefine>"));
    ASSERT_TRUE(xml.FindChildElem("LocalPath")); // no main position yet: takes the root first
    EXPECT_STREQ(xml.GetTagName().c_str(), "DataDefine");
    EXPECT_FALSE(xml.FindChildElem("FileExt"));
    EXPECT_STREQ(xml.GetChildTagName().c_str(), "LocalPath");
    EXPECT_STREQ(xml.GetChildData().c_str(), "./t/");
    EXPECT_FALSE(xml.FindChildElem("Missing"));
    ASSERT_TRUE(xml.FindChildElem("Range"));
    xml.ResetChildPos();
    ASSERT_TRUE(xml.FindChildElem("FileExt"));
    EXPECT_FALSE(xml.FindElem("DataDefine")); // a single root: no second one after it
    EXPECT_STREQ(xml.GetTagName().c_str(), "DataDefine");
}

TEST(OVMarkup, IntoAndOutOfElementsWalkRepeatedChildren)
{
    // The colour set walk: each Item entered, Value and Color read with a rewind between, left again.
    OVMarkup xml;
    ASSERT_TRUE(xml.SetDoc("<Colorset><Item><Color>1,2,3,4</Color><Value>10</Value></Item>"
                           "<Other/><Item><Value>20</Value><Color>5,6,7,8</Color></Item><Item/></Colorset>"));
    ASSERT_TRUE(xml.FindElem("Colorset"));
    std::vector<std::string> got;
    while (xml.FindChildElem("Item")) {
        ASSERT_TRUE(xml.IntoElem());
        std::string item;
        if (xml.FindChildElem("Value"))
            item += xml.GetChildData().c_str();
        xml.ResetChildPos();
        if (xml.FindChildElem("Color"))
            item += std::string("|") + xml.GetChildData().c_str();
        ASSERT_TRUE(xml.OutOfElem());
        got.push_back(item);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"10|1,2,3,4", "20|5,6,7,8", ""}));

    // Into an element without children: FindElem then searches its (absent) children.
    OVMarkup empty;
    ASSERT_TRUE(empty.SetDoc("<a><b/></a>"));
    ASSERT_TRUE(empty.FindElem("a"));
    ASSERT_TRUE(empty.FindChildElem("b"));
    ASSERT_TRUE(empty.IntoElem());
    EXPECT_STREQ(empty.GetTagName().c_str(), "b");
    ASSERT_TRUE(empty.IntoElem()); // b has no child: no main position below it
    EXPECT_TRUE(empty.GetTagName().IsEmpty());
    EXPECT_FALSE(empty.FindElem());
    ASSERT_TRUE(empty.AddElem("c", "text"));
    ASSERT_TRUE(empty.OutOfElem());
    EXPECT_STREQ(empty.GetTagName().c_str(), "b");
    EXPECT_STREQ(empty.GetChildTagName().c_str(), "c");
    EXPECT_STREQ(empty.GetChildData().c_str(), "text");
}

TEST(OVMarkup, RemovedChildIsReplacedInPlace)
{
    // The feature cache update: MaxID rewritten, Levels removed and added again where it stood.
    OVMarkup xml;
    ASSERT_TRUE(xml.SetDoc(kFeatureCache));
    for (int pass = 0; pass < 2; ++pass) {
        xml.ResetPos();
        ASSERT_TRUE(xml.FindElem("DataDefine"));
        ASSERT_TRUE(xml.FindChildElem("MaxID"));
        ASSERT_TRUE(xml.SetChildData(OVString().Format("%d", 42 + pass), 0));
        ASSERT_TRUE(xml.FindChildElem("Range"));
        ASSERT_TRUE(xml.IntoElem());
        ASSERT_TRUE(xml.FindChildElem("West"));
        ASSERT_TRUE(xml.SetChildData("2.500000"));
        EXPECT_FALSE(xml.FindChildElem("South")); // missing elements are not added
        ASSERT_TRUE(xml.OutOfElem());
        ASSERT_TRUE(xml.FindChildElem("Levels"));
        ASSERT_TRUE(xml.RemoveChildElem());
        EXPECT_STREQ(xml.GetChildTagName().c_str(), "Range");
        ASSERT_TRUE(xml.AddChildElem("Levels"));
        ASSERT_TRUE(xml.IntoElem());
        ASSERT_TRUE(xml.AddChildElem("Count", "0"));
        ASSERT_TRUE(xml.OutOfElem());
        EXPECT_EQ(ChildNames(xml),
                  (std::vector<std::string>{"Type", "Name", "MaxID", "Range", "Levels", "DataPaths"}));
    }
    const std::string doc = xml.GetDoc().c_str();
    EXPECT_NE(doc.find("<MaxID>43</MaxID>"), std::string::npos);
    EXPECT_NE(doc.find("<West>2.500000</West>"), std::string::npos);
    EXPECT_NE(doc.find("\t<Levels>\n\t\t<Count>0</Count>\n\t</Levels>\n\t<DataPaths>"), std::string::npos) << doc;

    // A description without Levels: the new element goes after the last one found (Range).
    OVMarkup fresh;
    ASSERT_TRUE(fresh.SetDoc("<DataDefine><MaxID>1</MaxID><Range/><DataPaths/></DataDefine>"));
    ASSERT_TRUE(fresh.FindElem("DataDefine"));
    ASSERT_TRUE(fresh.FindChildElem("Range"));
    EXPECT_FALSE(fresh.FindChildElem("Levels"));
    ASSERT_TRUE(fresh.AddChildElem("Levels"));
    EXPECT_EQ(ChildNames(fresh), (std::vector<std::string>{"MaxID", "Range", "Levels", "DataPaths"}));

    // Removing the first child and adding again puts the new one first, not last.
    OVMarkup first;
    ASSERT_TRUE(first.SetDoc("<r><a/><b/></r>"));
    ASSERT_TRUE(first.FindChildElem("a"));
    ASSERT_TRUE(first.RemoveChildElem());
    EXPECT_TRUE(first.GetChildTagName().IsEmpty());
    EXPECT_FALSE(first.RemoveChildElem());
    ASSERT_TRUE(first.AddChildElem("a2"));
    EXPECT_EQ(ChildNames(first), (std::vector<std::string>{"a2", "b"}));
    // With no child position and nothing removed, a new child goes last.
    first.ResetChildPos();
    ASSERT_TRUE(first.AddChildElem("z"));
    EXPECT_EQ(ChildNames(first), (std::vector<std::string>{"a2", "b", "z"}));
}

TEST(OVMarkup, NewDocumentsAreWrittenAsBuilt)
{
    ovtest::TempDir dir;
    OVMarkup xml;
    ASSERT_TRUE(xml.SetDoc(OVUtility::GetXmlFileHeader()));
    EXPECT_FALSE(xml.IsWellFormed());
    EXPECT_FALSE(xml.AddChildElem("x")); // no element yet
    ASSERT_TRUE(xml.AddElem("DataDefine"));
    EXPECT_FALSE(xml.AddElem("Second")); // one root only
    ASSERT_TRUE(xml.AddChildElem("Type", "FeatureCache"));
    ASSERT_TRUE(xml.AddChildElem("Range"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.AddChildElem("West", "-180.000000"));
    ASSERT_TRUE(xml.AddChildElem("Note"));
    ASSERT_TRUE(xml.SetChildData("a<b&c", OVMarkup::MNF_WITHCDATA));
    ASSERT_TRUE(xml.OutOfElem());
    ASSERT_TRUE(xml.SetChildAttrib("unit", "deg"));
    const std::string path = dir.file("new.xml");
    ASSERT_TRUE(xml.Save(path.c_str()));
    EXPECT_EQ(ovtest::ReadFileBytes(path),
              "<?xml version=\"1.0\" encoding=\"GBK\"?>\n"
              "<DataDefine>\n"
              "\t<Type>FeatureCache</Type>\n"
              "\t<Range unit=\"deg\">\n"
              "\t\t<West>-180.000000</West>\n"
              "\t\t<Note><![CDATA[a<b&c]]></Note>\n"
              "\t</Range>\n"
              "</DataDefine>\n");
    EXPECT_EQ(std::string(xml.GetDoc().c_str()), ovtest::ReadFileBytes(path));

    OVMarkup back;
    ASSERT_TRUE(back.Load(path.c_str()));
    ASSERT_TRUE(back.FindElem("DataDefine"));
    ASSERT_TRUE(back.FindChildElem("Range"));
    EXPECT_STREQ(back.GetChildAttrib("unit").c_str(), "deg");
    ASSERT_TRUE(back.IntoElem());
    ASSERT_TRUE(back.FindChildElem("Note"));
    EXPECT_STREQ(back.GetChildData().c_str(), "a<b&c");
    EXPECT_FALSE(xml.Save(dir.file("no/folder/x.xml").c_str()));
}

TEST(OVMarkup, GbkBytesSurviveARoundTrip)
{
    ovtest::TempDir dir;
    // "\xD6\xD0\xCE\xC4" is GBK for the two characters of "Chinese"; "\x95\x5C" has a trail byte
    // that is the ASCII backslash, "\x81\x40" the smallest double-byte code.
    const std::string name = "\xD6\xD0\xCE\xC4\x95\x5C\x81\x40";
    const std::string path = dir.file("gbk.qtt");
    OVMarkup xml;
    ASSERT_TRUE(xml.SetDoc(OVUtility::GetXmlFileHeader()));
    ASSERT_TRUE(xml.AddElem("DataDefine"));
    ASSERT_TRUE(xml.AddChildElem("Name", name.c_str()));
    ASSERT_TRUE(xml.SetChildAttrib("alias", name.c_str()));
    ASSERT_TRUE(xml.Save(path.c_str()));
    const std::string bytes = ovtest::ReadFileBytes(path);
    EXPECT_NE(bytes.find("<Name alias=\"" + name + "\">" + name + "</Name>"), std::string::npos);

    OVMarkup back;
    ASSERT_TRUE(back.Load(path.c_str()));
    ASSERT_TRUE(back.FindElem("DataDefine"));
    ASSERT_TRUE(back.FindChildElem("Name"));
    EXPECT_EQ(std::string(back.GetChildData().c_str()), name);
    EXPECT_EQ(std::string(back.GetChildAttrib("alias").c_str()), name);
    const std::string again = dir.file("again.qtt");
    ASSERT_TRUE(back.Save(again.c_str()));
    EXPECT_EQ(ovtest::ReadFileBytes(again), bytes);
}

TEST(OVMarkup, MalformedOrTruncatedDocumentsFailAndLeaveItEmpty)
{
    ovtest::TempDir dir;
    const std::string good = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<DataDefine><Name>a</Name></DataDefine>\n";
    const std::string cases[] = {
        good.substr(0, good.size() - 8), // truncated inside the closing tag
        good.substr(0, 50),
        "<DataDefine><Name>a</Nme></DataDefine>",
        "<DataDefine><Name>a</Name>",
        "",
        "   \n",
        "<?xml version=\"1.0\"?>",
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
        "just text",
    };
    for (const std::string& text : cases) {
        const std::string path = dir.file("bad.xml");
        ovtest::WriteFileBytes(path, text);
        OVMarkup xml;
        ASSERT_TRUE(xml.SetDoc("<Old><Child/></Old>"));
        EXPECT_FALSE(xml.Load(path.c_str())) << text;
        EXPECT_FALSE(xml.IsWellFormed()) << text;
        EXPECT_FALSE(xml.FindElem()) << text;
        EXPECT_FALSE(xml.FindChildElem()) << text;
        EXPECT_TRUE(xml.GetDoc().IsEmpty()) << text;
    }
    OVMarkup xml;
    EXPECT_FALSE(xml.Load(dir.file("missing.xml").c_str()));
    EXPECT_FALSE(xml.Load(dir.path().c_str()));
    EXPECT_FALSE(xml.SetDoc("<a><b></a>"));
    EXPECT_FALSE(xml.IsWellFormed());
    EXPECT_FALSE(xml.GetData().GetLength());
}

TEST(OVMarkup, DeeplyNestedDocumentsAreRefusedOnLoad)
{
    // Saving indents one tab per level: a small file thousands of levels deep would be written
    // back as hundreds of megabytes. Documents up to the limit (with text and attributes at the
    // deepest level) load and save as they are; one element more is refused, by both readers.
    auto nested = [](int nLevels) {
        std::string text = "<?xml version=\"1.0\"?>\n";
        for (int i = 0; i < nLevels; ++i)
            text += i + 1 == nLevels ? "<e a=\"1\">text" : "<e>";
        for (int i = 0; i < nLevels; ++i)
            text += "</e>";
        return text;
    };
    ovtest::TempDir dir;
    const std::string path = dir.file("deep.xml");
    ovtest::WriteFileBytes(path, nested(OVMarkup::kMaxDepth));
    OVMarkup ok;
    ASSERT_TRUE(ok.Load(path.c_str()));
    ASSERT_TRUE(ok.Save(dir.file("again.xml").c_str()));
    OVMarkup again;
    EXPECT_TRUE(again.Load(dir.file("again.xml").c_str()));
    EXPECT_TRUE(again.SetDoc(nested(OVMarkup::kMaxDepth).c_str()));

    for (int nLevels : {OVMarkup::kMaxDepth + 1, 30000}) {
        SCOPED_TRACE(nLevels);
        ovtest::WriteFileBytes(path, nested(nLevels));
        OVMarkup xml;
        EXPECT_FALSE(xml.Load(path.c_str()));
        EXPECT_FALSE(xml.IsWellFormed());
        EXPECT_TRUE(xml.GetDoc().IsEmpty());
        EXPECT_FALSE(xml.SetDoc(nested(nLevels).c_str()));
        EXPECT_TRUE(xml.GetDoc().IsEmpty());
    }
}

TEST(OVMarkup, DamagedDocumentsLoadWholeOrNotAtAll)
{
    // Copies of a real description cut short or with bytes overwritten: each either loads (and the
    // cursor walks it) or fails and leaves an empty document. Under the sanitizers this also checks
    // that no damaged input reads or writes outside the document.
    ovtest::TempDir dir;
    const std::string path = dir.file("damaged.xml");
    const std::string good = kFeatureCache;
    std::mt19937 rng(4242);
    int loaded = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::string bytes = good;
        if (round % 2 == 0) {
            bytes.resize(rng() % bytes.size());
        } else {
            for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k)
                bytes[rng() % bytes.size()] = "<>/&\"'=\0x\xD5"[rng() % 11];
        }
        ovtest::WriteFileBytes(path, bytes);
        OVMarkup xml;
        if (xml.Load(path.c_str())) {
            ++loaded;
            EXPECT_TRUE(xml.IsWellFormed());
            while (xml.FindChildElem()) {
                xml.GetChildData();
                if (xml.IntoElem()) {
                    while (xml.FindChildElem())
                        xml.GetChildData();
                    xml.OutOfElem();
                }
            }
        } else {
            ++refused;
            EXPECT_FALSE(xml.IsWellFormed());
            EXPECT_TRUE(xml.GetDoc().IsEmpty());
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}
