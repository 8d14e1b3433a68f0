/*
 * Checks the binary streams: OVFStream on disk and OVMemStream over a buffer that the caller owns,
 * both usable through the base class OVStream. Open takes a direction: 1 starts an empty file or
 * buffer for writing, 2 reads, and 3 reads and writes a file while keeping its content. The typed
 * operators and the Load and Save calls move one position that reads and writes share. Reads that
 * run short give zeros and raise a fail flag, which ClearFail resets. Written files are compared
 * after the stream is closed or has left its scope, because writes are buffered.
 */
#include "ovstream.h"
#include "ovtestsupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using OVC::OVFStream;
using OVC::OVMemStream;
using OVC::OVStream;
using OVC::OVString;

namespace {

// Takes ints because a braced list of char would reject constants such as 0xFF as narrowing where
// char is signed. The result may hold zero bytes, so its size counts, not a terminator.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

} // namespace

TEST(OVFStream, FixedWidthValuesAreLittleEndianOnDisk)
{
    ovtest::TempDir dir;
    const std::string path = dir.file("values.bin");
    {
        OVFStream s;
        ASSERT_TRUE(s.Open(path.c_str(), 1, 8192));
        // The C++ type of each operand selects the width on disk, so the casts are part of the
        // format. A string is stored as a 4 byte count followed by its bytes, without a
        // terminator.
        s << int32_t(0x01020304) << uint32_t(0xA1B2C3D4u) << int64_t(-2) << uint64_t(0x0102030405060708ull)
          << 1.0f << 1.0 << static_cast<unsigned char>(0xAB) << short(-2) << static_cast<unsigned short>(0x1234)
          << OVString("ab\xB1\xED") << OVString("");
        // The sum is 53. The last two terms are the strings: 4 + 4 for the one with four bytes,
        // and 4 for the count of the empty one.
        EXPECT_EQ(s.GetPosition(), 4u + 4 + 8 + 8 + 4 + 8 + 1 + 2 + 2 + 8 + 4);
        EXPECT_FALSE(s.IsFail());
        s.Close();
    }
    // The expected bytes are spelled out by hand, so a byte order mistake made alike in writing
    // and reading cannot cancel out. For example, 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
    const std::string expected =
        Bytes({0x04, 0x03, 0x02, 0x01}) + Bytes({0xD4, 0xC3, 0xB2, 0xA1}) +
        Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) +
        Bytes({0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}) + Bytes({0x00, 0x00, 0x80, 0x3F}) +
        Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}) + Bytes({0xAB}) + Bytes({0xFE, 0xFF}) + Bytes({0x34, 0x12}) +
        Bytes({4, 0, 0, 0, 'a', 'b', 0xB1, 0xED}) + Bytes({0, 0, 0, 0});
    EXPECT_EQ(ovtest::ReadFileBytes(path), expected);

    OVFStream in;
    ASSERT_TRUE(in.Open(path.c_str(), 2, 8192));
    EXPECT_EQ(in.GetLength(), expected.size());
    int32_t i32; uint32_t u32; int64_t i64; uint64_t u64; float f; double d; unsigned char uc; short sh;
    // The string named empty starts as "x" to prove that a record with count 0 clears the old
    // content.
    unsigned short us; OVString str, empty("x");
    in >> i32 >> u32 >> i64 >> u64 >> f >> d >> uc >> sh >> us >> str >> empty;
    EXPECT_EQ(i32, 0x01020304);
    EXPECT_EQ(u32, 0xA1B2C3D4u);
    EXPECT_EQ(i64, -2);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(uc, 0xAB);
    EXPECT_EQ(sh, -2);
    EXPECT_EQ(us, 0x1234);
    EXPECT_STREQ(str.c_str(), "ab\xB1\xED");
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(in.IsFail());
}

