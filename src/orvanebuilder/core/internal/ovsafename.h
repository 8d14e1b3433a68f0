// Names read from data files (model titles, pipe and elbow names, texture names) made into one
// file name inside an output folder, and the check of file extensions read from descriptions.
// Plain functions on strings; they keep nothing.
#pragma once
#include <cstddef>
#include <string>

namespace OVC {
namespace internal {

// Longest name, in bytes, that a file name built from a name keeps. File systems take 255 bytes
// for one name; this leaves room for a suffix ("_12"), an extension and the ".part<pid>-<n>" of
// the temporary file a model is first written to.
constexpr size_t kMaxNameBytes = 200;

inline bool IsGbkLead(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

// The second byte of a GBK character: a backslash can be one; "/", "." and the other bytes below
// "@" cannot, so a lead byte before them stands alone and they are looked at as themselves.
inline bool IsGbkTrail(unsigned char c)
{
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

inline bool IsGbkPair(const std::string& s, size_t i)
{
    return i + 1 < s.size() && IsGbkLead(static_cast<unsigned char>(s[i])) &&
           IsGbkTrail(static_cast<unsigned char>(s[i + 1]));
}

// Separators, drive colons, wildcards, quotes and control characters become "_"; the two bytes
// of a GBK character are kept together (its second byte may look like a backslash). Copying
// stops once nMaxBytes are written.
inline std::string SafeFileComponent(const std::string& name, size_t nMaxBytes = std::string::npos)
{
    static const std::string kUnsafe = "/\\:*?\"<>|";
    std::string out;
    for (size_t i = 0; i < name.size() && out.size() < nMaxBytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsGbkPair(name, i)) {
            out += name[i];
            out += name[++i];
            continue;
        }
        const bool bUnsafe = c < 0x20 || c == 0x7F || kUnsafe.find(static_cast<char>(c)) != std::string::npos;
        out += bUnsafe ? '_' : static_cast<char>(c);
    }
    return out;
}

// A tile file extension read from a description: 1 to 8 ASCII letters or digits, so that the
// tile paths made with it stay file names in the cache's folders.
inline bool IsPlainFileExt(const std::string& ext)
{
    if (ext.empty() || ext.size() > 8)
        return false;
    for (const char c : ext) {
        const bool bDigit = c >= '0' && c <= '9';
        const bool bLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!bDigit && !bLetter)
            return false;
    }
    return true;
}

} // namespace internal
} // namespace OVC
