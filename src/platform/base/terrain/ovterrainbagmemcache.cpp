/*
 * Keeps terrain bags in a list ordered by use. A lookup searches from the head and moves its hit
 * there, while an insertion evicts from the tail. Each list element is an entry that deletes its
 * bag in its destructor, so dropping a bag means deleting its entry.
 */
#include "ovterrainbagmemcache.h"

#include "ovterraintilebag.h"

namespace OVC {

OVTerrainBagCacheEntry::OVTerrainBagCacheEntry(OVTerrainTileBag* pBag) : m_pBag(pBag) {}

OVTerrainBagCacheEntry::~OVTerrainBagCacheEntry()
{
    delete m_pBag;
    m_pBag = nullptr;
}

unsigned char OVTerrainBagCacheEntry::IsKey(int nLevel, int nBagRow, int nBagCol) const
{
    return (m_pBag != nullptr && m_pBag->m_nLevel == nLevel && m_pBag->m_nBagRow == nBagRow &&
            m_pBag->m_nBagCol == nBagCol)
               ? 1
               : 0;
}

OVTerrainBagMemCache::OVTerrainBagMemCache() : m_nMaxCacheSize(kDefaultCapacity) {}

OVTerrainBagMemCache::~OVTerrainBagMemCache()
{
    Release();
}

void OVTerrainBagMemCache::SetMaxCacheSize(int nSize)
{
    // At least 1, because the eviction loop in AddToCache runs while count >= capacity, which a
    // capacity of 0 would satisfy even with an empty list.
    m_nMaxCacheSize = nSize < 1 ? 1 : nSize;
}

OVTerrainTileBag* OVTerrainBagMemCache::GetTerrainTileBag(int nLevel, int nBagRow, int nBagCol)
{
    OVList<OVTerrainBagCacheEntry*>::POSITION pos = m_lstEntries.GetHeadPosition();
    bool bHead = true;
    while (!m_lstEntries.IsEOF(pos)) {
        // GetNext moves pos on, so the position of this entry is kept for RemoveAt.
        const OVList<OVTerrainBagCacheEntry*>::POSITION here = pos;
        OVTerrainBagCacheEntry* pEntry = m_lstEntries.GetNext(pos);
        if (pEntry->IsKey(nLevel, nBagRow, nBagCol)) {
            if (!bHead) {
                m_lstEntries.RemoveAt(here);
                m_lstEntries.AddHead(pEntry);
            }
            return pEntry->GetBag();
        }
        bHead = false;
    }
    return nullptr;
}

void OVTerrainBagMemCache::AddToCache(OVTerrainTileBag* pBag)
{
    if (pBag == nullptr)
        return;
    OVList<OVTerrainBagCacheEntry*>::POSITION pos = m_lstEntries.GetHeadPosition();
    while (!m_lstEntries.IsEOF(pos)) {
        // Compares pointers, not keys; a bag already held keeps its place in the order.
        if (m_lstEntries.GetNext(pos)->GetBag() == pBag)
            return;
    }
    // Leaves room for the new entry: with capacity lowered from 64 to 10 and 64 bags held, 55 go
    // and 9 stay.
    while (m_lstEntries.GetCount() >= m_nMaxCacheSize)
        delete m_lstEntries.RemoveTail();
    m_lstEntries.AddHead(new OVTerrainBagCacheEntry(pBag));
}

void OVTerrainBagMemCache::Release()
{
    OVList<OVTerrainBagCacheEntry*>::POSITION pos = m_lstEntries.GetHeadPosition();
    while (!m_lstEntries.IsEOF(pos))
        delete m_lstEntries.GetNext(pos);
    m_lstEntries.RemoveAll();
}

} // namespace OVC
