// Restriction by polygons: collection from nested folders, point and corner tests, and the masking
// of decoded and encoded tiles.
#include "vrptesthelpers.h"

#include "ovrestrictregion.h"

#include <gtest/gtest.h>

using namespace OVC;
using namespace vrptest;

namespace {

// A "U" opening to the north: outer square 0..10, notch 4..6 from lat 3 to 10.
const std::vector<std::pair<double, double>> kU = {{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, 3},
                                                   {4, 3}, {4, 10}, {0, 10}, {0, 0}};

unsigned char AlphaAt(const OVImageData& img, int r, int c)
{
    return img.GetData()[(static_cast<size_t>(r) * img.GetWidth() + c) * 4 + 3];
}

// Masks a decoded tile into a png and decodes the result; null unless the masking encoded one.
std::unique_ptr<OVImageData> MaskToPng(OVRestrictRegion& region, const OVImageData& tile, const OVRect2d& rcTile)
{
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (region.GetRegionValidImageData(&tile, rcTile, pData, nSize, ".png", 2) != OVRestrictRegion::MaskEncoded)
        return nullptr;
    const std::string bytes(reinterpret_cast<char*>(pData), nSize);
    delete[] pData;
    return Decode(bytes, ".png");
}

} // namespace

TEST(RestrictRegion, CollectsPolygonsOfNestedFolders)
{
    OVFeatureFolder outer;
    OVFeatureFolder* inner = new OVFeatureFolder();
    inner->AddFeature(MakePolygonFeature({{0, 0}, {2, 0}, {2, 2}, {0, 0}}).release());
    inner->AddFeature(MakePolygonFeature({{5, -3}, {8, -3}, {8, 1}, {5, -3}}).release());
    OVFeature* point = new OVFeature(); // no geometry: ignored
    outer.AddFeature(inner);
    outer.AddFeature(point);
    OVFeatureList list;
    list.Add(&outer, 1);

    OVRestrictRegion region;
    region.SetRestrictedRegions(&list);
    EXPECT_EQ(region.GetPolygonCount(), 2);
    EXPECT_EQ(region.GetRestrictedRegion(), OVRect2d(0, 2, 8, -3));
    // Inside the rectangle but in no polygon.
    EXPECT_FALSE(region.IsPointInRestricRegion(3, 0));
    EXPECT_TRUE(region.IsPointInRestricRegion(1.5, 0.5));
    EXPECT_TRUE(region.IsPointInRestricRegion(7.5, 0));
    EXPECT_FALSE(region.IsPointInRestricRegion(8.5, 0));

    // A null list only empties; the list of features stays the host's.
    region.SetRestrictedRegions(nullptr);
    EXPECT_EQ(region.GetPolygonCount(), 0);
    EXPECT_TRUE(region.GetRestrictedRegion().IsEmpty());
    EXPECT_EQ(inner->GetFeatureList()->GetCount(), 2);
}

TEST(RestrictRegion, WithoutPolygonsTheRectangleDecides)
{
    OVFeatureList empty;
    OVRestrictRegion region;
    region.SetRestrictedRegions(&empty);
    region.SetRestrictedRegion(OVRect2d(-1, 1, 1, -1));
    EXPECT_TRUE(region.IsPointInRestricRegion(1, 1)); // edges included
    EXPECT_TRUE(region.IsPointInRestricRegion(0, 0));
    EXPECT_FALSE(region.IsPointInRestricRegion(1 + 1e-12, 0)); // no tolerance
    EXPECT_TRUE(region.IsBoundsInRestricRegion(OVRect2d(-1, 1, 1, -1)));
    EXPECT_FALSE(region.IsBoundsInRestricRegion(OVRect2d(-1, 1, 1.5, -1)));
}

TEST(RestrictRegion, ConcaveBorderCornerTest)
{
    std::unique_ptr<OVFeature> u = MakePolygonFeature(kU);
    OVFeatureList list;
    list.Add(u.get(), 1);
    OVRestrictRegion region;
    region.SetRestrictedRegions(&list);
    EXPECT_FALSE(region.IsPointInRestricRegion(5, 8)); // in the notch
    EXPECT_TRUE(region.IsPointInRestricRegion(5, 2));
    // All four corners inside although the notch cuts the middle: counted as wholly inside.
    EXPECT_TRUE(region.IsBoundsInRestricRegion(OVRect2d(3, 9, 7, 1)));
    EXPECT_FALSE(region.IsBoundsInRestricRegion(OVRect2d(3, 9, 5, 1)));
}

