// OVImageCacheConverter: builds the viewer's image cache, one encoded tile file per tile of the
// VT lat/lon grid in the tree save/level/row/col.ext, for a range of levels and a geographic range,
// sampled from the image tile sources handed to it, and the cache's QIT description file
// save/dataName.qit. The converter owns the sources added to it (through its accessor manager);
// the save folder must exist before Convert. Runs synchronously; progress and cancel through
// OVBuilderDataProcessor (a cancel ends the level being converted; the remaining levels still
// create their level folder and first row folder, and 1.0 is still reported).
#pragma once
#include "ovbuilderdataprocessor.h"
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovimageaccessormanager.h"
#include "ovstring.h"

#include <cstdint>
#include <vector>

namespace OVC {

class OVImageAccessor;
class OVImageData;

class OVAPI OVImageCacheConverter : public OVBuilderDataProcessor
{
public:
    OVImageCacheConverter();
    OVImageCacheConverter(const OVString& strSavePath, const OVString& strFileExt, int nSampleSize, int nBeginLevel,
                          int nEndLevel, OVRect2d rcRange, const OVString& strDataName,
                          const OVString& strDataVersion);
    ~OVImageCacheConverter() override;

    void SetSavePath(const OVString& str) { m_strSavePath = str; }
    OVString GetSavePath() const { return m_strSavePath; }
    // Tile extension without a dot; "png" (any case) makes 4-byte tiles, anything else 3-byte.
    void SetFileExt(const OVString& str) { m_strFileExt = str; }
    OVString GetFileExt() const { return m_strFileExt; }
    void SetDataName(const OVString& str) { m_strDataName = str; }
    OVString GetDataName() const { return m_strDataName; }
    void SetDataVersion(const OVString& str) { m_strDataVersion = str; }
    // The version's getter (it bears this name).
    OVString SetDataVersion() const { return m_strDataVersion; }

    // Only the levels from begin to end that the tile grid addresses (0 to 30) are converted.
    void SetBeginLevel(int n) { m_nBeginLevel = n; }
    int GetBeginLevel() const { return m_nBeginLevel; }
    void SetEndLevel(int n) { m_nEndLevel = n; }
    int GetEndLevel() const { return m_nEndLevel; }
    void SetSampleSize(int n) { m_nSampleSize = n; }
    int GetSampleSize() const { return m_nSampleSize; }

    // The range converted (west, north, east, south); also handed to the sources already added.
    // A range reaching beyond the world converts the grid's tiles only: its rows and columns are
    // kept to 0 .. 2^level at each level.
    void SetConverRange(const OVRect2d& rc);
    OVRect2d GetConverRange() const { return m_rcConverRange; }
    // Restrict sampling to the range and make the parts of edge tiles outside it transparent.
    void SetUseRestrictedRegion(unsigned char b);
    unsigned char IsUseRestrictedRegion() const { return m_bUseRestrictedRegion; }

    // Hands a source over (it receives the range and the restriction flag); sources are asked in
    // the order they were added. Null is ignored.
    void AddImageAccessor(OVImageAccessor* pAccessor);

    // Writes the description file, then every level from the begin to the end level. Returns at
    // once, writing and reporting nothing, when the save folder (leading blanks removed) is empty
    // or does not exist.
    void Convert();

private:
    void WriteDescriptionFile();
    uint64_t CaclTotalTiles();
    // The worker threads, source copies and tile buffers of one Convert, used level after level.
    struct LevelWork;
    void ConvertLevel(int nLevel, LevelWork& work);
    // A 4-byte copy of the tile in pDst (N x N x 4 bytes), transparent outside the range.
    void FetchValidDataFromImage(unsigned char* pDst, OVImageData* pImage, const OVRect2d& rcRange,
                                 const OVRect2d& rcTile);
    // The level's tile rows and columns covering the range, kept inside the grid.
    void GetLevelTileRange(int nLevel, int& nRow0, int& nRow1, int& nCol0, int& nCol1) const;
    unsigned char IsTileInsideRange(const OVRect2d& rcTile) const;
    // Begin and end level kept to the levels the tile grid can address (0 to 30).
    void GetConvertibleLevels(int& nFirst, int& nLast) const;

public:
    OVString m_strSavePath;
    OVString m_strDataName;
    OVString m_strFileExt;
    int m_nEndLevel;
    int m_nBeginLevel;
    int m_nSampleSize;
    OVString m_strDataVersion;
    OVRect2d m_rcConverRange;
    int m_nCurLevel;
    int m_nCurRow;
    int m_nCurCol;
    OVImageAccessorManager m_accessorManager;
    unsigned char m_bUseRestrictedRegion;
    uint64_t m_ulTotalTiles;
    uint64_t m_ulDoneTiles;

private:
    // The sources added through AddImageAccessor, in the manager's order (the manager owns them);
    // workers sample copies of them when every one can be copied.
    std::vector<OVImageAccessor*> m_arrSources;
};

} // namespace OVC
