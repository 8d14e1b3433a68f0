// OVPipelineBuilder: turns polylines into pipe models. Every corner of a pipe's polyline is
// rounded by a circular arc whose radius is the pipe radius, a circle of that radius is swept
// along the rounded centre line into one indexed triangle mesh, and the model is placed (planar
// and geographic position) and saved as one model file. Input x and y are projected metres
// (after SetProject/SetProjectFile), longitude/latitude degrees (SetLatLonData(1)) or plain local
// metres. Longitude/latitude points take the x and y of their place on one sphere, the one through
// the input's lowest point (radius 6378137 m + the lowest height), and keep their heights as z;
// one sphere for all, so that points of different heights are not shifted against each other.
//
// The tube is open at both ends; its faces and normals look away from the axis. A pipe is
// refused (no file) when it cannot be built soundly: fewer than two distinct points, a radius
// that is not a positive finite number, fewer than kMinSlices ring points, coordinates that are
// not finite, or more vertices than 16-bit indices can address (kMaxVertices).
//
// The builder holds only its settings; the caller keeps its points and polylines. Each
// conversion builds a fresh model, writes one file and forgets it. A projection it registers
// stays in the process-wide registry (also after the builder is gone) until the same builder
// registers another one. OVPipelineParam is the per-pipe parameter record of the network
// operations.
//
// Networks: an array of polylines (the host's; only part 0 of each takes part in junctions) and
// their parameters give one pipe file per line in a folder and, where two lines share an end
// point, an elbow model (the circle swept along the arc between the two end segments). The
// trimming network moves the touching end points of the host's polylines back to where the elbow
// begins and ends, and only once the elbow's file is written; the overlapping network moves
// nothing. Names become file names with path separators and other characters no file name may
// hold replaced by "_"; a name longer than 200 bytes keeps its first 200 (an elbow's number
// follows them), since file systems take no more than 255 bytes for one name.
#pragma once
#include "ovarray.h"
#include "ovexport.h"
#include "ovlist.h"
#include "ovgeomtypes.h"
#include "ovstring.h"

namespace OVC {

class OVGeoModel;
class OVGeoPolyline3D;

// Only the difference from PJT_None is ever tested.
enum PipeJunctionType { PJT_None = 0, PJT_Elbow = 1 };

class OVAPI OVPipelineParam
{
public:
    OVPipelineParam();
    OVPipelineParam(const OVPipelineParam& other);
    OVPipelineParam& operator=(const OVPipelineParam& other);
    ~OVPipelineParam();

    OVString m_strName;   // model name; the file stem in the network operations
    double m_dRadius;     // pipe radius, also the radius of its bends
    OVColor3 m_color;     // diffuse colour
    int m_nSlice;         // points per ring
    int m_nCornerSlice;   // kept for the host; bends are always swept in four steps
};

// Two lines touching at one end: the first line's neighbour point of its touching end, that end,
// the second line's neighbour point of its touching end, and which ends touch (m_nType 1: start
// and start, 2: start and end, 3: end and start, 4: end and end).
class OVAPI OVSPipeJunctionData
{
public:
    OVSPipeJunctionData();

    OVPoint3d m_ptLine1;
    OVPoint3d m_ptJunction;
    OVPoint3d m_ptLine2;
    double m_dRadius;            // radius of the elbow: the larger of the two pipes'
    OVString m_strName;          // name1 + "_" + name2
    OVGeoPolyline3D* m_pLine2;   // borrowed from the host
    int m_nType;
};

class OVAPI OVPipelineBuilder
{
public:
    // Fewest ring points that give a tube with an inside (fewer make flat or empty strips).
    static constexpr int kMinSlices = 3;
    // Most vertices of one pipe mesh: its 16-bit indices must stay below 65535, the value glTF
    // keeps for restarting strips.
    static constexpr int kMaxVertices = 65535;

    OVPipelineBuilder();
    OVPipelineBuilder(const OVPipelineBuilder& other) = default;
    OVPipelineBuilder& operator=(const OVPipelineBuilder& other) = default;
    virtual ~OVPipelineBuilder();

