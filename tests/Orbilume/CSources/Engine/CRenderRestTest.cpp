// A render thread's rest: it may rest only after a skipped frame nothing asked to follow; a wake
// from another thread ends it, a wake that came after the count was read (before the rest began) is
// not lost, and without a wake it ends at the backstop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Orbilume/CSources/Engine/CRenderRest.h"
#include "tests/support/loops/PollUntil.h"

namespace {

// Longer than the hang guards (30 s): within them only a wake ends a rest.
constexpr uint32_t kNoBackstop = 60000;

// Render threads resting from the count each read; their results once they return.
struct Resters {
    explicit Resters(CRenderRest& rest, int count, uint32_t seen) {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&rest, seen, this] {
                const bool woken = rest.Rest(seen);
                woke += woken;
                ++returned;
            });
    }
    ~Resters() {
        for (std::thread& t : threads) t.join();
    }
    std::atomic<int> returned{0};
    std::atomic<int> woke{0};
    std::vector<std::thread> threads;
};

TEST(CRenderRestTest, OnlyASkippedFrameNothingAskedToFollowMayRest) {
    struct Case {
        const char* name;
        bool skipped;
        bool wantNext;  // a pre-render callback asked for the next frame
        bool keptMixRead;
        bool captureWaiting;
        bool mayRest;
    } const cases[] = {
        {"a still show", true, false, false, false, true},
        {"a drawn frame", false, false, false, false, false},
        {"a fade in progress", true, true, false, false, false},
        {"the LED output running", true, false, true, false, false},
        {"a capture waiting", true, false, false, true, false},
    };
    for (const Case& c : cases) {
        CRenderRest rest;
        // The frame before rested: each frame decides afresh.
        rest.FrameBegins();
        rest.FrameSkipped(false, false);
        ASSERT_TRUE(rest.MayRest());
        rest.FrameBegins();
        EXPECT_FALSE(rest.MayRest()) << c.name << ": may rest while a frame is in progress";
        if (c.wantNext) rest.WantNextFrame();
        if (c.skipped) rest.FrameSkipped(c.keptMixRead, c.captureWaiting);
        EXPECT_EQ(rest.MayRest(), c.mayRest) << c.name;
        // What one frame asked for is not asked of the next.
        rest.FrameBegins();
        rest.FrameSkipped(false, false);
        EXPECT_TRUE(rest.MayRest()) << c.name << ": the next frame still wanted by the one before";
    }
}

TEST(CRenderRestTest, AWakeEndsEveryRestingThread) {
    CRenderRest rest;
    rest.SetBackstop(kNoBackstop);
    Resters resters(rest, 3, rest.WakeCount());
    ASSERT_TRUE(testsupport::PollUntil([&] { return rest.Rests() == 3; }));
    EXPECT_EQ(resters.returned.load(), 0);
    rest.Wake();
    EXPECT_TRUE(testsupport::PollUntil([&] { return resters.returned.load() == 3; }))
        << "a resting thread missed the wake";
    EXPECT_EQ(resters.woke.load(), 3);
}

TEST(CRenderRestTest, AWakeBeforeTheRestBeganIsNotLost) {
    CRenderRest rest;
    rest.SetBackstop(kNoBackstop);
    const uint32_t seen = rest.WakeCount();  // read before the skipped frame
    rest.Wake();                             // a change during that frame
    Resters resters(rest, 1, seen);
    EXPECT_TRUE(testsupport::PollUntil([&] { return resters.returned.load() == 1; }))
        << "the rest waited for a wake that had already come";
    EXPECT_EQ(resters.woke.load(), 1);
    EXPECT_EQ(rest.Rests(), 1u);
}

TEST(CRenderRestTest, WithoutAWakeTheRestEndsAtTheBackstop) {
    CRenderRest rest;
    rest.SetBackstop(20);
    EXPECT_FALSE(rest.Rest(rest.WakeCount()));
    EXPECT_EQ(rest.Rests(), 1u);
}

}  // namespace
