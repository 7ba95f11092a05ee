/*
 * Runs the main loop and routes events, menu actions and window order between the window system's
 * backend, the windows and the delegate. PostEvent fills a locked queue; WaitForEvent takes from
 * it, drawing windows and running the main run loop between tries; SendEvent hands an event to the
 * key window's first responder or to the view under the mouse. Requests to quit or update set a
 * flag first and signal the wake source after, so a sleeping loop wakes and sees them. Window
 * state belongs to the main thread, while the queue and the modal runs have locks of their own.
 */
#include "Platform/AppKit/Application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "Platform/AppKit/Backend.h"
#include "Platform/AppKit/Bell.h"
#include "Platform/AppKit/MenuStrip.h"
#include "Platform/AppKit/NotificationCenter.h"
#include "Platform/AppKit/QuitDeadline.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/LazyFunctions.h"
#include "Platform/Foundation/QuitTrace.h"
#include "Platform/Foundation/URLOpener.h"
#include "Platform/Graphics/BitmapImage.h"

namespace plat {

namespace {

// 100 years of 365 days in seconds (100 x 365 x 86400), added to the current time for a wait that
// in practice has no end.
constexpr double kDistantFuture = 3153600000.0;

// A static inside a function is made at its first use, by one thread only, so the lock exists
// however early an event is posted.
std::mutex& QueueLock() {
    static std::mutex m;
    return m;
}

// Guards Application::fModalRun and the runs' stop fields against StopModal from other threads.
std::mutex& ModalLock() {
    static std::mutex m;
    return m;
}

// The longest a modal run sleeps before it looks at its flags again; the wake source normally ends
// the wait sooner.
constexpr double kModalStepSeconds = 1.0;
// From a quit request to its end when a library load holds it: within the 2 s a quit that asks
// nothing is given, with room for the exit.
constexpr double kQuitDeadlineSeconds = 1.0;
// From a quit request to the process's end once the teardown wrote what persists: within the 2 s a
// quit that asks nothing is given, with room for the kernel's end of the process on a busy machine.
constexpr double kQuitBackstopSeconds = 1.2;

// Written by the signal handler, read by the run loop.
int gSignalFd = -1;
// Atomic because a signal can arrive at any instant; the handler's acquire load pairs with the
// release store in InstallSignals, so it sees a fully built object or null.
std::atomic<QuitDeadline*> gQuitDeadline{nullptr};
struct sigaction gOldTerm;
struct sigaction gOldInt;

// Does no quitting itself: it passes a byte through the pipe, and the run loop calls Terminate
// later in normal context. The interrupted code may be about to read errno, hence the save and
// restore. A write that fails because the pipe is full loses nothing, since unread bytes already
// wake the loop.
void OnSignal(int sig) {
    int saved = errno;
    QuitTrace::SignalSeen();
    if (gSignalFd >= 0) {
        unsigned char b = static_cast<unsigned char>(sig);
        ssize_t n = write(gSignalFd, &b, 1);
        (void)n;
    }
    if (QuitDeadline* deadline = gQuitDeadline.load(std::memory_order_acquire)) deadline->Requested();
    errno = saved;
}

// Bit n of the mask stands for event type n, so type 3 needs the bit of value 8. The bound comes
// first because shifting a 64-bit value by 64 or more is undefined.
bool Matches(const Event& e, uint64_t mask) {
    uint32_t t = uint32_t(e.type);
    return t < 64 && (mask & (uint64_t(1) << t));
}

}  // namespace

// SendEvent drops whatever is neither listed here nor a key event, so a new mouse type must be
// added to be delivered.
bool Event::IsMouse() const {
    switch (type) {
        case EventType::kLeftMouseDown:
        case EventType::kLeftMouseUp:
        case EventType::kRightMouseDown:
        case EventType::kRightMouseUp:
        case EventType::kMouseMoved:
        case EventType::kLeftMouseDragged:
        case EventType::kRightMouseDragged:
        case EventType::kOtherMouseDown:
        case EventType::kOtherMouseUp:
        case EventType::kOtherMouseDragged:
        case EventType::kScrollWheel:
            return true;
        default:
            return false;
    }
}

// Allocated and not deleted, so no destructor runs at exit and static objects can still use the
// pointer while they are torn down.
Application* Application::Shared() {
    static Application* app = new Application;
    return app;
}

Application::Application() {
    fWake = RunLoopSource::Create(&WakePerform, this);
    (void)RunLoop::Main()->AddSource(fWake.get(), kRunLoopCommonModes);  // new and valid: cannot fail
    // What a timer or a source changed is drawn before the loop sleeps, not at the next event: a
    // time display a locate changed while no input comes shows the new time.
    RunLoop::Main()->SetBeforeWaiting(&DisplayBeforeWaiting, this);
}

void Application::DisplayBeforeWaiting(void* self) {
    static_cast<Application*>(self)->DisplayWindowsIfNeeded();
}

Application::~Application() = default;

void Application::SetApplicationIconImage(const BitmapImage* image) {
    PLAT_DCHECK_MAIN_THREAD();
    fIcon = Ref<const BitmapImage>(image);
    if (Backend* b = CurrentBackend()) b->SetApplicationIcon(image);
}

void Application::WakePerform(void*) {
    // Only wakes the loop; the waiting caller looks at the queue and its flags.
}

// Puts the wake source back when the default mode no longer holds it; without it, posted events
// and quit requests would not end a wait. An invalidated source is left alone.
void Application::EnsureSources() {
    if (!fWake->IsValid()) return;
    if (!RunLoop::Main()->Contains(fWake.get(), kRunLoopDefaultMode))
        (void)RunLoop::Main()->AddSource(fWake.get(), kRunLoopCommonModes);  // valid, checked above
}

// The pipe, the deadline and the source are in place before the handlers are installed, so the
// first signal finds them ready. The probe takes the delegate pointer as it is now, so the
// delegate must be set before Run.
void Application::InstallSignals() {
    if (fSignalPipe[0] >= 0) return;
    // Non-blocking on both ends: the handler must not stall on a full pipe, and the read loop in
    // SignalReadable ends when the pipe is empty. If no pipe can be made, the signals keep their
    // previous handling.
    if (pipe2(fSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    gSignalFd = fSignalPipe[1];
    fQuitDeadline = std::make_unique<QuitDeadline>(
        kQuitDeadlineSeconds, kQuitBackstopSeconds,
        QuitDeadline::Probe{&LazyLibraries::AnyLoading, &QuitChanges, fDelegate});
    gQuitDeadline.store(fQuitDeadline.get(), std::memory_order_release);
    fSignalSource = FdSource::Create(fSignalPipe[0], FdSource::kReadable, &SignalReadable, this);
    (void)RunLoop::Main()->AddFdSource(fSignalSource.get(), kRunLoopCommonModes);  // new: cannot fail
    struct sigaction sa = {};
    sa.sa_handler = &OnSignal;
    sigemptyset(&sa.sa_mask);
    // Lets system calls that support it resume after the handler instead of failing with EINTR in
    // unrelated code.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, &gOldTerm);
    sigaction(SIGINT, &sa, &gOldInt);
}

void Application::RemoveSignals() {
    if (fSignalPipe[0] < 0) return;
    // The old handlers return first, then the globals are cleared, and the pipe is closed last, so
    // a later signal is not written to a closed or reused descriptor.
    sigaction(SIGTERM, &gOldTerm, nullptr);
    sigaction(SIGINT, &gOldInt, nullptr);
    gSignalFd = -1;
    gQuitDeadline.store(nullptr, std::memory_order_release);
    // An approved quit's deadline also covers the exit that follows (its library finalisers wait
    // for the loader too); it no longer asks the delegate. Else it stops here.
    if (!fQuitDeadline->HasApproved()) fQuitDeadline.reset();
    fSignalSource->Invalidate();
    fSignalSource = nullptr;
    close(fSignalPipe[0]);
    close(fSignalPipe[1]);
    fSignalPipe[0] = fSignalPipe[1] = -1;
}

// Has the plain function form the deadline's probe needs; without a delegate the count stays 0,
// which reads as no change.
uint64_t Application::QuitChanges(const void* delegate) {
    return delegate ? static_cast<const ApplicationDelegate*>(delegate)->QuitChangeCount() : 0;
}

// Empties the pipe first, so several signals that arrived together become one Terminate. It runs
// from the main run loop, as Terminate requires.
void Application::SignalReadable(FdSource*, int fd, uint32_t, void* self) {
    unsigned char buf[16];
    bool any = false;
    while (read(fd, buf, sizeof buf) > 0) any = true;
    if (any) static_cast<Application*>(self)->Terminate();
}

// Each non-empty argument is offered as a file, and an untitled file is opened only when there was
// none. The delegate's result is not looked at, so a file that fails to open still counts as
// given.
void Application::Launch(int argc, char** argv) {
    if (fDelegate) fDelegate->WillFinishLaunching();
    bool opened = false;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i] || !argv[i][0]) continue;
        opened = true;
        if (fDelegate) fDelegate->OpenFile(argv[i]);
    }
    if (fDelegate) fDelegate->DidFinishLaunching();
    if (!opened && fDelegate) fDelegate->OpenUntitledFile();
    Activate();
}

