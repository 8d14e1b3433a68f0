#include "ovnoisemodelbuilder.h"

#include "internal/ovbuilderproject.h"
#include "internal/ovnoisecellreader.h"
#include "ovbuilderutility.h"
#include "ovfile.h"
#include "ovmarkup.h"
#include "ovnoisemodelgrid.h"
#include "ovprojmanager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace OVC {

namespace {

using internal::OVNoiseCellReader;

// Minimum and maximum of the numbers of one kind; numbers that are not finite are left out, so
// one "nan" or "inf" token cannot spoil the extent of a whole file.
struct Range
{
    double dMin = FLT_MAX;
    double dMax = -FLT_MIN;
    bool bSeeded = false;

    void Add(double d)
    {
        if (!std::isfinite(d)) {
            return;
        }
        if (!bSeeded) {
            dMin = dMax = d;
            bSeeded = true;
            return;
        }
        dMin = std::min(dMin, d);
        dMax = std::max(dMax, d);
    }
};

// A colour component: leading blanks skipped, text that is no number reads as 0, anything past
// the byte range is held at its edge.
int ColorComponent(const OVString& strPart)
{
    const long n = std::strtol(strPart.c_str(), nullptr, 10);
    return static_cast<int>(std::min(255L, std::max(0L, n)));
}

// "r,g,b,a[,...]" into the colour; fewer than four parts leave it as it was.
void ApplyColorText(const OVString& strText, OVColor3& color)
{
    OVArray<OVString> arrParts;
    strText.Split(',', arrParts);
    if (arrParts.GetSize() < 4) {
        return;
    }
    color.SetValue4i(ColorComponent(arrParts[0]), ColorComponent(arrParts[1]), ColorComponent(arrParts[2]),
                     ColorComponent(arrParts[3]));
}

// Ascending bounds; a bound that is no number sorts first, where no lookup ever picks it.
bool BoundBefore(const OVSNoiseColorItem& a, const OVSNoiseColorItem& b)
{
    if (std::isnan(a.m_dValue) || std::isnan(b.m_dValue)) {
        return std::isnan(a.m_dValue) && !std::isnan(b.m_dValue);
    }
    return a.m_dValue < b.m_dValue;
}

bool UsableGrid(int x, int y, int z)
{
    return x >= 1 && y >= 1 && z >= 1 && int64_t(x) * y * z <= OVNoiseModelGrid::kMaxBuckets;
}

} // namespace

OVNoiseModelBuilder::OVNoiseModelBuilder()
    : m_nGridNumZ(1), m_nGridNumY(10), m_nGridNumX(10), m_nMaxFaceNumOneModel(10000), m_dMinZ(0.0), m_dMaxZ(0.0),
      m_dMaxNoiseValue(0.0), m_dMinNoiseValue(0.0), m_nOrgType(0), m_nProjectID(0), m_bUseOrg(0),
      m_nAltitudeMode(0)
{
}

OVNoiseModelBuilder::~OVNoiseModelBuilder() = default;

unsigned char OVNoiseModelBuilder::SetProject(const OVString& strText)
{
    return internal::ReplaceProject(m_nProjectID, strText);
}

unsigned char OVNoiseModelBuilder::SetProjectFile(const OVString& strPath)
{
    OVProjManager* pManager = OVProjManager::Instance();
    if (m_nProjectID > 0) {
        pManager->RemovePorject(m_nProjectID);
        m_nProjectID = 0;
    }
    if (strPath.IsEmpty()) {
        return 0;
    }
    m_nProjectID = OVBuilderUtility::LoadProject(strPath);
    if (m_nProjectID < 1) {
        return 0;
    }
    pManager->SetProject(m_nProjectID);
    return 1;
}

// ---- input files ------------------------------------------------------------------------------

void OVNoiseModelBuilder::FetchDataRange()
{
    OVNoiseCellReader reader;
    if (!reader.Open(m_strSrcDataPath)) {
        return;
    }
    Range x, y, z, value;
    OVNoiseCellReader::TokenKind eKind;
    double d = 0.0;
    while (reader.Next(eKind, d)) {
        switch (eKind) {
        case OVNoiseCellReader::TK_X: x.Add(d); break;
        case OVNoiseCellReader::TK_Y: y.Add(d); break;
        case OVNoiseCellReader::TK_Z: z.Add(d); break;
        case OVNoiseCellReader::TK_Value: value.Add(d); break;
        }
    }
    m_rcBounds.SetRect(x.dMin, y.dMax, x.dMax, y.dMin);
    m_dMinZ = z.dMin;
    m_dMaxZ = z.dMax;
    m_dMinNoiseValue = value.dMin;
    m_dMaxNoiseValue = value.dMax;
}

