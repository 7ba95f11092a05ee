#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Backend.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/x11/X11Backend.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/BitmapImage.h"
#include "tests/support/basics/EnvOverride.h"
#include "tests/support/loops/EventLoopWait.h"
#include "tests/support/x11/XvfbMonitors.h"
#include "tests/support/x11/XvfbServer.h"

namespace {

using plat::Application;
using plat::EventType;
using plat::Window;
using plat::x11::X11Backend;

// A backend on a private X server, installed for the test.
class X11BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Ok()) << "Xvfb did not start";
        backend = X11Backend::Open(server.Display().c_str());
        ASSERT_NE(backend, nullptr);
        plat::SetBackend(backend.get());
        ASSERT_TRUE(backend->Start());
        sender = XOpenDisplay(server.Display().c_str());
        ASSERT_NE(sender, nullptr);
        Application::Shared()->DiscardEvents(plat::kAnyEventMask);
    }
    void TearDown() override {
        if (sender) XCloseDisplay(sender);
        plat::SetBackend(nullptr);
        backend.reset();
        Application::Shared()->DiscardEvents(plat::kAnyEventMask);
    }
    XWindowAttributes Attributes(const Window* w) {
        XSync(backend->XDisplay(), False);
        XWindowAttributes a = {};
        XGetWindowAttributes(backend->XDisplay(), backend->XWindowOf(w), &a);
        return a;
    }
    // The X window's place on the root, through a window manager's frame.
    XWindowAttributes OnRoot(const Window* w) {
        XWindowAttributes a = Attributes(w);
        ::Window child = 0;
        XTranslateCoordinates(backend->XDisplay(), backend->XWindowOf(w),
                              DefaultRootWindow(backend->XDisplay()), 0, 0, &a.x, &a.y, &child);
        return a;
    }
    // Sends a synthetic event from another client to the window's X window and waits for what the
    // application gets.
    bool Deliver(const Window* w, XEvent x, uint64_t mask, plat::Event* out, double wait = 30) {
        x.xany.window = backend->XWindowOf(w);
        x.xany.display = sender;
        XSendEvent(sender, x.xany.window, False, 0, &x);
        XFlush(sender);
        return Application::Shared()->NextEvent(mask, plat::ClockNow() + wait, plat::kRunLoopDefaultMode,
                                                true, out);
    }

    testsupport::XvfbServer server{"1440x900x24"};
    std::unique_ptr<X11Backend> backend;
    ::Display* sender = nullptr;
};

TEST_F(X11BackendTest, ScreensAndTheChoiceOfBackend) {
    std::vector<plat::Screen> screens = backend->Screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame.width, 1440);
    EXPECT_EQ(screens[0].frame.height, 900);
    EXPECT_EQ(screens[0].visibleFrame.height, 900);  // no window manager: no work area

    testsupport::EnvOverride platform("ORBILUME_PLATFORM", "x11");
    {
        testsupport::EnvOverride display("DISPLAY", server.Display().c_str());
        std::unique_ptr<plat::Backend> chosen = plat::MakeBackendFromEnvironment();
        EXPECT_STREQ(chosen->Name(), "x11");
    }
    testsupport::EnvOverride display("DISPLAY", ":9999");  // no server: no backend, not an unseen one
    EXPECT_EQ(plat::MakeBackendFromEnvironment(), nullptr);
    testsupport::EnvOverride headless("ORBILUME_PLATFORM", "headless");
    std::unique_ptr<plat::Backend> asked = plat::MakeBackendFromEnvironment();
    EXPECT_STREQ(asked->Name(), "headless");
}

