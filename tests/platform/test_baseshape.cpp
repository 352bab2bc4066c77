// The base shape: identity, numbering, captions and the language table, lock,
// copies, persistence of the base part, and the static point functions every
// transform relies on. Making a shape is cheap and must keep GUIDs unique
// across threads and processes and one event per shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <list>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "morvik/core/srifile.h"
#include "morvik/platform/halder/basedoc.h"
#include "morvik/platform/halder/baseshape.h"
#include "morvik/platform/halder/lang.h"
#include "tests/support/shape_support.h"

namespace {

using testsupport::Dist;

class CTestShape : public CBaseShape {
public:
    static CShapeCounter& Counter() {
        static CShapeCounter c;
        return c;
    }
    explicit CTestShape(const wchar_t* format = L"%s%d") {
        InitShape(SHAPE_POLYLINE, "IDS_TYPENAME_POLYLINE", Counter(), format);
    }
    int nRebuilds = 0;

protected:
    bool DoGetMarkData(tagMarkDataPar& out, tagMarkCtlData*) override {
        if (GetShapeView() == nullptr || m_markCache.IsEmpty() || GetDataForce()) {
            SetGetDataForce(false);
            ++nRebuilds;
            m_markCache.Clear();
            tagPathData pd;
            pd.nPenIndex = GetPenIndex();
            pd.arrPolylines.push_back({{0, 0}, {1, 1}});
            m_markCache.arrPaths.push_back(pd);
        }
        out = m_markCache;
        return true;
    }
};

// A shape that notes its own end in a log.
struct Logged : CTestShape {
    explicit Logged(std::vector<const CBaseShape*>& log) : m_log(log) {}
    ~Logged() override { m_log.push_back(this); }
    std::vector<const CBaseShape*>& m_log;
};

}  // namespace

TEST(BaseShape, CaptionsNumberPerClassAndStayUniqueAcrossThreads) {
    CTestShape::Counter().Reset();
    CTestShape first;
    CTestShape second;
    EXPECT_EQ(std::wstring(first.GetCaption()), L"Polyline1");
    EXPECT_EQ(std::wstring(second.GetCaption()), L"Polyline2");
    EXPECT_NE(first.GetBaseID(), second.GetBaseID());
    EXPECT_NE(first.GetBaseID(), GUID_NULL);

    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::vector<int>> numbers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&numbers, t] {
            for (int i = 0; i < kEach; ++i) {
                CTestShape s;
                numbers[t].push_back(s.GetCountNum());
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<int> all;
    for (auto& v : numbers) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 3);
    EXPECT_EQ(*all.rbegin(), 2 + kThreads * kEach);
}

TEST(BaseShape, CopyGetsItsOwnSignalledEventAndEmptyCache) {
    CTestShape a;
    tagMarkDataPar out;
    ASSERT_TRUE(a.GetMarkData(out, nullptr));
    ASSERT_FALSE(a.GetMarkCache().IsEmpty());
    a.SetPen(9), a.SetSmoothRatio(0.3f), a.SetMirrorFlag(2), a.SetReverseOrder(true), a.SetVisible(false);

    CTestShape b(a);
    EXPECT_TRUE(b.GetPenIndex() == 9 && b.GetSmoothRatio() == 0.3f && b.GetMirrorFlag() == 2 && b.IsReverseOrder() &&
                !b.IsVisible());
    EXPECT_NE(a.GetMarkEvent(), b.GetMarkEvent());
    EXPECT_TRUE(b.GetMarkCache().IsEmpty());
    EXPECT_EQ(b.GetBaseID(), a.GetBaseID());

    // Holding a's lock must not block b.
    ASSERT_EQ(WaitForSingleObject(a.GetMarkEvent(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b.GetMarkEvent(), 0), WAIT_OBJECT_0);
    SetEvent(a.GetMarkEvent());
    SetEvent(b.GetMarkEvent());
    // A shape takes its event with it: the handle is closed already.
    HANDLE gone = nullptr;
    { gone = CTestShape(b).GetMarkEvent(); }
    EXPECT_FALSE(gone == nullptr || CloseHandle(gone));
}

// Threads and a host take the locks of a few shapes in a random mix: slots
// and guards on several threads (the lock moves onto the event when they
// meet), and a host that asks for the event at a random moment and holds a
// shape by waiting on it. A count changed in two steps under each hold comes
// out exact, and the event a host gets is signalled exactly while the shape
// is free, whichever way the lock was held.
TEST(BaseShape, LockExcludesEveryHolderWhetherWordOrEvent) {
    constexpr int kShapes = 3, kThreads = 3, kRounds = 1500;
    std::vector<CTestShape> shapes(kShapes);
    std::vector<long> counts(kShapes, 0);  // guarded by each shape's lock
    std::vector<long> expected(kShapes, 0);
    std::vector<std::thread> threads;
    std::vector<std::vector<long>> added(kThreads + 1, std::vector<long>(kShapes, 0));
    auto bump = [&](int i, int by) {
        const long was = counts[static_cast<size_t>(i)];
        if (by % 3 == 0) std::this_thread::yield();  // widens the window a lost update needs
        counts[static_cast<size_t>(i)] = was + by;
    };
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            unsigned seed = 2654435761u * static_cast<unsigned>(t + 1);
            for (int r = 0; r < kRounds; ++r) {
                seed = seed * 1103515245u + 12345u;
                const int i = static_cast<int>((seed >> 16) % kShapes);
                const int by = 1 + t + static_cast<int>((seed >> 8) % 5);
                const CBaseShape::ShapeGuard guard(&shapes[static_cast<size_t>(i)]);
                { const CBaseShape::ShapeGuard again(&shapes[static_cast<size_t>(i)]); }  // a re-entry only counts
                bump(i, by);
                added[static_cast<size_t>(t)][static_cast<size_t>(i)] += by;
            }
        });
    }
    // The host: asks for one shape's event late, another's early, and holds
    // each by waiting on it.
    threads.emplace_back([&] {
        for (int r = 0; r < kRounds / 3; ++r) {
            const int i = (r * 7 + (r > kRounds / 6 ? 1 : 0)) % kShapes;
            if (i == 2 && r < kRounds / 4) continue;  // shape 2 stays a word for a while
            HANDLE ev = shapes[static_cast<size_t>(i)].GetMarkEvent();
            ASSERT_NE(ev, nullptr);
            ASSERT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0);
            EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // held: not signalled
            bump(i, 11);
            added[kThreads][static_cast<size_t>(i)] += 11;
            SetEvent(ev);
        }
    });
    for (auto& th : threads) th.join();
    for (const auto& per : added)
        for (int i = 0; i < kShapes; ++i) expected[static_cast<size_t>(i)] += per[static_cast<size_t>(i)];
    EXPECT_EQ(counts, expected);
    for (CTestShape& s : shapes) {
        // Free again: the event is signalled, and a slot still waits for a host that holds it.
        EXPECT_FALSE(s.HeldByThisThread());
        ASSERT_EQ(WaitForSingleObject(s.GetMarkEvent(), 0), WAIT_OBJECT_0);
        std::atomic<bool> moved{false};
        std::thread slot([&] {
            s.Move(0.5f, -0.25f);
            moved = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(moved.load());
        SetEvent(s.GetMarkEvent());
        slot.join();
        EXPECT_TRUE(moved.load());
    }
    // A shape held through its word when a host first asks: the event is not
    // signalled until the holder lets go, and the next holder waits for it.
    CTestShape word;
    {
        const CBaseShape::ShapeGuard guard(&word);
        HANDLE ev = nullptr;
        std::thread([&] { ev = word.GetMarkEvent(); }).join();
        EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    EXPECT_EQ(WaitForSingleObject(word.GetMarkEvent(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(word.GetMarkEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(word.GetMarkEvent());
}

TEST(BaseShape, MarkCacheIsReusedOnlyWithViewAndWithoutForce) {
    CTestShape s;
    tagMarkDataPar out;
    s.GetMarkData(out, nullptr);
    s.GetMarkData(out, nullptr);
    EXPECT_EQ(s.nRebuilds, 2) << "a shape without a view rebuilds every time";

    CBaseView view;
    s.SetDocView(nullptr, &view);
    s.GetMarkData(out, nullptr);
    EXPECT_EQ(s.nRebuilds, 2);
    s.SetGetDataForce(true);
    s.GetMarkData(out, nullptr);
    EXPECT_EQ(s.nRebuilds, 3);
    s.GetMarkData(out, nullptr);
    EXPECT_EQ(s.nRebuilds, 3);
    // A transform marks the geometry stale.
    s.Move(1.0f, 0.0f);
    s.GetMarkData(out, nullptr);
    EXPECT_EQ(s.nRebuilds, 4);
}

TEST(BaseShape, BasePartRoundTripsCaptionAndIdentity) {
    CTestShape s;
    s.SetCaption(L"Nozzle \u4E2D\U0001F600");
    GUID parent;
    CoCreateGuid(&parent);
    s.SetParentBaseID(parent);
    s.SetPen(17);

    const testsupport::Bytes bytes = testsupport::SavedShape(s, true);
    CBaseShape back;
    SriFile in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    back.Read(true, &in);
    EXPECT_EQ(in.GetState(), 0);
    EXPECT_EQ(back.m_wstrCaption, L"Nozzle \u4E2D\U0001F600");
    EXPECT_EQ(back.GetBaseID(), s.GetBaseID());
    EXPECT_EQ(back.GetParentBaseID(), parent);
    EXPECT_EQ(back.GetPenIndex(), 17);
}

// The static point functions against their formulas on random points and
// centres off the axes, uneven scales of either sign and turns off the
// quarter turns; the first draws turn and look in the four quarter
// directions, and the degenerate inputs follow the loop.
TEST(BaseShapeStatics, PointFunctionsFollowTheirFormulas) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> coord(-10, 10), turn(-400, 400), scale(-3, 3), lean(30, 150);
    auto point = [&] { return tagPOINTF{static_cast<float>(coord(rng)), static_cast<float>(coord(rng))}; };
    auto near = [](double got, double want, double tol) {
        return std::fabs(got - want) <= tol * std::max(1.0, std::fabs(want));
    };
    for (int draw = 0; draw < 200; ++draw) {
        SCOPED_TRACE(testing::Message() << "draw " << draw);
        const tagPOINTF c = point(), off = point();
        const double a = draw < 4 ? 90.0 * draw : turn(rng), rad = a * M_PI / 180, sx = scale(rng), sy = scale(rng);
        const tagPOINTF p = draw < 4 ? tagPOINTF{static_cast<float>(c.x + 7 * std::cos(rad)),
                                                 static_cast<float>(c.y + 7 * std::sin(rad))}
                                     : off;
        const double dx = static_cast<double>(p.x) - c.x, dy = static_cast<double>(p.y) - c.y;
        // Positive angles turn counter-clockwise with y up; directions in [0, 360).
        const tagPOINTF r = CBaseShape::PointfRotate(p, c, a), z = CBaseShape::PointfZoom(p, sx, sy, c);
        EXPECT_TRUE(near(r.x, c.x + dx * std::cos(rad) - dy * std::sin(rad), 1e-6) &&
                    near(r.y, c.y + dx * std::sin(rad) + dy * std::cos(rad), 1e-6));
        EXPECT_TRUE(near(z.x, c.x + dx * sx, 1e-6) && near(z.y, c.y + dy * sy, 1e-6));
        const double dir = std::atan2(dy, dx) * 180 / M_PI + (dy < 0 ? 360 : 0);
        EXPECT_NEAR(CBaseShape::Angle2P(c, p), draw < 4 ? a : dir, 1e-9);
        EXPECT_NEAR(CBaseShape().GetAngleFrom2Point(p, c), CBaseShape::Angle2P(c, p), 1e-12);
        EXPECT_TRUE(CBaseShape::Angle2P(c, p) >= 0 && CBaseShape::Angle2P(c, p) < 360);
        for (int mode : {0, 1, 2, 3, 7}) {
            const bool fx = mode == 1 || mode == 3, fy = mode == 2 || mode == 3;
            EXPECT_EQ(CBaseShape::PointfMirror(p, c, mode),
                      (tagPOINTF{fx ? 2 * c.x - p.x : p.x, fy ? 2 * c.y - p.y : p.y}))
                << mode;
        }
        // A leaning side stood upright by Slope(c, (90 - a2)·pi/180, 0), a2 its
        // direction from its lower end, and slanted back; y moves against tan(b).
        const double l = lean(rng) + (draw % 2) * 180, lr = l * M_PI / 180;
        const tagPOINTF p1{static_cast<float>(p.x + 10 * std::cos(lr)), static_cast<float>(p.y + 10 * std::sin(lr))};
        const double a2 = CBaseShape::Angle2P(p, p1), up = (90.0 - a2) * M_PI / 180;
        const tagPOINTF q0 = CBaseShape::PointfSlope(p, up, 0.0, c), q1 = CBaseShape::PointfSlope(p1, up, 0.0, c);
        EXPECT_NEAR(q0.x, q1.x, 1e-4) << "lean " << l;
        EXPECT_NEAR(q0.y, p.y, 1e-6);
        EXPECT_LT(Dist(CBaseShape::PointfSlope(q1, (a2 - 90.0) * M_PI / 180, 0.0, c), p1), 1e-4);
        EXPECT_TRUE(near(CBaseShape::PointfSlope(p, 0.0, rad / 8, c).y, p.y - dx * std::tan(rad / 8), 1e-6));
        EXPECT_EQ(CBaseShape::PointfSlope(c, rad, rad / 3, c), c);
        // The bounds with Y the top edge, and their centre.
        const Gdiplus::RectF box = CBaseShape::CalculateRectangle({p, c, off});
        const float x0 = std::min({p.x, c.x, off.x}), x1 = std::max({p.x, c.x, off.x});
        const float y0 = std::min({p.y, c.y, off.y}), y1 = std::max({p.y, c.y, off.y});
        EXPECT_TRUE(box.X == x0 && box.Y == y1 && box.Width == x1 - x0 && box.Height == y1 - y0);
        const tagPOINTF mid = CBaseShape::CenterPoint(box);
        EXPECT_TRUE(near(mid.x, (x0 + x1) / 2.0, 1e-6) && near(mid.y, (y0 + y1) / 2.0, 1e-6));
        // A circle through three points a third of a turn apart; none through
        // points on one line or with two the same.
        const double radius = 1 + std::fabs(sx) * 2;
        tagPOINTF on[3], centre;
        for (int k = 0; k < 3; ++k)
            on[k] = {static_cast<float>(c.x + radius * std::cos(rad + k * 2.1)),
                     static_cast<float>(c.y + radius * std::sin(rad + k * 2.1))};
        double got = 0;
        ASSERT_TRUE(CBaseShape::GetCircleParamerFrom3P(on[0], on[1], on[2], centre, got));
        EXPECT_LT(std::max({std::fabs(centre.x - c.x) * 1.0, std::fabs(centre.y - c.y) * 1.0, std::fabs(got - radius)}),
                  1e-5);
        const int i = static_cast<int>(rng() % 80) - 40, j = static_cast<int>(rng() % 80) - 40, m = 1 + draw % 7,
                  n = draw % 5 - 2;
        auto at = [&](int k) { return tagPOINTF{(i + k * m) / 8.0f, (j + k * n) / 8.0f}; };  // exact on one line
        EXPECT_FALSE(CBaseShape::GetCircleParamerFrom3P(at(0), at(1), at(3), centre, got));
        EXPECT_FALSE(CBaseShape::GetCircleParamerFrom3P(p, p, off, centre, got));
        const double slope = CBaseShape::GetSlope(c, p);  // infinite for the upright quarter draws
        EXPECT_TRUE(dx == 0 ? slope == dy / dx : near(slope, dy / dx, 1e-9)) << slope;
    }
    EXPECT_EQ(CBaseShape::CalculateRectangle({}).Width, 0);
}

// Thousands of shapes attached again and again (listed, adopted, restored
// in lists with repeats), some of them containers listing others (repeats,
// nesting and ungrouped members owned on their own too), some taken off the
// list by GUID: each is freed once, after the members met first in a walk
// of the owned shapes in order of attachment, in reverse order of that walk.
TEST(BaseDoc, FreesManyShapesAttachedRepeatedlyOnceInReverseOrder) {
    std::vector<const CBaseShape*> freed, firstAttached, walked;
    std::set<const CBaseShape*> attached, seen;
    auto note = [&](CBaseShape* s) {
        if (attached.insert(s).second) firstAttached.push_back(s);
    };
    std::function<void(CBaseShape*)> walk = [&](CBaseShape* s) {
        if (!seen.insert(s).second) return;
        walked.push_back(s);
        for (CBaseShape* member : s->GetChildren()) walk(member);
    };
    std::mt19937 random(20261213);
    {
        CBaseDoc doc;
        std::vector<CBaseShape*> made;
        for (int round = 0; round < 40; ++round) {
            for (int k = 0; k < 1 + static_cast<int>(random() % 300); ++k) made.push_back(new Logged(freed));
            std::list<CBaseShape*> list;
            for (int k = 0; k < 200; ++k) list.push_back(made[random() % made.size()]);
            round % 2 == 0 ? doc.AddShape(list.front()) : doc.AdoptShape(list.front());
            doc.RestoreShapeList(list);
            EXPECT_TRUE(doc.GetShapeList() == list) << round;
            for (CBaseShape* s : list) note(s);
            // A container gains two listed shapes and one owned through it alone.
            auto& members = made[random() % made.size()]->GetChildren();
            members.insert(members.end(),
                           {made[random() % made.size()], made[random() % made.size()], new Logged(freed)});
            // Off the list once for each time it is listed; still owned.
            const GUID id = list.back()->GetBaseID();
            EXPECT_EQ(doc.GetShapeByUUID(id), list.back()) << round;
            for (auto n = std::count(list.begin(), list.end(), list.back()); n > 0; --n)
                EXPECT_TRUE(doc.DeleteSelShapeByUUID(id));
            EXPECT_FALSE(doc.DeleteSelShapeByUUID(id)) << round;
            EXPECT_EQ(doc.GetShapeByUUID(id), nullptr) << round;
        }
        for (CBaseShape* s : made) {
            doc.AdoptShape(s);
            note(s);
        }
        for (const CBaseShape* s : firstAttached) walk(const_cast<CBaseShape*>(s));
    }
    EXPECT_EQ(freed, std::vector<const CBaseShape*>(walked.rbegin(), walked.rend()));
}

TEST(BaseView, MapsMillimetresToDeviceAndBack) {
    CBaseView view;
    view.SetZoom(10.0f);
    view.SetOrigin({-5.0f, 5.0f});
    view.SetClientSize(100, 50);
    CPoint d;
    view.LP2DP({0.0f, 0.0f}, d);
    EXPECT_EQ(d, CPoint(50, 50));
    tagPOINTF back;
    view.DP2LP(CPoint(50, 50), back);
    EXPECT_NEAR(back.x, 0.0f, 1e-6);
    EXPECT_NEAR(back.y, 0.0f, 1e-6);
    Gdiplus::RectF vis;
    view.GetClientRectF(vis);
    EXPECT_FLOAT_EQ(vis.Width, 10.0f);
    EXPECT_FLOAT_EQ(vis.Height, 5.0f);
    EXPECT_FLOAT_EQ(vis.Y, 5.0f);
}

namespace {

TEST(ShapeMaking, ThreadsAskingFirstShareOneEvent) {
    for (int round = 0; round < 20; ++round) {
        CTestShape shape;
        constexpr int kThreads = 6;
        std::array<HANDLE, kThreads> seen{};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { seen[t] = shape.GetMarkEvent(); });
        for (auto& th : threads) th.join();
        for (HANDLE h : seen) ASSERT_EQ(h, seen[0]);
        ASSERT_NE(seen[0], nullptr);
        // One signalled, auto-reset event: taken once, then busy.
        EXPECT_EQ(WaitForSingleObject(seen[0], 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(seen[0], 0), static_cast<DWORD>(WAIT_TIMEOUT));
        SetEvent(seen[0]);
    }
}

TEST(ShapeMaking, CaptionsAndTypeNamesFollowTheLanguageTableAsShapesAreMade) {
    CLang* lang = CLang::Instance();
    EXPECT_EQ(std::wstring(lang->GetString("IDS_TYPENAME_POLYLINE")), L"Polyline");
    EXPECT_EQ(std::wstring(lang->GetString("NO_SUCH_KEY")), L"NO_SUCH_KEY");
    lang->SetString("IDS_TYPENAME_POINT", L"Punkt");
    EXPECT_EQ(std::wstring(lang->GetString("IDS_TYPENAME_POINT")), L"Punkt");
    CTestShape first;
    EXPECT_EQ(first.GetCaption(), CString(L"Polyline") + CString(std::to_wstring(first.GetCountNum()).c_str()));
    EXPECT_EQ(first.m_wstrCaption, std::wstring(first.GetCaption().GetString()));
    // Numbers of any length, and the format without a number.
    CTestShape::Counter().Reset();
    for (int i = 1; i < 12345; ++i) CTestShape::Counter().Take();
    EXPECT_EQ(CTestShape().GetCaption(), CString(L"Polyline12345"));
    EXPECT_EQ(CTestShape(L"%s").GetCaption(), CString(L"Polyline"));
    EXPECT_EQ(CTestShape(L"%s #%d").GetCaption(), CString(L"Polyline #12347"));

    // Shapes share their type name's text: a later change of the table gives
    // new shapes the new name and leaves the ones made before as they were.
    lang->SetString("IDS_TYPENAME_POLYLINE", L"Linie");
    CTestShape after(L"%s");
    EXPECT_EQ(after.GetCaption(), CString(L"Linie"));
    std::thread([] { EXPECT_EQ(CTestShape(L"%s").GetTypeName(), CString(L"Linie")); }).join();
    CTestShape copy(L"%s");
    copy = first;
    lang->ResetToDefaults();
    EXPECT_EQ(CTestShape(L"%s").GetCaption(), CString(L"Polyline"));
    EXPECT_EQ(CTestShape(L"%s").GetTypeName(), CString(L"Polyline"));
    EXPECT_EQ(first.GetTypeName(), CString(L"Polyline"));
    EXPECT_EQ(after.GetTypeName(), CString(L"Linie"));
    EXPECT_EQ(copy.GetTypeName(), CString(L"Polyline"));
    EXPECT_EQ(std::wstring(lang->GetString("IDS_TYPENAME_POINT")), L"Point");
}

TEST(ShapeMaking, RenumberingMovesOnlyADefaultCaption) {
    CTestShape::Counter().Reset();
    for (int i = 1; i < 99; ++i) CTestShape::Counter().Take();
    CTestShape shape;  // Polyline99
    // More digits, fewer digits, a negative number: the caption follows.
    for (int n : {100, 7, -12, 99}) {
        shape.Renumber(n);
        const CString expected = CString(L"Polyline") + CString(std::to_wstring(n).c_str());
        EXPECT_EQ(shape.GetCaption(), expected);
        EXPECT_EQ(shape.m_wstrCaption, std::wstring(expected.GetString()));
        EXPECT_EQ(shape.GetCountNum(), n);
    }
    // Captions that only look like the default one stay as they are.
    for (const wchar_t* own : {L"Polyline990", L"Polyline9", L"Polyline99x", L"polyline99", L"Outline"}) {
        shape.SetCaption(CString(own));
        shape.Renumber(99);  // the number it has: nothing changes
        shape.Renumber(5);
        EXPECT_EQ(shape.GetCaption(), CString(own));
        shape.Renumber(99);
    }
}

}  // namespace
