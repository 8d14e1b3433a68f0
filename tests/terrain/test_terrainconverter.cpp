// The terrain source manager and the terrain cache converter: bag layout on the latitude/longitude
// and the projected grid, bag contents read back, the QTT file, level limits, progress and cancel,
// fill rectangle and blend band through the converter, and damaged inputs.
#include "nasafixture.h"
#include "ovdatasetterrainaccessor.h"
#include "ovfile.h"
#include "ovmath.h"
#include "ovterrainaccessor.h"
#include "ovterrainaccessorfile.h"
#include "ovterrainaccessormanager.h"
#include "ovterrainconverter.h"
#include "ovterraindataset.h"
#include "ovterraintilebag.h"
#include "ovtestsupport.h"
#include "ovtilesdata.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace OVC;
namespace fs = std::filesystem;

namespace {

// Posts along one side of a tile. The posts lie on both edges, so a tile has 32 steps, and the
// checks below place post j at west + j x t / 32.
const int kPosts = 33;

// One recorded GetTerrainTileAt call. FakeSource fills it by brace initialisation in the parameter
// order of that method, so the order of the fields must follow the order of the parameters.
struct Request
{
    int nLevel;
    double n, s, w, e;
    int nSize;
    float fScale;
};

// A scripted terrain source. Its tiles carry their own grid position in post (0, 0)
// (100 x row + column, the position found from the tile's centre on the grid it was made for)
// and i x 33 + j in every other post (i, j), so a test can tell where each tile landed.
class FakeSource : public OVTerrainAccessor
{
public:
    // The default end level of 20 lies above the levels the converter tests ask for, so a source
    // made without arguments does not lower the destination end level.
    explicit FakeSource(bool bProjected = false, int nEndLevel = 20, int nStartLevel = 0)
        : m_bProjected(bProjected), m_nEnd(nEndLevel), m_nStart(nStartLevel)
    {
    }
    // Counts deletions through a pointer held by the test, which shows who owns a source. The
    // counter has to outlive the manager or converter that deletes the source.
    ~FakeSource() override
    {
        if (m_pDeleted != nullptr)
            ++*m_pDeleted;
    }

    // Answers one row only, with a pointer into this object, so a test can compare addresses. The
    // result is not a heap block and must not be freed.
    short* GetTerrainTile(int, int nRow, int) override { return nRow == m_nRawRow ? m_raw : nullptr; }
    short* GetTerrainTileData(int, int, int) override { return nullptr; }
    int ComputeOrvaneEndLevel(int) override { return m_nEnd; }
    int ComputeOrvaneStartLevel(int) override { return m_nStart; }

    // Records the call, runs the hook, then either refuses or builds a tile whose post (0, 0)
    // names its place. The caller receives a tile made with new; the manager test, for one, puts
    // it in a unique_ptr.
    OVTileSTerrain* GetTerrainTileAt(int nLevel, double n, double s, double w, double e, int nSize,
                                     float fScale) override
    {
        // Recorded before the null check, so a source that refuses still shows that it was asked.
        m_requests.push_back({nLevel, n, s, w, e, nSize, fScale});
        // The hook runs inside the request, while the converter is still filling a bag. The cancel
        // test relies on this moment to raise the escape flag halfway through a bag.
        if (m_onRequest)
            m_onRequest(nLevel);
        if (m_bNull)
            return nullptr;
        // The centre is used because a corner lies on the border of neighbouring tiles, where
        // rounding could pick the wrong one. Mind the output arguments of the two calls below: the
        // projected one takes the column first, the other the row first.
        int nRow = 0, nCol = 0;
        if (m_bProjected)
            OVMath::GetProColRow(nCol, nRow, (w + e) / 2, (s + n) / 2, nLevel);
        else
            OVMath::CaclRowCol(nRow, nCol, (w + e) / 2, (s + n) / 2, nLevel);
        OVTileSTerrain* pTile = new OVTileSTerrain();
        short* pGrid = new short[static_cast<size_t>(nSize) * nSize];
        // With 33 posts a side the largest value is 33 x 33 - 1 = 1088, which fits a short.
        for (int k = 0; k < nSize * nSize; ++k)
            pGrid[k] = static_cast<short>(k);
        // Replaces the 0 written by the loop. Row 4, column 6 gives 406. The pair can be read back
        // only while the column stays below 100 and the sum fits a short, which holds at levels 3
        // and 4, where the tests read it.
        pGrid[0] = static_cast<short>(100 * nRow + nCol);
        pTile->SetElevationData(pGrid);
        pTile->SetSampleSize(nSize);
        pTile->SetScale(fScale);
        return pTile;
    }

    bool m_bProjected;
    int m_nEnd, m_nStart;
    bool m_bNull = false;
    int* m_pDeleted = nullptr;
    // With -1 no row from 0 upwards matches, so GetTerrainTile answers null until a test sets a
    // row.
    int m_nRawRow = -1;
    short m_raw[4] = {1, 2, 3, 4};
    std::function<void(int)> m_onRequest;
    std::vector<Request> m_requests;
};

// Every .qttz file below a folder, as paths relative to it.
std::set<std::string> BagFiles(const std::string& root)
{
    // A missing folder gives an empty set, where the recursive iterator would throw. Paths are
    // turned to forward slashes, so they compare equal to the literals in the tests on any
    // platform.
    std::set<std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".qttz")
            files.insert(fs::relative(entry.path(), root).generic_string());
    return files;
}

// Gives null both when no bytes were read and when Load refuses them, so callers assert on the
// pointer before reading any field.
std::unique_ptr<OVTerrainTileBag> LoadBag(const std::string& path)
{
    const std::string bytes = ovtest::ReadFileBytes(path);
    auto bag = std::make_unique<OVTerrainTileBag>();
    if (bytes.empty() ||
        !bag->Load(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size())))
        return nullptr;
    return bag;
}

// Reads a 32-bit integer in the machine's own byte order. A file too short for the offset gives 0,
// so a check against a nonzero number also fails on a cut header. The copy avoids an unaligned
// read.
int32_t HeaderInt(const std::string& bytes, size_t nOffset)
{
    int32_t v = 0;
    if (bytes.size() >= nOffset + 4)
        std::memcpy(&v, bytes.data() + nOffset, 4);
    return v;
}

// Collects what a run reports. OnProgress appends to both vectors together, so entry k of one
// belongs to entry k of the other unless a test clears one of them.
struct Progress
{
    std::vector<double> fractions;
    std::vector<std::string> messages;
    OVTerrainConverter* pCancelAt = nullptr;
};

// The user value is the address of a Progress, cast to an integer when the callback is registered.
// That object must stay alive for as long as the converter may run.
void OnProgress(int64_t nUser, double dFraction, OVString strMessage)
{
    Progress* p = reinterpret_cast<Progress*>(nUser);
    p->fractions.push_back(dFraction);
    p->messages.push_back(strMessage.c_str());
}

