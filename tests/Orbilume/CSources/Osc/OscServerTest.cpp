#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "Orbilume/CSources/Net/CFdWatcher.h"
#include "Orbilume/CSources/Net/CNetAddress.h"
#include "Orbilume/CSources/Net/NetSysCalls.h"
#include "Orbilume/CSources/Osc/OscServer.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/Orbilume/CSources/Osc/OscBytes.h"
#include "tests/support/fakes/OscRecorder.h"
#include "tests/support/loops/NetTestLoop.h"

namespace {

using nettest::kLoopback;
using osctest::B;
using osctest::BE32;

struct OscServerTest : ::testing::Test {
    nettest::MainLoop main;
    osctest::OscRecorder listener;
    OscServer server{&listener};
    nettest::RawUdp peer;

    void SetUp() override {
        listener.addresses = {"/layer/1", "/dmx", "/fader1"};
        ASSERT_EQ(server.Open(0, kLoopback), 0);
        ASSERT_NE(server.LocalPort(), 0);
    }
    bool Send(const std::string& bytes) { return peer.SendTo(server.LocalPort(), bytes); }
    // Turns the loop until the peer has a datagram; "" when none came.
    std::string PeerReceive(double seconds = 30) {
        bool ready = main.RunUntil(
            [&] {
                pollfd p{peer.Fd(), POLLIN, 0};
                return poll(&p, 1, 0) == 1;
            },
            seconds);
        return ready ? peer.Receive() : std::string();
    }
    bool WaitFor(size_t n) {
        return main.RunUntil([&] { return listener.messages.size() >= n; });
    }
};

const std::string kLayer = B("/layer/1\0\0\0\0,f\0\0\x3f\0\0\0", 20);

TEST_F(OscServerTest, MessageReachesTheListenerWithItsPattern) {
    ASSERT_TRUE(Send(kLayer));
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(listener.messages[0], "/layer/1 ,f 0.50");
    ASSERT_TRUE(Send(B("/fader?\0,i\0\0", 12) + BE32(3)));
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(listener.messages[1], "/fader1 ,i 3");
}

TEST_F(OscServerTest, PingIsAnsweredWithTheSameArguments) {
    std::string args = BE32(1) + BE32(0x40200000) + B("x\0\0\0", 4);
    ASSERT_TRUE(Send(B("/ping\0\0\0,ifs\0\0\0\0", 16) + args));
    std::string pong = PeerReceive();
    EXPECT_EQ(osctest::Hex(pong), osctest::Hex(B("/pong\0\0\0,ifs\0\0\0\0", 16) + args));
    EXPECT_TRUE(listener.messages.empty());
}

TEST_F(OscServerTest, PingWithAnUnknownTagIsNotAnswered) {
    ASSERT_TRUE(Send(B("/ping\0\0\0,d\0\0", 12) + BE32(0) + BE32(0)));
    ASSERT_TRUE(Send(kLayer));
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(server.DroppedCount(), 1u);
    std::string none = PeerReceive(0.1);
    EXPECT_EQ(none, "");
}

TEST_F(OscServerTest, TwoDatagramsArrivingTogetherAreHandledInOnePass) {
    ASSERT_TRUE(Send(kLayer));
    ASSERT_TRUE(Send(kLayer));
    usleep(50000);  // both are queued before the loop turns
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(listener.messages.size(), 2u);
}

// The socket is watched by this thread's run loop: a datagram queued before a turn is delivered in
// that turn, with no thread in between.
TEST_F(OscServerTest, ADatagramIsDeliveredInTheLoopTurnThatFindsIt) {
    EXPECT_FALSE(CFdWatcher::IsRunning());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(Send(kLayer));
        (void)plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
        ASSERT_EQ(listener.messages.size(), size_t(i + 1)) << "not delivered in the turn that found it";
    }
}

// A listener that turns the loop (a modal dialog) while a message is delivered: the messages that
// arrive meanwhile come after it, in order, and each keeps its own arguments.
TEST_F(OscServerTest, MessagesArrivingDuringANestedLoopFollowInOrder) {
    static OscServerTest* self = nullptr;
    self = this;
    listener.onMessage = [] {
        if (self->listener.messages.size() != 1) return;
        ASSERT_TRUE(self->Send(B("/fader?\0,i\0\0", 12) + BE32(2)));
        ASSERT_TRUE(self->Send(B("/fader?\0,i\0\0", 12) + BE32(3)));
        self->main.Spin(0.05);
        EXPECT_EQ(self->listener.messages.size(), 1u) << "delivered inside the first message";
    };
    ASSERT_TRUE(Send(B("/fader?\0,i\0\0", 12) + BE32(1)));
    ASSERT_TRUE(WaitFor(3));
    main.Spin(0.02);
    listener.onMessage = nullptr;
    ASSERT_EQ(listener.messages.size(), 3u);
    EXPECT_EQ(listener.messages[0], "/fader1 ,i 1");
    EXPECT_EQ(listener.messages[1], "/fader1 ,i 2");
    EXPECT_EQ(listener.messages[2], "/fader1 ,i 3");
}

