// Model placement: levels 12 to 18 from the model's size, the model files (and their textures)
// brought into the cache, models that do not load, and models from a point layer whose features
// name a model file.
#include "fcfixtures.h"
#include "ovdatapathmanager.h"
#include "ovfile.h"
#include "ovmath.h"
#include "ovmodelcachebuilder.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace OVC;
using namespace fctest;

namespace {

// The box edge (metres) for which the library's size rule picks level L, mid-way in its span.
double SizeForLevel(int nLevel)
{
    const double metresPerDegree = OVMath::kEarthRadius * OVMath::kDegToRad;
    return 360.0 * metresPerDegree / (4.0 * std::pow(2.0, nLevel + 0.5));
}

// A model file saved in strFolder, with a texture file beside it when strTexture is given.
std::string SaveModelFile(const std::string& strFolder, const std::string& strName, double dSize,
                          const std::string& strTexture = "")
{
    OVFile::MkDirEx(strFolder.c_str());
    auto pModel = MakeModel(dSize, 10.0, strTexture);
    const std::string path = strFolder + "/" + strName;
    EXPECT_EQ(pModel->SaveAs(path.c_str()), 1);
    if (!strTexture.empty()) {
        OVFile::MkDirEx(OVFile::GetDir((strFolder + "/" + strTexture).c_str()));
        ovtest::WriteFileBytes(strFolder + "/" + strTexture, "texture bytes of " + strName);
    }
    return path;
}

// A feature with a model that is not loaded yet: only its file and placement are known.
std::unique_ptr<OVFeature> ModelFeature(const std::string& path, double lon, double lat, const std::string& name)
{
    auto* pModel = new OVGeoModel();
    pModel->SetFilePath(path.c_str());
    pModel->SetPosition(OVPoint3d(lon, lat, 0.0));
    std::unique_ptr<OVFeature> pFeature(new OVFeature());
    pFeature->SetName(name.c_str());
    pFeature->SetGeometryDirectly(pModel);
    return pFeature;
}

void ProgressNeverCalled(int64_t, double, OVString)
{
    ADD_FAILURE() << "the model cache builder reports no progress";
}

} // namespace

TEST(ModelPlacement, LevelFollowsSizeWithinTwelveToEighteen)
{
    struct Case { int chosen, placed; };
    for (const Case& c : {Case{20, 18}, Case{9, 12}, Case{15, 15}, Case{12, 12}, Case{18, 18}}) {
        ovtest::TempDir dir;
        OVModelCacheBuilder builder;
        builder.OpenCacheForWrite(dir.file("cache.xml").c_str());
        std::unique_ptr<OVFeature> pFeature(new OVFeature());
        auto pModel = MakeModel(SizeForLevel(c.chosen), 10.0);
        pModel->SetLoaded(1); // a model made in memory, saved later
        pModel->SetFilePath(dir.file("models/m.qcm").c_str());
        pModel->SetPosition(OVPoint3d(100.0, 30.0, 0.0));
        pFeature->SetGeometryDirectly(pModel.release());
        builder.AddFeatureToCache(pFeature.get());

        const OVPoint3d bottom = pFeature->GetGeometry()->ComputeBottomCenterPos(OVMath::kEarthRadius);
        const auto tiles = ReadTiles(dir.path());
        ASSERT_EQ(tiles.size(), 1u) << c.chosen;
        EXPECT_EQ(tiles.begin()->first, TileOf(bottom.x, bottom.y, c.placed)) << c.chosen;
        ASSERT_EQ(tiles.begin()->second.features.size(), 1u);
        // A model inside the cache folder is recorded where it is, relative to the folder.
        EXPECT_EQ(tiles.begin()->second.features[0].modelFile, "models/m.qcm");
        EXPECT_EQ(tiles.begin()->second.features[0].type, 305);
    }
}

