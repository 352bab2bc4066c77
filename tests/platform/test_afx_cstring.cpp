// CString: text through the ANSI code page, extraction, searching, editing,
// trimming, tokens, buffers, comparison, and Format in any process locale.
#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "morvik/platform/afx/cstring.h"
#include "tests/support/shape_support.h"

namespace {

using testsupport::AnsiCodePage;

std::wstring W(const CString& s) { return std::wstring(s.GetString(), static_cast<size_t>(s.GetLength())); }

// Rows of a result and what it must be; a failure names the row.
template <class Got, class Want, size_t N>
void ExpectRows(const std::pair<Got, Want> (&rows)[N]) {
    for (size_t i = 0; i < N; ++i) EXPECT_EQ(rows[i].first, rows[i].second) << "row " << i;
}

template <class... Args>
std::wstring Fmt(const wchar_t* format, Args... args) {
    CString s;
    s.Format(format, args...);
    return W(s);
}

template <class... Args>
std::string FmtA(const char* format, Args... args) {
    CStringA s;
    s.Format(format, args...);
    return std::string(s.GetString(), static_cast<size_t>(s.GetLength()));
}

// A locale whose decimal point is a comma, if the system has one.
locale_t CommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8",
                             "ru_RU.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
        locale_t loc = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
        if (!loc) continue;
        if (std::strcmp(nl_langinfo_l(RADIXCHAR, loc), ",") == 0) return loc;
        freelocale(loc);
    }
    return static_cast<locale_t>(nullptr);
}

// The conversions the shape library relies on, in any process locale.
void ExpectCFormatting() {
    AnsiCodePage gbk(936);
    EXPECT_EQ(Fmt(L"%s|%ls", L"wide", L"also wide"), L"wide|also wide");
    EXPECT_EQ(Fmt(L"%S|%hs", "narrow", "\xD6\xD0\xCE\xC4"), L"narrow|\u4E2D\u6587");
    EXPECT_EQ(Fmt(L"%d %i %u", -42, 7, 4000000000u), L"-42 7 4000000000");
    EXPECT_EQ(Fmt(L"%.3f", 3.14159), L"3.142");
    EXPECT_EQ(Fmt(L"%5.2f|", 2.5), L" 2.50|");
    EXPECT_EQ(Fmt(L"[%-8s]", L"ab"), L"[ab      ]");
    EXPECT_EQ(Fmt(L"[%8s]", L"ab"), L"[      ab]");
    EXPECT_EQ(Fmt(L"%08.3f", -3.14159), L"-003.142");
    EXPECT_EQ(Fmt(L"%x %X %#x %o", 255u, 255u, 255u, 8u), L"ff FF 0xff 10");
    EXPECT_EQ(Fmt(L"%lld %I64d %I64u", -9000000000LL, 9000000000LL, 18446744073709551615ULL),
              L"-9000000000 9000000000 18446744073709551615");
    EXPECT_EQ(Fmt(L"100%% %d%%", 5), L"100% 5%");
    EXPECT_EQ(Fmt(L"%+d % d %05d %-5d|", 3, 3, -42, 7), L"+3  3 -0042 7    |");
    EXPECT_EQ(Fmt(L"%e|%E|%g|%G", 12345.678, 0.000123, 0.0001, 1e20),
              L"1.234568e+04|1.230000E-04|0.0001|1E+20");
    EXPECT_EQ(Fmt(L"%.0f %.1f %f", 2.4, -0.06, 1.0 / 3.0), L"2 -0.1 0.333333");
    EXPECT_EQ(Fmt(L"%Lg", 1.5), L"1.5");  // "L" still takes a double, as on Windows
    EXPECT_EQ(Fmt(L"%hd %hu", 70000, 70000), L"4464 4464");
    // "l" is 32 bits, as for LONG and DWORD on Windows.
    EXPECT_EQ(Fmt(L"%ld %lu %lx", static_cast<LONG>(-5), static_cast<DWORD>(4294967295u), static_cast<DWORD>(0xABCDu)),
              L"-5 4294967295 abcd");
    EXPECT_EQ(Fmt(L"%c%C%lc%hc", L'\u4E2D', 'A', L'b', 'c'), L"\u4E2DAbc");
    EXPECT_EQ(Fmt(L"%*d|%-*d|%.*f", 4, 7, 3, 8, 2, 1.0), L"   7|8  |1.00");
    EXPECT_EQ(Fmt(L"%*d|", -4, 7), L"7   |");  // a negative width left-justifies
    EXPECT_EQ(Fmt(L"%.3s|%.*s|%.2S", L"abcdef", 1, L"xyz", "pqr"), L"abc|x|pq");
    EXPECT_EQ(Fmt(L"[%.0s][%.2s]%s|%3.1s|", L"abc", L"xyz", L"!", L"qr"), L"[][xy]!|  q|");
    EXPECT_EQ(Fmt(L"%p", reinterpret_cast<void*>(0x1F)).size(), 2 * sizeof(void*));
    EXPECT_EQ(Fmt(L"%p", reinterpret_cast<void*>(0xAB)).substr(2 * sizeof(void*) - 2), L"AB");
    // Narrow formats take narrow strings; wide ones go through the code page.
    EXPECT_EQ(FmtA("%s|%hs|%S|%ls", "a", "b", L"\u4E2D", L"c"), "a|b|\xD6\xD0|c");
    EXPECT_EQ(FmtA("%c%C|%5.1f|%-4d|", 'x', L'\u6587', 2.26, 3), "x\xCE\xC4|  2.3|3   |");
    CStringA a("n=");
    a.AppendFormat("%d", 12);
    EXPECT_EQ(std::string(a.GetString()), "n=12");
    // A wide string made from it goes back through the ANSI code page.
    EXPECT_EQ(W(CString(CStringA("\xD6\xD0"))), L"\u4E2D");
}

}  // namespace

