// The editing core: the undo list and its cursor, record ownership, shape
// lookup by GUID, taking shapes out, the operation log, and the replay steps
// that undo records share.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <sstream>

#include "history_test_util.h"

namespace {

TEST(EditingCore, CursorFollowsUndoRedoAndAddingDropsTheRedoTail) {
    HostScope hs;
    Journal j;
    CCore core(nullptr, nullptr);
    auto* a = new SpyRecord(j, "A");
    auto* c = new SpyRecord(j, "C");
    int cursorDepth = -1;
    c->onReplay = [&](CCore*) { cursorDepth = hs.host->WaitCursorDepth(); };
    for (CUND_Base* r : {static_cast<CUND_Base*>(a), static_cast<CUND_Base*>(new SpyRecord(j, "B")),
                         static_cast<CUND_Base*>(c)}) {
        core.AddUndoItem(r);
    }
    EXPECT_EQ(core.IsAbleToRedo(), 0);
    core.OnEditUndo();
    core.OnEditUndo();
    core.OnEditRedo();
    core.OnEditUndo();
    // Undo still counts its record as done; redo counts it done already.
    EXPECT_EQ(j, (Journal{"C.undo@3", "B.undo@2", "B.redo@2", "B.undo@2"}));
    EXPECT_EQ(cursorDepth, 1);
    EXPECT_EQ(core.IsAbleToRedo(), 1);

    j.clear();
    auto* d = new SpyRecord(j, "D");
    core.AddUndoItem(d);
    EXPECT_EQ(j, (Journal{"C.delete", "B.delete"}));  // last first, no Destroy
    EXPECT_EQ(core.m_vecUndo, (std::vector<CUND_Base*>{a, d}));
    EXPECT_EQ(core.m_nUndoPos, 2);
    EXPECT_EQ(core.m_nUndoCount, 2);

    j.clear();
    core.OnEditRedo();
    for (int i = 0; i < 3; ++i) core.OnEditUndo();
    EXPECT_EQ(j, (Journal{"D.undo@2", "A.undo@1"}));
    EXPECT_EQ(core.IsAbleToUndo(), 0);
    EXPECT_EQ(hs.host->WaitCursorDepth(), 0);
}

// Every record the host adds tells the document it changed; a host that
// overrides the flag hears each one, and undo or redo alone add nothing.
TEST(EditingCore, AddingARecordMarksTheDocumentModified) {
    struct Doc : CBaseDoc {
        int calls = 0;
        void SetModifiedFlag(BOOL modified) override {
            ++calls;
            CBaseDoc::SetModifiedFlag(modified);
        }
    } doc;
    HostScope hs;
    Journal j;
    CCore core(&doc, nullptr);
    EXPECT_FALSE(doc.IsModified());
    core.AddUndoItem(nullptr);
    EXPECT_EQ(doc.calls, 0);
    core.AddUndoItem(new SpyRecord(j, "A"));
    EXPECT_TRUE(doc.IsModified());
    doc.CBaseDoc::SetModifiedFlag(FALSE);  // the host saved
    core.OnEditUndo();
    core.OnEditRedo();
    EXPECT_FALSE(doc.IsModified());
    core.AddUndoItem(new SpyRecord(j, "B"));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.calls, 2);
}

TEST(EditingCore, EveryRecordIsReleasedOnceWhateverItsState) {
    Journal j;
    {
        CCore core(nullptr, nullptr);
        core.AddUndoItem(new SpyRecord(j, "A"));
        core.AddUndoItem(new SpyRecord(j, "B"));
        core.OnEditUndo();
        j.clear();
    }
    EXPECT_EQ(j, (Journal{"A.Destroy", "A.delete", "B.Destroy", "B.delete"}));

    j.clear();
    CCore core(nullptr, nullptr);
    core.AddUndoItem(new SpyRecord(j, "X"));
    core.ClearUndoInfo(-7);
    EXPECT_EQ(core.m_nUndoCount + core.m_nUndoPos, 0);
    CBaseDoc doc;  // a document without a history destroys what it is handed
    doc.AddUndo(new SpyRecord(j, "Y"));
    EXPECT_EQ(j, (Journal{"X.Destroy", "X.delete", "Y.Destroy", "Y.delete"}));
}

