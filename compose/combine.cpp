#include "morvik/compose/combine.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "morvik/compose/group.h"
#include "morvik/core/exportsink.h"
#include "morvik/core/geometry.h"
#include "morvik/core/markdata.h"
#include "morvik/platform/halder/records.h"

IMPLEMENT_SERIAL(CCombineShape, CBaseShape, 3)

using shape_container::AppendMarkData;
using shape_container::ConvertOrClone;
using shape_container::FreeMembers;
using shape_container::MembersRect;
using shape_container::Transform;

namespace {

// Whether every member can take the map and agrees to the transform.
bool Takes(std::vector<CBaseShape*>& members, const AffineMap& map, Transform kind, tagPOINTF fixed = {},
           double a = 0, double b = 0) {
    return shape_container::MembersTakeMap(members, map) && shape_container::MembersAgree(members, kind, fixed, a, b);
}

}  // namespace

CCombineShape::CCombineShape() {
    InitShape(SHAPE_COMBINE, "IDS_TYPENAME_COMBINE", ShapeCounterOf(SHAPE_COMBINE));
}

CCombineShape::~CCombineShape() {
    m_arrChildren.clear();
    m_pEditShape = nullptr;
}

void CCombineShape::MinusCountNum() { ShapeCounterOf(SHAPE_COMBINE).GiveBack(); }

void CCombineShape::GeometryChanged() { InvalidateGeometry(); }

void CCombineShape::RestoreAfterRead() {
    const ShapeGuard guard(this);
    m_pEditShape = nullptr;
    GeometryChanged();
}

CBaseShape* CCombineShape::LiveEditChild() {
    // The edit child may have left the list since the hit test found it
    // (taken off by an undo record or DeletSubShape): never touch it then.
    if (m_pEditShape != nullptr &&
        std::find(m_arrChildren.begin(), m_arrChildren.end(), m_pEditShape) == m_arrChildren.end()) {
        m_pEditShape = nullptr;
    }
    return m_pEditShape;
}

void CCombineShape::GetBasicShapeList(std::vector<CBaseShape*>& out) {
    // What the list held before is not ours to free: the caller may still
    // use those shapes (or another container may own them).
    out.clear();
    const ShapeGuard guard(this);
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            out.push_back(child);
        }
    }
}

int CCombineShape::DeletSubShape(uint32_t id) {
    const ShapeGuard guard(this);
    for (auto it = m_arrChildren.begin(); it != m_arrChildren.end(); ++it) {
        if (*it != nullptr && (*it)->GetID() == id) {
            if (*it == m_pEditShape) {
                m_pEditShape = nullptr;
            }
            m_arrChildren.erase(it);
            GeometryChanged();
            return 1;
        }
    }
    return 0;
}

// ---- shape interface ------------------------------------------------------------

void CCombineShape::DoFreeShapePtr() {
    m_pEditShape = nullptr;
    if (m_arrChildren.empty()) {
        return;
    }
    FreeMembers(m_arrChildren);
    GeometryChanged();
}

CBaseShape* CCombineShape::DoToBezier() {
    auto* result = new CCombineShape();
    for (CBaseShape* child : m_arrChildren) {
        if (child == nullptr) {
            continue;
        }
        const CAD_SHAPE_TYPE kind = child->GetShapeKind();
        const bool convert = kind == SHAPE_RECTANGLE || kind == SHAPE_POLYGON || kind == SHAPE_CIRCLE ||
                             kind == SHAPE_ELLIPSEARC || kind == SHAPE_FONTS || kind == SHAPE_GROUP ||
                             kind == SHAPE_COMBINE;
        if (CBaseShape* piece = ConvertOrClone(child, convert, true)) {
            result->m_arrChildren.push_back(piece);
        }
    }
    result->KeepMarkingOf(*this);
    return result;
}

