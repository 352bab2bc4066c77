// The mark-list control objects: captions, parameters and their checks,
// saving, the host's switch, picking and selection on the anchor, and the
// icon drawn around the anchor's device point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "morvik/core/geometry.h"
#include "morvik/platform/gdi/dc.h"
#include "morvik/platform/gdi/recording_canvas.h"
#include "morvik/platform/halder/basedoc.h"
#include "morvik/shapes/controls.h"
#include "tests/shapes/refusals.h"
#include "tests/support/shape_support.h"

namespace {

using testsupport::ViewAt;
using testsupport::SavedShape;

// A host frame that holds the control-object switch, installed for the
// lifetime of the object.
class SwitchFrame : public CBaseFrame, public CCtrlObjHostFrame {
public:
    explicit SwitchFrame(int on, float zoom = 0.0f) : m_zoom(zoom) {
        m_setting.nCtrlObjSwitch = on;
        CBaseFrame::SetMainFrame(this);
    }
    ~SwitchFrame() override { CBaseFrame::SetMainFrame(nullptr); }
    tagCtrlObjSetting* GetCtrlObjSetting() override { return m_hasSetting ? &m_setting : nullptr; }
    float GetActiveZoom() const override { return m_zoom; }

    tagCtrlObjSetting m_setting;
    bool m_hasSetting = true;
    float m_zoom;
};

// Something was drawn, all of it inside the 20 x 20 box centred on (cx, cy)
// and spread across it (so centred there, not in a corner).
void ExpectIconAround(RecordingCanvas& canvas, float cx, float cy) {
    ASSERT_GT(canvas.Count(), 0u);
    float lo = 1e9f, hi = -1e9f;
    for (const CanvasRecord& r : canvas.Records()) {
        for (const Gdiplus::PointF& p : r.points) {
            EXPECT_LE(std::fabs(p.X - cx), 10.01f);
            EXPECT_LE(std::fabs(p.Y - cy), 10.01f);
            lo = std::min(lo, p.X);
            hi = std::max(hi, p.X);
        }
    }
    EXPECT_LT(lo, cx - 5.0f);
    EXPECT_GT(hi, cx + 5.0f);
    canvas.Reset();
}

std::wstring Caption(CBaseShape& s) { return s.GetCaption().GetString(); }

void ResetCounters() {
    for (CAD_SHAPE_TYPE k : {SHAPE_DELAYEDTIMER, SHAPE_ENCODERDISTANCE, SHAPE_EXEAXI, SHAPE_INPUT, SHAPE_OUTPUT}) {
        ShapeCounterOf(k).Reset();
    }
}

}  // namespace

TEST(ControlObjects, CaptionsFollowTheirParametersAndOnlyTheTimerNeedsAFrame) {
    ResetCounters();
    CDelayedTimer timer, timer2;
    EXPECT_EQ(Caption(timer), L"Delay1 - 10 ms");
    EXPECT_EQ(Caption(timer2), L"Delay2 - 10 ms");
    timer.SetParam(250);
    EXPECT_EQ(Caption(timer), L"250 ms");

    CEncoderDistance enc;
    EXPECT_EQ(Caption(enc), L"Move distance1 - 1000 mm");
    enc.SetParam(1500.0f);
    EXPECT_EQ(Caption(enc), L"1.500m");

    CExeAxi axis;
    EXPECT_EQ(Caption(axis), L"Axis move1 - 0");
    CCfgAxit cfg;
    cfg.iUAxiID = 3;
    axis.SetCfgAxi(cfg);
    EXPECT_EQ(Caption(axis), L"Axis move1 - 0");

    CInput in;
    EXPECT_EQ(Caption(in), L"Input1");
    // Without a host frame only the timer is off.
    EXPECT_EQ(timer.IsCtrlObjEnabled(), 0);
    in.Move(1.0f, 2.0f);
    EXPECT_EQ(in.GetAnchor(), (tagPOINTF{1.0f, 2.0f}));
    // No view and no frame zoom: the rectangle shrinks to the anchor.
    Gdiplus::RectF r = testsupport::RectOf(in);
    EXPECT_EQ(r.X + r.Width, 1.0f);
    EXPECT_EQ(r.Y, 2.0f);

    COutput out;
    EXPECT_EQ(Caption(out), L"Output1");
    out.SetProperties(4, 0, 7, 1, 9);
    EXPECT_EQ(Caption(out), L"Output1(4)");
    out.SetProperties(-1, 1, 1, 0, 1);
    EXPECT_EQ(Caption(out), L"Output1");

    // Negative values are the host's to read, and kept.
    enc.SetParam(-250.0f);
    EXPECT_EQ(Caption(enc), L"-0.250m");
    cfg.iUAxiID = -2;
    axis.SetCfgAxi(cfg);
    EXPECT_EQ(axis.GetCfgAxi().iUAxiID, -2);
    EXPECT_EQ(out.SetProperties(-3, -1, -7, -2, -9), 0);
    EXPECT_EQ(Caption(out), L"Output1(-3)");
    int v[5];
    out.GetProperties(v[0], v[1], v[2], v[3], v[4]);
    EXPECT_EQ(std::vector<int>(v, v + 5), std::vector<int>({-3, -1, -7, -2, -9}));

    // A shape-list reader creates them by name.
    std::unique_ptr<CObject> made(CRuntimeClass::CreateObject("CExeAxi"));
    EXPECT_EQ(dynamic_cast<CExeAxi&>(*made).GetShapeKind(), SHAPE_EXEAXI);
}

