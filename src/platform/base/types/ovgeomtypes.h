// Geometry and colour value types of the platform: rectangles, points, vectors, boxes, colours
// and 4 x 4 matrices. All are plain values that own nothing.
//
// Geographic data: x is longitude and y latitude in degrees, z height in metres. OVRect2d holds
// (left, top, right, bottom) = (west, north, east, south). Earth-centred coordinates are y-up and
// matrices multiply row vectors (p' = p * M, translation in the last row).
#pragma once
#include "ovexport.h"

#include <cstdint>

namespace OVC {

class OVAPI OVPoint2d
{
public:
    OVPoint2d() = default;
    OVPoint2d(double dx, double dy) : x(dx), y(dy) {}
    double x = 0.0;
    double y = 0.0;
};

// Rectangle; empty when right <= left or top <= bottom. The default rectangle (0, 0, 0, 0) is empty.
class OVAPI OVRect2d
{
public:
    OVRect2d() = default;
    OVRect2d(double dLeft, double dTop, double dRight, double dBottom)
        : left(dLeft), top(dTop), right(dRight), bottom(dBottom) {}

    void SetRect(double dLeft, double dTop, double dRight, double dBottom);
    void SetEmpty();
    unsigned char IsEmpty() const;
    double Width() const { return right - left; }
    double Height() const { return top - bottom; }
    OVPoint2d CenterPoint() const { return OVPoint2d((left + right) / 2.0, (top + bottom) / 2.0); }

    // Grows this rectangle to hold r; an empty operand contributes nothing.
    void Union(const OVRect2d& r);
    // Keeps the common part; when there is none the rectangle becomes empty. Returns 1 when not empty.
    unsigned char IntersectRect(const OVRect2d& r);
    // Widens every edge by d; an empty rectangle stays empty.
    void Inflate(double d);
    void Offset(double dx, double dy);
    // 1 when (x, y) lies inside or on the edges widened by dTolerance; never for an empty rectangle.
    unsigned char PtInRect(double x, double y, double dTolerance = 0.0) const;
    // 1 when the two rectangles share a part of positive area.
    unsigned char Intersects(const OVRect2d& r) const;

    bool operator==(const OVRect2d& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const OVRect2d& r) const { return !(*this == r); }

    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

class OVMatrix4d;

class OVAPI OVVec3d
{
public:
    OVVec3d() = default;
    OVVec3d(double dx, double dy, double dz) : x(dx), y(dy), z(dz) {}

    OVVec3d operator+(const OVVec3d& v) const { return OVVec3d(x + v.x, y + v.y, z + v.z); }
    OVVec3d operator-(const OVVec3d& v) const { return OVVec3d(x - v.x, y - v.y, z - v.z); }
    OVVec3d operator-() const { return OVVec3d(-x, -y, -z); }
    OVVec3d operator*(double d) const { return OVVec3d(x * d, y * d, z * d); }
    OVVec3d operator/(double d) const { return OVVec3d(x / d, y / d, z / d); }
    OVVec3d& operator+=(const OVVec3d& v);
    OVVec3d& operator-=(const OVVec3d& v);
    OVVec3d& operator*=(double d);
    bool operator==(const OVVec3d& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const OVVec3d& v) const { return !(*this == v); }

    double Dot(const OVVec3d& v) const { return x * v.x + y * v.y + z * v.z; }
    OVVec3d Cross(const OVVec3d& v) const;
    double Length() const;
    // Scales to length 1; a zero vector is left unchanged. Returns the length before.
    double Normalize();
    // The point (x, y, z, 1) times the matrix, as a row vector.
    OVVec3d MultiplyMatrix(const OVMatrix4d& m) const;
    // The direction (x, y, z, 0) times the matrix: rotation and scale, no translation.
    OVVec3d MultiplyMatrixDir(const OVMatrix4d& m) const;

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline OVVec3d operator*(double d, const OVVec3d& v) { return v * d; }

class OVAPI OVPoint3d
{
public:
    OVPoint3d() = default;
    OVPoint3d(double dx, double dy, double dz) : x(dx), y(dy), z(dz) {}
    explicit OVPoint3d(const OVVec3d& v) : x(v.x), y(v.y), z(v.z) {}

    // Equal when every coordinate differs by less than dTolerance (or by nothing).
    unsigned char IsEqual(const OVPoint3d& p, double dTolerance) const;
    bool operator==(const OVPoint3d& p) const { return x == p.x && y == p.y && z == p.z; }
    bool operator!=(const OVPoint3d& p) const { return !(*this == p); }

