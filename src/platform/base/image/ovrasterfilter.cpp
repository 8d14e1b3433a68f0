/*
 * Computes each destination pixel as a weighted mean of source pixels, with the weights worked out
 * separately for columns and rows. BuildAxis turns one axis into a list of taps per destination
 * position; Resample builds one list for the columns and one for the rows, then multiplies a row
 * weight by a column weight for each source pixel that contributes. Taps need not add up to 1,
 * because Resample divides by the weight it gathered. Reduce2x2 takes no taps: it is an integer
 * path for exact halving whose bytes have to stay equal to those of Resample with Box, so a change
 * of rounding in one must be made in the other.
 */
#include "ovrasterfilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace OVC {

namespace {

// One source sample that contributes to a destination position along one axis.
struct Tap
{
    int nIndex;
    // Not normalised: the box taps of one position add up to nSrc / nDst (2.5 when 5 pixels become
    // 2), those of the other filters to 1.
    double dWeight;
};

// The taps of every destination position along one axis, as offsets into one flat list.
struct AxisTaps
{
    std::vector<Tap> taps;
    // Has one entry more than there are positions, so the last position finds its end like the
    // others.
    std::vector<size_t> first; // taps of position i are taps[first[i]] .. taps[first[i + 1] - 1]
};

// Maps the destination centre into the source: from 4 to 2 pixels, position 0 gives 0.5 * 4 / 2 =
// 1 and position 1 gives 3.
void AddNearestTaps(AxisTaps& axis, int nSrc, int nDst, int i)
{
    int s = static_cast<int>((i + 0.5) * nSrc / nDst);
    axis.taps.push_back({std::min(std::max(s, 0), nSrc - 1), 1.0});
}

// Subtracting 0.5 measures from source centres instead of edges. From 2 to 4 pixels, position 1
// gives 1.5 * 2 / 4 - 0.5 = 0.25, so source 0 weighs 0.75 and source 1 weighs 0.25; position 0
// gives -0.25, which is clamped to 0 and repeats the edge pixel.
void AddBilinearTaps(AxisTaps& axis, int nSrc, int nDst, int i)
{
    double s = (i + 0.5) * nSrc / nDst - 0.5;
    s = std::min(std::max(s, 0.0), static_cast<double>(nSrc - 1));
    const int i0 = static_cast<int>(std::floor(s));
    const int i1 = std::min(i0 + 1, nSrc - 1);
    const double f = s - i0;
    axis.taps.push_back({i0, 1.0 - f});
    // No second tap at the last source pixel or exactly on a centre, where it would repeat a pixel
    // or weigh nothing.
    if (i1 != i0 && f > 0.0)
        axis.taps.push_back({i1, f});
}

// Area coverage of destination cell i over the source cells (scaling down or equal).
void AddBoxTaps(AxisTaps& axis, int nSrc, int nDst, int i)
{
    // From 5 to 2 pixels, cell 0 covers 0 to 2.5 and takes sources 0 and 1 with weight 1 and
    // source 2 with 0.5; cell 1 takes the other half of source 2, then 3 and 4.
    const double dStart = static_cast<double>(i) * nSrc / nDst;
    const double dEnd = static_cast<double>(i + 1) * nSrc / nDst;
    const int nFirst = static_cast<int>(std::floor(dStart));
    // The upper limit keeps the index inside the source should dEnd be rounded slightly past nSrc.
    const int nLast = std::min(static_cast<int>(std::ceil(dEnd)) - 1, nSrc - 1);
    for (int s = nFirst; s <= nLast; ++s) {
        const double w = std::min(dEnd, s + 1.0) - std::max(dStart, static_cast<double>(s));
        // Drops slivers that come from rounding rather than from real coverage.
        if (w > 1e-12)
            axis.taps.push_back({s, w});
    }
}

// The filter is chosen per axis: a Box call that shrinks the width and grows the height averages
// columns and interpolates rows.
AxisTaps BuildAxis(int nSrc, int nDst, OVRasterFilter::Type eType)
{
    AxisTaps axis;
    axis.first.reserve(static_cast<size_t>(nDst) + 1);
    for (int i = 0; i < nDst; ++i) {
        axis.first.push_back(axis.taps.size());
        // An unchanged axis is copied one to one whatever the filter.
        if (nSrc == nDst)
            axis.taps.push_back({i, 1.0});
        else if (eType == OVRasterFilter::Nearest)
            AddNearestTaps(axis, nSrc, nDst, i);
        else if (eType == OVRasterFilter::Box && nDst < nSrc)
            AddBoxTaps(axis, nSrc, nDst, i);
        else
            AddBilinearTaps(axis, nSrc, nDst, i);
    }
    axis.first.push_back(axis.taps.size());
    return axis;
}

// Rounds halves up (2.5 becomes 3) and clamps before the cast, since converting a double outside
// the byte range is undefined.
unsigned char ToByte(double v)
{
    const double r = std::floor(v + 0.5);
    return static_cast<unsigned char>(r < 0.0 ? 0.0 : (r > 255.0 ? 255.0 : r));
}

} // namespace

