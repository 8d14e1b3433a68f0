// The feature cache description: creating, reading, widening, saving and the LocalPath rules, on
// the marker builder (the model builder shares the code and is checked for the same round trip).
#include "fcfixtures.h"
#include "ovfile.h"
#include "ovmarkercachebuilder.h"
#include "ovmodelcachebuilder.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace OVC;
using namespace fctest;
namespace fs = std::filesystem;

namespace {

// Puts a description together by hand, so a test can start from values that no builder wrote. The
// arguments go in as raw XML without escaping. Range is left out altogether when range is empty,
// and levels lands behind it as the last child. MaxID is 7 unless the caller says otherwise, which
// tells a counter that was kept from one that began again at 0.
void WriteDescription(const std::string& path, const std::string& localPath, const std::string& range = "",
                      const std::string& maxID = "7", const std::string& levels = "")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<DataDefine><Type>FeatureCache</Type>"
                       "<Name/><Version>1.0</Version><MaxID>" + maxID + "</MaxID><FileExt>xft</FileExt>"
                       "<LocalPath>" + localPath + "</LocalPath><NetPath/>";
    if (!range.empty())
        text += "<Range>" + range + "</Range>";
    text += levels;
    text += "</DataDefine>\n";
    ovtest::WriteFileBytes(path, text);
}

// The children of Range, with values unlike those of a new cache (West -180, North 90), so a test
// can tell whether the file's range was read, kept or worked out anew.
const char* const kFullRange = "<West>-10.000000</West><East>20.000000</East><South>-5.000000</South>"
                               "<North>15.000000</North><MinZ>1.500000</MinZ><MaxZ>9.000000</MaxZ>"
                               "<BeginLevel>5</BeginLevel><EndLevel>9</EndLevel>";

// n copies of the text one after another.
std::string Repeat(const std::string& text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

} // namespace

TEST(FeatureCacheDescription, NewCacheIsWrittenBesideItsTiles)
{
    ovtest::TempDir dir;
    const std::string desc = dir.file("cache.xml");
    OVMarkerCacheBuilder builder;
    // Only the end level is set, so the begin level keeps its starting value of 100 and is written
    // that way below, although it lies above 3. With capacity 0 the marker goes to the end level,
    // so this pair does not keep it from a tile.
    builder.SetEndLevel(3);
    builder.SetMaxCountOneTile(0);
    // Opening a path that holds no description yet creates one at once, before any marker or save.
    // That is why the file can be read on the next line.
    builder.OpenCacheForWrite(desc.c_str());

    const Description d = ReadDescription(desc);
    ASSERT_TRUE(d.ok);
    const std::vector<std::string> order = {"Type", "Name", "Version", "MaxID", "FileExt", "LocalPath", "NetPath", "Range"};
    EXPECT_EQ(d.childOrder, order); // no "Levels" before the first save
    EXPECT_EQ(d.text.at("Type"), "FeatureCache");
    EXPECT_EQ(d.text.at("Version"), "1.0");
    EXPECT_EQ(d.text.at("MaxID"), "0");
    EXPECT_EQ(d.text.at("FileExt"), "xft");
    EXPECT_EQ(d.text.at("LocalPath"), "./");
    EXPECT_EQ(d.range.at("West"), "-180.000000");
    EXPECT_EQ(d.range.at("North"), "90.000000");
    EXPECT_EQ(d.range.at("BeginLevel"), "100");
    EXPECT_EQ(d.range.at("EndLevel"), "3");
    // ReadDescription hands back values, not the XML declaration, so the first line is compared as
    // raw bytes, line break included.
    const std::string header = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n";
    EXPECT_EQ(ovtest::ReadFileBytes(desc).substr(0, header.size()), header);

    // The tile folder is the description's folder: level 3 of (0, 0) is row 4, column 4.
    auto marker = MakeMarker(0.0, 0.0, "origin");
    // Adding writes the tile straight away: the file is looked for with no SaveCacheInfo in
    // between. A level 3 tile spans 45 degrees, and (0 + 180) / 45 = 4 gives both row and column.
    builder.AddFeatureToCache(marker.get());
    EXPECT_TRUE(OVFile::IsFile((dir.path() + "//3/4/4.xft").c_str()));
    EXPECT_EQ(ListFiles(dir.path()), (std::vector<std::string>{"3/4/4.xft", "cache.xml"}));
}

