// The VRP header record: defaults, bounds conversion, clamping, round trip through file and memory
// streams, its byte form, and refusal of foreign or impossible records.
#include "ovvrpheader.h"
#include "ovstream.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace OVC;

namespace {

// Nearly all fields differ from a new header's defaults, so one that Save, Load or the copy drops
// shows up as a mismatch. The byte-form test spells out several of these values, so change both
// together.
OVVRPHeader SampleHeader()
{
    OVVRPHeader h;
    h.m_nVersion = 7;
    h.m_nTileSampleSize = 33;
    h.m_eTileFileType = TFT_VBZ;
    h.m_nBagSubRows = 4;
    h.m_nBagSubCols = 4;
    h.m_eGeoReferenceType = GRT_LatLon;
    h.m_eGeoGridType = GGT_VTLatLon;
    for (int i = 0; i < 6; ++i)
        h.m_dL0TileInfo[i] = 0.5 * i - 1.0;
    // The coordinates are multiples of 1/8, which a double holds exactly, so the tests can compare
    // them with plain equality.
    h.SetBounds(OVRect2d(100.25, 40.5, 120.75, 20.125));
    h.m_nBeginLevel = 3;
    h.m_nEndLevel = 12;
    return h;
}

// Uses EXPECT rather than ASSERT, so one run reports every field that differs.
void ExpectSame(const OVVRPHeader& a, const OVVRPHeader& b)
{
    EXPECT_EQ(a.m_nVersion, b.m_nVersion);
    EXPECT_EQ(a.m_nTileSampleSize, b.m_nTileSampleSize);
    EXPECT_EQ(a.m_eTileFileType, b.m_eTileFileType);
    EXPECT_EQ(a.m_nBagSubRows, b.m_nBagSubRows);
    EXPECT_EQ(a.m_nBagSubCols, b.m_nBagSubCols);
    EXPECT_EQ(a.m_eGeoReferenceType, b.m_eGeoReferenceType);
    EXPECT_EQ(a.m_eGeoGridType, b.m_eGeoGridType);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(a.m_dL0TileInfo[i], b.m_dL0TileInfo[i]);
    EXPECT_EQ(a.GetBounds(), b.GetBounds());
    EXPECT_EQ(a.m_nBeginLevel, b.m_nBeginLevel);
    EXPECT_EQ(a.m_nEndLevel, b.m_nEndLevel);
}

// Saves a header into a memory buffer and returns the bytes written.
std::vector<unsigned char> SaveToBytes(const OVVRPHeader& h)
{
    // 180 bytes is the room a header has before the index. The 0xEE fill keeps bytes that Save
    // skipped from passing as zeros.
    std::vector<unsigned char> buf(180, 0xEE);
    OVMemStream mem;
    EXPECT_EQ(1, mem.Open(1, buf.size(), buf.data()));
    EXPECT_EQ(1, h.Save(mem));
    // The stream position after Save is the record's length, so the unused tail of the buffer is
    // cut off here.
    buf.resize(static_cast<size_t>(mem.GetPosition()));
    mem.Close();
    return buf;
}

// Takes the bytes by value: the stream gets a writable buffer of its own and the caller's record
// stays unchanged for further use. Returns Load's result unchecked, since some callers expect a
// refusal.
unsigned char LoadFromBytes(OVVRPHeader& h, std::vector<unsigned char> bytes)
{
    OVMemStream mem;
    EXPECT_EQ(1, mem.Open(2, bytes.size(), bytes.data()));
    return h.Load(mem);
}

} // namespace

TEST(VRPHeader, DefaultsAreOneByOneBagsOverTheWorld)
{
    OVVRPHeader h;
    EXPECT_EQ(1, h.m_nVersion);
    EXPECT_EQ(256, h.m_nTileSampleSize);
    EXPECT_EQ(TFT_VMI, h.m_eTileFileType);
    EXPECT_EQ(1, h.m_nBagSubRows);
    EXPECT_EQ(1, h.m_nBagSubCols);
    EXPECT_EQ(GRT_LatLon, h.m_eGeoReferenceType);
    EXPECT_EQ(GGT_VTLatLon, h.m_eGeoGridType);
    for (double d : h.m_dL0TileInfo)
        EXPECT_EQ(0.0, d);
    EXPECT_EQ(OVRect2d(-180, 90, 180, -90), h.GetBounds());
    EXPECT_EQ(0, h.m_nBeginLevel);
    EXPECT_EQ(0, h.m_nEndLevel);
}

