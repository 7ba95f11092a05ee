/*
 * Exercises a thread that owns a run loop, together with the signals and timers that deliver
 * callbacks to such a loop or to the main one. The callbacks are static functions that get a plain
 * struct as context and record in atomics how often and on which thread they ran, and the test
 * thread polls those atomics. Upper time limits guard against hangs and do not measure speed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "Common/Mac/CRunLoopSignal.h"
#include "Common/Mac/CRunLoopThread.h"
#include "Common/Mac/CRunLoopTimer.h"
#include "Platform/Foundation/RunLoop.h"

namespace {

using Steady = std::chrono::steady_clock;
double SecondsSince(Steady::time_point t) {
    return std::chrono::duration<double>(Steady::now() - t).count();
}

// Takes the thread that constructs it as the expected one, so it must be made on the thread whose
// loop should run the callback.
struct Calls {
    std::atomic<int> count{0};
    std::atomic<bool> offThread{false};
    std::thread::id expected = std::this_thread::get_id();
    static void Call(void* self) {
        auto* c = static_cast<Calls*>(self);
        if (std::this_thread::get_id() != c->expected) c->offThread = true;
        c->count++;
    }
};

// Runs the loop in slices of at most 0.05 seconds so that the condition is looked at again even
// when no source fires. It also returns when the time is up, so callers check the condition
// themselves afterwards.
void RunMainUntil(const std::function<bool()>& done, double seconds = 30.0) {
    auto t0 = Steady::now();
    while (!done() && SecondsSince(t0) < seconds)
        plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0.05, true);
}

TEST(CRunLoopSignalTest, SignalsFromManyThreadsRunOnTheOwningThread) {
    Calls calls;
    CRunLoopSignal signal(&calls, &Calls::Call);
    for (int i = 0; i < 10; ++i) signal.Signal();
    // Zero seconds allow a single pass over what is already pending, and the ten signals raised so
    // far must have merged into one call.
    plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
    EXPECT_EQ(calls.count, 1);

    std::vector<std::thread> raisers;
    for (int t = 0; t < 4; ++t)
        raisers.emplace_back([&] {
            for (int i = 0; i < 2500; ++i) signal.Signal();
        });
    for (auto& r : raisers) r.join();
    // The callback runs only while this thread runs its loop, so nothing the raisers signalled has
    // been delivered yet and the count is still 1.
    int before = calls.count;
    RunMainUntil([&] { return calls.count > before; });
    EXPECT_GT(calls.count, before);  // at least one call after the last signal
    EXPECT_FALSE(calls.offThread);
}

TEST(CRunLoopThreadTest, StopIsPromptWhileRunningAndBeforeRunning) {
    {
        CRunLoopThread t;
        ASSERT_TRUE(t.Start(0));
        plat::RunLoop* loop = t.WaitForRunLoop();
        ASSERT_NE(loop, nullptr);
        loop->Release();
        auto t0 = Steady::now();
        t.Stop();
        EXPECT_LT(SecondsSince(t0), 30.0);  // a hang guard: a lost stop runs on
        // Once stopped, the thread has no loop to hand out, and the call must answer null instead
        // of waiting for one.
        EXPECT_EQ(t.WaitForRunLoop(), nullptr);
    }
    {
        CRunLoopThread t;
        t.Stop();  // before the thread exists
        auto t0 = Steady::now();
        // The earlier Stop had no thread to end and must not keep this Start from succeeding.
        ASSERT_TRUE(t.Start(0));
        t.Stop();
        EXPECT_LT(SecondsSince(t0), 30.0);  // a hang guard: a lost stop runs on
    }
    {
        // The stop lands between thread start and run: the loop must not run on forever.
        for (int i = 0; i < 20; ++i) {
            CRunLoopThread t;
            ASSERT_TRUE(t.Start(0));
            auto t0 = Steady::now();
            t.Stop();
            EXPECT_LT(SecondsSince(t0), 30.0);  // a hang guard: a lost stop runs on
        }
    }
}

// A timer callback that runs the thread's loop again inside itself, as a modal session does.
struct NestedRun {
    bool returnAfterSource = false;
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    static void Fire(void* self) {
        auto* n = static_cast<NestedRun*>(self);
        n->entered = true;
        // The 30 seconds exceed the 5 that the test waits, so a nested run that ends in time was
        // ended by the stop and not by its own timeout.
        plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 30, n->returnAfterSource);
        n->left = true;
    }
};

TEST(CRunLoopThreadTest, StopEndsTheOuterRunWhenANestedRunTookTheStop) {
    for (bool returnAfterSource : {false, true}) {
        SCOPED_TRACE(returnAfterSource);
        CRunLoopThread t;
        ASSERT_TRUE(t.Start(0));
        plat::RunLoop* loop = t.WaitForRunLoop();
        ASSERT_NE(loop, nullptr);
        NestedRun nested;
        nested.returnAfterSource = returnAfterSource;
        CRunLoopTimer timer(&t, &nested, &NestedRun::Fire);
        timer.FireAfter(0);
        auto t0 = Steady::now();
        while (!nested.entered && SecondsSince(t0) < 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(nested.entered);

        std::atomic<bool> stopped{false};
        // Stop blocks until the thread's run has ended, so it gets its own thread and this one can
        // give up after 5 seconds.
        std::thread stopper([&] {
            t.Stop();
            stopped = true;
        });
        t0 = Steady::now();
        while (!stopped && SecondsSince(t0) < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(stopped) << "Stop is still waiting for the thread's run to end";
        EXPECT_TRUE(nested.left);
        // Unsticks a failing run so that the test ends.
        while (!stopped) {
            // Repeated because one stop may end only the nested run and leave the outer one going.
            // The reference held since WaitForRunLoop keeps the loop valid here.
            loop->Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stopper.join();
        loop->Release();
    }
}

struct Rearming {
    CRunLoopTimer* timer = nullptr;
    std::atomic<int> count{0};
    std::atomic<bool> onLoopThread{true};
    std::thread::id caller = std::this_thread::get_id();
    static void Fire(void* self) {
        auto* r = static_cast<Rearming*>(self);
        if (std::this_thread::get_id() == r->caller) r->onLoopThread = false;
        // Calls one to four arm the timer again from inside the callback and the fifth does not,
        // so the count settles at exactly 5.
        if (++r->count < 5) r->timer->FireAfter(0);
    }
};

TEST(CRunLoopTimerTest, FiresOnTheLoopThreadAndRearmsFromItsCallback) {
    CRunLoopThread t;
    ASSERT_TRUE(t.Start(0));
    Rearming r;
    CRunLoopTimer timer(&t, &r, &Rearming::Fire);
    r.timer = &timer;
    timer.FireAfter(1);
    auto t0 = Steady::now();
    while (r.count < 5 && SecondsSince(t0) < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(r.count, 5);
    EXPECT_TRUE(r.onLoopThread);
    // Ends the loop before the timer and its context go out of scope.
    t.Stop();
}

TEST(CRunLoopTimerTest, FireAfterOnAStoppedThreadReturns) {
    CRunLoopThread t;
    ASSERT_TRUE(t.Start(0));
    t.Stop();
    Calls calls;
    CRunLoopTimer timer(&t, &calls, &Calls::Call);
    auto t0 = Steady::now();
    timer.FireAfter(0);
    EXPECT_LT(SecondsSince(t0), 30.0);  // a hang guard: a lost stop runs on
    EXPECT_EQ(calls.count, 0);
}

TEST(CRunLoopTimerTest, MainRunLoopSourceCarriesTimersToTheMainThread) {
    Calls calls;
    CRunLoopTimer timer(CMainRunLoopSource::Get(), &calls, &Calls::Call);
    // The arming thread is gone after the join, so only the main thread's loop can still deliver
    // the call.
    std::thread([&] { timer.FireAfter(0); }).join();
    RunMainUntil([&] { return calls.count > 0; });
    EXPECT_EQ(calls.count, 1);
    EXPECT_FALSE(calls.offThread);
}

}  // namespace
