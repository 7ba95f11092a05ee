/*
 * Runs a pane that holds other panes, either as the root of a window of its own or as a child of
 * another pane. Messages enter through Handle, which keeps the child list, the owned windows and
 * the focus pane current and returns the message to send next, or an empty one. State changes
 * arrive in StateChanged and are handed down to the children. Layout has two forms, script and
 * description: PreferredRect gets the wanted size from either, and ApplyLayout places the
 * children. Drawing starts with LWindow_Update and walks the children in list order.
 */
#include "Lib3/LSources/CoreUI/LFrame.h"

#include <algorithm>

#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreString/LString.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LLayoutDesc.h"
#include "Lib3/LSources/CoreUI/LLayoutProgram.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPaint.h"
#include "Lib3/LSources/CoreUI/LPaneListLayout.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/CoreUI/LWindowPlacer.h"
#include "Lib3/LSources/CoreUI/LWindowServices.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"

namespace {

constexpr LMsgId kViewPrefsChanged{"CViewPrefs_Changed"};
// PreferredHeight starts from this value; a script result that is not above it counts as no
// answer.
constexpr int32_t kNoHeight = -32768;

// The cast is unchecked: the message id alone vouches that the sender is a pane.
LPane* AsPane(LHandler* h) {
    return static_cast<LPane*>(h);
}

// Panes are linked into the list directly, so the link is the pane. Do not use it on the end
// marker, hence the IsEnd tests in the loops.
LPane* Child(SSLink* link) {
    return static_cast<LPane*>(link);
}

LWindowServices* Services() {
    return LWindowServices::Get();
}

CLRect FromLayout(const SLayoutRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

SLayoutRect ToLayout(const CLRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// Compares the shared data, not the colour values, so two colours built separately from the same
// values can count as different.
bool SameColor(const LColor& a, const LColor& b) {
    return a.Data() == b.Data();
}

// The larger of the horizontal and vertical distances of the point outside the rectangle.
int64_t Distance(const CLPoint& p, const CLRect& r) {
    // Right and bottom are exclusive, hence the + 1 below: with a right edge of 10, x = 9 is
    // inside and x = 10 is 1 away. 64 bits keep extreme coordinates from overflowing.
    int64_t dx = 0, dy = 0;
    if (p.x < r.left) dx = int64_t(r.left) - p.x;
    if (p.x >= r.right) dx = int64_t(p.x) - r.right + 1;
    if (p.y < r.top) dy = int64_t(r.top) - p.y;
    if (p.y >= r.bottom) dy = int64_t(p.y) - r.bottom + 1;
    return std::max(dx, dy);
}

constexpr const char* kCmdClose = "LStdCmd_Close";

}  // namespace

bool LFrame::IsClosableWindow() const {
    LWindowServices* s = Services();
    return mWindow && s && s->IsClosable(mWindow);
}

// With a window kind the frame becomes a window root: LPane gets no owner and the frame makes its
// own LWindow. Without one it is a plain child pane and the constructor does nothing more.
LFrame::LFrame(LHandler* upper, LPane* owner, const LFrameSpec& spec)
    : LPane(upper, spec.windowKind.Data() ? nullptr : owner) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!spec.windowKind.Data()) return;
    mWindow = new LWindow(this, spec.kind, spec.windowKind, spec.menus);
    mWindow->SetRootPane(this);
    // Sent only once the window exists, because an upper frame adds the sender to its owned
    // windows only if Window() is set.
    Dispatch(LMessage(LFrame_Constructing, this, Upper()));
}

LFrame::~LFrame() {
    if (LMouse::MouseOver() == this) LMouse::SetMouseOver(nullptr);
    // Announced while the lists and the window still exist, so that an upper frame can unlink this
    // one.
    if (mWindow) Dispatch(LMessage(LFrame_Destructing, this, Upper()));
    mScript.reset();
    // Each child leaves the list before it goes: a dying child may message the frame, which must not
    // find it half-destroyed in its list.
    while (SSLink* link = mChildren.RemoveFirst()) delete Child(link);
    while (SSLink* link = mOwnedWindows.RemoveFirst()) delete static_cast<LFrame*>(link);
    mFocus = nullptr;
    // The window drops its pointer to this frame before it is deleted; children and owned windows
    // are gone by now.
    if (mWindow) mWindow->SetRootPane(nullptr);
    delete mWindow;
    mWindow = nullptr;
}

// Routing -------------------------------------------------------------------------------------------

