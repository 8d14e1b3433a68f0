// The pyramid clip and the pyramid rebuild spread over threads: image and terrain clips, with and
// without restriction polygons, and rebuilds of imported and merged pyramids must write the same
// bytes on one thread and on four, report progress from the calling thread only, leave the same
// whole records when cancelled from another thread, and treat damaged and truncated sources
// alike.
#include "../merge/mergefixtures.h"
#include "parallelfixtures.h"
#include "ovfeature.h"
#include "ovfeaturelist.h"
#include "ovgeopolygon3d.h"
#include "ovrasterbuildpyramid.h"
#include "ovrasterclip.h"
#include "ovrasterimporter.h"
#include "ovrastermerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace OVC;
using paralleltest::ProgressLog;
using paralleltest::ThreadsScope;

namespace {

// What one clip or rebuild left: its result, its file, the log of its progress reports.
struct RoadRun
{
    unsigned char bResult = 0;
    std::string bytes;
    std::unique_ptr<ProgressLog> pLog{new ProgressLog()};
};

// Configures a clip or a rebuild writing out, attaches the log (cancelling from another thread at
// report nCancelAt when it is above 0) and runs it.
typedef std::function<unsigned char(ProgressLog& log, size_t nCancelAt, const std::string& out)> Road;

RoadRun RunRoad(const Road& road, const std::string& out, const char* pszThreads, size_t nCancelAt = 0)
{
    ThreadsScope threads(pszThreads);
    RoadRun run;
    run.bResult = road(*run.pLog, nCancelAt, out);
    run.bytes = ovtest::ReadFileBytes(out);
    return run;
}

Road ClipRoad(const std::string& src, const double rc[4], int nBegin, int nEnd, OVFeatureList* pPolygons)
{
    const std::vector<double> range(rc, rc + 4);
    return [src, range, nBegin, nEnd, pPolygons](ProgressLog& log, size_t nCancelAt, const std::string& out) {
        OVRasterClip clip;
        clip.SetSrcPath(src.c_str());
        clip.SetSavePath(out.c_str());
        clip.SetClipRange(range[0], range[1], range[2], range[3], nBegin, nEnd);
        if (pPolygons != nullptr)
            clip.SetRestrictedRegions(pPolygons);
        log.Attach(clip, nCancelAt);
        return clip.Clip();
    };
}

Road RebuildRoad(const std::string& src)
{
    return [src](ProgressLog& log, size_t nCancelAt, const std::string& out) {
        OVRasterBuildPyramid rebuild;
        rebuild.SetSrcPath(src.c_str());
        rebuild.SetSavePath(out.c_str());
        log.Attach(rebuild, nCancelAt);
        return rebuild.Build();
    };
}

bool Import(const std::string& tif, const std::string& vrp, bool bTerrain)
{
    ThreadsScope threads("1");
    OVRasterDataAccessor reader;
    OVRasterImporter importer;
    importer.SetRasterDataAccessor(&reader);
    importer.SetSavePath(vrp.c_str());
    return reader.Open(tif.c_str()) && (bTerrain ? importer.ImportToVRPTerrain() : importer.ImportToVRPImage());
}

// A concave star around (x, y): its border crosses most tiles and bags it covers.
std::unique_ptr<OVFeature> Star(double x, double y, double dInner, double dOuter)
{
    std::vector<OVPoint3d> ring;
    for (int k = 0; k <= 16; ++k) {
        const double a = k * 3.14159265358979 / 8, rad = (k % 2) ? dInner : dOuter;
        ring.emplace_back(x + rad * std::cos(a), y + rad * std::sin(a), 0.0);
    }
    std::unique_ptr<OVFeature> pStar(new OVFeature());
    pStar->SetGeometryDirectly(new OVGeoPolygon3D(ring.data(), static_cast<int>(ring.size())));
    return pStar;
}

// A copy of a pyramid whose finest level reads part way only: the record of one finest-level
// entry (a quarter of the way through them in file order) is overwritten by bytes that decode as
// nothing, and the file is cut inside the record halfway through them, so that every entry from
// there on points past the file's end.
bool WriteDamagedCopy(const std::string& src, const std::string& dst)
{
    OVFStream s;
    OVVRPHeader h;
    if (!s.Open(src.c_str(), 2) || !h.Load(s))
        return false;
    OVArray<OVLeveIndexlInfo> table;
    if (!OVVRPIndex::BuildLevelTable(table, h))
        return false;
    const uint64_t ulLength = s.GetLength();
    std::vector<std::pair<uint64_t, unsigned int>> finest;
    const int l = h.m_nEndLevel;
    for (int r = table[l].nBeginRow; r <= table[l].nEndRow; ++r)
        for (int c = table[l].nBeginCol; c <= table[l].nEndCol; ++c) {
            uint64_t pos = 0;
            unsigned int n = 0;
            if (OVVRPIndex::ReadEntry(s, ulLength, OVVRPIndex::GetEntryPos(table, l, r, c), pos, n) && n > 0)
                finest.emplace_back(pos, n);
        }
    s.Close();
    if (finest.size() < 4)
        return false;
    std::sort(finest.begin(), finest.end());
    std::string bytes = ovtest::ReadFileBytes(src);
    const auto& victim = finest[finest.size() / 4];
    for (unsigned int i = 0; i < victim.second; ++i)
        bytes[static_cast<size_t>(victim.first + i)] = static_cast<char>(0xA5 ^ (i * 31));
    bytes.resize(static_cast<size_t>(finest[finest.size() / 2].first + 3));
    ovtest::WriteFileBytes(dst, bytes);
    return true;
}

// One thread against four on a road: complete runs give the same bytes and progress (from the
// calling thread, rising, ending at 1.0); runs cancelled from another thread two thirds of the
// way leave the same bytes, every index entry on a whole record; nMinRecords records at least in
// the complete output.
void ExpectRoadAlike(const Road& road, const ovtest::TempDir& dir, const std::string& name, const char* pszExt,
                     int nMinRecords)
{
    const RoadRun one = RunRoad(road, dir.file(name + "-1.vrp"), "1");
    const RoadRun four = RunRoad(road, dir.file(name + "-4.vrp"), "4");
    EXPECT_EQ(one.bResult, 1);
    EXPECT_EQ(four.bResult, 1);
    EXPECT_TRUE(one.bytes == four.bytes) << "outputs differ";
    paralleltest::ExpectSameProgress(*one.pLog, *four.pLog);
    const paralleltest::IndexCheck complete = paralleltest::CheckIndex(dir.file(name + "-4.vrp"), pszExt);
    EXPECT_TRUE(complete.bWhole);
    EXPECT_GE(complete.nRecords, nMinRecords);

    const size_t nCancelAt = four.pLog->fractions.size() * 2 / 3;
    const RoadRun oneCancelled = RunRoad(road, dir.file(name + "-1c.vrp"), "1", nCancelAt);
    const RoadRun fourCancelled = RunRoad(road, dir.file(name + "-4c.vrp"), "4", nCancelAt);
    EXPECT_EQ(oneCancelled.bResult, 0);
    EXPECT_EQ(fourCancelled.bResult, 0);
    EXPECT_TRUE(oneCancelled.bytes == fourCancelled.bytes) << "cancelled outputs differ";
    EXPECT_EQ(fourCancelled.pLog->nOtherThread, 0);
    EXPECT_EQ(fourCancelled.pLog->fractions.size(), nCancelAt);
    const paralleltest::IndexCheck cancelled = paralleltest::CheckIndex(dir.file(name + "-4c.vrp"), pszExt);
    EXPECT_TRUE(cancelled.bWhole);
    EXPECT_GT(cancelled.nRecords, 0);
    EXPECT_LT(cancelled.nRecords, complete.nRecords);
}

// Both roads on a damaged source: the same result and bytes on one thread and on four, the
// damaged and the cut-off records missing, every entry on a whole record.
void ExpectDamagedAlike(const Road& road, const ovtest::TempDir& dir, const std::string& name, const char* pszExt,
                        int nCompleteRecords)
{
    const RoadRun one = RunRoad(road, dir.file(name + "-d1.vrp"), "1");
    const RoadRun four = RunRoad(road, dir.file(name + "-d4.vrp"), "4");
    EXPECT_EQ(one.bResult, four.bResult);
    EXPECT_TRUE(one.bytes == four.bytes) << "outputs of the damaged source differ";
    EXPECT_EQ(four.pLog->nOtherThread, 0);
    const paralleltest::IndexCheck check = paralleltest::CheckIndex(dir.file(name + "-d4.vrp"), pszExt);
    EXPECT_TRUE(check.bWhole);
    EXPECT_GT(check.nRecords, 0);
    EXPECT_LT(check.nRecords, nCompleteRecords);
}

// Image source: 1024 x 1024 pixels over (22.5, 22.5)-(45, 45), imported with 3 bands (vmi tiles)
// or 4 (png tiles, so the clip decodes png and the rebuild converts its finest level).
const double kImageWest = 22.5, kImageSide = 22.5;

TEST(ParallelPyramidClip, ImageClipsWriteTheSameBytesCancelAndFailAlike)
{
    for (int bands : {3, 4}) {
        SCOPED_TRACE(testing::Message() << bands << " bands");
        ovtest::TempDir dir;
        const std::string tif = dir.file("src.tif"), src = dir.file("src.vrp"), damaged = dir.file("damaged.vrp");
        ASSERT_TRUE(importtest::WriteGeoTiff(tif, 1024, 1024, bands, kImageWest, kImageWest + kImageSide,
                                             kImageSide / 1024));
        ASSERT_TRUE(Import(tif, src, false));
        ASSERT_TRUE(WriteDamagedCopy(src, damaged));
        const paralleltest::IndexCheck source = paralleltest::CheckIndex(src);
        OVVRPHeader h;
        {
            OVFStream s;
            ASSERT_TRUE(s.Open(src.c_str(), 2) && h.Load(s));
        }
        std::unique_ptr<OVFeature> pStar = Star(33.75, 33.75, 4.0, 10.5);
        OVFeatureList polygons;
        polygons.Add(pStar.get(), 1);
        const double inner[4] = {23.9, 24.2, 43.6, 44.1};
        const double whole[4] = {kImageWest, kImageWest, kImageWest + kImageSide, kImageWest + kImageSide};
        for (bool bPolygon : {false, true}) {
            SCOPED_TRACE(bPolygon ? "polygon" : "rectangle");
            const std::string name = bPolygon ? "polygon" : "rect";
            OVFeatureList* pPolygons = bPolygon ? &polygons : nullptr;
            const double* rc = bPolygon ? whole : inner;
            ExpectRoadAlike(ClipRoad(src, rc, h.m_nBeginLevel, h.m_nEndLevel, pPolygons), dir, name, ".vmi",
                            source.nRecords / 2);
            const int nComplete = paralleltest::CheckIndex(dir.file(name + "-1.vrp")).nRecords;
            ExpectDamagedAlike(ClipRoad(damaged, rc, h.m_nBeginLevel, h.m_nEndLevel, pPolygons), dir, name, ".vmi",
                               nComplete);
        }
    }
}

// Terrain source: 792 x 792 posts of level-10 spacing from (10, 40): 6 x 6 bags at level 10.
TEST(ParallelPyramidClip, TerrainClipsWriteTheSameBytesCancelAndFailAlike)
{
    ovtest::TempDir dir;
    const std::string tif = dir.file("dem.tif"), src = dir.file("dem.vrp"), damaged = dir.file("damaged.vrp");
    const double res = terraintest::PixelForLevel(10), side = 792 * res;
    ASSERT_TRUE(terraintest::WriteElevationTiff(tif, 792, 792, 10.0, 40.0 + side, res, [](double lon, double lat) {
        return 700.0 + 500.0 * std::sin(lon * 3.1) * std::cos(lat * 2.3) + 30.0 * std::sin(lon * 41.0 + lat * 17.0);
    }));
    ASSERT_TRUE(Import(tif, src, true));
    ASSERT_TRUE(WriteDamagedCopy(src, damaged));
    OVVRPHeader h;
    {
        OVFStream s;
        ASSERT_TRUE(s.Open(src.c_str(), 2) && h.Load(s));
    }
    ASSERT_EQ(h.m_eTileFileType, TFT_VBZ);
    const double cx = 10.0 + side / 2, cy = 40.0 + side / 2;
    std::unique_ptr<OVFeature> pStar = Star(cx, cy, 0.2 * side, 0.48 * side);
    OVFeatureList polygons;
    polygons.Add(pStar.get(), 1);
    const double inner[4] = {10.0 + 0.13 * side, 40.0 + 0.09 * side, 10.0 + 0.91 * side, 40.0 + 0.87 * side};
    const double whole[4] = {10.0, 40.0, 10.0 + side, 40.0 + side};
    for (bool bPolygon : {false, true}) {
        SCOPED_TRACE(bPolygon ? "polygon" : "rectangle");
        const std::string name = bPolygon ? "polygon" : "rect";
        OVFeatureList* pPolygons = bPolygon ? &polygons : nullptr;
        const Road road = ClipRoad(src, bPolygon ? whole : inner, h.m_nBeginLevel, h.m_nEndLevel, pPolygons);
        ExpectRoadAlike(road, dir, name, nullptr, 20);
        const int nComplete = paralleltest::CheckIndex(dir.file(name + "-1.vrp")).nRecords;
        ExpectDamagedAlike(ClipRoad(damaged, bPolygon ? whole : inner, h.m_nBeginLevel, h.m_nEndLevel, pPolygons),
                           dir, name, nullptr, nComplete);
    }
}

TEST(ParallelPyramidRebuild, RebuildsWriteTheSameBytesCancelAndFailAlike)
{
    ovtest::TempDir dir;
    // Imported pyramids of vmi and of png tiles, and a merged one whose level-5 tiles over its
    // coarser raster have no children at level 6, so the rebuild samples the source for them.
    std::vector<std::string> sources;
    for (int bands : {3, 4}) {
        const std::string tif = dir.file("src" + std::to_string(bands) + ".tif");
        sources.push_back(dir.file("src" + std::to_string(bands) + ".vrp"));
        ASSERT_TRUE(importtest::WriteGeoTiff(tif, 1024, 1024, bands, kImageWest, kImageWest + kImageSide,
                                             kImageSide / 1024));
        ASSERT_TRUE(Import(tif, sources.back(), false));
    }
    {
        const std::string a = dir.file("a.tif"), c = dir.file("c.tif");
        const double t = mergetest::kTile6, res = mergetest::kImageRes6;
        ASSERT_TRUE(importtest::WriteGeoTiff(a, 1020, 1020, 3, 0.0, 4 * t, res));
        ASSERT_TRUE(importtest::WriteGeoTiff(c, 1020, 510, 3, -8 * t, 4 * t, 2 * res));
        ThreadsScope threads("1");
        OVRasterDataAccessor ra, rc;
        ASSERT_TRUE(ra.Open(a.c_str()) && rc.Open(c.c_str()));
        OVRasterMerge merge;
        merge.AddRasterDataAccessor(&ra);
        merge.AddRasterDataAccessor(&rc);
        sources.push_back(dir.file("merged.vrp"));
        merge.SetSavePath(sources.back().c_str());
        ASSERT_TRUE(merge.MergeToVRPImage());
    }
    for (size_t k = 0; k < sources.size(); ++k) {
        SCOPED_TRACE(sources[k]);
        const std::string name = "rebuilt" + std::to_string(k);
        ExpectRoadAlike(RebuildRoad(sources[k]), dir, name, ".vmi", 20);
        const paralleltest::IndexCheck rebuilt = paralleltest::CheckIndex(dir.file(name + "-1.vrp"), ".vmi");
        if (k == 2) {
            // Level 5 holds the tiles over the coarser raster too, sampled from the source.
            const paralleltest::IndexCheck merged = paralleltest::CheckIndex(sources[k]);
            EXPECT_EQ(rebuilt.perLevel[5], merged.perLevel[5]);
            EXPECT_GT(rebuilt.perLevel[5], rebuilt.perLevel[6] / 4 + 1);
        }
        const std::string damaged = dir.file(name + "-damaged-src.vrp");
        ASSERT_TRUE(WriteDamagedCopy(sources[k], damaged));
        // Finest records of vmi tiles are copied as they are, the damaged one too: no decoding check.
        ExpectDamagedAlike(RebuildRoad(damaged), dir, name, nullptr, rebuilt.nRecords);
    }
}

} // namespace
