/*
 * Checks how a bag of 16-bit terrain tiles is written, read back, edited and cached, working on
 * exact bytes as well as through the class's own calls. A typical test builds a bag of two tiles
 * over a local vector, compresses it, and turns the compressed copy into bytes. It then loads
 * those bytes into a second bag and compares the posts. Compression has to come before saving,
 * because the saved form is a 60-byte header followed by the compressed payload. Other tests
 * patch, cut or replace parts of those bytes to pin down what loading refuses and what fails only
 * on expansion. zlib itself serves as the independent reference for the payload.
 */
#include "ovfile.h"
#include "ovstream.h"
#include "ovterrainbagcodec.h"
#include "ovterrainbagmemcache.h"
#include "ovterraindata.h"
#include "ovterraintilebag.h"
#include "ovtestsupport.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>
#include <zlib.h>

using namespace OVC;

namespace {

// Posts in one 33 x 33 tile, 1089; the two-tile bag therefore holds 2178 posts, or 4356 bytes at
// two bytes each.
const int kPosts = 33 * 33;

// Reads four bytes with the lowest first, whatever the host's byte order. The caller must make
// sure that off + 3 lies inside the vector.
uint32_t U32At(const std::vector<unsigned char>& b, size_t off)
{
    // The top byte is widened to unsigned before the shift, since a value of 0x80 or more shifted
    // by 24 does not fit a signed int.
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

// Two tiles (sub-row 1, sub-columns 2 and 3) with distinct posts: tile t, post k holds t*2000 + k - 500.
std::vector<short> TwoTiles()
{
    // Tile 0 runs from -500 to 588 and tile 1 from 1500 to 2588, so the ranges do not overlap and
    // a mixed-up tile shows in the value. Negative posts exercise the sign as well.
    std::vector<short> v(2 * kPosts);
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < kPosts; ++k)
            v[t * kPosts + k] = static_cast<short>(t * 2000 + k - 500);
    return v;
}

// The bag only points into the caller's vector, which must stay alive and unresized while the bag
// uses it. Callers set m_pData back to null before the bag goes out of scope, so that the bag does
// not end its life holding storage that belongs to the vector.
void FillTwoTileBag(OVTerrainTileBag& bag, std::vector<short>& data)
{
    bag.m_nSubRows = 1;
    bag.m_nSubCols = 2;
    bag.m_nFirstSubRow = 1;
    bag.m_nFirstSubCol = 2;
    bag.m_eDataFormat = RDF_Int16;
    bag.m_fScale = 2.0f;
    bag.m_nTileSize = 33;
    bag.m_nDataSize = 2 * kPosts * 2;
    bag.m_pData = data.data();
}

// Needs a bag that has been through CompressData, because the buffer is sized from
// m_nCompressedSize. The 64 extra bytes cover the 60-byte header with four to spare, and the
// stream position then trims the result to what was really written.
std::vector<unsigned char> SavedBytes(const OVTerrainTileBag& bag)
{
    std::vector<unsigned char> buf(static_cast<size_t>(bag.m_nCompressedSize) + 64);
    OVMemStream ms;
    EXPECT_TRUE(ms.Open(1, buf.size(), buf.data()));
    EXPECT_TRUE(bag.Save(ms));
    buf.resize(ms.GetPosition());
    ms.Close();
    return buf;
}

} // namespace

