// OVBuilderDataProcessor: the base of every processor that runs a long conversion. It carries the
// host's progress callback with its user value, and the cancel flag.
//
// Progress: a run calls the callback only when one is stored, synchronously on the thread that runs
// it, with the stored user value, the fraction of units done (0 to 1) and a message (empty unless the
// processor names a text); it reports before each unit of work and once with 1.0 at its end. The
// callback may call SetEscape on the processor that called it.
// Cancel: SetEscape(1) requests a stop; runs poll IsEscape before each unit, and a run that sees the
// flag closes its files, frees its buffers and returns. No run clears the flag: a cancelled processor
// stays cancelled until the host calls SetEscape(0). SetEscape is the one call allowed during a run,
// from the callback or from another thread.
// The processor owns nothing of the host's: the callback and user value are only stored.
#pragma once
#include "ovexport.h"
#include "ovstring.h"

#include <atomic>
#include <cstdint>

namespace OVC {

// Progress callback: (user value, fraction done 0..1, message).
typedef void (*GetProgressInfoFunc)(int64_t nUserData, double dFraction, OVString strMessage);

class OVProgress;

class OVAPI OVBuilderDataProcessor
{
public:
    OVBuilderDataProcessor();
    virtual ~OVBuilderDataProcessor();

    OVBuilderDataProcessor(const OVBuilderDataProcessor&) = delete;
    OVBuilderDataProcessor& operator=(const OVBuilderDataProcessor&) = delete;

    // Requests (1) or withdraws (0) a stop; safe from any thread while a run is in progress.
    virtual void SetEscape(unsigned char bEscape);

    // Stores the callback and the value handed back as its first argument; null switches reporting off.
    void SetGetProgressInfoFunc(GetProgressInfoFunc pfnGetProgressInfo, int64_t nUserData);

    unsigned char IsEscape() const;

protected:
    int64_t m_nUserData;
    // Written by SetEscape from any thread and polled by the run without a lock.
    std::atomic<bool> m_bEscape;
    GetProgressInfoFunc m_pfnGetProgressInfo;

private:
    // Reports a run's progress through the stored callback.
    friend class OVProgress;
};

} // namespace OVC
