#include "Orbilume/CSources/Http/HttpServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Common/Internet/CURLU.h"
#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Orbilume/CSources/Http/HttpStatusPage.h"
#include "Orbilume/CSources/Net/CTCPPort.h"
#include "Platform/Foundation/Check.h"

namespace {

constexpr uint32_t kIdleCheckMs = 1000;
// A response is assembled up to about this size before it is written, so that a small file goes
// out in one write, its end included.
constexpr size_t kAssembleBytes = 65536;
// Accepted connections get this send buffer, which also turns off the small-segment delay: the
// last piece of a response must not wait for the client's delayed acknowledgement.
constexpr uint32_t kSendBuffer = 256 * 1024;
// Reads done at once in a row (1 MiB) before a connection yields to the loop, so that a fast client
// cannot hold the main thread; each yield costs a trip through the selector.
constexpr uint32_t kReadsInARow = 64;
// File bytes sent to one connection before the others get a turn.
constexpr size_t kFileBytesInARow = size_t(1) << 20;
// Connections accepted for one accept note; the listener notes the next at once when more wait.
constexpr uint32_t kAcceptsInARow = 64;
// A refused post's body up to this size is read and dropped before the answer.
constexpr int64_t kDrainBytes = 1 << 20;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a request target, query dropped and escapes decoded. False when it does not start
// with '/', an escape is malformed or a control byte (NUL included) results.
bool DecodePath(const std::string& target, std::string& out) {
    out.clear();
    const size_t end = std::min(target.find('?'), target.size());
    if (end == 0 || target[0] != '/') return false;
    for (size_t i = 0; i < end; ++i) {
        uint8_t c = uint8_t(target[i]);
        if (c == '%') {
            if (i + 2 >= end) return false;
            const int hi = HexValue(target[i + 1]), lo = HexValue(target[i + 2]);
            if (hi < 0 || lo < 0) return false;
            c = uint8_t(hi << 4 | lo);
            i += 2;
        }
        if (c < 0x20 || c == 0x7F) return false;
        out.push_back(char(c));
    }
    return true;
}

void AppendHex(std::string& out, uint32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", n);
    out += buf;
}

}  // namespace

HttpServer::HttpServer(LAsyncLoop* loop)
    : LHandler(nullptr),
      fLoop(loop),
      fServiceEvent(new LAsyncEvent(this, loop)),
      fIdleTimer(new LAsyncTimer(this, loop)),
      fHandoverEvent(new LAsyncEvent(this, loop)) {}

HttpServer::~HttpServer() {
    Stop();
    for (const Handover& h : fHandovers) close(h.fd);
    fHandovers.clear();
    fHandoverEvent->Cancel();
    fConnections.clear();
    fListener.reset();
    fIdleTimer->Stop();
}

void HttpServer::UseServerThread() {
    if (!fThread) fThread = std::make_unique<HttpServerThread>(static_cast<HttpServerThread::Owner&>(*this));
}

bool HttpServer::RouteOnThread(const std::string& path, std::unique_ptr<HttpBodySource>* body,
                               std::string& headers, HttpConnection& connection) {
    (void)path;
    (void)body;
    (void)headers;
    (void)connection;
    return false;
}

int HttpServer::Listen(uint16_t port, uint32_t localAddress) {
    PLAT_DCHECK_MAIN_THREAD();
    if (fThread) return ListenOnThread(port, localAddress);
    if (!fListener) fListener = MakeListener();
    const int rc = fListener->Listen(port, fLimits.backlog, 0, localAddress);
    if (rc != CTCPPort::kOk) return rc;
    fPort = fListener->LocalPort();
    fLocalAddress = localAddress;
    return rc;
}

std::unique_ptr<CTCPPort> HttpServer::MakeListener() {
    return std::make_unique<CTCPPort>(this, fLoop);
}

int HttpServer::ListenOnThread(uint16_t port, uint32_t localAddress) {
    if (fListenFd >= 0) return CTCPPort::kOk;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return CTCPPort::kError;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(localAddress);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, fLimits.backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        const int err = errno;
        close(fd);
        return err == EADDRINUSE || err == EADDRNOTAVAIL ? CTCPPort::kAddressInUse : CTCPPort::kError;
    }
    fListenFd = fd;
    fPort = ntohs(a.sin_port);
    fLocalAddress = localAddress;
    // The listener is in the set before the thread starts: the thread's start orders it.
    if (!fThread->Open() || !fThread->Add(fd, nullptr, EPOLLIN) || !fThread->Start()) {
        StopThread();
        return CTCPPort::kError;
    }
    return CTCPPort::kOk;
}

void HttpServer::StopThread() {
    fThread->Stop();
    fThreadConnections.clear();
    fThreadCount.store(0);
    if (fListenFd >= 0) close(fListenFd);
    fListenFd = -1;
    fPort = -1;
}

void HttpServer::Stop() {
    PLAT_DCHECK_MAIN_THREAD();
    if (fThread) {
        StopThread();
        return;
    }
    fPort = -1;
    if (fListener) fListener->Close();
}

void HttpServer::WakeConnections() {
    fServiceEvent->Post();
    if (fThread) fThread->Wake();
}

uint32_t HttpServer::ConnectionCount() const {
    uint32_t n = fThreadCount.load();
    for (const auto& c : fConnections) n += !c->fDead;
    return n;
}

