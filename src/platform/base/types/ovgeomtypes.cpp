/*
 * Implements the arithmetic of the geometry and colour values, with care for empty, zero and
 * singular input. Rectangles and boxes treat emptiness as a state that merging skips over, but
 * they encode it differently: a rectangle by zeros, a box by inverted extremes. Matrices act on
 * row vectors, so products read from left to right and the rotation builders are laid out to match
 * MultiplyMatrix. Degenerate matrix requests fall back to the identity instead of reporting an
 * error.
 */
#include "ovgeomtypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace OVC {

// ---- OVRect2d ------------------------------------------------------------------------------

void OVRect2d::SetRect(double dLeft, double dTop, double dRight, double dBottom)
{
    left = dLeft;
    top = dTop;
    right = dRight;
    bottom = dBottom;
}

void OVRect2d::SetEmpty()
{
    left = top = right = bottom = 0.0;
}

unsigned char OVRect2d::IsEmpty() const
{
    // Written so that NaN edges count as empty too.
    return (right > left && top > bottom) ? 0 : 1;
}

void OVRect2d::Union(const OVRect2d& r)
{
    if (r.IsEmpty())
        return;
    // Copying is needed because an empty rectangle still has coordinates: taking minima and maxima
    // with (0, 0, 0, 0) would stretch the result to the origin.
    if (IsEmpty()) {
        *this = r;
        return;
    }
    left = std::min(left, r.left);
    bottom = std::min(bottom, r.bottom);
    right = std::max(right, r.right);
    top = std::max(top, r.top);
}

unsigned char OVRect2d::IntersectRect(const OVRect2d& r)
{
    // The inner edge wins on each side: (0, 10, 10, 0) and (5, 15, 20, 5) share (5, 10, 10, 5).
    // Rectangles that only touch give zero width or height, which counts as empty.
    OVRect2d out(std::max(left, r.left), std::min(top, r.top), std::min(right, r.right), std::max(bottom, r.bottom));
    // The operands are tested too, because std::max and std::min keep their first argument when
    // the second is NaN, so a NaN edge of r would not show in out.
    if (IsEmpty() || r.IsEmpty() || out.IsEmpty()) {
        SetEmpty();
        return 0;
    }
    *this = out;
    return 1;
}

void OVRect2d::Inflate(double d)
{
    if (IsEmpty())
        return;
    left -= d;
    right += d;
    bottom -= d;
    top += d;
    // A negative d shrinks the rectangle and can use it up: a width of 4 with d = -2 leaves 0,
    // which is reset to plain zeros.
    if (IsEmpty())
        SetEmpty();
}

void OVRect2d::Offset(double dx, double dy)
{
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
}

unsigned char OVRect2d::PtInRect(double x, double y, double dTolerance) const
{
    if (IsEmpty())
        return 0;
    // Edges are inclusive even without a tolerance, so a point on the border of two neighbouring
    // rectangles lies in both.
    return (x >= left - dTolerance && x <= right + dTolerance && y >= bottom - dTolerance && y <= top + dTolerance) ? 1
                                                                                                                    : 0;
}

unsigned char OVRect2d::Intersects(const OVRect2d& r) const
{
    // Works on a copy because IntersectRect overwrites the rectangle it is called on.
    OVRect2d tmp(*this);
    return tmp.IntersectRect(r);
}

// ---- OVVec3d / OVPoint3d --------------------------------------------------------------------

OVVec3d& OVVec3d::operator+=(const OVVec3d& v)
{
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
}

OVVec3d& OVVec3d::operator-=(const OVVec3d& v)
{
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
}

OVVec3d& OVVec3d::operator*=(double d)
{
    x *= d;
    y *= d;
    z *= d;
    return *this;
}

// Follows the right-hand order: (1, 0, 0) cross (0, 1, 0) is (0, 0, 1). Swapping the operands
// flips the sign.
OVVec3d OVVec3d::Cross(const OVVec3d& v) const
{
    return OVVec3d(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
}

double OVVec3d::Length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

double OVVec3d::Normalize()
{
    const double len = Length();
    // Also skips a NaN length, and components so small that their squares underflow to 0, such as
    // 1e-200.
    if (len > 0.0) {
        x /= len;
        y /= len;
        z /= len;
    }
    return len;
}

// The fourth column is not read and there is no division by w, so this suits affine matrices, not
// projections.
OVVec3d OVVec3d::MultiplyMatrix(const OVMatrix4d& mat) const
{
    const auto& m = mat.m;
    return OVVec3d(x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0],
                   x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1],
                   x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2]);
}

OVVec3d OVVec3d::MultiplyMatrixDir(const OVMatrix4d& mat) const
{
    const auto& m = mat.m;
    return OVVec3d(x * m[0][0] + y * m[1][0] + z * m[2][0],
                   x * m[0][1] + y * m[1][1] + z * m[2][1],
                   x * m[0][2] + y * m[1][2] + z * m[2][2]);
}

