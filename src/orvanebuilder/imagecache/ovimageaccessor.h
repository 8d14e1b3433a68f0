// Image tile sources. OVImageAccessor is the abstract base of every source: it fills a square
// image of size x size samples with the imagery of a latitude/longitude rectangle as seen at a
// scene level. A source owns its tile cache (and through it the source tiles it loaded); it only
// borrows the restriction polygon list handed to it. The image being filled belongs to the
// caller.
//
// The sampling that every file reader shares (sample grid, clear value, restriction, tile search
// with fallback to coarser levels through the tile cache, has-data flag) is written once, in
// SampleImageData; a reader supplies only what is its own through an OVImageSamplingHooks object
// (tile index of a sample, loading of a tile file, clear and no-data values, latitude limits,
// parent rule, fallback floor).
#pragma once
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovimagedata.h"
#include "ovstring.h"
#include "ovtilesdatacache.h"

#include <vector>

namespace OVC {

class OVFeatureList;
class OVImageAccessor;
class OVSharedSourceTiles;
class OVTileSImage;

// What one reader tells the shared sampler. A hooks object lives for one GetImageData call.
class OVAPI OVImageSamplingHooks
{
public:
    explicit OVImageSamplingHooks(const OVImageAccessor& accessor) : m_accessor(accessor) {}
    virtual ~OVImageSamplingHooks();
    OVImageSamplingHooks(const OVImageSamplingHooks&) = delete;
    OVImageSamplingHooks& operator=(const OVImageSamplingHooks&) = delete;

    // Source level read for a scene level and sample count; negative when the source can give no
    // data at all (the image is then left at the clear value with no data). Default: the scene level.
    virtual int GetSourceLevel(int nSceneLevel, int nSize) const;
    // Coarsest level the tile search may reach.
    virtual int GetFloorLevel() const = 0;
    // Byte the whole image is cleared to before sampling.
    virtual unsigned char GetClearValue() const { return 0; }
    // Byte of every pixel byte of a sample for which no source tile was found.
    virtual unsigned char GetNoDataValue() const { return 0; }
    // 1 when a sample row at dLat lies beyond the source's latitude limits; pPixel then holds the
    // colour that fills the whole row. Default: no limits.
    virtual unsigned char GetLimitRowPixel(double dLat, unsigned char* pPixel, int nPixelSize) const;
    // 1 when the sample at (lon, lat) is taken; a skipped sample keeps the clear value. Default:
    // the accessor's restricted rectangle with tolerance 1e-10 when its restriction flag is set.
    virtual unsigned char IsSampleAllowed(double dLon, double dLat) const;
    // Fractional tile column and row of a sample at a level.
    virtual double GetColD(double dLon, int nLevel) const = 0;
    virtual double GetRowD(double dLat, int nLevel) const = 0;
    // Integer tile of a sample at the source level, from its fractional position and degrees.
    virtual int GetTileCol(double dColD, double dLon, int nLevel) const = 0;
    virtual int GetTileRow(double dRowD, double dLat, int nLevel) const = 0;
    // Fraction inside a coarser tile: the value minus its integer part (default truncation).
    virtual double GetFraction(double dValue) const;
    // Parent of a tile at the next coarser level (default: both indices shifted right by one).
    virtual void GetParent(int& nRow, int& nCol) const;
    // Decodes the source tile (level, row, col); a new image for the caller, or null when the
    // tile is missing or does not decode.
    virtual OVImageData* LoadTile(int nLevel, int nRow, int nCol) const = 0;

    // Latitude limits of the Mercator layouts: rows north of 85.05112877980659 get blue 99,
    // green 48, red 33 (alpha 255), rows south of -85.05112877980659 opaque white.
    static unsigned char GetMercatorLimitRowPixel(double dLat, unsigned char* pPixel, int nPixelSize);
    // Truncation toward zero into a safe int range (values far outside the grid stay far outside).
    static int TruncToInt(double dValue);
    static int FloorToInt(double dValue);

protected:
    const OVImageAccessor& m_accessor;
};

class OVAPI OVImageAccessor
{
public:
    // Finest level the samplers address (tile counts 2^L must fit an int).
    static const int MaxLevel = 30;

    OVImageAccessor();
    virtual ~OVImageAccessor();

