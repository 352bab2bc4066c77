// Shapes meeting each other and the canvas: conversions between
// polylines and curves, where a drawn polyline lands on the device, and numbers
// that are not finite or overflow float against every path shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "morvik/core/bezier.h"
#include "morvik/core/exportsink.h"
#include "morvik/core/markdata.h"
#include "morvik/core/points.h"
#include "morvik/core/polyline.h"
#include "morvik/core/shapelist.h"
#include "morvik/core/srifile.h"
#include "morvik/platform/gdi/dc.h"
#include "morvik/platform/gdi/recording_canvas.h"
#include "morvik/platform/halder/basedoc.h"
#include "morvik/history/undo_records.h"
#include "morvik/shapes/polygon.h"
#include "morvik/shapes/rectangle.h"
#include "morvik/shapes/screwline.h"
#include "tests/support/every_kind.h"
#include "tests/support/shape_support.h"
#include "tests/support/temp_dir.h"

TEST(ShapeConversion, PolylineToCurveAndBackKeepsEveryPoint) {
    CPolyLine poly;
    poly.arrPoint = {{0, 0}, {10, 0}, {10, 5}, {3, 7}};
    poly.ClosePloyLine();
    poly.SetPen(6);
    // Every conversion marks with the source's pen.
    auto markPen = [](CBaseShape& s) {
        tagMarkDataPar md;
        s.SetGetDataForce(true);
        return s.GetMarkData(md, nullptr) && md.arrPaths.size() == 1 ? md.arrPaths[0].nPenIndex : -1;
    };
    CScrewLine spiral;
    spiral.arrPoint = poly.arrPoint;
    spiral.SetPen(9);
    const std::pair<CBaseShape*, int> made[] = {{poly.ToBezier(), 6}, {poly.ToBezierEx(0), 6}, {spiral.ToBezier(), 9}};
    for (const auto& [shape, pen] : made) {
        std::unique_ptr<CBaseShape> own(shape);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(markPen(*shape), pen);
        std::unique_ptr<CBaseShape> back(shape->ToPolyLine());
        EXPECT_EQ(markPen(*back), pen);
    }
    std::unique_ptr<CBaseShape> curveShape(poly.ToBezier());
    auto* curve = dynamic_cast<CBezierCurve*>(curveShape.get());
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->arrSegment.size(), 4u);
    EXPECT_EQ(curve->bClosed, poly.bClosed);
    for (const auto& seg : curve->arrSegment) {
        EXPECT_EQ(seg.LineType, BEZIER_4POINTF_DRAW::kLine);
        EXPECT_EQ(seg.p1, seg.p2);
        EXPECT_EQ(seg.p3, seg.p4);
    }
    std::unique_ptr<CBaseShape> backShape(curve->ToPolyLine());
    auto* back = dynamic_cast<CPolyLine*>(backShape.get());
    ASSERT_NE(back, nullptr);
    // Straight segments flatten to their end points only.
    testsupport::ExpectPoints(back->arrPoint, poly.arrPoint, 1e-5f);
}

