// The sampling that every file reader shares, run through a synthetic reader, and the source
// manager.
#include "ovfeature.h"
#include "ovfeaturefolder.h"
#include "ovfeaturelist.h"
#include "ovfilecaheimageaccessor.h"
#include "ovgeomarker.h"
#include "ovgeopolygon3d.h"
#include "ovimageaccessormanager.h"
#include "ovimagedata.h"
#include "ovtilesdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

using namespace OVC;

namespace {

typedef std::tuple<int, int, int> TileKey; // level, row, col

// Colour of a synthetic source tile: blue = 10 * level + 5, green = row, red = col.
void TileColour(const TileKey& key, unsigned char* pBgr)
{
    pBgr[0] = static_cast<unsigned char>(10 * std::get<0>(key) + 5);
    pBgr[1] = static_cast<unsigned char>(std::get<1>(key));
    pBgr[2] = static_cast<unsigned char>(std::get<2>(key));
}

// Colour of a gradient tile at a (fractional) picture row from the south and column from the
// west: the tile's colour plus 8 x row x column in blue, 20 x row in green and 30 x column in red.
// Bilinear interpolation gives such a function back exactly between the pixels, so a sample's
// expected value is this at the sample's position in the picture.
std::vector<double> GradientAt(const TileKey& key, double dRow, double dCol)
{
    unsigned char abyBgr[3];
    TileColour(key, abyBgr);
    return {abyBgr[0] + 8.0 * dRow * dCol, abyBgr[1] + 20.0 * dRow, abyBgr[2] + 30.0 * dCol};
}

// A reader over an equal-angle grid (tile edge 360 / 2^L on both axes, rows from -90, columns from
// -180) whose tiles are single-colour pictures made in memory; it counts the tile loads.
class SyntheticReader : public OVFileCaheImageAccessor
{
public:
    // What the tile pictures hold: 2 x 2 pixels of the tile's colour, or 5 x 5 pixels of the
    // tile's colour plus GradientAt (3 bytes; 4 bytes with the pixel columns from 3 on
    // transparent black).
    enum class Form { Solid, Gradient, GradientClearEast };
    std::set<TileKey> m_tiles;
    mutable std::map<TileKey, int> m_loads;
    mutable std::vector<double> m_sampleLons;
    int m_nFloor = 1;
    Form m_eForm = Form::Solid;

    unsigned char GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth, double dWest,
                               double dEast, int nSize, unsigned char bAllowFallback) override
    {
        Hooks hooks(*this);
        return SampleImageData(hooks, pImage, nLevel, dNorth, dSouth, dWest, dEast, nSize, bAllowFallback);
    }
    int Loads() const
    {
        int n = 0;
        for (const auto& l : m_loads)
            n += l.second;
        return n;
    }

private:
    class Hooks : public OVImageSamplingHooks
    {
    public:
        explicit Hooks(const SyntheticReader& r) : OVImageSamplingHooks(r), m_r(r) {}
        int GetFloorLevel() const override { return m_r.m_nFloor; }
        unsigned char IsSampleAllowed(double dLon, double dLat) const override
        {
            m_r.m_sampleLons.push_back(dLon);
            return OVImageSamplingHooks::IsSampleAllowed(dLon, dLat);
        }
        double GetColD(double dLon, int nLevel) const override { return (dLon + 180.0) / Edge(nLevel); }
        double GetRowD(double dLat, int nLevel) const override { return (dLat + 90.0) / Edge(nLevel); }
        int GetTileCol(double d, double, int) const override { return TruncToInt(d); }
        int GetTileRow(double d, double, int) const override { return TruncToInt(d); }
        OVImageData* LoadTile(int nLevel, int nRow, int nCol) const override
        {
            const TileKey key(nLevel, nRow, nCol);
            ++m_r.m_loads[key];
            if (!m_r.m_tiles.count(key))
                return nullptr;
            unsigned char abyBgr[3];
            TileColour(key, abyBgr);
            if (m_r.m_eForm == Form::Solid) {
                OVImageData* pImage = new OVImageData(2, 2, PF_B8G8R8);
                for (int r = 0; r < 2; ++r)
                    for (int c = 0; c < 2; ++c)
                        pImage->SetValue(r, c, abyBgr, 3);
                return pImage;
            }
            const bool bClearEast = m_r.m_eForm == Form::GradientClearEast;
            OVImageData* pImage = new OVImageData(5, 5, bClearEast ? PF_B8G8R8A8 : PF_B8G8R8);
            for (int r = 0; r < 5; ++r)
                for (int c = 0; c < 5; ++c) {
                    const std::vector<double> v = GradientAt(key, r, c);
                    unsigned char px[4] = {static_cast<unsigned char>(v[0]), static_cast<unsigned char>(v[1]),
                                           static_cast<unsigned char>(v[2]), 255};
                    if (bClearEast && c >= 3)
                        std::memset(px, 0, sizeof(px));
                    pImage->SetValue(r, c, px, 4);
                }
            return pImage;
        }

