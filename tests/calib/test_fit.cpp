// The fit of the 3 x 3 grid's field model.
#include "calib_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

using namespace calibtest;

namespace {

constexpr double kHalfPi = std::numbers::pi / 2;

CalibParam Fitted(const std::vector<CalibGridPoint>& pts, double valSize = 80.0) {
    CalibParam rec;
    rec.ValSize = valSize;
    rec.Grid[0].Points = pts;
    EXPECT_TRUE(getCalibCoefs(&rec));
    return rec;
}

Vec2 Rotate(Vec2 p, double a) {
    return {p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)};
}

// Point index of the 3 x 3 grid: row-major from the top left.
enum { TL, T, TR, L, C, R, BL, B, BR };

}  // namespace

TEST(Fit, ScaleOffsetTrapezoidAndShearFromKnownFields) {
    // 5 % too large and shifted 1 mm right: half-widths, offset and scales.
    CalibParam rec = Fitted(Lattice(3, 80, [](Vec2 p) { return Vec2{p.x * 1.05 + 1.0, p.y * 1.05}; }));
    CalibGrid* g = &rec.Grid[0];
    EXPECT_DOUBLE_EQ(g->AxisXL, 41.0);
    EXPECT_DOUBLE_EQ(g->AxisXR, 43.0);
    EXPECT_DOUBLE_EQ(g->OX, 1.0);
    EXPECT_DOUBLE_EQ(g->SXL, 80.0 / 82.0);
    EXPECT_DOUBLE_EQ(g->SX, 80.0 / 84.0);
    EXPECT_DOUBLE_EQ(g->SY, 80.0 / 84.0);

    // Right edge leaning out toward the top: its slope dx/dy.
    rec = Fitted(Lattice(3, 80, [](Vec2 p) { return Vec2{p.x > 0 ? p.x + 0.01 * p.y : p.x, p.y}; }));
    EXPECT_NEAR(rec.Grid[0].TXR, 0.01, 1e-12);
    EXPECT_NEAR(rec.Grid[0].TXL, 0.0, 1e-12);

    // x shifted by 0.01 y: the measured column leans by 0.01 and the shear
    // takes it out.
    rec = Fitted(Lattice(3, 80, [](Vec2 p) { return Vec2{p.x + 0.01 * p.y, p.y}; }));
    EXPECT_NEAR(rec.Grid[0].PLX, 0.01, 1e-9);
    EXPECT_EQ(rec.Grid[0].PLY, rec.Grid[0].PLX);
    // Commanded left by the shear so that the marks land where asked, the
    // corners as well as the middle of the top edge.
    for (Vec2 p : {Vec2{0, 40}, Vec2{40, 40}, Vec2{-40, 40}, Vec2{-40, -40}, Vec2{25, -10}}) {
        const Vec2 cmd = CommandMm(rec, p.x, p.y);
        EXPECT_NEAR(cmd.x + 0.01 * cmd.y, p.x, 1e-6) << p.x << "," << p.y;
        EXPECT_NEAR(cmd.y, p.y, 1e-6);
    }
}

TEST(Fit, ExactlyVerticalColumnGivesSmallShear) {
    // Row tilted by 0.02 mm over 80 mm, middle column typed exactly vertical.
    auto pts = Lattice(3, 80, Exact);
    pts[L].MeasY = -0.01;
    pts[R].MeasY = 0.01;
    const CalibParam vertical = Fitted(pts);
    // The same field with the column a hair off vertical.
    pts[T].MeasX = 1e-9;
    pts[B].MeasX = -1e-9;
    const CalibParam leaning = Fitted(pts);

    const double tilt = 0.02 / 80.0;
    EXPECT_NEAR(std::fabs(vertical.Grid[0].PLX), tilt, 1e-7);
    EXPECT_NEAR(vertical.Grid[0].PLX, leaning.Grid[0].PLX, 1e-7);
    // And the correction stays in the field.
    const Vec2 cmd = CommandMm(vertical, 30.0, 30.0);
    EXPECT_NEAR(cmd.x, 30.0, 0.05);
    EXPECT_NEAR(cmd.y, 30.0, 0.05);
}

