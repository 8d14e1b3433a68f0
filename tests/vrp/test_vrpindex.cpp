// The pyramid file layout: level tables, entry positions, the file start and the zero fill, record
// writes and checked record reads, all checked on the bytes of written files.
#include "vrptesthelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace OVC;
using namespace vrptest;

TEST(VRPIndex, WholeWorldLevelsTwoToThreeTable)
{
    OVArray<OVLeveIndexlInfo> table;
    uint64_t total = 0;
    ASSERT_TRUE(OVVRPIndex::BuildLevelTable(table, -180, -90, 180, 90, 2, 3, 1, 1, 0, &total));
    ASSERT_EQ(table.GetSize(), 4);
    // Levels below the begin level stay zero.
    EXPECT_EQ(table[0].ullIndexPos, 0u);
    EXPECT_EQ(table[1].nEndCol, 0);
    // Level 2: rows 1..3, columns 0..4 (the east and north corners fall on the next tile).
    EXPECT_EQ(table[2].nBeginRow, 1);
    EXPECT_EQ(table[2].nEndRow, 3);
    EXPECT_EQ(table[2].nBeginCol, 0);
    EXPECT_EQ(table[2].nEndCol, 4);
    EXPECT_EQ(table[2].ullIndexPos, 188u);
    EXPECT_EQ(table[3].ullIndexPos, 368u);
    EXPECT_EQ(table[3].nBeginRow, 2);
    EXPECT_EQ(table[3].nEndRow, 6);
    EXPECT_EQ(table[3].nBeginCol, 0);
    EXPECT_EQ(table[3].nEndCol, 8);
    EXPECT_EQ(total, 15u + 45u);
    EXPECT_EQ(OVVRPIndex::GetIndexEnd(table, 3), 188u + 60u * 12u);
    // Row-major from the south-west corner.
    EXPECT_EQ(OVVRPIndex::GetEntryPos(table, 2, 1, 0), 188u);
    EXPECT_EQ(OVVRPIndex::GetEntryPos(table, 2, 2, 3), 188u + (5u + 3u) * 12u);
    EXPECT_EQ(OVVRPIndex::GetEntryPos(table, 3, 6, 8), 368u + 44u * 12u);
}

TEST(VRPIndex, BagsDivideRowsAndColumns)
{
    // Level 5 on 4 x 4 bags: (lon 0, lat 0) is tile 16/16, bag 4/4.
    int row = -1, col = -1;
    OVVRPIndex::GetDestRC(row, col, 0.0, 0.0, 5, 4, 4);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(col, 4);
    OVArray<OVLeveIndexlInfo> table;
    uint64_t total = 0;
    ASSERT_TRUE(OVVRPIndex::BuildLevelTable(table, -10, -10, 10, 10, 5, 5, 4, 4, 0, &total));
    // Tiles 15..16 on both axes -> bags 3..4.
    EXPECT_EQ(table[5].nBeginRow, 3);
    EXPECT_EQ(table[5].nEndRow, 4);
    EXPECT_EQ(total, 4u);
}

TEST(VRPIndex, ContainsRejectsPositionsWithoutLayout)
{
    OVArray<OVLeveIndexlInfo> table;
    ASSERT_TRUE(OVVRPIndex::BuildLevelTable(table, -180, -90, 180, 90, 2, 3, 1, 1, 0));
    EXPECT_TRUE(OVVRPIndex::Contains(table, 2, 1, 0));
    EXPECT_TRUE(OVVRPIndex::Contains(table, 3, 6, 8));
    EXPECT_FALSE(OVVRPIndex::Contains(table, 2, 0, 0));  // south of the rectangle
    EXPECT_FALSE(OVVRPIndex::Contains(table, 2, 1, 5));  // east of it
    EXPECT_FALSE(OVVRPIndex::Contains(table, 0, 0, 0));  // zero element below the begin level
    EXPECT_FALSE(OVVRPIndex::Contains(table, 4, 0, 0));  // past the table
    EXPECT_FALSE(OVVRPIndex::Contains(table, -1, 0, 0));
}

