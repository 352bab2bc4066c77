// Fit of the field model of grid slot 0 from its measured points.
#include "calib_internal.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace calib {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2;

double TriangleArea(Point2 a, Point2 b, Point2 c) noexcept {
    return 0.5 * std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

double EdgeSlope(double num, double den) noexcept { return std::fabs(den) > 1e-7 ? num / den : 0.0; }

void ResetFit(CalibGrid& g, double valSize) noexcept {
    g.AxisXL = g.AxisXR = g.AxisYT = g.AxisYB = valSize * 0.5;
    g.OX = g.OY = 0.0;
    g.SXL = g.SXR = g.SYT = g.SYB = 1.0;
    g.TXL = g.TXR = g.TYT = g.TYB = 0.0;
    g.k[0] = g.k[1] = 1.0;
    g.k[2] = g.k[3] = 0.0;
}

// The fields the fit writes, from one slot to another.
void CopyFit(const CalibGrid& from, CalibGrid& to) noexcept {
    to.AxisXL = from.AxisXL;
    to.AxisXR = from.AxisXR;
    to.AxisYT = from.AxisYT;
    to.AxisYB = from.AxisYB;
    to.OX = from.OX;
    to.OY = from.OY;
    to.SXL = from.SXL;
    to.SXR = from.SXR;
    to.SX = from.SX;
    to.SYT = from.SYT;
    to.SYB = from.SYB;
    to.SY = from.SY;
    to.TXL = from.TXL;
    to.TXR = from.TXR;
    to.TYT = from.TYT;
    to.TYB = from.TYB;
    to.PLX = from.PLX;
    to.PLY = from.PLY;
    to.Y2XAngle = from.Y2XAngle;
    for (int i = 0; i < 4; ++i) to.k[i] = from.k[i];
}

// Whether every field the point correction reads from slot 0 is finite.
bool ModelFinite(const CalibGrid& g) noexcept {
    const double v[] = {g.AxisXL, g.AxisXR, g.AxisYT, g.AxisYB, g.OX,  g.OY,  g.SXL, g.SXR,  g.SX,
                        g.SYT,    g.SYB,    g.SY,     g.TXL,    g.TXR, g.TYT, g.TYB, g.PLX, g.PLY,
                        g.Y2XAngle, g.k[0], g.k[1],   g.k[2],   g.k[3]};
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// Whether the points named by (x, y) lie off any one line. Seen from a
// base point, some point must lie off the line to the point farthest from
// it by more than rounding of typed or computed positions (a sine of the
// angle above 1e-9). Seen from a point far out, the others may look like
// one dot; so when the first point sees no area, the point farthest from
// it looks again.
bool SpansArea(const CalibGridPoint* P, std::size_t n, std::size_t f, double CalibGridPoint::*x,
               double CalibGridPoint::*y) noexcept {
    const auto off = [&](std::size_t base, std::size_t a, std::size_t b) {
        const double dx = P[a].*x - P[base].*x, dy = P[a].*y - P[base].*y;
        const double ex = P[b].*x - P[base].*x, ey = P[b].*y - P[base].*y;
        const double cross = std::fabs(dx * ey - dy * ex);
        return cross > 1e-9 * (std::fabs(dx) + std::fabs(dy)) * (std::fabs(ex) + std::fabs(ey));
    };
    const auto farthest = [&](std::size_t base) {
        std::size_t far = base;
        double most = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = std::fabs(P[i].*x - P[base].*x) + std::fabs(P[i].*y - P[base].*y);
            if (d > most) {
                most = d;
                far = i;
            }
        }
        return far;
    };
    const auto seesArea = [&](std::size_t base, std::size_t far) {
        for (std::size_t i = 0; i < n; ++i)
            if (off(base, far, i)) return true;
        return false;
    };
    if (n < 3) return false;
    // A lattice's top corners and bottom left one settle it at once.
    if (f >= 2 && f * f == n && off(0, f - 1, n - f)) return true;
    const std::size_t far = farthest(0);
    if (far == 0) return false;  // one point, or not numbers
    return seesArea(0, far) || seesArea(far, farthest(far));
}

}  // namespace

