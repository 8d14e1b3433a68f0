/*
 * Cuts the imagery of the added sources into a tree of tile files, level/row/column, next to an
 * XML description of the set. Convert writes the description, then takes the levels one by one
 * with a single LevelWork, whose slots and source copies serve every level. ConvertLevel numbers
 * the tiles of a level row by row and runs them through an ordered window: each is placed and
 * sampled, then masked and encoded, then written in order. The tally of finished tiles is carried
 * from level to level in m_ulDoneTiles. The save folder must exist beforehand.
 */
#include "ovimagecacheconverter.h"

#include "ovfile.h"
#include "ovimageaccessor.h"
#include "ovimagedata.h"
#include "ovimgutility.h"
#include "ovmarkup.h"
#include "ovmath.h"
#include "ovorderedwindow.h"
#include "ovprogress.h"
#include "ovsourcecopies.h"
#include "ovthreadcount.h"
#include "ovutility.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace OVC {

// Tolerance of the test whether a tile lies inside the converted range.
static const double kRangeTolerance = 1e-16;

// The default range is the whole world, given as left, top, right, bottom, and the default level
// span is level 0 alone.
OVImageCacheConverter::OVImageCacheConverter()
    : m_strFileExt("jpeg"), m_nEndLevel(0), m_nBeginLevel(0), m_nSampleSize(256), m_strDataVersion("0"),
      m_rcConverRange(-180.0, 90.0, 180.0, -90.0), m_nCurLevel(0), m_nCurRow(0), m_nCurCol(0),
      m_bUseRestrictedRegion(0), m_ulTotalTiles(0), m_ulDoneTiles(0)
{
}

// The range is only stored here; AddImageAccessor hands it to each source as it is added.
OVImageCacheConverter::OVImageCacheConverter(const OVString& strSavePath, const OVString& strFileExt,
                                             int nSampleSize, int nBeginLevel, int nEndLevel, OVRect2d rcRange,
                                             const OVString& strDataName, const OVString& strDataVersion)
    : m_strSavePath(strSavePath), m_strDataName(strDataName), m_strFileExt(strFileExt), m_nEndLevel(nEndLevel),
      m_nBeginLevel(nBeginLevel), m_nSampleSize(nSampleSize), m_strDataVersion(strDataVersion),
      m_rcConverRange(rcRange), m_nCurLevel(0), m_nCurRow(0), m_nCurCol(0), m_bUseRestrictedRegion(0),
      m_ulTotalTiles(0), m_ulDoneTiles(0)
{
}

// The sources are deleted by m_accessorManager; m_arrSources holds plain pointers to the same
// objects and frees nothing.
OVImageCacheConverter::~OVImageCacheConverter() = default;

// The range is also the sources' restricted rectangle, but by the default sampling rule it holds
// samples back only while the restriction flag is set.
void OVImageCacheConverter::SetConverRange(const OVRect2d& rc)
{
    m_rcConverRange = rc;
    m_accessorManager.SetRestrictedRegion(rc);
}

void OVImageCacheConverter::SetUseRestrictedRegion(unsigned char b)
{
    m_bUseRestrictedRegion = b;
    m_accessorManager.SetUseRestrictedRegion(b);
}

// The manager's setters reach only sources already in its list, so a new one is given the current
// range and flag here. A null is left out of m_arrSources just as the manager ignores it, which
// keeps the two counts equal; LevelWork compares them before it copies sources.
void OVImageCacheConverter::AddImageAccessor(OVImageAccessor* pAccessor)
{
    if (pAccessor != nullptr) {
        pAccessor->SetRestrictedRegion(m_rcConverRange);
        pAccessor->SetUseRestrictedRegion(m_bUseRestrictedRegion);
    }
    m_accessorManager.AddImageAccessor(pAccessor);
    if (pAccessor != nullptr)
        m_arrSources.push_back(pAccessor);
}

// Made once per Convert, so that the buffers of the tiles in flight are allocated (and their
// pages touched) once, not level after level.
struct OVImageCacheConverter::LevelWork
{
    // One tile of a level on its way to the cache: sampled on the calling thread or a worker,
    // masked and encoded by a worker, written by the calling thread. Reused tile after tile.
    struct CacheTile
    {
        OVImageData image;
        OVRect2d rc;
        // The 4-byte masked copy, made when first needed.
        std::vector<unsigned char> mask;
        // False when the tile has no imagery of its own; encode then leaves the slot empty and no
        // file is written.
        bool bSampled = false;
        std::unique_ptr<unsigned char[]> pEncoded;
        unsigned int nEncoded = 0;
    };

