#include "ovrasterdataaccessor.h"

#include "ovgdalsupport.h"
#include "ovimagedata.h"
#include "ovmath.h"
#include "ovterraindata.h"

#include <gdal.h>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

namespace OVC {

namespace {

const int kMaxLevel = 30;
const int kTerrainTileSize = 33;
const int kEdgeSamples = 64;
// Largest error, in source pixels, of the interpolated transform that warped reads use (gdalwarp's
// default).
const double kApproxMaxError = 0.125;

struct DatasetCloser
{
    void operator()(void* h) const
    {
        if (h)
            GDALClose(static_cast<GDALDatasetH>(h));
    }
};
typedef std::unique_ptr<void, DatasetCloser> DatasetPtr;

struct TransformerDestroyer
{
    void operator()(void* p) const
    {
        if (p)
            GDALDestroyGenImgProjTransformer(p);
    }
};
typedef std::unique_ptr<void, TransformerDestroyer> TransformerPtr;

struct WarpOptionsDestroyer
{
    void operator()(GDALWarpOptions* p) const { GDALDestroyWarpOptions(p); }
};

struct WarpOperationDestroyer
{
    void operator()(void* p) const
    {
        if (p)
            GDALDestroyWarpOperation(static_cast<GDALWarpOperationH>(p));
    }
};

// A lat/lon rectangle sampled on a W x H lattice, as GDAL's north-up geotransform. bPosts puts the
// outer sample centres on the rectangle's edges (elevation posts); otherwise the samples are
// cells that tile the rectangle (image pixels).
void LatticeGeoTransform(const OVRect2d& rc, int nWidth, int nHeight, bool bPosts, double adGT[6])
{
    double dx, dy, x0, y0;
    if (bPosts) {
        dx = nWidth > 1 ? rc.Width() / (nWidth - 1) : rc.Width();
        dy = nHeight > 1 ? rc.Height() / (nHeight - 1) : rc.Height();
        x0 = rc.left - dx / 2.0;
        y0 = rc.top + dy / 2.0;
    } else {
        dx = rc.Width() / nWidth;
        dy = rc.Height() / nHeight;
        x0 = rc.left;
        y0 = rc.top;
    }
    adGT[0] = x0;
    adGT[1] = dx;
    adGT[2] = 0.0;
    adGT[3] = y0;
    adGT[4] = 0.0;
    adGT[5] = -dy;
}

struct SRSDestroyer
{
    void operator()(void* p) const
    {
        if (p)
            OSRDestroySpatialReference(static_cast<OGRSpatialReferenceH>(p));
    }
};

struct ApproxDestroyer
{
    void operator()(void* p) const
    {
        if (p)
            GDALDestroyApproxTransformer(p);
    }
};

// Clears the caller's pointer; true when tile (level, row, col) of the grid is one to read: the
// raster is open, the level is on the grid, row and column are not negative, and the tile meets
// the raster's bounds (rcTile gets its rectangle).
template <class T>
bool BeginTileRead(T** ppOut, bool bOpened, const OVRect2d& rcBounds, int nLevel, int nRow, int nCol, OVRect2d& rcTile)
{
    if (!ppOut)
        return false;
    *ppOut = nullptr;
    if (!bOpened || nLevel < 0 || nLevel > kMaxLevel || nRow < 0 || nCol < 0)
        return false;
    rcTile = OVMath::CalcTileBounds(nLevel, nRow, nCol);
    return rcTile.Intersects(rcBounds) != 0;
}

// GDAL's resampling for each of our resampling codes.
GDALResampleAlg ToGdalResampling(int nResampling)
{
    switch (nResampling) {
    case OVRasterDataAccessor::RS_Nearest:
        return GRA_NearestNeighbour;
    case OVRasterDataAccessor::RS_Cubic:
        return GRA_Cubic;
    case OVRasterDataAccessor::RS_Average:
        return GRA_Average;
    default:
        return GRA_Bilinear;
    }
}

// The destination of warped reads, kept from one read to the next: an in-memory dataset of the
// lattice's size with one band per warped raster band plus the validity band (0 = nodata or
// outside), whose bands are the buffers out (so a warp leaves its result there without a copy),
// and the warp options for the last band list.
template <class T>
struct WarpTarget
{
    int nW = 0;
    int nH = 0;
    std::vector<int> bands;
    int nResampling = -1;
    std::vector<std::vector<T>> out; // per band, rows north first; the last is the validity
    DatasetPtr pDS;                  // closed before out is freed
    std::unique_ptr<GDALWarpOptions, WarpOptionsDestroyer> pOptions;

    GDALDatasetH DS() const { return static_cast<GDALDatasetH>(pDS.get()); }

