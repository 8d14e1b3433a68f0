// Terrain road: an ASCII elevation grid becomes a viewer terrain cache, and one level of that
// cache is drawn as a hillshaded grey-ramp picture.
//   hills.asc              the sample grid (401 x 401 posts over 110..112 E, 30..32 N)
//   cache/hills.qtt        the terrain cache description
//   cache/L/row/col.qttz   the bags of levels 6 to 11
//   level11.png            level 11 read back from its bags, cut to the grid (north up; dark
//                          low, light high, hillshaded from the north-west)
#include "ovexampleroads.h"
#include "ovdatasetterrainaccessor.h"
#include "ovfile.h"
#include "ovimgutility.h"
#include "ovterrainconverter.h"
#include "ovterraindataset.h"
#include "ovterraintilebag.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace OVC;

namespace {

const int kPosts = 401;
const double kWest = 110.0, kSouth = 30.0, kCell = 0.005;
const int kShowLevel = 11;
const int kPostsPerTile = OVTerrainConverter::kTileSize;

// Two hills, rolling ground and a valley with small ridges, in metres.
double SampleElevation(double lon, double lat)
{
    auto hill = [](double dx, double dy, double r) { return std::exp(-(dx * dx + dy * dy) / (r * r)); };
    double v = 1800.0 * hill(lon - 110.6, lat - 31.3, 0.35) + 1200.0 * hill(lon - 111.4, lat - 30.7, 0.25);
    v += 400.0 * std::sin(3.0 * (lon - kWest)) * std::cos(4.0 * (lat - kSouth));
    v -= 300.0 * hill(lon - 111.0, lat - 31.5, 0.6);
    v += 60.0 * std::sin(20.0 * lon + 7.0 * lat) * std::cos(17.0 * lat);
    return v + 500.0;
}

bool WriteGrid(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    std::fprintf(f, "ncols %d\nnrows %d\nxllcorner %.3f\nyllcorner %.3f\ncellsize %.3f\nNODATA_value -9999\n", kPosts,
                 kPosts, kWest, kSouth, kCell);
    for (int r = 0; r < kPosts; ++r) { // rows from north to south
        const double lat = kSouth + (kPosts - 1 - r) * kCell;
        for (int c = 0; c < kPosts; ++c)
            std::fprintf(f, c + 1 < kPosts ? "%.1f " : "%.1f\n", SampleElevation(kWest + c * kCell, lat));
    }
    return std::fclose(f) == 0;
}

// The elevations of a level's tiles inside a rectangle, as one south-up grid: neighbouring tiles
// share their edge posts, so each tile adds 32 x 32 posts.
struct Mosaic
{
    int nRow0 = 0, nCol0 = 0, nRows = 0, nCols = 0;
    // Posts kept, after the cut to the grid; until then the whole tiles.
    int nWidth = 0, nHeight = 0;
    int Width() const { return nWidth; }
    int Height() const { return nHeight; }
    std::vector<float> values;
};

bool ReadLevel(const std::string& cache, int L, const OVRect2d& rc, int nBagRows, int nBagCols, Mosaic& m)
{
    const double t = 360.0 / (1 << L);
    m.nCol0 = static_cast<int>(std::floor((rc.left + 180.0) / t));
    m.nRow0 = static_cast<int>(std::floor((rc.bottom + 180.0) / t));
    m.nCols = static_cast<int>(std::floor((rc.right + 180.0) / t)) - m.nCol0 + 1;
    m.nRows = static_cast<int>(std::floor((rc.top + 180.0) / t)) - m.nRow0 + 1;
    m.nWidth = m.nCols * (kPostsPerTile - 1) + 1;
    m.nHeight = m.nRows * (kPostsPerTile - 1) + 1;
    m.values.assign(static_cast<size_t>(m.Width()) * m.Height(), 0.0f);
    for (int tr = 0; tr < m.nRows; ++tr) {
        for (int tc = 0; tc < m.nCols; ++tc) {
            const int nRow = m.nRow0 + tr, nCol = m.nCol0 + tc;
            char path[1024];
            std::snprintf(path, sizeof path, "%s/%d/%d/%d.qttz", cache.c_str(), L, nRow / nBagRows, nCol / nBagCols);
            OVString bytes;
            if (!OVFile::ReadFileBytes(path, bytes, 64u << 20))
                return false;
            OVTerrainTileBag bag;
            if (!bag.Load(reinterpret_cast<const unsigned char*>(bytes.c_str()),
                          static_cast<unsigned int>(bytes.GetLength())))
                return false;
            for (int i = 0; i < kPostsPerTile; ++i)
                for (int j = 0; j < kPostsPerTile; ++j) {
                    const size_t y = static_cast<size_t>(tr) * (kPostsPerTile - 1) + i;
                    const size_t x = static_cast<size_t>(tc) * (kPostsPerTile - 1) + j;
                    m.values[y * m.Width() + x] =
                        static_cast<float>(bag.GetValue(nRow % nBagRows, nCol % nBagCols, i, j));
                }
        }
    }
    // Keep only the posts inside the grid: the tiles reach past it, and hold zeros there.
    const double dStep = t / (kPostsPerTile - 1);
    const double dWest = m.nCol0 * t - 180.0, dSouth = m.nRow0 * t - 180.0;
    const int x0 = static_cast<int>(std::ceil((rc.left - dWest) / dStep - 1e-9));
    const int x1 = static_cast<int>(std::floor((rc.right - dWest) / dStep + 1e-9));
    const int y0 = static_cast<int>(std::ceil((rc.bottom - dSouth) / dStep - 1e-9));
    const int y1 = static_cast<int>(std::floor((rc.top - dSouth) / dStep + 1e-9));
    if (x0 < 0 || y0 < 0 || x1 >= m.Width() || y1 >= m.Height() || x1 <= x0 || y1 <= y0)
        return false;
    std::vector<float> cut;
    cut.reserve(static_cast<size_t>(x1 - x0 + 1) * (y1 - y0 + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            cut.push_back(m.values[static_cast<size_t>(y) * m.Width() + x]);
    m.values.swap(cut);
    m.nWidth = x1 - x0 + 1;
    m.nHeight = y1 - y0 + 1;
    return true;
}

// Grey ramp from the lowest to the highest post, darkened by a hillshade lit from the north-west.
bool WriteHillshade(const Mosaic& m, double dPostMetres, const std::string& path)
{
    const int w = m.Width(), h = m.Height();
    const auto [lo, hi] = std::minmax_element(m.values.begin(), m.values.end());
    const double dMin = *lo, dRange = std::max(1.0, static_cast<double>(*hi - *lo));
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return static_cast<double>(m.values[static_cast<size_t>(y) * w + x]);
    };
    const double kAltitude = 45.0 * M_PI / 180.0;
    const double lx = -std::cos(kAltitude) / std::sqrt(2.0), ly = -lx, lz = std::sin(kAltitude);
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) { // row 0 is the south edge, as the encoder expects
        for (int x = 0; x < w; ++x) {
            // Heights exaggerated twenty times, so that gentle slopes still show.
            const double dzdx = 20.0 * (at(x + 1, y) - at(x - 1, y)) / (2 * dPostMetres);
            const double dzdy = 20.0 * (at(x, y + 1) - at(x, y - 1)) / (2 * dPostMetres);
            // Surface normal against the direction towards the light (x east, y north, z up).
            const double len = std::sqrt(dzdx * dzdx + dzdy * dzdy + 1.0);
            const double shade = std::max(0.0, (-dzdx * lx - dzdy * ly + lz) / len);
            const double grey = 60.0 + 195.0 * (at(x, y) - dMin) / dRange;
            const unsigned char v = static_cast<unsigned char>(std::clamp(grey * (0.35 + 0.65 * shade), 0.0, 255.0));
            unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = p[1] = p[2] = v;
        }
    }
    return OVImgUtility::SaveImageFile(pixels.data(), w, h, 24, path.c_str()) != 0;
}

int RoadTerrain(const std::string& outDir)
{
    const std::string grid = outDir + "/hills.asc";
    const std::string cache = outDir + "/cache";
    if (!WriteGrid(grid)) {
        std::printf("cannot write %s\n", grid.c_str());
        return 1;
    }
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);

