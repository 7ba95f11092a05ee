/*
 * Draws one scene through the headless backend and through the X11 backend, and compares the
 * headless backing store with the pixels on an Xvfb screen. The fixture opens a server and a
 * backend for each Case, covering the shared memory, plain image and converted presentation paths.
 * The test then covers the window from a second connection and uncovers it, expecting the picture
 * to return without the views drawing again. Where ImageMagick's import is installed, its
 * screenshot must match as well. The current backend is a global raw pointer, so it has to be
 * switched or cleared before the backend behind it goes away.
 */
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/headless/HeadlessBackend.h"
#include "Platform/AppKit/x11/X11Backend.h"
#include "Platform/AppKit/x11/X11Presenter.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Graphics/DrawContext.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Text.h"
#include "tests/support/basics/BackgroundCommand.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/loops/EventLoopWait.h"
#include "tests/support/x11/XvfbServer.h"

namespace {

// A namespace-scope initialiser, so the fonts are pinned before the tests create one.
const bool kX11PresentFontsPinned = testsupport::PinFontsToDejaVu();

using plat::Application;
using plat::Rect;
using plat::Window;
using plat::x11::X11Backend;
using plat::x11::X11Presenter;

// Fills itself with one colour and draws a diagonal line and some text over it.
struct Scene : plat::View {
    explicit Scene(const Rect& r, plat::GfxColor c) : plat::View(r), colour(c) {}
    // Ignores the dirty rectangle and repaints the whole bounds. The counter lets the test wait
    // for the first pass and later prove that no further one ran.
    void DrawRect(const Rect&) override {
        ++draws;
        plat::DrawContext* ctx = plat::CurrentDrawContext();
        ctx->SetFillColor(colour);
        ctx->FillRect(Bounds());
        ctx->SetStrokeColor({0.1, 0.2, 0.9, 1});
        ctx->SetLineWidth(3);
        ctx->BeginPath();
        ctx->MoveTo(0, 0);
        ctx->LineTo(Bounds().width, Bounds().height);
        ctx->StrokePath();
        plat::Ref<plat::Font> font = plat::Font::CreateSystem(13);
        plat::TextDrawSpec spec;
        // Inset by 4 on each side: the 150 x 60 pane gets a 142 x 52 text box.
        spec.box = {4, 4, Bounds().width - 8, Bounds().height - 8};
        spec.wrap = true;
        spec.colour = {0.05, 0.05, 0.1, 1};
        // An array rather than a pointer, so that sizeof(text) - 1 is the length in UTF-8 bytes
        // without the terminator.
        const char text[] =
            "Gr\xc3\xbc\xc3\x9f"
            "e, Welt 0123 ajg";
        plat::DrawText(*ctx, *font, text, sizeof(text) - 1, spec);
    }
    plat::GfxColor colour;
    int draws = 0;
};

// One screen format with the path expected on it. sharedMemory is what the backend is allowed to
// use, path what it must end up using: the 16-bit case allows shared memory and still expects
// kConverted.
struct Case {
    const char* screen;
    bool sharedMemory;
    X11Presenter::Path path;
    uint32_t tolerance;  // per channel: one quantisation step of the visual
};

class X11PresentTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        server = std::make_unique<testsupport::XvfbServer>(GetParam().screen);
        ASSERT_TRUE(server->Ok()) << "Xvfb did not start";
        X11Backend::Options options;
        options.sharedMemory = GetParam().sharedMemory;
        backend = X11Backend::Open(server->Display().c_str(), options);
        ASSERT_NE(backend, nullptr);
        plat::SetBackend(backend.get());
        ASSERT_TRUE(backend->Start());
        Application::Shared()->DiscardEvents(plat::kAnyEventMask);
    }
    // Clears the global pointer before the backend is destroyed, then drops events left in the
    // queue so that the next case starts empty.
    void TearDown() override {
        plat::SetBackend(nullptr);
        backend.reset();
        Application::Shared()->DiscardEvents(plat::kAnyEventMask);
    }
    // 0xRRGGBB of a pixel of an image, whatever the visual.
    static uint32_t ToRGB(const XImage* image, unsigned long p) {
        // Shifts the mask down to bit 0, then scales the channel to 0..255 with rounding. For the
        // red mask 0xF800 the shift is 11 and the mask becomes 31, so a value of 16 gives (16 *
        // 255 + 15) / 31 = 132. An empty mask ends the loop at once and yields 0 instead of
        // dividing by zero.
        auto channel = [p](unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                ++shift;
            }
            const unsigned long v = (p >> shift) & mask;
            return mask ? uint32_t((v * 255 + mask / 2) / mask) : 0u;
        };
        return (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) |
               channel(image->blue_mask);
    }
    uint32_t ScreenPixel(int x, int y) {
        const std::vector<uint32_t> one = ScreenPixels(x, y, 1, 1);
        // The marker has bits above the low 24, so it cannot equal a real 0xRRGGBB value.
        return one.empty() ? 0xDEADBEEF : one[0];
    }
    // 0xRRGGBB of each pixel of a screen rectangle, row by row; empty when it cannot be read.
    std::vector<uint32_t> ScreenPixels(int left, int top, int width, int height) {
        ::Display* d = backend->XDisplay();
        // Waits until the server has handled the requests already sent on this connection, so the
        // image includes them.
        XSync(d, False);
        XImage* image = XGetImage(d, DefaultRootWindow(d), left, top, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap);
        if (!image) return {};
        std::vector<uint32_t> rgb;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) rgb.push_back(ToRGB(image, XGetPixel(image, x, y)));
        // Frees the pixel data along with the image structure.
        XDestroyImage(image);
        return rgb;
    }
    // Compares channel by channel, so a difference in one cannot carry into the next. With a
    // tolerance of 8, 0x102030 and 0x182030 are near; 0x192030 is not.
    static bool Near(uint32_t a, uint32_t b, uint32_t tolerance) {
        for (int shift : {0, 8, 16}) {
            const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
            if (uint32_t(d < 0 ? -d : d) > tolerance) return false;
        }
        return true;
    }

    // Declared before the backend and so destroyed after it: the backend's connection closes while
    // its server still runs.
    std::unique_ptr<testsupport::XvfbServer> server;
    std::unique_ptr<X11Backend> backend;
};

