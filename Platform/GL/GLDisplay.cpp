/*
 * Holds the single EGL display of the process, either handed in through Install or opened by the
 * first Get. Whichever comes first settles it, marked by gTried, so Install has to run before any
 * Get.
 */
#include "Platform/GL/GLDisplay.h"

#include <epoxy/egl.h>

#include <atomic>
#include <mutex>

namespace plat {

namespace {

std::mutex gMutex;
EGLDisplay gDisplay = EGL_NO_DISPLAY;
bool gTried = false;
bool gWindows = false;
std::atomic<GLDisplay::ConnectedProbe> gConnected{nullptr};

EGLDisplay OpenSurfaceless() {
    EGLDisplay display = EGL_NO_DISPLAY;
    // Asked without a display because platform extensions are client extensions.
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    return display;
}

}  // namespace

void* GLDisplay::Get() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gTried) {
            // Set before the attempt, so a failure is also final and later calls return null.
            gTried = true;
            EGLDisplay display = OpenSurfaceless();
            EGLint major = 0, minor = 0;
            if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) gDisplay = display;
        }
    }
    // Read outside the lock: once gTried is set, nothing writes gDisplay again.
    if (gDisplay == EGL_NO_DISPLAY) return nullptr;
    BindAPI();
    return gDisplay;
}

bool GLDisplay::Install(void* eglDisplay, bool windowSurfaces, ConnectedProbe connected) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gTried || !eglDisplay) return false;
    EGLint major = 0, minor = 0;
    // A failure leaves gTried unset, so Get can still open a display.
    if (!eglInitialize(static_cast<EGLDisplay>(eglDisplay), &major, &minor)) return false;
    gTried = true;
    gDisplay = static_cast<EGLDisplay>(eglDisplay);
    gWindows = windowSurfaces;
    gConnected = connected;
    return true;
}

bool GLDisplay::Connected() {
    // Atomic, so the probe runs without gMutex held.
    const ConnectedProbe probe = gConnected.load();
    return !probe || probe();
}

bool GLDisplay::WindowSurfaces() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gWindows;
}

void GLDisplay::BindAPI() {
    // EGL keeps the bound API per thread, starting with OpenGL ES. A failed bind is tried again on
    // the next call.
    thread_local bool bound = false;
    if (bound) return;
    bound = eglBindAPI(EGL_OPENGL_API) == EGL_TRUE;
}

}  // namespace plat
