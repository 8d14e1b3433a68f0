/*
 * Limits pyramid output to a region made of polygon features and the rectangle around them.
 * SetRestrictedRegions collects the polygons and the union of their bounds, RestrictHeaderBounds
 * then cuts that rectangle to the requested output, and the point and rectangle tests answer from
 * both. The terrain and image masks classify a whole tile or block first and fall back to single
 * points where a border comes near, so the two kinds of test must agree. Terrain posts are cleared
 * in place, while images are copied to scratch buffers and encoded anew.
 */
#include "ovrestrictregion.h"

#include "ovfeature.h"
#include "ovfeaturefolder.h"
#include "ovgeometry.h"
#include "ovgeopolygon3d.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovmath.h"
#include "ovpyramidtiles.h"
#include "ovterraintilebag.h"
#include "ovvrpheader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace OVC {

// Tolerance of the polygon bounds and of the polygon test.
static const double kPolygonTolerance = 1e-16;

OVRestrictRegion::OVRestrictRegion() = default;

OVRestrictRegion::~OVRestrictRegion()
{
    // The features are the host's.
    m_restrictFeatureList.Release(0);
}

// Starts over rather than adding. A null list leaves no polygons and empty bounds, which
// RestrictHeaderBounds takes as no restriction and replaces by the header's bounds.
void OVRestrictRegion::SetRestrictedRegions(OVFeatureList* pList)
{
    m_restrictFeatureList.Release(0);
    m_arrPolygons.clear();
    m_rcRestrictedRegion.SetEmpty();
    AddFetureListToRestricRange(pList);
}

// Adds to what is already collected. It and AddFetureToRestricRange call each other, so folders
// nested to any depth are walked.
void OVRestrictRegion::AddFetureListToRestricRange(OVFeatureList* pList)
{
    if (pList == nullptr)
        return;
    OVFeatureList::POSITION pos = pList->GetHeadPosition();
    while (!pList->IsEOF(pos)) {
        OVFeature* pFeature = pList->GetNext(pos);
        if (pFeature != nullptr)
            AddFetureToRestricRange(pFeature);
    }
}

void OVRestrictRegion::AddFetureToRestricRange(OVFeature* pFeature)
{
    if (pFeature == nullptr)
        return;
    // A folder contributes its contents and is not itself recorded; a feature of this type that
    // does not cast to a folder adds nothing.
    if (pFeature->GetFeatureType() == 1) {
        if (OVFeatureFolder* pFolder = dynamic_cast<OVFeatureFolder*>(pFeature))
            AddFetureListToRestricRange(pFolder->GetFeatureList());
        return;
    }
    const OVGeometry* pGeometry = pFeature->GetGeometry();
    if (pGeometry == nullptr || pGeometry->GetType() != 303)
        return;
    const OVGeoPolygon3D* pPolygon = dynamic_cast<const OVGeoPolygon3D*>(pGeometry);
    if (pPolygon == nullptr)
        return;
    // The list, the polygon array and the bounds grow together: the point test rejects by the
    // bounds before it looks at a polygon, so a polygon missing from the union would be ignored.
    // The array holds bare pointers into the features' geometry, so the features must outlive
    // their use here.
    m_restrictFeatureList.Add(pFeature, 1);
    m_arrPolygons.push_back(pPolygon);
    m_rcRestrictedRegion.Union(pGeometry->GetGeoBounds());
}

// Fits region and header to each other; returns 0 when they do not overlap, with the header
// clamped but otherwise unchanged. Region longitudes 10 to 20 and header longitudes 15 to 40 leave
// 15 to 20 in both. Success narrows the stored region, so a later call can only narrow it further
// until SetRestrictedRegions collects the bounds again.
unsigned char OVRestrictRegion::RestrictHeaderBounds(OVVRPHeader& header)
{
    header.ClampLatLonBounds();
    if (m_rcRestrictedRegion.IsEmpty()) {
        m_rcRestrictedRegion = header.GetBounds();
    } else {
        // Polygons away from the requested bounds leave nothing to write, and an inverted
        // rectangle would size an absurd index. The collected bounds stay for another run.
        OVRect2d rcOutput = m_rcRestrictedRegion;
        if (!rcOutput.IntersectRect(header.GetBounds()))
            return 0;
        m_rcRestrictedRegion = rcOutput;
    }
    header.SetBounds(m_rcRestrictedRegion);
    return 1;
}

