// OVFeatureList: an ordered list of feature pointers. Ownership is per list: a list holds its
// features by reference unless it was made owning (OVFeatureList(1) or SetOwnsFeatures(1)); an
// owning list deletes its features when it is destroyed. Lists that a plug-in returns and the list
// of a folder own theirs; a list built from a host's features (restriction polygons) does not, so
// its destruction and Release(0) leave the host's features alone. A feature must not be owned by
// two lists. Null entries are allowed and skipped by the readers.
#pragma once
#include "ovexport.h"
#include "ovlist.h"

namespace OVC {

class OVFeature;

class OVAPI OVFeatureList
{
public:
    typedef OVList<OVFeature*>::POSITION POSITION;

    explicit OVFeatureList(unsigned char bOwnsFeatures = 0);
    // A copy refers to the same features and never owns them.
    OVFeatureList(const OVFeatureList& other);
    // Releases this list's entries as its destructor would, then refers to the other's features.
    OVFeatureList& operator=(const OVFeatureList& other);
    // Deletes the features when the list owns them.
    virtual ~OVFeatureList();

    void SetOwnsFeatures(unsigned char bOwns) { m_bOwnsFeatures = bOwns ? 1 : 0; }
    unsigned char IsOwnsFeatures() const { return m_bOwnsFeatures; }

    // nAddTail 1 appends (the usual call), 0 puts the feature first.
    POSITION Add(OVFeature* pFeature, int nAddTail = 1);
    // Empties the list; with 1 it deletes every feature first (whoever owned them), with 0 it
    // deletes none.
    void Release(int bDeleteFeatures = 0);
    // Takes the first entry of pFeature out of the list without deleting it; 0 when absent.
    unsigned char Remove(OVFeature* pFeature);

    int GetCount() const { return m_list.GetCount(); }
    unsigned char IsEmpty() const { return m_list.IsEmpty(); }

    // Forward walk: pos = GetHeadPosition(); while (!IsEOF(pos)) { OVFeature* f = GetNext(pos); }
    POSITION GetHeadPosition() const { return m_list.GetHeadPosition(); }
    unsigned char IsEOF(const POSITION& pos) const { return m_list.IsEOF(pos); }
    OVFeature* GetNext(POSITION& pos) { return m_list.GetNext(pos); }

    OVList<OVFeature*>& GetList() { return m_list; }
    const OVList<OVFeature*>& GetList() const { return m_list; }

private:
    void DeleteFeatures();

    OVList<OVFeature*> m_list;
    unsigned char m_bOwnsFeatures;
};

} // namespace OVC
