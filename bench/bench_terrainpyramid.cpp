// Terrain pyramid speed: a terrain cache of 512 full bags (level 7, 4 x 4 tiles of 33 x 33 posts
// each) is written once, then
//   1. packed into a VRP terrain pyramid without restriction (bag files copied; bags per second),
//   2. packed with restriction by a concave polygon that crosses most bags (every post tested,
//      posts outside zeroed, bags compressed again; bags and posts per second),
//   3. unpacked again into a bag cache (bags per second).
// Each measurement is repeated for at least the given time and the mean is shown.
//
// Usage: bench_terrainpyramid [seconds per measurement, default 1] [work folder, default a
// temporary folder]
#include "ovfeature.h"
#include "ovfeaturelist.h"
#include "ovgeopolygon3d.h"
#include "ovterraincachetopyramid.h"
#include "ovterrainpyramidtocache.h"
#include "ovterraintilebag.h"
#include "ovutility.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace OVC;
namespace fs = std::filesystem;

namespace {

const int kLevel = 7;
const int kPosts = 33;
// Level 7: tiles of 2.8125 degrees, bags of 11.25 (16 x 11.25 = 180); bag rows 8..23 cover lat
// -90..90 and bag columns 0..31 lon -180..180.
const int kBagRow0 = 8, kBagRows = 16, kBagCol0 = 0, kBagCols = 32;

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string BagBytes(int nBagRow, int nBagCol)
{
    const size_t nTile = static_cast<size_t>(kPosts) * kPosts;
    std::vector<short> posts(nTile * 16);
    for (size_t i = 0; i < posts.size(); ++i)
        posts[i] = static_cast<short>(100 + (i * 7 + static_cast<size_t>(nBagRow * 31 + nBagCol)) % 900);
    OVTerrainTileBag bag;
    bag.m_nSubRows = 4;
    bag.m_nSubCols = 4;
    bag.m_nDataSize = static_cast<int>(posts.size() * 2);
    bag.m_pData = posts.data();
    bag.CompressData(1);
    bag.m_pData = nullptr;
    const std::vector<unsigned char> bytes = bag.Serialize();
    return std::string(bytes.begin(), bytes.end());
}

void WriteCache(const std::string& root)
{
    for (int r = kBagRow0; r < kBagRow0 + kBagRows; ++r) {
        const std::string dir = root + "/" + std::to_string(kLevel) + "/" + std::to_string(r);
        fs::create_directories(dir);
        for (int c = kBagCol0; c < kBagCol0 + kBagCols; ++c) {
            std::FILE* f = std::fopen((dir + "/" + std::to_string(c) + ".qttz").c_str(), "wb");
            if (f == nullptr)
                continue;
            const std::string b = BagBytes(r, c);
            std::fwrite(b.data(), 1, b.size(), f);
            std::fclose(f);
        }
    }
}

// Runs fn until at least dSeconds have passed; mean seconds per run, 0 when a run failed.
double Measure(double dSeconds, const std::function<bool()>& fn, int& nRuns)
{
    nRuns = 0;
    const auto t0 = std::chrono::steady_clock::now();
    do {
        if (!fn())
            return 0.0;
        ++nRuns;
    } while (Seconds(t0) < dSeconds);
    return Seconds(t0) / nRuns;
}

} // namespace

