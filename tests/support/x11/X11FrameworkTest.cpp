/*
 * Builds an Xvfb server, the X11 backend and the framework's objects for a test, and takes them
 * down again. StartSession calls StartBackend first, since the application and the objects made
 * after it work on the current backend. TearDown checks each piece before undoing it, so it also
 * fits a setup that stopped halfway. The remaining methods drive the event loop or feed input to
 * the display.
 */
#include "tests/support/x11/X11FrameworkTest.h"

#include <cstdlib>

#include "Common/ObjC/AppDelegate.h"
#include "Common/ObjC/CMacMainLoop.h"
#include "Common/ObjC/CMacWindowMgr.h"
#include "Common/ObjC/MMainMenu.h"
#include "Lib3/LSources/CoreData/ResourceFileProvider.h"
#include "Lib3/LSources/CoreData/ResourceProviderChain.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Clock.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/loops/EventLoopWait.h"
#include "tests/support/x11/WindowPing.h"

// Xlib last: its macros (None, Bool, Status) must not reach the headers above.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

X11FrameworkTest::X11FrameworkTest() = default;
X11FrameworkTest::~X11FrameworkTest() = default;

// A skip or a failed ASSERT here leaves this function only; a caller has to check for both before
// going on.
void X11FrameworkTest::StartBackend(const char* size) {
    if (testsupport::CommandOutput("command -v Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
    if (testsupport::CommandOutput("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    testsupport::PinFontsToDejaVu();
    fServer = std::make_unique<testsupport::XvfbServer>(size);
    ASSERT_TRUE(fServer->Ok()) << "Xvfb did not start";
    plat::x11::X11Backend::Options options;
    options.glWindows = glWindows;
    backend = plat::x11::X11Backend::Open(fServer->Display().c_str(), options);
    ASSERT_TRUE(backend);
    // Kept so that TearDown can put the earlier backend back.
    fPrevious = plat::CurrentBackend();
    plat::SetBackend(backend.get());
    ASSERT_TRUE(backend->Start());
}

void X11FrameworkTest::StartSession(LHandler* root, Needs needs) {
    StartBackend();
    if (IsSkipped() || HasFatalFailure()) return;
    plat::Application* app = plat::Application::Shared();
    if (needs == kResources) {
        fRef = plat::OpenResFile(ORBILUME_RESOURCE_FILE);
        // TearDown closes the file and clears the global chain only for a positive reference.
        ASSERT_GT(fRef, 0);
        fProvider = std::make_unique<ResourceFileProvider>(fRef);
        fChain = std::make_unique<ResourceProviderChain>();
        fChain->Add(fProvider.get());
        ResourceProviderChain::SetGlobal(fChain.get());
        fDelegate = std::make_unique<AppDelegate>(nullptr, nullptr);
        app->SetDelegate(fDelegate.get());
    }
    app->DiscardEvents(plat::kAnyEventMask);
    if (needs == kResources) {
        app->Activate();
        MMainMenu::InstallDefault();
    }
    fMgr = new CMacWindowMgr;
    fMouse = new LMouse;
    fKeyboard = new LKeyboard;
    loop = new CMacMainLoop(root);
}

// Deletes in the reverse order of StartSession, the loop first and the window manager last.
// Members still null are harmless to delete.
void X11FrameworkTest::TearDown() {
    delete loop;
    loop = nullptr;
    delete fKeyboard;
    delete fMouse;
    delete fMgr;
    fKeyboard = nullptr;
    fMouse = nullptr;
    fMgr = nullptr;
    if (fDelegate) {
        plat::Application::Shared()->SetMainMenu(nullptr);
        plat::Application::Shared()->SetDelegate(nullptr);
        fDelegate.reset();
    }
    if (fRef > 0) {
        // The global pointer is cleared before the chain it refers to is destroyed.
        ResourceProviderChain::SetGlobal(nullptr);
        fProvider.reset();
        fChain.reset();
        plat::CloseResFile(fRef);
        fRef = 0;
    }
    if (backend) {
        // The current backend is switched first, so it does not point at a destroyed object.
        plat::SetBackend(fPrevious);
        backend.reset();
    }
}

bool X11FrameworkTest::RunUntil(const std::function<bool()>& done, double wait) {
    return testsupport::SendEventsUntil(wait, done);
}

bool X11FrameworkTest::RunUntilHandled(plat::Window* window, double wait) {
    testsupport::WindowPing ping(Display());
    const unsigned long id = backend->XWindowOf(window);
    // Each ping gets the full wait, so the default of 30 seconds can add up to about 60.
    for (int i = 0; i < 2; ++i)
        if (!ping.Send(id) || !RunUntil([&] { return ping.Answered(); }, wait)) return false;
    return true;
}

// Walks the keycodes from the highest down and gives each free one the last keysym still in the
// list. The map is read once, which is enough because no keycode is visited twice.
void X11FrameworkTest::MapKeysyms(std::vector<unsigned long> syms) {
    ::Display* d = XOpenDisplay(Display().c_str());
    ASSERT_TRUE(d);
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* map = XGetKeyboardMapping(d, KeyCode(min), max - min + 1, &per);
    for (int k = max; k >= min && map && !syms.empty(); --k) {
        bool empty = true;
        // A keycode is free when all its per entries are NoSymbol. With min 8 and per 7, keycode
        // 10 owns entries 14 to 20.
        for (int i = 0; i < per; ++i) empty = empty && map[(k - min) * per + i] == NoSymbol;
        if (!empty) continue;
        // The same keysym with and without Shift, so the modifier does not change what the key
        // gives.
        KeySym pair[2] = {syms.back(), syms.back()};
        XChangeKeyboardMapping(d, k, 2, pair, 1);
        syms.pop_back();
    }
    if (map) XFree(map);
    XSync(d, False);
    XCloseDisplay(d);
    // Keysyms left over mean that the display ran out of free keycodes.
    EXPECT_TRUE(syms.empty());
}

// The arguments pass through a shell, so quoting is up to the caller. The call blocks until
// xdotool exits, and this thread handles no events meanwhile.
void X11FrameworkTest::Xdotool(const std::string& args, plat::Window* window) {
    std::string cmd = "DISPLAY=" + Display() + " xdotool " + args;
    // The ID is all digits, so a replacement cannot bring in another %W and the loop ends.
    const std::string id = window ? std::to_string(backend->XWindowOf(window)) : std::string();
    size_t at;
    while (window && (at = cmd.find("%W")) != std::string::npos) cmd.replace(at, 2, id);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
