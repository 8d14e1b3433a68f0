/*
 * Gives each worker thread its own readers: the constructor records the settings of each opened
 * host reader, and Reopen applies them to a new reader on demand. Get is the single way to a copy;
 * IsShareable and OpenAll both go through it, so a copy opened by one is reused by the next. Host
 * reader i, its settings and its copy and tried flag in each worker's row share the index i, and
 * the tables keep their size after construction.
 */
#include "ovworkerrasters.h"

#include "ovrasterdataaccessor.h"

#include <typeinfo>

namespace OVC {

namespace {

bool SameRect(const OVRect2d& a, const OVRect2d& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

OVWorkerRasters::OVWorkerRasters(const std::vector<OVRasterDataAccessor*>& arrHosts, int nWorkers)
    : m_arrHosts(arrHosts)
{
    // The settings are taken here, on the calling thread: workers never call the host readers.
    for (OVRasterDataAccessor* pHost : arrHosts) {
        Settings settings;
        if (pHost != nullptr && pHost->IsOpened()) {
            settings.bOpened = true;
            settings.strPath = pHost->GetFilePath();
            settings.strAssumed = pHost->GetAssumedProjectString();
            settings.nResampling = pHost->GetResampling();
            settings.nReadyTileSize = pHost->GetReadyTileSize();
            settings.nPresetBegin = pHost->GetPresetBeginLevel();
            settings.nPresetEnd = pHost->GetPresetEndLevel();
        }
        // A null or unopened host still gets an entry, with bOpened false, so that index i means
        // the same raster in the hosts and the settings.
        m_arrSettings.push_back(settings);
    }
    // At least one row exists even when nWorkers is 0 or less, because IsShareable uses worker 0.
    // With 3 workers and 2 hosts the tables have 3 rows of 2.
    const size_t nW = static_cast<size_t>(nWorkers < 1 ? 1 : nWorkers);
    m_arrCopies.resize(nW);
    m_arrTried.resize(nW);
    for (size_t w = 0; w < nW; ++w) {
        m_arrCopies[w].resize(arrHosts.size());
        m_arrTried[w].assign(arrHosts.size(), 0);
    }
}

OVWorkerRasters::~OVWorkerRasters() = default;

std::unique_ptr<OVRasterDataAccessor> OVWorkerRasters::Reopen(int i) const
{
    const Settings& settings = m_arrSettings[static_cast<size_t>(i)];
    if (!settings.bOpened)
        return nullptr;
    std::unique_ptr<OVRasterDataAccessor> pCopy(new OVRasterDataAccessor);
    pCopy->SetAssumedProjectString(settings.strAssumed);
    pCopy->SetResampling(settings.nResampling);
    pCopy->SetReadyTileSize(settings.nReadyTileSize);
    pCopy->SetPresetLevels(settings.nPresetBegin, settings.nPresetEnd);
    if (!pCopy->Open(settings.strPath))
        return nullptr;
    return pCopy;
}

bool OVWorkerRasters::IsShareable()
{
    for (size_t i = 0; i < m_arrHosts.size(); ++i) {
        OVRasterDataAccessor* pHost = m_arrHosts[i];
        if (pHost == nullptr || !pHost->IsOpened())
            continue;
        // typeid looks at the object's real class, so a derived reader ends the check before a
        // copy is opened for it.
        if (typeid(*pHost) != typeid(OVRasterDataAccessor))
            return false;
        OVRasterDataAccessor* pCopy = Get(0, static_cast<int>(i));
        if (pCopy == nullptr || pCopy->GetBandCount() != pHost->GetBandCount() ||
            pCopy->GetGeoReferenceType() != pHost->GetGeoReferenceType() ||
            !SameRect(pCopy->GetLatLonBounds(), pHost->GetLatLonBounds()) ||
            pCopy->GetLatLonResolution() != pHost->GetLatLonResolution() ||
            pCopy->GetProjectString() != pHost->GetProjectString() ||
            pCopy->GetRasterWidth() != pHost->GetRasterWidth() || pCopy->GetRasterHeight() != pHost->GetRasterHeight())
            return false;
    }
    return true;
}

OVRasterDataAccessor* OVWorkerRasters::Get(int nWorker, int i)
{
    if (nWorker < 0 || static_cast<size_t>(nWorker) >= m_arrCopies.size() || i < 0 ||
        static_cast<size_t>(i) >= m_arrHosts.size())
        return nullptr;
    std::vector<std::unique_ptr<OVRasterDataAccessor>>& copies = m_arrCopies[static_cast<size_t>(nWorker)];
    std::vector<char>& tried = m_arrTried[static_cast<size_t>(nWorker)];
    if (!tried[static_cast<size_t>(i)]) {
        // Marked before the open, so a failed attempt is not repeated: later calls return the null
        // left in the slot.
        tried[static_cast<size_t>(i)] = 1;
        copies[static_cast<size_t>(i)] = Reopen(i);
    }
    return copies[static_cast<size_t>(i)].get();
}

void OVWorkerRasters::OpenAll()
{
    for (size_t w = 0; w < m_arrCopies.size(); ++w)
        for (size_t i = 0; i < m_arrHosts.size(); ++i)
            Get(static_cast<int>(w), static_cast<int>(i));
}

} // namespace OVC
