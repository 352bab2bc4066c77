#include <gtest/gtest.h>

#include <time.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "morvik/platform/afx/afxmt.h"
#include "morvik/platform/afx/carray.h"
#include "morvik/platform/afx/cobject.h"
#include "morvik/platform/afx/cstring.h"
#include "morvik/platform/afx/ctime.h"
#include "morvik/platform/afx/extension_module.h"
#include "morvik/platform/afx/message_box.h"
#include "morvik/platform/com/hglobal.h"
#include "morvik/platform/com/stream.h"
#include "morvik/platform/com/xmldom.h"
#include "morvik/platform/gdi/dc.h"
#include "morvik/platform/gdi/recording_canvas.h"
#include "morvik/platform/gdiplus/gdiplus.h"
#include "morvik/platform/host/recording_host.h"
#include "tests/platform/picture_files.h"

// A small class tree in which one class's run-time base differs from its
// C++ base, as for shapes that reuse another shape's code.
class TestShape : public CObject {
    DECLARE_SERIAL(TestShape)
public:
    int m_nValue = 1;
};
class TestLine : public TestShape {
    DECLARE_SERIAL(TestLine)
};
class TestSpiral : public TestLine {  // C++ base TestLine, run-time base TestShape
    DECLARE_SERIAL(TestSpiral)
};
class TestAbstractish : public CObject {
    DECLARE_DYNAMIC(TestAbstractish)
};

IMPLEMENT_SERIAL(TestShape, CObject, 1)
IMPLEMENT_SERIAL(TestLine, TestShape, 2)
IMPLEMENT_SERIAL(TestSpiral, TestShape, 3)
IMPLEMENT_DYNAMIC(TestAbstractish, CObject)

TEST(AfxRuntimeClass, DerivationFollowsTheRegisteredBase) {
    TestSpiral spiral;
    TestLine line;
    EXPECT_TRUE(spiral.IsKindOf(RUNTIME_CLASS(TestSpiral)));
    EXPECT_TRUE(spiral.IsKindOf(RUNTIME_CLASS(TestShape)));
    EXPECT_TRUE(spiral.IsKindOf(RUNTIME_CLASS(CObject)));
    // It is a TestLine in C++, but not by its run-time class.
    EXPECT_NE(dynamic_cast<TestLine*>(&spiral), nullptr);
    EXPECT_FALSE(spiral.IsKindOf(RUNTIME_CLASS(TestLine)));
    EXPECT_TRUE(line.IsKindOf(RUNTIME_CLASS(TestShape)));
    EXPECT_FALSE(line.IsKindOf(RUNTIME_CLASS(TestSpiral)));
    EXPECT_FALSE(line.IsKindOf(nullptr));
    EXPECT_EQ(RUNTIME_CLASS(TestSpiral)->m_pBaseClass, RUNTIME_CLASS(TestShape));
    EXPECT_EQ(RUNTIME_CLASS(CObject)->m_pBaseClass, nullptr);

    // Virtual dispatch gives the dynamic class through a base pointer.
    CObject* asObject = &spiral;
    EXPECT_EQ(asObject->GetRuntimeClass(), RUNTIME_CLASS(TestSpiral));
    EXPECT_STREQ(asObject->GetRuntimeClass()->m_lpszClassName, "TestSpiral");
    EXPECT_EQ(RUNTIME_CLASS(TestSpiral)->m_wSchema, 3u);
    EXPECT_TRUE(spiral.IsSerializable());
    TestAbstractish plain;
    EXPECT_FALSE(plain.IsSerializable());
}

