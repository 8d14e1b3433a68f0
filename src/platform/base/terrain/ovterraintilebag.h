// OVTerrainTileBag: a block of terrain tiles stored together, the unit of the terrain cache
// (.qttz files) and of VRP terrain records. A bag holds the tiles of a rectangle of
// m_nSubRows x m_nSubCols tiles starting at (m_nFirstSubRow, m_nFirstSubCol) inside its bag
// cell; each tile is m_nTileSize x m_nTileSize signed 16-bit posts, row 0 at the south edge;
// tiles follow each other row-major (sub-rows south to north, sub-columns west to east). A stored
// value is elevation x m_fScale.
//
// Ownership: a writer lends m_pData (and sets it back to null before the bag dies); the bag owns
// the compressed bytes (m_pCompressedData) and the data it expands itself (UnCompressData,
// GetValue, SetValue, GetTerrainData), to which m_pData then points.
//
// Byte form (Save/Load, documented in docs/formats.md): a 60-byte little-endian header that
// starts with the magic "OVTB", then m_nCompressedSize bytes of compressed posts. A bag without
// compressed data serialises as the single int32 0, which Load reads as an empty bag.
#pragma once
#include "ovexport.h"
#include "ovplatformtypes.h"
#include "ovterraindata.h"

#include <cstdint>
#include <vector>

namespace OVC {

class OVStream;
class OVTerrainBagCodec;

class OVAPI OVTerrainTileBag
{
public:
    static constexpr int kHeaderSize = 60;
    static constexpr uint32_t kVersion = 1;
    // Limits that Load checks before it trusts a size.
    static constexpr int kMaxTileSize = 1025;
    static constexpr int kMaxSubTiles = 64;
    static constexpr int kMaxDataSize = 64 * 1024 * 1024;

    OVTerrainTileBag();
    OVTerrainTileBag(int nLevel, int nBagRow, int nBagCol);
    virtual ~OVTerrainTileBag();
    OVTerrainTileBag(const OVTerrainTileBag&) = delete;
    OVTerrainTileBag& operator=(const OVTerrainTileBag&) = delete;

    // Compresses m_nDataSize bytes of m_pData (0 none, 1 zlib) into the bag's own buffer and
    // records the type in m_eCompressType. 0 when there is no data or the type is unknown. A
    // writer of many bags passes its codec, so that the compressor is made once.
    unsigned char CompressData(TerrainCompressType eType, OVTerrainBagCodec& codec);
    unsigned char CompressData(TerrainCompressType eType);
    unsigned char CompressData(int nType) { return CompressData(static_cast<TerrainCompressType>(nType)); }
    // Expands the compressed bytes into data the bag owns; m_pData points to it afterwards.
    // 0 for an empty bag or bytes that do not expand to exactly m_nDataSize bytes. The accessors
    // below expand on demand with a codec of their own; a reader of many bags expands each
    // first with its codec.
    unsigned char UnCompressData(OVTerrainBagCodec& codec);
    unsigned char UnCompressData();
    // Frees the compressed copy; expanded data stays.
    void ReleaseCompressedData();

    // Writes the byte form at the stream's position (at most m_nCompressedSize + 64 bytes).
    unsigned char Save(OVStream& stream) const;
    // Reads a byte form from the stream's position. Level, bag row and bag column keep the
    // values of the constructor. 0 (and an empty bag) for anything malformed or truncated.
    unsigned char Load(OVStream& stream);
    unsigned char Load(const unsigned char* pBytes, unsigned int nSize);
    // The byte form as one buffer.
    std::vector<unsigned char> Serialize() const;

    // Elevation (stored value / scale) of post (nPostRow, nPostCol), row 0 south, of the tile at
    // absolute sub-row and sub-column of the bag cell; 0 outside the held sub-range.
    double GetValue(int nSubRow, int nSubCol, int nPostRow, int nPostCol);
    // Stores elevation x scale, rounded half away from zero and saturated to 16 bits.
    void SetValue(int nSubRow, int nSubCol, int nPostRow, int nPostCol, double dElevation);
    // New float grid (format 4) of one tile's elevations (unscaled), row 0 south; null outside
    // the sub-range or when the data cannot be expanded. The caller deletes it.
    OVTerrainData* GetTerrainData(int nSubRow, int nSubCol);

    // What posts are divided by to give elevations: the scale, or 1 when it is 0 or not finite.
    double ScaleOrOne() const;

    // A value as a stored post: rounded half away from zero and saturated to 16 bits (NaN gives 0),
    // so that a scaled peak never wraps to a wrong height; the rounding of every 16-bit grid.
    // Inline: samplers call it for every post.
    static short RoundToPost(double dValue) { return OVTerrainData::ToInt16Value(dValue); }

    // 1 when the bag holds no tiles (an empty bag).
    unsigned char IsEmpty() const { return (m_nSubRows <= 0 || m_nSubCols <= 0) ? 1 : 0; }

    int m_nSubRows = 0;
    int m_nSubCols = 0;
    int m_nFirstSubRow = 0;
    int m_nFirstSubCol = 0;
    enumRasterDataFromat m_eDataFormat = RDF_Int16;
    float m_fScale = 1.0f;
    TerrainCompressType m_eCompressType = TCT_Zlib;
    int m_nCompressedSize = 0;
    unsigned char* m_pCompressedData = nullptr;
    int m_nTileSize = 33;
    int m_nLevel = 0;
    int m_nBagRow = 0;
    int m_nBagCol = 0;
    int m_nDataSize = 0;
    short* m_pData = nullptr;

private:
    // Index of a post in m_pData, or -1 outside the held range; expands the data on demand.
    int PostIndex(int nSubRow, int nSubCol, int nPostRow, int nPostCol);
    bool ParseHeader(const unsigned char* pHeader, int& nCompressedSize);
    void ClearContents();

    std::vector<unsigned char> m_compressed;
    std::vector<short> m_expanded;
};

} // namespace OVC
