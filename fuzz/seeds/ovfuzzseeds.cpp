// Writes the seed corpora of the fuzz programs into <dir>/<target>/, from files the library itself
// writes (pyramids, bags, descriptions, tile files, models, pictures) and from small hand-written
// inputs for the formats that only hosts write (ASCII grids, NASA descriptions, VXM files, noise
// cells and colour sets). Usage: ovfuzzseeds <corpus dir>.
#include "fuzzsupport.h"
#include "ovfeature.h"
#include "ovfile.h"
#include "ovgeomarker.h"
#include "ovgeomodel.h"
#include "ovimagecachetopyramid.h"
#include "ovimgutility.h"
#include "ovmarkercachebuilder.h"
#include "ovmaterial.h"
#include "ovsimplemesh.h"
#include "ovstream.h"
#include "ovterraincachetopyramid.h"
#include "ovterraintilebag.h"
#include "ovtilefeatureparser.h"
#include "ovutility.h"
#include "ovvrpheader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace OVC;

namespace {

// Set once in main before the first Seed call; Seed puts each target's folder below it.
std::string g_strOut;

// A file that cannot be opened gives an empty string, the same value the builders below return on
// failure, and Seed stops the program on it.
std::string ReadAll(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An empty strBytes stands for a builder that failed, so it ends the program with status 1 instead
// of leaving a useless seed behind. A folder that exists is kept, and a file of the same name is
// overwritten.
void Seed(const std::string& strTarget, const std::string& strName, const std::string& strBytes)
{
    const std::string strDir = g_strOut + "/" + strTarget;
    std::filesystem::create_directories(strDir);
    if (strBytes.empty() || !ovfuzz::WriteFile(strDir + "/" + strName, strBytes)) {
        std::fprintf(stderr, "seed %s/%s not written\n", strTarget.c_str(), strName.c_str());
        std::exit(1);
    }
}

// A w x h picture in 32 bits whose pixels differ, encoded by extension.
std::string Picture(int w, int h, const char* szExt, int nBits = 32)
{
    // Rows follow each other without padding: 5 x 3 pixels take 60 bytes in 32 bits and 45 in 24
    // bits.
    const int nBytes = nBits / 8;
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * nBytes);
    // The cast keeps the low byte, so the values run 11, 48, 85 and so on, and i = 7 gives 270 -
    // 256 = 14. As 37 is odd, a value comes back only after 256 bytes.
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>(37 * i + 11);
    // The fourth byte of each pixel (index 3, 7, 11, ...) is made 255, so 32-bit pictures are
    // opaque; 24-bit ones have no such byte.
    if (nBytes == 4)
        for (size_t i = 3; i < px.size(); i += 4)
            px[i] = 255;
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (!OVImgUtility::SaveImageToMemory(px.data(), w, h, nBits, pData, nSize, szExt))
        return std::string();
    // The encoded bytes arrive in a buffer that this function must release, so they are copied out
    // before the delete[].
    std::string s(reinterpret_cast<char*>(pData), nSize);
    delete[] pData;
    return s;
}

// A small image pyramid packed from a cache of four png tiles at level 3.
std::string Pyramid(const std::string& strWork)
{
    const std::string strCache = strWork + "/cache";
    for (int r = 3; r <= 4; ++r)
        for (int c = 3; c <= 4; ++c) {
            const std::string strDir = strCache + "/3/" + std::to_string(r);
            std::filesystem::create_directories(strDir);
            // The path is level/row/column. Tiles 3/3 and 4/4 get 32 bits, 3/4 and 4/3 get 24, so
            // one pyramid holds both pixel sizes.
            ovfuzz::WriteFile(strDir + "/" + std::to_string(c) + ".png", Picture(4, 4, "png", r == c ? 32 : 24));
        }
    OVImageCacheToPyramid conv;
    conv.SetConvertRange(-30, -30, 30, 30, 3, 3);
    conv.SetTileFileType(TFT_PNG);
    // Must agree with the 4 x 4 pictures written above.
    conv.SetTileSampleSize(4);
    conv.SetSrcCacheType(1);
    conv.SetCachePath((strCache + "/").c_str());
    conv.SetCacheTileFileExt("png");
    conv.SetSavePath((strWork + "/img.vrp").c_str());
    return conv.Convert() ? ReadAll(strWork + "/img.vrp") : std::string();
}

// Builds one bag in memory and returns its serialized bytes, or "" when compressing fails. nType
// goes straight to CompressData; level, row and column must match the path the bag is stored under
// when a converter is to read it.
std::string Bag(int nType, int nLevel = 4, int nBagRow = 1, int nBagCol = 2)
{
    OVTerrainTileBag bag(nLevel, nBagRow, nBagCol);
    bag.m_nSubRows = 2;
    bag.m_nSubCols = 1;
    bag.m_nFirstSubRow = 1;
    bag.m_nTileSize = 5;
    // 2 sub rows x 1 sub column of 5 x 5 posts make 50 posts, which is 100 bytes in m_nDataSize.
    // Changing the sub counts or the tile size means changing this product too.
    std::vector<short> posts(2 * 5 * 5);
    // i is unsigned, so the first nine values wrap and the cast to short brings them back below
    // zero: i = 0 gives -900, i = 9 gives 0 and i = 49 gives 4000.
    for (size_t i = 0; i < posts.size(); ++i)
        posts[i] = static_cast<short>(100 * i - 900);
    bag.m_nDataSize = static_cast<int>(posts.size() * sizeof(short));
    bag.m_pData = posts.data();
    const bool ok = bag.CompressData(nType) != 0;
    // The posts belong to the vector, which is destroyed before the bag because it was declared
    // later. The borrowed pointer is therefore taken back here, ahead of the early return, so the
    // bag never outlives its data.
    bag.m_pData = nullptr;
    if (!ok)
        return std::string();
    const std::vector<unsigned char> bytes = bag.Serialize();
    return std::string(bytes.begin(), bytes.end());
}

// A terrain pyramid packed from a bag cache of one bag at level 3 (tiles of 5 x 5 posts).
std::string TerrainPyramid(const std::string& strWork)
{
    const std::string strCache = strWork + "/bags";
    std::filesystem::create_directories(strCache + "/3/1");
    // The path 3/1/1 repeats the level, bag row and bag column passed to Bag.
    ovfuzz::WriteFile(strCache + "/3/1/1.qttz", Bag(1, 3, 1, 1));
    OVSLevelBounds bounds;
    // The corners are given as west, north, east, south, so this covers 0 to 45 both ways.
    bounds.AssignLevelRect(OVRect2d(0, 45, 45, 0));
    bounds.SetBeginLevel(3);
    bounds.SetEndLevel(3);
    const std::string strQtt = strCache + "/dem.qtt";
    // Has to come before LoadQTT, which takes the description from this file. The 5 matches the
    // tile size set in Bag.
    OVUtility::SaveQTT(strQtt.c_str(), bounds, 5, 4, 4, 0, "dem", "./", "");
    OVTerrainCacheToPyramid conv;
    if (!conv.LoadQTT(strQtt.c_str()))
        return std::string();
    conv.SetSavePath((strWork + "/dem.vrp").c_str());
    return conv.Convert() ? ReadAll(strWork + "/dem.vrp") : std::string();
}

// The material, the meshes and their arrays are created with new and not deleted here; they are
// left to the objects they are handed to.
std::string Model(const std::string& strWork)
{
    OVGeoModel model;
    OVMaterial* pMaterial = new OVMaterial;
    pMaterial->SetDiffuse(0.25f, 0.5f, 1.0f, 1.0f);
    pMaterial->SetTexPath("./Texture/roof_JPG.vli");
    model.AddMaterial(pMaterial);
    OVSimpleMesh* pMesh = new OVSimpleMesh;
    pMesh->SetOpType(4);
    pMesh->SetVertexOptions(0x87);
    pMesh->SetMaterialID(0);
    // The count is in vertices, not in array values: 4 vertices need 12 floats for positions and
    // normals, 8 for texture coordinates and 4 packed colours. The four corners form a 10 x 10
    // square at height 10.
    pMesh->SetVertices(new float[12]{-5, -5, 10, 5, -5, 10, 5, 5, 10, -5, 5, 10}, 4, 0);
    pMesh->SetNormals(new float[12]{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 4, 0);
    pMesh->SetTexCoords(new float[8]{0, 0, 1, 0, 1, 1, 0, 1}, 4, 0);
    pMesh->SetColors(new uint32_t[4]{0xff0000ffu, 0x80ff00ffu, 0x0000ff00u, 0x12345678u}, 4, 0);
    // Two triangles, 0-1-2 and 0-2-3, share the square's diagonal; each index must stay below the
    // vertex count of 4.
    pMesh->SetIndexes(new unsigned short[6]{0, 1, 2, 0, 2, 3}, 6, 0);
    model.AddMesh(pMesh);
    OVSimpleMesh* pLines = new OVSimpleMesh;
    pLines->SetOpType(1);
    // This mesh has two vertices and no index array, so indexing is switched off; the model thus
    // holds an indexed and an unindexed mesh.
    pLines->SetUseIndex(0);
    pLines->SetVertices(new float[6]{0, 0, 0, 1, 2, 3}, 2, 0);
    model.AddMesh(pLines);
    model.SetOrg(500000.5, 3500000.25, 0);
    model.SetGeoCoordPos(OVPoint3d(117.3, 31.8, 0));
    model.SetFilePath("D:/CacheData/T/a_1.qcm");
    model.SetGeoBounds(OVRect2d(117.2, 31.9, 117.4, 31.7));
    model.SetID(42);
    const std::string strPath = strWork + "/m.qcm";
    return model.SaveAs(strPath.c_str()) ? ReadAll(strPath) : std::string();
}

// VXM byte form (docs/formats.md), little-endian.
class VxmWriter
{
public:
    void I32(int32_t n) { Raw(&n, 4); }
    void U32(uint32_t n) { Raw(&n, 4); }
    void U8(uint8_t n) { Raw(&n, 1); }
    void U16(uint16_t n) { Raw(&n, 2); }
    void F(float f) { Raw(&f, 4); }
    void D(double d) { Raw(&d, 8); }
    // The length goes first as 32 bits and no terminator follows: "house" takes 4 + 5 bytes, and
    // an empty string just 4.
    void Str(const std::string& s)
    {
        U32(static_cast<uint32_t>(s.size()));
        m_strBytes += s;
    }
    const std::string& Bytes() const { return m_strBytes; }

private:
    // Copies the value as it lies in memory, so the result is little-endian when the machine is.
    void Raw(const void* p, size_t n) { m_strBytes.append(static_cast<const char*>(p), n); }
    std::string m_strBytes;
};

// The fields carry no tags, so their order and widths alone give them meaning: one value added,
// dropped or written in another width shifts everything after it. Array lengths are written just
// before their items.
std::string Vxm()
{
    VxmWriter w;
    w.I32(1);
    w.I32(1);
    for (double d : {-10.0, -10.0, 0.0, 10.0, 10.0, 5.0})
        w.D(d);
    w.Str("house");
    for (double d : {500000.0, 3500000.0, 0.0, -1.0, -1.0, 0.0, 1.0, 1.0, 2.0})
        w.D(d);
    w.I32(1); // one material
    for (int i = 0; i < 16; ++i)
        w.F(i % 4 == 3 ? 1.0f : 0.5f);
    w.F(8.0f);
    w.Str("");
    w.I32(1); // one mesh
    for (int i = 0; i < 6; ++i)
        w.D(i);
    for (int32_t n : {0, 4, 0x83, 1})
        w.I32(n);
    // 3 vertices, then 3 x 3 floats; the normals below follow the same pattern, and the texture
    // coordinates have 2 floats per vertex.
    w.U32(3);
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
        w.F(f);
    w.U32(3);
    for (int i = 0; i < 3; ++i) {
        w.F(0.f);
        w.F(0.f);
        w.F(1.f);
    }
    w.U32(3);
    for (float f : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f})
        w.F(f);
    w.U8(1);
    w.U32(3);
    for (uint16_t n : {0, 1, 2})
        w.U16(n);
    w.U32(0);
    return w.Bytes();
}

// FileSize 5 fits the tile of 5 x 5 posts that main adds as the second part.
const char* const kNasaTerrain =
    "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<DataDefine><Name>dem</Name><FileSize>5</FileSize>"
    "<FileExt>bil</FileExt><LocalPath>./tiles/</LocalPath><NetPath></NetPath><L0LatDeg>36</L0LatDeg>"
    "<L0LonDeg>36</L0LonDeg><Range><west>-180</west><east>180</east><south>-90</south><north>90</north>"
    "<levelBegin>0</levelBegin><levelEnd>2</levelEnd></Range></DataDefine>\n";

// FileSize 4 fits the 4 x 4 pictures paired with it in main. The net path uses the reserved
// .invalid domain, which does not resolve.
const char* const kNasaImage =
    "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<DataDefine><Name>img</Name><FileSize>4</FileSize>"
    "<FileExt>png</FileExt><LocalPath>./nasa/</LocalPath><NetPath>http://example.invalid/</NetPath>"
    "<L0LatDeg>36</L0LatDeg><L0LonDeg>36</L0LonDeg><Range><west>-180</west><east>180</east><south>-90</south>"
    "<north>90</north><levelBegin>0</levelBegin><levelEnd>3</levelEnd></Range></DataDefine>\n";

// SplitParts gives the parts back in this order, provided that none of them contains the marker
// itself.
std::string Part(const std::vector<std::string>& parts)
{
    return ovfuzz::JoinParts(parts);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ovfuzzseeds <corpus dir>\n");
        return 2;
    }
    g_strOut = argv[1];
    // Holds the intermediate files and is removed when main returns; only Seed writes to the
    // corpus folder.
    ovfuzz::Workspace work;
    const std::string strWork = work.Root();