const char* HttpServer::StatusLine(uint8_t status) {
    switch (status) {
        case HttpRequest::kOk:
            return "200 OK.";
        case HttpRequest::kNoContent:
            return "204 No Content.";
        case HttpRequest::kFound:
            return "302 Moved Temporarily.";
        case HttpRequest::kBadRequest:
        case HttpRequest::kBadLength:
            return "400 Bad Request.";
        case HttpRequest::kUnauthorized:
            return "401 Unauthorized.";
        case HttpRequest::kForbidden:
            return "403 Forbidden.";
        case HttpRequest::kNotFound:
            return "404 Not Found.";
        case HttpRequest::kNotImplemented:
            return "501 Not Implemented.";
        case HttpRequest::kUnavailable:
            return "503 Service Unavailable.";
        case HttpRequest::kBadVersion:
            return "505 HTTP Version Not Supported.";
        case HttpRequest::kUriTooLong:
            return "414 URI Too Long.";
        case HttpRequest::kHeadTooLarge:
            return "431 Request Header Fields Too Large.";
        case HttpRequest::kBodyTooLarge:
            return "413 Content Too Large.";
        case HttpRequest::kConflict:
            return "409 Conflict.";
        default:
            return "500 Internal Server Error.";
    }
}

bool HttpServer::Admit(HttpConnection& connection) {
    (void)connection;
    return true;
}

bool HttpServer::CheckAccess(HttpConnection& connection) {
    (void)connection;
    return true;
}

std::unique_ptr<HttpBodyReceiver> HttpServer::BeginPost(HttpConnection& connection,
                                                        HttpPostHandler& handler) {
    if (!CheckAccess(connection)) {
        if (connection.Request().status == HttpRequest::kOk)
            connection.Request().status = HttpRequest::kForbidden;
        return nullptr;
    }
    return handler.Begin(connection.Request().contentType);
}

void HttpServer::Redirect(HttpConnection& connection, const std::string& target) {
    HttpRequest& r = connection.Request();
    r.path = "http://";
    r.path += CURLU::AddrToStr(connection.LocalAddress()).CStr();
    if (fPort >= 0 && fPort != 80) r.path += ":" + std::to_string(fPort);
    r.path += target;
    r.status = HttpRequest::kFound;
}

void HttpServer::CloseConnection(HttpConnection& connection) {
    connection.fClosed = true;
    if (connection.fOnThread) {
        connection.fDead = true;  // deleted, its socket closed, once the thread's batch is done
        return;
    }
    if (connection.fPort) connection.fPort->Disconnect();
}

HttpConnection* HttpServer::OpenDetached() {
    fConnections.push_back(std::make_unique<HttpConnection>(nullptr, fLimits.maxBody));
    return fConnections.back().get();
}

uint32_t HttpServer::Deliver(HttpConnection& c, const uint8_t* bytes, uint32_t length) {
    if (c.Unread() > 0 || c.fClosed) return 0;
    length = std::min(length, HttpConnection::kBufferSize);
    std::copy(bytes, bytes + length, c.fBuffer);
    c.fCount = length;
    c.fIndex = 0;
    Run(c);
    return length;
}

void HttpServer::WriteDone(HttpConnection& c) {
    c.fWriting = false;
    c.fOut.clear();
    Run(c);
}

HttpConnection* HttpServer::Find(const LHandler* port) const {
    for (const auto& c : fConnections)
        if (c && c->fPort.get() == port) return c.get();
    return nullptr;
}

LMessage HttpServer::Handle(const LMessage& msg) {
    if (msg.Is(LHandler_Destructing)) return LMessage();  // our own ports and timers going
    if (fListener && msg.sender == fListener.get()) {
        if (msg.Is(CTCPPort_Request)) return Accept(msg);
        if (msg.Is(CTCPPort_Close) && fPort >= 0)
            (void)fListener->Listen(uint16_t(fPort), fLimits.backlog, 0, fLocalAddress);
        return LMessage();
    }
    if (msg.Is(LAsyncEvent_Note) && msg.sender == fServiceEvent.get()) {
        Service();
        return LMessage();
    }
    if (msg.Is(LAsyncEvent_Note) && msg.sender == fHandoverEvent.get()) {
        TakeHandovers();
        return LMessage();
    }
    if (msg.Is(LAsyncTimer_Expire) && msg.sender == fIdleTimer.get()) {
        fIdleArmed = false;
        CheckIdle(fConnections);
        return LMessage();
    }
    if (msg.sender) {
        if (HttpConnection* c = Find(msg.sender)) {
            if (c->fDead) return LMessage();
            if (msg.Is(CTCPPort_RcvA)) {
                c->fReadsInARow = 0;
                Run(*c);
            } else if (msg.Is(CTCPPort_Sent)) {
                WriteDone(*c);
            } else if (msg.Is(CTCPPort_Close)) {
                // Deleted from the service pass, outside the port's own delivery.
                c->fDead = true;
                c->fClosed = true;
                fServiceEvent->Post();
            }
            return LMessage();
        }
    }
    return LHandler::Handle(msg);
}

