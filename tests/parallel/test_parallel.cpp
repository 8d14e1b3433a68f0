// Runs spread over threads: the thread count from OV_NUM_THREADS, the ordered window that
// computes in parallel and writes in order, and the roads that use it, whose files must be the
// same bytes for one thread and for four, with progress from the calling thread only, cancels
// from another thread and reads that fail part way.
#include "../merge/mergefixtures.h"
#include "parallelfixtures.h"
#include "ovbatchrasterimporter.h"
#include "ovrasterimporter.h"
#include "ovrastermerge.h"
#include "ovgooglecaheimageaccessor.h"
#include "ovimagecacheconverter.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovdatasetterrainaccessor.h"
#include "ovterrainconverter.h"
#include "ovterraincachetopyramid.h"
#include "ovfeature.h"
#include "ovfeaturelist.h"
#include "ovgeopolygon3d.h"
#include "ovterraindataset.h"
#include "../../src/orvanebuilder/core/internal/ovorderedwindow.h"
#include "../../src/orvanebuilder/core/internal/ovthreadcount.h"
#include "../../src/orvanebuilder/imagecache/internal/ovsharedsourcetiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

using namespace OVC;
using paralleltest::FolderContents;
using paralleltest::ProgressLog;
using paralleltest::ThreadsScope;

namespace {

// ---- thread count ------------------------------------------------------------------------------

TEST(ThreadCount, ValuesOfTheVariable)
{
    struct Case
    {
        const char* pszValue;
        int nExpected;
    };
    const Case cases[] = {{nullptr, 7}, {"", 7},      {"1", 1},      {"4", 4},     {"64", 64},  {"ALL_CPUS", 7},
                          {"0", 7},     {"-2", 7},    {"abc", 7},    {"4x", 7},    {" 4", 7},   {"+4", 7},
                          {"all_cpus", 7}, {"99999999999999999999", 7}, {"4097", 7}};
    for (const Case& c : cases)
        EXPECT_EQ(OVParseThreadCount(c.pszValue, 7), c.nExpected) << (c.pszValue ? c.pszValue : "(unset)");
    {
        ThreadsScope scope("3");
        EXPECT_EQ(OVThreadCount(), 3);
    }
    {
        ThreadsScope scope("junk");
        const int nDefault = OVThreadCount();
        ThreadsScope all("ALL_CPUS");
        EXPECT_EQ(OVThreadCount(), nDefault);
        EXPECT_GE(nDefault, 1);
    }
}

// ---- ordered window ----------------------------------------------------------------------------

// A run of nUnits whose computes take a little while in a scrambled order; it records what the
// write step sees and how many units were in flight at once.
struct WindowProbe
{
    explicit WindowProbe(int nThreads, int64_t nUnits) : window(nThreads), results(window.GetSlots(), -1)
    {
        busy.reset(new std::atomic<int>[nThreads]);
        for (int i = 0; i < nThreads; ++i)
            busy[i] = 0;
        steps.prepare = [this](int64_t nUnit, int nSlot) {
            if (std::this_thread::get_id() != caller)
                ++nPrepareElsewhere;
            results[static_cast<size_t>(nSlot)] = -2 - nUnit;
            const int n = ++nInFlight;
            int nMax = nMaxInFlight.load();
            while (n > nMax && !nMaxInFlight.compare_exchange_weak(nMax, n)) {
            }
        };
        steps.compute = [this](int64_t nUnit, int nSlot, int nWorker) {
            // One worker never runs two units at once.
            if (busy[nWorker].exchange(1) != 0)
                ++nWorkerOverlap;
            ++nComputed;
            std::this_thread::sleep_for(std::chrono::microseconds((nUnit * 7919) % 400));
            if (results[static_cast<size_t>(nSlot)] != -2 - nUnit)
                ++nWrongSlot;
            results[static_cast<size_t>(nSlot)] = nUnit * 3;
            busy[nWorker] = 0;
        };
        steps.write = [this](int64_t nUnit, int nSlot) {
            if (std::this_thread::get_id() != caller)
                ++nWriteElsewhere;
            written.push_back(results[static_cast<size_t>(nSlot)] == nUnit * 3 ? nUnit : -1);
            --nInFlight;
            return nStopAt < 0 || static_cast<int64_t>(written.size()) < nStopAt;
        };
        (void)nUnits;
    }
    OVOrderedWindow window;
    OVOrderedWindow::Steps steps;
    std::thread::id caller = std::this_thread::get_id();
    std::vector<int64_t> results;
    std::unique_ptr<std::atomic<int>[]> busy;
    std::vector<int64_t> written;
    std::atomic<int> nInFlight{0}, nMaxInFlight{0}, nComputed{0}, nWorkerOverlap{0}, nWrongSlot{0};
    int nPrepareElsewhere = 0, nWriteElsewhere = 0;
    int64_t nStopAt = -1;
};

TEST(OrderedWindow, WritesEveryUnitInOrderOnTheCallingThread)
{
    for (int nThreads : {1, 2, 4, 9}) {
        SCOPED_TRACE(testing::Message() << nThreads << " threads");
        const int64_t nUnits = 300;
        WindowProbe probe(nThreads, nUnits);
        EXPECT_EQ(probe.window.GetSlots(), nThreads == 1 ? 1 : OVOrderedWindow::kSlotsPerThread * nThreads);
        ASSERT_TRUE(probe.window.Run(nUnits, probe.steps));
        ASSERT_EQ(probe.written.size(), static_cast<size_t>(nUnits));
        for (int64_t i = 0; i < nUnits; ++i)
            ASSERT_EQ(probe.written[static_cast<size_t>(i)], i);
        EXPECT_EQ(probe.nComputed.load(), nUnits);
        EXPECT_EQ(probe.nPrepareElsewhere, 0);
        EXPECT_EQ(probe.nWriteElsewhere, 0);
        EXPECT_EQ(probe.nWorkerOverlap.load(), 0);
        EXPECT_EQ(probe.nWrongSlot.load(), 0);
        EXPECT_LE(probe.nMaxInFlight.load(), probe.window.GetSlots());
        // A window that is reused runs again from unit 0.
        probe.written.clear();
        ASSERT_TRUE(probe.window.Run(5, probe.steps));
        EXPECT_EQ(probe.written, (std::vector<int64_t>{0, 1, 2, 3, 4}));
    }
}

TEST(OrderedWindow, ARefusedWriteACancelOrAThrowStopsTheRunSoon)
{
    for (int nThreads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << nThreads << " threads");
        {
            WindowProbe probe(nThreads, 400);
            probe.nStopAt = 50;
            EXPECT_FALSE(probe.window.Run(400, probe.steps));
            EXPECT_EQ(probe.written.size(), 50u);
            EXPECT_FALSE(probe.window.WasCancelled());
            // Nothing is computed beyond the window.
            EXPECT_LE(probe.nComputed.load(), 50 + probe.window.GetSlots());
        }
        {
            WindowProbe probe(nThreads, 400);
            std::atomic<bool> bCancel{false};
            OVOrderedWindow::Write write = probe.steps.write;
            probe.steps.write = [&](int64_t nUnit, int nSlot) {
                // The cancel comes from another thread while unit 30 is written.
                if (nUnit == 30)
                    std::thread([&] { bCancel = true; }).join();
                return write(nUnit, nSlot);
            };
            probe.steps.cancelled = [&] { return bCancel.load(); };
            EXPECT_FALSE(probe.window.Run(400, probe.steps));
            // The run stops where the calling thread sees the flag, as one thread would.
            EXPECT_EQ(probe.written.size(), 31u);
            EXPECT_TRUE(probe.window.WasCancelled());
            EXPECT_LE(probe.nComputed.load(), 31 + probe.window.GetSlots());
            for (size_t i = 0; i < probe.written.size(); ++i)
                EXPECT_EQ(probe.written[i], static_cast<int64_t>(i));
        }
        {
            WindowProbe probe(nThreads, 100);
            OVOrderedWindow::Compute compute = probe.steps.compute;
            probe.steps.compute = [&](int64_t nUnit, int nSlot, int nWorker) {
                if (nUnit == 20)
                    throw std::bad_alloc();
                compute(nUnit, nSlot, nWorker);
            };
            EXPECT_FALSE(probe.window.Run(100, probe.steps));
            EXPECT_EQ(probe.written.size(), 20u);
        }
    }
}

