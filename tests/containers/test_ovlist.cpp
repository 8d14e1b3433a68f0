/*
 * Exercises OVList with GoogleTest, mainly through its POSITION: GetNext and GetPrev return the
 * element a position stands on and then move that position. The two ends differ. Stepping forward
 * off the last element reaches a sentinel, while stepping back from the first one stays on it and
 * sets m_bBOF. Forward loops therefore test IsEOF and backward loops IsBOF before each step.
 * Misuse of an end position is reported and counted by an AssertCounter, and the tests also pin
 * which operations still take effect after the report.
 */
#include "ovlist.h"
#include "ovstring.h"

#include "containertesthelpers.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using OVC::OVList;
using OVC::OVString;

using containertest::g_lastFile;
using containertest::RecordFile;
using containertest::Tracked;

namespace {

typedef OVList<std::string> StrList;

StrList Make(std::initializer_list<const char*> items)
{
    StrList l;
    for (const char* s : items)
        l.AddTail(s);
    return l;
}

// GetNext advances the position itself, so the loop has no step of its own. Tests compare this
// walk with the backward one because an element may be linked correctly in one direction and
// wrongly in the other.
std::vector<std::string> Forward(StrList& l)
{
    std::vector<std::string> out;
    StrList::POSITION pos = l.GetHeadPosition();
    while (!l.IsEOF(pos))
        out.push_back(l.GetNext(pos));
    return out;
}

std::vector<std::string> Backward(StrList& l)
{
    std::vector<std::string> out;
    StrList::POSITION pos = l.GetTailPosition();
    while (!l.IsBOF(pos))
        out.push_back(l.GetPrev(pos));
    return out;
}

typedef std::vector<std::string> Strings;

} // namespace

TEST(OVList, EmptyListPositions)
{
    StrList l;
    EXPECT_EQ(l.GetCount(), 0);
    EXPECT_EQ(l.IsEmpty(), 1);
    StrList::POSITION head = l.GetHeadPosition();
    EXPECT_EQ(l.IsEOF(head), 1);
    EXPECT_FALSE(head.m_bBOF);
    // On an empty list the tail position has the flag set and also counts as the end, so either
    // kind of loop stops before reading anything.
    StrList::POSITION tail = l.GetTailPosition();
    EXPECT_EQ(l.IsBOF(tail), 1);
    EXPECT_TRUE(tail.m_bBOF);
    EXPECT_EQ(l.IsEOF(tail), 1);
    EXPECT_TRUE(Forward(l).empty());
    EXPECT_TRUE(Backward(l).empty());
}

TEST(OVList, WalksBothWays)
{
    StrList l = Make({"a", "b", "c"});
    EXPECT_EQ(l.GetCount(), 3);
    EXPECT_EQ(l.IsEmpty(), 0);
    EXPECT_EQ(Forward(l), (Strings{"a", "b", "c"}));
    EXPECT_EQ(Backward(l), (Strings{"c", "b", "a"}));
    EXPECT_EQ(l.GetHead(), "a");
    EXPECT_EQ(l.GetTail(), "c");
}

TEST(OVList, BackwardWalkSetsTheFlagOnTheFirstElement)
{
    ovtest::AssertCounter asserts;
    StrList l = Make({"a", "b", "c"});
    StrList::POSITION pos = l.GetTailPosition();
    EXPECT_EQ(l.GetPrev(pos), "c");
    EXPECT_EQ(l.GetPrev(pos), "b");
    // Two steps have read c and b, so the position is on a. After the next step it is still on a,
    // and the flag alone tells the two states apart.
    StrList::POSITION beforeLast = pos;
    EXPECT_EQ(l.GetPrev(pos), "a");
    EXPECT_EQ(l.IsBOF(pos), 1);
    EXPECT_EQ(l.IsEOF(pos), 0);
    EXPECT_TRUE(pos.m_bBOF);
    // The copy taken before the last step still stands on a, flag clear.
    EXPECT_FALSE(beforeLast.m_bBOF);
    EXPECT_EQ(l.IsBOF(beforeLast), 0);
    EXPECT_EQ(l.GetNext(beforeLast), "a");
    EXPECT_EQ(l.GetNext(beforeLast), "b");
    EXPECT_EQ(asserts.count(), 0);
}

