// OVChildMosaic: the child-to-parent step of the pyramid writers that build a coarser tile from
// the four finer tiles below it (the raster importer, the raster merger and the pyramid
// rebuilder). It loads the four children through the caller's loader, fits them to t x t, and
// composes them into one 2t x 2t mosaic that OVRasterFilter::Reduce2x2 turns into the parent;
// terrain children are read from their bags through the writer's bag cache.
//
// Ownership: the loader returns new images that the mosaic code owns (and deletes) from then on;
// the target mosaic belongs to the caller. Nothing is kept between calls.
#pragma once
#include <functional>
#include <memory>

namespace OVC {

class OVImageData;
class OVString;
class OVTerrainBagCodec;
class OVTerrainBagMemCache;
class OVTerrainData;
class OVTerrainTileBag;

class OVChildMosaic
{
public:
    // A child tile of (level, row, col), decoded; null when there is none. The caller of
    // LoadChildren owns what it returns.
    typedef std::function<OVImageData*(int nLevel, int nRow, int nCol)> ChildLoader;

    // The four children, in the order south-west, south-east, north-west, north-east.
    struct Children
    {
        std::unique_ptr<OVImageData> tiles[4];
        // At least one child, and at least one child of 4 bytes per pixel.
        bool bAny = false;
        bool bAny32 = false;
    };

    // (row, col) offsets of child k below its parent, which are also the mosaic quarter it fills
    // (quarter row 0 is the southern half, quarter column 0 the western half).
    static const int s_quarter[4][2];

    // A tile brought to nTileSize x nTileSize: one of another size is scaled (a reader may hand
    // back tiles of its own size). Null when it has no buffer of 3- or 4-byte pixels or does not
    // scale.
    static std::unique_ptr<OVImageData> FitTile(std::unique_ptr<OVImageData> pTile, int nTileSize);

    // Loads the children of (nLevel, nRow, nCol) at level nLevel + 1, each fitted to
    // nTileSize x nTileSize (a child of another size is scaled; one that cannot be is left out).
    static void LoadChildren(const ChildLoader& loader, int nLevel, int nRow, int nCol, int nTileSize,
                             Children& children);

    // The record of (level, row, col) (a tile, or a terrain bag by bag row and column) as new[]
    // bytes the caller frees; 0 when there is none.
    typedef std::function<unsigned char(int nLevel, int nRow, int nCol, unsigned char*& pData, unsigned int& nSize)>
        RecordLoader;
    typedef RecordLoader BagLoader;

    // The encoded records of the four children of one parent, in the order of s_quarter: read on
    // the thread that owns the pyramid file, decoded later on any thread.
    struct ChildRecords
    {
        std::unique_ptr<unsigned char[]> records[4];
        unsigned int sizes[4] = {0, 0, 0, 0};
    };

    // Reads the records of the children of (nLevel, nRow, nCol) at level nLevel + 1; a child
    // without a record is left empty.
    static void ReadChildRecords(const RecordLoader& loader, int nLevel, int nRow, int nCol, ChildRecords& records);

    // A child loader that decodes the children from records (by strExt), for LoadChildren of the
    // same parent. Each call decodes anew, so several loads of one parent may share the records,
    // which must outlive the loader.
    static ChildLoader DecodingLoader(const ChildRecords& records, const OVString& strExt, int nLevel, int nRow,
                                      int nCol);

    // Terrain tile (nLevel, nRow, nCol) of a pyramid of nBagRows x nBagCols bags, read through
    // cache: each bag record is read once per run, also when it holds no such tile, and expanded
    // with the caller's codec. The caller owns the tile returned; null when there is none.
    static OVTerrainData* LoadTerrainTile(OVTerrainBagMemCache& cache, const BagLoader& loader,
                                          OVTerrainBagCodec& codec, int nBagRows, int nBagCols, int nLevel, int nRow,
                                          int nCol);

    // A terrain tile of (level, row, col), owned by the caller from then on; null when there is none.
    typedef std::function<OVTerrainData*(int nLevel, int nRow, int nCol)> TerrainLoader;

    // The parent of the four terrain children of (nLevel, nRow, nCol) at level nLevel + 1, as a
    // nPosts x nPosts tile the caller owns. The children are pasted (nPosts - 1) posts apart into
    // mosaic ((2 nPosts - 1) posts a side, cleared first, missing children leaving zeros), so
    // neighbours share their edge posts and a later child's edge wins; the mosaic is then
    // resampled. bAny says whether any child was found; null when none was or the resampling
    // failed.
    static OVTerrainData* ReduceTerrainChildren(const TerrainLoader& loader, OVTerrainData& mosaic, int nPosts,
                                                int nLevel, int nRow, int nCol, bool& bAny);

    // The children of the tiles of one terrain bag of 4 x 4 tiles: the records of the 2 x 2 bags
    // below it, read on the thread that owns the pyramid file, and decoded later, each once, by
    // the one thread that works on the bag. Every child bag has exactly one parent bag, so no
    // bag is read twice.
    struct BagChildren
    {
        int nChildLevel = 0, nFirstBagRow = 0, nFirstBagCol = 0;
        std::unique_ptr<unsigned char[]> records[2][2];
        unsigned int sizes[2][2] = {{0, 0}, {0, 0}};
        std::unique_ptr<OVTerrainTileBag> bags[2][2];
        bool decoded[2][2] = {{false, false}, {false, false}};
    };
    // Reads the records of the bags below bag (nLevel, nBagRow, nBagCol); earlier contents go.
    static void ReadBagChildren(const BagLoader& loader, int nLevel, int nBagRow, int nBagCol, BagChildren& children);
    // A terrain loader for the child tiles of children's bag: a new tile from the child bag,
    // decoded on first use with codec; null for a tile outside it or a bag without a record.
    // children and codec must outlive the loader, and only one thread may use it at a time.
    static TerrainLoader BagChildLoader(BagChildren& children, OVTerrainBagCodec& codec);

    // Clears the 2t x 2t target (missing quarters stay zero: black, or clear with 4 bytes) and
    // copies each child into its quarter. A child of another pixel size is copied pixel by pixel
    // into the first bytes of each target pixel, with alpha 255.
    static void Compose(const Children& children, OVImageData& target, int nTileSize);
};

} // namespace OVC