TEST(TerrainTileBag, SavesDocumentedHeaderAndLoadsBackKeepingConstructorKey)
{
    std::vector<short> data = TwoTiles();
    OVTerrainTileBag bag;
    FillTwoTileBag(bag, data);
    ASSERT_TRUE(bag.CompressData(1));
    EXPECT_EQ(bag.m_eCompressType, TCT_Zlib);
    bag.m_pData = nullptr; // Save must not need the data
    const std::vector<unsigned char> bytes = SavedBytes(bag);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(bag.m_nCompressedSize) + 60);
    EXPECT_EQ(std::memcmp(bytes.data(), "OVTB", 4), 0);
    EXPECT_EQ(U32At(bytes, 4), 1u);      // version
    EXPECT_EQ(U32At(bytes, 8), 1u);      // sub-rows
    EXPECT_EQ(U32At(bytes, 12), 2u);     // sub-columns
    EXPECT_EQ(U32At(bytes, 16), 1u);     // first sub-row
    EXPECT_EQ(U32At(bytes, 20), 2u);     // first sub-column
    EXPECT_EQ(U32At(bytes, 24), 33u);    // tile size
    EXPECT_EQ(U32At(bytes, 28), 2u);     // format
    EXPECT_EQ(U32At(bytes, 32), 1u);     // compress type
    // The scale is stored as its IEEE 754 bits: sign 0, exponent field 128 and mantissa 0 give
    // 2.0.
    EXPECT_EQ(U32At(bytes, 36), 0x40000000u); // 2.0f
    EXPECT_EQ(U32At(bytes, 40), static_cast<uint32_t>(2 * kPosts * 2));
    EXPECT_EQ(U32At(bytes, 44), static_cast<uint32_t>(bag.m_nCompressedSize));

    // The payload is a plain zlib stream of the little-endian posts.
    std::vector<unsigned char> raw(2 * kPosts * 2);
    // For uncompress, n is the room in the output on entry and the number of bytes produced on
    // return, hence the size comparison after the call.
    uLongf n = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &n, bytes.data() + 60, bytes.size() - 60), Z_OK);
    ASSERT_EQ(n, raw.size());
    // The first post, -500, is 0xFE0C and is stored as the bytes 0C FE; the cast to short restores
    // the sign.
    EXPECT_EQ(static_cast<short>(raw[0] | (raw[1] << 8)), -500);

    // Level, bag row and bag column are not taken from the bytes. The values 7, 8 and 9 differ
    // from the other header fields, so a Load that overwrote the key would be noticed.
    OVTerrainTileBag back(7, 8, 9);
    ASSERT_TRUE(back.Load(bytes.data(), static_cast<unsigned int>(bytes.size())));
    EXPECT_EQ(back.m_nLevel, 7);
    EXPECT_EQ(back.m_nBagRow, 8);
    EXPECT_EQ(back.m_nBagCol, 9);
    EXPECT_EQ(back.m_nSubRows, 1);
    EXPECT_EQ(back.m_nSubCols, 2);
    EXPECT_EQ(back.m_nFirstSubRow, 1);
    EXPECT_EQ(back.m_nFirstSubCol, 2);
    EXPECT_EQ(back.m_nTileSize, 33);
    EXPECT_FLOAT_EQ(back.m_fScale, 2.0f);
    EXPECT_EQ(back.m_eCompressType, TCT_Zlib);
    ASSERT_TRUE(back.UnCompressData());
    ASSERT_NE(back.m_pData, nullptr);
    EXPECT_EQ(std::memcmp(back.m_pData, data.data(), data.size() * 2), 0);
    // Absolute sub-row/column addressing; values come back unscaled.
    EXPECT_DOUBLE_EQ(back.GetValue(1, 2, 0, 0), -250.0);
    // Sub-column 3 less the first sub-column 2 selects tile 1, whose post 1 holds 1501; divided by
    // the scale of 2 this gives 750.5.
    EXPECT_DOUBLE_EQ(back.GetValue(1, 3, 0, 1), (2000 + 1 - 500) / 2.0);
    EXPECT_DOUBLE_EQ(back.GetValue(0, 2, 0, 0), 0.0); // outside the held sub-range
    // Post rows run from 0 to 32, so row 33 is one past the end and reads as 0 instead of running
    // on into the next tile.
    EXPECT_DOUBLE_EQ(back.GetValue(1, 2, 33, 0), 0.0);
}