    const std::string strVrp = Pyramid(strWork);
    Seed("fuzz_vrp", "png4tiles.vrp", strVrp);
    Seed("fuzz_vrptocache", "png4tiles.vrp", strVrp);
    // Cut from the front of the same pyramid; a failed pyramid has already ended the program in
    // the calls above.
    Seed("fuzz_vrpheader", "header.bin", strVrp.substr(0, 180));

    Seed("fuzz_terrainvrptocache", "onebag.vrp", TerrainPyramid(strWork));
    Seed("fuzz_terrainbag", "zlib.qttz", Bag(1));
    Seed("fuzz_terrainbag", "plain.qttz", Bag(0));

    // Six cells for 3 x 2, among them one that is no number, one equal to NODATA_value and one
    // with a fraction.
    Seed("fuzz_asciigrid", "small.asc",
         "ncols 3\nnrows 2\nxllcorner 10.5\nyllcorner -20\ncellsize 0.5\nNODATA_value -9999\n1 2 #\n-9999 4.25 7\n");
    Seed("fuzz_asciigrid", "globe.asc",
         "ncols 3\nnrows 3\nxllcorner -180\nyllcorner -90\ncellsize 180\nNODATA_value -9999\n1 2 3\n4 5 6\n7 8 9\n");

    OVSLevelBounds bounds;
    bounds.AssignLevelRect(OVRect2d(-10, 10, 10, -10));
    bounds.SetBeginLevel(3);
    bounds.SetEndLevel(5);
    OVUtility::SaveQIT((strWork + "/img.qit").c_str(), bounds, "png", 256, 0, "img", "./", "");
    OVUtility::SaveQTT((strWork + "/dem.qtt").c_str(), bounds, 33, 4, 4, 0, "dem", "./", "");
    Seed("fuzz_cachedescription", "img.qit", ReadAll(strWork + "/img.qit"));
    Seed("fuzz_cachedescription", "dem.qtt", ReadAll(strWork + "/dem.qtt"));
    Seed("fuzz_markup", "img.qit", ReadAll(strWork + "/img.qit"));

