// OVFile: path and file helpers (static; nothing is owned). OVTime: a point in time in whole
// seconds since 1970-01-01 UTC. OVFile::OVFileStatus: what GetStatus reports about a file.
//
// Paths are narrow byte strings used as they are (GBK names pass through); the separator is "/".
// Doubled separators are harmless. Extensions are the text from the last "." of the file name;
// GetExt keeps the dot, ChangeExt accepts the new extension with or without one.
#pragma once
#include "ovexport.h"
#include "ovstring.h"

#include <cstdint>

namespace OVC {

class OVAPI OVTime
{
public:
    OVTime() = default;
    explicit OVTime(int64_t nSeconds) : m_nSeconds(nSeconds) {}

    static OVTime GetCurrentTime();
    int64_t GetTime() const { return m_nSeconds; }

    // Calendar fields in UTC.
    int GetYear() const;
    int GetMonth() const;  // 1..12
    int GetDay() const;    // 1..31
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    // "YYYY-MM-DD hh:mm:ss" in UTC.
    OVString FormatUTC() const;

    bool operator==(const OVTime& t) const { return m_nSeconds == t.m_nSeconds; }
    bool operator!=(const OVTime& t) const { return m_nSeconds != t.m_nSeconds; }
    bool operator<(const OVTime& t) const { return m_nSeconds < t.m_nSeconds; }

private:
    int64_t m_nSeconds = 0;
};

class OVAPI OVFile
{
public:
    struct OVAPI OVFileStatus
    {
        OVTime m_ctime;          // last status change
        OVTime m_mtime;          // last modification
        OVTime m_atime;          // last access
        uint64_t m_size = 0;     // bytes (0 for a folder)
        unsigned char m_bDirectory = 0;
        OVString m_szFullName;   // the path as asked
    };

    // 1 when a file or a folder exists at the path.
    static unsigned char IsExist(const OVString& strPath);
    static unsigned char IsDirectory(const OVString& strPath);
    static unsigned char IsFile(const OVString& strPath);

    // "/a/b/c.txt": GetExt ".txt", GetDir "/a/b", GetName "c.txt", GetTitle "c".
    // GetDir of a bare name is ".", of a name in the root "/"; trailing separators are dropped.
    static OVString GetExt(const OVString& strPath);
    static OVString GetDir(const OVString& strPath);
    static OVString GetName(const OVString& strPath);
    static OVString GetTitle(const OVString& strPath);
    // Replaces (or adds) the extension of the file name; an empty extension removes it.
    static OVString ChangeExt(const OVString& strPath, const OVString& strExt);

    // Makes one folder; 1 when it exists as a folder afterwards (also when it existed already).
    static unsigned char MkDir(const OVString& strPath);
    // Makes the folder and every missing parent; 1 when it exists as a folder afterwards.
    static unsigned char MkDirEx(const OVString& strPath);

    // Resolves a path against a folder. An absolute relative path is returned unchanged. An empty
    // (or blank) relative path, "." and "./" give the folder itself followed by "/"; "./x/" gives
    // "folder/x/" and "../x" the sibling x. The result ends with "/" whenever the relative path
    // names a folder by a trailing "/", ".", "..", or nothing.
    static OVString GetFttpAbsolutePath(const OVString& strBaseDir, const OVString& strRelative);
    // 1 when strPath is the folder strDir or lies below it, both taken as absolute paths with
    // links resolved as far as they exist (so that a folder link cannot lead elsewhere), and
    // lexically where the file system cannot tell. An empty strDir is the current folder.
    static unsigned char IsInsideDir(const OVString& strDir, const OVString& strPath);

    // 0 when nothing exists at the path.
    static unsigned char GetStatus(const OVString& strPath, OVFileStatus& status);
    // Size of a regular file in bytes, or -1 when there is none.
    static int64_t GetFileSize(const OVString& strPath);

    // Copies a regular file. With bOverwrite 0 an existing destination is left alone and the result
    // is 0. The copy is made under a temporary name beside the destination and renamed into place,
    // so the destination is never left half-written.
    static unsigned char Copy(const OVString& strSrc, const OVString& strDst, unsigned char bOverwrite);
    // Removes a file or an empty folder; 1 when nothing is left at the path.
    static unsigned char Remove(const OVString& strPath);
    // Removes a folder with everything below it; 1 when nothing is left at the path.
    static unsigned char RemoveAll(const OVString& strPath);
    // Renames (replacing a file at the destination); 1 on success.
    static unsigned char Rename(const OVString& strSrc, const OVString& strDst);

    // A name beside strPath that nothing else uses now ("<path>.part<pid>-<n>"), for writing a
    // file completely before renaming it into place.
    static OVString GetTempPathFor(const OVString& strPath);
    // Writes the bytes to a temporary file beside strPath and renames it into place; on any
    // failure the temporary file is removed and strPath is untouched.
    static unsigned char WriteFileAtomic(const OVString& strPath, const void* pData, uint64_t ulBytes);
    // Reads a whole regular file of at most ulMaxBytes bytes; 0 when it is missing, unreadable or larger.
    static unsigned char ReadFileBytes(const OVString& strPath, OVString& strBytes, uint64_t ulMaxBytes);
};

} // namespace OVC
