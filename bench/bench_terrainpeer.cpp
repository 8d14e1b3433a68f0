// Terrain speed against cesium-terrain-builder (run by bench/bench_terrainpeer.sh): one relief is
// written as an Int16 GeoTIFF and as an ASCII grid, then imported into a VRP terrain pyramid and
// converted into a terrain cache; each run prints the posts it wrote per second.
//
//   bench_terrainpeer dem <tif> <asc> <posts per side>   writes both files (EPSG:4326, a nodata disk)
//   bench_terrainpeer import <tif> <vrp>                 raster terrain import, levels the reader picks
//   bench_terrainpeer cache <asc> <folder>               ASCII grid read + terrain cache conversion
//
// The import and cache lines read "levels B..E tiles T posts P seconds S posts/s R bytes N peakMiB M"
// (posts = tiles x 33 x 33; bytes = pyramid or bag files; M the process's peak resident size), so a
// script can pick the figures out. OV_NUM_THREADS sets the threads of both roads.
#include "ovdatasetterrainaccessor.h"
#include "ovrasterdataaccessor.h"
#include "ovrasterimporter.h"
#include "ovterrainconverter.h"
#include "ovterraindataset.h"
#include "ovutility.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace OVC;
namespace fs = std::filesystem;

namespace {

// The finest level the import reaches: a post spacing of a 33rd of its tile edge.
const int kFinestLevel = 15;
const int kLevelsBelow = 5; // the import's own span: levels 10..15
const double kWest = 7.2, kNorth = 46.6;
const short kTiffNoData = -32768;
const int kTilePosts = 33 * 33;

// A hash of a lattice point to [-1, 1].
double Lattice(int x, int y, int nSeed)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(nSeed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return h / 2147483647.5 - 1.0;
}

// Smooth value noise at (x, y) in lattice units.
double ValueNoise(double x, double y, int nSeed)
{
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3.0 - 2.0 * fx), sy = fy * fy * (3.0 - 2.0 * fy);
    const double a = Lattice(x0, y0, nSeed), b = Lattice(x0 + 1, y0, nSeed);
    const double c = Lattice(x0, y0 + 1, nSeed), d = Lattice(x0 + 1, y0 + 1, nSeed);
    return (a + (b - a) * sx) * (1.0 - sy) + (c + (d - c) * sx) * sy;
}

// Mountains in metres at post (row from the north, col): ridged noise over eight octaves from
// valleys near 400 m to peaks near 3500 m, with the fine roughness real elevation has.
double Relief(int r, int c)
{
    double v = 0.0, amp = 1.0, f = 1.0 / 700.0, norm = 0.0;
    for (int o = 0; o < 8; ++o, amp *= 0.5, f *= 2.0) {
        const double n = 1.0 - std::fabs(ValueNoise(c * f, r * f, o));
        v += amp * n * n;
        norm += amp;
    }
    return 400.0 + 3100.0 * v / norm;
}

// The nodata disk: about 3 % of the posts.
bool InHole(int r, int c, int n)
{
    const double dr = r - 0.3 * n, dc = c - 0.62 * n, rad = 0.1 * n;
    return dr * dr + dc * dc < rad * rad;
}

double Res()
{
    return 360.0 / std::pow(2.0, kFinestLevel) / 33.0;
}