LMessage LFrame::Handle(const LMessage& msg) {
    LHandler* sender = msg.sender;
    // Messages of the frame's own window are translated separately. What follows deals with those
    // from children, menus, keyboard, mouse, owned windows and the frame itself.
    if (mWindow && sender == mWindow) return HandleWindowMessage(msg);

    if (msg.Is(LMenuBar_Ready) && sender && IsClosableWindow())
        static_cast<LMenuBar*>(sender)->EnableCommand(kCmdClose);
    if (msg.Is(LMenuItem_Selected) && sender && IsClosableWindow() &&
        static_cast<LMenuItem*>(sender)->HasCommand(kCmdClose))
        return LMessage(LFrame_Close, this, Upper());

    if (msg.Is(LPane_Pref)) {
        if (sender == this) return LMessage();
        // Without a layout the frame has no use for a child's size request and hands it to the
        // owner.
        if (!HasLayout()) return Owner() ? msg.Retarget(Owner()) : Default(msg);
        if (Owner()) Dispatch(msg.Retarget(Owner()));
        // The layout is not redone here. The frame asks for a deferral, and the LPane_Deferred
        // branch of HandleOwnMessage does the work.
        return LMessage(LPane_Defer, this, Upper());
    }
    if (msg.Is(LPane_UpdateNow)) {
        if (!mWindow) return Default(msg);
        if (LWindowServices* s = Services()) s->DisplayNow(mWindow);
        return LMessage();
    }
    if (msg.Is(LPane_Unfocus)) {
        if (sender && sender == mFocus) ReplaceFocusRef(mFocus, nullptr);
        return Default(msg);
    }
    if (msg.Is(LPane_Constructing) && sender && sender != this) return AdoptChild(AsPane(sender));
    if (msg.Is(LPane_Destructing) && sender && sender != this) {
        // The mouse-over pane and the focus are plain pointers, so both are cleared before the
        // dying child leaves the list.
        if (LMouse::MouseOver() == sender) LMouse::SetMouseOver(nullptr);
        if (mFocus == sender) mFocus = nullptr;
        mChildren.Remove(AsPane(sender));
        return Default(msg);
    }
    if (msg.Is(LFrame_Constructing) && sender != this) {
        auto* frame = static_cast<LFrame*>(sender);
        // Only frames with a window belong here, since the destructor deletes everything in this
        // list.
        if (frame && frame->Window()) mOwnedWindows.Append(frame);
        return LMessage();
    }
    if (msg.Is(LFrame_Destructing) && sender != this) {
        if (sender) mOwnedWindows.Remove(static_cast<LFrame*>(sender));
        return Default(msg);
    }
    if (msg.Is(LPane_ReqFocus)) return OnFocusRequest(msg);
    if (msg.Is(LWindowPlacer_Grow)) {
        if (!mWindow) return Default(msg);
        SetGrowLimits(*static_cast<LWindowPlacer*>(sender));
        return LMessage();
    }
    if (msg.Is(LWindowPlacer_Sizing) || msg.Is(LWindowPlacer_Prefer))
        return mWindow ? LPane::Handle(msg) : Default(msg);
    // Reached only by an Escape character from the current keyboard in a window that is not modal.
    // If CloseOnEscape declines, the tests below go on with the message.
    if (msg.Is(LKeyboard_Char) && mWindow && sender == LKeyboard::Get() && LKeyboard::Get()->Char() == 27 &&
        mWindow->Kind() != LFrameSpec::kModal && CloseOnEscape())
        return LMessage();
    if (msg.Is(LKeyboard_Down)) {
        LKeyboard* kb = LKeyboard::Get();
        if (kb && sender == kb && kb->Char() == 9 && !kb->IsControlDown()) {
            bool wrapped = TabStep(kb->IsShiftDown());
            // When the step ran past the last pane, a nested frame passes Tab on so that the pane
            // after it can have its turn. A window root keeps it, as the cycle starts again inside
            // the window.
            if (!wrapped || mWindow) return LMessage();
            return Default(msg);
        }
        return Default(msg);
    }
    if (msg.Is(LMouse_Click)) {
        if (!mWindow) return Default(msg);
        // A click that reaches the window's root takes the focus away from its pane; a nested
        // frame passes the click on instead.
        ReplaceFocusRef(mFocus, nullptr);
        return LMessage();
    }
    if (msg.Is(LMouse_Cursor)) {
        if (!mWindow) return Default(msg);
        if (LWindowServices* s = Services()) s->SetArrowCursor();
        return LMessage();
    }
    if (msg.Is(kViewPrefsChanged) && sender != this) {
        ChangeState(kRelayout);
        // The fonts changed: a window draws all of itself again.
        if (mWindow) {
            CRgn all(LocalBounds());
            Invalidate(all, all);
        }
        return LMessage();
    }
    if (sender == this) return HandleOwnMessage(msg);
    return Default(msg);
}

// A child pane being made: it joins the frame's enabled, shown, key and locked state.
LMessage LFrame::AdoptChild(LPane* child) {
    mChildren.Append(child);
    const uint32_t s = State();
    // Enabled and shown need both the frame's own bit and its chain bit, so one disabled or hidden
    // level is enough to hold the child back. For locking it is the other way round: either bit
    // locks.
    if ((s & (kEnabled | kChainEnabled)) == (kEnabled | kChainEnabled)) child->ChangeState(kChainEnable);
    if ((s & (kShown | kChainShown)) == (kShown | kChainShown)) child->ChangeState(kChainShow);
    if (s & kKeyWindow) child->ChangeState(kKeyOn);
    if (s & (kLocked | kChainLocked)) child->ChangeState(kChainLock);
    if (!HasLayout()) return LMessage();
    // The child is still under construction, so it is measured later, with the deferred layout.
    return LMessage(LPane_Defer, this, Upper());
}

LMessage LFrame::OnFocusRequest(const LMessage& msg) {
    LHandler* sender = msg.sender;
    if (sender == this) return LMessage();
    LPane* pane = AsPane(sender);
    // A request from another window does not touch this frame's focus; it goes up unchanged.
    if (pane->GetWindow() != GetWindow()) return msg.Retarget(Upper());
    ReplaceFocusRef(mFocus, pane);
    if (mWindow && mWindow->Kind() == LWindow::kFloating)
        if (LWindowServices* s = Services()) s->MakeKey(mWindow);
    // If the frame lacks the focus itself, the pane is only remembered; the kFocus case of
    // StateChanged gives it the focus later.
    if (State() & kFocused) pane->ChangeState(kFocus);
    // Passed up with this frame as sender, so that a frame above records this one as its focus
    // pane. The mFocus pointers thus form a path from the root down to the pane.
    return LMessage(LPane_ReqFocus, this, Upper());
}

