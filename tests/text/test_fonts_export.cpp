// Export of a text: the XML elements and their counts, escaping, the start
// and height of the G-code and HPGL moves, and numbers that are not finite
// kept out of every output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "morvik/core/exportsink.h"
#include "morvik/platform/gdi/dc.h"
#include "morvik/platform/gdi/recording_canvas.h"
#include "morvik/text/fonts.h"
#include "tests/text/text_test_util.h"
#include "tests/support/desk.h"
#include "tests/support/shape_support.h"

namespace {

class TextExport : public ::testing::Test {
protected:
    std::unique_ptr<CFonts> Text(const wchar_t* content, tagPOINTF at) {
        auto t = std::make_unique<CFonts>();
        t->InitFontsPath(at, CString(content), CString(L"DejaVu Sans"), false);
        return t;
    }
    std::string Xml(CFonts& t) {
        const std::filesystem::path file = m_log.Dir() / "text.xml";
        {
            tagXmlBuff buff;
            buff.file.open(file, std::ios::binary);
            EXPECT_EQ(t.ExportXmlToBuff(buff), 0);
        }
        return testsupport::ReadAll(file);
    }
    text_test::TempRunLog m_log{"textexport"};
};

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST_F(TextExport, XmlListsEveryCharacterPointAndTypeEscaped) {
    auto t = Text(L"A&O", {5, 5});
    t->SetCaption(L"T<1>\"");
    const std::string xml = Xml(*t);
    EXPECT_EQ(xml.rfind("<Fonts Name=\"T&lt;1&gt;&quot;\" Text=\"A&amp;O\" FonstType=\"DejaVu Sans\" x=\"", 0), 0u)
        << xml.substr(0, 120);
    EXPECT_NE(xml.find("<list nSize=\"3\" >"), std::string::npos);
    // Every point and type of every character is there (that each count
    // matches its elements is checked over every kind).
    size_t points = 0, types = 0;
    for (FONTSCHAR* ch : t->GetChars()) points += ch->points.size(), types += ch->types.size();
    ASSERT_GT(points, 0u);
    EXPECT_EQ(Count(xml, "<Point nSize="), 3u);
    EXPECT_EQ(Count(xml, "<P x="), points + 4);  // the characters' points and the frame
    EXPECT_EQ(Count(xml, "<T data="), types);
    EXPECT_NE(xml.find("</list><FourPoint>"), std::string::npos);
    EXPECT_EQ(xml.size() - xml.rfind("</FourPoint></Fonts>"), std::string("</FourPoint></Fonts>").size());

    // A text without characters: an empty list.
    CFonts empty;
    EXPECT_NE(Xml(empty).find("<list nSize=\"0\" ></list>"), std::string::npos);
}

// Numbers that are not finite, set by a host on a text's public members, are
// handed on by none of its outputs: such a position is exported and saved as
// zero (a file holding one reads as zero), and a character holding such a
// point is not drawn while the others are drawn as before.
TEST_F(TextExport, NumbersThatAreNotFiniteAreHandedOnByNothing) {
    const float nan = NAN, inf = INFINITY;
    const struct {
        tagPOINTF pos;
        const char* exported;
        tagPOINTF saved;
    } rows[] = {
        {{3.25f, -7.5f}, "x=\"3.250\" y=\"-7.500\" >", {3.25f, -7.5f}},
        {{nan, 2.5f}, "x=\"0.000\" y=\"2.500\" >", {0, 0}},
        {{inf, -inf}, "x=\"0.000\" y=\"0.000\" >", {0, 0}},
        {{-1.5f, nan}, "x=\"-1.500\" y=\"0.000\" >", {0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.exported);
        testsupport::Desk d;
        CFonts* t = d.Text(L"AB", {4, 6});
        t->fontspos = row.pos;
        EXPECT_NE(Xml(*t).find(row.exported), std::string::npos);
        std::vector<testsupport::SavedField> fields = testsupport::Decode(testsupport::SavedShape(*t));
        auto at = std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.key == "fontspos"; });
        ASSERT_NE(at, fields.end());
        ASSERT_EQ(at->payload.size(), sizeof(tagPOINTF));
        tagPOINTF saved;
        std::memcpy(&saved, at->payload.data(), sizeof saved);
        EXPECT_EQ(saved.x, row.saved.x);
        EXPECT_EQ(saved.y, row.saved.y);
        std::memcpy(at->payload.data(), &row.pos, sizeof row.pos);
        CFonts back;
        testsupport::ReadFrom(back, testsupport::Encode(fields));
        std::vector<CFilledShape*> noFills;
        back.RestoreAfterRead(noFills);
        EXPECT_EQ(back.fontspos.x, row.saved.x);
        EXPECT_EQ(back.fontspos.y, row.saved.y);
    }

    testsupport::Desk d;
    CFonts* t = d.Text(L"AB", {4, 6});
    auto drawn = [&] {
        RecordingCanvas canvas;
        CDC dc(&canvas);
        t->Draw(&dc, nullptr, RGB(1, 2, 3), 0, 0, 0, 0, 0.5f, -1.5f);
        return canvas.Records();
    };
    const auto whole = drawn();
    t->GetChars()[0]->points[1].x = NAN;
    const auto rest = drawn();
    // The first character's calls go, the second's come as they came.
    ASSERT_GT(rest.size(), 0u);
    ASSERT_LT(rest.size(), whole.size());
    const size_t skip = whole.size() - rest.size();
    for (size_t i = 0; i < rest.size(); ++i) {
        ASSERT_EQ(rest[i].points.size(), whole[skip + i].points.size()) << i;
        for (size_t k = 0; k < rest[i].points.size(); ++k) {
            EXPECT_EQ(rest[i].points[k].X, whole[skip + i].points[k].X) << i;
            EXPECT_EQ(rest[i].points[k].Y, whole[skip + i].points[k].Y) << i;
        }
    }
}

// Where the export's cuts run is checked against the mark data over every
// kind; here what that leaves out: each export starts with a rapid move,
// and every G-code move of a text stays at height zero.
TEST_F(TextExport, GCodeAndHpglStartWithARapidMoveAtHeightZero) {
    auto t = Text(L"iK", {20.5f, -30.25f});
    for (const unsigned char gcode : {1, 0}) {
        const std::vector<std::wstring> lines = testsupport::ExportedLines(*t, gcode);
        ASSERT_GT(lines.size(), 5u) << int(gcode);
        EXPECT_EQ(lines.front().find(gcode ? L"G00 X" : L"LT;\nPU"), 0u) << int(gcode);
        for (const std::wstring& l : lines)
            EXPECT_TRUE(!gcode || l.find(L" Z0.000 ") != std::wstring::npos) << std::string(l.begin(), l.end());
    }
}

}  // namespace
