// OVDatasetTerrainAccessor: terrain source over an elevation grid held in memory
// (OVTerrainDataset, owned). Tiles are sampled by bilinear interpolation of the grid. The fill
// rectangle is flattened to the elevation at its centre, and a blend band of the smooth range's
// width around it ramps linearly from that elevation to the terrain; both are clipped to the
// grid's bounds, and a fill rectangle that misses the grid has no band either. The restriction flag
// and rectangle are not used; there is no tile server.
#pragma once
#include "ovexport.h"
#include "ovterrainaccessor.h"

namespace OVC {

class OVTerrainDataset;

class OVAPI OVDatasetTerrainAccessor : public OVTerrainAccessor
{
public:
    OVDatasetTerrainAccessor();
    ~OVDatasetTerrainAccessor() override;

    // Deletes the previous dataset and takes over the new one (null allowed).
    void SetDataset(OVTerrainDataset* pDataset);
    OVTerrainDataset* GetDataset() const { return m_pDataset; }

    // No raw source tiles: both return null.
    short* GetTerrainTile(int nLevel, int nRow, int nCol) override;
    short* GetTerrainTileData(int nLevel, int nRow, int nCol) override;
    // New tile of size x size posts sampled from the grid (returned even when every post is 0),
    // or null without a dataset, when the request does not meet the grid's bounds or for fewer
    // than 2 or more than 4097 posts a side.
    OVTileSTerrain* GetTerrainTileAt(int nLevel, double dNorth, double dSouth, double dWest, double dEast, int nSize,
                                     float fScale) override;
    int ComputeOrvaneEndLevel(int nPosts) override;
    int ComputeOrvaneStartLevel(int nPosts) override;
    void SetRectFilledIn(const OVRect2d& rc) override;
    void SetSmoothRangeFilledIn(double dRange) override;

private:
    void ClipToDataset();
    // Elevation x scale of one post, with the fill rectangle and its blend band applied.
    double PostValue(double dLon, double dLat, double dFill, float fScale) const;

    OVTerrainDataset* m_pDataset;
};

} // namespace OVC