// A frame without layout keeps its size; one with layout grows from its preferred size.
void LFrame::SetGrowLimits(LWindowPlacer& placer) {
    const CLRect& b = Bounds();
    if (!HasLayout()) {
        placer.SetSizeLimits(b.Width(), b.Height(), b.Width(), b.Height());
        return;
    }
    LPanePort port(this);
    LDrawContext ctx(port);
    CLRect pref;
    // A layout that yields no size leaves an empty rectangle, and both limits become kMinimum.
    if (!PreferredRect(ctx, pref)) pref = {};
    placer.SetMinSize(std::max(pref.Width(), LWindowPlacer::kMinimum),
                      std::max(pref.Height(), LWindowPlacer::kMinimum));
}

// Escape nobody inside took closes a tool window or panel as its close box does; document windows
// leave it to the application. True when it closed the window.
bool LFrame::CloseOnEscape() {
    plat::Window* native = mWindow->NativeWindow();
    if (!native || !native->IsVisible() ||
        !(native->ClosesOnEscape() || native->Level() > plat::kNormalWindowLevel))
        return false;
    native->PerformClose();
    return true;
}

LMessage LFrame::HandleOwnMessage(const LMessage& msg) {
    if (msg.Is(LFrame_Close)) {
        // Closing only hides the window; the frame and its children live on and can be shown
        // again.
        HideWindow();
        return LMessage();
    }
    if (msg.Is(LPane_Deferred)) {
        if (!mWindow) {
            LPanePort port(this, LPanePort::Surroundings{});
            LDrawContext ctx(port);
            const int32_t w = PreferredWidth(ctx, 0);
            const int32_t h = PreferredHeight(ctx, 0);
            // Too small in either direction is enough: bounds of 180 by 60 with a preferred size
            // of 200 by 50 ask the owner for room. The layout is left alone for now; if the owner
            // resizes the frame, BoundsChanged runs it.
            if (Bounds().Width() < w || Bounds().Height() < h) return LMessage(LPane_Pref, this, Owner());
        }
        UpdateLayout();
        return Default(msg);
    }
    return Default(msg);
}

LMessage LFrame::HandleWindowMessage(const LMessage& msg) {
    if (msg.Is(LWindow_Update)) {
        plat::DrawContext* native = nullptr;
        CRgn area;
        LWindowServices* s = Services();
        // No drawing context means nothing to draw now, and the update ends here.
        if (!s || !s->DrawingOf(mWindow, &native, &area)) return LMessage();
        LPanePort port(this, LPanePort::Surroundings{});
        port.clip = CRgn(Bounds());
        // An empty area does not narrow the clip, so the whole frame is then drawn.
        LDrawContext ctx(port, native, area);
        if (ctx.HasArea() && IsVisible()) {
            LColorScope colour(ctx, mBackground.Data() ? mBackground : ctx.Color());
            ctx.ApplyPending();
            Draw(ctx);
        }
        return LMessage();
    }
    struct MouseRoute {
        LMsgId window;
        LMsgId mouse;
    };
    static const MouseRoute kRoutes[] = {
        {LWindow_Cursor, LMouse_Cursor}, {LWindow_Click, LMouse_Click},     {LWindow_Bkgnd, LMouse_Bkgnd},
        {LWindow_Wheel, LMouse_Wheel},   {LWindow_Context, LMouse_Context},
    };
    // A mouse message of the window is reissued as the matching LMouse message, with the pane
    // under the pointer as target. A point that hits no pane goes to the frame itself.
    for (const MouseRoute& r : kRoutes) {
        if (!msg.Is(r.window)) continue;
        LMouse* mouse = LMouse::Get();
        if (!mouse) return LMessage();
        LPane* target = FindPaneAt(MouseInFrame());
        if (!target) target = this;
        // Only cursor messages track the pane under the pointer. The old pane hears LMouse_Leave
        // at once, before the new one is recorded and gets its LMouse_Cursor.
        if (r.window == LWindow_Cursor && target != LMouse::MouseOver()) {
            if (LPane* old = LMouse::MouseOver()) Dispatch(LMessage(LMouse_Leave, mouse, old));
            LMouse::SetMouseOver(target);
        }
        return LMessage(r.mouse, mouse, target);
    }
    if (msg.Is(LWindow_Activate)) {
        if (auto* group = static_cast<LOwningMenuBar*>(mWindow->MenuGroup())) group->InsertIntoMain();
        ChangeState(kChainEnable);
        return LMessage(LFrame_Activate, this, Upper());
    }
    if (msg.Is(LWindow_Deativate)) {
        ChangeState(kChainDisable);
        if (auto* group = static_cast<LOwningMenuBar*>(mWindow->MenuGroup())) {
            LWindowServices* s = Services();
            LWindow* front = s ? s->NextVisibleWindow(nullptr) : nullptr;
            // Under a modal window the menus of the window behind it stay in place; with any other
            // front window, or none, they are taken out.
            if (!front || front->Kind() != LWindow::kModal) group->RemoveFromMain();
        }
        return LMessage(LFrame_Deactivate, this, Upper());
    }
    if (msg.Is(LWindow_Focus)) {
        ChangeState(kKeyOn);
        return LMessage();
    }
    if (msg.Is(LWindow_Unfocus)) {
        ChangeState(kKeyOff);
        return LMessage();
    }
    if (msg.Is(LWindow_Place)) {
        if (LWindowServices* s = Services()) {
            CLRect c = s->ContentRect(mWindow);
            SetBounds({0, 0, c.Width(), c.Height()});
        }
        // A window that moved without changing size keeps the same bounds, starting at 0, 0, so
        // the children are told of the move here.
        StateChanged(kMoved);
        return LMessage(LFrame_Place, this, Upper());
    }
    if (msg.Is(LWindow_Close)) return LMessage(LFrame_Close, this, Upper());
    return Default(msg);
}