TEST(OVFStream, ReadsAtTheEndGiveZerosAndFail)
{
    ovtest::TempDir dir;
    const std::string path = dir.file("short.bin");
    ovtest::WriteFileBytes(path, Bytes({0x11, 0x22, 0x33}));
    OVFStream s;
    ASSERT_TRUE(s.Open(path.c_str(), 2, 8192));
    // Preset to a nonzero value, so that the 0 below must come from the failed read.
    uint32_t v = 0xFFFFFFFFu;
    s >> v;
    EXPECT_EQ(v, 0u); // three bytes are not a value
    EXPECT_TRUE(s.IsFail());
    double d = 5.0;
    unsigned char uc = 9;
    s >> d >> uc;
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(uc, 0);
    unsigned char buf[8];
    std::memset(buf, 0x5A, sizeof(buf));
    // Position 1 of 3 leaves two bytes. Load returns that count, and the other six bytes must be
    // zeroed, not left at the 0x5A fill.
    s.SetPosition(1, 0);
    s.ClearFail();
    EXPECT_EQ(s.Load(buf, 8), 2u);
    EXPECT_EQ(buf[0], 0x22);
    EXPECT_EQ(buf[1], 0x33);
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(buf[i], 0) << i;
    EXPECT_TRUE(s.IsFail());
}

