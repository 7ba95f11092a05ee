#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace testsupport {

// A blocking TCP client of a server on 127.0.0.1 (inside the test's own namespace).
class LoopbackClient {
public:
    // A receive buffer size other than 0 is set before connecting (a slow reader's small window).
    explicit LoopbackClient(uint16_t port, int receiveBuffer = 0) {
        if (receiveBuffer > 0) setsockopt(fFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fConnected = fFd >= 0 && connect(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~LoopbackClient() { Close(); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool Connected() const { return fConnected; }
    int Fd() const { return fFd; }
    void Close() {
        if (fFd >= 0) close(fFd);
        fFd = -1;
    }
    void Send(const std::string& bytes) { (void)!send(fFd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Whether bytes (or the close) wait to be read.
    bool Readable() const {
        pollfd p{fFd, POLLIN, 0};
        return fFd >= 0 && poll(&p, 1, 0) == 1;
    }
    // Everything readable now; "<eof>" marks the server's close.
    std::string ReadNow() {
        std::string out;
        while (Readable()) {
            char buf[4096];
            const ssize_t n = recv(fFd, buf, sizeof buf, 0);
            if (n <= 0) return out + "<eof>";
            out.append(buf, size_t(n));
        }
        return out;
    }

private:
    int fFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool fConnected = false;
};

}  // namespace testsupport
