// Raster reader speed on the import road: every 256 x 256 tile of a raster's finest VT level read
// with ReadImageRect, for a lat/lon GeoTIFF and a projected (UTM) GeoTIFF, with one reader kept
// open (what the importer does) and, for comparison, with a reader opened anew for each tile.
// Tiles per second are printed.
//
// Usage: bench_rasterread [folder for the two rasters, default /tmp]
#include "ovimagedata.h"
#include "ovmath.h"
#include "ovrasterdataaccessor.h"

#include <gdal.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace OVC;

namespace {

// A tiled, deflated RGB GeoTIFF of w x h pixels with a busy pattern.
bool WriteRaster(const std::string& path, const char* szEpsg, const double adGT[6], int w, int h)
{
    GDALAllRegister();
    char** papszOptions = CSLSetNameValue(nullptr, "TILED", "YES");
    papszOptions = CSLSetNameValue(papszOptions, "COMPRESS", "DEFLATE");
    GDALDatasetH hDS = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), w, h, 3, GDT_Byte, papszOptions);
    CSLDestroy(papszOptions);
    if (!hDS)
        return false;
    double gt[6];
    std::copy(adGT, adGT + 6, gt);
    GDALSetGeoTransform(hDS, gt);
    OGRSpatialReferenceH hSRS = OSRNewSpatialReference(nullptr);
    OSRSetFromUserInput(hSRS, szEpsg);
    GDALSetSpatialRef(hDS, hSRS);
    OSRDestroySpatialReference(hSRS);
    std::vector<unsigned char> row(static_cast<size_t>(w));
    bool bOk = true;
    for (int b = 1; b <= 3 && bOk; ++b) {
        for (int r = 0; r < h && bOk; ++r) {
            for (int c = 0; c < w; ++c)
                row[static_cast<size_t>(c)] = static_cast<unsigned char>((c * (b + 1) + r * 3 + ((c ^ r) & 31)) & 255);
            bOk = GDALRasterIO(GDALGetRasterBand(hDS, b), GF_Write, 0, r, w, 1, row.data(), w, 1, GDT_Byte, 0, 0) ==
                  CE_None;
        }
    }
    GDALClose(hDS);
    return bOk;
}

// Reads every tile of the finest level; returns tiles per second (0 on failure).
double ReadAllTiles(const std::string& path, bool bOpenPerTile, int* pTiles)
{
    OVRasterDataAccessor reader;
    if (!reader.Open(path.c_str()))
        return 0.0;
    int nBegin = 0, nEnd = 0;
    reader.ComputeGridLevelRange(nBegin, nEnd, 256, 5);
    const OVRect2d rc = reader.GetLatLonBounds();
    const double edge = 360.0 / (1 << nEnd);
    const int r0 = OVMath::GetRowFromLatitudeD(rc.bottom, edge), r1 = OVMath::GetRowFromLatitudeD(rc.top, edge);
    const int c0 = OVMath::GetColFromLongitudeD(rc.left, edge), c1 = OVMath::GetColFromLongitudeD(rc.right, edge);
    const int bandSort[4] = {2, 1, 0, 3};
    OVImageData work(256, 256, PF_B8G8R8);
    int nTiles = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const OVRect2d tile = OVMath::CalcTileBounds(nEnd, r, c);
            if (bOpenPerTile) {
                OVRasterDataAccessor fresh;
                if (fresh.Open(path.c_str()) && fresh.ReadImageRect(&work, nullptr, &tile, bandSort, 0) == 5)
                    ++nTiles;
            } else if (reader.ReadImageRect(&work, nullptr, &tile, bandSort, 0) == 5) {
                ++nTiles;
            }
        }
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (pTiles)
        *pTiles = nTiles;
    return dSeconds > 0.0 ? nTiles / dSeconds : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string ll = dir + "/bench_rasterread_ll.tif", utm = dir + "/bench_rasterread_utm.tif";
    const double gtLL[6] = {100.0, 0.0025, 0.0, 35.0, 0.0, -0.0025};       // 10 x 5 degrees
    const double gtUTM[6] = {400000.0, 200.0, 0.0, 4000000.0, 0.0, -200.0}; // 600 x 400 km, zone 50N
    if (!WriteRaster(ll, "EPSG:4326", gtLL, 4000, 2000) || !WriteRaster(utm, "EPSG:32650", gtUTM, 3000, 2000)) {
        std::fprintf(stderr, "cannot write the rasters under %s\n", dir.c_str());
        return 1;
    }
    std::printf("ReadImageRect, 256 x 256 tiles of the finest level, tiles/s\n");
    std::printf("%-22s %10s %16s %16s\n", "raster", "tiles", "reader kept", "open per tile");
    struct Case
    {
        const char* name;
        const std::string* path;
    } cases[] = {{"lat/lon 4000 x 2000", &ll}, {"UTM 3000 x 2000", &utm}};
    for (const Case& c : cases) {
        int nTiles = 0;
        const double dKept = ReadAllTiles(*c.path, false, &nTiles);
        const double dFresh = ReadAllTiles(*c.path, true, nullptr);
        std::printf("%-22s %10d %16.1f %16.1f\n", c.name, nTiles, dKept, dFresh);
    }
    return 0;
}
