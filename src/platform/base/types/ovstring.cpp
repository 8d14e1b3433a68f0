/*
 * Wraps a std::string in an interface with int positions, in which a null text pointer is read as
 * empty or ignored instead of being dereferenced. Searches report a miss as -1, and the editing
 * methods change the string in place, mostly returning it so that calls can be chained. The
 * single-character forms of trimming and splitting build a one-character text and go through the
 * text forms. Letter case is handled for ASCII letters only.
 */
#include "ovstring.h"

#include "ovarray.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace OVC {

namespace {
const char* kBlanks = " \t\r\n";

bool IsBlank(char ch)
{
    // strchr also finds the terminator of kBlanks, so a zero byte has to be excluded or it would
    // be trimmed as a blank.
    return std::strchr(kBlanks, ch) != nullptr && ch != '\0';
}

int AsciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}
} // namespace

OVString::OVString(const char* sz) : m_str(sz ? sz : "") {}

OVString::OVString(const char* sz, int nLength)
{
    // Copies exactly nLength bytes, zero bytes included, so the caller must supply at least that
    // many.
    if (sz != nullptr && nLength > 0)
        m_str.assign(sz, static_cast<size_t>(nLength));
}

OVString::OVString(int nCount, char ch)
{
    if (nCount > 0)
        m_str.assign(static_cast<size_t>(nCount), ch);
}

OVString& OVString::operator=(const char* sz)
{
    m_str = sz ? sz : "";
    return *this;
}

char OVString::GetAt(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetLength())
        return '\0';
    return m_str[static_cast<size_t>(nIndex)];
}

void OVString::SetAt(int nIndex, char ch)
{
    if (nIndex >= 0 && nIndex < GetLength())
        m_str[static_cast<size_t>(nIndex)] = ch;
}

OVString& OVString::operator+=(const OVString& str)
{
    m_str += str.m_str;
    return *this;
}

OVString& OVString::operator+=(const char* sz)
{
    if (sz != nullptr)
        m_str += sz;
    return *this;
}

OVString& OVString::operator+=(char ch)
{
    m_str += ch;
    return *this;
}

OVString& OVString::Format(const char* szFormat, ...)
{
    if (szFormat == nullptr) {
        m_str.clear();
        return *this;
    }
    char small[256];
    va_list args;
    va_start(args, szFormat);
    va_list copy;
    // The first vsnprintf uses up args, so the second pass for long text needs its own copy, taken
    // beforehand.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof(small), szFormat, args);
    va_end(args);
    if (n < 0) {
        m_str.clear();
    } else if (static_cast<size_t>(n) < sizeof(small)) {
        // n excludes the terminator: 255 characters still fit the buffer, while 256 take the
        // branch below.
        m_str.assign(small, static_cast<size_t>(n));
    } else {
        // The extra byte is room for the terminator, and the resize drops it again. The old text
        // is replaced only after formatting, so an argument may point into this string.
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(&big[0], big.size(), szFormat, copy);
        big.resize(static_cast<size_t>(n));
        m_str.swap(big);
    }
    va_end(copy);
    return *this;
}

int OVString::Compare(const char* sz) const
{
    return std::strcmp(m_str.c_str(), sz ? sz : "");
}

