// Properties every shape kind holds, each against an oracle of its own: any
// transform leaves every number finite (an XML parser reads the export and
// counts its elements), a G-code or HPGL export is the mark data read back
// move by move, and a copy or a conversion marks as its source does.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <list>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "morvik/core/markdata.h"
#include "morvik/shapes/xmlmarkup.h"
#include "tests/compose/compose_test_util.h"
#include "tests/support/every_kind.h"
#include "tests/support/shape_support.h"
#include "tests/text/text_test_util.h"

namespace {

using testsupport::ShapePtr;
using Lines = std::vector<std::vector<tagPOINTF>>;

// The marked polylines, outlines and hatches alike, with their pens.
Lines Marked(CBaseShape& s, std::vector<int>* pens = nullptr, bool force = true) {
    tagMarkDataPar md;
    if (force) s.SetGetDataForce(true);
    s.GetMarkData(md, nullptr);
    Lines out;
    for (const auto* list : {&md.arrPaths, &md.arrPaths2})
        for (const tagPathData& path : *list)
            for (const auto& line : path.arrPolylines) {
                out.push_back(line);
                if (pens != nullptr) pens->push_back(path.nPenIndex);
            }
    return out;
}

// Every element that states its child count (nSize) has that many children
// of the kind of its first.
void ExpectCountsMatch(const pugi::xml_node& node, const std::string& what) {
    for (const pugi::xml_node& n : node.children()) {
        if (const pugi::xml_attribute size = n.attribute("nSize")) {
            const pugi::xml_node first = n.first_child();
            int found = 0;
            for (const pugi::xml_node& c : n.children()) found += std::string(c.name()) == first.name();
            EXPECT_EQ(size.as_int(-1), found) << what << ": <" << n.name() << ">";
        }
        ExpectCountsMatch(n, what);
    }
}

// Finite, and the XML read by a parser holds the elements it counts.
void ExpectAllFinite(CBaseShape& s, const std::string& what, bool saved = true) {
    testsupport::ExpectHandsOnFinite(s, what, saved);
    pugi::xml_document doc;
    const std::string xml = testsupport::ExportXml(s);
    ASSERT_TRUE(doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_fragment)) << what << "\n" << xml;
    ExpectCountsMatch(doc, what);
}

// The saved record, the XML export (which holds a container's children) and
// the marked points.
testsupport::Bytes SavedExportedMarked(CBaseShape& s) {
    s.UpdatePropsValue();
    testsupport::Bytes b = testsupport::SaveOf(s);
    const std::string xml = testsupport::ExportXml(s);
    b.insert(b.end(), xml.begin(), xml.end());
    for (const auto& line : Marked(s))
        for (const tagPOINTF& p : line) b.insert(b.end(), (const uint8_t*)&p, (const uint8_t*)&p + sizeof p);
    for (CBaseShape* child : s.GetChildren()) {
        const testsupport::Bytes more = SavedExportedMarked(*child);
        b.insert(b.end(), more.begin(), more.end());
    }
    return b;
}

class ShapeProperties : public ::testing::Test {
protected:
    text_test::TempRunLog m_log{"properties"};
    testsupport::HostScope m_host;
    testsupport::TempDir m_dir{"morvik-every"};
    std::vector<testsupport::ShapeKind> m_kinds = testsupport::EveryKind(m_dir);
    // Every kind, arcs of a circle the long and the short way round (which
    // share both ends), and a group in line mode, as the plotter-file reader
    // makes it.
    std::vector<testsupport::ShapeKind> m_all = [this] {
        auto all = m_kinds;
        for (int way : {1, 0})
            all.push_back({way ? "circle the long way" : "circle the short way", [way] {
                               auto* c = new CCircle();
                               c->SetCircleProperty(3.5, -4.25, 5.5, 20, 250, way);
                               return c;
                           }});
        all.push_back({"line group", [] {
                           return compose_test::LineGroup({{2, {{0.5f, 0}, {10, 0.25f}}}, {3, {{0, 5}, {0.5f, 9}, {4, 9.5f}}}});
                       }});
        // A fill of a ring-like figure inside a group, its outline off, kept
        // separate, with a second (concentric) set; its sets mark with the
        // pen the copies below give everything.
        all.push_back({"group of a two-set fill", [] {
                           auto* f = new CFilledShape();
                           f->GetChildren() = {testsupport::PolyOf({{0.5f, 0}, {9, 1.5f}, {7.5f, 8}, {1, 6.5f}}, true),
                                               testsupport::PolyOf({{3, 2.5f}, {5.5f, 3}, {4, 5}}, true)};
                           FILLED_PARS par = testsupport::Hatch(0.6, 28);
                           par.bKeepSeperate = 1, par.bOutLine = 0, par.fillParams[0].nPenNum = 6;
                           SHAPE_FILLER_PARAM& rings = par.fillParams[2];
                           rings.bEnable = 1, rings.nFillType = 0, rings.fLineSpacing = 1.3, rings.nPenNum = 6;
                           f->FillShape(par);
                           auto* c = new CCircle();
                           c->InitCircle(11, 2, 0, 2.5f);
                           auto* g = new CGroupShape();
                           g->GetChildren() = {testsupport::PolyOf({{-2, 1}, {4, 3}, {5, -1}}, false), c, f};
                           return g;
                       }});
        return all;
    }();
};

}  // namespace

