// OVNasaDescription: the description file of a NASA-layout tile directory (image or terrain
// tiles), read into plain fields. An XML document with the root "DataDefine" whose children are
// searched forward in this order: "Name", "FileSize", "FileExt", "LocalPath", "NetPath",
// "L0LatDeg", "L0LonDeg", "Range" (children "west", "east", "south", "north", "levelBegin",
// "levelEnd"). An element that is absent, or that stands before one already found, is not read:
// its bit stays clear in m_uFound and its field keeps its initial value, so a reader copies only
// the fields it finds. Numbers are parsed with atoi/atof. A plain record; owns only its strings.
#pragma once
#include "ovexport.h"
#include "ovstring.h"

namespace OVC {

class OVAPI OVNasaDescription
{
public:
    // Bits of m_uFound.
    enum Field {
        F_Name = 1 << 0,
        F_FileSize = 1 << 1,
        F_FileExt = 1 << 2,
        F_LocalPath = 1 << 3,
        F_NetPath = 1 << 4,
        F_L0LatDeg = 1 << 5,
        F_L0LonDeg = 1 << 6,
        F_Range = 1 << 7,
        F_West = 1 << 8,
        F_East = 1 << 9,
        F_South = 1 << 10,
        F_North = 1 << 11,
        F_LevelBegin = 1 << 12,
        F_LevelEnd = 1 << 13
    };
    // How the children of "Range" are searched.
    enum RangeOrder {
        RO_Forward = 0, // forward in the order above, like the top-level children
        RO_AnyOrder = 1 // from the first child for each of the six
    };

    OVNasaDescription();

    // Reads the file. Returns 1 when the document loaded and has "DataDefine"; m_bLoaded tells
    // whether the document loaded at all. m_strDataDir is the description's folder, or LocalPath
    // (trimmed on the right, when not empty) resolved against it; it stays empty without
    // "DataDefine".
    unsigned char Read(const OVString& strPath, RangeOrder eRangeOrder = RO_Forward);
    unsigned char Has(unsigned int uField) const { return (m_uFound & uField) == uField ? 1 : 0; }

public:
    unsigned char m_bLoaded;
    unsigned int m_uFound;
    OVString m_strName;
    int m_nFileSize;
    OVString m_strFileExt;
    OVString m_strLocalPath;
    OVString m_strNetPath;
    double m_dL0LatDeg;
    double m_dL0LonDeg;
    double m_dWest;
    double m_dEast;
    double m_dSouth;
    double m_dNorth;
    int m_nLevelBegin;
    int m_nLevelEnd;
    OVString m_strDataDir;
};

} // namespace OVC
