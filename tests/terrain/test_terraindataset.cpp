#include "ovdatasetterrainaccessor.h"
#include "ovterraindataset.h"
#include "ovtestsupport.h"
#include "ovterraintilebag.h"
#include "ovtilesdata.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>

using namespace OVC;

namespace {

std::unique_ptr<OVTerrainDataset> ReadText(const ovtest::TempDir& dir, const std::string& text)
{
    const std::string path = dir.file("grid.asc");
    ovtest::WriteFileBytes(path, text);
    return std::unique_ptr<OVTerrainDataset>(OVAscallGridPump::Read(path.c_str()));
}

// A grid over (west, south) .. (west + (w-1) cell, south + (h-1) cell) whose value at column c is 10 c.
OVTerrainDataset* LonRamp(int w, int h, double west, double south, double cell)
{
    OVTerrainDataset* p = new OVTerrainDataset();
    float* v = new float[static_cast<size_t>(w) * h];
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            v[r * w + c] = 10.0f * c;
    p->SetData(v);
    p->SetWidth(w);
    p->SetHeight(h);
    p->SetBounds(OVRect2d(west, south + (h - 1) * cell, west + (w - 1) * cell, south));
    return p;
}

OVTerrainDataset* Constant(float value)
{
    OVTerrainDataset* p = new OVTerrainDataset();
    p->SetData(new float[4]{value, value, value, value});
    p->SetWidth(2);
    p->SetHeight(2);
    p->SetBounds(OVRect2d(0, 1, 1, 0));
    return p;
}

} // namespace

TEST(AscallGridPump, ReadsHeaderByPositionRowsNorthFirstAndNoDataAsZero)
{
    ovtest::TempDir dir;
    // Unusual key words, a float no-data value, "#" words and no-data words.
    auto ds = ReadText(dir, "a 3\nb 2\nc 10.5\nd -20\ne 0.5\nf -9999.0\n"
                            "1 2 #\n-9999 4.25 -9999.0\n");
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->GetWidth(), 3);
    EXPECT_EQ(ds->GetHeight(), 2);
    const OVRect2d b = ds->GetBounds();
    EXPECT_DOUBLE_EQ(b.left, 10.5);
    EXPECT_DOUBLE_EQ(b.right, 11.5);
    EXPECT_DOUBLE_EQ(b.bottom, -20.0);
    EXPECT_DOUBLE_EQ(b.top, -19.5);
    const float* v = ds->GetData();
    const float expected[6] = {1, 2, 0, 0, 4.25f, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(v[i], expected[i]) << i;
    EXPECT_DOUBLE_EQ(ds->GetNoValue(), 0.0);
    EXPECT_DOUBLE_EQ(ds->GetMaxValue(), 4.25);
    EXPECT_DOUBLE_EQ(ds->GetMinValue(), 0.0); // zeroed no-data values count, "#" does not
    // The first data line lies at the north edge.
    EXPECT_FLOAT_EQ(ds->GetValue(10.5, -19.5), 1.0f);
    EXPECT_FLOAT_EQ(ds->GetValue(11.0, -20.0), 4.25f);
}

TEST(AscallGridPump, GridOfOnlyNoDataHasZeroExtremes)
{
    ovtest::TempDir dir;
    auto ds = ReadText(dir, "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
                            "-9999 -9999\n-9999 -9999\n");
    ASSERT_TRUE(ds);
    EXPECT_DOUBLE_EQ(ds->GetMinValue(), 0.0);
    EXPECT_DOUBLE_EQ(ds->GetMaxValue(), 0.0);
}