unsigned char OVPoint3d::IsEqual(const OVPoint3d& p, double dTolerance) const
{
    // The exact comparison lets equal values pass with a tolerance of 0, and equal infinities,
    // whose difference is NaN. A difference of exactly dTolerance is not close.
    auto close = [dTolerance](double a, double b) { return a == b || std::fabs(a - b) < dTolerance; };
    return (close(x, p.x) && close(y, p.y) && close(z, p.z)) ? 1 : 0;
}

OVPoint3d& OVPoint3d::operator+=(const OVVec3d& v)
{
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
}

OVPoint3d& OVPoint3d::operator-=(const OVVec3d& v)
{
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
}

// ---- OVBBox ---------------------------------------------------------------------------------

OVBBox::OVBBox()
{
    SetEmpty();
}

void OVBBox::SetExtents(const OVVec3d& vMin, const OVVec3d& vMax)
{
    m_vMin = vMin;
    m_vMax = vMax;
}

void OVBBox::SetEmpty()
{
    // With the minimum above every value and the maximum below, the first merged point becomes
    // both corners without a special case.
    const double big = std::numeric_limits<double>::max();
    m_vMin = OVVec3d(big, big, big);
    m_vMax = OVVec3d(-big, -big, -big);
}

// The comparison is strict, so a box holding a single point is not empty, unlike an OVRect2d of
// zero size.
unsigned char OVBBox::IsEmpty() const
{
    return (m_vMin.x > m_vMax.x || m_vMin.y > m_vMax.y || m_vMin.z > m_vMax.z) ? 1 : 0;
}

OVVec3d OVBBox::GetSize() const
{
    // Subtracting the corners of the default box would overflow to minus infinity.
    if (IsEmpty())
        return OVVec3d();
    return m_vMax - m_vMin;
}

void OVBBox::Merge(const OVBBox& box)
{
    // The inverted corners of an empty box, merged as points, would blow this box up to the whole
    // number range.
    if (box.IsEmpty())
        return;
    if (IsEmpty()) {
        *this = box;
        return;
    }
    Merge(box.m_vMin);
    Merge(box.m_vMax);
}

void OVBBox::Merge(const OVVec3d& v)
{
    m_vMin = OVVec3d(std::min(m_vMin.x, v.x), std::min(m_vMin.y, v.y), std::min(m_vMin.z, v.z));
    m_vMax = OVVec3d(std::max(m_vMax.x, v.x), std::max(m_vMax.y, v.y), std::max(m_vMax.z, v.z));
}

// ---- OVColor3 -------------------------------------------------------------------------------

const OVColor3 OVColor3::White(1.0f, 1.0f, 1.0f, 1.0f);

// Values are not clamped here, so 510 is stored as 2.0; GetAsRGBA clamps when it packs.
void OVColor3::SetValue4i(int nr, int ng, int nb, int na)
{
    r = static_cast<float>(nr) / 255.0f;
    g = static_cast<float>(ng) / 255.0f;
    b = static_cast<float>(nb) / 255.0f;
    a = static_cast<float>(na) / 255.0f;
}

namespace {
uint32_t ToByte(float f)
{
    // The argument order makes NaN come out as 0, since std::max keeps its first argument when the
    // comparison fails.
    const float c = std::min(1.0f, std::max(0.0f, f));
    // Rounding rather than truncating lets each byte survive FromRGBA followed by GetAsRGBA; 0.5
    // gives 127.5 and so 128.
    return static_cast<uint32_t>(std::lround(c * 255.0f));
}
} // namespace

uint32_t OVColor3::GetAsRGBA() const
{
    return ToByte(r) | (ToByte(g) << 8) | (ToByte(b) << 16) | (ToByte(a) << 24);
}

OVColor3 OVColor3::FromRGBA(uint32_t rgba)
{
    OVColor3 c;
    c.SetValue4i(static_cast<int>(rgba & 0xff), static_cast<int>((rgba >> 8) & 0xff),
                 static_cast<int>((rgba >> 16) & 0xff), static_cast<int>((rgba >> 24) & 0xff));
    return c;
}

// ---- OVMatrix4d -----------------------------------------------------------------------------

OVMatrix4d::OVMatrix4d()
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = (r == c) ? 1.0 : 0.0;
}

// Takes the values row by row, so the translation is read from elements 12 to 14.
OVMatrix4d::OVMatrix4d(const double adValues[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = adValues[r * 4 + c];
}

OVMatrix4d OVMatrix4d::operator*(const OVMatrix4d& b) const
{
    OVMatrix4d out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += m[r][k] * b.m[k][c];
            out.m[r][c] = s;
        }
    return out;
}

