#include "nasafixture.h"
#include "ovfile.h"
#include "ovnetgetch.h"
#include "ovterrainaccessorfile.h"
#include "ovtestsupport.h"
#include "terrainhttpserver.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace OVC;
using terraintest::NasaDescription;

namespace {

short Gradient(int r, int c)
{
    return static_cast<short>(100 * r + c);
}

// A NASA-layout source whose NetPath points at an HTTP server on 127.0.0.1 that serves some tiles.
class DownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OVNetGetch::SetTimeouts(5, 20);
        data = dir.path() + "/tiles";
        desc.netPath = server.base();
        desc.levelEnd = 2;
    }
    void Open()
    {
        source.reset(new OVTerrainAccessorFile());
        source->OpenDataset(terraintest::WriteNasaDescription(dir.path(), desc).c_str());
    }
    terraintest::HttpServer server;
    ovtest::TempDir dir;
    std::string data;
    NasaDescription desc;
    std::unique_ptr<OVTerrainAccessorFile> source;
};

} // namespace

TEST(TerrainAccessorFile, ReadsTheDescriptionInItsOrder)
{
    ovtest::TempDir dir;
    NasaDescription d;
    d.name = "dem30";
    d.fileSize = "150";
    d.localPath = "  "; // blank: the description's own folder
    d.netPath = "example.invalid/dem";
    d.west = -10;
    d.east = 20;
    d.south = -5;
    d.north = 15;
    d.levelBegin = 1;
    d.levelEnd = 4;
    OVTerrainAccessorFile source;
    source.OpenDataset(terraintest::WriteNasaDescription(dir.path(), d).c_str());
    EXPECT_EQ(source.GetName(), OVString("dem30"));
    EXPECT_EQ(source.GetFileSize(), 150);
    EXPECT_EQ(source.GetFileExt(), OVString("bil"));
    EXPECT_EQ(source.GetNetPath(), OVString("example.invalid/dem"));
    EXPECT_EQ(source.GetDataDir(), OVString(dir.path().c_str()));
    EXPECT_DOUBLE_EQ(source.GetL0LonDeg(), 32.0);
    EXPECT_DOUBLE_EQ(source.GetWest(), -10);
    EXPECT_DOUBLE_EQ(source.GetEast(), 20);
    EXPECT_DOUBLE_EQ(source.GetSouth(), -5);
    EXPECT_DOUBLE_EQ(source.GetNorth(), 15);
    EXPECT_EQ(source.GetLevelBegin(), 1);
    EXPECT_EQ(source.GetLevelEnd(), 4);
    ASSERT_NE(source.GetTileServer(), nullptr);

    // Range children in any order; NetPath before FileExt is not seen (searches go forward).
    const std::string xml = "<?xml version=\"1.0\"?><DataDefine><Name>n</Name><FileSize>5</FileSize>"
                            "<NetPath>http://127.0.0.1:9/</NetPath><FileExt>.hgt</FileExt><LocalPath>./t/</LocalPath>"
                            "<L0LatDeg>10</L0LatDeg><L0LonDeg>10</L0LonDeg><Range><north>40</north><south>30</south>"
                            "<levelEnd>3</levelEnd><east>20</east><west>10</west><levelBegin>2</levelBegin></Range>"
                            "</DataDefine>";
    ovtest::WriteFileBytes(dir.file("other.xml"), xml);
    OVTerrainAccessorFile other;
    other.OpenDataset(dir.file("other.xml").c_str());
    EXPECT_TRUE(other.GetNetPath().IsEmpty());
    EXPECT_EQ(other.GetFileExt(), OVString("hgt")); // a leading dot is accepted and dropped
    EXPECT_DOUBLE_EQ(other.GetL0LonDeg(), 10.0);
    EXPECT_DOUBLE_EQ(other.GetNorth(), 40);
    EXPECT_DOUBLE_EQ(other.GetSouth(), 30);
    EXPECT_DOUBLE_EQ(other.GetEast(), 20);
    EXPECT_DOUBLE_EQ(other.GetWest(), 10);
    EXPECT_EQ(other.GetLevelBegin(), 2);
    EXPECT_EQ(other.GetLevelEnd(), 3);
    EXPECT_EQ(other.GetDataDir(), OVString((dir.path() + "/t").c_str()));
    EXPECT_NE(other.GetTileServer(), nullptr);
}

