// OVTerrainAccessor: the abstract terrain tile source. Asked for a latitude/longitude rectangle
// and a post count it returns a new OVTileSTerrain of size x size 16-bit posts (row 0 at the
// south edge, column 0 at the west edge), or null when it has nothing to give. The base class
// samples a NASA-layout source pyramid through its tile server (owned; made by the subclass) and
// keeps recently used source tiles with their samples in its own tile cache. Subclasses read
// the raw tiles (GetTerrainTile, GetTerrainTileData) or replace the sampling altogether.
// Posts inside the fill rectangle get a fixed value; with the restriction on, posts outside the
// restriction rectangle stay 0. A source cannot be copied.
#pragma once
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovstring.h"
#include "ovtilesdatacache.h"

namespace OVC {

class OVTerrainTileServer;
class OVTileSTerrain;

class OVAPI OVTerrainAccessor
{
public:
    // Value of the posts inside the fill rectangle when sampling a source pyramid.
    static constexpr short kFillValue = 50;
    // Largest post count per side that a request may ask for (keeps the grid allocation bounded).
    static constexpr int kMaxPostsPerSide = 4097;

    OVTerrainAccessor();
    virtual ~OVTerrainAccessor();
    OVTerrainAccessor(const OVTerrainAccessor&) = delete;
    OVTerrainAccessor& operator=(const OVTerrainAccessor&) = delete;

    // 33 x 33 grid of one source tile; owned by the source.
    virtual short* GetTerrainTile(int nLevel, int nRow, int nCol) = 0;
    // New S x S array of one local source tile (row 0 north); the caller owns it.
    virtual short* GetTerrainTileData(int nLevel, int nRow, int nCol) = 0;
    // New tile of size x size posts over the rectangle, each elevation multiplied by fScale, or
    // null. Null also for a flat or inverted request (north not above south: it has no post
    // density) and for fewer than 2 or more than 4097 posts a side. nLevel is not consulted. The
    // caller deletes the tile.
    virtual OVTileSTerrain* GetTerrainTileAt(int nLevel, double dNorth, double dSouth, double dWest, double dEast,
                                             int nSize, float fScale);
    virtual OVString GetName();
    // Last and first scene level with data of matching resolution for scene tiles of nPosts posts.
    virtual int ComputeOrvaneEndLevel(int nPosts);
    virtual int ComputeOrvaneStartLevel(int nPosts);
    virtual void SetRectFilledIn(const OVRect2d& rc);
    virtual void SetSmoothRangeFilledIn(double dRange);
    virtual OVRect2d GetRectFilledIn();
    virtual double GetSmoothRangeFilledIn();

    void SetUseRestricRegion(unsigned char bUse) { m_bUseRestricRegion = bUse; }
    void SetRestricRegion(const OVRect2d& rc) { m_rcRestricRegion = rc; }
    unsigned char GetUseRestricRegion() const { return m_bUseRestricRegion; }
    OVRect2d GetRestricRegion() const { return m_rcRestricRegion; }
    const OVTerrainTileServer* GetTileServer() const { return m_pTileServer; }

protected:
    // Replaces the tile server (deleting the previous one) and forgets the cached source tiles.
    void SetTileServer(OVTerrainTileServer* pServer);
    void SetName(const OVString& strName) { m_strName = strName; }

    OVTerrainTileServer* m_pTileServer;
    OVString m_strName;
    OVTileSDataCache m_TileCache;
    OVRect2d m_rcFilledIn;
    double m_dSmoothRangeFilledIn;
    OVRect2d m_rcSmoothRange;
    unsigned char m_bUseRestricRegion;
    OVRect2d m_rcRestricRegion;

private:
    void RebuildSmoothRange();
    // The cache entry of the source cell that holds (lat, lon) at source level L, made on a miss.
    OVTileSDataCacheEntry* LocateSourceTile(double dLat, double dLon, int nLevel);
    // One post sampled from a source tile: elevation x scale, saturated to 16 bits.
    static short SamplePost(const OVTileSTerrain* pSource, double dLat, double dLon, float fScale);
    bool SampleInsideOneCell(OVTileSTerrain* pResult, const OVTileSTerrain* pSource, double dNorth, double dSouth,
                             double dWest, double dEast, int nSize, float fScale);
};

} // namespace OVC
