// The GDAL raster reader on rasters written in the test: footprints, level ranges, image and
// elevation reads (row 0 south, band order, grey, nodata, warping) and damaged input.
#include "ovimagedata.h"
#include "ovmath.h"
#include "ovrasterdataaccessor.h"
#include "ovterraindata.h"
#include "ovtestsupport.h"
#include "rasterfixtures.h"

#include <gdal.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace OVC;
using rastertest::RasterLayout;
using rastertest::WriteRaster;

namespace {

// 40 x 20 pixels of 0.1 degree over lon 10..14, lat 50..52, three bands with distinct patterns.
RasterLayout LatLonLayout(const std::string& path, int bands)
{
    RasterLayout s = rastertest::NorthUpLayout(path, "EPSG:4326", 10.0, 52.0, 0.1, 40, 20, bands);
    s.value = [](int b, int r, int c) { return double((b * 80 + r * 7 + c * 3) % 256); };
    return s;
}

unsigned char Byte(const OVImageData& img, int row, int col, int i)
{
    return img.GetData()[(static_cast<size_t>(row) * img.GetWidth() + col) * img.GetPixelSize() + i];
}

// PROJ's own transformation between an EPSG CRS and WGS 84, longitude first on both sides.
std::unique_ptr<OGRCoordinateTransformation> Transformation(int nEpsg, bool bToWgs84)
{
    OGRSpatialReference crs, wgs;
    crs.importFromEPSG(nEpsg);
    wgs.SetWellKnownGeogCS("WGS84");
    crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return std::unique_ptr<OGRCoordinateTransformation>(
        bToWgs84 ? OGRCreateCoordinateTransformation(&crs, &wgs) : OGRCreateCoordinateTransformation(&wgs, &crs));
}

class RasterAccessor : public ::testing::Test
{
protected:
    ovtest::TempDir dir;
};

} // namespace

TEST_F(RasterAccessor, LatLonGeoTiffReadsBackWithRowZeroSouth)
{
    RasterLayout layout = LatLonLayout(dir.file("ll.tif"), 3);
    ASSERT_TRUE(WriteRaster(layout));
    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    EXPECT_EQ(r.IsOpened(), 1);
    EXPECT_EQ(r.GetBandCount(), 3);
    EXPECT_EQ(r.GetGeoReferenceType(), GRT_LatLon);
    EXPECT_EQ(r.GetLatLonBounds(), OVRect2d(10.0, 52.0, 14.0, 50.0));
    EXPECT_NEAR(r.GetLatLonResolution(), 0.1, 1e-12);
    EXPECT_NE(r.GetProjectString().Find("WGS"), -1);
    EXPECT_EQ(r.GetRasterWidth(), 40);
    EXPECT_EQ(r.GetRasterHeight(), 20);

    // A 10 x 10 rectangle on the raster's own pixel grid: lon 11..12, lat 50.5..51.5.
    OVImageData img(10, 10, PF_B8G8R8);
    const OVRect2d rc(11.0, 51.5, 12.0, 50.5);
    const int bandSort[4] = {2, 1, 0, 3};
    OVImageData* pOut = nullptr;
    ASSERT_EQ(r.ReadImageRect(&img, &pOut, &rc, bandSort, 0), 5);
    EXPECT_EQ(pOut, nullptr);
    EXPECT_EQ(img.m_bHasData, 1);
    for (int row = 0; row < 10; ++row) {
        for (int col = 0; col < 10; ++col) {
            // Our row 0 is the south edge: source row (from the north) 15 - row.
            const int srcRow = 5 + (9 - row), srcCol = 10 + col;
            SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
            EXPECT_EQ(Byte(img, row, col, 0), layout.value(2, srcRow, srcCol)); // blue <- band 2
            EXPECT_EQ(Byte(img, row, col, 1), layout.value(1, srcRow, srcCol));
            EXPECT_EQ(Byte(img, row, col, 2), layout.value(0, srcRow, srcCol)); // red <- band 0
        }
    }
}

TEST_F(RasterAccessor, LevelRangesFollowTheResolution)
{
    RasterLayout layout = LatLonLayout(dir.file("ll.tif"), 3);
    ASSERT_TRUE(WriteRaster(layout));
    OVRasterDataAccessor r;
    int b = 77, e = 77;
    r.ComputeGridLevelRange(b, e, 256, 5); // not open: both written
    EXPECT_EQ(b, 0);
    EXPECT_EQ(e, 0);
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    struct Case
    {
        int tileSize, span, begin, end;
    } cases[] = {
        // 360 / (256 * 0.1) = 14.06 -> 2^4 = 16 reaches it.
        {256, 5, 0, 4},
        {255, 2, 2, 4},
        // 360 / (33 * 0.1) = 109 -> level 7.
        {33, 5, 2, 7},
        {33, 2, 5, 7},
        {33, 0, 7, 7},
        {33, -3, 7, 7},
        {0, 2, 2, 4}, // no tile size: 256
    };
    for (const Case& c : cases) {
        b = e = -1;
        r.ComputeGridLevelRange(b, e, c.tileSize, c.span);
        EXPECT_EQ(b, c.begin) << c.tileSize << "/" << c.span;
        EXPECT_EQ(e, c.end) << c.tileSize << "/" << c.span;
        // At the end level a tile's samples are no coarser than the raster's pixels.
        const int t = c.tileSize > 0 ? c.tileSize : 256;
        EXPECT_LE(360.0 / (1 << e) / t, 0.1 + 1e-12);
        EXPECT_GT(360.0 / (1 << (e - 1)) / t, 0.1);
    }
    EXPECT_EQ(r.GetPresetEndLevel(), 0);
    EXPECT_EQ(r.HasGridLevel(4), 0);
    r.SetPresetLevels(3, 9);
    EXPECT_EQ(r.GetPresetBeginLevel(), 3);
    EXPECT_EQ(r.GetPresetEndLevel(), 9);
    r.ComputeGridLevelRange(b, e, 256, 5);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(e, 9);
    EXPECT_EQ(r.HasGridLevel(2), 0);
    EXPECT_EQ(r.HasGridLevel(3), 1);
    EXPECT_EQ(r.HasGridLevel(9), 1);
    EXPECT_EQ(r.HasGridLevel(10), 0);
}

