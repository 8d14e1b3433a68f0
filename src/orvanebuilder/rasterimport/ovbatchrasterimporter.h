// OVBatchRasterImporter: imports a host's list of opened rasters into VRP pyramids, one pyramid
// file per raster, with one OVRasterImporter per item. Readers and output paths are paired by
// position; the walk ends with the shorter list. Type 0 writes image pyramids, any other type
// terrain pyramids. The overall callback (SetGetProgressInfoFunc) hears "item i of n" before each
// item and 1.0 at the end; each item's importer reports through the per-item callback.
//
// Ownership: both lists stay the host's and are never deleted. The readers in the reader list are
// handed over for the run: each reader that the batch has imported (whether or not the import
// succeeded) is deleted and its entry set to null, so a second run skips it. A reader whose item
// was cancelled stays in the list, undeleted.
//
// SetEscape may come from a callback or another thread during Import; it reaches the item that is
// running. The current item's importer is guarded, so a stop request never touches an importer
// that the batch is destroying.
#pragma once
#include "ovbuilderdataprocessor.h"
#include "ovexport.h"
#include "ovlist.h"
#include "ovstring.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace OVC {

class OVRasterDataAccessor;
class OVRasterImporter;

class OVAPI OVBatchRasterImporter : public OVBuilderDataProcessor
{
public:
    OVBatchRasterImporter();
    ~OVBatchRasterImporter() override;

    void SetDataAccessorList(OVList<OVRasterDataAccessor*>* pList) { m_pDataAccessorList = pList; }
    void SetSavePathList(OVList<OVString>* pList) { m_pSavePathList = pList; }
    // 0: image pyramids; any other value: terrain pyramids.
    void SetImportType(int nType) { m_nImportType = nType; }
    // The callback each item's importer reports through, with its user value.
    void SetItemProgressInfoFunc(GetProgressInfoFunc pfn, int64_t nUserData);

    // Sets the batch's flag and, while an item runs, the item importer's.
    void SetEscape(unsigned char bEscape) override;

    // Runs the batch; nothing happens when either list is missing. A cancel before or after an
    // item ends the batch without the final report.
    void Import();

public:
    OVList<OVRasterDataAccessor*>* m_pDataAccessorList;
    OVList<OVString>* m_pSavePathList;
    int64_t m_nItemUserData;
    GetProgressInfoFunc m_pfnItemProgressInfo;
    int m_nImportType;
    // The importer of the item in progress; null between items.
    OVRasterImporter* m_pCurImporter;

private:
    // Imports one reader into one path; 1 unless a cancel stopped it (the reader then stays). A path
    // that names one of rasterPaths (the list's rasters when the batch began) is passed over.
    unsigned char ImportItem(OVRasterDataAccessor* pReader, const OVString& strPath,
                             const std::vector<OVString>& rasterPaths);
    // Nulls every entry of the reader list that holds pReader (an entry repeated in the list
    // must not reach a deleted reader).
    void ForgetReader(OVRasterDataAccessor* pReader);

    // Guards m_pCurImporter against SetEscape from another thread.
    std::mutex m_curImporterMutex;
};

} // namespace OVC