    OVVec3d operator-(const OVPoint3d& p) const { return OVVec3d(x - p.x, y - p.y, z - p.z); }
    OVPoint3d operator+(const OVVec3d& v) const { return OVPoint3d(x + v.x, y + v.y, z + v.z); }
    OVPoint3d operator-(const OVVec3d& v) const { return OVPoint3d(x - v.x, y - v.y, z - v.z); }
    OVPoint3d& operator+=(const OVVec3d& v);
    OVPoint3d& operator-=(const OVVec3d& v);
    OVVec3d ToVec() const { return OVVec3d(x, y, z); }

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Axis-aligned 3-D box. The default box is empty; merging an empty box changes nothing.
class OVAPI OVBBox
{
public:
    OVBBox();
    OVBBox(const OVVec3d& vMin, const OVVec3d& vMax) { SetExtents(vMin, vMax); }

    void SetExtents(const OVVec3d& vMin, const OVVec3d& vMax);
    void SetEmpty();
    unsigned char IsEmpty() const;
    const OVVec3d& GetMin() const { return m_vMin; }
    const OVVec3d& GetMax() const { return m_vMax; }
    OVVec3d GetCenter() const { return (m_vMin + m_vMax) / 2.0; }
    OVVec3d GetSize() const;
    void Merge(const OVBBox& box);
    void Merge(const OVVec3d& v);

private:
    OVVec3d m_vMin;
    OVVec3d m_vMax;
};

// Geographic rectangle in degrees with a height range in metres.
class OVAPI OVGeoBBox
{
public:
    OVGeoBBox() = default;
    OVGeoBBox(const OVRect2d& rcBounds, double dMinZ, double dMaxZ)
        : m_rcBounds(rcBounds), m_dMinZ(dMinZ), m_dMaxZ(dMaxZ) {}

    const OVRect2d& GetGeoBounds() const { return m_rcBounds; }
    OVRect2d& GetGeoBounds() { return m_rcBounds; }
    void SetGeoBounds(const OVRect2d& rc) { m_rcBounds = rc; }
    double GetMinZ() const { return m_dMinZ; }
    double GetMaxZ() const { return m_dMaxZ; }
    void SetMinZ(double d) { m_dMinZ = d; }
    void SetMaxZ(double d) { m_dMaxZ = d; }

private:
    OVRect2d m_rcBounds;
    double m_dMinZ = 0.0;
    double m_dMaxZ = 0.0;
};

// Colour as four floats in [0, 1]; the default is opaque white.
class OVAPI OVColor3
{
public:
    OVColor3() = default;
    OVColor3(float fr, float fg, float fb, float fa = 1.0f) : r(fr), g(fg), b(fb), a(fa) {}

    // Components 0-255, stored as value / 255.
    void SetValue4i(int nr, int ng, int nb, int na);
    // Packed as bytes R, G, B, A in memory order: r | g << 8 | b << 16 | a << 24.
    uint32_t GetAsRGBA() const;
    static OVColor3 FromRGBA(uint32_t rgba);

    bool operator==(const OVColor3& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }

    static const OVColor3 White;

    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
};

// 4 x 4 matrix for row vectors: p' = p * M, so the translation sits in row 3 and a product
// A * B applies A first. RotationXYZ(ax, ay, az) = Rx(ax) * Ry(ay) * Rz(az); the rows of
// RotationXYZ(-lat, lon, 0) are the east, north and up vectors at (lon, lat) of the y-up frame.
class OVAPI OVMatrix4d
{
public:
    OVMatrix4d(); // identity
    OVMatrix4d(const double adValues[16]);

    double& operator()(int nRow, int nCol) { return m[nRow][nCol]; }
    double operator()(int nRow, int nCol) const { return m[nRow][nCol]; }
    OVMatrix4d operator*(const OVMatrix4d& b) const;

    // The inverse; a singular matrix gives the identity.
    OVMatrix4d Invert() const;
    OVMatrix4d Transpose() const;

    static OVMatrix4d Identity();
    static OVMatrix4d Translation(double dx, double dy, double dz);
    static OVMatrix4d Scaling(double sx, double sy, double sz);
    // Rotations by an angle in radians about one axis, in row-vector form.
    static OVMatrix4d RotationX(double a);
    static OVMatrix4d RotationY(double a);
    static OVMatrix4d RotationZ(double a);
    static OVMatrix4d RotationXYZ(double ax, double ay, double az);
    // The rotation that turns direction vFrom onto direction vTo (both need not be unit length).
    static OVMatrix4d ComputeRotateMatrix(const OVVec3d& vFrom, const OVVec3d& vTo);

    double m[4][4];
};

} // namespace OVC
