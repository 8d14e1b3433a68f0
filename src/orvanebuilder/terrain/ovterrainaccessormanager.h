// OVTerrainAccessorManager: the ordered list of terrain sources of a terrain run. It owns every
// source added to it (deleted by Release and by the destructor) and answers each request with
// the first source, in insertion order, that has data. Fill, smooth-range and restriction
// settings are passed on to every source. It cannot be copied.
#pragma once
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovlist.h"

namespace OVC {

class OVTerrainAccessor;
class OVTileSTerrain;

class OVAPI OVTerrainAccessorManager
{
public:
    OVTerrainAccessorManager();
    virtual ~OVTerrainAccessorManager();
    OVTerrainAccessorManager(const OVTerrainAccessorManager&) = delete;
    OVTerrainAccessorManager& operator=(const OVTerrainAccessorManager&) = delete;

    virtual void SetRectFilledIn(const OVRect2d& rc);
    virtual void SetSmoothRangeFilledIn(double dRange);
    virtual OVRect2d GetRectFilledIn();
    virtual double GetSmoothRangeFilledIn();

    // Appends a source and takes it over; null is ignored.
    void AddTerrainAccessor(OVTerrainAccessor* pAccessor);
    // Deletes every source and empties the list.
    void Release();
    int GetCount() const { return m_lstAccessors.GetCount(); }

    // The first non-null tile of the sources (the caller deletes it), or null.
    OVTileSTerrain* GetTerrainTileAt(int nLevel, double dNorth, double dSouth, double dWest, double dEast, int nSize,
                                     float fScale);
    // The first non-null raw grid of the sources (owned by that source), or null.
    short* GetTerrainTile(int nLevel, int nRow, int nCol);
    // Smallest start level of the sources, 100 without any.
    int ComputeOrvaneStartLevel(int nPosts);
    // Largest end level of the sources, 0 without any.
    int ComputeOrvaneEndLevel(int nPosts);
    void SetRestricRegion(const OVRect2d& rc);
    void SetUseRestricRegion(unsigned char bUse);

private:
    OVList<OVTerrainAccessor*> m_lstAccessors;
    OVRect2d m_rcFilledIn;
    double m_dSmoothRangeFilledIn;
};

} // namespace OVC