TEST(FeatureCacheDescription, RoundTripOfLevelsRangeAndMaxID)
{
    ovtest::TempDir dir;
    const std::string desc = dir.file("cache.xml");
    {
        OVMarkerCacheBuilder builder(desc.c_str());
        builder.SetBeginLevel(4);
        builder.SetEndLevel(4);
        // With no dataset added, the build has nothing to place, but it opens the path given to
        // the constructor and leaves the cache open. The markers below rely on that, as
        // OpenCacheForWrite is not called here.
        builder.BuildCacheByDatasets(); // creates the description
        for (double lon : {10.0, 30.0, 100.0}) {
            auto m = MakeMarker(lon, 20.0, "", 300, 5.0, AM_Absolute);
            builder.AddFeatureToCache(m.get());
        }
        ASSERT_EQ(builder.SaveCacheInfo(), 1);
        ASSERT_EQ(builder.SaveCacheInfo(), 1); // saving again leaves one "Levels"
    }
    const Description d = ReadDescription(desc);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.text.at("MaxID"), "3");
    EXPECT_EQ(d.levelsElements, 1);
    EXPECT_EQ(d.dataPathsElements, 1);
    EXPECT_EQ(d.levelsCount, 1);
    // Level 4 (edge 22.5): rows from -180: 20 -> row 8; columns of 10, 30, 100 -> 8, 9, 12.
    ASSERT_EQ(d.levels.size(), 1u);
    // Columns 10 and 11 have no tile. A level record is one span from the first to the last column
    // used, so it reads 8 to 12 and does not show the gap.
    EXPECT_EQ(d.levels[0], (std::vector<int>{4, 8, 12, 8, 8}));
    // The range follows the records: west of column 8 to east of column 12, rows 8 only.
    EXPECT_EQ(d.range.at("West"), "0.000000");
    // The outer edge of the last column, not the easternmost marker at 100: -180 + (12 + 1) * 22.5
    // = 112.5. North follows in the same way from row 8: -180 + 9 * 22.5 = 22.5.
    EXPECT_EQ(d.range.at("East"), "112.500000");
    EXPECT_EQ(d.range.at("South"), "0.000000");
    EXPECT_EQ(d.range.at("North"), "22.500000");
    // Heights do not come from the tile grid: both ends are the 5.0 that the three markers share.
    EXPECT_EQ(d.range.at("MinZ"), "5.000000");
    EXPECT_EQ(d.range.at("MaxZ"), "5.000000");
    EXPECT_EQ(d.range.at("BeginLevel"), "4");
    EXPECT_EQ(d.range.at("EndLevel"), "4");
    const std::vector<std::string> order = {"Type",    "Name",  "Version", "MaxID",    "FileExt",
                                            "LocalPath", "NetPath", "Range", "Levels", "DataPaths"};
    EXPECT_EQ(d.childOrder, order);

    // A fresh builder reads it all back, and its own save writes the same values.
    OVMarkerCacheBuilder reopened;
    // No level is set on this builder, so the 4 and 4 it reports can only have come from the file.
    reopened.OpenCacheForWrite(desc.c_str());
    EXPECT_EQ(reopened.GetBeginLevel(), 4);
    EXPECT_EQ(reopened.GetEndLevel(), 4);
    const std::string before = ovtest::ReadFileBytes(desc);
    ASSERT_EQ(reopened.SaveCacheInfo(), 1);
    // Comparing bytes rather than parsed values also catches a changed number format, shifted
    // indentation or a second copy of an element.
    EXPECT_EQ(ovtest::ReadFileBytes(desc), before);
}