int OVString::CompareNoCase(const char* sz) const
{
    // ASCII letters only, whatever locale the host set: bytes of GBK text compare as they are.
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_str.c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(sz ? sz : "");
    for (;; ++a, ++b) {
        const int ca = AsciiLower(*a), cb = AsciiLower(*b);
        // A shorter text ends the loop through its terminator: "ab" against "abc" returns 0 - 'c',
        // a negative number. Only the sign and zero are meaningful.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int OVString::Find(const char* sz, int nStart) const
{
    // A start equal to the length is allowed; just an empty search text can match there.
    if (sz == nullptr || nStart < 0 || nStart > GetLength())
        return -1;
    size_t pos = m_str.find(sz, static_cast<size_t>(nStart));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int OVString::Find(char ch, int nStart) const
{
    if (nStart < 0 || nStart > GetLength())
        return -1;
    size_t pos = m_str.find(ch, static_cast<size_t>(nStart));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int OVString::ReverseFind(char ch) const
{
    size_t pos = m_str.rfind(ch);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

OVString& OVString::TrimLeft()
{
    size_t i = 0;
    while (i < m_str.size() && IsBlank(m_str[i]))
        ++i;
    m_str.erase(0, i);
    return *this;
}

OVString& OVString::TrimRight()
{
    size_t n = m_str.size();
    while (n > 0 && IsBlank(m_str[n - 1]))
        --n;
    m_str.resize(n);
    return *this;
}

OVString& OVString::Trim()
{
    TrimRight();
    return TrimLeft();
}

OVString& OVString::TrimLeft(const char* szText)
{
    size_t len = szText ? std::strlen(szText) : 0;
    if (len == 0)
        return *this;
    size_t i = 0;
    // szText is matched as a whole, not as a set of characters: trimming "ab" from "ababX" leaves
    // "X", but "aabX" stays as it is.
    while (i + len <= m_str.size() && m_str.compare(i, len, szText) == 0)
        i += len;
    m_str.erase(0, i);
    return *this;
}

OVString& OVString::TrimRight(const char* szText)
{
    size_t len = szText ? std::strlen(szText) : 0;
    if (len == 0)
        return *this;
    size_t n = m_str.size();
    // The length test comes first because n - len is unsigned and would wrap. Trimming "--" from
    // "x---" leaves "x-".
    while (n >= len && m_str.compare(n - len, len, szText) == 0)
        n -= len;
    m_str.resize(n);
    return *this;
}

OVString& OVString::TrimLeft(char ch)
{
    // A zero character makes an empty text, so nothing is trimmed.
    const char text[2] = {ch, '\0'};
    return TrimLeft(text);
}

OVString& OVString::TrimRight(char ch)
{
    const char text[2] = {ch, '\0'};
    return TrimRight(text);
}

int OVString::Replace(const char* szOld, const char* szNew)
{
    size_t oldLen = szOld ? std::strlen(szOld) : 0;
    if (oldLen == 0)
        return 0;
    const std::string replacement = szNew ? szNew : "";
    std::string out;
    int count = 0;
    size_t from = 0;
    for (size_t pos = m_str.find(szOld); pos != std::string::npos; pos = m_str.find(szOld, from)) {
        out.append(m_str, from, pos - from);
        out += replacement;
        // The search resumes after the match in the old text, so replacements are not scanned
        // again: "aaa" with "aa" to "a" becomes "aa" with a count of 1.
        from = pos + oldLen;
        ++count;
    }
    if (count > 0) {
        // Adds what follows the last match. With no match the string is left untouched.
        out.append(m_str, from, std::string::npos);
        m_str.swap(out);
    }
    return count;
}

int OVString::Replace(char chOld, char chNew)
{
    int count = 0;
    for (char& c : m_str) {
        if (c == chOld) {
            c = chNew;
            ++count;
        }
    }
    return count;
}

OVString OVString::Mid(int nFirst) const
{
    return Mid(nFirst, GetLength());
}

OVString OVString::Mid(int nFirst, int nCount) const
{
    // A negative start moves to 0 without shortening the count: Mid(-2, 3) of "abcdef" is "abc". A
    // count past the end is cut by substr.
    if (nFirst < 0)
        nFirst = 0;
    if (nFirst >= GetLength() || nCount <= 0)
        return OVString();
    return OVString(m_str.substr(static_cast<size_t>(nFirst), static_cast<size_t>(nCount)));
}

OVString OVString::Left(int nCount) const
{
    return Mid(0, nCount);
}

OVString OVString::Right(int nCount) const
{
    if (nCount <= 0)
        return OVString();
    if (nCount >= GetLength())
        return *this;
    return Mid(GetLength() - nCount);
}

OVString& OVString::MakeLower()
{
    for (char& c : m_str) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return *this;
}

OVString& OVString::MakeUpper()
{
    for (char& c : m_str) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return *this;
}

unsigned char OVString::StartsWith(const char* sz) const
{
    size_t len = sz ? std::strlen(sz) : 0;
    // An empty or null prefix matches any string; EndsWith treats its suffix alike.
    return (m_str.size() >= len && m_str.compare(0, len, sz ? sz : "") == 0) ? 1 : 0;
}

unsigned char OVString::EndsWith(const char* sz) const
{
    size_t len = sz ? std::strlen(sz) : 0;
    // The size test must come first, since the unsigned subtraction would wrap for a suffix longer
    // than the string.
    return (m_str.size() >= len && m_str.compare(m_str.size() - len, len, sz ? sz : "") == 0) ? 1 : 0;
}

int OVString::Split(const char* szSeparator, OVArray<OVString>& arrParts) const
{
    arrParts.RemoveAll();
    const size_t sepLen = szSeparator ? std::strlen(szSeparator) : 0;
    // Without a separator the whole text is the one part, which is also what a zero character
    // passed to the char form leads to.
    if (sepLen == 0) {
        arrParts.Add(*this);
        return arrParts.GetSize();
    }
    size_t from = 0;
    for (size_t pos = m_str.find(szSeparator); pos != std::string::npos; pos = m_str.find(szSeparator, from)) {
        arrParts.Add(OVString(m_str.substr(from, pos - from)));
        from = pos + sepLen;
    }
    // The rest is added even when empty, so there is one part more than separators: "a,,b" gives
    // "a", "" and "b", and an empty string gives one empty part.
    arrParts.Add(OVString(m_str.substr(from)));
    return arrParts.GetSize();
}

int OVString::Split(char chSeparator, OVArray<OVString>& arrParts) const
{
    const char text[2] = {chSeparator, '\0'};
    return Split(text, arrParts);
}

OVString operator+(const OVString& a, const OVString& b)
{
    return OVString(a.str() + b.str());
}

OVString operator+(const OVString& a, const char* b)
{
    return OVString(a.str() + (b ? b : ""));
}

OVString operator+(const char* a, const OVString& b)
{
    // The left side has to become a std::string first, which also turns null into empty text.
    return OVString(std::string(a ? a : "") + b.str());
}

OVString operator+(const OVString& a, char b)
{
    return OVString(a.str() + b);
}

} // namespace OVC
