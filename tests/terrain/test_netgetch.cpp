/*
 * Checks that a download through OVNetGetch::RequestFile2 reaches the local path only when it is
 * complete and acceptable, and that a failed one leaves the folder as it was. Each test gets its
 * own server and temporary folder from the fixture. It registers answers with Serve or Redirect,
 * requests them, then looks at the return value, the bytes at the local path and the number of
 * folder entries, which would also reveal leftovers under other names.
 */
#include "ovfile.h"
#include "ovnetgetch.h"
#include "ovtestsupport.h"
#include "terrainhttpserver.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace OVC;

namespace {

// Counts files and folders directly in dir without descending; an empty folder gives 0.
int CountEntries(const std::string& dir)
{
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

class NetGetchTest : public ::testing::Test
{
protected:
    void SetUp() override { OVNetGetch::SetTimeouts(5, 20); }
    terraintest::HttpServer server;
    ovtest::TempDir dir;
};

} // namespace

TEST_F(NetGetchTest, FetchesACompleteFileIntoPlace)
{
    const std::string body(5000, 'z');
    server.Serve("/a/tile.bin", body);
    const std::string local = dir.file("tile.bin");
    EXPECT_TRUE(OVNetGetch::RequestFile2((server.base() + "/a/tile.bin").c_str(), local.c_str(), "", "", 0, 1, 5000));
    EXPECT_EQ(ovtest::ReadFileBytes(local), body);
    EXPECT_EQ(CountEntries(dir.path()), 1); // no temporary file left
    // Without an expected size any complete body is taken.
    const std::string other = dir.file("other.bin");
    EXPECT_TRUE(OVNetGetch::RequestFile2((server.base() + "/a/tile.bin").c_str(), other.c_str(), "", "", 0, 1));
    EXPECT_EQ(ovtest::ReadFileBytes(other), body);
}

TEST_F(NetGetchTest, FailuresLeaveNoFileAtTheLocalPath)
{
    server.Serve("/short.bin", std::string(5000, 'x'), 1200); // connection closes early
    server.Serve("/small.bin", std::string(100, 'y'));        // complete but not the expected size
    struct Case { std::string url; int method; int type; int64_t expected; const char* what; };
    // The truncated file is tried without a size too, where the only clue is the announced length
    // of 5000 against 1200 bytes received. The last two rows ask for a complete body with no size
    // demanded, so only method 1 or type 2 can cause the refusal.
    const Case cases[] = {
        {server.base() + "/missing.bin", 0, 1, -1, "404"},
        {server.base() + "/short.bin", 0, 1, -1, "truncated"},
        {server.base() + "/short.bin", 0, 1, 5000, "truncated, size known"},
        {server.base() + "/small.bin", 0, 1, 5000, "wrong size"},
        {server.base() + "/small.bin", 1, 1, -1, "unknown method"},
        {server.base() + "/small.bin", 0, 2, -1, "unknown file type"},
    };
    for (const Case& c : cases) {
        const std::string local = dir.file("out.bin");
        EXPECT_FALSE(OVNetGetch::RequestFile2(c.url.c_str(), local.c_str(), "", "", c.method, c.type, c.expected))
            << c.what;
        EXPECT_FALSE(OVFile::IsExist(local.c_str())) << c.what;
        EXPECT_EQ(CountEntries(dir.path()), 0) << c.what;
    }
}

TEST_F(NetGetchTest, OnlyHttpAndHttpsAreFetched)
{
    EXPECT_TRUE(OVNetGetch::IsFetchableURL("http://127.0.0.1/x"));
    EXPECT_TRUE(OVNetGetch::IsFetchableURL("HTTPS://127.0.0.1/x"));
    const char* refused[] = {"ftp://127.0.0.1/x", "file:///etc/hostname", "127.0.0.1/x", "gopher://127.0.0.1/",
                             "dict://127.0.0.1/"};
    for (const char* url : refused) {
        EXPECT_FALSE(OVNetGetch::IsFetchableURL(url)) << url;
        // Checked apart from IsFetchableURL, since a correct answer there does not show that the
        // download itself refuses the address.
        EXPECT_FALSE(OVNetGetch::RequestFile2(url, dir.file("x").c_str(), "", "", 0, 1)) << url;
    }
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(CountEntries(dir.path()), 0);
}

TEST_F(NetGetchTest, AnExistingFileIsReplacedOnlyByACompleteDownload)
{
    const std::string local = dir.file("keep.bin");
    ovtest::WriteFileBytes(local, "old");
    // Only 10 of the 4000 announced bytes arrive. "old" must survive this, which rules out writing
    // the incoming data straight over the existing file.
    server.Serve("/cut.bin", std::string(4000, 'n'), 10);
    EXPECT_FALSE(OVNetGetch::RequestFile2((server.base() + "/cut.bin").c_str(), local.c_str(), "", "", 0, 1));
    EXPECT_EQ(ovtest::ReadFileBytes(local), "old");
    server.Serve("/new.bin", "fresh");
    EXPECT_TRUE(OVNetGetch::RequestFile2((server.base() + "/new.bin").c_str(), local.c_str(), "", "", 0, 1));
    EXPECT_EQ(ovtest::ReadFileBytes(local), "fresh");
}

TEST_F(NetGetchTest, RedirectsAreFollowedOnlyToHttp)
{
    // Within the server: followed.
    server.Serve("/moved/tile.bin", "moved here");
    server.Redirect("/old/tile.bin", server.base() + "/moved/tile.bin");
    const std::string local = dir.file("tile.bin");
    EXPECT_TRUE(OVNetGetch::RequestFile2((server.base() + "/old/tile.bin").c_str(), local.c_str(), "", "", 0, 1));
    EXPECT_EQ(ovtest::ReadFileBytes(local), "moved here");
    // To a local file: refused, although the file exists and would be a complete body.
    ovtest::TempDir other;
    const std::string secret = other.file("secret.bin");
    ovtest::WriteFileBytes(secret, "not for the network");
    // The first request already goes to an http address, so a check of that address alone would
    // let this one through; the redirect target has to be checked as well.
    server.Redirect("/to/file.bin", "file://" + secret);
    const std::string refused = dir.file("refused.bin");
    EXPECT_FALSE(OVNetGetch::RequestFile2((server.base() + "/to/file.bin").c_str(), refused.c_str(), "", "", 0, 1));
    EXPECT_FALSE(OVFile::IsExist(refused.c_str()));
    // The one entry is tile.bin from the first half; secret.bin lies in the other temporary folder
    // and does not count here.
    EXPECT_EQ(CountEntries(dir.path()), 1);
}
