// OVRasterMerge: image and terrain merges of GeoTIFFs written with GDAL, read back through the
// pyramid reader; the level ranges; the combining rules on single pixels; preconditions,
// progress and cancel.
#include "mergefixtures.h"
#include "ovtestsupport.h"

#include "ovfile.h"
#include "ovimagedata.h"
#include "ovmath.h"
#include "ovrastermerge.h"
#include "ovstream.h"
#include "ovterraindata.h"
#include "../../src/orvanebuilder/core/internal/ovvrpindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace OVC;
using mergetest::Bgra;
using mergetest::Pixel;

namespace {

// Edge of the merged image tiles in pixels. It is independent of the level calculation, which
// works with 255 samples per tile.
const int kT = 16;
// Bytes are blue, green, red, alpha. Plain averaging of kA and kB gives 150, 150, 100, which many
// of the expected values below rest on.
const Bgra kA = {200, 100, 50, 255};
const Bgra kB = {100, 200, 150, 255};
const Bgra kC = {40, 60, 250, 255};
const Bgra kBlack = {0, 0, 0, 255};
const Bgra kHalf = {100, 100, 100, 128};

// Compares each byte separately, alpha included, and prints the values as numbers. The tolerance
// absorbs the loss of JPEG tiles; exact formats pass 0.
void ExpectNear(const Bgra& got, const Bgra& want, int tol, const char* what)
{
    SCOPED_TRACE(what);
    for (int k = 0; k < 4; ++k)
        EXPECT_LE(std::abs(int(got[k]) - int(want[k])), tol)
            << "byte " << k << ": " << int(got[k]) << " vs " << int(want[k]);
}

// Flat GeoTIFFs on level-6 tiles (row 32 spans latitudes 0 .. 5.625): A over columns 32-33, B over
// 33-34, C, the black K and the half-transparent 4-band E over column 33 only.
mergetest::RasterSet& SharedImageRasters()
{
    // Built on first use and kept until the program ends, so the files are written once for all
    // tests. A failed write only shows in ok, which each test has to assert before using a reader.
    static mergetest::RasterSet s("abcke", kT, [](const ovtest::TempDir& d) {
        return mergetest::WriteFlatImage(d.file("a.tif"), 0.0, 0.0, 2, 1, kA) &&
               mergetest::WriteFlatImage(d.file("b.tif"), mergetest::kTile6, 0.0, 2, 1, kB) &&
               mergetest::WriteFlatImage(d.file("c.tif"), mergetest::kTile6, 0.0, 1, 1, kC) &&
               mergetest::WriteFlatImage(d.file("k.tif"), mergetest::kTile6, 0.0, 1, 1, kBlack) &&
               mergetest::WriteFlatImage(d.file("e.tif"), mergetest::kTile6, 0.0, 1, 1, kHalf, 4);
    });
    return s;
}

// Output path, tile size and mode; then the rasters of pSet named by the letters, in that order.
void SetUpMerge(OVRasterMerge& merge, const std::string& path, int nMode, mergetest::RasterSet* pSet = nullptr,
                const char* szRasters = "")
{
    // Sets the path, tile size and mode for a run. A test that needs another value overrides it
    // after this call.
    merge.SetSavePath(path.c_str());
    merge.SetTileSampleSize(kT);
    merge.SetUseNoValueFilterMode(nMode);
    // The order of the letters becomes the order of the list, and overlaps depend on it. The
    // merger gets plain pointers; the set stays the owner and has to outlive the run.
    for (const char* p = szRasters; pSet && *p; ++p)
        merge.AddRasterDataAccessor(pSet->get(*p));
}

// Records each reported fraction and can cancel the run from inside a report. The merger holds the
// address of this object as a number, so it must stay in place until the run is over.
struct Progress
{
    std::vector<double> fractions;
    OVRasterMerge* pMerge = nullptr;
    int escapeAt = -1; // 0-based report at which the callback cancels
    static void Callback(int64_t nUser, double dFraction, OVString)
    {
        Progress* p = reinterpret_cast<Progress*>(nUser);
        // Compared before the fraction is stored, so size() is the 0-based number of the current
        // report. The cancelling report is recorded too: escapeAt 3 leaves four fractions.
        if (static_cast<int>(p->fractions.size()) == p->escapeAt)
            p->pMerge->SetEscape(1);
        p->fractions.push_back(dFraction);
    }
    void Attach(OVRasterMerge& merge)
    {
        pMerge = &merge;
        merge.SetGetProgressInfoFunc(&Progress::Callback, reinterpret_cast<int64_t>(this));
    }
};

// A reader with fixed bounds and levels whose ready tiles are flat t x t tiles of one colour
// wherever the tile meets its bounds; it remembers what level range it was asked for.
class FlatReader : public OVRasterDataAccessor
{
public:
    // Sets the inherited state that opening a file would set, so the merge takes the object for an
    // opened, lat/lon referenced raster.
    FlatReader(const OVRect2d& rc, int nBegin, int nEnd, Bgra fill, int nBands = 3)
        : begin(nBegin), end(nEnd), colour(fill)
    {
        m_bOpened = 1;
        m_nBandCount = nBands;
        m_rcLatLonBounds = rc;
        m_eGeoReferenceType = GRT_LatLon;
    }
    // The asked values stay -1 as long as the merge does not call this, which lets a test tell
    // whether the range was computed or taken from the presets.
    void ComputeGridLevelRange(int& nBegin, int& nEnd, int nTileSize, int nSpan) override
    {
        askedTileSize = nTileSize;
        askedSpan = nSpan;
        nBegin = begin;
        nEnd = end;
    }
    // Without a georeference the merge has to pass the reader over, although it counts as opened.
    void SetUnreferenced() { m_eGeoReferenceType = GRT_None; }
    // While both presets are 0 the merge asks ComputeGridLevelRange instead.
    int GetPresetBeginLevel() override { return presetBegin; }
    int GetPresetEndLevel() override { return presetEnd; }
    // Returns a new tile that the caller has to delete, or null where the tile lies outside the
    // bounds.
    void ReadImageTile(OVImageData** ppOut, int nLevel, int nRow, int nCol) override
    {
        *ppOut = nullptr;
        const OVRect2d rc = OVMath::CalcTileBounds(nLevel, nRow, nCol);
        // Strict comparisons: a tile that only touches the bounds does not count. With bounds
        // starting at 5.625, tile 6/32/32, which ends there, gives null.
        if (!(rc.left < m_rcLatLonBounds.right && m_rcLatLonBounds.left < rc.right &&
              rc.bottom < m_rcLatLonBounds.top && m_rcLatLonBounds.bottom < rc.top))
            return;
        // Counts only the reads that deliver a tile.
        ++tileReads;
        *ppOut = new OVImageData(size, size, PF_B8G8R8);
        // Three bytes are written per pixel whatever the band count, so the ready tiles are
        // 24-bit.
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c)
                (*ppOut)->SetValue(r, c, colour.data(), 3);
    }
    int begin, end;
    int presetBegin = 0, presetEnd = 0;
    Bgra colour;
    int size = kT;
    int askedTileSize = -1, askedSpan = -1;
    int tileReads = 0;
};

} // namespace

// ---- combining rules -------------------------------------------------------------------------

