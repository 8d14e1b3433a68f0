// A VRP pyramid unpacked into an image cache tree over a small fixed range.
#include "fuzzsupport.h"
#include "ovimagepyramidtocache.h"

using namespace OVC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strDir = ovfuzz::Space().Fresh("unpack");
    const std::string strPath = strDir + "/pyramid.vrp";
    if (!ovfuzz::WriteFile(strPath, pData, nSize))
        return 0;
    OVImagePyramidToCache unpack;
    unpack.SetSrcPath(strPath.c_str());
    unpack.SetSavePath((strDir + "/cache/img.qit").c_str());
    unpack.SetCacheTileFileExt("png");
    unpack.SetConvertRange(-30, -30, 30, 30, 0, 3);
    unpack.Convert();
    return 0;
}