TEST(AscallGridPump, RefusesBadFiles)
{
    ovtest::TempDir dir;
    const std::string header = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    struct Case { std::string text; const char* what; };
    const Case cases[] = {
        {"", "empty"},
        {"ncols 2\nnrows 2\nxllcorner 0\n", "header cut short"},
        {"ncols 0\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n", "zero columns"},
        {"ncols 2\nnrows -3\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n", "negative rows"},
        {"ncols x\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3 4\n", "not a number"},
        {"ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 0\nNODATA_value -9999\n1 2 3 4\n", "cell size 0"},
        {"ncols 100000\nnrows 100000\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n",
         "sizes the file cannot hold"},
        {"ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1e308\nNODATA_value -9999\n1 2 3 4 5 6 7 8 9\n",
         "edges past the largest double"},
        {"ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1e300\nNODATA_value -9999\n1 2 3 4\n",
         "finite edges far off the globe"},
        {"ncols 2\nnrows 2\nxllcorner 10\nyllcorner 89.5\ncellsize 1\nNODATA_value -9999\n1 2 3 4\n",
         "north edge past the pole"},
        {"ncols 2\nnrows 2\nxllcorner 360\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3 4\n",
         "east edge past a whole turn"},
        {header + "1 2 3", "values cut short"},
        {header + "1 2 " + std::string(300, '7') + " 4\n", "word longer than the buffer"},
    };
    for (const Case& c : cases) {
        auto ds = ReadText(dir, c.text);
        EXPECT_FALSE(ds) << c.what;
    }
    EXPECT_EQ(OVAscallGridPump::Read(dir.file("missing.asc").c_str()), nullptr);
    // A folder, and a named pipe that nobody writes (opening it would wait for a writer forever).
    EXPECT_EQ(OVAscallGridPump::Read(dir.path().c_str()), nullptr);
    const std::string fifo = dir.file("grid.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(OVAscallGridPump::Read(fifo.c_str()), nullptr);
    // A word of exactly the buffer's length is still read.
    auto ok = ReadText(dir, header + "1 2 3 " + std::string(255, '4') + "\n");
    EXPECT_TRUE(ok);
}

TEST(TerrainDataset, BilinearValueAndBounds)
{
    OVTerrainDataset ds;
    ds.SetData(new float[4]{10, 20, 30, 40}); // north-west, north-east, south-west, south-east
    ds.SetWidth(2);
    ds.SetHeight(2);
    ds.SetBounds(OVRect2d(0, 1, 1, 0));
    EXPECT_FLOAT_EQ(ds.GetValue(0.5, 0.5), 25.0f);
    EXPECT_FLOAT_EQ(ds.GetValue(1, 1), 20.0f);
    EXPECT_FLOAT_EQ(ds.GetValue(0, 0), 30.0f);
    EXPECT_FLOAT_EQ(ds.GetValue(1.0001, 0.5), 0.0f);
    EXPECT_FLOAT_EQ(ds.GetValue(0.5, -0.0001), 0.0f);
    EXPECT_FLOAT_EQ(ds.GetValue(NAN, 0.5), 0.0f);
    OVTerrainDataset empty;
    EXPECT_FLOAT_EQ(empty.GetValue(0, 0), 0.0f);
}

TEST(TerrainDataset, InfiniteOrOverflowingBoundsNeverLeadReadsOutsideTheValues)
{
    // Bounds a host sets itself are not checked: infinite edges make every fraction a NaN, and a
    // NaN converted to an index read gigabytes before the array.
    const double inf = INFINITY;
    const OVRect2d cases[] = {OVRect2d(0, inf, inf, 0), OVRect2d(-inf, 1, 1, -inf), OVRect2d(-inf, inf, inf, -inf)};
    for (const OVRect2d& rc : cases) {
        OVTerrainDataset ds;
        ds.SetData(new float[9]{1, 2, 3, 4, 5, 6, 7, 8, 9});
        ds.SetWidth(3);
        ds.SetHeight(3);
        ds.SetBounds(rc);
        for (double lon : {rc.left, rc.right, 0.5, 1.0})
            for (double lat : {rc.top, rc.bottom, 0.5, 1.0}) {
                const float f = ds.GetValue(lon, lat);
                EXPECT_TRUE(f == 0.0f || (f >= 1.0f && f <= 9.0f)) << lon << " " << lat << " " << f;
            }
    }
    // Whole-globe grids on both longitude conventions still read.
    ovtest::TempDir dir;
    for (const char* szWest : {"-180", "0"}) {
        auto ds = ReadText(dir, std::string("ncols 3\nnrows 3\nxllcorner ") + szWest +
                                    "\nyllcorner -90\ncellsize 90\nNODATA_value -9999\n1 2 3\n4 5 6\n7 8 9\n");
        ASSERT_TRUE(ds) << szWest;
        EXPECT_DOUBLE_EQ(ds->GetBounds().top, 90.0);
        EXPECT_FLOAT_EQ(ds->GetValue(ds->GetBounds().right, 90.0), 3.0f);
        EXPECT_FLOAT_EQ(ds->GetValue(ds->GetBounds().left, -90.0), 7.0f);
    }
}

TEST(TerrainDataset, OneColumnAndOnePostGridsNeitherReadOutsideNorHang)
{
    ovtest::TempDir dir;
    auto column = ReadText(dir, "ncols 1\nnrows 3\nxll 5\nyll 0\ncell 2\nnodata -9999\n7\n8\n9\n");
    ASSERT_TRUE(column);
    EXPECT_FLOAT_EQ(column->GetValue(5, 4), 7.0f);
    EXPECT_FLOAT_EQ(column->GetValue(5, 1), 8.5f);
    OVDatasetTerrainAccessor source;
    source.SetDataset(column.release());
    EXPECT_GE(source.ComputeOrvaneEndLevel(33), 0);
    EXPECT_LE(source.ComputeOrvaneEndLevel(33), 30);
    EXPECT_GE(source.ComputeOrvaneStartLevel(33), 0);

    auto post = ReadText(dir, "ncols 1\nnrows 1\nxll 5\nyll 6\ncell 2\nnodata -9999\n42\n");
    ASSERT_TRUE(post);
    EXPECT_FLOAT_EQ(post->GetValue(5, 6), 42.0f);
    OVDatasetTerrainAccessor single;
    single.SetDataset(post.release());
    EXPECT_EQ(single.ComputeOrvaneEndLevel(33), 0);
    EXPECT_EQ(single.ComputeOrvaneStartLevel(33), 100);
}

TEST(DatasetTerrainAccessor, LevelRulesAndRequestsWithoutData)
{
    OVDatasetTerrainAccessor source;
    EXPECT_EQ(source.ComputeOrvaneStartLevel(33), 100);
    EXPECT_EQ(source.ComputeOrvaneEndLevel(33), 0);
    EXPECT_EQ(source.GetTerrainTileAt(0, 1, 0, 0, 1, 33, 1.0f), nullptr);
    EXPECT_EQ(source.GetTerrainTile(0, 0, 0), nullptr);
    EXPECT_EQ(source.GetTerrainTileData(0, 0, 0), nullptr);
    // 11 x 11 posts over 10 degrees: start: 360 / (33 * 10) = 1.09 -> one halving; end: cell 10/11,
    // (360/33) / (10/11) = 12 -> four halvings.
    source.SetDataset(LonRamp(11, 11, 0, 0, 1));
    EXPECT_EQ(source.ComputeOrvaneStartLevel(33), 1);
    EXPECT_EQ(source.ComputeOrvaneEndLevel(33), 4);
    EXPECT_EQ(source.GetTerrainTileAt(0, 30, 20, 0, 10, 33, 1.0f), nullptr);  // north of the grid
    OVTileSTerrain* touching = source.GetTerrainTileAt(0, 20, 10, 10, 20, 2, 1.0f);
    ASSERT_NE(touching, nullptr); // shares the grid's north-east corner
    EXPECT_EQ(touching->GetElevationData()[0], 100);
    delete touching;
}

TEST(DatasetTerrainAccessor, FillRectangleAndBlendBand)
{
    OVDatasetTerrainAccessor source;
    source.SetDataset(LonRamp(11, 11, 0, 0, 1)); // value = 10 x longitude
    source.SetRectFilledIn(OVRect2d(4, 6, 6, 4));
    source.SetSmoothRangeFilledIn(2.0);
    std::unique_ptr<OVTileSTerrain> tile(source.GetTerrainTileAt(0, 10, 0, 0, 10, 11, 1.0f));
    ASSERT_TRUE(tile);
    const short* g = tile->GetElevationData();
    auto at = [g](int lat, int lon) { return g[lat * 11 + lon]; };
    EXPECT_EQ(at(5, 5), 50); // inside: the centre's value
    EXPECT_EQ(at(4, 6), 50); // on the edge: inside
    EXPECT_EQ(at(5, 3), 35); // half-way across the west band: mean of 50 and the band's outer edge (20)
    EXPECT_EQ(at(6, 3), 35); // level with the north edge: exactly the west band's value
    EXPECT_EQ(at(7, 3), 38); // corner at equal distances: mean of 35 and 40 (37.5, rounded up)
    EXPECT_EQ(at(5, 9), 90); // outside the band: the terrain
    EXPECT_EQ(at(5, 0), 0);
    EXPECT_DOUBLE_EQ(tile->GetMaxValue(), 100.0);
    EXPECT_DOUBLE_EQ(tile->GetMinValue(), 0.0);

    // Smooth range 0: a flat area with an abrupt edge.
    source.SetSmoothRangeFilledIn(0.0);
    std::unique_ptr<OVTileSTerrain> flat(source.GetTerrainTileAt(0, 10, 0, 0, 10, 11, 1.0f));
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->GetElevationData()[5 * 11 + 3], 30);
    EXPECT_EQ(flat->GetElevationData()[5 * 11 + 4], 50);

    // The fill rectangle is clipped to the grid: its centre, hence its value, moves inside.
    source.SetRectFilledIn(OVRect2d(8, 6, 14, 4));
    std::unique_ptr<OVTileSTerrain> clipped(source.GetTerrainTileAt(0, 10, 0, 0, 10, 11, 1.0f));
    EXPECT_EQ(clipped->GetElevationData()[5 * 11 + 10], 90);
    EXPECT_EQ(clipped->GetElevationData()[5 * 11 + 8], 90);
    EXPECT_EQ(source.GetRectFilledIn(), OVRect2d(8, 6, 10, 4));

    // A fill rectangle wholly east of the grid whose band would reach into it (the rectangle set
    // after the smooth range, as a converter passes a changed one on): no fill and no band.
    OVDatasetTerrainAccessor outside;
    outside.SetDataset(LonRamp(11, 11, 0, 0, 1));
    outside.SetSmoothRangeFilledIn(2.0);
    outside.SetRectFilledIn(OVRect2d(11, 6, 13, 4));
    std::unique_ptr<OVTileSTerrain> east(outside.GetTerrainTileAt(0, 6, 4, 9, 10, 3, 1.0f));
    ASSERT_TRUE(east);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(east->GetElevationData()[k], 90 + 5 * (k % 3)) << k; // the terrain, 95 at (9.5, 5)

    // Without a fill rectangle a smooth range alone changes nothing (the band stays empty).
    OVDatasetTerrainAccessor plain;
    plain.SetDataset(LonRamp(11, 11, -5, -5, 1));
    plain.SetSmoothRangeFilledIn(3.0);
    std::unique_ptr<OVTileSTerrain> t(plain.GetTerrainTileAt(0, 5, -5, -5, 5, 11, 1.0f));
    EXPECT_EQ(t->GetElevationData()[5 * 11 + 5], 50);
    EXPECT_EQ(t->GetElevationData()[5 * 11 + 6], 60);
}

