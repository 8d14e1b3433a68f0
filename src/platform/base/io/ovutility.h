// OVUtility: static helpers of the platform shared by the converters: the XML declaration of our
// documents, tile file types and their extensions, the VT grid level tables of pyramid files,
// the writers of the image (QIT) and terrain (QTT) cache description files, the terrain bag
// scale and the reading of projection files. Nothing is owned.
#pragma once
#include "ovarray.h"
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovlevelrecords.h"
#include "ovplatformtypes.h"
#include "ovstring.h"

#include <cstdint>

namespace OVC {

class OVAPI OVUtility
{
public:
    // Returned by GetTileFileTypeFromExt for an extension that is no tile file type.
    static constexpr int kUnknownTileFileType = TFT_Unknown;
    // Finest level of the VT grid that the level tables accept.
    static constexpr int kMaxGridLevel = 30;

    // "<?xml version=\"1.0\" encoding=\"GBK\"?>\n": the declaration that every document we write
    // starts with (OVMarkup::SetDoc).
    static OVString GetXmlFileHeader();

    // 0 "jpg", 1 "bmp", 2 "png", 3 "vmi", 4 "vbz" (terrain bags), without a dot; "" for other values.
    static OVString GetExtFromTileFileType(OVETileFileType eType);
    // The reverse, with or without a leading dot and regardless of case; "jpeg" is jpg. Other
    // extensions give TFT_Unknown (kUnknownTileFileType).
    static OVETileFileType GetTileFileTypeFromExt(const OVString& strExt);

    // Level table of a pyramid file on the VT lat/lon grid: arrTable is emptied and sized to
    // nEndLevel + 1; element L (nBeginLevel <= L <= nEndLevel) gets the inclusive rectangle of the
    // level, row = floor((lat + 180) / e) / nBagRows and col = floor((lon + 180) / e) / nBagCols of
    // the (west, south) and (east, north) corners of rcBounds (e = 360 / 2^L), and ullIndexPos,
    // the offset of its first 12-byte index entry: nIndexSizePos + 8 for the begin level (the
    // 64-bit index size field lies at nIndexSizePos, 180 in pyramid files), then each level after
    // the entries of the one before. Levels below the begin level stay zero. Bag sizes below 1
    // count as 1. Returns 0 with an empty table when begin > end, a level lies outside
    // 0..kMaxGridLevel, nIndexSizePos is negative or the index would not fit 64-bit offsets.
    static unsigned char CalcVTLatLonGridIndexLevelInfo(OVArray<OVLeveIndexlInfo>& arrTable, const OVRect2d& rcBounds,
                                                        int nBeginLevel, int nEndLevel, int nIndexSizePos,
                                                        int nBagRows, int nBagCols);
    // Number of index entries of those levels (the sum of the rectangles above); 0 for begin > end
    // or levels outside 0..kMaxGridLevel.
    static uint64_t CalcVTLatLonGridTotalTiles(const OVRect2d& rcBounds, int nBeginLevel, int nEndLevel, int nBagRows,
                                               int nBagCols);

    // The image cache description (QIT), root "DataDefine" with, in this order: "Name" (strName,
    // or the file title of strPath when empty), "Version" (nVersion, "%d"), "FileSize" (nTileSize),
    // "LocalPath" (strLocalPath, "./" when empty), "NetPath" (strNetPath, one blank when empty),
    // "FileExt" (strFileExt without a leading dot), "Range" with "west", "east", "south", "north"
    // ("%f" of the bounds' left, right, bottom, top) and "levelBegin", "levelEnd" ("%d").
    // 1 when the file was written.
    static unsigned char SaveQIT(const OVString& strPath, const OVSLevelBounds& levelBounds, const OVString& strFileExt,
                                 int nTileSize, int nVersion, const OVString& strName, const OVString& strLocalPath,
                                 const OVString& strNetPath);
    // The terrain cache description (QTT): as the QIT but with "BagSubRows" and "BagSubCols"
    // after "FileSize", and "FileExt" always "qttz" (the extension of the bag files).
    static unsigned char SaveQTT(const OVString& strPath, const OVSLevelBounds& levelBounds, int nTileSize,
                                 int nBagRows, int nBagCols, int nVersion, const OVString& strName,
                                 const OVString& strLocalPath, const OVString& strNetPath);

    // Scale that terrain bags store their 16-bit values with (stored = elevation x scale) for a
    // bag whose largest elevation magnitude is dMaxAbs: 1 while whole metres fit 16 bits, else
    // 32767 / dMaxAbs. Always finite and positive.
    static float CalcTerrainBagScale(double dMaxAbs);

    // Reads a projection file: a text file holding one WKT or PROJ definition (".prj" files and
    // the like). strText gets the definition, trimmed. 0, with strText empty, for a missing,
    // empty, binary or oversized file, or text that PROJ does not take as a coordinate system.
    static unsigned char ReadProjectFile(const OVString& strPath, OVString& strText);
};

} // namespace OVC
