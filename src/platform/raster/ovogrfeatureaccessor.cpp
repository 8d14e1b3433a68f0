#include "ovogrfeatureaccessor.h"

#include "ovfeature.h"
#include "ovfeaturefolder.h"
#include "ovfeaturelist.h"
#include "ovgdalsupport.h"
#include "ovgeomarker.h"
#include "ovgeopolygon3d.h"
#include "ovgeopolyline3d.h"

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <vector>

namespace OVC {

namespace {

struct DatasetCloser
{
    void operator()(GDALDataset* p) const { GDALClose(p); }
};
typedef std::unique_ptr<GDALDataset, DatasetCloser> DatasetPtr;

struct TransformDeleter
{
    void operator()(OGRCoordinateTransformation* p) const { OGRCoordinateTransformation::DestroyCT(p); }
};
typedef std::unique_ptr<OGRCoordinateTransformation, TransformDeleter> TransformPtr;

DatasetPtr OpenVector(const OVString& strPath)
{
    OVEnsureGdalRegistered();
    return DatasetPtr(static_cast<GDALDataset*>(
        GDALOpenEx(strPath.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
}

// Appends the points of a linear ring or line string as one part.
void AddCurvePart(const OGRSimpleCurve& curve, OVGeoPartGeometry& geometry)
{
    const int n = curve.getNumPoints();
    std::vector<OVPoint3d> pts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        pts[static_cast<size_t>(i)] = OVPoint3d(curve.getX(i), curve.getY(i), curve.getZ(i));
    geometry.AddPart(pts.data(), n);
}

void AddPolygonRings(const OGRPolygon& polygon, OVGeoPolygon3D& geometry)
{
    for (const OGRLinearRing* pRing : polygon)
        AddCurvePart(*pRing, geometry);
}

class FeatureReader
{
public:
    explicit FeatureReader(bool bNative) : m_bNative(bNative) {}

    void ReadLayer(OGRLayer& layer, OVFeatureList& list)
    {
        TransformPtr pCT;
        const OGRSpatialReference* pSRS = layer.GetSpatialRef();
        if (pSRS && !m_bNative) {
            OGRSpatialReference source(*pSRS);
            source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            OGRSpatialReference wgs84;
            wgs84.SetWellKnownGeogCS("WGS84");
            wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            pCT.reset(OGRCreateCoordinateTransformation(&source, &wgs84));
        }
        layer.ResetReading();
        OGRFeatureDefn* pDefn = layer.GetLayerDefn();
        for (auto& pOgrFeature : layer) {
            std::unique_ptr<OGRGeometry> pGeom(pOgrFeature->StealGeometry());
            if (pGeom && pCT && pGeom->transform(pCT.get()) != OGRERR_NONE)
                pGeom.reset();
            OVFeature* pFeature = Convert(pGeom.get(), pOgrFeature->GetFID());
            CopyAttributes(*pOgrFeature, *pDefn, *pFeature);
            list.Add(pFeature, 1);
        }
    }

private:
    // A feature for the geometry (null allowed): a plain feature, or a folder of members.
    OVFeature* Convert(const OGRGeometry* pGeom, GIntBig nFID)
    {
        if (pGeom && !pGeom->IsEmpty()) {
            const OGRwkbGeometryType eFlat = wkbFlatten(pGeom->getGeometryType());
            if (eFlat == wkbMultiPoint || eFlat == wkbGeometryCollection) {
                auto* pFolder = new OVFeatureFolder;
                pFolder->SetID(nFID);
                for (const OGRGeometry* pMember : *pGeom->toGeometryCollection())
                    pFolder->AddFeature(Convert(pMember, nFID));
                return pFolder;
            }
        }
        auto* pFeature = new OVFeature;
        pFeature->SetID(nFID);
        OVGeometry* pOut = pGeom && !pGeom->IsEmpty() ? ConvertSimple(*pGeom) : nullptr;
        if (pOut)
            pOut->SetCustomID(nFID);
        pFeature->SetGeometryDirectly(pOut);
        return pFeature;
    }

    OVGeometry* ConvertSimple(const OGRGeometry& geom)
    {
        if (geom.hasCurveGeometry()) {
            std::unique_ptr<OGRGeometry> pLinear(geom.getLinearGeometry());
            return pLinear && !pLinear->hasCurveGeometry() ? ConvertSimple(*pLinear) : nullptr;
        }
        switch (wkbFlatten(geom.getGeometryType())) {
        case wkbPoint: {
            const OGRPoint* p = geom.toPoint();
            const bool b3D = geom.Is3D() != 0;
            return new OVGeoMarker(OVPoint3d(p->getX(), p->getY(), b3D ? p->getZ() : 0.0), GT_Marker,
                                   b3D ? AM_Absolute : AM_ClampToGround);
        }
        case wkbLineString: {
            auto* pLine = new OVGeoPolyline3D;
            AddCurvePart(*geom.toLineString(), *pLine);
            return pLine;
        }
        case wkbMultiLineString: {
            auto* pLine = new OVGeoPolyline3D;
            for (const OGRLineString* pPart : *geom.toMultiLineString())
                AddCurvePart(*pPart, *pLine);
            return pLine;
        }
        case wkbPolygon: {
            auto* pPolygon = new OVGeoPolygon3D;
            AddPolygonRings(*geom.toPolygon(), *pPolygon);
            return pPolygon;
        }
        case wkbMultiPolygon: {
            auto* pPolygon = new OVGeoPolygon3D;
            for (const OGRPolygon* pPart : *geom.toMultiPolygon())
                AddPolygonRings(*pPart, *pPolygon);
            return pPolygon;
        }
        default:
            return nullptr;
        }
    }

    static void CopyAttributes(const OGRFeature& src, const OGRFeatureDefn& defn, OVFeature& dst)
    {
        for (int i = 0; i < defn.GetFieldCount(); ++i) {
            if (!src.IsFieldSetAndNotNull(i))
                continue;
            const OGRFieldDefn* pField = defn.GetFieldDefn(i);
            int nType = OVFieldAttr::FT_String;
            switch (pField->GetType()) {
            case OFTInteger:
            case OFTInteger64:
                nType = OVFieldAttr::FT_Integer;
                break;
            case OFTReal:
                nType = OVFieldAttr::FT_Real;
                break;
            default:
                break;
            }
            const OVString strName(pField->GetNameRef());
            const OVString strValue(src.GetFieldAsString(i));
            dst.SetFieldValue(strName, strValue, nType);
            if (strName.CompareNoCase("name") == 0 && dst.GetName().IsEmpty())
                dst.SetName(strValue);
        }
        // Members of a folder carry the same attributes.
        if (dst.GetFeatureType() == FT_Folder) {
            OVFeatureList* pChildren = static_cast<OVFeatureFolder&>(dst).GetFeatureList();
            for (OVFeatureList::POSITION pos = pChildren->GetHeadPosition(); !pChildren->IsEOF(pos);) {
                OVFeature* pChild = pChildren->GetNext(pos);
                if (pChild)
                    CopyAttributes(src, defn, *pChild);
            }
        }
    }

    bool m_bNative;
};

} // namespace

OVOGRFeatureAccessor::OVOGRFeatureAccessor() = default;

OVOGRFeatureAccessor::~OVOGRFeatureAccessor() = default;

unsigned char OVOGRFeatureAccessor::IsFeatureAccessor() const
{
    return 1;
}

OVString OVOGRFeatureAccessor::GetProjectString(const OVString& strPath)
{
    try {
        OVQuietGdalScope quiet;
        DatasetPtr pDS = OpenVector(strPath);
        if (!pDS)
            return OVString();
        for (OGRLayer* pLayer : pDS->GetLayers()) {
            const OGRSpatialReference* pSRS = pLayer ? pLayer->GetSpatialRef() : nullptr;
            if (!pSRS)
                continue;
            char* pszWkt = nullptr;
            OVString strWkt;
            if (pSRS->exportToWkt(&pszWkt) == OGRERR_NONE && pszWkt)
                strWkt = pszWkt;
            CPLFree(pszWkt);
            if (!strWkt.IsEmpty())
                return strWkt;
        }
        return OVString();
    } catch (...) {
        return OVString();
    }
}

OVFeatureList* OVOGRFeatureAccessor::LoadFeatures(const OVString& strPath, const OVString& strOptions)
{
    try {
        OVQuietGdalScope quiet;
        DatasetPtr pDS = OpenVector(strPath);
        if (!pDS)
            return nullptr;
        OVString strOpt(strOptions);
        strOpt.MakeUpper();
        FeatureReader reader(strOpt.Find("COORDINATES=NATIVE") >= 0);
        std::unique_ptr<OVFeatureList> pList(new OVFeatureList(1));
        for (OGRLayer* pLayer : pDS->GetLayers()) {
            if (pLayer)
                reader.ReadLayer(*pLayer, *pList);
        }
        return pList.release();
    } catch (...) {
        return nullptr;
    }
}

} // namespace OVC
