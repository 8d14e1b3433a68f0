// OVSharedSourceTiles: the decoded tiles of one source, shared by the worker copies of that source
// (see OVSourceCopies). Neighbouring output tiles read the same source tiles, and consecutive
// output tiles go to different workers, so without it each worker's copy would decode a tile its
// neighbours decoded already. A copy asks here where the source itself would decode the file; a
// tile decoded once is handed out as a view of its pixels (the buffer is shared, not copied;
// nothing writes into a source tile), so a sample reads exactly what the file decodes to,
// whichever worker decoded it. Each copy keeps its own cache and fallback in front of this one,
// so what a copy's sampler sees (which tile a sample comes from, the has-data flag) does not
// change.
//
// Thread-safe. A tile is decoded outside the lock, by the first worker that asks for it; a worker
// asking for it meanwhile waits for that decoding rather than decoding it too. The store holds at
// most nCapacity decoded tiles, the least recently asked for leaving first. A file that is missing
// or does not decode is not held: it is looked for again on the next request, as a source does.
#pragma once
#include "ovexport.h"

#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace OVC {

class OVImageData;
class OVImageSamplingHooks;

class OVAPI OVSharedSourceTiles
{
public:
    explicit OVSharedSourceTiles(size_t nCapacity);
    ~OVSharedSourceTiles();
    OVSharedSourceTiles(const OVSharedSourceTiles&) = delete;
    OVSharedSourceTiles& operator=(const OVSharedSourceTiles&) = delete;

    // A new image of source tile (level, row, col) for the caller, with the pixels hooks.LoadTile
    // gives (read-only: they are the held tile's), or null when the tile is missing or does not
    // decode. The caller deletes the image; the pixels live while any image of them does.
    OVImageData* LoadTile(const OVImageSamplingHooks& hooks, int nLevel, int nRow, int nCol);

private:
    // Level, row, column.
    typedef std::tuple<int, int, int> Key;
    struct Entry
    {
        // Null while a worker decodes the tile.
        std::shared_ptr<const OVImageData> pImage;
        std::list<Key>::iterator posRecent;
    };

    // Puts a decoded tile under its key and drops the least recent tiles past the capacity.
    void Hold(const Key& key, std::shared_ptr<const OVImageData> pImage);

    const size_t m_nCapacity;
    std::mutex m_mutex;
    std::condition_variable m_decoded;
    std::map<Key, Entry> m_entries;
    // Keys of the held tiles, most recently asked for first (tiles being decoded are not listed).
    std::list<Key> m_recent;
};

} // namespace OVC