TEST(ModelPlacement, OutsideModelFilesAreCopiedWithTheirTextures)
{
    ovtest::TempDir src, cacheDir;
    const std::string house = SaveModelFile(src.file("set1"), "house.qcm", 40.0, "Texture/roof.png");
    const std::string shed = SaveModelFile(src.file("set1"), "shed.qcm", 40.0);
    const std::string other = SaveModelFile(src.file("set2"), "house.qcm", 40.0, "Texture/roof.png");
    const std::string desc = cacheDir.file("models.xml");
    {
        OVModelCacheBuilder builder;
        builder.SetGetProgressInfoFunc(&ProgressNeverCalled, 0);
        builder.SetEscape(1); // never read: every model is still placed
        builder.OpenCacheForWrite(desc.c_str());
        auto a = ModelFeature(house, 116.0, 40.0, "a");
        auto b = ModelFeature(shed, 116.001, 40.0, "b");
        auto c = ModelFeature(other, 116.002, 40.0, "c");
        auto d = ModelFeature(house, 116.003, 40.0, "d");
        for (OVFeature* f : {a.get(), b.get(), c.get(), d.get()})
            builder.AddFeatureToCache(f);
        // The file's own position does not move the feature.
        EXPECT_EQ(a->GetGeometry()->GetPosition(), OVPoint3d(116.0, 40.0, 0.0));
        EXPECT_EQ(a->GetGeometry()->GetID(), 1);
        EXPECT_EQ(static_cast<OVGeoModel*>(d->GetGeometry())->GetFilePath(), OVString(house.c_str()));
        ASSERT_EQ(builder.SaveCacheInfo(), 1);
        ASSERT_EQ(builder.SaveCacheInfo(), 1);
    }
    std::map<std::string, std::string> files;
    for (const auto& t : ReadTiles(cacheDir.path()))
        for (const TileFeature& f : t.second.features)
            files[f.name] = f.modelFile;
    EXPECT_EQ(files["a"], "Models/1/house.qcm");
    EXPECT_EQ(files["b"], "Models/1/shed.qcm");
    EXPECT_EQ(files["c"], "Models/2/house.qcm");
    EXPECT_EQ(files["d"], "Models/1/house.qcm");
    EXPECT_EQ(ovtest::ReadFileBytes(cacheDir.file("Models/1/house.qcm")), ovtest::ReadFileBytes(house));
    EXPECT_EQ(ovtest::ReadFileBytes(cacheDir.file("Models/1/Texture/roof.png")), "texture bytes of house.qcm");
    EXPECT_TRUE(OVFile::IsFile(cacheDir.file("Models/2/Texture/roof.png").c_str()));
    // The copied model loads.
    OVGeoModel copy;
    EXPECT_EQ(copy.Load(cacheDir.file("Models/1/shed.qcm").c_str()), 1);
    EXPECT_EQ(copy.GetMeshCount(), 1);

    const Description d = ReadDescription(desc);
    EXPECT_EQ(d.dataPathsElements, 1);
    ASSERT_EQ(d.dataPaths.size(), 2u);
    EXPECT_EQ(d.dataPaths[0].second, "Models/1/");
    EXPECT_EQ(d.dataPaths[1].second, "Models/2/");

    // A later run keeps the folders of the sources it knows and numbers new ones after them.
    const std::string third = SaveModelFile(src.file("set3"), "tower.qcm", 40.0);
    OVModelCacheBuilder again;
    again.OpenCacheForWrite(desc.c_str());
    auto e = ModelFeature(other, 116.0, 40.0, "e");
    auto f = ModelFeature(third, 116.0, 40.0, "f");
    again.AddFeatureToCache(e.get());
    again.AddFeatureToCache(f.get());
    EXPECT_EQ(e->GetID(), 5);
    ASSERT_EQ(again.SaveCacheInfo(), 1);
    files.clear();
    for (const auto& t : ReadTiles(cacheDir.path()))
        for (const TileFeature& tf : t.second.features)
            files[tf.name] = tf.modelFile;
    EXPECT_EQ(files["e"], "Models/2/house.qcm");
    EXPECT_EQ(files["f"], "Models/3/tower.qcm");
    EXPECT_EQ(ReadDescription(desc).text.at("MaxID"), "6");
}

TEST(ModelPlacement, ModelsThatDoNotLoadAreNotPlaced)
{
    ovtest::TempDir src, cacheDir;
    ovtest::WriteFileBytes(src.file("broken.qcm"), "glTF but not really");
    OVModelCacheBuilder builder;
    builder.OpenCacheForWrite(cacheDir.file("cache.xml").c_str());
    auto missing = ModelFeature(src.file("missing.qcm"), 10.0, 10.0, "missing");
    auto broken = ModelFeature(src.file("broken.qcm"), 10.0, 10.0, "broken");
    auto noFile = ModelFeature("", 10.0, 10.0, "nofile");
    builder.AddFeatureToCache(missing.get());
    builder.AddFeatureToCache(broken.get());
    builder.AddFeatureToCache(noFile.get());
    EXPECT_EQ(noFile->GetID(), 3); // each used an id
    // Markers are not the model builder's.
    auto marker = MakeMarker(10.0, 10.0);
    builder.AddFeatureToCache(marker.get());
    EXPECT_EQ(marker->GetID(), 0);
    ASSERT_EQ(builder.SaveCacheInfo(), 1);
    EXPECT_EQ(ListFiles(cacheDir.path()), std::vector<std::string>{"cache.xml"});
    EXPECT_EQ(ReadDescription(cacheDir.file("cache.xml")).levelsCount, 0);
}

