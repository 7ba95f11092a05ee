// The peer of the program's start to first frame: an X11 window with an EGL context that clears,
// swaps once and finishes. Prints "main <ms> <cpu ms>" and "first-frame <ms> <cpu ms>", the first counted
// on CLOCK_MONOTONIC from ORBILUME_STARTUP_T0_NS (the launcher's reading before it started this), else
// from main, the second the process's CPU time.
// With "--present HZ [WIDTH HEIGHT]" it is the peer of an output showing a still picture: after the
// first frame it clears and swaps at that rate until it is stopped (tools/idle-cost).
#include <X11/Xlib.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

volatile sig_atomic_t gStop = 0;

void OnStop(int) {
    gStop = 1;
}

uint64_t NowNs(clockid_t clock = CLOCK_MONOTONIC) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
    const bool present = argc >= 3 && std::string_view(argv[1]) == "--present";
    const int hz = present ? std::max(1, std::atoi(argv[2])) : 0;
    const unsigned width = argc >= 5 ? static_cast<unsigned>(std::max(1, std::atoi(argv[3]))) : 640;
    const unsigned height = argc >= 5 ? static_cast<unsigned>(std::max(1, std::atoi(argv[4]))) : 360;
    const char* t0 = std::getenv("ORBILUME_STARTUP_T0_NS");
    const uint64_t start = t0 && t0[0] ? std::strtoull(t0, nullptr, 10) : NowNs();
    const uint64_t entered = NowNs();
    const uint64_t enteredCpu = NowNs(CLOCK_PROCESS_CPUTIME_ID);
    Display* x = XOpenDisplay(nullptr);
    if (!x) return 2;
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, 0, 0);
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
    const uint64_t drawn = NowNs();
    const uint64_t drawnCpu = NowNs(CLOCK_PROCESS_CPUTIME_ID);
    std::printf("main %.3f %.3f\nfirst-frame %.3f %.3f\n", static_cast<double>(entered - start) / 1e6,
                static_cast<double>(enteredCpu) / 1e6, static_cast<double>(drawn - start) / 1e6,
                static_cast<double>(drawnCpu) / 1e6);
    std::fflush(stdout);
    if (present) {
        signal(SIGTERM, OnStop);
        signal(SIGINT, OnStop);
        const uint64_t period = 1000000000u / static_cast<uint64_t>(hz);
        uint64_t next = NowNs();
        while (!gStop) {
            next += period;
            glClear(GL_COLOR_BUFFER_BIT);
            eglSwapBuffers(display, surface);
            const uint64_t now = NowNs();
            if (next > now) {
                const timespec wait{static_cast<time_t>((next - now) / 1000000000u),
                                    static_cast<long>((next - now) % 1000000000u)};
                nanosleep(&wait, nullptr);
            } else {
                next = now;
            }
        }
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(display, surface);
    eglDestroyContext(display, context);
    eglTerminate(display);
    XCloseDisplay(x);
    return 0;
}
