// Speed of the pyramid packers and unpackers, each on one thread and on every core
// (OV_NUM_THREADS), with the peak resident size of each run:
//   sample        OVImageCacheToPyramid from image sources: a Google-layout source cache of 256 x
//                 256 JPEG tiles (levels 1..6) sampled into a JPEG pyramid of levels 2..6
//   sample-mask   the same into a PNG pyramid restricted to a concave polygon (tiles on its
//                 border masked)
//   reencode      OVImageCacheToPyramid from a viewer cache tree of JPEG tiles (levels 2..6,
//                 made by the image cache converter) into a PNG pyramid: every tile re-encoded
//   copy          the same cache into a JPEG pyramid: tile files copied byte for byte
//   unpack-image  OVImagePyramidToCache: the JPEG pyramid into a PNG cache tree
//   unpack-terrain OVTerrainPyramidToCache: a terrain pyramid of levels 5..8 (bags of 4 x 4
//                 tiles of 33 x 33 posts, from the terrain cache converter and packer) into bags
// Each run prints the records (tiles or bags) written, seconds, records per second and the peak
// resident size of its own process. The roads that only copy record bytes into files (copy,
// unpack-terrain) are bound by the file system: their files are written by the calling thread.
//
// Usage: bench_packers [work folder, default /tmp/ovbench-packers] [road ...]
//        (the inputs are made once in the work folder; no road given: all of them)
#include "benchcaches.h"
#include "ovdatasetterrainaccessor.h"
#include "ovfeature.h"
#include "ovfeaturelist.h"
#include "ovgeopolygon3d.h"
#include "ovgooglecaheimageaccessor.h"
#include "ovimagecacheconverter.h"
#include "ovimagecachetopyramid.h"
#include "ovimagepyramidtocache.h"
#include "ovterraincachetopyramid.h"
#include "ovterrainconverter.h"
#include "ovterraindataset.h"
#include "ovterrainpyramidtocache.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace OVC;
namespace fs = std::filesystem;

namespace {

const int kSourceLevels = 6;
const int kImageBegin = 2, kImageEnd = 6;
const int kTerrainBegin = 5, kTerrainEnd = 8;

double PeakRssMiB()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0;
}

long CountFiles(const std::string& root, const char* pszExt)
{
    long n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        n += e.is_regular_file() && e.path().extension() == pszExt;
    return n;
}

// Records of a pyramid: index entries with a size.
long CountRecords(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return 0;
    unsigned long long ullIndex = 0;
    long n = 0;
    if (std::fseek(f, 180, SEEK_SET) == 0 && std::fread(&ullIndex, 8, 1, f) == 1) {
        unsigned char entry[12];
        for (unsigned long long i = 0; i < ullIndex / 12 && std::fread(entry, 12, 1, f) == 1; ++i)
            n += (entry[8] | entry[9] | entry[10] | entry[11]) != 0;
    }
    std::fclose(f);
    return n;
}

struct Paths
{
    std::string google, viewer, image, terrainCache, terrain;
    explicit Paths(const std::string& work)
        : google(work + "/google"), viewer(work + "/viewer"), image(work + "/image.vrp"),
          terrainCache(work + "/terraincache"), terrain(work + "/terrain.vrp")
    {
    }
};

bool PackViewerCache(const Paths& p, const std::string& out, OVETileFileType eType)
{
    OVImageCacheToPyramid conv;
    conv.SetSrcCacheType(1);
    if (!conv.LoadQIT((p.viewer + "/bench.qit").c_str()))
        return false;
    conv.SetCachePath((p.viewer + "/").c_str());
    conv.SetTileFileType(eType);
    conv.SetTileBagInfo(1, 1);
    conv.SetSavePath(out.c_str());
    return conv.Convert() != 0;
}

// Rolling hills over the world, 0.05 degree posts.
OVTerrainDataset* MakeWorldDem()
{
    const int w = 7201, h = 3601;
    auto* pDataset = new OVTerrainDataset();
    float* pValues = new float[static_cast<size_t>(w) * h];
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            pValues[static_cast<size_t>(r) * w + c] =
                static_cast<float>(800.0 + 600.0 * std::sin(c * 0.0065) * std::cos(r * 0.0105) + (r * 7 + c * 3) % 50);
    pDataset->SetWidth(w);
    pDataset->SetHeight(h);
    pDataset->SetBounds(OVRect2d(-180.0, 90.0, 180.0, -90.0));
    pDataset->SetData(pValues);
    return pDataset;
}

