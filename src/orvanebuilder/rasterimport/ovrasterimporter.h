// OVRasterImporter: turns one georeferenced raster, opened by the host through OVRasterDataAccessor,
// into a new VRP pyramid file on the VT lat/lon grid. The image run reads the raster's finest grid
// level tile by tile and encodes each tile; it then builds every coarser level from the four child
// tiles that it reads back from the file it is writing. The levels are the ones the reader picks
// for 256-sample tiles; the tile edge in pixels is the header's tile sample size.
// The terrain run writes a terrain pyramid instead: 33 x 33-post tiles in bags of 4 x 4 tiles, one
// serialised OVTerrainTileBag per index entry. Each finest-level bag is one elevation read of the
// whole bag (129 x 129 posts); coarser bags are built from the child tiles read back through the
// bag cache. The levels are the ones the reader picks for 33-sample tiles.
//
// Ownership: the raster reader is borrowed from the host and never deleted here; it must stay
// open for the run. The importer owns its header, level table and bag cache. The output file is
// created anew by each run (an older file at the save path is replaced); nothing else is written.
//
// The image pyramid's index is laid out tile by tile, so the header written always carries 1 x 1
// bags whatever SetTileBagInfo stored.
#pragma once
#include "ovarray.h"
#include "ovbuilderdataprocessor.h"
#include "ovlevelrecords.h"
#include "ovplatformtypes.h"
#include "ovstring.h"
#include "ovterrainbagmemcache.h"
#include "ovvrpheader.h"

#include <cstdint>

namespace OVC {

class OVEncodedTile;
class OVFStream;
class OVImageData;
class OVProgress;
class OVRasterDataAccessor;
class OVTerrainBagCodec;
class OVTerrainData;

class OVAPI OVRasterImporter : public OVBuilderDataProcessor
{
public:
    OVRasterImporter();
    ~OVRasterImporter() override;

    void SetVersion(int nVersion) { m_vrpHeader.m_nVersion = nVersion; }
    // Tile edge in pixels of image pyramids.
    void SetTileSampleSize(int nSize) { m_vrpHeader.m_nTileSampleSize = nSize; }
    // Stored; the runs choose the tile file type from the raster's bands.
    void SetTileFileType(OVETileFileType eType) { m_vrpHeader.m_eTileFileType = eType; }
    // Stored; the runs write grid type 0 and georeference type 1.
    void SetGeoGridType(OVEGeoGridType eType) { m_vrpHeader.m_eGeoGridType = eType; }
    void SetGeoReferenceType(OVEGeoReferenceType eType) { m_vrpHeader.m_eGeoReferenceType = eType; }
    void SetTileBagInfo(int nRows, int nCols);
    // Stored in the header in argument order; nothing reads them.
    void SetL0TileInfo(double d0, double d1, double d2, double d3, double d4, double d5);
    // The raster to import (borrowed, opened by the host).
    void SetRasterDataAccessor(OVRasterDataAccessor* pAccessor) { m_pDataAccessor = pAccessor; }
    void SetSavePath(const OVString& strPath) { m_strSavePath = strPath; }
    // The import entries do nothing unless the flag is set; the header's georeference type becomes
    // 1 whatever the flag.
    void SetConvertToLatLon(unsigned char bConvert);

    // Image run: false without an open reader, with the convert flag cleared, for a raster
    // without bands, a tile size the pyramid cannot hold, an output that cannot be created, a
    // write that fails, a cancel during the finest level (what was written stays), or a raster
    // whose reads failed (the tiles that were read stay in the pyramid).
    unsigned char ImportToVRPImage();
    // Terrain run: the same preconditions and failures as the image run (a raster whose elevation
    // reads failed gives 0, the bags that were read stay in the pyramid). The header gets tile
    // file type 4, 33-post tiles and 4 x 4 bags whatever the setters stored.
    unsigned char ImportToVRPTerrain();

private:
    // Sets the run's header fields that come from the reader (bounds, the levels it picks for
    // tiles of nRangeTileSize samples, grid type 0, georeference type 1), builds the level table
    // by the header's bags and starts a new pyramid file at the save path: header, filler, zeroed
    // index. ulTotal receives the count of index entries, ulCurDataPos the first record's offset.
    // The caller sets tile type, sample size and bag counts first. 0 (nothing open) on failure.
    unsigned char BeginPyramidFile(OVFStream& fStream, OVRasterDataAccessor* pAccessor, int nRangeTileSize,
                                   uint64_t& ulTotal, uint64_t& ulCurDataPos);
    unsigned char ImportLatLonImgData(OVRasterDataAccessor* pAccessor);
    // The worker threads of a run with what each reuses unit after unit (ovrasterimporter.cpp).
    class Workers;
    // Builds levels nFromLevel down to nBeginLevel from the level below each, a level's tiles
    // spread over the workers and written in order; ulCurDataPos is where the next record goes
    // and moves on with every record. 0 when a write fails.
    unsigned char BuildImgPyramid(OVFStream& fStream, int nBeginLevel, int nFromLevel, int nTileSize,
                                  enumPixelFormat ePixelFormat, OVProgress& progress, uint64_t& ulCurDataPos,
                                  const OVString& strImgExt, Workers& workers);
    // The record of a tile written so far (ulDataEnd: the end of the records), decoded; null when
    // there is none or it does not decode. The caller deletes the image.
    OVImageData* LoadImageData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow, int nCol,
                               const OVString& strExt);
    // Raw record bytes (new[], the caller delete[]s them); 0 for a position outside the level's
    // rectangle, an empty entry or a record not wholly inside the data written.
    unsigned char LoadRawData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow, int nCol,
                              unsigned char*& pData, unsigned int& nSize);
    unsigned char ImportLatLonTerrainData(OVRasterDataAccessor* pAccessor);
    // Builds terrain levels nFromLevel down to nBeginLevel from the tiles of the level below each
    // (eFormat: the bags' value format, 16-bit). 0 when a write fails.
    unsigned char BuildTerrainPyramid(OVFStream& fStream, int nBeginLevel, int nFromLevel, enumRasterDataFromat eFormat,
                                      OVProgress& progress, uint64_t& ulCurDataPos, Workers& workers);
    // The elevations of a terrain tile written so far, from the bag cache or else from its bag's
    // record (which then joins the cache); a new float grid the caller deletes, or null.
    OVTerrainData* LoadTerrainData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow, int nCol,
                                   OVTerrainBagCodec& codec);
    // Appends a bag made by a worker as the record of (level, bag row, bag col). 0 only when the
    // write fails; a bag that did not compress is passed over.
    unsigned char WriteTerrainBag(OVFStream& fStream, uint64_t& ulCurDataPos, int nLevel, int nBagRow, int nBagCol,
                                  const OVEncodedTile& bag);
    // Offset of the index entry of (level, row, col); the position must lie in the table.
    uint64_t GetIndexPos(int nLevel, int nRow, int nCol) const;
    // Row and column of the tile of (lon, lat) at a level on the VT lat/lon grid.
    void GetDestRC(int& nRow, int& nCol, double dLon, double dLat, int nLevel) const;

public:
    OVVRPHeader m_vrpHeader;
    OVString m_strSavePath;
    unsigned char m_bConvertToLatLon;
    // Per-level index layout of the output, indexed by level; filled at the start of each run.
    OVArray<OVLeveIndexlInfo> m_arrLevelIndexInfo;
    OVRasterDataAccessor* m_pDataAccessor;
    // Terrain bags read back during a terrain run; owns them.
    OVTerrainBagMemCache m_bagCache;
};

} // namespace OVC
