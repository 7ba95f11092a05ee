// ArtPoll from the veth's far namespace (10.99.0.2): an Art-Net 4 poll is answered unicast to the
// poller, an older 14-byte one on the directed broadcast address of the veth's network. Two socat
// listeners there tell them apart: one bound to 10.99.0.2 hears only unicast, one bound to
// 10.99.0.255 only broadcast.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Orbilume/CSources/DmxIn/CArtNetIn.h"
#include "tests/support/basics/ChildProcess.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/peers/NetNamespace.h"

namespace {

using testsupport::NetNamespace;

std::string Peer() {
    const char* p = std::getenv("ORBILUME_NETNS_PEER_PID");
    return p ? p : "";
}

std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// How many ArtPollReply packets a capture holds that give 10.99.0.1 as the node's address.
int RepliesIn(const std::string& capture) {
    const std::string head("Art-Net\0\x00\x21\x0A\x63\x00\x01", 14);
    int n = 0;
    for (size_t at = capture.find(head); at != std::string::npos; at = capture.find(head, at + 1)) ++n;
    return n;
}

struct ArtPollVethTest : ::testing::Test {
    nettest::MainLoop main;
    LHandler root{nullptr};
    testsupport::TempDir dir;
    testsupport::Child unicast, broadcast;

    void SetUp() override {
        if (NetNamespace::Veth().empty() || Peer().empty()) GTEST_SKIP() << "needs netns-run --veth";
        if (std::system("command -v socat >/dev/null") != 0) GTEST_SKIP() << "socat is not installed";
        ASSERT_TRUE(unicast.Spawn(
            {"nsenter", "-t", Peer(), "-n", "socat", "-u", "UDP4-RECV:6454,bind=10.99.0.2,reuseaddr",
             "OPEN:" + dir.File("unicast") + ",creat,append"},
            true));
        ASSERT_TRUE(broadcast.Spawn(
            {"nsenter", "-t", Peer(), "-n", "socat", "-u", "UDP4-RECV:6454,bind=10.99.0.255,reuseaddr",
             "OPEN:" + dir.File("broadcast") + ",creat,append"},
            true));
        usleep(300000);  // both bound
    }
    void TearDown() override {
        if (unicast.pid > 0) kill(unicast.pid, SIGTERM);
        if (broadcast.pid > 0) kill(broadcast.pid, SIGTERM);
        (void)unicast.WaitForExit(5);
        (void)broadcast.WaitForExit(5);
    }
    // A poll of `size` bytes from 10.99.0.2 to the veth network's broadcast address.
    bool Poll(size_t size) {
        std::string p("Art-Net\0\x00\x20\x00\x0e\x00\x00", 14);
        p.resize(size, '\0');
        const std::string file = dir.File("poll");
        std::ofstream(file, std::ios::binary) << p;
        return NetNamespace::InPeer("socat -u OPEN:" + file +
                                    " UDP4-DATAGRAM:10.99.0.255:6454,broadcast,bind=10.99.0.2");
    }
    // Polls until the capture has a reply, turning our loop in between.
    bool PollUntil(size_t size, const std::string& capture) {
        for (int i = 0; i < 20; ++i) {
            if (!Poll(size)) return false;
            if (main.RunUntil([&] { return RepliesIn(Read(dir.File(capture))) > 0; }, 0.5)) return true;
        }
        return false;
    }
};

TEST_F(ArtPollVethTest, ArtNet4PollsAreAnsweredUnicastAndOlderOnesByDirectedBroadcast) {
    CUdpMuxLink::Config c;
    c.folder = dir.Path();
    CArtNetIn in(&root, main.Loop(), nullptr, nullptr, c);
    const uint16_t port = 1;
    in.SetPortAddresses(&port, 1);
    ASSERT_TRUE(in.Start());
    ASSERT_TRUE(PollUntil(22, "unicast"));
    main.Spin(0.3);
    EXPECT_EQ(RepliesIn(Read(dir.File("broadcast"))), 0);
    ASSERT_TRUE(PollUntil(14, "broadcast"));
    in.Stop();
}

}  // namespace
