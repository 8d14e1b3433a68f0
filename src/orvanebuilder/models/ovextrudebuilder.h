// OVExtrudeBuilder: turns a closed ring of 3-D points, or every part of a 3-D polygon, into a
// block model (top face lifted by an extrusion height, optional bottom face, walls along every
// edge) and saves it as one model file at the caller's path. Each face group gets a material of
// its own with a colour and, optionally, a texture image that is copied into a texture folder
// beside the model file. Input x and y are projected metres (after SetProject/SetProjectFile),
// longitude/latitude degrees (SetLatLonData(1)) or plain local metres; the model is placed
// accordingly.
//
// Every face looks out of the block whichever way the ring runs and whatever the sign of the
// height, so viewers that cull back faces show the whole block.
//
// The builder holds only its settings; the caller keeps its points, polygon and texture images
// (the builder reads and copies them). Every conversion builds a fresh model, writes one file
// and forgets it. A projection it registers stays in the process-wide registry until the same
// builder registers another one. OVExtrudeParam is a plain record bundling the arguments of the
// textured conversion for a host's convenience.
#pragma once
#include "ovarray.h"
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovplatformtypes.h"
#include "ovstring.h"
#include "ovtextureparam.h"

namespace OVC {

class OVGeoModel;
class OVGeoPolygon3D;
namespace internal {
class OVExtrudeTextureNames;
}

class OVAPI OVExtrudeParam
{
public:
    OVExtrudeParam();
    OVExtrudeParam(const OVExtrudeParam& other);
    OVExtrudeParam& operator=(const OVExtrudeParam& other);
    virtual ~OVExtrudeParam();

    double m_dHeight;                       // extrusion height
    unsigned char m_bAbsoluteHeight;        // 1: the top lies at the height; 0: at each z + height
    unsigned char m_bBottom;                // 1: build the bottom face
    OVColor3 m_colorWall;
    OVColor3 m_colorBottom;
    OVColor3 m_colorTop;
    OVArray<OVTextureParam> m_arrWallTexture; // one texture per wall edge (see the wall rules)
    OVTextureParam m_texBottom;
    OVTextureParam m_texTop;
    OVString m_strTextureDir;               // texture folder, relative to the model file's folder
};

class OVAPI OVExtrudeBuilder
{
public:
    // Most distinct points a ring may have: the wall strip holds two vertices per ring point
    // (closing point included) and its 16-bit indices must stay below 65535.
    static constexpr int kMaxRingPoints = 32766;

    OVExtrudeBuilder();
    OVExtrudeBuilder(const OVExtrudeBuilder& other) = default;
    OVExtrudeBuilder& operator=(const OVExtrudeBuilder& other) = default;
    virtual ~OVExtrudeBuilder();

    void SetOrg(const OVPoint3d& ptOrg) { m_ptOrg = ptOrg; }
    OVPoint3d GetOrg() const { return m_ptOrg; }
    void SetUseOrg(unsigned char bUseOrg) { m_bUseOrg = bUseOrg; }
    unsigned char IsUseOrg() const { return m_bUseOrg; }
    void SetLatLonData(unsigned char bLatLon) { m_bLatLonData = bLatLon; }
    unsigned char IsLatLonData() const { return m_bLatLonData; }
    void SetAltitudeMode(AltitudeMode eMode) { m_eAltitudeMode = eMode; }
    AltitudeMode GetAltitudeMode() const { return m_eAltitudeMode; }

    // Registers a projection definition (WKT, PROJ string, "EPSG:n") in the process-wide
    // registry, releasing this builder's previous one, and makes it current. 0 when it is refused.
    unsigned char SetProject(const OVString& strText);
    // The same from a projection file; 0 and nothing changed when the file cannot be read.
    unsigned char SetProjectFile(const OVString& strPath);

    // Untextured ring / polygon: the textured forms with no textures and no texture folder.
    void ConvertPolygonToModel(const OVString& strPath, OVPoint3d* pPoints, int nCount, double dHeight,
                               unsigned char bAbsolute, unsigned char bBottom, const OVColor3& colorWall,
                               const OVColor3& colorBottom, const OVColor3& colorTop);
    void ConvertPolygonToModel(const OVString& strPath, OVGeoPolygon3D* pPolygon, const OVArray<double>& arrHeights,
                               unsigned char bAbsolute, unsigned char bBottom, const OVColor3& colorWall,
                               const OVColor3& colorBottom, const OVColor3& colorTop);
    // One ring into one model file. Nothing is written (and no texture folder made) for null
    // points, fewer than 3 distinct points, a ring of zero area, more than kMaxRingPoints
    // distinct points, or coordinates or a height that are not finite or too large for float
    // vertices.
    void ConvertPolygonToModel(const OVString& strPath, OVPoint3d* pPoints, int nCount, double dHeight,
                               unsigned char bAbsolute, unsigned char bBottom, const OVColor3& colorWall,
                               const OVColor3& colorBottom, const OVColor3& colorTop,
                               const OVArray<OVTextureParam>& arrWallTextures, const OVTextureParam& texBottom,
                               const OVTextureParam& texTop, const OVString& strTextureDir);
    // Every usable part of the polygon (as for a ring), part i extruded by heights[i] (the last
    // height for parts past the array, 0 without heights), into one model file; nothing without
    // a usable part.
    void ConvertPolygonToModel(const OVString& strPath, OVGeoPolygon3D* pPolygon, const OVArray<double>& arrHeights,
                               unsigned char bAbsolute, unsigned char bBottom, const OVColor3& colorWall,
                               const OVColor3& colorBottom, const OVColor3& colorTop,
                               const OVArray<OVTextureParam>& arrWallTextures, const OVTextureParam& texBottom,
                               const OVTextureParam& texTop, const OVString& strTextureDir);

private:
    void PreCheckPoints(OVPoint3d* pSrc, int nCount, OVPoint3d* pDst, int& nOut, OVRect2d& rcBounds,
                        OVRect2d& rcLatLonBounds, double& dMinZ, double& dMaxZ);
    void ConvertPolygonToModel(OVGeoModel& model, OVPoint3d* pPoints, int nCount, double dHeight,
                               unsigned char bAbsolute, unsigned char bBottom, const OVColor3& colorWall,
                               const OVColor3& colorBottom, const OVColor3& colorTop,
                               const OVArray<OVTextureParam>& arrWallTextures, const OVTextureParam& texBottom,
                               const OVTextureParam& texTop, const OVString& strFullTexSaveDir,
                               const OVString& strTextureDir, OVGeoBBox& xyaBox,
                               internal::OVExtrudeTextureNames& textureNames);
    void PlaceModel(OVGeoModel& model, const OVPoint3d& ptCurModelPos, const OVRect2d& rcLatLonBounds);

    int m_nProjectID;
    OVPoint3d m_ptOrg;
    unsigned char m_bUseOrg;
    unsigned char m_bLatLonData;
    AltitudeMode m_eAltitudeMode;
};

} // namespace OVC
