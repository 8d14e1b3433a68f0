// QIT and QTT cache descriptions, read by the packers as a host would (the run is not made).
#include "fuzzsupport.h"
#include "ovimagecachetopyramid.h"
#include "ovterraincachetopyramid.h"

using namespace OVC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strPath = ovfuzz::InputFile("cache.qit", pData, nSize);
    if (strPath.empty())
        return 0;
    OVImageCacheToPyramid image;
    image.LoadQIT(strPath.c_str());
    OVTerrainCacheToPyramid terrain;
    terrain.LoadQTT(strPath.c_str());
    return 0;
}
