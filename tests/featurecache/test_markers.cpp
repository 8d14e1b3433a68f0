// Marker placement: the tile rules by fill and level range, ids, dropped and ignored features, and
// whole datasets (a shapefile and a GeoJSON file written by OGR) through the plug-ins.
#include "fcfixtures.h"
#include "ovfeaturefolder.h"
#include "ovfeaturelist.h"
#include "ovfile.h"
#include "ovgeopolygon3d.h"
#include "ovmarkercachebuilder.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace OVC;
using namespace fctest;

namespace {

// A marker cache in its own temporary folder, opened for writing on construction and read back
// from disk. The checks look at the files, not at the builder's state, and work before any
// SaveCacheInfo because tiles are written as markers are added.
struct MarkerCache
{
    explicit MarkerCache(int nBegin, int nEnd, int nCapacity = 10, unsigned char bSkip = 0)
    {
        builder.SetBeginLevel(nBegin);
        builder.SetEndLevel(nEnd);
        builder.SetMaxCountOneTile(nCapacity);
        builder.SetSkipWhenFill(bSkip);
        // Opened last, so that the levels, capacity and skip setting are in place when the new
        // description is written.
        builder.OpenCacheForWrite(desc().c_str());
    }
    std::string desc() const { return dir.file("cache.xml"); }
    void Add(double lon, double lat, const std::string& name = "")
    {
        // The marker is freed when this returns. A test that needs the id given to a marker must
        // make the marker itself and call the builder directly.
        auto m = MakeMarker(lon, lat, name);
        builder.AddFeatureToCache(m.get());
    }
    std::map<TileKey, Tile> Tiles() const { return ReadTiles(dir.path()); }
    // Reads the whole folder again on each call, so the result is current after every add. A tile
    // without a file counts as 0.
    int CountAt(int level, int row, int col) const
    {
        const auto tiles = Tiles();
        const auto it = tiles.find(TileKey(level, row, col));
        return it == tiles.end() ? 0 : it->second.count;
    }

    // The folder is declared before the builder, so it is built first and destroyed last: the
    // constructor needs its path, and the builder never outlives it.
    ovtest::TempDir dir;
    OVMarkerCacheBuilder builder;
};

} // namespace

TEST(MarkerPlacement, TileOfAPointAtALevel)
{
    // A tile spans 360 / 2^level degrees, and rows are counted from -180 although latitudes start
    // at -90. At level 3 (45 degrees) the globe therefore covers rows 2 to 5 only. Longitude 180
    // gives 360 / 45 = 8 and is held at column 7; latitude 90 gives 270 / 45 = 6 and is held at
    // row 5.
    struct Case { double lon, lat; int level, row, col; };
    const Case cases[] = {
        {0.0, 0.0, 3, 4, 4},       {0.0, 0.0, 4, 8, 8},     {0.0, 0.0, 10, 512, 512},
        {180.0, 0.0, 3, 4, 7},     // the east edge stays in the last column
        {0.0, 90.0, 3, 5, 4},      // the pole stays in the top row of the globe
        {-180.0, -90.0, 3, 2, 0},
        {0.0, 0.0, 0, 0, 0},       {116.39, 39.91, 18, 160133, 215824},
    };
    for (const Case& c : cases) {
        // Capacity 0 sends the marker to the end level, so c.level alone decides the tile although
        // the range starts at 0.
        MarkerCache cache(0, c.level, 0);
        cache.Add(c.lon, c.lat);
        const auto tiles = cache.Tiles();
        ASSERT_EQ(tiles.size(), 1u) << c.lon << "," << c.lat << " L" << c.level;
        EXPECT_EQ(tiles.begin()->first, TileKey(c.level, c.row, c.col)) << c.lon << "," << c.lat << " L" << c.level;
    }
}