CBaseShape* CCombineShape::DoToPolyLine() {
    auto* result = new CCombineShape();
    for (CBaseShape* child : m_arrChildren) {
        if (child == nullptr) {
            continue;
        }
        const CAD_SHAPE_TYPE kind = child->GetShapeKind();
        const bool convert = kind == SHAPE_RECTANGLE || kind == SHAPE_POLYGON || kind == SHAPE_CIRCLE ||
                             kind == SHAPE_ELLIPSEARC || kind == SHAPE_FONTS || kind == SHAPE_GROUP ||
                             kind == SHAPE_COMBINE || kind == SHAPE_BEZIER;
        if (CBaseShape* piece = ConvertOrClone(child, convert, false)) {
            result->m_arrChildren.push_back(piece);
        }
    }
    result->KeepMarkingOf(*this);
    return result;
}

void CCombineShape::DoSetSubPolyType(int type) {
    CBaseShape::DoSetSubPolyType(type);
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->SetSubPolyType(type);
        }
    }
}

CBaseShape* CCombineShape::DoClone() {
    auto* copy = new CCombineShape();
    for (CBaseShape* child : m_arrChildren) {
        if (child == nullptr) {
            continue;
        }
        if (CBaseShape* piece = child->Clone()) {
            copy->m_arrChildren.push_back(piece);
        }
    }
    copy->m_nPenIndex = m_nPenIndex;
    copy->SetVisible(IsVisible());
    // A copy does not use up a running number.
    MinusCountNum();
    copy->KeepMarkingOf(*this);
    return copy;
}

int CCombineShape::DoSetPen(unsigned char pen) {
    SetPenIndex(pen);
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->SetPen(pen);
        }
    }
    return 0;
}

int CCombineShape::DoExportXmlToBuff(tagXmlBuff& buff) {
    buff.WriteToFile(L"<Combine>");
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->ExportXmlToBuff(buff);
        }
    }
    buff.WriteToFile(L"</Combine>");
    return 0;
}

int CCombineShape::DoExportGCodeToBuff(GCodeContext& ctx) {
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->ExportGCodeToBuff(ctx);
        }
    }
    return 0;
}

// ---- drawing ----------------------------------------------------------------------

int CCombineShape::DoDrawSlope(CDC* dc, DWORD color, tagPOINTF base, double a, double b) {
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->DrawSlope(dc, color, base, a, b);
        }
    }
    return 0;
}

int CCombineShape::DoDrawReSize(CDC* dc, DWORD color, tagPOINTF base, double sx, double sy) {
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->DrawReSize(dc, color, base, sx, sy);
        }
    }
    return 0;
}

int CCombineShape::DoDrawRotate(CDC* dc, DWORD color, double angle, tagPOINTF centre) {
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->DrawRotate(dc, color, angle, centre);
        }
    }
    return 0;
}

int CCombineShape::DoDrawToGraphics(Gdiplus::Graphics* g, std::vector<tagPenPar>& pens, DWORD, int arrow, float dx,
                                  float dy) {
    if (g == nullptr) {
        return 0;
    }
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->DrawToGraphics(g, pens, child->GetPenColor(-1), arrow, dx, dy);
        }
    }
    return 0;
}

int CCombineShape::DoDraw(CDC* dc, Gdiplus::Graphics* g, DWORD, int a, int b, int c, int d, float dx, float dy) {
    if (dc == nullptr && g == nullptr) {
        return 0;
    }
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->Draw(dc, g, child->GetPenColor(-1), a, b, c, d, dx, dy);
        }
    }
    return 0;
}

int CCombineShape::DoDrawWnd(CCustWnd* wnd, CDC* dc, DWORD, int mode, int a, float dx, float dy) {
    if (wnd == nullptr || dc == nullptr) {
        return 0;
    }
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->DrawWnd(wnd, dc, child->GetPenColor(-1), mode, a, dx, dy);
        }
    }
    return 0;
}

int CCombineShape::DoDrawEditPoints(CDC* dc) {
    if (dc == nullptr) {
        return 0;
    }
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->DrawEditPoints(dc);
        }
    }
    return 0;
}

// ---- editing and geometry ------------------------------------------------------------

