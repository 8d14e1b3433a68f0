// Raster and vector fixtures written with GDAL/OGR inside the tests.
#pragma once
#include <ogr_core.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rastertest {

struct RasterLayout
{
    std::string path;
    std::string srs;          // "EPSG:n", or "" for none
    double gt[6] = {0, 1, 0, 0, 0, -1};
    int width = 0;
    int height = 0;
    int bands = 1;
    bool isFloat = false;     // Float32 bands, else Byte
    int dataType = 0;         // a GDALDataType that overrides isFloat (values pass as doubles); 0 none
    bool hasNoData = false;
    double noData = 0.0;
    bool lastBandIsAlpha = false;
    std::string driver = "GTiff";
    // value(band 0-based, row from the north, column)
    std::function<double(int, int, int)> value;
};

// A north-up raster of square pixels: origin (x0, y0) at its north-west corner, pixel edge
// dStep in the CRS's units; value still to be set.
RasterLayout NorthUpLayout(const std::string& path, const std::string& srs, double x0, double y0, double dStep, int nWidth,
                       int nHeight, int nBands);

// Writes the raster; false when GDAL cannot.
bool WriteRaster(const RasterLayout& layout);

// One feature of a vector fixture: its "name", its geometry as WKT (null: none) and, when the
// layer has a "model" field, that field's value ("" leaves it unset).
struct VectorItem
{
    VectorItem(std::string n, const char* w, std::string m = std::string()) : name(std::move(n)), wkt(w), model(std::move(m)) {}
    std::string name;
    const char* wkt = nullptr;
    std::string model;
};

// Writes one layer "things" with the fields name (text), height (10, 20, ... in order), ratio
// (real, never set) and, with bModelField, model; szEpsg null writes no CRS.
bool WriteLayer(const std::string& driver, const std::string& path, const char* szEpsg, OGRwkbGeometryType eType,
                const std::vector<VectorItem>& features, bool bModelField = false);

// Truncates a file to nBytes.
void TruncateFile(const std::string& path, long nBytes);

} // namespace rastertest
