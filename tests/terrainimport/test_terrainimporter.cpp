// Raster import into VRP terrain pyramids: elevation GeoTIFFs written with GDAL and read back
// from the file against GDAL's own sampling, the coarser levels built from the level below,
// partial bags, the bag scale, preconditions, progress, cancel and failing reads.
#include "terrainfixtures.h"
#include "ovrasterimporter.h"
#include "ovterrainpyramidtocache.h"
#include "ovtestsupport.h"
#include "ovutility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace OVC;
using terraintest::BagRect;
using terraintest::ScriptedTerrainReader;
using terraintest::TerrainPyramid;
using terraintest::TileRect;
using terraintest::TilesOf;

namespace {

// 100 x 100 pixels of a 33rd of a level-10 tile edge: the reader picks levels 5..10. At level 10
// the tiles span rows 637..640 and columns 541..544, so the first bag row and column start at
// tile 1 inside their bags.
const int kLevel = 10;
const int kPixels = 100;
const double kWest = 10.4, kNorth = 45.2;

double Hills(double lon, double lat)
{
    return 1200.0 + 800.0 * std::sin(lon * 3.0) * std::cos(lat * 2.0) + 50.0 * (lon - 10.0);
}
double HighPlateau(double lon, double lat)
{
    return 50000.0 + 9000.0 * std::sin(lon * 2.0 + lat);
}
double Trench(double lon, double lat)
{
    return -38000.0 + 3000.0 * std::cos(lat * 4.0) + 100.0 * lon;
}

struct SurfaceCase
{
    const char* name;
    double (*fn)(double, double);
};

struct GeoTiffImport
{
    explicit GeoTiffImport(const terraintest::Surface& surface)
    {
        tif = dir.file("dem.tif");
        vrp = dir.file("dem.vrp");
        ok = terraintest::WriteElevationTiff(tif, kPixels, kPixels, kWest, kNorth, terraintest::PixelForLevel(kLevel),
                                             surface) &&
             reader.Open(tif.c_str()) != 0;
        importer.SetRasterDataAccessor(&reader);
        importer.SetSavePath(vrp.c_str());
    }
    ovtest::TempDir dir;
    std::string tif, vrp;
    bool ok = false;
    OVRasterDataAccessor reader;
    OVRasterImporter importer;
};

// Stored elevations are rounded to 1 / scale; the reader's grid holds floats (about 7 digits).
double Quantum(float fScale, double dValue = 0.0)
{
    return 0.5 / fScale + 1e-3 + 1e-7 * std::fabs(dValue);
}

} // namespace

class TerrainSurfaces : public ::testing::TestWithParam<SurfaceCase>
{
};

