#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Orbilume/CSources/DmxIn/CDmxInMerge.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/fakes/DmxFrameRecorder.h"
#include "tests/support/fakes/FakeClock.h"
#include "tests/support/loops/PollUntil.h"

namespace {

using Recorder = testsupport::DmxFrameRecorder;

// sACN senders carry a CID; here its last byte is cid, by default the address's last byte.
DmxInSource Source(uint32_t kind, uint32_t priority, uint32_t ip = 0, int cid = -1) {
    DmxInSource s;
    s.kind = kind;
    s.priority = priority;
    if (ip) s.address = CNetAddress::IPv4(ip, 6454);
    if (kind == DmxInSource::kSAcn) s.cid[15] = uint8_t(cid >= 0 ? cid : int(ip & 0xFF));
    return s;
}

class MergeTest : public ::testing::Test {
protected:
    testsupport::FakeClock clock{1000.0};
    Recorder rec;
    CDmxInMerge merge{&rec, &Recorder::Deliver};

    // Offers one slot of value v; returns the kind current afterwards.
    uint32_t Offer(const DmxInSource& s, uint8_t v) {
        merge.Offer(s, 1, &v);
        return merge.Current().kind;
    }
};

TEST_F(MergeTest, TakeoverTable) {
    const DmxInSource art = Source(DmxInSource::kArtNet, 100, 0x0A000001);
    const DmxInSource art2 = Source(DmxInSource::kArtNet, 100, 0x0A000002);
    const DmxInSource usb = Source(DmxInSource::kUsb, 100);
    const DmxInSource sacn100 = Source(DmxInSource::kSAcn, 100, 0x0A000003);
    const DmxInSource sacn150 = Source(DmxInSource::kSAcn, 150, 0x0A000004);
    const DmxInSource sacn50 = Source(DmxInSource::kSAcn, 50, 0x0A000005);
    struct Step {
        const char* what;
        int64_t advanceMs;
        DmxInSource offer;
        bool accepted;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"Art-Net first holds USB off for 10 s",
         {{"art", 0, art, true},
          {"usb at once", 1, usb, false},
          {"usb at 9.999 s", 9998, usb, false},
          {"usb at 10 s", 1, usb, true}}},
        {"USB first holds Art-Net off for 1 s",
         {{"usb", 0, usb, true}, {"art at 999 ms", 999, art, false}, {"art at 1 s", 1, art, true}}},
        {"a second Art-Net sender is another source",
         {{"art", 0, art, true}, {"art2", 5000, art2, false}, {"art again", 0, art, true}}},
        {"sACN 150 over 100 at once", {{"sacn100", 0, sacn100, true}, {"sacn150", 1, sacn150, true}}},
        {"sACN 150 over Art-Net at once", {{"art", 0, art, true}, {"sacn150", 1, sacn150, true}}},
        {"sACN 50 only after 2.5 s of silence",
         {{"sacn100", 0, sacn100, true},
          {"sacn50 at 2.499 s", 2499, sacn50, false},
          {"sacn50 at 2.5 s", 1, sacn50, true}}},
        {"sACN senders are told apart by CID, not address",
         {{"sacn100", 0, sacn100, true},
          {"another CID at its address", 1, Source(DmxInSource::kSAcn, 50, 0x0A000003, 9), false},
          {"its CID from another address", 1, Source(DmxInSource::kSAcn, 50, 0x0A000009, 3), true}}},
        {"the current source is kept whatever its priority now",
         {{"sacn150", 0, sacn150, true},
          {"same sender at 10", 1, Source(DmxInSource::kSAcn, 10, 0x0A000004), true},
          {"sacn100 over it", 1, sacn100, true}}},
    };
    for (const Case& c : cases) {
        CDmxInMerge m(&rec, &Recorder::Deliver);
        for (const Step& s : c.steps) {
            clock.AdvanceMs(s.advanceMs);
            DmxInSource before = m.Current();
            uint8_t v = 1;
            m.Offer(s.offer, 1, &v);
            DmxInSource after = m.Current();
            bool accepted = after.kind == s.offer.kind && after.address == s.offer.address &&
                            after.priority == s.offer.priority && after.cid[15] == s.offer.cid[15];
            if (!s.accepted) {
                EXPECT_EQ(after.kind, before.kind) << c.name << ": " << s.what;
                EXPECT_TRUE(after.address == before.address) << c.name << ": " << s.what;
            }
            EXPECT_EQ(accepted, s.accepted) << c.name << ": " << s.what;
        }
    }
}

