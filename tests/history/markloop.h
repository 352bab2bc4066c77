// A marking line as a host runs it: a QR code "SN<serial>|<date>" whose
// text records every piece in its history and checks it for repeats,
// marked one piece per pass through the host's loop (PrepareBeforeMark,
// GetMarkData, CleanupAfterMark). Shared by the marking-loop benchmark and
// the test that checks a shorter run of it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "morvik/core/markdata.h"
#include "morvik/platform/halder/basedoc.h"
#include "morvik/platform/halder/records.h"
#include "morvik/platform/halder/textelement.h"
#include "morvik/text/fonts.h"
#include "morvik/core/morvik.h"
#include "morvik/text/mycodebar.h"
#include "tests/support/desk.h"

namespace markloop {

// The symbology id of QR Code.
constexpr int kQrCode = 58;
// Digits of the serial number.
constexpr int kSerialWidth = 7;

class Line {
public:
    // The serial starts at `start`; the history is the file at `history`.
    Line(const std::string& history, int64_t start) {
        m_text = new CFonts;
        m_text->SetDocView(&m_doc, &m_view);
        m_doc.AddShape(m_text);
        auto serial = testsupport::Serial(start, 1, kSerialWidth);
        // Every number of the width, so a million pieces never wrap.
        serial->nEnd = 9999999;
        VARTEXT_PAR vartext;
        vartext.bEnable = 1;
        vartext.arrElements = {testsupport::Fixed(L"SN"), serial, testsupport::Fixed(L"|"),
                               std::make_shared<TEXT_DATE_PAR>()};
        m_ok = testsupport::SetBarcode(m_text, L"SN", kQrCode, 0.25f, 8.0f, false, vartext) == 1;
        CString path(history.c_str());
        m_text->SetTxtOutPara(1, 0, 1, 0, CTime(), path);
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Whether the text took its code and elements.
    bool Ready() const { return m_ok; }
    // One pass of one piece; true when the piece was marked (and has paths).
    bool Pass() {
        m_text->PrepareBeforeMark(m_control, 0);
        tagMarkDataPar data;
        const bool marked = m_text->GetMarkData(data, &m_control) && !data.arrPaths.empty();
        m_text->CleanupAfterMark(0, 1, m_control);
        return marked;
    }
    CFonts* Text() { return m_text; }

private:
    CBaseDoc m_doc;
    CBaseView m_view{&m_doc};
    tagMarkCtlData m_control;
    CFonts* m_text = nullptr;
    bool m_ok = false;
};

// Resident memory of the process in bytes.
inline long long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace markloop