TEST(AfxCString, NarrowTextGoesThroughTheAnsiCodePage) {
    AnsiCodePage gbk(936);
    // "中文" in GBK, mixed with ASCII.
    const char gbkBytes[] = "A\xD6\xD0\xCE\xC4z";
    EXPECT_EQ(CString(gbkBytes).GetLength(), 4);
    // A counted narrow constructor stops at the count, not inside a character.
    EXPECT_EQ(W(CString(gbkBytes, 3)), L"A\u4E2D");
    CString assigned;
    assigned = "\xCE\xC4";
    assigned += "\xD6\xD0";
    EXPECT_EQ(W(assigned), L"\u6587\u4E2D");
}

TEST(AfxCString, ExtractionClampsOutOfRangeArguments) {
    const CString s(L"Hello, world");
    const std::pair<std::wstring, std::wstring> parts[] = {
        {W(s.Left(5)), L"Hello"},    {W(s.Left(-3)), L""},         {W(s.Left(100)), L"Hello, world"},
        {W(s.Right(5)), L"world"},   {W(s.Right(100)), L"Hello, world"}, {W(s.Mid(7)), L"world"},
        {W(s.Mid(-2, 4)), L"Hell"},  {W(s.Mid(7, 100)), L"world"}, {W(s.Mid(12)), L""},
        {W(s.Mid(50, 2)), L""},      {W(s.Mid(3, -1)), L""},       {W(s.Mid(2, 0x7FFFFFFF)), L"llo, world"},
    };
    ExpectRows(parts);
    const std::pair<wchar_t, wchar_t> chars[] = {{s[4], L'o'}, {s.GetAt(12), 0}, {s.GetAt(-1), 0}};
    ExpectRows(chars);
    CString t = s;
    t.SetAt(0, L'J');
    t.SetAt(99, L'X');
    EXPECT_EQ(W(t), L"Jello, world");
    EXPECT_EQ(W(s), L"Hello, world");  // copies are independent
}

TEST(AfxCString, Searching) {
    const CString s(L"a.b.c.txt");
    const std::pair<int, int> found[] = {
        {s.Find(L'.'), 1},       {s.Find(L'.', 2), 3},  {s.Find(L'.', 9), -1},         {s.Find(L'.', -1), -1},
        {s.Find(L"c.t"), 4},     {s.Find(L"c.t", 5), -1}, {s.Find(L"", 9), 9},         {s.Find(L"", 10), -1},
        {s.Find(static_cast<const wchar_t*>(nullptr)), -1}, {s.ReverseFind(L'.'), 5}, {s.ReverseFind(L'/'), -1},
    };
    ExpectRows(found);
    const std::pair<std::wstring, std::wstring> spans[] = {
        {W(CString(L"123abc").SpanIncluding(L"0123456789")), L"123"},
        {W(CString(L"abc").SpanIncluding(L"0123456789")), L""},
        {W(CString(L"key=value").SpanExcluding(L"=:")), L"key"},
        {W(CString(L"novalue").SpanExcluding(L"=:")), L"novalue"},
    };
    ExpectRows(spans);
}