TEST(VRPHeader, BoundsMapToRectangleEdges)
{
    OVVRPHeader h;
    h.SetBounds(OVRect2d(1, 4, 3, 2)); // left, top, right, bottom
    EXPECT_EQ(1, h.m_dWest);
    EXPECT_EQ(4, h.m_dNorth);
    EXPECT_EQ(3, h.m_dEast);
    EXPECT_EQ(2, h.m_dSouth);
    h.SetBounds(OVRect2d());  // the empty rectangle is kept as it is
    EXPECT_EQ(1, h.GetBounds().IsEmpty());

    // All four edges lie outside the world, so each clamp is exercised: -200 to -180, 95 to 90,
    // 181 to 180 and -100 to -90.
    h.SetBounds(OVRect2d(-200, 95, 181, -100));
    h.ClampLatLonBounds();
    EXPECT_EQ(OVRect2d(-180, 90, 180, -90), h.GetBounds());
    h.SetBounds(OVRect2d(10, 20, 30, 5));
    h.ClampLatLonBounds();
    EXPECT_EQ(OVRect2d(10, 20, 30, 5), h.GetBounds());
    // Bounds that are not numbers go to the world's edges, so that the header still saves and loads.
    const double nan = std::nan("");
    h.SetBounds(OVRect2d(nan, nan, nan, nan));
    h.ClampLatLonBounds();
    EXPECT_EQ(OVRect2d(-180, 90, 180, -90), h.GetBounds());
    // Edges are handled one by one: the valid 5 and -5 stay, while the north becomes 90 and the
    // east 180.
    h.SetBounds(OVRect2d(5, nan, nan, -5));
    h.ClampLatLonBounds();
    EXPECT_EQ(OVRect2d(5, 90, 180, -5), h.GetBounds());
    const std::vector<unsigned char> bytes = SaveToBytes(h);
    OVVRPHeader back;
    EXPECT_TRUE(LoadFromBytes(back, bytes));
    EXPECT_EQ(OVRect2d(5, 90, 180, -5), back.GetBounds());
}

TEST(VRPHeader, ByteFormIsLittleEndianWithMagicAndVersionFirst)
{
    const std::vector<unsigned char> bytes = SaveToBytes(SampleHeader());
    // Must stop the test on failure, because the checks below read fixed offsets up to 116.
    ASSERT_EQ(static_cast<size_t>(OVVRPHeader::RecordSize), bytes.size());
    ASSERT_LE(bytes.size(), 180u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "OVRP", 4));
    const unsigned char version[4] = {7, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes.data() + 4, version, 4));
    const unsigned char tileSize[4] = {33, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes.data() + 8, tileSize, 4));
    EXPECT_EQ(4, bytes[12]);  // tile file type
    EXPECT_EQ(4, bytes[16]);  // bag rows
    EXPECT_EQ(4, bytes[20]);  // bag columns
    EXPECT_EQ(1, bytes[24]);  // georeference type
    EXPECT_EQ(0, bytes[28]);  // grid type
    double west;
    // 32 + 6 x 8 = 80 is where the west bound starts. The copy avoids reading a double from an
    // address that may not be aligned for it.
    std::memcpy(&west, bytes.data() + 32 + 48, 8);  // after the six level-0 doubles
    EXPECT_EQ(100.25, west);
    // The four bounds take 80 to 111, which puts the begin level at 112 and the end level at 116.
    EXPECT_EQ(3, bytes[112]);
    EXPECT_EQ(12, bytes[116]);
}

