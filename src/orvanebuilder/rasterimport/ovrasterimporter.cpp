#include "ovrasterimporter.h"

#include "ovassert.h"
#include "ovchildmosaic.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovmath.h"
#include "ovprogress.h"
#include "ovpyramidtiles.h"
#include "ovrasterdataaccessor.h"
#include "ovrasterfilter.h"
#include "ovstream.h"
#include "ovterrainbagcodec.h"
#include "ovterraindata.h"
#include "ovterraintilebag.h"
#include "ovutility.h"
#include "ovvrpindex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace OVC {

namespace {

// Zero bytes written after the header (cut where the index size field starts).
const int kHeaderFillerBytes = 180;
// Level range of the imports: asked for 256-sample image tiles or 33-post terrain tiles, five
// levels above the finest.
const int kRangeTileSize = 256;
const int kRangeLevelSpan = 5;

// Terrain pyramids: 33 x 33-post tiles (neighbours share their edge posts) in bags of 4 x 4.
const int kTerrainTileSize = 33;
const int kTerrainTilePosts = kTerrainTileSize * kTerrainTileSize;
const int kTerrainBagTiles = 4;
// One elevation read spans a whole bag: 4 x 32 intervals.
const int kTerrainBagPosts = (kTerrainTileSize - 1) * kTerrainBagTiles + 1;
// The bag buffer holds up to 16 tiles of 1,089 values.
const int kTerrainBagEdge = kTerrainTileSize * kTerrainBagTiles;
// For each pixel byte (blue, green, red, alpha), the raster band that fills it.
const int kBandSort[4] = {2, 1, 0, 3};

// Reader results that mean the raster could not be read (as opposed to a tile with no data).
bool IsReadFailure(int nResult)
{
    return nResult == OVRasterDataAccessor::RR_NotOpened || nResult == OVRasterDataAccessor::RR_BadArgument ||
           nResult == OVRasterDataAccessor::RR_ReadFailed;
}

// A pyramid written over the raster it is read from would empty the raster before it is read.
bool WritesOverItsSource(const OVString& strSavePath, const OVRasterDataAccessor* pAccessor)
{
    return OVPyramidTiles::IsSameFile(strSavePath, pAccessor->GetFilePath());
}

} // namespace

OVRasterImporter::OVRasterImporter() : m_bConvertToLatLon(1), m_pDataAccessor(nullptr) {}

OVRasterImporter::~OVRasterImporter() = default;

void OVRasterImporter::SetTileBagInfo(int nRows, int nCols)
{
    m_vrpHeader.m_nBagSubRows = nRows;
    m_vrpHeader.m_nBagSubCols = nCols;
}

void OVRasterImporter::SetL0TileInfo(double d0, double d1, double d2, double d3, double d4, double d5)
{
    const double ad[6] = {d0, d1, d2, d3, d4, d5};
    for (int i = 0; i < 6; ++i)
        m_vrpHeader.m_dL0TileInfo[i] = ad[i];
}

void OVRasterImporter::SetConvertToLatLon(unsigned char bConvert)
{
    m_bConvertToLatLon = bConvert ? 1 : 0;
    m_vrpHeader.m_eGeoReferenceType = GRT_LatLon;
}

unsigned char OVRasterImporter::ImportToVRPImage()
{
    if (m_pDataAccessor == nullptr || !m_pDataAccessor->IsOpened() || !m_bConvertToLatLon ||
        WritesOverItsSource(m_strSavePath, m_pDataAccessor))
        return 0;
    return ImportLatLonImgData(m_pDataAccessor);
}

unsigned char OVRasterImporter::ImportToVRPTerrain()
{
    if (m_pDataAccessor == nullptr || !m_pDataAccessor->IsOpened() || !m_bConvertToLatLon ||
        WritesOverItsSource(m_strSavePath, m_pDataAccessor))
        return 0;
    return ImportLatLonTerrainData(m_pDataAccessor);
}

void OVRasterImporter::GetDestRC(int& nRow, int& nCol, double dLon, double dLat, int nLevel) const
{
    OVVRPIndex::GetDestRC(nRow, nCol, dLon, dLat, nLevel, 1, 1);
}

uint64_t OVRasterImporter::GetIndexPos(int nLevel, int nRow, int nCol) const
{
    return OVVRPIndex::GetEntryPos(m_arrLevelIndexInfo, nLevel, nRow, nCol);
}

