// OVOGRFeatureAccessor: the vector data-access plug-in, on OGR (shapefiles, GeoJSON, GeoPackage,
// KML and whatever else OGR opens). It reads a dataset's features into feature-library objects:
// points become markers (type 300), lines polylines, polygons and multipolygons polygons (each
// ring a part), multi-points and geometry collections folders of their members; every feature
// keeps its attributes, its FID as id and custom id, and its "name" field as its name.
//
// Models: a point (also a member of a multi-point) whose feature has a non-empty "model"
// attribute (field name in any case) becomes a 3-D model geometry (OVGeoModel, type 305) instead
// of a marker: its file path is the attribute resolved against the dataset's folder (an absolute
// path stays as it is), its position and geographic position the point, its altitude mode
// absolute for a 3-D point and clamped to the ground otherwise. Its meshes are not loaded here;
// OVGeoModel::Load reads them from the file when the model is used.
//
// Coordinates are WGS 84 longitude/latitude in degrees when the layer has a CRS (the options
// text "COORDINATES=NATIVE" keeps the layer's own coordinates); a layer without a CRS is read as
// it stands. The lists LoadFeatures returns are new, own their features, and are the caller's.
#pragma once
#include "ovexport.h"
#include "ovpluginmanager.h"

namespace OVC {

class OVAPI OVOGRFeatureAccessor : public OVPlugin
{
public:
    OVOGRFeatureAccessor();
    ~OVOGRFeatureAccessor() override;

    unsigned char IsFeatureAccessor() const override;
    // WKT of the first layer that has a CRS; "" when none has or the dataset cannot be opened.
    OVString GetProjectString(const OVString& strPath) override;
    // Features of every layer in order; null when the dataset cannot be opened as a vector dataset,
    // an empty list when it has no layer or no feature.
    OVFeatureList* LoadFeatures(const OVString& strPath, const OVString& strOptions = "") override;
};

} // namespace OVC
