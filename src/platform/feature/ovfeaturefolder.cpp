#include "ovfeaturefolder.h"

namespace OVC {

OVFeatureFolder::OVFeatureFolder() : m_featureList(1) {}

OVFeatureFolder::~OVFeatureFolder() = default;

int OVFeatureFolder::GetFeatureType() const
{
    return FT_Folder;
}

unsigned char OVFeatureFolder::AddFeature(OVFeature* pChild)
{
    if (!pChild || pChild == this)
        return 0;
    m_featureList.Add(pChild, 1);
    return 1;
}

} // namespace OVC
