/*
 * Moves a pyramid header between its members and a fixed sequence of values at the start of a
 * stream. Save and Load walk the same field order, so a change to one needs the matching change in
 * the other. Load gathers the values in a temporary header, checks the enumerations before casting
 * them and the numbers afterwards, and assigns to the object only when all of that passed. The
 * setters store what they are given; bringing bounds into the range of degrees is a separate step,
 * ClampLatLonBounds.
 */
#include "ovvrpheader.h"

#include "ovstream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace OVC {

namespace {

const char kMagic[4] = {'O', 'V', 'R', 'P'};

// Limits of a header that some pyramid can have. A merge with nothing to merge saves the empty
// level range (100, -1), so a begin level above the end level is allowed.
constexpr int kMaxTileSampleSize = 16384;
constexpr int kMaxBagSide = 1024;
constexpr int kMaxLevel = 30;
constexpr int kMaxEmptyBeginLevel = 100;

// The enumerations are checked as integers before they are cast: a value outside an enumeration's
// range must never be stored in it.
bool KnownTypes(const int32_t n[7])
{
    // n holds the seven integers that follow the magic, in file order: n[2] is the tile file type,
    // n[5] the georeference type and n[6] the grid type. The sizes in n[1], n[3] and n[4] are left
    // to Plausible.
    return n[2] >= TFT_JPG && n[2] <= TFT_VBZ && n[5] >= GRT_None && n[5] <= GRT_Projected && n[6] == GGT_VTLatLon;
}

bool Plausible(const OVVRPHeader& h)
{
    if (h.m_nTileSampleSize < 1 || h.m_nTileSampleSize > kMaxTileSampleSize)
        return false;
    if (h.m_nBagSubRows < 1 || h.m_nBagSubRows > kMaxBagSide || h.m_nBagSubCols < 1 || h.m_nBagSubCols > kMaxBagSide)
        return false;
    // The two levels are tested against their own limits and not against each other: (100, -1)
    // passes, since 100 and -1 are themselves the outermost values allowed.
    if (h.m_nBeginLevel < 0 || h.m_nBeginLevel > kMaxEmptyBeginLevel || h.m_nEndLevel < -1 || h.m_nEndLevel > kMaxLevel)
        return false;
    const double bounds[4] = {h.m_dWest, h.m_dSouth, h.m_dEast, h.m_dNorth};
    return std::all_of(bounds, bounds + 4, [](double d) { return std::isfinite(d); });
}

} // namespace

