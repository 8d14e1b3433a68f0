/*
 * Checks the static path, folder and file helpers of OVFile, and the calendar fields of OVTime.
 * The path tests are tables of literal strings whose paths need not exist. The disk tests work
 * inside a TempDir and run as one sequence, so later checks depend on the files and folders that
 * earlier ones left behind. Results are confirmed by reading the bytes back or by a second query,
 * not by the return value alone.
 */
#include "ovfile.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>
#include <string>

using OVC::OVFile;
using OVC::OVString;

TEST(OVFile, PathTextHelpers)
{
    struct Case { const char* path; const char* ext; const char* dir; const char* name; const char* title; };
    // The extension starts at the last dot of the last path component: x.tar.gz gives .gz with the
    // title x.tar, while the dot in /a.b/noext belongs to the folder. A bare name has the folder
    // ".", a file directly under the root has "/", and a trailing slash leaves name and title
    // empty.
    const Case cases[] = {
        {"/a/b/c.txt", ".txt", "/a/b", "c.txt", "c"},
        {"/data/cache.xml", ".xml", "/data", "cache.xml", "cache"},
        {"rel/x.tar.gz", ".gz", "rel", "x.tar.gz", "x.tar"},
        {"bare.PNG", ".PNG", ".", "bare.PNG", "bare"},
        {"/root.qit", ".qit", "/", "root.qit", "root"},
        {"/a.b/noext", "", "/a.b", "noext", "noext"},
        {"/data//3/5/9.xft", ".xft", "/data//3/5", "9.xft", "9"},
        {"/a/folder/", "", "/a/folder", "", ""},
        {"/a/\xB1\xED.vxm", ".vxm", "/a", "\xB1\xED.vxm", "\xB1\xED"},
        {"", "", ".", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(OVFile::GetExt(c.path).c_str(), c.ext) << c.path;
        EXPECT_STREQ(OVFile::GetDir(c.path).c_str(), c.dir) << c.path;
        EXPECT_STREQ(OVFile::GetName(c.path).c_str(), c.name) << c.path;
        EXPECT_STREQ(OVFile::GetTitle(c.path).c_str(), c.title) << c.path;
    }
}

TEST(OVFile, ChangeExtTakesTheExtensionWithOrWithoutADot)
{
    struct Case { const char* path; const char* ext; const char* expected; };
    // An empty extension removes the dot as well, and a dot in a folder name such as /t.d must not
    // be taken for the start of an extension.
    const Case cases[] = {
        {"/t/3/0001/0001_0002.bil", "dat", "/t/3/0001/0001_0002.dat"},
        {"/t/a.bil", ".dat", "/t/a.dat"},
        {"/t/a", "dat", "/t/a.dat"},
        {"/t.d/a", "dat", "/t.d/a.dat"},
        {"/t/a.bil", "", "/t/a"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(OVFile::ChangeExt(c.path, c.ext).c_str(), c.expected) << c.path << " " << c.ext;
}

TEST(OVFile, FttpAbsolutePathResolvesAgainstAFolder)
{
    struct Case { const char* base; const char* rel; const char* expected; };
    // A relative part that names the folder itself ("./", ".", empty or blanks) gives the base
    // with exactly one slash at its end. Other parts keep or lack their final slash as given, ".."
    // climbs one level, and an absolute part replaces the base.
    const Case cases[] = {
        {"/data/cache", "./", "/data/cache/"},
        {"/data/cache/", "./", "/data/cache/"},
        {"/data/cache", ".", "/data/cache/"},
        {"/data/cache", "", "/data/cache/"},
        {"/data/cache", "  ", "/data/cache/"},
        {"/data/cache", "tiles", "/data/cache/tiles"},
        {"/data/cache", "./tiles/", "/data/cache/tiles/"},
        {"/data/cache", "../other/", "/data/other/"},
        {"/data/cache", "..", "/data/"},
        {"/data/cache", "/abs/tiles", "/abs/tiles"},
        {"/data/cache", "/abs/tiles/", "/abs/tiles/"},
        {".", "./", "./"},
        {"/", "./", "/"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(OVFile::GetFttpAbsolutePath(c.base, c.rel).c_str(), c.expected) << c.base << " + " << c.rel;
    // The cache writer appends "%d/%d/%d.%s" to the resolved "./" directly.
    const OVString tiles = OVFile::GetFttpAbsolutePath(OVFile::GetDir("/data/img.qit"), "./");
    // Without the slash at the end of "/data/" the tile path would come out as /data3/5/9.png.
    EXPECT_STREQ((tiles + OVString().Format("%d/%d/%d.%s", 3, 5, 9, "png")).c_str(), "/data/3/5/9.png");
}

TEST(OVFile, FoldersAndExistence)
{
    ovtest::TempDir dir;
    const std::string one = dir.file("one");
    const std::string deep = dir.file("a/b/c");
    EXPECT_FALSE(OVFile::IsExist(one.c_str()));
    EXPECT_TRUE(OVFile::MkDir(one.c_str()));
    EXPECT_TRUE(OVFile::MkDir(one.c_str())); // existing folder is fine
    EXPECT_TRUE(OVFile::MkDir((one + "/").c_str()));
    EXPECT_TRUE(OVFile::IsExist(one.c_str()));
    EXPECT_TRUE(OVFile::IsDirectory(one.c_str()));
    EXPECT_FALSE(OVFile::MkDir(deep.c_str())); // one level only
    // The refused MkDir must not leave the first level behind.
    EXPECT_FALSE(OVFile::IsExist(dir.file("a").c_str()));
    EXPECT_TRUE(OVFile::MkDirEx(deep.c_str()));
    EXPECT_TRUE(OVFile::IsDirectory(deep.c_str()));
    EXPECT_TRUE(OVFile::MkDirEx(deep.c_str()));

    ovtest::WriteFileBytes(dir.file("f.bin"), "12345");
    EXPECT_TRUE(OVFile::IsExist(dir.file("f.bin").c_str()));
    EXPECT_TRUE(OVFile::IsFile(dir.file("f.bin").c_str()));
    EXPECT_FALSE(OVFile::IsDirectory(dir.file("f.bin").c_str()));
    EXPECT_FALSE(OVFile::MkDir(dir.file("f.bin").c_str())); // a file is in the way
    EXPECT_FALSE(OVFile::MkDirEx(dir.file("f.bin/sub").c_str()));
    EXPECT_FALSE(OVFile::IsExist(""));

    OVFile::OVFileStatus st;
    ASSERT_TRUE(OVFile::GetStatus(dir.file("f.bin").c_str(), st));
    EXPECT_EQ(st.m_size, 5u);
    EXPECT_EQ(st.m_bDirectory, 0);
    EXPECT_GE(st.m_mtime.GetYear(), 2020);
    EXPECT_FALSE(OVFile::GetStatus(dir.file("none").c_str(), st));
    EXPECT_EQ(OVFile::GetFileSize(dir.file("f.bin").c_str()), 5);
    // -1 stands for both a missing path and a folder, so it cannot be confused with a real size.
    EXPECT_EQ(OVFile::GetFileSize(dir.file("none").c_str()), -1);
    EXPECT_EQ(OVFile::GetFileSize(one.c_str()), -1);
}

TEST(OVFile, CopyRenameRemoveAndAtomicWrite)
{
    ovtest::TempDir dir;
    const std::string src = dir.file("src.png");
    const std::string dst = dir.file("dst.png");
    ovtest::WriteFileBytes(src, "new bytes");
    ovtest::WriteFileBytes(dst, "old");
    // The last argument decides about an existing destination: 0 refuses and leaves its bytes
    // alone, 1 replaces them.
    EXPECT_FALSE(OVFile::Copy(src.c_str(), dst.c_str(), 0));
    EXPECT_EQ(ovtest::ReadFileBytes(dst), "old");
    EXPECT_TRUE(OVFile::Copy(src.c_str(), dst.c_str(), 1));
    EXPECT_EQ(ovtest::ReadFileBytes(dst), "new bytes");
    // Copying a file onto itself must keep its content; truncating the destination first would
    // empty the source.
    EXPECT_TRUE(OVFile::Copy(src.c_str(), src.c_str(), 1));
    EXPECT_EQ(ovtest::ReadFileBytes(src), "new bytes");
    EXPECT_FALSE(OVFile::Copy(dir.file("missing").c_str(), dir.file("x").c_str(), 1));
    EXPECT_FALSE(OVFile::Copy(src.c_str(), dir.file("no/folder/x").c_str(), 1));

    EXPECT_TRUE(OVFile::Rename(dst.c_str(), dir.file("moved.png").c_str()));
    EXPECT_FALSE(OVFile::IsExist(dst.c_str()));
    EXPECT_TRUE(OVFile::Remove(dir.file("moved.png").c_str()));
    EXPECT_FALSE(OVFile::IsExist(dir.file("moved.png").c_str()));

    const std::string target = dir.file("atomic.bin");
    ASSERT_TRUE(OVFile::WriteFileAtomic(target.c_str(), "abc", 3));
    EXPECT_EQ(ovtest::ReadFileBytes(target), "abc");
    EXPECT_FALSE(OVFile::WriteFileAtomic(dir.file("no/folder/x").c_str(), "abc", 3));
    // The temporary name begins with the whole target path, which puts it in the same folder, and
    // nothing may remain under it after the write.
    const OVString tmp = OVFile::GetTempPathFor(target.c_str());
    EXPECT_FALSE(OVFile::IsExist(tmp));
    EXPECT_TRUE(tmp.StartsWith(target.c_str()));

    OVString bytes;
    // The last argument is a size limit. The 3 byte file passes with 100 and is refused with 2,
    // not cut short.
    EXPECT_TRUE(OVFile::ReadFileBytes(target.c_str(), bytes, 100));
    EXPECT_STREQ(bytes.c_str(), "abc");
    EXPECT_FALSE(OVFile::ReadFileBytes(target.c_str(), bytes, 2));
    EXPECT_FALSE(OVFile::ReadFileBytes(dir.path().c_str(), bytes, 100));

    OVFile::MkDirEx(dir.file("tree/a/b").c_str());
    ovtest::WriteFileBytes(dir.file("tree/a/b/f"), "x");
    // Remove fails on a folder that still has contents; RemoveAll takes the whole tree.
    EXPECT_FALSE(OVFile::Remove(dir.file("tree").c_str()));
    EXPECT_TRUE(OVFile::RemoveAll(dir.file("tree").c_str()));
    EXPECT_FALSE(OVFile::IsExist(dir.file("tree").c_str()));
}

TEST(OVTime, CalendarFieldsInUTC)
{
    // 1700000000 is 19675 whole days plus 80000 seconds, and 80000 is 22 h 13 min 20 s. All six
    // fields differ, so swapped ones would show.
    const OVC::OVTime t(1700000000); // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(t.GetYear(), 2023);
    EXPECT_EQ(t.GetMonth(), 11);
    EXPECT_EQ(t.GetDay(), 14);
    EXPECT_EQ(t.GetHour(), 22);
    EXPECT_EQ(t.GetMinute(), 13);
    EXPECT_EQ(t.GetSecond(), 20);
    EXPECT_STREQ(t.FormatUTC().c_str(), "2023-11-14 22:13:20");
    EXPECT_TRUE(OVC::OVTime(1) < OVC::OVTime::GetCurrentTime());
}
