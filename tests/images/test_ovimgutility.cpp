// Codecs by extension: north-up files against south-up memory checked with independent tools
// (GDAL reads what we write; GDAL, stb_image_write and libpng write what we read), exact PNG and close
// JPEG round trips, vmi/vli by magic, BMP/TGA textures, conversions, and bad input.
#include "ovimgutility.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <png.h>
#include <zlib.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace OVC;

namespace {

// Even on purpose of the checks: each half is 8 rows, so memory rows 0 to 7 are blue and rows 8 to
// 15 are red. An odd side would make the halves unequal.
const int kSide = 16;

// A picture in memory whose north half (rows kSide/2 .. kSide-1) is red and south half blue.
std::unique_ptr<OVImageData> RedNorthBlueSouth(enumPixelFormat eFormat)
{
    auto img = std::make_unique<OVImageData>(kSide, kSide, eFormat);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            // With kSide 16, row 7 is the last blue row and row 8 the first red one. Row 0 is the
            // southern edge, so a larger r lies further north.
            const bool bNorth = r >= kSide / 2;
            // Bytes go in memory order blue, green, red, alpha. Alpha 200 is neither 0 nor 255, so
            // a codec that drops alpha or forces it opaque gives a different value.
            const unsigned char px[4] = {static_cast<unsigned char>(bNorth ? 0 : 255), 0,
                                         static_cast<unsigned char>(bNorth ? 255 : 0), 200};
            img->SetValue(r, c, px, 4);
        }
    return img;
}

// The same picture as a file would hold it: RGB(A) rows, top (north, red) row first.
std::vector<unsigned char> RedTopBlueBottomRgb(int nComp)
{
    // Rows are packed without padding: 16 x 16 x 3 = 768 bytes for RGB, 1024 for RGBA. Callers
    // pass kSide * nComp as the row stride and rely on that.
    std::vector<unsigned char> px(static_cast<size_t>(kSide) * kSide * nComp);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // The index runs over file rows, top first. For y = 8, x = 0 and three components it
            // is (8 * 16 + 0) * 3 = 384, the first blue pixel.
            unsigned char* p = &px[(static_cast<size_t>(y) * kSide + x) * nComp];
            const bool bTop = y < kSide / 2;
            p[0] = bTop ? 255 : 0;
            p[1] = 0;
            p[2] = bTop ? 0 : 255;
            // This must stay equal to the alpha in RedNorthBlueSouth and to the 200 that the
            // decoder test looks for.
            if (nComp == 4)
                p[3] = 200;
        }
    return px;
}

// Blue, green, red of memory row r, column c as read by OVImageData.
void ExpectPixel(const OVImageData& img, int r, int c, int b, int g, int red, int nTolerance, const std::string& what)
{
    unsigned char px[4];
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller carries
    // on. The return type has to stay void for ASSERT to compile.
    ASSERT_EQ(1, img.GetPixel(r, c, px, 4)) << what;
    // Channels are compared in memory order, so a decoder that swaps red and blue fails here. The
    // fourth byte is not compared; tests that care about alpha read it themselves.
    EXPECT_NEAR(b, px[0], nTolerance) << what << " row " << r;
    EXPECT_NEAR(g, px[1], nTolerance) << what << " row " << r;
    EXPECT_NEAR(red, px[2], nTolerance) << what << " row " << r;
}

// Samples column 3 of the first and last memory rows, which is enough to tell a flipped picture
// from an upright one and red from blue. The size is asserted first because the row numbers below
// assume kSide rows.
void ExpectRedNorth(const OVImageData& img, int nTolerance, const std::string& what)
{
    ASSERT_EQ(kSide, img.GetWidth()) << what;
    ASSERT_EQ(kSide, img.GetHeight()) << what;
    ExpectPixel(img, kSide - 1, 3, 0, 0, 255, nTolerance, what);  // the last row is the picture's top
    ExpectPixel(img, 0, 3, 255, 0, 0, nTolerance, what);
}

// Scope guard for GDAL calls. It silences GDAL's own messages while it lives, so failures are
// reported through the gtest checks, and the destructor restores the handler that was active
// before. Guards must be destroyed in reverse order of creation, because the handlers form a
// stack.
struct GdalQuiet
{
    GdalQuiet()
    {
        // Drivers have to be registered before any GDALOpen or GDALGetDriverByName. Repeated calls
        // are harmless, so each helper can create its own guard.
        GDALAllRegister();
        CPLPushErrorHandler(CPLQuietErrorHandler);
    }
    ~GdalQuiet() { CPLPopErrorHandler(); }
};

// Band values (1 = red, 3 = blue) of file row y (0 = top) read by GDAL.
std::vector<int> GdalRow(const std::string& path, int nBand, int y)
{
    GdalQuiet quiet;
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    EXPECT_NE(nullptr, ds) << path;
    // EXPECT has already recorded the failure, but it does not return. The empty vector lets the
    // caller's size check stop before it indexes a column.
    if (!ds)
        return {};
    // The width comes from the file, so comparing the returned size with kSide also checks the
    // width that was written.
    std::vector<int> row(static_cast<size_t>(GDALGetRasterXSize(ds)));
    // A window one row high is read into ints, converted from bytes by GDAL. The two zero spacings
    // mean tightly packed values. Ints go straight into EXPECT_NEAR without any unsigned
    // wrap-around.
    EXPECT_EQ(CE_None, GDALRasterIO(GDALGetRasterBand(ds, nBand), GF_Read, 0, y, static_cast<int>(row.size()), 1,
                                    row.data(), static_cast<int>(row.size()), 1, GDT_Int32, 0, 0));
    GDALClose(ds);
    return row;
}

// A JPEG written by GDAL's own JPEG driver from interleaved pixels, top row first (stb's JPEG
// writer shifts negative values, which the undefined-behaviour checker stops on).
std::string JpegWithGdal(const unsigned char* pPixels, int nBands)
{
    GdalQuiet quiet;
    // The pixels first go into an in-memory dataset, because CreateCopy encodes from a finished
    // source dataset and not from a bare buffer.
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDriverH jpeg = GDALGetDriverByName("JPEG");
    if (!mem || !jpeg) {
        ADD_FAILURE() << "GDAL lacks the MEM or JPEG driver";
        return std::string();
    }
    GDALDatasetH src = GDALCreate(mem, "", kSide, kSide, nBands, GDT_Byte, nullptr);
    // The last three arguments describe the interleaving: nBands bytes to the next pixel, a full
    // row to the next line, 1 byte to the next band. With 3 bands, green of pixel x = 2, y = 1 is
    // at 48 + 6 + 1 = 55. The null band list means bands in their natural order. The const_cast is
    // needed for the signature; GF_Write only reads from the buffer.
    EXPECT_EQ(CE_None, GDALDatasetRasterIO(src, GF_Write, 0, 0, kSide, kSide, const_cast<unsigned char*>(pPixels), kSide,
                                           kSide, GDT_Byte, nBands, nullptr, nBands, kSide * nBands, 1));
    const char* opts[] = {"QUALITY=95", nullptr};
    const std::string path = "/vsimem/ovtest_fixture.jpg";
    GDALDatasetH out = GDALCreateCopy(jpeg, path.c_str(), src, FALSE, const_cast<char**>(opts), nullptr, nullptr);
    // The copy is complete once GDALCreateCopy returns, so the source can go here whether or not
    // the copy succeeded.
    GDALClose(src);
    std::string bytes;
    if (out) {
        // Closing flushes the encoder. The memory file must be read after this, or its tail could
        // be absent.
        GDALClose(out);
        vsi_l_offset n = 0;
        // FALSE leaves the buffer owned by the memory file, so it must not be freed here and the
        // bytes have to be copied out before VSIUnlink below.
        GByte* p = VSIGetMemFileBuffer(path.c_str(), &n, FALSE);
        if (p)
            bytes.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    }
    // Runs on failure too, since the same path is used again by the next call. The second unlink
    // removes the sidecar file GDAL may write next to the picture; it does no harm if there is
    // none.
    VSIUnlink(path.c_str());
    VSIUnlink((path + ".aux.xml").c_str());
    EXPECT_FALSE(bytes.empty()) << "GDAL could not write the JPEG fixture";
    return bytes;
}

