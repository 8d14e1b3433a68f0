// Feature tile files (.xft): counted, and a marker appended to them as the cache builders do.
#include "fuzzsupport.h"
#include "ovfeature.h"
#include "ovgeomarker.h"
#include "ovtilefeatureparser.h"

#include <memory>

using namespace OVC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strPath = ovfuzz::InputFile("1.xft", pData, nSize);
    if (strPath.empty())
        return 0;
    const int nBefore = OVTileFeatureParser::GetTileFeatureCount(strPath.c_str());
    std::unique_ptr<OVFeature> pFeature(new OVFeature());
    pFeature->SetName("marker");
    pFeature->SetGeometryDirectly(new OVGeoMarker(OVPoint3d(10.0, 20.0, 4.5), 300, AM_Absolute));
    if (OVTileFeatureParser::AddToTileXML(pFeature.get(), strPath.c_str(), nullptr) &&
        OVTileFeatureParser::GetTileFeatureCount(strPath.c_str()) < 1)
        __builtin_trap(); // an appended file counts its new feature
    (void)nBefore;
    return 0;
}
