// Image tile-cache readers over one tile file: a Web Mercator tree and a NASA-layout tree with
// its description. Input: tile bytes, marker line, NASA description (see fuzzsupport.h).
#include "fuzzsupport.h"
#include "ovfile.h"
#include "ovgooglecaheimageaccessor.h"
#include "ovimagedata.h"
#include "ovnasacaheimageaccessor.h"

using namespace OVC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::vector<std::string> parts = ovfuzz::SplitParts(pData, nSize, 2);
    const std::string strDir = ovfuzz::Space().Fresh("tiles");
    OVImageData image(8, 8, PF_B8G8R8A8);

    OVGoogleCaheImageAccessor google;
    google.SetCachePath((strDir + "/google").c_str());
    for (int nRow = 0; nRow < 2; ++nRow)
        for (int nCol = 0; nCol < 2; ++nCol) {
            const OVString strTile = google.GetTileFilePath(1, nRow, nCol);
            OVFile::MkDirEx(OVFile::GetDir(strTile));
            ovfuzz::WriteFile(strTile.c_str(), parts[0]);
        }
    google.GetImageData(&image, 1, 60.0, -60.0, -170.0, 170.0, 8, 1);
    google.GetImageData(&image, 1, 0, 1, 8, 1);

    const std::string strDesc = strDir + "/nasa.xml";
    if (!ovfuzz::WriteFile(strDesc, parts[1]))
        return 0;
    OVNasaCaheImageAccessor nasa;
    nasa.OpenDataset(strDesc.c_str());
    // Only tiles inside the workspace are written (a description may name any folder).
    const OVString strNasaTile = nasa.GetTileFilePath(0, 0, 0);
    if (strNasaTile.IsEmpty() || !OVFile::IsInsideDir(strDir.c_str(), strNasaTile))
        return 0;
    OVFile::MkDirEx(OVFile::GetDir(strNasaTile));
    ovfuzz::WriteFile(strNasaTile.c_str(), parts[0]);
    nasa.GetImageData(&image, 0, -50.0, -90.0, -180.0, -140.0, 8, 1);
    nasa.GetImageData(&image, 0, 0, 0, 8, 1);
    nasa.ComputeOrvaneStartLevel(256);
    nasa.ComputeOrvaneEndLevel(256);
    return 0;
}