TEST_F(MergeTest, ClockWrapUsesTheUnsignedDifference) {
    // 2^32 ms less 500 ms: Art-Net accepted just before the wrap keeps USB out just after it.
    clock.Set((4294967296.0 - 500.0) / 1000.0);
    EXPECT_EQ(Offer(Source(DmxInSource::kArtNet, 100, 1), 1), DmxInSource::kArtNet);
    clock.AdvanceMs(1000);
    EXPECT_EQ(Offer(Source(DmxInSource::kUsb, 100), 2), DmxInSource::kArtNet);
    clock.AdvanceMs(9000);
    EXPECT_EQ(Offer(Source(DmxInSource::kUsb, 100), 3), DmxInSource::kUsb);
}

// The sender turned away is kept for the operator while it keeps sending and the rule refuses it:
// who, who holds the input, when. It goes once the refused sender stops, or is taken.
TEST_F(MergeTest, TheLatestRefusedSenderStandsWhileTheRuleRefusesIt) {
    DmxInSource art = Source(DmxInSource::kArtNet, 100, 0x7F000001);
    DmxInSource art2 = Source(DmxInSource::kArtNet, 100, 0x7F000002);
    art.universe = art2.universe = 3;
    CDmxInMerge::Refusal r;
    EXPECT_FALSE(merge.Refused(&r)) << "nothing refused yet";
    EXPECT_EQ(Offer(art, 1), DmxInSource::kArtNet);
    EXPECT_FALSE(merge.Refused(&r)) << "the first sender is taken";

    clock.AdvanceMs(100);
    Offer(art2, 2);
    ASSERT_TRUE(merge.Refused(&r));
    EXPECT_TRUE(r.refused.SameSender(art2));
    EXPECT_EQ(r.refused.universe, 3);
    EXPECT_TRUE(r.holder.SameSender(art));
    const uint32_t at = r.atMs;
    EXPECT_EQ(r.refused.address.HostText(), "127.0.0.2");

    // Still refused while both send; each refused frame renews it.
    clock.AdvanceMs(CDmxInMerge::kRefusalHoldMs - 1);
    Offer(art, 3);
    EXPECT_TRUE(merge.Refused(&r));
    Offer(art2, 4);
    ASSERT_TRUE(merge.Refused(&r));
    EXPECT_EQ(r.atMs - at, CDmxInMerge::kRefusalHoldMs - 1);

    // The refused sender stops: the record lapses though the holder goes on.
    clock.AdvanceMs(CDmxInMerge::kRefusalHoldMs);
    Offer(art, 5);
    EXPECT_FALSE(merge.Refused(&r)) << "a sender that stopped is no longer named";

    // Refused again, then taken once the holder fell silent for its time-out: no longer refused.
    Offer(art2, 6);
    EXPECT_TRUE(merge.Refused(&r));
    clock.AdvanceMs(CDmxInMerge::TimeoutMs(DmxInSource::kArtNet));
    EXPECT_TRUE(merge.Refused(uint32_t(CDmxInMerge::kRefusalHoldMs / 2) + r.atMs, nullptr));
    Offer(art2, 7);
    EXPECT_TRUE(merge.Current().SameSender(art2));
    EXPECT_FALSE(merge.Refused(r.atMs + 1, &r)) << "the sender taken is still named";
}

