// OVFileCaheImageAccessor: the concrete, do-nothing base of the file readers (Google, Baidu and
// NASA layouts, VRP pyramid file). Both GetImageData forms return false without touching the
// image; the readers override them. Owns nothing beyond what OVImageAccessor owns.
#pragma once
#include "ovimageaccessor.h"

namespace OVC {

class OVAPI OVFileCaheImageAccessor : public OVImageAccessor
{
public:
    OVFileCaheImageAccessor();
    ~OVFileCaheImageAccessor() override;

    unsigned char GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth, double dWest,
                               double dEast, int nSize, unsigned char bAllowFallback) override;
    unsigned char GetImageData(OVImageData* pImage, int nLevel, int nRow, int nCol, int nSize,
                               unsigned char bAllowFallback) override;
    int ComputeOrvaneEndLevel(int n) override;
    int ComputeOrvaneStartLevel(int n) override;
};

} // namespace OVC