unsigned char OVRestrictRegion::IsPointInRestricRegion(double x, double y) const
{
    const OVRect2d& rc = m_rcRestrictedRegion;
    // The edges of the rectangle count as inside; y grows northward, so top is the larger value.
    if (x < rc.left || x > rc.right || y > rc.top || y < rc.bottom)
        return 0;
    // With no polygons the rectangle alone is the region.
    if (m_arrPolygons.empty())
        return 1;
    const OVPoint3d pt(x, y, 0.0);
    // The polygons form a union, so the first one that holds the point settles it. The bounds
    // check spares the costlier walk over the polygon's points.
    for (const OVGeoPolygon3D* pPolygon : m_arrPolygons) {
        if (!pPolygon->GetGeoBounds().PtInRect(x, y, kPolygonTolerance))
            continue;
        if (OVMath::IsPointWithinPolygon(pt, pPolygon->GetPoints(0), pPolygon->GetPolyCounts(),
                                         pPolygon->GetSubCount(), nullptr, 0, kPolygonTolerance))
            return 1;
    }
    return 0;
}

namespace {

// Distance in degrees within which a polygon border counts as near a rectangle: far above the
// point test's tolerance and the rounding of post positions, far below any post spacing.
const double kBorderMargin = 1e-9;

// 1 when the segment a-b meets the rectangle (Liang-Barsky clipping of the segment).
bool SegmentMeetsRect(const OVPoint3d& a, const OVPoint3d& b, const OVRect2d& rc)
{
    // t0 to t1 is the stretch of the segment still inside the sides handled so far. For a segment
    // from (0,5) to (10,5) and a rectangle with x from 4 to 6 and y from 0 to 10, the left side
    // raises t0 to 0.4, the right side lowers t1 to 0.6, and the segment meets it.
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - rc.left, rc.right - a.x, a.y - rc.bottom, rc.top - a.y};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side, so it is either wholly beyond it or not limited
        // by it; this also avoids dividing by zero. Two equal points make all four p zero, which
        // leaves a plain point-in-rectangle test.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double r = q[i] / p[i];
        // A negative p means the segment enters across this side and can raise t0; a positive one
        // means it leaves and can lower t1. Equal values still pass, so touching a corner counts
        // as meeting.
        if (p[i] < 0.0) {
            if (r > t1)
                return false;
            if (r > t0)
                t0 = r;
        } else {
            if (r < t0)
                return false;
            if (r < t1)
                t1 = r;
        }
    }
    return t0 <= t1;
}

// 1 when an edge of any part of the polygon meets the rectangle.
bool BorderMeetsRect(const OVGeoPolygon3D& polygon, const OVRect2d& rc)
{
    const OVPoint3d* pPart = polygon.GetPoints(0);
    const int* pCounts = polygon.GetPolyCounts();
    if (pPart == nullptr || pCounts == nullptr)
        return false;
    for (int s = 0; s < polygon.GetSubCount(); ++s) {
        const int n = pCounts[s];
        // j starts at the last point, so the closing edge from last to first is tested too.
        for (int i = 0, j = n - 1; i < n; j = i++)
            if (SegmentMeetsRect(pPart[i], pPart[j], rc))
                return true;
        // The parts lie one after another in a single array, so the next part starts n points on.
        if (n > 0)
            pPart += n;
    }
    return false;
}

} // namespace

