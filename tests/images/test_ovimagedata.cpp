// Pixel access, pixel-size conversion, clamping and in-place format changes of OVImageData,
// and the resampling of OVRasterFilter.
#include "ovimagedata.h"
#include "ovrasterfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace OVC;

namespace {

// A 4 x 2 picture whose pixel (row, col) has blue = 10 * row + col, green = 100 + col, red = 200 + row.
std::unique_ptr<OVImageData> MakeGradient(enumPixelFormat eFormat, unsigned char byAlpha = 77)
{
    auto img = std::make_unique<OVImageData>(4, 2, eFormat);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) {
            const unsigned char px[4] = {static_cast<unsigned char>(10 * r + c), static_cast<unsigned char>(100 + c),
                                         static_cast<unsigned char>(200 + r), byAlpha};
            EXPECT_EQ(1, img->SetValue(r, c, px, 4));
        }
    }
    return img;
}

} // namespace

TEST(ImageData, LayoutHasNoPaddingAndRowZeroFirst)
{
    OVImageData img(5, 3, PF_B8G8R8);
    ASSERT_NE(nullptr, img.m_pData);
    EXPECT_EQ(3, img.GetPixelSize());
    EXPECT_EQ(15, img.GetWidthBytes());
    EXPECT_EQ(45u, img.GetSize());
    EXPECT_EQ(0, img.m_bHasData);
    const unsigned char px[3] = {1, 2, 3};
    ASSERT_EQ(1, img.SetValue(2, 4, px, 3));
    EXPECT_EQ(0, std::memcmp(img.m_pData + 2 * 15 + 4 * 3, px, 3)); // row 2 starts at 2 x row bytes

    OVImageData img4(5, 3, PF_B8G8R8A8);
    EXPECT_EQ(4, img4.GetPixelSize());
    EXPECT_EQ(20, img4.GetWidthBytes());
    EXPECT_EQ(60u, img4.GetSize());
    for (unsigned int i = 0; i < img4.GetSize(); ++i)
        ASSERT_EQ(0, img4.m_pData[i]);
}

TEST(ImageData, SizesOutsideTheLimitGetNoBuffer)
{
    const int cases[][2] = {{0, 5}, {5, 0}, {-1, 5}, {OVImageData::MaxDimension + 1, 1}, {100000, 100000}};
    for (const auto& c : cases) {
        OVImageData img(c[0], c[1], PF_B8G8R8A8);
        EXPECT_EQ(nullptr, img.m_pData) << c[0] << " x " << c[1];
        EXPECT_EQ(0, img.CreateData());
        unsigned char out[4];
        EXPECT_EQ(0, img.GetValue(0.5f, 0.5f, out, 4));
    }
}

TEST(ImageData, SetDataTakesOverTheBuffer)
{
    OVImageData img;
    img.SetWidth(2);
    img.SetHeight(2);
    img.SetPixelFormat(PF_B8G8R8A8);
    unsigned char* buf = new unsigned char[16];
    for (int i = 0; i < 16; ++i)
        buf[i] = static_cast<unsigned char>(i);
    img.SetData(buf);
    EXPECT_EQ(buf, img.GetData());
    unsigned char px[4];
    ASSERT_EQ(1, img.GetPixel(1, 1, px, 4));
    EXPECT_EQ(12, px[0]);
    EXPECT_EQ(15, px[3]);
    img.SetData(new unsigned char[16]()); // the first buffer is freed (checked by the sanitizer build)
    unsigned char* detached = img.DetachData();
    EXPECT_EQ(nullptr, img.GetData());
    delete[] detached;
}

