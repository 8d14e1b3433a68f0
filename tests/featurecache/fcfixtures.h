// Fixtures of the feature cache tests: point layers written by OGR, features built in code, and
// readers that take a written cache apart (tile files and the description) with our XML cursor.
#pragma once
#include "ovfeature.h"
#include "ovgeomarker.h"
#include "ovgeomodel.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace fctest {

struct PointItem
{
    std::string name;
    double lon;
    double lat;
    std::string model; // value of the "model" attribute ("" = none)
};

// A point layer (EPSG:4326) with a "name" field and, when any item names one, a "model" field.
bool WritePointLayer(const std::string& driver, const std::string& path, const std::vector<PointItem>& items);

// A feature holding a marker at (lon, lat, z) of the type, or a geometry-less feature.
std::unique_ptr<OVC::OVFeature> MakeMarker(double lon, double lat, const std::string& name = "", int nType = 300,
                                           double z = 0.0, OVC::AltitudeMode eMode = OVC::AM_ClampToGround);

// A one-triangle model whose box spans dSize metres east and north and dHeight up, with one
// material naming strTexture ("" for none).
std::unique_ptr<OVC::OVGeoModel> MakeModel(double dSize, double dHeight, const std::string& strTexture = "");

struct TileFeature
{
    long long id = 0;
    std::string name;
    int type = 0;
    double lon = 0.0, lat = 0.0;
    std::string modelFile;
};

struct Tile
{
    int level = 0, row = 0, col = 0;
    int count = -1;      // "Count" as written
    int elements = 0;    // "Feature" elements
    std::vector<TileFeature> features;
};

typedef std::tuple<int, int, int> TileKey; // level, row, column

// Every "<level>/<row>/<col>.xft" file below the folder, parsed.
std::map<TileKey, Tile> ReadTiles(const std::string& folder);
// Every regular file below the folder, as paths relative to it.
std::vector<std::string> ListFiles(const std::string& folder);

// The description's values as written.
struct Description
{
    bool ok = false;
    std::vector<std::string> childOrder;
    std::map<std::string, std::string> text;  // direct children's text
    std::map<std::string, std::string> range; // children of "Range"
    int levelsElements = 0;
    int levelsCount = -1;
    std::vector<std::vector<int>> levels;     // Level, BeginCol, EndCol, BeginRow, EndRow
    int dataPathsElements = 0;
    std::vector<std::pair<std::string, std::string>> dataPaths; // source, folder
};
Description ReadDescription(const std::string& path);

// The tile the VT rules give a point at a level (row and column counted from -180).
TileKey TileOf(double lon, double lat, int level);

} // namespace fctest