    private:
        static double Edge(int nLevel) { return 360.0 / (1 << nLevel); }
        const SyntheticReader& m_r;
    };
};

std::vector<unsigned char> Pixel(OVImageData& image, int nRow, int nCol)
{
    const int p = image.GetPixelSize();
    const unsigned char* pData = image.GetData() + (static_cast<size_t>(nRow) * image.GetWidth() + nCol) * p;
    return std::vector<unsigned char>(pData, pData + p);
}

std::vector<unsigned char> Colour(int nLevel, int nRow, int nCol)
{
    unsigned char abyBgr[3];
    TileColour(TileKey(nLevel, nRow, nCol), abyBgr);
    return std::vector<unsigned char>(abyBgr, abyBgr + 3);
}

} // namespace

TEST(ImageSampling, RefusesRectanglesBeyondThePolesAndLeavesTheImage)
{
    SyntheticReader reader;
    reader.m_tiles.insert(TileKey(2, 1, 1));
    OVImageData image(4, 4, PF_B8G8R8);
    std::memset(image.GetData(), 7, image.GetSize());
    image.m_bHasData = 1;
    EXPECT_FALSE(reader.GetImageData(&image, 2, 90.0000001, 0.0, -90.0, 0.0, 4, 1));
    EXPECT_FALSE(reader.GetImageData(&image, 2, 0.0, -90.0000001, -90.0, 0.0, 4, 1));
    EXPECT_EQ(Pixel(image, 0, 0), (std::vector<unsigned char>{7, 7, 7}));
    EXPECT_EQ(image.m_bHasData, 1);
    // North exactly 90 is sampled.
    EXPECT_TRUE(reader.GetImageData(&image, 2, 90.0, 0.0, -90.0, 0.0, 4, 1));
    EXPECT_EQ(Pixel(image, 0, 0), Colour(2, 1, 1));
    EXPECT_EQ(image.m_bHasData, 1);
}

TEST(ImageSampling, StepRunsFromWestToExactlyTheEastEdge)
{
    SyntheticReader reader;
    OVImageData image(256, 256, PF_B8G8R8);
    ASSERT_TRUE(reader.GetImageData(&image, 3, 11.0, 10.0, 20.0, 21.0, 256, 1));
    ASSERT_EQ(reader.m_sampleLons.size(), 256u * 256u);
    EXPECT_DOUBLE_EQ(reader.m_sampleLons[0], 20.0);
    EXPECT_NEAR(reader.m_sampleLons[1], 20.0 + 1.0 / 255.0, 1e-12);
    EXPECT_NEAR(reader.m_sampleLons[255], 21.0, 1e-12);
    EXPECT_DOUBLE_EQ(reader.m_sampleLons[256], 20.0); // every row starts at the west edge again
}

TEST(ImageSampling, SamplesFromTheRequestedLevelSetHasData)
{
    // Level 1 tiles are 180 degrees; the rectangle covers the whole of tile (1, 0, 1) (lon 0..180,
    // lat -90..90), so every sample comes from it.
    SyntheticReader reader;
    reader.m_tiles.insert(TileKey(1, 0, 1));
    OVImageData image(8, 8, PF_B8G8R8);
    ASSERT_TRUE(reader.GetImageData(&image, 1, 89.0, -89.0, 1.0, 179.0, 8, 1));
    EXPECT_EQ(image.m_bHasData, 1);
    for (int r : {0, 7})
        for (int c : {0, 7})
            EXPECT_EQ(Pixel(image, r, c), Colour(1, 0, 1));
    // The tile was decoded once for all 64 samples.
    EXPECT_EQ(reader.Loads(), 1);
}

