// A serial text with its history and repeat check marked inside every kind
// of container, one piece per pass through the host's marking loop: what
// it records and what it asks are what it records and asks alone, also
// after a restart from a serial number that was marked before. And a long
// run of one marking line.
#include <gtest/gtest.h>

#include <cstdlib>

#include "morvik/compose/combine.h"
#include "morvik/compose/filledshape.h"
#include "morvik/compose/group.h"
#include "morvik/shapes/circle.h"
#include "morvik/text/markrecord.h"
#include "tests/history/markloop.h"
#include "tests/history/text_desk.h"

namespace {

using history_test::Desk;

enum class Kind { Alone, Group, Compound, Fill, GroupInGroup };

struct Row {
    const char* name;
    Kind kind;
};

// What one pass gave: its result, the history file after it, and the
// questions asked during it.
struct Pass {
    bool marked = false;
    bool hasPaths = false;
    std::vector<std::string> history;
    std::vector<std::wstring> questions;
    // The hatch was made for the text the piece shows (a fill only).
    bool hatchOfPiece = true;
};

const tagPOINTF kAt{-7.25f, 3.5f};
FILLED_PARS FillPar() { return testsupport::Hatch(0.35, 23.0); }

// The hatch a fill of a plain text showing `shown` gets.
std::vector<tagPathData> HatchOf(const std::string& shown) {
    Desk desk;
    CFonts* text = desk.Text(CString(shown.c_str()), kAt);
    desk.GetShapeList().remove(text);
    auto* fill = new CFilledShape;
    fill->GetChildren() = {text};
    desk.Add(fill);
    fill->FillShape(FillPar());
    tagMarkDataPar data;
    fill->GetMarkData(data, nullptr);
    return data.arrPaths2;
}

// The same pens and points, within 1e-4 of a point's size.
bool SameHatch(const std::vector<tagPathData>& a, const std::vector<tagPathData>& b) {
    history_test::Marks marks[2];
    for (int i = 0; i < 2; ++i) {
        tagMarkDataPar par;
        par.arrPaths2 = i == 0 ? a : b;
        history_test::AppendMarks(marks[i], par);
    }
    return !a.empty() && history_test::MarksDiffer(marks[0], marks[1], 1e-4, false).empty();
}

// A text "SN" + serial (start, step 3, three digits).
std::vector<std::shared_ptr<TEXT_ELEMENT>> Serial(int64_t start) {
    return {testsupport::Fixed(L"SN"), testsupport::Serial(start, 3, 3)};
}

// A text of these elements that records into `history` (and checks
// repeats when `check`), placed as the row says; the shape the host marks.
CBaseShape* Build(Desk& desk, Kind kind, const std::string& history, std::vector<std::shared_ptr<TEXT_ELEMENT>> elements,
                  bool check = true) {
    CFonts* text = desk.Text(L"x", kAt);
    desk.GetShapeList().remove(text);  // listed as the row places it
    EXPECT_EQ(testsupport::SetElements(text, std::move(elements)), 1);
    CString path(history.c_str());
    text->SetTxtOutPara(1, 0, check ? 1 : 0, 0, CTime(), path);
    auto logo = [] {
        auto* c = new CCircle;
        c->InitCircle(11.5f, -4.25f, 0, 3.75f);
        return c;
    };
    auto box = [](CBaseShape* container, std::vector<CBaseShape*> members) {
        container->GetChildren() = std::move(members);
        return container;
    };
    CBaseShape* top = text;
    switch (kind) {
        case Kind::Alone: break;
        case Kind::Group: top = box(new CGroupShape, {logo(), text}); break;
        case Kind::Compound: top = box(new CCombineShape, {text, logo()}); break;
        case Kind::Fill:
            top = box(new CFilledShape, {text});
            top->FillShape(FillPar());
            break;
        case Kind::GroupInGroup:
            top = box(new CGroupShape, {logo(), box(new CGroupShape, {text, logo()})});
            break;
    }
    return desk.Add(top);
}

// `passes` passes of the host's loop on `top`, one piece each.
void RunPasses(CBaseShape* top, RecordingHost& host, const std::string& history, int passes, std::vector<Pass>& out) {
    tagMarkCtlData control;
    for (int i = 0; i < passes; ++i) {
        const size_t asked = host.MessageBoxes().size();
        top->PrepareBeforeMark(control, 0);
        tagMarkDataPar data;
        Pass pass;
        pass.marked = top->GetMarkData(data, &control);
        pass.hasPaths = !data.arrPaths.empty();
        top->CleanupAfterMark(0, 1, control);
        pass.history = testsupport::FileLines(history);
        if (pass.marked && top->GetShapeKind() == SHAPE_FILLED)
            pass.hatchOfPiece = SameHatch(data.arrPaths2, HatchOf(pass.history.back()));
        const auto boxes = host.MessageBoxes();
        for (size_t k = asked; k < boxes.size(); ++k) pass.questions.push_back(boxes[k].text);
        out.push_back(std::move(pass));
    }
}

// The whole story of a row: 5 passes from SN007 over a history that holds
// SN010 and SN016, then a restart (a new text over the same history) from
// the stale SN013 for 3 passes. The operator stops the first repeat of
// each run and lets the others go on.
std::vector<Pass> Story(Kind kind, const testsupport::TempDir& dir, const char* name) {
    testsupport::DeskHost scope(true);
    RecordingHost* host = scope.host.get();
    const std::string history = dir.File(std::string(name) + ".txt");
    std::ofstream(history, std::ios::binary) << "SN010\r\nSN016\r\n";
    std::vector<Pass> passes;
    host->SetDefaultMessageBoxAnswer(IDCANCEL);
    host->QueueMessageBoxAnswer(IDOK);
    {
        Desk desk;
        RunPasses(Build(desk, kind, history, Serial(7)), *host, history, 5, passes);
    }
    host->QueueMessageBoxAnswer(IDOK);
    {
        Desk desk;
        RunPasses(Build(desk, kind, history, Serial(13)), *host, history, 3, passes);
    }
    return passes;
}

TEST(ContainerMarking, ATextRecordsAndAsksAsItDoesAlonePassForPass) {
    text_test::TempRunLog log("container-marking");
    testsupport::TempDir dir("morvik-container-marking");
    const std::wstring question = L"文本重复标刻，停止吗？";
    // The text alone, against the story told by hand.
    const std::vector<Pass> alone = Story(Kind::Alone, dir, "alone");
    const std::vector<std::string> seeded = {"SN010", "SN016"};
    auto lines = [&](std::vector<std::string> added) {
        std::vector<std::string> all = seeded;
        all.insert(all.end(), added.begin(), added.end());
        return all;
    };
    const std::vector<Pass> told = {
        {true, true, lines({"SN007"}), {}},
        {false, false, lines({"SN007"}), {question}},  // SN010 stopped
        {true, true, lines({"SN007", "SN010"}), {question}},
        {true, true, lines({"SN007", "SN010", "SN013"}), {}},
        {true, true, lines({"SN007", "SN010", "SN013", "SN016"}), {question}},
        // Restarted at SN013, marked before: stopped, then let go on.
        {false, false, lines({"SN007", "SN010", "SN013", "SN016"}), {question}},
        {true, true, lines({"SN007", "SN010", "SN013", "SN016", "SN013"}), {question}},
        {true, true, lines({"SN007", "SN010", "SN013", "SN016", "SN013", "SN016"}), {question}},
    };
    // The text alone against the story, then every container against the
    // text alone.
    const Row rows[] = {
        {"alone", Kind::Alone},       {"group", Kind::Group},
        {"compound", Kind::Compound}, {"fill", Kind::Fill},
        {"group in a group", Kind::GroupInGroup},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Pass>& want = row.kind == Kind::Alone ? told : alone;
        const std::vector<Pass> got = row.kind == Kind::Alone ? alone : Story(row.kind, dir, row.name);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].marked, want[i].marked) << "pass " << i;
            EXPECT_EQ(got[i].history, want[i].history) << "pass " << i;
            EXPECT_EQ(got[i].questions, want[i].questions) << "pass " << i;
            // A container hands out what its members gave, the logo too.
            EXPECT_TRUE(got[i].hasPaths || !got[i].marked) << "pass " << i;
            EXPECT_TRUE(got[i].hatchOfPiece) << "pass " << i;
        }
    }
    // Nothing went to a history of its own in the log folder.
    EXPECT_FALSE(std::filesystem::exists(log.Dir() / "markdata.txt"));
}

