#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/LockOrder.h"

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
    void TearDown() override {
        plat::lockorder::SetFailureHandler(nullptr);
    }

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

// The whole documented order, one lock per step: taken downwards it passes; any lock taken while a
// later one is held is reported. Locks of one step may nest either way.
TEST_F(LockOrderTest, EveryStepOfTheOrderPassesDownwardsAndIsCaughtUpwards) {
    using R = plat::LockRank;
    plat::OrderedMutex sceneRecall{R::kSceneRecall, "scene recall"}, binder{R::kBinder, "binder"},
        pool{R::kTexturePool, "pool"}, param{R::kParam, "param"};
    plat::OrderedRecursiveMutex gl{R::kGL, "gl"};
    struct Step {
        const char* name;
        std::function<void()> lock, unlock;
    };
    auto step = [](const char* name, auto& m) {
        return Step{name, [&m] { m.lock(); }, [&m] { m.unlock(); }};
    };
    const std::vector<Step> order = {
        step("loop", loop),     step("frame", frame), step("scene recall", sceneRecall),
        step("binder", binder), step("gl", gl),       step("led", led),
        step("pool", pool),     step("param", param)};
    for (const Step& s : order) s.lock();
    for (size_t i = order.size(); i-- > 0;) order[i].unlock();
    EXPECT_TRUE(gReports.empty());
    for (size_t later = 1; later < order.size(); ++later) {
        for (size_t earlier = 0; earlier < later; ++earlier) {
            gReports.clear();
            order[later].lock();
            order[earlier].lock();
            order[earlier].unlock();
            order[later].unlock();
            const bool sameStep =
                std::string(order[later].name) == "pool" && std::string(order[earlier].name) == "led";
            EXPECT_EQ(gReports.size(), sameStep ? 0u : 1u)
                << order[earlier].name << " under " << order[later].name;
        }
    }
}

// A lock taken by a thread-local object's destructor, after the thread's other thread-local
// objects are gone, is still checked (and the checker's own record is still there).
TEST_F(LockOrderTest, LocksTakenWhileAThreadEndsAreChecked) {
    struct Ender {
        plat::OrderedMutex* inner = nullptr;
        plat::OrderedRecursiveMutex* outer = nullptr;
        ~Ender() {
            if (!inner) return;
            std::lock_guard<plat::OrderedMutex> c(*inner);
            std::lock_guard<plat::OrderedRecursiveMutex> a(*outer);
        }
    };
    std::thread t([this] {
        thread_local Ender ender;  // made first, so destroyed last
        ender.inner = &led;
        ender.outer = &loop;
        std::lock_guard<plat::OrderedRecursiveMutex> a(frame);
    });
    t.join();
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].rfind("lock order inversion: taking loop while holding led", 0), 0u) << gReports[0];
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
