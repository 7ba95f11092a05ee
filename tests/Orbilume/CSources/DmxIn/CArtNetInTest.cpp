// Runs inside the test's own network namespace (netns-run): port 6454 is the namespace's own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include "Orbilume/CSources/DmxIn/CArtNetIn.h"
#include "Orbilume/CSources/DmxIn/CDmxInMerge.h"
#include "Platform/Foundation/Bytes.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fakes/DmxFrameRecorder.h"
#include "tests/support/loops/NetTestLoop.h"

namespace {

using nettest::kLoopback;

// The application's Art-Net callback: frames of the configured port address go to the merge.
struct Owner {
    CDmxInMerge* merge = nullptr;
    uint16_t portAddress = 0;
    int frames = 0;
    std::vector<uint8_t> slots;
    std::vector<int> numbers;       // slots 0 and 1 of each frame, as a 16-bit number
    std::function<void()> onFrame;  // after each accepted frame
    static void Callback(void* self, const CNetAddress& from, uint32_t length, const uint8_t* d) {
        auto* o = static_cast<Owner*>(self);
        dmxpkt::ArtDmxView v;
        if (!dmxpkt::AcceptArtDmx(d, length, o->portAddress, &v)) return;
        ++o->frames;
        o->slots.assign(v.slots, v.slots + v.length);
        if (v.length >= 2) o->numbers.push_back(v.slots[0] | v.slots[1] << 8);
        if (o->onFrame) o->onFrame();
        DmxInSource s;
        s.kind = DmxInSource::kArtNet;
        s.priority = 100;
        s.address = from;
        if (o->merge) o->merge->Offer(s, v.length, v.slots);
    }
};

using Sink = testsupport::DmxFrameRecorder;

struct ArtNetInTest : ::testing::Test {
    nettest::MainLoop main;
    LHandler root{nullptr};
    testsupport::TempDir dir;
    CUdpSocket sender{nullptr, nullptr};

