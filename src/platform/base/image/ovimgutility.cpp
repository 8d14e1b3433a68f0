/*
 * Loads, saves, converts and scales pictures by joining the codecs to files and memory blocks.
 * Input passes through Decode, which picks a codec from the extension and the leading bytes;
 * output passes through Encode, which goes by extension alone. Encoded bytes collect in a vector
 * that WriteBytes puts in a file or HandOut copies into a caller-owned buffer. A failed decode
 * travels on as a null image, which EncodeImage turns into a 0 result, so the conversion methods
 * need few checks of their own.
 */
#include "ovimgutility.h"

#include "ovcodec.h"
#include "ovfile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace OVC {

namespace {

using codec::Kind;

// Largest encoded picture file the library reads.
constexpr uint64_t kMaxImageFileBytes = 512ull * 1024 * 1024;

// Chooses the decoder and returns null for empty input, an unknown kind or a failed decode. With
// bTrustMagic, PNG bytes named jpg go to the PNG decoder; without it they go to the JPEG decoder.
std::unique_ptr<OVImageData> Decode(const unsigned char* pData, size_t nSize, const OVString& strExt, bool bTrustMagic)
{
    if (!pData || nSize == 0)
        return nullptr;
    const OVString ext = codec::NormalizeExt(strExt);
    Kind eKind = codec::KindFromExt(ext);
    const Kind eMagic = codec::KindFromMagic(pData, nSize);
    // The extensions vmi and vli do not fix one codec (Encode writes vmi as JPEG or PNG), so the
    // content is consulted for them even when the caller does not trust it.
    const bool bMagicDecides = bTrustMagic || ext == "vmi" || ext == "vli" || eKind == Kind::Unknown;
    // When the bytes are not recognised, the kind from the extension stays in force.
    if (bMagicDecides && eMagic != Kind::Unknown)
        eKind = eMagic;
    switch (eKind) {
    case Kind::Jpeg:
        return std::unique_ptr<OVImageData>(codec::DecodeJpeg(pData, nSize));
    case Kind::Png:
        return std::unique_ptr<OVImageData>(codec::DecodePng(pData, nSize));
    case Kind::Bmp:
    case Kind::Tga:
        return std::unique_ptr<OVImageData>(codec::DecodeStb(pData, nSize, eKind));
    default:
        return nullptr;
    }
}

std::unique_ptr<OVImageData> DecodeFile(const OVString& strPath)
{
    OVString bytes;
    if (!OVFile::ReadFileBytes(strPath, bytes, kMaxImageFileBytes))
        return nullptr;
    // Picture bytes may contain zeros, so the size must come from GetLength and not from a
    // terminator.
    return Decode(reinterpret_cast<const unsigned char*>(bytes.c_str()), static_cast<size_t>(bytes.GetLength()),
                  OVFile::GetExt(strPath), true);
}

// A 3-byte image counts as opaque without its buffer being read; a 4-byte one must have a buffer.
bool AllOpaque(const OVImageData& image)
{
    if (image.GetPixelSize() != 4)
        return true;
    const size_t nPixels = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
    for (size_t i = 0; i < nPixels; ++i) {
        if (image.m_pData[i * 4 + 3] != 255)
            return false;
    }
    return true;
}

// Encodes by extension; vmi picks JPEG for 3-byte pixels and PNG for 4-byte ones.
bool Encode(const unsigned char* pPixels, int nWidth, int nHeight, int nBits, const OVString& strExt,
            std::vector<unsigned char>& out)
{
    // From here on nPixelSize can only be 3 or 4, which the choice for vmi relies on.
    if (nBits != 24 && nBits != 32)
        return false;
    const int nPixelSize = nBits / 8;
    const OVString ext = codec::NormalizeExt(strExt);
    if (ext == "vmi")
        return nPixelSize == 3 ? codec::EncodeJpeg(pPixels, nWidth, nHeight, 3, out)
                               : codec::EncodePng(pPixels, nWidth, nHeight, 4, out);
    // Tga has no case here: such pictures can be decoded but not written, and the call returns
    // false.
    switch (codec::KindFromExt(ext)) {
    case Kind::Jpeg:
        return codec::EncodeJpeg(pPixels, nWidth, nHeight, nPixelSize, out);
    case Kind::Png:
        return codec::EncodePng(pPixels, nWidth, nHeight, nPixelSize, out);
    case Kind::Bmp:
        return codec::EncodeBmp(pPixels, nWidth, nHeight, nPixelSize, out);
    default:
        return false;
    }
}

bool EncodeImage(const OVImageData* pImage, const OVString& strExt, std::vector<unsigned char>& out)
{
    // The null tests let callers pass the result of a failed decode directly.
    return pImage && pImage->m_pData
        && Encode(pImage->m_pData, pImage->GetWidth(), pImage->GetHeight(), pImage->GetPixelSize() * 8, strExt, out);
}

unsigned char HandOut(const std::vector<unsigned char>& bytes, bool bOk, unsigned char*& pData, unsigned int& nSize)
{
    // Both outputs are cleared first, so after any failure the caller sees null and 0 instead of
    // stale values. On success the caller owns a new[] buffer and must free it with delete[].
    pData = nullptr;
    nSize = 0;
    // The size is returned as an unsigned int, so a longer result is refused rather than
    // truncated.
    if (!bOk || bytes.empty() || bytes.size() > 0xFFFFFFFFull)
        return 0;
    pData = new (std::nothrow) unsigned char[bytes.size()];
    if (!pData)
        return 0;
    std::memcpy(pData, bytes.data(), bytes.size());
    nSize = static_cast<unsigned int>(bytes.size());
    return 1;
}

unsigned char WriteBytes(const OVString& strPath, const std::vector<unsigned char>& bytes, bool bOk)
{
    // The file is not touched after a failed or empty encode, so an existing target survives it.
    if (!bOk || bytes.empty())
        return 0;
    return OVFile::WriteFileAtomic(strPath, bytes.data(), bytes.size());
}

} // namespace

