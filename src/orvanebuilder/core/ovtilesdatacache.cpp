/*
 * Keeps tile records in a list ordered by use. A lookup walks from the head, moves its hit to the
 * front and stamps it; adding to a full list deletes the tail. Eviction follows list order alone,
 * so the time stamps only serve callers that compare them. Deleting an entry deletes its tile too.
 */
#include "ovtilesdatacache.h"

#include "ovtilesdata.h"

#include <ctime>

namespace OVC {

static double ClockTicks()
{
    return static_cast<double>(clock());
}

OVTileSDataCacheEntry::OVTileSDataCacheEntry() : m_dLastAccess(ClockTicks()), m_pTileData(nullptr) {}

OVTileSDataCacheEntry::OVTileSDataCacheEntry(OVTileSData* pTile) : m_dLastAccess(ClockTicks()), m_pTileData(pTile)
{
}

OVTileSDataCacheEntry::~OVTileSDataCacheEntry()
{
    delete m_pTileData;
    m_pTileData = nullptr;
}

double OVTileSDataCacheEntry::CompareAccessTime(OVTileSDataCacheEntry* pOther) const
{
    // A real difference can also be -1.0, so the result alone does not reveal a missing tile.
    if (pOther == nullptr || m_pTileData == nullptr || pOther->m_pTileData == nullptr)
        return -1.0;
    return m_dLastAccess - pOther->m_dLastAccess;
}

// Only 0 is unambiguous: "a12" against "a15" gives '2' - '5' = -3, but -1 may mean a differing
// length or neighbouring characters.
int OVTileSDataCacheEntry::CompareTile(const OVString& strName) const
{
    if (m_pTileData == nullptr)
        return -1;
    const OVString& strOwn = m_pTileData->m_strTileName;
    const int nLength = strOwn.GetLength();
    if (nLength != strName.GetLength())
        return -1;
    for (int i = nLength - 1; i >= 0; --i) {
        const signed char a = static_cast<signed char>(strOwn[i]);
        const signed char b = static_cast<signed char>(strName[i]);
        if (a != b)
            return a - b;
    }
    return 0;
}

OVTileSDataCache::OVTileSDataCache() : m_nMaxCacheSize(100) {}

OVTileSDataCache::~OVTileSDataCache()
{
    Release();
}

void OVTileSDataCache::SetMaxCacheSize(int nSize)
{
    // Only stores the limit; entries already held stay until later additions or Release.
    m_nMaxCacheSize = nSize < 1 ? 1 : nSize;
}

void OVTileSDataCache::AddToCache(OVTileSDataCacheEntry* pEntry)
{
    if (pEntry == nullptr)
        return;
    // One entry leaves for each that comes in: at 100 of 100 the count drops to 99, then returns
    // to 100. An entry already in the list must not be added again, or it would be deleted twice.
    if (!m_lstEntries.IsEmpty() && m_lstEntries.GetCount() >= m_nMaxCacheSize)
        delete m_lstEntries.RemoveTail();
    m_lstEntries.AddHead(pEntry);
}

OVTileSDataCacheEntry* OVTileSDataCache::FindAndMoveToHead(int nLevel, int nRow, int nCol)
{
    OVList<OVTileSDataCacheEntry*>::POSITION pos = m_lstEntries.GetHeadPosition();
    bool bHead = true;
    while (!m_lstEntries.IsEOF(pos)) {
        // GetNext advances pos, so the entry's own position is kept for MoveToHead.
        const OVList<OVTileSDataCacheEntry*>::POSITION posEntry = pos;
        OVTileSDataCacheEntry* pEntry = m_lstEntries.GetNext(pos);
        OVTileSData* pTile = pEntry != nullptr ? pEntry->m_pTileData : nullptr;
        if (pTile != nullptr && pTile->IsRequestTile(nLevel, nRow, nCol)) {
            if (!bHead)
                m_lstEntries.MoveToHead(posEntry);
            return pEntry;
        }
        bHead = false;
    }
    return nullptr;
}

OVTileSDataCacheEntry* OVTileSDataCache::AccessTile(int nLevel, int nRow, int nCol)
{
    OVTileSDataCacheEntry* pEntry = FindAndMoveToHead(nLevel, nRow, nCol);
    if (pEntry != nullptr)
        pEntry->SetLastAccess(ClockTicks());
    return pEntry;
}

// dTicks should come from clock() too, or CompareAccessTime would mix scales.
OVTileSDataCacheEntry* OVTileSDataCache::AccessTile(int nLevel, int nRow, int nCol, double dTicks)
{
    OVTileSDataCacheEntry* pEntry = FindAndMoveToHead(nLevel, nRow, nCol);
    if (pEntry != nullptr)
        pEntry->SetLastAccess(dTicks);
    return pEntry;
}

OVTileSData* OVTileSDataCache::AccessTileData(int nLevel, int nRow, int nCol)
{
    OVTileSDataCacheEntry* pEntry = AccessTile(nLevel, nRow, nCol);
    return pEntry != nullptr ? pEntry->m_pTileData : nullptr;
}

void OVTileSDataCache::Release()
{
    OVList<OVTileSDataCacheEntry*>::POSITION pos = m_lstEntries.GetHeadPosition();
    // GetNext steps on before the entry is deleted. The list holds dangling pointers until
    // RemoveAll, after which a second Release finds nothing.
    while (!m_lstEntries.IsEOF(pos))
        delete m_lstEntries.GetNext(pos);
    m_lstEntries.RemoveAll();
}

} // namespace OVC
