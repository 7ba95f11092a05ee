#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Orbilume/CSources/Http/HttpBodySource.h"
#include "Orbilume/CSources/Http/HttpPostHandler.h"
#include "Orbilume/CSources/Http/HttpRequestReader.h"

class CTCPPort;

// One accepted connection of an HttpServer: its port (or, on the server thread, its socket), the
// 16 KiB receive buffer, the request being read and the response being written (one write in
// flight). A connection is run by one thread: the main thread (a port), or the server thread (a
// socket) until a request needs the main thread, when its socket and the bytes read so far move
// to a new main-thread connection. One without either is fed and drained by hand (tests, fuzz target).
class HttpConnection {
public:
    static constexpr uint32_t kBufferSize = 16384;
    // kAdmit (last, so the order of the others keeps meaning "waits for the client" up to kBody):
    // the head was read and the server's admission check (HttpServer::Admit) is still under way.
    enum Phase : uint8_t { kRequestLine, kHeaders, kContinue, kBody, kWriteHead, kWriteBody, kAdmit };

    HttpConnection(std::unique_ptr<CTCPPort> port, uint64_t maxBody);
    // A socket of the server thread (closed with the connection) and its addresses (host order).
    HttpConnection(int fd, uint32_t peer, uint32_t local, uint64_t maxBody);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    CTCPPort* Port() const { return fPort.get(); }
    const HttpRequest& Request() const { return fReader.Request(); }
    HttpRequest& Request() { return fReader.Request(); }
    uint8_t Phase() const { return fPhase; }
    bool IsClosed() const { return fClosed; }
    // Local and peer IPv4 addresses in host order (0 without a port).
    uint32_t LocalAddress() const;
    uint32_t PeerAddress() const;

    // Unread bytes of the receive buffer.
    uint32_t Unread() const { return fCount - fIndex; }
    // The bytes of the write in flight (a connection without a port keeps them until
    // HttpServer::WriteDone).
    bool IsWriting() const { return fWriting; }
    const std::string& Output() const { return fOut; }

private:
    friend class HttpServer;

    std::unique_ptr<CTCPPort> fPort;
    HttpRequestReader fReader;
    std::unique_ptr<HttpBodySource> fBody;
    std::unique_ptr<HttpBodyReceiver> fReceiver;
    HttpPostHandler* fHandler = nullptr;  // of the receiver
    std::string fOut;                     // the bytes of the write in flight, or being assembled
    int64_t fResponseLength = -1;         // of the response body, -1 unknown
    uint64_t fTransferred = 0;
    uint32_t fCount = 0;
    uint32_t fIndex = 0;
    uint32_t fLastByteMs = 0;   // loop time of the last received bytes
    uint32_t fWaitSinceMs = 0;  // loop time the current request was first awaited
    uint32_t fHeadStartMs = 0;  // loop time of the current request's first byte
    uint32_t fBodyStartMs = 0;  // loop time the request body began to be read
    uint32_t fWriteMs = 0;      // loop time the response last made progress (head due, a write started)
    uint32_t fReadsInARow = 0;
    uint8_t fPhase = kRequestLine;
    bool fBodyDone = false;
    bool fWriting = false;
    bool fClosed = false;  // CloseConnection was called
    // Taken beyond the connection limits only to be told "503" (busy, try again) and closed.
    bool fOverflow = false;
    bool fDead = false;  // the port ended; deleted by the server's next service pass
    // Run is on the stack for it: a handler may run a nested loop (a message, a menu) whose events
    // reach this connection again; they only ask the running pass for another turn.
    bool fRunning = false;
    bool fRunAgain = false;
    // Server thread: the socket, its epoll interest, the part of fOut sent so far, and every byte
    // of the current request read so far (what the main thread reads again after a hand-over).
    bool fOnThread = false;
    bool fAnswered = false;  // a response was just completed: the next read waits for epoll
    int fFd = -1;
    uint32_t fWant = 0;
    size_t fSent = 0;
    // A file body sent from its descriptor after the head: where the next byte comes from and
    // how many of the size it had when opened are still to go.
    bool fSendFile = false;
    int64_t fFileOffset = 0;
    uint64_t fFileLeft = 0;
    uint32_t fPeer = 0;
    uint32_t fLocal = 0;
    std::string fRaw;
    // Main thread: bytes the server thread read before the hand-over, taken before the port's.
    std::string fPending;
    uint8_t fBuffer[kBufferSize];
};
