/*
 * Checks an event flag in its two modes. By default a successful wait clears the flag and so lets
 * one waiter through, while a flag built with true stays set for all waiters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Common/Posix/CEventFlag.h"
#include "tests/support/loops/PollUntil.h"

namespace {

TEST(CEventFlagTest, AutoResetWaitConsumesTheFlag) {
    CEventFlag flag;
    flag.Set();
    auto t0 = std::chrono::steady_clock::now();
    flag.Wait();  // a flag lost here blocks: the bound is a hang guard
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_FALSE(flag.IsSet());
    // The Wait above took the flag, so this one must run out of time.
    EXPECT_FALSE(flag.WaitFor(20));
    flag.Set();
    flag.Reset();
    EXPECT_FALSE(flag.WaitFor(5));
}

TEST(CEventFlagTest, SetWakesEveryWaiterOfAManualFlagAndOneOfAnAutoFlag) {
    {
        CEventFlag manual(true);
        std::atomic<int> woke{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                manual.Wait();
                ++woke;
            });
        // Some threads may not have reached Wait yet. They still get through, because a manual
        // flag stays set.
        manual.Set();
        for (auto& w : waiters) w.join();
        EXPECT_EQ(woke, 3);
        EXPECT_TRUE(manual.IsSet());
    }
    {
        CEventFlag automatic;
        std::atomic<int> woke{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 2; ++i)
            waiters.emplace_back([&] {
                if (automatic.WaitFor(3000)) ++woke;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        automatic.Set();
        (void)testsupport::PollUntil([&] { return woke > 0; }, 2);
        // Gives a second waiter, if wrongly woken, time to show up in the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(woke, 1);
        automatic.Set();
        for (auto& w : waiters) w.join();
        EXPECT_EQ(woke, 2);
    }
}

}  // namespace