// The tile rows or columns that [lo, hi] degrees cover at a level of the lat/lon grid.
std::pair<int, int> TileSpan(double lo, double hi, int nLevel)
{
    // Latitude is offset by 180 just like longitude, so the rows form a square grid that starts at
    // -180. At level 4, -10 degrees gives 170 / 22.5 = 7.56, row 7. Both ends are inclusive, and a
    // value exactly on a tile edge belongs to the tile that starts there.
    const double t = 360.0 / (1 << nLevel);
    return {static_cast<int>(std::floor((lo + 180.0) / t)), static_cast<int>(std::floor((hi + 180.0) / t))};
}

// Gives each test its own temporary folder, an existing save folder and a converter set up to
// write to it.
class ConverterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder is created here because the converter writes nothing when its save path does
        // not exist.
        save = dir.path() + "/cache";
        fs::create_directories(save);
        conv.SetSavePath(save.c_str());
        conv.SetDestDataName("dem");
    }
    // Takes bag indices, not tile indices. With the default 4 x 4 bags, tile row 78 lies in bag
    // row 78 / 4 = 19.
    std::string Bag(int nLevel, int nRow, int nCol) const
    {
        return save + "/" + std::to_string(nLevel) + "/" + std::to_string(nRow) + "/" + std::to_string(nCol) + ".qttz";
    }
    // Members are destroyed in reverse order, so the converter and the sources it holds go before
    // the temporary folder does.
    ovtest::TempDir dir;
    std::string save;
    OVTerrainConverter conv;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Manager

TEST(TerrainAccessorManager, FirstAnsweringSourceWinsAndLevelsCombine)
{
    // Declared outside the inner block, because the manager's destructor still adds to it when the
    // block ends.
    int nDeleted = 0;
    {
        OVTerrainAccessorManager mgr;
        // An empty manager reports a start level of 100 and an end level of 0, a range that holds
        // no level. The first real source replaces both numbers.
        EXPECT_EQ(mgr.ComputeOrvaneStartLevel(kPosts), 100);
        EXPECT_EQ(mgr.ComputeOrvaneEndLevel(kPosts), 0);
        EXPECT_EQ(mgr.GetTerrainTileAt(3, 1, 0, 0, 1, kPosts, 1.0f), nullptr);

        auto* a = new FakeSource(false, 7, 4);
        auto* b = new FakeSource(false, 11, 2);
        // The first source refuses its tiles, so the request has to move on to the second one.
        a->m_bNull = true;
        a->m_pDeleted = b->m_pDeleted = &nDeleted;
        b->m_nRawRow = 5;
        // A null source is dropped and not counted, so the count below is 2 after three calls.
        mgr.AddTerrainAccessor(nullptr);
        mgr.AddTerrainAccessor(a);
        mgr.AddTerrainAccessor(b);
        EXPECT_EQ(mgr.GetCount(), 2);
        // The lowest start level and the highest end level win: min(4, 2) = 2 and max(7, 11) = 11.
        EXPECT_EQ(mgr.ComputeOrvaneStartLevel(kPosts), 2);
        EXPECT_EQ(mgr.ComputeOrvaneEndLevel(kPosts), 11);

        std::unique_ptr<OVTileSTerrain> tile(mgr.GetTerrainTileAt(3, 45.0, 0.0, 0.0, 45.0, kPosts, 2.0f));
        ASSERT_TRUE(tile);
        ASSERT_EQ(a->m_requests.size(), 1u); // asked first, in insertion order
        ASSERT_EQ(b->m_requests.size(), 1u);
        EXPECT_FLOAT_EQ(b->m_requests[0].fScale, 2.0f);
        // Comparing addresses shows that the manager hands on the source's own pointer. The first
        // source has no raw row, so it answers null and the second is tried; row 6 matches
        // neither.
        EXPECT_EQ(mgr.GetTerrainTile(0, 5, 0), b->m_raw);
        EXPECT_EQ(mgr.GetTerrainTile(0, 6, 0), nullptr);

        // The rectangle arguments run left, top, right, bottom, as the checks of left and top
        // below confirm.
        const OVRect2d rc(1, 4, 3, 2);
        mgr.SetRectFilledIn(rc);
        mgr.SetSmoothRangeFilledIn(0.5);
        mgr.SetRestricRegion(OVRect2d(-10, 10, 10, -10));
        mgr.SetUseRestricRegion(1);
        for (FakeSource* p : {a, b}) {
            EXPECT_DOUBLE_EQ(p->GetRectFilledIn().left, 1.0);
            EXPECT_DOUBLE_EQ(p->GetSmoothRangeFilledIn(), 0.5);
            EXPECT_DOUBLE_EQ(p->GetRestricRegion().right, 10.0);
            EXPECT_EQ(p->GetUseRestricRegion(), 1);
        }
        EXPECT_DOUBLE_EQ(mgr.GetRectFilledIn().top, 4.0);
        EXPECT_DOUBLE_EQ(mgr.GetSmoothRangeFilledIn(), 0.5);

        // Release deletes both sources and empties the list, and the manager can still take new
        // sources afterwards.
        mgr.Release();
        EXPECT_EQ(nDeleted, 2);
        EXPECT_EQ(mgr.GetCount(), 0);
        // This source has no counter, so only the next one is counted when the manager goes away:
        // 2 + 1 = 3.
        mgr.AddTerrainAccessor(new FakeSource());
        auto* c = new FakeSource();
        c->m_pDeleted = &nDeleted;
        mgr.AddTerrainAccessor(c);
    }
    EXPECT_EQ(nDeleted, 3); // the destructor deletes what is left
}