OVVRPHeader::OVVRPHeader()
    : m_nVersion(1), m_nTileSampleSize(256), m_eTileFileType(TFT_VMI), m_nBagSubRows(1), m_nBagSubCols(1),
      m_eGeoReferenceType(GRT_LatLon), m_eGeoGridType(GGT_VTLatLon), m_dL0TileInfo{0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
      m_dWest(-180.0), m_dSouth(-90.0), m_dEast(180.0), m_dNorth(90.0), m_nBeginLevel(0), m_nEndLevel(0)
{
}

void OVVRPHeader::SetBounds(const OVRect2d& rcBounds)
{
    m_dWest = rcBounds.left;
    m_dNorth = rcBounds.top;
    m_dEast = rcBounds.right;
    m_dSouth = rcBounds.bottom;
}

OVRect2d OVVRPHeader::GetBounds() const
{
    return OVRect2d(m_dWest, m_dNorth, m_dEast, m_dSouth);
}

namespace {
// A bound that is not a number goes to the world edge it stands for (dOutside): a header that kept
// it would be saved into a pyramid that no reader accepts.
double ClampBound(double d, double dLow, double dHigh, double dOutside)
{
    // This test has to come first: comparisons with NaN are false, so std::max and std::min below
    // would hand the NaN through. An infinity needs no such care and ends at dLow or dHigh.
    if (std::isnan(d))
        return dOutside;
    return std::min(std::max(d, dLow), dHigh);
}
} // namespace

void OVVRPHeader::ClampLatLonBounds()
{
    m_dWest = ClampBound(m_dWest, -180.0, 180.0, -180.0);
    m_dEast = ClampBound(m_dEast, -180.0, 180.0, 180.0);
    m_dSouth = ClampBound(m_dSouth, -90.0, 90.0, -90.0);
    m_dNorth = ClampBound(m_dNorth, -90.0, 90.0, 90.0);
}

void OVVRPHeader::SetRange(double dWest, double dSouth, double dEast, double dNorth, int nBeginLevel, int nEndLevel)
{
    m_dWest = dWest;
    m_dSouth = dSouth;
    m_dEast = dEast;
    m_dNorth = dNorth;
    m_nBeginLevel = nBeginLevel;
    m_nEndLevel = nEndLevel;
}

void OVVRPHeader::SetL0TileInfo(double d0, double d1, double d2, double d3, double d4, double d5)
{
    const double ad[6] = {d0, d1, d2, d3, d4, d5};
    for (int i = 0; i < 6; ++i)
        m_dL0TileInfo[i] = ad[i];
}

unsigned char OVVRPHeader::Save(OVStream& stream) const
{
    // Drops a failure left by earlier use of the stream, so that the IsFail at the end speaks for
    // this record.
    stream.ClearFail();
    if (!stream.SetPosition(0, OVStream::SeekBegin) || !stream.Save(kMagic, sizeof kMagic))
        return 0;
    // The casts fix the width of each integer in the file. The record adds up to RecordSize: 4
    // bytes of magic, 7 x 4 for these, 6 x 8 for the tile info, 4 x 8 for the bounds and 2 x 4 for
    // the levels make 120.
    stream << static_cast<int32_t>(m_nVersion) << static_cast<int32_t>(m_nTileSampleSize)
           << static_cast<int32_t>(m_eTileFileType) << static_cast<int32_t>(m_nBagSubRows)
           << static_cast<int32_t>(m_nBagSubCols) << static_cast<int32_t>(m_eGeoReferenceType)
           << static_cast<int32_t>(m_eGeoGridType);
    stream.Save(m_dL0TileInfo, 6);
    stream << m_dWest << m_dSouth << m_dEast << m_dNorth << static_cast<int32_t>(m_nBeginLevel)
           << static_cast<int32_t>(m_nEndLevel);
    return stream.IsFail() ? 0 : 1;
}

unsigned char OVVRPHeader::Load(OVStream& stream)
{
    stream.ClearFail();
    char magic[4] = {0, 0, 0, 0};
    if (!stream.SetPosition(0, OVStream::SeekBegin) || stream.Load(magic, sizeof magic) != sizeof magic
        || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        return 0;
    int32_t n[7] = {0, 0, 0, 0, 0, 0, 0};
    for (int32_t& v : n)
        stream >> v;
    if (stream.IsFail() || !KnownTypes(n))
        return 0;
    OVVRPHeader h;
    h.m_nVersion = n[0];
    h.m_nTileSampleSize = n[1];
    h.m_eTileFileType = static_cast<OVETileFileType>(n[2]);
    h.m_nBagSubRows = n[3];
    h.m_nBagSubCols = n[4];
    h.m_eGeoReferenceType = static_cast<OVEGeoReferenceType>(n[5]);
    h.m_eGeoGridType = static_cast<OVEGeoGridType>(n[6]);
    stream.Load(h.m_dL0TileInfo, 6);
    // Read through 32-bit locals to match the width that Save writes, whatever the size of int.
    int32_t nBegin = 0, nEnd = 0;
    stream >> h.m_dWest >> h.m_dSouth >> h.m_dEast >> h.m_dNorth >> nBegin >> nEnd;
    h.m_nBeginLevel = nBegin;
    h.m_nEndLevel = nEnd;
    if (stream.IsFail() || !Plausible(h))
        return 0;
    *this = h;
    return 1;
}

} // namespace OVC
