// OVTerrainBagCodec: the zlib streams of terrain bags, written and read with libdeflate. The
// streams are plain zlib streams (zlib's own uncompress reads them, and the codec reads every
// stream zlib wrote). A codec keeps its compressor and decompressor from one bag to the next:
// they cost an allocation and, for the compressor, tables of several hundred kilobytes, so a run
// (or each thread of one) holds one codec and hands it to every bag it writes or reads. A codec
// is not for two threads at once. It cannot be copied.
#pragma once
#include "ovexport.h"

#include <cstddef>
#include <vector>

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace OVC {

class OVAPI OVTerrainBagCodec
{
public:
    // libdeflate's level 2: on the elevation of the benchmarks' relief the bags come out within
    // 0.3 % of zlib's default level (smaller on rough relief) at about three times its speed;
    // level 1 gives 4 to 6 % larger bags. docs/formats.md has the figures.
    static constexpr int kLevel = 2;

    OVTerrainBagCodec();
    ~OVTerrainBagCodec();
    OVTerrainBagCodec(const OVTerrainBagCodec&) = delete;
    OVTerrainBagCodec& operator=(const OVTerrainBagCodec&) = delete;

    // Largest stream a bag of nSize bytes may hold (zlib's compressBound, which readers check).
    static size_t MaxStreamSize(size_t nSize);
    // Writes the zlib stream of the nSize bytes at pRaw into out (resized to the stream). The
    // stream never exceeds MaxStreamSize(nSize). 0 on failure (out of memory).
    unsigned char Compress(const unsigned char* pRaw, size_t nSize, std::vector<unsigned char>& out);
    // Expands the zlib stream of nStreamSize bytes at pStream into exactly nSize bytes at pOut.
    // 0 for a damaged or truncated stream or one that expands to any other size.
    unsigned char Expand(const unsigned char* pStream, size_t nStreamSize, unsigned char* pOut, size_t nSize);

private:
    libdeflate_compressor* Compressor(libdeflate_compressor*& pSlot, int nLevel);

    libdeflate_compressor* m_pCompressor = nullptr;      // made on the first Compress
    libdeflate_compressor* m_pStoreCompressor = nullptr; // level 0, for data that does not shrink
    libdeflate_decompressor* m_pDecompressor = nullptr;  // made on the first Expand
    std::vector<unsigned char> m_stream;                 // the last stream written, reused
};

} // namespace OVC
