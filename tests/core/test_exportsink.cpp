// The XML and G-code/HPGL sinks: exact line formats and the suppression of
// repeated positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "morvik/core/exportsink.h"
#include "morvik/platform/win32/windows.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadAll;

// One call on a sink: a move ('m') or a line ('l') to (x, y, z).
struct Call {
    char op;
    float x, y, z;
};

}  // namespace

// Sequences of moves and lines give the lines formatted here: G-code with
// three decimals, HPGL at 40 units a mm rounded half away from zero (a zero
// reached from zero or below keeps its minus), a move lifting the pen after
// "LT;". A call to where the head already is writes nothing (a change of z
// alone is written); a fresh sink does not know where the head is (the
// origin gets its move) unless the host places it there. A sink on a stream
// writes the same lines as ANSI bytes and keeps no list. The hand-made
// sequences first, then random ones over a few positions, so that repeats
// come often.
TEST(GCodeSink, LinesAreTheFormattedPositionsWithoutRepeats) {
    std::vector<std::vector<Call>> sequences = {
        {{'l', 1, 2, 0}, {'l', 1, 2, 0}, {'m', 1, 2, 0}, {'m', 1, 2, 0.5f}, {'m', -3.25f, 0.0005f, 0}},
        {{'m', 1.5f, 2.25f, 0}, {'l', -0.0125f, 0.1f, 0}},
        {{'m', 0, 0, 0}, {'l', 10, 0, 0}},
    };
    // Halves of an HPGL unit on both sides of zero among them.
    const float pool[] = {0, 1.5f, -0.0125f, 0.0625f, -0.0625f, -3.25f, 0.0005f, 7.3f};
    std::mt19937 rng(3141);
    for (int n = 0; n < 60; ++n) {
        std::vector<Call>& calls = sequences.emplace_back();
        for (int k = 1 + rng() % 8; k > 0; --k)
            calls.push_back({rng() % 2 ? 'm' : 'l', pool[rng() % 8], pool[rng() % 8], rng() % 4 ? 0.0f : 0.5f});
    }
    auto unit = [](float v) { return v > 0 || std::round(v * 40.0) != 0 ? std::round(v * 40.0) : -0.0; };
    const testsupport::TempDir dir("morvik-sink");
    const std::string path = dir.File("gcode.txt");
    for (size_t n = 0; n < sequences.size(); ++n) {
        for (int mode = 0; mode < 8; ++mode) {
            const bool gcode = mode & 1, placed = mode & 2, stream = mode & 4;
            SCOPED_TRACE(testing::Message() << "sequence " << n << " gcode " << gcode << " placed " << placed
                                            << " stream " << stream);
            std::vector<std::wstring> want;
            {
                GCodeContext ctx;
                ctx.bGCode = gcode ? 1 : 0;
                ctx.bToList = stream ? 0 : 1;
                if (stream) ctx.file.open(path, std::ios::binary | std::ios::trunc);
                float at[3] = {NAN, NAN, NAN};
                if (placed) ctx.fLastX = ctx.fLastY = ctx.fLastZ = at[0] = at[1] = at[2] = 0.0f;
                for (const Call& c : sequences[n]) {
                    c.op == 'm' ? ctx.MoveTo(c.x, c.y, c.z) : ctx.LineTo(c.x, c.y, c.z);
                    if (c.x == at[0] && c.y == at[1] && c.z == at[2]) continue;
                    at[0] = c.x, at[1] = c.y, at[2] = c.z;
                    wchar_t text[96];
                    if (gcode) {
                        std::swprintf(text, 96, L"G0%d X%.3f Y%.3f Z%.3f \n", c.op == 'm' ? 0 : 1, c.x, c.y, c.z);
                    } else {
                        std::swprintf(text, 96, L"%lsP%lc%.0f %.0f;\n", c.op == 'm' ? L"LT;\n" : L"",
                                      c.op == 'm' ? L'U' : L'D', unit(c.x), unit(c.y));
                    }
                    want.push_back(text);
                }
                EXPECT_EQ(ctx.lines, stream ? std::vector<std::wstring>{} : want);
            }
            if (!stream) continue;
            std::string bytes;
            for (const std::wstring& line : want) bytes.append(line.begin(), line.end());
            EXPECT_EQ(ReadAll(path), bytes);
        }
    }
}

// The XML sink writes UTF-8 whatever the ANSI code page, and a declaration
// the host writes through it names UTF-8, in one call or several, after a
// byte-order mark or not. The expected bytes are the characters' UTF-8 forms.
TEST(XmlSink, WritesUtf8AndDeclaresIt) {
    const std::pair<std::vector<const wchar_t*>, std::string> firsts[] = {
        {{L"<P>\u4E2D\u00E9</P>"}, "<P>\xE4\xB8\xAD\xC3\xA9</P>"},
        {{L"<?xml version=\"1.0\"?>\r\n<D>"}, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<D>"},
        {{L"<?xml version='1.0' standalone='yes'?><D>"}, "<?xml version='1.0' encoding=\"UTF-8\" standalone='yes'?><D>"},
        {{L"<?xml version=\"1.0\" encoding=\"GBK\"?><D>"}, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><D>"},
        {{L"<?xml version=\"1.0\" encoding=\"", L"GB2312", L"\"?>"}, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        {{L"\uFEFF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><D>"},
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><D>"},
        {{L"\uFEFF", L"<?x", L"ml version=\"1.0\"", L"?>"}, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        {{L"<?x", L"<D>"}, "<?x<D>"},
        {{L"<?xml-stylesheet href=\"b\" encoding=\"GBK\"?>"}, "<?xml-stylesheet href=\"b\" encoding=\"GBK\"?>"},
    };
    const testsupport::TempDir dir("morvik-sink");
    const std::string path = dir.File("xml.txt");
    UINT saved = GetACP();
    SetACP(936);
    for (const auto& [first, expected] : firsts) {
        {
            tagXmlBuff buff;
            buff.file.open(path, std::ios::binary);
            for (const wchar_t* piece : first) buff.WriteToFile(piece);
            buff.WriteToFile(L"\r\n");
            buff.WriteToFile(nullptr);
            buff.WriteToFile(L"<?xml-stylesheet href=\"a\"?>");
        }
        EXPECT_EQ(ReadAll(path), expected + "\r\n<?xml-stylesheet href=\"a\"?>");
    }
    SetACP(saved);
}

TEST(XmlSink, EscapesMarkupCharactersOnly) {
    EXPECT_EQ(XmlEscape(L"Polyline1"), L"Polyline1");
    EXPECT_EQ(XmlEscape(L"a<b & \"c\">"), L"a&lt;b &amp; &quot;c&quot;&gt;");
    EXPECT_EQ(XmlEscape(std::wstring(L"x\x7\ty\x0B") + wchar_t(0xFFFF) + L"'\u4E2D"), L"x?&#9;y?" L"?'\u4E2D");
    EXPECT_EQ(XmlEscape(L"\r\n2\n"), L"&#13;&#10;2&#10;");
}
