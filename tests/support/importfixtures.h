// Fixtures of the import tests: GeoTIFFs with a known pattern written with GDAL, GDAL's own
// resampling of a lat/lon rectangle as the reference, a scripted raster reader, and pyramid
// record reads through OVVRPImageAccessor.
#pragma once
#include "ovimagedata.h"
#include "ovmath.h"
#include "ovrasterdataaccessor.h"
#include "ovvrpimageaccessor.h"
#include "../../bench/benchrasters.h"

#include <gdal.h>
#include <gdal_utils.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace importtest {

using OVC::OVImageData;

// value(band 0-based, row from the north, column) of a Byte raster.
typedef std::function<unsigned char(int, int, int)> PixelFunc;

// Smooth pattern of three colour bands (JPEG keeps it within a few levels); band 3, when asked
// for, is a constant 200.
inline unsigned char PatternValue(int b, int r, int c)
{
    switch (b) {
    case 0: return static_cast<unsigned char>(128.0 + 100.0 * std::sin(c / 40.0));
    case 1: return static_cast<unsigned char>(128.0 + 100.0 * std::cos(r / 50.0));
    case 2: return static_cast<unsigned char>((c + r) / 4 % 256);
    default: return 200;
    }
}

// Writes a north-up EPSG:4326 Byte GeoTIFF of w x h pixels whose north-west corner is (west,
// north), with square pixels of dRes degrees.
inline bool WriteGeoTiff(const std::string& path, int w, int h, int bands, double west, double north, double dRes,
                         const PixelFunc& value = PatternValue)
{
    return benchraster::WriteByteTiff(path, w, h, bands, west, north, dRes, value);
}

// GDAL's own bilinear resampling of a lat/lon rectangle onto n x n pixels, as an image with row 0
// south and bytes blue, green, red(, alpha = band 4) like the pyramid's tiles.
inline std::unique_ptr<OVImageData> GdalReference(const std::string& path, const OVC::OVRect2d& rc, int n)
{
    GDALAllRegister();
    GDALDatasetH hSrc = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!hSrc)
        return nullptr;
    const std::string sw = std::to_string(rc.left), ss = std::to_string(rc.bottom), se = std::to_string(rc.right),
                      sn = std::to_string(rc.top), sz = std::to_string(n);
    char** argv = nullptr;
    for (const char* a : {"-of", "MEM", "-r", "bilinear", "-t_srs", "EPSG:4326", "-te"})
        argv = CSLAddString(argv, a);
    for (const std::string* s : {&sw, &ss, &se, &sn})
        argv = CSLAddString(argv, s->c_str());
    argv = CSLAddString(argv, "-ts");
    argv = CSLAddString(argv, sz.c_str());
    argv = CSLAddString(argv, sz.c_str());
    GDALWarpAppOptions* pOpt = GDALWarpAppOptionsNew(argv, nullptr);
    CSLDestroy(argv);
    GDALDatasetH hDst = GDALWarp("", nullptr, 1, &hSrc, pOpt, nullptr);
    GDALWarpAppOptionsFree(pOpt);
    std::unique_ptr<OVImageData> img;
    if (hDst) {
        const int bands = GDALGetRasterCount(hDst);
        const int px = bands >= 4 ? 4 : 3;
        img.reset(new OVImageData(n, n, px == 4 ? PF_B8G8R8A8 : PF_B8G8R8));
        std::vector<unsigned char> band(static_cast<size_t>(n) * n);
        for (int b = 0; b < px; ++b) {
            if (GDALRasterIO(GDALGetRasterBand(hDst, (b < 3 ? 3 - b : 4)), GF_Read, 0, 0, n, n, band.data(), n, n,
                             GDT_Byte, 0, 0) != CE_None)
                img.reset();
            if (!img)
                break;
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    img->GetData()[(static_cast<size_t>(n - 1 - r) * n + c) * px + b] = band[static_cast<size_t>(r) * n + c];
        }
        GDALClose(hDst);
    }
    GDALClose(hSrc);
    return img;
}