// Gives one answer for all points of the rectangle, and it must be the one IsPointInRestricRegion
// would give for each. RectMixed is the fallback that commits to nothing: callers then test point
// by point.
int OVRestrictRegion::ClassifyRect(const OVRect2d& rc) const
{
    const OVRect2d& r = m_rcRestrictedRegion;
    if (!OVPyramidTiles::RectsMeet(rc, r))
        return RectOutside;
    if (rc.left < r.left || rc.right > r.right || rc.bottom < r.bottom || rc.top > r.top)
        return RectMixed;
    if (m_arrPolygons.empty())
        return RectInside;
    // Grown by the margin so that a border running just beside the rectangle also gives RectMixed,
    // leaving points within the polygon test's tolerance to that test.
    const OVRect2d rcNear(rc.left - kBorderMargin, rc.top + kBorderMargin, rc.right + kBorderMargin,
                          rc.bottom - kBorderMargin);
    bool bMixed = false;
    for (const OVGeoPolygon3D* pPolygon : m_arrPolygons) {
        const OVRect2d rcPolygon = pPolygon->GetGeoBounds();
        if (!OVPyramidTiles::RectsMeet(rcPolygon, rcNear))
            continue;
        if (BorderMeetsRect(*pPolygon, rcNear)) {
            // The search goes on, because another polygon may cover the whole rectangle: if A's
            // border crosses it and B contains it, the answer is RectInside.
            bMixed = true;
            continue;
        }
        // No border crosses the rectangle: all its points are on the same side of this polygon.
        const double x = 0.5 * (rc.left + rc.right), y = 0.5 * (rc.bottom + rc.top);
        // The centre therefore speaks for the whole rectangle.
        if (rcPolygon.PtInRect(x, y, kPolygonTolerance) &&
            OVMath::IsPointWithinPolygon(OVPoint3d(x, y, 0.0), pPolygon->GetPoints(0), pPolygon->GetPolyCounts(),
                                         pPolygon->GetSubCount(), nullptr, 0, kPolygonTolerance))
            return RectInside;
    }
    return bMixed ? RectMixed : RectOutside;
}

// Looks at the four corners alone and stops at the first one outside.
unsigned char OVRestrictRegion::IsBoundsInRestricRegion(const OVRect2d& rcTile) const
{
    return IsPointInRestricRegion(rcTile.left, rcTile.top) && IsPointInRestricRegion(rcTile.right, rcTile.top) &&
                   IsPointInRestricRegion(rcTile.left, rcTile.bottom) &&
                   IsPointInRestricRegion(rcTile.right, rcTile.bottom)
               ? 1
               : 0;
}

