// The MFC device context: pens and brushes, GDI drawing onto the canvases,
// handles, and the path functions shapes use to flatten curves in device
// pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "morvik/platform/gdi/cairo_canvas.h"
#include "morvik/platform/gdi/dc.h"
#include "morvik/platform/gdi/recording_canvas.h"
#include "morvik/platform/gdiplus/gdiplus.h"

namespace {

struct PathCopy {
    std::vector<POINT> points;
    std::vector<BYTE> types;
};

PathCopy ReadPath(const CDC& dc) {
    PathCopy p;
    const int n = dc.GetPath(nullptr, nullptr, 0);
    if (n <= 0) return p;
    p.points.resize(static_cast<size_t>(n));
    p.types.resize(static_cast<size_t>(n));
    EXPECT_EQ(dc.GetPath(p.points.data(), p.types.data(), n), n);
    return p;
}

// The first and the last point of a path, as (x0, y0, x1, y1).
std::tuple<int, int, int, int> Ends(const PathCopy& p) {
    if (p.points.empty()) return {-1, -1, -1, -1};
    const POINT a = p.points.front(), b = p.points.back();
    return {static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(b.x), static_cast<int>(b.y)};
}

}  // namespace

TEST(CDC, PensBrushesAndWhatTheyDraw) {
    RecordingCanvas canvas;
    CDC dc(&canvas);
    CPen blue(PS_SOLID, 1, RGB(0, 0, 255));
    CPen dotted(PS_DOT, 1, RGB(255, 0, 0));
    CPen wideDash(PS_DASH, 3, RGB(0, 0, 0));

    CPen* original = dc.SelectObject(&blue);
    ASSERT_NE(original, nullptr);
    EXPECT_TRUE(original->IsStockObject());
    EXPECT_EQ(dc.SelectObject(&dotted), &blue);

    EXPECT_EQ(dc.MoveTo(5, 6), CPoint(0, 0));
    dc.LineTo(15, 6);
    EXPECT_EQ(dc.GetCurrentPosition(), CPoint(15, 6));
    dc.SelectObject(&wideDash);
    dc.LineTo(15, 20);
    dc.SelectObject(original);
    const POINT zig[3] = {{0, 0}, {4, 4}, {8, 0}};
    EXPECT_TRUE(dc.Polyline(zig, 3));
    EXPECT_FALSE(dc.Polyline(zig, 1));
    EXPECT_EQ(dc.GetCurrentPosition(), CPoint(15, 20));  // Polyline leaves it

    // A dotted (2) hairline; wide GDI pens draw solid with round (2) ends.
    EXPECT_EQ(canvas.Dump(),
              "line #FFFF0000 w=0 dash=2 (5,6) (15,6)\n"
              "line #FF000000 w=3 caps=2/2 (15,6) (15,20)\n"
              "polyline #FF000000 w=0 (0,0) (4,4) (8,0)\n");

    // Rectangle: the brush fills the pixels up to right - 1 and bottom - 1,
    // the pen outlines them; the hollow brush and the null pen draw nothing.
    canvas.Reset();
    dc.SelectStockObject(BLACK_BRUSH);
    dc.Rectangle(10, 20, 30, 25);
    dc.SelectStockObject(HOLLOW_BRUSH);
    dc.Ellipse(0, 0, 9, 9);
    dc.SelectStockObject(NULL_PEN);
    dc.SelectStockObject(WHITE_BRUSH);
    dc.Rectangle(40, 40, 30, 30);  // corners in any order
    ASSERT_EQ(canvas.Count(), 4u);
    EXPECT_EQ(canvas.Dump(),
              "fillrect #FF000000 (10,20) (30,25)\n"
              "rectangle #FF000000 w=0 (10,20) (29,24)\n"
              "ellipse #FF000000 w=0 (0,0) (8,8)\n"
              "fillrect #FFFFFFFF (30,30) (40,40)\n");

    EXPECT_EQ(dc.SetROP2(R2_NOTXORPEN), R2_COPYPEN);
    EXPECT_EQ(dc.SetROP2(99), 0);
    EXPECT_EQ(dc.GetROP2(), R2_NOTXORPEN);
    dc.SelectStockObject(BLACK_PEN);
    dc.LineTo(0, 0);
    EXPECT_EQ(canvas.At(4).pen.rop2, R2_NOTXORPEN);
    dc.FillSolidRect(0, 0, 3, 3, RGB(1, 2, 3));  // not mixed
    EXPECT_EQ(canvas.At(5).brush.rop2, R2_COPYPEN);
    EXPECT_EQ(canvas.At(5).brush.argb, 0xFF010203u);

    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 96);
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSY), 96);
}

