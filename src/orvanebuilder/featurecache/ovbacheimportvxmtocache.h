// OVBacheImportVXMToCache: imports a host's list of VXM files (docs/formats.md). Every model of a
// file F becomes a QCM model file in D/CacheData//T/ (D the folder of the model cache
// description, T the title of F), its textures go into the Texture/ folder beside it (converted
// to vli, copied, or BMP/TGA recompressed to jpg/png), and with a projection id each model is
// placed geographically and added to the model cache of the description (OVModelCacheBuilder).
//
// Progress: the base's callback gets one report per file ("importing data n", at (n-1)/count)
// and one at the end; the per-item callback reports the models of a file, or the meshes of a
// file that holds one model, and 1.0 after the file. SetEscape(1) stops the run before the next
// file, model or mesh; the models written so far stay, and the cache description is saved so
// that it counts the tile entries already written.
//
// Model and texture names from the files become one safe path component each, so nothing is
// written outside D/CacheData/; a model file written earlier in the same file's import is never
// overwritten by a later model of that file. A damaged file gives the models before the damage.
// SetAltMode clamps an altitude mode outside 0..2 into that range (it is not refused).
//
// The processor owns its members only; the source list stays the host's and must outlive
// Process(). Not copyable.
#pragma once
#include "ovbuilderdataprocessor.h"
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovlist.h"
#include "ovplatformtypes.h"
#include "ovstring.h"

#include <cstdint>

namespace OVC {

class OVGeoModel;

class OVAPI OVBacheImportVXMToCache : public OVBuilderDataProcessor
{
public:
    OVBacheImportVXMToCache();
    ~OVBacheImportVXMToCache() override;

    void SetSrcPathList(OVList<OVString>* pSrcPathList) { m_pSrcPathList = pSrcPathList; }
    void SetDestCacheFilePath(const OVString& strPath) { m_strDestCacheFilePath = strPath; }
    // Id of a projection registered with OVProjManager; above 0 the models are placed and cached.
    void SetProjectID(int nProjectID) { m_nProjectID = nProjectID; }
    // 1: all models of a file share one origin (SetOrgType), and no local frame is computed.
    void SetOrgSetted(unsigned char bOrgSetted) { m_bOrgSetted = bOrgSetted; }
    // With SetOrgSetted(1): 0 = the file's scene centre, other values = the point of SetOrgPoint.
    void SetOrgType(int nOrgType) { m_nOrgType = nOrgType; }
    void SetOrgPoint(const OVPoint3d& ptOrg) { m_ptOrg = ptOrg; }
    // 0: model files named after the model; 1: after its index in the file. Other values act as 0.
    void SetNameMode(int nNameMode) { m_nNameMode = nNameMode; }
    // 0: textures converted to vli; 1: copied; 2: BMP and TGA recompressed to jpg and png, others
    // copied; other values leave the materials alone.
    void SetTextureSaveMode(int nMode) { m_nTextureSaveMode = nMode; }
    // 0 clamp to ground, 1 relative to ground, 2 absolute (AltitudeMode). A value outside 0..2 is
    // clamped into it (below 0 gives 0, above 2 gives 2), so every model gets a mode it can hold.
    void SetAltMode(int nAltMode)
    {
        m_nAltMode = nAltMode < AM_ClampToGround ? AM_ClampToGround : nAltMode > AM_Absolute ? AM_Absolute : nAltMode;
    }
    void SetItemProgressInfoFunc(GetProgressInfoFunc pfnItemProgressInfo, int64_t nUserData)
    {
        m_pfnItemProgressInfo = pfnItemProgressInfo;
        m_nItemUserData = nUserData;
    }

    // Runs the import; nothing happens without a list or a description path.
    void Process();

private:
    void ImportVXMToCache(AltitudeMode altMode, const OVString& srcPath, const OVString& destCacheFilePath,
                          const OVString& cacheDir, const OVString& cacheTitle, int nameMode, unsigned char orgSetted,
                          int orgType, const OVPoint3d& org, int textureSaveMode);
    void BuilderTextures(OVGeoModel* model, const OVString& relDir, const OVString& absDir,
                         const OVList<OVString>& srcDirs, int mode);
    void ReportItem(double dFraction) const;

    OVString m_strDestCacheFilePath;
    OVList<OVString>* m_pSrcPathList;
    GetProgressInfoFunc m_pfnItemProgressInfo;
    int64_t m_nItemUserData;
    int m_nProjectID;
    unsigned char m_bOrgSetted;
    int m_nTextureSaveMode;
    int m_nOrgType;
    int m_nNameMode;
    OVPoint3d m_ptOrg;
    int m_nAltMode;
};

} // namespace OVC