TEST(MarkerPlacement, FillsLowLevelsFirstAndTakesTheLeastFullTile)
{
    {
        // Room for two in a tile: the first two markers fill level 5, the third moves on to level
        // 6, and level 7 gets no file.
        MarkerCache cache(5, 7, 2);
        for (int i = 0; i < 3; ++i)
            cache.Add(10.0, 10.0);
        const TileKey l5 = TileOf(10.0, 10.0, 5), l6 = TileOf(10.0, 10.0, 6);
        const auto tiles = cache.Tiles();
        ASSERT_EQ(tiles.size(), 2u);
        EXPECT_EQ(tiles.at(l5).count, 2);
        EXPECT_EQ(tiles.at(l6).count, 1);
    }
    // Counts 4 and 3 at capacity 3: the next goes to the less full level 6; with 3 and 3, to 5.
    struct Case { int at5, at6, expectLevel; };
    for (const Case& c : {Case{4, 3, 6}, Case{3, 3, 5}}) {
        MarkerCache cache(5, 6, 0);
        // Sets up the counts level by level. While the capacity is 0, markers go to the end level,
        // so an end level of 5 and then of 6 puts exactly at5 and at6 markers in the two tiles.
        cache.builder.SetEndLevel(5);
        for (int i = 0; i < c.at5; ++i)
            cache.Add(10.0, 10.0);
        cache.builder.SetEndLevel(6);
        for (int i = 0; i < c.at6; ++i)
            cache.Add(10.0, 10.0);
        // Raising the capacity to 3 only now makes both tiles full, so the next marker has to
        // choose between full ones. A tie goes to the lower level.
        cache.builder.SetMaxCountOneTile(3);
        cache.Add(10.0, 10.0, "next");
        const auto tiles = cache.Tiles();
        const Tile& chosen = tiles.at(TileOf(10.0, 10.0, c.expectLevel));
        // A new feature is appended to its tile, so the marker just added must be the last one
        // there.
        EXPECT_EQ(chosen.features.back().name, "next") << c.at5 << "/" << c.at6;
        EXPECT_EQ(tiles.at(TileOf(10.0, 10.0, 5)).count, c.at5 + (c.expectLevel == 5 ? 1 : 0));
        EXPECT_EQ(tiles.at(TileOf(10.0, 10.0, 6)).count, c.at6 + (c.expectLevel == 6 ? 1 : 0));
    }
}

TEST(MarkerPlacement, FullRangeDropsWithSkipButStillUsesAnId)
{
    // One marker per tile and skipping turned on: the first takes level 2, the second level 3, and
    // the third finds no room and is dropped.
    MarkerCache cache(2, 3, 1, 1);
    cache.Add(50.0, 50.0);
    cache.Add(50.0, 50.0);
    auto third = MakeMarker(50.0, 50.0, "dropped");
    cache.builder.AddFeatureToCache(third.get());
    EXPECT_EQ(third->GetID(), 3);
    // The id is set on the geometry as well as on the feature, even for a marker that ends up in
    // no tile.
    EXPECT_EQ(third->GetGeometry()->GetID(), 3);
    const auto tiles = cache.Tiles();
    ASSERT_EQ(tiles.size(), 2u);
    for (const auto& t : tiles)
        EXPECT_EQ(t.second.count, 1);
    ASSERT_EQ(cache.builder.SaveCacheInfo(), 1);
    // The counter includes the dropped marker, so MaxID can be higher than the number of features
    // in the tiles, here 3 against 2.
    EXPECT_EQ(ReadDescription(cache.desc()).text.at("MaxID"), "3");
}

TEST(MarkerPlacement, CapacityZeroPutsEverythingAtTheEndLevel)
{
    // The 25 markers go past the fixture's usual capacity of 10, which shows that 0 means no limit
    // rather than no room.
    MarkerCache cache(3, 6, 0);
    for (int i = 0; i < 25; ++i)
        cache.Add(-20.0, 30.0);
    const auto tiles = cache.Tiles();
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles.begin()->first, TileOf(-20.0, 30.0, 6));
    EXPECT_EQ(tiles.begin()->second.count, 25);
    EXPECT_EQ(tiles.begin()->second.elements, 25);
}

TEST(MarkerPlacement, UntouchedLevelRangeUsesTileZeroOrDrops)
{
    // Neither level is set here. Without skipping, the marker falls back on tile 0/0/0, which
    // covers the whole globe; with skipping it is dropped. It takes id 1 both ways.
    for (unsigned char bSkip : {0, 1}) {
        ovtest::TempDir dir;
        OVMarkerCacheBuilder builder;
        builder.SetSkipWhenFill(bSkip);
        builder.OpenCacheForWrite(dir.file("cache.xml").c_str());
        auto m = MakeMarker(120.0, 30.0);
        builder.AddFeatureToCache(m.get());
        EXPECT_EQ(m->GetID(), 1);
        const auto tiles = ReadTiles(dir.path());
        if (bSkip) {
            EXPECT_TRUE(tiles.empty());
        } else {
            ASSERT_EQ(tiles.size(), 1u);
            EXPECT_EQ(tiles.begin()->first, TileKey(0, 0, 0));
        }
    }
}