// ---- raster import -----------------------------------------------------------------------------

// 2048 x 2048 pixels over (22.5, 22.5)-(67.5, 67.5): levels 1..6 of 256-sample tiles, 9 x 9
// positions at the finest level.
const double kWest = 22.5, kNorth = 67.5, kRes = 45.0 / 2048;
const int kPixels = 2048;

// What a run left: its result, the bytes of its output and its progress reports.
struct RunRecord
{
    unsigned char bResult = 0;
    std::string bytes;
    std::vector<double> fractions;
    int nOtherThread = 0;
    bool bNonDecreasing = true;

    void Take(unsigned char bRunResult, const std::string& path, const ProgressLog& log)
    {
        bResult = bRunResult;
        bytes = ovtest::ReadFileBytes(path);
        fractions = log.fractions;
        nOtherThread = log.nOtherThread;
        bNonDecreasing = log.NonDecreasing();
    }
};

// Two complete runs of one road, on one thread and on four: both succeed with the same bytes and
// the same progress, all of it reported from the calling thread, rising, ending at 1.0.
void ExpectSameCompleteRuns(const RunRecord& one, const RunRecord& four, size_t nMinBytes)
{
    EXPECT_EQ(one.bResult, 1);
    EXPECT_EQ(four.bResult, 1);
    EXPECT_GT(one.bytes.size(), nMinBytes);
    EXPECT_TRUE(one.bytes == four.bytes) << "outputs differ";
    EXPECT_EQ(one.nOtherThread, 0);
    EXPECT_EQ(four.nOtherThread, 0);
    EXPECT_TRUE(four.bNonDecreasing);
    EXPECT_EQ(one.fractions, four.fractions);
    ASSERT_FALSE(four.fractions.empty());
    EXPECT_EQ(four.fractions.back(), 1.0);
}

