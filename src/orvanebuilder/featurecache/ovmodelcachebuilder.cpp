#include "ovmodelcachebuilder.h"

#include "ovfeature.h"
#include "ovfeaturecache.h"
#include "ovgeomodel.h"
#include "ovmath.h"

#include <cmath>

namespace OVC {

namespace {

// Where a model stands, as it was handed over: a model file carries its own copy of these, which
// must not move a feature that a dataset or host placed. The shape (meshes, materials, box and the
// offsets of its local frame) is the file's.
struct Placement
{
    explicit Placement(const OVGeoModel& model)
        : ptPosition(model.GetPosition()), ptGeoCoordPos(model.GetGeoCoordPos()), rcGeoBounds(model.GetGeoBounds()),
          eMode(model.GetAltitudeMode()), bCoordInfoValid(model.IsCoordInfoValid()), nID(model.GetID()),
          nCustomID(model.GetCustomID()), strFilePath(model.GetFilePath())
    {
    }

    void RestoreTo(OVGeoModel& model) const
    {
        model.SetPosition(ptPosition);
        model.SetGeoCoordPos(ptGeoCoordPos);
        model.SetGeoBounds(rcGeoBounds);
        model.SetAltitudeMode(eMode);
        model.SetCoordInfoValid(bCoordInfoValid);
        model.SetID(nID);
        model.SetCustomID(nCustomID);
        model.SetFilePath(strFilePath);
    }

