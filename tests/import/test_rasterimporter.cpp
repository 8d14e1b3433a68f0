// Raster import into VRP image pyramids: GeoTIFFs written with GDAL read back through the pyramid
// reader, the coarser levels, the level range, preconditions, progress, cancel and damaged reads.
#include "importfixtures.h"
#include "ovrasterimporter.h"
#include "ovstream.h"
#include "ovtestsupport.h"
#include "../../src/orvanebuilder/core/internal/ovvrpindex.h"
#include "ovutility.h"
#include "ovvrpheader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace OVC;
using importtest::PixelAt;
using importtest::PyramidReader;
using importtest::ScriptedReader;

namespace {

// 512 x 512 pixels over (22.5, 22.5)-(67.5, 67.5): a pixel is exactly one sample of a level-4
// tile of 256 samples, so the reader picks levels 0..4; level 4 holds tiles rows/cols 9..10
// (row and column 11 start on the raster's north and east edges and stay empty).
const double kWest = 22.5, kNorth = 67.5, kRes = 45.0 / 512;
const int kPixels = 512;

struct GeoTiffPyramid
{
    GeoTiffPyramid(int bands)
    {
        tif = dir.file("src.tif");
        vrp = dir.file("out.vrp");
        ok = importtest::WriteGeoTiff(tif, kPixels, kPixels, bands, kWest, kNorth, kRes) &&
             reader.Open(tif.c_str()) != 0;
    }
    unsigned char Import()
    {
        importer.SetRasterDataAccessor(&reader);
        importer.SetSavePath(vrp.c_str());
        return importer.ImportToVRPImage();
    }
    ovtest::TempDir dir;
    std::string tif, vrp;
    bool ok = false;
    OVRasterDataAccessor reader;
    OVRasterImporter importer;
};

// The pyramids of the 3- and 4-band GeoTIFFs, imported once for the tests that only read them.
// The host asks for 4 x 4 bags and jpg tiles; the importer writes 1 x 1 bags and its own type.
GeoTiffPyramid& SharedPyramid(int bands)
{
    static std::map<int, std::unique_ptr<GeoTiffPyramid>> pyramids;
    std::unique_ptr<GeoTiffPyramid>& p = pyramids[bands];
    if (!p) {
        p.reset(new GeoTiffPyramid(bands));
        p->importer.SetTileBagInfo(4, 4);
        p->importer.SetTileFileType(TFT_JPG);
        p->ok = p->ok && p->Import() == 1;
    }
    return *p;
}

// Bounds of the scripted reader: the same tile layout as the GeoTIFF above.
OVRect2d ScriptBounds()
{
    return OVRect2d(kWest, kNorth, kNorth, kWest);
}

// Count of positions of all levels of a pyramid over the bounds.
uint64_t TotalTiles(const OVRect2d& rc, int b, int e)
{
    return OVUtility::CalcVTLatLonGridTotalTiles(rc, b, e, 1, 1);
}

// The alpha-weighted mean of a 2 x 2 block, as the pyramid's 2 x 2 reduction defines it.
std::vector<int> ExpectedReduction(const std::vector<std::vector<unsigned char>>& px, int nPixel)
{
    std::vector<int> out(static_cast<size_t>(nPixel), 0);
    if (nPixel == 3) {
        for (int k = 0; k < 3; ++k)
            out[k] = static_cast<int>(std::lround((px[0][k] + px[1][k] + px[2][k] + px[3][k]) / 4.0));
        return out;
    }
    double a = 0.0, sum[3] = {0, 0, 0};
    for (const auto& p : px) {
        a += p[3];
        for (int k = 0; k < 3; ++k)
            sum[k] += double(p[3]) * p[k];
    }
    for (int k = 0; k < 3; ++k)
        out[k] = a > 0 ? static_cast<int>(std::lround(sum[k] / a)) : 0;
    out[3] = static_cast<int>(std::lround(a / 4.0));
    return out;
}

struct ReductionError
{
    int worst = 1000;
    double mean = 1000.0;
};

// Largest and mean difference between a parent tile and the 2 x 2 reduction of the mosaic of its
// four children as read back (missing children count as zero pixels).
ReductionError CompareWithReduction(PyramidReader& pyr, int l, int r, int c, int t)
{
    ReductionError err;
    std::unique_ptr<OVImageData> parent = pyr.Tile(l, r, c);
    if (!parent)
        return err;
    const int nPixel = parent->GetPixelSize();
    std::unique_ptr<OVImageData> kids[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            kids[i][j] = pyr.Tile(l + 1, 2 * r + i, 2 * c + j);
    int worst = 0;
    double sum = 0.0;
    for (int y = 0; y < t; ++y)
        for (int x = 0; x < t; ++x) {
            std::vector<std::vector<unsigned char>> block;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int my = 2 * y + dy, mx = 2 * x + dx;
                    const OVImageData* kid = kids[my / t][mx / t].get();
                    std::vector<unsigned char> p(4, 0);
                    if (kid)
                        kid->GetPixel(my % t, mx % t, p.data(), 4);
                    block.push_back(p);
                }
            const std::vector<int> want = ExpectedReduction(block, nPixel);
            const std::vector<unsigned char> got = PixelAt(*parent, y, x);
            for (int k = 0; k < nPixel; ++k) {
                worst = std::max(worst, std::abs(int(got[k]) - want[k]));
                sum += std::abs(int(got[k]) - want[k]);
            }
        }
    err.worst = worst;
    err.mean = sum / (double(t) * t * nPixel);
    return err;
}

int g_reports = 0;
std::vector<double> g_fractions;
int g_cancelAt = 0;

void RecordProgress(int64_t user, double dFraction, OVString)
{
    g_fractions.push_back(dFraction);
    ++g_reports;
    if (g_cancelAt > 0 && g_reports == g_cancelAt)
        reinterpret_cast<OVRasterImporter*>(user)->SetEscape(1);
}

void ResetProgress(int nCancelAt)
{
    g_reports = 0;
    g_fractions.clear();
    g_cancelAt = nCancelAt;
}

// An importer of 16-sample tiles over a scripted reader, writing dir/out.vrp.
struct ScriptedRun
{
    explicit ScriptedRun(ScriptedReader& reader, bool bProgress = false, int nCancelAt = 0)
    {
        importer.SetTileSampleSize(16);
        importer.SetRasterDataAccessor(&reader);
        importer.SetSavePath(path().c_str());
        if (bProgress) {
            importer.SetGetProgressInfoFunc(RecordProgress, reinterpret_cast<int64_t>(&importer));
            ResetProgress(nCancelAt);
        }
    }
    std::string path() const { return dir.file("out.vrp"); }
    ovtest::TempDir dir;
    OVRasterImporter importer;
};

// Index entries of a pyramid file keyed by (level, row, col), from its own header.
std::map<std::tuple<int, int, int>, std::pair<uint64_t, uint32_t>> ReadEntries(const std::string& path)
{
    std::map<std::tuple<int, int, int>, std::pair<uint64_t, uint32_t>> out;
    OVFStream s;
    if (!s.Open(path.c_str(), 2))
        return out;
    OVVRPHeader h;
    if (!h.Load(s))
        return out;
    OVArray<OVLeveIndexlInfo> table;
    OVVRPIndex::BuildLevelTable(table, h);
    for (int l = h.m_nBeginLevel; l <= h.m_nEndLevel; ++l)
        for (int r = table[l].nBeginRow; r <= table[l].nEndRow; ++r)
            for (int c = table[l].nBeginCol; c <= table[l].nEndCol; ++c) {
                uint64_t pos = 0;
                unsigned int n = 0;
                OVVRPIndex::ReadEntry(s, s.GetLength(), OVVRPIndex::GetEntryPos(table, l, r, c), pos, n);
                out[std::make_tuple(l, r, c)] = std::make_pair(pos, n);
            }
    return out;
}

} // namespace