TEST(TerrainTileBag, UncompressedTypeAndRecompressionRoundTrip)
{
    std::vector<short> data = TwoTiles();
    OVTerrainTileBag bag;
    FillTwoTileBag(bag, data);
    // Without compression the payload is the posts themselves, so the compressed size equals the
    // 4356 data bytes.
    ASSERT_TRUE(bag.CompressData(TCT_None));
    EXPECT_EQ(bag.m_nCompressedSize, 2 * kPosts * 2);
    const std::vector<unsigned char> bytes = SavedBytes(bag);
    bag.m_pData = nullptr;

    OVTerrainTileBag back(1, 0, 0);
    ASSERT_TRUE(back.Load(bytes.data(), static_cast<unsigned int>(bytes.size())));
    EXPECT_EQ(back.m_eCompressType, TCT_None);
    // No UnCompressData call comes first, so the loaded posts must already be in place when a
    // value is set. Otherwise the untouched post compared at the end would be lost.
    back.SetValue(1, 3, 32, 32, 12.25); // stored 24.5 -> 25 (half away from zero)
    back.SetValue(1, 2, 0, 0, 1e9);     // saturates
    back.SetValue(1, 2, 0, 1, -1e9);
    // Save writes the compressed copy, not m_pData, so the edits reach the bytes only after
    // compressing again.
    ASSERT_TRUE(back.CompressData(back.m_eCompressType));
    const std::vector<unsigned char> again = SavedBytes(back);
    OVTerrainTileBag third;
    ASSERT_TRUE(third.Load(again.data(), static_cast<unsigned int>(again.size())));
    ASSERT_TRUE(third.UnCompressData());
    // Index 2177 is post (32, 32) of the second tile: 1089 + 32 * 33 + 32.
    EXPECT_EQ(third.m_pData[2 * kPosts - 1], 25);
    EXPECT_EQ(third.m_pData[0], 32767);
    EXPECT_EQ(third.m_pData[1], -32768);
    EXPECT_EQ(third.m_pData[2], data[2]);
}

TEST(TerrainTileBag, GetTerrainDataGivesUnscaledFloatTilesAndSurvivesReleasingCompressedData)
{
    std::vector<short> data = TwoTiles();
    OVTerrainTileBag bag;
    FillTwoTileBag(bag, data);
    ASSERT_TRUE(bag.CompressData(1));
    const std::vector<unsigned char> bytes = SavedBytes(bag);
    bag.m_pData = nullptr;

    OVTerrainTileBag back(3, 1, 1);
    ASSERT_TRUE(back.Load(bytes.data(), static_cast<unsigned int>(bytes.size())));
    EXPECT_EQ(back.GetTerrainData(0, 0), nullptr);
    // GetTerrainData expands the bag on demand, as UnCompressData has not been called here. The
    // returned tile belongs to the caller, who deletes it.
    OVTerrainData* pTile = back.GetTerrainData(1, 3);
    ASSERT_NE(pTile, nullptr);
    // Released while pTile is still in use, which shows that the tile does not depend on the
    // compressed bytes.
    back.ReleaseCompressedData();
    EXPECT_EQ(back.m_pCompressedData, nullptr);
    EXPECT_EQ(pTile->GetWidth(), 33);
    EXPECT_EQ(pTile->GetHeight(), 33);
    EXPECT_EQ(pTile->GetDataFormat(), RDF_Float32);
    EXPECT_DOUBLE_EQ(pTile->GetValue(0), (2000 - 500) / 2.0);
    EXPECT_DOUBLE_EQ(pTile->GetValue(kPosts - 1), (2000 + kPosts - 1 - 500) / 2.0);
    delete pTile;
    // The expanded data stays after the compressed copy is gone.
    OVTerrainData* pOther = back.GetTerrainData(1, 2);
    ASSERT_NE(pOther, nullptr);
    EXPECT_DOUBLE_EQ(pOther->GetValue(1), (1 - 500) / 2.0);
    delete pOther;
}

// An empty bag has a valid byte form of its own. Loading it succeeds, so callers must ask IsEmpty
// to tell it from a bag with tiles, and expanding it or asking for a tile then fails.
TEST(TerrainTileBag, EmptyBagIsOneZeroInt)
{
    OVTerrainTileBag bag;
    EXPECT_FALSE(bag.CompressData(1)); // no data
    const std::vector<unsigned char> bytes = bag.Serialize();
    ASSERT_EQ(bytes.size(), 4u);
    EXPECT_EQ(U32At(bytes, 0), 0u);
    OVTerrainTileBag back(2, 3, 4);
    EXPECT_TRUE(back.Load(bytes.data(), 4));
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_FALSE(back.UnCompressData());
    EXPECT_EQ(back.GetTerrainData(0, 0), nullptr);
}

