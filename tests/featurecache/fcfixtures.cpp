/*
 * Builds inputs for feature cache tests, as a point dataset written through GDAL or as features
 * and models in memory, and turns tile files and a description file back into plain structs.
 * Reading is lenient: an absent element gives empty text or zero, and the tests judge the values.
 * The XML readers move an OVMarkup cursor, where each IntoElem is paired with an OutOfElem and a
 * search goes on from the current child unless ResetChildPos rewinds it. Tile keys hold level, row
 * and column in that order, whether parsed from a path or computed from coordinates.
 */
#include "fcfixtures.h"

#include "ovmarkup.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace OVC;
namespace fs = std::filesystem;

namespace fctest {

// The dataset is closed when ds is destroyed on return, so the output should be opened only after
// the call. An empty item list still gives a layer and returns true.
bool WritePointLayer(const std::string& driver, const std::string& path, const std::vector<PointItem>& items)
{
    GDALAllRegister();
    GDALDriver* pDriver = GetGDALDriverManager()->GetDriverByName(driver.c_str());
    if (!pDriver)
        return false;
    // Zero width, height and bands with an unknown pixel type ask GDAL for a dataset that holds
    // only vector layers.
    std::unique_ptr<GDALDataset> ds(pDriver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds)
        return false;
    OGRSpatialReference srs;
    srs.SetFromUserInput("EPSG:4326");
    // EPSG:4326 itself puts latitude first. The traditional order makes x the longitude, which the
    // points below rely on.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* pLayer = ds->CreateLayer("points", &srs, wkbPoint, nullptr);
    if (!pLayer)
        return false;
    // The model field is created only if some item names a model; items without one then leave it
    // unset instead of storing an empty string.
    bool bModel = false;
    for (const PointItem& item : items)
        bModel = bModel || !item.model.empty();
    OGRFieldDefn name("name", OFTString);
    pLayer->CreateField(&name);
    if (bModel) {
        OGRFieldDefn model("model", OFTString);
        pLayer->CreateField(&model);
    }
    for (const PointItem& item : items) {
        OGRFeature feature(pLayer->GetLayerDefn());
        feature.SetField("name", item.name.c_str());
        if (bModel && !item.model.empty())
            feature.SetField("model", item.model.c_str());
        // The feature takes ownership of the point, so it is not deleted here.
        feature.SetGeometryDirectly(new OGRPoint(item.lon, item.lat));
        if (pLayer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    return true;
}

std::unique_ptr<OVFeature> MakeMarker(double lon, double lat, const std::string& name, int nType, double z,
                                      AltitudeMode eMode)
{
    std::unique_ptr<OVFeature> pFeature(new OVFeature());
    pFeature->SetName(name.c_str());
    // Any other type yields a feature that has a name but no geometry.
    if (nType == 300 || nType == 301)
        pFeature->SetGeometryDirectly(new OVGeoMarker(OVPoint3d(lon, lat, z), nType, eMode));
    return pFeature;
}

std::unique_ptr<OVGeoModel> MakeModel(double dSize, double dHeight, const std::string& strTexture)
{
    std::unique_ptr<OVGeoModel> pModel(new OVGeoModel());
    OVMaterial* pMaterial = new OVMaterial();
    if (!strTexture.empty())
        pMaterial->SetTexPath(strTexture.c_str());
    pModel->AddMaterial(pMaterial);
    OVSimpleMesh* pMesh = new OVSimpleMesh();
    // One triangle of three xyz corners. With size 10 and height 5 they are (0,0,0), (10,0,0) and
    // (10,10,5), which the box set below encloses exactly.
    float afVertices[] = {0.0f, 0.0f, 0.0f, static_cast<float>(dSize), 0.0f, 0.0f,
                          static_cast<float>(dSize), static_cast<float>(dSize), static_cast<float>(dHeight)};
    pMesh->SetVertices(afVertices, 3, 1);
    pMesh->SetMaterialID(0);
    pModel->AddMesh(pMesh);
    pModel->GetBBox().SetExtents(OVVec3d(0.0, 0.0, 0.0), OVVec3d(dSize, dSize, dHeight));
    return pModel;
}

namespace {

// Accepts exactly three parts ending in .xft, so 5/12/34.xft becomes level 5, row 12, column 34.
// On any other path the key is left untouched.
bool ParseTileName(const fs::path& rel, TileKey& key)
{
    std::vector<std::string> parts;
    for (const fs::path& p : rel)
        parts.push_back(p.string());
    if (parts.size() != 3 || fs::path(parts[2]).extension() != ".xft")
        return false;
    key = TileKey(std::atoi(parts[0].c_str()), std::atoi(parts[1].c_str()),
                  std::atoi(fs::path(parts[2]).stem().string().c_str()));
    return true;
}

// Rewinds first, so lookups work in any order of the children. It leaves the cursor on the child
// it found, and an absent child looks the same as an empty one.
std::string ChildText(OVMarkup& m, const char* szName)
{
    m.ResetChildPos();
    return m.FindChildElem(szName) ? m.GetChildData().str() : std::string();
}

} // namespace

std::map<TileKey, Tile> ReadTiles(const std::string& folder)
{
    std::map<TileKey, Tile> tiles;
    for (const std::string& relText : ListFiles(folder)) {
        TileKey key;
        if (!ParseTileName(fs::path(relText), key))
            continue;
        Tile tile;
        std::tie(tile.level, tile.row, tile.col) = key;
        OVMarkup m;
        if (m.Load((folder + "/" + relText).c_str()) && m.FindElem("Features")) {
            // The count the file states and the number of Feature elements found are kept apart,
            // so that a test can compare them.
            if (m.FindChildElem("Count"))
                tile.count = std::atoi(m.GetChildData().c_str());
            m.ResetChildPos();
            while (m.FindChildElem("Feature")) {
                ++tile.elements;
                m.IntoElem();
                TileFeature f;
                f.id = std::atoll(ChildText(m, "ID").c_str());
                f.name = ChildText(m, "Name");
                f.type = std::atoi(ChildText(m, "GeometryType").c_str());
                f.lon = std::atof(ChildText(m, "Longitude").c_str());
                f.lat = std::atof(ChildText(m, "Latitude").c_str());
                f.modelFile = ChildText(m, "ModelFile");
                // Back on the parent, the cursor still stands on this Feature, so the loop's next
                // search finds the one after it.
                m.OutOfElem();
                tile.features.push_back(f);
            }
        }
        // A file with a valid name gets an entry even if its XML cannot be read; the tile then has
        // its key and no features.
        tiles[key] = tile;
    }
    return tiles;
}

std::vector<std::string> ListFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    // With an error code, a missing folder gives an empty list instead of an exception, and an
    // error on the way ends the walk with what was found so far.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file())
            files.push_back(fs::relative(it->path(), folder).generic_string());
    }
    // Directory order is unspecified, so sorting makes the result comparable.
    std::sort(files.begin(), files.end());
    return files;
}

Description ReadDescription(const std::string& path)
{
    Description d;
    OVMarkup m;
    if (!m.Load(path.c_str()) || !m.FindElem("DataDefine"))
        return d;
    d.ok = true;
    // Searching without a name visits the children in document order, which childOrder records. If
    // a plain tag repeats, its last text wins.
    while (m.FindChildElem()) {
        const std::string tag = m.GetChildTagName().str();
        d.childOrder.push_back(tag);
        if (tag == "Range") {
            m.IntoElem();
            while (m.FindChildElem())
                d.range[m.GetChildTagName().str()] = m.GetChildData().str();
            m.OutOfElem();
        } else if (tag == "Levels") {
            ++d.levelsElements;
            m.IntoElem();
            d.levelsCount = std::atoi(ChildText(m, "Count").c_str());
            // The lookup of Count has moved the cursor; without the rewind, LevelInfo elements
            // standing before it would be skipped.
            m.ResetChildPos();
            while (m.FindChildElem("LevelInfo")) {
                m.IntoElem();
                std::vector<int> rec;
                for (const char* sz : {"Level", "BeginCol", "EndCol", "BeginRow", "EndRow"})
                    rec.push_back(std::atoi(ChildText(m, sz).c_str()));
                d.levels.push_back(rec);
                m.OutOfElem();
            }
            m.OutOfElem();
        } else if (tag == "DataPaths") {
            ++d.dataPathsElements;
            m.IntoElem();
            while (m.FindChildElem("DataPath")) {
                m.IntoElem();
                // The two lookups may run in either order, which does no harm because each rewinds
                // first.
                d.dataPaths.emplace_back(ChildText(m, "Source"), ChildText(m, "Folder"));
                m.OutOfElem();
            }
            m.OutOfElem();
        } else {
            d.text[tag] = m.GetChildData().str();
        }
    }
    return d;
}

// The grid spans 360 degrees both ways, so latitude is offset by 180 too. At level 3 a tile is 360
// / 8 = 45 degrees; longitude 100 and latitude 20 give column floor(280 / 45) = 6 and row
// floor(200 / 45) = 4. A point on a shared edge belongs to the higher tile.
TileKey TileOf(double lon, double lat, int level)
{
    const double e = 360.0 / std::ldexp(1.0, level);
    return TileKey(level, static_cast<int>(std::floor((lat + 180.0) / e)),
                   static_cast<int>(std::floor((lon + 180.0) / e)));
}

} // namespace fctest