// Every finest-level bag: the fields the import sets, and every post of every tile equal to GDAL's
// own bilinear sampling of the bag's posts within the bag's scale (zero where GDAL has no data).
TEST_P(TerrainSurfaces, FinestBagsMatchGdalSampling)
{
    GeoTiffImport run(GetParam().fn);
    ASSERT_TRUE(run.ok);
    run.importer.SetTileSampleSize(256);
    run.importer.SetTileBagInfo(1, 1);
    ASSERT_EQ(run.importer.ImportToVRPTerrain(), 1);

    TerrainPyramid pyr(run.vrp);
    ASSERT_TRUE(pyr.ok);
    EXPECT_EQ(pyr.header.m_eTileFileType, TFT_VBZ);
    EXPECT_EQ(pyr.header.m_nTileSampleSize, 33);
    EXPECT_EQ(pyr.header.m_nBagSubRows, 4);
    EXPECT_EQ(pyr.header.m_nBagSubCols, 4);
    EXPECT_EQ(pyr.header.m_eGeoGridType, GGT_VTLatLon);
    EXPECT_EQ(pyr.header.m_eGeoReferenceType, GRT_LatLon);
    EXPECT_EQ(pyr.header.m_nBeginLevel, kLevel - 5);
    EXPECT_EQ(pyr.header.m_nEndLevel, kLevel);
    EXPECT_NEAR(pyr.header.m_dWest, kWest, 1e-9);
    EXPECT_NEAR(pyr.header.m_dNorth, kNorth, 1e-9);

    const TileRect t = TilesOf(pyr.header, kLevel);
    ASSERT_EQ(t.r0, 637);
    ASSERT_EQ(t.c0, 541);
    ASSERT_EQ(t.r1, 640);
    ASSERT_EQ(t.c1, 544);
    int nBags = 0;
    for (int br = t.r0 / 4; br <= t.r1 / 4; ++br) {
        for (int bc = t.c0 / 4; bc <= t.c1 / 4; ++bc) {
            SCOPED_TRACE(testing::Message() << "bag " << br << "," << bc);
            std::unique_ptr<OVTerrainTileBag> bag = pyr.Bag(kLevel, br, bc);
            ASSERT_TRUE(bag);
            ++nBags;
            const int fr = std::max(t.r0, 4 * br) - 4 * br, lr = std::min(t.r1, 4 * br + 3) - 4 * br;
            const int fc = std::max(t.c0, 4 * bc) - 4 * bc, lc = std::min(t.c1, 4 * bc + 3) - 4 * bc;
            EXPECT_EQ(bag->m_nFirstSubRow, fr);
            EXPECT_EQ(bag->m_nFirstSubCol, fc);
            EXPECT_EQ(bag->m_nSubRows, lr - fr + 1);
            EXPECT_EQ(bag->m_nSubCols, lc - fc + 1);
            EXPECT_EQ(bag->m_nTileSize, 33);
            EXPECT_EQ(bag->m_nDataSize, bag->m_nSubRows * bag->m_nSubCols * 1089 * 2);
            EXPECT_EQ(bag->m_eDataFormat, RDF_Int16);
            terraintest::PostGrid ref;
            ASSERT_TRUE(terraintest::GdalPosts(run.tif, BagRect(kLevel, br, bc), 129, ref));
            double maxAbs = 0.0;
            for (size_t i = 0; i < ref.value.size(); ++i)
                if (ref.valid[i])
                    maxAbs = std::max(maxAbs, std::fabs(ref.value[i]));
            EXPECT_NEAR(bag->m_fScale, OVUtility::CalcTerrainBagScale(maxAbs), 1e-6 * bag->m_fScale);
            int nValid = 0;
            for (int m = fr; m <= lr; ++m)
                for (int n = fc; n <= lc; ++n)
                    for (int i = 0; i < 33; ++i)
                        for (int j = 0; j < 33; ++j) {
                            const int rr = 32 * m + i, cc = 32 * n + j;
                            const double got = bag->GetValue(m, n, i, j);
                            if (ref.Valid(rr, cc)) {
                                ++nValid;
                                ASSERT_NEAR(got, ref.At(rr, cc), Quantum(bag->m_fScale, ref.At(rr, cc)))
                                    << "tile " << m << "," << n << " post " << i << "," << j;
                            } else {
                                ASSERT_EQ(got, 0.0) << "tile " << m << "," << n << " post " << i << "," << j;
                            }
                        }
            EXPECT_GT(nValid, 300);
        }
    }
    EXPECT_EQ(nBags, 4);
}

INSTANTIATE_TEST_SUITE_P(Elevations, TerrainSurfaces,
                         ::testing::Values(SurfaceCase{"Hills", Hills}, SurfaceCase{"HighPlateau", HighPlateau},
                                           SurfaceCase{"Trench", Trench}),
                         [](const ::testing::TestParamInfo<SurfaceCase>& info) { return info.param.name; });

// Scales below 1 come from elevations past 16 bits; hills keep scale 1.
TEST(TerrainImport, BagScaleFollowsTheElevations)
{
    for (const SurfaceCase& c : {SurfaceCase{"Hills", Hills}, SurfaceCase{"HighPlateau", HighPlateau}}) {
        GeoTiffImport run(c.fn);
        ASSERT_TRUE(run.ok);
        ASSERT_EQ(run.importer.ImportToVRPTerrain(), 1);
        TerrainPyramid pyr(run.vrp);
        std::unique_ptr<OVTerrainTileBag> bag = pyr.Bag(kLevel, 159, 135);
        ASSERT_TRUE(bag);
        if (c.fn == Hills)
            EXPECT_EQ(bag->m_fScale, 1.0f);
        else
            EXPECT_LT(bag->m_fScale, 32767.0f / 50000.0f);
    }
}

