// Image codecs behind OVImgUtility: JPEG (libjpeg-turbo), PNG (libpng; the common 8-bit forms are
// read on libdeflate, to libpng's pixels), BMP/TGA decoding (stb_image)
// and a small BMP writer. Pictures in memory are blue-green-red(-alpha), rows without padding, row 0
// at the south edge; files are north-up. FileOrderRows is the one place that maps between the two.
// Decoders return a new OVImageData (the caller owns it) or null; they never print and never
// allocate beyond OVImageData::MaxDimension squared pixels.
#pragma once
#include "ovimagedata.h"
#include "ovstring.h"

#include <cstddef>
#include <vector>

namespace OVC {
namespace codec {

// JPEG quality of every JPEG and vmi record the library writes.
constexpr int kJpegQuality = 85;

enum class Kind { Unknown, Jpeg, Png, Bmp, Tga };

// The pixels an encoder reads: nPixelSize (3 or 4) bytes per pixel, rows without padding, row 0 south.
struct Picture
{
    const unsigned char* pPixels = nullptr;
    int nWidth = 0;
    int nHeight = 0;
    int nPixelSize = 3;
};

// Row pointers in file order (the picture's top, i.e. north, row first) into a buffer whose row 0 is
// the south edge: file row k is memory row height - 1 - k.
std::vector<unsigned char*> FileOrderRows(unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize);
std::vector<const unsigned char*> FileOrderRows(const unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize);

// A new picture whose buffer is left as allocated, not zeroed (null buffer when it cannot be had):
// for decoders, which write every pixel or drop the picture.
OVImageData* NewUnfilledImage(int nWidth, int nHeight, enumPixelFormat eFormat);

// True when a decoder may allocate a picture of this size.
bool DecodableSize(unsigned long long nWidth, unsigned long long nHeight);
// True when nBytes of encoded data could hold nWidth x nHeight pixels at no more than
// nPixelsPerByte pixels per byte (the densest packing the format allows); a header that claims more
// is corrupt and is refused before the picture is allocated.
bool PlausibleSize(unsigned long long nWidth, unsigned long long nHeight, size_t nBytes, unsigned long long nPixelsPerByte);
// True when nBytes of PNG could hold the picture its header claims, at the file's own channel count
// and bit depth: a plausible size at 8 pixels a byte, and rows (filter bytes aside) that deflate,
// which expands at most 1032:1, could inflate to. Both PNG readers refuse anything else before
// they allocate.
bool PngHeaderFitsTheFile(unsigned long long nWidth, unsigned long long nHeight, int nChannels, int nBitDepth,
                          size_t nBytes);
// Codecs keep scratch buffers per thread from picture to picture; one grown above this size is
// released after its picture, so that a rare huge picture does not pin its memory to the thread.
constexpr size_t kKeptScratchBytes = size_t(16) << 20;

// True for a picture an encoder accepts: a decodable size and 3 or 4 bytes per pixel.
bool EncodableSize(int nWidth, int nHeight, int nPixelSize);

// The extension without a leading dot, lower case ("" for none).
OVString NormalizeExt(const OVString& strExt);
// The codec that reads an extension ("jpg", "jpeg", "vmi" -> Jpeg; "png", "vli" -> Png; ...).
Kind KindFromExt(const OVString& strExt);
// The codec that the leading bytes name (JPEG, PNG and BMP have magics; TGA has none).
Kind KindFromMagic(const unsigned char* pData, size_t nSize);

OVImageData* DecodeJpeg(const unsigned char* pData, size_t nSize);
// PNG: DecodePngDirect first, libpng for what it declines.
OVImageData* DecodePng(const unsigned char* pData, size_t nSize);
// 8-bit, non-interlaced grey, grey-alpha, RGB, RGBA and palette PNG without libpng; null where it
// declines (any other form, anything unusual), and libpng is to judge the file. What it decodes,
// libpng decodes to the same pixels.
OVImageData* DecodePngDirect(const unsigned char* pData, size_t nSize);
// BMP and TGA through stb_image.
OVImageData* DecodeStb(const unsigned char* pData, size_t nSize, Kind eKind);

// Encoders take nPixelSize (3 or 4) byte pixels; JPEG and BMP drop alpha. They append to out.
bool EncodeJpeg(const unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize, std::vector<unsigned char>& out);
bool EncodePng(const unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize, std::vector<unsigned char>& out);
bool EncodeBmp(const unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize, std::vector<unsigned char>& out);

} // namespace codec
} // namespace OVC
