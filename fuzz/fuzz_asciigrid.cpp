// ASCII grid files: read, then values at the corners, the edges, just outside and inside.
#include "fuzzsupport.h"
#include "ovdatasetterrainaccessor.h"
#include "ovterraindataset.h"
#include "ovtilesdata.h"

#include <cmath>
#include <memory>

using namespace OVC;

// Stores the input as a file, samples the grid read from it directly, then hands that grid to an
// accessor that samples one tile over the same bounds. Input that yields no file or no grid ends
// the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strPath = ovfuzz::InputFile("grid.asc", pData, nSize);
    if (strPath.empty())
        return 0;
    std::unique_ptr<OVTerrainDataset> pGrid(OVAscallGridPump::Read(strPath.c_str()));
    if (!pGrid)
        return 0;
    const OVRect2d rc = pGrid->GetBounds();
    // Besides both edges and the middle, nextafter gives the closest doubles just outside each
    // edge and just inside the right one, where rounding in a cell index would show.
    const double lons[] = {rc.left, rc.right, (rc.left + rc.right) / 2, std::nextafter(rc.left, -1e300),
                           std::nextafter(rc.right, 1e300), std::nextafter(rc.right, -1e300)};
    const double lats[] = {rc.bottom, rc.top, (rc.bottom + rc.top) / 2, std::nextafter(rc.bottom, -1e300),
                           std::nextafter(rc.top, 1e300), std::nextafter(rc.top, -1e300)};
    // Volatile keeps the sampled values in use, so the reads are not optimised away.
    volatile float fSum = 0.0f;
    for (double lon : lons)
        for (double lat : lats)
            fSum = fSum + pGrid->GetValue(lon, lat);
    // The grid source samples a tile over the grid, with a fill rectangle on it.
    OVDatasetTerrainAccessor source;
    // pGrid is null after release, so the code below works from the bounds copied into rc.
    source.SetDataset(pGrid.release());
    source.SetRectFilledIn(OVRect2d(rc.left, rc.top, (rc.left + rc.right) / 2, (rc.bottom + rc.top) / 2));
    source.SetSmoothRangeFilledIn((rc.right - rc.left) / 8);
    source.ComputeOrvaneStartLevel(33);
    source.ComputeOrvaneEndLevel(33);
    std::unique_ptr<OVTileSTerrain> pTile(source.GetTerrainTileAt(0, rc.top, rc.bottom, rc.left, rc.right, 9, 1.0f));
    return 0;
}
