// A timed run of the image cache converter on a cache the bench script makes (from gdal2tiles'
// Web-Mercator tiles), so that it can be set beside the peer run on the same imagery with the same
// thread count (OV_NUM_THREADS):
//
//   bench_roads image-cache <google dir> <ext> <begin> <end> <out dir>
//       converts a Google-layout cache into a 256-sample JPEG viewer cache of levels begin..end
//
// The run prints one line: the tiles made, seconds, tiles per second, and the process's peak
// resident size.
#include "ovgooglecaheimageaccessor.h"
#include "ovimagecacheconverter.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace OVC;
namespace fs = std::filesystem;

namespace {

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
    if (argc >= 7 && std::strcmp(argv[1], "image-cache") == 0)
        return ImageCache(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
    std::fprintf(stderr, "usage: %s image-cache <google dir> <ext> <begin> <end> <dir>\n", argv[0]);
    return 2;
}