TEST(Fit, BentRowWithStraightColumnDeskews) {
    // The whole pattern turned by 0.01 rad and shifted 0.5 mm up, then the
    // middle row bent upward.
    const double turn = 0.01;
    auto pts = Lattice(3, 80, [&](Vec2 p) {
        const Vec2 r = Rotate(p, turn);
        return Vec2{r.x, r.y + 0.5};
    });
    pts[L].MeasY += 0.5;
    pts[R].MeasY += 0.5;
    const CalibGrid g = Fitted(pts).Grid[0];
    // Turned back about the centre, by a small angle rather than half a
    // turn, the straight column stands upright above and below the shifted
    // centre (39.998 and 40.498 without the deskew).
    EXPECT_NEAR(g.AxisYT, 40.5, 1e-9);
    EXPECT_NEAR(g.AxisYB, 39.5, 1e-9);
    EXPECT_NEAR(g.OY, 0.5, 1e-9);
    EXPECT_NEAR(g.AxisXL, 40.0 - 0.5 * std::sin(turn), 1e-9);
}

TEST(Fit, PerfectGridIsNeutralAndAnIncompleteOneResets) {
    // A grid short of a point resets the model to the pattern's half-widths,
    // scales 1 and no trapezoid; the overall scale and shear stay.
    CalibParam incomplete;
    incomplete.ValSize = 70.0;
    CalibGrid& cut = incomplete.Grid[0];
    cut.Points = Lattice(3, 70, [](Vec2 p) { return Vec2{p.x * 1.1, p.y}; });
    cut.Points.pop_back();
    cut.SX = 2.0;
    cut.PLX = 0.5;
    cut.TXL = 0.25;
    cut.k[2] = 3.0, cut.k[3] = -1.5;
    ASSERT_TRUE(getCalibCoefs(&incomplete));
    EXPECT_TRUE(cut.SX == 2.0 && cut.PLX == 0.5);
    const CalibParam perfect = Fitted(Lattice(3, 80, Exact));
    const CalibGrid& g = perfect.Grid[0];
    for (const auto& [m, half] : {std::pair<const CalibGrid*, double>{&g, 40.0}, {&cut, 35.0}}) {
        SCOPED_TRACE(half);
        for (double v : {m->AxisXL, m->AxisXR, m->AxisYT, m->AxisYB}) EXPECT_EQ(v, half);
        for (double v : {m->SXL, m->SXR, m->SYT, m->SYB, m->k[0], m->k[1]}) EXPECT_EQ(v, 1.0);
        for (double v : {m->TXL, m->TXR, m->TYT, m->TYB, m->k[2], m->k[3]}) EXPECT_EQ(v, 0.0);
    }
    // The perfect grid: no overall scale, offset or shear; the middle row
    // and column at right angles.
    for (double v : {g.SX, g.SY}) EXPECT_EQ(v, 1.0);
    for (double v : {g.OX, g.OY, g.PLX, g.PLY}) EXPECT_EQ(v, 0.0);
    EXPECT_DOUBLE_EQ(g.Y2XAngle, kHalfPi);
}

