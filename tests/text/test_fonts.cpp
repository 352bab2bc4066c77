// The TrueType text shape: placement, transforms kept through a new layout,
// the frame, saving, fills and the numbers a layout refuses.
#include <gtest/gtest.h>

#include <functional>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <utility>

#include "morvik/compose/filledshape.h"
#include "morvik/core/shapelist.h"
#include "tests/support/shape_support.h"
#include "morvik/text/fonts.h"
#include "morvik/text/shxreader.h"
#include "tests/text/shx_gen.h"
#include "morvik/text/vartext.h"
#include "tests/text/text_test_util.h"

namespace {

using text_test::TextPtr;

TextPtr MakeText(const wchar_t* text, tagPOINTF at, int align = 0, double height = 10.0, double width = 45.8,
                 const wchar_t* face = L"DejaVu Sans") {
    TextPtr t(new CFonts());
    t->parFonts.dHeight = height;
    t->parFonts.dWidthRatio = width;
    t->parFonts.nAlign = align;
    t->InitFontsPath(at, CString(text), CString(face), false);
    return t;
}

using testsupport::RectOf;

class TextTest : public ::testing::Test {
protected:
    text_test::TempRunLog m_log{"text"};
    const std::filesystem::path& m_dir = m_log.Dir();
};

// A turned, moved and mirrored text laid out with a longer text keeps its
// reference point where it was.
TEST_F(TextTest, NewLayoutKeepsRecordedTransformsAndTheReferencePoint) {
    TextPtr t = MakeText(L"AB", {10, 10});
    t->Rotate(30, {10, 10});
    t->Move(5, -2);
    t->Mirror({0, 0}, 1);
    TextContent tc(t.get());
    const tagPOINTF ref = t->GetPosRefPoint(0);
    ASSERT_EQ(t->SetFonts(CString(L"ABCD"), tc.type, tc.face, tc.fonts, tc.codebar, tc.vartext, 1, 0, false), 1);
    const tagPOINTF now = t->GetPosRefPoint(0);
    EXPECT_NEAR(now.x, ref.x, 0.01);
    EXPECT_NEAR(now.y, ref.y, 0.01);
    EXPECT_EQ(t->GetChars().size(), 4u);
    EXPECT_TRUE(t->IsRecording());

    // A placed text keeps its height through its first slant.
    TextPtr placed = MakeText(L"AB", {0, 0}, 0, 12.0);
    placed->Slope({0, 0}, 0.2, 0);
    EXPECT_NEAR(placed->parFonts.dHeight, 12.0, 0.01);
}

// Uneven zooms about a point off the text: each axis takes its own factor
// (the accumulated scale, the height and width ratio of the font record; the
// rectangle as every kind's).
TEST_F(TextTest, UnevenZoomsScaleEachAxisByItsOwnFactor) {
    const tagPOINTF c{7.5f, -3.25f};
    for (const auto& [sx, sy] : {std::pair{2.0, 3.0}, std::pair{3.0, 2.0}}) {
        SCOPED_TRACE(sx);
        TextPtr t = MakeText(L"Hq", {1, 4});
        const double scaleX = t->parFonts.dScaleX, scaleY = t->parFonts.dScaleY;
        t->Zoom(c, sx, sy);
        EXPECT_DOUBLE_EQ(t->parFonts.dScaleX, scaleX * sx);
        EXPECT_DOUBLE_EQ(t->parFonts.dScaleY, scaleY * sy);
        EXPECT_NEAR(t->parFonts.dHeight, 10.0 * sy, 1e-3);
        EXPECT_NEAR(t->parFonts.dWidthRatio, 45.8 * sx / sy, 1e-3);
    }
}

// Every hatch line of a filled text lies inside its letters, never in a
// counter.
TEST_F(TextTest, FilledTextHatchStaysInsideTheLetters) {
    TextPtr t = MakeText(L"AB8@", {0, 0});
    FILLED_PARS fill = testsupport::Hatch(0.2);
    fill.fillParams[0].bWholeConsider = 0;
    t->SetFill(fill, false);
    ASSERT_EQ(t->bFilled, 1);
    ASSERT_EQ(t->GetFills().size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        std::vector<std::vector<tagPOINTF>> outline;
        int count = -1;
        t->GetCharFlattenPathArrays(static_cast<int>(k), outline, count, 0.01f, PT_ALL);
        ASSERT_EQ(t->GetCharFlattenPathArrays(static_cast<int>(k), outline, count, 0.01f, PT_ALL), 0);
        Gdiplus::GraphicsPath* hatch = t->GetFills()[k]->GetFillPathOf(0);
        const auto& pts = hatch->PathPoints();
        const auto& types = hatch->PathTypes();
        ASSERT_GT(pts.size(), 10u) << k;
        for (size_t i = 1; i < pts.size(); ++i) {
            if ((types[i] & 0x07) == 0) continue;
            const double x = (pts[i].X + pts[i - 1].X) / 2, y = (pts[i].Y + pts[i - 1].Y) / 2;
            EXPECT_TRUE(testsupport::InsideEvenOdd(outline, x, y)) << "char " << k << " at " << x << "," << y;
        }
    }
    // A move carries the fills along; a new layout refills and frees the old
    // outlines.
    t->Move(3, 4);
    TextContent tc(t.get());
    ASSERT_EQ(t->SetFonts(CString(L"AB"), tc.type, tc.face, tc.fonts, tc.codebar, tc.vartext, 1, 0, false), 1);
    EXPECT_EQ(t->GetFills().size(), 2u);
    EXPECT_GT(t->GetFills()[0]->GetFillPathOf(0)->GetPointCount(), 0);
}

// An unfilled text saves only the character fills the load could not make
// again; one whose own settings differ, in the record or beside it, is kept.
TEST_F(TextTest, ACharacterFillWithSettingsOfItsOwnIsSaved) {
    const std::function<void(FILLED_PARS&)> tweaks[] = {
        [](FILLED_PARS& p) { p.bDelUngroup = 0; },
        [](FILLED_PARS& p) { p.bKeepSeperate = 1; },
        [](FILLED_PARS& p) { p.fillParams[2].fAngle = 33.0; },
    };
    for (size_t k = 0; k < std::size(tweaks); ++k) {
        SCOPED_TRACE(k);
        TextPtr t = MakeText(L"Agx", {5, 5});
        ASSERT_EQ(t->GetFills().size(), 3u);
        FILLED_PARS own = t->GetFills()[1]->GetFillParam();
        tweaks[k](own);
        t->GetFills()[1]->SetParam(own);
        TextPtr read = text_test::Reloaded(*t, m_dir / "own.orzx");
        ASSERT_TRUE(read);
        ASSERT_EQ(read->GetFills().size(), 3u);
        const FILLED_PARS got = read->GetFills()[1]->GetFillParam();
        EXPECT_EQ(got.bDelUngroup, own.bDelUngroup);
        EXPECT_EQ(got.bKeepSeperate, own.bKeepSeperate);
        EXPECT_EQ(got.fillParams[2].fAngle, own.fillParams[2].fAngle);
    }
}

// The frame as the formula builds it from a rectangle (X, Y the top-left
// corner, y up): a horizontal line half a height above the top edge and a
// vertical line from one height above it down to it.
std::vector<tagPOINTF> FormulaFrame(const Gdiplus::RectF& r) {
    return {{r.X, r.Y + r.Height / 2},
            {r.X + r.Width, r.Y + r.Height / 2},
            {r.X + r.Width / 2, r.Y + r.Height},
            {r.X + r.Width / 2, r.Y}};
}

std::vector<tagPOINTF> AllPoints(CFonts& t) {
    std::vector<tagPOINTF> out;
    for (FONTSCHAR* ch : t.GetChars()) out.insert(out.end(), ch->points.begin(), ch->points.end());
    return out;
}

using testsupport::ExpectPoints;

struct Params : TextContent {
    explicit Params(CFonts& t) : TextContent(&t) {}
    int Set(CFonts& t, const wchar_t* s) { return t.SetFonts(CString(s), type, face, fonts, codebar, vartext, 1, 0, false); }
};

TEST_F(TextTest, FrameFollowsItsFormulaAndALongerTextGrowsDown) {
    for (const wchar_t* text : {L"AB", L" AB", L"A\nBB", L"  x"}) {
        for (int refPos = 0; refPos < 3; ++refPos) {
            SCOPED_TRACE(testing::Message() << "ref " << refPos << " text " << CString(text).GetLength());
            TextPtr t = MakeText(text, {10, 20}, refPos, 7.0, 40.0);
            t->parFonts.nRefPos = refPos;
            const Gdiplus::RectF r = RectOf(*t);
            const std::vector<tagPOINTF> want = FormulaFrame(r);
            ASSERT_EQ(t->GetFrame().size(), 4u);
            for (size_t k = 0; k < 4; ++k) {
                EXPECT_NEAR(t->GetFrame()[k].x, want[k].x, 1e-3) << k;
                EXPECT_NEAR(t->GetFrame()[k].y, want[k].y, 1e-3) << k;
            }
            // The reference points are the top corners and the top centre.
            const tagPOINTF ref = t->GetPosRefPoint(refPos);
            EXPECT_NEAR(ref.x, r.X + r.Width * refPos / 2, 1e-3);
            EXPECT_NEAR(ref.y, r.Y, 1e-3);
            Params p(*t);

            // A longer, two-line text keeps the reference point and grows
            // downward.
            ASSERT_EQ(p.Set(*t, L"ABCDE\nFGH\nIJ"), 1);
            const Gdiplus::RectF grown = RectOf(*t);
            EXPECT_NEAR(grown.Y, r.Y, 1e-3);
            EXPECT_NEAR(grown.X + grown.Width * refPos / 2, r.X + r.Width * refPos / 2, 1e-3);
            EXPECT_GT(grown.Height, r.Height + 5);
        }
    }
}

TEST_F(TextTest, FramesSavedInTheOlderFormStillPlaceTheirTexts) {
    auto reloaded = [&](CBaseShape& shape, const char* file) {
        shape.UpdatePropsValue();
        return text_test::Reloaded(shape, m_dir / file);
    };
    for (int old = 0; old < 2; ++old) {
        SCOPED_TRACE(old);
        TextPtr t = MakeText(L"Hello\nworld", {5, 5});
        const Gdiplus::RectF r = RectOf(*t);
        if (old != 0) {
            // The older frame: one text height lower, its lines crossing in
            // the middle of the text.
            t->GetFrame() = {{r.X, r.Y - r.Height / 2},
                             {r.X + r.Width, r.Y - r.Height / 2},
                             {r.X + r.Width / 2, r.Y},
                             {r.X + r.Width / 2, r.Y - r.Height}};
        }
        // Edits made before the save apply to outline and frame alike.
        t->Slope({0, 0}, 0.2, 0);
        t->Rotate(30, {0, 0});
        t->Mirror({1, 1}, 2);
        const std::vector<tagPOINTF> shown = AllPoints(*t);
        std::vector<tagPOINTF> corner{{r.X, r.Y}};
        corner[0] = CBaseShape::PointfSlope(corner[0], 0.2, 0, {0, 0});
        corner[0] = CBaseShape::PointfRotate(corner[0], {0, 0}, 30);
        corner[0] = {corner[0].x, 2 - corner[0].y};
        TextPtr read = reloaded(*t, old != 0 ? "old.orzx" : "new.orzx");
        ASSERT_TRUE(read);
        ExpectPoints(AllPoints(*read), shown, 1e-4f);
        const tagPOINTF ref = read->GetPosRefPoint(0);
        EXPECT_NEAR(ref.x, corner[0].x, 1e-3);
        EXPECT_NEAR(ref.y, corner[0].y, 1e-3);
        Params p(*read);
        ASSERT_EQ(p.Set(*read, L"Hello\nworld"), 1);
        ExpectPoints(AllPoints(*read), shown, 2e-3f);
    }
    // A damaged file with a point or frame that is not finite: the
    // character loses its outline, the frame goes, and nothing else.
    TextPtr t = MakeText(L"AB", {0, 0});
    const std::vector<tagPOINTF> second = t->GetChars()[1]->points;
    t->GetChars()[0]->points[3].y = NAN;
    t->GetFrame()[2].x = INFINITY;
    TextPtr read = reloaded(*t, "nan.orzx");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->GetChars().size(), 2u);
    EXPECT_TRUE(read->GetChars()[0]->points.empty());
    EXPECT_EQ(read->GetChars()[1]->points, second);
    EXPECT_TRUE(read->GetFrame().empty());
}