TEST(VRPIndex, TablesThatCannotExistAreRefused)
{
    struct Case {
        int begin, end;
    } cases[] = {{3, 2}, {-1, 2}, {0, 31}, {31, 31}};
    for (const Case& c : cases) {
        OVArray<OVLeveIndexlInfo> table;
        table.SetSize(3);
        uint64_t total = 99;
        EXPECT_FALSE(OVVRPIndex::BuildLevelTable(table, -180, -90, 180, 90, c.begin, c.end, 1, 1, 0, &total))
            << c.begin << ".." << c.end;
        EXPECT_EQ(table.GetSize(), 0);
        EXPECT_EQ(total, 0u);
    }
    // Inverted bounds: the level holds no entry, and the next level starts where it started.
    OVArray<OVLeveIndexlInfo> table;
    uint64_t total = 99;
    ASSERT_TRUE(OVVRPIndex::BuildLevelTable(table, 10, 10, -10, -10, 3, 4, 1, 1, 0, &total));
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(table[4].ullIndexPos, 188u);
    EXPECT_FALSE(OVVRPIndex::Contains(table, 3, table[3].nBeginRow, table[3].nBeginCol));
}

TEST(VRPIndex, TablesFollowTheGridRule)
{
    // Each level spans floor((v + 180) / e) / bag of its corners, levels back to back from 188.
    struct Case {
        double w, s, e, n;
        int begin, end, bag;
    } cases[] = {{-10, -10, 10, 10, 3, 9, 1},
                 {116.25, 39.5, 117.125, 40.75, 5, 12, 4},
                 {-0.001, -0.001, 0.001, 0.001, 0, 6, 4},
                 {179.9, -90, 180, -89.9, 10, 11, 1}};
    for (const Case& c : cases) {
        OVArray<OVLeveIndexlInfo> table;
        uint64_t total = 0;
        ASSERT_TRUE(OVVRPIndex::BuildLevelTable(table, c.w, c.s, c.e, c.n, c.begin, c.end, c.bag, c.bag, 0, &total));
        ASSERT_EQ(table.GetSize(), c.end + 1);
        uint64_t pos = 188, entries = 0;
        for (int l = c.begin; l <= c.end; ++l) {
            const double e = 360.0 / static_cast<double>(1 << l);
            const int r0 = static_cast<int>(std::floor((c.s + 180) / e)) / c.bag;
            const int r1 = static_cast<int>(std::floor((c.n + 180) / e)) / c.bag;
            const int c0 = static_cast<int>(std::floor((c.w + 180) / e)) / c.bag;
            const int c1 = static_cast<int>(std::floor((c.e + 180) / e)) / c.bag;
            EXPECT_EQ(table[l].nBeginRow, r0) << l;
            EXPECT_EQ(table[l].nEndRow, r1) << l;
            EXPECT_EQ(table[l].nBeginCol, c0) << l;
            EXPECT_EQ(table[l].nEndCol, c1) << l;
            EXPECT_EQ(table[l].ullIndexPos, pos) << l;
            const uint64_t n = static_cast<uint64_t>(r1 - r0 + 1) * static_cast<uint64_t>(c1 - c0 + 1);
            pos += n * 12;
            entries += n;
        }
        EXPECT_EQ(total, entries);
        EXPECT_EQ(OVVRPIndex::GetIndexEnd(table, c.end), pos);
    }
    // Another grid type: no rectangle, one entry per level.
    OVArray<OVLeveIndexlInfo> table;
    uint64_t total = 0;
    ASSERT_TRUE(OVVRPIndex::BuildLevelTable(table, -10, -10, 10, 10, 2, 4, 1, 1, 1, &total));
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(table[4].ullIndexPos, 188u + 24u);
    EXPECT_EQ(table[4].nEndCol, 0);
}

