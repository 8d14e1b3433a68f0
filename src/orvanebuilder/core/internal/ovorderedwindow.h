// OVOrderedWindow: compute units of work in parallel, write them in order. A run's units (tiles,
// bags) are numbered 0 .. n-1 in the order a sequential run handles them. The calling thread
// hands them out in that order, keeps at most GetSlots() of them in flight, and takes each one
// back in order to write it before the next; workers only compute. So the file, the progress
// reports and the host's callbacks come out exactly as a sequential run makes them, whatever
// the thread count, and memory grows with the threads, never with the number of units.
//
// Each unit in flight owns one slot, 0 .. GetSlots()-1; the caller keeps one result buffer per
// slot (and one work buffer set per worker, 0 .. GetThreads()-1) and reuses them unit after unit.
//   prepare(unit, slot)          on the calling thread, when the unit enters the window (reads
//                                from the output file go here); may be empty
//   compute(unit, slot, worker)  on any thread, never two at once on one slot or one worker
//   write(unit, slot)            on the calling thread, in unit order; false stops the run
//   cancelled()                  polled before each compute, from any thread, and with several
//                                threads also on the calling thread before each write; may be
//                                empty. A unit not computed, or not written, because of it stops
//                                the run there. On one thread this is the sequential loop's test
//                                before each unit; on several the run stops where the calling
//                                thread sees the flag, so a cancel from the progress callback
//                                leaves what a sequential run leaves.
// With one thread everything runs on the calling thread, unit after unit, with one slot. The
// calling thread also computes units while it waits, so n threads compute at most n units at once.
// The scheduler is oneTBB (an arena of n-1 workers); nothing of it shows in this header.
#pragma once
#include "ovexport.h"
#include <cstdint>
#include <functional>
#include <memory>

namespace OVC {

class OVAPI OVOrderedWindow
{
public:
    typedef std::function<void(int64_t nUnit, int nSlot)> Prepare;
    typedef std::function<void(int64_t nUnit, int nSlot, int nWorker)> Compute;
    typedef std::function<bool(int64_t nUnit, int nSlot)> Write;
    typedef std::function<bool()> Cancelled;

    struct Steps
    {
        Prepare prepare;
        Compute compute;
        Write write;
        Cancelled cancelled;
    };

    // Units in flight per thread.
    static const int kSlotsPerThread = 3;

    // nThreads below 1 counts as 1.
    explicit OVOrderedWindow(int nThreads);
    ~OVOrderedWindow();
    OVOrderedWindow(const OVOrderedWindow&) = delete;
    OVOrderedWindow& operator=(const OVOrderedWindow&) = delete;

    int GetThreads() const { return m_nThreads; }
    int GetSlots() const { return m_nSlots; }

    // Runs units 0 .. nUnits-1. True when every unit was written; false when write refused one,
    // cancelled() held, or a compute threw. Returns only when no step runs any more.
    bool Run(int64_t nUnits, const Steps& steps);
    // Whether the last Run stopped because cancelled() held.
    bool WasCancelled() const { return m_bCancelled; }

private:
    bool RunInline(int64_t nUnits, const Steps& steps);

    struct Impl;
    int m_nThreads;
    int m_nSlots;
    bool m_bCancelled = false;
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace OVC
