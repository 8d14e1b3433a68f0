// Batch import: lists of rasters imported one pyramid each, with overall and per-item progress,
// the readers handed over and deleted, null entries, shorter path lists, unreadable rasters,
// failing reads and cancel.
#include "terrainfixtures.h"
#include "ovbatchrasterimporter.h"
#include "ovrasterimporter.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace OVC;
using terraintest::CountedReader;
using terraintest::ScriptedTerrainReader;
using terraintest::TerrainPyramid;

namespace {

// "Importing data item n..." and "All data processed!" as the batch reports them (GBK).
std::string ItemMessage(int n)
{
    return "\xd5\xfd\xd4\xda\xb5\xbc\xc8\xeb\xb5\xda" + std::to_string(n) + "\xb8\xf6\xca\xfd\xbe\xdd...";
}
const std::string kDone = "\xcb\xf9\xd3\xd0\xca\xfd\xbe\xdd\xb4\xa6\xc0\xed\xcd\xea\xb3\xc9\xa3\xa1";

struct Report
{
    int64_t user;
    double fraction;
    std::string message;
};
std::vector<Report> g_overall, g_item;
OVBatchRasterImporter* g_batch = nullptr;
// Item report at which the per-item callback cancels the batch (-1: never).
int g_cancelAtItemReport = -1;

void OnOverall(int64_t user, double f, OVString msg)
{
    g_overall.push_back(Report{user, f, msg.c_str()});
}
void OnItem(int64_t user, double f, OVString msg)
{
    if (static_cast<int>(g_item.size()) == g_cancelAtItemReport && g_batch)
        g_batch->SetEscape(1);
    g_item.push_back(Report{user, f, msg.c_str()});
}

// A scripted elevation reader over 2 x 2 level-10 bags near (0, 0), levels 9..10 (5 bags).
ScriptedTerrainReader* NewScripted(double base, int* pDeleted)
{
    const double e = 360.0 / 1024;
    auto* p = new ScriptedTerrainReader(OVRect2d(0.01, 8 * e - 0.01, 8 * e - 0.01, 0.01), 1, 9, 10,
                                        [base](double lon, double lat) { return base + lon * 50 + lat * 20; });
    p->pDeleted = pDeleted;
    return p;
}

class BatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_overall.clear();
        g_item.clear();
        g_cancelAtItemReport = -1;
        g_batch = &batch;
        batch.SetGetProgressInfoFunc(OnOverall, 11);
        batch.SetItemProgressInfoFunc(OnItem, 22);
        batch.SetDataAccessorList(&readers);
        batch.SetSavePathList(&paths);
    }
    void TearDown() override
    {
        g_batch = nullptr;
        // Readers the batch did not take stay the test's.
        OVList<OVRasterDataAccessor*>::POSITION pos = readers.GetHeadPosition();
        while (!readers.IsEOF(pos))
            delete readers.GetNext(pos);
    }
    std::vector<OVRasterDataAccessor*> Entries() const
    {
        std::vector<OVRasterDataAccessor*> v;
        OVList<OVRasterDataAccessor*>::POSITION pos = readers.GetHeadPosition();
        while (!readers.IsEOF(pos))
            v.push_back(readers.GetNext(pos));
        return v;
    }
    void AddPath(const std::string& name) { paths.AddTail(dir.file(name).c_str()); }
    std::vector<double> OverallFractions() const
    {
        std::vector<double> v;
        for (const Report& r : g_overall)
            v.push_back(r.fraction);
        return v;
    }

    ovtest::TempDir dir;
    OVList<OVRasterDataAccessor*> readers;
    OVList<OVString> paths;
    OVBatchRasterImporter batch;
    int deleted = 0;
};

} // namespace

