// OVNoiseModelGrid: sorts coloured noise cells into a regular X x Y x Z grid of buckets over the
// data's extent and fills one model per bucket. A bucket's model is saved and replaced by an
// empty one whenever it reaches the face limit, and saved once more by Save; files are named
// "<folder>/<ix>_<iy>_<iz>_<number>.qcm". Models are placed (CalcOrgModelCoord) just before
// they are saved.
//
// The grid owns its buckets (OVNoiseModelGridItem) and each bucket owns its model; Release and
// the destructor delete them all. The caller keeps the point arrays it hands in. A grid cannot
// be copied.
#pragma once
#include "ovarray.h"
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovstring.h"

#include <cstdint>

namespace OVC {

class OVGeoModel;
class OVSimpleMesh;

class OVAPI OVNoiseModelGridItem
{
public:
    OVNoiseModelGridItem();
    ~OVNoiseModelGridItem();
    OVNoiseModelGridItem(const OVNoiseModelGridItem&) = delete;
    // Copies both fields: the model pointer then has two holders, so only use it on an item
    // that gives its model up.
    OVNoiseModelGridItem& operator=(const OVNoiseModelGridItem& other);

    OVGeoModel* m_pModel;   // owned
    int m_nSavedCount;      // models already saved for the bucket: the number of the next file
};

class OVAPI OVNoiseModelGrid
{
public:
    // Largest bucket table SetSize accepts; larger grids (and counts below 1) give no table.
    static constexpr int64_t kMaxBuckets = int64_t(1) << 22;
    // Room for vertices a new bucket mesh's arrays start with; they double whenever full.
    static constexpr unsigned int kGrowVertices = 36;

    OVNoiseModelGrid();
    ~OVNoiseModelGrid();
    OVNoiseModelGrid(const OVNoiseModelGrid&) = delete;
    OVNoiseModelGrid& operator=(const OVNoiseModelGrid&) = delete;

    // Releases the buckets, then sizes the grid. Counts below 1 or a table of more than
    // kMaxBuckets entries leave the grid without buckets (every cell is then ignored).
    void SetSize(int nNumX, int nNumY, int nNumZ, const OVRect2d& rcBounds, double dMaxZ, double dMinZ,
                 int nMaxFaces);
    void SetSaveDir(const OVString& strDir) { m_strSaveDir = strDir; }
    // A negative limit never flushes; 0 saves every cell as a model of its own.
    void SetMaxFaceNumOneModel(int nMaxFaces) { m_nMaxFaceNumOneModel = nMaxFaces; }
    // Deletes every bucket and its model; the table becomes empty.
    void Release();

    // Adds one cell: pnts[0..3] are its corners in order round the cell, every point of the
    // array widens its box. Cells whose points (less dataCenter) no float can hold are ignored.
    void AddRectangle(OVArray<OVPoint3d>& pnts, const OVColor3& color, int altitudeMode, const OVPoint3d& dataCenter,
                      const OVPoint3d& org, unsigned char bUseOrg, int projectID);
    // Appends one vertex to a mesh made by AddRectangle.
    void AddPoint(OVSimpleMesh* mesh, const OVPoint3d& point, const OVVec3d& normal, const OVColor3& color);
    // Places and saves the model of every bucket that has one; the models stay. 0 when a file
    // could not be written (the others are still written).
    unsigned char Save(int altitudeMode, const OVPoint3d& dataCenter, unsigned char bUseOrg, const OVPoint3d& org,
                       int projectID);
    // Re-centres the model on its box centre and places it: with a projection and no origin its
    // x, y become a local east/north frame on the sphere; see docs/formats.md for the fields.
    void CalcOrgModelCoord(int altitudeMode, const OVPoint3d& dataCenter, unsigned char bUseOrg, const OVPoint3d& org,
                           OVGeoModel* model, int projectID);

    // 1 once a flush (AddRectangle) or Save could not write its file.
    unsigned char HasSaveFailed() const { return m_bSaveFailed; }
    // The bucket table, entry ix + X * (iy + Y * iz); null entries are unused buckets.
    const OVArray<OVNoiseModelGridItem*>& GetItems() const { return m_arrItems; }
    // The bucket index of a point along each axis, clamped into the grid.
    void GetBucketIndex(const OVVec3d& v, int& ix, int& iy, int& iz) const;

private:
    OVString ModelPath(int ix, int iy, int iz, int nNumber) const;
    unsigned char SaveModel(const OVString& strPath, int altitudeMode, const OVPoint3d& dataCenter,
                            unsigned char bUseOrg, const OVPoint3d& org, OVGeoModel* model, int projectID);
    unsigned char ToLocalFrame(int altitudeMode, const OVPoint3d& dataCenter, const OVPoint3d& ptCurModelPos,
                               OVGeoModel* model, OVVec3d& vNewMin, OVVec3d& vNewMax);
    static OVSimpleMesh* NewBucketMesh();

    OVString m_strSaveDir;
    int m_nMaxFaceNumOneModel;
    OVArray<OVNoiseModelGridItem*> m_arrItems;
    OVRect2d m_rcBounds;
    double m_dMaxZ, m_dMinZ;
    double m_dCellWidth, m_dCellHeight, m_dCellDepth;
    int m_nNumX, m_nNumY, m_nNumZ;
    unsigned char m_bSaveFailed;
};

} // namespace OVC
