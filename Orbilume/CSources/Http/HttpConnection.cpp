#include "Orbilume/CSources/Http/HttpConnection.h"

#include <unistd.h>

#include "Orbilume/CSources/Net/CTCPPort.h"

HttpConnection::HttpConnection(std::unique_ptr<CTCPPort> port, uint64_t maxBody)
    : fPort(std::move(port)), fReader(maxBody) {}

HttpConnection::HttpConnection(int fd, uint32_t peer, uint32_t local, uint64_t maxBody)
    : fReader(maxBody), fOnThread(true), fFd(fd), fPeer(peer), fLocal(local) {}

// The receiver goes before the port and the body: its clean-up may still read the request.
HttpConnection::~HttpConnection() {
    fReceiver.reset();
    if (fFd >= 0) close(fFd);
}

uint32_t HttpConnection::LocalAddress() const {
    return fPort ? fPort->LocalAddr().IPv4Address() : fLocal;
}

uint32_t HttpConnection::PeerAddress() const {
    return fPort ? fPort->PeerAddr().IPv4Address() : fPeer;
}
