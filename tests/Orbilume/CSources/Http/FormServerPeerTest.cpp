// The operation panel on 127.0.0.1 (inside the test's own network namespace) against curl,
// pngcheck and xmllint, with raw sockets where time matters.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Lib3/LSources/CoreData/CValueProvider.h"
#include "Orbilume/CSources/Http/FormServer.h"
#include "Platform/Foundation/URLOpener.h"
#include "Platform/Graphics/BitmapImage.h"
#include "Platform/Graphics/PNGDecoder.h"
#include "tests/Orbilume/CSources/Http/HttpTestServer.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fakes/FakeClock.h"
#include "tests/support/fakes/FormTestDocuments.h"
#include "tests/support/fakes/OscRecorder.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/media/TestPNG.h"
#include "tests/support/peers/LoopbackClient.h"

namespace {

using nettest::kLoopback;

bool HaveProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

#define NEED(program) \
    if (!HaveProgram(program)) GTEST_SKIP() << program " is not installed"

// A monitor source that delivers only when told.
class HeldMonitor : public FormMonitorSource {
public:
    bool Capture(uint32_t size, Done done) override {
        ++captures;
        lastSize = size;
        fDone = std::move(done);
        return true;
    }
    void Cancel() override { fDone = nullptr; }
    void Deliver() {
        if (!fDone) return;
        FixedPictureMonitorSource fixed;
        Done done = std::move(fDone);
        (void)fixed.Capture(lastSize, std::move(done));
    }
    int captures = 0;
    uint32_t lastSize = 0;

private:
    Done fDone;
};

struct Opened {
    std::vector<std::string> urls;
    static bool Record(const std::string& url, void* context) {
        static_cast<Opened*>(context)->urls.push_back(url);
        return true;
    }
};

struct FormServerPeerTest : ::testing::Test {
    nettest::MainLoop main;
    testsupport::TempDir root;
    testsupport::TempDir outside;
    osctest::OscRecorder listener;
    formtest::Documents documents;
    FixedPictureMonitorSource fixed;
    HeldMonitor held;  // outlives the server
    Opened opened;
    std::vector<std::string> announced;
    CValueProvider uploads{this, [](void* self, uint32_t op, void* data) {
                               if (op != CValueProvider::kHandOther) return false;
                               static_cast<FormServerPeerTest*>(self)->announced.push_back(
                                   static_cast<CValueProvider::SObject*>(data)->text.CStr());
                               return true;
                           }};
    std::unique_ptr<CFormServer> server;
    std::string base;

    void SetUp() override {
        ASSERT_EQ(mkdir(root.File("Upload").c_str(), 0755), 0);
        FormServerSettings settings;
        settings.root = root.Path();
        server = std::make_unique<CFormServer>(main.Loop(), &listener, &documents, settings, &uploads);
        server->SetFragments(formtest::Fragments());
        server->SetFormFolder(formtest::FormFolder());
        server->SetMonitorSource(&fixed);
        ASSERT_EQ(server->Listen(0, kLoopback), 0);
        base = "http://127.0.0.1:" + std::to_string(server->Port());
        plat::SetURLOpenerFunction(&Opened::Record, &opened);
    }
    void TearDown() override { plat::SetURLOpenerFunction(nullptr, nullptr); }