// Mean absolute difference of the colour bytes of two images of the same size.
inline double MeanColourDiff(const OVImageData& a, const OVImageData& b)
{
    double sum = 0.0;
    long n = 0;
    for (int r = 0; r < a.GetHeight(); ++r)
        for (int c = 0; c < a.GetWidth(); ++c) {
            unsigned char pa[4], pb[4];
            a.GetPixel(r, c, pa, 4);
            b.GetPixel(r, c, pb, 4);
            for (int k = 0; k < 3; ++k, ++n)
                sum += std::fabs(double(pa[k]) - double(pb[k]));
        }
    return n ? sum / n : 0.0;
}

inline std::vector<unsigned char> PixelAt(const OVImageData& img, int r, int c)
{
    std::vector<unsigned char> p(4, 0);
    img.GetPixel(r, c, p.data(), 4);
    return p;
}

// A raster reader driven by the test: fixed bounds, bands and levels; every tile read fills the
// caller's image from tile(), or hands back an image of its own, or fails.
class ScriptedReader : public OVC::OVRasterDataAccessor
{
public:
    enum Mode { FillDestination, OwnImage };

    ScriptedReader(const OVC::OVRect2d& rcBounds, int nBands, int nBegin, int nEnd)
    {
        m_bOpened = 1;
        m_nBandCount = nBands;
        m_rcLatLonBounds = rcBounds;
        m_eGeoReferenceType = OVC::GRT_LatLon;
        begin = nBegin;
        end = nEnd;
    }

    void ComputeGridLevelRange(int& nBegin, int& nEnd, int nTileSize, int nSpan) override
    {
        askedTileSize = nTileSize;
        askedSpan = nSpan;
        nBegin = begin;
        nEnd = end;
    }

    int ReadImageRect(OVImageData* pDst, OVImageData** ppOut, const OVC::OVRect2d* pRect, const int*, int) override
    {
        ++calls;
        if (failFromCall > 0 && calls >= failFromCall)
            return RR_ReadFailed;
        int nRow = 0, nCol = 0;
        OVC::OVMath::CaclRowCol(nRow, nCol, (pRect->left + pRect->right) / 2, (pRect->top + pRect->bottom) / 2, end);
        if (skip && skip(nRow, nCol))
            return RR_Outside;
        OVImageData* pImage = pDst;
        if (mode == OwnImage) {
            *ppOut = new OVImageData(ownSize, ownSize, ownPixel == 4 ? PF_B8G8R8A8 : PF_B8G8R8);
            pImage = *ppOut;
        }
        const int px = pImage->GetPixelSize();
        for (int r = 0; r < pImage->GetHeight(); ++r)
            for (int c = 0; c < pImage->GetWidth(); ++c) {
                unsigned char* p = pImage->GetData() + (static_cast<size_t>(r) * pImage->GetWidth() + c) * px;
                p[0] = static_cast<unsigned char>(40 + 10 * nRow);
                p[1] = static_cast<unsigned char>(40 + 10 * nCol);
                p[2] = 120;
                if (px == 4)
                    p[3] = 255;
            }
        return RR_Read;
    }

    int begin = 0, end = 0;
    int askedTileSize = -1, askedSpan = -1;
    int calls = 0;
    int failFromCall = 0;     // 1-based read from which every read fails; 0 never
    Mode mode = FillDestination;
    int ownSize = 16, ownPixel = 3;
    std::function<bool(int, int)> skip; // finest-level tiles that hold no data
};

// Reads every record of a pyramid through the pyramid reader.
struct PyramidReader
{
    explicit PyramidReader(const std::string& path) { accessor.SetDataPath(path.c_str()); }
    std::unique_ptr<OVImageData> Tile(int l, int r, int c)
    {
        return std::unique_ptr<OVImageData>(accessor.LoadImageData(l, r, c));
    }
    bool Has(int l, int r, int c)
    {
        unsigned char* p = nullptr;
        unsigned int n = 0;
        const bool b = accessor.LoadRawData(l, r, c, p, n) != 0;
        delete[] p;
        return b;
    }
    OVC::OVVRPImageAccessor accessor;
};

} // namespace importtest