TEST(RasterMergeBlend, NoValAverageBlendPixelWeightsByDistanceFromTheNoValue)
{
    // Each value is weighted by its distance from the no-value n and the result truncated. 200 and
    // 100 against 0 give (200 * 200 + 100 * 100) / 300 = 166. A value on the no-value has weight 0
    // and drops out; if both lie on it the weights add up to 0, and x is returned instead of
    // dividing.
    struct Case { unsigned char x, y, n, want; } cases[] = {
        {200, 100, 0, 166}, {0, 100, 0, 100}, {10, 250, 0, 240}, {0, 0, 0, 0},
        {100, 100, 100, 100}, // both on the no-value: x
        {255, 255, 0, 255},   {50, 150, 0, 125}, {255, 128, 0, 212}};
    for (const Case& c : cases)
        EXPECT_EQ(OVRasterMerge::NoValAverageBlendPixel(c.x, c.y, c.n), c.want)
            << int(c.x) << "," << int(c.y) << " against " << int(c.n);
}

// With alpha, colours are first scaled by it: 100 at alpha 128 becomes 100 * 128 / 255 = 50.
// Averaging with an opaque 200 then gives 125, blending gives (200 * 200 + 50 * 50) / 250 = 170.
// Alpha follows the same rule as the colours: 191 averaged, 212 blended. A pixel of alpha 0 leaves
// the other one as it is.
TEST(RasterMergeBlend, PixelRulesByModeAndPixelSize)
{
    struct Case
    {
        const char* name;
        int mode;
        int firstSize, secondSize;
        Bgra first, second, want;
        int wantSize;
    } cases[] = {
        {"3+3 averaging truncates", 0, 3, 3, {200, 101, 50, 0}, {100, 200, 151, 0}, {150, 150, 100, 255}, 3},
        {"3+3 averaging counts black", 0, 3, 3, {0, 0, 0, 0}, {100, 200, 150, 0}, {50, 100, 75, 255}, 3},
        {"3+3 blend: no-value first takes second", 1, 3, 3, {0, 0, 0, 0}, {100, 200, 150, 0}, {100, 200, 150, 255}, 3},
        {"3+3 blend: no-value second keeps first", 1, 3, 3, {10, 20, 30, 0}, {0, 0, 0, 0}, {10, 20, 30, 255}, 3},
        {"3+3 blend", 1, 3, 3, {200, 100, 50, 0}, {100, 200, 150, 0}, {166, 166, 125, 255}, 3},
        {"4+4 averaging weights by alpha", 0, 4, 4, {200, 100, 50, 255}, {100, 100, 100, 128}, {125, 75, 50, 191}, 4},
        {"4+4 blend", 1, 4, 4, {200, 100, 50, 255}, {100, 100, 100, 128}, {170, 83, 50, 212}, 4},
        {"4+4 clear first takes second", 0, 4, 4, {200, 100, 50, 0}, {1, 2, 3, 90}, {1, 2, 3, 90}, 4},
        {"4+4 clear second keeps first", 0, 4, 4, {200, 100, 50, 77}, {1, 2, 3, 0}, {200, 100, 50, 77}, 4},
        {"4+4 blend: no-value first takes second", 2, 4, 4, {0, 0, 0, 255}, {1, 2, 3, 90}, {1, 2, 3, 90}, 4},
        {"3+4 gives a new 4-byte tile, first opaque", 0, 3, 4, {200, 100, 50, 0}, {100, 100, 100, 128},
         {125, 75, 50, 191}, 4},
        {"4+3 second opaque", 0, 4, 3, {100, 100, 100, 128}, {200, 100, 50, 0}, {125, 75, 50, 191}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OVRasterMerge merge;
        merge.SetUseNoValueFilterMode(c.mode);
        // Allocated on the heap because MergeImageData2 may put another tile in its place.
        OVImageData* pFirst = new OVImageData(2, 1, c.firstSize == 4 ? PF_B8G8R8A8 : PF_B8G8R8);
        OVImageData second(2, 1, c.secondSize == 4 ? PF_B8G8R8A8 : PF_B8G8R8);
        for (int col = 0; col < 2; ++col) {
            pFirst->SetValue(0, col, c.first.data(), c.firstSize);
            second.SetValue(0, col, c.second.data(), c.secondSize);
        }
        // Kept only for comparing addresses, never read through.
        const OVImageData* pBefore = pFirst;
        merge.MergeImageData2(pFirst, &second);
        ASSERT_NE(pFirst, nullptr);
        EXPECT_EQ(pFirst->GetPixelSize(), c.wantSize);
        // The first tile is changed in place unless it has to grow from 3 to 4 bytes per pixel;
        // then the pointer leads to a new tile.
        EXPECT_EQ(pFirst == pBefore, c.firstSize == c.wantSize);
        for (int col = 0; col < 2; ++col) {
            Bgra got = Pixel(*pFirst, 0, col);
            // A 3-byte tile has no alpha; Pixel gives 255 for it, hence the 255 in the expected
            // colours of those cases.
            EXPECT_EQ(got, c.want) << int(got[0]) << " " << int(got[1]) << " " << int(got[2]) << " " << int(got[3]);
        }
        // Whichever tile the pointer now names belongs to the test.
        delete pFirst;
    }
}

TEST(RasterMergeBlend, TilesOfDifferentSizesAreLeftAsTheyWere)
{
    OVRasterMerge merge;
    OVImageData* pFirst = new OVImageData(2, 2, PF_B8G8R8);
    OVImageData second(4, 4, PF_B8G8R8);
    // Every byte of the second tile is 90, so anything taken over from it would show in the first,
    // which starts out black.
    std::memset(second.GetData(), 90, second.GetSize());
    merge.MergeImageData2(pFirst, &second);
    EXPECT_EQ(Pixel(*pFirst, 1, 1), (Bgra{0, 0, 0, 255}));
    delete pFirst;
}

// ---- image merges of GeoTIFFs ----------------------------------------------------------------

TEST(RasterMergeImage, OverlapsCombineByModeAndEachRasterStandsAloneElsewhere)
{
    mergetest::RasterSet& g = SharedImageRasters();
    ASSERT_TRUE(g.ok);
    // Rasters are combined one after another, not all at once: a and b average to 150, 150, 100,
    // and that averaged with c (40, 60, 250) gives 95, 105, 175. Blending against black ignores k
    // whether it comes before or after a.
    struct Case
    {
        const char* name;
        int mode;
        const char* rasters;
        Bgra overlap; // tile 6/32/33
        int pixelSize, tolerance; // 24-bit tiles are JPEG, 32-bit ones PNG
    } cases[] = {
        {"averaging of two", 0, "ab", {150, 150, 100, 255}, 3, 3},
        {"averaging of three: the last weighs half", 0, "abc", {95, 105, 175, 255}, 3, 3},
        {"averaging counts black", 0, "ak", {100, 50, 25, 255}, 3, 3},
        {"blend of two", 1, "ab", {166, 166, 125, 255}, 3, 3},
        {"blend passes over black after", 1, "ak", kA, 3, 3},
        {"blend passes over black before", 1, "ka", kA, 3, 3},
        {"blend and filter", 2, "ab", {166, 166, 125, 255}, 3, 3},
        {"averaging with alpha", 0, "ae", {125, 75, 50, 191}, 4, 0},
        {"blend with alpha", 1, "ae", {170, 83, 50, 212}, 4, 0},
        {"transparent alone", 0, "e", kHalf, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovtest::TempDir out;
        OVRasterMerge merge;
        SetUpMerge(merge, out.file("m.vrp"), c.mode, &g, c.rasters);
        ASSERT_EQ(merge.MergeToVRPImage(), 1);

        importtest::PyramidReader pyr(out.file("m.vrp"));
        ASSERT_EQ(pyr.accessor.IsDataLoaded(), 1);
        const OVVRPHeader& h = pyr.accessor.GetVRPHeader();
        // The pyramid is marked VMI whichever way its single tiles are coded.
        EXPECT_EQ(h.m_eTileFileType, TFT_VMI);
        EXPECT_EQ(h.m_nBagSubRows, 1);
        EXPECT_EQ(h.m_nBagSubCols, 1);
        EXPECT_EQ(h.m_nEndLevel, 6);
        // Two levels below the end level, which matches the span of 2 that the merge asks the
        // readers for.
        EXPECT_EQ(h.m_nBeginLevel, 4);
        // Column 33 spans longitudes 5.625 to 11.25: (5.625 + 180) / 5.625 = 33.
        std::unique_ptr<OVImageData> tile = pyr.Tile(6, 32, 33);
        ASSERT_TRUE(tile);
        ASSERT_EQ(tile->GetWidth(), kT);
        EXPECT_EQ(tile->GetPixelSize(), c.pixelSize);
        // Taken from the middle of the tile, away from its borders.
        ExpectNear(Pixel(*tile, 8, 8), c.overlap, c.tolerance, "overlap");
        // Outside the overlap each raster is alone.
        if (std::string(c.rasters).find('a') != std::string::npos) {
            std::unique_ptr<OVImageData> a = pyr.Tile(6, 32, 32);
            ASSERT_TRUE(a);
            ExpectNear(Pixel(*a, 8, 8), kA, 3, "a alone");
        }
        // Not every case has b in its list, so column 34 is only looked at where b fills it.
        if (std::string(c.rasters).find('b') != std::string::npos) {
            std::unique_ptr<OVImageData> b = pyr.Tile(6, 32, 34);
            ASSERT_TRUE(b);
            ExpectNear(Pixel(*b, 8, 8), kB, 3, "b alone");
        }
        // Tiles that no raster reaches get no record.
        EXPECT_FALSE(pyr.Has(6, 33, 33));
        EXPECT_FALSE(pyr.Has(6, 32, 35));
    }
}

// The all-black raster alone: mode 1 ignores black only while combining two rasters, mode 2 also
// turns it transparent in the result.
TEST(RasterMergeImage, TheNoValueFilterClearsBlackOnlyInModeTwo)
{
    mergetest::RasterSet& g = SharedImageRasters();
    ASSERT_TRUE(g.ok);
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        ovtest::TempDir out;
        OVRasterMerge merge;
        SetUpMerge(merge, out.file("m.vrp"), mode, &g, "k");
        ASSERT_EQ(merge.MergeToVRPImage(), 1);
        importtest::PyramidReader pyr(out.file("m.vrp"));
        std::unique_ptr<OVImageData> tile = pyr.Tile(6, 32, 33);
        ASSERT_TRUE(tile);
        if (mode == 1) {
            EXPECT_EQ(tile->GetPixelSize(), 3);
            ExpectNear(Pixel(*tile, 8, 8), kBlack, 3, "black stays");
        } else {
            // Has to be an assertion: Pixel reports alpha 255 for a 3-byte tile, and the next
            // check would then mislead.
            ASSERT_EQ(tile->GetPixelSize(), 4);
            EXPECT_EQ(Pixel(*tile, 8, 8)[3], 0);
        }
    }
}

TEST(RasterMergeImage, CoarserLevelsAreReducedFromTheMergedChildren)
{
    mergetest::RasterSet& g = SharedImageRasters();
    ASSERT_TRUE(g.ok);
    ovtest::TempDir out;
    OVRasterMerge merge;
    SetUpMerge(merge, out.file("m.vrp"), 0, &g, "ab");
    ASSERT_EQ(merge.MergeToVRPImage(), 1);
    importtest::PyramidReader pyr(out.file("m.vrp"));
    // 5/16/16 holds the children 6/32/32 (south-west: a) and 6/32/33 (south-east: the average);
    // the northern children do not exist and leave black.
    std::unique_ptr<OVImageData> tile = pyr.Tile(5, 16, 16);
    ASSERT_TRUE(tile);
    // Pixel rows count from the south, so row 3 lies in the southern children and row 12 in the
    // northern ones. Each child fills 8 x 8 of the 16 x 16 pixels. The quarters meet in sharp
    // edges that JPEG smears, hence the wide tolerance.
    ExpectNear(Pixel(*tile, 3, 3), kA, 16, "south-west");
    ExpectNear(Pixel(*tile, 3, 12), {150, 150, 100, 255}, 16, "south-east");
    ExpectNear(Pixel(*tile, 12, 3), kBlack, 16, "north-west");
    // 5/16/17 holds 6/32/34 (b) in its south-west quarter.
    std::unique_ptr<OVImageData> east = pyr.Tile(5, 16, 17);
    ASSERT_TRUE(east);
    ExpectNear(Pixel(*east, 3, 3), kB, 16, "b south-west");
    // Both level-5 tiles share the parent 4/8/8. Tile 4/8/9 starts at longitude 22.5, beyond b's
    // eastern edge at 16.875.
    EXPECT_TRUE(pyr.Has(4, 8, 8));
    EXPECT_FALSE(pyr.Has(4, 8, 9));
}

TEST(RasterMergeImage, ARasterContributesResampledTilesOnlyInsideItsRange)
{
    // F7 ends at level 7 over one level-6 tile; F6 ends at level 6 over three.
    const double e6 = mergetest::kTile6;
    // f6 covers columns 32 to 34 of level 6, f7 only column 33, so columns 32 and 33 show the same
    // level with and without the finer raster.
    FlatReader f6(OVRect2d(0.0, e6, 3 * e6, 0.0), 4, 6, kA);
    FlatReader f7(OVRect2d(e6, e6, 2 * e6, 0.0), 5, 7, kC);
    ovtest::TempDir out;
    OVRasterMerge merge;
    SetUpMerge(merge, out.file("m.vrp"), 0);
    merge.AddRasterDataAccessor(&f6);
    merge.AddRasterDataAccessor(&f7);
    ASSERT_EQ(merge.MergeToVRPImage(), 1);
    // The merged range is the union: the begin level comes from f6, the end level from f7.
    EXPECT_EQ(merge.m_vrpHeader.m_nBeginLevel, 4);
    EXPECT_EQ(merge.m_vrpHeader.m_nEndLevel, 7);
    importtest::PyramidReader pyr(out.file("m.vrp"));
    // Level 7: only F7.
    std::unique_ptr<OVImageData> fine = pyr.Tile(7, 64, 66);
    ASSERT_TRUE(fine);
    ExpectNear(Pixel(*fine, 8, 8), kC, 3, "level 7");
    // f6 covers this place but ends at level 6, and its tiles are not enlarged to fill finer
    // levels.
    EXPECT_FALSE(pyr.Has(7, 64, 64));
    // Level 6 inside F7's range: F6's own tile averaged with F7's reduced children.
    std::unique_ptr<OVImageData> both = pyr.Tile(6, 32, 33);
    ASSERT_TRUE(both);
    // Per byte (200 + 40) / 2 = 120, (100 + 60) / 2 = 80 and (50 + 250) / 2 = 150.
    ExpectNear(Pixel(*both, 8, 8), {120, 80, 150, 255}, 4, "inside F7's range");
    // Outside F7's range F6 is alone.
    std::unique_ptr<OVImageData> alone = pyr.Tile(6, 32, 32);
    ASSERT_TRUE(alone);
    ExpectNear(Pixel(*alone, 8, 8), kA, 3, "outside F7's range");
}

TEST(RasterMergeImage, ReadyTilesOfAnotherSizeAreFittedToTheTileSize)
{
    const double e6 = mergetest::kTile6;
    FlatReader f1(OVRect2d(0.0, e6, e6, 0.0), 6, 6, kA);
    FlatReader f2(OVRect2d(0.0, e6, e6, 0.0), 6, 6, kB);
    // f2 now delivers 5 x 5 tiles, and it is added first, so the small tile is the one that the
    // other is merged into.
    f2.size = 5;
    ovtest::TempDir out;
    OVRasterMerge merge;
    SetUpMerge(merge, out.file("m.vrp"), 0);
    merge.AddRasterDataAccessor(&f2);
    merge.AddRasterDataAccessor(&f1);
    ASSERT_EQ(merge.MergeToVRPImage(), 1);
    importtest::PyramidReader pyr(out.file("m.vrp"));
    std::unique_ptr<OVImageData> tile = pyr.Tile(6, 32, 32);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->GetWidth(), kT);
    // The last corner lies outside 5 x 5 pixels. The average is found there only if the small tile
    // was stretched to 16 x 16 before combining; tiles of different sizes are otherwise left
    // alone.
    ExpectNear(Pixel(*tile, 15, 15), {150, 150, 100, 255}, 3, "averaged over the whole tile");
}