// Each coarser tile is the decimation of the mosaic of its four children as written (neighbours
// sharing their edge posts, a later child winning on a shared edge, a missing child leaving
// zeros); a position without children has no record.
TEST(TerrainImport, CoarserLevelsDecimateTheirChildren)
{
    GeoTiffImport run(Hills);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.importer.ImportToVRPTerrain(), 1);
    TerrainPyramid pyr(run.vrp);
    ASSERT_TRUE(pyr.ok);
    static const int q[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int l = kLevel - 1; l >= kLevel - 5; --l) {
        const TileRect t = TilesOf(pyr.header, l);
        int nTiles = 0;
        for (int r = t.r0; r <= t.r1; ++r) {
            for (int c = t.c0; c <= t.c1; ++c) {
                SCOPED_TRACE(testing::Message() << "level " << l << " tile " << r << "," << c);
                OVTerrainData mosaic(65, 65, RDF_Float32);
                bool bAny = false;
                for (const auto& d : q) {
                    std::unique_ptr<OVTerrainData> child = pyr.Tile(l + 1, 2 * r + d[0], 2 * c + d[1]);
                    if (child) {
                        bAny = true;
                        mosaic.CopyRasterData(32 * d[0], 32 * d[1], child.get());
                    }
                }
                std::unique_ptr<OVTerrainTileBag> bag = pyr.Bag(l, r / 4, c / 4);
                std::unique_ptr<OVTerrainData> parent = pyr.Tile(l, r, c);
                if (!bAny) {
                    // Either no record at all, or zeros in a bag that holds other tiles.
                    if (parent) {
                        double mn = 0, mx = 0;
                        parent->CalcMinMax(mn, mx);
                        EXPECT_EQ(mn, 0.0);
                        EXPECT_EQ(mx, 0.0);
                    }
                    continue;
                }
                ASSERT_TRUE(parent);
                ++nTiles;
                for (int i = 0; i < 33; ++i)
                    for (int j = 0; j < 33; ++j)
                        ASSERT_NEAR(parent->GetValue(i, j), mosaic.GetValue(2 * i, 2 * j), Quantum(bag->m_fScale))
                            << "post " << i << "," << j;
            }
        }
        EXPECT_GT(nTiles, 0);
    }
    EXPECT_GT(pyr.CountRecords(kLevel - 5), 0);
}

// A bag whose finest read reports no data gets no record; at the level above, the tile whose
// children are all such bags keeps zeros inside a bag that has other tiles, and a bag with no
// child at all gets no record.
TEST(TerrainImport, MissingChildrenLeaveZerosOrNoRecord)
{
    ovtest::TempDir dir;
    // Level 6 tiles 32..39 on both axes (from (0, 0)): bags 8..9; at level 5 tiles 16..19, one bag.
    const double e6 = 360.0 / 64;
    const OVRect2d bounds(0.1, 8 * e6 - 0.1, 8 * e6 - 0.1, 0.1);
    ScriptedTerrainReader reader(bounds, 1, 5, 6, [](double lon, double lat) { return 100.0 + lon + lat; });
    // No data in level-6 bag (8, 9): its 16 tiles are the children of level-5 tiles rows 16..17,
    // columns 18..19, which lie in level-5 bag (4, 4) together with tiles that have children.
    reader.noData = [&](const OVRect2d& r) { return r.left > 4 * e6 - 1e-9 && r.bottom < 4 * e6 - 1e-9; };
    OVRasterImporter importer;
    importer.SetRasterDataAccessor(&reader);
    importer.SetSavePath(dir.file("t.vrp").c_str());
    ASSERT_EQ(importer.ImportToVRPTerrain(), 1);
    EXPECT_EQ(reader.askedTileSize, 33);
    EXPECT_EQ(reader.askedSpan, 5);
    TerrainPyramid pyr(dir.file("t.vrp"));
    ASSERT_TRUE(pyr.ok);
    EXPECT_TRUE(pyr.Bag(6, 8, 8));
    EXPECT_FALSE(pyr.Bag(6, 8, 9));
    EXPECT_TRUE(pyr.Bag(6, 9, 8));
    EXPECT_TRUE(pyr.Bag(6, 9, 9));
    std::unique_ptr<OVTerrainTileBag> bag = pyr.Bag(5, 4, 4);
    ASSERT_TRUE(bag);
    EXPECT_EQ(bag->m_nSubRows, 4);
    EXPECT_EQ(bag->m_nSubCols, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            std::unique_ptr<OVTerrainData> tile = pyr.Tile(5, 16 + r, 16 + c);
            ASSERT_TRUE(tile);
            const bool bEmpty = r < 2 && c >= 2;
            EXPECT_EQ(tile->GetValue(16, 16) == 0.0, bEmpty) << r << "," << c;
        }

    // No data anywhere: every child missing, no record at any level.
    ovtest::TempDir dir2;
    ScriptedTerrainReader none(bounds, 1, 5, 6, [](double, double) { return 10.0; });
    none.noData = [](const OVRect2d&) { return true; };
    OVRasterImporter importer2;
    importer2.SetRasterDataAccessor(&none);
    importer2.SetSavePath(dir2.file("t.vrp").c_str());
    EXPECT_EQ(importer2.ImportToVRPTerrain(), 1);
    TerrainPyramid empty(dir2.file("t.vrp"));
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.CountRecords(6), 0);
    EXPECT_EQ(empty.CountRecords(5), 0);
}