TEST(VRPIndex, ZeroFillInWholeBlocksWithIntegerArithmetic)
{
    const uint64_t MiB = 1048576;
    struct Case {
        uint64_t entries;
        uint64_t wholeBlocks;
    } cases[] = {
        {0, 0},
        {1, 12},
        {87381, 1048572},      // up to 1 MiB: one exact block
        {87382, 2 * MiB},      // 1,048,584 bytes: two whole blocks
        {5679787, 66 * MiB},   // 65 MiB + 4: a single-precision quotient would give 65 blocks
        {89478485, 1024 * MiB} // exactly 1 GiB - 4 bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OVVRPIndex::GetZeroFillBytes(c.entries * 12, OVVRPIndex::ZeroWholeBlocks), c.wholeBlocks)
            << c.entries;
        EXPECT_EQ(OVVRPIndex::GetZeroFillBytes(c.entries * 12, OVVRPIndex::ZeroExact), c.entries * 12);
    }
}

TEST(VRPIndex, FileStartBytes)
{
    ovtest::TempDir dir;
    const std::string path = dir.file("start.vrp");
    OVVRPHeader header = MakeHeader(-180, -90, 180, 90, 2, 3);
    OVFStream stream;
    ASSERT_TRUE(OVVRPIndex::CreatePyramidFile(stream, path.c_str()));
    uint64_t pos = 0;
    ASSERT_TRUE(OVVRPIndex::WriteFileStart(stream, header, 128, 60, OVVRPIndex::ZeroWholeBlocks, pos));
    EXPECT_EQ(pos, 188u + 720u);
    EXPECT_EQ(stream.GetPosition(), pos);
    ASSERT_TRUE(stream.CloseChecked());

    const std::string bytes = ovtest::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 188u + 720u);
    // The header as the header record writes it, zeros up to 180, the index size, a zero index.
    OVMemStream mem;
    std::vector<unsigned char> buf(256, 0xAB);
    ASSERT_TRUE(mem.Open(1, buf.size(), buf.data()));
    ASSERT_TRUE(header.Save(mem));
    const size_t headerBytes = static_cast<size_t>(mem.GetPosition());
    ASSERT_LE(headerBytes, 180u);
    EXPECT_EQ(bytes.substr(0, headerBytes), std::string(reinterpret_cast<char*>(buf.data()), headerBytes));
    EXPECT_EQ(bytes.substr(headerBytes, 180 - headerBytes), std::string(180 - headerBytes, '\0'));
    EXPECT_EQ(U64At(bytes, 180), 720u);
    EXPECT_EQ(bytes.substr(188), std::string(720, '\0'));
}

TEST(VRPIndex, RecordsAndEntriesOnTheBytes)
{
    ovtest::TempDir dir;
    const std::string path = dir.file("records.vrp");
    const OVVRPHeader header = MakeHeader(-180, -90, 180, 90, 2, 3);
    const std::string a = "first record", b = "second";
    ASSERT_TRUE(WritePyramid(path, header, {{TileKey(2, 2, 3), a}, {TileKey(3, 6, 8), b}}));

    const std::string bytes = ovtest::ReadFileBytes(path);
    const size_t dataStart = 188 + 720;
    ASSERT_EQ(bytes.size(), dataStart + a.size() + b.size());
    const size_t entryA = 188 + (5 + 3) * 12, entryB = 368 + 44 * 12;
    EXPECT_EQ(U64At(bytes, entryA), dataStart);
    EXPECT_EQ(U32At(bytes, entryA + 8), a.size());
    EXPECT_EQ(U64At(bytes, entryB), dataStart + a.size());
    EXPECT_EQ(U32At(bytes, entryB + 8), b.size());
    EXPECT_EQ(bytes.substr(dataStart, a.size()), a);
    EXPECT_EQ(bytes.substr(dataStart + a.size()), b);
    // Every other entry is zero.
    for (size_t e = 188; e < dataStart; e += 12) {
        if (e == entryA || e == entryB)
            continue;
        EXPECT_EQ(U64At(bytes, e), 0u);
        EXPECT_EQ(U32At(bytes, e + 8), 0u);
    }

    OVArray<OVLeveIndexlInfo> table;
    ASSERT_TRUE(OVVRPIndex::BuildLevelTable(table, header));
    OVFStream in;
    ASSERT_TRUE(in.Open(path.c_str(), 2));
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    ASSERT_TRUE(OVVRPIndex::ReadRecord(in, in.GetLength(), table, 3, 3, 6, 8, pData, nSize));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pData), nSize), b);
    delete[] pData;
    // A zero entry inside the rectangle leaves both outputs as they were.
    unsigned char sentinel = 7;
    pData = &sentinel;
    nSize = 5;
    EXPECT_FALSE(OVVRPIndex::ReadRecord(in, in.GetLength(), table, 3, 2, 1, 0, pData, nSize));
    EXPECT_EQ(pData, &sentinel);
    EXPECT_EQ(nSize, 5u);
}

