// Fixture helpers of the image cache tests: source tiles written with GDAL (so the tests do not
// trust the library's own encoder), decoded output tiles read back with GDAL, and tile paths of
// the three source layouts.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace ovictest {

// Colour of a picture pixel, by (row from the TOP, column) as the picture is seen: R, G, B, A.
typedef std::array<unsigned char, 4> Rgba;
typedef std::function<Rgba(int nRowFromTop, int nCol)> PixelFunc;

// Writes a north-up PNG (4 bands when bAlpha) or JPEG picture with GDAL; makes missing folders.
bool WritePicture(const std::string& strPath, int nWidth, int nHeight, const PixelFunc& fn, bool bAlpha = false);
// A picture of one colour.
bool WriteSolid(const std::string& strPath, int nSize, Rgba colour);

// A decoded picture as GDAL sees it: rows from the top, RGBA (alpha 255 without an alpha band).
struct Picture
{
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<Rgba> pixels; // row-major, row 0 at the top
    Rgba At(int nRowFromTop, int nCol) const { return pixels[static_cast<size_t>(nRowFromTop) * width + nCol]; }
};
bool ReadPicture(const std::string& strPath, Picture& picture);

// Every file below a folder, as paths relative to it, sorted.
std::vector<std::string> ListFiles(const std::string& strRoot);

// "%s/%d/%0.4d/%0.4d_%0.4d.%s" with the row printed as given (printf's "%0.4d": -1 is "-0001").
std::string LayoutPath(const std::string& strRoot, int nLevel, int nFileRow, int nCol, const std::string& strExt);

} // namespace ovictest