    CUdpMuxLink::Config Config() {
        CUdpMuxLink::Config c;
        c.folder = dir.Path();
        return c;
    }
    void SetUp() override { ASSERT_EQ(sender.Open(0, CUdpSocket::kFamilyIPv4, 0, 0, nullptr), 0); }
    void Send(uint16_t universe, uint8_t first, uint16_t length = 3, uint8_t second = 0) {
        uint8_t slots[512] = {};
        for (int i = 0; i < 3; ++i) slots[i] = uint8_t(first + i);
        if (second) slots[1] = second;
        uint8_t p[dmxpkt::kArtDmxSize];
        dmxpkt::BuildArtDmx(p, universe, slots);
        p[16] = uint8_t(length >> 8);
        p[17] = uint8_t(length);
        ASSERT_GT(sender.SendTo(CNetAddress::IPv4(kLoopback, dmxpkt::kArtNetPort), p, 18 + length), 0);
    }
    // Sends the frame again until done(): a receiver that has just started may not be listening yet.
    bool SendUntil(uint16_t universe, uint8_t first, const std::function<bool()>& done) {
        for (int i = 0; i < 50; ++i) {
            Send(universe, first);
            if (main.RunUntil(done, 0.1)) return true;
        }
        return false;
    }
};

TEST_F(ArtNetInTest, TwoReceiversShareThePortAndTheSurvivorTakesOver) {
    Owner a, b;
    a.portAddress = b.portAddress = 0x12;
    auto first = std::make_unique<CArtNetIn>(&root, main.Loop(), &a, &Owner::Callback, Config());
    CArtNetIn second(&root, main.Loop(), &b, &Owner::Callback, Config());
    ASSERT_TRUE(first->Start());
    ASSERT_TRUE(second.Start());
    EXPECT_TRUE(first->Link().IsServing());
    EXPECT_FALSE(second.Link().IsServing());

    Send(0x13, 99);  // another port address: not offered
    ASSERT_TRUE(SendUntil(0x12, 10, [&] { return a.frames >= 1 && b.frames >= 1; }));
    EXPECT_EQ(a.slots, (std::vector<uint8_t>{10, 11, 12}));
    EXPECT_EQ(b.slots, a.slots);

    // The serving receiver goes away; the other wins the election after its connection breaks.
    first.reset();
    ASSERT_TRUE(main.RunUntil([&] { return second.Link().IsServing() && second.IsConnected(); }));
    ASSERT_TRUE(SendUntil(0x12, 20, [&] { return b.slots == std::vector<uint8_t>{20, 21, 22}; }));
}

TEST_F(ArtNetInTest, LengthZeroDeliversTheStartCodeAloneAndShortPacketsAreDropped) {
    Owner o;
    Sink sink;
    CDmxInMerge merge(&sink, &Sink::Deliver);
    o.merge = &merge;
    CArtNetIn in(&root, main.Loop(), &o, &Owner::Callback, Config());
    ASSERT_TRUE(in.Start());
    Send(0, 1, 0);
    ASSERT_TRUE(main.RunUntil([&] { return sink.calls >= 1; }));
    EXPECT_EQ(sink.data, (std::vector<uint8_t>{0}));
    // Length says 100, 3 slots sent: dropped, not filled from the buffer.
    uint8_t p[dmxpkt::kArtDmxSize];
    dmxpkt::BuildArtDmx(p, 0, nullptr);
    p[16] = 0;
    p[17] = 100;
    ASSERT_GT(sender.SendTo(CNetAddress::IPv4(kLoopback, dmxpkt::kArtNetPort), p, 21), 0);
    ASSERT_TRUE(main.RunUntil([&] { return in.Dropped() == 1; }));
    EXPECT_EQ(o.frames, 1);
}

TEST_F(ArtNetInTest, ZeroLengthFrameDropsTheStream) {
    Owner o;
    CArtNetIn in(&root, main.Loop(), &o, &Owner::Callback, Config());
    ASSERT_TRUE(in.Start());
    // A raw client that sends a header with length 0.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s/tessaroudpmuxsvran", dir.Path().c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const uint8_t header[8] = {127, 0, 0, 1, 0x19, 0x36, 0, 0};
    ASSERT_EQ(write(fd, header, 8), 8);
    char c;
    // The server closes it (end of stream), and the receiver's own connection keeps working.
    ASSERT_TRUE(main.RunUntil([&] { return read(fd, &c, 1) == 0; }));
    close(fd);
    ASSERT_TRUE(SendUntil(0, 5, [&] { return o.frames >= 1; }));
}

TEST_F(ArtNetInTest, FailedConnectRecoversByItself) {
    Owner o;
    // The folder does not exist yet: the election and the connect fail.
    CUdpMuxLink::Config c = Config();
    c.folder = dir.Path() + "/later";
    CArtNetIn in(&root, main.Loop(), &o, &Owner::Callback, c);
    EXPECT_FALSE(in.Start());
    EXPECT_TRUE(in.Link().IsFailed());
    ASSERT_EQ(mkdir(c.folder.c_str(), 0700), 0);
    ASSERT_TRUE(main.RunUntil([&] { return in.IsConnected(); }));
    ASSERT_TRUE(SendUntil(0, 7, [&] { return o.frames >= 1; }));
}

// A controller on 127.0.0.1:6454 polls a receiver bound to 127.0.0.2, so that the replies, which go to
// the poller's port 6454, reach the test rather than the receiver itself.
struct ArtPollTest : ArtNetInTest {
    static constexpr uint32_t kNode = 0x7F000002;
    CUdpSocket controller{nullptr, nullptr};
    std::unique_ptr<CArtNetIn> in;
    Owner owner;