// Write callback for stb_image_write, with ctx pointing to a std::string. It appends because a
// writer may deliver one file in several pieces, so a string that is used again must be cleared
// before the next picture.
void StbCollect(void* ctx, void* data, int size)
{
    auto* out = static_cast<std::string*>(ctx);
    out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// Copies n bytes, zeros included, so the encoder's buffer can be deleted straight afterwards. The
// explicit length matters: without it the string would end at the first zero byte.
std::string Bytes(const unsigned char* p, unsigned int n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Random pixels (not compressible, so any codec error shows).
std::unique_ptr<OVImageData> Noise(int w, int h, enumPixelFormat eFormat, unsigned seed)
{
    auto img = std::make_unique<OVImageData>(w, h, eFormat);
    // The standard fixes the sequence of mt19937 for a given seed, so a failure repeats with the
    // same pixels on every run.
    std::mt19937 rng(seed);
    for (unsigned int i = 0; i < img->GetSize(); ++i)
        img->m_pData[i] = static_cast<unsigned char>(rng());
    return img;
}

// A smooth picture (JPEG-friendly) of 64 x 64.
std::unique_ptr<OVImageData> Smooth(enumPixelFormat eFormat)
{
    auto img = std::make_unique<OVImageData>(64, 64, eFormat);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) {
            // The ranges are chosen to stay inside a byte: c * 4 and r * 4 reach 252, and 128 + (r
            // - c) runs from 65 to 191. No channel wraps, which would put a hard edge into the
            // picture and raise the JPEG error. Alpha is 255 throughout, so a 32-bit picture
            // counts as opaque.
            const unsigned char px[4] = {static_cast<unsigned char>(c * 4), static_cast<unsigned char>(r * 4),
                                         static_cast<unsigned char>(128 + (r - c)), 255};
            img->SetValue(r, c, px, 4);
        }
    return img;
}

// Encodes packed pixels, top row first, in the layout that format names. The colour map and its
// entry count matter only for the COLORMAP formats and keep their defaults otherwise.
std::string PngWithSimplifiedApi(png_uint_32 format, int w, int h, const void* pixels, const void* colormap = nullptr,
                                 int nColormapEntries = 0)
{
    png_image image;
    // libpng requires the control structure to start out zeroed apart from the fields set below;
    // its opaque pointer in particular must be null.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = format;
    image.colormap_entries = static_cast<png_uint_32>(nColormapEntries);
    png_alloc_size_t n = 0;
    // With a null buffer libpng only computes the size and stores it in n. The first 0 asks for no
    // reduction to 8 bits, the second for the default stride of packed rows.
    EXPECT_NE(0, png_image_write_to_memory(&image, nullptr, &n, 0, pixels, 0, colormap));
    std::string out(n, '\0');
    // n now goes in as the capacity of the buffer and comes back as the number of bytes used,
    // which the resize then applies.
    EXPECT_NE(0, png_image_write_to_memory(&image, &out[0], &n, 0, pixels, 0, colormap));
    out.resize(n);
    return out;
}

// libpng hands back the pointer registered with png_set_write_fn, here the output string of
// PngWithFullApi. libpng calls this for each piece of the file, hence the append.
void PngCollect(png_structp png, png_bytep data, size_t n)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// A string has nothing to flush, but the function must exist: given a null one, libpng falls back
// to a default that treats the io pointer as a FILE*.
void PngNoFlush(png_structp)
{
}

// A PNG written with libpng's full interface, for the forms the simplified one cannot write
// (interlacing, 1-bit grey). rows are the packed file rows, top first.
std::string PngWithFullApi(int w, int h, int nBitDepth, int nColorType, int nInterlace, const std::vector<std::string>& rows)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // These point into the strings of rows without copying, so rows must stay alive and unchanged
    // until png_write_image returns. Each string has to hold a full packed row, for example 2
    // bytes for 16 pixels of 1 bit.
    std::vector<png_bytep> pointers;
    for (const std::string& r : rows)
        pointers.push_back(reinterpret_cast<png_bytep>(const_cast<char*>(r.data())));
    // A libpng error jumps back here with a non-zero value. The pointer vector is filled before
    // this point, so the jump does not cut its construction short. The partly written output is
    // dropped and the caller gets an empty string.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return std::string();
    }
    // Must come before png_write_info, which already emits the signature and the header chunk.
    png_set_write_fn(png, &out, PngCollect, PngNoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), nBitDepth, nColorType, nInterlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Takes the whole picture at once, so libpng itself runs the seven passes of an Adam7 file;
    // writing row by row would leave those passes to the caller.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Wraps the decoder's result in an owner, so a picture cannot leak when a later ASSERT returns
// from the test. With the default flag, the leading bytes of the data may overrule ext.
std::unique_ptr<OVImageData> DecodeString(const std::string& bytes, const char* ext, int bTrustMagic = 1)
{
    return std::unique_ptr<OVImageData>(OVImgUtility::LoadImageData(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                                    static_cast<unsigned int>(bytes.size()), ext,
                                                                    bTrustMagic));
}

} // namespace

// Pins down the two supported pairs in both directions: 24 bits with 3 bytes and 32 bits with 4
// bytes.
TEST(ImgUtility, PixelBytesAndFormats)
{
    EXPECT_EQ(3, OVImgUtility::GetPixelBytes(PF_B8G8R8));
    EXPECT_EQ(4, OVImgUtility::GetPixelBytes(PF_B8G8R8A8));
    EXPECT_EQ(PF_B8G8R8A8, OVImgUtility::GetPixelFormatFromBits(32));
    EXPECT_EQ(PF_B8G8R8, OVImgUtility::GetPixelFormatFromBits(24));
}

TEST(ImgUtility, EncodersWriteNorthUpFilesThatGdalReads)
{
    ovtest::TempDir dir;
    // Lossless formats allow no difference, JPEG up to 8 levels. Each extension appears with both
    // pixel formats, and "d.JPEG" adds the long, upper-case spelling. Saving a 32-bit picture as
    // JPEG has to succeed, though the file has no alpha.
    const struct { const char* name; enumPixelFormat format; int tolerance; } cases[] = {
        {"a.png", PF_B8G8R8, 0}, {"b.png", PF_B8G8R8A8, 0}, {"c.jpg", PF_B8G8R8, 8},
        {"d.JPEG", PF_B8G8R8A8, 8}, {"e.bmp", PF_B8G8R8, 0}, {"f.bmp", PF_B8G8R8A8, 0},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        auto img = RedNorthBlueSouth(c.format);
        ASSERT_EQ(1, OVImgUtility::SaveImageFile(img.get(), path.c_str())) << c.name;
        // Row 0 is the top for GDAL, while it is the southern edge in OVImageData. An encoder that
        // forgot to turn the rows round would give red 0 here instead of 255.
        const std::vector<int> topRed = GdalRow(path, 1, 0);
        const std::vector<int> topBlue = GdalRow(path, 3, 0);
        const std::vector<int> bottomRed = GdalRow(path, 1, kSide - 1);
        const std::vector<int> bottomBlue = GdalRow(path, 3, kSide - 1);
        // Guards the [3] lookups below, because GdalRow returns an empty vector when the file
        // cannot be opened.
        ASSERT_EQ(static_cast<size_t>(kSide), topRed.size()) << c.name;
        EXPECT_NEAR(255, topRed[3], c.tolerance) << c.name << ": the file's top row must be the north (red) row";
        EXPECT_NEAR(0, topBlue[3], c.tolerance) << c.name;
        EXPECT_NEAR(0, bottomRed[3], c.tolerance) << c.name;
        EXPECT_NEAR(255, bottomBlue[3], c.tolerance) << c.name;
    }
}

TEST(ImgUtility, RawPixelFormOfSaveImageFileMatchesTheImageForm)
{
    ovtest::TempDir dir;
    auto img = RedNorthBlueSouth(PF_B8G8R8A8);
    ASSERT_EQ(1, OVImgUtility::SaveImageFile(img->m_pData, kSide, kSide, 32, dir.file("raw.png").c_str()));
    ASSERT_EQ(1, OVImgUtility::SaveImageFile(img.get(), dir.file("img.png").c_str()));
    // Equal files, byte for byte, show that the bit count 32 selects the same format, row order
    // and compression as the image's own pixel format.
    EXPECT_EQ(ovtest::ReadFileBytes(dir.file("raw.png")), ovtest::ReadFileBytes(dir.file("img.png")));
    std::unique_ptr<OVImageData> back(OVImgUtility::LoadImageData(dir.file("raw.png").c_str()));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(PF_B8G8R8A8, back->GetPixelFormat());
    // Compares the whole buffer including alpha 200, so this also covers the path from file name
    // to decoded pixels.
    EXPECT_EQ(0, std::memcmp(img->m_pData, back->m_pData, img->GetSize()));
    EXPECT_EQ(1, back->m_bHasData);
}