// Random transforms, huge, tiny, non-uniform, degenerate and off the quarter
// turns, one after another: whatever a shape accepts leaves every number it
// hands on finite, and what it refuses changes no saved byte.
TEST_F(ShapeProperties, AnyAcceptedTransformLeavesEveryNumberFinite) {
    std::mt19937 rng(40);
    auto pick = [&](std::vector<double> v) { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };
    auto real = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto scale = [&] { return pick({real(-3, 3), 0.0, 1e-30, 2.0, -1e20, 1e37, 3e38, real(0.1, 4)}); };
    for (const testsupport::ShapeKind& kind : m_all) {
        for (int trial = 0; trial < 6; ++trial) {
            ShapePtr s(kind.make());
            std::string what = kind.name;
            for (int step = 0; step < 3; ++step) {
                const tagPOINTF at{float(real(-20, 20)), float(pick({real(-9, 9), 1e38, -3e38}))};
                s->UpdatePropsValue();
                const testsupport::Bytes before = testsupport::SaveOf(*s);
                int answer = 0;
                switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
                    case 0: what += " move"; answer = s->Move(float(pick({real(-50, 50), 1e30, -3e38})), 2.5f); break;
                    case 1: what += " rotate"; answer = s->Rotate(real(-400, 400), at); break;
                    case 2: what += " zoom"; answer = s->Zoom(at, scale(), scale()); break;
                    case 3: what += " slope"; answer = s->Slope(at, pick({real(-1.5, 1.5), 1.5707963}), real(-1, 1)); break;
                    default: what += " mirror"; answer = s->Mirror(at, int(real(1, 4))); break;
                }
                ExpectAllFinite(*s, what);
                if (answer == CBaseShape::kRefused) {
                    s->UpdatePropsValue();
                    EXPECT_EQ(testsupport::SaveOf(*s), before) << what << " refused but changed";
                }
                if (HasFatalFailure()) return;
            }
        }
    }
}

namespace {

// Puts v into a public member of the shape a host may set straight, never
// through a setter: the last (or first) point, segment or corner. A
// container passes it to its last child.
void Poison(CBaseShape& s, float v, bool last) {
    if (!s.GetChildren().empty() && s.GetChildren().back() != nullptr) return Poison(*s.GetChildren().back(), v, last);
    auto end = [last](auto& list) -> auto& { return last ? list.back() : list.front(); };
    if (auto* l = dynamic_cast<CScrewLine*>(&s)) {
        if (!l->arrLoopPoint.empty()) end(l->arrLoopPoint) = {1.5f, v};
        if (!l->arrPoint.empty()) end(l->arrPoint).x = v;
    } else if (auto* p = dynamic_cast<CPolyLine*>(&s)) {
        end(p->arrPoint) = {v, -2.75f};
    } else if (auto* c = dynamic_cast<CBezierCurve*>(&s)) {
        end(c->arrSegment).p3.y = v;
        end(c->arrSegment).p4 = {v, v};
    } else if (auto* pt = dynamic_cast<CPoints*>(&s)) {
        pt->pointf.y = v;
    } else if (auto* c = dynamic_cast<CCircle*>(&s)) {
        end(c->arcPoints).x = v;
    } else if (auto* e = dynamic_cast<CEllipseArc*>(&s)) {
        end(e->arcPoints).y = v;
    } else if (auto* r = dynamic_cast<CRectangle*>(&s)) {
        r->m_PointLine8[5].y = v;
        if (!r->m_PointArc3.empty()) r->m_PointArc3.back().x = v;
    } else if (auto* p = dynamic_cast<CPolygon*>(&s)) {
        p->radius = v;
        p->initRect.Width = v;
    } else if (auto* p = dynamic_cast<CPicture*>(&s)) {
        p->rectfPic.Height = v;
        p->fRotateAngle = v;
    } else if (auto* c = dynamic_cast<CControlShape*>(&s)) {
        c->pointf.x = v;
    } else if (auto* t = dynamic_cast<CFonts*>(&s)) {
        t->fontspos.y = v;
        if (!t->GetChars().empty() && !end(t->GetChars())->points.empty()) end(end(t->GetChars())->points).x = v;
    } else {
        ADD_FAILURE() << "no public member to set";
    }
}

}  // namespace

