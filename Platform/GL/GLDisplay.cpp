#include "Platform/GL/GLDisplay.h"

#include <epoxy/egl.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace plat {

namespace {

std::mutex gMutex;
EGLDisplay gDisplay = EGL_NO_DISPLAY;
bool gTried = false;
bool gWindows = false;
std::atomic<GLDisplay::ConnectedProbe> gConnected{nullptr};

// The thread InstallInBackground started; joined by the first caller that needs the display, or at
// exit.
struct Background {
    std::mutex mutex;
    std::thread thread;
    ~Background() {
        if (thread.joinable()) thread.join();
    }
};
Background gBackground;

void WaitForBackground() {
    std::lock_guard<std::mutex> lock(gBackground.mutex);
    if (gBackground.thread.joinable() && gBackground.thread.get_id() != std::this_thread::get_id())
        gBackground.thread.join();
}

bool InstallLocked(EGLDisplay display, bool windowSurfaces, GLDisplay::ConnectedProbe connected) {
    if (gTried || display == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return false;
    gTried = true;
    gDisplay = display;
    gWindows = windowSurfaces;
    gConnected = connected;
    return true;
}

EGLDisplay OpenSurfaceless() {
    EGLDisplay display = EGL_NO_DISPLAY;
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    return display;
}

}  // namespace

void* GLDisplay::Get() {
    WaitForBackground();
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gTried) {
            gTried = true;
            EGLDisplay display = OpenSurfaceless();
            EGLint major = 0, minor = 0;
            if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) gDisplay = display;
        }
    }
    if (gDisplay == EGL_NO_DISPLAY) return nullptr;
    BindAPI();
    return gDisplay;
}

bool GLDisplay::Install(void* eglDisplay, bool windowSurfaces, ConnectedProbe connected) {
    WaitForBackground();
    std::lock_guard<std::mutex> lock(gMutex);
    return InstallLocked(static_cast<EGLDisplay>(eglDisplay), windowSurfaces, connected);
}

bool GLDisplay::InstallInBackground(Opener open, bool windowSurfaces, ConnectedProbe connected) {
    std::lock_guard<std::mutex> background(gBackground.mutex);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gTried || gBackground.thread.joinable() || !open) return false;
    }
    gBackground.thread = std::thread([open, windowSurfaces, connected] {
        void* display = open();
        std::lock_guard<std::mutex> lock(gMutex);
        // No display: the opener said why, or the window system is not there (its backend says so).
        if (display && !InstallLocked(static_cast<EGLDisplay>(display), windowSurfaces, connected))
            std::fprintf(stderr, "orbilume: no EGL display on the window system; GL panes draw offscreen\n");
    });
    return true;
}

void GLDisplay::WaitForInstall() {
    WaitForBackground();
}

bool GLDisplay::Connected() {
    const ConnectedProbe probe = gConnected.load();
    return !probe || probe();
}

bool GLDisplay::WindowSurfaces() {
    WaitForBackground();
    std::lock_guard<std::mutex> lock(gMutex);
    return gWindows;
}

void GLDisplay::BindAPI() {
    thread_local bool bound = false;
    if (bound) return;
    bound = eglBindAPI(EGL_OPENGL_API) == EGL_TRUE;
}

}  // namespace plat