TEST(MarkerPlacement, OtherFeaturesAreIgnoredWithoutAnId)
{
    MarkerCache cache(1, 1);
    OVFeature noGeometry;
    cache.builder.AddFeatureToCache(&noGeometry);
    OVFeature polygon;
    polygon.SetGeometryDirectly(new OVGeoPolygon3D());
    cache.builder.AddFeatureToCache(&polygon);
    cache.builder.AddFeatureToCache(nullptr);
    // Marker types other than 300 are placed too. This one gets id 1, which shows that the three
    // calls before it used none.
    auto label = MakeMarker(1.0, 1.0, "label", 301);
    cache.builder.AddFeatureToCache(label.get());
    EXPECT_EQ(label->GetID(), 1);
    EXPECT_EQ(polygon.GetID(), 0);
    // Positions off the globe use an id but go nowhere.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Not a number, a longitude past 180 and a latitude below -90. These are markers, so unlike
    // the polygon they take ids 2, 3 and 4, which is why MaxID ends at 4 with a single feature
    // written.
    for (auto pos : {std::make_pair(nan, 0.0), std::make_pair(200.0, 0.0), std::make_pair(0.0, -91.0)}) {
        auto m = MakeMarker(pos.first, pos.second);
        cache.builder.AddFeatureToCache(m.get());
    }
    const auto tiles = cache.Tiles();
    ASSERT_EQ(tiles.size(), 1u);
    ASSERT_EQ(tiles.begin()->second.features.size(), 1u);
    EXPECT_EQ(tiles.begin()->second.features[0].type, 301);
    EXPECT_EQ(tiles.begin()->second.features[0].name, "label");
    ASSERT_EQ(cache.builder.SaveCacheInfo(), 1);
    EXPECT_EQ(ReadDescription(cache.desc()).text.at("MaxID"), "4");
}

TEST(MarkerPlacement, FoldersAreWalkedDepthFirstInOrder)
{
    // Level 0 has one tile and capacity 0 sets no limit, so all the markers share a file and their
    // order in it is the order of the walk.
    MarkerCache cache(0, 0, 0);
    cache.builder.SetEndLevel(0);
    OVFeatureList list(1);
    list.Add(MakeMarker(1.0, 1.0, "a").release());
    auto* pOuter = new OVFeatureFolder();
    pOuter->AddFeature(MakeMarker(2.0, 2.0, "b").release());
    auto* pInner = new OVFeatureFolder();
    pInner->AddFeature(MakeMarker(3.0, 3.0, "c").release());
    pOuter->AddFeature(pInner);
    pOuter->AddFeature(MakeMarker(4.0, 4.0, "d").release());
    list.Add(pOuter);
    // A null entry must be passed over without using an id; otherwise the marker after it would
    // get 6 instead of 5.
    list.Add(nullptr);
    list.Add(MakeMarker(5.0, 5.0, "e").release());
    cache.builder.AddFeaturesToCache(&list);
    cache.builder.AddFeaturesToCache(nullptr);
    const auto tiles = cache.Tiles();
    ASSERT_EQ(tiles.size(), 1u);
    std::string order;
    for (const TileFeature& f : tiles.begin()->second.features)
        order += f.name + std::to_string(f.id);
    // Names and ids are checked together: c sits in the inner folder and comes between b and d, so
    // a folder is walked to its end where it stands and not put off until later.
    EXPECT_EQ(order, "a1b2c3d4e5");
}

