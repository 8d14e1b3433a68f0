// OVVRPImageAccessor: image tile source over one VRP pyramid file (layout in docs/formats.md). It
// loads the file's header and level table once (SetDataPath) and then reads single records
// (LoadRawData, LoadImageData), samples rectangles like every tile source (GetImageData) and
// reads single pixels (GetImageValue). Every record read opens and closes the file again, so a
// reader keeps no file open between calls, and its record reads (LoadRawData, LoadImageData) only
// read what SetDataPath loaded: threads may read records through one reader at once. A sample
// exactly on the world's east edge (longitude 180) or north edge (latitude 90), or at most 1e-9
// degrees beyond it, is read at the far edge of the last tile column or row before that edge,
// never from the tile beyond, which holds no data.
//
// Ownership: the reader owns its header, table and (through the base) its tile cache. Records
// returned by LoadRawData are new[] buffers and images returned by LoadImageData are new
// objects; both belong to the caller.
//
// Damaged files: a header that does not describe a pyramid (levels outside 0..30, bags below 1,
// not a pyramid header at all) leaves the reader without levels; an entry or a record that does
// not lie inside the file reads as a missing record. A reader whose file does not exist answers
// false and null for every position.
#pragma once
#include "ovarray.h"
#include "ovfilecaheimageaccessor.h"
#include "ovlevelrecords.h"
#include "ovstring.h"
#include "ovvrpheader.h"

namespace OVC {

class OVImageData;

class OVAPI OVVRPImageAccessor : public OVFileCaheImageAccessor
{
public:
    OVVRPImageAccessor();
    ~OVVRPImageAccessor() override;

    // Samples a rectangle from the pyramid's tiles (clear and no-data value 0; restriction by the
    // restricted rectangle without tolerance; fallback to coarser levels down to the larger of 1
    // and the pyramid's begin level).
    unsigned char GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth, double dWest,
                               double dEast, int nSize, unsigned char bAllowFallback) override;
    // The by-index form: returns true and does nothing.
    unsigned char GetImageData(OVImageData* pImage, int nLevel, int nRow, int nCol, int nSize,
                               unsigned char bAllowFallback) override;
    // One raw record of (level, row, col) in the pyramid's own rows and columns (bags for terrain
    // pyramids); false when the position holds no record. The caller delete[]s pData.
    unsigned char LoadRawData(int nLevel, int nRow, int nCol, unsigned char*& pData, unsigned int& nSize) override;
    int ComputeOrvaneEndLevel(int n) override;
    int ComputeOrvaneStartLevel(int n) override;

    // Binds the reader to a pyramid file: loads its header and level table. When the file does
    // not open nothing else changes.
    void SetDataPath(const OVString& strPath);
    OVString GetDataPath() const { return m_strDataPath; }
    // 1 when the last SetDataPath loaded a pyramid header and level table.
    unsigned char IsDataLoaded() const { return m_bDataLoaded; }
    const OVVRPHeader& GetVRPHeader() const { return m_vrpHeader; }
    // Extension of the records, without a dot.
    OVString GetTileFileExt() const { return m_strTileFileExt; }

    // Row and column (divided by the header's bag sizes) of (lon, lat) at a level; for a grid
    // type other than 0 both stay unchanged.
    void GetDestRC(int& nRow, int& nCol, double dLon, double dLat, int nLevel) const;

    // The record of (level, row, col) decoded; null when there is none or it does not decode.
    // The caller deletes the image.
    OVImageData* LoadImageData(int nLevel, int nRow, int nCol);

    // One pixel of 4 bytes (blue, green, red, alpha) at (lon, lat) from the tile of that level
    // (or the coarser tile that the tile cache holds for it; fromLevel is set to 1 only when the
    // pixel came from the requested level). False outside the world, outside the restriction,
    // without a tile, or from a tile held at level 0.
    unsigned char GetImageValue(int nLevel, double dLon, double dLat, int& nValue, unsigned char& bFromLevel,
                                unsigned char bAllowFallback);

private:
    class SamplingHooks;

    // Fractional tile position of (lon, lat) at a level, in tiles. Points a few ulps past the
    // world's east or north edge count as on the edge, and a point on the edge stays inside the
    // edge tile (its position is just below the tile count, so both the tile and the fraction
    // inside it, also of a coarser tile, are right).
    void GetColRow(double& dCol, double& dRow, double dLon, double dLat, int nLevel) const;
    // The restriction test of the samples (no tolerance).
    unsigned char IsInRestriction(double dLon, double dLat) const;
    // Builds the level table from the loaded header.
    unsigned char LoadIndexLevelInfo();

public:
    OVString m_strDataPath;
    OVVRPHeader m_vrpHeader;
    OVArray<OVLeveIndexlInfo> m_arrLevelIndexInfo;
    int m_nOneTileIndexSize;
    OVString m_strTileFileExt;

private:
    unsigned char m_bDataLoaded;
};

} // namespace OVC