TEST(ImgUtility, DecodersPutTheTopOfIndependentFilesInTheLastRow)
{
    ovtest::TempDir dir;
    const std::vector<unsigned char> rgb = RedTopBlueBottomRgb(3);
    const std::vector<unsigned char> rgba = RedTopBlueBottomRgb(4);
    // pixelSize is the expected number of bytes per pixel after decoding: 3 for sources without
    // alpha, 4 for those with it.
    struct Fixture { const char* name; std::string bytes; int tolerance; int pixelSize; };
    std::vector<Fixture> fixtures;
    std::string s;
    stbi_write_png_to_func(StbCollect, &s, kSide, kSide, 3, rgb.data(), kSide * 3);
    fixtures.push_back({"stb.png", s, 0, 3});
    s.clear();
    stbi_write_png_to_func(StbCollect, &s, kSide, kSide, 4, rgba.data(), kSide * 4);
    fixtures.push_back({"stb4.png", s, 0, 4});
    // StbCollect appends, so without this the next picture would be added behind the previous one.
    s.clear();
    s = JpegWithGdal(rgb.data(), 3);
    // The name supplies the extension for the file and the text of failure messages; the bytes
    // come from GDAL. The tolerance of 12 covers the loss at quality 95 next to the hard red and
    // blue edge.
    fixtures.push_back({"stb.jpg", s, 12, 3});
    s.clear();
    std::vector<unsigned char> grey(static_cast<size_t>(kSide) * kSide);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = rgb[i * 3];  // red channel: 255 in the top half
    s = JpegWithGdal(grey.data(), 1);
    const std::string greyJpeg = s;
    s.clear();
    stbi_write_bmp_to_func(StbCollect, &s, kSide, kSide, 3, rgb.data());
    fixtures.push_back({"stb.bmp", s, 0, 3});
    s.clear();
    // A global switch of stb_image_write that keeps its value between calls, so each form is
    // selected right before it is written: first raw 32-bit, then run-length coded 24-bit.
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(StbCollect, &s, kSide, kSide, 4, rgba.data());
    fixtures.push_back({"raw.tga", s, 0, 4});
    s.clear();
    stbi_write_tga_with_rle = 1;
    stbi_write_tga_to_func(StbCollect, &s, kSide, kSide, 3, rgb.data());
    fixtures.push_back({"rle.TGA", s, 0, 3});
    for (const Fixture& f : fixtures) {
        const std::string path = dir.file(f.name);
        ovtest::WriteFileBytes(path, f.bytes);
        // Goes through the overload that takes a path, so the file reading and the extension,
        // including upper-case ".TGA", are tested along with the decoder.
        std::unique_ptr<OVImageData> img(OVImgUtility::LoadImageData(path.c_str()));
        ASSERT_NE(nullptr, img) << f.name;
        EXPECT_EQ(f.pixelSize, img->GetPixelSize()) << f.name;
        ExpectRedNorth(*img, f.tolerance, f.name);
        // ExpectRedNorth ignores alpha, so for the 4-byte pictures it is read here; 255 would mean
        // the decoder had filled it in.
        if (f.pixelSize == 4) {
            unsigned char px[4];
            img->GetPixel(kSide - 1, 0, px, 4);
            EXPECT_EQ(200, px[3]) << f.name;
        }
    }
    // A greyscale JPEG becomes grey BGR pixels.
    std::unique_ptr<OVImageData> img = DecodeString(greyJpeg, "jpg");
    ASSERT_NE(nullptr, img);
    // The single channel is expected to be spread over three bytes, since PF_B8G8R8 is the
    // smallest format these tests use.
    EXPECT_EQ(3, img->GetPixelSize());
    ExpectPixel(*img, kSide - 1, 3, 255, 255, 255, 6, "grey jpeg top");
    ExpectPixel(*img, 0, 3, 0, 0, 0, 6, "grey jpeg bottom");
}

TEST(ImgUtility, PngInputFormsDecodeToBgr)
{
    // 2 x 2 pictures in every PNG colour form, written with libpng itself.
    const unsigned char grey[4] = {0, 85, 170, 255};  // top row first
    std::unique_ptr<OVImageData> img = DecodeString(PngWithSimplifiedApi(PNG_FORMAT_GRAY, 2, 2, grey), "png");
    ASSERT_NE(nullptr, img);
    EXPECT_EQ(3, img->GetPixelSize());
    // Index 1 of the file order is the top right pixel, 85. The top file row becomes memory row 1,
    // so it is found at (1, 1), and the bottom left pixel 170 at (0, 0).
    ExpectPixel(*img, 1, 1, 85, 85, 85, 0, "grey top right");
    ExpectPixel(*img, 0, 0, 170, 170, 170, 0, "grey bottom left");

    const unsigned char greyAlpha[8] = {10, 0, 20, 50, 30, 100, 40, 255};
    // Pairs of grey and alpha. The last pair (40, 255) is the bottom right file pixel, which lies
    // in memory row 0, column 1. Alpha must make the result 4 bytes per pixel.
    img = DecodeString(PngWithSimplifiedApi(PNG_FORMAT_GA, 2, 2, greyAlpha), "png");
    ASSERT_NE(nullptr, img);
    ASSERT_EQ(4, img->GetPixelSize());
    unsigned char px[4];
    img->GetPixel(0, 1, px, 4);  // file pixel (1, 1)
    EXPECT_EQ(40, px[0]);
    EXPECT_EQ(255, px[3]);

    // 2 x 2 pixels of 3 channels of 2 bytes, 24 bytes in all. Black is 0 in linear and in
    // gamma-coded form alike, so the expected value does not depend on any gamma conversion.
    const unsigned char rgb16[2 * 2 * 3 * 2] = {};  // 16-bit linear black: strips to 8 bits
    img = DecodeString(PngWithSimplifiedApi(PNG_FORMAT_LINEAR_RGB, 2, 2, rgb16), "png");
    ASSERT_NE(nullptr, img);
    ExpectPixel(*img, 0, 0, 0, 0, 0, 0, "16-bit");

    // Palette with a transparent entry.
    const unsigned char palette[2 * 4] = {255, 0, 0, 255, 0, 0, 255, 0};  // RGBA entries: red, transparent blue
    // One palette index per pixel, top row first: the top row uses entry 0 and the bottom row
    // entry 1. In memory that puts entry 0 in row 1 and entry 1 in row 0.
    const unsigned char indexes[4] = {0, 0, 1, 1};
    img = DecodeString(PngWithSimplifiedApi(PNG_FORMAT_RGBA_COLORMAP, 2, 2, indexes, palette, 2), "png");
    ASSERT_NE(nullptr, img);
    // Transparency in the palette alone must be enough to produce a 4-byte picture; the palette
    // without it, further down, gives 3 bytes.
    ASSERT_EQ(4, img->GetPixelSize());
    img->GetPixel(1, 0, px, 4);  // top row: red, opaque
    EXPECT_EQ(255, px[2]);
    EXPECT_EQ(255, px[3]);
    img->GetPixel(0, 0, px, 4);  // bottom row: transparent
    EXPECT_EQ(0, px[3]);

    // Same indexes with RGB entries, so the red of entry 0 has to appear as byte 2 of the memory
    // pixel and the blue of entry 1 as byte 0.
    const unsigned char opaquePalette[2 * 3] = {255, 0, 0, 0, 0, 255};
    img = DecodeString(PngWithSimplifiedApi(PNG_FORMAT_RGB_COLORMAP, 2, 2, indexes, opaquePalette, 2), "png");
    ASSERT_NE(nullptr, img);
    EXPECT_EQ(3, img->GetPixelSize());
    ExpectPixel(*img, 1, 0, 0, 0, 255, 0, "palette top");
    ExpectPixel(*img, 0, 0, 255, 0, 0, 0, "palette bottom");
}

TEST(ImgUtility, InterlacedAndOneBitPngsDecodeNorthUp)
{
    // Interlaced RGB, red top half, blue bottom half.
    const std::vector<unsigned char> rgb = RedTopBlueBottomRgb(3);
    // One string of 48 bytes per file row. PngWithFullApi takes plain rows and leaves the Adam7
    // order to libpng.
    std::vector<std::string> rows;
    for (int y = 0; y < kSide; ++y)
        rows.emplace_back(reinterpret_cast<const char*>(&rgb[static_cast<size_t>(y) * kSide * 3]), kSide * 3);
    std::unique_ptr<OVImageData> img =
        DecodeString(PngWithFullApi(kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, rows), "png");
    ASSERT_NE(nullptr, img);
    ExpectRedNorth(*img, 0, "interlaced");

    // 1-bit grey, 16 pixels per row: white top row, black below.
    rows.assign(4, std::string(2, '\0'));
    // Two bytes of 0xFF are sixteen 1-bits, and a 1-bit sample of 1 has to be widened to 255, not
    // left at 1.
    rows[0] = std::string(2, '\xFF');
    img = DecodeString(PngWithFullApi(16, 4, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, rows), "png");
    ASSERT_NE(nullptr, img);
    EXPECT_EQ(3, img->GetPixelSize());
    // Column 15 is the lowest bit of the second byte, so a decoder that stops unpacking after the
    // first byte is caught. With 4 rows the file's top is memory row 3.
    ExpectPixel(*img, 3, 15, 255, 255, 255, 0, "1-bit top");
    ExpectPixel(*img, 0, 15, 0, 0, 0, 0, "1-bit bottom");
}

