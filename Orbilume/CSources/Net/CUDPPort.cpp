/*
 * Sends and receives single datagrams on one bound socket without blocking. Send and Receive hand
 * TrySend or TryReceive to a PortOperation; an attempt that would block arms the selector, whose
 * Ready runs it again and reports through Complete. An attempt returns true when the operation is
 * over, by success or by a lasting error, so a dropped datagram still yields its message.
 */
#include "Orbilume/CSources/Net/CUDPPort.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Orbilume/CSources/Net/CSocketSelector.h"
#include "Orbilume/CSources/Net/NetSysCalls.h"
#include "Platform/Foundation/Check.h"

CUDPPort::CUDPPort(LHandler* upper, LAsyncLoop* loop)
    : LHandler(upper), fSend(this, loop), fReceive(this, loop) {
    PLAT_DCHECK_MAIN_THREAD();
    CSocketSelector::Acquire(loop);
}

CUDPPort::~CUDPPort() {
    PLAT_DCHECK_MAIN_THREAD();
    Close();
    // Close needs the selector to unregister the socket, so this port's hold on it is given up
    // last.
    CSocketSelector::Release();
}

int CUDPPort::Open(uint16_t port, uint32_t, uint32_t sendBufferSize, uint32_t localAddress) {
    PLAT_DCHECK_MAIN_THREAD();
    if (IsOpen()) return kOk;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return kError;
    if (const int err = CNetAddress::IPv4(localAddress, port).Bind(fd)) {
        close(fd);
        // The numbers differ from CTCPPort's: 2 is address in use here but a plain error there.
        return err == EADDRINUSE || err == EADDRNOTAVAIL ? kAddressInUse : kError;
    }
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    CNetAddress bound;
    // With port 0 the system picks the number, so it is read back from the socket.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0 &&
        bound.FromSockaddr(reinterpret_cast<sockaddr*>(&ss), len))
        fLocalPort = bound.port;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (sendBufferSize != 0) {
        int size = int(sendBufferSize);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    fFd = fd;
    CSocketSelector::Register(fd, this, &Ready);
    return kOk;
}

void CUDPPort::Close() {
    PLAT_DCHECK_MAIN_THREAD();
    if (!IsOpen()) return;
    int fd = fFd;
    fFd = -1;
    CSocketSelector::Unregister(fd);
    close(fd);
    // Nothing can complete any more; the owner may reuse its buffers.
    fSend.buffer = nullptr;
    fReceive.buffer = nullptr;
}

bool CUDPPort::Send(const CNetAddress& to, const void* data, uint32_t length) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!IsOpen() || fSend.InFlight()) return false;
    // Kept in a member because a blocked send is tried again from Ready, after this call's
    // arguments are gone.
    fDestination = to;
    return fSend.Start(static_cast<const uint8_t*>(data), length, [this] { return TrySend(); });
}

bool CUDPPort::Receive(void* buffer, uint32_t size) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!IsOpen() || fReceive.InFlight()) return false;
    // Cleared for each accepted receive, so an earlier error is not taken for the new one's.
    fReceiveError = 0;
    return fReceive.Start(static_cast<uint8_t*>(buffer), size, [this] { return TryReceive(); });
}

bool CUDPPort::TrySend() {
    if (!IsOpen() || !fSend.InFlight()) return false;
    sockaddr_storage ss;
    socklen_t len = fDestination.ToSockaddr(ss);
    for (;;) {
        ssize_t n = NetSysCalls().sendTo(fFd, fSend.buffer, fSend.size, MSG_NOSIGNAL,
                                         reinterpret_cast<sockaddr*>(&ss), len);
        if (n < 0 && errno == EINTR) continue;
        // A full queue is waited out, ENOBUFS included. The next attempt sends the whole datagram
        // again, so done plays no part here.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
            CSocketSelector::ArmOpen(fFd, CSocketSelector::kWrite);
            return false;
        }
        // Sent, or failed for good (unreachable, refused, too long): the datagram is dropped.
        fSend.buffer = nullptr;
        return true;
    }
}

bool CUDPPort::TryReceive() {
    if (!IsOpen() || !fReceive.InFlight()) return false;
    for (;;) {
        sockaddr_storage ss;
        socklen_t len = sizeof ss;
        ssize_t n =
            NetSysCalls().recvFrom(fFd, fReceive.buffer + fReceive.done, fReceive.size - fReceive.done, 0,
                                   reinterpret_cast<sockaddr*>(&ss), &len);
        // 0 is a valid empty datagram, not the end as in TCP. A datagram longer than the buffer is
        // cut: 600 bytes into 512 give 512, and the rest is lost.
        if (n >= 0) {
            if (!fSource.FromSockaddr(reinterpret_cast<sockaddr*>(&ss), len)) fSource = CNetAddress();
            fReceive.done += uint32_t(n);
            fReceive.buffer = nullptr;
            return true;
        }
        if (errno == EINTR) continue;
        // ECONNREFUSED reports an earlier send's ICMP error, consumed by this call: wait again.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED) {
            // ArmOpen saves the fcntl check on each wait, as the port itself holds fFd open.
            CSocketSelector::ArmOpen(fFd, CSocketSelector::kRead);
            return false;
        }
        // Any other error completes the receive empty, so the owner is never left waiting.
        fReceiveError = errno;
        fReceive.buffer = nullptr;
        return true;
    }
}

void CUDPPort::Complete(LMsgId id) {
    PLAT_DCHECK(!fSend.InCall() && !fReceive.InCall());
    // Neither this method nor Ready uses the port after the dispatch, so the handler may close or
    // delete it.
    LHandler::Dispatch(LMessage(id, this, Upper()));
}

void CUDPPort::Ready(void* self, int operation) {
    auto* port = static_cast<CUDPPort*>(self);
    if (operation == CSocketSelector::kWrite) {
        if (port->TrySend()) port->Complete(CUDPPort_Sent);
    } else {
        if (port->TryReceive()) port->Complete(CUDPPort_Read);
    }
}

LMessage CUDPPort::Handle(const LMessage& msg) {
    // Completes recognises the loop's notice for an attempt that finished inside Receive or Send;
    // one that finishes in Ready goes through Complete instead.
    if (fReceive.Completes(msg)) return LMessage(CUDPPort_Read, this, Upper());
    if (fSend.Completes(msg)) return LMessage(CUDPPort_Sent, this, Upper());
    return LHandler::Handle(msg);
}
