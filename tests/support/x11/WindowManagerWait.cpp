/*
 * Polls an X display for signs that a window manager has come up, lists its clients or has dropped
 * them. Each entry point opens its own connection, reads the properties a manager sets and closes
 * the connection again, so nothing is kept between calls. WaitForWindowManager passes three stages
 * on one deadline: the root property, a mapped probe window, then the probe's removal from the
 * client list. A display that cannot be opened gives false or an empty list.
 */
#include "tests/support/x11/WindowManagerWait.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "tests/support/loops/PollUntil.h"

// Xlib last: its macros (None, Bool, Status) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testsupport {

namespace {

// Asks for at most one 32-bit unit of whatever type is there. The call also succeeds for a
// property that does not exist, and only the type None tells the two apart.
bool HasProperty(::Display* d, ::Window w, ::Atom name) {
    ::Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, w, name, 0, 1, False, AnyPropertyType, &type, &format, &count,
                                          &after, &data) == Success &&
                       type != None;
    if (data) XFree(data);
    return found;
}

// The windows the manager lists as its clients (_NET_CLIENT_LIST).
std::vector<::Window> Clients(::Display* d) {
    ::Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<::Window> out;
    // The length counts 32-bit units, so up to 4096 window IDs are read.
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands out format 32 data as an array of long, 8 bytes an item on 64-bit Linux, so
        // reading it as uint32_t would split the IDs.
        const long* ids = reinterpret_cast<const long*>(data);
        out.assign(ids, ids + count);
    }
    if (data) XFree(data);
    return out;
}

}  // namespace

bool WaitForWindowManager(const std::string& display, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const auto timeLeft = [&] { return std::chrono::steady_clock::now() < until; };
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const ::Window root = DefaultRootWindow(d);
    const ::Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    // The property is looked at before the clock, so even a wait of 0 seconds checks once.
    bool published = false;
    while (!(published = HasProperty(d, root, check)) && timeLeft()) usleep(20000);
    bool managed = false;
    if (published) {
        const ::Window probe = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
        XStoreName(d, probe, "window manager probe");
        XMapWindow(d, probe);
        XFlush(d);
        const ::Atom state = XInternAtom(d, "WM_STATE", False);
        // With 20 ms a round, the nudge below comes about every 200 ms.
        for (int round = 1; !(managed = HasProperty(d, probe, state)) && timeLeft(); ++round) {
            usleep(20000);
            // A configure request goes to the manager and wakes it.
            if (round % 10 == 0) XMoveWindow(d, probe, 0, 0);
        }
        XDestroyWindow(d, probe);
        // Makes the server carry out the destroy before the client list is polled.
        XSync(d, False);
        // The probe's ID is the first window ID of the next connection: the manager lets it go first.
        if (managed)
            (void)PollUntil(
                [&] {
                    // Uses what is left of the shared deadline. The outcome is dropped: a probe
                    // still listed at the end does not turn the result false.
                    const std::vector<::Window> clients = Clients(d);
                    return std::find(clients.begin(), clients.end(), probe) == clients.end();
                },
                std::max(0.0,
                         std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count()),
                std::chrono::milliseconds(20));
    }
    XCloseDisplay(d);
    return managed;
}

std::vector<unsigned long> WindowManagerClients(const std::string& display) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return {};
    std::vector<::Window> clients = Clients(d);
    XCloseDisplay(d);
    return {clients.begin(), clients.end()};
}

bool WaitUntilWindowManagerLetGo(const std::string& display, const std::vector<unsigned long>& kept,
                                 double seconds) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const bool letGo = PollUntil(
        [&] {
            // The list is read afresh on each poll. Windows in kept may disappear from it; only a
            // listed window outside kept prolongs the wait.
            for (::Window w : Clients(d))
                if (std::find(kept.begin(), kept.end(), w) == kept.end()) return false;
            return true;
        },
        seconds, std::chrono::milliseconds(20));
    XCloseDisplay(d);
    return letGo;
}

}  // namespace testsupport