TEST(DatasetTerrainAccessor, RoundingScaleAndIgnoredRestriction)
{
    struct Case { float value; float scale; short stored; };
    const Case cases[] = {{12.5f, 1, 13}, {-12.5f, 1, -13}, {0.4f, 1, 0}, {-0.4f, 1, 0}, {2.5f, 2, 5},
                          {3000.0f, 20, 32767}, {-3000.0f, 20, -32768}};
    for (const Case& c : cases) {
        OVDatasetTerrainAccessor source;
        source.SetDataset(Constant(c.value));
        source.SetUseRestricRegion(1);
        source.SetRestricRegion(OVRect2d(100, 50, 110, 40)); // not used by grid sources
        std::unique_ptr<OVTileSTerrain> tile(source.GetTerrainTileAt(0, 1, 0, 0, 1, 2, c.scale));
        ASSERT_TRUE(tile);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(tile->GetElevationData()[k], c.stored) << c.value << " x " << c.scale;
        EXPECT_FLOAT_EQ(tile->GetScale(), c.scale);
    }
    // An all-zero tile is still a tile.
    OVDatasetTerrainAccessor zero;
    zero.SetDataset(Constant(0.0f));
    std::unique_ptr<OVTileSTerrain> tile(zero.GetTerrainTileAt(0, 1, 0, 0, 1, 33, 1.0f));
    EXPECT_TRUE(tile);
}

