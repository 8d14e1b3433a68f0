/*
 * Writes input files for terrain tests: an XML description and raw tiles of 16-bit samples. One
 * function fixes a tile's path, another its bytes, and WriteNasaTile joins them and creates the
 * folders. The description's folder must exist beforehand.
 */
#include "nasafixture.h"

#include "ovtestsupport.h"

#include <cstdio>
#include <filesystem>

namespace terraintest {

std::string WriteNasaDescription(const std::string& dir, const NasaDescription& d)
{
    // %g keeps six significant digits, so a bound of 123.456789 is written as 123.457.
    char range[512];
    snprintf(range, sizeof range,
             "<Range><west>%g</west><east>%g</east><south>%g</south><north>%g</north>"
             "<levelBegin>%d</levelBegin><levelEnd>%d</levelEnd></Range>",
             d.west, d.east, d.south, d.north, d.levelBegin, d.levelEnd);
    // Strings go in unescaped, so prefix can carry whole elements; l0 fills both the latitude and
    // longitude fields.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<DataDefine>" + d.prefix + "<Name>" + d.name +
                            "</Name><FileSize>" + d.fileSize + "</FileSize><FileExt>" + d.fileExt +
                            "</FileExt><LocalPath>" + d.localPath + "</LocalPath><NetPath>" + d.netPath +
                            "</NetPath><L0LatDeg>" + d.l0 + "</L0LatDeg><L0LonDeg>" + d.l0 + "</L0LonDeg>" + range +
                            "</DataDefine>\n";
    const std::string path = dir + "/dem.xml";
    ovtest::WriteFileBytes(path, xml);
    return path;
}

std::string NasaTilePath(const std::string& dataDir, int level, int row, int col, const std::string& ext)
{
    char buf[128];
    // Level 3, row 12, column 5 gives /3/0012/0012_0005. and then ext, which carries no dot
    // itself.
    snprintf(buf, sizeof buf, "/%d/%04d/%04d_%04d.", level, row, row, col);
    return dataDir + buf + ext;
}

std::string NasaTileBytes(int S, const std::function<short(int r, int c)>& value)
{
    std::string bytes(static_cast<size_t>(S) * S * 2, '\0');
    for (int r = 0; r < S; ++r)
        for (int c = 0; c < S; ++c) {
            // Samples are stored low byte first whatever the host's order: -2 becomes 0xFFFE,
            // written as FE FF.
            const unsigned short v = static_cast<unsigned short>(value(r, c));
            bytes[2 * (r * S + c)] = static_cast<char>(v & 0xFF);
            bytes[2 * (r * S + c) + 1] = static_cast<char>(v >> 8);
        }
    return bytes;
}

void WriteNasaTile(const std::string& dataDir, int level, int row, int col, int S,
                   const std::function<short(int r, int c)>& value, const std::string& ext)
{
    const std::string path = NasaTilePath(dataDir, level, row, col, ext);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ovtest::WriteFileBytes(path, NasaTileBytes(S, value));
}

} // namespace terraintest
