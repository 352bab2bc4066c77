// A marking thread beside an editing one: the records a shape may give are
// the states an edit cycle passes through, taken beforehand on one thread;
// every record the marking side then gets must be one of them. Also the
// closed polylines the scenes are made of.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "morvik/core/polyline.h"
#include "morvik/history/undo_records_transform.h"
#include "morvik/shapes/circle.h"
#include "tests/history/text_desk.h"
#include "tests/support/every_kind.h"
#include "tests/support/shape_support.h"

namespace history_test {

// A closed polyline through the points.
inline CPolyLine* Closed(std::vector<tagPOINTF> pts) { return testsupport::PolyOf(std::move(pts), true); }

// A circle, or its arc from `from` to `to` degrees.
inline CCircle* Circle(double x, double y, double r, double from = 0.0, double to = 360.0) {
    auto* c = new CCircle;
    c->SetCircleProperty(x, y, r, from, to, 0);
    return c;
}

// Shapes in a document, the records they need kept alive, and a cycle of
// edits that ends where it started (near enough: see OneOf).
struct Scene {
    Desk desk;
    std::vector<CBaseShape*> shapes;
    std::vector<std::function<void()>> cycle;
    std::vector<std::unique_ptr<CUND_Base>> records;

    CBaseShape* Add(CBaseShape* shape) {
        shapes.push_back(desk.Add(shape));
        return shape;
    }
    // The transform and its record in the history, as a host does it.
    void MoveByCore(CBaseShape* s, float dx, float dy) { Transformed(desk.core, {s}, Edit::Move, {}, dx, dy); }
    void RotateByCore(CBaseShape* s, double angle, tagPOINTF c) { Transformed(desk.core, {s}, Edit::Turn, c, angle); }
    void ZoomByCore(CBaseShape* s, tagPOINTF c, float sx, float sy) {
        Transformed(desk.core, {s}, Edit::Zoom, c, sx, sy);
    }
    void Undo() { desk.core.OnEditUndo(); }
    void Redo() { desk.core.OnEditRedo(); }
    // The record kept, and a cycle that undoes and redoes it.
    void UndoRedo(CUND_Base* record) {
        records.emplace_back(record);
        cycle = {[this, record] { record->OnEditUndo(&desk.core); }, [this, record] { record->OnEditRedo(&desk.core); }};
    }
};

// A scene as a named row of a parameterized test.
struct SceneCase {
    const char* name;
    void (*build)(Scene&);
};
inline void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

// One shape's record: its mark data as numbers, its rectangle, whether it
// is empty or hatched, and whether every outline point lies in the
// rectangle.
struct Record {
    Marks marks;
    Gdiplus::RectF rect;
    bool empty = true;
    bool hatched = false;
    bool inside = true;
};

// The record the shape gives now; with `control`, as a marking loop asks
// for it.
inline Record RecordOf(CBaseShape* shape, bool control = true) {
    Record r;
    tagMarkDataPar par;
    tagMarkCtlData ctl;
    r.marks.push_back(shape->GetMarkData(par, control ? &ctl : nullptr) ? 1 : 0);
    r.rect = par.rect;
    r.empty = par.IsEmpty();
    r.hatched = !par.arrPaths2.empty();
    AppendMarks(r.marks, par);
    // The outlines only: a fill's hatch stays where it was made when a
    // member moves on its own.
    const float slack = 1e-3f;
    for (const tagPathData& path : par.arrPaths)
        for (const auto& line : path.arrPolylines)
            for (const tagPOINTF& p : line)
                r.inside = r.inside && p.x >= r.rect.X - slack && p.x <= r.rect.X + r.rect.Width + slack &&
                           p.y <= r.rect.Y + slack && p.y >= r.rect.Y - r.rect.Height - slack;
    return r;
}

// Whether got is one of the allowed records, within a small tolerance: an
// edit and its undo bring float coordinates back only nearly, and the
// editing thread repeats them many times.
inline bool OneOf(const Record& got, const std::vector<Record>& allowed) {
    auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-3f * (1.0f + std::fabs(b)); };
    for (const Record& want : allowed) {
        const bool rect = near(got.rect.X, want.rect.X) && near(got.rect.Y, want.rect.Y) &&
                          near(got.rect.Width, want.rect.Width) && near(got.rect.Height, want.rect.Height);
        if (rect && MarksDiffer(got.marks, want.marks, 1e-4).empty()) return true;
    }
    return false;
}

