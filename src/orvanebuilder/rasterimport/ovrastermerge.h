// OVRasterMerge: merges several georeferenced rasters, opened by the host through
// OVRasterDataAccessor, into one new VRP pyramid file on the VT lat/lon grid. The host adds its
// readers in the order in which they are to be combined, sets the output path and header values,
// and runs MergeToVRPImage (encoded image tiles) or MergeToVRPTerrain (bags of 33 x 33-post
// elevation tiles). Both runs go from the finest level of the output to the coarsest; at each
// level a reader either delivers its own tiles or, above its own finest level, a tile resampled
// from the four children that the run has already written to the output.
//   Image tiles: the contributions of one tile are combined in list order pixel by pixel, by
//   plain averaging (so the last reader weighs one half) or, with the no-value filter mode set,
//   by a blend that passes over no-value (black) and transparent pixels.
//   Terrain tiles: each reader in list order overwrites the posts where it delivers a value that
//   is not zero.
//
// Ownership: the readers are borrowed from the host; the merger never deletes or opens them and
// they must stay open for the run. A null reader keeps its place in the list and is passed over,
// as is a reader without georeference (one that did not open reports none). The merger owns its
// header, level records, level table and bag cache. Each run creates its output file anew (an
// older file at the save path is replaced). Images and grids returned by the readers are deleted
// here after use.
//
// Image pyramids are laid out tile by tile, so the header written always carries 1 x 1 bags
// whatever SetTileBagInfo stored; the runs always write the VT lat/lon grid (grid type 0).
#pragma once
#include "ovarray.h"
#include "ovbuilderdataprocessor.h"
#include "ovlevelrecords.h"
#include "ovlist.h"
#include "ovplatformtypes.h"
#include "ovstring.h"
#include "ovterrainbagmemcache.h"
#include "ovvrpheader.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace OVC {

class OVEncodedTile;
class OVFStream;
class OVImageData;
class OVProgress;
class OVRasterDataAccessor;
class OVTerrainBagCodec;
class OVTerrainData;

// The merger's record of one reader: its lat/lon bounds and level range, then for each level L of
// that range (index L of m_arrLevels, size end level + 1) the tile rows and columns that the
// bounds touch; elements below the begin level stay zero.
class OVAPI OVSGridLevelsInfo : public OVSLevelBounds
{
public:
    OVSGridLevelsInfo() {}

    OVArray<OVGridLevelInfo> m_arrLevels;
};

class OVAPI OVRasterMerge : public OVBuilderDataProcessor
{
public:
    OVRasterMerge();
    ~OVRasterMerge() override;

    void SetVersion(int nVersion) { m_vrpHeader.m_nVersion = nVersion; }
    // Edge in pixels of the image tiles (the terrain run uses 33 posts).
    void SetTileSampleSize(int nSize) { m_vrpHeader.m_nTileSampleSize = nSize; }
    // Stored; the runs write type 3 (vmi) or 4 (terrain bags).
    void SetTileFileType(OVETileFileType eType) { m_vrpHeader.m_eTileFileType = eType; }
    // Stored; the image run writes 1 x 1, the terrain run 4 x 4.
    void SetTileBagInfo(int nRows, int nCols);
    // Stored; the runs write 1 (lat/lon).
    void SetGeoReferenceType(OVEGeoReferenceType eType) { m_vrpHeader.m_eGeoReferenceType = eType; }
    // Stored; the runs write 0 (VT lat/lon grid) and compute every range on it.
    void SetGeoGridType(OVEGeoGridType eType) { m_vrpHeader.m_eGeoGridType = eType; }
    // Stored in the header in argument order; nothing reads them.
    void SetL0TileInfo(double d0, double d1, double d2, double d3, double d4, double d5);
    void SetSavePath(const OVString& strPath) { m_strSavePath = strPath; }
    // The runs do nothing unless the flag is set; the header's georeference type becomes 1
    // whatever the flag.
    void SetConvertToLatLon(unsigned char bConvert);
    // 0 or less: plain averaging; 1 or more: no-value aware blending; 2: blending, and no-value
    // pixels of every finished tile are made transparent.
    void SetUseNoValueFilterMode(int nMode) { m_nNoValueFilterMode = nMode; }

    // Appends a reader (null too: it keeps its position and is passed over).
    void AddRasterDataAccessor(OVRasterDataAccessor* pAccessor);
    // Removes the entry at a 0-based position (nothing for a position that does not exist); the
    // reader is not deleted.
    void RemoveRasterDataAccessor(int nPosition);
    void RemoveAllDataAccessor();
    // The list itself; the host may edit it directly.
    OVList<OVRasterDataAccessor*>* GetDataAccessorList() { return &m_listDataAccessor; }

    // Image run. 0 with the convert flag cleared, a tile size the pyramid cannot hold, levels
    // beyond the VT grid, an output that cannot be created, a write that fails, or a cancel
    // before a tile (what was written stays). With no reader that counts the run writes a file
    // of header and empty index, reports 1.0 and succeeds.
    unsigned char MergeToVRPImage();
    // Terrain run; the same results.
    unsigned char MergeToVRPTerrain();

