/*
 * Keeps one owned geometry pointer and an array of text attributes. Every lookup by name goes
 * through FindField, so reads and writes agree on which entry a name means.
 */
#include "ovfeature.h"

#include "ovgeometry.h"

namespace OVC {

OVFeature::~OVFeature()
{
    delete m_pGeometry;
}

int OVFeature::GetFeatureType() const
{
    return FT_Feature;
}

OVGeometry* OVFeature::GetGeometry() const
{
    return m_pGeometry;
}

void OVFeature::SetGeometryDirectly(OVGeometry* pGeometry)
{
    // Setting the geometry already held must do nothing, or the delete below would leave the
    // feature with a dangling pointer.
    if (pGeometry == m_pGeometry)
        return;
    delete m_pGeometry;
    m_pGeometry = pGeometry;
}

OVGeometry* OVFeature::DetachGeometry()
{
    OVGeometry* pGeometry = m_pGeometry;
    // Cleared so that the destructor does not delete what the caller now owns.
    m_pGeometry = nullptr;
    return pGeometry;
}

void OVFeature::SetID(int64_t nID)
{
    m_nID = nID;
}

int OVFeature::GetFieldCount() const
{
    return static_cast<int>(m_arrFieldAttrs.GetSize());
}

const OVFieldAttr* OVFeature::GetFieldAttr(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetFieldCount())
        return nullptr;
    return &m_arrFieldAttrs[nIndex];
}

int OVFeature::FindField(const OVString& strName) const
{
    for (int i = 0; i < GetFieldCount(); ++i) {
        if (m_arrFieldAttrs[i].m_fieldDef.m_strName == strName)
            return i;
    }
    return -1;
}

void OVFeature::SetFieldValue(const OVString& strName, const OVString& strValue, int nType)
{
    const int nIndex = FindField(strName);
    if (nIndex >= 0) {
        // An existing name keeps its index; type and text are both replaced, so a call without
        // nType turns the field back into FT_String.
        m_arrFieldAttrs[nIndex].m_fieldDef.m_nType = nType;
        m_arrFieldAttrs[nIndex].m_strValue = strValue;
        return;
    }
    OVFieldAttr attr;
    attr.m_fieldDef.m_strName = strName;
    attr.m_fieldDef.m_nType = nType;
    attr.m_strValue = strValue;
    m_arrFieldAttrs.Add(attr);
}

unsigned char OVFeature::GetFieldValue(const OVString& strName, OVString& strValue) const
{
    const int nIndex = FindField(strName);
    if (nIndex < 0)
        return 0;
    strValue = m_arrFieldAttrs[nIndex].m_strValue;
    return 1;
}

} // namespace OVC
