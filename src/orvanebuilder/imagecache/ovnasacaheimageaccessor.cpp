#include "ovnasacaheimageaccessor.h"

#include "ovimgutility.h"
#include "ovmath.h"
#include "ovnasadescription.h"
#include "ovsafename.h"

#include <cmath>

namespace OVC {

static const double kBoundsTolerance = 1e-10;

// NASA grid: rows from -90, columns from -180, cleared and missing samples white, level 0 the
// last level tried; samples outside the data's bounds are always skipped.
class OVNasaCaheImageAccessor::SamplingHooks : public OVImageSamplingHooks
{
public:
    explicit SamplingHooks(const OVNasaCaheImageAccessor& accessor)
        : OVImageSamplingHooks(accessor), m_reader(accessor)
    {
    }
    int GetSourceLevel(int nSceneLevel, int nSize) const override
    {
        return m_reader.GetSourceLevel(nSceneLevel, nSize);
    }
    int GetFloorLevel() const override { return 0; }
    unsigned char GetClearValue() const override { return 255; }
    unsigned char GetNoDataValue() const override { return 255; }
    unsigned char IsSampleAllowed(double dLon, double dLat) const override
    {
        return OVImageSamplingHooks::IsSampleAllowed(dLon, dLat) &&
               m_reader.m_rcBounds.PtInRect(dLon, dLat, kBoundsTolerance);
    }
    double GetColD(double dLon, int nLevel) const override { return (dLon + 180.0) / Edge(nLevel); }
    double GetRowD(double dLat, int nLevel) const override { return (dLat + 90.0) / Edge(nLevel); }
    int GetTileCol(double /*dColD*/, double dLon, int nLevel) const override
    {
        return OVMath::GetColFromLonDNasa(dLon, Edge(nLevel));
    }
    int GetTileRow(double /*dRowD*/, double dLat, int nLevel) const override
    {
        return OVMath::GetRowFromLatDNasa(dLat, Edge(nLevel));
    }
    OVImageData* LoadTile(int nLevel, int nRow, int nCol) const override
    {
        return OVImgUtility::LoadImageData(m_reader.GetTileFilePath(nLevel, nRow, nCol));
    }

private:
    double Edge(int nLevel) const { return m_reader.m_dL0TileSize / static_cast<double>(1 << nLevel); }

    const OVNasaCaheImageAccessor& m_reader;
};

OVNasaCaheImageAccessor::OVNasaCaheImageAccessor() : m_dL0TileSize(0.0), m_nFileSize(0) {}

OVNasaCaheImageAccessor::~OVNasaCaheImageAccessor() = default;

void OVNasaCaheImageAccessor::OpenDataset(const OVString& strPath)
{
    OVNasaDescription desc;
    if (!desc.Read(strPath, OVNasaDescription::RO_Forward))
        return;
    // The extension ends every tile path: one with a dot or a separator would name other files
    // than the tree's tiles, so such a description gives a source without data.
    if (desc.Has(OVNasaDescription::F_FileExt) && !internal::IsPlainFileExt(desc.m_strFileExt.str()))
        return;
    if (desc.Has(OVNasaDescription::F_Name))
        m_strName = desc.m_strName;
    if (desc.Has(OVNasaDescription::F_FileSize))
        m_nFileSize = desc.m_nFileSize;
    if (desc.Has(OVNasaDescription::F_FileExt))
        m_strTileFileExt = desc.m_strFileExt;
    if (desc.Has(OVNasaDescription::F_L0LonDeg))
        m_dL0TileSize = desc.m_dL0LonDeg;
    if (desc.Has(OVNasaDescription::F_West))
        m_rcBounds.left = desc.m_dWest;
    if (desc.Has(OVNasaDescription::F_East))
        m_rcBounds.right = desc.m_dEast;
    if (desc.Has(OVNasaDescription::F_South))
        m_rcBounds.bottom = desc.m_dSouth;
    if (desc.Has(OVNasaDescription::F_North))
        m_rcBounds.top = desc.m_dNorth;
    m_strCachePath = desc.m_strDataDir;
}

int OVNasaCaheImageAccessor::GetSourceLevel(int nSceneLevel, int nSize) const
{
    // Without a level-0 tile size there is no tile edge (it would be 0): no data. Without a file
    // size there is no resolution to match, so level 0 is read.
    if (!(m_dL0TileSize > 0.0) || !std::isfinite(m_dL0TileSize) || nSize <= 0)
        return -1;
    if (m_nFileSize <= 0)
        return 0;
    const double dRatio = m_nFileSize * m_dL0TileSize / (nSize * 360.0);
    const double dLevel = nSceneLevel + std::floor(std::log(dRatio) / std::log(2.0));
    if (!(dLevel <= MaxLevel))
        return -1;
    return dLevel < 0.0 ? 0 : static_cast<int>(dLevel);
}

unsigned char OVNasaCaheImageAccessor::GetImageData(OVImageData* pImage, int nLevel, double dNorth, double dSouth,
                                                    double dWest, double dEast, int nSize,
                                                    unsigned char bAllowFallback)
{
    SamplingHooks hooks(*this);
    return SampleImageData(hooks, pImage, nLevel, dNorth, dSouth, dWest, dEast, nSize, bAllowFallback);
}

unsigned char OVNasaCaheImageAccessor::GetImageData(OVImageData* /*pImage*/, int /*nLevel*/, int /*nRow*/,
                                                    int /*nCol*/, int /*nSize*/, unsigned char /*bAllowFallback*/)
{
    return 0;
}

int OVNasaCaheImageAccessor::ComputeOrvaneEndLevel(int /*n*/)
{
    return 0;
}

int OVNasaCaheImageAccessor::ComputeOrvaneStartLevel(int /*n*/)
{
    return 0;
}

OVString OVNasaCaheImageAccessor::GetTileFilePath(int nLevel, int nRow, int nCol) const
{
    return OVString().Format("%s/%d/%0.4d/%0.4d_%0.4d.%s", m_strCachePath.c_str(), nLevel, nRow, nRow, nCol,
                             m_strTileFileExt.c_str());
}

} // namespace OVC
