// Builders of NASA-layout terrain fixtures: a description file and raw tile files of 16-bit
// little-endian samples (row 0 at the north edge).
#pragma once
#include <functional>
#include <string>

namespace terraintest {

struct NasaDescription
{
    std::string name = "dem";
    std::string fileSize = "5";
    std::string fileExt = "bil";
    std::string localPath = "./tiles/";
    std::string netPath = "";
    std::string l0 = "32";
    double west = -180, east = 180, south = -90, north = 90;
    int levelBegin = 0, levelEnd = 0;
    // Extra text inserted right after <DataDefine> (for out-of-order fields).
    std::string prefix;
};

// Writes the description (children in the usual order) and returns its path.
std::string WriteNasaDescription(const std::string& dir, const NasaDescription& d);

// Path of a tile file below a data directory.
std::string NasaTilePath(const std::string& dataDir, int level, int row, int col, const std::string& ext = "bil");

// The bytes of an S x S tile whose sample at (file row r, column c) is value(r, c).
std::string NasaTileBytes(int S, const std::function<short(int r, int c)>& value);

// Writes a tile file (making its folders).
void WriteNasaTile(const std::string& dataDir, int level, int row, int col, int S,
                   const std::function<short(int r, int c)>& value, const std::string& ext = "bil");

} // namespace terraintest
