#include "ovtilefeatureparser.h"

#include "ovdatapumpassistant.h"
#include "ovfeature.h"
#include "ovfile.h"
#include "ovgeometry.h"
#include "ovgeomodel.h"
#include "ovmarkup.h"
#include "ovutility.h"

#include <cinttypes>
#include <cstdlib>

namespace OVC {

namespace {

const char* const kRoot = "Features";
const char* const kCount = "Count";
const char* const kFeature = "Feature";

// Brings the model's file (and the textures its materials name) into the cache; strRelPath is
// the path recorded in the tile.
unsigned char PumpModel(const OVGeoModel& model, OVDataPumpAssistant* pAssistant, OVString& strRelPath)
{
    if (pAssistant == nullptr || model.GetFilePath().IsEmpty())
        return 0;
    OVString strSrcDir, strDestDir;
    if (!pAssistant->PumpFile(model.GetFilePath(), strRelPath, strSrcDir, strDestDir)) {
        // A model made in memory whose own file outside the cache is not written yet (the VXM
        // import saves it after placing it) is written straight to its place in the cache.
        if (!model.IsLoaded() || OVFile::IsExist(model.GetFilePath()) ||
            !pAssistant->PlaceOutsideFile(model.GetFilePath(), strRelPath, strSrcDir, strDestDir) ||
            !model.SaveAs(pAssistant->GetDataDir() + strRelPath))
            return 0;
    }
    if (strSrcDir == strDestDir)
        return 1;
    for (int i = 0; i < model.GetMaterialCount(); ++i) {
        const OVMaterial* pMaterial = model.GetMaterial(i);
        // A texture that cannot follow leaves the model without it; the model is still placed.
        if (pMaterial != nullptr && !pMaterial->GetTexPath().IsEmpty())
            OVDataPumpAssistant::PumpCompanionFile(strSrcDir, strDestDir, pMaterial->GetTexPath());
    }
    return 1;
}

// Loads an existing tile file or starts a new document; 0 when a file is there but is not ours.
unsigned char OpenTile(OVMarkup& markup, const OVString& strTilePath)
{
    if (!OVFile::IsExist(strTilePath)) {
        markup.SetDoc(OVUtility::GetXmlFileHeader());
        markup.AddElem(kRoot);
        markup.AddChildElem(kCount, "0");
        return 1;
    }
    if (!markup.Load(strTilePath))
        return 0;
    return markup.FindElem(kRoot);
}

} // namespace

unsigned char OVTileFeatureParser::AddToTileXML(OVFeature* pFeature, const OVString& strTilePath,
                                                OVDataPumpAssistant* pAssistant)
{
    if (pFeature == nullptr || pFeature->GetGeometry() == nullptr || strTilePath.IsEmpty())
        return 0;
    OVString strModelFile;
    if (pFeature->GetGeometry()->GetType() == GT_Model) {
        const OVGeoModel* pModel = dynamic_cast<const OVGeoModel*>(pFeature->GetGeometry());
        if (pModel == nullptr || !PumpModel(*pModel, pAssistant, strModelFile))
            return 0;
    }
    OVMarkup markup;
    if (!OpenTile(markup, strTilePath))
        return 0;
    if (!AppendFeature(markup, pFeature, strModelFile))
        return 0;
    return markup.Save(strTilePath);
}

unsigned char OVTileFeatureParser::AppendFeature(OVMarkup& markup, OVFeature* pFeature, const OVString& strModelFile)
{
    // Count the features there are and go past the last child, so that the new one comes last.
    markup.ResetChildPos();
    int nCount = 0;
    while (markup.FindChildElem()) {
        if (markup.GetChildTagName() == kFeature)
            ++nCount;
    }
    const OVGeometry* pGeometry = pFeature->GetGeometry();
    const OVPoint3d pos = pGeometry->GetPosition();
    OVString strText;
    markup.AddChildElem(kFeature);
    markup.IntoElem();
    markup.AddChildElem("ID", strText.Format("%" PRId64, pFeature->GetID()));
    markup.AddChildElem("CustomID", strText.Format("%" PRId64, pGeometry->GetCustomID()));
    markup.AddChildElem("Name", pFeature->GetName());
    markup.AddChildElem("GeometryType", strText.Format("%d", pGeometry->GetType()));
    markup.AddChildElem("Longitude", strText.Format("%.9f", pos.x));
    markup.AddChildElem("Latitude", strText.Format("%.9f", pos.y));
    markup.AddChildElem("Height", strText.Format("%.6f", pos.z));
    markup.AddChildElem("AltitudeMode", strText.Format("%d", static_cast<int>(pGeometry->GetAltitudeMode())));
    if (!strModelFile.IsEmpty())
        markup.AddChildElem("ModelFile", strModelFile);
    markup.OutOfElem();
    ++nCount;

    markup.ResetChildPos();
    if (markup.FindChildElem(kCount))
        return markup.SetChildData(strText.Format("%d", nCount));
    // A file that lost its "Count" gets it back.
    markup.ResetChildPos();
    return markup.AddChildElem(kCount, strText.Format("%d", nCount));
}

int OVTileFeatureParser::GetTileFeatureCount(const OVString& strTilePath)
{
    OVMarkup markup;
    if (!OVFile::IsExist(strTilePath) || !markup.Load(strTilePath))
        return 0;
    if (!markup.FindElem(kRoot) || !markup.FindChildElem(kCount))
        return 0;
    return std::atoi(markup.GetChildData().c_str());
}

} // namespace OVC
