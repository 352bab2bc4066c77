// GDI+ drawing through the canvases: what Graphics hands the display list
// under world transforms, and what the raster canvas makes of it in pixels
// and PNG files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "morvik/platform/gdi/cairo_canvas.h"
#include "morvik/platform/gdi/dc.h"
#include "morvik/platform/gdi/recording_canvas.h"
#include "morvik/platform/gdiplus/gdiplus.h"
#include "tests/support/temp_dir.h"

using namespace Gdiplus;

namespace {

void ExpectNear(const PointF& p, float x, float y, float tol = 1e-3f) {
    EXPECT_NEAR(p.X, x, tol);
    EXPECT_NEAR(p.Y, y, tol);
}

// Darkness of a pixel: 0 for white, 765 for black.
int Dark(uint32_t argb) {
    return 765 - static_cast<int>(((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF));
}

constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

// Pixels that must hold exactly the given colour.
struct Px {
    int x, y;
    uint32_t argb;
};
void ExpectPixels(const CairoCanvas& canvas, std::initializer_list<Px> want) {
    for (const Px& p : want) EXPECT_EQ(canvas.GetPixel(p.x, p.y), p.argb) << "pixel " << p.x << "," << p.y;
}

}  // namespace

TEST(GraphicsRecording, WorldTransformMapsPointsAndPenWidths) {
    RecordingCanvas canvas;
    Graphics g(&canvas);
    g.TranslateTransform(100, 50);
    g.ScaleTransform(2, 3);  // prepended: scale first, then move
    Pen hairline(Color::FromCOLORREF(RGB(255, 0, 0)), 0);
    Pen wide(Color(Color::Blue), 1.5f);
    ASSERT_EQ(g.DrawLine(&hairline, 1.0f, 2.0f, 3.0f, 4.0f), Ok);
    // COLORREF red is ARGB red; a hairline stays one pixel; no antialiasing.
    EXPECT_EQ(canvas.Dump(), "line #FFFF0000 w=0 (102,56) (106,62)\n");
    ASSERT_EQ(g.DrawLine(&wide, 0, 0, 1, 1), Ok);
    ASSERT_EQ(canvas.Count(), 2u);
    // Width scales by the square root of the area factor: 1.5 * sqrt(6).
    EXPECT_NEAR(canvas.At(1).pen.width, 1.5f * std::sqrt(6.0f), 1e-4f);

    g.ResetTransform();
    g.RotateTransform(90);  // +x turns toward +y
    g.DrawRectangle(&hairline, 0.0f, 0.0f, 10.0f, 5.0f);
    CanvasRecord rect = canvas.At(2);
    ASSERT_EQ(rect.op, CanvasOp::Polygon);  // no longer axis-aligned
    ASSERT_EQ(rect.points.size(), 4u);
    ExpectNear(rect.points[0], 0, 0);
    ExpectNear(rect.points[1], 0, 10);
    ExpectNear(rect.points[2], -5, 10);
    ExpectNear(rect.points[3], -5, 0);

    // A rotated circle stays a circle: every segment end is on the radius.
    g.DrawEllipse(&hairline, -10.0f, -10.0f, 20.0f, 20.0f);
    CanvasRecord circle = canvas.At(3);
    ASSERT_EQ(circle.op, CanvasOp::Path);
    ASSERT_EQ(circle.points.size(), 13u);
    for (size_t i = 0; i < circle.points.size(); i += 3) {
        EXPECT_NEAR(std::hypot(circle.points[i].X, circle.points[i].Y), 10.0f, 1e-3f) << i;
    }
}

TEST(GraphicsRecording, StateShapesAndStatuses) {
    RecordingCanvas canvas;
    Graphics g(&canvas);
    Pen pen(Color(0, 0, 0), 0);
    SolidBrush brush(Color(128, 0, 255, 0));

    GraphicsState outer = g.Save();
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    g.TranslateTransform(10, 10);
    g.DrawLine(&pen, 0, 0, 1, 0);
    EXPECT_EQ(g.Restore(outer), Ok);
    g.DrawLine(&pen, 0, 0, 1, 0);
    EXPECT_TRUE(canvas.At(0).pen.antialias);
    ExpectNear(canvas.At(0).points[0], 10, 10);
    EXPECT_FALSE(canvas.At(1).pen.antialias);
    ExpectNear(canvas.At(1).points[0], 0, 0);
    EXPECT_EQ(g.Restore(outer), InvalidParameter);  // already restored

    // A quarter arc of the circle in (0,0,20,20) from +x toward +y.
    g.DrawArc(&pen, 0.0f, 0.0f, 20.0f, 20.0f, 0.0f, 90.0f);
    CanvasRecord arc = canvas.At(2);
    ASSERT_EQ(arc.op, CanvasOp::Beziers);
    ASSERT_EQ(arc.points.size(), 4u);
    ExpectNear(arc.points.front(), 20, 10);
    ExpectNear(arc.points.back(), 10, 20);

    GraphicsPath path(FillModeWinding);
    path.AddRectangle(RectF(1, 2, 3, 4));
    g.FillPath(&brush, &path);
    CanvasRecord fill = canvas.At(3);
    EXPECT_EQ(fill.op, CanvasOp::FillPath);
    EXPECT_EQ(fill.fillMode, FillModeWinding);
    EXPECT_EQ(fill.brush.argb, 0x8000FF00u);
    EXPECT_EQ(fill.types.back() & PathPointTypeCloseSubpath, PathPointTypeCloseSubpath);

    // Refused input draws nothing and says why.
    const size_t before = canvas.Count();
    const PointF five[5] = {};
    EXPECT_EQ(g.DrawLine(nullptr, 0, 0, 1, 1), InvalidParameter);
    EXPECT_EQ(g.DrawBeziers(&pen, five, 5), InvalidParameter);
    EXPECT_EQ(g.DrawLines(&pen, five, 1), InvalidParameter);
    EXPECT_EQ(g.FillPolygon(&brush, five, 2), InvalidParameter);
    EXPECT_EQ(g.DrawPath(&pen, nullptr), InvalidParameter);
    EXPECT_EQ(g.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(g.GetLastStatus(), Ok);
    EXPECT_EQ(canvas.Count(), before);

    // A Graphics on a handle that names no device context draws nowhere.
    Graphics stray(reinterpret_cast<HDC>(static_cast<uintptr_t>(0xDEAD)));
    EXPECT_EQ(stray.DrawLine(&pen, 0, 0, 1, 1), InvalidParameter);
}

TEST(GraphicsRecording, PenCapsAndClones) {
    RecordingCanvas canvas;
    Graphics g(&canvas);
    Pen pen(Color(255, 0, 0, 0), 2);
    AdjustableArrowCap arrow(4, 3, TRUE);
    ASSERT_EQ(pen.SetCustomEndCap(&arrow), Ok);
    arrow.SetHeight(99);  // the pen keeps its own copy
    pen.SetDashStyle(DashStyleDot);
    EXPECT_EQ(pen.SetWidth(-1), InvalidParameter);
    EXPECT_EQ(pen.SetWidth(std::numeric_limits<float>::quiet_NaN()), InvalidParameter);
    EXPECT_EQ(pen.GetWidth(), 2.0f);
    EXPECT_EQ(GdiplusPenWidth(&pen), 2.0f);
    EXPECT_EQ(GdiplusPenWidth(nullptr), 0.0f);

    Pen* copy = pen.Clone();
    copy->SetEndCap(LineCapFlat);
    copy->SetColor(Color(Color::Red));
    g.DrawLine(&pen, 0, 0, 10, 0);
    g.DrawLine(copy, 0, 0, 10, 0);
    delete copy;
    // Dotted (2), a custom (255) arrow 4 long and 3 wide at the end only;
    // the clone's own end cap and colour.
    EXPECT_EQ(canvas.Dump(),
              "line #FF000000 w=2 dash=2 caps=0/255(4x3 filled) (0,0) (10,0)\n"
              "line #FFFF0000 w=2 dash=2 (0,0) (10,0)\n");
}

TEST(RecordingCanvas, DumpAndReplay) {
    RecordingCanvas canvas;
    CanvasPen pen;
    pen.argb = 0xFFFF0000u;
    canvas.DrawLine(pen, PointF(1.5f, 2), PointF(3, 4));
    CanvasBrush brush;
    brush.argb = 0xFF00FF00u;
    brush.rop2 = R2_NOTXORPEN;
    canvas.FillRectangle(brush, RectF(0, 0, 10, 5));
    const PointF pts[2] = {PointF(0, 0), PointF(1, 1)};
    const BYTE types[2] = {0, 0x81};
    canvas.DrawPath(pen, pts, types, 2);
    EXPECT_EQ(canvas.Dump(),
              "line #FFFF0000 w=0 (1.5,2) (3,4)\n"
              "fillrect #FF00FF00 rop=10 (0,0) (10,5)\n"
              "path #FFFF0000 w=0 (0,0) (1,1) types=0,129\n");

    RecordingCanvas copy;
    canvas.Replay(copy);
    EXPECT_EQ(copy.Dump(), canvas.Dump());
    canvas.Reset();
    EXPECT_EQ(canvas.Count(), 0u);
    EXPECT_EQ(canvas.At(5).points.size(), 0u);
}

// A memory DC drawn through GDI+ and GDI, written as a PNG file and read
// back: the line runs where drawn, and a GDI rectangle covers its left and
// top edges but not its right and bottom ones.
TEST(CMemoryDC, LinesAndGdiRectanglesInThePngFile) {
    CMemoryDC dc(64, 48);
    ASSERT_TRUE(dc.Canvas().IsValid());
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 64);
    Graphics g(&dc);
    Pen pen(Color(0, 0, 0), 0);
    ASSERT_EQ(g.DrawLine(&pen, 5, 20, 50, 20), Ok);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    g.DrawLine(&pen, 10.0f, 30.0f, 40.0f, 45.0f);
    dc.SelectStockObject(HOLLOW_BRUSH);
    dc.Rectangle(5, 5, 20, 15);
    EXPECT_EQ(dc.SetPixel(60, 40, RGB(255, 0, 0)), RGB(255, 0, 0));
    EXPECT_EQ(dc.SetPixel(64, 25, RGB(255, 0, 0)), CLR_INVALID);
    EXPECT_EQ(dc.SetPixel(-1, 0, RGB(255, 0, 0)), CLR_INVALID);

    const testsupport::TempDir tmp("morvik-canvas");
    const std::string file = tmp.File("dc.png");
    ASSERT_TRUE(dc.WriteToPng(file));
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(CairoCanvas::ReadPng(file, w, h, px));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * w + x]; };

    for (int x = 5; x <= 50; ++x) EXPECT_GT(Dark(at(x, 20)), 600) << x;
    for (int x = 0; x < w; ++x) {
        for (int y : {0, 15, 18, 22, 25}) EXPECT_EQ(at(x, y), kWhite) << x << "," << y;
    }
    for (int x = 53; x < w; ++x) EXPECT_EQ(at(x, 20), kWhite) << x;
    // The antialiased diagonal passes (20, 35) and keeps away from (35, 32).
    EXPECT_GT(Dark(at(20, 35)), 150);
    EXPECT_EQ(at(35, 32), kWhite);

    for (int x = 5; x <= 19; ++x) {
        EXPECT_EQ(at(x, 5), kBlack) << x;
        EXPECT_EQ(at(x, 14), kBlack) << x;
    }
    for (int y = 5; y <= 14; ++y) {
        EXPECT_EQ(at(5, y), kBlack) << y;
        EXPECT_EQ(at(19, y), kBlack) << y;
        EXPECT_EQ(at(20, y), kWhite) << y;
        EXPECT_EQ(at(4, y), kWhite) << y;
    }
    EXPECT_EQ(at(12, 10), kWhite);  // hollow inside
    EXPECT_EQ(at(60, 40), 0xFFFF0000u);
}

TEST(CairoCanvas, FillsCoverWholePixelsAndArrowsShowTheEnd) {
    CairoCanvas canvas(60, 40);
    CanvasBrush red;
    red.argb = 0xFFFF0000u;
    canvas.FillRectangle(red, RectF(10, 10, 5, 5));
    ExpectPixels(canvas, {{10, 10, 0xFFFF0000u}, {14, 14, 0xFFFF0000u}, {15, 15, kWhite}, {9, 12, kWhite}});

    Graphics g(&canvas);
    Pen pen(Color(0, 0, 0), 2);
    AdjustableArrowCap arrow(4, 4, TRUE);
    pen.SetCustomEndCap(&arrow);
    g.DrawLine(&pen, 20, 30, 50, 30);
    // The head is 8 pixels long and 8 wide at its base: 6 pixels before the
    // tip it spans 3 pixels on either side of the line; the tail end is as
    // thin as the line.
    EXPECT_GT(Dark(canvas.GetPixel(44, 32)), 600);
    EXPECT_GT(Dark(canvas.GetPixel(44, 28)), 600);
    ExpectPixels(canvas, {{22, 33, kWhite}, {22, 27, kWhite}, {54, 30, kWhite}});
}

TEST(CairoCanvas, RasterOperationsMixWithTheDestination) {
    CairoCanvas canvas(40, 20);
    CanvasPen pen;
    pen.argb = 0xFF000000u;
    pen.rop2 = R2_NOTXORPEN;
    // Black NOT-XOR white is black; drawn again, white returns: the
    // rubber-band idiom.
    canvas.DrawLine(pen, PointF(2, 5), PointF(30, 5));
    EXPECT_EQ(canvas.GetPixel(10, 5), 0xFF000000u);
    canvas.DrawLine(pen, PointF(2, 5), PointF(30, 5));
    EXPECT_EQ(canvas.GetPixel(10, 5), 0xFFFFFFFFu);

    canvas.SetPixel(10, 12, 0xFF123456u);
    pen.rop2 = R2_NOT;
    canvas.DrawLine(pen, PointF(2, 12), PointF(30, 12));
    ExpectPixels(canvas, {{10, 12, 0xFFEDCBA9u}, {20, 12, kBlack}});
    pen.rop2 = R2_NOP;
    canvas.DrawLine(pen, PointF(2, 12), PointF(30, 12));
    ExpectPixels(canvas, {{20, 12, kBlack}, {20, 16, kWhite}});
}