// Two runs of one road cancelled at the same report, on one thread and on four: both fail and
// leave the same bytes, every index entry pointing at a whole record.
void ExpectSameCancelledRuns(const RunRecord& one, const RunRecord& four, const std::string& fourPath,
                             const char* pszExt = nullptr)
{
    EXPECT_EQ(one.bResult, 0);
    EXPECT_EQ(four.bResult, 0);
    EXPECT_TRUE(one.bytes == four.bytes) << "cancelled outputs differ";
    EXPECT_EQ(four.nOtherThread, 0);
    EXPECT_TRUE(paralleltest::CheckIndex(fourPath, pszExt).bWhole);
}

// Imports tif into vrp (an image pyramid, or a terrain one) with the thread count given;
// nCancelAt > 0 cancels from another thread at that report.
RunRecord Import(const std::string& tif, const std::string& vrp, const char* pszThreads, size_t nCancelAt = 0,
                 bool bTerrain = false)
{
    ThreadsScope threads(pszThreads);
    RunRecord run;
    OVRasterDataAccessor reader;
    if (!reader.Open(tif.c_str()))
        return run;
    OVRasterImporter importer;
    ProgressLog log;
    log.Attach(importer, nCancelAt);
    importer.SetRasterDataAccessor(&reader);
    importer.SetSavePath(vrp.c_str());
    run.Take(bTerrain ? importer.ImportToVRPTerrain() : importer.ImportToVRPImage(), vrp, log);
    return run;
}

TEST(ParallelRasterImport, OneAndFourThreadsWriteTheSameBytes)
{
    for (int bands : {3, 4}) {
        SCOPED_TRACE(testing::Message() << bands << " bands");
        ovtest::TempDir dir;
        const std::string tif = dir.file("src.tif");
        ASSERT_TRUE(importtest::WriteGeoTiff(tif, kPixels, kPixels, bands, kWest, kNorth, kRes));
        const RunRecord one = Import(tif, dir.file("one.vrp"), "1");
        const RunRecord four = Import(tif, dir.file("four.vrp"), "4");
        ExpectSameCompleteRuns(one, four, 100000);
        // Every level is there, each record whole.
        const paralleltest::IndexCheck check = paralleltest::CheckIndex(dir.file("four.vrp"), bands == 3 ? ".vmi" : ".png");
        EXPECT_TRUE(check.bWhole);
        EXPECT_EQ(check.perLevel[6], 64);
        EXPECT_EQ(check.perLevel[1], 1);
    }
}

TEST(ParallelRasterImport, ACancelFromAnotherThreadLeavesWhatOneThreadLeaves)
{
    ovtest::TempDir dir;
    const std::string tif = dir.file("src.tif");
    ASSERT_TRUE(importtest::WriteGeoTiff(tif, kPixels, kPixels, 3, kWest, kNorth, kRes));
    // Report 20 comes before the 20th of the 81 finest tiles is written.
    const RunRecord one = Import(tif, dir.file("one.vrp"), "1", 20);
    const RunRecord four = Import(tif, dir.file("four.vrp"), "4", 20);
    ExpectSameCancelledRuns(one, four, dir.file("four.vrp"), ".vmi");
    EXPECT_EQ(four.fractions.size(), 20u);
    const paralleltest::IndexCheck check = paralleltest::CheckIndex(dir.file("four.vrp"), ".vmi");
    EXPECT_TRUE(check.bWhole);
    EXPECT_GT(check.nRecords, 0);
    EXPECT_LT(check.nRecords, 20);
    EXPECT_EQ(check.perLevel[6], check.nRecords);
}

TEST(ParallelRasterImport, AReadThatFailsPartWayFailsTheRun)
{
    ovtest::TempDir dir;
    const std::string plain = dir.file("plain.tif"), damaged = dir.file("damaged.tif");
    ASSERT_TRUE(importtest::WriteGeoTiff(plain, kPixels, kPixels, 3, kWest, kNorth, kRes));
    ASSERT_TRUE(paralleltest::WriteDamagedTiledCopy(plain, damaged, 8, 8));
    const RunRecord one = Import(damaged, dir.file("one.vrp"), "1");
    const RunRecord four = Import(damaged, dir.file("four.vrp"), "4");
    EXPECT_EQ(one.bResult, 0);
    EXPECT_EQ(four.bResult, 0);
    EXPECT_TRUE(one.bytes == four.bytes) << "pyramids differ";
    // The tiles that were read stay, the ones over the damaged block are missing.
    const paralleltest::IndexCheck check = paralleltest::CheckIndex(dir.file("four.vrp"), ".vmi");
    EXPECT_TRUE(check.bWhole);
    EXPECT_GT(check.perLevel[6], 50);
    EXPECT_LT(check.perLevel[6], 64);
}

