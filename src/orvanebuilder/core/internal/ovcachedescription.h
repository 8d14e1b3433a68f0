// OVCacheDescription: the part that the QIT (image cache) and QTT (terrain cache) description
// readers of the pyramid packers share: the "Range" element with the extent and the level range.
// Static functions only; the document and the header belong to the caller.
#pragma once

namespace OVC {

class OVMarkup;
class OVVRPHeader;

class OVCacheDescription
{
public:
    // Looks for "Range" among the children of the current element, after the child found last,
    // and reads its "west", "east", "south", "north" (atof) and "levelBegin", "levelEnd" (atoi),
    // searched in this order, into the header; missing elements keep the header's values. The
    // cursor comes back to "Range" as the current child, so later searches continue after it.
    // 1 when "Range" was found.
    static unsigned char ReadRange(OVMarkup& xml, OVVRPHeader& header);
};

} // namespace OVC