TEST(RasterImporter, GeoTiffTilesMatchGdalResampling)
{
    GeoTiffPyramid& g = SharedPyramid(3);
    ASSERT_TRUE(g.ok);

    PyramidReader pyr(g.vrp);
    ASSERT_EQ(pyr.accessor.IsDataLoaded(), 1);
    const OVVRPHeader& h = pyr.accessor.GetVRPHeader();
    EXPECT_EQ(h.m_eTileFileType, TFT_VMI);
    EXPECT_EQ(pyr.accessor.GetTileFileExt(), OVString("vmi"));
    EXPECT_EQ(h.m_nBagSubRows, 1);
    EXPECT_EQ(h.m_nBagSubCols, 1);
    EXPECT_EQ(h.m_nBeginLevel, 0);
    EXPECT_EQ(h.m_nEndLevel, 4);
    EXPECT_EQ(h.m_eGeoGridType, GGT_VTLatLon);
    EXPECT_EQ(h.m_eGeoReferenceType, GRT_LatLon);
    EXPECT_NEAR(h.m_dWest, kWest, 1e-9);
    EXPECT_NEAR(h.m_dNorth, kNorth, 1e-9);
    EXPECT_NEAR(h.m_dEast, kNorth, 1e-9);
    EXPECT_NEAR(h.m_dSouth, kWest, 1e-9);

    for (int r = 9; r <= 10; ++r)
        for (int c = 9; c <= 10; ++c) {
            SCOPED_TRACE(testing::Message() << "tile 4/" << r << "/" << c);
            std::unique_ptr<OVImageData> tile = pyr.Tile(4, r, c);
            ASSERT_TRUE(tile);
            ASSERT_EQ(tile->GetWidth(), 256);
            ASSERT_EQ(tile->GetPixelSize(), 3);
            std::unique_ptr<OVImageData> ref = importtest::GdalReference(g.tif, OVMath::CalcTileBounds(4, r, c), 256);
            ASSERT_TRUE(ref);
            EXPECT_LT(importtest::MeanColourDiff(*tile, *ref), 2.0);
            for (const auto& pos : {std::make_pair(0, 0), std::make_pair(255, 255), std::make_pair(17, 200),
                                    std::make_pair(128, 64)}) {
                const std::vector<unsigned char> a = PixelAt(*tile, pos.first, pos.second);
                const std::vector<unsigned char> b = PixelAt(*ref, pos.first, pos.second);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(a[k], b[k], 8) << "pixel " << pos.first << "," << pos.second << " byte " << k;
            }
        }
    // Row 0 is south: the north-west pixel of the raster is the last row of tile 4/10/9.
    std::unique_ptr<OVImageData> nw = pyr.Tile(4, 10, 9);
    ASSERT_TRUE(nw);
    const std::vector<unsigned char> p = PixelAt(*nw, 255, 0);
    EXPECT_NEAR(p[2], importtest::PatternValue(0, 0, 0), 8);
    EXPECT_NEAR(p[1], importtest::PatternValue(1, 0, 0), 8);
    EXPECT_NEAR(p[0], importtest::PatternValue(2, 0, 0), 8);
    // Tiles that start on the raster's north or east edge hold nothing.
    EXPECT_FALSE(pyr.Has(4, 11, 9));
    EXPECT_FALSE(pyr.Has(4, 9, 11));
    // Every coarser level down to 0 is there.
    EXPECT_TRUE(pyr.Has(3, 4, 4));
    EXPECT_TRUE(pyr.Has(2, 2, 2));
    EXPECT_TRUE(pyr.Has(1, 1, 1));
    EXPECT_TRUE(pyr.Has(0, 0, 0));
    // Nothing but the pyramid is written.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(g.dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"out.vrp", "src.tif"}));
}

