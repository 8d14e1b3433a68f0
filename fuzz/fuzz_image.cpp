// Image decoders by every extension (first byte of the input picks one), then a re-encode.
#include "fuzzsupport.h"
#include "ovimagedata.h"
#include "ovimgutility.h"

#include <memory>

using namespace OVC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    static const char* const kExts[] = {"png", "jpg", "bmp", "vmi", "vli", "tga", "jpeg", "png"};
    // The low three bits index the eight names and bit 3 sets the trust flag: a first byte of 0x0A
    // picks "bmp" with bTrustMagic 1.
    const char* szExt = kExts[pData[0] & 7];
    const int bTrustMagic = (pData[0] >> 3) & 1;
    // A one-byte input reaches the decoder with size 0.
    std::unique_ptr<OVImageData> pImage(
        OVImgUtility::LoadImageData(pData + 1, static_cast<unsigned int>(nSize - 1), szExt, bTrustMagic));
    if (!pImage)
        return 0;
    unsigned char* pOut = nullptr;
    unsigned int nOut = 0;
    // On success the encoded buffer belongs to the caller and is freed here.
    if (OVImgUtility::SaveImageToMemory(pImage.get(), pOut, nOut, "png"))
        delete[] pOut;
    return 0;
}
