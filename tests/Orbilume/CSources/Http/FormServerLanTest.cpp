// The operation panel as a browser on another machine of the LAN reaches it: the server listens on
// the near end of the veth pair (10.99.0.1) and headless Chromium runs in the far namespace
// (10.99.0.2), where the panel's address is no trustworthy origin.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Orbilume/CSources/Http/FormServer.h"
#include "tests/Orbilume/CSources/Http/HttpTestServer.h"
#include "tests/support/basics/CommandOutput.h"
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

    // Runs the script in the far namespace while the server serves; a hang guard (a browser's start
    // alone may take two minutes on loaded cores).
    std::string Browse(const std::string& arguments) {
        const std::string command = std::string("nsenter -t ") + std::getenv("ORBILUME_NETNS_PEER_PID") +
                                    " -n env HOME='" + root.Path() + "' node '" + node + "/panel-lan.js' " +
                                    arguments + " 2>&1";
        std::atomic<bool> done{false};
        std::string out;
        std::thread t([&] {
            out = testsupport::CommandOutput(command);
            done = true;
        });
        EXPECT_TRUE(main.RunUntil([&] { return done.load(); }, 600));
        t.join();
        return out;
    }
};

// A typed address, a bookmark (a browser with no cookie of the panel) and a login with the
// password each open the show's page ten times: the show in front is served at once, a switch to
// the other show is confirmed once on the panel's own page and then served; nothing else opens.
TEST_F(FormServerLanTest, ATypedAddressABookmarkAndThePasswordOpenThePage) {
    const int rounds = 10;
    for (const char* mode : {"typed", "bookmark", "password"}) {
        SCOPED_TRACE(mode);
        if (std::string(mode) == "password") SetPassword("letmein");
        documents.opened.clear();
        documents.front.clear();
        const std::string out = Browse(base + " " + mode + " " + std::to_string(rounds) + " letmein");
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
    const std::string out =
        Browse(base + " forgery 1 http://10.99.0.1:" + std::to_string(attacker.Port()) + "/page.html");
    ASSERT_NE(out.find("done"), std::string::npos) << out;
    EXPECT_NE(out.find("operator 200 confirmed form"), std::string::npos) << out;
    EXPECT_NE(out.find("attacker 200 confirm-page"), std::string::npos) << out;
    EXPECT_EQ(documents.opened, std::vector<std::string>{root.File("show.obm")});
}

}  // namespace