TEST_F(RasterAccessor, ProjectedRasterMatchesGdalsOwnTransformer)
{
    // UTM 33N, 100 m pixels, 60 x 50, east of the central meridian; value linear in the pixel index.
    RasterLayout layout = rastertest::NorthUpLayout(dir.file("utm.tif"), "EPSG:32633", 520000.0, 5340000.0, 100.0, 60, 50, 1);
    layout.value = [](int, int r, int c) { return double(2 * c + 2 * r + 10); };
    ASSERT_TRUE(WriteRaster(layout));

    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    EXPECT_EQ(r.GetGeoReferenceType(), GRT_Projected);
    EXPECT_NE(r.GetProjectString().Find("UTM"), -1);

    std::unique_ptr<OGRCoordinateTransformation> toGeo = Transformation(32633, true);
    std::unique_ptr<OGRCoordinateTransformation> toUtm = Transformation(32633, false);
    ASSERT_TRUE(toGeo && toUtm);
    double w, s, e, n;
    ASSERT_TRUE(toGeo->TransformBounds(520000.0, 5335000.0, 526000.0, 5340000.0, &w, &s, &e, &n, 21));
    const OVRect2d& rb = r.GetLatLonBounds();
    EXPECT_NEAR(rb.left, w, 1e-7);
    EXPECT_NEAR(rb.right, e, 1e-7);
    EXPECT_NEAR(rb.bottom, s, 1e-7);
    EXPECT_NEAR(rb.top, n, 1e-7);

    // A lat/lon rectangle well inside; each pixel centre goes back through PROJ to a fractional
    // source pixel, where the linear pattern is exact under bilinear resampling.
    const OVRect2d rc(rb.left + 0.02, rb.top - 0.01, rb.left + 0.05, rb.top - 0.03);
    const int nSize = 16;
    OVImageData img(nSize, nSize, PF_B8G8R8);
    ASSERT_EQ(r.ReadImageRect(&img, nullptr, &rc, nullptr, 0), 5);
    for (int row = 0; row < nSize; row += 3) {
        for (int col = 0; col < nSize; col += 3) {
            double x = rc.left + (col + 0.5) * rc.Width() / nSize;
            double y = rc.bottom + (row + 0.5) * rc.Height() / nSize; // row 0 south
            ASSERT_TRUE(toUtm->Transform(1, &x, &y));
            const double px = (x - 520000.0) / 100.0 - 0.5, py = (5340000.0 - y) / 100.0 - 0.5;
            const double expected = 2 * px + 2 * py + 10;
            EXPECT_NEAR(Byte(img, row, col, 0), expected, 1.01) << row << "," << col;
            EXPECT_EQ(Byte(img, row, col, 0), Byte(img, row, col, 2)); // grey
        }
    }
    // The level range comes from the footprint's spacing in degrees.
    int b = 0, eLevel = 0;
    r.ComputeGridLevelRange(b, eLevel, 256, 5);
    EXPECT_LE(360.0 / (1 << eLevel) / 256, r.GetLatLonResolution() + 1e-12);
    EXPECT_GT(360.0 / (1 << (eLevel - 1)) / 256, r.GetLatLonResolution());
}

TEST_F(RasterAccessor, OneBandIsGreyAndFourBandsFillAlpha)
{
    RasterLayout grey = LatLonLayout(dir.file("grey.tif"), 1);
    ASSERT_TRUE(WriteRaster(grey));
    RasterLayout rgba = LatLonLayout(dir.file("rgba.tif"), 4);
    rgba.lastBandIsAlpha = true;
    rgba.value = [](int b, int r, int c) { return b == 3 ? (c < 20 ? 255.0 : 0.0) : double((b * 80 + r * 7 + c * 3) % 256); };
    ASSERT_TRUE(WriteRaster(rgba));
    const OVRect2d rc(11.0, 51.5, 12.0, 50.5);

    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(grey.path.c_str()), 1);
    EXPECT_EQ(r.GetBandCount(), 1);
    OVImageData img3(10, 10, PF_B8G8R8);
    ASSERT_EQ(r.ReadImageRect(&img3, nullptr, &rc, nullptr, 0), 5);
    OVImageData img4(10, 10, PF_B8G8R8A8);
    ASSERT_EQ(r.ReadImageRect(&img4, nullptr, &rc, nullptr, 0), 5);
    for (int row = 0; row < 10; ++row) {
        for (int col = 0; col < 10; ++col) {
            const unsigned char v = static_cast<unsigned char>(grey.value(0, 5 + 9 - row, 10 + col));
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(Byte(img3, row, col, i), v);
                EXPECT_EQ(Byte(img4, row, col, i), v);
            }
            EXPECT_EQ(Byte(img4, row, col, 3), 255); // no alpha band: opaque
        }
    }

    ASSERT_EQ(r.Open(rgba.path.c_str()), 1);
    EXPECT_EQ(r.GetBandCount(), 4);
    // Columns 15..24 straddle the alpha edge at column 20.
    const OVRect2d rcEdge(11.5, 51.5, 12.5, 50.5);
    const int bandSort[4] = {2, 1, 0, 3};
    ASSERT_EQ(r.ReadImageRect(&img4, nullptr, &rcEdge, bandSort, 0), 5);
    for (int row = 0; row < 10; ++row) {
        for (int col = 0; col < 10; ++col) {
            const int srcRow = 5 + 9 - row, srcCol = 15 + col;
            if (srcCol < 19) {
                EXPECT_EQ(Byte(img4, row, col, 0), rgba.value(2, srcRow, srcCol));
                EXPECT_EQ(Byte(img4, row, col, 2), rgba.value(0, srcRow, srcCol));
                EXPECT_EQ(Byte(img4, row, col, 3), 255);
            } else if (srcCol > 20) {
                EXPECT_EQ(Byte(img4, row, col, 3), 0);
                EXPECT_EQ(Byte(img4, row, col, 0), 0);
            }
        }
    }
}