TEST(RasterImporter, FourBandRasterGivesPngTilesWithAlpha)
{
    GeoTiffPyramid& g = SharedPyramid(4);
    ASSERT_TRUE(g.ok);
    PyramidReader pyr(g.vrp);
    EXPECT_EQ(pyr.accessor.GetVRPHeader().m_eTileFileType, TFT_PNG);
    EXPECT_EQ(pyr.accessor.GetTileFileExt(), OVString("png"));
    std::unique_ptr<OVImageData> tile = pyr.Tile(4, 9, 10);
    ASSERT_TRUE(tile);
    ASSERT_EQ(tile->GetPixelSize(), 4);
    std::unique_ptr<OVImageData> ref = importtest::GdalReference(g.tif, OVMath::CalcTileBounds(4, 9, 10), 256);
    ASSERT_TRUE(ref);
    EXPECT_LT(importtest::MeanColourDiff(*tile, *ref), 0.5);
    for (const auto& pos : {std::make_pair(3, 5), std::make_pair(250, 100)}) {
        const std::vector<unsigned char> a = PixelAt(*tile, pos.first, pos.second);
        const std::vector<unsigned char> b = PixelAt(*ref, pos.first, pos.second);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a[k], b[k], 1);
        EXPECT_EQ(a[3], 200);
    }
}

