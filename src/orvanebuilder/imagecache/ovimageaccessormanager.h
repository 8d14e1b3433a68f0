// OVImageAccessorManager: an ordered list of image tile sources presented as one source. The
// manager owns the sources added to it and deletes them; the restriction polygons it collects
// (through its OVRestrictRegion) are the host's features, only referred to: they must outlive
// every run that uses them. The sources borrow the manager's polygon list.
#pragma once
#include "ovexport.h"
#include "ovfeaturelist.h"
#include "ovgeomtypes.h"
#include "ovlist.h"
#include "ovrestrictregion.h"

namespace OVC {

class OVImageAccessor;
class OVImageData;
class OVFeature;

class OVAPI OVImageAccessorManager
{
public:
    OVImageAccessorManager();
    // Deletes every source.
    virtual ~OVImageAccessorManager();
    OVImageAccessorManager(const OVImageAccessorManager&) = delete;
    OVImageAccessorManager& operator=(const OVImageAccessorManager&) = delete;

    // Appends a source (asked after those added before); the manager owns it. Null is ignored.
    void AddImageAccessor(OVImageAccessor* pAccessor);
    int GetAccessorCount() const { return m_listAccessors.GetCount(); }

    // Asks the sources in order; true at the first that returns true (it has filled the image).
    unsigned char GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth, double dWest,
                               double dEast, int nSize, unsigned char bAllowFallback);
    unsigned char GetImageData(OVImageData* pImage, int nLevel, int nRow, int nCol, int nSize,
                               unsigned char bAllowFallback);
    // The largest of 0 and every source's answer; the smallest of 0 and every source's answer.
    int ComputeOrvaneEndLevel(int n);
    int ComputeOrvaneStartLevel(int n);

    // Stored, and forwarded to the sources present now (not to sources added later).
    void SetRestrictedRegion(const OVRect2d& rc);
    OVRect2d GetRestrictedRegion() const { return m_rcRestrictedRegion; }
    void SetUseRestrictedRegion(unsigned char b);
    unsigned char IsUseRestrictedRegion() const { return m_bUseRestrictedRegion; }

    // Collects the polygons of pList (folders walked) into the manager's own list, whose united
    // bounds become the restricted rectangle, and hands that list to every source. Null only
    // empties the collection.
    void SetRestrictedRegions(OVFeatureList* pList);
    void AddFetureListToRestricRange(OVFeatureList* pList);
    void AddFetureToRestricRange(OVFeature* pFeature);
    const OVFeatureList& GetRestrictFeatureList() const { return m_restrictRegion.GetFeatureList(); }

public:
    OVList<OVImageAccessor*> m_listAccessors;
    OVRect2d m_rcRestrictedRegion;
    unsigned char m_bUseRestrictedRegion;
    // The collected polygons (its list is the one handed to the sources) and their united bounds.
    OVRestrictRegion m_restrictRegion;

private:
    // Hands the polygon list to every source present now.
    void ShareFeatureList();
};

} // namespace OVC
