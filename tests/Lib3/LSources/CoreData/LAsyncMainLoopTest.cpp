/*
 * Drives LAsyncMainLoop on the test's own thread and checks that signals, timers and events reach
 * their owner there. A test raises, starts or posts, sometimes from a second thread, and expects
 * nothing until RunUntil turns the main run loop and runs idle passes. Owner then asserts the
 * thread, counts the message and calls the test's lambda.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "Lib3/LSources/CoreData/CMainLoopBase.h"
#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Platform/Foundation/RunLoop.h"

namespace {

class Loop : public CMainLoopBase {
public:
    // Only the address of fRoot can be used by the base constructor: members are built after the
    // base class.
    Loop() : CMainLoopBase(&fRoot) {}
    void RunModalStep() override {}
    void Quit() override {}
    void RequestUpdate() override {}
    CMacTimer* CreateTimer(TimerCallback, void*) override { return nullptr; }

private:
    LHandler fRoot{nullptr};
};

class Owner : public LHandler {
public:
    Owner() : LHandler(nullptr) {}
    LMessage Handle(const LMessage& msg) override {
        // Answered ahead of the thread check and the lambda, so a sender's destruction changes no
        // count and cannot reach test locals that are already gone.
        if (msg.Is(LHandler_Destructing)) return LMessage();
        EXPECT_EQ(std::this_thread::get_id(), fMain);
        if (msg.Is(LAsyncSignal_X)) ++signals;
        if (msg.Is(LAsyncTimer_Expire)) ++timers;
        if (msg.Is(LAsyncEvent_Note)) ++notes;
        if (on) on(msg);
        return LMessage();
    }
    std::atomic<int> signals{0}, timers{0}, notes{0};
    std::function<void(const LMessage&)> on;
    std::thread::id fMain = std::this_thread::get_id();
};

struct LAsyncMainLoopTest : ::testing::Test {
    Loop base;
    LAsyncMainLoop loop;
    // Tests done before the first turn, then alternates a run loop turn of up to 2 ms with an idle
    // pass. Gives up with false after 30 seconds, so a lost message fails the test instead of
    // hanging it.
    bool RunUntil(const std::function<bool()>& done) {
        auto t0 = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(30)) return false;
            plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.002, false);
            base.IdlePass();
        }
        return true;
    }
};

TEST_F(LAsyncMainLoopTest, SignalsFromOtherThreadsArriveOnTheMainThread) {
    Owner owner;
    LAsyncSignal signal(&owner, &loop);
    std::thread([&] {
        for (int i = 0; i < 100; ++i) signal.Raise();
    }).join();
    // The raising thread has been joined, so all 100 raises were made before this thread turns the
    // loop.
    ASSERT_TRUE(RunUntil([&] { return owner.signals >= 1; }));
    EXPECT_FALSE(signal.IsQueued());
    EXPECT_LE(owner.signals, 2);  // raises before the loop turned coalesce
}

TEST_F(LAsyncMainLoopTest, ZeroTimerFiresFromTheLoopNotFromStart) {
    Owner owner;
    LAsyncTimer timer(&owner, &loop);
    loop.Lock();
    timer.Start(0);
    loop.Unlock();
    // A delay of 0 is due at once, yet nothing has turned the loop since Start, so an expiry
    // counted here would have come from inside Start.
    EXPECT_EQ(owner.timers, 0);
    ASSERT_TRUE(RunUntil([&] { return owner.timers == 1; }));
}

TEST_F(LAsyncMainLoopTest, TimersFireInDueOrderAndStoppedOnesNever) {
    Owner owner;
    LAsyncTimer late(&owner, &loop), early(&owner, &loop), stopped(&owner, &loop);
    std::vector<LHandler*> order;
    owner.on = [&](const LMessage& m) { order.push_back(m.sender); };
    late.Start(30);
    early.Start(5);
    // Due before the other two: if Stop failed, this timer would be order[0] and the check below
    // would catch it.
    stopped.Start(1);
    EXPECT_TRUE(stopped.Stop());
    ASSERT_TRUE(RunUntil([&] { return owner.timers == 2; }));
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], &early);
    EXPECT_EQ(order[1], &late);
}

TEST_F(LAsyncMainLoopTest, PostedEventsReachTheOwner) {
    Owner owner;
    LAsyncEvent event(&owner, &loop);
    std::thread([&] { event.Post(); }).join();
    event.Post();  // already posted: one note
    ASSERT_TRUE(RunUntil([&] { return owner.notes == 1; }));
    // Twenty more turns give a wrongly queued second note the chance to show up.
    for (int i = 0; i < 20; ++i) {
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.001, false);
        base.IdlePass();
    }
    EXPECT_EQ(owner.notes, 1);
}

// A reader with more to read raises its signal again from the handler (a flood): the raise waits for
// the next pass, so the run loop's other sources and descriptors are served between two passes, and
// every raise is still delivered.
TEST_F(LAsyncMainLoopTest, ASignalRaisedFromItsHandlerWaitsForTheNextPass) {
    constexpr int kRaises = 1000;
    struct Control {
        const Owner* owner;
        int signalsAtPerform = -1;
    };
    Owner owner;
    Control control{&owner};
    plat::Ref<plat::RunLoopSource> source = plat::RunLoopSource::Create(
        [](void* self) {
            auto* c = static_cast<Control*>(self);
            // Keeps the first reading alone; -1 means the source has not run yet.
            if (c->signalsAtPerform < 0) c->signalsAtPerform = c->owner->signals;
        },
        &control);
    ASSERT_TRUE(plat::RunLoop::Main()->AddSource(source.get(), plat::kRunLoopDefaultMode));
    LAsyncSignal signal(&owner, &loop);
    owner.on = [&](const LMessage&) {
        // The source becomes ready during the first delivery. If the loop delivered the whole
        // flood in one pass, the source would read 1000; a reading of 1 or 2 shows it got its turn
        // between passes.
        if (owner.signals == 1) source->Signal();
        if (owner.signals < kRaises) signal.Raise();
    };
    signal.Raise();
    ASSERT_TRUE(RunUntil([&] { return owner.signals >= kRaises; }));
    EXPECT_GE(control.signalsAtPerform, 1);
    EXPECT_LE(control.signalsAtPerform, 2) << "of " << kRaises << " raises delivered first";
    // The source holds a pointer to the local control, so it is shut down before that goes out of
    // scope.
    source->Invalidate();
}

}  // namespace
