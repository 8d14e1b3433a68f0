// The platform pieces under the feature caches: the level-grid list, the tile feature writer and
// the data pump assistant.
#include "fcfixtures.h"
#include "ovdatapumpassistant.h"
#include "ovfile.h"
#include "ovgridlevelinfolist.h"
#include "ovmarkup.h"
#include "ovtestsupport.h"
#include "ovtilefeatureparser.h"

#include <gtest/gtest.h>

using namespace OVC;
using namespace fctest;

// Records are kept per level. A further cell on a known level widens its rows, columns and
// heights, and a new level gets a record of its own. ComputeGeoRange then folds the records of
// both levels into one box and one span of levels.
TEST(GridLevelInfoList, RecordsWidenPerLevelAndGiveTheRange)
{
    OVGridLevelInfoList list;
    // This box lies inside the range expected later (1..3 within -90..45, 0..2 within 0..90,
    // heights 7..8 within -1..30), so it leaves no trace in the final values.
    OVGeoBBox box = OVGeoBBox(OVRect2d(1, 2, 3, 0), 7.0, 8.0);
    int nBegin = 100, nEnd = -1;
    list.ComputeGeoRange(box, nBegin, nEnd); // nothing recorded: nothing changes
    EXPECT_EQ(box.GetGeoBounds(), OVRect2d(1, 2, 3, 0));
    EXPECT_EQ(nBegin, 100);
    EXPECT_EQ(nEnd, -1);

    list.UpdateLevelGridInfo(3, 4, 4, 5.0, 5.0);
    // The arguments are level, row, column, lowest and highest height. After (4, 4, 5, 5), this
    // call raises the last row to 5, lowers the first column to 2 and the lower height to -1,
    // while the upper height stays 5 because 2 is less.
    list.UpdateLevelGridInfo(3, 5, 2, -1.0, 2.0);
    list.UpdateLevelGridInfo(2, 2, 1, 0.0, 30.0);
    ASSERT_EQ(list.GetCount(), 2);
    const OVGridLevelInfo* p3 = list.FindLevel(3);
    // Stops the test here if level 3 has no record, since the lines below read through the
    // pointer.
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(p3->m_nBeginRow, 4);
    EXPECT_EQ(p3->m_nEndRow, 5);
    EXPECT_EQ(p3->m_nBeginCol, 2);
    EXPECT_EQ(p3->m_nEndCol, 4);
    EXPECT_EQ(p3->m_dFirstHeight, -1.0);
    EXPECT_EQ(p3->m_dSecondHeight, 5.0);

    // Rows and columns both count from -180 in steps of 360 / 2^level, so a span ends at (last +
    // 1) * edge - 180. For level 3, row 5 ends at 6 * 45 - 180 = 90 and column 4 at 5 * 45 - 180 =
    // 45.
    list.ComputeGeoRange(box, nBegin, nEnd);
    // Level 3 (edge 45): columns 2..4 = -90..45, rows 4..5 = 0..90; level 2 (edge 90): column 1 =
    // -90..0, row 2 = 0..90.
    EXPECT_EQ(box.GetGeoBounds(), OVRect2d(-90.0, 90.0, 45.0, 0.0));
    EXPECT_EQ(box.GetMinZ(), -1.0);
    EXPECT_EQ(box.GetMaxZ(), 30.0);
    // The levels come out as lowest and highest, although level 3 was recorded before level 2.
    EXPECT_EQ(nBegin, 2);
    EXPECT_EQ(nEnd, 3);
    list.Release();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(TileFeatureParser, CountFollowsTheFeaturesOfTheFile)
{
    ovtest::TempDir dir;
    const std::string tile = dir.file("1.xft");
    for (int i = 0; i < 3; ++i) {
        auto m = MakeMarker(10.0 + i, 20.0, "m" + std::to_string(i), 300, 4.5, AM_Absolute);
        m->SetID(i + 1);
        // The first pass finds no file and has to create it; the later ones add to what is there,
        // and the stored count must keep step after each write.
        ASSERT_EQ(OVTileFeatureParser::AddToTileXML(m.get(), tile.c_str(), nullptr), 1);
        EXPECT_EQ(OVTileFeatureParser::GetTileFeatureCount(tile.c_str()), i + 1);
    }
    const std::string bytes = ovtest::ReadFileBytes(tile);
    // Searching backwards from position 0 can only match at the start, so this compares the
    // beginning of the file and ignores the two features that follow. It pins the element order,
    // the decimals (nine for degrees, six for height) and AM_Absolute being written as 2.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"GBK\"?>\n<Features>\n\t<Count>3</Count>\n\t<Feature>\n"
                          "\t\t<ID>1</ID>\n\t\t<CustomID>0</CustomID>\n\t\t<Name>m0</Name>\n"
                          "\t\t<GeometryType>300</GeometryType>\n\t\t<Longitude>10.000000000</Longitude>\n"
                          "\t\t<Latitude>20.000000000</Latitude>\n\t\t<Height>4.500000</Height>\n"
                          "\t\t<AltitudeMode>2</AltitudeMode>\n\t</Feature>\n", 0),
              0u);

    // Names with markup characters, control bytes and GBK bytes come back as they went in.
    const std::string odd = "a<b>&\"c\x01\x1f \xd6\xd0\xce\xc4";
    // The space after \x1f also ends that hex escape in the literal, keeping it apart from the
    // bytes that follow.
    auto named = MakeMarker(1.0, 1.0, odd);
    ASSERT_EQ(OVTileFeatureParser::AddToTileXML(named.get(), tile.c_str(), nullptr), 1);
    // Adding the same feature again is not treated as a duplicate: 3 + 2 gives the 5 below.
    ASSERT_EQ(OVTileFeatureParser::AddToTileXML(named.get(), tile.c_str(), nullptr), 1);
    EXPECT_EQ(OVTileFeatureParser::GetTileFeatureCount(tile.c_str()), 5);
    EXPECT_EQ(ReadTiles(dir.path()).size(), 0u); // not a level/row/col path: read it directly
    OVMarkup back;
    ASSERT_EQ(back.Load(tile.c_str()), 1);
    back.FindElem("Features");
    int nOdd = 0;
    // IntoElem makes the feature the current element so that its Name can be found as a child.
    // OutOfElem has to undo that, or the next search would look for features inside this one.
    while (back.FindChildElem("Feature")) {
        back.IntoElem();
        back.FindChildElem("Name");
        nOdd += back.GetChildData().str() == odd ? 1 : 0;
        back.OutOfElem();
    }
    EXPECT_EQ(nOdd, 2);

    // A file whose "Count" went missing gets it back, counting what it holds.
    ovtest::WriteFileBytes(tile, "<Features><Feature><ID>9</ID></Feature></Features>");
    auto m = MakeMarker(1.0, 1.0);
    ASSERT_EQ(OVTileFeatureParser::AddToTileXML(m.get(), tile.c_str(), nullptr), 1);
    EXPECT_EQ(OVTileFeatureParser::GetTileFeatureCount(tile.c_str()), 2);

    // Refused, with nothing written: no feature, no geometry, a file of another kind, a model
    // without a data folder to record it in.
    OVFeature empty;
    // The refused calls for the null, the empty and the model feature share the name a.xft, so the
    // single existence check near the end covers all three.
    EXPECT_EQ(OVTileFeatureParser::AddToTileXML(nullptr, dir.file("a.xft").c_str(), nullptr), 0);
    EXPECT_EQ(OVTileFeatureParser::AddToTileXML(&empty, dir.file("a.xft").c_str(), nullptr), 0);
    ovtest::WriteFileBytes(dir.file("other.xft"), "<Other/>");
    EXPECT_EQ(OVTileFeatureParser::AddToTileXML(m.get(), dir.file("other.xft").c_str(), nullptr), 0);
    EXPECT_EQ(ovtest::ReadFileBytes(dir.file("other.xft")), "<Other/>");
    // A tile nested thousands of levels deep would be written back with a tab per level per line.
    std::string deep = "<Features><Count>0</Count>";
    // Writing this back indented would take about 5000 * 5000 / 2 = 12.5 million tabs for the
    // opening tags alone, from a file of some 35 KB. It must be refused and left byte for byte as
    // it was.
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    for (int i = 0; i < 5000; ++i)
        deep += "</a>";
    deep += "</Features>";
    ovtest::WriteFileBytes(dir.file("deep.xft"), deep);
    EXPECT_EQ(OVTileFeatureParser::AddToTileXML(m.get(), dir.file("deep.xft").c_str(), nullptr), 0);
    EXPECT_EQ(ovtest::ReadFileBytes(dir.file("deep.xft")), deep);
    OVFeature model;
    auto pModel = MakeModel(10.0, 10.0);
    pModel->SetFilePath(dir.file("m.qcm").c_str());
    // The feature takes over the model, hence release().
    model.SetGeometryDirectly(pModel.release());
    EXPECT_EQ(OVTileFeatureParser::AddToTileXML(&model, dir.file("a.xft").c_str(), nullptr), 0);
    EXPECT_FALSE(OVFile::IsExist(dir.file("a.xft").c_str()));
    // A file that is not there counts as holding no features.
    EXPECT_EQ(OVTileFeatureParser::GetTileFeatureCount(dir.file("missing.xft").c_str()), 0);
}

