#include "ovbacheimportvxmtocache.h"

#include "ovfeature.h"
#include "ovfile.h"
#include "ovgeomodel.h"
#include "ovimgutility.h"
#include "ovmodelcachebuilder.h"
#include "ovmodelplacement.h"
#include "ovprogress.h"
#include "ovprojmanager.h"
#include "ovsafename.h"
#include "ovvxmreader.h"

#include <memory>
#include <set>
#include <string>

namespace OVC {

namespace {

// "正在导入第%d个数据..." and "所有数据处理完成！" in GBK.
const char* const kImportingMessage = "\xd5\xfd\xd4\xda\xb5\xbc\xc8\xeb\xb5\xda%d\xb8\xf6\xca\xfd\xbe\xdd...";
const char* const kFinishedMessage = "\xcb\xf9\xd3\xd0\xca\xfd\xbe\xdd\xb4\xa6\xc0\xed\xcd\xea\xb3\xc9\xa3\xa1";

// A name from a file as one safe path component; empty for "", "." and "..", which name no file.
std::string SafeComponent(const std::string& name)
{
    std::string out = internal::SafeFileComponent(name, internal::kMaxNameBytes);
    if (out == "." || out == "..")
        out.clear();
    return out;
}

// The file name of a texture path written on any host: the part after the last "/" or "\"
// (a "\" inside a GBK character does not count), made safe.
std::string TextureFileName(const OVString& strTexPath)
{
    const std::string path = strTexPath.str();
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (internal::IsGbkPair(path, i)) {
            ++i;
        } else if (c == '/' || c == '\\') {
            start = i + 1;
        }
    }
    return SafeComponent(path.substr(start));
}

// First folder of the list holding the file; empty when none does.
OVString FindSource(const OVList<OVString>& srcDirs, const OVString& strName)
{
    OVList<OVString>::POSITION pos = srcDirs.GetHeadPosition();
    while (!srcDirs.IsEOF(pos)) {
        const OVString strPath = srcDirs.GetNext(pos) + "/" + strName;
        if (OVFile::IsFile(strPath))
            return strPath;
    }
    return OVString();
}

void MakeFolder(const OVString& strDir)
{
    if (!OVFile::IsExist(strDir))
        OVFile::MkDir(strDir);
}

// Path of model i: its name or index, "name_i" when "name" exists already. Paths handed out for
// this file are never handed out again, so a later model cannot overwrite an earlier one.
OVString ModelFilePath(const OVString& strDir, const OVString& strName, int i, int nNameMode,
                       std::set<std::string>& chosen)
{
    const OVString strIndex = OVString().Format("%d", i);
    if (nNameMode == 1) {
        const OVString strPath = strDir + strIndex + ".qcm";
        chosen.insert(strPath.str());
        return strPath;
    }
    std::string safe = SafeComponent(strName.str());
    if (safe.empty())
        safe = strIndex.str();
    OVString strPath = strDir + safe.c_str() + ".qcm";
    if (OVFile::IsExist(strPath) || chosen.count(strPath.str()) != 0) {
        const OVString strBase = strDir + safe.c_str() + "_" + strIndex;
        strPath = strBase + ".qcm";
        for (int k = 1; chosen.count(strPath.str()) != 0; ++k)
            strPath = strBase + OVString().Format("_%d", k) + ".qcm";
    }
    chosen.insert(strPath.str());
    return strPath;
}

// The model's origin: the common one of the file or, without it, the model's own position.
OVPoint3d ModelOrigin(const OVVXMModelHead& head, const OVVec3d& vecSceneCenter, unsigned char bOrgSetted,
                      int nOrgType, const OVPoint3d& ptOrg)
{
    OVPoint3d pt(head.vecPos.x, head.vecPos.y, head.vecPos.z);
    if (bOrgSetted) {
        pt.x = nOrgType == 0 ? vecSceneCenter.x : ptOrg.x;
        pt.y = nOrgType == 0 ? vecSceneCenter.y : ptOrg.y;
    }
    return pt;
}

} // namespace