// The scene in a window of the current backend, drawn once.
struct Shown {
    plat::Ref<Window> window;
    Scene* content;
    Scene* pane;
    // The views are raw pointers made with new, and each gets its one Release here, after the
    // window has closed. The pointers must not be used afterwards.
    void Close() {
        window->Close();
        content->Release();
        pane->Release();
    }
};

TEST_P(X11PresentTest, TheScreenShowsTheBackingStoreAndExposeNeedsNoPass) {
    // Checked before a window exists: the path has to be settled by the time the backend has
    // started.
    EXPECT_EQ(backend->Presenter()->UsedPath(), GetParam().path);
    // Used once per backend, so that both pictures come from identical frames, colours and calls.
    auto show = [&] {
        Shown s{Window::Create({40, 50, 240, 160}, plat::kTitledWindowMask),
                new Scene({0, 0, 1, 1}, {0.9, 0.5, 0.1, 1}),
                new Scene({30, 40, 150, 60}, {0.2, 0.7, 0.3, 1})};
        s.window->SetContentView(s.content);
        s.content->AddSubview(s.pane);
        s.content->SetNeedsDisplay(true);
        s.pane->SetNeedsDisplay(true);
        s.window->MakeKeyAndOrderFront();
        return s;
    };
    // What the headless backend's backing store holds for the same scene.
    std::vector<uint32_t> reference;
    {
        // Lives in this block only, so the X11 backend has to be current again before the block
        // ends.
        plat::headless::HeadlessBackend headless;
        plat::SetBackend(&headless);
        ASSERT_TRUE(headless.Start());
        Shown s = show();
        // The result is kept and asserted further down, because a failing ASSERT returns at once
        // and would skip closing the window and restoring the backend.
        const bool drawn =
            testsupport::TakeEventsUntil(15, [&] { return s.content->draws > 0 && s.pane->draws > 0; });
        plat::DrawContext* store = s.window->BackingStore();
        // A store of the wrong size leaves the reference empty, which the size check below
        // reports. The mask drops the bits above the 24 colour bits.
        if (drawn && store && store->Width() == 240 && store->Height() == 160)
            for (int y = 0; y < 160; ++y)
                for (int x = 0; x < 240; ++x) reference.push_back(store->PixelAt(x, y) & 0xFFFFFF);
        s.Close();
        headless.Stop();
        plat::SetBackend(backend.get());
        Application::Shared()->DiscardEvents(plat::kAnyEventMask);
        ASSERT_TRUE(drawn);
        ASSERT_EQ(reference.size(), 240u * 160u) << "the headless store is not 240 x 160";
    }
    // Row-major lookup: want(30, 40) reads element 40 * 240 + 30 = 9630.
    auto want = [&](int x, int y) { return reference[size_t(y) * 240 + size_t(x)]; };

    Shown s = show();
    Scene* content = s.content;
    Scene* pane = s.pane;
    ASSERT_TRUE(testsupport::TakeEventsUntil(15, [&] { return content->draws > 0 && pane->draws > 0; }));
    plat::DrawContext* store = s.window->BackingStore();
    // Every pixel of the window, the text's too.
    auto compare = [&](bool report) {
        // The window was created at (40, 50), so this rectangle of the root is its content.
        const std::vector<uint32_t> screen = ScreenPixels(40, 50, 240, 160);
        if (screen.size() != reference.size()) {
            if (report) ADD_FAILURE() << "no screenshot";
            return false;
        }
        int differing = 0;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 240; ++x) {
                const uint32_t got = screen[size_t(y) * 240 + size_t(x)];
                if (Near(got, want(x, y), GetParam().tolerance)) continue;
                // The increment comes first, so each difference is counted even when silent or
                // past the five that are printed.
                if (++differing <= 5 && report)
                    ADD_FAILURE() << x << "," << y << std::hex << " screen " << got << " headless "
                                  << want(x, y);
            }
        return differing == 0;
    };
    // The text left its mark: dark pixels in the pane where the fill is light.
    int dark = 0;
    for (int y = 40; y < 100; ++y)
        for (int x = 30; x < 180; ++x)
            dark += (want(x, y) & 0xFF0000) < 0x400000 && (want(x, y) & 0xFF) < 0x40;
    EXPECT_GT(dark, 50) << "no text in the scene";
    // Under a window manager the window shows once the manager has framed and mapped it (on a loaded
    // machine that took over 10 s).
    (void)testsupport::TakeEventsUntil(30, [&] { return compare(false); });
    // The polling above is silent and its result ignored; this last comparison names the pixels
    // that differ.
    ASSERT_TRUE(compare(true));

    // Another window covers ours and goes: the exposed part comes back from the store.
    ::Display* other = XOpenDisplay(server->Display().c_str());
    ASSERT_NE(other, nullptr);
    XSetWindowAttributes attrs = {};
    // Keeps a window manager from framing or moving the cover, so it lands exactly where the test
    // puts it.
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(other, DefaultScreen(other));
    ::Window cover = XCreateWindow(other, DefaultRootWindow(other), 60, 60, 150, 100, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(other, cover);
    // The screen is read over the backend's connection, so the server must have handled the
    // mapping on this one first.
    XSync(other, False);
    // The cover spans x 60 to 209 and y 60 to 159, so (100, 100) lies inside it and is black.
    EXPECT_EQ(ScreenPixel(100, 100), 0u);
    // Both counters are taken while the cover is still up; the exposure happens when it is
    // destroyed.
    const int drawsBefore = content->draws + pane->draws;
    const uint32_t fromStoreBefore = backend->PresentStats().exposesFromStore;
    XDestroyWindow(other, cover);
    XSync(other, False);
    // The counter moves once the loop has handled the exposure, so the screen is compared after
    // that.
    ASSERT_TRUE(testsupport::TakeEventsUntil(
        15, [&] { return backend->PresentStats().exposesFromStore > fromStoreBefore; }));
    EXPECT_TRUE(compare(true));
    EXPECT_EQ(content->draws + pane->draws, drawsBefore);  // no framework pass
    XCloseDisplay(other);

    // A screenshot by another program shows the same picture.
    // A screenshot by another program (ImageMagick's import) shows the same picture, text and all.
    if (testsupport::HaveProgram("import")) {
        testsupport::BackgroundCommand shot("DISPLAY=" + server->Display() +
                                            " import -window root -crop 240x160+40+50 -depth 8 rgb:-");
        int status = -1;
        // Runs the event loop while import works, so that the application keeps responding during
        // the screenshot.
        ASSERT_TRUE(testsupport::TakeEventsUntil(20, [&] { return shot.Done(&status); }));
        EXPECT_EQ(status, 0);
        const std::string rgb = shot.Output();
        // Three bytes per pixel and no header: 115200 bytes.
        ASSERT_EQ(rgb.size(), 240u * 160u * 3u);
        int differing = 0;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 240; ++x) {
                const size_t at = (size_t(y) * 240 + size_t(x)) * 3;
                // The casts to uint8_t stop a char of 0x80 or more from being sign-extended into
                // the higher channels.
                const uint32_t got = (uint32_t(uint8_t(rgb[at])) << 16) |
                                     (uint32_t(uint8_t(rgb[at + 1])) << 8) | uint8_t(rgb[at + 2]);
                if (Near(got, want(x, y), GetParam().tolerance)) continue;
                if (++differing <= 5)
                    ADD_FAILURE() << x << "," << y << std::hex << " import " << got << " headless "
                                  << want(x, y);
            }
        EXPECT_EQ(differing, 0);
    } else {
        std::printf("import is not installed: no screenshot by another program\n");
    }
    // The X11 backend's own store holds the same picture as the headless one.
    for (int y = 0; y < 160; y += 3)
        for (int x = 0; x < 240; x += 3)
            ASSERT_EQ(store->PixelAt(x, y) & 0xFFFFFF, want(x, y)) << x << "," << y;
    // The store pointer came from this window, so its last reads stand before the close.
    s.Close();
}

INSTANTIATE_TEST_SUITE_P(Visuals, X11PresentTest,
                         ::testing::Values(Case{"640x480x24", true, X11Presenter::Path::kSharedMemory, 0},
                                           Case{"640x480x24", false, X11Presenter::Path::kPutImage, 0},
                                           Case{"640x480x16", true, X11Presenter::Path::kConverted, 8}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names must be unique and limited to letters, digits and
                             // underscores. They derive from the path alone, so a second case with
                             // the same path would need another way to tell it apart.
                             return info.param.path == X11Presenter::Path::kSharedMemory
                                        ? std::string("Shm24")
                                    : info.param.path == X11Presenter::Path::kPutImage
                                        ? std::string("Plain24")
                                        : std::string("Converted16");
                         });

}  // namespace
