// Small level records that the platform interface and the library's processors share:
//   OVSLevelBounds   - an extent in degrees with a level range (cache description files, converters,
//                      the leading part of the merger's per-raster record);
//   OVGridLevelInfo  - the tile range of one level (element of the level-grid list, merge levels);
//   OVLeveIndexlInfo - one level of a pyramid file's index table (tiles or bags, and where the
//                      level's first index entry lies in the file).
// All three are plain values that own nothing; their members are inline, compiled into the users.
#pragma once
#include "ovgeomtypes.h"

#include <cstdint>

namespace OVC {

class OVSLevelBounds
{
public:
    OVSLevelBounds() : m_rcBounds(), m_nBeginLevel(0), m_nEndLevel(0) {}
    OVSLevelBounds(const OVSLevelBounds& other) = default;
    ~OVSLevelBounds() {}

    OVSLevelBounds& operator=(const OVSLevelBounds& other)
    {
        m_rcBounds = other.m_rcBounds;
        m_nBeginLevel = other.m_nBeginLevel;
        m_nEndLevel = other.m_nEndLevel;
        return *this;
    }

    // Replaces the rectangle only; the level range stays.
    void AssignLevelRect(const OVRect2d& rc) { m_rcBounds = rc; }
    OVRect2d& GetLevelRect() { return m_rcBounds; }
    const OVRect2d& GetLevelRect() const { return m_rcBounds; }

    void SetBeginLevel(int nLevel) { m_nBeginLevel = nLevel; }
    void SetEndLevel(int nLevel) { m_nEndLevel = nLevel; }
    int GetBeginLevel() const { return m_nBeginLevel; }
    int GetEndLevel() const { return m_nEndLevel; }

    // Extent in degrees as (west, north, east, south); empty by default.
    OVRect2d m_rcBounds;
    int m_nBeginLevel;
    int m_nEndLevel;
};

// Tile range of one level; copied as plain memory.
class OVGridLevelInfo
{
public:
    OVGridLevelInfo()
        : m_nLevel(0), m_nBeginRow(0), m_nEndRow(0), m_nBeginCol(0), m_nEndCol(0),
          m_dFirstHeight(0.0), m_dSecondHeight(0.0)
    {
    }

    int m_nLevel;
    int m_nBeginRow;
    int m_nEndRow;
    int m_nBeginCol;
    int m_nEndCol;
    // Two height values that the level-grid list keeps with each level; the library only zeroes them.
    double m_dFirstHeight;
    double m_dSecondHeight;
};

// One level of a pyramid file's index table: the inclusive rectangle of the level in tiles (or bags
// for terrain pyramids) and the file offset of the level's first index entry. Tables are indexed by
// level from 0; levels below the pyramid's begin level stay all zero.
class OVLeveIndexlInfo
{
public:
    OVLeveIndexlInfo() : nBeginCol(0), nBeginRow(0), nEndCol(0), nEndRow(0), ullIndexPos(0) {}

    int nBeginCol;
    int nBeginRow;
    int nEndCol;
    int nEndRow;
    uint64_t ullIndexPos;
};

} // namespace OVC