OVBacheImportVXMToCache::OVBacheImportVXMToCache()
    : m_pSrcPathList(nullptr), m_pfnItemProgressInfo(nullptr), m_nItemUserData(0), m_nProjectID(0),
      m_bOrgSetted(0), m_nTextureSaveMode(0), m_nOrgType(0), m_nNameMode(0), m_nAltMode(2)
{
}

OVBacheImportVXMToCache::~OVBacheImportVXMToCache() = default;

void OVBacheImportVXMToCache::ReportItem(double dFraction) const
{
    if (m_pfnItemProgressInfo != nullptr)
        m_pfnItemProgressInfo(m_nItemUserData, dFraction, OVString());
}

void OVBacheImportVXMToCache::Process()
{
    if (m_pSrcPathList == nullptr || m_strDestCacheFilePath.IsEmpty())
        return;
    const OVString strCacheDir = OVFile::GetDir(m_strDestCacheFilePath);
    const OVString strCacheTitle = OVFile::GetTitle(m_strDestCacheFilePath);
    if (m_nProjectID > 0)
        OVProjManager::Instance()->SetProject(m_nProjectID);

    OVProgress progress(*this, m_pSrcPathList->GetCount());
    int i = 0;
    OVList<OVString>::POSITION pos = m_pSrcPathList->GetHeadPosition();
    while (!m_pSrcPathList->IsEOF(pos)) {
        const OVString strPath = m_pSrcPathList->GetNext(pos);
        if (IsEscape())
            return;
        progress.Report(progress.IsReporting() ? OVString().Format(kImportingMessage, i + 1) : OVString());
        ImportVXMToCache(static_cast<AltitudeMode>(m_nAltMode), strPath, m_strDestCacheFilePath, strCacheDir,
                         strCacheTitle, m_nNameMode, m_bOrgSetted, m_nOrgType, m_ptOrg, m_nTextureSaveMode);
        ++i;
    }
    if (IsEscape())
        return;
    progress.Finish(kFinishedMessage);
}

void OVBacheImportVXMToCache::ImportVXMToCache(AltitudeMode altMode, const OVString& srcPath,
                                               const OVString& destCacheFilePath, const OVString& cacheDir,
                                               const OVString& /*cacheTitle*/, int nameMode, unsigned char orgSetted,
                                               int orgType, const OVPoint3d& org, int textureSaveMode)
{
    OVVXMReader reader;
    if (!reader.Open(srcPath))
        return;
    const int nNodeNum = reader.GetModelCount();

    OVModelCacheBuilder cache;
    bool bCacheOpen = false;
    if (!destCacheFilePath.IsEmpty() && OVFile::IsExist(OVFile::GetDir(destCacheFilePath))) {
        // A refused description leaves the cache closed; the models are still written as files.
        bCacheOpen = cache.OpenCacheForWrite(destCacheFilePath) != 0;
    }

    // The title names the model folder, so it is one safe component too: a file named "...vxm"
    // (title "..") must not put its models beside CacheData.
    std::string title = SafeComponent(OVFile::GetTitle(srcPath).str());
    if (title.empty())
        title = "_";
    const OVString strCacheDataDir = cacheDir + "/" + "CacheData/";
    const OVString strModelSaveDir = strCacheDataDir + "/" + title.c_str() + "/";
    const OVString strAbsTextureSaveDir = strModelSaveDir + "/Texture/";
    const OVString strRelTextureSaveDir = "./Texture/";
    // Reading textures from beside the source is harmless whatever its title, so it stays as is.
    const OVString strSrcTextureSaveDir = OVFile::GetDir(srcPath) + "/" + OVFile::GetTitle(srcPath) + "/";
    MakeFolder(strCacheDataDir);
    MakeFolder(strModelSaveDir);
    MakeFolder(strAbsTextureSaveDir);
    OVList<OVString> srcDirs;
    srcDirs.AddTail(strSrcTextureSaveDir);

    // A stop keeps what is written: the description is saved so that it counts the tile entries
    // already made (the next run would otherwise hand their ids out again).
    auto stop = [&]() {
        if (bCacheOpen)
            cache.SaveCacheInfo();
        reader.Close();
    };

    reader.SetLocalFrame(orgSetted == 0 && m_nProjectID > 0, altMode);
    std::set<std::string> chosen;
    for (int i = 0; i < nNodeNum; ++i) {
        if (IsEscape())
            return stop();
        if (nNodeNum > 1)
            ReportItem(static_cast<double>(i) / nNodeNum);

        OVVXMModelHead head;
        if (!reader.ReadModelHead(head))
            break;
        const OVString strPath = ModelFilePath(strModelSaveDir, head.strName, i, nameMode, chosen);
        std::unique_ptr<OVGeoModel> pModel;
        const OVVXMReader::Result result =
            reader.ReadModelBody(head, [&](int k, int nCount) {
                if (IsEscape())
                    return false;
                if (nNodeNum == 1)
                    ReportItem(static_cast<double>(k) / nCount);
                return true;
            }, pModel);
        if (result == OVVXMReader::Result::Cancelled)
            return stop();
        if (result == OVVXMReader::Result::Failed)
            break;

        const OVPoint3d pntCurModelPos(head.vecPos.x, head.vecPos.y, head.vecPos.z);
        const OVPoint3d pntProPos = ModelOrigin(head, reader.GetSceneCenter(), orgSetted, orgType, org);
        BuilderTextures(pModel.get(), strRelTextureSaveDir, strAbsTextureSaveDir, srcDirs, textureSaveMode);
        const OVVec3d offset = internal::PlacementOffset(pntCurModelPos, pntProPos);

        OVGeoModel* pGeoModel = pModel.get();
        OVFeature feature;
        if (m_nProjectID > 0) {
            internal::PlaceGeoreferenced(*pGeoModel, pntProPos, internal::ProjectedToGeo(pntProPos), offset, altMode);
            pGeoModel->SetFilePath(strPath);
            feature.SetGeometryDirectly(pModel.release());
            feature.SetName(head.strName);
            if (bCacheOpen)
                cache.AddFeatureToCache(&feature);
        } else {
            internal::PlaceLocal(*pGeoModel, pntProPos, offset, altMode);
            pGeoModel->SetFilePath(strPath);
            feature.SetGeometryDirectly(pModel.release());
        }
        pGeoModel->SaveAsQCM(strPath);
    }

    if (IsEscape())
        return stop();
    ReportItem(1.0);
    cache.SaveCacheInfo();
    reader.Close();
}

