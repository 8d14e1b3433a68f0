// OVTextureParam: one texture of a generated face: the image file's path and how often the image
// repeats across (U) and up (V) the face. A plain value; it owns only its path text. An empty path
// means that the face has no texture.
#pragma once
#include "ovexport.h"
#include "ovstring.h"

namespace OVC {

class OVAPI OVTextureParam
{
public:
    OVTextureParam() = default;
    OVTextureParam(const OVString& strPath, float fUSize, float fVSize);

    const OVString& GetTexturePath() const { return m_strTexturePath; }
    void SetTexturePath(const OVString& strPath) { m_strTexturePath = strPath; }
    // Repeat counts of the image across and up a face; 1 shows the image once.
    float GetUSize() const { return m_fUSize; }
    float GetVSize() const { return m_fVSize; }
    void SetUSize(float f) { m_fUSize = f; }
    void SetVSize(float f) { m_fVSize = f; }
    unsigned char HasTexture() const { return m_strTexturePath.IsEmpty() ? 0 : 1; }

private:
    OVString m_strTexturePath;
    float m_fUSize = 1.0f;
    float m_fVSize = 1.0f;
};

} // namespace OVC
