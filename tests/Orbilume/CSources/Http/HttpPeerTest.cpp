// The server on 127.0.0.1 (inside the test's own network namespace) against curl, nc and raw
// sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Orbilume/CSources/Http/FormPostHandlers.h"
#include "tests/Orbilume/CSources/Http/HttpTestServer.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fakes/FakeClock.h"
#include "tests/support/fakes/OscRecorder.h"
#include "tests/support/loops/NetTestLoop.h"

namespace {

using nettest::kLoopback;

bool HaveProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// 127.0.0.n: every address of 127.0.0.0/8 is a loopback address of the namespace.
uint32_t LoopbackHost(uint32_t n) {
    return (kLoopback & 0xFFFFFF00u) | n;
}

// Binds a socket to a loopback source address (host order).
void BindTo(int fd, uint32_t from) {
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_addr.s_addr = htonl(from);
    (void)bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b);
}

// A blocking client to 127.0.0.1, from 127.0.0.1 or the source address given.
struct Client {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    explicit Client(uint16_t port, uint32_t from = 0) {
        if (from) BindTo(fd, from);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(kLoopback);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() {
        if (fd >= 0) close(fd);
    }
    void Send(const std::string& s) { (void)!send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
    // What is readable now (waiting up to ms for the first byte); "<eof>" marks a close.
    std::string ReadSome(int ms = 0) {
        std::string out;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, out.empty() ? ms : 0) != 1) return out;
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return out + "<eof>";
            out.append(buf, size_t(n));
        }
    }
    bool connected = false;
};

// The test server with the two form handlers, and a password when one is set.
class PeerServer : public httptest::TestServer {
public:
    PeerServer(LAsyncLoop* loop, const std::string& root, OscListener* listener)
        : TestServer(loop), osceq(root, listener, nullptr), cmd(root) {
        AddPostHandler(&osceq);
        AddPostHandler(&cmd);
    }
    bool CheckAccess(HttpConnection& c) override {
        if (password.empty() || c.Request().password == password) return true;
        c.Request().status = HttpRequest::kUnauthorized;
        c.Request().extraHeaders += "WWW-Authenticate: Basic realm=\"Orbilume Operation Panel\"\r\n";
        return false;
    }
    bool Route(const std::string& path, std::unique_ptr<HttpBodySource>* body, std::string& headers,
               HttpConnection& c) override {
        if (!CheckAccess(c)) return false;
        return TestServer::Route(path, body, headers, c);
    }
    std::string password;
    OsceqPostHandler osceq;
    CmdPostHandler cmd;
};

struct HttpPeerTest : ::testing::Test {
    nettest::MainLoop main;
    testsupport::TempDir root;
    osctest::OscRecorder listener;
    PeerServer server{main.Loop(), root.Path(), &listener};
    std::string base;

    void SetUp() override {
        ASSERT_EQ(server.Listen(0, kLoopback), 0);
        ASSERT_GT(server.Port(), 0);
        base = "http://127.0.0.1:" + std::to_string(server.Port());
    }

    // Runs the command on a thread while the main loop serves; its standard output.
    std::string Serve(const std::string& command, double seconds = 20) {
        std::atomic<bool> done{false};
        std::string out;
        std::thread t([&] {
            out = testsupport::CommandOutput(command);
            done = true;
        });
        EXPECT_TRUE(main.RunUntil([&] { return done.load(); }, seconds));
        t.join();
        return out;
    }
    std::string Curl(const std::string& args) {
        return Serve("curl -sv --noproxy '*' --max-time 10 " + args + " 2>&1");
    }
    std::string Nc(const std::string& bytes) {
        return Serve("printf '" + bytes + "' | nc -N -w 5 127.0.0.1 " + std::to_string(server.Port()));
    }
};

#define NEED(program) \
    if (!HaveProgram(program)) GTEST_SKIP() << program " is not installed"

