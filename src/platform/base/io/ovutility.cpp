/*
 * Gathers helpers for tile caches: file extensions, grid tables and counts, XML descriptions, a
 * terrain scale factor and the reading of projection files. The grid functions check the levels,
 * turn the bounds into an inclusive rectangle per level and add up the entries with overflow
 * checks. The two description writers differ only in the fields they fill in and share one
 * routine. Nothing is kept between calls, and failure is reported through the return value.
 */
#include "ovutility.h"

#include "ovfile.h"
#include "ovmarkup.h"
#include "ovmath.h"
#include "ovprojsupport.h"

#include <proj.h>

#include <cmath>
#include <limits>
#include <string>

namespace OVC {

namespace {

// Projection files hold one definition; a larger file is something else.
constexpr uint64_t kMaxProjectFileBytes = 1u << 20;

struct TileTypeName
{
    OVETileFileType eType;
    const char* szExt;
};

// Searched in both directions, by type and by extension, so a new type needs only a row here.
// Extensions are stored without a dot.
const TileTypeName kTileTypes[] = {
    {TFT_JPG, "jpg"}, {TFT_BMP, "bmp"}, {TFT_PNG, "png"}, {TFT_VMI, "vmi"}, {TFT_VBZ, "vbz"},
};

// The inclusive rectangle of one level of the VT grid, in tiles or bags.
struct LevelRect
{
    int nBeginRow, nBeginCol, nEndRow, nEndCol;

    uint64_t Entries() const
    {
        // A reversed rectangle counts as empty; without this the casts below would turn negative
        // sizes into huge counts.
        if (nEndRow < nBeginRow || nEndCol < nBeginCol)
            return 0;
        // Both ends are included, so rows 2 to 4 and columns 10 to 11 give 3 x 2 = 6. Widening to
        // 64 bits before subtracting avoids int overflow.
        return static_cast<uint64_t>(static_cast<int64_t>(nEndRow) - nBeginRow + 1) *
               static_cast<uint64_t>(static_cast<int64_t>(nEndCol) - nBeginCol + 1);
    }
};

// Finds the tiles holding the corners of the bounds and divides by the bag size to get bag
// numbers. Tile rows 5 to 17 with 8 rows per bag become bag rows 0 to 2; a bag size of 1 leaves
// tile numbers.
LevelRect CalcLevelRect(const OVRect2d& rc, int nLevel, int nBagRows, int nBagCols)
{
    const double e = OVMath::GetVTTileEdge(nLevel);
    // Bag sizes below 1 count as 1, which also keeps the divisions below from dividing by zero.
    const int bagRows = nBagRows < 1 ? 1 : nBagRows;
    const int bagCols = nBagCols < 1 ? 1 : nBagCols;
    LevelRect r;
    r.nBeginRow = OVMath::GetRowFromLatitudeD(rc.bottom, e) / bagRows;
    r.nBeginCol = OVMath::GetColFromLongitudeD(rc.left, e) / bagCols;
    r.nEndRow = OVMath::GetRowFromLatitudeD(rc.top, e) / bagRows;
    r.nEndCol = OVMath::GetColFromLongitudeD(rc.right, e) / bagCols;
    return r;
}

bool LevelsValid(int nBeginLevel, int nEndLevel)
{
    return nBeginLevel >= 0 && nBeginLevel <= nEndLevel && nEndLevel <= OVUtility::kMaxGridLevel;
}

// Adds two counts; false when the sum would not fit.
bool AddChecked(uint64_t& ulSum, uint64_t ulValue, uint64_t ulLimit)
{
    // Tests the room left instead of the sum, which could wrap. With limit 10 and sum 7, adding 4
    // is refused because 7 > 10 - 4, and the sum stays 7.
    if (ulValue > ulLimit || ulSum > ulLimit - ulValue)
        return false;
    ulSum += ulValue;
    return true;
}

// The elements that the image and terrain descriptions share, in their order, as the cache
// converters write them.
struct DescriptionFields
{
    OVString strName;
    int nVersion;
    int nTileSize;
    const int* pBagRows; // null for image caches
    const int* pBagCols;
    OVString strLocalPath;
    OVString strNetPath;
    OVString strFileExt;
};

// Fills in defaults for empty fields: the title taken from the path for the name, "./" for the
// local path and a single space for the net path. The bag elements are written only when both
// pointers are set.
unsigned char SaveDescription(const OVString& strPath, const OVSLevelBounds& levelBounds, const DescriptionFields& f)
{
    if (strPath.IsEmpty())
        return 0;
    const OVRect2d& rc = levelBounds.GetLevelRect();
    OVMarkup xml;
    xml.SetDoc(OVUtility::GetXmlFileHeader());
    xml.AddElem("DataDefine");
    xml.AddChildElem("Name", f.strName.IsEmpty() ? OVFile::GetTitle(strPath) : f.strName);
    xml.AddChildElem("Version", OVString().Format("%d", f.nVersion));
    xml.AddChildElem("FileSize", OVString().Format("%d", f.nTileSize));
    if (f.pBagRows && f.pBagCols) {
        xml.AddChildElem("BagSubRows", OVString().Format("%d", *f.pBagRows));
        xml.AddChildElem("BagSubCols", OVString().Format("%d", *f.pBagCols));
    }
    xml.AddChildElem("LocalPath", f.strLocalPath.IsEmpty() ? OVString("./") : f.strLocalPath);
    xml.AddChildElem("NetPath", f.strNetPath.IsEmpty() ? OVString(" ") : f.strNetPath);
    // Trimmed on a copy because f is const; ".jpg" and "jpg" produce the same element.
    OVString ext = f.strFileExt;
    xml.AddChildElem("FileExt", ext.TrimLeft('.'));
    xml.AddChildElem("Range");
    // Steps into Range so that the bounds and levels become its children rather than its siblings.
    xml.IntoElem();
    xml.AddChildElem("west", OVString().Format("%f", rc.left));
    xml.AddChildElem("east", OVString().Format("%f", rc.right));
    xml.AddChildElem("south", OVString().Format("%f", rc.bottom));
    xml.AddChildElem("north", OVString().Format("%f", rc.top));
    xml.AddChildElem("levelBegin", OVString().Format("%d", levelBounds.GetBeginLevel()));
    xml.AddChildElem("levelEnd", OVString().Format("%d", levelBounds.GetEndLevel()));
    xml.OutOfElem();
    return xml.Save(strPath);
}

// ---- projection files --------------------------------------------------------------------

// Text a person could have written: no NUL and no control bytes other than white space.
bool LooksLikeText(const std::string& s)
{
    // Unsigned on purpose: as signed char, bytes from 0x80 up would be negative, fall below 0x20
    // and get non-ASCII text refused.
    for (unsigned char c : s) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v')
            return false;
        if (c == 0x7F)
            return false;
    }
    return true;
}

// 1 when PROJ takes the text as a coordinate reference system (a PROJ string without
// "+type=crs" counts, as the projection registry adds it).
bool IsCoordinateSystem(const std::string& text)
{
    // Declared before obj so that it is destroyed after it; a PROJ object must not outlive its
    // context.
    projsupport::PJContextPtr ctx = projsupport::MakeQuietContext();
    if (!ctx)
        return false;
    projsupport::PJPtr obj = projsupport::CreateFromDefinition(ctx.get(), text);
    // PROJ can also parse definitions that are not reference systems, such as a bare ellipsoid or
    // an operation, hence the second test.
    return obj && proj_is_crs(obj.get());
}

} // namespace