TEST(AfxCString, EditingReturnsCountsAndLengths) {
    CString s(L"a-b-c--d");
    // Each edit's count or new length, and the text after it.
    using R = std::pair<int, std::wstring>;
    auto after = [&s](int n) { return R(n, W(s)); };
    EXPECT_EQ(after(s.Replace(L'-', L'+')), R(4, L"a+b+c++d"));
    EXPECT_EQ(after(s.Replace(L"++", L"<>")), R(1, L"a+b+c<>d"));
    EXPECT_EQ(after(s.Replace(L"+", L"")), R(2, L"abc<>d"));
    EXPECT_EQ(after(s.Replace(L"", L"x")), R(0, L"abc<>d"));
    EXPECT_EQ(after(s.Remove(L'<')), R(1, L"abc>d"));
    EXPECT_EQ(after(s.Insert(0, L'[')), R(6, L"[abc>d"));
    EXPECT_EQ(after(s.Insert(100, L"]")), R(7, L"[abc>d]"));
    EXPECT_EQ(after(s.Insert(-5, L"(")), R(8, L"([abc>d]"));
    EXPECT_EQ(after(s.Delete(1)), R(7, L"(abc>d]"));
    EXPECT_EQ(after(s.Delete(5, 100)), R(5, L"(abc>"));
    EXPECT_EQ(after(s.Delete(50, 2)), R(5, L"(abc>"));
    EXPECT_EQ(after(s.Delete(-1, 1)), R(4, L"abc>"));
    // A replacement that contains the searched text is not searched again.
    CString grow(L"aa");
    EXPECT_EQ(grow.Replace(L"a", L"aa"), 2);
    EXPECT_EQ(W(grow), L"aaaa");

    CString up(L"Mixed Case \u00E9");
    EXPECT_EQ(W(up.MakeUpper()).substr(0, 10), L"MIXED CASE");
    EXPECT_EQ(W(up.MakeLower()).substr(0, 10), L"mixed case");
}

TEST(AfxCString, Trimming) {
    CString s(L" \t\r\n text \u3000\n");
    const std::pair<std::wstring, std::wstring> rows[] = {
        {W(CString(s).TrimLeft()), L"text \u3000\n"}, {W(CString(s).TrimRight()), L" \t\r\n text"},
        {W(s.Trim()), L"text"},                       {W(CString(L"   ").Trim()), L""},
        {W(CString(L"xxaxbxx").Trim(L'x')), L"axb"},  {W(CString(L";,a;b,;").Trim(L";,")), L"a;b"},
        {W(CString(L";;").TrimRight(L";")), L""},     {W(CString(L" a ").Trim(static_cast<const wchar_t*>(nullptr))), L" a "},
    };
    ExpectRows(rows);
}

TEST(AfxCString, TokenizeWalksTokensAndEnds) {
    const CString s(L",,alpha, beta,,gamma,");
    std::vector<std::wstring> tokens;
    int pos = 0;
    for (CString t = s.Tokenize(L", ", pos); pos != -1; t = s.Tokenize(L", ", pos)) tokens.push_back(W(t));
    EXPECT_EQ(tokens, (std::vector<std::wstring>{L"alpha", L"beta", L"gamma"}));

    // Without delimiters the rest is one token, and the walk still ends.
    pos = 2;
    EXPECT_EQ(W(s.Tokenize(L"", pos)), L"alpha, beta,,gamma,");
    EXPECT_NE(pos, -1);
    EXPECT_EQ(W(s.Tokenize(L"", pos)), L"");
    EXPECT_EQ(pos, -1);

    pos = -4;
    EXPECT_EQ(W(s.Tokenize(L",", pos)), L"");
    EXPECT_EQ(pos, -1);
}

TEST(AfxCString, BufferAccess) {
    CString s(L"abc");
    wchar_t* p = s.GetBuffer(10);
    wcscpy(p, L"0123456789");
    s.ReleaseBuffer();
    EXPECT_EQ(W(s), L"0123456789");

    p = s.GetBuffer(0);
    p[4] = 0;
    s.ReleaseBuffer();
    EXPECT_EQ(W(s), L"0123");

    p = s.GetBuffer(8);
    p[5] = L'x';
    s.ReleaseBuffer(6);
    EXPECT_EQ(s.GetLength(), 6);
    EXPECT_EQ(s[5], L'x');
    s.ReleaseBuffer(100);  // never longer than the buffer
    EXPECT_EQ(s.GetLength(), 6);
}