// Returns the process status: 1 when no backend could be made or started, or when its connection
// was lost, else 0. A backend already set by the caller is used and left in place; one made here
// is also destroyed here.
int Application::Run(int argc, char** argv) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!CurrentBackend()) {
        fOwnBackend = MakeBackendFromEnvironment();
        if (!fOwnBackend) return 1;  // said why
        SetBackend(fOwnBackend.get());
    }
    Backend* backend = CurrentBackend();
    if (!backend->Start()) {
        std::fprintf(stderr, "orbilume: the %s window system did not start\n", backend->Name());
        if (fOwnBackend) {
            SetBackend(nullptr);
            fOwnBackend.reset();
        }
        return 1;
    }
    // An icon set before a backend existed was only stored, so it is handed over now.
    if (fIcon) backend->SetApplicationIcon(fIcon.get());
    EnsureSources();
    InstallSignals();
    fRunning = true;
    // Cleared before Launch, so a Terminate called by the delegate while launching is kept and
    // handled in the loop's first pass.
    fTerminateAsked = false;
    {
        AutoreleasePool pool;
        Launch(argc, argv);
    }
    for (;;) {
        AutoreleasePool pool;
        if (fTerminateAsked) {
            // Cleared before the delegate is asked, so a cancelled quit lets the loop go on and a
            // new request made meanwhile is not lost. A lost connection ends the loop without
            // asking.
            fTerminateAsked = false;
            if (backend->ConnectionLost() || ApproveTermination()) break;
        }
        if (fNeedsUpdate) UpdateWindows();
        if (fQuitDeadline && fDelegate) {
            // The count is read before the question, so a change made while the delegate answers
            // leaves the stored count behind the current one and the answer can be known as stale.
            const uint64_t changes = fDelegate->QuitChangeCount();
            fQuitDeadline->QuitWouldAsk(fDelegate->QuitWouldAsk(), changes);
        }
        Event ev;
        // A false return carries no event: a flag was set, and the next pass handles it at the top
        // of the loop.
        if (WaitForEvent(kAnyEventMask, ClockNow() + kDistantFuture, kRunLoopDefaultMode, true, &ev,
                         WaitStop::kLoop))
            SendEvent(ev);
        DisplayWindowsIfNeeded();
    }
    QuitTrace::Mark("teardown");
    {
        AutoreleasePool pool;
        if (fDelegate) fDelegate->WillTerminate();
    }
    QuitTrace::Mark("delegate-done");
    fRunning = false;
    RemoveSignals();
    backend->Stop();
    QuitTrace::Mark("window-system-stopped");
    // Read before the backend may be destroyed below.
    const int status = backend->ConnectionLost() ? 1 : 0;
    if (fOwnBackend) {
        SetBackend(nullptr);
        fOwnBackend.reset();
    }
    return status;
}