// ---- level ranges ------------------------------------------------------------------------------

TEST(RasterMergeLevels, RangesUniteTheReadersAndKeepListPositions)
{
    // Bounds are given as west, north, east, south. The edges are kept off the tile edges, so no
    // extra row or column comes in.
    FlatReader f1(OVRect2d(0.1, 5.6, 11.0, 0.2), 3, 6, kA);
    FlatReader f2(OVRect2d(-20.0, 30.0, -10.0, 25.0), 0, 0, kB);
    // With presets set, the constructor's levels 0 and 0 must not be used.
    f2.presetBegin = 2;
    f2.presetEnd = 5;
    // If it counted, it would raise the end level to 9 and move the east bound to 110.
    FlatReader none(OVRect2d(100.0, 10.0, 110.0, 0.0), 0, 9, kC);
    none.SetUnreferenced();
    OVRasterMerge merge;
    merge.AddRasterDataAccessor(&f1);
    merge.AddRasterDataAccessor(nullptr);
    merge.AddRasterDataAccessor(&none);
    merge.AddRasterDataAccessor(&f2);
    ovtest::TempDir out;
    SetUpMerge(merge, out.file("m.vrp"), 0);
    merge.SetGeoGridType(static_cast<OVEGeoGridType>(3)); // the runs always use the VT grid
    // An image merge has to replace these 4 x 4 bags by 1 x 1, which the header checks below
    // confirm.
    merge.SetTileBagInfo(4, 4);
    merge.SetVersion(7);
    merge.SetL0TileInfo(1.5, 2.5, 3.5, 4.5, 5.5, 6.5);
    ASSERT_EQ(merge.MergeToVRPImage(), 1);

    // The level calculation uses 255 samples although the tiles are stored with 16, the size set
    // in SetUpMerge.
    EXPECT_EQ(f1.askedTileSize, 255);
    EXPECT_EQ(f1.askedSpan, 2);
    EXPECT_EQ(f2.askedTileSize, -1); // preset levels are taken as they stand
    EXPECT_EQ(none.askedTileSize, -1);
    const OVVRPHeader& h = merge.m_vrpHeader;
    EXPECT_EQ(h.m_nBeginLevel, 2);
    EXPECT_EQ(h.m_nEndLevel, 6);
    EXPECT_EQ(h.m_eGeoGridType, GGT_VTLatLon);
    EXPECT_EQ(h.m_nBagSubRows, 1);
    // West and north come from f2, east and south from f1.
    EXPECT_DOUBLE_EQ(h.m_dWest, -20.0);
    EXPECT_DOUBLE_EQ(h.m_dEast, 11.0);
    EXPECT_DOUBLE_EQ(h.m_dNorth, 30.0);
    EXPECT_DOUBLE_EQ(h.m_dSouth, 0.2);

    ASSERT_EQ(merge.m_arrGridLevelsInfo.GetSize(), 4);
    const OVSGridLevelsInfo& i1 = merge.m_arrGridLevelsInfo[0];
    EXPECT_EQ(i1.m_nBeginLevel, 3);
    EXPECT_EQ(i1.m_nEndLevel, 6);
    // Indexed by level, so end level 6 needs seven entries.
    ASSERT_EQ(i1.m_arrLevels.GetSize(), 7);
    EXPECT_EQ(i1.m_arrLevels[2].m_nEndCol, 0); // below the begin level: zero
    const OVGridLevelInfo& l6 = i1.m_arrLevels[6];
    EXPECT_EQ(l6.m_nLevel, 6);
    // (0.2 + 180) / 5.625 = 32.04 and (5.6 + 180) / 5.625 = 32.996 both fall into row 32; the east
    // edge gives (11 + 180) / 5.625 = 33.96, hence column 33.
    EXPECT_EQ(l6.m_nBeginRow, 32);
    EXPECT_EQ(l6.m_nEndRow, 32);
    EXPECT_EQ(l6.m_nBeginCol, 32);
    EXPECT_EQ(l6.m_nEndCol, 33);
    const OVGridLevelInfo& l3 = i1.m_arrLevels[3];
    // Level 3 has tiles of 45 degrees: 180.2 / 45 and 191 / 45 both give 4.
    EXPECT_EQ(l3.m_nBeginRow, 4);
    EXPECT_EQ(l3.m_nBeginCol, 4);
    EXPECT_EQ(l3.m_nEndCol, 4);
    // The null and the unreferenced entries keep their places, untouched.
    EXPECT_EQ(merge.m_arrGridLevelsInfo[1].m_arrLevels.GetSize(), 0);
    EXPECT_EQ(merge.m_arrGridLevelsInfo[2].m_arrLevels.GetSize(), 0);
    const OVSGridLevelsInfo& i2 = merge.m_arrGridLevelsInfo[3];
    EXPECT_EQ(i2.m_nBeginLevel, 2);
    EXPECT_EQ(i2.m_nEndLevel, 5);
    EXPECT_DOUBLE_EQ(i2.m_rcBounds.left, -20.0);
    ASSERT_EQ(i2.m_arrLevels.GetSize(), 6);
    EXPECT_EQ(i2.m_arrLevels[5].m_nBeginCol, 14); // (-20 + 180) / 11.25
    EXPECT_EQ(i2.m_arrLevels[5].m_nEndRow, 18);   // (30 + 180) / 11.25

    // The pyramid on disk has the same levels and every level's tiles.
    importtest::PyramidReader pyr(out.file("m.vrp"));
    ASSERT_EQ(pyr.accessor.IsDataLoaded(), 1);
    const OVVRPHeader& onDisk = pyr.accessor.GetVRPHeader();
    EXPECT_EQ(onDisk.m_nBeginLevel, 2);
    EXPECT_EQ(onDisk.m_nVersion, 7);
    EXPECT_EQ(onDisk.m_nTileSampleSize, kT);
    EXPECT_EQ(onDisk.m_nBagSubCols, 1);
    // The six values are stored in the order in which they were passed.
    EXPECT_DOUBLE_EQ(onDisk.m_dL0TileInfo[0], 1.5);
    EXPECT_DOUBLE_EQ(onDisk.m_dL0TileInfo[5], 6.5);
    EXPECT_TRUE(pyr.Has(6, 32, 32));
    EXPECT_TRUE(pyr.Has(5, 18, 14)); // f2's preset level read as a ready tile
    // Level 2 has tiles of 90 degrees: (-20 + 180) / 90 gives column 1 and (25 + 180) / 90 row 2.
    // f1 lies in column 2.
    EXPECT_TRUE(pyr.Has(2, 2, 1)); // f2 alone at level 2, built from its own range below
    EXPECT_FALSE(pyr.Has(2, 2, 2)); // f1 ends its range at level 3
}