// A number that is not finite put straight into a public member of any kind:
// marking, drawing, the rectangle, the exports, a transform after it and a
// shape-list file all stay sound, a refused transform changes no byte, and
// what the file reads back hands on finite numbers only (and, for the kinds
// whose record keeps their figure, marks what the shape marked). A container
// is given the number in its last member, or (in the rows that set the first)
// in a point added last, whose record the reader refuses alone: it reads back
// as one shape holding its healthy members, each marking as it did.
TEST_F(ShapeProperties, PublicMembersSetToNoNumberAreLeftOutOfEverything) {
    testsupport::ViewAt at(2.5f);
    at.view.SetClientSize(64, 48);
    const std::set<std::string> keptWhole{"polyline", "closed polyline", "curve", "point", "circle", "ellipse arc",
                                          "spiral", "timer", "input", "output", "encoder", "axis"};
    for (const testsupport::ShapeKind& kind : m_kinds) {
        for (const auto& [v, last] : {std::pair{std::nanf(""), true}, {INFINITY, true}, {-INFINITY, false}, {NAN, false}}) {
            const std::string what = kind.name + " holding " + std::to_string(v) + (last ? " last" : " first");
            ShapePtr s(kind.make());
            s->SetDocView(&at.doc, &at.view);
            std::vector<CBaseShape*>& members = s->GetChildren();
            const bool container = !members.empty();
            if (container && !last) {
                auto* p = new CPoints();
                p->InitPoint({-1.75f, 4.5f});
                members.push_back(p);
            }
            std::vector<Lines> healthy;
            for (size_t i = 0; i + 1 < members.size(); ++i) healthy.push_back(Marked(*members[i]));
            Poison(*s, v, last);
            // A record that keeps the number the file reader refuses, or reads
            // without its broken figure.
            s->UpdatePropsValue();
            const bool savedFinite = testsupport::SavedFinite(testsupport::SaveOf(*s));
            ExpectAllFinite(*s, what, false);
            {
                // Drawn on pixels (the sanitizers watch the conversions).
                CMemoryDC dc(64, 48);
                s->Draw(&dc, nullptr, RGB(0, 0, 255), 0, 0, 0, 1, 0.0f, 0.0f);
                s->DrawEditPoints(&dc);
            }
            const Lines marked = Marked(*s);
            std::list<CBaseShape*> out;
            s->SaveShapeChild(nullptr, out);
            std::list<CBaseShape*> in;
            ASSERT_TRUE(testsupport::LoadList(testsupport::SavedList(out), in)) << what;
            EXPECT_EQ(in.size(), savedFinite || container ? 1u : in.size() & 1u) << what;
            for (CBaseShape* read : in) {
                if (container) {
                    const std::vector<CBaseShape*>& back = read->GetChildren();
                    EXPECT_EQ(back.size(), healthy.size() + (last ? 1 : 0)) << what << " members read back";
                    for (size_t i = 0; i < healthy.size() && i < back.size(); ++i)
                        EXPECT_EQ(Marked(*back[i]), healthy[i]) << what << " member " << i << " read back";
                }
                EXPECT_TRUE(keptWhole.count(kind.name) == 0 || Marked(*read) == marked) << what << " read back";
                ExpectAllFinite(*read, what + " read back");
                ShapePtr{read};
            }
            s->UpdatePropsValue();
            const testsupport::Bytes before = testsupport::SaveOf(*s);
            if (s->Rotate(-37.0, {0.75f, -1.25f}) == CBaseShape::kRefused) {
                s->UpdatePropsValue();
                EXPECT_EQ(testsupport::SaveOf(*s), before) << what << ": refused but changed";
            }
            ExpectAllFinite(*s, what + " turned", false);
            if (HasFatalFailure()) return;
        }
    }
}

