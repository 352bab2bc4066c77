// CPoints: the single-point shape, one marked dot. It is drawn as a small
// cross, hit-tested by distance and marked as a polyline of one point, so the
// scanner fires once at that position.
#pragma once

#include "morvik/platform/afx/morvik_api.h"

#include <vector>

#include "morvik/platform/halder/baseshape.h"

class MORVIK_API CPoints : public CBaseShape {
    DECLARE_SERIAL(CPoints)

public:
    CPoints();
    CPoints(const CPoints& other) = default;
    CPoints& operator=(const CPoints& other) = default;
    ~CPoints() override;

    // Places the point; creators construct the shape and then call it.
    // Returns 0, or -1 (and the point stays) for a point that is not finite.
    int InitPoint(tagPOINTF p);

    // ---- shape interface ----------------------------------------------------
    void AddAllProp(bool extended) override;                                              // 7

    // The point in millimetres, y up.
    tagPOINTF pointf;

protected:
    // ---- the slots' bodies: the base's slot holds the event around each ------
    CBaseShape* DoClone() override;                                                         // 12
    int DoExportXmlToBuff(tagXmlBuff& buff) override;                                       // 16
    int DoDrawSlope(CDC* dc, DWORD color, tagPOINTF base, double a, double b) override;     // 19
    int DoDrawReSize(CDC* dc, DWORD color, tagPOINTF base, double sx, double sy) override;  // 20
    int DoDrawRotate(CDC* dc, DWORD color, double angle, tagPOINTF centre) override;        // 21
    // The cross at the point, whole units of the graphics, shifted by
    // (dx, dy) truncated.
    int DoDrawToGraphics(Gdiplus::Graphics* g, std::vector<tagPenPar>& pens, DWORD color, int mode, float dx,
                         float dy) override;              // 22
    int DoDraw(CDC* dc, int arrow, int mode, int a, int b) override;  // 23
    // (dc, graphics or null for one on dc, colour, unused, mapping mode,
    // unused, unused, dx, dy).
    int DoDraw(CDC* dc, Gdiplus::Graphics* g, DWORD color, int arrow, int mode, int a, int b, float dx,
               float dy) override;                                                                  // 24
    int DoDrawWnd(CCustWnd* wnd, CDC* dc, DWORD color, int mode, int a, float dx, float dy) override;  // 25
    int DoMove(float dx, float dy) override;                                                        // 30
    int DoRotate(double angle, tagPOINTF centre) override;                                          // 31
    int DoZoom(tagPOINTF fixed, double sx, double sy) override;                                     // 32
    int DoSlope(tagPOINTF fixed, double a, double b) override;                                      // 33
    int DoMirror(tagPOINTF fixed, int mode) override;                                               // 34
    int DoIsInRect(Gdiplus::RectF& rect) override;                                                  // 38
    int DoIsMe(tagPOINTF point) override;                                                           // 39
    int DoIsInClientRectF() override;                                                               // 41
    int DoGetRectangle(Gdiplus::RectF& rect) override;                                              // 42
    // Appends the point: the list's earlier contents stay.
    int DoGetFlattenPathPoints(std::vector<tagPOINTF>& points, float tolerance) override;           // 49
    int DoGetFlattenPathFirstPoint(tagPOINTF& point) override;                                      // 50
    int DoGetFlattenPathLastPoint(tagPOINTF& point) override;                                       // 51
    bool DoGetMarkData(tagMarkDataPar& out, tagMarkCtlData* ctl) override;                          // 53
    int DoIsSelectedForRect(Gdiplus::RectF& rect) override;                                         // 64

private:
    // Moves the point to p unless p is not finite; true when moved.
    bool Place(tagPOINTF p);
    // The view's zoom, or 1 without a usable view.
    float ViewZoom() const;
};
