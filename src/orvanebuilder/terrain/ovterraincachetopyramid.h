// OVTerrainCacheToPyramid: packs the bag files of a viewer terrain cache
// (cachePath/level/bagRow/bagCol.qttz) into one VRP terrain pyramid file, one index entry per bag
// of a level range and a geographic range. Without restriction every readable bag file is copied
// byte for byte. With restriction on, bags away from the restriction bounds are skipped, posts
// outside the restriction polygons become 0, bags left without data are dropped and the others
// are compressed again.
//
// Ownership: the converter owns its header, settings and level table. The restriction polygons
// stay the host's and must outlive the runs. The output file is created anew by each run (an older
// file at the path is replaced). Bag files that do not hold a well-formed bag are left out, as
// missing bags are.
#pragma once
#include "ovarray.h"
#include "ovbuilderdataprocessor.h"
#include "ovlevelrecords.h"
#include "ovplatformtypes.h"
#include "ovrestrictregion.h"
#include "ovstring.h"
#include "ovterrainbagcodec.h"
#include "ovvrpheader.h"

#include <cstdint>
#include <vector>

namespace OVC {

class OVFeatureList;
class OVTerrainTileBag;

class OVAPI OVTerrainCacheToPyramid : public OVBuilderDataProcessor
{
public:
    OVTerrainCacheToPyramid();
    ~OVTerrainCacheToPyramid() override;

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
    // Tiles per bag in rows and columns (4 and 4 in the caches the terrain converter writes).
    void SetTileBagInfo(int nRows, int nCols);

    void SetSavePath(const OVString& strPath) { m_strSavePath = strPath; }
    // Root of the bag cache; "/level/row/col.ext" is appended to it.
    void SetCachePath(const OVString& strPath) { m_strCachePath = strPath; }
    // Extension of the bag files, without a dot.
    void SetCacheTileFileExt(const OVString& strExt) { m_strCacheTileFileExt = strExt; }
    void SetUseRestrictedRegion(unsigned char bUse) { m_bUseRestrictedRegion = bUse ? 1 : 0; }
    // Collects the polygons of the list (folders walked), replacing earlier ones; their united
    // bounds also narrow the pyramid's extent, with the restriction flag set or not.
    void SetRestrictedRegions(OVFeatureList* pList) { m_restrictRegion.SetRestrictedRegions(pList); }

    // Fills the header (tile size, bag size, bounds, levels, tile file type vbz, grid type 0), the
    // cache path and the bag extension from a QTT cache description. 0, with nothing changed, when
    // the file does not load, has no "DataDefine", or gives a header no pyramid can have (bag
    // sizes outside 1..64, tile size outside 2..1025, levels outside 0 <= begin <= end <= 30) or an
    // extension that is not 1 to 8 ASCII letters or digits.
    unsigned char LoadQTT(const OVString& strPath);

    // Writes the pyramid. False, with nothing written, when the restriction polygons lie outside
    // the header's bounds, the header cannot describe a pyramid or the output cannot be created;
    // false when a write fails or the run is cancelled (the header, the zeroed index and the
    // records written so far stay).
    unsigned char Convert();

    // The extent of the last run (the header's bounds narrowed by the polygons' bounds).
    const OVRect2d& GetRestricBounds() const { return m_restrictRegion.m_rcRestrictedRegion; }

private:
    // Bag count of all levels, and the level table of the output (in bags).
    uint64_t CaclTotalTiles();
    unsigned char CalcIndexLevelInfo();
    uint64_t GetIndexPos(int nLevel, int nRow, int nCol) const;
    void GetDestRC(int& nRow, int& nCol, double dLon, double dLat, int nLevel) const;
    OVRect2d GetDestTileBounds(int nLevel, int nRow, int nCol) const;
    unsigned char IsPointInRestricRegion(double dLon, double dLat) const;
    unsigned char IsBagAwayFromRestriction(const OVRect2d& rcBag) const;

    // Reads the bag file of (level, row, col) into buffer (reused from bag to bag); 0 when it is
    // missing, empty, too large for any bag or not a well-formed bag. Any thread may call it.
    unsigned char ReadBagFile(int nLevel, int nRow, int nCol, std::vector<unsigned char>& buffer,
                              unsigned int& nSize) const;
    // One bag of the cache as a worker makes it: its file bytes and the record written for it.
    struct BagUnit;
    // Reads bag (level, row, col), restricted when the run is (with the worker's codec), into
    // unit. Runs on any worker thread: it only reads the members.
    void MakeRecord(BagUnit& unit, int nLevel, int nRow, int nCol, OVTerrainBagCodec& codec) const;
    // The record of a bag after restriction: posts outside the region zeroed, then compressed
    // and serialised into record. 0 when the bag does not expand or keeps no data.
    unsigned char GetRegionValidTerrainData(OVTerrainTileBag& bag, int nLevel, const OVRect2d& rcBag,
                                            std::vector<unsigned char>& record, OVTerrainBagCodec& codec) const;

public:
    OVVRPHeader m_vrpHeader;
    OVString m_strSavePath;
    OVString m_strCachePath;
    OVString m_strCacheTileFileExt;
    unsigned char m_bUseRestrictedRegion;
    // The collected polygons and their united bounds (m_rcRestrictedRegion), which a run turns
    // into the extent written.
    OVRestrictRegion m_restrictRegion;
    OVArray<OVLeveIndexlInfo> m_arrLevelIndexInfo;
    int m_nOneTileIndexSize;
};

} // namespace OVC