TEST(ParallelRasterImport, TheBatchWritesTheSameBytes)
{
    ovtest::TempDir dir;
    const std::string a = dir.file("a.tif"), b = dir.file("b.tif");
    ASSERT_TRUE(importtest::WriteGeoTiff(a, kPixels, kPixels, 3, kWest, kNorth, kRes));
    ASSERT_TRUE(importtest::WriteGeoTiff(b, 1024, 512, 4, -10.0, 5.0, 0.01));
    std::vector<std::string> outputs[2];
    for (int k = 0; k < 2; ++k) {
        ThreadsScope threads(k == 0 ? "1" : "4");
        OVList<OVRasterDataAccessor*> readers;
        OVList<OVString> paths;
        for (const std::string* p : {&a, &b}) {
            OVRasterDataAccessor* pReader = new OVRasterDataAccessor;
            ASSERT_TRUE(pReader->Open(p->c_str()));
            readers.AddTail(pReader);
            const std::string out = *p + (k == 0 ? ".one.vrp" : ".four.vrp");
            paths.AddTail(OVString(out.c_str()));
            outputs[k].push_back(out);
        }
        OVBatchRasterImporter batch;
        ProgressLog log;
        batch.SetItemProgressInfoFunc(&ProgressLog::Callback, reinterpret_cast<int64_t>(&log));
        batch.SetDataAccessorList(&readers);
        batch.SetSavePathList(&paths);
        batch.Import();
        // Each item's importer reports from the calling thread and ends at 1.0.
        EXPECT_EQ(log.nOtherThread, 0);
        EXPECT_EQ(std::count(log.fractions.begin(), log.fractions.end(), 1.0), 2);
    }
    for (size_t i = 0; i < 2; ++i) {
        const std::string one = ovtest::ReadFileBytes(outputs[0][i]);
        EXPECT_GT(one.size(), 1000u);
        EXPECT_TRUE(one == ovtest::ReadFileBytes(outputs[1][i])) << outputs[0][i];
    }
}

// ---- image merge -------------------------------------------------------------------------------

RunRecord Merge(const std::vector<std::string>& tifs, const std::string& vrp, const char* pszThreads,
                size_t nCancelAt = 0, bool bTerrain = false)
{
    ThreadsScope threads(pszThreads);
    RunRecord run;
    std::vector<std::unique_ptr<OVRasterDataAccessor>> readers;
    OVRasterMerge merge;
    for (const std::string& tif : tifs) {
        readers.emplace_back(new OVRasterDataAccessor);
        if (!readers.back()->Open(tif.c_str()))
            return run;
        merge.AddRasterDataAccessor(readers.back().get());
    }
    ProgressLog log;
    log.Attach(merge, nCancelAt);
    merge.SetSavePath(vrp.c_str());
    run.Take(bTerrain ? merge.MergeToVRPTerrain() : merge.MergeToVRPImage(), vrp, log);
    return run;
}

TEST(ParallelRasterMerge, OneAndFourThreadsWriteTheSameBytes)
{
    ovtest::TempDir dir;
    // Two overlapping rasters of 4 x 4 level-6 tiles (one with alpha) and a coarser one whose
    // finest level is level 5: the levels below each raster's finest are resampled from the
    // output, and level 5 mixes both.
    const std::string a = dir.file("a.tif"), b = dir.file("b.tif"), c = dir.file("c.tif");
    const double t = mergetest::kTile6, res = mergetest::kImageRes6;
    ASSERT_TRUE(importtest::WriteGeoTiff(a, 1020, 1020, 3, 0.0, 4 * t, res));
    ASSERT_TRUE(importtest::WriteGeoTiff(b, 1020, 1020, 4, 2 * t, 6 * t, res));
    ASSERT_TRUE(importtest::WriteGeoTiff(c, 510, 510, 3, -2 * t, 6 * t, 2 * res));
    const std::vector<std::string> tifs = {a, b, c};
    const RunRecord one = Merge(tifs, dir.file("one.vrp"), "1");
    const RunRecord four = Merge(tifs, dir.file("four.vrp"), "4");
    ExpectSameCompleteRuns(one, four, 100000);
    const paralleltest::IndexCheck check = paralleltest::CheckIndex(dir.file("four.vrp"), ".vmi");
    EXPECT_TRUE(check.bWhole);
    EXPECT_GT(check.perLevel[6], 16);
    EXPECT_GT(check.perLevel[4], 0);

    // A cancel from another thread during the finest level leaves what one thread leaves.
    ExpectSameCancelledRuns(Merge(tifs, dir.file("one-c.vrp"), "1", 10), Merge(tifs, dir.file("four-c.vrp"), "4", 10),
                            dir.file("four-c.vrp"), ".vmi");
}

TEST(ParallelRasterMerge, AReadThatFailsPartWayStillMerges)
{
    // The merge takes a tile the reader cannot read as no contribution, on any thread count.
    ovtest::TempDir dir;
    const std::string plain = dir.file("plain.tif"), damaged = dir.file("damaged.tif");
    ASSERT_TRUE(importtest::WriteGeoTiff(plain, 1020, 1020, 3, 0.0, 4 * mergetest::kTile6, mergetest::kImageRes6));
    ASSERT_TRUE(paralleltest::WriteDamagedTiledCopy(plain, damaged, 4, 4));
    const RunRecord one = Merge({damaged}, dir.file("one.vrp"), "1");
    const RunRecord four = Merge({damaged}, dir.file("four.vrp"), "4");
    EXPECT_EQ(one.bResult, four.bResult);
    EXPECT_TRUE(one.bytes == four.bytes) << "pyramids differ";
    const paralleltest::IndexCheck check = paralleltest::CheckIndex(dir.file("four.vrp"), ".vmi");
    EXPECT_TRUE(check.bWhole);
    EXPECT_LT(check.perLevel[6], 16);
}

// ---- terrain import and merge ------------------------------------------------------------------

