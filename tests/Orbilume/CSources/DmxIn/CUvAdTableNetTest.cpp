/*
 * Checks how the table's default address follows the network interfaces of the namespace the test
 * runs in. One test needs a namespace with loopback only, the other one with the veth, so a single
 * run skips at least one of them. Changes of the link reach the table through the main loop, so
 * the second test turns the loop until the default has the awaited value.
 */
#include <gtest/gtest.h>

#include "Orbilume/CSources/DmxIn/CUvAdTable.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/peers/NetNamespace.h"

namespace {

using testsupport::NetNamespace;

constexpr uint32_t kVethBroadcast = 0x0A6300FF;  // 10.99.0.255

// Only loopback: no Ethernet interface gives a broadcast address.
TEST(CUvAdTableNet, WithoutEthernetTheDefaultIsTheLimitedBroadcast) {
    if (!NetNamespace::Inside()) GTEST_SKIP() << "needs netns-run";
    if (!NetNamespace::Veth().empty()) GTEST_SKIP() << "needs a namespace without the veth";
    nettest::MainLoop main;
    CUvAdTable t;
    EXPECT_EQ(t.DefaultAddress(), 0xFFFFFFFFu);
    uint32_t a = 0;
    EXPECT_TRUE(t.Lookup(4, a));
    EXPECT_EQ(a, 0xFFFFFFFFu);
}

// The default follows the veth: its broadcast address while it runs, the limited broadcast while it
// is down, and back.
TEST(CUvAdTableNet, DefaultFollowsTheVeth) {
    std::string veth = NetNamespace::Veth();
    if (veth.empty()) GTEST_SKIP() << "needs netns-run --veth";
    nettest::MainLoop main;
    CUvAdTable t;
    ASSERT_TRUE(main.RunUntil([&] { return t.DefaultAddress() == kVethBroadcast; }));
    uint32_t a = 0;
    EXPECT_TRUE(t.Lookup(4, a));
    EXPECT_EQ(a, kVethBroadcast);
    // Universe 4 is listed with the same address as the default, so only the broadcast flag of
    // Lookup can change below, and it does so without another Rebuild.
    const UvAdRecord r[] = {{4, 0, "10.99.0.255"}};
    ASSERT_TRUE(t.Rebuild(r, 1));
    EXPECT_TRUE(t.Lookup(4, a)) << "a listed address equal to the default counts as broadcast";

    ASSERT_TRUE(NetNamespace::Ip("link set " + veth + " down"));
    EXPECT_TRUE(main.RunUntil([&] { return t.DefaultAddress() == 0xFFFFFFFF; }));
    EXPECT_FALSE(t.Lookup(4, a)) << "no longer the broadcast address";
    // Universe 5 is in no record and so takes the new default, while universe 4 keeps its listed
    // address.
    EXPECT_TRUE(t.Lookup(5, a));
    EXPECT_EQ(a, 0xFFFFFFFFu);

    ASSERT_TRUE(NetNamespace::Ip("link set " + veth + " up"));
    EXPECT_TRUE(main.RunUntil([&] { return t.DefaultAddress() == kVethBroadcast; }));
}

}  // namespace