// A variable text of one element of fixed width.
std::shared_ptr<TEXT_ELEMENT> FixedWidthElement(Params& p, const wchar_t* value, float width) {
    auto element = std::make_shared<TEXT_ELEMENT>();
    element->m_strText = value;
    element->advPar.bFixWidth = 1;
    element->advPar.fCharWidth = width;
    p.vartext.bEnable = 1;
    p.vartext.arrElements = {element};
    return element;
}

TEST_F(TextTest, VariableTextKeepsItsFixedWidthThroughZooms) {
    for (int byY = 0; byY < 2; ++byY) {
        SCOPED_TRACE(byY);
        TextPtr t = MakeText(L"X", {0, 0});
        Params p(*t);
        const auto element = FixedWidthElement(p, L"ABC12", 30.0f);
        p.fonts.bVarWidthByY = byY;
        ASSERT_EQ(t->SetFonts(CString(L"X"), 0, p.face, p.fonts, p.codebar, p.vartext, 1, 1, false), 1);
        EXPECT_EQ(t->GetText(), CString(L"ABC12"));
        Gdiplus::RectF r = RectOf(*t);
        EXPECT_NEAR(r.Width, 30.0, 1e-3);
        const float left = r.X, top = r.Y;
        // Zoomed 1.5 across and 0.5 down: the width the element holds
        // follows the factor the font record names, and a new layout of
        // the next value comes out that wide.
        t->Zoom({left, top}, 1.5, 0.5);
        const double want = byY != 0 ? 30.0 * 0.5 : 30.0 * 1.5;
        EXPECT_NEAR(element->advPar.fCharWidth, want, 1e-3);
        element->m_strText = L"ABC13";
        ASSERT_EQ(t->SetFonts(CString(L"X"), 0, p.face, t->parFonts, p.codebar, p.vartext, 1, 1, false), 1);
        r = RectOf(*t);
        EXPECT_NEAR(r.Width, want, 1e-3);
        EXPECT_NEAR(r.X, left, 1e-3);
        EXPECT_NEAR(r.Y, top, 1e-3);
    }
}

