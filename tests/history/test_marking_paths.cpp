// The drags and records of the path and standard shapes call their host with
// no shape's event held: a host whose every hook draws the shape on the
// calling thread and then waits for a UI thread to take its event neither
// aborts nor deadlocks, and undo and redo still put the shape back.
#include <gtest/gtest.h>

#include <vector>

#include "morvik/core/bezier.h"
#include "morvik/core/polyline.h"
#include "morvik/history/undo_polygon.h"
#include "morvik/history/undo_records.h"
#include "morvik/shapes/circle.h"
#include "morvik/shapes/polygon.h"
#include "morvik/shapes/rectangle.h"
#include "tests/history/hook_doc.h"
#include "tests/support/shape_support.h"

namespace {

using testsupport::Cubic;
using testsupport::Flattened;

using PaintingDoc = history_test::HookDoc;

struct Row {
    const char* name;
    CBaseShape* (*make)();
    // The edit; true when it left a record in the history.
    bool (*edit)(CBaseShape*, PaintingDoc&);
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

template <class S>
S* As(CBaseShape* s) {
    return static_cast<S*>(s);
}
CBaseShape* Curve() {
    auto* c = new CBezierCurve;
    c->arrSegment = {Cubic({0, 0}, {1.5f, 6}, {6, 7.2f}, {7, 1}), Cubic({7, 1}, {8, -4}, {13, -3}, {14.5f, 2.5f}),
                     Cubic({14.5f, 2.5f}, {15, 6}, {18, 7}, {21, 3.5f}, 1)};
    return c;
}
CBaseShape* Line() { return testsupport::Poly({{-3, 1}, {4, 6.5f}, {9, 2}, {15, 7.3f}, {19, -2}}); }
CBaseShape* Polygon() {
    auto* p = new CPolygon;
    p->InitPolygon({-3, 14, 12, 11}, 5);
    return p;
}
CBaseShape* Rectangle() {
    auto* r = new CRectangle;
    r->InitRectangle({-4, 9, 13, 7});
    r->Rotate(23.0, {1, 2});
    return r;
}
CBaseShape* Circle() {
    auto* c = new CCircle;
    c->InitCircle(2, 3, 0, 5);
    return c;
}
SCircleData DataOf(CCircle* c) { return {c->startDeg, c->Radius, c->arcPoints}; }

const Row kRows[] = {
    {"PolygonVertexDrag", Polygon,
     [](CBaseShape* s, PaintingDoc&) {
         std::vector<tagPOINTF> pick{{3, 14}};
         EXPECT_EQ(s->GetEditPoint(pick), 1);
         As<CPolygon>(s)->CalculateModify({4.3f, 16.1f});
         return s->ModifyEditPoint(0, {4.3f, 16.1f}) == 0;
     }},
    {"RectangleRoundedCorner", Rectangle,
     [](CBaseShape* s, PaintingDoc&) {
         As<CRectangle>(s)->perR1 = 35;
         return s->ModifyEditPoint(0, {}) == 0;
     }},
    {"CurveNodeDrag", Curve,
     [](CBaseShape* s, PaintingDoc&) {
         As<CBezierCurve>(s)->SetEditType(0);
         return s->ModifyEditPoint(1, {6.3f, 1.7f}) == 0;
     }},
    {"CurveInsertPoint", Curve,
     [](CBaseShape* s, PaintingDoc&) { return As<CBezierCurve>(s)->InsertPoint(1, {11, -2}, 1, 1) == 1; }},
    {"CurveDeletePoint", Curve, [](CBaseShape* s, PaintingDoc&) { return As<CBezierCurve>(s)->DeletePoint({1}) == 1; }},
    {"CurveSegmentToLine", Curve,
     [](CBaseShape* s, PaintingDoc&) {
         As<CBezierCurve>(s)->arrClickPoint = {{7, 1}};
         return As<CBezierCurve>(s)->ModifyToLine(true) == 1;
     }},
    {"CurveDragRecord", Curve,
     [](CBaseShape* s, PaintingDoc& doc) {
         auto* data = new stBezierDragUndo{{s->GetBaseID()}, {}, {}, 1};
         data->posOld[0] = {1, As<CBezierCurve>(s)->arrSegment[1]};
         data->posNew[0] = {1, Cubic({7, 1}, {9, -6}, {12, -1}, {14.5f, 2.5f})};
         As<CBezierCurve>(s)->DoDrag(1, data->posNew);
         doc.core.AddUndoItem(new CUND_BezierDrag(data));
         return true;
     }},
    {"CurveNodeReplay", Curve,
     [](CBaseShape* s, PaintingDoc&) {
         const tagPOINTF four[4] = {{0, 0}, {2, 5}, {9, -3}, {14.5f, 2.5f}};
         As<CBezierCurve>(s)->AddDelPoint(0, {1, As<CBezierCurve>(s)->arrSegment[1]}, {}, four);
         return false;
     }},
    {"PolylineInsertPoint", Line,
     [](CBaseShape* s, PaintingDoc&) { return As<CPolyLine>(s)->InsertPoint(2, {6, 9}) == 0; }},
    {"PolylineRemovePoint", Line, [](CBaseShape* s, PaintingDoc&) { return As<CPolyLine>(s)->RemovePoint(3) == 0; }},
    {"PolylineRemovePoints", Line,
     [](CBaseShape* s, PaintingDoc&) {
         int which[] = {1, 3};
         return As<CPolyLine>(s)->RemovePoint_Mutli(which, 2) == 0;
     }},
    {"PolylinePointDrag", Line,
     [](CBaseShape* s, PaintingDoc&) { return As<CPolyLine>(s)->ModifyEditPoint(2, {8.5f, -1.3f}, false) == 0; }},
    {"PolylineSegmentDrag", Line,
     [](CBaseShape* s, PaintingDoc&) { return As<CPolyLine>(s)->ModifyEditLine(2, 1.5, -0.7) == 0; }},
    {"PolylineMerge", Line,
     [](CBaseShape* s, PaintingDoc& doc) { return As<CPolyLine>(s)->MergerEditPoint(false, &doc) == 1; }},
    {"CircleRadiusRecord", Circle,
     [](CBaseShape* s, PaintingDoc& doc) {
         auto* data = new stCircleRDUndo{{s->GetBaseID()}, DataOf(As<CCircle>(s)), {}};
         As<CCircle>(s)->InitCircle(2, 3, 0, 7.5f);
         data->dataNew = DataOf(As<CCircle>(s));
         doc.core.AddUndoItem(new CUND_Circle_RD(data));
         return true;
     }},
    {"PolygonSidesRecord", Polygon,
     [](CBaseShape* s, PaintingDoc& doc) {
         auto* data = new stPolygonBorder{s->GetBaseID(), {}, {-1, 17, 9, 13}, 5, 7};
         s->GetRectangle(data->rcOld);
         CUND_Polygon_Border::ApplyFrame(As<CPolygon>(s), data->rcNew, 7);
         doc.core.AddUndoItem(new CUND_Polygon_Border(data));
         return true;
     }},
    {"ToCurveRecord", Line,
     [](CBaseShape* s, PaintingDoc& doc) {
         CBaseShape* curve = s->ToBezier();
         curve->Move(2.5f, -1.5f);
         doc.AdoptShape(curve);
         doc.GetShapeList().front() = curve;
         doc.core.AddUndoItem(new CUND_ToCurve(new stToCurveUndo{s, curve, {}}));
         return true;
     }},
};

class HostCallsOfPathEdits : public ::testing::TestWithParam<Row> {};

TEST_P(HostCallsOfPathEdits, FindTheShapeFreeAndUndoAndRedoPutItBack) {
    PaintingDoc doc;
    CBaseShape* shape = GetParam().make();
    doc.AddShape(shape);
    shape->SetDocView(&doc, &doc.view);
    doc.probe.shapes = {shape};
    auto outline = [&doc] { return Flattened(*doc.GetShapeList().front(), 0.05f); };
    const std::vector<tagPOINTF> before = outline();
    const bool recorded = GetParam().edit(shape, doc);
    const std::vector<tagPOINTF> after = outline();
    EXPECT_GT(doc.probe.calls, 0);
    if (recorded) {
        ASSERT_EQ(doc.core.IsAbleToUndo(), 1);
        EXPECT_GT(testsupport::Dist(before.back(), after.back()) + std::abs(double(before.size()) - after.size()) +
                      testsupport::Dist(before[before.size() / 2], after[after.size() / 2]),
                  1e-3);
        doc.core.OnEditUndo();
        testsupport::ExpectPoints(outline(), before, 1e-3f);
        doc.core.OnEditRedo();
        testsupport::ExpectPoints(outline(), after, 1e-3f);
    }
    EXPECT_EQ(doc.probe.free, doc.probe.calls);
}

INSTANTIATE_TEST_SUITE_P(Edits, HostCallsOfPathEdits, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
