/*
 * Writes test pictures to disk and reads them back through GDAL's C interface, and lists and names
 * the files of a tile tree. Pixels pass through one band buffer at a time in both directions, so
 * callers see RGBA by row and column while GDAL sees separate planes. Writing and reading both
 * register the GDAL drivers on first use. Failures in GDAL calls come back as false.
 */
#include "imagecache_fixtures.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace ovictest {

static void InitGdal()
{
    static bool bDone = false;
    if (!bDone) {
        GDALAllRegister();
        // The quiet handler applies to GDAL as a whole, so failed opens show up only in return
        // values.
        CPLSetErrorHandler(CPLQuietErrorHandler);
        bDone = true;
    }
}

bool WritePicture(const std::string& strPath, int nWidth, int nHeight, const PixelFunc& fn, bool bAlpha)
{
    InitGdal();
    fs::create_directories(fs::path(strPath).parent_path());
    const int nBands = bAlpha ? 4 : 3;
    GDALDatasetH hMem = GDALCreate(GDALGetDriverByName("MEM"), "", nWidth, nHeight, nBands, GDT_Byte, nullptr);
    if (hMem == nullptr)
        return false;
    // Widening before the multiplication keeps the size from being computed in int.
    std::vector<unsigned char> band(static_cast<size_t>(nWidth) * nHeight);
    for (int b = 0; b < nBands; ++b) {
        // The function is called again for each band, so it must return the same colour every time
        // for a given pixel.
        for (int r = 0; r < nHeight; ++r)
            for (int c = 0; c < nWidth; ++c)
                band[static_cast<size_t>(r) * nWidth + c] = fn(r, c)[b];
        if (GDALRasterIO(GDALGetRasterBand(hMem, b + 1), GF_Write, 0, 0, nWidth, nHeight, band.data(), nWidth,
                         nHeight, GDT_Byte, 0, 0) != CE_None) {
            GDALClose(hMem);
            return false;
        }
    }
    const std::string ext = fs::path(strPath).extension().string();
    const bool bJpeg = ext == ".jpg" || ext == ".jpeg";
    char* apszOptions[] = {const_cast<char*>("QUALITY=95"), nullptr};
    // The PNG and JPEG drivers can only copy an existing dataset, which is why the picture is
    // first built in memory.
    GDALDatasetH hOut = GDALCreateCopy(GDALGetDriverByName(bJpeg ? "JPEG" : "PNG"), strPath.c_str(), hMem, FALSE,
                                       bJpeg ? apszOptions : nullptr, nullptr, nullptr);
    GDALClose(hMem);
    if (hOut == nullptr)
        return false;
    // Closing the dataset finishes the file, so it has to come before anyone reads it.
    GDALClose(hOut);
    // GDAL may leave a sidecar file, which would turn up in ListFiles. Removing a file that is not
    // there is no error.
    fs::remove(strPath + ".aux.xml");
    return true;
}

bool WriteSolid(const std::string& strPath, int nSize, Rgba colour)
{
    return WritePicture(strPath, nSize, nSize, [colour](int, int) { return colour; }, colour[3] != 255);
}

bool ReadPicture(const std::string& strPath, Picture& picture)
{
    InitGdal();
    GDALDatasetH h = GDALOpen(strPath.c_str(), GA_ReadOnly);
    if (h == nullptr)
        return false;
    picture.width = GDALGetRasterXSize(h);
    picture.height = GDALGetRasterYSize(h);
    picture.bands = GDALGetRasterCount(h);
    // Alpha starts at 255, so a picture with three bands reads as opaque; a fourth band overwrites
    // it.
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, Rgba{0, 0, 0, 255});
    std::vector<unsigned char> band(static_cast<size_t>(picture.width) * picture.height);
    bool bOk = true;
    for (int b = 0; b < std::min(picture.bands, 4) && bOk; ++b) {
        bOk = GDALRasterIO(GDALGetRasterBand(h, b + 1), GF_Read, 0, 0, picture.width, picture.height, band.data(),
                           picture.width, picture.height, GDT_Byte, 0, 0) == CE_None;
        for (size_t i = 0; i < band.size(); ++i)
            picture.pixels[i][b] = band[i];
    }
    GDALClose(h);
    fs::remove(strPath + ".aux.xml");
    return bOk;
}

std::vector<std::string> ListFiles(const std::string& strRoot)
{
    std::vector<std::string> files;
    // The directory iterator throws on a missing folder, so that case returns an empty list first.
    if (!fs::exists(strRoot))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(strRoot))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), strRoot).generic_string());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(files.begin(), files.end());
    return files;
}

std::string LayoutPath(const std::string& strRoot, int nLevel, int nFileRow, int nCol, const std::string& strExt)
{
    char sz[512];
    // The precision .4 pads digits with zeros: level 2, row 1, column 3 and "png" give
    // "2/0001/0001_0003.png" below the root.
    std::snprintf(sz, sizeof(sz), "%s/%d/%.4d/%.4d_%.4d.%s", strRoot.c_str(), nLevel, nFileRow, nFileRow, nCol,
                  strExt.c_str());
    return sz;
}

} // namespace ovictest
