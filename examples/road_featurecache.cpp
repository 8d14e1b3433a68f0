// Road "featurecache": marker and model tile caches from vector datasets.
//
// It writes a GeoJSON file of 300 points in five clusters with GDAL, builds a marker cache of
// levels 2 to 7 (at most 8 markers a tile, so crowded places spill into finer levels), then a
// model cache from a shapefile whose points name a model file beside it, and draws a world map in
// which each marker is a dot coloured by the level it was placed at, over the outline of its tile.
//
// Written below the road's folder:
//   data/points.geojson, data/towers.shp, data/models/tower.qcm   the sample datasets
//   markers/markers.xml, markers/L/row/col.xft                    the marker cache
//   models/models.xml, models/L/row/col.xft, models/Models/1/     the model cache and its model copy
//   markers.png                                                   the map, 1024 x 512, north up
#include "ovexampleroads.h"
#include "ovfile.h"
#include "ovgeomodel.h"
#include "ovimgutility.h"
#include "ovmarkercachebuilder.h"
#include "ovmarkup.h"
#include "ovmath.h"
#include "ovmodelcachebuilder.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace OVC;
namespace fs = std::filesystem;

namespace {

const int kWidth = 1024, kHeight = 512;

struct Point { double lon, lat; std::string model; };

bool WritePoints(const std::string& driver, const std::string& path, const std::vector<Point>& points)
{
    GDALAllRegister();
    GDALDriver* pDriver = GetGDALDriverManager()->GetDriverByName(driver.c_str());
    std::unique_ptr<GDALDataset> ds(pDriver ? pDriver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
    if (!ds)
        return false;
    OGRSpatialReference srs;
    srs.SetFromUserInput("EPSG:4326");
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* pLayer = ds->CreateLayer("points", &srs, wkbPoint, nullptr);
    OGRFieldDefn name("name", OFTString), model("model", OFTString);
    if (!pLayer || pLayer->CreateField(&name) != OGRERR_NONE || pLayer->CreateField(&model) != OGRERR_NONE)
        return false;
    int i = 0;
    for (const Point& p : points) {
        OGRFeature feature(pLayer->GetLayerDefn());
        feature.SetField("name", ("p" + std::to_string(i++)).c_str());
        if (!p.model.empty())
            feature.SetField("model", p.model.c_str());
        feature.SetGeometryDirectly(new OGRPoint(p.lon, p.lat));
        if (pLayer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    return true;
}

// Five clusters of points from a fixed linear congruential sequence.
std::vector<Point> ClusteredPoints()
{
    const double centres[5][2] = {{116.4, 39.9}, {-74.0, 40.7}, {2.35, 48.85}, {151.2, -33.9}, {-43.2, -22.9}};
    unsigned int seed = 12345;
    auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return ((seed >> 8) & 0xffff) / 65535.0 - 0.5; };
    std::vector<Point> points;
    for (int i = 0; i < 300; ++i) {
        const double spread = 2.0 + 18.0 * (i % 3);
        points.push_back({centres[i % 5][0] + spread * next(), centres[i % 5][1] + spread * 0.5 * next(), ""});
    }
    return points;
}

// A 30 m square tower, 60 m high, as one triangle fan of its roof outline.
bool SaveTower(const std::string& path)
{
    OVGeoModel tower;
    tower.AddMaterial(new OVMaterial());
    auto* pMesh = new OVSimpleMesh();
    float afVertices[] = {-15, -15, 0, 15, -15, 0, 15, 15, 60, -15, -15, 0, 15, 15, 60, -15, 15, 60};
    pMesh->SetVertices(afVertices, 6, 1);
    pMesh->SetMaterialID(0);
    tower.AddMesh(pMesh);
    tower.GetBBox().SetExtents(OVVec3d(-15, -15, 0), OVVec3d(15, 15, 60));
    return tower.SaveAs(path.c_str()) == 1;
}

void Plot(std::vector<unsigned char>& bgr, int x, int y, const unsigned char* pColour)
{
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
        return;
    unsigned char* p = &bgr[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 3]; // row 0 is the south edge
    p[0] = pColour[0], p[1] = pColour[1], p[2] = pColour[2];
}

int PixelX(double lon) { return static_cast<int>((lon + 180.0) / 360.0 * kWidth); }
int PixelY(double lat) { return static_cast<int>((90.0 - lat) / 180.0 * kHeight); }

// Dots for every marker of the cache, over the outline of its tile, coloured by level.
int DrawMarkers(const std::string& cacheDir, std::vector<unsigned char>& bgr)
{
    static const unsigned char colours[8][3] = {{255, 255, 255}, {200, 200, 200}, {60, 60, 255}, {0, 160, 255},
                                                {0, 230, 230}, {60, 220, 60}, {255, 160, 0}, {255, 60, 200}};
    int nMarkers = 0;
    for (const auto& entry : fs::recursive_directory_iterator(cacheDir)) {
        if (entry.path().extension() != ".xft")
            continue;
        const fs::path rel = fs::relative(entry.path(), cacheDir);
        const int nLevel = std::atoi(rel.begin()->string().c_str());
        const int nRow = std::atoi(std::next(rel.begin())->string().c_str());
        const int nCol = std::atoi(entry.path().stem().string().c_str());
        const unsigned char* pColour = colours[nLevel & 7];
        const OVRect2d rc = OVMath::CalcTileBounds(nLevel, nRow, nCol);
        for (int x = PixelX(rc.left); x <= PixelX(rc.right); ++x)
            Plot(bgr, x, PixelY(rc.top), pColour), Plot(bgr, x, PixelY(rc.bottom), pColour);
        for (int y = PixelY(rc.top); y <= PixelY(rc.bottom); ++y)
            Plot(bgr, PixelX(rc.left), y, pColour), Plot(bgr, PixelX(rc.right), y, pColour);
        OVMarkup tile;
        if (!tile.Load(entry.path().string().c_str()) || !tile.FindElem("Features"))
            continue;
        while (tile.FindChildElem("Feature")) {
            tile.IntoElem();
            tile.FindChildElem("Longitude");
            const double lon = std::atof(tile.GetChildData().c_str());
            tile.FindChildElem("Latitude");
            const double lat = std::atof(tile.GetChildData().c_str());
            tile.OutOfElem();
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    Plot(bgr, PixelX(lon) + dx, PixelY(lat) + dy, pColour);
            ++nMarkers;
        }
    }
    return nMarkers;
}

int RoadFeatureCache(const std::string& outDir)
{
    const std::string data = outDir + "/data", markers = outDir + "/markers", models = outDir + "/models";
    for (const std::string& d : {data, data + "/models", markers, models})
        OVFile::MkDirEx(d.c_str());
    if (!WritePoints("GeoJSON", data + "/points.geojson", ClusteredPoints()) || !SaveTower(data + "/models/tower.qcm") ||
        !WritePoints("ESRI Shapefile", data + "/towers.shp",
                     {{116.39, 39.91, "models/tower.qcm"}, {116.40, 39.92, "models/tower.qcm"}, {2.29, 48.86, "models/tower.qcm"}})) {
        std::printf("cannot write the sample datasets\n");
        return 1;
    }

    OVMarkerCacheBuilder markerBuilder((markers + "/markers.xml").c_str());
    markerBuilder.SetBeginLevel(2);
    markerBuilder.SetEndLevel(7);
    markerBuilder.SetMaxCountOneTile(8);
    markerBuilder.SetSkipWhenFill(0);
    markerBuilder.AddDataset((data + "/points.geojson").c_str());
    markerBuilder.BuildCacheByDatasets();

    OVModelCacheBuilder modelBuilder((models + "/models.xml").c_str());
    modelBuilder.AddDataset((data + "/towers.shp").c_str());
    modelBuilder.BuildCacheByDatasets();

    std::vector<unsigned char> bgr(static_cast<size_t>(kWidth) * kHeight * 3, 40);
    const int nMarkers = DrawMarkers(markers, bgr);
    const std::string png = outDir + "/markers.png";
    if (nMarkers != 300) {
        std::printf("marker cache holds %d of 300 markers\n", nMarkers);
        return 1;
    }
    if (!OVImgUtility::SaveImageFile(bgr.data(), kWidth, kHeight, 24, png.c_str())) {
        std::printf("cannot write %s\n", png.c_str());
        return 1;
    }
    const bool bModelCopied = OVFile::IsFile((models + "/Models/1/tower.qcm").c_str()) == 1;
    std::printf("marker cache %s: %d markers; model cache %s (model copied: %s); map %s\n", markers.c_str(), nMarkers,
                models.c_str(), bModelCopied ? "yes" : "no", png.c_str());
    return bModelCopied ? 0 : 1;
}

} // namespace

OV_EXAMPLE_ROAD("featurecache", RoadFeatureCache);
