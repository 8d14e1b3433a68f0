// OVTerrainAccessorFile: terrain source over a directory of raw 16-bit elevation tiles in the
// NASA layout (S x S little-endian samples per file, row 0 at the north edge), described by an
// XML description file (root "DataDefine"). A tile missing on disk is fetched over HTTP or HTTPS
// from the description's NetPath when it is asked for directly (GetLocalPath, GetTerrainTile); a
// NetPath of blanks only (as the cache descriptions write " ") counts as none: no download;
// a failed download leaves an empty marker file (the tile's path with extension "dat") that
// stops later attempts. Sampling, level rules and fill settings are the base class's.
// The source owns its tile server (through the base) and its two work buffers.
//
// Descriptions are outside input: a description without a usable FileSize (2 .. 4096), L0LonDeg
// (> 0), level window (0 <= levelBegin <= levelEnd <= 30) or FileExt (1 to 8 letters or digits,
// a leading dot allowed), or with a relative LocalPath that leads out of the description's folder
// (also through a link), gives a source with no data that never creates, fetches or writes
// anything. An absolute LocalPath is the host's own choice and is taken as written.
#pragma once
#include "ovexport.h"
#include "ovstring.h"
#include "ovterrainaccessor.h"

#include <memory>

namespace OVC {

class OVAPI OVTerrainAccessorFile : public OVTerrainAccessor
{
public:
    static constexpr int kResampledSize = 33;
    static constexpr int kMaxFileSize = 4096;
    static constexpr int kMaxLevel = 30;

    OVTerrainAccessorFile();
    ~OVTerrainAccessorFile() override;

    // Reads the description file and creates the tile server (see the class comment).
    void OpenDataset(const OVString& strPath);
    // Local path of a source tile, downloading it when missing; empty when it cannot be had.
    OVString GetLocalPath(int nLevel, int nRow, int nCol);
    // 33 x 33 grid of the source tile (row 0 north), owned by the source and overwritten by the
    // next call; null when the tile cannot be had or its file is not exactly S x S x 2 bytes.
    short* GetTerrainTile(int nLevel, int nRow, int nCol) override;
    // Reads S x S samples of a tile file into the source tile buffer; 0 when the file does not
    // open or is not exactly S x S x 2 bytes (the buffer is then not a tile).
    unsigned char ReadTerrainFile(OVString strPath);
    // Reduces the source tile buffer to the 33 x 33 grid (nearest sample).
    void ResampleActualTerrainData();
    // New S x S array of a local tile file (the caller owns it); null without a tile server, a
    // local file, or when the file is not exactly S x S x 2 bytes.
    short* GetTerrainTileData(int nLevel, int nRow, int nCol) override;

    OVString GetNetPath() const { return m_strNetPath; }
    OVString GetFileExt() const { return m_strFileExt; }
    int GetFileSize() const { return m_nFileSize; }
    int GetLevelBegin() const { return m_nLevelBegin; }
    int GetLevelEnd() const { return m_nLevelEnd; }
    OVString GetDataDir() const { return m_strDataDir; }
    double GetL0LonDeg() const { return m_dL0LonDeg; }
    double GetNorth() const { return m_dNorth; }
    double GetSouth() const { return m_dSouth; }
    double GetWest() const { return m_dWest; }
    double GetEast() const { return m_dEast; }

private:
    bool DescriptionUsable() const;
    // Makes the two work buffers on first use (and the source tile buffer anew when the tile
    // size changed), so the public readers work in any order.
    void EnsureWorkBuffers();
    bool PathInsideDataDir(const OVString& strPath) const;
    OVString MakeURL(int nLevel, int nRow, int nCol) const;

    OVString m_strNetPath;
    OVString m_strFileExt;
    int m_nFileSize;
    int m_nLevelBegin;
    int m_nLevelEnd;
    OVString m_strDataDir;
    double m_dNorth;
    double m_dSouth;
    double m_dWest;
    double m_dEast;
    double m_dL0LonDeg;
    double m_dL0LatDeg;
    std::unique_ptr<short[]> m_pResampledTile;
    std::unique_ptr<short[]> m_pActualTile;
    int m_nActualSize;
    int m_nAllocatedActualSize;
};

} // namespace OVC
