// The OGR vector plug-in and the plug-in manager: vector datasets written with OGR in the test
// (shapefiles, GeoJSON, GeoPackage) read into features, their projection texts, built-in and
// test-registered plug-ins, and damaged input.
#include "ovfeature.h"
#include "ovfile.h"
#include "ovfeaturefolder.h"
#include "ovfeaturelist.h"
#include "ovgeomarker.h"
#include "ovgeomodel.h"
#include "ovgeopolygon3d.h"
#include "ovgeopolyline3d.h"
#include "ovogrfeatureaccessor.h"
#include "ovpluginmanager.h"
#include "ovrasterdataaccessor.h"
#include "ovtestsupport.h"
#include "rasterfixtures.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

using namespace OVC;
using rastertest::WriteLayer;

namespace {

// Collects the features in list order so that a test can index them. The pointers are borrowed:
// the list frees them, so it must outlive the vector, and the vector must be refilled after a
// list.reset().
std::vector<OVFeature*> Items(OVFeatureList& list)
{
    std::vector<OVFeature*> out;
    // GetNext hands back the feature and moves pos on, so the loop header has no step of its own.
    // An empty list is at its end from the start and gives an empty vector.
    for (OVFeatureList::POSITION pos = list.GetHeadPosition(); !list.IsEOF(pos);)
        out.push_back(list.GetNext(pos));
    return out;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and its
// own accessor, and no dataset or plug-in state is carried from one test to the next.
class VectorPlugin : public ::testing::Test
{
protected:
    ovtest::TempDir dir;
    OVOGRFeatureAccessor plugin;
};

} // namespace

TEST_F(VectorPlugin, GeoJsonPointsLinesPolygonsAndAttributes)
{
    const std::string path = dir.file("mixed.geojson");
    // Each entry is a name and a WKT text; a null text writes a feature without geometry. The
    // layer type is wkbUnknown because points, lines and polygons share the one layer.
    ASSERT_TRUE(WriteLayer("GeoJSON", path, "EPSG:4326", wkbUnknown,
                           {{"tower", "POINT (117.25 31.5)"},
                            {"mast", "POINT Z (117.5 31.75 42)"},
                            {"road", "LINESTRING (117 31, 117.5 31.5, 118 31)"},
                            {"river", "MULTILINESTRING ((1 2, 3 4), (5 6, 7 8, 9 10))"},
                            {"park", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (4 4, 6 4, 6 6, 4 4))"},
                            {"islands", "MULTIPOLYGON (((20 20, 21 20, 21 21, 20 20)), ((30 30, 32 30, 32 32, 30 30)))"},
                            {"wells", "MULTIPOINT (1 1, 2 2, 3 3)"},
                            {"nothing", nullptr}}));
    EXPECT_EQ(plugin.IsFeatureAccessor(), 1);
    EXPECT_EQ(plugin.IsRasterAccessor(), 0);
    // Find gives -1 when the text is absent, so this only asks that the projection text mentions
    // WGS somewhere, not that it has an exact wording.
    EXPECT_NE(plugin.GetProjectString(path.c_str()).Find("WGS"), -1);

    std::unique_ptr<OVFeatureList> list(plugin.LoadFeatures(path.c_str()));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->IsOwnsFeatures(), 1);
    std::vector<OVFeature*> f = Items(*list);
    // Stops the test here on a wrong count, because the checks below index f up to 7.
    ASSERT_EQ(f.size(), 8u);

    // Points: markers with positions in degrees; a 3-D point keeps its height.
    ASSERT_NE(f[0]->GetGeometry(), nullptr);
    EXPECT_EQ(f[0]->GetGeometry()->GetType(), 300);
    // x is the longitude and y the latitude. EPSG:4326 formally puts latitude first, so a reader
    // that followed the authority's axis order would fail here with (31.5, 117.25). The 2-D point
    // gets height 0.
    EXPECT_EQ(f[0]->GetGeometry()->GetPosition(), OVPoint3d(117.25, 31.5, 0.0));
    EXPECT_EQ(f[0]->GetGeometry()->GetAltitudeMode(), AM_ClampToGround);
    EXPECT_EQ(f[0]->GetName(), OVString("tower"));
    OVString v;
    // The return value 1 tells that the field was found. The value comes back as text whatever the
    // field's type, hence the comparison of an integer field with "10".
    EXPECT_EQ(f[0]->GetFieldValue("height", v), 1);
    EXPECT_EQ(v, OVString("10"));
    ASSERT_EQ(f[0]->GetFieldCount(), 2); // the unset real field is left out
    EXPECT_EQ(f[0]->GetFieldAttr(1)->m_fieldDef.m_nType, OVFieldAttr::FT_Integer);
    EXPECT_EQ(f[1]->GetGeometry()->GetPosition(), OVPoint3d(117.5, 31.75, 42.0));
    EXPECT_EQ(f[1]->GetGeometry()->GetAltitudeMode(), AM_Absolute);

