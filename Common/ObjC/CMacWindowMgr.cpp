/*
 * Serves the framework's window requests with native windows: creating, showing, ordering,
 * measuring and redrawing them. Front-to-back order comes from the application's window numbers,
 * cached in mNumbers until something may have changed the list; walks and hit tests follow it and
 * map native windows back with LWindow::FindWindow. Showing a window places it the first time,
 * orders it in, drops the cached list and then waits for the window to be listed. mShown holds the
 * windows that have had their first placing, until ForgetNativeWindow.
 */
#include "Common/ObjC/CMacWindowMgr.h"

#include <algorithm>

#include "Common/ObjC/CMacMainLoop.h"
#include "Common/ObjC/CMacMainLoopUI.h"
#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/MCocoaU.h"
#include "Common/ObjC/MWindowBridge.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/CoreUI/CLRectConvert.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/CoreUI/LWindowPlacer.h"
#include "Lib3/LSources/Mac/GetEventTimeMs.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Cursor.h"
#include "Platform/AppKit/NotificationCenter.h"
#include "Platform/AppKit/Screen.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Graphics/DrawContext.h"

namespace {

CMacWindowMgr* gWindowMgr = nullptr;
// A plain pointer, so it has to be reset through SetViewPrefs before the object goes away. While
// it is null, TellViewPrefs sends nothing.
LHandler* gViewPrefs = nullptr;

constexpr LMsgId kViewPrefsChanged{"CViewPrefs_Changed"};

// Key, main and close changes can alter the window list without a call to this manager, so they
// empty the cache too.
const char* const kListNotes[] = {
    plat::kWindowDidBecomeKeyNotification, plat::kWindowDidBecomeMainNotification,
    plat::kWindowDidResignKeyNotification, plat::kWindowDidResignMainNotification,
    plat::kWindowWillCloseNotification,
};

void EndSession(LWindow* window) {
    if (auto* loop = CMacMainLoop::Get()) loop->EndModalSession(window->NativeWindow());
}

void TellViewPrefs(LWindow* window) {
    if (gViewPrefs) LHandler::Dispatch(LMessage(kViewPrefsChanged, gViewPrefs, window->Upper()));
}

}  // namespace

CMacWindowMgr::CMacWindowMgr() {
    PLAT_DCHECK_MAIN_THREAD();
    gWindowMgr = this;
    LWindowServices::Install(this);
    InstallWindowBridge();
    // An interface installed earlier stays in place; mUI is then null, and the destructor leaves
    // that interface alone.
    if (!CMainLoopUI::Get()) {
        mUI = std::make_unique<CMacMainLoopUI>();
        CMainLoopUI::Install(mUI.get());
    }
    for (const char* note : kListNotes)
        plat::NotificationCenter::Default().AddObserver(this, &WindowListMayChange, note, nullptr);
}

CMacWindowMgr::~CMacWindowMgr() {
    // The observer is this object's address, which WindowListMayChange casts back and uses, so it
    // must be gone before the object is.
    plat::NotificationCenter::Default().RemoveObserver(this);
    // Each global is cleared only while it still points here, so a manager installed later keeps
    // its place.
    if (gWindowMgr == this) gWindowMgr = nullptr;
    if (LWindowServices::Get() == this) LWindowServices::Install(nullptr);
    if (mUI && CMainLoopUI::Get() == mUI.get()) CMainLoopUI::Install(nullptr);
}

CMacWindowMgr* CMacWindowMgr::Get() {
    return gWindowMgr;
}

void CMacWindowMgr::SetViewPrefs(LHandler* viewPrefs) {
    PLAT_DCHECK_MAIN_THREAD();
    gViewPrefs = viewPrefs;
}

// Call this after the order has changed; any earlier, the list could be read again with the old
// order.
void CMacWindowMgr::OrderChanged() {
    PLAT_DCHECK_MAIN_THREAD();
    EmptyCache();
    LTimer::RequestRearm();  // timers held behind a modal window may be free now
}

void CMacWindowMgr::WindowListMayChange(const char*, const void*, void* self) {
    PLAT_DCHECK_MAIN_THREAD();
    static_cast<CMacWindowMgr*>(self)->EmptyCache();
}