double LineSkewAngle(Point2 a0, Point2 a1, Point2 b0, Point2 b1) noexcept {
    const double adx = a1.x - a0.x, ady = a1.y - a0.y;
    const double bdx = b1.x - b0.x, bdy = b1.y - b0.y;
    if (adx != 0.0 && bdx != 0.0) {
        // (mA - mB) / (1 + mA mB) with m = dy/dx, multiplied through by
        // adx * bdx so that steep slopes cannot overflow.
        const double num = ady * bdx - adx * bdy;
        const double den = adx * bdx + ady * bdy;
        if (den == 0.0) return num == 0.0 ? 0.0 : kHalfPi;
        const double t = std::atan(num / den);
        return std::isfinite(t) ? t : 0.0;
    }
    if (adx != 0.0) {
        // B is exactly vertical: the angle from B to A, as the general case
        // approaches it, in (-pi/2, pi/2]. A bare atan(mA) would measure A
        // against the horizontal and throw the shear from nearly 0 to about
        // -1/mA as soon as a measured column is typed exactly vertical.
        double t = std::atan(ady / adx) + kHalfPi;
        if (t > kHalfPi) t -= kPi;
        return t;
    }
    if (bdx != 0.0) return kHalfPi - std::atan(bdy / bdx);
    return 0.0;  // both vertical: parallel
}

bool GridSpansArea(const CalibGridPoint* P, std::size_t n, std::size_t f) noexcept {
    return SpansArea(P, n, f, &CalibGridPoint::NomX, &CalibGridPoint::NomY) &&
           SpansArea(P, n, f, &CalibGridPoint::MeasX, &CalibGridPoint::MeasY);
}