bool HttpServer::MayGiveWay(const HttpConnection& c, uint32_t now, uint32_t& since) const {
    if (c.fDead || c.fClosed || c.fOverflow || (!c.fPort && !c.fOnThread)) return false;
    if (c.fPhase == HttpConnection::kAdmit) return false;  // its password is being checked
    if (c.fPhase <= HttpConnection::kHeaders && !c.fWriting) {
        since = c.fWaitSinceMs;
        return true;
    }
    // A body being sent, or an answer being taken, gives way once it has stopped moving; a body
    // also while it comes slower than the floor rate, from its first stallMs on (a trickle that
    // moves every second holds its slot no better than a silent one).
    const bool body = c.fPhase <= HttpConnection::kBody && !c.fWriting;
    since = body ? c.fLastByteMs : c.fWriteMs;
    if (body && c.fPhase == HttpConnection::kBody && now - c.fBodyStartMs >= fLimits.stallMs &&
        c.fTransferred * 1000 < uint64_t(fLimits.bodyMinRate) * (now - c.fBodyStartMs)) {
        since = c.fBodyStartMs;
        return true;
    }
    return now - since >= fLimits.stallMs;
}

HttpConnection* HttpServer::Idlest(const ConnectionList& list, bool ofAddress, uint32_t address) const {
    const uint32_t now = fLoop->Now();
    HttpConnection* idlest = nullptr;
    uint32_t idlestSince = 0;
    for (const auto& c : list) {
        uint32_t since = 0;
        if (!MayGiveWay(*c, now, since)) continue;
        if (ofAddress && c->PeerAddress() != address) continue;
        if (!idlest || int32_t(since - idlestSince) < 0) {
            idlest = c.get();
            idlestSince = since;
        }
    }
    return idlest;
}

LMessage HttpServer::Accept(const LMessage& msg) {
    (void)msg;
    // Everything waiting now, so that clients that reconnect at once cannot keep the queue full.
    for (uint32_t i = 0; i < kAcceptsInARow; ++i) {
        CTCPPort* port = nullptr;
        if (fListener->Accept(this, &port, kSendBuffer) != 0 || !port) break;
        Place(fConnections,
              std::make_unique<HttpConnection>(std::unique_ptr<CTCPPort>(port), fLimits.maxBody));
    }
    return LMessage();
}

void HttpServer::Place(ConnectionList& list, std::unique_ptr<HttpConnection> connection) {
    const uint32_t peer = connection->PeerAddress();
    const uint32_t now = fLoop->Now();
    std::vector<std::pair<uint32_t, uint32_t>> held;  // address, open connections
    auto heldBy = [&](uint32_t address) -> uint32_t& {
        for (auto& h : held)
            if (h.first == address) return h.second;
        return held.emplace_back(address, 0).second;
    };
    uint32_t open = 0, overflow = 0;
    for (const auto& c : list) {
        if (c->fDead || c->fClosed) continue;
        if (c->fOverflow) {
            ++overflow;
            continue;
        }
        ++open;
        ++heldBy(c->PeerAddress());
    }
    const uint32_t fromPeer = heldBy(peer);
    HttpConnection* victim = nullptr;
    bool room = true;
    if (fromPeer >= fLimits.perAddress) {
        victim = Idlest(list, true, peer);
        room = victim != nullptr;
    } else if (open >= fLimits.maxConnections) {
        // The idle connection of the address that holds the most (the idlest among equals) gives
        // way: to an address without one, or to one that holds at least two fewer (so that equal
        // shares stay put rather than take turns).
        const uint32_t least = fromPeer == 0 ? 1 : fromPeer + 2;
        uint32_t most = least, victimSince = 0;
        for (const auto& c : list) {
            uint32_t since = 0;
            if (!MayGiveWay(*c, now, since)) continue;
            const uint32_t n = heldBy(c->PeerAddress());
            if (n < most) continue;
            if (n > most || !victim || int32_t(since - victimSince) < 0) {
                victim = c.get();
                victimSince = since;
            }
            most = n;
        }
        // Nothing idle, and the newcomer's address holds nothing: an answer being taken (which
        // may move, a reader that drains slowly) of the address holding the most, two or more,
        // gives way, the one that moved longest ago. A body being sent is never cut.
        if (!victim && fromPeer == 0) {
            uint32_t answersMost = 2;
            for (const auto& c : list) {
                if (c->fDead || c->fClosed || c->fOverflow || (!c->fPort && !c->fOnThread)) continue;
                if (c->fPhase != HttpConnection::kWriteHead && c->fPhase != HttpConnection::kWriteBody)
                    continue;
                const uint32_t n = heldBy(c->PeerAddress());
                if (n < answersMost) continue;
                if (n > answersMost || !victim || int32_t(c->fWriteMs - victim->fWriteMs) < 0)
                    victim = c.get();
                answersMost = n;
            }
        }
        room = victim != nullptr;
    }
    if (!room) {
        if (overflow >= fLimits.overflow) return;  // the port or socket closes the connection as it goes
        connection->fOverflow = true;
    }
    if (victim) CloseConnection(*victim);
    list.push_back(std::move(connection));
    HttpConnection& c = *list.back();
    c.fLastByteMs = now;
    c.fWaitSinceMs = now;
    if (c.fOnThread) {
        c.fWant = EPOLLIN;
        if (!fThread->Add(c.fFd, &c, c.fWant)) {
            CloseConnection(c);
            return;
        }
        Run(c);
        Interest(c);
        return;
    }
    ArmIdleTimer();
    Run(c);
}

