// The PNG decoder reads the common tile forms itself and leaves the rest to libpng. Whatever road a
// file takes, the picture must be the one libpng makes of it: every file below, written by libpng in
// many forms and then damaged in many ways, decodes to the pixels of a plain libpng reading (with
// the same expansions), or fails where libpng fails.
#include "ovpngreference.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using ovpngref::LibraryDecode;
using ovpngref::Picture;
using ovpngref::ReferenceDecode;

namespace {

void ExpectSameAsLibpng(const std::string& bytes, const std::string& what)
{
    const Picture expected = ReferenceDecode(bytes);
    const Picture actual = LibraryDecode(bytes);
    ASSERT_EQ(expected.bOk, actual.bOk) << what;
    if (!expected.bOk)
        return;
    ASSERT_EQ(expected.nWidth, actual.nWidth) << what;
    ASSERT_EQ(expected.nHeight, actual.nHeight) << what;
    ASSERT_EQ(expected.nPixelSize, actual.nPixelSize) << what;
    EXPECT_TRUE(expected.pixels == actual.pixels) << what;
}

struct Form
{
    const char* szName;
    int nColorType;
    int nBitDepth;
    int nInterlace;
    bool bTrns;
};

// How libpng writes the file: its row filters, zlib window and IDAT size.
struct Writing
{
    const char* szName;
    int nFilters;
    int nWindowBits;
    size_t nIdatBytes;
};

void Collect(png_structp png, png_bytep data, size_t n)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

void NoFlush(png_structp) {}

int ChannelsOf(int nColorType)
{
    switch (nColorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    }
    return 1;
}

// A picture of smooth ramps, noise and flat runs (so every filter and every Paeth choice comes up),
// in the form's packed file rows.
std::vector<std::string> MakeRows(const Form& form, int w, int h, unsigned nSeed)
{
    std::mt19937 random(nSeed);
    const int nChannels = ChannelsOf(form.nColorType);
    const int nMax = form.nColorType == PNG_COLOR_TYPE_PALETTE ? 11 : (1 << form.nBitDepth) - 1;
    const size_t nRowBytes = (static_cast<size_t>(w) * nChannels * form.nBitDepth + 7) / 8;
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
        std::string row(nRowBytes, '\0');
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < nChannels; ++c) {
                int v = 0;
                if (y < h / 3)
                    v = (x * 7 + y * 3 + c * 50) % (nMax + 1);
                else if (y < 2 * h / 3)
                    v = static_cast<int>(random() % static_cast<unsigned>(nMax + 1));
                else
                    v = x < w / 2 ? nMax / 3 : nMax;
                const size_t nBit = (static_cast<size_t>(x) * nChannels + c) * form.nBitDepth;
                if (form.nBitDepth == 16) {
                    row[nBit / 8] = static_cast<char>(v >> 8);
                    row[nBit / 8 + 1] = static_cast<char>(v & 0xff);
                } else if (form.nBitDepth == 8) {
                    row[nBit / 8] = static_cast<char>(v);
                } else {
                    const int nShift = 8 - form.nBitDepth - static_cast<int>(nBit % 8);
                    row[nBit / 8] = static_cast<char>(static_cast<unsigned char>(row[nBit / 8]) | (v << nShift));
                }
            }
        }
        rows.push_back(row);
    }
    return rows;
}

std::string WritePng(const Form& form, const Writing& writing, int w, int h, unsigned nSeed)
{
    std::vector<std::string> rows = MakeRows(form, w, h, nSeed);
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> pointers;
    for (std::string& r : rows)
        pointers.push_back(reinterpret_cast<png_bytep>(&r[0]));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write " << form.szName;
        return std::string();
    }
    png_set_write_fn(png, &out, Collect, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), form.nBitDepth, form.nColorType,
                 form.nInterlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, writing.nFilters);
    png_set_compression_window_bits(png, writing.nWindowBits);
    png_set_compression_buffer_size(png, writing.nIdatBytes);
    png_color palette[12];
    png_byte alphas[12];
    for (int i = 0; i < 12; ++i) {
        palette[i] = png_color{static_cast<png_byte>(20 * i), static_cast<png_byte>(255 - 20 * i),
                               static_cast<png_byte>(i * i)};
        alphas[i] = static_cast<png_byte>(i * 23);
    }
    if (form.nColorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, 12);
    if (form.bTrns) {
        // Palette: the first 7 entries get alphas; grey and RGB: one key colour of the picture.
        png_color_16 key{};
        key.gray = key.red = static_cast<png_uint_16>(form.nBitDepth == 16 ? 0x1234 : (1 << form.nBitDepth) / 3);
        key.green = 7;
        key.blue = 14;
        png_set_tRNS(png, info, alphas, form.nColorType == PNG_COLOR_TYPE_PALETTE ? 7 : 0, &key);
    }
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

