// OVGoogleCaheImageAccessor: image tile source over a downloaded Web Mercator tile tree whose tile
// rows are counted from the north: root/level/YYYY/YYYY_XXXX.ext. Owns its path and (through the
// base) its tile cache; hand it to a converter, which then owns it.
#pragma once
#include "ovfilecaheimageaccessor.h"

namespace OVC {

class OVAPI OVGoogleCaheImageAccessor : public OVFileCaheImageAccessor
{
public:
    OVGoogleCaheImageAccessor();
    ~OVGoogleCaheImageAccessor() override;

    // Root folder of the tile tree; tile paths are joined to it with "/".
    void SetCachePath(const OVString& strPath) { m_strCachePath = strPath; }
    OVString GetCachePath() const { return m_strCachePath; }

    unsigned char GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth, double dWest,
                               double dEast, int nSize, unsigned char bAllowFallback) override;
    unsigned char GetImageData(OVImageData* pImage, int nLevel, int nRow, int nCol, int nSize,
                               unsigned char bAllowFallback) override;
    int ComputeOrvaneEndLevel(int n) override;
    int ComputeOrvaneStartLevel(int n) override;

    // Path of the source tile (level, row counted from the south, column).
    OVString GetTileFilePath(int nLevel, int nRow, int nCol) const;

private:
    class SamplingHooks;
    // Fractional tile column and row (row from the south edge of the Mercator square) of a point
    // given in radians.
    void GetGoogleColRow(double& dCol, double& dRow, double dLonRad, double dLatRad, int nLevel) const;

public:
    OVString m_strCachePath;
};

} // namespace OVC