void HttpServer::Service() {
    // Out of the list first: a port's destructor sends a message here. A connection whose pass is
    // on the stack (a nested loop inside a handler) stays until that pass has returned.
    std::vector<std::unique_ptr<HttpConnection>> dead;
    for (auto& c : fConnections)
        if (c->fDead && !c->fRunning) dead.push_back(std::move(c));
    fConnections.erase(std::remove(fConnections.begin(), fConnections.end(), nullptr), fConnections.end());
    dead.clear();
    // Running may close connections, never add or remove them.
    for (size_t i = 0; i < fConnections.size(); ++i) Run(*fConnections[i]);
}

void HttpServer::ArmIdleTimer() {
    if (fIdleArmed) return;
    fIdleArmed = true;
    fIdleTimer->Start(kIdleCheckMs);
}

void HttpServer::CheckIdle(ConnectionList& list) {
    const uint32_t now = fLoop->Now();
    bool any = false;
    for (const auto& c : list) {
        if (c->fDead || c->fClosed || (!c->fPort && !c->fOnThread)) continue;
        any = true;
        if (c->fOverflow && now - c->fWaitSinceMs >= fLimits.overflowMs) {
            CloseConnection(*c);
            continue;
        }
        const bool waitsForClient = c->fPhase <= HttpConnection::kBody && !c->fWriting;
        if (waitsForClient && now - c->fLastByteMs >= fLimits.idleMs) CloseConnection(*c);
        // Whole-request deadlines, whatever the pace of single bytes: the head, then the body's rate.
        else if (c->fPhase <= HttpConnection::kHeaders && c->fReader.Started() &&
                 now - c->fHeadStartMs >= fLimits.headMs)
            CloseConnection(*c);
        else if (c->fPhase == HttpConnection::kBody && !c->fWriting &&
                 now - c->fBodyStartMs >= fLimits.bodyGraceMs &&
                 c->fTransferred * 1000 < uint64_t(fLimits.bodyMinRate) * (now - c->fBodyStartMs))
            CloseConnection(*c);
        // A response that makes no progress: a client that stops reading never takes the write in
        // flight, a body source may never become ready.
        else if (c->fPhase >= HttpConnection::kWriteHead && now - c->fWriteMs >= fLimits.writeMs)
            CloseConnection(*c);
    }
    if (any && &list == &fConnections) ArmIdleTimer();
}

bool HttpServer::Refill(HttpConnection& c) {
    if (!c.fPending.empty()) {
        // What the server thread read before it handed the connection over comes first.
        const uint32_t n = uint32_t(std::min<size_t>(c.fPending.size(), HttpConnection::kBufferSize));
        std::memcpy(c.fBuffer, c.fPending.data(), n);
        c.fPending.erase(0, n);
        c.fCount = n;
        c.fIndex = 0;
        c.fLastByteMs = Now(c);
        return true;
    }
    if (c.fOnThread) return ReceiveOnThread(c);
    if (!c.fPort) return false;
    // The one receive path: reads happen only here, at once, into the emptied buffer; nothing
    // completes later into a buffer whose bytes are not yet taken.
    if (c.fReadsInARow >= kReadsInARow) {
        // A fast client yields the main thread: its next bytes come as any read does, through the
        // port's read watch ("CTCPPort_RcvA"), in turn with the other sockets.
        c.fReadsInARow = 0;
        fLoop->Lock();
        c.fPort->WatchRead();
        fLoop->Unlock();
        return false;
    }
    bool got = false;
    fLoop->Lock();
    if (c.fPort->IsOpen()) {
        ++c.fReadsInARow;
        // Nothing waiting: the port arms its read watch and "CTCPPort_RcvA" follows.
        const uint32_t n = c.fPort->ReceiveNow(c.fBuffer, HttpConnection::kBufferSize);
        c.fCount = n;
        c.fIndex = 0;
        got = n > 0;
        if (got) c.fLastByteMs = Now(c);
    }
    fLoop->Unlock();
    return got;
}

void HttpServer::Write(HttpConnection& c) {
    c.fWriting = true;
    if (c.fOnThread) {
        c.fSent = 0;
        SendOnThread(c);
        return;
    }
    if (!c.fPort) return;
    c.fWriteMs = Now(c);
    fLoop->Lock();
    if (c.fPort->CanSend()) c.fPort->Send(c.fOut.data(), uint32_t(c.fOut.size()));
    fLoop->Unlock();
}

void HttpServer::Run(HttpConnection& c) {
    if (c.fRunning) {
        c.fRunAgain = true;
        return;
    }
    c.fRunning = true;
    do {
        c.fRunAgain = false;
        Step(c);
    } while (c.fRunAgain && !c.fClosed);
    c.fRunning = false;
    // Asked to close from a nested loop while its own pass still held it: deleted now.
    if (c.fDead && !c.fOnThread) fServiceEvent->Post();
}

