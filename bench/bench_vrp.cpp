// VRP pyramid speed: packing a viewer image cache tree into a pyramid (tiles per second, records
// copied without re-encoding), packing tiles sampled from a pyramid source, and random record reads through OVVRPImageAccessor::LoadRawData
// over a pyramid of at least 10 000 records (records per second; each read is one seek and one
// 12-byte entry read, then the record).
//
// Usage: bench_vrp [seconds per measurement, default 1] [folder for the files, default a
// temporary one]
#include "ovfile.h"
#include "ovimagecachetopyramid.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovmath.h"
#include "ovvrpimageaccessor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace OVC;

namespace {

const int kTile = 64;
// Level 8 over (0, 0, 112.4, 56.2): 80 columns x 40 rows = 3200 tiles; level 9 adds 160 x 80 =
// 12 800, so the pyramid holds 16 000 records.
const double kWest = 0.0, kSouth = 0.0, kEast = 112.4, kNorth = 56.2;
const int kBeginLevel = 8, kEndLevel = 9;

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A small png tile whose colours vary with its position, so the records differ.
std::string EncodedTile(int nRow, int nCol)
{
    OVImageData img(kTile, kTile, PF_B8G8R8);
    unsigned char* p = img.GetData();
    for (int r = 0; r < kTile; ++r)
        for (int c = 0; c < kTile; ++c, p += 3) {
            p[0] = static_cast<unsigned char>(nRow + r);
            p[1] = static_cast<unsigned char>(nCol + c);
            p[2] = static_cast<unsigned char>((r * c) >> 4);
        }
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    OVImgUtility::SaveImageToMemory(img.GetData(), kTile, kTile, 24, pData, nSize, ".png");
    std::string s(reinterpret_cast<char*>(pData), nSize);
    delete[] pData;
    return s;
}

struct Position {
    int nLevel, nRow, nCol;
};

// The cache tree root/L/row/col.png of every position of the range; returns the positions.
std::vector<Position> WriteCache(const std::string& root)
{
    std::vector<Position> positions;
    for (int nLevel = kBeginLevel; nLevel <= kEndLevel; ++nLevel) {
        int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
        OVMath::CaclRowCol(r0, c0, kWest, kSouth, nLevel);
        OVMath::CaclRowCol(r1, c1, kEast, kNorth, nLevel);
        for (int r = r0; r <= r1; ++r) {
            const std::string dir = root + "/" + std::to_string(nLevel) + "/" + std::to_string(r);
            std::filesystem::create_directories(dir);
            for (int c = c0; c <= c1; ++c) {
                const std::string bytes = EncodedTile(r, c);
                FILE* f = std::fopen((dir + "/" + std::to_string(c) + ".png").c_str(), "wb");
                if (f != nullptr) {
                    std::fwrite(bytes.data(), 1, bytes.size(), f);
                    std::fclose(f);
                }
                positions.push_back({nLevel, r, c});
            }
        }
    }
    return positions;
}

// Samples every tile of the range from the pyramid at srcPath (level 9 only: 12 800 tiles).
bool PackSampled(const std::string& srcPath, const std::string& out)
{
    OVImageCacheToPyramid conv;
    OVVRPImageAccessor* pSource = new OVVRPImageAccessor();
    pSource->SetDataPath(srcPath.c_str());
    conv.AddImageAccessor(pSource);
    conv.SetConvertRange(kWest, kSouth, kEast, kNorth, kEndLevel, kEndLevel);
    conv.SetTileFileType(TFT_PNG);
    conv.SetTileSampleSize(kTile);
    conv.SetSrcCacheType(0);
    conv.SetCacheTileFileExt("png");
    conv.SetSavePath(out.c_str());
    return conv.Convert() != 0;
}

bool Pack(const std::string& root, const std::string& out)
{
    OVImageCacheToPyramid conv;
    conv.SetConvertRange(kWest, kSouth, kEast, kNorth, kBeginLevel, kEndLevel);
    conv.SetTileFileType(TFT_PNG);
    conv.SetTileSampleSize(kTile);
    conv.SetSrcCacheType(1);
    conv.SetCachePath((root + "/").c_str());
    conv.SetCacheTileFileExt("png");
    conv.SetSavePath(out.c_str());
    return conv.Convert() != 0;
}

} // namespace

int main(int argc, char** argv)
{
    const double dSeconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    std::string strDir;
    bool bOwnDir = false;
    if (argc > 2) {
        strDir = argv[2];
    } else {
        strDir = (std::filesystem::temp_directory_path() / ("bench_vrp_" + std::to_string(std::random_device()())))
                     .string();
        bOwnDir = true;
    }
    std::filesystem::create_directories(strDir);
    const std::string root = strDir + "/cache";
    const std::string out = strDir + "/bench.vrp";

    const std::vector<Position> positions = WriteCache(root);
    std::printf("pyramid: %zu tiles of %d x %d png, levels %d..%d\n", positions.size(), kTile, kTile, kBeginLevel,
                kEndLevel);

    // Packing: whole runs, repeated until the time is used.
    int nRuns = 0;
    const auto tPack = std::chrono::steady_clock::now();
    do {
        if (!Pack(root, out)) {
            std::printf("packing failed\n");
            return 1;
        }
        ++nRuns;
    } while (Seconds(tPack) < dSeconds);
    const double dPack = Seconds(tPack);
    std::printf("packing (copy, no re-encoding): %.0f tiles/s (%d runs, %.3f s)\n",
                nRuns * static_cast<double>(positions.size()) / dPack, nRuns, dPack);

    // Sampling packing: each tile decoded from the source pyramid, sampled and encoded again.
    const std::string sampled = strDir + "/sampled.vrp";
    const size_t nLevelTiles = 160 * 80;
    int nSampledRuns = 0;
    const auto tSample = std::chrono::steady_clock::now();
    do {
        if (!PackSampled(out, sampled)) {
            std::printf("sampled packing failed\n");
            return 1;
        }
        ++nSampledRuns;
    } while (Seconds(tSample) < dSeconds);
    const double dSample = Seconds(tSample);
    std::printf("packing (sampled from a pyramid, png): %.0f tiles/s (%d runs, %.3f s)\n",
                nSampledRuns * static_cast<double>(nLevelTiles) / dSample, nSampledRuns, dSample);

    // Random record reads.
    OVVRPImageAccessor reader;
    reader.SetDataPath(out.c_str());
    if (!reader.IsDataLoaded()) {
        std::printf("the pyramid does not load\n");
        return 1;
    }
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> pick(0, positions.size() - 1);
    uint64_t ulReads = 0, ulBytes = 0, ulMissing = 0;
    const auto tRead = std::chrono::steady_clock::now();
    do {
        for (int i = 0; i < 1000; ++i) {
            const Position& p = positions[pick(rng)];
            unsigned char* pData = nullptr;
            unsigned int nSize = 0;
            if (reader.LoadRawData(p.nLevel, p.nRow, p.nCol, pData, nSize)) {
                ulBytes += nSize;
                delete[] pData;
            } else {
                ++ulMissing;
            }
            ++ulReads;
        }
    } while (Seconds(tRead) < dSeconds);
    const double dRead = Seconds(tRead);
    std::printf("random LoadRawData: %.0f records/s (%llu reads, %.1f MiB, %llu missing, %.3f s)\n", ulReads / dRead,
                static_cast<unsigned long long>(ulReads), ulBytes / 1048576.0,
                static_cast<unsigned long long>(ulMissing), dRead);

    if (bOwnDir)
        std::filesystem::remove_all(strDir);
    return ulMissing == 0 ? 0 : 1;
}
