// The group shape: ownership and numbering, mark data in both modes, the
// rectangle and the dynamic re-layout, line-mode geometry and exports, the
// leaf listings and the shape-list collection.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

#include "morvik/compose/combine.h"
#include "morvik/compose/group.h"
#include "compose_test_util.h"
#include "morvik/platform/gdi/dc.h"
#include "morvik/platform/gdi/recording_canvas.h"
#include "morvik/shapes/circle.h"
#include "tests/support/shape_support.h"

using namespace compose_test;

namespace {

// A group freed with everything below it.
struct Owned {
    std::unique_ptr<CGroupShape, testsupport::FreeShape> group{new CGroupShape()};
};

}  // namespace

TEST(GroupShape, NumberingOwnershipAndFreeing) {
    CGroupShape().AllDelCountNum();
    auto* first = new CGroupShape();
    EXPECT_STREQ(first->GetCaption().GetString(), L"Group1");
    EXPECT_EQ(first->GetShapeKind(), SHAPE_GROUP);

    // A clone gives its number back: the next new group bears the same one.
    first->GetChildren().push_back(Poly({{0, 0}, {1, 1}}, 4));
    CBaseShape* clone = first->Clone();
    CGroupShape next;
    EXPECT_EQ(next.GetCountNum(), clone->GetCountNum());

    // Deleting a group leaves its children; FreeShapePtr frees the whole tree,
    // also below compound shapes and pointers listed twice.
    CBaseShape* kept = first->GetChildren()[0];
    first->GetChildren().clear();
    delete first;
    EXPECT_EQ(kept->GetShapeKind(), SHAPE_POLYLINE);
    auto* inner = new CGroupShape();
    inner->GetChildren().push_back(kept);
    auto* parts = new CCombineShape();
    parts->GetChildren().push_back(Poly({{2, 2}, {3, 3}}));
    auto* outer = static_cast<CGroupShape*>(clone);
    outer->GetChildren().push_back(inner);
    outer->GetChildren().push_back(parts);
    outer->GetChildren().push_back(inner);
    outer->FreeShapePtr();
    EXPECT_TRUE(outer->GetChildren().empty());
    delete outer;
}