LMessage LFrame::Default(const LMessage& msg) {
    // What a floating window leaves unhandled goes to the handler above the front document window,
    // so its commands reach the document in use. Without such a window LPane handles it.
    if (!Owner() && mWindow && mWindow->Kind() == LWindow::kFloating) {
        if (LWindowServices* s = Services())
            if (LWindow* front = s->FrontWindowOfKind(LWindow::kDocument))
                if (front->Upper()) return msg.Retarget(front->Upper());
    }
    return LPane::Handle(msg);
}

CLPoint LFrame::MouseInFrame() const {
    LMouse* mouse = LMouse::Get();
    CLPoint p = mouse ? mouse->Location() : CLPoint{};
    if (LWindowServices* s = Services()) {
        CLRect c = s->ContentRect(mWindow);
        // Global to content coordinates: mouse at (130, 90) and content at (100, 50) give (30,
        // 40).
        p.x -= c.left;
        p.y -= c.top;
    }
    return p;
}

// Pane operations -----------------------------------------------------------------------------------

void LFrame::FillPort(LPanePort& port) {
    if (mWindow) {
        port.window = mWindow->NativeWindow();
        port.contentView = port.window ? port.window->ContentView() : nullptr;
        port.clip = CRgn(Bounds());
    } else {
        // The owner fills in its part first, then this frame narrows the clip and moves the
        // origin. With an owner origin of (10, 10) and bounds 5, 5, 25, 25, the clip is cut to 15,
        // 15, 35, 35 and the origin becomes (15, 15).
        if (Owner()) Owner()->FillPort(port);
        CRgn mine(Bounds());
        mine.Shift(port.origin.x, port.origin.y);
        port.clip &= mine;
        port.origin.x += Bounds().left;
        port.origin.y += Bounds().top;
    }
    // Set after the owner's, so the innermost background wins.
    if (mBackground.Data()) {
        port.background = mBackground;
        port.ownBackground = mBackground;
        port.ownBackgroundOrigin = port.origin;
    }
}

void LFrame::Invalidate(const CRgn& invalid, const CRgn& erase) {
    if (!IsVisible()) return;
    CRgn inv = invalid;
    CRgn er = erase;
    if (mBackground.Data()) {
        // The frame paints this background itself, so an area to erase must also be drawn again.
        inv |= erase;
        // An erase request wins over a keep request of the same area, whichever came first.
        mErase |= erase;
        CRgn keep = invalid;
        // If an area was first to be erased and is then invalidated without erasing, this
        // subtraction leaves nothing to keep, and Draw still fills it.
        keep -= mErase;
        mNoErase |= keep;
        mNoErase -= erase;
    }
    const CLRect& b = Bounds();
    // From the frame's coordinates to the owner's. A window root has its bounds at 0, 0, so
    // nothing moves there.
    inv.Shift(b.left, b.top);
    er.Shift(b.left, b.top);
    inv &= CRgn(b);
    er &= CRgn(b);
    if (inv.IsEmpty() && er.IsEmpty()) return;
    if (mWindow) {
        CRgn all = inv;
        all |= er;
        // The window takes a single rectangle, so two small areas in opposite corners invalidate
        // everything between them.
        if (LWindowServices* s = Services()) s->InvalidateRect(mWindow, all.bounds());
    } else if (Owner()) {
        Owner()->Invalidate(inv, er);
    }
}

void LFrame::SendToChildren(uint32_t op) {
    // A child may go away while it handles the operation; walk a copy.
    std::vector<LPane*> children;
    for (SSLink* l = mChildren.First(); l && !l->IsEnd(); l = l->next) children.push_back(Child(l));
    // ListPosition only compares pointers, so a child deleted meanwhile is skipped without being
    // touched.
    for (LPane* c : children)
        if (ListPosition(c) != 0) c->ChangeState(op);
}

void LFrame::RestoreFocus() {
    if (mWindow && (State() & kEnabled)) {
        if (mFocus) mFocus->ChangeState(kFocus);
        // Tested afresh after the line above: if no pane is remembered, or it has just given up
        // the focus, the tab order chooses one.
        if (!mFocus) TabStep(false);
    }
}