    // Lines.
    auto* pRoad = dynamic_cast<OVGeoPolyline3D*>(f[2]->GetGeometry());
    // The cast gives null when the geometry is of another class, and the assertion ends the test
    // before the pointer is used. The same pattern guards the casts below.
    ASSERT_NE(pRoad, nullptr);
    EXPECT_EQ(pRoad->GetType(), 302);
    ASSERT_EQ(pRoad->GetSubCount(), 1);
    ASSERT_EQ(pRoad->GetSubPntCount(0), 3);
    EXPECT_EQ(pRoad->GetPoints(0)[1], OVPoint3d(117.5, 31.5, 0.0));
    // The rectangle's arguments run left, top, right, bottom. The road spans 117 to 118 in x and
    // 31 to 31.5 in y, so the top is 31.5 and the bottom 31.
    EXPECT_EQ(pRoad->GetGeoBounds(), OVRect2d(117.0, 31.5, 118.0, 31.0));
    auto* pRiver = dynamic_cast<OVGeoPolyline3D*>(f[3]->GetGeometry());
    ASSERT_NE(pRiver, nullptr);
    EXPECT_EQ(pRiver->GetSubCount(), 2);
    EXPECT_EQ(pRiver->GetSubPntCount(1), 3);
    // GetPoints(1) starts at the second line of the multi-line, so index 2 is that line's own
    // third point, (9, 10), not the third point of the whole geometry.
    EXPECT_EQ(pRiver->GetPoints(1)[2], OVPoint3d(9.0, 10.0, 0.0));

    // Polygons: every ring a part, closed as OGR gives it; multipolygons in one geometry.
    auto* pPark = dynamic_cast<OVGeoPolygon3D*>(f[4]->GetGeometry());
    ASSERT_NE(pPark, nullptr);
    EXPECT_EQ(pPark->GetType(), 303);
    ASSERT_EQ(pPark->GetSubCount(), 2);
    // Counts include the repeated closing point: the square's four corners make 5 and the
    // triangular hole's three corners make 4.
    EXPECT_EQ(pPark->GetPolyCounts()[0], 5);
    EXPECT_EQ(pPark->GetPolyCounts()[1], 4);
    // The rings lie one after the other in a single point array. The outer ring fills indexes 0 to
    // 4, so index 5, counted from part 0, is the first point of the hole.
    EXPECT_EQ(pPark->GetPoints(0)[5], OVPoint3d(4.0, 4.0, 0.0));
    EXPECT_EQ(pPark->GetGeoBounds(), OVRect2d(0.0, 10.0, 10.0, 0.0));
    auto* pIslands = dynamic_cast<OVGeoPolygon3D*>(f[5]->GetGeometry());
    ASSERT_NE(pIslands, nullptr);
    // Two polygons of one ring each give two parts, the same count as the park's outer ring and
    // hole. The part count alone therefore does not tell separate polygons from holes.
    EXPECT_EQ(pIslands->GetSubCount(), 2);
    EXPECT_EQ(pIslands->GetGeoBounds(), OVRect2d(20.0, 32.0, 32.0, 20.0));

    // A multi-point is a folder of markers carrying the feature's attributes.
    ASSERT_EQ(f[6]->GetFeatureType(), 1);
    std::vector<OVFeature*> wells = Items(*static_cast<OVFeatureFolder*>(f[6])->GetFeatureList());
    ASSERT_EQ(wells.size(), 3u);
    EXPECT_EQ(wells[2]->GetGeometry()->GetPosition(), OVPoint3d(3.0, 3.0, 0.0));
    EXPECT_EQ(wells[2]->GetName(), OVString("wells"));

    // No geometry: a feature without one.
    EXPECT_EQ(f[7]->GetGeometry(), nullptr);
    EXPECT_EQ(f[7]->GetName(), OVString("nothing"));
}

