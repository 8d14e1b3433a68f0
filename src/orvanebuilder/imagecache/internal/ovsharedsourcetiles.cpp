#include "ovsharedsourcetiles.h"

#include "ovimageaccessor.h"
#include "ovimagedata.h"

namespace OVC {

namespace {

// A source tile as a worker's copy holds it: the pixels are the held tile's, not a copy of them,
// so every worker samples the one decoded buffer and none copies a quarter of a megabyte (and
// touches as many fresh pages) to take a tile. Nothing writes into a decoded source tile; a deep
// copy of one (OVImageData's copy constructor) is an ordinary image.
class OVSharedPixelsImage : public OVImageData
{
public:
    explicit OVSharedPixelsImage(std::shared_ptr<const OVImageData> pHeld) : m_pHeld(std::move(pHeld))
    {
        m_nWidth = m_pHeld->GetWidth();
        m_nHeight = m_pHeld->GetHeight();
        m_ePixelFormat = m_pHeld->GetPixelFormat();
        m_bHasData = m_pHeld->m_bHasData;
        m_pData = const_cast<unsigned char*>(m_pHeld->GetData());
    }
    OVSharedPixelsImage(const OVSharedPixelsImage&) = delete;
    OVSharedPixelsImage& operator=(const OVSharedPixelsImage&) = delete;
    // The buffer stays the held tile's.
    ~OVSharedPixelsImage() override { DetachData(); }

private:
    std::shared_ptr<const OVImageData> m_pHeld;
};

} // namespace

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
            std::shared_ptr<const OVImageData> pHeld = it->second.pImage;
            lock.unlock();
            return new OVSharedPixelsImage(std::move(pHeld));
        }
        // Another worker decodes it; a failed decoding leaves no entry and this one tries itself.
        m_decoded.wait(lock);
    }
    m_entries[key] = Entry{nullptr, m_recent.end()};
    lock.unlock();

    std::shared_ptr<const OVImageData> pHeld;
    std::unique_ptr<OVImageData> pView;
    try {
        pHeld.reset(hooks.LoadTile(nLevel, nRow, nCol));
        if (pHeld && pHeld->GetData() != nullptr)
            pView.reset(new OVSharedPixelsImage(pHeld));
    } catch (...) {
        lock.lock();
        m_entries.erase(key);
        lock.unlock();
        m_decoded.notify_all();
        throw;
    }
    lock.lock();
    if (pView)
        Hold(key, std::move(pHeld));
    else
        m_entries.erase(key);
    lock.unlock();
    m_decoded.notify_all();
    if (!pView && pHeld)
        // A loaded picture without pixels is handed on as the source gave it, as before.
        return new OVImageData(*pHeld);
    return pView.release();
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