TEST(AfxRuntimeClass, CreationByName) {
    EXPECT_EQ(CRuntimeClass::FromName("TestSpiral"), RUNTIME_CLASS(TestSpiral));
    EXPECT_EQ(CRuntimeClass::FromName(L"TestLine"), RUNTIME_CLASS(TestLine));
    EXPECT_EQ(CRuntimeClass::FromName("CObject"), RUNTIME_CLASS(CObject));
    EXPECT_EQ(CRuntimeClass::FromName("NoSuchClass"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName(L"Test\u00C9"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName(static_cast<const char*>(nullptr)), nullptr);

    std::unique_ptr<CObject> made(CRuntimeClass::CreateObject(L"TestSpiral"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRuntimeClass(), RUNTIME_CLASS(TestSpiral));
    auto* spiral = dynamic_cast<TestSpiral*>(made.get());
    ASSERT_NE(spiral, nullptr);
    EXPECT_EQ(spiral->m_nValue, 1);  // constructed, not just allocated

    std::unique_ptr<CObject> line(RUNTIME_CLASS(TestLine)->CreateObject());
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->IsKindOf(RUNTIME_CLASS(TestLine)));

    // Classes without a factory and unknown names give null.
    EXPECT_EQ(RUNTIME_CLASS(TestAbstractish)->CreateObject(), nullptr);
    EXPECT_EQ(CRuntimeClass::CreateObject("CObject"), nullptr);
    EXPECT_EQ(CRuntimeClass::CreateObject("NoSuchClass"), nullptr);
}

TEST(AfxExtensionModule, ChainOwnsItsLibraries) {
    static int anchorA, anchorB;
    auto* hA = reinterpret_cast<HMODULE>(&anchorA);
    auto* hB = reinterpret_cast<HMODULE>(&anchorB);
    AFX_EXTENSION_MODULE a, b;
    ASSERT_TRUE(AfxInitExtensionModule(a, hA));
    ASSERT_TRUE(AfxInitExtensionModule(b, hB));
    EXPECT_TRUE(a.bInitialized);

    const size_t before = AfxGetLibraryChain().size();
    new CDynLinkLibrary(a);
    new CDynLinkLibrary(b);
    new CDynLinkLibrary(a);
    auto chain = AfxGetLibraryChain();
    ASSERT_EQ(chain.size(), before + 3);
    EXPECT_EQ(chain[before], hA);
    EXPECT_EQ(chain[before + 1], hB);

    // Ending module a frees its entries only (LeakSanitizer checks the frees).
    AfxTermExtensionModule(a);
    EXPECT_FALSE(a.bInitialized);
    chain = AfxGetLibraryChain();
    ASSERT_EQ(chain.size(), before + 1);
    EXPECT_EQ(chain[before], hB);

    // A library deleted by hand leaves the chain.
    auto* again = new CDynLinkLibrary(a);
    EXPECT_EQ(AfxGetLibraryChain().size(), before + 2);
    delete again;
    EXPECT_EQ(AfxGetLibraryChain().size(), before + 1);

    AfxTermExtensionModule(b);
    EXPECT_EQ(AfxGetLibraryChain().size(), before);
    // An entry left in the chain is freed at process exit.
    new CDynLinkLibrary(b);
}

TEST(AfxMessageBoxTest, GoesToTheHostWithTheApplicationCaption) {
    auto host = std::make_shared<RecordingHost>();
    host->QueueMessageBoxAnswer(IDCANCEL);
    auto previous = SetHost(host);
    EXPECT_EQ(AfxMessageBox(L"Disk full", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
    AfxMessageBox(nullptr);
    SetHost(previous);
    auto boxes = host->MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    const auto fields = [](const RecordedMessageBox& b) { return std::tie(b.owner, b.text, b.caption, b.type, b.answer); };
    EXPECT_EQ(fields(boxes[0]), std::make_tuple(HWND{}, std::wstring(L"Disk full"), std::wstring(L"Morvik"),
                                                UINT{MB_OKCANCEL | MB_ICONWARNING}, IDCANCEL));
    EXPECT_EQ(fields(boxes[1]), std::make_tuple(HWND{}, std::wstring(), std::wstring(L"Morvik"), UINT{MB_OK}, IDOK));
}

TEST(AfxCriticalSection, OwnerMayEnterAgain) {
    CCriticalSection cs;
    int counter = 0;
    {
        CSingleLock outer(&cs, TRUE);
        CSingleLock inner(&cs, TRUE);  // re-entry on one thread does not deadlock
        EXPECT_TRUE(inner.IsLocked());
        ++counter;
    }
    // Both locks were released: another thread gets in.
    std::thread other([&] {
        CSingleLock lock(&cs, TRUE);
        ++counter;
    });
    other.join();
    EXPECT_EQ(counter, 2);
}

TEST(AfxTime, LocalPartsAndFormat) {
    CTime t(2024, 2, 29, 7, 5, 9);
    ASSERT_NE(t.GetTime(), 0);
    // The parts, and the day of the week: a Thursday, 1 being Sunday.
    EXPECT_EQ((std::vector<int>{t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(), t.GetSecond(),
                                t.GetDayOfWeek()}),
              (std::vector<int>{2024, 2, 29, 7, 5, 9, 5}));
    EXPECT_EQ(CTime(2024, 3, 1, 7, 5, 9).GetTime() - t.GetTime(), 86400);
    EXPECT_STREQ(t.Format(L"%Y-%m-%d %H:%M:%S").GetString(), L"2024-02-29 07:05:09");
    EXPECT_STREQ(t.Format(L"%#d.%#m. %B %A").GetString(), L"29.2. February Thursday");
    EXPECT_STREQ(t.Format(L"%c").GetString(), L"02/29/24 07:05:09");
    EXPECT_TRUE(t.Format(L"").IsEmpty());
    EXPECT_TRUE(t.Format(nullptr).IsEmpty());

    // Dates that do not exist give 0.
    for (const auto& [y, mo, d, h] : {std::array{2023, 2, 29, 0}, {2024, 13, 1, 0}, {2024, 1, 1, 24}, {-5, 1, 1, 0}})
        EXPECT_EQ(CTime(y, mo, d, h, 0, 0).GetTime(), 0) << y << "-" << mo << "-" << d << " " << h;
    // Century years are leap years only when divisible by 400.
    for (int year : {1900, 2000, 2100, 2400}) {
        const bool leap = year % 400 == 0;
        const CTime leapDay(year, 2, 29, 13, 7, 0);
        EXPECT_TRUE(leap ? leapDay.GetMonth() * 100 + leapDay.GetDay() == 229 : leapDay.GetTime() == 0) << year;
        EXPECT_EQ(CTime(year, 3, 1, 13, 7, 0).GetTime() - CTime(year, 2, 28, 13, 7, 0).GetTime(),
                  (leap ? 2 : 1) * 86400)
            << year;
    }

    const int64_t before = CTime::GetCurrentTime().GetTime();
    EXPECT_GT(before, CTime(2020, 1, 1, 0, 0, 0).GetTime());
    EXPECT_TRUE(CTime(5) < CTime(6));
}

TEST(AfxArray, GrowsAndRefusesBadIndexes) {
    CArray<int, int> a;
    a.Add(1);
    a.InsertAt(3, 9);  // past the end: filled up to the index first
    ASSERT_EQ(a.GetSize(), 4);
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(a[3], 9);
    a.RemoveAt(2, 100);
    a.RemoveAt(-1);
    EXPECT_EQ(a.GetSize(), 2);
    EXPECT_THROW(a.GetAt(2), std::out_of_range);
    EXPECT_THROW(a.SetAt(-1, 0), std::out_of_range);
}

namespace {

// The colour of pixel (x, y) of a GDI bitmap as 0xRRGGBB.
uint32_t RgbAt(HBITMAP bitmap, int x, int y) {
    Gdiplus::Bitmap b(bitmap, nullptr);
    Gdiplus::Color c;
    b.GetPixel(x, y, &c);
    return c.GetValue() & 0xFFFFFFu;
}

// A 5 x 2 DIB of bpp bits, top-down or bottom-up, whose table holds `used`
// of its colours (0: all of them), pixel (x, y) at index (3x + y) % 16
// masked to the depth. An 8-bit header that claims run-length data is
// refused.
void ExpectPaletteDib(int bpp, int used, bool bottomUp = false) {
    const int full = 1 << bpp, colours = used != 0 ? used : full, w = 5, h = 2;
    const int stride = (w * bpp + 31) / 32 * 4;
    BITMAPINFOHEADER head = picture_files::DibHeader(w, bottomUp ? h : -h, bpp);
    head.biClrUsed = static_cast<DWORD>(used);
    std::vector<uint8_t> dib(sizeof head + 4 * colours + stride * h, 0);
    std::memcpy(dib.data(), &head, sizeof head);
    auto colour = [](int i) { return static_cast<uint32_t>(0x102030 * (i + 1) + i * i) & 0xFFFFFF; };
    for (int i = 0; i < colours; ++i) {
        const uint32_t c = colour(i);
        const uint8_t quad[4] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0};  // B, G, R
        std::memcpy(dib.data() + sizeof head + 4 * i, quad, 4);
    }
    uint8_t* rows = dib.data() + sizeof head + 4 * colours;
    auto index = [&](int x, int y) { return (3 * x + y) % 16 & (full - 1); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rows[(bottomUp ? h - 1 - y : y) * stride + x * bpp / 8] |= uint8_t(index(x, y) << (8 - bpp - x * bpp % 8));
    auto* info = reinterpret_cast<BITMAPINFO*>(dib.data());
    HBITMAP bitmap = CreateDIBitmap(nullptr, &head, CBM_INIT, rows, info, DIB_RGB_COLORS);
    ASSERT_NE(bitmap, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // An index past the table is black.
            const uint32_t want = index(x, y) < colours ? colour(index(x, y)) : 0;
            EXPECT_EQ(RgbAt(bitmap, x, y), want) << bpp << " bits, " << used << " colours, pixel " << x << "," << y;
        }
    DeleteObject(bitmap);
    head.biCompression = BI_RLE8;
    if (bpp == 8) {
        EXPECT_EQ(CreateDIBitmap(nullptr, &head, CBM_INIT, rows, info, DIB_RGB_COLORS), nullptr);
    }
}

}  // namespace

// The platform layer's less used paths, each row against its own oracle.
TEST(PlatformCorners, LessUsedPathsKeepTheirContracts) {
    const struct {
        const char* name;
        std::function<void()> check;
    } rows[] = {
        {"4-bit DIB, whole and partial tables", [] {
             for (int used : {0, 3, 11}) ExpectPaletteDib(4, used);
         }},
        {"1- and 8-bit tables of every size, either row order", [] {
             for (int used : {0, 1}) ExpectPaletteDib(1, used);
             for (int used : {0, 5}) ExpectPaletteDib(8, used);
             for (int used : {2, 0}) ExpectPaletteDib(8, used, true);
             ExpectPaletteDib(4, 3, true);
         }},
        {"XML text trimmed at both ends", [] {
             const std::string xml = "<a>\r\n\t x <b>y</b>\tz \n</a>";
             IXMLDOMDocument doc;
             VARIANT_BOOL ok = VARIANT_FALSE;
             ASSERT_EQ(doc.loadBuffer(xml.data(), xml.size(), &ok), S_OK);
             IXMLDOMElement root;
             ASSERT_EQ(doc.get_documentElement(root), S_OK);
             CString text;
             ASSERT_EQ(root.get_text(text), S_OK);
             EXPECT_STREQ(text.GetString(), L"x y\tz");
         }},
        {"device sizes rounded to the nearest millimetre", [] {
             for (const auto& [w, h] : {std::pair{1000, 600}, std::pair{97, 301}}) {
                 RecordingCanvas canvas(w, h);
                 CDC dc(&canvas);
                 EXPECT_EQ(dc.GetDeviceCaps(HORZSIZE), static_cast<int>(std::floor(w * 25.4 / 96 + 0.5))) << w;
                 EXPECT_EQ(dc.GetDeviceCaps(VERTSIZE), static_cast<int>(std::floor(h * 25.4 / 96 + 0.5))) << h;
             }
         }},
        {"the local time's month", [] {
             SYSTEMTIME st{};
             GetLocalTime(&st);
             const time_t now = time(nullptr);
             tm local{};
             localtime_r(&now, &local);
             EXPECT_EQ(st.wMonth, local.tm_mon + 1);
             EXPECT_EQ(st.wYear, local.tm_year + 1900);
             EXPECT_EQ(st.wDayOfWeek, local.tm_wday);  // 0 is Sunday
             EXPECT_LE(st.wMilliseconds, 999);
             EXPECT_EQ(CTime(static_cast<int64_t>(now)).GetMonth(), local.tm_mon + 1);
             EXPECT_EQ(CTime(2026, 11, 5, 10, 0, 0).GetMonth(), 11);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.check();
    }
}
