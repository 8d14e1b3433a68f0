/*
 * Turns a geographic point into a record that names the raw terrain file to read for it.
 * ComputeRequestLevel picks a level from a wanted post density, and GetTileSTerrain searches from
 * a given level toward level 0, building each candidate with GetTileSize and GetTilePath. Files
 * are only checked for presence, kind and size here. The methods read settings fixed at
 * construction and change none of them.
 */
#include "ovterraintileserver.h"

#include "ovfile.h"
#include "ovmath.h"
#include "ovtilesdata.h"

#include <cmath>
#include <cstdint>

namespace OVC {

OVTerrainTileServer::OVTerrainTileServer()
    : m_dL0TileSizeDeg(0.0), m_nTileSampleSize(0), m_nLevelCount(0), m_nBeginLevel(0), m_nEndLevel(0),
      m_dNorth(90.0), m_dSouth(-90.0), m_dWest(-180.0), m_dEast(180.0)
{
}

OVTerrainTileServer::OVTerrainTileServer(const OVString& strUrlTemplate, double dL0TileSizeDeg, int nTileSampleSize,
                                         const OVString& strTileExt, int nLevelCount, const OVString& strDataDir,
                                         const OVString& strDataType, int nBeginLevel, int nEndLevel, double dNorth,
                                         double dSouth, double dWest, double dEast)
    : m_strUrlTemplate(strUrlTemplate), m_dL0TileSizeDeg(dL0TileSizeDeg), m_nTileSampleSize(nTileSampleSize),
      m_nLevelCount(nLevelCount), m_strTileExt(strTileExt), m_strDataDir(strDataDir), m_strDataType(strDataType),
      m_nBeginLevel(nBeginLevel), m_nEndLevel(nEndLevel), m_dNorth(dNorth), m_dSouth(dSouth), m_dWest(dWest),
      m_dEast(dEast)
{
    // GetTilePath writes its own dot before the extension, so one passed in here would be doubled.
    m_strTileExt.Replace(".", "");
}

OVTerrainTileServer::~OVTerrainTileServer() = default;

double OVTerrainTileServer::GetTileSize(int nLevel) const
{
    return std::ldexp(m_dL0TileSizeDeg, -nLevel);
}

OVString OVTerrainTileServer::GetTilePath(int nLevel, int nRow, int nCol) const
{
    // The precision pads to at least four digits: level 2, row 7, column 31 gives
    // "2/0007/0007_0031" below the data directory.
    return OVString().Format("%s/%d/%0.4d/%0.4d_%0.4d.%s", m_strDataDir.c_str(), nLevel, nRow, nRow, nCol,
                             m_strTileExt.c_str());
}

// Rounds up, so the level is at least as dense as asked unless the end level caps it. With L0 =
// 36, S = 150 and 10 posts per degree: 150 / 36 is 4.17, 10 / 4.17 is 2.4, its log2 is 1.26, so
// level 2, whose 9-degree tiles hold 16.7 posts per degree.
int OVTerrainTileServer::ComputeRequestLevel(double dPostsPerDegree) const
{
    // ceil(log2(ppd * L0 / S)), written as the natural logarithm of ppd over S / L0.
    const double dLevel = std::ceil(std::log(dPostsPerDegree / (m_nTileSampleSize / m_dL0TileSizeDeg)) / std::log(2.0));
    if (!(dLevel >= 0.0)) // negative, or not a number
        return 0;
    // Compared as a double because converting an infinite or oversized value to int is undefined.
    if (dLevel > static_cast<double>(m_nEndLevel))
        return m_nEndLevel;
    return static_cast<int>(dLevel);
}

OVTileSTerrain* OVTerrainTileServer::GetTileSTerrain(double dLat, double dLon, int nLevel) const
{
    const uint64_t nExpectedSize = static_cast<uint64_t>(m_nTileSampleSize) * m_nTileSampleSize * 2;
    int nFoundLevel = -1, nFoundRow = 0, nFoundCol = 0;
    OVString strPath;
    // Row and column are worked out anew at each level, since the tile edge doubles with each step
    // down.
    for (int n = nLevel; n >= 0; --n) {
        const double t = GetTileSize(n);
        const int nRow = OVMath::GetRowFromLatDNasa(dLat, t);
        const int nCol = OVMath::GetColFromLonDNasa(dLon, t);
        const OVString strCandidate = GetTilePath(n, nRow, nCol);
        OVFile::OVFileStatus status;
        // A directory or a file of another length, such as a truncated one, counts as absent and
        // the search goes on to the next coarser level.
        if (OVFile::IsExist(strCandidate) && OVFile::GetStatus(strCandidate, status) && !status.m_bDirectory &&
            status.m_size == nExpectedSize) {
            nFoundLevel = n;
            nFoundRow = nRow;
            nFoundCol = nCol;
            strPath = strCandidate;
            break;
        }
    }

    OVTileSTerrain* pTile = new OVTileSTerrain();
    const double tReq = GetTileSize(nLevel);
    pTile->m_nRequestLevel = nLevel;
    pTile->m_nRequestRow = OVMath::GetRowFromLatDNasa(dLat, tReq);
    pTile->m_nRequestCol = OVMath::GetColFromLonDNasa(dLon, tReq);
    pTile->m_dRequestSouth = pTile->m_nRequestRow * tReq - 90.0;
    pTile->m_dRequestNorth = pTile->m_dRequestSouth + tReq;
    pTile->m_dRequestWest = pTile->m_nRequestCol * tReq - 180.0;
    pTile->m_dRequestEast = pTile->m_dRequestWest + tReq;

    // Without a usable file the record describes the requested tile itself, and its tile name
    // stays empty.
    if (nFoundLevel < 0) {
        nFoundLevel = nLevel;
        nFoundRow = pTile->m_nRequestRow;
        nFoundCol = pTile->m_nRequestCol;
    }
    pTile->SetLevel(nFoundLevel);
    pTile->SetRow(nFoundRow);
    pTile->SetCol(nFoundCol);
    pTile->SetTileName(strPath);
    pTile->SetSampleSize(m_nTileSampleSize);
    if (nFoundLevel == nLevel) {
        pTile->SetSouth(pTile->m_dRequestSouth);
        pTile->SetNorth(pTile->m_dRequestNorth);
        pTile->SetWest(pTile->m_dRequestWest);
        pTile->SetEast(pTile->m_dRequestEast);
    } else {
        // A coarser file covers more than the request, so its bounds come from its own edge: row 5
        // of 18-degree tiles spans latitudes 0 to 18.
        const double t = GetTileSize(nFoundLevel);
        pTile->SetSouth(nFoundRow * t - 90.0);
        pTile->SetNorth(nFoundRow * t - 90.0 + t);
        pTile->SetWest(nFoundCol * t - 180.0);
        pTile->SetEast(nFoundCol * t - 180.0 + t);
    }
    return pTile;
}

} // namespace OVC
