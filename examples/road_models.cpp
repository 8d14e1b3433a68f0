// Road "models": extrudes a few building footprints into block models and saves them as model
// files. A square tower (plain colours), a concave L-shaped hall with brick walls and a tiled
// roof, and a campus of three parts (a U-shaped block round a courtyard, a pavilion and a
// triangular annexe) placed on the globe through a UTM projection. Model files are binary glTF:
// every .qcm is copied to a .glb beside it, which any glTF viewer opens (the textures are in the
// Texture folder next to the files).
#include "orvanebuilder.h"
#include "ovexampleroads.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace OVC;

namespace {

// A brick pattern: red-brown bricks with light mortar lines, rows offset by half a brick.
std::vector<unsigned char> BrickPixels(int nSize)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(nSize) * nSize * 3);
    const int nBrickH = nSize / 4, nBrickW = nSize / 2;
    for (int y = 0; y < nSize; ++y) {
        for (int x = 0; x < nSize; ++x) {
            const int nRow = y / nBrickH;
            const int xs = (x + (nRow % 2) * nBrickW / 2) % nSize;
            const bool bMortar = y % nBrickH < 2 || xs % nBrickW < 2;
            unsigned char* p = &pixels[(static_cast<size_t>(y) * nSize + x) * 3]; // blue, green, red
            p[0] = bMortar ? 200 : static_cast<unsigned char>(40 + (x * 7 + y * 3) % 20);
            p[1] = bMortar ? 205 : 60;
            p[2] = bMortar ? 210 : static_cast<unsigned char>(160 + (x * 5 + y * 11) % 30);
        }
    }
    return pixels;
}

// Grey-green roof tiles: a checker of two shades.
std::vector<unsigned char> RoofPixels(int nSize)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(nSize) * nSize * 3);
    const int nTile = nSize / 8;
    for (int y = 0; y < nSize; ++y) {
        for (int x = 0; x < nSize; ++x) {
            const bool bDark = ((x / nTile) + (y / nTile)) % 2 == 0;
            unsigned char* p = &pixels[(static_cast<size_t>(y) * nSize + x) * 3];
            p[0] = bDark ? 70 : 95;
            p[1] = bDark ? 100 : 125;
            p[2] = bDark ? 80 : 105;
        }
    }
    return pixels;
}

bool WriteTexture(const std::vector<unsigned char>& pixels, int nSize, const std::string& strPath)
{
    return OVImgUtility::SaveImageFile(pixels.data(), nSize, nSize, 24, strPath.c_str()) == 1;
}

// Loads the saved model back, reports what it holds, and puts a .glb copy beside it.
bool Publish(const std::string& strQcm)
{
    OVGeoModel model;
    if (model.Load(strQcm.c_str()) != 1) {
        std::printf("  %s was not written\n", strQcm.c_str());
        return false;
    }
    int nTriangles = 0;
    for (int i = 0; i < model.GetMeshCount(); ++i) {
        nTriangles += static_cast<int>(model.GetMesh(i)->GetIndexesCount() / 3);
    }
    const std::string strGlb = OVFile::ChangeExt(strQcm.c_str(), ".glb").str();
    if (OVFile::Copy(strQcm.c_str(), strGlb.c_str(), 1) != 1) {
        return false;
    }
    const OVPoint3d& geo = model.GetGeoCoordPos();
    std::printf("  %s: %d meshes, %d triangles, height %.1f..%.1f m", strGlb.c_str(), model.GetMeshCount(), nTriangles,
                model.GetBBox().GetMin().z, model.GetBBox().GetMax().z);
    if (model.IsCoordInfoValid()) {
        std::printf(", at lon %.6f lat %.6f", geo.x, geo.y);
    }
    std::printf("\n");
    return true;
}

