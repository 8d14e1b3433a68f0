#include "ovbuilderutility.h"

namespace OVC {

OVBuilderUtility::~OVBuilderUtility()
{
}

int OVBuilderUtility::LoadProject(const OVString& path)
{
    // Completed together with the projection registry and the data-access plug-ins; until then no
    // file yields a projection.
    (void)path;
    return 0;
}

} // namespace OVC