TEST(TerrainAccessorFile, UnusableDescriptionsGiveASourceWithoutData)
{
    struct Case { const char* what; void (*change)(NasaDescription&); };
    const Case cases[] = {
        {"FileSize 0", [](NasaDescription& d) { d.fileSize = "0"; }},
        {"FileSize missing", [](NasaDescription& d) { d.fileSize = "x"; }},
        {"FileSize huge", [](NasaDescription& d) { d.fileSize = "100000"; }},
        {"L0LonDeg 0", [](NasaDescription& d) { d.l0 = "0"; }},
        {"L0LonDeg negative", [](NasaDescription& d) { d.l0 = "-36"; }},
        {"FileExt climbing out", [](NasaDescription& d) { d.fileExt = "x/../../../evil"; }},
        {"FileExt with a separator", [](NasaDescription& d) { d.fileExt = "b/l"; }},
        {"FileExt too long", [](NasaDescription& d) { d.fileExt = "abcdefghi"; }},
        {"FileExt empty", [](NasaDescription& d) { d.fileExt = ""; }},
        {"levels reversed", [](NasaDescription& d) { d.levelBegin = 3; d.levelEnd = 1; }},
        {"level too deep", [](NasaDescription& d) { d.levelEnd = 40; }},
    };
    for (const Case& c : cases) {
        terraintest::HttpServer server;
        ovtest::TempDir dir;
        NasaDescription d;
        d.netPath = server.base();
        c.change(d);
        OVTerrainAccessorFile source;
        source.OpenDataset(terraintest::WriteNasaDescription(dir.path(), d).c_str());
        EXPECT_EQ(source.GetTileServer(), nullptr) << c.what;
        EXPECT_TRUE(source.GetLocalPath(0, 2, 6).IsEmpty()) << c.what;
        EXPECT_EQ(source.GetTerrainTile(0, 2, 6), nullptr) << c.what;
        EXPECT_EQ(source.GetTerrainTileData(0, 2, 6), nullptr) << c.what;
        EXPECT_EQ(source.GetTerrainTileAt(0, 1, 0, 0, 1, 33, 1.0f), nullptr) << c.what;
        EXPECT_EQ(server.requestCount(), 0) << c.what;
        // Nothing created: only the description is in the folder.
        int n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            (void)e;
            ++n;
        }
        EXPECT_EQ(n, 1) << c.what;
    }
    // No file, or not XML.
    OVTerrainAccessorFile missing;
    missing.OpenDataset("/nonexistent/dem.xml");
    EXPECT_EQ(missing.GetTileServer(), nullptr);
}

TEST(TerrainAccessorFile, RelativeLocalPathStaysInTheDescriptionsFolder)
{
    // The description lies two folders down; "outside" is a folder beside them that a relative
    // LocalPath must not reach, directly or through a folder link. An absolute LocalPath is the
    // host's own choice and stays allowed.
    namespace fs = std::filesystem;
    struct Case { const char* what; std::string localPath; bool usable; };
    for (int k = 0; k < 6; ++k) {
        terraintest::HttpServer server;
        ovtest::TempDir dir;
        const std::string descDir = dir.path() + "/a/b";
        fs::create_directories(descDir);
        fs::create_directories(dir.path() + "/outside");
        fs::create_directory_symlink(dir.path() + "/outside", descDir + "/link");
        const Case cases[] = {
            {"two levels up", "../../x", false},
            {"up and back down elsewhere", "./t/../../c/", false},
            {"through a folder link", "./link/t/", false},
            {"the link itself", "link", false},
            {"down and back up inside", "./t/../u/", true},
            {"absolute, elsewhere", dir.path() + "/outside/abs/", true},
        };
        const Case& c = cases[k];
        NasaDescription d;
        d.netPath = server.base();
        d.localPath = c.localPath;
        OVTerrainAccessorFile source;
        source.OpenDataset(terraintest::WriteNasaDescription(descDir, d).c_str());
        EXPECT_EQ(source.GetTileServer() != nullptr, c.usable) << c.what;
        // A tile the server does not have leaves a marker where the tiles go; a refused path
        // leaves no trace anywhere and asks the server nothing.
        EXPECT_EQ(source.GetTerrainTile(0, 2, 6), nullptr) << c.what;
        if (c.usable)
            continue;
        EXPECT_EQ(server.requestCount(), 0) << c.what;
        EXPECT_TRUE(fs::is_empty(dir.path() + "/outside")) << c.what;
        std::vector<std::string> entries;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            entries.push_back(e.path().lexically_relative(dir.path()).string());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"a", "a/b", "a/b/dem.xml", "a/b/link", "outside"})) << c.what;
    }
}