TEST(RasterMergeLevels, GeoTiffsOfDifferentResolutionsSpanBothRanges)
{
    mergetest::RasterSet& g = SharedImageRasters();
    ASSERT_TRUE(g.ok);
    ovtest::TempDir dir;
    // Half the pixel size gives 510 pixels across a level-6 tile, that is 255 across a level-7
    // tile, so the end level becomes 7.
    ASSERT_TRUE(mergetest::WriteFlatImage(dir.file("fine.tif"), 0.0, 0.0, 1, 1, kC, 3, mergetest::kImageRes6 / 2));
    // Declared after the folder and before the merger: locals go in reverse order, so the merger
    // goes first, then the reader, then the folder holding its file.
    std::unique_ptr<OVRasterDataAccessor> fine = mergetest::OpenReader(dir.file("fine.tif"), kT);
    OVRasterMerge merge;
    SetUpMerge(merge, dir.file("m.vrp"), 0, &g, "b");
    merge.AddRasterDataAccessor(fine.get());
    ASSERT_EQ(merge.MergeToVRPImage(), 1);
    // Entry 0 is b, added by SetUpMerge, and entry 1 the fine raster. Each keeps its own range
    // while the header spans 4 to 7.
    EXPECT_EQ(merge.m_arrGridLevelsInfo[0].m_nBeginLevel, 4);
    EXPECT_EQ(merge.m_arrGridLevelsInfo[0].m_nEndLevel, 6);
    EXPECT_EQ(merge.m_arrGridLevelsInfo[1].m_nBeginLevel, 5);
    EXPECT_EQ(merge.m_arrGridLevelsInfo[1].m_nEndLevel, 7);
    importtest::PyramidReader pyr(dir.file("m.vrp"));
    EXPECT_EQ(pyr.accessor.GetVRPHeader().m_nBeginLevel, 4);
    EXPECT_EQ(pyr.accessor.GetVRPHeader().m_nEndLevel, 7);
    std::unique_ptr<OVImageData> tile = pyr.Tile(7, 64, 64);
    ASSERT_TRUE(tile);
    ExpectNear(Pixel(*tile, 8, 8), kC, 3, "the fine raster's own level");
    // In level 7, b would start at column (5.625 + 180) / 2.8125 = 66, so column 67 lies inside
    // its bounds.
    EXPECT_FALSE(pyr.Has(7, 64, 67)); // b has no level 7
}

