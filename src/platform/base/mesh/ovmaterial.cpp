/*
 * Writes, reads and compares the values of a mesh material. Save and Load go through the same
 * sequence, the four colours by way of SaveColor and LoadColor and then the shininess and texture
 * path, so the order must change in both together. Neither moves the stream first: the record
 * starts wherever the stream stands.
 */
#include "ovmaterial.h"

#include "ovstream.h"

namespace OVC {

OVMaterial::OVMaterial() = default;

OVMaterial::~OVMaterial() = default;

void OVMaterial::SetDiffuse(float r, float g, float b, float a)
{
    m_colorDiffuse = OVColor3(r, g, b, a);
}

void OVMaterial::SetAmbient(float r, float g, float b, float a)
{
    m_colorAmbient = OVColor3(r, g, b, a);
}

void OVMaterial::SetSpecular(float r, float g, float b, float a)
{
    m_colorSpecular = OVColor3(r, g, b, a);
}

void OVMaterial::SetEmissive(float r, float g, float b, float a)
{
    m_colorEmissive = OVColor3(r, g, b, a);
}

namespace {

void SaveColor(OVStream& stream, const OVColor3& color)
{
    stream << color.r << color.g << color.b << color.a;
}

void LoadColor(OVStream& stream, OVColor3& color)
{
    stream >> color.r >> color.g >> color.b >> color.a;
}

} // namespace

unsigned char OVMaterial::Save(OVStream& stream) const
{
    SaveColor(stream, m_colorDiffuse);
    SaveColor(stream, m_colorAmbient);
    SaveColor(stream, m_colorSpecular);
    SaveColor(stream, m_colorEmissive);
    stream << m_fShininess << m_strTexPath;
    // One check covers the whole record. The fail state is not cleared beforehand, so a failure
    // already set on the stream also gives 0.
    return stream.IsFail() ? 0 : 1;
}

unsigned char OVMaterial::Load(OVStream& stream)
{
    // Read into a copy so that a short record leaves this material untouched.
    OVMaterial loaded;
    LoadColor(stream, loaded.m_colorDiffuse);
    LoadColor(stream, loaded.m_colorAmbient);
    LoadColor(stream, loaded.m_colorSpecular);
    LoadColor(stream, loaded.m_colorEmissive);
    stream >> loaded.m_fShininess >> loaded.m_strTexPath;
    if (stream.IsFail())
        return 0;
    *this = loaded;
    return 1;
}

unsigned char OVMaterial::IsEqual(const OVMaterial& other) const
{
    // Shininess is compared exactly, without a tolerance: 0.2f and 0.2001f differ, and a NaN makes
    // a material unequal even to itself.
    const bool bEqual = m_colorDiffuse == other.m_colorDiffuse && m_colorAmbient == other.m_colorAmbient &&
                        m_colorSpecular == other.m_colorSpecular && m_colorEmissive == other.m_colorEmissive &&
                        m_fShininess == other.m_fShininess && m_strTexPath.Compare(other.m_strTexPath) == 0;
    return bEqual ? 1 : 0;
}

} // namespace OVC