TEST(Fit, GridsThatCannotCorrectAFieldAreRefusedByEveryFunction) {
    // A grid whose nominal or measured points lie on one line, or whose fit
    // has no finite answer (a side measured on the centre line), in slot 0
    // and in slot 1.
    struct Kind {
        const char* what;
        int slot;
        std::function<Vec2(Vec2)> nominal, measured;
    };
    const auto field = [](Vec2 p) { return Vec2{p.x * 1.004 + 0.2 + 0.003 * p.y, p.y * 0.997 - 0.1}; };
    const Kind kinds[] = {
        {"nominal points coincide", 0, [](Vec2) { return Vec2{12.5, -3.0}; }, field},
        {"nominal points on a slanted line", 0, [](Vec2 p) { return Vec2{p.x + p.y / 80, 0.5 * (p.x + p.y / 80)}; }, field},
        {"measured points on a slanted line", 0, Exact, [](Vec2 p) { return Vec2{p.x + 0.25 * p.y, 2 * (p.x + 0.25 * p.y) + 1}; }},
        {"left side measured on the centre line", 0, Exact, [](Vec2 p) { return Vec2{p.x == -40 && p.y == 0 ? 0.0 : p.x, p.y}; }},
        {"nominal row of a 5 x 5", 1, [](Vec2 p) { return Vec2{p.x + p.y / 100, 7.0}; }, field},
        {"measured points coincide in a 5 x 5", 1, Exact, [](Vec2) { return Vec2{-1, 2}; }},
    };
    TempDir tmp;
    const std::wstring path = tmp.WPath("f.ucf");
    CalibParam good;
    good.ValSize = 80.0;
    good.Grid[0].Points = Lattice(3, 80, field);
    good.Grid[1].Points = Lattice(5, 80, field);
    good.order = 5;
    ASSERT_TRUE(getCalibCoefs(&good));
    const CalibGrid fitted = good.Grid[0];
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        const int f = k.slot == 0 ? 3 : 5;
        std::vector<CalibGridPoint> pts = Lattice(f, 80, k.measured);
        std::vector<double> flat;
        for (CalibGridPoint& q : pts) {
            const Vec2 n = k.nominal({q.NomX, q.NomY});
            q.NomX = n.x;
            q.NomY = n.y;
            flat.insert(flat.end(), {q.NomX, q.NomY, q.MeasX, q.MeasY});
        }
        // In the record: no fit, and the correction keeps the model of the
        // last grid that gave one.
        CalibParam rec = good;
        rec.Grid[k.slot].Points = pts;
        if (k.slot == 0) {
            EXPECT_FALSE(getCalibCoefs(&rec));
            EXPECT_TRUE(rec.Grid[0].SX == fitted.SX && rec.Grid[0].k[2] == fitted.k[2] &&
                        rec.Grid[0].AxisXL == fitted.AxisXL && rec.Grid[0].PLX == fitted.PLX &&
                        rec.Grid[0].TYB == fitted.TYB && rec.Grid[0].Y2XAngle == fitted.Y2XAngle);
            double out[2], was[2];
            ASSERT_TRUE(CalibPoint(&good, 10.0, 10.0, was));
            EXPECT_TRUE(CalibPoint(&rec, 10.0, 10.0, out));
            EXPECT_TRUE(out[0] == was[0] && out[1] == was[1]);
        }
        // Not stored: the file keeps the good record.
        ASSERT_TRUE(saveUcf(&path, &good));
        const std::string bytes = ReadText(tmp.Path("f.ucf"));
        EXPECT_FALSE(saveUcf(&path, &rec));
        EXPECT_FALSE(setCalibPnts(&path, k.slot, flat.data()));
        EXPECT_EQ(ReadText(tmp.Path("f.ucf")), bytes);
        // A file that holds it anyway is refused by every reader.
        std::string text = bytes;
        const std::string sec = k.slot == 0 ? "[Cal3]\n" : "[Cal5]\n";
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const std::string key = "\nPNT" + std::to_string(i) + "=";
            const std::size_t at = text.find(key, text.find(sec)) + key.size();
            char line[160];
            std::snprintf(line, sizeof line, "%.5f %.5f %.5f %.5f", flat[4 * i], flat[4 * i + 1], flat[4 * i + 2],
                          flat[4 * i + 3]);
            text.replace(at, text.find('\n', at) - at, line);
        }
        WriteText(tmp.Path("f.ucf"), text);
        rec = good;
        EXPECT_FALSE(loadUcf(&path, &rec));
        EXPECT_FALSE(InitCalib(&path, &rec));
        EXPECT_FALSE(getCalibCoefFromFile(&path, &rec));
        EXPECT_EQ(rec.Grid[k.slot].Points.size(), static_cast<std::size_t>(f * f));
        EXPECT_EQ(rec.Grid[k.slot].Points[4].NomX, good.Grid[k.slot].Points[4].NomX);
        double buf[4 * 25];
        EXPECT_FALSE(getCalibPnts(&path, k.slot, buf));
    }
    // The same grids with the field's own points load, fit and correct.
    ASSERT_TRUE(saveUcf(&path, &good));
    CalibParam back;
    ASSERT_TRUE(InitCalib(&path, &back));
    double out[2];
    EXPECT_TRUE(CalibPoint(&back, 10.0, 10.0, out));
}