TEST(OVList, ForwardWalkEndsAtTheSentinelAndKeepsTheFlag)
{
    StrList l = Make({"a", "b"});
    StrList::POSITION pos = l.GetHeadPosition();
    EXPECT_EQ(l.GetNext(pos), "a");
    EXPECT_EQ(l.IsEOF(pos), 0);
    EXPECT_EQ(l.GetNext(pos), "b");
    EXPECT_EQ(l.IsEOF(pos), 1);
    EXPECT_EQ(l.IsBOF(pos), 1); // the sentinel also precedes the head
    // IsBOF thus answers 1 in two cases: on an element with the flag set, and on the sentinel with
    // the flag clear.
    EXPECT_FALSE(pos.m_bBOF);
}

TEST(OVList, AddAndInsertReturnPositionsOnTheNewElement)
{
    StrList l;
    // This position is taken while b is the only element and must stay valid when neighbours are
    // added on both sides.
    StrList::POSITION b = l.AddTail("b");
    StrList::POSITION a = l.AddHead("a");
    StrList::POSITION c = l.AddTail("c");
    EXPECT_FALSE(a.m_bBOF);
    EXPECT_EQ(l.GetNext(a), "a");
    EXPECT_EQ(l.GetNext(b), "b");
    EXPECT_EQ(l.GetNext(c), "c");
    EXPECT_EQ(l.IsEOF(c), 1);

    StrList::POSITION first = l.GetHeadPosition();
    // The new element goes between a and b, so walking on from the returned position must give ab
    // and then b.
    StrList::POSITION ab = l.InsertAfter(first, "ab");
    EXPECT_EQ(Forward(l), (Strings{"a", "ab", "b", "c"}));
    EXPECT_EQ(l.GetNext(ab), "ab");
    EXPECT_EQ(l.GetNext(ab), "b");

    // InsertAfter on the last element appends; the new position walks to the end.
    StrList::POSITION last = l.GetTailPosition();
    StrList::POSITION d = l.InsertAfter(last, "d");
    EXPECT_FALSE(d.m_bBOF);
    EXPECT_EQ(l.GetNext(d), "d");
    EXPECT_EQ(l.IsEOF(d), 1);
    EXPECT_EQ(l.GetTail(), "d");
    EXPECT_EQ(l.GetCount(), 5);
}

TEST(OVList, InsertAfterIgnoresTheFlag)
{
    StrList l = Make({"a", "b"});
    StrList::POSITION pos = l.GetHeadPosition();
    l.GetPrev(pos); // on a with the flag set
    ASSERT_TRUE(pos.m_bBOF);
    // The counter starts after the step back, so it covers InsertAfter alone. Unlike SetAt and
    // RemoveAt, InsertAfter accepts a position whose flag is set.
    ovtest::AssertCounter asserts;
    StrList::POSITION n = l.InsertAfter(pos, "x");
    EXPECT_EQ(asserts.count(), 0);
    EXPECT_FALSE(n.m_bBOF);
    EXPECT_EQ(Forward(l), (Strings{"a", "x", "b"}));
}

// Keeps the list sorted by walking backwards and inserting after the last element not greater.
TEST(OVList, OrderedInsertionDuringABackwardWalk)
{
    OVList<int> l;
    const int values[] = {5, 1, 9, 5, 3, 0, 12, 7};
    for (int v : values) {
        OVList<int>::POSITION pos = l.GetTailPosition();
        bool placed = false;
        while (!l.IsBOF(pos)) {
            // GetPrev moves the position before the comparison is known, so the element being
            // compared must be remembered as the place to insert after.
            OVList<int>::POSITION here = pos;
            // Equal values go after those already present. Adding the second 5 to 1, 5, 9 passes
            // over 9, stops at 5 and gives 1, 5, 5, 9.
            if (l.GetPrev(pos) <= v) {
                l.InsertAfter(here, v);
                placed = true;
                break;
            }
        }
        // Reached when the list is empty, so that the loop never runs, or when each element is
        // greater, as for 0 in 1, 3, 5, 5, 9.
        if (!placed)
            l.AddHead(v);
    }
    std::vector<int> out;
    OVList<int>::POSITION pos = l.GetHeadPosition();
    while (!l.IsEOF(pos))
        out.push_back(l.GetNext(pos));
    EXPECT_EQ(out, (std::vector<int>{0, 1, 3, 5, 5, 7, 9, 12}));
}

