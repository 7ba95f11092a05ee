/*
 * Checks the worker loop, which delivers signals and timers on its own thread and events on the
 * main thread. Signals and timers are awaited with PollUntil, since the worker runs by itself;
 * events also need the main run loop turned and an idle pass, which RunMainUntil and Spin supply.
 * Holding the loop lock keeps the worker from delivering, so a test can queue things undisturbed.
 * A run loop turn without an idle pass leaves an event waiting, the state the cancellation tests
 * aim for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Lib3/LSources/CoreData/CMainLoopBase.h"
#include "Lib3/LSources/CoreData/LAsyncWorkerLoop.h"
#include "Lib3/LSources/Mac/CMacTimer.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/loops/PollUntil.h"

namespace {

using Steady = std::chrono::steady_clock;
using testsupport::PollUntil;

double SecondsSince(Steady::time_point t) {
    return std::chrono::duration<double>(Steady::now() - t).count();
}

// Main-thread wake-up that counts how often it was fired.
class CountingTimer : public CMacTimer {
public:
    CountingTimer(Callback cb, void* ctx, std::atomic<int>* fires) : CMacTimer(cb, ctx), fFires(fires) {}
    void Fire() override {
        // Counted before the base class passes the wake-up on. The counter belongs to the TestLoop
        // that made the timer and is atomic, as a post may come from the worker.
        ++*fFires;
        CMacTimer::Fire();
    }
    std::atomic<int>* fFires;
};

class TestLoop : public CMainLoopBase {
public:
    TestLoop() : CMainLoopBase(&fRoot) {}
    void RunModalStep() override {}
    void Quit() override {}
    void RequestUpdate() override {}
    CMacTimer* CreateTimer(TimerCallback cb, void* ctx) override {
        return new CountingTimer(cb, ctx, &fires);
    }
    std::atomic<int> fires{0};

private:
    LHandler fRoot{nullptr};
};

// Counts the messages it receives and where; runs an optional action on each.
class Owner : public LHandler {
public:
    Owner() : LHandler(nullptr) {}
    LMessage Handle(const LMessage& msg) override {
        if (msg.Is(LAsyncSignal_X) || msg.Is(LAsyncTimer_Expire) || msg.Is(LAsyncEvent_Note)) {
            if (msg.Is(LAsyncSignal_X)) ++signals;
            if (msg.Is(LAsyncTimer_Expire)) ++timers;
            if (msg.Is(LAsyncEvent_Note)) ++notes;
            // mainThread is taken when the Owner is constructed, so an Owner has to be built on
            // the test's main thread for onMain and offMain to mean what they say.
            if (std::this_thread::get_id() == mainThread)
                ++onMain;
            else
                ++offMain;
            if (on) on(msg);
            return LMessage();
        }
        return LHandler::Handle(msg);
    }
    std::atomic<int> signals{0}, timers{0}, notes{0}, onMain{0}, offMain{0};
    std::thread::id mainThread = std::this_thread::get_id();
    std::function<void(const LMessage&)> on;
};

struct LAsyncTest : ::testing::Test {
    TestLoop main;
    // Declared after main, so the worker loop is destroyed before the main loop it was given.
    std::unique_ptr<LAsyncWorkerLoop> loop = std::make_unique<LAsyncWorkerLoop>(&main);

    // Runs the main thread (its run loop and idle passes) until done() or five seconds.
    bool RunMainUntil(const std::function<bool()>& done) {
        auto t0 = Steady::now();
        while (!done()) {
            if (SecondsSince(t0) > 5) return false;
            plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.002, false);
            main.IdlePass();
        }
        return true;
    }
    // Turns the loop a fixed number of times with no condition to meet. It follows a count that is
    // already right, or should stay 0, to give an unwanted extra note time to arrive.
    void Spin(int turns) {
        for (int i = 0; i < turns; ++i) {
            plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.002, false);
            main.IdlePass();
        }
    }
};

TEST_F(LAsyncTest, RaisesBeforeTheLoopTurnsCoalesce) {
    Owner owner;
    LAsyncSignal signal(&owner, loop.get());
    loop->Lock();  // the worker delivers only while it holds the loop lock
    for (int i = 0; i < 10; ++i) signal.Raise();
    loop->Unlock();
    // Ten raises under the lock must give one delivery. The pause that follows leaves time for a
    // second one to show.
    ASSERT_TRUE(PollUntil([&] { return owner.signals == 1 && !signal.IsQueued(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(owner.signals, 1);
    EXPECT_EQ(owner.onMain, 0);
}

TEST_F(LAsyncTest, SignalsFromManyThreadsRunOnTheWorkerWithOneAfterTheLastRaise) {
    constexpr int kThreads = 4, kEach = 2500;
    Owner owner;
    LAsyncSignal signal(&owner, loop.get());
    std::atomic<int> raised{0}, seenAtLastDelivery{0};
    // Remembers how many raises had been made when this delivery ran. Reaching 4 * 2500 = 10000
    // proves that a delivery came after the final raise, however many were merged before it.
    owner.on = [&](const LMessage&) { seenAtLastDelivery = raised.load(); };
    std::vector<std::thread> raisers;
    for (int t = 0; t < kThreads; ++t)
        raisers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // Counted before raising: the other way round, the delivery caused by the last
                // raise could still read 9999, and the wait would never be satisfied.
                ++raised;
                signal.Raise();
            }
        });
    for (auto& r : raisers) r.join();
    EXPECT_TRUE(PollUntil([&] { return seenAtLastDelivery == kThreads * kEach; }));
    EXPECT_GE(owner.signals, 1);
    EXPECT_LE(owner.signals, kThreads * kEach);
    EXPECT_EQ(owner.onMain, 0);
}

TEST_F(LAsyncTest, SignalRaisedFromItsOwnHandlerIsDeliveredAgain) {
    Owner owner;
    LAsyncSignal signal(&owner, loop.get());
    owner.on = [&](const LMessage&) {
        // Raises on the first delivery alone, so the count settles at 2. The raise would be lost
        // if the signal still counted as queued while its handler runs.
        if (owner.signals == 1) signal.Raise();
    };
    signal.Raise();
    EXPECT_TRUE(PollUntil([&] { return owner.signals == 2; }));
}

// What lives on the worker is made and changed there: a call runs on its thread, under the loop lock
// (a signal handler never runs beside it), and returns when done; from several threads at once, and
// while a signal raised from its own handler keeps the worker busy (a flood), each gets its turn; one
// made from the worker's own thread runs at once.
TEST_F(LAsyncTest, CallsRunOnTheWorkerUnderItsLockAndReturnWhenDone) {
    std::atomic<bool> inHandler{false}, overlapped{false}, stop{false};
    std::atomic<int> calls{0}, offWorker{0}, nested{0};
    Owner owner;
    LAsyncSignal flood(&owner, loop.get());
    owner.on = [&](const LMessage&) {
        inHandler = true;
        // Stretches the handler so that a call running beside it would very likely find inHandler
        // set.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        inHandler = false;
        if (!stop) flood.Raise();
    };
    flood.Raise();
    ASSERT_TRUE(PollUntil([&] { return owner.signals > 3; }));
    const auto call = [&] {
        loop->Call([&] {
            if (inHandler) overlapped = true;
            // Compares run loops to prove the call is on the worker, whichever thread asked for
            // it.
            if (plat::RunLoop::Current() != loop->RunLoop()) ++offWorker;
            // Made from the worker itself: if this waited for a later turn, the worker would be
            // waiting for itself and never return.
            loop->Call([&] { ++nested; });
            ++calls;
        });
    };
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) call();
        });
    // The test thread competes with the three callers: 3 * 20 + 20 = 80 calls, each with one
    // nested call.
    for (int i = 0; i < 20; ++i) call();
    for (auto& c : callers) c.join();
    EXPECT_EQ(calls, 80);
    EXPECT_EQ(nested, 80);
    EXPECT_EQ(offWorker, 0);
    EXPECT_FALSE(overlapped);
    // Ends the flood. A signal that is no longer queued may still have its handler running, hence
    // the empty call that waits for its turn under the same lock.
    stop = true;
    EXPECT_TRUE(PollUntil([&] { return !flood.IsQueued(); }));
    loop->Call([] {});  // the last handler is over
}

TEST_F(LAsyncTest, DestroyingAQueuedSignalSendsNothing) {
    Owner owner;
    // With the lock held, the worker cannot deliver the signal before the inner scope destroys it,
    // so the queued state is certain.
    loop->Lock();
    {
        LAsyncSignal signal(&owner, loop.get());
        signal.Raise();
        EXPECT_TRUE(signal.IsQueued());
    }
    loop->Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(owner.signals, 0);
}

TEST_F(LAsyncTest, LoopTimersFireInDueOrderOnTheWorker) {
    Owner owner;
    std::vector<LHandler*> order;
    std::mutex m;
    owner.on = [&](const LMessage& msg) {
        // The worker appends to order while the test thread polls it, so both sides take this
        // mutex.
        std::lock_guard<std::mutex> g(m);
        order.push_back(msg.sender);
    };
    LAsyncTimer late(&owner, loop.get()), early(&owner, loop.get()), stopped(&owner, loop.get());
    late.Start(40);
    early.Start(5);
    stopped.Start(20);
    stopped.Start(1000);  // restarting moves it; the stop below comes long before it is due
    bool wasArmed = false;
    // Stops the timer from a third thread. The join makes wasArmed readable without a lock, and
    // the second Stop finds nothing armed and answers false.
    std::thread([&] { wasArmed = stopped.Stop(); }).join();
    EXPECT_TRUE(wasArmed);
    EXPECT_FALSE(stopped.Stop());
    // The count goes up before the handler records the order: wait for the record.
    ASSERT_TRUE(PollUntil([&] {
        std::lock_guard<std::mutex> g(m);
        return order.size() == 2;
    }));
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(order, (std::vector<LHandler*>{&early, &late}));
    EXPECT_EQ(owner.onMain, 0);
}

TEST_F(LAsyncTest, WorkerWaitsWithNothingToDo) {
    // An idle worker must block in its run loop instead of spinning.
    EXPECT_TRUE(PollUntil([&] { return loop->RunLoop()->IsWaiting(); }));
}

TEST_F(LAsyncTest, BurstOfPostsCostsOneWakeUpAndDeliversEachEventOnce) {
    constexpr int kEvents = 100;
    Owner owner;
    std::vector<std::unique_ptr<LAsyncEvent>> events;
    for (int i = 0; i < kEvents; ++i) events.push_back(std::make_unique<LAsyncEvent>(&owner, loop.get()));
    // Post from the worker thread, twice each: the second posting finds the event queued.
    Owner poster;
    std::atomic<bool> posted{false};
    // Runs on the worker, so the 200 posts come from off the main thread. 100 of them find their
    // event already queued and add no note.
    poster.on = [&](const LMessage&) {
        for (auto& e : events) e->Post();
        for (auto& e : events) e->Post();
        posted = true;
    };
    LAsyncSignal go(&poster, loop.get());
    go.Raise();
    ASSERT_TRUE(PollUntil([&] { return posted.load(); }));
    // One timer firing for the whole burst. It is checked again after the drain, as delivering the
    // notes must not cause another wake-up.
    EXPECT_EQ(main.fires, 1);
    ASSERT_TRUE(RunMainUntil([&] { return owner.notes == kEvents; }));
    Spin(10);
    EXPECT_EQ(owner.notes, kEvents);
    EXPECT_EQ(owner.offMain, 0);
    EXPECT_EQ(main.fires, 1);
    for (auto& e : events) EXPECT_FALSE(e->IsPending());
}

TEST_F(LAsyncTest, EventCancelledBeforeTheDrainDeliversNothing) {
    Owner owner;
    LAsyncEvent event(&owner, loop.get());
    event.Post();
    EXPECT_TRUE(event.IsPending());
    // No main run loop turn has happened since Post, so the event is cancelled while still queued,
    // before it reaches the waiting state.
    event.Cancel();
    EXPECT_FALSE(event.IsPending());
    Spin(10);
    EXPECT_EQ(owner.notes, 0);
}

TEST_F(LAsyncTest, EventCancelledOrDestroyedOffTheMainThreadWhileWaiting) {
    Owner owner;
    LAsyncEvent cancelled(&owner, loop.get()), reposted(&owner, loop.get());
    auto* destroyed = new LAsyncEvent(&owner, loop.get());
    cancelled.Post();
    reposted.Post();
    destroyed->Post();
    // Turn the main run loop without idle passes: the notes wait in their main-thread timers.
    auto t0 = Steady::now();
    // Ends after five seconds at the latest, so an event that never gets to the waiting state
    // fails the check below instead of hanging the test.
    while (!(cancelled.IsWaiting() && reposted.IsWaiting() && destroyed->IsWaiting()) && SecondsSince(t0) < 5)
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.002, false);
    ASSERT_TRUE(destroyed->IsWaiting());
    // All three events are waiting for the main thread when another thread cancels one, cancels
    // and reposts the second, and deletes the third. The later idle passes must not touch the
    // deleted event.
    std::thread([&] {
        cancelled.Cancel();
        reposted.Cancel();
        reposted.Post();
        delete destroyed;
    }).join();
    ASSERT_TRUE(RunMainUntil([&] { return owner.notes >= 1; }));
    Spin(10);
    EXPECT_EQ(owner.notes, 1);  // only the reposted one
    EXPECT_EQ(owner.offMain, 0);
    EXPECT_FALSE(cancelled.IsPending());
    EXPECT_FALSE(reposted.IsPending());
}

TEST_F(LAsyncTest, EventCancelledOnTheMainThreadWhileWaiting) {
    Owner owner;
    LAsyncEvent event(&owner, loop.get());
    event.Post();
    auto t0 = Steady::now();
    while (!event.IsWaiting() && SecondsSince(t0) < 5)
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.002, false);
    ASSERT_TRUE(event.IsWaiting());
    event.Cancel();
    Spin(10);
    EXPECT_EQ(owner.notes, 0);
    // A cancelled event can be posted again and goes through the same states.
    event.Post();
    t0 = Steady::now();
    while (!event.IsWaiting() && SecondsSince(t0) < 5)
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.002, false);
    event.Post();  // already waiting for the main thread: no second note
    EXPECT_TRUE(RunMainUntil([&] { return owner.notes == 1; }));
    Spin(10);
    EXPECT_EQ(owner.notes, 1);
}

}  // namespace