// The read spans the whole bag even when the bounds cover only part of it, so the scale reflects
// elevations of the whole bag; the stored tiles begin with the first covered tile.
TEST(TerrainImport, PartialBagReadsTheWholeBag)
{
    ovtest::TempDir dir;
    const double e = 360.0 / 1024;
    // Level 10 tiles 514..515 on both axes: sub-rows and sub-columns 2..3 of bag (128, 128), whose
    // south-west corner is (0, 0).
    const OVRect2d bounds(2 * e + 0.01, 4 * e - 0.01, 4 * e - 0.01, 2 * e + 0.01);
    // Small values where the bounds are, a 60000 m peak in the bag's uncovered south-west.
    ScriptedTerrainReader reader(bounds, 1, 10, 10, [&](double lon, double lat) {
        return lon < e && lat < e ? 60000.0 : 250.0 + lon * 10.0;
    });
    OVRasterImporter importer;
    importer.SetRasterDataAccessor(&reader);
    importer.SetSavePath(dir.file("p.vrp").c_str());
    ASSERT_EQ(importer.ImportToVRPTerrain(), 1);
    ASSERT_EQ(reader.rects.size(), 1u);
    EXPECT_NEAR(reader.rects[0].left, 0.0, 1e-12);
    EXPECT_NEAR(reader.rects[0].bottom, 0.0, 1e-12);
    EXPECT_NEAR(reader.rects[0].right, 4 * e, 1e-12);
    EXPECT_NEAR(reader.rects[0].top, 4 * e, 1e-12);
    TerrainPyramid pyr(dir.file("p.vrp"));
    std::unique_ptr<OVTerrainTileBag> bag = pyr.Bag(10, 128, 128);
    ASSERT_TRUE(bag);
    EXPECT_EQ(bag->m_nFirstSubRow, 2);
    EXPECT_EQ(bag->m_nFirstSubCol, 2);
    EXPECT_EQ(bag->m_nSubRows, 2);
    EXPECT_EQ(bag->m_nSubCols, 2);
    EXPECT_FLOAT_EQ(bag->m_fScale, OVUtility::CalcTerrainBagScale(60000.0));
    // The first stored tile is tile (2, 2) of the bag: its south-west post lies at (2e, 2e).
    const double sw = 250.0 + 2 * e * 10.0;
    EXPECT_NEAR(bag->GetValue(2, 2, 0, 0), sw, Quantum(bag->m_fScale));
    EXPECT_NEAR(bag->GetValue(3, 3, 32, 32), 250.0 + 4 * e * 10.0, Quantum(bag->m_fScale));
    EXPECT_EQ(bag->GetValue(0, 0, 0, 0), 0.0); // not held
}

