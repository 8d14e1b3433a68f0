// Feature cache descriptions, opened by the marker and model cache builders, then saved again.
#include "fuzzsupport.h"
#include "ovmarkercachebuilder.h"
#include "ovmodelcachebuilder.h"

using namespace OVC;

// Runs two builders in turn on the same path, each opening the description and then saving it.
// Results are ignored, so a save is tried even after a failed open.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strDir = ovfuzz::Space().Fresh("features");
    const std::string strPath = strDir + "/cache.xml";
    if (!ovfuzz::WriteFile(strPath, pData, nSize))
        return 0;
    {
        OVMarkerCacheBuilder markers;
        markers.OpenCacheForWrite(strPath.c_str());
        markers.SaveCacheInfo();
    }
    // Written afresh so that the model builder starts from the input bytes, whatever the marker
    // builder saved.
    if (!ovfuzz::WriteFile(strPath, pData, nSize))
        return 0;
    OVModelCacheBuilder models;
    models.OpenCacheForWrite(strPath.c_str());
    models.SaveCacheInfo();
    return 0;
}
