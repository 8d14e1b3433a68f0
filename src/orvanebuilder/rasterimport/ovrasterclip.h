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
#include "ovterrainbagcodec.h"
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
    // levels and rectangles, an empty entry or a record not wholly inside the source file.
    unsigned char LoadRawData(int nLevel, int nRow, int nCol, unsigned char*& pData, unsigned int& nSize);
    // The source record decoded; null when there is none or it does not decode.
    OVImageData* LoadImageData(int nLevel, int nRow, int nCol, const OVString& strExt);
    // The source record as a bag of (level, row, col); null when there is none or it is malformed.
    OVTerrainTileBag* LoadTerrainData(int nLevel, int nRow, int nCol);

    // The output record of an image position (new[] bytes), or 0 for no record.
    unsigned char GetClipImageData(int nLevel, int nRow, int nCol, const OVString& strSrcExt, const OVRect2d& rcTile,
                                   const OVString& strDestExt, std::vector<unsigned char>& record);
    // The output record of a terrain position, or 0 for no record.
    unsigned char GetClipTerrainData(int nLevel, int nRow, int nCol, const OVRect2d& rcTile,
                                     std::vector<unsigned char>& record);
    // Zeroes the posts outside the restriction of a bag spanning rcTile at level nLevel and
    // serialises it; 0 when the bag does not expand or keeps no post away from 0.
    unsigned char GetRegionValidTerrainData(OVTerrainTileBag& bag, int nLevel, const OVRect2d& rcTile,
                                            std::vector<unsigned char>& record);

    unsigned char IsBoundsInRestricRegion(const OVRect2d& rcTile) const;
    unsigned char IsPointInRestricRegion(double dLon, double dLat) const;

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
    // images; its rectangle is the effective rectangle during a Clip.
    OVRestrictRegion m_restrictRegion;
    // The source, open for the length of a Clip, its header and length.
    OVFStream m_srcStream;
    OVVRPHeader m_srcHeader;
    uint64_t m_ulSrcLength;
    // Expands and recompresses the terrain bags a Clip cuts.
    OVTerrainBagCodec m_bagCodec;
};

} // namespace OVC