// Expected tiles by the fill rule, counted independently of the builder.
static std::map<std::string, TileKey> Simulate(const std::vector<PointItem>& points, int nBegin, int nEnd,
                                               int nCapacity, std::map<TileKey, int>& counts)
{
    // Points must come in the order the builder gets them, as each one changes the counts for the
    // next, and their names must be unique because they are the keys. The capacity must be above
    // 0: at 0 this would look for the least full tile, whereas the builder goes to the end level.
    std::map<std::string, TileKey> where;
    for (const PointItem& p : points) {
        TileKey best;
        // Stays -1 until a full tile has been seen. Later ones replace it only when their count is
        // strictly smaller, so on a tie the lower level is kept.
        int bestCount = -1;
        bool placed = false;
        for (int l = nBegin; l <= nEnd && !placed; ++l) {
            const TileKey k = TileOf(p.lon, p.lat, l);
            const int n = counts[k];
            if (n < nCapacity) {
                best = k;
                // The first level with room ends the search, even if a full tile was noted before
                // it.
                placed = true;
            } else if (bestCount < 0 || n < bestCount) {
                best = k;
                bestCount = n;
            }
        }
        // Counts the point wherever it went, so a full tile grows past the capacity.
        ++counts[best];
        where[p.name] = best;
    }
    return where;
}

TEST(MarkerDatasets, ShapefileAndGeoJsonPointsEachLandInTheirOneTile)
{
    ovtest::TempDir data;
    std::vector<PointItem> shpPoints, jsonPoints;
    // The points lie so close together that levels 6 to 8 each put them all in one tile. At level
    // 9 (0.703125 degrees) the column edge at 116.015625 parts them into columns 420 and 421.
    for (int i = 0; i < 12; ++i)
        shpPoints.push_back({"s" + std::to_string(i), 116.0 + 0.01 * i, 39.0 + 0.02 * (i % 3), ""});
    for (int i = 0; i < 9; ++i)
        jsonPoints.push_back({"j" + std::to_string(i), 116.005 + 0.3 * (i % 2), 39.01, ""});
    ASSERT_TRUE(WritePointLayer("ESRI Shapefile", data.file("points.shp"), shpPoints));
    ASSERT_TRUE(WritePointLayer("GeoJSON", data.file("points.geojson"), jsonPoints));

    ovtest::TempDir cacheDir;
    const std::string desc = cacheDir.file("markers.xml");
    OVMarkerCacheBuilder builder(desc.c_str());
    builder.SetBeginLevel(6);
    builder.SetEndLevel(9);
    builder.SetMaxCountOneTile(4);
    builder.AddDataset(data.file("points.shp").c_str());
    // The missing file stands between two good ones, so the GeoJSON points show that the run goes
    // on after a dataset it cannot open.
    builder.AddDataset(data.file("missing.shp").c_str());
    builder.AddDataset(data.file("points.geojson").c_str());
    builder.BuildCacheByDatasets();

    // Same order as the AddDataset calls, since the fill depends on who comes first. s0 to s11
    // fill levels 6, 7 and 8 with four each, and j0 to j7 fill both level 9 tiles. j8 finds four
    // in every tile it could use and goes to level 6, which then holds 5.
    std::vector<PointItem> all = shpPoints;
    all.insert(all.end(), jsonPoints.begin(), jsonPoints.end());
    std::map<TileKey, int> expectCounts;
    const auto expected = Simulate(all, 6, 9, 4, expectCounts);

    const auto tiles = ReadTiles(cacheDir.path());
    std::map<std::string, int> seen;
    std::map<TileKey, int> counts;
    for (const auto& t : tiles) {
        EXPECT_EQ(t.second.count, t.second.elements) << "Count of a tile equals its features";
        counts[t.first] = t.second.count;
        for (const TileFeature& f : t.second.features) {
            ++seen[f.name];
            EXPECT_EQ(expected.at(f.name), t.first) << f.name;
            EXPECT_EQ(f.type, 300);
        }
    }
    for (const PointItem& p : all)
        EXPECT_EQ(seen[p.name], 1) << p.name << " is in exactly one tile";
    // Runs over the expected tiles, so one that is missing on disk shows as 0 and fails.
    for (const auto& e : expectCounts)
        EXPECT_EQ(counts[e.first], e.second);

    const Description d = ReadDescription(desc);
    EXPECT_EQ(d.text.at("MaxID"), std::to_string(all.size()));
    // Keyed by the level number in the first place of each record. The rest is BeginCol, EndCol,
    // BeginRow and EndRow, and each tile on disk has to lie within the record of its level.
    std::map<int, std::vector<int>> levels;
    for (const auto& rec : d.levels)
        levels[rec[0]] = rec;
    for (const auto& t : tiles) {
        const std::vector<int>& rec = levels.at(t.second.level);
        EXPECT_LE(rec[1], t.second.col);
        EXPECT_GE(rec[2], t.second.col);
        EXPECT_LE(rec[3], t.second.row);
        EXPECT_GE(rec[4], t.second.row);
    }
}

