// Integers written as wide text without the C library's wide formatter: the
// same characters as swprintf and std::to_wstring write, also where a barcode
// error code is described, where a serial number is printed and where a
// filled shape exports its sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <sstream>
#include <string>

#include "morvik/compose/filledshape.h"
#include "morvik/platform/codebar/codebar.h"
#include "morvik/platform/halder/textelement.h"
#include "morvik/platform/win32/wide_number.h"
#include "tests/support/shape_support.h"

namespace {

template <class... A>
std::wstring Printf(const wchar_t* format, A... args) {
    wchar_t buf[160];
    const int n = std::swprintf(buf, std::size(buf), format, args...);
    return n < 0 ? std::wstring(L"<too long>") : std::wstring(buf, static_cast<size_t>(n));
}

TEST(WideNumber, WritesWhatTheCLibraryWrites) {
    using win32::WideNumber;
    const struct {
        long long value;
        int digits;  // asked for; held between 1 and 32
    } rows[] = {{0, 1},          {0, 5},          {7, 1},         {-7, 1},        {-7, 4},
                {42, 2},         {5, 2},          {255, 2},       {123456789, 3}, {-123456789, 12},
                {INT_MIN, 1},    {INT_MAX, 1},    {INT_MIN, 14},  {LLONG_MIN, 1}, {LLONG_MAX, 1},
                {LLONG_MIN, 32}, {-1, 32},        {1000000, 0},   {-3, -5},       {99, 40},
                {0xABCDEF, 1},   {0x8007000F, 8}, {0x1234, 8},    {-0x2A, 3},     {7, 5},
                {-42, 6},        {LLONG_MIN, 21}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.value << " digits " << row.digits);
        const long long v = row.value;
        const int p = std::clamp(row.digits, 1, 32);
        const auto u = static_cast<unsigned long long>(v);
        EXPECT_EQ(WideNumber(v, row.digits).str(), Printf(L"%.*lld", p, v));
        EXPECT_EQ(WideNumber(u, row.digits).str(), Printf(L"%.*llu", p, u));
        EXPECT_EQ(WideNumber::Hex(u, row.digits).str(), Printf(L"%.*llX", p, u));
        EXPECT_EQ(std::wstring(WideNumber(v, row.digits).c_str()), Printf(L"%.*lld", p, v));
        // A serial number: its digits zero-padded to the width, the sign before them.
        TEXT_SN_PAR sn;
        sn.nCurrent = v;
        sn.nWidth = row.digits;
        EXPECT_EQ(sn.GetText(), CString(Printf(L"%.*lld", p, v).c_str()));
        EXPECT_EQ(WideNumber(static_cast<size_t>(u)).str(), std::to_wstring(static_cast<size_t>(u)));
        if (v >= INT_MIN && v <= INT_MAX) {
            const int i = static_cast<int>(v);
            EXPECT_EQ(WideNumber(i).str(), std::to_wstring(i));
            EXPECT_EQ(WideNumber(i, row.digits).str(), Printf(L"%.*d", p, i));
        }
        // A byte as the filled shape's export writes it.
        const auto byte = static_cast<uint8_t>(u);
        EXPECT_EQ(WideNumber(byte, 2).str(), Printf(L"%02d", static_cast<int>(byte)));

        // A code without a text of its own is named by its number, cut to
        // the buffer as the C library cuts it.
        const auto code = static_cast<uint32_t>(u);
        const std::wstring full = code == 0 ? L"No error." : Printf(L"Barcode error 0x%08X.", code);
        for (int size : {100, 20, 1}) {
            wchar_t text[100];
            std::wmemset(text, L'#', 100);
            EXPECT_EQ(BCGetErrorTextW(static_cast<HRESULT>(code), text, size), S_OK);
            EXPECT_EQ(std::wstring(text), full.substr(0, static_cast<size_t>(size - 1))) << size;
        }
    }

    // A filled shape's export: every byte of each set's image as "%02d ".
    CFilledShape fill;
    FILLED_PARS par;
    par.fillParams[1].bEnable = 1;
    par.fillParams[1].fLineSpacing = 0.35f;
    fill.SetParam(par);
    const std::string xml = testsupport::ExportXml(fill);
    for (int set = 0; set < 3; ++set) {
        const std::string open = "<PAR" + std::to_string(set) + " data='";
        const size_t from = xml.find(open), end = xml.find("'></PAR" + std::to_string(set) + ">");
        ASSERT_TRUE(from != std::string::npos && end != std::string::npos && from < end) << set;
        std::istringstream cells(xml.substr(from + open.size(), end - from - open.size()));
        int count = 0;
        for (std::string cell; cells >> cell; ++count) {
            char want[8];
            std::snprintf(want, sizeof want, "%02d", std::stoi(cell));
            EXPECT_EQ(cell, want) << set;
        }
        EXPECT_GT(count, 8) << set;
    }
}

}  // namespace