TEST(TerrainTileBag, LoadFromStreamAtAnOffsetAndReadsNothingPastTheBag)
{
    ovtest::TempDir dir;
    std::vector<short> data = TwoTiles();
    OVTerrainTileBag bag;
    FillTwoTileBag(bag, data);
    ASSERT_TRUE(bag.CompressData(1));
    const std::string path = dir.file("bags.bin");
    {
        OVFStream out;
        ASSERT_TRUE(out.Open(path.c_str(), 1, 8192));
        // Marker values before and after the bag. Reading 777 back directly after Load proves that
        // Load consumed exactly the header and payload and left the stream at the next item.
        out << static_cast<int32_t>(12345);
        ASSERT_TRUE(bag.Save(out));
        out << static_cast<int32_t>(777);
        out.Close();
    }
    bag.m_pData = nullptr;
    OVFStream in;
    ASSERT_TRUE(in.Open(path.c_str(), 2, 8192));
    int32_t head = 0, tail = 0;
    in >> head;
    OVTerrainTileBag back;
    ASSERT_TRUE(back.Load(in));
    in >> tail;
    EXPECT_EQ(head, 12345);
    EXPECT_EQ(tail, 777);
    ASSERT_TRUE(back.UnCompressData());
    EXPECT_EQ(std::memcmp(back.m_pData, data.data(), data.size() * 2), 0);
}

TEST(TerrainTileBag, MalformedBytesAreRefusedWithoutCrashOrHugeAllocation)
{
    std::vector<short> data = TwoTiles();
    OVTerrainTileBag bag;
    FillTwoTileBag(bag, data);
    ASSERT_TRUE(bag.CompressData(1));
    const std::vector<unsigned char> good = SavedBytes(bag);
    bag.m_pData = nullptr;

    // Every truncation is refused.
    for (size_t n = 0; n < good.size(); ++n) {
        // A new bag for each length keeps IsEmpty from reflecting an earlier attempt. Lengths
        // below 60 cut the header, and longer ones leave fewer payload bytes than the header
        // announces.
        OVTerrainTileBag b;
        EXPECT_FALSE(b.Load(good.data(), static_cast<unsigned int>(n))) << n;
        EXPECT_TRUE(b.IsEmpty());
    }
    struct Patch { size_t offset; uint32_t value; const char* what; };
    // Each entry overwrites one 32-bit header field and leaves the rest valid, so a refusal can be
    // put down to that field. For example, one sub-row by two sub-columns of 33 x 33 posts needs
    // 4356 data bytes, so 12 is a mismatch. The compressed size of 0x7FFFFFFF would ask for about
    // 2 GB if it were allocated before being compared with the bytes at hand.
    const Patch patches[] = {
        {0, 0x42545658u, "magic"},          {4, 2u, "version"},
        {8, 0u, "no sub-rows"},             {12, 1000u, "too many sub-columns"},
        {16, 0xFFFFFFFFu, "negative first sub-row"}, {20, 63u, "sub-range past the cell"},
        {24, 100000u, "tile size"},         {28, 4u, "format"},
        {32, 7u, "compress type"},          {40, 12u, "data size mismatch"},
        {44, 0x7FFFFFFFu, "compressed size past the end"}, {44, 0u, "no compressed bytes"},
        {36, 0x7FC00000u, "scale NaN"},
    };
    for (const Patch& p : patches) {
        std::vector<unsigned char> bad = good;
        for (int i = 0; i < 4; ++i)
            bad[p.offset + i] = static_cast<unsigned char>(p.value >> (8 * i));
        OVTerrainTileBag b;
        EXPECT_FALSE(b.Load(bad.data(), static_cast<unsigned int>(bad.size()))) << p.what;
        // The same through a stream.
        OVMemStream ms;
        ASSERT_TRUE(ms.Open(2, bad.size(), bad.data()));
        OVTerrainTileBag c;
        EXPECT_FALSE(c.Load(ms)) << p.what;
    }
    // Bytes that parse but do not inflate to the announced size: loaded, but no data.
    std::vector<unsigned char> garbled = good;
    // Starts at 62 to keep the 60-byte bag header and the two-byte zlib header intact, so the
    // damage lies in the deflate data and the checksum.
    for (size_t i = 62; i < garbled.size(); ++i)
        garbled[i] ^= 0x5A;
    OVTerrainTileBag g(1, 1, 1);
    // Load checks the header and sizes but does not inflate, so the fault appears only at
    // UnCompressData, and then as null or 0 from the accessors.
    ASSERT_TRUE(g.Load(garbled.data(), static_cast<unsigned int>(garbled.size())));
    EXPECT_FALSE(g.UnCompressData());
    EXPECT_EQ(g.GetTerrainData(1, 2), nullptr);
    EXPECT_DOUBLE_EQ(g.GetValue(1, 2, 0, 0), 0.0);
}