    void SetUp() override {
        ArtNetInTest::SetUp();
        const CNetAddress local = CNetAddress::IPv4(kLoopback, dmxpkt::kArtNetPort);
        ASSERT_EQ(controller.Open(dmxpkt::kArtNetPort, CUdpSocket::kFamilyIPv4, 0, 0, &local), 0);
        CUdpMuxLink::Config c = Config();
        c.bindAddress = kNode;
        in = std::make_unique<CArtNetIn>(&root, main.Loop(), &owner, &Owner::Callback, c);
        ASSERT_TRUE(in->Start());
    }
    void Poll(uint8_t flags, uint16_t top = 0x7FFF, uint16_t bottom = 0) {
        uint8_t p[22] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, flags};
        plat::StoreBE16(p + 14, top);
        plat::StoreBE16(p + 16, bottom);
        ASSERT_EQ(controller.SendTo(CNetAddress::IPv4(kNode, dmxpkt::kArtNetPort), p, sizeof p), 22);
    }
    // Replies that arrive within the time: {bind index, port address}.
    std::vector<std::pair<int, int>> Replies(size_t want, double seconds = 30) {
        std::vector<std::pair<int, int>> got;
        (void)main.RunUntil(
            [&] {
                uint8_t r[600];
                CNetAddress from;
                for (int32_t n; (n = controller.RecvFrom(from, r, sizeof r)) > 0;) {
                    EXPECT_EQ(n, 239);
                    EXPECT_EQ(from, CNetAddress::IPv4(kNode, dmxpkt::kArtNetPort));
                    EXPECT_EQ(plat::LoadBE32(r + 10), kNode);
                    EXPECT_EQ(plat::LoadBE32(r + 207), kNode);
                    got.push_back({r[211], r[18] << 8 | r[19] << 4 | (r[190] & 0x0F)});
                }
                return got.size() >= want;
            },
            seconds);
        return got;
    }
    using Got = std::vector<std::pair<int, int>>;
    // A datagram that reaches the shared port before our connection is served is lost, so the first
    // poll is repeated until it is answered.
    Got FirstAnswer(uint8_t flags, size_t want) {
        for (int i = 0; i < 20; ++i) {
            Poll(flags);
            Got got = Replies(want, 0.5);
            if (!got.empty()) return got;
        }
        return {};
    }
};

TEST_F(ArtPollTest, EveryPortAddressAnswersUnicastWithItsBindIndex) {
    const uint16_t ports[] = {0x0123, 0x7FFF, 0x0001};
    in->SetPortAddresses(ports, 3);
    EXPECT_EQ(FirstAnswer(0, 3), (Got{{1, 0x0123}, {2, 0x7FFF}, {3, 0x0001}}));
    // A targeted poll hears only the port addresses in its range.
    const uint32_t sent = in->RepliesSent();
    Poll(artpoll::kFlagTargeted, 0x0200, 0x0100);
    EXPECT_EQ(Replies(1), (Got{{1, 0x0123}}));
    EXPECT_EQ(Replies(1, 0.3), Got{});
    EXPECT_EQ(in->RepliesSent(), sent + 1);
}