// The entries refuse what they cannot import and write nothing.
TEST(TerrainImport, PreconditionsWriteNothing)
{
    struct Case
    {
        const char* name;
        bool bReader, bOpened, bConvert, bWritable;
        int nBands;
    };
    const Case cases[] = {
        {"no reader", false, true, true, true, 1},   {"not opened", true, false, true, true, 1},
        {"convert off", true, true, false, true, 1}, {"no bands", true, true, true, true, 0},
        {"unwritable path", true, true, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovtest::TempDir dir;
        ScriptedTerrainReader reader(OVRect2d(10, 11, 11, 10), c.nBands, 8, 9, [](double, double) { return 5.0; });
        OVRasterDataAccessor closed;
        OVRasterImporter importer;
        if (c.bReader)
            importer.SetRasterDataAccessor(c.bOpened ? static_cast<OVRasterDataAccessor*>(&reader) : &closed);
        importer.SetConvertToLatLon(c.bConvert ? 1 : 0);
        const std::string path = c.bWritable ? dir.file("out.vrp") : dir.file("missing/out.vrp");
        importer.SetSavePath(path.c_str());
        EXPECT_EQ(importer.ImportToVRPTerrain(), 0);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(reader.calls, 0);
        EXPECT_EQ(importer.m_vrpHeader.m_eGeoReferenceType, GRT_LatLon);
    }
}

// Progress counts bags: before each bag of every level, done / total, then 1.0 with no message.
TEST(TerrainImport, ProgressCountsEveryBagPosition)
{
    GeoTiffImport run(Hills);
    ASSERT_TRUE(run.ok);
    static std::vector<std::pair<double, std::string>> s_reports;
    s_reports.clear();
    run.importer.SetGetProgressInfoFunc(
        [](int64_t user, double f, OVString msg) {
            EXPECT_EQ(user, 77);
            s_reports.emplace_back(f, std::string(msg.c_str()));
        },
        77);
    ASSERT_EQ(run.importer.ImportToVRPTerrain(), 1);
    const OVRect2d rc = run.reader.GetLatLonBounds();
    const uint64_t total = OVUtility::CalcVTLatLonGridTotalTiles(rc, kLevel - 5, kLevel, 4, 4);
    ASSERT_EQ(s_reports.size(), total + 1);
    for (size_t i = 0; i < total; ++i) {
        EXPECT_DOUBLE_EQ(s_reports[i].first, double(i) / double(total));
        EXPECT_EQ(s_reports[i].second, "");
    }
    EXPECT_EQ(s_reports.back().first, 1.0);
}

// Cancel during the finest level: false, what was written stays (a readable header), no final
// report. Cancel during the coarser levels: they run to their end, true, no final report.
TEST(TerrainImport, CancelDuringEachPhase)
{
    struct Case
    {
        const char* name;
        int nCancelAtReport;
        unsigned char bExpected;
    };
    // 4 finest bags; reports 0..3 belong to the finest level.
    for (const Case& c : {Case{"finest", 1, 0}, Case{"coarser", 5, 1}}) {
        SCOPED_TRACE(c.name);
        GeoTiffImport run(Hills);
        ASSERT_TRUE(run.ok);
        struct State
        {
            OVRasterImporter* importer;
            int nAt;
            std::vector<double> fractions;
        };
        static State s_state;
        s_state = State{&run.importer, c.nCancelAtReport, {}};
        run.importer.SetGetProgressInfoFunc(
            [](int64_t, double f, OVString) {
                if (static_cast<int>(s_state.fractions.size()) == s_state.nAt)
                    s_state.importer->SetEscape(1);
                s_state.fractions.push_back(f);
            },
            0);
        EXPECT_EQ(run.importer.ImportToVRPTerrain(), c.bExpected);
        ASSERT_FALSE(s_state.fractions.empty());
        EXPECT_LT(s_state.fractions.back(), 1.0);
        TerrainPyramid pyr(run.vrp);
        ASSERT_TRUE(pyr.ok);
        if (c.bExpected == 0) {
            EXPECT_EQ(s_state.fractions.size(), 2u);
            EXPECT_EQ(pyr.CountRecords(kLevel), 2);
            EXPECT_EQ(pyr.CountRecords(kLevel - 1), 0);
        } else {
            const uint64_t total =
                OVUtility::CalcVTLatLonGridTotalTiles(run.reader.GetLatLonBounds(), kLevel - 5, kLevel, 4, 4);
            EXPECT_EQ(s_state.fractions.size(), total);
            EXPECT_GT(pyr.CountRecords(kLevel - 5), 0);
        }
    }
}

// A read that fails part way: the run reports failure, the bags read before stay in the file and
// the coarser levels are still built from them.
TEST(TerrainImport, ReadFailingPartWay)
{
    ovtest::TempDir dir;
    const double e = 360.0 / 1024;
    // 2 x 2 bags at level 10.
    const OVRect2d bounds(0.01, 8 * e - 0.01, 8 * e - 0.01, 0.01);
    ScriptedTerrainReader reader(bounds, 1, 9, 10, [](double lon, double lat) { return 300.0 + lon * 100 + lat; });
    reader.failFromCall = 3;
    OVRasterImporter importer;
    importer.SetRasterDataAccessor(&reader);
    importer.SetSavePath(dir.file("f.vrp").c_str());
    EXPECT_EQ(importer.ImportToVRPTerrain(), 0);
    EXPECT_EQ(reader.calls, 4);
    TerrainPyramid pyr(dir.file("f.vrp"));
    ASSERT_TRUE(pyr.ok);
    EXPECT_EQ(pyr.CountRecords(10), 2);
    EXPECT_EQ(pyr.CountRecords(9), 1);
}

// A second run on the same importer writes exactly what a fresh importer writes: nothing read back
// during the first run leaks into the second file.
TEST(TerrainImport, SecondRunTakesNoBagsOfTheFirst)
{
    ovtest::TempDir dir;
    const double e = 360.0 / 1024;
    const OVRect2d bounds(0.01, 8 * e - 0.01, 8 * e - 0.01, 0.01);
    ScriptedTerrainReader first(bounds, 1, 7, 10, [](double lon, double) { return 1000.0 + lon * 500; });
    ScriptedTerrainReader second(bounds, 1, 7, 10, [](double, double lat) { return -200.0 - lat * 300; });
    OVRasterImporter reused;
    reused.SetRasterDataAccessor(&first);
    reused.SetSavePath(dir.file("a.vrp").c_str());
    ASSERT_EQ(reused.ImportToVRPTerrain(), 1);
    reused.SetRasterDataAccessor(&second);
    reused.SetSavePath(dir.file("b.vrp").c_str());
    ASSERT_EQ(reused.ImportToVRPTerrain(), 1);
    OVRasterImporter fresh;
    fresh.SetRasterDataAccessor(&second);
    fresh.SetSavePath(dir.file("c.vrp").c_str());
    ASSERT_EQ(fresh.ImportToVRPTerrain(), 1);
    const std::string b = ovtest::ReadFileBytes(dir.file("b.vrp")), c = ovtest::ReadFileBytes(dir.file("c.vrp"));
    EXPECT_FALSE(b.empty());
    EXPECT_TRUE(b == c);
    EXPECT_FALSE(b == ovtest::ReadFileBytes(dir.file("a.vrp")));
}

// The image run still works beside the terrain run on one importer.
TEST(TerrainImport, ImageRunUnchangedAfterTerrainRun)
{
    GeoTiffImport run(Hills);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.importer.ImportToVRPTerrain(), 1);
    run.importer.SetTileSampleSize(64);
    run.importer.SetSavePath(run.dir.file("img.vrp").c_str());
    ASSERT_EQ(run.importer.ImportToVRPImage(), 1);
    TerrainPyramid pyr(run.dir.file("img.vrp"));
    ASSERT_TRUE(pyr.ok);
    EXPECT_EQ(pyr.header.m_eTileFileType, TFT_VMI);
    EXPECT_EQ(pyr.header.m_nBagSubRows, 1);
    EXPECT_EQ(pyr.header.m_nTileSampleSize, 64);
}