TEST(ImgUtility, PngRoundTripsAreExactAt24And32Bits)
{
    for (enumPixelFormat f : {PF_B8G8R8, PF_B8G8R8A8}) {
        // A width of 37 gives rows of 111 bytes in 24 bits, which is not a multiple of 4, so
        // wrongly padded rows would shift the picture. Noise makes any such shift visible.
        auto img = Noise(37, 23, f, 5u + f);
        unsigned char* data = nullptr;
        unsigned int size = 0;
        ASSERT_EQ(1, OVImgUtility::SaveImageToMemory(img->m_pData, 37, 23, 8 * img->GetPixelSize(), data, size, ".png"));
        // The encoder's buffer belongs to the caller and is released with delete[]. Taking it over
        // here covers the early returns of the ASSERTs below.
        std::unique_ptr<unsigned char[]> owned(data);
        // The extension is given without the dot here and with it when saving; both spellings have
        // to work.
        std::unique_ptr<OVImageData> back(OVImgUtility::LoadImageData(data, size, "png", 1));
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(f, back->GetPixelFormat());
        EXPECT_EQ(37, back->GetWidth());
        EXPECT_EQ(23, back->GetHeight());
        EXPECT_EQ(0, std::memcmp(img->m_pData, back->m_pData, img->GetSize()));
    }
}

namespace {

// Pictures that reach the PNG encoder's corners: flat areas (runs), smooth gradients, noise and
// random bytes (stored blocks), and more than 64 KiB of rows (several blocks, runs across them).
std::unique_ptr<OVImageData> Mixed(int w, int h, enumPixelFormat eFormat, unsigned seed)
{
    auto img = std::make_unique<OVImageData>(w, h, eFormat);
    std::mt19937 rng(seed);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            unsigned char px[4] = {0, 0, 0, 0};
            // Rows 0 to 19, 50 to 69 and so on keep the zero pixel. A picture of at most 20 rows
            // is therefore flat throughout, which one of the test cases uses.
            if (r % 50 < 20) { // flat band, transparent in 32 bits
            } else if (c < w / 2) { // gradient
                // Each channel grows at its own pace, and the casts let it wrap: r * 3 is 255 at
                // row 85 and 2 at row 86. That gives the smooth parts occasional jumps.
                px[0] = static_cast<unsigned char>(c);
                px[1] = static_cast<unsigned char>(r * 3);
                px[2] = static_cast<unsigned char>(r + c);
                px[3] = 255;
            } else {
                // Random numbers are drawn only for pixels in this part, four at a time, so the
                // content depends on the size of the picture as well as on the seed.
                for (unsigned char& b : px)
                    b = static_cast<unsigned char>(rng());
            }
            img->SetValue(r, c, px, 4);
        }
    return img;
}

// One row whose left-neighbour differences (the first row's Paeth residuals) take 20 values with
// the Fibonacci counts 2, 3, 5, ..., never twice in a row (no runs): their Huffman tree is about
// 20 deep, past deflate's 15 bits, so the compressor must limit its code lengths.
std::unique_ptr<OVImageData> SkewedResiduals(enumPixelFormat eFormat)
{
    const size_t nPixelSize = eFormat == PF_B8G8R8A8 ? 4 : 3;
    std::vector<unsigned char> byValue; // most frequent value first
    // The loop step turns (a, b) into (b, a + b): 2, 3 becomes 3, 5 and then 5, 8. Value k * 7 is
    // inserted a times at the front, so the last value, 140, ends up first with 17711 copies. The
    // sum is 46365 bytes.
    unsigned a = 2, b = 3;
    for (int k = 1; k <= 20; ++k, std::swap(a, b), b += a)
        byValue.insert(byValue.begin(), a, static_cast<unsigned char>(k * 7));
    // Cuts the count to whole pixels. 46365 is divisible by 3, so nothing goes in 24 bits; in 32
    // bits the remainder is 1 and one copy of the most frequent value is dropped, which leaves the
    // skew as it was.
    byValue.erase(byValue.begin(), byValue.begin() + static_cast<std::ptrdiff_t>(byValue.size() % nPixelSize));
    // Even places first, then odd ones: no value fills half the places, so none repeats.
    std::vector<unsigned char> residuals(byValue.size());
    size_t nPlace = 0;
    for (const unsigned char v : byValue) {
        residuals[nPlace] = v;
        // For a size of 5 the places come in the order 0, 2, 4, 1, 3. Equal values in byValue are
        // neighbours, so this spreads them two apart. The largest count, 17711, is below half of
        // 46365, so a value cannot meet itself when the odd places begin.
        nPlace = nPlace + 2 < residuals.size() ? nPlace + 2 : 1;
    }
    // A single row of 15455 pixels in 24 bits or 11591 in 32 bits. One row is essential: with a
    // row above, the Paeth predictor would no longer be simply the left neighbour.
    auto img = std::make_unique<OVImageData>(static_cast<int>(residuals.size() / nPixelSize), 1, eFormat);
    // Builds the pixels as running sums per channel, so subtracting the left neighbour gives the
    // residual back. The sums wrap in a byte, for example 140 + 140 = 280 is stored as 24, and the
    // subtraction wraps the same way. The loop must run upwards, because it reads the pixel it has
    // just written.
    for (size_t i = 0; i < img->GetSize(); ++i)
        img->m_pData[i] = static_cast<unsigned char>((i >= nPixelSize ? img->m_pData[i - nPixelSize] : 0) + residuals[i]);
    return img;
}

// The picture as GDAL reads the file: bands in memory order (blue, green, red, alpha) and rows
// south first, the form of OVImageData.
std::vector<unsigned char> GdalPixelsSouthUp(const std::string& path, int nPixelSize)
{
    GdalQuiet quiet;
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    EXPECT_NE(nullptr, ds) << path;
    if (!ds)
        return {};
    const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * nPixelSize);
    // GDAL numbers red 1, green 2, blue 3 and alpha 4. This order puts file band 3 into byte 0 of
    // each pixel, and the fourth entry is used only when nPixelSize is 4.
    int bands[4] = {3, 2, 1, 4};
    // A negative line step writes the file's top row last.
    const GSpacing nLine = static_cast<GSpacing>(w) * nPixelSize;
    // Checks that the file has alpha exactly when the picture has it; the read below asks for
    // nPixelSize bands.
    EXPECT_EQ(nPixelSize, GDALGetRasterCount(ds));
    // The target pointer starts at the last memory row and steps backwards. For 3 x 5 pixels of 4
    // bytes, a row is 12 bytes: the file's top row goes to offset 48 and its bottom row to offset
    // 0.
    EXPECT_EQ(CE_None, GDALDatasetRasterIOEx(ds, GF_Read, 0, 0, w, h, px.data() + static_cast<size_t>(h - 1) * nLine, w, h,
                                             GDT_Byte, nPixelSize, bands, nPixelSize, -nLine, 1, nullptr));
    GDALClose(ds);
    return px;
}

} // namespace

TEST(ImgUtility, PngEncoderWritesExactPixelsThatOurDecoderAndGdalRead)
{
    ovtest::TempDir dir;
    for (enumPixelFormat f : {PF_B8G8R8, PF_B8G8R8A8}) {
        // Single pixels, single rows and single columns test filters that lack a neighbour. The
        // 300 x 260 and 333 x 301 pictures exceed 64 KiB of rows. The case built by Mixed with 20
        // rows is one flat area.
        const struct { const char* name; std::unique_ptr<OVImageData> img; } cases[] = {
            {"1x1", Noise(1, 1, f, 1)},
            {"3x5", Noise(3, 5, f, 2)},
            {"257x1", Noise(257, 1, f, 3)},
            {"1x257", Noise(1, 257, f, 4)},
            {"random 300x260", Noise(300, 260, f, 5)},
            {"mixed 333x301", Mixed(333, 301, f, 6)},
            {"flat 256x256", Mixed(256, 20, f, 7)},
            {"skewed residuals", SkewedResiduals(f)},
        };
        for (const auto& c : cases) {
            const std::string what = std::string(c.name) + (f == PF_B8G8R8A8 ? " 32-bit" : " 24-bit");
            const OVImageData& img = *c.img;
            unsigned char* data = nullptr;
            unsigned int size = 0;
            ASSERT_EQ(1, OVImgUtility::SaveImageToMemory(&img, data, size, "png")) << what;
            // The bytes are copied and the buffer freed at once, so the assertions below can
            // return without leaking it.
            const std::string bytes = Bytes(data, size);
            delete[] data;
            // Our own decoder comes first and GDAL second. A mistake shared by encoder and
            // decoder, such as swapped channels on both sides, would pass the first comparison and
            // fail the second.
            const std::unique_ptr<OVImageData> back = DecodeString(bytes, "png");
            ASSERT_NE(nullptr, back) << what;
            ASSERT_EQ(f, back->GetPixelFormat()) << what;
            ASSERT_EQ(img.GetWidth(), back->GetWidth()) << what;
            ASSERT_EQ(img.GetHeight(), back->GetHeight()) << what;
            EXPECT_EQ(0, std::memcmp(img.m_pData, back->m_pData, img.GetSize())) << what;
            const std::string path = dir.file("enc.png");
            ovtest::WriteFileBytes(path, bytes);
            const std::vector<unsigned char> gdal = GdalPixelsSouthUp(path, img.GetPixelSize());
            // The sizes must agree before the memcmp, which reads gdal.size() bytes from both
            // buffers. It also stops the case when GDAL could not open the file.
            ASSERT_EQ(static_cast<size_t>(img.GetSize()), gdal.size()) << what;
            EXPECT_EQ(0, std::memcmp(img.m_pData, gdal.data(), gdal.size())) << what << ": GDAL reads other pixels";
        }
    }
}