const Form kForms[] = {
    {"grey8", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, false},
    {"grey8 key", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, true},
    {"grey-alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, false},
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, false},
    {"rgb8 key", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, true},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE, false},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, false},
    {"palette8 alphas", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, true},
    // Forms libpng reads alone.
    {"palette4", PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_NONE, true},
    {"grey1", PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE, false},
    {"grey16 key", PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE, true},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE, false},
    {"rgb8 interlaced", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7, false},
};

const Writing kWritings[] = {
    {"no filter", PNG_FILTER_NONE, 15, 8192},
    {"sub", PNG_FILTER_SUB, 15, 8192},
    {"up", PNG_FILTER_UP, 15, 8192},
    {"average", PNG_FILTER_AVG, 15, 8192},
    {"paeth", PNG_FILTER_PAETH, 15, 8192},
    {"every filter, 40-byte IDATs", PNG_ALL_FILTERS, 15, 40},
    {"paeth, 512-byte window", PNG_FILTER_PAETH, 9, 8192},
};

uint32_t Crc(const std::string& bytes, size_t nFrom, size_t nCount)
{
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + nFrom), static_cast<uInt>(nCount)));
}

void PutBe32(std::string& bytes, size_t nAt, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[nAt + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

uint32_t GetBe32(const std::string& bytes, size_t nAt)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(bytes[nAt + static_cast<size_t>(i)]);
    return v;
}

struct Chunk
{
    size_t nAt; // of its length field
    std::string type;
    uint32_t nLength;
};

std::vector<Chunk> ChunksOf(const std::string& bytes)
{
    std::vector<Chunk> chunks;
    for (size_t nAt = 8; nAt + 12 <= bytes.size();) {
        const uint32_t n = GetBe32(bytes, nAt);
        chunks.push_back({nAt, bytes.substr(nAt + 4, 4), n});
        nAt += 12 + static_cast<size_t>(n);
    }
    return chunks;
}

void FixCrc(std::string& bytes, const Chunk& chunk)
{
    PutBe32(bytes, chunk.nAt + 8 + chunk.nLength, Crc(bytes, chunk.nAt + 4, chunk.nLength + 4));
}

// A chunk of the type and body given, CRC included.
std::string MakeChunk(const std::string& type, const std::string& body)
{
    std::string chunk(4, '\0');
    PutBe32(chunk, 0, static_cast<uint32_t>(body.size()));
    chunk += type + body + std::string(4, '\0');
    PutBe32(chunk, 8 + body.size(), Crc(chunk, 4, body.size() + 4));
    return chunk;
}

} // namespace

TEST(PngDecoders, EveryFormAndWritingDecodesAsLibpngDecodesIt)
{
    // 37 pixels a row: three-byte pixels end off a four-byte boundary. libpng's zlib narrows its
    // window below 32 KiB for image data under 16 KiB, so the pictures are taller than that.
    for (const Form& form : kForms)
        for (const Writing& writing : kWritings) {
            const std::string png = WritePng(form, writing, 37, 450, 7);
            ASSERT_FALSE(png.empty());
            ExpectSameAsLibpng(png, std::string(form.szName) + ", " + writing.szName);
        }
    // A whole tile of noise, RGBA and RGB, where Paeth takes every branch many times.
    for (const Form& form : {kForms[3], kForms[5]})
        ExpectSameAsLibpng(WritePng(form, kWritings[4], 256, 256, 99), std::string(form.szName) + " 256 x 256");
}

