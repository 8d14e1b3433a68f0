// OVRestrictRegion: restriction of a writer's output to host polygons, shared by the image and
// terrain pyramid packers, the pyramid clipper and the pyramid rebuilder. It collects the polygon
// features of a host feature list (folders walked to any depth), unites their bounds, tests
// points and tile corners against them, and masks tiles that a polygon border crosses: pixels
// outside every polygon become transparent.
//
// Ownership: the collected features stay the host's; the region keeps pointers to them, so the
// host's features (and their geometries) must live unchanged until the last run that uses the
// region. The two scratch images belong to the region. Encoded tiles returned by the masking are
// new[] buffers that the caller delete[]s.
//
// Points are x = longitude, y = latitude in degrees. With no polygon collected, the rectangle
// alone restricts.
#pragma once
#include "ovexport.h"
#include "ovfeaturelist.h"
#include "ovgeomtypes.h"
#include "ovstring.h"

#include <vector>

namespace OVC {

class OVFeature;
class OVGeoPolygon3D;
class OVImageData;
class OVTerrainTileBag;
class OVVRPHeader;

class OVAPI OVRestrictRegion
{
public:
    // Results of the two masking forms.
    enum MaskResult {
        MaskNothingVisible = 0, // no pixel of the tile is visible (or the tile does not decode): no record
        MaskWholeInside = 1,    // all four corners inside (encoded form only): use the tile unchanged
        MaskEncoded = 2         // data and size hold a new encoded tile
    };

    // What ClassifyRect finds for a rectangle of points.
    enum RectClass {
        RectMixed = 0,   // some points may pass the point test and others not: test each
        RectInside = 1,  // every point of the rectangle passes the point test
        RectOutside = 2  // no point of the rectangle passes it
    };

    OVRestrictRegion();
    ~OVRestrictRegion();
    OVRestrictRegion(const OVRestrictRegion&) = delete;
    OVRestrictRegion& operator=(const OVRestrictRegion&) = delete;

    // Empties the collection and the rectangle, then collects the polygons of the list (null:
    // only empties). Each polygon feature (geometry type 303) is kept in the order met and the
    // rectangle becomes the union of their geographic bounds.
    void SetRestrictedRegions(OVFeatureList* pList);
    // Adds the polygons of one list; a null list does nothing.
    void AddFetureListToRestricRange(OVFeatureList* pList);
    // Adds one feature: a folder's list is walked; a feature with a polygon geometry is kept;
    // anything else is ignored.
    void AddFetureToRestricRange(OVFeature* pFeature);

    // The united bounds (west, north, east, south). Owners also narrow it to their output.
    OVRect2d& GetRestrictedRegion() { return m_rcRestrictedRegion; }
    const OVRect2d& GetRestrictedRegion() const { return m_rcRestrictedRegion; }
    void SetRestrictedRegion(const OVRect2d& rc) { m_rcRestrictedRegion = rc; }
    const OVFeatureList& GetFeatureList() const { return m_restrictFeatureList; }
    int GetPolygonCount() const { return m_restrictFeatureList.GetCount(); }

    // The extent a pyramid writer writes: the header's bounds are clamped to the world, the
    // rectangle becomes them when it is empty (no polygon collected) or is cut to them otherwise,
    // and the header's bounds are set to the result. 0, with the rectangle unchanged (the header
    // clamped only), when the polygons' bounds do not meet the header's.
    unsigned char RestrictHeaderBounds(OVVRPHeader& header);

    // 1 when (x, y) lies inside the rectangle (edges included, no tolerance) and, when polygons
    // were collected, inside one of them (its bounds first with tolerance 1e-16, then the polygon
    // test with tolerance 1e-16).
    unsigned char IsPointInRestricRegion(double x, double y) const;
    // Classifies every point of rc (edges included) at once, with the answers the point test
    // would give: inside or outside when rc lies inside or outside the rectangle and no polygon
    // border comes near it (then one point decides for the whole of it), mixed otherwise. Lets
    // the callers that test many points of a tile skip tiles away from the borders.
    int ClassifyRect(const OVRect2d& rc) const;
    // 1 when the four corners pass the point test, tested (west, north), (east, north),
    // (west, south), (east, south) and stopping at the first failure. A tile whose corners are
    // inside counts as wholly inside even when a hole or a concave border cuts its middle.
    unsigned char IsBoundsInRestricRegion(const OVRect2d& rcTile) const;

