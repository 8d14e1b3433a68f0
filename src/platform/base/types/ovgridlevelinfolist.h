// OVGridLevelInfoList: the per-level tile ranges of a feature tile cache. Each record holds one
// level's inclusive row and column range on the VT lat/lon grid and two heights: the lowest
// first height and the highest second height of what was placed at that level.
//
// The list owns the OVGridLevelInfo records added to it (AddTail, UpdateLevelGridInfo) and
// deletes them in Release and in its destructor. It is not copyable.
#pragma once
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovlevelrecords.h"
#include "ovlist.h"

namespace OVC {

class OVAPI OVGridLevelInfoList
{
public:
    typedef OVList<OVGridLevelInfo*>::POSITION POSITION;

    OVGridLevelInfoList() = default;
    ~OVGridLevelInfoList();
    OVGridLevelInfoList(const OVGridLevelInfoList&) = delete;
    OVGridLevelInfoList& operator=(const OVGridLevelInfoList&) = delete;

    // Takes ownership of the record (null is refused and gives the end position).
    POSITION AddTail(OVGridLevelInfo* pInfo);
    int GetCount() const { return m_list.GetCount(); }
    POSITION GetHeadPosition() const { return m_list.GetHeadPosition(); }
    unsigned char IsEOF(const POSITION& pos) const { return m_list.IsEOF(pos); }
    unsigned char IsBOF(const POSITION& pos) const { return m_list.IsBOF(pos); }
    OVGridLevelInfo* GetNext(POSITION& pos) const { return m_list.GetNext(pos); }
    const OVList<OVGridLevelInfo*>& GetList() const { return m_list; }

    // Deletes every record and empties the list.
    void Release();

    // The first record of the level, or null.
    OVGridLevelInfo* FindLevel(int nLevel) const;
    // Widens the record of the level (creating it at the tail when there is none) so that it
    // holds the tile (nRow, nCol); the record's first height becomes the lower of its own and
    // dFirstHeight, its second height the higher of its own and dSecondHeight.
    void UpdateLevelGridInfo(int nLevel, int nRow, int nCol, double dFirstHeight, double dSecondHeight);
    // From the records: the union of their tiles' bounds (clipped to latitudes -90..90), the lowest
    // first and highest second height as the box's z range, and the lowest and highest level.
    // An empty list leaves the outputs as they are.
    void ComputeGeoRange(OVGeoBBox& geoBBox, int& nBeginLevel, int& nEndLevel) const;

private:
    OVList<OVGridLevelInfo*> m_list;
};

} // namespace OVC
