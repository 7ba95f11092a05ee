/*
 * Drives pop-up menus and the window's menu strip through a headless backend. PopUp runs its own
 * event loop and returns when the menu closes, so a test queues its key and mouse events
 * beforehand, or acts from a timer that fires inside that loop. The results are read from the
 * returned item, the actions logged by the target, the notifications, and the pixels of the open
 * menu's window. A guard watches each nested loop, so that a menu that fails to close shows up as
 * a test failure. The last parts cover key text, UTF-8 repair and the strip.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/Menu.h"
#include "Platform/AppKit/MenuDrawing.h"
#include "Platform/AppKit/MenuStrip.h"
#include "Platform/AppKit/MenuTracker.h"
#include "Platform/AppKit/NotificationCenter.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/loops/EventLoopWait.h"
#include "tests/support/loops/NestedLoopGuard.h"
#include "tests/support/ui/MenuPixels.h"

namespace {

// Set during static initialisation, ahead of the fixtures, so text sizes and the ink checks below
// do not depend on the fonts of the machine.
const bool kMenuTrackerFontsPinned = testsupport::PinFontsToDejaVu();

using plat::Menu;
using plat::MenuItem;
using plat::Ref;
using plat::headless::HeadlessBackend;

struct TrackerTarget : plat::MenuTarget {
    std::vector<std::string> performed;
    bool RespondsToAction(const char*) const override { return true; }
    void PerformAction(const char* action, MenuItem*) override { performed.push_back(action); }
};

// Arrow keys travel as characters in a key event, so these strings go through Key() just as "\r"
// or a letter does.
constexpr const char* kDown = "\xEF\x9C\x81";
constexpr const char* kUp = "\xEF\x9C\x80";
constexpr const char* kRight = "\xEF\x9C\x83";
constexpr const char* kLeft = "\xEF\x9C\x82";

// Builds one menu whose row numbers the tests rely on: 0 Open, 1 separator, 2 Disabled, 3 More
// with a submenu holding Deep, 4 Last. The member order matters: screens exists before the
// constructor body uses the application, and menu is destroyed before the target its items point
// to.
class MenuTrackerTest : public ::testing::Test {
protected:
    MenuTrackerTest() {
        // The application is shared by all tests, so events left in its queue would be taken by
        // the next menu opened.
        plat::Application::Shared()->DiscardEvents(plat::kAnyEventMask);
        // An inactive application ends tracking at once, so PopUp would return nothing.
        plat::Application::Shared()->Activate();
        menu = Menu::Create("File");
        open = Add(menu.get(), "Open", "open:", "o");
        menu->AddItem(Ref<MenuItem>(MenuItem::Separator()).get());
        disabled = Add(menu.get(), "Disabled", "disabled:", "");
        disabled->SetEnabled(false);
        more = Add(menu.get(), "More", "", "");
        // The local reference ends with the constructor. The More item then keeps the submenu, and
        // with it the item that deep points to.
        Ref<Menu> sub = Menu::Create("More");
        deep = Add(sub.get(), "Deep", "deep:", "");
        menu->SetSubmenu(sub.get(), more);
        last = Add(menu.get(), "Last", "last:", "");
    }
    ~MenuTrackerTest() override { plat::Application::Shared()->DiscardEvents(plat::kAnyEventMask); }

    // Hands back a borrowed pointer; the menu holds the reference that keeps the item alive.
    MenuItem* Add(Menu* m, const char* title, const char* action, const char* key) {
        Ref<MenuItem> item = MenuItem::Create(title, action, key);
        item->SetTarget(&target);
        m->AddItem(item.get());
        return item.get();
    }
    // Queues the key without a window. It waits in the backend until a loop, such as the one
    // inside PopUp, takes it.
    void Key(const char* chars) {
        screens.Backend().Inject(HeadlessBackend::KeyEvent(plat::EventType::kKeyDown, nullptr, chars, 0));
    }
    // With no window given, the point is in screen coordinates, the same ones PopUp takes.
    void Mouse(plat::EventType type, plat::Point screen) {
        screens.Backend().Inject(HeadlessBackend::MouseEvent(type, nullptr, screen));
    }

    testsupport::HeadlessScreens screens;
    TrackerTarget target;
    Ref<Menu> menu;
    MenuItem *open, *disabled, *more, *deep, *last;
};

TEST_F(MenuTrackerTest, ArrowsSkipWhatCannotBeChosenAndSubmenusCascade) {
    testsupport::NestedLoopGuard guard;
    // The highlight goes Open, More, Open, More; Right then enters the submenu at Deep, and Return
    // chooses it. All keys are queued first because PopUp blocks until the menu closes.
    for (const char* k : {kDown, kDown, kUp, kDown, kRight, "\r"}) Key(k);
    Ref<MenuItem> chosen = menu->PopUp(nullptr, {100, 100}, nullptr);
    EXPECT_FALSE(guard.Fired());
    EXPECT_EQ(chosen.get(), deep);
    EXPECT_EQ(target.performed, std::vector<std::string>{"deep:"});
    EXPECT_FALSE(plat::MenuTracker::IsTracking());

    for (const char* k : {kDown, kDown, kDown, " "}) Key(k);  // Open, More, Last (wrapping)
    EXPECT_EQ(menu->PopUp(nullptr, {100, 100}, nullptr).get(), last);
    // Left closes the submenu but leaves More highlighted, so the next Down reaches Last.
    for (const char* k : {kDown, kDown, kRight, kLeft, kDown, "\r"}) Key(k);
    EXPECT_EQ(menu->PopUp(nullptr, {100, 100}, nullptr).get(), last);
    EXPECT_FALSE(guard.Fired());
}

TEST_F(MenuTrackerTest, DismissalsChooseNothing) {
    testsupport::NestedLoopGuard guard;
    Key("\x1b");
    EXPECT_EQ(menu->PopUp(nullptr, {100, 100}, nullptr), nullptr);
    // A press far from the menu dismisses it, as Escape does.
    Mouse(plat::EventType::kLeftMouseDown, {900, 700});
    EXPECT_EQ(menu->PopUp(nullptr, {100, 100}, nullptr), nullptr);
    // Return on nothing highlighted, or on a disabled row, chooses nothing either.
    Key("\r");
    // The y is counted from the menu's top at 100: past a 1 edge, a 20 row and a 7 separator, then
    // 10 into the Disabled row, which gives 138.
    Mouse(plat::EventType::kLeftMouseUp, {110, 100 + 1 + 20 + 7 + 10});  // the disabled row
    // Neither the Return nor the release closes the menu, so Escape is needed to end the loop.
    Key("\x1b");
    EXPECT_EQ(menu->PopUp(nullptr, {100, 100}, nullptr), nullptr);
    EXPECT_TRUE(target.performed.empty());
    EXPECT_FALSE(guard.Fired());
    // Deactivation ends tracking.
    plat::Application::Shared()->Deactivate();
    // No event is queued here: the inactive state alone has to end the run.
    EXPECT_EQ(menu->PopUp(nullptr, {100, 100}, nullptr), nullptr);
    // Restores the shared application for whatever runs next.
    plat::Application::Shared()->Activate();
}

TEST_F(MenuTrackerTest, ClicksChooseAndThePositionedItemLiesUnderThePoint) {
    testsupport::NestedLoopGuard guard;
    // The menu opens at (100, 100), so a point 10 in and 10 down lies on its first row.
    Mouse(plat::EventType::kLeftMouseDown, {110, 110});
    Mouse(plat::EventType::kLeftMouseUp, {110, 110});
    EXPECT_EQ(menu->PopUp(nullptr, {100, 100}, nullptr).get(), open);
    // A release where the menu opened, before any move or press, is not a choice.
    Mouse(plat::EventType::kRightMouseUp, {300, 300});
    Key("\x1b");
    EXPECT_EQ(menu->PopUp(last, {300, 300}, nullptr), nullptr);
    plat::Rect where;
    // The menu's window exists just while PopUp runs, so its position is read from a timer inside
    // that loop. The timer then queues the Escape that lets PopUp return.
    testsupport::RunLater probe(0.02, [&] {
        where = plat::MenuTracker::OpenWindow(0)->ContentRect();
        Key("\x1b");
    });
    (void)menu->PopUp(last, {300, 300}, nullptr);
    ASSERT_TRUE(probe.Ran());
    // Rows are measured from the menu window's top, and a second layout of the same unchanged menu
    // gives the same rows.
    plat::MenuLayout layout(menu.get());
    // The window is shifted up so that Last begins at the point. If that row started 60 down, the
    // window's top would be at 240.
    EXPECT_DOUBLE_EQ(where.y + layout.Rows()[4].y, 300);
    EXPECT_FALSE(guard.Fired());
}

TEST_F(MenuTrackerTest, DisabledItemsDrawDimmer) {
    testsupport::NestedLoopGuard guard;
    // 255 is the lightest value, so ink that was never measured fails the darkness check.
    int enabledInk = 255, disabledInk = 255, windows = 0;
    testsupport::RunLater probe(0.02, [&] {
        windows = plat::MenuTracker::OpenWindowCount();
        plat::Window* w = plat::MenuTracker::OpenWindow(0);
        plat::MenuLayout layout(menu.get());
        plat::DrawContext* ctx = w->BackingStore();
        enabledInk = testsupport::DarkestIn(ctx, layout.Rows()[0]);
        disabledInk = testsupport::DarkestIn(ctx, layout.Rows()[2]);
        EXPECT_EQ(w->Level(), plat::kPopUpMenuWindowLevel);
        Key("\x1b");
    });
    (void)menu->PopUp(nullptr, {100, 100}, nullptr);
    ASSERT_TRUE(probe.Ran());
    EXPECT_EQ(windows, 1);
    EXPECT_LT(enabledInk, 80);
    // A lower value is darker. With enabled text at 40, for example, the disabled text must be
    // lighter than 100.
    EXPECT_GT(disabledInk, enabledInk + 60);
    EXPECT_FALSE(guard.Fired());
}

// A key moving the highlight draws and presents the two rows it changes, not the whole menu.
TEST_F(MenuTrackerTest, AMovedHighlightRedrawsOnlyItsRows) {
    testsupport::NestedLoopGuard guard;
    plat::MenuLayout layout(menu.get());
    const std::vector<plat::Rect>& rows = layout.Rows();
    // Lit: the highlight's colour at the row's left edge, where no text is.
    const auto lit = [&](plat::Window* w, size_t row) {
        const uint32_t p = w->BackingStore()->PixelAt(int32_t(rows[row].x + 2), int32_t(rows[row].y + 2));
        return ((p >> 16) & 0xFF) < 0x60 && (p & 0xFF) > 0xC0;
    };
    // Counts through the stages of advance: 0 waits for the window, 1 for More to be lit, 2 for
    // Last to be lit, and 3 means done. Waiting for the drawn highlight, not for a fixed time,
    // keeps slow machines from failing.
    int step = 0;
    std::vector<plat::Rect> presented;
    // Each flag starts at the opposite of what is expected, so a flag that is never set fails the
    // test.
    bool openLit = true, moreLit = true, lastLit = false;
    int openInk = 255;
    auto& backend = screens.Backend();
    // A std::function, because the timer callback cannot capture and gets the address of this
    // object as its argument.
    std::function<void()> advance = [&] {
        plat::Window* w = plat::MenuTracker::OpenWindowCount() ? plat::MenuTracker::OpenWindow(0) : nullptr;
        // The first ticks may come before the menu has a window or has drawn into it.
        if (!w || !w->BackingStore()) return;
        if (step == 0) {
            Key(kDown);  // Open
            Key(kDown);  // More (the separator and the disabled row are skipped)
            step = 1;
        } else if (step == 1 && lit(w, 3)) {
            // Cleared after More is drawn and before the next key, so that what is collected comes
            // from the move to Last.
            backend.ClearPresentedAreas();
            Key(kDown);  // Last
            step = 2;
        } else if (step == 2 && lit(w, 4)) {
            // The backend records areas for all windows; those of the menu's own window are the
            // ones that count.
            for (const auto& p : backend.PresentedAreas())
                if (p.window == w->Number()) presented.push_back(p.area);
            openLit = lit(w, 0);
            moreLit = lit(w, 3);
            lastLit = lit(w, 4);
            openInk = testsupport::DarkestIn(w->BackingStore(), rows[0]);
            Key("\x1b");
            step = 3;
        }
    };
    // Repeats every 0.01 s. It is added in the common modes so that it also fires in the loop
    // PopUp runs.
    Ref<plat::RunLoopTimer> poll = plat::RunLoopTimer::Create(
        plat::ClockNow() + 0.01, 0.01,
        [](plat::RunLoopTimer*, void* fn) { (*static_cast<std::function<void()>*>(fn))(); }, &advance);
    ASSERT_TRUE(plat::RunLoop::Main()->AddTimer(poll.get(), plat::kRunLoopCommonModes));
    (void)menu->PopUp(nullptr, {100, 100}, nullptr);
    // The timer holds the address of advance, a local, and must not fire after this.
    poll->Invalidate();
    // If a highlight was never drawn, the steps stall before 3 and the values below mean nothing.
    ASSERT_EQ(step, 3);
    EXPECT_FALSE(openLit);
    EXPECT_FALSE(moreLit);
    EXPECT_TRUE(lastLit);
    EXPECT_LT(openInk, 80) << "the rows not redrawn keep their text";
    // With no areas the loop below would pass without checking a thing.
    ASSERT_FALSE(presented.empty());
    // The rectangle around More, which loses the highlight, and Last, which gains it. Each
    // presented area must lie inside.
    const plat::Rect changed = rows[3].Union(rows[4]);
    for (const plat::Rect& r : presented)
        EXPECT_TRUE(r.x >= changed.x && r.y >= changed.y && r.x + r.width <= changed.x + changed.width &&
                    r.y + r.height <= changed.y + changed.height)
            << r.x << "," << r.y << " " << r.width << "x" << r.height;
    EXPECT_FALSE(guard.Fired());
}

TEST(MenuTextTest, KeysTheLinuxWayAndAnyUtf8) {
    Ref<MenuItem> item = MenuItem::Create("x", "x:", "k");
    // A new item's key goes with Command, which is written Ctrl here, and the letter is shown in
    // upper case.
    EXPECT_EQ(plat::MenuKeyText(*item), "Ctrl+K");
    item->SetKeyEquivalentModifierMask(plat::kCommandKeyMask | plat::kShiftKeyMask | plat::kAlternateKeyMask |
                                       plat::kControlKeyMask);
    // The parts come in a fixed order, not that of the mask, and Control is written Super because
    // Ctrl already stands for Command.
    EXPECT_EQ(plat::MenuKeyText(*item), "Ctrl+Shift+Alt+Super+K");
    item->SetKeyEquivalent(" ");
    item->SetKeyEquivalentModifierMask(plat::kShiftKeyMask);
    EXPECT_EQ(plat::MenuKeyText(*item), "Shift+Space");
    item->SetKeyEquivalent("");
    // Without a key there is no text, although the Shift mask is still set.
    EXPECT_EQ(plat::MenuKeyText(*item), "");
    // The literals are split because "b" is a hex digit and would be read as part of the escape
    // before it. The stray \xff and the cut-off \xc3 are each replaced by U+FFFD.
    EXPECT_EQ(plat::MenuSafeText("a\xff"
                                 "b\xc3"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(plat::MenuSafeText("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    // Well-formed sequences of two and three bytes pass through unchanged.
    EXPECT_EQ(plat::MenuSafeText("\xc3\xa9\xe2\x82\xac"), "\xc3\xa9\xe2\x82\xac");
}

TEST_F(MenuTrackerTest, TheStripShowsTitlesAndOpensMenusUnderThem) {
    Ref<Menu> bar = Menu::Create("");
    Ref<Menu> edit = Menu::Create("Edit");
    Add(edit.get(), "Undo", "undo:", "z");
    for (Menu* m : {menu.get(), edit.get()}) {
        // The bar has one item for each menu. Its title is what the strip shows, and the menu
        // itself hangs below it as a submenu.
        Ref<MenuItem> holder = MenuItem::Create(m->Title().c_str(), "", "");
        bar->AddItem(holder.get());
        bar->SetSubmenu(m, holder.get());
    }
    plat::Application* app = plat::Application::Shared();
    app->SetMainMenu(bar.get());
    Ref<plat::Window> w = plat::Window::Create({200, 200, 300, 150}, plat::kTitledWindowMask);
    const plat::Rect content = w->ContentRect();
    w->SetHasMenuStrip(true);
    // The strip is added above the content, which stays where it was, so the frame grows in height
    // by the strip.
    EXPECT_EQ(w->ContentRect().y, content.y);
    EXPECT_DOUBLE_EQ(w->Frame().height, 150 + plat::kTitleBarHeight + plat::kMenuStripHeight);
    w->MakeKeyAndOrderFront();
    plat::MenuStrip* strip = w->Strip();
    ASSERT_NE(strip, nullptr);
    const plat::Rect title = strip->TitleRect(0);
    EXPECT_LT(testsupport::DarkestIn(strip->Image(), {title.x, 0, title.width, plat::kMenuStripHeight}), 80);

    int began = 0;
    // Counts how often the bar's menus are readied; naming the bar as the sender leaves out
    // notifications from other menus.
    plat::NotificationCenter::Default().AddObserver(
        &began, [](const char*, const void*, void* n) { ++*static_cast<int*>(n); },
        plat::kMenuDidBeginTrackingNotification, bar.get());
    // The end comes once the menu is closed and before the chosen item's action.
    struct Ended {
        std::vector<std::string>* performed;
        std::vector<std::string> seen;
    } ended{&target.performed, {}};
    plat::NotificationCenter::Default().AddObserver(
        &ended,
        [](const char*, const void*, void* e) {
            auto* end = static_cast<Ended*>(e);
            // Records whether the menu was still up and how many actions had run, for example
            // "closed after 0".
            end->seen.push_back(std::string(plat::MenuTracker::IsTracking() ? "tracking" : "closed") +
                                " after " + std::to_string(end->performed->size()));
        },
        plat::kMenuDidEndTrackingNotification, nullptr);
    testsupport::NestedLoopGuard guard;
    plat::Rect popup;
    int highlight = -1;
    // Runs while the menu is open under its title. A menu opened by a click has nothing
    // highlighted, so Down comes before Return.
    testsupport::RunLater probe(0.02, [&] {
        popup = plat::MenuTracker::OpenWindow(0)->ContentRect();
        highlight = strip->Highlight();
        Key(kDown);
        Key("\r");
    });
    screens.Backend().Inject(
        HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseDown, w.get(), {title.x + 5, title.y + 5}));
    screens.Backend().Inject(
        HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseUp, w.get(), {title.x + 5, title.y + 5}));
    // Handling the queued press opens the menu, and the call comes back once that menu has closed.
    testsupport::SendQueuedEvents();
    ASSERT_TRUE(probe.Ran());
    EXPECT_EQ(began, 1);
    EXPECT_EQ(highlight, 0);
    EXPECT_DOUBLE_EQ(popup.x, content.x + title.x);
    // The menu's top meets the top of the content, which is the bottom edge of the strip.
    EXPECT_DOUBLE_EQ(popup.y, content.y);
    EXPECT_EQ(target.performed, std::vector<std::string>{"open:"});
    EXPECT_EQ(ended.seen, std::vector<std::string>{"closed after 0"});
    plat::NotificationCenter::Default().RemoveObserver(&ended);
    EXPECT_EQ(strip->Highlight(), -1);

    // F10 opens the first menu with its first item highlighted.
    target.performed.clear();
    screens.Backend().Inject(
        HeadlessBackend::KeyEvent(plat::EventType::kKeyDown, w.get(), "\xEF\x9C\x8D", 0));
    // No Down is needed this time, since Open is already highlighted.
    Key("\r");
    testsupport::SendQueuedEvents();
    EXPECT_EQ(target.performed, std::vector<std::string>{"open:"});

    // The arrows move between titles within one opening: the menus are readied once.
    began = 0;
    screens.Backend().Inject(
        HeadlessBackend::KeyEvent(plat::EventType::kKeyDown, w.get(), "\xEF\x9C\x8D", 0));
    Key(kRight);
    Key(kRight);
    Key("\x1b");
    testsupport::SendQueuedEvents();
    EXPECT_EQ(began, 1);

    // A submenu put into the main menu while a menu is open (a window that came forward built its
    // menus): the next title opened is readied again, so its items are not left as they were made.
    began = 0;
    Ref<Menu> rebuilt = Menu::Create("Edit");
    Add(rebuilt.get(), "Undo", "undo:", "z");
    screens.Backend().Inject(
        HeadlessBackend::KeyEvent(plat::EventType::kKeyDown, w.get(), "\xEF\x9C\x8D", 0));
    testsupport::RunLater swap(0.02, [&] {
        // Item 1 is the Edit title. Its menu is replaced while File is still open.
        bar->SetSubmenu(rebuilt.get(), bar->ItemAtIndex(1));
        Key(kRight);
        Key(kLeft);
        Key("\x1b");
    });
    testsupport::SendQueuedEvents();
    ASSERT_TRUE(swap.Ran());
    // Once for the opening and once for the replaced submenu; going back to File with Left adds
    // nothing.
    EXPECT_EQ(began, 2);
    EXPECT_FALSE(guard.Fired());
    // The counter is a local and the center is shared, so the observer goes before the test ends.
    // The main menu is cleared for the same reason.
    plat::NotificationCenter::Default().RemoveObserver(&began);
    app->SetMainMenu(nullptr);
    w->Close();
}

}  // namespace
