// OVVRPHeader: the header record at the start of a VRP pyramid file (tile size and type, bag size,
// georeference, bounds in degrees, level range). Save writes it as a little-endian record of 120
// bytes (at most 180) that starts with the magic "OVRP" and the version; Load reads it back and
// refuses a record without the magic or with values no pyramid can have. The layout is described
// in docs/formats.md. A plain value: copying copies the whole header; it owns nothing.
#pragma once
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovplatformtypes.h"

namespace OVC {

class OVStream;

class OVAPI OVVRPHeader
{
public:
    // Bytes that Save writes.
    static constexpr int RecordSize = 120;

    OVVRPHeader();

    // (west, north, east, south) from and to a rectangle (left, top, right, bottom).
    void SetBounds(const OVRect2d& rcBounds);
    OVRect2d GetBounds() const;
    // Clamps west and east into [-180, 180] and south and north into [-90, 90].
    void ClampLatLonBounds();
    // The bounds in degrees and the level range, as the pyramid writers' range setters take them.
    void SetRange(double dWest, double dSouth, double dEast, double dNorth, int nBeginLevel, int nEndLevel);
    // The six values of m_dL0TileInfo, in order.
    void SetL0TileInfo(double d0, double d1, double d2, double d3, double d4, double d5);

    // Writes the record at the stream's start; 1 when every byte was written.
    unsigned char Save(OVStream& stream) const;
    // Reads the record at the stream's start; 0 (the header unchanged) for a short record, a
    // missing magic or impossible values (tile size, bag size, tile type, levels, bounds).
    unsigned char Load(OVStream& stream);

public:
    int m_nVersion;                         // 1
    int m_nTileSampleSize;                  // 256: tile edge in pixels, or posts per terrain tile side
    OVETileFileType m_eTileFileType;        // 3 (vmi)
    int m_nBagSubRows;                      // 1: tiles per bag in rows
    int m_nBagSubCols;                      // 1: tiles per bag in columns
    OVEGeoReferenceType m_eGeoReferenceType; // 1 (latitude/longitude)
    OVEGeoGridType m_eGeoGridType;          // 0 (VT latitude/longitude grid)
    double m_dL0TileInfo[6];                // stored, never read; 0
    double m_dWest;                         // -180
    double m_dSouth;                        // -90
    double m_dEast;                         // 180
    double m_dNorth;                        // 90
    int m_nBeginLevel;                      // 0
    int m_nEndLevel;                        // 0
};

} // namespace OVC
