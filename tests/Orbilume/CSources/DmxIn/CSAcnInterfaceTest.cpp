// sACN on the chosen interface: a sender in the veth's far namespace (10.99.0.2, through orbv0) and a
// sender on this namespace's loopback, both to the universe's group; the receiver hears only the
// interface it was given, or both with "all".
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "Orbilume/CSources/DmxIn/CSAcnIn.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/peers/NetNamespace.h"

namespace {

using testsupport::NetNamespace;

constexpr int32_t kUniverse = 4;

// Keeps the distinct first slots, so packets repeated by the retry loops add nothing. values[0] is
// the start code, which is why a packet needs a count above 1 to have a first slot.
struct Heard {
    std::set<int> firstSlots;
    static void Callback(void* self, const SAcnPacket& p) {
        if (!p.terminated && p.count > 1) static_cast<Heard*>(self)->firstSlots.insert(p.values[1]);
    }
};

struct SAcnInterfaceTest : ::testing::Test {
    nettest::MainLoop main;
    LHandler root{nullptr};
    testsupport::TempDir dir;
    CUdpSocket local{nullptr, nullptr};
    uint8_t sequence = 0;

    void SetUp() override {
        if (NetNamespace::Veth().empty()) GTEST_SKIP() << "needs netns-run --veth";
        if (std::system("command -v socat >/dev/null") != 0) GTEST_SKIP() << "socat is not installed";
        ASSERT_EQ(local.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, nullptr), 0);
    }
    // Each side passes its own cid, so the receiver sees two senders although both draw on one
    // sequence counter: in SendBoth the far side gets 0, 2, 4 and the near side 1, 3, 5, both
    // still rising.
    std::string Packet(uint8_t first, uint8_t cid) {
        dmxpkt::E131Source s;
        s.cid[15] = cid;
        const uint8_t values[2] = {0, first};
        uint8_t p[dmxpkt::kE131MaxSize];
        const uint32_t n = dmxpkt::BuildE131(p, kUniverse - 1, sequence++, values, 2, s);
        return std::string(reinterpret_cast<char*>(p), n);
    }
    // One packet from each side: first slot 1 from the far namespace, 2 from loopback.
    void SendBoth() {
        // The temporary stream closes at the end of this statement, so the whole packet is on disk
        // before socat opens the file.
        const std::string file = dir.File("far.bin");
        std::ofstream(file, std::ios::binary) << Packet(1, 1);
        ASSERT_TRUE(NetNamespace::InPeer("socat -u OPEN:" + file +
                                         " UDP4-DATAGRAM:239.255.0.4:5568,ip-multicast-if=10.99.0.2"));
        const std::string near = Packet(2, 2);
        ASSERT_GT(local.SendTo(CNetAddress::IPv4(CSAcnIn::GroupOf(kUniverse), dmxpkt::kSAcnPort), near.data(),
                               uint32_t(near.size())),
                  0);
    }
    // Sends rounds until `expect` different first slots are heard, at most 20 rounds of up to 0.2
    // s. The receiver lives only for this call, so each interface starts with no earlier
    // membership.
    std::set<int> HeardWith(const std::string& interface, size_t expect) {
        Heard heard;
        CSAcnIn in(&root, main.Loop(), &heard, &Heard::Callback);
        EXPECT_TRUE(in.SetInterface(interface));
        EXPECT_TRUE(in.Open());
        EXPECT_TRUE(in.SetUniverse(kUniverse));
        for (int i = 0; i < 20 && heard.firstSlots.size() < expect; ++i) {
            SendBoth();
            (void)main.RunUntil([&] { return heard.firstSlots.size() >= expect; }, 0.2);
        }
        // The loop stops as soon as enough is heard; one more round and a wait give a packet from
        // the wrong interface time to show up in the result.
        SendBoth();
        main.Spin(0.2);
        return heard.firstSlots;
    }
};

TEST_F(SAcnInterfaceTest, OnlyTheChosenInterfaceIsHeard) {
    EXPECT_EQ(HeardWith(NetNamespace::Veth(), 1), std::set<int>{1});
    EXPECT_EQ(HeardWith("lo", 1), std::set<int>{2});
    EXPECT_EQ(HeardWith(CSAcnIn::kAllInterfaces, 2), (std::set<int>{1, 2}));
}

TEST_F(SAcnInterfaceTest, ChangingTheInterfaceWhileOpenRejoinsThere) {
    Heard heard;
    CSAcnIn in(&root, main.Loop(), &heard, &Heard::Callback);
    ASSERT_TRUE(in.SetInterface("lo"));
    ASSERT_TRUE(in.Open());
    ASSERT_TRUE(in.SetUniverse(kUniverse));
    EXPECT_EQ(in.JoinedOn(), std::vector<uint32_t>{nettest::kLoopback});
    ASSERT_TRUE(in.SetInterface(NetNamespace::Veth()));
    EXPECT_TRUE(in.IsOpen());
    EXPECT_EQ(in.Universe(), kUniverse);
    EXPECT_EQ(in.JoinedOn(), std::vector<uint32_t>{0x0A630001});
    for (int i = 0; i < 20 && heard.firstSlots.empty(); ++i) {
        SendBoth();
        (void)main.RunUntil([&] { return !heard.firstSlots.empty(); }, 0.2);
    }
    // SendBoth also sends on loopback, so a membership left over from "lo" would add a 2 during
    // this wait.
    main.Spin(0.2);
    EXPECT_EQ(heard.firstSlots, std::set<int>{1});
    // A name with no address joins nothing.
    EXPECT_FALSE(in.SetInterface("nosuch0"));
    EXPECT_TRUE(in.JoinedOn().empty());
}

}  // namespace