TEST(PngDecoders, DamagedFilesDecodeAsLibpngDecodesThem)
{
    const std::string rgba = WritePng(kForms[5], kWritings[5], 37, 450, 3);
    const std::string palette = WritePng(kForms[7], kWritings[4], 37, 450, 3);
    for (const std::string* pOriginal : {&rgba, &palette}) {
        const std::vector<Chunk> chunks = ChunksOf(*pOriginal);
        ASSERT_GE(chunks.size(), 3u);
        const Chunk& idat = *std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "IDAT"; });
        const Chunk& last = chunks.back();
        ASSERT_EQ("IEND", last.type);
        std::vector<std::pair<std::string, std::string>> cases;
        // Cut anywhere: in the signature, the header, the image data, before IEND, in IEND's CRC.
        for (size_t nCut : {size_t(5), size_t(20), idat.nAt + 10, last.nAt, pOriginal->size() - 1})
            cases.push_back({"cut at " + std::to_string(nCut), pOriginal->substr(0, nCut)});
        std::string s = *pOriginal;
        s[idat.nAt + 12] ^= 0x40;
        cases.push_back({"image data changed, CRC left", s});
        FixCrc(s, idat);
        cases.push_back({"image data changed, CRC made to match", s});
        // The Adler-32 ends the zlib stream, in the last IDAT.
        const Chunk& lastIdat =
            *std::find_if(chunks.rbegin(), chunks.rend(), [](const Chunk& c) { return c.type == "IDAT"; });
        s = *pOriginal;
        if (lastIdat.nLength >= 4) {
            s[lastIdat.nAt + 8 + lastIdat.nLength - 1] ^= 0x01;
            FixCrc(s, lastIdat);
            cases.push_back({"Adler-32 wrong, CRCs right", s});
        }
        // The zlib header names a 512-byte window, which the stream's distances pass.
        s = *pOriginal;
        const size_t nCmf = idat.nAt + 8;
        s[nCmf] = 0x18;
        const unsigned nFlg = static_cast<unsigned char>(s[nCmf + 1]) & 0xe0;
        s[nCmf + 1] = static_cast<char>(nFlg + (31 - (0x18 * 256 + nFlg) % 31) % 31);
        FixCrc(s, idat);
        cases.push_back({"zlib window of 512 bytes", s});
        s = *pOriginal;
        s[last.nAt + 9] ^= 0x01;
        cases.push_back({"IEND's CRC wrong", s});
        // Chunks added before the image data: an unknown critical one, an ancillary one, a second
        // header, a second palette.
        const size_t nBeforeIdat = idat.nAt;
        cases.push_back({"unknown critical chunk", pOriginal->substr(0, nBeforeIdat) + MakeChunk("CRIT", "xyz") +
                                                       pOriginal->substr(nBeforeIdat)});
        cases.push_back({"ancillary chunk", pOriginal->substr(0, nBeforeIdat) + MakeChunk("teXt", "a\0b") +
                                                pOriginal->substr(nBeforeIdat)});
        cases.push_back({"ancillary chunk with a bad CRC",
                         pOriginal->substr(0, nBeforeIdat) + MakeChunk("teXt", "ab").replace(10, 1, "Z") +
                             pOriginal->substr(nBeforeIdat)});
        cases.push_back({"second IHDR", pOriginal->substr(0, nBeforeIdat) +
                                            MakeChunk("IHDR", pOriginal->substr(chunks[0].nAt + 8, 13)) +
                                            pOriginal->substr(nBeforeIdat)});
        cases.push_back({"ancillary chunk between image data chunks",
                         pOriginal->substr(0, lastIdat.nAt) + MakeChunk("teXt", "ab") + pOriginal->substr(lastIdat.nAt)});
        cases.push_back({"junk after IEND", *pOriginal + "junk"});
        // The header's claims changed (CRC fixed): bit depth, interlacing, a huge height.
        for (const auto& edit : std::vector<std::pair<size_t, unsigned char>>{{8, 16}, {12, 1}, {4, 0x7f}}) {
            s = *pOriginal;
            s[chunks[0].nAt + 8 + edit.first] = static_cast<char>(edit.second);
            FixCrc(s, chunks[0]);
            cases.push_back({"header byte " + std::to_string(edit.first) + " changed", s});
        }
        for (const auto& c : cases)
            ExpectSameAsLibpng(c.second, c.first);
    }
}

TEST(PngDecoders, PaletteIndicesPastThePaletteDecodeAsLibpngDecodesThem)
{
    // The picture's indices run to 11; its palette is cut to 4 entries, so most fall past it (libpng
    // warns and reads them black and opaque), and its 7 alphas are more than the palette's entries
    // (libpng drops the tRNS chunk).
    const std::string png = WritePng(kForms[7], kWritings[0], 64, 300, 1);
    std::string shortened;
    std::string withoutAlphas;
    for (const Chunk& chunk : ChunksOf(png)) {
        const std::string whole = png.substr(chunk.nAt, 12 + static_cast<size_t>(chunk.nLength));
        const std::string piece = chunk.type == "PLTE" ? MakeChunk("PLTE", png.substr(chunk.nAt + 8, 12)) : whole;
        shortened += piece;
        if (chunk.type != "tRNS")
            withoutAlphas += piece;
    }
    const std::string signature = png.substr(0, 8);
    ExpectSameAsLibpng(signature + shortened, "4-entry palette, 7 alphas");
    ExpectSameAsLibpng(signature + withoutAlphas, "4-entry palette, no alphas");
}
