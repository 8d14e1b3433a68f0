// Helpers that the container tests share: a type that counts its destructions, and an ovassert
// handler that remembers the file of the last report.
#pragma once
#include "ovassert.h"

namespace containertest {

// Counts destructions so that tests see whether a container deleted what it points to.
struct Tracked
{
    static int s_destroyed;
    ~Tracked() { ++s_destroyed; }
};
inline int Tracked::s_destroyed = 0;

// The file named by the last report while RecordFile is the handler.
inline const char* g_lastFile = nullptr;
inline void RecordFile(const char*, const char* szFile, int) { g_lastFile = szFile; }

} // namespace containertest
