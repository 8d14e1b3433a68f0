// OVFeatureFolder: a feature that groups other features (GetFeatureType 1). Its children sit in
// its own feature list, which owns them: deleting the folder deletes its children, to any depth.
#pragma once
#include "ovexport.h"
#include "ovfeature.h"
#include "ovfeaturelist.h"

namespace OVC {

class OVAPI OVFeatureFolder : public OVFeature
{
public:
    OVFeatureFolder();
    ~OVFeatureFolder() override;

    int GetFeatureType() const override;

    // The children, in order; the list owns them.
    OVFeatureList* GetFeatureList() { return &m_featureList; }
    const OVFeatureList* GetFeatureList() const { return &m_featureList; }
    // Appends a child and takes ownership of it; null, the folder itself and a folder that already
    // holds this one (at any depth) are refused (0).
    unsigned char AddFeature(OVFeature* pChild);

private:
    OVFeatureList m_featureList;
};

} // namespace OVC
