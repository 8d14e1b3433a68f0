// PROJ plumbing shared by the projection registry (OVProjManager) and the projection-file check
// (OVUtility::ReadProjectFile), so both read a definition text the same way. The smart pointers
// own the PROJ objects; every object must go before the context that made it.
#pragma once
#include <proj.h>

#include <memory>
#include <string>

namespace OVC {
namespace projsupport {

struct PJDeleter
{
    void operator()(PJ* p) const { proj_destroy(p); }
};
typedef std::unique_ptr<PJ, PJDeleter> PJPtr;

struct PJContextDeleter
{
    void operator()(PJ_CONTEXT* p) const { proj_context_destroy(p); }
};
typedef std::unique_ptr<PJ_CONTEXT, PJContextDeleter> PJContextPtr;

// A new context that logs nothing (the library itself never prints); null when PROJ has none to give.
PJContextPtr MakeQuietContext();

// The object PROJ makes of a definition (a PROJ string, "EPSG:n", WKT...), or null. A PROJ string
// without "+type=crs" gets it; a pipeline is an operation and is refused; text PROJ does not take
// as it stands is tried once more as lenient WKT. The caller checks what kind of object it got.
PJPtr CreateFromDefinition(PJ_CONTEXT* ctx, std::string text);

} // namespace projsupport
} // namespace OVC