TEST(ControlObjects, InputRefusesBadStatesAndEmptyTipsAndReadsBackItsOwn) {
    CInput in;
    int states[16];
    in.GetPortState(states);
    EXPECT_TRUE(std::all_of(states, states + 16, [](int s) { return s == 2; }));

    // Only the first four ports are checked.
    int good[16] = {0, 1, 2, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    EXPECT_EQ(in.SetPortState(good), 0);
    int bad[16] = {0, 1, 3, 0}, negative[16] = {-1};
    EXPECT_EQ(in.SetPortState(bad), 1);
    EXPECT_EQ(in.SetPortState(negative), 1);
    EXPECT_EQ(in.SetPortState(nullptr), 1);
    in.GetPortState(states);
    EXPECT_TRUE(std::equal(good, good + 16, states));

    CString tip;
    bool enable = true;
    in.GetTipInfo(tip, enable);
    EXPECT_STREQ(tip.GetString(), L"Wait IO input");
    EXPECT_FALSE(enable);
    EXPECT_EQ(in.SetTipInfo(L"Part present", true), 0);
    EXPECT_EQ(in.SetTipInfo(L"", false), 1);
    in.GetTipInfo(tip, enable);
    EXPECT_STREQ(tip.GetString(), L"Part present");
    EXPECT_TRUE(enable);

    // The ports and the tip travel through the saved copy, the tip set back
    // after the read (the keys and values of every kind are read back in the
    // saved-keys tables).
    CInput inBack;
    testsupport::ReadFrom(inBack, SavedShape(in));
    inBack.RestoreAfterRead();
    EXPECT_TRUE(std::equal(good, good + 16, inBack.iPortState));
    EXPECT_STREQ(inBack.strTip.GetString(), L"Part present");
    EXPECT_TRUE(inBack.bEnaleTip);
}

// A clone takes a new number but tells the value it really has; the
// settings it copies are compared field by field with every other kind's.
TEST(ControlObjects, ClonesTellTheirOwnValues) {
    ResetCounters();
    const std::pair<std::function<CBaseShape*()>, std::wstring> rows[] = {
        {[] { auto* t = new CDelayedTimer(); t->SetParam(250); t->SetVisible(false); return t; }, L"Delay2 - 250 ms"},
        {[] { auto* e = new CEncoderDistance(); e->SetParam(1500.0f); return e; }, L"Move distance2 - 1500 mm"},
        {[] { auto* a = new CExeAxi(); CCfgAxit cfg; cfg.iUAxiID = 2; a->SetCfgAxi(cfg); return a; }, L"Axis move2 - 2"},
        {[] { auto* o = new COutput(); o->SetProperties(3, 1, 10, 0, 5); return o; }, L"Output2(3)"},
    };
    for (const auto& [make, caption] : rows) {
        std::unique_ptr<CBaseShape> original(make()), copy(original->Clone());
        EXPECT_EQ(Caption(*copy), caption);
        EXPECT_EQ(copy->IsVisible(), original->IsVisible()) << caption;
    }

    // Hostile distances never overflow the caption's whole number.
    CEncoderDistance enc;
    for (float d : {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f}) {
        enc.fDistance = d;
        std::unique_ptr<CBaseShape> c(enc.Clone());
        EXPECT_NE(Caption(*c).find(L" mm"), std::wstring::npos);
    }
}

TEST(ControlObjects, SwitchOffFreezesEditingButNotSavingOrTheRectangle) {
    ViewAt v(4.0f);
    SwitchFrame frame(0);
    RecordingCanvas canvas;
    CDC dc(&canvas);
    Gdiplus::RectF everything(-1000.0f, 1000.0f, 2000.0f, 2000.0f);

    CDelayedTimer timer;
    COutput out;
    for (CControlShape* s : std::initializer_list<CControlShape*>{&timer, &out}) {
        s->SetDocView(&v.doc, &v.view);
        s->pointf = {2.0f, 3.0f};
        EXPECT_EQ(s->Draw(&dc, nullptr, 0, 0, 0, 0, 0, 0.0f, 0.0f), 0);
        EXPECT_EQ(canvas.Count(), 0u);
        s->Move(5.0f, 5.0f);
        s->Mirror({0.0f, 0.0f}, 3);
        EXPECT_EQ(s->GetAnchor(), (tagPOINTF{2.0f, 3.0f}));
        EXPECT_EQ(s->IsMe({2.0f, 3.0f}), 0);
        EXPECT_EQ(s->IsInRect(everything), 0);
        EXPECT_EQ(s->IsSelectedForRect(everything), 0);
        EXPECT_EQ(s->IsInClientRectF(), 0);
        // Still measured, cloned and saved.
        Gdiplus::RectF r = testsupport::RectOf(*s);
        EXPECT_FLOAT_EQ(r.Width, 1.5f);
        EXPECT_NE(std::unique_ptr<CBaseShape>(s->Clone()), nullptr);
        EXPECT_FALSE(SavedShape(*s).empty());
    }

    frame.m_setting.nCtrlObjSwitch = 1;
    timer.Move(1.0f, -1.0f);
    EXPECT_EQ(timer.GetAnchor(), (tagPOINTF{3.0f, 2.0f}));
    EXPECT_EQ(timer.IsMe({3.0f, 2.0f}), 1);
    // (Where each kind's anchor goes on a move or a mirror is in the table of
    // transforms over every kind.)

    // A frame without a settings record: the timer counts it as off, the
    // others as on.
    frame.m_hasSetting = false;
    EXPECT_EQ(timer.IsCtrlObjEnabled(), 0);
    EXPECT_EQ(out.IsCtrlObjEnabled(), 1);
}

TEST(ControlObjects, PickingAndRectangleScaleWithTheZoom) {
    ViewAt v(5.0f);
    SwitchFrame frame(1, 2.0f);
    CDelayedTimer timer;
    CInput in;
    timer.SetDocView(&v.doc, &v.view);
    in.SetDocView(&v.doc, &v.view);
    timer.InitDelayTimer({10.0f, 10.0f});
    in.InitInput({10.0f, 10.0f});
    // 2.5 and 3.5 pixels at 5 pixels per millimetre: 0.5 and 0.7 mm.
    EXPECT_EQ(timer.IsMe({10.45f, 10.0f}), 1);
    EXPECT_EQ(timer.IsMe({10.6f, 10.0f}), 0);
    EXPECT_EQ(in.IsMe({10.0f, 10.6f}), 1);
    EXPECT_EQ(in.IsMe({10.0f, 10.75f}), 0);

    Gdiplus::RectF r;
    timer.GetRectangle(r);  // half side 1/5 + 0.5
    EXPECT_NEAR(r.X, 9.3f, 1e-5);
    EXPECT_NEAR(r.Y, 10.7f, 1e-5);
    EXPECT_NEAR(r.Height, 1.4f, 1e-5);
    // Without a view the host frame's zoom decides.
    CEncoderDistance enc;
    enc.InitDelayTimer({0.0f, 0.0f});
    enc.GetRectangle(r);
    EXPECT_FLOAT_EQ(r.Width, 2.0f);
    EXPECT_FLOAT_EQ(r.X, -1.0f);

    // Only a box around the anchor holds it. The icon box is 20 pixels, 4 mm
    // at this zoom: from 8 to 12 mm; a box touching its edge selects, one
    // further away does not.
    std::tuple<Gdiplus::RectF, int, int> boxes[] = {{{9.0f, 11.0f, 2.0f, 2.0f}, 1, 1},
                                                    {{11.0f, 11.0f, 2.0f, 2.0f}, 0, 1},
                                                    {{12.0f, 11.0f, 5.0f, 2.0f}, 0, 1},
                                                    {{12.1f, 11.0f, 5.0f, 2.0f}, 0, 0}};
    for (auto& [box, held, selected] : boxes) {
        EXPECT_EQ(timer.IsInRect(box), held) << box.X;
        EXPECT_EQ(timer.IsSelectedForRect(box), selected) << box.X;
    }

    // The view shows x from 0 to 80 and y from 0 down to -80.
    EXPECT_EQ(timer.IsInClientRectF(), 0);
    timer.InitDelayTimer({10.0f, -10.0f});
    EXPECT_EQ(timer.IsInClientRectF(), 1);

    // No geometry: nothing to flatten, but the anchor is both ends.
    std::vector<tagPOINTF> pts = testsupport::Flattened(in, 0.1f);
    EXPECT_TRUE(pts.empty());
    tagPOINTF last;
    in.GetFlattenPathLastPoint(last);
    EXPECT_EQ(last, (tagPOINTF{10.0f, 10.0f}));
}

TEST(ControlObjects, IconsAreDrawnAroundTheAnchor) {
    ViewAt v(4.0f);
    SwitchFrame frame(1);
    RecordingCanvas canvas;
    CDC dc(&canvas);

    CDelayedTimer timer;
    CEncoderDistance enc;
    CExeAxi axis;
    CInput in;
    COutput out;
    std::vector<CControlShape*> all = {&timer, &enc, &axis, &in, &out};
    for (CControlShape* s : all) {
        s->SetDocView(&v.doc, &v.view);
        s->pointf = {5.0f, -2.5f};
        s->Draw(&dc, 0, 0, 0, 0);
        ExpectIconAround(canvas, 20.0f, 10.0f);
    }
    // The five glyphs differ.
    std::vector<std::string> dumps;
    for (CControlShape* s : all) {
        canvas.Reset();
        s->Draw(&dc, 0, 0, 0, 0);
        dumps.push_back(canvas.Dump());
    }
    std::sort(dumps.begin(), dumps.end());
    EXPECT_EQ(std::unique(dumps.begin(), dumps.end()), dumps.end());
    canvas.Reset();

    // Without a view the device point is (x, -y), the timer's included.
    for (CControlShape* s : all) {
        s->SetDocView(nullptr, nullptr);
        s->pointf = {30.0f, -40.0f};
        s->Draw(&dc, nullptr, 0, 0, 0, 0, 0, 0.0f, 0.0f);
        ExpectIconAround(canvas, 30.0f, 40.0f);
    }

    // Previews draw at the transformed anchor and leave the shape alone.
    timer.SetDocView(&v.doc, &v.view);
    timer.pointf = {10.0f, 0.0f};
    timer.DrawRotate(&dc, 0, 90.0, {0.0f, 0.0f});
    ExpectIconAround(canvas, 0.0f, -40.0f);
    timer.DrawReSize(&dc, 0, {0.0f, 0.0f}, 2.0, 1.0);
    ExpectIconAround(canvas, 80.0f, 0.0f);
    EXPECT_EQ(timer.GetAnchor(), (tagPOINTF{10.0f, 0.0f}));
    axis.DrawRotate(&dc, 0, 90.0, {0.0f, 0.0f});
    EXPECT_EQ(canvas.Count(), 0u);

    // Preview windows: the encoder at (dx, dy), the output at its anchor,
    // the input nothing.
    enc.DrawWnd(static_cast<CWnd*>(nullptr), &dc, 0, 0, 0, 50.4f, 60.6f);
    ExpectIconAround(canvas, 50.0f, 61.0f);
    out.SetDocView(&v.doc, &v.view);
    out.pointf = {1.0f, -1.0f};
    out.DrawWnd(static_cast<CWnd*>(nullptr), &dc, 0, 0, 0, 99.0f, 99.0f);
    ExpectIconAround(canvas, 4.0f, 4.0f);
    in.DrawWnd(static_cast<CWnd*>(nullptr), &dc, 0, 0, 0, 0.0f, 0.0f);
    EXPECT_EQ(canvas.Count(), 0u);
}

TEST(ControlObjects, HostileAnchorsNeverOverflow) {
    SwitchFrame frame(1);
    RecordingCanvas canvas;
    CDC dc(&canvas);
    COutput out;
    Gdiplus::RectF sel(0.0f, 0.0f, 1.0f, 1.0f);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e38f,
                      -3e38f}) {
        out.pointf = {bad, -bad};
        out.Draw(&dc, nullptr, 0, 0, 0, 0, 0, 0.0f, 0.0f);
        out.IsSelectedForRect(sel);
        out.IsMe({0.0f, 0.0f});
        testsupport::RectOf(out);
    }
    CEncoderDistance enc;
    enc.DrawWnd(static_cast<CWnd*>(nullptr), &dc, 0, 0, 0, std::numeric_limits<float>::quiet_NaN(), 1e38f);
}

