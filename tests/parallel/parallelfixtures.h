// Fixtures of the parallel-run tests: a scope that sets OV_NUM_THREADS, a progress recorder that
// notes the thread of every report, a tiled deflate GeoTIFF with one damaged block, and a check
// that every index entry of a pyramid points at a whole record.
#pragma once
#include "importfixtures.h"
#include "ovbuilderdataprocessor.h"
#include "ovimagedata.h"
#include "ovstream.h"
#include "ovtestsupport.h"
#include "ovvrpheader.h"
#include "../../src/orvanebuilder/core/internal/ovvrpindex.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <cpl_string.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace paralleltest {

// Sets OV_NUM_THREADS for its life (null: unset), then restores the value before.
class ThreadsScope
{
public:
    explicit ThreadsScope(const char* pszValue)
    {
        const char* pszOld = std::getenv("OV_NUM_THREADS");
        m_bHadOld = pszOld != nullptr;
        if (m_bHadOld)
            m_strOld = pszOld;
        if (pszValue)
            setenv("OV_NUM_THREADS", pszValue, 1);
        else
            unsetenv("OV_NUM_THREADS");
    }
    ~ThreadsScope()
    {
        if (m_bHadOld)
            setenv("OV_NUM_THREADS", m_strOld.c_str(), 1);
        else
            unsetenv("OV_NUM_THREADS");
    }

private:
    bool m_bHadOld = false;
    std::string m_strOld;
};

// Every report of a run: its fraction and whether it came from the thread that made the recorder.
struct ProgressLog
{
    std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<double> fractions;
    int nOtherThread = 0;
    // When set, report number nCancelAt (1-based) waits while another thread calls SetEscape(1)
    // on it.
    OVC::OVBuilderDataProcessor* pCancel = nullptr;
    size_t nCancelAt = 0;

    static void Callback(int64_t nUser, double dFraction, OVC::OVString)
    {
        ProgressLog* p = reinterpret_cast<ProgressLog*>(nUser);
        std::lock_guard<std::mutex> lock(p->mutex);
        if (std::this_thread::get_id() != p->caller)
            ++p->nOtherThread;
        p->fractions.push_back(dFraction);
        if (p->pCancel != nullptr && p->fractions.size() == p->nCancelAt) {
            OVC::OVBuilderDataProcessor* pCancel = p->pCancel;
            std::thread([pCancel] { pCancel->SetEscape(1); }).join();
        }
    }
    // Records the processor's reports; nCancelAt > 0 cancels it from another thread at that one.
    void Attach(OVC::OVBuilderDataProcessor& processor, size_t nCancel = 0)
    {
        processor.SetGetProgressInfoFunc(&Callback, reinterpret_cast<int64_t>(this));
        pCancel = nCancel > 0 ? &processor : nullptr;
        nCancelAt = nCancel;
    }
    bool NonDecreasing() const
    {
        for (size_t i = 1; i < fractions.size(); ++i)
            if (fractions[i] < fractions[i - 1])
                return false;
        return true;
    }
};

// The progress of a run on one thread and of the same run on several: every report from the
// calling thread, rising, ending at 1.0, and the same fractions on both.
inline void ExpectSameProgress(const ProgressLog& one, const ProgressLog& several)
{
    EXPECT_EQ(one.nOtherThread + several.nOtherThread, 0);
    EXPECT_TRUE(several.NonDecreasing());
    EXPECT_EQ(one.fractions, several.fractions);
    ASSERT_FALSE(several.fractions.empty());
    EXPECT_EQ(several.fractions.back(), 1.0);
}

