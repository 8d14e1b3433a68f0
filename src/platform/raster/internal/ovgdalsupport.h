// GDAL plumbing shared by the raster reader and the vector plug-in: one-time driver registration
// and a scope that keeps GDAL's error messages away from standard output and standard error.
#pragma once
#include <cpl_error.h>

namespace OVC {

// Registers GDAL's drivers once per process (thread-safe).
void OVEnsureGdalRegistered();

// False when pszPath names something on disk that is neither a file nor a folder (a named pipe,
// a socket, a device): opening it would wait for a writer that never comes, or read without end.
// Names that are not on disk (GDAL's virtual paths, subdataset names) are left to GDAL.
bool OVIsGdalOpenablePath(const char* pszPath);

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
