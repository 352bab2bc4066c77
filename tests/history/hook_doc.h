// A document whose every hook (its own, its view's, the host services' and
// the main frame's) probes whether the shapes it watches are free for
// another thread: a host that repaints or answers on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "morvik/history/editing_core.h"
#include "morvik/platform/gdi/dc.h"
#include "morvik/platform/gdi/recording_canvas.h"
#include "morvik/platform/halder/basedoc.h"
#include "morvik/platform/host/recording_host.h"
#include "tests/support/shape_support.h"
#include "tests/support/temp_dir.h"

namespace history_test {

// A host that repaints or answers on another thread finds the shapes free:
// every hook, from inside the call, draws and flattens the watched shapes on
// the calling thread, then has a thread of its own draw and read each of
// them, and waits (two seconds, never for good) until that thread had each
// shape's event.
struct Probe {
    std::vector<CBaseShape*> shapes;
    int calls = 0;
    int free = 0;
    std::vector<std::thread> late;  // probes still waiting when the hook ended
    Probe() = default;
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    ~Probe() {
        for (std::thread& t : late) t.join();
    }
    void Check() {
        if (shapes.empty()) return;
        ++calls;
        {
            RecordingCanvas canvas;
            CDC dc(&canvas);
            for (CBaseShape* s : shapes) {
                s->Draw(&dc, 0, 0, 0, 0);
                testsupport::Flattened(*s, 0.1f);
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread t([list = shapes, done] {
            RecordingCanvas canvas;
            CDC dc(&canvas);
            for (CBaseShape* s : list) {
                const CBaseShape::ShapeGuard guard(s);
                Gdiplus::RectF r;
                s->GetRectangle(r);
                s->Draw(&dc, 0, 0, 0, 0);
            }
            done->store(true);
        });
        for (int i = 0; i < 400 && !done->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        free += done->load() ? 1 : 0;
        late.push_back(std::move(t));
    }
};

// Every callback a document, its view, the host services and the main frame
// offer runs the probe.
struct HookDoc : CBaseDoc {
    struct View : CBaseView {
        using CBaseView::CBaseView;
        Probe& P() { return static_cast<HookDoc*>(GetDocument())->probe; }
        void Invalidate(BOOL) override { P().Check(); }
        void RedrawWindow() override { P().Check(); }
    };
    struct Host : RecordingHost {
        Probe* probe;
        explicit Host(Probe* p) : probe(p) {}
        int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) override {
            probe->Check();
            return RecordingHost::MessageBox(owner, text, caption, type);
        }
        BOOL PostMessage(HWND wnd, UINT msg, WPARAM w, LPARAM l) override {
            probe->Check();
            return RecordingHost::PostMessage(wnd, msg, w, l);
        }
        LRESULT SendMessage(HWND wnd, UINT msg, WPARAM w, LPARAM l) override {
            probe->Check();
            return RecordingHost::SendMessage(wnd, msg, w, l);
        }
    };
    struct Frame : CBaseFrame {
        Probe* probe = nullptr;
        BOOL RefreshPanels(BOOL) override {
            probe->Check();
            return TRUE;
        }
    };
    Probe probe;
    View view{this};
    CCore core{this, &view};
    testsupport::TempDir dir{"morvik-hook"};
    HookDoc() {
        m_hNotifyWnd[0] = m_hNotifyWnd[1] = reinterpret_cast<HWND>(0x46F);
        view.SetZoom(4.0f);
        view.SetOrigin({-60, 60});
        view.SetClientSize(480, 480);
    }
    void InvalidateRectF(const Gdiplus::RectF&) override { probe.Check(); }
    void AddUndo(CUND_Base* record) override {
        probe.Check();
        core.AddUndoItem(record);
    }
    void SetModifiedFlag(BOOL modified) override {
        probe.Check();
        CBaseDoc::SetModifiedFlag(modified);
    }
    void OnShapeListChanged() override { probe.Check(); }
    void OnShapeParamChanged(CBaseShape*, int) override { probe.Check(); }
    void OnShapeGeometryChanged(CBaseShape*) override { probe.Check(); }
    void OnFillUndone(CBaseShape*) override { probe.Check(); }
    void GetMirrorCenter(tagPOINTF& centre) override {
        probe.Check();
        centre = {1.5f, -2.25f};
    }
    void GetSelectRect(Gdiplus::RectF& rect) override {
        probe.Check();
        CBaseDoc::GetSelectRect(rect);
    }
    void SetSelectRect(Gdiplus::RectF rect) override {
        probe.Check();
        CBaseDoc::SetSelectRect(rect);
    }
};

}  // namespace history_test
