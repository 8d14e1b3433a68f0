// Pyramid clip and rebuild speed: the program that bench/bench_cliprebuild.sh drives.
//
//   bench_cliprebuild make <dir> [image pixels, default 8192] [dem pixels, default 4096]
//       writes a synthetic RGB GeoTIFF over (0, 0)-(45, 45) and imports it into an image pyramid
//       of 256-pixel tiles (dir/image.vrp, levels up to 8: 33 x 33 finest positions at the
//       default size), and a Float32 DEM of a 33rd of a level-12 tile edge per pixel from
//       (10.3, 45.7) into a terrain pyramid of 4 x 4-tile bags (dir/dem.vrp)
//   bench_cliprebuild <road> <dir> <out.vrp>
//       runs one road on those pyramids three times and prints the records written, the best
//       time, records per second and the process's peak resident size. Roads:
//         clip-rect        image clip to an inner rectangle (inner tiles decoded and encoded
//                          again, edge tiles masked)
//         clip-polygon     image clip to a concave star crossing many tiles (pixels of crossed
//                          tiles tested one by one)
//         terrain-rect     terrain clip to an inner rectangle (inner bags copied, edge bags
//                          expanded, masked and compressed again)
//         terrain-polygon  terrain clip to a star (crossed bags masked post by post)
//         rebuild          image rebuild (finest level copied, every coarser level reduced from
//                          its children)
// The thread count is the library's (OV_NUM_THREADS).
#include "ovfeature.h"
#include "ovfeaturelist.h"
#include "ovgeopolygon3d.h"
#include "ovrasterbuildpyramid.h"
#include "ovrasterclip.h"
#include "ovrasterdataaccessor.h"
#include "ovrasterimporter.h"
#include "ovstream.h"
#include "ovvrpheader.h"
#include "../src/orvanebuilder/core/internal/ovvrpindex.h"

#include "benchrasters.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace OVC;
namespace fs = std::filesystem;

namespace {

const double kImageExtent = 45.0;
const double kDemWest = 10.3, kDemNorth = 45.7;
const int kDemLevel = 12;

double DemRes()
{
    return 360.0 / std::pow(2.0, kDemLevel) / 33.0;
}

double SecondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double PeakRssMiB()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0;
}

// A small hash in 0..1, so that tiles carry detail a codec cannot flatten.
double Hash(int x, int y)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

bool Import(const std::string& tif, const std::string& vrp, bool bTerrain)
{
    OVRasterDataAccessor reader;
    OVRasterImporter importer;
    importer.SetRasterDataAccessor(&reader);
    importer.SetSavePath(vrp.c_str());
    return reader.Open(tif.c_str()) && (bTerrain ? importer.ImportToVRPTerrain() : importer.ImportToVRPImage());
}

int Make(const fs::path& dir, int nImagePixels, int nDemPixels)
{
    fs::create_directories(dir);
    const std::string imageTif = (dir / "image.tif").string(), demTif = (dir / "dem.tif").string();
    const bool bImage = benchraster::WriteByteTiff(
        imageTif, nImagePixels, nImagePixels, 3, 0.0, kImageExtent, kImageExtent / nImagePixels, [](int b, int r, int c) {
            const double v = 128 + 90 * std::sin((c + 3 * b) / 37.0) * std::cos(r / 53.0) + 30 * (Hash(c, r + b) - 0.5);
            return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
        });
    const bool bDem = benchraster::WriteElevationTiff(demTif, nDemPixels, nDemPixels, kDemWest, kDemNorth, DemRes(),
                                                      [](int r, int c) {
                                                          return 1500.0 + 900.0 * std::sin(c / 37.0) * std::cos(r / 53.0) +
                                                                 120.0 * std::sin((c + 3 * r) / 7.0) + 5.0 * Hash(c, r);
                                                      });
    if (!bImage || !bDem || !Import(imageTif, (dir / "image.vrp").string(), false) ||
        !Import(demTif, (dir / "dem.vrp").string(), true)) {
        std::fprintf(stderr, "could not build the source pyramids in %s\n", dir.string().c_str());
        return 1;
    }
    fs::remove(imageTif);
    fs::remove(demTif);
    return 0;
}

// Header and index entries with a record of a pyramid file.
struct PyramidSummary
{
    OVVRPHeader header;
    long nRecords = 0;
    long nPositions = 0;
};

