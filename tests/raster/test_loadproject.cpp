// OVBuilderUtility::LoadProject: projection files, rasters and vector datasets written in the
// test, and everything that must register nothing.
#include "ovbuilderutility.h"
#include "ovpluginmanager.h"
#include "ovprojmanager.h"
#include "ovtestsupport.h"
#include "rasterfixtures.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <string>

using namespace OVC;
using rastertest::RasterLayout;
using rastertest::WriteLayer;
using rastertest::WriteRaster;

namespace {

// Gives the WKT that GDAL exports for a definition, as the expected text for projection files;
// empty when the export yields nothing. The exported buffer belongs to the caller, hence CPLFree.
std::string WktOf(const char* szDefinition)
{
    OGRSpatialReference srs;
    srs.SetFromUserInput(szDefinition);
    char* psz = nullptr;
    srs.exportToWkt(&psz);
    std::string wkt = psz ? psz : "";
    CPLFree(psz);
    return wkt;
}

// One 8 x 8 Byte band with its north-west corner at (x0, y0). Each pixel holds its own index, from
// 0 up to 7 * 8 + 7 = 63, so no value is clamped.
RasterLayout SmallRaster(const std::string& path, const char* szSrs, double x0, double y0, double step)
{
    RasterLayout s = rastertest::NorthUpLayout(path, szSrs, x0, y0, step, 8, 8, 1);
    s.value = [](int, int r, int c) { return double(r * 8 + c); };
    return s;
}

// Longitude in degrees of a projected point under the registered definition.
double LongitudeOf(int nID, double x, double y)
{
    OVProjManager* pManager = OVProjManager::Instance();
    // Leaves nID selected as the registry's current projection. EXPECT is used because ASSERT
    // cannot return from a function with a result.
    EXPECT_EQ(pManager->SetProject(nID), 1);
    return pManager->Inverse(x, y).x * 57.29577951308232;
}

// LoadProject's effect is visible only in the process-wide registry, so it is emptied before and
// after each test; the absolute counts checked below depend on that. The temporary directory
// belongs to the single test.
class LoadProject : public ::testing::Test
{
protected:
    void SetUp() override { OVProjManager::Instance()->Reset(); }
    void TearDown() override { OVProjManager::Instance()->Reset(); }
    int Count() const { return OVProjManager::Instance()->GetProjectCount(); }
    std::string Definition(int nID) const
    {
        OVProjectItem item;
        EXPECT_EQ(OVProjManager::Instance()->GetProjectItem(nID, item), 1);
        return item.m_strDefinition.str();
    }
    ovtest::TempDir dir;
};

} // namespace

TEST_F(LoadProject, ProjectionFileRegistersItsText)
{
    const std::string wkt = WktOf("EPSG:32633");
    // The file ends in a newline but the definition is compared with the bare WKT, so the trailing
    // line break must be gone by the time the text is registered.
    ovtest::WriteFileBytes(dir.file("zone.prj"), wkt + "\n");
    const int nID = OVBuilderUtility::LoadProject(dir.file("zone.prj").c_str());
    ASSERT_GE(nID, 1);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Definition(nID), wkt);
    // The central meridian of zone 33 is 15 degrees east.
    EXPECT_NEAR(LongitudeOf(nID, 500000.0, 0.0), 15.0, 1e-9);

    // A PROJ string in a file with any extension is a projection file too; each load is new.
    ovtest::WriteFileBytes(dir.file("merc.txt"), "+proj=merc +datum=WGS84 +units=m +no_defs");
    const int nMerc = OVBuilderUtility::LoadProject(dir.file("merc.txt").c_str());
    ASSERT_GE(nMerc, 1);
    EXPECT_NE(nMerc, nID);
    EXPECT_EQ(Count(), 2);
    EXPECT_NEAR(LongitudeOf(nMerc, 0.0, 0.0), 0.0, 1e-9);
}

