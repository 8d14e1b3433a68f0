#include "ovworkerregions.h"

#include "ovfeaturelist.h"

namespace OVC {

OVWorkerRegions::OVWorkerRegions(OVRestrictRegion& region, int nWorkers, int nTileSize) : m_region(region)
{
    for (int w = 1; w < nWorkers; ++w) {
        std::unique_ptr<OVRestrictRegion> pCopy(new OVRestrictRegion());
        // The collected list holds the polygon features only (folders were walked when it was
        // made), so collecting it again keeps every polygon and its place. The list copy refers to
        // the host's features without owning them.
        OVFeatureList polygons(region.GetFeatureList());
        pCopy->SetRestrictedRegions(&polygons);
        pCopy->SetRestrictedRegion(region.GetRestrictedRegion());
        pCopy->ResetScratchBuffers(nTileSize);
        m_copies.push_back(std::move(pCopy));
    }
}

} // namespace OVC