// A rolling surface of 1056 x 1056 posts, 32 level-10 tiles a side (8 x 8 bags) from (10, 40):
// levels 5..10, 81 finest bag positions.
const double kDemWest = 10.0, kDemSouth = 40.0;
const int kDemPixels = 1056;

double Rolling(double lon, double lat)
{
    return 800.0 + 600.0 * std::sin(lon * 3.1) * std::cos(lat * 2.3) + 40.0 * std::sin(lon * 41.0 + lat * 17.0);
}

bool WriteDem(const std::string& path, int nPixels = kDemPixels, double west = kDemWest, double south = kDemSouth)
{
    const double res = terraintest::PixelForLevel(10);
    return terraintest::WriteElevationTiff(path, nPixels, nPixels, west, south + nPixels * res, res, Rolling);
}

TEST(ParallelTerrainImport, OneAndFourThreadsWriteTheSameBytesCancelAndFailAlike)
{
    ovtest::TempDir dir;
    const std::string dem = dir.file("dem.tif");
    ASSERT_TRUE(WriteDem(dem));
    const RunRecord one = Import(dem, dir.file("one.vrp"), "1", 0, true);
    const RunRecord four = Import(dem, dir.file("four.vrp"), "4", 0, true);
    ExpectSameCompleteRuns(one, four, 100000);
    const paralleltest::IndexCheck check = paralleltest::CheckIndex(dir.file("four.vrp"));
    EXPECT_TRUE(check.bWhole);
    EXPECT_GE(check.perLevel[10], 64);
    EXPECT_GE(check.perLevel[5], 1);

    // Cancelled from another thread at the 20th finest bag.
    ExpectSameCancelledRuns(Import(dem, dir.file("one-c.vrp"), "1", 20, true),
                            Import(dem, dir.file("four-c.vrp"), "4", 20, true), dir.file("four-c.vrp"));
    const paralleltest::IndexCheck cancelled = paralleltest::CheckIndex(dir.file("four-c.vrp"));
    // Report 20 comes before bag 20 is written, which is the last.
    EXPECT_EQ(cancelled.nRecords, 20);
    EXPECT_EQ(cancelled.perLevel[10], cancelled.nRecords);

    // A damaged block in the middle: the run fails, the bags that were read stay.
    const std::string damaged = dir.file("damaged.tif");
    ASSERT_TRUE(paralleltest::WriteDamagedTiledCopy(dem, damaged, 4, 4));
    const RunRecord oneDamaged = Import(damaged, dir.file("one-d.vrp"), "1", 0, true);
    const RunRecord fourDamaged = Import(damaged, dir.file("four-d.vrp"), "4", 0, true);
    EXPECT_EQ(oneDamaged.bResult, 0);
    EXPECT_EQ(fourDamaged.bResult, 0);
    EXPECT_TRUE(oneDamaged.bytes == fourDamaged.bytes) << "pyramids of the damaged raster differ";
    const paralleltest::IndexCheck partial = paralleltest::CheckIndex(dir.file("four-d.vrp"));
    EXPECT_TRUE(partial.bWhole);
    EXPECT_GT(partial.perLevel[10], 40);
    EXPECT_LT(partial.perLevel[10], check.perLevel[10]);
}

TEST(ParallelTerrainMerge, OneAndFourThreadsWriteTheSameBytes)
{
    ovtest::TempDir dir;
    // Two overlapping surfaces and a coarser one: levels below each finest level are resampled
    // from the output's child bags.
    const std::string a = dir.file("a.tif"), b = dir.file("b.tif"), c = dir.file("c.tif");
    const double res = terraintest::PixelForLevel(10);
    ASSERT_TRUE(WriteDem(a, 660));
    ASSERT_TRUE(WriteDem(b, 660, kDemWest + 300 * res, kDemSouth + 200 * res));
    ASSERT_TRUE(terraintest::WriteElevationTiff(c, 400, 400, kDemWest - 100 * res, kDemSouth + 700 * res, 2 * res,
                                                Rolling));
    const std::vector<std::string> tifs = {a, b, c};
    const RunRecord one = Merge(tifs, dir.file("one.vrp"), "1", 0, true);
    const RunRecord four = Merge(tifs, dir.file("four.vrp"), "4", 0, true);
    ExpectSameCompleteRuns(one, four, 50000);
    const paralleltest::IndexCheck check = paralleltest::CheckIndex(dir.file("four.vrp"));
    EXPECT_TRUE(check.bWhole);
    EXPECT_GT(check.perLevel[10], 16);
    EXPECT_GT(check.perLevel[8], 0);

    ExpectSameCancelledRuns(Merge(tifs, dir.file("one-c.vrp"), "1", 10, true),
                            Merge(tifs, dir.file("four-c.vrp"), "4", 10, true), dir.file("four-c.vrp"));
}

// ---- terrain cache converter ---------------------------------------------------------------------

struct CacheRun
{
    std::map<std::string, std::string> files;
    ProgressLog log;
};

