// CBaseShape: the base of every drawing and marking object. It carries the
// identity of a shape (GUID, caption, kind, pen), its lock and mark-data cache,
// the 70-slot virtual interface with the base behaviour of each slot, and the
// static point functions that every shape's transforms use.
#pragma once

#include "morvik/platform/afx/morvik_api.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <thread>
#include <unordered_set>
#include <vector>

#include "morvik/platform/afx/cobject.h"
#include "morvik/platform/afx/cstring.h"
#include "morvik/core/markdata.h"
#include "morvik/platform/gdiplus/gdiplus_types.h"
#include "morvik/platform/halder/halder_types.h"
#include "morvik/platform/halder/sribase.h"
#include "morvik/platform/win32/windows.h"

class CDC;
class CCustWnd;
class CBaseDoc;
class CBaseView;
class SriFile;
struct tagPenPar;
struct tagMarkCtlData;
struct FILLED_PARS;
struct tagXmlBuff;
struct GCodeContext;
namespace Gdiplus {
class Graphics;
class Pen;
}  // namespace Gdiplus

enum CAD_SHAPE_TYPE : int32_t {
    SHAPE_NONE = 0,
    SHAPE_POLYLINE = 3,
    SHAPE_CIRCLE = 4,
    SHAPE_ELLIPSEARC = 5,
    SHAPE_RECTANGLE = 6,
    SHAPE_BEZIER = 7,
    SHAPE_POLYGON = 8,
    SHAPE_POINTS = 9,
    SHAPE_DELAYEDTIMER = 10,
    SHAPE_GROUP = 11,
    SHAPE_COMBINE = 12,
    SHAPE_FONTS = 13,
    SHAPE_PICTURE = 14,
    SHAPE_FILLED = 15,
    SHAPE_SCREWLINE = 16,
    SHAPE_INPUT = 17,
    SHAPE_OUTPUT = 18,
    SHAPE_ENCODERDISTANCE = 19,
    SHAPE_EXEAXI = 20,
    SHAPE_DOCPARAM = 21,
};

// The running-number counter of one shape class: taken and incremented as one
// step, since shapes of one class are built on several threads at once.
class MORVIK_API CShapeCounter {
public:
    int Take() { return m_next.fetch_add(1); }
    void GiveBack() { m_next.fetch_sub(1); }
    void Reset() { m_next.store(1); }
    int Peek() const { return m_next.load(); }

private:
    std::atomic<int> m_next{1};
};

// A shape's type name. Shapes carry one of a few texts, by the hundred
// thousand: each text is kept once, and a shape holds it by reference. It
// reads as the CString it holds; assigning a CString shares its text.
class MORVIK_API SharedTypeName {
public:
    SharedTypeName();
    SharedTypeName& operator=(const CString& text);
    operator const CString&() const { return *m_text; }
    operator const wchar_t*() const { return m_text->GetString(); }
    const CString& Get() const { return *m_text; }
    const wchar_t* GetString() const { return m_text->GetString(); }

private:
    const CString* m_text;
};

// What a shape is and how it shows and marks, each field listed here once:
// a copy of a shape takes them whole (its identity and document links too:
// a Clone starts from a new shape instead and takes what it keeps by name).
struct ShapeAttributes {
    // The plain fields first, the two that own memory last (beside the
    // shape's own, see CBaseShape's fields), narrow before wide: a text
    // makes a shape per character, so the padding counts.
    CAD_SHAPE_TYPE m_nKind = SHAPE_NONE;
    uint32_t m_nID = 0;
    int m_nCountNum = 0;
    int m_bSelected = 0;
    int m_nMirrorFlag = 0;
    int m_nSubPolyType = 0;
    float m_fSmoothRatio = 0.01f;
    unsigned char m_nPenIndex = 0;
    bool m_bVisible = true;
    uint8_t m_bReverseOrder = 0;
    bool m_bLink = false;
    bool m_bCloneElements = false;
    bool m_bZoomAntiX = false;
    bool m_bZoomAntiY = false;
    bool m_bAntiPath = false;
    CBaseDoc* m_pDoc = nullptr;
    CBaseView* m_pView = nullptr;
    SharedTypeName m_strTypeName;
    GUID m_guid{};
    GUID m_parentGuid{};
    double m_dPickDistance = 5.0;  // device pixels
    CString m_strCaption;
    std::vector<GUID> m_linkedIDs;
};

