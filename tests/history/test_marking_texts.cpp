// Texts marked beside editing: linked texts refilled on several threads
// while one of them is marked with a hatch that turns per mark, and the
// repeat question answered by a host that draws and reads the text, on its
// own thread or on another one it waits for.
#include <gtest/gtest.h>

#include "tests/history/marking_states.h"
#include "tests/history/text_desk.h"
#include "morvik/platform/gdi/recording_canvas.h"

namespace {

using namespace history_test;
using testsupport::Hatch;
using namespace std::chrono_literals;

std::chrono::milliseconds StressTime() { return std::chrono::milliseconds(history_test::StressMs()); }

// A hatch whose angle moves on by `step` degrees with every piece marked.
FILLED_PARS Turning(double spacing, double angle, double step) {
    FILLED_PARS par = Hatch(spacing, angle);
    par.fillParams[0].m_fill_rotate = 1;
    par.fillParams[0].m_fRotateAngle = step;
    return par;
}

Marks MarksOf(const tagMarkDataPar& par) {
    Marks out;
    history_test::AppendMarks(out, par);
    return out;
}

// Two texts linked to each other, each refilled on a thread of its own,
// one marked with a turning hatch on a third, and a text in a group (linked
// to the first) refilled and marked through its group on two more: every
// thread ends, every piece has its hatch, and the links still carry a fill
// over once the threads are done.
TEST(LinkedTextsOnThreads, RefilledAndMarkedWithATurningHatchEndInTime) {
    text_test::TempRunLog log("marking-texts");
    CFonts::ResetFirstRotation();
    // Left behind, not freed, when the run is stuck.
    auto* desk = new Desk;
    CFonts* a = desk->Text(L"Ab8", {-20.5f, 3.25f});
    CFonts* b = desk->Text(L"Q7x", {11.0f, -6.5f});
    auto* group = new CGroupShape;
    auto* c = new CFonts;
    c->SetDocView(desk, &desk->view);
    c->InitFontsPath({4.5f, 17.75f}, CString(L"kW3"), CString(L"DejaVu Sans"), false);
    group->GetChildren().push_back(c);
    desk->Add(group);
    a->GetLinkedIDs().push_back(b->GetBaseID());
    b->GetLinkedIDs().push_back(a->GetBaseID());
    c->GetLinkedIDs().push_back(a->GetBaseID());
    const FILLED_PARS parA = Turning(0.6, 17.0, 11.0);
    const FILLED_PARS parB = Turning(0.85, 52.0, 7.0);
    const FILLED_PARS parC = Turning(1.1, 128.0, 13.0);
    {
        FILLED_PARS p = parA;
        a->SetFill(p, false);
        p = parC;
        c->SetFill(p, false);
    }

    const auto until = std::chrono::steady_clock::now() + StressTime();
    // Per thread: fills of a, b and c, marks of a and of the group.
    std::atomic<long> counts[5] = {};
    std::atomic<int> bare{0};
    EndsWithin("refilling linked texts while marking them", StressTime() + 20s, [&] {
        auto loop = [&](std::atomic<long>& count, std::function<void()> step) {
            return std::thread([&count, step, until] {
                do {
                    step();
                    count.fetch_add(1);
                } while (std::chrono::steady_clock::now() < until);
            });
        };
        std::vector<std::thread> threads;
        for (auto [text, par] : {std::pair{a, parA}, std::pair{b, parB}, std::pair{c, parC}})
            threads.push_back(loop(counts[threads.size()], [text, par] {
                FILLED_PARS p = par;
                text->SetFill(p, false);
            }));
        threads.push_back(loop(counts[3], [a, &bare] {
            tagMarkDataPar out;
            if (!a->GetMarkData(out, nullptr) || out.arrPaths2.empty()) bare.fetch_add(1);
        }));
        threads.push_back(loop(counts[4], [group, &bare] {
            tagMarkDataPar out;
            if (!group->GetMarkData(out, nullptr) || out.IsEmpty()) bare.fetch_add(1);
        }));
        for (std::thread& t : threads) t.join();
    });
    for (const auto& n : counts) EXPECT_GT(n.load(), 0);
    EXPECT_EQ(bare.load(), 0) << "pieces without their hatch";

    // The links still carry a fill over, each text once, and the turning
    // hatch still turns by its own step from piece to piece.
    for (auto [from, to, par] : {std::tuple{a, b, parB}, std::tuple{b, a, parA}}) {
        FILLED_PARS p = par;
        from->SetFill(p, false);
        EXPECT_EQ(to->bFilled, 1);
        EXPECT_DOUBLE_EQ(to->parFill.fillParams[0].fLineSpacing, par.fillParams[0].fLineSpacing);
        EXPECT_DOUBLE_EQ(to->parFill.fillParams[0].fAngle, par.fillParams[0].fAngle);
    }
    tagMarkDataPar out;
    const double before = b->parFill.fillParams[0].fAngle;
    ASSERT_TRUE(b->GetMarkData(out, nullptr));
    EXPECT_DOUBLE_EQ(b->parFill.fillParams[0].fAngle, before + parA.fillParams[0].m_fRotateAngle);
    // Its linked text followed once the piece was done.
    EXPECT_DOUBLE_EQ(a->parFill.fillParams[0].fAngle, before + parA.fillParams[0].m_fRotateAngle);
    delete desk;
}

// A variable text that splits into a fixed text, marked while the host lays
// the texts out as they mark themselves: the split asks for the processor's
// lock while the marked text is held, so the host's pass must not hold that
// lock while it waits for a text.
TEST(SplitTextsOnThreads, MarkedWhileTheHostLaysOutTheTextsThatMarkThemselves) {
    text_test::TempRunLog log("marking-split");
    auto* desk = new Desk;
    auto sn = testsupport::Serial(4071, 3, 0);
    sn->advPar.bSplit = 1;
    SPLITRULE rule;
    rule.strName = L"Lot";
    rule.iPos = 2;
    rule.iTotal = 2;
    sn->advPar.vecSplitRule = {rule};
    CFonts* var = desk->Text(L"x", {-6.5f, 2.25f});
    ASSERT_EQ(testsupport::SetElements(var, {sn}), 1);
    CFonts* lot = desk->Text(L"l", {8.0f, -3.5f});
    lot->SetCaption(CString(L"Lot"));
    const auto until = std::chrono::steady_clock::now() + StressTime();
    std::atomic<long> pieces{0}, passes{0};
    EndsWithin("marking a split text beside the host's layout pass", StressTime() + 20s, [&] {
        std::thread marker([&] {
            do {
                tagMarkDataPar out;
                if (var->GetMarkData(out, nullptr)) pieces.fetch_add(1);
            } while (std::chrono::steady_clock::now() < until);
        });
        do {
            CProcessVarTxt::Instance()->SetMkSelfTxt(desk->GetShapeList());
            passes.fetch_add(1);
        } while (std::chrono::steady_clock::now() < until);
        marker.join();
    });
    EXPECT_GT(pieces.load(), 0);
    EXPECT_GT(passes.load(), 0);
    // The fixed text holds the second and third digits of a marked number.
    const CString got = lot->GetText();
    ASSERT_EQ(got.GetLength(), 2);
    bool found = false;
    for (long k = 0; k <= pieces.load() + 1 && !found; ++k) {
        CString want;
        want.Format(L"%lld", static_cast<long long>(4071 + 3 * k));
        found = want.Mid(1, 2) == got;
    }
    EXPECT_TRUE(found) << static_cast<const wchar_t*>(got);
    delete desk;
}

// ---- the repeat question ---------------------------------------------------------------------

// A host whose message box draws and reads the text that asks, on its own
// thread or on another one it waits for (at most a few seconds: a text still
// held then would never come free while the box is open); it may also give
// the text new content meanwhile. It goes on marking.
struct QuestionHost : RecordingHost {
    CFonts* text = nullptr;
    bool elsewhere = false;
    const wchar_t* edit = nullptr;
    std::vector<std::thread> late;
    std::vector<CString> seen;  // the text as it stood while each question was open
    int stuck = 0;
    int questions = 0;