TEST(ImageSampling, FallsBackToTheParentForThreeByteImagesOnly)
{
    SyntheticReader reader;
    reader.m_tiles.insert(TileKey(1, 0, 1)); // parent of (2, 1, 2) and (2, 1, 3)
    OVImageData image(4, 4, PF_B8G8R8);
    // Tile (2, 1, 2): lon 0..90, lat 0..90; missing, so the samples come from the parent.
    ASSERT_TRUE(reader.GetImageData(&image, 2, 89.0, 1.0, 1.0, 89.0, 4, 1));
    EXPECT_EQ(Pixel(image, 2, 2), Colour(1, 0, 1));
    EXPECT_EQ(image.m_bHasData, 0);

    // No fallback when it is not allowed.
    SyntheticReader noFallback;
    noFallback.m_tiles = reader.m_tiles;
    ASSERT_TRUE(noFallback.GetImageData(&image, 2, 89.0, 1.0, 1.0, 89.0, 4, 0));
    EXPECT_EQ(Pixel(image, 2, 2), (std::vector<unsigned char>{0, 0, 0}));

    // Nor for a 4-byte image: the samples take the no-data value.
    SyntheticReader fourBytes;
    fourBytes.m_tiles = reader.m_tiles;
    OVImageData image4(4, 4, PF_B8G8R8A8);
    ASSERT_TRUE(fourBytes.GetImageData(&image4, 2, 89.0, 1.0, 1.0, 89.0, 4, 1));
    EXPECT_EQ(Pixel(image4, 2, 2), (std::vector<unsigned char>{0, 0, 0, 0}));
    EXPECT_EQ(image4.m_bHasData, 0);
    EXPECT_EQ(fourBytes.m_loads.count(TileKey(1, 0, 1)), 0u);
}

TEST(ImageSampling, FallbackStopsAtTheFloorLevel)
{
    SyntheticReader reader;
    reader.m_tiles.insert(TileKey(0, 0, 0));
    OVImageData image(4, 4, PF_B8G8R8);
    ASSERT_TRUE(reader.GetImageData(&image, 2, 89.0, 1.0, 1.0, 89.0, 4, 1));
    EXPECT_EQ(Pixel(image, 1, 1), (std::vector<unsigned char>{0, 0, 0}));
    EXPECT_EQ(reader.m_loads.count(TileKey(0, 0, 0)), 0u); // floor level 1: level 0 is never read

    SyntheticReader floor0;
    floor0.m_tiles = reader.m_tiles;
    floor0.m_nFloor = 0;
    ASSERT_TRUE(floor0.GetImageData(&image, 2, 89.0, 1.0, 1.0, 89.0, 4, 1));
    EXPECT_EQ(Pixel(image, 1, 1), Colour(0, 0, 0));
    EXPECT_EQ(floor0.m_loads[TileKey(0, 0, 0)], 1);
}

TEST(ImageSampling, MissingTilesAreCachedAndNotLookedForAgain)
{
    SyntheticReader reader;
    OVImageData image(4, 4, PF_B8G8R8);
    ASSERT_TRUE(reader.GetImageData(&image, 2, 89.0, 1.0, 1.0, 89.0, 4, 1));
    EXPECT_EQ(reader.m_loads[TileKey(2, 1, 2)], 1);
    EXPECT_EQ(reader.m_loads[TileKey(1, 0, 1)], 1);
    ASSERT_TRUE(reader.GetImageData(&image, 2, 89.0, 1.0, 1.0, 89.0, 4, 1));
    EXPECT_EQ(reader.m_loads[TileKey(2, 1, 2)], 1);
    EXPECT_EQ(reader.m_loads[TileKey(1, 0, 1)], 1);
}