// Either container's mark data: its members' in list order (a caller's
// leftover paths dropped, the control record not passed down), the rectangle
// of all, kept from the cache while nothing changes (a group asks again after
// a member failed, and fails with it; a compound marks what it has), built
// anew after a move, a turn or a cleared buffer, and reversed on demand.
TEST(ContainerMarkData, MembersInOrderCachedUntilAChangeAndReversed) {
    for (const bool combine : {false, true}) {
        SCOPED_TRACE(combine ? "compound" : "group");
        testsupport::ShapePtr owner(combine ? static_cast<CBaseShape*>(new CCombineShape()) : new CGroupShape());
        CBaseShape& c = *owner;
        tagMarkDataPar empty;
        EXPECT_TRUE(c.GetMarkData(empty, nullptr));
        EXPECT_TRUE(empty.IsEmpty());
        EXPECT_TRUE(SameRect(empty.rect, 0, 0, 0, 0));
        tagPOINTF first{};
        EXPECT_EQ(c.GetFlattenPathFirstPoint(first), -1);

        auto* a = new MarkProbe(1, {{0, 0}, {10, 0}});
        auto* b = new MarkProbe(2, {{0.5f, 5}, {4, 7.5f}});
        c.GetChildren() = {a, b, Poly({{0, 5}, {0, 8}}, 3)};
        ViewAt v;
        c.SetDocView(&v.doc, &v.view);
        tagMarkDataPar out;
        out.arrPaths.resize(4);
        out.bFlag = 1;
        tagMarkCtlData ctl;
        EXPECT_EQ(c.GetMarkData(out, &ctl), combine);
        EXPECT_TRUE(Unlocked(c));
        ASSERT_EQ(out.arrPaths.size(), 3u);
        EXPECT_EQ(out.arrPaths[0].nPenIndex, 1);
        EXPECT_EQ(out.arrPaths[2].nPenIndex, 3);
        ASSERT_EQ(out.arrPaths2.size(), 2u);
        EXPECT_EQ(out.arrPaths2[1].nPenIndex, 102);
        EXPECT_EQ(out.bFlag, 1);
        EXPECT_FALSE(a->sawControl);
        EXPECT_TRUE(SameRect(out.rect, 0, 8, 10, 8));  // a horizontal line counts too

        a->result = b->result = true;
        const int asked = combine ? 1 : 2;
        EXPECT_TRUE(c.GetMarkData(out, nullptr));
        EXPECT_EQ(a->markCalls, asked);
        EXPECT_TRUE(c.GetMarkData(out, nullptr));
        EXPECT_EQ(a->markCalls, asked);
        c.Move(1, 0);
        c.GetMarkData(out, nullptr);
        EXPECT_EQ(a->markCalls, asked + 1);
        c.Rotate(90, {0, 0});
        c.GetMarkData(out, nullptr);
        EXPECT_EQ(a->markCalls, asked + 2);
        ASSERT_EQ(out.arrPaths[2].arrPolylines.size(), 1u);
        const tagPOINTF end = out.arrPaths[2].arrPolylines[0].back();  // (1, 8) turned
        EXPECT_TRUE(Near(end.x, -8) && Near(end.y, 1)) << end.x << ", " << end.y;
        c.ClearMarkBuff();
        c.GetMarkData(out, nullptr);
        EXPECT_EQ(a->markCalls, asked + 3);

        c.SetReverseOrder(true);
        c.SetGetDataForce(true);
        c.GetMarkData(out, nullptr);
        ASSERT_EQ(out.arrPaths.size(), 3u);
        EXPECT_EQ(out.arrPaths[0].nPenIndex, 3);
        EXPECT_EQ(out.arrPaths2[0].nPenIndex, 102);
    }
}

TEST(GroupShape, LineModeMarksExportsAndTransformsItsLines) {
    CGroupShape* group = LineGroup({{2, {{0, 0}, {10, 0}}}, {3, {{0, 5}, {0, 9}, {4, 9}}}});
    ViewAt v;
    group->SetDocView(&v.doc, &v.view);
    group->SetCaption(L"a<b");

    tagMarkDataPar out;
    EXPECT_TRUE(group->GetMarkData(out, nullptr));
    ASSERT_EQ(out.arrPaths.size(), 2u);
    EXPECT_TRUE(out.arrPaths2.empty());
    EXPECT_EQ(out.arrPaths[1].nPenIndex, 3);
    ASSERT_EQ(out.arrPaths[1].arrPolylines.size(), 1u);
    EXPECT_EQ(out.arrPaths[1].arrPolylines[0].size(), 3u);
    EXPECT_TRUE(SameRect(out.rect, 0, 9, 10, 9));
    // Line mode rebuilds on every call and never appends to the caller's paths.
    group->vLines.pop_back();
    EXPECT_TRUE(group->GetMarkData(out, nullptr));
    EXPECT_EQ(out.arrPaths.size(), 1u);
    EXPECT_TRUE(Unlocked(*group));

    // Horizontal lines still pick: the flat box is widened below the line.
    EXPECT_EQ(group->IsMe({5, -0.5f}), 1);
    EXPECT_EQ(group->IsMe({5, 3}), 0);

    const std::string xml = testsupport::ExportXml(*group);
    EXPECT_EQ(xml,
              "<Group><PolyLine Name=\"a&lt;b\"><Point nSize=\"2\"><P x=\"0.000\" y=\"0.000\" z=\"0.000\"/>"
              "<P x=\"10.000\" y=\"0.000\" z=\"0.000\"/></Point></PolyLine></Group>");
    const std::vector<std::wstring> gcode = testsupport::ExportedLines(*group);
    ASSERT_FALSE(gcode.empty());
    EXPECT_EQ(gcode.back(), L"G01 X10.000 Y0.000 Z0.000 \n");

    // (Transforms, copies and a read back move and keep the lines as every
    // kind's points.)
    group->Mirror({5, 5}, 3);
    group->Zoom({0, 10}, 2, 1);
    // Snap points: the points, then the segment midpoints; they follow a move.
    std::vector<tagPOINTF> snaps;
    group->GetSnapPoint(snaps);
    ASSERT_EQ(snaps.size(), 3u);
    EXPECT_EQ(snaps[2], (tagPOINTF{10, 10}));
    group->Move(1, 0);
    snaps.clear();
    group->GetSnapPoint(snaps);
    EXPECT_EQ(snaps[2], (tagPOINTF{11, 10}));
    group->SetPen(7);  // (which every line takes, as every kind's marks do)

    // Conversion to polylines keeps pens and points.
    testsupport::ShapePtr polys(group->ToBezier());
    ASSERT_EQ(polys->GetChildren().size(), 1u);
    auto* poly = dynamic_cast<CPolyLine*>(polys->GetChildren()[0]);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->GetPenIndex(), 7);
    EXPECT_EQ(poly->arrPoint, group->vLines[0].arrPoint);
    delete group;
}