TEST(TerrainBagMemCache, OwnsBagsEvictsLeastRecentlyUsedAndReleases)
{
    OVTerrainBagMemCache cache;
    // With room for two bags, looking up a leaves b as the least recently used, so the third bag
    // pushes b out.
    cache.SetMaxCacheSize(2);
    OVTerrainTileBag* a = new OVTerrainTileBag(1, 0, 0);
    OVTerrainTileBag* b = new OVTerrainTileBag(1, 0, 1);
    cache.AddToCache(a);
    cache.AddToCache(b);
    cache.AddToCache(a); // already held: not added twice
    EXPECT_EQ(cache.GetCount(), 2);
    EXPECT_EQ(cache.GetTerrainTileBag(1, 0, 0), a); // a becomes most recent
    EXPECT_EQ(cache.GetTerrainTileBag(2, 0, 0), nullptr);
    // The cache owns what it is given, so b must not be dereferenced from here on, nor a after
    // Release.
    cache.AddToCache(new OVTerrainTileBag(1, 1, 1)); // evicts b
    EXPECT_EQ(cache.GetCount(), 2);
    EXPECT_EQ(cache.GetTerrainTileBag(1, 0, 1), nullptr);
    EXPECT_EQ(cache.GetTerrainTileBag(1, 0, 0), a);
    ASSERT_NE(cache.GetTerrainTileBag(1, 1, 1), nullptr);
    cache.AddToCache(nullptr);
    EXPECT_EQ(cache.GetCount(), 2);
    cache.Release();
    EXPECT_EQ(cache.GetCount(), 0);
    EXPECT_EQ(cache.GetTerrainTileBag(1, 0, 0), nullptr);
    cache.AddToCache(new OVTerrainTileBag(4, 4, 4)); // deleted by the destructor
}

TEST(TerrainTileBag, RoundToPostRoundsHalfAwayFromZeroAndSaturates)
{
    // Covers ties, both limits and non-finite values. -32768.4 rounds into range, while -32768.6
    // would round to -32769 and is held at -32768. NaN needs a defined result because converting
    // it directly to an integer is undefined.
    const struct
    {
        double v;
        short post;
    } table[] = {
        {12.5, 13},        {-12.5, -13},       {0.4, 0},          {-0.4, 0},           {0.5, 1},
        {-0.5, -1},        {0.0, 0},           {-0.0, 0},         {32766.5, 32767},    {32767.4, 32767},
        {32767.6, 32767},  {40000.0, 32767},   {1e300, 32767},    {-32767.5, -32768},  {-32768.4, -32768},
        {-32768.6, -32768}, {-1e300, -32768},  {HUGE_VAL, 32767}, {-HUGE_VAL, -32768}, {std::nan(""), 0},
        // The largest doubles below one half: adding 0.5 to them rounds up to 1 in floating point.
        {0.49999999999999994, 0}, {-0.49999999999999994, 0}, {1000.4999999999999, 1000},
    };
    // Bags and every other 16-bit grid store the same post for a value.
    for (const auto& c : table) {
        EXPECT_EQ(OVTerrainTileBag::RoundToPost(c.v), c.post) << c.v;
        EXPECT_EQ(OVTerrainData::ToInt16Value(c.v), c.post) << c.v;
    }
}

