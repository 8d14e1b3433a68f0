// Import road: a small world GeoTIFF written with GDAL becomes one VRP image pyramid with every
// coarser level; the finest level is read back through OVVRPImageAccessor and written as one
// PNG mosaic (import/finest-level.png), next to the pyramid (import/world.vrp).
#include "ovexampleroads.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovmath.h"
#include "ovrasterdataaccessor.h"
#include "ovrasterimporter.h"
#include "ovvrpimageaccessor.h"

#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A 1024 x 512 world in EPSG:4326: colour bands that vary with latitude and longitude, with a
// graticule every 30 degrees.
bool WriteSampleRaster(const std::string& path)
{
    const int w = 1024, h = 512;
    GDALAllRegister();
    GDALDriverH hDrv = GDALGetDriverByName("GTiff");
    GDALDatasetH hDS = hDrv ? GDALCreate(hDrv, path.c_str(), w, h, 3, GDT_Byte, nullptr) : nullptr;
    if (!hDS)
        return false;
    double gt[6] = {-180.0, 360.0 / w, 0.0, 90.0, 0.0, -180.0 / h};
    GDALSetGeoTransform(hDS, gt);
    OGRSpatialReferenceH hSRS = OSRNewSpatialReference(nullptr);
    OSRSetFromUserInput(hSRS, "EPSG:4326");
    GDALSetSpatialRef(hDS, hSRS);
    OSRDestroySpatialReference(hSRS);
    bool ok = true;
    std::vector<unsigned char> band(static_cast<size_t>(w) * h);
    for (int b = 0; b < 3 && ok; ++b) {
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const double lon = -180.0 + (c + 0.5) * 360.0 / w, lat = 90.0 - (r + 0.5) * 180.0 / h;
                const bool line = std::fmod(lon + 180.0, 30.0) < 0.7 || std::fmod(lat + 90.0, 30.0) < 0.7;
                double v = b == 0 ? 128 + 120 * std::sin(lon * M_PI / 180.0)
                         : b == 1 ? 128 + 120 * std::cos(lat * M_PI / 90.0)
                                  : 128 + 120 * std::sin((lon + lat) * M_PI / 60.0);
                band[static_cast<size_t>(r) * w + c] = line ? 255 : static_cast<unsigned char>(v);
            }
        ok = GDALRasterIO(GDALGetRasterBand(hDS, b + 1), GF_Write, 0, 0, w, h, band.data(), w, h, GDT_Byte, 0, 0) ==
             CE_None;
    }
    GDALClose(hDS);
    return ok;
}

// Every tile of one level side by side, row 0 south like the tiles; positions without a record
// stay black. The level's rectangle ends with tiles that start on the world's east and north
// edges (always empty); they are left out.
std::unique_ptr<OVC::OVImageData> LevelMosaic(OVC::OVVRPImageAccessor& pyramid, int nLevel)
{
    const OVC::OVVRPHeader& h = pyramid.GetVRPHeader();
    OVC::OVLeveIndexlInfo info = pyramid.m_arrLevelIndexInfo[nLevel];
    const double e = OVC::OVMath::GetVTTileEdge(nLevel);
    while (info.nEndCol > info.nBeginCol && -180.0 + info.nEndCol * e >= 180.0)
        --info.nEndCol;
    while (info.nEndRow > info.nBeginRow && -180.0 + info.nEndRow * e >= 90.0)
        --info.nEndRow;
    const int t = h.m_nTileSampleSize;
    const int nCols = info.nEndCol - info.nBeginCol + 1, nRows = info.nEndRow - info.nBeginRow + 1;
    std::unique_ptr<OVC::OVImageData> mosaic(new OVC::OVImageData(nCols * t, nRows * t, PF_B8G8R8));
    if (!mosaic->GetData())
        return nullptr;
    for (int r = info.nBeginRow; r <= info.nEndRow; ++r)
        for (int c = info.nBeginCol; c <= info.nEndCol; ++c) {
            std::unique_ptr<OVC::OVImageData> tile(pyramid.LoadImageData(nLevel, r, c));
            if (!tile || tile->GetWidth() != t || tile->GetHeight() != t)
                continue;
            for (int y = 0; y < t; ++y)
                for (int x = 0; x < t; ++x) {
                    unsigned char px[3];
                    tile->GetPixel(y, x, px, 3);
                    mosaic->SetValue((r - info.nBeginRow) * t + y, (c - info.nBeginCol) * t + x, px, 3);
                }
        }
    return mosaic;
}

int RoadImport(const std::string& outDir)
{
    const std::string tif = outDir + "/world.tif", vrp = outDir + "/world.vrp";
    if (!WriteSampleRaster(tif)) {
        std::printf("cannot write %s\n", tif.c_str());
        return 1;
    }
    OVC::OVRasterDataAccessor reader;
    if (!reader.Open(tif.c_str())) {
        std::printf("cannot open %s\n", tif.c_str());
        return 1;
    }
    OVC::OVRasterImporter importer;
    importer.SetRasterDataAccessor(&reader);
    importer.SetSavePath(vrp.c_str());
    if (!importer.ImportToVRPImage()) {
        std::printf("import failed\n");
        return 1;
    }
    OVC::OVVRPImageAccessor pyramid;
    pyramid.SetDataPath(vrp.c_str());
    if (!pyramid.IsDataLoaded()) {
        std::printf("the pyramid %s did not read back\n", vrp.c_str());
        return 1;
    }
    const int nLevel = pyramid.GetVRPHeader().m_nEndLevel;
    std::printf("pyramid %s: levels %d..%d, %s tiles\n", vrp.c_str(), pyramid.GetVRPHeader().m_nBeginLevel, nLevel,
                pyramid.GetTileFileExt().c_str());
    std::unique_ptr<OVC::OVImageData> mosaic = LevelMosaic(pyramid, nLevel);
    const std::string png = outDir + "/finest-level.png";
    if (!mosaic || !OVC::OVImgUtility::SaveImageFile(mosaic.get(), png.c_str())) {
        std::printf("cannot write %s\n", png.c_str());
        return 1;
    }
    std::printf("level %d mosaic %d x %d: %s\n", nLevel, mosaic->GetWidth(), mosaic->GetHeight(), png.c_str());
    return 0;
}

} // namespace

OV_EXAMPLE_ROAD("import", RoadImport);