TEST_F(VectorPlugin, ProjectedShapefilesAreReadInDegreesUnlessNative)
{
    const std::string pts = dir.file("pts.shp"), lines = dir.file("lines.shp"), polys = dir.file("polys.shp");
    ASSERT_TRUE(WriteLayer("ESRI Shapefile", pts, "EPSG:32633", wkbPoint, {{"a", "POINT (500000 0)"}, {"b", "POINT (500000 1000)"}}));
    ASSERT_TRUE(WriteLayer("ESRI Shapefile", lines, "EPSG:32633", wkbLineString,
                           {{"l", "LINESTRING (500000 0, 501000 0)"}}));
    ASSERT_TRUE(WriteLayer("ESRI Shapefile", polys, nullptr, wkbPolygon,
                           {{"p", "POLYGON ((0 0, 10 0, 10 10, 0 0))"}, {"q", "POLYGON ((5 5, 6 5, 6 6, 5 5))"}}));

    EXPECT_NE(plugin.GetProjectString(pts.c_str()).Find("UTM"), -1);
    EXPECT_EQ(plugin.GetProjectString(polys.c_str()), OVString("")); // no .prj

    // With an empty option string the UTM metres are turned into degrees; only the
    // "coordinates=native" option used further down keeps them.
    std::unique_ptr<OVFeatureList> list(plugin.LoadFeatures(pts.c_str(), ""));
    ASSERT_NE(list, nullptr);
    std::vector<OVFeature*> f = Items(*list);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0]->GetGeometry()->GetType(), 300);
    // UTM zone 33 has its central meridian at 15 degrees east and gives it the easting 500000, so
    // (500000, 0) is the point where that meridian crosses the equator.
    EXPECT_NEAR(f[0]->GetGeometry()->GetPosition().x, 15.0, 1e-9);
    EXPECT_NEAR(f[0]->GetGeometry()->GetPosition().y, 0.0, 1e-9);
    // One degree of latitude near the equator is about 110574 m, so 1000 m north is about 0.00904
    // degrees. The wide tolerance leaves room for the projection's scale factor of 0.9996, which
    // shifts the result by only some 4e-6 degrees.
    EXPECT_NEAR(f[1]->GetGeometry()->GetPosition().y, 1000.0 / 110574.0, 1e-4);
    // Numbers start at 0 in dataset order, so the second point has 1, and its geometry carries the
    // same number as its custom ID.
    EXPECT_EQ(f[1]->GetID(), 1);
    EXPECT_EQ(f[1]->GetGeometry()->GetCustomID(), 1);

    // The reset frees the features of the first list, so f holds dangling pointers until it is
    // filled again below. The native coordinates are compared exactly, since no transformation
    // touches them.
    list.reset(plugin.LoadFeatures(lines.c_str(), "coordinates=native"));
    ASSERT_NE(list, nullptr);
    f = Items(*list);
    ASSERT_EQ(f.size(), 1u);
    auto* pLine = dynamic_cast<OVGeoPolyline3D*>(f[0]->GetGeometry());
    ASSERT_NE(pLine, nullptr);
    EXPECT_EQ(pLine->GetPoints(0)[1], OVPoint3d(501000.0, 0.0, 0.0));

    // Without a projection there is nothing to convert from, so the coordinates come through as
    // stored even though native ones were not asked for.
    list.reset(plugin.LoadFeatures(polys.c_str()));
    ASSERT_NE(list, nullptr);
    f = Items(*list);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1]->GetGeometry()->GetType(), 303);
    EXPECT_EQ(f[1]->GetGeometry()->GetGeoBounds(), OVRect2d(5.0, 6.0, 6.0, 5.0));
}