    std::unique_ptr<OVTerrainDataset> dataset(OVAscallGridPump::Read(grid.c_str()));
    if (!dataset) {
        std::printf("the grid did not read back\n");
        return 1;
    }
    const OVRect2d rcGrid = dataset->GetBounds();
    auto* pSource = new OVDatasetTerrainAccessor();
    pSource->SetDataset(dataset.release());

    OVTerrainConverter conv;
    conv.SetSavePath(cache.c_str());
    conv.SetDestDataName("hills");
    conv.SetConverRange(rcGrid);
    conv.SetDestBeginLevel(6);
    conv.SetDestEndLevel(kShowLevel);
    conv.SetScale(1.0f);
    conv.AddTerrainAccessor(pSource);
    conv.Convert();
    if (conv.GetFailedBagCount() != 0 || conv.GetDestEndLevel() < kShowLevel) {
        std::printf("conversion failed (%d bags not written, end level %d)\n", conv.GetFailedBagCount(),
                    conv.GetDestEndLevel());
        return 1;
    }
    std::printf("terrain cache %s: levels %d..%d, description %s/hills.qtt\n", cache.c_str(), conv.GetDestBeginLevel(),
                conv.GetDestEndLevel(), cache.c_str());

    Mosaic mosaic;
    if (!ReadLevel(cache, kShowLevel, rcGrid, conv.GetBagSubRows(), conv.GetBagSubCols(), mosaic)) {
        std::printf("level %d did not read back from its bags\n", kShowLevel);
        return 1;
    }
    const double dPostMetres = 360.0 / (1 << kShowLevel) / (kPostsPerTile - 1) * 111320.0;
    const std::string png = outDir + "/level" + std::to_string(kShowLevel) + ".png";
    if (!WriteHillshade(mosaic, dPostMetres, png)) {
        std::printf("cannot write %s\n", png.c_str());
        return 1;
    }
    std::printf("level %d: %d x %d tiles, picture %s (%d x %d)\n", kShowLevel, mosaic.nCols, mosaic.nRows,
                png.c_str(), mosaic.Width(), mosaic.Height());
    return 0;
}

} // namespace

OV_EXAMPLE_ROAD("terrain", RoadTerrain);
