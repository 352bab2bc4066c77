// Code-page conversions.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "morvik/core/text_utils.h"
#include "morvik/platform/afx/cstring.h"
#include "morvik/platform/win32/windows.h"

namespace {

// Restores the process ANSI code page after a test that changes it.
struct AcpGuard {
    UINT saved = GetACP();
    ~AcpGuard() { SetACP(saved); }
};

// 中文测试 in GBK.
const std::string kGbkChinese = "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4";
const std::wstring kChinese = L"\u4E2D\u6587\u6D4B\u8BD5";

// A piece of text and its bytes in GBK, Windows-1252 and UTF-8 ("?" for each
// character the code page lacks; an unpaired surrogate or a value past
// Unicode is "?" everywhere).
struct Piece {
    std::wstring wide;
    std::string bytes[3];
};
const Piece kPieces[] = {
    {L"ab", {"ab", "ab", "ab"}},
    {L"7", {"7", "7", "7"}},
    {kChinese, {kGbkChinese, "????", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95"}},
    {L"\u00E9", {"\xA8\xA6", "\xE9", "\xC3\xA9"}},
    {L"\u00C6", {"?", "\xC6", "\xC3\x86"}},
    {L"\U0001F600", {"?", "?", "\xF0\x9F\x98\x80"}},
    {L"\u0E01", {"?", "?", "\xE0\xB8\x81"}},
    {std::wstring(1, static_cast<wchar_t>(0xD800)), {"?", "?", "?"}},
    {std::wstring(1, static_cast<wchar_t>(0x110000)), {"?", "?", "?"}},
};

// Random strings of the pieces (the first longer than one internal
// conversion piece) in each code page, named or as the process's one: the
// bytes are the pieces' bytes, and what the code page holds whole decodes
// back, also through strings. Returns the number of draws that went wrong.
int CodePageDraws(unsigned seed, int draws, bool throughTheProcessCodePage) {
    std::mt19937 rng(seed);
    int wrong = 0;
    for (int draw = 0; draw < draws; ++draw) {
        std::wstring text;
        std::string bytes[3];
        bool whole[3] = {true, true, true};
        for (int k = 0, count = draw == 0 ? 9000 : 1 + static_cast<int>(rng() % 8); k < count; ++k) {
            const Piece& p = kPieces[draw == 0 ? k % 4 : rng() % std::size(kPieces)];
            text += p.wide;
            for (int c = 0; c < 3; ++c)
                bytes[c] += p.bytes[c], whole[c] = whole[c] && p.bytes[c].find('?') == std::string::npos;
        }
        bool ok = WideToUtf8(text) == bytes[2] && (!whole[2] || Utf8ToWide(bytes[2]) == text);
        for (int c = 0; c < 3; ++c) {
            const UINT named = c == 0 ? 936 : c == 1 ? 1252 : CP_UTF8;
            const UINT cp = throughTheProcessCodePage && SetACP(named) ? CP_ACP : named;
            ok = ok && WideToAnsi(text, cp) == bytes[c] && (!whole[c] || AnsiToWide(bytes[c], cp) == text);
            // Strings go through the process's code page both ways.
            ok = ok && (cp != CP_ACP || (std::string(CStringA(CString(text.c_str())).GetString()) == bytes[c] &&
                                         (!whole[c] || std::wstring(CString(bytes[c].c_str()).GetString()) == text)));
        }
        if (!ok) ADD_FAILURE() << "seed " << seed << " draw " << draw;
        wrong += !ok;
    }
    return wrong;
}

TEST(Win32CodePage, PiecesEncodeAndDecodeInEveryCodePageAlsoOnManyThreads) {
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(AnsiToWide(kGbkChinese), kChinese);
    {
        AcpGuard guard;
        EXPECT_EQ(CodePageDraws(11, 150, true), 0);
    }
    // Each thread names its code pages: shared conversion state would mix up results.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) threads.emplace_back([&wrong, t] { wrong += CodePageDraws(100 + t, 60, false); });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Win32CodePage, DefaultCharactersSurrogatePairsAndCodePagesRefused) {
    const std::wstring text = L"a\U0001F600b\u0E01c\u4E2D";
    BOOL used = FALSE;
    char out[16] = {};
    const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out, sizeof out, "*", &used);
    EXPECT_EQ(n, 8);  // a * b * c + two bytes + terminator
    EXPECT_STREQ(out, "a*b*c\xD6\xD0");
    EXPECT_TRUE(used);
    WideCharToMultiByte(CP_ACP, 0, L"abc", -1, out, sizeof out, nullptr, &used);
    EXPECT_FALSE(used);
    // A GBK lead byte followed by a byte that cannot trail it, and a lead
    // byte cut off at the end.
    EXPECT_EQ(AnsiToWide(std::string("A\x81 B\xD6", 5), 936), L"A? B?");
    // A UTF-16 surrogate pair held in a wide string is still the one character.
    const std::wstring pair{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
    EXPECT_EQ(WideToUtf8(pair), "\xF0\x9F\x98\x80");
    EXPECT_EQ(WidePathToUtf8(L"/tmp/\u6570\u636E.orz"), "/tmp/\xE6\x95\xB0\xE6\x8D\xAE.orz");
    EXPECT_EQ(WidePathToUtf8(nullptr), "");

    AcpGuard guard;
    ASSERT_TRUE(SetACP(1252));
    SetLastError(0);
    EXPECT_FALSE(SetACP(4242));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetACP(CP_ACP));
    EXPECT_EQ(GetACP(), 1252u);
}

TEST(Win32CodePage, LengthSemantics) {
    // -1 counts the terminator; 0 output asks for the size.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, nullptr, 0), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\U0001F600", -1, nullptr, 0, nullptr, nullptr), 5);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, kChinese.c_str(), -1, nullptr, 0, nullptr, nullptr), 9);

    wchar_t wbuf[8];
    std::fill(std::begin(wbuf), std::end(wbuf), L'#');
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wbuf, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wbuf, 4), 4);
    EXPECT_STREQ(wbuf, L"abc");
    std::fill(std::begin(wbuf), std::end(wbuf), L'#');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 2, wbuf, 8), 2);
    EXPECT_EQ(wbuf[2], L'#');  // no terminator added for an explicit length

    char buf[9];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(936, 0, kChinese.c_str(), -1, buf, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(WideCharToMultiByte(936, 0, kChinese.c_str(), -1, buf, 9, nullptr, nullptr), 9);
    EXPECT_EQ(std::string(buf), kGbkChinese);

    // Embedded terminators are ordinary characters with explicit lengths.
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(AnsiToWide(withNul), std::wstring(L"a\0b", 3));
    EXPECT_EQ(WideToAnsi(std::wstring(L"a\0b", 3)), withNul);

    // Bad arguments fail with ERROR_INVALID_PARAMETER, never crash.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, wbuf, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wbuf, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 8), 0);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(4242, 0, "abc", -1, wbuf, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

namespace {

// The test's own strict reading of UTF-8: the shortest form of a scalar
// value decodes; any other byte stands for one replacement (0 here).
std::u32string Strict(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
        const unsigned lead = b(0);
        const size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                                      : lead >= 0xF0 && lead < 0xF5   ? 4 : 0;
        char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
        bool ok = n != 0;
        for (size_t k = 1; ok && k < n; ++k) {
            ok = (b(k) & 0xC0) == 0x80;
            c = (c << 6) | (b(k) & 0x3F);
        }
        const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && c >= least[n] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        out += ok ? c : 0;
        i += ok ? n : 1;
    }
    return out;
}

}  // namespace