// ---------------------------------------------------------------------------------------------

OVString OVUtility::GetXmlFileHeader()
{
    return OVString("<?xml version=\"1.0\" encoding=\"GBK\"?>\n");
}

OVString OVUtility::GetExtFromTileFileType(OVETileFileType eType)
{
    for (const TileTypeName& t : kTileTypes) {
        if (t.eType == eType)
            return OVString(t.szExt);
    }
    return OVString();
}

OVETileFileType OVUtility::GetTileFileTypeFromExt(const OVString& strExt)
{
    // Accepts what users and file names supply: " .JPEG" is trimmed to ".JPEG", loses its dot and
    // matches the extra spelling "jpeg" without regard to case.
    OVString ext = strExt;
    ext.Trim();
    if (ext.StartsWith("."))
        ext = ext.Mid(1);
    if (ext.CompareNoCase("jpeg") == 0)
        return TFT_JPG;
    for (const TileTypeName& t : kTileTypes) {
        if (ext.CompareNoCase(t.szExt) == 0)
            return t.eType;
    }
    return TFT_Unknown;
}

// Lays the levels' index blocks one after another and records where each begins. The table is
// indexed by level number, so entries below nBeginLevel exist but are not filled in here. On
// failure it is left empty.
unsigned char OVUtility::CalcVTLatLonGridIndexLevelInfo(OVArray<OVLeveIndexlInfo>& arrTable, const OVRect2d& rcBounds,
                                                        int nBeginLevel, int nEndLevel, int nIndexSizePos,
                                                        int nBagRows, int nBagCols)
{
    arrTable.RemoveAll();
    if (!LevelsValid(nBeginLevel, nEndLevel) || nIndexSizePos < 0)
        return 0;
    arrTable.SetSize(nEndLevel + 1);
    // Offsets must stay addressable by 64-bit signed file positions.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The first block starts 8 bytes after nIndexSizePos and each entry takes 12 bytes. With
    // nIndexSizePos 100 and 6 entries in the first level, that level starts at 108 and the next at
    // 108 + 72 = 180.
    uint64_t pos = static_cast<uint64_t>(nIndexSizePos) + 8;
    for (int level = nBeginLevel; level <= nEndLevel; ++level) {
        const LevelRect r = CalcLevelRect(rcBounds, level, nBagRows, nBagCols);
        OVLeveIndexlInfo& info = arrTable[level];
        info.nBeginCol = r.nBeginCol;
        info.nBeginRow = r.nBeginRow;
        info.nEndCol = r.nEndCol;
        info.nEndRow = r.nEndRow;
        info.ullIndexPos = pos;
        const uint64_t entries = r.Entries();
        // The division test comes first so that entries * 12 cannot wrap before AddChecked sees
        // it.
        if (entries > limit / 12 || !AddChecked(pos, entries * 12, limit)) {
            arrTable.RemoveAll();
            return 0;
        }
    }
    return 1;
}

