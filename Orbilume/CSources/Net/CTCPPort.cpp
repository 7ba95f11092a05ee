/*
 * Runs one TCP socket as a listener or a stream without blocking the main thread. Listen or Adopt
 * stores the socket in fFd and registers it; TryAccept, TrySend and TryReceive try the system call
 * first and arm the selector when it would block, and Ready runs them again. State changes and new
 * connections are posted as events, which Handle turns into messages for the upper handler. An
 * accepted connection waits in the single slot fPendingFd until Accept takes it, the port closes,
 * or its request comes back unconsumed.
 */
#include "Orbilume/CSources/Net/CTCPPort.h"

#include <ifaddrs.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "Common/Container/CU32Array.h"
#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Orbilume/CSources/Net/CSocketSelector.h"
#include "Orbilume/CSources/Net/NetSysCalls.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Net/InterfaceAddresses.h"

namespace {

bool AddressOf(int fd, bool peer, CNetAddress& out) {
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                  : getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    return rc == 0 && out.FromSockaddr(reinterpret_cast<sockaddr*>(&ss), len);
}

}  // namespace

CTCPPort::CTCPPort(LHandler* upper, LAsyncLoop* loop)
    : LHandler(upper),
      fLoop(loop),
      fStateEvent(new LAsyncEvent(this, loop)),
      fAcceptEvent(new LAsyncEvent(this, loop)),
      fSend(this, loop),
      fReceive(this, loop) {
    PLAT_DCHECK_MAIN_THREAD();
    CSocketSelector::Acquire(loop);
}

CTCPPort::~CTCPPort() {
    PLAT_DCHECK_MAIN_THREAD();
    // fAlive points to a local of a Ready call still on the stack; writing false stops that call
    // from using the freed port.
    if (fAlive) *fAlive = false;
    // Close unregisters the socket through the selector, so it comes before Release.
    Close();
    CSocketSelector::Release();
    delete fStateEvent;
    delete fAcceptEvent;
}

