#include "nasafixture.h"
#include "ovfile.h"
#include "ovterrainaccessorfile.h"
#include "ovterraintileserver.h"
#include "ovtestsupport.h"
#include "ovtilesdata.h"

#include <gtest/gtest.h>
#include <memory>

using namespace OVC;
using terraintest::NasaDescription;

namespace {

// A source over tiles of 5 x 5 samples, L0 = 32 degrees, levels 0..0, whose tile (0, 2, 6) spans
// latitudes -26..6 and longitudes 12..44 and holds 100 x (4 - file row) + column.
class GradientSource : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data = dir.path() + "/tiles";
        terraintest::WriteNasaTile(data, 0, 2, 6, 5, [](int r, int c) { return static_cast<short>(100 * (4 - r) + c); });
        source.OpenDataset(terraintest::WriteNasaDescription(dir.path(), desc).c_str());
        ASSERT_NE(source.GetTileServer(), nullptr);
    }
    ovtest::TempDir dir;
    std::string data;
    NasaDescription desc;
    OVTerrainAccessorFile source;
};

// A world of constant tiles at level 0 with L0 = 36: tile (row, col) holds 1000 + 10 row + col.
class ConstantWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data = dir.path() + "/tiles";
        for (int row = 0; row < 5; ++row)
            for (int col : {0, 4, 5, 9})
                terraintest::WriteNasaTile(data, 0, row, col, 3,
                                           [=](int, int) { return static_cast<short>(1000 + 10 * row + col); });
        desc.l0 = "36";
        desc.fileSize = "3";
        source.OpenDataset(terraintest::WriteNasaDescription(dir.path(), desc).c_str());
        ASSERT_NE(source.GetTileServer(), nullptr);
    }
    std::unique_ptr<OVTileSTerrain> At(double n, double s, double w, double e, int size = 2)
    {
        return std::unique_ptr<OVTileSTerrain>(source.GetTerrainTileAt(0, n, s, w, e, size, 1.0f));
    }
    ovtest::TempDir dir;
    std::string data;
    NasaDescription desc;
    OVTerrainAccessorFile source;
};

} // namespace

TEST(TerrainTileServer, RequestLevelAndLevelRules)
{
    OVTerrainTileServer server("", 36.0, 150, ".bil", 6, "/nowhere", "Int16", 0, 5, 90, -90, -180, 180);
    EXPECT_EQ(server.GetTilePath(3, 12, 7), OVString("/nowhere/3/0012/0012_0007.bil"));
    EXPECT_EQ(server.ComputeRequestLevel(150.0 / 36.0), 0);       // ppd L0 / S = 1
    EXPECT_EQ(server.ComputeRequestLevel(0.01), 0);
    EXPECT_EQ(server.ComputeRequestLevel(2 * 150.0 / 36.0), 1);
    EXPECT_EQ(server.ComputeRequestLevel(2.5 * 150.0 / 36.0), 2);
    EXPECT_EQ(server.ComputeRequestLevel(1e9), 5);                // clamped to the end level
    EXPECT_EQ(server.ComputeRequestLevel(0.0), 0);
}

TEST(TerrainTileServer, FindsTheFinestCompleteFileAndFallsBack)
{
    ovtest::TempDir dir;
    const std::string data = dir.path();
    OVTerrainTileServer server("", 32.0, 5, "bil", 3, data.c_str(), "Int16", 0, 2, 90, -90, -180, 180);
    terraintest::WriteNasaTile(data, 0, 2, 6, 5, [](int, int) { return static_cast<short>(1); });
    // Level 1 holds a file one byte short: passed over.
    const std::string shortPath = terraintest::NasaTilePath(data, 1, 5, 12);
    terraintest::WriteNasaTile(data, 1, 5, 12, 5, [](int, int) { return static_cast<short>(2); });
    ovtest::WriteFileBytes(shortPath, ovtest::ReadFileBytes(shortPath).substr(1));

    std::unique_ptr<OVTileSTerrain> t(server.GetTileSTerrain(-1.0, 20.0, 2));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetTileName(), OVString(terraintest::NasaTilePath(data, 0, 2, 6).c_str()));
    EXPECT_EQ(t->GetLevel(), 0);
    EXPECT_EQ(t->GetRow(), 2);
    EXPECT_EQ(t->GetCol(), 6);
    EXPECT_EQ(t->m_nRequestLevel, 2);
    EXPECT_EQ(t->m_nRequestRow, 11); // (-1 + 90) / 8
    EXPECT_EQ(t->m_nRequestCol, 25); // (20 + 180) / 8
    EXPECT_DOUBLE_EQ(t->m_dRequestSouth, -2.0);
    EXPECT_DOUBLE_EQ(t->m_dRequestNorth, 6.0);
    EXPECT_DOUBLE_EQ(t->m_dRequestWest, 20.0);
    EXPECT_DOUBLE_EQ(t->m_dRequestEast, 28.0);
    EXPECT_DOUBLE_EQ(t->GetSouth(), -26.0); // held bounds: the level-0 tile
    EXPECT_DOUBLE_EQ(t->GetNorth(), 6.0);
    EXPECT_DOUBLE_EQ(t->GetWest(), 12.0);
    EXPECT_DOUBLE_EQ(t->GetEast(), 44.0);
    EXPECT_EQ(t->GetElevationData(), nullptr);

    std::unique_ptr<OVTileSTerrain> none(server.GetTileSTerrain(50.0, -100.0, 1));
    EXPECT_TRUE(none->GetTileName().IsEmpty());
    EXPECT_EQ(none->GetLevel(), 1);
    EXPECT_EQ(none->GetRow(), none->m_nRequestRow);
    EXPECT_EQ(none->GetCol(), none->m_nRequestCol);
    EXPECT_DOUBLE_EQ(none->GetSouth(), none->m_dRequestSouth);
}