class MORVIK_API CBaseShape : public SriBase, protected ShapeAttributes {
    DECLARE_SERIAL(CBaseShape)

public:
    // The result of a transform or setter that changes nothing because its
    // numbers are unusable (not finite, or a result that would overflow).
    // No successful transform returns it; success is 0 for most kinds and 1
    // for some (a text's Move, the base class's transforms), so callers
    // compare with kRefused.
    static constexpr int kRefused = -1;

    CBaseShape();
    // A copy is a new object: it keeps the copied attributes and identity but
    // gets its own signalled event and an empty mark cache.
    CBaseShape(const CBaseShape& other);
    CBaseShape& operator=(const CBaseShape& other);
    ~CBaseShape() override;  // slot 1

    // ---- slots 2 to 4: CObject's, empty here -------------------------------
    void Serialize(CArchive& ar) override;
    void AssertValid() const override;
    void Dump(CDumpContext& dc) const override;

    // ---- slots 5 to 7: persistence ----------------------------------------
    void Save(bool extended, SriFile* file) final;
    void Read(bool extended, SriFile* file) final;
    void AddAllProp(bool extended) override;

    // ---- slots 8 to 69 ----------------------------------------------------
    // Every slot that reads or changes the shape takes the shape's event here
    // and runs its body (the protected Do... of the same name) while holding
    // it, so a marking thread sees a shape wholly before or wholly after any
    // operation. A class overrides the body, never the slot (the slots are
    // final). The thread that holds the event may call any slot again: a
    // re-entry only counts.
    // A transform body answers kRefused when it changes nothing; any other
    // answer marks the geometry stale (InvalidateGeometry) before the event
    // goes back.
    virtual void FreeShapePtr() final;                                   // 8
    virtual CBaseShape* ToBezier() final;                                // 9
    virtual CBaseShape* ToPolyLine() final;                              // 10
    virtual void SetSubPolyType(int type) final;                         // 11
    virtual CBaseShape* Clone() final;                                   // 12
    virtual void FillShape(const FILLED_PARS& par) final;                // 13
    virtual FILLED_PARS GetFillParam() final;                            // 14
    virtual int SetPen(unsigned char pen) final;                         // 15
    virtual int ExportXmlToBuff(tagXmlBuff& buff) final;                 // 16
    virtual int ExportGCodeToBuff(GCodeContext& ctx) final;              // 17
    virtual CAD_SHAPE_TYPE GetShapeKind();                         // 18
    virtual int DrawSlope(CDC* dc, DWORD color, tagPOINTF base, double a, double b) final;      // 19
    virtual int DrawReSize(CDC* dc, DWORD color, tagPOINTF base, double sx, double sy) final;   // 20
    virtual int DrawRotate(CDC* dc, DWORD color, double angle, tagPOINTF centre) final;         // 21
    virtual int DrawToGraphics(Gdiplus::Graphics* g, std::vector<tagPenPar>& pens, DWORD color, int mode,
                               float dx, float dy) final;                                        // 22
    virtual int Draw(CDC* dc, int mode, int a, int b, int c) final;                             // 23
    virtual int Draw(CDC* dc, Gdiplus::Graphics* g, DWORD color, int mode, int a, int b, int c, float dx,
                     float dy) final;                                                            // 24
    virtual int DrawWnd(CCustWnd* wnd, CDC* dc, DWORD color, int mode, int a, float dx, float dy) final;  // 25
    virtual int DrawEditPoints(CDC* dc) final;                                                   // 26
    virtual int GetEditPoint(std::vector<tagPOINTF>& points) final;                              // 27
    virtual int ModifyEditPoint(int index, tagPOINTF point) final;                               // 28
    virtual int GetSnapPoint(std::vector<tagPOINTF>& points) final;                              // 29
    virtual int Move(float dx, float dy) final;                                                  // 30
    virtual int Rotate(double angle, tagPOINTF centre) final;                                    // 31
    virtual int Zoom(tagPOINTF fixed, double sx, double sy) final;                               // 32
    virtual int Slope(tagPOINTF fixed, double a, double b) final;                                // 33
    virtual int Mirror(tagPOINTF fixed, int mode) final;                                         // 34
    virtual int SortPath() final;                                                                // 35
    virtual int IsSelected();                                                              // 36
    virtual int SetSelectFlag(int flag, bool redraw) final;                                      // 37
    virtual int IsInRect(Gdiplus::RectF& rect) final;                                            // 38
    virtual int IsMe(tagPOINTF point) final;                                                     // 39
    virtual int IsMeNew(tagPOINTF point) final;                                                  // 40
    virtual int IsInClientRectF() final;                                                         // 41
    virtual int GetRectangle(Gdiplus::RectF& rect) final;                                        // 42
    virtual bool GetOutRectPath(std::vector<tagPathData>& paths) final;                          // 43
    virtual bool GetOutLinePath(std::vector<tagPathData>& paths) final;                          // 44
    virtual int GetArcDegree(double& start, double& sweep) final;                                // 45
    virtual int SetArcDegree(double start, double sweep) final;                                  // 46
    virtual int GetCircleProperty(double& x, double& y, double& r) final;                        // 47
    virtual int SetCircleProperty(double x, double y, double r) final;                           // 48
    virtual int GetFlattenPathPoints(std::vector<tagPOINTF>& points, float tolerance) final;     // 49
    virtual int GetFlattenPathFirstPoint(tagPOINTF& point) final;                                // 50
    virtual int GetFlattenPathLastPoint(tagPOINTF& point) final;                                 // 51
    virtual double GetAngleFrom2Point(tagPOINTF p, tagPOINTF c);                           // 52
    virtual bool GetMarkData(tagMarkDataPar& out, tagMarkCtlData* ctl) final;                    // 53
    virtual void SetGetDataForce(bool force);                                              // 54
    virtual void SetDocView(CBaseDoc* doc, CBaseView* view) final;                               // 55
    // Adds the shape (after its children, for containers) to the list, with
    // its parent GUID set from parent (null: top level).
    virtual void SaveShapeChild(CBaseShape* parent, std::list<CBaseShape*>& out) final;          // 56
    virtual CBaseDoc* GetShapeDoc();                                                       // 57
    virtual CBaseView* GetShapeView();                                                     // 58
    virtual unsigned char GetPenIndex() const;                                             // 59
    virtual int GetArcPath() final;                                                              // 60
    virtual void SetArcPath(int path) final;                                                     // 61
    virtual void AllDelCountNum();                                                         // 62
    virtual Gdiplus::RectF GetShapeRect() final;                                                 // 63
    virtual int IsSelectedForRect(Gdiplus::RectF& rect) final;                                   // 64
    virtual int IsIntersectRect(Gdiplus::RectF& rect) final;                                     // 65
    virtual void UpdatePropsValue() final;                                                       // 66
    virtual void PrepareBeforeMark(tagMarkCtlData ctl, int index) final;                         // 67
    virtual void CleanupAfterMark(int from, int to, tagMarkCtlData ctl) final;                   // 68
    virtual void ClearMarkBuff() final;                                                          // 69