    void SetPassword(const std::string& password) {
        FormServerSettings s = server->Settings();
        s.pass = FormPassword::Store(password);
        server->SetSettings(s);
    }
    // A hang guard. A browser's start alone can take 20 s on two loaded cores (its launch may take
    // two minutes), and its scripts wait up to a minute for each step.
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
    // Status line and headers on stderr (-v), the body on stdout.
    std::string Curl(const std::string& args) {
        return Serve("curl -sv --noproxy '*' --max-time 10 " + args + " 2>&1");
    }
    std::string Body(const std::string& args) { return Serve("curl -s --noproxy '*' --max-time 10 " + args); }
    // Joins the threads while the server serves what they still ask.
    void JoinServing(std::vector<std::thread>& threads) {
        std::atomic<bool> joined{false};
        std::thread joiner([&] {
            for (auto& t : threads) t.join();
            joined = true;
        });
        EXPECT_TRUE(main.RunUntil([&] { return joined.load(); }, 60));
        joiner.join();
    }
};

TEST_F(FormServerPeerTest, SessionsInsteadOfAddresses) {
    NEED("curl");
    root.Write("index.html", "<p>home</p>");
    const std::string jar = "-b '" + root.File("jar") + "' -c '" + root.File("jar") + "' ";
    // No password: a first visit is served and gets a session cookie.
    std::string out = Curl(jar + base + "/index.html");
    EXPECT_NE(out.find("< Set-Cookie: panelsid="), std::string::npos) << out;
    EXPECT_NE(out.find("; Path=/; HttpOnly; SameSite=Strict"), std::string::npos) << out;
    EXPECT_EQ(Curl(jar + base + "/index.html").find("Set-Cookie"), std::string::npos);  // the same session

    // A password ends that session: the login answer, never the page.
    SetPassword("ab");
    out = Curl(jar + base + "/index.html");
    EXPECT_NE(out.find("< HTTP/1.1 401 Unauthorized."), std::string::npos) << out;
    EXPECT_NE(out.find("< WWW-Authenticate: Basic realm=\"Orbilume Operation Panel\""), std::string::npos)
        << out;
    EXPECT_EQ(out.find("home"), std::string::npos);
    EXPECT_NE(Curl(jar + "-u a:b " + base + "/index.html").find("401"),
              std::string::npos);  // "b" is not "ab"
    EXPECT_EQ(Body(jar + "-u anyone:ab " + base + "/index.html"), "<p>home</p>");
    // The cookie serves later requests; the same address without it is asked again.
    EXPECT_EQ(Body(jar + base + "/index.html"), "<p>home</p>");
    EXPECT_NE(Curl(base + "/index.html").find("401"), std::string::npos);
    // An idle session expires.
    server->Access().SetIdleMs(0);
    EXPECT_NE(Curl(jar + base + "/index.html").find("401"), std::string::npos);
    server->Access().SetIdleMs(FormAccess::kDefaultIdleMs);
    EXPECT_EQ(Body(jar + "-u anyone:ab " + base + "/index.html"), "<p>home</p>");
    // A new password ends every session.
    SetPassword("cd34");
    EXPECT_NE(Curl(jar + base + "/index.html").find("401"), std::string::npos);
    // So does a restart of the panel: the cookie that served alone before is asked again.
    EXPECT_EQ(Body(jar + "-u anyone:cd34 " + base + "/index.html"), "<p>home</p>");
    EXPECT_EQ(Body(jar + base + "/index.html"), "<p>home</p>");
    const FormServerSettings settings = server->Settings();
    server.reset();
    server = std::make_unique<CFormServer>(main.Loop(), &listener, &documents, settings, &uploads);
    ASSERT_EQ(server->Listen(0, kLoopback), 0);
    base = "http://127.0.0.1:" + std::to_string(server->Port());
    EXPECT_NE(Curl(jar + base + "/index.html").find("401"), std::string::npos);
}

// Posts and document openings need the session and proof that they come from the panel's own
// pages; whatever fails gets 403 (or the login answer) and changes nothing.
TEST_F(FormServerPeerTest, ChangesNeedTheSessionAndProofOfThePanel) {
    NEED("curl");
    listener.addresses = {"/gain"};
    root.Write("show.obm", "doc");
    root.Write("other.obm", "doc");
    root.Write("Upload/keep.png", "k");
    root.Write("Upload/up.obm", "doc");
    const std::string jar = "-b '" + root.File("jar") + "' ";
    // The operator opens the show by its address: session and token.
    const std::string page =
        Body("-c '" + root.File("jar") + "' -H 'Sec-Fetch-Site: none' " + base + "/show.html");
    ASSERT_EQ(documents.opened.size(), 1u);
    const std::string target = "action=\"/.Osceq?t=";
    const size_t at = page.find(target);
    ASSERT_NE(at, std::string::npos) << page;
    const std::string token = page.substr(at + target.size(), 32);
    const std::string port = std::to_string(server->Port());
    const struct {
        const char* what;
        std::string args;
    } refused[] = {
        {"no session", "-H 'Origin: " + base + "' --data /gain=1 " + base + "/.Osceq"},
        {"stale session", "-b panelsid=0123456789abcdef0123456789abcdef -H 'Origin: " + base +
                              "' --data /gain=1 " + base + "/.Osceq"},
        {"no proof", jar + "--data /gain=1 " + base + "/.Osceq"},
        {"forged token", jar + "--data /gain=1 '" + base + "/.Osceq?t=" + std::string(32, '0') + "'"},
        {"foreign origin", jar + "-H 'Origin: http://evil.example' --data /gain=1 " + base + "/.Osceq"},
        {"null origin", jar + "-H 'Origin: null' --data /gain=1 " + base + "/.Osceq"},
        {"cross-site", jar + "-H 'Sec-Fetch-Site: cross-site' -H 'Referer: " + base + "/' --data /gain=1 " +
                           base + "/.Osceq"},
        {"foreign referer",
         jar + "-H 'Referer: http://evil.example/' --data cmd=delupload " + base + "/.Cmd"},
        {"foreign host", jar + "-H 'Host: evil.example:" + port + "' -H 'Origin: http://evil.example:" +
                             port + "' --data /gain=1 " + base + "/.Osceq"},
        {"cross-site open", jar + "-H 'Sec-Fetch-Site: cross-site' " + base + "/other.html"},
        {"foreign open", jar + "-H 'Referer: http://evil.example/' " + base + "/other.html"},
        {"unproven open", jar + base + "/other.html"},
        {"rebound open", jar + "-H 'Host: evil.example' -H 'Sec-Fetch-Site: none' " + base + "/show.html"},
    };
    for (const auto& r : refused) {
        const std::string out = Curl(r.args);
        // Another show's page without proof asks the operator to confirm; the rest is refused.
        const bool open = std::string(r.what).find(" open") != std::string::npos;
        EXPECT_TRUE(out.find("< HTTP/1.1 403 Forbidden.") != std::string::npos ||
                    out.find("< HTTP/1.1 401 Unauthorized.") != std::string::npos ||
                    (open && out.find("on the machine?") != std::string::npos))
            << r.what << "\n"
            << out;
        // Every refusal is a page that says why.
        EXPECT_NE(out.find("<p>"), std::string::npos) << r.what << "\n" << out;
    }
    EXPECT_TRUE(listener.messages.empty());
    EXPECT_EQ(documents.opened.size(), 1u);
    EXPECT_EQ(root.Read("Upload/keep.png"), "k");

    const std::string accepted[] = {
        jar + "--data /gain=0.1 '" + base + "/.Osceq?t=" + token + "'",
        jar + "-H 'Origin: " + base + "' --data /gain=0.2 " + base + "/.Osceq",
        jar + "-H 'Referer: " + base + "/show.html' --data /gain=0.3 " + base + "/.Osceq",
        jar + "-H 'Sec-Fetch-Site: same-origin' --data /gain=0.4 " + base + "/.Osceq",
    };
    for (const std::string& a : accepted) {
        const std::string out = Curl(a);
        EXPECT_NE(out.find("< HTTP/1.1 204 No Content."), std::string::npos) << a << "\n" << out;
    }
    EXPECT_EQ(listener.messages,
              (std::vector<std::string>{"/gain ,s 0.1", "/gain ,s 0.2", "/gain ,s 0.3", "/gain ,s 0.4"}));
    // An uploaded show opens only by an explicit post from the panel.
    EXPECT_NE(Curl(jar + "-H 'Origin: " + base + "' --data open=up.obm " + base + "/.Cmd").find("204"),
              std::string::npos);
    EXPECT_EQ(documents.opened,
              (std::vector<std::string>{root.File("show.obm"), root.File("Upload/up.obm")}));
    // The machine's own names pass the host check.
    EXPECT_NE(Curl(jar + "-H 'Host: localhost:" + port + "' " + base + "/.upload").find("200 OK."),
              std::string::npos);
}

// A show the panel asks for and that is not opened is answered with an error and a page that
// says why, never "204 No Content." as if it had been: for a post of the upload's name and for a
// page beside its show.
TEST_F(FormServerPeerTest, AShowThatIsNotOpenedIsAnsweredWithWhy) {
    NEED("curl");
    root.Write("show.obm", "doc");
    root.Write("Upload/up.obm", "doc");
    const std::string jar = "-b '" + root.File("jar") + "' -c '" + root.File("jar") + "' ";
    ASSERT_NE(Body(jar + "-H 'Sec-Fetch-Site: none' " + base + "/show.html").find("class=\"params\""),
              std::string::npos);
    documents.opened.clear();
    const std::string post = jar + "-H 'Origin: " + base + "' --data open=";
    const struct {
        const char* what;
        int answer;
        std::string args;
        const char* status;
        const char* why;
    } cases[] = {
        {"unsaved, post", FormDocumentProvider::kUnsaved, post + "up.obm " + base + "/.Cmd", "409 Conflict.",
         "not opened: the show on the machine has unsaved changes"},
        {"unsaved, page", FormDocumentProvider::kUnsaved,
         jar + "-H 'Sec-Fetch-Site: none' " + base + "/show.html", "409 Conflict.",
         "not opened: the show on the machine has unsaved changes"},
        {"failed, post", FormDocumentProvider::kRefused, post + "up.obm " + base + "/.Cmd",
         "500 Internal Server Error.", "not opened: the show could not be opened"},
        {"no such upload", FormDocumentProvider::kOpened, post + "gone.obm " + base + "/.Cmd",
         "404 Not Found.", "not opened: there is no uploaded show"},
    };
    for (const auto& c : cases) {
        documents.answer = c.answer;
        const std::string out = Curl(c.args);
        EXPECT_NE(out.find(std::string("< HTTP/1.1 ") + c.status), std::string::npos) << c.what << "\n"
                                                                                      << out;
        EXPECT_NE(out.find(c.why), std::string::npos) << c.what << "\n" << out;
        EXPECT_NE(out.find("< Content-Type: text/html"), std::string::npos) << c.what << "\n" << out;
    }
    EXPECT_EQ(documents.opened, (std::vector<std::string>{root.File("Upload/up.obm"), root.File("show.obm"),
                                                          root.File("Upload/up.obm")}));
}

// The panel answers to the machine's own names and addresses and to the names of its settings;
// other names are refused, and a Host that is no host and port is a bad request.
TEST_F(FormServerPeerTest, LanNamesAndAddressesOfThisMachine) {
    NEED("curl");
    root.Write("index.html", "<p>home</p>");
    FormServerSettings s = server->Settings();
    s.hosts = "Show-PC.example, stage";
    server->SetSettings(s);
    char own[256] = {};
    ASSERT_EQ(gethostname(own, sizeof own - 1), 0);
    const std::string host = own, shortName = host.substr(0, host.find('.'));
    const std::string port = ":" + std::to_string(server->Port());
    const struct {
        std::string host;
        const char* status;
    } cases[] = {
        {host + port, "200 OK."},
        {shortName + ".local" + port, "200 OK."},
        {"show-pc.example" + port, "200 OK."},
        {"STAGE", "200 OK."},
        {"127.0.0.7" + port, "200 OK."},
        {"[::1]" + port, "200 OK."},
        {"evil.example" + port, "403 Forbidden."},
        {"show-pc.example.evil" + port, "403 Forbidden."},
        {"127.0.0.1" + port + "@evil.example", "400 Bad Request."},
        {"127.0.0.1" + port + " x", "400 Bad Request."},
    };
    for (const auto& c : cases) {
        const std::string out = Curl("-H 'Host: " + c.host + "' " + base + "/index.html");
        EXPECT_NE(out.find(std::string("< HTTP/1.1 ") + c.status), std::string::npos) << c.host << "\n"
                                                                                      << out;
    }
}

// Wrong passwords from 200 addresses for three seconds: at most the budget is checked, off the
// main thread, and the operator's session is served meanwhile. The main loop's longest turn and
// the operator's slowest answer are printed for the record.
TEST_F(FormServerPeerTest, GuessingFloodIsCheckedAtTheBudgetAndLeavesTheLoopFree) {
    root.Write("index.html", "<p>home</p>");
    SetPassword("ab12");
    const int port = server->Port();
    std::string login;  // "x:ab12"
    std::atomic<bool> loggedIn{false};
    std::thread t([&] {
        login = nettest::RequestFrom(uint16_t(port), kLoopback,
                                     "GET /index.html HTTP/1.0\r\nAuthorization: Basic eDphYjEy\r\n\r\n");
        loggedIn = true;
    });
    ASSERT_TRUE(main.RunUntil([&] { return loggedIn.load(); }, 20));
    t.join();
    const size_t at = login.find("panelsid=");
    ASSERT_NE(at, std::string::npos) << login;
    const std::string cookie = login.substr(at, login.find(';', at) - at);
    const uint32_t checkedBefore = server->Access().Verifications();
    // A post with the password logs nobody in and costs no check.
    std::string post;
    std::atomic<bool> posted{false};
    std::thread p([&] {
        post = nettest::RequestFrom(
            uint16_t(port), kLoopback,
            "POST /.Osceq HTTP/1.0\r\nAuthorization: Basic eDphYjEy\r\nContent-Length: 0\r\n\r\n");
        posted = true;
    });
    ASSERT_TRUE(main.RunUntil([&] { return posted.load(); }, 20));
    p.join();
    EXPECT_EQ(post.rfind("HTTP/1.1 401", 0), 0u) << post;
    EXPECT_EQ(server->Access().Verifications(), checkedBefore);

    std::atomic<bool> stop{false};
    std::atomic<int> guesses{0}, refused{0}, busy{0}, other{0};
    std::vector<std::thread> flood;
    for (uint32_t w = 0; w < 4; ++w)
        flood.emplace_back([&, w] {
            for (uint32_t i = 0; i < 1000 && !stop; ++i) {
                const uint32_t from = (kLoopback & 0xFFFFFF00u) | (10 + (i * 4 + w) % 200);
                // "x:nope"
                const std::string out =
                    nettest::RequestFrom(uint16_t(port), from,
                                         "GET /index.html HTTP/1.0\r\nAuthorization: Basic eDpub3Bl\r\n\r\n");
                ++guesses;
                if (out.rfind("HTTP/1.1 401", 0) == 0)
                    ++refused;
                else if (out.rfind("HTTP/1.1 503", 0) == 0)
                    ++busy;
                else
                    ++other;
            }
        });
    std::vector<double> operatorMs;
    std::atomic<bool> operatorDone{false};
    int operatorServed = 0;
    std::thread operatorThread([&] {
        for (int i = 0; i < 20; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const std::string out = nettest::RequestFrom(
                uint16_t(port), kLoopback, "GET /index.html HTTP/1.0\r\nCookie: " + cookie + "\r\n\r\n");
            operatorMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            operatorServed += out.find("<p>home</p>") != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        operatorDone = true;
    });
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    double longestTurnMs = 0;
    EXPECT_TRUE(main.RunUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            longestTurnMs =
                std::max(longestTurnMs, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            return operatorDone.load();
        },
        60));
    stop = true;
    JoinServing(flood);
    operatorThread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint32_t checked = server->Access().Verifications() - checkedBefore;

    EXPECT_EQ(operatorServed, 20);
    EXPECT_GT(guesses.load(), 100);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(refused.load() + busy.load(), guesses.load());
    EXPECT_LE(checked, FormAccess::kCheckBurst + FormAccess::kChecksPerSecond * uint32_t(seconds + 1));
    std::printf(
        "%d guesses in %.1f s: %u checked, %d refused, %d told to wait; longest loop turn %.1f ms, "
        "operator's slowest answer %.1f ms\n",
        guesses.load(), seconds, checked, refused.load(), busy.load(), longestTurnMs,
        *std::max_element(operatorMs.begin(), operatorMs.end()));
}

// While 1,000 addresses guess and spend the check budget, the operator's browser with the right
// password (from an address that has not guessed) is let in at once or, told to wait by a page
// that reloads itself, at its next try a second later: within two seconds, its first try counted.
TEST_F(FormServerPeerTest, RightPasswordIsLetInDuringAGuessingFlood) {
    root.Write("index.html", "<p>home</p>");
    SetPassword("ab12");
    const uint16_t port = uint16_t(server->Port());
    std::atomic<bool> stop{false};
    std::atomic<int> guesses{0};
    std::vector<std::thread> flood;
    for (uint32_t w = 0; w < 4; ++w)
        flood.emplace_back([&, w] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (uint32_t i = 0; !stop && std::chrono::steady_clock::now() < end; ++i) {
                const uint32_t n = (i * 4 + w) % 1000;
                const uint32_t from = 0x7F000000u | (4 + n / 250) << 8 | (1 + n % 250);
                // "x:nope"
                (void)nettest::RequestFrom(
                    port, from, "GET /index.html HTTP/1.0\r\nAuthorization: Basic eDpub3Bl\r\n\r\n");
                ++guesses;
            }
        });
    // The budget is spent and every guessing address has tried as often as a new one may (each
    // sends the same password, so its first returns after a wait are not counted).
    EXPECT_TRUE(main.RunUntil(
        [&] { return guesses.load() >= int(FormAccess::kFreshTries + FormAccess::kFreeReturns + 1) * 1000; },
        60));
    const uint32_t operatorAddress = 0x7F000202u;  // 127.0.2.2
    std::vector<std::string> answers;
    std::atomic<bool> done{false};
    double waited = 0;
    std::thread operatorThread([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int tries = 0; tries < 20; ++tries) {
            // "x:ab12"
            const std::string out = nettest::RequestFrom(
                port, operatorAddress, "GET /index.html HTTP/1.0\r\nAuthorization: Basic eDphYjEy\r\n\r\n");
            answers.push_back(out.substr(0, out.find("\r\n")));
            if (out.rfind("HTTP/1.1 503", 0) != 0) break;
            // What the page says, and that it tries again by itself.
            EXPECT_NE(out.find("Retry-After: 1"), std::string::npos) << out;
            EXPECT_NE(out.find("http-equiv=\"refresh\" content=\"1\""), std::string::npos) << out;
            EXPECT_NE(out.find("passwords"), std::string::npos) << out;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done = true;
    });
    EXPECT_TRUE(main.RunUntil([&] { return done.load(); }, 120));
    operatorThread.join();
    stop = true;
    JoinServing(flood);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back(), "HTTP/1.1 200 OK.");
    EXPECT_LE(answers.size(), 2u);
    std::printf("%d guesses; the operator's answers:", guesses.load());
    for (const std::string& a : answers) std::printf(" [%s]", a.c_str());
    std::printf(" in %.2f s\n", waited);
}