// Only records the request; the main loop asks the delegate in its next pass, and a modal run ends
// first. The deadline starts here, at the request, and only while Run is active.
void Application::Terminate() {
    PLAT_DCHECK_MAIN_THREAD();
    if (fRunning && fQuitDeadline) fQuitDeadline->Requested();
    fTerminateAsked = true;
    fWake->Signal();
}

// Tells the deadline that what persists has been handed over, with the same status Run would
// return. The deadline hears of it only for an approved quit.
void Application::TeardownPersisted() {
    PLAT_DCHECK_MAIN_THREAD();
    Backend* backend = CurrentBackend();
    if (backend) backend->HandOverAtExit();
    QuitTrace::Mark("persisted");
    if (fQuitDeadline && fQuitDeadline->HasApproved())
        fQuitDeadline->Persisted(backend && backend->ConnectionLost() ? 1 : 0);
}

// Without a delegate the answer is yes, and a reply other than kNow counts as a cancel. The
// deadline is told either way, so that it does not go on counting for a quit that was refused.
bool Application::ApproveTermination() {
    QuitTrace::Mark("quit-asked");
    const bool now = !fDelegate || fDelegate->ShouldTerminate() == ApplicationDelegate::TerminateReply::kNow;
    QuitTrace::Mark(now ? "quit-approved" : "quit-cancelled");
    if (fQuitDeadline) {
        if (now)
            fQuitDeadline->Approved();
        else
            fQuitDeadline->Cancelled();
    }
    return now;
}

// May be called from other threads. The wake is signalled once the event is in the queue and the
// lock is free, so the woken loop finds it.
void Application::PostEvent(const Event& event, bool atStart) {
    {
        std::lock_guard<std::mutex> g(QueueLock());
        if (atStart)
            fQueue.push_front(event);
        else
            fQueue.push_back(event);
    }
    fWake->Signal();
}

// Takes the first event in queue order that matches and leaves the others in place. A look without
// dequeue does not touch the press records, so an event is judged just once, when it leaves the
// queue. A null out only tests or drops.
bool Application::TakeEvent(uint64_t mask, bool dequeue, Event* out) {
    std::lock_guard<std::mutex> g(QueueLock());
    for (auto it = fQueue.begin(); it != fQueue.end(); ++it) {
        if (!Matches(*it, mask)) continue;
        if (out) *out = *it;
        if (dequeue) {
            // Judged as it leaves the queue, whoever takes it (a tracking loop takes releases too).
            if (it->IsMouse() && !PairsWithPress(*it)) {
                // Keeps the list bounded when events are taken but not sent on: the oldest number
                // goes first.
                if (fUnpaired.size() >= kMaxUnpaired) fUnpaired.erase(fUnpaired.begin());
                fUnpaired.push_back(it->eventNumber);
            }
            fQueue.erase(it);
        }
        return true;
    }
    return false;
}

size_t Application::QueuedEventCount() const {
    std::lock_guard<std::mutex> g(QueueLock());
    return fQueue.size();
}

void Application::DiscardEvents(uint64_t mask) {
    PLAT_DCHECK_MAIN_THREAD();
    std::lock_guard<std::mutex> g(QueueLock());
    fQueue.erase(
        std::remove_if(fQueue.begin(), fQueue.end(), [mask](const Event& e) { return Matches(e, mask); }),
        fQueue.end());
    // A press whose release is discarded pairs with nothing later.
    if (mask & EventMaskOf(EventType::kLeftMouseUp)) fPressWindow[0] = 0;
    if (mask & EventMaskOf(EventType::kRightMouseUp)) fPressWindow[1] = 0;
    if (mask & EventMaskOf(EventType::kOtherMouseUp)) fPressWindow[2] = 0;
}

// Ignores quit and update requests: only a matching event or the date ends this wait.
bool Application::NextEvent(uint64_t mask, double untilDate, RunLoopMode mode, bool dequeue, Event* out) {
    PLAT_DCHECK_MAIN_THREAD();
    return WaitForEvent(mask, untilDate, mode, dequeue, out, WaitStop::kNever);
}