TEST(EditingCore, RefusesWhatWouldBreakTheHistory) {
    Journal j;
    CCore core(nullptr, nullptr);
    core.AddUndoItem(nullptr);
    auto* a = new SpyRecord(j, "A");
    core.AddUndoItem(a);
    core.AddUndoItem(a);
    EXPECT_EQ(core.m_nUndoCount, 1);

    // Records made, steps taken or the history cleared during a replay.
    a->onReplay = [&](CCore* c) {
        c->AddUndoItem(new SpyRecord(j, "E"));
        c->OnEditRedo();
        c->ClearUndoInfo(0);
    };
    core.OnEditUndo();
    EXPECT_EQ(j, (Journal{"A.undo@1", "E.Destroy", "E.delete"}));
    EXPECT_EQ(core.m_nUndoPos, 0);
    EXPECT_EQ(core.m_nUndoCount, 1);

    // A cursor the host pushed out of range.
    a->onReplay = nullptr;
    core.m_nUndoPos = 99;
    core.OnEditUndo();
    EXPECT_EQ(core.m_nUndoPos, 0);
}

// Lookup by GUID finds top-level shapes and compound members but not group
// members; removal takes only the first match off the list.
TEST(EditingCore, FindsAndRemovesShapesByGuid) {
    CBaseDoc doc;
    CCore core(&doc, nullptr);
    auto add = [&](CAD_SHAPE_TYPE kind, CBaseShape* owner = nullptr, bool parts = false) {
        auto* s = new KindShape(kind);
        owner ? doc.AdoptShape(s) : doc.AddShape(s);
        if (owner) (parts ? owner->GetParts() : owner->GetChildren()).push_back(s);
        return s;
    };
    KindShape* compound = add(SHAPE_COMBINE);
    KindShape* group = add(SHAPE_GROUP);
    KindShape* circle = add(SHAPE_CIRCLE);
    for (KindShape* s : {circle, compound, add(SHAPE_POLYLINE, compound), add(SHAPE_POLYLINE, compound, true)}) {
        EXPECT_EQ(core.GetShapeBaseID(s->GetBaseID()), s);
    }
    EXPECT_EQ(core.GetShapeBaseID(add(SHAPE_POLYLINE, group)->GetBaseID()), nullptr);
    EXPECT_EQ(core.GetShapeBaseID(GUID{}), nullptr);

    auto* copyOfCircle = new KindShape(*circle);  // a copy keeps the GUID
    doc.AddShape(copyOfCircle);
    core.ReMoveShape(circle->GetBaseID());
    core.ReMoveShape(GUID{});
    EXPECT_EQ(doc.GetShapeList(), (std::list<CBaseShape*>{compound, group, copyOfCircle}));
}

TEST(EditingCore, LogAppendsAnsiLinesInTheWorkingDirectory) {
    testsupport::TempDir dir("morvik-history-log");
    char old[PATH_MAX];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.Dir().c_str()), 0);
    const UINT acp = GetACP();
    SetACP(936);
    CCore core(nullptr, nullptr);
    EXPECT_EQ(core.WriteLogString(L"a"), 1);
    EXPECT_EQ(core.WriteLogString(L"\x4e2d 100%s"), 1);
    std::ifstream in("RedazOrarTmp.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "a\n\xd6\xd0 100%s\n");
    SetACP(acp);
    EXPECT_EQ(chdir(old), 0);

    core.m_strLogFile = L"no-such-folder/x.log";
    EXPECT_EQ(core.WriteLogString(L"lost"), 0);
}

