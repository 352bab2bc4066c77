// Replays of the node-edit records on real polylines, curves and circles, of
// the whole-shape transform records on real polylines and on a spy that logs
// what it is asked to do, and of the records that swap the document's shape
// list, add or remove shapes, or replay stored parameters through a shape's
// setter.
#include <gtest/gtest.h>

#include <tuple>

#include "morvik/compose/combine.h"
#include "morvik/compose/group.h"
#include "morvik/core/bezier.h"
#include "morvik/history/undo_records.h"
#include "morvik/history/undo_records_list.h"
#include "morvik/history/undo_records_param.h"
#include "morvik/history/undo_records_transform.h"
#include "morvik/shapes/picture.h"
#include "morvik/shapes/screwline.h"
#include "tests/history/history_test_util.h"
#include "tests/support/desk.h"
#include "tests/support/every_kind.h"

namespace {

using Log = Journal;

// A shape of no kind that logs slants, flips and arc changes.
struct Spy : KindShape {
    Spy() : KindShape(SHAPE_NONE) {}
};

// Shapes listed only, not drawn in the view: what reaches the view comes
// from the records.
struct Desk : testsupport::Desk {
    using testsupport::Desk::Desk;
    template <class T>
    T* Add(T* shape) {
        AddShape(shape);
        return shape;
    }
    // A listed shape of the kind that logs, with a caption.
    KindShape* Add(CAD_SHAPE_TYPE kind = SHAPE_POLYLINE, const wchar_t* name = L"s") {
        auto* s = new KindShape(kind);
        s->SetCaption(name);
        return Add(s);
    }
    ShapeListSnapshot List() { return GetShapeList(); }
};

CPolyLine* Line(std::vector<tagPOINTF> pts) { return testsupport::Poly(std::move(pts)); }

void ExpectPoints(const CPolyLine* p, const std::vector<tagPOINTF>& want) {
    testsupport::ExpectPoints(p->arrPoint, want);
}

std::vector<tagPOINTF> Row(int n) {
    std::vector<tagPOINTF> pts;
    for (int i = 0; i < n; ++i) pts.push_back({static_cast<float>(i), 0.0f});
    return pts;
}

// Points are copied, never computed: they must come back exactly.
void ExpectExactly(const std::vector<tagPOINTF>& got, const std::vector<tagPOINTF>& want) {
    testsupport::ExpectPoints(got, want, 0.0f);
}

TEST(NodeRecords, RemovingTheEndOfAClosedPolylineIsUndoneClosed) {
    // The document hands the polyline's own records to the history.
    Desk doc;
    auto* ring = new CPolyLine();
    doc.AddShape(ring);
    ring->SetDocView(&doc, nullptr);
    const std::vector<tagPOINTF> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
    ring->arrPoint = square;
    ring->bClosed = 1;
    ring->RemovePoint(4);
    EXPECT_EQ(ring->bClosed, 0);  // its ends no longer meet
    doc.core.OnEditUndo();
    ExpectExactly(ring->arrPoint, square);
    EXPECT_EQ(ring->bClosed, 1);
    doc.core.OnEditRedo();
    EXPECT_EQ(ring->arrPoint.size(), 4u);
    EXPECT_EQ(ring->bClosed, 0);

    // Several points, the first among them; an open polyline stays open.
    int picked[] = {0, 2};
    ring->arrPoint = square;
    ring->bClosed = 1;
    ring->RemovePoint_Mutli(picked, 2);
    doc.core.OnEditUndo();
    ExpectExactly(ring->arrPoint, square);
    EXPECT_EQ(ring->bClosed, 1);
    ring->bClosed = 0;
    ring->RemovePoint(4);
    doc.core.OnEditUndo();
    EXPECT_EQ(ring->bClosed, 0);
}

// A drag is undone point for point; its redo comes back in the random undo runs.
TEST(NodeRecords, PolylineDragIsUndoneAndSkipsAShapeGone) {
    Desk d;
    auto* line = new CPolyLine();
    d.AddShape(line);
    line->arrPoint = {{0, 0}, {7, 7}, {2, 0}};
    auto* entries = new std::vector<stPolylineDragEntry>(1);
    (*entries)[0].after = {{1, {7, 7}}};
    (*entries)[0].before = {{1, {1, 0}}};
    (*entries)[0].id = line->GetBaseID();
    entries->push_back(stPolylineDragEntry{{}, {}, GUID{5, 5, 5, {}}});  // shape gone
    CUND_PolyLineDrag rec(entries);
    const int painted = d.view.GetInvalidateCount();
    rec.OnEditUndo(&d.core);
    ExpectExactly(line->arrPoint, Row(3));
    EXPECT_GT(d.view.GetInvalidateCount(), painted);
}

TEST(NodeRecords, CurveSegmentChangesAndDragsComeBack) {
    Desk d;
    auto* curve = new CBezierCurve();
    d.AddShape(curve);
    const BEZIER_4POINTF_DRAW s0 = testsupport::Line({0, 0}, {1, 0});
    const BEZIER_4POINTF_DRAW s1 = testsupport::Line({1, 0}, {2, 0});
    const BEZIER_4POINTF_DRAW x = testsupport::Line({1, 0}, {2, 1});
    curve->arrSegment = {s0, x};  // the edit turned s1 into x
    auto* changes = new std::vector<stBezierCurve>{stBezierCurve{{x}, {s1}, curve->GetBaseID()}};
    CUND_BezierChangeCurve change(changes);
    const int painted = d.view.GetInvalidateCount();
    // The segments come back in the random undo runs: no repaint of its own.
    change.OnEditUndo(&d.core);
    change.OnEditRedo(&d.core);
    EXPECT_EQ(d.view.GetInvalidateCount(), painted);

    auto* drag = new stBezierDragUndo;
    drag->ids = {curve->GetBaseID()};
    drag->posOld[0] = {1, s1};
    drag->posNew[0] = {1, x};
    for (int i = 1; i < 4; ++i) drag->posOld[i].nIndex = drag->posNew[i].nIndex = 99;
    drag->nCount = 9;  // more than the arrays hold: only four are used
    CUND_BezierDrag rec(drag);
    rec.OnEditUndo(&d.core);
    ASSERT_EQ(curve->arrSegment.size(), 2u);
    EXPECT_FLOAT_EQ(curve->arrSegment[1].p4.y, 0.0f);
    drag->nCount = 1;
    rec.OnEditRedo(&d.core);
    EXPECT_FLOAT_EQ(curve->arrSegment[1].p4.y, 1.0f);
    EXPECT_FLOAT_EQ(curve->arrSegment[0].p4.x, 1.0f);
}

TEST(NodeRecords, CircleRecordRestoresOnlyTheFirstCircle) {
    Desk d;
    auto* first = new CCircle();
    auto* second = new CCircle();
    for (CCircle* c : {first, second}) d.AddShape(c);
    first->Radius = second->Radius = 5.0;
    auto* p = new stCircleRDUndo;
    p->ids = {first->GetBaseID(), second->GetBaseID()};
    p->dataOld.Radius = 2.0;
    p->dataOld.arcPoints = {{2, 0}, {0, 2}};
    p->dataNew.Radius = 5.0;
    CUND_Circle_RD rec(p);
    rec.OnEditUndo(&d.core);
    EXPECT_DOUBLE_EQ(first->Radius, 2.0);
    ExpectExactly(first->arcPoints, {{2, 0}, {0, 2}});
    EXPECT_DOUBLE_EQ(second->Radius, 5.0);
    rec.OnEditRedo(&d.core);
    EXPECT_DOUBLE_EQ(first->Radius, 5.0);

    CUND_Circle_RD empty(new stCircleRDUndo);
    EXPECT_EQ(empty.OnEditUndo(&d.core), 1);
}

TEST(NodeRecords, CurveFormTakesTheReplacedShapesPlace) {
    Desk d;
    auto *a = new CPolyLine(), *shape = new CPolyLine(), *b = new CPolyLine();
    for (auto* s : {a, shape, b}) d.AddShape(s);
    auto* curve = new CBezierCurve();  // not yet listed: the record hands it over
    CUND_ToCurve rec(new stToCurveUndo{shape, curve, {}});
    rec.OnEditRedo(&d.core);
    EXPECT_EQ(d.GetShapeList(), (std::list<CBaseShape*>{a, curve, b}));
    rec.OnEditUndo(&d.core);
    EXPECT_EQ(d.GetShapeList(), (std::list<CBaseShape*>{a, shape, b}));
    rec.OnEditRedo(&d.core);
    // Once the curve form is gone from the list, undo finds nothing.
    d.DeleteSelShapeByUUID(curve->GetBaseID());
    rec.OnEditUndo(&d.core);
    EXPECT_EQ(d.GetShapeList(), (std::list<CBaseShape*>{a, b}));
}

TEST(TransformRecords, MoveTakesLinkedShapesAndSelectionFrameAlongOnlyForOneShape) {
    Desk d;
    CPolyLine* main = d.Add(Line({{0, 0}, {1, 1}}));
    CPolyLine* linked = d.Add(Line({{5, 5}}));
    CPolyLine* other = d.Add(Line({{9, 9}}));
    main->SetLinkFlag(true);
    main->GetLinkedIDs() = {linked->GetBaseID(), GUID{7, 0, 0, {}}};  // the second is gone
    d.SetSelectRect(Gdiplus::RectF(3, 4, 10, 20));
    d.core.m_vecLastShapeIDs = {other->GetBaseID()};

    CUND_Move one(new stMoveUndo{{main->GetBaseID()}, 2.0f, -1.0f});
    EXPECT_EQ(one.GetKind(), 6);
    EXPECT_EQ(one.OnEditUndo(&d.core), 1);
    ExpectPoints(main, {{-2, 1}, {-1, 2}});
    ExpectPoints(linked, {{3, 6}});
    Gdiplus::RectF frame;
    d.GetSelectRect(frame);
    EXPECT_FLOAT_EQ(frame.X, 1.0f);
    EXPECT_FLOAT_EQ(frame.Y, 5.0f);
    EXPECT_FLOAT_EQ(frame.Width, 10.0f);
    EXPECT_EQ(d.core.m_vecLastShapeIDs.size(), 1u);  // undo leaves the last touched shapes
    EXPECT_EQ(d.core.m_vecLastShapeIDs[0], other->GetBaseID());

    one.OnEditRedo(&d.core);
    ExpectPoints(main, {{0, 0}, {1, 1}});
    ExpectPoints(linked, {{5, 5}});
    EXPECT_EQ(d.core.m_vecLastShapeIDs, std::vector<GUID>{main->GetBaseID()});

    // With two shapes in the record the linked shape stays put.
    CUND_Move two(new stMoveUndo{{main->GetBaseID(), other->GetBaseID()}, 1.0f, 0.0f});
    two.OnEditUndo(&d.core);
    ExpectPoints(main, {{-1, 0}, {0, 1}});
    ExpectPoints(other, {{8, 9}});
    ExpectPoints(linked, {{5, 5}});
    EXPECT_GT(d.view.GetInvalidateCount(), 0);
}

TEST(TransformRecords, AlignMovesEachShapeByItsOwnDeltaAndSurvivesShortLists) {
    Desk d;
    CPolyLine* a = d.Add(Line({{0, 0}}));
    CPolyLine* b = d.Add(Line({{0, 0}}));
    CPolyLine* c = d.Add(Line({{0, 0}}));
    CUND_Align rec(new stAlignUndo{{a->GetBaseID(), GUID{1, 2, 3, {}}, b->GetBaseID(), c->GetBaseID()},
                                   {1, 50, 2, 99},
                                   {3, 50, 4}});  // no dy for c
    rec.OnEditRedo(&d.core);
    ExpectPoints(a, {{1, 3}});
    ExpectPoints(b, {{2, 4}});
    ExpectPoints(c, {{0, 0}});
    EXPECT_EQ(d.core.m_vecLastShapeIDs.size(), 4u);
    rec.OnEditUndo(&d.core);
    ExpectPoints(a, {{0, 0}});
    ExpectPoints(b, {{0, 0}});
}

TEST(TransformRecords, SlopeAppliesTheInverseOnUndo) {
    Desk d;
    Spy* s = d.Add(new Spy());
    CUND_Slope slope(new stSlopeUndo{{s->GetBaseID()}, {3, 4}, 0.0, -2.0});
    slope.OnEditUndo(&d.core);
    slope.OnEditRedo(&d.core);
    EXPECT_EQ(s->log, (Log{"S0,2@3,4", "S0,-2@3,4"}));

    // Both angles at once: the slant also scales by 1 - tan a tan b, which
    // undo takes back with it. Tangents 0.5 and 0.75 scale by 5/8; 1.2 and
    // 1.5 by -4/5, a half turn as well. A picture in the same record cannot
    // follow such a slant: it refuses it both ways and is not scaled or
    // turned by the undo either.
    testsupport::TempDir tmp("morvik-slope-undo");
    const std::string path = testsupport::AsymmetricBmp(tmp);
    auto saved = [](CBaseShape& shape) { return testsupport::SavedShape(shape); };
    for (const double tb : {0.75, 1.5}) {
        const double a = std::atan(tb == 0.75 ? 0.5 : 1.2);
        const double b = std::atan(tb);
        CPolyLine* q = d.Add(Line({{10, 0}, {3, 4}, {-2, 7}}));
        CPicture* pic = d.Add(new CPicture());
        pic->SetFilename(CString(std::wstring(path.begin(), path.end()).c_str()));
        ASSERT_EQ(pic->InitPicture(), 1);
        pic->Move(2.5f, -1.5f);
        const std::vector<uint8_t> picture = saved(*pic);
        q->Slope({3, 4}, a, b);
        EXPECT_EQ(pic->Slope({3, 4}, a, b), CBaseShape::kRefused);
        CUND_Slope both(new stSlopeUndo{{pic->GetBaseID(), q->GetBaseID()}, {3, 4}, a, b});
        both.OnEditUndo(&d.core);
        ExpectPoints(q, {{10, 0}, {3, 4}, {-2, 7}});
        EXPECT_FALSE(q->IsZoomAntiX() || q->IsZoomAntiY());
        EXPECT_EQ(saved(*pic), picture);
        both.OnEditRedo(&d.core);
        both.OnEditUndo(&d.core);
        ExpectPoints(q, {{10, 0}, {3, 4}, {-2, 7}});
        EXPECT_EQ(saved(*pic), picture);

        // A group or compound holding such a picture refuses the slant
        // whole, and its undo changes nothing either.
        for (CBaseShape* box : {static_cast<CBaseShape*>(new CGroupShape()), static_cast<CBaseShape*>(new CCombineShape())}) {
            d.Add(box);
            box->GetChildren() = {Line({{1, 2}, {6, -3}}), pic->Clone()};
            auto savedAll = [&saved](CBaseShape& shape) {
                std::vector<uint8_t> bytes = saved(shape);
                for (CBaseShape* member : shape.GetChildren()) {
                    const std::vector<uint8_t> more = saved(*member);
                    bytes.insert(bytes.end(), more.begin(), more.end());
                }
                return bytes;
            };
            const std::vector<uint8_t> before = savedAll(*box);
            EXPECT_EQ(box->Slope({3, 4}, a, b), CBaseShape::kRefused);
            EXPECT_EQ(savedAll(*box), before);
            CUND_Slope whole(new stSlopeUndo{{box->GetBaseID()}, {3, 4}, a, b});
            whole.OnEditUndo(&d.core);
            whole.OnEditRedo(&d.core);
            whole.OnEditUndo(&d.core);
            EXPECT_EQ(savedAll(*box), before);
        }
    }
}

// A factor of zero cannot be taken back: the record leaves the shape. Shapes
// held directly are scaled whether or not the document lists them.
TEST(TransformRecords, ResizeByZeroLeavesTheShapeAndHeldShapesAreScaledUnlisted) {
    Desk d;
    CPolyLine* main = d.Add(Line({{0, 0}, {4, 2}}));
    CUND_Resize flat(new stResizeUndo{{main->GetBaseID()}, {0, 0}, 0.0f, 1.0f});
    flat.OnEditUndo(&d.core);
    ExpectPoints(main, {{0, 0}, {4, 2}});
    flat.OnEditRedo(&d.core);
    ExpectPoints(main, {{0, 0}, {4, 2}});

    CPolyLine loose;
    loose.arrPoint = {{2, 2}};
    stResizeShapesUndo held{{&loose}, {0, 0}, 2.0f, 4.0f};
    {
        CUNDO_Resize direct(&held);
        direct.OnEditUndo(&d.core);
    }  // the payload is only forgotten
    ExpectPoints(&loose, {{1, 0.5f}});
    EXPECT_EQ(held.shapes.size(), 1u);
}

// A curve's box is measured on its flattened path: the undo must scale it
// back about the point the resize used, not one worked out from the boxes
// after it. Oracle: the curve's saved bytes before the resize.
TEST(TransformRecords, ResizeLinkedToACurveIsUndoneToTheSavedBytes) {
    for (const auto& [withLine, sx, sy] : {std::tuple{true, 4.0f, -1.0f}, std::tuple{false, 2.0f, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << sx << ", " << sy);
        Desk d;
        auto* curve = d.Add(new CBezierCurve());
        if (withLine) curve->arrSegment.push_back(testsupport::Line({-38.5f, 1.25f}, {26.5f, 47.5f}));
        curve->arrSegment.push_back(
            testsupport::Cubic({26.5f, 47.5f}, {-10.0f, -18.75f}, {-9.75f, -19.75f}, {38.0f, -19.25f}));
        CPolyLine* main = d.Add(Line({{-8.25f, 47.5f}, {-45.0f, -47.25f}}));
        main->SetLinkFlag(true);
        main->GetLinkedIDs() = {curve->GetBaseID()};
        for (CBaseShape* shape : {static_cast<CBaseShape*>(curve), static_cast<CBaseShape*>(main)})
            shape->SetDocView(&d, &d.view);
        auto saved = [](CBaseShape& shape) { return testsupport::SavedShape(shape, true); };
        const std::vector<uint8_t> before = saved(*curve);
        const tagPOINTF ref{40.5f, -2.25f};
        Gdiplus::RectF m, l;
        main->GetRectangle(m);
        curve->GetRectangle(l);
        main->Zoom(ref, sx, sy);
        curve->Zoom({l.X - m.X + ref.x, l.Y - m.Y + ref.y}, sx, sy);
        CUND_Resize rec(new stResizeUndo{{main->GetBaseID()}, ref, sx, sy});
        rec.OnEditUndo(&d.core);
        EXPECT_TRUE(saved(*curve) == before);
    }
}

TEST(TransformRecords, MirrorUndoRestoresTheFlagRedoPutsItBack) {
    Desk d;
    Spy* zero = d.Add(new Spy());
    Spy* three = d.Add(new Spy());
    three->SetMirrorFlag(3);
    CUND_Mirror rec(new stMirrorUndo{{zero->GetBaseID(), three->GetBaseID()}, {0, 0}, 1});
    rec.OnEditUndo(&d.core);
    // The flag after the mirror, with the mirror's axis taken back off.
    EXPECT_EQ(zero->GetMirrorFlag(), 1);
    EXPECT_EQ(three->GetMirrorFlag(), 2);
    EXPECT_EQ(d.core.m_vecLastShapeIDs.size(), 2u);
    // Redo gives back the flags the shapes had after the mirror, so the
    // flag keeps matching the geometry however often it is replayed.
    rec.OnEditRedo(&d.core);
    EXPECT_EQ(zero->GetMirrorFlag(), 0);
    EXPECT_EQ(three->GetMirrorFlag(), 3);
    rec.OnEditUndo(&d.core);
    EXPECT_EQ(zero->GetMirrorFlag(), 1);
    rec.OnEditRedo(&d.core);
    EXPECT_EQ(zero->GetMirrorFlag(), 0);
    EXPECT_EQ(zero->log, (Log{"M1@0,0", "M1@0,0", "M1@0,0", "M1@0,0"}));
    EXPECT_EQ(CUND_Mirror::UndoneMirrorFlag(1, 2), 3);

    // A record that holds its shapes mirrors them back itself.
    CPolyLine* p = d.Add(Line({{1, 5}}));
    stMirrorShapesUndo held{{p}, {3, 0}, 1};
    CUNDO_Mirror direct(&held);
    direct.OnEditUndo(&d.core);
    ExpectPoints(p, {{5, 5}});
}

TEST(TransformRecords, ArcAndPathDirectionAreReplayedWithoutFlips) {
    Desk d;
    d.SetSelectRect(Gdiplus::RectF(0, 0, 0, 0));
    Spy* s = d.Add(new Spy());
    s->SetMirrorFlag(1);
    CUND_Arc arc(new stArcUndo{{s->GetBaseID()}, 30, 60, 10, 20});
    arc.OnEditUndo(&d.core);
    arc.OnEditRedo(&d.core);
    EXPECT_EQ(s->log, (Log{"M1@0,0", "A10,20", "M1@0,0", "M1@0,0", "A30,60", "M1@0,0"}));

    CPolyLine* p = d.Add(Line({{0, 0}, {1, 0}, {2, 3}}));
    CUND_SortPath rev(new stSortPathUndo{{p->GetBaseID(), GUID{9, 9, 9, {}}}});
    rev.OnEditUndo(&d.core);
    ExpectPoints(p, {{2, 3}, {1, 0}, {0, 0}});
    EXPECT_TRUE(p->IsAntiPath());
    rev.OnEditRedo(&d.core);
    ExpectPoints(p, {{0, 0}, {1, 0}, {2, 3}});
    EXPECT_FALSE(p->IsAntiPath());
}

TEST(TransformRecords, EmptyRecordsAndMissingCoreDoNothing) {
    CUND_PolyLineAddDel addDel;
    EXPECT_EQ(addDel.GetKind(), 7);
    EXPECT_EQ(addDel.OnEditUndo(nullptr), 1);
    CUND_Move move;
    CUND_Resize resize;
    CUND_Arc arc;
    EXPECT_EQ(move.OnEditUndo(nullptr), 1);
    EXPECT_EQ(resize.OnEditRedo(nullptr), 1);
    EXPECT_EQ(arc.OnEditUndo(nullptr), 1);
    CUND_Rotate rot(new stRotateUndo{{GUID{1, 0, 0, {}}}, {0, 0}, 5});
    EXPECT_EQ(rot.OnEditUndo(nullptr), 1);
}

class FrameSpy : public CBaseFrame {
public:
    FrameSpy() { CBaseFrame::SetMainFrame(this); }
    ~FrameSpy() override { CBaseFrame::SetMainFrame(nullptr); }
    BOOL RefreshPanels(BOOL all) override {
        refreshed += all ? 1 : 0;
        return TRUE;
    }
    int refreshed = 0;
};

// A shape that counts refills.
class FillSpy : public KindShape {
public:
    using KindShape::KindShape;
    int fills = 0;

protected:
    void DoFillShape(const FILLED_PARS&) override { ++fills; }
};

// A text stand-in that sums the moves it is asked for.
class Mover : public KindShape {
public:
    Mover() : KindShape(SHAPE_FONTS) {}
    tagPOINTF moved{0, 0};
    int moves = 0;

protected:
    int DoMove(float dx, float dy) override {
        moved.x += dx;
        moved.y += dy;
        ++moves;
        return 1;
    }
};

TEST(ListRecords, SnapshotSwapsAlternateBetweenTheSameObjects) {
    Desk d;
    KindShape *a = d.Add(), *b = d.Add(), *c = d.Add();
    ShapeListSnapshot before = d.List();
    d.DeleteSelShapeByUUID(b->GetBaseID());  // the deletion itself
    auto* rec = new CUND_Delete(new stListSwapUndo{before, d.List()});
    d.core.AddUndoItem(rec);
    d.core.OnEditUndo();
    EXPECT_EQ(d.List(), (ShapeListSnapshot{a, b, c}));
    d.core.OnEditRedo();
    EXPECT_EQ(d.List(), (ShapeListSnapshot{a, c}));
    d.core.OnEditUndo();
    EXPECT_EQ(d.List(), (ShapeListSnapshot{a, b, c}));

    // Destroy, then the destructor: the payload is freed once.
    auto* del = new CUND_Delete(new stListSwapUndo{before, before});
    del->Destroy();
    EXPECT_TRUE(del->m_pData->before.empty() && del->m_pData->after.empty());
    delete del;
    auto* drag = new CUND_DragDrop(new stDragDropUndo{before, before, {}, {}});
    drag->Destroy();
    EXPECT_EQ(drag->m_pData, nullptr);
    EXPECT_EQ(drag->OnEditUndo(&d.core), 1);  // nothing left to replay
    delete drag;
    auto* arr = new CUND_Array(new stListSwapExUndo{before, before, {nullptr}, 5});
    arr->Destroy();
    delete arr;
}

TEST(ListRecords, ClosingStepsDifferByRecord) {
    Desk d;
    FrameSpy frame;
    KindShape *a = d.Add(), *b = d.Add();
    ShapeListSnapshot ab{a, b}, ba{b, a};

    CUND_DragDrop drag(new stDragDropUndo{ab, ba, {b}, {}});
    const int invalidated = d.view.GetInvalidateCount();
    drag.OnEditUndo(&d.core);
    EXPECT_EQ(d.List(), ab);
    EXPECT_EQ(b->IsSelected(), 1);
    EXPECT_EQ(a->IsSelected(), 0);
    EXPECT_EQ(frame.refreshed, 1);
    EXPECT_EQ(d.view.GetInvalidateCount(), invalidated);  // no invalidation

    CUND_BestPath best(new stListSwapUndo{ab, ba});
    best.OnEditRedo(&d.core);
    EXPECT_EQ(d.List(), ba);
    EXPECT_EQ(frame.refreshed, 2);

    CUND_Array arr(new stListSwapExUndo{ab, ba, {}, 0});
    arr.OnEditUndo(&d.core);
    EXPECT_EQ(d.Told(), Journal{"list"});

    CUND_Group group(new stListSwapExUndo{ab, ba, {}, 0});
    EXPECT_EQ(group.m_nVectorFile, 0);
    group.SetVectorFile();
    EXPECT_EQ(group.m_nVectorFile, 1);
    const int before = d.view.GetInvalidateCount();
    group.OnEditRedo(&d.core);
    EXPECT_EQ(d.view.GetInvalidateCount(), before + 2);  // invalidate, then redraw now
    group.OnEditUndo(&d.core);
    EXPECT_EQ(d.view.GetInvalidateCount(), before + 3);
}

TEST(ListRecords, CreationAndPasteTakeShapesOffAndAppendThemAgain) {
    Desk d;
    KindShape* old = d.Add();
    KindShape* made = d.Add();
    CUND_Create create(made);
    create.OnEditUndo(&d.core);
    EXPECT_EQ(d.List(), (ShapeListSnapshot{old}));
    EXPECT_FALSE(made->GetCaption().IsEmpty());  // still alive
    create.OnEditRedo(&d.core);
    create.OnEditRedo(&d.core);  // a second redo does not list it twice
    EXPECT_EQ(d.List(), (ShapeListSnapshot{old, made}));
    EXPECT_EQ(d.core.m_vecLastShapeIDs, std::vector<GUID>{made->GetBaseID()});

    KindShape *p1 = d.Add(), *p2 = d.Add(), *p3 = d.Add();
    CUND_Paste paste(new std::vector<CBaseShape*>{p1, p2, p3});
    paste.OnEditUndo(&d.core);
    EXPECT_EQ(d.List(), (ShapeListSnapshot{old, made}));
    KindShape* later = d.Add();
    paste.OnEditRedo(&d.core);
    EXPECT_EQ(d.List(), (ShapeListSnapshot{old, made, later, p1, p2, p3}));
}

TEST(ListRecords, MemberGoesBackIntoGroupsAndCompoundsOnly) {
    Desk d;
    // The document frees the members of its containers.
    KindShape* group = d.Add(SHAPE_GROUP);
    auto* kept = new KindShape;
    auto* member = new KindShape;
    group->GetChildren() = {kept};
    CUND_UnEditPointDelShapeFromCombine rec(new stCombineMemberUndo{group, member});
    rec.OnEditUndo(&d.core);
    rec.OnEditUndo(&d.core);  // never listed twice
    EXPECT_EQ(group->GetChildren(), (std::vector<CBaseShape*>{kept, member}));
    rec.OnEditRedo(&d.core);
    EXPECT_EQ(group->GetChildren(), std::vector<CBaseShape*>{kept});

    KindShape* compound = d.Add(SHAPE_COMBINE);
    CUND_UnEditPointDelShapeFromCombine rec2(new stCombineMemberUndo{compound, member});
    rec2.OnEditUndo(&d.core);
    EXPECT_EQ(compound->GetChildren(), std::vector<CBaseShape*>{member});

    KindShape* plain = d.Add(SHAPE_RECTANGLE);
    CUND_UnEditPointDelShapeFromCombine rec3(new stCombineMemberUndo{plain, member});
    const int before = d.view.GetInvalidateCount();
    rec3.OnEditUndo(&d.core);
    EXPECT_TRUE(plain->GetChildren().empty());
    EXPECT_EQ(d.view.GetInvalidateCount(), before + 1);
}

TEST(ListRecords, UngroupRefillsNonTextShapes) {
    Desk d;
    auto* shape = new FillSpy(SHAPE_POLYLINE);
    auto* text = new FillSpy(SHAPE_FONTS);
    d.AddShape(shape);
    d.AddShape(text);
    CUND_Ungroup rec(new stUngroupUndo{{shape, text}, {}, {shape, text, nullptr}});
    rec.OnEditRedo(&d.core);
    EXPECT_TRUE(d.List().empty());
    rec.OnEditUndo(&d.core);
    EXPECT_EQ(d.List().size(), 2u);
    EXPECT_EQ(shape->fills, 1);
    EXPECT_EQ(text->fills, 0);
}

struct OwnedThing : CObject {
    explicit OwnedThing(bool& gone) : m_gone(gone) {}
    ~OwnedThing() override { m_gone = true; }
    bool& m_gone;
};

TEST(ListRecords, RecordsReleaseOnlyWhatTheDocumentDoesNotOwn) {
    bool gone = false;
    { CUND_OpenORZ open(new stOpenORZUndo{{}, {}, {}, new OwnedThing(gone)}); }
    EXPECT_TRUE(gone);

    Desk d;
    KindShape* before = d.Add(SHAPE_POLYLINE, L"old");
    auto* line = new KindShape(SHAPE_SCREWLINE);
    line->SetCaption(L"spiral");
    d.AddShape(line);
    {
        // The spiral line is in the document's list: the document frees it.
        CUND_Screw screw(new stScrewUndo{{before}, {line}, before, line});
        screw.OnEditUndo(&d.core);
        screw.OnEditRedo(&d.core);
        EXPECT_EQ(d.Told(), (Journal{"list", "param:old", "list", "param:spiral"}));
    }
    EXPECT_EQ(d.List(), ShapeListSnapshot{line});
    // One that never reached a snapshot is the record's to release (the
    // leak checker would report it otherwise).
    { CUND_Screw screw(new stScrewUndo{{}, {}, nullptr, new KindShape(SHAPE_SCREWLINE)}); }

    // Several fills at once: unlisted filled shapes are released once even
    // when two entries name the same one; listed ones stay with the document.
    auto* loose = new KindShape(SHAPE_FILLED);
    auto* payload = new stMultiFillUndo;
    payload->vecFill = {new stFillUndo, new stFillUndo, new stFillUndo, nullptr};
    payload->vecFill[0]->pFilled = loose;
    payload->vecFill[1]->pFilled = loose;
    payload->vecFill[2]->pFilled = line;
    payload->vecFill[2]->after = {line};
    payload->vecText = {new stFontFillUndo};
    payload->vecRefill = {new stSetFillUndo};
    { CUND_MutliFill multi(payload); }
    EXPECT_EQ(line->GetShapeKind(), SHAPE_SCREWLINE);  // still alive
}

TEST(ParamRecords, FillAndSpiralRecordsNotify) {
    Desk d;
    KindShape* a = d.Add(SHAPE_POLYLINE, L"a");
    KindShape* filled = d.Add(SHAPE_FILLED, L"fill");
    stFillUndo* p = new stFillUndo;
    p->before = {a};
    p->after = {a, filled};
    p->pFilled = filled;
    CUND_Fill fill(p);
    EXPECT_EQ(fill.GetKind(), 18);
    fill.OnEditUndo(&d.core);
    EXPECT_EQ(d.List(), ShapeListSnapshot{a});
    fill.OnEditRedo(&d.core);
    EXPECT_EQ(d.List(), (ShapeListSnapshot{a, filled}));
    // A spiral's replays tell the document too; its parameters themselves
    // come back in the random undo runs.
    auto* screw = d.Add(new CScrewLine());
    screw->SetCaption(L"spiral");
    CUND_SetScrew spiral(new stSetScrewUndo{{}, {}, screw});
    spiral.OnEditUndo(&d.core);
    spiral.OnEditRedo(&d.core);
    EXPECT_EQ(d.Told(), (Journal{"list", "fillundone:fill", "list", "param:fill", "list", "param:spiral", "list",
                                 "param:spiral"}));

    CUND_MutliFill empty;
    EXPECT_EQ(empty.OnEditUndo(&d.core), 1);
    EXPECT_EQ(empty.OnEditRedo(&d.core), 1);
    EXPECT_EQ(empty.GetKind(), 34);
}

TEST(ParamRecords, TextContentMovesOnlyWhenItsFirstStringStayed) {
    Desk d(Desk::kHost);
    HWND first = reinterpret_cast<HWND>(0x31);
    d.m_hNotifyWnd[0] = first;
    auto* text = new Mover();
    auto* second = new Mover();
    d.AddShape(text);
    d.AddShape(second);
    auto make = [&](const wchar_t* oldFirst) {
        auto* p = new stFontsUndo;
        p->ids = {text->GetBaseID(), second->GetBaseID()};
        p->strOldFirst = oldFirst;
        p->strNewFirst = L"ABC";
        p->ptOld = {1, 2};
        p->ptNew = {4, 6};
        return p;
    };

    CUND_Fonts same(make(L"ABC"));
    EXPECT_EQ(same.GetKind(), 28);
    same.OnEditUndo(&d.core);
    EXPECT_FLOAT_EQ(text->moved.x, -3.0f);
    EXPECT_FLOAT_EQ(text->moved.y, -4.0f);
    same.OnEditRedo(&d.core);
    EXPECT_FLOAT_EQ(text->moved.x, 0.0f);
    EXPECT_FLOAT_EQ(text->moved.y, 0.0f);
    EXPECT_EQ(text->moves, 2);
    EXPECT_EQ(second->moves, 0);  // only the first GUID is used
    EXPECT_EQ(d.core.m_vecLastShapeIDs.size(), 2u);
    auto sent = d.host->Messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].wnd, first);
    EXPECT_EQ(sent[0].lParam, reinterpret_cast<LPARAM>(text));

