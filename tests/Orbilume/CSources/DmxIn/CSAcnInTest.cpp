// Runs inside the test's own network namespace (netns-run): port 5568 and the 239.255/16 groups
// stay on its loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Orbilume/CSources/DmxIn/CDmxInMerge.h"
#include "Orbilume/CSources/DmxIn/CSAcnIn.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/fakes/DmxFrameRecorder.h"
#include "tests/support/loops/NetTestLoop.h"

namespace {

using nettest::kLoopback;

// The application's sACN callback: offers the frame to the merge as kind 4.
struct Owner {
    CDmxInMerge* merge = nullptr;
    int frames = 0;
    uint8_t priority = 0;
    CNetAddress from;
    std::vector<uint8_t> values;
    std::vector<int> firsts;        // the first slot of each frame
    std::function<void()> onFrame;  // after each frame
    int ends = 0;
    static void Callback(void* self, const SAcnPacket& p) {
        auto* o = static_cast<Owner*>(self);
        DmxInSource s;
        s.kind = DmxInSource::kSAcn;
        s.priority = p.priority;
        s.address = p.from;
        std::memcpy(s.cid, p.cid, sizeof s.cid);
        if (p.terminated) {
            ++o->ends;
            if (o->merge) o->merge->End(s);
            return;
        }
        ++o->frames;
        o->priority = p.priority;
        o->from = p.from;
        o->values.assign(p.values, p.values + p.count);
        if (p.count > 1) o->firsts.push_back(p.values[1]);
        if (o->merge) o->merge->Offer(s, p.count - 1, p.values + 1);
        if (o->onFrame) o->onFrame();
    }
};

using Sink = testsupport::DmxFrameRecorder;

struct SAcnInTest : ::testing::Test {
    nettest::MainLoop main;
    LHandler root{nullptr};
    Owner owner;
    Sink sink;
    CDmxInMerge merge{&sink, &Sink::Deliver};
    CSAcnIn in{&root, main.Loop(), &owner, &Owner::Callback};
    CUdpSocket sender{nullptr, nullptr};

    void SetUp() override {
        owner.merge = &merge;
        ASSERT_EQ(sender.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, nullptr), 0);
        ASSERT_TRUE(in.Open());
    }

    uint8_t sequence = 0;

    // Sends an E1.31 packet of universe u (1-based) with 3 slots, each with the next sequence number.
    void Send(uint32_t toAddress, uint16_t u, uint8_t first, uint8_t priority = 120, uint8_t startCode = 0) {
        dmxpkt::E131Source s;
        s.priority = priority;
        SendFrom(s, toAddress, u, first, sequence++, startCode);
    }
    void SendFrom(const dmxpkt::E131Source& s, uint32_t toAddress, uint16_t u, uint8_t first, uint8_t seq,
                  uint8_t startCode = 0) {
        uint8_t values[4] = {startCode, first, uint8_t(first + 1), uint8_t(first + 2)};
        uint8_t p[dmxpkt::kE131MaxSize];
        uint32_t n = dmxpkt::BuildE131(p, u - 1, seq, values, 4, s);
        ASSERT_EQ(sender.SendTo(CNetAddress::IPv4(toAddress, dmxpkt::kSAcnPort), p, n), int32_t(n));
    }
};

TEST_F(SAcnInTest, GroupFrameReachesTheSinkOnTheMainLoop) {
    ASSERT_TRUE(in.SetUniverse(1));
    Send(CSAcnIn::GroupOf(1), 1, 10);
    ASSERT_TRUE(main.RunUntil([&] { return sink.calls >= 1; }));
    EXPECT_EQ(owner.priority, 120);
    EXPECT_EQ(sink.source.kind, DmxInSource::kSAcn);
    EXPECT_EQ(sink.source.priority, 120u);
    EXPECT_EQ(sink.source.address.IPv4Address(), owner.from.IPv4Address());
    EXPECT_EQ(sink.source.address.port, sender.LocalPort());
    EXPECT_EQ(sink.data, (std::vector<uint8_t>{0, 10, 11, 12}));
}