int CCombineShape::DoModifyEditPoint(int index, tagPOINTF point) {
    CBaseShape* edit = LiveEditChild();
    if (edit == nullptr) {
        return -1;
    }
    const ShapeGuard hold(edit);
    const CAD_SHAPE_TYPE kind = edit->GetShapeKind();
    if (kind == SHAPE_BEZIER || kind == SHAPE_POLYLINE) {
        edit->ModifyEditPoint(index, point);
        GeometryChanged();
    }
    return 0;
}

int CCombineShape::DoGetSnapPoint(std::vector<tagPOINTF>& points) {
    std::vector<tagPOINTF> part;
    for (CBaseShape* child : m_arrChildren) {
        if (child == nullptr) {
            continue;
        }
        part.clear();
        child->GetSnapPoint(part);
        points.insert(points.end(), part.begin(), part.end());
    }
    return 0;
}

int CCombineShape::DoMove(float dx, float dy) {
    // A transform that any child would refuse changes nothing.
    if (!Takes(m_arrChildren, AffineMap::Move(dx, dy), Transform::kMove)) return kRefused;
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->Move(dx, dy);
        }
    }
    m_markCache.Clear();
    return 0;
}

int CCombineShape::DoRotate(double angle, tagPOINTF centre) {
    if (!std::isfinite(angle) || !geom::Finite(centre) ||
        !Takes(m_arrChildren, AffineMap::Rotate(angle, centre), Transform::kRotate))
        return kRefused;
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->Rotate(angle, centre);
        }
    }
    GeometryChanged();
    return 0;
}

int CCombineShape::DoZoom(tagPOINTF fixed, double sx, double sy) {
    if (!geom::AllFinite(sx, sy) || !geom::Finite(fixed) ||
        !Takes(m_arrChildren, AffineMap::Zoom(sx, sy, fixed), Transform::kZoom))
        return kRefused;
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->Zoom(fixed, sx, sy);
        }
    }
    GeometryChanged();
    return 0;
}

int CCombineShape::DoSlope(tagPOINTF fixed, double a, double b) {
    if (!geom::AllFinite(a, b) || !geom::Finite(fixed) ||
        !Takes(m_arrChildren, AffineMap::Slope(a, b, fixed), Transform::kSlope, fixed, a, b))
        return kRefused;
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->Slope(fixed, a, b);
        }
    }
    GeometryChanged();
    return 0;
}

int CCombineShape::DoMirror(tagPOINTF fixed, int mode) {
    if (!geom::Finite(fixed) || !Takes(m_arrChildren, AffineMap::Mirror(mode, fixed), Transform::kMirror))
        return kRefused;
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->Mirror(fixed, mode);
        }
    }
    GeometryChanged();
    return 0;
}

int CCombineShape::DoSortPath() {
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->SortPath();
        }
    }
    GeometryChanged();
    return 0;
}

int CCombineShape::DoSetSelectFlag(int flag, bool redraw) {
    CBaseShape::DoSetSelectFlag(flag, redraw);
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->SetSelectFlag(flag, false);
        }
    }
    return 0;
}

int CCombineShape::DoIsInRect(Gdiplus::RectF& rect) {
    bool any = false;
    for (CBaseShape* child : m_arrChildren) {
        if (child == nullptr) {
            continue;
        }
        if (child->IsInRect(rect) == 0) {
            return 0;
        }
        any = true;
    }
    return any ? 1 : 0;
}

int CCombineShape::DoIsMe(tagPOINTF point) {
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr && child->IsMeNew(point) != 0) {
            m_pEditShape = child;
            return 1;
        }
    }
    m_pEditShape = nullptr;
    return 0;
}

int CCombineShape::DoIsInClientRectF() {
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr && child->IsInClientRectF() == 1) {
            return 1;
        }
    }
    return 0;
}

int CCombineShape::DoIsSelectedForRect(Gdiplus::RectF& rect) {
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr && child->IsSelectedForRect(rect) == 1) {
            return 1;
        }
    }
    return 0;
}

int CCombineShape::DoGetRectangle(Gdiplus::RectF& rect) {
    rect = MembersRect(m_arrChildren);
    return 0;
}