TEST(OVList, RemoveAtSetAtAndRemoveTail)
{
    StrList l = Make({"a", "b", "c", "d"});
    StrList::POSITION pos = l.GetHeadPosition();
    l.GetNext(pos);
    // One position stays on b for the removal while the other moves on to c. After RemoveAt the
    // one on b must not be used again.
    StrList::POSITION b = pos;
    l.GetNext(pos);
    l.RemoveAt(b);
    EXPECT_EQ(Forward(l), (Strings{"a", "c", "d"}));
    EXPECT_EQ(l.GetNext(pos), "c"); // other positions stay usable
    // Reading c has just moved the position to d, so it is d that gets replaced.
    l.SetAt(pos, "D");
    EXPECT_EQ(Forward(l), (Strings{"a", "c", "D"}));

    EXPECT_EQ(l.RemoveTail(), "D");
    EXPECT_EQ(l.RemoveTail(), "c");
    EXPECT_EQ(l.GetCount(), 1);
    EXPECT_EQ(l.RemoveTail(), "a");
    EXPECT_EQ(l.IsEmpty(), 1);

    StrList m = Make({"x", "y"});
    m.RemoveAll();
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.IsEOF(m.GetHeadPosition()), 1);
}

TEST(OVList, MoveToHeadKeepsTheElementAndItsPosition)
{
    StrList l = Make({"a", "b", "c"});
    StrList::POSITION pos = l.GetHeadPosition();
    l.GetNext(pos);
    l.GetNext(pos);
    const StrList::POSITION c = pos;
    l.MoveToHead(c);
    // Both directions are checked because moving an element changes its forward and backward
    // links.
    EXPECT_EQ(Forward(l), (Strings{"c", "a", "b"}));
    EXPECT_EQ(Backward(l), (Strings{"b", "a", "c"}));
    StrList::POSITION walk = c; // the position now stands on the head
    EXPECT_EQ(l.GetNext(walk), "c");
    EXPECT_EQ(l.GetNext(walk), "a");
    // Moving the head to the head must leave order and count as they are.
    l.MoveToHead(l.GetHeadPosition());
    EXPECT_EQ(Forward(l), (Strings{"c", "a", "b"}));
    EXPECT_EQ(l.GetCount(), 3);

    ovtest::AssertCounter asserts;
    StrList::POSITION end = l.GetHeadPosition();
    while (!l.IsEOF(end))
        l.GetNext(end);
    // The end position names no element, so the call is reported and the order stays. The count of
    // 1 also shows that the walk to the end reported nothing.
    l.MoveToHead(end);
    EXPECT_EQ(asserts.count(), 1);
    EXPECT_EQ(Forward(l), (Strings{"c", "a", "b"}));
}

TEST(OVList, CopiesAreIndependent)
{
    StrList a = Make({"a", "b"});
    StrList b(a);
    // GetHead returns a reference, so this writes into b's element; the list it was copied from
    // must keep its a.
    b.GetHead() = "changed";
    EXPECT_EQ(Forward(a), (Strings{"a", "b"}));
    EXPECT_EQ(Forward(b), (Strings{"changed", "b"}));
    StrList c = Make({"z"});
    c = a;
    EXPECT_EQ(Forward(c), (Strings{"a", "b"}));
    StrList& self = c;
    // Source and target are the same list, so clearing the target before copying would leave it
    // empty.
    c = self;
    EXPECT_EQ(Forward(c), (Strings{"a", "b"}));
}

TEST(OVList, ConstNextOnAStringList)
{
    OVList<OVString> l;
    l.AddTail("one");
    l.AddTail("two");
    const OVList<OVString>& c = l;
    std::vector<std::string> out;
    OVList<OVString>::POSITION pos = c.GetHeadPosition();
    while (!c.IsEOF(pos))
        out.push_back(c.GetNext(pos).c_str());
    EXPECT_EQ(out, (Strings{"one", "two"}));
}