void HttpServer::Step(HttpConnection& c) {
    while (!c.fClosed) {
        switch (c.fPhase) {
            case HttpConnection::kRequestLine:
            case HttpConnection::kHeaders: {
                if (c.fIndex >= c.fCount && !Refill(c)) return;
                if (!c.fReader.Started()) c.fHeadStartMs = Now(c);
                const uint8_t* bytes = c.fBuffer + c.fIndex;
                uint32_t taken = 0;
                const int result = c.fReader.Feed(bytes, c.fCount - c.fIndex, taken);
                if (c.fOnThread) c.fRaw.append(reinterpret_cast<const char*>(bytes), taken);
                c.fIndex += taken;
                if (result == HttpRequestReader::kHeadDone)
                    HeadDone(c);
                else
                    c.fPhase = c.fReader.Phase();
                break;
            }
            case HttpConnection::kContinue:
                if (c.fWriting) return;
                c.fPhase = HttpConnection::kBody;
                c.fOut = "HTTP/1.1 100 Continue.\r\n\r\n";  // one write: only one may be in flight
                Write(c);
                break;
            case HttpConnection::kBody:
                if (!ReadBody(c)) return;
                c.fPhase = HttpConnection::kWriteHead;
                c.fWriteMs = Now(c);
                EndBody(c);
                break;
            case HttpConnection::kWriteHead:
                if (c.fWriting) return;
                if (!PrepareBody(c)) return;
                AddStatusPage(c);
                c.fOut.clear();
                WriteHead(c);
                c.fPhase = HttpConnection::kWriteBody;
                c.fTransferred = 0;
                // A file sent from its descriptor goes with the head's write.
                c.fBodyDone = !c.fBody || c.fSendFile;
                break;
            case HttpConnection::kAdmit:
                if (c.fOnThread) {
                    if (!DispatchOnThread(c)) {
                        HandOver(c);
                        return;
                    }
                    break;
                }
                if (!Admit(c)) return;
                Admitted(c);
                break;
            case HttpConnection::kWriteBody:
                if (c.fWriting) return;
                if (!c.fBodyDone) PumpBody(c);
                if (!c.fOut.empty() || c.fFileLeft > 0) {
                    Write(c);
                    break;
                }
                if (!c.fBodyDone) return;  // the source is not ready
                FinishResponse(c);
                break;
        }
    }
}

void HttpServer::HeadDone(HttpConnection& c) {
    c.fWriteMs = Now(c);  // an admission that never ends is closed as a stalled answer
    if (c.fOverflow) RefuseBusy(c);
    if (c.Request().status == HttpRequest::kOk) {
        c.fPhase = HttpConnection::kAdmit;
        return;
    }
    Admitted(c);
}

void HttpServer::RefuseBusy(HttpConnection& c) {
    HttpRequest& r = c.Request();
    if (r.status != HttpRequest::kOk) return;
    r.status = HttpRequest::kUnavailable;
    // Its body, if any, is not read: the client is told before it sends one it was asked for.
    r.Set(HttpRequest::kClose);
    r.extraHeaders += "Retry-After: 1\r\nContent-Type: text/html; charset=utf-8\r\n";
    SetAnswerBody(
        c, std::make_unique<HttpMemoryBody>(
               "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" "
               "content=\"1\"><title>Busy</title></head>\r\n<body><p>The panel has more connections than it "
               "serves at once. Trying again in a second&hellip;</p></body></html>\r\n"));
}

void HttpServer::SetAnswerBody(HttpConnection& connection, std::unique_ptr<HttpBodySource> body) {
    if (connection.Request().method != HttpRequest::kHead) connection.fBody = std::move(body);
}

void HttpServer::AddStatusPage(HttpConnection& c) {
    HttpRequest& r = c.Request();
    if (c.fBody || r.method == HttpRequest::kHead || r.status == HttpRequest::kOk ||
        r.status == HttpRequest::kNoContent || r.status == HttpRequest::kFound)
        return;
    // The page's own type in place of the one meant for the body that was not given.
    std::string kept;
    for (size_t at = 0; at < r.extraHeaders.size();) {
        size_t end = r.extraHeaders.find("\r\n", at);
        end = end == std::string::npos ? r.extraHeaders.size() : end + 2;
        static constexpr std::string_view kType = "content-type:";
        bool type = end - at >= kType.size();
        for (size_t i = 0; type && i < kType.size(); ++i)
            type = char(std::tolower(static_cast<unsigned char>(r.extraHeaders[at + i]))) == kType[i];
        if (!type) kept.append(r.extraHeaders, at, end - at);
        at = end;
    }
    r.extraHeaders = kept + "Content-Type: text/html; charset=utf-8\r\n";
    if (r.extraHeaders.find("Cache-Control:") == std::string::npos)
        r.extraHeaders += "Cache-Control: no-cache, no-store, must-revalidate\r\n";
    auto page = std::make_unique<HttpMemoryBody>(HttpStatusPage(r.status, r.why));
    c.fResponseLength = page->Length();
    c.fBody = std::move(page);
}

void HttpServer::Admitted(HttpConnection& c) {
    HttpRequest& r = c.Request();
    if (r.status == HttpRequest::kOk) Dispatch(c);
    if (r.status == HttpRequest::kOk && r.method == HttpRequest::kPost) {
        const bool expect = r.Has(HttpRequest::kHttp11) && r.Has(HttpRequest::kExpect100);
        c.fPhase = expect ? HttpConnection::kContinue : HttpConnection::kBody;
        c.fBodyStartMs = Now(c);
        return;
    }
    // A body left in the stream would be read as the next request.
    if (r.contentLength > 0) r.Set(HttpRequest::kClose);
    // A refused post's body, when small and not held back for a 100 Continue, is read and dropped
    // first: a close with bytes unread resets the connection, and the client could lose the answer.
    if (r.method == HttpRequest::kPost && r.contentLength > 0 && r.contentLength <= kDrainBytes &&
        r.status != HttpRequest::kBodyTooLarge && !r.Has(HttpRequest::kExpect100)) {
        c.fPhase = HttpConnection::kBody;
        c.fBodyStartMs = Now(c);
        return;
    }
    c.fPhase = HttpConnection::kWriteHead;
    c.fWriteMs = Now(c);
}

