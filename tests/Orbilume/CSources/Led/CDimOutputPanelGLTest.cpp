// The LED output captures on a render thread while the browser panel answers requests on the main
// thread, whose handlers read the engine under its frame lock: neither may wait for the other.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "Orbilume/CSources/Engine/CUnit.h"
#include "Orbilume/CSources/Http/FormServer.h"
#include "tests/Orbilume/CSources/Led/DimShowFixture.h"
#include "tests/support/fakes/FormTestDocuments.h"
#include "tests/support/fakes/OscRecorder.h"

namespace {

using namespace dimtest;

// The panel's view of the show: the entries of the test documents, listed after a look at the
// running units under the frame lock, as a main-thread reader of the engine may do.
class EngineDocuments : public formtest::Documents {
public:
    explicit EngineDocuments(CMixEngine* engine) : fEngine(engine) { answer = kAlreadyOpen; }
    void FormEntries(std::vector<FormEntry>& out) const override {
        {
            std::lock_guard<plat::OrderedRecursiveMutex> lock(fEngine->FrameLock());
            (void)fEngine->FindUnit(1);
        }
        formtest::Documents::FormEntries(out);
    }

private:
    CMixEngine* fEngine;
};

// One GET on a fresh connection; the status line, empty when nothing came within 10 s.
// The answer's head (status line and header lines); extra: header lines to send.
std::string Get(uint16_t port, const std::string& path, const std::string& extra = "") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    timeval tv{10, 0};
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                reply.append(buffer, size_t(n));
            }
        }
    }
    ::close(fd);
    return reply.substr(0, reply.find("\r\n\r\n"));
}

// The session cookie the panel hands a first visit ("panelsid=…"), empty when none.
std::string SessionCookie(const std::string& head) {
    const size_t at = head.find("panelsid=");
    if (at == std::string::npos) return "";
    return head.substr(at, head.find_first_of(";\r", at) - at);
}

// Ends the process when the test has not finished in time: a deadlock never returns.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : fThread([this, seconds] {
              std::unique_lock<std::mutex> lock(fMutex);
              if (!fDone.wait_for(lock, std::chrono::seconds(seconds), [this] { return fStop; })) {
                  std::fprintf(stderr,
                               "no progress in %d s: the render and main threads wait for each other\n",
                               seconds);
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fStop = true;
        }
        fDone.notify_all();
        fThread.join();
    }

private:
    std::mutex fMutex;
    std::condition_variable fDone;
    bool fStop = false;
    std::thread fThread;
};

using DimPanelGLTest = DimShowGLTest;

TEST_F(DimPanelGLTest, PanelRequestsWhileTheOutputCapturesAllAnswered) {
    auto port = std::make_unique<FakeUdp>(nullptr, main.Loop());
    FakeUdp* udp = port.get();
    MakeOutput(FixtureLayout(), nullptr);
    udp->SetUpper(output.get());
    output->SetUdpPort(std::move(port));

    EngineDocuments documents(engine.get());
    osctest::OscRecorder listener;
    FormServerSettings settings;
    settings.root = dir.Path();
    { std::ofstream(dir.File("show.obm")) << "<show/>"; }
    CFormServer server(main.Loop(), &listener, &documents, settings);
    server.SetFragments(formtest::Fragments());
    server.SetFormFolder(formtest::FormFolder());
    ASSERT_EQ(server.Listen(0, nettest::kLoopback), 0);
    const uint16_t httpPort = server.Port();

    Watchdog watchdog(60);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> frames{0};
    std::thread render([&] {
        // Paced as an output window is, so the main thread gets the GL lock between frames.
        while (!stop.load()) {
            RenderFrame();
            frames.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });
    constexpr int kRequests = 1000;
    std::atomic<int> answered{0};
    std::atomic<bool> finished{false};
    std::string cookie;
    std::thread client([&] {
        // A browser's visit: the first page's session, then the page's own requests with it.
        for (const char* page : {"/", "/index.html", "/show.html"})
            if (cookie.empty()) cookie = SessionCookie(Get(httpPort, page));
        const std::string browser = "Cookie: " + cookie + "\r\nSec-Fetch-Site: same-origin\r\n";
        for (int i = 0; i < kRequests; ++i) {
            const std::string status = Get(httpPort, i % 2 ? "/show.html" : "/.osceq", browser);
            if (status.rfind("HTTP/1.1 200 ", 0) == 0) answered.fetch_add(1);
        }
        finished = true;
    });
    EXPECT_TRUE(main.RunUntil([&] { return finished.load(); }, 55));
    stop = true;
    render.join();
    client.join();
    EXPECT_FALSE(cookie.empty());
    EXPECT_EQ(answered.load(), kRequests);
    EXPECT_GT(frames.load(), 0u);
    // The output kept sampling and sending while the panel was busy.
    EXPECT_GT(udp->sent.size(), 0u);
}

}  // namespace
