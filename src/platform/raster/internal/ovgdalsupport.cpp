/*
 * Wraps GDAL's process-wide driver registration, a check of paths before opening, and a paired
 * push and pop of the quiet error handler.
 */
#include "ovgdalsupport.h"

#include <gdal.h>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace OVC {

void OVEnsureGdalRegistered()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        OVQuietGdalScope quiet;
        GDALAllRegister();
    });
}

bool OVIsGdalOpenablePath(const char* pszPath)
{
    if (pszPath == nullptr || *pszPath == '\0')
        return false;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(pszPath, ec);
    // A status that cannot be read is treated like a missing name and answered with true, so GDAL
    // decides.
    if (ec || !std::filesystem::exists(st))
        return true;
    return std::filesystem::is_regular_file(st) || std::filesystem::is_directory(st);
}

OVQuietGdalScope::OVQuietGdalScope()
{
    CPLPushErrorHandler(CPLQuietErrorHandler);
}

OVQuietGdalScope::~OVQuietGdalScope()
{
    CPLErrorReset();
    CPLPopErrorHandler();
}

} // namespace OVC
