// OVTerrainConverter: builds the viewer's terrain cache. For every tile of a latitude/longitude
// range over a range of levels it asks its terrain sources for a 33 x 33-post tile, packs the
// tiles into bags of up to m_nBagSubRows x m_nBagSubCols tiles, compresses each bag and writes it
// as <save path>/<level>/<bag row>/<bag column>.qttz, and writes the QTT description
// <save path>/<data name>.qtt beside them. Convert works on the latitude/longitude grid (with
// progress per bag and cancel), ConvertToProCache on the projected (Web Mercator) grid.
// The converter owns the sources added to it (through its OVTerrainAccessorManager) and deletes
// them in Release or its destructor. It cannot be copied.
#pragma once
#include "ovbuilderdataprocessor.h"
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovstring.h"
#include "ovterrainaccessormanager.h"

#include <cstdint>

namespace OVC {

class OVTerrainAccessor;
class OVProgress;
class OVTerrainBagCodec;

class OVAPI OVTerrainConverter : public OVBuilderDataProcessor
{
public:
    // Posts per tile side, and bytes of one tile in a bag.
    static constexpr int kTileSize = 33;
    static constexpr int kTileBytes = kTileSize * kTileSize * 2;

    OVTerrainConverter();
    // nasa path, save path, (ignored), nasa begin level, nasa end level, convert range.
    OVTerrainConverter(const OVString& strNasaPath, const OVString& strSavePath, int nIgnored, int nNasaBeginLevel,
                       int nNasaEndLevel, OVRect2d rcConverRange);
    ~OVTerrainConverter() override;

    virtual void SetRectFilledIn(const OVRect2d& rc);
    virtual void SetSmoothRangeFilledIn(double dRange);
    virtual OVRect2d GetRectFilledIn();
    virtual double GetSmoothRangeFilledIn();

    void SetSavePath(const OVString& str) { m_strSavePath = str; }
    OVString GetSavePath() const { return m_strSavePath; }
    void SetDestDataName(const OVString& str) { m_strDestDataName = str; }
    OVString GetDestDataName() const { return m_strDestDataName; }
    void SetDestBeginLevel(int n) { m_nDestBeginLevel = n; }
    int GetDestBeginLevel() const { return m_nDestBeginLevel; }
    void SetDestEndLevel(int n) { m_nDestEndLevel = n; }
    int GetDestEndLevel() const { return m_nDestEndLevel; }
    void SetScale(float f) { m_fScale = f; }
    float GetScale() const { return m_fScale; }
    // Tiles per bag side, 1 to 64; other values are ignored (they would divide by zero or make
    // bags that no reader accepts).
    void SetBagSubRows(int n);
    int GetBagSubRows() const { return m_nBagSubRows; }
    void SetBagSubCols(int n);
    int GetBagSubCols() const { return m_nBagSubCols; }
    void SetNasaPath(const OVString& str) { m_strNasaPath = str; }
    OVString GetNasaPath() const { return m_strNasaPath; }
    void SetNasaBeginLevel(int n) { m_nNasaBeginLevel = n; }
    int GetNasaBeginLevel() const { return m_nNasaBeginLevel; }
    void SetNasaEndLevel(int n) { m_nNasaEndLevel = n; }
    int GetNasaEndLevel() const { return m_nNasaEndLevel; }
    // Stores the range and makes it the restriction rectangle of every source.
    void SetConverRange(const OVRect2d& rc);
    OVRect2d GetConverRange() const { return m_rcConverRange; }
    void SetUseRestricRegion(unsigned char bUse);
    unsigned char GetUseRestricRegion() const { return m_bUseRestricRegion; }

    // Takes over the source and sends the current settings to every source.
    void AddTerrainAccessor(OVTerrainAccessor* pAccessor);
    // Deletes every source.
    void Release();

    // Builds the cache on the latitude/longitude grid, with progress and cancel.
    void Convert();
    // Builds the cache on the projected grid, without progress or cancel.
    void ConvertToProCache();

    // Bag files that could not be written completely in the last run (they are removed).
    int GetFailedBagCount() const { return m_nFailedBags; }

private:
    // Tile rows and columns of the range at a level, kept inside the grid.
    struct LevelRange
    {
        int nRow0, nRow1, nCol0, nCol1;
    };
    LevelRange GetLatLonRange(int nLevel) const;
    LevelRange GetProRange(int nLevel) const;
    uint64_t CaclTotalTiles() const;
    bool PrepareRun();
    void WriteDescription();
    void ConvertLevel(int nLevel, OVProgress* pProgress);
    void ConvertProLevel(int nLevel);
    void ConvertGridLevel(int nLevel, bool bProjected, OVProgress* pProgress);
    // Fills the bag buffer with the tiles of one bag; returns the number of tiles.
    int FillBag(short* pBuffer, int nLevel, int nBagRow, int nBagCol, const LevelRange& range, bool bProjected,
                int& nFirstSubRow, int& nFirstSubCol, int& nSubRows, int& nSubCols);
    // One bag of a level as a worker makes it: its tiles, and the bytes of its file.
    struct BagUnit;
    // Fills and compresses bag (nLevel, nBagRow, nBagCol) into unit with the worker's codec. Runs on any worker thread
    // when every source samples without changing itself (see m_nUnsharedSources).
    void MakeBag(BagUnit& unit, int nLevel, int nBagRow, int nBagCol, const LevelRange& range, bool bProjected,
                 OVTerrainBagCodec& codec);
    // Writes a made bag's bytes to strFilePath; a bag that did not compress or did not reach the
    // disk whole is removed and counted as failed.
    void WriteBag(const OVString& strFilePath, const BagUnit& unit);

    OVString m_strNasaPath;
    OVString m_strSavePath;
    OVString m_strDestDataName;
    int m_nCurLevel;
    int m_nCurBagRow;
    int m_nCurBagCol;
    int m_nNasaEndLevel;
    int m_nNasaBeginLevel;
    int m_nBagSubRows;
    int m_nBagSubCols;
    int m_nBagDataType;
    int m_nBagCompressType;
    float m_fScale;
    OVTerrainAccessorManager m_accessorManager;
    OVRect2d m_rcConverRange;
    int m_nTileFileSize;
    int m_nDestBeginLevel;
    int m_nDestEndLevel;
    OVString m_strVersion;
    OVRect2d m_rcFilledIn;
    double m_dSmoothRangeFilledIn;
    unsigned char m_bUseRestricRegion;
    uint64_t m_ullTotalBags;
    uint64_t m_ullDoneBags;
    int m_nFailedBags;
    // Sources added that are not plain dataset sources: those keep caches or files of their own
    // and are asked from one thread only, so a run with any of them stays on the calling thread.
    int m_nUnsharedSources;
};

} // namespace OVC
