/*
 * Turns mouse presses on a list's cells into drags. A click stores the pressed cell and starts a
 * timer, the timer's expiry creates a dragger, and the dragger's own messages then report the
 * start and end of the drag. The return value of Dispatch tells the list whether to go on with its
 * own handling.
 */
#include "Lib3/LSources/Mac/CCellDragHelper.h"

#include <utility>

#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPane.h"
#include "Lib3/LSources/Mac/CDragger.h"
#include "Lib3/LSources/Mac/CListDragDropHelper.h"
#include "Lib3/LSources/Mac/LScrapData.h"

namespace {

bool AnyDragModifier(const LMouse* mouse) {
    return mouse->IsOptionDown() || mouse->IsCommandDown() || mouse->IsShiftDown() || mouse->IsControlDown();
}

}  // namespace

CCellDragHelper::CCellDragHelper(LListPane* owner, uint32_t mode)
    : fOwner(owner), fTimer(owner), fMode(mode) {}

CCellDragHelper::~CCellDragHelper() {
    fTimer.Stop();
    RetireDragger();
}

void CCellDragHelper::RetireDragger() {
    // The member is cleared first, so a later message from the retired dragger no longer matches
    // the sender check in Dispatch.
    if (CDragger* d = std::exchange(fDragger, nullptr)) {
        d->Abandon();
        LHandler::DeleteAfterDispatch(d);
    }
}

void CCellDragHelper::SetDragData(std::unique_ptr<LScrapData> scrap, bool several) {
    fSeveral = several ? 1 : 0;
    if (fDragger) fDragger->SetData(std::move(scrap));
}

int32_t CCellDragHelper::Dispatch(const LMessage& msg) {
    LMouse* mouse = LMouse::Get();
    const bool fromMouse = mouse && msg.sender == mouse;
    if (msg.Is(LMouse_Click) && fromMouse) {
        // Presses with a modifier key are left to the list.
        if (AnyDragModifier(mouse)) return kNotTaken;
        fPressed = fOwner->CellAt(fOwner->MouseLocal());
        fOnSelection = 0;
        if (fOwner->Track().mode == LListPane::kSelectSingle) {
            // The press is not consumed, so the list can select the cell before the drag is set
            // up.
            fTimer.StartOnce(0, 0);
            return kNotTaken;
        }
        if (!fOwner->IsSelected(fPressed)) {
            fTimer.StartOnce(kUnselectedDelayMs, 0);
            return kNotTaken;
        }
        // Consuming the press keeps the list from handling it and changing the selection about to
        // be dragged; the flag lets the end of the drag make up for the click.
        fOnSelection = 1;
        fTimer.StartOnce(0, 0);
        return kConsumed;
    }
    if ((msg.Is(LMouse_Move) || msg.Is(LMouse_Release)) && fromMouse) {
        // Moving or releasing before the timer expires cancels the drag that was being prepared.
        fTimer.Stop();
        return kNotTaken;
    }
    if (msg.Is(LTimer_Expire) && msg.sender == &fTimer) {
        const bool inGrid = fPressed.x >= 0 && fPressed.y >= 0 && fPressed.x < fOwner->Columns() &&
                            fPressed.y < fOwner->Rows();
        // A press outside the cells starts no drag. Otherwise the list must still be tracking the
        // mouse, unless the press was on the selection, which was consumed and needs no tracking.
        if (((mouse && mouse->Tracker() == fOwner) || fOnSelection) && inGrid) {
            RetireDragger();
            fDragger = new CDragger(fOwner);
            fDragger->SetOwned(true);
            fDragged = fPressed;
            fSeveral = 0;
        }
        return kConsumed;
    }
    if (fDragger && msg.sender == fDragger) {
        if (msg.Is(CDragger_Drag)) {
            fDragger->SetImageRegion(ListDragImageRegion(fOwner));
            return kDragBegun;
        }
        if (msg.Is(CDragger_End)) {
            // A result still at kRunning means that no drag took place, so a press on the
            // selection counts as a plain click and selects just that cell.
            const bool noDrag = fDragger->Result() == CDragger::kRunning;
            if (fOnSelection && noDrag) {
                LHandlerWatch watch(fOwner);
                fOwner->SelectCell(fPressed);
                if (!watch.IsGone()) LHandler::Dispatch(LMessage(LPane_ReqFocus, fOwner, fOwner->Upper()));
            }
            LHandler::DeleteAfterDispatch(std::exchange(fDragger, nullptr));
            fDragged = {-1, -1};
            return kConsumed;
        }
        return kConsumed;
    }
    return kNotTaken;
}
