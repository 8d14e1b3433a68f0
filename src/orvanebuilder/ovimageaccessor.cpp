#include "ovimageaccessor.h"

#include "ovimagedata.h"
#include "ovmath.h"
#include "ovtilesdata.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace OVC {

// Restriction rectangles of the samplers are tested with this tolerance.
static const double kRestrictTolerance = 1e-10;
// Integer tile indices are kept inside this range so that no double-to-int conversion overflows.
static const double kIndexLimit = 2147483520.0;

OVImageSamplingHooks::~OVImageSamplingHooks() = default;

int OVImageSamplingHooks::GetSourceLevel(int nSceneLevel, int /*nSize*/) const
{
    return nSceneLevel;
}

unsigned char OVImageSamplingHooks::GetLimitRowPixel(double /*dLat*/, unsigned char* /*pPixel*/,
                                                     int /*nPixelSize*/) const
{
    return 0;
}

unsigned char OVImageSamplingHooks::IsSampleAllowed(double dLon, double dLat) const
{
    if (!m_accessor.m_bUseRestrictedRegion)
        return 1;
    return m_accessor.m_rcRestrictedRegion.PtInRect(dLon, dLat, kRestrictTolerance);
}

double OVImageSamplingHooks::GetFraction(double dValue) const
{
    return dValue - std::trunc(dValue);
}

void OVImageSamplingHooks::GetParent(int& nRow, int& nCol) const
{
    nRow >>= 1;
    nCol >>= 1;
}

unsigned char OVImageSamplingHooks::GetMercatorLimitRowPixel(double dLat, unsigned char* pPixel, int nPixelSize)
{
    static const unsigned char kNorthColour[4] = {0x63, 0x30, 0x21, 0xFF};
    if (dLat > OVMath::kMercatorMaxLat) {
        std::memcpy(pPixel, kNorthColour, static_cast<size_t>(nPixelSize));
        return 1;
    }
    if (dLat < -OVMath::kMercatorMaxLat) {
        std::memset(pPixel, 0xFF, static_cast<size_t>(nPixelSize));
        return 1;
    }
    return 0;
}

static double ClampIndexValue(double d)
{
    if (!(d > -kIndexLimit))
        return -kIndexLimit;
    if (!(d < kIndexLimit))
        return kIndexLimit;
    return d;
}

int OVImageSamplingHooks::TruncToInt(double dValue)
{
    return static_cast<int>(std::trunc(ClampIndexValue(dValue)));
}

int OVImageSamplingHooks::FloorToInt(double dValue)
{
    return static_cast<int>(std::floor(ClampIndexValue(dValue)));
}

OVImageAccessor::OVImageAccessor()
    : m_rcBounds(-180.0, 90.0, 180.0, -90.0), m_bUseRestrictedRegion(0), m_strFileExt("jpeg"),
      m_pRestrictFeatureList(nullptr)
{
    m_tileCache.SetMaxCacheSize(10);
}

OVImageAccessor::~OVImageAccessor() = default;

unsigned char OVImageAccessor::LoadRawData(int /*nLevel*/, int /*nRow*/, int /*nCol*/, unsigned char*& /*pData*/,
                                           unsigned int& /*nSize*/)
{
    return 0;
}

int OVImageAccessor::ComputeOrvaneEndLevel(int /*n*/)
{
    return 0;
}

int OVImageAccessor::ComputeOrvaneStartLevel(int /*n*/)
{
    return 0;
}

OVTileSImage* OVImageAccessor::FindSourceTile(const OVImageSamplingHooks& hooks, int nLevel, int nRow, int nCol,
                                              unsigned char bAllowFallback, int nPixelSize)
{
    const int nFloor = hooks.GetFloorLevel();
    int nCurLevel = nLevel;
    int nCurRow = nRow;
    int nCurCol = nCol;
    OVImageData* pLoaded = nullptr;
    while (nCurLevel >= nFloor) {
        // A cached tile is used as it is, also one that holds no image: a missing tile is not
        // looked for on disk again while it stays cached.
        if (OVTileSData* pHit = m_tileCache.AccessTileData(nCurLevel, nCurRow, nCurCol))
            return dynamic_cast<OVTileSImage*>(pHit);
        pLoaded = hooks.LoadTile(nCurLevel, nCurRow, nCurCol);
        if (pLoaded != nullptr)
            break;
        // 4-byte images are never filled from coarser levels.
        if (!bAllowFallback || nPixelSize == 4 || nCurLevel == nFloor)
            break;
        --nCurLevel;
        hooks.GetParent(nCurRow, nCurCol);
    }

    OVTileSImage* pTile = new OVTileSImage();
    pTile->m_nRequestLevel = nLevel;
    pTile->m_nRequestRow = nRow;
    pTile->m_nRequestCol = nCol;
    pTile->m_nLevel = nCurLevel;
    pTile->m_nRow = nCurRow;
    pTile->m_nCol = nCurCol;
    pTile->SetImageData(pLoaded);
    OVTileSDataCacheEntry* pEntry = new OVTileSDataCacheEntry(pTile);
    m_tileCache.AddToCache(pEntry);
    pEntry->SetLastAccess(static_cast<double>(clock()));
    return pTile;
}