TEST(GroupShape, LineModeDrawsThroughTheView) {
    CGroupShape* group = LineGroup({{0, {{0, 0}, {10, 5}}}, {1, {{3, 3}}}});
    ViewAt v(2.0f);
    group->SetDocView(&v.doc, &v.view);
    RecordingCanvas canvas;
    CDC dc(&canvas);
    group->Draw(&dc, 0, 0, 0, 0);
    ASSERT_EQ(canvas.Count(), 1u);  // a one-point line draws nothing
    const CanvasRecord r = canvas.At(0);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_TRUE(Near(r.points[1].X, 20) && Near(r.points[1].Y, -10));
    delete group;
}

TEST(GroupShape, DynamicRelayoutScalesAndPlaces) {
    auto layout = [](int keep, int fix, int pos, Gdiplus::RectF last) {
        Owned owned;
        CGroupShape& g = *owned.group;
        g.GetChildren().push_back(Poly({{0, 0}, {10, 5}}));
        g.bDynaic = 1;
        g.bFixSizeX = 1;
        g.fSizeCX = 20;
        g.fSizeCY = 1;
        g.bKeepxySizeRate = keep;
        g.bFix = fix;
        g.fPosX = 100;
        g.fPosY = 50;
        g.nPos = pos;
        g.SetLastGroupShapeRect(last);
        g.ReInitGroupDynaic();
        Gdiplus::RectF r = testsupport::RectOf(g);
        return r;
    };
    const Gdiplus::RectF original(0, 5, 10, 5);
    // Width fixed with the aspect kept: both axes double, centred on the old centre.
    EXPECT_TRUE(SameRect(layout(1, 0, 8, original), -5, 7.5f, 20, 10));
    // Without the aspect only x scales; top-left stays.
    EXPECT_TRUE(SameRect(layout(0, 0, 2, original), 0, 5, 20, 5));
    // A fixed centre wins over the anchor.
    EXPECT_TRUE(SameRect(layout(0, 1, 2, original), 90, 52.5f, 20, 5));
    // Bottom right onto bottom right of another rectangle.
    EXPECT_TRUE(SameRect(layout(0, 0, 6, Gdiplus::RectF(50, 50, 30, 30)), 60, 25, 20, 5));
}

