/*
 * Exercises the stop flag and progress callback of a processor, the fraction arithmetic of
 * OVProgress, and the starting values and copying of some small record types. A small processor
 * runs counted units, polling the flag and then reporting, while a plain function used as callback
 * appends what it receives to a global list. The tests then compare that list with the exact calls
 * expected, so the fixture must empty it before each test. The record and utility tests at the end
 * use no fixture and share nothing with the rest.
 */
#include "ovbuilderdataprocessor.h"
#include "ovbuilderutility.h"
#include "ovlevelrecords.h"
#include "../../src/orvanebuilder/core/internal/ovprogress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using namespace OVC;

namespace {

struct Call
{
    // Holds the text as its own std::string, so it can be compared after the OVString handed to
    // the callback is gone.
    int64_t user;
    double fraction;
    std::string message;
};

// The callback type is a bare function pointer, which cannot capture anything, so what it records
// and whom it stops have to live in globals.
std::vector<Call> g_calls;
OVBuilderDataProcessor* g_escapeTarget = nullptr;
// The default of -1 can never equal a list size, so no stop is requested until a test sets a
// count.
int g_escapeAfterCalls = -1;

void Record(int64_t user, double fraction, OVString message)
{
    g_calls.push_back({user, fraction, message.c_str()});
    // Tested after the push, so the count includes the call in progress: with 2, the stop is
    // requested from inside the second report.
    if (g_escapeTarget != nullptr && static_cast<int>(g_calls.size()) == g_escapeAfterCalls)
        g_escapeTarget->SetEscape(1);
}

// A processor whose run has nUnits units; it polls the flag and reports before each unit.
class CountingProcessor : public OVBuilderDataProcessor
{
public:
    // Returns the number of units worked on; stops at the first poll that sees the flag.
    int Run(int nUnits)
    {
        OVProgress progress(*this, nUnits);
        int worked = 0;
        for (int i = 0; i < nUnits; ++i) {
            // Polling comes before reporting, so a unit that is not going to run is never
            // announced.
            if (IsEscape())
                return worked;
            progress.Report();
            ++worked;
        }
        // Reached only when all units ran; a stopped run returns earlier and so never reports 1.0.
        progress.Finish();
        return worked;
    }
};

class ProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_calls.clear();
        // The target may still point to a processor that was local to the previous test and is now
        // destroyed; clearing it keeps Record from calling into it.
        g_escapeTarget = nullptr;
        g_escapeAfterCalls = -1;
    }
};

std::vector<double> Fractions()
{
    std::vector<double> v;
    for (const Call& c : g_calls)
        v.push_back(c.fraction);
    return v;
}

} // namespace

static_assert(!std::is_copy_constructible<OVBuilderDataProcessor>::value, "processors are not copyable");
static_assert(!std::is_copy_assignable<OVBuilderDataProcessor>::value, "processors are not copyable");
static_assert(std::has_virtual_destructor<OVBuilderDataProcessor>::value, "deleted through the base");
// Pins the exact signature at compile time: a narrower user value or another message type would
// break callers' callbacks.
static_assert(std::is_same<GetProgressInfoFunc, void (*)(int64_t, double, OVString)>::value, "callback type");

