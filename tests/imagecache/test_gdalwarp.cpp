// The image cache converter against GDAL. A world raster is cut into a source cache by GDAL's
// bilinear warp (NASA layout on the lat/lon grid, Google layout in Web Mercator); the converter
// samples that cache into viewer tiles, and each tile is compared with GDAL's direct bilinear warp
// of the raster onto the same rectangle. The yardstick is GDAL's own two-step result: the cut
// tiles, mosaicked, warped bilinearly onto the same rectangle.
//
// Both warps are registered as this system samples: a tile of n pixels has its first and last
// pixel on the tile's edges (pixel k at k / (n - 1) of its span), so GDAL is given the rectangle
// widened by half a pixel on each side. Against GDAL's own registration (pixel k centred at
// (k + 0.5) / n) every reading would carry up to half a pixel of misregistration, and the
// comparison would measure that instead of the interpolation.
#include "imagecache_fixtures.h"
#include "ovgooglecaheimageaccessor.h"
#include "ovimagecacheconverter.h"
#include "ovnasacaheimageaccessor.h"
#include "ovtestsupport.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace OVC;
namespace fs = std::filesystem;

namespace {

const double kPi = 3.141592653589793;
const double kMercatorHalf = 20037508.342789244; // half the Web Mercator square, metres
const int kTile = 256;

struct DatasetCloser
{
    void operator()(void* h) const { GDALClose(static_cast<GDALDatasetH>(h)); }
};
typedef std::unique_ptr<void, DatasetCloser> Dataset;

std::string Wkt(int nEpsg)
{
    OGRSpatialReferenceH hSrs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(hSrs, nEpsg);
    char* pszWkt = nullptr;
    OSRExportToWkt(hSrs, &pszWkt);
    const std::string strWkt = pszWkt != nullptr ? pszWkt : "";
    CPLFree(pszWkt);
    OSRDestroySpatialReference(hSrs);
    return strWkt;
}

// The world raster: lon -18..54, lat -18..54 at 0.03 degrees a pixel, three bands of smooth
// shading, texture of a few pixels and sharp-edged fields, as aerial imagery has.
Dataset MakeWorldRaster()
{
    GDALAllRegister();
    const int n = 2400;
    const double dWest = -18.0, dNorth = 54.0, dPixel = 0.03;
    Dataset h(GDALCreate(GDALGetDriverByName("MEM"), "", n, n, 3, GDT_Byte, nullptr));
    double adTransform[6] = {dWest, dPixel, 0.0, dNorth, 0.0, -dPixel};
    GDALSetGeoTransform(h.get(), adTransform);
    GDALSetProjection(h.get(), Wkt(4326).c_str());
    std::vector<unsigned char> band(static_cast<size_t>(n) * n);
    for (int b = 0; b < 3; ++b) {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double v = 120.0 + 45.0 * std::sin(2 * kPi * x / (310.0 + 40 * b)) *
                                             std::cos(2 * kPi * y / (270.0 - 30 * b)) +
                                 25.0 * std::sin(2 * kPi * (x + 2 * y) / (23.0 + 5 * b)) +
                                 12.0 * std::sin(2 * kPi * (3 * x - y) / 7.0) +
                                 (((x / 90) + (y / 70) + b) % 3 == 0 ? 35.0 : 0.0);
                band[static_cast<size_t>(y) * n + x] =
                    static_cast<unsigned char>(std::lround(std::min(255.0, std::max(0.0, v))));
            }
        if (GDALRasterIO(GDALGetRasterBand(h.get(), b + 1), GF_Write, 0, 0, n, n, band.data(), n, n, GDT_Byte, 0,
                         0) != CE_None)
            return Dataset();
    }
    return h;
}

std::string Num(double d)
{
    char sz[64];
    std::snprintf(sz, sizeof(sz), "%.17g", d);
    return sz;
}

// GDAL's bilinear warp of the sources onto nSize x nSize pixels over (xmin, ymin, xmax, ymax) in
// the given EPSG system.
Dataset Warp(const std::vector<GDALDatasetH>& sources, int nEpsg, double xmin, double ymin, double xmax, double ymax,
             int nSize)
{
    char** papszArgs = nullptr;
    const std::vector<std::string> args = {"-of", "MEM", "-r", "bilinear", "-t_srs", "EPSG:" + std::to_string(nEpsg),
                                           "-te", Num(xmin), Num(ymin), Num(xmax),
                                           Num(ymax), "-ts", std::to_string(nSize),
                                           std::to_string(nSize)};
    for (const std::string& a : args)
        papszArgs = CSLAddString(papszArgs, a.c_str());
    GDALWarpAppOptions* pOptions = GDALWarpAppOptionsNew(papszArgs, nullptr);
    CSLDestroy(papszArgs);
    std::vector<GDALDatasetH> inputs(sources);
    Dataset h(GDALWarp("", nullptr, static_cast<int>(inputs.size()), inputs.data(), pOptions, nullptr));
    GDALWarpAppOptionsFree(pOptions);
    return h;
}