// Counts tiles when the bag sizes are 1 and bags otherwise. A result of 0 can mean invalid levels,
// an empty area or a total that does not fit in 64 bits.
uint64_t OVUtility::CalcVTLatLonGridTotalTiles(const OVRect2d& rcBounds, int nBeginLevel, int nEndLevel, int nBagRows,
                                               int nBagCols)
{
    if (!LevelsValid(nBeginLevel, nEndLevel))
        return 0;
    uint64_t total = 0;
    for (int level = nBeginLevel; level <= nEndLevel; ++level) {
        if (!AddChecked(total, CalcLevelRect(rcBounds, level, nBagRows, nBagCols).Entries(),
                        std::numeric_limits<uint64_t>::max()))
            return 0;
    }
    return total;
}

unsigned char OVUtility::SaveQIT(const OVString& strPath, const OVSLevelBounds& levelBounds, const OVString& strFileExt,
                                 int nTileSize, int nVersion, const OVString& strName, const OVString& strLocalPath,
                                 const OVString& strNetPath)
{
    // Building strings and XML may throw; callers get 0 instead of an exception.
    try {
        const DescriptionFields f{strName, nVersion, nTileSize, nullptr, nullptr, strLocalPath, strNetPath, strFileExt};
        return SaveDescription(strPath, levelBounds, f);
    } catch (...) {
        return 0;
    }
}

unsigned char OVUtility::SaveQTT(const OVString& strPath, const OVSLevelBounds& levelBounds, int nTileSize,
                                 int nBagRows, int nBagCols, int nVersion, const OVString& strName,
                                 const OVString& strLocalPath, const OVString& strNetPath)
{
    try {
        // The bag pointers refer to this function's own parameters, which live until
        // SaveDescription returns.
        const DescriptionFields f{strName, nVersion, nTileSize, &nBagRows, &nBagCols, strLocalPath, strNetPath,
                                  OVString("qttz")};
        return SaveDescription(strPath, levelBounds, f);
    } catch (...) {
        return 0;
    }
}

// Gives a factor that brings values up to dMaxAbs in size within 32767, the largest signed 16-bit
// number. 65534 gives 0.5; values that already fit, as well as NaN and infinity, give 1.
float OVUtility::CalcTerrainBagScale(double dMaxAbs)
{
    const double m = std::fabs(dMaxAbs);
    if (!std::isfinite(m) || m <= 32767.0)
        return 1.0f;
    const float scale = static_cast<float>(32767.0 / m);
    // The rounding to single precision may lift m x scale just above 32767.
    return static_cast<double>(scale) * m > 32767.0 ? std::nextafter(scale, 0.0f) : scale;
}

unsigned char OVUtility::ReadProjectFile(const OVString& strPath, OVString& strText)
{
    strText.Empty();
    try {
        OVString bytes;
        if (!OVFile::ReadFileBytes(strPath, bytes, kMaxProjectFileBytes))
            return 0;
        std::string text = bytes.str();
        // Drops a UTF-8 byte order mark, which would otherwise stand in front of the definition
        // given to PROJ. Shorter texts simply compare as different.
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text.erase(0, 3);
        if (!LooksLikeText(text))
            return 0;
        text = OVString(text).Trim().str();
        if (text.empty() || !IsCoordinateSystem(text))
            return 0;
        // Set only after all checks have passed, so a return value of 0 goes with an empty
        // strText.
        strText = OVString(std::move(text));
        return 1;
    } catch (...) {
        strText.Empty();
        return 0;
    }
}

} // namespace OVC