namespace {

// A bag's byte form around a compressed payload, as the writers before libdeflate made it.
std::vector<unsigned char> BagBytesAround(const std::vector<unsigned char>& payload, int nDataSize)
{
    // A throwaway bag of zero posts, compressed only to obtain a valid header for nDataSize bytes;
    // its own payload is cut off below.
    std::vector<short> data(static_cast<size_t>(nDataSize) / 2);
    OVTerrainTileBag bag;
    FillTwoTileBag(bag, data);
    bag.m_nDataSize = nDataSize;
    EXPECT_TRUE(bag.CompressData(TCT_Zlib));
    bag.m_pData = nullptr;
    std::vector<unsigned char> bytes = bag.Serialize();
    bytes.resize(60);
    // The header must announce the new payload's length, low byte first at offset 44, or Load
    // would judge the bytes by the old one. The payload itself is not checked, so broken streams
    // can be wrapped too.
    for (int i = 0; i < 4; ++i)
        bytes[44 + i] = static_cast<unsigned char>(payload.size() >> (8 * i));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// compressBound gives the worst-case size, and the vector is then cut to the length compress2
// reports. The posts go in using the host's byte order, which matches the bag's format on a
// little-endian machine.
std::vector<unsigned char> ZlibCompress(const std::vector<short>& posts, int nLevel)
{
    uLongf n = compressBound(static_cast<uLong>(posts.size() * 2));
    std::vector<unsigned char> out(n);
    EXPECT_EQ(compress2(out.data(), &n, reinterpret_cast<const Bytef*>(posts.data()), posts.size() * 2, nLevel), Z_OK);
    out.resize(n);
    return out;
}

} // namespace

// Bags keep their zlib streams: zlib's own uncompress expands what the codec writes (also posts
// that do not shrink, which stay within zlib's bound), the codec expands what zlib wrote at any
// level, and one codec reused over many bags writes what a fresh codec writes.
TEST(TerrainTileBag, StreamsStayZlibBothWays)
{
    struct Case { const char* name; std::vector<short> posts; };
    std::vector<short> noise(2 * kPosts);
    uint32_t h = 12345;
    for (short& s : noise) {
        // A fixed seed and unsigned wrap-around give the same noise on each run. The upper 16 bits
        // are taken because the low bits of such a generator repeat after short periods.
        h = h * 1103515245u + 12345u;
        s = static_cast<short>(h >> 16);
    }
    const std::vector<Case> cases = {
        {"two tiles", TwoTiles()}, {"noise", noise}, {"zeros", std::vector<short>(2 * kPosts)}};
    OVTerrainBagCodec codec;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // FillTwoTileBag needs a vector it can write through, and c is const.
        std::vector<short> data = c.posts;
        OVTerrainTileBag bag;
        FillTwoTileBag(bag, data);
        ASSERT_TRUE(bag.CompressData(TCT_Zlib, codec));
        EXPECT_LE(static_cast<uLong>(bag.m_nCompressedSize), compressBound(static_cast<uLong>(bag.m_nDataSize)));
        std::vector<short> raw(data.size());
        uLongf n = raw.size() * 2;
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &n, bag.m_pCompressedData, bag.m_nCompressedSize),
                  Z_OK);
        ASSERT_EQ(n, raw.size() * 2);
        EXPECT_EQ(raw, data);
        // The bag reloads (its size passes the readers' check) and expands to the same posts.
        const std::vector<unsigned char> bytes = bag.Serialize();
        OVTerrainTileBag fresh;
        FillTwoTileBag(fresh, data);
        // Compresses without the shared codec, so equal bytes mean that earlier bags left nothing
        // behind in the codec that changes its output.
        ASSERT_TRUE(fresh.CompressData(TCT_Zlib));
        EXPECT_EQ(fresh.Serialize(), bytes);
        fresh.m_pData = nullptr;
        bag.m_pData = nullptr;
        OVTerrainTileBag back;
        ASSERT_TRUE(back.Load(bytes.data(), static_cast<unsigned int>(bytes.size())));
        ASSERT_TRUE(back.UnCompressData(codec));
        EXPECT_EQ(std::memcmp(back.m_pData, data.data(), data.size() * 2), 0);

        for (int nLevel : {Z_DEFAULT_COMPRESSION, 1, 9}) {
            const std::vector<unsigned char> old = BagBytesAround(ZlibCompress(c.posts, nLevel), 2 * kPosts * 2);
            OVTerrainTileBag b;
            ASSERT_TRUE(b.Load(old.data(), static_cast<unsigned int>(old.size()))) << nLevel;
            ASSERT_TRUE(b.UnCompressData(codec)) << nLevel;
            EXPECT_EQ(std::memcmp(b.m_pData, c.posts.data(), c.posts.size() * 2), 0) << nLevel;
            // The last post of the vector is post (32, 32) of sub-column 3; for the two-tile case
            // that is 2588 / 2 = 1294.
            EXPECT_DOUBLE_EQ(b.GetValue(1, 3, 32, 32), c.posts.back() / 2.0);
        }
    }
}