    // ---- non-virtual base operations ---------------------------------------
    // Sets the caption and keeps the saved copy in step, so a caption
    // survives a save.
    void SetCaption(const CString& caption);
    // Gives the shape another running number; a caption of the default form
    // (type name and number) follows it, any other caption stays.
    void Renumber(int number);
    const CString& GetCaption() const { return m_strCaption; }
    const CString& GetTypeName() const { return m_strTypeName.Get(); }
    int GetCountNum() const { return m_nCountNum; }
    uint32_t GetID() const { return m_nID; }
    void SetID(uint32_t id) { m_nID = id; }
    GUID GetBaseID() const { return m_guid; }
    GUID GetParentBaseID() const { return m_parentGuid; }
    void SetBaseID(const GUID& id) { m_guid = id; }
    void SetParentBaseID(const GUID& id) { m_parentGuid = id; }
    void SetVisible(bool visible) { m_bVisible = visible; }
    bool IsVisible() const { return m_bVisible; }
    // The rectangle is a cache that readers fill (GetRectangle): a host's
    // editing thread and a marking thread may both write it, so it is
    // copied in and out under a small lock of its own.
    void SetShapeRect(const Gdiplus::RectF& rect) {
        const RectLock lock(m_rectBusy);
        m_rcShape = rect;
    }
    // The cached rectangle as it stands (GetShapeRect without the override).
    Gdiplus::RectF ShapeRectCopy() const {
        const RectLock lock(m_rectBusy);
        return m_rcShape;
    }
    // The flattening tolerance of this shape in millimetres.
    float GetSmoothRatio() const { return m_fSmoothRatio; }
    void SetSmoothRatio(float ratio);
    // A copy or a conversion marks as src does: its pen, smoothing ratio and
    // reverse-order flag (a container's children keep their own).
    void KeepMarkingOf(const CBaseShape& src);
    // The colour of a pen through the host's frame; -1 asks for the shape's own pen.
    COLORREF GetPenColor(int pen);
    // Decorates a drawing pen with the direction arrow of the shape's path.
    void SetPenArrow(Gdiplus::Graphics* g, Gdiplus::Pen* pen);
    // The small square that marks where the path starts, around a device point.
    Gdiplus::RectF GetStartRectInPoint(Gdiplus::PointF point);
    int GetMirrorFlag() const { return m_nMirrorFlag; }
    void SetMirrorFlag(int flag) { m_nMirrorFlag = flag; }
    bool IsZoomAntiX() const { return m_bZoomAntiX; }
    bool IsZoomAntiY() const { return m_bZoomAntiY; }
    // The fixed point and factors of the last zoom the shape took (false
    // before the first): an undo of a zoom worked out by its caller scales
    // back about the very point it used.
    bool GetLastZoom(tagPOINTF& fixed, double& sx, double& sy) const {
        if (m_lastZoom == nullptr) {
            fixed = {0.0f, 0.0f};
            sx = 1.0;
            sy = 1.0;
            return false;
        }
        fixed = m_lastZoom->fixed;
        sx = m_lastZoom->sx;
        sy = m_lastZoom->sy;
        return true;
    }
    bool IsAntiPath() const { return m_bAntiPath; }
    // Flips the path-direction state that goes with a SortPath reversal.
    void SetPathState() { m_bAntiPath = !m_bAntiPath; }
    bool GetRectValid() const { return m_bRectValid.load(std::memory_order_relaxed) != 0; }
    void SetRectValid(bool valid) { m_bRectValid.store(valid ? 1 : 0, std::memory_order_relaxed); }
    // Marks the rectangle stale and forces the next GetMarkData to rebuild:
    // what every change of geometry or parameters must do.
    void InvalidateGeometry();
    bool GetDataForce() const { return m_bForce.load(std::memory_order_relaxed) != 0; }
    // A number that changes whenever the shape's geometry or parameters
    // change (every InvalidateGeometry and forced rebuild), unique across
    // the process.
    uint64_t GetChangeStamp() const { return m_changeStamp.load(std::memory_order_relaxed); }
    // The change stamps of every descendant, with their order and identity,
    // folded into one value: a container's mark cache is only as fresh as
    // this value at the time it was built.
    uint64_t GetDescendantStamp();
    // The per-shape event, made on first use: signalled while the shape is
    // free, not signalled while a thread holds it; a host that waits for it
    // holds the shape until it sets it again.
    HANDLE GetMarkEvent() const;
    tagMarkDataPar& GetMarkCache() { return m_markCache; }
    double GetPickDistance() const { return m_dPickDistance; }
    void SetPickDistance(double d) { m_dPickDistance = d; }
    bool GetLinkFlag() const { return m_bLink; }
    void SetLinkFlag(bool link) { m_bLink = link; }
    // Whether a text given variable-text parameters with two or more
    // elements takes its own copies of them instead of sharing the caller's.
    bool GetCloneElements() const { return m_bCloneElements; }
    void SetCloneElements(bool clone) { m_bCloneElements = clone; }
    std::vector<GUID>& GetLinkedIDs() { return m_linkedIDs; }
    bool IsReverseOrder() const { return m_bReverseOrder != 0; }
    void SetReverseOrder(bool reverse) { m_bReverseOrder = reverse ? 1 : 0; }
    int GetSubPolyType() const { return m_nSubPolyType; }
    // The members of a group or compound shape (the container class decides
    // which list it keeps them in and owns them).
    std::vector<CBaseShape*>& GetChildren() { return m_arrChildren; }
    std::vector<CBaseShape*>& GetParts() { return m_arrParts; }