TEST(CDC, SelectionOutlivesDestroyedObjectsAndHandlesMapBack) {
    RecordingCanvas canvas;
    CDC dc(&canvas);
    CPen unmade;
    EXPECT_EQ(dc.SelectObject(&unmade), nullptr);  // never created
    EXPECT_FALSE(unmade.CreatePen(42, 1, 0));

    {
        CPen green(PS_SOLID, 1, RGB(0, 255, 0));
        dc.SelectObject(&green);
        EXPECT_FALSE(green.CreatePen(PS_SOLID, 1, 0));  // already made
    }
    // The destroyed pen still draws (its copy), and is never handed back.
    dc.LineTo(3, 3);
    EXPECT_EQ(canvas.At(0).pen.argb, 0xFF00FF00u);
    CPen red(PS_SOLID, 1, RGB(255, 0, 0));
    CPen* previous = dc.SelectObject(&red);
    ASSERT_NE(previous, nullptr);
    EXPECT_TRUE(previous->IsStockObject());
    LOGPEN lp{};
    ASSERT_GT(previous->GetLogPen(&lp), 0);
    EXPECT_EQ(lp.lopnColor, RGB(0, 0, 0));

    const HDC h = dc.GetSafeHdc();
    EXPECT_EQ(CDC::FromHandle(h), &dc);
    Gdiplus::Graphics g(h);
    Gdiplus::Pen pen(Gdiplus::Color(0, 0, 255), 0);
    EXPECT_EQ(g.DrawLine(&pen, 1, 2, 3, 4), Gdiplus::Ok);
    EXPECT_EQ(canvas.Count(), 2u);

    HDC gone;
    {
        CDC temp;
        gone = temp.m_hDC;
        EXPECT_NE(gone, h);
        EXPECT_EQ(CDC::FromHandle(gone), &temp);
    }
    EXPECT_EQ(CDC::FromHandle(gone), nullptr);
    EXPECT_EQ(CDC::FromHandle(nullptr), nullptr);
}