// One answer for a refused transform across the kinds, on a shape as laid
// down and on one flipped on one axis first: NaN, an infinity, a fixed point
// or centre that is not finite, or a second zoom by 1e30 that would leave
// float answers kRefused and changes no saved byte; a sound transform never
// answers kRefused. A control's anchor follows only moves and mirrors (not
// an axis's mirrors); a timer without a host frame is off and changes nothing.
TEST_F(ShapeProperties, RefusedTransformAnswersKRefusedAndChangesNoByte) {
    const float nan = std::nanf(""), inf = INFINITY;
    const std::set<std::string> controls{"timer", "input", "output", "encoder", "axis"};
    using Op = std::function<int(CBaseShape&)>;
    // The third member: the call moves the anchor of a control.
    const std::tuple<const char*, Op, bool> refused[] = {
        {"move nan", [&](CBaseShape& s) { return s.Move(nan, 1); }, true},
        {"move +inf", [&](CBaseShape& s) { return s.Move(0.5f, inf); }, true},
        {"move -inf", [&](CBaseShape& s) { return s.Move(0, -inf); }, true},
        {"rotate inf", [&](CBaseShape& s) { return s.Rotate(inf, {1, 1}); }, false},
        {"rotate nan", [&](CBaseShape& s) { return s.Rotate(nan, {1, 2}); }, false},
        {"rotate about inf", [&](CBaseShape& s) { return s.Rotate(41, {inf, 2}); }, false},
        {"zoom nan", [&](CBaseShape& s) { return s.Zoom({1, -2}, 1.3, nan); }, false},
        {"zoom about -inf", [&](CBaseShape& s) { return s.Zoom({-inf, 0.5f}, 1.7, 0.6); }, false},
        {"zoom 1e30 twice", [&](CBaseShape& s) { return s.Zoom({0.3f, -1}, 1e30, 1e30); }, false},
        {"slope inf", [&](CBaseShape& s) { return s.Slope({1, 2}, inf, 0.2); }, false},
        {"slope about nan", [&](CBaseShape& s) { return s.Slope({1, nan}, 0.3, -0.3); }, false},
        {"slope nan second", [&](CBaseShape& s) { return s.Slope({3, 1}, 0.2, nan); }, false},
        {"slope inf second", [&](CBaseShape& s) { return s.Slope({3, 1}, 0.3, inf); }, false},
        {"mirror about nan", [&](CBaseShape& s) { return s.Mirror({nan, 2}, 1); }, true},
        {"mirror about inf", [&](CBaseShape& s) { return s.Mirror({0.5f, inf}, 3); }, true},
    };
    const auto state = SavedExportedMarked;
    for (const testsupport::ShapeKind& kind : m_all) {
        const bool anchorOnly = controls.count(kind.name) != 0;
        for (int flip : {0, 1, 2}) {
            for (const auto& [name, op, movesAnchor] : refused) {
                if (anchorOnly && !movesAnchor) continue;
                const std::string what = kind.name + " flipped " + std::to_string(flip) + ": " + name;
                ShapePtr shape(kind.make());
                if (flip != 0) {
                    ASSERT_NE(shape->Mirror({0.4f, -1.1f}, flip), CBaseShape::kRefused) << what;
                }
                if (std::string(name) == "zoom 1e30 twice") op(*shape);
                const testsupport::Bytes before = state(*shape);
                const bool stays = kind.name == "timer" || (kind.name == "axis" && name[1] == 'i');
                EXPECT_EQ(op(*shape) == CBaseShape::kRefused, !stays) << what;
                EXPECT_EQ(state(*shape), before) << what;
            }
        }
        ShapePtr shape(kind.make());
        auto saved = [&] { return state(*shape); };
        testsupport::Bytes before = saved();
        // A sound move carries every marked point, hatch and all, by exactly the
        // step (a text lays its hatch anew).
        Lines want = Marked(*shape);
        for (auto& line : want)
            for (tagPOINTF& p : line) p = {p.x + 1.5f, p.y - 0.75f};
        EXPECT_NE(shape->Move(1.5f, -0.75f), CBaseShape::kRefused) << kind.name;
        const Lines got = Marked(*shape);
        ASSERT_EQ(got.size(), want.size()) << kind.name;
        for (size_t i = 0; i < got.size() && kind.name != "filled text"; ++i) {
            ASSERT_EQ(got[i].size(), want[i].size()) << kind.name << " line " << i;
            for (size_t j = 0; j < got[i].size(); ++j)
                EXPECT_LE(std::max(std::fabs(got[i][j].x - want[i][j].x), std::fabs(got[i][j].y - want[i][j].y)), 1e-4)
                    << kind.name << " line " << i << " point " << j;
        }
        EXPECT_NE(shape->Mirror({0.4f, 1.1f}, 2), CBaseShape::kRefused) << kind.name;
        EXPECT_EQ(saved() != before, kind.name != "timer") << kind.name;
        if (anchorOnly) continue;
        before = saved();
        EXPECT_NE(shape->Rotate(23, {1, 2}), CBaseShape::kRefused) << kind.name;
        EXPECT_NE(shape->Zoom({0.3f, -1}, 1.7, 0.6), CBaseShape::kRefused) << kind.name;
        EXPECT_NE(shape->Slope({0.3f, -1}, 0.3, -0.3), CBaseShape::kRefused) << kind.name;
        EXPECT_NE(saved(), before) << kind.name;
    }
}

// A finite step that would carry a member beyond float range is refused by
// every container (a leaf's points stop at the largest float) and changes no
// byte and no marked point.
TEST_F(ShapeProperties, ContainersRefuseStepsBeyondFloatRange) {
    using Op = std::function<int(CBaseShape&)>;
    const std::pair<const char*, Op> beyond[] = {
        {"move flt_max", [](CBaseShape& s) { return s.Move(FLT_MAX, 0); }},
        {"zoom 1e38", [](CBaseShape& s) { return s.Zoom({1.5f, -2}, 1e38, 1.5); }},
        {"zoom flt_max", [](CBaseShape& s) { return s.Zoom({1.5f, -2}, 1.3, FLT_MAX); }},
    };
    int containers = 0;
    for (const testsupport::ShapeKind& kind : m_all) {
        for (const auto& [name, op] : beyond) {
            ShapePtr s(kind.make());
            if (s->GetChildren().empty() && kind.name != "line group") continue;
            containers += std::string(name) == "zoom 1e38";
            const testsupport::Bytes before = SavedExportedMarked(*s);
            EXPECT_EQ(op(*s), CBaseShape::kRefused) << kind.name << ": " << name;
            EXPECT_EQ(SavedExportedMarked(*s), before) << kind.name << ": " << name;
        }
    }
    EXPECT_EQ(containers, 5);
}

