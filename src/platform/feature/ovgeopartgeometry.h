// OVGeoPartGeometry: the common base of polylines and polygons: parts of 3-D points (x longitude
// and y latitude in degrees, or projected units, z metres). The points of all parts are stored
// back to back in one array, so GetPoints(0) runs through every part; GetPoints(i) is part i's own
// storage and may be written in place (call RecomputeBounds afterwards). The geometry owns its
// points; the pointers it hands out stay valid until its parts change.
#pragma once
#include "ovexport.h"
#include "ovgeometry.h"

#include <vector>

namespace OVC {

class OVAPI OVGeoPartGeometry : public OVGeometry
{
public:
    ~OVGeoPartGeometry() override;

    int GetSubCount() const { return static_cast<int>(m_partCounts.size()); }
    // Points of part nPart; 0 for a part that does not exist.
    int GetSubPntCount(int nPart) const;
    // Points per part (GetSubCount entries), or null without parts.
    int* GetPolyCounts() { return m_partCounts.empty() ? nullptr : m_partCounts.data(); }
    const int* GetPolyCounts() const { return m_partCounts.empty() ? nullptr : m_partCounts.data(); }
    // First point of part nPart, or null for a part that does not exist or has no points. Part 0
    // gives the start of all points whenever any part has some, also when part 0 is empty.
    OVPoint3d* GetPoints(int nPart);
    const OVPoint3d* GetPoints(int nPart) const;
    int GetTotalPntCount() const { return static_cast<int>(m_points.size()); }

    // Appends a part (copies nCount points); returns its index, or -1 for null points or a
    // negative count. The rectangle and the box are recomputed.
    int AddPart(const OVPoint3d* pPoints, int nCount);
    void RemoveAllParts();
    // Geographic rectangle from the x and y of every point, box from x, y and z.
    void RecomputeBounds();

protected:
    OVGeoPartGeometry() = default;
    OVGeoPartGeometry(const OVGeoPartGeometry&) = default;
    OVGeoPartGeometry& operator=(const OVGeoPartGeometry&) = default;

private:
    int PartStart(int nPart) const;

    std::vector<OVPoint3d> m_points;
    std::vector<int> m_partCounts;
};

} // namespace OVC
