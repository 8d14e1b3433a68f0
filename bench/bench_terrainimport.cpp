// Raster terrain import speed: a Float32 elevation GeoTIFF (EPSG:4326, default 2048 x 2048 pixels
// of a 33rd of a level-12 tile edge, so the reader picks levels 7..12) is written once, then
// imported into a VRP terrain pyramid repeatedly for at least the given time. Shows bags written
// per second (every level), finest-level bags per second (one 129 x 129 elevation read each) and
// the pyramid's size.
//
// Usage: bench_terrainimport [seconds, default 2] [pixels per side, default 2048] [work folder,
// default a temporary folder]
#include "ovrasterdataaccessor.h"
#include "ovrasterimporter.h"
#include "ovutility.h"

#include "benchrasters.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace OVC;
namespace fs = std::filesystem;

namespace {

const int kLevel = 12;

bool WriteDem(const std::string& path, int n, double west, double north, double res)
{
    return benchraster::WriteElevationTiff(path, n, n, west, north, res, [](int r, int c) {
        return 1500.0 + 900.0 * std::sin(c / 37.0) * std::cos(r / 53.0) + 120.0 * std::sin((c + 3 * r) / 7.0);
    });
}

} // namespace

int main(int argc, char** argv)
{
    const double dSeconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int nPixels = argc > 2 ? std::atoi(argv[2]) : 2048;
    const fs::path dir = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "bench_terrainimport";
    fs::create_directories(dir);
    const std::string tif = (dir / "dem.tif").string(), vrp = (dir / "dem.vrp").string();
    const double res = 360.0 / std::pow(2.0, kLevel) / 33.0;
    if (!WriteDem(tif, nPixels, 10.3, 45.7, res)) {
        std::fprintf(stderr, "cannot write %s\n", tif.c_str());
        return 1;
    }
    OVRasterDataAccessor reader;
    if (!reader.Open(tif.c_str())) {
        std::fprintf(stderr, "cannot open %s\n", tif.c_str());
        return 1;
    }
    int nRuns = 0;
    double dTotal = 0.0;
    OVRasterImporter probe;
    while (dTotal < dSeconds || nRuns == 0) {
        OVRasterImporter importer;
        importer.SetRasterDataAccessor(&reader);
        importer.SetSavePath(vrp.c_str());
        const auto t0 = std::chrono::steady_clock::now();
        if (!importer.ImportToVRPTerrain()) {
            std::fprintf(stderr, "import failed\n");
            return 1;
        }
        dTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++nRuns;
        probe.m_vrpHeader = importer.m_vrpHeader;
    }
    const OVRect2d rc = reader.GetLatLonBounds();
    const int b = probe.m_vrpHeader.m_nBeginLevel, e = probe.m_vrpHeader.m_nEndLevel;
    const double dBags = static_cast<double>(OVUtility::CalcVTLatLonGridTotalTiles(rc, b, e, 4, 4));
    const double dFinest = static_cast<double>(OVUtility::CalcVTLatLonGridTotalTiles(rc, e, e, 4, 4));
    const double dRun = dTotal / nRuns;
    std::printf("raster %d x %d, levels %d..%d, %.0f bag positions (%.0f finest)\n", nPixels, nPixels, b, e, dBags,
                dFinest);
    std::printf("%d runs, %.3f s per run: %.0f bags/s, %.0f finest bags/s, pyramid %.1f MiB\n", nRuns, dRun,
                dBags / dRun, dFinest / dRun, static_cast<double>(fs::file_size(vrp)) / (1024.0 * 1024.0));
    fs::remove(tif);
    fs::remove(vrp);
    return 0;
}