    OVPoint3d GetOrg() const { return m_ptOrg; }
    void SetOrg(const OVPoint3d& ptOrg) { m_ptOrg = ptOrg; }
    void SetUseOrg(unsigned char bUseOrg) { m_bUseOrg = bUseOrg; }
    unsigned char IsUseOrg() const { return m_bUseOrg; }
    void SetLatLonData(unsigned char bLatLon) { m_bLatLonData = bLatLon; }
    unsigned char IsLatLonData() const { return m_bLatLonData; }
    OVColor3 GetJunctionColor() const { return m_junctionColor; }
    void SetJunctionColor(const OVColor3& color) { m_junctionColor = color; }
    int GetJunctionSlice() const { return m_nJunctionSlice; }
    void SetJunctionSlice(int nSlice) { m_nJunctionSlice = nSlice; }
    int GetJunctionCornerSlice() const { return m_nJunctionCornerSlice; }
    void SetJunctionCornerSlice(int nCornerSlice) { m_nJunctionCornerSlice = nCornerSlice; }
    double GetJunctionEqualTolerance() const { return m_dJunctionEqualTolerance; }
    void SetJunctionEqualTolerance(double dTolerance) { m_dJunctionEqualTolerance = dTolerance; }
    PipeJunctionType GetJunctionType() const { return m_eJunctionType; }
    void SetJunctionType(PipeJunctionType eType) { m_eJunctionType = eType; }

    // Registers a projection definition (WKT, PROJ string, "EPSG:n") in the process-wide
    // registry, releasing this builder's previous one. The builder selects it again before every
    // conversion that needs it. 0 when it is refused.
    unsigned char SetProject(const OVString& strText);
    // The same from a projection file; 0 and nothing changed when the file cannot be read.
    unsigned char SetProjectFile(const OVString& strPath);

    // One pipe model from a point array, saved at strPath as given (its folder must exist).
    // Consecutive repeated points are dropped (a last point repeating the first as well).
    // cornerSlices is accepted for the interface's sake only.
    void ConvertPipelineToModel(const OVString& strPath, const OVPoint3d* pPoints, int nCount, double dRadius,
                                const OVColor3& color, int nSlices, int nCornerSlices);
    // Every usable part of the polyline as one mesh of one model, saved once at strPath; nothing
    // when no part can be built.
    void ConvertPipelineToModel(const OVString& strPath, OVGeoPolyline3D* pLine, double dRadius,
                                const OVColor3& color, int nSlices, int nCornerSlices);

    // Trimming network: dir/name.qcm for every line (params[i], or the last parameter named by the
    // line's custom id; an empty name also takes the custom id) and, at a line end that touches
    // exactly one other line (within the junction tolerance) where the elbow fits, the elbow
    // dir/name1_name2_type.qcm, with both ends moved back onto the elbow's ends once it is written. An end is not
    // moved past the line's other (possibly moved) end. With longitude/latitude data no elbow is
    // built and nothing is moved (the elbow's frame would not match the pipes'). dir must exist.
    void ConvertPipelineToModel(const OVString& strDir, OVArray<OVGeoPolyline3D*> arrLines,
                                OVArray<OVPipelineParam> arrParams);
    // Overlapping network: every pipe, then for every pair of exactly equal ends an elbow
    // dir/name1_name2_k.qcm (k counting within the pair of lines); nothing is moved.
    void ConvertPipelineToModel1(const OVString& strDir, OVArray<OVGeoPolyline3D*> arrLines,
                                 OVArray<OVPipelineParam> arrParams);

protected:
    // Angle at b between a - b and c - b, radians in 0..pi; 0 when a leg has no length.
    static double CalculateAngleBetweenTwoLines(const OVPoint3d& a, const OVPoint3d& b, const OVPoint3d& c);
    // Begin and end points of the arc that rounds the corner at p1; 0 when the corner is
    // straight, reversed, has a leg without length, or the arc does not fit on both legs.
    unsigned char CalCurveBeginEndPoint(double dRadius, const OVPoint3d& p0, const OVPoint3d& p1,
                                        const OVPoint3d& p2, OVPoint3d& ptBegin, OVPoint3d& ptEnd);
    // Appends the five arc points (begin, quarter, middle, three-quarter, end) of the corner at p1
    // to arrPoints and the arc centre to arrCentres, or nothing at all when the corner cannot be
    // rounded (straight, reversed, a leg without length, arc longer than the incoming leg).
    static void CalculateCoordinateOnPipeLine(double dRadius, const OVPoint3d& p0, const OVPoint3d& p1,
                                              const OVPoint3d& p2, OVArray<OVPoint3d>& arrPoints,
                                              OVArray<OVPoint3d>& arrCentres);
    // Unit normal of the plane through three points ((0, 0, 0) when they are collinear).
    static void CalPlaneNormal(const OVPoint3d& p0, const OVPoint3d& p1, const OVPoint3d& p2, OVPoint3d& normal);
    // Direction of the arc around centre (in the plane of normal) at point, scaled so that its
    // first component of magnitude 1e-16 or more is 1; (1, 1, 1) when there is none.
    static void CalCurveTangent(const OVPoint3d& normal, const OVPoint3d& centre, const OVPoint3d& point,
                                OVPoint3d& tangent);
    // The ring moved by p1 - p0.
    static void CalNextNodeOnBeeline(const OVPoint3d& p0, const OVPoint3d& p1, const OVArray<OVPoint3d>& ring,
                                     OVArray<OVPoint3d>& next);
    // The ring moved along p1 - p0 onto the plane through p1 with the given normal; a step that
    // runs within that plane leaves the ring where it is.
    static void CalNextNodeOnCurve(const OVPoint3d& p0, const OVPoint3d& p1, const OVArray<OVPoint3d>& ring,
                                   OVArray<OVPoint3d>& next, const OVPoint3d& normal);
    // Sweeps a circle of dRadius along the centre line (first point, five points per rounded
    // corner, last point; arrCentres one arc centre per corner) into one mesh of pModel and sets
    // vecMin / vecMax to its vertices' bounds. With ends, rings sit at every centre-line point;
    // without, the first and last point only give the directions. Adds nothing (bounds untouched)
    // when fewer than two rings would result, for fewer than kMinSlices ring points, a radius that
    // is not positive, or more than kMaxVertices vertices.
    static void ConvertCenterPointsToModel(OVGeoModel* pModel, OVVec3d& vecMin, OVVec3d& vecMax,
                                           const OVArray<OVPoint3d>& arrCentreLine,
                                           const OVArray<OVPoint3d>& arrCentres, double dRadius,
                                           const OVColor3& color, int nSlices, int nCornerSlices,
                                           unsigned char bWithEnds);
    // Drops consecutive repeats (cyclically), turns longitude/latitude into the planar frame when
    // set, and returns the kept points relative to (centre of rcBounds, dMinZ).
    void PreCheckPoints(const OVPoint3d* pPoints, int nCount, OVPoint3d* pOut, int& nOutCount, OVRect2d& rcBounds,
                        OVRect2d& rcLatLonBounds, double& dMinZ, double& dMaxZ);

