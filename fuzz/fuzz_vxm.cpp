// VXM model files imported into a model cache (models, textures, tiles and the description).
#include "fuzzsupport.h"
#include "ovbacheimportvxmtocache.h"
#include "ovlist.h"

using namespace OVC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strDir = ovfuzz::Space().Fresh("vxm");
    const std::string strPath = strDir + "/models.vxm";
    if (!ovfuzz::WriteFile(strPath, pData, nSize))
        return 0;
    OVList<OVString> list;
    list.AddTail(strPath.c_str());
    OVBacheImportVXMToCache importer;
    importer.SetSrcPathList(&list);
    importer.SetDestCacheFilePath((strDir + "/out/cache.xml").c_str());
    importer.Process();
    return 0;
}
