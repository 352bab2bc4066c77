// A host's desk for the tests: a document whose shapes hand their undo
// records to its editing history and notes the calls it hears, a view on
// it, the history itself, and on request a recording host for the desk's
// life. Also the pieces of a variable text. Free of GoogleTest,
// so that the benchmarks can use it too.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morvik/core/morvik.h"
#include "morvik/history/editing_core.h"
#include "morvik/platform/halder/basedoc.h"
#include "morvik/platform/halder/textelement.h"
#include "morvik/platform/host/host_services.h"
#include "morvik/platform/host/recording_host.h"
#include "morvik/text/fonts.h"
#include "morvik/text/mycodebar.h"
#include "morvik/text/vartext.h"

namespace testsupport {

// The recording host of a desk that asks for one. A base of the desk, so
// that it is set before the document exists and reset after its shapes are
// gone.
struct DeskHost {
    explicit DeskHost(bool set) {
        if (set) SetHost(host = std::make_shared<RecordingHost>());
    }
    ~DeskHost() {
        if (host) SetHost(nullptr);
    }
    DeskHost(const DeskHost&) = delete;
    DeskHost& operator=(const DeskHost&) = delete;
    std::shared_ptr<RecordingHost> host;
};

class Desk : public DeskHost, public CBaseDoc {
public:
    // With a recording host, in `host`.
    enum Option : unsigned { kHost = 1 };
    explicit Desk(unsigned options = 0) : DeskHost((options & kHost) != 0) {}

    CBaseView view{this};
    CCore core{this, &view};
    // The centre shapes are flipped about; unset, the middle of the
    // selection frame, as a bare document has it.
    std::optional<tagPOINTF> mirror;

    void AddUndo(CUND_Base* record) override { core.AddUndoItem(record); }
    void GetMirrorCenter(tagPOINTF& centre) override {
        if (mirror) centre = *mirror;
        else CBaseDoc::GetMirrorCenter(centre);
    }
    void OnShapeListChanged() override { Note("list"); }
    void OnShapeParamChanged(CBaseShape* s, int) override { Note("param:" + Name(s)); }
    void OnFillUndone(CBaseShape* s) override { Note("fillundone:" + Name(s)); }

    // What the document heard so far.
    std::vector<std::string> Told() {
        std::lock_guard<std::mutex> lock(m_toldLock);
        return m_told;
    }

    // The shape, listed and drawn in this desk's view.
    template <class T>
    T* Add(T* shape) {
        AddShape(shape);
        shape->SetDocView(this, &view);
        return shape;
    }
    // A listed TrueType text in DejaVu Sans at `at`.
    CFonts* Text(const wchar_t* content, tagPOINTF at = {0, 0}, const wchar_t* caption = nullptr) {
        auto* t = new CFonts();
        t->SetDocView(this, &view);
        t->InitFontsPath(at, CString(content), CString(L"DejaVu Sans"), false);
        if (caption != nullptr) t->SetCaption(CString(caption));
        AddShape(t);
        return t;
    }

private:
    static std::string Name(CBaseShape* s) { return s == nullptr ? "null" : CStringA(s->GetCaption()).GetString(); }
    void Note(std::string what) {
        std::lock_guard<std::mutex> lock(m_toldLock);
        m_told.push_back(std::move(what));
    }
    std::mutex m_toldLock;
    std::vector<std::string> m_told;
};

// A fixed piece of a variable text.
inline std::shared_ptr<TEXT_ELEMENT> Fixed(const wchar_t* text) {
    auto e = std::make_shared<TEXT_ELEMENT>();
    e->m_strText = text;
    return e;
}

// A serial number from `start` by `step`, `width` digits.
inline std::shared_ptr<TEXT_SN_PAR> Serial(int64_t start, int64_t step, int width) {
    auto sn = std::make_shared<TEXT_SN_PAR>();
    sn->nStart = sn->nCurrent = start;
    sn->nStep = step;
    sn->nWidth = width;
    return sn;
}

// Makes the text a barcode of symbology `type` holding `data`: modules
// `module` wide, bars `height` high, its readable text in DejaVu Sans
// shown or not, with the variable pieces of `var`; 1 when it took them.
inline int SetBarcode(CFonts* t, const wchar_t* data, int type, float module, float height, bool show,
                      VARTEXT_PAR var = VARTEXT_PAR()) {
    FONTS_PAR fonts;
    CODEBAR_PAR codebar;
    codebar.nCodeType = type;
    codebar.fModuleWidth = module;
    codebar.fBarHeight = height;
    codebar.bShowText = show ? 1 : 0;
    codebar.strTextFont = L"DejaVu Sans";
    return t->SetFonts(CString(data), 2, GetCodebarInstance()->GetTypeName(type), fonts, codebar, var, 1, 0, false);
}

// Gives the text these elements, its other values kept; 1 when it took them.
inline int SetElements(CFonts* t, std::vector<std::shared_ptr<TEXT_ELEMENT>> elements) {
    TextContent c(t);
    VARTEXT_PAR v;
    v.bEnable = 1;
    v.arrElements = std::move(elements);
    return t->SetFonts(c.text, c.type, c.face, c.fonts, c.codebar, v, 0, 1, false);
}

}  // namespace testsupport
