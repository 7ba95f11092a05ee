/*
 * Checks how the application's windows behave under a real window manager on a private Xvfb
 * server, after two tests of how monitors become screens. The fixture starts the server, the
 * manager and the backend in that order. The tests act through the window classes or, as another
 * program would, through wmctrl, xdotool and raw Xlib calls, and read the outcome from window
 * properties, the server's window tree and the input focus. The manager works in its own process
 * and answers late, so results are polled while the event loop turns. Where a state must also
 * last, the loop runs on for a moment before it is checked again.
 */
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Cursor.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/x11/X11Backend.h"
#include "Platform/AppKit/x11/X11Screens.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Graphics/BitmapImage.h"
#include "tests/support/basics/BackgroundCommand.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/loops/EventLoopWait.h"
#include "tests/support/x11/WindowManagerWait.h"
#include "tests/support/x11/XTestInput.h"
#include "tests/support/x11/XvfbServer.h"

namespace {

using plat::Application;
using plat::Rect;
using plat::Window;
using plat::x11::X11Backend;

// Compares exactly, which suits the whole-pixel coordinates used below.
bool SameRect(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(X11ScreensFromMonitors, PrimaryFirstRatesAndWorkAreas) {
    using plat::x11::MonitorInfo;
    // The monitors go in with the desktop's one work area; a screen comes out for each that is not
    // empty, the primary first and the others in their given order. The last field is the rate
    // used for a monitor that reports 0 or an absurd one.
    struct Case {
        const char* name;
        std::vector<MonitorInfo> monitors;
        Rect work;
        std::vector<Rect> frames;
        std::vector<Rect> visible;
        std::vector<double> rates;
        double unreported = 60;
    } cases[] = {
        {"one fixed output (Xvfb)",
         {{{0, 0, 1440, 900}, false, 0}},
         {},
         {{0, 0, 1440, 900}},
         {{0, 0, 1440, 900}},
         {60}},
        {"one fixed output, told its rate",
         {{{0, 0, 1440, 900}, false, 0}, {{1440, 0, 800, 600}, false, 5000}, {{0, 900, 800, 600}, true, 50}},
         {},
         {{0, 900, 800, 600}, {0, 0, 1440, 900}, {1440, 0, 800, 600}},
         {{0, 900, 800, 600}, {0, 0, 1440, 900}, {1440, 0, 800, 600}},
         {50, 20, 20},
         20},
        {"primary second, panel on top",
         {{{0, 0, 1280, 1024}, false, 75}, {{1280, 0, 1920, 1080}, true, 59.94}},
         {0, 30, 3200, 994},
         {{1280, 0, 1920, 1080}, {0, 0, 1280, 1024}},
         {{1280, 30, 1920, 994}, {0, 30, 1280, 994}},
         {59.94, 75}},
        {"empty monitor dropped, absurd rate",
         {{{0, 0, 0, 0}, true, 60}, {{0, 0, 800, 600}, false, 5000}},
         {},
         {{0, 0, 800, 600}},
         {{0, 0, 800, 600}},
         {60}},
        {"work area elsewhere",
         {{{0, 0, 800, 600}, true, 50}},
         {900, 0, 100, 100},
         {{0, 0, 800, 600}},
         {{0, 0, 800, 600}},
         {50}},
    };
    // A visible frame is the overlap of monitor and work area. In the panel case the work area
    // runs from y = 30 to 1024, so the 1080-high monitor keeps 994 rows from y = 30. An overlap of
    // nothing, as in the last case, leaves the full frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<plat::Screen> screens = plat::x11::ScreensFromMonitors(c.monitors, c.work, c.unreported);
        ASSERT_EQ(screens.size(), c.frames.size());
        for (size_t i = 0; i < screens.size(); ++i) {
            // Ids count from 1 in the sorted order, so the primary monitor is 1 wherever the
            // server listed it.
            EXPECT_EQ(screens[i].displayId, i + 1);
            EXPECT_TRUE(SameRect(screens[i].frame, c.frames[i]));
            EXPECT_TRUE(SameRect(screens[i].visibleFrame, c.visible[i]));
            EXPECT_DOUBLE_EQ(screens[i].refreshRate, c.rates[i]);
        }
    }
}

// The rate for a server that reports none comes from the environment when it holds a rate.
TEST(X11ScreensFromMonitors, UnreportedRateFromTheEnvironment) {
    const char* kName = "ORBILUME_UNREPORTED_REFRESH_HZ";
    const char* before = std::getenv(kName);
    // Copied, because the text getenv points to may change once setenv is called for the same
    // name. The pointer is later tested for null and no longer read.
    const std::string saved = before ? before : "";
    // A rate counts if the whole text is a finite number from 1 to below 1000: 999 is taken, 1000
    // and 0.5 are not, and "20x" fails for its last letter. Everything else gives 60.
    const struct {
        const char* value;  // nullptr: unset
        double rate;
    } cases[] = {{nullptr, 60}, {"", 60},    {"20", 20},  {"29.97", 29.97}, {"1", 1},
                 {"0", 60},     {"0.5", 60}, {"-20", 60}, {"999", 999},     {"1000", 60},
                 {"20x", 60},   {"x", 60},   {"nan", 60}, {"inf", 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv(kName, c.value, 1);
        else
            unsetenv(kName);
        EXPECT_DOUBLE_EQ(plat::x11::UnreportedRefreshRate(), c.rate);
    }
    // The environment belongs to the whole process, so an unset variable is unset again and not
    // left behind empty.
    if (before)
        setenv(kName, saved.c_str(), 1);
    else
        unsetenv(kName);
}

// Under openbox: what a window manager reads from our windows, and what it asks of them.
class X11WindowManagerTest : public ::testing::Test {
protected:
    // The manager's name and the command that starts it on the display.
    virtual const char* Manager() const { return "openbox"; }
    // With exec the manager takes the place of the shell, so the process started is the manager
    // itself.
    virtual std::string ManagerCommand() const { return "exec openbox --sm-disable 2>/dev/null"; }
    void SetUp() override {
        // Manager() is virtual, and this runs after construction, so a derived fixture's manager
        // is the one looked for.
        for (const char* tool : {Manager(), "xprop", "wmctrl"})
            if (!testsupport::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(server.Ok()) << "Xvfb did not start";
        // Started before the backend opens the display, though it may not be ready by then. The
        // wait further down makes sure of it before a test creates windows.
        wm = std::make_unique<testsupport::BackgroundCommand>("DISPLAY=" + server.Display() + " " +
                                                              ManagerCommand());
        backend = X11Backend::Open(server.Display().c_str());
        ASSERT_NE(backend, nullptr);
        plat::SetBackend(backend.get());
        ASSERT_TRUE(backend->Start());
        ASSERT_TRUE(testsupport::WaitForWindowManager(server.Display(), 30)) << Manager() << " did not start";
        // Turns the loop for 0.3 s, so that events from the manager's start are dealt with before
        // the test begins.
        const double settle = plat::ClockNow() + 0.3;
        testsupport::TakeEventsUntil(10, [&] { return plat::ClockNow() > settle; });
    }
    void TearDown() override {
        plat::SetBackend(nullptr);
        // The backend goes while the manager is still running, then the manager, and the server
        // last, as a member of the fixture.
        backend.reset();
        wm.reset();
        Application::Shared()->DiscardEvents(plat::kAnyEventMask);
    }
    std::string Client(const std::string& command) {
        // The UTF-8 locale makes xprop print names like "Grüße" as text instead of escaped bytes,
        // which the searches below rely on. The exit status is not reported: a failed client shows
        // up as output without the expected words.
        testsupport::BackgroundCommand c("DISPLAY=" + server.Display() + " LC_ALL=C.UTF-8 " + command);
        int status = -1;
        testsupport::TakeEventsUntil(10, [&] { return c.Done(&status); });
        return c.Output();
    }
    std::string Prop(const Window* w, const char* name) {
        return Client("xprop -id " + std::to_string(backend->XWindowOf(w)) + " " + name);
    }

    // First of the three members and so destroyed last: the manager and the backend are both
    // clients of this server.
    testsupport::XvfbServer server{"1280x800x24"};
    std::unique_ptr<testsupport::BackgroundCommand> wm;
    std::unique_ptr<X11Backend> backend;
};

TEST_F(X11WindowManagerTest, NamesTypesPlacementAndTheCloseBox) {
    // Counts the questions and says no to each, so the test can tell that the close box asked and
    // that the answer was respected.
    struct Refuse : plat::WindowDelegate {
        int asked = 0;
        bool WindowShouldClose(Window*) override {
            ++asked;
            return false;
        }
    } refuse;
    plat::Ref<Window> w =
        Window::Create({200, 150, 320, 200}, plat::kTitledWindowMask | plat::kClosableWindowMask);
    w->SetTitle(
        "Gr\xc3\xbc\xc3\x9f"
        "e");
    w->SetDelegate(&refuse);
    w->MakeKeyAndOrderFront();
    plat::Ref<Window> panel =
        Window::CreatePanel({600, 150, 200, 120}, plat::kTitledWindowMask | plat::kUtilityWindowMask);
    panel->SetTitle("Inspector");
    panel->SetFloatingPanel(true);
    panel->OrderFront();

    // The quotation marks are part of what is searched for, so the name must match from end to
    // end.
    EXPECT_NE(Prop(w.get(), "_NET_WM_NAME")
                  .find("\"Gr\xc3\xbc\xc3\x9f"
                        "e\""),
              std::string::npos)
        << Prop(w.get(), "_NET_WM_NAME");
    EXPECT_NE(Prop(w.get(), "WM_NAME")
                  .find("Gr\xc3\xbc\xc3\x9f"
                        "e"),
              std::string::npos)
        << Prop(w.get(), "WM_NAME");
    EXPECT_NE(Prop(w.get(), "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos);
    EXPECT_NE(Prop(panel.get(), "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_UTILITY"),
              std::string::npos);
    // A titled window at the modal level (a dialog, a running file panel) is a modal dialog.
    plat::Ref<Window> dialog = Window::Create({600, 400, 200, 100}, plat::kTitledWindowMask);
    // Set before the window is first shown, so that the type and state are there when the manager
    // takes it up.
    dialog->SetLevel(plat::kModalPanelWindowLevel);
    dialog->OrderFront();
    EXPECT_NE(Prop(dialog.get(), "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"),
              std::string::npos);
    EXPECT_NE(Prop(dialog.get(), "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos);
    dialog->Close();
    EXPECT_NE(Prop(w.get(), "WM_CLASS").find("\"orbilume\", \"Orbilume\""), std::string::npos);
    EXPECT_NE(Prop(w.get(), "_NET_WM_PID").find(std::to_string(getpid())), std::string::npos);

    // Decorated by the manager, the content still lands where the application put it.
    ::Display* d = backend->XDisplay();
    // Finds where the content's corner lies on the screen. The manager puts the window inside a
    // frame, so the window's own position would be relative to that frame; translating to the root
    // window gives the real place.
    auto shownAt = [&] {
        XSync(d, False);
        ::Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(d, backend->XWindowOf(w.get()), DefaultRootWindow(d), 0, 0, &x, &y, &child);
        return plat::Point{double(x), double(y)};
    };
    // The title bar must have gone above the content: the corner is at the 200, 150 asked for and
    // not pushed down by the frame.
    ASSERT_TRUE(testsupport::TakeEventsUntil(3, [&] { return shownAt().x == 200 && shownAt().y == 150; }))
        << shownAt().x << "," << shownAt().y;

    // The close box asks the window, which stays.
    Client(
        "wmctrl -c Gr\xc3\xbc\xc3\x9f"
        "e");
    // wmctrl returns once it has sent the request. The question reaches the delegate later, by way
    // of the manager, and needs the loop to turn.
    ASSERT_TRUE(testsupport::TakeEventsUntil(5, [&] { return refuse.asked > 0; })) << Client("wmctrl -l");
    EXPECT_TRUE(w->IsVisible());
    // Detached first, so that the delegate, which refuses, has no more part in the window's
    // closing.
    w->SetDelegate(nullptr);
    w->Close();
    panel->Close();
}

TEST_F(X11WindowManagerTest, CursorsAreNamedAndImageCursorsKeepTheirHotSpot) {
    plat::Ref<Window> w = Window::Create({100, 100, 300, 200}, plat::kTitledWindowMask);
    w->MakeKeyAndOrderFront();
    ::Display* d = backend->XDisplay();
    // The server shows a window's cursor when the pointer is over it, and that takes a window that
    // is mapped and viewable.
    ASSERT_TRUE(testsupport::TakeEventsUntil(10, [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(d, backend->XWindowOf(w.get()), &a) && a.map_state == IsViewable;
    }));
    // Moves the pointer to the middle of the 300 by 200 content, so that the cursor set on the
    // window is the one on the screen.
    XWarpPointer(d, None, backend->XWindowOf(w.get()), 0, 0, 0, 0, 150, 100);
    XSync(d, False);
    // Reads the cursor the server is showing now, with its name and, on request, its hot spot.
    // Syncing first gets a preceding SetCursor carried out. The name is copied out because XFree
    // releases it together with the image.
    auto shown = [d](int* xhot = nullptr, int* yhot = nullptr) {
        XSync(d, False);
        XFixesCursorImage* image = XFixesGetCursorImage(d);
        std::string name = image && image->name ? image->name : "";
        if (image && xhot) *xhot = image->xhot;
        if (image && yhot) *yhot = image->yhot;
        if (image) XFree(image);
        return name;
    };
    backend->SetCursor(plat::Cursor::Standard(plat::Cursor::Shape::kIBeam).get());
    EXPECT_EQ(shown(), "xterm");
    // No cursor means the normal arrow, not the last one set.
    backend->SetCursor(nullptr);
    EXPECT_EQ(shown(), "left_ptr");

    std::vector<uint8_t> pixels(16 * 16 * 4, 0xFF);
    // 64 is the length of a row in bytes: 16 pixels of 4 bytes.
    plat::Ref<plat::BitmapImage> image =
        plat::BitmapImage::Create(16, 16, plat::PixelFormat::kARGB32, pixels.data(), 64);
    ASSERT_TRUE(image);
    // The two coordinates differ, so x and y in the wrong order would not pass.
    plat::Ref<plat::Cursor> custom = plat::Cursor::WithImage(image.get(), {7, 3});
    backend->SetCursor(custom.get());
    int xhot = -1, yhot = -1;
    EXPECT_EQ(shown(&xhot, &yhot), "image");
    EXPECT_EQ(xhot, 7);
    EXPECT_EQ(yhot, 3);
    w->Close();
}

TEST_F(X11WindowManagerTest, FrameExtentsTransientPanelsFullScreenIconAndActivation) {
    ::Display* d = backend->XDisplay();
    // Placed at the top of the screen, the title bar the manager adds stays on it.
    plat::Ref<Window> w = Window::Create({100, 0, 320, 200}, plat::kTitledWindowMask);
    w->MakeKeyAndOrderFront();
    // The manager reports the size of its frame some time after it takes the window up. Its y is
    // the height of the title bar, and the placement checked below depends on it.
    ASSERT_TRUE(testsupport::TakeEventsUntil(10, [&] { return backend->FrameExtents(w.get()).y > 0; }))
        << "no _NET_FRAME_EXTENTS";
    const double top = backend->FrameExtents(w.get()).y;
    // Asks for the same place again now that the title bar's height is known.
    w->SetFrame({100, 0, 320, 200}, true);
    auto shownAt = [&] {
        XSync(d, False);
        ::Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(d, backend->XWindowOf(w.get()), DefaultRootWindow(d), 0, 0, &x, &y, &child);
        return plat::Point{double(x), double(y)};
    };
    // The content is pushed down by the title bar, with 4 pixels of play: a bar of 20 allows a y
    // from 20 to 24. A smaller y would mean that the bar is off the screen.
    ASSERT_TRUE(testsupport::TakeEventsUntil(3, [&] { return shownAt().y >= top && shownAt().y <= top + 4; }))
        << shownAt().y << " top " << top;

    // A panel stays with the main window.
    plat::Ref<Window> panel = Window::CreatePanel({500, 200, 200, 120}, plat::kTitledWindowMask);
    panel->OrderFront();
    char owner[32];
    // Written in hexadecimal as xprop prints window ids, so that it can be searched for in the
    // output.
    std::snprintf(owner, sizeof(owner), "0x%lx", backend->XWindowOf(w.get()));
    EXPECT_NE(Prop(panel.get(), "WM_TRANSIENT_FOR").find(owner), std::string::npos)
        << Prop(panel.get(), "WM_TRANSIENT_FOR");

    // A borderless window covering the screen is full screen.
    plat::Ref<Window> output = Window::Create({0, 0, 1280, 800}, plat::kBorderlessWindowMask);
    output->OrderFront();
    EXPECT_NE(Prop(output.get(), "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN"), std::string::npos);
    // Once smaller than the screen, the window must lose the state again. The manager has a say in
    // that, so it is polled.
    output->SetFrame({100, 100, 640, 400}, true);
    EXPECT_TRUE(testsupport::TakeEventsUntil(
        3, [&] { return Prop(output.get(), "_NET_WM_STATE").find("FULLSCREEN") == std::string::npos; }));
    output->Close();

    // The application's icon on every window.
    std::vector<uint8_t> pixels(16 * 16 * 4, 0x80);
    plat::Ref<plat::BitmapImage> icon =
        plat::BitmapImage::Create(16, 16, plat::PixelFormat::kARGB32, pixels.data(), 64);
    ASSERT_TRUE(icon);
    // Set after the windows were created: those already open must get the icon too, not just later
    // ones.
    backend->SetApplicationIcon(icon.get());
    EXPECT_NE(Prop(w.get(), "_NET_WM_ICON").find("16 x 16"), std::string::npos)
        << Prop(w.get(), "_NET_WM_ICON");

    // Making another window key asks the manager to activate it.
    plat::Ref<Window> second = Window::Create({300, 300, 200, 150}, plat::kTitledWindowMask);
    second->MakeKeyAndOrderFront();
    const std::string want = std::to_string(backend->XWindowOf(second.get()));
    // xprop prints the id after "# " in hexadecimal. Skipping two characters from the '#' leaves
    // "0x...", which is turned into decimal to compare with the wanted id. Without a '#' in the
    // output the result is empty and the wait goes on.
    auto active = [&] {
        std::string out = Client("xprop -root _NET_ACTIVE_WINDOW");
        const size_t hash = out.find('#');
        return hash == std::string::npos ? std::string()
                                         : std::to_string(std::stoul(out.substr(hash + 2), nullptr, 16));
    };
    EXPECT_TRUE(testsupport::TakeEventsUntil(3, [&] { return active() == want; }))
        << active() << " want " << want;
    second->Close();
    panel->Close();
    w->Close();
}

// Counts what the application tells its delegate about activation.
struct ActivationCounter : plat::ApplicationDelegate {
    int became = 0, resigned = 0;
    void DidBecomeActive() override { ++became; }
    void DidResignActive() override { ++resigned; }
};

TEST_F(X11WindowManagerTest, TheApplicationIsInactiveWhileNoneOfItsWindowsHasTheFocus) {
    Application* app = Application::Shared();
    ActivationCounter counter;
    // Kept so that it can be put back: the application outlives this test, while the counter does
    // not.
    plat::ApplicationDelegate* previous = app->Delegate();
    app->SetDelegate(&counter);
    // Puts the application into a known state whatever ran before, and the reset that follows
    // drops any notice this gave.
    app->Deactivate();
    counter = {};
    plat::Ref<Window> w = Window::Create({100, 100, 300, 200}, plat::kTitledWindowMask);
    plat::Ref<Window> second = Window::Create({500, 100, 300, 200}, plat::kTitledWindowMask);
    second->OrderFront();
    w->MakeKeyAndOrderFront();
    // The manager gives the window the focus: the application becomes active.
    ASSERT_TRUE(testsupport::TakeEventsUntil(10, [&] { return app->IsActive(); })) << "never activated";
    EXPECT_EQ(counter.became, 1);

    // Another program's window takes the focus.
    ::Display* other = XOpenDisplay(server.Display().c_str());
    // A second connection stands in for another program: its window means nothing to the backend,
    // which just sees the focus leave.
    ASSERT_NE(other, nullptr);
    const ::Window foreign = XCreateSimpleWindow(other, DefaultRootWindow(other), 50, 400, 200, 100, 0, 0, 0);
    XStoreName(other, foreign, "other program");
    XMapWindow(other, foreign);
    XSync(other, False);
    // Here -i says that the window is given by its id and not its title, and -a asks the manager
    // to bring it forward and focus it.
    auto activate = [&](unsigned long xw) { Client("wmctrl -i -a " + std::to_string(xw)); };
    ASSERT_TRUE(testsupport::TakeEventsUntil(10, [&] {
        XWindowAttributes a;
        // Syncs the other connection, on which the window was made. The wait is for the manager to
        // map it, since a window that is not viewable cannot take the focus.
        XSync(other, False);
        return XGetWindowAttributes(other, foreign, &a) && a.map_state == IsViewable;
    }));
    activate(foreign);
    ASSERT_TRUE(testsupport::TakeEventsUntil(10, [&] { return !app->IsActive(); })) << "still active";
    EXPECT_EQ(counter.resigned, 1);

    // Back to ours, then from one of ours to the other: active throughout.
    activate(backend->XWindowOf(w.get()));
    ASSERT_TRUE(testsupport::TakeEventsUntil(10, [&] { return app->IsActive() && w->IsKeyWindow(); }));
    activate(backend->XWindowOf(second.get()));
    ASSERT_TRUE(testsupport::TakeEventsUntil(10, [&] { return second->IsKeyWindow(); }));
    // Moving between our own windows takes the focus from one and gives it to the other. The pause
    // lets a wrong deactivation in between arrive, which would raise the count of resignations to
    // 2.
    const double settle = plat::ClockNow() + 0.3;
    testsupport::TakeEventsUntil(10, [&] { return plat::ClockNow() > settle; });
    EXPECT_TRUE(app->IsActive());
    EXPECT_EQ(counter.resigned, 1);
    // Once for the first focus and once for the return from the other program. The step between
    // our two windows adds none.
    EXPECT_EQ(counter.became, 2);

    XDestroyWindow(other, foreign);
    XCloseDisplay(other);
    second->Close();
    w->Close();
    // Put back while the counter still exists, so that the application never holds a pointer to a
    // dead delegate.
    app->SetDelegate(previous);
    // Undoes the Deactivate at the start for the tests that follow.
    app->Activate();
}

TEST_F(X11WindowManagerTest, MiniaturizedWindowsBecomeIconsOfTheManagerAndComeBack) {
    plat::Ref<Window> w =
        Window::Create({100, 100, 300, 200}, plat::kTitledWindowMask | plat::kMiniaturizableWindowMask);
    w->SetTitle("Iconic");
    w->MakeKeyAndOrderFront();
    ::Display* d = backend->XDisplay();
    // The id is kept because the server, xdotool and wmctrl know the window by it, and it must
    // stay the same while the window is an icon.
    const unsigned long xw = backend->XWindowOf(w.get());
    auto viewable = [&] {
        XSync(d, False);
        XWindowAttributes a;
        return XGetWindowAttributes(d, xw, &a) && a.map_state == IsViewable;
    };
    // Asks for the two state properties and not for the title, so the title "Iconic" cannot
    // satisfy the search for that word below.
    auto state = [&] { return Prop(w.get(), "WM_STATE _NET_WM_STATE"); };
    ASSERT_TRUE(testsupport::TakeEventsUntil(10, viewable));

    w->SetMiniaturized(true);
    // The application's own view changes at once, whereas the manager's state has to be waited
    // for.
    EXPECT_FALSE(w->IsVisible());
    // An icon: the manager keeps the window (WM_STATE Iconic, hidden, still in its list), not withdrawn.
    ASSERT_TRUE(testsupport::TakeEventsUntil(5, [&] { return state().find("Iconic") != std::string::npos; }))
        << state();
    EXPECT_NE(state().find("_NET_WM_STATE_HIDDEN"), std::string::npos) << state();
    // Here the word is the title: a withdrawn window would be missing from the manager's list.
    EXPECT_NE(Client("wmctrl -l").find("Iconic"), std::string::npos);
    EXPECT_FALSE(viewable());

    w->SetMiniaturized(false);
    EXPECT_TRUE(w->IsVisible());
    EXPECT_TRUE(w->IsKeyWindow());
    // Both are needed: the window drawn again on the server, and the manager's state back to
    // Normal.
    ASSERT_TRUE(testsupport::TakeEventsUntil(5, [&] {
        return viewable() && state().find("Normal") != std::string::npos;
    })) << state();

    // The manager iconifies it (its minimize button) and restores it: the window follows.
    Client("xdotool windowminimize --sync " + std::to_string(xw));
    // Nothing in the application asked for this. It must learn of it from the server's events and
    // update its own flags.
    ASSERT_TRUE(testsupport::TakeEventsUntil(5, [&] { return w->IsMiniaturized(); })) << state();
    EXPECT_FALSE(w->IsVisible());
    Client("wmctrl -i -a " + std::to_string(xw));
    ASSERT_TRUE(testsupport::TakeEventsUntil(5, [&] { return !w->IsMiniaturized() && w->IsVisible(); }))
        << state();
    EXPECT_TRUE(viewable());
    w->Close();
}

// The server's stacking of windows front to back, read by the frames the manager put them in.
std::vector<const Window*> Stacked(X11Backend* backend, const std::vector<const Window*>& among) {
    ::Display* d = backend->XDisplay();
    // Gets our pending requests carried out before the tree is read.
    XSync(d, False);
    // Climbs from a window to its ancestor directly below the root, which is the manager's frame,
    // or the window itself if it has none. Gives 0 when a query fails or after 16 steps, and 0
    // matches no child of the root.
    auto top = [&](::Window xw) {
        for (int depth = 0; depth < 16; ++depth) {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d, xw, &root, &parent, &children, &n)) return ::Window(0);
            // The list comes with every query and must be freed even though just the parent is of
            // interest here.
            if (children) XFree(children);
            if (parent == root) return xw;
            xw = parent;
        }
        return ::Window(0);
    };
    std::vector<const Window*> out;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return out;
    // The server lists children from back to front, so the walk goes from the end. Testing before
    // decrementing lets the unsigned index reach 0 and handles an empty list. A window not found
    // in the tree is left out, so the result can be shorter than the input.
    for (unsigned i = n; i-- > 0;)
        for (const Window* w : among)
            if (top(backend->XWindowOf(w)) == children[i]) out.push_back(w);
    if (children) XFree(children);
    return out;
}

TEST_F(X11WindowManagerTest, AWindowTheOperatorRaisedStaysWhereItIsWhenAnotherIsOrdered) {
    plat::Ref<Window> a = Window::Create({100, 100, 300, 200}, plat::kTitledWindowMask);
    plat::Ref<Window> b = Window::Create({150, 150, 300, 200}, plat::kTitledWindowMask);
    plat::Ref<Window> c = Window::Create({200, 200, 300, 200}, plat::kTitledWindowMask);
    const std::vector<const Window*> all{a.get(), b.get(), c.get()};
    // The server's order front to back, a letter a window.
    auto shown = [&] {
        std::string out;
        // A window the manager has yet to frame or map may still change places, so callers poll
        // this until the expected letters appear.
        for (const Window* w : Stacked(backend.get(), all))
            out += w == a.get() ? "a" : w == b.get() ? "b" : "c";
        return out;
    };
    // A manager starved by a loaded machine has taken over 5 s to restack.
    auto becomes = [&](const std::string& order) {
        return testsupport::TakeEventsUntil(20, [&] { return shown() == order; });
    };
    // Each is brought to the front in turn, so the last one ends on top: "cba".
    for (Window* w : {a.get(), b.get(), c.get()}) w->MakeKeyAndOrderFront();
    ASSERT_TRUE(becomes("cba")) << shown();

    // The operator raises the back window through the manager (a pager's or a click's raise).
    Client("wmctrl -i -a " + std::to_string(backend->XWindowOf(a.get())));
    ASSERT_TRUE(becomes("acb")) << shown();

    // The application orders another window: that one moves, the raised one stays over the rest.
    b->OrderFront();
    // From "acb", b moves to the front. The application's own order still had c over a, and
    // applying that whole order would give "bca" and undo the operator's raise.
    EXPECT_TRUE(becomes("bac")) << shown();
    // Behind every other: lowered, the raised one still over it.
    b->OrderWindow(plat::WindowOrder::kBelow, a->Number());
    // Ordered below a, b lands at the very back and not directly under a: c stays between them.
    EXPECT_TRUE(becomes("acb")) << shown();
    for (Window* w : {a.get(), b.get(), c.get()}) w->Close();
}

struct KeyProbe : plat::View {
    // Counts the key presses that reach this view and passes none on, so each window's count
    // stands for itself.
    explicit KeyProbe(const Rect& r) : View(r) {}
    int keys = 0;
    void KeyDown(const plat::Event&) override { ++keys; }
};

// A key pressed in the window the manager focused, while the application's key window is another:
// it reaches the focused one when the key window cannot have the keys; a focused shared panel (the
// font panel) leaves the keys to the shown key window.
TEST_F(X11WindowManagerTest, AKeyInTheFocusedWindowReachesItWhenTheKeyWindowCannotHaveTheKeys) {
    ::Display* input = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(input, nullptr);
    // Key presses are made on a connection apart from the backend's, so they reach the application
    // through the server as real ones would.
    testsupport::XTestInput keys(input);
    if (!keys.Available()) GTEST_SKIP() << "no XTest";
    // Asks the server who has the keyboard focus. That is not the same as IsKeyWindow, which is
    // the application's own idea, and the cases below are about the two disagreeing.
    const auto focused = [&](const Window* w) {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(input, &focus, &revert);
        return focus == backend->XWindowOf(w);
    };
    enum class Stale { kPanelBehind, kMainBehindOnClose, kFontPanelFocused };
    struct Case {
        const char* name;
        Stale how;
    } cases[] = {
        {"a panel made key behind the focused window", Stale::kPanelBehind},
        {"the key panel closed, the main window behind the focused one", Stale::kMainBehindOnClose},
        {"a panel that becomes key only when needed is focused", Stale::kFontPanelFocused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Ref<Window> back = Window::Create({500, 300, 300, 200}, plat::kTitledWindowMask);
        plat::Ref<Window> console = Window::Create({100, 100, 300, 200}, plat::kTitledWindowMask);
        plat::Ref<Window> panel = Window::CreatePanel({700, 100, 200, 150}, plat::kTitledWindowMask);
        // One probe sits in the window that should get the key and the other where the key could
        // wrongly go, so the pair of counts shows the way it took.
        plat::Ref<KeyProbe> inConsole = plat::Adopt(new KeyProbe({0, 0, 1, 1}));
        plat::Ref<KeyProbe> elsewhere = plat::Adopt(new KeyProbe({0, 0, 1, 1}));
        console->SetContentView(inConsole.get());
        // The order matters: the console comes last and ends up in front with the focus, while the
        // other window stays open behind it.
        back->MakeKeyAndOrderFront();
        console->MakeKeyAndOrderFront();
        ASSERT_TRUE(testsupport::TakeEventsUntil(20, [&] { return focused(console.get()); }));
        if (c.how != Stale::kFontPanelFocused) {
            // Shown behind the console, and taken up by the manager, before it becomes key.
            panel->OrderWindow(plat::WindowOrder::kBelow, console->Number());
            const auto viewable = [&] {
                XWindowAttributes a;
                return XGetWindowAttributes(input, backend->XWindowOf(panel.get()), &a) &&
                       a.map_state == IsViewable;
            };
            ASSERT_TRUE(testsupport::TakeEventsUntil(20, viewable));
            // Half a second more, in case the manager gives the panel the focus late. The case is
            // valid only if the console still has it when the panel is made key.
            const double taken = plat::ClockNow() + 0.5;
            ASSERT_TRUE(testsupport::TakeEventsUntil(20, [&] {
                return plat::ClockNow() > taken && focused(console.get()) && console->IsKeyWindow();
            }));
        }
        switch (c.how) {
            case Stale::kPanelBehind:
                panel->SetContentView(elsewhere.get());
                // Makes it key without bringing it forward, so the application's key window is now
                // the panel while the server's focus stays with the console.
                panel->MakeKeyWindow();
                break;
            case Stale::kMainBehindOnClose:
                back->SetContentView(elsewhere.get());
                back->MakeMainWindow();
                panel->MakeKeyWindow();
                // Closing the key panel passes the role to the main window, which was just set to
                // the one in the back. Again the key window is not the focused one.
                panel->Close();
                ASSERT_TRUE(back->IsKeyWindow());
                break;
            case Stale::kFontPanelFocused:
                // The reverse: the manager focuses the panel, but a panel of this kind does not
                // take the role of key window, so the console keeps it.
                panel->SetBecomesKeyOnlyIfNeeded(true);
                panel->SetLeavesKeyWhenShown(true);
                panel->SetContentView(elsewhere.get());
                panel->OrderFront();
                Client("wmctrl -i -a " + std::to_string(backend->XWindowOf(panel.get())));
                ASSERT_TRUE(testsupport::TakeEventsUntil(20, [&] { return focused(panel.get()); }));
                break;
        }
        const double settle = plat::ClockNow() + 0.3;
        testsupport::TakeEventsUntil(10, [&] { return plat::ClockNow() > settle; });
        // Confirms the disagreement before the key is pressed. In the first two cases the console
        // is focused but not key; in the third it is key but not focused.
        ASSERT_EQ(console->IsKeyWindow(), c.how == Stale::kFontPanelFocused);
        ASSERT_TRUE(focused(c.how == Stale::kFontPanelFocused ? panel.get() : console.get()));
        ASSERT_TRUE(keys.Keys("x"));
        XSync(input, False);
        EXPECT_TRUE(testsupport::SendEventsUntil(10, [&] { return inConsole->keys + elsewhere->keys > 0; }));
        // The same outcome in all three cases: the console gets the key exactly once, and the
        // other probe gets nothing.
        EXPECT_EQ(inConsole->keys, 1);
        EXPECT_EQ(elsewhere->keys, 0);
        // In the first two cases the console was not key before the press, so the key must also
        // have made it the key window.
        EXPECT_TRUE(console->IsKeyWindow());
        for (Window* w : {panel.get(), console.get(), back.get()}) w->Close();
    }
    XCloseDisplay(input);
}

// Under fluxbox, which puts each window it takes up in front of the others and focuses it.
class X11FluxboxTest : public X11WindowManagerTest {
protected:
    const char* Manager() const override { return "fluxbox"; }
    std::string ManagerCommand() const override {
        // Written before the command string is returned, so the file is there when fluxbox starts.
        // It keeps the manager from setting a wallpaper.
        home.Write(".fluxbox/overlay", "background: none\n");
        // With HOME in a temporary directory the manager does not read the settings of whoever
        // runs the tests.
        return "HOME=" + home.Path() + " exec fluxbox 2>/dev/null";
    }
    // TearDown ends the manager before the fixture's members are destroyed, so the directory is
    // not removed while it is in use.
    testsupport::TempDir home;
};

// A window shown while another is brought in front of it (a show opened while a dialog stays over
// it): the one in front stays in front, and keeps the keyboard, once the manager takes the new one up.
TEST_F(X11FluxboxTest, AWindowOrderedInFrontOfANewOneStaysInFrontOnceTheManagerTakesItUp) {
    plat::Ref<Window> dialog = Window::Create({100, 100, 300, 200}, plat::kTitledWindowMask);
    dialog->MakeKeyAndOrderFront();
    const std::vector<const Window*> all{dialog.get()};
    // One entry means that the window, or the frame around it, hangs below the root in the
    // server's tree.
    ASSERT_TRUE(testsupport::TakeEventsUntil(20, [&] { return Stacked(backend.get(), all).size() == 1; }));
    const double settle = plat::ClockNow() + 0.5;
    testsupport::TakeEventsUntil(5, [&] { return plat::ClockNow() > settle; });

    plat::Ref<Window> console = Window::Create({50, 50, 500, 400}, plat::kTitledWindowMask);
    // Both calls come before the loop turns again. The dialog is thus meant to be in front before
    // the manager has dealt with the new window, which it will then raise and focus by itself.
    console->MakeKeyAndOrderFront();
    dialog->MakeKeyAndOrderFront();
    const std::vector<const Window*> both{dialog.get(), console.get()};
    // The manager takes the new window up when it gets to it; what it does then settles.
    ASSERT_TRUE(testsupport::TakeEventsUntil(
        20, [&] { return Prop(console.get(), "WM_STATE").find("Normal") != std::string::npos; }));
    // Three things must hold together: both windows are in the tree, the dialog is the front one,
    // and it is still the key window. A window in front without the keyboard would not do.
    const auto settled = [&] {
        return Stacked(backend.get(), both).size() == 2 &&
               Stacked(backend.get(), both).front() == dialog.get() && dialog->IsKeyWindow();
    };
    EXPECT_TRUE(testsupport::TakeEventsUntil(10, settled))
        << "the new window covers the one in front (" << (console->IsKeyWindow() ? "" : "not ") << "key)";
    // And holds a while.
    testsupport::TakeEventsUntil(1, [] { return false; });
    EXPECT_TRUE(settled()) << "the new window came in front again";
    console->Close();
    dialog->Close();
}

// The focus the manager gives a new window behind another goes back to the one in front however
// often it comes; an activation a pager asks for it in that while is the operator's choice and holds.
TEST_F(X11FluxboxTest, APagersActivationOfANewWindowHoldsWhileTheManagersOwnFocusGoesBack) {
    plat::Ref<Window> dialog = Window::Create({100, 100, 300, 200}, plat::kTitledWindowMask);
    plat::Ref<Window> console = Window::Create({50, 50, 500, 400}, plat::kTitledWindowMask);
    console->MakeKeyAndOrderFront();
    dialog->MakeKeyAndOrderFront();
    const std::vector<const Window*> both{dialog.get(), console.get()};
    ASSERT_TRUE(testsupport::TakeEventsUntil(
        20, [&] { return Prop(console.get(), "WM_STATE").find("Normal") != std::string::npos; }));
    // Marks about when the manager took the new window up. The steps below have to happen shortly
    // after that, and the check further down skips the test if they cannot.
    const double taken = plat::ClockNow();
    const auto front = [&](const Window* w) {
        return Stacked(backend.get(), both).size() == 2 && Stacked(backend.get(), both).front() == w &&
               w->IsKeyWindow();
    };
    ASSERT_TRUE(testsupport::TakeEventsUntil(10, [&] { return front(dialog.get()); }));
    if (plat::ClockNow() - taken > 1)
        GTEST_SKIP() << "the manager took over a second to settle; the steps below need less";
    // The manager's own focus again, as fluxbox gives it a moment after (no activation asked).
    ::Display* d = backend->XDisplay();
    const unsigned long xw = backend->XWindowOf(console.get());
    // Sets the focus directly, with no activation request sent. That missing request is what sets
    // the manager's own focus apart from the operator's choice.
    XSetInputFocus(d, xw, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    // Without this pause the next check could pass before the focus change had even arrived, since
    // the dialog was in front already.
    const double settle = plat::ClockNow() + 0.3;
    testsupport::TakeEventsUntil(5, [&] { return plat::ClockNow() > settle; });
    EXPECT_TRUE(testsupport::TakeEventsUntil(5, [&] { return front(dialog.get()); }))
        << "the manager's focus made the new window key";
    // A pager activates the new window within the wait: it comes in front and stays there.
    Client("wmctrl -i -a " + std::to_string(xw));
    // The same window that was just sent back must now be let through, because this time wmctrl
    // asked for an activation.
    EXPECT_TRUE(testsupport::TakeEventsUntil(10, [&] { return front(console.get()); }))
        << "the pager's activation was not followed";
    // Waits a second to see that the choice holds and that the dialog is not brought back in front
    // after all.
    testsupport::TakeEventsUntil(1, [] { return false; });
    EXPECT_TRUE(front(console.get())) << "the pager's activation was sent back";
    console->Close();
    dialog->Close();
}

}  // namespace
