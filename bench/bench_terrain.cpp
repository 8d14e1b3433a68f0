// Terrain cache speed: an ASCII elevation grid of 2400 x 2400 posts (rolling hills, two
// decimals, about 45 MB of text) is written once, then
//   1. read by OVAscallGridPump::Read (best of several runs, MB/s of file text; the target is at
//      least 50 MB/s), and
//   2. converted by OVTerrainConverter with a grid terrain source into a viewer terrain cache
//      over levels 5 to the grid's own end level (bags per second, tiles per second, and the
//      process's peak resident memory before and after the run).
//
// Usage: bench_terrain [posts per side, default 2400] [work folder, default a temporary folder]
#include "ovdatasetterrainaccessor.h"
#include "ovterrainconverter.h"
#include "ovterraindataset.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace OVC;
namespace fs = std::filesystem;

namespace {

// Rolling hills: octaves of sine waves at slanted directions with fixed phases, in metres.
double Elevation(int r, int c)
{
    static const double kPhase[6] = {0.3, 1.9, 4.1, 2.7, 5.3, 0.8};
    double v = 0.0, amp = 1.0, f = 2.0 * M_PI / 900.0;
    for (int o = 0; o < 6; ++o, amp *= 0.55, f *= 2.03) {
        const double a = f * (c * std::cos(0.7 * o) + r * std::sin(0.7 * o));
        const double b = f * (r * std::cos(1.3 * o) - c * std::sin(1.3 * o));
        v += amp * std::sin(a + kPhase[o]) * std::cos(b - kPhase[5 - o]);
    }
    return 1200.0 + 900.0 * v;
}

// Writes the grid; returns its size in bytes.
uintmax_t WriteGrid(const std::string& path, int n, double dWest, double dSouth, double dCell)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return 0;
    std::fprintf(f, "ncols %d\nnrows %d\nxllcorner %.6f\nyllcorner %.6f\ncellsize %.6f\nNODATA_value -9999.0\n", n, n,
                 dWest, dSouth, dCell);
    std::string line;
    char word[32];
    for (int r = 0; r < n; ++r) {
        line.clear();
        for (int c = 0; c < n; ++c) {
            const int len = std::snprintf(word, sizeof word, c + 1 < n ? "%.2f " : "%.2f\n", Elevation(r, c));
            line.append(word, static_cast<size_t>(len));
        }
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
    return fs::file_size(path);
}

double PeakRssMiB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0; // kilobytes on Linux
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(16, std::atoi(argv[1])) : 2400;
    const bool bOwnDir = argc <= 2;
    const fs::path work = bOwnDir ? fs::temp_directory_path() / ("bench_terrain_" + std::to_string(getpid()))
                                  : fs::path(argv[2]);
    fs::create_directories(work);
    const std::string grid = (work / "grid.asc").string();
    const double dCell = 0.0025, dWest = 100.0, dSouth = 30.0;

    auto t0 = std::chrono::steady_clock::now();
    const uintmax_t nBytes = WriteGrid(grid, n, dWest, dSouth, dCell);
    if (nBytes == 0) {
        std::fprintf(stderr, "cannot write %s\n", grid.c_str());
        return 1;
    }
    std::printf("grid: %d x %d posts, %.1f MB of text (written in %.2f s)\n", n, n, nBytes / 1e6, Seconds(t0));

    // 1. Reader.
    double dBest = 1e30;
    std::unique_ptr<OVTerrainDataset> dataset;
    for (int k = 0; k < 3; ++k) {
        t0 = std::chrono::steady_clock::now();
        dataset.reset(OVAscallGridPump::Read(grid.c_str()));
        dBest = std::min(dBest, Seconds(t0));
        if (!dataset) {
            std::fprintf(stderr, "the grid did not read back\n");
            return 1;
        }
    }
    const double dMBs = nBytes / 1e6 / dBest;
    std::printf("ASCII grid read: %.3f s, %.1f MB/s (target >= 50 MB/s: %s)\n", dBest, dMBs,
                dMBs >= 50.0 ? "met" : "NOT met");
    std::printf("peak memory after reading: %.1f MiB\n", PeakRssMiB());

    // 2. Conversion.
    const std::string cache = (work / "cache").string();
    fs::remove_all(cache);
    fs::create_directories(cache);
    OVTerrainConverter conv;
    conv.SetSavePath(cache.c_str());
    conv.SetDestDataName("bench");
    conv.SetScale(10.0f);
    const OVRect2d rcGrid = dataset->GetBounds();
    conv.SetConverRange(rcGrid);
    conv.SetDestBeginLevel(5);
    conv.SetDestEndLevel(30);
    auto* pSource = new OVDatasetTerrainAccessor();
    pSource->SetDataset(dataset.release());
    conv.AddTerrainAccessor(pSource);
    t0 = std::chrono::steady_clock::now();
    conv.Convert();
    const double dConvert = Seconds(t0);

    uint64_t nBags = 0, nTiles = 0, nBagBytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(cache)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".qttz")
            continue;
        ++nBags;
        nBagBytes += entry.file_size();
    }
    for (int L = conv.GetDestBeginLevel(); L <= conv.GetDestEndLevel(); ++L) {
        const double t = 360.0 / (1 << L);
        const auto span = [t](double lo, double hi) {
            return static_cast<uint64_t>(std::floor((hi + 180.0) / t) - std::floor((lo + 180.0) / t) + 1);
        };
        nTiles += span(rcGrid.left, rcGrid.right) * span(rcGrid.bottom, rcGrid.top);
    }
    std::printf("conversion: levels %d..%d, %llu bags (%llu tiles, %.1f MB of bags) in %.2f s\n",
                conv.GetDestBeginLevel(), conv.GetDestEndLevel(), static_cast<unsigned long long>(nBags),
                static_cast<unsigned long long>(nTiles), nBagBytes / 1e6, dConvert);
    std::printf("  %.0f bags/s, %.0f tiles/s, %.1f M posts/s\n", nBags / dConvert, nTiles / dConvert,
                nTiles * 33.0 * 33.0 / dConvert / 1e6);
    std::printf("peak memory after converting: %.1f MiB (failed bags: %d)\n", PeakRssMiB(), conv.GetFailedBagCount());

    if (bOwnDir)
        fs::remove_all(work);
    return conv.GetFailedBagCount() == 0 && nBags > 0 ? 0 : 1;
}
