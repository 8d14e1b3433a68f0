// Noise cell files and colour set files: ranges, colour classes and a build into models. Input:
// cell file, marker line, colour set (see fuzzsupport.h).
#include "fuzzsupport.h"
#include "ovnoisemodelbuilder.h"

#include <cmath>

using namespace OVC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::vector<std::string> parts = ovfuzz::SplitParts(pData, nSize, 2);
    const std::string strDir = ovfuzz::Space().Fresh("noise");
    const std::string strCells = strDir + "/cells.txt", strColors = strDir + "/colors.xml";
    if (!ovfuzz::WriteFile(strCells, parts[0]) || !ovfuzz::WriteFile(strColors, parts[1]))
        return 0;
    OVNoiseModelBuilder builder;
    builder.SetSrcDataPath(strCells.c_str());
    builder.SetColorset(strColors.c_str());
    builder.SetDestDataDir(strDir.c_str());
    builder.SetGridNumX(2);
    builder.SetGridNumY(2);
    builder.SetGridNumZ(1);
    builder.SetMaxFaceNumOneModel(64);
    builder.LoadColorset(strColors.c_str());
    for (double d : {-1e300, 0.0, 45.0, static_cast<double>(NAN), static_cast<double>(INFINITY)})
        builder.NoiseValueToColor(d);
    builder.Build();
    return 0;
}
