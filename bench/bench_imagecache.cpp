// Speed of the image cache road: OVImageCacheConverter::Convert over a generated Google-layout
// source cache of 256 x 256 JPEG tiles (levels 1 to 5, aerial-like texture), writing a 256 x 256
// viewer cache (JPEG, or PNG when asked) of the whole world for levels 2 to 5, every sample
// interpolated bilinearly. Printed, from the same run: output tiles per second, milliseconds per
// output tile, the cost of one encoding of one tile alone (OVImgUtility::SaveImageFile of a
// converted tile, the call the converter makes per tile), and the cost of one output tile
// divided by that encode cost. Target: one output tile costs at most 6 encodes. Then the
// sampling alone, once with the samples on source pixel columns (as a Google-layout source at the
// scene level has them) and once between them (as any other source has them).
// The peak resident size is printed after a short and after a long run: it must not grow with
// the number of tiles; and the operator new calls per output tile (against its 65536 samples),
// which show that sampling allocates nothing per sample.
//
// Usage: bench_imagecache [repetitions, default 3] [work folder, default a new one in /tmp]
//                         [output extension: jpeg (default) or png]
//        bench_imagecache mercator <file.tif>
// The second form writes the level-5 source (the same pixels as the source cache's level 5) as
// one Web-Mercator GeoTIFF of 8192 x 8192 pixels, JPEG-compressed, for the peer comparison of
// bench_imagecache.sh.
#include "ovfile.h"
#include "ovgooglecaheimageaccessor.h"
#include "ovimagecacheconverter.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "benchcaches.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace OVC;

// Every operator new of the program is counted.
static std::atomic<unsigned long long> g_ullNews{0};

