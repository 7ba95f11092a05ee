/*
 * Builds and reads 16-byte OSC packets by hand and times one exchange over a UDP socket on
 * loopback. Each ping carries the next number, which is how its answer is told from others.
 */
#include "tests/support/peers/OscPinger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace testsupport {

namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// The number a "/pong" ",i" n carries, or -1.
int32_t PongNumber(const uint8_t* m, ssize_t n) {
    // OSC pads strings with zeros to a multiple of 4: "/pong" takes 8 bytes and ",i" takes 4, so
    // the number starts at byte 12.
    static const uint8_t head[] = {'/', 'p', 'o', 'n', 'g', 0, 0, 0, ',', 'i', 0, 0};
    // A failed recv gives n = -1 and stops here, before the unfilled buffer is read.
    if (n != 16 || std::memcmp(m, head, sizeof head) != 0) return -1;
    uint32_t be;
    std::memcpy(&be, m + 12, 4);
    return int32_t(ntohl(be));
}

}  // namespace

OscPinger::OscPinger(uint16_t port) : fFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), fPort(port) {
    // Port 0 lets the kernel choose a free one.
    const sockaddr_in me = Loopback(0);
    if (fFd >= 0) (void)bind(fFd, reinterpret_cast<const sockaddr*>(&me), sizeof me);
}

OscPinger::~OscPinger() {
    if (fFd >= 0) close(fFd);
}

double OscPinger::RoundTripMs(double guardMs) {
    using Clock = std::chrono::steady_clock;
    const int32_t n = fNext++;
    uint8_t m[16] = {'/', 'p', 'i', 'n', 'g', 0, 0, 0, ',', 'i', 0, 0};
    const uint32_t be = htonl(uint32_t(n));
    std::memcpy(m + 12, &be, 4);
    const sockaddr_in to = Loopback(fPort);
    const auto t0 = Clock::now();
    if (sendto(fFd, m, sizeof m, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) != ssize_t(sizeof m))
        return -1;
    for (;;) {
        const double waited = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (waited >= guardMs) return -1;
        pollfd p{fFd, POLLIN, 0};
        // The cast cuts fractions, so 1 is added: with 0.4 ms left poll waits 1 ms and does not
        // spin on a zero timeout.
        if (poll(&p, 1, int(guardMs - waited) + 1) <= 0) continue;
        uint8_t in[64];
        const ssize_t got = recv(fFd, in, sizeof in, MSG_DONTWAIT);
        // Any other packet sends the loop round again with only the time still left.
        if (PongNumber(in, got) == n)
            return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
}

}  // namespace testsupport
