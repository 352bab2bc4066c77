// A marking thread and an editing thread on the same shapes: every record the
// marking side gets is the mark data of a shape before or after one edit,
// computed beforehand on one thread, and never empty while the shape is not.
// The host is called with no shape's event held: a host whose every hook
// draws the shapes and waits for a UI thread to take their events neither
// aborts nor deadlocks, and undo and redo still put an edited shape back.
#include <gtest/gtest.h>

#include "tests/history/hook_doc.h"
#include "tests/history/marking_states.h"
#include "tests/history/text_desk.h"
#include "morvik/history/fileutil.h"
#include "morvik/history/undo_polygon.h"
#include "morvik/history/undo_records.h"

namespace {

using namespace history_test;
using testsupport::Cubic;
using testsupport::Hatch;
using Family = SceneCase;

std::vector<tagPOINTF> Wobble(int n, float cx, float cy) {
    std::vector<tagPOINTF> pts;
    for (int i = 0; i < n; ++i) {
        const double t = 6.2831853 * i / n;
        const double r = 18.0 + 3.0 * std::sin(7.0 * t);
        pts.push_back({static_cast<float>(cx + r * std::cos(t)), static_cast<float>(cy + 0.7 * r * std::sin(t))});
    }
    return pts;
}

// A group of a closed wobble of n points about (-20, y) and a circle beside it.
CGroupShape* WobbleAndCircle(int n, float y) {
    auto* group = new CGroupShape;
    group->GetChildren() = {Closed(Wobble(n, -20.0f, y)), Circle(14.0, y - 0.5, 6.0)};
    return group;
}

// An arc flipped both ways: a record takes the flips off and puts them back.
CEllipseArc* FlippedArc() {
    auto* arc = new CEllipseArc;
    arc->InitArcPath(Gdiplus::RectF(-30.0f, -25.0f, 18.0f, 7.5f), false);
    arc->SetArcDegree(20.0, 200.0);
    arc->Mirror({0.5f, 0.5f}, 1);
    arc->SetMirrorFlag(1);
    arc->Zoom({0.5f, 0.5f}, -1.0, 1.0);
    return arc;
}

void PathShapes(Scene& s) {
    CPolyLine* line = testsupport::Poly(Wobble(3000, 7.3f, -4.1f));
    s.Add(line);
    auto* curve = new CBezierCurve;
    curve->arrSegment = {Cubic({-20, 3}, {-11, 19}, {4, -13}, {15, 6}),
                         Cubic({15, 6}, {21, 9}, {25, -2}, {31, -8})};
    curve->InvalidateGeometry();
    s.Add(curve);
    auto kept = std::make_shared<tagPOINTF>();
    s.cycle = {
        [&s, line] { s.MoveByCore(line, 0.5f, -0.25f); },
        [&s, curve] { s.RotateByCore(curve, 37.0, {3.5f, -1.25f}); },
        [line, kept] {
            *kept = line->arrPoint[17];
            line->ModifyEditPoint(17, {40.5f, 33.25f}, true);
        },
        [curve] { curve->SetPen(5); },
        [&s, curve] { s.ZoomByCore(curve, {-2.0f, 1.0f}, 1.5f, 0.75f); },
        [line] { line->SortPath(); },
        [line] { line->SortPath(); },
        [line, kept] { line->ModifyEditPoint(17, *kept, true); },
        [curve] { curve->SetPen(0); },
        [&s] { s.Undo(); },  // zoom
        [&s] { s.Undo(); },  // rotation
        [&s] { s.Redo(); },
        [&s] { s.Undo(); },
        [&s] { s.Undo(); },  // move
    };
}

void StandardShapes(Scene& s) {
    CCircle* circle = Circle(-12.5, 8.25, 9.0, 20.0, 290.0);
    s.Add(circle);
    auto* rect = new CRectangle;
    rect->InitRectangle(Gdiplus::RectF(3.5f, 17.0f, 21.0f, 11.5f));
    s.Add(rect);
    auto* ellipse = new CEllipseArc;
    ellipse->InitArcPath(Gdiplus::RectF(-30.0f, -25.0f, 18.0f, 7.5f), false);
    s.Add(ellipse);
    auto* polygon = new CPolygon;
    polygon->InitPolygon(Gdiplus::RectF(10.0f, -20.0f, 14.0f, 12.0f), 5);
    s.Add(polygon);
    s.cycle = {
        [&s, circle] { s.RotateByCore(circle, 41.0, {1.5f, -2.0f}); },
        // A handle drag: the radius changes about the centre.
        [circle] { circle->ModifyEditPoint(0, {circle->ptCenter.x + 5.5f, circle->ptCenter.y}); },
        [rect] { rect->SetRound(30, 0, 45, 10); },
        [&s, rect] { s.ZoomByCore(rect, {4.0f, 2.0f}, 2.0f, 0.5f); },
        [ellipse] { ellipse->SetArcDegree(35.0, 250.0); },
        [&s, polygon] { s.MoveByCore(polygon, -1.5f, 0.75f); },
        [&s, polygon] { s.RotateByCore(polygon, -52.0, {15.0f, -14.0f}); },
        [polygon] { polygon->SetPen(3); },
        [ellipse] { ellipse->SetArcDegree(0.0, 360.0); },
        [polygon] { polygon->SetPen(0); },
        [&s] { s.Undo(); },  // polygon's turn
        [&s] { s.Undo(); },  // polygon's move
        [&s] { s.Undo(); },  // rectangle's zoom
        [rect] { rect->SetRound(0, 0, 0, 0); },
        [circle] { circle->ModifyEditPoint(0, {circle->ptCenter.x + 9.0f, circle->ptCenter.y}); },
        [&s] { s.Undo(); },  // circle's turn
    };
    // Quick turns of the circle between all the other edits, there and back:
    // a turn that a marking thread could read half-done shows in its chain.
    for (size_t i = s.cycle.size(); i > 0; --i) {
        for (const double a : {-29.0, 29.0, -29.0, 29.0, -29.0, 29.0})
            s.cycle.insert(s.cycle.begin() + static_cast<std::ptrdiff_t>(i), [circle, a] { circle->Rotate(a, {-3.5f, 2.25f}); });
    }
}

void GroupAndFill(Scene& s) {
    CBaseShape* group = s.Add(WobbleAndCircle(400, 10.0f));
    auto* fill = new CFilledShape;
    fill->GetChildren().push_back(Closed({{-8, -30}, {17, -27}, {21, -12}, {2, -5}, {-11, -16}}));
    s.Add(fill);
    const FILLED_PARS par = Hatch(0.7f, 15);
    fill->FillShape(par);
    const FILLED_PARS turned = Hatch(1.1f, 70);
    s.cycle = {
        [&s, group] { s.MoveByCore(group, 2.5f, -1.25f); },
        [group] { group->SetPen(6); },
        [&s, fill] { s.RotateByCore(fill, 23.0, {0.5f, -15.0f}); },
        [fill, turned] { fill->FillShape(turned); },
        [&s, group] { s.ZoomByCore(group, {-3.0f, 4.0f}, 0.5f, 2.0f); },
        [fill, par] { fill->FillShape(par); },
        [group] { group->SetPen(0); },
        [&s] { s.Undo(); },  // group's zoom
        [&s] { s.Undo(); },  // fill's turn
        [&s] { s.Undo(); },  // group's move
    };
}

CFonts* NewText(Scene& s) {
    auto* text = new CFonts;
    text->SetDocView(&s.desk, &s.desk.view);
    text->InitFontsPath({-15.5f, 4.25f}, CString(L"ABC"), CString(L"DejaVu Sans"), false);
    return text;
}

void BarcodeText(Scene& s) {
    auto* text = NewText(s);
    ASSERT_EQ(testsupport::SetBarcode(text, L"ABC123", 20, 0.3f, 10.0f, true), 1);
    s.Add(text);
    auto lay = [text](const wchar_t* data) {
        TextContent c(text);
        text->SetFonts(CString(data), c.type, c.face, c.fonts, c.codebar, c.vartext, 0, 0, false);
    };
    // A content record on a mirrored text takes the mirror off, lays out
    // and puts it back: one change for the marking side.
    text->Mirror({0, 0}, 1);
    text->SetMirrorFlag(2);
    stFontsUndo* p = DialogRecord(text);
    p->strNewFirst = L"QRS456";
    p->codebarNew.fBarHeight = 6.5f;
    auto record = std::make_shared<CUND_Fonts>(p);
    s.cycle = {
        [&s, record] { record->OnEditRedo(&s.desk.core); },
        [&s, record] { record->OnEditUndo(&s.desk.core); },
        [lay] { lay(L"XYZ789"); },
        [&s, text] { s.MoveByCore(text, -3.5f, 1.25f); },
        [lay] { lay(L"ABC123"); },
        [&s, text] { s.RotateByCore(text, 33.0, {2.0f, 3.0f}); },
        [text] { text->SetPen(9); },
        [text] { text->SetPen(0); },
        [&s] { s.Undo(); },
        [&s] { s.Undo(); },
    };
}

void VariableText(Scene& s) {
    auto* text = NewText(s);
    auto lay = [text](const wchar_t* value) {
        testsupport::SetElements(text, {testsupport::Fixed(L"Lot "), testsupport::Fixed(value)});
    };
    lay(L"A1");
    s.Add(text);
    s.cycle = {
        [lay] { lay(L"Z9"); },
        [&s, text] { s.MoveByCore(text, 1.5f, 2.25f); },
        [lay] { lay(L"A1"); },
        [&s, text] { s.ZoomByCore(text, {0.0f, 0.0f}, 2.0f, 0.5f); },
        [&s] { s.Undo(); },
        [&s] { s.Undo(); },
    };
}

// Records that change a shape with several operations (the flips taken
// off and put back around arc angles and path reversals, a slant taken back
// with its scale, a mirror with its flag): the marking side sees each shape
// before or after the whole replay.
void ReplayedRecords(Scene& s) {
    CEllipseArc* arc = FlippedArc();
    s.Add(arc);
    CPolyLine* line = testsupport::Poly(Wobble(600, 7.3f, -4.1f));
    s.Add(line);
    CCircle* circle = Circle(-12.5, 8.25, 9.0, 20.0, 290.0);
    s.Add(circle);
    CCore* core = &s.desk.core;
    std::shared_ptr<CUND_Base> arcs(new CUND_Arc(new stArcUndo{{arc->GetBaseID()}, 20.0, 200.0, 45.0, 120.0}));
    std::shared_ptr<CUND_Base> sort(new CUND_SortPath(new stSortPathUndo{{arc->GetBaseID(), line->GetBaseID()}}));
    std::shared_ptr<CUND_Base> slope(new CUND_Slope(new stSlopeUndo{{circle->GetBaseID()}, {0.5f, -1.5f}, 0.3, -0.2}));
    std::shared_ptr<CUND_Base> mirror(
        new CUND_Mirror(new stMirrorUndo{{circle->GetBaseID(), line->GetBaseID()}, {2.0f, 1.0f}, 2}));
    s.cycle = {
        [core, arcs] { arcs->OnEditUndo(core); },
        [core, sort] { sort->OnEditUndo(core); },
        [circle] { circle->Slope({0.5f, -1.5f}, 0.3, -0.2); },
        [core, mirror] { mirror->OnEditUndo(core); },
        [core, mirror] { mirror->OnEditRedo(core); },
        [core, slope] { slope->OnEditUndo(core); },
        [core, sort] { sort->OnEditRedo(core); },
        [core, arcs] { arcs->OnEditRedo(core); },
    };
}

const Family kFamilies[] = {
    {"PathShapes", PathShapes},         {"StandardShapes", StandardShapes}, {"GroupAndFill", GroupAndFill},
    {"TextWithBarcode", BarcodeText},   {"VariableText", VariableText},     {"ReplayedRecords", ReplayedRecords},
};

class MarkingWhileEditing : public ::testing::TestWithParam<Family> {};

TEST_P(MarkingWhileEditing, EveryRecordIsAShapeBeforeOrAfterAnEdit) {
    text_test::TempRunLog log("marking-threads");
    Scene scene;
    GetParam().build(scene);
    auto fault = [](CBaseShape*, const Record& r) { return std::string(r.empty ? "empty record" : ""); };
    EXPECT_EQ(history_test::RecordsBesideEditing(scene.shapes, scene.cycle, true, false, fault), "");
}

// ---- saves beside marking ------------------------------------------------------

// A job as a host keeps it: a variable text whose serial number moves on
// with every piece marked (wrapping after four), a polyline, a circle and a
// group, edited and undone between pieces.
void SavedJob(Scene& s) {
    auto* text = NewText(s);
    auto sn = testsupport::Serial(1, 1, 0);
    sn->nEnd = 4;
    testsupport::SetElements(text, {testsupport::Fixed(L"Lot "), sn});
    s.Add(text);
    CPolyLine* line = testsupport::Poly(Wobble(500, 31.0f, -17.5f));
    s.Add(line);
    CCircle* circle = Circle(-12.5, 8.25, 9.0, 20.0, 290.0);
    s.Add(circle);
    CBaseShape* group = s.Add(WobbleAndCircle(300, -30.0f));
    s.cycle = {
        [&s, group] { s.MoveByCore(group, 2.5f, -1.25f); },
        [&s, line] { s.ZoomByCore(line, {-2.0f, 1.0f}, 1.5f, 0.75f); },
        [&s, circle] { s.RotateByCore(circle, 41.0, {1.5f, -2.0f}); },
        [&s, text] { s.MoveByCore(text, -3.5f, 1.25f); },
        [&s] { s.Undo(); },  // text's move
        [&s] { s.Undo(); },  // circle's turn
        [&s] { s.Undo(); },  // polyline's zoom
        [&s] { s.Undo(); },  // group's move
    };
}

// The job written as a host writes it: every shape with its children before
// it, through the list writer, or through the file utility with the
// document's parameters first.
void SaveJob(const std::vector<CBaseShape*>& tops, const std::wstring& path, bool throughUtil, CDocParam* param) {
    if (throughUtil) {
        CFileUtil::SaveOrz(path.c_str(), param, tops);
        return;
    }
    std::list<CBaseShape*> all;
    for (CBaseShape* s : tops) s->SaveShapeChild(nullptr, all);
    CVonnSriShapeList(&all).SaveList(path.c_str());
}

// A saved job read back: its top-level shapes, without the document's
// parameters. The shapes are freed with it.
struct Reloaded {
    std::vector<CBaseShape*> all;
    std::vector<CBaseShape*> shapes;
    explicit Reloaded(const std::wstring& path) {
        CFileUtil::LoadOrz(path.c_str(), all);
        for (CBaseShape* s : all)
            if (s->GetShapeKind() != SHAPE_DOCPARAM) shapes.push_back(s);
    }
    // A path of no shape-list kind only frees what the vector holds.
    ~Reloaded() { CFileUtil::LoadOrz(L"", all); }
};

// How the host writes its job: through the file utility, or by listing the
// shapes itself and handing the list to the writer.
struct SaveWay {
    const char* name;
    bool throughUtil;
};
void PrintTo(const SaveWay& w, std::ostream* os) { *os << w.name; }
class SavingWhileMarking : public ::testing::TestWithParam<SaveWay> {};

TEST_P(SavingWhileMarking, EverySavedFileReadsBackAsAStateOfEachShape) {
    text_test::TempRunLog log("saving-threads");
    testsupport::TempDir dir("morvik-saving");
    Scene scene;
    SavedJob(scene);
    CDocParam param;
    const size_t n = scene.shapes.size();
    // Turn by turn: one piece of each shape (the text's serial moves on),
    // then one edit.
    auto step = [&scene](size_t k) {
        if (k % 2 == 0) {
            for (CBaseShape* s : scene.shapes) (void)RecordOf(s);
        } else {
            scene.cycle[(k / 2) % scene.cycle.size()]();
        }
    };
    // Single-threaded: every state of every shape as a saved file gives it
    // back, over a whole period of the serial and the edits together.
    std::vector<std::vector<Record>> allowed(n);
    size_t k = 0;
    for (; k <= 4 * scene.cycle.size(); ++k) {
        const std::wstring path = dir.WPath("state.orzx");
        SaveJob(scene.shapes, path, k % 2 == 1, &param);
        Reloaded back(path);
        ASSERT_EQ(back.shapes.size(), n);
        for (size_t i = 0; i < n; ++i) {
            Record r = RecordOf(back.shapes[i]);
            ASSERT_FALSE(r.empty) << "shape " << i;
            if (!OneOf(r, allowed[i])) allowed[i].push_back(std::move(r));
        }
        step(k);
    }
    // The text is moved for two turns in sixteen, at two serial numbers.
    ASSERT_EQ(allowed[0].size(), 6u) << "four serial numbers, and two moved";

    const int ms = history_test::StressMs();
    // In a process of its own: a save that reads a freed shape fails this
    // row instead of ending the whole run.
    auto run = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::atomic<bool> stop{false};
        std::thread marker([&] {
            for (; !stop.load(); ++k) {
                step(k);
                if (std::chrono::steady_clock::now() >= until) stop.store(true);
            }
        });
        int saves = 0, wrong = 0;
        std::string first;
        while (!stop.load() || saves < 2) {
            const std::wstring path = dir.WPath("job-" + std::to_string(saves % 2) + ".orzx");
            SaveJob(scene.shapes, path, GetParam().throughUtil, &param);
            ++saves;
            Reloaded back(path);
            for (size_t i = 0; i < n; ++i) {
                const bool ok = i < back.shapes.size() && OneOf(RecordOf(back.shapes[i]), allowed[i]);
                if (!ok && wrong++ == 0) first = "save " + std::to_string(saves) + ", shape " + std::to_string(i);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        marker.join();
        if (wrong != 0) {
            std::fprintf(stderr, "%s is no state of that shape (%d saves)\n", first.c_str(), saves);
        }
        return wrong == 0;
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(run() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Saves, SavingWhileMarking,
                         ::testing::Values(SaveWay{"ThroughFileUtility", true}, SaveWay{"HostListThenSaveList", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The holding thread may take its event again (a slot called from a slot, a
// host that draws from inside a callback): it only counts, and the event is
// free for other threads once the outermost hold ends, not before.
TEST(ShapeGuardTest, TheHoldingThreadTakesItsEventAgainAndTheLastReleaseFreesIt) {
    CPolyLine line;
    line.arrPoint = {{1.5f, -2.0f}, {7.25f, 3.5f}};
    auto freeElsewhere = [&line] {
        DWORD got = WAIT_FAILED;
        std::thread([&] {
            got = WaitForSingleObject(line.GetMarkEvent(), 0);
            if (got == WAIT_OBJECT_0) SetEvent(line.GetMarkEvent());
        }).join();
        return got == WAIT_OBJECT_0;
    };
    {
        const CBaseShape::ShapeGuard outer(&line);
        EXPECT_EQ(line.Move(1.0f, 0.5f), 0);
        { const CBaseShape::ShapeGuard inner(&line); }
        EXPECT_TRUE(line.HeldByThisThread());
        EXPECT_FALSE(freeElsewhere());
    }
    EXPECT_FALSE(line.HeldByThisThread());
    EXPECT_FALSE(CBaseShape::ThreadHoldsAnEvent());
    EXPECT_TRUE(freeElsewhere());
    EXPECT_FLOAT_EQ(line.arrPoint[1].x, 8.25f);
}

struct HostCall {
    const char* name;
    CBaseShape* (*make)(HookDoc&);
    void (*act)(HookDoc&, CBaseShape*);
    // An edit instead of `act`: true when it left a record in the history,
    // whose undo and redo must then put the shape back.
    bool (*edit)(HookDoc&, CBaseShape*) = nullptr;
};
void PrintTo(const HostCall& c, std::ostream* os) { *os << c.name; }

class HostCalledWithTheEventFree : public ::testing::TestWithParam<HostCall> {};

// A record of the shape as the host's command would hand it over, undone,
// redone and undone again.
void Replay(HookDoc& doc, CUND_Base* record) {
    doc.core.AddUndoItem(record);
    doc.core.OnEditUndo();
    doc.core.OnEditRedo();
    doc.core.OnEditUndo();
}

// A snapshot of the document's list: before and after an edit that took
// the shape out.
template <class Payload>
Payload* Swap(HookDoc& doc, CBaseShape* s) {
    auto* p = new Payload;
    p->before = doc.GetShapeList();
    p->after = p->before;
    p->after.remove(s);
    return p;
}

CBaseShape* HookLine(HookDoc&) { return testsupport::Poly(Wobble(40, 3.5f, -1.25f)); }

CBaseShape* HookArc(HookDoc&) { return FlippedArc(); }

CBaseShape* HookGroup(HookDoc&) { return WobbleAndCircle(60, 10.0f); }

CBaseShape* HookFill(HookDoc&) {
    auto* fill = new CFilledShape;
    fill->GetChildren().push_back(Closed({{-8, -30}, {17, -27}, {21, -12}, {2, -5}}));
    return fill;
}

template <class S>
S* As(CBaseShape* s) {
    return static_cast<S*>(s);
}
CBaseShape* Curve(HookDoc&) {
    auto* c = new CBezierCurve;
    c->arrSegment = {Cubic({0, 0}, {1.5f, 6}, {6, 7.2f}, {7, 1}), Cubic({7, 1}, {8, -4}, {13, -3}, {14.5f, 2.5f}),
                     Cubic({14.5f, 2.5f}, {15, 6}, {18, 7}, {21, 3.5f}, 1)};
    return c;
}
CBaseShape* Line(HookDoc&) { return testsupport::Poly({{-3, 1}, {4, 6.5f}, {9, 2}, {15, 7.3f}, {19, -2}}); }
CBaseShape* Polygon(HookDoc&) {
    auto* p = new CPolygon;
    p->InitPolygon({-3, 14, 12, 11}, 5);
    return p;
}
CBaseShape* Rectangle(HookDoc&) {
    auto* r = new CRectangle;
    r->InitRectangle({-4, 9, 13, 7});
    r->Rotate(23.0, {1, 2});
    return r;
}
CBaseShape* Round(HookDoc&) {
    auto* c = new CCircle;
    c->InitCircle(2, 3, 0, 5);
    return c;
}
SCircleData DataOf(CCircle* c) { return {c->startDeg, c->Radius, c->arcPoints}; }

GUID Id(CBaseShape* s) { return s->GetBaseID(); }

const HostCall kHostCalls[] = {
    {"FillRepaintsAfterItsRefill", HookFill, [](HookDoc&, CBaseShape* s) { s->FillShape(Hatch(0.9f, 25)); }},
    // A piece whose barcode refuses its letters: told after GetMarkData
    // gives the text back.
    {"TextRefusedInGetMarkData",
     [](HookDoc& doc) -> CBaseShape* {
         auto* text = new CFonts;
         text->SetDocView(&doc, &doc.view);
         FONTS_PAR fonts;
         CODEBAR_PAR codebar;
         VARTEXT_PAR var;
         var.bEnable = 1;
         var.arrElements = {std::make_shared<TEXT_ELEMENT>()};
         var.arrElements[0]->m_strText = L"5901234123457";
         EXPECT_EQ(text->SetFonts(CString(L"5901234123457"), 2, GetCodebarInstance()->GetTypeName(13), fonts, codebar,
                                  var, 1, 1, false),
                   1);
         text->parVarText.arrElements[0]->m_strText = L"5901X3412345";
         return text;
     },
     [](HookDoc&, CBaseShape* s) {
         tagMarkDataPar par;
         EXPECT_FALSE(s->GetMarkData(par, nullptr));
     }},
    // Loaded anew at a fixed width while its dots are taken for marking.
    {"PictureReloadedForMarking",
     [](HookDoc& doc) -> CBaseShape* {
         const std::string path = testsupport::AsymmetricBmp(doc.dir);
         auto* pic = new CPicture;
         pic->SetFilename(CString(std::wstring(path.begin(), path.end()).c_str()));
         PICTURE_PAR par;
         pic->GetPicture(par);
         par.bReinit = par.bFixWidth = 1;
         par.fFixWidth = 3.5f;
         pic->SetPicture(par);
         return pic;
     },
     [](HookDoc&, CBaseShape* s) { delete static_cast<CPicture*>(s)->GetNetDotBmp(); }},
    // A node edit hands its record to the document while it holds the shape.
    {"NodeEditHandsItsRecordOver", HookLine,
     [](HookDoc& doc, CBaseShape* s) {
         static_cast<CPolyLine*>(s)->ModifyEditPoint(7, {40.5f, 33.25f}, false);
         doc.core.OnEditUndo();
     }},
    {"MoveAndAlignReplayed", HookLine,
     [](HookDoc& doc, CBaseShape* s) {
         Replay(doc, new CUND_Move(new stMoveUndo{{Id(s)}, 2.5f, -1.25f}));
         Replay(doc, new CUND_Align(new stAlignUndo{{Id(s)}, {1.5f}, {-0.5f}}));
     }},
    {"TurnResizeSlantAndMirrorReplayed", HookGroup,
     [](HookDoc& doc, CBaseShape* s) {
         Replay(doc, new CUND_Rotate(new stRotateUndo{{Id(s)}, {1.0f, 2.0f}, 33.0}));
         Replay(doc, new CUND_Resize(new stResizeUndo{{Id(s)}, {-3.0f, 4.0f}, 0.5f, 2.0f}));
         Replay(doc, new CUND_Slope(new stSlopeUndo{{Id(s)}, {0.5f, -1.5f}, 0.3, -0.2}));
         Replay(doc, new CUND_Mirror(new stMirrorUndo{{Id(s)}, {2.0f, 1.0f}, 2}));
     }},
    {"ArcAndPathFlipNeutral", HookArc,
     [](HookDoc& doc, CBaseShape* s) {
         Replay(doc, new CUND_Arc(new stArcUndo{{Id(s)}, 20.0, 200.0, 45.0, 120.0}));
         Replay(doc, new CUND_SortPath(new stSortPathUndo{{Id(s)}}));
     }},
    {"ListSwapsNotify", HookGroup,
     [](HookDoc& doc, CBaseShape* s) {
         HookDoc::Frame frame;
         frame.probe = &doc.probe;
         CBaseFrame* previous = CBaseFrame::GetMainFrame();
         CBaseFrame::SetMainFrame(&frame);
         Replay(doc, new CUND_Delete(Swap<stListSwapUndo>(doc, s)));
         Replay(doc, new CUND_BestPath(Swap<stListSwapUndo>(doc, s)));
         Replay(doc, new CUND_Array(Swap<stListSwapExUndo>(doc, s)));
         Replay(doc, new CUND_Group(Swap<stListSwapExUndo>(doc, s)));
         auto* screw = Swap<stScrewUndo>(doc, s);
         screw->pBefore = s;
         Replay(doc, new CUND_Screw(screw));
         auto* drag = Swap<stDragDropUndo>(doc, s);
         drag->vecDragged = {s};
         Replay(doc, new CUND_DragDrop(drag));
         Replay(doc, new CUND_UnEditPointDelShapeFromCombine(
                         new stCombineMemberUndo{s, s->GetChildren().empty() ? nullptr : s->GetChildren().back()}));
         CBaseFrame::SetMainFrame(previous);
     }},
    {"UngroupRefillsAndReportsAMissingShape", HookFill,
     [](HookDoc& doc, CBaseShape* s) {
         s->FillShape(Hatch(0.8f, 35));
         auto* ungroup = Swap<stUngroupUndo>(doc, s);
         ungroup->vecFilled = {s};
         Replay(doc, new CUND_Ungroup(ungroup));
         // A frame record whose shape is gone asks the user.
         Replay(doc, new CUND_Polygon_Border(new stPolygonBorder{GUID{}, {}, {}, 5, 6}));
     }},
    // The drags and records of the path and standard shapes.
    {"PolygonVertexDrag", Polygon, nullptr,
     [](HookDoc&, CBaseShape* s) {
         std::vector<tagPOINTF> pick{{3, 14}};
         EXPECT_EQ(s->GetEditPoint(pick), 1);
         As<CPolygon>(s)->CalculateModify({4.3f, 16.1f});
         return s->ModifyEditPoint(0, {4.3f, 16.1f}) == 0;
     }},
    {"RectangleRoundedCorner", Rectangle, nullptr,
     [](HookDoc&, CBaseShape* s) {
         As<CRectangle>(s)->perR1 = 35;
         return s->ModifyEditPoint(0, {}) == 0;
     }},
    {"CurveNodeDrag", Curve, nullptr,
     [](HookDoc&, CBaseShape* s) {
         As<CBezierCurve>(s)->SetEditType(0);
         return s->ModifyEditPoint(1, {6.3f, 1.7f}) == 0;
     }},
    {"CurveInsertPoint", Curve, nullptr,
     [](HookDoc&, CBaseShape* s) { return As<CBezierCurve>(s)->InsertPoint(1, {11, -2}, 1, 1) == 1; }},
    {"CurveDeletePoint", Curve, nullptr,
     [](HookDoc&, CBaseShape* s) { return As<CBezierCurve>(s)->DeletePoint({1}) == 1; }},
    {"CurveSegmentToLine", Curve, nullptr,
     [](HookDoc&, CBaseShape* s) {
         As<CBezierCurve>(s)->arrClickPoint = {{7, 1}};
         return As<CBezierCurve>(s)->ModifyToLine(true) == 1;
     }},
    {"CurveDragRecord", Curve, nullptr,
     [](HookDoc& doc, CBaseShape* s) {
         auto* data = new stBezierDragUndo{{s->GetBaseID()}, {}, {}, 1};
         data->posOld[0] = {1, As<CBezierCurve>(s)->arrSegment[1]};
         data->posNew[0] = {1, Cubic({7, 1}, {9, -6}, {12, -1}, {14.5f, 2.5f})};
         As<CBezierCurve>(s)->DoDrag(1, data->posNew);
         doc.core.AddUndoItem(new CUND_BezierDrag(data));
         return true;
     }},
    {"CurveNodeReplay", Curve, nullptr,
     [](HookDoc&, CBaseShape* s) {
         const tagPOINTF four[4] = {{0, 0}, {2, 5}, {9, -3}, {14.5f, 2.5f}};
         As<CBezierCurve>(s)->AddDelPoint(0, {1, As<CBezierCurve>(s)->arrSegment[1]}, {}, four);
         return false;
     }},
    {"PolylineInsertPoint", Line, nullptr,
     [](HookDoc&, CBaseShape* s) { return As<CPolyLine>(s)->InsertPoint(2, {6, 9}) == 0; }},
    {"PolylineRemovePoint", Line, nullptr,
     [](HookDoc&, CBaseShape* s) { return As<CPolyLine>(s)->RemovePoint(3) == 0; }},
    {"PolylineRemovePoints", Line, nullptr,
     [](HookDoc&, CBaseShape* s) {
         int which[] = {1, 3};
         return As<CPolyLine>(s)->RemovePoint_Mutli(which, 2) == 0;
     }},
    {"PolylinePointDrag", Line, nullptr,
     [](HookDoc&, CBaseShape* s) { return As<CPolyLine>(s)->ModifyEditPoint(2, {8.5f, -1.3f}, false) == 0; }},
    {"PolylineSegmentDrag", Line, nullptr,
     [](HookDoc&, CBaseShape* s) { return As<CPolyLine>(s)->ModifyEditLine(2, 1.5, -0.7) == 0; }},
    {"PolylineMerge", Line, nullptr,
     [](HookDoc& doc, CBaseShape* s) { return As<CPolyLine>(s)->MergerEditPoint(false, &doc) == 1; }},
    {"CircleRadiusRecord", Round, nullptr,
     [](HookDoc& doc, CBaseShape* s) {
         auto* data = new stCircleRDUndo{{s->GetBaseID()}, DataOf(As<CCircle>(s)), {}};
         As<CCircle>(s)->InitCircle(2, 3, 0, 7.5f);
         data->dataNew = DataOf(As<CCircle>(s));
         doc.core.AddUndoItem(new CUND_Circle_RD(data));
         return true;
     }},
    {"PolygonSidesRecord", Polygon, nullptr,
     [](HookDoc& doc, CBaseShape* s) {
         auto* data = new stPolygonBorder{s->GetBaseID(), {}, {-1, 17, 9, 13}, 5, 7};
         s->GetRectangle(data->rcOld);
         CUND_Polygon_Border::ApplyFrame(As<CPolygon>(s), data->rcNew, 7);
         doc.core.AddUndoItem(new CUND_Polygon_Border(data));
         return true;
     }},
    {"ToCurveRecord", Line, nullptr,
     [](HookDoc& doc, CBaseShape* s) {
         CBaseShape* curve = s->ToBezier();
         curve->Move(2.5f, -1.5f);
         doc.AdoptShape(curve);
         doc.GetShapeList().front() = curve;
         doc.core.AddUndoItem(new CUND_ToCurve(new stToCurveUndo{s, curve, {}}));
         return true;
     }},
};

TEST_P(HostCalledWithTheEventFree, EveryHookFindsTheShapesFreeAndUndoAndRedoPutThemBack) {
    const HostCall& row = GetParam();
    HookDoc doc;
    auto host = std::make_shared<HookDoc::Host>(&doc.probe);
    auto previous = SetHost(host);
    CBaseShape* shape = row.make(doc);
    doc.AddShape(shape);
    shape->SetDocView(&doc, &doc.view);
    doc.probe.shapes = ShapesWithMembers({shape});
    auto outline = [&doc] { return testsupport::Flattened(*doc.GetShapeList().front(), 0.05f); };
    const std::vector<tagPOINTF> before = row.edit ? outline() : std::vector<tagPOINTF>();
    bool recorded = false;
    // A hook that waits for good fails the run instead of stopping it.
    history_test::EndsWithin(row.name, std::chrono::seconds(30), [&] {
        if (row.act) row.act(doc, shape);
        else recorded = row.edit(doc, shape);
    });
    if (recorded) {
        const std::vector<tagPOINTF> after = outline();
        ASSERT_EQ(doc.core.IsAbleToUndo(), 1);
        EXPECT_GT(testsupport::Dist(before.back(), after.back()) + std::abs(double(before.size()) - after.size()) +
                      testsupport::Dist(before[before.size() / 2], after[after.size() / 2]),
                  1e-3);
        doc.core.OnEditUndo();
        testsupport::ExpectPoints(outline(), before, 1e-3f);
        doc.core.OnEditRedo();
        testsupport::ExpectPoints(outline(), after, 1e-3f);
    }
    doc.probe.shapes.clear();
    SetHost(previous);
    EXPECT_GT(doc.probe.calls, 0);
    EXPECT_EQ(doc.probe.free, doc.probe.calls);
}

// Every operation that changes or reads what a shape marks waits while
// another thread holds the shape's event, and ends once it is given back:
// what the marking threads above catch by chance, every run. Control
// objects mark no paths, so only this sees a missing wait on them.
struct Waiting {
    const char* name;
    CBaseShape* (*make)();
    void (*op)(CBaseShape*);
};
template <class S>
CBaseShape* Make() {
    return new S;
}
#define ON(S, body) [](CBaseShape* b) { auto* s = static_cast<S*>(b); body; }
const Waiting kWaiting[] = {
    {"TimerSetParam", Make<CDelayedTimer>, ON(CDelayedTimer, s->SetParam(25))},
    {"TimerInit", Make<CDelayedTimer>, ON(CDelayedTimer, s->InitDelayTimer({1.5f, -2.0f}))},
    {"EncoderSetParam", Make<CEncoderDistance>, ON(CEncoderDistance, s->SetParam(2.5f))},
    {"AxisSetCfg", Make<CExeAxi>, ON(CExeAxi, s->SetCfgAxi(CCfgAxit()))},
    {"AxisGetCfg", Make<CExeAxi>, ON(CExeAxi, (void)s->GetCfgAxi())},
    {"InputSetPorts", Make<CInput>, ON(CInput, s->SetPortState(s->iPortState))},
    {"InputSetTip", Make<CInput>, ON(CInput, s->SetTipInfo(CString(L"go"), true))},
    {"InputGetTip", Make<CInput>, ON(CInput, CString t; bool e; s->GetTipInfo(t, e))},
    {"OutputSet", Make<COutput>, ON(COutput, s->SetProperties(3, 1, 2, 0, 1))},
    {"OutputGet", Make<COutput>, ON(COutput, int v[5]; s->GetProperties(v[0], v[1], v[2], v[3], v[4]))},
    {"OutputMove", Make<COutput>, ON(COutput, s->Move(2.0f, -1.0f))},
    {"OutputMirror", Make<COutput>, ON(COutput, s->Mirror({3.0f, 1.0f}, 1))},
    {"OutputZoom", Make<COutput>, ON(COutput, s->Zoom({3.0f, 1.0f}, -2.0, 1.5))},
    {"CircleRotate", Make<CCircle>, ON(CCircle, s->Rotate(33.0, {1.0f, 2.0f}))},
    {"CircleSet", Make<CCircle>, ON(CCircle, s->SetCircleProperty(1.0, 2.0, 3.5, 10.0, 200.0, 0))},
    {"RectangleRound", Make<CRectangle>, ON(CRectangle, s->SetRound(20, 0, 35, 5))},
    {"EllipseArc", Make<CEllipseArc>, ON(CEllipseArc, s->SetArcDegree(15.0, 200.0))},
    {"FillRefill", Make<CFilledShape>, ON(CFilledShape, s->DoFill(0))},
    {"FillNewParameters", Make<CFilledShape>, ON(CFilledShape, s->FillShape(FILLED_PARS()))},
};
#undef ON

TEST(ShapeGuardTest, EveryOperationWaitsForAHeldEvent) {
    for (const Waiting& w : kWaiting) {
        std::unique_ptr<CBaseShape, text_test::FreeText> shape(w.make());
        std::atomic<bool> done{false};
        std::thread t;
        {
            const CBaseShape::ShapeGuard held(shape.get());
            t = std::thread([&] {
                w.op(shape.get());
                done = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            EXPECT_FALSE(done) << w.name << " went on while the event was held";
        }
        t.join();
        EXPECT_TRUE(done) << w.name;
    }
}

// Held calls run in order once the thread holds no event; one about a
// shape that a parent destroys meanwhile goes with it.
TEST(ShapeGuardTest, HeldCallsRunAfterTheLastReleaseUnlessTheirShapeIsGone) {
    CPolyLine outer, inner;
    std::string ran;
    {
        const CBaseShape::ShapeGuard a(&outer);
        auto* doomed = new CPolyLine();
        CBaseShape::WhenReleased([&] { ran += "doomed "; }, doomed);
        {
            const CBaseShape::ShapeGuard b(&inner);
            CBaseShape::WhenReleased([&] { ran += "first "; }, &inner);
        }
        CBaseShape::WhenReleased([&] { ran += "second"; });
        delete doomed;
        EXPECT_EQ(ran, "");
    }
    EXPECT_EQ(ran, "first second");
}

INSTANTIATE_TEST_SUITE_P(Hooks, HostCalledWithTheEventFree, ::testing::ValuesIn(kHostCalls),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Families, MarkingWhileEditing, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