TEST_F(VectorPlugin, EveryBuiltInVectorFormatGivesTheSameFeatures)
{
    // One point, one line, one polygon in each format the plug-in serves, found through the
    // plug-in manager by the file's extension.
    struct Format
    {
        // The driver writes the file, while the extension in the file name alone decides which
        // plug-in the manager finds. GeoJSON appears twice to cover both of its extensions.
        const char* driver;
        const char* file;
        OGRwkbGeometryType type;
    } formats[] = {{"GeoJSON", "a.json", wkbUnknown}, {"GeoJSON", "b.geojson", wkbUnknown},
                   {"GPKG", "c.gpkg", wkbUnknown}, {"KML", "d.kml", wkbUnknown}};
    for (const Format& fmt : formats) {
        SCOPED_TRACE(fmt.file);
        const std::string path = dir.file(fmt.file);
        ASSERT_TRUE(WriteLayer(fmt.driver, path, "EPSG:4326", fmt.type,
                               {{"p", "POINT (117.25 31.5)"},
                                {"l", "LINESTRING (117 31, 117.5 31.5)"},
                                {"g", "POLYGON ((117 31, 118 31, 118 32, 117 31))"}}));
        // Each find creates a new plug-in that the caller must delete, hence the unique_ptr.
        std::unique_ptr<OVPlugin> pPlugin(m_gPluginManager.FindPluginByExt("AccessorPlugin", OVFile::GetExt(path.c_str())));
        ASSERT_NE(pPlugin, nullptr);
        EXPECT_EQ(pPlugin->IsFeatureAccessor(), 1);
        EXPECT_NE(pPlugin->GetProjectString(path.c_str()), OVString(""));
        std::unique_ptr<OVFeatureList> list(pPlugin->LoadFeatures(path.c_str()));
        ASSERT_NE(list, nullptr);
        std::vector<OVFeature*> f = Items(*list);
        ASSERT_EQ(f.size(), 3u);
        // All three geometries are checked together before the lines below dereference them.
        ASSERT_TRUE(f[0]->GetGeometry() && f[1]->GetGeometry() && f[2]->GetGeometry());
        EXPECT_EQ(f[0]->GetGeometry()->GetType(), 300);
        EXPECT_NEAR(f[0]->GetGeometry()->GetPosition().x, 117.25, 1e-9);
        EXPECT_NEAR(f[0]->GetGeometry()->GetPosition().y, 31.5, 1e-9);
        EXPECT_EQ(f[0]->GetName(), OVString("p"));
        EXPECT_EQ(f[1]->GetGeometry()->GetType(), 302);
        EXPECT_EQ(f[1]->GetGeometry()->GetGeoBounds(), OVRect2d(117.0, 31.5, 117.5, 31.0));
        EXPECT_EQ(f[2]->GetGeometry()->GetType(), 303);
        auto* pPolygon = dynamic_cast<OVGeoPolygon3D*>(f[2]->GetGeometry());
        ASSERT_NE(pPolygon, nullptr);
        EXPECT_EQ(pPolygon->GetSubCount(), 1);
        // The triangle's three corners plus the repeated closing point make 4, in each of the
        // formats.
        EXPECT_EQ(pPolygon->GetSubPntCount(0), 4);
        EXPECT_EQ(pPolygon->GetGeoBounds(), OVRect2d(117.0, 32.0, 118.0, 31.0));
    }
}

