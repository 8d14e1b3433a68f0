/*
 * Serves terrain requests from an ordered list of sources, using one list walk that takes a
 * callback. Tile requests end the walk at the first non-null answer, while level requests visit
 * the whole list to keep an extreme. Settings reach only the sources present at the time of the
 * call, so sources have to be added before settings are made.
 */
#include "ovterrainaccessormanager.h"

#include "ovterrainaccessor.h"
#include "ovtilesdata.h"

namespace OVC {

namespace {

// The callback returns true to go on and false to end the walk. Null entries are skipped without
// calling it.
template <typename Func>
void ForEachAccessor(OVList<OVTerrainAccessor*>& lst, Func func)
{
    OVList<OVTerrainAccessor*>::POSITION pos = lst.GetHeadPosition();
    while (!lst.IsEOF(pos)) {
        OVTerrainAccessor* pAccessor = lst.GetNext(pos);
        if (pAccessor != nullptr && !func(pAccessor))
            return;
    }
}

} // namespace

OVTerrainAccessorManager::OVTerrainAccessorManager() : m_dSmoothRangeFilledIn(0.0) {}

OVTerrainAccessorManager::~OVTerrainAccessorManager()
{
    Release();
}

void OVTerrainAccessorManager::AddTerrainAccessor(OVTerrainAccessor* pAccessor)
{
    // A source must be added only once, because Release deletes once per list entry.
    if (pAccessor != nullptr)
        m_lstAccessors.AddTail(pAccessor);
}

void OVTerrainAccessorManager::Release()
{
    ForEachAccessor(m_lstAccessors, [](OVTerrainAccessor* p) {
        delete p;
        return true;
    });
    // After the walk the entries point to deleted sources. Emptying the list keeps the destructor
    // from deleting them again after an explicit Release.
    m_lstAccessors.RemoveAll();
}

OVTileSTerrain* OVTerrainAccessorManager::GetTerrainTileAt(int nLevel, double dNorth, double dSouth, double dWest,
                                                           double dEast, int nSize, float fScale)
{
    OVTileSTerrain* pTile = nullptr;
    ForEachAccessor(m_lstAccessors, [&](OVTerrainAccessor* p) {
        pTile = p->GetTerrainTileAt(nLevel, dNorth, dSouth, dWest, dEast, nSize, fScale);
        // A null answer continues the walk, so pTile ends null only when no source had a tile.
        return pTile == nullptr;
    });
    return pTile;
}

short* OVTerrainAccessorManager::GetTerrainTile(int nLevel, int nRow, int nCol)
{
    short* pGrid = nullptr;
    ForEachAccessor(m_lstAccessors, [&](OVTerrainAccessor* p) {
        pGrid = p->GetTerrainTile(nLevel, nRow, nCol);
        return pGrid == nullptr;
    });
    return pGrid;
}

int OVTerrainAccessorManager::ComputeOrvaneStartLevel(int nPosts)
{
    // Answers above 100 are ignored; sources answering 5 and 3 give 3.
    int nLevel = 100;
    ForEachAccessor(m_lstAccessors, [&](OVTerrainAccessor* p) {
        const int n = p->ComputeOrvaneStartLevel(nPosts);
        if (n < nLevel)
            nLevel = n;
        return true;
    });
    return nLevel;
}

int OVTerrainAccessorManager::ComputeOrvaneEndLevel(int nPosts)
{
    // Negative answers leave 0; sources answering 8 and 12 give 12.
    int nLevel = 0;
    ForEachAccessor(m_lstAccessors, [&](OVTerrainAccessor* p) {
        const int n = p->ComputeOrvaneEndLevel(nPosts);
        if (n > nLevel)
            nLevel = n;
        return true;
    });
    return nLevel;
}

void OVTerrainAccessorManager::SetRectFilledIn(const OVRect2d& rc)
{
    // The copy kept here serves GetRectFilledIn, which asks no source.
    m_rcFilledIn = rc;
    ForEachAccessor(m_lstAccessors, [&](OVTerrainAccessor* p) {
        p->SetRectFilledIn(rc);
        return true;
    });
}

void OVTerrainAccessorManager::SetSmoothRangeFilledIn(double dRange)
{
    m_dSmoothRangeFilledIn = dRange;
    ForEachAccessor(m_lstAccessors, [&](OVTerrainAccessor* p) {
        p->SetSmoothRangeFilledIn(dRange);
        return true;
    });
}

OVRect2d OVTerrainAccessorManager::GetRectFilledIn()
{
    return m_rcFilledIn;
}

double OVTerrainAccessorManager::GetSmoothRangeFilledIn()
{
    return m_dSmoothRangeFilledIn;
}

void OVTerrainAccessorManager::SetRestricRegion(const OVRect2d& rc)
{
    // The region is forwarded without a copy being kept here.
    ForEachAccessor(m_lstAccessors, [&](OVTerrainAccessor* p) {
        p->SetRestricRegion(rc);
        return true;
    });
}

void OVTerrainAccessorManager::SetUseRestricRegion(unsigned char bUse)
{
    ForEachAccessor(m_lstAccessors, [&](OVTerrainAccessor* p) {
        p->SetUseRestricRegion(bUse);
        return true;
    });
}

} // namespace OVC
