// The point shape: picking and rubber-band selection, the drawn cross,
// transforms with the mark data, export and persistence.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "morvik/core/exportsink.h"
#include "morvik/core/markdata.h"
#include "morvik/core/points.h"
#include "morvik/core/srifile.h"
#include "morvik/platform/gdi/dc.h"
#include "morvik/platform/gdi/recording_canvas.h"
#include "morvik/platform/gdiplus/graphics.h"
#include "morvik/platform/halder/basedoc.h"
#include "tests/support/shape_support.h"

namespace {

using testsupport::ViewAt;
using testsupport::ExportXml;

// The canvas holds exactly the two diagonals of a cross at (x, y).
void ExpectCross(RecordingCanvas& canvas, float x, float y) {
    ASSERT_EQ(canvas.Count(), 2u);
    const CanvasRecord a = canvas.At(0), b = canvas.At(1);
    ASSERT_EQ(a.points.size(), 2u);
    ASSERT_EQ(b.points.size(), 2u);
    EXPECT_TRUE(a.points[0].Equals({x + 1, y + 1}) && a.points[1].Equals({x - 1, y - 1})) << x << "," << y;
    EXPECT_TRUE(b.points[0].Equals({x + 1, y - 1}) && b.points[1].Equals({x - 1, y + 1})) << x << "," << y;
    canvas.Reset();
}

}  // namespace

TEST(Points, PickingAndRubberBand) {
    CPoints p;
    p.InitPoint({10, 10});
    // 2.5 pixels: 2.5 mm at zoom 1, 1.25 mm at zoom 2.
    EXPECT_EQ(p.IsMe({12.5f, 10.0f}), 1);
    EXPECT_EQ(p.IsMe({11.5f, 12.0f}), 1);
    EXPECT_EQ(p.IsMe({12.51f, 10.0f}), 0);
    ViewAt at(2.0f);
    p.SetDocView(&at.doc, &at.view);
    EXPECT_EQ(p.IsMe({11.25f, 10.0f}), 1);
    EXPECT_EQ(p.IsMe({11.3f, 10.0f}), 0);

    // The band is taken in millimetres as it is: x 0.2..0.8, y 0.3..0.9; one
    // beside it, one below, one with its corner on the point, one dragged up
    // and left. The rectangle test answers as the band.
    p.InitPoint({0.5f, 0.5f});
    std::pair<Gdiplus::RectF, int> bands[] = {{{0.2f, 0.9f, 0.6f, 0.6f}, 1}, {{0.6f, 0.9f, 0.6f, 0.6f}, 0},
        {{0.0f, 0.4f, 1.0f, 0.4f}, 0}, {{0.5f, 0.5f, 1.0f, 1.0f}, 1}, {{0.8f, 0.1f, -0.6f, -0.6f}, 1}};
    for (auto& [band, in] : bands) EXPECT_EQ(p.IsSelectedForRect(band), in) << band.X << "," << band.Y;
    EXPECT_TRUE(p.IsInRect(bands[0].first) == 1 && p.IsInRect(bands[1].first) == 0);
}

TEST(Points, CrossAtTheDevicePosition) {
    ViewAt at(2.0f);
    RecordingCanvas canvas;
    CDC dc(&canvas);
    CPoints p;
    p.InitPoint({10, 5});
    EXPECT_EQ(p.Draw(&dc, 0, 0, 0, 0), 0);  // no view: nothing to map with
    EXPECT_EQ(canvas.Count(), 0u);

    p.SetDocView(&at.doc, &at.view);
    p.Draw(&dc, nullptr, RGB(255, 0, 0), 0, 0, 0, 0, 1.7f, -2.7f);  // offsets truncated
    EXPECT_EQ(canvas.At(0).pen.argb, 0xFFFF0000u);
    EXPECT_EQ(canvas.At(0).pen.width, 0.0f);
    ExpectCross(canvas, 21, -12);
    p.DrawRotate(&dc, 0, 90.0, {0, 0});  // (10, 5) -> (-5, 10)
    ExpectCross(canvas, -10, -20);
    EXPECT_EQ(p.pointf, (tagPOINTF{10, 5}));

    Gdiplus::Graphics g(&canvas);
    std::vector<tagPenPar> pens;
    p.InitPoint({2.9f, -3.9f});
    p.DrawToGraphics(&g, pens, 0, 0, 1.5f, 0.0f);
    ExpectCross(canvas, 3, -3);
    // Coordinates no surface holds are drawn somewhere harmless.
    p.InitPoint({std::numeric_limits<float>::quiet_NaN(), 3e38f});
    p.DrawToGraphics(&g, pens, 0, 0, -3e38f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(canvas.Count(), 2u);
}

TEST(Points, XmlAndSavedKeys) {
    CPoints p;
    p.InitPoint({-7.125f, 3.5f});
    p.SetCaption(L"A&B \"<1>\"");
    p.SetPen(200);
    EXPECT_EQ(ExportXml(p), "<Point Name=\"A&amp;B &quot;&lt;1&gt;&quot;\" x=\"-7.125\" y=\"3.500\" z=\"0.000\"/>\r\n");

    CPoints read;
    testsupport::ReadFrom(read, testsupport::SavedShape(p));
    EXPECT_EQ(read.pointf, (tagPOINTF{-7.125f, 3.5f}));
    EXPECT_EQ(read.m_wstrCaption, L"A&B \"<1>\"");
    EXPECT_EQ(read.GetPenIndex(), 200);
}
