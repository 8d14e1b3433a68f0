// OVRasterBuildPyramid: rebuilds the coarser levels of an image VRP pyramid. The new pyramid
// keeps the source's finest level (its records copied, converted to vmi when they are in another
// tile format) and computes every coarser level again, down to a begin level chosen from the
// data's extent: each coarser tile is the 2 x 2 reduction of its four children in the new
// pyramid, or, where none of them exists, a sample of the source at the same level. The reduction
// weights colours by alpha, as the importer's does (transparent pixels add no colour, so edges do
// not darken), so a rebuilt pyramid has the coarser tiles the importer would write. Coarser tiles
// are masked to the source's bounds (pixels outside become transparent). Terrain pyramids are
// refused.
//
// Threads: each level is spread over OV_NUM_THREADS threads (all cores by default) and starts
// when the level below it is written. The calling thread reads the source records of the finest
// level and the children of each coarser tile from the output; the workers convert, reduce,
// sample the source where a tile has no children (each through a source reader of its own),
// mask and encode. Records go into the file in the order and at the offsets of a run on one
// thread, so the file is the same bytes for any thread count. Progress reports come from the
// calling thread only; a cancel from another thread leaves what a run on one thread cancelled at
// that report leaves.
//
// Ownership: the rebuilder owns its header, level table and scratch images; it reads the source
// only and creates its output anew on each Build (an older file at the save path is replaced).
#pragma once
#include "ovarray.h"
#include "ovbuilderdataprocessor.h"
#include "ovgeomtypes.h"
#include "ovlevelrecords.h"
#include "ovrestrictregion.h"
#include "ovstring.h"
#include "ovvrpheader.h"

#include <cstdint>
#include <vector>

namespace OVC {

class OVImageData;

class OVAPI OVRasterBuildPyramid : public OVBuilderDataProcessor
{
public:
    OVRasterBuildPyramid();
    ~OVRasterBuildPyramid() override;

    void SetSrcPath(const OVString& strPath) { m_strSrcPath = strPath; }
    void SetSavePath(const OVString& strPath) { m_strSavePath = strPath; }
    // Stored only: Build always restricts its coarser tiles to the source's bounds.
    void SetUseRestrictedRegion(unsigned char bUse) { m_bUseRestrictedRegion = bUse ? 1 : 0; }

    // Writes the output. False when the source cannot be read as an image pyramid on the lat/lon
    // grid in tiles (missing, damaged header, terrain pyramid, bags larger than one tile), its
    // bounds are empty, the output cannot be created or written, or on cancel (what was written
    // stays). A begin level above the source's end level gives a pyramid with a header and an
    // empty index. Positions whose source record is missing or undecodable, and coarser tiles
    // with nothing visible, get no record.
    unsigned char Build();

    const OVVRPHeader& GetVRPHeader() const { return m_vrpHeader; }

private:
    struct CoarserTools;
    struct RebuildUnit;

    // trunc(log2(720 / (256 x the longer side of the header's bounds))), at least 1.
    int CalcBeginLevel() const;
    uint64_t CaclTotalTiles() const;
    void GetDestTileBounds(OVRect2d& rcTile, int nLevel, int nRow, int nCol) const;
    uint64_t GetIndexPos(int nLevel, int nRow, int nCol) const;
    unsigned char LoadIndexLevelInfo();
    // Inside the region rectangle, edges included.
    unsigned char IsPointInRestricRegion(double dLon, double dLat) const;
    // Masks a decoded tile spanning rcTile to the region, on a worker's scratch, and encodes it with
    // strExt: an OVRestrictRegion::MaskResult.
    int GetRegionValidImageData(OVRestrictRegion::MaskScratch& scratch, OVImageData* pImage, const OVRect2d& rcTile,
                                unsigned char*& pData, unsigned int& nSize, const OVString& strExt) const;
    // The record of a coarser tile: the reduction of its children (their records, read from the
    // output) or, without any, the source sampled at its level; masked and encoded. Empty for no
    // record.
    std::vector<unsigned char> GetCoarserRecord(CoarserTools& tools, const RebuildUnit& unit, int nLevel) const;

public:
    OVString m_strSavePath;
    OVString m_strSrcPath;
    unsigned char m_bUseRestrictedRegion;
    // The region of the last Build: the source's bounds.
    OVRect2d m_rcRestrict;
    OVVRPHeader m_vrpHeader;
    OVArray<OVLeveIndexlInfo> m_arrLevelIndexInfo;
    int m_nOneTileIndexSize;

private:
    // The rectangle-only restriction (no polygons) and the masking scratch images of the first
    // worker; the others mask through copies with scratch images of their own.
    OVRestrictRegion m_restrictRegion;
};

} // namespace OVC