// Grid values are read as strtod reads their words, whether a word is a plain decimal (read
// without the general parser) or any other form.
TEST(AscallGridPump, ValuesAreTheCorrectlyRoundedNumbersOfTheirWords)
{
    const char* const words[] = {"0",       "-0",      "7",      "-32768",           "0.1",
                                 "-0.3",    "1234.5678", "2.675", "999999999999999",  "0.000000000000001",
                                 "123456789012345.", "+17.25", "1e3", "-2.5E-2", "0x1A",
                                 "1234567890123456", "12.5abc", "00000000000000012"};
    const int n = static_cast<int>(sizeof words / sizeof words[0]);
    std::string text =
        "ncols " + std::to_string(n) + "\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value 1e30\n";
    for (const char* w : words)
        text += std::string(w) + " ";
    ovtest::TempDir dir;
    auto ds = ReadText(dir, text + "\n");
    ASSERT_TRUE(ds);
    for (int i = 0; i < n; ++i) {
        const float expected = static_cast<float>(std::strtod(words[i], nullptr));
        EXPECT_EQ(std::memcmp(&ds->GetData()[i], &expected, sizeof expected), 0)
            << words[i] << ": " << ds->GetData()[i] << " vs " << expected;
    }
}

// A tile's posts away from the fill rectangle and its band are the scaled bilinear values of the
// grid at the lattice's positions, also where the lattice runs off the grid; posts in the band
// still blend.
TEST(DatasetTerrainAccessor, LatticePostsAreTheGridsValuesAtTheirPositions)
{
    OVDatasetTerrainAccessor source;
    OVTerrainDataset* pGrid = new OVTerrainDataset();
    const int w = 23, h = 17;
    float* v = new float[static_cast<size_t>(w) * h];
    for (int k = 0; k < w * h; ++k)
        v[k] = static_cast<float>(std::sin(k * 0.37) * 900.0 + (k % w) * 13.1);
    pGrid->SetData(v);
    pGrid->SetWidth(w);
    pGrid->SetHeight(h);
    pGrid->SetBounds(OVRect2d(3.0, 5.6, 5.2, 4.0));
    source.SetDataset(pGrid);
    source.SetRectFilledIn(OVRect2d(4.0, 5.0, 4.3, 4.6));
    source.SetSmoothRangeFilledIn(0.1);
    const float fScale = 3.7f;
    const int nSize = 33;
    const double dWest = 2.93, dEast = 5.11, dSouth = 3.97, dNorth = 5.43;
    std::unique_ptr<OVTileSTerrain> tile(source.GetTerrainTileAt(0, dNorth, dSouth, dWest, dEast, nSize, fScale));
    ASSERT_TRUE(tile);
    const double dx = (dEast - dWest) / (nSize - 1), dy = (dNorth - dSouth) / (nSize - 1);
    int nGrid = 0, nBand = 0, nOff = 0;
    double dLat = dSouth;
    for (int i = 0; i < nSize; ++i, dLat += dy) {
        double dLon = dWest;
        for (int j = 0; j < nSize; ++j, dLon += dx) {
            const short post = tile->GetElevationData()[i * nSize + j];
            if (OVRect2d(3.9 - 1e-9, 5.1 + 1e-9, 4.4 + 1e-9, 4.5 - 1e-9).PtInRect(dLon, dLat)) {
                nBand += post != OVTerrainTileBag::RoundToPost(fScale * pGrid->GetValue(dLon, dLat)) ? 1 : 0;
                continue;
            }
            const float fValue = pGrid->GetValue(dLon, dLat);
            nOff += fValue == 0.0f ? 1 : 0;
            ++nGrid;
            ASSERT_EQ(post, OVTerrainTileBag::RoundToPost(static_cast<double>(fScale * fValue))) << i << "," << j;
        }
    }
    EXPECT_GT(nGrid, 900);
    EXPECT_GT(nOff, 30); // the lattice's west and south posts lie off the grid
    EXPECT_GT(nBand, 20); // the fill and its band change posts
}
