// A container (group, compound, fill) asks every member at every depth
// whether it takes a transform before it changes any: one member that
// refuses (a spiral still computing its loop path, a turned picture asked to
// slant, a member the transform would carry out of range) refuses it whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "morvik/compose/combine.h"
#include "morvik/compose/filledshape.h"
#include "morvik/compose/group.h"
#include "morvik/core/polyline.h"
#include "morvik/history/undo_base.h"
#include "morvik/platform/halder/basedoc.h"
#include "morvik/shapes/picture.h"
#include "morvik/shapes/screwline.h"
#include "tests/platform/picture_files.h"
#include "tests/support/every_kind.h"
#include "tests/support/shape_support.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Bytes;
using testsupport::SavedShape;

// A document that counts the records handed to it.
struct CountingDoc : CBaseDoc {
    int records = 0;
    void AddUndo(CUND_Base* record) override {
        ++records;
        record->Destroy();
        delete record;
    }
};

struct Event {  // manual reset
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(h); }
};

const Gdiplus::RectF kSpiralRect(1.5f, 7.25f, 13.0f, 5.5f);

SCREW_PAR LoopPar() { return testsupport::ScrewPar(1.25f, 0.75f, 2); }

CPolyLine* Poly(std::vector<tagPOINTF> pts) { return testsupport::PolyOf(std::move(pts), true); }

using Op = std::function<int(CBaseShape&)>;
struct Named {
    const char* name;
    Op op;
};
const Named kMove{"move", [](CBaseShape& s) { return s.Move(3.25f, -1.5f); }};
const Named kRotate{"rotate", [](CBaseShape& s) { return s.Rotate(37.5, {2.5f, -1.25f}); }};
const Named kZoom{"zoom", [](CBaseShape& s) { return s.Zoom({0.5f, -0.75f}, 2.0, 0.625); }};
const Named kSlope{"slope", [](CBaseShape& s) { return s.Slope({1.25f, 0.75f}, 0.3, -0.125); }};
const Named kMirror{"mirror", [](CBaseShape& s) { return s.Mirror({-1e36f, 2.5f}, 1); }};

TEST(ContainerRefusals, OneRefusingMemberAtAnyDepthRefusesTheWhole) {
    testsupport::TempDir dir("morvik-refusals");
    const std::vector<uint8_t> bmp =
        picture_files::Bmp24(6, 4, [](int x, int y) { return (x * 3 + y) % 2 ? 0xffffffu : 0x203040u; }, 10000);
    const std::string bmpPath = dir.Write("p.bmp", std::string(bmp.begin(), bmp.end()));

    struct Refuser {
        const char* name;
        std::function<CBaseShape*(Event&)> make;
        std::vector<Named> ops;
    };
    const std::vector<Refuser> refusers{
        {"computing spiral",
         [](Event& gate) {
             auto* s = new CScrewLine();
             s->SetLoopStartHook([&gate] { WaitForSingleObject(gate.h, INFINITE); });
             s->SetParam(LoopPar(), const_cast<Gdiplus::RectF*>(&kSpiralRect));
             return s;
         },
         {kMove, kRotate}},
        {"turned picture",
         [&](Event&) {
             auto* p = new CPicture();
             p->SetFilename(CString(std::wstring(bmpPath.begin(), bmpPath.end()).c_str()));
             EXPECT_EQ(p->InitPicture(), 1);
             p->Move(4.5f, -2.75f);
             p->Rotate(30.0, {5.0f, -2.0f});
             return p;
         },
         {kSlope}},
        // Within range, but not after a doubling or a mirror about a far point.
        {"far member", [](Event&) { return Poly({{4e36f, 1.0f}, {4.1e36f, 3.5f}, {4e36f, 6.0f}}); }, {kZoom, kMirror}},
    };
    enum Kind { kGroup, kCombine, kFill };
    for (Kind kind : {kGroup, kCombine, kFill}) {
        for (int depth : {1, 2}) {
            for (const Refuser& r : refusers) {
                for (const Named& op : r.ops) {
                    SCOPED_TRACE(testing::Message() << "container " << kind << " depth " << depth << " " << r.name
                                                    << " " << op.name);
                    testsupport::HostScope host;
                    CountingDoc doc;
                    Event gate;
                    CBaseShape* box = kind == kGroup     ? static_cast<CBaseShape*>(new CGroupShape())
                                      : kind == kCombine ? static_cast<CBaseShape*>(new CCombineShape())
                                                         : static_cast<CBaseShape*>(new CFilledShape());
                    box->GetChildren().push_back(Poly({{-3.5f, 1.25f}, {6.75f, 2.5f}, {2.0f, 9.5f}}));
                    if (auto* fill = dynamic_cast<CFilledShape*>(box)) {
                        fill->SetParam(testsupport::Hatch(0.75, 30));
                        fill->DoFill(0);
                    }
                    std::vector<CBaseShape*>* into = &box->GetChildren();
                    if (depth == 2) {
                        auto* inner = new CGroupShape();
                        inner->GetChildren().push_back(Poly({{8.5f, -4.0f}, {12.25f, -1.5f}, {9.0f, 0.75f}}));
                        box->GetChildren().push_back(inner);
                        into = &inner->GetChildren();
                    }
                    CBaseShape* refuser = r.make(gate);
                    into->push_back(refuser);
                    box->SetDocView(&doc, nullptr);
                    auto* spiral = dynamic_cast<CScrewLine*>(refuser);
                    if (spiral != nullptr) {
                        ASSERT_TRUE(spiral->IsLoopComputing());
                    }

                    // The saved bytes of the container and of every member (a
                    // spiral's once its path is done: a save waits for it).
                    std::vector<CBaseShape*> all = ShapesWithMembers({box});
                    auto save = [&](bool spirals) {
                        std::vector<Bytes> out;
                        for (CBaseShape* s : all)
                            if (spirals || s != spiral) out.push_back(SavedShape(*s));
                        return out;
                    };
                    const std::vector<Bytes> before = save(false);
                    const size_t boxes = host.Texts().size();

                    EXPECT_EQ(op.op(*box), CBaseShape::kRefused);
                    EXPECT_EQ(save(false), before);
                    EXPECT_EQ(doc.records, 0);
                    // A computing spiral tells the operator why, once.
                    EXPECT_EQ(host.Texts().size(), boxes + (spiral != nullptr ? 1u : 0u));

                    if (spiral != nullptr) {
                        SetEvent(gate.h);
                        spiral->WaitForLoopPath();
                        // Where a spiral of the same build that nothing moved is.
                        CScrewLine twin;
                        twin.SetParam(LoopPar(), const_cast<Gdiplus::RectF*>(&kSpiralRect));
                        twin.WaitForLoopPath();
                        EXPECT_EQ(spiral->arrPoint, twin.arrPoint);
                        EXPECT_EQ(spiral->arrLoopPoint, twin.arrLoopPoint);
                    }
                    box->FreeShapePtr();
                    delete box;
                }
            }
        }
    }
}

}  // namespace
