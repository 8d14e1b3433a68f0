// OVRasterFilter: resampling of pixel buffers (rows without padding, 3 or 4 bytes per pixel).
// It scales a picture down or up and builds a coarser pyramid tile from a 2 x 2 mosaic of finer
// tiles. It owns nothing: callers pass their source and destination buffers.
#pragma once
#include "ovexport.h"

namespace OVC {

class OVAPI OVRasterFilter
{
public:
    // How destination pixels are taken from the source.
    //  Nearest  = the source pixel under the destination pixel's centre;
    //  Box      = the area average of the source pixels the destination pixel covers (scaling down;
    //             scaling up falls back to Bilinear); this is the pyramid filter ("type 1");
    //  Bilinear = linear interpolation between the four nearest source pixel centres.
    enum Type {
        Nearest = 0,
        Box = 1,
        Bilinear = 2
    };

    // Resamples a sw x sh source into a dw x dh destination, both with nPixelSize (3 or 4) bytes
    // per pixel. With bAlphaWeighted set and 4-byte pixels, colours are weighted by their alpha, so
    // transparent pixels do not darken their neighbours; otherwise every byte is filtered alike.
    // Returns 0 (and writes nothing) for null buffers, sizes below 1 or another pixel size.
    static unsigned char Resample(const unsigned char* pSrc, int nSrcWidth, int nSrcHeight,
                                  unsigned char* pDst, int nDstWidth, int nDstHeight,
                                  int nPixelSize, Type eType, unsigned char bAlphaWeighted);

    // The pyramid step: a 2w x 2h source reduced to w x h, each destination pixel the (alpha
    // weighted, see Resample) average of its 2 x 2 source pixels.
    static unsigned char Reduce2x2(const unsigned char* pSrc, int nDstWidth, int nDstHeight,
                                   unsigned char* pDst, int nPixelSize, unsigned char bAlphaWeighted);
};

} // namespace OVC