    // The first end pair of the two lines' part 0 that matches within the junction tolerance, as a
    // record in headList (the first line's start touches) or tailList (its end), counted in the
    // head and tail counts. Nothing for a line without parts (reported through ovassert) or with
    // fewer than two points.
    void CalcTwoLineJunction(OVGeoPolyline3D* pLine1, OVGeoPolyline3D* pLine2, OVList<OVSPipeJunctionData>& headList,
                             OVList<OVSPipeJunctionData>& tailList, const OVString& strName, double dRadius,
                             int& nHead1, int& nTail1, int& nHead2, int& nTail2);
    // Every exactly equal end pair, as records with the three points and the second line only.
    void CalcTwoLineJunction(OVGeoPolyline3D* pLine1, OVGeoPolyline3D* pLine2, OVList<OVSPipeJunctionData>& list);
    // The trimming network's elbow: when it fits the legs as they are now and its mesh can be
    // built, dir/name_type.qcm is written and both touching ends are moved onto the elbow's ends;
    // otherwise nothing changes.
    void ConvertJunctionToModel(const OVString& strDir, OVGeoPolyline3D* pLine1, const OVSPipeJunctionData& data);
    // The elbow through p1 (first line's neighbour point), pJ (shared end) and p3 (second line's
    // neighbour point), saved at strPath; a model without a mesh when the corner cannot be
    // rounded.
    void ConvertJunctionToModel(const OVString& strPath, const OVPoint3d& p1, const OVPoint3d& pJ,
                                const OVPoint3d& p3, double dRadius, const OVColor3& color, int nSlices,
                                int nCornerSlices);

private:
    struct Line;
    bool PrepareLine(const OVPoint3d* pPoints, int nCount, Line& line);
    void SaveLines(const OVString& strPath, Line* pLines, int nLines, double dRadius, const OVColor3& color,
                   int nSlices, int nCornerSlices);
    OVPoint3d PlaceModel(OVGeoModel& model, const OVVec3d& vecMin, const OVVec3d& vecMax,
                         const OVPoint3d& ptLineOrg);
    void Georeference(OVGeoModel& model, const OVPoint3d& ptProCoordPos, const OVPoint3d& ptGeoBottomCenter);
    static bool FinishModel(OVGeoModel& model, const OVColor3& color, const OVString& strPath);
    OVPipelineParam ResolveParam(int i, OVGeoPolyline3D* pLine, const OVArray<OVPipelineParam>& arrParams) const;
    bool SaveElbow(const OVString& strPath, const OVPoint3d& p1, const OVPoint3d& pJ, const OVPoint3d& p3,
                   double dRadius, const OVColor3& color, int nSlices, int nCornerSlices, bool bRequireMesh);

    int m_nProjectID;
    OVPoint3d m_ptOrg;
    unsigned char m_bUseOrg;
    unsigned char m_bLatLonData;
    OVColor3 m_junctionColor;
    int m_nJunctionSlice;
    int m_nJunctionCornerSlice;
    PipeJunctionType m_eJunctionType;
    double m_dJunctionEqualTolerance;
};

} // namespace OVC
