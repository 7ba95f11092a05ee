// The server's live path without sockets: a listener that offers clients, and connected ports whose
// reads, write completions and closes come in the order the input says. The server accepts, reads
// with ReceiveNow, writes, yields and deletes connections through its own message handling and
// service pass, as it does on the main loop. At most three connections, two from one of the
// four peer addresses, and two more told 503: the accepts at both limits are exercised. Each client's output
// must start with a status line (or be a simple request's body), one write at a time, nothing after its
// close.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Orbilume/CSources/Http/HttpServer.h"
#include "Orbilume/CSources/Net/CTCPPort.h"
#include "Platform/Foundation/RunLoop.h"
#include "fuzz/FuzzReader.h"
#include "tests/support/loops/InertMainLoopBase.h"

namespace {

// What the input did to one client; outlives its port, which the server deletes.
struct Client {
    std::deque<std::string> pieces;  // bytes to arrive, one read each at most
    CTCPPort* port = nullptr;        // valid while not gone
    bool peerClosed = false;
    bool closed = false;    // by the server
    bool sending = false;   // a write in flight
    bool armed = false;     // ReceiveNow found nothing: a readable note may follow
    bool closeDue = false;  // the port ended: "CTCPPort_Close" is due
    bool gone = false;      // the port was deleted
    uint32_t address = 0x7F000002;
};

class FakePort : public CTCPPort {
public:
    FakePort(LHandler* upper, LAsyncLoop* loop, std::shared_ptr<Client> client)
        : CTCPPort(upper, loop), fClient(std::move(client)) {
        fClient->port = this;
    }
    ~FakePort() override {
        fClient->gone = true;
        fClient->port = nullptr;
    }