void LFrame::StateChanged(uint32_t op) {
    const uint32_t s = State();
    switch (op) {
        case kShow:
        case kChainShow:
            if (op == kChainShow && mWindow) {
                CRgn all(LocalBounds());
                Invalidate(all, all);
            }
            if (IsVisible()) {
                // After being shown the whole background has to be painted, so earlier requests to
                // keep areas are dropped.
                ClearNoErase();
                SendToChildren(kChainShow);
                RestoreFocus();
            }
            // A window root ends here, and likewise after kMoved, without the LPane handling that
            // follows the switch.
            if (op == kChainShow && mWindow) return;
            break;
        case kHide:
            // The children depend on both bits. If the chain bit is already off they are hidden
            // anyway and need no message; the cases below test the other bit in the same way.
            if (s & kChainShown) SendToChildren(kChainHide);
            break;
        case kChainHide:
            if (s & kShown) SendToChildren(kChainHide);
            break;
        case kEnable:
        case kChainEnable:
            if ((s & (kEnabled | kChainEnabled)) == (kEnabled | kChainEnabled)) SendToChildren(kChainEnable);
            break;
        case kDisable:
            if (s & kChainEnabled) SendToChildren(kChainDisable);
            break;
        case kChainDisable:
            if (s & kEnabled) SendToChildren(kChainDisable);
            break;
        case kMoved:
            SendToChildren(kMoved);
            if (mWindow) return;
            break;
        case kBackgroundChanged:
            // A background of its own shields the children from a change further up.
            if (!mBackground.Data()) SendToChildren(kBackgroundChanged);
            break;
        case kFocus:
            if (!mFocus || !mFocus->IsVisible())
                TabStep(false);
            else
                mFocus->ChangeState(kFocus);
            break;
        case kUnfocus:
            if (mFocus) mFocus->ChangeState(kUnfocus);
            break;
        case kLock:
        case kUnlock:
            // While something above is locked the children stay locked, whatever this frame's own
            // bit does.
            if (!(s & kChainLocked)) SendToChildren(op == kLock ? kChainLock : kChainUnlock);
            break;
        case kChainLock:
        case kChainUnlock:
            if (!(s & kLocked)) SendToChildren(op);
            break;
        case kKeyOn:
        case kKeyOff:
            SendToChildren(op);
            break;
        case kRelayout:
            // Children go first, so nested frames have reacted before this one measures them.
            SendToChildren(kRelayout);
            // A resizable window is only enlarged if its layout needs it; a fixed one is set to
            // exactly the preferred size.
            if (!mWindow || (Services() && Services()->IsResizable(mWindow)))
                UpdateLayout();
            else
                FitWindowToLayout();
            break;
        default:
            break;
    }
    LPane::StateChanged(op);
}

CLRect LFrame::LocalBounds() const {
    return {0, 0, Bounds().Width(), Bounds().Height()};
}

void LFrame::BoundsChanged(const CLRect& old) {
    const CLRect& now = Bounds();
    if (IsVisible()) {
        CRgn area(old);
        // With the top-left corner unchanged only the difference is drawn again: going from 100 to
        // 120 wide at the same height invalidates the strip from 100 to 120. After a move the
        // content has shifted, so both rectangles count in full.
        if (old.left == now.left && old.top == now.top)
            area ^= CRgn(now);
        else
            area |= CRgn(now);
        CRgn erase = area;
        // The frame fills its new area itself; only what it has uncovered needs erasing.
        if (mBackground.Data()) erase -= CRgn(now);
        if (mWindow)
            Invalidate(area, erase);
        else if (Owner())
            Owner()->Invalidate(area, erase);
    }
    SendToChildren(kMoved);
    if (!old.congruent(now) && HasLayout()) {
        LPanePort port(this);
        LDrawContext ctx(port);
        // Not UpdateLayout, which may place the window again and so lead back here.
        ApplyLayout(ctx, false);
    }
}

LPane* LFrame::FindFocusable() {
    if (!IsUsable()) return nullptr;
    // Follows the focus path downwards; if the remembered pane offers nothing, the frame itself is
    // the answer.
    if (mFocus)
        if (LPane* p = mFocus->FindFocusable()) return p;
    return this;
}

LPane* LFrame::FindPaneAt(const CLPoint& p) {
    if (LPane::FindPaneAt(p) != this) return nullptr;
    CLPoint local{p.x - Bounds().left, p.y - Bounds().top};
    LPane* found = nullptr;
    // The loop does not stop at the first hit: later children are drawn over earlier ones, so the
    // last one hit is on top.
    for (SSLink* l = mChildren.First(); l && !l->IsEnd(); l = l->next)
        if (LPane* hit = Child(l)->FindPaneAt(local)) found = hit;
    return found ? found : this;
}

void LFrame::Draw(LDrawContext& ctx) {
    const CLRect& b = Bounds();
    // The order matters. The bounds are in the owner's coordinates, so the clip is narrowed before
    // the origin moves, and the origin is read before the move so that LTranslateScope knows the
    // distance.
    LClipScope clip(ctx, b);
    const CLPoint before = ctx.Origin();
    LOriginScope origin(ctx, b.left, b.top);
    LTranslateScope translate(ctx, before);
    LColorScope colour(ctx, mBackground.Data() ? mBackground : ctx.Color());
    if (mBackground.Data()) {
        CRgn fill = ctx.Clip();
        // Areas invalidated without an erase request keep their pixels; the marks are used up by
        // this one drawing.
        fill -= mNoErase;
        LPaint(fill, mBackground).Fill(ctx);
        ClearNoErase();
    }
    for (SSLink* l = mChildren.First(); l && !l->IsEnd(); l = l->next) {
        LPane* child = Child(l);
        if (child->IntersectsRegion(ctx.Clip())) child->Draw(ctx);
        // Outside the test, so the call is made even for a child that itself misses the clip.
        child->DrawFocusRing(ctx);
    }
}

