/*
 * Routes failed checks to a handler kept in one atomic pointer, or to standard error when none is
 * installed.
 */
#include "ovassert.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<OVAssertHandler> g_handler{nullptr};
}

void ovassert(const char* szExpression, const char* szFile, int nLine)
{
    // Loading once keeps the null test and the call on the same handler if another thread swaps
    // it.
    OVAssertHandler handler = g_handler.load();
    if (handler != nullptr) {
        handler(szExpression, szFile, nLine);
        return;
    }
    std::fprintf(stderr, "ovassert: %s (%s:%d)\n", szExpression ? szExpression : "", szFile ? szFile : "", nLine);
}

OVAssertHandler ovSetAssertHandler(OVAssertHandler pfnHandler)
{
    return g_handler.exchange(pfnHandler);
}