    // Terrain: sets to 0 the posts of an expanded bag (UnCompressData done) that fail the point
    // test. The bag's tile (q, r) (sub-grid indices as the bag stores them) has its south-west
    // post at (dWest + r dEdge, dSouth + q dEdge) and its posts spaced dEdge / (size - 1) apart
    // (a tile of one post is that corner post); a tile away from every polygon border gets one
    // answer for all its posts. True when a post left holds data: not 0 and, when dMinElevation
    // is above 0, an elevation (post / scale) of at least that magnitude.
    bool MaskTerrainBag(OVTerrainTileBag& bag, double dWest, double dSouth, double dEdge,
                        double dMinElevation = 0.0) const;

    // Frees the scratch images and reserves them anew for tiles of nTileSize x nTileSize pixels
    // (the masking grows them when a decoded tile is larger, so it never writes past them).
    void ResetScratchBuffers(int nTileSize);
    void FreeScratchBuffers();

    // Masks a decoded tile spanning rcTile (3 or 4 bytes per pixel, row 0 south): pixel (i, j)
    // lies at (west + j dx, south + i dy), dx = width / (W - 1), dy = height / (H - 1) (1 when
    // W or H is 1), the first and last pixel of a row on the tile's edges. Pixels inside are kept
    // (a 4-byte pixel with alpha 0 stays transparent), pixels outside become transparent. The
    // result is encoded with strExt (leading dot) from 24-bit pixels when nothing is transparent
    // and nTileFileType is 0 or 3, otherwise from 32-bit pixels.
    int GetRegionValidImageData(const OVImageData* pImage, const OVRect2d& rcTile, unsigned char*& pData,
                                unsigned int& nSize, const OVString& strExt, int nTileFileType);
    // The same for an encoded tile: MaskWholeInside without decoding when the tile's corners are
    // inside; otherwise decoded with strBlobExt and masked as above.
    int GetRegionValidImageData(const unsigned char* pBlob, unsigned int nBlobSize, const OVString& strBlobExt,
                                const OVRect2d& rcTile, unsigned char*& pData, unsigned int& nSize,
                                const OVString& strExt, int nTileFileType);

    // The scratch of one masking: the two images and the pixel positions. Each thread that masks
    // while others do keeps its own; the region itself is only read then.
    struct MaskScratch
    {
        std::vector<unsigned char> rgb;
        std::vector<unsigned char> rgba;
        std::vector<double> pixelX;
        std::vector<double> pixelY;
    };
    // The two forms above on the caller's scratch, with the same results.
    int GetRegionValidImageData(const OVImageData* pImage, const OVRect2d& rcTile, unsigned char*& pData,
                                unsigned int& nSize, const OVString& strExt, int nTileFileType,
                                MaskScratch& scratch) const;
    int GetRegionValidImageData(const unsigned char* pBlob, unsigned int nBlobSize, const OVString& strBlobExt,
                                const OVRect2d& rcTile, unsigned char*& pData, unsigned int& nSize,
                                const OVString& strExt, int nTileFileType, MaskScratch& scratch) const;

public:
    OVRect2d m_rcRestrictedRegion;
    OVFeatureList m_restrictFeatureList;
    std::vector<unsigned char> m_pRGBBuffer;  // scratch image, 3 bytes per pixel
    std::vector<unsigned char> m_pRGBABuffer; // scratch image, 4 bytes per pixel

private:
    // The masking of both forms, on the scratch given.
    int MaskImage(const OVImageData* pImage, const OVRect2d& rcTile, unsigned char*& pData, unsigned int& nSize,
                  const OVString& strExt, int nTileFileType, std::vector<unsigned char>& rgb,
                  std::vector<unsigned char>& rgba, std::vector<double>& pixelX, std::vector<double>& pixelY) const;
    int MaskBlob(const unsigned char* pBlob, unsigned int nBlobSize, const OVString& strBlobExt,
                 const OVRect2d& rcTile, unsigned char*& pData, unsigned int& nSize, const OVString& strExt,
                 int nTileFileType, std::vector<unsigned char>& rgb, std::vector<unsigned char>& rgba,
                 std::vector<double>& pixelX, std::vector<double>& pixelY) const;

    // The polygon geometries of m_restrictFeatureList, in the same order.
    std::vector<const OVGeoPolygon3D*> m_arrPolygons;
    // Pixel longitudes and latitudes of the tile being masked (reused from tile to tile).
    std::vector<double> m_vPixelX;
    std::vector<double> m_vPixelY;
};

} // namespace OVC
