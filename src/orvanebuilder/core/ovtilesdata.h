// Tile records of the tile sources: one source tile held for sampling. A record carries two
// identities: the held tile (level, row, column and edges of the data it really contains, which
// may be a coarser ancestor when a source fell back to a lower level) and the requested tile (the
// one that was asked for, the key of the tile cache). OVTileSImage owns its OVImageData,
// OVTileSTerrain owns its grid of 16-bit samples. Records cannot be copied: each owns what its
// pointers point to.
#pragma once
#include "ovexport.h"
#include "ovstring.h"

namespace OVC {

class OVImageData;

class OVAPI OVTileSData
{
public:
    OVTileSData();
    virtual ~OVTileSData();
    OVTileSData(const OVTileSData&) = delete;
    OVTileSData& operator=(const OVTileSData&) = delete;

    double GetEast() const { return m_dEast; }
    double GetWest() const { return m_dWest; }
    double GetNorth() const { return m_dNorth; }
    double GetSouth() const { return m_dSouth; }
    void SetEast(double d) { m_dEast = d; }
    void SetWest(double d) { m_dWest = d; }
    void SetNorth(double d) { m_dNorth = d; }
    void SetSouth(double d) { m_dSouth = d; }

    void SetSampleSize(int nSize) { m_nSampleSize = nSize; }

    int GetLevel() const { return m_nLevel; }
    int GetRow() const { return m_nRow; }
    int GetCol() const { return m_nCol; }
    void SetLevel(int n) { m_nLevel = n; }
    void SetRow(int n) { m_nRow = n; }
    void SetCol(int n) { m_nCol = n; }

    unsigned char IsInitialized() const { return m_bInitialized ? 1 : 0; }
    unsigned char IsValid() const { return m_bValid ? 1 : 0; }
    void SetInitialized(unsigned char b) { m_bInitialized = b != 0; }
    void SetValid(unsigned char b) { m_bValid = b != 0; }

    OVString GetTileName() const { return m_strTileName; }
    void SetTileName(OVString strName) { m_strTileName = std::move(strName); }

    // 1 when the requested level, row and column equal the arguments (the cache key).
    unsigned char IsRequestTile(int nLevel, int nRow, int nCol) const;
    // 1 when the held level, row and column equal the arguments.
    unsigned char IsEqual(int nLevel, int nRow, int nCol) const;

public:
    OVString m_strTileName;
    int m_nSampleSize;
    double m_dSouth;
    double m_dNorth;
    double m_dWest;
    double m_dEast;
    int m_nRow;
    int m_nCol;
    int m_nLevel;
    bool m_bInitialized;
    bool m_bValid;
    int m_nRequestLevel;
    int m_nRequestRow;
    int m_nRequestCol;
    double m_dRequestSouth;
    double m_dRequestNorth;
    double m_dRequestWest;
    double m_dRequestEast;
};

// An image tile; owns its image and deletes it through the image's virtual destructor.
class OVAPI OVTileSImage : public OVTileSData
{
public:
    OVTileSImage();
    // Held and requested identity both set to (level, row, col); no image.
    OVTileSImage(int nLevel, int nRow, int nCol);
    ~OVTileSImage() override;

    OVImageData* GetImageData() const { return m_pImageData; }
    // Deletes the current image and takes over pImage (null allowed).
    void SetImageData(OVImageData* pImage);
    // The owned image's GetValue with the arguments unchanged; 0 without an image.
    unsigned char GetValue(float x, float y, unsigned char* pOut, int nPixelSize) const;

public:
    OVImageData* m_pImageData;
};

// A terrain tile; owns its grid of m_nSampleSize x m_nSampleSize samples (new[]).
class OVAPI OVTileSTerrain : public OVTileSData
{
public:
    OVTileSTerrain();
    ~OVTileSTerrain() override;

    short* GetElevationData() const { return m_pElevationData; }
    // Releases the current grid and takes over pData (a new[] array, or null).
    void SetElevationData(short* pData);

    double GetMinValue() const { return m_dMinValue; }
    double GetMaxValue() const { return m_dMaxValue; }
    void SetMinValue(double d) { m_dMinValue = d; }
    void SetMaxValue(double d) { m_dMaxValue = d; }
    float GetScale() const { return static_cast<float>(m_dScale); }
    void SetScale(float f) { m_dScale = f; }

    // Bilinear lookup of the raw samples (scale not applied) for a grid whose row 0 is the north
    // edge. Indices are clamped into the grid, the fractions are not, so a point outside the tile
    // extrapolates linearly. 0 without a grid or for a tile without height.
    float GetElevationAt(double dLatitude, double dLongitude) const;

public:
    short* m_pElevationData;
    double m_dMaxValue;
    double m_dMinValue;
    double m_dScale;
};

} // namespace OVC
