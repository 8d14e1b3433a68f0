/*
 * Turns elevation samples from the added sources into a folder tree of compressed tile bags, one
 * level after another. Convert and ConvertToProCache both start with PrepareRun, which settles the
 * levels and writes the description, and then meet in ConvertGridLevel, where a flag picks the
 * grid. There MakeBag may run on worker threads, filling and compressing a bag in memory, while
 * folders, files and the failure count stay with the calling thread. Settings and sources have to
 * be in place before a run starts and stay unchanged during it, because the workers read the
 * member fields without a lock.
 */
#include "ovterrainconverter.h"

#include "ovfile.h"
#include "ovlevelrecords.h"
#include "ovmath.h"
#include "ovorderedwindow.h"
#include "ovprogress.h"
#include "ovstream.h"
#include "ovdatasetterrainaccessor.h"
#include "ovterrainaccessor.h"
#include "ovterrainbagcodec.h"
#include "ovterraintilebag.h"
#include "ovthreadcount.h"
#include "ovtilesdata.h"
#include "ovutility.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

namespace OVC {

namespace {

// Deepest level a run converts: rows and columns of finer levels no longer fit an int.
const int kMaxLevel = 30;

// A tile with no part inside the world (wholly east of 180 or west of -180, wholly beyond the
// poles) gets no data from any source.
bool TileOutsideWorld(double dWest, double dEast, double dSouth, double dNorth)
{
    // Edges that only touch the limit count as outside: a tile whose west edge is exactly 180
    // shares no area with the world.
    return dWest >= 180.0 || dEast <= -180.0 || dSouth >= 90.0 || dNorth <= -90.0;
}

int ClampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

OVTerrainConverter::OVTerrainConverter()
    : m_nCurLevel(0), m_nCurBagRow(0), m_nCurBagCol(0), m_nNasaEndLevel(0), m_nNasaBeginLevel(0), m_nBagSubRows(4),
      m_nBagSubCols(4), m_nBagDataType(2), m_nBagCompressType(1), m_fScale(1.0f),
      m_rcConverRange(-180.0, 90.0, 180.0, -90.0), m_nTileFileSize(33), m_nDestBeginLevel(0), m_nDestEndLevel(0),
      m_strVersion("0"), m_dSmoothRangeFilledIn(0.0), m_bUseRestricRegion(0), m_ullTotalBags(0), m_ullDoneBags(0),
      m_nFailedBags(0), m_nUnsharedSources(0)
{
}

OVTerrainConverter::OVTerrainConverter(const OVString& strNasaPath, const OVString& strSavePath, int /*nIgnored*/,
                                       int nNasaBeginLevel, int nNasaEndLevel, OVRect2d rcConverRange)
    : OVTerrainConverter()
{
    m_strNasaPath = strNasaPath;
    m_strSavePath = strSavePath;
    m_nNasaBeginLevel = nNasaBeginLevel;
    m_nNasaEndLevel = nNasaEndLevel;
    // The range goes into the member only; the accessor manager first receives it through
    // AddTerrainAccessor or SetConverRange.
    m_rcConverRange = rcConverRange;
}

OVTerrainConverter::~OVTerrainConverter()
{
    Release();
}

void OVTerrainConverter::SetRectFilledIn(const OVRect2d& rc)
{
    m_rcFilledIn = rc;
    m_accessorManager.SetRectFilledIn(rc);
}

void OVTerrainConverter::SetSmoothRangeFilledIn(double dRange)
{
    m_dSmoothRangeFilledIn = dRange;
    m_accessorManager.SetSmoothRangeFilledIn(dRange);
}

OVRect2d OVTerrainConverter::GetRectFilledIn()
{
    return m_rcFilledIn;
}

double OVTerrainConverter::GetSmoothRangeFilledIn()
{
    return m_dSmoothRangeFilledIn;
}

void OVTerrainConverter::SetBagSubRows(int n)
{
    // A refused value leaves the earlier one in force, so the divisions by this member further
    // down never see zero.
    if (n >= 1 && n <= OVTerrainTileBag::kMaxSubTiles)
        m_nBagSubRows = n;
}

void OVTerrainConverter::SetBagSubCols(int n)
{
    if (n >= 1 && n <= OVTerrainTileBag::kMaxSubTiles)
        m_nBagSubCols = n;
}

void OVTerrainConverter::SetConverRange(const OVRect2d& rc)
{
    m_rcConverRange = rc;
    m_accessorManager.SetRestricRegion(rc);
}

void OVTerrainConverter::SetUseRestricRegion(unsigned char bUse)
{
    m_bUseRestricRegion = bUse;
    m_accessorManager.SetUseRestricRegion(bUse);
}

void OVTerrainConverter::AddTerrainAccessor(OVTerrainAccessor* pAccessor)
{
    // A plain dataset source only reads its grid while it samples; any other may not be shared.
    if (pAccessor != nullptr && typeid(*pAccessor) != typeid(OVDatasetTerrainAccessor))
        ++m_nUnsharedSources;
    // The settings are sent again after each added source, since setters called earlier ran before
    // this source was there.
    m_accessorManager.AddTerrainAccessor(pAccessor);
    m_accessorManager.SetRectFilledIn(m_rcFilledIn);
    m_accessorManager.SetSmoothRangeFilledIn(m_dSmoothRangeFilledIn);
    m_accessorManager.SetRestricRegion(m_rcConverRange);
    m_accessorManager.SetUseRestricRegion(m_bUseRestricRegion);
}

void OVTerrainConverter::Release()
{
    // The count goes back to zero together with the sources; a stale count would hold later runs
    // to one thread.
    m_nUnsharedSources = 0;
    m_accessorManager.Release();
}

OVTerrainConverter::LevelRange OVTerrainConverter::GetLatLonRange(int nLevel) const
{
    const double t = OVMath::GetVTTileEdge(nLevel);
    // The east and north corners are inclusive, so a range ending on 180 degrees reaches one
    // column past the last one inside the world; that column is kept (it holds only zeros).
    const int nLast = 1 << nLevel;
    LevelRange r;
    // At level 3 nLast is 8, so the indices are held to 0 to 8. Rows are taken from the south edge
    // first, which keeps nRow0 the smaller one for a range whose bottom lies below its top.
    r.nCol0 = ClampInt(OVMath::GetColFromLongitudeD(m_rcConverRange.left, t), 0, nLast);
    r.nCol1 = ClampInt(OVMath::GetColFromLongitudeD(m_rcConverRange.right, t), 0, nLast);
    r.nRow0 = ClampInt(OVMath::GetRowFromLatitudeD(m_rcConverRange.bottom, t), 0, nLast);
    r.nRow1 = ClampInt(OVMath::GetRowFromLatitudeD(m_rcConverRange.top, t), 0, nLast);
    return r;
}

OVTerrainConverter::LevelRange OVTerrainConverter::GetProRange(int nLevel) const
{
    LevelRange r;
    // As on the other grid, the south-west corner gives the first column and row and the
    // north-east corner the last, so the bag arithmetic can serve both grids. The indices are used
    // as GetProColRow returns them, without a clamp here.
    OVMath::GetProColRow(r.nCol0, r.nRow0, m_rcConverRange.left, m_rcConverRange.bottom, nLevel);
    OVMath::GetProColRow(r.nCol1, r.nRow1, m_rcConverRange.right, m_rcConverRange.top, nLevel);
    return r;
}

// Counts bags, not tiles, as the progress advances once per bag. The levels and divisions have to
// match those of Convert and ConvertGridLevel, or the total would not fit the steps reported.
uint64_t OVTerrainConverter::CaclTotalTiles() const
{
    uint64_t nTotal = 0;
    for (int L = std::max(0, m_nDestBeginLevel); L <= m_nDestEndLevel; ++L) {
        const LevelRange r = GetLatLonRange(L);
        if (r.nRow1 < r.nRow0 || r.nCol1 < r.nCol0)
            continue;
        // Both end bags count even when the range covers them partly: rows 3 to 9 with 4 rows per
        // bag touch bag rows 0 to 2, so 9 / 4 - 3 / 4 + 1 = 3.
        const uint64_t nBagRows = static_cast<uint64_t>(r.nRow1 / m_nBagSubRows - r.nRow0 / m_nBagSubRows + 1);
        const uint64_t nBagCols = static_cast<uint64_t>(r.nCol1 / m_nBagSubCols - r.nCol0 / m_nBagSubCols + 1);
        nTotal += nBagRows * nBagCols;
    }
    return nTotal;
}

bool OVTerrainConverter::PrepareRun()
{
    m_strSavePath.TrimLeft(" ");
    if (m_strSavePath.IsEmpty() || !OVFile::IsExist(m_strSavePath))
        return false;
    // The sources may lower the requested end level but never raise it. The result is stored in
    // the member, so the description, the bag count and the level loops all use the same value.
    const int e = m_accessorManager.ComputeOrvaneEndLevel(kTileSize);
    if (e < m_nDestEndLevel)
        m_nDestEndLevel = e;
    // At level 30 the grid size 1 << 30 is 1073741824, which an int still holds; one more shift
    // would leave its range.
    if (m_nDestEndLevel > kMaxLevel)
        m_nDestEndLevel = kMaxLevel;
    m_nFailedBags = 0;
    // Written after both limits are applied, so it names the levels the run will go through, and
    // before the first bag, so a cancelled run has it too.
    WriteDescription();
    return true;
}

void OVTerrainConverter::WriteDescription()
{
    OVSLevelBounds bounds;
    bounds.AssignLevelRect(m_rcConverRange);
    bounds.SetBeginLevel(m_nDestBeginLevel);
    bounds.SetEndLevel(m_nDestEndLevel);
    OVUtility::SaveQTT(m_strSavePath + "/" + m_strDestDataName + ".qtt", bounds, m_nTileFileSize, m_nBagSubRows,
                       m_nBagSubCols, atoi(m_strVersion), m_strDestDataName, "./", " ");
}

void OVTerrainConverter::Convert()
{
    if (!PrepareRun())
        return;
    OVProgress progress(*this, 0);
    // The total is worked out only if someone receives the progress; the conversion itself does
    // not use it.
    if (progress.IsReporting()) {
        m_ullTotalBags = CaclTotalTiles();
        m_ullDoneBags = 0;
        progress.SetTotal(static_cast<int64_t>(m_ullTotalBags));
    }
    // A negative begin level starts at 0, since a level is used as a shift count. The loop has no
    // cancel test of its own: each level asks IsEscape anew.
    for (m_nCurLevel = std::max(0, m_nDestBeginLevel); m_nCurLevel <= m_nDestEndLevel; ++m_nCurLevel)
        ConvertLevel(m_nCurLevel, &progress);
    progress.Finish();
}

void OVTerrainConverter::ConvertToProCache()
{
    if (!PrepareRun())
        return;
    for (m_nCurLevel = std::max(0, m_nDestBeginLevel); m_nCurLevel <= m_nDestEndLevel; ++m_nCurLevel)
        ConvertProLevel(m_nCurLevel);
}

// Packs the bag's tiles one after another, row by row from the lowest sub row, without gaps for
// places outside the range. The out parameters tell where that block lies in the full bag. The
// buffer must come in zeroed, as places without data are not touched.
int OVTerrainConverter::FillBag(short* pBuffer, int nLevel, int nBagRow, int nBagCol, const LevelRange& range,
                                bool bProjected, int& nFirstSubRow, int& nFirstSubCol, int& nSubRows, int& nSubCols)
{
    const int nBagRow0 = range.nRow0 / m_nBagSubRows, nBagRow1 = range.nRow1 / m_nBagSubRows;
    const int nBagCol0 = range.nCol0 / m_nBagSubCols, nBagCol1 = range.nCol1 / m_nBagSubCols;
    // Only the bags at the ends of the range are cut. With rows 3 to 9 and 4 rows per bag, bag 0
    // holds sub row 3, bag 1 holds 0 to 3 and bag 2 holds 0 to 1: 1 + 4 + 2 = 7 rows. A range
    // inside one bag is cut at both ends.
    nFirstSubRow = nBagRow == nBagRow0 ? range.nRow0 - nBagRow * m_nBagSubRows : 0;
    const int nLastSubRow = nBagRow == nBagRow1 ? range.nRow1 - nBagRow * m_nBagSubRows : m_nBagSubRows - 1;
    nFirstSubCol = nBagCol == nBagCol0 ? range.nCol0 - nBagCol * m_nBagSubCols : 0;
    const int nLastSubCol = nBagCol == nBagCol1 ? range.nCol1 - nBagCol * m_nBagSubCols : m_nBagSubCols - 1;
    nSubRows = nLastSubRow - nFirstSubRow + 1;
    nSubCols = nLastSubCol - nFirstSubCol + 1;
    if (nSubRows <= 0 || nSubCols <= 0)
        return 0;

    short* pPlace = pBuffer;
    for (int sr = nFirstSubRow; sr <= nLastSubRow; ++sr) {
        // The write position moves on in the loop header, so a tile skipped by continue still
        // keeps its zeroed place and later tiles do not slide into it.
        for (int sc = nFirstSubCol; sc <= nLastSubCol; ++sc, pPlace += kTileSize * kTileSize) {
            const int nRow = nBagRow * m_nBagSubRows + sr;
            const int nCol = nBagCol * m_nBagSubCols + sc;
            double dWest = 0.0, dEast = 0.0, dSouth = 0.0, dNorth = 0.0;
            if (bProjected) {
                OVMath::GetProGeoRange(dWest, dEast, dSouth, dNorth, nLevel, nRow, nCol);
            } else {
                const OVRect2d rcTile = OVMath::CalcTileBounds(nLevel, nRow, nCol);
                dWest = rcTile.left;
                dEast = rcTile.right;
                dSouth = rcTile.bottom;
                dNorth = rcTile.top;
            }
            if (TileOutsideWorld(dWest, dEast, dSouth, dNorth))
                continue;
            OVTileSTerrain* pTile =
                m_accessorManager.GetTerrainTileAt(nLevel, dNorth, dSouth, dWest, dEast, kTileSize, m_fScale);
            // The copy takes a fixed kTileBytes, so a tile of another size must not reach it; such
            // a tile, or none, leaves the place at zero height.
            if (pTile != nullptr && pTile->GetElevationData() != nullptr && pTile->m_nSampleSize == kTileSize)
                std::memcpy(pPlace, pTile->GetElevationData(), kTileBytes);
            delete pTile;
        }
    }
    // Counts places, including those left at zero, because the bag's data size is computed from
    // it.
    return nSubRows * nSubCols;
}

// Units belong to window slots and are used again for later bags, so MakeBag has to reset each
// field.
struct OVTerrainConverter::BagUnit
{
    std::vector<short> buffer;
    int nTiles = 0;
    // The bag's file bytes; bCompressed false for a bag that did not compress.
    std::vector<unsigned char> bytes;
    bool bCompressed = false;
};

void OVTerrainConverter::MakeBag(BagUnit& unit, int nLevel, int nBagRow, int nBagCol, const LevelRange& range,
                                 bool bProjected, OVTerrainBagCodec& codec)
{
    // Sized for a full bag, 4 x 4 x 1089 = 17424 posts by default, even if fewer tiles are used.
    // Without the zeroing, heights of the slot's previous bag would show in places FillBag leaves
    // alone.
    unit.buffer.assign(static_cast<size_t>(m_nBagSubRows) * kTileSize * m_nBagSubCols * kTileSize, 0);
    unit.bytes.clear();
    // Set before filling so that an empty bag, which skips compression, still passes the test in
    // WriteBag.
    unit.bCompressed = true;
    int nFirstSubRow = 0, nFirstSubCol = 0, nSubRows = 0, nSubCols = 0;
    unit.nTiles = FillBag(unit.buffer.data(), nLevel, nBagRow, nBagCol, range, bProjected, nFirstSubRow, nFirstSubCol,
                          nSubRows, nSubCols);
    if (unit.nTiles <= 0) {
        // An empty bag is one int32 0.
        unit.bytes.assign(4, 0);
        return;
    }
    OVTerrainTileBag bag;
    bag.m_nSubRows = nSubRows;
    bag.m_nSubCols = nSubCols;
    bag.m_nFirstSubRow = nFirstSubRow;
    bag.m_nFirstSubCol = nFirstSubCol;
    bag.m_eDataFormat = static_cast<enumRasterDataFromat>(m_nBagDataType);
    bag.m_fScale = m_fScale;
    bag.m_nTileSize = kTileSize;
    bag.m_nDataSize = unit.nTiles * kTileBytes;
    // The bag only borrows the buffer, which the unit's vector owns; the pointer is taken back
    // below before the bag is destroyed, so no return may come between.
    bag.m_pData = unit.buffer.data();
    if (bProjected) {
        bag.m_eCompressType = static_cast<TerrainCompressType>(m_nBagCompressType);
        bag.m_nLevel = nLevel;
        bag.m_nBagRow = nBagRow;
        bag.m_nBagCol = nBagCol;
    }
    // If compression fails, bytes stays empty and WriteBag counts the bag as failed; a worker does
    // not touch the counter itself.
    unit.bCompressed = bag.CompressData(static_cast<TerrainCompressType>(m_nBagCompressType), codec) != 0;
    if (unit.bCompressed)
        unit.bytes = bag.Serialize();
    bag.m_pData = nullptr;
}

void OVTerrainConverter::WriteBag(const OVString& strFilePath, const BagUnit& unit)
{
    OVFStream file;
    if (!file.Open(strFilePath, 1, 8192)) {
        ++m_nFailedBags;
        return;
    }
    // The outcome is kept instead of returning here, so that the file is closed in every case
    // before it may be removed.
    const bool bOk =
        unit.bCompressed && file.Save(static_cast<const void*>(unit.bytes.data()), static_cast<uint64_t>(unit.bytes.size()));
    // A bag that did not reach the disk whole is removed rather than left half-written.
    if (!file.CloseChecked() || !bOk || file.IsFail()) {
        OVFile::Remove(strFilePath);
        ++m_nFailedBags;
    }
}

void OVTerrainConverter::ConvertLevel(int nLevel, OVProgress* pProgress)
{
    ConvertGridLevel(nLevel, false, pProgress);
}

void OVTerrainConverter::ConvertProLevel(int nLevel)
{
    // The null progress is allowed because ConvertGridLevel uses the pointer only on the
    // latitude/longitude grid.
    ConvertGridLevel(nLevel, true, nullptr);
}

void OVTerrainConverter::ConvertGridLevel(int nLevel, bool bProjected, OVProgress* pProgress)
{
    // These divisions repeat those of FillBag, which finds the cut bags at the ends of the range
    // by comparing with the same bag numbers.
    const LevelRange range = bProjected ? GetProRange(nLevel) : GetLatLonRange(nLevel);
    const int nBagRow0 = range.nRow0 / m_nBagSubRows, nBagRow1 = range.nRow1 / m_nBagSubRows;
    const int nBagCol0 = range.nCol0 / m_nBagSubCols, nBagCol1 = range.nCol1 / m_nBagSubCols;
    const OVString strLevelPath = OVString().Format("%s/%d", m_strSavePath.c_str(), nLevel);
    OVFile::MkDir(strLevelPath);
    if (nBagRow1 < nBagRow0 || nBagCol1 < nBagCol0)
        return;
    const int64_t nBagCols = static_cast<int64_t>(nBagCol1) - nBagCol0 + 1;
    // Units number the bags row by row. With 3 bag columns, unit 7 is row offset 7 / 3 = 2 and
    // column offset 7 % 3 = 1. The count is 64-bit because rows times columns can exceed an int at
    // fine levels.
    const int64_t nUnits = (static_cast<int64_t>(nBagRow1) - nBagRow0 + 1) * nBagCols;

    // Workers sample and compress; this thread makes the folders and writes the files in order,
    // so the cache and a cancelled run's leftovers are those of one thread.
    OVOrderedWindow window(m_nUnsharedSources == 0 ? OVThreadCount() : 1);
    std::vector<BagUnit> units(static_cast<size_t>(window.GetSlots()));
    // One codec per worker for every bag of the level.
    std::vector<std::unique_ptr<OVTerrainBagCodec>> codecs;
    for (int w = 0; w < window.GetThreads(); ++w)
        codecs.emplace_back(new OVTerrainBagCodec);
    // Kept across calls of the write step: it is set at a row's first bag and serves the rest of
    // that row, which works only because bags are written in order.
    OVString strRowPath;
    int64_t nWritten = 0;
    const auto enterRow = [&](int nBagRow) {
        strRowPath = OVString().Format("%s/%d", strLevelPath.c_str(), nBagRow);
        OVFile::MkDir(strRowPath);
    };
    OVOrderedWindow::Steps steps;
    // The projected grid run has neither cancel nor progress. The cancel test comes before a bag
    // is filled: on one thread a bag filled while the flag was set is still written.
    if (!bProjected)
        steps.cancelled = [this] { return IsEscape() != 0; };
    // May run on several threads at once, so it writes only to its slot's unit and its worker's
    // codec; the current row and column members are left to the write step.
    steps.compute = [&](int64_t nUnit, int nSlot, int nWorker) {
        MakeBag(units[static_cast<size_t>(nSlot)], nLevel, nBagRow0 + static_cast<int>(nUnit / nBagCols),
                nBagCol0 + static_cast<int>(nUnit % nBagCols), range, bProjected,
                *codecs[static_cast<size_t>(nWorker)]);
    };
    steps.write = [&](int64_t nUnit, int nSlot) {
        m_nCurBagRow = nBagRow0 + static_cast<int>(nUnit / nBagCols);
        m_nCurBagCol = nBagCol0 + static_cast<int>(nUnit % nBagCols);
        if (m_nCurBagCol == nBagCol0)
            enterRow(m_nCurBagRow);
        // The grid test comes first, as the pointer is null on the projected grid. Bags that are
        // skipped below are reported too, matching CaclTotalTiles.
        if (!bProjected && pProgress->IsReporting()) {
            pProgress->Report();
            m_ullDoneBags += 1;
        }
        // Counts skipped bags as well, so after a cancel it gives the next unit. With 3 bag
        // columns, 6 means the next bag would open a new row, whose folder is then still to be
        // made, while 7 lies in a row that has one.
        ++nWritten;
        const BagUnit& unit = units[static_cast<size_t>(nSlot)];
        // On the latitude/longitude grid a bag range without tile places is not written; the
        // projected grid writes it as an empty bag.
        if (unit.nTiles <= 0 && !bProjected)
            return true;
        WriteBag(OVString().Format("%s/%d.qttz", strRowPath.c_str(), m_nCurBagCol), unit);
        // A bag that could not be written is only counted in WriteBag; the step returns true
        // either way.
        return true;
    };
    // A cancel ends this level only. A row's folder is made before the cancel test of its first
    // bag, so a level cancelled there still gets it.
    if (!window.Run(nUnits, steps) && nWritten < nUnits && nWritten % nBagCols == 0)
        enterRow(nBagRow0 + static_cast<int>(nWritten / nBagCols));
}

} // namespace OVC
