// Features, folders, lists and geometries: ownership, walks, parts and bounds.
#include "ovfeature.h"
#include "ovfeaturefolder.h"
#include "ovfeaturelist.h"
#include "ovgeomarker.h"
#include "ovgeometry.h"
#include "ovgeopolygon3d.h"
#include "ovgeopolyline3d.h"
#include "ovmath.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace OVC;

namespace {

// A feature or geometry that records its destruction, so that ownership can be checked.
template <class Base>
class Counted : public Base
{
public:
    // The counter is borrowed and may be shared by several objects, so it must outlive them all;
    // the tests declare it before anything that points to it.
    explicit Counted(int* pDeleted) : m_pDeleted(pDeleted) {}
    ~Counted() override { ++*m_pDeleted; }

private:
    int* m_pDeleted;
};
typedef Counted<OVFeature> CountedFeature;
typedef Counted<OVGeometry> CountedGeometry;

// Collects the entries in list order. GetNext returns the entry at pos and moves pos on, which is
// why the loop has no step of its own. The returned pointers are borrowed from the list.
std::vector<OVFeature*> Walk(OVFeatureList& list)
{
    std::vector<OVFeature*> out;
    for (OVFeatureList::POSITION pos = list.GetHeadPosition(); !list.IsEOF(pos);)
        out.push_back(list.GetNext(pos));
    return out;
}

} // namespace

TEST(FeatureList, ReferenceListNeverDeletesTheHostsFeatures)
{
    int nDeleted = 0;
    CountedFeature a(&nDeleted), b(&nDeleted);
    {
        // A list built without an argument only refers to its features, which is what lets stack
        // objects be added to it here and in the tests below.
        OVFeatureList list;
        EXPECT_EQ(list.IsOwnsFeatures(), 0);
        list.Add(&a, 1);
        list.Add(&b, 1);
        EXPECT_EQ(list.GetCount(), 2);
        EXPECT_EQ(Walk(list), (std::vector<OVFeature*>{&a, &b}));
        // Release(0) empties the list without deleting. Passing 1 here would call delete on stack
        // objects.
        list.Release(0);
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_TRUE(Walk(list).empty());
        list.Add(&a, 1);
    } // destroyed while holding a stack feature: must not delete it
    // Checked while a and b are still alive, so a non-zero count could only come from the list.
    EXPECT_EQ(nDeleted, 0);
}

TEST(FeatureList, OwningListDeletesItsFeaturesOnceEach)
{
    int nDeleted = 0;
    {
        // The constructor argument 1 makes the list the owner, so its destructor deletes what it
        // holds and entries must come from new.
        OVFeatureList list(1);
        OVFeature* p = new CountedFeature(&nDeleted);
        list.Add(p, 1);
        list.Add(new CountedFeature(&nDeleted), 1);
        list.Add(p, 1);       // the same feature twice is deleted once
        list.Add(nullptr, 1); // null entries are kept and skipped
        // The count is of entries, not of distinct features: p, the second feature, p again and
        // the null make 4, while only 2 objects exist to be deleted.
        EXPECT_EQ(list.GetCount(), 4);
    }
    EXPECT_EQ(nDeleted, 2);
}

