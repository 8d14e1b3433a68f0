// GeoTIFF writers of the benchmarks: north-up EPSG:4326 rasters of a band pattern or a surface,
// written with GDAL into a file the caller names (and removes).
#pragma once
#include <gdal.h>
#include <ogr_srs_api.h>

#include <functional>
#include <string>
#include <vector>

namespace benchraster {

// A north-up GeoTIFF of w x h pixels of type eType and nBands bands whose north-west corner is
// (west, north), square pixels of dRes degrees; fill(band 0-based, row from the north, row
// buffer of w values of eType) supplies each row.
inline bool WriteTiff(const std::string& path, int w, int h, int nBands, GDALDataType eType, double west,
                      double north, double dRes, const std::function<void(int, int, void*)>& fill)
{
    GDALAllRegister();
    GDALDriverH hDrv = GDALGetDriverByName("GTiff");
    GDALDatasetH hDS = hDrv ? GDALCreate(hDrv, path.c_str(), w, h, nBands, eType, nullptr) : nullptr;
    if (!hDS)
        return false;
    double gt[6] = {west, dRes, 0.0, north, 0.0, -dRes};
    GDALSetGeoTransform(hDS, gt);
    OGRSpatialReferenceH hSRS = OSRNewSpatialReference(nullptr);
    OSRSetFromUserInput(hSRS, "EPSG:4326");
    GDALSetSpatialRef(hDS, hSRS);
    OSRDestroySpatialReference(hSRS);
    std::vector<unsigned char> row(static_cast<size_t>(w) * GDALGetDataTypeSizeBytes(eType));
    bool ok = true;
    for (int b = 0; b < nBands && ok; ++b)
        for (int r = 0; r < h && ok; ++r) {
            fill(b, r, row.data());
            ok = GDALRasterIO(GDALGetRasterBand(hDS, b + 1), GF_Write, 0, r, w, 1, row.data(), w, 1, eType, 0, 0) ==
                 CE_None;
        }
    GDALClose(hDS);
    return ok;
}

// A Byte raster whose pixel (band, row from the north, col) is value(band, row, col).
inline bool WriteByteTiff(const std::string& path, int w, int h, int nBands, double west, double north, double dRes,
                          const std::function<unsigned char(int, int, int)>& value)
{
    return WriteTiff(path, w, h, nBands, GDT_Byte, west, north, dRes, [&](int b, int r, void* p) {
        unsigned char* row = static_cast<unsigned char*>(p);
        for (int c = 0; c < w; ++c)
            row[c] = value(b, r, c);
    });
}

// A Float32 elevation raster whose pixel (row from the north, col) is value(row, col).
inline bool WriteElevationTiff(const std::string& path, int w, int h, double west, double north, double dRes,
                               const std::function<double(int, int)>& value)
{
    return WriteTiff(path, w, h, 1, GDT_Float32, west, north, dRes, [&](int, int r, void* p) {
        float* row = static_cast<float*>(p);
        for (int c = 0; c < w; ++c)
            row[c] = static_cast<float>(value(r, c));
    });
}

} // namespace benchraster