namespace {

// The runs of cutting moves of an export: a rapid move (G00, PU) starts a
// new run, a cutting move (G01, PD) extends it. HPGL counts 40 units a mm.
Lines Runs(const std::vector<std::wstring>& lines, bool gcode) {
    Lines runs;
    std::wstringstream all;
    for (const std::wstring& l : lines) all << l << L"\n";
    std::wstring word;
    while (all >> word) {
        double x = 0, y = 0;
        if (gcode && (word == L"G00" || word == L"G01")) {
            std::wstring wx, wy;
            all >> wx >> wy;
            x = std::stod(wx.substr(1)), y = std::stod(wy.substr(1));
        } else if (!gcode && (word.rfind(L"PU", 0) == 0 || word.rfind(L"PD", 0) == 0)) {
            std::wstring wy;
            all >> wy;
            x = std::stod(word.substr(2)) / 40, y = std::stod(wy) / 40;
        } else {
            continue;
        }
        if (word == L"G00" || word.rfind(L"PU", 0) == 0 || runs.empty()) runs.emplace_back();
        runs.back().push_back({float(x), float(y)});
    }
    return runs;
}

}  // namespace

// Each cutting move of an export joins two points that follow each other in
// one marked polyline: a move never bridges a gap the mark data leaves.
TEST_F(ShapeProperties, GCodeAndHpglExportsAreTheMarkData) {
    const std::set<std::string> partial{"point", "picture", "filled text", "spiral"};
    for (const testsupport::ShapeKind& kind : m_all) {
        ShapePtr s(kind.make());
        s->Rotate(23.0, {1.0f, -2.0f});
        s->Zoom({0.5f, 0.25f}, 1.5, 0.75);
        const Lines marked = Marked(*s);
        for (bool gcode : {true, false}) {
            const double tol = gcode ? 1.5e-3 : 0.02;
            auto near = [&](tagPOINTF a, tagPOINTF b) { return testsupport::Dist(a, b) <= tol; };
            auto isSegment = [&](tagPOINTF a, tagPOINTF b, const Lines& in) {
                for (const auto& line : in)
                    for (size_t i = 0; i + 1 < line.size(); ++i)
                        if ((near(line[i], a) && near(line[i + 1], b)) || (near(line[i], b) && near(line[i + 1], a)))
                            return true;
                return false;
            };
            const Lines runs = Runs(testsupport::ExportedLines(*s, gcode), gcode);
            const std::string what = kind.name + (gcode ? " G-code" : " HPGL");
            // And every marked polyline is one run of its whole length (a
            // point's and a picture's dots give no cutting move, a text's
            // export leaves its hatch out, and a spiral's many short steps
            // add up HPGL's rounding).
            auto length = [](const Lines& lines) {
                double sum = 0;
                for (const auto& l : lines)
                    for (size_t i = 1; i < l.size(); ++i) sum += testsupport::Dist(l[i - 1], l[i]);
                return sum;
            };
            if (partial.count(kind.name) == 0) {
                EXPECT_EQ(runs.size(), marked.size()) << what;
                EXPECT_NEAR(length(runs), length(marked), 0.1) << what;
            }
            for (const auto& run : runs)
                for (size_t i = 0; i + 1 < run.size(); ++i)
                    ASSERT_TRUE(isSegment(run[i], run[i + 1], marked))
                        << what << ": a move to (" << run[i + 1].x << ", " << run[i + 1].y << ") is not marked";
        }
    }
}