TEST(FeatureCacheDescription, LoadedLevelRangeWidensTheHostsRange)
{
    ovtest::TempDir dir;
    const std::string desc = dir.file("cache.xml");
    WriteDescription(desc, "./", kFullRange);
    // The two ranges are joined, end by end: the begin level becomes the smaller of 7 and 5, the
    // end level the larger of 12 and 9. The host's 12 therefore survives although the file stops
    // at 9.
    OVMarkerCacheBuilder set;
    set.SetBeginLevel(7);
    set.SetEndLevel(12);
    set.OpenCacheForWrite(desc.c_str());
    EXPECT_EQ(set.GetBeginLevel(), 5);
    EXPECT_EQ(set.GetEndLevel(), 12);

    // A builder whose levels were not set takes the file's 5 and 9 as they are, so its starting
    // values must not widen the result.
    OVModelCacheBuilder fresh;
    fresh.OpenCacheForWrite(desc.c_str());
    EXPECT_EQ(fresh.GetBeginLevel(), 5);
    EXPECT_EQ(fresh.GetEndLevel(), 9);
}

TEST(FeatureCacheDescription, BuildWithoutDatasetsRewritesIdsRangeAndLevels)
{
    ovtest::TempDir dir;
    const std::string desc = dir.file("cache.xml");
    // The Range and the level record disagree on purpose: the range says levels 5 to 9 and
    // longitudes -10 to 20, the record names level 6 and columns near -170. After the build the
    // range must follow the record, while MaxID stays at 7 because nothing was placed.
    WriteDescription(desc, "./", kFullRange, "7",
                     "<Levels><Count>1</Count><LevelInfo><Level>6</Level><BeginCol>1</BeginCol><EndCol>2</EndCol>"
                     "<BeginRow>20</BeginRow><EndRow>21</EndRow></LevelInfo></Levels>");
    OVModelCacheBuilder builder(desc.c_str());
    builder.BuildCacheByDatasets();
    const Description d = ReadDescription(desc);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.text.at("MaxID"), "7");
    EXPECT_EQ(d.levelsElements, 1);
    EXPECT_EQ(d.levelsCount, 1);
    ASSERT_EQ(d.levels.size(), 1u);
    EXPECT_EQ(d.levels[0], (std::vector<int>{6, 1, 2, 20, 21}));
    // Level 6 (edge 5.625): columns 1..2 and rows 20..21, both counted from -180.
    EXPECT_EQ(d.range.at("West"), "-174.375000");
    EXPECT_EQ(d.range.at("East"), "-163.125000");
    EXPECT_EQ(d.range.at("South"), "-67.500000");
    EXPECT_EQ(d.range.at("North"), "-56.250000");
    EXPECT_EQ(d.range.at("BeginLevel"), "6");
    EXPECT_EQ(d.range.at("EndLevel"), "6");

    // An empty cache writes "Count" 0.
    ovtest::TempDir empty;
    OVMarkerCacheBuilder none(empty.file("cache.xml").c_str());
    none.BuildCacheByDatasets();
    const Description e = ReadDescription(empty.file("cache.xml"));
    EXPECT_EQ(e.levelsCount, 0);
    EXPECT_EQ(e.levelsElements, 1);
    EXPECT_EQ(e.range.at("West"), "-180.000000"); // no record: the range stays
}

TEST(FeatureCacheDescription, DatasetListRemovesOnlyValidEntries)
{
    ovtest::TempDir dir;
    OVMarkerCacheBuilder builder(dir.file("cache.xml").c_str());
    builder.AddDataset("a.shp");
    builder.AddDataset("b.shp");
    // With two entries the valid indexes are 0 and 1. Both -1 and 2 must be ignored, 2 being the
    // first index past the end; the call with 0 then takes out the first entry.
    builder.RemovelDataset(-1);
    builder.RemovelDataset(2);
    builder.RemovelDataset(0);
    // Only the remaining (missing) dataset is tried; the run still writes the description.
    builder.BuildCacheByDatasets();
    EXPECT_TRUE(ReadDescription(dir.file("cache.xml")).ok);
    builder.RemovelAllDataset();
    builder.BuildCacheByDatasets();
    // Neither build leaves a tile or a stray folder file behind, whether the list held a missing
    // dataset or nothing.
    EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"cache.xml"});
}