TEST_F(HttpPeerTest, RedirectKeepAliveAndChunkedWithCurl) {
    NEED("curl");
    std::string out = Curl(base + "/");
    EXPECT_NE(out.find("< HTTP/1.1 302 Moved Temporarily."), std::string::npos) << out;
    EXPECT_NE(out.find("< Location: " + base + "/index.html"), std::string::npos) << out;
    EXPECT_NE(out.find("< Content-Length:0"), std::string::npos) << out;

    // Two chunked responses on one connection.
    out = Curl(base + "/unknown " + base + "/unknown");
    EXPECT_NE(out.find("< Transfer-Encoding: chunked"), std::string::npos) << out;
    const std::string body = "0123456789abcdefghij";
    EXPECT_NE(out.find(body, out.find(body) + 1), std::string::npos) << out;
    EXPECT_NE(out.find("Re-using existing connection"), std::string::npos) << out;

    out = Curl("--http1.0 " + base + "/known");
    EXPECT_NE(out.find("< HTTP/1.1 200 OK."), std::string::npos) << out;
    EXPECT_EQ(out.find("Content-Length"), std::string::npos) << out;
    EXPECT_NE(out.find("hello"), std::string::npos) << out;
    EXPECT_NE(out.find("Closing connection"), std::string::npos) << out;

    out = Curl("-X PUT " + base + "/");
    EXPECT_NE(out.find("< HTTP/1.1 501 Not Implemented."), std::string::npos) << out;
    EXPECT_NE(out.find("< Connection: close"), std::string::npos) << out;

    out = Curl("-I " + base + "/known");
    EXPECT_NE(out.find("< Content-Length:5"), std::string::npos) << out;
}

TEST_F(HttpPeerTest, HandWrittenRequestsWithNetcat) {
    NEED("nc");
    EXPECT_EQ(Nc("GET /known\\r\\n"), "hello");
    // Refusals carry a page that says why.
    const std::string version = Nc("GET / HTTP/2.0\\r\\n\\r\\n");
    EXPECT_EQ(version.rfind("HTTP/1.1 505 HTTP Version Not Supported.\r\n", 0), 0u) << version;
    EXPECT_NE(version.find("<p>The panel answers HTTP/1.0 and HTTP/1.1 only.</p>"), std::string::npos)
        << version;
    const std::string length = Nc("POST /.Osceq HTTP/1.1\\r\\n\\r\\n");
    EXPECT_EQ(length.rfind("HTTP/1.1 400 Bad Request.\r\n", 0), 0u) << length;
    EXPECT_NE(length.find("Connection: close\r\n\r\n<!DOCTYPE html>"), std::string::npos) << length;
    EXPECT_EQ(Nc("GET /known HTTP/1.0\\r\\n\\r\\n"),
              "HTTP/1.1 200 OK.\r\nContent-Type: text/plain\r\n\r\nhello");
}

TEST_F(HttpPeerTest, FormPostsWithCurl) {
    NEED("curl");
    listener.addresses = {"a", "b", "/img"};
    std::string out = Curl("--data 'a=1&b=x+y%21' " + base + "/.Osceq");
    EXPECT_NE(out.find("< HTTP/1.1 204 No Content."), std::string::npos) << out;
    EXPECT_EQ(listener.messages, (std::vector<std::string>{"a ,s 1", "b ,s x y!"}));

    // The interim response comes as one piece before the body is sent.
    listener.messages.clear();
    out = Curl("-H 'Expect: 100-continue' --data 'a=2' " + base + "/.Osceq");
    EXPECT_NE(out.find("< HTTP/1.1 100 Continue."), std::string::npos) << out;
    EXPECT_NE(out.find("< HTTP/1.1 204 No Content."), std::string::npos) << out;
    EXPECT_EQ(listener.messages, std::vector<std::string>{"a ,s 2"});

    root.Write("x.png", "PNGDATA");
    listener.messages.clear();
    out = Curl("-F '/img=@" + root.File("x.png") + ";filename=../../x.png' " + base + "/.Osceq");
    EXPECT_NE(out.find("< HTTP/1.1 204 No Content."), std::string::npos) << out;
    EXPECT_EQ(root.Read("Upload/x.png"), "PNGDATA");
    EXPECT_EQ(listener.messages, std::vector<std::string>{"/img ,s " + root.Path() + "/Upload/x.png"});
    const std::string parent = root.Path() + "/..";
    EXPECT_NE(access((root.Path() + "/Upload/x.png").c_str(), F_OK), -1);

    out = Curl("--data cmd=delupload " + base + "/.Cmd");
    EXPECT_NE(out.find("< HTTP/1.1 204 No Content."), std::string::npos) << out;
    EXPECT_EQ(access((root.Path() + "/Upload/x.png").c_str(), F_OK), -1);

    out = Curl("-H 'Transfer-Encoding: chunked' --data-binary 'a=3' " + base + "/.Osceq");
    EXPECT_NE(out.find("< HTTP/1.1 400 Bad Request."), std::string::npos) << out;
}

