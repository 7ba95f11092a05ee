/*
 * Sends _NET_WM_PING client messages to a window and recognises the client's answers on the root
 * window. Send starts a ping and forgets the state of the one before, Answered reads the queue
 * without blocking, and Wait joins the two with a sleep on the connection's socket. One ping is
 * tracked at a time, by target window and serial.
 */
#include "tests/support/x11/WindowPing.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace testsupport {

WindowPing::WindowPing(const std::string& display) {
    fDisplay = XOpenDisplay(display.c_str());
    if (!fDisplay) return;
    // The answer goes to the root with the substructure masks, so this connection hears every
    // window's changes too; Answered drains them.
    XSelectInput(fDisplay, DefaultRootWindow(fDisplay), SubstructureNotifyMask);
    fProtocols = XInternAtom(fDisplay, "WM_PROTOCOLS", False);
    fPing = XInternAtom(fDisplay, "_NET_WM_PING", False);
    XSync(fDisplay, False);
}

WindowPing::~WindowPing() {
    if (fDisplay) XCloseDisplay(fDisplay);
}

bool WindowPing::Send(unsigned long window) {
    if (!fDisplay || !window) return false;
    fTarget = window;
    fAnswered = false;
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = fProtocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(fPing);
    // The serial takes the timestamp's place in the message and comes back unchanged, so after
    // ping 2 a late answer to ping 1 does not count.
    e.xclient.data.l[1] = ++fSerial;
    e.xclient.data.l[2] = long(window);
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(fDisplay, window, False, NoEventMask, &e);
    XFlush(fDisplay);
    return true;
}

bool WindowPing::Answered() {
    if (!fDisplay || fAnswered) return fAnswered;
    while (XPending(fDisplay)) {
        XEvent reply;
        XNextEvent(fDisplay, &reply);
        if (reply.type == ClientMessage && reply.xclient.message_type == fProtocols &&
            Atom(reply.xclient.data.l[0]) == fPing && reply.xclient.data.l[1] == fSerial &&
            ::Window(reply.xclient.data.l[2]) == fTarget)
            fAnswered = true;
    }
    return fAnswered;
}

bool WindowPing::Wait(unsigned long window, double seconds) {
    if (!Send(window)) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Asleep on the connection until something comes (Answered has read the queue empty).
    while (!Answered()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // The cast drops fractions, so 1 ms is added: 12.7 ms left gives 12, then a sleep of up to
        // 13. With 5000 ms left the sleep ends at 1000 and the loop looks again.
        pollfd p{ConnectionNumber(fDisplay), POLLIN, 0};
        (void)poll(&p, 1, int(std::min<long long>(left.count() + 1, 1000)));
    }
    return true;
}

}  // namespace testsupport
