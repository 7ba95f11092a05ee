#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/basics/TempDir.h"
#include "tests/support/x11/WindowPing.h"
#include "tests/support/x11/XvfbMonitors.h"
#include "tests/support/x11/XvfbServer.h"

// Xlib last: its macros must not reach the headers above.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace operatortest {

// A top-level window as the server and the window manager see it.
struct WindowInfo {
    ::Window id = 0;    // the client window
    std::string title;  // _NET_WM_NAME, else WM_NAME
    std::string type;   // _NET_WM_WINDOW_TYPE without its prefix ("NORMAL", "DIALOG", ...)
    bool ours = false;  // the program's (WM_CLASS "orbilume"), not the desktop's
    int x = 0, y = 0;   // the client window's top-left on the root
    int width = 0, height = 0;
    bool fixedSize = false;  // WM_NORMAL_HINTS min = max
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

// Pixels read back from the server, 0xRRGGBB.
class Shot {
public:
    Shot() = default;
    Shot(int width, int height, std::vector<uint32_t> pixels)
        : fWidth(width), fHeight(height), fPixels(std::move(pixels)) {}
    bool Ok() const { return fWidth > 0 && fHeight > 0; }
    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    uint32_t Pixel(int x, int y) const {
        return x < 0 || y < 0 || x >= fWidth || y >= fHeight ? 0xFF000000u : fPixels[size_t(y) * fWidth + x];
    }
    // The share of pixels (0..1) that have the most common colour.
    double DominantShare() const;
    // The share of pixels (0..1) that differ by more than a little from another shot of the same
    // rectangle; 1 when the sizes differ.
    double ChangedShare(const Shot& other) const;
    // Writes a PNG (for a failing case's evidence); false when it can't.
    bool SavePNG(const std::string& path) const;

private:
    int fWidth = 0, fHeight = 0;
    std::vector<uint32_t> fPixels;
};

// A file's whole contents; empty when it cannot be read.
std::string Slurp(const std::string& path);
// The paths of the files under folder, at any depth, whose names begin with prefix (in the order the
// folders list them).
std::vector<std::string> FilesNamed(const std::string& folder, const std::string& prefix);

// The real program under a private Xvfb with a window manager, a fresh HOME and XDG folders, driven
// only through the server (XTest, as a keyboard and mouse give input) and judged by what the server and the
// files show. Ends everything it started.
class OperatorSession {
public:
    static std::string DefaultWindowManager();
    struct Options {
        // "openbox", "fluxbox", "xfwm4" or "" (none); ORBILUME_OPERATOR_WM, else openbox.
        std::string windowManager = DefaultWindowManager();
        std::string program;                   // the program to start; empty: the one built here
        std::vector<std::string> arguments;    // after the program's path
        std::vector<std::string> environment;  // extra NAME=value
        // Files written into the fresh HOME before the start (path inside it, bytes); folders made.
        std::vector<std::pair<std::string, std::string>> homeFiles;
        // Called with the HOME folder once homeFiles are written, before the start (files whose names
        // depend on others, such as an inode).
        std::function<void(const std::string& home)> prepareHome;
        uint32_t startupHoldMs = 300;  // the start-up window's hold
        std::string screen = "1440x900x24";
        // The screen split into these displays (RandR monitors, the first the primary) before the
        // window manager starts; none: one display.
        std::vector<testsupport::MonitorArea> displays;
    };

    explicit OperatorSession(Options options);
    OperatorSession() : OperatorSession(Options()) {}
    ~OperatorSession();
    OperatorSession(const OperatorSession&) = delete;
    OperatorSession& operator=(const OperatorSession&) = delete;

    // Empty when everything started; else what did not.
    const std::string& Failure() const { return fFailure; }
    const testsupport::TempDir& Home() const { return fHome; }
    ::Display* X() const { return fX; }
    const std::string& DisplayName() const { return fServer.Display(); }
    // Seconds since the program was started.
    double Elapsed() const;

    // The windows of the program the window manager manages (_NET_CLIENT_LIST; every mapped
    // top-level one without a manager), in stacking order when the manager gives it.
    std::vector<WindowInfo> Windows();
    // Mapped override-redirect windows (pop-up menus).
    std::vector<WindowInfo> PopUps();
    // The one of Windows() that holds the keyboard's focus (or a child of it does), 0 when none.
    ::Window Focused();
    // The first window for which pred holds, waiting up to seconds; id 0 when none came, or once
    // giveUp holds.
    WindowInfo WaitForWindow(const std::function<bool(const WindowInfo&)>& pred, double seconds = 30,
                             const std::function<bool()>& giveUp = {});
    bool WaitUntil(const std::function<bool()>& done, double seconds = 30);
    // Whether the window has left Windows() within seconds.
    bool WaitUntilGone(::Window id, double seconds = 30);
    // The input sent so far handled and what it changed drawn: two answered pings. The program answers
    // from its event pump, which reads the server again only once the events it queued are handled and
    // the windows that need it are drawn. Work behind a timer or off the main thread is not covered.
    // False when an answer did not come within seconds.
    bool Drain(double seconds = 5);
    // Lets the program draw: Drain, then waits until the screen stops changing (at most seconds).
    void Settle(double seconds = 2);
    // Pings one of the program's windows (_NET_WM_PING) and waits for the answer, which the program
    // sends once it has handled every event that came before: false when none came within seconds.
    bool Ping(double seconds = 5);

