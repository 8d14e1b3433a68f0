// Fixtures of the terrain import tests: Float32 elevation GeoTIFFs written with GDAL, GDAL's own
// sampling of a bag's posts as the reference, a scripted elevation reader, and reads of the
// terrain pyramid's records straight from the file (header, level table, bags).
#pragma once
#include "ovrasterdataaccessor.h"
#include "ovstream.h"
#include "ovterraindata.h"
#include "ovterraintilebag.h"
#include "ovvrpheader.h"
#include "../../src/orvanebuilder/core/internal/ovvrpindex.h"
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

namespace terraintest {

using OVC::OVRect2d;

// Elevation at (lon, lat).
typedef std::function<double(double, double)> Surface;

// Finest level the reader picks for a raster whose pixel is a 33rd of a tile edge at level L.
inline double PixelForLevel(int nLevel)
{
    return 360.0 / std::pow(2.0, nLevel) / 33.0;
}

// Writes a north-up EPSG:4326 Float32 GeoTIFF of w x h pixels, north-west corner (west, north),
// square pixels of dRes degrees, each pixel holding the surface at its centre.
inline bool WriteElevationTiff(const std::string& path, int w, int h, double west, double north, double dRes,
                               const Surface& surface)
{
    return benchraster::WriteElevationTiff(path, w, h, west, north, dRes, [&](int r, int c) {
        return surface(west + (c + 0.5) * dRes, north - (r + 0.5) * dRes);
    });
}

// GDAL's own bilinear sampling of n x n posts spanning rc edge to edge (row 0 south): the values
// and whether GDAL had data there.
struct PostGrid
{
    int n = 0;
    std::vector<double> value;
    std::vector<bool> valid;
    double At(int r, int c) const { return value[static_cast<size_t>(r) * n + c]; }
    bool Valid(int r, int c) const { return valid[static_cast<size_t>(r) * n + c]; }
};

inline bool GdalPosts(const std::string& path, const OVRect2d& rc, int n, PostGrid& out)
{
    GDALAllRegister();
    GDALDatasetH hSrc = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!hSrc)
        return false;
    // Posts are cell centres of a lattice half a spacing larger than the rectangle.
    const double dx = rc.Width() / (n - 1), dy = rc.Height() / (n - 1);
    const std::string te[4] = {std::to_string(rc.left - dx / 2), std::to_string(rc.bottom - dy / 2),
                               std::to_string(rc.right + dx / 2), std::to_string(rc.top + dy / 2)};
    char** argv = nullptr;
    for (const char* a : {"-of", "MEM", "-r", "bilinear", "-t_srs", "EPSG:4326", "-ot", "Float64", "-dstalpha", "-te"})
        argv = CSLAddString(argv, a);
    for (const std::string& s : te)
        argv = CSLAddString(argv, s.c_str());
    const std::string sz = std::to_string(n);
    for (const char* a : {"-ts", sz.c_str(), sz.c_str()})
        argv = CSLAddString(argv, a);
    GDALWarpAppOptions* pOpt = GDALWarpAppOptionsNew(argv, nullptr);
    CSLDestroy(argv);
    GDALDatasetH hDst = GDALWarp("", nullptr, 1, &hSrc, pOpt, nullptr);
    GDALWarpAppOptionsFree(pOpt);
    bool ok = hDst != nullptr;
    if (ok) {
        std::vector<double> v(static_cast<size_t>(n) * n), a(static_cast<size_t>(n) * n);
        ok = GDALRasterIO(GDALGetRasterBand(hDst, 1), GF_Read, 0, 0, n, n, v.data(), n, n, GDT_Float64, 0, 0) ==
                 CE_None &&
             GDALRasterIO(GDALGetRasterBand(hDst, 2), GF_Read, 0, 0, n, n, a.data(), n, n, GDT_Float64, 0, 0) ==
                 CE_None;
        out.n = n;
        out.value.assign(v.size(), 0.0);
        out.valid.assign(v.size(), false);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const size_t src = static_cast<size_t>(n - 1 - r) * n + c, dst = static_cast<size_t>(r) * n + c;
                out.value[dst] = v[src];
                out.valid[dst] = a[src] > 0.0;
            }
        GDALClose(hDst);
    }
    GDALClose(hSrc);
    return ok;
}

// Rectangle of bag (bag row, bag col) of level L: 4 x 4 tiles.
inline OVRect2d BagRect(int nLevel, int nBagRow, int nBagCol)
{
    const double e = 360.0 / std::pow(2.0, nLevel);
    const double west = nBagCol * 4 * e - 180.0, south = nBagRow * 4 * e - 180.0;
    return OVRect2d(west, south + 4 * e, west + 4 * e, south);
}

