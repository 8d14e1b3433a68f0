#include "ovchildmosaic.h"

#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovstring.h"
#include "ovrasterfilter.h"
#include "ovterrainbagmemcache.h"
#include "ovterraindata.h"
#include "ovterraintilebag.h"

#include <algorithm>
#include <cstring>

namespace OVC {

namespace {

void ComposeChild(const OVImageData& child, OVImageData& target, int nQuarterRow, int nQuarterCol, int nTileSize)
{
    const int nChildPixel = child.GetPixelSize();
    const int nTargetPixel = target.GetPixelSize();
    const size_t nChildRowBytes = static_cast<size_t>(nTileSize) * nChildPixel;
    const size_t nTargetRowBytes = static_cast<size_t>(2 * nTileSize) * nTargetPixel;
    const unsigned char* pSrc = child.GetData();
    unsigned char* pDst = target.GetData() + static_cast<size_t>(nQuarterRow) * nTileSize * nTargetRowBytes +
                          static_cast<size_t>(nQuarterCol) * nTileSize * nTargetPixel;
    for (int i = 0; i < nTileSize; ++i, pSrc += nChildRowBytes, pDst += nTargetRowBytes) {
        if (nChildPixel == nTargetPixel) {
            std::memcpy(pDst, pSrc, nChildRowBytes);
            continue;
        }
        // Pixel sizes are 3 and 4, so three bytes are copied a pixel, without a call per pixel.
        for (int c = 0; c < nTileSize; ++c) {
            const unsigned char* s = pSrc + static_cast<size_t>(c) * nChildPixel;
            unsigned char* d = pDst + static_cast<size_t>(c) * nTargetPixel;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            if (nTargetPixel == 4)
                d[3] = 255;
        }
    }
}

} // namespace

const int OVChildMosaic::s_quarter[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

std::unique_ptr<OVImageData> OVChildMosaic::FitTile(std::unique_ptr<OVImageData> pTile, int nTileSize)
{
    if (!pTile || pTile->GetData() == nullptr || pTile->GetWidth() < 1 || pTile->GetHeight() < 1 ||
        (pTile->GetPixelSize() != 3 && pTile->GetPixelSize() != 4))
        return nullptr;
    if (pTile->GetWidth() == nTileSize && pTile->GetHeight() == nTileSize)
        return pTile;
    return std::unique_ptr<OVImageData>(pTile->GetScaleImage(nTileSize, nTileSize, 1, OVRasterFilter::Box));
}

void OVChildMosaic::LoadChildren(const ChildLoader& loader, int nLevel, int nRow, int nCol, int nTileSize,
                                 Children& children)
{
    children.bAny = false;
    children.bAny32 = false;
    for (int k = 0; k < 4; ++k) {
        children.tiles[k] = FitTile(std::unique_ptr<OVImageData>(
                                         loader(nLevel + 1, 2 * nRow + s_quarter[k][0], 2 * nCol + s_quarter[k][1])),
                                     nTileSize);
        if (children.tiles[k]) {
            children.bAny = true;
            children.bAny32 = children.bAny32 || children.tiles[k]->GetPixelSize() == 4;
        }
    }
}

void OVChildMosaic::ReadChildRecords(const RecordLoader& loader, int nLevel, int nRow, int nCol, ChildRecords& records)
{
    for (int k = 0; k < 4; ++k) {
        unsigned char* pData = nullptr;
        unsigned int nSize = 0;
        const bool bRead = loader(nLevel + 1, 2 * nRow + s_quarter[k][0], 2 * nCol + s_quarter[k][1], pData, nSize) != 0;
        records.records[k].reset(bRead ? pData : nullptr);
        records.sizes[k] = bRead && pData != nullptr ? nSize : 0;
        if (!bRead)
            delete[] pData;
    }
}

OVChildMosaic::ChildLoader OVChildMosaic::DecodingLoader(const ChildRecords& records, const OVString& strExt,
                                                         int nLevel, int nRow, int nCol)
{
    return [&records, &strExt, nLevel, nRow, nCol](int nChildLevel, int nChildRow, int nChildCol) -> OVImageData* {
        const int dr = nChildRow - 2 * nRow, dc = nChildCol - 2 * nCol;
        if (nChildLevel != nLevel + 1 || dr < 0 || dr > 1 || dc < 0 || dc > 1)
            return nullptr;
        // s_quarter lists the children row by row.
        const int k = 2 * dr + dc;
        if (!records.records[k] || records.sizes[k] == 0)
            return nullptr;
        return OVImgUtility::LoadImageData(records.records[k].get(), records.sizes[k], strExt, 1);
    };
}

void OVChildMosaic::ReadBagChildren(const BagLoader& loader, int nLevel, int nBagRow, int nBagCol, BagChildren& children)
{
    children.nChildLevel = nLevel + 1;
    children.nFirstBagRow = 2 * nBagRow;
    children.nFirstBagCol = 2 * nBagCol;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            unsigned char* pData = nullptr;
            unsigned int nSize = 0;
            const bool bRead = loader(nLevel + 1, 2 * nBagRow + i, 2 * nBagCol + j, pData, nSize) != 0;
            children.records[i][j].reset(pData);
            children.sizes[i][j] = bRead && pData != nullptr ? nSize : 0;
            children.bags[i][j].reset();
            children.decoded[i][j] = false;
        }
}

OVChildMosaic::TerrainLoader OVChildMosaic::BagChildLoader(BagChildren& children, OVTerrainBagCodec& codec)
{
    constexpr int nBagTiles = 4;
    return [&children, &codec](int nChildLevel, int nChildRow, int nChildCol) -> OVTerrainData* {
        const int i = nChildRow / nBagTiles - children.nFirstBagRow, j = nChildCol / nBagTiles - children.nFirstBagCol;
        if (nChildLevel != children.nChildLevel || nChildRow < 0 || nChildCol < 0 || i < 0 || i > 1 || j < 0 || j > 1)
            return nullptr;
        if (!children.decoded[i][j]) {
            // As the bag cache does: a record that does not load gives no tile, and is loaded once.
            children.decoded[i][j] = true;
            if (children.sizes[i][j] > 0) {
                children.bags[i][j].reset(new OVTerrainTileBag(nChildLevel, children.nFirstBagRow + i,
                                                               children.nFirstBagCol + j));
                if (children.bags[i][j]->Load(children.records[i][j].get(), children.sizes[i][j]))
                    children.bags[i][j]->UnCompressData(codec);
            }
            children.records[i][j].reset();
        }
        OVTerrainTileBag* pBag = children.bags[i][j].get();
        return pBag != nullptr ? pBag->GetTerrainData(nChildRow % nBagTiles, nChildCol % nBagTiles) : nullptr;
    };
}

OVTerrainData* OVChildMosaic::LoadTerrainTile(OVTerrainBagMemCache& cache, const BagLoader& loader,
                                              OVTerrainBagCodec& codec, int nBagRows, int nBagCols, int nLevel,
                                              int nRow, int nCol)
{
    nBagRows = std::max(1, nBagRows);
    nBagCols = std::max(1, nBagCols);
    const int nBagRow = nRow / nBagRows, nBagCol = nCol / nBagCols;
    const int nSubRow = nRow % nBagRows, nSubCol = nCol % nBagCols;
    if (OVTerrainTileBag* pCached = cache.GetTerrainTileBag(nLevel, nBagRow, nBagCol))
        return pCached->GetTerrainData(nSubRow, nSubCol);
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (!loader(nLevel, nBagRow, nBagCol, pData, nSize)) {
        delete[] pData;
        return nullptr;
    }
    std::unique_ptr<OVTerrainTileBag> pBag(new OVTerrainTileBag(nLevel, nBagRow, nBagCol));
    if (pBag->Load(pData, nSize))
        pBag->UnCompressData(codec);
    delete[] pData;
    OVTerrainData* pTile = pBag->GetTerrainData(nSubRow, nSubCol);
    if (pTile != nullptr)
        pBag->ReleaseCompressedData();
    // Cached also when it holds no such tile, so a bad record is read only once.
    cache.AddToCache(pBag.release());
    return pTile;
}

OVTerrainData* OVChildMosaic::ReduceTerrainChildren(const TerrainLoader& loader, OVTerrainData& mosaic, int nPosts,
                                                    int nLevel, int nRow, int nCol, bool& bAny)
{
    std::unique_ptr<OVTerrainData> children[4];
    bAny = false;
    for (int k = 0; k < 4; ++k) {
        children[k].reset(loader(nLevel + 1, 2 * nRow + s_quarter[k][0], 2 * nCol + s_quarter[k][1]));
        bAny = bAny || children[k] != nullptr;
    }
    if (!bAny)
        return nullptr;
    mosaic.ZeroAll();
    for (int k = 0; k < 4; ++k) {
        if (children[k])
            mosaic.CopyRasterData(s_quarter[k][0] * (nPosts - 1), s_quarter[k][1] * (nPosts - 1), children[k].get());
    }
    return mosaic.GetBResampleTerrain(nPosts, nPosts, 0.0, 1);
}

void OVChildMosaic::Compose(const Children& children, OVImageData& target, int nTileSize)
{
    std::memset(target.GetData(), 0, target.GetSize());
    for (int k = 0; k < 4; ++k) {
        if (children.tiles[k])
            ComposeChild(*children.tiles[k], target, s_quarter[k][0], s_quarter[k][1], nTileSize);
    }
}

} // namespace OVC