// A polyline drawn through a view with the colour of its pen: one line a
// segment and nothing else, at the device position the view's origin and
// zoom give (y downwards), the offsets of a drawing left at zero.
TEST(ShapeDrawing, PolylineMapsThroughTheViewsOriginAndZoom) {
    CBaseDoc doc;
    CBaseView view(&doc);
    view.SetZoom(4.0f);
    view.SetOrigin({-10.0f, 50.0f});
    CPolyLine poly;
    poly.arrPoint = {{0.5f, -1.25f}, {40, 0.75f}, {20.25f, 40}};
    poly.SetDocView(&doc, &view);
    RecordingCanvas canvas;
    CDC dc(&canvas);
    poly.Draw(&dc, 0, 0, 0, 0);
    ASSERT_EQ(canvas.Count(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const CanvasRecord line = canvas.At(i);
        EXPECT_TRUE(line.op == CanvasOp::Line && line.pen.argb == 0xFF000000u) << i;
        ASSERT_EQ(line.points.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            const tagPOINTF p = poly.arrPoint[i + k];
            EXPECT_NEAR(line.points[k].X, (p.x + 10) * 4, 1e-4) << i << " " << k;
            EXPECT_NEAR(line.points[k].Y, (50 - p.y) * 4, 1e-4) << i << " " << k;
        }
    }
}

// ---- numbers that are not finite ---------------------------------------------

namespace {

// Every number a shape hands on: its outline, and what the shared check
// looks at (mark data, rectangle, saved record, XML, G-code and HPGL).
void ExpectAllFinite(CBaseShape& shape, const std::string& what) {
    for (const tagPOINTF& p : testsupport::Flattened(shape, 0.25f))
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << what << ": outline";
    testsupport::ExpectHandsOnFinite(shape, what);
}

// A maker of a new T set up by init.
template <class T>
std::function<std::unique_ptr<CBaseShape>()> Built(std::function<void(T&)> init) {
    return [init] {
        auto shape = std::make_unique<T>();
        init(*shape);
        return std::unique_ptr<CBaseShape>(std::move(shape));
    };
}

}  // namespace

// Every transform and point setter of the path shapes with NaN, both
// infinities, FLT_MAX and 1e30 in each numeric argument: a call with a number
// that is not finite, or a zoom that takes the shape past float, changes no
// saved byte (a point refuses to be set to one), and whatever a call leaves
// hands on finite numbers only.
TEST(PathShapeNumbers, RefusedOrFiniteInMarkDataRectangleFileAndExports) {
    testsupport::HostScope host;
    const float kNan = std::nanf("");
    const float kInf = INFINITY;
    using Make = std::function<std::unique_ptr<CBaseShape>()>;
    const std::vector<std::pair<std::string, Make>> kinds = {
        {"polyline", Built<CPolyLine>([](CPolyLine& l) {
             l.arrPoint = {{0.5f, 1.0f}, {7.25f, -3.0f}, {12.0f, 4.5f}, {2.0f, 6.0f}};
         })},
        {"point", Built<CPoints>([](CPoints& p) { p.InitPoint({3.25f, -1.5f}); })},
        {"curve", Built<CBezierCurve>([](CBezierCurve& c) {
             c.arrSegment.push_back(testsupport::Line({-4.0f, 1.0f}, {1.0f, 0.5f}));
             CBezierCurve::AppendArcThrough3Points(c.arrSegment, {1.0f, 0.5f}, {3.0f, 3.5f}, {6.0f, 1.0f});
         })},
        {"spiral loop", Built<CScrewLine>([](CScrewLine& s) {
             SCREW_PAR par;
             par.m_fMinRadius = 0.7f;
             par.m_fMinGap = 0.9f;
             par.m_bEnable = 1;
             par.m_nLoopCount = 1;
             Gdiplus::RectF rect(1.0f, 9.0f, 11.0f, 7.0f);
             s.SetParam(par, &rect);
             s.WaitForLoopPath();
         })},
        // Corners on both sides of the zooms' fixed point: a zoom by 3e38
        // keeps every corner a float and takes the span beyond.
        {"rectangle", Built<CRectangle>([](CRectangle& r) { r.InitRectangle({0.0f, 3.0f, 2.0f, 2.0f}); })},
        {"polygon", Built<CPolygon>([](CPolygon& p) { p.InitPolygon(Gdiplus::RectF(0.25f, 3.0f, 1.5f, 2.0f), 5); })},
    };
    using Op = std::function<void(CBaseShape&, float)>;
    const std::vector<std::pair<std::string, Op>> ops = {
        {"move dx", [](CBaseShape& s, float v) { s.Move(v, 1.5f); }},
        {"move dy", [](CBaseShape& s, float v) { s.Move(-0.5f, v); }},
        {"rotate angle", [](CBaseShape& s, float v) { s.Rotate(v, {1.0f, 2.0f}); }},
        {"rotate centre", [](CBaseShape& s, float v) { s.Rotate(37.0, {v, 2.0f}); }},
        {"zoom sx", [](CBaseShape& s, float v) { s.Zoom({1.0f, 2.0f}, v, 1.3); }},
        {"zoom sy", [](CBaseShape& s, float v) { s.Zoom({1.0f, 2.0f}, 0.7, -double(v)); }},
        {"zoom fixed", [](CBaseShape& s, float v) { s.Zoom({0.5f, v}, 2.0, 1.5); }},
        {"zoom past float", [](CBaseShape& s, float v) { s.Zoom({1.0f, 2.0f}, v * 10.0, 1.3); }},
        {"slope a", [](CBaseShape& s, float v) { s.Slope({1.0f, 2.0f}, v, 0.1); }},
        {"slope b", [](CBaseShape& s, float v) { s.Slope({1.0f, 2.0f}, 0.2, v); }},
        {"slope fixed", [](CBaseShape& s, float v) { s.Slope({v, 1.0f}, 0.3, 0.1); }},
        {"mirror x", [](CBaseShape& s, float v) { s.Mirror({v, 2.0f}, 1); }},
        {"mirror y", [](CBaseShape& s, float v) { s.Mirror({1.0f, v}, 2); }},
        {"mirror xy", [](CBaseShape& s, float v) { s.Mirror({-v, 0.5f}, 3); }},
        {"set point",
         [](CBaseShape& s, float v) {
             if (auto* p = dynamic_cast<CPoints*>(&s)) {
                 EXPECT_EQ(p->InitPoint({v, 1.0f}), std::isfinite(v) ? 0 : -1);
                 EXPECT_EQ(p->InitPoint({1.0f, -v}), std::isfinite(v) ? 0 : -1);
             }
             if (auto* c = dynamic_cast<CBezierCurve*>(&s)) {
                 c->InsertPoint(0, {-1.0f, v}, 0, 0);
                 CBezierCurve::AppendArcThrough3Points(c->arrSegment, {v, 0.5f}, {0.5f, v}, {-v, 1.0f});
                 stBezierPos drag;
                 drag.nIndex = 0;
                 drag.seg = c->arrSegment[0];
                 drag.seg.p4.y = v;
                 c->DoDrag(1, &drag);
             }
             if (auto* l = dynamic_cast<CScrewLine*>(&s)) {
                 SCREW_PAR par;
                 l->GetParam(par);
                 par.m_fMinGap = v;
                 Gdiplus::RectF rect(1.0f, 9.0f, 11.0f, 7.0f);
                 l->SetParam(par, &rect);
             } else if (auto* l = dynamic_cast<CPolyLine*>(&s)) {
                 l->InsertPoint(2, {v, 3.0f});
                 l->ModifyEditPoint(1, {2.0f, v}, true);
             }
         }},
    };
    for (const auto& [kind, make] : kinds) {
        for (const auto& [op, apply] : ops) {
            for (float v : {kNan, kInf, -kInf, FLT_MAX, 1e30f, 3e38f}) {
                const std::string what = kind + " " + op + " " + std::to_string(v);
                std::unique_ptr<CBaseShape> shape = make();
                const testsupport::Bytes before = testsupport::SavedShape(*shape);
                apply(*shape, v);
                if (!std::isfinite(v) || (op == "zoom past float" && v > 1e37f)) {
                    EXPECT_EQ(testsupport::SavedShape(*shape), before) << what;
                }
                ExpectAllFinite(*shape, what);
            }
        }
    }
}

// ---- marking after transforms --------------------------------------------------

namespace {

// One transform: 'm'ove by (a, b), 'r'otate by a degrees, 'z'oom by a and b,
// 's'lope by the angles a and b, or mirror ('x') in mode a, about c.
struct Step {
    char op;
    double a, b;
    tagPOINTF c;
    int Apply(CBaseShape& s) const {
        return op == 'm' ? s.Move(float(a), float(b)) : op == 'r' ? s.Rotate(a, c) : op == 'z' ? s.Zoom(c, a, b)
               : op == 's' ? s.Slope(c, a, b) : s.Mirror(c, int(a));
    }
    // Where the step takes p, computed here in double.
    tagPOINTF Map(tagPOINTF p) const {
        const double x = p.x - c.x, y = p.y - c.y, t = a * M_PI / 180, m = int(a);
        const double to[][2] = {{p.x + float(a), p.y + float(b)},
                                {c.x + x * std::cos(t) - y * std::sin(t), c.y + x * std::sin(t) + y * std::cos(t)},
                                {c.x + x * a, c.y + y * b},
                                {p.x - y * std::tan(a), p.y - x * std::tan(b)},
                                {m == 1 || m == 3 ? c.x - x : p.x, m == 2 || m == 3 ? c.y - y : p.y}};
        const size_t k = std::string("mrzsx").find(op);
        return {float(to[k][0]), float(to[k][1])};
    }
};

}  // namespace

// Chains of transforms on the core path shapes move the points they mark as
// the formula here moves them, with the rectangle their box: the mark data
// are built anew though a view lets them be cached, the lock is left free
// and no rebuild stays forced; a mirror in no known mode moves nothing (and
// a curve drops its rectangle), and a reversal marks backwards. First the
// record: the caller's header stays and its old paths go, the shape's pen
// and rectangle come with the points, the cache serves until a rebuild is
// forced and goes with a move, flattening appends (a polyline's gives its
// points), and an empty shape leaves the caller's record as it was.
TEST(PathShapeMarks, TransformsMoveMarkedPointsByTheirFormula) {
    const std::vector<tagPOINTF> zig{{0.5f, 1.0f}, {7.25f, -3.0f}, {12.0f, 4.5f}, {2.0f, 6.0f}}, one{{3.25f, -1.5f}};
    std::vector<tagPOINTF> ring = zig, poked = zig;
    ring.push_back(zig[0]);
    const tagPOINTF to{9.5f, -8.25f};
    poked[1] = to;
    const struct {
        const char* name;
        std::function<CBaseShape*()> make;
        std::vector<tagPOINTF> marks, poked;  // poked: as marked after the change made by poke
        std::function<void(CBaseShape&)> poke;
    } kinds[] = {
        {"polyline", [&] { return testsupport::PolyOf(zig, false); }, zig, poked,
         [&](CBaseShape& s) { static_cast<CPolyLine&>(s).arrPoint[1] = to; }},
        {"closed polyline", [&] { return testsupport::PolyOf(zig, true); }, ring, {ring[0], to, ring[2], ring[3], ring[4]},
         [&](CBaseShape& s) { static_cast<CPolyLine&>(s).arrPoint[1] = to; }},
        {"point", [&] { auto* p = new CPoints(); p->InitPoint(one[0]); return p; }, one, {to},
         [&](CBaseShape& s) { static_cast<CPoints&>(s).pointf = to; }},
        {"curve", [&] {
             auto* c = new CBezierCurve();
             for (size_t i = 1; i < zig.size(); ++i) c->arrSegment.push_back(testsupport::Line(zig[i - 1], zig[i]));
             return c;
         }, zig, poked,
         [&](CBaseShape& s) {
             auto& c = static_cast<CBezierCurve&>(s);
             c.arrSegment[0].p4 = c.arrSegment[0].p3 = c.arrSegment[1].p1 = c.arrSegment[1].p2 = to;
         }},
    };
    auto box = [](const std::vector<tagPOINTF>& pts) {
        float x0 = FLT_MAX, x1 = -FLT_MAX, y0 = FLT_MAX, y1 = -FLT_MAX;
        for (const tagPOINTF& p : pts)
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        return Gdiplus::RectF(x0, y1, std::max(x1 - x0, 0.0001f), std::max(y1 - y0, 0.0001f));
    };
    // The quarter turns, mirrors and slants of hand-made cases first.
    const tagPOINTF o{0, 0};
    std::vector<std::vector<Step>> chains = {
        {{'r', 90, 0, o}, {'z', 2, 0.5, o}, {'x', 1, 0, {1, 0}}, {'s', std::atan(0.5), 0, o}, {'m', 1, -1, o},
         {'x', 0, 0, {5, 5}}, {'x', 4, 0, {5, 5}}},
        {{'m', 2, -1, o}, {'r', 90, 0, o}, {'z', 2, -1, {1, 1}}, {'s', 0, std::atan(2.0), o}, {'x', 1, 0, {1, 1}},
         {'x', 3, 0, {1, 1}}, {'x', 0, 0, {9, 9}}},
        {{'z', 2, 3, o}, {'r', 90, 0, o}, {'x', 1, 0, o}, {'s', 0, std::atan(-0.5), o}, {'x', 4, 0, o}},
    };
    std::mt19937 rng(5309);
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    for (int draw = 0; draw < 40; ++draw) {
        std::vector<Step>& chain = chains.emplace_back();
        for (int k = 0; k < 3; ++k) {
            const tagPOINTF c{float(real(-10, 10)), float(real(-10, 10))};
            const Step steps[] = {{'m', real(-20, 20), real(-20, 20), c}, {'r', real(-400, 400), 0, c},
                                  {'z', real(0.3, 3) * (rng() % 2 ? 1 : -1), real(0.3, 3) * (rng() % 3 ? 1 : -1), c},
                                  {'s', real(-1.1, 1.1), real(-1.1, 1.1), c}, {'x', double(rng() % 5), 0, c}};
            chain.push_back(steps[rng() % 5]);
        }
    }
    testsupport::ViewAt at(1.0f);
    int pen = 2;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        testsupport::ShapePtr s(kind.make());
        s->SetDocView(&at.doc, &at.view);
        s->SetPen(++pen);
        tagMarkDataPar rec;
        rec.bFlag = 5;
        rec.arrPaths.resize(3);
        rec.arrPaths2.resize(1);
        ASSERT_TRUE(s->GetMarkData(rec, nullptr));
        EXPECT_TRUE(rec.bFlag == 5 && rec.arrPaths2.empty());
        ASSERT_EQ(rec.arrPaths.size(), 1u);
        EXPECT_EQ(rec.arrPaths[0].nPenIndex, pen);
        EXPECT_EQ(rec.arrPaths[0].arrPolylines, std::vector<std::vector<tagPOINTF>>{kind.marks});
        EXPECT_TRUE(rec.rect.Equals(box(kind.marks)) && s->GetMarkCache().rect.Equals(rec.rect));
        EXPECT_TRUE(testsupport::Unlocked(*s));
        kind.poke(*s);
        ASSERT_TRUE(s->GetMarkData(rec, nullptr));
        EXPECT_EQ(rec.arrPaths[0].arrPolylines[0], kind.marks) << "the cache answers";
        s->SetGetDataForce(true);
        ASSERT_TRUE(s->GetMarkData(rec, nullptr));
        EXPECT_EQ(rec.arrPaths[0].arrPolylines[0], kind.poked);
        EXPECT_FALSE(s->GetDataForce());
        s->Move(1, 0);
        EXPECT_TRUE(s->GetMarkCache().IsEmpty());
        std::vector<tagPOINTF> flat{{-7, -7}}, twice{{-7, -7}};
        s.reset(kind.make());
        for (int i = 0; i < 2; ++i) {
            s->GetFlattenPathPoints(flat, 0.25f);
            twice.insert(twice.end(), kind.marks.begin(), kind.marks.end());
        }
        EXPECT_EQ(flat, dynamic_cast<CPolyLine*>(s.get()) == nullptr ? twice : kind.marks);
        for (size_t n = 0; n < chains.size(); ++n) {
            s.reset(kind.make());
            s->SetDocView(&at.doc, &at.view);
            std::vector<tagPOINTF> want = kind.marks;
            ASSERT_TRUE(s->GetMarkData(rec, nullptr));
            // The marks are the points want holds, each within 1e-5 of the
            // largest coordinate: the mark data are built anew every time.
            auto expectMarks = [&] {
                ASSERT_TRUE(s->GetMarkData(rec, nullptr));
                EXPECT_TRUE(!s->GetDataForce() && testsupport::Unlocked(*s));
                float scale = 1;
                for (const tagPOINTF& p : want) scale = std::max({scale, std::fabs(p.x), std::fabs(p.y)});
                testsupport::ExpectPoints(rec.arrPaths.at(0).arrPolylines.at(0), want, 1e-5f * scale);
                const Gdiplus::RectF r = testsupport::RectOf(*s), b = box(want);
                testsupport::ExpectRect(r, b.X, b.Y, b.Width, b.Height, 1e-5 * scale);
                EXPECT_TRUE(rec.rect.Equals(r));
            };
            for (size_t k = 0; k < chains[n].size(); ++k) {
                const Step& step = chains[n][k];
                SCOPED_TRACE(testing::Message() << "chain " << n << " step " << k << ": " << step.op << " " << step.a
                                                << " " << step.b);
                const bool none = step.op == 'x' && (step.a == 0 || step.a == 4);
                const int answer = step.Apply(*s);
                EXPECT_TRUE(answer == 0 || (none && answer == CBaseShape::kRefused)) << answer;
                for (tagPOINTF& p : want) p = step.Map(p);
                expectMarks();
                if (none && dynamic_cast<CBezierCurve*>(s.get()) != nullptr) {
                    step.Apply(*s);
                    EXPECT_FALSE(s->GetRectValid());
                }
            }
            SCOPED_TRACE(testing::Message() << "chain " << n << " reversed");
            s->SortPath();
            std::reverse(want.begin(), want.end());
            expectMarks();
            if (HasFatalFailure()) return;
        }
    }
    for (CBaseShape* empty : std::initializer_list<CBaseShape*>{new CPolyLine(), new CBezierCurve()}) {
        testsupport::ShapePtr own(empty);
        tagMarkDataPar mine;
        mine.bFlag = 5;
        mine.rect = Gdiplus::RectF(1, 2, 3, 4);
        EXPECT_FALSE(empty->GetMarkData(mine, nullptr));
        EXPECT_TRUE(mine.bFlag == 5 && mine.rect.Equals(Gdiplus::RectF(1, 2, 3, 4)) && mine.IsEmpty());
        EXPECT_TRUE(testsupport::Unlocked(*empty));
    }
}
