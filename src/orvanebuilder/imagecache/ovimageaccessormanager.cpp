/*
 * Presents several image tile sources as one: the image calls walk the list in the order of adding
 * and stop at the first source that returns true, while the level queries and the rectangle and
 * flag setters visit every source. Polygon collecting is left to m_restrictRegion, whose bounds
 * are copied back into the manager's own rectangle. Settings reach the sources that are in the
 * list at the time of the call, so the order of adding and setting matters.
 */
#include "ovimageaccessormanager.h"

#include "ovimageaccessor.h"

#include <algorithm>

namespace OVC {

OVImageAccessorManager::OVImageAccessorManager() : m_bUseRestrictedRegion(0) {}

OVImageAccessorManager::~OVImageAccessorManager()
{
    // GetNext moves pos on before the source is deleted. This body runs before m_restrictRegion is
    // destroyed, so the polygon list the sources point to still exists while they go.
    OVList<OVImageAccessor*>::POSITION pos = m_listAccessors.GetHeadPosition();
    while (!m_listAccessors.IsEOF(pos))
        delete m_listAccessors.GetNext(pos);
    m_listAccessors.RemoveAll();
}

void OVImageAccessorManager::AddImageAccessor(OVImageAccessor* pAccessor)
{
    if (pAccessor != nullptr)
        m_listAccessors.AddTail(pAccessor);
}

// A true return ends the search even when the image came out without data, since m_bHasData is not
// looked at here. A source that returns false has to leave the image untouched for the next one.
unsigned char OVImageAccessorManager::GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth,
                                                   double dWest, double dEast, int nSize,
                                                   unsigned char bAllowFallback)
{
    OVList<OVImageAccessor*>::POSITION pos = m_listAccessors.GetHeadPosition();
    while (!m_listAccessors.IsEOF(pos)) {
        OVImageAccessor* pAccessor = m_listAccessors.GetNext(pos);
        if (pAccessor->GetImageData(pImage, nLevel, dNorth, dSouth, dWest, dEast, nSize, bAllowFallback))
            return 1;
    }
    return 0;
}

unsigned char OVImageAccessorManager::GetImageData(OVImageData* pImage, int nLevel, int nRow, int nCol, int nSize,
                                                   unsigned char bAllowFallback)
{
    OVList<OVImageAccessor*>::POSITION pos = m_listAccessors.GetHeadPosition();
    while (!m_listAccessors.IsEOF(pos)) {
        OVImageAccessor* pAccessor = m_listAccessors.GetNext(pos);
        if (pAccessor->GetImageData(pImage, nLevel, nRow, nCol, nSize, bAllowFallback))
            return 1;
    }
    return 0;
}

int OVImageAccessorManager::ComputeOrvaneEndLevel(int n)
{
    // 0 is the floor and the answer for an empty list; sources answering 12 and 17 give 17.
    int nLevel = 0;
    OVList<OVImageAccessor*>::POSITION pos = m_listAccessors.GetHeadPosition();
    while (!m_listAccessors.IsEOF(pos))
        nLevel = std::max(nLevel, m_listAccessors.GetNext(pos)->ComputeOrvaneEndLevel(n));
    return nLevel;
}

int OVImageAccessorManager::ComputeOrvaneStartLevel(int n)
{
    int nLevel = 0;
    OVList<OVImageAccessor*>::POSITION pos = m_listAccessors.GetHeadPosition();
    while (!m_listAccessors.IsEOF(pos))
        nLevel = std::min(nLevel, m_listAccessors.GetNext(pos)->ComputeOrvaneStartLevel(n));
    return nLevel;
}

void OVImageAccessorManager::SetRestrictedRegion(const OVRect2d& rc)
{
    m_rcRestrictedRegion = rc;
    OVList<OVImageAccessor*>::POSITION pos = m_listAccessors.GetHeadPosition();
    while (!m_listAccessors.IsEOF(pos))
        m_listAccessors.GetNext(pos)->SetRestrictedRegion(rc);
}

void OVImageAccessorManager::SetUseRestrictedRegion(unsigned char b)
{
    m_bUseRestrictedRegion = b;
    OVList<OVImageAccessor*>::POSITION pos = m_listAccessors.GetHeadPosition();
    while (!m_listAccessors.IsEOF(pos))
        m_listAccessors.GetNext(pos)->SetUseRestrictedRegion(b);
}

void OVImageAccessorManager::SetRestrictedRegions(OVFeatureList* pList)
{
    m_restrictRegion.SetRestrictedRegions(pList);
    m_rcRestrictedRegion = m_restrictRegion.GetRestrictedRegion();
    ShareFeatureList();
}

// The additions unite the polygons' bounds with whatever rectangle the manager holds now.
void OVImageAccessorManager::AddFetureListToRestricRange(OVFeatureList* pList)
{
    // SetRestrictedRegion writes only the manager's own rectangle, so without this copy the union
    // would start from an older one.
    m_restrictRegion.SetRestrictedRegion(m_rcRestrictedRegion);
    m_restrictRegion.AddFetureListToRestricRange(pList);
    m_rcRestrictedRegion = m_restrictRegion.GetRestrictedRegion();
}

void OVImageAccessorManager::AddFetureToRestricRange(OVFeature* pFeature)
{
    m_restrictRegion.SetRestrictedRegion(m_rcRestrictedRegion);
    m_restrictRegion.AddFetureToRestricRange(pFeature);
    m_rcRestrictedRegion = m_restrictRegion.GetRestrictedRegion();
}

void OVImageAccessorManager::ShareFeatureList()
{
    // The sources get the address of the list inside m_restrictRegion, so polygons added to it
    // afterwards show up without another call.
    OVList<OVImageAccessor*>::POSITION pos = m_listAccessors.GetHeadPosition();
    while (!m_listAccessors.IsEOF(pos))
        m_listAccessors.GetNext(pos)->SetRestrictFeatureList(&m_restrictRegion.m_restrictFeatureList);
}

} // namespace OVC