TEST(ImageSampling, RestrictionLeavesTheClearValue)
{
    SyntheticReader reader;
    reader.m_tiles.insert(TileKey(2, 1, 2));
    reader.SetRestrictedRegion(OVRect2d(0.0, 90.0, 45.0, 0.0));
    reader.SetUseRestrictedRegion(1);
    OVImageData image(5, 5, PF_B8G8R8);
    // Samples at lon 0, 22.5, 45, 67.5, 90: the first three are inside.
    ASSERT_TRUE(reader.GetImageData(&image, 2, 89.0, 1.0, 0.0, 90.0, 5, 1));
    EXPECT_EQ(Pixel(image, 2, 2), Colour(2, 1, 2));
    EXPECT_EQ(Pixel(image, 2, 3), (std::vector<unsigned char>{0, 0, 0}));
    EXPECT_EQ(image.m_bHasData, 1);
}

TEST(ImageSampling, TilesEastOf180AndBadLevelsHaveNoData)
{
    SyntheticReader reader;
    reader.m_tiles.insert(TileKey(2, 1, 3));
    OVImageData image(4, 4, PF_B8G8R8);
    // The column a whole-world range reaches beyond 180 degrees.
    ASSERT_TRUE(reader.GetImageData(&image, 2, 90.0, 0.0, 180.0, 270.0, 4, 1));
    EXPECT_EQ(image.m_bHasData, 0);
    EXPECT_EQ(reader.Loads(), 0);
    ASSERT_TRUE(reader.GetImageData(&image, 31, 1.0, 0.0, 0.0, 1.0, 4, 1));
    EXPECT_EQ(image.m_bHasData, 0);
    ASSERT_TRUE(reader.GetImageData(&image, -1, 1.0, 0.0, 0.0, 1.0, 4, 1));
    EXPECT_EQ(image.m_bHasData, 0);
    // An image smaller than the sample count is refused rather than written past its end.
    EXPECT_FALSE(reader.GetImageData(&image, 2, 1.0, 0.0, 0.0, 1.0, 8, 1));
}

TEST(ImageSampling, FileReaderBaseDoesNothing)
{
    OVFileCaheImageAccessor base;
    OVImageData image(2, 2, PF_B8G8R8);
    std::memset(image.GetData(), 9, image.GetSize());
    EXPECT_FALSE(base.GetImageData(&image, 1, 1.0, 0.0, 0.0, 1.0, 2, 1));
    EXPECT_FALSE(base.GetImageData(&image, 1, 0, 0, 2, 1));
    EXPECT_EQ(image.GetData()[0], 9);
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    EXPECT_FALSE(base.LoadRawData(1, 0, 0, pData, nSize));
    EXPECT_EQ(base.ComputeOrvaneEndLevel(5), 0);
    EXPECT_EQ(base.ComputeOrvaneStartLevel(5), 0);
    EXPECT_EQ(base.GetFileExt(), "jpeg");
    EXPECT_EQ(base.GetBounds(), OVRect2d(-180.0, 90.0, 180.0, -90.0));
    EXPECT_TRUE(base.GetRestrictedRegion().IsEmpty());
    EXPECT_EQ(base.m_tileCache.GetMaxCacheSize(), 10);
}

namespace {

// A source that answers with a fixed result and counts the questions.
class ScriptedSource : public OVFileCaheImageAccessor
{
public:
    ScriptedSource(unsigned char bResult, unsigned char bHasData, int* pDeleted)
        : m_bResult(bResult), m_bHasData(bHasData), m_pDeleted(pDeleted)
    {
    }
    ~ScriptedSource() override { ++*m_pDeleted; }
    unsigned char GetImageData(OVImageData* pImage, int, double, double, double, double, int, unsigned char) override
    {
        ++m_nAsked;
        if (m_bResult)
            pImage->m_bHasData = m_bHasData;
        return m_bResult;
    }
    int ComputeOrvaneEndLevel(int n) override { return n; }
    int ComputeOrvaneStartLevel(int n) override { return -n; }
    unsigned char m_bResult, m_bHasData;
    int m_nAsked = 0;
    int* m_pDeleted;
};

} // namespace