// ---- preconditions, bad input, progress, cancel ------------------------------------------------

TEST(RasterMergeRun, PreconditionsWriteNothing)
{
    mergetest::RasterSet& g = SharedImageRasters();
    ASSERT_TRUE(g.ok);
    ovtest::TempDir out;
    {
        OVRasterMerge merge;
        SetUpMerge(merge, out.file("off.vrp"), 0, &g, "a");
        // The header keeps its lat/lon reference, but with the conversion off both kinds of merge
        // refuse to run and no file appears.
        merge.SetConvertToLatLon(0);
        EXPECT_EQ(merge.m_vrpHeader.m_eGeoReferenceType, GRT_LatLon);
        EXPECT_EQ(merge.MergeToVRPImage(), 0);
        EXPECT_EQ(merge.MergeToVRPTerrain(), 0);
        EXPECT_FALSE(OVFile::IsExist(out.file("off.vrp").c_str()));
    }
    {
        OVRasterMerge merge;
        SetUpMerge(merge, out.file("t0.vrp"), 0);
        // Overrides the size from SetUpMerge; the raster is added afterwards, so the missing size
        // is the only thing wrong with this run.
        merge.SetTileSampleSize(0);
        merge.AddRasterDataAccessor(g.get('a'));
        EXPECT_EQ(merge.MergeToVRPImage(), 0);
        EXPECT_FALSE(OVFile::IsExist(out.file("t0.vrp").c_str()));
    }
    {
        OVRasterMerge merge;
        // The output cannot be created, so both runs return 0.
        SetUpMerge(merge, out.file("no/such/folder/m.vrp"), 0, &g, "a");
        EXPECT_EQ(merge.MergeToVRPImage(), 0);
        EXPECT_EQ(merge.MergeToVRPTerrain(), 0);
    }
    {
        // Levels past the VT grid cannot be laid out.
        FlatReader deep(OVRect2d(0.0, 1.0, 1.0, 0.0), 30, 40, kA);
        OVRasterMerge merge;
        SetUpMerge(merge, out.file("deep.vrp"), 0);
        merge.AddRasterDataAccessor(&deep);
        EXPECT_EQ(merge.MergeToVRPImage(), 0);
        EXPECT_FALSE(OVFile::IsExist(out.file("deep.vrp").c_str()));
    }
}

TEST(RasterMergeRun, ARasterThatDidNotOpenIsPassedOver)
{
    mergetest::RasterSet& g = SharedImageRasters();
    ASSERT_TRUE(g.ok);
    ovtest::TempDir out;
    // The explicit length keeps the zero byte behind the first three characters; the text would
    // end there otherwise.
    ovtest::WriteFileBytes(out.file("broken.tif"), std::string("II*\0 not a tiff at all", 23));
    std::unique_ptr<OVRasterDataAccessor> broken = mergetest::OpenReader(out.file("broken.tif"), kT);
    std::unique_ptr<OVRasterDataAccessor> missing = mergetest::OpenReader(out.file("missing.tif"), kT);
    ASSERT_EQ(broken->IsOpened(), 0);
    // Both rounds write to the same path, so the terrain run replaces the file of the image run.
    for (const char* mode : {"image", "terrain"}) {
        SCOPED_TRACE(mode);
        OVRasterMerge merge;
        SetUpMerge(merge, out.file("m.vrp"), 1);
        merge.AddRasterDataAccessor(broken.get());
        merge.AddRasterDataAccessor(g.get('a'));
        merge.AddRasterDataAccessor(missing.get());
        merge.AddRasterDataAccessor(nullptr);
        const bool bImage = std::string(mode) == "image";
        ASSERT_EQ(bImage ? merge.MergeToVRPImage() : merge.MergeToVRPTerrain(), 1);
        // Unopened and null readers keep their places in the table; only a gives bounds, so east
        // is 2 * 5.625 = 11.25.
        EXPECT_EQ(merge.m_arrGridLevelsInfo.GetSize(), 4);
        EXPECT_NEAR(merge.m_vrpHeader.m_dEast, 2 * mergetest::kTile6, 1e-9);
        importtest::PyramidReader pyr(out.file("m.vrp"));
        ASSERT_EQ(pyr.accessor.IsDataLoaded(), 1);
        if (bImage) {
            std::unique_ptr<OVImageData> tile = pyr.Tile(6, 32, 33);
            ASSERT_TRUE(tile);
            ExpectNear(Pixel(*tile, 8, 8), kA, 3, "a alone");
        }
    }
}

