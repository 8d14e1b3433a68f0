// OVNasaCaheImageAccessor: image tile source over a tile directory in the NASA layout (level-0
// tile size L0 degrees, edge L0 / 2^n at level n, rows from latitude -90, columns from -180,
// files root/level/RRRR/RRRR_CCCC.ext), described by a NASA description file (OVNasaDescription).
// It samples the source level whose resolution matches the requested scene level. Owns its
// strings and (through the base) its tile cache; hand it to a converter, which then owns it.
#pragma once
#include "ovfilecaheimageaccessor.h"

namespace OVC {

class OVAPI OVNasaCaheImageAccessor : public OVFileCaheImageAccessor
{
public:
    OVNasaCaheImageAccessor();
    ~OVNasaCaheImageAccessor() override;

    void SetCachePath(const OVString& strPath) { m_strCachePath = strPath; }
    OVString GetCachePath() const { return m_strCachePath; }
    void SetL0TileSize(double dSize) { m_dL0TileSize = dSize; }
    double GetL0TileSize() const { return m_dL0TileSize; }
    int GetFileSize() const { return m_nFileSize; }
    OVString GetTileFileExt() const { return m_strTileFileExt; }

    // Reads the description file: name, tile edge in pixels, extension, level-0 tile size, the
    // Range edges as bounds, and the tile folder. A file that does not load or has no
    // "DataDefine" changes nothing; absent elements leave their fields as they were.
    void OpenDataset(const OVString& strPath);

    unsigned char GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth, double dWest,
                               double dEast, int nSize, unsigned char bAllowFallback) override;
    unsigned char GetImageData(OVImageData* pImage, int nLevel, int nRow, int nCol, int nSize,
                               unsigned char bAllowFallback) override;
    int ComputeOrvaneEndLevel(int n) override;
    int ComputeOrvaneStartLevel(int n) override;

    // Source level read for a scene level with tiles of nSize samples; 0 when the file size is not
    // known (FileSize 0 or missing); -1 when the level-0 tile size is not positive (no data then).
    int GetSourceLevel(int nSceneLevel, int nSize) const;
    OVString GetTileFilePath(int nLevel, int nRow, int nCol) const;

private:
    class SamplingHooks;

public:
    OVString m_strCachePath;
    double m_dL0TileSize;
    int m_nFileSize;
    OVString m_strTileFileExt;
};

} // namespace OVC
