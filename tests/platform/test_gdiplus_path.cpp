// GDI+ paths and matrices: figure building, arcs and ellipses, bounds,
// transforms, reversal, fill and outline hit tests, the iterator, and
// flattening: the polyline stays within the flatness of the true curve, uses
// few points, and leaves straight figures, close flags and markers as they
// were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "morvik/platform/gdiplus/gdiplus.h"
#include "tests/support/shape_support.h"

using namespace Gdiplus;

namespace {

constexpr double kPi = 3.14159265358979323846;

void ExpectPoint(const PointF& p, double x, double y, double tol = 1e-4) {
    EXPECT_NEAR(p.X, x, tol);
    EXPECT_NEAR(p.Y, y, tol);
}

using testsupport::ExpectRect;

std::vector<BYTE> Types(std::initializer_list<int> v) {
    std::vector<BYTE> out;
    for (int t : v) {
        out.push_back(static_cast<BYTE>(t));
    }
    return out;
}

// ---------------------------------------------------------------------------

TEST(GdiplusMatrix, OperationsAndOrder) {
    Matrix r, pre, app, at, sh;
    r.Rotate(90);  // +x turns toward +y
    // Prepend applies the new step first, append last.
    pre.Scale(2, 2);
    pre.Translate(10, 0);
    app.Scale(2, 2);
    app.Translate(10, 0, MatrixOrderAppend);
    at.RotateAt(180, PointF(5, 5));
    sh.Shear(2, 0);
    const PointF plg[3] = {{10, 10}, {30, 10}, {10, 50}};  // a parallelogram target
    const Matrix m(RectF(0, 0, 2, 4), plg);
    const struct {
        const char* name;
        const Matrix& matrix;
        PointF from;
        double x, y, tol;
    } rows[] = {{"rotate", r, {1, 0}, 0, 1, 0},           {"prepend", pre, {1, 0}, 22, 0, 1e-4},
                {"append", app, {1, 0}, 12, 0, 1e-4},     {"rotate at", at, {6, 5}, 4, 5, 1e-4},
                {"shear", sh, {0, 1}, 2, 1, 1e-4},        {"parallelogram", m, {2, 4}, 30, 50, 1e-4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PointF p = row.from;
        row.matrix.TransformPoints(&p);
        ExpectPoint(p, row.x, row.y, row.tol);
    }
    // Vectors ignore the translation.
    Matrix t(1, 0, 0, 1, 7, 8);
    PointF v(1, 1);
    t.TransformVectors(&v);
    ExpectPoint(v, 1, 1, 0);
}

TEST(GdiplusMatrix, InvertAndQueries) {
    Matrix m;
    m.Rotate(30);
    m.Scale(2, 3, MatrixOrderAppend);
    m.Translate(5, -7, MatrixOrderAppend);
    Matrix inv = m;
    ASSERT_EQ(inv.Invert(), Ok);
    inv.Multiply(&m, MatrixOrderAppend);
    EXPECT_TRUE(inv.IsIdentity());
    // Multiplying by itself uses the value before the call.
    Matrix twice(2, 0, 0, 2, 1, 0);
    twice.Multiply(&twice);
    REAL el[6];
    twice.GetElements(el);
    EXPECT_FLOAT_EQ(el[0], 4);
    EXPECT_FLOAT_EQ(el[4], 3);

    Matrix singular(1, 2, 2, 4, 0, 0);
    EXPECT_FALSE(singular.IsInvertible());
    EXPECT_EQ(singular.Invert(), InvalidParameter);
    singular.GetElements(el);
    EXPECT_EQ(el[1], 2);  // unchanged
    EXPECT_EQ(singular.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(singular.GetLastStatus(), Ok);
    EXPECT_EQ(singular.TransformPoints(static_cast<PointF*>(nullptr), 2), InvalidParameter);

    Matrix full;
    full.Rotate(360);
    EXPECT_TRUE(full.IsIdentity());
    Point ip(1, 1);
    Matrix huge(1e20f, 0, 0, 1, 0, 0);
    huge.TransformPoints(&ip);
    EXPECT_EQ(ip.X, INT32_MAX);
}

// ---------------------------------------------------------------------------

TEST(GdiplusPath, FiguresJoinAndSeparate) {
    GraphicsPath path;
    // Consecutive curves sharing their ends form one figure without repeats.
    path.AddBezier(PointF(0, 0), PointF(1, 1), PointF(2, 1), PointF(3, 0));
    path.AddBezier(PointF(3, 0), PointF(4, -1), PointF(5, -1), PointF(6, 0));
    EXPECT_EQ(path.PathTypes(), Types({0, 3, 3, 3, 3, 3, 3}));
    // A gap is bridged by a line.
    path.AddBezier(PointF(7, 0), PointF(8, 1), PointF(9, 1), PointF(10, 0));
    ExpectPoint(path.PathPoints()[7], 7, 0, 0);
    path.StartFigure();
    path.AddLine(10.0f, 0.0f, 20.0f, 0.0f);
    path.CloseFigure();
    path.AddLine(20.0f, 0.0f, 30.0f, 0.0f);  // after a close, a new figure
    // Closed shapes stand alone and end their figure.
    path.AddRectangle(RectF(0, 0, 4, 2));
    path.AddLine(1.0f, 1.0f, 2.0f, 2.0f);
    EXPECT_EQ(path.PathTypes(), Types({0, 3, 3, 3, 3, 3, 3, 1, 3, 3, 3, 0, 0x81, 0, 1, 0, 1, 1, 0x81, 0, 1}));
    EXPECT_EQ(path.AddBeziers(path.PathPoints().data(), 5), InvalidParameter);
    EXPECT_EQ(path.AddPolygon(path.PathPoints().data(), 2), InvalidParameter);
    EXPECT_EQ(path.GetPointCount(), 21);

    // Connecting another path continues the open figure.
    GraphicsPath other;
    other.AddLine(2.0f, 2.0f, 3.0f, 5.0f);
    path.AddPath(&other, TRUE);
    EXPECT_EQ(path.GetPointCount(), 22);
    path.AddPath(&other, FALSE);
    EXPECT_EQ(path.PathTypes()[22], PathPointTypeStart);
    path.AddPath(&path, FALSE);  // itself
    EXPECT_EQ(path.GetPointCount(), 48);

    PointF buf[4];
    EXPECT_EQ(path.GetPathPoints(buf, 4), InsufficientBuffer);
    PathData data;
    ASSERT_EQ(path.GetPathData(&data), Ok);
    EXPECT_EQ(data.Count, 48);
    EXPECT_EQ(data.Types[0], PathPointTypeStart);
}

TEST(GdiplusPath, MalformedTypesAreRepaired) {
    const PointF pts[7] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
    const BYTE bad[7] = {1, 3, 3, 0x83, 3, 1, 7};
    GraphicsPath a(pts, bad, 7);
    EXPECT_EQ(a.PathTypes(), Types({0, 3, 3, 0x83, 0, 1, 1}));
    const BYTE broken[5] = {0, 3, 3, 1, 3};  // Bezier runs that never complete
    GraphicsPath b(pts, broken, 5);
    EXPECT_EQ(b.PathTypes(), Types({0, 1, 1, 1, 1}));
    EXPECT_EQ(b.Flatten(), Ok);
    EXPECT_EQ(b.GetPointCount(), 5);
    GraphicsPath c(pts, nullptr, 3);
    EXPECT_EQ(c.GetPointCount(), 0);
    EXPECT_EQ(c.GetLastStatus(), InvalidParameter);
}

struct D2 {
    double x;
    double y;
};

D2 Cubic(const PointF* p, double t) {
    const double u = 1 - t;
    const double a = u * u * u;
    const double b = 3 * u * u * t;
    const double c = 3 * u * t * t;
    const double d = t * t * t;
    return {a * p[0].X + b * p[1].X + c * p[2].X + d * p[3].X, a * p[0].Y + b * p[1].Y + c * p[2].Y + d * p[3].Y};
}

// Checks every Bezier of an arc chain against the ellipse and returns the
// angle swept, seen from the centre.
double CheckArcChain(const GraphicsPath& path, double cx, double cy, double a, double b) {
    const auto& p = path.PathPoints();
    const int n = path.GetPointCount();
    EXPECT_EQ((n - 1) % 3, 0);
    EXPECT_LE(n, 13);
    double swept = 0;
    double prev = std::atan2(p[0].Y - cy, p[0].X - cx);
    for (int s = 0; s + 3 < n; s += 3) {
        for (int i = 1; i <= 200; ++i) {
            const D2 q = Cubic(&p[s], i / 200.0);
            EXPECT_NEAR(std::hypot((q.x - cx) / a, (q.y - cy) / b), 1.0, 1e-3);
            const double ang = std::atan2(q.y - cy, q.x - cx);
            double d = ang - prev;
            d -= 2 * kPi * std::round(d / (2 * kPi));
            swept += d;
            prev = ang;
        }
    }
    return swept * 180 / kPi;
}

TEST(GdiplusPath, ArcsFollowTheEllipse) {
    struct Box {
        float x, y, w, h;
    };
    for (const Box& bx : {Box{-10, -10, 20, 20}, Box{5, -3, 40, 10}, Box{0, 0, 3, 30}}) {
        const double cx = bx.x + bx.w / 2.0;
        const double cy = bx.y + bx.h / 2.0;
        for (float start : {0.0f, 30.0f, -45.0f, 200.0f, 370.0f}) {
            for (float sweep : {90.0f, 45.0f, -120.0f, 360.0f, -360.0f, 400.0f, -500.0f, 270.0f, 0.5f}) {
                GraphicsPath path;
                ASSERT_EQ(path.AddArc(bx.x, bx.y, bx.w, bx.h, start, sweep), Ok);
                const double swept = CheckArcChain(path, cx, cy, bx.w / 2.0, bx.h / 2.0);
                const double expect = std::clamp(static_cast<double>(sweep), -360.0, 360.0);
                EXPECT_NEAR(swept, expect, 0.05) << start << " " << sweep;
                // The start lies at the polar angle, not the parametric one.
                const PointF& s = path.PathPoints()[0];
                double ang = std::atan2(s.Y - cy, s.X - cx) * 180 / kPi - start;
                ang -= 360 * std::round(ang / 360);
                EXPECT_NEAR(ang, 0, 1e-3) << start;
            }
        }
    }
    GraphicsPath bad;
    EXPECT_EQ(bad.AddArc(0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 90.0f), InvalidParameter);
    EXPECT_EQ(bad.AddArc(0.0f, 0.0f, 10.0f, 10.0f, NAN, 90.0f), InvalidParameter);
    EXPECT_EQ(bad.GetPointCount(), 0);
}

TEST(GdiplusPath, EllipseAndPieLayout) {
    GraphicsPath path;
    ASSERT_EQ(path.AddEllipse(2.0f, 4.0f, 10.0f, 6.0f), Ok);
    ASSERT_EQ(path.GetPointCount(), 13);
    const auto& p = path.PathPoints();
    // The quarter points: right, bottom, left, top, and right again.
    const double ends[5][2] = {{12, 7}, {7, 10}, {2, 7}, {7, 4}, {12, 7}};
    for (size_t k = 0; k < 5; ++k) ExpectPoint(p[3 * k], ends[k][0], ends[k][1], 0);
    EXPECT_EQ(path.PathTypes().back(), PathPointTypeBezier | PathPointTypeCloseSubpath);

    GraphicsPath pie;
    ASSERT_EQ(pie.AddPie(0.0f, 0.0f, 10.0f, 10.0f, 0.0f, 90.0f), Ok);
    EXPECT_EQ(pie.PathTypes(), Types({0, 1, 3, 3, 0x83}));
    ExpectPoint(pie.PathPoints()[0], 5, 5, 0);
    ExpectPoint(pie.PathPoints()[4], 5, 10, 0);
}

RectF BoundsOf(const GraphicsPath& path, const Matrix* matrix = nullptr, REAL width = 0) {
    RectF r(9, 9, 9, 9);
    EXPECT_EQ(width != 0 ? path.GetBounds(&r, matrix, width) : path.GetBounds(&r, matrix), Ok);
    return r;
}

TEST(GdiplusPath, BoundsAreTight) {
    ExpectRect(BoundsOf(GraphicsPath()), 0, 0, 0, 0, 0);
    GraphicsPath hump;
    hump.AddBezier(PointF(0, 0), PointF(0, 10), PointF(10, 10), PointF(10, 0));
    ExpectRect(BoundsOf(hump), 0, 0, 10, 7.5);  // the curve's top, not the control points'
    ExpectRect(BoundsOf(hump, nullptr, 2.0f), -1, -1, 12, 9.5);
    GraphicsPath arc;
    arc.AddArc(-1.0f, -1.0f, 2.0f, 2.0f, 0.0f, 90.0f);
    ExpectRect(BoundsOf(arc), 0, 0, 1, 1);
    GraphicsPath ellipse;
    ellipse.AddEllipse(0.0f, 0.0f, 10.0f, 20.0f);
    ExpectRect(BoundsOf(ellipse), 0, 0, 10, 20);
    Matrix turn;
    turn.Rotate(90);
    ExpectRect(BoundsOf(ellipse, &turn), -20, 0, 20, 10);
    Rect ir;
    ellipse.GetBounds(&ir);
    EXPECT_EQ(ir.Width, 10);
    EXPECT_EQ(ir.Height, 20);
}

TEST(GdiplusPath, TransformAndReverse) {
    GraphicsPath path;
    path.AddLine(PointF(0, 0), PointF(1, 0));
    path.AddBezier(PointF(1, 0), PointF(2, 1), PointF(3, 1), PointF(4, 0));
    path.SetMarker();
    path.CloseFigure();
    path.AddLine(PointF(10, 10), PointF(11, 11));
    const GraphicsPath original = path;

    ASSERT_EQ(path.Reverse(), Ok);
    EXPECT_EQ(path.PathTypes(), Types({0, 1 | 0x20, 0, 3, 3, 3, 0x81}));
    const double want[7][2] = {{11, 11}, {10, 10}, {4, 0}, {3, 1}, {2, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 7; ++i) {
        ExpectPoint(path.PathPoints()[static_cast<size_t>(i)], want[i][0], want[i][1], 0);
    }
    // The reversed curve covers the same points.
    RectF a, b;
    path.GetBounds(&a);
    original.GetBounds(&b);
    ExpectRect(a, b.X, b.Y, b.Width, b.Height, 0);
    path.Reverse();
    EXPECT_EQ(path.PathTypes(), original.PathTypes());

    Matrix m;
    m.Translate(5, 0);
    m.Rotate(90, MatrixOrderAppend);  // (x, y) -> (-y, x + 5)
    ASSERT_EQ(path.Transform(&m), Ok);
    ExpectPoint(path.PathPoints()[3], -1, 8);
    ExpectPoint(path.PathPoints()[5], -10, 15);
    EXPECT_EQ(path.Transform(nullptr), Ok);
}

// Points and whether the path's fill holds them, or its outline at the
// width when one is given.
struct Hit {
    float x, y;
    bool in;
};
void ExpectHits(const GraphicsPath& path, std::initializer_list<Hit> hits, float width = -1) {
    for (const Hit& h : hits)
        EXPECT_EQ(width < 0 ? path.IsVisible(h.x, h.y) : path.IsOutlineVisible(h.x, h.y, width), h.in)
            << h.x << "," << h.y << " width " << width;
}

TEST(GdiplusPath, FillModesAndOutlineHits) {
    // Two squares of the same direction overlapping in [5, 10]^2.
    GraphicsPath same;
    same.AddRectangle(RectF(0, 0, 10, 10));
    same.AddRectangle(RectF(5, 5, 10, 10));
    ExpectHits(same, {{7, 7, false}, {2, 2, true}, {12, 12, true}, {12, 2, false}});
    same.SetFillMode(FillModeWinding);
    ExpectHits(same, {{7, 7, true}, {20, 20, false}});

    // Opposite directions cancel under the winding rule too.
    GraphicsPath opposite(FillModeWinding);
    opposite.AddRectangle(RectF(0, 0, 10, 10));
    const PointF back[4] = {{5, 5}, {5, 15}, {15, 15}, {15, 5}};
    opposite.AddPolygon(back, 4);
    ExpectHits(opposite, {{7, 7, false}, {12, 12, true}});

    // A pentagram: the centre is wound twice.
    GraphicsPath star;
    PointF pts[5];
    for (int i = 0; i < 5; ++i) {
        const double ang = (90 + 144.0 * i) * kPi / 180;
        pts[i] = PointF(static_cast<REAL>(10 * std::cos(ang)), static_cast<REAL>(10 * std::sin(ang)));
    }
    star.AddPolygon(pts, 5);
    ExpectHits(star, {{0, 0, false}});
    star.SetFillMode(FillModeWinding);
    ExpectHits(star, {{0, 0, true}});

    // Curved figures: inside the circle but outside the control square's
    // inset; its outline at a pen of 2 (radius 9.33 at (6.6, 6.6)), and a
    // hairline one unit wide.
    GraphicsPath circle;
    circle.AddEllipse(-10.0f, -10.0f, 20.0f, 20.0f);
    ExpectHits(circle, {{6.9f, 6.9f, true}, {7.2f, 7.2f, false}, {NAN, 0, false}});
    ExpectHits(circle, {{10.9f, 0, true}, {11.1f, 0, false}, {6.6f, 6.6f, true}, {0, 0, false}}, 2);
    ExpectHits(circle, {{10.4f, 0, true}, {10.6f, 0, false}}, 0);
    EXPECT_FALSE(circle.IsOutlineVisible(10.0f, 0.0f, static_cast<const Pen*>(nullptr)));

    // The closing side belongs to the outline only once the figure is closed.
    GraphicsPath u;
    const PointF corner[3] = {{0, 0}, {0, 10}, {10, 10}};
    u.AddLines(corner, 3);
    ExpectHits(u, {{5, 5, false}, {0.3f, 5, true}}, 1);
    u.CloseFigure();
    ExpectHits(u, {{5, 5, true}}, 1);

    // Thin pens on small curves are not lost to a coarse flattening.
    GraphicsPath small;
    small.AddArc(-1.0f, -1.0f, 2.0f, 2.0f, 0.0f, 180.0f);
    ExpectHits(small, {{0, 1.04f, true}, {0, 1.06f, false}}, 0.1f);
}

TEST(GdiplusPath, IteratorWalksFiguresTypesAndMarkers) {
    GraphicsPath path;
    const PointF open[3] = {{0, 0}, {5, 0}, {5, 5}};
    path.AddLines(open, 3);
    path.SetMarker();
    path.AddEllipse(0.0f, 0.0f, 4.0f, 4.0f);  // 3..15
    path.SetMarker();
    path.AddLine(PointF(20, 0), PointF(21, 0));  // 16, 17
    path.AddLine(PointF(21, 0), PointF(22, 0));  // 18
    path.AddBezier(PointF(22, 0), PointF(23, 1), PointF(24, 1), PointF(25, 0));  // 19..21

    GraphicsPathIterator it(&path);
    path.Reset();  // the iterator keeps its own copy
    EXPECT_EQ(it.GetCount(), 22);
    EXPECT_EQ(it.GetSubpathCount(), 3);
    EXPECT_TRUE(it.HasCurve());

    // Each step as (count, start, end[, closed or type]).
    INT s = 0, e = 0;
    BOOL closed = TRUE;
    BYTE kind = 0;
    auto subpath = [&] { return std::tuple{it.NextSubpath(&s, &e, &closed), s, e, closed}; };
    auto type = [&] { return std::tuple{it.NextPathType(&kind, &s, &e), s, e, kind}; };
    auto marker = [&] { return std::tuple{it.NextMarker(&s, &e), s, e}; };
    EXPECT_EQ(subpath(), std::make_tuple(3, 0, 2, FALSE));
    GraphicsPath fig;
    EXPECT_EQ(it.NextSubpath(&fig, &closed), 13);
    EXPECT_TRUE(closed);
    EXPECT_EQ(fig.GetPointCount(), 13);
    EXPECT_EQ(subpath(), std::make_tuple(6, 16, 21, FALSE));
    EXPECT_EQ(type(), std::make_tuple(3, 16, 18, BYTE{PathPointTypeLine}));
    EXPECT_EQ(type(), std::make_tuple(4, 18, 21, BYTE{PathPointTypeBezier}));
    EXPECT_EQ(it.NextPathType(&kind, &s, &e), 0);
    EXPECT_EQ(it.NextSubpath(&s, &e, &closed), 0);

    EXPECT_EQ(marker(), std::make_tuple(3, 0, 2));
    EXPECT_EQ(marker(), std::make_tuple(13, 3, 15));
    EXPECT_EQ(marker(), std::make_tuple(6, 16, 21));
    EXPECT_EQ(it.NextMarker(&s, &e), 0);
    it.Rewind();
    EXPECT_EQ(it.NextSubpath(&s, &e, &closed), 3);

    PointF pts[22];
    BYTE types[22];
    EXPECT_EQ(it.CopyData(pts, types, 16, 18), 3);
    ExpectPoint(pts[2], 22, 0, 0);
    EXPECT_EQ(it.CopyData(pts, types, 5, 22), 0);
    EXPECT_EQ(it.CopyData(pts, types, -1, 2), 0);
    EXPECT_EQ(it.Enumerate(pts, types, 100), 22);

    GraphicsPathIterator none(nullptr);
    EXPECT_EQ(none.NextSubpath(&s, &e, &closed), 0);
    EXPECT_EQ(none.NextMarker(&s, &e), 0);
    EXPECT_EQ(none.NextPathType(&kind, &s, &e), 0);
}

// ---------------------------------------------------------------------------

double SegDist(D2 p, D2 a, D2 b) {
    const double cx = b.x - a.x;
    const double cy = b.y - a.y;
    const double l2 = cx * cx + cy * cy;
    double u = l2 > 0 ? ((p.x - a.x) * cx + (p.y - a.y) * cy) / l2 : 0;
    u = std::clamp(u, 0.0, 1.0);
    return std::hypot(p.x - a.x - u * cx, p.y - a.y - u * cy);
}

double DistToPolyline(D2 p, const std::vector<D2>& line) {
    double best = INFINITY;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        best = std::min(best, SegDist(p, line[i], line[i + 1]));
    }
    if (line.size() == 1) {
        best = std::hypot(p.x - line[0].x, p.y - line[0].y);
    }
    return best;
}

std::vector<D2> Points(const GraphicsPath& path) {
    std::vector<D2> v;
    for (const PointF& p : path.PathPoints()) {
        v.push_back({p.X, p.Y});
    }
    return v;
}

// Flattens the cubic and checks both directions of the distance: dense
// samples of the curve to the polyline within the flatness, and every vertex
// on the curve. Returns the number of points.
size_t CheckCubic(const PointF* c, REAL flatness) {
    GraphicsPath path;
    EXPECT_EQ(path.AddBezier(c[0], c[1], c[2], c[3]), Ok);
    EXPECT_EQ(path.Flatten(nullptr, flatness), Ok);
    const std::vector<D2> line = Points(path);
    EXPECT_GE(line.size(), 2u);
    EXPECT_TRUE(path.PathPoints().front().Equals(c[0]));
    EXPECT_TRUE(path.PathPoints().back().Equals(c[3]));

    constexpr int kDense = 4000;
    std::vector<D2> dense;
    for (int i = 0; i <= kDense; ++i) {
        dense.push_back(Cubic(c, static_cast<double>(i) / kDense));
    }
    double worst = 0;
    for (const D2& p : dense) {
        worst = std::max(worst, DistToPolyline(p, line));
    }
    EXPECT_LE(worst, flatness * (1 + 1e-6)) << "curve leaves the polyline";
    double off = 0;
    for (const D2& v : line) {
        off = std::max(off, DistToPolyline(v, dense));
    }
    EXPECT_LE(off, 1e-3) << "vertex off the curve";
    return line.size();
}

// Random cubics at three flatnesses, after awkward ones: control points on
// the chord's line but beyond its ends (the curve runs back and forth along
// the line, and the perpendicular distance alone would call it straight), a
// loop whose ends meet, a cusp, an S-curve, a straight one and a dot.
TEST(GdiplusFlatten, AwkwardAndRandomCubicsStayWithinFlatness) {
    const PointF awkward[6][4] = {{{0, 0}, {30, 0}, {-20, 0}, {10, 0}}, {{0, 0}, {40, 40}, {-40, 40}, {0, 0}},
                                  {{0, 0}, {20, 20}, {0, 20}, {20, 0}}, {{0, 0}, {50, 30}, {50, -30}, {100, 0}},
                                  {{0, 0}, {1, 1}, {2, 2}, {3, 3}},     {{5, 5}, {5, 5}, {5, 5}, {5, 5}}};
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> coord(-100.0f, 100.0f);
    for (REAL flatness : {0.25f, 0.01f, 0.001f}) {
        for (int i = 0; i < 66; ++i) {
            SCOPED_TRACE(testing::Message() << "flatness " << flatness << " cubic " << i);
            PointF c[4];
            for (int k = 0; k < 4; ++k) c[k] = i < 6 ? awkward[i][k] : PointF(coord(rng), coord(rng));
            const size_t n = CheckCubic(c, flatness);
            EXPECT_TRUE(i != 0 || n > 2u) << n;  // the overshoot is no straight line
            EXPECT_TRUE(i != 4 || n == 2u) << n;  // the straight one is
        }
    }
}

// Arcs flattened, as they are or through a matrix that scales them: a chord
// of angle a deviates by r(1 - cos(a/2)), so no polyline within flatness f
// has fewer than ceil(sweep / (2 acos(1 - f/r))) chords (12 for a quarter of
// radius 100 at 0.25); a few more at the most, and every point on the circle.
TEST(GdiplusFlatten, ArcsNeedFewPointsAlsoThroughAMatrix) {
    const struct {
        float radius, sweep, scale, flatness;
        double onCircle;
    } rows[] = {{100, 90, 1, 0.25f, 0.03}, {1, 180, 10, 0.01f, 0.011}, {1, 180, 1, 0.01f, 0.0011}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "radius " << row.radius << " scale " << row.scale);
        GraphicsPath path;
        ASSERT_EQ(path.AddArc(-row.radius, -row.radius, 2 * row.radius, 2 * row.radius, 0.0f, row.sweep), Ok);
        Matrix m;
        m.Scale(row.scale, row.scale);
        ASSERT_EQ(path.Flatten(row.scale != 1 ? &m : nullptr, row.flatness), Ok);
        const double r = row.radius * row.scale,
                     least = std::ceil(row.sweep * kPi / 180 / (2 * std::acos(1 - row.flatness / r)));
        EXPECT_GE(path.GetPointCount() - 1, least);
        EXPECT_LE(path.GetPointCount() - 1, least + 3);
        for (const PointF& p : path.PathPoints()) EXPECT_NEAR(std::hypot(p.X, p.Y), r, row.onCircle);
    }
}

TEST(GdiplusFlatten, StraightFiguresFlagsAndMarkersKept) {
    GraphicsPath path;
    const PointF ring[5] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};  // repeated closing point
    ASSERT_EQ(path.AddLines(ring, 5), Ok);
    path.SetMarker();
    path.CloseFigure();
    path.AddBezier(PointF(20, 0), PointF(20, 20), PointF(40, 20), PointF(40, 0));
    path.SetMarker();
    path.AddLine(PointF(40, 0), PointF(50, 0));
    path.CloseFigure();

    ASSERT_EQ(path.Flatten(nullptr, 0.1f), Ok);
    const auto& pts = path.PathPoints();
    const auto& types = path.PathTypes();
    ASSERT_GT(pts.size(), 8u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(pts[static_cast<size_t>(i)].Equals(ring[i])) << i;
    }
    EXPECT_EQ(types[0], PathPointTypeStart);
    EXPECT_EQ(types[4], PathPointTypeLine | PathPointTypePathMarker | PathPointTypeCloseSubpath);
    EXPECT_EQ(types[5], PathPointTypeStart);
    // The Bezier's end carries its marker; the line after it ends the closed figure.
    size_t end = 0;
    for (size_t i = 5; i < pts.size(); ++i) {
        EXPECT_NE(types[i] & PathPointTypePathTypeMask, PathPointTypeBezier);
        if (pts[i].Equals(PointF(40, 0))) {
            end = i;
        }
    }
    ASSERT_GT(end, 6u);
    EXPECT_TRUE(types[end] & PathPointTypePathMarker);
    EXPECT_EQ(end + 2, pts.size());
    EXPECT_TRUE(pts.back().Equals(PointF(50, 0)));
    EXPECT_EQ(types.back(), PathPointTypeLine | PathPointTypeCloseSubpath);
    // Flattening again changes nothing.
    const GraphicsPath once = path;
    path.Flatten(nullptr, 0.1f);
    EXPECT_EQ(path.PathTypes(), once.PathTypes());
    ASSERT_EQ(path.GetPointCount(), once.GetPointCount());
}

TEST(GdiplusFlatten, BadInputEndsAndStaysBounded) {
    const float inf = INFINITY;
    const float nan = NAN;
    GraphicsPath path;
    path.AddBezier(PointF(0, 0), PointF(nan, 1), PointF(2, inf), PointF(3, 3));
    path.StartFigure();
    path.AddBezier(PointF(-1e30f, 0), PointF(1e30f, 1e30f), PointF(-1e30f, -1e30f), PointF(1e30f, 0));
    ASSERT_EQ(path.Flatten(nullptr, 0.25f), Ok);
    EXPECT_LE(path.GetPointCount(), 2 * 8192 + 16);

    GraphicsPath tiny;
    tiny.AddBezier(PointF(0, 0), PointF(0, 100), PointF(100, 100), PointF(100, 0));
    EXPECT_EQ(tiny.Flatten(nullptr, -1.0f), InvalidParameter);
    EXPECT_EQ(tiny.Flatten(nullptr, nan), InvalidParameter);
    EXPECT_EQ(tiny.GetPointCount(), 4);
    ASSERT_EQ(tiny.Flatten(nullptr, 0.0f), Ok);  // raised to the smallest flatness
    EXPECT_LE(tiny.GetPointCount(), 2 * 8192 + 2);
}

}  // namespace
