// JPEG through libjpeg-turbo: blue-green-red in and out (JCS_EXT_BGR / JCS_EXT_BGRA), errors by
// setjmp/longjmp, no messages printed. Every libjpeg state lives in a job object outside the frame
// that calls setjmp, so nothing that frame owns is left indeterminate by a longjmp.
#include "ovcodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

namespace OVC {
namespace codec {

namespace {

// Progressive streams can ask for an unbounded number of scans; real files use a handful.
constexpr int kMaxScans = 256;
// Working memory libjpeg may use beside the output picture.
constexpr long kMaxWorkingMemory = 512L * 1024 * 1024;
// Every 8 x 8 block of the first component codes its DC value with at least one bit; with room for
// subsampled first components that bounds the pixels one byte of a real stream can carry.
constexpr unsigned long long kMaxPixelsPerByte = 4096;

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int nWarnings;
};

[[noreturn]] void OnError(j_common_ptr pInfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(pInfo->err)->jump, 1);
}

// Warnings about the markers' metadata alone (an unknown JFIF revision or Adobe transform code, a
// damaged ICC profile) leave the pixels as they are.
bool OnlyMetadataWarning(int nCode)
{
    return nCode == JWRN_JFIF_MAJOR || nCode == JWRN_ADOBE_XFORM || nCode == JWRN_BOGUS_ICC;
}

// The other warnings mean corrupt data (a truncated stream, extraneous bytes, bad codes); they are
// counted, not printed.
void OnMessage(j_common_ptr pInfo, int nLevel)
{
    if (nLevel < 0 && !OnlyMetadataWarning(pInfo->err->msg_code))
        reinterpret_cast<ErrorManager*>(pInfo->err)->nWarnings++;
}

void OnOutput(j_common_ptr)
{
}

void OnProgress(j_common_ptr pInfo)
{
    if (pInfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(pInfo)->input_scan_number > kMaxScans)
        pInfo->err->error_exit(pInfo);
}

void InstallErrorManager(ErrorManager& err, jpeg_error_mgr*& pErrField)
{
    pErrField = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    err.pub.output_message = OnOutput;
    err.nWarnings = 0;
}

struct DecodeJob
{
    const unsigned char* pData = nullptr;
    size_t nSize = 0;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    std::unique_ptr<OVImageData> image;
    std::vector<unsigned char*> rows;
};

bool RunDecode(DecodeJob& job)
{
    jpeg_decompress_struct& cinfo = job.cinfo;
    InstallErrorManager(job.err, cinfo.err);
    if (setjmp(job.err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        job.image.reset();
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxWorkingMemory;
    job.progress.progress_monitor = OnProgress;
    cinfo.progress = &job.progress;
    jpeg_mem_src(&cinfo, job.pData, static_cast<unsigned long>(job.nSize));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !PlausibleSize(cinfo.image_width, cinfo.image_height, job.nSize, kMaxPixelsPerByte)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const int nWidth = static_cast<int>(cinfo.output_width);
    const int nHeight = static_cast<int>(cinfo.output_height);
    job.image.reset(NewUnfilledImage(nWidth, nHeight, PF_B8G8R8));
    if (cinfo.output_components != 3 || !job.image->m_pData) {
        jpeg_destroy_decompress(&cinfo);
        job.image.reset();
        return false;
    }
    job.rows = FileOrderRows(job.image->m_pData, nWidth, nHeight, 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        if (jpeg_read_scanlines(&cinfo, &job.rows[cinfo.output_scanline], cinfo.output_height - cinfo.output_scanline) == 0)
            break;
    }
    const bool bComplete = cinfo.output_scanline == cinfo.output_height;
    if (bComplete)
        jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (!bComplete || job.err.nWarnings > 0) {
        job.image.reset();
        return false;
    }
    return true;
}

struct EncodeJob
{
    Picture in;
    jpeg_compress_struct cinfo;
    ErrorManager err;
    unsigned char* pOut = nullptr; // malloc'ed by libjpeg's memory destination
    unsigned long nOutSize = 0;
    std::vector<const unsigned char*> rows;
};

bool RunEncode(EncodeJob& job)
{
    jpeg_compress_struct& cinfo = job.cinfo;
    InstallErrorManager(job.err, cinfo.err);
    if (setjmp(job.err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &job.pOut, &job.nOutSize);
    cinfo.image_width = static_cast<JDIMENSION>(job.in.nWidth);
    cinfo.image_height = static_cast<JDIMENSION>(job.in.nHeight);
    cinfo.input_components = job.in.nPixelSize;
    cinfo.in_color_space = job.in.nPixelSize == 4 ? JCS_EXT_BGRA : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    job.rows = FileOrderRows(job.in.pPixels, job.in.nWidth, job.in.nHeight, job.in.nPixelSize);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row = const_cast<JSAMPROW>(job.rows[cinfo.next_scanline]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

OVImageData* DecodeJpeg(const unsigned char* pData, size_t nSize)
{
    if (!pData || nSize < 4 || nSize > 0xFFFFFFFFull)
        return nullptr;
    auto job = std::make_unique<DecodeJob>();
    job->pData = pData;
    job->nSize = nSize;
    if (!RunDecode(*job))
        return nullptr;
    job->image->m_bHasData = 1;
    return job->image.release();
}

bool EncodeJpeg(const unsigned char* pPixels, int nWidth, int nHeight, int nPixelSize, std::vector<unsigned char>& out)
{
    if (!pPixels || !EncodableSize(nWidth, nHeight, nPixelSize))
        return false;
    auto job = std::make_unique<EncodeJob>();
    job->in = Picture{pPixels, nWidth, nHeight, nPixelSize};
    const bool bOk = RunEncode(*job);
    if (bOk && job->pOut)
        out.insert(out.end(), job->pOut, job->pOut + job->nOutSize);
    std::free(job->pOut);
    return bOk && job->nOutSize > 0;
}

} // namespace codec
} // namespace OVC