bool MakeInputs(const Paths& p)
{
    if (!fs::exists(p.google + "/done")) {
        std::printf("making the Google-layout source (levels 1..%d)\n", kSourceLevels);
        fs::remove_all(p.google);
        if (!benchcache::MakeGoogleSource(p.google, kSourceLevels))
            return false;
        std::FILE* f = std::fopen((p.google + "/done").c_str(), "w");
        if (f)
            std::fclose(f);
    }
    if (!fs::exists(p.viewer + "/bench.qit")) {
        std::printf("making the viewer cache (levels %d..%d)\n", kImageBegin, kImageEnd);
        fs::remove_all(p.viewer);
        fs::create_directories(p.viewer);
        OVImageCacheConverter conv(p.viewer.c_str(), "jpeg", 256, kImageBegin, kImageEnd,
                                   OVRect2d(-180.0, 90.0, 180.0, -90.0), "bench", "1");
        auto* pSource = new OVGoogleCaheImageAccessor();
        pSource->SetCachePath(p.google.c_str());
        pSource->SetFileExt("jpeg");
        conv.AddImageAccessor(pSource);
        conv.Convert();
    }
    if (!fs::exists(p.image) && !PackViewerCache(p, p.image, TFT_JPG))
        return false;
    if (!fs::exists(p.terrain)) {
        std::printf("making the terrain cache and pyramid (levels %d..%d)\n", kTerrainBegin, kTerrainEnd);
        fs::remove_all(p.terrainCache);
        fs::create_directories(p.terrainCache);
        OVTerrainDataset* pDataset = MakeWorldDem();
        OVTerrainConverter conv;
        conv.SetSavePath(p.terrainCache.c_str());
        conv.SetDestDataName("bench");
        conv.SetConverRange(pDataset->GetBounds());
        conv.SetDestBeginLevel(kTerrainBegin);
        conv.SetDestEndLevel(kTerrainEnd);
        auto* pSource = new OVDatasetTerrainAccessor();
        pSource->SetDataset(pDataset);
        conv.AddTerrainAccessor(pSource);
        conv.Convert();
        OVTerrainCacheToPyramid pack;
        if (!pack.LoadQTT((p.terrainCache + "/bench.qtt").c_str()))
            return false;
        pack.SetSavePath(p.terrain.c_str());
        if (!pack.Convert())
            return false;
    }
    return true;
}

// A comb of teeth pointing north over most of the world: concave, its border crossing many tiles.
std::vector<OVPoint3d> CombRing()
{
    std::vector<OVPoint3d> ring;
    const int nTeeth = 9;
    const double dWest = -170.0, dEast = 170.0, dSouth = -80.0, dNorth = 80.0;
    const double dw = (dEast - dWest) / nTeeth;
    ring.emplace_back(dWest, dSouth, 0.0);
    ring.emplace_back(dEast, dSouth, 0.0);
    for (int i = nTeeth - 1; i >= 0; --i) {
        ring.emplace_back(dWest + (i + 1) * dw - 1.0, dNorth, 0.0);
        ring.emplace_back(dWest + (i + 0.5) * dw, dSouth + 20.0, 0.0);
    }
    return ring;
}

bool Sample(const Paths& p, const std::string& out, bool bMask)
{
    OVImageCacheToPyramid conv;
    conv.SetConvertRange(-180.0, -90.0, 180.0, 90.0, kImageBegin, kImageEnd);
    conv.SetTileSampleSize(256);
    conv.SetTileFileType(bMask ? TFT_PNG : TFT_JPG);
    conv.SetTileBagInfo(1, 1);
    conv.SetSrcCacheType(0);
    conv.SetSavePath(out.c_str());
    auto* pSource = new OVGoogleCaheImageAccessor();
    pSource->SetCachePath(p.google.c_str());
    pSource->SetFileExt("jpeg");
    conv.AddImageAccessor(pSource);
    const std::vector<OVPoint3d> ring = CombRing();
    OVFeature feature;
    OVFeatureList polygons;
    if (bMask) {
        feature.SetGeometryDirectly(new OVGeoPolygon3D(ring.data(), static_cast<int>(ring.size())));
        polygons.Add(&feature);
        conv.SetRestrictedRegions(&polygons);
        conv.SetUseRestrictedRegion(1);
    }
    const bool bOk = conv.Convert() != 0;
    if (bMask)
        polygons.Release(0);
    return bOk;
}