TEST(ModelDatasets, PointsNamingModelFilesFillTheModelCache)
{
    ovtest::TempDir data, cacheDir;
    SaveModelFile(data.file("models"), "house.qcm", SizeForLevel(16), "tex/wall.png");
    SaveModelFile(data.path(), "tree.qcm", SizeForLevel(14));
    ASSERT_TRUE(WritePointLayer("ESRI Shapefile", data.file("things.shp"),
                                {{"house", 116.5, 39.9, "models/house.qcm"},
                                 {"tree", 116.6, 39.95, "tree.qcm"},
                                 {"flag", 116.7, 39.9, ""},          // a marker: not for this builder
                                 {"ghost", 116.8, 39.9, "ghost.qcm"}})); // a model file that is not there
    ASSERT_TRUE(WritePointLayer("GeoJSON", data.file("more.geojson"), {{"house2", -70.0, -30.0, "models/house.qcm"}}));
    const std::string desc = cacheDir.file("models.xml");
    const std::vector<std::string> dataBefore = ListFiles(data.path());
    OVModelCacheBuilder builder(desc.c_str());
    builder.AddDataset(data.file("things.shp").c_str());
    builder.AddDataset(data.file("more.geojson").c_str());
    builder.BuildCacheByDatasets();
    EXPECT_EQ(ListFiles(data.path()), dataBefore); // the sources are only read

    std::map<std::string, std::pair<TileKey, std::string>> placed;
    for (const auto& t : ReadTiles(cacheDir.path())) {
        EXPECT_EQ(t.second.count, t.second.elements);
        for (const TileFeature& f : t.second.features)
            placed[f.name] = std::make_pair(t.first, f.modelFile);
    }
    ASSERT_EQ(placed.size(), 3u);
    // The tile of the model's bottom centre, a few dozen metres from its point.
    const TileKey near = TileOf(116.5, 39.9, 16);
    EXPECT_LE(std::abs(std::get<1>(placed.at("house").first) - std::get<1>(near)), 1);
    EXPECT_LE(std::abs(std::get<2>(placed.at("house").first) - std::get<2>(near)), 1);
    EXPECT_EQ(std::get<0>(placed.at("house").first), 16);
    EXPECT_EQ(std::get<0>(placed.at("tree").first), 14);
    EXPECT_EQ(std::get<0>(placed.at("house2").first), 16);
    const std::string houseFile = placed.at("house").second;
    EXPECT_EQ(placed.at("house2").second, houseFile); // one copy for both datasets
    EXPECT_TRUE(OVFile::IsFile(cacheDir.file(houseFile).c_str()));
    EXPECT_TRUE(OVFile::IsFile(cacheDir.file(OVFile::GetDir(houseFile.c_str()).str() + "/tex/wall.png").c_str()));
    EXPECT_TRUE(OVFile::IsFile(cacheDir.file(placed.at("tree").second).c_str()));
    // Every file written lies in the cache folder.
    for (const std::string& f : ListFiles(cacheDir.path()))
        EXPECT_EQ(f.find(".."), std::string::npos) << f;

    const Description d = ReadDescription(desc);
    EXPECT_EQ(d.text.at("MaxID"), "4"); // house, tree, ghost and house2 took ids
    std::map<int, int> levelSeen;
    for (const auto& rec : d.levels)
        ++levelSeen[rec[0]];
    EXPECT_EQ(levelSeen, (std::map<int, int>{{14, 1}, {16, 1}}));
}

TEST(DataPathManager, FoldersFromADescriptionMustStayInside)
{
    EXPECT_EQ(OVDataPathManager::IsSafeRelativePath("Models/1/"), 1);
    EXPECT_EQ(OVDataPathManager::IsSafeRelativePath("./a/b.png"), 1);
    for (const char* bad : {"", "/abs/", "../x/", "a/../../x", "C:/x", "a\\..\\x"})
        EXPECT_EQ(OVDataPathManager::IsSafeRelativePath(bad), 0) << bad;
}

