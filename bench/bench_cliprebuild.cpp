// Pyramid clip and rebuild speed. A synthetic 2048 x 2048 RGB GeoTIFF over (0, 0)-(45, 45) is
// imported once into an image pyramid of 256-pixel tiles, then
//   1. clipped to its inner rectangle without polygons (inner tiles decoded and encoded again,
//      edge tiles masked; tiles per second),
//   2. clipped with a concave polygon that crosses many tiles (every pixel of a crossed tile
//      tested; tiles per second),
//   3. rebuilt (finest level copied, every coarser level reduced from its children; tiles per
//      second).
// Each measurement is repeated for at least the given time and the mean is shown.
//
// Usage: bench_cliprebuild [seconds per measurement, default 1] [work folder, default a temporary
// folder]
#include "ovfeature.h"
#include "ovfeaturelist.h"
#include "ovgeopolygon3d.h"
#include "ovrasterbuildpyramid.h"
#include "ovrasterclip.h"
#include "ovrasterdataaccessor.h"
#include "ovrasterimporter.h"
#include "ovvrpimageaccessor.h"

#include "benchrasters.h"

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

const int kPixels = 2048;
const double kExtent = 45.0;

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool WriteRaster(const std::string& path)
{
    return benchraster::WriteByteTiff(path, kPixels, kPixels, 3, 0.0, kExtent, kExtent / kPixels, [](int b, int r, int c) {
        return static_cast<unsigned char>(128 + 100 * std::sin((c + 3 * b) / 37.0) * std::cos(r / 53.0));
    });
}

// Records of a pyramid, counted through the reader.
long CountRecords(const std::string& path)
{
    OVVRPImageAccessor reader;
    reader.SetDataPath(path.c_str());
    long n = 0;
    const OVVRPHeader& h = reader.GetVRPHeader();
    for (int l = h.m_nBeginLevel; reader.IsDataLoaded() && l <= h.m_nEndLevel; ++l) {
        const OVLeveIndexlInfo& e = reader.m_arrLevelIndexInfo[l];
        for (int r = e.nBeginRow; r <= e.nEndRow; ++r)
            for (int c = e.nBeginCol; c <= e.nEndCol; ++c) {
                unsigned char* p = nullptr;
                unsigned int size = 0;
                if (reader.LoadRawData(l, r, c, p, size))
                    ++n;
                delete[] p;
            }
    }
    return n;
}

void Measure(const char* name, double dMinSeconds, const std::string& out, const std::function<bool()>& run)
{
    int runs = 0;
    const auto t0 = std::chrono::steady_clock::now();
    do {
        if (!run()) {
            std::printf("%-28s failed\n", name);
            return;
        }
        ++runs;
    } while (Seconds(t0) < dMinSeconds);
    const double dEach = Seconds(t0) / runs;
    const long tiles = CountRecords(out);
    std::printf("%-28s %6ld tiles  %8.3f s  %9.1f tiles/s\n", name, tiles, dEach, tiles / dEach);
}

} // namespace

int main(int argc, char** argv)
{
    const double dMinSeconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "bench_cliprebuild";
    fs::create_directories(work);
    const std::string tif = (work / "src.tif").string(), src = (work / "src.vrp").string();
    const std::string clipped = (work / "clip.vrp").string(), rebuilt = (work / "rebuilt.vrp").string();

    OVRasterDataAccessor reader;
    OVRasterImporter importer;
    importer.SetRasterDataAccessor(&reader);
    importer.SetSavePath(src.c_str());
    if (!WriteRaster(tif) || !reader.Open(tif.c_str()) || !importer.ImportToVRPImage()) {
        std::printf("could not build the source pyramid in %s\n", work.string().c_str());
        return 1;
    }
    OVVRPImageAccessor srcReader;
    srcReader.SetDataPath(src.c_str());
    const int nBegin = srcReader.GetVRPHeader().m_nBeginLevel, nEnd = srcReader.GetVRPHeader().m_nEndLevel;
    std::printf("source: %ld tiles of 256 pixels, levels %d..%d\n", CountRecords(src), nBegin, nEnd);

    Measure("clip, rectangle", dMinSeconds, clipped, [&] {
        OVRasterClip clip;
        clip.SetSrcPath(src.c_str());
        clip.SetSavePath(clipped.c_str());
        clip.SetClipRange(5, 5, 40, 40, nBegin, nEnd);
        return clip.Clip() != 0;
    });
    // A star of 12 points around the centre: concave, crossing most tiles of the finest level.
    std::vector<OVPoint3d> ring;
    for (int k = 0; k <= 24; ++k) {
        const double a = k * 3.14159265358979 / 12, rad = (k % 2) ? 8.0 : 21.0;
        ring.emplace_back(22.5 + rad * std::cos(a), 22.5 + rad * std::sin(a), 0.0);
    }
    std::unique_ptr<OVFeature> star(new OVFeature());
    star->SetGeometryDirectly(new OVGeoPolygon3D(ring.data(), static_cast<int>(ring.size())));
    OVFeatureList list;
    list.Add(star.get(), 1);
    Measure("clip, concave polygon", dMinSeconds, clipped, [&] {
        OVRasterClip clip;
        clip.SetSrcPath(src.c_str());
        clip.SetSavePath(clipped.c_str());
        clip.SetClipRange(0, 0, 45, 45, nBegin, nEnd);
        clip.SetRestrictedRegions(&list);
        return clip.Clip() != 0;
    });
    Measure("rebuild", dMinSeconds, rebuilt, [&] {
        OVRasterBuildPyramid rebuild;
        rebuild.SetSrcPath(src.c_str());
        rebuild.SetSavePath(rebuilt.c_str());
        return rebuild.Build() != 0;
    });
    if (argc <= 2)
        fs::remove_all(work);
    return 0;
}