TEST(TerrainConverterSettings, AddedSourcesReceiveEverySettingAndLaterChangesReachAll)
{
    OVTerrainConverter conv;
    EXPECT_EQ(conv.GetBagSubRows(), 4);
    EXPECT_EQ(conv.GetBagSubCols(), 4);
    EXPECT_FLOAT_EQ(conv.GetScale(), 1.0f);
    EXPECT_DOUBLE_EQ(conv.GetConverRange().left, -180.0);
    EXPECT_DOUBLE_EQ(conv.GetConverRange().bottom, -90.0);
    // These settings are made while the converter holds no source, so the values read from the
    // first source further down can only have been handed over by AddTerrainAccessor.
    conv.SetRectFilledIn(OVRect2d(1, 4, 3, 2));
    conv.SetSmoothRangeFilledIn(0.25);
    conv.SetConverRange(OVRect2d(-20, 30, 40, -10));
    conv.SetUseRestricRegion(1);
    auto* a = new FakeSource();
    conv.AddTerrainAccessor(a);
    EXPECT_DOUBLE_EQ(a->GetRectFilledIn().right, 3.0);
    EXPECT_DOUBLE_EQ(a->GetSmoothRangeFilledIn(), 0.25);
    EXPECT_DOUBLE_EQ(a->GetRestricRegion().top, 30.0);
    EXPECT_EQ(a->GetUseRestricRegion(), 1);

    auto* b = new FakeSource();
    conv.AddTerrainAccessor(b);
    // Changed after both sources were added, so here the setters themselves must pass the new
    // values on to each source.
    conv.SetConverRange(OVRect2d(0, 5, 5, 0));
    conv.SetUseRestricRegion(0);
    conv.SetRectFilledIn(OVRect2d(2, 3, 3, 2));
    for (FakeSource* p : {a, b}) {
        EXPECT_DOUBLE_EQ(p->GetRestricRegion().right, 5.0);
        EXPECT_EQ(p->GetUseRestricRegion(), 0);
        EXPECT_DOUBLE_EQ(p->GetRectFilledIn().left, 2.0);
    }
    EXPECT_DOUBLE_EQ(conv.GetRectFilledIn().left, 2.0);

    // Bag sizes that would divide by zero (or make bags no reader takes) are refused.
    conv.SetBagSubRows(0);
    conv.SetBagSubCols(-3);
    EXPECT_EQ(conv.GetBagSubRows(), 4);
    EXPECT_EQ(conv.GetBagSubCols(), 4);
    // A usable size is still accepted after the refusals, so the guard turns down the value and
    // does not lock the setting.
    conv.SetBagSubRows(2);
    EXPECT_EQ(conv.GetBagSubRows(), 2);

    // The full constructor ignores its first int and keeps the range to itself.
    OVTerrainConverter conv2("nasa", "save", 99, 3, 7, OVRect2d(1, 2, 3, 0));
    EXPECT_STREQ(conv2.GetNasaPath().c_str(), "nasa");
    EXPECT_STREQ(conv2.GetSavePath().c_str(), "save");
    EXPECT_EQ(conv2.GetNasaBeginLevel(), 3);
    EXPECT_EQ(conv2.GetNasaEndLevel(), 7);
    EXPECT_DOUBLE_EQ(conv2.GetConverRange().right, 3.0);
}

// ---------------------------------------------------------------------------------------------
// Latitude/longitude grid

TEST_F(ConverterTest, BagLayoutWithFourByFourTiles)
{
    // Level 4 (22.5 degree tiles): columns 6..14 and rows 7..11, so bag columns 1..3 and bag
    // rows 1..2; bag (2, 2) is a whole 4 x 4 cell, the others are cut at the range's edges.
    const int L = 4;
    // Left edge: (-30 + 180) / 22.5 = 6.67, column 6. Top edge: (89 + 180) / 22.5 = 11.96, row 11.
    // No edge lies on a tile border, so rounding cannot shift the span.
    conv.SetConverRange(OVRect2d(-30.0, 89.0, 150.0, -10.0));
    conv.SetDestBeginLevel(L);
    conv.SetDestEndLevel(L);
    conv.SetScale(1.0f);
    auto* src = new FakeSource();
    conv.AddTerrainAccessor(src);
    conv.Convert();

    ASSERT_EQ(TileSpan(-30, 150, L), std::make_pair(6, 14));
    ASSERT_EQ(TileSpan(-10, 89, L), std::make_pair(7, 11));
    struct Expect
    {
        int row, col, firstRow, firstCol, rows, cols;
    };
    // Worked for bag (1, 3): tile row 7 is bag row 1, place 3, and is the only row there. Tile
    // columns 12..14 are bag column 3, places 0..2, so the first column is 0 and three are held.
    const Expect table[] = {
        {1, 1, 3, 2, 1, 2}, {1, 2, 3, 0, 1, 4}, {1, 3, 3, 0, 1, 3},
        {2, 1, 0, 2, 4, 2}, {2, 2, 0, 0, 4, 4}, {2, 3, 0, 0, 4, 3},
    };
    std::set<std::string> expectedFiles;
    for (const Expect& x : table)
        expectedFiles.insert("4/" + std::to_string(x.row) + "/" + std::to_string(x.col) + ".qttz");
    // Comparing whole sets catches surplus bags as well as missing ones.
    EXPECT_EQ(BagFiles(save), expectedFiles);

    for (const Expect& x : table) {
        SCOPED_TRACE(testing::Message() << "bag " << x.row << "/" << x.col);
        auto bag = LoadBag(Bag(L, x.row, x.col));
        ASSERT_TRUE(bag);
        EXPECT_EQ(bag->m_nFirstSubRow, x.firstRow);
        EXPECT_EQ(bag->m_nFirstSubCol, x.firstCol);
        EXPECT_EQ(bag->m_nSubRows, x.rows);
        EXPECT_EQ(bag->m_nSubCols, x.cols);
        EXPECT_EQ(bag->m_nTileSize, kPosts);
        // The uncompressed size in bytes, two per post. The full bag (2, 2) has 16 x 33 x 33 x 2 =
        // 34848.
        EXPECT_EQ(bag->m_nDataSize, x.rows * x.cols * kPosts * kPosts * 2);
        EXPECT_EQ(bag->m_eDataFormat, 2);
        EXPECT_EQ(bag->m_eCompressType, 1);
        for (int sr = x.firstRow; sr < x.firstRow + x.rows; ++sr) {
            for (int sc = x.firstCol; sc < x.firstCol + x.cols; ++sc) {
                // GetValue takes the place within the full 4 x 4 cell, not an offset from the
                // first held tile. In bag (2, 2), place (0, 0) is tile (8, 8), which reads as 808.
                const int nRow = x.row * 4 + sr, nCol = x.col * 4 + sc;
                EXPECT_EQ(bag->GetValue(sr, sc, 0, 0), 100 * nRow + nCol) << sr << "," << sc;
                // South-up rows and west-to-east columns are kept as the source made them.
                EXPECT_EQ(bag->GetValue(sr, sc, 0, 1), 1);
                EXPECT_EQ(bag->GetValue(sr, sc, 1, 0), 33);
                EXPECT_EQ(bag->GetValue(sr, sc, 32, 32), 32 * 33 + 32);
            }
        }
        // Places outside the held sub-range read as nothing.
        if (x.firstCol > 0) {
            // In the bags that start at place 2, column 0 is inside the cell but not held, so a
            // read there must give 0 and not the data of a held tile.
            EXPECT_EQ(bag->GetValue(x.firstRow, 0, 0, 0), 0);
        }
    }

    // Every tile was asked for once, with 33 posts and the tile's own bounds.
    EXPECT_EQ(src->m_requests.size(), 5u * 9u);
    const double t = 22.5;
    std::set<std::pair<int, int>> seen;
    for (const Request& r : src->m_requests) {
        EXPECT_EQ(r.nLevel, L);
        EXPECT_EQ(r.nSize, kPosts);
        EXPECT_DOUBLE_EQ(r.n - r.s, t);
        EXPECT_DOUBLE_EQ(r.e - r.w, t);
        // The bounds lie on tile edges, so the division is rounded to the nearest whole number;
        // floor could drop to the tile before on a tiny error. With 45 requests and 45 different
        // places, no tile was asked for twice.
        seen.insert({static_cast<int>(std::lround((r.s + 180) / t)), static_cast<int>(std::lround((r.w + 180) / t))});
    }
    EXPECT_EQ(seen.size(), 45u);
    EXPECT_EQ(conv.GetFailedBagCount(), 0);
}

