/*
 * Exercises OVArray with GoogleTest: returned indices, removal ranges, growth and release of
 * storage, copying, and what a failed check hands back. Tests of failed checks hold an
 * AssertCounter, whose count and last text show what was reported, while the one about the file
 * name installs RecordFile and restores the earlier handler. Expected contents are compared as
 * vectors, and a derived probe reaches the capacity and the grow-by step. The range helper stores
 * in each slot its own index, so the values left after a removal show which slots survived.
 */
#include "ovarray.h"
#include "ovlevelrecords.h"
#include "ovstring.h"

#include "containertesthelpers.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using OVC::OVArray;
using OVC::OVString;

using containertest::g_lastFile;
using containertest::RecordFile;
using containertest::Tracked;

namespace {

// Reaches the storage and the grow-by step, which the array keeps to itself.
template <class T>
class ProbeArray : public OVArray<T>
{
public:
    // The base class depends on T, so its members are found only through this->.
    size_t Capacity() const { return this->m_array.capacity(); }
    void SetGrowBy(int n) { this->m_nGrowBy = n; }
    int GrowBy() const { return this->m_nGrowBy; }
};

// Reads through the const operator[] and stays below GetSize, so it adds no report of its own to a
// test that counts them.
std::vector<int> Contents(const OVArray<int>& a)
{
    std::vector<int> v;
    for (int i = 0; i < a.GetSize(); ++i)
        v.push_back(a[i]);
    return v;
}

OVArray<int> MakeRange(int n)
{
    OVArray<int> a;
    for (int i = 0; i < n; ++i)
        a.Add(i);
    return a;
}

} // namespace

TEST(OVArray, AddReturnsTheNewIndex)
{
    OVArray<int> a;
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.Add(7), 0);
    EXPECT_EQ(a.Add(8), 1);
    EXPECT_EQ(a.GetSize(), 2);
    EXPECT_EQ(Contents(a), (std::vector<int>{7, 8}));
    a[1] = 9;
    const OVArray<int>& c = a;
    EXPECT_EQ(c[1], 9);
}

TEST(OVArray, RemoveAtByIndexAndCount)
{
    struct Case { int index; int count; int removed; std::vector<int> left; };
    // The count is clipped to what follows the index: from 2 with count 10, 5 - 2 = 3 elements go
    // and 0, 1 stay. In the last row, 3 + 0x7fffffff would overflow a 32-bit int, yet the result
    // must still be 5 - 3 = 2.
    const Case cases[] = {
        {2, 10, 3, {0, 1}},
        {2, 2, 2, {0, 1, 4}},
        {0, 1, 1, {1, 2, 3, 4}},
        {4, 1, 1, {0, 1, 2, 3}},
        {0, 5, 5, {}},
        {5, 1, 0, {0, 1, 2, 3, 4}},
        {9, 1, 0, {0, 1, 2, 3, 4}},
        {0, 0, 0, {0, 1, 2, 3, 4}},
        {1, -3, 0, {0, 1, 2, 3, 4}},
        {3, 0x7fffffff, 2, {0, 1, 2}},
    };
    ovtest::AssertCounter asserts;
    for (const Case& c : cases) {
        OVArray<int> a = MakeRange(5);
        EXPECT_EQ(a.RemoveAt(c.index, c.count), c.removed) << c.index << "," << c.count;
        EXPECT_EQ(Contents(a), c.left) << c.index << "," << c.count;
    }
    // An index at or past the end and a zero or negative count are accepted silently; a negative
    // index is what gets reported.
    EXPECT_EQ(asserts.count(), 0);
}

TEST(OVArray, RemoveAtNegativeIndexReportsAndRemovesNothing)
{
    ovtest::AssertCounter asserts;
    OVArray<int> a = MakeRange(5);
    EXPECT_EQ(a.RemoveAt(-1, 3), 0);
    EXPECT_EQ(asserts.count(), 1);
    // The comparison is exact, spaces included, so rewording the condition fails here even if the
    // behaviour stays the same.
    EXPECT_EQ(asserts.last(), "nIndex>=0");
    EXPECT_EQ(a.GetSize(), 5);
}

