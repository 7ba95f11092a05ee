/*
 * Hosts the output render pane in a window of its own, either sized by its layout or covering one
 * display. In the windowed form a requested view size is stored, published to the layout as
 * variables, and turned into a window frame by asking the layout what it then prefers. Stored
 * places are tested against the screens before use, so that a window saved on a display that is
 * gone comes back within reach. The render pane is created before the layout is applied and
 * deleted first in the destructor.
 */
#include "Orbilume/CSources/Editors/CMonitorWin.h"

#include <algorithm>

#include "Common/ObjC/CMacWindowKind.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LLayoutDesc.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/CoreUI/LWindowPlacer.h"
#include "Lib3/LSources/CoreUI/LWindowServices.h"
#include "Orbilume/CSources/Engine/COutRenderWin.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"

// Only the windowed form gets a menu bar; both forms leave placing the window to this class.
LFrameSpec CMonitorWin::SpecFor(bool fullScreen) {
    if (fullScreen)
        return LFrameSpec(LFrameSpec::kDocument,
                          CMacWindowKindH(new CMacWinKind(kFullScreenKind, CMacWinKind::kOwnerPlaces)));
    auto* menus = new LOwningMenuBar(nullptr, SRsrcRequest(kMenuBarName));
    return LFrameSpec(LFrameSpec::kDocument,
                      CMacWindowKindH(new CMacWinKind(kWindowedKind, CMacWinKind::kOwnerPlaces)), menus);
}

CMonitorWin::CMonitorWin(LHandler* upper, CMixEngine* engine, bool fullScreen, uint32_t display)
    : LFrame(upper, nullptr, SpecFor(fullScreen)), fFullScreen(fullScreen), fDisplay(display) {
    PLAT_DCHECK_MAIN_THREAD();
    fRender = new COutRenderWin(this, engine);
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    SetWindowTitle(strings.GetString(0));
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    // Everything below acts on the window, so without one the constructor ends with the pane and
    // layout in place.
    if (!Window()) return;
    if (!fFullScreen) {
        FitWindowToLayout();
        return;
    }
    // Full screen: no menu strip above the picture, and the screen's size whatever the layout
    // prefers (a window that cannot be resized is fitted to its layout when that changes).
    if (plat::Window* native = Window()->NativeWindow()) {
        native->SetHasMenuStrip(false);
        // Adds the resizable bit and keeps the other style bits.
        native->SetStyleMask(native->StyleMask() | plat::kResizableWindowMask);
    }
    CLRect screen;
    // Display 0 stands for display 1, and a number that no longer answers falls back to 1 as well.
    // If that fails too, the rectangle stays empty and the frame is left alone.
    if (!ScreenBounds(fDisplay ? fDisplay : 1, false, &screen)) (void)ScreenBounds(1, false, &screen);
    if (!screen.IsEmpty()) SetWindowFrame(screen);
}

CMonitorWin::~CMonitorWin() {
    PLAT_DCHECK_MAIN_THREAD();
    // The render pane stops its thread before anything else of the window goes.
    delete fRender;
    // ViewBounds tests this pointer and answers an empty rectangle once it is null.
    fRender = nullptr;
}

LMessage CMonitorWin::Handle(const LMessage& msg) {
    // No size limits of its own: back to the placer unanswered.
    if (msg.Is(LWindowPlacer_Grow)) return msg.Retarget(msg.sender);
    return LFrame::Handle(msg);
}

void CMonitorWin::DescriptionPrefer(LDrawContext& ctx, LLayoutDesc& desc) {
    LFrame::DescriptionPrefer(ctx, desc);
    // Both stay 0 until SetViewSize is called; until then the variables are not defined here and
    // the layout uses its own default.
    if (fViewWidth > 0 && fViewHeight > 0) {
        desc.DefineVariable(LString("vw"), fViewWidth);
        desc.DefineVariable(LString("vh"), fViewHeight);
    }
}