void OVNoiseModelBuilder::LoadColorset(const OVString& strPath)
{
    OVMarkup markup;
    if (!markup.Load(strPath) || !markup.FindElem("Colorset")) {
        return;
    }
    // One record carries over from item to item: an item without a value or a usable colour
    // keeps those of the item before it.
    OVSNoiseColorItem item;
    std::vector<OVSNoiseColorItem> items;
    while (markup.FindChildElem("Item")) {
        markup.IntoElem();
        if (markup.FindChildElem("Value")) {
            item.m_dValue = std::atof(markup.GetChildData().c_str());
        }
        markup.ResetChildPos();
        if (markup.FindChildElem("Color")) {
            ApplyColorText(markup.GetChildData(), item.m_color);
        }
        items.push_back(item);
        markup.OutOfElem();
    }
    if (items.empty()) {
        return;
    }
    // Stable, so classes with the same bound keep their file order and the first one wins: the
    // order of inserting each class after the last one whose bound is at most its own, reached in
    // n log n steps however many items the file holds.
    std::stable_sort(items.begin(), items.end(), BoundBefore);
    m_arrColorItems.RemoveAll();
    m_arrColorItems.SetSize(static_cast<int>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        m_arrColorItems[static_cast<int>(i)] = items[i];
    }
}

OVColor3 OVNoiseModelBuilder::NoiseValueToColor(double dValue)
{
    const int nCount = m_arrColorItems.GetSize();
    if (nCount == 0) {
        return OVColor3();
    }
    // First class whose bound is at least the value, by halving (the bounds ascend).
    int nLow = 0, nHigh = nCount;
    while (nLow < nHigh) {
        const int nMid = nLow + (nHigh - nLow) / 2;
        if (m_arrColorItems[nMid].m_dValue >= dValue) {
            nHigh = nMid;
        } else {
            nLow = nMid + 1;
        }
    }
    return m_arrColorItems[std::min(nLow, nCount - 1)].m_color;
}

// ---- models -----------------------------------------------------------------------------------

unsigned char OVNoiseModelBuilder::Build()
{
    LoadColorset(m_strColorset);
    FetchDataRange();
    if (!UsableGrid(m_nGridNumX, m_nGridNumY, m_nGridNumZ) || !OVFile::IsDirectory(m_strDestDataDir)) {
        return 0;
    }
    OVNoiseCellReader reader;
    if (!reader.Open(m_strSrcDataPath)) {
        return 0;
    }
    OVNoiseModelGrid modelGrid;
    modelGrid.SetSize(m_nGridNumX, m_nGridNumY, m_nGridNumZ, m_rcBounds, m_dMaxZ, m_dMinZ, m_nMaxFaceNumOneModel);
    modelGrid.SetSaveDir(m_strDestDataDir);

    const OVPoint2d centre = m_rcBounds.CenterPoint();
    const OVPoint3d pntDataCenter(centre.x, centre.y, 0.0);
    OVPoint3d pntOrg;
    if (m_bUseOrg) {
        pntOrg = m_nOrgType == 0 ? OVPoint3d(pntDataCenter.x, pntDataCenter.y, 0.0) : m_ptOrg;
    }

    OVArray<OVPoint3d> pnts;
    pnts.SetSize(OVNoiseCellReader::kPointsPerRecord);
    int j = 0;
    OVNoiseCellReader::TokenKind eKind;
    double d = 0.0;
    while (reader.Next(eKind, d)) {
        const int nPoint = std::min(j, OVNoiseCellReader::kPointsPerRecord - 1);
        switch (eKind) {
        case OVNoiseCellReader::TK_X: pnts[nPoint].x = d; break;
        case OVNoiseCellReader::TK_Y: pnts[nPoint].y = d; break;
        case OVNoiseCellReader::TK_Z:
            pnts[nPoint].z = d;
            ++j;
            break;
        case OVNoiseCellReader::TK_Value:
            modelGrid.AddRectangle(pnts, NoiseValueToColor(d), m_nAltitudeMode, pntDataCenter, pntOrg, m_bUseOrg,
                                   m_nProjectID);
            j = 0;
            break;
        }
    }
    const unsigned char bSaved = modelGrid.Save(m_nAltitudeMode, pntDataCenter, m_bUseOrg, pntOrg, m_nProjectID);
    return (bSaved && !modelGrid.HasSaveFailed()) ? 1 : 0;
}

} // namespace OVC