TEST(MarkerDatasets, IdsAndFillContinueFromOneRunToTheNext)
{
    ovtest::TempDir data;
    std::vector<PointItem> points;
    for (int i = 0; i < 5; ++i)
        points.push_back({"p" + std::to_string(i), 10.0, 20.0, ""});
    ASSERT_TRUE(WritePointLayer("GeoJSON", data.file("p.geojson"), points));
    ovtest::TempDir cacheDir;
    const std::string desc = cacheDir.file("cache.xml");
    // A new builder each time, so the second run knows the first only through the files. The first
    // run leaves 4 at level 3 and 1 at level 4. The second adds 3 at level 4, which fills it, and
    // 2 at level 5, which works only if it counts what the tiles already hold.
    for (int run = 0; run < 2; ++run) {
        OVMarkerCacheBuilder builder(desc.c_str());
        builder.SetBeginLevel(3);
        builder.SetEndLevel(5);
        builder.SetMaxCountOneTile(4);
        builder.AddDataset(data.file("p.geojson").c_str());
        builder.BuildCacheByDatasets();
    }
    std::vector<long long> ids;
    const auto tiles = ReadTiles(cacheDir.path());
    for (const auto& t : tiles)
        for (const TileFeature& f : t.second.features)
            ids.push_back(f.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<long long>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(tiles.at(TileOf(10.0, 20.0, 3)).count, 4);
    EXPECT_EQ(tiles.at(TileOf(10.0, 20.0, 4)).count, 4);
    EXPECT_EQ(tiles.at(TileOf(10.0, 20.0, 5)).count, 2);
    EXPECT_EQ(ReadDescription(desc).text.at("MaxID"), "10");
}

TEST(MarkerDatasets, DatasetsThatDoNotOpenAddNothing)
{
    ovtest::TempDir data;
    ovtest::WriteFileBytes(data.file("broken.shp"), "not a shapefile at all");
    ovtest::WriteFileBytes(data.file("broken.geojson"), "{\"type\": \"FeatureCollection\", \"features\": [");
    ovtest::WriteFileBytes(data.file("notes.txt"), "no plug-in for this");
    ASSERT_TRUE(WritePointLayer("GeoJSON", data.file("good.geojson"), {{"ok", 5.0, 5.0, ""}}));
    ovtest::TempDir cacheDir;
    OVMarkerCacheBuilder builder(cacheDir.file("cache.xml").c_str());
    builder.SetBeginLevel(2);
    builder.SetEndLevel(2);
    // The good dataset comes last, so its point lands only if each of the four failures before it
    // lets the run continue.
    for (const char* name : {"broken.shp", "broken.geojson", "notes.txt", "nothing.shp", "good.geojson"})
        builder.AddDataset(data.file(name).c_str());
    builder.BuildCacheByDatasets();
    const auto tiles = ReadTiles(cacheDir.path());
    ASSERT_EQ(tiles.size(), 1u);
    ASSERT_EQ(tiles.begin()->second.features.size(), 1u);
    EXPECT_EQ(tiles.begin()->second.features[0].name, "ok");
    // The description and one tile: the failed datasets leave no files of their own.
    EXPECT_EQ(ListFiles(cacheDir.path()).size(), 2u);
}

TEST(MarkerDatasets, UnreadableTileIsNotOverwritten)
{
    MarkerCache cache(2, 2);
    const TileKey k = TileOf(5.0, 5.0, 2);
    const std::string folder = cache.dir.file(std::to_string(std::get<0>(k)));
    // Creates the level folder and the row folder below it in one call, as the cache has no tile
    // yet. For (5, 5) at level 2 the tile is 2/2/2.xft.
    ASSERT_TRUE(OVFile::MkDirEx((folder + "/" + std::to_string(std::get<1>(k))).c_str()));
    const std::string tile = folder + "/" + std::to_string(std::get<1>(k)) + "/" + std::to_string(std::get<2>(k)) + ".xft";
    ovtest::WriteFileBytes(tile, "<Features><Count>1</Count><Feature>");
    cache.Add(5.0, 5.0);
    // The file breaks off inside a feature. Replacing it with a tile holding the new marker would
    // lose what it still contains, so the marker goes unwritten and the bytes stay.
    EXPECT_EQ(ovtest::ReadFileBytes(tile), "<Features><Count>1</Count><Feature>");
}

// Features of a dataset without a usable geometry take no id and no tile; the others keep the
// ids in their order.
TEST(MarkerDatasets, FeaturesWithoutGeometryAreSkipped)
{
    ovtest::TempDir data;
    // Two usable points stand between a null geometry, an empty MultiPoint and a line. If one of
    // those used an id, b would not get 2. This differs from a point off the globe, which does use
    // one.
    ovtest::WriteFileBytes(data.file("mixed.geojson"),
                           "{\"type\": \"FeatureCollection\", \"features\": ["
                           "{\"type\": \"Feature\", \"properties\": {\"name\": \"none\"}, \"geometry\": null},"
                           "{\"type\": \"Feature\", \"properties\": {\"name\": \"a\"},"
                           " \"geometry\": {\"type\": \"Point\", \"coordinates\": [5.0, 5.0]}},"
                           "{\"type\": \"Feature\", \"properties\": {\"name\": \"empty\"},"
                           " \"geometry\": {\"type\": \"MultiPoint\", \"coordinates\": []}},"
                           "{\"type\": \"Feature\", \"properties\": {\"name\": \"line\"},"
                           " \"geometry\": {\"type\": \"LineString\", \"coordinates\": [[0, 0], [1, 1]]}},"
                           "{\"type\": \"Feature\", \"properties\": {\"name\": \"b\"},"
                           " \"geometry\": {\"type\": \"Point\", \"coordinates\": [5.0, 5.0]}}]}");
    ovtest::TempDir cacheDir;
    OVMarkerCacheBuilder builder(cacheDir.file("cache.xml").c_str());
    builder.SetBeginLevel(2);
    builder.SetEndLevel(2);
    builder.AddDataset(data.file("mixed.geojson").c_str());
    builder.BuildCacheByDatasets();
    const auto tiles = ReadTiles(cacheDir.path());
    ASSERT_EQ(tiles.size(), 1u);
    const Tile& tile = tiles.begin()->second;
    EXPECT_EQ(tile.count, 2);
    ASSERT_EQ(tile.features.size(), 2u);
    EXPECT_EQ(tile.features[0].name, "a");
    EXPECT_EQ(tile.features[0].id, 1);
    EXPECT_EQ(tile.features[1].name, "b");
    EXPECT_EQ(tile.features[1].id, 2);
    EXPECT_EQ(ReadDescription(cacheDir.file("cache.xml")).text.at("MaxID"), "2");
}

// Saving in the middle of a run keeps the host's level range: the next markers still spill into
// the levels above the ones used so far. The description holds the levels used.
TEST(MarkerPlacement, SavingKeepsTheLevelRangeToLookForRoom)
{
    MarkerCache cache(3, 5, 2);
    cache.Add(40.0, 40.0);
    ASSERT_EQ(cache.builder.SaveCacheInfo(), 1);
    // One marker has used level 3 alone, so the description says 3, while the builder must still
    // report the 5 it was given. Taking over the written value would leave no level to spill into.
    EXPECT_EQ(ReadDescription(cache.desc()).range.at("EndLevel"), "3");
    EXPECT_EQ(cache.builder.GetBeginLevel(), 3);
    EXPECT_EQ(cache.builder.GetEndLevel(), 5);
    // Five markers in all at two per tile: 2 at level 3, 2 at level 4 and 1 at level 5. Had the
    // save narrowed the range to level 3, all five would be there.
    for (int i = 0; i < 4; ++i)
        cache.Add(40.0, 40.0);
    ASSERT_EQ(cache.builder.SaveCacheInfo(), 1);
    for (int level : {3, 4, 5}) {
        const TileKey k = TileOf(40.0, 40.0, level);
        EXPECT_EQ(cache.CountAt(level, std::get<1>(k), std::get<2>(k)), level == 5 ? 1 : 2) << level;
    }
    const Description d = ReadDescription(cache.desc());
    EXPECT_EQ(d.range.at("BeginLevel"), "3");
    EXPECT_EQ(d.range.at("EndLevel"), "5");
}