int RunModels(const std::string& outDir)
{
    const std::string strSample = outDir + "/sample";
    OVFile::MkDirEx(strSample.c_str());
    const int nSize = 128;
    const std::string strBrick = strSample + "/brick.png", strRoof = strSample + "/roof.png";
    if (!WriteTexture(BrickPixels(nSize), nSize, strBrick) || !WriteTexture(RoofPixels(nSize), nSize, strRoof)) {
        std::printf("  could not write the sample textures\n");
        return 1;
    }
    const OVColor3 wall(0.85f, 0.82f, 0.75f, 1.0f), bottom(0.3f, 0.3f, 0.3f, 1.0f), top(0.55f, 0.25f, 0.2f, 1.0f);
    bool bOk = true;

    // 1. A 20 m square tower, 45 m high, local metres, plain colours.
    OVExtrudeBuilder local;
    std::vector<OVPoint3d> tower = {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}};
    const std::string strTower = outDir + "/tower.qcm";
    local.ConvertPolygonToModel(strTower.c_str(), tower.data(), static_cast<int>(tower.size()), 45.0, 0, 1, wall,
                                bottom, top);
    bOk = Publish(strTower) && bOk;

    // 2. A concave L-shaped hall, 12 m high: one brick texture around all walls (repeated every
    //    4 m along the walls and 3 times up), a tiled roof repeated 6 x 6 times.
    std::vector<OVPoint3d> hall = {{0, 0, 0}, {40, 0, 0}, {40, 15, 0}, {15, 15, 0}, {15, 35, 0}, {0, 35, 0}};
    OVArray<OVTextureParam> brickWalls;
    brickWalls.Add(OVTextureParam(strBrick.c_str(), 150.0f / 4.0f, 3.0f));
    const std::string strHall = outDir + "/l_hall.qcm";
    local.ConvertPolygonToModel(strHall.c_str(), hall.data(), static_cast<int>(hall.size()), 12.0, 0, 1, wall, bottom,
                                top, brickWalls, OVTextureParam(), OVTextureParam(strRoof.c_str(), 6.0f, 6.0f),
                                "Texture");
    bOk = Publish(strHall) && bOk;

    // 3. A campus in UTM zone 50 north (projected metres near 117 E, 31.6 N): a U-shaped block
    //    round a courtyard (concave), a pavilion and a triangular annexe, each with its own
    //    height, in one model file placed at the campus centre.
    OVExtrudeBuilder projected;
    if (projected.SetProject("+proj=utm +zone=50 +datum=WGS84 +units=m +no_defs +type=crs") != 1) {
        std::printf("  the UTM projection was refused\n");
        return 1;
    }
    projected.SetAltitudeMode(AM_RelativeToGround);
    const double x0 = 500000.0, y0 = 3500000.0;
    std::vector<OVPoint3d> block = {{0, 0, 0},   {60, 0, 0},  {60, 50, 0}, {45, 50, 0},
                                    {45, 15, 0}, {15, 15, 0}, {15, 50, 0}, {0, 50, 0}};
    std::vector<OVPoint3d> pavilion = {{80, 10, 0}, {95, 10, 0}, {95, 25, 0}, {80, 25, 0}};
    std::vector<OVPoint3d> annexe = {{75, 40, 0}, {100, 40, 0}, {85, 60, 0}};
    OVGeoPolygon3D campus;
    for (std::vector<OVPoint3d>* part : {&block, &pavilion, &annexe}) {
        for (OVPoint3d& p : *part) {
            p.x += x0;
            p.y += y0;
        }
        campus.AddPart(part->data(), static_cast<int>(part->size()));
    }
    OVArray<double> heights;
    heights.Add(18.0);
    heights.Add(6.0);
    heights.Add(9.0);
    const std::string strCampus = outDir + "/campus.qcm";
    projected.ConvertPolygonToModel(strCampus.c_str(), &campus, heights, 0, 1, wall, bottom, top, brickWalls,
                                    OVTextureParam(), OVTextureParam(strRoof.c_str(), 4.0f, 4.0f), "Texture");
    bOk = Publish(strCampus) && bOk;

    if (bOk) {
        std::printf("  open the .glb files in any glTF viewer (keep the Texture folder beside them)\n");
    }
    return bOk ? 0 : 1;
}

} // namespace

OV_EXAMPLE_ROAD("models", RunModels);