unsigned char OVRasterImporter::LoadRawData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow, int nCol,
                                            unsigned char*& pData, unsigned int& nSize)
{
    pData = nullptr;
    nSize = 0;
    return OVVRPIndex::ReadRecord(fStream, ulDataEnd, m_arrLevelIndexInfo, m_vrpHeader.m_nEndLevel, nLevel, nRow, nCol,
                                  pData, nSize);
}

OVImageData* OVRasterImporter::LoadImageData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow, int nCol,
                                             const OVString& strExt)
{
    return OVVRPIndex::ReadImageRecord(fStream, ulDataEnd, m_arrLevelIndexInfo, m_vrpHeader.m_nEndLevel, nLevel, nRow, nCol,
                                       strExt);
}

unsigned char OVRasterImporter::WriteTile(OVFStream& fStream, uint64_t& ulCurDataPos, int nLevel, int nRow, int nCol,
                                          const unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize,
                                          const OVString& strImgExt)
{
    unsigned char* pInputBuffer = nullptr;
    unsigned int nSize = 0;
    // A tile that does not encode gets no record; only a failed write stops the run.
    if (!OVImgUtility::SaveImageToMemory(pPixels, nWidth, nHeight, 8 * nPixelSize, pInputBuffer, nSize, strImgExt) ||
        pInputBuffer == nullptr || nSize == 0) {
        delete[] pInputBuffer;
        return 1;
    }
    const unsigned char bWritten =
        OVVRPIndex::WriteRecord(fStream, ulCurDataPos, GetIndexPos(nLevel, nRow, nCol), pInputBuffer, nSize);
    delete[] pInputBuffer;
    return bWritten;
}

unsigned char OVRasterImporter::BeginPyramidFile(OVFStream& fStream, OVRasterDataAccessor* pAccessor,
                                                 int nRangeTileSize, uint64_t& ulTotal, uint64_t& ulCurDataPos)
{
    int nBeginLevel = 0, nEndLevel = 0;
    pAccessor->ComputeGridLevelRange(nBeginLevel, nEndLevel, nRangeTileSize, kRangeLevelSpan);
    m_vrpHeader.SetBounds(pAccessor->GetLatLonBounds());
    m_vrpHeader.m_eGeoGridType = GGT_VTLatLon;
    m_vrpHeader.m_eGeoReferenceType = GRT_LatLon;
    m_vrpHeader.m_nBeginLevel = nBeginLevel;
    m_vrpHeader.m_nEndLevel = nEndLevel;
    ulTotal = 0;
    ulCurDataPos = 0;
    if (!OVVRPIndex::BuildLevelTable(m_arrLevelIndexInfo, m_vrpHeader, &ulTotal))
        return 0;
    return OVVRPIndex::BeginPyramidFile(fStream, m_strSavePath, m_vrpHeader, kHeaderFillerBytes, ulTotal,
                                        OVVRPIndex::ZeroWholeBlocks, ulCurDataPos);
}