    void Reset()
    {
        pOptions.reset();
        pDS.reset();
        bands.clear();
        out.clear();
        nW = nH = 0;
        nResampling = -1;
    }
};

template <class T>
GDALDataType GdalTypeOf();
template <>
GDALDataType GdalTypeOf<unsigned char>()
{
    return GDT_Byte;
}
template <>
GDALDataType GdalTypeOf<float>()
{
    return GDT_Float32;
}
template <>
GDALDataType GdalTypeOf<double>()
{
    return GDT_Float64;
}

unsigned char ToByte(double v)
{
    return static_cast<unsigned char>(std::isnan(v) ? 0.0 : std::min(255.0, std::max(0.0, std::floor(v + 0.5))));
}

// Writes the warped samples into the image, flipping GDAL's north-first rows so that row 0 is
// south: byte i of a pixel takes warped band aSlot[i] through toByte, or the validity (alpha)
// when aSlot[i] is -1. Pixels that are not valid stay as they are (cleared by the caller). True
// when any pixel was valid.
template <class T, class ToByteFn>
bool FillPixels(const std::vector<std::vector<T>>& warped, const int aSlot[4], OVImageData& image, ToByteFn toByte)
{
    const int nW = image.GetWidth(), nH = image.GetHeight(), nPixel = image.GetPixelSize();
    const std::vector<T>& valid = warped.back();
    unsigned char* pOut = image.GetData();
    bool bAny = false;
    for (int r = 0; r < nH; ++r) {
        unsigned char* pRow = pOut + static_cast<size_t>(nH - 1 - r) * nW * nPixel;
        for (int c = 0; c < nW; ++c) {
            const size_t k = static_cast<size_t>(r) * nW + c;
            const unsigned char alpha = ToByte(static_cast<double>(valid[k]));
            if (alpha == 0)
                continue;
            bAny = true;
            unsigned char* px = pRow + static_cast<size_t>(c) * nPixel;
            for (int i = 0; i < nPixel; ++i)
                px[i] = aSlot[i] >= 0 ? toByte(warped[static_cast<size_t>(aSlot[i])][k], aSlot[i]) : alpha;
        }
    }
    return bAny;
}

} // namespace

struct OVRasterDataAccessor::Impl
{
    DatasetPtr pSource;  // the opened file when pDataset is a palette-expanding view of it
    DatasetPtr pDataset; // what is read
    TransformerPtr pTransformer; // raster pixel/line <-> WGS 84 lon/lat of a destination lattice
    std::unique_ptr<void, ApproxDestroyer> pApprox; // the same within an eighth of a pixel, faster
    int nWidth = 0;
    int nHeight = 0;
    int nAlphaBand = 0; // 1-based band whose colour interpretation is alpha, 0 without
    int nResampling = OVRasterDataAccessor::RS_Bilinear;
    OVString strWkt;
    OVString strAssumedSRS; // host setting: the CRS of rasters that carry none
    bool bByteBands = true; // every band holds bytes
    std::vector<double> bandMin, bandScale; // per band: the stretch of wider samples onto 0..255
    WarpTarget<unsigned char> imageTarget;
    WarpTarget<double> wideImageTarget;
    WarpTarget<double> terrainTarget;
    WarpTarget<float> floatTerrainTarget; // for float grids of bands that floats hold exactly
    std::vector<double> noData; // per band, NaN without (or NaN itself)
    // Per band: samples equal to noData are no data. Floating-point bands always have one: NaN
    // when the file declares none, since NaN samples hold no elevation or colour.
    std::vector<unsigned char> hasNoData;
    std::vector<int> scratchBands;

    GDALDatasetH DS() const { return static_cast<GDALDatasetH>(pDataset.get()); }

    // True when every sample of the 1-based band and its nodata value are floats exactly: a warp
    // through floats then gives the values a warp through doubles gives once stored as floats,
    // in half the memory (and GDAL's float kernel is the faster).
    bool FloatExactBand(int nBand) const
    {
        switch (GDALGetRasterDataType(GDALGetRasterBand(DS(), nBand))) {
        case GDT_Byte:
        case GDT_UInt16:
        case GDT_Int16:
        case GDT_Float32:
            break;
        default:
            return false;
        }
        const double dNoData = noData[static_cast<size_t>(nBand - 1)];
        return std::isnan(dNoData) || static_cast<double>(static_cast<float>(dNoData)) == dNoData;
    }

    void Close()
    {
        imageTarget.Reset();
        wideImageTarget.Reset();
        terrainTarget.Reset();
        floatTerrainTarget.Reset();
        bByteBands = true;
        bandMin.clear();
        bandScale.clear();
        pApprox.reset();
        pTransformer.reset();
        pDataset.reset(); // the view before the file it refers to
        pSource.reset();
        nWidth = nHeight = 0;
        nAlphaBand = 0;
        strWkt.Empty();
        noData.clear();
        hasNoData.clear();
    }