CLRect CMonitorWin::ContentRect() const {
    LWindowServices* services = LWindowServices::Get();
    return Window() && services ? services->ContentRect(Window()) : CLRect();
}

CLRect CMonitorWin::ViewBounds() const {
    return fRender ? fRender->Bounds() : CLRect();
}

void CMonitorWin::SetViewSize(int32_t width, int32_t height) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!Window() || width <= 0 || height <= 0) return;
    // The fields must be set before the preferred size is asked for, since DescriptionPrefer
    // passes them to the layout. A refused size returned above, so the earlier request survives
    // it.
    fViewWidth = width;
    fViewHeight = height;
    LPanePort port(this);
    LDrawContext ctx(port);
    // The layout may want more than the bare view, so its answer sizes the window; without a
    // layout the view size is used directly.
    const int32_t w = HasLayout() ? PreferredWidth(ctx, 0) : width;
    const int32_t h = HasLayout() ? PreferredHeight(ctx, 0) : height;
    const CLRect content = ContentRect();
    // The top left corner stays put, and each side is at least 1 so that the rectangle is not
    // empty.
    const CLRect wanted{content.left, content.top, content.left + std::max(w, 1),
                        content.top + std::max(h, 1)};
    SetWindowFrame(ConstrainRect(Window(), wanted));
}

bool CMonitorWin::IsOnScreen(const CLRect& rect) {
    // Displays are numbered from 1, and the first number without bounds ends the search.
    for (uint32_t display = 1;; ++display) {
        CLRect screen;
        if (!ScreenBounds(display, false, &screen)) return false;
        // The overlap is the smaller right edge minus the larger left edge, negative when the two
        // are apart. A rectangle from 1910 to 2500 on a screen from 0 to 1920 overlaps by 10,
        // below the 16 needed. Overlaps with different screens are not added up.
        const int32_t w = std::min(rect.right, screen.right) - std::max(rect.left, screen.left);
        const int32_t h = std::min(rect.bottom, screen.bottom) - std::max(rect.top, screen.top);
        if (w >= kMinOnScreen && h >= kMinOnScreen) return true;
    }
}

// The limits are checked first, which keeps the subtractions in IsOnScreen far from integer
// overflow when stored numbers are wild.
bool CMonitorWin::IsProperPlace(const CLRect& r) {
    constexpr int32_t kLimit = 1 << 20;
    for (const int32_t v : {r.left, r.top, r.right, r.bottom})
        if (v < -kLimit || v > kLimit) return false;
    return r.left < r.right && r.top < r.bottom && IsOnScreen(r);
}

void CMonitorWin::PlaceOnScreen(const CLRect& rect) {
    PLAT_DCHECK_MAIN_THREAD();
    if (rect.IsEmpty() || !Window()) return;
    if (IsOnScreen(rect)) {
        SetWindowFrame(rect);
        return;
    }
    // Off every screen: onto the main display at the same size, then inside its visible part.
    CLRect main;
    CLRect moved = rect;
    // Shifting by the difference of the corners puts the top left at the main display's and keeps
    // the size: a left edge of 5000 moves by -5000 when the display starts at 0. If the display
    // gives no bounds, the rectangle goes to ConstrainRect unmoved.
    if (ScreenBounds(1, true, &main)) moved.Shift(main.left - rect.left, main.top - rect.top);
    SetWindowFrame(ConstrainRect(Window(), moved));
}

void CMonitorWin::SetFixedSize(bool fixed) {
    PLAT_DCHECK_MAIN_THREAD();
    // A full-screen monitor keeps the resizable bit its constructor set.
    if (fFullScreen || !Window() || !Window()->NativeWindow()) return;
    plat::Window* native = Window()->NativeWindow();
    const uint32_t style = native->StyleMask();
    // Changes the one bit and leaves the rest of the style as it is.
    native->SetStyleMask(fixed ? style & ~uint32_t(plat::kResizableWindowMask)
                               : style | plat::kResizableWindowMask);
}