unsigned char OVRasterImporter::ImportLatLonImgData(OVRasterDataAccessor* pAccessor)
{
    const int nBands = pAccessor->GetBandCount();
    if (nBands < 1)
        return 0;
    const int nTileSize = m_vrpHeader.m_nTileSampleSize;
    // The mosaic of four children is 2t x 2t.
    if (nTileSize < 1 || nTileSize > OVImageData::MaxDimension / 2)
        return 0;

    // The index is laid out tile by tile; readers divide rows and columns by the header's bags.
    m_vrpHeader.m_nBagSubRows = 1;
    m_vrpHeader.m_nBagSubCols = 1;
    const bool bOpaque = nBands <= 3;
    const enumPixelFormat ePixelFormat = bOpaque ? PF_B8G8R8 : PF_B8G8R8A8;
    m_vrpHeader.m_eTileFileType = bOpaque ? TFT_VMI : TFT_PNG;
    const OVString strImgExt = bOpaque ? ".vmi" : ".png";
    OVImageData workImage(nTileSize, nTileSize, ePixelFormat);
    if (workImage.GetData() == nullptr)
        return 0;

    OVFStream fStream;
    uint64_t ulTotal = 0, ulCurDataPos = 0;
    if (!BeginPyramidFile(fStream, pAccessor, kRangeTileSize, ulTotal, ulCurDataPos))
        return 0;
    const int nBeginLevel = m_vrpHeader.m_nBeginLevel, nEndLevel = m_vrpHeader.m_nEndLevel;

    OVProgress progress(*this, static_cast<int64_t>(ulTotal));
    bool bReadFailed = false;
    const OVLeveIndexlInfo info = m_arrLevelIndexInfo[nEndLevel];
    for (int nRow = info.nBeginRow; nRow <= info.nEndRow; ++nRow) {
        for (int nCol = info.nBeginCol; nCol <= info.nEndCol; ++nCol) {
            if (IsEscape()) {
                fStream.Close();
                return 0;
            }
            progress.Report();
            OVRect2d rcTile;
            OVMath::CalcTileBounds(rcTile, nEndLevel, nRow, nCol);
            OVImageData* pOutRangeImgData = nullptr;
            const int nResult = pAccessor->ReadImageRect(&workImage, &pOutRangeImgData, &rcTile, kBandSort, 0);
            std::unique_ptr<OVImageData> pOwnedOut(pOutRangeImgData);
            if (nResult != OVRasterDataAccessor::RR_Read) {
                bReadFailed = bReadFailed || IsReadFailure(nResult);
                continue;
            }
            const OVImageData& tile = pOwnedOut ? *pOwnedOut : workImage;
            if (tile.GetData() == nullptr)
                continue;
            if (!WriteTile(fStream, ulCurDataPos, nEndLevel, nRow, nCol, tile.GetData(), tile.GetWidth(),
                           tile.GetHeight(), tile.GetPixelSize(), strImgExt)) {
                fStream.Close();
                return 0;
            }
        }
    }

    const unsigned char bBuilt = BuildImgPyramid(fStream, nBeginLevel, nEndLevel - 1, nTileSize, ePixelFormat,
                                                 progress, ulCurDataPos, strImgExt);
    const unsigned char bClosed = fStream.CloseChecked();
    if (!bBuilt || !bClosed)
        return 0;
    // A cancel seen after the last tile ends the run without the final report.
    if (!IsEscape())
        progress.Finish();
    return bReadFailed ? 0 : 1;
}

unsigned char OVRasterImporter::BuildImgPyramid(OVFStream& fStream, int nBeginLevel, int nFromLevel, int nTileSize,
                                                enumPixelFormat ePixelFormat, OVProgress& progress,
                                                uint64_t& ulCurDataPos, const OVString& strImgExt)
{
    if (nFromLevel < nBeginLevel)
        return 1;
    const int nBpp = OVImgUtility::GetPixelBytes(ePixelFormat);
    OVImageData mosaic(2 * nTileSize, 2 * nTileSize, ePixelFormat);
    // A 3-byte pyramid may hold 32-bit tiles (a reader's own images); their parents are composed
    // in 4 bytes.
    OVImageData mosaic32;
    if (nBpp < 4)
        mosaic32.Create(2 * nTileSize, 2 * nTileSize, PF_B8G8R8A8);
    std::vector<unsigned char> reduced(static_cast<size_t>(nTileSize) * nTileSize * 4);
    if (mosaic.GetData() == nullptr || (nBpp < 4 && mosaic32.GetData() == nullptr))
        return 0;

    const OVChildMosaic::ChildLoader loader = [&](int nChildLevel, int nChildRow, int nChildCol) {
        return LoadImageData(fStream, ulCurDataPos, nChildLevel, nChildRow, nChildCol, strImgExt);
    };
    OVChildMosaic::Children children;
    for (int nLevel = nFromLevel; nLevel >= nBeginLevel; --nLevel) {
        const OVLeveIndexlInfo info = m_arrLevelIndexInfo[nLevel];
        for (int nRow = info.nBeginRow; nRow <= info.nEndRow; ++nRow) {
            for (int nCol = info.nBeginCol; nCol <= info.nEndCol; ++nCol) {
                progress.Report();
                OVChildMosaic::LoadChildren(loader, nLevel, nRow, nCol, nTileSize, children);
                if (!children.bAny)
                    continue;
                OVImageData& target = nBpp < 4 && children.bAny32 ? mosaic32 : mosaic;
                // Missing quarters stay black (or clear); nothing of the previous parent remains.
                OVChildMosaic::Compose(children, target, nTileSize);
                const int nTargetBpp = target.GetPixelSize();
                if (!OVRasterFilter::Reduce2x2(target.GetData(), nTileSize, nTileSize, reduced.data(), nTargetBpp, 1))
                    continue;
                if (!WriteTile(fStream, ulCurDataPos, nLevel, nRow, nCol, reduced.data(), nTileSize, nTileSize,
                               nTargetBpp, strImgExt))
                    return 0;
            }
        }
    }
    return 1;
}