plat::Ref<plat::Window> CMacWindowMgr::CreateNativeWindow(LWindow* window, const LHandleBase& kindObject) {
    PLAT_DCHECK_MAIN_THREAD();
    EmptyCache();
    // Window kind objects are CMacWindowKind blocks (see LFrameSpec).
    const CMacWindowKind* kind = CMacWindowKindH::From(kindObject);
    // The handle must hold a CMacWindowKind, as From casts without a check; an empty handle gives
    // no window.
    if (!kind) return nullptr;
    plat::Ref<plat::Window> native = kind->CreateNativeWindow();
    // Document windows show the menu bar as a strip above their content.
    if (native && window && window->Kind() == LWindow::kDocument) native->SetHasMenuStrip(true);
    return native;
}

void CMacWindowMgr::ForgetNativeWindow(LWindow* window) {
    PLAT_DCHECK_MAIN_THREAD();
    // Otherwise a later window at the same address would count as already placed.
    mShown.erase(std::remove(mShown.begin(), mShown.end(), window), mShown.end());
    // Needs the native window still attached, since the modal session is ended by it.
    EndSession(window);
    OrderChanged();
}

void CMacWindowMgr::Show(LWindow* window) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window->NativeWindow();
    if (!w) return;
    plat::Application* app = plat::Application::Shared();
    if (window->Kind() == LWindow::kModal && app->IsHidden()) return;
    if (!w->IsVisible()) TellViewPrefs(window);
    // Placed before it is ordered in, so the window does not appear in one spot and jump to
    // another.
    PlaceOnFirstShow(window);
    // A floating window comes forward without being made key, so its activation message is sent
    // here.
    if (window->Kind() == LWindow::kFloating) {
        w->OrderFront();
        LHandler::Dispatch(LMessage(LWindow_Activate, window, window->Upper()));
    } else if (!w->IsKeyWindow()) {
        w->MakeKeyAndOrderFront();
    }
    OrderChanged();
    WaitUntilListed(w);
}

void CMacWindowMgr::PlaceOnFirstShow(LWindow* window) {
    if (std::find(mShown.begin(), mShown.end(), window) != mShown.end()) return;
    // Recorded before the checks below, so a window that cannot be placed now is not tried again
    // on later shows.
    mShown.push_back(window);
    plat::Window* w = window->NativeWindow();
    CLRect screen;
    if (!w || !ScreenBounds(1, true, &screen) || screen.IsEmpty()) return;
    // Show windows keep the place their owners gave them (the monitor's is the corner).
    const CMacWindowKind* kind = CMacWindowKindH::From(window->KindObject());
    // False only for a document window whose kind carries kOwnerPlaces; then neither the centring
    // nor the stagger applies.
    const bool own =
        window->Kind() != LWindow::kDocument || !kind || !(kind->Options() & CMacWinKind::kOwnerPlaces);
    CLRect content = ContentRect(window);
    const CLRect frame = FrameRect(window);
    // Where every new window starts, or the corner: nothing placed it.
    const bool unplaced =
        frame.left <= screen.left + kNewWindowLeft && frame.top <= screen.top + kNewWindowTop;
    if (own && unplaced) {
        // The distance from the present place to the centred one: on a screen from 0 to 1440, a
        // frame 640 wide at left 40 gives 400 - 40 = 360.
        const int32_t dx = screen.left + (screen.Width() - frame.Width()) / 2 - frame.left;
        const int32_t dy = screen.top + (screen.Height() - frame.Height()) / 2 - frame.top;
        // Moves only right and down. On a screen from 0 to 800, a frame 900 high at top 40 gives
        // -50 - 40 = -90, which becomes 0.
        content.Shift(std::max(0, dx), std::max(0, dy));
        // Down the screen while it would cover another window's title bar and menu strip, or a
        // floating window would cover its own; then placed once.
        const CLRect start = content;
        // Goes down half a band at a time, at most 40 steps. If the content would pass the bottom
        // of the screen, the centred place is used even though it covers a title.
        for (int step = 0; step < 40 && CoversATitle(window, content); ++step) {
            content.Shift(0, kTitleBand / 2);
            if (content.bottom > screen.bottom) {
                content = start;
                break;
            }
        }
        (void)SetContentRectOnScreen(window, content);
    }
    if (own) (void)StaggerWindow(SStaggerSettings{}, window);
}

