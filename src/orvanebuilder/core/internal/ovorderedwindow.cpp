#include "ovorderedwindow.h"

#include <tbb/task_arena.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace OVC {

namespace {

enum SlotState { kFree = 0, kQueued = 1, kRunning = 2, kDone = 3, kSkipped = 4 };

// Held while a task is handed to the arena, and taken by the task before it reads anything it
// was handed. The arena's own queues already order the two, but inside a library that a thread
// checker cannot see into; this lock shows the order to it (ThreadSanitizer) at the cost of one
// uncontended lock per unit.
std::mutex g_handOver;

// What a run's tasks share with the calling thread. Tasks hold it by shared pointer, so the
// mutex they notify through outlives the run's last wait.
struct RunState
{
    RunState(int nSlots, int nWorkers) : states(static_cast<size_t>(nSlots)), units(static_cast<size_t>(nSlots), 0)
    {
        for (int w = nWorkers - 1; w >= 0; --w)
            freeWorkers.push_back(w);
    }

    std::vector<std::atomic<int>> states;
    std::vector<int64_t> units;
    std::atomic<bool> bStop{false};
    std::mutex mutex;
    std::condition_variable cv;
    // Tasks handed to the arena and not yet finished.
    int nPending = 0;
    // Worker numbers not held by an arena thread. The arena's own thread indices are not used:
    // they need not stay below its concurrency.
    std::vector<int> freeWorkers;
};

bool TryCompute(RunState& run, const OVOrderedWindow::Steps& steps, int nSlot, int nWorker);

// An arena task: computes the unit of its slot under a worker number of its own, unless the
// unit was taken already (or no number is free, which leaves the unit to the calling thread).
void RunArenaTask(RunState& run, const OVOrderedWindow::Steps& steps, int nSlot)
{
    int nWorker = -1;
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        if (!run.freeWorkers.empty()) {
            nWorker = run.freeWorkers.back();
            run.freeWorkers.pop_back();
        }
    }
    if (nWorker >= 0)
        TryCompute(run, steps, nSlot, nWorker);
    std::lock_guard<std::mutex> lock(run.mutex);
    if (nWorker >= 0)
        run.freeWorkers.push_back(nWorker);
    --run.nPending;
    run.cv.notify_all();
}

// Computes the unit of a queued slot on this thread; false when another thread took it first.
bool TryCompute(RunState& run, const OVOrderedWindow::Steps& steps, int nSlot, int nWorker)
{
    int nExpected = kQueued;
    if (!run.states[static_cast<size_t>(nSlot)].compare_exchange_strong(nExpected, kRunning))
        return false;
    bool bComputed = false;
    if (!run.bStop.load() && !(steps.cancelled && steps.cancelled())) {
        try {
            steps.compute(run.units[static_cast<size_t>(nSlot)], nSlot, nWorker);
            bComputed = true;
        } catch (...) {
        }
    }
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        run.states[static_cast<size_t>(nSlot)].store(bComputed ? kDone : kSkipped);
    }
    run.cv.notify_all();
    return true;
}

bool IsFinished(int nState)
{
    return nState == kDone || nState == kSkipped;
}

} // namespace

struct OVOrderedWindow::Impl
{
    explicit Impl(int nWorkers) : arena(nWorkers, 0) {}
    // The calling thread takes part too, so the arena holds one thread less than the run.
    tbb::task_arena arena;
};

OVOrderedWindow::OVOrderedWindow(int nThreads)
    : m_nThreads(nThreads < 1 ? 1 : nThreads), m_nSlots(m_nThreads == 1 ? 1 : kSlotsPerThread * m_nThreads)
{
    if (m_nThreads > 1)
        m_pImpl.reset(new Impl(m_nThreads - 1));
}

OVOrderedWindow::~OVOrderedWindow() = default;

bool OVOrderedWindow::RunInline(int64_t nUnits, const Steps& steps)
{
    for (int64_t i = 0; i < nUnits; ++i) {
        if (steps.prepare)
            steps.prepare(i, 0);
        if (steps.cancelled && steps.cancelled()) {
            m_bCancelled = true;
            return false;
        }
        try {
            steps.compute(i, 0, 0);
        } catch (...) {
            return false;
        }
        if (!steps.write(i, 0))
            return false;
    }
    return true;
}

bool OVOrderedWindow::Run(int64_t nUnits, const Steps& steps)
{
    m_bCancelled = false;
    if (!m_pImpl)
        return RunInline(nUnits, steps);

    const int nCallerWorker = m_nThreads - 1;
    std::shared_ptr<RunState> pRun = std::make_shared<RunState>(m_nSlots, nCallerWorker);
    RunState& run = *pRun;
    const Steps* pSteps = &steps;
    int64_t nNext = 0;

    auto submit = [&]() {
        const int nSlot = static_cast<int>(nNext % m_nSlots);
        if (steps.prepare)
            steps.prepare(nNext, nSlot);
        run.units[static_cast<size_t>(nSlot)] = nNext;
        run.states[static_cast<size_t>(nSlot)].store(kQueued);
        ++nNext;
        // Counted only once handed over: a task that finishes first takes the count below zero
        // for a moment, which no wait sees.
        {
            std::lock_guard<std::mutex> handOver(g_handOver);
            m_pImpl->arena.enqueue([pRun, pSteps, nSlot]() {
                {
                    std::lock_guard<std::mutex> handedOver(g_handOver);
                }
                RunArenaTask(*pRun, *pSteps, nSlot);
            });
        }
        std::lock_guard<std::mutex> lock(run.mutex);
        ++run.nPending;
    };

    bool bAllWritten = true;
    try {
        while (nNext < nUnits && nNext < m_nSlots)
            submit();
        for (int64_t i = 0; i < nUnits; ++i) {
            const int nSlot = static_cast<int>(i % m_nSlots);
            std::atomic<int>& state = run.states[static_cast<size_t>(nSlot)];
            while (!IsFinished(state.load())) {
                // Rather than idle, the calling thread computes the unit it waits for, or a later one.
                bool bHelped = TryCompute(run, steps, nSlot, nCallerWorker);
                for (int64_t j = i + 1; !bHelped && j < nNext; ++j)
                    bHelped = TryCompute(run, steps, static_cast<int>(j % m_nSlots), nCallerWorker);
                if (!bHelped) {
                    std::unique_lock<std::mutex> lock(run.mutex);
                    run.cv.wait(lock, [&] { return IsFinished(state.load()); });
                }
            }
            // A unit passed over was passed over because of a cancel (or its compute threw).
            const bool bComputed = state.load() == kDone;
            if (!bComputed || (steps.cancelled && steps.cancelled())) {
                m_bCancelled = !bComputed ? steps.cancelled && steps.cancelled() : true;
                bAllWritten = false;
                break;
            }
            if (!steps.write(i, nSlot)) {
                bAllWritten = false;
                break;
            }
            state.store(kFree);
            if (nNext < nUnits)
                submit();
        }
    } catch (...) {
        bAllWritten = false;
    }
    // Units still queued are dropped; the units being computed finish before the run returns.
    run.bStop.store(true);
    std::unique_lock<std::mutex> lock(run.mutex);
    run.cv.wait(lock, [&] { return run.nPending == 0; });
    return bAllWritten;
}

} // namespace OVC