int main(int argc, char** argv)
{
    const double dSeconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "bench_terrainpyramid";
    fs::create_directories(work);
    const std::string cache = (work / "cache").string(), pyramid = (work / "terrain.vrp").string(),
                      out = (work / "out").string();
    fs::remove_all(cache);
    WriteCache(cache);
    const double t = 360.0 / (1 << kLevel) * 4;
    const double dWest = kBagCol0 * t - 180.0, dSouth = kBagRow0 * t - 180.0;
    const double dEast = dWest + kBagCols * t - 1e-6, dNorth = dSouth + kBagRows * t - 1e-6;
    const int nBags = kBagRows * kBagCols;
    std::printf("terrain cache: %d bags of 4 x 4 tiles, %d x %d posts, level %d, lon %.2f..%.2f, lat %.2f..%.2f\n",
                nBags, kPosts, kPosts, kLevel, dWest, dEast, dSouth, dNorth);

    auto pack = [&](OVFeatureList* pList) {
        OVTerrainCacheToPyramid conv;
        conv.SetConvertRange(dWest, dSouth, dEast, dNorth, kLevel, kLevel);
        conv.SetTileBagInfo(4, 4);
        conv.SetTileSampleSize(kPosts);
        conv.SetTileFileType(TFT_VBZ);
        conv.SetCachePath(cache.c_str());
        conv.SetSavePath(pyramid.c_str());
        if (pList != nullptr) {
            conv.SetUseRestrictedRegion(1);
            conv.SetRestrictedRegions(pList);
        }
        return conv.Convert() != 0;
    };

    int nRuns = 0;
    double d = Measure(dSeconds, [&] { return pack(nullptr); }, nRuns);
    if (d <= 0.0) {
        std::printf("packing failed\n");
        return 1;
    }
    std::printf("packing (bag files copied): %.0f bags/s (%d runs, %.4f s a run)\n", nBags / d, nRuns, d);

    // A comb of teeth pointing north: concave, its border crossing most bags.
    std::vector<OVPoint3d> ring;
    const int nTeeth = 12;
    const double dw = (dEast - dWest) / nTeeth;
    ring.emplace_back(dWest + 0.1, dSouth + 0.1, 0.0);
    ring.emplace_back(dEast - 0.1, dSouth + 0.1, 0.0);
    for (int i = nTeeth - 1; i >= 0; --i) {
        ring.emplace_back(dWest + (i + 1) * dw - 0.1, dNorth - 0.1, 0.0);
        ring.emplace_back(dWest + (i + 0.5) * dw, dNorth - 0.1, 0.0);
        ring.emplace_back(dWest + (i + 0.5) * dw, dSouth + (dNorth - dSouth) * 0.3, 0.0);
        ring.emplace_back(dWest + i * dw + 0.1, dSouth + (dNorth - dSouth) * 0.3, 0.0);
    }
    OVFeature comb;
    comb.SetGeometryDirectly(new OVGeoPolygon3D(ring.data(), static_cast<int>(ring.size())));
    OVFeatureList list;
    list.Add(&comb);
    d = Measure(dSeconds, [&] { return pack(&list); }, nRuns);
    if (d <= 0.0) {
        std::printf("restricted packing failed\n");
        return 1;
    }
    const double dPosts = static_cast<double>(nBags) * 16 * kPosts * kPosts;
    std::printf("packing (restricted by a %zu-vertex concave polygon): %.0f bags/s, %.2f M posts/s (%d runs, "
                "%.4f s a run)\n",
                ring.size(), nBags / d, dPosts / d / 1e6, nRuns, d);

    // Unpack the unrestricted pyramid.
    if (!pack(nullptr)) {
        std::printf("packing failed\n");
        return 1;
    }
    d = Measure(dSeconds,
                [&] {
                    fs::remove_all(out);
                    fs::create_directories(out);
                    OVTerrainPyramidToCache unpack;
                    unpack.SetSrcPath(pyramid.c_str());
                    unpack.SetSavePath((out + "/t.qtt").c_str());
                    unpack.SetConvertRange(dWest, dSouth, dEast, dNorth, kLevel, kLevel);
                    return unpack.Convert() != 0;
                },
                nRuns);
    if (d <= 0.0) {
        std::printf("unpacking failed\n");
        return 1;
    }
    std::printf("unpacking: %.0f bags/s (%d runs, %.4f s a run)\n", nBags / d, nRuns, d);
    if (argc <= 2)
        fs::remove_all(work);
    return 0;
}