TEST_F(ConverterTest, OneTileRangeWritesOneBagAtTheTilesPlaceInItsCell)
{
    // Level 3 (45 degree tiles): the tile holding (100, 20) is row 4, column 6: bag (1, 1),
    // place (0, 2) of its cell.
    conv.SetConverRange(OVRect2d(95.0, 25.0, 110.0, 10.0));
    conv.SetDestBeginLevel(3);
    conv.SetDestEndLevel(3);
    conv.AddTerrainAccessor(new FakeSource());
    conv.Convert();
    EXPECT_EQ(BagFiles(save), std::set<std::string>{"3/1/1.qttz"});
    auto bag = LoadBag(Bag(3, 1, 1));
    ASSERT_TRUE(bag);
    EXPECT_EQ(bag->m_nSubRows, 1);
    EXPECT_EQ(bag->m_nSubCols, 1);
    EXPECT_EQ(bag->m_nFirstSubRow, 0);
    EXPECT_EQ(bag->m_nFirstSubCol, 2);
    // 100 x 4 + 6: the number the source wrote for row 4, column 6. It must come back from place
    // (0, 2), because the bag holds just this one tile.
    EXPECT_EQ(bag->GetValue(0, 2, 0, 0), 406);
    // A serialised bag is its header plus its compressed posts.
    EXPECT_EQ(fs::file_size(Bag(3, 1, 1)), static_cast<uintmax_t>(bag->m_nCompressedSize + 60));
}

TEST_F(ConverterTest, BagsOfNullTilesAreWrittenAsZerosAndWithoutSourcesOnlyLevelZeroIsMade)
{
    {
        conv.SetConverRange(OVRect2d(95.0, 25.0, 110.0, 10.0));
        conv.SetDestBeginLevel(3);
        conv.SetDestEndLevel(3);
        auto* src = new FakeSource();
        // The source is present and sets the end level, but gives no tile. The bag must still be
        // written, with the posts of the refused tile at 0.
        src->m_bNull = true;
        conv.AddTerrainAccessor(src);
        conv.Convert();
        auto bag = LoadBag(Bag(3, 1, 1));
        ASSERT_TRUE(bag);
        for (int i = 0; i < kPosts; i += 8)
            EXPECT_EQ(bag->GetValue(0, 2, i, i), 0);
    }
    // No sources: the end level drops to 0 and the whole world at level 0 (tile columns 0 and 1:
    // the range's east edge, 180 degrees, lies in column 1) is one bag of zeros.
    OVTerrainConverter empty;
    // A second converter gets its own folder, so the bags of the first part cannot appear in its
    // file set.
    const std::string save2 = dir.path() + "/empty";
    fs::create_directories(save2);
    empty.SetSavePath(save2.c_str());
    empty.SetDestDataName("none");
    empty.SetDestEndLevel(5);
    empty.Convert();
    EXPECT_EQ(empty.GetDestEndLevel(), 0);
    EXPECT_EQ(BagFiles(save2), std::set<std::string>{"0/0/0.qttz"});
    auto bag = LoadBag(save2 + "/0/0/0.qttz");
    ASSERT_TRUE(bag);
    // Latitudes -90..90 give 90 / 360 = 0.25 and 270 / 360 = 0.75, both row 0, so the bag has one
    // row and two columns.
    EXPECT_EQ(bag->m_nSubRows, 1);
    EXPECT_EQ(bag->m_nSubCols, 2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kPosts; i += 4)
            EXPECT_EQ(bag->GetValue(0, c, i, kPosts - 1 - i), 0);
}

TEST_F(ConverterTest, QttDescriptionAndEndLevelLoweredToTheSources)
{
    // A thin strip in the north-west corner. Its rows are 95, 191 and 383 at levels 7, 8 and 9,
    // one each, and its columns start at 0, so each level needs a single bag.
    conv.SetConverRange(OVRect2d(-180.0, 89.9, -179.0, 89.5));
    conv.SetDestBeginLevel(7);
    conv.SetDestEndLevel(12);
    conv.AddTerrainAccessor(new FakeSource(false, 9));
    conv.AddTerrainAccessor(new FakeSource(false, 6));
    conv.Convert();
    // The asked end of 12 is cut to the highest end among the sources, max(9, 6) = 9. The source
    // that ends at 6 does not hold the run back.
    EXPECT_EQ(conv.GetDestEndLevel(), 9);
    EXPECT_TRUE(fs::is_directory(save + "/9"));
    EXPECT_FALSE(fs::exists(save + "/10"));
    EXPECT_FALSE(fs::exists(save + "/6"));
    EXPECT_EQ(BagFiles(save).size(), 3u); // one corner bag per level 7, 8, 9

    // The whole file is compared byte for byte, so tabs, line ends, the lone space in NetPath and
    // the six decimals all count. FileSize holds the posts per tile side, and levelEnd the lowered
    // level.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n"
                                 "<DataDefine>\n"
                                 "\t<Name>dem</Name>\n"
                                 "\t<Version>0</Version>\n"
                                 "\t<FileSize>33</FileSize>\n"
                                 "\t<BagSubRows>4</BagSubRows>\n"
                                 "\t<BagSubCols>4</BagSubCols>\n"
                                 "\t<LocalPath>./</LocalPath>\n"
                                 "\t<NetPath> </NetPath>\n"
                                 "\t<FileExt>qttz</FileExt>\n"
                                 "\t<Range>\n"
                                 "\t\t<west>-180.000000</west>\n"
                                 "\t\t<east>-179.000000</east>\n"
                                 "\t\t<south>89.500000</south>\n"
                                 "\t\t<north>89.900000</north>\n"
                                 "\t\t<levelBegin>7</levelBegin>\n"
                                 "\t\t<levelEnd>9</levelEnd>\n"
                                 "\t</Range>\n"
                                 "</DataDefine>\n";
    EXPECT_EQ(ovtest::ReadFileBytes(save + "/dem.qtt"), expected);

    // A second run keeps the lowered end level even with a finer source added.
    conv.AddTerrainAccessor(new FakeSource(false, 15));
    // The first run wrote 9 back into the converter, so the 12 asked for at first is gone. To
    // reach finer levels a caller has to set the end level again.
    conv.Convert();
    EXPECT_EQ(conv.GetDestEndLevel(), 9);
    EXPECT_FALSE(fs::exists(save + "/10"));
}

