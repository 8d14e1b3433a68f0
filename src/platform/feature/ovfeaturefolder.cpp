#include "ovfeaturefolder.h"

#include <vector>

namespace OVC {

OVFeatureFolder::OVFeatureFolder() : m_featureList(1) {}

OVFeatureFolder::~OVFeatureFolder() = default;

int OVFeatureFolder::GetFeatureType() const
{
    return FT_Folder;
}

namespace {
// 1 when pTarget is pFolder or lies somewhere below it.
bool Contains(const OVFeatureFolder* pFolder, const OVFeature* pTarget)
{
    std::vector<const OVFeatureFolder*> pending(1, pFolder);
    while (!pending.empty()) {
        const OVFeatureFolder* pCurrent = pending.back();
        pending.pop_back();
        if (pCurrent == pTarget)
            return true;
        const OVList<OVFeature*>& children = pCurrent->GetFeatureList()->GetList();
        for (auto pos = children.GetHeadPosition(); !children.IsEOF(pos);) {
            const OVFeature* pChild = children.GetNext(pos);
            if (pChild == pTarget)
                return true;
            if (pChild && pChild->GetFeatureType() == FT_Folder)
                if (auto* pSub = dynamic_cast<const OVFeatureFolder*>(pChild))
                    pending.push_back(pSub);
        }
    }
    return false;
}
} // namespace

unsigned char OVFeatureFolder::AddFeature(OVFeature* pChild)
{
    if (!pChild || pChild == this)
        return 0;
    // A folder that holds this one would own it twice over: a cycle that no walk or delete ends.
    if (pChild->GetFeatureType() == FT_Folder) {
        auto* pSub = dynamic_cast<const OVFeatureFolder*>(pChild);
        if (pSub && Contains(pSub, this))
            return 0;
    }
    m_featureList.Add(pChild, 1);
    return 1;
}

} // namespace OVC
