// OVRasterDataAccessor: the raster reader, on GDAL. It opens one georeferenced raster (GeoTIFF,
// Erdas Imagine, JPEG 2000, PNG or JPEG with a world file, ASCII grids, ...) and reads latitude/
// longitude rectangles or ready VT grid tiles from it into images (OVImageData) and elevation
// grids (OVTerrainData), warping projected rasters to WGS 84 on the way. It is also the raster
// data-access plug-in that the plug-in manager hands out for raster extensions.
//
// Ownership: the accessor owns its open dataset and closes it when destroyed or re-opened.
// Images and grids that ReadImageTile, ReadTerrainTile and ReadImageRect's out argument return
// are new and the caller's. The accessor borrows nothing.
//
// Coordinates: x longitude, y latitude in WGS 84 degrees; rectangles (west, north, east, south).
// Images have row 0 at the south edge; elevation grids have row 0 on the south edge too.
// Derived readers (for instance test fakes) may set the protected fields that the non-virtual
// getters report and override the virtual operations.
#pragma once
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovplatformtypes.h"
#include "ovpluginmanager.h"
#include "ovstring.h"

#include <memory>

namespace OVC {

class OVImageData;
class OVTerrainData;

class OVAPI OVRasterDataAccessor : public OVPlugin
{
public:
    // Results of ReadImageRect and ReadTerrainRect.
    enum {
        RR_NotOpened = 0,   // no raster is open
        RR_BadArgument = 1, // null or empty rectangle, unusable destination
        RR_Outside = 2,     // the rectangle does not meet the raster
        RR_ReadFailed = 3,  // GDAL could not read the data (damaged file)
        RR_NoData = 4,      // the rectangle meets the raster but holds only nodata
        RR_Read = 5         // the rectangle was read
    };
    // Resampling of ReadImageRect and ReadTerrainRect (GDAL's warper kernels).
    enum { RS_Nearest = 0, RS_Bilinear = 1, RS_Cubic = 2, RS_Average = 3 };

    OVRasterDataAccessor();
    // Closes the raster.
    ~OVRasterDataAccessor() override;

    // The four getters are out of line on purpose: whoever uses a reader then links this library,
    // which registers the built-in plug-ins when it loads.
    unsigned char IsOpened() const;
    // Bands of the raster; a paletted raster counts as its 4 colour bands (red, green, blue, alpha).
    int GetBandCount() const;
    // The raster's footprint in WGS 84 degrees (west, north, east, south); empty when not open or
    // not georeferenced. For a projected raster it is the box of its outline transformed densely
    // to WGS 84 (not just its corners); when a pole lies inside the raster the box reaches that
    // pole and spans every longitude.
    const OVRect2d& GetLatLonBounds() const;
    // 0 not georeferenced, 1 geographic, 2 projected.
    OVEGeoReferenceType GetGeoReferenceType() const;