TEST(FeatureList, ReleaseZeroOnAnOwningListHandsTheFeaturesOver)
{
    int nDeleted = 0;
    // The unique_ptr keeps ownership throughout. If the list still deleted the feature after
    // Release(0), the reset below would delete it a second time.
    std::unique_ptr<OVFeature> kept(new CountedFeature(&nDeleted));
    {
        OVFeatureList list(1);
        list.Add(kept.get(), 1);
        list.Release(0);
    }
    EXPECT_EQ(nDeleted, 0);
    kept.reset();
    EXPECT_EQ(nDeleted, 1);

    OVFeatureList list;
    // This list does not own its features, so without the explicit Release(1) the new feature
    // would leak when the list goes out of scope.
    list.Add(new CountedFeature(&nDeleted), 1);
    list.Release(1); // explicit deletion works on any list
    EXPECT_EQ(nDeleted, 2);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(FeatureList, AddAtHeadRemoveAndWalkOrder)
{
    OVFeature a, b, c;
    OVFeatureList list;
    list.Add(&b, 1);
    list.Add(&c, 1);
    // The second argument picks the end: 0 puts the feature at the head, 1 at the tail. Adding b,
    // c at the tail and then a at the head gives a, b, c.
    list.Add(&a, 0);
    EXPECT_EQ(Walk(list), (std::vector<OVFeature*>{&a, &b, &c}));
    EXPECT_EQ(list.Remove(&b), 1);
    // Remove reports 1 when it took an entry out and 0 when the feature is not in the list, so a
    // repeated call is harmless.
    EXPECT_EQ(list.Remove(&b), 0);
    EXPECT_EQ(Walk(list), (std::vector<OVFeature*>{&a, &c}));
    // The underlying list walks the same entries.
    OVList<OVFeature*>& raw = list.GetList();
    std::vector<OVFeature*> seen;
    for (OVList<OVFeature*>::POSITION pos = raw.GetHeadPosition(); !raw.IsEOF(pos);)
        seen.push_back(raw.GetNext(pos));
    EXPECT_EQ(seen, (std::vector<OVFeature*>{&a, &c}));
}

TEST(FeatureList, CopiesNeverOwn)
{
    int nDeleted = 0;
    OVFeatureList owner(1);
    owner.Add(new CountedFeature(&nDeleted), 1);
    {
        // The copy holds the same feature pointers but no ownership; two owning lists over one
        // feature would each delete it.
        OVFeatureList copy(owner);
        EXPECT_EQ(copy.IsOwnsFeatures(), 0);
        EXPECT_EQ(copy.GetCount(), 1);
        OVFeatureList assigned(1);
        assigned.Add(new CountedFeature(&nDeleted), 1);
        // Assignment also drops the target's ownership: the list was built as an owner, yet refers
        // only to the features of owner afterwards.
        assigned = owner; // deletes its own feature, then refers to owner's
        EXPECT_EQ(nDeleted, 1);
        EXPECT_EQ(assigned.IsOwnsFeatures(), 0);
    }
    // Both copies are gone by now and the count has not moved, so the feature of owner is still
    // alive for its own Release(1).
    EXPECT_EQ(nDeleted, 1);
    owner.Release(1);
    EXPECT_EQ(nDeleted, 2);
}

TEST(FeatureFolder, OwnsChildrenToAnyDepthAndWalksRecursively)
{
    int nDeleted = 0;
    // The folders are plain, uncounted objects, so nDeleted follows only the two leaf features.
    // Root is deleted through datasetList at the end, and inner and deepest through their parents.
    auto* root = new OVFeatureFolder;
    auto* inner = new OVFeatureFolder;
    EXPECT_EQ(root->GetFeatureType(), 1);
    EXPECT_EQ(OVFeature().GetFeatureType(), 0);
    EXPECT_EQ(root->AddFeature(new CountedFeature(&nDeleted)), 1);
    EXPECT_EQ(root->AddFeature(inner), 1);
    EXPECT_EQ(inner->AddFeature(new CountedFeature(&nDeleted)), 1);
    // A refused add returns 0 and takes no ownership. The folder itself and null are both refused.
    EXPECT_EQ(root->AddFeature(root), 0);
    EXPECT_EQ(root->AddFeature(nullptr), 0);
    // A folder that holds this one, at any depth, would make a cycle that no walk or delete ends.
    EXPECT_EQ(inner->AddFeature(root), 0);
    // Makes the chain root, inner, deepest, so that the cycle check is tried against a parent and
    // a grandparent, not just against a direct parent.
    auto* deepest = new OVFeatureFolder;
    EXPECT_EQ(inner->AddFeature(deepest), 1);
    EXPECT_EQ(deepest->AddFeature(root), 0);
    EXPECT_EQ(deepest->AddFeature(inner), 0);
    EXPECT_EQ(deepest->GetFeatureList()->GetCount(), 0);

    // A recursive walk as the cache builders do it.
    int nLeaves = 0;
    // An explicit stack of borrowed lists replaces recursion. Each folder met pushes its own list,
    // so the depth of nesting does not use up the call stack.
    std::vector<OVFeatureList*> stack{root->GetFeatureList()};
    while (!stack.empty()) {
        OVFeatureList* l = stack.back();
        stack.pop_back();
        for (OVFeatureList::POSITION pos = l->GetHeadPosition(); !l->IsEOF(pos);) {
            OVFeature* f = l->GetNext(pos);
            // Type 1 marks a folder, and only this check makes the static_cast below valid.
            if (f->GetFeatureType() == 1)
                stack.push_back(static_cast<OVFeatureFolder*>(f)->GetFeatureList());
            else
                ++nLeaves;
        }
    }
    // One leaf lies directly in root and one in inner. The empty folder deepest adds a list to the
    // stack but no leaf.
    EXPECT_EQ(nLeaves, 2);

    OVFeatureList datasetList(1); // a plug-in's list owning a folder
    datasetList.Add(root, 1);
    // Deleting the single entry root must reach the leaf inside inner too, which gives 2. The list
    // is empty afterwards, so its destructor has nothing left to delete.
    datasetList.Release(1);
    EXPECT_EQ(nDeleted, 2);
}

TEST(Feature, OwnsItsGeometryAndAttributes)
{
    int nDeleted = 0;
    {
        OVFeature f;
        EXPECT_EQ(f.GetGeometry(), nullptr);
        f.SetGeometryDirectly(new CountedGeometry(&nDeleted));
        // Deleting the old geometry without comparing pointers first would leave the feature
        // holding a dangling one.
        f.SetGeometryDirectly(f.GetGeometry()); // the same geometry again is kept
        EXPECT_EQ(nDeleted, 0);
        f.SetGeometryDirectly(new CountedGeometry(&nDeleted));
        EXPECT_EQ(nDeleted, 1);
        // Detaching passes ownership to the caller and leaves the feature without a geometry, so
        // the next SetGeometryDirectly has nothing to delete.
        std::unique_ptr<OVGeometry> detached(f.DetachGeometry());
        EXPECT_EQ(f.GetGeometry(), nullptr);
        f.SetGeometryDirectly(new CountedGeometry(&nDeleted));
        // The value is 2^32 + 1, which would come back as 1 if the ID passed through 32 bits.
        f.SetID(4294967297LL);
        EXPECT_EQ(f.GetID(), 4294967297LL);
        f.SetName("\xD6\xD0\xCE\xC4"); // GBK bytes pass through
        EXPECT_EQ(f.GetName(), OVString("\xD6\xD0\xCE\xC4"));

        f.SetFieldValue("name", "tower", OVFieldAttr::FT_String);
        f.SetFieldValue("height", "12", OVFieldAttr::FT_Integer);
        // Setting a name that exists replaces its value in place: the count stays 2 and "name"
        // keeps index 0.
        f.SetFieldValue("name", "mast");
        ASSERT_EQ(f.GetFieldCount(), 2);
        EXPECT_EQ(f.GetFieldAttr(0)->m_strValue, OVString("mast"));
        EXPECT_EQ(f.GetFieldAttr(1)->m_fieldDef.m_nType, OVFieldAttr::FT_Integer);
        EXPECT_EQ(f.GetFieldAttr(2), nullptr);
        EXPECT_EQ(f.GetFieldAttr(-1), nullptr);
        OVString v("unchanged");
        // A missing field returns 0 and leaves the output alone, so a caller can preload a
        // default.
        EXPECT_EQ(f.GetFieldValue("missing", v), 0);
        EXPECT_EQ(v, OVString("unchanged"));
        EXPECT_EQ(f.GetFieldValue("height", v), 1);
        EXPECT_EQ(v, OVString("12"));
    }
    // Three geometries were made: one deleted on replacement, one by the detached unique_ptr and
    // one by the feature's destructor.
    EXPECT_EQ(nDeleted, 3);
}

TEST(Geometry, IdsPositionsAndBottomCentre)
{
    OVGeoMarker m(OVPoint3d(117.5, 31.25, 40.0), 301, AM_Absolute);
    EXPECT_EQ(m.GetType(), 301);
    // 303 is the type a polygon reports; a marker refuses it and keeps its former type.
    EXPECT_EQ(m.SetMarkerType(303), 0);
    EXPECT_EQ(m.GetType(), 301);
    EXPECT_EQ(m.SetMarkerType(300), 1);
    EXPECT_EQ(m.GetType(), 300);
    // The constructor has no result to report a refusal with, so an unsupported type falls back to
    // 300.
    EXPECT_EQ(OVGeoMarker(999).GetType(), 300);
    EXPECT_EQ(m.GetAltitudeMode(), AM_Absolute);
    OVGeoEntity* pEntity = &m;
    EXPECT_EQ(pEntity->GetPosition(), OVPoint3d(117.5, 31.25, 40.0));
    // OVRect2d takes left, top, right, bottom, so a single point gives a rectangle with equal
    // edges.
    EXPECT_EQ(m.GetGeoBounds(), OVRect2d(117.5, 31.25, 117.5, 31.25));
    // Without a box the bottom centre is the position.
    EXPECT_EQ(m.ComputeBottomCenterPos(6378137.0), OVPoint3d(117.5, 31.25, 40.0));

    m.SetID(7);
    m.SetCustomID(4294967297LL);
    EXPECT_EQ(m.GetID(), 7);
    EXPECT_EQ(m.GetCustomID(), 4294967297LL);

    // A box 200 m wide centred 100 m east and 50 m north of the position, bottom at -5 m.
    OVGeometry g;
    EXPECT_EQ(g.GetType(), 0);
    g.SetPosition(OVPoint3d(0.0, 0.0, 10.0));
    // The box is in metres relative to the position, while the position itself is in degrees and
    // metres of height.
    g.GetBBox().SetExtents(OVVec3d(0.0, 0.0, -5.0), OVVec3d(200.0, 100.0, 30.0));
    const double r = 6378137.0;
    OVPoint3d p = g.ComputeBottomCenterPos(r);
    // Metres become degrees through the radius: 100 / 6378137 rad is about 0.000898 degrees. On
    // the equator the same factor serves east and north.
    EXPECT_NEAR(p.x, 100.0 / r * 57.29577951308232, 1e-12);
    EXPECT_NEAR(p.y, 50.0 / r * 57.29577951308232, 1e-12);
    // The height is the position's 10 plus the box bottom of -5.
    EXPECT_DOUBLE_EQ(p.z, 5.0);
    // The offset is added to the box centre before the conversion: 100 - 100 and 50 - 50 cancel
    // out, and the height becomes 10 - 5 + 5 = 10.
    g.SetOffsetMeters(OVVec3d(-100.0, -50.0, 5.0));
    p = g.ComputeBottomCenterPos(r);
    EXPECT_NEAR(p.x, 0.0, 1e-12);
    EXPECT_NEAR(p.y, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(p.z, 10.0);
}

TEST(PartGeometry, PartsAreContiguousAndBoundsFollowThePoints)
{
    // Rings are closed, the last point repeating the first. The heights differ so that the z range
    // of the box can be checked as well.
    const OVPoint3d outer[] = {{0, 0, 1}, {10, 0, 2}, {10, 10, 3}, {0, 10, 4}, {0, 0, 1}};
    const OVPoint3d hole[] = {{4, 4, -2}, {6, 4, 0}, {6, 6, 0}, {4, 4, -2}};
    OVGeoPolygon3D poly(outer, 5);
    EXPECT_EQ(poly.GetType(), 303);
    // AddPart returns the index of the new part; the constructor already stored the outer ring as
    // part 0.
    EXPECT_EQ(poly.AddPart(hole, 4), 1);
    EXPECT_EQ(poly.GetSubCount(), 2);
    EXPECT_EQ(poly.GetSubPntCount(0), 5);
    EXPECT_EQ(poly.GetSubPntCount(1), 4);
    EXPECT_EQ(poly.GetSubPntCount(2), 0);
    EXPECT_EQ(poly.GetSubPntCount(-1), 0);
    ASSERT_NE(poly.GetPolyCounts(), nullptr);
    EXPECT_EQ(poly.GetPolyCounts()[0], 5);
    EXPECT_EQ(poly.GetPolyCounts()[1], 4);
    // GetPoints(0) runs through all parts; GetPoints(1) starts at the hole.
    const OVPoint3d* all = poly.GetPoints(0);
    EXPECT_EQ(poly.GetPoints(1), all + 5);
    // Index 6 is the hole's second point, since the outer ring takes up indices 0 to 4.
    EXPECT_EQ(all[6], OVPoint3d(6, 4, 0));
    EXPECT_EQ(poly.GetPoints(2), nullptr);
    EXPECT_EQ(poly.GetGeoBounds(), OVRect2d(0, 10, 10, 0));
    // The lowest z, -2, comes from the hole and the highest, 4, from the outer ring, so the box
    // must cover both parts.
    EXPECT_EQ(poly.GetBBox().GetMin(), OVVec3d(0, 0, -2));
    EXPECT_EQ(poly.GetBBox().GetMax(), OVVec3d(10, 10, 4));

    // The counts and points feed the point-in-polygon test directly.
    EXPECT_TRUE(OVMath::IsPointWithinPolygon(OVPoint3d(2, 2, 0), poly.GetPoints(0), poly.GetPolyCounts(),
                                             poly.GetSubCount(), nullptr, 0, 1e-16));
    // The hole is the triangle (4,4), (6,4), (6,6). At x = 5 it spans y 4 to 5, so this point is
    // inside the outer ring but cut out by the hole.
    EXPECT_FALSE(OVMath::IsPointWithinPolygon(OVPoint3d(5, 4.5, 0), poly.GetPoints(0), poly.GetPolyCounts(),
                                              poly.GetSubCount(), nullptr, 0, 1e-16));

    // Points written in place, then bounds recomputed.
    poly.GetPoints(1)[1].x = 20.0;
    // Writing through the pointer does not touch the stored bounds, so they keep the old edge
    // until RecomputeBounds is called.
    EXPECT_EQ(poly.GetGeoBounds().right, 10.0);
    poly.RecomputeBounds();
    EXPECT_EQ(poly.GetGeoBounds().right, 20.0);

    // A null array with a positive count and a negative count both return -1 and leave the parts
    // as they were.
    EXPECT_EQ(poly.AddPart(nullptr, 3), -1);
    EXPECT_EQ(poly.AddPart(hole, -1), -1);
    EXPECT_EQ(poly.GetSubCount(), 2);
    OVGeoPolygon3D copy(poly);
    EXPECT_EQ(copy.GetTotalPntCount(), 9);
    // The copy has its own point storage, so clearing poly afterwards does not affect it.
    EXPECT_NE(copy.GetPoints(0), poly.GetPoints(0));
    poly.RemoveAllParts();
    EXPECT_EQ(poly.GetSubCount(), 0);
    EXPECT_EQ(poly.GetPolyCounts(), nullptr);
    EXPECT_EQ(poly.GetPoints(0), nullptr);
    EXPECT_TRUE(poly.GetGeoBounds().IsEmpty());
    EXPECT_TRUE(poly.GetBBox().IsEmpty());
}

TEST(PartGeometry, PolylineWithoutPartsAndItsWritableStorage)
{
    OVGeoPolyline3D line;
    EXPECT_EQ(line.GetType(), 302);
    EXPECT_EQ(line.GetSubCount(), 0);
    EXPECT_EQ(line.GetSubPntCount(0), 0);
    EXPECT_EQ(line.GetPoints(0), nullptr);
    const OVPoint3d pts[] = {{1, 2, 3}, {4, 5, 6}};
    line.AddPart(pts, 2);
    line.SetCustomID(-12);
    EXPECT_EQ(line.GetCustomID(), -12);
    line.GetPoints(0)[1] = OVPoint3d(7, 8, 9); // trimming writes end points in place
    EXPECT_EQ(line.GetPoints(0)[1], OVPoint3d(7, 8, 9));
    // The bounds still describe the points as added, x 1 to 4 and y 2 to 5, because nothing
    // recomputed them after the write in place.
    EXPECT_EQ(line.GetGeoBounds(), OVRect2d(1, 5, 4, 2));
}

TEST(PartGeometry, EmptyFirstRingDoesNotHideTheOtherRings)
{
    // A host may hand over a polygon whose first ring is empty; its other rings still count.
    const OVPoint3d square[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
    OVGeoPolygon3D poly;
    // Null is accepted when the count is 0 and makes an empty part with an index of its own.
    ASSERT_EQ(poly.AddPart(nullptr, 0), 0);
    ASSERT_EQ(poly.AddPart(square, 5), 1);
    ASSERT_EQ(poly.GetSubPntCount(0), 0);
    ASSERT_NE(poly.GetPoints(0), nullptr);
    // The empty ring takes no room, so both parts begin at the same address. GetPoints(0) has to
    // return it rather than null, as callers read all rings from there using the counts 0 and 5.
    EXPECT_EQ(poly.GetPoints(0), poly.GetPoints(1));
    EXPECT_EQ(poly.GetPoints(0)[2].x, 10.0);
    EXPECT_EQ(poly.GetPoints(2), nullptr);
    EXPECT_EQ(poly.GetPoints(-1), nullptr);
    EXPECT_TRUE(OVMath::IsPointWithinPolygon(OVPoint3d(5, 5, 0), poly.GetPoints(0), poly.GetPolyCounts(),
                                             poly.GetSubCount(), nullptr, 0, 0.0));
    EXPECT_FALSE(OVMath::IsPointWithinPolygon(OVPoint3d(15, 5, 0), poly.GetPoints(0), poly.GetPolyCounts(),
                                              poly.GetSubCount(), nullptr, 0, 0.0));

    // A polyline's empty part still has no points of its own.
    OVGeoPolyline3D line;
    line.AddPart(square, 2);
    line.AddPart(nullptr, 0);
    // Unlike the polygon's empty first ring, this one asks for the points of an empty last part,
    // which has no points after it, and gets null.
    EXPECT_EQ(line.GetPoints(1), nullptr);
    EXPECT_EQ(line.GetPoints(0)[1].x, 10.0);
}