TEST(VRPHeader, RoundTripsThroughAFileAndMemory)
{
    ovtest::TempDir dir;
    const OVVRPHeader saved = SampleHeader();
    {
        OVFStream out;
        ASSERT_EQ(1, out.Open(dir.file("a.vrp").c_str(), 1, 8192));
        ASSERT_EQ(1, saved.Save(out));
        // Writers follow the header with filler and the index at 180.
        const std::vector<unsigned char> filler(60, 0);
        out.Save(filler.data(), filler.size());
        // Closed before the same file is opened again for reading below.
        out.Close();
    }
    OVFStream in;
    ASSERT_EQ(1, in.Open(dir.file("a.vrp").c_str(), 2, 8192));
    in.SetPosition(150, OVStream::SeekBegin);  // Load reads at the start whatever the position
    OVVRPHeader loaded;
    ASSERT_EQ(1, loaded.Load(in));
    ExpectSame(saved, loaded);

    OVVRPHeader fromMemory;
    ASSERT_EQ(1, LoadFromBytes(fromMemory, SaveToBytes(saved)));
    ExpectSame(saved, fromMemory);

    OVVRPHeader copy(saved);
    ExpectSame(saved, copy);
}

// A begin level above the end level stands for an empty range, which Load has to accept, along
// with an empty rectangle. Tighter level checks in Load must still let 100 and -1 through.
TEST(VRPHeader, EmptyMergeRangeRoundTrips)
{
    OVVRPHeader h;
    h.m_nBeginLevel = 100;
    h.m_nEndLevel = -1;
    h.SetBounds(OVRect2d());
    OVVRPHeader loaded;
    ASSERT_EQ(1, LoadFromBytes(loaded, SaveToBytes(h)));
    EXPECT_EQ(100, loaded.m_nBeginLevel);
    EXPECT_EQ(-1, loaded.m_nEndLevel);
}

// Each case spoils one thing in a record that otherwise loads, so a refusal can be put down to
// that change alone.
TEST(VRPHeader, LoadRefusesForeignShortAndImpossibleRecords)
{
    const std::vector<unsigned char> good = SaveToBytes(SampleHeader());
    struct Case
    {
        const char* name;
        size_t nOffset;  // byte to overwrite, or the length to cut to when bCut
        unsigned char byValue;
        bool bCut;
    };
    // Offsets follow the byte form above. Byte 115 is the top byte of the little-endian begin
    // level, so 0x80 there sets the sign bit and turns 3 into a large negative number.
    const Case cases[] = {
        {"no magic", 0, 'X', false},
        {"truncated record", 60, 0, true},
        {"only the magic", 4, 0, true},
        {"empty", 0, 0, true},
        {"tile size 0", 8, 0, false},
        {"bag rows 0", 16, 0, false},
        {"tile type 9", 12, 9, false},
        {"georeference 7", 24, 7, false},
        {"grid type 3", 28, 3, false},
        {"end level 200", 116, 200, false},
        {"begin level negative", 115, 0x80, false},
        {"west NaN", 80 + 7, 0xFF, false},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = good;
        if (c.bCut)
            bytes.resize(c.nOffset);
        else if (c.nOffset == 87) {
            // Changing byte 87 alone would not do: with 0xFF on top, 100.25 becomes a huge but
            // finite number. Eight 0xFF bytes set every exponent bit and a nonzero fraction, which
            // is a NaN.
            for (int i = 0; i < 8; ++i)
                bytes[80 + i] = 0xFF;  // a NaN
        } else
            bytes[c.nOffset] = c.byValue;
        OVVRPHeader h;
        // 42 is neither the default 1 nor the 7 in the record, so it survives only if a refused
        // Load leaves the header alone.
        h.m_nVersion = 42;
        if (bytes.empty()) {
            // An empty vector may return a null data pointer, so a one-byte buffer supplies a real
            // address for the zero-length stream.
            unsigned char none = 0;
            OVMemStream mem;
            mem.Open(2, 0, &none);
            EXPECT_EQ(0, h.Load(mem)) << c.name;
        } else {
            EXPECT_EQ(0, LoadFromBytes(h, bytes)) << c.name;
        }
        EXPECT_EQ(42, h.m_nVersion) << c.name << ": the header stays as it was";
        // The record holds 33 here, so a Load that stored fields before refusing would be caught
        // by this one too.
        EXPECT_EQ(256, h.m_nTileSampleSize) << c.name;
    }
}
