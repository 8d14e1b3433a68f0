/*
 * Creates raster and vector datasets through GDAL/OGR, so that tests can compare what they read
 * with values they computed. A caller gets a layout from NorthUpLayout, sets its value callback
 * and options, and hands it to WriteRaster, which asks the callback for each band, row and column.
 * WriteLayer builds a one-layer vector dataset, and TruncateFile can then cut a finished file
 * short. Both writers register GDAL's drivers themselves, answer false on failure and close their
 * dataset before returning, so the file can be reopened at once.
 */
#include "rasterfixtures.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <filesystem>
#include <memory>

namespace rastertest {

RasterLayout NorthUpLayout(const std::string& path, const std::string& srs, double x0, double y0, double dStep, int nWidth,
                       int nHeight, int nBands)
{
    RasterLayout s;
    s.path = path;
    s.srs = srs;
    // GDAL's order: x origin, x per column, x per row, y origin, y per column, y per row. The last
    // is negative because rows run south: with origin (10, 52) and step 0.1, the corner of row 5,
    // column 10 is at (11.0, 51.5).
    const double gt[6] = {x0, dStep, 0.0, y0, 0.0, -dStep};
    std::copy(gt, gt + 6, s.gt);
    s.width = nWidth;
    s.height = nHeight;
    s.bands = nBands;
    return s;
}

bool WriteRaster(const RasterLayout& layout)
{
    GDALAllRegister();
    GDALDriver* pDriver = GetGDALDriverManager()->GetDriverByName(layout.driver.c_str());
    if (!pDriver)
        return false;
    const GDALDataType eType = layout.dataType != 0 ? static_cast<GDALDataType>(layout.dataType)
                               : layout.isFloat       ? GDT_Float32
                                                      : GDT_Byte;
    // Drivers without Create, such as PNG, can only copy a finished dataset, so the pixels are
    // gathered in a MEM dataset first.
    const bool bDirect = pDriver->GetMetadataItem(GDAL_DCAP_CREATE) != nullptr;
    GDALDriver* pMem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDataset* pDS = (bDirect ? pDriver : pMem)
                           ->Create(bDirect ? layout.path.c_str() : "", layout.width, layout.height, layout.bands, eType, nullptr);
    if (!pDS)
        return false;
    double gt[6];
    std::copy(layout.gt, layout.gt + 6, gt);
    pDS->SetGeoTransform(gt);
    if (!layout.srs.empty()) {
        OGRSpatialReference srs;
        srs.SetFromUserInput(layout.srs.c_str());
        pDS->SetSpatialRef(&srs);
    }
    std::vector<float> row(static_cast<size_t>(layout.width));
    // Stays empty unless dataType is set, and that emptiness selects the float or the double path
    // below. Doubles keep integers that a float would round, such as 16777217.
    std::vector<double> wide(layout.dataType != 0 ? static_cast<size_t>(layout.width) : 0);
    for (int b = 0; b < layout.bands; ++b) {
        GDALRasterBand* pBand = pDS->GetRasterBand(b + 1);
        if (layout.hasNoData)
            pBand->SetNoDataValue(layout.noData);
        if (layout.lastBandIsAlpha && b == layout.bands - 1)
            pBand->SetColorInterpretation(GCI_AlphaBand);
        for (int r = 0; r < layout.height; ++r) {
            for (int c = 0; c < layout.width; ++c) {
                if (wide.empty())
                    row[static_cast<size_t>(c)] = static_cast<float>(layout.value(b, r, c));
                else
                    wide[static_cast<size_t>(c)] = layout.value(b, r, c);
            }
            void* pRow = wide.empty() ? static_cast<void*>(row.data()) : static_cast<void*>(wide.data());
            // GDAL converts the buffer to the band's type here, rounding and clamping for Byte:
            // 300 is stored as 255.
            if (pBand->RasterIO(GF_Write, 0, r, layout.width, 1, pRow, layout.width, 1,
                                wide.empty() ? GDT_Float32 : GDT_Float64, 0, 0) != CE_None) {
                GDALClose(pDS);
                return false;
            }
        }
    }
    bool bOk = true;
    if (!bDirect) {
        // PNG has no place for a geotransform, so a world file beside the picture carries it.
        char** papszOptions = CSLSetNameValue(nullptr, "WORLDFILE", "YES");
        GDALDataset* pCopy = pDriver->CreateCopy(layout.path.c_str(), pDS, FALSE, papszOptions, nullptr, nullptr);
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
    // Zero size and zero bands ask for a pure vector dataset. The unique_ptr closes it on every
    // return path, which also flushes it to disk.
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
            // The feature takes ownership of pGeom, so it must not be destroyed here.
            feature.SetGeometryDirectly(pGeom);
        }
        if (pLayer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    return true;
}

void TruncateFile(const std::string& path, long nBytes)
{
    // Throws when the file does not exist, and lengthens it when nBytes exceeds its size.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(nBytes));
}

} // namespace rastertest
