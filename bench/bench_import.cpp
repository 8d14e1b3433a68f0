// Raster import speed: the program that bench/bench_import.sh drives.
//
//   bench_import make <raster.tif> [width height]   writes a synthetic world raster (RGB, EPSG:4326,
//                                                   default 8192 x 4096) with terrain-like detail
//   bench_import levels <raster.tif>                prints the levels the reader picks: "begin end"
//   bench_import import <raster.tif> <out.vrp>      imports it into an image pyramid and prints
//                                                   tiles written, seconds, tiles/s and peak memory
//
// GDAL's block cache is held to 64 MiB (GDAL_CACHEMAX, unless set), so the peak memory shown is
// the importer's work buffers plus that cache, not the raster.
#include "ovrasterdataaccessor.h"
#include "ovrasterimporter.h"
#include "ovstream.h"
#include "ovvrpheader.h"
#include "../src/orvanebuilder/core/internal/ovvrpindex.h"

#include <gdal.h>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Value noise on an integer lattice, smoothly interpolated; octaves summed give hills, coasts
// and fine texture.
double Hash(int x, int y, int seed)
{
    // The seed enters the mix so that each octave in Height gets its own unrelated lattice.
    // Unsigned arithmetic makes the overflow well defined.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFFFF) / double(0xFFFFFF);
}

