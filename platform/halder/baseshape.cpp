#include "morvik/platform/halder/baseshape.h"

#include "morvik/platform/win32/kernel_object.h"
#include "morvik/platform/win32/process_locks.h"
#include "morvik/platform/win32/wide_number.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_set>

#include "morvik/core/geometry.h"
#include "morvik/core/params.h"
#include "morvik/platform/halder/basedoc.h"
#include "morvik/platform/halder/lang.h"

IMPLEMENT_SERIAL(CBaseShape, CObject, 1)

namespace {
constexpr double kPi = 3.14159265358979323846;

// A caption of the default form: the type name up to its first NUL, then the
// running number when withNumber is set; exactly the room it needs (an import
// keeps hundreds of thousands of them).
std::wstring DefaultCaption(const wchar_t* name, int number, bool withNumber) {
    const win32::WideNumber digits(number);
    const std::wstring_view tail = withNumber ? digits.view() : std::wstring_view();
    std::wstring caption;
    caption.reserve(std::wcslen(name) + tail.size());
    caption.assign(name);
    caption.append(tail);
    return caption;
}

// Stamps are only ever compared for equality, so each thread takes them
// from a block of its own: shapes built on several threads at once (a large
// import) then do not all write one shared counter.
uint64_t NextChangeStamp() {
    constexpr uint64_t kBlock = 4096;
    static std::atomic<uint64_t> nextBlock{1};
    thread_local uint64_t next = 0, end = 0;
    if (next == end) {
        next = nextBlock.fetch_add(kBlock, std::memory_order_relaxed);
        end = next + kBlock;
    }
    return next++;
}

// Every type name text ever given, kept for the life of the process: shapes
// refer to them. Never destroyed, so that a shape destroyed late still finds
// its text.
struct TypeNameTexts {
    struct Hash {
        size_t operator()(const CString& s) const {
            return std::hash<std::wstring_view>()(std::wstring_view(s.GetString(), static_cast<size_t>(s.GetLength())));
        }
    };
    std::mutex lock;
    std::unordered_set<CString, Hash> texts;
};

TypeNameTexts& TypeNameRegistry() {
    static TypeNameTexts& registry =
        win32::ProcessWide(win32::ForkRank::kTypeNames, new TypeNameTexts, &TypeNameTexts::lock);
    return registry;
}

const CString* SharedText(const CString& text) {
    TypeNameTexts& registry = TypeNameRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    return &*registry.texts.insert(text).first;
}

// The language table's text of a type-name key, remembered per thread while
// the table does not change: every shape looks its type name up, and the
// table's lock is shared by every thread that makes shapes.
SharedTypeName TypeName(const char* key) {
    CLang* lang = CLang::Instance();
    SharedTypeName name;
    if (key == nullptr) {
        name = lang->GetString(key);
        return name;
    }
    struct Known {
        std::string key;
        uint64_t generation;
        SharedTypeName text;
    };
    thread_local std::vector<Known> known;
    const uint64_t generation = lang->Generation();
    for (Known& k : known) {
        if (std::strcmp(k.key.c_str(), key) == 0) {
            if (k.generation != generation) {
                k.text = lang->GetString(key);
                k.generation = generation;
            }
            return k.text;
        }
    }
    name = lang->GetString(key);
    known.push_back({key, generation, name});
    return name;
}

uint64_t MixStamp(uint64_t h, uint64_t v) {
    // FNV-1a over the eight bytes of v.
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ULL;
    }
    return h;
}
}  // namespace

SharedTypeName::SharedTypeName() {
    static const CString* const empty = SharedText(CString());
    m_text = empty;
}

SharedTypeName& SharedTypeName::operator=(const CString& text) {
    m_text = SharedText(text);
    return *this;
}

CShapeCounter& ShapeCounterOf(CAD_SHAPE_TYPE kind) {
    static CShapeCounter counters[SHAPE_DOCPARAM + 1];
    int k = static_cast<int>(kind);
    if (k < 0 || k > SHAPE_DOCPARAM) {
        k = 0;
    }
    return counters[k];
}

std::vector<CBaseShape*> ShapesWithMembers(const std::vector<CBaseShape*>& roots,
                                           const std::unordered_set<CBaseShape*>* skip) {
    std::vector<CBaseShape*> out;
    std::unordered_set<CBaseShape*> seen;
    std::vector<CBaseShape*> pending(roots.rbegin(), roots.rend());
    while (!pending.empty()) {
        CBaseShape* shape = pending.back();
        pending.pop_back();
        if (shape == nullptr || (skip != nullptr && skip->count(shape) != 0) || !seen.insert(shape).second) {
            continue;
        }
        out.push_back(shape);
        const std::vector<CBaseShape*>& members = shape->GetChildren();
        pending.insert(pending.end(), members.rbegin(), members.rend());
    }
    return out;
}

CBaseShape::CBaseShape() {
    m_changeStamp.store(NextChangeStamp(), std::memory_order_relaxed);
    CoCreateGuid(&m_guid);
}

CBaseShape::CBaseShape(const CBaseShape& other) : SriBase(other) {
    *this = other;
    m_changeStamp.store(NextChangeStamp(), std::memory_order_relaxed);
}

