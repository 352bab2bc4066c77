// Random edits of fill shapes and of texts on an arc, made and recorded as an
// editor makes them: moves, turns, zooms with and without aspect, slants and
// mirrors of the shapes, new hatch parameters and new fills of the fill
// shapes, and the text dialog of the arc texts (closed with OK and nothing
// changed, or with new content or size). After every undone edit the mark
// data must be that from before the edit, undoing all must give the saved
// document of the start and redoing all that of the end. The dialog closed
// with nothing changed must leave mark data and saved document as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "morvik/compose/filledshape.h"
#include "tests/history/saved_compare.h"
#include "tests/history/text_desk.h"
#include "morvik/history/undo_records_transform.h"
#include "tests/support/every_kind.h"

namespace {

using namespace history_test;

using testsupport::Hatch;

CPolyLine* Ring(Desk& d, std::vector<tagPOINTF> pts) {
    CPolyLine* ring = testsupport::PolyOf(std::move(pts), true);
    ring->SetDocView(&d, &d.view);
    return ring;
}

class Editor : public Draws {
public:
    Editor(Desk& d, unsigned seed) : Draws(seed), m_d(d) {}
    std::vector<std::string> done;
    // Set when the dialog closed with nothing changed changed something.
    std::string noOpBroken;

    void Any() {
        const int before = m_d.core.m_nUndoPos;
        std::string what;
        switch (Int(0, 7)) {
            case 0: what = NewHatch(); break;
            case 1: what = NewFill(); break;
            case 2: what = Dialog(); break;
            default: what = Transform(); break;
        }
        if (m_d.core.m_nUndoPos != before) done.push_back(what);
    }

private:
    template <class T>
    std::vector<T*> Listed() {
        std::vector<T*> out;
        for (CBaseShape* s : m_d.GetShapeList())
            if (auto* t = dynamic_cast<T*>(s)) out.push_back(t);
        return out;
    }
    static std::string Name(CBaseShape* s) { return CStringA(s->GetCaption()).GetString(); }

    std::string NewHatch() {
        CFilledShape* fill = Pick(Listed<CFilledShape>());
        if (fill == nullptr) return "";
        auto* p = new stSetFillUndo;
        p->pShape = fill;
        p->parOld = fill->GetFillParam();
        p->parNew = Hatch(Int(3, 8) / 10.0, Int(0, 11) * 15.0, Int(0, 4), Int(0, 3) == 0);
        // Border rings and copies: children the fill makes.
        p->parNew.fillParams[0].nCircularCount = static_cast<uint32_t>(Int(0, 2));
        p->parNew.fillParams[0].bAlongBorder = Int(0, 1);
        // The hatch dialog sets the parameters and fills, or fills with them.
        if (Int(0, 1) == 0) {
            fill->SetParam(p->parNew);
            fill->DoFill(0);
        } else {
            fill->FillShape(p->parNew);
        }
        m_d.core.AddUndoItem(new CUND_SetFill(p));
        return "hatch " + std::to_string(p->parNew.fillParams[0].nFillType) + " of " + Name(fill);
    }

    // A listed outline becomes a new fill shape.
    std::string NewFill() {
        CPolyLine* ring = Pick(Listed<CPolyLine>());
        if (ring == nullptr) return "";
        auto* fill = new CFilledShape();
        fill->SetDocView(&m_d, &m_d.view);
        fill->GetChildren().push_back(ring);
        const FILLED_PARS par = Hatch(Int(3, 8) / 10.0, Int(0, 11) * 15.0, Int(1, 4), 0);
        fill->SetParam(par);
        fill->DoFill(0);
        auto* p = new stFillUndo;
        p->before = m_d.GetShapeList();
        for (CBaseShape* s : m_d.GetShapeList()) p->after.push_back(s == ring ? fill : s);
        p->fillPar = par;
        p->pFilled = fill;
        m_d.RestoreShapeList(p->after);
        m_d.AdoptShape(fill);
        m_d.core.AddUndoItem(new CUND_Fill(p));
        return "fill of " + Name(ring);
    }