TEST(RestrictRegion, MasksADecodedTileAlongTheBorder)
{
    std::unique_ptr<OVFeature> u = MakePolygonFeature(kU);
    OVFeatureList list;
    list.Add(u.get(), 1);
    OVRestrictRegion region;
    region.SetRestrictedRegions(&list);
    region.ResetScratchBuffers(11);
    // Tile lon 0..10, lat 0..10, 11 x 11 pixels: pixel (i, j) lies at (j, i).
    std::unique_ptr<OVImageData> tile = MakeImage(11, 11, 3, [](int r, int c, unsigned char* p) {
        p[0] = static_cast<unsigned char>(r);
        p[1] = static_cast<unsigned char>(c);
        p[2] = 200;
    });
    std::unique_ptr<OVImageData> out = MaskToPng(region, *tile, OVRect2d(0, 10, 10, 0));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->GetPixelSize(), 4);
    for (int r = 0; r < 11; ++r) {
        for (int c = 0; c < 11; ++c) {
            // Inside the U, edges included; the notch (4 < x < 6, y > 3) is outside.
            const bool bInside = !(c > 4 && c < 6 && r > 3);
            EXPECT_EQ(AlphaAt(*out, r, c), bInside ? 255 : 0) << r << "/" << c;
            if (bInside) {
                EXPECT_EQ(out->GetData()[(r * 11 + c) * 4], r);
                EXPECT_EQ(out->GetData()[(r * 11 + c) * 4 + 1], c);
            }
        }
    }
}

TEST(RestrictRegion, TwentyFourBitsOnlyWithoutTransparentPixels)
{
    std::unique_ptr<OVFeature> u = MakePolygonFeature(kU);
    OVFeatureList list;
    list.Add(u.get(), 1);
    OVRestrictRegion region;
    region.SetRestrictedRegions(&list);
    std::unique_ptr<OVImageData> tile = MakeImage(5, 5, 3, [](int, int, unsigned char* p) { p[0] = p[1] = p[2] = 90; });
    struct Case {
        OVRect2d rcTile;
        int nType;
        int nPixelSize;
    } cases[] = {
        {OVRect2d(0, 3, 3, 0), 3, 3},  // wholly covered, type 3: 24 bits
        {OVRect2d(0, 3, 3, 0), 2, 4},  // type 2 always 32 bits
        {OVRect2d(3, 10, 7, 6), 3, 4}, // over the notch: transparent pixels, 32 bits
    };
    for (const Case& c : cases) {
        unsigned char* pData = nullptr;
        unsigned int nSize = 0;
        ASSERT_EQ(region.GetRegionValidImageData(tile.get(), c.rcTile, pData, nSize, ".vmi", c.nType),
                  OVRestrictRegion::MaskEncoded);
        std::unique_ptr<OVImageData> out = Decode(std::string(reinterpret_cast<char*>(pData), nSize), ".vmi");
        delete[] pData;
        ASSERT_TRUE(out);
        EXPECT_EQ(out->GetPixelSize(), c.nPixelSize) << c.nType;
    }
}

TEST(RestrictRegion, FourBytePixelsKeepTheirAlpha)
{
    OVFeatureList empty;
    OVRestrictRegion region;
    region.SetRestrictedRegions(&empty);
    region.SetRestrictedRegion(OVRect2d(0, 10, 5, 0)); // the west half of the tile below
    // Alpha 0 inside, data outside: nothing visible.
    std::unique_ptr<OVImageData> hidden =
        MakeImage(11, 11, 4, [](int, int c, unsigned char* p) { p[0] = 50; p[1] = p[2] = 0; p[3] = c <= 5 ? 0 : 255; });
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    EXPECT_EQ(region.GetRegionValidImageData(hidden.get(), OVRect2d(0, 10, 10, 0), pData, nSize, ".png", 2),
              OVRestrictRegion::MaskNothingVisible);
    EXPECT_EQ(pData, nullptr);
    // Alpha 128 inside is visible and kept.
    std::unique_ptr<OVImageData> half =
        MakeImage(11, 11, 4, [](int, int, unsigned char* p) { p[0] = 50; p[1] = p[2] = 0; p[3] = 128; });
    ASSERT_EQ(region.GetRegionValidImageData(half.get(), OVRect2d(0, 10, 10, 0), pData, nSize, ".png", 2),
              OVRestrictRegion::MaskEncoded);
    std::unique_ptr<OVImageData> out = Decode(std::string(reinterpret_cast<char*>(pData), nSize), ".png");
    delete[] pData;
    ASSERT_TRUE(out);
    EXPECT_EQ(AlphaAt(*out, 3, 2), 128);
    EXPECT_EQ(AlphaAt(*out, 3, 8), 0);
}

