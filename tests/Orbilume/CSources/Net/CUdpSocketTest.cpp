/*
 * Tests CUdpSocket over real sockets, mostly on loopback, with its readiness callbacks counted or
 * handled by a small receiver object. The pattern throughout is one-shot: a read that finds the
 * queue empty arms the read watch, one callback follows when data arrives, and the socket must be
 * read dry again before the next. Readiness comes either from the shared CFdWatcher or from a run
 * loop, and the tests check which of them is active and on which thread the callback runs. Errors
 * that are hard to provoke are injected through NetSysCalls, and tests that need multicast, routes
 * or broadcast skip themselves outside a prepared network namespace.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "Lib3/LSources/CoreData/LAsyncWorkerLoop.h"
#include "Orbilume/CSources/Net/CFdWatcher.h"
#include "Orbilume/CSources/Net/CUdpBatch.h"
#include "Orbilume/CSources/Net/CUdpSocket.h"
#include "Orbilume/CSources/Net/NetSysCalls.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/loops/PollUntil.h"
#include "tests/support/peers/NetNamespace.h"

namespace {

using namespace std::chrono_literals;
using testsupport::NetNamespace;
using testsupport::PollUntil;

// Counts callbacks by kind. The counters are atomic because a callback may come from another
// thread while the test polls them.
struct Events {
    std::atomic<int> readable{0}, writable{0};
    static void Callback(void* self, int event) {
        auto* e = static_cast<Events*>(self);
        (event == CUdpSocket::kReadable ? e->readable : e->writable)++;
    }
};

// The port stays 0 here; a test that wants a particular port passes it as Open's first argument.
CNetAddress Loopback() {
    return CNetAddress::IPv4(nettest::kLoopback, 0);
}

TEST(CUdpSocket, PortZeroReportsTheChosenPortAndOpenTwiceChangesNothing) {
    Events ev;
    CUdpSocket s(&ev, &Events::Callback);
    CNetAddress local = Loopback();
    ASSERT_EQ(s.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_NE(s.LocalPort(), 0);
    int fd = s.Fd();
    EXPECT_EQ(s.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
    // The same descriptor shows that the second Open kept the socket and did not replace it.
    EXPECT_EQ(s.Fd(), fd);
    s.Close();
    EXPECT_FALSE(s.IsOpen());
    char buf[4];
    CNetAddress from;
    // A closed socket gives -1, which sets it apart from the 0 of an open socket with nothing to
    // read.
    EXPECT_EQ(s.RecvFrom(from, buf, sizeof buf), -1);
    EXPECT_EQ(s.SendTo(from, buf, 1), -1);
}

TEST(CUdpSocket, ClosedSocketCanBeReopenedAtOnceWhileTheWatcherWaits) {
    Events ev;
    CUdpSocket keep(&ev, &Events::Callback), s(&ev, &Events::Callback);
    CNetAddress local = Loopback();
    ASSERT_EQ(keep.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);  // keeps the watcher alive
    ASSERT_EQ(s.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
    uint16_t p = s.LocalPort();
    char buf[8];
    CNetAddress from;
    // Repeated because the conflict depends on the watcher waiting on the descriptor at the moment
    // of Close; if it were still held, binding p again would fail.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(s.RecvFrom(from, buf, sizeof buf), 0);  // arms the read watch
        std::this_thread::sleep_for(200us);
        s.Close();
        ASSERT_EQ(s.Open(p, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0) << i;
    }
}

TEST(CUdpSocket, EmptyDatagramIsConsumedAndLaterOnesAreReported) {
    Events ev;
    CUdpSocket s(&ev, &Events::Callback);
    CNetAddress local = Loopback();
    ASSERT_EQ(s.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
    nettest::RawUdp peer;
    char buf[8];
    CNetAddress from;
    EXPECT_EQ(s.RecvFrom(from, buf, sizeof buf), 0);  // nothing yet: read watch armed
    ASSERT_TRUE(peer.SendTo(s.LocalPort(), ""));
    ASSERT_TRUE(PollUntil([&] { return ev.readable == 1; }));
    // The return value 0 stands for both an empty queue and an empty datagram. The watch must be
    // armed after either, or the next datagram would never be reported.
    EXPECT_EQ(s.RecvFrom(from, buf, sizeof buf), 0);  // the empty datagram, consumed
    ASSERT_TRUE(peer.SendTo(s.LocalPort(), "later, and too long"));
    ASSERT_TRUE(PollUntil([&] { return ev.readable == 2; }));
    EXPECT_EQ(s.RecvFrom(from, buf, sizeof buf), 8);  // cut to the buffer
    EXPECT_EQ(std::string(buf, 8), "later, a");
    EXPECT_EQ(from, CNetAddress::IPv4(nettest::kLoopback, peer.Port()));
    // The cut-off rest of the long datagram is gone; it does not come back as a second read.
    EXPECT_EQ(s.RecvFrom(from, buf, sizeof buf), 0);
}

TEST(CUdpSocket, RecvBatchTakesWhatIsQueuedUpToItsCapacityAndArmsWhenItEmptiedTheQueue) {
    Events ev;
    CUdpSocket s(&ev, &Events::Callback);
    CNetAddress local = Loopback();
    ASSERT_EQ(s.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
    nettest::RawUdp peer;
    const CNetAddress peerAddress = CNetAddress::IPv4(nettest::kLoopback, peer.Port());
    // Four slots of eight bytes each, small enough that the datagrams below overflow both the
    // count and the length.
    CUdpBatch batch(4, 8);
    EXPECT_EQ(s.RecvBatch(batch), 0);  // nothing yet: read watch armed
    EXPECT_EQ(batch.Count(), 0u);

    // Queued: an empty datagram, one cut to the buffer, and four more; a batch holds four.
    const char* const sent[] = {"", "longer than eight", "a", "b", "c", "d"};
    for (const char* text : sent) ASSERT_TRUE(peer.SendTo(s.LocalPort(), text));
    ASSERT_TRUE(PollUntil([&] { return ev.readable == 1; }));
    // The callback may come as soon as the first datagram is there, so its arrival does not prove
    // that the other five are queued.
    std::this_thread::sleep_for(20ms);  // all six in the queue
    // The slots now hold "", "longer t", "a" and "b"; "c" and "d" stay in the socket's queue.
    ASSERT_EQ(s.RecvBatch(batch), 4);
    EXPECT_EQ(batch.Length(0), 0u);
    EXPECT_EQ(batch.Length(1), 8u);
    EXPECT_TRUE(batch.Truncated(1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(batch.Data(1))),
              "longer t");  // ends inside the buffer
    EXPECT_FALSE(batch.Truncated(2));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(batch.Data(3)), batch.Length(3)), "b");
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(batch.Source(i), peerAddress);

    // A full batch does not arm: the caller reads on. Two are left; that batch is not full, so the
    // watch is armed with it and a later datagram is reported without another empty read.
    ASSERT_EQ(s.RecvBatch(batch), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(batch.Data(1)), batch.Length(1)), "d");
    ASSERT_TRUE(peer.SendTo(s.LocalPort(), "later"));
    ASSERT_TRUE(PollUntil([&] { return ev.readable == 2; }));
    // One datagram in four slots is again a batch that is not full, so this read arms the watch
    // for the third report below.
    ASSERT_EQ(s.RecvBatch(batch), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(batch.Data(0)), batch.Length(0)), "later");

    // Exactly a batch's worth: the next read finds nothing and arms.
    for (const char* text : {"1", "2", "3", "4"}) ASSERT_TRUE(peer.SendTo(s.LocalPort(), text));
    ASSERT_TRUE(PollUntil([&] { return ev.readable == 3; }));
    std::this_thread::sleep_for(20ms);
    // Four of four is a full batch: it does not tell whether more is waiting, so only the empty
    // read after it arms the watch.
    ASSERT_EQ(s.RecvBatch(batch), 4);
    EXPECT_EQ(s.RecvBatch(batch), 0);
    ASSERT_TRUE(peer.SendTo(s.LocalPort(), "5"));
    ASSERT_TRUE(PollUntil([&] { return ev.readable == 4; }));

    s.Close();
    EXPECT_EQ(s.RecvBatch(batch), -1);
}

TEST(CUdpSocket, RecvBatchPassesInterruptionsAndReportsOtherErrors) {
    Events ev;
    CUdpSocket s(&ev, &Events::Callback);
    CNetAddress local = Loopback();
    ASSERT_EQ(s.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
    CUdpBatch batch(2, 16);
    static int calls;
    calls = 0;
    NetSysCalls().recvMmsg = [](int, mmsghdr*, unsigned int, int, timespec*) -> int {
        // The first call is interrupted and the second fails with ENOMEM, so a count of 2 shows
        // that EINTR was retried inside RecvBatch and the other error was not.
        errno = ++calls == 1 ? EINTR : ENOMEM;
        return -1;
    };
    EXPECT_EQ(s.RecvBatch(batch), -1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(s.LastError(), ENOMEM);
    ResetNetSysCalls();
}

TEST(CUdpSocket, ReceiveBufferIsGrantedUpToTheSystemsCap) {
    Events ev;
    CUdpSocket s(&ev, &Events::Callback);
    EXPECT_EQ(s.SetReceiveBuffer(1 << 20), 0u);  // closed
    CNetAddress local = Loopback();
    ASSERT_EQ(s.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
    // Stays 0 when the limit cannot be read; the lower bound below then becomes min(asked, 0) = 0
    // and holds for any result.
    uint32_t cap = 0;
    if (FILE* f = std::fopen("/proc/sys/net/core/rmem_max", "r")) {
        if (std::fscanf(f, "%u", &cap) != 1) cap = 0;
        std::fclose(f);
    }
    const uint32_t asked = 4u << 20;
    // With a cap of 212992, say, the result must lie between 212992 and the 4194304 asked for.
    const uint32_t granted = s.SetReceiveBuffer(asked);
    // A process allowed to force it gets all it asked; any other the cap.
    EXPECT_GE(granted, std::min(asked, cap));
    EXPECT_LE(granted, asked);
}

TEST(CUdpSocket, SendToReachesThePeerAndPacketInfoGivesDestinationAndInterface) {
    Events ev;
    CUdpSocket s(&ev, &Events::Callback);
    CNetAddress local = Loopback();
    ASSERT_EQ(s.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
    // Has to come before the datagram is sent, since the kernel attaches the packet information
    // only once the option is set.
    ASSERT_TRUE(s.EnablePacketInfo(true));
    nettest::RawUdp peer;
    EXPECT_EQ(s.SendTo(CNetAddress::IPv4(nettest::kLoopback, peer.Port()), "hello", 5), 5);
    EXPECT_EQ(peer.Receive(), "hello");
    ASSERT_TRUE(peer.SendTo(s.LocalPort(), "info"));
    char buf[16];
    CNetAddress from;
    // Starting values that differ from the expected results, so an output left unwritten is
    // noticed.
    uint32_t index = 99, dest = 99;
    int32_t n = 0;
    // The predicate performs the read and keeps its result in n. It also stops at -1, which the
    // next check then reports as a failure.
    ASSERT_TRUE(PollUntil([&] { return (n = s.RecvMsg(from, buf, sizeof buf, index, dest)) != 0; }));
    EXPECT_EQ(n, 4);
    EXPECT_EQ(index, if_nametoindex("lo"));
    EXPECT_EQ(dest, nettest::kLoopback);
    EXPECT_EQ(from.port, peer.Port());
}

TEST(CUdpSocket, IPv6Loopback) {
    Events ev;
    CUdpSocket a(&ev, &Events::Callback), b(&ev, &Events::Callback);
    const uint8_t loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    CNetAddress local = CNetAddress::IPv6(loop6, 0);
    // A host without IPv6 fails here, at the first Open, and is skipped; after that a failure of
    // the second socket is a real one.
    if (a.Open(0, CUdpSocket::kFamilyIPv6, 0, 0, &local) != 0) GTEST_SKIP() << "no IPv6 loopback";
    ASSERT_EQ(b.Open(0, CUdpSocket::kFamilyIPv6, 0, 0, &local), 0);
    EXPECT_EQ(a.SendTo(CNetAddress::IPv6(loop6, b.LocalPort()), "six", 3), 3);
    char buf[8];
    CNetAddress from;
    int32_t n = 0;
    ASSERT_TRUE(PollUntil([&] { return (n = b.RecvFrom(from, buf, sizeof buf)) != 0; }));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(from, CNetAddress::IPv6(loop6, a.LocalPort()));
}

TEST(CUdpSocket, BindToInterfaceByIndex) {
    Events ev;
    CUdpSocket s(&ev, &Events::Callback);
    EXPECT_FALSE(s.BindToInterface(1));  // closed
    CNetAddress local = Loopback();
    ASSERT_EQ(s.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
    // The index is looked up by name, as the number of the loopback interface is not fixed.
    EXPECT_TRUE(s.BindToInterface(if_nametoindex("lo")));
    EXPECT_FALSE(s.BindToInterface(0));
    EXPECT_FALSE(s.BindToInterface(999999));
}

TEST(CUdpSocket, IPv6SocketBindsToThePrimaryInterfaceForIndexZero) {
    std::string veth = NetNamespace::Veth();
    if (veth.empty()) GTEST_SKIP() << "needs netns-run --veth";
    Events ev;
    CUdpSocket s(&ev, &Events::Callback);
    if (s.Open(0, CUdpSocket::kFamilyIPv6, 0, 0) != 0) GTEST_SKIP() << "no IPv6";
    EXPECT_FALSE(s.BindToInterface(0));  // no default route: no primary interface
    ASSERT_TRUE(NetNamespace::Ip("route add default via 10.99.0.2 dev " + veth));
    // The same call failed a moment ago; the default route added in between is what makes veth the
    // primary interface.
    EXPECT_TRUE(s.BindToInterface(0));
    char name[IF_NAMESIZE] = {};
    socklen_t len = sizeof name;
    // Asks the kernel for the bound device, so the check does not rely on BindToInterface's own
    // return value.
    ASSERT_EQ(getsockopt(s.Fd(), SOL_SOCKET, SO_BINDTODEVICE, name, &len), 0);
    EXPECT_EQ(std::string(name), veth);
    // Removes the route again, so that later tests in this namespace do not find a primary
    // interface.
    ASSERT_TRUE(NetNamespace::Ip("route del default via 10.99.0.2 dev " + veth));
}

TEST(CUdpSocket, WouldBlockArmsTheWriteWatch) {
    Events ev;
    CUdpSocket s(&ev, &Events::Callback);
    CNetAddress local = Loopback();
    ASSERT_EQ(s.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
    NetSysCalls().sendTo = [](int, const void*, size_t, int, const sockaddr*, socklen_t) -> ssize_t {
        errno = ENOBUFS;
        return -1;
    };
    // ENOBUFS is treated like a full send buffer: the result is 0, nothing was sent, and the write
    // watch is armed.
    EXPECT_EQ(s.SendTo(CNetAddress::IPv4(nettest::kLoopback, 9), "x", 1), 0);
    NetSysCalls().sendTo = [](int, const void*, size_t, int, const sockaddr*, socklen_t) -> ssize_t {
        errno = EPERM;
        return -1;
    };
    // EPERM will not go away by waiting, so it is reported as -1.
    EXPECT_EQ(s.SendTo(CNetAddress::IPv4(nettest::kLoopback, 9), "x", 1), -1);
    ResetNetSysCalls();
    // The one report belongs to the ENOBUFS attempt; the failed send after it neither cancels that
    // watch nor adds a second.
    EXPECT_TRUE(PollUntil([&] { return ev.writable == 1; }));
}

// Readiness from the opening thread's run loop: no watcher thread, one-shot like the watcher's,
// callbacks on the loop's own turn, and nothing after Close.
TEST(CUdpSocket, RunLoopReadinessCallsBackOnTheLoopsTurnOncePerArming) {
    // Comes before the socket, which takes the run loop of the thread that opens it when none is
    // given.
    nettest::MainLoop main;
    plat::RunLoop* loop = plat::RunLoop::Current();
    Events ev;
    CUdpSocket s(&ev, &Events::Callback, CUdpSocket::Readiness::kRunLoop);
    CNetAddress local = Loopback();
    ASSERT_EQ(s.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
    EXPECT_FALSE(CFdWatcher::IsRunning());
    nettest::RawUdp peer;
    char buf[8];
    CNetAddress from;
    ASSERT_TRUE(peer.SendTo(s.LocalPort(), "early"));
    (void)loop->RunInMode(plat::kRunLoopDefaultMode, 0, false);
    // The datagram is already queued, but no read has returned 0 yet, so nothing is armed.
    EXPECT_EQ(ev.readable, 0) << "reported before the socket was read dry";
    EXPECT_EQ(s.RecvFrom(from, buf, sizeof buf), 5);
    EXPECT_EQ(s.RecvFrom(from, buf, sizeof buf), 0);  // arms the read watch
    // Loopback queues the datagram within sendto: one turn of the loop reports it.
    ASSERT_TRUE(peer.SendTo(s.LocalPort(), "one"));
    ASSERT_TRUE(peer.SendTo(s.LocalPort(), "two"));
    (void)loop->RunInMode(plat::kRunLoopDefaultMode, 0, false);
    // Two datagrams arrived for one arming, and they give a single callback.
    EXPECT_EQ(ev.readable, 1);
    (void)loop->RunInMode(plat::kRunLoopDefaultMode, 0, false);
    EXPECT_EQ(ev.readable, 1) << "called again without being armed";
    // One callback may stand for several datagrams, so the reader goes on until 0: "one", "two",
    // then the empty read that arms again.
    EXPECT_EQ(s.RecvFrom(from, buf, sizeof buf), 3);
    EXPECT_EQ(s.RecvFrom(from, buf, sizeof buf), 3);
    EXPECT_EQ(s.RecvFrom(from, buf, sizeof buf), 0);
    // The watch is armed and the datagram is queued, so a callback is due on the next turn; Close
    // has to withdraw it.
    ASSERT_TRUE(peer.SendTo(s.LocalPort(), "three"));
    s.Close();
    main.Spin(0.02);
    EXPECT_EQ(ev.readable, 1) << "called after Close";
    // Reopened on the same loop, it is watched anew.
    ASSERT_EQ(s.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
    // "three" went away with the old socket, so the new one starts empty and this read arms it.
    EXPECT_EQ(s.RecvFrom(from, buf, sizeof buf), 0);
    ASSERT_TRUE(peer.SendTo(s.LocalPort(), "four"));
    EXPECT_TRUE(main.RunUntil([&] { return ev.readable == 2; }));
    EXPECT_FALSE(CFdWatcher::IsRunning());
}

// A loop given at construction reports on its own thread, whichever thread opened the socket and
// armed it; the callback reads there, and every datagram arrives once, in order.
TEST(CUdpSocket, RunLoopReadinessComesOnTheGivenLoopsThread) {
    LAsyncWorkerLoop worker(nullptr);
    // Reads on whichever thread calls it back and records which thread that was. The mutex guards
    // only got, which the test thread reads while the worker may still be appending.
    struct Reader {
        CUdpSocket* socket = nullptr;
        // Evaluated where the object is created, which is the test's thread, so it serves as the
        // reference for the counters.
        std::thread::id main = std::this_thread::get_id();
        std::atomic<int> offMain{0}, onMain{0};
        std::mutex mutex;
        std::string got;
        static void Ready(void* self, int event) {
            auto* r = static_cast<Reader*>(self);
            if (event != CUdpSocket::kReadable) return;
            ++(std::this_thread::get_id() == r->main ? r->onMain : r->offMain);
            char buf[8];
            CNetAddress from;
            // Reads until nothing is left, because that last empty read is what arms the watch for
            // the next callback.
            for (int32_t n; (n = r->socket->RecvFrom(from, buf, sizeof buf)) > 0;) {
                std::lock_guard<std::mutex> lock(r->mutex);
                r->got.append(buf, size_t(n));
            }
        }
        size_t Size() {
            std::lock_guard<std::mutex> lock(mutex);
            return got.size();
        }
    } reader;
    CUdpSocket s(&reader, &Reader::Ready, CUdpSocket::Readiness::kRunLoop, worker.RunLoop());
    // Set after construction because the socket needs the reader's address first. It must be in
    // place before the watch is armed, since Ready uses it.
    reader.socket = &s;
    CNetAddress local = Loopback();
    ASSERT_EQ(s.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
    char buf[8];
    CNetAddress from;
    // Finds nothing and arms; from here on only the worker reads, so the letters cannot be split
    // between two readers.
    EXPECT_EQ(s.RecvFrom(from, buf, sizeof buf), 0);  // armed from this thread
    nettest::RawUdp peer;
    std::string want;
    for (char c = 'a'; c <= 'z'; ++c) {
        ASSERT_TRUE(peer.SendTo(s.LocalPort(), std::string(1, c)));
        want += c;
    }
    (void)PollUntil([&] { return reader.Size() >= want.size(); });
    {
        std::lock_guard<std::mutex> lock(reader.mutex);
        EXPECT_EQ(reader.got, want);
    }
    // At least one, not 26: a single callback can drain several datagrams.
    EXPECT_GE(reader.offMain.load(), 1);
    EXPECT_EQ(reader.onMain.load(), 0);
    EXPECT_FALSE(CFdWatcher::IsRunning());
    // Closed while the reader and the worker loop still exist, as the callback uses both.
    s.Close();
}

TEST(CUdpSocket, TwoReusePortSocketsInAGroupBothReceive) {
    if (!NetNamespace::Inside()) GTEST_SKIP() << "multicast only inside the namespace of netns-run";
    constexpr uint32_t kGroup = 0xefff0001;  // 239.255.0.1
    Events ev;
    CUdpSocket a(&ev, &Events::Callback), b(&ev, &Events::Callback);
    // The last argument is 1 for both sockets, which lets the second one bind a port that the
    // first already holds.
    ASSERT_EQ(a.Open(5568, CUdpSocket::kFamilyIPv4, 0, 1), 0);
    ASSERT_EQ(b.Open(5568, CUdpSocket::kFamilyIPv4, 0, 1), 0);
    ASSERT_TRUE(a.JoinGroup(kGroup, nettest::kLoopback));
    ASSERT_TRUE(b.JoinGroup(kGroup, nettest::kLoopback));
    nettest::RawUdp sender;
    in_addr lo{htonl(nettest::kLoopback)};
    // Sends the multicast out through loopback, the interface both sockets joined on; the default
    // choice could be another one.
    setsockopt(sender.Fd(), IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof lo);
    ASSERT_TRUE(sender.SendTo(5568, "dmx", kGroup));
    // Each socket must get its own copy: a group datagram is delivered to both, not shared out
    // between them.
    for (CUdpSocket* s : {&a, &b}) {
        char buf[8];
        CNetAddress from;
        int32_t n = 0;
        EXPECT_TRUE(PollUntil([&] { return (n = s->RecvFrom(from, buf, sizeof buf)) != 0; }));
        EXPECT_EQ(n, 3);
    }
    EXPECT_TRUE(a.LeaveGroup(kGroup, nettest::kLoopback));
    // The membership ended with the call before, so leaving again is refused.
    EXPECT_FALSE(a.LeaveGroup(kGroup, nettest::kLoopback));
}

TEST(CUdpSocket, BroadcastInsideTheNamespace) {
    if (NetNamespace::Veth().empty()) GTEST_SKIP() << "needs netns-run --veth";
    Events ev;
    CUdpSocket rx(&ev, &Events::Callback), tx(&ev, &Events::Callback);
    // Opened without a local address, so it is not tied to one address and can take a datagram
    // sent to the broadcast address.
    ASSERT_EQ(rx.Open(6454, CUdpSocket::kFamilyIPv4, 0, 1), 0);
    ASSERT_EQ(tx.Open(0, CUdpSocket::kFamilyIPv4, 0, 0), 0);
    // The veth's directed broadcast: it reaches only the two private namespaces.
    EXPECT_EQ(tx.SendTo(CNetAddress::IPv4(0x0a6300ff, 6454), "art", 3), 3);
    char buf[8];
    CNetAddress from;
    int32_t n = 0;
    // Polls because the datagram crosses the veth and need not be there when SendTo returns; the
    // length check below tells a real datagram from an error.
    EXPECT_TRUE(PollUntil([&] { return (n = rx.RecvFrom(from, buf, sizeof buf)) != 0; }));
    EXPECT_EQ(n, 3);
}

}  // namespace