    // Holds the shape's event from construction to destruction: the slots
    // take one themselves; an operation that spans several slots or shapes
    // (an undo record, a save, a container reading a member) takes one
    // around the whole of it. The holding thread may take it again: a
    // re-entry only counts. A container takes its own before its members
    // take theirs (parent before child, so no two threads wait on each other).
    class ShapeGuard {
    public:
        explicit ShapeGuard(CBaseShape* shape) : m_shape(shape) {
            if (m_shape != nullptr) {
                m_shape->LockShape();
            }
        }
        ~ShapeGuard() {
            if (m_shape != nullptr) {
                m_shape->UnlockShape();
            }
        }
        ShapeGuard(const ShapeGuard&) = delete;
        ShapeGuard& operator=(const ShapeGuard&) = delete;

    private:
        CBaseShape* m_shape;
    };

    // Runs a call to the host (a repaint, a message, a notice) once this
    // thread holds no shape's event: at once when it holds none, otherwise
    // when it gives back the last one, in the order the calls were made. A
    // host that repaints or answers on another thread then finds every
    // shape free.
    // A call about a shape (`about`) is dropped if that shape is destroyed
    // first.
    static void WhenReleased(std::function<void()> call, const CBaseShape* about = nullptr);
    // Whether this thread holds the event of any shape: a question to the
    // host must not be asked then.
    static bool ThreadHoldsAnEvent();
    // Whether this thread holds this shape's event.
    bool HeldByThisThread() const { return m_lockOwner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // Asks the view to repaint (erasing) once the thread holds no event.
    void RepaintViewWhenReleased();

    // ---- static point functions (millimetres, y up, degrees unless noted) --
    // Turns p counter-clockwise about centre.
    static tagPOINTF PointfRotate(tagPOINTF p, tagPOINTF centre, double angle);
    // Turns points as PointfRotate does, with the sine and cosine taken once
    // for all of them: a shape turns every point by one angle.
    class PointRotator {
    public:
        PointRotator(tagPOINTF centre, double angle);
        tagPOINTF operator()(tagPOINTF p) const { return Turn(p, m_centre, m_cos, m_sin); }
        // p turned about centre by the angle of cosine c and sine s.
        static tagPOINTF Turn(tagPOINTF p, tagPOINTF centre, double c, double s) {
            const double dx = static_cast<double>(p.x) - centre.x;
            const double dy = static_cast<double>(p.y) - centre.y;
            return {static_cast<float>(centre.x + dx * c - dy * s), static_cast<float>(centre.y + dx * s + dy * c)};
        }

    private:
        tagPOINTF m_centre;
        double m_cos = 1.0;
        double m_sin = 0.0;
    };
    static tagPOINTF PointfZoom(tagPOINTF p, double sx, double sy, tagPOINTF fixed);
    // Slants about the fixed point; a and b are radians. x moves against
    // (y - fixed.y)·tan(a) and y against (x - fixed.x)·tan(b), so that a
    // slant by (90° - direction) stands a leaning edge upright.
    static tagPOINTF PointfSlope(tagPOINTF p, double a, double b, tagPOINTF fixed);
    static tagPOINTF PointfMirrorX(tagPOINTF p, tagPOINTF fixed);
    static tagPOINTF PointfMirrorY(tagPOINTF p, tagPOINTF fixed);
    static tagPOINTF PointfMirrorXY(tagPOINTF p, tagPOINTF fixed);
    // Mirror by mode: 1 flips x about the point, 2 flips y, 3 both; other
    // modes leave the point.
    static tagPOINTF PointfMirror(tagPOINTF p, tagPOINTF fixed, int mode);
    static tagPOINTF CenterPoint(const Gdiplus::RectF& rect);
    static tagPOINTF GetMidPointF(tagPOINTF a, tagPOINTF b);
    // dy/dx of the line through a and b (infinite for a vertical line).
    static double GetSlope(tagPOINTF a, tagPOINTF b);
    // Direction of b seen from a, degrees counter-clockwise from +x in [0, 360).
    static double Angle2P(tagPOINTF a, tagPOINTF b);
    // Bounding rectangle with Y the top edge; all zero for no points.
    static Gdiplus::RectF CalculateRectangle(const std::vector<tagPOINTF>& points);
    static bool GetCircleParamerFrom3P(tagPOINTF p1, tagPOINTF p2, tagPOINTF p3, tagPOINTF& centre, double& radius);

    // The property copy of the caption that the base part saves.
    std::wstring m_wstrCaption;

protected:
    // ---- the bodies of the slots, run with the shape's event held ----------
    // The base behaviour of each slot; a class overrides these.
    virtual void DoSave(bool extended, SriFile* file);
    virtual void DoRead(bool extended, SriFile* file);
    virtual void DoFreeShapePtr();
    virtual CBaseShape* DoToBezier();
    virtual CBaseShape* DoToPolyLine();
    virtual void DoSetSubPolyType(int type);
    virtual CBaseShape* DoClone();
    virtual void DoFillShape(const FILLED_PARS& par);
    virtual FILLED_PARS DoGetFillParam();
    virtual int DoSetPen(unsigned char pen);
    virtual int DoExportXmlToBuff(tagXmlBuff& buff);
    virtual int DoExportGCodeToBuff(GCodeContext& ctx);
    virtual int DoDrawSlope(CDC* dc, DWORD color, tagPOINTF base, double a, double b);
    virtual int DoDrawReSize(CDC* dc, DWORD color, tagPOINTF base, double sx, double sy);
    virtual int DoDrawRotate(CDC* dc, DWORD color, double angle, tagPOINTF centre);
    virtual int DoDrawToGraphics(Gdiplus::Graphics* g, std::vector<tagPenPar>& pens, DWORD color, int mode,
                                 float dx, float dy);
    virtual int DoDraw(CDC* dc, int mode, int a, int b, int c);
    virtual int DoDraw(CDC* dc, Gdiplus::Graphics* g, DWORD color, int mode, int a, int b, int c, float dx,
                       float dy);
    virtual int DoDrawWnd(CCustWnd* wnd, CDC* dc, DWORD color, int mode, int a, float dx, float dy);
    virtual int DoDrawEditPoints(CDC* dc);
    virtual int DoGetEditPoint(std::vector<tagPOINTF>& points);
    virtual int DoModifyEditPoint(int index, tagPOINTF point);
    virtual int DoGetSnapPoint(std::vector<tagPOINTF>& points);
    virtual int DoMove(float dx, float dy);
    virtual int DoRotate(double angle, tagPOINTF centre);
    // The base keeps the zoom's record (NoteZoom).
    virtual int DoZoom(tagPOINTF fixed, double sx, double sy);
    virtual int DoSlope(tagPOINTF fixed, double a, double b);
    virtual int DoMirror(tagPOINTF fixed, int mode);
    virtual int DoSortPath();
    virtual int DoSetSelectFlag(int flag, bool redraw);
    virtual int DoIsInRect(Gdiplus::RectF& rect);
    virtual int DoIsMe(tagPOINTF point);
    virtual int DoIsMeNew(tagPOINTF point);
    virtual int DoIsInClientRectF();
    virtual int DoGetRectangle(Gdiplus::RectF& rect);
    virtual bool DoGetOutRectPath(std::vector<tagPathData>& paths);
    virtual bool DoGetOutLinePath(std::vector<tagPathData>& paths);
    virtual int DoGetArcDegree(double& start, double& sweep);
    virtual int DoSetArcDegree(double start, double sweep);
    virtual int DoGetCircleProperty(double& x, double& y, double& r);
    virtual int DoSetCircleProperty(double x, double y, double r);
    virtual int DoGetFlattenPathPoints(std::vector<tagPOINTF>& points, float tolerance);
    virtual int DoGetFlattenPathFirstPoint(tagPOINTF& point);
    virtual int DoGetFlattenPathLastPoint(tagPOINTF& point);
    virtual bool DoGetMarkData(tagMarkDataPar& out, tagMarkCtlData* ctl);
    virtual void DoSetDocView(CBaseDoc* doc, CBaseView* view);
    virtual void DoSaveShapeChild(CBaseShape* parent, std::list<CBaseShape*>& out);
    virtual int DoGetArcPath();
    virtual void DoSetArcPath(int path);
    virtual Gdiplus::RectF DoGetShapeRect();
    virtual int DoIsSelectedForRect(Gdiplus::RectF& rect);
    virtual int DoIsIntersectRect(Gdiplus::RectF& rect);
    virtual void DoUpdatePropsValue();
    virtual void DoPrepareBeforeMark(tagMarkCtlData ctl, int index);
    virtual void DoCleanupAfterMark(int from, int to, tagMarkCtlData ctl);
    virtual void DoClearMarkBuff();
    // Records a zoom: its fixed point and factors (GetLastZoom), and the
    // flip state a negative factor toggles.
    void NoteZoom(tagPOINTF fixed, double sx, double sy);

    // The six construction steps after the members: kind, type name from the
    // language table, running number, caption.
    void InitShape(CAD_SHAPE_TYPE kind, const char* typeNameKey, CShapeCounter& counter,
                   const wchar_t* captionFormat = L"%s%d");
    // The same steps for a shape its maker names at once: the caption (and
    // its saved copy) is `caption`, and no default caption is put together.
    void InitShapeNamed(CAD_SHAPE_TYPE kind, const char* typeNameKey, CShapeCounter& counter,
                        const CString& caption);
    // The common start of GetMarkData. Takes the shape's event. When the
    // cache can be reused (a view, a non-empty cache, no forced rebuild) it is
    // copied to the caller, the event is released and true comes back.
    // Otherwise the force flag is cleared and the cache restarts from the
    // caller's header fields with no paths (a caller's paths never pile up in
    // it); the event stays held for the rebuild: bind a MarkDataLock next.
    bool BeginMarkData(tagMarkDataPar& out);
    // Flattening tolerance of mark data, unless a shape says otherwise.
    static constexpr float kMarkTolerance = 0.25f;
    // How MarkFlattenedPath ends (the endings of MarkDataLock).
    enum class MarkEnding {
        // The caller's record receives the cache and, on success, the
        // shape's rectangle; after a failure it stays as the caller passed it.
        kFinish,
        // On success the shape's rectangle goes into the cache; then the
        // caller's record becomes a copy of the cache.
        kLeaveWithRect,
    };
    // The GetMarkData of a shape that marks its outline as one path. The
    // cache is reused as BeginMarkData allows; otherwise, under the shape's
    // event, the outline flattened at kMarkTolerance (with `keep` applied to
    // the points when given) becomes one path group with the shape's pen, the
    // cache's two path lists are reversed in order when `reversed` is set,
    // and the result is true. An outline without points leaves the cache's
    // path lists empty and gives false.
    bool MarkFlattenedPath(tagMarkDataPar& out, MarkEnding ending, bool reversed,
                           void (*keep)(std::vector<tagPOINTF>&) = nullptr);
    // What SetPen changes, for the overrides that hold the event already.
    void SetPenIndex(unsigned char pen);
    // Draws a hollow square handle around each point through the view (the
    // first one a pixel larger when markStart is set: it shows where the path
    // starts). Nothing without a device context or a view.
    void DrawPointHandles(CDC* dc, std::span<const tagPOINTF> points, bool markStart);
    // Waits for and releases the per-shape event (ShapeGuard and the mark-data
    // guard use them). The thread that holds the event only counts a second
    // take; the event is set again when the count comes back to zero.
    void LockShape();
    void UnlockShape();
    friend class MarkDataLock;

    // The attributes a copy takes are ShapeAttributes.
    //
    // The fields a destructor reads (the owning ones and the event) come
    // first, beside the caption copy and the attributes' owning fields, so
    // that freeing the shapes of a long text reads as few cache lines as it
    // can; the plain numbers follow.
    //
    // Shapes of groups and compound shapes.
    std::vector<CBaseShape*> m_arrChildren;
    std::vector<CBaseShape*> m_arrParts;
    // The last zoom's fixed point and factors; made by the first zoom, which
    // most shapes never take.
    struct ZoomRecord {
        tagPOINTF fixed;
        double sx;
        double sy;
    };
    std::unique_ptr<ZoomRecord> m_lastZoom;
    tagMarkDataPar m_markCache;
    // The event's handle with its object, made once: the lock takes the
    // object directly, without the handle table's lookup.
    struct EventRef;
    EventRef* EventOrNew() const;
    void WaitForLock(uint8_t seen);
    mutable std::atomic<EventRef*> m_event{nullptr};
    // The lock is a word of its own until a second thread has to wait for it
    // or a host asks for the event (GetMarkEvent): from then on the event is
    // the lock, signalled when free. Most shapes (a text's character fills,
    // an import's shapes) are only ever taken by one thread at a time and
    // never get an event, which is an entry in the process-wide handle table.
    // The one-byte fields and the hold count below share one 8-byte slot.
    enum : uint8_t { kLockFree = 0, kLockHeld = 1, kLockOnEvent = 2 };
    mutable std::atomic<uint8_t> m_lockWord{kLockFree};
    // Written by edits that hold no event of this shape (an undo record, a
    // member's change seen by its container), read by GetMarkData.
    std::atomic<uint8_t> m_bForce{0};
    // The spin lock of m_rcShape (RectLock), and whether m_rcShape is current.
    mutable std::atomic_flag m_rectBusy;
    std::atomic<uint8_t> m_bRectValid{0};
    // How many times the thread in m_lockOwner took the event (read and
    // written by that thread only).
    int m_lockDepth = 0;
    // The thread that holds the event.
    std::atomic<std::thread::id> m_lockOwner{};
    // The descendants' stamp the mark cache was built against.
    uint64_t m_cacheStamp = 0;
    std::atomic<uint64_t> m_changeStamp{0};
    // A spin lock for m_rcShape: held for one copy only.
    class RectLock {
    public:
        explicit RectLock(std::atomic_flag& busy) : m_busy(busy) {
            while (m_busy.test_and_set(std::memory_order_acquire)) {
            }
        }
        ~RectLock() { m_busy.clear(std::memory_order_release); }
        RectLock(const RectLock&) = delete;
        RectLock& operator=(const RectLock&) = delete;

    private:
        std::atomic_flag& m_busy;
    };
    Gdiplus::RectF m_rcShape;
};

// The counters of every class live here, one per kind, so the base library can
// reset them.
CShapeCounter& ShapeCounterOf(CAD_SHAPE_TYPE kind);

// The shapes of `roots`, each followed by the members of its containers at
// any depth (GetChildren), every pointer once, depth first. Null pointers and
// the shapes in `skip` (with their members) are left out.
std::vector<CBaseShape*> ShapesWithMembers(const std::vector<CBaseShape*>& roots,
                                           const std::unordered_set<CBaseShape*>* skip = nullptr);