TEST_F(VectorPlugin, PointsNamingAModelFileBecomeModels)
{
    // A model file beside the dataset, so that the resolved path can be loaded.
    ASSERT_TRUE(OVFile::MkDir(dir.file("models").c_str()));
    const std::string housePath = dir.file("models/house.qcm");
    {
        OVGeoModel saved;
        ASSERT_EQ(saved.SaveAs(housePath.c_str()), 1);
    }
    const std::string shp = dir.file("placed.shp");
    // The third string names a model file. A relative path is resolved against the dataset's
    // folder, an absolute one is kept as it stands, and an empty or blank one has no effect.
    ASSERT_TRUE(WriteLayer("ESRI Shapefile", shp, "EPSG:4326", wkbPoint25D,
                           {{"house", "POINT Z (117.25 31.5 0)", "models/house.qcm"},
                            {"tower", "POINT Z (117.5 31.75 12)", "/abs/tower.qcm"},
                            {"flag", "POINT Z (118 32 0)", ""},
                            {"blank", "POINT Z (118.5 32.5 0)", "   "}},
                           true));
    std::unique_ptr<OVFeatureList> list(plugin.LoadFeatures(shp.c_str()));
    ASSERT_NE(list, nullptr);
    std::vector<OVFeature*> f = Items(*list);
    ASSERT_EQ(f.size(), 4u);

    auto* pHouse = dynamic_cast<OVGeoModel*>(f[0]->GetGeometry());
    ASSERT_NE(pHouse, nullptr);
    EXPECT_EQ(pHouse->GetType(), 305);
    EXPECT_EQ(pHouse->GetFilePath(), OVString(housePath.c_str()));
    EXPECT_EQ(pHouse->GetPosition(), OVPoint3d(117.25, 31.5, 0.0));
    EXPECT_EQ(pHouse->GetGeoCoordPos(), OVPoint3d(117.25, 31.5, 0.0));
    // A model's bounds come from its position alone here, so the rectangle has no extent: left
    // equals right and top equals bottom.
    EXPECT_EQ(pHouse->GetGeoBounds(), OVRect2d(117.25, 31.5, 117.25, 31.5));
    EXPECT_EQ(pHouse->IsCoordInfoValid(), 1);
    // Reading the features only records the path; the model file is read on the explicit Load()
    // below. That is why the tower can name a file that the test never creates.
    EXPECT_EQ(pHouse->IsLoaded(), 0);
    EXPECT_EQ(pHouse->GetCustomID(), 0);
    EXPECT_EQ(f[0]->GetName(), OVString("house"));
    EXPECT_EQ(pHouse->Load(), 1); // the resolved path names the file beside the dataset

    auto* pTower = dynamic_cast<OVGeoModel*>(f[1]->GetGeometry());
    ASSERT_NE(pTower, nullptr);
    EXPECT_EQ(pTower->GetFilePath(), OVString("/abs/tower.qcm"));
    EXPECT_EQ(pTower->GetPosition(), OVPoint3d(117.5, 31.75, 12.0));
    EXPECT_EQ(pTower->GetAltitudeMode(), AM_Absolute);
    EXPECT_EQ(pTower->GetCustomID(), 1);

    // An empty or blank attribute leaves a marker.
    ASSERT_NE(f[2]->GetGeometry(), nullptr);
    EXPECT_EQ(f[2]->GetGeometry()->GetType(), 300);
    EXPECT_EQ(f[3]->GetGeometry()->GetType(), 300);

    // Only points take the attribute: a polygon stays a polygon, multi-point members are models.
    const std::string json = dir.file("sub/mixed.geojson");
    // The folder must exist before the layer is written into it; dir.file() is used here only to
    // build the path.
    ASSERT_TRUE(OVFile::MkDir(dir.file("sub").c_str()));
    ASSERT_TRUE(WriteLayer("GeoJSON", json, "EPSG:4326", wkbUnknown,
                           {{"lot", "POLYGON ((0 0, 1 0, 1 1, 0 0))", "lot.qcm"},
                            {"trees", "MULTIPOINT (1 1, 2 2)", "../models/tree.qcm"},
                            {"pin", "POINT (3 3)"}},
                           true));
    list.reset(plugin.LoadFeatures(json.c_str()));
    ASSERT_NE(list, nullptr);
    f = Items(*list);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0]->GetGeometry()->GetType(), 303);
    ASSERT_EQ(f[1]->GetFeatureType(), 1);
    std::vector<OVFeature*> trees = Items(*static_cast<OVFeatureFolder*>(f[1])->GetFeatureList());
    ASSERT_EQ(trees.size(), 2u);
    auto* pTree = dynamic_cast<OVGeoModel*>(trees[1]->GetGeometry());
    ASSERT_NE(pTree, nullptr);
    // The path starts from the dataset's own folder, sub, and the ".." is folded away:
    // sub/../models/tree.qcm becomes models/tree.qcm. The file itself is not written, as only the
    // path is compared.
    EXPECT_EQ(pTree->GetFilePath(), OVString(dir.file("models/tree.qcm").c_str()));
    EXPECT_EQ(pTree->GetPosition(), OVPoint3d(2.0, 2.0, 0.0));
    EXPECT_EQ(f[2]->GetGeometry()->GetType(), 300);
}