TEST(ImageData, GetValueConvertsPixelSizes)
{
    auto rgb = MakeGradient(PF_B8G8R8);
    auto rgba = MakeGradient(PF_B8G8R8A8, 77);
    unsigned char px[4] = {9, 9, 9, 9};

    // 3-byte source read as 4 bytes: alpha 255.
    ASSERT_EQ(1, rgb->GetValue(0.0f, 0.0f, px, 4));
    EXPECT_EQ(0, px[0]);
    EXPECT_EQ(100, px[1]);
    EXPECT_EQ(200, px[2]);
    EXPECT_EQ(255, px[3]);

    // 4-byte source read as 3 bytes: alpha dropped, the fourth byte untouched.
    px[3] = 9;
    ASSERT_EQ(1, rgba->GetValue(1.0f, 1.0f, px, 3));
    EXPECT_EQ(13, px[0]);
    EXPECT_EQ(103, px[1]);
    EXPECT_EQ(201, px[2]);
    EXPECT_EQ(9, px[3]);

    // 4 into 4 keeps alpha.
    ASSERT_EQ(1, rgba->GetValue(0.0f, 0.0f, px, 4));
    EXPECT_EQ(77, px[3]);

    EXPECT_EQ(0, rgba->GetValue(0.5f, 0.5f, px, 2));
    EXPECT_EQ(0, rgba->GetValue(0.5f, 0.5f, px, 5));
}

TEST(ImageData, GetValueClampsFractionsAndReadsLatticePointsExactly)
{
    auto img = MakeGradient(PF_B8G8R8);
    struct Case { float x, y; int row, col; };
    const Case cases[] = {
        {0.0f, 0.0f, 0, 0},   {1.0f, 1.0f, 1, 3},      // edges
        {1.0f, 0.0f, 0, 3},   {1.7f, 2.5f, 1, 3},      // at and past the east edge: clamped
        {-0.3f, -4.0f, 0, 0}, {1.0f / 3.0f, 0.0f, 0, 1}, // west of the picture; column lattice x * 3
        {2.0f / 3.0f, 1.0f, 1, 2},
    };
    for (const Case& c : cases) {
        unsigned char px[3];
        ASSERT_EQ(1, img->GetValue(c.x, c.y, px, 3));
        EXPECT_EQ(10 * c.row + c.col, px[0]) << c.x << ", " << c.y;
    }
    unsigned char px[3];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(1, img->GetValue(nan, nan, px, 3));
    EXPECT_EQ(0, px[0]);
}

namespace {

// Bilinear reference in double precision on the edge-to-edge lattice (pixel i at i / (n - 1)),
// clamped to the picture: byte k of the interpolated colour before rounding.
double ReferenceBilinear(const OVImageData& img, double x, double y, int k)
{
    const int w = img.GetWidth();
    const int h = img.GetHeight();
    const double fx = std::min(1.0, std::max(0.0, x)) * (w - 1);
    const double fy = std::min(1.0, std::max(0.0, y)) * (h - 1);
    const int c0 = std::min(static_cast<int>(fx), w - 1);
    const int r0 = std::min(static_cast<int>(fy), h - 1);
    const int c1 = std::min(c0 + 1, w - 1);
    const int r1 = std::min(r0 + 1, h - 1);
    const double tx = fx - c0;
    const double ty = fy - r0;
    auto at = [&](int r, int c) { return static_cast<double>(img.GetData()[(r * w + c) * img.GetPixelSize() + k]); };
    return (at(r0, c0) * (1 - tx) + at(r0, c1) * tx) * (1 - ty) + (at(r1, c0) * (1 - tx) + at(r1, c1) * tx) * ty;
}

} // namespace

TEST(ImageData, GetValueInterpolatesBetweenTheFourLatticePixels)
{
    // The 4 x 2 gradient at hand-worked positions: x runs over 3 pixel steps, y over 1.
    auto img = MakeGradient(PF_B8G8R8);
    struct Case { float x, y; unsigned char blue, green, red; };
    const Case cases[] = {
        {0.25f, 0.25f, 3, 101, 200},  // lattice (0.75, 0.25): blue 3.25, green 100.75, red 200.25
        {0.9f, 0.8f, 11, 103, 201},   // (2.7, 0.8): blue 10.7, green 102.7, red 200.8
        {1.7f, 0.3f, 6, 103, 200},    // x clamped to the east edge column: blue 3 + 3
        {0.5f, -2.0f, 2, 102, 200},   // y clamped to the south row: blue 1.5 rounds up
    };
    for (const Case& c : cases) {
        unsigned char px[4] = {0, 0, 0, 0};
        ASSERT_EQ(1, img->GetValue(c.x, c.y, px, 4));
        EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{c.blue, c.green, c.red, 255}))
            << c.x << ", " << c.y;
    }

    // A picture of unrelated bytes at many positions: within rounding of the reference, plus what
    // weights in steps of 1/2048 may move a byte (half a step on each axis: 2 x 255 / 4096).
    OVImageData noisy(5, 4, PF_B8G8R8);
    for (unsigned int i = 0; i < noisy.GetSize(); ++i)
        noisy.GetData()[i] = static_cast<unsigned char>((i * 97u + 31u) % 251u);
    for (int a = 0; a <= 40; ++a)
        for (int b = 0; b <= 30; ++b) {
            const float x = a / 40.0f * 1.1f - 0.05f;
            const float y = b / 30.0f;
            unsigned char px[3];
            ASSERT_EQ(1, noisy.GetValue(x, y, px, 3));
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(px[k], ReferenceBilinear(noisy, x, y, k), 0.5 + 2 * 255.0 / 4096)
                    << x << ", " << y << " byte " << k;
        }
}