    // Input as a person gives it.
    void Click(int x, int y, int button = 1);
    void DoubleClick(int x, int y);
    void MoveTo(int x, int y);
    void Drag(int fromX, int fromY, int toX, int toY);
    // A button pressed or let go where the pointer is.
    void MouseDown(int button = 1);
    void MouseUp(int button = 1);
    // Key names as xdotool takes them: "ctrl+o", "Escape", "Return", "shift+ctrl+z", "Down Down".
    void Key(const std::string& keys);
    void Type(const std::string& text);

    // Pixels of the root window in a rectangle (root coordinates).
    Shot Capture(int x, int y, int width, int height);
    Shot Capture(const WindowInfo& w) { return Capture(w.x, w.y, w.width, w.height); }
    // Saves the whole screen, or a shot the case holds, under the test's output folder when a case
    // fails (ctest keeps it); the first also saves what the program wrote to standard error.
    void SaveEvidence(const std::string& name);
    void SaveEvidence(const std::string& name, const Shot& shot);

    // The program's process.
    bool Running();
    pid_t Pid() const { return fPid; }
    // The CPU seconds (user and system, all threads) the program has used so far; once it ended, in
    // all. Unlike elapsed time, a busy machine hardly changes it: a case bounds spinning with it.
    double CpuSeconds() const;
    // SIGTERM, then waits; the exit status as waitpid gives it (-1: it had to be killed, after its
    // threads' stacks went to standard error).
    int Quit(double seconds = 60);
    // Asks the program to quit (SIGTERM) and returns at once: a case answers what it asks first.
    void RequestQuit();
    // Ends the X server at once, as a crash would; the session's own connection is closed first. After
    // it only Running, Quit, Errors and HasSanitizerReport answer.
    void KillServer();
    // What the program wrote to standard error so far.
    std::string Errors() const;
    // Sanitizer or crash reports in the program's standard error.
    bool HasSanitizerReport() const;
    // The program's request log (ORBILUME_TEST_LOG).
    std::string RequestLog() const;

    // Stops or resumes the window manager (SIGSTOP, SIGCONT): a manager a loaded machine serves late.
    // False when there is none.
    bool PauseWindowManager(bool paused);

    // Runs an X client (xdotool, xprop) against the session's server; its standard output.
    std::string Run(const std::string& command) const;

    // Requests to the window manager from the session's connection, as a pager or task bar sends
    // them (EWMH client messages). Each returns once the server has them; the manager answers later.
    // The window active with the keyboard's focus, on its desktop, and raised (_NET_ACTIVE_WINDOW).
    void Activate(::Window w);
    // The manager's close, as its title bar's close button (_NET_CLOSE_WINDOW).
    void CloseWindow(::Window w);
    // The frame moved and the window sized through the manager (_NET_MOVERESIZE_WINDOW; without it,
    // a configure request); -1 keeps that value.
    void MoveResize(::Window w, int x, int y, int width = -1, int height = -1);
    // A move the window's own client asks for (a configure request, which the manager redirects).
    void MoveWindow(::Window w, int x, int y);
    // Closes the windows extras() names: twice Escape on the newest (raised through the manager),
    // then the manager's close on each. True when none is left.
    bool CloseWindows(const std::function<std::vector<WindowInfo>()>& extras);

private:
    bool StartWindowManager(const std::string& name);
    bool StartProgram(const Options& options);
    WindowInfo Describe(::Window w);
    // The screen's pixels in a rectangle inside it: read into a segment shared with the server when
    // the server has MIT-SHM (no copy through the socket, no buffer per read), else by XGetImage.
    // FreeImage gives it back; null when it can't be read.
    XImage* ReadScreen(int x, int y, int width, int height);
    void FreeImage(XImage* image);
    void DetachShared();

    testsupport::TempDir fHome;
    testsupport::XvfbServer fServer;
    pid_t fWmPid = -1;
    pid_t fBusPid = -1;  // the manager's session bus (xfwm4's), ended with the session
    ::Display* fX = nullptr;
    // One of the program's windows (0 when none is up), and a ping to it.
    ::Window PingTarget();
    // Waits until the program has handled the input sent so far (an answered ping).
    void Handled();
    bool Ping(::Window target, double seconds);

    std::unique_ptr<testsupport::WindowPing> fPings;
    pid_t fPid = -1;
    int fStatus = -1;
    double fCpuAtEnd = 0;
    double fStarted = 0;
    std::string fFailure;
    struct SharedScreen;
    std::unique_ptr<SharedScreen> fShared;
    bool fSharedTried = false;
};

// Whether a program is on PATH (the suite skips without Xvfb or the window manager).
bool Have(const char* program);

}  // namespace operatortest
