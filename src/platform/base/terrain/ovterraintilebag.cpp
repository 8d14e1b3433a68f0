/*
 * Keeps a block of 16-bit terrain posts in two forms, compressed bytes and expanded values, and
 * turns them into a 60-byte header plus payload and back. Load only checks and stores the
 * compressed bytes; the first GetValue, SetValue or GetTerrainData call expands them through
 * PostIndex. Serialize and Save write the compressed form alone, so posts changed by SetValue
 * reach the output only after another CompressData. Operations that can fail build their result in
 * a local buffer and swap it in at the end. All multi-byte values are little-endian on any host.
 */
#include "ovterraintilebag.h"

#include "ovstream.h"
#include "ovterrainbagcodec.h"
#include "ovterraindata.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace OVC {

namespace {

// The bytes are not all zero, so a real header can never be taken for the four zero bytes of an
// empty bag.
const unsigned char kMagic[4] = {'O', 'V', 'T', 'B'};

// Shifting instead of copying memory gives the same bytes on every host: 0x01020304 is stored as
// 04 03 02 01.
void PutU32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t GetU32(const unsigned char* p)
{
    // Each byte is widened to unsigned before the shift; a byte of 0x80 or more shifted left by 24
    // as an int would run into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Negative values travel as their two's complement pattern: -1 becomes FF FF FF FF, and GetI32
// turns it back into -1.
void PutI32(unsigned char* p, int v) { PutU32(p, static_cast<uint32_t>(v)); }
int GetI32(const unsigned char* p) { return static_cast<int>(GetU32(p)); }

// Stores the bit pattern of the float, so the scale survives a round trip exactly; 1.0f is
// 0x3F800000 and is written as 00 00 80 3F.
void PutF32(unsigned char* p, float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    PutU32(p, v);
}

float GetF32(const unsigned char* p)
{
    const uint32_t v = GetU32(p);
    float f = 0.0f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// Posts travel as little-endian 16-bit values whatever the host's byte order.
void PostsToBytes(const short* pPosts, size_t nCount, unsigned char* pOut)
{
    for (size_t i = 0; i < nCount; ++i) {
        const uint16_t v = static_cast<uint16_t>(pPosts[i]);
        pOut[2 * i] = static_cast<unsigned char>(v);
        pOut[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
}

void BytesToPosts(const unsigned char* pBytes, size_t nCount, short* pOut)
{
    // The two bytes are joined as unsigned and only then made signed: FE FF gives 0xFFFE, which is
    // the post -2.
    for (size_t i = 0; i < nCount; ++i)
        pOut[i] = static_cast<short>(static_cast<uint16_t>(pBytes[2 * i] | (pBytes[2 * i + 1] << 8)));
}

// Looks at the first byte in memory of the 16-bit value 1, which is 1 only when the low byte comes
// first.
bool HostIsLittleEndian()
{
    const uint16_t v = 1;
    unsigned char b = 0;
    std::memcpy(&b, &v, 1);
    return b == 1;
}

} // namespace

OVTerrainTileBag::OVTerrainTileBag() = default;

OVTerrainTileBag::OVTerrainTileBag(int nLevel, int nBagRow, int nBagCol)
    : m_nLevel(nLevel), m_nBagRow(nBagRow), m_nBagCol(nBagCol)
{
}

OVTerrainTileBag::~OVTerrainTileBag() = default;

// Reading and writing posts both go through this value, so they stay inverse to each other: with
// scale 10, elevation 123.4 is stored as 1234 and read back as 123.4. A zero scale would otherwise
// divide by zero in GetValue.
double OVTerrainTileBag::ScaleOrOne() const
{
    return (m_fScale != 0.0f && std::isfinite(m_fScale)) ? static_cast<double>(m_fScale) : 1.0;
}

unsigned char OVTerrainTileBag::CompressData(TerrainCompressType eType)
{
    OVTerrainBagCodec codec;
    return CompressData(eType, codec);
}

unsigned char OVTerrainTileBag::CompressData(TerrainCompressType eType, OVTerrainBagCodec& codec)
{
    // A post takes two bytes, so an odd size cannot describe whole posts.
    if (m_pData == nullptr || m_nDataSize <= 0 || (m_nDataSize % 2) != 0)
        return 0;
    if (eType != TCT_None && eType != TCT_Zlib)
        return 0;
    const size_t nPosts = static_cast<size_t>(m_nDataSize) / 2;
    std::vector<unsigned char> raw;
    const unsigned char* pRaw = reinterpret_cast<const unsigned char*>(m_pData);
    // Only a big-endian host needs a swapped copy; otherwise the posts are compressed straight
    // from m_pData.
    if (!HostIsLittleEndian()) {
        raw.resize(static_cast<size_t>(m_nDataSize));
        PostsToBytes(m_pData, nPosts, raw.data());
        pRaw = raw.data();
    }
    std::vector<unsigned char> out;
    if (eType == TCT_None) {
        out.assign(pRaw, pRaw + m_nDataSize);
    } else if (!codec.Compress(pRaw, static_cast<size_t>(m_nDataSize), out)) {
        return 0;
    }
    // Nothing in the bag changes before this point, so a failed call leaves the earlier compressed
    // bytes and their type usable.
    m_compressed.swap(out);
    m_pCompressedData = m_compressed.data();
    m_nCompressedSize = static_cast<int>(m_compressed.size());
    m_eCompressType = eType;
    return 1;
}

unsigned char OVTerrainTileBag::UnCompressData()
{
    OVTerrainBagCodec codec;
    return UnCompressData(codec);
}

unsigned char OVTerrainTileBag::UnCompressData(OVTerrainBagCodec& codec)
{
    // The fields are public and may have been set without Load, so the size is checked again
    // before it decides an allocation.
    if (m_pCompressedData == nullptr || m_nCompressedSize <= 0 || m_nDataSize <= 0 || (m_nDataSize % 2) != 0 ||
        m_nDataSize > kMaxDataSize)
        return 0;
    const size_t nBytes = static_cast<size_t>(m_nDataSize);
    std::vector<short> posts(nBytes / 2);
    // On a little-endian host the stored bytes are the posts already: expand straight into them.
    std::vector<unsigned char> raw;
    unsigned char* pRaw = reinterpret_cast<unsigned char*>(posts.data());
    if (!HostIsLittleEndian()) {
        raw.resize(nBytes);
        pRaw = raw.data();
    }
    if (m_eCompressType == TCT_None) {
        // Uncompressed bytes must fill the posts exactly; the copy below reads nBytes from the
        // source.
        if (m_nCompressedSize != m_nDataSize)
            return 0;
        std::memcpy(pRaw, m_pCompressedData, nBytes);
    } else if (m_eCompressType == TCT_Zlib) {
        if (!codec.Expand(m_pCompressedData, static_cast<size_t>(m_nCompressedSize), pRaw, nBytes))
            return 0;
    } else {
        return 0;
    }
    // raw has bytes only on a big-endian host, where they still have to be turned into posts.
    if (!raw.empty())
        BytesToPosts(raw.data(), posts.size(), posts.data());
    // The swap frees the previously expanded posts, so pointers taken from m_pData before this
    // call are no longer valid. A buffer lent by a writer is only let go of, not freed.
    m_expanded.swap(posts);
    m_pData = m_expanded.data();
    return 1;
}

// Afterwards Serialize yields the empty bag until CompressData runs again, and a bag that was not
// expanded first has lost its posts.
void OVTerrainTileBag::ReleaseCompressedData()
{
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<unsigned char>().swap(m_compressed);
    m_pCompressedData = nullptr;
    m_nCompressedSize = 0;
}

std::vector<unsigned char> OVTerrainTileBag::Serialize() const
{
    // Four zero bytes stand for the empty bag, and Load recognises them before it looks for a
    // header.
    if (m_pCompressedData == nullptr || m_nCompressedSize <= 0 || IsEmpty())
        return std::vector<unsigned char>(4, 0);
    // The header is 4 magic bytes and 14 fields of 4 bytes, 4 + 14 * 4 = 60. Offsets here and in
    // ParseHeader must change together, along with kHeaderSize and kVersion.
    std::vector<unsigned char> out(static_cast<size_t>(kHeaderSize) + static_cast<size_t>(m_nCompressedSize));
    unsigned char* p = out.data();
    std::memcpy(p, kMagic, 4);
    PutU32(p + 4, kVersion);
    PutI32(p + 8, m_nSubRows);
    PutI32(p + 12, m_nSubCols);
    PutI32(p + 16, m_nFirstSubRow);
    PutI32(p + 20, m_nFirstSubCol);
    PutI32(p + 24, m_nTileSize);
    PutI32(p + 28, static_cast<int>(m_eDataFormat));
    PutI32(p + 32, static_cast<int>(m_eCompressType));
    PutF32(p + 36, m_fScale);
    PutI32(p + 40, m_nDataSize);
    PutI32(p + 44, m_nCompressedSize);
    PutI32(p + 48, m_nLevel);
    PutI32(p + 52, m_nBagRow);
    PutI32(p + 56, m_nBagCol);
    std::memcpy(p + kHeaderSize, m_pCompressedData, static_cast<size_t>(m_nCompressedSize));
    return out;
}

unsigned char OVTerrainTileBag::Save(OVStream& stream) const
{
    const std::vector<unsigned char> bytes = Serialize();
    return stream.Save(static_cast<const void*>(bytes.data()), static_cast<uint64_t>(bytes.size()));
}

// Resets the range and both forms of the data but keeps level, bag row and column, tile size,
// scale, format and compression type. Lent data is forgotten, not freed.
void OVTerrainTileBag::ClearContents()
{
    m_nSubRows = m_nSubCols = m_nFirstSubRow = m_nFirstSubCol = 0;
    m_nDataSize = 0;
    m_pData = nullptr;
    std::vector<short>().swap(m_expanded);
    ReleaseCompressedData();
}

// Reads every field into locals and sets members only after all checks pass. The caller must
// supply kHeaderSize readable bytes. The level, row and column at offsets 48 to 56 are not read,
// because the bag keeps its own.
bool OVTerrainTileBag::ParseHeader(const unsigned char* p, int& nCompressedSize)
{
    if (std::memcmp(p, kMagic, 4) != 0 || GetU32(p + 4) != kVersion)
        return false;
    const int nSubRows = GetI32(p + 8), nSubCols = GetI32(p + 12);
    const int nFirstRow = GetI32(p + 16), nFirstCol = GetI32(p + 20);
    const int nTileSize = GetI32(p + 24), nFormat = GetI32(p + 28), nType = GetI32(p + 32);
    const float fScale = GetF32(p + 36);
    const int nDataSize = GetI32(p + 40);
    nCompressedSize = GetI32(p + 44);
    if (nSubRows < 1 || nSubCols < 1 || nSubRows > kMaxSubTiles || nSubCols > kMaxSubTiles)
        return false;
    // Subtracting from the limit cannot overflow, while adding two values from the header could.
    // With 8 sub-rows the first one may be at most 56.
    if (nFirstRow < 0 || nFirstCol < 0 || nFirstRow > kMaxSubTiles - nSubRows || nFirstCol > kMaxSubTiles - nSubCols)
        return false;
    if (nTileSize < 2 || nTileSize > kMaxTileSize || nFormat != RDF_Int16 || !std::isfinite(fScale))
        return false;
    if (nType != TCT_None && nType != TCT_Zlib)
        return false;
    // Computed in 64 bits because the largest accepted counts give 64 * 64 * 1025 * 1025 * 2 =
    // 8606720000, beyond an int. One tile of 33 x 33 posts gives 2178.
    const int64_t nExpected = static_cast<int64_t>(nSubRows) * nSubCols * nTileSize * nTileSize * 2;
    // Equality also rules out a negative nDataSize, since nExpected is at least 8; the conversion
    // to size_t below relies on that.
    if (nExpected > kMaxDataSize || nDataSize != nExpected)
        return false;
    if (nCompressedSize <= 0)
        return false;
    const size_t nMaxStream = OVTerrainBagCodec::MaxStreamSize(static_cast<size_t>(nDataSize));
    // Uncompressed data must have exactly the expanded size, as UnCompressData demands; a zlib
    // stream may be no longer than the codec's bound for that size.
    if (nType == TCT_None ? nCompressedSize != nDataSize : static_cast<size_t>(nCompressedSize) > nMaxStream)
        return false;
    m_nSubRows = nSubRows;
    m_nSubCols = nSubCols;
    m_nFirstSubRow = nFirstRow;
    m_nFirstSubCol = nFirstCol;
    m_nTileSize = nTileSize;
    m_eDataFormat = static_cast<enumRasterDataFromat>(nFormat);
    m_eCompressType = static_cast<TerrainCompressType>(nType);
    m_fScale = fScale;
    m_nDataSize = nDataSize;
    return true;
}

unsigned char OVTerrainTileBag::Load(const unsigned char* pBytes, unsigned int nSize)
{
    ClearContents();
    if (pBytes == nullptr || nSize < 4)
        return 0;
    // Tested before the header size, because an empty bag is shorter than a header. In a buffer it
    // must be the whole content, whereas bytes after a full bag's payload are ignored.
    if (GetU32(pBytes) == 0)
        return nSize == 4 ? 1 : 0; // the empty bag
    int nCompressed = 0;
    // The order matters: the size test protects the header read and keeps the unsigned subtraction
    // from wrapping round.
    if (nSize < static_cast<unsigned int>(kHeaderSize) || !ParseHeader(pBytes, nCompressed) ||
        nSize - static_cast<unsigned int>(kHeaderSize) < static_cast<unsigned int>(nCompressed)) {
        // ParseHeader may already have set the range and data size when the payload proves too
        // short, so they are cleared again.
        ClearContents();
        return 0;
    }
    m_compressed.assign(pBytes + kHeaderSize, pBytes + kHeaderSize + nCompressed);
    m_pCompressedData = m_compressed.data();
    m_nCompressedSize = nCompressed;
    return 1;
}

unsigned char OVTerrainTileBag::Load(OVStream& stream)
{
    ClearContents();
    const uint64_t nPos = stream.GetPosition();
    const uint64_t nLength = stream.GetLength();
    if (nLength < nPos + 4)
        return 0;
    const uint64_t nAvailable = nLength - nPos;
    unsigned char header[kHeaderSize] = {};
    // Only four bytes are read at first, so that an empty bag leaves the stream right behind its
    // marker for whatever follows.
    if (stream.Load(static_cast<void*>(header), 4) != 4)
        return 0;
    if (GetU32(header) == 0)
        return 1; // the empty bag
    int nCompressed = 0;
    // The payload length is compared with what the stream still holds before a buffer of that
    // length is allocated.
    if (nAvailable < static_cast<uint64_t>(kHeaderSize) || stream.Load(static_cast<void*>(header + 4), kHeaderSize - 4) != kHeaderSize - 4 ||
        !ParseHeader(header, nCompressed) || nAvailable - kHeaderSize < static_cast<uint64_t>(nCompressed)) {
        ClearContents();
        return 0;
    }
    std::vector<unsigned char> data(static_cast<size_t>(nCompressed));
    if (stream.Load(static_cast<void*>(data.data()), static_cast<uint64_t>(nCompressed)) != static_cast<uint64_t>(nCompressed)) {
        ClearContents();
        return 0;
    }
    m_compressed.swap(data);
    m_pCompressedData = m_compressed.data();
    m_nCompressedSize = nCompressed;
    return 1;
}

int OVTerrainTileBag::PostIndex(int nSubRow, int nSubCol, int nPostRow, int nPostCol)
{
    // Callers pass positions within the bag cell; the data starts at the first held sub-tile.
    const int r = nSubRow - m_nFirstSubRow, c = nSubCol - m_nFirstSubCol;
    if (r < 0 || c < 0 || r >= m_nSubRows || c >= m_nSubCols || nPostRow < 0 || nPostCol < 0 ||
        nPostRow >= m_nTileSize || nPostCol >= m_nTileSize)
        return -1;
    const int64_t nPostsPerTile = static_cast<int64_t>(m_nTileSize) * m_nTileSize;
    // Whole tiles before this one, then whole rows, then the column. With 3 sub-columns and 33 x
    // 33 tiles, r = 1, c = 2 and post (4, 5) give (1 * 3 + 2) * 1089 + 4 * 33 + 5 = 5582.
    const int64_t nIndex = (static_cast<int64_t>(r) * m_nSubCols + c) * nPostsPerTile +
                           static_cast<int64_t>(nPostRow) * m_nTileSize + nPostCol;
    // Expansion waits until the position is known to be in range, so a query outside the bag costs
    // no decompression.
    if (m_pData == nullptr && UnCompressData() == 0)
        return -1;
    // Lent data may be smaller than the range fields promise.
    if (nIndex >= m_nDataSize / 2)
        return -1;
    return static_cast<int>(nIndex);
}

double OVTerrainTileBag::GetValue(int nSubRow, int nSubCol, int nPostRow, int nPostCol)
{
    // PostIndex must run before m_pData is read, as it may be the call that sets it. A result of
    // 0.0 can mean a missing post as well as a real elevation of 0.
    const int i = PostIndex(nSubRow, nSubCol, nPostRow, nPostCol);
    return i < 0 ? 0.0 : m_pData[i] / ScaleOrOne();
}

// A position outside the bag is ignored without a report. With scale 10, an elevation of 4000
// would need 40000 and is stored as 32767, which reads back as 3276.7.
void OVTerrainTileBag::SetValue(int nSubRow, int nSubCol, int nPostRow, int nPostCol, double dElevation)
{
    const int i = PostIndex(nSubRow, nSubCol, nPostRow, nPostCol);
    if (i >= 0)
        m_pData[i] = RoundToPost(dElevation * ScaleOrOne());
}

OVTerrainData* OVTerrainTileBag::GetTerrainData(int nSubRow, int nSubCol)
{
    // Posts of one tile are contiguous, so the index of its post (0, 0) is enough to walk through
    // the whole tile in order.
    const int nFirst = PostIndex(nSubRow, nSubCol, 0, 0);
    if (nFirst < 0)
        return nullptr;
    const double dScale = ScaleOrOne();
    OVTerrainData* pGrid = new OVTerrainData();
    pGrid->SetWidth(m_nTileSize);
    pGrid->SetHeight(m_nTileSize);
    pGrid->SetDataFormat(RDF_Float32);
    float* pOut = pGrid->CreateData() ? pGrid->GetFloatData() : nullptr;
    const short* pPosts = m_pData + nFirst;
    const int nPosts = pOut ? m_nTileSize * m_nTileSize : 0;
    for (int k = 0; k < nPosts; ++k)
        pOut[k] = static_cast<float>(pPosts[k] / dScale);
    return pGrid;
}

} // namespace OVC