// A window's title bar and menu strip: the band above its content (the manager's bar included).
CLRect CMacWindowMgr::TitleBand(const LWindow* window) const {
    const CLRect content = ContentRect(window);
    const plat::Window* w = window->NativeWindow();
    const int32_t strip = w ? int32_t(w->StripHeight()) : 0;
    // With the content's top at 100 and a strip of 20, the band runs from 80 - kTitleBand down to
    // 100.
    return {content.left, content.top - strip - kTitleBand, content.right, content.top};
}

bool CMacWindowMgr::CoversATitle(LWindow* window, const CLRect& content) {
    // The frame with the manager's bar above it, and the title band, with the content at that place
    // (the window is still elsewhere).
    CLRect frame = FrameRect(window);
    frame.top -= kTitleBand;
    CLRect ownBand = TitleBand(window);
    const CLRect at = ContentRect(window);
    // Both rectangles move by the distance from the present content to the proposed one: from top
    // 40 to top 90 is 50 down.
    frame.Shift(content.left - at.left, content.top - at.top);
    ownBand.Shift(content.left - at.left, content.top - at.top);
    for (LWindow* other = NextVisibleWindow(nullptr); other; other = NextVisibleWindow(other)) {
        if (other == window) continue;
        // The frame is tested against the title band of each other visible window, but this
        // window's own band only against floating windows, which stay above it.
        if (frame.overlap(TitleBand(other))) return true;
        if (other->Kind() == LWindow::kFloating && FrameRect(other).overlap(ownBand)) return true;
    }
    return false;
}

void CMacWindowMgr::ShowBehind(LWindow* window) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window->NativeWindow();
    if (!w || w->IsVisible()) return;
    TellViewPrefs(window);
    PlaceOnFirstShow(window);
    // A miniaturized window is placed but not ordered in, so it stays in the Dock.
    if (!w->IsMiniaturized()) {
        // The window goes just below the front window of its kind; if there is none, or it is this
        // one, it goes to the front without being made key.
        LWindow* same = FrontWindowOfKind(window->Kind());
        if (same && same != window)
            w->OrderWindow(plat::WindowOrder::kBelow, same->NativeWindow()->Number());
        else
            w->OrderFront();
        if (window->Kind() == LWindow::kFloating)
            LHandler::Dispatch(LMessage(LWindow_Activate, window, window->Upper()));
    }
    OrderChanged();
    WaitUntilListed(w);
}

void CMacWindowMgr::Hide(LWindow* window) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window->NativeWindow();
    if (!w) return;
    // Ended first, so that no modal session runs on for a window off the screen. The window stays
    // in mShown, so showing it again does not place it anew.
    EndSession(window);
    w->OrderOut();
    OrderChanged();
}

void CMacWindowMgr::OrderBelow(LWindow* window, LWindow* other) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window->NativeWindow();
    plat::Window* o = other ? other->NativeWindow() : nullptr;
    if (!w || !o) return;
    w->OrderWindow(plat::WindowOrder::kBelow, o->Number());
    OrderChanged();
    WaitUntilListed(w);
}

// An empty list means "not cached", so with no windows each call asks again. The reference is to
// the cache itself, which changes when refilled; a caller that needs a steady list copies it, as
// NextNativeWindow does.
const std::vector<int64_t>& CMacWindowMgr::WindowNumbers() {
    PLAT_DCHECK_MAIN_THREAD();
    if (mNumbers.empty()) mNumbers = plat::Application::Shared()->WindowNumbers();
    return mNumbers;
}

plat::Window* CMacWindowMgr::FirstNativeWindow() {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Application* app = plat::Application::Shared();
    for (int64_t n : WindowNumbers())
        if (plat::Window* w = app->WindowWithNumber(n)) return w;
    return nullptr;
}