unsigned char OVRasterFilter::Resample(const unsigned char* pSrc, int nSrcWidth, int nSrcHeight,
                                       unsigned char* pDst, int nDstWidth, int nDstHeight,
                                       int nPixelSize, Type eType, unsigned char bAlphaWeighted)
{
    if (!pSrc || !pDst || nSrcWidth < 1 || nSrcHeight < 1 || nDstWidth < 1 || nDstHeight < 1)
        return 0;
    if (nPixelSize != 3 && nPixelSize != 4)
        return 0;
    // Built once per call, as the taps of a column are the same in every row.
    const AxisTaps cols = BuildAxis(nSrcWidth, nDstWidth, eType);
    const AxisTaps rows = BuildAxis(nSrcHeight, nDstHeight, eType);
    // Three-byte pixels have no p[3] to weigh by, so the flag is ignored for them.
    const bool bWeighted = bAlphaWeighted && nPixelSize == 4;
    const size_t nSrcRowBytes = static_cast<size_t>(nSrcWidth) * nPixelSize;

    for (int r = 0; r < nDstHeight; ++r) {
        unsigned char* pOut = pDst + static_cast<size_t>(r) * nDstWidth * nPixelSize;
        for (int c = 0; c < nDstWidth; ++c, pOut += nPixelSize) {
            double dSum[4] = {0.0, 0.0, 0.0, 0.0};
            double dWeightSum = 0.0;
            double dAlphaSum = 0.0;
            for (size_t tr = rows.first[r]; tr < rows.first[r + 1]; ++tr) {
                const Tap& rowTap = rows.taps[tr];
                const unsigned char* pRow = pSrc + static_cast<size_t>(rowTap.nIndex) * nSrcRowBytes;
                for (size_t tc = cols.first[c]; tc < cols.first[c + 1]; ++tc) {
                    const Tap& colTap = cols.taps[tc];
                    const unsigned char* p = pRow + static_cast<size_t>(colTap.nIndex) * nPixelSize;
                    const double w = rowTap.dWeight * colTap.dWeight;
                    dWeightSum += w;
                    if (bWeighted) {
                        // Opaque 200 beside a fully transparent 0 in equal shares gives colour
                        // 200, not 100, while alpha becomes 127.5, rounded to 128.
                        const double wa = w * p[3];
                        dAlphaSum += wa;
                        for (int k = 0; k < 3; ++k)
                            dSum[k] += wa * p[k];
                    } else {
                        for (int k = 0; k < nPixelSize; ++k)
                            dSum[k] += w * p[k];
                    }
                }
            }
            if (dWeightSum <= 0.0)
                dWeightSum = 1.0;
            if (bWeighted) {
                // With no alpha at all there is no colour to average, so 0 is written instead of
                // dividing by zero.
                for (int k = 0; k < 3; ++k)
                    pOut[k] = dAlphaSum > 0.0 ? ToByte(dSum[k] / dAlphaSum) : 0;
                pOut[3] = ToByte(dAlphaSum / dWeightSum);
            } else {
                for (int k = 0; k < nPixelSize; ++k)
                    pOut[k] = ToByte(dSum[k] / dWeightSum);
            }
        }
    }
    return 1;
}

unsigned char OVRasterFilter::Reduce2x2(const unsigned char* pSrc, int nDstWidth, int nDstHeight,
                                        unsigned char* pDst, int nPixelSize, unsigned char bAlphaWeighted)
{
    if (!pSrc || !pDst || nDstWidth < 1 || nDstHeight < 1 || (nPixelSize != 3 && nPixelSize != 4))
        return 0;
    // Resample's box taps of an exact halving are the four source pixels with weight 1, so its sums
    // are whole numbers and its rounding floor(sum / n + 0.5) is floor((2 sum + n) / 2n): kept in
    // integers here, which gives Resample's bytes at a fraction of its work (a quotient that is
    // not a whole number and a half lies at least 1 / 2n away from one, far beyond the doubles'
    // rounding).
    const bool bWeighted = bAlphaWeighted && nPixelSize == 4;
    // The source row length is derived from the destination width, so the caller's source must be
    // exactly twice as wide and hold twice the rows.
    const size_t nSrcRowBytes = static_cast<size_t>(2 * nDstWidth) * nPixelSize;
    for (int r = 0; r < nDstHeight; ++r) {
        const unsigned char* pNear = pSrc + static_cast<size_t>(2 * r) * nSrcRowBytes;
        const unsigned char* pFar = pNear + nSrcRowBytes;
        unsigned char* pOut = pDst + static_cast<size_t>(r) * nDstWidth * nPixelSize;
        for (int c = 0; c < nDstWidth; ++c, pOut += nPixelSize, pNear += 2 * nPixelSize, pFar += 2 * nPixelSize) {
            const unsigned char* p[4] = {pNear, pNear + nPixelSize, pFar, pFar + nPixelSize};
            if (!bWeighted) {
                // Adding 2 before the shift rounds halves up: 1 + 2 + 3 + 4 = 10 gives 12 >> 2 =
                // 3, as 2.5 does in ToByte.
                for (int k = 0; k < nPixelSize; ++k)
                    pOut[k] = static_cast<unsigned char>((p[0][k] + p[1][k] + p[2][k] + p[3][k] + 2) >> 2);
                continue;
            }
            const int nAlpha = p[0][3] + p[1][3] + p[2][3] + p[3][3];
            for (int k = 0; k < 3; ++k) {
                const int nSum = p[0][3] * p[0][k] + p[1][3] * p[1][k] + p[2][3] * p[2][k] + p[3][3] * p[3][k];
                // Alphas 255, 255, 0, 0 with colours 100 and 101 in the opaque pixels give nSum
                // 51255 and nAlpha 510, so 103020 / 1020 = 101. The largest 2 * nSum is 520200,
                // well within an int.
                pOut[k] = nAlpha > 0 ? static_cast<unsigned char>((2 * nSum + nAlpha) / (2 * nAlpha)) : 0;
            }
            pOut[3] = static_cast<unsigned char>((nAlpha + 2) >> 2);
        }
    }
    return 1;
}

} // namespace OVC
