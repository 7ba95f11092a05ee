// The display installed in the background is process-wide state: this program holds only this case.
#include <epoxy/egl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/GL/GLDisplay.h"
#include "tests/support/gl/GLFixture.h"

namespace {

std::mutex gMutex;
std::condition_variable gChanged;
bool gOpening = false;
bool gRelease = false;
EGLDisplay gOpened = EGL_NO_DISPLAY;

// Opens the surfaceless display once the case lets it.
void* HeldOpen() {
    std::unique_lock<std::mutex> lock(gMutex);
    gOpening = true;
    gChanged.notify_all();
    gChanged.wait(lock, [] { return gRelease; });
    gOpened = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    return gOpened;
}

bool NoProbe() {
    return true;
}

// Users of the display wait for the one being opened instead of opening their own; a second
// install, in the background or not, is refused.
TEST(GLDisplayBackgroundTest, UsersWaitForTheDisplayBeingInstalled) {
    testsupport::UseSoftwareGL();
    ASSERT_TRUE(plat::GLDisplay::InstallInBackground(&HeldOpen, true, &NoProbe));
    {
        std::unique_lock<std::mutex> lock(gMutex);
        ASSERT_TRUE(gChanged.wait_for(lock, std::chrono::seconds(30), [] { return gOpening; }));
    }
    std::atomic<bool> got{false};
    void* display = nullptr;
    bool windows = false;
    std::thread user([&] {
        display = plat::GLDisplay::Get();
        windows = plat::GLDisplay::WindowSurfaces();
        got = true;
    });
    // Time for the user to reach the display (it cannot get past it before the release).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load()) << "the display was handed out while it was still being opened";
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gRelease = true;
    }
    gChanged.notify_all();
    user.join();
    ASSERT_NE(gOpened, EGL_NO_DISPLAY);
    EXPECT_EQ(display, gOpened);
    EXPECT_TRUE(windows) << "the installed display's own settings";
    EXPECT_FALSE(plat::GLDisplay::InstallInBackground(&HeldOpen, true, &NoProbe));
    EXPECT_FALSE(plat::GLDisplay::Install(gOpened, false));
}

}  // namespace
