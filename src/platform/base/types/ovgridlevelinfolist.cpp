/*
 * Gathers, per level, the rectangle of tiles in use and the height span over it, and turns the
 * collected records into one geographic box with a level range. UpdateLevelGridInfo looks a record
 * up by its level and either widens it or starts a new one, and ComputeGeoRange later reads the
 * records without changing them. The records are heap objects that the list deletes, so pointers
 * handed out by FindLevel or GetNext are valid only until Release.
 */
#include "ovgridlevelinfolist.h"

#include "ovmath.h"

#include <algorithm>

namespace OVC {

OVGridLevelInfoList::~OVGridLevelInfoList()
{
    Release();
}

OVGridLevelInfoList::POSITION OVGridLevelInfoList::AddTail(OVGridLevelInfo* pInfo)
{
    if (pInfo == nullptr)
        return POSITION();
    return m_list.AddTail(pInfo);
}

void OVGridLevelInfoList::Release()
{
    POSITION pos = m_list.GetHeadPosition();
    while (!m_list.IsEOF(pos))
        delete m_list.GetNext(pos);
    // The nodes still hold deleted pointers at this point. Emptying the list lets the destructor
    // run after an explicit Release without deleting the records twice.
    m_list.RemoveAll();
}

OVGridLevelInfo* OVGridLevelInfoList::FindLevel(int nLevel) const
{
    POSITION pos = m_list.GetHeadPosition();
    while (!m_list.IsEOF(pos)) {
        OVGridLevelInfo* pInfo = m_list.GetNext(pos);
        if (pInfo != nullptr && pInfo->m_nLevel == nLevel)
            return pInfo;
    }
    return nullptr;
}

void OVGridLevelInfoList::UpdateLevelGridInfo(int nLevel, int nRow, int nCol, double dFirstHeight,
                                              double dSecondHeight)
{
    OVGridLevelInfo* pInfo = FindLevel(nLevel);
    if (pInfo == nullptr) {
        pInfo = new OVGridLevelInfo();
        pInfo->m_nLevel = nLevel;
        // Begin and end both start at this tile. Leaving the constructor's zeros would stretch the
        // range down to row 0 and column 0.
        pInfo->m_nBeginRow = pInfo->m_nEndRow = nRow;
        pInfo->m_nBeginCol = pInfo->m_nEndCol = nCol;
        pInfo->m_dFirstHeight = dFirstHeight;
        pInfo->m_dSecondHeight = dSecondHeight;
        m_list.AddTail(pInfo);
        return;
    }
    // The range is a bounding rectangle: tiles (5, 9) and (7, 8) give rows 5..7 and columns 8..9,
    // which also covers (5, 8).
    pInfo->m_nBeginRow = std::min(pInfo->m_nBeginRow, nRow);
    pInfo->m_nEndRow = std::max(pInfo->m_nEndRow, nRow);
    pInfo->m_nBeginCol = std::min(pInfo->m_nBeginCol, nCol);
    pInfo->m_nEndCol = std::max(pInfo->m_nEndCol, nCol);
    pInfo->m_dFirstHeight = std::min(pInfo->m_dFirstHeight, dFirstHeight);
    pInfo->m_dSecondHeight = std::max(pInfo->m_dSecondHeight, dSecondHeight);
}

void OVGridLevelInfoList::ComputeGeoRange(OVGeoBBox& geoBBox, int& nBeginLevel, int& nEndLevel) const
{
    bool bAny = false;
    OVRect2d rcAll;
    double dMinZ = 0.0, dMaxZ = 0.0;
    int nBegin = 0, nEnd = 0;
    POSITION pos = m_list.GetHeadPosition();
    while (!m_list.IsEOF(pos)) {
        const OVGridLevelInfo* pInfo = m_list.GetNext(pos);
        if (pInfo == nullptr || pInfo->m_nLevel < 0 || pInfo->m_nLevel > 30)
            continue;
        // Corners of the level's tile range: the south-west tile and the north-east tile.
        const OVRect2d rcLow = OVMath::CalcTileBounds(pInfo->m_nLevel, pInfo->m_nBeginRow, pInfo->m_nBeginCol);
        const OVRect2d rcHigh = OVMath::CalcTileBounds(pInfo->m_nLevel, pInfo->m_nEndRow, pInfo->m_nEndCol);
        OVRect2d rc;
        // Rows span latitudes -180..180, so the clip matters at coarse levels: the single tile of
        // level 0 comes out as -90..90.
        rc.SetRect(rcLow.left, std::min(90.0, rcHigh.top), rcHigh.right, std::max(-90.0, rcLow.bottom));
        // The first usable record seeds the totals, so the initial zeros never join the union.
        if (!bAny) {
            rcAll = rc;
            dMinZ = pInfo->m_dFirstHeight;
            dMaxZ = pInfo->m_dSecondHeight;
            nBegin = nEnd = pInfo->m_nLevel;
            bAny = true;
            continue;
        }
        rcAll.left = std::min(rcAll.left, rc.left);
        rcAll.top = std::max(rcAll.top, rc.top);
        rcAll.right = std::max(rcAll.right, rc.right);
        rcAll.bottom = std::min(rcAll.bottom, rc.bottom);
        dMinZ = std::min(dMinZ, pInfo->m_dFirstHeight);
        dMaxZ = std::max(dMaxZ, pInfo->m_dSecondHeight);
        nBegin = std::min(nBegin, pInfo->m_nLevel);
        nEnd = std::max(nEnd, pInfo->m_nLevel);
    }
    // This also leaves the outputs alone when each record was skipped for its level.
    if (!bAny)
        return;
    geoBBox.SetGeoBounds(rcAll);
    geoBBox.SetMinZ(dMinZ);
    geoBBox.SetMaxZ(dMaxZ);
    nBeginLevel = nBegin;
    nEndLevel = nEnd;
}

} // namespace OVC
