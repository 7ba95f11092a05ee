/*
 * Connects each framework window to its native one. Bind installs a delegate and a content view,
 * whose callbacks become messages to the window's upper handler, the mouse tracker or the
 * focusable pane. Presses, drags and keys are first written into the shared LMouse or LKeyboard
 * record, where handlers read them. Unbind clears the owner pointer in both objects, and the
 * callbacks that send window messages test it first.
 */
#include "Common/ObjC/MWindowBridge.h"

#include <cstring>

#include "Common/ObjC/CMacCursor.h"
#include "Common/ObjC/CMacMainLoop.h"
#include "Common/ObjC/MCocoaU.h"
#include "Lib3/LSources/CoreData/CMainLoopBase.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPane.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/CoreUI/LWindowPlacer.h"
#include "Lib3/LSources/Mac/LDrop.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Dragging.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/TextField.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/Clock.h"

namespace {

// The timestamp of the last event whose context menu a pane took: the press AppKit delivers for the
// same event is skipped.
double gLastContextStamp = 0;

// The delegate is stored as the window's bridge object, which is where Unbind,
// RegisterDropWithBridge and AcceptsFirstMouse look it up again.
void Bind(LWindow* window) {
    plat::Window* native = window->NativeWindow();
    if (!native) return;
    plat::Ref<MWindowDelegate> delegate = MWindowDelegate::Create(window);
    window->SetBridgeObject(delegate.get());
    native->SetDelegate(delegate.get());
    plat::Ref<MWindowView> view = MWindowView::Create(window);
    delegate->SetView(view.get());
    native->SetContentView(view.get());
    // AppKit windows do not deliver mouse-moved events by default, and the cursor updates in
    // MouseMoved depend on them.
    native->SetAcceptsMouseMovedEvents(true);
}

// The native window is cleared only where it still points at this pair, so a view or delegate
// installed by others stays. Detach comes last because it drops the delegate's reference to the
// view compared above.
void Unbind(LWindow* window) {
    plat::Window* native = window->NativeWindow();
    auto* delegate = static_cast<MWindowDelegate*>(window->BridgeObject());
    MWindowView* view = delegate ? delegate->View() : nullptr;
    if (native && view && native->ContentView() == view) native->SetContentView(nullptr);
    if (native && delegate && native->Delegate() == delegate) native->SetDelegate(nullptr);
    if (delegate) delegate->Detach();
}

const LWindow::Bridge kBridge = {&Bind, &Unbind};

}  // namespace

namespace {

// A native window with no bound framework window ignores the registration.
void RegisterDropWithBridge(plat::Window* native, LDrop* drop) {
    LWindow* window = LWindow::FindWindow(native);
    auto* delegate = window ? static_cast<MWindowDelegate*>(window->BridgeObject()) : nullptr;
    if (delegate) delegate->RegisterDrop(drop);
}

const plat::Cursor* AddCursor() {
    static CMacCursor* const cursor = new CMacCursor;  // kept for the process once loaded
    // A failed load is tried again on the next call, since the cursor object stays but is not yet
    // valid.
    if (!cursor->IsValid()) (void)cursor->Load("kPlusCursor");
    return cursor->Native();
}

bool DragOverApplication() {
    return LDropTargetList::AnyActive();
}

}  // namespace

void InstallWindowBridge() {
    LWindow::SetBridge(&kBridge);
    LDropTargetList::SetRegisterHook(&RegisterDropWithBridge);
    LDrop::SetAddCursorLoader(&AddCursor);
    LMouse::SetDragInProgressHook(&DragOverApplication);
}

// MWindowDelegate -----------------------------------------------------------------------------------

// Dragging: a window without drop object answers none.
uint32_t MWindowDelegate::DraggingEntered(plat::Window*, const plat::DraggingInfo& info) {
    return mDrop ? mDrop->DraggingEntered(info) : 0;
}

uint32_t MWindowDelegate::DraggingUpdated(plat::Window*, const plat::DraggingInfo& info) {
    return mDrop ? mDrop->DraggingUpdated(info) : 0;
}

void MWindowDelegate::DraggingExited(plat::Window*, const plat::DraggingInfo& info) {
    if (mDrop) mDrop->DraggingExited(info);
}

bool MWindowDelegate::PrepareForDragOperation(plat::Window*, const plat::DraggingInfo& info) {
    return mDrop && mDrop->PrepareForDragOperation(info);
}

bool MWindowDelegate::PerformDragOperation(plat::Window*, const plat::DraggingInfo& info) {
    return mDrop && mDrop->PerformDragOperation(info);
}