TEST_F(RasterAccessor, NodataAndOutsideAreasAreClear)
{
    RasterLayout layout = LatLonLayout(dir.file("nodata.tif"), 1);
    layout.hasNoData = true;
    layout.noData = 0.0;
    // The western half (columns 0..19, lon 10..12) is nodata; the rest is 200.
    layout.value = [](int, int, int c) { return c < 20 ? 0.0 : 200.0; };
    ASSERT_TRUE(WriteRaster(layout));
    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);

    OVImageData img(20, 10, PF_B8G8R8A8);
    // lon 12..14 inside, 14..16 outside the raster.
    const OVRect2d rc(12.0, 51.0, 16.0, 50.0);
    std::fill(img.GetData(), img.GetData() + img.GetSize(), 0xAB);
    ASSERT_EQ(r.ReadImageRect(&img, nullptr, &rc, nullptr, 0), 5);
    for (int row = 0; row < 10; ++row) {
        for (int col = 0; col < 20; ++col) {
            if (col < 9) {
                EXPECT_EQ(Byte(img, row, col, 0), 200);
                EXPECT_EQ(Byte(img, row, col, 3), 255);
            } else if (col > 10) {
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(Byte(img, row, col, i), 0) << row << "," << col;
            }
        }
    }
    // Only nodata, and wholly outside: not read, destination cleared, has-data 0.
    const OVRect2d rcNoData(10.2, 51.0, 11.5, 50.5);
    std::fill(img.GetData(), img.GetData() + img.GetSize(), 0xAB);
    EXPECT_EQ(r.ReadImageRect(&img, nullptr, &rcNoData, nullptr, 0), OVRasterDataAccessor::RR_NoData);
    EXPECT_EQ(img.m_bHasData, 0);
    EXPECT_EQ(Byte(img, 5, 5, 0), 0);
    const OVRect2d rcOutside(20.0, 10.0, 21.0, 9.0);
    std::fill(img.GetData(), img.GetData() + img.GetSize(), 0xAB);
    OVImageData* pOut = nullptr;
    EXPECT_EQ(r.ReadImageRect(&img, &pOut, &rcOutside, nullptr, 0), OVRasterDataAccessor::RR_Outside);
    EXPECT_EQ(pOut, nullptr);
    EXPECT_EQ(Byte(img, 9, 19, 3), 0);
    EXPECT_EQ(r.ReadImageRect(&img, nullptr, nullptr, nullptr, 0), OVRasterDataAccessor::RR_BadArgument);
    const OVRect2d rcEmpty;
    EXPECT_EQ(r.ReadImageRect(&img, nullptr, &rcEmpty, nullptr, 0), OVRasterDataAccessor::RR_BadArgument);
}

TEST_F(RasterAccessor, NewImagesAndReadyTiles)
{
    RasterLayout layout = LatLonLayout(dir.file("ll.tif"), 4);
    ASSERT_TRUE(WriteRaster(layout));
    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    r.SetReadyTileSize(64);
    EXPECT_EQ(r.GetReadyTileSize(), 64);
    r.SetReadyTileSize(0); // refused
    EXPECT_EQ(r.GetReadyTileSize(), 64);

    // No destination buffer: a new image of the ready-tile size.
    OVImageData empty;
    OVImageData* pOut = nullptr;
    const OVRect2d rc(11.0, 51.5, 12.0, 50.5);
    ASSERT_EQ(r.ReadImageRect(&empty, &pOut, &rc, nullptr, 0), 5);
    ASSERT_NE(pOut, nullptr);
    std::unique_ptr<OVImageData> owned(pOut);
    EXPECT_EQ(pOut->GetWidth(), 64);
    EXPECT_EQ(pOut->GetPixelFormat(), PF_B8G8R8A8);
    EXPECT_EQ(r.ReadImageRect(nullptr, nullptr, &rc, nullptr, 0), OVRasterDataAccessor::RR_BadArgument);

    // Level 6 tiles are 5.625 degrees: (row, col) of lon 12, lat 51.
    const int level = 6;
    const double edge = 360.0 / (1 << level);
    const int row = OVMath::GetRowFromLatitudeD(51.0, edge), col = OVMath::GetColFromLongitudeD(12.0, edge);
    OVImageData* pTile = nullptr;
    r.ReadImageTile(&pTile, level, row, col);
    ASSERT_NE(pTile, nullptr);
    std::unique_ptr<OVImageData> tile(pTile);
    EXPECT_EQ(pTile->GetWidth(), 64);
    EXPECT_EQ(pTile->GetHeight(), 64);
    EXPECT_EQ(pTile->m_bHasData, 1);
    r.ReadImageTile(&pTile, level, row + 3, col);
    EXPECT_EQ(pTile, nullptr);
    r.ReadImageTile(&pTile, -1, 0, 0);
    EXPECT_EQ(pTile, nullptr);
}