TEST(RasterMergeRun, NoCountingReaderReportsDoneAndSucceeds)
{
    ovtest::TempDir out;
    FlatReader none(OVRect2d(0.0, 1.0, 1.0, 0.0), 0, 3, kA);
    none.SetUnreferenced();
    // Covers an empty list and a list whose entries are all passed over, each with both kinds of
    // merge.
    for (int list = 0; list < 2; ++list)
        for (int terrain = 0; terrain < 2; ++terrain) {
            SCOPED_TRACE(testing::Message() << "list " << list << " terrain " << terrain);
            OVRasterMerge merge;
            SetUpMerge(merge, out.file("m.vrp"), 0);
            if (list == 1) {
                merge.AddRasterDataAccessor(nullptr);
                merge.AddRasterDataAccessor(&none);
            }
            Progress progress;
            progress.Attach(merge);
            EXPECT_EQ(terrain ? merge.MergeToVRPTerrain() : merge.MergeToVRPImage(), 1);
            // Nothing narrowed the range, so begin stays above end. OVUtility refuses such a range
            // for a level table, so the run has to finish before it asks for one.
            EXPECT_EQ(merge.m_vrpHeader.m_nBeginLevel, 100);
            EXPECT_EQ(merge.m_vrpHeader.m_nEndLevel, -1);
            // Exactly one report, the final one, and the result still counts as success.
            EXPECT_EQ(progress.fractions, std::vector<double>{1.0});
            EXPECT_EQ(none.tileReads, 0);
        }
}

TEST(RasterMergeRun, ProgressCountsEveryPositionOfEveryLevel)
{
    mergetest::RasterSet& g = SharedImageRasters();
    ASSERT_TRUE(g.ok);
    ovtest::TempDir out;
    OVRasterMerge merge;
    SetUpMerge(merge, out.file("m.vrp"), 0, &g, "ab");
    Progress progress;
    progress.Attach(merge);
    ASSERT_EQ(merge.MergeToVRPImage(), 1);
    // Level 6: rows 32-33 x columns 32-35; level 5: 1 x 2; level 4: 1 x 1.
    ASSERT_EQ(progress.fractions.size(), 12u);
    // Each report comes before its position is done, so the first is 0 and the last of the eleven
    // 10/11.
    for (size_t i = 0; i < 11; ++i)
        EXPECT_DOUBLE_EQ(progress.fractions[i], i / 11.0);
    EXPECT_EQ(progress.fractions.back(), 1.0);
}

TEST(RasterMergeRun, ReaderListEditing)
{
    const OVRect2d rc(0.0, 1.0, 1.0, 0.0);
    // The readers live on the stack, so removing them from the merger may only drop pointers and
    // never delete.
    FlatReader f1(rc, 0, 1, kA), f2(rc, 0, 1, kA), f3(rc, 0, 1, kA);
    OVRasterMerge merge;
    merge.AddRasterDataAccessor(&f1);
    merge.AddRasterDataAccessor(&f2);
    merge.AddRasterDataAccessor(&f3);
    // Indexes past the end or below zero are ignored and leave the list as it is.
    merge.RemoveRasterDataAccessor(5);
    merge.RemoveRasterDataAccessor(-1);
    EXPECT_EQ(merge.GetDataAccessorList()->GetCount(), 3);
    merge.RemoveRasterDataAccessor(1);
    // This is the merger's own list and not a copy: the same pointer shows it empty after
    // RemoveAllDataAccessor.
    OVList<OVRasterDataAccessor*>* pList = merge.GetDataAccessorList();
    ASSERT_EQ(pList->GetCount(), 2);
    OVList<OVRasterDataAccessor*>::POSITION pos = pList->GetHeadPosition();
    EXPECT_EQ(pList->GetNext(pos), &f1);
    EXPECT_EQ(pList->GetNext(pos), &f3);
    merge.RemoveAllDataAccessor();
    EXPECT_EQ(pList->GetCount(), 0);
}

// ---- terrain merges ----------------------------------------------------------------------------

namespace {

// Elevation GeoTIFFs on level-6 tiles as the image ones: 120 m over columns 32-33, 80 m over
// 33-34, genuine zeros over 33.
mergetest::RasterSet& SharedTerrainRasters()
{
    // Opened for the whole program run like the image set. Each raster is flat, so a post well
    // inside it has to read the raster's one value.
    static mergetest::RasterSet s("abz", kT, [](const ovtest::TempDir& d) {
        return mergetest::WriteFlatElevation(d.file("a.tif"), 0.0, 0.0, 2, 1, 120.0f) &&
               mergetest::WriteFlatElevation(d.file("b.tif"), mergetest::kTile6, 0.0, 2, 1, 80.0f) &&
               mergetest::WriteFlatElevation(d.file("z.tif"), mergetest::kTile6, 0.0, 1, 1, 0.0f);
    });
    return s;
}

} // namespace

