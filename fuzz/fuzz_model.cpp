// Model files (glTF binary with our records): load, walk every mesh as a host does, save again.
#include "fuzzsupport.h"
#include "ovgeomodel.h"
#include "ovsimplemesh.h"

using namespace OVC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strPath = ovfuzz::InputFile("model.qcm", pData, nSize);
    if (strPath.empty())
        return 0;
    OVGeoModel model;
    if (!model.Load(strPath.c_str()))
        return 0;
    volatile float fSum = 0.0f;
    for (int i = 0; i < model.GetMeshCount(); ++i) {
        const OVSimpleMesh* pMesh = model.GetMesh(i);
        const float* pVertices = pMesh->GetVertices();
        const unsigned short* pIndexes = pMesh->GetIndexes();
        // A loaded mesh's indexes all name its vertices.
        for (unsigned int k = 0; pIndexes != nullptr && k < pMesh->GetIndexesCount(); ++k) {
            if (pIndexes[k] >= pMesh->GetVerticesCount())
                __builtin_trap();
            fSum = fSum + pVertices[3 * pIndexes[k]];
        }
    }
    model.ComputerNormals();
    model.UnitizeBaseBottom();
    model.SaveAs((ovfuzz::Space().Root() + "/again.qcm").c_str());
    return 0;
}
