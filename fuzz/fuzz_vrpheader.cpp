// The VRP header record read from a buffer, saved again and read back.
#include "fuzzsupport.h"
#include "ovstream.h"
#include "ovvrpheader.h"

#include <vector>

using namespace OVC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::vector<unsigned char> bytes(pData, pData + nSize);
    OVMemStream stream;
    if (!stream.Open(2, bytes.size(), bytes.data()))
        return 0;
    OVVRPHeader header;
    if (!header.Load(stream))
        return 0;
    std::vector<unsigned char> out(4096);
    OVMemStream again;
    if (!again.Open(1, out.size(), out.data()) || !header.Save(again))
        return 0;
    OVMemStream back;
    OVVRPHeader reread;
    // A header that loaded saves into a record that loads.
    if (!back.Open(2, again.GetLength(), out.data()) || !reread.Load(back))
        __builtin_trap();
    return 0;
}