TEST(RestrictRegion, EncodedTileForms)
{
    std::unique_ptr<OVFeature> u = MakePolygonFeature(kU);
    OVFeatureList list;
    list.Add(u.get(), 1);
    OVRestrictRegion region;
    region.SetRestrictedRegions(&list);
    region.ResetScratchBuffers(4);
    const std::string blob = Encode(*MakeTagImage(16, 3, 0, 0, 0), "png");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(blob.data());
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    // Corners inside: used as it is, not decoded (an undecodable blob passes too).
    EXPECT_EQ(region.GetRegionValidImageData(p, 3, ".png", OVRect2d(1, 2, 2, 1), pData, nSize, ".png", 2),
              OVRestrictRegion::MaskWholeInside);
    // Does not decode: no record.
    EXPECT_EQ(region.GetRegionValidImageData(p, 3, ".png", OVRect2d(3, 9, 5, 1), pData, nSize, ".png", 2),
              OVRestrictRegion::MaskNothingVisible);
    // A decoded tile larger than the scratch images were made for is masked without overflow.
    ASSERT_EQ(region.GetRegionValidImageData(p, static_cast<unsigned int>(blob.size()), ".png",
                                             OVRect2d(3, 9, 5, 1), pData, nSize, ".png", 2),
              OVRestrictRegion::MaskEncoded);
    std::unique_ptr<OVImageData> out = Decode(std::string(reinterpret_cast<char*>(pData), nSize), ".png");
    delete[] pData;
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetWidth(), 16);
    // Its west column (lon 3) is inside the U, its east column (lon 5) in the notch above lat 3.
    EXPECT_EQ(AlphaAt(*out, 15, 0), 255);
    EXPECT_EQ(AlphaAt(*out, 15, 15), 0);
    EXPECT_EQ(AlphaAt(*out, 0, 15), 255); // lat 1: below the notch
}

TEST(RestrictRegion, MaskingAgreesWithThePointTestAtEveryPixel)
{
    // Tiles larger than the blocks the masking decides at once, of sizes that are no multiple of
    // them, over a concave polygon and a triangle: each pixel's alpha is the point test's answer
    // at its running-sum position, and inside pixels keep their bytes.
    std::unique_ptr<OVFeature> u = MakePolygonFeature(kU);
    std::unique_ptr<OVFeature> tri = MakePolygonFeature({{12, 0}, {20, 0}, {12, 9}, {12, 0}});
    OVFeatureList list;
    list.Add(u.get(), 1);
    list.Add(tri.get(), 1);
    OVRestrictRegion region;
    region.SetRestrictedRegions(&list);
    region.ResetScratchBuffers(8);

    struct Case {
        OVRect2d rcTile;
        int nWidth, nHeight, nPixelSize;
    };
    const Case cases[] = {
        {OVRect2d(-1, 11, 21, -1), 100, 70, 3}, // everything: both borders, the notch, the gap
        {OVRect2d(1, 9, 3, 1), 37, 41, 3},      // wholly inside the U
        {OVRect2d(3.5, 10, 6.5, 2), 50, 33, 4}, // across the notch
        {OVRect2d(13, 8, 19, 1), 64, 64, 4},    // across the triangle's slanted edge
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.nWidth);
        std::unique_ptr<OVImageData> tile = MakeImage(tc.nWidth, tc.nHeight, tc.nPixelSize,
                                                      [&](int r, int c, unsigned char* p) {
                                                          p[0] = static_cast<unsigned char>(r);
                                                          p[1] = static_cast<unsigned char>(c);
                                                          p[2] = 77;
                                                          if (tc.nPixelSize == 4)
                                                              p[3] = 200;
                                                      });
        std::unique_ptr<OVImageData> out = MaskToPng(region, *tile, tc.rcTile);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->GetPixelSize(), 4);
        const double dx = tc.rcTile.Width() / (tc.nWidth - 1);
        const double dy = tc.rcTile.Height() / (tc.nHeight - 1);
        int nMismatches = 0;
        double y = tc.rcTile.bottom;
        for (int r = 0; r < tc.nHeight; ++r, y += dy) {
            double x = tc.rcTile.left;
            for (int c = 0; c < tc.nWidth; ++c, x += dx) {
                const bool bInside = region.IsPointInRestricRegion(x, y) != 0;
                const unsigned char* p = out->GetData() + (static_cast<size_t>(r) * tc.nWidth + c) * 4;
                const bool bOk = bInside ? p[0] == r && p[1] == c && p[2] == 77 &&
                                               p[3] == (tc.nPixelSize == 4 ? 200 : 255)
                                         : p[3] == 0;
                if (!bOk && ++nMismatches <= 5)
                    ADD_FAILURE() << "pixel " << r << "/" << c << " at " << x << ", " << y;
            }
        }
        EXPECT_EQ(nMismatches, 0);
    }
}
