// sACN input on an interface that is deleted and made again under the same name, as a re-plugged USB
// network adapter is: the memberships and the socket's device binding die with the old interface.
// Runs inside the test's own network namespace (netns-run); multicast sent out of the interface comes
// back to this namespace only.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

#include "Orbilume/CSources/DmxIn/CSAcnIn.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/peers/NetNamespace.h"

namespace {

using testsupport::NetNamespace;

constexpr const char* kName = "orbsacn0";  // one end of a veth pair whose ends both stay here
constexpr uint32_t kAddress = 0x0A620001;  // 10.98.0.1
constexpr int32_t kUniverse = 9;

bool MakeInterface() {
    const std::string n = kName;
    return NetNamespace::Ip("link add " + n + " type veth peer name " + n + "p") &&
           NetNamespace::Ip("addr add 10.98.0.1/24 dev " + n) && NetNamespace::Ip("link set " + n + "p up") &&
           NetNamespace::Ip("link set " + n + " up");
}

struct Heard {
    std::vector<int> firsts;
    static void Callback(void* self, const SAcnPacket& p) {
        if (!p.terminated && p.count > 1) static_cast<Heard*>(self)->firsts.push_back(p.values[1]);
    }
};

struct Row {
    const char* name;
    bool watch;         // the receiver follows the interfaces itself
    bool setInterface;  // the owner gives the same name again (the dialog's OK)
};

struct SAcnRejoinTest : ::testing::TestWithParam<Row> {
    nettest::MainLoop main;
    LHandler root{nullptr};
    CUdpSocket sender{nullptr, nullptr};
    uint8_t sequence = 0;

    void SetUp() override {
        if (!NetNamespace::Inside()) GTEST_SKIP() << "needs netns-run";
        (void)NetNamespace::Ip(std::string("link del ") + kName);
        ASSERT_TRUE(MakeInterface());
        ASSERT_EQ(sender.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, nullptr), 0);
    }
    void TearDown() override { (void)NetNamespace::Ip(std::string("link del ") + kName); }

    // Sends packets with first slot `first` out of the interface (again each time: a new interface is a
    // new index) until the receiver hears one; false when it hears none in the guard time.
    bool HeardThrough(Heard& heard, uint8_t first) {
        dmxpkt::E131Source s;
        const uint8_t values[2] = {0, first};
        uint8_t p[dmxpkt::kE131MaxSize];
        const auto got = [&] {
            for (int f : heard.firsts)
                if (f == first) return true;
            return false;
        };
        for (int i = 0; i < 50 && !got(); ++i) {
            in_addr out{};
            out.s_addr = htonl(kAddress);
            (void)setsockopt(sender.Fd(), IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
            const uint32_t n = dmxpkt::BuildE131(p, kUniverse - 1, sequence++, values, 2, s);
            (void)sender.SendTo(CNetAddress::IPv4(CSAcnIn::GroupOf(kUniverse), dmxpkt::kSAcnPort), p, n);
            (void)main.RunUntil(got, 0.2);
        }
        return got();
    }
};

TEST_P(SAcnRejoinTest, InputComesBackWithTheInterface) {
    const Row row = GetParam();
    Heard heard;
    CSAcnIn in(&root, main.Loop(), &heard, &Heard::Callback, row.watch);
    ASSERT_TRUE(in.SetInterface(kName));
    ASSERT_TRUE(in.Open());
    ASSERT_TRUE(in.SetUniverse(kUniverse));
    EXPECT_EQ(in.JoinedOn(), std::vector<uint32_t>{kAddress});
    ASSERT_TRUE(HeardThrough(heard, 1));

    ASSERT_TRUE(NetNamespace::Ip(std::string("link del ") + kName));
    ASSERT_TRUE(MakeInterface());
    if (row.setInterface) {
        EXPECT_TRUE(in.SetInterface(kName));
    }
    EXPECT_TRUE(HeardThrough(heard, 2)) << "nothing heard after the interface came back";
    EXPECT_TRUE(in.IsOpen());
    EXPECT_EQ(in.Universe(), kUniverse);
    EXPECT_EQ(in.JoinedOn(), std::vector<uint32_t>{kAddress});
}

INSTANTIATE_TEST_SUITE_P(Rows, SAcnRejoinTest,
                         ::testing::Values(Row{"TheWatcherRejoins", true, false},
                                           Row{"TheSameNameRejoins", false, true}),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace
