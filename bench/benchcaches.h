// Source caches of the benchmarks: a Google-layout cache of 256 x 256 JPEG tiles with an
// aerial-like texture (level/yyyy/yyyy_xxxx.jpeg, rows from the north), written into a folder the
// caller names (and removes).
#pragma once
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovstring.h"

#include <filesystem>
#include <string>

namespace benchcache {

const int kTile = 256;

inline unsigned Hash(unsigned x, unsigned y)
{
    unsigned h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// A source tile with texture at several scales (fields, edges, sensor noise), so that the JPEG
// work is realistic; the colour drifts with the tile's position.
inline void FillSourceTile(OVC::OVImageData& image, int nLevel, int nRow, int nCol)
{
    unsigned char* p = image.GetData();
    for (int r = 0; r < kTile; ++r) {
        for (int c = 0; c < kTile; ++c, p += 3) {
            const unsigned gx = static_cast<unsigned>(nCol * kTile + c);
            const unsigned gy = static_cast<unsigned>(nRow * kTile + r);
            const unsigned field = Hash(gx >> 5, gy >> 5 ^ static_cast<unsigned>(nLevel)) & 0x7F;
            const unsigned noise = Hash(gx, gy) & 0x1F;
            const bool bRoad = ((gx + gy / 3) & 63) < 3;
            p[0] = static_cast<unsigned char>(bRoad ? 200 : 30 + field / 2 + noise);
            p[1] = static_cast<unsigned char>(bRoad ? 200 : 60 + field + noise);
            p[2] = static_cast<unsigned char>(bRoad ? 200 : 40 + ((nCol * 37 + nRow * 11) & 63) + noise);
        }
    }
}

// Levels 1..nLevels of the whole Mercator square.
inline bool MakeGoogleSource(const std::string& strRoot, int nLevels)
{
    OVC::OVImageData image(kTile, kTile, PF_B8G8R8);
    for (int l = 1; l <= nLevels; ++l) {
        for (int y = 0; y < (1 << l); ++y) {
            const std::string strRowDir =
                strRoot + "/" + std::to_string(l) + "/" + OVC::OVString().Format("%0.4d", y).c_str();
            std::filesystem::create_directories(strRowDir);
            for (int x = 0; x < (1 << l); ++x) {
                FillSourceTile(image, l, y, x);
                const OVC::OVString strPath = OVC::OVString().Format("%s/%0.4d_%0.4d.jpeg", strRowDir.c_str(), y, x);
                if (!OVC::OVImgUtility::SaveImageFile(&image, strPath))
                    return false;
            }
        }
    }
    return true;
}

} // namespace benchcache