TEST(ImageAccessorManager, AsksInOrderAndStopsAtTheFirstTrue)
{
    int nDeleted = 0;
    OVImageData image(2, 2, PF_B8G8R8);
    {
        OVImageAccessorManager manager;
        EXPECT_FALSE(manager.GetImageData(&image, 1, 1.0, 0.0, 0.0, 1.0, 2, 1));
        ScriptedSource* pRefusing = new ScriptedSource(0, 0, &nDeleted);
        ScriptedSource* pEmpty = new ScriptedSource(1, 0, &nDeleted);
        ScriptedSource* pFull = new ScriptedSource(1, 1, &nDeleted);
        manager.AddImageAccessor(pRefusing);
        manager.AddImageAccessor(nullptr);
        manager.AddImageAccessor(pEmpty);
        manager.AddImageAccessor(pFull);
        EXPECT_EQ(manager.GetAccessorCount(), 3);
        // A true answer without data still ends the search.
        EXPECT_TRUE(manager.GetImageData(&image, 1, 1.0, 0.0, 0.0, 1.0, 2, 1));
        EXPECT_EQ(image.m_bHasData, 0);
        EXPECT_EQ(pRefusing->m_nAsked, 1);
        EXPECT_EQ(pEmpty->m_nAsked, 1);
        EXPECT_EQ(pFull->m_nAsked, 0);
        EXPECT_EQ(manager.ComputeOrvaneEndLevel(4), 4);
        EXPECT_EQ(manager.ComputeOrvaneStartLevel(4), -4);
        EXPECT_FALSE(manager.GetImageData(&image, 1, 0, 0, 2, 1));

        manager.SetRestrictedRegion(OVRect2d(1.0, 2.0, 3.0, 0.0));
        manager.SetUseRestrictedRegion(1);
        EXPECT_EQ(pFull->GetRestrictedRegion(), OVRect2d(1.0, 2.0, 3.0, 0.0));
        EXPECT_EQ(pFull->IsUseRestrictedRegion(), 1);
        // Setters reach only the sources present at the time.
        ScriptedSource* pLate = new ScriptedSource(1, 1, &nDeleted);
        manager.AddImageAccessor(pLate);
        EXPECT_EQ(pLate->IsUseRestrictedRegion(), 0);
    }
    EXPECT_EQ(nDeleted, 4);
}