TEST_F(HttpPeerTest, CredentialsWithColonsWithCurl) {
    NEED("curl");
    server.password = "a:b:c";
    std::string out = Curl("-u 'u:a:b:c' " + base + "/known");
    EXPECT_NE(out.find("< HTTP/1.1 200 OK."), std::string::npos) << out;
    out = Curl("-u 'u:abc' " + base + "/known");
    EXPECT_NE(out.find("< HTTP/1.1 401 Unauthorized."), std::string::npos) << out;
    EXPECT_NE(out.find("< WWW-Authenticate: Basic realm=\"Orbilume Operation Panel\""), std::string::npos)
        << out;
}

TEST_F(HttpPeerTest, RefusedKeepAlivePostBodyNeverRunsAsARequest) {
    Client c(uint16_t(server.Port()));
    ASSERT_TRUE(c.connected);
    const std::string smuggled = "GET /known HTTP/1.1\r\n\r\n";
    c.Send("POST /nowhere HTTP/1.1\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" +
           smuggled);
    std::string got;
    ASSERT_TRUE(main.RunUntil([&] {
        got += c.ReadSome();
        return got.find("<eof>") != std::string::npos;
    }));
    EXPECT_EQ(got.rfind("HTTP/1.1 404 Not Found.\r\n", 0), 0u) << got;
    EXPECT_NE(got.find("Connection: close\r\n\r\n<!DOCTYPE html>"), std::string::npos) << got;
    EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << got;
    EXPECT_EQ(server.routes, 0);
}

// Eight uploads of 20 MB at once: every stored file holds exactly the bytes its client sent
// (a receive overwritten before its bytes were taken lost or repeated 16 KiB blocks).
TEST_F(HttpPeerTest, ConcurrentUploadsArriveWhole) {
    NEED("curl");
    NEED("cmp");
    constexpr int kFiles = 8;
    std::string make, post, compare;
    for (int i = 0; i < kFiles; ++i) {
        const std::string n = std::to_string(i);
        make += "head -c 20000000 /dev/urandom > '" + root.File("src" + n) + "' && ";
        post += "curl -s --noproxy '*' --max-time 90 -o /dev/null -w '%{http_code}\\n' -F '/f" + n + "=@" +
                root.File("src" + n) + ";filename=up" + n + ".bin' " + base + "/.Osceq & ";
        compare += "cmp '" + root.File("src" + n) + "' '" + root.File("Upload/up" + n + ".bin") + "' && ";
    }
    ASSERT_EQ(testsupport::CommandOutput(make + "echo made"), "made\n");
    const std::string codes = Serve(post + "wait", 120);
    std::string expected;
    for (int i = 0; i < kFiles; ++i) expected += "204\n";
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(testsupport::CommandOutput(compare + "echo same 2>&1"), "same\n");
}

// One address holds at most half the connections, its own longest-waiting one making room for its
// next; at the overall limit, a new address takes the slot of the longest-waiting connection of the
// address that holds the most.
TEST_F(HttpPeerTest, ConnectionSlotsArePerAddressAndANewAddressAlwaysFindsOne) {
    const uint16_t port = uint16_t(server.Port());
    std::vector<std::unique_ptr<Client>> clients;
    auto connect = [&](uint32_t from, uint32_t expectedCount) {
        clients.push_back(std::make_unique<Client>(port, from));
        ASSERT_TRUE(clients.back()->connected);
        ASSERT_TRUE(main.RunUntil([&] { return server.ConnectionCount() == expectedCount; }));
    };
    const uint32_t perAddress = server.GetLimits().perAddress;
    const uint32_t total = server.GetLimits().maxConnections;
    ASSERT_LT(perAddress, total);
    // The most 127.0.0.2 may hold (one at a time: the listener offers one pending connection at a time).
    for (uint32_t i = 0; i < perAddress; ++i) connect(LoopbackHost(2), i + 1);
    auto served = [&](Client& c) {
        c.Send("GET /known HTTP/1.1\r\n\r\n");
        std::string got;
        return main.RunUntil([&] {
            got += c.ReadSome();
            return got.find("hello") != std::string::npos;
        });
    };
    Client oneMore(port, LoopbackHost(2));
    std::string first;
    EXPECT_TRUE(served(oneMore));
    EXPECT_TRUE(main.RunUntil([&] {
        first += clients[0]->ReadSome();
        return first.rfind("<eof>", 0) == 0;
    })) << first;
    EXPECT_TRUE(main.RunUntil([&] { return server.ConnectionCount() == perAddress; }));

    // One from each address 127.0.0.10 on fills the rest; 127.0.0.2 holds the most.
    for (uint32_t i = 0; i < total - perAddress; ++i) connect(LoopbackHost(10 + i), perAddress + 1 + i);
    Client fresh(port, LoopbackHost(200));
    EXPECT_TRUE(served(fresh));
    first.clear();
    EXPECT_TRUE(main.RunUntil([&] {
        first += clients[1]->ReadSome();  // the longest waiting of 127.0.0.2
        return first.rfind("<eof>", 0) == 0;
    })) << first;
    EXPECT_TRUE(main.RunUntil([&] { return server.ConnectionCount() == total; }));
    // The others are still served.
    EXPECT_TRUE(served(*clients[perAddress + 2]));
}