    // Workers sample copies of the sources when every source can be copied (and every source
    // came through AddImageAccessor); otherwise the sources are sampled on the calling thread.
    explicit LevelWork(OVImageCacheConverter& conv)
        : window(OVThreadCount()), bThreads(window.GetThreads() > 1),
          copies(static_cast<int>(conv.m_arrSources.size()) == conv.m_accessorManager.GetAccessorCount()
                     ? conv.m_arrSources
                     : std::vector<OVImageAccessor*>(),
                 bThreads ? window.GetThreads() : 1),
          tiles(static_cast<size_t>(window.GetSlots()))
    {
        // PNG tiles carry alpha and so take 4 bytes per pixel. The shared sampler does not fall
        // back to coarser levels for 4-byte pixels, so the choice of format also decides which
        // source tiles can contribute.
        const bool bPng = conv.m_strFileExt.CompareNoCase("png") == 0;
        for (CacheTile& tile : tiles)
            tile.image.Create(conv.m_nSampleSize, conv.m_nSampleSize, bPng ? PF_B8G8R8A8 : PF_B8G8R8);
    }

    // The order of these members matters: they are initialised as declared, and bThreads and tiles
    // read window while copies reads bThreads.
    OVOrderedWindow window;
    const bool bThreads;
    OVSourceCopies copies;
    std::vector<CacheTile> tiles;
};

void OVImageCacheConverter::Convert()
{
    m_strSavePath.TrimLeft(" ");
    if (m_strSavePath.IsEmpty() || !OVFile::IsExist(m_strSavePath))
        return;
    // Written before any tile, so a cancelled run still leaves a description.
    WriteDescriptionFile();
    OVProgress progress(*this, 0);
    // The tiles are counted only when progress is being reported.
    if (progress.IsReporting()) {
        m_ulTotalTiles = CaclTotalTiles();
        m_ulDoneTiles = 0;
    }
    int nFirst, nLast;
    GetConvertibleLevels(nFirst, nLast);
    LevelWork work(*this);
    // The member itself is the loop counter, so it names the level being worked on during the run.
    for (m_nCurLevel = nFirst; m_nCurLevel <= nLast; ++m_nCurLevel)
        ConvertLevel(m_nCurLevel, work);
    progress.Finish();
}

// Gives the inclusive tile rows and columns that the range touches. Rows count from the south,
// hence the bottom edge gives nRow0: with e = 90, row 1 runs from -90 to 0 degrees. A range with
// swapped edges can give a last index below the first, which the callers treat as empty. The shift
// needs a level from 0 to 30, and both callers keep to that.
void OVImageCacheConverter::GetLevelTileRange(int nLevel, int& nRow0, int& nRow1, int& nCol0, int& nCol1) const
{
    const double e = OVMath::GetVTTileEdge(nLevel);
    // Indices are kept inside the level's grid (its last index 2^L is the edge-inclusive one), so
    // a range far outside the world cannot make a run of billions of empty tiles.
    const int nLast = 1 << nLevel;
    // At level 3 the last index is 8, so an index of 1000 becomes 8 and one of -5 becomes 0.
    auto clampIndex = [nLast](int n) { return std::min(std::max(n, 0), nLast); };
    nCol0 = clampIndex(OVMath::GetColFromLongitudeD(m_rcConverRange.left, e));
    nCol1 = clampIndex(OVMath::GetColFromLongitudeD(m_rcConverRange.right, e));
    nRow0 = clampIndex(OVMath::GetRowFromLatitudeD(m_rcConverRange.bottom, e));
    nRow1 = clampIndex(OVMath::GetRowFromLatitudeD(m_rcConverRange.top, e));
}

// Begin -2 and end 40 become 0 and 30. When the first ends up above the last, the loops over the
// levels do nothing.
void OVImageCacheConverter::GetConvertibleLevels(int& nFirst, int& nLast) const
{
    nFirst = std::max(m_nBeginLevel, 0);
    nLast = std::min(m_nEndLevel, static_cast<int>(OVImageAccessor::MaxLevel));
}

uint64_t OVImageCacheConverter::CaclTotalTiles()
{
    uint64_t ulTotal = 0;
    int nFirst, nLast;
    GetConvertibleLevels(nFirst, nLast);
    for (int nLevel = nFirst; nLevel <= nLast; ++nLevel) {
        int r0, r1, c0, c1;
        GetLevelTileRange(nLevel, r0, r1, c0, c1);
        // The factors are widened before the product: a full grid of 65537 by 65537 at level 16 is
        // 4295098369 tiles, more than 32 bits hold. Tiles that turn out empty are counted too, as
        // the write step reports progress for them as well.
        if (r1 >= r0 && c1 >= c0)
            ulTotal += static_cast<uint64_t>(r1 - r0 + 1) * static_cast<uint64_t>(c1 - c0 + 1);
    }
    return ulTotal;
}