// Zeroes the posts outside the region in place and returns whether data remains. dWest and dSouth
// are the corner of sub-tile (0,0), not of the first one stored; the first sub-row and sub-column
// shift the position from there. The posts must already be expanded.
bool OVRestrictRegion::MaskTerrainBag(OVTerrainTileBag& bag, double dWest, double dSouth, double dEdge,
                                      double dMinElevation) const
{
    const int nTileSize = bag.m_nTileSize;
    // Posts sit on both edges of a tile: 5 posts over 1 degree are 0.25 apart, and the last shares
    // its position with the next tile's first. A single post would divide by zero, so it takes the
    // whole edge as step and dLast becomes 0.
    const double dStep = nTileSize > 1 ? dEdge / (nTileSize - 1) : dEdge;
    const double dLast = (nTileSize - 1) * dStep;
    const double dScale = bag.ScaleOrOne();
    const size_t nTilePosts = static_cast<size_t>(nTileSize) * static_cast<size_t>(nTileSize);
    // Zero is no data. With scale 10 and a minimum of 5, post 40 is 4.0 and does not count, while
    // post -60 is 6.0 in size and does. Posts below the minimum are not cleared; they just do not
    // make the bag worth keeping.
    const auto isData = [&](short nPost) {
        return nPost != 0 && (dMinElevation <= 0.0 || std::fabs(nPost / dScale) >= dMinElevation);
    };
    bool bHasData = false;
    // The expanded posts lie tile after tile (sub-rows south to north, sub-columns west to east),
    // each tile row-major from its south row; UnCompressData checked their number.
    short* pTile = bag.m_pData;
    for (int q = bag.m_nFirstSubRow; q < bag.m_nFirstSubRow + bag.m_nSubRows; ++q) {
        const double dTileSouth = dSouth + q * dEdge;
        // pTile moves on in the loop header, so the continue for an outside tile still steps over
        // its posts.
        for (int r = bag.m_nFirstSubCol; r < bag.m_nFirstSubCol + bag.m_nSubCols; ++r, pTile += nTilePosts) {
            const double dTileWest = dWest + r * dEdge;
            // The rectangle spans exactly the post positions below, so a tile classified as a
            // whole gets the answers each of its posts would get.
            const int nClass = ClassifyRect(OVRect2d(dTileWest, dTileSouth + dLast, dTileWest + dLast, dTileSouth));
            if (nClass == RectOutside) {
                std::fill(pTile, pTile + nTilePosts, static_cast<short>(0));
                continue;
            }
            for (int k = 0; k < nTileSize; ++k) {
                short* pRow = pTile + static_cast<size_t>(k) * nTileSize;
                for (int l = 0; l < nTileSize; ++l) {
                    if (nClass == RectMixed && !IsPointInRestricRegion(dTileWest + l * dStep, dTileSouth + k * dStep))
                        pRow[l] = 0;
                    else
                        bHasData = bHasData || isData(pRow[l]);
                }
            }
        }
    }
    return bHasData;
}

void OVRestrictRegion::ResetScratchBuffers(int nTileSize)
{
    FreeScratchBuffers();
    // The buffers then stay empty, which MaskImage copes with, as it sizes them itself. For size
    // 256 the reserve is 196608 and 262144 bytes, which spares growing them at the first tile.
    if (nTileSize <= 0 || nTileSize > 16384)
        return;
    const size_t nPixels = static_cast<size_t>(nTileSize) * static_cast<size_t>(nTileSize);
    m_pRGBBuffer.reserve(nPixels * 3);
    m_pRGBABuffer.reserve(nPixels * 4);
}

void OVRestrictRegion::FreeScratchBuffers()
{
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<unsigned char>().swap(m_pRGBBuffer);
    std::vector<unsigned char>().swap(m_pRGBABuffer);
}

// Works in the object's own buffers, so calls of this overload must not run at the same time on
// one object.
int OVRestrictRegion::GetRegionValidImageData(const OVImageData* pImage, const OVRect2d& rcTile,
                                              unsigned char*& pData, unsigned int& nSize, const OVString& strExt,
                                              int nTileFileType)
{
    return MaskImage(pImage, rcTile, pData, nSize, strExt, nTileFileType, m_pRGBBuffer, m_pRGBABuffer, m_vPixelX,
                     m_vPixelY);
}

// Works in the caller's scratch instead; threads sharing the object need a scratch each.
int OVRestrictRegion::GetRegionValidImageData(const OVImageData* pImage, const OVRect2d& rcTile,
                                              unsigned char*& pData, unsigned int& nSize, const OVString& strExt,
                                              int nTileFileType, MaskScratch& scratch) const
{
    return MaskImage(pImage, rcTile, pData, nSize, strExt, nTileFileType, scratch.rgb, scratch.rgba, scratch.pixelX,
                     scratch.pixelY);
}

int OVRestrictRegion::GetRegionValidImageData(const unsigned char* pBlob, unsigned int nBlobSize,
                                              const OVString& strBlobExt, const OVRect2d& rcTile,
                                              unsigned char*& pData, unsigned int& nSize, const OVString& strExt,
                                              int nTileFileType)
{
    return MaskBlob(pBlob, nBlobSize, strBlobExt, rcTile, pData, nSize, strExt, nTileFileType, m_pRGBBuffer,
                    m_pRGBABuffer, m_vPixelX, m_vPixelY);
}