    // The text dialog of an arc text: parameters read, maybe changed, set
    // back and recorded.
    std::string Dialog() {
        CFonts* t = Pick(Listed<CFonts>());
        if (t == nullptr) return "";
        stFontsUndo* p = history_test::DialogRecord(t);
        const int change = Int(0, 3);
        if (change == 1) p->strNewFirst = Int(0, 1) == 0 ? L"ARC" : L"W1Z";
        if (change == 2) p->fontsNew.dHeight = Int(3, 8);
        const Marks marks = m_d.Mark();
        const Bytes saved = m_d.Save();
        // The dialog sets the text in its unmirrored frame, as the record
        // replays it.
        const bool mirrored = t->GetMirrorFlag() > 0;
        if (mirrored) t->Mirror({0, 0}, 1);
        const int ok = SetNewValues(t, *p);
        if (mirrored) t->Mirror({0, 0}, 1);
        if (ok != 1) {
            delete p;
            return "";
        }
        p->ptNew = t->fontspos;
        m_d.core.AddUndoItem(new CUND_Fonts(p));
        const std::string what = "dialog " + std::to_string(change) + " of " + Name(t);
        if (change == 0 && noOpBroken.empty()) {
            SavedCompare cmp(2e-4);
            const std::string diff = MarksDiffer(m_d.Mark(), marks, 2e-3);
            if (!diff.empty()) noOpBroken = what + ": mark data " + diff;
            if (!cmp.Lists(m_d.Save(), saved)) noOpBroken = what + ": saved " + cmp.where;
            if (!noOpBroken.empty())
                for (const std::string& edit : done) noOpBroken += "; " + edit;
        }
        return what;
    }

    std::string Transform() {
        CBaseShape* s = Pick(std::vector<CBaseShape*>(m_d.GetShapeList().begin(), m_d.GetShapeList().end()));
        return s == nullptr ? "" : RandomTransform(*this, m_d, s, true, true, false);
    }

    Desk& m_d;
};

class FillArcUndoRandom : public history_test::TextDeskTest {
protected:
    FillArcUndoRandom() : TextDeskTest("undofillarc") {}

    // Fill shapes (one of an outline with a hole) and outlines to fill.
    static void Fills(Desk& d) {
        auto fill = [&d](std::vector<CPolyLine*> rings, const FILLED_PARS& par) {
            auto* f = new CFilledShape();
            f->SetDocView(&d, &d.view);
            f->GetChildren().assign(rings.begin(), rings.end());
            f->SetParam(par);
            f->DoFill(0);
            d.AddShape(f);
        };
        fill({Ring(d, {{20, -40}, {35, -40}, {35, -30}, {20, -30}})}, Hatch(0.7, 30, 3, 0));
        fill({Ring(d, {{-30, 10}, {-10, 12}, {-14, 30}, {-32, 26}}), Ring(d, {{-24, 17}, {-18, 17}, {-18, 23}, {-24, 23}})},
             Hatch(0.5, 75, 1, 1));
        for (float y : {0.0f, 20.0f}) d.AddShape(Ring(d, {{5, y}, {17, y + 2}, {9, y + 11}}));
    }

    // Texts on an arc: TrueType and single-line, at natural spacing and
    // spread over a span.
    static void Arcs(Desk& d) {
        const struct {
            const wchar_t* text;
            int type;
            const wchar_t* face;
            double span;
            tagPOINTF centre;
        } kinds[] = {{L"ARC", 0, L"DejaVu Sans", 0, {0, 0}},
                     {L"K1B", 1, L"Simtxt", 0, {30, 20}},
                     {L"Wave", 0, L"DejaVu Sans", 120, {-30, -20}}};
        for (const auto& k : kinds) history_test::ArcText(d, k.text, k.type, k.face, k.centre, 15, 5, k.span);
    }

    // Runs the seeds of MORVIK_FILLARC_SEEDS=first,count (CI runs the
    // first few) over the document that build makes.
    template <class Build>
    void Run(Build build) {
        unsigned first = 1, count = 6;
        if (const char* env = std::getenv("MORVIK_FILLARC_SEEDS")) std::sscanf(env, "%u,%u", &first, &count);
        for (unsigned seed = first; seed < first + count; ++seed) {
            SCOPED_TRACE(testing::Message() << "seed " << seed);
            Seed(build, seed);
        }
    }