void OVBacheImportVXMToCache::BuilderTextures(OVGeoModel* model, const OVString& relDir, const OVString& absDir,
                                              const OVList<OVString>& srcDirs, int mode)
{
    if (model == nullptr || mode < 0 || mode > 2)
        return;
    const OVArray<OVMaterial*> materials = model->GetMaterialArray();
    for (int i = 0; i < materials.GetSize(); ++i) {
        OVMaterial* pMaterial = materials[i];
        if (pMaterial == nullptr || pMaterial->GetTexPath().IsEmpty())
            continue;
        const OVString strName = TextureFileName(pMaterial->GetTexPath()).c_str();
        // A path that names no file ("..", "dir/") has nothing to bring in.
        if (strName.IsEmpty())
            continue;
        const OVString strTitle = OVFile::GetTitle(strName);
        const OVString strExt = OVFile::GetExt(strName);
        const OVString strExtNoDot = strExt.Mid(1);
        const OVString strSource = FindSource(srcDirs, strName);

        OVString strNewName = strName;
        if (mode == 0) {
            strNewName = strTitle + "_" + strExtNoDot + ".vli";
        } else if (mode == 2 && strExt.CompareNoCase(".bmp") == 0) {
            strNewName = strTitle + "_" + strExtNoDot + ".jpg";
        } else if (mode == 2 && strExt.CompareNoCase(".TGA") == 0) {
            strNewName = strTitle + "_" + strExtNoDot + ".png";
        }
        pMaterial->SetTexPath(relDir + strNewName);
        if (strSource.IsEmpty())
            continue;
        const OVString strDest = absDir + "/" + strNewName;
        if (mode == 0)
            OVImgUtility::ConvertImageAsVli(strSource, strDest, 1);
        else if (mode == 1)
            OVFile::Copy(strSource, strDest, 1);
        else
            OVImgUtility::TryCompressBMP_TGAToJPG_PNG(strSource, strDest, 1);
    }
}

} // namespace OVC