// LocalPath texts: where the tile of (0, 0) at level 1 lands (relative to the description's
// folder), or null when the cache is refused: then every run says so.
TEST(FeatureCacheDescription, LocalPathIsTakenRelativeToTheDescription)
{
    struct Case { const char* text; const char* tileFolder; };
    const Case cases[] = {
        {"./tiles/ ", "tiles/"},   // a trailing blank is dropped
        {"./", ""},
        {"", ""},
        {"tiles", "tiles/"},
        {"./a/./b/", "a/b/"},
        {"@DIR@/inner/", "inner/"}, // an absolute path inside the folder
        {"../tiles/", nullptr},     // not mangled into the folder: refused
        {"./../x/", nullptr},
        {"a/../../x/", nullptr},
        {"@OUTER@/missing/", nullptr}, // an absolute folder elsewhere that is not there
        {"@OUTER@/elsewhere/", "../elsewhere/"}, // an absolute folder elsewhere that is there
        {"@DIR@/../elsewhere/", "../elsewhere/"},
        {"link/", nullptr},         // a folder link that leads out
        {"inlink/", "real/"},       // a folder link that stays inside (listed at its target)
    };
    // Each case gets its own outer folder with the cache one level below it. Listing the outer
    // folder then shows a tile that escaped the cache folder as well as one inside it.
    for (const Case& c : cases) {
        ovtest::TempDir outer;
        const std::string folder = outer.file("cache");
        ASSERT_TRUE(fs::create_directory(folder));
        fs::create_directory(outer.file("elsewhere"));
        fs::create_directory_symlink(outer.file("elsewhere"), folder + "/link");
        fs::create_directory(folder + "/real");
        fs::create_directory_symlink(folder + "/real", folder + "/inlink");
        std::string text = c.text;
        // The placeholders stand for folders known only at run time. They are replaced only at the
        // start of the text, and 5 and 7 are the lengths of the two markers being cut off.
        if (text.rfind("@DIR@", 0) == 0)
            text = folder + text.substr(5);
        if (text.rfind("@OUTER@", 0) == 0)
            text = outer.path() + text.substr(7);
        const std::string desc = folder + "/cache.xml";
        WriteDescription(desc, text);
        const std::string before = ovtest::ReadFileBytes(desc);
        OVMarkerCacheBuilder builder;
        builder.SetBeginLevel(1);
        builder.SetEndLevel(1);
        EXPECT_EQ(builder.OpenCacheForWrite(desc.c_str()), c.tileFolder == nullptr ? 0 : 1) << c.text;
        auto marker = MakeMarker(0.0, 0.0);
        builder.AddFeatureToCache(marker.get());
        // A second builder on the same description checks the other way in, through
        // BuildCacheByDatasets. It has to accept or refuse the path just as OpenCacheForWrite did.
        OVMarkerCacheBuilder run(desc.c_str());
        if (c.tileFolder == nullptr) {
            EXPECT_EQ(builder.SaveCacheInfo(), 0) << c.text;
            EXPECT_EQ(run.BuildCacheByDatasets(), 0) << c.text;
            // The marker was added in spite of the refused open, so this shows that the add wrote
            // nothing, neither in the cache folder nor in the one a path or link points to.
            EXPECT_EQ(ListFiles(outer.path()), std::vector<std::string>{"cache/cache.xml"}) << c.text;
            EXPECT_EQ(ovtest::ReadFileBytes(desc), before) << c.text;
        } else {
            EXPECT_EQ(builder.SaveCacheInfo(), 1) << c.text;
            EXPECT_EQ(run.BuildCacheByDatasets(), 1) << c.text;
            // At level 1 a tile spans 180 degrees, so (0, 0) is row 1, column 1. Normalising folds
            // the parent steps: cache/../elsewhere/1/1/1.xft becomes elsewhere/1/1/1.xft, the form
            // in which ListFiles reports it.
            const std::string tile =
                fs::path(std::string("cache/") + c.tileFolder + "1/1/1.xft").lexically_normal().generic_string();
            std::vector<std::string> expected = {"cache/cache.xml", tile};
            // The tile's place in the list depends on the case: cache/a/b/1/1/1.xft sorts before
            // cache/cache.xml, elsewhere/1/1/1.xft after it.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(ListFiles(outer.path()), expected) << c.text;
            EXPECT_EQ(ReadDescription(desc).text.at("LocalPath"), text) << "LocalPath is never rewritten";
        }
    }
}

