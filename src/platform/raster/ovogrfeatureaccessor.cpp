/*
 * Reads vector datasets through GDAL/OGR and turns their records into features. LoadFeatures opens
 * the dataset and passes its layers to one FeatureReader, which takes each record's geometry,
 * reprojects it to WGS84 unless native coordinates are asked for, converts it, copies the
 * attributes and appends the feature to a shared list. Inside the reader, the layer's coordinate
 * kind and the record's model path are members that ReadLayer must set before Convert runs.
 * GetProjectString opens the dataset separately and only looks for a declared coordinate system.
 */
#include "ovogrfeatureaccessor.h"

#include "ovfeature.h"
#include "ovfeaturefolder.h"
#include "ovfeaturelist.h"
#include "ovgdalsupport.h"
#include "ovfile.h"
#include "ovgeomarker.h"
#include "ovgeomodel.h"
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

// An empty pointer means that the path was refused or that no vector driver could open it.
DatasetPtr OpenVector(const OVString& strPath)
{
    if (!OVIsGdalOpenablePath(strPath.c_str()))
        return DatasetPtr();
    OVEnsureGdalRegistered();
    return DatasetPtr(static_cast<GDALDataset*>(
        GDALOpenEx(strPath.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
}

// GeoPackage layers without a CRS report placeholders ("Undefined geographic SRS", "Undefined
// Cartesian SRS"); they declare nothing.
bool IsDeclaredSRS(const OGRSpatialReference* pSRS)
{
    if (!pSRS)
        return false;
    const char* pszName = pSRS->GetName();
    return !(pszName && STARTS_WITH_CI(pszName, "Undefined "));
}

// Appends the points of a linear ring or line string as one part.
void AddCurvePart(const OGRSimpleCurve& curve, OVGeoPartGeometry& geometry)
{
    // An empty curve gives n = 0 and still becomes a part with no points. getZ yields 0 for a
    // curve without heights.
    const int n = curve.getNumPoints();
    std::vector<OVPoint3d> pts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        pts[static_cast<size_t>(i)] = OVPoint3d(curve.getX(i), curve.getY(i), curve.getZ(i));
    geometry.AddPart(pts.data(), n);
}

// OGR iterates the outer ring first, then the holes. For a multipolygon the calls simply follow
// one another, so two polygons with one hole each give four parts: outer, hole, outer, hole.
void AddPolygonRings(const OGRPolygon& polygon, OVGeoPolygon3D& geometry)
{
    for (const OGRLinearRing* pRing : polygon)
        AddCurvePart(*pRing, geometry);
}

// Name of the attribute that turns a point into a placed 3-D model (its value: the model file,
// relative to the dataset's folder or absolute).
const char kModelField[] = "model";

class FeatureReader
{
public:
    FeatureReader(bool bNative, const OVString& strDatasetDir) : m_bNative(bNative), m_strDatasetDir(strDatasetDir) {}

    void ReadLayer(OGRLayer& layer, OVFeatureList& list)
    {
        TransformPtr pCT;
        const OGRSpatialReference* pSRS = layer.GetSpatialRef();
        if (!IsDeclaredSRS(pSRS))
            pSRS = nullptr;
        // Without a declared system the coordinates are taken as longitude and latitude. In native
        // mode a projected system makes this false; outside it the value is true, the target being
        // WGS84.
        m_bGeographic = !pSRS || (m_bNative ? pSRS->IsGeographic() != 0 : true);
        if (pSRS && !m_bNative) {
            // Works on a copy because the layer's system is const and belongs to the layer.
            // Traditional order puts longitude in x and latitude in y on both sides; with the
            // authority's order, EPSG:4326 would deliver latitude first.
            OGRSpatialReference source(*pSRS);
            source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            OGRSpatialReference wgs84;
            wgs84.SetWellKnownGeogCS("WGS84");
            wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            pCT.reset(OGRCreateCoordinateTransformation(&source, &wgs84));
        }
        layer.ResetReading();
        OGRFeatureDefn* pDefn = layer.GetLayerDefn();
        const int nModelField = pDefn->GetFieldIndex(kModelField); // OGR matches names without case
        for (auto& pOgrFeature : layer) {
            // Ownership moves here, so the geometry can be transformed in place and is freed at
            // the end of the round.
            std::unique_ptr<OGRGeometry> pGeom(pOgrFeature->StealGeometry());
            // A geometry that cannot be transformed is dropped, yet the feature is still added
            // with its attributes.
            if (pGeom && pCT && pGeom->transform(pCT.get()) != OGRERR_NONE)
                pGeom.reset();
            m_strModelPath = ModelPath(*pOgrFeature, nModelField);
            OVFeature* pFeature = Convert(pGeom.get(), pOgrFeature->GetFID());
            CopyAttributes(*pOgrFeature, *pDefn, *pFeature);
            list.Add(pFeature, 1);
        }
    }

private:
    // The model file a feature names, resolved against the dataset's folder; "" for none.
    OVString ModelPath(const OGRFeature& feature, int nField) const
    {
        if (nField < 0 || !feature.IsFieldSetAndNotNull(nField))
            return OVString();
        OVString strName(feature.GetFieldAsString(nField));
        strName.Trim();
        if (strName.IsEmpty())
            return OVString();
        return OVFile::GetFttpAbsolutePath(m_strDatasetDir, strName);
    }

    // A model standing at the point: only its file and placement are known here; the model
    // builder loads its meshes later (OVGeoModel::Load).
    OVGeometry* NewModel(const OVPoint3d& pt, AltitudeMode eMode) const
    {
        auto* pModel = new OVGeoModel;
        pModel->SetFilePath(m_strModelPath);
        pModel->SetPosition(pt);
        pModel->SetGeoCoordPos(pt);
        pModel->SetAltitudeMode(eMode);
        pModel->SetGeoBounds(OVRect2d(pt.x, pt.y, pt.x, pt.y));
        pModel->SetCoordInfoValid(m_bGeographic ? 1 : 0);
        return pModel;
    }

    // A feature for the geometry (null allowed): a plain feature, or a folder of members.
    OVFeature* Convert(const OGRGeometry* pGeom, GIntBig nFID)
    {
        if (pGeom && !pGeom->IsEmpty()) {
            const OGRwkbGeometryType eFlat = wkbFlatten(pGeom->getGeometryType());
            if (eFlat == wkbMultiPoint || eFlat == wkbGeometryCollection) {
                auto* pFolder = new OVFeatureFolder;
                pFolder->SetID(nFID);
                // Nested collections become folders within folders. A multipoint with record
                // number 7 and three points becomes a folder with ID 7 holding three features that
                // also have ID 7.
                for (const OGRGeometry* pMember : *pGeom->toGeometryCollection())
                    pFolder->AddFeature(Convert(pMember, nFID));
                return pFolder;
            }
        }
        auto* pFeature = new OVFeature;
        pFeature->SetID(nFID);
        // Null, empty and unsupported geometries all end as a feature without geometry, so the
        // record's attributes survive.
        OVGeometry* pOut = pGeom && !pGeom->IsEmpty() ? ConvertSimple(*pGeom) : nullptr;
        if (pOut)
            pOut->SetCustomID(nFID);
        pFeature->SetGeometryDirectly(pOut);
        return pFeature;
    }

    OVGeometry* ConvertSimple(const OGRGeometry& geom)
    {
        // Arcs are approximated by line segments, then converted by one further call. The second
        // check keeps that recursion from running on if curves remained.
        if (geom.hasCurveGeometry()) {
            std::unique_ptr<OGRGeometry> pLinear(geom.getLinearGeometry());
            return pLinear && !pLinear->hasCurveGeometry() ? ConvertSimple(*pLinear) : nullptr;
        }
        switch (wkbFlatten(geom.getGeometryType())) {
        case wkbPoint: {
            const OGRPoint* p = geom.toPoint();
            // Without a Z value the height is 0 and the point is clamped to the ground; with one,
            // even a Z of 0, it is placed absolutely.
            const bool b3D = geom.Is3D() != 0;
            const OVPoint3d pt(p->getX(), p->getY(), b3D ? p->getZ() : 0.0);
            const AltitudeMode eMode = b3D ? AM_Absolute : AM_ClampToGround;
            if (!m_strModelPath.IsEmpty())
                return NewModel(pt, eMode);
            return new OVGeoMarker(pt, GT_Marker, eMode);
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
            // The type only labels the value, which is passed as text in every case; dates, lists
            // and other types keep the string label.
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
            // A field called "name", in upper or lower case, also becomes the feature's name
            // unless it already has one; the attribute itself is kept.
            if (strName.CompareNoCase("name") == 0 && dst.GetName().IsEmpty())
                dst.SetName(strValue);
        }
        // Members of a folder carry the same attributes.
        if (dst.GetFeatureType() == FT_Folder) {
            OVFeatureList* pChildren = static_cast<OVFeatureFolder&>(dst).GetFeatureList();
            // The call in this loop recurses, so folders nested in folders are reached too.
            for (OVFeatureList::POSITION pos = pChildren->GetHeadPosition(); !pChildren->IsEOF(pos);) {
                OVFeature* pChild = pChildren->GetNext(pos);
                if (pChild)
                    CopyAttributes(src, defn, *pChild);
            }
        }
    }

    bool m_bNative;
    bool m_bGeographic = true; // the current layer's coordinates are longitude/latitude
    OVString m_strDatasetDir;
    OVString m_strModelPath; // model file of the feature being converted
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
        // Declared before the dataset so that it is destroyed after it, and errors raised while
        // closing are silenced as well.
        OVQuietGdalScope quiet;
        DatasetPtr pDS = OpenVector(strPath);
        if (!pDS)
            return OVString();
        for (OGRLayer* pLayer : pDS->GetLayers()) {
            const OGRSpatialReference* pSRS = pLayer ? pLayer->GetSpatialRef() : nullptr;
            if (!IsDeclaredSRS(pSRS))
                continue;
            char* pszWkt = nullptr;
            OVString strWkt;
            if (pSRS->exportToWkt(&pszWkt) == OGRERR_NONE && pszWkt)
                strWkt = pszWkt;
            // The text is allocated by GDAL and has to go back through CPLFree, which accepts
            // null, also when the export failed.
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
        // Case does not matter, and the search below is for a substring, so the setting may stand
        // anywhere among other options.
        strOpt.MakeUpper();
        FeatureReader reader(strOpt.Find("COORDINATES=NATIVE") >= 0, OVFile::GetDir(strPath));
        // Frees the list if a layer throws; release hands it to the caller on success. A dataset
        // without features gives an empty list, whereas null means that opening failed or an
        // exception was caught.
        std::unique_ptr<OVFeatureList> pList(new OVFeatureList(1));
        // OGR record numbers are per layer, so IDs can repeat in the combined list.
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
