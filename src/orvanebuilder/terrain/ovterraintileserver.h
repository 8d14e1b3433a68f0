// OVTerrainTileServer: describes one source pyramid of raw 16-bit terrain tiles in the NASA
// layout (tile edge L0 / 2^n degrees at level n, rows from -90, columns from -180, files
// "<dir>/<level>/<row>/<row>_<col>.<ext>" with four-digit numbers) and finds the file that holds
// a point, falling back to coarser levels. It owns nothing but its texts; it cannot be copied.
#pragma once
#include "ovexport.h"
#include "ovstring.h"

namespace OVC {

class OVTileSTerrain;

class OVAPI OVTerrainTileServer
{
public:
    OVTerrainTileServer();
    OVTerrainTileServer(const OVString& strUrlTemplate, double dL0TileSizeDeg, int nTileSampleSize,
                        const OVString& strTileExt, int nLevelCount, const OVString& strDataDir,
                        const OVString& strDataType, int nBeginLevel, int nEndLevel, double dNorth, double dSouth,
                        double dWest, double dEast);
    virtual ~OVTerrainTileServer();
    OVTerrainTileServer(const OVTerrainTileServer&) = delete;
    OVTerrainTileServer& operator=(const OVTerrainTileServer&) = delete;

    double GetNorth() const { return m_dNorth; }
    double GetSouth() const { return m_dSouth; }
    double GetWest() const { return m_dWest; }
    double GetEast() const { return m_dEast; }
    int GetBeginLevel() const { return m_nBeginLevel; }
    int GetEndLevel() const { return m_nEndLevel; }
    int GetSampleSize() const { return m_nTileSampleSize; }
    double GetL0TileSizeDeg() const { return m_dL0TileSizeDeg; }
    OVString GetDataType() const { return m_strDataType; }

    // Tile edge in degrees at a source level: L0 / 2^level.
    double GetTileSize(int nLevel) const;
    // Path of the file of tile (level, row, col) below the data directory.
    OVString GetTilePath(int nLevel, int nRow, int nCol) const;
    // Source level to read for a request of that many posts per degree, within 0 .. end level.
    int ComputeRequestLevel(double dPostsPerDegree) const;
    // New record describing the file that holds (lat, lon) at `level` or the nearest coarser level
    // that has a file of exactly S x S x 2 bytes; never null, no samples loaded. The caller owns it.
    OVTileSTerrain* GetTileSTerrain(double dLat, double dLon, int nLevel) const;

private:
    OVString m_strUrlTemplate;
    double m_dL0TileSizeDeg;
    int m_nTileSampleSize;
    // Kept from the constructor; nothing reads it.
    [[maybe_unused]] int m_nLevelCount;
    OVString m_strTileExt;
    OVString m_strDataDir;
    OVString m_strDataType;
    int m_nBeginLevel;
    int m_nEndLevel;
    double m_dNorth;
    double m_dSouth;
    double m_dWest;
    double m_dEast;
};

} // namespace OVC