TEST(ImageData, GetValueWeightsColoursByAlpha)
{
    // Row 0: opaque blue-green-red (30, 60, 200), then a transparent black pixel; row 1 alike.
    OVImageData img(2, 2, PF_B8G8R8A8);
    const unsigned char opaque[4] = {30, 60, 200, 255};
    const unsigned char clear[4] = {0, 0, 0, 0};
    for (int r = 0; r < 2; ++r) {
        img.SetValue(r, 0, opaque, 4);
        img.SetValue(r, 1, clear, 4);
    }
    struct Case { float x; int alpha; };
    // Alpha is the plain mean; the colour stays that of the opaque pixel, undarkened.
    for (const Case& c : {Case{0.5f, 128}, Case{0.25f, 191}, Case{0.9f, 26}}) {
        unsigned char px[4];
        ASSERT_EQ(1, img.GetValue(c.x, 0.5f, px, 4));
        EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{30, 60, 200, c.alpha})) << c.x;
        ASSERT_EQ(1, img.GetValue(c.x, 0.5f, px, 3));
        EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), (std::vector<int>{30, 60, 200})) << c.x;
    }
    // On the transparent pixel itself nothing weighs: its own bytes.
    unsigned char px[4];
    ASSERT_EQ(1, img.GetValue(1.0f, 0.0f, px, 4));
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{0, 0, 0, 0}));

    // Equal alphas: the plain bilinear colour and that alpha.
    auto rgba = MakeGradient(PF_B8G8R8A8, 77);
    ASSERT_EQ(1, rgba->GetValue(0.9f, 0.8f, px, 4));
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{11, 103, 201, 77}));
    // All transparent: the plain mean of the colours, alpha 0.
    auto none = MakeGradient(PF_B8G8R8A8, 0);
    ASSERT_EQ(1, none->GetValue(0.9f, 0.8f, px, 4));
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{11, 103, 201, 0}));
}

TEST(ImageData, SetValueConvertsAndRefusesOutsidePositions)
{
    OVImageData img4(2, 2, PF_B8G8R8A8);
    const unsigned char rgb[3] = {1, 2, 3};
    ASSERT_EQ(1, img4.SetValue(1, 0, rgb, 3));
    EXPECT_EQ(255, img4.m_pData[2 * 4 + 3]);
    OVImageData img3(2, 2, PF_B8G8R8);
    const unsigned char rgba[4] = {4, 5, 6, 7};
    ASSERT_EQ(1, img3.SetValue(1, 1, rgba, 4));
    EXPECT_EQ(6, img3.m_pData[9 + 2]);
    EXPECT_EQ(0, img3.SetValue(2, 0, rgba, 4));
    EXPECT_EQ(0, img3.SetValue(0, -1, rgba, 4));
    EXPECT_EQ(0, img3.SetValue(0, 0, rgba, 1));
}

TEST(ImageData, CopiesAreDeep)
{
    auto img = MakeGradient(PF_B8G8R8A8);
    img->m_bHasData = 1;
    OVImageData copy(*img);
    ASSERT_NE(img->m_pData, copy.m_pData);
    EXPECT_EQ(0, std::memcmp(img->m_pData, copy.m_pData, img->GetSize()));
    EXPECT_EQ(1, copy.m_bHasData);
    std::unique_ptr<OVImageData> clone(img->Clone());
    OVImageData assigned;
    assigned = *clone;
    EXPECT_EQ(4, assigned.GetWidth());
    EXPECT_EQ(0, std::memcmp(img->m_pData, assigned.m_pData, img->GetSize()));
}