// A stream cut short, one with a broken checksum, and one that expands to fewer or more bytes
// than the header announces all read as no bag, with a codec that still reads good bags after.
TEST(TerrainTileBag, DamagedOrTruncatedStreamsExpandToNothing)
{
    const std::vector<short> posts = TwoTiles();
    const std::vector<unsigned char> stream = ZlibCompress(posts, Z_DEFAULT_COMPRESSION);
    std::vector<unsigned char> badSum = stream;
    // A zlib stream ends with its Adler-32 checksum, so this flips one checksum bit while the
    // deflate data stays intact.
    badSum.back() ^= 0x01;
    std::vector<short> longer = posts;
    // One post more gives 4358 bytes and one fewer gives 4354, against the 4356 announced in the
    // header. Both are valid zlib streams, so only the comparison of sizes can reject them.
    longer.push_back(7);
    const std::vector<short> shorter(posts.begin(), posts.end() - 1);
    struct Case { const char* name; std::vector<unsigned char> payload; };
    const auto head = [&stream](size_t n) { return std::vector<unsigned char>(stream.begin(), stream.begin() + n); };
    const Case cases[] = {{"cut to half", head(stream.size() / 2)},
                          {"last byte missing", head(stream.size() - 1)},
                          {"two bytes", head(2)},
                          {"checksum", badSum},
                          {"expands longer", ZlibCompress(longer, 6)},
                          {"expands shorter", ZlibCompress(shorter, 6)}};
    OVTerrainBagCodec codec;
    for (const Case& c : cases) {
        const std::vector<unsigned char> bytes = BagBytesAround(c.payload, 2 * kPosts * 2);
        OVTerrainTileBag b(1, 1, 1);
        // Load succeeds because the header carries the damaged payload's true length; the refusal
        // has to come from the expansion.
        ASSERT_TRUE(b.Load(bytes.data(), static_cast<unsigned int>(bytes.size()))) << c.name;
        EXPECT_FALSE(b.UnCompressData(codec)) << c.name;
        EXPECT_EQ(b.m_pData, nullptr) << c.name;
        EXPECT_EQ(b.GetTerrainData(1, 2), nullptr) << c.name;
        EXPECT_DOUBLE_EQ(b.GetValue(1, 2, 0, 0), 0.0) << c.name;
    }
    // Uses the same codec after six failed expansions, to show that a failure does not spoil it
    // for the next bag.
    const std::vector<unsigned char> good = BagBytesAround(stream, 2 * kPosts * 2);
    OVTerrainTileBag b;
    ASSERT_TRUE(b.Load(good.data(), static_cast<unsigned int>(good.size())));
    ASSERT_TRUE(b.UnCompressData(codec));
    EXPECT_EQ(std::memcmp(b.m_pData, posts.data(), posts.size() * 2), 0);
}
