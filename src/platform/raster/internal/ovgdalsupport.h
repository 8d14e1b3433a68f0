// GDAL plumbing shared by the raster reader and the vector plug-in: one-time driver registration
// and a scope that keeps GDAL's error messages away from standard output and standard error.
#pragma once
#include <cpl_error.h>

namespace OVC {

// Registers GDAL's drivers once per process (thread-safe).
void OVEnsureGdalRegistered();

// While it lives, GDAL errors raised on this thread are swallowed; the last error is cleared on
// leaving so that a later caller of GDAL does not see ours.
class OVQuietGdalScope
{
public:
    OVQuietGdalScope();
    ~OVQuietGdalScope();
    OVQuietGdalScope(const OVQuietGdalScope&) = delete;
    OVQuietGdalScope& operator=(const OVQuietGdalScope&) = delete;
};

} // namespace OVC