// A browser that logged in before is let in at once, from its address, when a guessing flood
// starts: in the flood's first seconds each of its 1,000 addresses is new to the checks and takes
// the share kept for new addresses as it refills, but none reaches the share of addresses that gave
// the password. Two new browsers of the operator (curl) log in during the flood, each at its first try.
TEST_F(FormServerPeerTest, AnOperatorWhoLoggedInBeforeIsLetInAtOnceWhenAGuessingFloodStarts) {
    root.Write("index.html", "<p>home</p>");
    SetPassword("ab12");
    const std::string login =
        "curl -s --noproxy '*' --max-time 10 -o /dev/null -w '%{http_code}' -u x:ab12 "
        "--interface 127.0.2.2 " +
        base + "/index.html";
    ASSERT_EQ(Serve(login), "200");
    const uint16_t port = uint16_t(server->Port());
    std::atomic<bool> stop{false};
    std::atomic<int> guesses{0};
    std::vector<std::thread> flood;
    for (uint32_t w = 0; w < 4; ++w)
        flood.emplace_back([&, w] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (uint32_t i = 0; !stop && std::chrono::steady_clock::now() < end; ++i) {
                const uint32_t n = (i * 4 + w) % 1000;
                const uint32_t from = 0x7F000000u | (4 + n / 250) << 8 | (1 + n % 250);
                // "x:nope"
                (void)nettest::RequestFrom(
                    port, from, "GET /index.html HTTP/1.0\r\nAuthorization: Basic eDpub3Bl\r\n\r\n");
                ++guesses;
            }
        });
    // Under way: the new addresses' share is being spent, and no address has tried twice yet.
    EXPECT_TRUE(main.RunUntil([&] { return guesses.load() >= 20; }, 30));
    const uint32_t checkedBefore = server->Access().Verifications();
    std::vector<std::string> answers;
    for (int i = 0; i < 2; ++i) answers.push_back(Serve(login));
    const int guessed = guesses.load();
    stop = true;
    JoinServing(flood);
    EXPECT_EQ(answers, (std::vector<std::string>{"200", "200"})) << guessed << " guesses by then";
    EXPECT_LT(guessed, 1000) << "the flood's addresses were no longer all new";
    std::printf("%d guesses meanwhile, %u passwords checked\n", guessed,
                server->Access().Verifications() - checkedBefore);
}