TEST(ImgUtility, PngEncoderKeepsFlatAndRandomTilesSmall)
{
    // An empty tile of a cache is runs only; random bytes cannot shrink and are stored, a few bytes
    // per 64 KiB over the raw rows.
    auto flat = std::make_unique<OVImageData>(256, 256, PF_B8G8R8A8);
    std::memset(flat->m_pData, 0, flat->GetSize());
    auto random = Noise(256, 256, PF_B8G8R8A8, 9);
    // For the random tile the raw rows are 256 * (1 + 1024) = 262400 bytes with their filter
    // bytes, and the limit is 263268. That leaves 868 bytes for block headers and PNG chunks. For
    // the flat tile the same 262400 bytes must shrink to 1000.
    const struct { const OVImageData* img; unsigned int nMax; } cases[] = {
        {flat.get(), 1000}, {random.get(), 256 * 257 * 4 + 100},
    };
    for (const auto& c : cases) {
        unsigned char* data = nullptr;
        unsigned int size = 0;
        ASSERT_EQ(1, OVImgUtility::SaveImageToMemory(c.img, data, size, "png"));
        delete[] data;
        EXPECT_LE(size, c.nMax);
    }
}

TEST(ImgUtility, JpegRoundTripsWithinASmallError)
{
    for (enumPixelFormat f : {PF_B8G8R8, PF_B8G8R8A8}) {
        auto img = Smooth(f);
        unsigned char* data = nullptr;
        unsigned int size = 0;
        // Saving with "JPG" and loading with ".jpeg" while the magic is switched off shows that
        // case, dot and both spellings are accepted, since the extension alone has to find the
        // codec.
        ASSERT_EQ(1, OVImgUtility::SaveImageToMemory(img.get(), data, size, "JPG"));
        std::unique_ptr<unsigned char[]> owned(data);
        std::unique_ptr<OVImageData> back(OVImgUtility::LoadImageData(data, size, ".jpeg", 0));
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(PF_B8G8R8, back->GetPixelFormat()) << "JPEG has no alpha";
        double dSum = 0;
        int nMax = 0;
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 64; ++c) {
                // Three bytes are requested from both pictures, so the 32-bit source and the
                // 24-bit result can be compared although their pixel sizes differ.
                unsigned char a[3], b[3];
                img->GetPixel(r, c, a, 3);
                back->GetPixel(r, c, b, 3);
                for (int k = 0; k < 3; ++k) {
                    // The bytes are promoted to int before the subtraction, so a difference can be
                    // negative and abs sees the true distance.
                    const int d = std::abs(a[k] - b[k]);
                    dSum += d;
                    nMax = std::max(nMax, d);
                }
            }
        // The mean is taken over 64 * 64 * 3 = 12288 channel values. The mean catches a general
        // loss such as a colour shift, the maximum of 16 a single bad block.
        EXPECT_LT(dSum / (64 * 64 * 3), 2.0);
        EXPECT_LE(nMax, 16);
    }
}

TEST(ImgUtility, VmiAndVliAreRecognisedByTheirMagic)
{
    auto opaque = Smooth(PF_B8G8R8);
    auto alpha = Noise(8, 8, PF_B8G8R8A8, 9);
    // For vmi the pixel format decides the codec: 24 bits become a JPEG, 32 bits a PNG. For vli
    // both formats become a PNG.
    const struct { OVImageData* img; const char* ext; const char* magic; } cases[] = {
        {opaque.get(), ".vmi", "\xFF\xD8\xFF"}, {alpha.get(), "vmi", "\x89PNG"},
        {opaque.get(), "VLI", "\x89PNG"}, {alpha.get(), ".vli", "\x89PNG"},
    };
    for (const auto& c : cases) {
        unsigned char* data = nullptr;
        unsigned int size = 0;
        ASSERT_EQ(1, OVImgUtility::SaveImageToMemory(c.img, data, size, c.ext)) << c.ext;
        std::unique_ptr<unsigned char[]> owned(data);
        EXPECT_EQ(0, std::memcmp(data, c.magic, std::strlen(c.magic))) << c.ext;
        // Both flag values must work, because these extensions do not name one codec: even with
        // the magic untrusted, a vmi or vli has to be identified by its content.
        for (int bTrust : {0, 1}) {
            std::unique_ptr<OVImageData> back(OVImgUtility::LoadImageData(data, size, c.ext, bTrust));
            ASSERT_NE(nullptr, back) << c.ext;
            EXPECT_EQ(c.img->GetPixelFormat(), back->GetPixelFormat()) << c.ext;
        }
    }
    // The 32-bit vmi tile keeps its alpha exactly.
    unsigned char* data = nullptr;
    unsigned int size = 0;
    // Uses the raw-pixel overload, whose only hint about alpha is the bit count 32. The noise
    // includes random alpha, so an exact match rules out JPEG and any premultiplied colour.
    ASSERT_EQ(1, OVImgUtility::SaveImageToMemory(alpha->m_pData, 8, 8, 32, data, size, ".vmi"));
    std::unique_ptr<unsigned char[]> owned(data);
    std::unique_ptr<OVImageData> back(OVImgUtility::LoadImageData(data, size, ".vmi", 1));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(0, std::memcmp(alpha->m_pData, back->m_pData, alpha->GetSize()));
}

TEST(ImgUtility, MagicOverridesTheExtensionOnlyWhenAsked)
{
    auto img = Noise(4, 4, PF_B8G8R8, 3);
    unsigned char* data = nullptr;
    unsigned int size = 0;
    ASSERT_EQ(1, OVImgUtility::SaveImageToMemory(img.get(), data, size, "png"));
    std::unique_ptr<unsigned char[]> owned(data);
    // The data are a PNG under a wrong extension. Trusting the magic finds the PNG decoder;
    // without trust the JPEG decoder gets the bytes and refuses them. An extension that names no
    // codec falls back to the magic even without trust.
    std::unique_ptr<OVImageData> trusted(OVImgUtility::LoadImageData(data, size, "jpg", 1));
    EXPECT_NE(nullptr, trusted);
    std::unique_ptr<OVImageData> strict(OVImgUtility::LoadImageData(data, size, "jpg", 0));
    EXPECT_EQ(nullptr, strict);
    std::unique_ptr<OVImageData> unknownExt(OVImgUtility::LoadImageData(data, size, "xyz", 0));
    EXPECT_NE(nullptr, unknownExt);
}

TEST(ImgUtility, SaveFailuresGiveNothing)
{
    ovtest::TempDir dir;
    auto img = Noise(4, 4, PF_B8G8R8, 1);
    // Any non-null address serves here, as the point is that a failing save must overwrite it. It
    // is never dereferenced or freed by the test.
    unsigned char* data = reinterpret_cast<unsigned char*>(&dir);  // must be reset
    unsigned int size = 77;
    // Each call has one thing wrong: 16 bits per pixel, an extension without an encoder, a width
    // of 0, or null pixels.
    EXPECT_EQ(0, OVImgUtility::SaveImageToMemory(img->m_pData, 4, 4, 16, data, size, "png"));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0, OVImgUtility::SaveImageToMemory(img->m_pData, 4, 4, 24, data, size, "tga"));
    EXPECT_EQ(0, OVImgUtility::SaveImageToMemory(img->m_pData, 0, 4, 24, data, size, "png"));
    EXPECT_EQ(0, OVImgUtility::SaveImageToMemory(nullptr, 4, 4, 24, data, size, "png"));
    // The buffer holds 48 bytes but the call claims 30,000,000,000, more than 32 bits can count.
    // The size must be refused before any pixel is read.
    EXPECT_EQ(0, OVImgUtility::SaveImageToMemory(img->m_pData, 100000, 100000, 24, data, size, "jpg"));
    EXPECT_EQ(0, OVImgUtility::SaveImageToMemory(nullptr, data, size, "png"));
    EXPECT_EQ(nullptr, data);

    EXPECT_EQ(0, OVImgUtility::SaveImageFile(img.get(), dir.file("x.xyz").c_str()));
    // The folder "missing" does not exist, and saving is expected to fail and not to create it.
    EXPECT_EQ(0, OVImgUtility::SaveImageFile(img.get(), dir.file("missing/x.png").c_str()));
    EXPECT_EQ(0, OVImgUtility::SaveImageFile(img->m_pData, 4, 4, 8, dir.file("y.png").c_str()));
    // A refused save must not leave a file behind, not even one with a few bytes in it.
    EXPECT_TRUE(ovtest::ReadFileBytes(dir.file("x.xyz")).empty());
    EXPECT_TRUE(ovtest::ReadFileBytes(dir.file("y.png")).empty());
}