    // A marker cache: its description after a save, and one tile file.
    const std::string strFeatures = strWork + "/features";
    std::filesystem::create_directories(strFeatures);
    {
        // The inner scope ends the builder before cache.xml is read back, and SaveCacheInfo has to
        // run before that too.
        OVMarkerCacheBuilder builder;
        builder.SetEndLevel(3);
        builder.SetMaxCountOneTile(0);
        builder.OpenCacheForWrite((strFeatures + "/cache.xml").c_str());
        for (int i = 0; i < 2; ++i) {
            OVFeature feature;
            feature.SetName(i == 0 ? "first" : "second");
            feature.SetGeometryDirectly(new OVGeoMarker(OVPoint3d(10.0 + i, 20.0, 4.5), 300, AM_Absolute));
            builder.AddFeatureToCache(&feature);
        }
        builder.SaveCacheInfo();
    }
    Seed("fuzz_featuredescription", "markers.xml", ReadAll(strFeatures + "/cache.xml"));
    Seed("fuzz_markup", "markers.xml", ReadAll(strFeatures + "/cache.xml"));
    {
        const std::string strTile = strWork + "/1.xft";
        // Both rounds name the same file, which does not exist before the first, so the second
        // adds to a tile that already holds a feature.
        for (int i = 0; i < 2; ++i) {
            OVFeature feature;
            feature.SetName("m");
            feature.SetID(i + 1);
            feature.SetGeometryDirectly(new OVGeoMarker(OVPoint3d(10.0, 20.0 + i, 4.5), 300 + i, AM_Absolute));
            OVTileFeatureParser::AddToTileXML(&feature, strTile.c_str(), nullptr);
        }
        Seed("fuzz_featuretile", "markers.xft", ReadAll(strTile));
        Seed("fuzz_markup", "markers.xft", ReadAll(strTile));
    }