// The queue is looked at before the quit flag, so a matching event already waiting is still
// returned after a quit was asked.
bool Application::NextEventUnlessTerminating(uint64_t mask, double untilDate, RunLoopMode mode, bool dequeue,
                                             Event* out) {
    PLAT_DCHECK_MAIN_THREAD();
    return WaitForEvent(mask, untilDate, mode, dequeue, out, WaitStop::kTermination);
}

// A queued event wins over the stop flags and over an expired date. With a date in the past the
// run loop is polled once: the first pass finds no time left, runs the ready sources and goes
// round; the second takes what they posted or returns false. A longer wait returns after one
// handled source, so the queue and flags are checked again each time.
bool Application::WaitForEvent(uint64_t mask, double untilDate, RunLoopMode mode, bool dequeue, Event* out,
                               WaitStop stop) {
    bool polled = false;
    for (;;) {
        if (TakeEvent(mask, dequeue, out)) return true;
        if (stop != WaitStop::kNever && fTerminateAsked) return false;
        if (stop == WaitStop::kLoop && fNeedsUpdate) return false;
        // What timers and handlers invalidated appears before the wait.
        DisplayWindowsIfNeeded();
        double left = untilDate - ClockNow();
        if (left <= 0) {
            if (polled) return false;
            polled = true;
            RunLoop::Main()->RunInMode(mode, 0, true);
            continue;
        }
        RunLoop::Main()->RunInMode(mode, left, true);
    }
}

void Application::DisplayWindowsIfNeeded() {
    PLAT_DCHECK_MAIN_THREAD();
    // Drawing may run code that reorders or releases windows, so they are collected first and held
    // by reference, and fOrder is not walked while they draw.
    std::vector<Ref<Window>> shown;
    for (Window* w : fOrder)
        if (w->NeedsDisplay()) shown.push_back(RetainRef(w));
    for (const Ref<Window>& w : shown) w->Display();
}

void Application::SetWindowsNeedUpdate(bool needed) {
    PLAT_DCHECK_MAIN_THREAD();
    fNeedsUpdate = needed;
    if (needed) fWake->Signal();
}

void Application::UpdateWindows() {
    PLAT_DCHECK_MAIN_THREAD();
    // Cleared before the delegate runs, so an update asked for within WillUpdate is kept for the
    // next pass.
    fNeedsUpdate = false;
    if (fDelegate) fDelegate->WillUpdate();
}

// For key events the hook comes first, then F10, then the first responder. Other types are
// delivered only if they are mouse events for a window that is still open.
void Application::SendEvent(const Event& event) {
    PLAT_DCHECK_MAIN_THREAD();
    // Sending can nest, for instance when a handler runs a modal window, so the outer event is put
    // back at the end. The pointer is valid only during this call.
    const Event* outer = fCurrent;
    fCurrent = &event;
    switch (event.type) {
        case EventType::kKeyDown:
        case EventType::kKeyUp:
        case EventType::kFlagsChanged: {
            if (event.type == EventType::kKeyDown && fKeyHook && fKeyHook(event, fKeyHookContext)) break;
            // F10 opens the key window's menu strip when no menu item took it.
            if (event.type == EventType::kKeyDown && event.charactersIgnoringModifiers == "\xEF\x9C\x8D" &&
                fKey && fKey->Strip() && fKey->Strip()->OpenFirst())
                break;
            View* responder = fKey ? fKey->FirstResponder() : nullptr;
            if (!responder) break;
            // The handler may remove its own view; this reference keeps it alive until the call
            // returns.
            Ref<View> keep = RetainRef(responder);
            if (event.type == EventType::kKeyDown)
                responder->KeyDown(event);
            else if (event.type == EventType::kKeyUp)
                responder->KeyUp(event);
            else
                responder->FlagsChanged(event);
            break;
        }
        default:
            if (event.IsMouse() && !TakeUnpaired(event.eventNumber)) {
                if (Window* w = WindowWithNumber(event.windowNumber)) DispatchMouse(w, event);
            }
            break;
    }
    fCurrent = outer;
}

// Answers once per event: finding the number also removes it, so calling this twice for the same
// event gives a different result.
bool Application::TakeUnpaired(int64_t eventNumber) {
    auto it = std::find(fUnpaired.begin(), fUnpaired.end(), eventNumber);
    if (it == fUnpaired.end()) return false;
    fUnpaired.erase(it);
    return true;
}