plat::Ref<MWindowDelegate> MWindowDelegate::Create(LWindow* owner) {
    return plat::Adopt(new MWindowDelegate(owner));
}

void MWindowDelegate::SetView(MWindowView* view) {
    mView = plat::RetainRef(view);
}

// The view is detached before its reference is dropped: it may live on elsewhere, and would
// otherwise keep a pointer to the window.
void MWindowDelegate::Detach() {
    mOwner = nullptr;
    if (mView) mView->Detach();
    mView = nullptr;
}

// The window is the sender and its upper handler the receiver; after Detach nothing is sent.
void MWindowDelegate::Send(const char* id) {
    if (mOwner) LHandler::Dispatch(LMessage(LMsgId(id), mOwner, mOwner->Upper()));
}

bool MWindowDelegate::WindowShouldClose(plat::Window*) {
    Send("LWindow_Close");
    return false;  // the frame decides
}

// Limits apply to the content, not the frame, so the size is converted, clamped and converted
// back. With a title bar 28 high and a maximum content height of 400, a proposed frame 500 high
// has content 472, is clamped to 400 and comes back as 428, unless the LWindowPlacer_Sizing
// handler changes the placer's size.
plat::Size MWindowDelegate::WindowWillResize(plat::Window* window, plat::Size proposed) {
    if (!mOwner || !window) return proposed;
    plat::Rect content = window->ContentRectForFrameRect({0, 0, proposed.width, proposed.height});
    LWindowPlacer placer(mOwner, true);
    LHandler::Dispatch(LMessage(LWindowPlacer_Grow, &placer, mOwner->Upper()));
    const int32_t w = placer.ClampWidth(int32_t(content.width));
    const int32_t h = placer.ClampHeight(int32_t(content.height));
    placer.SetSize(w, h);
    LHandler::Dispatch(LMessage(LWindowPlacer_Sizing, &placer, mOwner->Upper()));
    plat::Rect frame = window->FrameRectForContentRect(
        {content.x, content.y, double(placer.Width()), double(placer.Height())});
    return {frame.width, frame.height};
}

bool MWindowDelegate::WindowFrameSizeLimits(plat::Window* window, plat::Size* minFrame,
                                            plat::Size* maxFrame) {
    if (!mOwner || !window) return false;
    LWindowPlacer placer(mOwner, true);
    LHandler::Dispatch(LMessage(LWindowPlacer_Grow, &placer, mOwner->Upper()));
    // A maximum of zero or less in either direction means no limits are reported, and the two
    // results stay untouched. Below, a maximum under the minimum is raised to it: minimum width
    // 300 and maximum 200 give 300 for both.
    if (placer.MaxWidth() <= 0 || placer.MaxHeight() <= 0) return false;
    const auto frameOf = [window](int32_t w, int32_t h) {
        const plat::Rect f = window->FrameRectForContentRect({0, 0, double(w), double(h)});
        return plat::Size{f.width, f.height};
    };
    *minFrame = frameOf(placer.MinWidth(), placer.MinHeight());
    *maxFrame = frameOf(std::max(placer.MinWidth(), placer.MaxWidth()),
                        std::max(placer.MinHeight(), placer.MaxHeight()));
    return true;
}

void MWindowDelegate::WindowDidResize(plat::Window*) {
    Send("LWindow_Place");
}

void MWindowDelegate::WindowDidMove(plat::Window*) {
    Send("LWindow_Place");
}

void MWindowDelegate::WindowDidBecomeMain(plat::Window*) {
    // AcceptsFirstMouse measures from this moment, so it is taken before the handlers of the
    // activation spend time.
    mActivated = plat::ClockNow();
    Send("LWindow_Activate");
}

void MWindowDelegate::WindowDidResignMain(plat::Window*) {
    Send("LWindow_Deativate");
}

void MWindowDelegate::WindowDidBecomeKey(plat::Window* window) {
    Send("LWindow_Focus");
    // Only a missing first responder is filled in, so a field focused by the LWindow_Focus handler
    // keeps the keyboard.
    if (window && !window->FirstResponder()) (void)window->MakeFirstResponder(window->ContentView());
}

// One editor is made on first use and shared by the window's fields, so its mode is set again for
// each client, single-line or not.
plat::TextView* MWindowDelegate::WindowWillReturnFieldEditor(plat::Window*, plat::TextField* client) {
    if (!client || std::strcmp(client->ClassName(), "MTextField") != 0) return nullptr;
    if (!mFieldEditor) mFieldEditor = MTextView::Create();
    mFieldEditor->SetFieldEditor(client->IsSingleLine());
    return mFieldEditor.get();
}

