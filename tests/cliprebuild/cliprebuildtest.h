// Fixtures shared by the clip and rebuild tests: raw records of a pyramid read back through the
// pyramid reader.
#pragma once
#include "ovvrpimageaccessor.h"

#include <string>

namespace cliprebuildtest {

// The record of (level, row, col) of the reader's pyramid; empty when it holds none.
inline std::string Record(OVC::OVVRPImageAccessor& reader, int l, int r, int c)
{
    unsigned char* pData = nullptr;
    unsigned int nSize = 0;
    if (!reader.LoadRawData(l, r, c, pData, nSize))
        return std::string();
    std::string s(reinterpret_cast<char*>(pData), nSize);
    delete[] pData;
    return s;
}

} // namespace cliprebuildtest
