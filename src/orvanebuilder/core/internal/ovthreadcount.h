// OVThreadCount: how many threads a run spreads its tiles over. All hardware threads (those the
// process may run on) unless the environment variable OV_NUM_THREADS says otherwise: a whole
// number of at least 1, or ALL_CPUS (as GDAL's GDAL_NUM_THREADS). Anything else (empty, 0,
// negative, not a number, trailing characters) gives the default. The variable is read anew at
// every run, so a host may change it between runs.
#pragma once
#include "ovexport.h"

namespace OVC {

// Threads of the next run, at least 1.
OVAPI int OVThreadCount();

// The count that the value of OV_NUM_THREADS gives (null: unset); nDefault for a bad value.
OVAPI int OVParseThreadCount(const char* pszValue, int nDefault);

} // namespace OVC
