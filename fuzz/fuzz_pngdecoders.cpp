// The library's PNG reader against libpng alone: any input must decode to the same picture, or fail
// on both. A difference aborts, so the fuzzer keeps the file.
#include "fuzzsupport.h"
#include "ovpngreference.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string bytes(reinterpret_cast<const char*>(pData), nSize);
    if (!ovpngref::SamePictures(ovpngref::ReferenceDecode(bytes), ovpngref::LibraryDecode(bytes)))
        std::abort();
    return 0;
}