// Without a password, strangers that each send their cookie back once fill the session table: a
// new browser still gets a working session (a stranger's, the least recently used of the address
// holding the most, gives way), and its post is carried out.
TEST_F(FormServerPeerTest, AFullSessionTableStillLetsANewOperatorIn) {
    root.Write("index.html", "<p>home</p>");
    listener.addresses = {"/gain"};
    const uint16_t port = uint16_t(server->Port());
    auto cookieOf = [](const std::string& answer) {
        const size_t at = answer.find("panelsid=");
        return at == std::string::npos ? std::string() : answer.substr(at, answer.find(';', at) - at);
    };
    std::atomic<bool> done{false};
    int strangers = 0;
    std::string page, post;
    std::thread t([&] {
        const uint32_t perAddress = FormAccess::kMaxSessionsPerAddress;
        for (uint32_t i = 0; i < FormAccess::kMaxSessions; ++i) {
            const uint32_t from = 0x7F000300u | (1 + i / perAddress);  // 127.0.3.n
            const std::string cookie =
                cookieOf(nettest::RequestFrom(port, from, "GET /index.html HTTP/1.0\r\n\r\n"));
            if (cookie.empty()) continue;
            (void)nettest::RequestFrom(port, from,
                                       "GET /index.html HTTP/1.0\r\nCookie: " + cookie + "\r\n\r\n");
            ++strangers;
        }
        const uint32_t operatorAddress = 0x7F000402u;  // 127.0.4.2
        page = nettest::RequestFrom(port, operatorAddress, "GET /index.html HTTP/1.0\r\n\r\n");
        const std::string cookie = cookieOf(page);
        post = nettest::RequestFrom(
            port, operatorAddress,
            "POST /.Osceq HTTP/1.0\r\nCookie: " + cookie +
                "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: "
                "application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\n/gain=0.5");
        done = true;
    });
    EXPECT_TRUE(main.RunUntil([&] { return done.load(); }, 120));
    t.join();
    EXPECT_EQ(strangers, int(FormAccess::kMaxSessions));
    EXPECT_NE(cookieOf(page), "") << page;
    EXPECT_EQ(post.rfind("HTTP/1.1 204", 0), 0u) << post;
    EXPECT_EQ(listener.messages, std::vector<std::string>{"/gain ,s 0.5"});
}

// Files of the root are kept open between requests on the server thread, and what a request gets is
// still the file its name holds now: changed in place, grown, replaced by another file, removed, or
// replaced by a link to a file outside the root (never served).
TEST_F(FormServerPeerTest, AKeptFileIsServedAsItsNameHoldsItNow) {
    NEED("curl");
    outside.Write("secret.txt", "bytes from outside");
    root.Write("file.txt", "first");
    const std::string get = "-o - -w ' %{http_code}' " + base + "/file.txt";
    EXPECT_EQ(Body(get), "first 200");
    EXPECT_EQ(Body(get), "first 200");
    {
        std::ofstream same(root.File("file.txt"), std::ios::in | std::ios::out | std::ios::binary);
        same << "FIRST";  // in place, the same size
    }
    EXPECT_EQ(Body(get), "FIRST 200");
    std::ofstream(root.File("file.txt"), std::ios::app) << " and then more";
    EXPECT_EQ(Body(get), "FIRST and then more 200");
    root.Write("next.txt", "another one as long");  // the same size
    ASSERT_EQ(rename(root.File("next.txt").c_str(), root.File("file.txt").c_str()), 0);
    EXPECT_EQ(Body(get), "another one as long 200");
    ASSERT_EQ(unlink(root.File("file.txt").c_str()), 0);
    EXPECT_EQ(Body(get).substr(Body(get).size() - 3), "404");
    root.Write("file.txt", "third");
    EXPECT_EQ(Body(get), "third 200");
    ASSERT_EQ(unlink(root.File("file.txt").c_str()), 0);
    ASSERT_EQ(symlink(outside.File("secret.txt").c_str(), root.File("file.txt").c_str()), 0);
    const std::string linked = Body(get);
    EXPECT_EQ(linked.find("outside"), std::string::npos) << linked;
    EXPECT_EQ(linked.substr(linked.size() - 3), "404") << linked;
    // A file removed and asked for no more is not held open for long (its space is given back).
    root.Write("gone.txt", "soon removed");
    EXPECT_EQ(Body("-o - -w ' %{http_code}' " + base + "/gone.txt"), "soon removed 200");
    ASSERT_EQ(unlink(root.File("gone.txt").c_str()), 0);
    auto held = [&] {
        for (int fd = 0; fd < 1024; ++fd) {
            char target[4096];
            const ssize_t n =
                readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, size_t(n)).find("gone.txt") != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(held());
    EXPECT_TRUE(main.RunUntil([&] { return !held(); }, 5));
}

// Clients that hang up while a file is sent to them from its descriptor (a browser that navigates
// away, a load tool at its end) end only their connections: sendfile has no flag against SIGPIPE,
// whose default action would end the whole program. Hang-ups at many points of the answer, with
// and without unread data (a reset or a plain close), then a normal download.
TEST_F(FormServerPeerTest, ClientsHangingUpDuringAFileEndOnlyTheirConnections) {
    NEED("curl");
    struct sigaction old {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);  // what the program has: a SIGPIPE ends the process
    {
        std::ofstream big(root.File("big.bin"), std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 8; ++i) big << block;
    }
    const uint16_t port = uint16_t(server->Port());
    std::atomic<bool> done{false};
    std::thread clients([&] {
        for (int i = 0; i < 300; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(kLoopback);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                const std::string get = "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                (void)!send(fd, get.data(), get.size(), MSG_NOSIGNAL);
                // Take a part of the answer, from nothing to a few hundred KiB, then hang up.
                size_t want = size_t(i % 7) * 65536, got = 0;
                char buf[65536];
                while (got < want) {
                    pollfd p{fd, POLLIN, 0};
                    if (poll(&p, 1, 2000) != 1) break;
                    const ssize_t n = recv(fd, buf, std::min(sizeof buf, want - got), 0);
                    if (n <= 0) break;
                    got += size_t(n);
                }
                if (i % 2) {
                    linger l{1, 0};
                    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                }
            }
            close(fd);
        }
        done = true;
    });
    EXPECT_TRUE(main.RunUntil([&] { return done.load(); }, 120));
    clients.join();
    const std::string whole =
        Serve("curl -s --noproxy '*' --max-time 20 -o /dev/null -w '%{http_code} %{size_download}' " + base +
              "/big.bin");
    EXPECT_EQ(whole, "200 8388608");
    sigaction(SIGPIPE, &old, nullptr);
}

