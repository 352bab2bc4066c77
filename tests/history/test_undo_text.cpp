// Undo and redo of text edits on real text shapes: new angles of a text on
// an arc, and a zoom of a slanted barcode.
#include <gtest/gtest.h>

#include "morvik/history/undo_records_transform.h"
#include "tests/history/text_desk.h"

namespace {

using Desk = testsupport::Desk;

std::vector<tagPOINTF> Outline(CFonts* t) {
    return testsupport::Flattened(*t, 0.01f);
}

void ExpectSame(const std::vector<tagPOINTF>& got, const std::vector<tagPOINTF>& want, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(want.empty());
    testsupport::ExpectPoints(got, want, 1e-3f);
}

class TextUndo : public ::testing::Test {
protected:
    text_test::TempRunLog m_log{"undotext"};
};

// The dialog sets a text on an arc to new angles before its new layout: the
// undo gives the old angles back with the old characters, so that laying the
// undone text out again leaves it where it stands.
TEST_F(TextUndo, ArcAnglesComeBackWithTheirCharacters) {
    Desk d;
    auto* t = new CFonts();
    t->parFonts.dHeight = 2.5;
    t->parFonts.bPathText = 1;
    t->parFonts.dPathValue1 = 30;
    t->parFonts.dPathValue2 = 120;
    t->dRad = 15;
    t->SetPathFontPara(30, 120, 0, 1, 0);
    t->SetDocView(&d, &d.view);
    t->InitFontsPath({0, 0}, CString(L"Round"), CString(L"DejaVu Sans"), false);
    d.AddShape(t);
    const std::vector<tagPOINTF> start = Outline(t);
    stFontsUndo* p = history_test::DialogRecord(t);
    p->fontsNew.dPathValue1 = 60;
    p->fontsNew.dPathValue2 = 90;
    t->SetPathFontPara(60, 90, 0, 1, 0);
    CString text, face;
    int kind = 0;
    FONTS_PAR f = p->fontsNew;
    CODEBAR_PAR c;
    VARTEXT_PAR v;
    ASSERT_EQ(t->SetFonts(p->strNewFirst, p->nNewType, p->strNewSecond, f, c, v, 0, 1, false), 1);
    p->ptNew = t->fontspos;
    CUND_Fonts rec(p);
    rec.OnEditUndo(&d.core);
    ExpectSame(Outline(t), start, "undone");
    EXPECT_EQ(t->iBaseAngle * 1000 + t->iAngleScope, 30120);
    t->GetFonts(text, kind, face, f, c, v);
    ASSERT_EQ(t->SetFonts(text, kind, face, f, c, v, 0, 1, false), 1);
    ExpectSame(Outline(t), start, "laid out again");
}

// A slanted barcode whose bar height the dialog then sets: a zoom by 4
// makes the asked height four times over, and its undo the asked height.
TEST_F(TextUndo, SlantedBarcodeZoomsFromTheAskedBarHeight) {
    Desk d;
    auto* t = new CFonts();
    ASSERT_EQ(testsupport::SetBarcode(t, L"Z", 8, 0.25f, 12, false), 1);
    d.Add(t);
    t->Slope({6.5f, 1.0f}, 0, 0.2);
    TextContent c(t);
    c.codebar.fBarHeight = 12;
    ASSERT_EQ(t->SetFonts(c.text, c.type, c.face, c.fonts, c.codebar, c.vartext, 0, 1, false), 1);
    t->Zoom({-4.5f, -4.5f}, 4, 4);
    EXPECT_NEAR(t->parCodebar.fBarHeight, 48.0, 1e-4);
    CUND_Resize rec(new stResizeUndo{{t->GetBaseID()}, {-4.5f, -4.5f}, 4.0f, 4.0f});
    rec.OnEditUndo(&d.core);
    EXPECT_NEAR(t->parCodebar.fBarHeight, 12.0, 1e-5);
}

}  // namespace