// Interpolates smoothly between four hashed lattice points, in 0..1. Lattice columns repeat after
// period, while rows do not, because only the east and west edges of the world meet.
double Noise(double x, double y, int seed, int period)
{
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    // The remainder is taken twice because % keeps the sign: with period 8, column -1 gives -1,
    // then 7. Column 8 gives 0, so the last cell in the east blends into the first column in the
    // west.
    auto at = [&](int i, int j) { return Hash(((i % period) + period) % period, j, seed); };
    const double a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Height in -1..1 at pixel (x, y) of a w x h world; wraps east-west.
double Height(int x, int y, int w)
{
    double v = 0.0, amp = 1.0, norm = 0.0;
    // Eight cells span the width at first. The period has to double together with the frequency,
    // or the wrap would miss the raster's edge. At w = 8192 the cells shrink from 1024 pixels in
    // the first octave to 4 in the ninth. Rows use the same frequency, so cells are square.
    double freq = 8.0 / w;
    int period = 8;
    for (int o = 0; o < 9; ++o) {
        v += amp * Noise(x * freq, y * freq, o, period);
        norm += amp;
        amp *= 0.5;
        freq *= 2.0;
        period *= 2;
    }
    // Dividing by the summed amplitudes gives 0..1 whatever the number of octaves; this stretches
    // it to -1..1.
    return 2.0 * v / norm - 1.0;
}

// Chooses one of three colour ramps by height, then fades it towards near-white at the poles.
// Every ramp and fade target lies within 0..255, so the casts need no clamping; keep that true
// when changing a constant.
void Colour(double hgt, double lat, unsigned char rgb[3])
{
    // The fade grows from 0 at 70 degrees to 1 at 90. At latitude 80 it is 0.5, which turns a red
    // of 20 into 20 + 220 * 0.5 = 130.
    const double polar = std::fabs(lat) > 70.0 ? (std::fabs(lat) - 70.0) / 20.0 : 0.0;
    double r, g, b;
    if (hgt < 0.0) {
        // The darkest blue is reached at a height of -1/3 and held below it.
        const double d = std::min(1.0, -hgt * 3.0);
        r = 20 + 30 * (1 - d);
        g = 60 + 70 * (1 - d);
        b = 120 + 80 * (1 - d);
    } else if (hgt < 0.25) {
        r = 60 + 200 * hgt;
        g = 120 + 120 * hgt;
        b = 40 + 60 * hgt;
    } else {
        const double m = std::min(1.0, (hgt - 0.25) * 2.0);
        r = 110 + 120 * m;
        g = 100 + 120 * m;
        b = 70 + 160 * m;
    }
    const double s = std::min(1.0, polar);
    rgb[0] = static_cast<unsigned char>(r + (240 - r) * s);
    rgb[1] = static_cast<unsigned char>(g + (245 - g) * s);
    rgb[2] = static_cast<unsigned char>(b + (250 - b) * s);
}

int MakeRaster(const char* path, int w, int h)
{
    GDALAllRegister();
    GDALDriverH hDrv = GDALGetDriverByName("GTiff");
    // Starting from null creates the list. Each call may return a new pointer, so it must be
    // assigned back. The list stays ours, and is freed whether or not GDALCreate succeeds.
    char** opts = CSLSetNameValue(nullptr, "TILED", "YES");
    opts = CSLSetNameValue(opts, "INTERLEAVE", "PIXEL");
    GDALDatasetH hDS = hDrv ? GDALCreate(hDrv, path, w, h, 3, GDT_Byte, opts) : nullptr;
    CSLDestroy(opts);
    if (!hDS) {
        std::fprintf(stderr, "cannot create %s\n", path);
        return 1;
    }
    // The origin is the outer corner of the north-west pixel, and the row step is negative because
    // rows run south. Pixels are square in degrees only when w = 2h, as with the default size.
    double gt[6] = {-180.0, 360.0 / w, 0.0, 90.0, 0.0, -180.0 / h};
    GDALSetGeoTransform(hDS, gt);
    OGRSpatialReferenceH hSRS = OSRNewSpatialReference(nullptr);
    OSRSetFromUserInput(hSRS, "EPSG:4326");
    GDALSetSpatialRef(hDS, hSRS);
    OSRDestroySpatialReference(hSRS);
    // The raster is produced in strips to keep memory small: 8192 * 64 * 3 bytes is 1.5 MiB at the
    // default width.
    const int nStrip = 64;
    std::vector<unsigned char> buf(static_cast<size_t>(w) * nStrip * 3);
    int bands[3] = {1, 2, 3};
    for (int y0 = 0; y0 < h; y0 += nStrip) {
        // The last strip may be shorter: a height of 100 gives 64 rows, then 36.
        const int n = std::min(nStrip, h - y0);
        for (int y = 0; y < n; ++y) {
            // The added 0.5 takes the latitude at the pixel's centre rather than its top edge.
            const double lat = 90.0 - (y0 + y + 0.5) * 180.0 / h;
            for (int x = 0; x < w; ++x)
                Colour(Height(x, y0 + y, w), lat, &buf[(static_cast<size_t>(y) * w + x) * 3]);
        }
        // The spacings describe interleaved RGB: 3 bytes to the next pixel, 3w to the next row, 1
        // to the next band. They must match how the loop above fills buf.
        if (GDALDatasetRasterIO(hDS, GF_Write, 0, y0, w, n, buf.data(), w, n, GDT_Byte, 3, bands, 3,
                                static_cast<GSpacing>(w) * 3, 1) != CE_None) {
            GDALClose(hDS);
            return 1;
        }
    }
    GDALClose(hDS);
    return 0;
}

int PrintLevels(const char* path)
{
    OVC::OVRasterDataAccessor reader;
    if (!reader.Open(path))
        return 1;
    int b = 0, e = 0;
    reader.ComputeGridLevelRange(b, e, 256, 5);
    std::printf("%d %d\n", b, e);
    return 0;
}

// Counts index entries with a non-zero size, without reading the tiles themselves. Returns -1,
// with positions at 0, if the file cannot be opened or its header cannot be loaded.
long CountRecords(const char* path, uint64_t& positions)
{
    OVC::OVFStream s;
    OVC::OVVRPHeader h;
    positions = 0;
    if (!s.Open(path, 2) || !h.Load(s))
        return -1;
    OVC::OVArray<OVC::OVLeveIndexlInfo> table;
    OVC::OVVRPIndex::BuildLevelTable(table, h, &positions);
    long n = 0;
    for (uint64_t i = 0; i < positions; ++i) {
        uint64_t pos = 0;
        unsigned int size = 0;
        // Entries lie back to back, 12 bytes each, so entry 3 starts 36 bytes after the first. One
        // flat loop therefore covers all levels.
        if (OVC::OVVRPIndex::ReadEntry(s, s.GetLength(), OVC::OVVRPIndex::kFirstEntryPos + i * 12, pos, size) && size)
            ++n;
    }
    return n;
}

// Only the import call is timed; opening the raster and counting the records stay outside the
// clock.
int Import(const char* src, const char* dst)
{
    OVC::OVRasterDataAccessor reader;
    if (!reader.Open(src)) {
        std::fprintf(stderr, "cannot open %s\n", src);
        return 1;
    }
    // Declared after the reader, whose address it is given, so it is destroyed first.
    OVC::OVRasterImporter importer;
    importer.SetRasterDataAccessor(&reader);
    importer.SetSavePath(dst);
    const auto t0 = std::chrono::steady_clock::now();
    const unsigned char ok = importer.ImportToVRPImage();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) {
        std::fprintf(stderr, "import failed\n");
        return 1;
    }
    uint64_t positions = 0;
    const long tiles = CountRecords(dst, positions);
    // Linux gives ru_maxrss in KiB, hence the division by 1024. It is the peak of the whole
    // process so far, not of the import alone.
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    std::printf("levels %d..%d  tiles %ld (positions %llu)  %.2f s  %.1f tiles/s  peak RSS %.1f MiB\n",
                importer.m_vrpHeader.m_nBeginLevel, importer.m_vrpHeader.m_nEndLevel, tiles,
                static_cast<unsigned long long>(positions), secs, tiles / secs, ru.ru_maxrss / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before GDAL first uses its block cache, because the limit is read once then. A
    // value set here would override the environment, so a user's own setting is checked for first.
    if (std::getenv("GDAL_CACHEMAX") == nullptr)
        CPLSetConfigOption("GDAL_CACHEMAX", "64");
    // A size counts only when both numbers are given; with a width alone, both defaults apply.
    if (argc >= 3 && std::strcmp(argv[1], "make") == 0)
        return MakeRaster(argv[2], argc >= 5 ? std::atoi(argv[3]) : 8192, argc >= 5 ? std::atoi(argv[4]) : 4096);
    if (argc >= 3 && std::strcmp(argv[1], "levels") == 0)
        return PrintLevels(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "import") == 0)
        return Import(argv[2], argv[3]);
    // Reached for an unknown command or too few arguments. Exit code 2 keeps this apart from the 1
    // returned when a command fails.
    std::fprintf(stderr, "usage: %s make <tif> [w h] | levels <tif> | import <tif> <out.vrp>\n", argv[0]);
    return 2;
}
