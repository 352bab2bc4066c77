// CFilledShape: the hatch-filled shape. A group whose children are the
// shapes it fills, plus the border copies and rings ("edge") that a line fill
// produces, and four hatch paths, one per hatch set of its FILLED_PARS.
//
// The hatch is regenerated on demand (DoFill), kept through moves, rotations,
// slants and mirrors by transforming the paths, and rebuilt after a zoom so
// that the spacing stays in drawing units. Filling is idempotent: every fill
// first removes the hatch and "edge" children of the previous one.
//
// Ownership: as for groups, the destructor leaves the children alone; the
// owner calls FreeShapePtr first. The shapes a line fill created by
// flattening (line-mode polylines and the like) belong to the fill shape.
#pragma once

#include "morvik/platform/afx/morvik_api.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "morvik/compose/filler.h"
#include "morvik/compose/group.h"
#include "morvik/core/params.h"
#include "morvik/platform/gdiplus/graphicspath.h"

class CFonts;

class MORVIK_API CFilledShape : public CGroupShape, private CFillSite {
    DECLARE_SERIAL(CFilledShape)

public:
    static constexpr int kSetCount = FILLED_PARS::kSetCount;

    // An empty fill shape with set 0 enabled, captioned "Fill<n>". It runs
    // the group constructor first, so it also takes a group number.
    CFilledShape();
    // The same, captioned `caption` instead (a text names each character's
    // fill after its character).
    explicit CFilledShape(const CString& caption);
    // Destroys the shapes the last line fill created; the children are left
    // to FreeShapePtr.
    ~CFilledShape() override;
    CFilledShape(const CFilledShape&) = delete;
    CFilledShape& operator=(const CFilledShape&) = delete;

    // ---- parameters --------------------------------------------------------------
    // Takes the parameters and removes the hatch; it does not fill again.
    void SetParam(FILLED_PARS par);
    void GetParam(FILLED_PARS& par);
    // Takes the parameters without touching the fill.
    void SaveParamToCFG(FILLED_PARS par);
    // The parameters themselves, for the undo records that assign them:
    // written with the shape's event held.
    FILLED_PARS& Params() { return m_par; }
    // SetParam and DoFill as one change: the new parameters and the hatch
    // they make become the shape's in one hold, so no one sees the shape
    // with its new parameters and no hatch. As DoFill, it may ask the
    // slow-fill question.
    void SetParamAndFill(const FILLED_PARS& par);

    // ---- filling -----------------------------------------------------------------
    // Regenerates the hatch of every enabled set. `whole` fills every line
    // set over all shapes at once instead of per source child.
    // A caller that holds no shape's event gets the hatch made aside, from
    // the outlines read under the events, and published in one hold when
    // nothing of the shape changed meanwhile (else it is made again): the
    // slow-fill question of a concentric fill is then asked with no event
    // held. A caller that holds an event (a slot of this shape, a parent's
    // refill) fills in that hold and is not asked: the fill goes on, as a
    // Yes would.
    void DoFill(int whole);
    // As DoFill; the shapes that the flattening created go to `created`
    // (the caller owns them) instead of being kept here.
    void DoFillNew(std::vector<CBaseShape*>& created, int whole);
    // Resets the hatch paths and removes (and destroys) the children that a
    // fill produced ("edge" and "filler"); with `all` every child goes.
    int DeleteFill(bool all);
    // Destroys every child and empties the child list.
    void FreeShapeList(int);
    // As FreeShapeList, for the owner that deletes the fill next: no other
    // thread can reach it any more, so its event is neither made nor taken.
    void FreeMembersBeforeDelete();
    // A new group (owned by the caller) of clones of the "edge" children;
    // null when there is none.
    CGroupShape* GetEdge();
    // The hatch as polylines ("filler", pen of their set) added to target,
    // or to this shape when target is null.
    void PathToShape(CGroupShape* target);
    // Appends the hatch (per enabled set, under its pen) and the "edge"
    // children as mark data.
    void GetFillPath(std::vector<tagPathData>& out);
    // Lets a variable text child advance, then fills again. False when the
    // text cannot advance.
    bool GetVarFontsNext(CFonts* text);
    // The children (not "edge") that are texts with variable text.
    std::vector<CFonts*> VariableTexts();

