/*
 * Wraps POSIX calls and std::filesystem in functions that report failure through their result: 0,
 * -1 or empty text. The path functions from GetExt to GetFttpAbsolutePath work on text alone,
 * whereas IsInsideDir consults the file system to resolve links. Copy and WriteFileAtomic share
 * one scheme: they fill a temporary file beside the destination, named by GetTempPathFor, then
 * move it into place with Rename, and remove it on failure. The destination therefore shows either
 * its former content or the complete new one.
 */
#include "ovfile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace OVC {

namespace {

// Calendar fields in UTC; those of 1970-01-01 00:00:00 for a time the C library cannot convert.
std::tm UtcFields(int64_t nSeconds)
{
    const std::time_t t = static_cast<std::time_t>(nSeconds);
    std::tm out{};
    if (::gmtime_r(&t, &out) == nullptr) {
        // Start again from zeros, then set year and day: tm_year counts from 1900 and tm_mday from
        // 1, so plain zeros would be day 0 of 1900.
        out = std::tm{};
        out.tm_year = 70;
        out.tm_mday = 1;
    }
    return out;
}

// Index just after the last separator, or 0.
size_t NameStart(const std::string& s)
{
    // "a/b.txt" gives 2; "a/" gives 2 as well, which is its length, so its name is empty.
    const size_t slash = s.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Index of the extension's dot within s, or npos.
size_t ExtDot(const std::string& s)
{
    const size_t start = NameStart(s);
    const size_t dot = s.find_last_of('.');
    // A dot in a folder name is no extension: in "v1.2/readme" the dot is at 2 but the name starts
    // at 5. A leading dot does count, so all of ".profile" is extension.
    if (dot == std::string::npos || dot < start)
        return std::string::npos;
    return dot;
}

std::string StripTrailingSeparators(std::string s)
{
    // Stops at one character so that the root "/" survives.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

OVTime TimeOf(const struct timespec& ts)
{
    // The nanoseconds are dropped, so changes within one second give equal times.
    return OVTime(static_cast<int64_t>(ts.tv_sec));
}

bool IsBlank(const std::string& s)
{
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// OVTime

OVTime OVTime::GetCurrentTime()
{
    return OVTime(static_cast<int64_t>(std::time(nullptr)));
}

// The C fields count years from 1900 and months from 0, hence the offsets here and in GetMonth.
// Each getter converts the time anew.
int OVTime::GetYear() const { return UtcFields(m_nSeconds).tm_year + 1900; }
int OVTime::GetMonth() const { return UtcFields(m_nSeconds).tm_mon + 1; }
int OVTime::GetDay() const { return UtcFields(m_nSeconds).tm_mday; }
int OVTime::GetHour() const { return UtcFields(m_nSeconds).tm_hour; }
int OVTime::GetMinute() const { return UtcFields(m_nSeconds).tm_min; }
int OVTime::GetSecond() const { return UtcFields(m_nSeconds).tm_sec; }

OVString OVTime::FormatUTC() const
{
    const std::tm tm = UtcFields(m_nSeconds);
    return OVString().Format("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                             tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// ---------------------------------------------------------------------------------------------
// OVFile: queries

unsigned char OVFile::IsExist(const OVString& strPath)
{
    if (strPath.IsEmpty())
        return 0;
    struct stat st;
    // stat follows links, so a link whose target is gone counts as not existing; IsFile and
    // IsDirectory likewise judge the target.
    return ::stat(strPath.c_str(), &st) == 0 ? 1 : 0;
}

unsigned char OVFile::IsDirectory(const OVString& strPath)
{
    struct stat st;
    return !strPath.IsEmpty() && ::stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

unsigned char OVFile::IsFile(const OVString& strPath)
{
    struct stat st;
    return !strPath.IsEmpty() && ::stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

// On failure status keeps what the caller had in it.
unsigned char OVFile::GetStatus(const OVString& strPath, OVFileStatus& status)
{
    struct stat st;
    if (strPath.IsEmpty() || ::stat(strPath.c_str(), &st) != 0)
        return 0;
    // On POSIX this is the time of the last status change (mode, owner, links, content), not of
    // creation.
    status.m_ctime = TimeOf(st.st_ctim);
    status.m_mtime = TimeOf(st.st_mtim);
    status.m_atime = TimeOf(st.st_atim);
    status.m_bDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
    status.m_size = status.m_bDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    status.m_szFullName = strPath;
    return 1;
}

// The result -1 covers folders and missing paths, which keeps them apart from an empty file's 0.
int64_t OVFile::GetFileSize(const OVString& strPath)
{
    struct stat st;
    if (strPath.IsEmpty() || ::stat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

// ---------------------------------------------------------------------------------------------
// OVFile: path text

OVString OVFile::GetExt(const OVString& strPath)
{
    const std::string& s = strPath.str();
    const size_t dot = ExtDot(s);
    // The dot is part of the result: "a/b.tar.gz" gives ".gz".
    return dot == std::string::npos ? OVString() : OVString(s.substr(dot));
}

OVString OVFile::GetDir(const OVString& strPath)
{
    const std::string& s = strPath.str();
    const size_t start = NameStart(s);
    // A bare name lies in the working folder; returning "." keeps the result usable as a path.
    // "/x" gives "/".
    if (start == 0)
        return OVString(".");
    return OVString(StripTrailingSeparators(s.substr(0, start)));
}

OVString OVFile::GetName(const OVString& strPath)
{
    const std::string& s = strPath.str();
    return OVString(s.substr(NameStart(s)));
}

OVString OVFile::GetTitle(const OVString& strPath)
{
    const std::string& s = strPath.str();
    const size_t start = NameStart(s);
    const size_t dot = ExtDot(s);
    // "a/b.tar.gz" gives "b.tar", since just the last extension is cut.
    return OVString(dot == std::string::npos ? s.substr(start) : s.substr(start, dot - start));
}

// Takes the new extension with or without its dot: "a/b.png" becomes "a/b.jpg" for "jpg" and
// ".jpg" alike. An empty one removes the extension, and a path without extension gets one
// appended.
OVString OVFile::ChangeExt(const OVString& strPath, const OVString& strExt)
{
    const std::string& s = strPath.str();
    const size_t dot = ExtDot(s);
    std::string out = dot == std::string::npos ? s : s.substr(0, dot);
    std::string ext = strExt.str();
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    if (!ext.empty())
        out += "." + ext;
    return OVString(std::move(out));
}

OVString OVFile::GetFttpAbsolutePath(const OVString& strBaseDir, const OVString& strRelative)
{
    try {
        const std::string& rel = strRelative.str();
        // An absolute path ignores the base and is returned as it stands, not normalised.
        if (!rel.empty() && rel[0] == '/')
            return strRelative;
        std::string base = strBaseDir.str();
        if (base.empty())
            base = ".";
        // Blank text means the base folder itself, returned with a trailing slash.
        if (IsBlank(rel))
            return OVString(StripTrailingSeparators(base) + (base == "/" ? "" : "/"));
        // Base "/a/b" with "../c.png" gives "/a/c.png". The file system is not asked, so ".."
        // after a link goes back in the text, not from the link's target.
        std::string joined = (fs::path(base) / fs::path(rel)).lexically_normal().string();
        // The relative text names a folder: keep the separator that callers append names to.
        const std::string last = fs::path(rel).filename().string();
        // Base "b" with ".." normalises to ".", which has lost the sign of a folder; the slash
        // added below makes it "./".
        const bool namesFolder = rel.back() == '/' || last == "." || last == "..";
        if (namesFolder && (joined.empty() || joined.back() != '/'))
            joined += '/';
        if (joined.empty())
            joined = "./";
        return OVString(std::move(joined));
    } catch (...) {
        return OVString();
    }
}

namespace {

// Absolute form with links resolved as far as the path exists; lexical where the file system
// cannot tell.
fs::path ResolvedAbsolute(const std::string& s)
{
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(s.empty() ? std::string(".") : s), ec);
    if (ec)
        p = fs::path(s);
    // Resolves links in the leading part that exists and appends the rest, so a file not created
    // yet can be tested too.
    const fs::path resolved = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : resolved.lexically_normal();
}

} // namespace

// Both sides are resolved first, so a link inside the folder that leads out of it counts as
// outside. Comparing whole path parts keeps "/a/bc/x" out of "/a/b": the relative form is
// "../bc/x". The folder counts as inside itself, its relative form being ".".
unsigned char OVFile::IsInsideDir(const OVString& strDir, const OVString& strPath)
{
    try {
        const fs::path rel = ResolvedAbsolute(strPath.str()).lexically_relative(ResolvedAbsolute(strDir.str()));
        // Empty means that no relative form exists, for instance when just one of the two paths is
        // absolute.
        if (rel.empty())
            return 0;
        for (const fs::path& part : rel) {
            if (part == "..")
                return 0;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// OVFile: changes

unsigned char OVFile::MkDir(const OVString& strPath)
{
    if (strPath.IsEmpty())
        return 0;
    const std::string path = StripTrailingSeparators(strPath.str());
    if (::mkdir(path.c_str(), 0777) == 0)
        return 1;
    // A folder that is already there counts as success, a file of that name does not. errno is
    // tested before IsDirectory, whose own stat call may change it.
    return errno == EEXIST && IsDirectory(OVString(path)) ? 1 : 0;
}

unsigned char OVFile::MkDirEx(const OVString& strPath)
{
    if (strPath.IsEmpty())
        return 0;
    try {
        std::error_code ec;
        fs::create_directories(fs::path(strPath.str()), ec);
        // The folder itself is checked because create_directories also returns false when there
        // was nothing left to create.
        return IsDirectory(strPath);
    } catch (...) {
        return 0;
    }
}

unsigned char OVFile::Copy(const OVString& strSrc, const OVString& strDst, unsigned char bOverwrite)
{
    if (!IsFile(strSrc) || strDst.IsEmpty())
        return 0;
    if (!bOverwrite && IsExist(strDst))
        return 0;
    try {
        std::error_code ec;
        // Reached for an existing destination only when overwriting is allowed. The test compares
        // the files, not their names, so two links to one file are recognised as well.
        if (IsExist(strDst) && fs::equivalent(fs::path(strSrc.str()), fs::path(strDst.str()), ec))
            return 1; // copying a file onto itself leaves it as it is
        // Being in the destination's folder, the temporary file is normally on the same file
        // system, which rename needs.
        const OVString tmp = GetTempPathFor(strDst);
        if (!fs::copy_file(fs::path(strSrc.str()), fs::path(tmp.str()), fs::copy_options::overwrite_existing, ec) ||
            ec) {
            Remove(tmp);
            return 0;
        }
        if (!Rename(tmp, strDst)) {
            Remove(tmp);
            return 0;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

unsigned char OVFile::Remove(const OVString& strPath)
{
    if (strPath.IsEmpty())
        return 0;
    if (::remove(strPath.c_str()) == 0)
        return 1;
    // What is gone already counts as removed. A folder that still has entries stays and gives 0.
    return IsExist(strPath) ? 0 : 1;
}

unsigned char OVFile::RemoveAll(const OVString& strPath)
{
    if (strPath.IsEmpty())
        return 0;
    try {
        std::error_code ec;
        fs::remove_all(fs::path(strPath.str()), ec);
    } catch (...) {
    }
    return IsExist(strPath) ? 0 : 1;
}

unsigned char OVFile::Rename(const OVString& strSrc, const OVString& strDst)
{
    if (strSrc.IsEmpty() || strDst.IsEmpty())
        return 0;
    // An existing destination file is replaced in one step; a move to another file system fails.
    return ::rename(strSrc.c_str(), strDst.c_str()) == 0 ? 1 : 0;
}

OVString OVFile::GetTempPathFor(const OVString& strPath)
{
    // The process id keeps processes apart and the atomic counter keeps threads apart: process 812
    // asking first for "a.png" gets "a.png.part812-0".
    static std::atomic<unsigned> s_counter{0};
    for (;;) {
        OVString candidate;
        candidate.Format("%s.part%ld-%u", strPath.c_str(), static_cast<long>(::getpid()), s_counter++);
        // Skips names left behind by an earlier process that had the same id.
        if (!IsExist(candidate))
            return candidate;
    }
}

unsigned char OVFile::WriteFileAtomic(const OVString& strPath, const void* pData, uint64_t ulBytes)
{
    // A null pointer is accepted with 0 bytes, which writes an empty file.
    if (strPath.IsEmpty() || (!pData && ulBytes > 0))
        return 0;
    const OVString tmp = GetTempPathFor(strPath);
    // O_EXCL makes the open fail if somebody took the name after GetTempPathFor checked it, rather
    // than writing into that file.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return 0;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    bool ok = true;
    while (ok && ulBytes > 0) {
        // write may take fewer bytes than offered, so the loop goes on from where it stopped.
        // Offering at most 1 GiB at a time keeps the count within ssize_t even where that has 32
        // bits.
        const ssize_t n = ::write(fd, p, static_cast<size_t>(ulBytes < (1u << 30) ? ulBytes : (1u << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        ulBytes -= static_cast<uint64_t>(n);
    }
    // close stands first so that the descriptor is released after a failed write too; its result
    // counts because some write errors are reported only then.
    ok = ::close(fd) == 0 && ok;
    if (!ok || !Rename(tmp, strPath)) {
        Remove(tmp);
        return 0;
    }
    return 1;
}

unsigned char OVFile::ReadFileBytes(const OVString& strPath, OVString& strBytes, uint64_t ulMaxBytes)
{
    // Emptied before anything can fail, so a result of 0 comes with empty bytes.
    strBytes.Empty();
    const int64_t size = GetFileSize(strPath);
    // A file of exactly ulMaxBytes is still accepted; the size test also comes before memory is
    // taken for the content.
    if (size < 0 || static_cast<uint64_t>(size) > ulMaxBytes)
        return 0;
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::string bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (...) {
        ::close(fd);
        return 0;
    }
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        // The file became shorter since its size was taken; what was read is kept and cut to
        // length below.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    // A file that grew while read is refused rather than cut short silently.
    char extra;
    // One more byte is asked for once the expected size is in; getting it means the file is now
    // longer.
    if (ok && done == bytes.size() && ::read(fd, &extra, 1) > 0)
        ok = false;
    ::close(fd);
    if (!ok)
        return 0;
    bytes.resize(done);
    strBytes = OVString(std::move(bytes));
    return 1;
}

} // namespace OVC
