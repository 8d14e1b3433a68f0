// OVProgress: the progress side of one processor run. It counts the run's units and reports
// "units done / total units" through the processor's stored callback, before each unit and once
// with 1.0 at the end; with no callback stored it reports nothing. It holds a reference to the
// processor (which must outlive it) and owns nothing.
//
//   OVProgress progress(*this, nTotalUnits);
//   for (each unit) {
//       if (IsEscape()) ... stop;
//       progress.Report();            // done / total, then the unit counts as done
//       ... work on the unit ...
//   }
//   progress.Finish();                // 1.0
#pragma once
#include "ovbuilderdataprocessor.h"
#include "ovstring.h"

#include <cstdint>

namespace OVC {

class OVProgress
{
public:
    // nTotal: the run's total units; 0 or less makes every fraction before the end 0.
    OVProgress(const OVBuilderDataProcessor& processor, int64_t nTotal)
        : m_processor(processor), m_nTotal(nTotal), m_nDone(0)
    {
    }

    OVProgress(const OVProgress&) = delete;
    OVProgress& operator=(const OVProgress&) = delete;

    // Call before each unit: reports the fraction done so far with the message (empty unless the
    // processor names a text), then counts the unit as done.
    void Report(const OVString& strMessage = OVString())
    {
        ReportFraction(GetFraction(), strMessage);
        ++m_nDone;
    }

    // Counts units as done without reporting them (units that a run passes over silently).
    void Advance(int64_t nUnits = 1) { m_nDone += nUnits; }

    // The final report of a run: 1.0.
    void Finish(const OVString& strMessage = OVString()) const { ReportFraction(1.0, strMessage); }

    // Reports a fraction of the run's own choosing, kept within 0..1 (anything else, NaN too,
    // is brought to the nearer end; NaN to 0).
    void ReportFraction(double dFraction, const OVString& strMessage = OVString()) const
    {
        GetProgressInfoFunc pfn = m_processor.m_pfnGetProgressInfo;
        if (pfn == nullptr)
            return;
        pfn(m_processor.m_nUserData, Clamp(dFraction), strMessage);
    }

    // Units done / total units, within 0..1; 0 when the total is 0 or less.
    double GetFraction() const
    {
        if (m_nTotal <= 0)
            return 0.0;
        return Clamp(static_cast<double>(m_nDone) / static_cast<double>(m_nTotal));
    }

    // For runs that learn their total only after they have started.
    void SetTotal(int64_t nTotal) { m_nTotal = nTotal; }
    int64_t GetTotal() const { return m_nTotal; }
    int64_t GetDone() const { return m_nDone; }

    // 1 when a callback is stored, so a run may skip building a message nobody receives.
    unsigned char IsReporting() const { return m_processor.m_pfnGetProgressInfo != nullptr ? 1 : 0; }

private:
    static double Clamp(double d)
    {
        if (!(d > 0.0))
            return 0.0;
        return d < 1.0 ? d : 1.0;
    }

    const OVBuilderDataProcessor& m_processor;
    int64_t m_nTotal;
    int64_t m_nDone;
};

} // namespace OVC
