// What the fuzz programs share: a private temporary folder per process (readers that take a path
// get the input written to a file in it), an input split into parts, and quiet consistency
// reports. fuzzsupport.cpp calls Init once from LLVMFuzzerInitialize in every program. Inputs are written below the
// workspace under absolute paths, so the working folder stays the caller's (reproducers can be
// named relative to it).
#pragma once
#include "ovassert.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace ovfuzz {

inline void QuietAssert(const char*, const char*, int) {}

// A fresh folder below the system's temporary folder, removed when the process ends.
class Workspace
{
public:
    Workspace()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ovfuzz.XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr)
            std::abort();
        m_strRoot = buf.data();
    }
    ~Workspace()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_strRoot, ec);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::string& Root() const { return m_strRoot; }

    // An empty folder of that name below the root (emptied when it exists).
    std::string Fresh(const std::string& strName) const
    {
        const std::string strPath = m_strRoot + "/" + strName;
        std::error_code ec;
        std::filesystem::remove_all(strPath, ec);
        std::filesystem::create_directories(strPath, ec);
        return strPath;
    }

private:
    std::string m_strRoot;
};

inline Workspace& Space()
{
    static Workspace space;
    return space;
}

inline void Init()
{
    ovSetAssertHandler(QuietAssert);
    Space();
}

inline bool WriteFile(const std::string& strPath, const uint8_t* pData, size_t nSize)
{
    FILE* f = std::fopen(strPath.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = nSize == 0 || std::fwrite(pData, 1, nSize, f) == nSize;
    return std::fclose(f) == 0 && ok;
}

inline bool WriteFile(const std::string& strPath, const std::string& strBytes)
{
    return WriteFile(strPath, reinterpret_cast<const uint8_t*>(strBytes.data()), strBytes.size());
}

// The input written to a file of that name in the workspace; "" when it cannot be written.
inline std::string InputFile(const std::string& strName, const uint8_t* pData, size_t nSize)
{
    const std::string strPath = Space().Root() + "/" + strName;
    return WriteFile(strPath, pData, nSize) ? strPath : std::string();
}

// An input as a few parts separated by a marker line, so that one input can carry a description
// and the file it names. Parts past the last marker are empty.
inline std::vector<std::string> SplitParts(const uint8_t* pData, size_t nSize, size_t nParts)
{
    static const std::string kMarker = "\n--ovfuzz-part--\n";
    std::vector<std::string> parts(nParts);
    const std::string all(reinterpret_cast<const char*>(pData), nSize);
    size_t nPos = 0;
    for (size_t i = 0; i < nParts; ++i) {
        const size_t nNext = i + 1 < nParts ? all.find(kMarker, nPos) : std::string::npos;
        if (nNext == std::string::npos) {
            parts[i] = all.substr(nPos);
            break;
        }
        parts[i] = all.substr(nPos, nNext - nPos);
        nPos = nNext + kMarker.size();
    }
    return parts;
}

inline std::string JoinParts(const std::vector<std::string>& parts)
{
    std::string all;
    for (size_t i = 0; i < parts.size(); ++i)
        all += (i > 0 ? "\n--ovfuzz-part--\n" : "") + parts[i];
    return all;
}

} // namespace ovfuzz