TEST(TerrainAccessorFile, RawReadersWorkBeforeAnyTileWasAsked)
{
    ovtest::TempDir dir;
    const std::string data = dir.path() + "/tiles";
    terraintest::WriteNasaTile(data, 0, 2, 6, 5, Gradient);
    const std::string tile = terraintest::NasaTilePath(data, 0, 2, 6);
    // Not opened: the buffers are made on demand, nothing is read.
    OVTerrainAccessorFile fresh;
    fresh.ResampleActualTerrainData();
    EXPECT_EQ(fresh.ReadTerrainFile(dir.file("missing.bil").c_str()), 0);
    // Opened: the first call may be the reader itself; it takes exactly FileSize x FileSize samples.
    OVTerrainAccessorFile source;
    source.OpenDataset(terraintest::WriteNasaDescription(dir.path(), NasaDescription()).c_str());
    EXPECT_EQ(source.ReadTerrainFile(tile.c_str()), 1);
    source.ResampleActualTerrainData();
    ovtest::WriteFileBytes(tile, ovtest::ReadFileBytes(tile).substr(1));
    EXPECT_EQ(source.ReadTerrainFile(tile.c_str()), 0);
}

TEST_F(DownloadTest, MissingTileIsFetchedFromTheServer)
{
    const std::string body = terraintest::NasaTileBytes(5, Gradient);
    server.Serve("/1/0005/0005_0012.bil", body);
    Open();
    const OVString path = source->GetLocalPath(1, 5, 12);
    EXPECT_EQ(path, OVString(terraintest::NasaTilePath(data, 1, 5, 12).c_str()));
    EXPECT_EQ(ovtest::ReadFileBytes(path.c_str()), body);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requestedPaths()[0], "/1/0005/0005_0012.bil");
    // Present now: no second request.
    EXPECT_EQ(source->GetLocalPath(1, 5, 12), path);
    EXPECT_EQ(server.requestCount(), 1);
    // Slot 1 reads FileSize x FileSize samples (5 x 5) and picks the nearest sample for 33 x 33.
    short* g = source->GetTerrainTile(1, 5, 12);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[32], Gradient(0, 4));          // column floor(32 x 5 / 33) = 4
    EXPECT_EQ(g[32 * 33], Gradient(4, 0));
    EXPECT_EQ(g[7 * 33 + 13], Gradient(1, 1)); // floor(7 x 5/33) = 1, floor(13 x 5/33) = 1
    short* d = source->GetTerrainTileData(1, 5, 12);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[24], Gradient(4, 4));
    delete[] d;
}