    // The line fills and the concentric fill over this shape's children.
    void DoFillLiner(SHAPE_FILLER_PARAM& set, std::vector<CBaseShape*>& shapes) { m_runner.DoFillLiner(set, shapes); }
    void DoFillLinerMiddle(SHAPE_FILLER_PARAM& set, std::vector<CBaseShape*>& shapes, CShapeFiller& filler) {
        m_runner.DoFillLinerMiddle(set, shapes, filler);
    }
    void DoBolckFillLiner(SHAPE_FILLER_PARAM& set, std::vector<CBaseShape*>& shapes, bool cross,
                          Gdiplus::GraphicsPath* paths) {
        m_runner.DoBolckFillLiner(set, shapes, cross, paths);
    }
    void DoExecuteShape(ClipperLib::Paths& out, int executeType) { m_runner.DoExecuteShape(out, executeType); }
    void DoExecuteShapeEx(ClipperLib::Paths& out, int executeType, std::vector<CBaseShape*>& shapes) {
        m_runner.DoExecuteShapeEx(out, executeType, shapes);
    }
    void DoFillCircular(SHAPE_FILLER_PARAM& set) { m_runner.DoFillCircular(set); }
    void SetCircleFillPath(CCircle* circle, int index) { m_runner.SetCircleFillPath(circle, index); }
    CFillRunner& GetRunner() { return m_runner; }

    // Gives every hatch set this pen and colour; the hatch itself stays.
    void SetHatchPen(unsigned char pen, COLORREF colour);
    // The hatch path of a set index (0 to 3); null for any other.
    Gdiplus::GraphicsPath* GetFillPathOf(int index);
    // The no-redraw flag: set on the fill shapes a text owns. A fill then
    // does not invalidate the view, a zoom refills as a whole, all shapes are
    // subjects in the Clipper step, and marking never turns the hatch.
    int GetNoRedraw() const { return m_bNoRedraw; }
    void SetNoRedraw(int flag) { m_bNoRedraw = flag; }
    // After a shape-list read: the sets and hatch paths come back from their
    // saved copies.
    void RestoreAfterRead();

    // The process-wide hatch-turn flag: 0 until a mark meets a set that turns
    // per mark; from then on every mark turns such sets.
    static int GetHatchTurnFlag();
    static void SetHatchTurnFlag(int flag);

    // ---- shape interface ---------------------------------------------------------
    void Serialize(CArchive& ar) override;
    void AddAllProp(bool extended) override;                                              // 7

    // The no-redraw flag, int 0 by default.
    int m_bNoRedraw = 0;
    // Set by the shape-list reader when it gives a text's fill child its
    // saved hatch sets.
    int bParamGiven = 0;

    // Whether the outlines and every hatch point can take the map: a
    // transform that would leave a point beyond float changes nothing.
    bool TakesMap(const AffineMap& map);

protected:
    // ---- the bodies of the slots (the shape's event is held) -----------------------
    CBaseShape* DoToBezier() override;                                                    // 9
    CBaseShape* DoClone() override;                                                       // 12
    void DoFillShape(const FILLED_PARS& par) override;                                    // 13
    FILLED_PARS DoGetFillParam() override;                                                // 14
    int DoSetPen(unsigned char pen) override;                                             // 15
    int DoExportXmlToBuff(tagXmlBuff& buff) override;                                     // 16
    int DoExportGCodeToBuff(GCodeContext& ctx) override;                                  // 17
    int DoDrawToGraphics(Gdiplus::Graphics* g, std::vector<tagPenPar>& pens, DWORD color, int arrow, float dx,
                         float dy) override;                                              // 22
    int DoDraw(CDC* dc, int a, int b, int c, int d) override;                             // 23
    int DoDraw(CDC* dc, Gdiplus::Graphics* g, DWORD color, int a, int b, int c, int d, float dx,
               float dy) override;                                                        // 24
    int DoGetSnapPoint(std::vector<tagPOINTF>& points) override;                          // 29
    int DoMove(float dx, float dy) override;                                              // 30
    int DoRotate(double angle, tagPOINTF centre) override;                                // 31
    int DoZoom(tagPOINTF fixed, double sx, double sy) override;                           // 32
    int DoSlope(tagPOINTF fixed, double a, double b) override;                            // 33
    int DoMirror(tagPOINTF fixed, int mode) override;                                     // 34
    int DoIsInClientRectF() override;                                                     // 41
    bool DoGetOutLinePath(std::vector<tagPathData>& paths) override;                      // 44
    int DoGetFlattenPathPoints(std::vector<tagPOINTF>& points, float tolerance) override; // 49
    // The outlines, hatch and border rings; the rectangle is that of the
    // children as they were read.
    bool DoGetMarkData(tagMarkDataPar& out, tagMarkCtlData* ctl) override;                // 53
    void DoUpdatePropsValue() override;                                                   // 66
    void DoCleanupAfterMark(int from, int to, tagMarkCtlData ctl) override;               // 68

private:
    // ---- CFillSite --------------------------------------------------------------
    CBaseShape* GetFillShape() override { return this; }
    Gdiplus::GraphicsPath* GetHatchPath(int index) override { return GetFillPathOf(index); }
    bool IsNoRedraw() override { return m_bNoRedraw != 0; }
    void GetBasicShapeList(std::vector<CBaseShape*>& shapes, std::vector<CBaseShape*>& created) override;
    int GetSourceIndex(CBaseShape* shape) override;