TEST_F(ConverterTest, BlankOrMissingSavePathWritesNothing)
{
    // Three kinds of unusable path: blanks only, empty, and a folder that does not exist. A source
    // is attached each time, so only the path can stop the run.
    for (const std::string& path : {std::string("   "), std::string(""), dir.path() + "/absent"}) {
        OVTerrainConverter c;
        c.SetSavePath(path.c_str());
        c.SetDestDataName("dem");
        Progress progress;
        c.SetGetProgressInfoFunc(OnProgress, reinterpret_cast<int64_t>(&progress));
        c.AddTerrainAccessor(new FakeSource());
        c.Convert();
        // The projected run must refuse the path in the same way, so both are checked with one set
        // of expectations.
        c.ConvertToProCache();
        EXPECT_TRUE(progress.fractions.empty()) << path;
        // The converter must not create a missing save folder on its own.
        EXPECT_FALSE(fs::exists(dir.path() + "/absent")) << path;
    }
    EXPECT_TRUE(fs::is_empty(save));
    // Leading blanks are trimmed from a save path that exists.
    OVTerrainConverter c;
    // This converter has no source, so it only makes level 0, but it writes the description file,
    // which proves that the trimmed path was used. The path reads back without the blanks.
    c.SetSavePath(("  " + save).c_str());
    c.SetDestDataName("dem");
    c.Convert();
    EXPECT_STREQ(c.GetSavePath().c_str(), save.c_str());
    EXPECT_TRUE(fs::exists(save + "/dem.qtt"));
}

// A report comes before each bag with the share already done, and a last one of 1.0 ends the run,
// hence one call more than there are bags. Levels 3, 4 and 5 give 4 + 6 + 15 = 25 bags, so the
// calls run 0, 1/25 up to 24/25, then 1.
TEST_F(ConverterTest, ProgressRunsFromZeroToOneOverBags)
{
    Progress progress;
    conv.SetGetProgressInfoFunc(OnProgress, reinterpret_cast<int64_t>(&progress));
    conv.SetConverRange(OVRect2d(-30.0, 89.0, 150.0, -10.0));
    conv.SetDestBeginLevel(3);
    conv.SetDestEndLevel(5);
    conv.AddTerrainAccessor(new FakeSource());
    conv.Convert();
    const size_t nBags = BagFiles(save).size();
    ASSERT_GT(nBags, 6u);
    ASSERT_EQ(progress.fractions.size(), nBags + 1);
    for (size_t k = 0; k < nBags; ++k)
        EXPECT_DOUBLE_EQ(progress.fractions[k], static_cast<double>(k) / nBags) << k;
    EXPECT_DOUBLE_EQ(progress.fractions.back(), 1.0);
    for (const std::string& m : progress.messages)
        EXPECT_TRUE(m.empty());

    // A second run counts afresh.
    progress.fractions.clear();
    // The run repeats over bags that already exist and reports as many steps as before, so present
    // bags are not skipped in the count.
    conv.Convert();
    ASSERT_EQ(progress.fractions.size(), nBags + 1);
    EXPECT_DOUBLE_EQ(progress.fractions.front(), 0.0);
}

// The flag is polled between bags, not within one. Level 5 spans tile columns 16..24, so bag
// columns 4..6, and the flag goes up during the first of them.
TEST_F(ConverterTest, CancelEndsTheCurrentLevelAndLaterLevelsStopAtTheirFirstBag)
{
    // Levels 3..8 over longitudes 0..100 and latitudes 0..10; level 5 has three bags. The
    // source cancels while the first bag of level 5 is being filled.
    Progress progress;
    conv.SetGetProgressInfoFunc(OnProgress, reinterpret_cast<int64_t>(&progress));
    conv.SetConverRange(OVRect2d(0.0, 10.0, 100.0, 0.0));
    conv.SetDestBeginLevel(3);
    conv.SetDestEndLevel(8);
    auto* src = new FakeSource();
    // The hook fires for each tile of the level. Setting the flag again is harmless, and a bag in
    // progress still gets its remaining tiles.
    src->m_onRequest = [this](int nLevel) {
        if (nLevel == 5)
            conv.SetEscape(1);
    };
    conv.AddTerrainAccessor(src);
    conv.Convert();

    const std::set<std::string> files = BagFiles(save);
    int nLevel5 = 0;
    for (const std::string& f : files) {
        EXPECT_TRUE(f[0] == '3' || f[0] == '4' || f[0] == '5') << f;
        nLevel5 += f[0] == '5';
    }
    EXPECT_EQ(nLevel5, 1); // the bag being filled is finished, the next ones are not made
    // Each later level still makes its own folder and the folder of its first bag row, then stops
    // before any bag. For level 8 that row is 128 / 4 = 32, although the range also reaches bag
    // row 33.
    for (int L = 6; L <= 8; ++L) {
        SCOPED_TRACE(L);
        const std::string level = save + "/" + std::to_string(L);
        ASSERT_TRUE(fs::is_directory(level));
        std::vector<fs::path> rows;
        for (const auto& e : fs::directory_iterator(level))
            rows.push_back(e.path());
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].filename().string(), std::to_string(TileSpan(0, 10, L).first / 4));
        EXPECT_TRUE(fs::is_directory(rows[0]));
        EXPECT_TRUE(fs::is_empty(rows[0]));
    }
    // No tile is fetched beyond level 5, so a cancelled run costs no further source reads.
    for (const Request& r : src->m_requests)
        EXPECT_LE(r.nLevel, 5);
    ASSERT_FALSE(progress.fractions.empty());
    // A cancelled run also ends its reports with 1.0, so a listener cannot tell it from a complete
    // one by the last fraction.
    EXPECT_DOUBLE_EQ(progress.fractions.back(), 1.0);
    EXPECT_EQ(conv.IsEscape(), 1); // no run clears the flag

    // Still cancelled: a new run writes its description and level folders but no bag.
    fs::remove_all(save);
    fs::create_directories(save);
    conv.Convert();
    EXPECT_TRUE(BagFiles(save).empty());
    EXPECT_TRUE(fs::exists(save + "/dem.qtt"));
}

// ---------------------------------------------------------------------------------------------
// Bag contents from a real source