void CTCPPort::ApplyOptions(int fd, uint32_t sendBufferSize) {
    // SIGPIPE is suppressed per call (MSG_NOSIGNAL); Linux has no socket option for it.
    if (sendBufferSize == 0) return;
    int size = int(sendBufferSize);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void CTCPPort::LocalAddresses(CU32Array& out) const {
    if (!IsOpen()) return;
    // From the interface list: a host-name lookup could send resolver traffic.
    plat::InterfaceAddresses list;
    for (const ifaddrs* a = list.First(); a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
        CNetAddress addr;
        if (addr.FromSockaddr(a->ifa_addr, sizeof(sockaddr_in)) &&
            !out.Insert(out.Count(), addr.IPv4Address()))
            return;  // memory ran out: the list stays short
    }
}

bool CTCPPort::TakeConnectFailed() {
    bool failed = fConnectFailed;
    fConnectFailed = false;
    return failed;
}

int CTCPPort::Listen(uint16_t port, int backlog, uint32_t sendBufferSize, uint32_t localAddress) {
    PLAT_DCHECK_MAIN_THREAD();
    if (IsOpen()) return kOk;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return kError;
    if (backlog > 0) {
        // Without it the port stays refused while closed connections sit in TIME_WAIT. Linux still
        // keeps two listeners apart.
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    if (const int err = CNetAddress::IPv4(localAddress, port).Bind(fd)) {
        close(fd);
        return err == EADDRINUSE || err == EADDRNOTAVAIL ? kAddressInUse : kError;
    }
    if (backlog > 0 && listen(fd, backlog) != 0) {
        int err = errno;
        close(fd);
        return err == EADDRINUSE ? kAddressInUse : kError;
    }
    CNetAddress local;
    if (AddressOf(fd, false, local)) {
        fLocalAddr = local;
        fLocalPort = local.port;
    }
    ApplyOptions(fd, sendBufferSize);
    fFd = fd;
    fState = kIdle;
    // Register makes the socket non-blocking, which must happen before TryAccept: accept4 on a
    // blocking listener would stall the main thread until a client came.
    CSocketSelector::Register(fd, this, &Ready);
    if (backlog > 0) {
        fLoop->Lock();
        TryAccept();
        fLoop->Unlock();
    }
    return kOk;
}

void CTCPPort::TryAccept() {
    if (!IsOpen() || fPendingFd != -1) return;
    for (;;) {
        sockaddr_storage ss;
        socklen_t len = sizeof ss;
        int fd = accept4(fFd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
        // These two errors concern this attempt alone, so the next one follows at once; any other,
        // such as EAGAIN, waits for read readiness.
        if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
        if (fd < 0) {
            CSocketSelector::Arm(fFd, CSocketSelector::kRead);
            return;
        }
        if (!fPendingPeer.FromSockaddr(reinterpret_cast<sockaddr*>(&ss), len)) fPendingPeer = CNetAddress();
        fPendingFd = fd;
        ++fPendingSerial;
        fAcceptEvent->Post();
        return;
    }
}

void CTCPPort::DropPendingAndAcceptNext() {
    fLoop->Lock();
    if (fPendingFd != -1) close(fPendingFd);
    fPendingFd = -1;
    TryAccept();
    fLoop->Unlock();
}

// Expects a port that holds no socket, as fFd is overwritten without a close. The port starts out
// connected and posts no event, so no CTCPPort_Connected follows.
void CTCPPort::Adopt(int fd, const CNetAddress& peer, uint32_t sendBufferSize) {
    CNetAddress local;
    if (AddressOf(fd, false, local)) {
        fLocalAddr = local;
        fLocalPort = local.port;
    }
    fPeerAddr = peer;
    ApplyOptions(fd, sendBufferSize);
    fFd = fd;
    fState = kConnected;
    CSocketSelector::Register(fd, this, &Ready);
}

int CTCPPort::Accept(LHandler* upper, CTCPPort** out, uint32_t sendBufferSize) {
    PLAT_DCHECK_MAIN_THREAD();
    if (out) *out = nullptr;
    fLoop->Lock();
    int fd = fPendingFd;
    // Emptied under the lock so that the descriptor has one owner: the new port, or the close
    // below when out is null. fPendingPeer still describes it until the next TryAccept.
    fPendingFd = -1;
    fLoop->Unlock();
    int result = 1;
    if (fd != -1 && out) {
        auto* port = new CTCPPort(upper, fLoop);
        port->Adopt(fd, fPendingPeer, sendBufferSize);
        *out = port;
        result = 0;
    } else if (fd != -1) {
        close(fd);
    }
    DropPendingAndAcceptNext();
    return result;
}

void CTCPPort::Close() {
    PLAT_DCHECK_MAIN_THREAD();
    fLoop->Lock();
    if (fPendingFd != -1) close(fPendingFd);
    fPendingFd = -1;
    fLoop->Unlock();
    if (!IsOpen()) return;
    int fd = fFd;
    fFd = -1;
    // Unregister calls fcntl on the descriptor, and once closed the number may belong to another
    // socket, so close comes second.
    CSocketSelector::Unregister(fd);
    close(fd);
    fState = kIdle;
    fSend.buffer = nullptr;
    fReceive.buffer = nullptr;
}

void CTCPPort::Connect(const CNetAddress& address) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!IsOpen() || fState != kIdle) return;
    fState = kConnecting;
    fPeerAddr = address;
    sockaddr_storage ss;
    socklen_t len = address.ToSockaddr(ss);
    int rc;
    // An interrupted connect goes on in the kernel, so the retry can answer EALREADY or EISCONN.
    // Both are then settled like EINPROGRESS, by the write readiness that leads to ConnectReady.
    do {
        rc = connect(fFd, reinterpret_cast<sockaddr*>(&ss), len);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        fState = kConnected;
        AddressOf(fFd, false, fLocalAddr);
    } else if (errno == EINPROGRESS || errno == EALREADY || errno == EISCONN) {
        CSocketSelector::Arm(fFd, CSocketSelector::kWrite);
        return;
    } else {
        // The flag outlives Close, so when CTCPPort_Close arrives the owner can call
        // TakeConnectFailed to tell a failed connect from an ended connection.
        fConnectFailed = true;
        fState = kIdle;
    }
    fStateEvent->Post();
}

void CTCPPort::Disconnect() {
    PLAT_DCHECK_MAIN_THREAD();
    if (!IsOpen()) return;
    Close();
    fStateEvent->Post();
}

// Leaves the socket open for Handle to close when the event arrives; the idle state already makes
// CanSend and CanReceive false.
void CTCPPort::Ended() {
    fState = kIdle;
    fStateEvent->Post();
}

bool CTCPPort::Send(const void* data, uint32_t length) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!CanSend()) return false;
    return fSend.Start(static_cast<const uint8_t*>(data), length, [this] { return TrySend(); });
}

bool CTCPPort::TrySend() {
    if (!IsOpen() || !fSend.InFlight()) return false;
    // done survives a wait, so a partial send resumes where it stopped: with 4096 of 10000 bytes
    // taken, the next call offers 5904 from offset 4096.
    while (fSend.done < fSend.size) {
        ssize_t n = NetSysCalls().send(fFd, fSend.buffer + fSend.done, fSend.size - fSend.done, MSG_NOSIGNAL);
        if (n > 0) {
            fSend.done += uint32_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            CSocketSelector::Arm(fFd, CSocketSelector::kWrite);
            return false;
        }
        Ended();  // reset, closed, or a peer that went away
        return false;
    }
    fSend.buffer = nullptr;
    return true;
}

bool CTCPPort::Receive(void* buffer, uint32_t size) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!CanReceive()) return false;
    return fReceive.Start(static_cast<uint8_t*>(buffer), size, [this] { return TryReceive(); });
}

