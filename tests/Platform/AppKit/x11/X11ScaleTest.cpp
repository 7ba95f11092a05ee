/*
 * Checks how the X11 backend picks its scale and cursor theme, and what a scale of 2 does to
 * windows, drawing and mouse input. The tests call Open with a fixed scale, or with 0 to let the
 * backend take it from the environment or the display's resources. TearDown doubles as the way to
 * close one backend before opening the next on the same server. Settings such as resources or the
 * fake XSETTINGS manager have to be on the server before Open.
 */
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Cursor.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/x11/X11Backend.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Graphics/DrawContext.h"
#include "tests/support/basics/BackgroundCommand.h"
#include "tests/support/basics/EnvOverride.h"
#include "tests/support/loops/EventLoopWait.h"
#include "tests/support/x11/XvfbServer.h"

namespace {

using plat::Application;
using plat::Event;
using plat::EventType;
using plat::Rect;
using plat::Window;
using plat::x11::X11Backend;

// White, with a black line one point wide down column 10.
struct Line : plat::View {
    explicit Line(const Rect& r) : plat::View(r) {}
    void DrawRect(const Rect&) override {
        plat::DrawContext* ctx = plat::CurrentDrawContext();
        ctx->SetFillColor({1, 1, 1, 1});
        ctx->FillRect(Bounds());
        ctx->SetStrokeColor({0, 0, 0, 1});
        ctx->SetLineWidth(1);
        ctx->BeginPath();
        // A stroke one wide centred on 10.5 covers exactly 10 to 11, so it fills whole pixels with
        // no grey edge. At scale 2 that is 20 to 22: pixel columns 20 and 21.
        ctx->MoveTo(10.5, 0);
        ctx->LineTo(10.5, Bounds().height);
        ctx->StrokePath();
        ++draws;
    }
    int draws = 0;
};

class X11ScaleTest : public ::testing::Test {
protected:
    // Also called from inside tests, after which the framework calls it once more; with no backend
    // left the reset does nothing.
    void TearDown() override {
        plat::SetBackend(nullptr);
        backend.reset();
        Application::Shared()->DiscardEvents(plat::kAnyEventMask);
    }
    // A scale of 0 means none is forced, and the backend has to find one itself.
    void Open(int32_t scale) {
        X11Backend::Options options;
        options.scale = scale;
        backend = X11Backend::Open(server.Display().c_str(), options);
        ASSERT_NE(backend, nullptr);
        plat::SetBackend(backend.get());
        ASSERT_TRUE(backend->Start());
    }
    // Returns the raw pixel without decoding the visual's colour masks, which is enough for the
    // black and white compared here.
    uint32_t ScreenPixel(int x, int y) {
        ::Display* d = backend->XDisplay();
        XSync(d, False);
        XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xDEADBEEF;
        const uint32_t p = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    testsupport::XvfbServer server{"640x480x24"};
    std::unique_ptr<X11Backend> backend;
};

TEST_F(X11ScaleTest, AtScaleTwoAPointIsTwoPixelsInGeometryDrawingAndInput) {
    ASSERT_TRUE(server.Ok());
    Open(2);
    EXPECT_EQ(backend->BackingScale(), 2);
    std::vector<plat::Screen> screens = backend->Screens();
    ASSERT_FALSE(screens.empty());
    // Screen frames are in points: 640 x 480 pixels at scale 2 are 320 x 240.
    EXPECT_EQ(screens[0].frame.width, 320);
    EXPECT_EQ(screens[0].frame.height, 240);
    EXPECT_EQ(screens[0].backingScaleFactor, 2);

    plat::Ref<Window> w = Window::Create({40, 50, 100, 80}, plat::kBorderlessWindowMask);
    auto* line = new Line(Rect{0, 0, 100, 80});
    w->SetContentView(line);
    line->SetNeedsDisplay(true);
    w->MakeKeyAndOrderFront();
    ASSERT_TRUE(testsupport::TakeEventsUntil(15, [&] { return line->draws > 0; }));
    // The store is in pixels, twice the 100 x 80 points of the window.
    EXPECT_EQ(w->BackingStore()->Width(), 200);
    EXPECT_EQ(w->BackingStore()->Height(), 160);

    ::Display* d = backend->XDisplay();
    XWindowAttributes a;
    // Asks the server for the real size, independent of what the backend believes.
    ASSERT_TRUE(XGetWindowAttributes(d, backend->XWindowOf(w.get()), &a));
    EXPECT_EQ(a.width, 200);
    EXPECT_EQ(a.height, 160);
    // The window sits at (80, 100) in pixels; the line covers pixel columns 20 and 21. Under a
    // window manager it shows once the manager has framed and mapped it.
    (void)testsupport::TakeEventsUntil(
        15, [&] { return ScreenPixel(80 + 20, 150) == 0u && ScreenPixel(80 + 22, 150) == 0xFFFFFFu; });
    // The window covers pixel rows 100 to 259; these rows lie near its top, in its middle and near
    // its bottom.
    for (int y : {102, 150, 250}) {
        SCOPED_TRACE(y);
        // The white neighbours at 19 and 22 show that the line is neither shifted nor blurred.
        EXPECT_EQ(ScreenPixel(80 + 19, y), 0xFFFFFFu);
        EXPECT_EQ(ScreenPixel(80 + 20, y), 0u);
        EXPECT_EQ(ScreenPixel(80 + 21, y), 0u);
        EXPECT_EQ(ScreenPixel(80 + 22, y), 0xFFFFFFu);
    }

    // A click at pixel (120, 130) is at point (20, 15) of the content.
    if (testsupport::HaveProgram("xdotool")) {
        // Drops earlier events, so that the first mouse-down found below is the one from xdotool.
        Application::Shared()->DiscardEvents(plat::kAnyEventMask);
        testsupport::BackgroundCommand click("DISPLAY=" + server.Display() +
                                             " xdotool mousemove 120 130 click 1");
        Event e;
        bool got = false;
        const double until = plat::ClockNow() + 10;
        // Waits in slices of 0.05 s, up to 10 s in all, for a left mouse-down and nothing else.
        while (!got && plat::ClockNow() < until)
            got = Application::Shared()->NextEvent(plat::EventMaskOf(EventType::kLeftMouseDown),
                                                   plat::ClockNow() + 0.05, plat::kRunLoopDefaultMode, true,
                                                   &e);
        ASSERT_TRUE(got);
        // Pixel (120, 130) is screen point (60, 65); less the window's origin (40, 50) that leaves
        // (20, 15).
        EXPECT_EQ(e.location.x, 20);
        EXPECT_EQ(e.location.y, 15);
        // The backend reports the pointer in screen points, without subtracting the window's
        // origin.
        EXPECT_EQ(backend->MouseLocation().x, 60);
        EXPECT_EQ(backend->MouseLocation().y, 65);
    }
    w->Close();
    line->Release();
}

TEST_F(X11ScaleTest, TheScaleComesFromTheEnvironmentElseTheDpiResource) {
    ASSERT_TRUE(server.Ok());
    {
        // Confined to this block, so the override is gone before the next one is made.
        testsupport::EnvOverride env("ORBILUME_SCALE", "3");
        Open(0);
        EXPECT_EQ(backend->BackingScale(), 3);
        TearDown();
    }
    // Without a value in the variable and before a DPI resource is loaded, the scale must be 1.
    testsupport::EnvOverride env("ORBILUME_SCALE", nullptr);
    Open(0);
    EXPECT_EQ(backend->BackingScale(), 1);
    TearDown();
    // The checks above have already run and still count; what is skipped is the part that needs
    // xrdb.
    if (!testsupport::HaveProgram("xrdb")) GTEST_SKIP() << "xrdb is not installed";
    // 96 dpi counts as scale 1, so 192 gives 2. Zero, negative and non-numeric values must fall
    // back to 1.
    struct Case {
        const char* resources;
        double scale;
    } cases[] = {{"Xft.dpi: 192", 2}, {"Xft.dpi: 0", 1}, {"Xft.dpi: -5", 1}, {"Xft.dpi: lots", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        // The resource text goes to xrdb's standard input. -load replaces the earlier resources,
        // so no case inherits from the one before.
        testsupport::BackgroundCommand load("DISPLAY=" + server.Display() + " xrdb -load -", c.resources);
        // Stays -1 if xrdb does not finish within 10 s, which fails the check below.
        int status = -1;
        const double until = plat::ClockNow() + 10;
        while (!load.Done(&status) && plat::ClockNow() < until) usleep(10000);
        ASSERT_EQ(status, 0);
        // Opened after the load, because Xlib fetches the resource string when it connects.
        Open(0);
        EXPECT_EQ(backend->BackingScale(), c.scale);
        TearDown();
    }
}

// An XSETTINGS manager of the screen, played by another connection: its settings property on a
// window of its own, which owns the manager selection.
class FakeSettingsManager {
public:
    // Builds the settings block by hand and publishes it. If the display cannot be opened it stops
    // early, and Ok() reports that.
    FakeSettingsManager(const std::string& display, const std::string& theme, int32_t size) {
        fDisplay = XOpenDisplay(display.c_str());
        if (!fDisplay) return;
        // The leading 0 declares little-endian data; the other three bytes are padding. The
        // writers below have to keep to that byte order.
        std::vector<uint8_t> blob{0, 0, 0, 0};
        auto u16 = [&](uint16_t v) {
            blob.push_back(uint8_t(v));
            blob.push_back(uint8_t(v >> 8));
        };
        // Low half first: 48 becomes the bytes 30 00 00 00.
        auto u32 = [&](uint32_t v) {
            u16(uint16_t(v));
            u16(uint16_t(v >> 16));
        };
        // Pads the whole block to a multiple of 4, which works because each text starts on such a
        // boundary. The 17 bytes of "OrbilumeTestTheme" get three zeros.
        auto text = [&](const std::string& t) {
            blob.insert(blob.end(), t.begin(), t.end());
            while (blob.size() % 4) blob.push_back(0);
        };
        // Starts a setting: type (1 for a string, 0 for an integer), a pad byte, the unpadded name
        // length, the name and a change serial. The value must follow directly.
        auto head = [&](uint8_t type, const std::string& name) {
            blob.push_back(type);
            blob.push_back(0);
            u16(uint16_t(name.size()));
            text(name);
            u32(0);
        };
        u32(1);  // serial
        // Has to match the number of settings written below.
        u32(2);  // settings
        head(1, "Gtk/CursorThemeName");
        u32(uint32_t(theme.size()));
        text(theme);
        head(0, "Gtk/CursorThemeSize");
        u32(uint32_t(size));
        // Not mapped: it exists to carry the property and own the selection.
        fWindow = XCreateSimpleWindow(fDisplay, DefaultRootWindow(fDisplay), 0, 0, 1, 1, 0, 0, 0);
        const Atom property = XInternAtom(fDisplay, "_XSETTINGS_SETTINGS", False);
        XChangeProperty(fDisplay, fWindow, property, property, 8, PropModeReplace, blob.data(),
                        int(blob.size()));
        // Claimed after the property is set, so a client that finds the owner also finds the
        // settings.
        XSetSelectionOwner(fDisplay, XInternAtom(fDisplay, "_XSETTINGS_S0", False), fWindow, CurrentTime);
        // The backend reads over another connection, so all this must have reached the server
        // before the constructor returns.
        XSync(fDisplay, False);
    }
    // Closing the connection also destroys the window and gives up the selection.
    ~FakeSettingsManager() {
        if (fDisplay) XCloseDisplay(fDisplay);
    }
    bool Ok() const { return fDisplay != nullptr; }

private:
    ::Display* fDisplay = nullptr;
    ::Window fWindow = 0;
};

TEST_F(X11ScaleTest, CursorsFollowTheThemeAndSizeOfTheDesktopsSettings) {
    ASSERT_TRUE(server.Ok());
    // Created before Open, so the backend finds the settings when it starts.
    FakeSettingsManager manager(server.Display(), "OrbilumeTestTheme", 48);
    ASSERT_TRUE(manager.Ok());
    Open(1);
    EXPECT_STREQ(XcursorGetTheme(backend->XDisplay()), "OrbilumeTestTheme");
    EXPECT_EQ(XcursorGetDefaultSize(backend->XDisplay()), 48);
    // The theme is not installed: the cursor still comes (from the core font), named.
    plat::Ref<Window> w = Window::Create({10, 10, 100, 100}, plat::kTitledWindowMask);
    w->MakeKeyAndOrderFront();
    ::Display* d = backend->XDisplay();
    // A manager on a loaded machine may take long to frame a titled window.
    ASSERT_TRUE(testsupport::TakeEventsUntil(30, [&] {
        XWindowAttributes a;
        // IsViewable means that the window and all its ancestors are mapped, a manager's frame
        // included.
        return XGetWindowAttributes(d, backend->XWindowOf(w.get()), &a) && a.map_state == IsViewable;
    }));
    // The pointer has to be inside the window, since the image read below is that of the cursor on
    // display.
    XWarpPointer(d, None, backend->XWindowOf(w.get()), 0, 0, 0, 0, 50, 50);
    backend->SetCursor(plat::Cursor::Standard(plat::Cursor::Shape::kIBeam).get());
    XSync(d, False);
    XFixesCursorImage* image = XFixesGetCursorImage(d);
    ASSERT_NE(image, nullptr);
    // "xterm" is the name of the I-beam in the X cursor font.
    EXPECT_STREQ(image->name, "xterm");
    XFree(image);
    w->Close();
}

}  // namespace