TEST_F(ConverterTest, ElevationsFromAnAsciiGridReadBackWithinTheScale)
{
    // A plane sampled every 0.05 degrees over longitudes 10..12 and latitudes 40..41.5.
    const int nCols = 41, nRows = 31;
    // A plane is used because linear interpolation between samples reproduces it, so what is left
    // of the error comes from storing rounded heights. It rises 30 per degree east and falls 20
    // per degree north.
    auto plane = [](double lon, double lat) { return 100.0 + 30.0 * (lon - 10.0) - 20.0 * (lat - 40.0); };
    // The 41 columns have 40 gaps of 0.05, so the samples span 10..12; the 31 rows span 40..41.5.
    // The corner is taken as the place of the first sample.
    std::string text = "ncols 41\nnrows 31\nxllcorner 10\nyllcorner 40\ncellsize 0.05\nNODATA_value -9999\n";
    for (int r = 0; r < nRows; ++r) {
        for (int c = 0; c < nCols; ++c) {
            char word[32];
            // Row 0 of the text is the northern edge, so latitude falls as r grows, while the
            // posts of a bag run from south to north.
            std::snprintf(word, sizeof word, "%.3f ", plane(10.0 + 0.05 * c, 41.5 - 0.05 * r));
            text += word;
        }
        text += "\n";
    }
    const std::string grid = dir.file("plane.asc");
    ovtest::WriteFileBytes(grid, text);

    // A scale of 10 keeps tenths, so a height can be off by up to half a tenth, 0.05. The check
    // below allows that plus a little for the three decimals in the text.
    const float fScale = 10.0f;
    const int L = 7; // 2.8125 degree tiles: columns 67..68, row 78
    conv.SetScale(fScale);
    conv.SetConverRange(OVRect2d(10.0, 41.5, 12.0, 40.0));
    conv.SetDestBeginLevel(L);
    conv.SetDestEndLevel(L);
    auto* src = new OVDatasetTerrainAccessor();
    src->SetDataset(OVAscallGridPump::Read(grid.c_str()));
    ASSERT_NE(src->GetDataset(), nullptr);
    // If the source ended below level 7, the converter would lower the end level and no bag would
    // be made at the level read here.
    EXPECT_GE(src->ComputeOrvaneEndLevel(kPosts), L);
    conv.AddTerrainAccessor(src);
    conv.Convert();

    ASSERT_EQ(TileSpan(10, 12, L), std::make_pair(67, 68));
    ASSERT_EQ(TileSpan(40, 41.5, L), std::make_pair(78, 78));
    // Column 67 is the last of bag column 16, column 68 the first of bag column 17.
    EXPECT_EQ(BagFiles(save), (std::set<std::string>{"7/19/16.qttz", "7/19/17.qttz"}));
    const double t = 360.0 / (1 << L);
    int nInside = 0;
    for (int nCol = 67; nCol <= 68; ++nCol) {
        auto bag = LoadBag(Bag(L, 78 / 4, nCol / 4));
        ASSERT_TRUE(bag);
        EXPECT_FLOAT_EQ(bag->m_fScale, fScale);
        EXPECT_EQ(bag->m_nSubCols, 1);
        EXPECT_EQ(bag->m_nFirstSubCol, nCol % 4);
        // The south-west corner of the tile. Row 78 starts at 78 x 2.8125 - 180 = 39.375, so its
        // lowest posts lie south of the grid and must read 0.
        const double west = nCol * t - 180.0, south = 78 * t - 180.0;
        const double dStep = t / (kPosts - 1);
        for (int i = 0; i < kPosts; ++i) {
            for (int j = 0; j < kPosts; ++j) {
                const double lon = west + j * dStep, lat = south + i * dStep;
                const double got = bag->GetValue(78 % 4, nCol % 4, i, j);
                // Posts within 1e-9 of the grid's border are in neither branch, since rounding
                // decides whether they count as on the grid.
                const bool inside = lon >= 10.0 + 1e-9 && lon <= 12.0 - 1e-9 && lat >= 40.0 + 1e-9 && lat <= 41.5 - 1e-9;
                if (inside) {
                    ++nInside;
                    EXPECT_NEAR(got, plane(lon, lat), 0.5 / fScale + 1e-3) << lon << "," << lat;
                } else if (lon < 10.0 - 1e-9 || lon > 12.0 + 1e-9 || lat < 40.0 - 1e-9 || lat > 41.5 + 1e-9) {
                    EXPECT_EQ(got, 0.0) << lon << "," << lat;
                }
            }
        }
    }
    // Guards against a loop that checks nothing. About 23 by 17 posts fall inside the grid at this
    // step.
    EXPECT_GT(nInside, 300);
}

TEST_F(ConverterTest, NasaLayoutTilesReachTheBagsScaledAndOnlyWhereTheyLie)
{
    // One 33 x 33 NASA tile of 700 m (level 0, L0 = 36: latitudes -18..18, longitudes 0..36).
    // The source's end level is ceil(log2(180 / 36)) = 3; the level 3 tile (4, 4) spans 0..45 on
    // both axes, and only its posts south of 18 and west of 36 lie on the file.
    terraintest::NasaDescription desc;
    desc.l0 = "36";
    desc.fileSize = "33";
    const std::string nasa = dir.path() + "/nasa";
    // Tile row 2 starts at 2 x 36 - 90 = -18 and column 5 at 5 x 36 - 180 = 0, which puts the
    // file's edges at the 18 and 36 degrees used in the check.
    terraintest::WriteNasaTile(nasa + "/tiles", 0, 2, 5, 33, [](int, int) { return static_cast<short>(700); });
    auto* src = new OVTerrainAccessorFile();
    src->OpenDataset(terraintest::WriteNasaDescription(nasa, desc).c_str());
    ASSERT_NE(src->GetTileServer(), nullptr);
    conv.SetScale(2.0f);
    // The range stays one degree inside the tile's 0..45, so its edges cannot pull in neighbouring
    // tiles and a single bag holds the result.
    conv.SetConverRange(OVRect2d(1.0, 44.0, 44.0, 1.0));
    conv.SetDestBeginLevel(3);
    conv.SetDestEndLevel(8);
    conv.AddTerrainAccessor(src);
    conv.Convert();
    EXPECT_EQ(conv.GetDestEndLevel(), 3);

    auto bag = LoadBag(Bag(3, 1, 1));
    ASSERT_TRUE(bag);
    ASSERT_EQ(bag->m_nFirstSubRow, 0);
    ASSERT_EQ(bag->m_nFirstSubCol, 0);
    // The scale is read from the raw header at byte 36 as well, since GetValue already applies it
    // and returns 700 rather than a scaled number.
    const std::string bytes = ovtest::ReadFileBytes(Bag(3, 1, 1));
    float fStoredScale = 0.0f;
    std::memcpy(&fStoredScale, bytes.data() + 36, 4);
    EXPECT_FLOAT_EQ(fStoredScale, 2.0f);
    int nOnFile = 0;
    for (int i = 0; i < kPosts; ++i) {
        for (int j = 0; j < kPosts; ++j) {
            const double lat = i * 45.0 / 32, lon = j * 45.0 / 32;
            const bool onFile = lat < 18.0 && lon < 36.0;
            nOnFile += onFile;
            EXPECT_EQ(bag->GetValue(0, 0, i, j), onFile ? 700.0 : 0.0) << lat << "," << lon;
        }
    }
    // Posts lie 45 / 32 = 1.40625 degrees apart. Row 12 is at 16.875 and row 13 at 18.28, so 13
    // rows count; column 25 is at 35.16 and column 26 at 36.56, so 26 columns count.
    EXPECT_EQ(nOnFile, 13 * 26);
}