// Links inside the root never lead out of it: to a file or a folder outside, from the root or
// from the upload folder, nothing is served, with or without a password (files are answered on
// the server thread without one, on the main thread with one); the root's own files still are.
TEST_F(FormServerPeerTest, LinksOutOfTheRootAreNeverFollowed) {
    NEED("curl");
    outside.Write("secret.txt", "bytes from outside");
    outside.Write("secret.html", "<p>bytes from outside</p>");
    root.Write("plain.txt", "inside");
    ASSERT_EQ(symlink(outside.File("secret.txt").c_str(), root.File("file.txt").c_str()), 0);
    ASSERT_EQ(symlink(outside.File("secret.html").c_str(), root.File("page.html").c_str()), 0);
    ASSERT_EQ(symlink(outside.Path().c_str(), root.File("dir").c_str()), 0);
    ASSERT_EQ(symlink(outside.File("secret.txt").c_str(), root.File("Upload/up.txt").c_str()), 0);
    ASSERT_EQ(symlink(root.File("plain.txt").c_str(), root.File("inner.txt").c_str()), 0);
    const char* paths[] = {"/file.txt",        "/page.html",     "/dir/secret.txt",
                           "/dir/secret.html", "/Upload/up.txt", "/inner.txt"};
    for (const bool password : {false, true}) {
        if (password) SetPassword("ab12");
        const std::string auth = password ? "-u x:ab12 " : "";
        for (const char* path : paths) {
            const std::string out = Curl(auth + base + path);
            EXPECT_EQ(out.find("bytes from outside"), std::string::npos)
                << path << (password ? " with" : " without") << " a password\n"
                << out;
            EXPECT_EQ(out.find("inside"), std::string::npos) << path << "\n" << out;
        }
        EXPECT_EQ(Body(auth + base + "/plain.txt"), "inside");
    }
}

TEST_F(FormServerPeerTest, AnswersCarryTheSecurityHeaders) {
    NEED("curl");
    root.Write("index.html", "<p>home</p>");
    for (const char* path : {"/index.html", "/nothing.txt", "/.osceq"}) {
        const std::string out = Curl(base + path);
        EXPECT_NE(out.find("< X-Content-Type-Options: nosniff\r\n"), std::string::npos) << out;
        EXPECT_NE(out.find("< X-Frame-Options: DENY\r\n"), std::string::npos) << out;
        EXPECT_NE(out.find("< Content-Security-Policy: default-src 'self';"), std::string::npos) << out;
        EXPECT_NE(out.find("frame-ancestors 'none'"), std::string::npos) << out;
    }
    SetPassword("ab");
    EXPECT_NE(Curl(base + "/index.html").find("< X-Frame-Options: DENY"), std::string::npos);
}

// Uploaded files come back as downloads, never as pages of the panel, and open no show.
TEST_F(FormServerPeerTest, UploadsAreDataNeverPages) {
    NEED("curl");
    root.Write("Upload/evil.html", "<script>alert(1)</script>");
    root.Write("Upload/evil.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>");
    root.Write("Upload/x.obm", "doc");
    root.Write("Upload/y.obm", "doc");
    root.Write("Upload/y.html", "<p>y</p>");
    for (const std::string name : {"evil.html", "evil.svg", "y.html", "x.obm"}) {
        const std::string out = Curl("-H 'Sec-Fetch-Site: none' " + base + "/Upload/" + name);
        EXPECT_NE(out.find("< Content-Type: application/octet-stream\r\n"), std::string::npos) << out;
        EXPECT_NE(out.find("< Content-Disposition: attachment; filename*=UTF-8''" + name + "\r\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("< Content-Security-Policy: sandbox\r\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("text/html"), std::string::npos) << out;
        EXPECT_EQ(out.find("image/svg"), std::string::npos) << out;
    }
    EXPECT_EQ(Body(base + "/Upload/evil.html"), "<script>alert(1)</script>");
    // A page name beside an uploaded show opens nothing, also through another spelling of the path.
    EXPECT_NE(Curl("-H 'Sec-Fetch-Site: none' " + base + "/Upload/x.html").find("404 Not Found."),
              std::string::npos);
    EXPECT_NE(Curl("--path-as-is -H 'Sec-Fetch-Site: none' " + base + "/a/../Upload/./x.html").find("404"),
              std::string::npos);
    EXPECT_TRUE(documents.opened.empty());
    EXPECT_TRUE(opened.urls.empty());
}

// HEAD answers what GET would, without its action: no capture, no show opened.
TEST_F(FormServerPeerTest, HeadRunsNoAction) {
    NEED("curl");
    server->SetMonitorSource(&held);
    root.Write("show.obm", "doc");
    std::string out = Curl("-I " + base + "/.monitor");
    EXPECT_NE(out.find("< HTTP/1.1 200 OK."), std::string::npos) << out;
    EXPECT_NE(out.find("< Content-Type: image/png"), std::string::npos) << out;
    EXPECT_EQ(held.captures, 0);
    out = Curl("-I -H 'Sec-Fetch-Site: none' " + base + "/show.html");
    EXPECT_NE(out.find("< Content-Type: text/html"), std::string::npos) << out;
    EXPECT_TRUE(documents.opened.empty());
}

TEST_F(FormServerPeerTest, RefusedClientOpensNothing) {
    NEED("curl");
    root.Write("show.obm", "doc");
    root.Write("show.mov", "movie");
    FormServerSettings s = server->Settings();
    s.opensame = true;
    s.pass = FormPassword::Store("ab12");
    server->SetSettings(s);
    EXPECT_NE(Curl(base + "/show.html").find("401"), std::string::npos);
    EXPECT_TRUE(documents.opened.empty());
    EXPECT_TRUE(opened.urls.empty());
    // With the password: the document and its same-named files are opened, the form served.
    const std::string page = Body("-u x:ab12 -H 'Sec-Fetch-Site: none' " + base + "/show.html");
    ASSERT_EQ(documents.opened.size(), 1u);
    EXPECT_EQ(documents.opened[0], root.File("show.obm"));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], "file://" + root.File("show.mov"));
    EXPECT_NE(page.find("class=\"params\""), std::string::npos);
    // The provider's refusal fails the page.
    documents.answer = FormDocumentProvider::kRefused;
    EXPECT_NE(Curl("-u x:ab12 -H 'Sec-Fetch-Site: none' " + base + "/show.html").find("404"),
              std::string::npos);
}