PyramidSummary Summarise(const std::string& path)
{
    PyramidSummary out;
    OVFStream s;
    if (!s.Open(path.c_str(), 2) || !out.header.Load(s))
        return out;
    OVArray<OVLeveIndexlInfo> table;
    if (!OVVRPIndex::BuildLevelTable(table, out.header))
        return out;
    const uint64_t ulLength = s.GetLength();
    for (int l = out.header.m_nBeginLevel; l <= out.header.m_nEndLevel; ++l)
        for (int r = table[l].nBeginRow; r <= table[l].nEndRow; ++r)
            for (int c = table[l].nBeginCol; c <= table[l].nEndCol; ++c) {
                uint64_t pos = 0;
                unsigned int n = 0;
                ++out.nPositions;
                out.nRecords += OVVRPIndex::ReadEntry(s, ulLength, OVVRPIndex::GetEntryPos(table, l, r, c), pos, n) && n > 0;
            }
    return out;
}

// A star of 12 points: concave, its border crossing most tiles it covers.
std::unique_ptr<OVFeature> Star(double x, double y, double dInner, double dOuter)
{
    std::vector<OVPoint3d> ring;
    for (int k = 0; k <= 24; ++k) {
        const double a = k * 3.14159265358979 / 12, rad = (k % 2) ? dInner : dOuter;
        ring.emplace_back(x + rad * std::cos(a), y + rad * std::sin(a), 0.0);
    }
    std::unique_ptr<OVFeature> pStar(new OVFeature());
    pStar->SetGeometryDirectly(new OVGeoPolygon3D(ring.data(), static_cast<int>(ring.size())));
    return pStar;
}

int Run(const std::string& road, const fs::path& dir, const std::string& out)
{
    const std::string image = (dir / "image.vrp").string(), dem = (dir / "dem.vrp").string();
    const bool bTerrain = road.compare(0, 7, "terrain") == 0;
    const PyramidSummary src = Summarise(bTerrain ? dem : image);
    const OVVRPHeader& h = src.header;
    const double cx = 0.5 * (h.m_dWest + h.m_dEast), cy = 0.5 * (h.m_dSouth + h.m_dNorth);
    const double w = h.m_dEast - h.m_dWest, ht = h.m_dNorth - h.m_dSouth;
    std::unique_ptr<OVFeature> pStar = Star(cx, cy, 0.18 * w, 0.47 * w);
    OVFeatureList polygons;
    polygons.Add(pStar.get(), 1);

    std::function<unsigned char()> run;
    if (road == "rebuild") {
        run = [&] {
            OVRasterBuildPyramid rebuild;
            rebuild.SetSrcPath(image.c_str());
            rebuild.SetSavePath(out.c_str());
            return rebuild.Build();
        };
    } else if (road == "clip-rect" || road == "clip-polygon" || road == "terrain-rect" || road == "terrain-polygon") {
        const bool bPolygon = road.find("polygon") != std::string::npos;
        run = [&, bPolygon] {
            OVRasterClip clip;
            clip.SetSrcPath((bTerrain ? dem : image).c_str());
            clip.SetSavePath(out.c_str());
            if (bPolygon)
                clip.SetClipRange(h.m_dWest, h.m_dSouth, h.m_dEast, h.m_dNorth, h.m_nBeginLevel, h.m_nEndLevel);
            else
                clip.SetClipRange(h.m_dWest + 0.11 * w, h.m_dSouth + 0.11 * ht, h.m_dEast - 0.11 * w,
                                  h.m_dNorth - 0.11 * ht, h.m_nBeginLevel, h.m_nEndLevel);
            if (bPolygon)
                clip.SetRestrictedRegions(&polygons);
            return clip.Clip();
        };
    } else {
        std::fprintf(stderr, "unknown road %s\n", road.c_str());
        return 2;
    }
    if (src.nRecords == 0) {
        std::fprintf(stderr, "no source pyramid in %s: run make first\n", dir.string().c_str());
        return 1;
    }
    double dBest = 0.0;
    for (int k = 0; k < 3; ++k) {
        fs::remove(out);
        const auto t0 = std::chrono::steady_clock::now();
        if (!run()) {
            std::fprintf(stderr, "%s failed\n", road.c_str());
            return 1;
        }
        const double d = SecondsSince(t0);
        dBest = k == 0 || d < dBest ? d : dBest;
    }
    const PyramidSummary made = Summarise(out);
    std::printf("%-16s levels %d..%d  records %ld  positions %ld  %.3f s  %.1f tiles/s  peak RSS %.1f MiB\n",
                road.c_str(), made.header.m_nBeginLevel, made.header.m_nEndLevel, made.nRecords, made.nPositions, dBest,
                made.nRecords / dBest, PeakRssMiB());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "make") == 0)
        return Make(argv[2], argc > 3 ? std::atoi(argv[3]) : 8192, argc > 4 ? std::atoi(argv[4]) : 4096);
    if (argc >= 4)
        return Run(argv[1], argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: %s make <dir> [image pixels] [dem pixels]\n"
                 "       %s clip-rect|clip-polygon|terrain-rect|terrain-polygon|rebuild <dir> <out.vrp>\n",
                 argv[0], argv[0]);
    return 2;
}