int MakeDem(const std::string& tif, const std::string& asc, int n)
{
    GDALAllRegister();
    GDALDriverH hDrv = GDALGetDriverByName("GTiff");
    char** opts = CSLSetNameValue(nullptr, "TILED", "YES");
    GDALDatasetH hDS = hDrv ? GDALCreate(hDrv, tif.c_str(), n, n, 1, GDT_Int16, opts) : nullptr;
    CSLDestroy(opts);
    if (!hDS) {
        std::fprintf(stderr, "cannot create %s\n", tif.c_str());
        return 1;
    }
    double gt[6] = {kWest, Res(), 0.0, kNorth, 0.0, -Res()};
    GDALSetGeoTransform(hDS, gt);
    OGRSpatialReferenceH hSRS = OSRNewSpatialReference(nullptr);
    OSRSetFromUserInput(hSRS, "EPSG:4326");
    GDALSetSpatialRef(hDS, hSRS);
    char* pszWkt = nullptr;
    OSRExportToWkt(hSRS, &pszWkt);
    OSRDestroySpatialReference(hSRS);
    GDALRasterBandH hBand = GDALGetRasterBand(hDS, 1);
    GDALSetRasterNoDataValue(hBand, kTiffNoData);

    FILE* f = std::fopen(asc.c_str(), "w");
    if (f == nullptr) {
        GDALClose(hDS);
        CPLFree(pszWkt);
        return 1;
    }
    std::fprintf(f, "ncols %d\nnrows %d\nxllcorner %.9f\nyllcorner %.9f\ncellsize %.12f\nNODATA_value -9999\n", n, n,
                 kWest, kNorth - n * Res(), Res());
    std::vector<short> row(static_cast<size_t>(n));
    std::string line;
    char word[32];
    bool ok = true;
    for (int r = 0; r < n && ok; ++r) {
        line.clear();
        for (int c = 0; c < n; ++c) {
            row[static_cast<size_t>(c)] =
                InHole(r, c, n) ? kTiffNoData : static_cast<short>(std::lround(Relief(r, c)));
            const int v = row[static_cast<size_t>(c)] == kTiffNoData ? -9999 : row[static_cast<size_t>(c)];
            const int len = std::snprintf(word, sizeof word, c + 1 < n ? "%d " : "%d\n", v);
            line.append(word, static_cast<size_t>(len));
        }
        std::fwrite(line.data(), 1, line.size(), f);
        ok = GDALRasterIO(hBand, GF_Write, 0, r, n, 1, row.data(), n, 1, GDT_Int16, 0, 0) == CE_None;
    }
    ok = std::fclose(f) == 0 && ok;
    GDALClose(hDS);
    // GDAL (and so ctb-tile) takes the grid's coordinate system from the .prj beside it.
    const std::string prj = fs::path(asc).replace_extension(".prj").string();
    if (FILE* p = std::fopen(prj.c_str(), "w")) {
        std::fputs(pszWkt ? pszWkt : "", p);
        std::fclose(p);
    }
    CPLFree(pszWkt);
    return ok ? 0 : 1;
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void PrintRun(int nBegin, int nEnd, uint64_t nTiles, double dSeconds, uint64_t nBytes)
{
    const double dPosts = static_cast<double>(nTiles) * kTilePosts;
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    std::printf("levels %d..%d tiles %llu posts %.0f seconds %.3f posts/s %.0f bytes %llu peakMiB %.1f\n", nBegin, nEnd,
                static_cast<unsigned long long>(nTiles), dPosts, dSeconds, dPosts / dSeconds,
                static_cast<unsigned long long>(nBytes), ru.ru_maxrss / 1024.0);
}

int Import(const std::string& tif, const std::string& vrp)
{
    const auto t0 = std::chrono::steady_clock::now();
    OVRasterDataAccessor reader;
    if (!reader.Open(tif.c_str())) {
        std::fprintf(stderr, "cannot open %s\n", tif.c_str());
        return 1;
    }
    OVRasterImporter importer;
    importer.SetRasterDataAccessor(&reader);
    importer.SetSavePath(vrp.c_str());
    if (!importer.ImportToVRPTerrain()) {
        std::fprintf(stderr, "import failed\n");
        return 1;
    }
    const double dSeconds = Seconds(t0);
    const int b = importer.m_vrpHeader.m_nBeginLevel, e = importer.m_vrpHeader.m_nEndLevel;
    const uint64_t nTiles = OVUtility::CalcVTLatLonGridTotalTiles(reader.GetLatLonBounds(), b, e, 1, 1);
    PrintRun(b, e, nTiles, dSeconds, static_cast<uint64_t>(fs::file_size(vrp)));
    return 0;
}

int Cache(const std::string& asc, const std::string& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<OVTerrainDataset> dataset(OVAscallGridPump::Read(asc.c_str()));
    if (!dataset) {
        std::fprintf(stderr, "cannot read %s\n", asc.c_str());
        return 1;
    }
    const OVRect2d rcGrid = dataset->GetBounds();
    OVTerrainConverter conv;
    conv.SetSavePath(dir.c_str());
    conv.SetDestDataName("bench");
    conv.SetConverRange(rcGrid);
    conv.SetDestBeginLevel(kFinestLevel - kLevelsBelow);
    conv.SetDestEndLevel(kFinestLevel);
    auto* pSource = new OVDatasetTerrainAccessor();
    pSource->SetDataset(dataset.release());
    conv.AddTerrainAccessor(pSource);
    conv.Convert();
    const double dSeconds = Seconds(t0);
    uint64_t nBytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".qttz")
            nBytes += entry.file_size();
    const int b = conv.GetDestBeginLevel(), e = conv.GetDestEndLevel();
    uint64_t nTiles = 0;
    for (int L = b; L <= e; ++L) {
        const double t = 360.0 / (1 << L);
        const auto span = [t](double lo, double hi) {
            return static_cast<uint64_t>(std::floor((hi + 180.0) / t) - std::floor((lo + 180.0) / t) + 1);
        };
        nTiles += span(rcGrid.left, rcGrid.right) * span(rcGrid.bottom, rcGrid.top);
    }
    PrintRun(b, e, nTiles, dSeconds, nBytes);
    return conv.GetFailedBagCount() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "dem" && argc == 5)
        return MakeDem(argv[2], argv[3], std::max(64, std::atoi(argv[4])));
    if (mode == "import" && argc == 4)
        return Import(argv[2], argv[3]);
    if (mode == "cache" && argc == 4)
        return Cache(argv[2], argv[3]);
    std::fprintf(stderr, "usage: bench_terrainpeer dem <tif> <asc> <n> | import <tif> <vrp> | cache <asc> <folder>\n");
    return 2;
}
