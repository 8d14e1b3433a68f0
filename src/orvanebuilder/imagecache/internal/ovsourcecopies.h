// OVSourceCopies: each worker thread's own copies of an image cache run's sources. A source keeps
// a tile cache and per-call tables, so one source object is sampled by one thread at a time; a
// copy is a new source of the same built-in class with the same settings (cache folder, tile
// extension, bounds, restricted region, cache capacity) and an empty cache. A sample does not
// depend on what a cache held before (a cached or a shared tile holds the pixels its file
// decodes to), so a copy samples exactly as the source does. The copies of one source share its
// decoded tiles (OVSharedSourceTiles), so a file that several workers' tiles need is decoded once.
//
// Only the Google- and Baidu-layout readers are copied: a source of any other class (the NASA
// reader, which loads a description, a pyramid reader, a class the host derived), or one that
// reads restriction polygons, is not, and the run then samples its sources on the calling thread.
//
// Ownership: the copies belong to the worker managers held here, the shared tiles to this object;
// the sources stay their owner's.
#pragma once
#include "ovimageaccessormanager.h"
#include "ovsharedsourcetiles.h"

#include <memory>
#include <vector>

namespace OVC {

class OVImageAccessor;

class OVSourceCopies
{
public:
    // The sources in the order their manager asks them; nWorkers managers of copies are made
    // when every source can be copied.
    OVSourceCopies(const std::vector<OVImageAccessor*>& arrSources, int nWorkers);
    OVSourceCopies(const OVSourceCopies&) = delete;
    OVSourceCopies& operator=(const OVSourceCopies&) = delete;

    // True when every source was copied for every worker.
    bool IsUsable() const { return !m_arrManagers.empty(); }
    // Worker nWorker's manager of copies (IsUsable only).
    OVImageAccessorManager& Get(int nWorker) { return *m_arrManagers[static_cast<size_t>(nWorker)]; }

    // A copy of a source of a class copied here, or null.
    static std::unique_ptr<OVImageAccessor> CopyOf(const OVImageAccessor& source);

    // Decoded tiles held per source for the copies of nWorkers workers: enough for the output
    // tiles in flight and the row of output tiles before them.
    static size_t GetSharedCapacity(int nWorkers);

private:
    // Declared first: the copies that borrow them go first.
    std::vector<std::unique_ptr<OVSharedSourceTiles>> m_arrShared;
    std::vector<std::unique_ptr<OVImageAccessorManager>> m_arrManagers;
};

} // namespace OVC