TEST_F(ProcessorTest, FreshProcessorHasNoCallbackAndNoStop)
{
    CountingProcessor p;
    EXPECT_EQ(p.IsEscape(), 0);
    EXPECT_EQ(p.Run(3), 3);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ProcessorTest, ReportsBeforeEachUnitAndOnceAtTheEnd)
{
    CountingProcessor p;
    p.SetGetProgressInfoFunc(&Record, 5);
    EXPECT_EQ(p.Run(4), 4);
    // Each fraction is units done before the current one over the total, 0/4 to 3/4, and the fifth
    // call comes from Finish.
    EXPECT_EQ(Fractions(), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    for (const Call& c : g_calls) {
        EXPECT_EQ(c.user, 5);
        EXPECT_EQ(c.message, "");
    }
}

TEST_F(ProcessorTest, NullCallbackSwitchesReportingOff)
{
    CountingProcessor p;
    p.SetGetProgressInfoFunc(&Record, 1);
    p.Run(2);
    // Two units and the end make three calls; the later run of one unit adds two, giving five.
    ASSERT_EQ(g_calls.size(), 3u);
    p.SetGetProgressInfoFunc(nullptr, 1);
    EXPECT_EQ(p.Run(2), 2);
    EXPECT_EQ(g_calls.size(), 3u);
    p.SetGetProgressInfoFunc(&Record, 2);
    p.Run(1);
    EXPECT_EQ(g_calls.size(), 5u);
    EXPECT_EQ(g_calls.back().user, 2);
}

TEST_F(ProcessorTest, UserValuePassesUnchanged)
{
    // Several values do not fit in 32 bits: cut to their low half, 0x100000000 would arrive as 0
    // and -(2^33) - 7 as -7.
    const int64_t values[] = {0, -1, INT64_MIN, INT64_MAX, int64_t(1) << 40, -(int64_t(1) << 33) - 7,
                              int64_t(0x100000000)};
    for (int64_t v : values) {
        g_calls.clear();
        CountingProcessor p;
        p.SetGetProgressInfoFunc(&Record, v);
        p.Run(1);
        ASSERT_EQ(g_calls.size(), 2u);
        EXPECT_EQ(g_calls[0].user, v);
        EXPECT_EQ(g_calls[1].user, v);
    }
}

TEST_F(ProcessorTest, EscapePersistsAcrossRunsUntilWithdrawn)
{
    CountingProcessor p;
    p.SetGetProgressInfoFunc(&Record, 0);
    p.SetEscape(1);
    EXPECT_EQ(p.IsEscape(), 1);
    EXPECT_EQ(p.Run(5), 0);
    EXPECT_EQ(p.Run(5), 0);
    EXPECT_TRUE(g_calls.empty()); // a stopped run reports neither units nor the end
    EXPECT_EQ(p.IsEscape(), 1);
    p.SetEscape(0);
    EXPECT_EQ(p.IsEscape(), 0);
    EXPECT_EQ(p.Run(5), 5);
    p.SetEscape(7); // any non-zero value requests the stop
    EXPECT_EQ(p.IsEscape(), 1);
}

TEST_F(ProcessorTest, CallbackMayRequestTheStop)
{
    CountingProcessor p;
    p.SetGetProgressInfoFunc(&Record, 0);
    g_escapeTarget = &p;
    g_escapeAfterCalls = 2; // during the report before the second unit
    EXPECT_EQ(p.Run(10), 2); // the second unit still runs; the next poll stops
    // The calls carry 0/10 and 1/10; there is no closing 1.0 because the third poll returns before
    // Finish.
    EXPECT_EQ(Fractions(), (std::vector<double>{0.0, 0.1}));
    EXPECT_EQ(p.IsEscape(), 1);
}

TEST_F(ProcessorTest, StopFromAnotherThreadIsSeenAtTheNextPoll)
{
    class WaitingProcessor : public OVBuilderDataProcessor
    {
    public:
        int64_t RunUntilStopped(std::promise<void>& started)
        {
            // Signalled from the running thread just before its first poll, so the stop is not
            // requested until the run has begun. It may still land before that first poll, so the
            // returned poll count can be 0 and is not checked.
            started.set_value();
            int64_t polls = 0;
            while (!IsEscape())
                ++polls;
            return polls;
        }
    };
    WaitingProcessor p;
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    std::thread stopper([&] {
        ready.wait();
        p.SetEscape(1);
    });
    // Returns only once the other thread's stop is seen; if it never were, this test would hang
    // rather than fail.
    p.RunUntilStopped(started);
    // The thread uses p and ready by reference, so it must be joined before they go out of scope.
    stopper.join();
    EXPECT_EQ(p.IsEscape(), 1);
}

TEST_F(ProcessorTest, DeletedThroughTheBase)
{
    OVBuilderDataProcessor* p = new CountingProcessor();
    p->SetEscape(1);
    EXPECT_EQ(p->IsEscape(), 1);
    delete p;
}

TEST_F(ProcessorTest, ProgressFractionsAndMessages)
{
    CountingProcessor p;
    p.SetGetProgressInfoFunc(&Record, 3);
    OVProgress progress(p, 8);
    EXPECT_EQ(progress.IsReporting(), 1);
    EXPECT_EQ(progress.GetTotal(), 8);
    progress.Report();
    // Report has already counted one unit, so this makes 4 of 8 and the next report carries 0.5.
    progress.Advance(3); // units passed over silently still count
    EXPECT_EQ(progress.GetDone(), 4);
    progress.Report("\xd5\xfd\xd4\xda"); // GBK text passes byte for byte
    // The second report made it 5 done, and 10 more goes past the total of 8.
    progress.Advance(10);
    EXPECT_EQ(progress.GetFraction(), 1.0); // overshoot stays within 0..1
    progress.Report();
    progress.Finish("done");
    // Three reports and the finish; Advance moves the count without calling back.
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(Fractions(), (std::vector<double>{0.0, 0.5, 1.0, 1.0}));
    EXPECT_EQ(g_calls[0].message, "");
    EXPECT_EQ(g_calls[1].message, "\xd5\xfd\xd4\xda");
    EXPECT_EQ(g_calls[3].message, "done");
}

TEST_F(ProcessorTest, ProgressWithoutUnitsReportsOnlyTheEnd)
{
    CountingProcessor p;
    p.SetGetProgressInfoFunc(&Record, 0);
    // The loop body never runs, but Finish still does.
    EXPECT_EQ(p.Run(0), 0);
    EXPECT_EQ(Fractions(), (std::vector<double>{1.0}));

    g_calls.clear();
    const int64_t totals[] = {0, -5};
    // With a zero or negative total there is nothing to divide by, so the fraction stays 0.0 even
    // after a report. No Finish is called here, hence one 0.0 per total and no 1.0.
    for (int64_t total : totals) {
        OVProgress progress(p, total);
        EXPECT_EQ(progress.GetFraction(), 0.0);
        progress.Report();
        EXPECT_EQ(progress.GetFraction(), 0.0);
    }
    EXPECT_EQ(Fractions(), (std::vector<double>{0.0, 0.0}));
}

TEST_F(ProcessorTest, ProgressLargeTotalsAndOwnFractions)
{
    CountingProcessor p;
    p.SetGetProgressInfoFunc(&Record, 0);
    // Totals beyond 32 bits; powers of two keep the quotients exact, so they can be compared with
    // ==.
    OVProgress progress(p, int64_t(1) << 40);
    progress.Advance(int64_t(1) << 39);
    EXPECT_EQ(progress.GetFraction(), 0.5);
    // The fraction is worked out from the kept count: 2^39 done of 2^41 is 0.25.
    progress.SetTotal(int64_t(1) << 41);
    EXPECT_EQ(progress.GetFraction(), 0.25);

    progress.ReportFraction(0.3);
    progress.ReportFraction(-2.0);
    progress.ReportFraction(7.0);
    // NaN fails every ordered comparison, so a plain clamp could let it through; the expected
    // result is 0.0.
    progress.ReportFraction(std::nan(""));
    EXPECT_EQ(Fractions(), (std::vector<double>{0.3, 0.0, 1.0, 0.0}));
}

TEST_F(ProcessorTest, ProgressWithoutCallbackCountsButReportsNothing)
{
    CountingProcessor p;
    p.SetGetProgressInfoFunc(&Record, 0);
    // Registers and then removes the callback, so the silence below comes from the removal and not
    // from a processor that never had one.
    p.SetGetProgressInfoFunc(nullptr, 0);
    OVProgress progress(p, 2);
    EXPECT_EQ(progress.IsReporting(), 0);
    progress.Report();
    progress.Report();
    progress.Finish();
    EXPECT_EQ(progress.GetDone(), 2);
    // Counting goes on without a listener: 2 of 2 done.
    EXPECT_EQ(progress.GetFraction(), 1.0);
    EXPECT_TRUE(g_calls.empty());
}

TEST(LevelRecords, GridLevelInfoStartsAllZero)
{
    OVGridLevelInfo info;
    EXPECT_EQ(info.m_nLevel, 0);
    EXPECT_EQ(info.m_nBeginRow, 0);
    EXPECT_EQ(info.m_nEndRow, 0);
    EXPECT_EQ(info.m_nBeginCol, 0);
    EXPECT_EQ(info.m_nEndCol, 0);
    EXPECT_EQ(info.m_dFirstHeight, 0.0);
    EXPECT_EQ(info.m_dSecondHeight, 0.0);
    static_assert(std::is_trivially_copyable<OVGridLevelInfo>::value, "copied as plain memory");
}

TEST(LevelRecords, LevelIndexInfoStartsAllZero)
{
    OVLeveIndexlInfo info;
    EXPECT_EQ(info.nBeginCol, 0);
    EXPECT_EQ(info.nBeginRow, 0);
    EXPECT_EQ(info.nEndCol, 0);
    EXPECT_EQ(info.nEndRow, 0);
    EXPECT_EQ(info.ullIndexPos, 0u);
    static_assert(std::is_same<decltype(info.ullIndexPos), uint64_t>::value, "64-bit offset");
}

TEST(LevelRecords, LevelBoundsAssignKeepsLevels)
{
    OVSLevelBounds b;
    EXPECT_EQ(b.GetLevelRect().IsEmpty(), 1);
    EXPECT_EQ(b.GetBeginLevel(), 0);
    EXPECT_EQ(b.GetEndLevel(), 0);
    b.SetBeginLevel(3);
    b.SetEndLevel(9);
    b.AssignLevelRect(OVRect2d(100.0, 40.0, 110.0, 30.0));
    EXPECT_EQ(b.GetBeginLevel(), 3);
    EXPECT_EQ(b.GetEndLevel(), 9);
    EXPECT_EQ(b.GetLevelRect(), OVRect2d(100.0, 40.0, 110.0, 30.0));
    // The rectangle is returned by reference, so writing through it changes the stored bounds; the
    // copies below are taken after this edit.
    b.GetLevelRect().left = 101.0;
    EXPECT_EQ(b.m_rcBounds.left, 101.0);

    OVSLevelBounds c;
    c = b;
    EXPECT_EQ(c.GetLevelRect(), b.GetLevelRect());
    EXPECT_EQ(c.GetBeginLevel(), 3);
    EXPECT_EQ(c.GetEndLevel(), 9);
    OVSLevelBounds d(b);
    EXPECT_EQ(d.GetEndLevel(), 9);
}

TEST(BuilderUtility, LoadProjectOfAMissingFileRegistersNothing)
{
    // A failed load is told by the return value 0.
    EXPECT_EQ(OVBuilderUtility::LoadProject("/nonexistent/none.prj"), 0);
}