// The comparisons are strict, so an edge lying exactly on the range's edge passes through the
// tolerance test instead. A tile found inside needs no mask.
unsigned char OVImageCacheConverter::IsTileInsideRange(const OVRect2d& rcTile) const
{
    const OVRect2d& rc = m_rcConverRange;
    return (rcTile.left > rc.left || std::fabs(rc.left - rcTile.left) < kRangeTolerance) &&
                   (rcTile.top < rc.top || std::fabs(rc.top - rcTile.top) < kRangeTolerance) &&
                   (rcTile.right < rc.right || std::fabs(rc.right - rcTile.right) < kRangeTolerance) &&
                   (rcTile.bottom > rc.bottom || std::fabs(rc.bottom - rcTile.bottom) < kRangeTolerance)
               ? 1
               : 0;
}

// The level's folder is made even when the range covers no tile of the level. The lambdas below
// share this frame's variables, so the window has to finish its run before the method returns.
void OVImageCacheConverter::ConvertLevel(int nLevel, LevelWork& work)
{
    if (nLevel < 0 || nLevel > OVImageAccessor::MaxLevel)
        return;
    const double e = OVMath::GetVTTileEdge(nLevel);
    int r0, r1, c0, c1;
    GetLevelTileRange(nLevel, r0, r1, c0, c1);

    const OVString strLevelPath = OVString().Format("%s/%d", m_strSavePath.c_str(), nLevel);
    OVFile::MkDir(strLevelPath);
    if (r1 < r0 || c1 < c0)
        return;

    // Without copies the sources are sampled on this thread, tile after tile in the order of one
    // thread, and workers only mask and encode. This thread makes the folders and writes the
    // files in order.
    typedef LevelWork::CacheTile CacheTile;
    OVOrderedWindow& window = work.window;
    const bool bThreads = work.bThreads;
    OVSourceCopies& copies = work.copies;
    std::vector<CacheTile>& tiles = work.tiles;
    const bool bJpeg = m_strFileExt.CompareNoCase("jpeg") == 0;
    const int nSize = m_nSampleSize;
    const int64_t nCols = static_cast<int64_t>(c1) - c0 + 1;
    // Units run row after row: with r0 = 2, c0 = 3 and three columns, unit 4 is row 2 + 4 / 3 = 3
    // and column 3 + 4 % 3 = 4.
    const auto rowOf = [&](int64_t nUnit) { return r0 + static_cast<int>(nUnit / nCols); };
    const auto colOf = [&](int64_t nUnit) { return c0 + static_cast<int>(nUnit % nCols); };
    // The tiles are sampled in order, so their edges step by e from the level's first tile, row
    // after row and column after column, each edge on its own, as they always have.
    double dSouth = r0 * e - 180.0;
    double dNorth = dSouth + e;
    double dWest = c0 * e - 180.0, dEast = dWest + e;
    // The edges are carried over from the tile before, so this must be called once for every unit,
    // in rising order and from one thread; a skipped or repeated unit would shift the tiles after
    // it.
    const auto place = [&](int64_t nUnit, int nSlot) {
        CacheTile& tile = tiles[static_cast<size_t>(nSlot)];
        // Unit 0 is excluded because the edges already start at the first row.
        if (nUnit > 0 && colOf(nUnit) == c0) {
            dSouth += e;
            dNorth += e;
        }
        if (colOf(nUnit) == c0) {
            dWest = c0 * e - 180.0;
            dEast = dWest + e;
        } else {
            dWest += e;
            dEast += e;
        }
        tile.rc = OVRect2d(dWest, dNorth, dEast, dSouth);
    };
    // The has-data flag is read only after a true return, since after false the slot may still
    // hold the previous tile. The flag tells of data from the requested level, so a tile filled
    // wholly from coarser levels makes no file even though fallback is allowed.
    const auto sample = [&](OVImageAccessorManager& sources, int nSlot) {
        CacheTile& tile = tiles[static_cast<size_t>(nSlot)];
        const OVRect2d& rc = tile.rc;
        // Tiles wholly east of 180 degrees hold no imagery.
        tile.bSampled = rc.left < 180.0 &&
                        sources.GetImageData(&tile.image, nLevel, rc.top, rc.bottom, rc.left, rc.right, nSize, 1) &&
                        tile.image.m_bHasData;
    };
    // May run on several workers at once: it changes nothing but its own slot and only reads the
    // converter's members.
    const auto encode = [&](int64_t nUnit, int nSlot) {
        CacheTile& tile = tiles[static_cast<size_t>(nSlot)];
        // Slots are reused, so without this reset an empty tile would be written with the bytes of
        // an earlier one.
        tile.pEncoded.reset();
        tile.nEncoded = 0;
        if (!tile.bSampled)
            return;
        const OVRect2d& rcTile = tile.rc;
        const OVString strExt = OVFile::GetExt(OVString().Format("%d.%s", colOf(nUnit), m_strFileExt.c_str()));
        const unsigned char* pPixels = tile.image.GetData();
        int nBits = 8 * tile.image.GetPixelSize();
        // JPEG has no alpha channel to mark pixels outside the range, so it is never masked. Other
        // formats are masked only for tiles that cross the edge of the range while the restriction
        // is on.
        if (!bJpeg && m_bUseRestrictedRegion && !IsTileInsideRange(rcTile)) {
            tile.mask.resize(static_cast<size_t>(nSize) * nSize * 4);
            FetchValidDataFromImage(tile.mask.data(), &tile.image, m_rcConverRange, rcTile);
            pPixels = tile.mask.data();
            nBits = 32;
        }
        unsigned char* pData = nullptr;
        // On success the slot takes over the buffer and will free it with delete[]; on failure the
        // zero count keeps the write step from making a file.
        if (OVImgUtility::SaveImageToMemory(pPixels, tile.image.GetWidth(), tile.image.GetHeight(), nBits, pData,
                                            tile.nEncoded, strExt))
            tile.pEncoded.reset(pData);
        else
            tile.nEncoded = 0;
    };

    // Each level gets its own progress object, moved forward by the tiles of the levels before, so
    // the report runs on over the whole conversion.
    OVProgress progress(*this, static_cast<int64_t>(m_ulTotalTiles));
    progress.Advance(static_cast<int64_t>(m_ulDoneTiles));
    OVString strRowPath;
    int64_t nWritten = 0;
    const auto enterRow = [&](int nRow) {
        strRowPath = OVString().Format("%s/%d", strLevelPath.c_str(), nRow);
        OVFile::MkDir(strRowPath);
    };
    OVOrderedWindow::Steps steps;
    steps.cancelled = [this] { return IsEscape() != 0; };
    // With workers, placing stays on the calling thread because it depends on order, and so does
    // sampling when the sources could not be copied.
    if (bThreads)
        steps.prepare = [&](int64_t nUnit, int nSlot) {
            place(nUnit, nSlot);
            if (!copies.IsUsable())
                sample(m_accessorManager, nSlot);
        };
    // A single thread does all the steps of a tile here. With copies, each worker samples its own
    // set of sources, so no tile cache is used by two threads.
    steps.compute = [&](int64_t nUnit, int nSlot, int nWorker) {
        if (!bThreads) {
            place(nUnit, nSlot);
            sample(m_accessorManager, nSlot);
        } else if (copies.IsUsable()) {
            sample(copies.Get(nWorker), nSlot);
        }
        encode(nUnit, nSlot);
    };
    steps.write = [&](int64_t nUnit, int nSlot) {
        m_nCurRow = rowOf(nUnit);
        m_nCurCol = colOf(nUnit);
        if (m_nCurCol == c0)
            enterRow(m_nCurRow);
        progress.Report();
        m_ulDoneTiles = static_cast<uint64_t>(progress.GetDone());
        // Tells after a cancel whether the run stopped between rows: with 4 columns and 8 tiles
        // written, the next tile opens row r0 + 2, whose folder is then still made; with 9 it
        // exists already.
        ++nWritten;
        const CacheTile& tile = tiles[static_cast<size_t>(nSlot)];
        if (tile.pEncoded && tile.nEncoded > 0)
            OVFile::WriteFileAtomic(OVString().Format("%s/%d.%s", strRowPath.c_str(), m_nCurCol, m_strFileExt.c_str()),
                                    tile.pEncoded.get(), tile.nEncoded);
        return true;
    };
    // A cancel ends the level. A row's folder is made before the cancel test of its first tile.
    if (!window.Run(static_cast<int64_t>(r1 - r0 + 1) * nCols, steps) && nWritten % nCols == 0 &&
        nWritten < static_cast<int64_t>(r1 - r0 + 1) * nCols)
        enterRow(rowOf(nWritten));
}