TEST_F(RasterAccessor, TerrainPostsSpanTheRectangleEdgeToEdge)
{
    // A float DEM whose value is linear in lon/lat at pixel centres: 100 + 10 lon + 100 lat.
    RasterLayout layout = LatLonLayout(dir.file("dem.tif"), 1);
    layout.isFloat = true;
    layout.hasNoData = true;
    layout.noData = -9999.0;
    layout.value = [](int, int r, int c) {
        const double lon = 10.0 + (c + 0.5) * 0.1, lat = 52.0 - (r + 0.5) * 0.1;
        return 100.0 + 10.0 * lon + 100.0 * lat;
    };
    ASSERT_TRUE(WriteRaster(layout));
    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);

    OVTerrainData grid(5, 9, RDF_Float32);
    for (int i = 0; i < grid.GetValueCount(); ++i)
        grid.SetValue(i, 12345.0);
    const OVRect2d rc(11.05, 51.45, 11.85, 50.65); // inside the pixel-centre lattice
    ASSERT_EQ(r.ReadTerrainRect(&grid, &rc, 0), 5);
    for (int row = 0; row < 9; ++row) {
        for (int col = 0; col < 5; ++col) {
            const double lon = rc.left + col * rc.Width() / 4, lat = rc.bottom + row * rc.Height() / 8;
            EXPECT_NEAR(grid.GetValue(row, col), 100.0 + 10.0 * lon + 100.0 * lat, 1e-2) << row << "," << col;
        }
    }
    // Half outside: every post is written, 0 where the raster does not reach.
    OVTerrainData half(9, 3, RDF_Float32);
    for (int i = 0; i < half.GetValueCount(); ++i)
        half.SetValue(i, 12345.0);
    const OVRect2d rcHalf(13.05, 51.0, 15.05, 50.5);
    ASSERT_EQ(r.ReadTerrainRect(&half, &rcHalf, 0), 5);
    for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR(half.GetValue(row, 0), 100.0 + 10.0 * 13.05 + 100.0 * (50.5 + row * 0.25), 1e-2);
        for (int col = 5; col < 9; ++col)
            EXPECT_EQ(half.GetValue(row, col), 0.0);
    }
    const OVRect2d rcOut(30.0, 10.0, 31.0, 9.0);
    EXPECT_EQ(r.ReadTerrainRect(&half, &rcOut, 0), OVRasterDataAccessor::RR_Outside);
    EXPECT_EQ(half.GetValue(0, 0), 0.0);
    // 16-bit grids receive rounded values.
    OVTerrainData shorts(9, 9, RDF_Int16);
    ASSERT_EQ(r.ReadTerrainRect(&shorts, &rc, 0), 5);
    const double dShort = shorts.GetValue(0, 0);
    EXPECT_EQ(dShort, std::floor(dShort));
    EXPECT_NEAR(dShort, 100.0 + 10.0 * 11.05 + 100.0 * 50.65, 0.5 + 1e-3);

    // Ready 33 x 33 tiles: row 0 south, post (r, c) at r x 33 + c.
    const int level = 10;
    const double edge = 360.0 / (1 << level);
    const int row = OVMath::GetRowFromLatitudeD(51.0, edge), col = OVMath::GetColFromLongitudeD(12.0, edge);
    OVTerrainData* pTile = nullptr;
    r.ReadTerrainTile(&pTile, level, row, col);
    ASSERT_NE(pTile, nullptr);
    std::unique_ptr<OVTerrainData> tile(pTile);
    EXPECT_EQ(pTile->GetWidth(), 33);
    EXPECT_EQ(pTile->GetHeight(), 33);
    EXPECT_EQ(pTile->GetDataFormat(), RDF_Float32);
    const OVRect2d tb = OVMath::CalcTileBounds(level, row, col);
    EXPECT_NEAR(pTile->GetValue(0), 100.0 + 10.0 * tb.left + 100.0 * tb.bottom, 1e-2);
    EXPECT_NEAR(pTile->GetValue(32 * 33 + 32), 100.0 + 10.0 * tb.right + 100.0 * tb.top, 1e-2);
    r.ReadTerrainTile(&pTile, level, row + 1000, col);
    EXPECT_EQ(pTile, nullptr);
}

TEST_F(RasterAccessor, PngWithWorldFileIsLatLon)
{
    RasterLayout layout = LatLonLayout(dir.file("pic.png"), 3);
    layout.driver = "PNG";
    layout.srs = "";
    ASSERT_TRUE(WriteRaster(layout));
    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    EXPECT_EQ(r.GetGeoReferenceType(), GRT_LatLon);
    EXPECT_EQ(r.GetLatLonBounds(), OVRect2d(10.0, 52.0, 14.0, 50.0));
    EXPECT_EQ(r.GetProjectString(), OVString(""));
    OVImageData img(10, 10, PF_B8G8R8);
    const OVRect2d rc(11.0, 51.5, 12.0, 50.5);
    ASSERT_EQ(r.ReadImageRect(&img, nullptr, &rc, nullptr, 0), 5);
    EXPECT_EQ(Byte(img, 0, 0, 2), layout.value(0, 14, 10));
}