// A member that counts the passes it hears of.
class PassProbe : public CBaseShape {
public:
    int prepared = 0;
    std::vector<std::pair<int, int>> cleaned;

protected:
    void DoPrepareBeforeMark(tagMarkCtlData, int) override { ++prepared; }
    void DoCleanupAfterMark(int from, int to, tagMarkCtlData) override { cleaned.emplace_back(from, to); }
};

// Every container passes the pass on to each member, at any depth, once.
TEST(ContainerMarking, EveryMemberHearsOfEachPassOnce) {
    auto* inner = new CGroupShape;
    auto* deep = new PassProbe;
    inner->GetChildren() = {deep};
    auto* group = new CGroupShape;
    auto* inGroup = new PassProbe;
    group->GetChildren() = {inGroup, inner};
    auto* compound = new CCombineShape;
    auto* inCompound = new PassProbe;
    compound->GetChildren() = {inCompound};
    auto* fill = new CFilledShape;
    auto* inFill = new PassProbe;
    fill->GetChildren() = {inFill};
    Desk desk;
    for (CBaseShape* top : {static_cast<CBaseShape*>(group), static_cast<CBaseShape*>(compound),
                            static_cast<CBaseShape*>(fill)}) {
        desk.AddShape(top);
        tagMarkCtlData control;
        top->PrepareBeforeMark(control, 4);
        top->CleanupAfterMark(4, 7, control);
    }
    for (PassProbe* probe : {deep, inGroup, inCompound, inFill}) {
        EXPECT_EQ(probe->prepared, 1);
        EXPECT_EQ(probe->cleaned, (std::vector<std::pair<int, int>>{{4, 7}}));
    }
}