TEST(UndoRecordBase, PanelMessageMissingShapeReportAndLinkedShapes) {
    HostScope hs;
    CBaseDoc doc;
    CCore core(&doc, nullptr);
    auto* shape = new KindShape();
    doc.AddShape(shape);
    HWND first = reinterpret_cast<HWND>(0x10), second = reinterpret_cast<HWND>(0x20);
    doc.m_hNotifyWnd[0] = first;
    CUND_Base::PostPanelMessage(&core, shape, 1);  // the document has no second window
    doc.m_hNotifyWnd[1] = second;
    CUND_Base::PostPanelMessage(&core, shape, 0);
    CUND_Base::PostPanelMessage(&core, shape, 1);
    auto sent = hs.host->Messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].posted);
    EXPECT_EQ(sent[0].wnd, first);
    EXPECT_EQ(sent[0].msg, 0x46Fu);
    EXPECT_EQ(sent[0].lParam, reinterpret_cast<LPARAM>(shape));
    EXPECT_EQ(sent[1].wnd, second);
    EXPECT_EQ(sent[1].wParam, 1u);

    EXPECT_EQ(CUND_Base::FindShapeOrReport(&core, shape->GetBaseID()), shape);
    EXPECT_EQ(CUND_Base::FindShapeOrReport(&core, GUID{}), nullptr);
    auto boxes = hs.host->MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Can't found shape by id");

    // Linked shapes are those still there, each once, the shape itself not.
    auto *l1 = new KindShape(), *l2 = new KindShape();
    for (auto* s : {l1, l2}) doc.AddShape(s);
    GUID gone{42, 0, 0, {}};
    shape->GetLinkedIDs() = {l1->GetBaseID(), gone, shape->GetBaseID(), l1->GetBaseID(), l2->GetBaseID()};
    EXPECT_TRUE(CUND_Base::LinkedShapes(&core, shape).empty());  // link flag clear
    shape->SetLinkFlag(true);
    EXPECT_EQ(CUND_Base::LinkedShapes(&core, shape), (std::vector<CBaseShape*>{l1, l2}));
}

TEST(UndoRecordBase, FlipNeutralReplayTakesEveryFlipOffAndPutsItBack) {
    CBaseDoc doc;
    doc.SetSelectRect(Gdiplus::RectF(10, 30, 20, 10));  // centre (20, 25)
    CCore core(&doc, nullptr);
    const tagPOINTF c = CUND_Base::MirrorCenterOf(&core);
    KindShape shape;
    shape.SetMirrorFlag(2);
    shape.Zoom(c, -1.0, 1.0);
    shape.Zoom(c, 1.0, -1.0);
    shape.log.clear();
    auto change = [](CBaseShape* s) { static_cast<KindShape*>(s)->log.push_back("change"); };

    CUND_Base::ReplayFlipNeutral(&shape, c, CUND_Base::FlipOrder::AntiXAntiYMirror, change);
    EXPECT_EQ(shape.log, (Journal{"M1@20,25", "Z-1,1@20,25", "Z1,-1@20,25", "change", "Z-1,1@20,25", "Z1,-1@20,25",
                                  "M1@20,25"}));
    shape.log.clear();
    CUND_Base::ReplayFlipNeutral(&shape, c, CUND_Base::FlipOrder::MirrorAntiXAntiY, change);
    EXPECT_EQ(shape.log, (Journal{"M1@20,25", "Z-1,1@20,25", "Z1,-1@20,25", "change", "M1@20,25", "Z-1,1@20,25",
                                  "Z1,-1@20,25"}));
    EXPECT_TRUE(shape.IsZoomAntiX() && shape.IsZoomAntiY());
    EXPECT_EQ(shape.GetMirrorFlag(), 2);

    KindShape plain;
    CUND_Base::ReplayFlipNeutral(&plain, c, CUND_Base::FlipOrder::AntiXAntiYMirror, change);
    EXPECT_EQ(plain.log, (Journal{"change"}));
}

}  // namespace
