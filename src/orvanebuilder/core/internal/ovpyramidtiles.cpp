/*
 * Works out bag rectangles, tests them for contact, takes over encoder buffers and compares paths;
 * the functions keep no state and do not call one another.
 */
#include "ovpyramidtiles.h"

#include <cmath>
#include <filesystem>
#include <system_error>

namespace OVC {

void OVPyramidTiles::GetBagBounds(OVRect2d& rcBag, int nLevel, int nRow, int nCol, int nBagRows, int nBagCols)
{
    // At level 3 the edge is 45 degrees, so with 2 x 2 bags row 1, column 3 spans longitude 90 to
    // 180 and latitude -90 to 0.
    const double dEdge = 360.0 / std::ldexp(1.0, nLevel);
    const double dWidth = dEdge * nBagCols;
    const double dHeight = dEdge * nBagRows;
    rcBag.left = nCol * dWidth - 180.0;
    rcBag.right = rcBag.left + dWidth;
    rcBag.bottom = nRow * dHeight - 180.0;
    rcBag.top = rcBag.bottom + dHeight;
}

bool OVPyramidTiles::RectsMeet(const OVRect2d& a, const OVRect2d& b)
{
    return !(a.left > b.right || a.right < b.left || a.bottom > b.top || a.top < b.bottom);
}

std::vector<unsigned char> OVPyramidTiles::TakeBuffer(unsigned char* pData, unsigned int nSize)
{
    std::vector<unsigned char> bytes;
    if (pData != nullptr)
        bytes.assign(pData, pData + nSize);
    delete[] pData;
    return bytes;
}

bool OVPyramidTiles::IsSameFile(const OVString& strPathA, const OVString& strPathB)
{
    std::error_code ec;
    const bool bSame = std::filesystem::equivalent(std::filesystem::path(strPathA.c_str()),
                                                   std::filesystem::path(strPathB.c_str()), ec);
    // A missing path ends in an error or false, so an output not yet created counts as different.
    return !ec && bSame;
}

} // namespace OVC