TEST_F(RasterAccessor, DamagedAndMissingInputFailQuietly)
{
    RasterLayout layout = LatLonLayout(dir.file("big.tif"), 3);
    layout.width = 400;
    layout.height = 200;
    layout.gt[1] = 0.01;
    layout.gt[5] = -0.01;
    ASSERT_TRUE(WriteRaster(layout));
    rastertest::TruncateFile(layout.path, 20000);
    ovtest::WriteFileBytes(dir.file("text.tif"), "this is not a raster\n");
    ovtest::WriteFileBytes(dir.file("empty.tif"), "");
    ovtest::WriteFileBytes(dir.file("header.tif"), std::string("II*\0", 4) + std::string(100, '\x7f'));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    OVRasterDataAccessor r;
    const unsigned char a = r.Open(dir.file("missing.tif").c_str());
    const unsigned char b = r.Open(dir.file("text.tif").c_str());
    const unsigned char c = r.Open(dir.file("empty.tif").c_str());
    const unsigned char d = r.Open(dir.file("header.tif").c_str());
    const unsigned char e = r.Open(layout.path.c_str());
    const unsigned char fOpen = r.IsOpened();
    OVImageData img(8, 8, PF_B8G8R8);
    const OVRect2d rc(10.0, 52.0, 14.0, 50.0);
    const int nRead = r.ReadImageRect(&img, nullptr, &rc, nullptr, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(d, 0);
    // The truncated file either refuses to open or refuses to read.
    EXPECT_TRUE(e == 0 || nRead != 5) << int(e) << " " << nRead;
    EXPECT_EQ(fOpen, e);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");

    // A failed open leaves a closed reader.
    EXPECT_EQ(r.IsOpened(), 0);
    EXPECT_EQ(r.GetBandCount(), 0);
    EXPECT_TRUE(r.GetLatLonBounds().IsEmpty());
    EXPECT_EQ(r.ReadImageRect(&img, nullptr, &rc, nullptr, 0), OVRasterDataAccessor::RR_NotOpened);
    OVTerrainData grid(3, 3, RDF_Float32);
    EXPECT_EQ(r.ReadTerrainRect(&grid, &rc, 0), OVRasterDataAccessor::RR_NotOpened);
    EXPECT_EQ(r.GetProjectString(), OVString(""));
}

TEST_F(RasterAccessor, UngeoreferencedRasterOpensWithTypeZero)
{
    RasterLayout layout = LatLonLayout(dir.file("plain.tif"), 1);
    layout.srs = "";
    const double gt[6] = {1000.0, 1.0, 0.0, 5000.0, 0.0, -1.0}; // not a lat/lon extent, no CRS
    std::copy(gt, gt + 6, layout.gt);
    ASSERT_TRUE(WriteRaster(layout));
    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    EXPECT_EQ(r.GetGeoReferenceType(), GRT_None);
    EXPECT_TRUE(r.GetLatLonBounds().IsEmpty());
    OVImageData img(4, 4, PF_B8G8R8);
    const OVRect2d rc(0.0, 1.0, 1.0, 0.0);
    EXPECT_EQ(r.ReadImageRect(&img, nullptr, &rc, nullptr, 0), OVRasterDataAccessor::RR_Outside);
}

namespace {

// GDAL's own answer for a lat/lon lattice: gdalwarp to EPSG:4326 with the rectangle as target
// extent, the lattice as target size, the kernel given and an alpha band. Rows north first.
struct GdalWarped
{
    int width = 0, height = 0, bands = 0;
    std::vector<std::vector<unsigned char>> data; // per band, the alpha band last
};

GdalWarped GdalWarp(const std::string& path, const OVRect2d& rc, int nW, int nH, const char* szResampling)
{
    GdalWarped out;
    GDALDatasetH hSrc = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!hSrc)
        return out;
    const std::string w = std::to_string(rc.left), s = std::to_string(rc.bottom), e = std::to_string(rc.right),
                      n = std::to_string(rc.top), sw = std::to_string(nW), sh = std::to_string(nH);
    // std::to_string keeps six decimals: the tests use rectangles that it writes exactly.
    const char* args[] = {"-of", "MEM", "-t_srs", "EPSG:4326", "-te", w.c_str(), s.c_str(), e.c_str(), n.c_str(),
                          "-ts", sw.c_str(), sh.c_str(), "-r", szResampling, "-dstalpha", "-ot", "Byte", nullptr};
    GDALWarpAppOptions* pOptions = GDALWarpAppOptionsNew(const_cast<char**>(args), nullptr);
    int bUsageError = 0;
    GDALDatasetH hDst = GDALWarp("", nullptr, 1, &hSrc, pOptions, &bUsageError);
    GDALWarpAppOptionsFree(pOptions);
    if (hDst) {
        out.width = GDALGetRasterXSize(hDst);
        out.height = GDALGetRasterYSize(hDst);
        out.bands = GDALGetRasterCount(hDst);
        for (int b = 1; b <= out.bands; ++b) {
            std::vector<unsigned char> band(static_cast<size_t>(out.width) * out.height);
            if (GDALRasterIO(GDALGetRasterBand(hDst, b), GF_Read, 0, 0, out.width, out.height, band.data(), out.width,
                             out.height, GDT_Byte, 0, 0) != CE_None)
                band.clear();
            out.data.push_back(band);
        }
        GDALClose(hDst);
    }
    GDALClose(hSrc);
    return out;
}

// Compares our south-up image with GDAL's north-up bands: byte i of a pixel holds band
// bandOfByte[i]; pixels GDAL leaves transparent must be clear. Returns the largest difference.
int CompareWithGdal(const OVImageData& img, const GdalWarped& ref, const int* bandOfByte, int nBytes, int* pCompared)
{
    int nMax = 0, nCompared = 0;
    const std::vector<unsigned char>& alpha = ref.data.back();
    for (int r = 0; r < ref.height; ++r) {
        for (int c = 0; c < ref.width; ++c) {
            const size_t k = static_cast<size_t>(r) * ref.width + c;
            const int ourRow = ref.height - 1 - r;
            if (alpha[k] == 0) {
                for (int i = 0; i < nBytes; ++i)
                    nMax = std::max(nMax, int(Byte(img, ourRow, c, i)));
                continue;
            }
            if (alpha[k] < 255)
                continue; // edge pixels: partial coverage
            ++nCompared;
            for (int i = 0; i < nBytes; ++i)
                nMax = std::max(nMax, std::abs(int(Byte(img, ourRow, c, i)) - int(ref.data[size_t(bandOfByte[i])][k])));
        }
    }
    if (pCompared)
        *pCompared = nCompared;
    return nMax;
}

} // namespace

TEST_F(RasterAccessor, ReadsMatchGdalsOwnResampling)
{
    // A lattice that does not fall on the raster's pixels: 37 x 23 cells over part of the raster
    // and past its eastern edge, up- and down-sampled on the two axes.
    RasterLayout layout = LatLonLayout(dir.file("pattern.tif"), 3);
    layout.value = [](int b, int r, int c) { return double((b * 50 + r * r * 3 + c * 11) % 256); };
    ASSERT_TRUE(WriteRaster(layout));
    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    const OVRect2d rc(10.375, 51.8125, 14.5, 50.3125);
    const int nW = 37, nH = 23;
    const int bandOfByte[3] = {2, 1, 0};
    struct Case
    {
        int resampling;
        const char* gdalName;
    } cases[] = {{-1, "bilinear"}, {OVRasterDataAccessor::RS_Nearest, "near"}, {OVRasterDataAccessor::RS_Cubic, "cubic"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gdalName);
        if (c.resampling >= 0)
            r.SetResampling(c.resampling);
        EXPECT_EQ(r.GetResampling(), c.resampling >= 0 ? c.resampling : int(OVRasterDataAccessor::RS_Bilinear));
        OVImageData img(nW, nH, PF_B8G8R8);
        ASSERT_EQ(r.ReadImageRect(&img, nullptr, &rc, nullptr, 0), 5);
        const GdalWarped ref = GdalWarp(layout.path, rc, nW, nH, c.gdalName);
        ASSERT_EQ(ref.width, nW);
        ASSERT_EQ(ref.bands, 4);
        int nCompared = 0;
        EXPECT_EQ(CompareWithGdal(img, ref, bandOfByte, 3, &nCompared), 0);
        EXPECT_GT(nCompared, nW * nH / 2);
    }
    r.SetResampling(99); // unknown: bilinear
    EXPECT_EQ(r.GetResampling(), OVRasterDataAccessor::RS_Bilinear);
}

TEST_F(RasterAccessor, ProjectedWarpMatchesGdalwarp)
{
    // Web Mercator, 2 km pixels around 8..12 E, 45..48 N, three patterned bands.
    RasterLayout layout =
        rastertest::NorthUpLayout(dir.file("merc.tif"), "EPSG:3857", 890555.0, 6106854.0, 2000.0, 220, 200, 3);
    layout.value = [](int b, int r, int c) { return double((b * 70 + r * 5 + c * 3 + (r * c) % 17) % 256); };
    ASSERT_TRUE(WriteRaster(layout));
    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    EXPECT_EQ(r.GetGeoReferenceType(), GRT_Projected);
    // A level-7 VT tile and a rectangle astride the raster's edge, as the importer asks for them.
    const OVRect2d rcTile = OVMath::CalcTileBounds(7, OVMath::GetRowFromLatitudeD(46.5, 360.0 / 128),
                                                   OVMath::GetColFromLongitudeD(10.0, 360.0 / 128));
    const OVRect2d rcEdge(7.5, 47.0, 9.0, 45.5);
    const int bandOfByte[4] = {2, 1, 0, 3};
    for (const OVRect2d& rc : {rcTile, rcEdge, rcTile}) {
        OVImageData img(64, 64, PF_B8G8R8A8);
        ASSERT_EQ(r.ReadImageRect(&img, nullptr, &rc, bandOfByte, 0), 5);
        const GdalWarped ref = GdalWarp(layout.path, rc, 64, 64, "bilinear");
        ASSERT_EQ(ref.bands, 4);
        int nCompared = 0;
        EXPECT_LE(CompareWithGdal(img, ref, bandOfByte, 4, &nCompared), 1);
        EXPECT_GT(nCompared, 0);
    }
}

