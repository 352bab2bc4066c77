// The compound shape: hit tests and the edit child, taking children off,
// numbering, conversions, the basic-shape listing and the mark data.
#include <memory>
#include <gtest/gtest.h>

#include <algorithm>

#include "morvik/compose/combine.h"
#include "morvik/compose/group.h"
#include "compose_test_util.h"
#include "morvik/core/bezier.h"

using namespace compose_test;

namespace {

// A compound shape freed with everything below it.
struct OwnedCombine {
    std::unique_ptr<CCombineShape, testsupport::FreeShape> shape{new CCombineShape()};
};

}  // namespace

TEST(CombineShape, HitTestsPickTheEditChild) {
    OwnedCombine owned;
    CCombineShape& c = *owned.shape;
    Gdiplus::RectF box(-1, 11, 12, 12);  // x -1..11, y -1..11
    EXPECT_EQ(c.IsInRect(box), 0);       // empty

    CPolyLine* inside = Poly({{0, 0}, {10, 0}});
    CPolyLine* outside = Poly({{0, 20}, {10, 20}});
    inside->SetID(7);
    outside->SetID(8);
    c.GetChildren() = {inside, outside};
    EXPECT_EQ(c.IsInRect(box), 0);
    outside->Move(0, -15);
    EXPECT_EQ(c.IsInRect(box), 1);
    outside->Move(0, 15);

    EXPECT_EQ(c.IsMe({5, 20}), 1);
    EXPECT_EQ(c.GetEditChild(), outside);
    EXPECT_EQ(c.IsMe({5, 0}), 1);
    EXPECT_EQ(c.GetEditChild(), inside);
    EXPECT_EQ(c.ModifyEditPoint(1, {0, 1}), 0);
    EXPECT_EQ(c.IsMe({50, 50}), 0);
    EXPECT_EQ(c.GetEditChild(), nullptr);
    EXPECT_EQ(c.ModifyEditPoint(1, {0, 1}), -1);

    // Taking the edit child off the list ends its editing through the compound.
    EXPECT_EQ(c.IsMe({5, 20}), 1);
    EXPECT_EQ(c.DeletSubShape(99), 0);
    EXPECT_EQ(c.GetChildren().size(), 2u);
    EXPECT_EQ(c.DeletSubShape(8), 1);
    EXPECT_EQ(c.GetChildren(), (std::vector<CBaseShape*>{inside}));
    EXPECT_EQ(c.ModifyEditPoint(1, {0, 1}), -1);
    EXPECT_EQ(outside->arrPoint.size(), 2u);  // still alive, now the caller's
    delete outside;

    // An edit child taken off behind the compound's back is not touched either.
    EXPECT_EQ(c.IsMe({0, 0}), 1);
    c.GetChildren().clear();
    EXPECT_EQ(c.ModifyEditPoint(1, {0, 1}), -1);
    delete inside;
}

TEST(CombineShape, ClonesAndConversionsKeepNumbersAndChildren) {
    const int before = ShapeCounterOf(SHAPE_COMBINE).Peek();

    OwnedCombine owned;
    auto* curve = new CBezierCurve();
    BEZIER_4POINTF_DRAW seg;
    seg.p1 = {0, 0};
    seg.p2 = {0, 10};
    seg.p3 = {10, 10};
    seg.p4 = {10, 0};
    curve->arrSegment.push_back(seg);
    owned.shape->GetChildren() = {curve, Poly({{20, 0}, {30, 0}})};
    owned.shape->SetPen(5);
    const int taken = ShapeCounterOf(SHAPE_COMBINE).Peek();
    EXPECT_EQ(taken, before + 1);

    testsupport::ShapePtr a(owned.shape->Clone()), b(owned.shape->Clone());
    EXPECT_EQ(ShapeCounterOf(SHAPE_COMBINE).Peek(), taken);

    // Bezier curves only flatten on the way to polylines.
    testsupport::ShapePtr curves(owned.shape->ToBezier()), polys(owned.shape->ToPolyLine());
    EXPECT_EQ(curves->GetChildren()[0]->GetShapeKind(), SHAPE_BEZIER);
    ASSERT_EQ(polys->GetShapeKind(), SHAPE_COMBINE);
    auto* flat = dynamic_cast<CPolyLine*>(polys->GetChildren()[0]);
    ASSERT_NE(flat, nullptr);
    ASSERT_GT(flat->arrPoint.size(), 2u);
    // The cubic's apex lies at 0.75 of its control height.
    float top = 0;
    for (const tagPOINTF& p : flat->arrPoint) top = std::max(top, p.y);
    EXPECT_NEAR(top, 7.5, 0.1);
}

TEST(CombineShape, BasicListNeverFreesTheCallersShapes) {
    OwnedCombine owned;
    CPolyLine* p = Poly({{0, 0}, {1, 1}});
    auto* nested = new CGroupShape();
    nested->GetChildren() = {Poly({{2, 2}, {3, 3}})};
    owned.shape->GetChildren() = {p, nested};

    // A shape the caller still owns: listed over, never freed.
    std::unique_ptr<CPolyLine> callers(Poly({{5, 5}, {6, 6}}));
    std::vector<CBaseShape*> list{callers.get()};
    owned.shape->GetBasicShapeList(list);
    EXPECT_EQ(list, (std::vector<CBaseShape*>{p, nested}));
    EXPECT_EQ(callers->arrPoint.size(), 2u);
    // Asking again with the same list must not free the compound's children.
    owned.shape->GetBasicShapeList(list);
    EXPECT_EQ(list, (std::vector<CBaseShape*>{p, nested}));
    EXPECT_EQ(p->arrPoint.size(), 2u);
    // FreeShapePtr (in OwnedCombine) also frees the nested group's child.
}