TEST_F(VectorPlugin, DamagedMissingAndEmptyDatasets)
{
    ovtest::WriteFileBytes(dir.file("text.shp"), "not a shapefile at all");
    ovtest::WriteFileBytes(dir.file("broken.geojson"), "{\"type\": \"FeatureCollection\", \"features\": [");
    // A GeoPackage without any layer.
    GDALAllRegister();
    {
        // Size 0 x 0, no bands and GDT_Unknown are how GDAL creates a vector dataset. The pointer
        // closes it at the end of the block, so the file is complete before the plug-in opens it.
        std::unique_ptr<GDALDataset> ds(GetGDALDriverManager()->GetDriverByName("GPKG")->Create(
            dir.file("empty.gpkg").c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        ASSERT_NE(ds, nullptr);
    }
    // Both streams are captured around the plug-in calls only, and given back before the first
    // expectation, so that test failures are still printed. The two last checks then show that
    // damaged input makes no console output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<OVFeatureList> missing(plugin.LoadFeatures(dir.file("missing.shp").c_str()));
    std::unique_ptr<OVFeatureList> text(plugin.LoadFeatures(dir.file("text.shp").c_str()));
    std::unique_ptr<OVFeatureList> broken(plugin.LoadFeatures(dir.file("broken.geojson").c_str()));
    std::unique_ptr<OVFeatureList> empty(plugin.LoadFeatures(dir.file("empty.gpkg").c_str()));
    const OVString strMissing = plugin.GetProjectString(dir.file("missing.shp").c_str());
    const OVString strEmpty = plugin.GetProjectString(dir.file("empty.gpkg").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(broken, nullptr);
    // A dataset without layers may give either no list or an empty one. The null test comes first
    // so that GetCount() is not called on a null pointer.
    EXPECT_TRUE(!empty || empty->GetCount() == 0);
    EXPECT_EQ(strMissing, OVString(""));
    EXPECT_EQ(strEmpty, OVString(""));
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

namespace {
// Counts constructions over the whole process, so a test sets it to 0 before the step it measures.
int g_nFakeCreated = 0;
// Overrides a single query, so all its other answers are the defaults of OVPlugin, which the
// register test also checks: an empty projection text, no features and no raster access.
class FakePlugin : public OVPlugin
{
public:
    FakePlugin() { ++g_nFakeCreated; }
    unsigned char IsFeatureAccessor() const override { return 1; }
};
// Has the form the manager registers: a plain function that returns a new object, owned by whoever
// asked for it.
OVPlugin* CreateFake()
{
    return new FakePlugin;
}
} // namespace

TEST(PluginManager, BuiltInsByExtensionWithOrWithoutDotAnyCase)
{
    struct Case
    {
        const char* ext;
        int kind; // 0 none, 1 raster, 2 vector
    } cases[] = {{".tif", 1}, {"TIFF", 1}, {".Img", 1}, {"jp2", 1}, {".png", 1}, {".shp", 2}, {".GeoJSON", 2},
                 {"json", 2}, {".gpkg", 2}, {".kml", 2}, {".xyzzy", 0}, {"", 0}, {".", 0}, {".prj", 0}};
    for (const Case& c : cases) {
        std::unique_ptr<OVPlugin> p(m_gPluginManager.FindPluginByExt("AccessorPlugin", c.ext));
        SCOPED_TRACE(c.ext);
        if (c.kind == 0) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->IsRasterAccessor(), c.kind == 1 ? 1 : 0);
        EXPECT_EQ(p->IsFeatureAccessor(), c.kind == 2 ? 1 : 0);
        EXPECT_EQ(p->GetRasterDataAccessor() != nullptr, c.kind == 1);
        if (c.kind == 2) {
            // The path has the .shp extension for every vector plug-in, whatever extension it was
            // found by; a file that does not exist gives null, not an empty list.
            EXPECT_EQ(p->LoadFeatures("/nonexistent/x.shp"), nullptr);
        }
    }
    // The plug-in type is part of the key: a known extension under another type finds nothing.
    EXPECT_EQ(m_gPluginManager.FindPluginByExt("OtherPlugin", ".tif"), nullptr);
    // Two finds give two objects.
    std::unique_ptr<OVPlugin> a(m_gPluginManager.FindPluginByExt("AccessorPlugin", ".tif"));
    std::unique_ptr<OVPlugin> b(m_gPluginManager.FindPluginByExt("AccessorPlugin", ".tif"));
    EXPECT_NE(a.get(), b.get());
}

TEST(PluginManager, TestsRegisterReplaceAndRestore)
{
    // The manager is global and shared by all tests in the process, so this count is the state
    // that the test must bring back by its end.
    const int nBefore = m_gPluginManager.GetPluginCount();
    // A null factory and an empty extension are both refused. Null is also what a first successful
    // registration returns, as there is no earlier factory to hand back, so only the unchanged
    // count shows the refusal.
    EXPECT_EQ(m_gPluginManager.RegisterPlugin("AccessorPlugin", ".fake", nullptr), nullptr);
    EXPECT_EQ(m_gPluginManager.RegisterPlugin("AccessorPlugin", "", &CreateFake), nullptr);
    EXPECT_EQ(m_gPluginManager.GetPluginCount(), nBefore);
    EXPECT_EQ(m_gPluginManager.RegisterPlugin("AccessorPlugin", ".FAKE", &CreateFake), nullptr);
    // Registered as ".FAKE" and found as "fake": the leading dot and the letter case do not
    // matter, and the case of the type name does not either.
    EXPECT_EQ(m_gPluginManager.HasPlugin("accessorplugin", "fake"), 1);
    g_nFakeCreated = 0;
    std::unique_ptr<OVPlugin> p(m_gPluginManager.FindPluginByExt("AccessorPlugin", "fake"));
    ASSERT_NE(p, nullptr);
    // One find runs the factory exactly once.
    EXPECT_EQ(g_nFakeCreated, 1);
    EXPECT_EQ(p->IsFeatureAccessor(), 1);
    EXPECT_EQ(p->GetProjectString("x"), OVString(""));
    EXPECT_EQ(p->LoadFeatures("x"), nullptr);
    EXPECT_EQ(m_gPluginManager.UnregisterPlugin("AccessorPlugin", ".fake"), 1);
    // The second removal gives 0 because the entry is already gone.
    EXPECT_EQ(m_gPluginManager.UnregisterPlugin("AccessorPlugin", ".fake"), 0);
    EXPECT_EQ(m_gPluginManager.FindPluginByExt("AccessorPlugin", "fake"), nullptr);

    // Replacing a built-in hands back its factory, which restores it.
    OVPluginFactory pfnOld = m_gPluginManager.RegisterPlugin("AccessorPlugin", ".tif", &CreateFake);
    ASSERT_NE(pfnOld, nullptr);
    p.reset(m_gPluginManager.FindPluginByExt("AccessorPlugin", ".tif"));
    EXPECT_EQ(p->IsRasterAccessor(), 0);
    // The swap works both ways: registering returns the factory it displaces, here the fake one.
    // Without this step, later lookups of .tif in the same process would get the fake plug-in.
    EXPECT_EQ(m_gPluginManager.RegisterPlugin("AccessorPlugin", ".tif", pfnOld), &CreateFake);
    p.reset(m_gPluginManager.FindPluginByExt("AccessorPlugin", ".tif"));
    EXPECT_EQ(p->IsRasterAccessor(), 1);
    // Replacing an entry and putting it back adds none, and .fake was removed above, so the count
    // is back at its start.
    EXPECT_EQ(m_gPluginManager.GetPluginCount(), nBefore);

    // Registering the built-ins again is harmless.
    OVRasterDataAccessor::RegisterBuiltinPlugins();
    EXPECT_EQ(m_gPluginManager.GetPluginCount(), nBefore);
}

// A named pipe with a raster or vector extension is not opened: GDAL would wait on it for a writer
// that never comes. Folders are still handed to GDAL (some formats are folders).
TEST_F(VectorPlugin, NamedPipesAreRefusedWithoutWaiting)
{
    const std::string rasterPipe = dir.file("pipe.tif"), vectorPipe = dir.file("pipe.geojson");
    // With no process at the other end, an ordinary blocking open for reading would hang, so a
    // failure of this test could show as a hang and not as a failed check.
    ASSERT_EQ(mkfifo(rasterPipe.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(vectorPipe.c_str(), 0600), 0);
    OVRasterDataAccessor raster;
    EXPECT_EQ(raster.Open(rasterPipe.c_str()), 0);
    EXPECT_EQ(raster.IsOpened(), 0);
    EXPECT_EQ(raster.GetProjectString(OVString(rasterPipe.c_str())), OVString(""));
    // The temporary unique_ptr frees the list should one be returned after all.
    EXPECT_EQ(std::unique_ptr<OVFeatureList>(plugin.LoadFeatures(vectorPipe.c_str())), nullptr);
    EXPECT_EQ(plugin.GetProjectString(vectorPipe.c_str()), OVString(""));
    // A folder that holds no dataset opens as nothing, and a real raster still opens.
    EXPECT_EQ(raster.Open(dir.path().c_str()), 0);
    rastertest::RasterLayout layout = rastertest::NorthUpLayout(dir.file("ok.tif"), "EPSG:4326", 10.0, 52.0, 0.1, 4, 4, 1);
    layout.value = [](int, int, int) { return 7.0; };
    ASSERT_TRUE(rastertest::WriteRaster(layout));
    // The same reader object has refused a pipe and a folder before this, so the success also
    // shows that failed opens leave it usable.
    EXPECT_EQ(raster.Open(layout.path.c_str()), 1);
}