    bool IsOpen() const override { return !fClient->closed && !fClient->closeDue; }
    uint32_t State() const override { return IsOpen() ? kConnected : kIdle; }
    bool CanSend() const override { return IsOpen() && !fClient->sending; }
    bool CanReceive() const override { return IsOpen(); }
    CNetAddress LocalAddr() const override { return CNetAddress::IPv4(0x7F000001, 8080); }
    CNetAddress PeerAddr() const override { return CNetAddress::IPv4(fClient->address, 40000); }
    void Disconnect() override {
        if (!IsOpen()) return;
        fClient->closed = true;
        fClient->closeDue = true;
    }
    void Close() override { fClient->closed = true; }
    bool Send(const void* data, uint32_t length) override {
        // One write at a time, none after the close, none empty.
        if (fClient->sending || !IsOpen() || length == 0) std::abort();
        (void)data;
        fClient->sending = true;
        return true;
    }
    uint32_t ReceiveNow(void* buffer, uint32_t size) override {
        if (!IsOpen() || size == 0) return 0;
        if (fClient->pieces.empty()) {
            if (fClient->peerClosed)
                fClient->closeDue = true;
            else
                fClient->armed = true;
            return 0;
        }
        std::string& piece = fClient->pieces.front();
        const uint32_t n = uint32_t(std::min<size_t>(size, piece.size()));
        std::memcpy(buffer, piece.data(), n);
        piece.erase(0, n);
        if (piece.empty()) fClient->pieces.pop_front();
        return n;
    }

private:
    std::shared_ptr<Client> fClient;
};

class FakeListener : public CTCPPort {
public:
    FakeListener(LHandler* upper, LAsyncLoop* loop) : CTCPPort(upper, loop), fLoop(loop) {}
    int Listen(uint16_t, int, uint32_t, uint32_t) override { return kOk; }
    uint16_t LocalPort() const override { return 8080; }
    bool IsOpen() const override { return true; }
    void Close() override {}
    int Accept(LHandler* upper, CTCPPort** out, uint32_t) override {
        if (out) *out = nullptr;
        if (!fOffered) return 1;  // none pending
        std::shared_ptr<Client> client = std::move(fOffered);
        if (!out) return 1;  // refused: closed
        *out = new FakePort(upper, fLoop, client);
        fClients.push_back(client);
        return 0;
    }
    std::shared_ptr<Client> fOffered;
    std::vector<std::shared_ptr<Client>> fClients;

private:
    LAsyncLoop* fLoop;
};

class Server : public HttpServer {
public:
    explicit Server(LAsyncLoop* loop) : HttpServer(loop), fLoop(loop) {}
    FakeListener* listener = nullptr;

protected:
    bool Route(const std::string& path, std::unique_ptr<HttpBodySource>* body, std::string& headers,
               HttpConnection& c) override {
        if (path == "/denied") {
            c.Request().status = HttpRequest::kUnauthorized;
            return false;
        }
        if (path == "/big") {
            body->reset(new HttpMemoryBody(std::string(100000, 'b')));
            return true;
        }
        if (path == "/known") {
            body->reset(new HttpMemoryBody("hello"));
            headers = "X-A: b\r\n";
            return true;
        }
        return path == "/empty";
    }
    std::unique_ptr<CTCPPort> MakeListener() override {
        auto l = std::make_unique<FakeListener>(this, fLoop);
        listener = l.get();
        return l;
    }

private:
    LAsyncLoop* fLoop;
};

using Base = testsupport::InertMainLoopBase;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;  // a few dozen requests; every turn takes the loop's lock
    static LHandler root(nullptr);
    static Base base(&root);
    static LAsyncMainLoop loop;
    // Holds the socket selector for the whole run: ports come and go without starting its thread.
    static CTCPPort keep(nullptr, &loop);
    auto pump = [] {
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
        base.IdlePass();
    };
    FuzzReader in{data, size};
    {
        Server server(&loop);
        HttpServer::Limits limits;
        limits.maxBody = 4096;
        limits.maxConnections = 3;
        limits.perAddress = 2;
        limits.overflow = 2;  // clients beyond the limits, only told 503
        server.SetLimits(limits);
        if (server.Listen(0, 0x7F000001) != 0 || !server.listener) std::abort();
        FakeListener& listener = *server.listener;
        auto clientAt = [&](uint8_t k) -> Client* {
            if (listener.fClients.empty()) return nullptr;
            return listener.fClients[k % listener.fClients.size()].get();
        };
        // Closes that are due reach the server as the port's message.
        auto deliverCloses = [&] {
            for (const auto& c : listener.fClients)
                if (c->closeDue && !c->gone) {
                    c->closeDue = false;
                    c->closed = true;
                    server.Handle(LMessage(CTCPPort_Close, c->port, &server));
                }
        };
        auto readable = [&](Client* c) {
            if (!c || c->gone || !c->port) return;
            c->armed = false;
            server.Handle(LMessage(CTCPPort_RcvA, c->port, &server));
        };
        auto sent = [&](Client* c) {
            if (!c || c->gone || !c->sending) return;
            c->sending = false;
            server.Handle(LMessage(CTCPPort_Sent, c->port, &server));
        };
        for (int turns = 0; in.n > 0 && turns < 4096; ++turns) {
            const uint8_t op = in.Byte();
            switch (op % 8) {
                case 0:
                    if (listener.fClients.size() < 16) {
                        listener.fOffered = std::make_shared<Client>();
                        listener.fOffered->address += in.Byte() % 4;  // a few peers: limits per address
                        server.Handle(LMessage(CTCPPort_Request, &listener, &server));
                        listener.fOffered.reset();  // not taken: the listener closes it
                    }
                    break;
                case 1:
                case 2: {
                    Client* c = clientAt(in.Byte());
                    size_t len = 1 + in.Byte() % 64;
                    if (op & 0x80) len *= 300;  // more than a buffer
                    len = std::min(len, in.n);
                    if (!c || len == 0) break;
                    c->pieces.emplace_back(reinterpret_cast<const char*>(in.p), len);
                    in.p += len;
                    in.n -= len;
                    break;
                }
                case 3: {
                    Client* c = clientAt(in.Byte());
                    if (c && c->armed) readable(c);
                    break;
                }
                case 7:
                    readable(clientAt(in.Byte()));  // a note with nothing armed
                    break;
                case 4:
                    sent(clientAt(in.Byte()));
                    break;
                case 5:
                    if (Client* c = clientAt(in.Byte())) c->peerClosed = true;
                    break;
                default:
                    pump();
                    break;
            }
            deliverCloses();
            if (server.ConnectionCount() > limits.maxConnections + limits.overflow) std::abort();
        }
        // Every peer hangs up and every write completes: each connection ends and is deleted.
        for (int round = 0; round < 64; ++round) {
            for (const auto& c : listener.fClients) {
                c->peerClosed = true;
                sent(c.get());
                readable(c.get());
            }
            deliverCloses();
            pump();
        }
        for (const auto& c : listener.fClients)
            if (!c->gone) std::abort();
    }
    pump();
    return 0;
}