static float ClampFraction(double d)
{
    if (!(d > 0.0))
        return 0.0f;
    if (d > 1.0)
        return 1.0f;
    return static_cast<float>(d);
}

unsigned char OVImageAccessor::SampleImageData(const OVImageSamplingHooks& hooks, OVImageData* pImage, int nLevel,
                                               double dNorth, double dSouth, double dWest, double dEast, int nSize,
                                               unsigned char bAllowFallback)
{
    if (!(dNorth <= 90.0) || !(dSouth >= -90.0))
        return 0;
    // A caller's image too small for the samples would be written past its end.
    if (pImage == nullptr || pImage->GetData() == nullptr || pImage->GetWidth() < nSize ||
        pImage->GetHeight() < nSize)
        return 0;
    const int nPixelSize = pImage->GetPixelSize();
    if (nPixelSize != 3 && nPixelSize != 4)
        return 0;

    std::memset(pImage->GetData(), hooks.GetClearValue(), pImage->GetSize());
    pImage->m_bHasData = 0;

    // Outside the world's longitudes (the column east of 180 that a whole-world range reaches)
    // and outside the addressable levels there is no data.
    const int nSourceLevel = hooks.GetSourceLevel(nLevel, nSize);
    if (!(dWest < 180.0) || !(dEast > -180.0) || nLevel < 0 || nLevel > MaxLevel || nSourceLevel < 0 ||
        nSourceLevel > MaxLevel)
        return 1;

    const double dStep = (dEast - dWest) / (nSize - 1);
    unsigned char abyPixel[4];
    unsigned char abyNoData[4];
    std::memset(abyNoData, hooks.GetNoDataValue(), sizeof(abyNoData));
    OVTileSImage* pLastTile = nullptr;
    unsigned char bHasData = 0;

    double dLat = dSouth;
    for (int i = 0; i < nSize; ++i, dLat += dStep) {
        if (hooks.GetLimitRowPixel(dLat, abyPixel, nPixelSize)) {
            for (int j = 0; j < nSize; ++j)
                pImage->SetValue(i, j, abyPixel, nPixelSize);
            continue;
        }
        const double dRowD = hooks.GetRowD(dLat, nSourceLevel);
        const int nRow = hooks.GetTileRow(dRowD, dLat, nSourceLevel);
        // Row position at the level of the last coarser tile read in this row (one per row).
        int nCoarseLevel = -1;
        double dCoarseRowD = 0.0;

        double dLon = dWest;
        for (int j = 0; j < nSize; ++j, dLon += dStep) {
            if (!hooks.IsSampleAllowed(dLon, dLat))
                continue;
            const double dColD = hooks.GetColD(dLon, nSourceLevel);
            const int nCol = hooks.GetTileCol(dColD, dLon, nSourceLevel);
            OVTileSImage* pTile = pLastTile;
            if (pTile == nullptr || !pTile->IsRequestTile(nSourceLevel, nRow, nCol))
                pTile = FindSourceTile(hooks, nSourceLevel, nRow, nCol, bAllowFallback, nPixelSize);
            pLastTile = pTile;

            std::memcpy(abyPixel, abyNoData, sizeof(abyPixel));
            if (pTile != nullptr && pTile->m_pImageData != nullptr) {
                const int nHeld = pTile->m_nLevel;
                double dFx;
                double dFy;
                if (nHeld == nSourceLevel) {
                    dFx = dColD - nCol;
                    dFy = dRowD - nRow;
                } else {
                    if (nHeld != nCoarseLevel) {
                        nCoarseLevel = nHeld;
                        dCoarseRowD = hooks.GetRowD(dLat, nHeld);
                    }
                    dFx = hooks.GetFraction(hooks.GetColD(dLon, nHeld));
                    dFy = hooks.GetFraction(dCoarseRowD);
                }
                if (pTile->GetValue(ClampFraction(dFx), ClampFraction(dFy), abyPixel, nPixelSize)) {
                    if (nHeld == nSourceLevel)
                        bHasData = 1;
                } else {
                    std::memcpy(abyPixel, abyNoData, sizeof(abyPixel));
                }
            }
            pImage->SetValue(i, j, abyPixel, nPixelSize);
        }
    }
    pImage->m_bHasData = bHasData;
    return 1;
}

} // namespace OVC
