// The reasons a host hears: each failure a host meets, from a file that is
// not there to a code too long for its symbology, reaches the host's log
// hook as a line that names its cause.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "morvik/core/morvik.h"
#include "morvik/core/runlog.h"
#include "morvik/core/shapelist.h"
#include "morvik/core/vectorfile.h"
#include "morvik/platform/host/recording_host.h"
#include "morvik/shapes/picture.h"
#include "morvik/text/fonts.h"
#include "morvik/text/mycodebar.h"
#include "morvik/text/shxreader.h"
#include "tests/support/shape_support.h"
#include "tests/support/temp_dir.h"
#include "tests/text/text_test_util.h"

namespace {

// A text laid out as the host's text dialog does it, without a question.
int LayOut(int fontType, const std::wstring& font, const std::wstring& text, int codeType = 0) {
    text_test::TextPtr t(new CFonts());
    FONTS_PAR fonts;
    CODEBAR_PAR codebar;
    VARTEXT_PAR var;
    codebar.nCodeType = codeType;
    codebar.fModuleWidth = 0.25f;
    return t->SetFonts(CString(text.c_str()), fontType, CString(font.c_str()), fonts, codebar, var, 1, 0, false);
}

bool Import(const std::wstring& path) {
    CBaseShape* out = nullptr;
    const bool ok = LoadVectorFileCore(path.c_str(), &out, false);
    testsupport::ShapePtr own(out);
    return ok;
}

}  // namespace

TEST(FailureReasons, EachFailureReachesTheHostAsALineNamingItsCause) {
    testsupport::TempDir dir("morvik-reasons");
    text_test::TempRunLog log("reasons");
    CShxShapeReader::SetFontFolder(dir.WPath("shx fonts"));
    auto host = std::make_shared<RecordingHost>();
    const std::shared_ptr<IHostServices> previous = SetHost(host);

    struct Row {
        const char* what;
        std::function<bool()> call;  // whether the operation reported success
        bool succeeds;
        std::vector<std::wstring> needles;  // all of them in one line
        std::wstring box = {};              // in the one message box the operator sees; empty: no box
        bool heard = true;                  // false: no line may hold all the needles
    };
    const auto missing = [&](const char* name) { return dir.WPath(name); };
    const std::wstring qrName = GetCodebarInstance()->GetTypeName(CMyCodebar::kQrCode).GetString();
    // A QR code holds at most 7089 digits (version 40, lowest error
    // correction): one more cannot be encoded.
    const std::wstring digits = [] {
        std::wstring s;
        for (int i = 0; i < 7090; ++i) s += static_cast<wchar_t>(L'0' + (i * 7 + 3) % 10);
        return s;
    }();
    const std::vector<Row> rows = {
        {"DXF", [&] { return Import(missing("lost drawing 7.dxf")); }, false, {L"lost drawing 7.dxf"},
         L"The DXF file cannot be opened"},
        {"Gerber", [&] { return Import(missing("panel-B3.gbr")); }, false, {missing("panel-B3.gbr")},
         L"\u6587\u4ef6\u6253\u5f00\u5931\u8d25"},
        {"SVG", [&] { return Import(missing("logo_v2.svg")); }, false, {missing("logo_v2.svg")}},
        {"PLT", [&] { return Import(missing("plot 19.plt")); }, false, {missing("plot 19.plt"), L"cannot be opened"}},
        {"Illustrator", [&] { return Import(missing("badge.ai")); }, false, {missing("badge.ai"), L"cannot be opened"}},
        {"picture",
         [&] {
             CPicture pic;
             PICTURE_PAR par;
             pic.GetPicture(par);
             par.strFileName = CString(missing("photo 4.png").c_str());
             pic.SetPicture(par);
             return pic.InitPicture() != 0;
         },
         false,
         {missing("photo 4.png"), L"cannot be read"},
         L"The picture file cannot be decoded."},
        {"shape list",
         [&] {
             std::list<CBaseShape*> shapes;
             CVonnSriShapeList list(&shapes);
             return list.LoadList(missing("job 12.orzx").c_str());
         },
         false,
         {missing("job 12.orzx")}},
        // A text whose SHX font is missing fails its layout; the box names the
        // font file, the run log line is the one the layout has always written.
        {"SHX font", [&] { return LayOut(FONT_TYPE_SHX, L"Gone9.shx", L"Ab3") == 1; }, false,
         {L"SetFonts SetSinglelinePoint fail"}, L"Cannot open the font file: " + dir.WPath("shx fonts")},
        {"TrueType font", [&] { return LayOut(FONT_TYPE_TRUETYPE, L"Nowhere Sans 61", L"Kq7") == 1; }, true,
         {L"\"Nowhere Sans 61\"", L"not installed"}},
        // An installed face is no failure, even where it lacks the first character
        // and the layout looks for it in other faces.
        {"installed face", [&] { return LayOut(FONT_TYPE_TRUETYPE, L"DejaVu Sans", L"\u4e2dK7") == 1; }, true,
         {L"not installed"}, {}, false},
        {"QR code", [&] { return LayOut(FONT_TYPE_CODEBAR, qrName, digits, CMyCodebar::kQrCode) == 1; }, false,
         {L"at most 7089"}},
    };
    for (const Row& row : rows) {
        host->ClearRecords();
        EXPECT_EQ(row.call(), row.succeeds) << row.what;
        RunLog::Flush(INFINITE);
        bool named = false;
        for (const RecordedLogLine& line : host->LogLines()) {
            bool all = true;
            for (const std::wstring& needle : row.needles) all = all && line.text.find(needle) != std::wstring::npos;
            named = named || all;
        }
        EXPECT_EQ(named, row.heard) << row.what << ": lines naming " << testing::PrintToString(row.needles);
        const std::vector<RecordedMessageBox> boxes = host->MessageBoxes();
        if (row.box.empty()) {
            EXPECT_TRUE(boxes.empty()) << row.what;
        } else {
            ASSERT_EQ(boxes.size(), 1u) << row.what;
            EXPECT_NE(boxes[0].text.find(row.box), std::wstring::npos) << row.what;
        }
    }
    SetHost(previous);
    CShxShapeReader::SetFontFolder(L"");
}