// How long a stress run lasts: short in the ordinary run; the
// ThreadSanitizer run asks for longer.
inline int StressMs() {
    int ms = 300;
    if (const char* env = std::getenv("MORVIK_STRESS_MS")) ms = std::clamp(std::atoi(env), 10, 60000);
    return ms;
}

// Runs body on a thread of its own and waits for it at most `limit`: threads
// that wait on each other fail the run with a clear message instead of
// hanging it (they cannot be joined, so the process ends here).
inline void EndsWithin(const char* what, std::chrono::milliseconds limit, std::function<void()> body) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([body = std::move(body), done] {
        body();
        done->set_value();
    }).detach();
    if (ended.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not end within " << limit.count() << " ms: its threads wait on each other";
        std::fflush(stdout);
        std::_Exit(1);
    }
}

// What goes wrong when the marking side records the shapes while an editing
// thread runs the cycle over and over; empty when nothing does. First the
// states, on this thread: every record the cycle passes (a state met again
// is kept once: the sooner the marking side finds its state, the more
// records it takes), which must end where it began and, with `changes`,
// have changed every shape. `fault` says what is wrong with a record
// besides its state (empty when nothing); `beside` runs after each record
// taken beside the editor.
inline std::string RecordsBesideEditing(const std::vector<CBaseShape*>& shapes,
                                        const std::vector<std::function<void()>>& cycle, bool control, bool changes,
                                        const std::function<std::string(CBaseShape*, const Record&)>& fault,
                                        const std::function<void(CBaseShape*)>& beside = nullptr) {
    if (shapes.empty()) return "no shapes";
    std::vector<std::vector<Record>> allowed(shapes.size());
    auto note = [&]() -> std::string {
        for (size_t i = 0; i < shapes.size(); ++i) {
            Record r = RecordOf(shapes[i], control);
            const std::string wrong = fault(shapes[i], r);
            if (!wrong.empty()) return "state of shape " + std::to_string(i) + ": " + wrong;
            if (!OneOf(r, allowed[i])) allowed[i].push_back(std::move(r));
        }
        return {};
    };
    std::string wrong = note();
    for (size_t k = 0; k < cycle.size() && wrong.empty(); ++k) {
        cycle[k]();
        wrong = note();
    }
    for (size_t i = 0; i < shapes.size() && wrong.empty(); ++i) {
        if (changes && allowed[i].size() < 2) wrong = "the cycle changes nothing on shape " + std::to_string(i);
        else if (!OneOf(RecordOf(shapes[i], control), {allowed[i].front()}))
            wrong = "the cycle does not close on shape " + std::to_string(i);
    }
    if (!wrong.empty()) return wrong;

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(StressMs());
    std::atomic<bool> stop{false};
    std::atomic<long> cycles{0};
    std::thread editor([&] {
        while (!stop.load()) {
            for (const auto& step : cycle) step();
            cycles.fetch_add(1);
            if (std::chrono::steady_clock::now() >= until) stop.store(true);
        }
    });
    long records = 0;
    int faults = 0;
    while (!stop.load() || records == 0) {
        for (size_t i = 0; i < shapes.size(); ++i) {
            const Record got = RecordOf(shapes[i], control);
            if (beside) beside(shapes[i]);
            ++records;
            std::string what = fault(shapes[i], got);
            if (what.empty() && !OneOf(got, allowed[i])) what = "no state has it";
            if (!what.empty() && faults++ == 0) wrong = "shape " + std::to_string(i) + ": " + what;
        }
    }
    editor.join();
    if (faults > 0)
        return wrong + " (" + std::to_string(faults) + " of " + std::to_string(records) + " records, " +
               std::to_string(cycles.load()) + " cycles)";
    return cycles.load() > 0 ? std::string() : "no cycle ran";
}

}  // namespace history_test
