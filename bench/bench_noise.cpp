// Noise cell model speed: one Build over a generated field of flat cells, all in one bucket
// (a 1 x 1 x 1 grid), with a small and a large face limit per model file. Shows cells per second
// and the files written; a bucket that holds many cells must not cost more per cell than a
// small one.
//
// Usage: bench_noise [cells, default 300000] [folder for the files, default a temporary one]
#include "ovnoisemodelbuilder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace OVC;

namespace {

void WriteCells(const std::string& strPath, int nCells)
{
    std::ofstream out(strPath);
    for (int i = 0; i < nCells; ++i) {
        const int x = i % 1000, y = i / 1000;
        out << x << ' ' << y << " 0 " << x << ' ' << y + 1 << " 0 " << x + 1 << ' ' << y + 1 << " 0 " << x + 1
            << ' ' << y << " 0 " << x << ' ' << y << " 0 " << (i % 90) << '\n';
    }
}

void Run(const std::string& strCells, const std::string& strOut, int nCells, int nFaceLimit)
{
    std::filesystem::remove_all(strOut);
    std::filesystem::create_directories(strOut);
    OVNoiseModelBuilder builder;
    builder.SetSrcDataPath(strCells.c_str());
    builder.SetDestDataDir(strOut.c_str());
    builder.SetGridNumX(1);
    builder.SetGridNumY(1);
    builder.SetGridNumZ(1);
    builder.SetMaxFaceNumOneModel(nFaceLimit);
    const auto t0 = std::chrono::steady_clock::now();
    const int nResult = builder.Build();
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    size_t nFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(strOut)) {
        nFiles += entry.is_regular_file() ? 1 : 0;
    }
    std::printf("face limit %8d: %.2f s, %.0f cells/s, %zu files, result %d\n", nFaceLimit, dSeconds,
                nCells / (dSeconds > 0 ? dSeconds : 1e-9), nFiles, nResult);
}

} // namespace

int main(int argc, char** argv)
{
    const int nCells = argc > 1 ? std::atoi(argv[1]) : 300000;
    const std::string strDir =
        argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "ov_bench_noise").string();
    std::filesystem::create_directories(strDir);
    const std::string strCells = strDir + "/cells.txt";
    WriteCells(strCells, nCells);
    std::printf("%d cells in one bucket\n", nCells);
    Run(strCells, strDir + "/small", nCells, 10000);
    Run(strCells, strDir + "/large", nCells, 2 * nCells);
    if (argc <= 2) {
        std::filesystem::remove_all(strDir);
    }
    return 0;
}