plat::Ref<MTextView> MTextView::Create() {
    PLAT_DCHECK_MAIN_THREAD();
    return plat::Adopt(new MTextView());
}

void MTextView::MouseMoved(const plat::Event& event) {
    plat::Window* w = GetWindow();
    if (w && w->ContentView()) w->ContentView()->MouseMoved(event);
}

void MWindowDelegate::WindowDidResignKey(plat::Window*) {
    Send("LWindow_Unfocus");
}

// MWindowView ---------------------------------------------------------------------------------------

plat::Ref<MWindowView> MWindowView::Create(LWindow* owner) {
    PLAT_DCHECK_MAIN_THREAD();
    return plat::Adopt(new MWindowView(owner));
}

// The window is found by the event's number because the location is relative to that window, which
// need not be this view's. With no such window the location is taken as a screen point already.
CLPoint MWindowView::GlobalLocation(const plat::Event& event) {
    plat::Window* w = plat::Application::Shared()->WindowWithNumber(event.windowNumber);
    return MCocoaU::ToCLPoint(w ? w->ConvertToScreen(event.location) : event.location);
}

void MWindowView::FillMouse(const plat::Event& event) {
    if (LMouse* mouse = LMouse::Get()) mouse->Fill(event, GlobalLocation(event));
}

// Looked up afresh for each message, so a focus change made by one handler counts for the next.
LPane* MWindowView::KeyTarget() const {
    LPane* root = mOwner ? mOwner->RootPane() : nullptr;
    return root ? root->FindFocusable() : nullptr;
}

void MWindowView::RefreshCursor() {
    LMouse* mouse = LMouse::Get();
    if (mouse) mouse->UpdateCursor(CMainLoopBase::AppRoot());
}

// Claims the points inside its frame for itself, even over native subviews; OtherMouseDown uses
// the base class's test to reach those.
plat::View* MWindowView::HitTest(plat::Point p) {
    return Frame().Contains(p) ? this : nullptr;
}

void MWindowView::DrawRect(const plat::Rect&) {
    if (mOwner) LHandler::Dispatch(LMessage(LWindow_Update, mOwner, mOwner->Upper()));
}

// The handlers see the press before the window is ordered; the answer is whether the mouse event
// is still live after they have run.
bool MWindowView::ShouldDelayWindowOrdering(const plat::Event& event) {
    if (!mOwner) return false;
    FillMouse(event);
    LHandler::Dispatch(LMessage(LWindow_Bkgnd, mOwner, mOwner->Upper()));
    LMouse* mouse = LMouse::Get();
    return mouse && mouse->EventLive();
}

bool MWindowView::AcceptsFirstMouse(const plat::Event&) {
    plat::Window* w = GetWindow();
    if (w && w->Level() == plat::kFloatingWindowLevel) return true;
    auto* delegate = mOwner ? static_cast<MWindowDelegate*>(mOwner->BridgeObject()) : nullptr;
    if (!delegate || delegate->ActivationDate() < 0) return false;
    return plat::ClockNow() - delegate->ActivationDate() > kFirstMouseDelay;
}

void MWindowView::MouseDown(const plat::Event& event) {
    if (!mOwner || mMouseDown || event.timestamp == gLastContextStamp) return;
    // A handler may run an event loop of its own; the flag keeps a press arriving in it from
    // starting a second click here.
    mMouseDown = 1;
    FillMouse(event);
    LHandler::Dispatch(LMessage(LWindow_Click, mOwner, mOwner->Upper()));
    mMouseDown = 0;
}

void MWindowView::MouseDragged(const plat::Event& event) {
    plat::Application* app = plat::Application::Shared();
    plat::Event used = event;
    // The newest of the drags waiting, unless a press waits behind them.
    if (!app->NextEvent(plat::EventMaskOf(plat::EventType::kLeftMouseDown), 0, plat::kRunLoopDefaultMode,
                        false, nullptr)) {
        plat::Event next;
        // Takes the waiting drags off the queue and keeps the last: with three waiting, the
        // tracker gets one move, at the third position. The check above only peeks, so a waiting
        // press stays queued, and the drags before it are then delivered one by one.
        while (app->NextEvent(plat::EventMaskOf(plat::EventType::kLeftMouseDragged), 0,
                              plat::kRunLoopDefaultMode, true, &next))
            used = next;
    }
    FillMouse(used);
    RefreshCursor();
    LMouse* mouse = LMouse::Get();
    if (mouse && mouse->Tracker()) LHandler::Dispatch(LMessage(LMouse_Move, mouse, mouse->Tracker()));
}

