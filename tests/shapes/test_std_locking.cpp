// The standard shapes beside other threads: every operation of their own
// (the setters, builders and the picture's image work, which no base slot
// guards) waits while another thread holds the shape's event, and the
// spiral's and the picture's parameter records, replayed while a thread
// marks, give that thread the shape wholly before or wholly after a record.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "morvik/platform/gdiplus/bitmap.h"
#include "morvik/platform/halder/basedoc.h"
#include "morvik/history/editing_core.h"
#include "morvik/history/undo_records_param.h"
#include "morvik/import/dxf_records.h"
#include "morvik/shapes/circle.h"
#include "morvik/shapes/controls.h"
#include "morvik/shapes/ellipsearc.h"
#include "morvik/shapes/picture.h"
#include "morvik/shapes/screwline.h"
#include "tests/platform/picture_files.h"
#include "tests/history/text_desk.h"
#include "tests/support/desk.h"
#include "tests/support/every_kind.h"
#include "tests/support/shape_support.h"

namespace {

using testsupport::HostScope;

SCREW_PAR Screw(float gap, int loops = 0) { return testsupport::ScrewPar(1.5f, gap, loops); }

CBaseShape* Spiral() {
    auto* s = new CScrewLine;
    Gdiplus::RectF r(-3.5f, 4.25f, 17.0f, 9.5f);
    s->SetParam(Screw(0.6f), &r);
    return s;
}

CBaseShape* Circle() {
    auto* c = new CCircle;
    c->SetCircleProperty(1.5, -2.25, 4.5, 20.0, 290.0, 0);
    return c;
}

CBaseShape* Ellipse() {
    auto* e = new CEllipseArc;
    e->InitArcPath(Gdiplus::RectF(-3.0f, -2.0f, 11.0f, 5.0f), false);
    return e;
}

// A picture of w x h pixels of a ramp that is not symmetric, from a DIB.
CPicture* Picture(int w = 7, int h = 5) {
    auto* pic = new CPicture;
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                pixels[static_cast<size_t>(y * stride + x * 3 + k)] = static_cast<uint8_t>((x * 37 + y * 91 + k) % 256);
    HGLOBAL mem = picture_files::Dib(picture_files::DibHeader(w, h, 24), pixels);
    EXPECT_EQ(pic->InitBmp(mem, 0), 1);
    GlobalFree(mem);
    return pic;
}
CBaseShape* AnyPicture() { return Picture(); }

template <class S>
CBaseShape* Make() {
    return new S;
}

tagEllipse DxfArc() {
    tagEllipse e;
    e.ptCenter = Gdiplus::PointF(2.0f, -1.0f);
    e.ptMajorEnd = Gdiplus::PointF(9.0f, 2.5f);
    e.fRatio = 0.4f;
    e.fStartParam = 0.3f;
    e.fEndParam = 4.1f;
    return e;
}

struct Row {
    const char* name;
    CBaseShape* (*make)();
    void (*op)(CBaseShape*);
};
#define ON(S, ...) [](CBaseShape* b) { auto* s = static_cast<S*>(b); __VA_ARGS__; }
const Row kOwnOperations[] = {
    {"CircleInit", Circle, ON(CCircle, s->InitCircle(2.5f, -1.0f, 0, 3.25f))},
    {"CircleSweep", Circle, ON(CCircle, (void)s->GetSweepAngle())},
    {"CircleSetData", Circle, ON(CCircle, s->SetData(SCircleData{33.0, 4.0, {{1, 2}, {3, 4}}}))},
    {"CircleFrom3P", Circle, ON(CCircle, s->GetCircleFrom3P({0, 0}, {4, 1}, {2, 3}, nullptr))},
    {"CircleFrom2P", Circle, ON(CCircle, s->GetCircleFrom2P({6, -2}, {1.5f, 2.25f}, {-3, 1}, nullptr))},
    {"CircleSegments", Circle, ON(CCircle, std::vector<BEZIER_4POINTF_DRAW> v; s->AppendBezierSegments(v))},
    {"CircleRestore", Circle, ON(CCircle, s->RestoreAfterRead())},
    {"EllipseInit", Ellipse, ON(CEllipseArc, s->InitArcPath(Gdiplus::RectF(1, 2, 6, 3), false))},
    {"EllipseCut", Ellipse, ON(CEllipseArc, s->SetArcPath(15.0, 200.0))},
    {"EllipseDxf", Ellipse, ON(CEllipseArc, tagEllipse e = DxfArc(); s->ProcessDxf(e))},
    {"EllipseArcRect", Ellipse,
     ON(CEllipseArc, tagEllipse e = DxfArc(); Gdiplus::RectF r; float rot, t0, t1; s->GetArcRect(e, r, rot, t0, t1))},
    {"EllipseRestore", Ellipse, ON(CEllipseArc, s->RestoreAfterRead())},
    {"SpiralSetParam", Spiral, ON(CScrewLine, s->SetParam(Screw(0.9f), nullptr))},
    {"SpiralGetParam", Spiral, ON(CScrewLine, SCREW_PAR p; s->GetParam(p))},
    {"SpiralFillOutline", Spiral, ON(CScrewLine, std::vector<tagPOINTF> v; s->GetFlattenPathPointsFill(v))},
    {"SpiralRestore", Spiral, ON(CScrewLine, s->RestoreAfterRead())},
    {"SpiralLoopPath", Spiral, ON(CScrewLine, s->WaitForLoopPath())},
    {"PictureSet", AnyPicture, ON(CPicture, PICTURE_PAR p; p.nDotStep = 2; s->SetPicture(p))},
    {"PictureGet", AnyPicture, ON(CPicture, PICTURE_PAR p; s->GetPicture(p))},
    {"PictureSetName", AnyPicture, ON(CPicture, s->SetFilename(CString(L"/tmp/x/p.bmp")))},
    {"PictureGetName", AnyPicture, ON(CPicture, (void)s->GetFilename())},
    {"PictureLineWidth", AnyPicture, ON(CPicture, s->CheckLineWidth())},
    {"PictureTakesSlant", AnyPicture, ON(CPicture, (void)s->TakesSlant({1, 1}, 0.2, 0.0))},
    {"PictureNetDots", AnyPicture, ON(CPicture, delete s->GetNetDotBmp())},
    {"PictureScreen", AnyPicture, ON(CPicture, (void)s->GetDisplayBmp())},
    {"PictureGrey", AnyPicture,
     ON(CPicture, Gdiplus::Bitmap src(3, 2, Gdiplus::PixelFormat24bppRGB); Gdiplus::Bitmap* r = nullptr;
        s->ToGray(&src, &r); if (r != &src) delete r)},
    {"PictureFromFile", AnyPicture, ON(CPicture, s->InitPicture())},
    {"PictureFromSaved", AnyPicture, ON(CPicture, s->InitPictureFromOrz())},
    {"PictureRestore", AnyPicture, ON(CPicture, s->RestoreAfterRead())},
    {"PictureFromDib", Make<CPicture>,
     ON(CPicture, HGLOBAL m = picture_files::Dib(picture_files::DibHeader(1, 1, 24), {9, 9, 9, 0});
        s->InitBmp(m, 0); GlobalFree(m))},
    {"AnchorRead", Make<COutput>, ON(COutput, (void)s->GetAnchor())},
    {"EncoderInit", Make<CEncoderDistance>, ON(CEncoderDistance, s->InitDelayTimer({2.0f, -3.0f}))},
    {"AxisInit", Make<CExeAxi>, ON(CExeAxi, s->InitExeAxiPoint({2.0f, -3.0f}))},
    {"InputInit", Make<CInput>, ON(CInput, s->InitInput({2.0f, -3.0f}))},
    {"InputGetPorts", Make<CInput>, ON(CInput, int v[CInput::kPortCount]; s->GetPortState(v))},
    {"InputRestore", Make<CInput>, ON(CInput, s->RestoreAfterRead())},
    {"OutputInit", Make<COutput>, ON(COutput, s->InitOutput({2.0f, -3.0f}))},
    {"OutputDrawWnd", Make<COutput>, ON(COutput, s->DrawWnd(static_cast<CWnd*>(nullptr), nullptr, 0, 0, 0, 0, 0))},
    {"DocParamRestore", Make<CDocParam>, ON(CDocParam, s->RestoreAfterRead())},
};
#undef ON

TEST(StdShapeLocking, EveryOwnOperationWaitsForAHeldEvent) {
    HostScope host;  // the messages of the failing loads go to it
    for (const Row& row : kOwnOperations) {
        std::unique_ptr<CBaseShape> shape(row.make());
        std::atomic<bool> done{false};
        std::thread t;
        {
            const CBaseShape::ShapeGuard held(shape.get());
            t = std::thread([&] {
                row.op(shape.get());
                done = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            EXPECT_FALSE(done) << row.name << " went on while the event was held";
        }
        t.join();
        EXPECT_TRUE(done) << row.name;
        EXPECT_TRUE(testsupport::Unlocked(*shape)) << row.name;
    }
}

// The mark data of a shape as one list of numbers: flag, pens, counts, points.
std::vector<double> MarksOf(CBaseShape* shape) {
    tagMarkDataPar par;
    tagMarkCtlData ctl;
    std::vector<double> out{shape->GetMarkData(par, &ctl) ? 1.0 : 0.0};
    history_test::AppendMarks(out, par);
    return out;
}

// A record's undo and redo, replayed over and over while another thread
// marks the shape: every mark it gets equals the marks computed on one
// thread before the record or after it.
void ReplayBesideMarking(CBaseShape* shape, const std::function<void(bool)>& replay) {
    replay(true);
    const std::vector<double> before = MarksOf(shape);
    replay(false);
    const std::vector<double> after = MarksOf(shape);
    ASSERT_NE(before, after);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, seen{0};
    std::thread marker([&] {
        while (!stop) {
            shape->SetGetDataForce(true);
            const std::vector<double> got = MarksOf(shape);
            ++seen;
            if (got != before && got != after) ++torn;
        }
    });
    // Until the marking side has had its share, whatever the scheduler does.
    for (int i = 0; i < 200 || (seen < 150 && i < 200000); ++i) replay(i % 2 == 0);
    stop = true;
    marker.join();
    EXPECT_GT(seen, 0);
    EXPECT_EQ(torn, 0) << "of " << seen.load();
}

TEST(StdShapeLocking, ParameterRecordsReachTheMarkingThreadWhole) {
    testsupport::Desk desk(testsupport::Desk::kHost);
    // A spiral marked as built (one undone state runs backwards), and one in
    // loop mode, whose path comes from the worker thread.
    SCREW_PAR reversed = Screw(0.45f);
    reversed.m_nDir = 1;
    for (const auto& [older, newer] : {std::pair{reversed, Screw(0.7f)}, std::pair{Screw(0.8f, 1), Screw(0.55f, 2)}}) {
        auto* spiral = desk.Add(new CScrewLine);
        Gdiplus::RectF r(-3.5f, 4.25f, 17.0f, 9.5f);
        spiral->SetParam(older, &r);
        spiral->WaitForLoopPath();
        CUND_SetScrew record(new stSetScrewUndo{older, newer, spiral});
        ReplayBesideMarking(spiral, [&](bool undo) {
            undo ? record.OnEditUndo(&desk.core) : record.OnEditRedo(&desk.core);
        });
    }
    {
        CPicture* pic = desk.Add(Picture(23, 17));
        pic->Rotate(31.0, {1.5f, -2.0f});
        auto* p = new stPictureUndo;
        p->ids = {pic->GetBaseID()};
        pic->GetPicture(p->parOld);
        p->parNew = p->parOld;
        p->parNew.bBinary = 1;
        p->parNew.byThreshold = 90;
        p->parNew.bBidirection = 1;
        CUND_Picture record(p);
        ReplayBesideMarking(pic, [&](bool undo) {
            undo ? record.OnEditUndo(&desk.core) : record.OnEditRedo(&desk.core);
        });
    }
}

}  // namespace