TEST_F(ConverterTest, FillRectangleAndBlendBandReachTheBags)
{
    // Terrain 10 x longitude over 0..10 degrees (posts every 0.1 degree); fill rectangle lon 3..5, lat 5..7 (centre value
    // 40) with a one-degree band, set on the converter before the source is added.
    auto* ds = new OVTerrainDataset();
    const int w = 101, h = 101;
    float* v = new float[w * h];
    // A sample's value is its column index. Column 30 is at longitude 3.0 and holds 30, which
    // makes the terrain 10 x longitude, the same in each row.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            v[r * w + c] = static_cast<float>(c);
    ds->SetData(v);
    ds->SetWidth(w);
    ds->SetHeight(h);
    ds->SetBounds(OVRect2d(0, 10, 10, 0));
    auto* src = new OVDatasetTerrainAccessor();
    src->SetDataset(ds);

    const OVRect2d F(3, 7, 5, 5), I(2, 8, 6, 4);
    conv.SetRectFilledIn(F);
    conv.SetSmoothRangeFilledIn(1.0);
    conv.SetConverRange(OVRect2d(0, 10, 10, 0));
    // At level 6 the range gives 180 / 5.625 = 32 up to 190 / 5.625 = 33.78, so two rows and two
    // columns of tiles, all in bag 32 / 4 = 8.
    conv.SetDestBeginLevel(6);
    conv.SetDestEndLevel(6);
    conv.AddTerrainAccessor(src);
    EXPECT_DOUBLE_EQ(src->GetRectFilledIn().left, 3.0);
    EXPECT_DOUBLE_EQ(src->GetSmoothRangeFilledIn(), 1.0);
    conv.Convert();

    // Level 6 (5.625 degree tiles): rows and columns 32..33, one bag (8, 8).
    auto bag = LoadBag(Bag(6, 8, 8));
    ASSERT_TRUE(bag);
    const double t = 5.625, dStep = t / 32;
    int nFill = 0, nBand = 0, nPlain = 0;
    for (int tr = 32; tr <= 33; ++tr) {
        for (int tc = 32; tc <= 33; ++tc) {
            for (int i = 0; i < kPosts; ++i) {
                for (int j = 0; j < kPosts; ++j) {
                    const double lon = tc * t - 180.0 + j * dStep, lat = tr * t - 180.0 + i * dStep;
                    const double got = bag->GetValue(tr % 4, tc % 4, i, j);
                    // The scale is left at 1, so heights are kept as whole numbers and the
                    // expected terrain is rounded too. Posts past 10 degrees have no data and read
                    // 0.
                    const double terrain = lon <= 10.0 && lat <= 10.0 ? std::lround(10.0 * lon) : 0.0;
                    // A positive tolerance widens the rectangle and a negative one shrinks it.
                    // Posts right on the edge of F therefore enter this branch without being
                    // checked, and do not slip into the band branch.
                    if (F.PtInRect(lon, lat, 1e-6)) {
                        if (F.PtInRect(lon, lat, -1e-6)) {
                            ++nFill;
                            EXPECT_EQ(got, 40.0) << lon << "," << lat;
                        }
                    } else if (I.PtInRect(lon, lat, -1e-6)) {
                        ++nBand;
                        // The band ramps between the fill value and the terrain at its outer edge.
                        EXPECT_GE(got, std::min(40.0, 10.0 * std::floor(lon - 1.0)) - 1.0) << lon << "," << lat;
                        EXPECT_LE(got, std::max(40.0, 10.0 * std::ceil(lon + 1.0)) + 1.0) << lon << "," << lat;
                        // At longitude 2.5 this expects 40 - 20 x 0.5 = 30, halfway between the
                        // fill value at 3.0 and the terrain value 20 at 2.0. The corners of the
                        // band are left to the loose limits above.
                        if (lat > 5.0 && lat < 7.0 && lon < 3.0) { // west band: f + (T(2) - f) * k1
                            EXPECT_NEAR(got, 40.0 + (20.0 - 40.0) * (3.0 - lon), 0.51) << lon << "," << lat;
                        }
                    } else if (!I.PtInRect(lon, lat, 1e-6)) {
                        ++nPlain;
                        EXPECT_NEAR(got, terrain, 0.51) << lon << "," << lat;
                    }
                }
            }
        }
    }
    // The three counts prove that each branch was really reached, so a wrong rectangle cannot make
    // the test pass by checking nothing.
    EXPECT_GT(nFill, 100);
    EXPECT_GT(nBand, 100);
    EXPECT_GT(nPlain, 1000);

    // A fill rectangle changed later reaches the source too, clipped to its grid.
    conv.SetRectFilledIn(OVRect2d(8, 12, 14, 9));
    // The rectangle reaches 14 east and 12 north, but the grid ends at 10 on both axes, so right
    // and top both come back as 10.
    EXPECT_DOUBLE_EQ(src->GetRectFilledIn().right, 10.0);
    EXPECT_DOUBLE_EQ(src->GetRectFilledIn().top, 10.0);
}

// ---------------------------------------------------------------------------------------------
// Projected grid

