#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Orbilume/CSources/Net/CNetAddress.h"
#include "tests/support/fakes/FakeClock.h"
#include "tests/support/loops/InertMainLoopBase.h"

namespace nettest {

constexpr uint32_t kLoopback = INADDR_LOOPBACK;  // host order

// The main loop of a test: the main LAsyncLoop plus the idle passes that deliver posted events.
class MainLoop {
public:
    MainLoop();
    ~MainLoop();
    LAsyncMainLoop* Loop() { return &fLoop; }
    // Turns the main run loop until done() or the time runs out; false on time-out.
    bool RunUntil(const std::function<bool()>& done, double seconds = 30);
    // The same on a fake clock moved by step before each turn (about one a millisecond): fake time follows
    // the turns, so a loaded machine cannot run it ahead of what the loop has handled, as a thread moving
    // it would. (Inline: programs that never use it need not link the clock.)
    bool RunUntil(testsupport::FakeClock& clock, double step, const std::function<bool()>& done,
                  double seconds = 20) {
        return PollUntil([&] { clock.Advance(step); }, done, seconds);
    }
    // Turns it for a while.
    void Spin(double seconds);
    // One idle pass (posted events, timers): what the application's idle timer runs in every mode.
    void IdlePass() { fBase.IdlePass(); }
    // The same while a fake clock stands still.
    void Spin(testsupport::FakeClock&, double seconds) {
        PollUntil([] {}, [] { return false; }, seconds);
    }

private:
    // Turns the loop without waiting on its clock (a fake one stands still between moves).
    bool PollUntil(const std::function<void()>& move, const std::function<bool()>& done, double seconds);

    using Base = testsupport::InertMainLoopBase;
    LHandler fRoot{nullptr};
    Base fBase{&fRoot};
    LAsyncMainLoop fLoop;
};

// Records the messages that reach it; an optional hook answers them (consumes by default).
class Recorder : public LHandler {
public:
    Recorder() : LHandler(nullptr) {}
    LMessage Handle(const LMessage& msg) override;
    int Count(LMsgId id) const;
    std::vector<std::string> ids;
    std::function<bool(const LMessage&)> hook;  // false passes the message on
};

// A plain blocking UDP socket bound to 127.0.0.1 with a kernel-chosen port.
class RawUdp {
public:
    RawUdp();
    ~RawUdp();
    uint16_t Port() const { return fPort; }
    int Fd() const { return fFd; }
    bool SendTo(uint16_t port, const std::string& bytes, uint32_t address = kLoopback);
    // Waits up to a second; empty on time-out.
    std::string Receive();

private:
    int fFd = -1;
    uint16_t fPort = 0;
};

// Number of threads of this process.
int ThreadCount();
// A loopback port that nothing listens on (bound once, then released).
uint16_t FreeTcpPort();
// One request to 127.0.0.1:port from the loopback source address given (host order; every address
// of 127.0.0.0/8 is local) on a connection of its own, blocking: the whole answer until the server
// closes (a 10 s guard on each read), empty when the connection failed.
std::string RequestFrom(uint16_t port, uint32_t from, const std::string& request);
// The same for UDP.
uint16_t FreeUdpPort();
// Waits (up to 30 s) until a socket of any process is bound to the UDP port, IPv4 or IPv6, as the
// kernel's tables list it.
bool WaitForUdpPort(uint16_t port);

}  // namespace nettest
