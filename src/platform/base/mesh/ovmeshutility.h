// OVMeshUtility: the mesh helpers of the model generators: triangulation of a planar ring and
// vertex normals. Static functions only. Arrays they return are allocated with new[] and belong
// to the caller, who usually hands them on to an OVSimpleMesh.
#pragma once
#include "ovexport.h"
#include "ovgeomtypes.h"

namespace OVC {

class OVAPI OVMeshUtility
{
public:
    // Largest number of points a triangulated ring may have: its indices must stay below 65535,
    // the value that glTF readers take as a primitive restart.
    static constexpr int kMaxRingPoints = 65535;

    // Triangulates the ring pPoints[0..nCount-1] in its x-y plane by ear clipping; concave rings
    // are fine. The ring may be closed (last point repeating the first) and may repeat points
    // consecutively; such duplicates and collinear points get no triangle of their own. Triangles
    // are wound counter-clockwise seen from +z whatever the ring's own orientation. On success
    // rpIndexes is a new[] list of 3 indices per triangle into 0..nCount-1 and rnIndexCount its
    // length. Fails (0, rpIndexes null, rnIndexCount 0) for a null ring, fewer than 3 distinct
    // points, a ring of zero area or more than kMaxRingPoints points.
    static unsigned char PolygonTriangulate(const OVPoint3d* pPoints, int nCount, unsigned short*& rpIndexes,
                                            int& rnIndexCount);

    // Vertex normals of an indexed triangle list: each vertex gets the normalised sum of the
    // normals (right-hand rule, counter-clockwise front) of the triangles that use it.
    // nWeightMode 1 weights every triangle by its area, 0 counts every triangle once; nOpType
    // must be 4 (triangle lists). Triangles with an index past the vertices are skipped; a vertex
    // that no proper triangle uses gets (0, 0, 0). Returns a new[] array of 3 floats per vertex,
    // or null when the input is unusable.
    static float* ComputerSmoothNormals(const float* pVertices, const unsigned short* pIndexes, int nVertexCount,
                                        int nIndexCount, int nWeightMode, int nOpType);

    // One normal per triangle, repeated on its three vertices, for an unindexed triangle list
    // (vertices 3k, 3k+1, 3k+2 form triangle k). Returns a new[] array of 3 floats per vertex
    // or null for unusable input.
    static float* ComputeFlatNormals(const float* pVertices, int nVertexCount);

    // Twice the signed area of the ring in its x-y plane: positive when it runs counter-clockwise.
    static double SignedArea2(const OVPoint3d* pPoints, int nCount);
};

} // namespace OVC