TEST_F(SAcnInTest, ChangingTheUniverseSwapsTheGroups) {
    ASSERT_TRUE(in.SetUniverse(1));
    ASSERT_TRUE(in.SetUniverse(2));
    // Group 1 is left: nothing of it arrives. Group 2 arrives.
    Send(CSAcnIn::GroupOf(1), 1, 20);
    Send(CSAcnIn::GroupOf(2), 2, 30);
    ASSERT_TRUE(main.RunUntil([&] { return owner.frames >= 1; }));
    main.Spin(0.05);
    EXPECT_EQ(owner.frames, 1);
    EXPECT_EQ(owner.values[1], 30);
    EXPECT_EQ(in.Dropped(), 0u);
}

TEST_F(SAcnInTest, FiltersUniverseAndStartCode) {
    ASSERT_TRUE(in.SetUniverse(5));
    Send(kLoopback, 6, 1);             // another universe
    Send(kLoopback, 5, 2, 120, 0xDD);  // a non-zero start code
    Send(kLoopback, 5, 3);             // accepted
    ASSERT_TRUE(main.RunUntil([&] { return owner.frames >= 1; }));
    main.Spin(0.05);
    EXPECT_EQ(owner.frames, 1);
    EXPECT_EQ(owner.values[1], 3);
    EXPECT_EQ(in.Dropped(), 2u);
}

TEST_F(SAcnInTest, UniversesOutsideTheGroupRangeAreRefused) {
    ASSERT_TRUE(in.SetUniverse(7));
    for (int32_t bad : {0, -1, 64000, 65535, 65536, INT32_MAX}) {
        EXPECT_FALSE(in.SetUniverse(bad)) << bad;
        EXPECT_EQ(in.Universe(), 7) << bad;
    }
    Send(CSAcnIn::GroupOf(7), 7, 40);
    ASSERT_TRUE(main.RunUntil([&] { return owner.frames >= 1; }));
    EXPECT_EQ(owner.values[1], 40);
}

TEST_F(SAcnInTest, ClosedReceiverStoresNoUniverse) {
    in.Close();
    EXPECT_FALSE(in.SetUniverse(3));
    EXPECT_EQ(in.Universe(), -1);
}

dmxpkt::E131Source Sender(uint8_t id, uint8_t priority, uint8_t options = 0) {
    dmxpkt::E131Source s;
    s.cid[15] = id;
    s.priority = priority;
    s.options = options;
    return s;
}

TEST_F(SAcnInTest, PreviewLateAndOverPriorityPacketsNeverDriveTheShow) {
    ASSERT_TRUE(in.SetUniverse(4));
    const dmxpkt::E131Source a = Sender(1, 100);
    SendFrom(a, kLoopback, 4, 10, 50);
    SendFrom(Sender(1, 100, dmxpkt::kE131Preview), kLoopback, 4, 20, 51);  // a preview
    SendFrom(a, kLoopback, 4, 30, 49);                                     // late by one
    SendFrom(a, kLoopback, 4, 40, 50);                                     // repeated
    SendFrom(a, kLoopback, 4, 50, uint8_t(50 - 19));                       // late by nineteen
    SendFrom(Sender(2, 201), kLoopback, 4, 60, 0);                         // priority above 200
    SendFrom(a, kLoopback, 4, 70, 51);                                     // next in order
    ASSERT_TRUE(main.RunUntil([&] { return owner.frames >= 2; }));
    main.Spin(0.05);
    EXPECT_EQ(owner.frames, 2);
    EXPECT_EQ(owner.values[1], 70);
    EXPECT_EQ(in.Dropped(), 5u);
    // A jump back of twenty or more is a sender that started again.
    SendFrom(a, kLoopback, 4, 80, uint8_t(51 - 20));
    ASSERT_TRUE(main.RunUntil([&] { return owner.frames >= 3; }));
    EXPECT_EQ(owner.values[1], 80);
}