TEST(ImgUtility, ConvertImageKeepsPixelsAndPixelSize)
{
    auto img = Noise(16, 16, PF_B8G8R8A8, 11);
    unsigned char* png = nullptr;
    unsigned int pngSize = 0;
    ASSERT_EQ(1, OVImgUtility::SaveImageToMemory(img.get(), png, pngSize, ".png"));
    std::unique_ptr<unsigned char[]> ownedPng(png);

    unsigned char* bmp = nullptr;
    unsigned int bmpSize = 0;
    ASSERT_EQ(1, OVImgUtility::ConvertImage(png, pngSize, ".png", bmp, bmpSize, ".bmp"));
    std::unique_ptr<unsigned char[]> ownedBmp(bmp);
    EXPECT_EQ('B', bmp[0]);
    std::unique_ptr<OVImageData> back(OVImgUtility::LoadImageData(bmp, bmpSize, ".bmp", 1));
    ASSERT_NE(nullptr, back);
    // Compares only blue, green and red, pixel by pixel, so the check does not depend on whether
    // the BMP carries alpha. ASSERT stops at the first difference and avoids up to 256 messages.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            unsigned char a[3], b[3];
            img->GetPixel(r, c, a, 3);
            back->GetPixel(r, c, b, 3);
            ASSERT_EQ(0, std::memcmp(a, b, 3)) << r << ", " << c;
        }

    // Starts with a non-null pointer and a non-zero size to show that a failed conversion resets
    // both outputs, so a caller may delete[] the result without a check.
    unsigned char* out = reinterpret_cast<unsigned char*>(&pngSize);
    unsigned int outSize = 5;
    const unsigned char junk[32] = {1, 2, 3};
    EXPECT_EQ(0, OVImgUtility::ConvertImage(junk, sizeof junk, ".png", out, outSize, ".vmi"));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, outSize);
}

TEST(ImgUtility, ConvertImageToVmiUsesJpegOnlyForOpaqueTiles)
{
    auto opaque = Smooth(PF_B8G8R8A8);  // 32-bit, every alpha 255
    auto translucent = Smooth(PF_B8G8R8A8);
    // Byte 3 is the alpha of the first pixel. One transparent pixel out of 4096 must be enough to
    // choose PNG, so the alpha scan may not sample or average.
    translucent->m_pData[3] = 0;
    const struct { OVImageData* img; const char* magic; int pixelSize; } cases[] = {
        {opaque.get(), "\xFF\xD8\xFF", 3}, {translucent.get(), "\x89PNG", 4}};
    for (const auto& c : cases) {
        unsigned char* png = nullptr;
        unsigned int pngSize = 0;
        ASSERT_EQ(1, OVImgUtility::SaveImageToMemory(c.img, png, pngSize, "png"));
        std::unique_ptr<unsigned char[]> ownedPng(png);
        unsigned char* vmi = nullptr;
        unsigned int vmiSize = 0;
        ASSERT_EQ(1, OVImgUtility::ConvertImageToVmi(png, pngSize, ".png", vmi, vmiSize));
        std::unique_ptr<unsigned char[]> ownedVmi(vmi);
        EXPECT_EQ(0, std::memcmp(vmi, c.magic, std::strlen(c.magic)));
        std::unique_ptr<OVImageData> back(OVImgUtility::LoadImageData(vmi, vmiSize, "vmi", 1));
        ASSERT_NE(nullptr, back);
        // The opaque 32-bit tile comes back with 3 bytes per pixel, as its alpha held no
        // information. The other keeps 4.
        EXPECT_EQ(c.pixelSize, back->GetPixelSize());
    }
}

TEST(ImgUtility, TextureConversions)
{
    ovtest::TempDir dir;
    const std::vector<unsigned char> rgb = RedTopBlueBottomRgb(3);
    const std::vector<unsigned char> rgba = RedTopBlueBottomRgb(4);
    std::string bmp, tga, jpg;
    stbi_write_bmp_to_func(StbCollect, &bmp, kSide, kSide, 3, rgb.data());
    stbi_write_tga_to_func(StbCollect, &tga, kSide, kSide, 4, rgba.data());
    jpg = JpegWithGdal(rgb.data(), 3);
    ovtest::WriteFileBytes(dir.file("wall.bmp"), bmp);
    ovtest::WriteFileBytes(dir.file("sky.TGA"), tga);
    ovtest::WriteFileBytes(dir.file("roof.JPG"), jpg);
    ovtest::WriteFileBytes(dir.file("leaf.png"), "not even a picture");

    // BMP -> JPEG, TGA -> PNG (alpha kept), others copied byte for byte.
    ASSERT_EQ(1, OVImgUtility::TryCompressBMP_TGAToJPG_PNG(dir.file("wall.bmp").c_str(), dir.file("wall_bmp.jpg").c_str(), 1));
    EXPECT_EQ("\xFF\xD8\xFF", ovtest::ReadFileBytes(dir.file("wall_bmp.jpg")).substr(0, 3));
    std::unique_ptr<OVImageData> img(OVImgUtility::LoadImageData(dir.file("wall_bmp.jpg").c_str()));
    ASSERT_NE(nullptr, img);
    ExpectRedNorth(*img, 12, "bmp -> jpg");

    ASSERT_EQ(1, OVImgUtility::TryCompressBMP_TGAToJPG_PNG(dir.file("sky.TGA").c_str(), dir.file("sky_TGA.png").c_str(), 1));
    img.reset(OVImgUtility::LoadImageData(dir.file("sky_TGA.png").c_str()));
    ASSERT_NE(nullptr, img);
    EXPECT_EQ(4, img->GetPixelSize());
    ExpectRedNorth(*img, 0, "tga -> png");

    // The target folder "out" does not exist, so the copy must report failure.
    EXPECT_EQ(0, OVImgUtility::TryCompressBMP_TGAToJPG_PNG(dir.file("leaf.png").c_str(), dir.file("out/leaf.png").c_str(), 1));
    // A .png is copied without being decoded, which is why text under that name succeeds. The last
    // argument permits this copy: with 0 the next call returns 0 and writes nothing.
    ASSERT_EQ(1, OVImgUtility::TryCompressBMP_TGAToJPG_PNG(dir.file("leaf.png").c_str(), dir.file("leaf2.png").c_str(), 1));
    EXPECT_EQ("not even a picture", ovtest::ReadFileBytes(dir.file("leaf2.png")));
    EXPECT_EQ(0, OVImgUtility::TryCompressBMP_TGAToJPG_PNG(dir.file("leaf.png").c_str(), dir.file("leaf3.png").c_str(), 0));
    EXPECT_TRUE(ovtest::ReadFileBytes(dir.file("leaf3.png")).empty());
    EXPECT_EQ(0, OVImgUtility::TryCompressBMP_TGAToJPG_PNG(dir.file("none.bmp").c_str(), dir.file("none.jpg").c_str(), 1));
    EXPECT_TRUE(ovtest::ReadFileBytes(dir.file("none.jpg")).empty());

    // Any texture -> vli (a 32-bit PNG stream).
    ASSERT_EQ(1, OVImgUtility::ConvertImageAsVli(dir.file("roof.JPG").c_str(), dir.file("roof_JPG.vli").c_str(), 1));
    const std::string vli = ovtest::ReadFileBytes(dir.file("roof_JPG.vli"));
    // The index 25 used below needs at least 26 bytes.
    ASSERT_GT(vli.size(), 26u);
    EXPECT_EQ("\x89PNG", vli.substr(0, 4));
    // The header data start at byte 16, after 8 bytes of signature, 4 of length and 4 of chunk
    // type. Width and height take 8 bytes, the bit depth is byte 24 and the colour type byte 25.
    EXPECT_EQ(6, vli[25]);  // IHDR colour type 6: RGBA
    img.reset(OVImgUtility::LoadImageData(dir.file("roof_JPG.vli").c_str()));
    ASSERT_NE(nullptr, img);
    EXPECT_EQ(4, img->GetPixelSize());
    ExpectRedNorth(*img, 12, "jpg -> vli");
    // Unlike the copy above, this conversion has to decode its source, so the text file fails and
    // no target may appear.
    EXPECT_EQ(0, OVImgUtility::ConvertImageAsVli(dir.file("leaf.png").c_str(), dir.file("leaf.vli").c_str(), 1));
    EXPECT_TRUE(ovtest::ReadFileBytes(dir.file("leaf.vli")).empty());
}

