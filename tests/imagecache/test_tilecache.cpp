// Tile records and the most-recently-used tile cache.
#include "ovimagedata.h"
#include "ovtilesdata.h"
#include "ovtilesdatacache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace OVC;

namespace {

// A tile that counts its own destruction, so that eviction and release can be observed.
class CountedTile : public OVTileSImage
{
public:
    CountedTile(int nLevel, int nRow, int nCol, int* pDeleted) : OVTileSImage(nLevel, nRow, nCol), m_pDeleted(pDeleted) {}
    ~CountedTile() override { ++*m_pDeleted; }

private:
    // Borrowed, not owned. The counter must outlive the tile, so the test declares it before the
    // cache.
    int* m_pDeleted;
};

// Requested (level, row, col) of the cached tiles, head first.
std::vector<int> CacheOrder(const OVTileSDataCache& cache)
{
    // Only the requested column is collected. That is enough to tell tiles apart because each test
    // using this helper keeps level and row constant.
    std::vector<int> keys;
    OVList<OVTileSDataCacheEntry*>::POSITION pos = cache.GetEntries().GetHeadPosition();
    while (!cache.GetEntries().IsEOF(pos)) {
        const OVTileSDataCacheEntry* pEntry = cache.GetEntries().GetNext(pos);
        // An entry without a tile shows up as -1, so it still takes a visible place in the order.
        keys.push_back(pEntry->GetTileData() ? pEntry->GetTileData()->m_nRequestCol : -1);
    }
    return keys;
}

} // namespace

TEST(TileCache, EvictsTheLeastRecentlyUsedAndMovesHitsToTheHead)
{
    int nDeleted = 0;
    OVTileSDataCache cache;
    EXPECT_EQ(cache.GetMaxCacheSize(), 100);
    cache.SetMaxCacheSize(2);
    // The test deletes neither entry nor tile. Tile 1 goes when the third add exceeds the capacity
    // of 2, which the counter records.
    cache.AddToCache(new OVTileSDataCacheEntry(new CountedTile(3, 0, 1, &nDeleted)));
    cache.AddToCache(new OVTileSDataCacheEntry(new CountedTile(3, 0, 2, &nDeleted)));
    cache.AddToCache(new OVTileSDataCacheEntry(new CountedTile(3, 0, 3, &nDeleted)));
    EXPECT_EQ(CacheOrder(cache), (std::vector<int>{3, 2}));
    EXPECT_EQ(nDeleted, 1);
    EXPECT_EQ(cache.AccessTileData(3, 0, 1), nullptr);

    // A lookup is not read-only: it moves the hit to the head, leaving 3 at the tail. The next add
    // therefore evicts 3, not 2, although 2 was added earlier.
    OVTileSData* pTile2 = cache.AccessTileData(3, 0, 2);
    ASSERT_NE(pTile2, nullptr);
    EXPECT_EQ(pTile2->m_nRequestCol, 2);
    EXPECT_EQ(CacheOrder(cache), (std::vector<int>{2, 3}));

    cache.AddToCache(new OVTileSDataCacheEntry(new CountedTile(3, 0, 4, &nDeleted)));
    EXPECT_EQ(CacheOrder(cache), (std::vector<int>{4, 2}));
    EXPECT_EQ(nDeleted, 2);

    // Two tiles were already evicted, and releasing the remaining two (4 and 2) brings the counter
    // to 4.
    cache.Release();
    EXPECT_EQ(cache.GetCount(), 0);
    EXPECT_EQ(nDeleted, 4);
}