Gdiplus::RectF CCombineShape::DoGetShapeRect() {
    const Gdiplus::RectF rect = MembersRect(m_arrChildren);
    SetShapeRect(rect);
    SetRectValid(true);
    return rect;
}

// ---- flattening and mark data ------------------------------------------------------------

int CCombineShape::DoGetFlattenPathPoints(std::vector<tagPOINTF>& points, float tolerance) {
    std::vector<tagPOINTF> part;
    for (CBaseShape* child : m_arrChildren) {
        if (child == nullptr) {
            continue;
        }
        part.clear();
        child->GetFlattenPathPoints(part, tolerance);
        points.insert(points.end(), part.begin(), part.end());
    }
    return 0;
}

int CCombineShape::DoGetFlattenPathFirstPoint(tagPOINTF& point) {
    if (m_arrChildren.empty() || m_arrChildren.front() == nullptr) {
        return -1;
    }
    return m_arrChildren.front()->GetFlattenPathFirstPoint(point);
}

bool CCombineShape::DoGetMarkData(tagMarkDataPar& out, tagMarkCtlData*) {
    // Texts that record, check or move on with every piece are asked every
    // time, their pieces built and their repeat questions asked first, with
    // the compound given back when nothing else is held (as a group does).
    const std::vector<CFonts*> texts = shape_container::PieceTexts(m_arrChildren);
    if (!texts.empty()) {
        SetGetDataForce(true);
        bool due = false, laidOut = false;
        shape_container::PreparePieces(texts, out.bFlag != 0, due, laidOut);
        if (due) {
            UnlockShape();
            if (!ThreadHoldsAnEvent()) {
                shape_container::AskPieceQuestions(texts);
            }
            LockShape();
        }
    }
    if (BeginMarkData(out)) {
        return true;
    }
    MarkDataLock lock(this, &out);
    // The rectangle comes from the children as they were marked: one state
    // of each child, whoever edits it meanwhile.
    Gdiplus::RectF rect;
    std::vector<CBaseShape*> refused;
    shape_container::MarkMembers(m_arrChildren, m_markCache, rect, &refused);
    // A member with nothing to mark leaves the others their marking; a text
    // (or a member holding one) that refused its piece refuses it for all.
    bool ok = true;
    for (CBaseShape* member : refused) {
        std::vector<CBaseShape*> one{member};
        ok = ok && shape_container::PieceTexts(one).empty();
    }
    if (IsReverseOrder()) {
        std::reverse(m_markCache.arrPaths.begin(), m_markCache.arrPaths.end());
        std::reverse(m_markCache.arrPaths2.begin(), m_markCache.arrPaths2.end());
    }
    m_markCache.rect = rect;
    // The caller gets the whole record, its rectangle included; after a
    // refused piece the next request asks the members again.
    lock.Leave(true);
    if (!ok) {
        SetGetDataForce(true);
    }
    return ok;
}

void CCombineShape::DoPrepareBeforeMark(tagMarkCtlData ctl, int index) {
    shape_container::PrepareMembers(m_arrChildren, ctl, index);
}

void CCombineShape::DoCleanupAfterMark(int from, int to, tagMarkCtlData ctl) {
    shape_container::CleanupMembers(m_arrChildren, from, to, ctl);
}

void CCombineShape::DoSetDocView(CBaseDoc* doc, CBaseView* view) {
    CBaseShape::DoSetDocView(doc, view);
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->SetDocView(doc, view);
        }
    }
}

void CCombineShape::DoSaveShapeChild(CBaseShape* parent, std::list<CBaseShape*>& out) {
    shape_container::SaveMembers(this, m_arrChildren, out);
    CBaseShape::DoSaveShapeChild(parent, out);
}

void CCombineShape::DoClearMarkBuff() {
    // Parent before child: the lock order of every container.
    m_markCache.Clear();
    for (CBaseShape* child : m_arrChildren) {
        if (child != nullptr) {
            child->ClearMarkBuff();
        }
    }
}