// The same over a tile rectangle of kTile pixels registered as this system samples it: the
// rectangle widened by half a pixel (span / (kTile - 1) / 2) on each side.
Dataset WarpOnLattice(const std::vector<GDALDatasetH>& sources, int nEpsg, double xmin, double ymin, double xmax,
                      double ymax)
{
    const double hx = (xmax - xmin) / (kTile - 1) / 2;
    const double hy = (ymax - ymin) / (kTile - 1) / 2;
    return Warp(sources, nEpsg, xmin - hx, ymin - hy, xmax + hx, ymax + hy, kTile);
}

// A mosaic (VRT in memory) of the cut tiles, so that the second warp reads across their seams.
Dataset Mosaic(const std::vector<GDALDatasetH>& tiles)
{
    std::vector<GDALDatasetH> inputs(tiles);
    Dataset h(GDALBuildVRT("", static_cast<int>(inputs.size()), inputs.data(), nullptr, nullptr, nullptr));
    return h;
}

bool SavePng(GDALDatasetH h, const std::string& strPath)
{
    fs::create_directories(fs::path(strPath).parent_path());
    GDALDatasetH hOut = GDALCreateCopy(GDALGetDriverByName("PNG"), strPath.c_str(), h, FALSE, nullptr, nullptr,
                                       nullptr);
    if (hOut == nullptr)
        return false;
    GDALClose(hOut);
    fs::remove(strPath + ".aux.xml");
    return true;
}

// The first three bands of a GDAL picture, rows from the top as ReadPicture gives them.
bool PictureOf(GDALDatasetH h, ovictest::Picture& picture)
{
    picture.width = GDALGetRasterXSize(h);
    picture.height = GDALGetRasterYSize(h);
    picture.bands = 3;
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, ovictest::Rgba{0, 0, 0, 255});
    std::vector<unsigned char> band(picture.pixels.size());
    for (int b = 0; b < 3; ++b) {
        if (GDALRasterIO(GDALGetRasterBand(h, b + 1), GF_Read, 0, 0, picture.width, picture.height, band.data(),
                         picture.width, picture.height, GDT_Byte, 0, 0) != CE_None)
            return false;
        for (size_t i = 0; i < band.size(); ++i)
            picture.pixels[i][b] = band[i];
    }
    return true;
}

// Mean absolute difference per colour byte of two pictures of one size.
double MeanDiff(const ovictest::Picture& a, const ovictest::Picture& b)
{
    double dSum = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int k = 0; k < 3; ++k)
            dSum += std::abs(static_cast<int>(a.pixels[i][k]) - static_cast<int>(b.pixels[i][k]));
    return dSum / (3.0 * static_cast<double>(a.pixels.size()));
}

// NASA layout: 36-degree level-0 tiles of 256 pixels, rows from the south. Scene level 5 (11.25
// degree tiles of 256 samples) reads source level 1 (18-degree tiles).
void NasaBounds(int nRow, int nCol, double& xmin, double& ymin, double& xmax, double& ymax)
{
    xmin = -180.0 + 18.0 * nCol, xmax = xmin + 18.0;
    ymin = -90.0 + 18.0 * nRow, ymax = ymin + 18.0;
}

OVImageAccessor* NasaReader(const std::string& strRoot)
{
    ovtest::WriteFileBytes(strRoot + "/nasa.xml",
                           "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<DataDefine><Name>w</Name>"
                           "<FileSize>256</FileSize><FileExt>png</FileExt><LocalPath></LocalPath>"
                           "<L0LonDeg>36</L0LonDeg><Range><west>-180</west><east>180</east><south>-90</south>"
                           "<north>90</north><levelBegin>0</levelBegin><levelEnd>1</levelEnd></Range>"
                           "</DataDefine>\n");
    OVNasaCaheImageAccessor* pReader = new OVNasaCaheImageAccessor();
    pReader->OpenDataset((strRoot + "/nasa.xml").c_str());
    return pReader;
}