TEST(ImgUtility, ScalingHelpers)
{
    auto img = RedNorthBlueSouth(PF_B8G8R8);
    std::unique_ptr<OVImageData> half(OVImgUtility::ScaleImage(img.get(), 8, 8));
    ASSERT_NE(nullptr, half);
    // Halving 16 rows pairs rows 14 and 15 into row 7, and 0 and 1 into row 0. Both pairs have one
    // colour, so the result is exact whether the scaler averages or picks pixels.
    ExpectPixel(*half, 7, 0, 0, 0, 255, 0, "half");
    ExpectPixel(*half, 0, 0, 255, 0, 0, 0, "half");
    OVImageData wide(40, 10, PF_B8G8R8A8);
    // The longer side, 40, has to fit into 20, a factor of one half, so 10 becomes 5 and the
    // proportions stay.
    std::unique_ptr<OVImageData> fit(OVImgUtility::ScaleImageToFit(&wide, 20));
    ASSERT_NE(nullptr, fit);
    EXPECT_EQ(20, fit->GetWidth());
    EXPECT_EQ(5, fit->GetHeight());
    // The picture is already smaller than 64 and must not be enlarged. The result still has to be
    // a separate object, because fit deletes it while wide lives on the stack.
    fit.reset(OVImgUtility::ScaleImageToFit(&wide, 64));
    ASSERT_NE(nullptr, fit);
    EXPECT_EQ(40, fit->GetWidth());
    EXPECT_EQ(nullptr, OVImgUtility::ScaleImage(nullptr, 8, 8));
}