// A copy and a conversion mark with the pen, smoothness, mirror state and
// order of the source, where the source marks: the copy saves what the
// source saves (its identity aside) and marks the very same points.
TEST_F(ShapeProperties, CopiesAndConversionsKeepWhatTheSourceMarksWith) {
    for (const testsupport::ShapeKind& kind : m_all) {
        ShapePtr s(kind.make());
        s->SetPen(6);
        s->SetSmoothRatio(0.07f);
        s->Mirror({1.5f, 0.5f}, 1);
        // Turned, zoomed unevenly and reversed: a field left at its default
        // could not tell a copy that drops it.
        s->Rotate(23.0, {0.7f, -1.1f});
        s->Zoom({0.3f, 0.2f}, 1.3, 0.8);
        s->SortPath();
        s->SetReverseOrder(true);
        std::vector<int> pens;
        const Lines marked = Marked(*s, &pens);
        std::sort(pens.begin(), pens.end());
        // The new pen reaches every path through the turn, a text's hatch
        // too; a fill's hatch sets keep the pens of their own (7).
        EXPECT_TRUE(std::all_of(pens.begin(), pens.end(), [&](int pen) {
            return pen == 6 || (kind.name == "fill" && pen == 7);
        })) << kind.name;
        // The saved fields, a container's children's after its own; a copy
        // has identities and children of its own.
        std::function<std::vector<testsupport::SavedField>(CBaseShape&)> fields = [&](CBaseShape& shape) {
            shape.UpdatePropsValue();
            std::vector<testsupport::SavedField> f = testsupport::Decode(testsupport::SaveOf(shape));
            std::erase_if(f, [](const auto& x) {
                return x.key == "guidBase" || x.key == "guidParent" || x.key == "strBaseCaption";
            });
            for (CBaseShape* child : shape.GetChildren()) {
                const auto more = fields(*child);
                f.insert(f.end(), more.begin(), more.end());
            }
            return f;
        };
        const auto saved = fields(*s);
        struct Made {
            const char* how;
            ShapePtr shape;
        } made[] = {{"Clone", ShapePtr(s->Clone())}, {"ToBezier", ShapePtr(s->ToBezier())},
                    {"ToPolyLine", ShapePtr(s->ToPolyLine())}};
        for (Made& m : made) {
            if (m.shape == nullptr) continue;
            const std::string what = kind.name + " " + m.how;
            EXPECT_EQ(m.shape->GetPenIndex(), s->GetPenIndex()) << what;
            EXPECT_EQ(m.shape->GetSmoothRatio(), s->GetSmoothRatio()) << what;
            EXPECT_EQ(m.shape->IsReverseOrder(), s->IsReverseOrder()) << what;
            std::vector<int> madePens;
            const Lines got = Marked(*m.shape, &madePens);
            std::sort(madePens.begin(), madePens.end());
            // A conversion may leave the hatch out, never mark with a pen of its own.
            EXPECT_TRUE(std::includes(pens.begin(), pens.end(), madePens.begin(), madePens.end())) << what;
            if (std::string(m.how) == "Clone") {
                EXPECT_EQ(m.shape->GetMirrorFlag(), s->GetMirrorFlag()) << what;
                EXPECT_NE(m.shape->GetBaseID(), s->GetBaseID()) << what;
                ASSERT_EQ(m.shape->GetChildren().size(), s->GetChildren().size()) << what;
                for (size_t i = 0; i < s->GetChildren().size(); ++i)
                    EXPECT_NE(m.shape->GetChildren()[i], s->GetChildren()[i]) << what << ": a child shared";
                const auto copy = fields(*m.shape);
                ASSERT_EQ(copy.size(), saved.size()) << what;
                for (size_t i = 0; i < copy.size(); ++i)
                    EXPECT_TRUE(copy[i].key == saved[i].key && copy[i].payload == saved[i].payload)
                        << what << ": " << saved[i].key;
                EXPECT_EQ(got, marked) << what << ": marks elsewhere";
                continue;
            }
            // A conversion flattens anew: its points lie on what the source marks.
            double worst = 0;
            for (const auto& line : got)
                for (const tagPOINTF& p : line) {
                    double best = 1e300;
                    for (const auto& m2 : marked) best = std::min(best, testsupport::DistToPolyline(p, m2));
                    worst = std::max(worst, best);
                }
            EXPECT_LT(worst, 0.02) << what << ": marks elsewhere";
        }
    }
}

// An XML text whose bad character comes first reads back through a parser.
TEST_F(ShapeProperties, EscapesHoldWhenTheBadCharacterComesFirst) {
    // A character XML cannot carry, first and among the escaped ones.
    for (const std::wstring text : {L"\x01<a&\"b", L"\x1F\x1F>", L"\xFFFE&amp;", L"\x0B\x0C", L"\tA\r\nB\n"}) {
        CPolyLine* p = testsupport::PolyOf({{0.5f, 1}, {2, -3}}, false);
        ShapePtr own(p);
        p->SetCaption(CString(text.c_str()));
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(testsupport::ExportXml(*p).c_str()));
        std::wstring want = text;
        for (wchar_t& c : want) c = (c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') || c == 0xFFFE ? L'?' : c;
        EXPECT_EQ(pugi::as_wide(doc.first_child().attribute("Name").value()), want);
        const std::wstring escaped = CXmlMarkup::EscapeText(text, true);
        ASSERT_TRUE(doc.load_string(("<e a=\"" + pugi::as_utf8(escaped) + "\"/>").c_str()));
        EXPECT_EQ(pugi::as_wide(doc.child("e").attribute("a").value()), want);
    }
}
// What the calls a reader or a container makes answer on every kind: a
// flattening answers 0 (a control adds nothing to the list it is given), a
// move answers 1 on a text and 0 elsewhere, and a merge type reaches the
// shape and, on a combine, every child.
TEST_F(ShapeProperties, FlatteningMovesAndMergeTypesAnswerAlikeOnEveryKind) {
    const std::set<std::string> texts{"text", "filled text", "barcode"};
    const std::set<std::string> controls{"timer", "input", "output", "encoder", "axis"};
    for (const testsupport::ShapeKind& kind : m_all) {
        ShapePtr s(kind.make());
        std::vector<tagPOINTF> points{{-9.5f, 8.25f}};
        EXPECT_EQ(s->GetFlattenPathPoints(points, 0.05f), 0) << kind.name;
        EXPECT_TRUE(controls.count(kind.name) == 0 || points.size() == 1u) << kind.name;
        EXPECT_EQ(s->Move(1.25f, -0.5f), texts.count(kind.name) != 0 ? 1 : 0) << kind.name;
        s->SetSubPolyType(3);
        EXPECT_EQ(s->GetSubPolyType(), 3) << kind.name;
        for (CBaseShape* child : s->GetChildren())
            EXPECT_TRUE(kind.name != "combine" || child->GetSubPolyType() == 3) << kind.name << " child";
    }
}

