#pragma once

namespace plat {

// The process-wide EGL display every GL object of this folder lives on. Headless processes use
// Mesa's surfaceless platform; a windowing backend may install its own display before the first use.
class GLDisplay {
public:
    // The initialised display with the desktop OpenGL API bound on the calling thread, or null.
    static void* Get();
    // Whether the window system behind an installed display still answers; set by the backend.
    using ConnectedProbe = bool (*)();
    // Installs a display the windowing backend has opened; only before the first Get. With
    // windowSurfaces, pixel formats also ask for window surfaces. connected, when given, tells
    // whether the display's connection to the window system still stands.
    [[nodiscard]] static bool Install(void* eglDisplay, bool windowSurfaces = false,
                                      ConnectedProbe connected = nullptr);
    // False once the window system behind the display is gone: presenting to its windows then does
    // nothing (Mesa's software swap spins for ever on a broken X connection).
    static bool Connected();
    // Whether the installed display makes window surfaces.
    static bool WindowSurfaces();
    // Binds desktop OpenGL as the calling thread's EGL API (done once per thread).
    static void BindAPI();
};

}  // namespace plat