// Remembers for each button the window that got the press, and says whether a drag or release
// names the same one. After a left press in window 7, a left drag for window 9 is unpaired. Each
// press overwrites the slot, and 0 means no press is known.
bool Application::PairsWithPress(const Event& event) {
    int button = -1;
    bool press = false, release = false;
    switch (event.type) {
        case EventType::kLeftMouseDown:
        case EventType::kRightMouseDown:
        case EventType::kOtherMouseDown:
            press = true;
            break;
        case EventType::kLeftMouseUp:
        case EventType::kRightMouseUp:
        case EventType::kOtherMouseUp:
            release = true;
            break;
        case EventType::kLeftMouseDragged:
        case EventType::kRightMouseDragged:
        case EventType::kOtherMouseDragged:
            break;
        default:
            return true;  // moves, wheel, enter and exit
    }
    switch (event.type) {
        case EventType::kLeftMouseDown:
        case EventType::kLeftMouseUp:
        case EventType::kLeftMouseDragged:
            button = 0;
            break;
        case EventType::kRightMouseDown:
        case EventType::kRightMouseUp:
        case EventType::kRightMouseDragged:
            button = 1;
            break;
        // Every button other than left and right shares one slot.
        default:
            button = 2;
            break;
    }
    if (press) {
        fPressWindow[button] = event.windowNumber;
        return true;
    }
    // Without a press seen (made up, or taken by a tracking loop) nothing is known against it.
    const bool paired = fPressWindow[button] == 0 || fPressWindow[button] == event.windowNumber;
    // Cleared even when the release did not match, so one stray release does not spoil later
    // events.
    if (release) fPressWindow[button] = 0;
    return paired;
}

void Application::DispatchMouse(Window* w, const Event& event) {
    if (w->IgnoresMouseEvents() || !w->IsVisible()) return;
    // Other buttons are left out on purpose of the checks below: their presses do not activate a
    // window but still reach the view.
    const bool press = event.type == EventType::kLeftMouseDown || event.type == EventType::kRightMouseDown;
    // The menu strip lies above the content, at negative y. Events there stop here, so the content
    // gets no drags, releases or moves from the strip.
    if (event.location.y < 0 && w->Strip()) {
        if (press) {
            if (!w->IsKeyWindow() && w->CanBecomeKey()) w->MakeKeyAndOrderFront();
            if (event.type == EventType::kLeftMouseDown) w->Strip()->MouseDown(event);
        }
        return;
    }
    View* content = w->ContentView();
    if (!content) return;
    View* target = content->HitTest(event.location);
    // Activation and the context menu below can run code that removes the view, so it is held
    // until the event is delivered.
    Ref<View> keep = RetainRef(target);
    if (press && !w->IsKeyWindow() && w->CanBecomeKey()) {
        // A press in a window that is not key activates it; the view decides, before that, whether the
        // window comes to the front and whether the press also goes on.
        const bool delay = target && target->ShouldDelayWindowOrdering(event);
        const bool accept = target && target->AcceptsFirstMouse(event);
        if (delay) {
            w->MakeKeyWindow();
            w->MakeMainWindow();
        } else {
            w->MakeKeyAndOrderFront();
        }
        if (!accept) return;
    }
    if (!target) return;
    const bool context = event.type == EventType::kRightMouseDown ||
                         (event.type == EventType::kLeftMouseDown && (event.modifierFlags & kControlKeyMask));
    // A view's context menu pops up; the press is delivered as usual either way.
    if (context)
        if (Menu* menu = target->MenuForEvent(event)) (void)menu->PopUpContextMenu(event, target);
    // The activation or the menu's action may have taken the view out of this window; the held
    // view is alive but must not get the event.
    if (target->GetWindow() != w) return;
    switch (event.type) {
        case EventType::kLeftMouseDown:
            target->MouseDown(event);
            break;
        case EventType::kLeftMouseUp:
            target->MouseUp(event);
            break;
        case EventType::kLeftMouseDragged:
            target->MouseDragged(event);
            break;
        case EventType::kMouseMoved:
            if (w->AcceptsMouseMovedEvents()) target->MouseMoved(event);
            break;
        case EventType::kRightMouseDown:
            target->RightMouseDown(event);
            break;
        case EventType::kRightMouseUp:
            target->RightMouseUp(event);
            break;
        case EventType::kOtherMouseDown:
            target->OtherMouseDown(event);
            break;
        case EventType::kOtherMouseUp:
            target->OtherMouseUp(event);
            break;
        case EventType::kScrollWheel:
            target->ScrollWheel(event);
            break;
        default:
            break;
    }
}

// The session belongs to fSessions until EndModalSession deletes it. A null window is allowed, and
// then no event counts as foreign.
Application::ModalSession* Application::BeginModalSession(Window* window) {
    PLAT_DCHECK_MAIN_THREAD();
    auto* s = new ModalSession{window};
    fSessions.push_back(s);
    if (window) window->MakeKeyAndOrderFront();
    return s;
}

// One pass: runs the ready sources without waiting, then handles the events queued at that moment.
// The caller repeats it. The session's window is read anew for each event, since handling one may
// close it and WindowGone then sets it to null.
int32_t Application::RunModalSession(ModalSession* session) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!session) return kRunStoppedResponse;
    RunLoop::Main()->RunInMode(kModalPanelRunLoopMode, 0, false);
    // Only what is queued now: handlers may post more.
    size_t n = QueuedEventCount();
    Event ev;
    while (n-- > 0 && TakeEvent(kAnyEventMask, true, &ev)) {
        // Mouse events for other windows are dropped, with a beep only for left and right presses,
        // so drags and moves behind the session stay silent.
        bool foreign = ev.IsMouse() && session->window && ev.windowNumber != session->window->Number();
        if (foreign && (ev.type == EventType::kLeftMouseDown || ev.type == EventType::kRightMouseDown)) {
            if (Backend* b = CurrentBackend()) b->Beep();
            continue;
        }
        if (foreign) continue;
        // Keys belong to the session's window: one behind it that took the focus (the manager's, after
        // a refused click) neither types nor runs its menus' key equivalents.
        const bool key = ev.IsKey() || ev.type == EventType::kFlagsChanged;
        if (key && session->window && !session->window->IsKeyWindow()) {
            // The window is asked to take the focus back, and the key is still delivered if it
            // does; otherwise the key is dropped.
            session->window->MakeKeyAndOrderFront();
            if (!session->window->IsKeyWindow()) continue;
        }
        SendEvent(ev);
    }
    return kRunContinuesResponse;
}