namespace {

// The largest distance from a point of one set of lines to the nearest
// segment (or lone point) of the other, both ways round.
double Apart(const Lines& a, const Lines& b) {
    auto oneWay = [](const Lines& from, const Lines& to) {
        double worst = 0;
        for (const auto& line : from)
            for (const tagPOINTF& p : line) {
                double best = 1e300;
                for (const auto& l : to)
                    best = std::min(best, l.size() == 1 ? testsupport::Dist(p, l[0]) : testsupport::DistToPolyline(p, l));
                worst = std::max(worst, best);
            }
        return worst;
    };
    return std::max(oneWay(a, b), oneWay(b, a));
}

}  // namespace

// Every transform moves what a shape marks and its outline as the formula
// written here moves their points, on every kind, and their rectangle with
// them; the mark data are built anew (not taken from the cache of the last
// marking) and the shape is left unlocked; a mirror by no axis, and the
// slant of a picture out of its rectangle, may be refused and change no
// byte. A hatch is laid anew after a zoom or a slant, so only its outline
// follows those; a picture's dots are sampled anew off the quarter turns; a
// control's anchor follows only moves and mirrors (an axis's only moves, a
// timer's none).
TEST_F(ShapeProperties, TransformsMoveMarksAndOutlinesByTheirFormula) {
    const double rad = 37 * M_PI / 180, ta = std::tan(0.21), tb = std::tan(-0.13);
    const tagPOINTF c{1.5f, -2.5f};
    struct Row {
        const char* name;
        std::function<int(CBaseShape&)> apply;
        std::function<tagPOINTF(tagPOINTF)> map;
        bool rigid;
        bool none = false;  // the call changes nothing
    } rows[] = {
        {"move", [](CBaseShape& s) { return s.Move(3.25f, -1.75f); },
         [](tagPOINTF p) { return tagPOINTF{p.x + 3.25f, p.y - 1.75f}; }, true},
        {"rotate", [&](CBaseShape& s) { return s.Rotate(37, c); },
         [&](tagPOINTF p) {
             return tagPOINTF{float(c.x + (p.x - c.x) * std::cos(rad) - (p.y - c.y) * std::sin(rad)),
                              float(c.y + (p.x - c.x) * std::sin(rad) + (p.y - c.y) * std::cos(rad))};
         }, true},
        {"mirror x", [&](CBaseShape& s) { return s.Mirror(c, 1); },
         [&](tagPOINTF p) { return tagPOINTF{2 * c.x - p.x, p.y}; }, true},
        {"mirror y", [&](CBaseShape& s) { return s.Mirror(c, 2); },
         [&](tagPOINTF p) { return tagPOINTF{p.x, 2 * c.y - p.y}; }, true},
        {"mirror both", [&](CBaseShape& s) { return s.Mirror(c, 3); },
         [&](tagPOINTF p) { return tagPOINTF{2 * c.x - p.x, 2 * c.y - p.y}; }, true},
        {"mirror 0", [&](CBaseShape& s) { return s.Mirror(c, 0); }, [](tagPOINTF p) { return p; }, true, true},
        {"mirror 4", [&](CBaseShape& s) { return s.Mirror(c, 4); }, [](tagPOINTF p) { return p; }, true, true},
        {"mirror 7", [&](CBaseShape& s) { return s.Mirror(c, 7); }, [](tagPOINTF p) { return p; }, true, true},
        {"zoom", [&](CBaseShape& s) { return s.Zoom(c, 1.6, 0.7); },
         [&](tagPOINTF p) { return tagPOINTF{float(c.x + (p.x - c.x) * 1.6), float(c.y + (p.y - c.y) * 0.7)}; },
         false},
        {"slope", [&](CBaseShape& s) { return s.Slope(c, 0.21, -0.13); },
         [&](tagPOINTF p) { return tagPOINTF{float(p.x - (p.y - c.y) * ta), float(p.y - (p.x - c.x) * tb)}; }, false},
    };
    const std::set<std::string> hatched{"filled text", "fill", "group of a two-set fill"};
    const std::set<std::string> controls{"timer", "input", "output", "encoder", "axis"};
    testsupport::ViewAt at(2.5f);
    auto mapped = [](Lines lines, const std::function<tagPOINTF(tagPOINTF)>& map) {
        for (auto& line : lines)
            for (tagPOINTF& p : line) p = map(p);
        return lines;
    };
    for (const testsupport::ShapeKind& kind : m_all) {
        for (const Row& row : rows) {
            const std::string what = kind.name + " " + row.name;
            ShapePtr s(kind.make());
            s->SetDocView(&at.doc, &at.view);  // marks from its cache while nothing changes
            const Lines marked = Marked(*s, nullptr, false);
            const Lines outline{testsupport::Flattened(*s, 0.01f)};
            const auto* control = dynamic_cast<CControlShape*>(s.get());
            const tagPOINTF anchor = control != nullptr ? control->pointf : tagPOINTF{};
            const testsupport::Bytes before = testsupport::SavedShape(*s);
            testsupport::RectOf(*s);  // a valid rectangle the transform must drop
            const int answer = row.apply(*s);
            // A picture cannot be slanted out of its rectangle.
            const bool mayRefuse = row.none || (kind.name == "picture" && std::string(row.name) == "slope");
            ASSERT_TRUE(mayRefuse || answer != CBaseShape::kRefused) << what;
            EXPECT_TRUE(testsupport::Unlocked(*s)) << what;
            const bool refused = answer == CBaseShape::kRefused;
            EXPECT_TRUE(!(row.none || refused) || testsupport::SavedShape(*s) == before) << what << ": changed";
            if (refused) continue;
            if (controls.count(kind.name) != 0) {
                const std::string name = row.name;
                const bool follows = kind.name != "timer" && (name == "move" || (kind.name != "axis" &&
                                                                               name.rfind("mirror ", 0) == 0));
                EXPECT_LT(testsupport::Dist(control->pointf, follows ? row.map(anchor) : anchor), 1e-4) << what;
                EXPECT_TRUE(Marked(*s).empty()) << what;
                continue;
            }
            const Lines moved = mapped(outline, row.map);
            EXPECT_LT(Apart(Lines{testsupport::Flattened(*s, 0.01f)}, moved), 0.015) << what;
            const bool resampled = kind.name == "picture" && std::string(row.name) == "rotate";
            const bool follows = (row.rigid || hatched.count(kind.name) == 0) && !resampled;
            const double apart = Apart(Marked(*s, nullptr, false), mapped(marked, row.map));
            EXPECT_TRUE(!follows || apart < 0.03) << what << ": marks " << apart << " off";
            // The rectangle, and the mark data's, is the box of the moved
            // outline; marking starts where the first marked point went.
            tagMarkDataPar md;
            s->GetMarkData(md, nullptr);
            float x0 = FLT_MAX, x1 = -FLT_MAX, y0 = FLT_MAX, y1 = -FLT_MAX;
            for (const tagPOINTF& p : moved[0])
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            // A rounded rectangle's is the box of its frame, the corners not
            // rounded: off the quarter turns it holds the outline's box.
            const bool frame = kind.name == "rounded rectangle" && (row.name[0] == 'r' || row.name[0] == 's');
            for (const Gdiplus::RectF& r : {testsupport::RectOf(*s), md.rect}) {
                const double off = std::fabs(r.X - x0) + std::fabs(r.Y - y1) + std::fabs(r.Width - x1 + x0) +
                                   std::fabs(r.Height - y1 + y0);
                const bool holds = r.X < x0 + 0.02 && r.X + r.Width > x1 - 0.02 && r.Y > y1 - 0.02 &&
                                   r.Y - r.Height < y0 + 0.02;
                EXPECT_TRUE(frame ? holds && off > 0.05 : off < 0.05) << what << ": rectangle " << off << " off";
            }
            const Lines now = Marked(*s, nullptr, false);
            EXPECT_TRUE(!follows || now.empty() || testsupport::Dist(now[0][0], row.map(marked[0][0])) < 0.03) << what;
        }
    }
}

// Saved with its children into a shape list and read back, a shape of any
// kind, turned and named, saves the very same bytes and marks the same.
TEST_F(ShapeProperties, ReadBackShapesSaveTheirBytesAndMarkAsBefore) {
    auto save = [](CBaseShape& shape) {
        std::list<CBaseShape*> records;
        shape.SaveShapeChild(nullptr, records);
        return testsupport::SavedList(records);
    };
    for (const testsupport::ShapeKind& kind : m_all) {
        ShapePtr s(kind.make());
        s->Rotate(15, {0.5f, -1.25f});
        s->SetCaption(L"Ring \"7\"");
        const testsupport::Bytes first = save(*s);
        std::list<CBaseShape*> back;
        ASSERT_TRUE(testsupport::LoadList(first, back)) << kind.name;
        ASSERT_EQ(back.size(), 1u) << kind.name;
        ShapePtr read(back.front());
        EXPECT_TRUE(save(*read) == first) << kind.name;
        EXPECT_LT(Apart(Marked(*read), Marked(*s)), 1e-4) << kind.name;
        EXPECT_EQ(Marked(*read).size(), Marked(*s).size()) << kind.name;
    }
}
