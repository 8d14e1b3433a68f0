#include "ovfeaturelist.h"

#include "ovfeature.h"

#include <unordered_set>

namespace OVC {

OVFeatureList::OVFeatureList(unsigned char bOwnsFeatures) : m_bOwnsFeatures(bOwnsFeatures ? 1 : 0) {}

OVFeatureList::OVFeatureList(const OVFeatureList& other) : m_list(other.m_list), m_bOwnsFeatures(0) {}

OVFeatureList& OVFeatureList::operator=(const OVFeatureList& other)
{
    if (this == &other)
        return *this;
    // Copy first: other may be reachable through one of the features deleted below.
    OVList<OVFeature*> copy(other.m_list);
    Release(m_bOwnsFeatures);
    m_list = copy;
    m_bOwnsFeatures = 0;
    return *this;
}

OVFeatureList::~OVFeatureList()
{
    if (m_bOwnsFeatures)
        DeleteFeatures();
}

OVFeatureList::POSITION OVFeatureList::Add(OVFeature* pFeature, int nAddTail)
{
    return nAddTail ? m_list.AddTail(pFeature) : m_list.AddHead(pFeature);
}

void OVFeatureList::Release(int bDeleteFeatures)
{
    if (bDeleteFeatures)
        DeleteFeatures();
    m_list.RemoveAll();
}

unsigned char OVFeatureList::Remove(OVFeature* pFeature)
{
    for (POSITION pos = m_list.GetHeadPosition(); !m_list.IsEOF(pos);) {
        POSITION here = pos;
        if (m_list.GetNext(pos) == pFeature) {
            m_list.RemoveAt(here);
            return 1;
        }
    }
    return 0;
}

void OVFeatureList::DeleteFeatures()
{
    // Take the entries out before deleting, so that nothing reaches a deleted feature through
    // this list, and delete a pointer entered twice only once.
    OVList<OVFeature*> entries(m_list);
    m_list.RemoveAll();
    std::unordered_set<OVFeature*> deleted;
    for (POSITION pos = entries.GetHeadPosition(); !entries.IsEOF(pos);) {
        OVFeature* pFeature = entries.GetNext(pos);
        if (pFeature && deleted.insert(pFeature).second)
            delete pFeature;
    }
}

} // namespace OVC