// An editor transform: a turn, an uneven zoom, a slant across, a mirror
// (mode 1 or 2) or a move; a and b its numbers, at its fixed point.
struct Edit {
    int op;
    double a, b;
    tagPOINTF at;
};

void Apply(CFonts& t, const Edit& e) {
    switch (e.op) {
        case 0: t.Rotate(e.a, e.at); break;
        case 1: t.Zoom(e.at, e.a, e.b); break;
        case 2: t.Slope(e.at, e.a, 0); break;
        case 3: t.Mirror(e.at, e.a < 0 ? 1 : 2); break;
        default: t.Move(static_cast<float>(e.a), static_cast<float>(e.b)); break;
    }
}

// What the editor shows of a text after any chain of transforms is what a
// new layout of the same content marks, the transforms still recorded: a
// TrueType text at each alignment and a fixed-width variable text (whose
// width is the upright text's, not that of the turned outline). The rows
// in front are the chains met in practice; then random chains, turns off the
// quarter turns and fixed points off the axes, on texts with and without
// leading blanks. A turn followed by an uneven zoom or a slant is left out
// until a new layout replays it exactly (a chain draws neither after its
// first turn).
TEST_F(TextTest, NewLayoutOfTheSameContentKeepsEveryTransform) {
    struct Row {
        int kind;  // 0 to 2: the alignment and reference point of a TrueType text; 3: fixed width
        std::vector<Edit> edits;
        const wchar_t* text = L"Ag7";
    };
    std::vector<Row> rows = {
        {3, {}},
        {0, {{0, 30, 0, {10, 10}}, {4, 5, -2, {}}, {3, -1, 0, {0, 0}}}},
        {0, {{1, 2, 3, {7.5f, -3.25f}}}}, {0, {{1, 3, 2, {7.5f, -3.25f}}}},
        {3, {{2, 0.35, 0, {3, -2}}}}, {3, {{0, 23, 0, {4, 1}}}},
        {3, {{3, -1, 0, {5, 0}}, {2, -0.25, 0, {1, 1}}}}, {3, {{4, 7.5, -3.25, {}}}},
    };
    // Leading blanks and a second line at every reference point.
    for (const wchar_t* text : {L"AB", L" AB", L"A\nBB", L"  x"})
        for (int kind = 0; kind < 3; ++kind) rows.push_back({kind, {}, text});
    std::mt19937 rng(53);
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    for (int draw = 0; draw < 40; ++draw) {
        const wchar_t* texts[] = {L"Ag7", L"A\nBq", L" Ag7", L"  x\nBq"};
        Row row{draw % 4, {}, texts[draw / 4 % 4]};
        bool turned = false;
        for (int k = 1 + draw % 3; k > 0; --k) {
            const tagPOINTF at{static_cast<float>(real(-9, 9)), static_cast<float>(real(-9, 9))};
            int op = static_cast<int>(rng() % 5);
            if (turned && (op == 1 || op == 2)) op += 2;
            turned = turned || op == 0;
            const double a = op == 0 ? real(-170, 170) : op == 1 ? real(0.4, 2.5) : op == 2 ? real(-0.4, 0.4) : real(-9, 9);
            row.edits.push_back({op, a, op == 1 ? real(0.4, 2.5) : real(-9, 9), at});
        }
        rows.push_back(row);
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(testing::Message() << "row " << r << " kind " << rows[r].kind);
        const bool fixed = rows[r].kind == 3;
        TextPtr t = MakeText(fixed ? L"X" : rows[r].text, {2.5f, 5.25f}, fixed ? 0 : rows[r].kind);
        if (!fixed) {
            t->parFonts.nRefPos = rows[r].kind;
        } else {
            Params p(*t);
            FixedWidthElement(p, L"AB7", 23.0f);
            ASSERT_EQ(t->SetFonts(CString(L"X"), 0, p.face, p.fonts, p.codebar, p.vartext, 1, 1, false), 1);
            EXPECT_NEAR(RectOf(*t).Width, 23.0, 1e-3);
        }
        for (const Edit& e : rows[r].edits) Apply(*t, e);
        const std::vector<tagPOINTF> shown = AllPoints(*t);
        const size_t records = t->GetModifyList().size();
        EXPECT_EQ(records, rows[r].edits.size());
        Params p(*t);
        ASSERT_EQ(t->SetFonts(p.text, p.type, p.face, t->parFonts, p.codebar, p.vartext, 1, fixed ? 1 : 0, false), 1);
        ExpectPoints(AllPoints(*t), shown, rows[r].edits.empty() ? 1e-3f : 2e-3f);
        EXPECT_EQ(t->GetModifyList().size(), records);
        EXPECT_TRUE(t->IsRecording() || rows[r].edits.empty());
    }
}