TEST(AfxCString, ComparisonAndConcatenation) {
    CString a(L"Alpha");
    const bool holds[] = {a == L"Alpha",      L"Alpha" == a,  a != L"alpha",
                          a == CString("Alpha"), a < L"Beta", L"Beta" > a, CString(L"ab") < CString(L"abc")};
    for (size_t i = 0; i < std::size(holds); ++i) EXPECT_TRUE(holds[i]) << "relation " << i;
    // Signs of the three-way comparisons; case-blind order compares
    // lower-case forms, so '_' sorts before letters.
    auto sign = [](int c) { return (c > 0) - (c < 0); };
    const std::pair<int, int> order[] = {
        {sign(a.Compare(L"Alpha")), 0},       {sign(a.Compare(L"Alphab")), -1},     {sign(a.Compare(L"Alph")), 1},
        {sign(a.CompareNoCase(L"aLPHA")), 0}, {sign(a.CompareNoCase(L"ALPHAB")), -1}, {sign(a.CompareNoCase(L"alph")), 1},
        {sign(CString(L"A").CompareNoCase(L"_")), 1}, {sign(CString().Compare(nullptr)), 0},
    };
    ExpectRows(order);

    CString sum = a + L", " + CString(L"Beta") + L'!';
    EXPECT_EQ(W(sum), L"Alpha, Beta!");
    EXPECT_EQ(W(L'<' + a), L"<Alpha");
    // Appending the string to itself reads the old text, not the growing one.
    sum += sum.GetString();
    EXPECT_EQ(W(sum), L"Alpha, Beta!Alpha, Beta!");
    EXPECT_EQ(W(CString(L'-', 3)), L"---");
    EXPECT_TRUE(CString(L'-', -2).IsEmpty());
    EXPECT_TRUE(CString(static_cast<const wchar_t*>(nullptr)).IsEmpty());

    std::wstring plain(a);
    EXPECT_EQ(plain, L"Alpha");
}

TEST(AfxFormat, NumbersAndStringsInTheCLocale) { ExpectCFormatting(); }

TEST(AfxFormat, NumbersIgnoreTheThreadLocale) {
    locale_t comma = CommaLocale();
    if (!comma) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    locale_t old = uselocale(comma);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");  // the locale is really in effect
    ExpectCFormatting();
    EXPECT_EQ(FmtA("%.2f;%g", 0.25, 1.5), "0.25;1.5");
    uselocale(old);
    freelocale(comma);
}

TEST(AfxFormat, NullAndUnknownDirectivesAreSafe) {
    EXPECT_EQ(Fmt(L"[%s]", static_cast<const wchar_t*>(nullptr)), L"[(null)]");
    EXPECT_EQ(Fmt(L"[%S]", static_cast<const char*>(nullptr)), L"[(null)]");
    EXPECT_EQ(FmtA("[%s]", static_cast<const char*>(nullptr)), "[(null)]");
    // An unknown directive stays as text and does not consume an argument.
    EXPECT_EQ(Fmt(L"%y|%d", 5), L"%y|5");
    EXPECT_EQ(Fmt(L"end %"), L"end %");
    EXPECT_EQ(Fmt(L"end %5"), L"end %5");
    int written = 99;
    EXPECT_EQ(Fmt(L"a%nb", &written), L"ab");
    EXPECT_EQ(written, 99);  // %n never writes
    // A precision bounds how much of an unterminated buffer is read.
    const wchar_t unterminated[3] = {L'x', L'y', L'z'};
    EXPECT_EQ(Fmt(L"%.3s", unterminated), L"xyz");
    // Absurd widths are clamped instead of allocating gigabytes.
    std::wstring wide = Fmt(L"%2000000000d", 1);
    EXPECT_LE(wide.size(), 2u << 20);
    EXPECT_EQ(wide.back(), L'1');
    EXPECT_LE(Fmt(L"%.2147483647f", 1.0).size(), 2u << 20);
    CString s;
    s.Format(nullptr);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(AfxFormat, FormatReplacesAndAppendFormatAppends) {
    CString s(L"old");
    s.Format(L"%d", 1);
    EXPECT_EQ(W(s), L"1");
    s.AppendFormat(L"+%d", 2);
    EXPECT_EQ(W(s), L"1+2");
    // Arguments may point into the string being formatted.
    s.Format(L"<%s>", s.GetString());
    EXPECT_EQ(W(s), L"<1+2>");
    s.AppendFormat(L"%s%s", s.GetString(), s.GetString());
    EXPECT_EQ(W(s), L"<1+2><1+2><1+2>");
}