TEST_F(SAcnInTest, SendersAreKnownByCidAndATerminatedOneGivesWayAtOnce) {
    ASSERT_TRUE(in.SetUniverse(4));
    // Two senders behind one address and port: the lower priority waits while the higher sends.
    const dmxpkt::E131Source high = Sender(1, 150), low = Sender(2, 100);
    SendFrom(high, kLoopback, 4, 10, 0);
    ASSERT_TRUE(main.RunUntil([&] { return sink.data.size() == 4 && sink.data[1] == 10; }));
    SendFrom(low, kLoopback, 4, 20, 0);
    ASSERT_TRUE(main.RunUntil([&] { return owner.frames >= 2; }));
    main.Spin(0.05);
    EXPECT_EQ(sink.data[1], 10);
    EXPECT_EQ(sink.source.cid[15], 1);
    // The high one ends its stream: the low one's next frame takes over, long before 2.5 s.
    SendFrom(Sender(1, 150, dmxpkt::kE131Terminated), kLoopback, 4, 0, 1);
    ASSERT_TRUE(main.RunUntil([&] { return owner.ends == 1; }));
    SendFrom(low, kLoopback, 4, 30, 1);
    ASSERT_TRUE(main.RunUntil([&] { return sink.data[1] == 30; }, 1));
    EXPECT_EQ(sink.source.cid[15], 2);
    EXPECT_EQ(sink.source.priority, 100u);
}

// A test signal on the same loop, raised once a flood is queued, runs between two receive passes.
struct Turn : LHandler {
    LAsyncSignal signal;
    const Owner* owner;
    int framesAtTurn = -1;
    Turn(LAsyncLoop* loop, const Owner* o) : LHandler(nullptr), signal(this, loop), owner(o) {}
    LMessage Handle(const LMessage& msg) override {
        if (msg.Is(LAsyncSignal_X) && msg.sender == &signal) {
            framesAtTurn = owner->frames;
            return LMessage();
        }
        return LHandler::Handle(msg);
    }
};

// A signal raised at the flood's first frame runs right after the first pass of 64.
TEST_F(SAcnInTest, AFloodYieldsToTheLoopEverySixtyFourDatagrams) {
    ASSERT_TRUE(in.SetUniverse(4));
    Send(kLoopback, 4, 0);
    ASSERT_TRUE(main.RunUntil([&] { return owner.frames >= 1; }));
    owner.frames = 0;
    Turn turn(main.Loop(), &owner);
    owner.onFrame = [&] {
        if (owner.frames == 1) turn.signal.Raise();
    };
    for (int i = 0; i < 100; ++i) Send(kLoopback, 4, uint8_t(i));
    ASSERT_TRUE(main.RunUntil([&] { return owner.frames >= 100; }));
    EXPECT_EQ(turn.framesAtTurn, int(CSAcnIn::kMaxPerPass));
}

// The socket is the loop's own source: a datagram reaches the callback in the turn that finds it.
TEST_F(SAcnInTest, ADatagramIsTakenInTheTurnThatFindsIt) {
    ASSERT_TRUE(in.SetUniverse(4));
    for (int i = 0; i < 20; ++i) {
        Send(kLoopback, 4, uint8_t(i));
        (void)plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
        ASSERT_EQ(owner.frames, i + 1) << "not delivered in the turn that found it";
    }
}

// 2,000 frames in bursts of 150 (over two batches each) all arrive, in order; a closed receiver
// takes nothing more, and opened again it receives again.
TEST_F(SAcnInTest, EveryDatagramArrivesInOrderAndCloseEndsDelivery) {
    ASSERT_TRUE(in.SetUniverse(4));
    constexpr int kFrames = 2000;
    std::vector<int> want;
    for (int n = 0; n < kFrames; ++n) {
        Send(kLoopback, 4, uint8_t(n));
        want.push_back(n & 0xFF);
        if ((n + 1) % 150 == 0 || n + 1 == kFrames) {
            ASSERT_TRUE(main.RunUntil([&] { return owner.firsts.size() >= want.size(); }))
                << owner.firsts.size() << " of " << want.size();
        }
    }
    EXPECT_EQ(owner.firsts, want);
    EXPECT_EQ(in.Dropped(), 0u);

    in.Close();
    Send(kLoopback, 4, 1);
    main.Spin(0.05);
    EXPECT_EQ(owner.frames, kFrames);
    ASSERT_TRUE(in.Open());
    ASSERT_TRUE(in.SetUniverse(4));
    Send(kLoopback, 4, 2);
    ASSERT_TRUE(main.RunUntil([&] { return owner.frames == kFrames + 1; }));
}

}  // namespace