// What a client gets for one request on a new connection from the address: "served" (the body
// came), "busy" (503, to try again), or "dropped" (closed, or reset, without an answer).
std::string AskOnce(nettest::MainLoop& main, uint16_t port, uint32_t from) {
    Client c(port, from);
    if (!c.connected) return "dropped";
    c.Send("GET /known HTTP/1.1\r\nConnection: close\r\n\r\n");
    std::string got;
    (void)main.RunUntil([&] {
        got += c.ReadSome();
        return got.find("<eof>") != std::string::npos;
    });
    if (got.find("hello") != std::string::npos) return "served";
    if (got.rfind("HTTP/1.1 503", 0) == 0) return "busy";
    return "dropped";
}

// 64 connections from two addresses pipeline downloads and never read their answers, so every
// one is writing: the stalled writers give way as silent readers do, and a client from a third
// address is served, never dropped.
TEST_F(HttpPeerTest, StalledWritersGiveWayToANewAddress) {
    server.filePath = root.Path() + "/big.bin";
    {
        FILE* f = std::fopen(server.filePath.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 2; ++i) std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    const uint16_t port = uint16_t(server.Port());
    const uint32_t total = server.GetLimits().maxConnections;
    std::vector<std::unique_ptr<Client>> readers;
    std::string pipelined;
    for (int i = 0; i < 8; ++i) pipelined += "GET /file HTTP/1.1\r\n\r\n";
    for (uint32_t i = 0; i < total; ++i) {
        readers.push_back(std::make_unique<Client>(port, LoopbackHost(2 + i % 2)));
        ASSERT_TRUE(readers.back()->connected);
        const int small = 4096;
        (void)setsockopt(readers.back()->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        readers.back()->Send(pipelined);
        ASSERT_TRUE(main.RunUntil([&] { return server.ConnectionCount() == i + 1; }));
    }
    int busy = 0;
    std::string answer;
    for (int tries = 0; tries < 100; ++tries) {
        answer = AskOnce(main, port, LoopbackHost(4));
        if (answer != "busy") break;
        ++busy;
        main.Spin(0.1);
    }
    EXPECT_EQ(answer, "served") << busy << " times told to wait first";
    // A slot was given up for it; the other readers are still there.
    EXPECT_TRUE(main.RunUntil([&] { return server.ConnectionCount() == total - 1; }));
}

// 64 uploads from two addresses trickle their bodies at 16 bytes a second each, so every one has
// moved within the last second: uploads that slow give way as stalled ones do, and a client from a
// third address is served within two seconds of the uploads' start, every time it asks.
TEST_F(HttpPeerTest, TricklingUploadsGiveWayToANewAddress) {
    const uint16_t port = uint16_t(server.Port());
    const uint32_t total = server.GetLimits().maxConnections;
    std::vector<std::unique_ptr<Client>> uploads;
    const std::string head =
        "POST /.Osceq HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 100000\r\n\r\n/u=";
    for (uint32_t i = 0; i < total; ++i) {
        uploads.push_back(std::make_unique<Client>(port, LoopbackHost(2 + i % 2)));
        ASSERT_TRUE(uploads.back()->connected);
        uploads.back()->Send(head);
    }
    ASSERT_TRUE(main.RunUntil([&] { return server.ConnectionCount() == total; }));
    // Four bytes each quarter of a second, from a new connection of the same address for each
    // upload that was closed.
    auto trickle = [&](double seconds) {
        for (double t = 0; t < seconds; t += 0.25) {
            for (auto& u : uploads) {
                if (u->ReadSome().find("<eof>") != std::string::npos) {
                    const uint32_t from = LoopbackHost(2 + uint32_t(&u - uploads.data()) % 2);
                    u = std::make_unique<Client>(port, from);
                    u->Send(head);
                }
                u->Send("abcd");
            }
            main.Spin(0.25);
        }
    };
    trickle(1.5);
    int served = 0;
    for (int ask = 0; ask < 5; ++ask) {
        served += AskOnce(main, port, LoopbackHost(4)) == "served";
        trickle(0.5);
    }
    EXPECT_EQ(served, 5);
}

// Readers that take their answers slowly but never stop (here: a stall time longer than the test, so
// every answer counts as moving) hold every slot from two addresses: a client from a third address
// is still served at its first try, in the slot of the answer of the address holding the most that
// moved longest ago, and the upload being sent meanwhile from a fourth address is never cut.
TEST_F(HttpPeerTest, ANewAddressIsServedAtOnceWhileEveryAnswerMoves) {
    server.filePath = root.Path() + "/big.bin";
    {
        FILE* f = std::fopen(server.filePath.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 2; ++i) std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    HttpServer::Limits limits = server.GetLimits();
    limits.stallMs = 600000;
    limits.bodyGraceMs = 600000;  // the upload's pause while the readers connect is no slow body
    server.SetLimits(limits);
    const uint16_t port = uint16_t(server.Port());
    const uint32_t total = limits.maxConnections;
    // An upload whose body is on its way: its head and a first part, the rest after the newcomer.
    Client upload(port, LoopbackHost(5));
    ASSERT_TRUE(upload.connected);
    const std::string body(60000, 'u');
    upload.Send(
        "POST /.Osceq HTTP/1.1\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " +
        std::to_string(body.size() + 3) + "\r\n\r\n/u=" + body.substr(0, 1000));
    ASSERT_TRUE(main.RunUntil([&] { return server.ConnectionCount() == 1; }));
    std::vector<std::unique_ptr<Client>> readers;
    std::string pipelined;
    for (int i = 0; i < 8; ++i) pipelined += "GET /file HTTP/1.1\r\n\r\n";
    for (uint32_t i = 1; i < total; ++i) {
        readers.push_back(std::make_unique<Client>(port, LoopbackHost(2 + i % 2)));
        ASSERT_TRUE(readers.back()->connected);
        const int small = 4096;
        (void)setsockopt(readers.back()->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        readers.back()->Send(pipelined);
        ASSERT_TRUE(main.RunUntil([&] { return server.ConnectionCount() == i + 1; }));
    }
    EXPECT_EQ(AskOnce(main, port, LoopbackHost(4)), "served");
    EXPECT_TRUE(main.RunUntil([&] { return server.ConnectionCount() == total - 1; }));
    // The upload goes on to its end and is answered.
    upload.Send(body.substr(1000));
    std::string answer;
    EXPECT_TRUE(main.RunUntil([&] {
        answer += upload.ReadSome();
        return answer.find("<eof>") != std::string::npos;
    }));
    EXPECT_EQ(answer.rfind("HTTP/1.1 204", 0), 0u) << answer;
}

// More uploads at once from one address than it may hold connections: a connection sending its
// body is not waiting, so none is cut off; each upload is stored (204) or, beyond the limit,
// refused with 503 before its body, never closed without an answer.
TEST_F(HttpPeerTest, UploadsBeyondTheAddressLimitAreAnsweredNeverCut) {
    // A fake clock that stands still while the uploads begin: on a loaded machine their start took over
    // the second after which a body that has not moved counts as stalled.
    testsupport::FakeClock clock;
    const uint16_t port = uint16_t(server.Port());
    const uint32_t count = server.GetLimits().perAddress + 8;
    constexpr size_t kBody = 4000;
    const std::string head =
        "POST /.Osceq HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " +
        std::to_string(kBody) + "\r\n\r\n";
    struct Upload {
        std::unique_ptr<Client> client;
        size_t sent = 0;
        std::string got;
    };
    std::vector<Upload> uploads(count);
    // All begin and send a little of their body before any ends.
    for (uint32_t i = 0; i < count; ++i) {
        uploads[i].client = std::make_unique<Client>(port, LoopbackHost(2));
        ASSERT_TRUE(uploads[i].client->connected);
        const std::string start = "/u" + std::to_string(i) + "=";
        uploads[i].client->Send(head + start);
        uploads[i].sent = start.size();
        main.Spin(clock, 0.02);
    }
    auto step = [&](size_t piece) {
        for (Upload& u : uploads) {
            if (u.got.find("<eof>") == std::string::npos) u.got += u.client->ReadSome();
            if (!u.got.empty() || u.sent >= kBody) continue;  // answered: it sends no more
            const size_t n = std::min(piece, kBody - u.sent);
            u.client->Send(std::string(n, 'x'));
            u.sent += n;
        }
    };
    for (int round = 0; round < 10; ++round) {
        step(100);
        main.Spin(clock, 0.05);
    }
    EXPECT_TRUE(main.RunUntil(clock, 0.001, [&] {
        step(kBody);
        return std::all_of(uploads.begin(), uploads.end(), [](const Upload& u) {
            return u.got.find("\r\n\r\n") != std::string::npos || u.got.find("<eof>") != std::string::npos;
        });
    }));
    int stored = 0, refused = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string& got = uploads[i].got;
        if (got.rfind("HTTP/1.1 204", 0) == 0)
            ++stored;
        else if (got.rfind("HTTP/1.1 503", 0) == 0)
            ++refused;
        else
            ADD_FAILURE() << "upload " << i << ": " << got;
    }
    EXPECT_GE(stored, int(server.GetLimits().perAddress));
    EXPECT_EQ(size_t(stored), listener.messages.size());
    std::printf("%u uploads from one address: %d stored, %d refused with 503\n", count, stored, refused);
}

// 64 clients sending one byte a second: each is closed by its head deadline (one may go earlier,
// making room), and a new client is served within 0.9 s every second meanwhile. On a fake clock
// moved by the loop's turns, so a loaded machine cannot stretch the seconds.
TEST_F(HttpPeerTest, TricklingClientsAreClosedAtTheirDeadline) {
    testsupport::FakeClock clock;
    constexpr size_t kSlow = 64;
    std::vector<std::unique_ptr<Client>> slow;
    for (uint32_t i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<Client>(uint16_t(server.Port()), LoopbackHost(10 + i)));
        ASSERT_TRUE(slow.back()->connected);
        ASSERT_TRUE(main.RunUntil(clock, 0, [&] { return server.ConnectionCount() == i + 1; }));
    }
    const std::string request = "GET /known HTTP/1.1\r\nX-Pad: " + std::string(100, 'a');
    const double start = clock.Now();
    auto elapsed = [&] { return clock.Now() - start; };
    std::vector<double> closedAt(kSlow, -1);
    int asked = 0, served = 0;
    for (size_t second = 0; second < 30; ++second) {
        for (size_t i = 0; i < kSlow; ++i)
            if (closedAt[i] < 0) slow[i]->Send(request.substr(second, 1));
        Client fresh(uint16_t(server.Port()));
        ++asked;
        fresh.Send("GET /known HTTP/1.0\r\n\r\n");
        std::string got;
        const double askedAt = elapsed();
        if (main.RunUntil(clock, 0.01, [&] {
                got += fresh.ReadSome();
                return got.find("hello<eof>") != std::string::npos || elapsed() - askedAt >= 0.9;
            }))
            served += got.find("hello<eof>") != std::string::npos;
        EXPECT_TRUE(main.RunUntil(clock, 0.05, [&] { return elapsed() >= double(second + 1); }));
        for (size_t i = 0; i < kSlow; ++i)
            if (closedAt[i] < 0 && slow[i]->ReadSome().find("<eof>") != std::string::npos)
                closedAt[i] = elapsed();
        if (std::count(closedAt.begin(), closedAt.end(), -1.0) == 0) break;
    }
    EXPECT_EQ(served, asked);
    size_t early = 0;
    for (size_t i = 0; i < kSlow; ++i) {
        EXPECT_GE(closedAt[i], 0) << i;
        EXPECT_LT(closedAt[i], 13.0) << i;
        early += closedAt[i] >= 0 && closedAt[i] < 9.0;
    }
    EXPECT_LE(early, 1u);
}

// Clients that connect and send nothing, or a byte now and then, and connect again at once when
// closed: count sockets from the given source addresses in turn, on a thread of their own until
// stopped (at most a minute).
class Flood {
public:
    Flood(uint16_t port, std::vector<uint32_t> from, size_t count, bool trickle)
        : fPort(port), fFrom(std::move(from)), fTrickle(trickle), fFds(count, -1) {
        fThread = std::thread([this] { Run(); });
    }
    ~Flood() {
        fStop = true;
        fThread.join();
        for (int fd : fFds)
            if (fd >= 0) close(fd);
    }
    uint64_t Connects() const { return fConnects; }

private:
    void Open(size_t i) {
        if (fFds[i] >= 0) close(fFds[i]);
        fFds[i] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        BindTo(fFds[i], fFrom[i % fFrom.size()]);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(fPort);
        a.sin_addr.s_addr = htonl(kLoopback);
        (void)connect(fFds[i], reinterpret_cast<sockaddr*>(&a), sizeof a);
        ++fConnects;
    }
    void Run() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (size_t i = 0; i < fFds.size(); ++i) Open(i);
        auto nextByte = std::chrono::steady_clock::now();
        while (!fStop && std::chrono::steady_clock::now() < end) {
            std::vector<pollfd> polls;
            for (int fd : fFds) polls.push_back(pollfd{fd, POLLIN, 0});
            (void)poll(polls.data(), polls.size(), 20);
            for (size_t i = 0; i < polls.size(); ++i) {
                if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[512];
                if (recv(fFds[i], buf, sizeof buf, 0) <= 0) Open(i);  // closed: again at once
            }
            if (fTrickle && std::chrono::steady_clock::now() >= nextByte) {
                nextByte += std::chrono::milliseconds(200);
                for (int fd : fFds) (void)!send(fd, "G", 1, MSG_NOSIGNAL);
            }
        }
    }

    uint16_t fPort;
    std::vector<uint32_t> fFrom;
    bool fTrickle;
    std::vector<int> fFds;
    std::atomic<bool> fStop{false};
    std::atomic<uint64_t> fConnects{0};
    std::thread fThread;
};

// Connections the namespace's listen queues dropped so far (TcpExt ListenDrops).
uint64_t ListenDrops() {
    std::ifstream in("/proc/net/netstat");
    std::string names, values;
    while (std::getline(in, names) && std::getline(in, values)) {
        if (names.rfind("TcpExt:", 0) != 0) continue;
        std::istringstream n(names), v(values);
        std::string name, value;
        while (n >> name && v >> value)
            if (name == "ListenDrops") return std::stoull(value);
    }
    return 0;
}

// 200 silent or trickling clients that reconnect when closed, from one address or spread over 50,
// cannot lock a normal client out: once the flood has run for two seconds it gets 50 of 50 answers
// (each within a 10 s hang guard; the latencies are printed for the record), and the listen queue
// drops no connection (a dropped one waits a second or more for the client's next try).
TEST_F(HttpPeerTest, FloodsOfSilentAndTricklingClientsLeaveANormalClientServed) {
    std::vector<uint32_t> fifty;
    for (uint32_t i = 0; i < 50; ++i) fifty.push_back(LoopbackHost(100 + i));
    const struct {
        const char* what;
        std::vector<uint32_t> from;
        bool trickle;
    } cases[] = {
        {"silent, one address", {LoopbackHost(3)}, false},
        {"trickling, one address", {LoopbackHost(3)}, true},
        {"silent, 50 addresses", fifty, false},
        {"trickling, 50 addresses", fifty, true},
    };
    const uint16_t port = uint16_t(server.Port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t dropsBefore = ListenDrops();
        Flood flood(port, c.from, 200, c.trickle);
        ASSERT_TRUE(main.RunUntil([&] { return server.ConnectionCount() >= 8; }, 20));
        main.Spin(2);
        std::vector<double> latencies;
        std::atomic<bool> done{false};
        std::thread normal([&] {
            for (int i = 0; i < 50; ++i) {
                const auto start = std::chrono::steady_clock::now();
                Client client(port, LoopbackHost(2));
                std::string got;
                if (client.connected) {
                    client.Send("GET /known HTTP/1.0\r\n\r\n");
                    while (got.find("<eof>") == std::string::npos &&
                           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
                        got += client.ReadSome(100);
                }
                if (got.find("hello<eof>") == std::string::npos) break;
                latencies.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
            done = true;
        });
        EXPECT_TRUE(main.RunUntil([&] { return done.load(); }, 600));
        normal.join();
        EXPECT_EQ(latencies.size(), 50u);
        EXPECT_EQ(ListenDrops(), dropsBefore);
        std::sort(latencies.begin(), latencies.end());
        if (!latencies.empty())
            std::printf("%s: %zu answers, median %.1f ms, slowest %.1f ms, %llu flood connects\n", c.what,
                        latencies.size(), 1000 * latencies[latencies.size() / 2], 1000 * latencies.back(),
                        static_cast<unsigned long long>(flood.Connects()));
    }
}

TEST_F(HttpPeerTest, IdleConnectionClosesAfterItsTimeOut) {
    testsupport::FakeClock clock;
    Client c(uint16_t(server.Port()));
    ASSERT_TRUE(c.connected);
    // Nothing sent: the idle time-out, not the head deadline.
    EXPECT_TRUE(main.RunUntil(clock, 0, [&] { return server.ConnectionCount() == 1; }));
    main.Spin(clock, 0.05);
    const double start = clock.Now();
    std::string got;
    EXPECT_TRUE(main.RunUntil(clock, 0.1, [&] {
        got += c.ReadSome();
        return !got.empty();
    }));
    const double closedAfter = clock.Now() - start;
    EXPECT_TRUE(main.RunUntil(clock, 0, [&] { return server.ConnectionCount() == 0; }));
    EXPECT_EQ(got, "<eof>");
    EXPECT_GE(closedAfter, 29.0);
    EXPECT_LT(closedAfter, 33.0);
}

// A request's head must be complete 10 s after its first byte, and a body must come at the
// minimum rate after 10 s, however steadily single bytes arrive.
TEST_F(HttpPeerTest, SlowRequestsAreClosedAtTheirDeadline) {
    const struct {
        const char* what;
        std::string start;
        double atLeast, below;
    } cases[] = {
        {"head", "GET /known HTTP/1.1\r\nX-Pad: ", 9.9, 11.5},
        {"body", "POST /.Osceq HTTP/1.1\r\nContent-Length: 1000000\r\n\r\na=", 9.9, 11.5},
    };
    for (const auto& t : cases) {
        testsupport::FakeClock clock;
        Client c(uint16_t(server.Port()));
        ASSERT_TRUE(c.connected);
        c.Send(t.start);
        EXPECT_TRUE(main.RunUntil(clock, 0, [&] { return server.ConnectionCount() == 1; }));
        const double start = clock.Now();
        double lastByte = start;
        std::string got;
        // One byte every 100 ms of loop time: never idle.
        EXPECT_TRUE(main.RunUntil(clock, 0.05, [&] {
            if (clock.Now() - lastByte >= 0.1) {
                lastByte = clock.Now();
                c.Send("b");
            }
            got += c.ReadSome();
            return got.find("<eof>") != std::string::npos;
        })) << t.what;
        const double closedAfter = clock.Now() - start;
        EXPECT_TRUE(main.RunUntil(clock, 0, [&] { return server.ConnectionCount() == 0; })) << t.what;
        EXPECT_GE(closedAfter, t.atLeast) << t.what;
        EXPECT_LT(closedAfter, t.below) << t.what;
    }
}

TEST_F(HttpPeerTest, ClientThatStopsReadingIsClosedAfterTheWriteTimeOut) {
    // A body far larger than both socket buffers: the server's write stalls once they are full.
    server.filePath = root.Path() + "/big.bin";
    {
        FILE* f = std::fopen(server.filePath.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 32; ++i) std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    testsupport::FakeClock clock;
    Client c(uint16_t(server.Port()));
    ASSERT_TRUE(c.connected);
    const int small = 4096;
    (void)setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    c.Send("GET /file HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(main.RunUntil(clock, 0, [&] { return server.ConnectionCount() == 1; }));
    const double start = clock.Now();
    // The client never reads; the server gives the connection up.
    EXPECT_TRUE(main.RunUntil(clock, 0.1, [&] { return server.ConnectionCount() == 0; }));
    const double closedAfter = clock.Now() - start;
    EXPECT_GE(closedAfter, 29.0);
    EXPECT_LT(closedAfter, 33.0);
}

TEST_F(HttpPeerTest, ResponseWhoseBodyNeverComesIsClosedAfterTheWriteTimeOut) {
    testsupport::FakeClock clock;
    Client c(uint16_t(server.Port()));
    ASSERT_TRUE(c.connected);
    c.Send("GET /stall HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(main.RunUntil(clock, 0, [&] { return server.ConnectionCount() == 1; }));
    main.Spin(clock, 0.05);
    const double start = clock.Now();
    std::string got;
    EXPECT_TRUE(main.RunUntil(clock, 0.1, [&] {
        got += c.ReadSome();
        return got.find("<eof>") != std::string::npos;
    }));
    const double closedAfter = clock.Now() - start;
    // The head went out; the body never did.
    EXPECT_EQ(got.rfind("HTTP/1.1 200 OK.", 0), 0u) << got;
    EXPECT_GE(closedAfter, 29.0);
    EXPECT_LT(closedAfter, 33.0);
}

TEST(HttpPeerPort80Test, RedirectOnPort80HasNoPort) {
    if (!HaveProgram("curl")) GTEST_SKIP() << "curl is not installed";
    nettest::MainLoop main;
    LAsyncLoop* loop = main.Loop();
    httptest::TestServer server(loop);
    // Port 80 inside the test's own namespace; refused without the privilege.
    if (server.Listen(80, kLoopback) != 0) GTEST_SKIP() << "cannot bind port 80 here";
    std::atomic<bool> done{false};
    std::string out;
    std::thread t([&] {
        out = testsupport::CommandOutput("curl -sv --noproxy '*' --max-time 10 http://127.0.0.1/ 2>&1");
        done = true;
    });
    EXPECT_TRUE(main.RunUntil([&] { return done.load(); }, 20));
    t.join();
    EXPECT_NE(out.find("< Location: http://127.0.0.1/index.html"), std::string::npos) << out;
}

}  // namespace
