// Road "imagecache": the viewer image cache from a Google-layout source cache.
//
// It paints a small Web Mercator tile cache itself (levels 1 to 3, 128 x 128 JPEG tiles of a
// made-up planet with a 15-degree graticule), hands it to an OVImageCacheConverter as an
// OVGoogleCaheImageAccessor, builds the viewer's image cache of levels 2 and 3 over the whole
// world with its QIT description file, and stitches level 3 into one PNG: on the lat/lon grid the
// graticule that was curved in Mercator comes out as straight, evenly spaced lines.
//
// Written below the road's folder:
//   google/L/YYYY/YYYY_XXXX.jpeg   the source cache it made (rows counted from the north)
//   cache/world.qit                the description file of the viewer cache
//   cache/L/row/col.png            the viewer cache tiles (rows counted from latitude -180)
//   level3_mosaic.png              level 3 of the viewer cache, 1024 x 512, north up
#include "ovexampleroads.h"
#include "ovfile.h"
#include "ovgooglecaheimageaccessor.h"
#include "ovimagecacheconverter.h"
#include "ovimagedata.h"
#include "ovimgutility.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace OVC;

namespace {

const int kSourceTile = 128;
const int kSourceLevels = 3;
const int kCacheTile = 128;
const int kMosaicLevel = 3;
const double kPi = 3.141592653589793;

// The made-up planet at (lon, lat) in degrees, as blue, green, red.
void PlanetColour(double dLon, double dLat, unsigned char* pBgr)
{
    const double x = dLon * kPi / 180.0;
    const double y = dLat * kPi / 180.0;
    const double land = std::sin(2.0 * x + 0.5) * std::cos(3.0 * y) + 0.6 * std::sin(5.0 * x - 1.0) * std::sin(4.0 * y + 0.3);
    const bool bGrid = std::fabs(std::remainder(dLon, 15.0)) < 0.6 || std::fabs(std::remainder(dLat, 15.0)) < 0.6;
    if (bGrid) {
        pBgr[0] = 240, pBgr[1] = 240, pBgr[2] = 240;
    } else if (std::fabs(dLat) > 70.0) {
        pBgr[0] = 250, pBgr[1] = 245, pBgr[2] = 235; // ice
    } else if (land > 0.35) {
        const int shade = static_cast<int>(60.0 * (land - 0.35));
        pBgr[0] = 40, pBgr[1] = static_cast<unsigned char>(140 - shade), pBgr[2] = static_cast<unsigned char>(70 + shade);
    } else {
        pBgr[0] = static_cast<unsigned char>(150 + 60 * (land + 1.6) / 2.0), pBgr[1] = 90, pBgr[2] = 30;
    }
}

// Paints Google tile (level, column, row from the north) into image (row 0 = south edge).
void PaintGoogleTile(OVImageData& image, int nLevel, int nCol, int nFileRow)
{
    const double n = static_cast<double>(1 << nLevel);
    for (int r = 0; r < kSourceTile; ++r) {
        // Picture row r counted from the south edge of the tile.
        const double dMercY = kPi - 2.0 * kPi * (nFileRow + 1.0 - (r + 0.5) / kSourceTile) / n;
        const double dLat = std::atan(std::sinh(dMercY)) * 180.0 / kPi;
        for (int c = 0; c < kSourceTile; ++c) {
            const double dLon = (nCol + (c + 0.5) / kSourceTile) / n * 360.0 - 180.0;
            PlanetColour(dLon, dLat, image.GetData() + (static_cast<size_t>(r) * kSourceTile + c) * 3);
        }
    }
}

bool MakeGoogleCache(const std::string& strRoot)
{
    OVImageData image(kSourceTile, kSourceTile, PF_B8G8R8);
    for (int l = 1; l <= kSourceLevels; ++l) {
        for (int y = 0; y < (1 << l); ++y) {
            const OVString strRowDir = OVString().Format("%s/%d/%0.4d", strRoot.c_str(), l, y);
            if (!OVFile::MkDirEx(strRowDir))
                return false;
            for (int x = 0; x < (1 << l); ++x) {
                PaintGoogleTile(image, l, x, y);
                if (!OVImgUtility::SaveImageFile(&image, OVString().Format("%s/%0.4d_%0.4d.jpeg", strRowDir.c_str(), y, x)))
                    return false;
            }
        }
    }
    return true;
}

// Prints every quarter of the run once; nUser points to the last quarter printed.
void PrintProgress(int64_t nUser, double dFraction, OVString /*strMessage*/)
{
    int& nLastQuarter = *reinterpret_cast<int*>(nUser);
    const int nQuarter = static_cast<int>(dFraction * 4.0);
    if (nQuarter > nLastQuarter) {
        nLastQuarter = nQuarter;
        std::printf("  converting: %3d %%\n", nQuarter * 25);
    }
}

// Stitches the rows of a level that lie inside +-90 degrees into one north-up 32-bit PNG.
bool WriteMosaic(const std::string& strCache, int nLevel, const std::string& strPng, int& nTilesFound)
{
    const int nCols = 1 << nLevel;
    const int nRow0 = 1 << (nLevel - 2); // latitude -90
    const int nRows = 1 << (nLevel - 1); // up to latitude 90
    const int nWidth = nCols * kCacheTile;
    const int nHeight = nRows * kCacheTile;
    std::vector<unsigned char> vPixels(static_cast<size_t>(nWidth) * nHeight * 4, 0);
    nTilesFound = 0;
    for (int r = 0; r < nRows; ++r) {
        for (int c = 0; c < nCols; ++c) {
            const OVString strTile = OVString().Format("%s/%d/%d/%d.png", strCache.c_str(), nLevel, nRow0 + r, c);
            std::unique_ptr<OVImageData> pTile(OVImgUtility::LoadImageData(strTile));
            if (!pTile || pTile->GetWidth() != kCacheTile || pTile->GetHeight() != kCacheTile)
                continue;
            ++nTilesFound;
            unsigned char px[4];
            for (int i = 0; i < kCacheTile; ++i)
                for (int j = 0; j < kCacheTile; ++j) {
                    pTile->GetPixel(i, j, px, 4);
                    // Row 0 of the mosaic, like that of a tile, is its south edge.
                    const size_t nPos = (static_cast<size_t>(r * kCacheTile + i) * nWidth + c * kCacheTile + j) * 4;
                    std::copy(px, px + 4, vPixels.begin() + static_cast<std::ptrdiff_t>(nPos));
                }
        }
    }
    return OVImgUtility::SaveImageFile(vPixels.data(), nWidth, nHeight, 32, strPng);
}

int RoadImageCache(const std::string& outDir)
{
    const std::string strSource = outDir + "/google";
    const std::string strCache = outDir + "/cache";
    if (!MakeGoogleCache(strSource) || !OVFile::MkDirEx(strCache)) {
        std::printf("  cannot write the sample source cache below %s\n", outDir.c_str());
        return 1;
    }
    std::printf("  source: Google layout, levels 1-%d, in %s\n", kSourceLevels, strSource.c_str());

    OVImageCacheConverter converter(strCache.c_str(), "png", kCacheTile, 2, kMosaicLevel,
                                    OVRect2d(-180.0, 90.0, 180.0, -90.0), "world", "1");
    OVGoogleCaheImageAccessor* pSource = new OVGoogleCaheImageAccessor();
    pSource->SetCachePath(strSource.c_str());
    pSource->SetFileExt("jpeg");
    converter.AddImageAccessor(pSource); // the converter owns it from here on
    int nLastQuarter = -1;
    converter.SetGetProgressInfoFunc(PrintProgress, reinterpret_cast<int64_t>(&nLastQuarter));
    converter.Convert();

    const std::string strQit = strCache + "/world.qit";
    if (!OVFile::IsFile(strQit.c_str())) {
        std::printf("  no description file %s\n", strQit.c_str());
        return 1;
    }
    const std::string strPng = outDir + "/level3_mosaic.png";
    // The whole world was converted, so every tile of the level between the poles must be there.
    const int nTilesExpected = (1 << kMosaicLevel) * (1 << (kMosaicLevel - 1));
    int nTiles = 0;
    if (!WriteMosaic(strCache, kMosaicLevel, strPng, nTiles)) {
        std::printf("  cannot write %s\n", strPng.c_str());
        return 1;
    }
    if (nTiles != nTilesExpected) {
        std::printf("  level %d of the viewer cache holds %d of its %d tiles\n", kMosaicLevel, nTiles, nTilesExpected);
        return 1;
    }
    std::printf("  viewer cache: %s (levels 2-%d, description %s)\n", strCache.c_str(), kMosaicLevel, strQit.c_str());
    std::printf("  wrote %s: level %d, %d tiles of %d x %d\n", strPng.c_str(), kMosaicLevel, nTiles, kCacheTile,
                kCacheTile);
    return 0;
}

} // namespace

OV_EXAMPLE_ROAD("imagecache", RoadImageCache);