// A session not in the list is ignored without being read, so ending one a second time does
// nothing.
void Application::EndModalSession(ModalSession* session) {
    PLAT_DCHECK_MAIN_THREAD();
    auto it = std::find(fSessions.begin(), fSessions.end(), session);
    if (it == fSessions.end()) return;
    fSessions.erase(it);
    delete session;
}

// One per RunModalForWindow call, living in that call's stack frame and linked to the run around
// it. StopModalWithCode reaches the innermost one through fModalRun.
struct Application::ModalRun {
    ModalRun* outer;
    bool stopped;
    int32_t code;
};

// Returns the code given to StopModalWithCode, or kRunAbortedResponse when a quit was asked. The
// stop is checked first, so its code wins if both happened. The quit flag stays set, which also
// ends any outer modal runs before the main loop asks the delegate.
int32_t Application::RunModalForWindow(Window* window) {
    PLAT_DCHECK_MAIN_THREAD();
    EnsureSources();
    ModalRun run{nullptr, false, kRunStoppedResponse};
    {
        std::lock_guard<std::mutex> g(ModalLock());
        run.outer = fModalRun;
        fModalRun = &run;
    }
    ModalSession* session = BeginModalSession(window);
    int32_t answer = kRunAbortedResponse;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(ModalLock());
            if (run.stopped) {
                answer = run.code;
                break;
            }
        }
        if (fTerminateAsked) break;
        AutoreleasePool pool;
        // Any source handled (a posted event, a stop's wake) ends the wait.
        DisplayWindowsIfNeeded();
        // Sleeps only with an empty queue. An event posted just after this check signals the wake
        // source, which ends the wait.
        if (QueuedEventCount() == 0)
            RunLoop::Main()->RunInMode(kModalPanelRunLoopMode, kModalStepSeconds, true);
        RunModalSession(session);
        DisplayWindowsIfNeeded();
    }
    EndModalSession(session);
    {
        std::lock_guard<std::mutex> g(ModalLock());
        // Unlinked under the lock before the frame goes away, so a stop from another thread cannot
        // write into a finished run.
        fModalRun = run.outer;
    }
    return answer;
}

// Callable from other threads. Stops only the innermost run and does nothing when there is none; a
// second call before the run ends replaces the code.
void Application::StopModalWithCode(int32_t code) {
    {
        std::lock_guard<std::mutex> g(ModalLock());
        if (!fModalRun) return;
        fModalRun->stopped = true;
        fModalRun->code = code;
    }
    fWake->Signal();
}

// The innermost session's window, which may be null when the session began without one or its
// window is gone.
Window* Application::ModalWindow() const {
    PLAT_DCHECK_MAIN_THREAD();
    return fSessions.empty() ? nullptr : fSessions.back()->window;
}

void Application::Activate() {
    PLAT_DCHECK_MAIN_THREAD();
    if (fActive) return;
    fActive = true;
    // Back to front, so the panels keep their stacking.
    std::vector<Window*> panels;
    // Moved to a local list first, because Restack erases from the member list while panels are
    // ordered in. For a stored order of A, B, first B and then A comes to the front, so A ends on
    // top again.
    panels.swap(fHiddenByDeactivation);
    for (auto it = panels.rbegin(); it != panels.rend(); ++it) (*it)->OrderFront();
    if (fDelegate) fDelegate->DidBecomeActive();
}

void Application::Deactivate() {
    PLAT_DCHECK_MAIN_THREAD();
    if (!fActive) return;
    fActive = false;
    // Floating panels leave with the application (they float over other programs otherwise).
    std::vector<Window*> panels;
    // Collected before any is ordered out, since Restack takes each one out of fOrder.
    for (Window* w : fOrder)
        if (w->IsPanel() && w->HidesOnDeactivate()) panels.push_back(w);
    // While this is set, Restack leaves the list of hidden panels alone, as these changes come
    // from the deactivation itself.
    fHidingPanels = true;
    for (Window* w : panels) w->OrderOut();
    fHidingPanels = false;
    fHiddenByDeactivation = panels;
    if (fDelegate) fDelegate->DidResignActive();
}

// Only sets the flag that empties WindowNumbers; the windows keep their order and visibility.
void Application::Hide() {
    PLAT_DCHECK_MAIN_THREAD();
    fHidden = true;
}
void Application::Unhide() {
    PLAT_DCHECK_MAIN_THREAD();
    fHidden = false;
}

// Front to back, the order in which fOrder is kept.
std::vector<int64_t> Application::WindowNumbers() const {
    PLAT_DCHECK_MAIN_THREAD();
    std::vector<int64_t> numbers;
    if (fHidden) return numbers;
    for (Window* w : fOrder) numbers.push_back(w->Number());
    return numbers;
}

// Searches all windows and not just the ordered ones, so one that is out is found too. Closed
// windows and numbers of 0 or below give null.
Window* Application::WindowWithNumber(int64_t number) const {
    PLAT_DCHECK_MAIN_THREAD();
    if (number <= 0) return nullptr;
    for (Window* w : fAll)
        if (w->Number() == number && !w->fClosed) return w;
    return nullptr;
}