TEST_F(TextTest, BrowalliaKeepsItsFiguresOnOneLine) {
    // "1" in this face stands 0.1565 of its height off the line: a text
    // that gains a "1" goes down by that much against its bottom edge, one
    // that loses it goes up, and two texts that both hold one stay on
    // their bottom edge.
    TextPtr t = MakeText(L"2", {0, 0}, 0, 10.0, 45.8, L"BrowalliaIT9");
    Params p(*t);
    auto bottom = [&] {
        const Gdiplus::RectF r = RectOf(*t);
        return static_cast<double>(r.Y - r.Height);
    };
    auto oneHeight = [&] {
        for (FONTSCHAR* ch : t->GetChars())
            if (ch->text == CString(L"1")) return static_cast<double>(CBaseShape::CalculateRectangle(ch->points).Height);
        return 0.0;
    };
    const double start = bottom();
    ASSERT_EQ(p.Set(*t, L"1"), 1);
    const double h = oneHeight();
    ASSERT_GT(h, 1.0);
    EXPECT_NEAR(bottom(), start - 0.1565 * h, 1e-3);
    ASSERT_EQ(p.Set(*t, L"12"), 1);
    EXPECT_NEAR(bottom(), start - 0.1565 * h, 1e-3);
    ASSERT_EQ(p.Set(*t, L"2"), 1);
    EXPECT_NEAR(bottom(), start, 1e-3);
}