TEST(ImageData, CheckConvert32To24OnlyWhenOpaque)
{
    auto opaque = MakeGradient(PF_B8G8R8A8, 255);
    EXPECT_EQ(1, opaque->CheckConver32To24());
    EXPECT_EQ(PF_B8G8R8, opaque->GetPixelFormat());
    EXPECT_EQ(24u, opaque->GetSize());
    unsigned char px[3];
    ASSERT_EQ(1, opaque->GetPixel(1, 3, px, 3));
    EXPECT_EQ(13, px[0]);
    EXPECT_EQ(103, px[1]);
    EXPECT_EQ(201, px[2]);

    auto translucent = MakeGradient(PF_B8G8R8A8, 255);
    translucent->m_pData[5 * 4 + 3] = 254;
    EXPECT_EQ(0, translucent->CheckConver32To24());
    EXPECT_EQ(PF_B8G8R8A8, translucent->GetPixelFormat());
}

TEST(ImageData, NoValueFilterMakesNoValuePixelsTransparent)
{
    const unsigned char black[4] = {0, 0, 0, 0};
    // 3-byte picture with one black pixel: becomes 4-byte, that pixel transparent, others opaque.
    OVImageData img(2, 1, PF_B8G8R8);
    const unsigned char red[3] = {0, 0, 250};
    img.SetValue(0, 1, red, 3);
    EXPECT_EQ(1, img.IsNoValue(0, black));
    EXPECT_EQ(0, img.IsNoValue(3, black));
    EXPECT_EQ(0, img.IsNoValue(4, black)); // past the end: not a pixel
    EXPECT_EQ(0, img.FilterNoValueAndCheckConvert32To24(black));
    ASSERT_EQ(PF_B8G8R8A8, img.GetPixelFormat());
    EXPECT_EQ(0, img.m_pData[3]);
    EXPECT_EQ(255, img.m_pData[7]);
    EXPECT_EQ(250, img.m_pData[6]);

    // Without no-value pixels a 4-byte opaque picture ends as 3 bytes.
    OVImageData img2(1, 1, PF_B8G8R8A8);
    const unsigned char px[4] = {1, 2, 3, 255};
    img2.SetValue(0, 0, px, 4);
    EXPECT_EQ(1, img2.FilterNoValueAndCheckConvert32To24(black));
    EXPECT_EQ(PF_B8G8R8, img2.GetPixelFormat());
}

TEST(ImageData, ScaleImageReducesTwoByTwoAndCarriesHasData)
{
    OVImageData big(4, 4, PF_B8G8R8);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const unsigned char v = static_cast<unsigned char>(r * 4 + c) * 10;
            const unsigned char px[3] = {v, v, v};
            big.SetValue(r, c, px, 3);
        }
    big.m_bHasData = 1;
    std::unique_ptr<OVImageData> small(big.GetScaleImage(2, 2, 1, OVRasterFilter::Box));
    ASSERT_NE(nullptr, small);
    EXPECT_EQ(1, small->m_bHasData);
    EXPECT_EQ(PF_B8G8R8, small->GetPixelFormat());
    unsigned char px[3];
    small->GetPixel(0, 0, px, 3);
    EXPECT_EQ((0 + 10 + 40 + 50) / 4, px[0]); // 25: the south-west 2 x 2 block
    small->GetPixel(1, 1, px, 3);
    EXPECT_EQ((100 + 110 + 140 + 150) / 4, px[0]);

    EXPECT_EQ(nullptr, big.GetScaleImage(0, 2, 1, OVRasterFilter::Box));
    OVImageData empty;
    EXPECT_EQ(nullptr, empty.GetScaleImage(2, 2, 1, OVRasterFilter::Box));
}

