/*
 * Builds a texture value, storing path and repeat counts unchecked.
 */
#include "ovtextureparam.h"

namespace OVC {

OVTextureParam::OVTextureParam(const OVString& strPath, float fUSize, float fVSize)
    : m_strTexturePath(strPath), m_fUSize(fUSize), m_fVSize(fVSize)
{
}

} // namespace OVC