    // Fills size x size samples of the rectangle into pImage (created by the caller with
    // width = height = size, 3 or 4 bytes per pixel). True: the image holds the samples and
    // m_bHasData says whether one came from a tile of the requested level. False: image untouched.
    virtual unsigned char GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth, double dWest,
                                       double dEast, int nSize, unsigned char bAllowFallback) = 0;
    // By-index form; no file reader implements it.
    virtual unsigned char GetImageData(OVImageData* pImage, int nLevel, int nRow, int nCol, int nSize,
                                       unsigned char bAllowFallback) = 0;
    // Raw record of a tile (pyramid readers only); false here.
    virtual unsigned char LoadRawData(int nLevel, int nRow, int nCol, unsigned char*& pData, unsigned int& nSize);
    virtual int ComputeOrvaneEndLevel(int n);
    virtual int ComputeOrvaneStartLevel(int n);

    OVString GetName() const { return m_strName; }
    void SetFileExt(const OVString& strExt) { m_strFileExt = strExt; }
    OVString GetFileExt() const { return m_strFileExt; }
    void SetBounds(const OVRect2d& rc) { m_rcBounds = rc; }
    OVRect2d GetBounds() const { return m_rcBounds; }
    void SetRestrictedRegion(const OVRect2d& rc) { m_rcRestrictedRegion = rc; }
    OVRect2d GetRestrictedRegion() const { return m_rcRestrictedRegion; }
    void SetUseRestrictedRegion(unsigned char b) { m_bUseRestrictedRegion = b ? 1 : 0; }
    unsigned char IsUseRestrictedRegion() const { return m_bUseRestrictedRegion; }
    // Borrowed: the list must outlive every run that uses this source.
    void SetRestrictFeatureList(OVFeatureList* pList) { m_pRestrictFeatureList = pList; }
    OVFeatureList* GetRestrictFeatureList() const { return m_pRestrictFeatureList; }

protected:
    // The shared sampling of the file readers: the contract of GetImageData above, with the
    // reader's own choices taken from hooks.
    unsigned char SampleImageData(const OVImageSamplingHooks& hooks, OVImageData* pImage, int nLevel, double dNorth,
                                  double dSouth, double dWest, double dEast, int nSize, unsigned char bAllowFallback);
    // The source tile for the requested tile (level, row, col): from the cache, else loaded,
    // falling back to coarser levels when allowed (never for 4-byte pixels); a miss is cached as
    // a tile without an image. bAdded tells whether a new tile went into the cache (which may
    // have evicted another). The tile stays the cache's.
    OVTileSImage* FindSourceTile(const OVImageSamplingHooks& hooks, int nLevel, int nRow, int nCol,
                                 unsigned char bAllowFallback, int nPixelSize, bool& bAdded);

public:
    OVTileSDataCache m_tileCache;
    OVString m_strName;
    OVRect2d m_rcBounds;
    OVRect2d m_rcRestrictedRegion;
    unsigned char m_bUseRestrictedRegion;
    OVString m_strFileExt;
    OVFeatureList* m_pRestrictFeatureList;

private:
    class TileMemo;
    class TileReader;

    // A copy of the picture of source tile (level, row, col) when a cached tile holds it (one
    // requested at a finer level that fell back to it): the siblings that fall back to the same
    // parent then share one decoding of its file. Null when no cached tile holds it.
    OVImageData* CopyHeldImage(int nLevel, int nRow, int nCol) const;
    // The tile positions of the sample columns at the source level: the longitudes of a call are
    // the same in every sample row, so they are worked out once per call.
    void PrepareColumns(const OVImageSamplingHooks& hooks, double dWest, double dStep, int nSize, int nSourceLevel);
    // The two lattice columns and the weight of the second for every sample column inside a
    // tile held at nLevel that is nWidth pixels wide (the source level's fractions, or those
    // recomputed at a coarser level).
    const OVImageData::LatticeStep* GetPixelColumns(const OVImageSamplingHooks& hooks, int nLevel, int nWidth);

    // Lattice columns of the sample columns for one held level and tile width.
    struct PixelColumns
    {
        int nLevel = -1;
        int nWidth = 0;
        std::vector<OVImageData::LatticeStep> vPixel;
    };

    // Decoded tiles shared with other copies of this source on other threads (the image cache
    // converter's worker copies), asked instead of decoding a file here; borrowed, null by default.
    // Only the converter's copies set it, so it is no part of the hosts' interface.
    friend class OVSourceCopies;
    void SetSharedTiles(OVSharedSourceTiles* pTiles) { m_pSharedTiles = pTiles; }
    OVSharedSourceTiles* m_pSharedTiles = nullptr;
    // Reused from call to call, so that sampling allocates nothing per tile or sample.
    int m_nColumnSourceLevel = -1;
    std::vector<double> m_vColumnLon;
    std::vector<double> m_vColumnColD;
    std::vector<int> m_vColumnTile;
    PixelColumns m_sourcePixelColumns;
    PixelColumns m_coarsePixelColumns;
};

} // namespace OVC
