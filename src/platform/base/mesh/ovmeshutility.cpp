#include "ovmeshutility.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace OVC {

namespace {

struct RingVertex
{
    double x;
    double y;
    unsigned short nIndex; // position in the caller's ring
};

bool SamePlace(const RingVertex& a, const RingVertex& b)
{
    return a.x == b.x && a.y == b.y;
}

// (b - a) x (c - a): positive when a, b, c turn counter-clockwise.
double Cross(const RingVertex& a, const RingVertex& b, const RingVertex& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Inside or on the edges of the counter-clockwise triangle a, b, c.
bool InTriangle(const RingVertex& p, const RingVertex& a, const RingVertex& b, const RingVertex& c, double dEps)
{
    return Cross(a, b, p) >= -dEps && Cross(b, c, p) >= -dEps && Cross(c, a, p) >= -dEps;
}

// The ring without consecutive repeats (the closing repeat included), in the caller's order.
std::vector<RingVertex> DistinctRing(const OVPoint3d* pPoints, int nCount)
{
    std::vector<RingVertex> ring;
    ring.reserve(static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i) {
        const RingVertex v{pPoints[i].x, pPoints[i].y, static_cast<unsigned short>(i)};
        if (!ring.empty() && SamePlace(ring.back(), v)) {
            continue;
        }
        ring.push_back(v);
    }
    while (ring.size() > 1 && SamePlace(ring.back(), ring.front())) {
        ring.pop_back();
    }
    return ring;
}

double RingExtent(const std::vector<RingVertex>& ring)
{
    double dMinX = ring[0].x, dMaxX = ring[0].x, dMinY = ring[0].y, dMaxY = ring[0].y;
    for (const RingVertex& v : ring) {
        dMinX = std::min(dMinX, v.x);
        dMaxX = std::max(dMaxX, v.x);
        dMinY = std::min(dMinY, v.y);
        dMaxY = std::max(dMaxY, v.y);
    }
    return std::max(dMaxX - dMinX, dMaxY - dMinY);
}

// Taken about the first point, so that rings far from the origin keep their precision.
double RingArea2(const std::vector<RingVertex>& ring)
{
    double dSum = 0.0;
    for (size_t i = 1; i + 1 < ring.size(); ++i) {
        dSum += Cross(ring[0], ring[i], ring[i + 1]);
    }
    return dSum;
}

// Ear clipping over a counter-clockwise ring held as a circular linked list.
class EarClipper
{
public:
    EarClipper(const std::vector<RingVertex>& ring, double dEps) : m_ring(ring), m_dEps(dEps)
    {
        const int n = static_cast<int>(ring.size());
        m_prev.resize(static_cast<size_t>(n));
        m_next.resize(static_cast<size_t>(n));
        m_removed.assign(static_cast<size_t>(n), 0);
        m_listed.assign(static_cast<size_t>(n), 0);
        for (int i = 0; i < n; ++i) {
            m_prev[static_cast<size_t>(i)] = (i + n - 1) % n;
            m_next[static_cast<size_t>(i)] = (i + 1) % n;
        }
        m_nRemaining = n;
    }

    std::vector<unsigned short> Run()
    {
        std::vector<unsigned short> out;
        out.reserve(3 * m_ring.size());
        DropFlatCorners();
        CollectReflex();
        int i = m_nFirst;
        int nWithoutEar = 0;
        while (m_nRemaining > 3) {
            const int p = Prev(i), q = Next(i);
            const double dTurn = Cross(At(p), At(i), At(q));
            if (std::fabs(dTurn) <= m_dEps) {
                // Collinear or a zero-width spike: it adds no area. Its neighbours may turn
                // differently now.
                RemoveCorner(i);
                i = p;
                nWithoutEar = 0;
                continue;
            }
            if (dTurn > 0 && IsEar(p, i, q)) {
                Emit(out, p, i, q);
                RemoveCorner(i);
                i = q;
                nWithoutEar = 0;
                continue;
            }
            i = q;
            if (++nWithoutEar > m_nRemaining) {
                // No clean ear: the ring touches or crosses itself. Clip the sharpest convex
                // corner so that the rest still gets covered.
                const int j = MostConvex();
                if (j < 0) {
                    break;
                }
                Emit(out, Prev(j), j, Next(j));
                i = Next(j);
                RemoveCorner(j);
                nWithoutEar = 0;
            }
        }
        if (m_nRemaining == 3 && Cross(At(Prev(i)), At(i), At(Next(i))) > m_dEps) {
            Emit(out, Prev(i), i, Next(i));
        }
        return out;
    }

private:
    const RingVertex& At(int i) const { return m_ring[static_cast<size_t>(i)]; }
    int Prev(int i) const { return m_prev[static_cast<size_t>(i)]; }
    int Next(int i) const { return m_next[static_cast<size_t>(i)]; }

    void Remove(int i)
    {
        const int p = Prev(i), q = Next(i);
        m_next[static_cast<size_t>(p)] = q;
        m_prev[static_cast<size_t>(q)] = p;
        m_removed[static_cast<size_t>(i)] = 1;
        if (i == m_nFirst) {
            m_nFirst = q;
        }
        --m_nRemaining;
    }

    // Removes the corner; its neighbours now turn differently and may have become reflex.
    void RemoveCorner(int i)
    {
        const int p = Prev(i), q = Next(i);
        Remove(i);
        MayBeReflex(p);
        MayBeReflex(q);
    }

    // Collinear corners and zero-width spikes go first, in one pass: they add no area, and each
    // would otherwise cost a scan of the ring when it is met during clipping (rings with long
    // runs of collinear points are common where edges were densified).
    void DropFlatCorners()
    {
        int i = m_nFirst;
        int nSinceRemoval = 0;
        while (m_nRemaining > 3 && nSinceRemoval < m_nRemaining) {
            const int p = Prev(i);
            if (std::fabs(Cross(At(p), At(i), At(Next(i)))) <= m_dEps) {
                Remove(i);
                i = p;
                nSinceRemoval = 0;
            } else {
                i = Next(i);
                ++nSinceRemoval;
            }
        }
    }

    // Only corners that do not turn counter-clockwise can lie inside an ear, so the ear test scans
    // just these. A corner changes its turn only when a neighbour goes (RemoveCorner).
    void CollectReflex()
    {
        int i = m_nFirst;
        for (int k = 0; k < m_nRemaining; ++k, i = Next(i)) {
            MayBeReflex(i);
        }
    }

    void MayBeReflex(int i)
    {
        const size_t k = static_cast<size_t>(i);
        if (!m_removed[k] && !m_listed[k] && Cross(At(Prev(i)), At(i), At(Next(i))) <= m_dEps) {
            m_listed[k] = 1;
            m_reflex.push_back(i);
        }
    }

    void Emit(std::vector<unsigned short>& out, int a, int b, int c) const
    {
        out.push_back(At(a).nIndex);
        out.push_back(At(b).nIndex);
        out.push_back(At(c).nIndex);
    }

    // No other remaining corner that turns inwards lies in the triangle p, i, q.
    bool IsEar(int p, int i, int q) const
    {
        const RingVertex &a = At(p), &b = At(i), &c = At(q);
        for (const int r : m_reflex) {
            if (m_removed[static_cast<size_t>(r)] || r == p || r == i || r == q) {
                continue;
            }
            const RingVertex& v = At(r);
            if (SamePlace(v, a) || SamePlace(v, b) || SamePlace(v, c)) {
                continue;
            }
            if (Cross(At(Prev(r)), v, At(Next(r))) > m_dEps) {
                continue; // convex corners cannot lie inside an ear
            }
            if (InTriangle(v, a, b, c, m_dEps)) {
                return false;
            }
        }
        return true;
    }

    int MostConvex() const
    {
        int nBest = -1;
        double dBest = m_dEps;
        int i = m_nFirst;
        for (int k = 0; k < m_nRemaining; ++k, i = Next(i)) {
            const double d = Cross(At(Prev(i)), At(i), At(Next(i)));
            if (d > dBest) {
                dBest = d;
                nBest = i;
            }
        }
        return nBest;
    }

    const std::vector<RingVertex>& m_ring;
    double m_dEps;
    std::vector<int> m_prev;
    std::vector<int> m_next;
    std::vector<unsigned char> m_removed;
    std::vector<unsigned char> m_listed; // in m_reflex already
    std::vector<int> m_reflex; // may hold removed or no longer reflex corners: checked on use
    int m_nFirst = 0;          // a corner that is still in the ring
    int m_nRemaining = 0;
};

} // namespace

unsigned char OVMeshUtility::PolygonTriangulate(const OVPoint3d* pPoints, int nCount, unsigned short*& rpIndexes,
                                                int& rnIndexCount)
{
    rpIndexes = nullptr;
    rnIndexCount = 0;
    if (pPoints == nullptr || nCount < 3 || nCount > kMaxRingPoints) {
        return 0;
    }
    std::vector<RingVertex> ring = DistinctRing(pPoints, nCount);
    if (ring.size() < 3) {
        return 0;
    }
    const double dExtent = RingExtent(ring);
    const double dArea2 = RingArea2(ring);
    // Relative tolerances: the coordinates may be metres or geocentric millions of metres.
    const double dScale = dExtent * dExtent;
    if (!(dExtent > 0.0) || !std::isfinite(dArea2) || !(std::fabs(dArea2) > dScale * 1e-12)) {
        return 0;
    }
    if (dArea2 < 0.0) {
        std::reverse(ring.begin(), ring.end());
    }
    const std::vector<unsigned short> indexes = EarClipper(ring, dScale * 1e-14).Run();
    if (indexes.empty()) {
        return 0;
    }
    rpIndexes = new unsigned short[indexes.size()];
    std::copy(indexes.begin(), indexes.end(), rpIndexes);
    rnIndexCount = static_cast<int>(indexes.size());
    return 1;
}

namespace {

OVVec3d VertexAt(const float* pVertices, size_t i)
{
    return OVVec3d(pVertices[3 * i], pVertices[3 * i + 1], pVertices[3 * i + 2]);
}

float* NormalisedCopy(const std::vector<OVVec3d>& normals)
{
    float* pOut = new float[3 * normals.size()];
    for (size_t i = 0; i < normals.size(); ++i) {
        OVVec3d n = normals[i];
        n.Normalize();
        pOut[3 * i] = static_cast<float>(n.x);
        pOut[3 * i + 1] = static_cast<float>(n.y);
        pOut[3 * i + 2] = static_cast<float>(n.z);
    }
    return pOut;
}

} // namespace

float* OVMeshUtility::ComputerSmoothNormals(const float* pVertices, const unsigned short* pIndexes, int nVertexCount,
                                            int nIndexCount, int nWeightMode, int nOpType)
{
    if (pVertices == nullptr || pIndexes == nullptr || nVertexCount <= 0 || nIndexCount < 3 || nOpType != 4) {
        return nullptr;
    }
    const size_t nVertices = static_cast<size_t>(nVertexCount);
    std::vector<OVVec3d> sums(nVertices);
    for (int t = 0; t + 2 < nIndexCount; t += 3) {
        const size_t a = pIndexes[t], b = pIndexes[t + 1], c = pIndexes[t + 2];
        if (a >= nVertices || b >= nVertices || c >= nVertices) {
            continue;
        }
        const OVVec3d va = VertexAt(pVertices, a);
        OVVec3d n = (VertexAt(pVertices, b) - va).Cross(VertexAt(pVertices, c) - va);
        if (nWeightMode == 0) {
            n.Normalize();
        }
        sums[a] += n;
        sums[b] += n;
        sums[c] += n;
    }
    return NormalisedCopy(sums);
}

float* OVMeshUtility::ComputeFlatNormals(const float* pVertices, int nVertexCount)
{
    if (pVertices == nullptr || nVertexCount < 3) {
        return nullptr;
    }
    const size_t nVertices = static_cast<size_t>(nVertexCount);
    std::vector<OVVec3d> normals(nVertices);
    for (size_t t = 0; t + 2 < nVertices; t += 3) {
        const OVVec3d va = VertexAt(pVertices, t);
        const OVVec3d n = (VertexAt(pVertices, t + 1) - va).Cross(VertexAt(pVertices, t + 2) - va);
        normals[t] = normals[t + 1] = normals[t + 2] = n;
    }
    return NormalisedCopy(normals);
}

double OVMeshUtility::SignedArea2(const OVPoint3d* pPoints, int nCount)
{
    if (pPoints == nullptr || nCount < 3) {
        return 0.0;
    }
    const OVPoint3d& o = pPoints[0];
    double dSum = 0.0;
    for (int i = 1; i + 1 < nCount; ++i) {
        const OVPoint3d& a = pPoints[i];
        const OVPoint3d& b = pPoints[i + 1];
        dSum += (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    }
    return dSum;
}

} // namespace OVC
