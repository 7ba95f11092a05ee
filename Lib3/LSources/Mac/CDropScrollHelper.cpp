/*
 * Feeds a drag's position over a pane to an auto-scroller and reports the drag to the upper
 * handler in the helper's own messages. Take sorts a drop message through the base class;
 * fFollowing, set at Enter and cleared at Leave, marks the drag as accepted, and without it the
 * later messages are declined. Scroller messages arrive in Handle and go on to the upper as
 * CDropScrollHelper_Scroll.
 */
#include "Lib3/LSources/Mac/CDropScrollHelper.h"

#include "Lib3/LSources/CoreUI/LPane.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/Mac/LDrop.h"
#include "Platform/AppKit/Window.h"

CDropScrollHelper::CDropScrollHelper(LPane* target, LHandler* upper)
    : CDropTargetHelper(target),
      LHandler(upper),
      fScroll(this),
      fArea(target ? target->Bounds() : CLRect()) {}

CDropScrollHelper::~CDropScrollHelper() {
    (void)fScroll.Stop();
}

void CDropScrollHelper::SetScrollArea(const CLRect& r, int32_t mx, int32_t my) {
    fArea = r;
    fMarginX = mx;
    fMarginY = my;
}

void CDropScrollHelper::Forget() {
    (void)fScroll.Stop();
    fFollowing = nullptr;
}

bool CDropScrollHelper::InArea(const CLPoint& p) const {
    return fArea.left <= p.x && p.x < fArea.right && fArea.top <= p.y && p.y < fArea.bottom;
}

// Converts from screen to window to pane coordinates. With no drag or no pane it answers (-1, -1),
// which lies outside an area that starts at 0.
CLPoint CDropScrollHelper::Local() const {
    LPane* pane = Pane();
    if (!fFollowing || !pane) return {-1, -1};
    LPanePort port(pane);
    CLPoint p = fFollowing->MouseLocation();
    if (port.window) {
        const plat::Point c = port.window->ConvertFromScreen({double(p.x), double(p.y)});
        p = {int32_t(c.x), int32_t(c.y)};
    }
    return {p.x - port.origin.x, p.y - port.origin.y};
}

bool CDropScrollHelper::Take(const LMessage& msg) {
    const int32_t code = CDropTargetHelper::Dispatch(msg);
    switch (code) {
        case kSense:
            return true;
        case kEnter:
            (void)fScroll.Stop();
            fFollowing = static_cast<LDrop*>(msg.sender);
            Send(CDropScrollHelper_Enter);
            // An Enter nobody consumes comes back to Handle during Send and clears fFollowing, so
            // this test sees the refusal.
            if (!fFollowing) return false;
            fScroll.Update(Local(), fArea, fMarginX, fMarginY);
            return true;
        case kDrag: {
            if (!fFollowing) return false;
            const CLPoint p = Local();
            fScroll.Update(p, fArea, fMarginX, fMarginY);
            // The scroller is updated even for points outside the area, but Move is sent only
            // inside it.
            if (InArea(p)) Send(CDropScrollHelper_Move);
            return true;
        }
        case kDrop: {
            if (!fFollowing) return false;
            (void)fScroll.Stop();
            if (InArea(Local())) Send(CDropScrollHelper_Drop);
            return true;
        }
        case kLeave:
            if (!fFollowing) return false;
            (void)fScroll.Stop();
            // fFollowing is cleared after the send, so the upper can still use Following() and
            // Local() while it handles Leave.
            Send(CDropScrollHelper_Leave);
            fFollowing = nullptr;
            return true;
        default:
            return false;
    }
}

LMessage CDropScrollHelper::Handle(const LMessage& msg) {
    if (msg.Is(CScrollHelper_Scroll) && msg.sender == &fScroll)
        return LMessage(CDropScrollHelper_Scroll, this, Upper());
    if (msg.Is(CDropScrollHelper_Enter) && msg.sender == this) {
        // Nobody took the drag.
        fFollowing = nullptr;
        return LMessage();
    }
    return LHandler::Handle(msg);
}