TEST(OVFStream, StringRecordWithImpossibleCountIsRefused)
{
    ovtest::TempDir dir;
    const std::string path = dir.file("str.bin");
    // Count 0xFFFFFFF0 followed by three bytes: reading it must neither allocate 4 GiB nor crash.
    ovtest::WriteFileBytes(path, Bytes({0xF0, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'}));
    OVFStream s;
    ASSERT_TRUE(s.Open(path.c_str(), 2, 8192));
    OVString str("old");
    s >> str;
    EXPECT_TRUE(str.IsEmpty());
    EXPECT_TRUE(s.IsFail());
    // 4 count bytes plus the 3 that follow: after the refusal the position stands at the end of
    // the file.
    EXPECT_EQ(s.GetPosition(), 7u);
}

TEST(OVFStream, SeekPastTheEndLeavesAZeroGap)
{
    ovtest::TempDir dir;
    const std::string path = dir.file("gap.bin");
    {
        OVFStream s;
        ASSERT_TRUE(s.Open(path.c_str(), 1, 8192));
        s << uint32_t(0x01010101u);
        ASSERT_TRUE(s.SetPosition(100, 0));
        EXPECT_EQ(s.GetLength(), 4u); // a seek alone does not lengthen the file
        s << uint32_t(0x02020202u);
        // The write at 100 adds 4 bytes. The length already counts them before Close, and bytes 4
        // to 99 become the gap of 96 zeros.
        EXPECT_EQ(s.GetLength(), 104u);
        s.Close();
    }
    const std::string bytes = ovtest::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 104u);
    EXPECT_EQ(bytes.substr(0, 4), std::string(4, '\x01'));
    EXPECT_EQ(bytes.substr(4, 96), std::string(96, '\0'));
    EXPECT_EQ(bytes.substr(100), std::string(4, '\x02'));
}

TEST(OVFStream, PositionsAreSixtyFourBit)
{
    ovtest::TempDir dir;
    const std::string path = dir.file("big.bin");
    // Cut to 32 bits this offset would be 1073741827, so a narrow position anywhere on the way
    // would land about 1 GiB into the file and the length check would fail.
    const uint64_t far = (5ull << 30) + 3; // past 4 GiB; the file is sparse
    OVFStream s;
    ASSERT_TRUE(s.Open(path.c_str(), 3, 8192));
    ASSERT_TRUE(s.SetPosition(far, 0));
    s << uint64_t(0x1122334455667788ull);
    EXPECT_EQ(s.GetPosition(), far + 8);
    EXPECT_EQ(s.GetLength(), far + 8);
    ASSERT_TRUE(s.SetPosition(far, 0));
    uint64_t v = 0;
    s >> v;
    EXPECT_EQ(v, 0x1122334455667788ull);
    // The offset parameter is unsigned, so a step back is passed as a wrapped value. From the end
    // at far + 8, minus 16 gives far - 8.
    ASSERT_TRUE(s.SetPosition(static_cast<uint64_t>(-16), OVStream::SeekEnd));
    EXPECT_EQ(s.GetPosition(), far - 8);
    // From the beginning the same kind of wrapped value has no valid target and must be refused.
    EXPECT_FALSE(s.SetPosition(static_cast<uint64_t>(-1), OVStream::SeekBegin));
    s.Close();
    EXPECT_EQ(OVC::OVFStream().Open(path.c_str(), 2, 8192), 1);
}

TEST(OVFStream, ReadAfterWriteSeesWrittenBytesWhateverTheSeeks)
{
    // A model of the file checked against the stream after random writes, reads and seeks, with
    // a buffer small enough that records cross it and large writes bypass it.
    for (int bufSize : {512, 8192}) {
        ovtest::TempDir dir;
        const std::string path = dir.file("rw.bin");
        ovtest::WriteFileBytes(path, std::string(3000, '\x7F'));
        std::string model(3000, '\x7F');
        OVFStream s;
        ASSERT_TRUE(s.Open(path.c_str(), 3, bufSize));
        // A fixed seed for each buffer size makes a failing step repeatable.
        std::mt19937 rng(1234 + bufSize);
        for (int step = 0; step < 3000; ++step) {
            // Positions reach 19999 while the file starts with 3000 bytes, so writes also leave
            // gaps and reads also start past the end.
            const uint64_t pos = rng() % 20000;
            // About one length in four can go up to 2999, well over the 512 byte buffer; the
            // others stay below 40.
            const uint64_t len = (rng() % 4 == 0) ? rng() % 3000 : rng() % 40;
            ASSERT_TRUE(s.SetPosition(pos, 0));
            if (rng() % 2) {
                std::string data(len, '\0');
                for (auto& c : data)
                    c = static_cast<char>(rng());
                ASSERT_TRUE(s.Save(data.data(), data.size()));
                // Filling with zeros gives the model the same gap that a write past the end leaves
                // in the file.
                if (model.size() < pos + len)
                    model.resize(pos + len, '\0');
                model.replace(pos, len, data);
            } else {
                std::string got(len, '\x55');
                const uint64_t n = s.Load(&got[0], len);
                // The comparison comes first because the sizes are unsigned: for pos 5000 in a
                // model of 3000 bytes the subtraction would wrap to a huge count.
                const uint64_t avail = pos < model.size() ? std::min<uint64_t>(len, model.size() - pos) : 0;
                ASSERT_EQ(n, avail) << "step " << step;
                // substr throws when its start lies beyond the end of the string, hence the
                // separate empty string when nothing is available.
                ASSERT_EQ(got.substr(0, avail), avail ? model.substr(pos, avail) : std::string()) << "step " << step;
                ASSERT_EQ(got.substr(avail), std::string(len - avail, '\0')) << "step " << step;
                // A short read is expected here, so its fail flag must not carry over into later
                // steps.
                s.ClearFail();
            }
            // Checked after each step, while written bytes may still sit in the buffer, so the
            // length has to include them.
            ASSERT_EQ(s.GetLength(), model.size());
        }
        s.Close();
        EXPECT_EQ(ovtest::ReadFileBytes(path), model) << bufSize;
    }
}

TEST(OVFStream, DirectionThreeCreatesAMissingFileAndKeepsAnExistingOne)
{
    ovtest::TempDir dir;
    const std::string missing = dir.file("new.vrp");
    {
        OVFStream s;
        ASSERT_TRUE(s.Open(missing.c_str(), 3, 8192));
        EXPECT_EQ(s.GetLength(), 0u);
        // There is no Close here: leaving the scope has to bring the buffered bytes to disk.
        s << int32_t(7);
    }
    EXPECT_EQ(ovtest::ReadFileBytes(missing), Bytes({7, 0, 0, 0}));

    const std::string existing = dir.file("old.vrp");
    ovtest::WriteFileBytes(existing, "abcdefgh");
    {
        OVFStream s;
        ASSERT_TRUE(s.Open(existing.c_str(), 3, 8192));
        EXPECT_EQ(s.GetLength(), 8u);
        s << static_cast<unsigned char>('X');
        char c = 0;
        // The write moved the shared position to 1, so the read returns the second byte of the old
        // content.
        s >> c;
        EXPECT_EQ(c, 'b');
    }
    EXPECT_EQ(ovtest::ReadFileBytes(existing), "Xbcdefgh");
}

TEST(OVFStream, DirectionOneTruncatesAndDirectionTwoOnlyReads)
{
    ovtest::TempDir dir;
    const std::string path = dir.file("t.bin");
    ovtest::WriteFileBytes(path, "0123456789");
    {
        OVFStream s;
        ASSERT_TRUE(s.Open(path.c_str(), 1, 8192));
        EXPECT_EQ(s.GetLength(), 0u);
        s << static_cast<unsigned char>('Z');
    }
    EXPECT_EQ(ovtest::ReadFileBytes(path), "Z");

    // An empty marker file: open with 1 and close.
    const std::string marker = dir.file("tile.dat");
    {
        OVFStream s;
        ASSERT_TRUE(s.Open(marker.c_str(), 1, 8192));
    }
    EXPECT_EQ(ovtest::ReadFileBytes(marker), "");

    OVFStream r;
    ASSERT_TRUE(r.Open(path.c_str(), 2, 8192));
    // A stream opened with direction 2 must refuse the write and leave the file as it was.
    EXPECT_FALSE(r.Save("abc", 3));
    EXPECT_TRUE(r.IsFail());
    r.Close();
    EXPECT_EQ(ovtest::ReadFileBytes(path), "Z");
}

TEST(OVFStream, OpenFailsOnMissingOrUnusablePaths)
{
    ovtest::TempDir dir;
    ovtest::WriteFileBytes(dir.file("plain"), "x");
    struct Case { std::string path; int direction; };
    // Covers missing files and folders, a path below a plain file, a folder opened as a file, an
    // empty path, and directions outside 1 to 3 on a file that does exist.
    const Case cases[] = {
        {dir.file("missing.bin"), 2},
        {dir.file("no/such/folder/a.bin"), 1},
        {dir.file("no/such/folder/a.bin"), 3},
        {dir.file("plain/under-a-file.bin"), 1},
        {dir.file("plain/under-a-file.bin"), 3},
        {dir.path(), 2},
        {dir.path(), 3},
        {"", 1},
        {dir.file("plain"), 0},
        {dir.file("plain"), 4},
    };
    for (const Case& c : cases) {
        OVFStream s;
        EXPECT_FALSE(s.Open(c.path.c_str(), c.direction, 8192)) << c.path << " " << c.direction;
        EXPECT_FALSE(s.IsOpen());
        // A stream that failed to open must still be usable without harm: a read stores 0 over the
        // 99, and a write is reported through IsFail.
        uint32_t v = 99;
        s >> v;
        EXPECT_EQ(v, 0u);
        s << uint32_t(1);
        EXPECT_TRUE(s.IsFail());
    }
}

TEST(OVFStream, TypedArraysCountElements)
{
    ovtest::TempDir dir;
    const std::string path = dir.file("arr.bin");
    const short shorts[3] = {-1, 2, 0x1234};
    const float floats[2] = {1.0f, -2.5f};
    const unsigned int uints[2] = {1u, 0xDEADBEEFu};
    {
        OVFStream s;
        ASSERT_TRUE(s.Open(path.c_str(), 1, 8192));
        // The count for typed arrays is in elements, so 3 shorts take 6 bytes.
        ASSERT_TRUE(s.Save(shorts, 3));
        ASSERT_TRUE(s.Save(floats, 2));
        ASSERT_TRUE(s.Save(uints, 2));
    }
    const std::string bytes = ovtest::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 3u * 2 + 2 * 4 + 2 * 4);
    EXPECT_EQ(bytes.substr(0, 6), Bytes({0xFF, 0xFF, 0x02, 0x00, 0x34, 0x12}));
    // The unsigned ints start at 14, after 6 bytes of shorts and 8 of floats.
    EXPECT_EQ(bytes.substr(14), Bytes({1, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE}));

    OVFStream s;
    ASSERT_TRUE(s.Open(path.c_str(), 2, 8192));
    short sh[3] = {};
    float fl[2] = {};
    // One slot more than was saved. The 7 in it must turn into 0, and Load returns the 2 elements
    // it found.
    unsigned int ui[3] = {7, 7, 7};
    EXPECT_EQ(s.Load(sh, 3), 3u);
    EXPECT_EQ(s.Load(fl, 2), 2u);
    EXPECT_EQ(s.Load(ui, 3), 2u); // the third is past the end
    EXPECT_EQ(sh[0], -1);
    EXPECT_EQ(sh[2], 0x1234);
    EXPECT_EQ(fl[1], -2.5f);
    EXPECT_EQ(ui[1], 0xDEADBEEFu);
    EXPECT_EQ(ui[2], 0u);
    EXPECT_TRUE(s.IsFail());

    // An odd trailing byte is not half an element.
    ovtest::WriteFileBytes(path, Bytes({1, 0, 2}));
    OVFStream t;
    ASSERT_TRUE(t.Open(path.c_str(), 2, 8192));
    unsigned short us[2] = {9, 9};
    // Three bytes hold one short and half of another. The half is not counted, and its slot
    // becomes 0, not 2.
    EXPECT_EQ(t.Load(us, 2), 1u);
    EXPECT_EQ(us[0], 1);
    EXPECT_EQ(us[1], 0);
}

TEST(OVMemStream, WritesStayInsideTheCallersBuffer)
{
    // The buffer is larger than the stream is told, so that an overflow would show as changed guard bytes.
    std::vector<unsigned char> storage(16, 0xEE);
    OVMemStream m;
    // Neither a capacity of 0 nor a null buffer may be opened.
    EXPECT_FALSE(m.Open(1, 0, storage.data()));
    EXPECT_FALSE(m.Open(1, 8, nullptr));
    ASSERT_TRUE(m.Open(1, 8, storage.data()));
    // For a stream opened for writing the length is what has been written so far, not the capacity
    // of 8.
    EXPECT_EQ(m.GetLength(), 0u);
    m << uint32_t(0x04030201u) << short(0x0605);
    EXPECT_FALSE(m.IsFail());
    EXPECT_EQ(m.GetPosition(), 6u);
    m << uint32_t(0xAAAAAAAAu); // 6 + 4 > 8: refused whole
    EXPECT_TRUE(m.IsFail());
    EXPECT_EQ(m.GetPosition(), 6u);
    // From position 6 three bytes would end at 9 and are refused, while two end exactly at 8. The
    // second call succeeds although the fail flag is already set, so the flag does not block later
    // writes.
    EXPECT_FALSE(m.Save("abc", 3));
    EXPECT_TRUE(m.Save("ab", 2));
    EXPECT_EQ(m.GetPosition(), 8u);
    EXPECT_EQ(m.GetLength(), 8u);
    const std::vector<unsigned char> expected = {1, 2, 3, 4, 5, 6, 'a', 'b', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(storage, expected);
    // Seeking beyond the capacity is accepted; it is the write there that must fail without
    // touching the buffer.
    ASSERT_TRUE(m.SetPosition(100, 0));
    EXPECT_FALSE(m.Save("x", 1));
    EXPECT_EQ(storage, expected);
    m.Close();
    EXPECT_FALSE(m.IsOpen());
}

TEST(OVMemStream, ReadsPastTheEndGiveZeros)
{
    unsigned char data[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    OVMemStream m;
    ASSERT_TRUE(m.Open(2, sizeof(data), data));
    uint32_t a = 0, b = 77;
    m >> a;
    EXPECT_EQ(a, 0x40302010u);
    EXPECT_FALSE(m.IsFail());
    // Two of the six bytes are left, too few for a uint32_t, so b becomes 0 and not a partly
    // filled value.
    m >> b;
    EXPECT_EQ(b, 0u);
    EXPECT_TRUE(m.IsFail());
    EXPECT_FALSE(m.Save("z", 1)); // direction 2 reads only
    EXPECT_EQ(data[0], 0x10);
}

TEST(OVStream, RecordsMoveBetweenFileAndMemoryStreams)
{
    // The same record writer serves both stream kinds through the base class.
    auto writeRecord = [](OVStream& s) { s << int32_t(-5) << 2.5 << OVString("\xD6\xD0\xCE\xC4"); };
    std::vector<unsigned char> buffer(64, 0);
    OVMemStream m;
    ASSERT_TRUE(m.Open(1, buffer.size(), buffer.data()));
    writeRecord(m);
    const uint64_t n = m.GetPosition();
    // int32_t, double, the count of the string and its four bytes make 20.
    EXPECT_EQ(n, 4u + 8 + 4 + 4);

    ovtest::TempDir dir;
    const std::string path = dir.file("rec.bin");
    {
        OVFStream f;
        ASSERT_TRUE(f.Open(path.c_str(), 1, 8192));
        writeRecord(f);
    }
    // Compares only the n bytes written, since the buffer is larger. The length is passed
    // explicitly because the record contains zero bytes.
    EXPECT_EQ(ovtest::ReadFileBytes(path), std::string(reinterpret_cast<const char*>(buffer.data()), n));
}