// An elevation reader driven by the test: fixed bounds, bands and levels; each read samples the
// surface at every post of the caller's grid, or fails, or reports no data for chosen rectangles.
class ScriptedTerrainReader : public OVC::OVRasterDataAccessor
{
public:
    ScriptedTerrainReader(const OVRect2d& rcBounds, int nBands, int nBegin, int nEnd, Surface fn)
        : surface(std::move(fn))
    {
        m_bOpened = 1;
        m_nBandCount = nBands;
        m_rcLatLonBounds = rcBounds;
        m_eGeoReferenceType = OVC::GRT_LatLon;
        begin = nBegin;
        end = nEnd;
    }
    ~ScriptedTerrainReader() override
    {
        if (pDeleted)
            ++*pDeleted;
    }

    void ComputeGridLevelRange(int& nBegin, int& nEnd, int nTileSize, int nSpan) override
    {
        askedTileSize = nTileSize;
        askedSpan = nSpan;
        nBegin = begin;
        nEnd = end;
    }

    int ReadTerrainRect(OVC::OVTerrainData* pDst, const OVRect2d* pRect, int) override
    {
        ++calls;
        rects.push_back(*pRect);
        if (failFromCall > 0 && calls >= failFromCall)
            return RR_ReadFailed;
        if (noData && noData(*pRect))
            return RR_Outside;
        const int w = pDst->GetWidth(), h = pDst->GetHeight();
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                pDst->SetValue(r, c,
                               surface(pRect->left + c * pRect->Width() / (w - 1),
                                       pRect->bottom + r * pRect->Height() / (h - 1)));
        return RR_Read;
    }

    Surface surface;
    int begin = 0, end = 0;
    int askedTileSize = -1, askedSpan = -1;
    int calls = 0;
    int failFromCall = 0; // 1-based read from which every read fails; 0 never
    std::function<bool(const OVRect2d&)> noData;
    std::vector<OVRect2d> rects;
    int* pDeleted = nullptr;
};

// A GDAL-backed reader that counts its destruction (the batch deletes the readers it imports).
class CountedReader : public OVC::OVRasterDataAccessor
{
public:
    explicit CountedReader(int* pCounter) : pDeleted(pCounter) {}
    ~CountedReader() override { ++*pDeleted; }
    int* pDeleted;
};

// A terrain pyramid read straight from its file: header, level table, bags.
class TerrainPyramid
{
public:
    explicit TerrainPyramid(const std::string& path)
    {
        ok = stream.Open(path.c_str(), 2) && header.Load(stream) &&
             OVC::OVVRPIndex::BuildLevelTable(table, header) != 0;
        length = ok ? stream.GetLength() : 0;
    }

    // The bag record of (level, bag row, bag col), loaded; null without a record.
    std::unique_ptr<OVC::OVTerrainTileBag> Bag(int l, int br, int bc)
    {
        unsigned char* p = nullptr;
        unsigned int n = 0;
        if (!ok || !OVC::OVVRPIndex::ReadRecord(stream, length, table, header.m_nEndLevel, l, br, bc, p, n))
            return nullptr;
        std::unique_ptr<OVC::OVTerrainTileBag> bag(new OVC::OVTerrainTileBag(l, br, bc));
        const bool loaded = bag->Load(p, n) != 0;
        delete[] p;
        return loaded ? std::move(bag) : nullptr;
    }
    // The elevations of tile (level, row, col); null when its bag or the tile is missing.
    std::unique_ptr<OVC::OVTerrainData> Tile(int l, int r, int c)
    {
        std::unique_ptr<OVC::OVTerrainTileBag> bag = Bag(l, r / 4, c / 4);
        if (!bag)
            return nullptr;
        return std::unique_ptr<OVC::OVTerrainData>(bag->GetTerrainData(r % 4, c % 4));
    }
    // Records of a level (entries with a size).
    int CountRecords(int l)
    {
        int n = 0;
        const OVC::OVLeveIndexlInfo& info = table[l];
        for (int br = info.nBeginRow; br <= info.nEndRow; ++br)
            for (int bc = info.nBeginCol; bc <= info.nEndCol; ++bc)
                n += Bag(l, br, bc) ? 1 : 0;
        return n;
    }

    bool ok = false;
    OVC::OVFStream stream;
    OVC::OVVRPHeader header;
    OVC::OVArray<OVC::OVLeveIndexlInfo> table;
    uint64_t length = 0;
};

// The tile rectangle of a level over the header's bounds.
struct TileRect
{
    int r0, c0, r1, c1;
};

inline TileRect TilesOf(const OVC::OVVRPHeader& h, int nLevel)
{
    TileRect t;
    OVC::OVVRPIndex::GetDestRC(t.r0, t.c0, h.m_dWest, h.m_dSouth, nLevel, 1, 1);
    OVC::OVVRPIndex::GetDestRC(t.r1, t.c1, h.m_dEast, h.m_dNorth, nLevel, 1, 1);
    return t;
}

} // namespace terraintest
