#pragma once

#include <string>

struct _XDisplay;

namespace testsupport {

// A window manager's ping (_NET_WM_PING) to a client's window, from a connection of its own: the
// client answers once it has handled every event the server gave it before the ping, so an answer
// says that the input sent before it was taken in. Send and Answered do not block (for a test that
// runs the client's event loop itself); Wait blocks (for a client in another process).
class WindowPing {
public:
    explicit WindowPing(const std::string& display);
    ~WindowPing();
    WindowPing(const WindowPing&) = delete;
    WindowPing& operator=(const WindowPing&) = delete;

    bool Ok() const { return fDisplay != nullptr; }
    // Pings the window; false without a connection or window.
    bool Send(unsigned long window);
    // Whether the last ping has been answered.
    bool Answered();
    // Send, then the answer within seconds.
    bool Wait(unsigned long window, double seconds);

private:
    _XDisplay* fDisplay = nullptr;
    unsigned long fProtocols = 0, fPing = 0;  // the atoms
    unsigned long fTarget = 0;
    long fSerial = 0;
    bool fAnswered = false;
};

}  // namespace testsupport