TEST_F(DownloadTest, FailedDownloadsLeaveOnlyAMarker)
{
    server.Serve("/0/0002/0002_0006.bil", terraintest::NasaTileBytes(5, Gradient), 20); // truncated
    server.Serve("/0/0002/0002_0007.bil", std::string(10, 'x'));                          // wrong size
    Open();
    struct Case { int row, col; const char* what; };
    const Case cases[] = {{2, 6, "truncated"}, {2, 7, "wrong size"}, {2, 8, "404"}};
    for (const Case& c : cases) {
        EXPECT_TRUE(source->GetLocalPath(0, c.row, c.col).IsEmpty()) << c.what;
        const std::string tile = terraintest::NasaTilePath(data, 0, c.row, c.col);
        EXPECT_FALSE(OVFile::IsExist(tile.c_str())) << c.what;
        const std::string marker = terraintest::NasaTilePath(data, 0, c.row, c.col, "dat");
        EXPECT_TRUE(OVFile::IsExist(marker.c_str())) << c.what;
        EXPECT_EQ(ovtest::ReadFileBytes(marker), "") << c.what;
    }
    // Only the markers are left in the row folder (no temporary files).
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(data + "/0/0002")) {
        EXPECT_EQ(e.path().extension(), ".dat");
        ++n;
    }
    EXPECT_EQ(n, 3);
    // A marker stops later attempts, even once the server has the tile.
    const int before = server.requestCount();
    server.Serve("/0/0002/0002_0008.bil", terraintest::NasaTileBytes(5, Gradient));
    EXPECT_TRUE(source->GetLocalPath(0, 2, 8).IsEmpty());
    EXPECT_EQ(source->GetTerrainTile(0, 2, 8), nullptr);
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(DownloadTest, LocalTilesLevelWindowAndShortFilesNeedNoNetwork)
{
    terraintest::WriteNasaTile(data, 0, 2, 6, 5, Gradient);
    terraintest::WriteNasaTile(data, 0, 2, 9, 5, [](int, int) { return static_cast<short>(9); });
    const std::string shortTile = terraintest::NasaTilePath(data, 0, 2, 9);
    ovtest::WriteFileBytes(shortTile, ovtest::ReadFileBytes(shortTile).substr(0, 30));
    desc.levelBegin = 1;
    Open();
    // Level 0 lies below the window: nothing, and no request.
    EXPECT_TRUE(source->GetLocalPath(0, 2, 6).IsEmpty());
    EXPECT_EQ(source->GetTerrainTile(0, 2, 6), nullptr);
    EXPECT_EQ(source->GetTerrainTileData(0, 2, 6), nullptr);
    EXPECT_TRUE(source->GetLocalPath(3, 2, 6).IsEmpty());
    desc.levelBegin = 0;
    Open();
    short* first = source->GetTerrainTile(0, 2, 6);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[32 * 33 + 32], Gradient(4, 4));
    // A short file gives no tile (not the previous tile's grid), nor does a longer one.
    EXPECT_EQ(source->GetTerrainTile(0, 2, 9), nullptr);
    EXPECT_EQ(source->GetTerrainTileData(0, 2, 9), nullptr);
    ovtest::WriteFileBytes(shortTile, terraintest::NasaTileBytes(5, Gradient) + "x");
    EXPECT_EQ(source->GetTerrainTile(0, 2, 9), nullptr);
    EXPECT_EQ(source->GetTerrainTileData(0, 2, 9), nullptr);
    // The grid of slot 1 is one buffer whose contents change with each call.
    terraintest::WriteNasaTile(data, 0, 3, 6, 5, [](int, int) { return static_cast<short>(-3); });
    short* second = source->GetTerrainTile(0, 3, 6);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second[0], -3);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(DownloadTest, NetPathSchemes)
{
    const std::string body = terraintest::NasaTileBytes(5, Gradient);
    server.Serve("/base/0/0002/0002_0006.bil", body);
    // Without a scheme "http://" goes in front.
    desc.netPath = "127.0.0.1:" + std::to_string(server.port()) + "/base";
    Open();
    EXPECT_FALSE(source->GetLocalPath(0, 2, 6).IsEmpty());
    EXPECT_EQ(server.requestCount(), 1);
    // "http://" anywhere: used unchanged.
    std::filesystem::remove_all(data);
    desc.netPath = server.base() + "/base";
    Open();
    EXPECT_FALSE(source->GetLocalPath(0, 2, 6).IsEmpty());
    EXPECT_EQ(server.requestCount(), 2);
    // "https://" is used unchanged too (this plain server cannot answer TLS: a marker results).
    std::filesystem::remove_all(data);
    desc.netPath = "https://127.0.0.1:" + std::to_string(server.port()) + "/base";
    Open();
    EXPECT_TRUE(source->GetLocalPath(0, 2, 6).IsEmpty());
    EXPECT_TRUE(OVFile::IsExist(terraintest::NasaTilePath(data, 0, 2, 6, "dat").c_str()));
    // "http://" standing inside another scheme's address keeps it unchanged, and that scheme is
    // not fetched: a file URL that names an existing tile copies nothing, a marker results.
    std::filesystem::remove_all(data);
    const std::string served = dir.path() + "/srv/http:";
    std::filesystem::create_directories(served + "/0/0002");
    ovtest::WriteFileBytes(served + "/0/0002/0002_0006.bil", body);
    desc.netPath = "file://" + dir.path() + "/srv/http://";
    const int nBefore = server.requestCount();
    Open();
    EXPECT_TRUE(source->GetLocalPath(0, 2, 6).IsEmpty());
    EXPECT_FALSE(OVFile::IsExist(terraintest::NasaTilePath(data, 0, 2, 6).c_str()));
    EXPECT_TRUE(OVFile::IsExist(terraintest::NasaTilePath(data, 0, 2, 6, "dat").c_str()));
    EXPECT_EQ(server.requestCount(), nBefore);
    // Without a NetPath nothing is fetched and no marker is left.
    std::filesystem::remove_all(data);
    desc.netPath = "";
    Open();
    EXPECT_TRUE(source->GetLocalPath(0, 2, 6).IsEmpty()); // no NetPath: no download, no marker
    EXPECT_FALSE(OVFile::IsExist(terraintest::NasaTilePath(data, 0, 2, 6, "dat").c_str()));
}
