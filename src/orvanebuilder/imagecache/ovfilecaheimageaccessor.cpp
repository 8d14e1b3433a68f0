#include "ovfilecaheimageaccessor.h"

namespace OVC {

OVFileCaheImageAccessor::OVFileCaheImageAccessor() = default;

OVFileCaheImageAccessor::~OVFileCaheImageAccessor() = default;

unsigned char OVFileCaheImageAccessor::GetImageData(OVImageData* /*pImage*/, int /*nLevel*/, double /*dNorth*/,
                                                    double /*dSouth*/, double /*dWest*/, double /*dEast*/,
                                                    int /*nSize*/, unsigned char /*bAllowFallback*/)
{
    return 0;
}

unsigned char OVFileCaheImageAccessor::GetImageData(OVImageData* /*pImage*/, int /*nLevel*/, int /*nRow*/,
                                                    int /*nCol*/, int /*nSize*/, unsigned char /*bAllowFallback*/)
{
    return 0;
}

int OVFileCaheImageAccessor::ComputeOrvaneEndLevel(int /*n*/)
{
    return 0;
}

int OVFileCaheImageAccessor::ComputeOrvaneStartLevel(int /*n*/)
{
    return 0;
}

} // namespace OVC
