/*
 * Runs drags over the application's windows. RunDragLoop pulls events and feeds pointer positions
 * to a DragSession, which finds the window beneath and calls its delegate; ForeignDrag drives the
 * same session without the loop. Delegate callbacks can close windows or end the drag, so the
 * session holds a reference during each call and tests the window again afterwards.
 */
#include "Platform/AppKit/Dragging.h"

#include <utility>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Backend.h"
#include "Platform/AppKit/Cursor.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/Pasteboard.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"

namespace plat {

namespace {

// Longest wait for an event before the loop looks again at whether the application is still
// active.
constexpr double kDragPoll = 0.05;
int64_t gSequence = 0;
int gLoops = 0;

// The window is still one a drag may reach.
bool Reachable(Window* w) {
    // A window without registered types or without a delegate counts as no destination, so callers
    // may use Delegate() right after this test.
    return w && w->IsVisible() && !w->RegisteredDraggedTypes().empty() && w->Delegate();
}

}  // namespace

DragSession::DragSession(Pasteboard* pasteboard, uint32_t localMask, DraggingSource* source)
    : fPasteboard(RetainRef(pasteboard)), fMask(localMask), fSource(source), fSequence(++gSequence) {}

DragSession::~DragSession() {
    Leave();
}

Window* DragSession::Destination() const {
    return fWindow.get();
}

Window* DragSession::DestinationAt(Point screen) {
    // The window system's stacking, other programs' windows included.
    Window* shown = nullptr;
    // When the backend answers, its result is final: a null window means nobody takes the drag,
    // and the application's own list is not tried.
    if (Backend* backend = CurrentBackend(); backend && backend->WindowAt(screen, &shown))
        return Reachable(shown) ? shown : nullptr;
    Application* app = Application::Shared();
    for (int64_t number : app->WindowNumbers()) {
        Window* w = app->WindowWithNumber(number);
        if (!w || w->IgnoresMouseEvents() || !w->Frame().Contains(screen)) continue;
        return Reachable(w) ? w : nullptr;  // the frontmost window under the point takes it or nobody
    }
    return nullptr;
}

DraggingInfo DragSession::Info(Window* window) const {
    DraggingInfo info;
    info.screenLocation = fLast;
    // Without a window the screen point stands in for the window point.
    info.windowLocation = window ? window->ConvertFromScreen(fLast) : fLast;
    info.pasteboard = fPasteboard.get();
    info.sourceOperationMask = fMask;
    info.source = fSource;
    info.sequence = fSequence;
    return info;
}

uint32_t DragSession::MoveTo(Point screen) {
    PLAT_DCHECK_MAIN_THREAD();
    fLast = screen;
    if (fWindow && !Reachable(fWindow.get())) {
        fWindow = nullptr;  // closed or unregistered meanwhile: nothing more to tell it
        fOperation = 0;
    }
    Ref<Window> under = RetainRef(DestinationAt(screen));
    if (under != fWindow) {
        // Must run before fWindow changes, since it sends the exit to the window still held there.
        // fLast is already the new point, so the old window hears where the pointer went.
        Leave();
        fWindow = under;
        if (!fWindow) {
            Cursor::Arrow()->Set();
            return 0;
        }
        Ref<Window> keep = fWindow;
        // The mask strips operations the source did not offer: with 3 (copy and link) offered, an
        // answer of 17 (copy and move) leaves 1, copy.
        fOperation = keep->Delegate()->DraggingEntered(keep.get(), Info(keep.get())) & fMask;
    } else if (fWindow) {
        Ref<Window> keep = fWindow;
        fOperation = keep->Delegate()->DraggingUpdated(keep.get(), Info(keep.get())) & fMask;
    }
    // The callback may have closed or unregistered the window, and its answer then no longer
    // counts.
    if (fWindow && !Reachable(fWindow.get())) {
        fWindow = nullptr;
        fOperation = 0;
    }
    return fOperation;
}

void DragSession::Leave() {
    // The member is emptied before the delegate is called, so a nested Leave() finds nothing and
    // the exit is not sent twice.
    Ref<Window> w = std::move(fWindow);
    fWindow = nullptr;
    fOperation = 0;
    if (Reachable(w.get())) w->Delegate()->DraggingExited(w.get(), Info(w.get()));
}

uint32_t DragSession::Drop() {
    PLAT_DCHECK_MAIN_THREAD();
    Ref<Window> w = std::move(fWindow);
    fWindow = nullptr;
    const uint32_t operation = std::exchange(fOperation, 0);
    if (!Reachable(w.get())) return 0;
    // A destination that accepted nothing gets an exit instead of the drop sequence.
    if (operation == 0) {
        w->Delegate()->DraggingExited(w.get(), Info(w.get()));
        return 0;
    }
    const DraggingInfo info = Info(w.get());
    uint32_t done = 0;
    // Preparing may close the window, hence the second test before performing.
    if (w->Delegate()->PrepareForDragOperation(w.get(), info) && Reachable(w.get()) &&
        w->Delegate()->PerformDragOperation(w.get(), info)) {
        // Set before concluding, so the result stands even if the window goes away from here on.
        done = operation;
        if (Reachable(w.get())) w->Delegate()->ConcludeDragOperation(w.get(), info);
    }
    // Sent also when preparing or performing was refused.
    if (Reachable(w.get())) w->Delegate()->DraggingEnded(w.get(), info);
    return done;
}

bool IsDragLoopRunning() {
    return gLoops > 0;
}

uint32_t RunDragLoop(const BitmapImage* image, Point imageScreen, const Event& mouseDown,
                     Pasteboard* pasteboard, DraggingSource* source, bool slideBack) {
    PLAT_DCHECK_MAIN_THREAD();
    Application* app = Application::Shared();
    Backend* backend = CurrentBackend();
    const uint32_t mask = source ? source->SourceOperationMask(true) : kDragOperationEvery;
    Window* downWindow = app->WindowWithNumber(mouseDown.windowNumber);
    const Point downScreen =
        downWindow ? downWindow->ConvertToScreen(mouseDown.location) : mouseDown.location;
    // Distance from the image's corner to the pointer, kept for the whole drag: a press at (110,
    // 60) on an image at (100, 50) gives (10, 10), so a move to (200, 90) puts the image at (190,
    // 80).
    const Point grab = {downScreen.x - imageScreen.x, downScreen.y - imageScreen.y};
    DragSession session(pasteboard, mask, source);
    // Paired with the decrement after the loop, so leave the loop by break, not by return.
    ++gLoops;
    if (backend) backend->ShowDragImage(image, imageScreen);
    Point at = downScreen;
    uint32_t done = 0;
    bool dropped = false;
    for (;;) {
        Event e;
        if (!app->NextEvent(kAnyEventMask, ClockNow() + kDragPoll, kEventTrackingRunLoopMode, true, &e)) {
            // Tested only when a wait brings no event.
            if (!app->IsActive() || app->TerminationRequested()) break;
            continue;
        }
        if (e.type == EventType::kKeyDown) {
            if (e.characters == "\x1b") break;
            continue;
        }
        if (!e.IsMouse()) {
            // Key events are swallowed during the drag; other non-mouse events still reach the
            // application.
            if (e.type != EventType::kKeyUp && e.type != EventType::kFlagsChanged) app->SendEvent(e);
            continue;
        }
        Window* ew = e.windowNumber ? app->WindowWithNumber(e.windowNumber) : nullptr;
        if (e.windowNumber && !ew) continue;  // its window went away
        at = ew ? ew->ConvertToScreen(e.location) : e.location;
        if (e.type == EventType::kLeftMouseDragged || e.type == EventType::kMouseMoved) {
            if (backend) backend->MoveDragImage({at.x - grab.x, at.y - grab.y});
            session.MoveTo(at);
        } else if (e.type == EventType::kLeftMouseUp) {
            // A release at the last point skips the move, sparing the destination a repeated
            // update. With no destination yet, as when no move came before, it looks for one
            // first.
            if (at.x != session.LastPoint().x || at.y != session.LastPoint().y || !session.Destination())
                session.MoveTo(at);
            done = session.Drop();
            dropped = true;
            break;
        }
    }
    // Drop() has already let go of the destination, so only a cancelled drag needs this.
    if (!dropped) session.Leave();
    --gLoops;
    // The image slides back only if asked to and no operation was done.
    if (backend) backend->HideDragImage(slideBack && done == 0);
    // Told last, once the destination has had its callbacks and this loop no longer counts as
    // running.
    if (source) source->DraggedImageEnded(at, done);
    return done;
}

}  // namespace plat