CBaseShape& CBaseShape::operator=(const CBaseShape& other) {
    if (this == &other) {
        return *this;
    }
    SriBase::operator=(other);
    // The event and the mark cache belong to this object alone.
    m_markCache = tagMarkDataPar();
    m_cacheStamp = 0;
    m_changeStamp.store(NextChangeStamp(), std::memory_order_relaxed);
    ShapeAttributes::operator=(other);
    m_wstrCaption = other.m_wstrCaption;
    m_bForce = other.m_bForce.load();
    SetShapeRect(other.ShapeRectCopy());
    m_bRectValid = other.m_bRectValid.load();
    // Children are owned by the concrete container classes, which copy them
    // deeply themselves; a plain copy must not share them.
    m_arrChildren.clear();
    m_arrParts.clear();
    return *this;
}

namespace {

// The events this thread holds and the host calls waiting for the last one
// to go. Plain numbers on the hot path; the list is touched only when a
// call waits.
thread_local int t_heldEvents = 0;
thread_local bool t_callsWaiting = false;
thread_local bool t_runningCalls = false;

// Each call with the shape it is about, if any: a shape destroyed before
// the calls run takes its own with it.
struct WaitingCall {
    const CBaseShape* about;
    std::function<void()> call;
};

std::vector<WaitingCall>& WaitingCalls() {
    thread_local std::vector<WaitingCall> calls;
    return calls;
}

void RunWaitingCalls() {
    if (t_runningCalls) {
        return;  // the loop below takes what a call leaves waiting
    }
    t_runningCalls = true;
    std::vector<WaitingCall>& calls = WaitingCalls();
    // By index: a call that takes and gives back an event may add more.
    for (size_t i = 0; i < calls.size(); ++i) {
        std::function<void()> call = std::move(calls[i].call);
        calls[i].about = nullptr;
        if (!call) continue;
        try {
            call();
        } catch (...) {
            // A host's failure to repaint or tell leaves the shape as it is.
        }
    }
    calls.clear();
    t_callsWaiting = false;
    t_runningCalls = false;
}

}  // namespace

struct CBaseShape::EventRef {
    HANDLE handle;
    std::shared_ptr<win32::Waitable> object;
};

CBaseShape::~CBaseShape() {
    if (t_callsWaiting) {
        // A parent that frees a member while it holds its own event: what
        // the member left waiting about itself goes with it.
        for (WaitingCall& waiting : WaitingCalls()) {
            if (waiting.about == this) {
                waiting.call = nullptr;
                waiting.about = nullptr;
            }
        }
    }
    // Most shapes never get an event: a plain read keeps their destruction
    // free of a locked exchange.
    if (m_event.load(std::memory_order_acquire) == nullptr) {
        return;
    }
    if (EventRef* event = m_event.exchange(nullptr)) {
        CloseHandle(event->handle);
        delete event;
    }
}

