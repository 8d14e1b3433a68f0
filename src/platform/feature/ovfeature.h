// OVFeature: one feature of a vector dataset or of a host: a name, ids, an optional geometry and
// named attributes (text values with a field type). The feature owns its geometry once it was
// handed over with SetGeometryDirectly and deletes it with itself. OVFieldAttr is one attribute.
#pragma once
#include "ovarray.h"
#include "ovexport.h"
#include "ovstring.h"

#include <cstdint>

namespace OVC {

class OVGeometry;

// One named attribute value; the value is kept as text whatever the field type.
class OVAPI OVFieldAttr
{
public:
    enum { FT_String = 0, FT_Integer = 1, FT_Real = 2 };

    class OVAPI OVFieldDef
    {
    public:
        OVString m_strName;
        int m_nType = FT_String;
    };

    OVFieldDef m_fieldDef;
    OVString m_strValue;
};

// Feature kinds that GetFeatureType reports.
enum OVEFeatureType {
    FT_Feature = 0,
    FT_Folder = 1 // an OVFeatureFolder; its children are in its feature list
};

class OVAPI OVFeature
{
public:
    OVFeature() = default;
    // Deletes the geometry the feature owns.
    virtual ~OVFeature();
    OVFeature(const OVFeature&) = delete;
    OVFeature& operator=(const OVFeature&) = delete;

    // FT_Feature, or FT_Folder for a folder.
    virtual int GetFeatureType() const;

    // The geometry, or null when the feature has none; it stays the feature's.
    virtual OVGeometry* GetGeometry() const;
    // Takes ownership of pGeometry (null allowed) and deletes the geometry held before.
    void SetGeometryDirectly(OVGeometry* pGeometry);
    // Gives up the geometry without deleting it; the caller owns the result.
    OVGeometry* DetachGeometry();

    virtual void SetID(int64_t nID);
    int64_t GetID() const { return m_nID; }
    void SetName(const OVString& strName) { m_strName = strName; }
    const OVString& GetName() const { return m_strName; }

    // Attributes in the order they were first set.
    int GetFieldCount() const;
    const OVFieldAttr* GetFieldAttr(int nIndex) const;
    const OVArray<OVFieldAttr>& GetFieldAttrs() const { return m_arrFieldAttrs; }
    // Sets (or replaces, by name) one attribute.
    void SetFieldValue(const OVString& strName, const OVString& strValue, int nType = OVFieldAttr::FT_String);
    // 1 and the value when the attribute exists, else 0 and value unchanged.
    unsigned char GetFieldValue(const OVString& strName, OVString& strValue) const;

private:
    int FindField(const OVString& strName) const;

    int64_t m_nID = 0;
    OVString m_strName;
    OVGeometry* m_pGeometry = nullptr;
    OVArray<OVFieldAttr> m_arrFieldAttrs;
};

} // namespace OVC