TEST(GroupShape, ConversionsTakeEveryChildAlong) {
    Owned owned;
    auto* circle = new CCircle();
    ASSERT_EQ(circle->InitCircle(0, 0, 0, 5), 0);
    owned.group->GetChildren() = {circle, Poly({{20, 0}, {30, 0}}, 3), new MarkProbe(2, {{1, 1}})};

    testsupport::ShapePtr polys(owned.group->ToPolyLine());
    ASSERT_EQ(polys->GetChildren().size(), 3u);
    auto* ring = dynamic_cast<CPolyLine*>(polys->GetChildren()[0]);
    ASSERT_NE(ring, nullptr);
    ASSERT_GT(ring->arrPoint.size(), 8u);  // on the circle, as every kind's conversions lie on its marks
    EXPECT_EQ(polys->GetChildren()[1]->GetShapeKind(), SHAPE_POLYLINE);
    EXPECT_NE(dynamic_cast<MarkProbe*>(polys->GetChildren()[2]), nullptr);
    Gdiplus::RectF r = polys->GetShapeRect();
    EXPECT_TRUE(SameRect(r, -5, 5, 35, 10, 0.05f));

    testsupport::ShapePtr curves(owned.group->ToBezier());
    ASSERT_EQ(curves->GetChildren().size(), 3u);
    EXPECT_EQ(curves->GetChildren()[0]->GetShapeKind(), SHAPE_BEZIER);
    EXPECT_EQ(curves->GetChildren()[1]->GetShapeKind(), SHAPE_POLYLINE);
}

TEST(GroupShape, ListingsAndShapeListCollection) {
    Owned owned;
    CGroupShape& outer = *owned.group;
    CPolyLine* p0 = Poly({{0, 0}, {1, 0}});
    CPolyLine* p1 = Poly({{0, 1}, {1, 1}});
    CPolyLine* p2 = Poly({{0, 2}, {1, 2}});
    CPolyLine* p3 = Poly({{0, 3}, {1, 3}});
    auto* inner = new CGroupShape();
    inner->GetChildren() = {p1, p2};
    auto* parts = new CCombineShape();
    parts->GetChildren() = {p3};
    outer.GetChildren() = {p0, inner, parts};

    std::vector<CBaseShape*> list;
    outer.GetBasicShapeList(list);
    EXPECT_EQ(list, (std::vector<CBaseShape*>{p0, p1, p2, p3}));
    EXPECT_EQ(outer.GetSourceIndexMap()[p2], 1);
    EXPECT_EQ(outer.GetSourceIndexMap()[p3], 2);
    outer.GetShapeListByTextName(list);
    EXPECT_EQ(list, (std::vector<CBaseShape*>{p0, p1, p2, parts}));

    // A lone nested group passes its own indices through.
    CGroupShape wrapper;
    wrapper.GetChildren() = {inner};
    std::vector<CBaseShape*> created;
    wrapper.GetBasicShapeList2(list, created);
    EXPECT_EQ(wrapper.GetSourceIndexMap()[p2], 1);
    EXPECT_TRUE(created.empty());
    wrapper.GetChildren().clear();

    // Line mode creates polylines, listed for the caller to free.
    CGroupShape* lines = LineGroup({{5, {{0, 0}, {1, 0}}}});
    lines->GetBasicShapeList2(list, created);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], list[0]);
    EXPECT_EQ(created[0]->GetPenIndex(), 5);
    delete created[0];
    lines->GetNewBasicShapeList(list);
    EXPECT_EQ(list.back(), lines);
    delete lines;

    // Children come before their parents, each with its parent's GUID; the
    // same whichever way the collection is started.
    for (CBaseShape* start : {static_cast<CBaseShape*>(nullptr), static_cast<CBaseShape*>(&outer)}) {
        std::list<CBaseShape*> saved;
        outer.SaveShapeChild(start, saved);
        EXPECT_EQ(saved, (std::list<CBaseShape*>{p0, p1, p2, inner, p3, parts, &outer}));
        EXPECT_EQ(p2->GetParentBaseID(), inner->GetBaseID());
        EXPECT_EQ(inner->GetParentBaseID(), outer.GetBaseID());
        EXPECT_EQ(p3->GetParentBaseID(), parts->GetBaseID());
    }
}
