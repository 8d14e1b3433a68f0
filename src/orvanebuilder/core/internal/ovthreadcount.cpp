#include "ovthreadcount.h"

#include <tbb/info.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace OVC {

namespace {

// More threads than this is a typing error, not a machine.
const long kMaxThreads = 4096;

int HardwareThreads()
{
    // TBB's count honours the process's CPU affinity mask (taskset, container limits).
    const int n = tbb::info::default_concurrency();
    return n > 0 ? n : 1;
}

} // namespace

int OVParseThreadCount(const char* pszValue, int nDefault)
{
    if (pszValue == nullptr || *pszValue == '\0')
        return nDefault;
    if (std::strcmp(pszValue, "ALL_CPUS") == 0)
        return nDefault;
    // Digits only: strtol alone would take " 4", "+4" or "4x".
    for (const char* p = pszValue; *p != '\0'; ++p)
        if (*p < '0' || *p > '9')
            return nDefault;
    errno = 0;
    const long n = std::strtol(pszValue, nullptr, 10);
    if (errno != 0 || n < 1 || n > kMaxThreads)
        return nDefault;
    return static_cast<int>(n);
}

int OVThreadCount()
{
    return OVParseThreadCount(std::getenv("OV_NUM_THREADS"), HardwareThreads());
}

} // namespace OVC
