// OVTerrainBagMemCache: terrain bags read back during a run, most recently used first, keyed by
// the level, bag row and bag column given to the bag's constructor. The cache owns every bag
// added to it (through its OVTerrainBagCacheEntry) and deletes it on eviction, Release or
// destruction; a bag returned by GetTerrainTileBag stays the cache's and is valid until the next
// AddToCache or Release. Neither class can be copied.
#pragma once
#include "ovexport.h"
#include "ovlist.h"

namespace OVC {

class OVTerrainTileBag;

// One cached bag; owns it.
class OVAPI OVTerrainBagCacheEntry
{
public:
    explicit OVTerrainBagCacheEntry(OVTerrainTileBag* pBag = nullptr);
    ~OVTerrainBagCacheEntry();
    OVTerrainBagCacheEntry(const OVTerrainBagCacheEntry&) = delete;
    OVTerrainBagCacheEntry& operator=(const OVTerrainBagCacheEntry&) = delete;

    OVTerrainTileBag* GetBag() const { return m_pBag; }
    unsigned char IsKey(int nLevel, int nBagRow, int nBagCol) const;

private:
    OVTerrainTileBag* m_pBag;
};

class OVAPI OVTerrainBagMemCache
{
public:
    static constexpr int kDefaultCapacity = 64;

    OVTerrainBagMemCache();
    virtual ~OVTerrainBagMemCache();
    OVTerrainBagMemCache(const OVTerrainBagMemCache&) = delete;
    OVTerrainBagMemCache& operator=(const OVTerrainBagMemCache&) = delete;

    // Capacity in bags; a value below 1 is taken as 1. Takes effect at the next AddToCache.
    void SetMaxCacheSize(int nSize);
    int GetMaxCacheSize() const { return m_nMaxCacheSize; }
    int GetCount() const { return m_lstEntries.GetCount(); }

    // The bag of (level, bag row, bag column), moved to the head; null on a miss.
    OVTerrainTileBag* GetTerrainTileBag(int nLevel, int nBagRow, int nBagCol);
    // Takes over pBag (null is ignored, a bag already held is not added twice) and puts it at
    // the head, first deleting least recently used bags while the cache is full.
    void AddToCache(OVTerrainTileBag* pBag);
    // Deletes every bag.
    void Release();

private:
    OVList<OVTerrainBagCacheEntry*> m_lstEntries;
    int m_nMaxCacheSize;
};

} // namespace OVC