TEST_F(RasterAccessor, RepeatedReadsOfDifferentShapesAgree)
{
    // The warp set-up kept between reads must not leak one read into the next.
    RasterLayout layout = LatLonLayout(dir.file("ll.tif"), 4);
    ASSERT_TRUE(WriteRaster(layout));
    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    const OVRect2d rcA(10.5, 51.9, 12.25, 50.1), rcB(12.0, 52.0, 15.0, 51.0);
    const int sortA[4] = {2, 1, 0, 3}, sortB[4] = {0, 0, 3, 1};
    OVImageData first(24, 16, PF_B8G8R8A8);
    ASSERT_EQ(r.ReadImageRect(&first, nullptr, &rcA, sortA, 0), 5);
    OVImageData other(24, 16, PF_B8G8R8A8), small(7, 5, PF_B8G8R8);
    ASSERT_EQ(r.ReadImageRect(&other, nullptr, &rcB, sortB, 0), 5);
    ASSERT_EQ(r.ReadImageRect(&small, nullptr, &rcA, sortA, 0), 5);
    OVTerrainData grid(9, 9, RDF_Float32);
    ASSERT_EQ(r.ReadTerrainRect(&grid, &rcB, 0), 5);
    OVImageData again(24, 16, PF_B8G8R8A8);
    ASSERT_EQ(r.ReadImageRect(&again, nullptr, &rcA, sortA, 0), 5);
    EXPECT_EQ(std::vector<unsigned char>(first.GetData(), first.GetData() + first.GetSize()),
              std::vector<unsigned char>(again.GetData(), again.GetData() + again.GetSize()));
    // The other band order really took effect: red <- band 0 in B is blue in A's order.
    OVImageData otherA(24, 16, PF_B8G8R8A8);
    ASSERT_EQ(r.ReadImageRect(&otherA, nullptr, &rcB, sortA, 0), 5);
    EXPECT_EQ(Byte(other, 3, 3, 0), Byte(otherA, 3, 3, 2));
    EXPECT_EQ(Byte(other, 3, 3, 2), Byte(otherA, 3, 3, 3));
}

TEST_F(RasterAccessor, PalettedRasterIsReadAsItsColours)
{
    const std::string path = dir.file("palette.tif");
    {
        GDALAllRegister();
        GDALDatasetH hDS = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 8, 4, 1, GDT_Byte, nullptr);
        ASSERT_NE(hDS, nullptr);
        double gt[6] = {20.0, 0.5, 0.0, 40.0, 0.0, -0.5};
        GDALSetGeoTransform(hDS, gt);
        OGRSpatialReference srs;
        srs.importFromEPSG(4326);
        GDALSetSpatialRef(hDS, OGRSpatialReference::ToHandle(&srs));
        GDALColorTableH hCT = GDALCreateColorTable(GPI_RGB);
        const GDALColorEntry red = {200, 10, 20, 255}, blue = {5, 15, 250, 255};
        GDALSetColorEntry(hCT, 0, &red);
        GDALSetColorEntry(hCT, 1, &blue);
        GDALRasterBandH hBand = GDALGetRasterBand(hDS, 1);
        GDALSetRasterColorTable(hBand, hCT);
        GDALDestroyColorTable(hCT);
        std::vector<unsigned char> px(32);
        for (int i = 0; i < 32; ++i)
            px[size_t(i)] = (i % 8) < 4 ? 0 : 1; // west half red, east half blue
        ASSERT_EQ(GDALRasterIO(hBand, GF_Write, 0, 0, 8, 4, px.data(), 8, 4, GDT_Byte, 0, 0), CE_None);
        GDALClose(hDS);
    }
    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(path.c_str()), 1);
    EXPECT_EQ(r.GetBandCount(), 4);
    OVImageData img(8, 4, PF_B8G8R8A8);
    const OVRect2d rc(20.0, 40.0, 24.0, 38.0);
    ASSERT_EQ(r.ReadImageRect(&img, nullptr, &rc, nullptr, 0), 5);
    EXPECT_EQ(Byte(img, 1, 1, 0), 20);
    EXPECT_EQ(Byte(img, 1, 1, 1), 10);
    EXPECT_EQ(Byte(img, 1, 1, 2), 200);
    EXPECT_EQ(Byte(img, 1, 1, 3), 255);
    EXPECT_EQ(Byte(img, 2, 6, 0), 250);
    EXPECT_EQ(Byte(img, 2, 6, 2), 5);
    r.Close();
    EXPECT_EQ(r.IsOpened(), 0);
}

TEST_F(RasterAccessor, PolarRasterFootprintReachesThePole)
{
    // NSIDC polar stereographic north, 1000 km around the pole: every longitude, up to 90 N.
    RasterLayout layout = rastertest::NorthUpLayout(dir.file("polar.tif"), "EPSG:3413", -500000.0, 500000.0, 10000.0, 100, 100, 1);
    layout.value = [](int, int r, int c) { return double((r + c) % 200 + 1); };
    ASSERT_TRUE(WriteRaster(layout));
    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    const OVRect2d& rb = r.GetLatLonBounds();
    EXPECT_EQ(rb.left, -180.0);
    EXPECT_EQ(rb.right, 180.0);
    EXPECT_EQ(rb.top, 90.0);
    // The southern limit is the outline's corner: 500 km east and north of the pole ...
    std::unique_ptr<OGRCoordinateTransformation> toGeo = Transformation(3413, true);
    double x = 500000.0, y = 500000.0;
    ASSERT_TRUE(toGeo->Transform(1, &x, &y));
    EXPECT_NEAR(rb.bottom, y, 1e-6);
    // ... and a tile at the pole reads.
    OVImageData img(16, 16, PF_B8G8R8);
    const OVRect2d rcPole(-180.0, 90.0, 180.0, 88.0);
    EXPECT_EQ(r.ReadImageRect(&img, nullptr, &rcPole, nullptr, 0), 5);

    // A lat/lon raster that touches the pole keeps its own longitudes.
    RasterLayout top = rastertest::NorthUpLayout(dir.file("top.tif"), "EPSG:4326", 10.0, 90.0, 0.5, 8, 4, 1);
    top.value = [](int, int, int) { return 7.0; };
    ASSERT_TRUE(WriteRaster(top));
    ASSERT_EQ(r.Open(top.path.c_str()), 1);
    EXPECT_EQ(r.GetLatLonBounds(), OVRect2d(10.0, 90.0, 14.0, 88.0));
}

