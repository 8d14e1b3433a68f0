// OVTerrainPyramidToCache: unpacks the bag records of a VRP terrain pyramid into the viewer's
// terrain cache (folder/level/bagRow/bagCol.qttz beside the QTT description) for a range of
// levels and a geographic range. Records are written as they stand; a record that does not hold a
// well-formed bag is left out, as a missing one is. Each run reads the pyramid through a reader
// of its own, which it creates and destroys; the converter keeps no file open between runs and
// owns nothing beyond its settings. Records are read and checked on worker threads
// (OVThreadCount); the folders and bag files are written in order on the calling thread, the
// same for any thread count.
#pragma once
#include "ovbuilderdataprocessor.h"
#include "ovlevelrecords.h"
#include "ovstring.h"

namespace OVC {

class OVAPI OVTerrainPyramidToCache : public OVBuilderDataProcessor
{
public:
    OVTerrainPyramidToCache();
    ~OVTerrainPyramidToCache() override;

    // Path of the QTT description to write; the bag folders go into this file's folder.
    void SetSavePath(const OVString& strPath) { m_strSavePath = strPath; }
    // The source pyramid file.
    void SetSrcPath(const OVString& strPath) { m_strSrcPath = strPath; }
    // Extension of the bag files written, without a dot (the description always says "qttz").
    void SetCacheTileFileExt(const OVString& strExt) { m_strCacheTileFileExt = strExt; }
    void SetConvertRange(double dWest, double dSouth, double dEast, double dNorth, int nBeginLevel, int nEndLevel);
    // Handed to the reader with the range as its restriction (the record reads do not use it).
    void SetUseRestrictedRegion(unsigned char bUse) { m_bUseRestrictedRegion = bUse ? 1 : 0; }

    // Writes the description, every level and bag row folder of the range (kept inside each
    // level's grid of bags) and one bag file per record. False, with nothing written, when the
    // source pyramid cannot be read or is no terrain pyramid (tile type vbz), the level range lies
    // outside 0..30 or the description cannot be written; false when cancelled (the bag files
    // written so far stay).
    unsigned char Convert();

private:
    unsigned char ConvertToVeltraneCache();

public:
    OVString m_strSavePath;
    OVString m_strSrcPath;
    OVString m_strCacheTileFileExt;
    OVSLevelBounds m_levelBounds;
    unsigned char m_bUseRestrictedRegion;
};

} // namespace OVC