TEST_F(ArtPollTest, ChangesAreAnnouncedOnlyToPollersThatAsked) {
    const uint16_t first = 0x0010, second = 0x0011, third = 0x0012;
    in->SetPortAddresses(&first, 1);
    EXPECT_EQ(FirstAnswer(artpoll::kFlagReplyOnChange, 1), (Got{{1, 0x0010}}));
    in->SetPortAddresses(&second, 1);
    EXPECT_EQ(Replies(1), (Got{{1, 0x0011}}));
    // The same list again is no change.
    in->SetPortAddresses(&second, 1);
    EXPECT_EQ(Replies(1, 0.3), Got{});
    // A later poll without the flag withdraws the wish.
    Poll(0);
    EXPECT_EQ(Replies(1), (Got{{1, 0x0011}}));
    in->SetPortAddresses(&third, 1);
    EXPECT_EQ(Replies(1, 0.3), Got{});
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

// The receiver in the process that holds the port (first) reads it directly; the other (second) reads
// through its client connection. Both take at most 64 datagrams per loop turn: a signal raised at the
// flood's first frame runs right after the first pass.
TEST_F(ArtNetInTest, AFloodYieldsToTheLoopEverySixtyFourDatagrams) {
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "serving, direct" : "client connection");
        Owner serving, o;
        CArtNetIn first(&root, main.Loop(), direct ? &o : &serving, &Owner::Callback, Config());
        ASSERT_TRUE(first.Start());
        std::unique_ptr<CArtNetIn> second;
        if (!direct) {
            second = std::make_unique<CArtNetIn>(&root, main.Loop(), &o, &Owner::Callback, Config());
            ASSERT_TRUE(second->Start());
        }
        EXPECT_EQ(first.Link().IsDirect(), true);
        ASSERT_TRUE(SendUntil(0, 1, [&] { return o.frames >= 1 && serving.frames >= (direct ? 0 : 1); }));
        o.frames = 0;
        Turn turn(main.Loop(), &o);
        o.onFrame = [&] {
            if (o.frames == 1) turn.signal.Raise();
        };
        for (int i = 0; i < 200; ++i) Send(0, uint8_t(i));
        ASSERT_TRUE(main.RunUntil([&] { return o.frames >= 200; }));
        EXPECT_EQ(turn.framesAtTurn, int(CArtNetIn::kMaxPerPass));
    }
}

// In the process that holds the port, a datagram reaches the callback in the loop turn that finds it,
// with no thread between.
TEST_F(ArtNetInTest, TheServingReceiverTakesADatagramInTheTurnThatFindsIt) {
    Owner o;
    CArtNetIn in(&root, main.Loop(), &o, &Owner::Callback, Config());
    ASSERT_TRUE(in.Start());
    ASSERT_TRUE(in.Link().IsDirect());
    for (int i = 0; i < 20; ++i) {
        Send(0, uint8_t(i));
        (void)plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
        ASSERT_EQ(o.frames, i + 1) << "not delivered in the turn that found it";
    }
}

// 2,000 numbered frames in bursts of 150 (over two batches each): the direct reader and the client of
// the other "process" see every one, in order. A stopped receiver takes nothing more, and taken up again
// it receives again.
TEST_F(ArtNetInTest, EveryDatagramArrivesInOrderAtBothReceiversAndStopEndsDelivery) {
    Owner a, b;
    CArtNetIn first(&root, main.Loop(), &a, &Owner::Callback, Config());
    CArtNetIn second(&root, main.Loop(), &b, &Owner::Callback, Config());
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(first.Link().IsDirect());
    ASSERT_FALSE(second.Link().IsDirect());
    // Frames before the client's connection is served may be lost: numbering starts once both hear.
    ASSERT_TRUE(SendUntil(0, 0, [&] { return a.frames >= 1 && b.frames >= 1; }));
    a.numbers.clear();
    b.numbers.clear();
    constexpr int kFrames = 2000;
    std::vector<int> want;
    for (int n = 1; n <= kFrames; ++n) {
        // Slot 1 is never 0 here, so the number stays whole through Send.
        const int number = (n & 0xFF) | ((n >> 8) + 1) << 8;
        Send(0, uint8_t(number & 0xFF), 3, uint8_t(number >> 8));
        want.push_back(number);
        if (n % 150 == 0 || n == kFrames) {
            ASSERT_TRUE(main.RunUntil([&] {
                return a.numbers.size() >= want.size() && b.numbers.size() >= want.size();
            })) << a.numbers.size()
                << " " << b.numbers.size() << " of " << want.size();
        }
    }
    EXPECT_EQ(a.numbers, want);
    EXPECT_EQ(b.numbers, want);

    first.Stop();
    EXPECT_FALSE(first.IsConnected());
    const int before = a.frames;
    ASSERT_TRUE(SendUntil(0, 9, [&] { return second.Link().IsDirect() && b.slots[0] == 9; }))
        << "the other receiver takes the port over";
    EXPECT_EQ(a.frames, before);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(SendUntil(0, 11, [&] { return a.slots[0] == 11 && b.slots[0] == 11; }));
}

}  // namespace