    // The raster's footprint in WGS 84 degrees: its outline sampled densely, widened to the whole
    // range of longitudes up to the pole when a pole lies inside the raster (polar projections).
    OVRect2d Footprint(bool bProjected)
    {
        std::vector<double> xs, ys, zs;
        for (int i = 0; i <= kEdgeSamples; ++i) {
            const double f = static_cast<double>(i) / kEdgeSamples;
            const double px = f * nWidth, py = f * nHeight;
            const double edges[4][2] = {{px, 0.0}, {px, double(nHeight)}, {0.0, py}, {double(nWidth), py}};
            for (const auto& e : edges) {
                xs.push_back(e[0]);
                ys.push_back(e[1]);
                zs.push_back(0.0);
            }
        }
        std::vector<int> ok(xs.size(), 0);
        double adIdentity[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
        GDALSetGenImgProjTransformerDstGeoTransform(pTransformer.get(), adIdentity);
        GDALUseTransformer(pTransformer.get(), FALSE, static_cast<int>(xs.size()), xs.data(), ys.data(), zs.data(),
                           ok.data());
        OVRect2d rc;
        bool bFirst = true;
        for (size_t i = 0; i < xs.size(); ++i) {
            if (!ok[i] || !std::isfinite(xs[i]) || !std::isfinite(ys[i]))
                continue;
            if (bFirst) {
                rc = OVRect2d(xs[i], ys[i], xs[i], ys[i]);
                bFirst = false;
            }
            rc.left = std::min(rc.left, xs[i]);
            rc.right = std::max(rc.right, xs[i]);
            rc.bottom = std::min(rc.bottom, ys[i]);
            rc.top = std::max(rc.top, ys[i]);
        }
        if (bFirst || !bProjected)
            return rc;
        // The outline of a raster around a pole does not reach it; ask where the poles fall.
        double poleX[2] = {0.0, 0.0}, poleY[2] = {90.0, -90.0}, poleZ[2] = {0.0, 0.0};
        int poleOk[2] = {0, 0};
        GDALUseTransformer(pTransformer.get(), TRUE, 2, poleX, poleY, poleZ, poleOk);
        for (int i = 0; i < 2; ++i) {
            if (poleOk[i] && poleX[i] > 0.0 && poleX[i] < nWidth && poleY[i] > 0.0 && poleY[i] < nHeight) {
                rc.left = -180.0;
                rc.right = 180.0;
                (i == 0 ? rc.top : rc.bottom) = i == 0 ? 90.0 : -90.0;
            }
        }
        return rc;
    }

    // The stretch of each band, made on the first image read that needs it (elevation reads never
    // do): bytes stay as they are; wider samples map their range (GDAL's approximate minimum and
    // maximum, nodata left out) onto 0..255; a constant band stays as it is.
    void EnsureStretch()
    {
        const int nBands = GDALGetRasterCount(DS());
        if (static_cast<int>(bandMin.size()) == nBands)
            return;
        bandMin.assign(static_cast<size_t>(nBands), 0.0);
        bandScale.assign(static_cast<size_t>(nBands), 1.0);
        for (int b = 1; b <= nBands; ++b) {
            GDALRasterBandH hBand = GDALGetRasterBand(DS(), b);
            double adMinMax[2] = {0.0, 0.0};
            if (GDALGetRasterDataType(hBand) != GDT_Byte && GDALComputeRasterMinMax(hBand, TRUE, adMinMax) == CE_None &&
                std::isfinite(adMinMax[0]) && std::isfinite(adMinMax[1]) && adMinMax[1] > adMinMax[0]) {
                bandMin[static_cast<size_t>(b - 1)] = adMinMax[0];
                bandScale[static_cast<size_t>(b - 1)] = 255.0 / (adMinMax[1] - adMinMax[0]);
            }
        }
    }

    // A one-band raster with a colour table (a paletted PNG, GIF or TIFF) is read through a view
    // that expands it to red, green, blue and alpha, so that it is not taken for grey values.
    bool ExpandPalette()
    {
        if (GDALGetRasterCount(DS()) != 1 || !GDALGetRasterColorTable(GDALGetRasterBand(DS(), 1)))
            return true;
        char* apszArgs[] = {const_cast<char*>("-of"), const_cast<char*>("VRT"), const_cast<char*>("-expand"),
                            const_cast<char*>("rgba"), nullptr};
        GDALTranslateOptions* pOptions = GDALTranslateOptionsNew(apszArgs, nullptr);
        if (!pOptions)
            return false;
        DatasetPtr pView(GDALTranslate("", DS(), pOptions, nullptr));
        GDALTranslateOptionsFree(pOptions);
        if (!pView)
            return false;
        pSource = std::move(pDataset);
        pDataset = std::move(pView);
        return true;
    }

    // Builds (or keeps) the target for a W x H lattice and the 1-based bands given.
    template <class T>
    bool Prepare(WarpTarget<T>& t, const std::vector<int>& bands, int nW, int nH)
    {
        const int nBands = static_cast<int>(bands.size());
        if (nBands < 1)
            return false;
        if (!t.pDS || t.nW != nW || t.nH != nH || t.bands.size() != bands.size()) {
            t.Reset();
            GDALDriverH hMem = GDALGetDriverByName("MEM");
            if (!hMem)
                return false;
            t.out.assign(static_cast<size_t>(nBands) + 1, std::vector<T>(static_cast<size_t>(nW) * nH));
            t.pDS.reset(GDALCreate(hMem, "", nW, nH, 0, GdalTypeOf<T>(), nullptr));
            if (!t.pDS)
                return false;
            for (std::vector<T>& band : t.out) {
                char szPointer[64];
                std::snprintf(szPointer, sizeof szPointer, "DATAPOINTER=%p", static_cast<void*>(band.data()));
                char* apszOptions[] = {szPointer, nullptr};
                if (GDALAddBand(t.DS(), GdalTypeOf<T>(), apszOptions) != CE_None) {
                    t.Reset();
                    return false;
                }
            }
            t.nW = nW;
            t.nH = nH;
        }
        if (t.pOptions && t.bands == bands && t.nResampling == nResampling)
            return true;
        t.bands = bands;
        t.nResampling = nResampling;
        t.pOptions.reset(GDALCreateWarpOptions());
        GDALWarpOptions* pWO = t.pOptions.get();
        pWO->hSrcDS = DS();
        pWO->hDstDS = t.DS();
        pWO->nBandCount = nBands;
        pWO->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * nBands));
        pWO->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * nBands));
        bool bAnyNoData = false;
        for (int i = 0; i < nBands; ++i) {
            pWO->panSrcBands[i] = bands[static_cast<size_t>(i)];
            pWO->panDstBands[i] = i + 1;
            bAnyNoData = bAnyNoData || hasNoData[static_cast<size_t>(bands[static_cast<size_t>(i)] - 1)] != 0;
        }
        if (bAnyNoData) {
            pWO->padfSrcNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double) * nBands));
            for (int i = 0; i < nBands; ++i)
                pWO->padfSrcNoDataReal[i] = noData[static_cast<size_t>(bands[static_cast<size_t>(i)] - 1)];
        }
        pWO->nSrcAlphaBand = nAlphaBand;
        pWO->nDstAlphaBand = nBands + 1;
        pWO->eResampleAlg = ToGdalResampling(nResampling);
        pWO->papszWarpOptions = CSLSetNameValue(pWO->papszWarpOptions, "INIT_DEST", "0");
        pWO->pfnTransformer = GDALApproxTransform;
        pWO->pTransformerArg = pApprox.get();
        return true;
    }

    // Warps the 1-based bands onto a W x H lattice with the geotransform given (WGS 84). The result
    // is in t.out: one buffer per band plus the validity as the last one, rows north first.
    template <class T>
    bool Warp(WarpTarget<T>& t, const std::vector<int>& bands, int nW, int nH, const double adGT[6])
    {
        if (!Prepare(t, bands, nW, nH))
            return false;
        double adDstGT[6];
        std::copy(adGT, adGT + 6, adDstGT);
        GDALSetGeoTransform(t.DS(), adDstGT);
        GDALSetGenImgProjTransformerDstGeoTransform(pTransformer.get(), adDstGT);
        // A warp operation caches work that depends on the destination geotransform, so each read
        // gets its own; the dataset, options and transformer behind it are reused.
        std::unique_ptr<void, WarpOperationDestroyer> pOp(GDALCreateWarpOperation(t.pOptions.get()));
        if (!pOp)
            return false;
        CPLErrorReset();
        const CPLErr eErr = GDALChunkAndWarpImage(static_cast<GDALWarpOperationH>(pOp.get()), 0, 0, nW, nH);
        // The bands are the buffers of t.out: nothing to read back.
        return eErr == CE_None && CPLGetLastErrorType() != CE_Failure;
    }

    // Warps band 1 onto the grid's lattice (geotransform adGT) and sets the posts that hold an
    // elevation; nResult gets RR_Read, RR_NoData or RR_ReadFailed.
    template <class T>
    void WarpTerrain(WarpTarget<T>& t, OVTerrainData& grid, const double adGT[6], int& nResult)
    {
        const int nW = grid.GetWidth(), nH = grid.GetHeight();
        scratchBands.assign(1, 1);
        nResult = OVRasterDataAccessor::RR_ReadFailed;
        if (!Warp(t, scratchBands, nW, nH, adGT))
            return;
        const T* pValue = t.out[0].data();
        const T* pValid = t.out[1].data();
        bool bAny = false;
        // A grid of a size past the allowed ones holds no posts to set (as SetValue).
        const bool bStore = grid.GetValueCount() > 0;
        grid.ForTypedData([&](auto* pPosts) {
            for (int r = 0; r < nH; ++r) {
                const size_t k0 = static_cast<size_t>(r) * nW;
                // GDAL's rows run north first, the grid's from the south.
                const size_t nRow = static_cast<size_t>(nH - 1 - r) * nW;
                for (int c = 0; c < nW; ++c) {
                    // Callers take every post of a read grid for an elevation; a NaN is none.
                    if (pValid[k0 + c] <= 0 || !std::isfinite(pValue[k0 + c]))
                        continue;
                    bAny = true;
                    if (bStore)
                        OVTerrainData::StoreValue(pPosts + nRow + c, static_cast<double>(pValue[k0 + c]));
                }
            }
        });
        nResult = bAny ? OVRasterDataAccessor::RR_Read : OVRasterDataAccessor::RR_NoData;
    }
};

