#include "ovgdalsupport.h"

#include <gdal.h>

#include <mutex>

namespace OVC {

void OVEnsureGdalRegistered()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        OVQuietGdalScope quiet;
        GDALAllRegister();
    });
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
