// Containers and fill records beside a marking thread: a member edited
// directly while its group, compound or fill shape is marked and drawn, fill
// records undone and redone, and the slow-fill question answered by a host
// that draws the fill meanwhile. Every record is one computed beforehand on
// one thread, its rectangle that of its own points.
#include <gtest/gtest.h>

#include "tests/history/marking_states.h"
#include "tests/history/text_desk.h"
#include "morvik/platform/gdi/recording_canvas.h"

namespace {

using namespace history_test;
using testsupport::Hatch;

// A container on a desk, what its editor does over and over and the shapes
// the marking side watches.
using Stage = history_test::Scene;
using Case = history_test::SceneCase;

// A container of the members on the stage; `member` is moved and turned on
// its own, not through its container: only its own event serialises the edit.
void EditMember(Stage& s, CBaseShape* container, std::vector<CBaseShape*> members, CBaseShape* member) {
    container->GetChildren() = std::move(members);
    s.Add(container);
    s.cycle = {
        [member] { member->Move(0.5f, -0.25f); },
        [member] { member->Rotate(17.0, {3.25f, -1.5f}); },
        [member] { member->Rotate(-17.0, {3.25f, -1.5f}); },
        [member] { member->Move(-0.5f, 0.25f); },
    };
}

void GroupMember(Stage& s) {
    auto* circle = Circle(4.25f, -3.5f, 6.0f);
    EditMember(s, new CGroupShape, {Closed({{-21, 7}, {-9, 11}, {-6, -2}, {-17, -5}}), circle}, circle);
}

void CompoundMember(Stage& s) {
    auto* line = Closed({{2, 3}, {13, 4.5f}, {11, -8}, {1.5f, -6}});
    EditMember(s, new CCombineShape, {Circle(-12.0f, 2.5f, 4.0f), line}, line);
}

void FillMember(Stage& s) {
    auto* fill = new CFilledShape;
    auto* circle = Circle(0.5f, -1.25f, 10.0f);
    EditMember(s, fill, {circle}, circle);
    fill->FillShape(Hatch(0.4, 0, 3));
}

// A fill's parameters changed and changed back by its record: each replay
// is one change, parameters and hatch together.
void SetFillRecord(Stage& s) {
    auto* fill = new CFilledShape;
    fill->GetChildren() = {Closed({{-8, -30}, {17, -27}, {21, -12}, {2, -5}, {-11, -16}})};
    s.Add(fill);
    const FILLED_PARS before = Hatch(0.7, 15), after = Hatch(1.1, 70, 4);
    fill->FillShape(before);
    fill->SetParamAndFill(after);
    s.UndoRedo(new CUND_SetFill(new stSetFillUndo{before, after, fill, {}}));
}

// Two fills refilled by one record.
void MultiFillRecord(Stage& s) {
    auto* payload = new stMultiFillUndo;
    const float dx[2] = {0.0f, 31.5f};
    for (int i = 0; i < 2; ++i) {
        auto* fill = new CFilledShape;
        fill->GetChildren() = {Circle(dx[i] - 3.0f, 2.0f + 1.5f * i, 7.0f - i)};
        s.Add(fill);
        const FILLED_PARS before = Hatch(0.5 + 0.2 * i, 10.0 * i), after = Hatch(0.9, 40.0 + 7 * i, 4);
        fill->FillShape(before);
        fill->SetParamAndFill(after);
        payload->vecRefill.push_back(new stSetFillUndo{before, after, fill, {}});
    }
    payload->before = payload->after = s.desk.GetShapeList();
    s.UndoRedo(new CUND_MutliFill(payload));
}

// New fills' parameters set by their records: the outline comes and goes.
void FillRecord(Stage& s) {
    auto* fill = new CFilledShape;
    fill->GetChildren() = {Closed({{3, 4}, {19, 6}, {15, -9}})};
    s.Add(fill);
    FILLED_PARS shown = Hatch(0.6, 25), hidden = shown;
    hidden.bOutLine = 0;
    fill->FillShape(shown);
    for (const FILLED_PARS& par : {hidden, shown}) {
        auto* p = new stFillUndo;
        p->before = p->after = s.desk.GetShapeList();
        p->fillPar = par;
        p->pFilled = fill;
        s.records.emplace_back(new CUND_Fill(p));
    }
    CUND_Base* hide = s.records[0].get();
    CUND_Base* show = s.records[1].get();
    s.cycle = {[&s, hide] { hide->OnEditRedo(&s.desk.core); }, [&s, show] { show->OnEditRedo(&s.desk.core); }};
}

const Case kCases[] = {
    {"GroupMemberEdited", GroupMember}, {"CompoundMemberEdited", CompoundMember},
    {"FillMemberEdited", FillMember},   {"SetFillReplayed", SetFillRecord},
    {"MultiFillReplayed", MultiFillRecord}, {"FillParametersReplayed", FillRecord},
};

class MarkingContainers : public ::testing::TestWithParam<Case> {};

TEST_P(MarkingContainers, EveryRecordIsOneStateWithItsOwnRectangle) {
    text_test::TempRunLog log("marking-containers");
    Stage stage;
    GetParam().build(stage);
    // Each record drawn too: drawing takes the same locks as marking.
    auto draw = [](CBaseShape* shape) {
        RecordingCanvas canvas;
        CDC dc(&canvas);
        shape->Draw(&dc, 0, 0, 0, 0);
    };
    auto fault = [](CBaseShape* shape, const history_test::Record& r) -> std::string {
        if (shape->GetShapeKind() == SHAPE_FILLED && !r.hatched) return "no hatch";
        return r.inside ? "" : "points outside the rectangle";
    };
    EXPECT_EQ(history_test::RecordsBesideEditing(stage.shapes, stage.cycle, false, true, fault, draw), "");
}

// A member moved on its own: the container's mark data and the rectangle it
// keeps afterwards are those of the moved member; selecting the container
// selects it and clears its members' flags to its first argument.
TEST(ContainerRectangle, KeptAsMarkedAndSelectionReachesTheMembers) {
    auto* circle = Circle(2.5f, -1.75f, 4.0f);
    auto* line = Closed({{-9, 1}, {-3, 2.5f}, {-4, -6}});
    CGroupShape group;
    group.GetChildren() = {circle};
    CCombineShape compound;
    compound.GetChildren() = {line};
    for (CBaseShape* container : {static_cast<CBaseShape*>(&group), static_cast<CBaseShape*>(&compound)}) {
        tagMarkDataPar before;
        container->GetMarkData(before, nullptr);
        CBaseShape* member = container->GetChildren()[0];
        member->Move(3.0f, -1.5f);
        tagMarkDataPar after;
        container->GetMarkData(after, nullptr);
        EXPECT_NEAR(after.rect.X, before.rect.X + 3.0f, 1e-4);
        EXPECT_NEAR(after.rect.Y, before.rect.Y - 1.5f, 1e-4);
        if (container == &group) {
            const Gdiplus::RectF kept = group.GetShapeRect();
            EXPECT_NEAR(kept.X, after.rect.X, 1e-4);
            EXPECT_NEAR(kept.Y, after.rect.Y, 1e-4);
        }
        container->SetSelectFlag(1, false);
        EXPECT_EQ(container->IsSelected(), 1);
        EXPECT_EQ(member->IsSelected(), 1);
        container->FreeShapePtr();
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, MarkingContainers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The slow-fill question of a concentric fill. The host answers it after a
// thread of its own has drawn and marked the fill (a UI that repaints on its
// thread while the fill waits for the answer): it must find the fill free.
// It also moves the filled outline meanwhile: the hatch then made must be
// that of the moved outline. Waits are bounded, so a fill that would hang
// fails instead.
struct DrawingHost : RecordingHost {
    CFilledShape* fill = nullptr;
    CBaseShape* member = nullptr;
    int asked = 0;
    int askedHolding = 0;
    int drawnInTime = 0;
    std::vector<std::future<void>> late;
    int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) override {
        ++asked;
        askedHolding += CBaseShape::ThreadHoldsAnEvent() ? 1 : 0;
        auto drawn = std::async(std::launch::async, [f = fill, m = member] {
            RecordingCanvas canvas;
            CDC dc(&canvas);
            f->Draw(&dc, 0, 0, 0, 0);
            tagMarkDataPar par;
            f->GetMarkData(par, nullptr);
            if (m != nullptr) m->Move(6.0f, -2.0f);
        });
        drawnInTime += drawn.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? 1 : 0;
        late.push_back(std::move(drawn));
        return RecordingHost::MessageBox(owner, text, caption, type);
    }
};

Gdiplus::RectF HatchBounds(CFilledShape& fill) {
    std::vector<tagPOINTF> pts;
    for (const Gdiplus::PointF& p : fill.GetFillPathOf(0)->PathPoints()) pts.push_back({p.X, p.Y});
    return CBaseShape::CalculateRectangle(pts);
}

TEST(SlowFillQuestion, AskedWithNoEventHeldAndPublishedForTheShapeAsItIsThen) {
    auto host = std::make_shared<DrawingHost>();
    auto previous = SetHost(host);
    Desk desk;
    struct Row {
        bool insideAParent;
        bool moveMember;
    };
    for (const Row row : {Row{false, false}, Row{false, true}, Row{true, false}}) {
        auto* fill = new CFilledShape;
        CPolyLine* square = Closed({{-4.5f, 3.0f}, {5.5f, 3.0f}, {5.5f, -7.0f}, {-4.5f, -7.0f}});
        fill->GetChildren() = {square};
        fill->SetDocView(&desk, &desk.view);
        CGroupShape parent;
        parent.GetChildren() = {fill};
        // A clock that runs past the question's time at once.
        DWORD now = 0;
        fill->GetRunner().SetTickSource([&now] { return now += 20000; });
        host->fill = fill;
        host->member = row.moveMember ? square : nullptr;
        host->asked = host->askedHolding = host->drawnInTime = 0;
        host->QueueMessageBoxAnswer(IDYES);
        CFillRunner::SetSlowFillAsk(1);
        FILLED_PARS par = Hatch(1.0, 0, 0);
        std::async(std::launch::async, [&] {
            if (row.insideAParent) {
                const CBaseShape::ShapeGuard held(&parent);
                fill->SetParamAndFill(par);
            } else {
                fill->SetParamAndFill(par);
            }
        }).wait_for(std::chrono::seconds(20));
        for (auto& f : host->late) f.wait();
        host->late.clear();
        host->ClearRecords();
        EXPECT_EQ(host->askedHolding, 0);
        EXPECT_EQ(host->asked, row.insideAParent ? 0 : 1);
        EXPECT_EQ(host->drawnInTime, host->asked);
        EXPECT_EQ(CFillRunner::GetSlowFillAsk(), 1);  // a fill's end asks again
        // Rings one spacing apart inside the square as it stands now.
        const Gdiplus::RectF outline = CBaseShape::CalculateRectangle(square->arrPoint);
        const Gdiplus::RectF rings = HatchBounds(*fill);
        EXPECT_NEAR(rings.X, outline.X + 1.0f, 1e-3) << row.moveMember;
        EXPECT_NEAR(rings.Y, outline.Y - 1.0f, 1e-3) << row.moveMember;
        EXPECT_NEAR(rings.Width, outline.Width - 2.0f, 1e-3);
        FILLED_PARS got;
        fill->GetParam(got);
        EXPECT_EQ(got.fillParams[0].nFillType, SHAPE_FILLER_PARAM::kConcentric);
        fill->FreeShapePtr();
        parent.GetChildren().clear();
        delete fill;
    }
    CFillRunner::SetSlowFillAsk(1);
    SetHost(previous);
}

}  // namespace