// A cache road run on one thread and on four, complete and cancelled from another thread at
// report nCancelAt: the same files (the description strDescription among them) and progress, all
// reported from the calling thread; a cancelled run leaves fewer files, the same for both.
void ExpectSameCaches(const std::function<void(const char*, size_t, CacheRun&)>& convert, size_t nMinFiles,
                      const std::string& strDescription, size_t nCancelAt)
{
    CacheRun one, four;
    convert("1", 0, one);
    convert("4", 0, four);
    EXPECT_GT(one.files.size(), nMinFiles);
    EXPECT_EQ(one.files.count(strDescription), 1u);
    EXPECT_TRUE(one.files == four.files) << "caches differ";
    paralleltest::ExpectSameProgress(one.log, four.log);

    CacheRun oneCancelled, fourCancelled;
    convert("1", nCancelAt, oneCancelled);
    convert("4", nCancelAt, fourCancelled);
    EXPECT_LT(oneCancelled.files.size(), one.files.size());
    EXPECT_TRUE(oneCancelled.files == fourCancelled.files) << "cancelled caches differ";
    EXPECT_EQ(fourCancelled.log.nOtherThread, 0);
}

// Converts a 600 x 400-post grid of the rolling surface over (10, 40)-(16, 44) into a terrain
// cache in a new folder below root, levels 3..10; nCancelAt > 0 cancels from another thread there.
void ConvertTerrainCache(const std::string& root, const char* pszThreads, size_t nCancelAt, CacheRun& run)
{
    ThreadsScope threads(pszThreads);
    const std::string out = root + "/" + pszThreads + "-" + std::to_string(nCancelAt);
    std::filesystem::create_directories(out);
    const int w = 600, h = 400;
    auto* pDataset = new OVTerrainDataset();
    float* pValues = new float[static_cast<size_t>(w) * h];
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            pValues[static_cast<size_t>(r) * w + c] = static_cast<float>(Rolling(10.0 + c * 0.01, 44.0 - r * 0.01));
    pDataset->SetWidth(w);
    pDataset->SetHeight(h);
    pDataset->SetBounds(OVRect2d(10.0, 44.0, 10.0 + (w - 1) * 0.01, 44.0 - (h - 1) * 0.01));
    pDataset->SetData(pValues);
    OVTerrainConverter conv;
    conv.SetSavePath(out.c_str());
    conv.SetDestDataName("rolling");
    conv.SetScale(10.0f);
    conv.SetConverRange(pDataset->GetBounds());
    conv.SetDestBeginLevel(3);
    conv.SetDestEndLevel(10);
    auto* pSource = new OVDatasetTerrainAccessor();
    pSource->SetDataset(pDataset);
    conv.AddTerrainAccessor(pSource);
    run.log.Attach(conv, nCancelAt);
    conv.Convert();
    run.files = FolderContents(out);
}

TEST(ParallelTerrainCache, OneAndFourThreadsWriteTheSameFiles)
{
    ovtest::TempDir dir;
    ExpectSameCaches([&](const char* pszThreads, size_t nCancelAt,
                         CacheRun& run) { ConvertTerrainCache(dir.path(), pszThreads, nCancelAt, run); },
                     50, "rolling.qtt", 30);
}

TEST(ParallelTerrainCachePacking, OneAndFourThreadsWriteTheSameBytes)
{
    ovtest::TempDir dir;
    CacheRun cache;
    ConvertTerrainCache(dir.path(), "1", 0, cache);
    const std::string cacheRoot = dir.path() + "/1-0";
    // A concave polygon across most bags: posts outside it are zeroed, bags compressed again.
    const std::vector<OVPoint3d> ring = {{10.2, 40.3, 0}, {15.8, 40.3, 0}, {15.8, 43.8, 0}, {13.0, 41.2, 0},
                                         {10.2, 43.8, 0}};
    OVFeature feature;
    feature.SetGeometryDirectly(new OVGeoPolygon3D(ring.data(), static_cast<int>(ring.size())));
    OVFeatureList polygons;
    polygons.Add(&feature);
    for (bool bRestricted : {false, true}) {
        SCOPED_TRACE(bRestricted ? "restricted" : "copied");
        const auto pack = [&](const char* pszThreads, size_t nCancelAt) {
            ThreadsScope threads(pszThreads);
            const std::string out = dir.path() + "/" + pszThreads + "-" + std::to_string(nCancelAt) +
                                    (bRestricted ? "r" : "c") + ".vrp";
            OVTerrainCacheToPyramid conv;
            conv.SetConvertRange(10.0, 40.0, 16.0, 44.0, 3, 10);
            conv.SetTileBagInfo(4, 4);
            conv.SetTileSampleSize(33);
            conv.SetTileFileType(TFT_VBZ);
            conv.SetCachePath(cacheRoot.c_str());
            conv.SetSavePath(out.c_str());
            if (bRestricted) {
                conv.SetUseRestrictedRegion(1);
                conv.SetRestrictedRegions(&polygons);
            }
            ProgressLog log;
            log.Attach(conv, nCancelAt);
            RunRecord run;
            run.Take(conv.Convert(), out, log);
            return run;
        };
        ExpectSameCompleteRuns(pack("1", 0), pack("4", 0), 20000);
        // Cancelled from another thread at the 30th bag position.
        const RunRecord one = pack("1", 30), four = pack("4", 30);
        EXPECT_EQ(one.bResult, 0);
        EXPECT_EQ(four.bResult, 0);
        EXPECT_TRUE(one.bytes == four.bytes) << "cancelled pyramids differ";
        EXPECT_EQ(four.nOtherThread, 0);
    }
}