namespace {

// The tiles of one bag that a level's tile rectangle covers, as rows and columns inside the bag
// (0 .. 3, inclusive).
struct BagSpan
{
    int nFirstRow, nLastRow, nFirstCol, nLastCol;
    int Rows() const { return nLastRow - nFirstRow + 1; }
    int Cols() const { return nLastCol - nFirstCol + 1; }
};

BagSpan SpanOfBag(int nBagRow, int nBagCol, int nBeginRow, int nBeginCol, int nEndRow, int nEndCol)
{
    const int nRow0 = nBagRow * kTerrainBagTiles, nCol0 = nBagCol * kTerrainBagTiles;
    BagSpan span;
    span.nFirstRow = std::max(nBeginRow, nRow0) - nRow0;
    span.nLastRow = std::min(nEndRow, nRow0 + kTerrainBagTiles - 1) - nRow0;
    span.nFirstCol = std::max(nBeginCol, nCol0) - nCol0;
    span.nLastCol = std::min(nEndCol, nCol0 + kTerrainBagTiles - 1) - nCol0;
    return span;
}

// The scale that fits the grid's largest elevation into 16 bits.
float BagScaleOf(const OVTerrainData& grid)
{
    double dMin = 0.0, dMax = 0.0;
    grid.CalcMinMax(dMin, dMax);
    return OVUtility::CalcTerrainBagScale(std::max(std::fabs(dMin), std::fabs(dMax)));
}

} // namespace

unsigned char OVRasterImporter::WriteTerrainBag(OVFStream& fStream, uint64_t& ulCurDataPos, int nLevel, int nBagRow,
                                                int nBagCol, int nFirstSubRow, int nFirstSubCol, int nSubRows,
                                                int nSubCols, OVTerrainData& bagBuffer, int nValues, float fScale,
                                                OVTerrainBagCodec& codec)
{
    // Level, bag row and bag column keep the bag's defaults: the index entry places the record.
    OVTerrainTileBag bag;
    bag.m_pData = bagBuffer.GetInt16Data();
    bag.m_nTileSize = kTerrainTileSize;
    bag.m_nDataSize = nValues * static_cast<int>(sizeof(short));
    bag.m_nSubRows = nSubRows;
    bag.m_nSubCols = nSubCols;
    bag.m_nFirstSubRow = nFirstSubRow;
    bag.m_nFirstSubCol = nFirstSubCol;
    bag.m_eDataFormat = RDF_Int16;
    bag.m_fScale = fScale;
    const unsigned char bCompressed = bag.CompressData(TCT_Zlib, codec);
    bag.m_pData = nullptr;
    if (!bCompressed)
        return 1;
    const std::vector<unsigned char> record = bag.Serialize();
    const unsigned int nSize = static_cast<unsigned int>(record.size());
    if (nSize < 1) {
        ovassert("nSize>0", "ovrasterimporter", __LINE__);
        return 1;
    }
    return OVVRPIndex::WriteRecord(fStream, ulCurDataPos, GetIndexPos(nLevel, nBagRow, nBagCol), record.data(), nSize);
}

