/*
 * Runs pop-up menus as a nested event loop: Track builds a Run on the stack, opens the first menu
 * and pumps events until an item is chosen or the menus are dismissed. Each open menu is a Level
 * in fLevels, where the index is the cascade depth, and the mouse and key handlers change that
 * list only through Open, CloseFrom and SetHighlight. An empty list is itself a reason for the
 * loop to end. Runs can nest, so gRun points at the innermost one and fOuter links to the run
 * below it. The chosen item's action is sent only after the Run is destroyed.
 */
#include "Platform/AppKit/MenuTracker.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Backend.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/Menu.h"
#include "Platform/AppKit/MenuDrawing.h"
#include "Platform/AppKit/NotificationCenter.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"

namespace plat {

namespace {

// Longest wait for an event, in seconds, before the loop checks its end conditions again.
constexpr double kPoll = 0.25;
// Pointer travel on either axis beyond this counts as a drag, which lets a release choose an item.
constexpr double kClickSlop = 3;

// Key codes of the key's text.
constexpr uint32_t kUp = 0xF700, kDown = 0xF701, kLeft = 0xF702, kRight = 0xF703;

// Decodes sequences of one to three bytes, enough for the arrow codes: EF 9C 80 gives 0xF000 |
// 0x700 | 0 = 0xF700. Empty text and longer sequences give 0, which HandleKey ignores.
uint32_t FirstCodePoint(const std::string& s) {
    if (s.empty()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    if (p[0] < 0x80) return p[0];
    if ((p[0] >> 5) == 6 && s.size() >= 2) return ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    if ((p[0] >> 4) == 14 && s.size() >= 3)
        return ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return 0;
}

// The right and bottom edges are outside, so two rectangles that touch do not both claim a point.
bool Contains(const Rect& r, Point p) {
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// One open menu: its window, layout and highlighted row.
struct Level {
    Ref<Menu> menu;
    std::unique_ptr<MenuLayout> layout;
    Ref<Window> window;
    Rect rect;  // screen
    int32_t highlight = -1;
};

// The context is the Level that Open registered. CloseFrom clears the callback before that Level
// is freed.
void DrawLevel(View*, const Rect& dirty, void* context) {
    auto* level = static_cast<Level*>(context);
    if (DrawContext* ctx = CurrentDrawContext()) level->layout->Draw(*ctx, level->highlight, dirty);
}

class Run;
// Innermost run, the head of a list linked by fOuter; null when nothing is on the stack.
Run* gRun = nullptr;

class Run {
public:
    Run(MenuTrackingHost* host, int32_t title) : fHost(host), fTitle(title), fOuter(gRun) { gRun = this; }
    // Windows close before the host is told, and the outer run becomes current last. After
    // Dismiss, fHost is null, so the host is not told twice.
    ~Run() {
        CloseFrom(0);
        if (fHost) fHost->TrackingEnded();
        gRun = fOuter;
    }

    // With a positioned row, the menu moves up by that row's offset so the row lands on the
    // origin: origin y 300 and row y 40 put the top at 260. Fit may then shift it to stay on the
    // screen.
    void Open(Menu* menu, Point origin, int32_t positionedRow) {
        auto level = std::make_unique<Level>();
        level->menu = RetainRef(menu);
        level->layout = std::make_unique<MenuLayout>(menu);
        const Size size = level->layout->MenuSize();
        if (positionedRow >= 0 && positionedRow < int32_t(level->layout->Rows().size()))
            origin.y -= level->layout->Rows()[size_t(positionedRow)].y;
        level->rect = Fit({origin.x, origin.y, size.width, size.height});
        level->window = Window::Create(level->rect, kBorderlessWindowMask);
        level->window->SetLevel(kPopUpMenuWindowLevel);
        Ref<View> view = View::Create({0, 0, size.width, size.height});
        // The raw pointer stays good after the move into fLevels, because moving a unique_ptr
        // leaves the Level at the same address.
        view->SetDrawCallback(&DrawLevel, level.get());
        level->window->SetContentView(view.get());
        view->SetNeedsDisplay(true);
        level->window->OrderFront();
        fLevels.push_back(std::move(level));
    }

    // Closes the deepest menu first until depth levels remain; 0 closes them all, and a depth at
    // or past the current count does nothing.
    void CloseFrom(size_t depth) {
        while (fLevels.size() > depth) {
            Level& l = *fLevels.back();
            // The callback goes first, so that no later draw of the view can reach the freed
            // Level.
            if (View* v = l.window->ContentView()) v->SetDrawCallback(nullptr, nullptr);
            l.window->OrderOut();
            l.window->Close();
            fLevels.pop_back();
        }
    }

    // The depth must be that of an open level. Row -1 clears the highlight.
    void SetHighlight(size_t depth, int32_t row) {
        Level& l = *fLevels[depth];
        if (l.highlight == row) return;
        // Only the rows that change are drawn again: a long menu walked by keys stays quick.
        if (View* v = l.window->ContentView()) {
            const std::vector<Rect>& rows = l.layout->Rows();
            // Covers both the row losing the highlight and the one gaining it; -1 on either side
            // is skipped.
            for (int32_t r : {l.highlight, row})
                if (r >= 0 && r < int32_t(rows.size())) v->SetNeedsDisplayInRect(rows[size_t(r)]);
        }
        l.highlight = row;
    }

    // Highlights the row of a level and opens its submenu, closing deeper levels.
    void Enter(size_t depth, int32_t row) {
        CloseFrom(depth + 1);
        SetHighlight(depth, row);
        Level& l = *fLevels[depth];
        MenuItem* item = row >= 0 ? l.menu->ItemAtIndex(row) : nullptr;
        if (IsMenuItemSelectable(item) && item->HasSubmenu()) {
            const Rect& r = l.layout->Rows()[size_t(row)];
            // The submenu overlaps its parent's right edge by 2: a parent at x 100 and 200 wide
            // puts it at 298. Levels live on the heap, so l and r survive the growth of fLevels.
            Open(item->Submenu(), {l.rect.x + l.rect.width - 2, l.rect.y + r.y - 1}, -1);
        }
    }

    // Closes the old menus before the host opens the next title. If the host has no menu for it,
    // no level is left and Loop ends at its next turn. Switching to the title already open does
    // nothing.
    void SwitchTitle(int32_t title) {
        if (!fHost || title < 0 || title == fTitle) return;
        CloseFrom(0);
        Point origin;
        Menu* menu = fHost->OpenTitle(title, &origin);
        fTitle = title;
        if (menu) Open(menu, origin, -1);
    }

    // True when the loop ends.
    bool HandleMouse(const Event& e) {
        Application* app = Application::Shared();
        Point p = e.location;
        // An event tied to a window carries window coordinates, while levels and titles are
        // compared in screen coordinates.
        if (e.windowNumber)
            if (Window* w = app->WindowWithNumber(e.windowNumber)) p = w->ConvertToScreen(e.location);
        if (!fMoved && (std::abs(p.x - fStart.x) > kClickSlop || std::abs(p.y - fStart.y) > kClickSlop))
            fMoved = true;
        const bool down = e.type == EventType::kLeftMouseDown || e.type == EventType::kRightMouseDown ||
                          e.type == EventType::kOtherMouseDown;
        const bool up = e.type == EventType::kLeftMouseUp || e.type == EventType::kRightMouseUp ||
                        e.type == EventType::kOtherMouseUp;
        if (down) fPressed = true;
        // Deepest first, since a submenu overlaps its parent and must win where both contain the
        // point.
        for (size_t d = fLevels.size(); d-- > 0;) {
            Level& l = *fLevels[d];
            if (!Contains(l.rect, p)) continue;
            const int32_t row = l.layout->RowAt({p.x - l.rect.x, p.y - l.rect.y});
            MenuItem* item = row >= 0 ? l.menu->ItemAtIndex(row) : nullptr;
            // Over a separator, a disabled item or no row, deeper menus close and the highlight
            // goes, but tracking continues even on a press.
            if (!IsMenuItemSelectable(item)) {
                CloseFrom(d + 1);
                SetHighlight(d, -1);
                return false;
            }
            // Staying on a row whose submenu is already open must not close and reopen that
            // submenu.
            if (l.highlight != row || fLevels.size() <= d + 1) Enter(d, row);
            // The release of the click that opened the menu must not choose. With a start at (100,
            // 100), a release at (102, 101) and no press seen in this run leaves the menu open; a
            // drag beyond the slop or a new press lets the release choose.
            if (up && (fPressed || fMoved) && !item->HasSubmenu()) {
                fChosen = RetainRef(item);
                return true;
            }
            return false;
        }
        const int32_t title = fHost ? fHost->TitleAtScreen(p) : -1;
        if (title >= 0) {
            if (down && title == fTitle) return true;  // a second press on the open title closes it
            SwitchTitle(title);
            return false;
        }
        if (!fLevels.empty()) {
            Level& deepest = *fLevels.back();
            // Off every menu and title, the deepest highlight is dropped, unless its row leads to
            // a submenu.
            if (deepest.highlight >= 0 && !IsSubmenuRow(deepest)) SetHighlight(fLevels.size() - 1, -1);
        }
        return down;  // a press outside dismisses
    }

    bool IsSubmenuRow(const Level& l) const {
        MenuItem* item = l.highlight >= 0 ? l.menu->ItemAtIndex(l.highlight) : nullptr;
        return item && item->HasSubmenu();
    }

    // Keys act on the deepest open level. Returns true when the loop should end.
    bool HandleKey(const Event& e) {
        // Must come before the size is reduced by one, which would wrap around on an empty list.
        if (fLevels.empty()) return true;
        const uint32_t c = FirstCodePoint(e.charactersIgnoringModifiers);
        const size_t d = fLevels.size() - 1;
        Level& l = *fLevels[d];
        switch (c) {
            case 0x1B:
                return true;
            case kDown:
            case kUp: {
                const int32_t next = l.layout->NextSelectable(l.highlight, c == kUp);
                if (next >= 0) {
                    CloseFrom(d + 1);
                    SetHighlight(d, next);
                }
                return false;
            }
            // Goes into the highlighted submenu if there is one, otherwise on to the next title,
            // wrapping: with 3 titles, 2 goes to (2 + 1) % 3 = 0.
            case kRight: {
                MenuItem* item = l.highlight >= 0 ? l.menu->ItemAtIndex(l.highlight) : nullptr;
                if (IsMenuItemSelectable(item) && item->HasSubmenu()) {
                    Enter(d, l.highlight);
                    // Enter has just pushed the submenu, so the last level is the new one; l is
                    // still its parent.
                    Level& sub = *fLevels.back();
                    SetHighlight(fLevels.size() - 1, sub.layout->NextSelectable(-1, false));
                } else if (fHost && fHost->TitleCount() > 0) {
                    SwitchTitle((fTitle + 1) % fHost->TitleCount());
                    SelectFirst();
                }
                return false;
            }
            case kLeft:
                // Closing only level d leaves the parent's highlight on the row that led here. At
                // the top level, the previous title opens instead; adding the count first keeps
                // the remainder from going negative, so 0 of 3 goes to 2.
                if (d > 0) {
                    CloseFrom(d);
                } else if (fHost && fHost->TitleCount() > 0) {
                    SwitchTitle((fTitle + fHost->TitleCount() - 1) % fHost->TitleCount());
                    SelectFirst();
                }
                return false;
            case '\r':
            case 3:
            case ' ': {
                MenuItem* item = l.highlight >= 0 ? l.menu->ItemAtIndex(l.highlight) : nullptr;
                // With nothing selectable highlighted, the key is swallowed and the menu stays
                // open.
                if (!IsMenuItemSelectable(item)) return false;
                if (item->HasSubmenu()) {
                    Enter(d, l.highlight);
                    Level& sub = *fLevels.back();
                    SetHighlight(fLevels.size() - 1, sub.layout->NextSelectable(-1, false));
                    return false;
                }
                fChosen = RetainRef(item);
                return true;
            }
            default:
                return false;
        }
    }

    // The list can be empty here when SwitchTitle found no menu.
    void SelectFirst() {
        if (fLevels.empty()) return;
        SetHighlight(0, fLevels[0]->layout->NextSelectable(-1, false));
    }

    // The start point is what HandleMouse measures the drag distance from. The result is null
    // unless a handler chose an item.
    Ref<MenuItem> Loop(Point start) {
        fStart = start;
        Application* app = Application::Shared();
        for (;;) {
            // Checked on every turn, since an event sent on below may have dismissed this run or
            // deactivated the application.
            if (fLevels.empty() || !app->IsActive() || app->TerminationRequested()) break;
            Event e;
            if (!app->NextEvent(kAnyEventMask, ClockNow() + kPoll, kEventTrackingRunLoopMode, true, &e))
                continue;
            bool done = false;
            // Scroll events, key releases and modifier changes match no branch and are dropped, so
            // they do not reach the windows beneath. Events that are neither mouse nor key go to
            // the application as usual.
            if (e.IsMouse() && e.type != EventType::kScrollWheel)
                done = HandleMouse(e);
            else if (e.type == EventType::kKeyDown)
                done = HandleKey(e);
            else if (!e.IsMouse() && !e.IsKey() && e.type != EventType::kFlagsChanged)
                app->SendEvent(e);
            if (done) break;
        }
        return fChosen;
    }

    Run* Outer() const { return fOuter; }
    // Its loop ends at its next turn (no levels left), with nothing chosen.
    void Dismiss() {
        fChosen = nullptr;
        CloseFrom(0);
        // Told now: its window may be gone by the time the run ends.
        if (fHost) fHost->TrackingEnded();
        fHost = nullptr;
    }

    Window* WindowAt(int32_t i) const {
        return i >= 0 && size_t(i) < fLevels.size() ? fLevels[size_t(i)]->window.get() : nullptr;
    }
    int32_t Count() const { return int32_t(fLevels.size()); }

private:
    // Keeps the menu on the screen that holds its top-left.
    Rect Fit(Rect r) const {
        Backend* b = CurrentBackend();
        if (!b) return r;
        for (const Screen& s : b->Screens()) {
            const Rect& f = s.frame;
            // The second test lifts the corner to the screen's top edge, so a menu that a
            // positioned row pushed above the screen still finds it.
            if (!Contains(f, {r.x, r.y}) && !Contains(f, {r.x, std::max(r.y, f.y)})) continue;
            // On a screen from 0 to 1920, a 300 wide menu at 1800 moves to 1620. A menu wider than
            // the screen keeps its left edge visible.
            if (r.x + r.width > f.x + f.width) r.x = std::max(f.x, f.x + f.width - r.width);
            if (r.y + r.height > f.y + f.height) r.y = std::max(f.y, f.y + f.height - r.height);
            if (r.y < f.y) r.y = f.y;
            break;
        }
        return r;
    }

    // Not owned. Null without a menu strip, and after Dismiss.
    MenuTrackingHost* fHost;
    int32_t fTitle;
    Run* fOuter;
    // Held by pointer because the draw callbacks keep the address of their Level.
    std::vector<std::unique_ptr<Level>> fLevels;
    Ref<MenuItem> fChosen;
    Point fStart;
    bool fMoved = false;
    bool fPressed = false;
};

}  // namespace

Ref<MenuItem> MenuTracker::Track(Menu* menu, MenuItem* positioned, Point screen, MenuTrackingHost* host,
                                 int32_t title, bool selectFirst) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!menu) return nullptr;
    // Keeps the menu alive through the loop and the notification, whatever the events handled
    // meanwhile release.
    Ref<Menu> keep = RetainRef(menu);
    Ref<MenuItem> chosen;
    {
        // The inner scope destroys the run, closing its windows and restoring gRun, before
        // observers or the action run; either may start tracking again.
        Run run(host, title);
        run.Open(menu, screen, positioned ? menu->IndexOfItem(positioned) : -1);
        if (selectFirst) run.SelectFirst();
        chosen = run.Loop(Application::Shared()->MouseLocation());
    }
    // Posted whether or not something was chosen, and before the action is sent.
    NotificationCenter::Default().Post(kMenuDidEndTrackingNotification, menu);
    if (chosen)
        if (Menu* parent = chosen->ParentMenu())
            parent->PerformActionForItemAtIndex(parent->IndexOfItem(chosen.get()));
    return chosen;
}

bool MenuTracker::IsTracking() {
    for (Run* run = gRun; run; run = run->Outer())
        if (run->Count() > 0) return true;
    return false;
}

// Only empties the runs. Each stays linked until its own Loop returns and its destructor unlinks
// it.
void MenuTracker::DismissAll() {
    PLAT_DCHECK_MAIN_THREAD();
    for (Run* run = gRun; run; run = run->Outer()) run->Dismiss();
}

// Counts the innermost run only, not menus of the runs beneath it.
int32_t MenuTracker::OpenWindowCount() {
    return gRun ? gRun->Count() : 0;
}

Window* MenuTracker::OpenWindow(int32_t index) {
    return gRun ? gRun->WindowAt(index) : nullptr;
}

}  // namespace plat
