#include "Platform/Foundation/LockOrder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> gReports;

void Record(const std::string& report) {
    gReports.push_back(report);
}

class LockOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef NDEBUG
        GTEST_SKIP() << "the order is checked in debug builds";
#endif
        gReports.clear();
        plat::lockorder::SetFailureHandler(&Record);
    }
    void TearDown() override { plat::lockorder::SetFailureHandler(nullptr); }

    plat::OrderedRecursiveMutex loop{plat::LockRank::kMainLoop, "loop"};
    plat::OrderedRecursiveMutex frame{plat::LockRank::kFrame, "frame"};
    plat::OrderedMutex led{plat::LockRank::kLedFrame, "led"};
};

TEST_F(LockOrderTest, TheDocumentedOrderAndRecursiveEntriesPass) {
    {
        std::lock_guard<plat::OrderedRecursiveMutex> a(loop);
        std::lock_guard<plat::OrderedRecursiveMutex> b(frame);
        std::lock_guard<plat::OrderedRecursiveMutex> again(frame);
        std::lock_guard<plat::OrderedRecursiveMutex> outer(loop);  // held already: no new order
        std::lock_guard<plat::OrderedMutex> c(led);
    }
    // Released locks no longer count: the frame lock alone, then the loop's lock alone.
    { std::lock_guard<plat::OrderedRecursiveMutex> b(frame); }
    { std::lock_guard<plat::OrderedRecursiveMutex> a(loop); }
    EXPECT_TRUE(gReports.empty());
}

TEST_F(LockOrderTest, AnInversionIsReportedWithBothLocksAndTheirStacks) {
    {
        // The render thread's old way: a callback under the frame lock takes the loop's lock.
        std::lock_guard<plat::OrderedRecursiveMutex> b(frame);
        std::lock_guard<plat::OrderedRecursiveMutex> a(loop);
    }
    ASSERT_EQ(gReports.size(), 1u);
    const std::string& r = gReports[0];
    EXPECT_EQ(r.rfind("lock order inversion: taking loop while holding frame", 0), 0u) << r;
    EXPECT_NE(r.find("frame was taken at:\n    "), std::string::npos) << r;
    EXPECT_NE(r.find("loop is taken at:\n    "), std::string::npos) << r;
    // Held by another thread is no inversion: each thread has its own order.
    gReports.clear();
    std::lock_guard<plat::OrderedMutex> c(led);
    std::thread other([&] { std::lock_guard<plat::OrderedRecursiveMutex> a(loop); });
    other.join();
    EXPECT_TRUE(gReports.empty());
}

TEST(LockOrderDeathTest, WithoutAHandlerAnInversionAborts) {
#ifdef NDEBUG
    GTEST_SKIP() << "the order is checked in debug builds";
#endif
    plat::OrderedRecursiveMutex loop{plat::LockRank::kMainLoop, "the main loop's lock"};
    plat::OrderedMutex led{plat::LockRank::kLedFrame, "the LED output's frame mutex"};
    EXPECT_DEATH(
        {
            std::lock_guard<plat::OrderedMutex> c(led);
            std::lock_guard<plat::OrderedRecursiveMutex> a(loop);
        },
        "lock order inversion: taking the main loop's lock while holding the LED output's frame mutex");
}

}  // namespace