TEST(VRPIndex, CreatingReplacesAnOlderLargerFile)
{
    ovtest::TempDir dir;
    const std::string path = dir.file("reuse.vrp");
    // An older pyramid whose index and records are longer than the new one's.
    ovtest::WriteFileBytes(path, std::string(5000, '\x5A'));
    ASSERT_TRUE(WritePyramid(path, MakeHeader(-10, -10, 10, 10, 3, 3), {{TileKey(3, 3, 3), "abc"}}));
    const std::string bytes = ovtest::ReadFileBytes(path);
    EXPECT_EQ(bytes.size(), 188u + 4u * 12u + 3u);
    EXPECT_EQ(bytes.find('\x5A'), std::string::npos);
}

TEST(VRPIndex, ReadChecksAgainstTheLimit)
{
    ovtest::TempDir dir;
    const std::string path = dir.file("limits.vrp");
    const OVVRPHeader header = MakeHeader(-10, -10, 10, 10, 3, 3);
    ASSERT_TRUE(WritePyramid(path, header, {{TileKey(3, 3, 3), "0123456789"}}));
    OVArray<OVLeveIndexlInfo> table;
    ASSERT_TRUE(OVVRPIndex::BuildLevelTable(table, header));
    OVFStream in;
    ASSERT_TRUE(in.Open(path.c_str(), 2));
    const uint64_t len = in.GetLength();
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    // A limit that cuts the record (data written so far by a writer reading back) refuses it.
    EXPECT_FALSE(OVVRPIndex::ReadRecord(in, len - 1, table, 3, 3, 3, 3, pData, nSize));
    EXPECT_EQ(pData, nullptr);
    // A limit inside the entry itself: the entry is not read.
    uint64_t off = 0;
    unsigned int size = 0;
    const uint64_t entry = OVVRPIndex::GetEntryPos(table, 3, 3, 3);
    EXPECT_FALSE(OVVRPIndex::ReadEntry(in, entry + 11, entry, off, size));
    EXPECT_TRUE(OVVRPIndex::ReadEntry(in, entry + 12, entry, off, size));
    EXPECT_EQ(size, 10u);
    EXPECT_TRUE(OVVRPIndex::ReadRecord(in, len, table, 3, 3, 3, 3, pData, nSize));
    delete[] pData;
}

TEST(VRPIndex, EntrySizeCheckReportsTheCallersText)
{
    ovtest::AssertCounter counter;
    OVVRPIndex::CheckOneTileIndexSize(12, "writer.cpp", 1);
    EXPECT_EQ(counter.count(), 0);
    OVVRPIndex::CheckOneTileIndexSize(16, "writer.cpp", 2);
    EXPECT_EQ(counter.count(), 1);
    EXPECT_EQ(counter.last(), "nTest==m_nOneTileIndexSize");
}