    // Levels set by the host with SetPresetLevels; an end level below 1 means none.
    virtual int GetPresetBeginLevel();
    virtual int GetPresetEndLevel();
    // 1 when ready tiles of that VT level are served, that is when preset levels are set and the
    // level lies between them (tiles of other levels are built by the callers from finer ones).
    virtual unsigned char HasGridLevel(int nLevel);
    using OVPlugin::GetProjectString;
    // Projection definition (WKT) of the open raster; "" when it has none or nothing is open.
    virtual OVString GetProjectString();
    // The VT lat/lon grid levels at which the raster is tiled with tiles of nTileSize samples (256
    // when below 1). The end level is the coarsest level whose sample spacing
    // (360 / 2^level / nTileSize degrees) is no coarser than the raster's finest pixel spacing in
    // degrees, so that the finest tiles keep every pixel. The last argument, nLevelSpan, selects how
    // many coarser levels the range reaches above the end level: begin = end - nLevelSpan, not below
    // 0 (a negative span counts as 0). The importers pass 5, the merges 2. With preset levels
    // (SetPresetLevels, end level 1 or more) the presets are the range whatever the arguments. Not
    // open, or no georeference: 0, 0. Both outputs are written on every call.
    virtual void ComputeGridLevelRange(int& nBeginLevel, int& nEndLevel, int nTileSize, int nLevelSpan);
    // Opens a raster (closing the one open before); 1 on success. A file that GDAL cannot open,
    // that has no band, or whose last data block cannot be read (truncated) fails.
    virtual unsigned char Open(const OVString& strPath);
    // Resamples the rectangle (degrees) into an image whose row 0 is south, with GDAL's warper
    // (bilinear unless SetResampling chose another kernel): a projected raster is warped from its
    // own CRS to WGS 84 longitude/latitude, each destination pixel a cell of the rectangle. The pixels
    // go into pDst when it has a buffer (its size and pixel format are the caller's), otherwise into
    // a new image of the ready-tile size put into *ppOut (format 20 for up to 3 bands, else 21).
    // pBandSort gives, for each pixel byte (blue, green, red, alpha), the 0-based band that fills it
    // (null: {2, 1, 0, 3}); a raster of 1 or 2 bands is grey (band 0; a second band is alpha), a
    // paletted raster is read as its colours, a byte whose band does not exist takes band 0 (alpha:
    // opaque). Bands of wider samples (16-bit, float) are stretched linearly from their range
    // (GDAL's approximate minimum and maximum, nodata left out) onto 0..255. Nodata and areas outside the raster are clear (0 bytes, alpha 0); the whole image is
    // written, and its has-data flag tells whether any pixel was read. nFlags is reserved (0).
    // Returns RR_Read (5) or another RR_ code (RR_NoData when the rectangle holds only nodata, and
    // RR_Outside when it misses the raster: nothing to store; RR_ReadFailed for a damaged file).
    // The dataset, the transformer, the warp options and the in-memory destination are kept from
    // one call to the next, so reading tile after tile of one size costs no set-up per tile.
    virtual int ReadImageRect(OVImageData* pDst, OVImageData** ppOut, const OVRect2d* pRect, const int* pBandSort,
                              int nFlags);
    // *ppOut = a new ready-tile-size image of that VT tile, or null when the raster does not cover
    // it or holds only nodata there.
    virtual void ReadImageTile(OVImageData** ppOut, int nLevel, int nRow, int nCol);
    // Resamples band 0 (the kernel of SetResampling, bilinear by default) onto pDst's posts, which
    // span the rectangle edge to edge (the outer posts lie on its edges) with row 0 on its south
    // edge; every post is written (0 where the raster has no data or does not reach). The grid's
    // size and value format (2, 4 or 8) are the caller's. nFlags is reserved.
    virtual int ReadTerrainRect(OVTerrainData* pDst, const OVRect2d* pRect, int nFlags);
    // *ppOut = a new 33 x 33 float grid of that VT tile (posts edge to edge, row 0 south), or
    // null when the raster does not cover it or holds only nodata there.
    virtual void ReadTerrainTile(OVTerrainData** ppOut, int nLevel, int nRow, int nCol);
    // Closes the raster; the accessor reports not open afterwards.
    virtual void Close();

    // Plug-in side: a raster accessor that hands out itself.
    unsigned char IsRasterAccessor() const override;
    OVRasterDataAccessor* GetRasterDataAccessor() override;
    // Projection definition of the raster at strPath, opened on the side; "" when none.
    OVString GetProjectString(const OVString& strPath) override;

    // Host-side settings.
    void SetPresetLevels(int nBeginLevel, int nEndLevel);
    // The CRS (WKT, PROJ string or "EPSG:n") of rasters that carry none but have a geotransform,
    // such as a picture with a world file in projected units; it applies from the next Open on and
    // GetProjectString then reports it. "" (the default) assumes WGS 84 for a geotransform within
    // longitude/latitude limits and nothing otherwise. A raster's own CRS always wins.
    void SetAssumedProjectString(const OVString& strDefinition);
    const OVString& GetAssumedProjectString() const;
    // Resampling of the reads (RS_ codes; default RS_Bilinear); an unknown code selects bilinear.
    void SetResampling(int nResampling);
    int GetResampling() const;
    // Edge in samples of the images ReadImageTile and ReadImageRect's new images get (default 256).
    void SetReadyTileSize(int nSize);
    int GetReadyTileSize() const { return m_nReadyTileSize; }
    const OVString& GetFilePath() const { return m_strFilePath; }
    int GetRasterWidth() const;
    int GetRasterHeight() const;
    // Finest pixel spacing in WGS 84 degrees (the smaller of both axes); 0 when not open.
    double GetLatLonResolution() const { return m_dLatLonResolution; }

    // Registers the built-in GDAL raster and OGR vector plug-ins with m_gPluginManager; the
    // library does it when it loads, repeating it is harmless.
    static void RegisterBuiltinPlugins();

protected:
    unsigned char m_bOpened = 0;
    int m_nBandCount = 0;
    OVRect2d m_rcLatLonBounds;
    OVEGeoReferenceType m_eGeoReferenceType = GRT_None;
    double m_dLatLonResolution = 0.0;
    int m_nPresetBeginLevel = 0;
    int m_nPresetEndLevel = 0;
    int m_nReadyTileSize = 256;
    OVString m_strFilePath;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace OVC