// A message whose blob runs past its bundle element must not lend its arguments to the next one.
TEST_F(OscServerTest, BlobRunningPastItsElementIsNeverDelivered) {
    std::string cut = B("/dmx\0\0\0\0,b\0\0", 12) + BE32(512) + "abcd";
    std::string dmx = B("/dmx\0\0\0\0,b\0\0", 12) + BE32(3) + B("\1\2\3\0", 4);
    ASSERT_TRUE(Send(osctest::Bundle(1, {cut, dmx})));
    ASSERT_TRUE(WaitFor(1));
    main.Spin(0.02);
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages[0], "/dmx ,b b3");
    ASSERT_EQ(listener.argsOfLast.size(), 1u);
    EXPECT_EQ(listener.argsOfLast[0].value.b[0], 1);
    EXPECT_EQ(listener.argsOfLast[0].value.b[2], 3);
    EXPECT_EQ(server.DroppedCount(), 1u);
}

TEST_F(OscServerTest, MalformedDatagramsAreDroppedAndTheNextIsRead) {
    const std::string bad[] = {
        B("/x\0\0", 4) + BE32(1),                               // no type tags
        B("/x\0\0,i\0\0\0\0", 10),                              // cut short
        B("#bundle\0\0\0\0\0\0\0\0\1", 16) + BE32(0x7fffffff),  // element size past the end
        std::string(1536, '\xff'),
    };
    for (const auto& b : bad) ASSERT_TRUE(Send(b));
    ASSERT_TRUE(Send(kLayer));
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(listener.messages[0], "/layer/1 ,f 0.50");
}

TEST_F(OscServerTest, FloodYieldsToTheLoopBetweenPasses) {
    int fd = -1;
    // The socket's buffer must hold the whole flood.
    {
        // Find the server's socket by its port.
        for (int i = 3; i < 1024 && fd < 0; ++i) {
            sockaddr_storage a{};
            socklen_t len = sizeof a;
            if (getsockname(i, reinterpret_cast<sockaddr*>(&a), &len) != 0) continue;
            CNetAddress n;
            if (n.FromSockaddr(reinterpret_cast<sockaddr*>(&a), len) && n.port == server.LocalPort()) fd = i;
        }
    }
    ASSERT_GE(fd, 0);
    int size = 8 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(Send(kLayer));
    usleep(50000);
    static size_t atTimer = 0;
    static osctest::OscRecorder* rec = nullptr;
    rec = &listener;
    atTimer = 0;
    plat::Ref<plat::RunLoopTimer> timer = plat::RunLoopTimer::Create(
        plat::ClockNow(), 0, [](plat::RunLoopTimer*, void*) { atTimer = rec->messages.size() + 1; }, nullptr);
    ASSERT_TRUE(plat::RunLoop::Main()->AddTimer(timer.get(), plat::kRunLoopCommonModes));
    ASSERT_TRUE(main.RunUntil([&] { return listener.messages.size() >= 1000 && atTimer != 0; }, 30));
    timer->Invalidate();
    EXPECT_EQ(listener.messages.size(), 1000u);
    EXPECT_LT(atTimer - 1, 1000u) << "the timer waited for the whole flood";
    EXPECT_EQ(server.DatagramCount(), 1000u);
}

// The next receive fails with this error, once; the calls after it are the system's.
int gFailWith = 0;
ssize_t FailOnce(int fd, void* buffer, size_t size, int flags, sockaddr* from, socklen_t* fromLength) {
    if (gFailWith) {
        errno = gFailWith;
        gFailWith = 0;
        return -1;
    }
    return recvfrom(fd, buffer, size, flags, from, fromLength);
}

TEST_F(OscServerTest, ReceiveErrorsNeverLeaveTheServerDeaf) {
    struct Case {
        int error;
        uint64_t reopens;  // the socket is made again only when it is itself broken
    } cases[] = {{ECONNREFUSED, 0}, {ENOBUFS, 0}, {EIO, 1}, {ENOTSOCK, 2}};
    const uint16_t port = server.LocalPort();
    uint64_t errors = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        gFailWith = c.error;
        NetSysCalls().recvFrom = &FailOnce;
        ASSERT_TRUE(Send(kLayer));
        ASSERT_TRUE(main.RunUntil([&] { return server.ReceiveErrorCount() == errors + 1; }));
        ++errors;
        ResetNetSysCalls();
        EXPECT_EQ(server.ReopenCount(), c.reopens);
        // It keeps serving on the same port (a datagram queued on a broken socket may be lost).
        const size_t before = listener.messages.size();
        bool heard = false;
        for (int i = 0; i < 20 && !heard; ++i) {
            ASSERT_TRUE(Send(kLayer));
            heard = main.RunUntil([&] { return listener.messages.size() > before; }, 0.1);
        }
        EXPECT_TRUE(heard) << "deaf after the error";
        EXPECT_EQ(server.LocalPort(), port);
        ASSERT_TRUE(Send(B("/ping\0\0\0,\0\0\0", 12)));
        EXPECT_EQ(osctest::Hex(PeerReceive()), osctest::Hex(B("/pong\0\0\0,\0\0\0", 12)));
    }
    EXPECT_EQ(server.ReceiveErrorCount(), 4u);
}

}  // namespace
