// OVMaterial: the surface of a mesh: diffuse, ambient, specular and emissive colours, shininess
// and an optional texture image named by a path relative to the model file (for example
// "./Texture/roof_JPG.vli"). A model owns its materials once they are added to it; meshes refer
// to them by index. The material owns only its values. Save and Load move the material record
// (docs/formats.md) through a stream.
#pragma once
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovstring.h"

namespace OVC {

class OVStream;

class OVAPI OVMaterial
{
public:
    OVMaterial();
    virtual ~OVMaterial();
    OVMaterial(const OVMaterial&) = default;
    OVMaterial& operator=(const OVMaterial&) = default;

    void SetDiffuse(float r, float g, float b, float a);
    void SetDiffuse(const OVColor3& color) { m_colorDiffuse = color; }
    const OVColor3& GetDiffuse() const { return m_colorDiffuse; }
    void SetAmbient(float r, float g, float b, float a);
    void SetAmbient(const OVColor3& color) { m_colorAmbient = color; }
    const OVColor3& GetAmbient() const { return m_colorAmbient; }
    void SetSpecular(float r, float g, float b, float a);
    void SetSpecular(const OVColor3& color) { m_colorSpecular = color; }
    const OVColor3& GetSpecular() const { return m_colorSpecular; }
    void SetEmissive(float r, float g, float b, float a);
    void SetEmissive(const OVColor3& color) { m_colorEmissive = color; }
    const OVColor3& GetEmissive() const { return m_colorEmissive; }
    void SetShininess(float f) { m_fShininess = f; }
    float GetShininess() const { return m_fShininess; }

    // Texture image path; empty when the material has no texture.
    void SetTexPath(const OVString& strPath) { m_strTexPath = strPath; }
    const OVString& GetTexPath() const { return m_strTexPath; }

    // The material record: four colours (diffuse, ambient, specular, emissive) of four floats,
    // the shininess, then the texture path as a string record. Load reads a whole record or
    // leaves the material as it was (0, also when the stream runs short).
    unsigned char Save(OVStream& stream) const;
    unsigned char Load(OVStream& stream);

    // 1 when every value equals the other material's.
    unsigned char IsEqual(const OVMaterial& other) const;

private:
    OVColor3 m_colorDiffuse;                          // white
    OVColor3 m_colorAmbient{0.2f, 0.2f, 0.2f, 1.0f};
    OVColor3 m_colorSpecular{0.0f, 0.0f, 0.0f, 1.0f};
    OVColor3 m_colorEmissive{0.0f, 0.0f, 0.0f, 1.0f};
    float m_fShininess = 0.0f;
    OVString m_strTexPath;
};

} // namespace OVC
