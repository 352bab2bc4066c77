// The outline text reader: absolute and relative point lines, polyline
// boundaries, line ends and files that give nothing.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "morvik/compose/group.h"
#include "morvik/core/polyline.h"
#include "morvik/core/text_utils.h"
#include "tests/support/shape_support.h"

namespace {

// Reads the text, from a file in a folder of its own, and owns the group.
struct Outline {
    testsupport::ShapePtr owned;
    CGroupShape* group = nullptr;
    explicit Outline(const std::string& content) {
        const testsupport::TempDir dir("morvik-outline");
        CIniFile file(CString(Utf8ToWide(dir.Write("outline.txt", content)).c_str()));
        owned.reset(group = CGroupShape::ParserTextFile(file, CString(L"ignored")));
    }
    const std::vector<tagPOINTF>& Points(size_t i) const {
        return dynamic_cast<CPolyLine&>(*group->GetChildren().at(i)).arrPoint;
    }
};

using testsupport::ExpectPoints;

}  // namespace

// Points in hundredths, absolute and relative: extra fields and blanks are
// ignored, a missing field is 0, negatives work. Two moves in a row leave no
// empty polyline; points before the first move only move the pen; the last
// line counts without its line end; bare line feeds end lines too, and blank
// lines are not points. Each file starts at the origin, whatever the file
// before ended on (the rows are read in order).
TEST(OutlineText, PointsPolylinesAndLineEnds) {
    using Lines = std::vector<std::vector<tagPOINTF>>;
    const std::pair<const char*, Lines> rows[] = {
        {"moveabs:\r\n1000,2000\r\nlinerel:\r\n50,0\r\n0,50\r\n", {{{10, 20}, {10.5f, 20}, {10.5f, 20.5f}}}},
        {"moveabs:\r\n1250,0\r\n -250, 75 ,9,9\r\n7\r\n,\r\n", {{{12.5f, 0}, {-2.5f, 0.75f}, {0.07f, 0}, {0, 0}}}},
        {"300,400\r\nmoveabs:\r\nmoveabs:\r\nlinerel:\r\n100,0\r\n\r\n0,100\r\nmoveabs:\n100,100\n200,200",
         {{{4, 4}, {4, 5}}, {{1, 1}, {2, 2}}}},
        {"linerel:\r\nmoveabs:\r\nlinerel:\r\n100,100\r\n", {{{1, 1}}}},
    };
    for (const auto& [text, lines] : rows) {
        SCOPED_TRACE(text);
        Outline o(text);
        ASSERT_NE(o.group, nullptr);
        ASSERT_EQ(o.group->GetChildren().size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i) ExpectPoints(o.Points(i), lines[i]);
        if (lines.size() == 2) {  // the group's rectangle holds both polylines
            const Gdiplus::RectF r = testsupport::RectOf(*o.group);
            EXPECT_NEAR(r.X, 1, 1e-4);
            EXPECT_NEAR(r.Width, 3, 1e-4);
        }
    }
}

TEST(OutlineText, FilesThatGiveNothingOrAbsurdNumbers) {
    EXPECT_EQ(Outline("").group, nullptr);
    EXPECT_EQ(Outline("100,100\r\n200,200\r\n").group, nullptr);
    EXPECT_EQ(Outline("moveabs:\r\nmoveabs:\r\n").group, nullptr);
    CIniFile missing(CString(L"/nonexistent/outline.txt"));
    EXPECT_EQ(CGroupShape::ParserTextFile(missing, CString()), nullptr);

    Outline big("moveabs:\r\n99999999999999999999,-99999999999999999999\r\n");
    ASSERT_NE(big.group, nullptr);
    EXPECT_NEAR(big.Points(0)[0].x, INT_MAX / 100.0, 1.0);
    EXPECT_NEAR(big.Points(0)[0].y, -INT_MAX / 100.0, 1.0);
}