OVMatrix4d OVMatrix4d::Invert() const
{
    // Gauss-Jordan elimination with partial pivoting.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[r][c];
            // The right half starts as the identity and receives every row operation, so it holds
            // the inverse once the left half has become the identity.
            a[r][c + 4] = (r == c) ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        // The largest remaining entry becomes the pivot; this copes with a zero on the diagonal
        // and limits rounding errors.
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // No usable pivot means the matrix is singular. The caller cannot tell this identity from
        // a true inverse.
        if (std::fabs(a[pivot][col]) < 1e-300)
            return OVMatrix4d();
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(a[col][c], a[pivot][c]);
        const double inv = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            // The factor is saved first because the loop below turns a[r][col] itself into 0 on
            // the way.
            const double f = a[r][col];
            if (f != 0.0)
                for (int c = 0; c < 8; ++c)
                    a[r][c] -= f * a[col][c];
        }
    }
    OVMatrix4d out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a[r][c + 4];
    return out;
}

OVMatrix4d OVMatrix4d::Transpose() const
{
    OVMatrix4d out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = m[c][r];
    return out;
}

OVMatrix4d OVMatrix4d::Identity()
{
    return OVMatrix4d();
}

OVMatrix4d OVMatrix4d::Translation(double dx, double dy, double dz)
{
    OVMatrix4d out;
    out.m[3][0] = dx;
    out.m[3][1] = dy;
    out.m[3][2] = dz;
    return out;
}

OVMatrix4d OVMatrix4d::Scaling(double sx, double sy, double sz)
{
    OVMatrix4d out;
    out.m[0][0] = sx;
    out.m[1][1] = sy;
    out.m[2][2] = sz;
    return out;
}

// A positive angle turns y towards z; RotationY turns z towards x and RotationZ turns x towards y.
// RotationZ of a quarter turn maps (1, 0, 0) to (0, 1, 0).
OVMatrix4d OVMatrix4d::RotationX(double a)
{
    OVMatrix4d out;
    const double c = std::cos(a), s = std::sin(a);
    out.m[1][1] = c;
    out.m[1][2] = s;
    out.m[2][1] = -s;
    out.m[2][2] = c;
    return out;
}

OVMatrix4d OVMatrix4d::RotationY(double a)
{
    OVMatrix4d out;
    const double c = std::cos(a), s = std::sin(a);
    out.m[0][0] = c;
    out.m[0][2] = -s;
    out.m[2][0] = s;
    out.m[2][2] = c;
    return out;
}

OVMatrix4d OVMatrix4d::RotationZ(double a)
{
    OVMatrix4d out;
    const double c = std::cos(a), s = std::sin(a);
    out.m[0][0] = c;
    out.m[0][1] = s;
    out.m[1][0] = -s;
    out.m[1][1] = c;
    return out;
}

OVMatrix4d OVMatrix4d::RotationXYZ(double ax, double ay, double az)
{
    return RotationX(ax) * RotationY(ay) * RotationZ(az);
}

OVMatrix4d OVMatrix4d::ComputeRotateMatrix(const OVVec3d& vFrom, const OVVec3d& vTo)
{
    OVVec3d f = vFrom, t = vTo;
    if (f.Normalize() == 0.0 || t.Normalize() == 0.0)
        return OVMatrix4d();
    // Rounding can push the dot product of two unit vectors slightly past 1, so it is clamped to a
    // valid cosine.
    const double cosA = std::max(-1.0, std::min(1.0, f.Dot(t)));
    OVVec3d axis = f.Cross(t);
    // The cross product of unit vectors has the sine of the angle as its length; near 0 the
    // directions are parallel or opposite and give no usable axis.
    if (axis.Normalize() < 1e-12) {
        if (cosA > 0.0)
            return OVMatrix4d();
        // Opposite directions: turn half way round any axis perpendicular to f.
        axis = std::fabs(f.x) < 0.9 ? f.Cross(OVVec3d(1, 0, 0)) : f.Cross(OVVec3d(0, 1, 0));
        // The helper axis is chosen well away from f, so this product is not near zero, but it is
        // not of unit length yet.
        axis.Normalize();
    }
    // The positive root is right because the axis comes from f cross t, which keeps the angle
    // between 0 and half a turn.
    const double sinA = std::sqrt(std::max(0.0, 1.0 - cosA * cosA));
    const double k = 1.0 - cosA;
    const double x = axis.x, y = axis.y, z = axis.z;
    // Rodrigues' rotation for column vectors, stored transposed for row vectors.
    const double col[3][3] = {{cosA + x * x * k, x * y * k - z * sinA, x * z * k + y * sinA},
                              {y * x * k + z * sinA, cosA + y * y * k, y * z * k - x * sinA},
                              {z * x * k - y * sinA, z * y * k + x * sinA, cosA + z * z * k}};
    // Only the upper 3 x 3 part is replaced; the rest stays identity, so there is no translation.
    // From (1, 0, 0) to (0, 1, 0) the axis is (0, 0, 1), sinA is 1 and m[0][1] becomes 1, as in
    // RotationZ.
    OVMatrix4d out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = col[c][r];
    return out;
}

} // namespace OVC