TEST_F(MergeTest, DeliversStartCodeAndAtMost512Slots) {
    std::vector<uint8_t> slots(600);
    for (size_t i = 0; i < slots.size(); ++i) slots[i] = uint8_t(i + 1);
    merge.Offer(Source(DmxInSource::kSAcn, 100, 5), 600, slots.data());
    merge.Deliver();
    ASSERT_EQ(rec.calls, 1);
    ASSERT_EQ(rec.data.size(), 513u);
    EXPECT_EQ(rec.data[0], 0);
    EXPECT_EQ(rec.data[1], 1);
    EXPECT_EQ(rec.data[512], uint8_t(512));
    EXPECT_EQ(rec.source.priority, 100u);
    EXPECT_TRUE(rec.source.address == CNetAddress::IPv4(5, 6454));

    // A shorter frame shortens the delivery; Length 0 delivers the start code alone.
    merge.Offer(Source(DmxInSource::kSAcn, 100, 5), 3, slots.data() + 10);
    merge.Deliver();
    ASSERT_EQ(rec.data.size(), 4u);
    EXPECT_EQ(rec.data[1], 11);
    merge.Offer(Source(DmxInSource::kSAcn, 100, 5), 0, nullptr);
    merge.Deliver();
    ASSERT_EQ(rec.data.size(), 1u);
    EXPECT_EQ(rec.data[0], 0);
}

TEST_F(MergeTest, EqualRepeatsKeepTheSourceCurrentWithoutACopyOrDelivery) {
    const DmxInSource art = Source(DmxInSource::kArtNet, 100, 0x0A000001);
    const DmxInSource usb = Source(DmxInSource::kUsb, 100);
    uint8_t frame[4] = {1, 2, 3, 4};
    merge.Offer(art, 4, frame);
    merge.Deliver();
    ASSERT_EQ(rec.calls, 1);
    // Repeats for 9 s, then USB a further 9 s on: the repeats kept Art-Net alive.
    for (int i = 0; i < 9; ++i) {
        clock.AdvanceMs(1000);
        merge.Offer(art, 4, frame);
    }
    clock.AdvanceMs(9000);
    EXPECT_EQ(Offer(usb, 9), DmxInSource::kArtNet);
    EXPECT_EQ(merge.AcceptedFrames(), 1u);
    merge.Deliver();
    EXPECT_EQ(rec.calls, 2);  // Deliver itself always hands on the current frame
    EXPECT_EQ(rec.data, (std::vector<uint8_t>{0, 1, 2, 3, 4}));

    struct Case {
        const char* what;
        DmxInSource source;
        std::vector<uint8_t> slots;
        bool copied;
    } cases[] = {
        {"the same frame", art, {1, 2, 3, 4}, false},
        {"one slot changed", art, {1, 2, 3, 5}, true},
        {"the same again", art, {1, 2, 3, 5}, false},
        {"shorter", art, {1, 2, 3}, true},
        {"another priority", Source(DmxInSource::kArtNet, 120, 0x0A000001), {1, 2, 3}, true},
        {"another sender, same slots", Source(DmxInSource::kArtNet, 150, 0x0A000002), {1, 2, 3}, true},
    };
    for (const Case& c : cases) {
        const uint64_t before = merge.AcceptedFrames();
        merge.Offer(c.source, uint32_t(c.slots.size()), c.slots.data());
        EXPECT_EQ(merge.AcceptedFrames() - before, c.copied ? 1u : 0u) << c.what;
        EXPECT_TRUE(merge.Current().address == c.source.address) << c.what;
        merge.Deliver();
        EXPECT_EQ(std::vector<uint8_t>(rec.data.begin() + 1, rec.data.end()), c.slots) << c.what;
    }
}

