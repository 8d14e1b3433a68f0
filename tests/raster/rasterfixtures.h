// Raster and vector fixtures written with GDAL/OGR inside the tests.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace rastertest {

struct RasterSpec
{
    std::string path;
    std::string srs;          // "EPSG:n", or "" for none
    double gt[6] = {0, 1, 0, 0, 0, -1};
    int width = 0;
    int height = 0;
    int bands = 1;
    bool isFloat = false;     // Float32 bands, else Byte
    bool hasNoData = false;
    double noData = 0.0;
    bool lastBandIsAlpha = false;
    std::string driver = "GTiff";
    // value(band 0-based, row from the north, column)
    std::function<double(int, int, int)> value;
};

// Writes the raster; false when GDAL cannot.
bool WriteRaster(const RasterSpec& spec);

// Truncates a file to nBytes.
void TruncateFile(const std::string& path, long nBytes);

} // namespace rastertest
