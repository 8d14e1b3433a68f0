// OVNoiseModelBuilder: turns a noise cell file (a text list of four-cornered 3-D cells, each with
// a noise value) into coloured models. Each cell becomes two triangles coloured by the class of
// its value in a colour set file (XML); the cells are grouped by a regular grid over the data's
// extent into one model per bucket (OVNoiseModelGrid), saved as
// "<dest>/<ix>_<iy>_<iz>_<number>.qcm". Both file forms are in docs/formats.md.
//
// Build runs synchronously on the caller's thread. The builder holds its settings, colour
// classes and data ranges between runs; the grid and its models live only during Build. A
// projection registered through SetProject/SetProjectFile stays in the process-wide registry
// when the builder goes (and is released only when the same builder registers another).
// OVSNoiseColorItem is a plain record: one colour class, values up to and including m_dValue.
#pragma once
#include "ovarray.h"
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovstring.h"

namespace OVC {

struct OVAPI OVSNoiseColorItem
{
    double m_dValue = 0.0; // upper bound of the class (inclusive)
    OVColor3 m_color;      // white unless set
};

class OVAPI OVNoiseModelBuilder
{
public:
    OVNoiseModelBuilder();
    OVNoiseModelBuilder(const OVNoiseModelBuilder& other) = default;
    OVNoiseModelBuilder& operator=(const OVNoiseModelBuilder& other) = default;
    virtual ~OVNoiseModelBuilder();

    void SetColorset(const OVString& strPath) { m_strColorset = strPath; }
    void SetSrcDataPath(const OVString& strPath) { m_strSrcDataPath = strPath; }
    // The folder must exist: the builder does not create it.
    void SetDestDataDir(const OVString& strDir) { m_strDestDataDir = strDir; }
    // Buckets per axis (1 or more each, at most OVNoiseModelGrid::kMaxBuckets in all).
    void SetGridNumX(int n) { m_nGridNumX = n; }
    void SetGridNumY(int n) { m_nGridNumY = n; }
    void SetGridNumZ(int n) { m_nGridNumZ = n; }
    // Faces after which a bucket's model is saved and a new one begun; negative: never.
    void SetMaxFaceNumOneModel(int n) { m_nMaxFaceNumOneModel = n; }
    void SetOrg(const OVPoint3d& ptOrg) { m_ptOrg = ptOrg; }
    OVPoint3d GetOrg() const { return m_ptOrg; }
    // 1: models are placed relative to an origin (the data centre for org type 0, else GetOrg())
    // and keep their projected x, y; 0: each model is placed at its own centre.
    void SetUseOrg(unsigned char bUseOrg) { m_bUseOrg = bUseOrg; }
    unsigned char IsUseOrg() const { return m_bUseOrg; }
    void SetOrgType(int nType) { m_nOrgType = nType; }
    int GetOrgType() const { return m_nOrgType; }
    // 0 clamped to the ground (local heights measured from each model's lowest z), 1 relative
    // to the ground, 2 absolute. Any other number is handed to the models as it is and places
    // the local frame as 1 and 2 do (at the heights themselves).
    void SetAltitudeMode(int nMode) { m_nAltitudeMode = nMode; }
    int GetAltitudeMode() const { return m_nAltitudeMode; }

    // Registers a projection definition (WKT, PROJ string, "EPSG:n"), releasing this builder's
    // previous one, and makes it current. 0 when it is refused.
    unsigned char SetProject(const OVString& strText);
    // The same from a projection file or a dataset that knows its projection; 0 for an empty
    // path or a file that gives none. The previous projection is released either way.
    unsigned char SetProjectFile(const OVString& strPath);

    const OVRect2d& GetBounds() const { return m_rcBounds; }
    double GetMinZ() const { return m_dMinZ; }
    double GetMaxZ() const { return m_dMaxZ; }
    double GetMinNoiseValue() const { return m_dMinNoiseValue; }
    double GetMaxNoiseValue() const { return m_dMaxNoiseValue; }
    const OVArray<OVSNoiseColorItem>& GetColorItems() const { return m_arrColorItems; }

    // Extent, z range and value range of the noise cell file; nothing changes when it cannot be
    // opened. Numbers that are not finite ("nan", "inf") are left out of the ranges; a range that
    // meets no number keeps minimum FLT_MAX and maximum -FLT_MIN.
    void FetchDataRange();
    // Replaces the colour classes by those of the colour set file, in ascending order of their
    // bounds; a file that cannot be read or holds no class leaves the classes as they were.
    void LoadColorset(const OVString& strPath);
    // The colour of the first class whose bound is at least the value; the last class above
    // every bound (and for a value that is no number); white without classes.
    OVColor3 NoiseValueToColor(double dValue);

    // Loads the colour set and the ranges, then writes the models. 0, with nothing written, when
    // the cell file cannot be opened, the destination folder does not exist or the grid counts
    // are unusable; 0 also when some model file could not be written.
    unsigned char Build();

private:
    OVString m_strColorset;
    OVString m_strSrcDataPath;
    OVString m_strDestDataDir;
    int m_nGridNumZ;
    int m_nGridNumY;
    int m_nGridNumX;
    int m_nMaxFaceNumOneModel;
    OVRect2d m_rcBounds;
    double m_dMinZ, m_dMaxZ;
    double m_dMaxNoiseValue, m_dMinNoiseValue;
    OVArray<OVSNoiseColorItem> m_arrColorItems;
    int m_nOrgType;
    int m_nProjectID;
    OVPoint3d m_ptOrg;
    unsigned char m_bUseOrg;
    int m_nAltitudeMode;
};

} // namespace OVC
