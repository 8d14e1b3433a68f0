// OVImageCacheToPyramid: packs image tiles into one VRP pyramid file. Source type 0 or 3 samples
// every tile of the pyramid from the image tile sources added to it (any source type); source type
// 1 copies the tile files of a viewer image cache tree (cachePath/level/row/col.ext), re-encoding
// them only when the cache's extension differs from the pyramid's. Both can restrict the output
// to host polygons: tiles away from the polygons' bounds are skipped, tiles that a polygon border
// crosses are masked (pixels outside every polygon transparent; png and vmi pyramids only).
//
// Ownership: the converter owns the sources added with AddImageAccessor and deletes them. The
// restriction polygons stay the host's and must outlive the runs. The output file is created
// anew by each run (an older file at the path is replaced).
//
// The index is laid out tile by tile (no bags): the header written always carries 1 x 1 bags.
//
// Threads (OVThreadCount): tiles are sampled or read, masked and encoded on worker threads and
// written in the order of one thread, so the file is the same for any thread count. Workers sample
// their own copies of the sources; when a source cannot be copied (a class the host derived, a
// pyramid or NASA reader, a source holding restriction polygons) the calling thread samples every
// source and the workers only mask and encode. The host's polygons are only read.
#pragma once
#include "ovarray.h"
#include "ovbuilderdataprocessor.h"
#include "ovimageaccessormanager.h"
#include "ovlevelrecords.h"
#include "ovplatformtypes.h"
#include "ovrestrictregion.h"
#include "ovstring.h"
#include "ovvrpheader.h"

#include <cstdint>
#include <vector>

namespace OVC {

class OVFeatureList;
class OVFStream;
class OVImageAccessor;
class OVImageData;

class OVAPI OVImageCacheToPyramid : public OVBuilderDataProcessor
{
public:
    OVImageCacheToPyramid();
    ~OVImageCacheToPyramid() override;

    // Header of the output pyramid.
    void SetPyramidHeader(const OVVRPHeader& header) { m_vrpHeader = header; }
    const OVVRPHeader& GetPyramidHeader() const { return m_vrpHeader; }
    void SetConvertRange(double dWest, double dSouth, double dEast, double dNorth, int nBeginLevel, int nEndLevel)
    {
        m_vrpHeader.SetRange(dWest, dSouth, dEast, dNorth, nBeginLevel, nEndLevel);
    }
    void SetTileFileType(OVETileFileType eType) { m_vrpHeader.m_eTileFileType = eType; }
    void SetTileSampleSize(int nSize) { m_vrpHeader.m_nTileSampleSize = nSize; }
    void SetGeoGridType(OVEGeoGridType eType) { m_vrpHeader.m_eGeoGridType = eType; }
    void SetGeoReferenceType(OVEGeoReferenceType eType) { m_vrpHeader.m_eGeoReferenceType = eType; }
    void SetVersion(int nVersion) { m_vrpHeader.m_nVersion = nVersion; }
    void SetL0TileInfo(double d0, double d1, double d2, double d3, double d4, double d5)
    {
        m_vrpHeader.SetL0TileInfo(d0, d1, d2, d3, d4, d5);
    }
    void SetTileBagInfo(int nRows, int nCols);

    void SetSavePath(const OVString& strPath) { m_strSavePath = strPath; }
    // Root of the source cache tree; a "/" goes between it and the tile paths unless it ends with
    // a "/" or a backslash already.
    void SetCachePath(const OVString& strPath) { m_strCachePath = strPath; }
    // Extension of the source cache tiles, without a dot.
    void SetCacheTileFileExt(const OVString& strExt) { m_strCacheTileFileExt = strExt; }
    // 0 or 3: tiles from the image tile sources; 1: tiles from a cache tree; other values fail.
    void SetSrcCacheType(int nType) { m_nSrcCacheType = nType; }
    // Stores the flag; the pyramid is always on latitudes and longitudes (georeference type 1).
    void SetConvertToLatLon(unsigned char bConvert);
    void SetUseRestrictedRegion(unsigned char bUse) { m_bUseRestrictedRegion = bUse ? 1 : 0; }
    // The converter owns the source from now on.
    void AddImageAccessor(OVImageAccessor* pAccessor) { m_accessorManager.AddImageAccessor(pAccessor); }
    // Collects the polygons of the list (folders walked); their united bounds also narrow the
    // output bounds, with the restriction flag set or not.
    void SetRestrictedRegions(OVFeatureList* pList) { m_restrictRegion.SetRestrictedRegions(pList); }

