#pragma once

#include <cstdint>

namespace testsupport {

// Sends "/ping" ",i" n to a program's OSC port on 127.0.0.1 from a loopback socket of its own and
// times the "/pong" ",i" n that comes back; a late answer to an earlier ping is passed over. One
// thread at a time.
class OscPinger {
public:
    explicit OscPinger(uint16_t port);
    ~OscPinger();
    OscPinger(const OscPinger&) = delete;
    OscPinger& operator=(const OscPinger&) = delete;

    // The round trip in ms of one ping, or a negative number when no answer came within the guard.
    double RoundTripMs(double guardMs);

private:
    int fFd = -1;
    uint16_t fPort;
    int32_t fNext = 0;
};

}  // namespace testsupport