TEST_F(GradientSource, SamplesSouthUpAndScales)
{
    // Strictly inside one source cell: posts at latitudes -18, -10, -2 and longitudes 20, 28, 36.
    std::unique_ptr<OVTileSTerrain> t(source.GetTerrainTileAt(0, -2, -18, 20, 36, 3, 2.0f));
    ASSERT_TRUE(t);
    const short expected[9] = {202, 204, 206, 402, 404, 406, 602, 604, 606};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(t->GetElevationData()[k], expected[k]) << k;
    EXPECT_DOUBLE_EQ(t->GetMinValue(), 202.0);
    EXPECT_DOUBLE_EQ(t->GetMaxValue(), 606.0);
    EXPECT_FLOAT_EQ(t->GetScale(), 2.0f);
    EXPECT_DOUBLE_EQ(t->GetNorth(), -2.0);
    EXPECT_DOUBLE_EQ(t->GetWest(), 20.0);

    // The same posts over two cells (the shortcut does not apply): the same values where there is data.
    std::unique_ptr<OVTileSTerrain> wide(source.GetTerrainTileAt(0, 6, -26, 12, 76, 3, 1.0f));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->GetElevationData()[0], 0);   // (-26, 12): south-west corner sample
    EXPECT_EQ(wide->GetElevationData()[1], 4);   // (-26, 44): east edge of the tile
    EXPECT_EQ(wide->GetElevationData()[2], 0);   // (-26, 76): no file
    EXPECT_EQ(wide->GetElevationData()[3], 200); // (-10, 12)
    // (6, 12) lies on the tile's north edge but is looked up afresh (the current cell is another
    // one), and latitude 6 belongs to the row above, which has no file.
    EXPECT_EQ(wide->GetElevationData()[6], 0);
}

TEST_F(GradientSource, NullResults)
{
    EXPECT_EQ(source.GetTerrainTileAt(0, -18, -2, 20, 36, 3, 1.0f), nullptr); // north below south
    EXPECT_EQ(source.GetTerrainTileAt(0, -2, -2, 20, 36, 3, 1.0f), nullptr);  // no extent
    EXPECT_EQ(source.GetTerrainTileAt(0, 80, 70, -170, -160, 3, 1.0f), nullptr); // no data there
    // All posts outside the restriction rectangle: null; with the restriction off the same request samples.
    source.SetRestricRegion(OVRect2d(100, 50, 110, 40));
    source.SetUseRestricRegion(1);
    EXPECT_EQ(source.GetTerrainTileAt(0, -2, -18, 20, 36, 3, 1.0f), nullptr);
    source.SetUseRestricRegion(0);
    std::unique_ptr<OVTileSTerrain> t(source.GetTerrainTileAt(0, -2, -18, 20, 36, 3, 1.0f));
    EXPECT_TRUE(t);
    // Partial restriction: posts outside stay 0.
    source.SetRestricRegion(OVRect2d(19, 0, 29, -20));
    source.SetUseRestricRegion(1);
    std::unique_ptr<OVTileSTerrain> part(source.GetTerrainTileAt(0, -2, -18, 20, 36, 3, 1.0f));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->GetElevationData()[0], 101);
    EXPECT_EQ(part->GetElevationData()[1], 102);
    EXPECT_EQ(part->GetElevationData()[2], 0);
}

TEST(TerrainAccessorExtent, TouchingTheSourceExtentAlongAnEdgeIsSampled)
{
    ovtest::TempDir dir;
    NasaDescription desc;
    desc.west = 12;
    desc.east = 44;
    desc.south = -26;
    desc.north = 6;
    terraintest::WriteNasaTile(dir.path() + "/tiles", 0, 2, 6, 5, [](int, int) { return static_cast<short>(7); });
    OVTerrainAccessorFile source;
    source.OpenDataset(terraintest::WriteNasaDescription(dir.path(), desc).c_str());
    // The request's north edge is the extent's south edge; its north-west post lies on it.
    std::unique_ptr<OVTileSTerrain> t(source.GetTerrainTileAt(0, -26, -36, 20, 76, 2, 1.0f));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetElevationData()[2], 7);
    EXPECT_EQ(source.GetTerrainTileAt(0, -26.1, -36, 20, 76, 2, 1.0f), nullptr);
}