void* operator new(std::size_t nBytes)
{
    ++g_ullNews;
    if (void* p = std::malloc(nBytes == 0 ? 1 : nBytes))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
namespace fs = std::filesystem;

namespace {

const int kTile = 256;
const int kSourceLevels = 5;
const int kBeginLevel = 2;
const int kEndLevel = 5;

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct RunResult
{
    double dSeconds = 0.0;
    size_t nTiles = 0;
    unsigned long long ullNews = 0;
};

size_t CountTiles(const std::string& strRoot, const std::string& strExt)
{
    size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(strRoot))
        if (entry.is_regular_file() && entry.path().extension() == "." + strExt)
            ++n;
    return n;
}

RunResult RunConvert(const std::string& strSource, const std::string& strOut, int nBegin, int nEnd,
                     const std::string& strExt)
{
    fs::remove_all(strOut);
    fs::create_directories(strOut);
    OVImageCacheConverter converter(strOut.c_str(), strExt.c_str(), kTile, nBegin, nEnd,
                                    OVRect2d(-180.0, 90.0, 180.0, -90.0), "bench", "0");
    OVGoogleCaheImageAccessor* pSource = new OVGoogleCaheImageAccessor();
    pSource->SetCachePath(strSource.c_str());
    converter.AddImageAccessor(pSource);
    const unsigned long long ullNews0 = g_ullNews;
    const auto t0 = std::chrono::steady_clock::now();
    converter.Convert();
    RunResult result;
    result.dSeconds = Seconds(std::chrono::steady_clock::now() - t0);
    result.ullNews = g_ullNews - ullNews0;
    result.nTiles = CountTiles(strOut, strExt);
    return result;
}

// Seconds of one SaveImageFile of a converted tile (the median of many).
double EncodeSeconds(const std::string& strTile, const std::string& strScratch)
{
    std::unique_ptr<OVImageData> pImage(OVImgUtility::LoadImageData(strTile.c_str()));
    if (!pImage)
        return 0.0;
    std::vector<double> times;
    for (int i = 0; i < 60; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        OVImgUtility::SaveImageFile(pImage->GetData(), pImage->GetWidth(), pImage->GetHeight(),
                                    8 * pImage->GetPixelSize(), strScratch.c_str());
        times.push_back(Seconds(std::chrono::steady_clock::now() - t0));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The source's level 5 as one Web-Mercator GeoTIFF: file row y, column x of the cache is the
// picture block at (256 y, 256 x), north up.
int WriteMercatorRaster(const char* pszPath)
{
    GDALAllRegister();
    const int nTiles = 1 << kSourceLevels;
    const int nSize = nTiles * kTile;
    const char* apszOptions[] = {"TILED=YES", "COMPRESS=JPEG", "PHOTOMETRIC=YCBCR", "JPEG_QUALITY=75", nullptr};
    GDALDatasetH hOut = GDALCreate(GDALGetDriverByName("GTiff"), pszPath, nSize, nSize, 3, GDT_Byte,
                                   const_cast<char**>(apszOptions));
    if (hOut == nullptr)
        return 1;
    const double dHalf = 20037508.342789244;
    double adTransform[6] = {-dHalf, 2 * dHalf / nSize, 0.0, dHalf, 0.0, -2 * dHalf / nSize};
    GDALSetGeoTransform(hOut, adTransform);
    OGRSpatialReferenceH hSrs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(hSrs, 3857);
    char* pszWkt = nullptr;
    OSRExportToWkt(hSrs, &pszWkt);
    GDALSetProjection(hOut, pszWkt);
    CPLFree(pszWkt);
    OSRDestroySpatialReference(hSrs);

    OVImageData tile(kTile, kTile, PF_B8G8R8);
    std::vector<unsigned char> strip(static_cast<size_t>(nSize) * kTile * 3);
    bool bOk = true;
    for (int y = 0; y < nTiles && bOk; ++y) {
        for (int x = 0; x < nTiles; ++x) {
            benchcache::FillSourceTile(tile, kSourceLevels, y, x);
            // Picture row 0 is the tile's south row, the strip's last one.
            for (int r = 0; r < kTile; ++r) {
                const unsigned char* pBgr = tile.GetData() + static_cast<size_t>(r) * kTile * 3;
                unsigned char* pRgb = strip.data() + (static_cast<size_t>(kTile - 1 - r) * nSize + x * kTile) * 3;
                for (int c = 0; c < kTile; ++c, pBgr += 3, pRgb += 3) {
                    pRgb[0] = pBgr[2];
                    pRgb[1] = pBgr[1];
                    pRgb[2] = pBgr[0];
                }
            }
        }
        int anBands[3] = {1, 2, 3};
        bOk = GDALDatasetRasterIO(hOut, GF_Write, 0, y * kTile, nSize, kTile, strip.data(), nSize, kTile, GDT_Byte, 3,
                                  anBands, 3, 3 * nSize, 1) == CE_None;
    }
    GDALClose(hOut);
    return bOk ? 0 : 1;
}

// Milliseconds of one GetImageData of a 256-sample level-4 tile straight from the source, with
// its source tiles already cached (no decoding, no encoding, no files): the sampling alone. The
// rectangle (the tile at lon 0..22.5, lat 0..22.5) is moved east by dShift of a tile edge: 0
// puts every sample on a source pixel column, 1/3 puts them between the columns, as an
// unaligned source does.
double SampleMilliseconds(const std::string& strSource, double dShift)
{
    OVGoogleCaheImageAccessor source;
    source.SetCachePath(strSource.c_str());
    OVImageData image(kTile, kTile, PF_B8G8R8);
    const double dEdge = 360.0 / 16;
    const double dWest = dShift * dEdge;
    source.GetImageData(&image, 4, dEdge, 0.0, dWest, dWest + dEdge, kTile, 1);
    const int nCalls = 300;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < nCalls; ++i)
        source.GetImageData(&image, 4, dEdge, 0.0, dWest, dWest + dEdge, kTile, 1);
    return Seconds(std::chrono::steady_clock::now() - t0) * 1e3 / nCalls;
}

long PeakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "mercator") {
        if (argc < 3) {
            std::fprintf(stderr, "usage: bench_imagecache mercator <file.tif>\n");
            return 1;
        }
        return WriteMercatorRaster(argv[2]);
    }
    const int nRepeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string strExt = argc > 3 ? argv[3] : "jpeg";
    if (strExt != "jpeg" && strExt != "png") {
        std::fprintf(stderr, "output extension: jpeg or png\n");
        return 1;
    }
    std::string strWork;
    if (argc > 2) {
        strWork = argv[2];
        fs::create_directories(strWork);
    } else {
        char szTemplate[] = "/tmp/bench_imagecache_XXXXXX";
        if (mkdtemp(szTemplate) == nullptr) {
            std::fprintf(stderr, "cannot make a work folder\n");
            return 1;
        }
        strWork = szTemplate;
    }
    const std::string strSource = strWork + "/google";
    const std::string strOut = strWork + "/cache";

    std::printf("source: Google layout, levels 1-%d, %d x %d JPEG tiles\n", kSourceLevels, kTile, kTile);
    if (!benchcache::MakeGoogleSource(strSource, kSourceLevels)) {
        std::fprintf(stderr, "cannot write the source cache\n");
        return 1;
    }

    // A short run first (levels 2-3) for the memory comparison.
    RunConvert(strSource, strOut, kBeginLevel, kBeginLevel + 1, strExt);
    const long nPeakShort = PeakResidentKb();

    RunResult best;
    for (int i = 0; i < nRepeats; ++i) {
        const RunResult run = RunConvert(strSource, strOut, kBeginLevel, kEndLevel, strExt);
        if (i == 0 || run.dSeconds < best.dSeconds)
            best = run;
    }
    const long nPeakLong = PeakResidentKb();

    const double dEncode = EncodeSeconds(strOut + "/4/9/5." + strExt, strWork + "/encode." + strExt);
    if (best.nTiles == 0 || dEncode <= 0.0) {
        std::fprintf(stderr, "no tiles were written\n");
        return 1;
    }
    const double dPerTile = best.dSeconds / static_cast<double>(best.nTiles);
    std::printf("convert: levels %d-%d, %zu %s tiles in %.3f s (best of %d): %.1f tiles/s\n", kBeginLevel, kEndLevel,
                best.nTiles, strExt.c_str(), best.dSeconds, nRepeats, best.nTiles / best.dSeconds);
    std::printf("one output tile: %.3f ms; one %s encode of a tile alone: %.3f ms\n", dPerTile * 1e3, strExt.c_str(),
                dEncode * 1e3);
    std::printf("output tile / %s encode: %.2f (target <= 6)\n", strExt.c_str(), dPerTile / dEncode);
    std::printf("operator new calls per output tile: %.1f (for %d samples)\n",
                static_cast<double>(best.ullNews) / static_cast<double>(best.nTiles), kTile * kTile);
    std::printf("sampling alone (GetImageData of a cached level-4 tile): %.3f ms per tile on source pixel "
                "columns, %.3f ms between them\n",
                SampleMilliseconds(strSource, 0.0), SampleMilliseconds(strSource, 1.0 / 3.0));
    std::printf("peak resident size: %ld kB after levels %d-%d, %ld kB after levels %d-%d\n", nPeakShort,
                kBeginLevel, kBeginLevel + 1, nPeakLong, kBeginLevel, kEndLevel);

    if (argc <= 2)
        fs::remove_all(strWork);
    return 0;
}
