/*
 * Lets network tests run the main loop, record messages and talk to the code under test over raw
 * loopback sockets. MainLoop alternates turns of the run loop with idle passes, which deliver
 * posted events, until a condition holds or real time runs out. The socket helpers block the
 * calling thread and do not turn the loop, so a server that lives on that loop cannot answer while
 * one of them waits.
 */
#include "tests/support/loops/NetTestLoop.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Platform/Foundation/RunLoop.h"
#include "tests/support/loops/PollUntil.h"

namespace nettest {

MainLoop::MainLoop() = default;
MainLoop::~MainLoop() {
    Spin(0.01);  // let timers of destroyed clients drain
}

// A condition that already holds returns true without turning the loop, even with a limit of zero.
bool MainLoop::RunUntil(const std::function<bool()>& done, double seconds) {
    auto t0 = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > seconds)
            return false;
        // Waits at most 2 ms for a source or timer, so the idle pass and the condition get their
        // turn soon.
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.002, false);
        fBase.IdlePass();
    }
    return true;
}

bool MainLoop::PollUntil(const std::function<void()>& move, const std::function<bool()>& done,
                         double seconds) {
    // The limit is measured on the steady clock, so a fake clock that stands still cannot keep
    // this loop running forever.
    auto t0 = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > seconds)
            return false;
        // Time moves before the turn, so timers that become due by this step can be handled in the
        // same round.
        move();
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
        fBase.IdlePass();
        // The run loop was not allowed to wait, so this sleep keeps the loop from taking a whole
        // processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void MainLoop::Spin(double seconds) {
    RunUntil([] { return false; }, seconds);
}

LMessage Recorder::Handle(const LMessage& msg) {
    // Answered before anything is recorded, so neither ids nor the hook sees destruction notices.
    if (msg.Is(LHandler_Destructing)) return LMessage();
    ids.push_back(msg.id.Text());
    // The message is already in ids here, whether the hook consumes it or passes it on.
    if (hook && !hook(msg)) return LHandler::Handle(msg);
    return LMessage();
}

int Recorder::Count(LMsgId id) const {
    int n = 0;
    for (const auto& s : ids)
        if (LMsgId(s.c_str()) == id) ++n;
    return n;
}

RawUdp::RawUdp() {
    fFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    // The port in the zeroed address is 0, which asks the kernel to choose one; getsockname then
    // reads the choice. If bind fails, Port() stays 0.
    if (bind(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    socklen_t len = sizeof a;
    getsockname(fFd, reinterpret_cast<sockaddr*>(&a), &len);
    fPort = ntohs(a.sin_port);
}

RawUdp::~RawUdp() {
    if (fFd >= 0) close(fFd);
}

bool RawUdp::SendTo(uint16_t port, const std::string& bytes, uint32_t address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return sendto(fFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           ssize_t(bytes.size());
}

std::string RawUdp::Receive() {
    pollfd p{fFd, POLLIN, 0};
    // The poll bounds the wait, as recv on this blocking socket would have no limit of its own.
    if (poll(&p, 1, 1000) != 1) return {};
    char buf[2048];
    ssize_t n = recv(fFd, buf, sizeof buf, 0);
    // An empty datagram and a time-out look the same to the caller. Bytes beyond 2048 in one
    // datagram are cut off.
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

namespace {
uint16_t FreePort(int type) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // The socket is closed before the number is returned, so the caller can bind the port itself.
    close(fd);
    return ntohs(a.sin_port);
}
}  // namespace

uint16_t FreeTcpPort() {
    return FreePort(SOCK_STREAM);
}

uint16_t FreeUdpPort() {
    return FreePort(SOCK_DGRAM);
}

bool WaitForUdpPort(uint16_t port) {
    char wanted[8];
    // The kernel lists ports as four upper-case hex digits, so port 5353 is looked for as ":14E9".
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    const auto bound = [&] {
        // The tables are opened anew on each poll, because their content is produced when they are
        // read.
        for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
            std::ifstream in(table);
            std::string line;
            std::getline(in, line);  // the heading
            while (std::getline(in, line)) {
                // "  sl  local_address rem_address ...": the local address's port ends the second field.
                std::istringstream fields(line);
                std::string slot, local;
                fields >> slot >> local;
                if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
            }
        }
        return false;
    };
    return testsupport::PollUntil(bound, 30, std::chrono::milliseconds(10));
}

std::string RequestFrom(uint16_t port, uint32_t from, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_addr.s_addr = htonl(from);
    (void)bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b);
    // Applies to each recv separately, so an answer that arrives in pieces may take longer than 10
    // s in all.
    timeval guard{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kLoopback);
    std::string out;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buf[4096];
        // Ends when the server closes, on an error or on a time-out; what came before is returned
        // in each case.
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, size_t(n));
    }
    close(fd);
    return out;
}

}  // namespace nettest