// Every numeric setter and transform of every control object with NaN, both
// infinities, FLT_MAX and 1e30 (an int setting gets -1 for a number that is
// not finite, INT_MAX for the others): a value the object cannot carry out is
// refused with no saved byte changed, and whatever is kept is finite, in the
// anchor, the rectangle and the caption. A file holding such numbers reads
// back without them.
TEST(ControlObjects, ValuesTheObjectCannotCarryOutAreRefused) {
    SwitchFrame frame(1);
    using Make = std::function<std::unique_ptr<CControlShape>()>;
    const std::vector<Make> kinds = {
        [] { auto t = std::make_unique<CDelayedTimer>(); t->InitDelayTimer({1.5f, -2.0f}); return std::unique_ptr<CControlShape>(std::move(t)); },
        [] { auto e = std::make_unique<CEncoderDistance>(); e->InitDelayTimer({-3.0f, 4.5f}); return std::unique_ptr<CControlShape>(std::move(e)); },
        [] { auto a = std::make_unique<CExeAxi>(); a->InitExeAxiPoint({2.5f, 7.0f}); return std::unique_ptr<CControlShape>(std::move(a)); },
        [] { auto i = std::make_unique<CInput>(); i->InitInput({0.25f, 1.0f}); return std::unique_ptr<CControlShape>(std::move(i)); },
        [] { auto o = std::make_unique<COutput>(); o->InitOutput({-6.0f, -0.5f}); return std::unique_ptr<CControlShape>(std::move(o)); },
    };
    auto asInt = [](double v) { return std::isfinite(v) ? INT_MAX : -1; };
    auto f = [](double v) { return static_cast<float>(v); };
    using shapes_test::kNoResult;
    const std::vector<shapes_test::Way<CControlShape>> ways = {
        // The transforms have no failure result.
        {"move x", [&](CControlShape& c, double v) { return c.Move(f(v), 2.0f), kNoResult; }},
        {"move y", [&](CControlShape& c, double v) { return c.Move(-1.0f, f(v)), kNoResult; }},
        {"mirror x", [&](CControlShape& c, double v) { return c.Mirror({f(v), 1.0f}, 1), kNoResult; }},
        {"mirror both", [&](CControlShape& c, double v) { return c.Mirror({0.5f, -f(v)}, 3), kNoResult; }},
        {"init", [&](CControlShape& c, double v) {
             const tagPOINTF p{f(v), 1.0f};
             int failed = 0;
             if (auto* t = dynamic_cast<CDelayedTimer*>(&c)) failed = t->InitDelayTimer(p);
             else if (auto* e = dynamic_cast<CEncoderDistance*>(&c)) failed = e->InitDelayTimer(p);
             else if (auto* a = dynamic_cast<CExeAxi*>(&c)) failed = a->InitExeAxiPoint(p);
             else if (auto* i = dynamic_cast<CInput*>(&c)) failed = i->InitInput(p);
             else failed = dynamic_cast<COutput&>(c).InitOutput(p);
             EXPECT_TRUE(!std::isfinite(v) || failed == 0);  // a finite anchor is taken
             return shapes_test::Reported(failed != 0);
         }},
        {"setting", [&](CControlShape& c, double v) {
             if (auto* t = dynamic_cast<CDelayedTimer*>(&c)) t->SetParam(asInt(v));
             if (auto* e = dynamic_cast<CEncoderDistance*>(&c)) e->SetParam(f(v));
             if (auto* a = dynamic_cast<CExeAxi*>(&c)) {
                 CCfgAxit cfg = a->GetCfgAxi();
                 cfg.fMvDist = f(v);
                 cfg.iUnit = 1;
                 a->SetCfgAxi(cfg);
             }
             return kNoResult;
         }},
    };
    for (size_t k = 0; k < kinds.size(); ++k) {
        SCOPED_TRACE(k);
        shapes_test::ExpectRefusals<CControlShape>([&] { return std::shared_ptr<CControlShape>(kinds[k]()); }, ways,
                                                   [](CControlShape& c) {
            EXPECT_TRUE(geom::Finite(c.GetAnchor()));  // the rectangle: in the refusal loop
            std::wstring caption = Caption(c);
            std::transform(caption.begin(), caption.end(), caption.begin(), ::towlower);
            EXPECT_EQ(caption.find(L"nan"), std::wstring::npos);
            EXPECT_EQ(caption.find(L"inf"), std::wstring::npos);
            if (const size_t dash = caption.find(L" - "); dash != std::wstring::npos) caption.erase(dash, 3);
            EXPECT_EQ(caption.find(L"-"), std::wstring::npos);  // no negative number
        });
    }

    // Numbers put into the members directly and saved: the reader keeps the
    // steps but none of the numbers that are not finite.
    CEncoderDistance enc;
    CExeAxi axis;
    COutput out;
    enc.pointf = {NAN, 1.0f};
    enc.fDistance = -INFINITY;
    axis.pointf = {2.0f, INFINITY};
    out.pointf = {-INFINITY, NAN};
    std::list<CBaseShape*> shapes{&enc, &axis, &out};
    testsupport::Bytes bytes = testsupport::SavedList(shapes);
    // The axis's move distance (5.0, the only one in the file) becomes NaN.
    const float five = 5.0f, nan = NAN;
    uint8_t fiveBytes[4];
    std::memcpy(fiveBytes, &five, 4);
    auto at = std::search(bytes.begin(), bytes.end(), fiveBytes, fiveBytes + 4);
    ASSERT_NE(at, bytes.end());
    ASSERT_EQ(std::search(at + 1, bytes.end(), fiveBytes, fiveBytes + 4), bytes.end());
    std::memcpy(&*at, &nan, 4);
    std::list<CBaseShape*> read;
    ASSERT_TRUE(testsupport::LoadList(bytes, read));
    ASSERT_EQ(read.size(), 3u);
    for (CBaseShape* s : read) {
        auto* c = dynamic_cast<CControlShape*>(s);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(geom::Finite(c->GetAnchor()));
        if (auto* e = dynamic_cast<CEncoderDistance*>(c)) {
            EXPECT_TRUE(std::isfinite(e->GetParam()));
        }
        if (auto* a = dynamic_cast<CExeAxi*>(c)) {
            EXPECT_TRUE(std::isfinite(a->GetCfgAxi().fMvDist));
        }
        delete s;
    }
}
