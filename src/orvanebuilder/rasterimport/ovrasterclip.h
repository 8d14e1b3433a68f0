// OVRasterClip: copies a VRP pyramid file (image or terrain) into a new VRP pyramid limited to a
// rectangle, to optional restriction polygons and to a level range. Tiles wholly inside the
// restriction keep their content; tiles on its edge are masked: image pixels outside become
// transparent, terrain posts outside become 0. Image tiles are decoded and re-encoded as vmi
// tiles (a terrain pyramid stays a terrain pyramid and its bags keep their format).
//
// Ownership: the restriction polygons stay the host's; the clip keeps pointers to them, so the
// host's features must live until the last Clip that uses them. The clip owns its headers,
// level tables and scratch images. Each Clip creates its output anew (an older file at the save
// path is replaced) and reads the source only.
//
// Threads: Clip reads the source records on the calling thread and decodes, masks and encodes
// them on OV_NUM_THREADS threads (all cores by default), writing the records in the order and
// at the offsets of a run on one thread, so the file is the same bytes for any thread count.
// Progress reports come from the calling thread only; a cancel from another thread leaves what
// a run on one thread cancelled at that report leaves.
//
// State: Clip leaves the effective rectangle (restriction bounds within the clip rectangle) in
// m_rcRestrict; a later Clip intersects that with its own clip rectangle unless
// SetRestrictedRegions is called again (a null list resets it).
#pragma once
#include "ovarray.h"
#include "ovbuilderdataprocessor.h"
#include "ovgeomtypes.h"
#include "ovlevelrecords.h"
#include "ovrestrictregion.h"
#include "ovstream.h"
#include "ovstring.h"
#include "ovvrpheader.h"

#include <cstdint>
#include <vector>

namespace OVC {

class OVFeatureList;
class OVImageData;
class OVTerrainTileBag;

class OVAPI OVRasterClip : public OVBuilderDataProcessor
{
public:
    OVRasterClip();
    ~OVRasterClip() override;

    void SetSrcPath(const OVString& strPath) { m_strSrcPath = strPath; }
    void SetSavePath(const OVString& strPath) { m_strSavePath = strPath; }
    // The clip rectangle in degrees and the output's level range.
    void SetClipRange(double dWest, double dSouth, double dEast, double dNorth, int nBeginLevel, int nEndLevel);
    // Collects the polygons of the list (folders walked) and unites their bounds into
    // m_rcRestrict; a null list leaves both empty.
    void SetRestrictedRegions(OVFeatureList* pList);

    // Writes the output. False when the source cannot be read as a pyramid (missing, not a
    // pyramid header, a grid other than the lat/lon grid), the level range is not one a pyramid
    // can hold (0 <= begin <= end <= 30), the effective rectangle is empty, the output cannot be
    // created or written, or on cancel (what was written stays). Missing or undecodable source
    // records, and tiles with nothing visible inside the restriction, get no record.
    unsigned char Clip();

    const OVVRPHeader& GetVRPHeader() const { return m_vrpHeader; }

private:
    struct ClipWork;
    struct ClipUnit;

    // Entries of every output level over the output's bounds.
    uint64_t CaclDestTotalTiles() const;
    // The output's level table from m_vrpHeader; 0 when no table can describe it.
    unsigned char CalcDestIndexLevelInfo();
    uint64_t GetDestIndexPos(int nLevel, int nRow, int nCol) const;
    // Bounds of bag (level, row, col): west = col x w - 180, south = row x h - 180.
    void GetDestTileBounds(OVRect2d& rcTile, int nLevel, int nRow, int nCol) const;
    // The source's level table from its header; 0 when no table can describe it.
    unsigned char LoadSrcIndexLevelInfo(const OVVRPHeader& srcHeader);
    // One source record (new[], the caller delete[]s it); 0 for a position outside the source's
    // levels and rectangles, an empty entry or a record not wholly inside the source file. Reads
    // the source stream: the calling thread only.
    unsigned char LoadRawData(int nLevel, int nRow, int nCol, unsigned char*& pData, unsigned int& nSize);
    // A source record decoded; null when it does not decode.
    static OVImageData* LoadImageData(const unsigned char* pData, unsigned int nSize, const OVString& strExt);
    // A source record as the bag of (level, row, col); null when it is malformed or empty.
    static OVTerrainTileBag* LoadTerrainData(int nLevel, int nRow, int nCol, const unsigned char* pData,
                                             unsigned int nSize);

    // Position nUnit of the run (levels ascending, rows south to north, columns west to east).
    void GetUnitPosition(int64_t nUnit, int& nLevel, int& nRow, int& nCol) const;
    // Reads the source record of a position that meets the effective rectangle (calling thread).
    void PrepareUnit(int64_t nUnit, ClipUnit& unit);
    // Makes the output record of a prepared position with a worker's region and codec.
    void ComputeUnit(ClipUnit& unit, ClipWork& work, bool bTerrain, const OVString& strSrcExt,
                     const OVString& strDestExt) const;

    // The output record of an image position from its source record, or 0 for no record.
    unsigned char GetClipImageData(OVRestrictRegion::MaskScratch& scratch, const unsigned char* pSrc,
                                   unsigned int nSrcSize, const OVString& strSrcExt, const OVRect2d& rcTile,
                                   const OVString& strDestExt, std::vector<unsigned char>& record) const;
    // The output record of a terrain position from its source record, or 0 for no record.
    unsigned char GetClipTerrainData(ClipWork& work, int nLevel, int nRow, int nCol, const unsigned char* pSrc,
                                     unsigned int nSrcSize, const OVRect2d& rcTile,
                                     std::vector<unsigned char>& record) const;
    // Zeroes the posts outside the restriction of a bag spanning rcTile at level nLevel and
    // serialises it; 0 when the bag does not expand or keeps no post away from 0.
    unsigned char GetRegionValidTerrainData(ClipWork& work, OVTerrainTileBag& bag, int nLevel, const OVRect2d& rcTile,
                                            std::vector<unsigned char>& record) const;

public:
    OVString m_strSavePath;
    OVString m_strSrcPath;
    // United bounds of the polygons; the effective rectangle after a Clip.
    OVRect2d m_rcRestrict;
    // (west, north, east, south) of SetClipRange.
    OVRect2d m_rcClip;
    // The output's levels; until SetClipRange an empty range (0, -1) that Clip refuses.
    int m_nBeginLevel;
    int m_nEndLevel;
    OVVRPHeader m_vrpHeader;
    OVArray<OVLeveIndexlInfo> m_arrSrcLevelIndexInfo;
    OVArray<OVLeveIndexlInfo> m_arrDestLevelIndexInfo;
    int m_nOneTileIndexSize;

private:
    // The collected polygons (the host's), the point test and the image masking with its scratch
    // images; its rectangle is the effective rectangle during a Clip. The first worker masks
    // through it, the others through copies with scratch images of their own.
    OVRestrictRegion m_restrictRegion;
    // The source, open for the length of a Clip, its header and length.
    OVFStream m_srcStream;
    OVVRPHeader m_srcHeader;
    uint64_t m_ulSrcLength;
    // First unit of each output level of the running Clip, by level; the last entry ends the run.
    std::vector<int64_t> m_arrLevelFirstUnit;
};

} // namespace OVC