int OVRestrictRegion::GetRegionValidImageData(const unsigned char* pBlob, unsigned int nBlobSize,
                                              const OVString& strBlobExt, const OVRect2d& rcTile,
                                              unsigned char*& pData, unsigned int& nSize, const OVString& strExt,
                                              int nTileFileType, MaskScratch& scratch) const
{
    return MaskBlob(pBlob, nBlobSize, strBlobExt, rcTile, pData, nSize, strExt, nTileFileType, scratch.rgb,
                    scratch.rgba, scratch.pixelX, scratch.pixelY);
}

// Clears what lies outside the region and encodes the rest. pData and nSize are set only with
// MaskEncoded, and the caller then owns the array and frees it with delete[].
int OVRestrictRegion::MaskImage(const OVImageData* pImage, const OVRect2d& rcTile, unsigned char*& pData,
                                unsigned int& nSize, const OVString& strExt, int nTileFileType,
                                std::vector<unsigned char>& rgb, std::vector<unsigned char>& rgba,
                                std::vector<double>& pixelX, std::vector<double>& pixelY) const
{
    if (pImage == nullptr || pImage->GetData() == nullptr)
        return MaskNothingVisible;
    const int nWidth = pImage->GetWidth();
    const int nHeight = pImage->GetHeight();
    const int nPixelSize = pImage->GetPixelSize();
    if (nWidth <= 0 || nHeight <= 0 || (nPixelSize != 3 && nPixelSize != 4))
        return MaskNothingVisible;

    // The first and last pixels lie on the tile's edges: 5 pixels over 10 to 14 degrees stand at
    // 10, 11, 12, 13 and 14. A width or height of 1 avoids the division by zero.
    const double dx = rcTile.Width() / (nWidth > 1 ? nWidth - 1 : 1);
    const double dy = rcTile.Height() / (nHeight > 1 ? nHeight - 1 : 1);

    // Sized from the tile actually decoded, never from the pyramid's tile size.
    const size_t nPixels = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
    // assign also wipes what the previous tile left, so pixels outside keep zero colour in both
    // buffers.
    rgba.assign(nPixels * 4, 0);
    rgb.assign(nPixels * 3, 0);

    const unsigned char* pSrc = pImage->GetData();
    int64_t nVisible = 0;
    int64_t nTransparent = 0;
    // Pixel positions as running sums, the way the samplers place their samples.
    pixelX.resize(static_cast<size_t>(nWidth));
    pixelY.resize(static_cast<size_t>(nHeight));
    double x = rcTile.left;
    for (int j = 0; j < nWidth; ++j, x += dx)
        pixelX[static_cast<size_t>(j)] = x;
    // Row 0 is the south row, so y rises with the row number.
    double y = rcTile.bottom;
    for (int i = 0; i < nHeight; ++i, y += dy)
        pixelY[static_cast<size_t>(i)] = y;

    // Fills both buffers, since whether 24 or 32 bits are written is known only after the last
    // pixel has been counted.
    auto takePixel = [&](size_t nPixel, bool bInside) {
        unsigned char* pRGBA = &rgba[nPixel * 4];
        if (!bInside) {
            pRGBA[3] = 0;
            ++nTransparent;
            return;
        }
        const unsigned char* pPixel = pSrc + nPixel * static_cast<size_t>(nPixelSize);
        std::memcpy(pRGBA, pPixel, static_cast<size_t>(nPixelSize));
        std::memcpy(&rgb[nPixel * 3], pPixel, 3);
        if (nPixelSize == 3) {
            pRGBA[3] = 255;
            ++nVisible;
        } else if (pPixel[3] > 0) {
            // A source pixel with alpha 0 counts as transparent even inside the region, so an
            // image that was empty before masking also ends as MaskNothingVisible.
            ++nVisible;
        } else {
            ++nTransparent;
        }
    };

    // Blocks of pixels away from every polygon border are decided at once (ClassifyRect gives
    // the point test's answer for all of them); only the blocks a border comes near are tested
    // pixel by pixel.
    const bool bClassify = dx >= 0.0 && dy >= 0.0;
    const int kBlock = 16;
    for (int i0 = 0; i0 < nHeight; i0 += kBlock) {
        // The last block is cut to the image: at width 300 it covers columns 288 to 299.
        const int i1 = std::min(nHeight, i0 + kBlock);
        for (int j0 = 0; j0 < nWidth; j0 += kBlock) {
            const int j1 = std::min(nWidth, j0 + kBlock);
            // The rectangle runs from the block's first to its last pixel position, with row i1 -
            // 1 as its top because rows go north.
            const int nClass =
                bClassify ? ClassifyRect(OVRect2d(pixelX[static_cast<size_t>(j0)], pixelY[static_cast<size_t>(i1 - 1)],
                                                  pixelX[static_cast<size_t>(j1 - 1)], pixelY[static_cast<size_t>(i0)]))
                          : RectMixed;
            for (int i = i0; i < i1; ++i) {
                const size_t nRowStart = static_cast<size_t>(i) * static_cast<size_t>(nWidth);
                for (int j = j0; j < j1; ++j) {
                    const bool bInside =
                        nClass == RectInside ||
                        (nClass == RectMixed &&
                         IsPointInRestricRegion(pixelX[static_cast<size_t>(j)], pixelY[static_cast<size_t>(i)]));
                    takePixel(nRowStart + static_cast<size_t>(j), bInside);
                }
            }
        }
    }
    if (nVisible == 0)
        return MaskNothingVisible;

    unsigned char* pEncoded = nullptr;
    unsigned int nEncoded = 0;
    // One transparent pixel is enough to require the alpha channel; file types other than 0 and 3
    // get 32 bits in either case.
    const bool b24 = nTransparent == 0 && (nTileFileType == 0 || nTileFileType == 3);
    const unsigned char* pPixels = b24 ? rgb.data() : rgba.data();
    if (!OVImgUtility::SaveImageToMemory(pPixels, nWidth, nHeight, b24 ? 24 : 32, pEncoded, nEncoded, strExt) ||
        pEncoded == nullptr || nEncoded == 0) {
        // A failed encoding is reported like an empty tile, with the outputs untouched.
        delete[] pEncoded;
        return MaskNothingVisible;
    }
    pData = pEncoded;
    nSize = nEncoded;
    return MaskEncoded;
}

