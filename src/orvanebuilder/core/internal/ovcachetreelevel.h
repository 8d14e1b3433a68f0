// OVWriteCacheTreeLevel: one level of a cache tree (level folder / row folder / column file)
// written through an ordered window, for the runs that unpack a pyramid into a cache. Workers
// make each position's file (make: read, check, encode into the slot's buffer); the calling
// thread makes the level's folder and its row folders, reports progress before each position and
// writes the files in order (write), so the tree, the reports and a cancel come out as a loop
// over rows and columns on one thread makes them. That loop makes a row's folder before the
// cancel test of the row's first position: a run cancelled there still leaves the folder.
#pragma once
#include "ovbuilderdataprocessor.h"
#include "ovfile.h"
#include "ovorderedwindow.h"
#include "ovprogress.h"
#include "ovstring.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace OVC {

// The positions of one level: rows nBeginRow..nEndRow, columns nBeginCol..nEndCol (none when
// either is inverted).
struct OVCacheTreeRange
{
    int nBeginRow = 0, nBeginCol = 0, nEndRow = 0, nEndCol = 0;

    int64_t GetCols() const { return static_cast<int64_t>(nEndCol) - nBeginCol + 1; }
    int64_t Count() const
    {
        const int64_t nRows = static_cast<int64_t>(nEndRow) - nBeginRow + 1;
        return nRows > 0 && GetCols() > 0 ? nRows * GetCols() : 0;
    }
};

// The bytes of one position's file, made by a worker (new[]); no file when nSize is 0.
struct OVCacheTreeFile
{
    std::unique_ptr<unsigned char[]> pData;
    unsigned int nSize = 0;

    void Reset()
    {
        pData.reset();
        nSize = 0;
    }
};

// make(row, col, slot, worker) on any thread; write(row folder, row, col, slot) on the calling
// thread, in order. False when the run was cancelled (processor.IsEscape()).
inline bool OVWriteCacheTreeLevel(OVOrderedWindow& window, const OVBuilderDataProcessor& processor,
                                  OVProgress& progress, const OVString& strLevelPath, const OVCacheTreeRange& range,
                                  const std::function<void(int, int, int, int)>& make,
                                  const std::function<void(const OVString&, int, int, int)>& write)
{
    OVFile::MkDir(strLevelPath);
    const int64_t nPositions = range.Count();
    const int64_t nCols = range.GetCols();
    const auto rowOf = [&](int64_t nUnit) { return range.nBeginRow + static_cast<int>(nUnit / nCols); };
    const auto colOf = [&](int64_t nUnit) { return range.nBeginCol + static_cast<int>(nUnit % nCols); };
    OVString strRowPath;
    const auto enterRow = [&](int nRow) {
        strRowPath = OVString().Format("%s/%d", strLevelPath.c_str(), nRow);
        OVFile::MkDir(strRowPath);
    };
    int64_t nWritten = 0;
    OVOrderedWindow::Steps steps;
    steps.cancelled = [&processor] { return processor.IsEscape() != 0; };
    steps.compute = [&](int64_t nUnit, int nSlot, int nWorker) { make(rowOf(nUnit), colOf(nUnit), nSlot, nWorker); };
    steps.write = [&](int64_t nUnit, int nSlot) {
        if (colOf(nUnit) == range.nBeginCol)
            enterRow(rowOf(nUnit));
        progress.Report();
        ++nWritten;
        write(strRowPath, rowOf(nUnit), colOf(nUnit), nSlot);
        return true;
    };
    if (window.Run(nPositions, steps))
        return true;
    if (nWritten % nCols == 0 && nWritten < nPositions)
        enterRow(rowOf(nWritten));
    return false;
}

} // namespace OVC