// ---- image cache converter -----------------------------------------------------------------------

// A Google-layout source cache of 256-pixel PNG tiles at levels 1..3, each a pattern of its own.
bool WriteGoogleCache(const std::string& root)
{
    std::vector<unsigned char> pixels(256 * 256 * 3);
    for (int l = 1; l <= 3; ++l)
        for (int y = 0; y < (1 << l); ++y)
            for (int x = 0; x < (1 << l); ++x) {
                for (int r = 0; r < 256; ++r)
                    for (int c = 0; c < 256; ++c) {
                        unsigned char* p = &pixels[(static_cast<size_t>(r) * 256 + c) * 3];
                        p[0] = static_cast<unsigned char>(r + 40 * x);
                        p[1] = static_cast<unsigned char>(c + 70 * y);
                        p[2] = static_cast<unsigned char>((r ^ c) + 30 * l);
                    }
                char sz[512];
                std::snprintf(sz, sizeof(sz), "%s/%d/%.4d/%.4d_%.4d.png", root.c_str(), l, y, y, x);
                std::filesystem::create_directories(std::filesystem::path(sz).parent_path());
                if (!OVImgUtility::SaveImageFile(pixels.data(), 256, 256, 24, sz))
                    return false;
            }
    return true;
}

// A source class of the host's own: it must only ever be called from the thread that runs.
class HostSource : public OVGoogleCaheImageAccessor
{
public:
    explicit HostSource(std::atomic<int>& nOtherThread) : m_nOtherThread(nOtherThread) {}
    unsigned char GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth, double dWest,
                               double dEast, int nSize, unsigned char bAllowFallback) override
    {
        if (std::this_thread::get_id() != m_caller)
            ++m_nOtherThread;
        return OVGoogleCaheImageAccessor::GetImageData(pImage, nLevel, dNorth, dSouth, dWest, dEast, nSize,
                                                       bAllowFallback);
    }

private:
    std::thread::id m_caller = std::this_thread::get_id();
    std::atomic<int>& m_nOtherThread;
};

// Converts the source cache into a viewer cache of levels 1..5 (PNG, restricted to a range that
// cuts tiles, so some are masked) in a new folder below root.
void ConvertImageCache(const std::string& source, const std::string& root, const char* pszThreads, size_t nCancelAt,
                       CacheRun& run, std::atomic<int>* pHostSourceElsewhere = nullptr)
{
    ThreadsScope threads(pszThreads);
    const std::string out = root + "/" + pszThreads + "-" + std::to_string(nCancelAt);
    std::filesystem::create_directories(out);
    OVImageCacheConverter conv(out.c_str(), "png", 256, 1, 5, OVRect2d(-100.3, 60.2, 120.7, -50.1), "world", "1");
    conv.SetUseRestrictedRegion(1);
    OVGoogleCaheImageAccessor* pSource =
        pHostSourceElsewhere ? new HostSource(*pHostSourceElsewhere) : new OVGoogleCaheImageAccessor();
    pSource->SetCachePath(source.c_str());
    pSource->SetFileExt("png");
    conv.AddImageAccessor(pSource);
    run.log.Attach(conv, nCancelAt);
    conv.Convert();
    run.files = FolderContents(out);
}

TEST(ParallelImageCache, OneAndFourThreadsWriteTheSameFiles)
{
    ovtest::TempDir dir;
    const std::string source = dir.file("google");
    ASSERT_TRUE(WriteGoogleCache(source));
    ExpectSameCaches([&](const char* pszThreads, size_t nCancelAt,
                         CacheRun& run) { ConvertImageCache(source, dir.file("out"), pszThreads, nCancelAt, run); },
                     40, "world.qit", 40);

    // A source of the host's own class is sampled on the calling thread only; the files are the
    // same.
    std::atomic<int> nElsewhere{0};
    ExpectSameCaches(
        [&](const char* pszThreads, size_t nCancelAt, CacheRun& run) {
            ConvertImageCache(source, dir.file("host"), pszThreads, nCancelAt, run, &nElsewhere);
        },
        40, "world.qit", 40);
    EXPECT_EQ(nElsewhere.load(), 0);
}

// The worker threads and source copies serve every level of a run, also the levels after a
// cancel. The range holds 4, 8, 24, 66 and 220 tiles at levels 1..5; a cancel at report n stops
// before tile n + 1: 35 before the last tile of level 3, 36 before the first of level 4, 37
// before its second, 47 before the first of its second row, 102 before the first of level 5.
TEST(ParallelImageCache, ACancelAtALevelsEdgeLeavesWhatOneThreadLeaves)
{
    ovtest::TempDir dir;
    const std::string source = dir.file("google");
    ASSERT_TRUE(WriteGoogleCache(source));
    CacheRun whole;
    ConvertImageCache(source, dir.file("out"), "1", 0, whole);
    for (size_t nCancelAt : {35u, 36u, 37u, 47u, 102u}) {
        SCOPED_TRACE(nCancelAt);
        CacheRun one, four;
        ConvertImageCache(source, dir.file("out"), "1", nCancelAt, one);
        ConvertImageCache(source, dir.file("out"), "4", nCancelAt, four);
        EXPECT_LT(one.files.size(), whole.files.size());
        EXPECT_TRUE(one.files == four.files) << "cancelled caches differ";
        EXPECT_EQ(one.log.fractions, four.log.fractions);
        EXPECT_EQ(four.log.nOtherThread, 0);
    }
}