int OVImgUtility::GetPixelBytes(enumPixelFormat eFormat)
{
    return eFormat == PF_B8G8R8A8 ? 4 : 3;
}

enumPixelFormat OVImgUtility::GetPixelFormatFromBits(int nBits)
{
    // Every depth other than 32 maps to the 3-byte format, including values such as 8 or 16.
    return nBits == 32 ? PF_B8G8R8A8 : PF_B8G8R8;
}

OVImageData* OVImgUtility::LoadImageData(const OVString& strPath)
{
    // Giving up the unique_ptr passes ownership to the caller, who deletes the image; a failed
    // load gives null.
    return DecodeFile(strPath).release();
}

OVImageData* OVImgUtility::LoadImageData(const unsigned char* pData, unsigned int nSize, const OVString& strExt, int bTrustMagic)
{
    return Decode(pData, nSize, strExt, bTrustMagic != 0).release();
}

unsigned char OVImgUtility::SaveImageFile(const unsigned char* pPixels, int nWidth, int nHeight, int nBits, const OVString& strPath)
{
    std::vector<unsigned char> bytes;
    const bool bOk = Encode(pPixels, nWidth, nHeight, nBits, OVFile::GetExt(strPath), bytes);
    return WriteBytes(strPath, bytes, bOk);
}

unsigned char OVImgUtility::SaveImageFile(const OVImageData* pImage, const OVString& strPath)
{
    std::vector<unsigned char> bytes;
    const bool bOk = EncodeImage(pImage, OVFile::GetExt(strPath), bytes);
    return WriteBytes(strPath, bytes, bOk);
}

unsigned char OVImgUtility::SaveImageToMemory(const unsigned char* pPixels, int nWidth, int nHeight, int nBits,
                                              unsigned char*& pData, unsigned int& nSize, const OVString& strExt)
{
    std::vector<unsigned char> bytes;
    const bool bOk = Encode(pPixels, nWidth, nHeight, nBits, strExt, bytes);
    return HandOut(bytes, bOk, pData, nSize);
}

unsigned char OVImgUtility::SaveImageToMemory(const OVImageData* pImage, unsigned char*& pData, unsigned int& nSize,
                                              const OVString& strExt)
{
    std::vector<unsigned char> bytes;
    const bool bOk = EncodeImage(pImage, strExt, bytes);
    return HandOut(bytes, bOk, pData, nSize);
}