// The event, made not signalled when there is none yet: whoever moves the
// lock onto it decides its state then (taken, or set when the lock is free).
// Until the lock word says the event is the lock, nobody else waits for it
// or sets it: its handle is handed out only after that. Two threads may race
// here; the loser closes its own event and both use the winner's. Null when
// no event can be made.
CBaseShape::EventRef* CBaseShape::EventOrNew() const {
    EventRef* ref = m_event.load(std::memory_order_acquire);
    if (ref != nullptr) {
        return ref;
    }
    std::shared_ptr<win32::Waitable> object;
    const HANDLE handle = win32::CreateEventObject(false, false, object);
    if (handle == nullptr) {
        return nullptr;
    }
    auto* made = new (std::nothrow) EventRef{handle, std::move(object)};
    if (made == nullptr) {
        CloseHandle(handle);
        return nullptr;
    }
    if (m_event.compare_exchange_strong(ref, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return made;
    }
    CloseHandle(made->handle);
    delete made;
    return ref;
}

HANDLE CBaseShape::GetMarkEvent() const {
    if (m_lockWord.load(std::memory_order_acquire) == kLockOnEvent) {
        return m_event.load(std::memory_order_acquire)->handle;
    }
    EventRef* event = EventOrNew();
    if (event == nullptr) {
        return nullptr;
    }
    // The lock moves onto the event: a free shape's event is set, a held
    // one's is set by its holder when it lets go.
    uint8_t seen = m_lockWord.load(std::memory_order_acquire);
    while (seen != kLockOnEvent) {
        const uint8_t was = seen;
        if (m_lockWord.compare_exchange_weak(seen, kLockOnEvent, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
            if (was == kLockFree) {
                win32::SetEventObject(*event->object);
            }
            break;
        }
    }
    return event->handle;
}

void CBaseShape::InitShape(CAD_SHAPE_TYPE kind, const char* typeNameKey, CShapeCounter& counter,
                           const wchar_t* captionFormat) {
    m_nKind = kind;
    m_strTypeName = TypeName(typeNameKey);
    m_nCountNum = counter.Take();
    // The two formats every class uses are put together directly: shapes
    // are made by the ten thousand (a text's character fills, an import),
    // and the general formatter costs more than the rest of a shape.
    const bool withNumber = captionFormat != nullptr && std::wcscmp(captionFormat, L"%s%d") == 0;
    if (withNumber || (captionFormat != nullptr && std::wcscmp(captionFormat, L"%s") == 0)) {
        // %s stops at the first NUL, as the formatter does.
        std::wstring caption = DefaultCaption(static_cast<const wchar_t*>(m_strTypeName), m_nCountNum, withNumber);
        m_wstrCaption = caption;
        m_strCaption = CString(std::move(caption));
        return;
    }
    CString caption;
    caption.Format(captionFormat, static_cast<const wchar_t*>(m_strTypeName), m_nCountNum);
    SetCaption(caption);
}

void CBaseShape::InitShapeNamed(CAD_SHAPE_TYPE kind, const char* typeNameKey, CShapeCounter& counter,
                                const CString& caption) {
    m_nKind = kind;
    m_strTypeName = TypeName(typeNameKey);
    m_nCountNum = counter.Take();
    SetCaption(caption);
}

uint64_t CBaseShape::GetDescendantStamp() {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (CBaseShape* child : m_arrChildren) {
        if (child == nullptr) {
            continue;
        }
        h = MixStamp(h, reinterpret_cast<uintptr_t>(child));
        h = MixStamp(h, child->GetChangeStamp());
        if (!child->GetChildren().empty()) {
            h = MixStamp(h, child->GetDescendantStamp());
        }
    }
    return h;
}

bool CBaseShape::MarkFlattenedPath(tagMarkDataPar& out, MarkEnding ending, bool reversed,
                                   void (*keep)(std::vector<tagPOINTF>&)) {
    if (BeginMarkData(out)) {
        return true;
    }
    MarkDataLock lock(this, &out);
    std::vector<tagPOINTF> points;
    GetFlattenPathPoints(points, kMarkTolerance);
    if (keep != nullptr) {
        keep(points);
    }
    const bool ok = !points.empty();
    if (ok) {
        tagPathData path;
        path.nPenIndex = GetPenIndex();
        path.arrPolylines.push_back(std::move(points));
        m_markCache.arrPaths.push_back(std::move(path));
        if (reversed) {
            std::reverse(m_markCache.arrPaths.begin(), m_markCache.arrPaths.end());
            std::reverse(m_markCache.arrPaths2.begin(), m_markCache.arrPaths2.end());
        }
    }
    if (ending == MarkEnding::kLeaveWithRect) {
        return lock.LeaveWithRect(ok);
    }
    if (ok) {
        out = m_markCache;
    }
    return lock.Finish(ok);
}

bool CBaseShape::BeginMarkData(tagMarkDataPar& out) {
    LockShape();
    // A container's cache must not outlive a change of any of its members,
    // however the member was changed (directly, by an undo, by an edit).
    const uint64_t stamp = m_arrChildren.empty() ? 0 : GetDescendantStamp();
    if (m_pView != nullptr && !m_markCache.IsEmpty() && m_bForce == 0 && stamp == m_cacheStamp) {
        out = m_markCache;
        UnlockShape();
        return true;
    }
    SetGetDataForce(false);
    m_cacheStamp = stamp;
    m_markCache = out;
    m_markCache.Clear();
    return false;
}


void CBaseShape::WhenReleased(std::function<void()> call, const CBaseShape* about) {
    if (!call) {
        return;
    }
    if (t_heldEvents == 0 && !t_runningCalls) {
        call();
        return;
    }
    WaitingCalls().push_back({about, std::move(call)});
    t_callsWaiting = true;
}

void CBaseShape::RepaintViewWhenReleased() {
    if (CBaseView* view = m_pView) {
        WhenReleased([view] { view->Invalidate(TRUE); });
    }
}

void CBaseShape::LockShape() {
    const std::thread::id self = std::this_thread::get_id();
    if (m_lockOwner.load(std::memory_order_relaxed) == self) {
        ++m_lockDepth;
        return;
    }
    uint8_t seen = kLockFree;
    if (!m_lockWord.compare_exchange_strong(seen, kLockHeld, std::memory_order_acquire,
                                            std::memory_order_acquire)) {
        WaitForLock(seen);
    }
    m_lockOwner.store(self, std::memory_order_relaxed);
    m_lockDepth = 1;
    ++t_heldEvents;
}

// The lock was not free at first sight (`seen` is what the word said):
// another thread holds it, or it is on the event already. A held word moves
// onto the event, so that this thread can sleep until the holder lets go.
void CBaseShape::WaitForLock(uint8_t seen) {
    for (;;) {
        if (seen == kLockOnEvent) {
            if (win32::WaitEventObject(m_event.load(std::memory_order_acquire)->object) == WAIT_OBJECT_0) {
                return;
            }
            // Out of memory for the wait itself: try again after a pause.
            std::this_thread::yield();
            continue;
        }
        EventRef* event = EventOrNew();
        if (event == nullptr) {
            // No event to sleep on: wait for the word to come free.
            std::this_thread::yield();
            seen = kLockFree;
            if (m_lockWord.compare_exchange_strong(seen, kLockHeld, std::memory_order_acquire,
                                                   std::memory_order_acquire)) {
                return;
            }
            continue;
        }
        const uint8_t was = seen;
        if (m_lockWord.compare_exchange_strong(seen, kLockOnEvent, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
            if (was == kLockFree) {
                return;  // it came free meanwhile: taken, the event stays not signalled
            }
            seen = kLockOnEvent;  // the holder sets the event when it lets go
        }
    }
}

void CBaseShape::UnlockShape() {
    // A release by a thread that does not hold the event (a mark-data guard
    // bound to a shape nobody locked) lets nothing go: not another thread's
    // hold, nor this thread's count of the events it does hold.
    if (!HeldByThisThread()) {
        return;
    }
    if (--m_lockDepth > 0) {
        return;
    }
    m_lockDepth = 0;
    m_lockOwner.store(std::thread::id(), std::memory_order_relaxed);
    uint8_t seen = kLockHeld;
    if (!m_lockWord.compare_exchange_strong(seen, kLockFree, std::memory_order_release,
                                            std::memory_order_acquire)) {
        // The lock moved onto the event while this thread held it.
        win32::SetEventObject(*m_event.load(std::memory_order_acquire)->object);
    }
    if (t_heldEvents > 0 && --t_heldEvents == 0 && t_callsWaiting) {
        RunWaitingCalls();
    }
}

bool CBaseShape::ThreadHoldsAnEvent() { return t_heldEvents > 0; }

void CBaseShape::Serialize(CArchive&) {}
void CBaseShape::AssertValid() const {}
void CBaseShape::Dump(CDumpContext&) const {}

void CBaseShape::Save(bool extended, SriFile* file) {
    const ShapeGuard guard(this);
    DoSave(extended, file);
}
void CBaseShape::Read(bool extended, SriFile* file) {
    const ShapeGuard guard(this);
    DoRead(extended, file);
}
void CBaseShape::DoSave(bool extended, SriFile* file) { SriBase::Save(extended, file); }
void CBaseShape::DoRead(bool extended, SriFile* file) { SriBase::Read(extended, file); }

void CBaseShape::AddAllProp(bool extended) {
    SriBase::AddAllProp(extended);
    AddProp("strBaseCaption", &m_wstrCaption);
    AddProp("guidBase", &m_guid);
    AddProp("guidParent", &m_parentGuid);
    AddProp("nPenIndex", &m_nPenIndex);
    AddProp("nBaseID", &m_nID);
    AddProp("bVisible", &m_bVisible);
    AddProp("bReverseOrder", &m_bReverseOrder);
    AddProp("bLink", &m_bLink);
    AddProp("arrLinkIDs", &m_linkedIDs);
    AddProp("nMirrorFlag", &m_nMirrorFlag);
    AddProp("bZoomAntiX", &m_bZoomAntiX);
    AddProp("bZoomAntiY", &m_bZoomAntiY);
    AddProp("bAntiPath", &m_bAntiPath);
}

// ---- the slots: each takes the shape's event around its body ----------------


void CBaseShape::FreeShapePtr() {
    const ShapeGuard guard(this);
    DoFreeShapePtr();
}

CBaseShape* CBaseShape::ToBezier() {
    const ShapeGuard guard(this);
    return DoToBezier();
}

CBaseShape* CBaseShape::ToPolyLine() {
    const ShapeGuard guard(this);
    return DoToPolyLine();
}

void CBaseShape::SetSubPolyType(int type) {
    const ShapeGuard guard(this);
    DoSetSubPolyType(type);
}

CBaseShape* CBaseShape::Clone() {
    const ShapeGuard guard(this);
    return DoClone();
}

void CBaseShape::FillShape(const FILLED_PARS& par) {
    const ShapeGuard guard(this);
    DoFillShape(par);
}

FILLED_PARS CBaseShape::GetFillParam() {
    const ShapeGuard guard(this);
    return DoGetFillParam();
}

int CBaseShape::SetPen(unsigned char pen) {
    const ShapeGuard guard(this);
    return DoSetPen(pen);
}

int CBaseShape::ExportXmlToBuff(tagXmlBuff& buff) {
    const ShapeGuard guard(this);
    return DoExportXmlToBuff(buff);
}

int CBaseShape::ExportGCodeToBuff(GCodeContext& ctx) {
    const ShapeGuard guard(this);
    return DoExportGCodeToBuff(ctx);
}

int CBaseShape::DrawSlope(CDC* dc, DWORD color, tagPOINTF base, double a, double b) {
    const ShapeGuard guard(this);
    return DoDrawSlope(dc, color, base, a, b);
}

int CBaseShape::DrawReSize(CDC* dc, DWORD color, tagPOINTF base, double sx, double sy) {
    const ShapeGuard guard(this);
    return DoDrawReSize(dc, color, base, sx, sy);
}

int CBaseShape::DrawRotate(CDC* dc, DWORD color, double angle, tagPOINTF centre) {
    const ShapeGuard guard(this);
    return DoDrawRotate(dc, color, angle, centre);
}

int CBaseShape::DrawToGraphics(Gdiplus::Graphics* g, std::vector<tagPenPar>& pens, DWORD color, int mode, float dx, float dy) {
    const ShapeGuard guard(this);
    return DoDrawToGraphics(g, pens, color, mode, dx, dy);
}

int CBaseShape::Draw(CDC* dc, int mode, int a, int b, int c) {
    const ShapeGuard guard(this);
    return DoDraw(dc, mode, a, b, c);
}

int CBaseShape::Draw(CDC* dc, Gdiplus::Graphics* g, DWORD color, int mode, int a, int b, int c, float dx, float dy) {
    const ShapeGuard guard(this);
    return DoDraw(dc, g, color, mode, a, b, c, dx, dy);
}

int CBaseShape::DrawWnd(CCustWnd* wnd, CDC* dc, DWORD color, int mode, int a, float dx, float dy) {
    const ShapeGuard guard(this);
    return DoDrawWnd(wnd, dc, color, mode, a, dx, dy);
}

int CBaseShape::DrawEditPoints(CDC* dc) {
    const ShapeGuard guard(this);
    return DoDrawEditPoints(dc);
}

int CBaseShape::GetEditPoint(std::vector<tagPOINTF>& points) {
    const ShapeGuard guard(this);
    return DoGetEditPoint(points);
}

int CBaseShape::ModifyEditPoint(int index, tagPOINTF point) {
    const ShapeGuard guard(this);
    return DoModifyEditPoint(index, point);
}

int CBaseShape::GetSnapPoint(std::vector<tagPOINTF>& points) {
    const ShapeGuard guard(this);
    return DoGetSnapPoint(points);
}

int CBaseShape::Move(float dx, float dy) {
    const ShapeGuard guard(this);
    const int result = DoMove(dx, dy);
    if (result != kRefused) {
        InvalidateGeometry();
    }
    return result;
}

int CBaseShape::Rotate(double angle, tagPOINTF centre) {
    const ShapeGuard guard(this);
    const int result = DoRotate(angle, centre);
    if (result != kRefused) {
        InvalidateGeometry();
    }
    return result;
}

int CBaseShape::Zoom(tagPOINTF fixed, double sx, double sy) {
    const ShapeGuard guard(this);
    const int result = DoZoom(fixed, sx, sy);
    if (result != kRefused) {
        InvalidateGeometry();
    }
    return result;
}

int CBaseShape::Slope(tagPOINTF fixed, double a, double b) {
    const ShapeGuard guard(this);
    const int result = DoSlope(fixed, a, b);
    if (result != kRefused) {
        InvalidateGeometry();
    }
    return result;
}

int CBaseShape::Mirror(tagPOINTF fixed, int mode) {
    const ShapeGuard guard(this);
    const int result = DoMirror(fixed, mode);
    if (result != kRefused) {
        InvalidateGeometry();
    }
    return result;
}

int CBaseShape::SortPath() {
    const ShapeGuard guard(this);
    return DoSortPath();
}

int CBaseShape::SetSelectFlag(int flag, bool redraw) {
    const ShapeGuard guard(this);
    return DoSetSelectFlag(flag, redraw);
}

int CBaseShape::IsInRect(Gdiplus::RectF& rect) {
    const ShapeGuard guard(this);
    return DoIsInRect(rect);
}

int CBaseShape::IsMe(tagPOINTF point) {
    const ShapeGuard guard(this);
    return DoIsMe(point);
}

int CBaseShape::IsMeNew(tagPOINTF point) {
    const ShapeGuard guard(this);
    return DoIsMeNew(point);
}

int CBaseShape::IsInClientRectF() {
    const ShapeGuard guard(this);
    return DoIsInClientRectF();
}

int CBaseShape::GetRectangle(Gdiplus::RectF& rect) {
    const ShapeGuard guard(this);
    return DoGetRectangle(rect);
}

bool CBaseShape::GetOutRectPath(std::vector<tagPathData>& paths) {
    const ShapeGuard guard(this);
    return DoGetOutRectPath(paths);
}

bool CBaseShape::GetOutLinePath(std::vector<tagPathData>& paths) {
    const ShapeGuard guard(this);
    return DoGetOutLinePath(paths);
}

int CBaseShape::GetArcDegree(double& start, double& sweep) {
    const ShapeGuard guard(this);
    return DoGetArcDegree(start, sweep);
}

int CBaseShape::SetArcDegree(double start, double sweep) {
    const ShapeGuard guard(this);
    return DoSetArcDegree(start, sweep);
}

int CBaseShape::GetCircleProperty(double& x, double& y, double& r) {
    const ShapeGuard guard(this);
    return DoGetCircleProperty(x, y, r);
}

int CBaseShape::SetCircleProperty(double x, double y, double r) {
    const ShapeGuard guard(this);
    return DoSetCircleProperty(x, y, r);
}

int CBaseShape::GetFlattenPathPoints(std::vector<tagPOINTF>& points, float tolerance) {
    const ShapeGuard guard(this);
    return DoGetFlattenPathPoints(points, tolerance);
}

int CBaseShape::GetFlattenPathFirstPoint(tagPOINTF& point) {
    const ShapeGuard guard(this);
    return DoGetFlattenPathFirstPoint(point);
}

int CBaseShape::GetFlattenPathLastPoint(tagPOINTF& point) {
    const ShapeGuard guard(this);
    return DoGetFlattenPathLastPoint(point);
}

bool CBaseShape::GetMarkData(tagMarkDataPar& out, tagMarkCtlData* ctl) {
    const ShapeGuard guard(this);
    return DoGetMarkData(out, ctl);
}

void CBaseShape::SetDocView(CBaseDoc* doc, CBaseView* view) {
    const ShapeGuard guard(this);
    DoSetDocView(doc, view);
}

void CBaseShape::SaveShapeChild(CBaseShape* parent, std::list<CBaseShape*>& out) {
    const ShapeGuard guard(this);
    DoSaveShapeChild(parent, out);
}

int CBaseShape::GetArcPath() {
    const ShapeGuard guard(this);
    return DoGetArcPath();
}

void CBaseShape::SetArcPath(int path) {
    const ShapeGuard guard(this);
    DoSetArcPath(path);
}

Gdiplus::RectF CBaseShape::GetShapeRect() {
    const ShapeGuard guard(this);
    return DoGetShapeRect();
}

int CBaseShape::IsSelectedForRect(Gdiplus::RectF& rect) {
    const ShapeGuard guard(this);
    return DoIsSelectedForRect(rect);
}

int CBaseShape::IsIntersectRect(Gdiplus::RectF& rect) {
    const ShapeGuard guard(this);
    return DoIsIntersectRect(rect);
}

void CBaseShape::UpdatePropsValue() {
    const ShapeGuard guard(this);
    DoUpdatePropsValue();
}

void CBaseShape::PrepareBeforeMark(tagMarkCtlData ctl, int index) {
    const ShapeGuard guard(this);
    DoPrepareBeforeMark(ctl, index);
}

void CBaseShape::CleanupAfterMark(int from, int to, tagMarkCtlData ctl) {
    const ShapeGuard guard(this);
    DoCleanupAfterMark(from, to, ctl);
}

void CBaseShape::ClearMarkBuff() {
    const ShapeGuard guard(this);
    DoClearMarkBuff();
}

// ---- the base bodies ---------------------------------------------------------

void CBaseShape::DoFreeShapePtr() {}
CBaseShape* CBaseShape::DoToBezier() { return nullptr; }
CBaseShape* CBaseShape::DoToPolyLine() { return nullptr; }
void CBaseShape::DoSetSubPolyType(int type) { m_nSubPolyType = type; }

CBaseShape* CBaseShape::DoClone() {
    // Only a plain base shape can copy itself here; a derived class that
    // leaves Clone alone must not come back sliced.
    if (typeid(*this) == typeid(CBaseShape)) {
        return new CBaseShape(*this);
    }
    return nullptr;
}

void CBaseShape::DoFillShape(const FILLED_PARS&) {}
FILLED_PARS CBaseShape::DoGetFillParam() { return FILLED_PARS(); }

int CBaseShape::DoSetPen(unsigned char pen) {
    SetPenIndex(pen);
    return 1;
}

void CBaseShape::SetPenIndex(unsigned char pen) {
    m_nPenIndex = pen;
    InvalidateGeometry();
}

int CBaseShape::DoExportXmlToBuff(tagXmlBuff&) { return 0; }
int CBaseShape::DoExportGCodeToBuff(GCodeContext&) { return 0; }
CAD_SHAPE_TYPE CBaseShape::GetShapeKind() { return m_nKind; }
int CBaseShape::DoDrawSlope(CDC*, DWORD, tagPOINTF, double, double) { return 0; }
int CBaseShape::DoDrawReSize(CDC*, DWORD, tagPOINTF, double, double) { return 0; }
int CBaseShape::DoDrawRotate(CDC*, DWORD, double, tagPOINTF) { return 0; }
int CBaseShape::DoDrawToGraphics(Gdiplus::Graphics*, std::vector<tagPenPar>&, DWORD, int, float, float) { return 0; }
int CBaseShape::DoDraw(CDC*, int, int, int, int) { return 0; }
int CBaseShape::DoDraw(CDC*, Gdiplus::Graphics*, DWORD, int, int, int, int, float, float) { return 0; }
int CBaseShape::DoDrawWnd(CCustWnd*, CDC*, DWORD, int, int, float, float) { return 0; }
int CBaseShape::DoDrawEditPoints(CDC*) { return 0; }
int CBaseShape::DoGetEditPoint(std::vector<tagPOINTF>&) { return 0; }
int CBaseShape::DoModifyEditPoint(int, tagPOINTF) { return 0; }
int CBaseShape::DoGetSnapPoint(std::vector<tagPOINTF>&) { return 0; }

void CBaseShape::InvalidateGeometry() {
    m_bRectValid.store(0, std::memory_order_relaxed);
    m_bForce.store(1, std::memory_order_relaxed);
    m_changeStamp.store(NextChangeStamp(), std::memory_order_relaxed);
}

int CBaseShape::DoMove(float, float) {
    InvalidateGeometry();
    return 1;
}

int CBaseShape::DoRotate(double, tagPOINTF) {
    InvalidateGeometry();
    return 1;
}

int CBaseShape::DoZoom(tagPOINTF fixed, double sx, double sy) {
    NoteZoom(fixed, sx, sy);
    return 1;
}

void CBaseShape::NoteZoom(tagPOINTF fixed, double sx, double sy) {
    if (m_lastZoom == nullptr) {
        m_lastZoom = std::make_unique<ZoomRecord>();
    }
    *m_lastZoom = {fixed, sx, sy};
    // A negative factor flips the shape; the flip state lets parameter
    // changes be replayed in the shape's unflipped frame.
    if (sx < 0) {
        m_bZoomAntiX = !m_bZoomAntiX;
    }
    if (sy < 0) {
        m_bZoomAntiY = !m_bZoomAntiY;
    }
    InvalidateGeometry();
}

int CBaseShape::DoSlope(tagPOINTF, double, double) {
    InvalidateGeometry();
    return 1;
}

int CBaseShape::DoMirror(tagPOINTF, int) {
    InvalidateGeometry();
    return 1;
}

int CBaseShape::DoSortPath() { return 0; }
int CBaseShape::IsSelected() { return m_bSelected; }

int CBaseShape::DoSetSelectFlag(int flag, bool) {
    m_bSelected = flag;
    return 1;
}

int CBaseShape::DoIsInRect(Gdiplus::RectF& rect) {
    Gdiplus::RectF r;
    GetRectangle(r);
    if (r.Width <= 0 && r.Height <= 0) {
        return 0;
    }
    return (r.X >= rect.X && r.X + r.Width <= rect.X + rect.Width && r.Y <= rect.Y &&
            r.Y - r.Height >= rect.Y - rect.Height)
               ? 1
               : 0;
}

int CBaseShape::DoIsMe(tagPOINTF) { return 0; }
int CBaseShape::DoIsMeNew(tagPOINTF point) { return IsMe(point); }
int CBaseShape::DoIsInClientRectF() { return 1; }

int CBaseShape::DoGetRectangle(Gdiplus::RectF& rect) {
    rect = ShapeRectCopy();
    return 1;
}

bool CBaseShape::DoGetOutRectPath(std::vector<tagPathData>& paths) {
    Gdiplus::RectF r;
    GetRectangle(r);
    tagPathData pd;
    pd.nPenIndex = GetPenIndex();
    pd.arrPolylines.push_back({{r.X, r.Y},
                               {r.X + r.Width, r.Y},
                               {r.X + r.Width, r.Y - r.Height},
                               {r.X, r.Y - r.Height},
                               {r.X, r.Y}});
    paths.push_back(std::move(pd));
    return true;
}

bool CBaseShape::DoGetOutLinePath(std::vector<tagPathData>&) { return false; }
int CBaseShape::DoGetArcDegree(double&, double&) { return 0; }
int CBaseShape::DoSetArcDegree(double, double) { return 0; }
int CBaseShape::DoGetCircleProperty(double&, double&, double&) { return 0; }
int CBaseShape::DoSetCircleProperty(double, double, double) { return 0; }
int CBaseShape::DoGetFlattenPathPoints(std::vector<tagPOINTF>&, float) { return 0; }

int CBaseShape::DoGetFlattenPathFirstPoint(tagPOINTF& point) {
    std::vector<tagPOINTF> pts;
    GetFlattenPathPoints(pts, 0.25f);
    if (pts.empty()) {
        return 0;
    }
    point = pts.front();
    return 1;
}

int CBaseShape::DoGetFlattenPathLastPoint(tagPOINTF& point) {
    std::vector<tagPOINTF> pts;
    GetFlattenPathPoints(pts, 0.25f);
    if (pts.empty()) {
        return 0;
    }
    point = pts.back();
    return 1;
}

double CBaseShape::GetAngleFrom2Point(tagPOINTF p, tagPOINTF c) { return Angle2P(c, p); }

bool CBaseShape::DoGetMarkData(tagMarkDataPar& out, tagMarkCtlData*) {
    // A plain base shape has nothing to mark: hand back its (empty) cache.
    out = m_markCache;
    return false;
}

void CBaseShape::SetGetDataForce(bool force) {
    m_bForce = force ? 1 : 0;
    if (force) {
        m_changeStamp.store(NextChangeStamp(), std::memory_order_relaxed);
    }
}

void CBaseShape::DoSetDocView(CBaseDoc* doc, CBaseView* view) {
    m_pDoc = doc;
    m_pView = view;
}

void CBaseShape::DoSaveShapeChild(CBaseShape* parent, std::list<CBaseShape*>& out) {
    // The shape adds itself, carrying its parent's GUID (none at top level),
    // so a reader can adopt it when it meets the parent. Containers add their
    // children first, each with the container as parent.
    m_parentGuid = parent != nullptr ? parent->GetBaseID() : GUID_NULL;
    out.push_back(this);
}

CBaseDoc* CBaseShape::GetShapeDoc() { return m_pDoc; }
CBaseView* CBaseShape::GetShapeView() { return m_pView; }
unsigned char CBaseShape::GetPenIndex() const { return m_nPenIndex; }
int CBaseShape::DoGetArcPath() { return 0; }
void CBaseShape::DoSetArcPath(int) {}
void CBaseShape::AllDelCountNum() { ShapeCounterOf(m_nKind).Reset(); }

Gdiplus::RectF CBaseShape::DoGetShapeRect() { return ShapeRectCopy(); }

int CBaseShape::DoIsSelectedForRect(Gdiplus::RectF& rect) { return IsInRect(rect); }

int CBaseShape::DoIsIntersectRect(Gdiplus::RectF& rect) {
    Gdiplus::RectF r;
    GetRectangle(r);
    return RectsIntersect(r, rect) ? 1 : 0;
}

void CBaseShape::DoUpdatePropsValue() { m_wstrCaption = static_cast<const wchar_t*>(m_strCaption); }
void CBaseShape::DoPrepareBeforeMark(tagMarkCtlData, int) {}
void CBaseShape::DoCleanupAfterMark(int, int, tagMarkCtlData) {}

void CBaseShape::DoClearMarkBuff() { m_markCache.Clear(); }

void CBaseShape::Renumber(int number) {
    if (number == m_nCountNum) {
        return;
    }
    // Whether the caption is the type name and the current number, compared
    // in place: a large import renumbers every shape it made.
    const std::wstring_view name(static_cast<const wchar_t*>(m_strTypeName));
    const win32::WideNumber digits(m_nCountNum);
    const std::wstring_view current = digits.view();
    const std::wstring_view caption(m_wstrCaption);
    if (caption.size() == name.size() + current.size() && caption.substr(0, name.size()) == name &&
        caption.substr(name.size()) == current) {
        std::wstring renamed = DefaultCaption(name.data(), number, true);
        m_wstrCaption = renamed;
        m_strCaption = CString(std::move(renamed));
    }
    m_nCountNum = number;
}

void CBaseShape::SetCaption(const CString& caption) {
    m_strCaption = caption;
    m_wstrCaption = static_cast<const wchar_t*>(caption);
}

void CBaseShape::KeepMarkingOf(const CBaseShape& src) {
    m_nPenIndex = src.m_nPenIndex;
    m_fSmoothRatio = src.m_fSmoothRatio;
    m_bReverseOrder = src.m_bReverseOrder;
}

void CBaseShape::SetSmoothRatio(float ratio) {
    if (ratio > 0 && std::isfinite(ratio)) {
        m_fSmoothRatio = ratio;
    }
}

COLORREF CBaseShape::GetPenColor(int pen) {
    int index = pen < 0 ? static_cast<int>(m_nPenIndex) : pen;
    return CBaseFrame::GetPenColorOf(index);
}

Gdiplus::RectF CBaseShape::GetStartRectInPoint(Gdiplus::PointF point) {
    const float half = 3.0f;
    return Gdiplus::RectF(point.X - half, point.Y - half, 2 * half, 2 * half);
}

// ---- static point functions ------------------------------------------------

CBaseShape::PointRotator::PointRotator(tagPOINTF centre, double angle) : m_centre(centre) {
    const double rad = angle * kPi / 180.0;
    m_cos = std::cos(rad);
    m_sin = std::sin(rad);
}

tagPOINTF CBaseShape::PointfRotate(tagPOINTF p, tagPOINTF centre, double angle) {
    // Callers turning many points one at a time by one angle: the sine and
    // cosine of the last angle (the same bits) are kept for the next point.
    struct Turn {
        uint64_t bits = 0;
        double c = 1.0;
        double s = 0.0;
    };
    thread_local Turn last;
    const uint64_t bits = std::bit_cast<uint64_t>(angle);
    if (bits != last.bits) {
        const double rad = angle * kPi / 180.0;
        last.c = std::cos(rad);
        last.s = std::sin(rad);
        last.bits = bits;
    }
    return PointRotator::Turn(p, centre, last.c, last.s);
}

tagPOINTF CBaseShape::PointfZoom(tagPOINTF p, double sx, double sy, tagPOINTF fixed) {
    return {static_cast<float>(fixed.x + (static_cast<double>(p.x) - fixed.x) * sx),
            static_cast<float>(fixed.y + (static_cast<double>(p.y) - fixed.y) * sy)};
}

tagPOINTF CBaseShape::PointfSlope(tagPOINTF p, double a, double b, tagPOINTF fixed) {
    double dx = static_cast<double>(p.x) - fixed.x;
    double dy = static_cast<double>(p.y) - fixed.y;
    return {static_cast<float>(p.x - dy * std::tan(a)), static_cast<float>(p.y - dx * std::tan(b))};
}

tagPOINTF CBaseShape::PointfMirrorX(tagPOINTF p, tagPOINTF fixed) { return {2 * fixed.x - p.x, p.y}; }
tagPOINTF CBaseShape::PointfMirrorY(tagPOINTF p, tagPOINTF fixed) { return {p.x, 2 * fixed.y - p.y}; }
tagPOINTF CBaseShape::PointfMirrorXY(tagPOINTF p, tagPOINTF fixed) { return {2 * fixed.x - p.x, 2 * fixed.y - p.y}; }

tagPOINTF CBaseShape::PointfMirror(tagPOINTF p, tagPOINTF fixed, int mode) {
    switch (mode) {
        case 1:
            return PointfMirrorX(p, fixed);
        case 2:
            return PointfMirrorY(p, fixed);
        case 3:
            return PointfMirrorXY(p, fixed);
        default:
            return p;
    }
}

tagPOINTF CBaseShape::CenterPoint(const Gdiplus::RectF& rect) {
    return {rect.X + rect.Width / 2, rect.Y - rect.Height / 2};
}

tagPOINTF CBaseShape::GetMidPointF(tagPOINTF a, tagPOINTF b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

double CBaseShape::GetSlope(tagPOINTF a, tagPOINTF b) {
    double dx = static_cast<double>(b.x) - a.x;
    double dy = static_cast<double>(b.y) - a.y;
    if (dx == 0) {
        return dy >= 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    }
    return dy / dx;
}

double CBaseShape::Angle2P(tagPOINTF a, tagPOINTF b) {
    double deg = std::atan2(static_cast<double>(b.y) - a.y, static_cast<double>(b.x) - a.x) * 180.0 / kPi;
    if (deg < 0) {
        deg += 360.0;
    }
    if (deg >= 360.0) {
        deg -= 360.0;
    }
    return deg;
}

Gdiplus::RectF CBaseShape::CalculateRectangle(const std::vector<tagPOINTF>& points) {
    if (points.empty()) {
        return Gdiplus::RectF();
    }
    float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (const tagPOINTF& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return Gdiplus::RectF(minX, maxY, maxX - minX, maxY - minY);
}

bool CBaseShape::GetCircleParamerFrom3P(tagPOINTF p1, tagPOINTF p2, tagPOINTF p3, tagPOINTF& centre,
                                        double& radius) {
    double ax = p1.x, ay = p1.y, bx = p2.x, by = p2.y, cx = p3.x, cy = p3.y;
    double d = 2.0 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    double scale = std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by), std::fabs(cx),
                             std::fabs(cy), 1.0});
    // Collinear (or coincident) points: no circle passes through them.
    if (std::fabs(d) <= 1e-12 * scale * scale) {
        return false;
    }
    double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    double ux = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
    double uy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
    centre = {static_cast<float>(ux), static_cast<float>(uy)};
    radius = std::hypot(ax - ux, ay - uy);
    return true;
}