    // Fills the header and the source cache settings from a QIT cache description. 0, changing
    // nothing, for a missing or malformed file, a tile size outside 1..OVImageData::MaxDimension,
    // levels outside 0..30 or reversed, bounds that are not finite, or an extension that is not
    // 1 to 8 ASCII letters or digits.
    unsigned char LoadQIT(const OVString& strPath);

    // Writes the pyramid; false when the output cannot be created, the source type is unknown, the
    // restriction polygons lie outside the header's bounds, there is no source (or the cache folder
    // does not exist), a pyramid source is the output file itself, the header's levels or tile size
    // cannot describe a pyramid, its tile file type is no image type (jpg, bmp, png, vmi), a write
    // fails, or the run is cancelled. A cancelled run leaves the header, the zeroed index and the
    // records written so far.
    unsigned char Convert();

private:
    unsigned char ConvertGoogleCache();
    unsigned char ConvertVeltraneCache();
    // Tile count of all levels (from the level table, built first), and the level table of the
    // output (tiles, no bags).
    uint64_t CaclTotalTiles();
    unsigned char CalcIndexLevelInfo();
    uint64_t GetIndexPos(int nLevel, int nRow, int nCol) const;
    void GetDestRC(int& nRow, int& nCol, double dLon, double dLat, int nLevel) const;

    unsigned char IsPointInRestricRegion(double x, double y) const;
    unsigned char IsBoundsInRestricRegion(const OVRect2d& rcTile) const;

    // The frame both writers share: file start, level loops, progress, cancel, record writes;
    // the record of each tile comes from the sources (0) or from the cache tree (1).
    unsigned char WritePyramid(unsigned char bFromCache);
    // The parts of a record: sampling a tile from the sources given (1 when it holds data),
    // encoding (or masking) a sampled tile, and reading a tile of the cache tree (masked or
    // converted when needed). Each thread masks on scratch of its own.
    unsigned char SampleTile(OVImageAccessorManager& sources, OVImageData& image, int nLevel,
                             const OVRect2d& rcTile) const;
    unsigned char EncodeRecord(const OVImageData& image, const OVRect2d& rcTile, const OVString& strDestExt,
                               unsigned char*& pData, unsigned int& nSize,
                               OVRestrictRegion::MaskScratch& scratch) const;
    unsigned char CopyCacheRecord(int nLevel, int nRow, int nCol, const OVRect2d& rcTile, const OVString& strSrcExt,
                                  const OVString& strDestExt, unsigned char*& pData, unsigned int& nSize,
                                  OVRestrictRegion::MaskScratch& scratch) const;
    // Copies a sampled picture (pixels and data flag) into a slot's image.
    static unsigned char CopyPicture(const OVImageData& from, OVImageData& to);
    // The sources in the order the manager asks them.
    std::vector<OVImageAccessor*> GetSources() const;
    // 1 when restriction is on and the tile does not meet the restricted rectangle: no record.
    unsigned char IsTileAwayFromRestriction(const OVRect2d& rcTile) const;
    struct TileUnit;
    struct RunWork;
    // Whether the restriction masks tiles of the output's file type (png and vmi).
    unsigned char IsMaskingType() const;
    // 1 when the run has somewhere to take tiles from: at least one source, or a cache folder
    // that exists (a wrong path would give an empty pyramid passed off as a packed cache).
    unsigned char HasTileSource(unsigned char bFromCache) const;
    // 1 when a pyramid among the sources is the output file, which creating the output would
    // empty before it is read.
    unsigned char IsOutputASource() const;

public:
    OVVRPHeader m_vrpHeader;
    OVString m_strSavePath;
    OVString m_strCachePath;
    OVString m_strCacheTileFileExt;
    int m_nSrcCacheType;
    unsigned char m_bConvertToLatLon;
    unsigned char m_bUseRestrictedRegion;
    // Collected polygons, their united bounds (m_rcRestrictedRegion, which Convert turns into the
    // output bounds) and the masking scratch images.
    OVRestrictRegion m_restrictRegion;
    OVImageAccessorManager m_accessorManager;
    OVArray<OVLeveIndexlInfo> m_arrLevelIndexInfo;
    int m_nOneTileIndexSize;
};

} // namespace OVC
