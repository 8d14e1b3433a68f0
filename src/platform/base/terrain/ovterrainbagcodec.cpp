#include "ovterrainbagcodec.h"

#include <libdeflate.h>
#include <zlib.h>

namespace OVC {

OVTerrainBagCodec::OVTerrainBagCodec() = default;

OVTerrainBagCodec::~OVTerrainBagCodec()
{
    libdeflate_free_compressor(m_pCompressor);
    libdeflate_free_compressor(m_pStoreCompressor);
    libdeflate_free_decompressor(m_pDecompressor);
}

size_t OVTerrainBagCodec::MaxStreamSize(size_t nSize)
{
    return static_cast<size_t>(compressBound(static_cast<uLong>(nSize)));
}

libdeflate_compressor* OVTerrainBagCodec::Compressor(libdeflate_compressor*& pSlot, int nLevel)
{
    if (pSlot == nullptr)
        pSlot = libdeflate_alloc_compressor(nLevel);
    return pSlot;
}

unsigned char OVTerrainBagCodec::Compress(const unsigned char* pRaw, size_t nSize, std::vector<unsigned char>& out)
{
    libdeflate_compressor* pCompressor = Compressor(m_pCompressor, kLevel);
    if (pCompressor == nullptr)
        return 0;
    // The stream goes to the codec's buffer first, so that out gets exactly its length.
    m_stream.resize(libdeflate_zlib_compress_bound(pCompressor, nSize));
    size_t nOut = libdeflate_zlib_compress(pCompressor, pRaw, nSize, m_stream.data(), m_stream.size());
    // Data that does not shrink can come out a few bytes past zlib's bound, which readers refuse;
    // stored blocks stay within it.
    if (nOut == 0 || nOut > MaxStreamSize(nSize)) {
        libdeflate_compressor* pStore = Compressor(m_pStoreCompressor, 0);
        if (pStore == nullptr)
            return 0;
        m_stream.resize(libdeflate_zlib_compress_bound(pStore, nSize));
        nOut = libdeflate_zlib_compress(pStore, pRaw, nSize, m_stream.data(), m_stream.size());
        if (nOut == 0 || nOut > MaxStreamSize(nSize))
            return 0;
    }
    out.assign(m_stream.begin(), m_stream.begin() + static_cast<std::ptrdiff_t>(nOut));
    return 1;
}

unsigned char OVTerrainBagCodec::Expand(const unsigned char* pStream, size_t nStreamSize, unsigned char* pOut,
                                        size_t nSize)
{
    if (m_pDecompressor == nullptr)
        m_pDecompressor = libdeflate_alloc_decompressor();
    if (m_pDecompressor == nullptr || pStream == nullptr || pOut == nullptr)
        return 0;
    // Without an actual-size pointer libdeflate succeeds only for exactly nSize bytes.
    return libdeflate_zlib_decompress(m_pDecompressor, pStream, nStreamSize, pOut, nSize, nullptr) ==
                   LIBDEFLATE_SUCCESS
               ? 1
               : 0;
}

} // namespace OVC