TEST(CairoCanvas, HostileGeometryAndSizes) {
    const testsupport::TempDir tmp("morvik-canvas");
    CairoCanvas canvas(50, 50);
    CanvasPen pen;
    // Far beyond cairo's fixed-point range: the visible part still lands
    // on row 20 and nowhere else.
    canvas.DrawLine(pen, PointF(-1e9f, 20), PointF(1e9f, 20));
    for (int x = 0; x < 50; x += 7) EXPECT_EQ(canvas.GetPixel(x, 20), kBlack) << x;
    ExpectPixels(canvas, {{25, 10, kWhite}, {25, 30, kWhite}});

    // A huge triangle whose visible part is the lower half-plane y > 25.
    CanvasBrush brush;
    brush.argb = 0xFF0000FFu;
    const PointF tri[3] = {PointF(-3e9f, 25), PointF(3e9f, 25), PointF(0, 3e9f)};
    const BYTE types[3] = {0, 1, 0x81};
    canvas.FillPath(brush, tri, types, 3, FillModeAlternate);
    ExpectPixels(canvas, {{2, 45, 0xFF0000FFu}, {48, 30, 0xFF0000FFu}, {25, 22, kWhite}});
    // A Bezier reaching far out, bending back through the surface.
    const PointF curve[4] = {PointF(10, 5), PointF(1e8f, 5), PointF(1e8f, 15), PointF(10, 15)};
    canvas.DrawBeziers(pen, curve, 4);
    ExpectPixels(canvas, {{30, 5, kBlack}, {30, 15, kBlack}, {30, 10, kWhite}});

    // Non-finite points, malformed types and bad counts draw nothing wrong.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    canvas.DrawLine(pen, PointF(nan, 1), PointF(40, 1));
    EXPECT_EQ(canvas.GetPixel(40, 1), 0xFFFFFFFFu);
    const PointF odd[5] = {PointF(1, 40), PointF(5, 40), PointF(9, 40), PointF(13, 40), PointF(17, 40)};
    const BYTE bad[5] = {3, 3, 0x7F, 3, 3};
    canvas.DrawPath(pen, odd, bad, 5);
    canvas.DrawBeziers(pen, odd, 3);
    canvas.DrawPath(pen, nullptr, bad, 5);

    const std::pair<int, int> sizes[] = {{0, 10}, {-5, 5}, {40000, 4}, {30000, 30000}};
    for (auto [w, h] : sizes) {
        CairoCanvas refused(w, h);
        EXPECT_FALSE(refused.IsValid());
        EXPECT_EQ(refused.Width(), 0);
        refused.DrawLine(pen, PointF(0, 0), PointF(5, 5));
        refused.SetPixel(0, 0, 0);
        EXPECT_EQ(refused.GetPixel(0, 0), 0u);
        EXPECT_FALSE(refused.WriteToPng(tmp.File("never.png")));
    }

    int w = 1, h = 1;
    std::vector<uint32_t> px{1};
    EXPECT_FALSE(CairoCanvas::ReadPng(tmp.File("missing.png"), w, h, px));
    const std::string junk = tmp.Write("junk.png", "\x89PNG\r\n\x1a\n truncated");
    EXPECT_FALSE(CairoCanvas::ReadPng(junk, w, h, px));
    EXPECT_EQ(w, 0);
    EXPECT_TRUE(px.empty());
}