void Application::DeliverAppleEvent(const Object* event, Object* reply) {
    PLAT_DCHECK_MAIN_THREAD();
    if (fDelegate) fDelegate->HandleAppleEvent(event, reply);
}

void Application::SetMainMenu(Menu* menu) {
    PLAT_DCHECK_MAIN_THREAD();
    fMainMenu.reset(menu);
    MainMenuChanged();
}

void Application::MainMenuChanged() {
    PLAT_DCHECK_MAIN_THREAD();
    for (Window* w : fAll)
        if (MenuStrip* strip = w->Strip()) {
            strip->MainMenuChanged();
            // The strip's own area has negative y in content coordinates: a strip 20 high covers y
            // from -20 to 0.
            w->ContentNeedsDisplay({0, -w->StripHeight(), w->ContentRect().width, w->StripHeight()});
        }
}

namespace {

// Walks from the first responder up through its superviews and then asks the window's delegate, so
// the innermost view that knows the action wins.
MenuTarget* WindowChainTarget(Window* w, const char* action) {
    if (!w) return nullptr;
    for (View* v = w->FirstResponder(); v; v = v->Superview())
        if (v->RespondsToAction(action)) return v;
    if (WindowDelegate* d = w->Delegate())
        if (d->RespondsToAction(action)) return d;
    return nullptr;
}

}  // namespace

// An explicit target gets no fallback: if it does not know the action, the result is null. Naming
// the application itself means a search, through the key window, the main window, the next
// responder and the delegate, so these can take even the terminate action before the application
// does.
MenuTarget* Application::TargetForAction(const char* action, MenuTarget* to) const {
    PLAT_DCHECK_MAIN_THREAD();
    if (!action || !*action) return nullptr;
    if (to && to != this) return to->RespondsToAction(action) ? to : nullptr;
    if (MenuTarget* t = WindowChainTarget(fKey, action)) return t;
    // The same window is not searched twice when it is both key and main.
    if (fMain != fKey)
        if (MenuTarget* t = WindowChainTarget(fMain, action)) return t;
    if (fNextResponder && fNextResponder->RespondsToAction(action)) return fNextResponder;
    if (fDelegate && fDelegate->RespondsToAction(action)) return fDelegate;
    if (std::string_view(action) == kTerminateAction || std::string_view(action) == kShowHelpAction)
        return const_cast<Application*>(this);
    return nullptr;
}

// True means a target was found, not that the action succeeded: a help page that fails to open
// still gives true. TargetForAction names the application only for help and terminate, so what is
// not help must be terminate.
bool Application::SendAction(const char* action, MenuTarget* to, MenuItem* sender) {
    PLAT_DCHECK_MAIN_THREAD();
    MenuTarget* target = TargetForAction(action, to);
    if (!target) return false;
    if (target == this && std::string_view(action) == kShowHelpAction)
        (void)ShowHelp();
    else if (target == this)
        Terminate();
    else
        target->PerformAction(action, sender);
    return true;
}

namespace {

std::string HelpPage() {
    return BundleSharedSupportPath(MainBundlePath()) + "/help/index.html";
}

}  // namespace

void Application::HelpFailed(const std::string& page) {
    if (fHelpFailed) {
        fHelpFailed(page, fHelpFailedContext);
        return;
    }
    std::fprintf(stderr, "orbilume: the help page %s could not be opened\n", page.c_str());
    Bell::Ring();
}

// Runs when the opener has finished. The result carries no page, so the path is built again for
// the message.
void Application::HelpOpenerFinished(bool ok, void* app) {
    if (!ok) static_cast<Application*>(app)->HelpFailed(HelpPage());
}

// True means that the opener was started; a failure it reports later comes through
// HelpOpenerFinished. An unreadable page or an opener that does not start is reported here.
bool Application::ShowHelp() {
    const std::string page = HelpPage();
    if (access(page.c_str(), R_OK) == 0 && OpenURL("file://" + page, &HelpOpenerFinished, this)) return true;
    HelpFailed(page);
    return false;
}

void Application::SetHelpFailedHandler(HelpFailedHandler handler, void* context) {
    PLAT_DCHECK_MAIN_THREAD();
    fHelpFailed = handler;
    fHelpFailedContext = context;
}

bool Application::RespondsToAction(const char* action) const {
    PLAT_DCHECK_MAIN_THREAD();
    return TargetForAction(action) != nullptr;
}

// Passes null as the target, so the action goes through the search of TargetForAction.
void Application::PerformAction(const char* action, MenuItem* sender) {
    PLAT_DCHECK_MAIN_THREAD();
    (void)SendAction(action, nullptr, sender);
}

int Application::ValidateMenuItem(const MenuItem* item) {
    PLAT_DCHECK_MAIN_THREAD();
    MenuTarget* target = item ? TargetForAction(item->Action().c_str()) : nullptr;
    // Stops here when the target is the application, since passing the item on would call this
    // same method again without end.
    if (!target || target == this) return -1;
    return target->ValidateMenuItem(item);
}

Point Application::MouseLocation() const {
    PLAT_DCHECK_MAIN_THREAD();
    Backend* b = CurrentBackend();
    return b ? b->MouseLocation() : Point{};
}