// Changes at block edges, in a tail shorter than a block, and several at once: each frame is taken
// whole and its repeat is not.
TEST_F(MergeTest, AChangeAnywhereInTheFrameIsTakenWhole) {
    const DmxInSource art = Source(DmxInSource::kArtNet, 100, 0x0A000001);
    const struct Case {
        uint32_t count;
        std::vector<uint32_t> changed;
    } cases[] = {
        {512, {0}},           {512, {31}}, {512, {32}}, {512, {511}},    {512, {40, 500}},
        {512, {31, 32, 480}}, {100, {99}}, {100, {96}}, {100, {95, 99}}, {33, {32}},
        {32, {31}},           {31, {30}},  {1, {0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame(c.count);
        for (uint32_t i = 0; i < c.count; ++i) frame[i] = uint8_t(i * 7 + 3);
        merge.Offer(art, c.count, frame.data());
        for (uint32_t at : c.changed) frame[at] ^= 0x5A;
        const uint64_t before = merge.AcceptedFrames();
        merge.Offer(art, c.count, frame.data());
        EXPECT_EQ(merge.AcceptedFrames() - before, 1u) << c.count << " slots, first change " << c.changed[0];
        merge.Offer(art, c.count, frame.data());
        EXPECT_EQ(merge.AcceptedFrames() - before, 1u) << c.count << " slots, repeated";
        merge.Deliver();
        EXPECT_EQ(std::vector<uint8_t>(rec.data.begin() + 1, rec.data.end()), frame)
            << c.count << " slots, first change " << c.changed[0];
    }
}

TEST_F(MergeTest, NothingDeliveredBeforeTheFirstFrame) {
    merge.Deliver();
    EXPECT_EQ(rec.calls, 0);
}

// On the real clock: run-loop waits are timed by it.
TEST(DmxInMerge, BurstGivesOneDeliveryOfTheLatestFrameOnTheMainLoop) {
    Recorder rec;
    CDmxInMerge merge(&rec, &Recorder::Deliver);
    auto Offer = [&](const DmxInSource& s, uint8_t v) { merge.Offer(s, 1, &v); };
    for (uint8_t v = 1; v <= 20; ++v) Offer(Source(DmxInSource::kArtNet, 100, 9), v);
    for (int i = 0; i < 3000 && rec.calls == 0; ++i)
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01, true);
    plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.02, false);
    EXPECT_EQ(rec.calls, 1);
    ASSERT_EQ(rec.data.size(), 2u);
    EXPECT_EQ(rec.data[1], 20);
    // A later frame arms the timer again.
    Offer(Source(DmxInSource::kArtNet, 100, 9), 21);
    for (int i = 0; i < 3000 && rec.calls == 1; ++i)
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01, true);
    EXPECT_EQ(rec.calls, 2);
    EXPECT_EQ(rec.data[1], 21);
}

// The OSC path takes the hub's lock, then the merge's; the sink takes the hub's lock, so it must run
// without the merge's. The sink here asks another thread to lock the merge and waits for it.
struct Probe {
    CDmxInMerge* merge = nullptr;
    std::thread other;
    std::atomic<bool> done{false};
    bool mergeFree = false;
    static void Sink(void* self, const DmxInSource&, const uint8_t*, uint32_t) {
        auto* p = static_cast<Probe*>(self);
        p->other = std::thread([p] {
            (void)p->merge->Current();
            p->done.store(true);
        });
        p->mergeFree = testsupport::PollUntil([p] { return p->done.load(); });
    }
};

TEST(DmxInMerge, SinkRunsWithoutTheMergeLock) {
    Probe probe;
    CDmxInMerge m(&probe, &Probe::Sink);
    probe.merge = &m;
    uint8_t v = 7;
    m.Offer(Source(DmxInSource::kOsc, 100), 1, &v);
    m.Deliver();
    if (probe.other.joinable()) probe.other.join();
    EXPECT_TRUE(probe.mergeFree);
}

}  // namespace
