// Enumerations and constants of the platform interface that several libraries share.
#pragma once
#include <cstdint>

typedef int OVint;

// Pixel formats of OVImageData: 20 = 3 bytes per pixel (blue, green, red), 21 = 4 bytes (blue, green, red, alpha).
enum enumPixelFormat {
    PF_B8G8R8 = 20,
    PF_B8G8R8A8 = 21
};

// Sample formats of elevation grids and terrain bags: 2 = 16-bit integers, 4 = float, 8 = double.
enum enumRasterDataFromat {
    RDF_Int16 = 2,
    RDF_Float32 = 4,
    RDF_Float64 = 8
};

// Compression of terrain bags: 0 = none, 1 = zlib deflate.
enum TerrainCompressType {
    TCT_None = 0,
    TCT_Zlib = 1
};

namespace OVC {

// Tile file types of pyramids and caches; the extension of each is OVUtility::GetExtFromTileFileType.
// The fixed underlying type lets an unknown extension's -1 be held and compared without
// undefined behaviour.
enum OVETileFileType : int {
    TFT_Unknown = -1,
    TFT_JPG = 0,
    TFT_BMP = 1,
    TFT_PNG = 2,
    TFT_VMI = 3,
    TFT_VBZ = 4
};

// 0 = not georeferenced, 1 = latitude/longitude, 2 = projected.
enum OVEGeoReferenceType {
    GRT_None = 0,
    GRT_LatLon = 1,
    GRT_Projected = 2
};

// 0 = the VT latitude/longitude quad-tree grid.
enum OVEGeoGridType {
    GGT_VTLatLon = 0
};

// How a geometry's height is used: 0 = clamped to the ground (height unused), otherwise the height counts.
// Its values are those of an int: a mode other than the three named ones (from a host or a file)
// passes through unchanged and counts as "otherwise".
enum AltitudeMode : int {
    AM_ClampToGround = 0,
    AM_RelativeToGround = 1,
    AM_Absolute = 2
};

} // namespace OVC
