// OVMath: tile and geometry mathematics shared by every converter. Static functions only; nothing
// is owned.
//
// VT lat/lon grid: at level L the tile edge is e = 360 / 2^L degrees on both axes; columns count
// from longitude -180 eastwards and rows from latitude -180 northwards: row = floor((lat + 180) / e),
// col = floor((lon + 180) / e). NASA grid: edge L0 / 2^n, columns from -180, rows from -90.
// Projected grid: the spherical Web Mercator square (EPSG:3857, latitudes up to +-85.0511 degrees)
// split into 2^L x 2^L tiles at level L, columns from the west edge, rows from the SOUTH edge
// northwards, like the VT grid.
#pragma once
#include "ovexport.h"
#include "ovgeomtypes.h"

#include <cstdint>

namespace OVC {

class OVAPI OVMath
{
public:
    static constexpr double kEarthRadius = 6378137.0;
    static constexpr double kRadToDeg = 57.29577951308232;
    static constexpr double kDegToRad = 0.017453292519943295;
    static constexpr double kMercatorMaxLat = 85.05112877980659;

    // floor((deg + 180) / edge); used for VT columns and rows alike.
    static int GetColFromLongitudeD(double dDegrees, double dEdge);
    static int GetRowFromLatitudeD(double dDegrees, double dEdge);
    // NASA grid: floor((lon + 180) / edge) and floor((lat + 90) / edge).
    static int GetColFromLonDNasa(double dLon, double dEdge);
    static int GetRowFromLatDNasa(double dLat, double dEdge);

    // The VT tile edge at a level: 360 / 2^L (2^L as an integer shift).
    static double GetVTTileEdge(int nLevel);
    // Row and column of (lon, lat) on the VT grid at a level.
    static void CaclRowCol(int& nRow, int& nCol, double dLon, double dLat, int nLevel);
    // Bounds (west, north, east, south) of a VT tile.
    static OVRect2d CalcTileBounds(int nLevel, int nRow, int nCol);
    static OVRect2d& CalcTileBounds(OVRect2d& rcOut, int nLevel, int nRow, int nCol);
    // Number of VT tiles over levels nBegin..nEnd covering the rectangle (rows and columns from CaclRowCol).
    static uint64_t CalcTotalTiles(int nBeginLevel, int nEndLevel, double dWest, double dEast, double dSouth,
                                   double dNorth);

    // Projected (Web Mercator) tile grid; inputs in degrees, clamped into the grid.
    static void GetProColRow(int& nCol, int& nRow, double dLon, double dLat, int nLevel);
    // Bounds in degrees of a projected tile.
    static void GetProGeoRange(double& dWest, double& dEast, double& dSouth, double& dNorth, int nLevel, int nRow,
                               int nCol);

    // Even-odd test of a point against all parts of a polygon (holes are parts); a point within
    // dTolerance of an edge counts as inside. pBounds, when given, is tested first; nFlag is unused.
    static bool IsPointWithinPolygon(const OVPoint3d& pt, const OVPoint3d* pPoints, const int* pPolyCounts,
                                     int nSubCount, const OVRect2d* pBounds, int nFlag, double dTolerance);

    // Degrees and radius to y-up earth-centred coordinates:
    // x = r cos(lat) sin(lon), y = r sin(lat), z = r cos(lat) cos(lon).
    static OVVec3d SphericalToCartesianD(double dLonDeg, double dLatDeg, double dRadius);
    // The inverse: longitude and latitude in degrees and the radius.
    static void CartesianToSphericalD(const OVVec3d& v, double& dLonDeg, double& dLatDeg, double& dRadius);

    // Triangle list over a planar ring (closed or not); see OVMeshUtility::PolygonTriangulate. On
    // success rpIndexes is a new[] list that the caller (usually a mesh) owns.
    static unsigned char PolygonTriangulate(const OVPoint3d* pPoints, int nCount, unsigned short*& rpIndexes,
                                            int& rnIndexCount);
    // Vertex normals of an indexed triangle list; see OVMeshUtility::ComputerSmoothNormals. The
    // result is a new[] array of 3 floats per vertex (or null) that the caller owns.
    static float* ComputerSmoothNormals(const float* pVertices, const unsigned short* pIndexes, int nVertexCount,
                                        int nIndexCount, int nWeightMode, int nOpType);

    // Componentwise widening of a running minimum and maximum.
    static void UpdateMaxMin(OVVec3d& vMin, OVVec3d& vMax, const OVVec3d& v);
    // Geographic box (x longitude, y latitude) and height range of points; empty for no points.
    static OVGeoBBox ComputeGeoBBox(const OVPoint3d* pPoints, int nCount);

    // Chooses a tile level for a model from its size (the larger horizontal side of its box, in
    // metres): the finest VT level whose tile edge is still at least four model sizes, within
    // 0..30; then the VT tile of pos (x longitude, y latitude) at that level.
    static void ComputeTileByPos(int& nLevel, int& nRow, int& nCol, const OVPoint3d& pos, const OVBBox& box);
};

} // namespace OVC
