// OVWorkerRegions: the restriction of a pyramid run for each of its workers. The masking of a
// region writes into scratch images of the region, so two threads may not mask through one:
// worker 0 masks through the run's own region, every other worker through a copy of it made
// here, with the same rectangle, the same polygons in the same order, and scratch images of its
// own, so each mask comes out as the run's region would make it. The copies refer to the host's
// polygon features as the run's region does; the point test and the classification only read
// the polygons (their bounds, points and part counts), so the workers share them.
//
// Ownership: the copies are owned here; the run's region is borrowed and must not change while
// the copies are used.
#pragma once
#include "ovrestrictregion.h"

#include <memory>
#include <vector>

namespace OVC {

class OVWorkerRegions
{
public:
    // nWorkers below 1 counts as 1; each copy's scratch images are reserved for nTileSize tiles.
    OVWorkerRegions(OVRestrictRegion& region, int nWorkers, int nTileSize);
    OVWorkerRegions(const OVWorkerRegions&) = delete;
    OVWorkerRegions& operator=(const OVWorkerRegions&) = delete;

    OVRestrictRegion& Get(int nWorker) { return nWorker <= 0 ? m_region : *m_copies[static_cast<size_t>(nWorker - 1)]; }

private:
    OVRestrictRegion& m_region;
    std::vector<std::unique_ptr<OVRestrictRegion>> m_copies;
};

} // namespace OVC