TEST_F(LoadProject, RastersGiveTheirOwnProjection)
{
    RasterLayout utm = SmallRaster(dir.file("utm.tif"), "EPSG:32633", 500000.0, 5340000.0, 100.0);
    ASSERT_TRUE(WriteRaster(utm));
    const int nID = OVBuilderUtility::LoadProject(utm.path.c_str());
    ASSERT_GE(nID, 1);
    EXPECT_EQ(Count(), 1);
    // The name UTM can only come from the CRS stored in the raster: neither the path "utm.tif" nor
    // the code "EPSG:32633" contains it in capitals.
    EXPECT_NE(Definition(nID).find("UTM"), std::string::npos);
    EXPECT_NEAR(LongitudeOf(nID, 500000.0, 5340000.0), 15.0, 1e-9);

    // The upper-case name and the longer extension check that a raster is recognised by more than
    // a lower-case ".tif".
    RasterLayout ll = SmallRaster(dir.file("LL.TIFF"), "EPSG:4326", 10.0, 52.0, 0.1);
    ASSERT_TRUE(WriteRaster(ll));
    const int nGeo = OVBuilderUtility::LoadProject(ll.path.c_str());
    ASSERT_GE(nGeo, 1);
    EXPECT_NE(Definition(nGeo).find("WGS"), std::string::npos);
}

TEST_F(LoadProject, VectorDatasetsGiveTheirLayersProjection)
{
    const std::string shp = dir.file("pts.shp");
    // With a CRS given, the shapefile driver writes a .prj beside the .shp; the test for missing
    // projections passes null to leave it out.
    ASSERT_TRUE(WriteLayer("ESRI Shapefile", shp, "EPSG:32633", wkbPoint, {{"a", "POINT (500000 0)"}}));
    const int nID = OVBuilderUtility::LoadProject(shp.c_str());
    ASSERT_GE(nID, 1);
    EXPECT_EQ(Count(), 1);
    EXPECT_NEAR(LongitudeOf(nID, 500000.0, 0.0), 15.0, 1e-9);

    const std::string gpkg = dir.file("things.gpkg");
    ASSERT_TRUE(WriteLayer("GPKG", gpkg, "EPSG:3857", wkbPoint, {{"a", "POINT (0 0)"}}));
    const int nMerc = OVBuilderUtility::LoadProject(gpkg.c_str());
    ASSERT_GE(nMerc, 1);
    // Half the width of the Web Mercator world, pi * 6378137 = 20037508.34 m, lies at longitude
    // 180.
    EXPECT_NEAR(LongitudeOf(nMerc, 20037508.342789244, 0.0), 180.0, 1e-7);

    // GeoJSON is text, but not a projection file: its plug-in says WGS 84.
    const std::string json = dir.file("things.geojson");
    ASSERT_TRUE(WriteLayer("GeoJSON", json, "EPSG:4326", wkbPoint, {{"a", "POINT (1 2)"}}));
    const int nJson = OVBuilderUtility::LoadProject(json.c_str());
    ASSERT_GE(nJson, 1);
    EXPECT_NE(Definition(nJson).find("WGS"), std::string::npos);
    EXPECT_EQ(Count(), 3);
}