TEST_F(FormServerPeerTest, PagesFilesAndLists) {
    NEED("curl");
    outside.Write("notes.txt", "secret");
    root.Write("notes.txt", "inside");
    root.Write("show.obm", "doc");
    std::string out = Curl("--path-as-is " + base + "/../notes.txt");
    EXPECT_NE(out.find("404"), std::string::npos) << out;
    EXPECT_EQ(out.find("secret"), std::string::npos);
    EXPECT_EQ(Body("--path-as-is '" + base + "/%2e%2e/%2E%2E/x/../notes.txt'").find("secret"),
              std::string::npos);
    EXPECT_EQ(Body(base + "//notes.txt"), "inside");
    out = Curl(base + "/notes%00.txt");
    EXPECT_NE(out.find("404"), std::string::npos);
    // A page beside its document is opened and served as it stands.
    root.Write("show.html", "<p>show page</p>");
    EXPECT_EQ(Body("-H 'Sec-Fetch-Site: none' " + base + "/show.html"), "<p>show page</p>");
    ASSERT_EQ(documents.opened.size(), 1u);
    // A missing page without a document: the "Not Found." page with status 200.
    out = Curl(base + "/nothing.html");
    EXPECT_NE(out.find("< HTTP/1.1 200 OK."), std::string::npos);
    EXPECT_NE(out.find("Not Found."), std::string::npos);
    EXPECT_NE(Curl(base + "/nothing.txt").find("404 Not Found."), std::string::npos);

    root.Write("Upload/b.png", "b");
    root.Write("Upload/a.png", "a");
    out = Curl(base + "/.upload");
    EXPECT_NE(out.find("< Content-Type: text/plain; charset=utf-8\r\n< Cache-Control: no-cache, no-store, "
                       "must-revalidate\r\n< Pragma: no-cache"),
              std::string::npos)
        << out;
    EXPECT_EQ(Body(base + "/.upload"), "a.png=Upload/a.png&b.png=Upload/b.png");
    EXPECT_EQ(Body(base + "/.osceq"), "/mode=1&/count=3&/gain=0.50&/title=%3Cb%3E%20%26&/movie=");
}

// While the main loop does not turn (a frame's work, a modal loop), files are answered on the
// server thread. A request for the main thread (a list of the document, a pipelined file behind
// it, its head sent in two pieces) waits for it and is answered whole once the loop turns again.
TEST_F(FormServerPeerTest, FilesAreAnsweredWhileTheMainLoopIsHeld) {
    const std::string css(40000, 'c');  // several pieces, several writes
    root.Write("style.css", css);
    root.Write("Upload/clip.bin", "clip");
    testsupport::LoopbackClient files(uint16_t(server->Port()));
    testsupport::LoopbackClient list(uint16_t(server->Port()));
    ASSERT_TRUE(files.Connected() && list.Connected());
    // Reads until the text holds `end` (15 s guard: a server that needs the held loop never answers).
    auto readUntil = [](testsupport::LoopbackClient& c, const std::string& end) {
        std::string got;
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (got.find(end) == std::string::npos && std::chrono::steady_clock::now() < guard) {
            pollfd p{c.Fd(), POLLIN, 0};
            if (poll(&p, 1, 100) == 1) {
                char buf[65536];
                const ssize_t n = recv(c.Fd(), buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, size_t(n));
            }
        }
        return got;
    };
    std::string cssAnswer, clipAnswer, listBefore;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The main thread waits here without turning its loop until the client is done.
    std::thread client([&] {
        list.Send("GET /.osceq HTTP/1.1\r\nHo");
        files.Send("GET /style.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        cssAnswer = readUntil(files, "\r\n\r\n" + css);
        list.Send(
            "st: 127.0.0.1\r\n\r\nGET /style.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        files.Send("HEAD /Upload/clip.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        clipAnswer = readUntil(files, "\r\n\r\n");
        listBefore = list.ReadNow();
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; }));
    }
    client.join();
    EXPECT_EQ(cssAnswer.rfind("HTTP/1.1 200 OK.\r\n", 0), 0u) << cssAnswer.substr(0, 200);
    EXPECT_NE(cssAnswer.find("Content-Type: text/css\r\n"), std::string::npos);
    EXPECT_NE(cssAnswer.find("X-Frame-Options: DENY\r\n"), std::string::npos);
    EXPECT_NE(cssAnswer.find("\r\nContent-Length:40000\r\n"), std::string::npos);
    EXPECT_TRUE(cssAnswer.substr(cssAnswer.find("\r\n\r\n") + 4) == css) << cssAnswer.size();
    EXPECT_EQ(clipAnswer.rfind("HTTP/1.1 200 OK.\r\n", 0), 0u) << clipAnswer;
    EXPECT_NE(clipAnswer.find("Content-Disposition: attachment"), std::string::npos) << clipAnswer;
    EXPECT_EQ(listBefore, "");  // the main thread's answer cannot come while its loop is held
    // The loop turns: the list is answered, then the file pipelined behind it, then the close.
    std::string listAnswer;
    ASSERT_TRUE(
        main.RunUntil([&] { return (listAnswer += list.ReadNow()).find("<eof>") != std::string::npos; }, 20));
    const size_t second = listAnswer.find("HTTP/1.1 200 OK.", 1);
    ASSERT_NE(second, std::string::npos) << listAnswer.substr(0, 400);
    EXPECT_NE(listAnswer.substr(0, second).find("/mode=1&/count=3"), std::string::npos)
        << listAnswer.substr(0, 400);
    EXPECT_NE(listAnswer.find("Content-Type: text/css\r\n", second), std::string::npos);
    // With "Connection: close" the body runs to the end of the stream.
    const size_t body = listAnswer.find("\r\n\r\n", second);
    ASSERT_NE(body, std::string::npos);
    EXPECT_TRUE(listAnswer.substr(body + 4) == css + "<eof>") << listAnswer.size();
}