namespace {

// Overwrites four bytes in place, highest first, as PNG stores its numbers. 100000 is 0x000186A0
// and becomes 00 01 86 A0. The string must already reach at + 4.
void PutBE(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// A PNG whose IHDR claims w x h (CRC recomputed, so only the size is wrong).
std::string PngClaiming(uint32_t w, uint32_t h)
{
    const unsigned char px[4] = {1, 2, 3, 4};
    std::string png = PngWithSimplifiedApi(PNG_FORMAT_RGBA, 1, 1, px);
    PutBE(png, 16, w);
    PutBE(png, 20, h);
    // The checksum covers the chunk type and the 13 header bytes, 17 in all from offset 12, and is
    // stored right behind them at 29. It must be computed after both sizes are set; otherwise a
    // decoder could refuse the file for its checksum and the size check would go untested.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    PutBE(png, 29, static_cast<uint32_t>(crc));
    return png;
}

// Gives the 64 x 64 smooth picture as a file of the wanted type. The encoder's buffer is copied
// into the string and freed here, so tests can damage their copy freely.
std::string EncodeWith(const char* ext, enumPixelFormat f = PF_B8G8R8)
{
    auto img = Smooth(f);
    unsigned char* data = nullptr;
    unsigned int size = 0;
    EXPECT_EQ(1, OVImgUtility::SaveImageToMemory(img.get(), data, size, ext));
    const std::string s = Bytes(data, size);
    delete[] data;
    return s;
}

} // namespace

TEST(ImgUtility, BadInputGivesNullWithoutCrashOrHugeAllocation)
{
    const std::string png = EncodeWith("png");
    const std::string jpg = EncodeWith("jpg");
    const std::string bmp = EncodeWith("bmp");
    std::string tga;
    const std::vector<unsigned char> rgb = RedTopBlueBottomRgb(3);
    stbi_write_tga_with_rle = 1;
    stbi_write_tga_to_func(StbCollect, &tga, kSide, kSide, 3, rgb.data());

    std::string jpgHuge = jpg;  // SOF0 height and width 65000 x 65000
    // The search starts behind the two-byte start marker. After the frame marker come 2 bytes of
    // length and 1 of precision, so the height is at +5 and the width at +7. 65000 is 0xFDE8, high
    // byte first.
    const size_t sof = jpgHuge.find("\xFF\xC0", 2);
    ASSERT_NE(std::string::npos, sof);
    jpgHuge[sof + 5] = static_cast<char>(0xFD);
    jpgHuge[sof + 6] = static_cast<char>(0xE8);
    jpgHuge[sof + 7] = static_cast<char>(0xFD);
    jpgHuge[sof + 8] = static_cast<char>(0xE8);
    std::string bmpHuge = bmp;  // 100000 x 100000
    // Width is at offset 18 and height at 22 of a BMP, lowest byte first: 100000 = 0x000186A0 is
    // stored as A0 86 01 00.
    for (int k : {18, 22}) {
        bmpHuge[k] = static_cast<char>(0xA0);
        bmpHuge[k + 1] = static_cast<char>(0x86);
        bmpHuge[k + 2] = 0x01;
        bmpHuge[k + 3] = 0;
    }
    std::string tgaHuge = tga;  // 65535 x 65535
    // Bytes 12 and 13 hold the TGA width and 14 and 15 the height. With all four at 0xFF, byte
    // order does not matter.
    for (int k : {12, 13, 14, 15})
        tgaHuge[k] = static_cast<char>(0xFF);
    std::string pngCorrupt = png;  // a flipped byte inside the compressed data
    // XOR with a non-zero value is certain to change the byte, whereas assigning a constant could
    // happen to write the same one.
    pngCorrupt[png.size() / 2] = static_cast<char>(pngCorrupt[png.size() / 2] ^ 0x5A);
    std::string jpgBadTable = jpg;  // Huffman code counts that overflow the table
    const size_t dht = jpgBadTable.find("\xFF\xC4");
    ASSERT_NE(std::string::npos, dht);
    // Behind the marker come 2 bytes of length and 1 of table id, then 16 counts, one for each
    // code length. At 255 each they claim 4080 codes.
    for (size_t i = dht + 5; i < dht + 21; ++i)
        jpgBadTable[i] = static_cast<char>(0xFF);
    std::string jpgEarlyEnd = jpg;  // an end-of-image marker inside the entropy-coded data
    // Halfway between the start-of-scan marker and the end of the file, so the marker written here
    // lands in the picture data and not in a header.
    const size_t mid = (jpg.find("\xFF\xDA") + jpg.size()) / 2;
    jpgEarlyEnd[mid] = static_cast<char>(0xFF);
    jpgEarlyEnd[mid + 1] = static_cast<char>(0xD9);

    // Cutting 12 bytes from the PNG removes exactly its closing chunk, so pixels may be complete
    // but the file is not. The 16384 x 16384 claim would need 1 GiB as RGBA; its sides are
    // plausible, so it has to be refused by comparing the claim with the length of the data.
    const struct { const char* name; std::string bytes; const char* ext; } cases[] = {
        {"empty png", "", "png"},
        {"png magic only", png.substr(0, 8), "png"},
        {"truncated png", png.substr(0, png.size() / 2), "png"},
        {"png without its end", png.substr(0, png.size() - 12), "png"},
        {"corrupt png", pngCorrupt, "png"},
        {"png 100000 x 100000", PngClaiming(100000, 100000), "png"},
        {"png 16384 x 16384 in 70 bytes", PngClaiming(16384, 16384), "png"},
        {"png 0 x 5", PngClaiming(0, 5), "png"},
        {"truncated jpeg", jpg.substr(0, jpg.size() / 2), "jpg"},
        {"jpeg header only", jpg.substr(0, 200), "jpeg"},
        {"jpeg with a bogus Huffman table", jpgBadTable, "jpg"},
        {"jpeg ending early", jpgEarlyEnd, "jpg"},
        {"jpeg 65000 x 65000", jpgHuge, "jpg"},
        {"truncated bmp", bmp.substr(0, bmp.size() / 2), "bmp"},
        {"bmp 100000 x 100000", bmpHuge, "bmp"},
        {"truncated tga", tga.substr(0, tga.size() / 2), "tga"},
        {"tga 65535 x 65535", tgaHuge, "tga"},
        {"text as png", "hello, this is not a picture at all", "png"},
        {"text as jpg", "hello, this is not a picture at all", "jpg"},
        {"text as tga", std::string(64, 'x'), "tga"},
        {"text as vmi", "hello, this is not a picture at all", "vmi"},
        {"png bytes as unknown", "\x89PNG", "dds"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<OVImageData> img = DecodeString(c.bytes, c.ext);
        EXPECT_EQ(nullptr, img) << c.name;
    }
    // The null pointer comes with a non-zero size and the next call has a valid pointer with size
    // 0, so each condition is tested on its own.
    EXPECT_EQ(nullptr, OVImgUtility::LoadImageData(nullptr, 100, "png", 1));
    std::unique_ptr<OVImageData> zeroSize(OVImgUtility::LoadImageData(reinterpret_cast<const unsigned char*>(png.data()), 0, "png", 1));
    EXPECT_EQ(nullptr, zeroSize);
    EXPECT_EQ(nullptr, OVImgUtility::LoadImageData("/nonexistent/folder/tile.png"));
}

TEST(ImgUtility, HeadersClaimingAZeroSizeGiveNull)
{
    const std::string jpg = EncodeWith("jpg");
    const std::string bmp = EncodeWith("bmp");
    std::string tga;
    const std::vector<unsigned char> rgb = RedTopBlueBottomRgb(3);
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(StbCollect, &tga, kSide, kSide, 3, rgb.data());
    const size_t sof = jpg.find("\xFF\xC0", 2);
    ASSERT_NE(std::string::npos, sof);

    // Each case zeroes a 16-bit (JPEG: big-endian, TGA: little-endian) or 32-bit (BMP) size field.
    const struct { const char* name; const std::string* bytes; size_t at; size_t width; const char* ext; } cases[] = {
        {"jpeg height 0", &jpg, sof + 5, 2, "jpg"},
        {"jpeg width 0", &jpg, sof + 7, 2, "jpg"},
        {"bmp width 0", &bmp, 18, 4, "bmp"},
        {"bmp height 0", &bmp, 22, 4, "bmp"},
        {"tga width 0", &tga, 12, 2, "tga"},
        {"tga height 0", &tga, 14, 2, "tga"},
    };
    for (const auto& c : cases) {
        std::string bytes = *c.bytes;
        ASSERT_GT(bytes.size(), c.at + c.width) << c.name;
        // Proves that the fixture decodes before it is changed, so the null below can be put down
        // to the zeroed field alone.
        ASSERT_NE(nullptr, DecodeString(bytes, c.ext)) << c.name << ": the unchanged fixture must decode";
        for (size_t i = 0; i < c.width; ++i)
            bytes[c.at + i] = 0;
        EXPECT_EQ(nullptr, DecodeString(bytes, c.ext)) << c.name;
        // The same bytes under an extension that relies on the content must be refused as well, so
        // the zero-size check cannot sit only on the path chosen by extension.
        EXPECT_EQ(nullptr, DecodeString(bytes, "vmi")) << c.name << " by magic";
    }
    EXPECT_EQ(nullptr, DecodeString(PngClaiming(5, 0), "png"));
    EXPECT_EQ(nullptr, DecodeString(PngClaiming(0, 0), "vli"));
}

TEST(ImgUtility, DamagedStreamsOfEveryCodecDecodeToNullOrAWholePicture)
{
    // Valid streams of each codec, then many damaged copies (bytes overwritten, cut short, runs
    // dropped): each decodes to null or to a picture whose buffer matches its size. Run under the
    // sanitizers this catches reads and writes outside the buffers of every decoder.
    std::string tga;
    const std::vector<unsigned char> rgb = RedTopBlueBottomRgb(3);
    stbi_write_tga_with_rle = 1;
    stbi_write_tga_to_func(StbCollect, &tga, kSide, kSide, 3, rgb.data());
    const struct { const char* ext; std::string bytes; } sources[] = {
        {"png", EncodeWith("png")},         {"png", EncodeWith("png", PF_B8G8R8A8)},
        {"jpg", EncodeWith("jpg")},         {"bmp", EncodeWith("bmp")},
        {"tga", tga},                       {"vmi", EncodeWith("vmi", PF_B8G8R8A8)},
    };
    // A fixed seed makes the damage repeatable, so the round number in a failure message leads
    // back to the same bytes.
    std::mt19937 rng(20270101);
    for (const auto& src : sources) {
        // The undamaged stream must decode; otherwise the 300 rounds would pass by returning null
        // each time. It also shows the stream is not empty, which the modulo operations below
        // need.
        ASSERT_NE(nullptr, DecodeString(src.bytes, src.ext)) << src.ext;
        for (int round = 0; round < 300; ++round) {
            std::string bytes = src.bytes;
            // The three kinds of damage take turns, 100 rounds each.
            switch (round % 3) {
            case 0: // overwrite a few bytes, often in the header
                for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
                    // Half of the hits fall into the first 64 bytes, where sizes, types and
                    // offsets are stored; the rest are spread over the whole stream. The min keeps
                    // the index valid for a stream shorter than 64 bytes.
                    const size_t at = (rng() % 2) ? rng() % std::min<size_t>(64, bytes.size()) : rng() % bytes.size();
                    bytes[at] = static_cast<char>(rng());
                }
                break;
            case 1: // cut short
                // The new length is 0 to size - 1, so at least one byte goes and an empty input
                // can occur.
                bytes.resize(rng() % bytes.size());
                break;
            default: { // drop a run from the middle
                const size_t at = rng() % bytes.size();
                // Removes 1 to 64 bytes, limited to what is left behind at. Later data move
                // forward, so lengths and offsets in the headers no longer match.
                bytes.erase(at, std::min<size_t>(1 + rng() % 64, bytes.size() - at));
                break;
            }
            }
            std::unique_ptr<OVImageData> img = DecodeString(bytes, src.ext);
            // Null is an acceptable answer here. Damage may also leave a decodable picture with
            // other pixels, so only the consistency of the object is checked.
            if (img) {
                ASSERT_NE(nullptr, img->m_pData) << src.ext << " round " << round;
                EXPECT_GE(img->GetWidth(), 1);
                EXPECT_GE(img->GetHeight(), 1);
                // Both sides are widened to size_t before multiplying, so a large claimed size
                // cannot overflow int and match by accident.
                EXPECT_EQ(static_cast<size_t>(img->GetSize()), static_cast<size_t>(img->GetWidth()) * img->GetHeight() * img->GetPixelSize());
            }
        }
    }
}

TEST(ImgUtility, JpegMetadataWarningsKeepThePicture)
{
    // An unknown JFIF revision or Adobe transform code is only metadata: the picture decodes with the
    // same pixels. Corrupt scan data (the cases of the bad-input test) still gives null.
    const std::string jpg = EncodeWith("jpg");
    const std::unique_ptr<OVImageData> reference = DecodeString(jpg, "jpg");
    ASSERT_NE(nullptr, reference);
    std::string revised = jpg;
    // The explicit length of 5 keeps the closing zero in the search pattern. The byte right behind
    // it is the major revision, at jfif + 5.
    const size_t jfif = revised.find(std::string("JFIF\0", 5));
    ASSERT_NE(std::string::npos, jfif);
    revised[jfif + 5] = 7; // major revision 7
    // An Adobe APP14 marker with transform code 9, inserted after the start-of-image marker.
    const std::string adobe("\xFF\xEE\x00\x0E" "Adobe\x00\x64\x00\x00\x00\x00\x09", 16);
    // The segment length 0x000E is 14 and counts itself: 2 + 5 for the name + 7 of data, plus 2
    // for the marker gives the 16 bytes passed above. Its literal is split before "Adobe" because
    // A would otherwise be read as part of the hex escape.
    std::string withAdobe = jpg.substr(0, 2) + adobe + jpg.substr(2);
    for (const std::string* bytes : {&revised, &withAdobe}) {
        const std::unique_ptr<OVImageData> img = DecodeString(*bytes, "jpg");
        ASSERT_NE(nullptr, img);
        // The sizes are asserted first, as the memcmp reads reference->GetSize() bytes from both
        // buffers.
        ASSERT_EQ(img->GetSize(), reference->GetSize());
        EXPECT_EQ(0, std::memcmp(img->m_pData, reference->m_pData, reference->GetSize()));
    }
}

TEST(ImgUtility, HighlyCompressedLargePngStillDecodes)
{
    // A flat 2048 x 2048 RGBA picture deflates close to zlib's limit; the size check that refuses
    // small files claiming large pictures must still let it through.
    const int side = 2048;
    std::string row;
    // The length 4 is the size of one RGBA pixel. A row is 8192 bytes, and 2048 rows with a filter
    // byte each make 16,779,264 bytes before compression.
    for (int x = 0; x < side; ++x)
        row += std::string("\x0A\x14\x1E\xFF", 4);
    const std::string png = PngWithFullApi(side, side, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                                           std::vector<std::string>(side, row));
    ASSERT_FALSE(png.empty());
    // Confirms that the fixture is compressed by a factor above 160, or the test would not reach
    // the size check it is meant for.
    EXPECT_LT(png.size(), 100000u);
    const std::unique_ptr<OVImageData> img = DecodeString(png, "png");
    ASSERT_NE(nullptr, img);
    ASSERT_EQ(side, img->GetWidth());
    ASSERT_EQ(PF_B8G8R8A8, img->m_ePixelFormat);
    // The file's RGBA bytes 0A 14 1E FF must arrive as blue, green, red, alpha, so the first three
    // are reversed.
    const unsigned char bgra[4] = {0x1E, 0x14, 0x0A, 0xFF};
    EXPECT_EQ(0, std::memcmp(img->m_pData, bgra, 4));
    // The last pixel of the buffer belongs to the file's top row. Checking it as well as the first
    // shows that the picture is filled from end to end.
    EXPECT_EQ(0, std::memcmp(img->m_pData + img->GetSize() - 4, bgra, 4));
}