    // One seed's edits, undone and redone twice; the first mark data that
    // differs ends the seed.
    template <class Build>
    void Seed(Build build, unsigned seed) {
        Desk d;
        build(d);
        Editor editor(d, seed);
        const Bytes start = d.Save();
        std::vector<Marks> marks{d.Mark()};
        for (int i = 0; i < 30; ++i) {
            const int before = d.core.m_nUndoPos;
            editor.Any();
            if (d.core.m_nUndoPos != before) marks.push_back(d.Mark());
        }
        EXPECT_EQ(editor.noOpBroken, "");
        const Bytes end = d.Save();
        EXPECT_EQ(UndoAndRedoAll(d, marks, start, end,
                                 [&](size_t at, const std::string& diff) {
                                     std::string trail;
                                     for (size_t k = 0; k <= at; ++k) trail += editor.done[k] + "; ";
                                     return trail + "\nundo of " + editor.done[at] + ": " + diff;
                                 }),
                  "");
    }

};

TEST_F(FillArcUndoRandom, TransformedFillShapesGiveTheirHatchBack) { Run(Fills); }

TEST_F(FillArcUndoRandom, ZoomedArcTextsKeepTheirPlaceThroughTheDialog) { Run(Arcs); }

// A slant along both axes also scales, and its undo zooms that back: the
// fills, turned off their hatch angle first, get the very hatch they had, not
// one made anew at the angle of their parameters.
TEST_F(FillArcUndoRandom, TurnedFillsSlantedOnBothAxesGetTheirHatchBack) {
    Desk d;
    Fills(d);
    std::vector<GUID> ids;
    for (CBaseShape* s : d.GetShapeList())
        if (dynamic_cast<CFilledShape*>(s) != nullptr) ids.push_back(s->GetBaseID());
    ASSERT_EQ(ids.size(), 2u);
    // The second also follows its border, with copies of it as members.
    auto* bordered = static_cast<CFilledShape*>(d.GetShapeByUUID(ids[1]));
    FILLED_PARS par;
    bordered->GetParam(par);
    par.fillParams[0].bAlongBorder = 1;
    bordered->SetParam(par);
    bordered->DoFill(0);
    for (const GUID& id : ids) d.GetShapeByUUID(id)->Rotate(30, {1.5f, -2});
    d.core.AddUndoItem(new CUND_Rotate(new stRotateUndo{ids, {1.5f, -2}, 30}));
    const Marks turned = d.Mark();
    for (const GUID& id : ids) d.GetShapeByUUID(id)->Slope({2.5f, -3}, 0.3, -0.15);
    d.core.AddUndoItem(new CUND_Slope(new stSlopeUndo{ids, {2.5f, -3}, 0.3, -0.15}));
    const Marks slanted = d.Mark();
    d.core.OnEditUndo();
    EXPECT_EQ(MarksDiffer(d.Mark(), turned, 2e-4, false), "");
    d.core.OnEditRedo();
    EXPECT_EQ(MarksDiffer(d.Mark(), slanted, 2e-4, false), "");
}

// A TrueType text spread over a span scales with its circle: zoomed with
// aspect and set again through the dialog, it marks as a new text laid out
// on the zoomed circle at the zoomed height. (Single-line strokes flatten
// their arcs by their size, so they are not the same points.)
TEST_F(FillArcUndoRandom, ZoomedSpanTextSetAgainIsTheLayoutOfTheZoomedCircle) {
    auto lay = [](Desk& d, tagPOINTF centre, double radius, double height) {
        return history_test::ArcText(d, L"Kg8", 0, L"DejaVu Sans", centre, radius, height, 120);
    };
    const tagPOINTF centre{3, -4}, at{7, 2};
    for (double f : {2.0, 0.5}) {
        SCOPED_TRACE(testing::Message() << "zoom " << f);
        Desk zoomed;
        CFonts* t = lay(zoomed, centre, 15, 5);
        t->Zoom(at, f, f);
        TextContent tc(t);
        ASSERT_EQ(t->SetFonts(tc.text, tc.type, tc.face, tc.fonts, tc.codebar, tc.vartext, 0, 1, false), 1);
        Desk fresh;
        lay(fresh, {static_cast<float>(at.x + (centre.x - at.x) * f), static_cast<float>(at.y + (centre.y - at.y) * f)},
            15 * f, 5 * f);
        EXPECT_EQ(MarksDiffer(zoomed.Mark(), fresh.Mark(), 2e-3), "");
    }
}

}  // namespace
