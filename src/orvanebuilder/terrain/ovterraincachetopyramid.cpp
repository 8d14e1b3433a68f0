#include "ovterraincachetopyramid.h"

#include "ovassert.h"
#include "ovcachedescription.h"
#include "ovfile.h"
#include "ovmarkup.h"
#include "ovmath.h"
#include "ovorderedwindow.h"
#include "ovprogress.h"
#include "ovpyramidtiles.h"
#include "ovsafename.h"
#include "ovstream.h"
#include "ovterraintilebag.h"
#include "ovthreadcount.h"
#include "ovutility.h"
#include "ovvrpindex.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace OVC {

// Zero bytes written after the header (the rest up to offset 180 is left to the index size field).
static const int kHeaderFillerBytes = 128;
// No well-formed bag file is longer: the largest posts block, compressed by zlib at its worst
// (about 0.03 % larger), plus the bag header. Longer files are not read into memory.
static const uint64_t kMaxBagFileBytes =
    static_cast<uint64_t>(OVTerrainTileBag::kMaxDataSize) + OVTerrainTileBag::kMaxDataSize / 64 + 1024;
// Fewest posts a tile side can have (its first and last post lie on the tile's edges).
static const int kMinTileSize = 2;

OVTerrainCacheToPyramid::OVTerrainCacheToPyramid()
    : m_strCacheTileFileExt("qttz"), m_bUseRestrictedRegion(0), m_nOneTileIndexSize(OVVRPIndex::kEntrySize)
{
}

OVTerrainCacheToPyramid::~OVTerrainCacheToPyramid() = default;

void OVTerrainCacheToPyramid::SetTileBagInfo(int nRows, int nCols)
{
    m_vrpHeader.m_nBagSubRows = nRows;
    m_vrpHeader.m_nBagSubCols = nCols;
}

unsigned char OVTerrainCacheToPyramid::LoadQTT(const OVString& strPath)
{
    const OVString strDir = OVFile::GetDir(strPath);
    OVMarkup xml;
    if (!xml.Load(strPath))
        return 0;
    if (!xml.FindElem("DataDefine"))
        return 0;
    // Read into copies: a damaged description changes nothing.
    OVVRPHeader header = m_vrpHeader;
    OVString strCachePath = m_strCachePath;
    OVString strExt = m_strCacheTileFileExt;
    // Each element is looked for after the one found before it, in the order the terrain
    // converter writes them; missing ones keep their values.
    if (xml.FindChildElem("TileSize") || xml.FindChildElem("FileSize"))
        header.m_nTileSampleSize = std::atoi(xml.GetChildData().c_str());
    if (xml.FindChildElem("BagSubRows"))
        header.m_nBagSubRows = std::atoi(xml.GetChildData().c_str());
    if (xml.FindChildElem("BagSubCols"))
        header.m_nBagSubCols = std::atoi(xml.GetChildData().c_str());
    if (xml.FindChildElem("LocalPath"))
        strCachePath = OVFile::GetFttpAbsolutePath(strDir, xml.GetChildData());
    if (xml.FindChildElem("FileExt")) {
        strExt = xml.GetChildData();
        // The records are bags whatever the description calls its files.
        header.m_eTileFileType = OVUtility::GetTileFileTypeFromExt("vbz");
    }
    OVCacheDescription::ReadRange(xml, header);
    header.m_eGeoGridType = GGT_VTLatLon;

    // Bag sizes of 0 would divide by zero in every bag rectangle, levels past 30 overflow the
    // grid, and an extension other than a few letters or digits could lead the bag reads out of
    // the cache.
    if (header.m_nBagSubRows < 1 || header.m_nBagSubRows > OVTerrainTileBag::kMaxSubTiles ||
        header.m_nBagSubCols < 1 || header.m_nBagSubCols > OVTerrainTileBag::kMaxSubTiles ||
        header.m_nTileSampleSize < kMinTileSize || header.m_nTileSampleSize > OVTerrainTileBag::kMaxTileSize ||
        !OVVRPIndex::IsUsableHeader(header) || !internal::IsPlainFileExt(strExt.str()))
        return 0;
    m_vrpHeader = header;
    m_strCachePath = strCachePath;
    m_strCacheTileFileExt = strExt;
    return 1;
}

void OVTerrainCacheToPyramid::GetDestRC(int& nRow, int& nCol, double dLon, double dLat, int nLevel) const
{
    if (m_vrpHeader.m_eGeoGridType != 0)
        return;
    OVVRPIndex::GetDestRC(nRow, nCol, dLon, dLat, nLevel, m_vrpHeader.m_nBagSubRows, m_vrpHeader.m_nBagSubCols);
}