unsigned char OVRasterImporter::ImportLatLonTerrainData(OVRasterDataAccessor* pAccessor)
{
    if (pAccessor->GetBandCount() < 1)
        return 0;
    // Bags cached by an earlier run belong to another file.
    m_bagCache.Release();
    m_vrpHeader.m_eTileFileType = TFT_VBZ;
    m_vrpHeader.m_nTileSampleSize = kTerrainTileSize;
    m_vrpHeader.m_nBagSubRows = kTerrainBagTiles;
    m_vrpHeader.m_nBagSubCols = kTerrainBagTiles;
    OVTerrainData bagBuffer(kTerrainBagEdge, kTerrainBagEdge, RDF_Int16);
    OVTerrainData workGrid(kTerrainBagPosts, kTerrainBagPosts, RDF_Float32);
    if (bagBuffer.GetData() == nullptr || workGrid.GetData() == nullptr)
        return 0;
    OVTerrainBagCodec codec;

    OVFStream fStream;
    uint64_t ulTotal = 0, ulCurDataPos = 0;
    if (!BeginPyramidFile(fStream, pAccessor, kTerrainTileSize, ulTotal, ulCurDataPos))
        return 0;
    const int nBeginLevel = m_vrpHeader.m_nBeginLevel, nEndLevel = m_vrpHeader.m_nEndLevel;
    int nBeginRow = 0, nBeginCol = 0, nEndRow = 0, nEndCol = 0;
    GetDestRC(nBeginRow, nBeginCol, m_vrpHeader.m_dWest, m_vrpHeader.m_dSouth, nEndLevel);
    GetDestRC(nEndRow, nEndCol, m_vrpHeader.m_dEast, m_vrpHeader.m_dNorth, nEndLevel);
    const float* pWork = workGrid.GetFloatData();
    short* pBag = bagBuffer.GetInt16Data();

    OVProgress progress(*this, static_cast<int64_t>(ulTotal));
    bool bReadFailed = false;
    const OVLeveIndexlInfo info = m_arrLevelIndexInfo[nEndLevel];
    for (int nBagRow = info.nBeginRow; nBagRow <= info.nEndRow; ++nBagRow) {
        for (int nBagCol = info.nBeginCol; nBagCol <= info.nEndCol; ++nBagCol) {
            if (IsEscape()) {
                fStream.Close();
                return 0;
            }
            progress.Report();
            const BagSpan span = SpanOfBag(nBagRow, nBagCol, nBeginRow, nBeginCol, nEndRow, nEndCol);
            // The read always spans the whole bag, so the scale reflects all of its elevations.
            OVRect2d rcBag;
            OVPyramidTiles::GetBagBounds(rcBag, nEndLevel, nBagRow, nBagCol, kTerrainBagTiles, kTerrainBagTiles);
            const int nResult = pAccessor->ReadTerrainRect(&workGrid, &rcBag, 0);
            if (nResult != OVRasterDataAccessor::RR_Read) {
                bReadFailed = bReadFailed || IsReadFailure(nResult);
                continue;
            }
            const float fScale = BagScaleOf(workGrid);
            bagBuffer.ZeroAll();
            int k = 0;
            for (int m = span.nFirstRow; m <= span.nLastRow; ++m) {
                for (int n = span.nFirstCol; n <= span.nLastCol; ++n, k += kTerrainTilePosts) {
                    for (int i = 0; i < kTerrainTileSize; ++i) {
                        const float* pSrc =
                            pWork + static_cast<size_t>((kTerrainTileSize - 1) * m + i) * kTerrainBagPosts +
                            (kTerrainTileSize - 1) * n;
                        short* pDst = pBag + k + kTerrainTileSize * i;
                        for (int j = 0; j < kTerrainTileSize; ++j)
                            pDst[j] = OVTerrainTileBag::RoundToPost(static_cast<double>(pSrc[j]) * fScale);
                    }
                }
            }
            if (!WriteTerrainBag(fStream, ulCurDataPos, nEndLevel, nBagRow, nBagCol, span.nFirstRow, span.nFirstCol,
                                 span.Rows(), span.Cols(), bagBuffer, k, fScale, codec)) {
                fStream.Close();
                return 0;
            }
        }
    }

    const unsigned char bBuilt =
        BuildTerrainPyramid(fStream, nBeginLevel, nEndLevel - 1, RDF_Int16, progress, ulCurDataPos, codec);
    const unsigned char bClosed = fStream.CloseChecked();
    if (!bBuilt || !bClosed)
        return 0;
    if (!IsEscape())
        progress.Finish();
    return bReadFailed ? 0 : 1;
}