TEST(OVList, PointerListsNeverDeleteWhatTheyHold)
{
    Tracked objects[3];
    // Set to zero first because other tests raise the same counter, and checked below before the
    // objects themselves go out of scope.
    Tracked::s_destroyed = 0;
    {
        OVList<Tracked*> l;
        for (Tracked& t : objects)
            l.AddTail(&t);
        {
            OVList<Tracked*> copy(l);
            OVList<Tracked*> assigned;
            assigned = l;
            EXPECT_EQ(copy.GetTail(), &objects[2]);
            EXPECT_EQ(assigned.GetHead(), &objects[0]);
        }
        // Each way of removing takes one of the three pointers: the tail, the head, then the one
        // that is left.
        EXPECT_EQ(l.RemoveTail(), &objects[2]);
        l.RemoveAt(l.GetHeadPosition());
        l.RemoveAll();
    }
    EXPECT_EQ(Tracked::s_destroyed, 0);
}

TEST(OVList, FailedChecksReportTheirTexts)
{
    ovtest::AssertCounter asserts;
    StrList empty;
    EXPECT_EQ(empty.GetHead(), "");
    EXPECT_EQ(asserts.last(), "!IsEmpty()");
    // On an empty list the reference leads to a scratch element, so the text never enters the
    // list. The RemoveTail that follows must already return an empty string again.
    empty.GetTail() = "written into scratch";
    EXPECT_EQ(empty.RemoveTail(), "");
    EXPECT_EQ(empty.GetTail(), ""); // the scratch element is reset on every failed call
    // One report for each call so far: GetHead, GetTail, RemoveTail and GetTail.
    EXPECT_EQ(asserts.count(), 4);
    EXPECT_EQ(asserts.last(), "!IsEmpty()");
    EXPECT_EQ(empty.GetCount(), 0);

    StrList l = Make({"a", "b"});
    StrList::POSITION end = l.GetHeadPosition();
    l.GetNext(end);
    l.GetNext(end);
    ASSERT_EQ(l.IsEOF(end), 1);

    EXPECT_EQ(l.GetNext(end), "");
    EXPECT_EQ(asserts.last(), "!(IsEOF(pos) || IsBOF(pos))");
    EXPECT_EQ(l.IsEOF(end), 1);
    EXPECT_EQ(l.GetPrev(end), "");
    EXPECT_EQ(l.IsEOF(end), 1);
    l.RemoveAt(end);
    l.SetAt(end, "x");
    // GetNext, GetPrev, RemoveAt and SetAt on the end position add one report each, 4 + 4 = 8, and
    // neither move it nor change the list.
    EXPECT_EQ(asserts.count(), 8);
    EXPECT_EQ(asserts.last(), "!(IsEOF(pos) || IsBOF(pos))");
    EXPECT_EQ(Forward(l), (Strings{"a", "b"}));

    // Past the end: reported; the sentinel precedes the head, so the value goes in first.
    StrList::POSITION n = l.InsertAfter(end, "first");
    EXPECT_EQ(asserts.count(), 9);
    EXPECT_EQ(asserts.last(), "!IsEOF(pos)");
    EXPECT_EQ(Forward(l), (Strings{"first", "a", "b"}));
    EXPECT_EQ(l.GetNext(n), "first");

    // A position with the flag set fails the check, but it stands on an element, so the
    // operation goes on.
    StrList::POSITION bof = l.GetHeadPosition();
    l.GetPrev(bof);
    // The step back from the head that sets the flag is legal and adds no report; the second one,
    // below, is the misuse.
    ASSERT_EQ(asserts.count(), 9);
    EXPECT_EQ(l.GetPrev(bof), "first");
    EXPECT_EQ(asserts.count(), 10);
    l.SetAt(bof, "FIRST");
    EXPECT_EQ(asserts.count(), 11);
    EXPECT_EQ(l.GetHead(), "FIRST");
    // The removal is reported and still carried out, so the position is spent from here on.
    l.RemoveAt(bof);
    EXPECT_EQ(asserts.count(), 12);
    EXPECT_EQ(Forward(l), (Strings{"a", "b"}));
}

TEST(OVList, ReportsNameTheHeader)
{
    OVAssertHandler previous = ovSetAssertHandler(&RecordFile);
    g_lastFile = nullptr;
    StrList l;
    l.RemoveTail();
    // Restored before the assertions, so that a failing ASSERT cannot leave RecordFile installed
    // for later tests.
    ovSetAssertHandler(previous);
    ASSERT_NE(g_lastFile, nullptr);
    const std::string file(g_lastFile);
    EXPECT_EQ(file.substr(file.size() - std::string("ovlist.h").size()), "ovlist.h");
}