FitOutcome FitModel(const std::vector<CalibGridPoint>& P, int gridSize, double workSize, double valSize,
                    CalibGrid& g) noexcept {
    const double V = valSize;
    const long long f = gridSize;
    if (f < 1 || P.size() != static_cast<std::size_t>(f * f)) {
        ResetFit(g, V);
        return FitOutcome::NoGrid;
    }
    const double s = 65535.0 / workSize;
    const std::size_t n = P.size();
    const std::size_t uf = static_cast<std::size_t>(f), h = uf / 2;
    // A pattern or a measurement on one line is no field.
    if (!GridSpansArea(P.data(), n, uf)) return FitOutcome::NoAnswer;
    const std::size_t iTL = 0, iTR = uf - 1, iBL = uf * (uf - 1), iBR = n - 1;
    const std::size_t iT = h, iB = n - h - 1, iL = uf * h, iR = uf * (h + 1) - 1, iC = n / 2;
    const auto raw = [&](std::size_t i) { return Point2{P[i].MeasX, P[i].MeasY}; };
    const auto nom = [&](std::size_t i) { return Point2{P[i].NomX, P[i].NomY}; };

    // 1. Deskew about the centre by the skew of the straighter middle line,
    // when either middle line is bent. The points are transformed on the fly
    // rather than copied.
    double theta = 0.0;
    const double aRow = TriangleArea(raw(iR), raw(iC), raw(iL));
    const double aCol = TriangleArea(raw(iT), raw(iC), raw(iB));
    if (aRow > 0.0001 || aCol > 0.0001) {
        const std::size_t v = aRow > aCol ? iT : iL;
        const std::size_t r = aRow > aCol ? iB : iR;
        theta = LineSkewAngle(nom(v), raw(iC), raw(v), raw(r));
        if (theta > kHalfPi) theta -= kPi;
        if (!(std::fabs(theta) > 1e-7)) theta = 0.0;
    }
    const Point2 c = raw(iC);
    const double cosT = std::cos(theta), sinT = std::sin(theta);
    const auto meas = [&](std::size_t i) {
        const Point2 p = raw(i);
        if (theta == 0.0) return p;
        return Point2{c.x + cosT * (p.x - c.x) - sinT * (p.y - c.y), c.y + cosT * (p.y - c.y) + sinT * (p.x - c.x)};
    };

    // 2. Half-widths and centre offset.
    g.AxisXL = std::fabs(meas(iL).x);
    g.AxisXR = std::fabs(meas(iR).x);
    g.AxisYT = std::fabs(meas(iT).y);
    g.AxisYB = std::fabs(meas(iB).y);
    g.OX = (g.AxisXR - g.AxisXL) * 0.5;
    g.OY = (g.AxisYT - g.AxisYB) * 0.5;
    // A side measured on the centre line has no scale.
    if (g.AxisXL == 0.0 || g.AxisXR == 0.0 || g.AxisYT == 0.0 || g.AxisYB == 0.0) return FitOutcome::NoAnswer;

    // 3. Shear from the angle between the middle row and column.
    g.Y2XAngle = LineSkewAngle(meas(iL), meas(iR), meas(iT), meas(iB));
    double shear = std::fabs(g.Y2XAngle) < 1e-7 ? 0.0 : std::tan(g.Y2XAngle - kHalfPi);
    if (!std::isfinite(shear)) shear = 0.0;
    g.PLX = g.PLY = shear;

    // 4. Scales.
    g.SXL = V / (2.0 * g.AxisXL);
    g.SXR = V / (2.0 * g.AxisXR);
    g.SX = V / (g.AxisXL + g.AxisXR);
    g.SYT = V / (2.0 * g.AxisYT);
    g.SYB = V / (2.0 * g.AxisYB);
    g.SY = V / (g.AxisYT + g.AxisYB);

    // 5. The corners without the shear, for the edge slopes: the field model
    // applies the trapezoid after it has taken the shear out.
    const auto unsheared = [&](std::size_t i) {
        Point2 p = meas(i);
        p.x -= p.y * shear;
        return p;
    };
    const Point2 TL = unsheared(iTL), TR = unsheared(iTR), BL = unsheared(iBL), BR = unsheared(iBR);

    // 6. Trapezoid slopes of the four edges.
    g.TXL = EdgeSlope(BL.x - TL.x, BL.y - TL.y);
    g.TXR = EdgeSlope(BR.x - TR.x, BR.y - TR.y);
    g.TYT = EdgeSlope(TL.y - TR.y, TL.x - TR.x);
    g.TYB = EdgeSlope(BL.y - BR.y, BL.x - BR.x);

    // 7. Cubic terms by least squares through the model of steps 2 to 6. The
    // model takes the shear out itself, so it gets every point as measured
    // (deskewed): corners without their shear would lose it twice, and the
    // cubic terms would then bend an exactly sheared field out of place.
    double sumAA = 0.0, sumAT = 0.0, sumBB = 0.0, sumBT = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 p = meas(i);
        const Point2 m = ApplyFieldModel(g, p.x, p.y);
        const double a = m.x * m.y * m.y;
        const double b = m.x * m.x * m.y;
        sumAA += a * a;
        sumAT += a * (P[i].NomX * s - m.x * s);
        sumBB += b * b;
        sumBT += b * (P[i].NomY * s - m.y * s);
    }
    // Least squares of one unknown each; with every observation 0 there is
    // nothing to fit them to.
    if (sumAA == 0.0 || sumBB == 0.0) return FitOutcome::NoAnswer;
    g.k[0] = g.k[1] = 1.0;
    g.k[2] = sumAT / sumAA;
    g.k[3] = sumBT / sumBB;
    return ModelFinite(g) ? FitOutcome::Fitted : FitOutcome::NoAnswer;
}

bool ComputeCalibCoefs(CalibParam& param) noexcept {
    CalibGrid& g = param.Grid[0];
    CalibGrid model;
    CopyFit(g, model);
    if (FitModel(g.Points, g.GridSize, param.WorkSize, param.ValSize, model) == FitOutcome::NoAnswer) return false;
    CopyFit(model, g);
    return true;
}

}  // namespace calib