// Decodes a stored tile and masks it, unless its corners are all inside. strBlobExt names the
// format read and strExt the one written.
int OVRestrictRegion::MaskBlob(const unsigned char* pBlob, unsigned int nBlobSize, const OVString& strBlobExt,
                               const OVRect2d& rcTile, unsigned char*& pData, unsigned int& nSize,
                               const OVString& strExt, int nTileFileType, std::vector<unsigned char>& rgb,
                               std::vector<unsigned char>& rgba, std::vector<double>& pixelX,
                               std::vector<double>& pixelY) const
{
    // Tested before decoding, which spares the tile a decode and a new encoding. pData stays
    // unset, so the caller has to go on with its own blob, still in the blob's format. This comes
    // before the null check, so an empty blob inside the region also gives MaskWholeInside.
    if (IsBoundsInRestricRegion(rcTile))
        return MaskWholeInside;
    if (pBlob == nullptr || nBlobSize == 0)
        return MaskNothingVisible;
    // The decoded image lives until MaskImage returns, which reads it and keeps no pointer to it.
    std::unique_ptr<OVImageData> pImage(OVImgUtility::LoadImageData(pBlob, nBlobSize, strBlobExt, 1));
    if (!pImage)
        return MaskNothingVisible;
    return MaskImage(pImage.get(), rcTile, pData, nSize, strExt, nTileFileType, rgb, rgba, pixelX, pixelY);
}

} // namespace OVC
