// OVImgUtility: encoding and decoding of pictures by file extension, and texture conversions.
//   "jpg"/"jpeg": JPEG (24-bit; 32-bit input loses alpha), quality 85;
//   "png": PNG at 24 or 32 bits; "bmp": BMP (24-bit); "tga": decode only;
//   "vmi": a JPEG stream for 24-bit pictures, a PNG stream for 32-bit ones;
//   "vli": a PNG stream (model textures).
// Extensions are accepted with or without a leading dot and in any case. Decoders look at the
// bytes' magic as well, so a vmi or vli record decodes whichever stream it holds. Decoded pictures
// are format 20 or 21 with row 0 at the south edge (files are north-up).
// Ownership: returned images are new (the caller deletes them); returned byte buffers are new[]
// (the caller delete[]s them). Nothing is printed; failures are the results 0 or null.
#pragma once
#include "ovexport.h"
#include "ovimagedata.h"
#include "ovplatformtypes.h"
#include "ovstring.h"

namespace OVC {

class OVAPI OVImgUtility
{
public:
    // 3 for format 20, 4 for format 21.
    static int GetPixelBytes(enumPixelFormat eFormat);
    // 20 for 24 bits, 21 for 32 bits.
    static enumPixelFormat GetPixelFormatFromBits(int nBits);

    // Decodes the file at strPath by its extension (or magic); null when missing or undecodable.
    static OVImageData* LoadImageData(const OVString& strPath);
    // Decodes nSize bytes named by strExt. bTrustMagic set: bytes whose magic names another codec
    // are decoded by that codec (a ".jpg" holding PNG bytes still decodes); 0: the extension alone
    // decides, except for vmi and vli, which are told apart by magic always.
    static OVImageData* LoadImageData(const unsigned char* pData, unsigned int nSize, const OVString& strExt, int bTrustMagic);

    // Encodes 24- or 32-bit pixels (w x h, rows without padding, row 0 south) by the path's
    // extension and writes the file (nothing is left behind on failure). 1 on success.
    static unsigned char SaveImageFile(const unsigned char* pPixels, int nWidth, int nHeight, int nBits, const OVString& strPath);
    static unsigned char SaveImageFile(const OVImageData* pImage, const OVString& strPath);
    // Encodes into a new[] buffer (pData, nSize) by strExt. 1 on success; on failure pData is null
    // and nSize 0.
    static unsigned char SaveImageToMemory(const unsigned char* pPixels, int nWidth, int nHeight, int nBits,
                                           unsigned char*& pData, unsigned int& nSize, const OVString& strExt);
    static unsigned char SaveImageToMemory(const OVImageData* pImage, unsigned char*& pData, unsigned int& nSize,
                                           const OVString& strExt);

    // Re-encodes an encoded picture from one extension's format to another's, keeping its pixel
    // size (a destination without alpha drops it). Output as SaveImageToMemory.
    static unsigned char ConvertImage(const unsigned char* pSrc, unsigned int nSrcSize, const OVString& strSrcExt,
                                      unsigned char*& pOut, unsigned int& nOutSize, const OVString& strDstExt);
    // Re-encodes as vmi: a JPEG stream when every pixel is opaque, else a 32-bit PNG stream.
    static unsigned char ConvertImageToVmi(const unsigned char* pSrc, unsigned int nSrcSize, const OVString& strSrcExt,
                                           unsigned char*& pOut, unsigned int& nOutSize);
    // Writes the texture file strSrcFile (any decodable type) as a vli file (PNG stream):
    // b32Bits set gives 32-bit pixels (alpha 255 where the source has none), 0 keeps the source's
    // pixel size. 1 on success; nothing is written on failure.
    static unsigned char ConvertImageAsVli(const OVString& strSrcFile, const OVString& strDstFile, int b32Bits);
    // A BMP or TGA source is decoded and re-encoded by the destination's extension (".jpg",
    // ".png", ...); with bCopyOthers set another source is copied byte for byte. 1 when the
    // destination was written.
    static unsigned char TryCompressBMP_TGAToJPG_PNG(const OVString& strSrcFile, const OVString& strDstFile, int bCopyOthers);

    // A new picture scaled to nWidth x nHeight (area average when shrinking, bilinear when growing;
    // alpha weighted); null on failure.
    static OVImageData* ScaleImage(const OVImageData* pImage, int nWidth, int nHeight);
    // A new picture fitted inside nMaxSide x nMaxSide keeping its aspect ratio (a copy when it fits).
    static OVImageData* ScaleImageToFit(const OVImageData* pImage, int nMaxSide);
};

} // namespace OVC
