// Timed runs of the terrain and cache roads on files the bench scripts make, so that they can be
// set beside a peer run on the same input with the same thread count (OV_NUM_THREADS):
//
//   bench_roads make-dem <dem.tif> <posts>           Float32 EPSG:4326 DEM of posts x posts, a
//                                                    33rd of a level-12 tile per post
//   bench_roads terrain-import <dem.tif> <out.vrp>   raster terrain import
//   bench_roads terrain-cache <grid.asc> <out dir>   terrain cache converter, ASCII grid source
//   bench_roads image-cache <google dir> <ext> <begin> <end> <out dir>
//                                                    image cache converter from a Google-layout
//                                                    cache, 256-sample JPEG tiles
//
// Each run prints one line: what it made, seconds, the rate, and the process's peak resident size.
#include "ovdatasetterrainaccessor.h"
#include "ovgooglecaheimageaccessor.h"
#include "ovimagecacheconverter.h"
#include "ovrasterdataaccessor.h"
#include "ovrasterimporter.h"
#include "ovterrainconverter.h"
#include "ovterraindataset.h"
#include "ovutility.h"
#include "benchrasters.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace OVC;
namespace fs = std::filesystem;

namespace {

const int kLevel = 12;

double PeakRssMiB()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0;
}

double SecondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Files below a folder with one of the extensions given (with the dot).
long CountFiles(const std::string& root, const char* pszExt)
{
    long n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        n += e.is_regular_file() && e.path().extension() == pszExt;
    return n;
}

int MakeDem(const char* path, int nPosts)
{
    const double res = 360.0 / std::pow(2.0, kLevel) / 33.0;
    const double west = 10.3, north = 45.7;
    const bool ok = benchraster::WriteElevationTiff(path, nPosts, nPosts, west, north, res, [&](int r, int c) {
        const double x = c * res * 40.0, y = r * res * 40.0;
        return 1200.0 + 700.0 * std::sin(x) * std::cos(y * 1.3) + 90.0 * std::sin(7.0 * x + 3.0 * y) +
               15.0 * std::cos(31.0 * x - 17.0 * y);
    });
    if (!ok)
        std::fprintf(stderr, "cannot write %s\n", path);
    return ok ? 0 : 1;
}

int TerrainImport(const char* src, const char* dst)
{
    OVRasterDataAccessor reader;
    if (!reader.Open(src)) {
        std::fprintf(stderr, "cannot open %s\n", src);
        return 1;
    }
    OVRasterImporter importer;
    importer.SetRasterDataAccessor(&reader);
    importer.SetSavePath(dst);
    const auto t0 = std::chrono::steady_clock::now();
    if (!importer.ImportToVRPTerrain()) {
        std::fprintf(stderr, "terrain import failed\n");
        return 1;
    }
    const double secs = SecondsSince(t0);
    const double posts = static_cast<double>(reader.GetRasterWidth()) * reader.GetRasterHeight();
    const int b = importer.m_vrpHeader.m_nBeginLevel, e = importer.m_vrpHeader.m_nEndLevel;
    const double bags =
        static_cast<double>(OVUtility::CalcVTLatLonGridTotalTiles(reader.GetLatLonBounds(), b, e, 4, 4));
    std::printf("levels %d..%d  bags %.0f  %.2f s  %.2f M source posts/s  peak RSS %.1f MiB\n", b, e, bags, secs,
                posts / secs / 1e6, PeakRssMiB());
    return 0;
}

int TerrainCache(const char* grid, const char* out)
{
    std::unique_ptr<OVTerrainDataset> dataset(OVAscallGridPump::Read(grid));
    if (!dataset) {
        std::fprintf(stderr, "cannot read %s\n", grid);
        return 1;
    }
    const double posts = static_cast<double>(dataset->GetWidth()) * dataset->GetHeight();
    fs::remove_all(out);
    fs::create_directories(out);
    OVTerrainConverter conv;
    conv.SetSavePath(out);
    conv.SetDestDataName("bench");
    conv.SetScale(10.0f);
    conv.SetConverRange(dataset->GetBounds());
    conv.SetDestBeginLevel(kLevel - 5);
    conv.SetDestEndLevel(30);
    auto* pSource = new OVDatasetTerrainAccessor();
    pSource->SetDataset(dataset.release());
    conv.AddTerrainAccessor(pSource);
    const auto t0 = std::chrono::steady_clock::now();
    conv.Convert();
    const double secs = SecondsSince(t0);
    std::printf("levels %d..%d  bags %ld  %.2f s  %.2f M source posts/s  peak RSS %.1f MiB\n", conv.GetDestBeginLevel(),
                conv.GetDestEndLevel(), CountFiles(out, ".qttz"), secs, posts / secs / 1e6, PeakRssMiB());
    return conv.GetFailedBagCount() == 0 ? 0 : 1;
}

int ImageCache(const char* source, const char* ext, int nBegin, int nEnd, const char* out)
{
    fs::remove_all(out);
    fs::create_directories(out);
    OVImageCacheConverter conv(out, "jpeg", 256, nBegin, nEnd, OVRect2d(-180.0, 90.0, 180.0, -90.0), "bench", "1");
    auto* pSource = new OVGoogleCaheImageAccessor();
    pSource->SetCachePath(source);
    pSource->SetFileExt(ext);
    conv.AddImageAccessor(pSource);
    const auto t0 = std::chrono::steady_clock::now();
    conv.Convert();
    const double secs = SecondsSince(t0);
    const long tiles = CountFiles(out, ".jpeg");
    std::printf("levels %d..%d  tiles %ld  %.2f s  %.1f tiles/s  peak RSS %.1f MiB\n", nBegin, nEnd, tiles, secs,
                tiles / secs, PeakRssMiB());
    return tiles > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    GDALAllRegister();
    if (argc >= 4 && std::strcmp(argv[1], "make-dem") == 0)
        return MakeDem(argv[2], std::atoi(argv[3]));
    if (argc >= 4 && std::strcmp(argv[1], "terrain-import") == 0)
        return TerrainImport(argv[2], argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "terrain-cache") == 0)
        return TerrainCache(argv[2], argv[3]);
    if (argc >= 7 && std::strcmp(argv[1], "image-cache") == 0)
        return ImageCache(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
    std::fprintf(stderr,
                 "usage: %s make-dem <tif> <posts> | terrain-import <tif> <vrp> | terrain-cache <asc> <dir> |"
                 " image-cache <google dir> <ext> <begin> <end> <dir>\n",
                 argv[0]);
    return 2;
}