TEST(GdiplusTools, ColoursPensAndBrushes) {
    const Color c = Color::FromCOLORREF(RGB(0x12, 0x34, 0x56) | 0xFF000000u);
    EXPECT_EQ(c.GetValue(), 0xFF123456u);  // the COLORREF's high byte plays no part
    EXPECT_EQ(c.ToCOLORREF(), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(Color::MakeARGB(1, 2, 3, 4), 0x01020304u);
    const Color translucent(0x80, 10, 20, 30);
    EXPECT_EQ(std::make_tuple(translucent.GetA(), translucent.GetR(), translucent.GetB()), std::make_tuple(0x80, 10, 30));

    SolidBrush brush(translucent);
    Pen fromBrush(&brush, 2);
    EXPECT_EQ(fromBrush.GetColorValue(), translucent);
    EXPECT_EQ(fromBrush.GetLastStatus(), Ok);
    Pen fromNothing(static_cast<const Brush*>(nullptr));
    EXPECT_EQ(fromNothing.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(fromNothing.SetDashStyle(DashStyleCustom), InvalidParameter);
    EXPECT_EQ(fromNothing.SetCustomEndCap(nullptr), InvalidParameter);
    EXPECT_EQ(fromNothing.SetLineCap(LineCapRound, LineCapArrowAnchor, DashCapRound), Ok);
    EXPECT_EQ(fromNothing.GetStartCap(), LineCapRound);
    EXPECT_EQ(fromNothing.GetEndCap(), LineCapArrowAnchor);
    EXPECT_EQ(fromNothing.SetEndCap(static_cast<LineCap>(0x77)), InvalidParameter);
    EXPECT_EQ(fromNothing.GetEndCap(), LineCapArrowAnchor);
}

TEST(GraphicsRecording, FlippedViewsAndFigures) {
    RecordingCanvas canvas;
    Graphics g(&canvas);
    SolidBrush brush(Color(0, 0, 0));
    Pen pen(Color(0, 0, 0), 0);
    // A y-up view: the rectangle keeps a positive size in device units.
    g.ScaleTransform(1, -1);
    g.TranslateTransform(0, -40, MatrixOrderAppend);
    g.FillRectangle(&brush, 0.0f, 0.0f, 10.0f, 5.0f);
    g.ResetTransform();
    const PointF tri[3] = {PointF(0, 0), PointF(4, 0), PointF(0, 3)};
    g.FillPolygon(&brush, tri, 3, FillModeWinding);
    g.DrawPolygon(&pen, tri, 3);
    GraphicsPath path;
    path.AddBezier(PointF(0, 0), PointF(1, 1), PointF(2, 1), PointF(3, 0));
    path.AddLine(PointF(3, 0), PointF(3, 5));
    g.TranslateTransform(1, 1);
    g.DrawPath(&pen, &path);
    EXPECT_EQ(canvas.Dump(),
              "fillrect #FF000000 (0,-45) (10,-40)\n"
              "fillpath #FF000000 winding (0,0) (4,0) (0,3) types=0,1,129\n"
              "polygon #FF000000 w=0 (0,0) (4,0) (0,3)\n"
              "path #FF000000 w=0 (1,1) (2,2) (3,2) (4,1) (4,6) types=0,3,3,3,1\n");
}

TEST(CairoCanvas, ReplayedListPaintsTheSamePixels) {
    auto scene = [](ICanvas& c) {
        Graphics g(&c);
        Pen thick(Color(200, 30, 30), 3);
        Pen dotted(Color(0, 0, 0), 1);
        dotted.SetDashStyle(DashStyleDash);
        SolidBrush green(Color(0, 160, 0));
        g.FillEllipse(&green, 5, 5, 30, 20);
        g.RotateTransform(20);
        g.DrawRectangle(&thick, 20, 0, 25, 15);
        g.ResetTransform();
        g.SetSmoothingMode(SmoothingModeAntiAlias);
        g.DrawBezier(&dotted, 0, 50, 20, 0, 40, 60, 60, 10);
        g.DrawArc(&thick, 30.0f, 30.0f, 25.0f, 25.0f, 45.0f, 200.0f);
    };
    RecordingCanvas list;
    scene(list);
    CairoCanvas replayed(64, 64), direct(64, 64);
    list.Replay(replayed);
    scene(direct);
    int differing = 0, painted = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            differing += replayed.GetPixel(x, y) != direct.GetPixel(x, y);
            painted += direct.GetPixel(x, y) != 0xFFFFFFFFu;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(painted, 400);
}

TEST(CairoCanvas, FillRulesDashesAndTranslucency) {
    CairoCanvas canvas(60, 30);
    // Two nested squares wound the same way: even-odd leaves the hole,
    // winding fills it.
    const PointF rings[8] = {PointF(0, 0),  PointF(20, 0),  PointF(20, 20), PointF(0, 20),
                             PointF(5, 5), PointF(15, 5), PointF(15, 15), PointF(5, 15)};
    const BYTE types[8] = {0, 1, 1, 0x81, 0, 1, 1, 0x81};
    CanvasBrush black;
    canvas.FillPath(black, rings, types, 8, FillModeAlternate);
    ExpectPixels(canvas, {{2, 10, kBlack}, {10, 10, kWhite}});
    PointF moved[8];
    for (int i = 0; i < 8; ++i) moved[i] = PointF(rings[i].X + 30, rings[i].Y);
    canvas.FillPath(black, moved, types, 8, FillModeWinding);
    EXPECT_EQ(canvas.GetPixel(40, 10), 0xFF000000u);

    // A dashed hairline has both inked and blank pixels along its row.
    CanvasPen pen;
    pen.dash = DashStyleDash;
    canvas.DrawLine(pen, PointF(0, 25), PointF(59, 25));
    int inked = 0;
    for (int x = 0; x < 60; ++x) inked += canvas.GetPixel(x, 25) == 0xFF000000u;
    EXPECT_GT(inked, 30);
    EXPECT_LT(inked, 59);

    // Half-transparent red over white is pink; pixels keep straight ARGB.
    CanvasBrush pink;
    pink.argb = 0x80FF0000u;
    canvas.FillRectangle(pink, RectF(50, 0, 5, 5));
    const uint32_t p = canvas.GetPixel(52, 2);
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_EQ((p >> 16) & 0xFF, 0xFFu);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 127, 2);
    canvas.Clear(0x00000000u);
    canvas.SetPixel(1, 1, 0x80402010u);
    EXPECT_EQ(canvas.GetPixel(0, 0), 0u);
    const uint32_t q = canvas.GetPixel(1, 1);
    EXPECT_EQ(q >> 24, 0x80u);
    EXPECT_NEAR(static_cast<int>((q >> 16) & 0xFF), 0x40, 1);
    EXPECT_NEAR(static_cast<int>(q & 0xFF), 0x10, 1);
}

TEST(CanvasRop, EveryBinaryRasterOperation) {
    // Pen and destination words that meet in all four bit pairs.
    const uint32_t P = 0x00F0F0F0u, D = 0x00CCCCCCu, M = 0x00FFFFFFu;
    const std::pair<int, uint32_t> rows[] = {
        {R2_BLACK, 0u},                  {R2_NOTMERGEPEN, ~(P | D) & M}, {R2_MASKNOTPEN, ~P & D & M},
        {R2_NOTCOPYPEN, ~P & M},         {R2_MASKPENNOT, P & ~D & M},    {R2_NOT, ~D & M},
        {R2_XORPEN, (P ^ D) & M},        {R2_NOTMASKPEN, ~(P & D) & M},  {R2_MASKPEN, P & D},
        {R2_NOTXORPEN, ~(P ^ D) & M},    {R2_NOP, D},                    {R2_MERGENOTPEN, (~P | D) & M},
        {R2_COPYPEN, P},                 {R2_MERGEPENNOT, (P | ~D) & M}, {R2_MERGEPEN, P | D},
        {R2_WHITE, M},
    };
    for (const auto& [rop, want] : rows) EXPECT_EQ(ApplyRop2(rop, P, D), want) << "operation " << rop;
}
