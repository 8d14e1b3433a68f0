#include "ovdatasetterrainaccessor.h"

#include "ovterraindataset.h"
#include "ovterraintilebag.h"
#include "ovtilesdata.h"

#include <cmath>
#include <vector>

namespace OVC {

namespace {

// Enough halvings to bring any finite double below 1.
const int kMaxHalvings = 2100;

// Whether x lies on [lo, hi] widened by the tolerance of the fill tests (as OVRect2d::PtInRect
// along one axis).
bool OnAxis(double x, double lo, double hi)
{
    const double dTolerance = 1e-10;
    return x >= lo - dTolerance && x <= hi + dTolerance;
}

int CountHalvings(double x)
{
    int n = 0;
    while (x > 1.0 && n < kMaxHalvings) {
        x /= 2.0;
        ++n;
    }
    return n;
}

} // namespace

OVDatasetTerrainAccessor::OVDatasetTerrainAccessor() : m_pDataset(nullptr) {}

OVDatasetTerrainAccessor::~OVDatasetTerrainAccessor()
{
    delete m_pDataset;
}

void OVDatasetTerrainAccessor::SetDataset(OVTerrainDataset* pDataset)
{
    if (pDataset != m_pDataset)
        delete m_pDataset;
    m_pDataset = pDataset;
}

short* OVDatasetTerrainAccessor::GetTerrainTile(int, int, int)
{
    return nullptr;
}

short* OVDatasetTerrainAccessor::GetTerrainTileData(int, int, int)
{
    return nullptr;
}

void OVDatasetTerrainAccessor::ClipToDataset()
{
    if (m_pDataset == nullptr)
        return;
    const OVRect2d rcBounds = m_pDataset->GetBounds();
    // A fill rectangle that misses the grid fills nothing, and its band, which would otherwise
    // blend towards edges at 0, is dropped with it.
    if (m_rcFilledIn.IntersectRect(rcBounds))
        m_rcSmoothRange.IntersectRect(rcBounds);
    else
        m_rcSmoothRange.SetEmpty();
}

void OVDatasetTerrainAccessor::SetRectFilledIn(const OVRect2d& rc)
{
    OVTerrainAccessor::SetRectFilledIn(rc);
    ClipToDataset();
}

void OVDatasetTerrainAccessor::SetSmoothRangeFilledIn(double dRange)
{
    OVTerrainAccessor::SetSmoothRangeFilledIn(dRange);
    ClipToDataset();
}

int OVDatasetTerrainAccessor::ComputeOrvaneStartLevel(int nPosts)
{
    if (m_pDataset == nullptr)
        return 100;
    const OVRect2d rc = m_pDataset->GetBounds();
    const double dExtent = rc.Width() > rc.Height() ? rc.Width() : rc.Height();
    const double x = 360.0 / (nPosts * dExtent);
    // A grid without extent (one post) or a post count of 0 has no start level of its own.
    if (!(dExtent > 0.0) || !std::isfinite(x) || !(x > 0.0))
        return 100;
    return CountHalvings(x);
}

int OVDatasetTerrainAccessor::ComputeOrvaneEndLevel(int nPosts)
{
    if (m_pDataset == nullptr)
        return 0;
    const OVRect2d rc = m_pDataset->GetBounds();
    double dCell = m_pDataset->GetWidth() > 0 ? rc.Width() / m_pDataset->GetWidth() : 0.0;
    // A one-column grid has no width: its row spacing gives the resolution instead.
    if (!(dCell > 0.0) && m_pDataset->GetHeight() > 0)
        dCell = rc.Height() / m_pDataset->GetHeight();
    const double x = (360.0 / nPosts) / dCell;
    if (!(dCell > 0.0) || !std::isfinite(x) || !(x > 0.0))
        return 0;
    return CountHalvings(x);
}

double OVDatasetTerrainAccessor::PostValue(double dLon, double dLat, double dFill, float fScale) const
{
    const OVRect2d& F = m_rcFilledIn;
    const OVRect2d& I = m_rcSmoothRange;
    const double s = m_dSmoothRangeFilledIn;
    if (F.PtInRect(dLon, dLat, 1e-10))
        return dFill;
    if (!I.PtInRect(dLon, dLat, 1e-10))
        return fScale * m_pDataset->GetValue(dLon, dLat);

    auto T = [this, fScale](double x, double y) { return fScale * static_cast<double>(m_pDataset->GetValue(x, y)); };
    if (dLon < F.left || dLon > F.right) {
        double k1 = 0.0, e = 0.0;
        if (dLon < F.left) {
            k1 = (F.left - dLon) / s;
            e = dFill + (T(I.left, dLat) - dFill) * k1;
        } else {
            k1 = (dLon - F.right) / s;
            e = dFill + (T(I.right, dLat) - dFill) * k1;
        }
        if (F.bottom < dLat && dLat < F.top)
            return e;
        double k2 = 0.0, n = 0.0;
        if (dLat >= F.top) {
            k2 = (dLat - F.top) / s;
            n = dFill + (T(dLon, I.top) - dFill) * k2;
        } else {
            k2 = (F.bottom - dLat) / s;
            n = dFill + (T(dLon, I.bottom) - dFill) * k2;
        }
        const double w = k1 / (k1 + k2);
        return w * e + (1.0 - w) * n;
    }
    if (dLat < F.bottom && F.left < dLon && dLon < F.right)
        return dFill + (T(dLon, I.bottom) - dFill) * (F.bottom - dLat) / s;
    if (dLat > F.top && F.left < dLon && dLon < F.right)
        return dFill + (T(dLon, I.top) - dFill) * (dLat - F.top) / s;
    return dFill;
}

OVTileSTerrain* OVDatasetTerrainAccessor::GetTerrainTileAt(int /*nLevel*/, double dNorth, double dSouth, double dWest,
                                                           double dEast, int nSize, float fScale)
{
    if (m_pDataset == nullptr)
        return nullptr;
    const OVRect2d B = m_pDataset->GetBounds();
    if (B.bottom > dNorth || B.top < dSouth || B.right < dWest || B.left > dEast)
        return nullptr;
    if (nSize < 2 || nSize > kMaxPostsPerSide)
        return nullptr;

    OVTileSTerrain* pTile = new OVTileSTerrain();
    short* pGrid = new short[static_cast<size_t>(nSize) * nSize]();
    pTile->SetScale(fScale);
    pTile->SetElevationData(pGrid);
    pTile->SetSampleSize(nSize);

    const double dx = (dEast - dWest) / (nSize - 1);
    const double dy = (dNorth - dSouth) / (nSize - 1);
    const OVPoint2d centre = m_rcFilledIn.CenterPoint();
    const double dFill = fScale * static_cast<double>(m_pDataset->GetValue(centre.x, centre.y));
    // The columns of the lattice, found once for all rows: their longitudes, their spans in the
    // grid and whether they meet the fill rectangle or its band. A post outside both takes the
    // grid's value straight away, as PostValue would give it; the others go through PostValue.
    const OVRect2d& F = m_rcFilledIn;
    const OVRect2d& I = m_rcSmoothRange;
    const bool bFill = !F.IsEmpty(), bBand = !I.IsEmpty();
    std::vector<double> lons(static_cast<size_t>(nSize));
    std::vector<OVTerrainDataset::AxisSpan> cols(static_cast<size_t>(nSize));
    std::vector<unsigned char> colFill(static_cast<size_t>(nSize)), colBand(static_cast<size_t>(nSize));
    double dLon = dWest;
    for (size_t j = 0; j < lons.size(); ++j, dLon += dx) {
        lons[j] = dLon;
        cols[j] = m_pDataset->GetColumnSpan(dLon);
        colFill[j] = bFill && OnAxis(dLon, F.left, F.right);
        colBand[j] = bBand && OnAxis(dLon, I.left, I.right);
    }
    double dMin = 9999.0, dMax = -9999.0;
    int k = 0;
    double dLat = dSouth;
    for (int i = 0; i < nSize; ++i, dLat += dy) {
        const OVTerrainDataset::AxisSpan row = m_pDataset->GetRowSpan(dLat);
        const bool bRowFill = OnAxis(dLat, F.bottom, F.top), bRowBand = OnAxis(dLat, I.bottom, I.top);
        for (size_t j = 0; j < lons.size(); ++j) {
            const double v = (bRowFill && colFill[j]) || (bRowBand && colBand[j])
                                 ? PostValue(lons[j], dLat, dFill, fScale)
                                 : static_cast<double>(fScale * m_pDataset->GetValue(cols[j], row));
            pGrid[k++] = OVTerrainTileBag::RoundToPost(v);
            if (v < dMin)
                dMin = v;
            if (v > dMax)
                dMax = v;
        }
    }
    pTile->SetMaxValue(dMax);
    pTile->SetMinValue(dMin);
    return pTile;
}

} // namespace OVC
