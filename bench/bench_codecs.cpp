// Codec speed on one realistic 256 x 256 tile: an aerial-like synthetic picture (terrain texture from
// value noise, fields, roads and roofs with sharp edges, sensor noise). Each codec encodes and decodes
// it through OVImgUtility; tiles per second and bytes are printed. The PNG encoder's settings are
// compared in the same run with libpng's defaults (adaptive filters, zlib level 6) on the same
// 32-bit tile: the target is at least 4 times faster with a file at most 20 % larger.
//
// Usage: bench_codecs [seconds per measurement, default 0.5]
#include "ovimgutility.h"

#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace OVC;

namespace {

const int kTile = 256;

// The casts to unsigned let the products and sums wrap without undefined behaviour, for negative
// coordinates too. The same pair gives the same value on each call, which ValueNoise relies on
// where neighbouring cells share corners. The result lies in 0..1, both ends included.
double Hash(int x, int y)
{
    unsigned h = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (h ^ (h >> 16)) / 4294967295.0;
}

// Blends the hashes of the four lattice points around (x, y). The weights are bent by 3t² - 2t³,
// whose slope is zero at both ends, so no creases show along the lattice lines. For x = 2.25 the
// cell is 2, and the fraction 0.25 becomes a weight of 0.0625 * 2.5 = 0.15625.
double ValueNoise(double x, double y)
{
    const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    double fx = x - xi, fy = y - yi;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const double a = Hash(xi, yi), b = Hash(xi + 1, yi), c = Hash(xi, yi + 1), d = Hash(xi + 1, yi + 1);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

unsigned char Clamp(int v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Both formats get the same colours, because the noise depends on position alone and the generator
// starts from the same seed. The 24-bit and 32-bit rows of the table therefore describe one
// picture.
std::unique_ptr<OVImageData> AerialTile(enumPixelFormat eFormat)
{
    auto img = std::make_unique<OVImageData>(kTile, kTile, eFormat);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> sensor(-4, 4);
    for (int r = 0; r < kTile; ++r) {
        for (int c = 0; c < kTile; ++c) {
            double v = 0, amp = 1, f = 1 / 64.0;
            // Five octaves, with lattice cells from 64 pixels down to 4, each at half the strength
            // of the one before.
            for (int o = 0; o < 5; ++o, amp *= 0.5, f *= 2)
                v += amp * ValueNoise(c * f, r * f);
            // The amplitudes add up to 1 + 0.5 + 0.25 + 0.125 + 0.0625 = 1.9375, so this brings v
            // back into 0..1 and bounds the colours below.
            v /= 1.9375;
            int red = 50 + static_cast<int>(v * 90), green = 60 + static_cast<int>(v * 120), blue = 40 + static_cast<int>(v * 70);
            // Integer division cuts the tile into cells 53 wide and 37 high, and one in three
            // along each row of cells is tinted. Pixel r = 40, c = 110 is in cell (1, 2), sum 3,
            // so it is tinted.
            if (((r / 37) + (c / 53)) % 3 == 0) { // fields
                red += 40;
                green += 20;
            }
            // One band slopes down a row for every two columns (rows 88 to 92 at c = 100); the
            // other fills columns 177 to 183. Flat colour replaces the texture here, which gives
            // the codecs hard edges.
            if (std::abs(r - c / 2 - 40) < 3 || std::abs(c - 180) < 4) // roads
                red = green = blue = 170;
            // Tested last, so a roof covers a road or field beneath it. The rows are 139 to 157
            // and 203 to 221.
            if (r > 128 && r % 64 > 10 && r % 64 < 30 && c % 48 > 5 && c % 48 < 25) { // roofs
                red = 200;
                green = 190;
                blue = 180;
            }
            // A braced list is evaluated left to right, so the three random draws go to blue,
            // green and red in a fixed order.
            const unsigned char px[4] = {Clamp(blue + sensor(rng)), Clamp(green + sensor(rng)), Clamp(red + sensor(rng)), 255};
            img->SetValue(r, c, px, 4);
        }
    }
    return img;
}

// Calls fn repeatedly for about dSeconds; returns calls per second.
double PerSecond(double dSeconds, const std::function<void()>& fn)
{
    using Clock = std::chrono::steady_clock;
    fn(); // warm up
    long n = 0;
    const Clock::time_point t0 = Clock::now();
    double dElapsed = 0;
    // The test comes after the call, so at least one call is timed even for a duration of 0. The
    // last call may overrun, hence the division by the time really elapsed: calls of 0.2 s with a
    // limit of 0.5 s give 3 / 0.6 = 5 per second.
    do {
        fn();
        ++n;
        dElapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (dElapsed < dSeconds);
    return n / dElapsed;
}

void CollectPng(png_structp png, png_bytep data, size_t n)
{
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// libpng replaces a null flush callback by its own, which treats the io pointer as a FILE*. Here
// that pointer is a vector, so an empty function has to be passed.
void FlushNothing(png_structp)
{
}

// The reference: libpng with every setting left at its default.
size_t EncodePngDefaults(const OVImageData& img)
{
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(static_cast<size_t>(img.GetHeight()));
    // The picture is stored bottom row first while PNG wants the top row first, so the pointers
    // run backwards: entry 0 points at stored row 255 of a 256-row tile.
    for (int k = 0; k < img.GetHeight(); ++k)
        rows[static_cast<size_t>(k)] = const_cast<png_bytep>(img.GetData()) + static_cast<size_t>(img.GetHeight() - 1 - k) * img.GetWidthBytes();
    // With no error handler given, libpng reports a failure by jumping back here. Both vectors are
    // built before this point, so the return still destroys them properly.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &out, CollectPng, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.GetWidth()), static_cast<png_uint_32>(img.GetHeight()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Swaps blue and red as rows are written, since the header declares RGBA and the pixels are
    // BGRA. The picture must have four bytes per pixel.
    png_set_bgr(png);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.size();
}

struct Result
{
    double dEncodePerSecond = 0;
    double dDecodePerSecond = 0;
    unsigned int nBytes = 0;
};

// The first encoding supplies both the byte count and the input for the decode loop. If it fails,
// the result stays all zero and nothing is timed.
Result Measure(const OVImageData& img, const char* szExt, double dSeconds)
{
    Result res;
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (!OVImgUtility::SaveImageToMemory(&img, pData, nSize, szExt))
        return res;
    std::unique_ptr<unsigned char[]> encoded(pData);
    res.nBytes = nSize;
    // Each timed call includes allocating and freeing its output buffer; the decode loop likewise
    // includes deleting the decoded picture.
    res.dEncodePerSecond = PerSecond(dSeconds, [&] {
        unsigned char* p = nullptr;
        unsigned int n = 0;
        OVImgUtility::SaveImageToMemory(&img, p, n, szExt);
        delete[] p;
    });
    res.dDecodePerSecond = PerSecond(dSeconds, [&] {
        delete OVImgUtility::LoadImageData(encoded.get(), nSize, szExt, 1);
    });
    return res;
}

} // namespace

int main(int argc, char** argv)
{
    const double dSeconds = argc > 1 ? std::atof(argv[1]) : 0.5;
    const std::unique_ptr<OVImageData> rgb = AerialTile(PF_B8G8R8);
    const std::unique_ptr<OVImageData> rgba = AerialTile(PF_B8G8R8A8);

    std::printf("codec speed, one %d x %d aerial-like tile, %.2f s per measurement\n", kTile, kTile, dSeconds);
    std::printf("%-18s %12s %12s %10s\n", "codec", "encode/s", "decode/s", "bytes");
    const struct { const char* name; const OVImageData* img; const char* ext; } cases[] = {
        {"jpeg 24-bit", rgb.get(), "jpg"}, {"png 24-bit", rgb.get(), "png"}, {"png 32-bit", rgba.get(), "png"},
        {"vmi 24-bit (jpeg)", rgb.get(), "vmi"}, {"vmi 32-bit (png)", rgba.get(), "vmi"}, {"bmp 24-bit", rgb.get(), "bmp"},
    };
    double dOurPng = 0;
    unsigned int nOurPngBytes = 0;
    for (const auto& c : cases) {
        const Result res = Measure(*c.img, c.ext, dSeconds);
        std::printf("%-18s %12.1f %12.1f %10u\n", c.name, res.dEncodePerSecond, res.dDecodePerSecond, res.nBytes);
        // Picks out the 32-bit PNG row by picture and extension, not by its label, for the
        // comparison with libpng below.
        if (c.img == rgba.get() && std::string(c.ext) == "png") {
            dOurPng = res.dEncodePerSecond;
            nOurPngBytes = res.nBytes;
        }
    }

    size_t nDefaultBytes = 0;
    const double dDefault = PerSecond(dSeconds, [&] { nDefaultBytes = EncodePngDefaults(*rgba); });
    const double dSpeedup = dDefault > 0 ? dOurPng / dDefault : 0;
    // Growth in percent: 110000 bytes against 100000 gives 110 - 100 = +10.
    const double dGrowth = nDefaultBytes ? 100.0 * nOurPngBytes / static_cast<double>(nDefaultBytes) - 100.0 : 0;
    std::printf("\nPNG 32-bit encode, our settings vs libpng defaults (same tile, same run)\n");
    std::printf("  libpng defaults : %10.1f tiles/s %10zu bytes\n", dDefault, nDefaultBytes);
    std::printf("  our settings    : %10.1f tiles/s %10u bytes\n", dOurPng, nOurPngBytes);
    std::printf("  speed-up x%.2f (target >= 4), size %+.1f %% (target <= +20 %%): %s\n", dSpeedup, dGrowth,
                dSpeedup >= 4.0 && dGrowth <= 20.0 ? "met" : "NOT met");
    return 0;
}
