// A terrain bag's byte form: load, expand, read every post and tile, serialise and load again.
#include "fuzzsupport.h"
#include "ovterraindata.h"
#include "ovterraintilebag.h"

#include <memory>
#include <vector>

using namespace OVC;

// Loads a bag, reads around its edges once expanded, then serialises it and loads the result.
// Serialising also runs when expansion fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    OVTerrainTileBag bag;
    if (!bag.Load(pData, static_cast<unsigned int>(nSize)))
        return 0;
    if (bag.UnCompressData()) {
        // Starts one row before the bag and stops one past it or after four rows: first row 4 with
        // 8 rows gives 3, 4, 5, 6.
        for (int r = bag.m_nFirstSubRow - 1; r <= bag.m_nFirstSubRow + bag.m_nSubRows && r < bag.m_nFirstSubRow + 3; ++r)
            for (int c = bag.m_nFirstSubCol - 1; c <= bag.m_nFirstSubCol + bag.m_nSubCols && c < bag.m_nFirstSubCol + 3;
                 ++c) {
                // The second index mirrors p, so -1 pairs with m_nTileSize, and both fall outside
                // together.
                for (int p : {-1, 0, bag.m_nTileSize - 1, bag.m_nTileSize})
                    bag.GetValue(r, c, p, bag.m_nTileSize - 1 - p);
                std::unique_ptr<OVTerrainData> tile(bag.GetTerrainData(r, c));
            }
    }
    const std::vector<unsigned char> bytes = bag.Serialize();
    OVTerrainTileBag again;
    if (!bytes.empty())
        again.Load(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return 0;
}
