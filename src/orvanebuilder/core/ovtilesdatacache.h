// Most-recently-used cache of tile records, used by every tile source. The cache owns its entries
// and, through them, their tiles; a tile returned by a lookup stays owned by the cache and is
// valid until a later AddToCache evicts it or the cache is released. Entries are keyed by the
// REQUESTED level, row and column of their tile. Neither class can be copied.
#pragma once
#include "ovexport.h"
#include "ovlist.h"
#include "ovstring.h"

namespace OVC {

class OVTileSData;

class OVAPI OVTileSDataCacheEntry
{
public:
    // No tile; stamped with clock().
    OVTileSDataCacheEntry();
    // Takes over pTile; stamped with clock().
    explicit OVTileSDataCacheEntry(OVTileSData* pTile);
    ~OVTileSDataCacheEntry();
    OVTileSDataCacheEntry(const OVTileSDataCacheEntry&) = delete;
    OVTileSDataCacheEntry& operator=(const OVTileSDataCacheEntry&) = delete;

    OVTileSData* GetTileData() const { return m_pTileData; }
    void SetLastAccess(double dTicks) { m_dLastAccess = dTicks; }

    // This entry's time stamp minus pOther's; -1.0 when either has no tile or pOther is null.
    double CompareAccessTime(OVTileSDataCacheEntry* pOther) const;
    // Compares the tile's name with strName from the last character towards the first: 0 when
    // equal, -1 when lengths differ or there is no tile, else the difference of the first pair
    // that differs (as signed characters).
    int CompareTile(const OVString& strName) const;

protected:
    double GetLastAccess() const { return m_dLastAccess; }

public:
    double m_dLastAccess;
    OVTileSData* m_pTileData;
};

class OVAPI OVTileSDataCache
{
public:
    OVTileSDataCache();
    virtual ~OVTileSDataCache();
    OVTileSDataCache(const OVTileSDataCache&) = delete;
    OVTileSDataCache& operator=(const OVTileSDataCache&) = delete;

    // Capacity in entries; a value below 1 is taken as 1.
    void SetMaxCacheSize(int nSize);
    int GetMaxCacheSize() const { return m_nMaxCacheSize; }
    int GetCount() const { return m_lstEntries.GetCount(); }

    // Takes over pEntry and puts it at the head; when the cache is full the tail entry (least
    // recently used) is deleted first. Null is ignored. No test for a duplicate key is made.
    void AddToCache(OVTileSDataCacheEntry* pEntry);
    // The tile of the first entry whose tile was requested as (level, row, col), moved to the
    // head and stamped; null on a miss (the order is then unchanged).
    OVTileSData* AccessTileData(int nLevel, int nRow, int nCol);
    // The same search, returning the entry.
    OVTileSDataCacheEntry* AccessTile(int nLevel, int nRow, int nCol);
    // The same search with the hit stamped dTicks instead of a clock() reading of its own: a
    // sampler that meets its tiles again and again within one call stamps them with the call's
    // one reading (clock() costs a system call).
    OVTileSDataCacheEntry* AccessTile(int nLevel, int nRow, int nCol, double dTicks);
    // Deletes every entry and its tile.
    void Release();

    // The entries, most recently used first (read only; the cache owns them).
    const OVList<OVTileSDataCacheEntry*>& GetEntries() const { return m_lstEntries; }

private:
    // The first entry whose tile was requested as (level, row, col), moved to the head; null on a miss.
    OVTileSDataCacheEntry* FindAndMoveToHead(int nLevel, int nRow, int nCol);

public:
    OVList<OVTileSDataCacheEntry*> m_lstEntries;
    int m_nMaxCacheSize;
};

} // namespace OVC