// Several GeoTIFFs, terrain and image: each output equals what one importer writes for that
// raster; every reader is deleted and its entry nulled; overall progress names each item.
TEST_F(BatchTest, ImportsEachRasterIntoItsOwnPyramid)
{
    for (int type : {1, 0}) {
        SCOPED_TRACE(type);
        g_overall.clear();
        g_item.clear();
        const int nBefore = deleted;
        readers.RemoveAll();
        paths.RemoveAll();
        std::vector<std::string> tifs;
        for (int k = 0; k < 3; ++k) {
            const std::string tif = dir.file("dem" + std::to_string(k) + "_" + std::to_string(type) + ".tif");
            ASSERT_TRUE(terraintest::WriteElevationTiff(tif, 40 + 10 * k, 30, 10.0 + k, 45.0, terraintest::PixelForLevel(9),
                                                        [k](double lon, double lat) { return 100.0 * k + lon * lat; }));
            tifs.push_back(tif);
            CountedReader* r = new CountedReader(&deleted);
            ASSERT_TRUE(r->Open(tif.c_str()));
            readers.AddTail(r);
            AddPath("out" + std::to_string(k) + "_" + std::to_string(type) + ".vrp");
        }
        batch.SetImportType(type);
        batch.Import();
        EXPECT_EQ(deleted - nBefore, 3);
        for (OVRasterDataAccessor* p : Entries())
            EXPECT_EQ(p, nullptr);
        ASSERT_EQ(g_overall.size(), 4u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(g_overall[k].user, 11);
            EXPECT_DOUBLE_EQ(g_overall[k].fraction, k / 3.0);
            EXPECT_EQ(g_overall[k].message, ItemMessage(k + 1));
        }
        EXPECT_EQ(g_overall[3].fraction, 1.0);
        EXPECT_EQ(g_overall[3].message, kDone);
        // Each item's importer reports through the item callback, ending with 1.0 three times.
        int nItemEnds = 0;
        for (const Report& r : g_item) {
            EXPECT_EQ(r.user, 22);
            nItemEnds += r.fraction == 1.0 ? 1 : 0;
        }
        EXPECT_EQ(nItemEnds, 3);
        for (int k = 0; k < 3; ++k) {
            OVRasterDataAccessor single;
            ASSERT_TRUE(single.Open(tifs[k].c_str()));
            OVRasterImporter importer;
            importer.SetRasterDataAccessor(&single);
            const std::string ref = dir.file("ref" + std::to_string(k) + ".vrp");
            importer.SetSavePath(ref.c_str());
            ASSERT_EQ(type ? importer.ImportToVRPTerrain() : importer.ImportToVRPImage(), 1);
            const std::string out = dir.file("out" + std::to_string(k) + "_" + std::to_string(type) + ".vrp");
            EXPECT_TRUE(ovtest::ReadFileBytes(out) == ovtest::ReadFileBytes(ref)) << k;
            TerrainPyramid pyr(out);
            ASSERT_TRUE(pyr.ok);
            EXPECT_EQ(pyr.header.m_eTileFileType, type ? TFT_VBZ : TFT_VMI);
        }
    }
}

// Null entries are skipped but counted; a shorter path list leaves the readers past its end
// imported neither nor deleted, and the fraction divides by every reader.
TEST_F(BatchTest, NullEntriesAndShorterPathList)
{
    readers.AddTail(nullptr);
    readers.AddTail(NewScripted(100, &deleted));
    readers.AddTail(nullptr);
    readers.AddTail(NewScripted(200, &deleted));
    ScriptedTerrainReader* pLeft = NewScripted(300, &deleted);
    readers.AddTail(pLeft);
    for (const char* name : {"a.vrp", "b.vrp", "c.vrp", "d.vrp"})
        AddPath(name);
    batch.SetImportType(1);
    batch.Import();
    EXPECT_EQ(deleted, 2);
    const std::vector<OVRasterDataAccessor*> e = Entries();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[1], nullptr);
    EXPECT_EQ(e[3], nullptr);
    EXPECT_EQ(e[4], pLeft);
    EXPECT_EQ(pLeft->calls, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.vrp")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("b.vrp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("c.vrp")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("d.vrp")));
    ASSERT_EQ(g_overall.size(), 3u);
    EXPECT_EQ(g_overall[0].message, ItemMessage(2));
    EXPECT_DOUBLE_EQ(g_overall[0].fraction, 1.0 / 5);
    EXPECT_EQ(g_overall[1].message, ItemMessage(4));
    EXPECT_DOUBLE_EQ(g_overall[1].fraction, 3.0 / 5);
    EXPECT_EQ(g_overall[2].fraction, 1.0);
    EXPECT_EQ(g_overall[2].message, kDone);

    // A second run skips what the first imported and takes nothing more (the paths still end first).
    g_overall.clear();
    batch.Import();
    EXPECT_EQ(deleted, 2);
    ASSERT_EQ(g_overall.size(), 1u);
    EXPECT_EQ(g_overall[0].message, kDone);
}

