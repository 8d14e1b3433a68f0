// OVWorkerRasters: each worker thread's own readers of the host's rasters. A GDAL dataset may be
// used by one thread at a time, so a parallel run never reads through the host's reader: worker w
// reads raster i through its own OVRasterDataAccessor, opened on the host reader's path with the
// host reader's settings (assumed CRS, resampling, ready-tile size, preset levels) the first
// time that worker needs it. The host's readers are only read from (their settings and path).
//
// A reader of a class derived from OVRasterDataAccessor (the host's own, or a test's) cannot be
// reopened as an equal one, nor called from two threads: IsShareable() then says no and the run
// stays on one thread. So does a reopened reader that does not come out as the host's (another
// CRS, bounds or bands: the host changed a setting after opening it, or the file changed).
//
// Ownership: the copies are owned here and closed with it; the host readers are borrowed.
#pragma once
#include "ovexport.h"
#include "ovstring.h"

#include <memory>
#include <vector>

namespace OVC {

class OVRasterDataAccessor;

class OVAPI OVWorkerRasters
{
public:
    // arrHosts may hold null entries (never read).
    OVWorkerRasters(const std::vector<OVRasterDataAccessor*>& arrHosts, int nWorkers);
    ~OVWorkerRasters();
    OVWorkerRasters(const OVWorkerRasters&) = delete;
    OVWorkerRasters& operator=(const OVWorkerRasters&) = delete;

    // True when every opened host reader is of the plain class and worker 0's copies open equal
    // to the host readers (worker 0's copies are opened here).
    bool IsShareable();

    // The workers a run may use: all of them when IsShareable(), otherwise 1 (then the host's
    // readers are read, on the calling thread).
    int GetUsableWorkers()
    {
        const int n = static_cast<int>(m_arrCopies.size());
        return n > 1 && IsShareable() ? n : 1;
    }

    // Worker nWorker's reader of host raster i; null when the host entry is null or not opened,
    // or the copy cannot be opened. Only worker nWorker calls it, or the calling thread before the
    // workers start.
    OVRasterDataAccessor* Get(int nWorker, int i);

    // Opens every worker's copy of every host raster now, on the calling thread, for a run whose
    // workers all read the same rasters. Opening on a thread that has not used PROJ yet fills that
    // thread's own projection database cache first (milliseconds a thread), and many workers doing
    // so at once wait on each other inside the database; the calling thread's cache is warm, so an
    // open there costs a fraction of a millisecond. A copy opened here is used by its worker only.
    void OpenAll();

private:
    // What a copy of a host reader is opened with.
    struct Settings
    {
        bool bOpened = false;
        OVString strPath, strAssumed;
        int nResampling = 0, nReadyTileSize = 0, nPresetBegin = 0, nPresetEnd = 0;
    };

    std::unique_ptr<OVRasterDataAccessor> Reopen(int i) const;

    std::vector<OVRasterDataAccessor*> m_arrHosts;
    std::vector<Settings> m_arrSettings;
    // m_arrCopies[w][i], with m_arrTried[w][i] set once the open was tried.
    std::vector<std::vector<std::unique_ptr<OVRasterDataAccessor>>> m_arrCopies;
    std::vector<std::vector<char>> m_arrTried;
};

} // namespace OVC