uint32_t Application::ModifierFlags() const {
    PLAT_DCHECK_MAIN_THREAD();
    Backend* b = CurrentBackend();
    return b ? b->ModifierFlags() : 0;
}

void Application::Restack(Window* w, WindowOrder place, int64_t relativeTo) {
    // Ordered in or out by the application meanwhile: activation leaves it where it is.
    if (!fHidingPanels)
        fHiddenByDeactivation.erase(
            std::remove(fHiddenByDeactivation.begin(), fHiddenByDeactivation.end(), w),
            fHiddenByDeactivation.end());
    // Taken out first, so that the window is not listed twice and its new place is worked out
    // among the others only.
    auto it = std::find(fOrder.begin(), fOrder.end(), w);
    if (it != fOrder.end()) fOrder.erase(it);
    if (place == WindowOrder::kOut) {
        // Marked invisible and already out of fOrder before new key and main windows are picked,
        // so it cannot be picked again.
        w->fVisible = false;
        if (fKey == w) SetKey(nullptr);
        if (fMain == w) SetMain(nullptr);
        PickKeyAndMain();
    } else {
        w->fVisible = true;
        Window* rel = relativeTo > 0 ? WindowWithNumber(relativeTo) : nullptr;
        auto relIt = rel ? std::find(fOrder.begin(), fOrder.end(), rel) : fOrder.end();
        if (relIt != fOrder.end()) {
            // The front comes first in fOrder, so above means inserting before the other window.
            // Levels are not compared here; a relative window that is not ordered in falls through
            // to placement by level.
            fOrder.insert(place == WindowOrder::kAbove ? relIt : relIt + 1, w);
        } else if (place == WindowOrder::kAbove) {
            // Above goes in front of windows of the same level, below goes behind them. With
            // levels 3, 0, 0 and a new window of level 0, above gives index 1 and below gives
            // index 3.
            auto pos = std::find_if(fOrder.begin(), fOrder.end(),
                                    [w](Window* o) { return o->Level() <= w->Level(); });
            fOrder.insert(pos, w);
        } else {
            auto pos = std::find_if(fOrder.begin(), fOrder.end(),
                                    [w](Window* o) { return o->Level() < w->Level(); });
            fOrder.insert(pos, w);
        }
    }
    if (Backend* b = CurrentBackend()) b->WindowChanged(w, Backend::kOrdered);
}

// Drops every pointer kept here to a window that is going away. Key and main are cleared directly
// and not through SetKey and SetMain, so the window gets no calls or notifications. A modal
// session goes on with a null window.
void Application::WindowGone(Window* w) {
    fHiddenByDeactivation.erase(std::remove(fHiddenByDeactivation.begin(), fHiddenByDeactivation.end(), w),
                                fHiddenByDeactivation.end());
    auto it = std::find(fOrder.begin(), fOrder.end(), w);
    if (it != fOrder.end()) fOrder.erase(it);
    it = std::find(fAll.begin(), fAll.end(), w);
    if (it != fAll.end()) fAll.erase(it);
    if (fKey == w) fKey = nullptr;
    if (fMain == w) fMain = nullptr;
    for (ModalSession* s : fSessions)
        if (s->window == w) s->window = nullptr;
}

// The new key window is stored before anyone is told, so delegates and observers already see it.
// They may change it again, which is why the focus request at the end checks that this window is
// still key; it must also be visible, and the application active.
void Application::SetKey(Window* w) {
    if (fKey == w) return;
    Window* old = fKey;
    fKey = w;
    if (old) {
        if (old->Delegate()) old->Delegate()->WindowDidResignKey(old);
        NotificationCenter::Default().Post(kWindowDidResignKeyNotification, old);
    }
    if (w) {
        if (w->Delegate()) w->Delegate()->WindowDidBecomeKey(w);
        NotificationCenter::Default().Post(kWindowDidBecomeKeyNotification, w);
        // The keys typed next go to it: the window system's focus follows (a panel shown before it
        // became key took none).
        if (fKey == w && w->IsVisible() && fActive)
            if (Backend* b = CurrentBackend()) b->WindowChanged(w, Backend::kKey);
    }
}

// Same order as SetKey, the pointer before the calls, but the backend is not told.
void Application::SetMain(Window* w) {
    if (fMain == w) return;
    Window* old = fMain;
    fMain = w;
    if (old) {
        if (old->Delegate()) old->Delegate()->WindowDidResignMain(old);
        NotificationCenter::Default().Post(kWindowDidResignMainNotification, old);
    }
    if (w) {
        if (w->Delegate()) w->Delegate()->WindowDidBecomeMain(w);
        NotificationCenter::Default().Post(kWindowDidBecomeMainNotification, w);
    }
}

// Fills only what is empty, from the front window backwards. Main is settled first because it is
// also the first choice for key; only without a main window is another one searched, leaving out
// those that take the key only if needed.
void Application::PickKeyAndMain() {
    if (!fMain) {
        for (Window* w : fOrder)
            if (w->CanBecomeMain()) {
                SetMain(w);
                break;
            }
    }
    if (!fKey) {
        if (fMain)
            SetKey(fMain);
        else
            for (Window* w : fOrder)
                if (w->CanBecomeKey() && !w->BecomesKeyOnlyIfNeeded()) {
                    SetKey(w);
                    break;
                }
    }
}

}  // namespace plat
