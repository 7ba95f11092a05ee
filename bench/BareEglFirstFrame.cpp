// The peer of the program's start to first frame: an X11 window with an EGL context that clears,
// swaps once and finishes. Prints "main <ms>" and "first-frame <ms>" counted on CLOCK_MONOTONIC from
// ORBILUME_STARTUP_T0_NS (the launcher's reading before it started this), else from main.
#include <X11/Xlib.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

uint64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

int main() {
    const char* t0 = std::getenv("ORBILUME_STARTUP_T0_NS");
    const uint64_t start = t0 && t0[0] ? std::strtoull(t0, nullptr, 10) : NowNs();
    const uint64_t entered = NowNs();
    Display* x = XOpenDisplay(nullptr);
    if (!x) return 2;
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 640, 360, 0, 0, 0);
    XMapWindow(x, window);
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, x, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return 3;
    const EGLint want[] = {EGL_SURFACE_TYPE,
                           EGL_WINDOW_BIT,
                           EGL_RENDERABLE_TYPE,
                           EGL_OPENGL_BIT,
                           EGL_RED_SIZE,
                           8,
                           EGL_GREEN_SIZE,
                           8,
                           EGL_BLUE_SIZE,
                           8,
                           EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(display, want, &config, 1, &count) || count < 1) return 4;
    eglBindAPI(EGL_OPENGL_API);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    EGLSurface surface = eglCreateWindowSurface(display, config, window, nullptr);
    if (context == EGL_NO_CONTEXT || surface == EGL_NO_SURFACE) return 5;
    eglMakeCurrent(display, surface, surface, context);
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(display, surface);
    glFinish();
    std::printf("main %.3f\nfirst-frame %.3f\n", static_cast<double>(entered - start) / 1e6,
                static_cast<double>(NowNs() - start) / 1e6);
    std::fflush(stdout);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(display, surface);
    eglDestroyContext(display, context);
    eglTerminate(display);
    XCloseDisplay(x);
    return 0;
}
