/*
 * Holds a material's colours, each replaced as a whole by its setter, and compares materials by
 * value.
 */
#include "ovmaterial.h"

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

// Shininess must match exactly, with no tolerance, and the texture path is compared as text, so
// two spellings of one file's path make the materials differ.
unsigned char OVMaterial::IsEqual(const OVMaterial& other) const
{
    const bool bEqual = m_colorDiffuse == other.m_colorDiffuse && m_colorAmbient == other.m_colorAmbient &&
                        m_colorSpecular == other.m_colorSpecular && m_colorEmissive == other.m_colorEmissive &&
                        m_fShininess == other.m_fShininess && m_strTexPath.Compare(other.m_strTexPath) == 0;
    return bEqual ? 1 : 0;
}

} // namespace OVC
