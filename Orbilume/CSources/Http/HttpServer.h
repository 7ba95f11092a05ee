#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/LHandler.h"
#include "Orbilume/CSources/Http/HttpBodySource.h"
#include "Orbilume/CSources/Http/HttpConnection.h"
#include "Orbilume/CSources/Http/HttpPostHandler.h"
#include "Orbilume/CSources/Http/HttpServerThread.h"

class CTCPPort;
class LAsyncEvent;
class LAsyncLoop;
class LAsyncTimer;

// A small HTTP/1.1 server on one TCP port: GET, HEAD and POST, persistent connections for 1.1
// clients, chunked responses of unknown length, the interim 100 (Continue) response, Basic
// credentials and "/" redirected to "/index.html". A derived class supplies the bodies (Route),
// the access check and the POST handlers (registered by path, owned by it). Connections are
// bounded in number, in request size and in idle time. Its public calls are the main thread's:
// port messages, the idle timer and the service event arrive there. A derived class that calls
// UseServerThread has its sockets served on a thread of its own instead: requests that
// RouteOnThread answers are answered there, all others (and every POST) are handed to the main
// thread with their connection, which the main thread then serves as one of its own.
class HttpServer : public LHandler, private HttpServerThread::Owner {
public:
    struct Limits {
        uint64_t maxBody = uint64_t(1) << 30;  // largest POST body; more is answered 413 unread
        uint32_t idleMs = 30000;               // a connection waiting this long for request bytes is closed
        uint32_t headMs = 10000;  // a request line and headers not complete this long after their first byte
        uint32_t bodyGraceMs = 10000;  // then a body must have come at bodyMinRate since it began
        uint32_t bodyMinRate = 1024;   // bytes per second
        uint32_t writeMs = 30000;      // a connection whose write makes no progress this long is closed
        // At most perAddress connections of one client address (half the slots, so that a client
        // with many keep-alive connections is not cut): a new one takes the slot of that
        // address's connection that has been idle longest. At maxConnections a new client takes
        // the slot of the idlest connection of the address that holds the most, when its own
        // address holds none or at least two fewer. Idle: waiting for a request, or a body or an
        // answer that has made no progress for stallMs (a client that stops reading), or a body
        // that has come slower than bodyMinRate since it began, once stallMs have passed. With none
        // idle, a client of an address holding none takes the slot of the answer (even one that
        // moves) of the address holding the most, two or more, that moved longest ago, so a new
        // address finds one; a body being sent is never cut. A client that
        // finds no slot is answered 503 (try again) and closed; at most overflow such at once,
        // each for at most overflowMs, beyond which a new client is closed at once.
        uint32_t maxConnections = 64;
        uint32_t perAddress = 32;
        uint32_t stallMs = 1000;
        uint32_t overflow = 64;
        uint32_t overflowMs = 3000;
        // Every waiting connection is taken at each accept; the queue holds what clients that
        // reconnect at once can throw at it, so a new client's connection is never dropped there.
        int backlog = 1024;
    };

    explicit HttpServer(LAsyncLoop* loop);
    ~HttpServer() override;

    // The port's result: 0 ok, 2 error, 3 address in use. Binds the wildcard unless a local IPv4
    // address (host order) is given; port 0 lets the kernel choose (see Port()).
    [[nodiscard]] int Listen(uint16_t port, uint32_t localAddress = 0);
    // Stops listening; with a server thread, the thread is stopped and joined and its connections
    // closed (a derived class that routes on the thread calls it first in its destructor).
    void Stop();
    // The listening port, -1 when not listening.
    int Port() const { return fPort; }

    void SetLimits(const Limits& limits) { fLimits = limits; }
    const Limits& GetLimits() const { return fLimits; }
    // Borrowed: the handler outlives the server's use of it.
    void AddPostHandler(HttpPostHandler* handler) { fHandlers.push_back(handler); }
    // Any thread: runs every connection again soon (a body source that answered "not ready" has data now).
    void WakeConnections();
    uint32_t ConnectionCount() const;

    LMessage Handle(const LMessage& msg) override;

    // Driving a connection without a socket (tests, the fuzz target): bytes are delivered into its
    // buffer once the previous ones are read, and each write is completed by hand.
    HttpConnection* OpenDetached();
    // Copies up to the buffer size when nothing is unread and runs the connection; the bytes taken.
    uint32_t Deliver(HttpConnection& connection, const uint8_t* bytes, uint32_t length);
    void WriteDone(HttpConnection& connection);
    void Run(HttpConnection& connection);