// Copies the pixels of a square tile that lie inside the range into a 4-byte image and leaves the
// others fully transparent. pDst must have room for N * N * 4 bytes; a missing buffer or a tile
// that is not square leaves it unwritten.
void OVImageCacheConverter::FetchValidDataFromImage(unsigned char* pDst, OVImageData* pImage,
                                                    const OVRect2d& rcRange, const OVRect2d& rcTile)
{
    const int N = pImage->GetWidth();
    const int p = pImage->GetPixelSize();
    const unsigned char* pSrc = pImage->GetData();
    if (pDst == nullptr || pSrc == nullptr || N <= 0 || pImage->GetHeight() != N)
        return;
    const double dx = rcTile.Width() / N;
    const double dy = rcTile.Height() / N;

    // Pixel cells inside the range: columns [c0, c1), rows [r0, r1), row 0 at the south edge.
    auto clampToTile = [N](double d) { return static_cast<int>(std::min(std::max(d, 0.0), static_cast<double>(N))); };
    // Only cells wholly inside the range are kept. For a tile from 0 to 45 degrees with N = 256, a
    // cell is 0.17578125 wide: a range from 10 to 40 gives c0 = ceil(56.89) = 57 and c1 =
    // floor(256 - 28.44) = 227, so columns 57 to 226 stay.
    int c0 = 0, c1 = N, r0 = 0, r1 = N;
    if (rcRange.left > rcTile.left)
        c0 = clampToTile(std::ceil((rcRange.left - rcTile.left) / dx));
    if (rcRange.right < rcTile.right)
        c1 = clampToTile(std::floor(N - (rcTile.right - rcRange.right) / dx));
    if (rcRange.bottom > rcTile.bottom)
        r0 = clampToTile(std::ceil((rcRange.bottom - rcTile.bottom) / dy));
    if (rcRange.top < rcTile.top)
        r1 = clampToTile(std::floor(N - (rcTile.top - rcRange.top) / dy));

    // The buffer is reused between tiles, so it is cleared first; zero alpha is what makes the
    // outside transparent.
    std::memset(pDst, 0, static_cast<size_t>(N) * N * 4);
    for (int r = r0; r < r1; ++r) {
        const unsigned char* pIn = pSrc + (static_cast<size_t>(r) * N + c0) * p;
        unsigned char* pOut = pDst + (static_cast<size_t>(r) * N + c0) * 4;
        if (p == 4) {
            // A range narrower than a cell can put c1 below c0: 10.1 to 10.15 in the tile above
            // gives 58 and 57. The negative width would turn into a huge size_t.
            if (c1 > c0)
                std::memcpy(pOut, pIn, static_cast<size_t>(c1 - c0) * 4);
            continue;
        }
        // Three-byte pixels become opaque, while the 4-byte copy above keeps the alpha it finds.
        for (int c = c0; c < c1; ++c, pIn += 3, pOut += 4) {
            pOut[0] = pIn[0];
            pOut[1] = pIn[1];
            pOut[2] = pIn[2];
            pOut[3] = 255;
        }
    }
}

