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
    // Opens (open returns the uninitialised display, or null) and installs a display on a thread of
    // its own, so that loading the driver overlaps the caller's work; Get, Install and WindowSurfaces
    // wait for it first. Once per process, before the first Get; unexpected calls return false.
    using Opener = void* (*)();
    static bool InstallInBackground(Opener open, bool windowSurfaces, ConnectedProbe connected);
    // Returns once a display being installed in the background is installed or failed. Call before
    // the process ends (the driver's exit handlers must not run under a driver still loading).
    static void WaitForInstall();
    // False once the window system behind the display is gone: presenting to its windows then does
    // nothing (Mesa's software swap spins for ever on a broken X connection).
    static bool Connected();
    // Whether the installed display makes window surfaces.
    static bool WindowSurfaces();
    // Binds desktop OpenGL as the calling thread's EGL API (done once per thread).
    static void BindAPI();
};

}  // namespace plat
