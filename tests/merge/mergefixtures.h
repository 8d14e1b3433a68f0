// Fixtures of the merge tests: flat-coloured Byte GeoTIFFs and flat Float32 elevation GeoTIFFs
// written with GDAL on the VT grid's tile edges, readers opened on them, and record reads of the
// merged pyramid through OVVRPImageAccessor.
#pragma once
#include "importfixtures.h"
#include "terrainfixtures.h"

#include "ovrasterdataaccessor.h"
#include "ovtestsupport.h"
#include "ovterraintilebag.h"
#include "ovvrpimageaccessor.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mergetest {

// Pixel bytes in tile order: blue, green, red (, alpha).
typedef std::array<unsigned char, 4> Bgra;

// Level-6 tiles are 5.625 degrees wide; a raster of 255 pixels per tile gets end level 6 from the
// image merge (255-sample tiles) and one of 33 pixels per tile from the terrain merge.
const double kTile6 = 5.625;
const double kImageRes6 = kTile6 / 255.0;
const double kTerrainRes6 = kTile6 / 33.0;

// Writes a north-up EPSG:4326 GeoTIFF covering tilesW x tilesH level-6 tiles from (west, south),
// every pixel of colour bgr (3 bands) or bgra (4 bands).
inline bool WriteFlatImage(const std::string& path, double west, double south, int tilesW, int tilesH, Bgra colour,
                           int bands = 3, double dRes = kImageRes6)
{
    const int w = static_cast<int>(tilesW * kTile6 / dRes + 0.5), h = static_cast<int>(tilesH * kTile6 / dRes + 0.5);
    return importtest::WriteGeoTiff(path, w, h, bands, west, south + tilesH * kTile6, dRes,
                                    [colour](int b, int, int) { return b < 3 ? colour[2 - b] : colour[3]; });
}

// The same with one Float32 band of constant elevation.
inline bool WriteFlatElevation(const std::string& path, double west, double south, int tilesW, int tilesH,
                               float value, double dRes = kTerrainRes6)
{
    const int w = static_cast<int>(tilesW * kTile6 / dRes + 0.5), h = static_cast<int>(tilesH * kTile6 / dRes + 0.5);
    return terraintest::WriteElevationTiff(path, w, h, west, south + tilesH * kTile6, dRes,
                                           [value](double, double) { return value; });
}

// A reader on a raster, nearest-neighbour, with ready tiles of nTileSize pixels.
inline std::unique_ptr<OVC::OVRasterDataAccessor> OpenReader(const std::string& path, int nTileSize = 16)
{
    std::unique_ptr<OVC::OVRasterDataAccessor> p(new OVC::OVRasterDataAccessor);
    p->SetResampling(OVC::OVRasterDataAccessor::RS_Nearest);
    p->SetReadyTileSize(nTileSize);
    p->Open(path.c_str());
    return p;
}

// A set of rasters named by one letter each ("<letter>.tif"), written into a folder of their own
// by the test's writer and opened with OpenReader.
struct RasterSet
{
    RasterSet(const std::string& strNames, int nTileSize, const std::function<bool(const ovtest::TempDir&)>& write)
        : names(strNames)
    {
        ok = write(dir);
        for (char n : names)
            readers.push_back(OpenReader(dir.file(std::string(1, n) + ".tif"), nTileSize));
    }
    OVC::OVRasterDataAccessor* get(char name) { return readers[names.find(name)].get(); }

    ovtest::TempDir dir;
    std::string names;
    bool ok = false;
    std::vector<std::unique_ptr<OVC::OVRasterDataAccessor>> readers;
};

// Pixel (row, col) of a tile as 4 bytes (alpha 255 for 3-byte tiles).
inline Bgra Pixel(const OVC::OVImageData& img, int r, int c)
{
    Bgra p = {0, 0, 0, 0};
    img.GetPixel(r, c, p.data(), 4);
    return p;
}

// The terrain bag record of (level, bag row, bag column), loaded; null without a record.
inline std::unique_ptr<OVC::OVTerrainTileBag> LoadBag(OVC::OVVRPImageAccessor& pyramid, int l, int br, int bc)
{
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (!pyramid.LoadRawData(l, br, bc, pData, nSize))
        return nullptr;
    std::unique_ptr<OVC::OVTerrainTileBag> pBag(new OVC::OVTerrainTileBag(l, br, bc));
    const bool ok = pBag->Load(pData, nSize) != 0;
    delete[] pData;
    return ok ? std::move(pBag) : nullptr;
}

} // namespace mergetest