// One folder plays the cache and another the outside source. Outside files get a numbered folder
// for each source folder, and the paths handed back are relative to the data folder.
TEST(DataPumpAssistant, PathsInsideStayOutsideFilesAreCopied)
{
    ovtest::TempDir cache, src;
    OVDataPumpAssistant assistant;
    OVString rel, srcDir, destDir;
    EXPECT_EQ(assistant.MakeDataRelativePath(cache.file("a.qcm").c_str(), rel), 0); // no data folder yet
    assistant.SetDataDir((cache.path() + "/").c_str());
    EXPECT_EQ(assistant.GetDataDir(), OVString((cache.path() + "/").c_str()));

    // Doubled slashes are collapsed before the path is made relative.
    ASSERT_EQ(assistant.MakeDataRelativePath((cache.path() + "//CacheData//T/x.qcm").c_str(), rel), 1);
    EXPECT_EQ(rel, OVString("CacheData/T/x.qcm"));
    // This path begins with the data folder's own text, so a plain prefix comparison would accept
    // it; the ".." step takes it outside. The folder itself, tried next, has no relative path
    // either.
    EXPECT_EQ(assistant.MakeDataRelativePath((cache.path() + "/../elsewhere.qcm").c_str(), rel), 0);
    EXPECT_EQ(assistant.MakeDataRelativePath(cache.path().c_str(), rel), 0);

    ovtest::WriteFileBytes(src.file("m.qcm"), "model");
    ASSERT_EQ(assistant.PumpFile(src.file("m.qcm").c_str(), rel, srcDir, destDir), 1);
    EXPECT_EQ(rel, OVString("Models/1/m.qcm"));
    EXPECT_EQ(ovtest::ReadFileBytes(cache.file("Models/1/m.qcm")), "model");
    EXPECT_EQ(destDir, OVString(cache.file("Models/1/").c_str()));
    EXPECT_EQ(assistant.GetDataPathManager()->GetCount(), 1);
    // A missing source is not recorded anywhere.
    EXPECT_EQ(assistant.PumpFile(src.file("none.qcm").c_str(), rel, srcDir, destDir), 0);

    // Companion files only by plain relative paths.
    ovtest::WriteFileBytes(src.file("t.png"), "tex");
    // The failed PumpFile above was given the same srcDir and destDir, and they must still name
    // the source folder and Models/1 for this copy to work.
    EXPECT_EQ(OVDataPumpAssistant::PumpCompanionFile(srcDir, destDir, "./t.png"), 1);
    EXPECT_EQ(ovtest::ReadFileBytes(cache.file("Models/1/t.png")), "tex");
    // In turn: a step up, an absolute path, an empty name, and a folder with no file name. The
    // listing below shows that none of them left a file in the cache.
    for (const char* bad : {"../t.png", "/etc/passwd", "", "sub/"})
        EXPECT_EQ(OVDataPumpAssistant::PumpCompanionFile(srcDir, destDir, bad), 0) << bad;
    EXPECT_EQ(ListFiles(cache.path()), (std::vector<std::string>{"Models/1/m.qcm", "Models/1/t.png"}));

    // A place for a file the caller writes: the folder of its source, never a place inside.
    ovtest::TempDir other;
    // The file does not exist yet, which PumpFile would refuse. Here only the place is given out
    // and its folder created, so the caller can write into it.
    ASSERT_EQ(assistant.PlaceOutsideFile(other.file("later.qcm").c_str(), rel, srcDir, destDir), 1);
    EXPECT_EQ(rel, OVString("Models/2/later.qcm"));
    EXPECT_EQ(destDir, OVString(cache.file("Models/2/").c_str()));
    EXPECT_TRUE(OVFile::IsDirectory(cache.file("Models/2").c_str()));
    // This source folder already has number 1 from PumpFile, so the number is reused rather than a
    // third one given.
    ASSERT_EQ(assistant.PlaceOutsideFile(src.file("n.qcm").c_str(), rel, srcDir, destDir), 1);
    EXPECT_EQ(rel, OVString("Models/1/n.qcm"));
    EXPECT_EQ(assistant.PlaceOutsideFile(cache.file("inside.qcm").c_str(), rel, srcDir, destDir), 0);
    EXPECT_EQ(assistant.PlaceOutsideFile((other.path() + "/").c_str(), rel, srcDir, destDir), 0);
}

