#include "rasterfixtures.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <filesystem>
#include <memory>

namespace rastertest {

RasterSpec NorthUpSpec(const std::string& path, const std::string& srs, double x0, double y0, double dStep, int nWidth,
                       int nHeight, int nBands)
{
    RasterSpec s;
    s.path = path;
    s.srs = srs;
    const double gt[6] = {x0, dStep, 0.0, y0, 0.0, -dStep};
    std::copy(gt, gt + 6, s.gt);
    s.width = nWidth;
    s.height = nHeight;
    s.bands = nBands;
    return s;
}

bool WriteRaster(const RasterSpec& spec)
{
    GDALAllRegister();
    GDALDriver* pDriver = GetGDALDriverManager()->GetDriverByName(spec.driver.c_str());
    if (!pDriver)
        return false;
    const GDALDataType eType = spec.isFloat ? GDT_Float32 : GDT_Byte;
    const bool bDirect = pDriver->GetMetadataItem(GDAL_DCAP_CREATE) != nullptr;
    GDALDriver* pMem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDataset* pDS = (bDirect ? pDriver : pMem)
                           ->Create(bDirect ? spec.path.c_str() : "", spec.width, spec.height, spec.bands, eType, nullptr);
    if (!pDS)
        return false;
    double gt[6];
    std::copy(spec.gt, spec.gt + 6, gt);
    pDS->SetGeoTransform(gt);
    if (!spec.srs.empty()) {
        OGRSpatialReference srs;
        srs.SetFromUserInput(spec.srs.c_str());
        pDS->SetSpatialRef(&srs);
    }
    std::vector<float> row(static_cast<size_t>(spec.width));
    for (int b = 0; b < spec.bands; ++b) {
        GDALRasterBand* pBand = pDS->GetRasterBand(b + 1);
        if (spec.hasNoData)
            pBand->SetNoDataValue(spec.noData);
        if (spec.lastBandIsAlpha && b == spec.bands - 1)
            pBand->SetColorInterpretation(GCI_AlphaBand);
        for (int r = 0; r < spec.height; ++r) {
            for (int c = 0; c < spec.width; ++c)
                row[static_cast<size_t>(c)] = static_cast<float>(spec.value(b, r, c));
            if (pBand->RasterIO(GF_Write, 0, r, spec.width, 1, row.data(), spec.width, 1, GDT_Float32, 0, 0) != CE_None) {
                GDALClose(pDS);
                return false;
            }
        }
    }
    bool bOk = true;
    if (!bDirect) {
        char** papszOptions = CSLSetNameValue(nullptr, "WORLDFILE", "YES");
        GDALDataset* pCopy = pDriver->CreateCopy(spec.path.c_str(), pDS, FALSE, papszOptions, nullptr, nullptr);
        CSLDestroy(papszOptions);
        bOk = pCopy != nullptr;
        if (pCopy)
            GDALClose(pCopy);
    }
    GDALClose(pDS);
    return bOk;
}

bool WriteLayer(const std::string& driver, const std::string& path, const char* szEpsg, OGRwkbGeometryType eType,
                const std::vector<VectorItem>& features, bool bModelField)
{
    GDALAllRegister();
    GDALDriver* pDriver = GetGDALDriverManager()->GetDriverByName(driver.c_str());
    if (!pDriver)
        return false;
    std::unique_ptr<GDALDataset> ds(pDriver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds)
        return false;
    std::unique_ptr<OGRSpatialReference> srs;
    if (szEpsg) {
        srs.reset(new OGRSpatialReference);
        srs->SetFromUserInput(szEpsg);
        srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER); // the WKT below is x = longitude
    }
    OGRLayer* pLayer = ds->CreateLayer("things", srs.get(), eType, nullptr);
    if (!pLayer)
        return false;
    OGRFieldDefn name("name", OFTString);
    OGRFieldDefn height("height", OFTInteger);
    OGRFieldDefn ratio("ratio", OFTReal);
    OGRFieldDefn model("model", OFTString);
    pLayer->CreateField(&name);
    pLayer->CreateField(&height);
    pLayer->CreateField(&ratio);
    if (bModelField)
        pLayer->CreateField(&model);
    int i = 0;
    for (const VectorItem& f : features) {
        OGRFeature feature(pLayer->GetLayerDefn());
        feature.SetField("name", f.name.c_str());
        feature.SetField("height", 10 * ++i);
        if (bModelField && !f.model.empty())
            feature.SetField("model", f.model.c_str());
        if (f.wkt) {
            OGRGeometry* pGeom = nullptr;
            if (OGRGeometryFactory::createFromWkt(f.wkt, nullptr, &pGeom) != OGRERR_NONE)
                return false;
            feature.SetGeometryDirectly(pGeom);
        }
        if (pLayer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    return true;
}

void TruncateFile(const std::string& path, long nBytes)
{
    std::filesystem::resize_file(path, static_cast<uintmax_t>(nBytes));
}

} // namespace rastertest