// An existing description that cannot be read, or holds numbers that are not numbers, is not
// replaced and gets no tiles.
TEST(FeatureCacheDescription, UnreadableOrBadDescriptionsLeaveTheCacheClosed)
{
    // Complete and well formed, so that the truncated case below fails because of the cut and not
    // because of its content.
    const std::string good = std::string("<?xml version=\"1.0\"?><DataDefine><MaxID>1</MaxID>"
                                         "<LocalPath>./</LocalPath><Range>") + kFullRange + "</Range></DataDefine>";
    struct Case { const char* what; std::string bytes; };
    // Leaves Level, LevelInfo and Levels open. Each case that uses it adds the level number and
    // closes them itself.
    const std::string levelsHead = "<Levels><Count>1</Count><LevelInfo><Level>";
    // Number cases sit just outside what is allowed. Level 2 has 4 columns, 0 to 3, so an EndCol
    // of 4 is one too far; 5x starts with a digit but is not a number as a whole; 1e999 does not
    // fit a double. The empty file matters too: it exists, so it must not be taken for a cache
    // still to be created.
    const std::vector<Case> cases = {
        {"garbage", "\x01\x02 not xml <<"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"empty file", ""},
        {"other root", "<Other><MaxID>1</MaxID></Other>"},
        {"MaxID text", "<DataDefine><MaxID>seven</MaxID></DataDefine>"},
        {"MaxID negative", "<DataDefine><MaxID>-3</MaxID></DataDefine>"},
        {"MaxID too big", "<DataDefine><MaxID>99999999999</MaxID></DataDefine>"},
        {"West text", "<DataDefine><Range><West>x</West></Range></DataDefine>"},
        {"North infinite", "<DataDefine><Range><North>1e999</North></Range></DataDefine>"},
        {"BeginLevel", "<DataDefine><Range><BeginLevel>5x</BeginLevel></Range></DataDefine>"},
        {"level past the grid", "<DataDefine>" + levelsHead + "31</Level></LevelInfo></Levels></DataDefine>"},
        {"column past the level", "<DataDefine>" + levelsHead + "2</Level><EndCol>4</EndCol></LevelInfo></Levels></DataDefine>"},
        {"negative row", "<DataDefine>" + levelsHead + "2</Level><BeginRow>-1</BeginRow></LevelInfo></Levels></DataDefine>"},
        {"reversed columns", "<DataDefine>" + levelsHead + "2</Level><BeginCol>3</BeginCol><EndCol>1</EndCol></LevelInfo></Levels></DataDefine>"},
        // Saved back, each level would indent every line below it once more: megabytes of tabs.
        {"nested thousands deep", "<DataDefine><MaxID>1</MaxID>" + Repeat("<a>", 5000) + Repeat("</a>", 5000) +
                                      "</DataDefine>"},
    };
    for (const Case& c : cases) {
        ovtest::TempDir dir;
        const std::string desc = dir.file("cache.xml");
        ovtest::WriteFileBytes(desc, c.bytes);
        OVMarkerCacheBuilder builder;
        builder.SetBeginLevel(2);
        builder.SetEndLevel(2);
        builder.OpenCacheForWrite(desc.c_str());
        auto marker = MakeMarker(1.0, 1.0);
        // The host carries on after the failed open. The add must do nothing, and the save must
        // return 0 and leave the bytes alone, since writing here would destroy a file that
        // somebody may still repair.
        builder.AddFeatureToCache(marker.get());
        EXPECT_EQ(builder.SaveCacheInfo(), 0) << c.what;
        EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"cache.xml"}) << c.what;
        EXPECT_EQ(ovtest::ReadFileBytes(desc), c.bytes) << c.what;
    }
}