// A tiled (128 x 128), deflate-compressed copy of a GeoTIFF with the block at (nBlockX, nBlockY)
// overwritten by bytes that do not inflate: the raster opens, and reads of that block fail.
inline bool WriteDamagedTiledCopy(const std::string& src, const std::string& dst, int nBlockX, int nBlockY)
{
    GDALAllRegister();
    GDALDatasetH hSrc = GDALOpen(src.c_str(), GA_ReadOnly);
    if (!hSrc)
        return false;
    char** papszOpt = CSLSetNameValue(nullptr, "TILED", "YES");
    papszOpt = CSLSetNameValue(papszOpt, "COMPRESS", "DEFLATE");
    papszOpt = CSLSetNameValue(papszOpt, "BLOCKXSIZE", "128");
    papszOpt = CSLSetNameValue(papszOpt, "BLOCKYSIZE", "128");
    GDALDatasetH hDst = GDALCreateCopy(GDALGetDriverByName("GTiff"), dst.c_str(), hSrc, FALSE, papszOpt, nullptr, nullptr);
    CSLDestroy(papszOpt);
    GDALClose(hSrc);
    if (!hDst)
        return false;
    GDALClose(hDst);
    // The block table is final only in the file written.
    hDst = GDALOpen(dst.c_str(), GA_ReadOnly);
    if (!hDst)
        return false;
    const std::string key = "BLOCK_OFFSET_" + std::to_string(nBlockX) + "_" + std::to_string(nBlockY);
    const std::string sizeKey = "BLOCK_SIZE_" + std::to_string(nBlockX) + "_" + std::to_string(nBlockY);
    const char* pszOffset = GDALGetMetadataItem(GDALGetRasterBand(hDst, 1), key.c_str(), "TIFF");
    const char* pszSize = GDALGetMetadataItem(GDALGetRasterBand(hDst, 1), sizeKey.c_str(), "TIFF");
    const long long nOffset = pszOffset ? std::atoll(pszOffset) : 0;
    const long long nSize = pszSize ? std::atoll(pszSize) : 0;
    GDALClose(hDst);
    if (nOffset <= 0 || nSize <= 0)
        return false;
    std::string bytes = ovtest::ReadFileBytes(dst);
    if (static_cast<long long>(bytes.size()) < nOffset + nSize)
        return false;
    for (long long i = 0; i < nSize; ++i)
        bytes[static_cast<size_t>(nOffset + i)] = static_cast<char>(0xA5 ^ (i * 31));
    ovtest::WriteFileBytes(dst, bytes);
    return true;
}

// What the index of a pyramid file holds: entries with a record, and whether every one of them
// lies wholly within the file, after the index, with records back to back in the order written.
struct IndexCheck
{
    int nRecords = 0;
    bool bWhole = true;
    // Records per level.
    std::vector<int> perLevel;
};

// strExt, when given, is the tile extension every record must decode by.
inline IndexCheck CheckIndex(const std::string& path, const char* pszExt = nullptr)
{
    using namespace OVC;
    IndexCheck out;
    OVFStream s;
    OVVRPHeader h;
    if (!s.Open(path.c_str(), 2) || !h.Load(s)) {
        out.bWhole = false;
        return out;
    }
    OVArray<OVLeveIndexlInfo> table;
    OVVRPIndex::BuildLevelTable(table, h);
    const uint64_t ulLength = s.GetLength();
    const uint64_t ulIndexEnd = OVVRPIndex::GetIndexEnd(table, h.m_nEndLevel);
    std::vector<std::pair<uint64_t, uint32_t>> records;
    out.perLevel.assign(static_cast<size_t>(h.m_nEndLevel) + 1, 0);
    for (int l = h.m_nBeginLevel; l <= h.m_nEndLevel; ++l)
        for (int r = table[l].nBeginRow; r <= table[l].nEndRow; ++r)
            for (int c = table[l].nBeginCol; c <= table[l].nEndCol; ++c) {
                uint64_t pos = 0;
                unsigned int n = 0;
                if (!OVVRPIndex::ReadEntry(s, ulLength, OVVRPIndex::GetEntryPos(table, l, r, c), pos, n)) {
                    out.bWhole = false;
                    continue;
                }
                if (n == 0)
                    continue;
                ++out.nRecords;
                ++out.perLevel[static_cast<size_t>(l)];
                records.emplace_back(pos, n);
                if (pos < ulIndexEnd || pos + n > ulLength) {
                    out.bWhole = false;
                    continue;
                }
                unsigned char* pData = nullptr;
                unsigned int nSize = 0;
                if (pszExt != nullptr && OVVRPIndex::ReadRecord(s, ulLength, ulIndexEnd, OVVRPIndex::GetEntryPos(table, l, r, c), pData, nSize)) {
                    std::unique_ptr<OVImageData> pImage(OVVRPIndex::DecodeImageRecord(pData, nSize, pszExt));
                    if (!pImage)
                        out.bWhole = false;
                }
            }
    std::sort(records.begin(), records.end());
    uint64_t ulNext = ulIndexEnd;
    for (const auto& rec : records) {
        if (rec.first != ulNext)
            out.bWhole = false;
        ulNext = rec.first + rec.second;
    }
    return out;
}

// Every file below a folder (relative path -> bytes), and every folder (-> "<folder>").
inline std::map<std::string, std::string> FolderContents(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = std::filesystem::relative(e.path(), root).string();
        out[rel] = e.is_regular_file() ? ovtest::ReadFileBytes(e.path().string()) : std::string("<folder>");
    }
    return out;
}

} // namespace paralleltest