    // Combines a contribution into the accumulated tile pFirst (both of the same size) pixel by
    // pixel by the filter mode; pFirst is replaced by a new 4-byte image when it has 3-byte
    // pixels and pSecond 4-byte ones (the old one is deleted). pSecond stays the caller's.
    void MergeImageData2(OVImageData*& pFirst, OVImageData* pSecond) const;
    // Weighted mean of two bytes, each weighted by its distance from the no-value byte n
    // (modulo 256); x when both equal n.
    static unsigned char NoValAverageBlendPixel(unsigned char x, unsigned char y, unsigned char n);
    // The same for nCount consecutive bytes, byte i blended against byte i of the no-value colour.
    void NoValAverageBlendPixel(unsigned char* pDst, const unsigned char* pFirst, const unsigned char* pSecond,
                                int nDstPos, int nFirstPos, int nSecondPos, int nCount) const;

private:
    struct ImageWork;
    struct TerrainWork;

    // Header level range and bounds, and the record of each reader, from the readers; the two
    // values are handed to the readers' ComputeGridLevelRange.
    void CalcLatLonGridLevelsRange(int nTileSize, int nLevelSpan);
    // Tile row and column of (lon, lat) at a level (grid type 0; others leave them untouched).
    void GetDestRC(int& nRow, int& nCol, double dLon, double dLat, int nLevel) const;
    // Tile rows r0..r1 and columns c0..c1 of the header's bounds at a level (left untouched for a
    // grid type other than 0).
    void GetLevelRange(int nLevel, int& r0, int& c0, int& r1, int& c1) const;
    // Offset of the index entry of (level, row, col); the position must lie in the table.
    uint64_t GetIndexPos(int nLevel, int nRow, int nCol) const;
    // Raw record bytes of a position of the output written so far (new[], the caller delete[]s
    // them); 0 for a position outside the level's rectangle, an empty entry or a record not
    // wholly before ulDataEnd.
    unsigned char LoadRawData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow, int nCol,
                              unsigned char*& pData, unsigned int& nSize);
    // The record decoded; null when there is none or it does not decode.
    OVImageData* LoadImageData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow, int nCol,
                               const OVString& strExt);
    // Opens the output, lays down header and zeroed index; 0 on failure (the stream is closed).
    unsigned char BeginPyramid(OVFStream& fStream, uint64_t& ulTotal, uint64_t& ulCurDataPos);
    // Ends a run: closes the stream and reports 1.0 unless cancelled. bOk false gives 0.
    unsigned char EndPyramid(OVFStream& fStream, OVProgress& progress, bool bOk);
    // Ends a run that a cancel (bCancelled) or a failed write stopped: 0.
    unsigned char EndStoppedPyramid(OVFStream& fStream, OVProgress& progress, bool bCancelled);
    // The readers in list order, null entries kept.
    std::vector<OVRasterDataAccessor*> GetReaderList() const;
    // Raw records of the output written so far, up to ulCurDataPos as it stands at each call.
    std::function<unsigned char(int nLevel, int nRow, int nCol, unsigned char*& pData, unsigned int& nSize)>
    RecordLoaderOf(OVFStream& fStream, const uint64_t& ulCurDataPos);
    // The records of m_listDataAccessor's entry idx that take part at a level (null otherwise).
    OVRasterDataAccessor* GetContributor(OVList<OVRasterDataAccessor*>::POSITION& pos, int& idx, int nLevel);

    unsigned char MergeLatLonImgData();
    // The merged tile of (level, row, col) or null when no reader contributed; the rasters are read
    // through the work's readers. Runs on any worker thread: it only reads the merger's members.
    OVImageData* MergeImageData(int nLevel, int nRow, int nCol, const OVString& strExt, ImageWork& work);
    // A t x t tile reduced from the four children at level + 1 of the output (their records read
    // for the work beforehand); null without children.
    OVImageData* ResampleImageDataFromBottomLevel(int nLevel, int nRow, int nCol, enumPixelFormat eFormat,
                                                  const OVString& strExt, ImageWork& work);

    unsigned char MergeLatLonTerrainData();
    // Writes the contributions of every reader into the merge grid of one bag; 1 when any came.
    // The rasters are read through the work's readers, coarser tiles resampled from the work's
    // child bags. Runs on any worker thread: it only reads the merger's members.
    bool MergeTerrainBag(int nLevel, int nFirstRow, int nFirstCol, const int anSub[4], TerrainWork& work);
    // Packs the merge grid's tiles of the sub-range into a compressed bag.
    void MakeTerrainBag(const int anSub[4], TerrainWork& work, OVEncodedTile& bag) const;
    // Appends a bag as the record of (level, bag row, bag col); 0 when the write fails.
    unsigned char WriteTerrainBag(OVFStream& fStream, uint64_t& ulCurDataPos, int nLevel, int nBagRow,
                                  int nBagCol, const OVEncodedTile& bag);
    // A 33 x 33 tile of the output written so far, through the bag cache; null when there is none.
    OVTerrainData* LoadTerrainData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow, int nCol,
                                   OVTerrainBagCodec& codec);

public:
    // No-value colour (blue, green, red, alpha); stays all zero, so black counts as no value.
    unsigned char m_byNoValue[4];
    // One record per list entry, by list position; entries passed over keep what they held.
    OVArray<OVSGridLevelsInfo> m_arrGridLevelsInfo;
    OVVRPHeader m_vrpHeader;
    OVString m_strSavePath;
    unsigned char m_bConvertToLatLon;
    int m_nNoValueFilterMode;
    // Per-level index layout of the output, indexed by level; refilled at the start of each run.
    OVArray<OVLeveIndexlInfo> m_arrLevelIndexInfo;
    // The host's readers in merge order; borrowed.
    OVList<OVRasterDataAccessor*> m_listDataAccessor;
    // Terrain bags read back from the output during a terrain run; owns them. Emptied when a run
    // starts, so no run resamples from an earlier run's file.
    OVTerrainBagMemCache m_bagCache;
};

} // namespace OVC