// Bad input inside a list: a raster that could not be opened and one whose reads fail part way are
// counted, deleted and nulled; the items after them are imported as usual.
TEST_F(BatchTest, BadRastersDoNotStopTheBatch)
{
    const std::string junk = dir.file("junk.tif");
    ovtest::WriteFileBytes(junk, "II*\0 not really a tiff");
    CountedReader* pUnreadable = new CountedReader(&deleted);
    EXPECT_FALSE(pUnreadable->Open(junk.c_str()));
    readers.AddTail(pUnreadable);
    ScriptedTerrainReader* pFailing = NewScripted(100, &deleted);
    pFailing->failFromCall = 2;
    readers.AddTail(pFailing);
    readers.AddTail(NewScripted(200, &deleted));
    for (const char* name : {"a.vrp", "b.vrp", "c.vrp"})
        AddPath(name);
    batch.SetImportType(1);
    batch.Import();
    EXPECT_EQ(deleted, 3);
    for (OVRasterDataAccessor* p : Entries())
        EXPECT_EQ(p, nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.vrp")));
    TerrainPyramid failed(dir.file("b.vrp"));
    ASSERT_TRUE(failed.ok);
    EXPECT_EQ(failed.CountRecords(10), 1);
    TerrainPyramid good(dir.file("c.vrp"));
    ASSERT_TRUE(good.ok);
    EXPECT_EQ(good.CountRecords(10), 4);
    EXPECT_EQ(good.CountRecords(9), 1);
    ASSERT_EQ(g_overall.size(), 4u);
    EXPECT_EQ(g_overall.back().message, kDone);
}

// Cancel from the per-item callback: the item stops, the batch stops without the final message,
// that item's reader stays in the list undeleted, and later items are not touched.
TEST_F(BatchTest, CancelFromItemCallbackStopsTheBatch)
{
    readers.AddTail(NewScripted(100, &deleted));
    ScriptedTerrainReader* pCancelled = NewScripted(200, &deleted);
    readers.AddTail(pCancelled);
    ScriptedTerrainReader* pLater = NewScripted(300, &deleted);
    readers.AddTail(pLater);
    for (const char* name : {"a.vrp", "b.vrp", "c.vrp"})
        AddPath(name);
    // Item 1 reports 5 bags and 1.0 (reports 0..5); report 7 is the second bag of item 2.
    g_cancelAtItemReport = 7;
    batch.SetImportType(1);
    batch.Import();
    EXPECT_EQ(deleted, 1);
    const std::vector<OVRasterDataAccessor*> e = Entries();
    EXPECT_EQ(e[0], nullptr);
    EXPECT_EQ(e[1], pCancelled);
    EXPECT_EQ(e[2], pLater);
    EXPECT_EQ(pCancelled->calls, 2);
    EXPECT_EQ(pLater->calls, 0);
    EXPECT_EQ(batch.m_pCurImporter, nullptr);
    ASSERT_EQ(g_overall.size(), 2u);
    EXPECT_EQ(g_overall[1].message, ItemMessage(2));
    TerrainPyramid partial(dir.file("b.vrp"));
    ASSERT_TRUE(partial.ok);
    EXPECT_EQ(partial.CountRecords(10), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.file("c.vrp")));
}

