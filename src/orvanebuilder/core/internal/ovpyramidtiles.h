// OVPyramidTiles: small pieces shared by the writers that copy one VRP pyramid into another (the
// pyramid clipper and the pyramid rebuilder): bag bounds on the lat/lon grid, the meeting test of
// a bag with the output's rectangle, taking over an encoder's new[] buffer, and the guard that
// keeps a writer from replacing the pyramid it reads. Static functions
// only; nothing is owned.
#pragma once
#include "ovgeomtypes.h"
#include "ovstring.h"

#include <vector>

namespace OVC {

class OVPyramidTiles
{
public:
    // Bounds of bag (level, row, col) on the VT lat/lon grid, e = 360 / 2^level: west = col x
    // bagCols x e - 180, south = row x bagRows x e - 180 (rows count from latitude -180 like the
    // columns from longitude -180).
    static void GetBagBounds(OVRect2d& rcBag, int nLevel, int nRow, int nCol, int nBagRows, int nBagCols);
    // 1 when the rectangles overlap or touch.
    static bool RectsMeet(const OVRect2d& a, const OVRect2d& b);
    // The bytes of a new[] buffer, which is freed (null or 0 bytes give an empty record).
    static std::vector<unsigned char> TakeBuffer(unsigned char* pData, unsigned int nSize);
    // 1 when both paths name one existing file (also through other spellings or links).
    static bool IsSameFile(const OVString& strPathA, const OVString& strPathB);
};

} // namespace OVC
