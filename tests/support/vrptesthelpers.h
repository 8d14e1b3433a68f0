// Fixtures of the pyramid tests: pictures with known pixels, tiny viewer cache trees, pyramid
// files written record by record, terrain bags, polygon features, and little-endian reads of file
// bytes.
#pragma once
#include "../../src/orvanebuilder/core/internal/ovvrpindex.h"
#include "ovbuilderdataprocessor.h"
#include "ovfeature.h"
#include "ovfeaturefolder.h"
#include "ovgeopolygon3d.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovmath.h"
#include "ovstream.h"
#include "ovterraintilebag.h"
#include "ovtestsupport.h"
#include "ovvrpheader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace vrptest {

using OVC::OVImageData;

inline uint64_t U64At(const std::string& bytes, size_t pos)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(pos + static_cast<size_t>(i)));
    return v;
}

inline uint32_t U32At(const std::string& bytes, size_t pos)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(pos + static_cast<size_t>(i)));
    return v;
}

inline void PutU64(std::string& bytes, size_t pos, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        bytes.at(pos + static_cast<size_t>(i)) = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void PutU32(std::string& bytes, size_t pos, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(pos + static_cast<size_t>(i)) = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A picture whose pixel (row, col) is pixel(row, col, bytes) (3 or 4 bytes).
inline std::unique_ptr<OVImageData> MakeImage(int w, int h, int nPixelSize,
                                              const std::function<void(int, int, unsigned char*)>& pixel)
{
    std::unique_ptr<OVImageData> img(new OVImageData(w, h, nPixelSize == 4 ? PF_B8G8R8A8 : PF_B8G8R8));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            pixel(r, c, img->GetData() + (static_cast<size_t>(r) * w + c) * nPixelSize);
    return img;
}

// A tile whose pixels tell where they come from: blue = level * 10 + row, green = col, red =
// pixel column, alpha 255 (4-byte pictures).
inline std::unique_ptr<OVImageData> MakeTagImage(int nSize, int nPixelSize, int nLevel, int nRow, int nCol)
{
    return MakeImage(nSize, nSize, nPixelSize, [=](int, int c, unsigned char* p) {
        p[0] = static_cast<unsigned char>(nLevel * 10 + nRow);
        p[1] = static_cast<unsigned char>(nCol);
        p[2] = static_cast<unsigned char>(c);
        if (nPixelSize == 4)
            p[3] = 255;
    });
}

inline std::string Encode(const OVImageData& img, const std::string& ext)
{
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (!OVC::OVImgUtility::SaveImageToMemory(img.GetData(), img.GetWidth(), img.GetHeight(),
                                              8 * img.GetPixelSize(), pData, nSize, ext.c_str()))
        return std::string();
    std::string s(reinterpret_cast<char*>(pData), nSize);
    delete[] pData;
    return s;
}

inline std::unique_ptr<OVImageData> Decode(const std::string& bytes, const std::string& ext)
{
    return std::unique_ptr<OVImageData>(OVC::OVImgUtility::LoadImageData(
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()), ext.c_str(),
        1));
}

inline std::string PixelsOf(const OVImageData& img)
{
    return std::string(reinterpret_cast<const char*>(img.GetData()), img.GetSize());
}

typedef std::tuple<int, int, int> TileKey; // level, row, col

// Posts on a terrain tile's edge.
const int kPosts = 33;

// Elevation of post (k, l) (row k from the south) of the tile at absolute (subRow, subCol).
typedef std::function<short(int subRow, int subCol, int k, int l)> PostFn;

// The byte form of bag key (level, bag row, bag col) holding the tiles of a sub-range, with the
// posts of fn.
inline std::string MakeBag(int nFirstSubRow, int nFirstSubCol, int nSubRows, int nSubCols, const PostFn& fn,
                           float fScale = 1.0f, const TileKey& key = TileKey(0, 0, 0))
{
    const size_t nTile = static_cast<size_t>(kPosts) * kPosts;
    std::vector<short> posts(nTile * nSubRows * nSubCols);
    for (int r = 0; r < nSubRows; ++r)
        for (int c = 0; c < nSubCols; ++c)
            for (int k = 0; k < kPosts; ++k)
                for (int l = 0; l < kPosts; ++l)
                    posts[(static_cast<size_t>(r) * nSubCols + c) * nTile + static_cast<size_t>(k) * kPosts + l] =
                        fn(nFirstSubRow + r, nFirstSubCol + c, k, l);
    OVC::OVTerrainTileBag bag(std::get<0>(key), std::get<1>(key), std::get<2>(key));
    bag.m_nFirstSubRow = nFirstSubRow;
    bag.m_nFirstSubCol = nFirstSubCol;
    bag.m_nSubRows = nSubRows;
    bag.m_nSubCols = nSubCols;
    bag.m_nTileSize = kPosts;
    bag.m_fScale = fScale;
    bag.m_nDataSize = static_cast<int>(posts.size() * 2);
    bag.m_pData = posts.data();
    EXPECT_TRUE(bag.CompressData(1));
    bag.m_pData = nullptr;
    const std::vector<unsigned char> bytes = bag.Serialize();
    return std::string(bytes.begin(), bytes.end());
}

// Writes a pyramid whose records are the given bytes, in key order, through the index module.
inline bool WritePyramid(const std::string& path, const OVC::OVVRPHeader& header,
                         const std::map<TileKey, std::string>& records)
{
    OVC::OVArray<OVC::OVLeveIndexlInfo> table;
    uint64_t total = 0;
    if (!OVC::OVVRPIndex::BuildLevelTable(table, header, &total))
        return false;
    OVC::OVFStream stream;
    if (!OVC::OVVRPIndex::CreatePyramidFile(stream, path.c_str()))
        return false;
    uint64_t pos = 0;
    if (!OVC::OVVRPIndex::WriteFileStart(stream, header, 128, total, OVC::OVVRPIndex::ZeroWholeBlocks, pos))
        return false;
    for (const auto& rec : records) {
        int l, r, c;
        std::tie(l, r, c) = rec.first;
        if (!OVC::OVVRPIndex::Contains(table, l, r, c))
            return false;
        if (!OVC::OVVRPIndex::WriteRecord(stream, pos, OVC::OVVRPIndex::GetEntryPos(table, l, r, c),
                                          reinterpret_cast<const unsigned char*>(rec.second.data()),
                                          static_cast<unsigned int>(rec.second.size())))
            return false;
    }
    return stream.CloseChecked() != 0;
}

inline OVC::OVVRPHeader MakeHeader(double w, double s, double e, double n, int begin, int end, int type = 2,
                                   int size = 8)
{
    OVC::OVVRPHeader h;
    h.m_dWest = w;
    h.m_dSouth = s;
    h.m_dEast = e;
    h.m_dNorth = n;
    h.m_nBeginLevel = begin;
    h.m_nEndLevel = end;
    h.m_eTileFileType = static_cast<OVC::OVETileFileType>(type);
    h.m_nTileSampleSize = size;
    return h;
}

// A viewer cache tree root/L/row/col.ext of the given encoded tiles.
inline void WriteCacheTree(const std::string& root, const std::map<TileKey, std::string>& tiles,
                           const std::string& ext)
{
    for (const auto& t : tiles) {
        int l, r, c;
        std::tie(l, r, c) = t.first;
        const std::string dir = root + "/" + std::to_string(l) + "/" + std::to_string(r);
        std::filesystem::create_directories(dir);
        ovtest::WriteFileBytes(dir + "/" + std::to_string(c) + "." + ext, t.second);
    }
}

// A polygon feature of one ring (the host owns it).
inline std::unique_ptr<OVC::OVFeature> MakePolygonFeature(const std::vector<std::pair<double, double>>& ring)
{
    std::vector<OVC::OVPoint3d> pts;
    for (const auto& p : ring)
        pts.emplace_back(p.first, p.second, 0.0);
    std::unique_ptr<OVC::OVFeature> f(new OVC::OVFeature());
    f->SetGeometryDirectly(new OVC::OVGeoPolygon3D(pts.data(), static_cast<int>(pts.size())));
    return f;
}

// Compares a header's bounds (west, south, east, north), levels, tile size and tile file type.
inline void ExpectHeader(const OVC::OVVRPHeader& h, double w, double s, double e, double n, int begin, int end,
                         int size, int type)
{
    EXPECT_DOUBLE_EQ(h.m_dWest, w);
    EXPECT_DOUBLE_EQ(h.m_dSouth, s);
    EXPECT_DOUBLE_EQ(h.m_dEast, e);
    EXPECT_DOUBLE_EQ(h.m_dNorth, n);
    EXPECT_EQ(h.m_nBeginLevel, begin);
    EXPECT_EQ(h.m_nEndLevel, end);
    EXPECT_EQ(h.m_nTileSampleSize, size);
    EXPECT_EQ(static_cast<int>(h.m_eTileFileType), type);
}

// Progress reports of a run; optionally cancels the run from its nCancelAt-th report.
struct ProgressLog {
    std::vector<double> fractions;
    OVC::OVBuilderDataProcessor* pCancel = nullptr;
    size_t nCancelAt = 0;

    int64_t UserData() { return reinterpret_cast<int64_t>(this); }
    static void OnProgress(int64_t nUser, double dFraction, OVC::OVString)
    {
        ProgressLog* log = reinterpret_cast<ProgressLog*>(nUser);
        log->fractions.push_back(dFraction);
        if (log->pCancel != nullptr && log->fractions.size() == log->nCancelAt)
            log->pCancel->SetEscape(1);
    }
};

} // namespace vrptest