TEST(FeatureCacheDescription, MissingFolderLeavesNoTrace)
{
    ovtest::TempDir dir;
    const std::string desc = dir.file("missing/cache.xml");
    OVMarkerCacheBuilder builder;
    builder.SetBeginLevel(0);
    builder.SetEndLevel(0);
    builder.OpenCacheForWrite(desc.c_str());
    auto marker = MakeMarker(1.0, 1.0);
    builder.AddFeatureToCache(marker.get());
    // The builder does not create the description's folder, so there is nowhere to save and the
    // result is 0. The last check looks for the folder itself, because ListFiles reports files and
    // would not show an empty one.
    EXPECT_EQ(builder.SaveCacheInfo(), 0);
    EXPECT_TRUE(ListFiles(dir.path()).empty());
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

TEST(FeatureCacheDescription, ReopeningOnAnotherCacheStartsItAfresh)
{
    ovtest::TempDir a, b;
    OVMarkerCacheBuilder builder;
    builder.SetBeginLevel(1);
    builder.SetEndLevel(1);
    builder.OpenCacheForWrite(a.file("cache.xml").c_str());
    auto m1 = MakeMarker(0.0, 0.0);
    builder.AddFeatureToCache(m1.get());
    // Adding the same marker twice brings the first cache's counter to 2, so an id carried over to
    // the second cache would show up as 3.
    builder.AddFeatureToCache(m1.get());
    ASSERT_EQ(builder.SaveCacheInfo(), 1);

    builder.OpenCacheForWrite(b.file("cache.xml").c_str());
    // This longitude falls in column 0, as (-100 + 180) / 180 is below 1, while the first cache
    // used column 1. A level record carried over would then read 0 to 1 instead of 0 to 0.
    auto m2 = MakeMarker(-100.0, 0.0);
    builder.AddFeatureToCache(m2.get());
    ASSERT_EQ(builder.SaveCacheInfo(), 1);
    EXPECT_EQ(m2->GetID(), 1); // B counts from its own 0
    const Description d = ReadDescription(b.file("cache.xml"));
    EXPECT_EQ(d.text.at("LocalPath"), "./");
    EXPECT_EQ(d.levels, (std::vector<std::vector<int>>{{1, 0, 0, 1, 1}}));
    EXPECT_EQ(ListFiles(b.path()), (std::vector<std::string>{"1/1/0.xft", "cache.xml"}));
    EXPECT_EQ(ListFiles(a.path()), (std::vector<std::string>{"1/1/1.xft", "cache.xml"}));
}

// Ids never repeat: a description that lost its "MaxID" gets it back in its place, and a counter
// at the largest id places nothing more rather than wrapping round.
TEST(FeatureCacheDescription, IdsNeverRepeatAcrossRuns)
{
    {
        ovtest::TempDir dir;
        const std::string desc = dir.file("cache.xml");
        ovtest::WriteFileBytes(desc, "<?xml version=\"1.0\"?>\n<DataDefine><Type>FeatureCache</Type><Name/>"
                                     "<Version>1.0</Version><FileExt>xft</FileExt><LocalPath>./</LocalPath>"
                                     "<NetPath/><Range><BeginLevel>2</BeginLevel><EndLevel>2</EndLevel></Range>"
                                     "</DataDefine>\n");
        // The second run has to take up the counter that the first one saved: ids 1 and 2, then 3
        // and 4.
        for (int run = 0; run < 2; ++run) {
            OVMarkerCacheBuilder builder;
            builder.OpenCacheForWrite(desc.c_str());
            for (int i = 0; i < 2; ++i) {
                auto m = MakeMarker(1.0, 1.0);
                builder.AddFeatureToCache(m.get());
            }
            ASSERT_EQ(builder.SaveCacheInfo(), 1);
        }
        const Description d = ReadDescription(desc);
        EXPECT_EQ(d.text.at("MaxID"), "4");
        const std::vector<std::string> order = {"Type", "Name", "Version", "MaxID", "FileExt", "LocalPath",
                                                "NetPath", "Range", "Levels"};
        // Only the first nine names are compared, so elements after Levels are left open. What
        // counts is that MaxID is back between Version and FileExt and not appended at the end.
        EXPECT_TRUE(std::equal(order.begin(), order.end(), d.childOrder.begin())) << d.childOrder.size();
        std::vector<long long> ids;
        for (const auto& t : ReadTiles(dir.path()))
            for (const TileFeature& f : t.second.features)
                ids.push_back(f.id);
        // No sorting is needed: the range is level 2 alone and the point is the same, so all four
        // share one tile, where later features follow earlier ones.
        EXPECT_EQ(ids, (std::vector<long long>{1, 2, 3, 4}));
    }
    {
        ovtest::TempDir dir;
        const std::string desc = dir.file("cache.xml");
        // The largest 32-bit signed integer, so one more id would overflow the counter.
        WriteDescription(desc, "./", kFullRange, "2147483647");
        OVMarkerCacheBuilder builder;
        builder.OpenCacheForWrite(desc.c_str());
        auto m = MakeMarker(1.0, 1.0);
        builder.AddFeatureToCache(m.get());
        EXPECT_EQ(m->GetID(), 0);
        EXPECT_TRUE(ReadTiles(dir.path()).empty());
        // A used-up counter is no error for the save: it succeeds and writes the same MaxID back.
        ASSERT_EQ(builder.SaveCacheInfo(), 1);
        EXPECT_EQ(ReadDescription(desc).text.at("MaxID"), "2147483647");
    }
}

// Features a host added to an open cache keep their ids and levels when the cache is opened again
// (BuildCacheByDatasets opens it once more).
TEST(FeatureCacheDescription, ReopeningTheOpenCacheKeepsWhatWasPlaced)
{
    ovtest::TempDir data, dir;
    ASSERT_TRUE(WritePointLayer("GeoJSON", data.file("p.geojson"), {{"fromData", -100.0, 0.0, ""}}));
    const std::string desc = dir.file("cache.xml");
    OVMarkerCacheBuilder builder;
    builder.SetBeginLevel(1);
    builder.SetEndLevel(1);
    builder.OpenCacheForWrite(desc.c_str());
    // These two take ids 1 and 2, and no SaveCacheInfo follows before the build opens the cache
    // again. A counter reread from the file at that point would hand out the same ids twice.
    for (int i = 0; i < 2; ++i) {
        auto m = MakeMarker(10.0, 0.0);
        builder.AddFeatureToCache(m.get());
    }
    builder.AddDataset(data.file("p.geojson").c_str());
    builder.BuildCacheByDatasets();

    std::vector<long long> ids;
    for (const auto& t : ReadTiles(dir.path()))
        for (const TileFeature& f : t.second.features)
            ids.push_back(f.id);
    // Tiles are read in the order of their keys, so column 0 with id 3 comes before column 1 with
    // ids 1 and 2. Sorting turns 3, 1, 2 into the expected order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<long long>{1, 2, 3}));
    const Description d = ReadDescription(desc);
    EXPECT_EQ(d.text.at("MaxID"), "3");
    // Column 1 comes from the host's markers at 10 and column 0 from the dataset's point at -100.
    // The span 0 to 1 shows that both were counted.
    EXPECT_EQ(d.levels, (std::vector<std::vector<int>>{{1, 0, 1, 1, 1}}));
}
