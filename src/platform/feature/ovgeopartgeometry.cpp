/*
 * Stores the points of all parts in one vector and the length of each part in a second one, so a
 * part is found by adding up the lengths before it. AddPart and RemoveAllParts change both
 * together and then refresh the bounds.
 */
#include "ovgeopartgeometry.h"

#include <algorithm>

namespace OVC {

OVGeoPartGeometry::~OVGeoPartGeometry() = default;

int OVGeoPartGeometry::GetSubPntCount(int nPart) const
{
    if (nPart < 0 || nPart >= GetSubCount())
        return 0;
    return m_partCounts[static_cast<size_t>(nPart)];
}

// With parts of 4, 0 and 3 points, part 2 starts at 4 + 0 = 4. nPart must be valid already;
// GetPoints checks it before calling.
int OVGeoPartGeometry::PartStart(int nPart) const
{
    int nStart = 0;
    for (int i = 0; i < nPart; ++i)
        nStart += m_partCounts[static_cast<size_t>(i)];
    return nStart;
}

OVPoint3d* OVGeoPartGeometry::GetPoints(int nPart)
{
    return const_cast<OVPoint3d*>(static_cast<const OVGeoPartGeometry&>(*this).GetPoints(nPart));
}

const OVPoint3d* OVGeoPartGeometry::GetPoints(int nPart) const
{
    // Part 0's storage is where every part's points start, even when part 0 itself is empty.
    const int nCount = nPart == 0 ? GetTotalPntCount() : GetSubPntCount(nPart);
    if (nPart < 0 || nPart >= GetSubCount() || nCount < 1)
        return nullptr;
    return m_points.data() + PartStart(nPart);
}

int OVGeoPartGeometry::AddPart(const OVPoint3d* pPoints, int nCount)
{
    // Null is accepted with a count of 0, which appends an empty part that still takes an index.
    if (nCount < 0 || (nCount > 0 && !pPoints))
        return -1;
    m_points.insert(m_points.end(), pPoints, pPoints + nCount);
    m_partCounts.push_back(nCount);
    RecomputeBounds();
    return GetSubCount() - 1;
}

void OVGeoPartGeometry::RemoveAllParts()
{
    m_points.clear();
    m_partCounts.clear();
    RecomputeBounds();
}

void OVGeoPartGeometry::RecomputeBounds()
{
    m_bbox.SetEmpty();
    if (m_points.empty()) {
        m_rcGeoBounds = OVRect2d();
        return;
    }
    // Seeded from the first point, so the result does not depend on a default rectangle.
    OVRect2d rc(m_points[0].x, m_points[0].y, m_points[0].x, m_points[0].y);
    for (const OVPoint3d& p : m_points) {
        rc.left = std::min(rc.left, p.x);
        rc.right = std::max(rc.right, p.x);
        rc.bottom = std::min(rc.bottom, p.y);
        rc.top = std::max(rc.top, p.y);
        m_bbox.Merge(p.ToVec());
    }
    m_rcGeoBounds = rc;
}

} // namespace OVC