TEST_F(RasterAccessor, AssumedProjectionGeoreferencesARasterWithoutOne)
{
    // A picture with a world file in UTM metres and no CRS of its own.
    RasterLayout layout = rastertest::NorthUpLayout(dir.file("utm.png"), "", 520000.0, 5340000.0, 100.0, 60, 50, 1);
    layout.driver = "PNG";
    layout.value = [](int, int r, int c) { return double(2 * c + 2 * r + 10); };
    ASSERT_TRUE(WriteRaster(layout));
    RasterLayout own = rastertest::NorthUpLayout(dir.file("own.tif"), "EPSG:4326", 10.0, 52.0, 0.1, 8, 8, 1);
    own.value = [](int, int, int) { return 9.0; };
    ASSERT_TRUE(WriteRaster(own));

    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    EXPECT_EQ(r.GetGeoReferenceType(), GRT_None);
    r.SetAssumedProjectString("not a crs"); // unusable: as if unset
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    EXPECT_EQ(r.GetGeoReferenceType(), GRT_None);

    r.SetAssumedProjectString("EPSG:32633");
    EXPECT_EQ(r.GetAssumedProjectString(), OVString("EPSG:32633"));
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    EXPECT_EQ(r.GetGeoReferenceType(), GRT_Projected);
    EXPECT_NE(r.GetProjectString().Find("UTM"), -1);
    std::unique_ptr<OGRCoordinateTransformation> toGeo = Transformation(32633, true);
    ASSERT_TRUE(toGeo);
    double w, s, e, n;
    ASSERT_TRUE(toGeo->TransformBounds(520000.0, 5335000.0, 526000.0, 5340000.0, &w, &s, &e, &n, 21));
    EXPECT_NEAR(r.GetLatLonBounds().left, w, 1e-7);
    EXPECT_NEAR(r.GetLatLonBounds().top, n, 1e-7);
    OVImageData img(8, 8, PF_B8G8R8);
    const OVRect2d rc = r.GetLatLonBounds();
    EXPECT_EQ(r.ReadImageRect(&img, nullptr, &rc, nullptr, 0), 5);

    // A raster's own CRS wins over the assumed one.
    ASSERT_EQ(r.Open(own.path.c_str()), 1);
    EXPECT_EQ(r.GetGeoReferenceType(), GRT_LatLon);
    EXPECT_EQ(r.GetLatLonBounds(), OVRect2d(10.0, 52.0, 10.8, 51.2));
}

TEST_F(RasterAccessor, ProjectedTerrainPostsFollowPROJ)
{
    // A UTM float DEM whose value is linear in the pixel position: at each post, the value is the
    // one at the post's own UTM position, which PROJ gives.
    RasterLayout layout = rastertest::NorthUpLayout(dir.file("utmdem.tif"), "EPSG:32633", 520000.0, 5340000.0, 100.0, 60, 50, 1);
    layout.isFloat = true;
    layout.value = [](int, int r, int c) { return 500.0 + 0.1 * c - 0.05 * r; };
    ASSERT_TRUE(WriteRaster(layout));
    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    std::unique_ptr<OGRCoordinateTransformation> utm = Transformation(32633, false);
    ASSERT_TRUE(utm);
    const OVRect2d& rb = r.GetLatLonBounds();
    const OVRect2d rc(rb.left + 0.01, rb.top - 0.01, rb.left + 0.06, rb.top - 0.035);
    OVTerrainData grid(11, 6, RDF_Float32);
    for (int i = 0; i < grid.GetValueCount(); ++i)
        grid.SetValue(i, -1.0);
    ASSERT_EQ(r.ReadTerrainRect(&grid, &rc, 0), 5);
    for (int row = 0; row < 6; ++row) {
        for (int col = 0; col < 11; ++col) {
            double x = rc.left + col * rc.Width() / 10, y = rc.bottom + row * rc.Height() / 5; // row 0 south
            ASSERT_TRUE(utm->Transform(1, &x, &y));
            const double px = (x - 520000.0) / 100.0 - 0.5, py = (5340000.0 - y) / 100.0 - 0.5;
            EXPECT_NEAR(grid.GetValue(row, col), 500.0 + 0.1 * px - 0.05 * py, 0.02) << row << "," << col;
        }
    }
}

TEST_F(RasterAccessor, WideSamplesAreStretchedOntoBytes)
{
    // Float samples from 1000 to 5000 (a 12-bit sensor's range, say), with nodata in one corner.
    RasterLayout layout = LatLonLayout(dir.file("wide.tif"), 3);
    layout.isFloat = true;
    layout.hasNoData = true;
    layout.noData = -1.0;
    layout.value = [](int b, int r, int c) {
        if (r < 2 && c < 2)
            return -1.0;
        return 1000.0 + ((b * 13 + r * 7 + c * 3) % 41) * 100.0; // 1000 .. 5000
    };
    ASSERT_TRUE(WriteRaster(layout));
    OVRasterDataAccessor r;
    ASSERT_EQ(r.Open(layout.path.c_str()), 1);
    OVImageData img(40, 20, PF_B8G8R8A8);
    const OVRect2d rc(10.0, 52.0, 14.0, 50.0); // the raster's own pixels
    ASSERT_EQ(r.ReadImageRect(&img, nullptr, &rc, nullptr, 0), 5);
    for (int row = 0; row < 20; ++row) {
        for (int col = 0; col < 40; ++col) {
            const int srcRow = 19 - row;
            SCOPED_TRACE(testing::Message() << row << "," << col);
            if (srcRow < 2 && col < 2) {
                EXPECT_EQ(Byte(img, row, col, 3), 0);
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                const double v = layout.value(2 - i, srcRow, col);
                EXPECT_NEAR(Byte(img, row, col, i), (v - 1000.0) * 255.0 / 4000.0, 0.5 + 1e-9);
            }
            EXPECT_EQ(Byte(img, row, col, 3), 255);
        }
    }
}