uint64_t OVTerrainCacheToPyramid::CaclTotalTiles()
{
    OVArray<OVLeveIndexlInfo> arrTable;
    uint64_t ulTotal = 0;
    OVVRPIndex::BuildLevelTable(arrTable, m_vrpHeader, &ulTotal);
    return ulTotal;
}

unsigned char OVTerrainCacheToPyramid::CalcIndexLevelInfo()
{
    OVVRPIndex::CheckOneTileIndexSize(m_nOneTileIndexSize, "ovterraincachetopyramid", __LINE__);
    return OVVRPIndex::BuildLevelTable(m_arrLevelIndexInfo, m_vrpHeader);
}

uint64_t OVTerrainCacheToPyramid::GetIndexPos(int nLevel, int nRow, int nCol) const
{
    return OVVRPIndex::GetEntryPos(m_arrLevelIndexInfo, nLevel, nRow, nCol);
}

OVRect2d OVTerrainCacheToPyramid::GetDestTileBounds(int nLevel, int nRow, int nCol) const
{
    OVRect2d rcBag;
    OVPyramidTiles::GetBagBounds(rcBag, nLevel, nRow, nCol, m_vrpHeader.m_nBagSubRows, m_vrpHeader.m_nBagSubCols);
    return rcBag;
}

unsigned char OVTerrainCacheToPyramid::IsPointInRestricRegion(double dLon, double dLat) const
{
    return m_restrictRegion.IsPointInRestricRegion(dLon, dLat);
}

unsigned char OVTerrainCacheToPyramid::IsBagAwayFromRestriction(const OVRect2d& rcBag) const
{
    // Touching along an edge still counts as meeting: the posts on that edge may lie inside.
    return OVPyramidTiles::RectsMeet(m_restrictRegion.m_rcRestrictedRegion, rcBag) ? 0 : 1;
}

unsigned char OVTerrainCacheToPyramid::ReadBagFile(int nLevel, int nRow, int nCol, std::vector<unsigned char>& buffer,
                                                   unsigned int& nSize) const
{
    const OVString strFilePath =
        m_strCachePath + OVString().Format("/%d/%d/%d.%s", nLevel, nRow, nCol, m_strCacheTileFileExt.c_str());
    OVFStream bagFile;
    if (!bagFile.Open(strFilePath, 2, 8192))
        return 0;
    const uint64_t ulLength = bagFile.GetLength();
    if (ulLength == 0 || ulLength > kMaxBagFileBytes) {
        bagFile.Close();
        return 0;
    }
    nSize = static_cast<unsigned int>(ulLength);
    buffer.resize(nSize);
    const uint64_t ulRead = bagFile.Load(static_cast<void*>(buffer.data()), ulLength);
    bagFile.Close();
    return ulRead == ulLength ? 1 : 0;
}

unsigned char OVTerrainCacheToPyramid::GetRegionValidTerrainData(OVTerrainTileBag& bag, int nLevel,
                                                                 const OVRect2d& rcBag,
                                                                 std::vector<unsigned char>& record,
                                                                 OVTerrainBagCodec& codec) const
{
    if (!bag.UnCompressData(codec))
        return 0;
    // The tile edge comes from the level being written: bags of the latitude/longitude cache do
    // not carry their level.
    const bool bHasData =
        m_restrictRegion.MaskTerrainBag(bag, rcBag.left, rcBag.bottom, OVMath::GetVTTileEdge(nLevel));
    if (!bHasData)
        return 0;
    if (!bag.CompressData(bag.m_eCompressType, codec))
        return 0;
    record = bag.Serialize();
    return 1;
}

struct OVTerrainCacheToPyramid::BagUnit
{
    std::vector<unsigned char> input;
    std::vector<unsigned char> restricted;
    // The record to write (into input or restricted); none when nRecordSize is 0.
    const unsigned char* pRecord = nullptr;
    unsigned int nRecordSize = 0;
};