    OVPoint3d ptPosition;
    OVPoint3d ptGeoCoordPos;
    OVRect2d rcGeoBounds;
    AltitudeMode eMode;
    unsigned char bCoordInfoValid;
    int64_t nID;
    int64_t nCustomID;
    OVString strFilePath;
};

// Loads the model's file unless it is loaded already; the placement stays as handed over.
unsigned char LoadKeepingPlacement(OVGeoModel& model)
{
    if (model.IsLoaded())
        return 1;
    const Placement placement(model);
    if (!model.Load())
        return 0;
    placement.RestoreTo(model);
    return 1;
}

double FiniteOrZero(double d)
{
    return std::isfinite(d) ? d : 0.0;
}

} // namespace

OVModelCacheBuilder::OVModelCacheBuilder()
    : m_nMaxID(0), m_strFileExt("xft"), m_nBeginLevel(100), m_nEndLevel(-1), m_strVersion("1.0"),
      m_geoBBox(ovfeaturecache::WorldBox())
{
}

OVModelCacheBuilder::OVModelCacheBuilder(const OVString& strDestCacheFilePath) : OVModelCacheBuilder()
{
    m_strDestCacheFilePath = strDestCacheFilePath;
}

OVModelCacheBuilder::~OVModelCacheBuilder() = default;

OVFeatureCacheFields OVModelCacheBuilder::Fields()
{
    return OVFeatureCacheFields{m_nMaxID,       m_arrDatasets,  m_strDestCacheFilePath, m_strLocalPath,
                                m_strNetPath,   m_strFileExt,   m_nBeginLevel,          m_nEndLevel,
                                m_strName,      m_strVersion,   m_geoBBox,              m_lstLevelInfos,
                                m_dataPumpAssistant};
}

void OVModelCacheBuilder::AddDataset(const OVString& strPath)
{
    m_arrDatasets.Add(strPath);
}

void OVModelCacheBuilder::RemovelDataset(int i)
{
    if (i >= 0 && i < m_arrDatasets.GetSize())
        m_arrDatasets.RemoveAt(i, 1);
}

void OVModelCacheBuilder::RemovelAllDataset()
{
    m_arrDatasets.RemoveAll();
}

unsigned char OVModelCacheBuilder::OpenCacheForWrite(const OVString& strPath)
{
    return ovfeaturecache::OpenCacheForWrite(Fields(), strPath);
}

void OVModelCacheBuilder::CreateCacheDatasetFile()
{
    ovfeaturecache::CreateCacheDatasetFile(Fields());
}

unsigned char OVModelCacheBuilder::LoadCacheInfo()
{
    return ovfeaturecache::LoadCacheInfo(Fields());
}

unsigned char OVModelCacheBuilder::SaveCacheInfo()
{
    return ovfeaturecache::SaveCacheInfo(Fields());
}

unsigned char OVModelCacheBuilder::BuildCacheByDatasets()
{
    return ovfeaturecache::BuildCacheByDatasets(Fields(), [this](OVFeatureList* pList) { AddFeaturesToCache(pList); });
}

unsigned char OVModelCacheBuilder::BuildCacheByDataset(const OVString& strPath)
{
    return ovfeaturecache::BuildCacheByDataset(strPath, [this](OVFeatureList* pList) { AddFeaturesToCache(pList); });
}

void OVModelCacheBuilder::AddFeaturesToCache(OVFeatureList* pList)
{
    ovfeaturecache::WalkFeatures(pList, [this](OVFeature* pFeature) { AddFeatureToCache(pFeature); });
}

void OVModelCacheBuilder::AddFeatureToCache(OVFeature* pFeature)
{
    // Only an open builder places features: a closed one has no tile folder.
    if (pFeature == nullptr || m_strLocalPath.IsEmpty())
        return;
    OVGeometry* pGeometry = pFeature->GetGeometry();
    if (pGeometry == nullptr || pGeometry->GetType() != GT_Model)
        return;
    OVGeoModel* pModel = dynamic_cast<OVGeoModel*>(pGeometry);
    if (pModel == nullptr)
        return;
    if (!ovfeaturecache::TakeNextID(m_nMaxID, pFeature))
        return;

    // A model whose file does not load has no shape to place.
    if (!LoadKeepingPlacement(*pModel))
        return;
    int nLevel = 0, nRow = 0, nCol = 0;
    if (!ComupteLRC(nLevel, nRow, nCol, pModel))
        return;
    const OVBBox box = pGeometry->GetBBox();
    // A height that is not a number counts as none: it would reach the description's range, and a
    // description holding one is refused by the next run.
    const double dHeight = FiniteOrZero(box.IsEmpty() ? 0.0 : box.GetMax().z - box.GetMin().z);
    const double dBase = FiniteOrZero(pGeometry->GetAltitudeMode() != 0 ? pGeometry->GetPosition().z : 0.0);
    // The range's top is the model's: where it stands plus its height.
    const double dTop = FiniteOrZero(dBase + dHeight);
    OVFeatureCacheFields f = Fields();
    if (ovfeaturecache::WriteFeature(f, pFeature, nLevel, nRow, nCol))
        m_lstLevelInfos.UpdateLevelGridInfo(nLevel, nRow, nCol, dBase, dTop);
}

unsigned char OVModelCacheBuilder::ComupteLRC(int& nLevel, int& nRow, int& nCol, OVGeoModel* pModel)
{
    if (pModel == nullptr)
        return 0;
    const OVPoint3d pos = pModel->ComputeBottomCenterPos(OVMath::kEarthRadius);
    if (!ovfeaturecache::IsPlaceable(pos))
        return 0;
    OVMath::ComputeTileByPos(nLevel, nRow, nCol, pos, pModel->GetBBox());
    if (nRow < 0 || nCol < 0)
        return 0;
    if (nLevel > kMaxModelLevel || nLevel < kMinModelLevel) {
        nLevel = nLevel > kMaxModelLevel ? kMaxModelLevel : kMinModelLevel;
        ovfeaturecache::ComputeRowCol(pos, nLevel, nRow, nCol);
    } else {
        // The library's tile of a point on the east edge or the pole lies outside the grid.
        ovfeaturecache::ComputeRowCol(pos, nLevel, nRow, nCol);
    }
    return 1;
}

} // namespace OVC