// The levels are recorded as they were set, not as limited by GetConvertibleLevels, and the range
// is in degrees with six decimals.
void OVImageCacheConverter::WriteDescriptionFile()
{
    OVMarkup xml;
    xml.SetDoc(OVUtility::GetXmlFileHeader());
    xml.AddElem("DataDefine");
    xml.AddChildElem("Name", m_strDataName);
    xml.AddChildElem("Version", m_strDataVersion);
    // FileSize is the number of samples along a tile's edge, such as 256, not a count of bytes.
    xml.AddChildElem("FileSize", OVString().Format("%d", m_nSampleSize));
    xml.AddChildElem("LocalPath", "./");
    xml.AddChildElem("NetPath", " ");
    xml.AddChildElem("FileExt", m_strFileExt);
    xml.AddChildElem("Range");
    // Makes the elements that follow children of Range, until OutOfElem steps back.
    xml.IntoElem();
    xml.AddChildElem("west", OVString().Format("%f", m_rcConverRange.left));
    xml.AddChildElem("east", OVString().Format("%f", m_rcConverRange.right));
    xml.AddChildElem("south", OVString().Format("%f", m_rcConverRange.bottom));
    xml.AddChildElem("north", OVString().Format("%f", m_rcConverRange.top));
    xml.AddChildElem("levelBegin", OVString().Format("%d", m_nBeginLevel));
    xml.AddChildElem("levelEnd", OVString().Format("%d", m_nEndLevel));
    xml.OutOfElem();
    xml.Save(m_strSavePath + "/" + m_strDataName + ".qit");
}

} // namespace OVC