// Focus ---------------------------------------------------------------------------------------------

bool LFrame::FocusNearest(const CLPoint& p) {
    struct Candidate {
        LPane* pane;
        int64_t distance;
    };
    std::vector<Candidate> candidates;
    for (SSLink* l = mChildren.First(); l && !l->IsEnd(); l = l->next)
        if (Child(l)->IsActive()) candidates.push_back({Child(l), Distance(p, Child(l)->Bounds())});
    // For a point at x = 50 level with two fields spanning 0 to 40 and 60 to 100, the distances
    // are 11 and 10, so the second is tried first. The stable sort leaves equal distances in list
    // order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    // Cleared first, so that a set mFocus further down proves that the candidate took the focus.
    ReplaceFocusRef(mFocus, nullptr);
    for (const Candidate& c : candidates) {
        CLPoint local{p.x - c.pane->Bounds().left, p.y - c.pane->Bounds().top};
        // A nested frame first looks for the nearest pane inside itself, with the point in its own
        // coordinates.
        if (c.pane->FocusNearest(local)) return true;
        c.pane->TakeFocus(false, true);
        if (mFocus) return true;
    }
    return false;
}

bool LFrame::TakeFocus(int32_t backwards, bool restart) {
    // The focus pane may first step within itself; only when it cannot does this frame move to
    // another child.
    if (!restart && mFocus && mFocus->TakeFocus(backwards, false)) return true;
    if (restart) ReplaceFocusRef(mFocus, nullptr);
    // TabStep reports wrapping, the opposite of what is returned here: false tells the caller that
    // this frame has been run through.
    return !TabStep(backwards != 0);
}

// Positions count from 1, and 0 means not in the list. The tab order stores the same numbers.
int32_t LFrame::ListPosition(const LPane* child) const {
    int32_t i = 1;
    for (SSLink* l = mChildren.First(); l && !l->IsEnd(); l = l->next, ++i)
        if (l == child) return i;
    return 0;
}

void LFrame::SetTabOrder(std::vector<uint32_t> order, bool fixed) {
    mTabOrder = std::move(order);
    // Unless fixed, the order given here is replaced at the next TabStep.
    mTabFixed = fixed;
}

void LFrame::RebuildTabOrder() {
    std::vector<LPane*> placed;
    for (SSLink* l = mChildren.First(); l && !l->IsEnd(); l = l->next) {
        LPane* c = Child(l);
        const CLRect& r = c->Bounds();
        // Each pane goes before the first placed one that it lies above or to the left of in the
        // same row. Panes 0, 0, 50, 20 and 60, 5, 100, 25 thus come in that order, before one at
        // 0, 30, 50, 50. std::sort would not do: in one row, spans 0 to 100 and 10 to 50 each
        // count as left of the other.
        auto at = std::find_if(placed.begin(), placed.end(), [&r](LPane* e) {
            const CLRect& o = e->Bounds();
            const bool above = r.bottom <= o.top;
            const bool leftInRow = r.top < o.bottom && (r.left < o.left || r.right < o.right);
            return above || leftInRow;
        });
        placed.insert(at, c);
    }
    mTabOrder.clear();
    for (LPane* c : placed) mTabOrder.push_back(uint32_t(ListPosition(c)));
}

bool LFrame::FullyVisible(LPane* child, const LPanePort& port) const {
    CLRect r = child->Bounds();
    r.Shift(port.origin.x, port.origin.y);
    // What is left of the child outside the clip must be nothing; a partly scrolled-off or empty
    // pane is no tab stop.
    CRgn outside(r);
    outside -= port.clip;
    return outside.IsEmpty() && !r.IsEmpty();
}

// Gives the focus to the next pane in tab order that takes it. Returns true if the search passed
// the end of the order or found no taker, which callers use to move on to the surrounding frame.
bool LFrame::TabStep(bool backwards) {
    if (!mTabFixed) RebuildTabOrder();
    const int32_t n = int32_t(mTabOrder.size());
    if (n == 0) return true;
    int32_t start = -1;
    if (mFocus) {
        const uint32_t pos = uint32_t(ListPosition(mFocus));
        for (int32_t i = 0; i < n; ++i)
            if (mTabOrder[size_t(i)] == pos) start = i;
    }
    // Without a focus pane: forwards from after the last place, backwards from the end.
    int32_t cur = start >= 0 ? start : n;
    bool wrapped = false;
    LPanePort port(this);
    const LPane* before = mFocus;
    for (int32_t guard = 0; guard <= 2 * n + 2; ++guard) {
        cur += backwards ? -1 : 1;
        // With three places and the focus on index 2, a forward step gives 3 and wraps to 0. A
        // second wrap means that no pane took the focus.
        if (cur < 0 || cur >= n) {
            if (wrapped) return true;
            wrapped = true;
            cur = backwards ? n - 1 : 0;
        }
        if (cur == start) return true;
        const uint32_t pos = mTabOrder[size_t(cur)];
        // A fixed order can name positions that the list no longer has; these and zeros are
        // skipped.
        if (pos == 0 || pos > mChildren.Count()) continue;
        LPane* candidate = Child(mChildren[pos - 1]);
        if (candidate->IsActive() && FullyVisible(candidate, port)) {
            candidate->TakeFocus(backwards ? 1 : 0, true);
            // Success is read from mFocus, which OnFocusRequest sets when the candidate asks for
            // the focus; the result of TakeFocus is not used.
            if (mFocus != before) return wrapped;
        }
    }
    return true;
}

