// Elevation grids: formats 2, 4 and 8, the 16-bit conversion, min/max, pastes and resampling.
#include "ovterraindata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace OVC;

TEST(TerrainData, FormatsAndSizes)
{
    const struct { enumRasterDataFromat f; int bytes; } cases[] = {{RDF_Int16, 2}, {RDF_Float32, 4}, {RDF_Float64, 8}};
    for (const auto& c : cases) {
        OVTerrainData g;
        g.SetWidth(3);
        g.SetHeight(2);
        g.SetDataFormat(c.f);
        ASSERT_EQ(1, g.CreateData());
        EXPECT_EQ(c.bytes, g.GetPerValueBytes());
        EXPECT_EQ(6, g.GetValueCount());
        EXPECT_EQ(6u * c.bytes, g.GetDataSize());
        g.SetValue(1, 2, 12.25);
        EXPECT_EQ(c.f == RDF_Int16 ? 12.0 : 12.25, g.GetValue(5));  // row 1 x width 3 + col 2
        EXPECT_EQ(g.GetValue(5), g.GetValue(1, 2));
        g.ZeroAll();
        EXPECT_EQ(0.0, g.GetValue(5));
    }
    OVTerrainData g(4, 4, RDF_Float32);
    EXPECT_NE(nullptr, g.GetFloatData());
    EXPECT_EQ(nullptr, g.GetInt16Data());
    OVTerrainData bad(0, 4, RDF_Float32);
    EXPECT_EQ(nullptr, bad.GetData());
    OVTerrainData huge(100000, 100000, RDF_Float64);
    EXPECT_EQ(nullptr, huge.GetData());
    EXPECT_EQ(0.0, huge.GetValue(5));
    huge.SetValue(5, 1.0);  // no buffer: nothing happens
}

TEST(TerrainData, SixteenBitConversionRoundsAndSaturates)
{
    OVTerrainData g(8, 1, RDF_Int16);
    const double in[] = {2.5, -2.5, 2.49, -0.5, 40000.0, -40000.0, std::numeric_limits<double>::quiet_NaN(), 32767.4};
    const double out[] = {3, -3, 2, -1, 32767, -32768, 0, 32767};
    for (int i = 0; i < 8; ++i)
        g.SetValue(i, in[i]);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], g.GetValue(i)) << in[i];
    EXPECT_EQ(0.0, g.GetValue(8));  // past the end
    EXPECT_EQ(0.0, g.GetValue(-1));
}

TEST(TerrainData, MinMaxCountsEveryPost)
{
    OVTerrainData g(3, 3, RDF_Float32);
    g.SetValue(4, 120.5);
    g.SetValue(8, -3.0);
    double dMin = 1, dMax = 1;
    g.CalcMinMax(dMin, dMax);
    EXPECT_EQ(-3.0, dMin);
    EXPECT_EQ(120.5, dMax);
    OVTerrainData empty;
    empty.CalcMinMax(dMin, dMax);
    EXPECT_EQ(0.0, dMin);
    EXPECT_EQ(0.0, dMax);
}

TEST(TerrainData, PasteAtOffsetsLaterPasteWinsAndFormatsConvert)
{
    // Four 3 x 3 children into a 5 x 5 mosaic sharing their edge posts, as the pyramid builders do.
    OVTerrainData mosaic(5, 5, RDF_Float32);
    const int offsets[4][2] = {{0, 0}, {0, 2}, {2, 0}, {2, 2}};
    for (int k = 0; k < 4; ++k) {
        OVTerrainData child(3, 3, k % 2 ? RDF_Int16 : RDF_Float64);
        for (int i = 0; i < 9; ++i)
            child.SetValue(i, 10.0 * (k + 1) + 0.25);
        ASSERT_EQ(1, mosaic.CopyRasterData(offsets[k][0], offsets[k][1], &child));
    }
    EXPECT_EQ(10.25, mosaic.GetValue(0, 0));
    EXPECT_EQ(20.0, mosaic.GetValue(0, 4));   // 16-bit child: 20.25 rounded
    EXPECT_EQ(20.0, mosaic.GetValue(0, 2));   // shared column: the second paste wins
    EXPECT_EQ(30.25, mosaic.GetValue(2, 0));  // shared row: the third paste wins
    EXPECT_EQ(40.0, mosaic.GetValue(2, 2));   // the centre post: the last paste wins
    EXPECT_EQ(40.0, mosaic.GetValue(4, 4));

    // A paste reaching over the edge is clipped.
    OVTerrainData small(2, 2, RDF_Float32);
    OVTerrainData big(3, 3, RDF_Float32);
    for (int i = 0; i < 9; ++i)
        big.SetValue(i, i);
    ASSERT_EQ(1, small.CopyRasterData(1, -1, &big));
    EXPECT_EQ(0.0, small.GetValue(0, 0));
    EXPECT_EQ(0.0, small.GetValue(0, 1));
    EXPECT_EQ(1.0, small.GetValue(1, 0));  // big (0, 1)
    EXPECT_EQ(2.0, small.GetValue(1, 1));  // big (0, 2)
    EXPECT_EQ(0, small.CopyRasterData(0, 0, nullptr));
}

