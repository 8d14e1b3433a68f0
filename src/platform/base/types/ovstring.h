// OVString: the platform's narrow character string with value semantics. Text is stored byte for
// byte (GBK text passes through unchanged); nothing is ever transcoded. The string owns its bytes.
#pragma once
#include "ovexport.h"

#include <cstddef>
#include <string>

namespace OVC {

template <class T> class OVArray;

class OVAPI OVString
{
public:
    OVString() = default;
    OVString(const char* sz);
    OVString(const char* sz, int nLength);
    OVString(const std::string& str) : m_str(str) {}
    OVString(std::string&& str) : m_str(std::move(str)) {}
    OVString(int nCount, char ch);

    OVString(const OVString&) = default;
    OVString(OVString&&) noexcept = default;
    OVString& operator=(const OVString&) = default;
    OVString& operator=(OVString&&) noexcept = default;
    OVString& operator=(const char* sz);
    ~OVString() = default;

    // Length in bytes.
    int GetLength() const { return static_cast<int>(m_str.size()); }
    unsigned char IsEmpty() const { return m_str.empty() ? 1 : 0; }
    void Empty() { m_str.clear(); }

    char GetAt(int nIndex) const;
    void SetAt(int nIndex, char ch);
    char operator[](int nIndex) const { return GetAt(nIndex); }

    const char* c_str() const { return m_str.c_str(); }
    operator const char*() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }

    OVString& operator+=(const OVString& str);
    OVString& operator+=(const char* sz);
    OVString& operator+=(char ch);

    // printf-exact formatting; returns this string so that OVString().Format(...) is a value.
    // No format attribute: the file-name templates use "%0.4d", which compilers flag although
    // printf defines it (precision wins over the 0 flag: -1 gives "-0001").
    OVString& Format(const char* szFormat, ...);

    // 0 when equal; negative or positive like strcmp.
    int Compare(const char* sz) const;
    // 0 when equal regardless of ASCII case.
    int CompareNoCase(const char* sz) const;

    // Index of the first occurrence at or after nStart, or -1.
    int Find(const char* sz, int nStart = 0) const;
    int Find(char ch, int nStart = 0) const;
    // Index of the last occurrence of ch, or -1.
    int ReverseFind(char ch) const;

    // Without an argument the trims remove blanks, tabs, carriage returns and line feeds.
    OVString& TrimLeft();
    OVString& TrimRight();
    OVString& Trim();
    // Removes repeated leading (trailing) occurrences of the whole text.
    OVString& TrimLeft(const char* szText);
    OVString& TrimRight(const char* szText);
    OVString& TrimLeft(char ch);
    OVString& TrimRight(char ch);

    // Replaces every occurrence; returns how many were replaced.
    int Replace(const char* szOld, const char* szNew);
    int Replace(char chOld, char chNew);

    OVString Mid(int nFirst) const;
    OVString Mid(int nFirst, int nCount) const;
    OVString Left(int nCount) const;
    OVString Right(int nCount) const;

    OVString& MakeLower();
    OVString& MakeUpper();

    unsigned char StartsWith(const char* sz) const;
    unsigned char EndsWith(const char* sz) const;

    // Splits at every occurrence of the separator text and appends the parts, empty ones included,
    // to arrParts (which is emptied first): "1,,3" gives "1", "", "3"; an empty string gives one
    // empty part; an empty separator gives the whole string. Returns the number of parts.
    int Split(const char* szSeparator, OVArray<OVString>& arrParts) const;
    int Split(char chSeparator, OVArray<OVString>& arrParts) const;

private:
    std::string m_str;
};

OVAPI OVString operator+(const OVString& a, const OVString& b);
OVAPI OVString operator+(const OVString& a, const char* b);
OVAPI OVString operator+(const char* a, const OVString& b);
OVAPI OVString operator+(const OVString& a, char b);

inline bool operator==(const OVString& a, const OVString& b) { return a.str() == b.str(); }
inline bool operator==(const OVString& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator==(const char* a, const OVString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const OVString& a, const OVString& b) { return !(a == b); }
inline bool operator!=(const OVString& a, const char* b) { return !(a == b); }
inline bool operator!=(const char* a, const OVString& b) { return !(b == a); }
inline bool operator<(const OVString& a, const OVString& b) { return a.str() < b.str(); }

} // namespace OVC