    static const char* StatusLine(uint8_t status);

protected:
    // Before Listen: the sockets are served on a thread of the server's own.
    void UseServerThread();
    // Server thread: answers a GET or HEAD there when it needs nothing of the main thread (a file,
    // a refusal by a check on the request alone), as Route does; false hands it to the main thread,
    // where Admit and Route follow. It may only read what is constant while the server listens or
    // guarded by a lock of the derived class. The base answers nothing.
    virtual bool RouteOnThread(const std::string& path, std::unique_ptr<HttpBodySource>* body,
                               std::string& headers, HttpConnection& connection);
    // Server thread, about once a second (with the idle check). The base does nothing.
    virtual void TickOnThread() {}
    // The body for a decoded path of a GET or HEAD (body is never null), extra response headers
    // (each ending in CR LF). False when the path names nothing (404 unless a status was set).
    virtual bool Route(const std::string& path, std::unique_ptr<HttpBodySource>* body, std::string& headers,
                       HttpConnection& connection) = 0;
    // Whether the client may have what it asked for; a refusal sets the status (e.g. 401 with its
    // header). Called by Route implementations and BeginPost. The base allows everything.
    virtual bool CheckAccess(HttpConnection& connection);
    // The access check, then the handler's Begin with the request's content type.
    virtual std::unique_ptr<HttpBodyReceiver> BeginPost(HttpConnection& connection, HttpPostHandler& handler);
    // Whether a request whose head was read may be dispatched now; false keeps it waiting until
    // WakeConnections, when it is asked again. A refusal sets the status. The base admits all.
    virtual bool Admit(HttpConnection& connection);
    // Headers (each ending in CR LF) written into every response head.
    void SetCommonHeaders(std::string headers) { fCommonHeaders = std::move(headers); }
    // The body of the answer, also of one with an error status (a page that says why); none for a
    // HEAD. An error answered without one gets the status page (HttpStatusPage) with the request's why.
    static void SetAnswerBody(HttpConnection& connection, std::unique_ptr<HttpBodySource> body);
    // Answers with a redirect to the target path on this server.
    void Redirect(HttpConnection& connection, const std::string& target);
    void CloseConnection(HttpConnection& connection);
    // The listening port Listen opens (the fuzz target gives one without a socket).
    virtual std::unique_ptr<CTCPPort> MakeListener();

private:
    using ConnectionList = std::vector<std::unique_ptr<HttpConnection>>;
    // A socket the server thread hands to the main thread with the bytes it has read.
    struct Handover {
        int fd;
        uint32_t peer;
        uint16_t peerPort;
        std::string bytes;
    };

    LMessage Accept(const LMessage& msg);
    // Keeps a newly accepted connection in the list when the limits leave it a slot (making one
    // if needed), and runs it.
    void Place(ConnectionList& list, std::unique_ptr<HttpConnection> connection);
    int ListenOnThread(uint16_t port, uint32_t localAddress);
    void StopThread();
    // Server thread (HttpServerThread::Owner).
    void Begin() override;
    void Ready(void* tag, uint32_t events) override;
    void Settle() override;
    void Woken() override;
    void Tick() override;
    void AcceptOnThread();
    // The loop time for a connection's stamps: on the server thread, read once each time its wait returns.
    uint32_t Now(const HttpConnection& c) const;
    bool ReceiveOnThread(HttpConnection& c);
    void SendOnThread(HttpConnection& c);
    // The rest of a file body from its descriptor: true when it is all sent.
    bool SendFileOnThread(HttpConnection& c);
    // The epoll interest the connection's phase asks for.
    void Interest(HttpConnection& c);
    // Answers the request on the server thread when RouteOnThread does; false: hand it over.
    bool DispatchOnThread(HttpConnection& c);
    void HandOver(HttpConnection& c);
    // Main thread: the sockets handed over become connections of the main thread.
    void TakeHandovers();
    HttpConnection* Find(const LHandler* port) const;
    // Bytes into the empty buffer: true when some arrived at once.
    bool Refill(HttpConnection& c);
    void Write(HttpConnection& c);
    // One pass of Run: the connection's phases until it waits or is closed.
    void Step(HttpConnection& c);
    void HeadDone(HttpConnection& c);
    void Admitted(HttpConnection& c);
    void Dispatch(HttpConnection& c);
    void DispatchGet(HttpConnection& c);
    void DispatchPost(HttpConnection& c);
    bool ReadBody(HttpConnection& c);
    void EndBody(HttpConnection& c);
    // The body's readiness before the head: false while it waits; sets the length (HEAD drops the body).
    bool PrepareBody(HttpConnection& c);
    void WriteHead(HttpConnection& c);
    void PumpBody(HttpConnection& c);
    void FinishResponse(HttpConnection& c);
    void Service();
    void CheckIdle(ConnectionList& list);
    // Whether the connection may give its slot to a new one: waiting for its request, or its body
    // or answer stalled; since: the time it has been idle from.
    bool MayGiveWay(const HttpConnection& c, uint32_t now, uint32_t& since) const;
    // The connection of the list idle longest that may give way, of the address alone when
    // ofAddress, or null.
    HttpConnection* Idlest(const ConnectionList& list, bool ofAddress, uint32_t address) const;
    // The answer of a client taken beyond the limits: 503, try again.
    void RefuseBusy(HttpConnection& c);
    // The status page as the body of an error answered without one (not to a HEAD).
    void AddStatusPage(HttpConnection& c);
    void ArmIdleTimer();

    LAsyncLoop* fLoop;
    std::unique_ptr<LAsyncEvent> fServiceEvent;
    std::unique_ptr<LAsyncTimer> fIdleTimer;
    std::unique_ptr<CTCPPort> fListener;
    ConnectionList fConnections;
    std::vector<HttpPostHandler*> fHandlers;
    // The server thread's part: its connections (that thread only while it runs), their number
    // for ConnectionCount, its listening socket, and the sockets handed to the main thread.
    std::unique_ptr<HttpServerThread> fThread;
    ConnectionList fThreadConnections;
    std::atomic<uint32_t> fThreadCount{0};
    uint32_t fThreadNow = 0;  // the loop time when the server thread's wait last returned
    int fListenFd = -1;
    std::mutex fHandoverMutex;
    std::vector<Handover> fHandovers;  // fHandoverMutex
    std::unique_ptr<LAsyncEvent> fHandoverEvent;
    Limits fLimits;
    std::string fCommonHeaders;
    uint32_t fLocalAddress = 0;
    int fPort = -1;
    bool fIdleArmed = false;
};