TEST(TerrainData, LinearPasteFillsConsecutiveIndexes)
{
    OVTerrainData bag(4, 3, RDF_Int16);  // 12 values: room for one 2 x 2 tile at offset 10 only partly
    OVTerrainData tile(2, 2, RDF_Float32);
    for (int i = 0; i < 4; ++i)
        tile.SetValue(i, 100.0 + i);
    ASSERT_EQ(1, bag.CopyRasterData(4, &tile));
    EXPECT_EQ(0.0, bag.GetValue(3));
    EXPECT_EQ(100.0, bag.GetValue(4));
    EXPECT_EQ(103.0, bag.GetValue(7));
    EXPECT_EQ(0.0, bag.GetValue(8));
    ASSERT_EQ(1, bag.CopyRasterData(10, &tile));  // clipped at the end of the grid
    EXPECT_EQ(101.0, bag.GetValue(11));
    EXPECT_EQ(0, bag.CopyRasterData(-1, &tile));
}

TEST(TerrainData, ResampleEdgeToEdgeTakesEverySecondPost)
{
    OVTerrainData mosaic(65, 65, RDF_Float32);
    for (int r = 0; r < 65; ++r)
        for (int c = 0; c < 65; ++c)
            mosaic.SetValue(r, c, r * 1000.0 + c);
    std::unique_ptr<OVTerrainData> tile(mosaic.GetBResampleTerrain(33, 33, 0.0, 1));
    ASSERT_NE(nullptr, tile);
    EXPECT_EQ(33, tile->GetWidth());
    EXPECT_EQ(RDF_Float32, tile->GetDataFormat());
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < 33; ++c)
            ASSERT_EQ(2 * r * 1000.0 + 2 * c, tile->GetValue(r * 33 + c));

    // Upsampling interpolates between posts; no-value posts are left out.
    OVTerrainData line(2, 1, RDF_Float64);
    line.SetValue(0, 10.0);
    line.SetValue(1, 20.0);
    std::unique_ptr<OVTerrainData> wide(line.GetBResampleTerrain(3, 1, -9999.0, 1));
    ASSERT_NE(nullptr, wide);
    EXPECT_EQ(15.0, wide->GetValue(1));
    line.SetValue(1, 0.0);
    wide.reset(line.GetBResampleTerrain(3, 1, 0.0, 1));
    EXPECT_EQ(10.0, wide->GetValue(1));  // the zero post does not pull the value down
    EXPECT_EQ(0.0, wide->GetValue(2));
    wide.reset(line.GetBResampleTerrain(3, 1, 0.0, 0));
    EXPECT_EQ(0.0, wide->GetValue(1));   // nearest: column 0.5 rounds to 1

    EXPECT_EQ(nullptr, mosaic.GetBResampleTerrain(0, 33, 0.0, 1));
    OVTerrainData empty;
    EXPECT_EQ(nullptr, empty.GetBResampleTerrain(33, 33, 0.0, 1));
}

TEST(TerrainData, CopiesAreDeepAndSetDataTakesOver)
{
    OVTerrainData g(2, 2, RDF_Float32);
    g.SetValue(3, 7.5);
    OVTerrainData copy(g);
    EXPECT_NE(g.GetData(), copy.GetData());
    EXPECT_EQ(7.5, copy.GetValue(3));
    OVTerrainData assigned;
    assigned = g;
    EXPECT_EQ(7.5, assigned.GetValue(3));
    g.SetData(new unsigned char[16]());
    EXPECT_EQ(0.0, g.GetValue(3));
}