void HttpServer::Dispatch(HttpConnection& c) {
    if (c.Request().method == HttpRequest::kPost)
        DispatchPost(c);
    else
        DispatchGet(c);
}

void HttpServer::DispatchGet(HttpConnection& c) {
    HttpRequest& r = c.Request();
    std::string path;
    if (!DecodePath(r.path, path)) {
        r.status = HttpRequest::kNotFound;
        return;
    }
    if (path == "/") {
        Redirect(c, "/index.html");
        return;
    }
    std::unique_ptr<HttpBodySource> body;
    std::string headers;
    if (!Route(path, &body, headers, c)) {
        if (r.status == HttpRequest::kOk) r.status = HttpRequest::kNotFound;
        return;
    }
    r.extraHeaders += headers;
    if (r.status != HttpRequest::kOk) return;
    if (!body) {
        r.status = HttpRequest::kUnavailable;
        return;
    }
    c.fBody = std::move(body);
}

void HttpServer::DispatchPost(HttpConnection& c) {
    HttpRequest& r = c.Request();
    if (r.contentLength < 0) {
        r.Fail(HttpRequest::kBadLength);
        return;
    }
    HttpPostHandler* handler = nullptr;
    const std::string path = r.path.substr(0, r.path.find('?'));  // a query may carry a token
    for (HttpPostHandler* h : fHandlers)
        if (h->Path() == path) handler = h;
    if (!handler) {
        r.status = HttpRequest::kNotFound;
        return;
    }
    c.fReceiver = BeginPost(c, *handler);
    if (c.fReceiver)
        c.fHandler = handler;
    else if (r.status == HttpRequest::kOk)
        r.status = HttpRequest::kServerError;
}

bool HttpServer::ReadBody(HttpConnection& c) {
    const uint64_t length = uint64_t(c.Request().contentLength);
    while (c.fTransferred < length) {
        if (c.fIndex >= c.fCount && !Refill(c)) return false;
        const uint32_t n = uint32_t(std::min<uint64_t>(c.fCount - c.fIndex, length - c.fTransferred));
        if (c.fReceiver) c.fHandler->Feed(*c.fReceiver, c.fBuffer + c.fIndex, n);
        c.fIndex += n;
        c.fTransferred += n;
    }
    return true;
}

void HttpServer::EndBody(HttpConnection& c) {
    HttpRequest& r = c.Request();
    std::string redirect;
    std::unique_ptr<HttpBodySource> body;
    if (c.fReceiver) {
        c.fHandler->Finish(*c.fReceiver, redirect);
        body = c.fHandler->ResponseBody(*c.fReceiver);
        if (body) r.extraHeaders += c.fHandler->ResponseHeaders(*c.fReceiver);
        if (r.status == HttpRequest::kOk) r.status = c.fHandler->Status(*c.fReceiver);
        c.fReceiver.reset();
    }
    if (r.status != HttpRequest::kOk && !body) return;  // a handler's error may carry a body
    if (body) {
        c.fResponseLength = body->Length();
        c.fBody = std::move(body);
    } else if (!redirect.empty()) {
        Redirect(c, redirect);
    } else {
        r.status = HttpRequest::kNoContent;
    }
}

bool HttpServer::PrepareBody(HttpConnection& c) {
    if (!c.fBody || c.fResponseLength >= 0) return true;
    HttpRequest& r = c.Request();
    switch (c.fBody->Prepare()) {
        case HttpBodySource::kWait:
            return false;
        case HttpBodySource::kFail:
            c.fBody.reset();
            r.status = HttpRequest::kUnavailable;
            return true;
        case HttpBodySource::kReady:
            break;
    }
    c.fResponseLength = c.fBody->Length();
    // The server thread sends a file from its descriptor, as long as it was when opened.
    uint64_t size = 0;
    if (c.fOnThread && c.fResponseLength < 0 && c.fBody->File(&size) >= 0) {
        c.fResponseLength = int64_t(size);
        c.fSendFile = r.method != HttpRequest::kHead;
        c.fFileOffset = 0;
        c.fFileLeft = c.fSendFile ? size : 0;
    }
    // HEAD gets the GET's headers and no body.
    if (r.method == HttpRequest::kHead) c.fBody.reset();
    return true;
}

void HttpServer::WriteHead(HttpConnection& c) {
    HttpRequest& r = c.Request();
    if (r.Has(HttpRequest::kSimple)) return;
    std::string& out = c.fOut;
    out += "HTTP/1.1 ";
    out += StatusLine(r.status);
    if (r.status == HttpRequest::kFound && !r.path.empty()) {
        out += "\r\nLocation: ";
        out += r.path;
    }
    out += "\r\n";
    out += fCommonHeaders;
    out += r.extraHeaders;
    r.extraHeaders.clear();
    if (r.Has(HttpRequest::kHttp11)) {
        if (r.Has(HttpRequest::kClose)) {
            out += "Connection: close\r\n";
        } else if (r.status == HttpRequest::kOk && c.fResponseLength < 0) {
            out += "Transfer-Encoding: chunked\r\n";
            r.Set(HttpRequest::kChunked);
        } else {
            out += "Content-Length:";
            out += std::to_string(r.status == HttpRequest::kOk || c.fBody ? c.fResponseLength : 0);
            out += "\r\n";
        }
    }
    out += "\r\n";
}

