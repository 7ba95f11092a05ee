/*
 * Chooses and opens the window-system backend the environment asks for, and keeps the pointer to
 * the installed one. MakeBackendFromEnvironment only builds a backend; nothing is current until a
 * caller passes it to SetBackend. The scale query reads that installed pointer, while the two
 * surface factories at the end are defaults that a backend may override.
 */
#include "Platform/AppKit/Backend.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/AppKit/headless/HeadlessBackend.h"
#include "Platform/AppKit/x11/X11Backend.h"
#include "Platform/GL/GLSurface.h"
#include "Platform/Graphics/DrawContext.h"

namespace plat {

namespace {
Backend* gBackend = nullptr;

// Ends the process with a line when the X server has not answered the connection in time: Xlib
// waits for ever on a server that accepted it and says nothing. ORBILUME_X_ANSWER_SECONDS overrides
// the time.
class AnswerWatch {
public:
    // The init-capture calls Seconds() on the constructing thread, so the environment is read
    // before the watch thread starts.
    explicit AnswerWatch(const char* display)
        : fDisplay(display), fThread([this, seconds = Seconds()] { Watch(seconds); }) {}
    ~AnswerWatch() {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            // Set under the mutex so that the change can't fall between the watcher's check and
            // its sleep, which would lose the wake and hold join() until the timeout.
            fAnswered = true;
        }
        fChanged.notify_one();
        fThread.join();
    }
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

private:
    static double Seconds() {
        const char* text = std::getenv("ORBILUME_X_ANSWER_SECONDS");
        const double seconds = text ? std::atof(text) : 0;
        // Unset, non-numeric, zero and negative values all give 20 seconds.
        return seconds > 0 ? seconds : 20;
    }
    void Watch(double seconds) {
        std::unique_lock<std::mutex> lock(fMutex);
        if (fChanged.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return fAnswered; }))
            return;
        std::fprintf(stderr, "orbilume: the X display \"%s\" does not answer\n", fDisplay.c_str());
        // The opening thread may still be stuck inside Xlib, so the process ends without running
        // destructors or exit handlers.
        std::_Exit(1);
    }

    const std::string fDisplay;
    std::mutex fMutex;
    std::condition_variable fChanged;
    bool fAnswered = false;
    std::thread fThread;  // last: starts when the rest is ready
};
}  // namespace

Backend* CurrentBackend() {
    return gBackend;
}

void SetBackend(Backend* backend) {
    gBackend = backend;
}

const char* BackendNameFromEnvironment() {
    const char* forced = std::getenv("ORBILUME_PLATFORM");
    return forced && std::strcmp(forced, "headless") == 0 ? "headless" : "x11";
}

std::unique_ptr<Backend> MakeBackendFromEnvironment() {
    const char* forced = std::getenv("ORBILUME_PLATFORM");
    // An empty value counts as unset and gives no message.
    if (forced && forced[0] && std::strcmp(forced, "x11") != 0 && std::strcmp(forced, "headless") != 0)
        std::fprintf(stderr, "orbilume: unknown ORBILUME_PLATFORM \"%s\" (x11 or headless); ignored\n",
                     forced);
    if (std::strcmp(BackendNameFromEnvironment(), "headless") == 0)
        return std::make_unique<headless::HeadlessBackend>();
    const char* display = std::getenv("DISPLAY");
    if (!display || !display[0]) {
        std::fprintf(stderr, "orbilume: no X display: DISPLAY is not set\n");
        return nullptr;
    }
    x11::X11Backend::Options options;
    options.glWindows = true;
    std::unique_ptr<x11::X11Backend> b;
    {
        // The inner scope ends the watch as soon as Open returns, whether it succeeded or not.
        const AnswerWatch watch(display);
        b = x11::X11Backend::Open(nullptr, options);
    }
    if (b) return b;
    std::fprintf(stderr, "orbilume: cannot open the X display \"%s\"\n", display);
    return nullptr;
}

double CurrentBackingScale() {
    Backend* b = CurrentBackend();
    const double s = b ? b->BackingScale() : 1;
    // An out-of-range scale falls back to 1 instead of being clamped: 9 gives 1, not 8.
    return s >= 1 && s <= 8 ? s : 1;
}

Ref<DrawContext> Backend::CreateBackingStore(Window*, int32_t width, int32_t height) {
    return DrawContext::CreateImage(width, height);
}

Ref<GLSurface> Backend::CreateGLSurface(Window*, GLPixelFormat* format, int32_t width, int32_t height) {
    const double scale = BackingScale();
    // The fraction is dropped, so 2.5 becomes 2; above 3 the surface gets scale 1.
    return GLSurface::CreateOffscreen(format, width, height, scale >= 1 && scale <= 3 ? int32_t(scale) : 1);
}

}  // namespace plat
