#include "ovbatchrasterimporter.h"

#include "ovprogress.h"
#include "ovpyramidtiles.h"
#include "ovrasterdataaccessor.h"
#include "ovrasterimporter.h"

#include <memory>
#include <vector>

namespace OVC {

namespace {

// "Importing data item %d..." and "All data processed!" (GBK).
const char* const kItemMessage = "\xd5\xfd\xd4\xda\xb5\xbc\xc8\xeb\xb5\xda%d\xb8\xf6\xca\xfd\xbe\xdd...";
const char* const kDoneMessage = "\xcb\xf9\xd3\xd0\xca\xfd\xbe\xdd\xb4\xa6\xc0\xed\xcd\xea\xb3\xc9\xa3\xa1";

} // namespace

OVBatchRasterImporter::OVBatchRasterImporter()
    : m_pDataAccessorList(nullptr), m_pSavePathList(nullptr), m_nItemUserData(0), m_pfnItemProgressInfo(nullptr),
      m_nImportType(0), m_pCurImporter(nullptr)
{
}

OVBatchRasterImporter::~OVBatchRasterImporter() = default;

void OVBatchRasterImporter::SetItemProgressInfoFunc(GetProgressInfoFunc pfn, int64_t nUserData)
{
    m_pfnItemProgressInfo = pfn;
    m_nItemUserData = nUserData;
}

void OVBatchRasterImporter::SetEscape(unsigned char bEscape)
{
    OVBuilderDataProcessor::SetEscape(bEscape);
    std::lock_guard<std::mutex> lock(m_curImporterMutex);
    if (m_pCurImporter != nullptr)
        m_pCurImporter->SetEscape(bEscape);
}

void OVBatchRasterImporter::ForgetReader(OVRasterDataAccessor* pReader)
{
    for (OVList<OVRasterDataAccessor*>::POSITION pos = m_pDataAccessorList->GetHeadPosition();
         !m_pDataAccessorList->IsEOF(pos);) {
        const OVList<OVRasterDataAccessor*>::POSITION at = pos;
        if (m_pDataAccessorList->GetNext(pos) == pReader)
            m_pDataAccessorList->SetAt(at, nullptr);
    }
}

unsigned char OVBatchRasterImporter::ImportItem(OVRasterDataAccessor* pReader, const OVString& strPath,
                                                const std::vector<OVString>& rasterPaths)
{
    std::unique_ptr<OVRasterImporter> pImporter(new OVRasterImporter);
    pImporter->SetGetProgressInfoFunc(m_pfnItemProgressInfo, m_nItemUserData);
    pImporter->SetRasterDataAccessor(pReader);
    pImporter->SetSavePath(strPath);
    {
        std::lock_guard<std::mutex> lock(m_curImporterMutex);
        m_pCurImporter = pImporter.get();
    }
    unsigned char bGoOn = IsEscape() ? 0 : 1;
    // A pyramid written over a raster of the list would empty it before it is read, or destroy the
    // host's file after it was read; the item is passed over like one that failed.
    bool bOverARaster = false;
    for (size_t k = 0; k < rasterPaths.size() && !bOverARaster; ++k)
        bOverARaster = OVPyramidTiles::IsSameFile(strPath, rasterPaths[k]);
    if (bGoOn && !bOverARaster) {
        if (m_nImportType == 0)
            pImporter->ImportToVRPImage();
        else
            pImporter->ImportToVRPTerrain();
        bGoOn = IsEscape() ? 0 : 1;
    }
    std::lock_guard<std::mutex> lock(m_curImporterMutex);
    m_pCurImporter = nullptr;
    return bGoOn;
}

void OVBatchRasterImporter::Import()
{
    if (m_pDataAccessorList == nullptr || m_pSavePathList == nullptr)
        return;
    OVProgress progress(*this, 0);
    const int nCount = m_pDataAccessorList->GetCount();
    // Taken before the walk: an imported reader is deleted and its entry nulled, and a later save
    // path must still be checked against its raster.
    std::vector<OVString> rasterPaths;
    for (OVList<OVRasterDataAccessor*>::POSITION pos = m_pDataAccessorList->GetHeadPosition();
         !m_pDataAccessorList->IsEOF(pos);) {
        const OVRasterDataAccessor* pListed = m_pDataAccessorList->GetNext(pos);
        if (pListed != nullptr)
            rasterPaths.push_back(pListed->GetFilePath());
    }
    int i = 0;
    OVList<OVRasterDataAccessor*>::POSITION posReader = m_pDataAccessorList->GetHeadPosition();
    OVList<OVString>::POSITION posPath = m_pSavePathList->GetHeadPosition();
    while (!m_pDataAccessorList->IsEOF(posReader) && !m_pSavePathList->IsEOF(posPath)) {
        OVRasterDataAccessor* pReader = m_pDataAccessorList->GetNext(posReader);
        const OVString strPath = m_pSavePathList->GetNext(posPath);
        if (pReader == nullptr) {
            ++i;
            continue;
        }
        if (IsEscape())
            return;
        // The fraction divides by every reader of the list, so it stays below 1 until the end.
        if (progress.IsReporting())
            progress.ReportFraction(static_cast<double>(i) / nCount, OVString().Format(kItemMessage, i + 1));
        if (!ImportItem(pReader, strPath, rasterPaths))
            return;
        ForgetReader(pReader);
        delete pReader;
        ++i;
    }
    if (!IsEscape())
        progress.Finish(kDoneMessage);
}

} // namespace OVC