    void Look() {
        TextContent content(text);
        RecordingCanvas canvas;
        CDC dc(&canvas);
        text->Draw(&dc, nullptr, RGB(0, 0, 255), 0, 1, 0, 0, 0.0f, 0.0f);
        Gdiplus::RectF r;
        text->GetRectangle(r);
        seen.push_back(content.text);
        if (edit != nullptr) content.Apply(text, CString(edit), 0, false);
    }
    int MessageBox(HWND owner, const std::wstring& body, const std::wstring& caption, UINT type) override {
        if (text != nullptr && type == static_cast<UINT>(MB_OKCANCEL | MB_TOPMOST)) {
            ++questions;
            if (!elsewhere) {
                Look();
            } else {
                auto done = std::make_shared<std::promise<void>>();
                std::future<void> looked = done->get_future();
                late.emplace_back([this, done] {
                    Look();
                    done->set_value();
                });
                if (looked.wait_for(5s) != std::future_status::ready) ++stuck;
                looked.wait();
            }
        }
        RecordingHost::MessageBox(owner, body, caption, type);
        return IDCANCEL;
    }
};

struct QuestionCase {
    const char* name;
    bool elsewhere;
    bool edits;
    bool perCharacter;
    bool inGroup = false;  // marked through a group that holds the text
};
void PrintTo(const QuestionCase& q, std::ostream* os) { *os << q.name; }

class RepeatQuestion : public ::testing::TestWithParam<QuestionCase> {};

// What one piece gives: the whole text's mark data, or the records of its
// characters with their rectangles.
Marks Piece(CBaseShape* marked, CFonts* text, bool perCharacter, bool& ok) {
    if (!perCharacter) {
        tagMarkDataPar out;
        ok = marked->GetMarkData(out, nullptr);
        return MarksOf(out);
    }
    std::vector<std::vector<tagMarkDataPar>> chars;
    ok = text->GetCharsMarkData(chars, false);
    Marks all;
    for (const auto& line : chars)
        for (const tagMarkDataPar& one : line) {
            Marks m = MarksOf(one);
            all.insert(all.end(), m.begin(), m.end());
            for (float v : {one.rect.X, one.rect.Y, one.rect.Width, one.rect.Height}) all.push_back(v);
        }
    return all;
}

TEST_P(RepeatQuestion, AskedWithTheTextFreeAndThePieceIsTheOneAskedAbout) {
    const QuestionCase& q = GetParam();
    text_test::TempRunLog log("repeat-question");
    testsupport::TempDir dir("morvik-repeat");
    auto host = std::make_shared<QuestionHost>();
    auto previous = SetHost(host);
    CBaseFrame::GetMainFrame()->SetMarkMode(q.perCharacter ? 1 : 0);
    auto* desk = new Desk;
    CFonts* text = desk->Text(L"Lot 4y", {-9.25f, 6.5f});
    text->Rotate(23.0, {1.5f, -2.0f});
    CString history(dir.File("marked.txt").c_str());
    text->SetTxtOutPara(1, 0, 1, 0, CTime(), history);
    CBaseShape* marked = text;
    if (q.inGroup) {
        auto* group = new CGroupShape;
        group->GetChildren() = {text};
        desk->GetShapeList().remove(text);
        desk->Add(group);
        marked = group;
    }
    marked->PrepareBeforeMark({}, 0);

    bool ok = false;
    const Marks first = Piece(marked, text, q.perCharacter, ok);
    ASSERT_TRUE(ok);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(host->questions, 0);

    host->text = text;
    host->elsewhere = q.elsewhere;
    host->edit = q.edits ? L"Zq 91" : nullptr;
    Marks second;
    EndsWithin("the repeat question", 20s, [&] { second = Piece(marked, text, q.perCharacter, ok); });
    host->text = nullptr;
    for (std::thread& t : host->late) t.join();

    EXPECT_EQ(host->questions, 1);
    EXPECT_EQ(host->stuck, 0) << "the text was held while the question was open";
    ASSERT_EQ(host->seen.size(), 1u);
    EXPECT_EQ(host->seen[0], CString(L"Lot 4y"));
    if (q.edits) {
        // The text changed while the question was open: the piece the
        // answer was about is gone, and no other one is marked instead.
        EXPECT_FALSE(ok);
        EXPECT_EQ(text->GetText(), CString(L"Zq 91"));
        EXPECT_NE(text_test::ReadLogs(log.Dir()).find("changed while the repeat question"), std::string::npos);
    } else {
        EXPECT_TRUE(ok);
        EXPECT_EQ(second, first) << "the piece marked is not the one asked about";
    }
    CBaseFrame::GetMainFrame()->SetMarkMode(0);
    SetHost(previous);
    delete desk;
}

const QuestionCase kQuestions[] = {
    {"OnItsOwnThread", false, false, false},
    {"OnAnotherThread", true, false, false},
    {"OnAnotherThreadThatEdits", true, true, false},
    {"PerCharacterOnItsOwnThread", false, false, true},
    {"PerCharacterOnAnotherThread", true, false, true},
    {"PerCharacterOnAnotherThreadThatEdits", true, true, true},
    {"InAGroupOnItsOwnThread", false, false, false, true},
    {"InAGroupOnAnotherThread", true, false, false, true},
    {"InAGroupOnAnotherThreadThatEdits", true, true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Hosts, RepeatQuestion, ::testing::ValuesIn(kQuestions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