// Files answered on the server thread carry their length and go from the file to the socket: each
// size arrives whole, pipelined on one connection to a reader with a small window that takes 1000
// bytes at a time; HEAD gets the length alone; a file that grows while it is sent is sent as long
// as it was when opened, and one that shrinks ends the answer where the file ends, with a close.
TEST_F(FormServerPeerTest, FilesReachASlowReaderWholeAsTheyWereOpened) {
    auto pattern = [](size_t n, size_t salt) {
        std::string s(n, 0);
        for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + salt + i / 4093) % 26);
        return s;
    };
    testsupport::LoopbackClient client(uint16_t(server->Port()), 4096);
    ASSERT_TRUE(client.Connected());
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // hang guard
    // Up to n bytes (fewer at the close), 1000 at a time.
    auto read = [&](size_t n) {
        std::string got;
        while (got.size() < n && std::chrono::steady_clock::now() < guard) {
            pollfd p{client.Fd(), POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            char buf[1000];
            const ssize_t k = recv(client.Fd(), buf, std::min(sizeof buf, n - got.size()), 0);
            if (k <= 0) break;
            got.append(buf, size_t(k));
        }
        return got;
    };
    auto head = [&] {
        std::string got;
        while (got.find("\r\n\r\n") == std::string::npos) {
            const std::string byte = read(1);
            if (byte.empty()) break;
            got += byte;
        }
        return got;
    };
    auto get = [](const std::string& method, const std::string& name) {
        return method + " /" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    };
    auto length = [](size_t n) { return "\r\nContent-Length:" + std::to_string(n) + "\r\n"; };

    const std::pair<std::string, size_t> files[] = {
        {"empty.bin", 0}, {"one.bin", 1}, {"page.bin", 16384}, {"large.bin", (size_t(1) << 20) + 12345}};
    std::string requests;
    for (const auto& [name, size] : files) {
        root.Write(name, pattern(size, size));
        requests += get("GET", name);
    }
    requests += get("HEAD", "large.bin") + get("GET", "one.bin");
    client.Send(requests);
    for (const auto& [name, size] : files) {
        const std::string h = head();
        EXPECT_EQ(h.rfind("HTTP/1.1 200 OK.\r\n", 0), 0u) << name << ": " << h;
        EXPECT_NE(h.find(length(size)), std::string::npos) << name << ": " << h;
        EXPECT_TRUE(read(size) == pattern(size, size)) << name;
    }
    std::string h = head();
    EXPECT_NE(h.find(length((size_t(1) << 20) + 12345)), std::string::npos) << h;
    h = head();  // no body between: the next answer follows the HEAD's head at once
    EXPECT_EQ(h.rfind("HTTP/1.1 200 OK.\r\n", 0), 0u) << h;
    EXPECT_EQ(read(1), pattern(1, 1));

    const size_t size = size_t(4) << 20;
    const std::string original = pattern(size, 3);
    root.Write("grows.bin", original);
    client.Send(get("GET", "grows.bin"));
    EXPECT_NE(head().find(length(size)), std::string::npos);
    std::string body = read(65536);
    {
        std::ofstream more(root.File("grows.bin"), std::ios::app | std::ios::binary);
        more << std::string(size_t(1) << 20, 'X');
    }
    body += read(size - body.size());
    EXPECT_TRUE(body == original) << body.size();
    client.Send(get("GET", "one.bin"));  // the connection stays usable
    EXPECT_NE(head().find(length(1)), std::string::npos);
    EXPECT_EQ(read(1), pattern(1, 1));

    root.Write("shrinks.bin", original);
    client.Send(get("GET", "shrinks.bin"));
    EXPECT_NE(head().find(length(size)), std::string::npos);
    body = read(65536);
    ASSERT_EQ(truncate(root.File("shrinks.bin").c_str(), off_t(1) << 20), 0);
    body += read(size);
    EXPECT_TRUE(body == original.substr(0, size_t(1) << 20)) << body.size();
    EXPECT_EQ(client.ReadNow(), "<eof>");  // fewer bytes than announced: closed
}

TEST_F(FormServerPeerTest, GeneratedPageIsValidHtml) {
    NEED("curl");
    NEED("xmllint");
    root.Write("show.obm", "doc");
    const std::string page = Body("-H 'Sec-Fetch-Site: none' " + base + "/show.html");
    root.Write("page.html", page);
    EXPECT_NE(page.find("&lt;b&gt;&#32;&amp;"), std::string::npos);
    const std::string lint = testsupport::CommandOutput("xmllint --html --noout '" + root.File("page.html") +
                                                        "' 2>&1; echo rc=$?");
    EXPECT_EQ(lint, "rc=0\n") << lint;
}

TEST_F(FormServerPeerTest, MonitorImageIsAPng) {
    NEED("curl");
    NEED("pngcheck");
    const std::string out = Curl(base + "/.monitor");
    EXPECT_NE(
        out.find("< Content-Type: image/png\r\n< Cache-Control: no-cache, no-store, must-revalidate\r\n< "
                 "Pragma: no-cache"),
        std::string::npos)
        << out;
    (void)Serve("curl -s --noproxy '*' --max-time 10 -o '" + root.File("m.png") + "' " + base + "/.monitor");
    const std::string check =
        testsupport::CommandOutput("pngcheck '" + root.File("m.png") + "' 2>&1; echo rc=$?");
    EXPECT_NE(check.find("160x90"), std::string::npos) << check;
    EXPECT_NE(check.find("rc=0"), std::string::npos) << check;
    // Without a document: 503 at once.
    documents.hasDocument = false;
    EXPECT_NE(Curl(base + "/.monitor").find("503 Service Unavailable."), std::string::npos);
}

// A blocking client on 127.0.0.1.
struct Client {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    explicit Client(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(kLoopback);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(fd); }
    void Send(const std::string& s) { (void)!send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
    std::string ReadSome() {
        std::string out;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) != 1) return out;
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return out + "<eof>";
            out.append(buf, size_t(n));
        }
    }
    bool connected = false;
};