TEST(RasterFilter, AlphaWeightedReductionIgnoresTransparentColour)
{
    // 2 x 2 block: one opaque red pixel, three transparent black ones (a missing child quarter).
    const unsigned char src[16] = {0, 0, 200, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char dst[4];
    ASSERT_EQ(1, OVRasterFilter::Reduce2x2(src, 1, 1, dst, 4, 1));
    EXPECT_EQ(200, dst[2]);
    EXPECT_EQ(64, dst[3]); // 255 / 4 rounded
    ASSERT_EQ(1, OVRasterFilter::Reduce2x2(src, 1, 1, dst, 4, 0));
    EXPECT_EQ(50, dst[2]);
    EXPECT_EQ(64, dst[3]);
}

TEST(RasterFilter, ReductionGivesTheBoxResamplingsBytes)
{
    // Pseudo-random pixels with every alpha from 0 to 255 (blocks wholly transparent too): the
    // 2 x 2 reduction must give exactly the bytes of the general box resampling it stands for.
    for (int nPixelSize : {3, 4}) {
        for (unsigned char bWeighted : {0, 1}) {
            const int w = 37, h = 23;
            std::vector<unsigned char> src(static_cast<size_t>(4 * w * h) * nPixelSize);
            uint32_t x = 12345;
            for (size_t i = 0; i < src.size(); ++i) {
                x = x * 1664525u + 1013904223u;
                src[i] = static_cast<unsigned char>(x >> 24);
            }
            if (nPixelSize == 4)
                for (size_t i = 3; i < src.size() / 3; i += 4)
                    src[i] = 0;
            std::vector<unsigned char> reduced(static_cast<size_t>(w * h) * nPixelSize, 7);
            std::vector<unsigned char> resampled(reduced.size(), 9);
            ASSERT_EQ(1, OVRasterFilter::Reduce2x2(src.data(), w, h, reduced.data(), nPixelSize, bWeighted));
            ASSERT_EQ(1, OVRasterFilter::Resample(src.data(), 2 * w, 2 * h, resampled.data(), w, h, nPixelSize,
                                                  OVRasterFilter::Box, bWeighted));
            EXPECT_TRUE(reduced == resampled) << nPixelSize << " bytes, weighted " << int(bWeighted);
        }
    }
    unsigned char px[16] = {0};
    EXPECT_EQ(0, OVRasterFilter::Reduce2x2(px, 1, 1, px, 2, 1));
    EXPECT_EQ(0, OVRasterFilter::Reduce2x2(nullptr, 1, 1, px, 4, 1));
    EXPECT_EQ(0, OVRasterFilter::Reduce2x2(px, 0, 1, px, 4, 1));
}

TEST(RasterFilter, ScalingUpAndNearest)
{
    const unsigned char src[6] = {0, 0, 0, 100, 100, 100}; // 2 x 1, 3 bytes
    unsigned char dst[12];
    ASSERT_EQ(1, OVRasterFilter::Resample(src, 2, 1, dst, 4, 1, 3, OVRasterFilter::Box, 1));
    EXPECT_EQ(0, dst[0]);
    EXPECT_EQ(25, dst[3]);
    EXPECT_EQ(75, dst[6]);
    EXPECT_EQ(100, dst[9]);
    ASSERT_EQ(1, OVRasterFilter::Resample(src, 2, 1, dst, 4, 1, 3, OVRasterFilter::Nearest, 1));
    EXPECT_EQ(0, dst[3]);
    EXPECT_EQ(100, dst[6]);
    EXPECT_EQ(0, OVRasterFilter::Resample(src, 2, 1, dst, 4, 1, 2, OVRasterFilter::Box, 1));
    EXPECT_EQ(0, OVRasterFilter::Resample(nullptr, 2, 1, dst, 4, 1, 3, OVRasterFilter::Box, 1));
}

TEST(RasterFilter, ThreeToTwoBoxAveragesCoveredArea)
{
    const unsigned char src[9] = {0, 0, 0, 90, 90, 90, 180, 180, 180}; // 3 x 1
    unsigned char dst[6];
    ASSERT_EQ(1, OVRasterFilter::Resample(src, 3, 1, dst, 2, 1, 3, OVRasterFilter::Box, 0));
    EXPECT_EQ(30, dst[0]);  // (0 * 1 + 90 * 0.5) / 1.5
    EXPECT_EQ(150, dst[3]); // (90 * 0.5 + 180 * 1) / 1.5
}
