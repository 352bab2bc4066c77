// The marking pass of containers: PrepareBeforeMark and CleanupAfterMark
// passed on to the members, and the texts that record, check or move on
// with every piece prepared and asked before the container marks them.
#include "morvik/compose/group.h"
#include "morvik/text/fonts.h"

namespace shape_container {

namespace {

void CollectPieceTexts(std::vector<CBaseShape*>& members, std::vector<CFonts*>& out) {
    for (CBaseShape* member : members) {
        if (member == nullptr) {
            continue;
        }
        // Parent before child: the member's members are read under its hold.
        const CBaseShape::ShapeGuard hold(member);
        if (auto* text = dynamic_cast<CFonts*>(member)) {
            if (text->MarksEachPiece()) {
                out.push_back(text);
            }
        }
        if (!member->GetChildren().empty()) {
            CollectPieceTexts(member->GetChildren(), out);
        }
    }
}

}  // namespace

std::vector<CFonts*> PieceTexts(std::vector<CBaseShape*>& members) {
    std::vector<CFonts*> texts;
    CollectPieceTexts(members, texts);
    return texts;
}

void PreparePieces(const std::vector<CFonts*>& texts, bool keepValues, bool& due, bool& laidOut) {
    due = false;
    laidOut = false;
    for (CFonts* text : texts) {
        const CFonts::PieceState state = text->PreparePiece(keepValues);
        due = due || state.question;
        laidOut = laidOut || state.laidOut;
    }
}

void AskPieceQuestions(const std::vector<CFonts*>& texts) {
    for (CFonts* text : texts) {
        text->AskPreparedQuestion();
    }
}

void PrepareMembers(std::vector<CBaseShape*>& members, tagMarkCtlData ctl, int index) {
    for (CBaseShape* member : members) {
        if (member != nullptr) {
            member->PrepareBeforeMark(ctl, index);
        }
    }
}

void CleanupMembers(std::vector<CBaseShape*>& members, int from, int to, tagMarkCtlData ctl) {
    for (CBaseShape* member : members) {
        if (member != nullptr) {
            member->CleanupAfterMark(from, to, ctl);
        }
    }
}

}  // namespace shape_container

void CGroupShape::DoPrepareBeforeMark(tagMarkCtlData ctl, int index) {
    shape_container::PrepareMembers(m_arrChildren, ctl, index);
}

void CGroupShape::DoCleanupAfterMark(int from, int to, tagMarkCtlData ctl) {
    shape_container::CleanupMembers(m_arrChildren, from, to, ctl);
}

bool CGroupShape::PrepareMemberPieces(bool keepValues) {
    const std::vector<CFonts*> texts = shape_container::PieceTexts(m_arrChildren);
    if (texts.empty()) {
        return false;
    }
    // Every piece is asked for: the kept data would mark the last piece
    // again, unrecorded and unchecked.
    SetGetDataForce(true);
    bool due = false, laidOut = false;
    shape_container::PreparePieces(texts, keepValues, due, laidOut);
    // The question is asked with no event held; the texts keep their
    // pieces meanwhile, and a text changed before it is marked refuses its
    // piece. When the thread holds more (a container marks this one, or a
    // caller holds it), giving back the slot's hold frees nothing: the
    // outermost container asks, or the text refuses unasked.
    if (due) {
        UnlockShape();
        if (!ThreadHoldsAnEvent()) {
            shape_container::AskPieceQuestions(texts);
        }
        LockShape();
    }
    return laidOut;
}