bool CTCPPort::TryReceive() {
    if (!IsOpen() || !fReceive.InFlight()) return false;
    // A zero-size receive completes here; recv with length 0 can return 0, which below would look
    // like the peer closing.
    if (fReceive.done >= fReceive.size) {
        fReceive.buffer = nullptr;
        return true;
    }
    for (;;) {
        ssize_t n =
            NetSysCalls().recv(fFd, fReceive.buffer + fReceive.done, fReceive.size - fReceive.done, 0);
        // One successful read completes the receive, full or not: 300 bytes waiting for a
        // 4096-byte buffer add 300 to done.
        if (n > 0) {
            fReceive.done += uint32_t(n);
            fReceive.buffer = nullptr;
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            CSocketSelector::Arm(fFd, CSocketSelector::kRead);
            return false;
        }
        Ended();
        return false;
    }
}

// Bypasses fReceive, so ReceivedLength does not change and no CTCPPort_Read follows.
uint32_t CTCPPort::ReceiveNow(void* buffer, uint32_t size) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!IsOpen() || size == 0) return 0;
    for (;;) {
        ssize_t n = NetSysCalls().recv(fFd, buffer, size, 0);
        if (n > 0) return uint32_t(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            CSocketSelector::Arm(fFd, CSocketSelector::kRead);
        else
            Ended();
        return 0;
    }
}

void CTCPPort::WatchRead() {
    PLAT_DCHECK_MAIN_THREAD();
    if (IsOpen()) CSocketSelector::Arm(fFd, CSocketSelector::kRead);
}

uint32_t CTCPPort::PendingSendBytes() const {
    if (!IsOpen()) return 0;
    int queued = 0;
    // SIOCOUTQ counts what the kernel still holds and fSend what it has not taken yet, so nothing
    // is counted twice: 3000 queued, with 4096 of 10000 bytes taken, gives 3000 + 5904 = 8904.
    if (ioctl(fFd, SIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
    uint32_t unsent = fSend.InFlight() ? fSend.size - fSend.done : 0;
    return uint32_t(queued) + unsent;
}

void CTCPPort::ConnectReady() {
    CNetAddress local, peer;
    // getpeername fails on a socket that is not connected, so it tells how the connect went;
    // writability alone also comes with a failure.
    if (AddressOf(fFd, false, local) && AddressOf(fFd, true, peer)) {
        fLocalAddr = local;
        fState = kConnected;
    } else {
        // Refused or unreachable after a wait: reported like a failure at once.
        fConnectFailed = true;
        fState = kConnectError;
    }
    fStateEvent->Post();
}

void CTCPPort::Ready(void* self, int operation) {
    auto* port = static_cast<CTCPPort*>(self);
    PLAT_DCHECK(!port->fSend.InCall() && !port->fReceive.InCall());
    if (operation == CSocketSelector::kWrite) {
        if (port->fState == kConnecting)
            port->ConnectReady();
        else if (port->TrySend())
            LHandler::Dispatch(LMessage(CTCPPort_Sent, port, port->Upper()));
        return;
    }
    // Listen leaves a listener at kIdle, so this state sends read readiness to accepting instead
    // of receiving.
    if (port->fState == kIdle) {
        port->fLoop->Lock();
        port->TryAccept();
        port->fLoop->Unlock();
        return;
    }
    bool alive = true;
    // The Read message may lead the owner to delete the port. The destructor then writes false
    // through this pointer, and the local outlives the port.
    port->fAlive = &alive;
    if (port->TryReceive()) LHandler::Dispatch(LMessage(CTCPPort_Read, port, port->Upper()));
    if (!alive) return;  // the owner deleted the port
    port->fAlive = nullptr;
    // Sent even with no receive in flight, which is how an owner that called WatchRead learns to
    // call ReceiveNow.
    LHandler::Dispatch(LMessage(CTCPPort_RcvA, port, port->Upper()));
}

LMessage CTCPPort::Handle(const LMessage& msg) {
    if (fReceive.Completes(msg)) return LMessage(CTCPPort_Read, this, Upper());
    if (fSend.Completes(msg)) return LMessage(CTCPPort_Sent, this, Upper());
    if (msg.Is(LAsyncEvent_Note)) {
        if (msg.sender == fStateEvent) {
            if (fState == kConnected) return LMessage(CTCPPort_Connected, this, Upper());
            // A note left from before the Connect now under way says nothing about it, so it is
            // swallowed.
            if (fState == kConnecting) return LMessage();
            Close();
            return LMessage(CTCPPort_Close, this, Upper());
        }
        if (msg.sender == fAcceptEvent) {
            // Remembers which connection this request is about. If the handler accepts number 5,
            // Accept may at once put number 6 in the slot; should request 5 still come back, 6 !=
            // 5 keeps the new connection open, and its own event offers it.
            fOfferedSerial = fPendingSerial;
            return LMessage(CTCPPort_Request, this, Upper());
        }
    } else if (msg.Is(CTCPPort_Request) && msg.sender == this) {
        // Back from the top of the chain: nobody took the connection.
        if (fPendingFd != -1 && fPendingSerial == fOfferedSerial) DropPendingAndAcceptNext();
        return LMessage();
    }
    return LHandler::Handle(msg);
}
