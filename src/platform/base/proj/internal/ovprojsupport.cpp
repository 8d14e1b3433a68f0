/*
 * Turns definition text into PROJ objects, with IsProjString deciding both whether the CRS marker
 * is added and whether the WKT retry applies.
 */
#include "ovprojsupport.h"

namespace OVC {
namespace projsupport {

namespace {

void QuietProjLogger(void*, int, const char*) {}

bool IsProjString(const std::string& s)
{
    return s.find("+proj=") != std::string::npos || s.compare(0, 5, "proj=") == 0 ||
           s.find("+init=") != std::string::npos;
}

} // namespace

PJContextPtr MakeQuietContext()
{
    PJContextPtr pContext(proj_context_create());
    if (pContext) {
        proj_log_level(pContext.get(), PJ_LOG_NONE);
        proj_log_func(pContext.get(), nullptr, &QuietProjLogger);
    }
    return pContext;
}

PJPtr CreateFromDefinition(PJ_CONTEXT* ctx, std::string text)
{
    // Searched without the plus sign, so both "+proj=pipeline" and "proj=pipeline" are refused.
    if (text.find("proj=pipeline") != std::string::npos)
        return nullptr;
    const bool bProjString = IsProjString(text);
    // Without the marker PROJ reads "+proj=utm +zone=32" as a bare conversion, which is not a CRS.
    if (bProjString && text.find("+type=crs") == std::string::npos)
        text += " +type=crs";
    PJPtr pObject(proj_create(ctx, text.c_str()));
    if (!pObject && !bProjString) {
        const char* const apszOptions[] = {"STRICT=NO", nullptr};
        pObject.reset(proj_create_from_wkt(ctx, text.c_str(), apszOptions, nullptr, nullptr));
    }
    return pObject;
}

} // namespace projsupport
} // namespace OVC
