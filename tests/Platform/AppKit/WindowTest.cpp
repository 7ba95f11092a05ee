/*
 * Exercises windows, views and the shared Application in memory on the headless backend. Tests
 * make windows through the fixture, which keeps them alive and closes them at the end, then drive
 * ordering, events, modal sessions and drawing. Events go in either straight through SendEvent or
 * through the backend's queue, which NextEvent or RunModalSession empties. What happened is read
 * from delegates, recording views and draw callbacks. The last test checks that a debug build dies
 * when the main-thread classes are called from another thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Menu.h"
#include "Platform/AppKit/NotificationCenter.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "tests/support/fakes/HeadlessScreens.h"

namespace {

using plat::Application;
using plat::EventType;
using plat::Rect;
using plat::View;
using plat::Window;
using plat::headless::HeadlessBackend;

// Writes each key and main change into a vector it does not own. Several Logs can share one
// vector, which shows the order of the changes across windows as well as within one.
struct Log : plat::WindowDelegate {
    std::vector<std::string>* out;
    std::string name;
    Log(std::vector<std::string>* o, std::string n) : out(o), name(std::move(n)) {}
    void WindowDidBecomeKey(Window*) override { out->push_back(name + " key"); }
    void WindowDidResignKey(Window*) override { out->push_back(name + " unkey"); }
    void WindowDidBecomeMain(Window*) override { out->push_back(name + " main"); }
    void WindowDidResignMain(Window*) override { out->push_back(name + " unmain"); }
};

// Releases every window it made.
class WindowTest : public ::testing::Test {
protected:
    // This body runs before the members are destroyed, so the windows close while the headless
    // screens still exist.
    ~WindowTest() override {
        for (const plat::Ref<Window>& w : windows) w->Close();
    }
    // The pointer is borrowed: the reference kept in windows holds the window until the fixture
    // goes, so a test may still ask a closed window about its state.
    Window* Make(uint32_t style, int32_t level = 0, bool panel = false) {
        plat::Ref<Window> w = panel ? Window::CreatePanel({100, 100, 200, 150}, style)
                                    : Window::Create({100, 100, 200, 150}, style);
        w->SetLevel(level);
        windows.push_back(w);
        return w.get();
    }
    static std::vector<int64_t> Numbers(std::initializer_list<Window*> ws) {
        std::vector<int64_t> n;
        for (Window* w : ws) n.push_back(w->Number());
        return n;
    }

    // Declared before windows so that it is destroyed after them.
    testsupport::HeadlessScreens screens;
    std::vector<plat::Ref<Window>> windows;
};

TEST_F(WindowTest, FrameAddsTheTitleBarAboveTheContent) {
    struct Case {
        uint32_t style;
        double bar;
    } cases[] = {{plat::kTitledWindowMask, plat::kTitleBarHeight},
                 {plat::kTitledWindowMask | plat::kUtilityWindowMask, plat::kUtilityTitleBarHeight},
                 {plat::kBorderlessWindowMask, 0}};
    for (const Case& c : cases) {
        Window* w = Make(c.style);
        EXPECT_EQ(w->ContentRect(), (Rect{100, 100, 200, 150}));
        // The y axis points down, so a title bar moves the frame's top up and adds to its height,
        // while the content stays where it was asked for.
        EXPECT_EQ(w->Frame(), (Rect{100, 100 - c.bar, 200, 150 + c.bar}));
        // The point is counted from the content's corner, not the frame's: 100 + 5 and 100 + 6,
        // whatever the bar's height.
        EXPECT_EQ(w->ConvertToScreen({5, 6}), (plat::Point{105, 106}));
    }
}

TEST_F(WindowTest, OrderFollowsLevelsThenRecency) {
    Application* app = Application::Shared();
    Window* a = Make(plat::kTitledWindowMask);
    Window* b = Make(plat::kTitledWindowMask);
    Window* floating = Make(plat::kTitledWindowMask, plat::kFloatingWindowLevel);
    // Ordered front first and still expected on top: the level decides before recency does.
    floating->OrderFront();
    a->OrderFront();
    b->OrderFront();
    EXPECT_EQ(app->WindowNumbers(), Numbers({floating, b, a}));
    // Directly below the floating window is the top of the normal level, so a passes b.
    a->OrderWindow(plat::WindowOrder::kBelow, floating->Number());
    EXPECT_EQ(app->WindowNumbers(), Numbers({floating, a, b}));
    b->OrderOut();
    EXPECT_FALSE(b->IsVisible());
    EXPECT_EQ(app->WindowNumbers(), Numbers({floating, a}));
    // Hiding the application empties the list without ordering any window out. Application is
    // shared by all tests, so Unhide has to follow or later ones would start hidden.
    app->Hide();
    EXPECT_TRUE(app->WindowNumbers().empty());
    app->Unhide();
}

TEST_F(WindowTest, KeyAndMainMoveWithOrderingAndClosing) {
    std::vector<std::string> log;
    Log la(&log, "a"), lb(&log, "b"), lp(&log, "p");
    Window* a = Make(plat::kTitledWindowMask);
    Window* b = Make(plat::kTitledWindowMask);
    Window* panel = Make(plat::kTitledWindowMask | plat::kUtilityWindowMask, 3, true);
    Window* bare = Make(plat::kBorderlessWindowMask);
    a->SetDelegate(&la);
    b->SetDelegate(&lb);
    panel->SetDelegate(&lp);
    a->MakeKeyAndOrderFront();
    b->MakeKeyAndOrderFront();
    panel->MakeKeyAndOrderFront();  // key, but a panel never becomes main
    bare->MakeKeyAndOrderFront();   // borderless windows take no keys
    EXPECT_TRUE(panel->IsKeyWindow());
    EXPECT_TRUE(b->IsMainWindow());
    panel->Close();  // the key goes back to the main window
    EXPECT_TRUE(b->IsKeyWindow());
    b->Close();
    EXPECT_TRUE(a->IsKeyWindow());
    EXPECT_TRUE(a->IsMainWindow());
    // A window gives up a role before another takes it. When b comes forward the key moves first
    // and main second; when b closes, a becomes main first and then key. The borderless window
    // leaves no trace, and closing the panel moves the key alone.
    EXPECT_EQ(log, (std::vector<std::string>{"a key", "a main", "a unkey", "b key", "a unmain", "b main",
                                             "b unkey", "p key", "p unkey", "b key", "b unkey", "b unmain",
                                             "a main", "a key"}));
    // The Logs are locals and die before the fixture closes the windows, which would otherwise
    // report to delegates that are gone.
    for (Window* w : {a, b, panel}) w->SetDelegate(nullptr);
}

// Notes each event it gets as a short word, so one comparison shows both which view was reached
// and in what order.
struct Probe : View {
    explicit Probe(const Rect& r) : View(r) {}
    std::vector<std::string> got;
    void MouseDown(const plat::Event&) override { got.push_back("down"); }
    // Lets the click that makes a window key also arrive as a MouseDown.
    bool AcceptsFirstMouse(const plat::Event&) override { return true; }
    void ScrollWheel(const plat::Event& e) override {
        got.push_back("wheel " + std::to_string(int(e.deltaY)));
    }
    void KeyDown(const plat::Event& e) override { got.push_back("key " + e.characters); }
};

TEST_F(WindowTest, EventsReachTheViewUnderTheMouseAndModalSessionsDropForeignClicks) {
    Application* app = Application::Shared();
    HeadlessBackend& hb = screens.Backend();
    Window* w = Make(plat::kTitledWindowMask);
    Window* dialog = Make(plat::kTitledWindowMask);
    // The 1 by 1 size does not matter: as the content view it is stretched to the window's
    // content, 200 by 150, which the check below confirms.
    plat::Ref<Probe> content = plat::Adopt(new Probe({0, 0, 1, 1}));
    plat::Ref<Probe> child = plat::Adopt(new Probe({10, 10, 20, 20}));
    content->AddSubview(child.get());
    w->SetContentView(content.get());
    EXPECT_EQ(content->Frame(), (Rect{0, 0, 200, 150}));
    w->OrderFront();

    // The child covers 10 to 30 both ways, so (15, 15) and the wheel at (12, 12) are its events,
    // while (50, 50) falls to the content view. The key goes by focus, not by the pointer, and
    // reaches the content view.
    app->SendEvent(HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, w, {15, 15}));
    app->SendEvent(HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, w, {50, 50}));
    app->SendEvent(HeadlessBackend::WheelEvent(w, {12, 12}, 0, 3, false));
    app->SendEvent(HeadlessBackend::KeyEvent(EventType::kKeyDown, w, "x", 7));
    EXPECT_TRUE(w->IsKeyWindow());  // the click made it key
    EXPECT_EQ(child->got, (std::vector<std::string>{"down", "wheel 3"}));
    EXPECT_EQ(content->got, (std::vector<std::string>{"down", "key x"}));

    w->SetIgnoresMouseEvents(true);
    app->SendEvent(HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, w, {50, 50}));
    EXPECT_EQ(content->got.size(), 2u);
    w->SetIgnoresMouseEvents(false);

    Application::ModalSession* s = app->BeginModalSession(dialog);
    EXPECT_TRUE(dialog->IsKeyWindow());
    // The count belongs to the backend and may not start at zero, so the check further down
    // compares against this value.
    uint32_t beeps = hb.Beeps();
    // Injected into the queue instead of sent, because RunModalSession takes its events from there
    // and is the one that must drop this click with a beep.
    hb.Inject(HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, w, {50, 50}));
    EXPECT_EQ(app->RunModalSession(s), Application::kRunContinuesResponse);
    EXPECT_EQ(content->got.size(), 2u);
    EXPECT_EQ(hb.Beeps(), beeps + 1);

    // A window behind that took the focus gets no keys: they, and the menus' key equivalents, go to
    // the session's window, which comes forward as key again.
    std::vector<Window*> keyAtHook;
    // The hook notes which window is key at the moment it runs. It answers false, so it does not
    // claim the key press.
    app->SetKeyEquivalentHook(
        [](const plat::Event&, void* seen) {
            static_cast<std::vector<Window*>*>(seen)->push_back(Application::Shared()->KeyWindow());
            return false;
        },
        &keyAtHook);
    w->MakeKeyWindow();
    ASSERT_TRUE(w->IsKeyWindow());
    hb.Inject(HeadlessBackend::KeyEvent(EventType::kKeyDown, w, "o", 31));
    app->RunModalSession(s);
    // Application outlives this test and keyAtHook does not, so the hook and its pointer must be
    // taken out.
    app->SetKeyEquivalentHook(nullptr, nullptr);
    // One entry, the dialog: the key had already moved back to it before the hook was asked.
    EXPECT_EQ(keyAtHook, (std::vector<Window*>{dialog}));
    EXPECT_TRUE(dialog->IsKeyWindow());
    EXPECT_EQ(content->got.size(), 2u);
    app->EndModalSession(s);
}

// A click whose press closes its window (OK of a message): its drags and release, which the window
// system then addresses to the window under the pointer, never reach that window; its next click does.
TEST_F(WindowTest, AClickThatClosesItsWindowNeverReachesTheWindowUnderIt) {
    struct Closer : View {
        explicit Closer(Window* w) : View({0, 0, 1, 1}), window(w) {}
        // A plain pointer is enough, since the fixture's reference keeps the window alive after
        // the view closes it.
        Window* window;
        bool AcceptsFirstMouse(const plat::Event&) override { return true; }
        void MouseDown(const plat::Event&) override { window->Close(); }
        void RightMouseDown(const plat::Event&) override { window->Close(); }
    };
    // It has no handler for the right press, so a whole right click leaves just "right up" here,
    // as the second case expects.
    struct Recorder : View {
        Recorder() : View({0, 0, 1, 1}) {}
        std::vector<std::string> got;
        bool AcceptsFirstMouse(const plat::Event&) override { return true; }
        void MouseDown(const plat::Event&) override { got.push_back("down"); }
        void MouseUp(const plat::Event&) override { got.push_back("up"); }
        void MouseDragged(const plat::Event&) override { got.push_back("dragged"); }
        void RightMouseUp(const plat::Event&) override { got.push_back("right up"); }
    };
    Application* app = Application::Shared();
    HeadlessBackend& hb = screens.Backend();
    Window* under = Make(plat::kTitledWindowMask);
    plat::Ref<Recorder> below = plat::Adopt(new Recorder);
    under->SetContentView(below.get());
    under->OrderFront();
    struct Case {
        const char* name;
        EventType press, drag, release;
        std::vector<std::string> fresh;  // what a click of its own brings afterwards
    };
    const Case cases[] = {
        {"left",
         EventType::kLeftMouseDown,
         EventType::kLeftMouseDragged,
         EventType::kLeftMouseUp,
         {"down", "up"}},
        {"right",
         EventType::kRightMouseDown,
         EventType::kRightMouseDragged,
         EventType::kRightMouseUp,
         {"right up"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        below->got.clear();
        Window* top = Make(plat::kTitledWindowMask);
        plat::Ref<Closer> closer = plat::Adopt(new Closer(top));
        top->SetContentView(closer.get());
        top->MakeKeyAndOrderFront();
        hb.Inject(HeadlessBackend::MouseEvent(c.press, top, {50, 50}));
        // The press has closed the top window by the time these two are handled, so they are
        // addressed to the window below, as a window system would do.
        hb.Inject(HeadlessBackend::MouseEvent(c.drag, under, {52, 50}));
        hb.Inject(HeadlessBackend::MouseEvent(c.release, under, {52, 50}));
        hb.Inject(HeadlessBackend::MouseEvent(c.press, under, {60, 60}));
        hb.Inject(HeadlessBackend::MouseEvent(c.release, under, {60, 60}));
        // The deadline of 0 is long past, so NextEvent does not wait and the loop ends once the
        // queue is empty.
        plat::Event e;
        while (app->NextEvent(plat::kAnyEventMask, 0, plat::kRunLoopDefaultMode, true, &e)) app->SendEvent(e);
        EXPECT_FALSE(top->IsVisible());
        // Just the second click may show up. A leaked drag or release of the first would put
        // "dragged", "up" or "right up" in front of it.
        EXPECT_EQ(below->got, c.fresh);
    }
}

TEST_F(WindowTest, NeedsDisplayDrawsOnceOnDisplay) {
    Window* w = Make(plat::kTitledWindowMask);
    plat::Ref<View> v = View::Create({0, 0, 1, 1});
    int draws = 0;
    Rect last;
    // The draw callback takes a plain pointer for its context, so the two locals it writes travel
    // in this struct.
    struct Ctx {
        int* draws;
        Rect* last;
    } ctx{&draws, &last};
    v->SetDrawCallback(
        [](View*, const Rect& r, void* c) {
            ++*static_cast<Ctx*>(c)->draws;
            *static_cast<Ctx*>(c)->last = r;
        },
        &ctx);
    w->SetContentView(v.get());
    w->OrderFront();
    w->Display();
    EXPECT_EQ(draws, 1);
    v->SetNeedsDisplayInRect({10, 10, 5, 5});
    v->SetNeedsDisplayInRect({300, 300, 5, 5});  // outside: clipped away
    w->Display();
    // The display before this one used up the damage, so this one draws nothing and the count
    // stays at 2.
    w->Display();
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(last, (Rect{10, 10, 5, 5}));
    v = nullptr;
}

// A view drawn over what lies beneath it: asking it to draw draws the area from the top view
// down, that view last. An opaque view draws alone (with its subviews).
TEST_F(WindowTest, AskingATransparentViewToDrawDrawsWhatLiesBeneathFirst) {
    struct Transparent : View {
        Transparent() : View({5, 5, 10, 10}) {}
        bool IsOpaque() const override { return false; }
    };
    Window* w = Make(plat::kTitledWindowMask);
    plat::Ref<View> content = View::Create({0, 0, 1, 1});
    plat::Ref<View> box = View::Create({20, 10, 60, 50});
    plat::Ref<View> label = plat::Adopt(new Transparent);
    plat::Ref<View> other = View::Create({100, 30, 20, 20});
    std::vector<std::pair<View*, Rect>> drawn;
    // Every view gets this one callback, so the vector holds the drawing order across all of them,
    // each area in the drawing view's own coordinates.
    const auto record = [](View* v, const Rect& r, void* c) {
        static_cast<std::vector<std::pair<View*, Rect>>*>(c)->push_back({v, r});
    };
    for (View* v : {content.get(), box.get(), label.get(), other.get()}) v->SetDrawCallback(record, &drawn);
    box->AddSubview(label.get());
    content->AddSubview(box.get());
    content->AddSubview(other.get());
    w->SetContentView(content.get());
    w->OrderFront();
    // Uses up the damage of the first showing. Without it the first case would draw the whole
    // window instead of its own area.
    w->Display();

    struct Case {
        const char* name;
        View* asked;
        Rect area;
        std::vector<std::pair<View*, Rect>> drawn;  // in order, each in its own coordinates
    };
    // The label sits at (5, 5) in the box and the box at (20, 10) in the content. The area at (1,
    // 1) in the label is therefore (6, 6) in the box and (26, 16) in the content. The box is
    // opaque, so asking it leaves the content alone but draws the label over it.
    const Case cases[] = {
        {"label",
         label.get(),
         {1, 1, 4, 4},
         {{content.get(), {26, 16, 4, 4}}, {box.get(), {6, 6, 4, 4}}, {label.get(), {1, 1, 4, 4}}}},
        {"box", box.get(), {0, 0, 60, 50}, {{box.get(), {0, 0, 60, 50}}, {label.get(), {0, 0, 10, 10}}}},
        {"other", other.get(), {2, 2, 3, 3}, {{other.get(), {2, 2, 3, 3}}}},
    };
    for (const Case& c : cases) {
        drawn.clear();
        c.asked->SetNeedsDisplayInRect(c.area);
        EXPECT_FALSE(w->Damage().IsEmpty()) << c.name;
        w->Display();
        EXPECT_EQ(drawn, c.drawn) << c.name;
    }
}

#ifndef NDEBUG
// Main-thread-only classes stop a debug build that calls them from another thread.
TEST(MainThreadOnly, EntryPointsStopOtherThreads) {
    // The statements start threads. This style runs each one in a freshly started copy of the test
    // program instead of a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* off = "called off the main thread";
    // Joining keeps the statement from ending before the thread has made its call.
    EXPECT_DEATH(std::thread([] { Window::Create({0, 0, 10, 10}, 0); }).join(), off);
    EXPECT_DEATH(std::thread([] { plat::Menu::Create("menu"); }).join(), off);
    EXPECT_DEATH(std::thread([] { plat::NotificationCenter::Default().Post("note", nullptr); }).join(), off);
    EXPECT_DEATH(std::thread([] { Application::Shared()->UpdateWindows(); }).join(), off);
}
#endif

}  // namespace