TEST(OVArray, SetSizeKeepsStorageRemoveAllReleasesIt)
{
    ProbeArray<int> a;
    for (int i = 0; i < 10; ++i)
        a.Add(i);
    const size_t capacity = a.Capacity();
    ASSERT_GE(capacity, 10u);
    a.SetSize(0);
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.Capacity(), capacity);

    // The storage held 0 to 9 before, so growing again must write zeros instead of bringing the
    // old values back.
    a.SetSize(4);
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 0, 0, 0}));
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.Capacity(), 0u);
}

TEST(OVArray, FreeExtraShrinksToTheCount)
{
    ProbeArray<int> a;
    for (int i = 0; i < 9; ++i)
        a.Add(i * 3);
    a.SetSize(5);
    ASSERT_GT(a.Capacity(), 5u);
    a.FreeExtra();
    EXPECT_EQ(a.Capacity(), 5u);
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 3, 6, 9, 12}));
    // The address of the first element shows whether the storage was reallocated, which an
    // unchanged capacity alone would not.
    const int* before = &a[0];
    a.FreeExtra(); // capacity equals count: nothing moves
    EXPECT_EQ(&a[0], before);
    EXPECT_EQ(a.Capacity(), 5u);
}

TEST(OVArray, SetSizeValueInitialisesNewElements)
{
    OVArray<double> d;
    d.SetSize(3);
    ASSERT_EQ(d.GetSize(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d[i], 0.0);

    OVArray<OVString> s;
    s.Add("kept");
    s.SetSize(3);
    ASSERT_EQ(s.GetSize(), 3);
    EXPECT_EQ(s[0], "kept");
    EXPECT_TRUE(s[1].IsEmpty());
    EXPECT_TRUE(s[2].IsEmpty());

    OVArray<unsigned char*> p;
    p.SetSize(2);
    EXPECT_EQ(p[0], nullptr);
    EXPECT_EQ(p[1], nullptr);

    s.SetSize(1);
    ASSERT_EQ(s.GetSize(), 1);
    EXPECT_EQ(s[0], "kept");

    // A level table grown to a pyramid's end level keeps the levels below its begin level zero.
    OVArray<OVC::OVLeveIndexlInfo> table;
    table.SetSize(2);
    table[1].nEndCol = 3;
    table[1].ullIndexPos = 188;
    // The second growth must carry over the record written at 1 and zero the ones at 2 and 3.
    table.SetSize(4);
    ASSERT_EQ(table.GetSize(), 4);
    EXPECT_EQ(table[1].ullIndexPos, 188u);
    EXPECT_EQ(table[3].nEndCol, 0);
    EXPECT_EQ(table[3].ullIndexPos, 0u);
}

TEST(OVArray, SetSizeNegativeReportsAndChangesNothing)
{
    ovtest::AssertCounter asserts;
    OVArray<int> a = MakeRange(3);
    a.SetSize(-1);
    EXPECT_EQ(asserts.count(), 1);
    EXPECT_EQ(asserts.last(), "nNewSize>=0");
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 1, 2}));
}

TEST(OVArray, GrowByReservesInSteps)
{
    ProbeArray<int> a;
    a.SetGrowBy(4);
    a.Add(0);
    EXPECT_EQ(a.Capacity(), 4u);
    for (int i = 1; i < 4; ++i)
        a.Add(i);
    EXPECT_EQ(a.Capacity(), 4u);
    // Add on full storage reserves one more step, 4 + 4 = 8, whereas SetSize below uses the
    // formula: 10 / 4 = 2, so 8 + 3 * 4 = 20. The exact comparisons hold only where the storage
    // reserves just what it is asked for.
    a.Add(4);
    EXPECT_EQ(a.Capacity(), 8u);

    // capacity + (nNewSize / step + 1) * step = 8 + (10 / 4 + 1) * 4
    a.SetSize(10);
    EXPECT_EQ(a.Capacity(), 20u);
    EXPECT_EQ(a.GetSize(), 10);
    EXPECT_EQ(a[4], 4);
    EXPECT_EQ(a[9], 0);
    a.SetSize(20); // within the capacity: no reserve
    EXPECT_EQ(a.Capacity(), 20u);
    a.SetSize(21); // 20 + (21 / 4 + 1) * 4
    EXPECT_EQ(a.Capacity(), 44u);
}