// One measured road: its name, the run into an output path, whether that path is a pyramid file
// (else a cache folder) and the extension of the cache files counted.
struct Road
{
    const char* pszName;
    std::function<bool(const Paths&, const std::string&)> run;
    bool bPyramidOut;
    const char* pszFileExt;
};

int RunRoad(const Paths& p, const std::string& work, const Road& road)
{
    const std::string out = work + "/out-" + road.pszName + (road.bPyramidOut ? ".vrp" : "");
    fs::remove_all(out);
    if (!road.bPyramidOut)
        fs::create_directories(out);
    const auto t0 = std::chrono::steady_clock::now();
    const bool bOk = road.run(p, out);
    const double dSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long nRecords = road.bPyramidOut ? CountRecords(out) : CountFiles(out, road.pszFileExt);
    const char* pszThreads = std::getenv("OV_NUM_THREADS");
    std::printf("%-15s N=%-3s %s  records %6ld  %7.2f s  %8.1f records/s  peak RSS %7.1f MiB\n", road.pszName,
                pszThreads ? pszThreads : "all", bOk ? "ok    " : "FAILED", nRecords, dSecs, nRecords / dSecs,
                PeakRssMiB());
    return bOk && nRecords > 0 ? 0 : 1;
}

std::vector<Road> Roads()
{
    return {
        {"sample", [](const Paths& p, const std::string& out) { return Sample(p, out, false); }, true, ""},
        {"sample-mask", [](const Paths& p, const std::string& out) { return Sample(p, out, true); }, true, ""},
        {"reencode", [](const Paths& p, const std::string& out) { return PackViewerCache(p, out, TFT_PNG); }, true,
         ""},
        {"copy", [](const Paths& p, const std::string& out) { return PackViewerCache(p, out, TFT_JPG); }, true, ""},
        {"unpack-image",
         [](const Paths& p, const std::string& out) {
             OVImagePyramidToCache conv;
             conv.SetSrcPath(p.image.c_str());
             conv.SetSavePath((out + "/bench.qit").c_str());
             conv.SetCacheTileFileExt("png");
             conv.SetConvertRange(-180.0, -90.0, 180.0, 90.0, kImageBegin, kImageEnd);
             return conv.Convert() != 0;
         },
         false, ".png"},
        {"unpack-terrain",
         [](const Paths& p, const std::string& out) {
             OVTerrainPyramidToCache conv;
             conv.SetSrcPath(p.terrain.c_str());
             conv.SetSavePath((out + "/bench.qtt").c_str());
             conv.SetConvertRange(-180.0, -90.0, 180.0, 90.0, kTerrainBegin, kTerrainEnd);
             return conv.Convert() != 0;
         },
         false, ".qttz"},
    };
}

} // namespace

int main(int argc, char** argv)
{
    // The child form: one road in this process, with the thread count of the environment.
    if (argc == 4 && std::strcmp(argv[1], "--run") == 0) {
        const Paths p(argv[2]);
        for (const Road& road : Roads())
            if (road.pszName == std::string(argv[3]))
                return RunRoad(p, argv[2], road);
        return 2;
    }
    const std::string work = argc > 1 ? argv[1] : "/tmp/ovbench-packers";
    fs::create_directories(work);
    const Paths p(work);
    if (!MakeInputs(p)) {
        std::fprintf(stderr, "could not make the inputs in %s\n", work.c_str());
        return 1;
    }
    std::vector<std::string> names;
    for (int i = 2; i < argc; ++i)
        names.push_back(argv[i]);
    if (names.empty())
        for (const Road& road : Roads())
            names.push_back(road.pszName);
    char szSelf[4096];
    const ssize_t n = readlink("/proc/self/exe", szSelf, sizeof(szSelf) - 1);
    if (n <= 0)
        return 1;
    szSelf[n] = '\0';
    const unsigned nCores = std::thread::hardware_concurrency();
    std::printf("%u cores\n", nCores);
    std::fflush(stdout);
    int nFailed = 0;
    // Each run in a process of its own, so that each peak resident size is that run's.
    for (const std::string& name : names)
        for (unsigned nThreads : {1u, nCores}) {
            const std::string cmd = "OV_NUM_THREADS=" + std::to_string(nThreads) + " '" + szSelf + "' --run '" + work +
                                    "' " + name;
            nFailed += std::system(cmd.c_str()) != 0;
        }
    return nFailed == 0 ? 0 : 1;
}