OVTerrainData* OVRasterImporter::LoadTerrainData(OVFStream& fStream, uint64_t ulDataEnd, int nLevel, int nRow,
                                                 int nCol, OVTerrainBagCodec& codec)
{
    const OVChildMosaic::BagLoader loader = [&](int nBagLevel, int nBagRow, int nBagCol, unsigned char*& pData,
                                                unsigned int& nSize) {
        return LoadRawData(fStream, ulDataEnd, nBagLevel, nBagRow, nBagCol, pData, nSize);
    };
    return OVChildMosaic::LoadTerrainTile(m_bagCache, loader, codec, m_vrpHeader.m_nBagSubRows,
                                          m_vrpHeader.m_nBagSubCols, nLevel, nRow, nCol);
}

unsigned char OVRasterImporter::BuildTerrainPyramid(OVFStream& fStream, int nBeginLevel, int nFromLevel,
                                                    enumRasterDataFromat eFormat, OVProgress& progress,
                                                    uint64_t& ulCurDataPos, OVTerrainBagCodec& codec)
{
    if (nFromLevel < nBeginLevel)
        return 1;
    // The bag's byte form holds 16-bit posts only.
    if (eFormat != RDF_Int16)
        return 0;
    const int T = kTerrainTileSize;
    OVTerrainData mosaic(2 * T - 1, 2 * T - 1, RDF_Float32);
    OVTerrainData bagBuffer(T * kTerrainBagTiles, T * kTerrainBagTiles, eFormat);
    // Resampled tiles gather in floats so that the bag's scale can be chosen from all of them.
    OVTerrainData floatBag(T * kTerrainBagTiles, T * kTerrainBagTiles, RDF_Float32);
    if (mosaic.GetData() == nullptr || bagBuffer.GetData() == nullptr || floatBag.GetData() == nullptr)
        return 0;
    const float* pFloat = floatBag.GetFloatData();
    short* pBag = bagBuffer.GetInt16Data();

    const OVChildMosaic::TerrainLoader loader = [&](int nChildLevel, int nChildRow, int nChildCol) {
        return LoadTerrainData(fStream, ulCurDataPos, nChildLevel, nChildRow, nChildCol, codec);
    };
    for (int nLevel = nFromLevel; nLevel >= nBeginLevel; --nLevel) {
        int nBeginRow = 0, nBeginCol = 0, nEndRow = 0, nEndCol = 0;
        GetDestRC(nBeginRow, nBeginCol, m_vrpHeader.m_dWest, m_vrpHeader.m_dSouth, nLevel);
        GetDestRC(nEndRow, nEndCol, m_vrpHeader.m_dEast, m_vrpHeader.m_dNorth, nLevel);
        const OVLeveIndexlInfo info = m_arrLevelIndexInfo[nLevel];
        for (int nBagRow = info.nBeginRow; nBagRow <= info.nEndRow; ++nBagRow) {
            for (int nBagCol = info.nBeginCol; nBagCol <= info.nEndCol; ++nBagCol) {
                progress.Report();
                const BagSpan span = SpanOfBag(nBagRow, nBagCol, nBeginRow, nBeginCol, nEndRow, nEndCol);
                bool bAny = false;
                int k = 0;
                for (int m = span.nFirstRow; m <= span.nLastRow; ++m) {
                    for (int n = span.nFirstCol; n <= span.nLastCol; ++n, k += T * T) {
                        const int nRow = nBagRow * kTerrainBagTiles + m, nCol = nBagCol * kTerrainBagTiles + n;
                        bool bTile = false;
                        std::unique_ptr<OVTerrainData> pResampled(
                            OVChildMosaic::ReduceTerrainChildren(loader, mosaic, T, nLevel, nRow, nCol, bTile));
                        if (!bTile)
                            continue;
                        // A tile without children keeps zeros in its place.
                        if (!bAny)
                            floatBag.ZeroAll();
                        bAny = true;
                        if (pResampled)
                            floatBag.CopyRasterData(k, pResampled.get());
                    }
                }
                if (!bAny)
                    continue;
                const float fScale = BagScaleOf(floatBag);
                for (int i = 0; i < k; ++i)
                    pBag[i] = OVTerrainTileBag::RoundToPost(static_cast<double>(pFloat[i]) * fScale);
                if (!WriteTerrainBag(fStream, ulCurDataPos, nLevel, nBagRow, nBagCol, span.nFirstRow,
                                     span.nFirstCol, span.Rows(), span.Cols(), bagBuffer, k, fScale, codec))
                    return 0;
            }
        }
    }
    return 1;
}

} // namespace OVC