// A model whose height is not a number places with no height, and one without a bottom to stand
// on is not placed: a "nan" in the description's range would make the next run refuse the cache.
TEST(ModelPlacement, HeightsThatAreNotNumbersKeepTheCacheReadable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* what; double zMin, zMax; int placed; };
    for (const Case& c : {Case{"nan top", 0.0, nan, 2}, Case{"nan bottom", nan, 5.0, 0},
                          Case{"infinite top", 0.0, inf, 2}, Case{"span past the largest double", -1e308, 1e308, 2}}) {
        ovtest::TempDir dir;
        const std::string desc = dir.file("cache.xml");
        for (int run = 0; run < 2; ++run) {
            OVModelCacheBuilder builder;
            builder.OpenCacheForWrite(desc.c_str());
            std::unique_ptr<OVFeature> pFeature(new OVFeature());
            auto pModel = MakeModel(SizeForLevel(15), 10.0);
            pModel->SetLoaded(1);
            pModel->GetBBox().SetExtents(OVVec3d(0.0, 0.0, c.zMin), OVVec3d(20.0, 20.0, c.zMax));
            pModel->SetFilePath(dir.file("models/m.qcm").c_str());
            pModel->SetPosition(OVPoint3d(100.0, 30.0, 0.0));
            pFeature->SetGeometryDirectly(pModel.release());
            builder.AddFeatureToCache(pFeature.get());
            ASSERT_EQ(builder.SaveCacheInfo(), 1) << c.what << " run " << run;
        }
        const Description d = ReadDescription(desc);
        EXPECT_EQ(d.text.at("MaxID"), "2") << c.what;
        for (const char* z : {"MinZ", "MaxZ"}) {
            const std::string text = d.range.at(z);
            EXPECT_TRUE(std::isfinite(std::strtod(text.c_str(), nullptr))) << c.what << " " << z << " " << text;
        }
        int features = 0;
        for (const auto& t : ReadTiles(dir.path()))
            features += t.second.count;
        EXPECT_EQ(features, c.placed) << c.what;
    }
}

// The description's height range runs from the lowest placement height to the top of the highest
// model placed (placement height + box height), not to the largest box height.
TEST(ModelPlacement, RangeRunsFromTheLowestBaseToTheHighestTop)
{
    ovtest::TempDir dir;
    const std::string desc = dir.file("cache.xml");
    OVModelCacheBuilder builder;
    builder.OpenCacheForWrite(desc.c_str());
    struct Placed { double z, height; };
    int k = 0;
    for (const Placed& m : {Placed{28.0, 20.0}, Placed{30.0, 3.0}, Placed{32.0, 10.0}}) {
        std::unique_ptr<OVFeature> pFeature(new OVFeature());
        auto pModel = MakeModel(SizeForLevel(15), m.height);
        pModel->SetLoaded(1);
        pModel->SetFilePath(dir.file("models/m" + std::to_string(k++) + ".qcm").c_str());
        pModel->SetPosition(OVPoint3d(100.0 + 0.01 * k, 30.0, m.z));
        pModel->SetAltitudeMode(AM_Absolute);
        pFeature->SetGeometryDirectly(pModel.release());
        builder.AddFeatureToCache(pFeature.get());
    }
    ASSERT_EQ(builder.SaveCacheInfo(), 1);
    const Description d = ReadDescription(desc);
    EXPECT_EQ(d.text.at("MaxID"), "3");
    EXPECT_EQ(d.range.at("MinZ"), "28.000000");
    EXPECT_EQ(d.range.at("MaxZ"), "48.000000"); // 28 + 20
}

// A model standing just west of the antimeridian whose centre lies east of it is placed on the
// other side, in the westernmost columns, not dropped.
TEST(ModelPlacement, CentreAcrossTheAntimeridianWrapsRound)
{
    ovtest::TempDir dir;
    OVModelCacheBuilder builder;
    builder.OpenCacheForWrite(dir.file("cache.xml").c_str());
    std::unique_ptr<OVFeature> pFeature(new OVFeature());
    auto pModel = MakeModel(200.0, 10.0);
    pModel->SetLoaded(1);
    pModel->SetFilePath(dir.file("models/m.qcm").c_str());
    pModel->SetPosition(OVPoint3d(179.9995, 10.0, 0.0));
    pFeature->SetGeometryDirectly(pModel.release());
    builder.AddFeatureToCache(pFeature.get());
    const OVPoint3d bottom = pFeature->GetGeometry()->ComputeBottomCenterPos(OVMath::kEarthRadius);
    EXPECT_LT(bottom.x, -179.99);
    const auto tiles = ReadTiles(dir.path());
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(std::get<2>(tiles.begin()->first), 0);
}
