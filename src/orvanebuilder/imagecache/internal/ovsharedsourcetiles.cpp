#include "ovsharedsourcetiles.h"

#include "ovimageaccessor.h"
#include "ovimagedata.h"

namespace OVC {

OVSharedSourceTiles::OVSharedSourceTiles(size_t nCapacity) : m_nCapacity(nCapacity < 1 ? 1 : nCapacity) {}

OVSharedSourceTiles::~OVSharedSourceTiles() = default;

OVImageData* OVSharedSourceTiles::LoadTile(const OVImageSamplingHooks& hooks, int nLevel, int nRow, int nCol)
{
    const Key key(nLevel, nRow, nCol);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            break;
        if (it->second.pImage) {
            m_recent.splice(m_recent.begin(), m_recent, it->second.posRecent);
            const std::shared_ptr<const OVImageData> pHeld = it->second.pImage;
            lock.unlock();
            std::unique_ptr<OVImageData> pCopy(new OVImageData(*pHeld));
            return pCopy->GetData() != nullptr ? pCopy.release() : nullptr;
        }
        // Another worker decodes it; a failed decoding leaves no entry and this one tries itself.
        m_decoded.wait(lock);
    }
    m_entries[key] = Entry{nullptr, m_recent.end()};
    lock.unlock();

    std::unique_ptr<OVImageData> pLoaded;
    std::shared_ptr<const OVImageData> pHeld;
    try {
        pLoaded.reset(hooks.LoadTile(nLevel, nRow, nCol));
        if (pLoaded)
            pHeld = std::make_shared<const OVImageData>(*pLoaded);
    } catch (...) {
        lock.lock();
        m_entries.erase(key);
        lock.unlock();
        m_decoded.notify_all();
        throw;
    }
    lock.lock();
    if (pHeld && pHeld->GetData() != nullptr)
        Hold(key, std::move(pHeld));
    else
        m_entries.erase(key);
    lock.unlock();
    m_decoded.notify_all();
    return pLoaded.release();
}

void OVSharedSourceTiles::Hold(const Key& key, std::shared_ptr<const OVImageData> pImage)
{
    m_recent.push_front(key);
    Entry& entry = m_entries[key];
    entry.pImage = std::move(pImage);
    entry.posRecent = m_recent.begin();
    while (m_recent.size() > m_nCapacity) {
        m_entries.erase(m_recent.back());
        m_recent.pop_back();
    }
}

} // namespace OVC