TEST(DataPathManager, SavedOnceAndReadBack)
{
    OVDataPathManager manager;
    EXPECT_EQ(manager.GetOrAddRelativeDir("/src/a/"), OVString("Models/1/"));
    // Sources are compared in a normalised form: a doubled slash and a missing final slash still
    // mean the same folder.
    EXPECT_EQ(manager.GetOrAddRelativeDir("/src//a"), OVString("Models/1/"));
    EXPECT_EQ(manager.GetOrAddRelativeDir("/src/b/"), OVString("Models/2/"));
    OVMarkup markup;
    markup.SetDoc("<DataDefine><Levels/></DataDefine>");
    markup.FindElem("DataDefine");
    markup.FindChildElem("Levels");
    manager.SaveToChildElem(markup);
    // Moves the child position back to the start, so that Levels is found again for the second
    // save.
    markup.ResetChildPos();
    markup.FindChildElem("Levels");
    manager.SaveToChildElem(markup);
    const std::string doc = markup.GetDoc().str();
    // The first and the last match fall at the same position, so the second save added no second
    // list.
    EXPECT_EQ(doc.find("<DataPaths>"), doc.rfind("<DataPaths>"));

    OVMarkup hostile;
    hostile.SetDoc("<DataDefine><DataPaths><DataPath><Source>/x/</Source><Folder>../../up/</Folder></DataPath>"
                   "<DataPath><Source>/y/</Source><Folder>/abs/</Folder></DataPath>"
                   "<DataPath><Source>/z/</Source><Folder>Models/7/</Folder></DataPath>"
                   // A second source for a taken folder, and a second folder for a source.
                   "<DataPath><Source>/w/</Source><Folder>Models//7</Folder></DataPath>"
                   "<DataPath><Source>/z</Source><Folder>Models/8/</Folder></DataPath></DataPaths></DataDefine>");
    hostile.FindElem("DataDefine");
    OVDataPathManager loaded;
    ASSERT_EQ(loaded.LoadFromChildElem(hostile), 1);
    // Bad entries are skipped without failing the load. Of the five, /x/ climbs out, /abs/ is
    // absolute, "Models//7" normalises to the folder /z/ already holds, and "/z" is a source
    // already known.
    ASSERT_EQ(loaded.GetCount(), 1);
    EXPECT_EQ(loaded.FindRelativeDir("/z/"), OVString("Models/7/"));
    EXPECT_EQ(loaded.FindRelativeDir("/x/"), OVString());
    EXPECT_EQ(loaded.FindRelativeDir("/w/"), OVString());
    // A folder never given to another source: the next one allocated is new.
    EXPECT_EQ(loaded.GetOrAddRelativeDir("/w/"), OVString("Models/2/"));
}

// A long list in a description is read whole, in order.
TEST(DataPathManager, LongListsAreReadWhole)
{
    std::string text = "<DataDefine><DataPaths>";
    const int n = 5000;
    for (int i = 0; i < n; ++i)
        text += "<DataPath><Source>/s/" + std::to_string(i) + "/</Source><Folder>Models/" + std::to_string(i + 1) +
                "/</Folder></DataPath>";
    text += "</DataPaths></DataDefine>";
    OVMarkup markup;
    ASSERT_EQ(markup.SetDoc(text.c_str()), 1);
    markup.FindElem("DataDefine");
    OVDataPathManager loaded;
    ASSERT_EQ(loaded.LoadFromChildElem(markup), 1);
    // Sources and folders are all distinct here, so no entry may be dropped as a duplicate.
    EXPECT_EQ(loaded.GetCount(), n);
    // Entry i pairs source i with folder i + 1, so 123 must give 124; a list read out of step
    // would show here.
    EXPECT_EQ(loaded.FindRelativeDir("/s/123/"), OVString("Models/124/"));
}
