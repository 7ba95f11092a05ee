/*
 * Runs a display link in three ways: created only to ask its refresh period, ticked by hand, and
 * ticking on its own thread. The settings are shared by the whole process and are read through
 * SetDisplayLinkSettings before a link is created, so each test sets them first and the fixture
 * puts the defaults back. Ticks reach the test through a callback with a context pointer to a
 * counter on the test's stack. That counter must outlive the last tick, so a test that started a
 * link drops it before it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Platform/Video/DisplayLink.h"
#include "Platform/Video/HostTime.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/loops/PollUntil.h"

namespace {

// The callback may run on the link's thread while the test reads, hence the atomics. The time is
// stored before the count goes up, so a reader who sees a new count also sees a time at least as
// new.
struct Counter {
    std::atomic<int> ticks{0};
    std::atomic<uint64_t> lastTime{0};
    static int32_t Callback(plat::DisplayLink*, uint64_t hostTime, void* context) {
        auto* self = static_cast<Counter*>(context);
        self->lastTime = hostTime;
        ++self->ticks;
        return 0;
    }
};

class DisplayLinkTest : public ::testing::Test {
protected:
    // Without this a test that sets available to false or manualTicks to true would pass that on
    // to the next one.
    void TearDown() override { plat::SetDisplayLinkSettings({}); }
};

TEST_F(DisplayLinkTest, HostTimeIsMonotonicNanoseconds) {
    uint64_t a = plat::HostTimeNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    uint64_t b = plat::HostTimeNow();
    // sleep_for waits at least the 2 ms asked for, which is 2,000,000 ns; there is no upper bound,
    // as a busy machine may sleep longer.
    EXPECT_GE(b - a, 2000000u);
}

TEST_F(DisplayLinkTest, DefaultsToSixtyHertz) {
    plat::Ref<plat::DisplayLink> link = plat::DisplayLink::CreateWithActiveDisplays();
    ASSERT_NE(link, nullptr);
    plat::VideoTime period = link->NominalOutputVideoRefreshPeriod();
    EXPECT_EQ(period.value, 1);
    EXPECT_EQ(period.scale, 60);
    EXPECT_EQ(period.flags, 0u);
    link = nullptr;
}

TEST_F(DisplayLinkTest, PeriodFollowsTheFirstScreen) {
    struct Case {
        double rate;  // negative: no screens at all
        int64_t value;
        int32_t scale;
    };
    // A whole rate gives 1/rate. 59.94 needs a finer scale: 59.94 * 1000 = 59940, so one period is
    // 1000/59940 s. A rate of 0, an absurd 1e9 and an empty screen list must all give 1/60.
    const Case cases[] = {
        {60, 1, 60}, {120, 1, 120}, {59.94, 1000, 59940}, {0, 1, 60}, {1e9, 1, 60}, {-1, 1, 60},
    };
    for (const Case& c : cases) {
        testsupport::HeadlessScreens screens;
        std::vector<plat::Screen> list;
        // A rate of 0 still makes a screen, one with no usable rate; only the negative case leaves
        // the list empty.
        if (c.rate >= 0) {
            list.push_back(plat::headless::HeadlessBackend::MakeScreen(1, {0, 0, 800, 600}, 0));
            list.back().refreshRate = c.rate;
        }
        // The screens must be in place before the link is created, because the period is taken
        // from them.
        screens.Backend().SetScreens(list);
        plat::Ref<plat::DisplayLink> link = plat::DisplayLink::CreateWithActiveDisplays();
        ASSERT_NE(link, nullptr);
        const plat::VideoTime period = link->NominalOutputVideoRefreshPeriod();
        EXPECT_EQ(period.value, c.value) << c.rate;
        EXPECT_EQ(period.scale, c.scale) << c.rate;
        link = nullptr;
    }
}

TEST_F(DisplayLinkTest, UnavailableLinkIsNotCreated) {
    plat::DisplayLinkSettings settings;
    settings.available = false;
    plat::SetDisplayLinkSettings(settings);
    EXPECT_EQ(plat::DisplayLink::CreateWithActiveDisplays(), nullptr);
}

TEST_F(DisplayLinkTest, ManualTicksRunOnlyWhileStarted) {
    plat::DisplayLinkSettings settings;
    // Without a thread of its own the link ticks only when the test says so, which makes the count
    // exact: the Tick before Start and the one after Stop return false, the two between are
    // counted.
    settings.manualTicks = true;
    plat::SetDisplayLinkSettings(settings);
    plat::Ref<plat::DisplayLink> link = plat::DisplayLink::CreateWithActiveDisplays();
    ASSERT_NE(link, nullptr);
    Counter counter;
    link->SetOutputCallback(&Counter::Callback, &counter);
    EXPECT_FALSE(link->Tick());
    ASSERT_TRUE(link->Start());
    EXPECT_TRUE(link->Tick());
    EXPECT_TRUE(link->Tick());
    EXPECT_NE(counter.lastTime.load(), 0u);
    link->Stop();
    EXPECT_FALSE(link->Tick());
    EXPECT_EQ(counter.ticks.load(), 2);
    link = nullptr;
}

TEST_F(DisplayLinkTest, ThreadTicksAtNominalRateAndStopsCleanly) {
    plat::DisplayLinkSettings settings;
    // 1/500 s is a period of 2 ms, the same 2 ms the upper bound below divides by.
    settings.nominalPeriod = {1, 500, 0};
    plat::SetDisplayLinkSettings(settings);
    plat::Ref<plat::DisplayLink> link = plat::DisplayLink::CreateWithActiveDisplays();
    ASSERT_NE(link, nullptr);
    Counter counter;
    link->SetOutputCallback(&Counter::Callback, &counter);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(link->Start());
    EXPECT_TRUE(link->IsRunning());
    // Until a few ticks came (a busy machine may give the thread few turns); 30 s as a hang guard.
    while (counter.ticks.load() <= 5 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The count is read after Stop returns, when no callback may be under way any more; read
    // earlier, it could still change.
    link->Stop();
    // Taken after Stop, so that the span covers every counted tick. In 20 ms at most 20 / 2 + 1 =
    // 11 ticks fit, the extra one being a tick right at the start.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    int afterStop = counter.ticks.load();
    EXPECT_GT(afterStop, 5);
    // Never faster than the period: missed refreshes are skipped, not caught up.
    EXPECT_LE(afterStop, elapsed / std::chrono::milliseconds(2) + 1);
    // Ten periods, long enough for a thread that is still running to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.ticks.load(), afterStop);
    // Restartable after a stop.
    ASSERT_TRUE(link->Start());
    // A loaded machine may take a while to schedule the restarted thread.
    (void)testsupport::PollUntil([&] { return counter.ticks.load() != afterStop; }, 10,
                                 std::chrono::milliseconds(2));
    // The counter is declared after the link and so would be destroyed before it; letting go here
    // keeps a late tick from writing into a dead counter.
    link = nullptr;  // stops and joins
    EXPECT_GT(counter.ticks.load(), afterStop);
}

struct SelfStopper {
    std::atomic<int> ticks{0};
    static int32_t Callback(plat::DisplayLink* link, uint64_t, void* context) {
        auto* self = static_cast<SelfStopper*>(context);
        // Stop is called here on the thread that ticks. If it waited for that thread to end, it
        // would wait for itself. The pre-increment compares the new count, so only the third tick
        // stops the link.
        if (++self->ticks == 3) link->Stop();
        return 0;
    }
};

TEST_F(DisplayLinkTest, StopFromCallbackDoesNotDeadlock) {
    plat::DisplayLinkSettings settings;
    settings.nominalPeriod = {1, 1000, 0};
    plat::SetDisplayLinkSettings(settings);
    plat::Ref<plat::DisplayLink> link = plat::DisplayLink::CreateWithActiveDisplays();
    ASSERT_NE(link, nullptr);
    SelfStopper stopper;
    link->SetOutputCallback(&SelfStopper::Callback, &stopper);
    ASSERT_TRUE(link->Start());
    // Until the callback stopped it (30 s as a hang guard: a deadlock never gets there).
    const auto start = std::chrono::steady_clock::now();
    while (link->IsRunning() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(link->IsRunning());
    // Exactly 3: after a stop from inside the callback no further tick may follow.
    EXPECT_EQ(stopper.ticks.load(), 3);
    link = nullptr;
}

}  // namespace