TEST_F(FormServerPeerTest, MonitorWaitersShareOneCaptureAndGiveUpAfterTwoSeconds) {
    server->SetMonitorSource(&held);
    testsupport::FakeClock clock;
    // Two requests wait for one capture, which then arrives.
    Client a(server->Port()), b(server->Port());
    a.Send("GET /.monitor HTTP/1.0\r\n\r\n");
    b.Send("GET /.monitor HTTP/1.0\r\n\r\n");
    std::string ga, gb;
    ASSERT_TRUE(
        main.RunUntil(clock, 0, [&] { return held.captures == 1 && server->ConnectionCount() == 2; }));
    main.Spin(clock, 0.05);
    ga += a.ReadSome();
    EXPECT_EQ(ga, "");
    EXPECT_EQ(held.captures, 1);
    held.Deliver();
    EXPECT_TRUE(main.RunUntil(clock, 0, [&] {
        ga += a.ReadSome();
        gb += b.ReadSome();
        return ga.find("<eof>") != std::string::npos && gb.find("<eof>") != std::string::npos;
    }));
    EXPECT_EQ(ga.rfind("HTTP/1.1 200 OK.", 0), 0u) << ga;
    EXPECT_NE(gb.find("\x89PNG"), std::string::npos);

    // Nothing rendering: nothing before 2 s, 503 then.
    Client c(server->Port());
    c.Send("GET /.monitor HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(main.RunUntil(clock, 0, [&] { return held.captures == 2; }));
    const double start = clock.Now();
    std::string gc;
    EXPECT_TRUE(main.RunUntil(clock, 0.002, [&] {
        gc += c.ReadSome();
        return !gc.empty();
    }));
    const double after = clock.Now() - start;
    EXPECT_EQ(gc.rfind("HTTP/1.1 503 Service Unavailable.", 0), 0u) << gc;
    EXPECT_GE(after, 1.9);
    EXPECT_LT(after, 2.5);
    server.reset();  // its thread reads the installed clock: it stops before the clock goes
}

// The panel in headless Chromium, driven by puppeteer-core (tests/support/peers/node): the page renders
// with the monitor image and a slider, a moved slider and an uploaded file reach the listener and
// the Upload folder. The screenshot is kept beside the test binary.
// A child forked while the server closes a connection (a command the program runs, a browser)
// holds the socket open: the closed connection leaves the server's epoll set all the same, so what
// happens on that socket later reaches nothing freed.
TEST_F(FormServerPeerTest, AConnectionClosedWhileAForkedChildHoldsItsSocketIsForgotten) {
    root.Write("Upload/take.txt", "home");
    Client c(server->Port());
    ASSERT_TRUE(c.connected);
    ASSERT_TRUE(main.RunUntil([&] { return server->ConnectionCount() == 1; }, 30));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        for (;;) pause();
    c.Send("GET /Upload/take.txt HTTP/1.0\r\n\r\n");
    std::string got;
    EXPECT_TRUE(main.RunUntil(
        [&] {
            got += c.ReadSome();
            return got.find("home") != std::string::npos && server->ConnectionCount() == 0;
        },
        30))
        << got;
    // The socket is still open in the child: these bytes make it readable.
    c.Send("GET /Upload/take.txt HTTP/1.0\r\n\r\n");
    main.Spin(0.3);
    EXPECT_EQ(server->ConnectionCount(), 0u);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(FormServerPeerTest, PanelInHeadlessChromium) {
    NEED("node");
    const std::string chromium = std::getenv("CHROMIUM") ? std::getenv("CHROMIUM") : "/usr/bin/chromium";
    if (access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    const std::string node = std::string(ORBILUME_SOURCE_DIR) + "/tests/support/peers/node";
    if (access((node + "/node_modules/puppeteer-core").c_str(), R_OK) != 0)
        GTEST_SKIP() << "puppeteer-core is not installed (npm ci in " << node << ")";
    root.Write("show.obm", "doc");
    // A 4 x 4 image to upload.
    const std::vector<uint8_t> png = testsupport::EncodeTestPNG(4, 4, std::vector<uint8_t>(64, 200));
    root.Write("pic.png", std::string(png.begin(), png.end()));
    listener.addresses = {"/gain", "/movie"};
    const std::string shot = root.File("form-panel-chromium.png");
    const std::string out = Serve("HOME='" + root.Path() + "' node '" + node + "/panel-browser.js' " + base +
                                      " '" + shot + "' '" + root.File("pic.png") + "' 2>&1",
                                  300);
    ASSERT_NE(out.find("done"), std::string::npos) << out;
    EXPECT_NE(out.find("post 204\npost 204"), std::string::npos) << out;
    EXPECT_EQ(out.find("csp-violation"), std::string::npos) << out;

    // Pixel probes of the screenshot: the monitor's first bar is white, its sixth red; the
    // slider is drawn (not the page background).
    int mx = 0, my = 0, mw = 0, mh = 0, sx = 0, sy = 0, sw = 0, sh = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("monitor "), "monitor %d %d %d %d", &mx, &my, &mw, &mh), 4);
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("slider "), "slider %d %d %d %d", &sx, &sy, &sw, &sh), 4);
    std::ifstream in(shot, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plat::Ref<plat::BitmapImage> image = plat::PNGDecoder::Decode(bytes.data(), bytes.size());
    ASSERT_TRUE(image);
    const uint32_t white = image->PixelAt(mx + mw / 16, my + mh / 2) & 0xFFFFFF;
    const uint32_t red = image->PixelAt(mx + mw * 11 / 16, my + mh / 2) & 0xFFFFFF;
    EXPECT_GE(white & 0xFF, 0xE0u) << std::hex << white;
    EXPECT_GE(red >> 16, 0xE0u) << std::hex << red;
    EXPECT_LE(red & 0xFFFF, 0x2020u) << std::hex << red;
    const uint32_t background = image->PixelAt(2, image->Height() - 2) & 0xFFFFFF;
    bool sliderDrawn = false;
    for (int x = sx; x < sx + sw && !sliderDrawn; ++x)
        sliderDrawn = (image->PixelAt(x, sy + sh / 2) & 0xFFFFFF) != background;
    EXPECT_TRUE(sliderDrawn);

    // The slider's value and the uploaded file reached the listener; the file lies in Upload and
    // the provider was told its path.
    std::string all;
    for (const std::string& m : listener.messages) all += m + "\n";
    EXPECT_NE(all.find("/gain ,s 0.75"), std::string::npos) << all;
    EXPECT_NE(all.find("/movie ,s " + root.File("Upload/pic.png")), std::string::npos) << all;
    EXPECT_EQ(testsupport::CommandOutput("cmp '" + root.File("pic.png") + "' '" +
                                         root.File("Upload/pic.png") + "' && echo same"),
              "same\n");
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back(), root.File("Upload/pic.png"));
}

// A page of another origin (another port of the same host, so the browser still sends the
// session cookie) tries fetches, form posts and a document opening against the panel while the
// operator is logged in: every attempt is refused and nothing changes in the show.
TEST_F(FormServerPeerTest, CrossOriginPageCannotChangeTheShow) {
    NEED("node");
    const std::string chromium = std::getenv("CHROMIUM") ? std::getenv("CHROMIUM") : "/usr/bin/chromium";
    if (access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    const std::string node = std::string(ORBILUME_SOURCE_DIR) + "/tests/support/peers/node";
    if (access((node + "/node_modules/puppeteer-core").c_str(), R_OK) != 0)
        GTEST_SKIP() << "puppeteer-core is not installed (npm ci in " << node << ")";
    root.Write("show.obm", "doc");
    root.Write("Upload/keep.png", "k");
    listener.addresses = {"/gain"};
    std::string html =
        "<!DOCTYPE html><html><head><title>x</title></head><body>"
        "<iframe name=\"a\"></iframe><iframe name=\"b\"></iframe>"
        "<form id=\"f\" method=\"post\" action=\"PANEL/.Osceq\" target=\"a\"><input name=\"/gain\" "
        "value=\"0.91\"></form>"
        "<form id=\"g\" method=\"post\" action=\"PANEL/.Cmd\" target=\"b\"><input name=\"cmd\" "
        "value=\"delupload\"></form><script>\n"
        "var form = {method: 'POST', mode: 'no-cors', credentials: 'include',\n"
        "  headers: {'Content-Type': 'application/x-www-form-urlencoded'}};\n"
        "Promise.allSettled([\n"
        "  fetch('PANEL/.Osceq', Object.assign({body: '/gain=0.92'}, form)),\n"
        "  fetch('PANEL/.Cmd', Object.assign({body: 'cmd=delupload'}, form)),\n"
        "  fetch('PANEL/show.html', {mode: 'no-cors', credentials: 'include'}),\n"
        "]).then(function () {\n"
        "  document.getElementById('f').submit(); document.getElementById('g').submit();\n"
        "  document.title = 'sent';\n"
        "});\n</script></body></html>";
    for (size_t at = html.find("PANEL"); at != std::string::npos; at = html.find("PANEL", at))
        html.replace(at, 5, base);
    httptest::TestServer attacker(main.Loop());
    attacker.page = html;
    ASSERT_EQ(attacker.Listen(0, kLoopback), 0);
    const std::string out =
        Serve("HOME='" + root.Path() + "' node '" + node + "/panel-forgery.js' " + base +
                  " http://127.0.0.1:" + std::to_string(attacker.Port()) + "/page.html 2>&1",
              300);
    ASSERT_NE(out.find("done"), std::string::npos) << out;
    EXPECT_NE(out.find("operator 200"), std::string::npos) << out;
    // Both posts, fetched and submitted, reached the panel and were refused.
    EXPECT_NE(out.find("panel POST /.Osceq 403"), std::string::npos) << out;
    EXPECT_NE(out.find("panel POST /.Cmd 403"), std::string::npos) << out;
    EXPECT_EQ(out.find("panel POST /.Osceq 204"), std::string::npos) << out;
    EXPECT_EQ(out.find("panel POST /.Cmd 204"), std::string::npos) << out;
    EXPECT_TRUE(listener.messages.empty());
    EXPECT_EQ(root.Read("Upload/keep.png"), "k");
    EXPECT_EQ(documents.opened.size(), 1u);  // the operator's own visit
}

}  // namespace