// A source whose level-3 tiles hold holes: one file missing, one cut short (it does not decode),
// so samples there fall back to level 2 while the workers share their decoded tiles.
TEST(ParallelImageCache, ADamagedSourceWritesTheSameFiles)
{
    ovtest::TempDir dir;
    const std::string source = dir.file("google");
    ASSERT_TRUE(WriteGoogleCache(source));
    ASSERT_TRUE(std::filesystem::remove(source + "/3/0003/0003_0004.png"));
    const std::string cut = source + "/3/0004/0004_0003.png";
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    ExpectSameCaches([&](const char* pszThreads, size_t nCancelAt,
                         CacheRun& run) { ConvertImageCache(source, dir.file("out"), pszThreads, nCancelAt, run); },
                     40, "world.qit", 40);
}

// ---- decoded tiles shared by the workers' source copies -------------------------------------------

// Hooks whose tiles are a pattern of their key, decoded slowly so that workers meet on them; the
// tile (3, 1, 1) is missing. Every decoding is counted per tile.
class CountingHooks : public OVImageSamplingHooks
{
public:
    explicit CountingHooks(const OVImageAccessor& accessor) : OVImageSamplingHooks(accessor) {}
    int GetFloorLevel() const override { return 1; }
    double GetColD(double d, int) const override { return d; }
    double GetRowD(double d, int) const override { return d; }
    int GetTileCol(double d, double, int) const override { return static_cast<int>(d); }
    int GetTileRow(double d, double, int) const override { return static_cast<int>(d); }
    OVImageData* LoadTile(int nLevel, int nRow, int nCol) const override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_decodes[Key(nLevel, nRow, nCol)];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (nLevel == 3 && nRow == 1 && nCol == 1)
            return nullptr;
        return Pattern(nLevel, nRow, nCol).release();
    }
    static std::unique_ptr<OVImageData> Pattern(int nLevel, int nRow, int nCol)
    {
        std::unique_ptr<OVImageData> p(new OVImageData());
        p->Create(4, 4, PF_B8G8R8);
        for (unsigned int i = 0; i < p->GetSize(); ++i)
            p->GetData()[i] = static_cast<unsigned char>(i + 16 * nLevel + 7 * nRow + 3 * nCol);
        return p;
    }
    int Decodes(int nLevel, int nRow, int nCol) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_decodes.find(Key(nLevel, nRow, nCol));
        return it == m_decodes.end() ? 0 : it->second;
    }

private:
    typedef std::tuple<int, int, int> Key;
    mutable std::mutex m_mutex;
    mutable std::map<Key, int> m_decodes;
};

bool SamePixels(const OVImageData* pA, const OVImageData* pB)
{
    return pA != nullptr && pB != nullptr && pA->GetWidth() == pB->GetWidth() &&
           pA->GetHeight() == pB->GetHeight() && pA->GetPixelSize() == pB->GetPixelSize() &&
           std::memcmp(pA->GetData(), pB->GetData(), pA->GetSize()) == 0;
}

TEST(SharedSourceTiles, EightWorkersDecodeEachTileOnceAndGetItsPixels)
{
    OVGoogleCaheImageAccessor accessor;
    CountingHooks hooks(accessor);
    OVSharedSourceTiles shared(16);
    std::atomic<int> nWrong{0}, nMissingFound{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            // Each worker walks the 16 tiles from a different one, twice.
            for (int k = 0; k < 32; ++k) {
                const int t = (k + 2 * w) % 16, r = t / 4, c = t % 4;
                std::unique_ptr<OVImageData> p(shared.LoadTile(hooks, 3, r, c));
                if (r == 1 && c == 1)
                    nMissingFound += p != nullptr;
                else if (!SamePixels(p.get(), CountingHooks::Pattern(3, r, c).get()))
                    ++nWrong;
            }
        });
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(nWrong.load(), 0);
    EXPECT_EQ(nMissingFound.load(), 0);
    for (int t = 0; t < 16; ++t) {
        if (t != 5) {
            EXPECT_EQ(hooks.Decodes(3, t / 4, t % 4), 1) << "tile " << t;
        }
    }
    // A missing tile is not held: each of the 16 requests looks for it itself.
    EXPECT_EQ(hooks.Decodes(3, 1, 1), 16);
}

TEST(SharedSourceTiles, TheLeastRecentlyAskedTileLeavesFirst)
{
    OVGoogleCaheImageAccessor accessor;
    CountingHooks hooks(accessor);
    OVSharedSourceTiles shared(2);
    const auto ask = [&](int nCol) { std::unique_ptr<OVImageData> p(shared.LoadTile(hooks, 2, 0, nCol)); };
    ask(0);
    ask(1);
    ask(0); // tile 0 is now the most recent
    ask(2); // tile 1 leaves
    ask(0);
    EXPECT_EQ(hooks.Decodes(2, 0, 0), 1);
    ask(1);
    EXPECT_EQ(hooks.Decodes(2, 0, 1), 2);
    EXPECT_EQ(hooks.Decodes(2, 0, 2), 1);
}

} // namespace