// Layout --------------------------------------------------------------------------------------------

void LFrame::SetLayout(const LLayoutParts& parts, uint32_t mode) {
    mLayout = parts;
    // Any mode other than kScriptMode is treated as a description.
    mLayoutMode = mode == kScriptMode ? kScriptMode : kDescriptionMode;
    if (mLayoutMode == kScriptMode) {
        if (!mScript) mScript = std::make_unique<LLayoutProgram>();
        (void)mScript->Build(mLayout);
    } else {
        mScript.reset();
    }
}

void LFrame::SetLayout(const LStrListRsrcH& parts, uint32_t mode) {
    LLayoutParts copy;
    for (uint32_t i = 0; i < parts.Count(); ++i) copy.Append(parts.GetString(i));
    SetLayout(copy, mode);
}

void LFrame::EnsureScript() {
    if (mLayoutMode == kScriptMode && !mScript) {
        mScript = std::make_unique<LLayoutProgram>();
        (void)mScript->Build(mLayout);
    }
}

bool LFrame::PreferredRect(LDrawContext& ctx, CLRect& out) {
    if (!HasLayout()) return false;
    LPaneListLayout panes(mChildren, ctx);
    if (mLayoutMode == kScriptMode) {
        EnsureScript();
        // A script that did not build gives no size, and callers fall back to the LPane sizes or
        // leave the window as it is.
        if (mScript->ErrorCode()) return false;
        ScriptPrefer(ctx, *mScript);
        mScript->LayoutRect() = ToLayout(LocalBounds());
        if (!mScript->RunPref(&panes)) return false;
        out = FromLayout(mScript->LayoutRect());
        return true;
    }
    LLayoutDesc desc(&panes);
    desc.LayoutRect() = ToLayout(LocalBounds());
    // Of a description, part 0 runs before the DescriptionPrefer hook, part 1 then yields the
    // preferred rectangle, and part 2 places the children in ApplyLayout.
    desc.Evaluate(mLayout.Part(0));
    DescriptionPrefer(ctx, desc);
    desc.Evaluate(mLayout.Part(1));
    out = FromLayout(desc.LayoutRect());
    return true;
}

int32_t LFrame::PreferredWidth(LDrawContext& ctx, int32_t kind) {
    CLRect pref;
    if (!PreferredRect(ctx, pref)) return LPane::PreferredWidth(ctx, kind);
    return pref.Width();
}

int32_t LFrame::PreferredHeight(LDrawContext& ctx, int32_t kind) {
    // For a kind other than 0 a script is asked through its PREFH routine, with kind as the only
    // argument. Kind 0 and descriptions use the height of the preferred rectangle.
    if (HasLayout() && mLayoutMode == kScriptMode && kind != 0) {
        EnsureScript();
        LPaneListLayout panes(mChildren, ctx);
        ScriptPrefer(ctx, *mScript);
        int32_t result = kNoHeight;
        const int32_t args[1] = {kind};
        if (mScript->RunWith(&panes, "PREFH", 1, args, result) && result > kNoHeight) return result;
        return LPane::PreferredHeight(ctx, kind);
    }
    CLRect pref;
    if (!PreferredRect(ctx, pref)) return LPane::PreferredHeight(ctx, kind);
    return pref.Height();
}

// Runs the layout over the children; with the preference step, a window is first grown (or placed)
// to the preferred size.
void LFrame::ApplyLayout(LDrawContext& ctx, bool withPreference) {
    LPaneListLayout panes(mChildren, ctx);
    if (mLayoutMode == kScriptMode) {
        EnsureScript();
        // With a faulty script the children keep the bounds they have.
        if (mScript->ErrorCode()) return;
        ScriptPrefer(ctx, *mScript);
        (void)withPreference;
        mScript->LayoutRect() = ToLayout(LocalBounds());
        mScript->RunLayo(&panes);
        ScriptApplied(ctx, *mScript);
        return;
    }
    LLayoutDesc desc(&panes);
    desc.Evaluate(mLayout.Part(0));
    DescriptionPrefer(ctx, desc);
    // Set after part 0 and the hook, so the children are placed within the real bounds whatever
    // those did to the rectangle.
    desc.LayoutRect() = ToLayout(LocalBounds());
    desc.Evaluate(mLayout.Part(2));
    DescriptionApplied(ctx, desc);
}

void LFrame::UpdateLayout() {
    if (!HasLayout()) return;
    LPanePort port(this);
    LDrawContext ctx(port);
    if (mWindow) {
        CLRect pref;
        if (PreferredRect(ctx, pref)) {
            pref = {0, 0, std::max(pref.Width(), LWindowPlacer::kMinimum),
                    std::max(pref.Height(), LWindowPlacer::kMinimum)};
            LWindowServices* s = Services();
            const CLRect content = s ? s->ContentRect(mWindow) : CLRect{};
            // Empty bounds mean that the window has no size yet, so it is placed with the
            // preferred one.
            if (Bounds().IsEmpty()) {
                ::PlaceWindow(this, mWindow, pref);
            } else if (content.Width() < pref.Width() || content.Height() < pref.Height()) {
                // Only grows: content of 300 by 200 and a preferred size of 250 by 240 give 300 by
                // 240, with the top-left corner kept.
                CLRect grown{content.left, content.top,
                             content.left + std::max(content.Width(), pref.Width()),
                             content.top + std::max(content.Height(), pref.Height())};
                ::PlaceWindow(this, mWindow, grown);
            }
        }
    }
    ApplyLayout(ctx, true);
}

