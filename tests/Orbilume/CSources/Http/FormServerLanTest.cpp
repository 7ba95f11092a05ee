// The operation panel as a browser on another machine of the LAN reaches it: the server listens on
// the near end of the veth pair (10.99.0.1) and headless Chromium runs in the far namespace
// (10.99.0.2), where the panel's address is no trustworthy origin.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Orbilume/CSources/Http/FormServer.h"
#include "tests/Orbilume/CSources/Http/HttpTestServer.h"
#include "tests/support/basics/ChildProcess.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fakes/FormTestDocuments.h"
#include "tests/support/fakes/OscRecorder.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/peers/NetNamespace.h"

namespace {

constexpr uint32_t kNear = 0x0A630001;  // 10.99.0.1, host order

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct FormServerLanTest : ::testing::Test {
    nettest::MainLoop main;
    testsupport::TempDir root;
    osctest::OscRecorder listener;
    formtest::Documents documents;
    std::unique_ptr<CFormServer> server;
    std::string base;
    std::string node;

    void SetUp() override {
        if (testsupport::NetNamespace::Veth().empty()) GTEST_SKIP() << "needs the veth pair of netns-run";
        const char* chromium = std::getenv("CHROMIUM") ? std::getenv("CHROMIUM") : "/usr/bin/chromium";
        if (access(chromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
        if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
        node = std::string(ORBILUME_SOURCE_DIR) + "/tests/support/peers/node";
        if (access((node + "/node_modules/puppeteer-core").c_str(), R_OK) != 0)
            GTEST_SKIP() << "puppeteer-core is not installed (npm ci in " << node << ")";
        ASSERT_EQ(mkdir(root.File("Upload").c_str(), 0755), 0);
        root.Write("show.obm", "doc");
        root.Write("other.obm", "doc");
        FormServerSettings settings;
        settings.root = root.Path();
        server = std::make_unique<CFormServer>(main.Loop(), &listener, &documents, settings);
        server->SetFragments(formtest::Fragments());
        server->SetFormFolder(formtest::FormFolder());
        ASSERT_EQ(server->Listen(0, kNear), 0);
        base = "http://10.99.0.1:" + std::to_string(server->Port());
    }

    void SetPassword(const std::string& password) {
        FormServerSettings s = server->Settings();
        s.pass = FormPassword::Store(password);
        server->SetSettings(s);
    }
};

// A node script of tests/support/peers/node in the far namespace, with one Chromium kept for all its
// runs (a browser's start is most of a short run's cost): each line it is given runs while the
// server serves, up to its "done" or "error" line. Closing its input closes the browser.
class FarBrowser {
public:
    FarBrowser(nettest::MainLoop& main, const std::string& node, const std::string& home, const char* script,
               const std::string& base)
        : fMain(main) {
        signal(SIGPIPE, SIG_IGN);  // a script that ended fails its run, not the program
        fStarted = fChild.Spawn({"nsenter", "-t", std::getenv("ORBILUME_NETNS_PEER_PID"), "-n", "env",
                                 "HOME=" + home, "node", node + "/" + script, base});
    }
    ~FarBrowser() {
        if (fChild.in >= 0) close(fChild.in);
        fChild.in = -1;
        EXPECT_TRUE(fChild.WaitForExit(60)) << "the browser did not close";
    }
    FarBrowser(const FarBrowser&) = delete;
    FarBrowser& operator=(const FarBrowser&) = delete;

    // The run's output; a hang guard (a browser's start alone may take two minutes on loaded cores).
    std::string Run(const std::string& line) {
        fChild.output.clear();
        const std::string text = line + "\n";
        if (!fStarted || write(fChild.in, text.data(), text.size()) != ssize_t(text.size()))
            return "no script";
        bool open = true;
        EXPECT_TRUE(fMain.RunUntil(
            [&] {
                open = open && fChild.Read(0);
                const std::string& out = fChild.output;
                return !open || fChild.Has("done") || out.rfind("error ", 0) == 0 ||
                       out.find("\nerror ") != std::string::npos;
            },
            600));
        return fChild.output;
    }

private:
    nettest::MainLoop& fMain;
    testsupport::Child fChild;
    bool fStarted = false;
};

// A typed address, a bookmark (a browser with no cookie of the panel) and a login with the
// password each open the show's page ten times: the show in front is served at once, a switch to
// the other show is confirmed once on the panel's own page and then served; nothing else opens.
TEST_F(FormServerLanTest, ATypedAddressABookmarkAndThePasswordOpenThePage) {
    const int rounds = 10;
    FarBrowser browser(main, node, root.Path(), "panel-lan.js", base);
    for (const char* mode : {"typed", "bookmark", "password"}) {
        SCOPED_TRACE(mode);
        if (std::string(mode) == "password") SetPassword("letmein");
        documents.opened.clear();
        documents.front.clear();
        const std::string out = browser.Run(std::string(mode) + " " + std::to_string(rounds) + " letmein");
        ASSERT_NE(out.find("done"), std::string::npos) << out;
        // Each round switches the show: one confirmation, then the same address is served at once.
        EXPECT_EQ(Count(out, " 200 confirmed form\n"), size_t(rounds)) << out;
        EXPECT_EQ(Count(out, " again 200 at-once form\n"), size_t(rounds)) << out;
        ASSERT_EQ(documents.opened.size(), size_t(rounds));
        for (int i = 0; i < rounds; ++i)
            EXPECT_EQ(documents.opened[size_t(i)], root.File(i % 2 ? "other.obm" : "show.obm"));
    }
}

// A page of another origin of the same host (so the browser sends the panel's cookie) sends the
// browser to the other show's page: the operator is asked, the show stays.
TEST_F(FormServerLanTest, APageOfAnotherOriginCannotSwitchTheShow) {
    httptest::TestServer attacker(main.Loop());
    attacker.page = "<!DOCTYPE html><html><head><title>x</title></head><body><p>elsewhere</p></body></html>";
    ASSERT_EQ(attacker.Listen(0, kNear), 0);
    FarBrowser browser(main, node, root.Path(), "panel-lan.js", base);
    const std::string out =
        browser.Run("forgery 1 http://10.99.0.1:" + std::to_string(attacker.Port()) + "/page.html");
    ASSERT_NE(out.find("done"), std::string::npos) << out;
    EXPECT_NE(out.find("operator 200 confirmed form"), std::string::npos) << out;
    EXPECT_NE(out.find("attacker 200 confirm-page"), std::string::npos) << out;
    EXPECT_EQ(documents.opened, std::vector<std::string>{root.File("show.obm")});
}

// Loads from loopback addresses of this namespace, each bounded: it runs until stopped, at most a
// minute. A step that lasts (a slow upload) asks `stopping` between its parts, so that stopping
// takes no longer than one part.
class Flood {
public:
    Flood(int threads, std::function<void(int thread, uint32_t n, const std::atomic<bool>& stopping)> one) {
        for (int t = 0; t < threads; ++t)
            fThreads.emplace_back([this, t, one] {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                for (uint32_t n = 0; !fStop && std::chrono::steady_clock::now() < end; ++n) one(t, n, fStop);
            });
    }
    ~Flood() { Stop(); }
    void Stop() {
        fStop = true;
        for (auto& t : fThreads)
            if (t.joinable()) t.join();
    }

private:
    std::atomic<bool> fStop{false};
    std::vector<std::thread> fThreads;
};

std::string Basic(const std::string& password) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = "x:" + password;
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
        if (i + 2 < in.size()) v |= uint32_t(uint8_t(in[i + 2]));
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

// A new operator in Chromium on the far address under each load the panel must stand, beside the
// same minute's run without one: how long until the page is there (typing the password once when
// there is one), the share of its polls over a second, the longest poll, and its form sent. The
// measures are printed, each after the seconds since the first run began; each run must let the
// operator in and have its post carried out.
TEST_F(FormServerLanTest, ANewOperatorIsInWhateverTheLoad) {
    server.reset();
    FormServerSettings settings;
    settings.root = root.Path();
    server = std::make_unique<CFormServer>(main.Loop(), &listener, &documents, settings);
    server->SetFragments(formtest::Fragments());
    server->SetFormFolder(formtest::FormFolder());
    ASSERT_EQ(server->Listen(0, 0), 0);
    const uint16_t port = uint16_t(server->Port());
    base = "http://10.99.0.1:" + std::to_string(port);
    documents.front = root.File("show.obm");  // the show in front: its page comes at once
    listener.addresses = {"/mode", "/count", "/gain", "/title"};
    const uint32_t kSeconds = 8;

    // Each run a new operator: a browser profile of its own.
    FarBrowser browser(main, node, root.Path(), "panel-operator.js", base);
    auto operatorRun = [&](const char* load, const std::string& password) {
        listener.messages.clear();
        const std::string out =
            browser.Run(std::to_string(kSeconds) + (password.empty() ? "" : " " + password));
        static auto t0 = std::chrono::steady_clock::now();
        std::printf("[%.1f s] %-34s %s",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), load,
                    out.c_str());
        EXPECT_NE(out.find("done"), std::string::npos) << load << "\n" << out;
        EXPECT_NE(out.find("post 204"), std::string::npos) << load << "\n" << out;
    };
    // 64 uploads from two addresses at 16 bytes a second each, reconnecting when closed.
    auto slowUploads = [&] {
        std::string page;
        std::atomic<bool> got{false};
        std::thread ask([&] {
            page = nettest::RequestFrom(port, 0x7F000002, "GET /show.html HTTP/1.0\r\n\r\n");
            got = true;
        });
        EXPECT_TRUE(main.RunUntil([&] { return got.load(); }, 30));
        ask.join();
        const size_t c = page.find("panelsid=");
        const size_t t = page.find("?t=");
        const std::string cookie = page.substr(c, 41), token = page.substr(t + 3, 32);
        return std::make_unique<Flood>(64, [=](int thread, uint32_t, const std::atomic<bool>& stopping) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in b{}, a{};
            b.sin_family = a.sin_family = AF_INET;
            b.sin_addr.s_addr = htonl(0x7F000002u + uint32_t(thread % 2));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(port);
            (void)bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                const std::string head = "POST /.Osceq?t=" + token + " HTTP/1.1\r\nCookie: " + cookie +
                                         "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                         "Content-Length: 100000\r\n\r\n/u=";
                bool open = send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
                for (int i = 0; open && !stopping && i < 400; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                    open = send(fd, "abcd", 4, MSG_NOSIGNAL) == 4;
                    char buf[512];
                    if (recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) open = false;  // answered or closed
                }
            }
            close(fd);
        });
    };
    // Wrong passwords: from 1,000 addresses in turn, or from a new address each time.
    auto guessers = [&](uint32_t addresses) {
        return std::make_unique<Flood>(16, [=](int thread, uint32_t n, const std::atomic<bool>&) {
            const uint32_t guess = n * 16 + uint32_t(thread);
            (void)nettest::RequestFrom(port, 0x7F010000u + guess % addresses,
                                       "GET /show.html HTTP/1.0\r\nAuthorization: Basic " +
                                           Basic("guess" + std::to_string(guess)) + "\r\n\r\n");
        });
    };
    // Without a password: new sessions from 1,000 addresses as fast as they come, over and over.
    auto newSessions = [&] {
        return std::make_unique<Flood>(16, [=](int thread, uint32_t n, const std::atomic<bool>&) {
            (void)nettest::RequestFrom(port, 0x7F020000u + (n * 16 + uint32_t(thread)) % 1000,
                                       "GET /show.html HTTP/1.0\r\n\r\n");
        });
    };
    auto wait = [&](double seconds) { main.Spin(seconds); };

    operatorRun("baseline, no password", "");
    {
        auto flood = slowUploads();
        wait(2);
        operatorRun("64 slow uploads", "");
    }
    {
        auto flood = newSessions();
        wait(1);
        operatorRun("new sessions, 1,000 addresses", "");
    }
    SetPassword("letmein");
    operatorRun("baseline, password", "letmein");
    SetPassword("letmein2");  // a new password: no address is known to have given it
    {
        auto flood = guessers(1000);
        wait(3);
        operatorRun("guessers, 1,000 addresses, at 3 s", "letmein2");
    }
    SetPassword("letmein3");
    {
        auto flood = guessers(1u << 24);
        wait(3);
        operatorRun("guessers, a new address each", "letmein3");
    }
    SetPassword("letmein4");
    {
        auto flood = guessers(1000);
        operatorRun("guessers, 1,000 addresses, at 0 s", "letmein4");
    }
    // Logged in before, then more guessing addresses than are kept track of.
    operatorRun("baseline before the flood", "letmein4");
    {
        auto flood = guessers(8000);
        wait(8);
        operatorRun("logged in before, 8,000 guessers", "letmein4");
    }
}

}  // namespace