// A batch that is cancelled before it starts imports nothing and deletes nothing; missing lists do
// nothing at all.
TEST_F(BatchTest, CancelledBeforeOrWithoutLists)
{
    readers.AddTail(NewScripted(100, &deleted));
    AddPath("a.vrp");
    batch.SetEscape(1);
    batch.Import();
    EXPECT_EQ(deleted, 0);
    EXPECT_TRUE(g_overall.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.vrp")));

    batch.SetEscape(0);
    batch.SetSavePathList(nullptr);
    batch.Import();
    batch.SetSavePathList(&paths);
    batch.SetDataAccessorList(nullptr);
    batch.Import();
    batch.SetDataAccessorList(&readers);
    EXPECT_EQ(deleted, 0);
    EXPECT_TRUE(g_overall.empty());
}

// One reader entered twice is imported and deleted once; the second entry is nulled with the first
// instead of reaching a deleted reader.
TEST_F(BatchTest, ReaderListedTwiceIsDeletedOnce)
{
    ScriptedTerrainReader* p = NewScripted(100, &deleted);
    readers.AddTail(p);
    readers.AddTail(p);
    AddPath("a.vrp");
    AddPath("b.vrp");
    batch.SetImportType(1);
    batch.Import();
    EXPECT_EQ(deleted, 1);
    for (OVRasterDataAccessor* e : Entries())
        EXPECT_EQ(e, nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir.file("a.vrp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.vrp")));
}

// Stop requests from another thread while items come and go (here withdrawals, which change
// nothing) reach only live importers: the batch runs through and imports every item.
TEST_F(BatchTest, EscapeFromAnotherThreadDuringItems)
{
    for (int k = 0; k < 6; ++k) {
        readers.AddTail(NewScripted(100.0 * k, &deleted));
        AddPath("t" + std::to_string(k) + ".vrp");
    }
    batch.SetImportType(1);
    std::atomic<bool> bDone(false);
    std::thread other([&] {
        while (!bDone.load())
            batch.SetEscape(0);
    });
    batch.Import();
    bDone.store(true);
    other.join();
    EXPECT_EQ(deleted, 6);
    EXPECT_EQ(batch.m_pCurImporter, nullptr);
    ASSERT_FALSE(g_overall.empty());
    EXPECT_EQ(g_overall.back().message, kDone);
}

// A save path that names a raster of the list (a later item's, the item's own, or an earlier item's
// already imported and deleted from the list) is passed over like a failed item, so that raster is
// still there, unchanged, when its turn comes and after the batch.
TEST_F(BatchTest, SavePathsNamingListedRastersArePassedOver)
{
    std::vector<std::string> tifs;
    for (int k = 0; k < 4; ++k) {
        tifs.push_back(dir.file("dem" + std::to_string(k) + ".tif"));
        ASSERT_TRUE(terraintest::WriteElevationTiff(tifs[k], 40, 30, 10.0 + k, 45.0, terraintest::PixelForLevel(9),
                                                    [k](double lon, double lat) { return 100.0 * k + lon * lat; }));
        CountedReader* r = new CountedReader(&deleted);
        ASSERT_TRUE(r->Open(tifs[k].c_str()));
        readers.AddTail(r);
    }
    const std::string before1 = ovtest::ReadFileBytes(tifs[1]), before2 = ovtest::ReadFileBytes(tifs[2]);
    paths.AddTail(tifs[1].c_str()); // item 0 over item 1's raster
    AddPath("out1.vrp");
    paths.AddTail(tifs[2].c_str()); // item 2 over its own raster
    paths.AddTail(tifs[1].c_str()); // item 3 over item 1's raster, imported before it
    batch.SetImportType(1);
    batch.Import();
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(ovtest::ReadFileBytes(tifs[1]), before1);
    EXPECT_EQ(ovtest::ReadFileBytes(tifs[2]), before2);
    TerrainPyramid out(dir.file("out1.vrp"));
    ASSERT_TRUE(out.ok);
    EXPECT_GT(out.CountRecords(out.header.m_nEndLevel), 0);
    ASSERT_FALSE(g_overall.empty());
    EXPECT_EQ(g_overall.back().message, kDone);
}