TEST_F(TextTest, UnusableNumbersAreRefusedAndNothingIsLost) {
    testsupport::HostScope host;
    const double bad[] = {NAN, INFINITY, -INFINITY, 1e39, 0.0, -5.0};
    using Set = void (*)(FONTS_PAR&, double);
    const std::pair<const char*, Set> fields[] = {
        {"height", [](FONTS_PAR& f, double v) { f.dHeight = v; }},
        {"width", [](FONTS_PAR& f, double v) { f.dWidthRatio = v; }},
        {"slant", [](FONTS_PAR& f, double v) { f.dSlantAngle = v == 0.0 || v == -5.0 ? 135.0 : v; }},
        {"char space", [](FONTS_PAR& f, double v) { f.dCharSpace = v == 0.0 || v == -5.0 ? NAN : v; }},
        {"line space", [](FONTS_PAR& f, double v) { f.dLineSpace = v == 0.0 || v == -5.0 ? NAN : v; }},
        {"char width", [](FONTS_PAR& f, double v) { f.dFixCharWidth = v == 0.0 || v == -5.0 ? NAN : v; }},
        {"spacing", [](FONTS_PAR& f, double v) { f.fSpacing = static_cast<float>(v == 0.0 || v == -5.0 ? NAN : v); }},
    };
    // The single-line texts take a generated font of their own.
    std::filesystem::create_directories(m_dir / "font");
    shxgen::StrokeFont(shxgen::kShapes).Write((m_dir / "font" / "Simtxt.shx").string());
    CShxShapeReader::SetFontFolder((m_dir / "font").wstring());
    struct FolderBack {
        ~FolderBack() { CShxShapeReader::SetFontFolder(L""); }
    } folderBack;
    for (int type : {0, 1, 3}) {
        const CString face(type == 1 ? L"Simtxt" : L"DejaVu Sans");
        for (int arc = 0; arc < 2; ++arc) {
            TextPtr t = MakeText(L"AB", {3, 4});
            t->dRad = 20;
            Params p(*t);
            p.fonts.bPathText = arc;
            ASSERT_EQ(t->SetFonts(CString(L"AB"), type, face, p.fonts, p.codebar, p.vartext, 1, 0, false), 1);
            const std::vector<tagPOINTF> before = AllPoints(*t);
            const std::vector<tagPOINTF> frame = t->GetFrame();
            FONTS_PAR kept = t->parFonts;
            ASSERT_FALSE(before.empty());
            for (const auto& [name, set] : fields) {
                for (double v : bad) {
                    SCOPED_TRACE(testing::Message() << "type " << type << " arc " << arc << " " << name << " " << v);
                    FONTS_PAR f = kept;
                    set(f, v);
                    const size_t boxes = host.Texts().size();
                    EXPECT_EQ(t->SetFonts(CString(L"CDE"), type, face, f, p.codebar, p.vartext, 1, 0, true), 0);
                    EXPECT_EQ(host.Texts().size(), boxes + 1);
                    EXPECT_EQ(t->GetText(), CString(L"AB"));
                    EXPECT_EQ(t->parFonts.dHeight, kept.dHeight);
                    EXPECT_EQ(AllPoints(*t), before);
                    EXPECT_EQ(t->GetFrame(), frame);
                }
            }
            // The arc itself: a radius or centre no circle has.
            if (arc != 0) {
                for (double r : {double(NAN), double(INFINITY), 1e39, 0.0, -4.0}) {
                    t->dRad = r;
                    EXPECT_EQ(t->SetFonts(CString(L"CDE"), type, face, kept, p.codebar, p.vartext, 1, 0, false), 0);
                    EXPECT_EQ(AllPoints(*t), before);
                    EXPECT_EQ(t->GetChars().size(), 2u);
                }
                t->dRad = 20;
                t->ptCenter = {NAN, 0};
                EXPECT_EQ(t->SetFonts(CString(L"CDE"), type, face, kept, p.codebar, p.vartext, 1, 0, false), 0);
                EXPECT_EQ(AllPoints(*t), before);
            }
        }
    }
    // A position no number can reach (a hostile file) lays out nothing
    // either.
    TextPtr lost = MakeText(L"AB", {0, 0});
    const std::vector<tagPOINTF> kept = AllPoints(*lost);
    lost->fontspos = {NAN, 0};
    Params lp(*lost);
    EXPECT_EQ(lp.Set(*lost, L"CD"), 0);
    EXPECT_EQ(AllPoints(*lost), kept);
    // Transforms whose numbers are finite but whose result is not change
    // nothing and record nothing: the first zoom by 1e30 stays within
    // float, the second would not.
    TextPtr moved = MakeText(L"AB", {0, 0});
    ASSERT_NE(moved->Zoom({3, -2}, 1e30, 1e30), CBaseShape::kRefused);
    ASSERT_TRUE(moved->Zoom({3, -2}, 1e-30, 1e-30) != CBaseShape::kRefused);
    const std::vector<tagPOINTF> back = AllPoints(*moved);
    const size_t records = moved->GetModifyList().size();
    moved->Zoom({3, -2}, 1e30, 1e30);
    const std::vector<tagPOINTF> huge = AllPoints(*moved);
    const size_t hugeRecords = moved->GetModifyList().size();
    EXPECT_EQ(moved->Zoom({0, 0}, 1e30, 1), CBaseShape::kRefused);
    EXPECT_EQ(moved->Move(FLT_MAX, 0), CBaseShape::kRefused);
    EXPECT_EQ(moved->Slope({0, 0}, 1.5707963, 0), CBaseShape::kRefused);
    EXPECT_EQ(AllPoints(*moved), huge);
    EXPECT_EQ(moved->GetModifyList().size(), hugeRecords);
    moved->Zoom({3, -2}, 1e-30, 1e-30);
    for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(AllPoints(*moved)[i].x, back[i].x, 1e-3);
    EXPECT_GE(moved->GetModifyList().size(), records);
    // A new text placed with such numbers is not laid out at all.
    TextPtr fresh(new CFonts());
    fresh->parFonts.dHeight = NAN;
    fresh->InitFontsPath({0, 0}, CString(L"AB"), CString(L"DejaVu Sans"), false);
    EXPECT_TRUE(fresh->GetChars().empty());
}

}  // namespace