    std::string strTerrainTile;
    // 25 posts of two bytes make 50 bytes; i = 2 gives 14 and 2. The largest first byte is 24 * 7
    // = 168, so none overflows.
    for (int i = 0; i < 25; ++i) {
        strTerrainTile += static_cast<char>(i * 7);
        strTerrainTile += static_cast<char>(i % 3);
    }
    Seed("fuzz_nasaterrain", "dem.xml", Part({kNasaTerrain, strTerrainTile}));
    Seed("fuzz_markup", "nasa.xml", kNasaTerrain);

    Seed("fuzz_model", "house.qcm", Model(strWork));
    Seed("fuzz_vxm", "house.vxm", Vxm());

    // Each cell line has five x y z points, the last repeating the first to close the ring, and
    // then its value. 42.5 falls between the colour steps 40 and 55, and 61 lies above both.
    Seed("fuzz_noise", "cells.txt",
         Part({"0 0 1  10 0 1  10 10 1  0 10 1  0 0 1  42.5\n20 0 2 30 0 2 30 10 3 20 10 3 20 0 2 61\n",
               "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<Colorset>\n<Item><Value>40</Value><Color>255,0,0,255</Color>"
               "</Item>\n<Item><Value>55</Value><Color>255,255,0,255</Color></Item>\n</Colorset>\n"}));

    const char* const kExts[] = {"png", "jpg", "bmp", "vmi", "vli"};
    for (int i = 0; i < 5; ++i) {
        const std::string strPicture = Picture(5, 3, kExts[i], i == 2 || i == 1 ? 24 : 32);
        // The leading byte is the index into kExts (2 for bmp), so reordering that list changes
        // the seeds. The count form of the constructor keeps the zero byte written for png.
        Seed("fuzz_image", std::string("picture.") + kExts[i], std::string(1, static_cast<char>(i)) + strPicture);
    }
    // The library's own PNGs (a 32 KiB zlib window however small) are read by its own PNG reader.
    Seed("fuzz_pngdecoders", "rgba.png", Picture(5, 3, "png", 32));
    Seed("fuzz_pngdecoders", "rgb.png", Picture(9, 4, "png", 24));
    // The picture comes first here and the description second, the reverse of the terrain seed
    // above.
    Seed("fuzz_tilecache", "png-tile.bin", Part({Picture(4, 4, "png"), kNasaImage}));
    Seed("fuzz_tilecache", "jpg-tile.bin", Part({Picture(4, 4, "jpg", 24), kNasaImage}));
    return 0;
}