void OVTerrainCacheToPyramid::MakeRecord(BagUnit& unit, int nLevel, int nRow, int nCol, OVTerrainBagCodec& codec) const
{
    unit.pRecord = nullptr;
    unit.nRecordSize = 0;
    const OVRect2d rcBag = GetDestTileBounds(nLevel, nRow, nCol);
    if (m_bUseRestrictedRegion && IsBagAwayFromRestriction(rcBag))
        return;
    unsigned int nFileSize = 0;
    if (!ReadBagFile(nLevel, nRow, nCol, unit.input, nFileSize))
        return;
    // A truncated or damaged file is left out like a missing one: a record that no reader can
    // load would be passed off as a bag.
    OVTerrainTileBag bag(nLevel, nRow, nCol);
    if (!bag.Load(unit.input.data(), nFileSize))
        return;
    if (!m_bUseRestrictedRegion) {
        unit.pRecord = unit.input.data();
        unit.nRecordSize = nFileSize;
        return;
    }
    if (!GetRegionValidTerrainData(bag, nLevel, rcBag, unit.restricted, codec))
        return;
    unit.pRecord = unit.restricted.data();
    unit.nRecordSize = static_cast<unsigned int>(unit.restricted.size());
}

unsigned char OVTerrainCacheToPyramid::Convert()
{
    // The polygons cut the extent even with restriction off; polygons away from the bounds
    // leave nothing to write.
    if (!m_restrictRegion.RestrictHeaderBounds(m_vrpHeader))
        return 0;
    // A header no reader accepts (levels outside 0..30, bags below 1) would be a file nobody can
    // open, and bags below 1 would divide by zero here.
    if (!OVVRPIndex::IsUsableHeader(m_vrpHeader))
        return 0;
    const uint64_t ulTotalTiles = CaclTotalTiles();
    if (!CalcIndexLevelInfo())
        return 0;

    OVFStream fStream;
    if (!OVVRPIndex::CreatePyramidFile(fStream, m_strSavePath))
        return 0;
    uint64_t ulCurDataPos = 0;
    if (!OVVRPIndex::WriteFileStart(fStream, m_vrpHeader, kHeaderFillerBytes, ulTotalTiles,
                                    OVVRPIndex::ZeroWholeBlocks, ulCurDataPos)) {
        fStream.Close();
        return 0;
    }

    OVProgress progress(*this, static_cast<int64_t>(ulTotalTiles));
    uint64_t nCount = 0;
    // Workers read, restrict and compress the bags; this thread writes them in order.
    OVOrderedWindow window(OVThreadCount());
    std::vector<BagUnit> units(static_cast<size_t>(window.GetSlots()));
    // One codec per worker: a codec is for one thread at a time.
    std::vector<std::unique_ptr<OVTerrainBagCodec>> codecs;
    for (int w = 0; w < window.GetThreads(); ++w)
        codecs.emplace_back(new OVTerrainBagCodec);
    for (int nLevel = m_vrpHeader.m_nBeginLevel; nLevel <= m_vrpHeader.m_nEndLevel; ++nLevel) {
        const OVLeveIndexlInfo& info = m_arrLevelIndexInfo[nLevel];
        const int64_t nCols = info.nEndCol >= info.nBeginCol ? static_cast<int64_t>(info.nEndCol) - info.nBeginCol + 1 : 0;
        OVOrderedWindow::Steps steps;
        steps.cancelled = [this] { return IsEscape() != 0; };
        steps.compute = [&](int64_t nUnit, int nSlot, int nWorker) {
            MakeRecord(units[static_cast<size_t>(nSlot)], nLevel, info.nBeginRow + static_cast<int>(nUnit / nCols),
                       info.nBeginCol + static_cast<int>(nUnit % nCols), *codecs[static_cast<size_t>(nWorker)]);
        };
        steps.write = [&](int64_t nUnit, int nSlot) {
            progress.Report();
            ++nCount;
            const BagUnit& unit = units[static_cast<size_t>(nSlot)];
            if (unit.nRecordSize == 0)
                return true;
            return OVVRPIndex::WriteRecord(fStream, ulCurDataPos,
                                           GetIndexPos(nLevel, info.nBeginRow + static_cast<int>(nUnit / nCols),
                                                       info.nBeginCol + static_cast<int>(nUnit % nCols)),
                                           unit.pRecord, unit.nRecordSize) != 0;
        };
        if (!window.Run(static_cast<int64_t>(OVVRPIndex::GetLevelEntries(info)), steps)) {
            fStream.Close();
            return 0;
        }
    }
    if (nCount > ulTotalTiles)
        ovassert("nCount<=ulTotalTiles", "ovterraincachetopyramid", __LINE__);
    const unsigned char bClosed = fStream.CloseChecked();
    progress.Finish();
    return bClosed;
}

} // namespace OVC