unsigned char OVImgUtility::ConvertImage(const unsigned char* pSrc, unsigned int nSrcSize, const OVString& strSrcExt,
                                         unsigned char*& pOut, unsigned int& nOutSize, const OVString& strDstExt)
{
    // The source extension is only a fallback here, as recognised content takes precedence.
    const std::unique_ptr<OVImageData> image = Decode(pSrc, nSrcSize, strSrcExt, true);
    return SaveImageToMemory(image.get(), pOut, nOutSize, strDstExt);
}

unsigned char OVImgUtility::ConvertImageToVmi(const unsigned char* pSrc, unsigned int nSrcSize, const OVString& strSrcExt,
                                              unsigned char*& pOut, unsigned int& nOutSize)
{
    const std::unique_ptr<OVImageData> image = Decode(pSrc, nSrcSize, strSrcExt, true);
    // Encode picks the codec for vmi by pixel size, so removing an alpha channel that is 255
    // throughout leads to JPEG, while one translucent pixel keeps PNG. If the conversion fails the
    // image stays 4-byte and is still written, as PNG.
    if (image && AllOpaque(*image))
        image->ConvertPixelFormat(PF_B8G8R8);
    return SaveImageToMemory(image.get(), pOut, nOutSize, "vmi");
}

unsigned char OVImgUtility::ConvertImageAsVli(const OVString& strSrcFile, const OVString& strDstFile, int b32Bits)
{
    const std::unique_ptr<OVImageData> image = DecodeFile(strSrcFile);
    // A 3-byte source gains alpha 255 when b32Bits is set; a 4-byte source keeps its alpha either
    // way.
    if (!image || (b32Bits && !image->ConvertPixelFormat(PF_B8G8R8A8)))
        return 0;
    std::vector<unsigned char> bytes;
    // The extension is passed explicitly, so the output is PNG whatever strDstFile is called.
    const bool bOk = EncodeImage(image.get(), "png", bytes);
    return WriteBytes(strDstFile, bytes, bOk);
}

unsigned char OVImgUtility::TryCompressBMP_TGAToJPG_PNG(const OVString& strSrcFile, const OVString& strDstFile, int bCopyOthers)
{
    // Only the extension decides whether a file is converted or treated as another kind.
    // DecodeFile then looks at the content, so a file named bmp that holds PNG data is still
    // decoded.
    const Kind eSrcKind = codec::KindFromExt(OVFile::GetExt(strSrcFile));
    if (eSrcKind != Kind::Bmp && eSrcKind != Kind::Tga)
        return bCopyOthers ? OVFile::Copy(strSrcFile, strDstFile, 1) : 0;
    const std::unique_ptr<OVImageData> image = DecodeFile(strSrcFile);
    // The target's extension selects the output format.
    return SaveImageFile(image.get(), strDstFile);
}

OVImageData* OVImgUtility::ScaleImage(const OVImageData* pImage, int nWidth, int nHeight)
{
    // Alpha weighting is switched on for the box filter.
    return pImage ? pImage->GetScaleImage(nWidth, nHeight, 1, OVRasterFilter::Box) : nullptr;
}

OVImageData* OVImgUtility::ScaleImageToFit(const OVImageData* pImage, int nMaxSide)
{
    if (!pImage || nMaxSide < 1 || pImage->GetWidth() < 1 || pImage->GetHeight() < 1)
        return nullptr;
    const int nLongest = std::max(pImage->GetWidth(), pImage->GetHeight());
    // Pictures are never enlarged: one that already fits is cloned, so the caller owns a separate
    // image in both cases.
    if (nLongest <= nMaxSide)
        return pImage->m_pData ? pImage->Clone() : nullptr;
    // One factor for both sides keeps the proportions: 4000 x 1000 with nMaxSide 512 gives 0.128
    // and so 512 x 128.
    const double dScale = static_cast<double>(nMaxSide) / nLongest;
    const int nWidth = std::max(1, static_cast<int>(pImage->GetWidth() * dScale + 0.5));
    // Adding 0.5 rounds to the nearest pixel, and the lower bound of 1 keeps thin pictures valid:
    // 3000 x 2 scaled to 256 would otherwise get height 0, which GetScaleImage refuses.
    const int nHeight = std::max(1, static_cast<int>(pImage->GetHeight() * dScale + 0.5));
    return ScaleImage(pImage, nWidth, nHeight);
}

} // namespace OVC