// Each input must return 0, leave the registry empty and print nothing, since a caller may offer
// files that hold no projection at all.
TEST_F(LoadProject, NothingRegisteredWithoutAProjection)
{
    // A shapefile without its .prj, a PNG with only a world file, text under a raster extension,
    // an extension nobody serves, a missing file, a GeoPackage layer without a CRS, a GeoPackage
    // without layers, a truncated GeoTIFF.
    ASSERT_TRUE(WriteLayer("ESRI Shapefile", dir.file("bare.shp"), nullptr, wkbPoint, {{"a", "POINT (1 2)"}}));
    RasterLayout png = SmallRaster(dir.file("pic.png"), "", 10.0, 52.0, 0.1);
    png.driver = "PNG";
    ASSERT_TRUE(WriteRaster(png));
    ovtest::WriteFileBytes(dir.file("text.tif"), "this is not a raster\n");
    ovtest::WriteFileBytes(dir.file("data.xyz"), "1 2 3\n4 5 6\n");
    ovtest::WriteFileBytes(dir.file("noext"), "nothing here");
    ASSERT_TRUE(WriteLayer("GPKG", dir.file("nocrs.gpkg"), nullptr, wkbPoint, {{"a", "POINT (1 2)"}}));
    {
        GDALAllRegister();
        // WriteLayer always creates a layer, so the GeoPackage without one is made directly. It is
        // closed before LoadProject opens it.
        GDALDatasetH hEmpty = GDALCreate(GDALGetDriverByName("GPKG"), dir.file("empty.gpkg").c_str(), 0, 0, 0,
                                         GDT_Unknown, nullptr);
        ASSERT_NE(hEmpty, nullptr);
        GDALClose(hEmpty);
    }
    RasterLayout big = SmallRaster(dir.file("cut.tif"), "EPSG:32633", 500000.0, 5340000.0, 10.0);
    // 300 x 300 Byte pixels need 90000 bytes, so cutting the file to 300 removes nearly all of
    // them. The pattern now reaches 299 * 8 + 299 = 2691 and is clamped, which does not matter
    // because the pixels are not compared.
    big.width = big.height = 300;
    ASSERT_TRUE(WriteRaster(big));
    rastertest::TruncateFile(big.path, 300);

    const char* const names[] = {"bare.shp", "pic.png", "text.tif", "data.xyz", "noext",
                                 "missing.prj", "missing.tif", "nocrs.gpkg", "empty.gpkg", "cut.tif", ""};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Results are kept and checked after both captures end: a failure message printed earlier
    // would land in the captured output and be lost from the report.
    int results[sizeof(names) / sizeof(names[0])];
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
        results[i] = OVBuilderUtility::LoadProject(dir.file(names[i]).c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
        EXPECT_EQ(results[i], 0) << names[i];
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

namespace {
// Counts destructor runs, the only sign the test has that LoadProject disposed of the plug-in it
// was given.
int g_nNeitherDeleted = 0;
// A plug-in that is neither a raster nor a vector accessor.
class NeitherPlugin : public OVPlugin
{
public:
    ~NeitherPlugin() override { ++g_nNeitherDeleted; }
    // A valid definition, so that a result of 0 must come from the plug-in's kind and not from a
    // lack of projection.
    OVString GetProjectString(const OVString&) override { return "EPSG:4326"; }
};
// Factory handed to the plug-in manager. Each call makes a new object, which the code that
// requested it has to delete.
OVPlugin* CreateNeither()
{
    return new NeitherPlugin;
}
} // namespace

TEST_F(LoadProject, PluginOfNeitherKindGivesZeroAndIsDeleted)
{
    // The content must not read as a projection: a definition is accepted under any extension, and
    // the plug-in would then not decide the result.
    ovtest::WriteFileBytes(dir.file("a.neither"), "payload");
    ASSERT_EQ(m_gPluginManager.RegisterPlugin("AccessorPlugin", "neither", &CreateNeither), nullptr);
    // The counter is global and would carry over when the test is repeated in one process.
    g_nNeitherDeleted = 0;
    EXPECT_EQ(OVBuilderUtility::LoadProject(dir.file("a.neither").c_str()), 0);
    // Exactly one: 0 would mean the plug-in leaked, or was never created.
    EXPECT_EQ(g_nNeitherDeleted, 1);
    EXPECT_EQ(Count(), 0);
    // The plug-in manager outlives the test, so the "neither" extension is taken out again for the
    // tests that follow.
    EXPECT_EQ(m_gPluginManager.UnregisterPlugin("AccessorPlugin", "neither"), 1);
}