void HttpServer::PumpBody(HttpConnection& c) {
    HttpRequest& r = c.Request();
    const bool chunked = r.Has(HttpRequest::kChunked);
    while (!c.fBodyDone && c.fOut.size() < kAssembleBytes) {
        const uint8_t* piece = nullptr;
        int32_t n = c.fBody->NextChunk(&piece);
        if (n < 0) return;
        // A source longer than the length it announced is cut there.
        if (n > 0 && c.fResponseLength >= 0)
            n = int32_t(std::min<uint64_t>(uint64_t(n), uint64_t(c.fResponseLength) - c.fTransferred));
        if (n == 0) {
            c.fBody.reset();
            c.fBodyDone = true;
            if (chunked) c.fOut += c.fTransferred > 0 ? "\r\n0\r\n\r\n" : "0\r\n\r\n";
            // Fewer bytes than announced: only a close tells the client.
            if (c.fResponseLength >= 0 && c.fTransferred != uint64_t(c.fResponseLength))
                r.Set(HttpRequest::kClose);
            return;
        }
        if (chunked) {
            if (c.fTransferred > 0) c.fOut += "\r\n";
            AppendHex(c.fOut, uint32_t(n));
            c.fOut += "\r\n";
        }
        c.fOut.append(reinterpret_cast<const char*>(piece), size_t(n));
        c.fTransferred += uint32_t(n);
    }
}

void HttpServer::FinishResponse(HttpConnection& c) {
    const HttpRequest& r = c.Request();
    const bool keep = r.Has(HttpRequest::kHttp11) && !r.Has(HttpRequest::kClose);
    c.fBody.reset();
    c.fReceiver.reset();
    c.fHandler = nullptr;
    if (!keep) {
        CloseConnection(c);
        return;
    }
    c.fReader.Reset();
    c.fRaw.clear();
    c.fAnswered = c.fOnThread;
    c.fPhase = HttpConnection::kRequestLine;
    c.fLastByteMs = Now(c);  // the next request is awaited from now on
    c.fWaitSinceMs = c.fLastByteMs;
    c.fResponseLength = -1;
    c.fTransferred = 0;
    c.fBodyDone = false;
    c.fSendFile = false;
}

bool HttpServer::DispatchOnThread(HttpConnection& c) {
    HttpRequest& r = c.Request();
    if (r.status == HttpRequest::kOk) {
        if (r.method == HttpRequest::kPost) return false;
        std::string path;
        if (!DecodePath(r.path, path)) {
            r.status = HttpRequest::kNotFound;
        } else if (path == "/") {
            Redirect(c, "/index.html");
        } else {
            std::unique_ptr<HttpBodySource> body;
            std::string headers;
            if (!RouteOnThread(path, &body, headers, c)) return false;
            if (r.extraHeaders.empty())
                r.extraHeaders.swap(headers);
            else
                r.extraHeaders += headers;
            if (r.status == HttpRequest::kOk && !body) r.status = HttpRequest::kNotFound;
            if (r.status == HttpRequest::kOk) c.fBody = std::move(body);
        }
    }
    c.fPhase = HttpConnection::kWriteHead;
    c.fWriteMs = Now(c);
    if (r.contentLength > 0) r.Set(HttpRequest::kClose);
    return true;
}