TEST(CDCPath, BezierFlattensToIntegerPointsAlongTheCurve) {
    RecordingCanvas canvas;
    CDC dc(&canvas);
    const POINT ctrl[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    EXPECT_EQ(dc.GetPath(nullptr, nullptr, 0), -1);  // no path yet
    ASSERT_TRUE(dc.BeginPath());
    ASSERT_TRUE(dc.PolyBezier(ctrl, 4));
    EXPECT_EQ(dc.GetPath(nullptr, nullptr, 0), -1);  // still open
    ASSERT_TRUE(dc.EndPath());
    EXPECT_EQ(canvas.Count(), 0u);  // the path drew nothing

    PathCopy raw = ReadPath(dc);
    ASSERT_EQ(raw.points.size(), 4u);
    EXPECT_EQ(raw.types, (std::vector<BYTE>{PT_MOVETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO}));

    ASSERT_TRUE(dc.FlattenPath());
    PathCopy flat = ReadPath(dc);
    ASSERT_GT(flat.points.size(), 8u);
    EXPECT_EQ(flat.types.front(), PT_MOVETO);
    for (size_t i = 1; i < flat.types.size(); ++i) EXPECT_EQ(flat.types[i], PT_LINETO);
    EXPECT_EQ(Ends(flat), std::make_tuple(0, 0, 100, 0));

    // Every vertex lies within rounding and flatness of the true curve, and
    // the polyline reaches the apex B(0.5) = (50, 75).
    std::vector<std::pair<double, double>> curve;
    for (int k = 0; k <= 2000; ++k) {
        const double t = k / 2000.0, u = 1 - t;
        curve.emplace_back(3 * u * t * t * 100 + t * t * t * 100, 3 * u * u * t * 100 + 3 * u * t * t * 100);
    }
    LONG top = 0;
    for (const POINT& p : flat.points) {
        double best = 1e9;
        for (const auto& [cx, cy] : curve) best = std::min(best, std::hypot(p.x - cx, p.y - cy));
        EXPECT_LE(best, 1.0) << p.x << "," << p.y;
        top = std::max(top, p.y);
    }
    EXPECT_EQ(top, 75);

    std::vector<POINT> small(3);
    std::vector<BYTE> smallTypes(3);
    EXPECT_EQ(dc.GetPath(small.data(), smallTypes.data(), 3), -1);
    EXPECT_EQ(dc.GetPath(nullptr, smallTypes.data(), 100), -1);
}

TEST(CDCPath, FiguresLinesAndClosing) {
    CDC dc;  // no canvas: paths still work
    const POINT wrong[5] = {};
    EXPECT_FALSE(dc.PolyBezier(wrong, 5));
    EXPECT_FALSE(dc.CloseFigure());
    EXPECT_FALSE(dc.EndPath());
    EXPECT_FALSE(dc.FlattenPath());

    dc.BeginPath();
    dc.MoveTo(10, 10);
    dc.LineTo(20, 10);
    dc.LineTo(20, 30);
    EXPECT_TRUE(dc.CloseFigure());
    dc.Rectangle(0, 0, 5, 5);
    dc.EndPath();
    PathCopy p = ReadPath(dc);
    ASSERT_EQ(p.points.size(), 7u);
    EXPECT_EQ(p.types, (std::vector<BYTE>{PT_MOVETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE, PT_MOVETO, PT_LINETO,
                                          PT_LINETO, PT_LINETO | PT_CLOSEFIGURE}));
    EXPECT_EQ(std::make_tuple(p.points[2].x, p.points[2].y), std::make_tuple(20, 30));
    // The rectangle's path runs through its outline pixels: 0 to 4.
    for (size_t i = 3; i < 7; ++i) {
        EXPECT_TRUE(p.points[i].x == 0 || p.points[i].x == 4);
        EXPECT_TRUE(p.points[i].y == 0 || p.points[i].y == 4);
    }
    // Straight figures flatten point for point.
    dc.FlattenPath();
    EXPECT_EQ(ReadPath(dc).types, p.types);

    // A new bracket starts from nothing; an aborted one leaves no path.
    dc.BeginPath();
    dc.MoveTo(1, 1);
    dc.LineTo(2, 2);
    dc.EndPath();
    EXPECT_EQ(dc.GetPath(nullptr, nullptr, 0), 2);
    dc.AbortPath();
    EXPECT_EQ(dc.GetPath(nullptr, nullptr, 0), -1);
}

TEST(CDC, StockObjectsAndCurvesOutsideAPath) {
    RecordingCanvas canvas;
    CDC dc(&canvas);
    const HGDIOBJ black = GetStockObject(BLACK_PEN);
    EXPECT_NE(black, nullptr);
    EXPECT_NE(black, GetStockObject(WHITE_PEN));
    EXPECT_EQ(GetStockObject(NULL_PEN + 1), nullptr);
    EXPECT_EQ(dc.SelectStockObject(99), nullptr);

    CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
    ASSERT_NE(dynamic_cast<CBrush*>(oldBrush), nullptr);
    CBrush* hollow = dynamic_cast<CBrush*>(dc.SelectObject(oldBrush));  // generic restore
    ASSERT_NE(hollow, nullptr);
    EXPECT_EQ(hollow->GetSafeHandle(), GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(hollow->DeleteObject());  // stock objects survive it
    EXPECT_EQ(hollow->GetSafeHandle(), GetStockObject(NULL_BRUSH));

    CPen pen(PS_SOLID, 1, RGB(9, 9, 9));
    EXPECT_TRUE(pen.DeleteObject());
    EXPECT_FALSE(pen.DeleteObject());
    EXPECT_TRUE(pen.CreatePen(PS_SOLID, 2, RGB(1, 1, 1)));  // may be made again

    const POINT ctrl[7] = {{0, 0}, {1, 5}, {2, 5}, {3, 0}, {4, -5}, {5, -5}, {6, 0}};
    EXPECT_TRUE(dc.PolyBezier(ctrl, 7));
    EXPECT_EQ(canvas.Dump(), "beziers #FF000000 w=0 (0,0) (1,5) (2,5) (3,0) (4,-5) (5,-5) (6,0)\n");
    EXPECT_EQ(dc.GetCurrentPosition(), CPoint(0, 0));

    // An ellipse in a path is four Bezier quarters, closed.
    dc.BeginPath();
    dc.Ellipse(0, 0, 21, 11);
    dc.EndPath();
    PathCopy p = ReadPath(dc);
    ASSERT_EQ(p.points.size(), 13u);
    EXPECT_EQ(p.types.front(), PT_MOVETO);
    EXPECT_EQ(p.types.back(), PT_BEZIERTO | PT_CLOSEFIGURE);
    EXPECT_EQ(Ends(p), std::make_tuple(20, 5, 20, 5));  // closed where it began
    EXPECT_EQ(std::make_tuple(p.points[6].x, p.points[6].y), std::make_tuple(0, 5));
    EXPECT_EQ(canvas.Count(), 1u);

    // Without a size the display list takes any pixel.
    EXPECT_EQ(dc.SetPixel(-3, 7, RGB(1, 2, 3)), RGB(1, 2, 3));
    CDC bare;
    EXPECT_EQ(bare.SetPixel(0, 0, 0), CLR_INVALID);
    EXPECT_FALSE(bare.Rectangle(nullptr));
    EXPECT_TRUE(bare.Rectangle(0, 0, 4, 4));  // nothing to draw on, nothing wrong
}