TEST_F(ConverterTest, ProjectedGridBagsCarryTheirPlaceAndHaveNoProgressOrCancel)
{
    // Level 4 of the Web Mercator grid over lon 0..90, lat 0..60: columns 8..12 (lon 90 is the
    // west edge of column 12) and rows 8..11 counted from the south, so bags (2, 2) and (2, 3).
    auto col = [](double lon, int L) { return static_cast<int>(std::floor((lon + 180.0) / 360.0 * (1 << L))); };
    // Web Mercator row from the south. Latitude 0 gives y = 0 and 0.5 x 16 = row 8; latitude 60
    // gives y = 1.317 and 11.35, row 11.
    auto row = [](double lat, int L) {
        const double y = std::log(std::tan(M_PI / 4 + lat * M_PI / 360.0));
        return static_cast<int>(std::floor((y / M_PI + 1.0) / 2.0 * (1 << L)));
    };
    // The inverse of the row formula: it turns a share of the grid's height, from the south, back
    // into degrees. It gives the exact edges for the last checks.
    auto latOf = [](double fraction) { return std::atan(std::sinh(M_PI * (2.0 * fraction - 1.0))) * 180.0 / M_PI; };
    const int L = 4;
    ASSERT_EQ(col(0, L), 8);
    ASSERT_EQ(col(90, L), 12);
    ASSERT_EQ(row(0, L), 8);
    ASSERT_EQ(row(60, L), 11);

    Progress progress;
    conv.SetGetProgressInfoFunc(OnProgress, reinterpret_cast<int64_t>(&progress));
    // The flag is up before the run starts, yet both bags and the description file must appear,
    // and the progress list must stay empty.
    conv.SetEscape(1); // never polled by this run
    conv.SetConverRange(OVRect2d(0, 60, 90, 0));
    conv.SetDestBeginLevel(L);
    conv.SetDestEndLevel(L);
    auto* src = new FakeSource(true);
    conv.AddTerrainAccessor(src);
    conv.ConvertToProCache();

    EXPECT_TRUE(progress.fractions.empty());
    EXPECT_EQ(BagFiles(save), (std::set<std::string>{"4/2/2.qttz", "4/2/3.qttz"}));
    EXPECT_TRUE(fs::exists(save + "/dem.qtt"));
    for (int bc : {2, 3}) {
        const std::string bytes = ovtest::ReadFileBytes(Bag(L, 2, bc));
        // Bytes 48, 52 and 56, the end of the 60-byte header, hold the level, bag row and bag
        // column. They are read from the raw file.
        EXPECT_EQ(HeaderInt(bytes, 48), L);
        EXPECT_EQ(HeaderInt(bytes, 52), 2);
        EXPECT_EQ(HeaderInt(bytes, 56), bc);
        auto bag = LoadBag(Bag(L, 2, bc));
        ASSERT_TRUE(bag);
        EXPECT_EQ(bag->m_eCompressType, 1);
        EXPECT_EQ(bag->m_nFirstSubRow, 0);
        EXPECT_EQ(bag->m_nFirstSubCol, 0);
        EXPECT_EQ(bag->m_nSubRows, 4);
        // Bag column 2 holds tile columns 8..11. Bag column 3 holds only column 12, which is there
        // because longitude 90 falls exactly on its west edge.
        EXPECT_EQ(bag->m_nSubCols, bc == 2 ? 4 : 1);
        for (int sr = 0; sr < bag->m_nSubRows; ++sr)
            for (int sc = 0; sc < bag->m_nSubCols; ++sc)
                EXPECT_EQ(bag->GetValue(sr, sc, 0, 0), 100 * (8 + sr) + 4 * bc + sc);
    }
    // Each tile was asked for over its Mercator bounds.
    ASSERT_EQ(src->m_requests.size(), 20u);
    std::map<std::pair<int, int>, Request> byTile;
    // Keyed by the tile's centre, which stays clear of the edges. Twenty requests with twenty
    // different keys mean that no tile was fetched twice.
    for (const Request& r : src->m_requests)
        byTile[{row((r.s + r.n) / 2, L), col((r.w + r.e) / 2, L)}] = r;
    ASSERT_EQ(byTile.size(), 20u);
    // Tile row 9, column 12 runs from 12 x 22.5 - 180 = 90 to 112.5 east and from about 21.94 to
    // 40.98 north. The heights of Mercator rows differ in degrees, so the latitudes come from the
    // formula.
    const Request& r = byTile.at({9, 12});
    EXPECT_NEAR(r.w, 90.0, 1e-9);
    EXPECT_NEAR(r.e, 112.5, 1e-9);
    EXPECT_NEAR(r.s, latOf(9.0 / 16), 1e-9);
    EXPECT_NEAR(r.n, latOf(10.0 / 16), 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Damaged inputs and unwritable output

TEST_F(ConverterTest, DamagedSourcesGiveZerosAndCorruptOldBagsAreReplaced)
{
    // A truncated ASCII grid gives no dataset; a grid source without one widens nothing.
    const std::string grid = dir.file("cut.asc");
    // The header promises 16 values and the text stops after six. Read gives null for it, and the
    // source is still added below to show that a source without a dataset does no harm.
    ovtest::WriteFileBytes(grid, "ncols 4\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3 4\n5 6");
    auto* gridSource = new OVDatasetTerrainAccessor();
    gridSource->SetDataset(OVAscallGridPump::Read(grid.c_str()));
    EXPECT_EQ(gridSource->GetDataset(), nullptr);

    // A NASA-layout source whose only tile file is one byte short.
    terraintest::NasaDescription desc;
    desc.l0 = "36";
    desc.fileSize = "3";
    const std::string data = dir.path() + "/nasa/tiles";
    const std::string tile = terraintest::NasaTilePath(data, 0, 2, 5);
    terraintest::WriteNasaTile(data, 0, 2, 5, 3, [](int, int) { return static_cast<short>(700); });
    const std::string bytes = ovtest::ReadFileBytes(tile);
    // The tile is first written whole and then cut by one byte, so its length is the only thing
    // wrong with it.
    ovtest::WriteFileBytes(tile, bytes.substr(0, bytes.size() - 1));
    auto* fileSource = new OVTerrainAccessorFile();
    fileSource->OpenDataset(terraintest::WriteNasaDescription(dir.path() + "/nasa", desc).c_str());

    // Both sources end at level 0, so level 0 is converted. A damaged bag left by an earlier
    // run lies where the new one goes.
    conv.SetConverRange(OVRect2d(10.0, 10.0, 20.0, 0.0));
    conv.SetDestEndLevel(3);
    // The folder has to exist before the damaged bag can be put there; the converter would
    // otherwise make it only during the run. LoadBag succeeding afterwards shows that the old
    // bytes were replaced.
    fs::create_directories(save + "/0/0");
    ovtest::WriteFileBytes(Bag(0, 0, 0), "OVTB\x01garbage");
    conv.AddTerrainAccessor(gridSource);
    conv.AddTerrainAccessor(fileSource);
    conv.Convert();

    EXPECT_EQ(conv.GetDestEndLevel(), 0);
    EXPECT_EQ(BagFiles(save), std::set<std::string>{"0/0/0.qttz"});
    auto bag = LoadBag(Bag(0, 0, 0));
    ASSERT_TRUE(bag);
    EXPECT_EQ(bag->m_nSubRows, 1);
    EXPECT_EQ(bag->m_nSubCols, 1);
    for (int i = 0; i < kPosts; i += 4)
        EXPECT_EQ(bag->GetValue(0, 0, i, i), 0);
    // Unreadable input is not a failed bag. The count covers bags that could not be written, as
    // the next test shows.
    EXPECT_EQ(conv.GetFailedBagCount(), 0);
}

// Runs twice on the same converter: first with the output blocked, then with the way clear, to
// show that the failure count belongs to one run.
TEST_F(ConverterTest, BagsThatCannotBeWrittenAreCountedAndLeaveNoFile)
{
    // A file stands where the level folder should be.
    ovtest::WriteFileBytes(save + "/3", "not a folder");
    // The east edge lies past 180 and is not cut back: (200 + 180) / 45 = 8.44, column 8. Columns
    // 6..8 fall into bags 6 / 4 = 1 and 8 / 4 = 2.
    conv.SetConverRange(OVRect2d(95.0, 25.0, 200.0, 10.0)); // bags 1 and 2 of row 1
    conv.SetDestBeginLevel(3);
    conv.SetDestEndLevel(3);
    conv.AddTerrainAccessor(new FakeSource());
    conv.Convert();
    EXPECT_EQ(conv.GetFailedBagCount(), 2);
    // The file in the way must keep its content; the converter neither deletes nor overwrites it
    // to make room for its folder.
    EXPECT_EQ(ovtest::ReadFileBytes(save + "/3"), "not a folder");
    EXPECT_TRUE(BagFiles(save).empty());

    fs::remove(save + "/3");
    // With the file gone the same settings succeed, and the count starts again from 0 rather than
    // keeping the 2 of the run before.
    conv.Convert();
    EXPECT_EQ(conv.GetFailedBagCount(), 0);
    EXPECT_EQ(BagFiles(save).size(), 2u);
}
