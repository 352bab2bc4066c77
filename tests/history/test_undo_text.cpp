// Undo and redo of text edits on real text shapes: content changes of
// mirrored texts and of texts on an arc, and a zoom of a slanted barcode.
#include <gtest/gtest.h>

#include "morvik/history/undo_records_transform.h"
#include "tests/history/text_desk.h"

namespace {

struct Desk : testsupport::Desk {
    Desk() { mirror = tagPOINTF{7.0f, 3.0f}; }
};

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

// A content change of a rotated, mirrored text comes back exactly, in both
// directions, on the text and on the text linked to it.
TEST_F(TextUndo, ContentChangeOfAMirroredTextComesBackExactly) {
    Desk d;
    CFonts* t = d.Text(L"AB", {10, 20});
    CFonts* linked = d.Text(L"AB", {50, 20});
    t->SetLinkFlag(true);
    t->GetLinkedIDs().push_back(linked->GetBaseID());
    t->Rotate(25, {10, 20});
    t->Mirror({7, 3}, 1);
    t->SetMirrorFlag(2);
    const std::vector<tagPOINTF> before = Outline(t);

    stFontsUndo* p = history_test::DialogRecord(t);
    p->strNewFirst = L"HEX";
    p->fontsNew.dHeight = 6.0;
    p->ptOld = {1, 1};
    p->ptNew = {9, 9};  // not used: the first string changed
    CUND_Fonts rec(p);

    rec.OnEditRedo(&d.core);
    EXPECT_EQ(t->GetText(), CString(L"HEX"));
    EXPECT_EQ(linked->GetText(), CString(L"HEX"));
    EXPECT_NEAR(t->parFonts.dHeight, 6.0, 1e-9);
    const std::vector<tagPOINTF> after = Outline(t);
    // Still mirrored: the characters read right to left.
    ASSERT_EQ(t->GetChars().size(), 3u);
    EXPECT_GT(CBaseShape::CalculateRectangle(t->GetChars()[0]->points).X,
              CBaseShape::CalculateRectangle(t->GetChars()[2]->points).X);

    rec.OnEditUndo(&d.core);
    EXPECT_EQ(t->GetText(), CString(L"AB"));
    EXPECT_EQ(linked->GetText(), CString(L"AB"));
    ExpectSame(Outline(t), before, "undo");
    rec.OnEditRedo(&d.core);
    ExpectSame(Outline(t), after, "redo");
    EXPECT_EQ(t->GetMirrorFlag(), 2);
}

}  // namespace

// A content change of a text on an arc keeps the text's invert, align-top and
// inside switches in both directions: the record holds only the two angles.
TEST_F(TextUndo, ArcTextKeepsItsSwitchesThroughAContentUndo) {
    Desk d;
    CFonts* t = d.Text(L"AB", {0, 0});
    t->ptCenter = {0, 0};
    t->dRad = 30;
    t->SetPathFontPara(90, 60, 1, 1, 1);
    stFontsUndo* p = history_test::DialogRecord(t);
    p->strNewFirst = L"CD";
    p->fontsOld.bPathText = 1;
    p->fontsOld.dPathValue1 = 90;
    p->fontsOld.dPathValue2 = 60;
    p->fontsNew = p->fontsOld;
    CUND_Fonts rec(p);
    for (bool undo : {false, true}) {
        undo ? rec.OnEditUndo(&d.core) : rec.OnEditRedo(&d.core);
        // Base, scope, invert, align-top, inside.
        std::vector<int> got(5);
        t->GetPathFontPara(got[0], got[1], got[2], got[3], got[4]);
        EXPECT_EQ(got, (std::vector<int>{90, 60, 1, 1, 1}));
        EXPECT_EQ(t->GetText(), CString(undo ? L"AB" : L"CD"));
    }
}

// A moved text on an arc keeps its frame with its characters through a
// content change and its undo.
TEST_F(TextUndo, ArcTextFrameFollowsItsCharacters) {
    Desk d;
    CFonts* t = history_test::ArcText(d, L"AB", 0, L"DejaVu Sans", {0, 0}, 20, 5, 0);
    t->Move(2, -1);
    t->Rotate(20, {1, 1});
    const std::vector<tagPOINTF> frame = t->GetFrame();
    const std::vector<tagPOINTF> outline = Outline(t);
    ASSERT_EQ(frame.size(), 4u);

    stFontsUndo* p = history_test::DialogRecord(t);
    p->strNewFirst = L"ABC";
    CUND_Fonts rec(p);
    rec.OnEditRedo(&d.core);
    rec.OnEditUndo(&d.core);
    ExpectSame(Outline(t), outline, "characters");
    ExpectSame(t->GetFrame(), frame, "frame");
}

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