    class FillWork;
    // How often a fill made aside is made again because the shape changed
    // while it was made, before the last try fills in one hold.
    static constexpr int kFillTries = 3;
    // Fills with par (null: the shape's own parameters) as DoFill says; the
    // shapes the listing created go to handOver when given (DoFillNew), and
    // a hatch put aside is only given back without one.
    void Fill(const FILLED_PARS* par, int whole, std::vector<CBaseShape*>* handOver);
    // A hatch put aside that the fill would make again, given back: true
    // when it was (the event held).
    bool FillFromKept(const FILLED_PARS* par, int whole);
    // Makes the work's hatch, products and parameters the shape's (the
    // event held).
    void Publish(FillWork& work, bool newPar, std::vector<CBaseShape*>* handOver);
    // The change stamps of the shape and its descendants in one value.
    uint64_t FillStamp();
    bool HasHatch() const;
    // DeleteFill and DoFill for callers that hold the event.
    int DropFill(bool all);
    void Refill(int whole);
    void DestroyCreated();
    // The points of the shapes this shape fills ("edge" and "filler" left
    // out), in child order: what a hatch was made for.
    std::vector<tagPOINTF> FilledOutline();
    // Puts the hatch and the children it produced aside, with the outline
    // and parameters it was made for, before new parameters or a zoom
    // replace it.
    void KeepHatch();
    // Keeps a copy of the hatch and leaves it in place: a slant along both
    // axes also scales, and the zoom that takes that scale back gives this
    // copy back instead of hatching anew.
    void KeepHatchCopy();
    // Gives back the hatch put aside for the outline as it stands and the
    // current parameters; false when there is none.
    bool RestoreKeptHatch(int whole);
    // The newest hatch put aside for these parameters and the outline as it
    // stands; -1 when there is none.
    int FindKeptHatch(const FILLED_PARS& par, int whole);
    void FreeKeptHatches();
    // Applies f to every point of the four hatch paths.
    template <class F>
    void TransformHatch(F f);
    void DrawHatch(Gdiplus::Graphics& g, const std::vector<Gdiplus::PointF>* device, int set);
    bool TurnsPerMark(const SHAPE_FILLER_PARAM& set) const;
    // Reads every child (and a container child's members) in one hold
    // each: the outlines of the filled shapes when outlines is given, the
    // border children as path groups appended to edges; returns the union of
    // the rectangles read with them.
    Gdiplus::RectF ReadChildren(std::vector<std::vector<tagPOINTF>>* outlines, std::vector<tagPathData>& edges);
    // The hatch of the enabled sets, a path group per set.
    void AddHatch(std::vector<tagPathData>& out);
    // The archive form of the hatch paths.
    void FillSeri2(CArchive& ar);

    Gdiplus::GraphicsPath m_paths[kSetCount];
    FILLED_PARS m_par;
    CFillRunner m_runner{*this};
    std::vector<CBaseShape*> m_created;

    // Hatches replaced by new parameters or by a zoom, newest last. A
    // hatch moved, turned, slanted or mirrored with its shape is not the
    // one a new fill of the outline would make; the undo of the change that
    // replaced it (a fill with the old parameters, a zoom back) gives it back
    // from here. Only a fill shape of its own keeps them: the fill shapes
    // of a text are kept by the text.
    struct KeptHatch {
        std::vector<tagPOINTF> outline;
        FILLED_PARS par;
        int whole = 0;
        Gdiplus::GraphicsPath paths[kSetCount];
        std::vector<CBaseShape*> products;  // owned while kept
    };
    std::vector<std::unique_ptr<KeptHatch>> m_keptHatches;
    // Adds to the kept hatches, freeing the oldest beyond their limit.
    void PushKeptHatch(std::unique_ptr<KeptHatch> kept);
    // The whole flag of the fill that made the current hatch.
    int m_hatchWhole = 0;

    // Saved copies, refreshed by UpdatePropsValue and read back by
    // RestoreAfterRead.
    std::vector<SHAPE_FILLER_PARAM> m_propSets;
    std::vector<std::vector<tagPOINTF>> m_propPoints;
    std::vector<uint8_t> m_propTypes;
    std::vector<std::vector<uint8_t>> m_propSetTypes;
    std::vector<std::vector<int32_t>> m_propCounts;
    // Blocks that every fill shape saves as zeros; read into this object's
    // own scratch, never into storage that other shapes share.
    int32_t m_edgeCount[4] = {};
    float m_fillAngle[3] = {};
    std::vector<float> m_fillAngleAppend;
    int32_t m_ptIndex[3] = {};
    std::vector<int32_t> m_ptIndexAppend;
};