void LFrame::FitWindowToLayout() {
    if (!mWindow || !HasLayout()) return;
    LPanePort port(this);
    LDrawContext ctx(port);
    CLRect pref;
    if (PreferredRect(ctx, pref)) {
        const int32_t w = std::max(pref.Width(), LWindowPlacer::kMinimum);
        const int32_t h = std::max(pref.Height(), LWindowPlacer::kMinimum);
        LWindowServices* s = Services();
        if (Bounds().IsEmpty()) {
            ::PlaceWindow(this, mWindow, {0, 0, w, h});
        } else {
            // Unlike UpdateLayout this can shrink too: 300 by 200 with a preferred size of 250 by
            // 240 becomes 250 by 240. The content's top-left corner stays where it is.
            SetBounds({0, 0, w, h});
            const CLRect content = s ? s->ContentRect(mWindow) : CLRect{};
            ::PlaceWindow(this, mWindow, {content.left, content.top, content.left + w, content.top + h});
        }
    }
    ApplyLayout(ctx, true);
}

// These hooks do nothing here. The Prefer pair runs before the layout result is computed, the
// Applied pair after the children have been placed.
void LFrame::DescriptionPrefer(LDrawContext&, LLayoutDesc&) {}
void LFrame::DescriptionApplied(LDrawContext&, LLayoutDesc&) {}
void LFrame::ScriptPrefer(LDrawContext&, LLayoutProgram&) {}
void LFrame::ScriptApplied(LDrawContext&, LLayoutProgram&) {}

// Background and window -----------------------------------------------------------------------------

void LFrame::SetBackground(const LColor& colour) {
    if (SameColor(colour, mBackground)) return;
    mBackground = colour;
    // Areas kept for the old colour would show it beside the new one, so the marks are dropped.
    ClearNoErase();
    SetOwnBackgroundBit(mBackground.Data() != nullptr);
    SendToChildren(kBackgroundChanged);
}

void LFrame::SetWindowTitle(const LString& title) {
    if (mWindow && Services()) Services()->SetTitle(mWindow, title.CStr());
}

void LFrame::ShowWindow() {
    ShowWindowWith(0);
}

void LFrame::ShowWindowWith(uint32_t option) {
    if (!mWindow) return;
    if (LWindowServices* s = Services()) {
        if (option == 1)
            s->ShowBehind(mWindow);
        else
            s->Show(mWindow);
    }
    // Comes after the native window is shown; the kChainShow case then invalidates all of it and
    // shows the children. HideWindow goes the other way round, panes first.
    ChangeState(kChainShow);
}

void LFrame::HideWindow() {
    if (!mWindow) return;
    ChangeState(kChainHide);
    if (LWindowServices* s = Services()) s->Hide(mWindow);
}

CLRect LFrame::GetWindowRect() const {
    LWindowServices* s = Services();
    return mWindow && s ? s->ContentRect(mWindow) : CLRect{};
}

CLRect LFrame::GetWindowFrame() const {
    LWindowServices* s = Services();
    return mWindow && s ? s->FrameRect(mWindow) : CLRect{};
}

// Takes the content rectangle; SetWindowOuterFrame takes the one that includes the window's
// borders.
void LFrame::SetWindowFrame(const CLRect& content) {
    if (mWindow && Services()) Services()->SetContentRect(mWindow, content);
}

void LFrame::SetWindowOuterFrame(const CLRect& frame) {
    LWindowServices* s = Services();
    if (!mWindow || !s || frame.IsEmpty()) return;
    // Treats the wanted frame as content to learn how far the borders reach beyond each edge, then
    // moves each edge in by that much. If 100, 100, 500, 400 yields an outer top of 78, the
    // content top becomes 122.
    const CLRect outer = s->FrameForContent(mWindow, frame);
    const CLRect content{frame.left - (outer.left - frame.left), frame.top - (outer.top - frame.top),
                         frame.right - (outer.right - frame.right),
                         frame.bottom - (outer.bottom - frame.bottom)};
    // A frame too small for its borders leaves no content, so the rectangle is then used as the
    // content itself.
    s->SetContentRect(mWindow, content.IsEmpty() ? frame : content);
}

void LFrame::SetBoundsOnScreen(const CLRect& content) {
    if (mWindow) SetContentRectOnScreen(mWindow, content);
}

void LFrame::PlaceWindow(const CLRect& rect, LPane* relativeTo) {
    if (!mWindow) return;
    if (!relativeTo) {
        ::PlaceWindow(this, mWindow, rect);
        return;
    }
    // The pane's origin in global coordinates.
    CLPoint origin = relativeTo->GetOriginIn(nullptr);
    LPanePort port(relativeTo);
    if (LWindow* w = LWindow::FindWindow(port.window))
        if (LWindowServices* s = Services()) {
            CLRect c = s->ContentRect(w);
            // Adds the corner of the window's content to the pane's place within it: (20, 30) in a
            // window at (100, 50) becomes (120, 80).
            origin.x += c.left;
            origin.y += c.top;
        }
    ::PlaceWindow(this, mWindow, rect, &origin);
}