plat::Window* CMacWindowMgr::NextNativeWindow(plat::Window* after) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!after) return nullptr;
    plat::Application* app = plat::Application::Shared();
    const std::vector<int64_t> numbers = WindowNumbers();
    size_t i = 0;
    while (i + 1 < numbers.size() && numbers[i] != after->Number()) ++i;
    // The search stops at the last entry at the latest, so a last or an unlisted `after` gives
    // null. With numbers 7, 5, 9 and `after` being 5, i stops at 1 and the scan goes on from 9.
    if (i + 1 >= numbers.size()) return nullptr;
    for (++i; i < numbers.size(); ++i)
        if (plat::Window* w = app->WindowWithNumber(numbers[i])) return w;
    return nullptr;
}

bool CMacWindowMgr::Listed(int64_t number) {
    PLAT_DCHECK_MAIN_THREAD();
    // Without this, WaitUntilListed would read the same cached list on each try.
    EmptyCache();
    const std::vector<int64_t>& numbers = WindowNumbers();
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

void CMacWindowMgr::WaitUntilListed(plat::Window* native) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Application* app = plat::Application::Shared();
    if (!native || native->Number() < 1 || app->IsHidden()) return;
    int64_t start = GetEventTimeMs();
    // Also bounded by tries, for clocks that stand still.
    for (int tries = 0; !Listed(native->Number()); ++tries) {
        // Gives up silently after about a second, so callers cannot count on the window being
        // listed.
        if (GetEventTimeMs() - start >= 1000 || tries >= 1000) return;
        // The empty mask and the missing dequeue leave events in the queue; the call only lets the
        // run loop work for up to a millisecond.
        app->NextEvent(0, plat::ClockNow() + 0.001, plat::kRunLoopDefaultMode, false, nullptr);
    }
}

LWindow* CMacWindowMgr::NextVisibleWindow(LWindow* after) {
    PLAT_DCHECK_MAIN_THREAD();
    // An `after` without a native window ends the walk, because NextNativeWindow answers null with
    // null.
    plat::Window* w = after ? NextNativeWindow(after->NativeWindow()) : FirstNativeWindow();
    for (; w; w = NextNativeWindow(w)) {
        if (!w->IsVisible()) continue;
        if (LWindow* lw = LWindow::FindWindow(w)) return lw;
    }
    return nullptr;
}

LWindow* CMacWindowMgr::WindowAt(CLPoint global) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Application* app = plat::Application::Shared();
    plat::Point p{double(global.x), double(global.y)};
    for (int64_t n : WindowNumbers()) {
        plat::Window* w = app->WindowWithNumber(n);
        if (!w || w->IgnoresMouseEvents()) continue;
        // The frontmost content area holding the point decides, so a native window that has no
        // framework window still hides those below it. Title bars do not count.
        if (w->ContentRect().Contains(p)) return LWindow::FindWindow(w);
    }
    return nullptr;
}

CLRect CMacWindowMgr::ContentRect(const LWindow* window) const {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window ? window->NativeWindow() : nullptr;
    return w ? ToCLRect(w->ContentRect()) : CLRect{};
}

CLRect CMacWindowMgr::FrameRect(const LWindow* window) const {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window ? window->NativeWindow() : nullptr;
    return w ? ToCLRect(w->Frame()) : CLRect{};
}

void CMacWindowMgr::SetContentRect(LWindow* window, const CLRect& content) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window ? window->NativeWindow() : nullptr;
    if (!w) return;
    // The native window is set by its frame, so the content rectangle is first grown by what
    // surrounds it.
    w->SetFrame(w->FrameRectForContentRect(ToPlatRect(content)), true);
}

CLRect CMacWindowMgr::FrameForContent(const LWindow* window, const CLRect& content) const {
    plat::Window* w = window ? window->NativeWindow() : nullptr;
    if (!w) return content;
    return ToCLRect(w->FrameRectForContentRect(ToPlatRect(content)));
}

bool CMacWindowMgr::IsVisible(const LWindow* window) const {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window ? window->NativeWindow() : nullptr;
    return w && w->IsVisible();
}

bool CMacWindowMgr::IsClosable(const LWindow* window) const {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window ? window->NativeWindow() : nullptr;
    return w && (w->StyleMask() & plat::kClosableWindowMask);
}

bool CMacWindowMgr::IsResizable(const LWindow* window) const {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window ? window->NativeWindow() : nullptr;
    return w && (w->StyleMask() & plat::kResizableWindowMask);
}

void CMacWindowMgr::MakeKey(LWindow* window) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window ? window->NativeWindow() : nullptr;
    if (w && window->Kind() == LWindow::kFloating) w->MakeKeyWindow();
}