// A source that gives its value before the piece (the lines of a file)
// gives one line per piece, in any container, and the history has them.
TEST(ContainerMarking, ASourceThatMovesBeforeThePieceGivesOneValuePerPiece) {
    text_test::TempRunLog log("container-lines");
    testsupport::TempDir dir("morvik-container-lines");
    const std::string lines = dir.File("lines.txt");
    std::ofstream(lines, std::ios::binary) << "k7\r\nQ-2\r\nzz9\r\nw\r\n";
    for (Kind kind : {Kind::Alone, Kind::Group, Kind::Compound, Kind::Fill, Kind::GroupInGroup}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto prefix = testsupport::Fixed(L"P-");
        auto file = std::make_shared<TEXTTXT_PAR>();
        file->strFile = CString(lines.c_str());
        const std::string history = dir.File("lines-" + std::to_string(static_cast<int>(kind)) + ".txt");
        Desk desk;
        RecordingHost host;
        std::vector<Pass> passes;
        RunPasses(Build(desk, kind, history, {prefix, file}, false), host, history, 3, passes);
        ASSERT_EQ(passes.size(), 3u);
        EXPECT_TRUE(passes[2].marked);
        EXPECT_EQ(passes[2].history, (std::vector<std::string>{"P-k7", "P-Q-2", "P-zz9"}));
    }
}

// A marking line run for 100,000 pieces (MORVIK_MARKLOOP_PIECES sets
// another count): a QR code "SN<serial>|<date>" with its history and repeat
// check, one piece per pass. Not a timing test: the history must hold
// exactly one whole line per piece, in order, and no serial twice, and the
// file is not read again pass after pass.
TEST(MarkingLine, OneWholeLinePerPieceInOrderAndNoSerialTwice) {
    int pieces = 100000;
    if (const char* env = std::getenv("MORVIK_MARKLOOP_PIECES")) pieces = std::max(1, std::atoi(env));
    text_test::TempRunLog log("markloop");
    testsupport::TempDir dir("morvik-markloop");
    SetVarTextClock([] { return CTime(2026, 3, 9, 14, 5, 0); });
    CMarkRecord::SetSyncEachRecord(false);
    const std::string history = dir.File("history.txt");
    const int64_t start = 4711;
    int refused = 0;
    {
        markloop::Line line(history, start);
        ASSERT_TRUE(line.Ready());
        for (int i = 0; i < pieces; ++i) refused += line.Pass() ? 0 : 1;
        // The history knows what it appended: only its first line was ever
        // read back from the file, however many passes opened it.
        EXPECT_LT(line.Text()->GetMarkRecord()->GetBytesLoaded(), 64u);
    }
    CMarkRecord::SetSyncEachRecord(true);
    SetVarTextClock(nullptr);
    EXPECT_EQ(refused, 0);

    // Read as a file of CR LF lines, independently of the history's reader.
    std::ifstream in(history, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    int n = 0;
    std::unordered_set<std::string> serials;
    int repeated = 0, misplaced = 0;
    while (at < all.size()) {
        const size_t end = all.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "line " << n << " has no end";
        const std::string text = all.substr(at, end - at);
        char want[64];
        std::snprintf(want, sizeof want, "SN%0*lld|2026-03-09", markloop::kSerialWidth,
                      static_cast<long long>(start + n));
        if (text != want && misplaced++ == 0) ADD_FAILURE() << "line " << n << ": " << text << " instead of " << want;
        if (!serials.insert(text.substr(0, text.find('|'))).second) ++repeated;
        at = end + 2;
        ++n;
    }
    EXPECT_EQ(n, pieces);
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(repeated, 0);
}

}  // namespace