void HttpServer::HandOver(HttpConnection& c) {
    fThread->Remove(c.fFd);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const uint16_t peerPort =
        getpeername(c.fFd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 ? ntohs(peer.sin_port) : 0;
    Handover h{c.fFd, c.fPeer, peerPort, std::move(c.fRaw)};
    h.bytes.append(reinterpret_cast<const char*>(c.fBuffer + c.fIndex), c.fCount - c.fIndex);
    c.fFd = -1;
    c.fClosed = true;
    c.fDead = true;
    {
        std::lock_guard<std::mutex> lock(fHandoverMutex);
        fHandovers.push_back(std::move(h));
    }
    fHandoverEvent->Post();
}

void HttpServer::TakeHandovers() {
    std::vector<Handover> taken;
    {
        std::lock_guard<std::mutex> lock(fHandoverMutex);
        taken.swap(fHandovers);
    }
    for (Handover& h : taken) {
        auto port = std::make_unique<CTCPPort>(this, fLoop);
        port->Adopt(h.fd, CNetAddress::IPv4(h.peer, h.peerPort), kSendBuffer);
        auto c = std::make_unique<HttpConnection>(std::move(port), fLimits.maxBody);
        c->fPending = std::move(h.bytes);
        Place(fConnections, std::move(c));
    }
}

void HttpServer::AcceptOnThread() {
    for (uint32_t i = 0; i < kAcceptsInARow; ++i) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd =
            accept4(fListenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
        if (fd < 0) return;
        int size = int(kSendBuffer), one = 1;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in local{};
        len = sizeof local;
        const uint32_t localAddress = getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0
                                          ? ntohl(local.sin_addr.s_addr)
                                          : 0;
        Place(fThreadConnections, std::make_unique<HttpConnection>(fd, ntohl(peer.sin_addr.s_addr),
                                                                   localAddress, fLimits.maxBody));
    }
}

bool HttpServer::ReceiveOnThread(HttpConnection& c) {
    if (c.fFd < 0) return false;
    if (c.fAnswered) {
        // Just answered: the next request is most often not there yet, and epoll says when it is.
        c.fAnswered = false;
        return false;
    }
    if (c.fReadsInARow >= kReadsInARow) {
        // A fast client waits for the next readiness, in turn with the other sockets.
        c.fReadsInARow = 0;
        return false;
    }
    ++c.fReadsInARow;
    for (;;) {
        const ssize_t n = recv(c.fFd, c.fBuffer, HttpConnection::kBufferSize, 0);
        if (n > 0) {
            c.fCount = uint32_t(n);
            c.fIndex = 0;
            c.fLastByteMs = Now(c);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) CloseConnection(c);
        c.fReadsInARow = 0;
        return false;
    }
}

void HttpServer::SendOnThread(HttpConnection& c) {
    // The head waits for the file's first bytes, so both leave in the same segments.
    const int more = c.fFileLeft > 0 ? MSG_MORE : 0;
    while (c.fSent < c.fOut.size()) {
        const ssize_t n = send(c.fFd, c.fOut.data() + c.fSent, c.fOut.size() - c.fSent, MSG_NOSIGNAL | more);
        if (n > 0) {
            c.fSent += size_t(n);
            c.fWriteMs = Now(c);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // room is waited for
        CloseConnection(c);
        return;
    }
    if (c.fFileLeft > 0 && !SendFileOnThread(c)) return;
    c.fWriting = false;
    c.fOut.clear();
    c.fSent = 0;
}

bool HttpServer::SendFileOnThread(HttpConnection& c) {
    uint64_t size = 0;
    const int file = c.fBody ? c.fBody->File(&size) : -1;
    size_t sent = 0;
    while (c.fFileLeft > 0) {
        if (file < 0) {
            CloseConnection(c);
            return false;
        }
        if (sent >= kFileBytesInARow) return false;  // epoll calls again while there is room
        off_t offset = off_t(c.fFileOffset);
        const ssize_t n =
            sendfile(c.fFd, file, &offset, size_t(std::min<uint64_t>(c.fFileLeft, kFileBytesInARow)));
        if (n > 0) {
            c.fFileOffset = int64_t(offset);
            c.fFileLeft -= uint64_t(n);
            c.fTransferred += uint64_t(n);
            c.fWriteMs = Now(c);
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;  // room is waited for
        if (n < 0 && errno == EPIPE) {
            // Its SIGPIPE waits, blocked on this thread (HttpServerThread): taken, so none stays.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now{};
            (void)sigtimedwait(&pipe, nullptr, &now);
        }
        if (n == 0) {
            // The file shrank: fewer bytes than announced, which only a close tells the client.
            c.fFileLeft = 0;
            c.Request().Set(HttpRequest::kClose);
            return true;
        }
        CloseConnection(c);
        return false;
    }
    return true;
}

void HttpServer::Interest(HttpConnection& c) {
    if (c.fDead) return;
    uint32_t want = 0;
    if (c.fWriting)
        want = EPOLLOUT;
    else if (c.fPhase <= HttpConnection::kBody)
        want = EPOLLIN;
    if (want == c.fWant) return;
    c.fWant = want;
    fThread->Change(c.fFd, &c, want);
}

uint32_t HttpServer::Now(const HttpConnection& c) const {
    return c.fOnThread ? fThreadNow : fLoop->Now();
}

void HttpServer::Begin() {
    fThreadNow = fLoop->Now();
}

void HttpServer::Ready(void* tag, uint32_t events) {
    if (!tag) {
        AcceptOnThread();
        return;
    }
    HttpConnection& c = *static_cast<HttpConnection*>(tag);
    if (c.fDead) return;  // closed earlier in this batch
    if (events & EPOLLERR) {
        CloseConnection(c);
        return;
    }
    if (c.fWriting) SendOnThread(c);
    if (events & EPOLLIN) c.fReadsInARow = 0;
    if (!c.fDead && !c.fWriting) Run(c);
    // A hang-up with nothing left to read or write.
    if (!c.fDead && (events & EPOLLHUP) && c.fWant == 0) CloseConnection(c);
    Interest(c);
}

void HttpServer::Settle() {
    std::erase_if(fThreadConnections, [this](const std::unique_ptr<HttpConnection>& c) {
        if (!c->fDead) return false;
        // Out of the epoll set before its socket closes: a child forked meanwhile holds the socket
        // open, and epoll would go on reporting it with this connection's freed address.
        if (c->fFd >= 0) fThread->Remove(c->fFd);
        return true;
    });
    fThreadCount.store(uint32_t(fThreadConnections.size()));
}

void HttpServer::Woken() {
    for (size_t i = 0; i < fThreadConnections.size(); ++i) {
        HttpConnection& c = *fThreadConnections[i];
        if (c.fDead || c.fWriting) continue;
        Run(c);
        Interest(c);
    }
}

void HttpServer::Tick() {
    CheckIdle(fThreadConnections);
    TickOnThread();
}
