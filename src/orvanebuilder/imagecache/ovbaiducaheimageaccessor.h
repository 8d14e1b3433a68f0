// OVBaiduCaheImageAccessor: image tile source over a downloaded Baidu tile tree: a metre-grid
// Mercator layout of 256-pixel tiles whose columns and rows count from the prime meridian and the
// equator (negative to the west and south), level 18 at one metre per pixel; files
// root/level/RRRR/RRRR_CCCC.ext. Owns its path and (through the base) its tile cache; hand it to
// a converter, which then owns it.
#pragma once
#include "ovfilecaheimageaccessor.h"

namespace OVC {

class OVAPI OVBaiduCaheImageAccessor : public OVFileCaheImageAccessor
{
public:
    OVBaiduCaheImageAccessor();
    ~OVBaiduCaheImageAccessor() override;

    void SetCachePath(const OVString& strPath) { m_strCachePath = strPath; }
    OVString GetCachePath() const { return m_strCachePath; }

    unsigned char GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth, double dWest,
                               double dEast, int nSize, unsigned char bAllowFallback) override;
    unsigned char GetImageData(OVImageData* pImage, int nLevel, int nRow, int nCol, int nSize,
                               unsigned char bAllowFallback) override;
    int ComputeOrvaneEndLevel(int n) override;
    int ComputeOrvaneStartLevel(int n) override;

    OVString GetTileFilePath(int nLevel, int nRow, int nCol) const;
    // Parent tile index at the next coarser level: floor division by two, so that tiles west of
    // the meridian and south of the equator fall back to the tile that really covers them.
    static int GetParentIndex(int nIndex);

private:
    class SamplingHooks;
    void GetColRow(double& dCol, double& dRow, double dLonRad, double dLatRad, int nLevel) const;
    double GeoLatToMecatorLat(double dLatRad) const;

public:
    OVString m_strCachePath;
};

} // namespace OVC
