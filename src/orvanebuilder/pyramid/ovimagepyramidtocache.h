// OVImagePyramidToCache: unpacks a VRP image pyramid into the viewer's image cache tree
// (folder/level/row/col.ext on the VT lat/lon grid) with its QIT description file, for a range of
// levels and a geographic range. Every record is decoded and encoded again in the cache's format.
// Each run reads the pyramid through a reader of its own, which it creates and destroys; the
// converter keeps no file open between runs and owns nothing beyond its settings. Records are
// read, decoded and encoded on worker threads (OVThreadCount); the folders and files are written
// in order on the calling thread, the same for any thread count.
#pragma once
#include "ovbuilderdataprocessor.h"
#include "ovlevelrecords.h"
#include "ovstring.h"

namespace OVC {

class OVAPI OVImagePyramidToCache : public OVBuilderDataProcessor
{
public:
    OVImagePyramidToCache();
    ~OVImagePyramidToCache() override;

    // Path of the QIT description to write; the cache tree goes into this file's folder.
    void SetSavePath(const OVString& strPath) { m_strSavePath = strPath; }
    // The source pyramid file.
    void SetSrcPath(const OVString& strPath) { m_strSrcPath = strPath; }
    // Extension of the written tile files, without a dot; the encoder follows it.
    void SetCacheTileFileExt(const OVString& strExt) { m_strCacheTileFileExt = strExt; }
    void SetConvertRange(double dWest, double dSouth, double dEast, double dNorth, int nBeginLevel, int nEndLevel);
    // Handed to the reader with the range as its restriction (the record reads do not use it).
    void SetUseRestrictedRegion(unsigned char bUse) { m_bUseRestrictedRegion = bUse ? 1 : 0; }

    // Writes the description, every level and row folder of the range (its rows and columns kept
    // inside the grid of each level, 0..2^L) and one tile file per record. False, with nothing
    // written, when the source pyramid cannot be read, is no image pyramid of single tiles (terrain
    // bags, bags larger than 1 x 1), the folder of the description does not exist, or the level
    // range lies outside 0..30; false when cancelled.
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