    CUND_Fonts changed(make(L"XYZ"));
    changed.OnEditUndo(&d.core);
    EXPECT_EQ(text->moves, 2);

    CUND_Fonts none(new stFontsUndo);
    EXPECT_EQ(none.OnEditUndo(&d.core), 1);
}

TEST(ParamRecords, PictureParametersComeBackAndMissingShapesAreReported) {
    Desk d(Desk::kHost);
    HWND w0 = reinterpret_cast<HWND>(0x41), w1 = reinterpret_cast<HWND>(0x42);
    d.m_hNotifyWnd[0] = w0;
    d.m_hNotifyWnd[1] = w1;
    auto* pic = new CPicture();
    d.AddShape(pic);
    auto* p = new stPictureUndo;
    p->ids = {GUID{3, 3, 3, {}}, pic->GetBaseID()};
    p->parOld.nDpiX = 150;
    p->parNew.nDpiX = 600;
    CUND_Picture rec(p);
    EXPECT_EQ(rec.GetKind(), 0);

    EXPECT_EQ(rec.OnEditUndo(&d.core), 0);
    PICTURE_PAR now;
    pic->GetPicture(now);
    EXPECT_EQ(now.nDpiX, 150);
    auto boxes = d.host->MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Can't found shape by id");
    auto sent = d.host->Messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].wnd, w0);
    EXPECT_EQ(sent[1].wnd, w1);
    EXPECT_EQ(sent[1].wParam, 1u);

    d.host->ClearRecords();
    const int painted = d.view.GetInvalidateCount();
    EXPECT_EQ(rec.OnEditRedo(&d.core), 0);
    pic->GetPicture(now);
    EXPECT_EQ(now.nDpiX, 600);
    sent = d.host->Messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].wnd, w0);
    EXPECT_EQ(sent[0].wParam, 0u);
    EXPECT_EQ(d.view.GetInvalidateCount(), painted);
}

}  // namespace
