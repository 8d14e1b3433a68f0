// A terrain VRP pyramid (bag records) unpacked into a terrain bag cache over a small fixed range.
#include "fuzzsupport.h"
#include "ovterrainpyramidtocache.h"

using namespace OVC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strDir = ovfuzz::Space().Fresh("terrainunpack");
    const std::string strPath = strDir + "/dem.vrp";
    if (!ovfuzz::WriteFile(strPath, pData, nSize))
        return 0;
    OVTerrainPyramidToCache unpack;
    unpack.SetSrcPath(strPath.c_str());
    unpack.SetSavePath((strDir + "/cache/dem.qtt").c_str());
    unpack.SetConvertRange(-10, -10, 50, 50, 2, 3);
    unpack.Convert();
    return 0;
}
