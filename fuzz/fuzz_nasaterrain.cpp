// NASA-layout terrain descriptions with one tile file: the description, then the tile read by
// every reader. Input: description, marker line, tile bytes (see fuzzsupport.h). Tiles are only
// read when the description names no server and a folder inside the workspace (a fuzzer must not
// reach the network or write elsewhere).
#include "fuzzsupport.h"
#include "ovfile.h"
#include "ovterrainaccessorfile.h"
#include "ovtilesdata.h"

#include <cstdio>
#include <memory>

using namespace OVC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::vector<std::string> parts = ovfuzz::SplitParts(pData, nSize, 2);
    const std::string strDir = ovfuzz::Space().Fresh("nasa");
    const std::string strPath = strDir + "/dem.xml";
    if (!ovfuzz::WriteFile(strPath, parts[0]))
        return 0;
    OVTerrainAccessorFile source;
    source.OpenDataset(strPath.c_str());
    if (source.GetTileServer() == nullptr || !source.GetNetPath().IsEmpty() ||
        !OVFile::IsInsideDir(strDir.c_str(), source.GetDataDir()))
        return 0;
    const int nLevel = source.GetLevelBegin();
    char szTile[96];
    std::snprintf(szTile, sizeof szTile, "/%d/%04d/%04d_%04d.", nLevel, 0, 0, 0);
    const std::string strTile = std::string(source.GetDataDir().c_str()) + szTile + source.GetFileExt().c_str();
    OVFile::MkDirEx(OVFile::GetDir(strTile.c_str()));
    ovfuzz::WriteFile(strTile, parts[1]);
    source.GetTerrainTile(nLevel, 0, 0);
    std::unique_ptr<short[]> pRaw(source.GetTerrainTileData(nLevel, 0, 0));
    const double d = source.GetL0LonDeg();
    std::unique_ptr<OVTileSTerrain> pTile(source.GetTerrainTileAt(nLevel, -90 + d, -90, -180, -180 + d, 9, 1.0f));
    source.ComputeOrvaneStartLevel(33);
    source.ComputeOrvaneEndLevel(33);
    return 0;
}