TEST(RasterMergeTerrain, LaterReadersOverwriteWhereTheyHoldAnElevation)
{
    mergetest::RasterSet& g = SharedTerrainRasters();
    ASSERT_TRUE(g.ok);
    // Elevations are not averaged. The later reader wins, except where it holds 0: in "abz" the
    // zeros of z come last over column 33, yet the 80 of b stays.
    struct Case
    {
        const char* name;
        const char* rasters;
        double a, overlap, b; // tiles 6/32/32, 6/32/33, 6/32/34
    } cases[] = {
        {"later wins", "ab", 120, 80, 80},
        {"earlier stays where the later has zero", "abz", 120, 80, 80},
        {"order reversed", "ba", 120, 120, 80},
        {"zeros alone", "z", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovtest::TempDir out;
        OVRasterMerge merge;
        SetUpMerge(merge, out.file("t.vrp"), 0, &g, c.rasters);
        ASSERT_EQ(merge.MergeToVRPTerrain(), 1);
        OVVRPImageAccessor pyr;
        pyr.SetDataPath(out.file("t.vrp").c_str());
        ASSERT_EQ(pyr.IsDataLoaded(), 1);
        const OVVRPHeader& h = pyr.GetVRPHeader();
        EXPECT_EQ(h.m_eTileFileType, TFT_VBZ);
        // Terrain tiles get 33 posts per edge whatever tile size was set; SetUpMerge asked for 16.
        EXPECT_EQ(h.m_nTileSampleSize, 33);
        EXPECT_EQ(h.m_nBagSubRows, 4);
        EXPECT_EQ(h.m_nBagSubCols, 4);
        EXPECT_EQ(h.m_nEndLevel, 6);
        EXPECT_EQ(h.m_nBeginLevel, 4);
        // Level 6: tiles rows 32-33, columns 32-35 (the bounds' north and east edges lie on tile
        // edges), all in bag 8/8.
        std::unique_ptr<OVTerrainTileBag> bag = mergetest::LoadBag(pyr, 6, 8, 8);
        ASSERT_TRUE(bag);
        // Only the tiles of the range are stored: z alone reaches columns 33-34.
        const bool bZerosAlone = std::string(c.rasters) == "z";
        EXPECT_EQ(bag->m_nFirstSubRow, 0);
        EXPECT_EQ(bag->m_nSubRows, 2);
        // Bag 8/8 starts at column 32. z begins at column 33, hence offset 1, and its eastern edge
        // 11.25 lies on the edge of column 34, which adds a second column.
        EXPECT_EQ(bag->m_nFirstSubCol, bZerosAlone ? 1 : 0);
        EXPECT_EQ(bag->m_nSubCols, bZerosAlone ? 2 : 4);
        EXPECT_EQ(bag->m_nTileSize, 33);
        // Posts run from 0 to 32; these three keep clear of the edges, where neighbouring tiles of
        // different height meet.
        for (int r : {4, 16, 28})
            for (int col : {4, 16, 28}) {
                SCOPED_TRACE(testing::Message() << "post " << r << "," << col);
                EXPECT_NEAR(bag->GetValue(0, 0, r, col), c.a, 0.5);
                EXPECT_NEAR(bag->GetValue(0, 1, r, col), c.overlap, 0.5);
                EXPECT_NEAR(bag->GetValue(0, 2, r, col), c.b, 0.5);
                // Column 35 and row 33 are stored only because the bounds touch them. No raster
                // has data there, so they read as 0.
                EXPECT_NEAR(bag->GetValue(0, 3, r, col), 0.0, 0.5);
                EXPECT_NEAR(bag->GetValue(1, 1, r, col), 0.0, 0.5);
            }
    }
}

TEST(RasterMergeTerrain, CoarserLevelsAreResampledFromTheWrittenChildren)
{
    mergetest::RasterSet& g = SharedTerrainRasters();
    ASSERT_TRUE(g.ok);
    ovtest::TempDir out;
    OVRasterMerge merge;
    SetUpMerge(merge, out.file("t.vrp"), 0, &g, "ab");
    ASSERT_EQ(merge.MergeToVRPTerrain(), 1);
    OVVRPImageAccessor pyr;
    pyr.SetDataPath(out.file("t.vrp").c_str());
    // Level 5: tiles 16/16-17 in bag 4/4; 5/16/16's children are 6/32/32 (120) and 6/32/33 (80)
    // in its southern half, its northern half has only zeros.
    std::unique_ptr<OVTerrainTileBag> bag = mergetest::LoadBag(pyr, 5, 4, 4);
    ASSERT_TRUE(bag);
    EXPECT_EQ(bag->m_nSubRows, 1);
    EXPECT_EQ(bag->m_nSubCols, 2);
    // Post rows count from the south: row 4 lies in the level-6 children of row 32, row 28 in
    // those of row 33. Column 4 falls into the western child, column 28 into the eastern one.
    EXPECT_NEAR(bag->GetValue(0, 0, 4, 4), 120.0, 0.5);
    EXPECT_NEAR(bag->GetValue(0, 0, 4, 28), 80.0, 0.5);
    EXPECT_NEAR(bag->GetValue(0, 0, 28, 4), 0.0, 0.5);
    EXPECT_NEAR(bag->GetValue(0, 1, 4, 4), 80.0, 0.5);
    // Level 4: one tile, 4/8/8, from 5/16/16 and 5/16/17.
    std::unique_ptr<OVTerrainTileBag> top = mergetest::LoadBag(pyr, 4, 2, 2);
    ASSERT_TRUE(top);
    // In level 4 each level-6 tile takes 8 of the 32 post intervals, so column 2 lies in tile 32
    // and column 10 in tile 33.
    EXPECT_NEAR(top->GetValue(0, 0, 2, 2), 120.0, 0.5);
    EXPECT_NEAR(top->GetValue(0, 0, 2, 10), 80.0, 0.5);

    // A second run on the same merger resamples from its own new file, not from cached bags.
    merge.RemoveAllDataAccessor();
    merge.AddRasterDataAccessor(g.get('b'));
    merge.SetSavePath(out.file("t2.vrp").c_str());
    ASSERT_EQ(merge.MergeToVRPTerrain(), 1);
    OVVRPImageAccessor pyr2;
    pyr2.SetDataPath(out.file("t2.vrp").c_str());
    std::unique_ptr<OVTerrainTileBag> bag2 = mergetest::LoadBag(pyr2, 5, 4, 4);
    ASSERT_TRUE(bag2);
    // Without a this corner has no data. A bag left over from the first run would give 120 here.
    EXPECT_NEAR(bag2->GetValue(0, 0, 4, 4), 0.0, 0.5);
    EXPECT_NEAR(bag2->GetValue(0, 0, 4, 28), 80.0, 0.5);
}

TEST(RasterMergeTerrain, ReadyTilesAreTakenAtPresetLevels)
{
    // A reader with preset levels serves ready tiles at each of them instead of area reads.
    mergetest::RasterSet& g = SharedTerrainRasters();
    ASSERT_TRUE(g.ok);
    // A reader of its own, because preset levels change it and the shared one serves other tests.
    std::unique_ptr<OVRasterDataAccessor> preset = mergetest::OpenReader(g.dir.file("a.tif"));
    preset->SetPresetLevels(5, 6);
    ovtest::TempDir out;
    OVRasterMerge merge;
    SetUpMerge(merge, out.file("t.vrp"), 0);
    merge.AddRasterDataAccessor(preset.get());
    merge.AddRasterDataAccessor(g.get('b'));
    ASSERT_EQ(merge.MergeToVRPTerrain(), 1);
    // The presets start at 5; level 4 comes from the range computed for b.
    EXPECT_EQ(merge.m_vrpHeader.m_nBeginLevel, 4);
    OVVRPImageAccessor pyr;
    pyr.SetDataPath(out.file("t.vrp").c_str());
    std::unique_ptr<OVTerrainTileBag> bag = mergetest::LoadBag(pyr, 6, 8, 8);
    ASSERT_TRUE(bag);
    EXPECT_NEAR(bag->GetValue(0, 0, 16, 16), 120.0, 0.5);
    // The later reader also wins over a ready tile: b's 80 replaces the 120 of the preset reader.
    EXPECT_NEAR(bag->GetValue(0, 1, 16, 16), 80.0, 0.5);
    std::unique_ptr<OVTerrainTileBag> bag5 = mergetest::LoadBag(pyr, 5, 4, 4);
    ASSERT_TRUE(bag5);
    EXPECT_NEAR(bag5->GetValue(0, 0, 4, 4), 120.0, 0.5);
}

TEST(RasterMergeRun, CancelBeforeATileFailsAndAfterTheLastSucceedsWithoutTheFinalReport)
{
    mergetest::RasterSet& g = SharedImageRasters();
    mergetest::RasterSet& gt = SharedTerrainRasters();
    ASSERT_TRUE(g.ok);
    ASSERT_TRUE(gt.ok);
    for (int terrain = 0; terrain < 2; ++terrain) {
        // Cancels in the middle, at the last position and at the very first one. The 10 stands for
        // the last position and is replaced by 2 for terrain.
        for (int at : {3, 10, 0}) {
            SCOPED_TRACE(testing::Message() << "terrain " << terrain << " cancel at report " << at);
            ovtest::TempDir out;
            OVRasterMerge merge;
            SetUpMerge(merge, out.file("m.vrp"), 0);
            merge.AddRasterDataAccessor(terrain ? gt.get('a') : g.get('a'));
            merge.AddRasterDataAccessor(terrain ? gt.get('b') : g.get('b'));
            Progress progress;
            progress.Attach(merge);
            // Terrain: one bag per level; the cancel at the last bag is report 2.
            const int last = terrain ? 2 : 10;
            // The image run has positions 0 to 10, the terrain run one bag on each of levels 6, 5
            // and 4, so reports 0 to 2.
            progress.escapeAt = at == 10 ? last : at;
            const unsigned char bResult = terrain ? merge.MergeToVRPTerrain() : merge.MergeToVRPImage();
            // After the last position nothing is left to stop, so the run succeeds, but the
            // closing 1.0 is not reported; the last fraction is 10/11 for images.
            if (at == 10) {
                EXPECT_EQ(bResult, 1);
                EXPECT_EQ(progress.fractions.size(), static_cast<size_t>(last + 1));
                EXPECT_LT(progress.fractions.back(), 1.0);
            } else if (at == 0 || !terrain) {
                EXPECT_EQ(bResult, 0);
                // No further report follows the one that cancelled.
                EXPECT_EQ(progress.fractions.size(), static_cast<size_t>(at + 1));
            }
            // What was written stays readable.
            importtest::PyramidReader pyr(out.file("m.vrp"));
            EXPECT_EQ(pyr.accessor.IsDataLoaded(), 1);
            // The flag is not cleared by a run.
            EXPECT_EQ(merge.IsEscape(), 1);
        }
    }
}


// Reads the file through its raw index to check the order of the records, which the pyramid reader
// does not show.
TEST(RasterMergeRun, RecordsComeFinestLevelFirstBehindTheIndex)
{
    mergetest::RasterSet& g = SharedImageRasters();
    ASSERT_TRUE(g.ok);
    ovtest::TempDir out;
    OVRasterMerge merge;
    SetUpMerge(merge, out.file("m.vrp"), 0, &g, "ab");
    ASSERT_EQ(merge.MergeToVRPImage(), 1);
    OVFStream s;
    ASSERT_EQ(s.Open(out.file("m.vrp").c_str(), 2), 1);
    uint64_t ulIndexBytes = 0;
    ASSERT_EQ(s.SetPosition(OVVRPIndex::kIndexSizePos), 1);
    s >> ulIndexBytes;
    // Eight positions on level 6, two on level 5 and one on level 4, at 12 bytes each. Positions
    // without a tile have an entry too.
    EXPECT_EQ(ulIndexBytes, 11u * 12u);
    const uint64_t ulDataStart = OVVRPIndex::kFirstEntryPos + ulIndexBytes;
    // Every record of a finer level lies before every record of a coarser one, and the first lies
    // right behind the index.
    uint64_t ulFinerEnd = 0;
    int nRecords = 0;
    for (int l = 6; l >= 4; --l) {
        const OVLeveIndexlInfo& info = merge.m_arrLevelIndexInfo[l];
        // Starts as an inverted range, so the first record found sets both ends.
        uint64_t ulMin = UINT64_MAX, ulMax = 0;
        for (int r = info.nBeginRow; r <= info.nEndRow; ++r)
            for (int c = info.nBeginCol; c <= info.nEndCol; ++c) {
                uint64_t ulPos = 0;
                unsigned int nSize = 0;
                ASSERT_EQ(OVVRPIndex::ReadEntry(s, s.GetLength(), OVVRPIndex::GetEntryPos(info, r, c), ulPos, nSize), 1);
                // Size 0 marks a position without a record; its offset must not enter the minimum.
                if (nSize == 0)
                    continue;
                ++nRecords;
                ulMin = std::min(ulMin, ulPos);
                ulMax = std::max(ulMax, ulPos + nSize);
            }
        if (l == 6)
            EXPECT_EQ(ulMin, ulDataStart);
        else
            EXPECT_GE(ulMin, ulFinerEnd);
        // The end of this level's records becomes the lower limit for the next coarser level.
        ulFinerEnd = ulMax;
    }
    // Level 6: three tiles; level 5: two; level 4: one.
    EXPECT_EQ(nRecords, 6);
    s.Close();
}

namespace {

// An elevation reader whose first area read fills every post with 50 m and whose later reads
// report success without writing anything.
class OnceTerrainReader : public OVRasterDataAccessor
{
public:
    explicit OnceTerrainReader(const OVRect2d& rc)
    {
        m_bOpened = 1;
        m_nBandCount = 1;
        m_rcLatLonBounds = rc;
        m_eGeoReferenceType = GRT_LatLon;
    }
    // A single level, so no coarser bags are built and the count of area reads equals the number
    // of level-6 bags.
    void ComputeGridLevelRange(int& nBegin, int& nEnd, int, int) override
    {
        nBegin = 6;
        nEnd = 6;
    }
    int ReadTerrainRect(OVTerrainData* pDst, const OVRect2d*, int) override
    {
        // The counter is raised in the test itself, so only the first call sees 0 and fills the
        // posts.
        if (calls++ == 0)
            for (int i = 0; i < pDst->GetValueCount(); ++i)
                pDst->SetValue(i, 50.0);
        // Success is reported even when nothing was written, so the posts then hold whatever the
        // merge left in the buffer.
        return RR_Read;
    }
    int calls = 0;
};

} // namespace

TEST(RasterMergeTerrain, NothingOfThePreviousBagPassesForAnElevation)
{
    // Level-6 bags are 22.5 degrees wide: the bounds reach bags 8/8 and 8/9.
    OnceTerrainReader reader(OVRect2d(0.5, 5.0, 44.5, 0.5));
    ovtest::TempDir out;
    OVRasterMerge merge;
    SetUpMerge(merge, out.file("t.vrp"), 0);
    merge.AddRasterDataAccessor(&reader);
    ASSERT_EQ(merge.MergeToVRPTerrain(), 1);
    // One read for each bag; the second is the one that leaves the buffer untouched.
    EXPECT_EQ(reader.calls, 2);
    OVVRPImageAccessor pyr;
    pyr.SetDataPath(out.file("t.vrp").c_str());
    std::unique_ptr<OVTerrainTileBag> first = mergetest::LoadBag(pyr, 6, 8, 8);
    std::unique_ptr<OVTerrainTileBag> second = mergetest::LoadBag(pyr, 6, 8, 9);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second); // the read succeeded: the bag is written, all zero
    EXPECT_NEAR(first->GetValue(0, 0, 10, 10), 50.0, 0.5);
    // If the merge did not reset its buffer between bags, the 50 m of the first bag would reappear
    // in these four tiles.
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(second->GetValue(0, j, 10, 10), 0.0, 0.5);
}

