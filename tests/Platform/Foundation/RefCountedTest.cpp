#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RefCounted.h"

namespace {

// Counts its last releases instead of deleting itself, as a pool or registry would.
class Kept : public plat::RefCounted {
public:
    explicit Kept(std::atomic<int>* last) : fLast(last) {}
    ~Kept() override = default;

protected:
    void LastReleased() const override { fLast->fetch_add(1); }

private:
    std::atomic<int>* fLast;
};

TEST(RefCountedTest, LastReleaseRunsTheKindsHookOnceAndTryRetainRefusesTheDead) {
    std::atomic<int> last{0};
    Kept k(&last);
    EXPECT_TRUE(k.TryRetain());
    EXPECT_EQ(k.RetainCount(), 2);
    k.Release();
    EXPECT_EQ(last.load(), 0);
    k.Release();
    EXPECT_EQ(last.load(), 1);
    // Gone: a list that does not own it must not hand it out again.
    EXPECT_FALSE(k.TryRetain());
    EXPECT_EQ(k.RetainCount(), 0);
    // A pool hands it out again with a plain Retain.
    k.Retain();
    k.Release();
    EXPECT_EQ(last.load(), 2);
}

TEST(RefCountedTest, RacingReleasesAndTryRetainsEndInExactlyOneLastRelease) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> last{0};
        Kept k(&last);
        constexpr int kThreads = 4;
        for (int i = 1; i < kThreads; ++i) k.Retain();
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&] {
                if (k.TryRetain()) k.Release();
                k.Release();
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(last.load(), 1) << round;
    }
}

TEST(RefCountedTest, RefHoldsEveryKind) {
    std::atomic<int> last{0};
    Kept k(&last);
    {
        plat::Ref<Kept> a(&k);
        plat::Ref<Kept> b = a;
        EXPECT_EQ(k.RetainCount(), 3);
    }
    EXPECT_EQ(k.RetainCount(), 1);
    k.Release();
    EXPECT_EQ(last.load(), 1);
}

}  // namespace