void CMacWindowMgr::DisplayNow(LWindow* window) {
    PLAT_DCHECK_MAIN_THREAD();
    if (plat::Window* w = window ? window->NativeWindow() : nullptr) w->Display();
}

void CMacWindowMgr::InvalidateRect(LWindow* window, const CLRect& area) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window ? window->NativeWindow() : nullptr;
    // The area is in the content view's coordinates, not global ones.
    if (w && w->ContentView()) w->ContentView()->SetNeedsDisplayInRect(ToPlatRect(area));
}

void CMacWindowMgr::SetTitle(LWindow* window, const char* title) {
    PLAT_DCHECK_MAIN_THREAD();
    if (plat::Window* w = window ? window->NativeWindow() : nullptr) w->SetTitle(title ? title : "");
}

CLRect CMacWindowMgr::ScreensUnion() const {
    CLRect all;
    // visibleFrame leaves out the menu bar and the Dock; the display methods below use the full
    // frame.
    for (const plat::Screen& s : plat::Screens()) all.Union(ToCLRect(s.visibleFrame));
    return all;
}

CLRect CMacWindowMgr::MainDisplayBounds() const {
    plat::Screen s;
    return plat::FirstScreen(&s) ? ToCLRect(s.frame) : CLRect{};
}

CLRect CMacWindowMgr::DisplayOverlapping(const CLRect& r) const {
    CLRect best = MainDisplayBounds();
    int64_t bestArea = 0;
    for (const plat::Screen& s : plat::Screens()) {
        const CLRect d = ToCLRect(s.frame);
        // Widened to 64 bits so that neither the differences nor the area overflow. For an r from
        // 100 to 500 across displays that meet at 400, the widths are 300 and 100, so at equal
        // heights the first display wins. Without any overlap the main display stays the answer.
        const int64_t w = int64_t{std::min(d.right, r.right)} - std::max(d.left, r.left);
        const int64_t h = int64_t{std::min(d.bottom, r.bottom)} - std::max(d.top, r.top);
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = d;
        }
    }
    return best;
}

CLRect CMacWindowMgr::DisplaysUnion(bool withMain) const {
    CLRect all;
    bool first = true;
    for (const plat::Screen& s : plat::Screens()) {
        // The first screen in the list counts as the main one; with a single display and withMain
        // false, the result stays empty.
        if (first && !withMain) {
            first = false;
            continue;
        }
        first = false;
        all.Union(ToCLRect(s.frame));
    }
    return all;
}

bool CMacWindowMgr::HasSecondDisplay() const {
    return plat::Screens().size() > 1;
}

bool CMacWindowMgr::IsKey(const LWindow* window) const {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window ? window->NativeWindow() : nullptr;
    return w && w->IsKeyWindow();
}

LWindow* CMacWindowMgr::KeyWindow() {
    PLAT_DCHECK_MAIN_THREAD();
    return LWindow::FindWindow(plat::Application::Shared()->KeyWindow());
}

void CMacWindowMgr::SetResizable(LWindow* window, bool resizable) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window ? window->NativeWindow() : nullptr;
    if (!w) return;
    uint32_t style = w->StyleMask() & ~uint32_t(plat::kResizableWindowMask);
    w->SetStyleMask(resizable ? style | plat::kResizableWindowMask : style);
}

// The pass's context with the clip of the rectangles being drawn, when the window's content view is
// the one being drawn.
bool CMacWindowMgr::DrawingOf(LWindow* window, plat::DrawContext** native, CRgn* area) {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Window* w = window ? window->NativeWindow() : nullptr;
    plat::View* focus = plat::View::FocusView();
    // On false both outputs are left untouched, so callers must test the result before using them.
    if (!w || !focus || focus != w->ContentView() || !plat::CurrentDrawContext()) return false;
    CRgn rgn;
    for (const plat::Rect& r : focus->RectsBeingDrawn()) rgn |= CRgn(MCocoaU::ConvertToCLRect(r));
    *native = plat::CurrentDrawContext();
    *area = rgn;
    return true;
}

void CMacWindowMgr::SetArrowCursor() {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Cursor::Arrow()->Set();
}