OVRasterDataAccessor::OVRasterDataAccessor() : m_pImpl(new Impl) {}

OVRasterDataAccessor::~OVRasterDataAccessor()
{
    Close();
}

void OVRasterDataAccessor::Close()
{
    OVQuietGdalScope quiet;
    m_pImpl->Close();
    m_bOpened = 0;
    m_nBandCount = 0;
    m_rcLatLonBounds = OVRect2d();
    m_eGeoReferenceType = GRT_None;
    m_dLatLonResolution = 0.0;
    m_strFilePath.Empty();
}

unsigned char OVRasterDataAccessor::Open(const OVString& strPath)
{
    Close();
    try {
        OVEnsureGdalRegistered();
        OVQuietGdalScope quiet;
        Impl& d = *m_pImpl;
        if (!OVIsGdalOpenablePath(strPath.c_str()))
            return 0;
        d.pDataset.reset(GDALOpenEx(strPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
        if (!d.pDataset)
            return 0;
        if (!d.ExpandPalette()) {
            Close();
            return 0;
        }
        const int nBands = GDALGetRasterCount(d.DS());
        d.nWidth = GDALGetRasterXSize(d.DS());
        d.nHeight = GDALGetRasterYSize(d.DS());
        if (nBands < 1 || d.nWidth < 1 || d.nHeight < 1) {
            Close();
            return 0;
        }
        // A truncated file often opens; its last block then cannot be read.
        for (int b = 1; b <= nBands; ++b) {
            double v = 0.0;
            GDALRasterBandH hBand = GDALGetRasterBand(d.DS(), b);
            if (GDALRasterIO(hBand, GF_Read, d.nWidth - 1, d.nHeight - 1, 1, 1, &v, 1, 1, GDT_Float64, 0, 0) != CE_None ||
                GDALRasterIO(hBand, GF_Read, 0, 0, 1, 1, &v, 1, 1, GDT_Float64, 0, 0) != CE_None) {
                Close();
                return 0;
            }
            if (GDALGetRasterColorInterpretation(hBand) == GCI_AlphaBand && d.nAlphaBand == 0)
                d.nAlphaBand = b;
            int bHasNoData = 0;
            const double dNoData = GDALGetRasterNoDataValue(hBand, &bHasNoData);
            d.noData.push_back(bHasNoData && !std::isnan(dNoData) ? dNoData : std::numeric_limits<double>::quiet_NaN());
            d.hasNoData.push_back(bHasNoData || GDALDataTypeIsFloating(GDALGetRasterDataType(hBand)) ? 1 : 0);
            if (GDALGetRasterDataType(hBand) != GDT_Byte)
                d.bByteBands = false;
        }
        m_nBandCount = nBands;
        m_strFilePath = strPath;
        m_bOpened = 1;
        const char* pszWkt = GDALGetProjectionRef(d.DS());
        d.strWkt = pszWkt ? pszWkt : "";

        // Georeference: the raster's own CRS; else the host's assumed one; else WGS 84 for a raster
        // that has only a geotransform (a world file) whose extent lies within longitude/latitude
        // limits.
        OGRSpatialReferenceH hSRS = GDALGetSpatialRef(d.DS());
        double adGT[6];
        const bool bHasGT = GDALGetGeoTransform(d.DS(), adGT) == CE_None;
        std::unique_ptr<void, SRSDestroyer> pAssumed;
        OVString strSrcSRS;
        if (!hSRS && bHasGT && !d.strAssumedSRS.IsEmpty()) {
            pAssumed.reset(OSRNewSpatialReference(nullptr));
            if (OSRSetFromUserInput(static_cast<OGRSpatialReferenceH>(pAssumed.get()), d.strAssumedSRS.c_str()) ==
                OGRERR_NONE) {
                hSRS = static_cast<OGRSpatialReferenceH>(pAssumed.get());
                strSrcSRS = d.strAssumedSRS;
                char* pszAssumedWkt = nullptr;
                if (OSRExportToWkt(hSRS, &pszAssumedWkt) == OGRERR_NONE && pszAssumedWkt)
                    d.strWkt = pszAssumedWkt;
                CPLFree(pszAssumedWkt);
            }
        }
        if (hSRS) {
            if (OSRIsGeographic(hSRS))
                m_eGeoReferenceType = GRT_LatLon;
            else if (OSRIsProjected(hSRS))
                m_eGeoReferenceType = GRT_Projected;
        } else if (bHasGT) {
            const double x1 = adGT[0] + adGT[1] * d.nWidth + adGT[2] * d.nHeight;
            const double y1 = adGT[3] + adGT[4] * d.nWidth + adGT[5] * d.nHeight;
            if (std::fabs(adGT[0]) <= 180.0 && std::fabs(x1) <= 180.0 && std::fabs(adGT[3]) <= 90.0 &&
                std::fabs(y1) <= 90.0) {
                m_eGeoReferenceType = GRT_LatLon;
                strSrcSRS = "EPSG:4326";
            }
        }
        if (m_eGeoReferenceType == GRT_None || (!hSRS && strSrcSRS.IsEmpty()))
            return 1;

        char** papszOptions = CSLSetNameValue(nullptr, "DST_SRS", "EPSG:4326");
        if (!strSrcSRS.IsEmpty())
            papszOptions = CSLSetNameValue(papszOptions, "SRC_SRS", strSrcSRS.c_str());
        d.pTransformer.reset(GDALCreateGenImgProjTransformer2(d.DS(), nullptr, papszOptions));
        CSLDestroy(papszOptions);
        if (d.pTransformer)
            d.pApprox.reset(GDALCreateApproxTransformer(GDALGenImgProjTransform, d.pTransformer.get(), kApproxMaxError));
        if (!d.pTransformer || !d.pApprox) {
            d.pTransformer.reset();
            m_eGeoReferenceType = GRT_None;
            return 1;
        }

        OVRect2d rc = d.Footprint(m_eGeoReferenceType == GRT_Projected);
        rc.IntersectRect(OVRect2d(-180.0, 90.0, 180.0, -90.0));
        if (rc.IsEmpty()) {
            m_eGeoReferenceType = GRT_None;
            d.pApprox.reset();
            d.pTransformer.reset();
            return 1;
        }
        m_rcLatLonBounds = rc;
        m_dLatLonResolution = std::min(rc.Width() / d.nWidth, rc.Height() / d.nHeight);
        return 1;
    } catch (...) {
        Close();
        return 0;
    }
}

unsigned char OVRasterDataAccessor::IsOpened() const
{
    return m_bOpened;
}

int OVRasterDataAccessor::GetBandCount() const
{
    return m_nBandCount;
}

const OVRect2d& OVRasterDataAccessor::GetLatLonBounds() const
{
    return m_rcLatLonBounds;
}

OVEGeoReferenceType OVRasterDataAccessor::GetGeoReferenceType() const
{
    return m_eGeoReferenceType;
}

int OVRasterDataAccessor::GetRasterWidth() const
{
    return m_pImpl->nWidth;
}

int OVRasterDataAccessor::GetRasterHeight() const
{
    return m_pImpl->nHeight;
}

int OVRasterDataAccessor::GetPresetBeginLevel()
{
    return m_nPresetBeginLevel;
}

int OVRasterDataAccessor::GetPresetEndLevel()
{
    return m_nPresetEndLevel;
}

void OVRasterDataAccessor::SetPresetLevels(int nBeginLevel, int nEndLevel)
{
    m_nPresetBeginLevel = std::max(0, std::min(nBeginLevel, kMaxLevel));
    m_nPresetEndLevel = std::max(0, std::min(nEndLevel, kMaxLevel));
}

void OVRasterDataAccessor::SetAssumedProjectString(const OVString& strDefinition)
{
    m_pImpl->strAssumedSRS = strDefinition;
}

const OVString& OVRasterDataAccessor::GetAssumedProjectString() const
{
    return m_pImpl->strAssumedSRS;
}

void OVRasterDataAccessor::SetResampling(int nResampling)
{
    const bool bKnown = nResampling >= RS_Nearest && nResampling <= RS_Average;
    m_pImpl->nResampling = bKnown ? nResampling : RS_Bilinear;
}

int OVRasterDataAccessor::GetResampling() const
{
    return m_pImpl->nResampling;
}

void OVRasterDataAccessor::SetReadyTileSize(int nSize)
{
    if (nSize >= 1 && nSize <= OVImageData::MaxDimension)
        m_nReadyTileSize = nSize;
}

unsigned char OVRasterDataAccessor::HasGridLevel(int nLevel)
{
    if (!m_bOpened || m_nPresetEndLevel < 1)
        return 0;
    return nLevel >= m_nPresetBeginLevel && nLevel <= m_nPresetEndLevel ? 1 : 0;
}

OVString OVRasterDataAccessor::GetProjectString()
{
    return m_bOpened ? m_pImpl->strWkt : OVString();
}

OVString OVRasterDataAccessor::GetProjectString(const OVString& strPath)
{
    if (!OVIsGdalOpenablePath(strPath.c_str()))
        return OVString();
    OVEnsureGdalRegistered();
    OVQuietGdalScope quiet;
    DatasetPtr pDS(GDALOpenEx(strPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!pDS)
        return OVString();
    const char* pszWkt = GDALGetProjectionRef(static_cast<GDALDatasetH>(pDS.get()));
    return OVString(pszWkt ? pszWkt : "");
}

unsigned char OVRasterDataAccessor::IsRasterAccessor() const
{
    return 1;
}

OVRasterDataAccessor* OVRasterDataAccessor::GetRasterDataAccessor()
{
    return this;
}

void OVRasterDataAccessor::ComputeGridLevelRange(int& nBeginLevel, int& nEndLevel, int nTileSize, int nLevelSpan)
{
    nBeginLevel = 0;
    nEndLevel = 0;
    if (m_nPresetEndLevel >= 1) {
        nEndLevel = m_nPresetEndLevel;
        nBeginLevel = std::min(m_nPresetBeginLevel, m_nPresetEndLevel);
        return;
    }
    if (!m_bOpened || !(m_dLatLonResolution > 0.0))
        return;
    if (nTileSize < 1)
        nTileSize = 256;
    // Smallest level whose sample spacing reaches the raster's; the tolerance keeps an exact match
    // from rounding up a level.
    const double dLevel = std::log2(360.0 / (static_cast<double>(nTileSize) * m_dLatLonResolution));
    int nLevel = static_cast<int>(std::ceil(dLevel - 1e-9));
    nLevel = std::max(0, std::min(nLevel, kMaxLevel));
    nEndLevel = nLevel;
    nBeginLevel = std::max(0, nLevel - std::max(0, nLevelSpan));
}

int OVRasterDataAccessor::ReadImageRect(OVImageData* pDst, OVImageData** ppOut, const OVRect2d* pRect,
                                        const int* pBandSort, int)
{
    if (!m_bOpened)
        return RR_NotOpened;
    if (!pRect || pRect->IsEmpty())
        return RR_BadArgument;
    const bool bIntoDst = pDst && pDst->GetData() && pDst->GetWidth() > 0 && pDst->GetHeight() > 0 &&
                          (pDst->GetPixelSize() == 3 || pDst->GetPixelSize() == 4);
    if (!bIntoDst && !ppOut)
        return RR_BadArgument;
    try {
        std::unique_ptr<OVImageData> pNew;
        OVImageData* pImage = pDst;
        if (!bIntoDst) {
            pNew.reset(new OVImageData(m_nReadyTileSize, m_nReadyTileSize, m_nBandCount > 3 ? PF_B8G8R8A8 : PF_B8G8R8));
            if (!pNew->GetData())
                return RR_BadArgument;
            pImage = pNew.get();
        }
        const int nW = pImage->GetWidth(), nH = pImage->GetHeight(), nPixel = pImage->GetPixelSize();
        std::fill(pImage->GetData(), pImage->GetData() + pImage->GetSize(), 0);
        pImage->m_bHasData = 0;
        if (!m_pImpl->pTransformer || !pRect->Intersects(m_rcLatLonBounds))
            return RR_Outside;

        // Which raster band fills each pixel byte; -1 = opaque (alpha 255), -2 = the alpha band.
        static const int s_defaultSort[4] = {2, 1, 0, 3};
        const int* pSort = pBandSort ? pBandSort : s_defaultSort;
        int aByteBand[4];
        for (int i = 0; i < nPixel; ++i) {
            const bool bAlphaByte = i == 3;
            int b;
            if (m_nBandCount < 3)
                b = bAlphaByte ? (m_nBandCount == 2 ? 1 : -1) : 0;
            else {
                b = pSort[i];
                if (b < 0 || b >= m_nBandCount)
                    b = bAlphaByte ? -1 : 0;
            }
            if (b >= 0 && b + 1 == m_pImpl->nAlphaBand)
                b = -2;
            aByteBand[i] = b;
        }
        std::vector<int>& bands = m_pImpl->scratchBands; // 1-based bands to warp, each once
        bands.clear();
        int aSlot[4] = {-1, -1, -1, -1};
        for (int i = 0; i < nPixel; ++i) {
            if (aByteBand[i] < 0)
                continue;
            auto it = std::find(bands.begin(), bands.end(), aByteBand[i] + 1);
            aSlot[i] = static_cast<int>(it - bands.begin());
            if (it == bands.end())
                bands.push_back(aByteBand[i] + 1);
        }
        if (bands.empty())
            bands.push_back(1);

        OVQuietGdalScope quiet;
        double adGT[6];
        LatticeGeoTransform(*pRect, nW, nH, false, adGT);
        bool bAny = false;
        if (m_pImpl->bByteBands) {
            WarpTarget<unsigned char>& target = m_pImpl->imageTarget;
            if (!m_pImpl->Warp(target, bands, nW, nH, adGT))
                return RR_ReadFailed;
            bAny = FillPixels(target.out, aSlot, *pImage, [](unsigned char v, int) { return v; });
        } else {
            // Wider samples (16-bit, float) are stretched from the band's range onto 0..255.
            m_pImpl->EnsureStretch();
            WarpTarget<double>& target = m_pImpl->wideImageTarget;
            if (!m_pImpl->Warp(target, bands, nW, nH, adGT))
                return RR_ReadFailed;
            const Impl& d = *m_pImpl;
            bAny = FillPixels(target.out, aSlot, *pImage, [&d, &bands](double v, int nSlot) {
                const size_t b = static_cast<size_t>(bands[static_cast<size_t>(nSlot)] - 1);
                return ToByte((v - d.bandMin[b]) * d.bandScale[b]);
            });
        }
        pImage->m_bHasData = bAny ? 1 : 0;
        if (!bAny)
            return RR_NoData;
        if (pNew)
            *ppOut = pNew.release();
        return RR_Read;
    } catch (...) {
        return RR_ReadFailed;
    }
}

void OVRasterDataAccessor::ReadImageTile(OVImageData** ppOut, int nLevel, int nRow, int nCol)
{
    OVRect2d rc;
    if (!BeginTileRead(ppOut, m_bOpened != 0, m_rcLatLonBounds, nLevel, nRow, nCol, rc))
        return;
    OVImageData* pImage = nullptr;
    if (ReadImageRect(nullptr, &pImage, &rc, nullptr, 0) == RR_Read)
        *ppOut = pImage;
}

int OVRasterDataAccessor::ReadTerrainRect(OVTerrainData* pDst, const OVRect2d* pRect, int)
{
    if (!m_bOpened)
        return RR_NotOpened;
    if (!pDst || !pRect || pRect->IsEmpty() || pDst->GetWidth() < 1 || pDst->GetHeight() < 1)
        return RR_BadArgument;
    if (!pDst->GetData() && !pDst->CreateData())
        return RR_BadArgument;
    pDst->ZeroAll();
    if (!m_pImpl->pTransformer || !pRect->Intersects(m_rcLatLonBounds))
        return RR_Outside;
    try {
        const int nW = pDst->GetWidth(), nH = pDst->GetHeight();
        OVQuietGdalScope quiet;
        double adGT[6];
        LatticeGeoTransform(*pRect, nW, nH, true, adGT);
        int nResult = RR_ReadFailed;
        if (pDst->GetDataFormat() == RDF_Float32 && m_pImpl->FloatExactBand(1))
            m_pImpl->WarpTerrain(m_pImpl->floatTerrainTarget, *pDst, adGT, nResult);
        else
            m_pImpl->WarpTerrain(m_pImpl->terrainTarget, *pDst, adGT, nResult);
        return nResult;
    } catch (...) {
        pDst->ZeroAll();
        return RR_ReadFailed;
    }
}

void OVRasterDataAccessor::ReadTerrainTile(OVTerrainData** ppOut, int nLevel, int nRow, int nCol)
{
    OVRect2d rc;
    if (!BeginTileRead(ppOut, m_bOpened != 0, m_rcLatLonBounds, nLevel, nRow, nCol, rc))
        return;
    std::unique_ptr<OVTerrainData> pGrid(new (std::nothrow) OVTerrainData(kTerrainTileSize, kTerrainTileSize, RDF_Float32));
    if (pGrid && ReadTerrainRect(pGrid.get(), &rc, 0) == RR_Read)
        *ppOut = pGrid.release();
}

} // namespace OVC