TEST(ImageAccessorManager, CollectsRestrictionPolygonsThroughFolders)
{
    const OVPoint3d square1[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
    const OVPoint3d square2[] = {{20, -5, 0}, {30, -5, 0}, {30, 5, 0}, {20, 5, 0}, {20, -5, 0}};
    OVFeature polygon1, polygon2, point;
    polygon1.SetGeometryDirectly(new OVGeoPolygon3D(square1, 5));
    polygon2.SetGeometryDirectly(new OVGeoPolygon3D(square2, 5));
    point.SetGeometryDirectly(new OVGeoMarker(OVPoint3d(5, 5, 0)));
    OVFeatureFolder* pFolder = new OVFeatureFolder();
    pFolder->GetFeatureList()->SetOwnsFeatures(0);
    pFolder->GetFeatureList()->Add(&polygon2, 1);
    pFolder->GetFeatureList()->Add(&point, 1);
    OVFeatureList hostList(0);
    hostList.Add(&polygon1, 1);
    hostList.Add(nullptr, 1);
    hostList.Add(pFolder, 1);

    int nDeleted = 0;
    OVImageAccessorManager manager;
    ScriptedSource* pSource = new ScriptedSource(1, 1, &nDeleted);
    manager.AddImageAccessor(pSource);
    manager.SetRestrictedRegions(&hostList);
    EXPECT_EQ(manager.GetRestrictFeatureList().GetCount(), 2);
    EXPECT_EQ(manager.GetRestrictedRegion(), OVRect2d(0.0, 10.0, 30.0, -5.0));
    EXPECT_EQ(pSource->GetRestrictFeatureList(), &manager.GetRestrictFeatureList());
    EXPECT_EQ(manager.IsUseRestrictedRegion(), 0);

    manager.SetRestrictedRegions(nullptr);
    EXPECT_EQ(manager.GetRestrictFeatureList().GetCount(), 0);
    EXPECT_TRUE(manager.GetRestrictedRegion().IsEmpty());
    delete pFolder;
}

TEST(ImageSampling, AMissingTileFilledFromACachedParentIsLookedForOncePerCall)
{
    SyntheticReader reader;
    reader.m_tiles.insert(TileKey(1, 0, 1));
    OVImageData image(4, 4, PF_B8G8R8);
    // The level-1 request caches the parent under its own key.
    ASSERT_TRUE(reader.GetImageData(&image, 1, 89.0, 1.0, 1.0, 89.0, 4, 1));
    EXPECT_EQ(reader.m_loads[TileKey(1, 0, 1)], 1);
    // At level 2 the tile (2, 1, 2) is missing and its parent is a cache hit, so no tile is added
    // for the request: its file is still tried once for the call, not once for each of the 16
    // samples.
    ASSERT_TRUE(reader.GetImageData(&image, 2, 89.0, 1.0, 1.0, 89.0, 4, 1));
    EXPECT_EQ(Pixel(image, 2, 2), Colour(1, 0, 1));
    EXPECT_EQ(image.m_bHasData, 0);
    EXPECT_EQ(reader.m_loads[TileKey(2, 1, 2)], 1);
    EXPECT_EQ(reader.m_loads[TileKey(1, 0, 1)], 1);
}

TEST(ImageSampling, ManySourceTilesInOneCallAreEachDecodedOnce)
{
    // 64 level-6 tiles under one scene tile: more than the 10 cached ones.
    SyntheticReader reader;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            reader.m_tiles.insert(TileKey(6, 16 + r, 32 + c));
    OVImageData image(64, 64, PF_B8G8R8);
    const double dEdge = 360.0 / 64.0;
    ASSERT_TRUE(reader.GetImageData(&image, 6, 8 * dEdge - 0.001, 0.0005, 0.0005, 8 * dEdge - 0.001, 64, 0));
    EXPECT_EQ(image.m_bHasData, 1);
    EXPECT_EQ(reader.m_tileCache.GetCount(), 10);
    // Each sample row crosses the 8 tiles of its tile row, which all fit in the cache: every tile
    // is decoded once, and every sample shows its own tile.
    for (int i = 0; i < 64; i += 9)
        for (int j = 0; j < 64; j += 7)
            EXPECT_EQ(Pixel(image, i, j), Colour(6, 16 + i / 8, 32 + j / 8)) << i << "," << j;
    EXPECT_EQ(reader.m_loads.size(), 64u);
    for (const auto& load : reader.m_loads)
        EXPECT_EQ(load.second, 1) << std::get<1>(load.first) << "," << std::get<2>(load.first);
}

TEST(ImageAccessorManager, AddedPolygonsWidenTheCurrentRectangle)
{
    const OVPoint3d square[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
    OVFeature polygon, point;
    polygon.SetGeometryDirectly(new OVGeoPolygon3D(square, 5));
    point.SetGeometryDirectly(new OVGeoMarker(OVPoint3d(50, 50, 0)));
    OVImageAccessorManager manager;
    manager.SetRestrictedRegion(OVRect2d(-20.0, 5.0, -10.0, -5.0));
    manager.AddFetureToRestricRange(&point);
    EXPECT_EQ(manager.GetRestrictedRegion(), OVRect2d(-20.0, 5.0, -10.0, -5.0));
    manager.AddFetureToRestricRange(&polygon);
    manager.AddFetureToRestricRange(nullptr);
    EXPECT_EQ(manager.GetRestrictedRegion(), OVRect2d(-20.0, 10.0, 10.0, -5.0));
    EXPECT_EQ(manager.GetRestrictFeatureList().GetCount(), 1);
    // A new collection starts from an empty rectangle.
    OVFeatureList list(0);
    list.Add(&polygon, 1);
    manager.SetRestrictedRegions(&list);
    EXPECT_EQ(manager.GetRestrictedRegion(), OVRect2d(0.0, 10.0, 10.0, 0.0));
    EXPECT_EQ(manager.GetRestrictFeatureList().GetCount(), 1);
}

TEST(ImageSampling, SiblingsFallingBackToOneParentShareItsDecoding)
{
    SyntheticReader reader;
    reader.m_tiles.insert(TileKey(1, 0, 1));
    OVImageData image(4, 4, PF_B8G8R8);
    // Level-2 tiles (2, 1, 2) and (2, 1, 3) are missing; both fall back to (1, 0, 1).
    ASSERT_TRUE(reader.GetImageData(&image, 2, 89.0, 1.0, 1.0, 89.0, 4, 1));
    EXPECT_EQ(Pixel(image, 1, 1), Colour(1, 0, 1));
    ASSERT_TRUE(reader.GetImageData(&image, 2, 89.0, 1.0, 91.0, 179.0, 4, 1));
    EXPECT_EQ(Pixel(image, 1, 1), Colour(1, 0, 1));
    EXPECT_EQ(image.m_bHasData, 0);
    EXPECT_EQ(reader.m_loads[TileKey(2, 1, 2)], 1);
    EXPECT_EQ(reader.m_loads[TileKey(2, 1, 3)], 1);
    EXPECT_EQ(reader.m_loads[TileKey(1, 0, 1)], 1);
    // Each request has its own cache entry, holding its own copy of the parent.
    ASSERT_EQ(reader.m_tileCache.GetCount(), 2);
    const OVTileSImage* pFirst = dynamic_cast<const OVTileSImage*>(reader.m_tileCache.AccessTileData(2, 1, 2));
    const OVTileSImage* pSecond = dynamic_cast<const OVTileSImage*>(reader.m_tileCache.AccessTileData(2, 1, 3));
    ASSERT_TRUE(pFirst && pSecond);
    EXPECT_TRUE(pFirst->IsEqual(1, 0, 1) && pSecond->IsEqual(1, 0, 1));
    EXPECT_NE(pFirst->GetImageData(), pSecond->GetImageData());
}

namespace {

// Requested tiles of the cache entries, most recently used first.
std::vector<TileKey> CacheOrder(const OVTileSDataCache& cache)
{
    std::vector<TileKey> keys;
    OVList<OVTileSDataCacheEntry*>::POSITION pos = cache.GetEntries().GetHeadPosition();
    while (!cache.GetEntries().IsEOF(pos)) {
        const OVTileSData* pTile = cache.GetEntries().GetNext(pos)->GetTileData();
        keys.emplace_back(pTile->m_nRequestLevel, pTile->m_nRequestRow, pTile->m_nRequestCol);
    }
    return keys;
}

// One call over a block of n x n level-3 tiles (45 degrees) from (row0, col0), two samples a tile
// on each axis, so that every tile is met by two sample rows.
struct BlockCall
{
    int nRow0;
    int nCol0;
    int nTiles;
};

void SampleBlock(SyntheticReader& reader, const BlockCall& call)
{
    const double dEdge = 45.0;
    const double dStep = dEdge / 2;
    const int nSize = 2 * call.nTiles;
    const double dWest = -180.0 + call.nCol0 * dEdge + dStep / 2;
    const double dSouth = -90.0 + call.nRow0 * dEdge + dStep / 2;
    const double dSpan = (nSize - 1) * dStep;
    OVImageData image(nSize, nSize, PF_B8G8R8);
    ASSERT_TRUE(reader.GetImageData(&image, 3, dSouth + dSpan, dSouth, dWest, dWest + dSpan, nSize, 0));
}

} // namespace

TEST(ImageSampling, EveryTileUsedMovesToTheHeadOfTheCacheAsALookupWould)
{
    // A tile reached again after other tiles is looked up again and becomes the most recently
    // used; only the tile of the sample just before is taken without a lookup. After a call the
    // tiles of the last sample row therefore lead, in reverse order of use, then those of the
    // rows before.
    struct Case
    {
        const char* pszName;
        int nCapacity;
        std::vector<BlockCall> calls;
        std::vector<TileKey> expected;
    };
    const std::vector<Case> cases = {
        {"three by three, cold",
         100,
         {{0, 0, 3}},
         {TileKey(3, 2, 2), TileKey(3, 2, 1), TileKey(3, 2, 0), TileKey(3, 1, 2), TileKey(3, 1, 1), TileKey(3, 1, 0),
          TileKey(3, 0, 2), TileKey(3, 0, 1), TileKey(3, 0, 0)}},
        {"later tiles evict the least recently used",
         10,
         {{0, 0, 3}, {3, 5, 1}, {3, 6, 1}},
         {TileKey(3, 3, 6), TileKey(3, 3, 5), TileKey(3, 2, 2), TileKey(3, 2, 1), TileKey(3, 2, 0), TileKey(3, 1, 2),
          TileKey(3, 1, 1), TileKey(3, 1, 0), TileKey(3, 0, 2), TileKey(3, 0, 1)}},
        {"cached tiles are reordered by their use",
         100,
         {{1, 1, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 2}},
         {TileKey(3, 1, 1), TileKey(3, 1, 0), TileKey(3, 0, 1), TileKey(3, 0, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        SyntheticReader reader;
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 8; ++col)
                reader.m_tiles.insert(TileKey(3, r, col));
        reader.m_tileCache.SetMaxCacheSize(c.nCapacity);
        for (const BlockCall& call : c.calls)
            SampleBlock(reader, call);
        EXPECT_EQ(CacheOrder(reader.m_tileCache), c.expected);
    }
}

TEST(ImageSampling, SamplesAreInterpolatedInsideTheTileTheyFallIn)
{
    // Tile (2, 1, 2) spans lon 0..90 and lat 0..90; its 5 x 5 picture puts pixel k at k / 4 of
    // the tile. At level 3 the tile (3, 2, 4) is missing and a 3-byte call falls back to it.
    struct Case
    {
        const char* pszName;
        int nLevel;
        double dWest, dSouth, dStep;
    };
    const Case cases[] = {
        {"requested level", 2, 3.0, 4.0, 11.0},
        {"coarser tile of a fallback", 3, 1.0, 2.0, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        SyntheticReader reader;
        reader.m_eForm = SyntheticReader::Form::Gradient;
        reader.m_tiles.insert(TileKey(2, 1, 2));
        const int nSize = 8;
        const double dSpan = (nSize - 1) * c.dStep;
        OVImageData image(nSize, nSize, PF_B8G8R8);
        ASSERT_TRUE(reader.GetImageData(&image, c.nLevel, c.dSouth + dSpan, c.dSouth, c.dWest, c.dWest + dSpan, nSize,
                                        1));
        for (int i = 0; i < nSize; ++i)
            for (int j = 0; j < nSize; ++j) {
                const double dPictureRow = (c.dSouth + i * c.dStep) / 90.0 * 4;
                const double dPictureCol = (c.dWest + j * c.dStep) / 90.0 * 4;
                const std::vector<double> expected = GradientAt(TileKey(2, 1, 2), dPictureRow, dPictureCol);
                const std::vector<unsigned char> got = Pixel(image, i, j);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], expected[k], 0.6) << i << "," << j << " byte " << k;
            }
    }
}

TEST(ImageSampling, TransparentSourcePixelsDoNotDarkenTheirNeighbours)
{
    // Picture columns 0 to 2 opaque, 3 and 4 transparent black: between columns 2 and 3 a sample
    // keeps column 2's colour and takes a share of its alpha; past column 3 it is clear.
    SyntheticReader reader;
    reader.m_eForm = SyntheticReader::Form::GradientClearEast;
    reader.m_tiles.insert(TileKey(2, 1, 2));
    OVImageData image(9, 9, PF_B8G8R8A8);
    // Samples every 10 degrees from lon 5, lat 5: picture columns 5 / 22.5 + k * 4 / 9.
    ASSERT_TRUE(reader.GetImageData(&image, 2, 85.0, 5.0, 5.0, 85.0, 9, 0));
    EXPECT_EQ(image.m_bHasData, 1);
    const int i = 4;
    const double dPictureRow = (5.0 + i * 10.0) / 90.0 * 4;
    for (int j = 0; j < 9; ++j) {
        const double dPictureCol = (5.0 + j * 10.0) / 90.0 * 4;
        const std::vector<unsigned char> got = Pixel(image, i, j);
        std::vector<double> expected = GradientAt(TileKey(2, 1, 2), dPictureRow, std::min(dPictureCol, 2.0));
        double dAlpha = 255.0 * std::max(0.0, std::min(1.0, 3.0 - dPictureCol));
        if (dPictureCol >= 3.0)
            expected = {0.0, 0.0, 0.0};
        expected.push_back(dAlpha);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], expected[k], 0.6) << "column " << j << " byte " << k;
    }
}
