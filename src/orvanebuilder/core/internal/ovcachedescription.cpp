/*
 * Copies the bounds and levels in the Range element of a cache description into a header, where a
 * value whose element is not found keeps what the caller had set.
 */
#include "ovcachedescription.h"

#include "ovmarkup.h"
#include "ovvrpheader.h"

#include <cstdlib>

namespace OVC {

unsigned char OVCacheDescription::ReadRange(OVMarkup& xml, OVVRPHeader& header)
{
    if (!xml.FindChildElem("Range"))
        return 0;
    xml.IntoElem();
    // Text that is no number reads as 0 and still replaces the old value.
    if (xml.FindChildElem("west"))
        header.m_dWest = std::atof(xml.GetChildData().c_str());
    if (xml.FindChildElem("east"))
        header.m_dEast = std::atof(xml.GetChildData().c_str());
    if (xml.FindChildElem("south"))
        header.m_dSouth = std::atof(xml.GetChildData().c_str());
    if (xml.FindChildElem("north"))
        header.m_dNorth = std::atof(xml.GetChildData().c_str());
    if (xml.FindChildElem("levelBegin"))
        header.m_nBeginLevel = std::atoi(xml.GetChildData().c_str());
    if (xml.FindChildElem("levelEnd"))
        header.m_nEndLevel = std::atoi(xml.GetChildData().c_str());
    xml.OutOfElem();
    return 1;
}

} // namespace OVC