// Float rasters often mark holes with NaN without declaring it as nodata: NaN holds no elevation
// or colour, so it is read as no data (clear pixels, posts left 0), no NaN reaches the caller's
// grid, and the bilinear neighbours of a hole keep their values instead of turning NaN.
TEST_F(RasterAccessor, NaNSamplesOfFloatRastersAreNoData)
{
    for (const bool bDeclared : {false, true}) {
        SCOPED_TRACE(bDeclared ? "NaN declared as nodata" : "no nodata declared");
        RasterLayout layout = LatLonLayout(dir.file(bDeclared ? "nan-declared.tif" : "nan.tif"), 1);
        layout.isFloat = true;
        layout.hasNoData = bDeclared;
        layout.noData = std::numeric_limits<double>::quiet_NaN();
        // The western half (lon 10..12) is NaN, the rest 1000.
        layout.value = [](int, int, int c) { return c < 20 ? std::numeric_limits<double>::quiet_NaN() : 1000.0; };
        ASSERT_TRUE(WriteRaster(layout));
        OVRasterDataAccessor r;
        ASSERT_EQ(r.Open(layout.path.c_str()), 1);

        // Posts every 0.1 degree from lon 10.05 to 13.95 (pixel centres).
        OVTerrainData grid(40, 10, RDF_Float32);
        ASSERT_TRUE(grid.CreateData());
        const OVRect2d rc(10.05, 51.95, 13.95, 51.05);
        ASSERT_EQ(r.ReadTerrainRect(&grid, &rc, 0), OVRasterDataAccessor::RR_Read);
        for (int row = 0; row < 10; ++row)
            for (int col = 0; col < 40; ++col) {
                const double v = grid.GetValue(row, col);
                ASSERT_TRUE(std::isfinite(v)) << row << "," << col;
                // The first valid column, next to the NaNs, keeps its full value.
                EXPECT_DOUBLE_EQ(v, col < 20 ? 0.0 : 1000.0) << row << "," << col;
            }

        // Images: the NaN half is clear, the rest opaque white (the band's range is 1000..1000).
        OVImageData img(40, 10, PF_B8G8R8A8);
        const OVRect2d rcImage(10.0, 52.0, 14.0, 51.0);
        ASSERT_EQ(r.ReadImageRect(&img, nullptr, &rcImage, nullptr, 0), OVRasterDataAccessor::RR_Read);
        for (int col : {0, 10, 19})
            EXPECT_EQ(Byte(img, 5, col, 3), 0) << col;
        for (int col : {20, 30, 39})
            EXPECT_EQ(Byte(img, 5, col, 3), 255) << col;
        // Only NaN: no data.
        const OVRect2d rcHole(10.2, 51.8, 11.5, 51.2);
        EXPECT_EQ(r.ReadTerrainRect(&grid, &rcHole, 0), OVRasterDataAccessor::RR_NoData);
    }
}

// A float grid of a band whose samples floats hold (bytes, 16-bit integers, floats) is warped
// through floats, any other grid or band through doubles: the float grid must get exactly the
// double warp's values rounded to float, holes and raster edges included.
TEST_F(RasterAccessor, FloatGridsGetTheDoubleWarpsValuesRoundedToFloat)
{
    struct Case
    {
        const char* name;
        GDALDataType eType;
        bool bNoData;
        double dNoData;
    };
    const Case cases[] = {{"int16", GDT_Int16, true, -32768.0},   {"uint16", GDT_UInt16, false, 0.0},
                          {"byte", GDT_Byte, true, 0.0},          {"float32", GDT_Float32, true, -9999.0},
                          {"float32 NaN", GDT_Float32, false, 0.0}, {"float64", GDT_Float64, true, -9999.0},
                          {"int32", GDT_Int32, true, -9999.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RasterLayout layout = LatLonLayout(dir.file(std::string(k.name) + ".tif"), 1);
        layout.dataType = k.eType;
        layout.hasNoData = k.bNoData;
        layout.noData = k.dNoData;
        const bool bByte = k.eType == GDT_Byte;
        const bool bFloat = k.eType == GDT_Float32 || k.eType == GDT_Float64;
        layout.value = [&](int, int r, int c) {
            if (r >= 6 && r < 9 && c >= 14 && c < 19) // a hole
                return bFloat && !k.bNoData ? std::numeric_limits<double>::quiet_NaN() : k.dNoData;
            const double v = 37.0 * std::sin(c / 3.1) * std::cos(r / 2.3) + 3.0 * c - 2.0 * r;
            return bByte ? 120.0 + v : bFloat ? 1000.0 + v / 7.0 : 1000.0 + 9.0 * v;
        };
        ASSERT_TRUE(WriteRaster(layout));
        OVRasterDataAccessor r;
        ASSERT_EQ(r.Open(layout.path.c_str()), 1);
        // Posts off the pixel centres, reaching past the raster's east and south edges.
        const OVRect2d rc(10.537, 51.713, 14.29, 49.61);
        OVTerrainData floats(53, 41, RDF_Float32), doubles(53, 41, RDF_Float64);
        ASSERT_EQ(r.ReadTerrainRect(&floats, &rc, 0), OVRasterDataAccessor::RR_Read);
        ASSERT_EQ(r.ReadTerrainRect(&doubles, &rc, 0), OVRasterDataAccessor::RR_Read);
        int nZeros = 0, nFractions = 0;
        for (int i = 0; i < floats.GetValueCount(); ++i) {
            const float fExpected = static_cast<float>(doubles.GetDoubleData()[i]);
            ASSERT_EQ(std::memcmp(&floats.GetFloatData()[i], &fExpected, sizeof fExpected), 0)
                << i << ": " << floats.GetFloatData()[i] << " vs " << doubles.GetDoubleData()[i];
            nZeros += fExpected == 0.0f ? 1 : 0;
            nFractions += fExpected != std::floor(fExpected) ? 1 : 0;
        }
        // The case tests something: posts left out (hole, past the edges) and interpolated ones.
        EXPECT_GT(nZeros, 50);
        EXPECT_GT(nFractions, 500);
    }
}