// The screens are kept between the server's announcements: a RandR change of the monitors and a
// new work area show at the next ask after their events (kept an hour here, so only the events
// can bring them).
TEST_F(X11BackendTest, KeptScreensFollowTheMonitorsAndTheWorkArea) {
    plat::SetBackend(nullptr);
    X11Backend::Options options;
    options.screensKeptSeconds = 3600;
    backend = X11Backend::Open(server.Display().c_str(), options);
    ASSERT_NE(backend, nullptr);
    plat::SetBackend(backend.get());
    ASSERT_TRUE(backend->Start());
    ASSERT_EQ(backend->Screens().size(), 1u);
    auto comesTo = [&](const std::function<bool(const std::vector<plat::Screen>&)>& done) {
        const double end = plat::ClockNow() + 10;
        while (!done(backend->Screens())) {
            if (plat::ClockNow() > end) return false;
            plat::Event e;
            (void)Application::Shared()->NextEvent(plat::kAnyEventMask, plat::ClockNow() + 0.02,
                                                   plat::kRunLoopDefaultMode, true, &e);
        }
        return true;
    };

    const long area[4] = {0, 30, 1440, 840};
    XChangeProperty(sender, DefaultRootWindow(sender), XInternAtom(sender, "_NET_WORKAREA", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
    XSync(sender, False);
    EXPECT_TRUE(comesTo([](const std::vector<plat::Screen>& s) { return s[0].visibleFrame.height == 840; }));

    ASSERT_TRUE(testsupport::SetXvfbMonitors(server.Display(), {{0, 0, 720, 900}, {720, 0, 720, 900}}));
    EXPECT_TRUE(comesTo([](const std::vector<plat::Screen>& s) { return s.size() == 2; }));
}

TEST_F(X11BackendTest, KeyRepeatTicksFollowTheServer) {
    ASSERT_TRUE(XkbSetAutoRepeatRate(sender, XkbUseCoreKbd, 500, 50));
    XSync(sender, False);
    EXPECT_EQ(backend->KeyRepeatDelayTicks(), 30);
    EXPECT_EQ(backend->KeyRepeatIntervalTicks(), 3);
}

TEST_F(X11BackendTest, WindowsFollowTheirNativeSide) {
    plat::Ref<Window> w =
        Window::Create({100, 120, 300, 200}, plat::kTitledWindowMask | plat::kClosableWindowMask);
    ASSERT_NE(backend->XWindowOf(w.get()), 0u);
    XWindowAttributes a = Attributes(w.get());
    EXPECT_EQ(a.width, 300);
    EXPECT_EQ(a.height, 200);
    EXPECT_EQ(a.map_state, IsUnmapped);

    w->MakeKeyAndOrderFront();
    EXPECT_TRUE(
        testsupport::SendEventsUntil(10, [&] { return Attributes(w.get()).map_state == IsViewable; }));
    w->SetTitle("Monitor");
    char* name = nullptr;
    XFetchName(backend->XDisplay(), backend->XWindowOf(w.get()), &name);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Monitor");
    XFree(name);

    w->SetFrame(w->FrameRectForContentRect({50, 60, 400, 250}), false);
    testsupport::SendEventsUntil(10, [&] {
        a = OnRoot(w.get());
        return a.x == 50 && a.y == 60 && a.width == 400 && a.height == 250;
    });
    EXPECT_EQ(a.width, 400);
    EXPECT_EQ(a.height, 250);
    EXPECT_EQ(a.x, 50);
    EXPECT_EQ(a.y, 60);

    w->OrderOut();
    EXPECT_TRUE(
        testsupport::SendEventsUntil(10, [&] { return Attributes(w.get()).map_state == IsUnmapped; }));
    w->Close();
    const plat::Window* closed = w.get();
    w = nullptr;
    EXPECT_EQ(backend->XWindowOf(closed), 0u);
}

// Another program's windows over ours: a plain one takes the point; its override-redirect ones
// (menus, tooltips, drag icons) do not.
TEST_F(X11BackendTest, TheWindowAtAPointFollowsTheServersStacking) {
    plat::Ref<Window> w = Window::Create({100, 100, 300, 200}, plat::kTitledWindowMask);
    w->MakeKeyAndOrderFront();
    auto cover = [&](int x, bool overrideRedirect) {
        XSetWindowAttributes attrs = {};
        attrs.override_redirect = overrideRedirect;
        const ::Window c = XCreateWindow(sender, DefaultRootWindow(sender), x, 100, 50, 50, 0, CopyFromParent,
                                         InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
        // Where it asked to be, under a window manager too.
        XSizeHints hints = {};
        hints.flags = USPosition | USSize | PWinGravity;
        hints.x = x;
        hints.y = 100;
        hints.width = hints.height = 50;
        hints.win_gravity = StaticGravity;
        XSetWMNormalHints(sender, c, &hints);
        XMapRaised(sender, c);
        XSync(sender, False);
        if (overrideRedirect) return;
        // A manager may keep a new window of another program below the focused one: a pager's
        // request brings it to the front (without a manager nobody reads it).
        testsupport::SendEventsUntil(10, [&] {
            XWindowAttributes a = {};
            return XGetWindowAttributes(sender, c, &a) && a.map_state == IsViewable;
        });
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = c;
        e.xclient.message_type = XInternAtom(sender, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        XSendEvent(sender, DefaultRootWindow(sender), False,
                   SubstructureNotifyMask | SubstructureRedirectMask, &e);
        XSync(sender, False);
    };
    cover(110, false);
    cover(200, true);
    struct Case {
        plat::Point screen;
        bool ours;
    } cases[] = {{{120, 120}, false}, {{220, 120}, true}, {{300, 250}, true}, {{50, 50}, false}};
    // A window manager maps, frames and stacks them in its own time.
    testsupport::SendEventsUntil(10, [&] {
        for (const Case& c : cases)
            if (Window* at = nullptr; !backend->WindowAt(c.screen, &at) || at != (c.ours ? w.get() : nullptr))
                return false;
        return true;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen.x) + "," + std::to_string(c.screen.y));
        Window* at = nullptr;
        ASSERT_TRUE(backend->WindowAt(c.screen, &at));
        EXPECT_EQ(at, c.ours ? w.get() : nullptr);
    }
    w->Close();
}

TEST_F(X11BackendTest, ServerInputBecomesEvents) {
    struct Closer : plat::WindowDelegate {
        int asked = 0;
        bool WindowShouldClose(Window*) override {
            ++asked;
            return false;
        }
    } closer;
    plat::Ref<Window> w = Window::Create({10, 10, 200, 100}, plat::kTitledWindowMask);
    w->SetDelegate(&closer);
    w->OrderFront();

    XEvent press = {};
    press.type = ButtonPress;
    press.xbutton.button = 1;
    press.xbutton.x = 12;
    press.xbutton.y = 34;
    press.xbutton.state = ControlMask;
    plat::Event e;
    ASSERT_TRUE(Deliver(w.get(), press, plat::EventMaskOf(EventType::kLeftMouseDown), &e));
    EXPECT_EQ(e.windowNumber, w->Number());
    EXPECT_EQ(e.location.x, 12);
    EXPECT_EQ(e.location.y, 34);
    EXPECT_EQ(e.modifierFlags, plat::kCommandKeyMask);  // Ctrl is Command

    XEvent wheel = press;
    wheel.xbutton.button = 5;
    ASSERT_TRUE(Deliver(w.get(), wheel, plat::EventMaskOf(EventType::kScrollWheel), &e));
    EXPECT_EQ(e.deltaY, -1);

    struct KeyCase {
        KeySym sym;
        unsigned state;
        const char* chars;
        const char* plain;
    } keys[] = {
        {XK_a, 0, "a", "a"},
        {XK_a, ShiftMask, "A", "A"},
        {XK_Up, 0, "\xef\x9c\x80", "\xef\x9c\x80"},  // U+F700
        {XK_Return, 0, "\r", "\r"},
    };
    for (const KeyCase& k : keys) {
        XEvent key = {};
        key.type = KeyPress;
        key.xkey.keycode = XKeysymToKeycode(sender, k.sym);
        key.xkey.state = k.state;
        ASSERT_TRUE(Deliver(w.get(), key, plat::EventMaskOf(EventType::kKeyDown), &e)) << k.chars;
        EXPECT_EQ(e.characters, k.chars);
        EXPECT_EQ(e.charactersIgnoringModifiers, k.plain);
    }

    // The close box asks the delegate.
    XEvent close = {};
    close.type = ClientMessage;
    close.xclient.message_type = XInternAtom(sender, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(sender, "WM_DELETE_WINDOW", False));
    Deliver(w.get(), close, plat::EventMaskOf(EventType::kApplicationDefined), nullptr, 0);
    for (double end = plat::ClockNow() + 5; closer.asked == 0 && plat::ClockNow() < end;)
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.05, true);
    EXPECT_EQ(closer.asked, 1);
    EXPECT_TRUE(w->IsVisible());

    // Another client destroys the X window: requests about it fail without ending the process.
    XDestroyWindow(sender, backend->XWindowOf(w.get()));
    XSync(sender, False);
    w->SetTitle("gone");
    w->SetFrame(w->FrameRectForContentRect({0, 0, 50, 50}), false);
    XSync(backend->XDisplay(), False);
    backend->Pump();

    w->SetDelegate(nullptr);
    w->Close();
    w = nullptr;
}

// A drag image like a list row's: a translucent grey outline and an opaque block, the rest clear.
// Without a compositing manager the window is shaped to the image and shows its colours opaque;
// with one it is an ARGB window holding the premultiplied pixels.
// A round trip on the backend's connection outside its pump (here a caller's, as a screen read is)
// reads the events that came before its reply into Xlib's queue, where the descriptor no longer
// shows them: they arrive all the same, without waiting for the server to send more.
TEST_F(X11BackendTest, EventsAnotherCallsRoundTripQueuedArriveWithoutMoreFromTheServer) {
    plat::Ref<Window> w = Window::Create({10, 10, 200, 100}, plat::kTitledWindowMask);
    w->OrderFront();
    XSync(backend->XDisplay(), False);
    plat::Event e;
    while (Application::Shared()->NextEvent(plat::kAnyEventMask, plat::ClockNow() + 0.2,
                                            plat::kRunLoopDefaultMode, true, &e)) {
    }
    XEvent press = {};
    press.type = ButtonPress;
    press.xbutton.button = 1;
    press.xbutton.x = 5;
    press.xbutton.y = 6;
    press.xany.window = backend->XWindowOf(w.get());
    XSendEvent(sender, press.xany.window, False, 0, &press);
    XSync(sender, False);
    // The press is at the server; this round trip takes it into the queue.
    XSync(backend->XDisplay(), False);
    ASSERT_GT(XQLength(backend->XDisplay()), 0);
    const double start = plat::ClockNow();
    // Nothing else comes: a press left in the queue would be taken only at the deadline (a busy
    // machine can delay the wake-up by seconds, never by half a minute).
    ASSERT_TRUE(Application::Shared()->NextEvent(plat::EventMaskOf(EventType::kLeftMouseDown), start + 60,
                                                 plat::kRunLoopDefaultMode, true, &e));
    EXPECT_LT(plat::ClockNow() - start, 30) << "the queued press waited for other traffic";
    EXPECT_EQ(e.location.x, 5);
    w->Close();
}

TEST_F(X11BackendTest, TheDragImageShowsItsPixelsAndWhatIsBelowThroughItsClearParts) {
    constexpr int kW = 24, kH = 12;
    constexpr uint32_t kGrey = 0x40202020, kRed = 0xffff0000;
    std::vector<uint32_t> pixels(kW * kH, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (x < 2 || y < 2 || x >= kW - 2 || y >= kH - 2) pixels[y * kW + x] = kGrey;
            if (x >= 10 && x < 14 && y >= 4 && y < 8) pixels[y * kW + x] = kRed;
        }
    plat::Ref<plat::BitmapImage> image = plat::BitmapImage::Create(
        kW, kH, plat::PixelFormat::kARGB32, reinterpret_cast<const uint8_t*>(pixels.data()), kW * 4);
    ASSERT_NE(image, nullptr);
    // A window below with a colour of its own where the image goes.
    const ::Window below =
        XCreateSimpleWindow(sender, DefaultRootWindow(sender), 90, 90, 200, 100, 0, 0, 0x3366cc);
    // Where it asked to be, under a window manager too, and drawn before it is read.
    XSizeHints hints = {};
    hints.flags = USPosition | USSize | PWinGravity;
    hints.x = hints.y = 90;
    hints.width = 200;
    hints.height = 100;
    hints.win_gravity = StaticGravity;
    XSetWMNormalHints(sender, below, &hints);
    XMapRaised(sender, below);
    XSync(sender, False);
    auto read = [&](::Window from, int x, int y) {
        XSync(backend->XDisplay(), False);
        std::vector<uint32_t> out(kW * kH);
        XImage* got = XGetImage(sender, from, x, y, kW, kH, AllPlanes, ZPixmap);
        if (!got) return out;
        for (int j = 0; j < kH; ++j)
            for (int i = 0; i < kW; ++i) out[j * kW + i] = uint32_t(XGetPixel(got, i, j)) & 0xffffff;
        XDestroyImage(got);
        return out;
    };
    const ::Window root = DefaultRootWindow(sender);
    // Viewable is not yet in place: a manager busy on a loaded machine frames and moves it later.
    std::vector<uint32_t> under;
    testsupport::SendEventsUntil(10, [&] {
        XWindowAttributes a = {};
        if (!XGetWindowAttributes(sender, below, &a) || a.map_state != IsViewable) return false;
        under = read(root, 100, 100);
        return std::all_of(under.begin(), under.end(), [](uint32_t p) { return p == 0x3366ccu; });
    });
    for (uint32_t p : under) ASSERT_EQ(p, 0x3366ccu);
    auto expectImage = [&](const std::vector<uint32_t>& shown, bool composited) {
        for (int j = 0; j < kH; ++j)
            for (int i = 0; i < kW; ++i) {
                const uint32_t p = pixels[j * kW + i];
                const uint32_t want = composited   ? p & 0xffffff
                                      : p == kGrey ? 0x808080u
                                      : p == kRed  ? 0xff0000u
                                                   : under[j * kW + i];
                ASSERT_EQ(shown[j * kW + i], want) << "at " << i << "," << j;
            }
    };

    backend->ShowDragImage(image.get(), {100, 100});
    expectImage(read(root, 100, 100), false);
    backend->MoveDragImage({150, 110});
    expectImage(read(root, 150, 110), false);
    EXPECT_EQ(read(root, 100, 100), under);
    backend->HideDragImage(false);
    EXPECT_EQ(read(root, 150, 110), under);

    // A compositing manager holds its selection.
    const ::Window manager = XCreateSimpleWindow(sender, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(sender, XInternAtom(sender, "_NET_WM_CM_S0", False), manager, CurrentTime);
    XSync(sender, False);
    backend->ShowDragImage(image.get(), {100, 100});
    XSync(backend->XDisplay(), False);
    ::Window r = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    ASSERT_TRUE(XQueryTree(sender, root, &r, &parent, &children, &n));
    ASSERT_GT(n, 0u);
    const ::Window drag = children[n - 1];
    XFree(children);
    XWindowAttributes a = {};
    ASSERT_TRUE(XGetWindowAttributes(sender, drag, &a));
    EXPECT_EQ(a.depth, 32);
    EXPECT_TRUE(a.override_redirect);
    expectImage(read(drag, 0, 0), true);
    backend->HideDragImage(false);
    EXPECT_EQ(read(root, 100, 100), under);
}

}  // namespace