// The pyramid unpacks into a terrain cache through the pyramid reader: one bag file per record,
// holding the record's bytes.
TEST(TerrainImport, PyramidUnpacksIntoATerrainCache)
{
    GeoTiffImport run(Hills);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.importer.ImportToVRPTerrain(), 1);
    OVTerrainPyramidToCache unpack;
    unpack.SetSrcPath(run.vrp.c_str());
    const std::string cache = run.dir.file("cache");
    std::filesystem::create_directories(cache);
    unpack.SetSavePath((cache + "/dem.qtt").c_str());
    unpack.SetCacheTileFileExt("qttz");
    const OVRect2d rc = run.reader.GetLatLonBounds();
    unpack.SetConvertRange(rc.left, rc.bottom, rc.right, rc.top, kLevel - 5, kLevel);
    ASSERT_EQ(unpack.Convert(), 1);
    TerrainPyramid pyr(run.vrp);
    ASSERT_TRUE(pyr.ok);
    int nFiles = 0;
    for (int l = kLevel - 5; l <= kLevel; ++l) {
        const OVLeveIndexlInfo& info = pyr.table[l];
        for (int br = info.nBeginRow; br <= info.nEndRow; ++br)
            for (int bc = info.nBeginCol; bc <= info.nEndCol; ++bc) {
                unsigned char* p = nullptr;
                unsigned int n = 0;
                const std::string file =
                    cache + "/" + std::to_string(l) + "/" + std::to_string(br) + "/" + std::to_string(bc) + ".qttz";
                if (!OVVRPIndex::ReadRecord(pyr.stream, pyr.length, pyr.table, kLevel, l, br, bc, p, n)) {
                    EXPECT_FALSE(std::filesystem::exists(file)) << file;
                    continue;
                }
                const std::string record(reinterpret_cast<const char*>(p), n);
                delete[] p;
                EXPECT_TRUE(ovtest::ReadFileBytes(file) == record) << file;
                ++nFiles;
            }
    }
    EXPECT_GT(nFiles, 6);
}
