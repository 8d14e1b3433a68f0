// Raster merge speed: combining one tile into another (megapixels per second, by filter mode and
// pixel size), and whole merges of two overlapping GeoTIFFs into an image pyramid and a terrain
// pyramid (seconds for the whole run, every level included, and bytes written).
//
// Usage: bench_merge [seconds per combining measurement, default 1] [folder for the files,
// default a temporary one]
#include "ovimagedata.h"
#include "ovrasterdataaccessor.h"
#include "ovrastermerge.h"

#include "benchrasters.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace OVC;

namespace {

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A smooth pattern for the image rasters' bands, and elevations in 0 .. 2000 m.
unsigned char Pattern(int b, int r, int c)
{
    return static_cast<unsigned char>(127.0 * (1.0 + std::sin(c / 37.0 + b) * std::cos(r / 53.0)));
}

double Elevation(double lon, double lat)
{
    return 1000.0 * (1.0 + std::sin(lon * 3.1) * std::cos(lat * 2.3));
}

bool WriteRaster(const std::string& path, bool bTerrain, double west, double north, double dRes)
{
    const int w = 2048, h = 1024;
    if (!bTerrain)
        return benchraster::WriteByteTiff(path, w, h, 3, west, north, dRes, Pattern);
    // Each pixel holds the surface at its centre.
    return benchraster::WriteElevationTiff(path, w, h, west, north, dRes, [&](int r, int c) {
        return Elevation(west + (c + 0.5) * dRes, north - (r + 0.5) * dRes);
    });
}

void BenchCombine(double dSeconds)
{
    const int n = 256;
    for (int nPixel : {3, 4})
        for (int nMode : {0, 1}) {
            OVRasterMerge merge;
            merge.SetUseNoValueFilterMode(nMode);
            const enumPixelFormat eFormat = nPixel == 4 ? PF_B8G8R8A8 : PF_B8G8R8;
            OVImageData* pFirst = new OVImageData(n, n, eFormat);
            OVImageData second(n, n, eFormat);
            for (unsigned int i = 0; i < second.GetSize(); ++i) {
                pFirst->GetData()[i] = static_cast<unsigned char>(i * 7);
                second.GetData()[i] = static_cast<unsigned char>(i * 13 + 5);
            }
            long nTiles = 0;
            const auto t0 = std::chrono::steady_clock::now();
            while (Seconds(t0) < dSeconds) {
                merge.MergeImageData2(pFirst, &second);
                ++nTiles;
            }
            const double dt = Seconds(t0);
            std::printf("combine %d-byte mode %d: %.1f Mpixel/s\n", nPixel, nMode, nTiles * double(n) * n / dt / 1e6);
            delete pFirst;
        }
}

void BenchMerge(const std::string& dir)
{
    // Two rasters overlapping by half, each 2048 x 1024 pixels over 22.5 x 11.25 degrees.
    const double dRes = 22.5 / 2048;
    struct Run { const char* name; bool bTerrain; } runs[] = {{"image", false}, {"terrain", true}};
    for (const Run& run : runs) {
        const std::string a = dir + "/" + run.name + "_a.tif", b = dir + "/" + run.name + "_b.tif";
        if (!WriteRaster(a, run.bTerrain, 0.0, 11.25, dRes) || !WriteRaster(b, run.bTerrain, 11.25, 11.25, dRes)) {
            std::printf("could not write the rasters into %s\n", dir.c_str());
            return;
        }
        OVRasterDataAccessor ra, rb;
        ra.Open(a.c_str());
        rb.Open(b.c_str());
        OVRasterMerge merge;
        merge.SetSavePath((dir + "/" + run.name + ".vrp").c_str());
        merge.SetUseNoValueFilterMode(1);
        merge.AddRasterDataAccessor(&ra);
        merge.AddRasterDataAccessor(&rb);
        const auto t0 = std::chrono::steady_clock::now();
        const unsigned char bOk = run.bTerrain ? merge.MergeToVRPTerrain() : merge.MergeToVRPImage();
        const double dt = Seconds(t0);
        std::uintmax_t nBytes = std::filesystem::file_size(dir + "/" + run.name + ".vrp");
        std::printf("merge %s: %s, levels %d-%d, %.2f s, %.1f MB written\n", run.name, bOk ? "ok" : "FAILED",
                    merge.m_vrpHeader.m_nBeginLevel, merge.m_vrpHeader.m_nEndLevel, dt, nBytes / 1e6);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const double dSeconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    std::string dir = argc > 2 ? argv[2] : "";
    std::filesystem::path tmp;
    if (dir.empty()) {
        tmp = std::filesystem::temp_directory_path() / ("bench_merge_" + std::to_string(::getpid()));
        std::filesystem::create_directories(tmp);
        dir = tmp.string();
    }
    BenchCombine(dSeconds > 0 ? dSeconds : 1.0);
    BenchMerge(dir);
    if (!tmp.empty())
        std::filesystem::remove_all(tmp);
    return 0;
}