TEST(TileCache, MissAndHeadHitLeaveTheOrder)
{
    OVTileSDataCache cache;
    for (int c = 1; c <= 3; ++c)
        cache.AddToCache(new OVTileSDataCacheEntry(new OVTileSImage(2, 1, c)));
    EXPECT_EQ(CacheOrder(cache), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(cache.AccessTile(2, 1, 9), nullptr);
    EXPECT_EQ(CacheOrder(cache), (std::vector<int>{3, 2, 1}));
    // AccessTile hands back the entry, while AccessTileData hands back the tile inside it. A hit
    // that is already at the head must neither drop nor duplicate the entry.
    OVTileSDataCacheEntry* pHead = cache.AccessTile(2, 1, 3);
    ASSERT_NE(pHead, nullptr);
    EXPECT_EQ(pHead->GetTileData()->m_nRequestCol, 3);
    EXPECT_EQ(CacheOrder(cache), (std::vector<int>{3, 2, 1}));
    // The tail moves to the head.
    ASSERT_NE(cache.AccessTile(2, 1, 1), nullptr);
    // Only the hit changes place; 3 and 2 keep their relative order.
    EXPECT_EQ(CacheOrder(cache), (std::vector<int>{1, 3, 2}));
}

TEST(TileCache, EntryWithoutTileIsCountedAndEvictedButNeverFound)
{
    OVTileSDataCache cache;
    cache.SetMaxCacheSize(2);
    // This entry uses one of the two slots. It is the older one, so adding column 1 pushes it out
    // and no -1 remains in the order.
    cache.AddToCache(new OVTileSDataCacheEntry());
    cache.AddToCache(new OVTileSDataCacheEntry(new OVTileSImage(0, 0, 0)));
    EXPECT_EQ(cache.GetCount(), 2);
    EXPECT_NE(cache.AccessTileData(0, 0, 0), nullptr);
    cache.AddToCache(new OVTileSDataCacheEntry(new OVTileSImage(0, 0, 1)));
    EXPECT_EQ(CacheOrder(cache), (std::vector<int>{1, 0}));
    cache.AddToCache(nullptr);
    EXPECT_EQ(cache.GetCount(), 2);
}

TEST(TileCache, ShrinkingTheCapacityEvictsOnePerAdd)
{
    OVTileSDataCache cache;
    for (int c = 0; c < 5; ++c)
        cache.AddToCache(new OVTileSDataCacheEntry(new OVTileSImage(1, 0, c)));
    // Lowering the limit drops nothing by itself. The five entries {4, 3, 2, 1, 0} stay five:
    // adding 5 evicts 0 and adding 6 evicts 1, so the count can stay above the limit.
    cache.SetMaxCacheSize(1);
    cache.AddToCache(new OVTileSDataCacheEntry(new OVTileSImage(1, 0, 5)));
    cache.AddToCache(new OVTileSDataCacheEntry(new OVTileSImage(1, 0, 6)));
    EXPECT_EQ(CacheOrder(cache), (std::vector<int>{6, 5, 4, 3, 2}));
    // A capacity below 1 is taken as 1.
    cache.SetMaxCacheSize(0);
    EXPECT_EQ(cache.GetMaxCacheSize(), 1);
}

TEST(TileCache, KeyIsTheRequestedTileNotTheHeldOne)
{
    OVTileSDataCache cache;
    // The constructor fixes the requested key. The setters below change only the held level, row
    // and column.
    OVTileSImage* pA = new OVTileSImage(5, 10, 20);
    OVTileSImage* pB = new OVTileSImage(5, 11, 20);
    // Both hold the same coarser ancestor.
    for (OVTileSImage* p : {pA, pB}) {
        // One level coarser halves row and column: 10 and 11 both give row 5, and column 20 gives
        // 10.
        p->SetLevel(4);
        p->SetRow(5);
        p->SetCol(10);
    }
    cache.AddToCache(new OVTileSDataCacheEntry(pA));
    cache.AddToCache(new OVTileSDataCacheEntry(pB));
    EXPECT_EQ(cache.AccessTileData(5, 10, 20), pA);
    EXPECT_EQ(cache.AccessTileData(5, 11, 20), pB);
    // The held position is no key, even though two cached tiles hold it.
    EXPECT_EQ(cache.AccessTileData(4, 5, 10), nullptr);
    // IsEqual tests the held position and IsRequestTile the requested one, so the same numbers
    // give opposite answers.
    EXPECT_TRUE(pA->IsEqual(4, 5, 10));
    EXPECT_FALSE(pA->IsEqual(5, 10, 20));
    EXPECT_TRUE(pA->IsRequestTile(5, 10, 20));
}

TEST(TileCache, EntryComparisons)
{
    OVTileSImage* pTile = new OVTileSImage();
    pTile->SetTileName("R/3/0001/0001_0001");
    OVTileSDataCacheEntry entry(pTile);
    // The result is the difference of the first differing characters, not just a sign: '0' - '1'
    // is -1 and '1' - '3' is -2. An entry without a tile gives -1.
    EXPECT_EQ(entry.CompareTile("R/3/0001/0001_0001"), 0);
    EXPECT_EQ(entry.CompareTile("R/3/0001/0001_001"), -1);
    EXPECT_EQ(entry.CompareTile("R/3/0001/0001_0003"), -2);
    EXPECT_EQ(entry.CompareTile("X/3/0001/0001_0001"), 'R' - 'X');
    OVTileSDataCacheEntry empty;
    EXPECT_EQ(empty.CompareTile("a"), -1);
    EXPECT_EQ(empty.GetTileData(), nullptr);

    // It needs a tile of its own, since a missing tile on either side makes the time comparison
    // return -1.0 whatever the access times are.
    OVTileSDataCacheEntry other(new OVTileSImage());
    entry.SetLastAccess(50.0);
    other.SetLastAccess(20.0);
    // Signed difference, own time minus the other's: 50 - 20 = 30.
    EXPECT_DOUBLE_EQ(entry.CompareAccessTime(&other), 30.0);
    EXPECT_DOUBLE_EQ(entry.CompareAccessTime(nullptr), -1.0);
    EXPECT_DOUBLE_EQ(entry.CompareAccessTime(&empty), -1.0);
    EXPECT_DOUBLE_EQ(empty.CompareAccessTime(&entry), -1.0);
}

TEST(TileRecords, DefaultsAndIdentity)
{
    OVTileSImage tile(7, 3, 4);
    EXPECT_EQ(tile.GetLevel(), 7);
    EXPECT_EQ(tile.m_nRequestLevel, 7);
    EXPECT_EQ(tile.m_nRequestRow, 3);
    EXPECT_EQ(tile.m_nRequestCol, 4);
    EXPECT_EQ(tile.GetImageData(), nullptr);
    EXPECT_FALSE(tile.IsInitialized());
    EXPECT_FALSE(tile.IsValid());
    // Validity is a flag set by the caller; it turns true here while the image is still null.
    tile.SetValid(1);
    EXPECT_TRUE(tile.IsValid());

    OVTileSTerrain terrain;
    EXPECT_EQ(terrain.GetElevationData(), nullptr);
    // The initial minimum lies above the initial maximum, so the range is inverted until values
    // are set.
    EXPECT_DOUBLE_EQ(terrain.GetMinValue(), 9999.0);
    EXPECT_DOUBLE_EQ(terrain.GetMaxValue(), 0.0);
    EXPECT_FLOAT_EQ(terrain.GetScale(), 1.0f);
    terrain.SetScale(0.1f);
    // The float is widened to double, which keeps its rounding; comparing with the double literal
    // 0.1 would fail.
    EXPECT_EQ(terrain.m_dScale, static_cast<double>(0.1f));
}

TEST(TileRecords, ImageIsOwnedAndReplaced)
{
    OVTileSImage tile;
    unsigned char abyPixel[4] = {1, 2, 3, 4};
    EXPECT_FALSE(tile.GetValue(0.5f, 0.5f, abyPixel, 3));

    OVImageData* pImage = new OVImageData(2, 2, PF_B8G8R8);
    const unsigned char abyRed[3] = {0, 0, 255};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            pImage->SetValue(r, c, abyRed, 3);
    // The tile takes ownership, so the test must not delete pImage afterwards.
    tile.SetImageData(pImage);
    // Reading a 3-byte picture as 4 bytes fills in alpha 255, replacing the 4 that was in the
    // buffer. All pixels are alike, so the position does not affect the result.
    ASSERT_TRUE(tile.GetValue(0.0f, 1.0f, abyPixel, 4));
    EXPECT_EQ(abyPixel[2], 255);
    EXPECT_EQ(abyPixel[3], 255);

    tile.SetImageData(nullptr); // deletes the image (the sanitizer build sees a leak otherwise)
    EXPECT_EQ(tile.GetImageData(), nullptr);
    EXPECT_FALSE(tile.GetValue(0.5f, 0.5f, abyPixel, 3));
}

TEST(TileRecords, ElevationLookupIsBilinearWithClampedIndices)
{
    OVTileSTerrain terrain;
    EXPECT_FLOAT_EQ(terrain.GetElevationAt(1.0, 1.0), 0.0f);

    short* pGrid = new short[9]{0, 10, 20, 30, 40, 50, 60, 70, 80}; // row 0 is the north edge
    terrain.SetElevationData(pGrid);
    // Must match the side of the grid: 3 x 3 samples over 2 degrees lie 1 degree apart.
    terrain.SetSampleSize(3);
    terrain.SetSouth(0.0);
    terrain.SetNorth(2.0);
    terrain.SetWest(0.0);
    terrain.SetEast(2.0);

    struct Case { double lat, lon; float expected; };
    // Rows count down from north. Latitude 1.5 and longitude 0.5 give row 0.5, column 0.5, the
    // mean of 0, 10, 30 and 40, which is 20. Latitude 2.5 gives row -0.5: the index stays at 0 and
    // the fraction yields 0 - 0.5 * (30 - 0) = -15.
    const Case cases[] = {
        {1.5, 0.5, 20.0f},  // between the four north-west samples
        {0.0, 2.0, 80.0f},  // south-east sample
        {2.0, 0.0, 0.0f},   // north-west sample
        {1.0, 1.0, 40.0f},  // centre
        {2.5, 0.0, -15.0f}, // north of the tile: the fraction is not clamped, so it extrapolates
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(terrain.GetElevationAt(c.lat, c.lon), c.expected) << c.lat << ", " << c.lon;

    // Far outside the tile the indices stay clamped; no undefined conversion.
    EXPECT_TRUE(std::isfinite(terrain.GetElevationAt(1e300, -1e300)));
    // A tile without height cannot be looked up.
    terrain.SetNorth(0.0);
    // This 0 is the result of the refused lookup, not a sample: the south-west corner of the grid
    // holds 60.
    EXPECT_FLOAT_EQ(terrain.GetElevationAt(0.0, 0.0), 0.0f);
}
