#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "morvik/platform/afx/cotaskmem.h"
#include "morvik/core/number_text.h"
#include "morvik/core/text_utils.h"
#include "tests/support/shape_support.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::AnsiCodePage;

// A scratch folder of generated files, removed afterwards.
class TextFiles : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) { return m_tmp.Write(name, bytes); }
    testsupport::TempDir m_tmp{"morvik-text"};
};

std::wstring W(const CString& s) { return std::wstring(s.GetString(), static_cast<size_t>(s.GetLength())); }

}  // namespace

// ---- encoding detection -----------------------------------------------------

TEST(TextUtils, IsValidUtf8) {
    auto valid = [](const std::string& s) {
        return IsValidUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    // Sequences cut off by the end of the buffer pass; four-byte ones are refused.
    const std::pair<const char*, bool> rows[] = {{"", true}, {"plain ascii", true}, {"\xE4\xB8\xAD\xC3\xA9", true},
        {"ab\xC3", true}, {"ab\xE4\xB8", true}, {"\xF0\x9F\x98\x80", false}, {"\xC3\x28", false},
        {"a\x80", false}, {"\xE4\x41\xAD", false}};
    for (const auto& [text, ok] : rows) EXPECT_EQ(valid(text), ok) << testing::PrintToString(text);
    EXPECT_TRUE(IsValidUtf8(nullptr, 0));
    EXPECT_FALSE(IsValidUtf8(nullptr, 3));
    // Long ASCII runs with one sequence at every offset: the check must see
    // it wherever it falls, and a sequence cut by the next ASCII byte.
    for (size_t at = 0; at < 24; ++at) {
        std::string s(24, 'a');
        EXPECT_TRUE(valid(s.substr(0, at) + "\xC3\xA9" + s)) << at;
        EXPECT_FALSE(valid(s.substr(0, at) + "\x80" + s)) << at;
        EXPECT_FALSE(valid(s.substr(0, at) + "\xE4\xB8" + s)) << at;
    }
}

TEST_F(TextFiles, DetectTextFileEncoding) {
    const std::pair<std::string, int> rows[] = {{"ab", 9}, {"\xFF\xFE\x41", 1}, {std::string("\xFE\xFF\x00\x41", 4), 2},
        {"\xEF\xBB\xBFtext", 3}, {"plain text\r\n", 3}, {"caf\xC3\xA9 \xE4\xB8\xAD", 3}, {"ab\xC3\x28 cd", 4},
        {std::string("\xEF\xBB\x00zz", 5), 4}, {"\xD6\xD0\xCE\xC4\xA1\xA1", 4}};
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(DetectTextFileEncoding(Write("f" + std::to_string(i), rows[i].first).c_str()), rows[i].second) << i;
    EXPECT_EQ(DetectTextFileEncoding(nullptr), 9);
}

TEST_F(TextFiles, Utf8CheckOfALargeFileSeesCharactersAcrossReads) {
    // Three-byte characters straddle every internal read boundary; a bad
    // byte at the very end must still be found.
    std::string text;
    while (text.size() < 200000) text += "\xE4\xB8\xAD";
    EXPECT_TRUE(IsUtf8File(Write("big", text).c_str()));
    EXPECT_EQ(DetectTextFileEncoding(Write("big2", text).c_str()), 3);
    EXPECT_FALSE(IsUtf8File(Write("bigbad", text + "\xFF").c_str()));
}

// ---- whole-file ANSI reads --------------------------------------------------

// Characters split between the reader's blocks come out whole, appended to
// what the text held: in GBK "中" (D6 D0) straddles the first block boundary
// at 1024 and "文" (CE C4) the second at 2048; in UTF-8 "文" straddles 1024.
TEST_F(TextFiles, ReadAnsiTextFileKeepsCharactersSplitBetweenBlocks) {
    const struct {
        UINT codePage;
        std::string bytes;
        std::wstring text;
    } rows[] = {
        {936, std::string(1023, 'a') + "\xD6\xD0" + std::string(1022, 'b') + "\xCE\xC4z",
         std::wstring(1023, L'a') + L'\u4E2D' + std::wstring(1022, L'b') + L"\u6587z"},
        {CP_UTF8, std::string(1022, 'x') + "\xE6\x96\x87!", std::wstring(1022, L'x') + L"\u6587!"},
    };
    for (const auto& row : rows) {
        AnsiCodePage cp(row.codePage);
        CIniFile file;
        file.m_strFilePath = Write("text.txt", row.bytes).c_str();
        CString out(L"kept:");
        ASSERT_EQ(file.ReadAnsiTextFile(out), 1) << row.codePage;
        EXPECT_EQ(W(out), L"kept:" + row.text) << row.codePage;
    }
}

// ---- conversions ------------------------------------------------------------

TEST(TextUtils, NarrowConversions) {
    AnsiCodePage gbk(936);
    EXPECT_EQ(WideToMultiByteString(CString(), 0), "");
    EXPECT_EQ(WideToMultiByteString(CString(L"\u4E2D\u6587"), 0), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(WideToAnsiString(CString(L"a\u4E2D")), "a\xD6\xD0");
    EXPECT_EQ(WideToMultiByteString(CString(L"\u4E2D"), CP_UTF8), "\xE4\xB8\xAD");

    EXPECT_EQ(WideToAnsiNew(nullptr), nullptr);
    EXPECT_EQ(WideToAnsiNewQuiet(nullptr), nullptr);
    char* a = WideToAnsiNew(L"path/\u6587.txt");
    EXPECT_STREQ(a, "path/\xCE\xC4.txt");
    delete[] a;
    char* e = WideToAnsiNewQuiet(L"");
    EXPECT_STREQ(e, "");
    delete[] e;

    EXPECT_EQ(W(Utf8ToCString("caf\xC3\xA9 \xE4\xB8\xAD")), L"caf\u00E9 \u4E2D");
    EXPECT_TRUE(Utf8ToCString(nullptr).IsEmpty());
    EXPECT_TRUE(Utf8ToCString("").IsEmpty());
}

TEST(TextUtils, UnicodeToAnsiCoTaskFitsLongCharacters) {
    // In UTF-8 a CJK character takes three bytes, more than two per character.
    AnsiCodePage utf8(CP_UTF8);
    char* out = reinterpret_cast<char*>(1);
    ASSERT_EQ(UnicodeToAnsiCoTask(L"\u4E2D\u6587\u5B57", &out), S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97");
    CoTaskMemFree(out);

    AnsiCodePage gbk(936);
    ASSERT_EQ(UnicodeToAnsiCoTask(L"x\u4E2D", &out), S_OK);
    EXPECT_STREQ(out, "x\xD6\xD0");
    CoTaskMemFree(out);

    out = reinterpret_cast<char*>(1);
    EXPECT_EQ(UnicodeToAnsiCoTask(nullptr, &out), S_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_LT(UnicodeToAnsiCoTask(L"x", nullptr), 0);
}

// ---- splitting and trimming -------------------------------------------------

TEST(TextUtils, SplitByChar) {
    // Only the first character of the separators separates; what the list
    // held before goes.
    const struct {
        const char* text;
        const char* sep;
        std::vector<std::string> want;
    } rows[] = {{"a,,b,", ",", {"a", "b"}}, {",,,", ",", {}}, {"x y", " ;", {"x", "y"}}, {"whole", "", {"whole"}},
                {nullptr, ",", {}}, {"a,b", nullptr, {}}};
    std::vector<std::string> out;
    for (const auto& r : rows) {
        out = {"stale"};
        SplitByChar(out, r.text, r.sep);
        EXPECT_EQ(out, r.want) << (r.text ? r.text : "null") << " by " << (r.sep ? r.sep : "null");
    }

    // A long segment is kept whole rather than dropped.
    const std::string longSegment(5000, 'p');
    SplitByChar(out, ("a " + longSegment + " b").c_str(), " ");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], longSegment);
    EXPECT_EQ(out[2], "b");
}

TEST(TextUtils, SplitCStringBy) {
    std::vector<CString> out{CString(L"stale")};
    auto texts = [&out] {
        std::vector<std::wstring> r;
        for (const auto& s : out) r.push_back(W(s));
        return r;
    };
    SplitCStringBy(out, CString(L" ;;a; b ;"), CString(L";"));
    EXPECT_EQ(texts(), (std::vector<std::wstring>{L"a", L"b"}));
    SplitCStringBy(out, CString(L"  one segment  "), CString(L";"));
    EXPECT_EQ(texts(), (std::vector<std::wstring>{L"one segment"}));
    SplitCStringBy(out, CString(L"::x:: y ::::z"), CString(L"::"));
    EXPECT_EQ(texts(), (std::vector<std::wstring>{L"x", L"y", L"z"}));
    SplitCStringBy(out, CString(L" \t "), CString(L";"));
    EXPECT_TRUE(out.empty());
    // An empty separator leaves the trimmed text whole (and terminates).
    SplitCStringBy(out, CString(L" a;b "), CString());
    EXPECT_EQ(texts(), (std::vector<std::wstring>{L"a;b"}));
}

TEST(TextUtils, TrimAsciiWhitespace) {
    char text[] = " \tab\t\r\n";
    char* kept = TrimAsciiWhitespace(text);
    EXPECT_STREQ(kept, "ab\t");  // the trailing tab stays
    char blanks[] = " \r\n ";
    EXPECT_STREQ(TrimAsciiWhitespace(blanks), "");
    char inner[] = "a b";
    EXPECT_EQ(TrimAsciiWhitespace(inner), inner);
    EXPECT_STREQ(inner, "a b");
    EXPECT_EQ(TrimAsciiWhitespace(nullptr), nullptr);
}

TEST(TextUtils, GetExeFolder) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string exe(self, static_cast<size_t>(n));
    EXPECT_EQ(WideToUtf8(W(GetExeFolder())), exe.substr(0, exe.rfind('/') + 1));

    // Paths longer than MAX_PATH are not cut short.
    const std::wstring deep = L"/srv/" + std::wstring(300, L'd') + L"/host \u4E2D/bin";
    SetModuleFileNameOverride(deep + L"/marker");
    EXPECT_EQ(W(GetExeFolder()), deep + L"/");
    SetModuleFileNameOverride(L"");
}

TEST(TextUtils, DecimalNumbersAsTheCLibraryReadsThem) {
    const auto scan = [](std::wstring_view text, size_t start, double want, size_t end) {
        size_t i = start;
        double v = -1;
        EXPECT_TRUE(ScanDecimal(text, i, v));
        EXPECT_EQ(v, want);
        EXPECT_EQ(i, end);
    };
    scan(L"x-.5y", 1, -0.5, 4);
    scan(L"1.e2,", 0, 100.0, 4);
    scan(L"2E-1", 0, 0.2, 4);
    scan(L"3e+", 0, 3.0, 1);  // an exponent without digits is not part of it
    for (const wchar_t* bad : {L"", L".", L"+-5", L"e5", L"inf", L"nan", L"1e400", L"-"}) {
        size_t i = 0;
        double v = 7;
        EXPECT_FALSE(ScanDecimal(std::wstring_view(bad), i, v)) << bad;
        EXPECT_EQ(i, 0u);
        EXPECT_EQ(v, 7.0);
    }
    double v = 0;
    EXPECT_TRUE(ReadLeadingDecimal(std::string_view(" \t\r\n\v\f+12.5mm"), v));
    EXPECT_EQ(v, 12.5);
    EXPECT_TRUE(ReadLeadingDecimal(std::string_view("0x10"), v));  // no hexadecimal: the 0 alone
    EXPECT_EQ(v, 0.0);
    // Too small for a double: a zero of its sign, not a missing number.
    scan(L"-0.00001e-400", 0, 0.0, 13);
    EXPECT_TRUE(ReadLeadingDecimal(std::string_view("-1e-400"), v) && std::signbit(v));

    // Too large: refused, or told apart from no number with its sign kept.
    const struct {
        const char* text;
        double value;
        size_t end;
    } large[] = {{"1e400", HUGE_VAL, 5}, {"-1000e306x", -HUGE_VAL, 9}, {"99999999999e99999999999", HUGE_VAL, 23}};
    for (const auto& c : large) {
        size_t i = 0;
        EXPECT_EQ(ScanDecimalOrOverflow(std::string_view(c.text), i, v), DecimalScan::kOverflow) << c.text;
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(i, c.end);
    }
    size_t at = 0;
    EXPECT_EQ(ScanDecimalOrOverflow(std::string_view("inf"), at, v), DecimalScan::kNone);
}

// Short numbers take a quicker path than long ones; both must give the
// correctly rounded double that the full conversion gives, bit for bit.
TEST(TextUtils, DecimalNumbersRoundLikeTheFullConversion) {
    std::mt19937_64 rng(7);
    const auto digits = [&](int n) {
        std::string s;
        for (int k = 0; k < n; ++k) s += static_cast<char>('0' + rng() % 10);
        return s;
    };
    for (int n = 0; n < 200000; ++n) {
        std::string text = rng() % 2 ? "-" : "";
        text += digits(static_cast<int>(rng() % 18));
        if (rng() % 4) text += "." + digits(static_cast<int>(rng() % 26));
        if (rng() % 3 == 0) text += std::string(rng() % 2 ? "e" : "E-") + std::to_string(rng() % 40);
        else if (rng() % 8 == 0) text += std::string(rng() % 2 ? "e" : "e-") + std::to_string(290 + rng() % 40);
        // What follows a number in a file, right beside it: bytes next to
        // the digits, bytes that carry when added to, line ends.
        static const char* const kTails[] = {"", "\r\n1234567", "/", ":0", "\xFA" "99", "\xFF\xFF", " 12345678", ";"};
        text += kTails[rng() % std::size(kTails)];
        double want = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), want);
        size_t i = 0;
        double got = 0;
        const DecimalScan scan = ScanDecimalOrOverflow(std::string_view(text), i, got);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond a double: infinity is told apart, a value too small is zero.
            const double limit = std::strtod(text.c_str(), nullptr);
            EXPECT_EQ(scan, std::isinf(limit) ? DecimalScan::kOverflow : DecimalScan::kNumber) << text;
            EXPECT_TRUE(std::isinf(limit) ? std::isinf(got) : got == 0.0) << text;
            EXPECT_EQ(std::signbit(got), text[0] == '-') << text;
            continue;
        }
        if (r.ec != std::errc()) {
            EXPECT_NE(scan, DecimalScan::kNumber) << text;
            continue;
        }
        ASSERT_EQ(scan, DecimalScan::kNumber) << text;
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text << " " << got << " " << want;
        EXPECT_EQ(i, static_cast<size_t>(r.ptr - text.data())) << text;
    }
}

TEST(TextUtils, IntegersHeldWithinThirtyTwoBits) {
    int32_t v = 0;
    const auto read = [&](const char* text) { return ReadLeadingInt32(std::string_view(text), v) ? v : -7; };
    EXPECT_EQ(read(" \r\n+42.9"), 42);
    EXPECT_EQ(read("-2147483648"), INT32_MIN);
    EXPECT_EQ(read("-99999999999999999999"), INT32_MIN);
    EXPECT_EQ(read("2147483648"), INT32_MAX);
    for (const char* bad : {"", "-", "+-1", "x1", ".5"}) EXPECT_EQ(read(bad), -7) << bad;
    size_t i = 2;
    EXPECT_TRUE(ScanInt32(std::wstring_view(L"D 010*"), i, v));
    EXPECT_EQ(v, 10);
    EXPECT_EQ(i, 5u);
}