// A save path that names one of the rasters is refused before anything is written: the merge
// would empty that raster before reading it.
TEST(RasterMergeRun, ASavePathNamingOneOfTheRastersIsRefused)
{
    ovtest::TempDir dir;
    const std::string a = dir.file("a.tif"), b = dir.file("b.tif");
    ASSERT_TRUE(importtest::WriteGeoTiff(a, 64, 64, 3, 10.0, 20.0, 0.05));
    ASSERT_TRUE(importtest::WriteGeoTiff(b, 64, 64, 3, 11.0, 21.0, 0.05));
    // Taken before any run, to prove below that neither merge touched the file.
    const std::string before = ovtest::ReadFileBytes(b);
    OVRasterDataAccessor ra, rb;
    ASSERT_EQ(ra.Open(a.c_str()), 1);
    ASSERT_EQ(rb.Open(b.c_str()), 1);
    OVRasterMerge merge;
    merge.AddRasterDataAccessor(&ra);
    // The clashing raster comes last and behind a null entry, so the check has to go through the
    // whole list and step over nulls.
    merge.AddRasterDataAccessor(nullptr);
    merge.AddRasterDataAccessor(&rb);
    merge.SetSavePath(b.c_str());
    EXPECT_EQ(merge.MergeToVRPImage(), 0);
    EXPECT_EQ(merge.MergeToVRPTerrain(), 0);
    EXPECT_EQ(ovtest::ReadFileBytes(b), before);
    merge.SetSavePath(dir.file("m.vrp").c_str());
    // The refusal leaves the merger and its readers usable: with another path the same list
    // merges.
    EXPECT_EQ(merge.MergeToVRPImage(), 1);
}