// Random strings of well-formed characters (up to U+10FFFF), overlong forms,
// encoded surrogates, values past Unicode, stray and missing continuation
// bytes, the bad one first as often as not, then a few fixed strings (a
// stray continuation, an overlong NUL, a lead byte before ASCII, bytes that
// never start a sequence): every decoder gives what the strict reading
// gives, '?' for each byte that is no character, and a well-formed string
// comes back byte for byte.
TEST(Win32CodePage, EveryUtf8DecoderReplacesWhatIsNoCharacter) {
    const std::vector<std::string> pieces = {
        "a", "/", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD",
        "\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xC1\xBF",           // overlong forms of / and DEL
        "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\xA0\xBD\xED\xB8\x80",          // surrogates, a pair among them
        "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\x80", "\xBF", "\xE4\xB8", "\xF0\x9F\x98", "\xFF"};
    using Decoder = std::function<std::wstring(const std::string&)>;
    const std::vector<std::pair<const char*, Decoder>> decoders = {
        {"Utf8ToWide", [](const std::string& s) { return Utf8ToWide(s); }},
        {"AnsiToWide", [](const std::string& s) { return AnsiToWide(s, CP_UTF8); }},
        {"MultiByteToWideChar",
         [](const std::string& s) {
             std::wstring out(s.size() + 1, L'\0');
             const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                                               static_cast<int>(out.size()));
             out.resize(static_cast<size_t>(std::max(n, 0)));
             return out;
         }},
        {"Utf8ToCString", [](const std::string& s) { return std::wstring(Utf8ToCString(s.c_str()).GetString()); }},
    };
    const std::vector<std::string> fixed = {"a\x80z", "\xC0\x80", "\xED\xA0\x80", "x\xE4\xB8", "\xF5\xFF", "a\xC3(b",
                                            "\xF4\x90\x80\x80"};
    std::mt19937 rng(7);
    for (size_t trial = 0; trial < 400 + fixed.size(); ++trial) {
        std::string s;
        const int count = 1 + static_cast<int>(rng() % 5);
        for (int k = 0; trial < 400 && k < count; ++k) s += pieces[rng() % pieces.size()];
        if (trial >= 400) s = fixed[trial - 400];
        const std::u32string want = Strict(s);
        for (const auto& [name, decode] : decoders) {
            const std::wstring got = decode(s);
            SCOPED_TRACE(testing::Message() << name << " trial " << trial);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                const char32_t c = static_cast<char32_t>(got[i]);
                EXPECT_EQ(c, want[i] != 0 ? want[i] : U'?') << i;
            }
            if (want.find(char32_t(0)) == std::u32string::npos) {
                EXPECT_EQ(WideToUtf8(got), s);
            }
        }
    }
}