// Google layout: Web Mercator tiles of level 5 in metres, file rows from the north.
void GoogleBounds(int nFileRow, int nCol, double& xmin, double& ymin, double& xmax, double& ymax)
{
    const double dSpan = 2 * kMercatorHalf / 32;
    xmin = -kMercatorHalf + dSpan * nCol, xmax = xmin + dSpan;
    ymax = kMercatorHalf - dSpan * nFileRow, ymin = ymax - dSpan;
}

OVImageAccessor* GoogleReader(const std::string& strRoot)
{
    OVGoogleCaheImageAccessor* pReader = new OVGoogleCaheImageAccessor();
    pReader->SetCachePath(strRoot.c_str());
    pReader->SetFileExt("png");
    return pReader;
}

// One source cache layout: the tiles cut (rows as the layout counts them, files as
// ovictest::LayoutPath names them at nLevel), their bounds in the layout's EPSG system and the
// reader of the cache.
struct Layout
{
    const char* pszName;
    int nEpsg;
    int nLevel;
    int nRow0, nRow1, nCol0, nCol1;
    void (*bounds)(int nRow, int nCol, double& xmin, double& ymin, double& xmax, double& ymax);
    OVImageAccessor* (*reader)(const std::string& strRoot);
};

const Layout kLayouts[] = {
    {"NASA layout", 4326, 1, 4, 7, 9, 12, NasaBounds, NasaReader},
    {"Google layout", 3857, 5, 12, 16, 15, 19, GoogleBounds, GoogleReader},
};

} // namespace

TEST(ImageCacheConverterAgainstGdal, TilesAreWithinGdalsOwnTwoStepDifference)
{
    Dataset world = MakeWorldRaster();
    ASSERT_TRUE(world);
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.pszName);
        ovtest::TempDir src, out;
        // Step one: GDAL cuts the source cache.
        std::vector<Dataset> cut;
        std::vector<GDALDatasetH> cutHandles;
        for (int r = layout.nRow0; r <= layout.nRow1; ++r)
            for (int c = layout.nCol0; c <= layout.nCol1; ++c) {
                double xmin, ymin, xmax, ymax;
                layout.bounds(r, c, xmin, ymin, xmax, ymax);
                cut.push_back(WarpOnLattice({world.get()}, layout.nEpsg, xmin, ymin, xmax, ymax));
                ASSERT_TRUE(cut.back());
                cutHandles.push_back(cut.back().get());
                ASSERT_TRUE(SavePng(cut.back().get(), ovictest::LayoutPath(src.path(), layout.nLevel, r, c, "png")));
            }
        Dataset mosaic = Mosaic(cutHandles);
        ASSERT_TRUE(mosaic);

        // The converter samples it into level-5 tiles over lon 0..22.5, lat 0..22.5 (tiles 16
        // and 17 on both axes; they straddle source tile seams).
        OVImageCacheConverter converter(out.path().c_str(), "png", kTile, 5, 5, OVRect2d(0.0, 22.5, 22.5, 0.0), "w",
                                        "0");
        converter.AddImageAccessor(layout.reader(src.path()));
        converter.Convert();

        double dOurs = 0.0, dGdal = 0.0;
        int nTiles = 0;
        for (int r = 16; r <= 17; ++r)
            for (int c = 16; c <= 17; ++c) {
                const double dWest = -180.0 + 11.25 * c, dSouth = -180.0 + 11.25 * r;
                ovictest::Picture pic;
                ASSERT_TRUE(ovictest::ReadPicture(out.file("5/" + std::to_string(r) + "/" + std::to_string(c) + ".png"),
                                                  pic));
                ASSERT_EQ(pic.width, kTile);
                const double dEast = dWest + 11.25, dNorth = dSouth + 11.25;
                Dataset direct = WarpOnLattice({world.get()}, 4326, dWest, dSouth, dEast, dNorth);
                Dataset twoStep = WarpOnLattice({mosaic.get()}, 4326, dWest, dSouth, dEast, dNorth);
                ASSERT_TRUE(direct && twoStep);
                ovictest::Picture directPic, twoStepPic;
                ASSERT_TRUE(PictureOf(direct.get(), directPic) && PictureOf(twoStep.get(), twoStepPic));
                dOurs += MeanDiff(pic, directPic);
                dGdal += MeanDiff(twoStepPic, directPic);
                ++nTiles;
            }
        dOurs /= nTiles;
        dGdal /= nTiles;
        std::printf("%s: converter tile against GDAL's direct warp %.3f, GDAL's two-step %.3f\n", layout.pszName,
                    dOurs, dGdal);
        EXPECT_LE(dOurs, dGdal + 0.15);
    }
}