TEST(OVArray, GrowByAddOfOwnElementCopiesBeforeTheStorageMoves)
{
    ProbeArray<OVString> a;
    a.SetGrowBy(2);
    a.Add("first element, long enough to live on the heap");
    a.Add("second");
    // The storage must be full here, or the next Add would not have to grow and the test would
    // prove nothing.
    ASSERT_EQ(a.Capacity(), 2u);
    // The argument refers into the array's own storage. Once that storage is replaced the
    // reference dangles, so the value has to be copied before growing.
    EXPECT_EQ(a.Add(a[0]), 2);
    EXPECT_EQ(a.Capacity(), 4u);
    EXPECT_EQ(a[2], "first element, long enough to live on the heap");
}

TEST(OVArray, CopiesCarryElementsAndStep)
{
    ProbeArray<int> a;
    a.SetGrowBy(3);
    a.Add(1);
    a.Add(2);

    ProbeArray<int> b(a);
    EXPECT_EQ(b.GrowBy(), 3);
    EXPECT_EQ(Contents(b), (std::vector<int>{1, 2}));
    b[0] = 100;
    EXPECT_EQ(a[0], 1);

    ProbeArray<int> c;
    // Starting with an element of its own shows that assignment replaces the contents instead of
    // appending to them.
    c.Add(42);
    c = a;
    EXPECT_EQ(c.GrowBy(), 3);
    EXPECT_EQ(Contents(c), (std::vector<int>{1, 2}));

    ProbeArray<int> d;
    d.Copy(a);
    EXPECT_EQ(d.GrowBy(), 3);
    EXPECT_EQ(Contents(d), (std::vector<int>{1, 2}));
    d.Copy(d);
    EXPECT_EQ(Contents(d), (std::vector<int>{1, 2}));
    OVArray<int>& self = d;
    // The reference has the base type, so this runs OVArray's own assignment with one object as
    // source and target; emptying the target first would lose 1 and 2.
    self = self;
    EXPECT_EQ(Contents(d), (std::vector<int>{1, 2}));
}

TEST(OVArray, PointerArraysNeverDeleteWhatTheyHold)
{
    Tracked objects[3];
    // The counter is shared by all tests in the program, so it starts from zero here.
    Tracked::s_destroyed = 0;
    {
        OVArray<Tracked*> a;
        for (Tracked& t : objects)
            a.Add(&t);
        {
            OVArray<Tracked*> b(a);
            OVArray<Tracked*> c;
            c = a;
            EXPECT_EQ(b[2], &objects[2]);
            EXPECT_EQ(c[0], &objects[0]);
        }
        a.RemoveAt(0, 1);
        a.SetSize(1);
        a.RemoveAll();
    }
    // The check stands before the end of the scope, where the three objects' own destructors raise
    // the counter.
    EXPECT_EQ(Tracked::s_destroyed, 0);
}

TEST(OVArray, IndexOutsideReportsAndLeavesTheArrayAlone)
{
    ovtest::AssertCounter asserts;
    OVArray<int> a = MakeRange(3);
    const int indices[] = {-1, 3, 1000};
    int expected = 0;
    for (int index : indices) {
        int& scratch = a[index];
        EXPECT_EQ(scratch, 0) << index;
        // The write lands in a scratch element outside the array. The next round expects 0 again,
        // so 77 must not survive into the following failed lookup.
        scratch = 77;
        EXPECT_EQ(asserts.count(), ++expected);
        EXPECT_EQ(asserts.last(), "nIndex>=0 && nIndex<(OVint)m_array.size()");
    }
    const OVArray<int>& c = a;
    EXPECT_EQ(c[3], 0); // the scratch element is reset on every failed lookup
    EXPECT_EQ(asserts.count(), ++expected);
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 1, 2}));

    OVArray<OVString> empty;
    EXPECT_TRUE(empty[0].IsEmpty());
    EXPECT_EQ(asserts.count(), ++expected);
    // A valid index closes the test to show that the counter moves for failed lookups only.
    EXPECT_EQ(c[2], 2);
    EXPECT_EQ(asserts.count(), expected);
}

TEST(OVArray, ReportsNameTheHeader)
{
    OVAssertHandler previous = ovSetAssertHandler(&RecordFile);
    g_lastFile = nullptr;
    OVArray<int> a;
    (void)a[0];
    // The earlier handler goes back before the first ASSERT, which could leave the test early with
    // RecordFile still installed.
    ovSetAssertHandler(previous);
    ASSERT_NE(g_lastFile, nullptr);
    const std::string file(g_lastFile);
    EXPECT_EQ(file.substr(file.size() - std::string("ovarray.h").size()), "ovarray.h");
}
