/*
 * Checks how netlink notifications become callbacks, first with recorded buffers passed through
 * ReadBurstFrom, then with real link and address changes seen while the run loop turns. Count is
 * the callback in both and adds to an int of the test. That int is declared before the monitor, so
 * it outlives it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Net/InterfaceMonitor.h"
#include "tests/Platform/Net/NetlinkBuilder.h"
#include "tests/support/loops/PollUntil.h"
#include "tests/support/peers/NetNamespace.h"

namespace {

using testsupport::NetNamespace;

void Count(void* counter) {
    ++*static_cast<int*>(counter);
}

// Turns the run loop (10 ms a turn) until calls reaches atLeast.
bool RunUntil(const int& calls, int atLeast) {
    // The count is read again after the turn, so a call made during that turn is seen at once.
    return testsupport::PollUntil(
        [&] {
            if (calls < atLeast) plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0.01, false);
            return calls >= atLeast;
        },
        30, std::chrono::milliseconds(0));
}

// Feeds recorded buffers as one burst.
struct Recorded {
    std::vector<std::vector<uint8_t>> buffers;
    size_t next = 0;
    // A return of 0 ends the burst, and -1 reports a buffer that does not fit, which is not copied
    // even in part. Each call hands out one buffer.
    static ptrdiff_t Read(void* self, uint8_t* buffer, size_t size) {
        auto* r = static_cast<Recorded*>(self);
        if (r->next >= r->buffers.size()) return 0;
        const auto& b = r->buffers[r->next++];
        if (b.size() > size) return -1;
        std::copy(b.begin(), b.end(), buffer);
        return ptrdiff_t(b.size());
    }
};

TEST(InterfaceMonitor, BurstOfMessagesGivesOneCall) {
    int calls = 0;
    auto monitor = plat::InterfaceMonitor::Create(&Count, &calls);
    if (!monitor) GTEST_SKIP() << "rtnetlink refused";
    ifinfomsg link{};
    ifaddrmsg addr{};
    rtmsg route = DefaultRouteMsg();
    Recorded burst;
    // Four changes in three buffers still count as one burst.
    burst.buffers = {NetlinkBuilder().Message(RTM_NEWLINK, link).Message(RTM_NEWADDR, addr).Bytes(),
                     NetlinkBuilder().Message(RTM_DELADDR, addr).Bytes(),
                     NetlinkBuilder().Message(RTM_DELLINK, link).Bytes()};
    EXPECT_TRUE(monitor->ReadBurstFrom(&Recorded::Read, &burst));
    // The loop has not been turned, so the callback must have run inside ReadBurstFrom.
    EXPECT_EQ(calls, 1);

    Recorded routesOnly;
    // Neither a route message nor three bytes, too few for a 16-byte header, counts as an
    // interface change, so calls stays at 1.
    routesOnly.buffers = {NetlinkBuilder().Message(RTM_NEWROUTE, route).Bytes(), {1, 2, 3}};
    EXPECT_FALSE(monitor->ReadBurstFrom(&Recorded::Read, &routesOnly));
    EXPECT_EQ(calls, 1);
}

TEST(InterfaceMonitor, LinkDownCallsBack) {
    std::string veth = NetNamespace::Veth();
    if (veth.empty()) GTEST_SKIP() << "needs netns-run --veth";
    int calls = 0;
    auto monitor = plat::InterfaceMonitor::Create(&Count, &calls);
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(NetNamespace::Ip("link set " + veth + " down"));
    EXPECT_TRUE(RunUntil(calls, 1));
    // One link change may give more than one call, so the later waits are lower bounds counted
    // from here.
    int afterDown = calls;
    ASSERT_TRUE(NetNamespace::Ip("link set " + veth + " up"));
    EXPECT_TRUE(RunUntil(calls, afterDown + 1));
    ASSERT_TRUE(NetNamespace::Ip("addr add 10.99.1.1/24 dev " + veth));
    EXPECT_TRUE(RunUntil(calls, afterDown + 2));
    // Later tests in this namespace should not find the extra address.
    NetNamespace::Ip("addr del 10.99.1.1/24 dev " + veth);
}

}  // namespace