TEST(RasterImporter, CoarserLevelsAreTheReductionOfTheirChildren)
{
    for (int bands : {3, 4}) {
        SCOPED_TRACE(testing::Message() << bands << " bands");
        GeoTiffPyramid& g = SharedPyramid(bands);
        ASSERT_TRUE(g.ok);
        PyramidReader pyr(g.vrp);
        // png tiles are exact up to rounding; vmi (JPEG) tiles are judged by their mean, since JPEG
        // rings at the sharp border of a missing child.
        const int worst = bands == 3 ? 255 : 1;
        const double mean = bands == 3 ? 2.0 : 0.5;
        const int tiles[][3] = {{3, 4, 4}, {3, 4, 5}, {3, 5, 4}, {3, 5, 5}, {2, 2, 2}, {1, 1, 1}, {0, 0, 0}};
        for (const auto& k : tiles) {
            const ReductionError e = CompareWithReduction(pyr, k[0], k[1], k[2], 256);
            EXPECT_LE(e.worst, worst) << "tile " << k[0] << "/" << k[1] << "/" << k[2];
            EXPECT_LT(e.mean, mean) << "tile " << k[0] << "/" << k[1] << "/" << k[2];
        }
    }
}

TEST(RasterImporter, MissingChildrenLeaveClearQuarters)
{
    // Each level-3 parent has one child: 3/4/4 only its north-east one (4/9/9), 3/5/5 only its
    // south-west one (4/10/10). The parents are built one after another from the same mosaic.
    for (int bands : {3, 4}) {
        SCOPED_TRACE(testing::Message() << bands << " bands");
        GeoTiffPyramid& g = SharedPyramid(bands);
        ASSERT_TRUE(g.ok);
        PyramidReader pyr(g.vrp);
        struct Case { int r, c, presentQuarterRow, presentQuarterCol; };
        for (const Case& k : {Case{4, 4, 1, 1}, Case{4, 5, 1, 0}, Case{5, 4, 0, 1}, Case{5, 5, 0, 0}}) {
            std::unique_ptr<OVImageData> parent = pyr.Tile(3, k.r, k.c);
            ASSERT_TRUE(parent);
            for (int qr = 0; qr < 2; ++qr)
                for (int qc = 0; qc < 2; ++qc) {
                    // The quarter's centre, away from JPEG's blur over the quarter border.
                    const std::vector<unsigned char> p = PixelAt(*parent, qr * 128 + 64, qc * 128 + 64);
                    const bool present = qr == k.presentQuarterRow && qc == k.presentQuarterCol;
                    const int maxColour = std::max({int(p[0]), int(p[1]), int(p[2])});
                    if (present) {
                        EXPECT_GT(maxColour, 20) << k.r << "/" << k.c << " quarter " << qr << qc;
                    } else {
                        EXPECT_LE(maxColour, 3) << k.r << "/" << k.c << " quarter " << qr << qc;
                        if (bands == 4) {
                            EXPECT_EQ(p[3], 0);
                        }
                    }
                }
        }
    }
}

TEST(RasterImporter, BeginEqualToEndWritesOnlyTheFinestLevel)
{
    GeoTiffPyramid g(3);
    ASSERT_TRUE(g.ok);
    g.reader.SetPresetLevels(3, 3);
    ASSERT_EQ(g.Import(), 1);
    const std::string bytes = ovtest::ReadFileBytes(g.vrp);
    // Level 3 alone: rows and columns 4..5, four entries.
    uint64_t indexSize = 0;
    for (int i = 7; i >= 0; --i)
        indexSize = (indexSize << 8) | static_cast<unsigned char>(bytes.at(180 + i));
    EXPECT_EQ(indexSize, 4u * 12u);
    PyramidReader pyr(g.vrp);
    EXPECT_EQ(pyr.accessor.GetVRPHeader().m_nBeginLevel, 3);
    EXPECT_EQ(pyr.accessor.GetVRPHeader().m_nEndLevel, 3);
    for (int r = 4; r <= 5; ++r)
        for (int c = 4; c <= 5; ++c)
            EXPECT_TRUE(pyr.Has(3, r, c));
    // The file ends with the last record.
    uint64_t end = 0;
    for (const auto& e : ReadEntries(g.vrp))
        end = std::max<uint64_t>(end, e.second.first + e.second.second);
    EXPECT_EQ(end, bytes.size());
}

TEST(RasterImporter, PreconditionsWriteNothing)
{
    struct Case
    {
        const char* name;
        std::function<unsigned char(OVRasterImporter&)> run;
    };
    ScriptedReader noBands(ScriptBounds(), 0, 0, 4);
    ScriptedReader good(ScriptBounds(), 3, 0, 4);
    OVRasterDataAccessor closed;
    const std::vector<Case> cases = {
        {"no reader", [](OVRasterImporter& im) { return im.ImportToVRPImage(); }},
        {"reader not open", [&](OVRasterImporter& im) { im.SetRasterDataAccessor(&closed); return im.ImportToVRPImage(); }},
        {"no band", [&](OVRasterImporter& im) { im.SetRasterDataAccessor(&noBands); return im.ImportToVRPImage(); }},
        {"convert flag cleared",
         [&](OVRasterImporter& im) {
             im.SetRasterDataAccessor(&good);
             im.SetConvertToLatLon(0);
             return im.ImportToVRPImage();
         }},
        {"tile size 0",
         [&](OVRasterImporter& im) {
             im.SetRasterDataAccessor(&good);
             im.SetTileSampleSize(0);
             return im.ImportToVRPImage();
         }},
        {"terrain run, no band",
         [&](OVRasterImporter& im) { im.SetRasterDataAccessor(&noBands); return im.ImportToVRPTerrain(); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ovtest::TempDir dir;
        OVRasterImporter importer;
        importer.SetSavePath(dir.file("out.vrp").c_str());
        EXPECT_EQ(k.run(importer), 0);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.vrp")));
    }
    // The convert flag sets the georeference type whatever its value.
    OVRasterImporter importer;
    importer.SetGeoReferenceType(GRT_None);
    importer.SetConvertToLatLon(0);
    EXPECT_EQ(importer.m_vrpHeader.m_eGeoReferenceType, GRT_LatLon);
}

TEST(RasterImporter, AsksForTheLevelsOf256SampleTilesAndReportsEveryPosition)
{
    ScriptedReader reader(ScriptBounds(), 3, 2, 4);
    ScriptedRun run(reader, true);
    ASSERT_EQ(run.importer.ImportToVRPImage(), 1);
    EXPECT_EQ(reader.askedTileSize, 256);
    EXPECT_EQ(reader.askedSpan, 5);
    const uint64_t total = TotalTiles(ScriptBounds(), 2, 4);
    ASSERT_EQ(g_fractions.size(), total + 1);
    for (size_t i = 0; i < total; ++i)
        EXPECT_DOUBLE_EQ(g_fractions[i], double(i) / double(total));
    EXPECT_EQ(g_fractions.back(), 1.0);
    // The finest level is read position by position: 3 x 3 at level 4.
    EXPECT_EQ(reader.calls, 9);
    PyramidReader pyr(run.path());
    std::unique_ptr<OVImageData> tile = pyr.Tile(4, 10, 9);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->GetWidth(), 16);
    EXPECT_NEAR(PixelAt(*tile, 5, 5)[0], 40 + 100, 4);
    EXPECT_NEAR(PixelAt(*tile, 5, 5)[1], 40 + 90, 4);
}

TEST(RasterImporter, CancelDuringTheFinestLevelKeepsWhatWasWritten)
{
    ScriptedReader reader(ScriptBounds(), 3, 0, 4);
    ScriptedRun run(reader, true, 3);
    EXPECT_EQ(run.importer.ImportToVRPImage(), 0);
    EXPECT_EQ(reader.calls, 3);
    EXPECT_EQ(g_reports, 3);
    int records = 0;
    for (const auto& e : ReadEntries(run.path())) {
        if (e.second.second == 0)
            continue;
        ++records;
        EXPECT_EQ(std::get<0>(e.first), 4);
    }
    // Positions 4/9/9, 4/9/10 and 4/9/11 were read; 4/9/11 holds data in the script too.
    EXPECT_EQ(records, 3);
    PyramidReader pyr(run.path());
    EXPECT_TRUE(pyr.Tile(4, 9, 10));
    // The flag stays set: the next run stops at once.
    EXPECT_EQ(run.importer.ImportToVRPImage(), 0);
    EXPECT_EQ(reader.calls, 3);
}

TEST(RasterImporter, CancelDuringTheCoarserLevelsFinishesThemWithoutTheLastReport)
{
    // Levels 2..4: nine finest positions, then four at level 3 and one at level 2; the flag is set
    // at the first level-3 report.
    ScriptedReader reader(ScriptBounds(), 3, 2, 4);
    ScriptedRun run(reader, true, 10);
    EXPECT_EQ(run.importer.ImportToVRPImage(), 1);
    EXPECT_EQ(g_reports, 14);
    EXPECT_LT(g_fractions.back(), 1.0);
    PyramidReader pyr(run.path());
    EXPECT_TRUE(pyr.Has(3, 5, 5));
    EXPECT_TRUE(pyr.Has(2, 2, 2));
}

TEST(RasterImporter, FailedReadsLeaveOnlyTheRecordsWritten)
{
    ScriptedReader reader(ScriptBounds(), 3, 3, 4);
    reader.failFromCall = 5;
    ScriptedRun run(reader);
    EXPECT_EQ(run.importer.ImportToVRPImage(), 0);
    EXPECT_EQ(reader.calls, 9);
    PyramidReader pyr(run.path());
    // Level 4 positions in reading order: row 9 cols 9..11, row 10 cols 9..11, row 11 ...
    EXPECT_TRUE(pyr.Has(4, 9, 9));
    EXPECT_TRUE(pyr.Has(4, 9, 11));
    EXPECT_TRUE(pyr.Has(4, 10, 9));
    EXPECT_FALSE(pyr.Has(4, 10, 10));
    EXPECT_FALSE(pyr.Has(4, 11, 11));
    // Coarser tiles come from what is there.
    EXPECT_TRUE(pyr.Has(3, 4, 4));
    EXPECT_TRUE(pyr.Has(3, 5, 4));
    EXPECT_FALSE(pyr.Has(3, 5, 5));
    uint64_t end = 0;
    for (const auto& e : ReadEntries(run.path()))
        end = std::max<uint64_t>(end, e.second.first + e.second.second);
    EXPECT_EQ(end, std::filesystem::file_size(run.path()));
}

TEST(RasterImporter, ReaderImagesOfOtherSizesAndPixelsAreFittedIntoParents)
{
    struct Case
    {
        int ownSize, ownPixel;
    };
    for (const Case& k : {Case{8, 3}, Case{40, 3}, Case{16, 4}}) {
        SCOPED_TRACE(testing::Message() << k.ownSize << " x " << k.ownSize << " x " << k.ownPixel);
        ScriptedReader reader(ScriptBounds(), 3, 3, 4);
        reader.mode = ScriptedReader::OwnImage;
        reader.ownSize = k.ownSize;
        reader.ownPixel = k.ownPixel;
        ScriptedRun run(reader);
        ASSERT_EQ(run.importer.ImportToVRPImage(), 1);
        PyramidReader pyr(run.path());
        // The finest tile is the reader's own image as it came.
        std::unique_ptr<OVImageData> child = pyr.Tile(4, 9, 9);
        ASSERT_TRUE(child);
        EXPECT_EQ(child->GetWidth(), k.ownSize);
        // Its parent 3/4/4 is t x t, the child (uniform colour) in its north-east quarter.
        std::unique_ptr<OVImageData> parent = pyr.Tile(3, 4, 4);
        ASSERT_TRUE(parent);
        EXPECT_EQ(parent->GetWidth(), 16);
        EXPECT_EQ(parent->GetHeight(), 16);
        EXPECT_EQ(parent->GetPixelSize(), k.ownPixel);
        const std::vector<unsigned char> in = PixelAt(*parent, 12, 12);
        EXPECT_NEAR(in[0], 40 + 90, 4);
        EXPECT_NEAR(in[1], 40 + 90, 4);
        const std::vector<unsigned char> out = PixelAt(*parent, 3, 3);
        EXPECT_LE(std::max({int(out[0]), int(out[1]), int(out[2])}), 3);
        if (k.ownPixel == 4) {
            EXPECT_EQ(in[3], 255);
            EXPECT_EQ(out[3], 0);
        }
    }
}

TEST(RasterImporter, ThirtyTwoBitChildrenMakeAThirtyTwoBitVmiParent)
{
    // Only tile 4/9/9 comes as the reader's own 32-bit image; the others fill the 3-byte tile.
    struct MixedReader : ScriptedReader
    {
        using ScriptedReader::ScriptedReader;
        int ReadImageRect(OVImageData* pDst, OVImageData** ppOut, const OVRect2d* pRect, const int* pSort,
                          int n) override
        {
            mode = pRect->left < 45.0 - 1e-9 && pRect->bottom < 45.0 - 1e-9 ? OwnImage : FillDestination;
            return ScriptedReader::ReadImageRect(pDst, ppOut, pRect, pSort, n);
        }
    };
    MixedReader reader(ScriptBounds(), 3, 2, 4);
    reader.ownSize = 16;
    reader.ownPixel = 4;
    ScriptedRun run(reader);
    ASSERT_EQ(run.importer.ImportToVRPImage(), 1);
    PyramidReader pyr(run.path());
    EXPECT_EQ(pyr.accessor.GetVRPHeader().m_eTileFileType, TFT_VMI);
    std::unique_ptr<OVImageData> p344 = pyr.Tile(3, 4, 4);
    std::unique_ptr<OVImageData> p355 = pyr.Tile(3, 5, 5);
    ASSERT_TRUE(p344 && p355);
    EXPECT_EQ(p344->GetPixelSize(), 4);
    EXPECT_EQ(p355->GetPixelSize(), 3);
    // Level 2 mixes a 32-bit child with 3-byte ones: the 3-byte ones get alpha 255.
    std::unique_ptr<OVImageData> top = pyr.Tile(2, 2, 2);
    ASSERT_TRUE(top);
    ASSERT_EQ(top->GetPixelSize(), 4);
    EXPECT_EQ(PixelAt(*top, 7, 7)[3], 255);  // 3/4/4 where its 32-bit child lies
    EXPECT_EQ(PixelAt(*top, 1, 1)[3], 0);    // 3/4/4 where it has no child: clear
    EXPECT_EQ(PixelAt(*top, 1, 15)[3], 255); // 3/4/5, a 3-byte tile, where it is black: opaque
    EXPECT_EQ(PixelAt(*top, 15, 15)[3], 255); // the same in 3/5/5
}

// A save path that names the raster being read (under any spelling) is refused before the file
// is opened for writing: the raster would be emptied before its first tile is read.
TEST(RasterImporter, ASavePathNamingTheRasterItselfIsRefused)
{
    ovtest::TempDir dir;
    const std::string tif = dir.file("src.tif");
    ASSERT_TRUE(importtest::WriteGeoTiff(tif, 64, 64, 3, kWest, kNorth, kRes));
    const std::string before = ovtest::ReadFileBytes(tif);
    OVRasterDataAccessor reader;
    ASSERT_EQ(reader.Open(tif.c_str()), 1);
    for (const std::string& save : {tif, dir.path() + "/./src.tif"}) {
        OVRasterImporter importer;
        importer.SetRasterDataAccessor(&reader);
        importer.SetSavePath(save.c_str());
        EXPECT_EQ(importer.ImportToVRPImage(), 0) << save;
        EXPECT_EQ(importer.ImportToVRPTerrain(), 0) << save;
    }
    EXPECT_EQ(ovtest::ReadFileBytes(tif), before);
    // Another path still imports.
    OVRasterImporter importer;
    importer.SetRasterDataAccessor(&reader);
    importer.SetSavePath(dir.file("out.vrp").c_str());
    EXPECT_EQ(importer.ImportToVRPImage(), 1);
}