TEST_F(ConstantWorld, LatitudeAndLongitudeFoldOnce)
{
    auto north = At(91, 87, 10, 11); // latitude 91 samples 89
    ASSERT_TRUE(north);
    EXPECT_EQ(north->GetElevationData()[2], 1045);
    EXPECT_EQ(north->GetElevationData()[3], 1045);
    auto south = At(-87, -91, 10, 11); // latitude -91 samples -89
    ASSERT_TRUE(south);
    EXPECT_EQ(south->GetElevationData()[0], 1005);
    auto east = At(1, 0, 177, 181); // longitude 181 samples -179
    ASSERT_TRUE(east);
    EXPECT_EQ(east->GetElevationData()[0], 1029);
    EXPECT_EQ(east->GetElevationData()[1], 1020);
}

TEST_F(ConstantWorld, FillPostsAndMinMax)
{
    // No file in column 2: only the fill rectangle gives data.
    source.SetRectFilledIn(OVRect2d(-100, 10, -90, 0));
    auto filled = At(10, 0, -100, -60, 5); // reaches into column 3: not inside one cell
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->GetElevationData()[0], 50);
    EXPECT_EQ(filled->GetElevationData()[1], 50); // lon -90: on the edge
    EXPECT_EQ(filled->GetElevationData()[2], 0);
    EXPECT_EQ(filled->GetElevationData()[24], 0);
    EXPECT_DOUBLE_EQ(filled->GetMaxValue(), 0.0); // fill posts leave the extremes alone
    // Strictly inside one cell without a file: null, although some posts are filled.
    EXPECT_EQ(At(10, 1, -99, -80, 5), nullptr);
    // Filled posts are not sampled at all, so a request filled everywhere is a tile.
    auto all = At(9, 1, -99, -91, 3);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->GetElevationData()[8], 50);
    // Without a fill rectangle nothing is filled, not even (0, 0).
    OVTerrainAccessorFile plain;
    plain.OpenDataset(terraintest::WriteNasaDescription(dir.path(), desc).c_str());
    std::unique_ptr<OVTileSTerrain> t(plain.GetTerrainTileAt(0, 1, -1, -1, 1, 3, 1.0f));
    ASSERT_TRUE(t);
    // (0, 0) lies on the east edge of the cell of the post before it, which is reused.
    EXPECT_EQ(t->GetElevationData()[4], 1024);
}

TEST(TerrainAccessorMinMax, NegativeOnlyResultKeepsMaximumZero)
{
    ovtest::TempDir dir;
    NasaDescription desc;
    terraintest::WriteNasaTile(dir.path() + "/tiles", 0, 2, 6, 5, [](int, int) { return static_cast<short>(-5); });
    OVTerrainAccessorFile source;
    source.OpenDataset(terraintest::WriteNasaDescription(dir.path(), desc).c_str());
    std::unique_ptr<OVTileSTerrain> t(source.GetTerrainTileAt(0, -2, -18, 20, 36, 3, 1.0f));
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->GetMinValue(), -5.0);
    EXPECT_DOUBLE_EQ(t->GetMaxValue(), 0.0);
}

TEST_F(GradientSource, LevelRules)
{
    // a = 33, L0 = 32, S = 5, levels 0..0: ceil(log2(180 / (33 * 32 / 5))) = ceil(log2(0.852)) = 0.
    EXPECT_EQ(source.ComputeOrvaneStartLevel(33), 0);
    EXPECT_EQ(source.ComputeOrvaneEndLevel(33), 0);
    OVTerrainAccessorFile none;
    EXPECT_EQ(none.ComputeOrvaneStartLevel(33), 0);
    EXPECT_EQ(none.ComputeOrvaneEndLevel(33), 0);
    EXPECT_EQ(none.GetTerrainTileAt(0, 1, 0, 0, 1, 33, 1.0f), nullptr);

    ovtest::TempDir dir2;
    NasaDescription d;
    d.fileSize = "150";
    d.l0 = "36";
    d.levelEnd = 5;
    OVTerrainAccessorFile deep;
    deep.OpenDataset(terraintest::WriteNasaDescription(dir2.path(), d).c_str());
    EXPECT_EQ(deep.ComputeOrvaneStartLevel(33), 5);  // ceil(log2(180 / 7.92))
    EXPECT_EQ(deep.ComputeOrvaneEndLevel(33), 10);   // ceil(log2(180 / 0.2475))
}