void MWindowView::MouseUp(const plat::Event&) {
    LMouse* mouse = LMouse::Get();
    if (!mouse) return;
    LHandler* tracker = mouse->Tracker();
    // Cleared before the message goes out, so a tracker that the release handler sets is not wiped
    // afterwards.
    mouse->SetTracker(nullptr);
    if (tracker) LHandler::Dispatch(LMessage(LMouse_Release, mouse, tracker));
}

void MWindowView::MouseMoved(const plat::Event& event) {
    FillMouse(event);
    RefreshCursor();
}

void MWindowView::OtherMouseDown(const plat::Event& event) {
    // A view that does not take the press hands it back up here.
    if (!mOwner || mOtherDown) return;
    // The base class's test is named explicitly, since the override would answer this view and
    // never a subview.
    plat::View* target = plat::View::HitTest(event.location);
    if (!target || target == this) return;
    // The press may remove either view, and mOtherDown is written after the call, so both are held
    // until then.
    plat::Ref<plat::View> keep = plat::RetainRef(target);
    plat::Ref<MWindowView> self = plat::RetainRef(this);
    mOtherDown = 1;
    target->OtherMouseDown(event);
    mOtherDown = 0;
}

void MWindowView::ScrollWheel(const plat::Event& event) {
    if (CMacMainLoop* loop = CMacMainLoop::Get()) loop->ScrollWheel(event);
}

// One key-down gives up to two messages: LKeyboard_Down, then LKeyboard_Char if the first left the
// key unhandled. While mKeyEv is set, a nested key-down is ignored and DoCommandBySelector does
// not send the key here again.
void MWindowView::KeyDown(const plat::Event& event) {
    if (mKeyEv || !mOwner) return;
    // A handler may end the window (a dialog's Escape), and with it this view.
    plat::Ref<MWindowView> self = plat::RetainRef(this);
    mKeyEv = 1;
    LKeyboard* kb = LKeyboard::Get();
    LPane* target = KeyTarget();
    if (kb && target) {
        kb->Fill(event);
        LHandler::Dispatch(LMessage(LKeyboard_Down, kb, target));
        if (!kb->Handled()) {
            // Set before LKeyboard_Char goes out, so a handler that leaves the flag alone has the
            // key count as handled.
            kb->SetHandled(true);
            // The first handler may have moved the focus or closed the window.
            if (LPane* again = mOwner ? KeyTarget() : nullptr)
                LHandler::Dispatch(LMessage(LKeyboard_Char, kb, again));
        }
    }
    --mKeyEv;
}

void MWindowView::KeyUp(const plat::Event& event) {
    // A key-up can follow a key-down that closed the window, so the window and its delegate must
    // still be there.
    if (!mOwner || !GetWindow() || !GetWindow()->Delegate()) return;
    LKeyboard* kb = LKeyboard::Get();
    LPane* target = KeyTarget();
    if (!kb || !target) return;
    kb->Fill(event);
    LHandler::Dispatch(LMessage(LKeyboard_Up, kb, target));
}

// Modifier keys come without a key-down, so both records take the new state here, before the
// cursor is chosen again.
void MWindowView::FlagsChanged(const plat::Event& event) {
    if (LMouse* mouse = LMouse::Get()) mouse->SetModifiers(event.modifierFlags);
    if (LKeyboard* kb = LKeyboard::Get()) kb->Fill(event);
    RefreshCursor();
    plat::View::FlagsChanged(event);
}

void MWindowView::DoCommandBySelector(const char* selector) {
    const plat::Event* current = plat::Application::Shared()->CurrentEvent();
    // A key-down that arrives as a command without having passed through KeyDown is sent there.
    // One already being handled goes to the base class, which keeps the two methods from calling
    // each other endlessly.
    if (mKeyEv == 0 && current && current->type == plat::EventType::kKeyDown) {
        KeyDown(*current);
        return;
    }
    plat::View::DoCommandBySelector(selector);
}

// Returns null in every case, so AppKit shows no menu of its own; a pane may show one while
// LWindow_Context is handled.
plat::Menu* MWindowView::MenuForEvent(const plat::Event& event) {
    if (!mOwner) return nullptr;
    FillMouse(event);
    LHandler::Dispatch(LMessage(LWindow_Context, mOwner, mOwner->Upper()));
    LMouse* mouse = LMouse::Get();
    if (mouse && mouse->EventLive()) gLastContextStamp = event.timestamp;
    return nullptr;
}
