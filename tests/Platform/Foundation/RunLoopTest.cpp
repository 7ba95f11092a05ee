#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/fakes/FakeClock.h"

using namespace plat;

namespace {

using Steady = std::chrono::steady_clock;

double SecondsSince(Steady::time_point t) {
    return std::chrono::duration<double>(Steady::now() - t).count();
}

using plat::Ref;

struct Counter {
    std::atomic<int> count{0};
    std::atomic<std::thread::id> lastThread{};
    RunLoopMode modeSeen = kRunLoopNoMode;
    static void Perform(void* info) {
        auto* c = static_cast<Counter*>(info);
        c->lastThread = std::this_thread::get_id();
        c->modeSeen = RunLoop::Current()->CurrentMode();
        // Last: a case that sees the count may read the rest, and may end (c with it) at once.
        c->count++;
    }
    static void Fire(RunLoopTimer*, void* info) { Perform(info); }
};

// A loop on its own thread that runs until stopped.
struct LoopThread {
    std::atomic<RunLoop*> loop{nullptr};
    std::thread thread;
    Ref<RunLoopSource> keepAlive{RunLoopSource::Create(nullptr, nullptr)};
    LoopThread() {
        thread = std::thread([this] {
            RunLoop* l = RunLoop::Current();
            EXPECT_TRUE(l->AddSource(keepAlive.get(), kRunLoopCommonModes));
            l->Retain();  // the thread releases its loop as it ends, maybe while Stop still wakes it
            loop = l;
            l->Run();
        });
        while (!loop) std::this_thread::yield();
    }
    ~LoopThread() {
        loop.load()->Stop();
        thread.join();
        loop.load()->Release();
    }
};

TEST(RunLoopTest, EachThreadHasItsOwnLoopAndMainIsTheMainThreads) {
    RunLoop* mine = RunLoop::Current();
    EXPECT_EQ(mine, RunLoop::Current());
    EXPECT_EQ(mine, RunLoop::Main());
    RunLoop* other = nullptr;
    RunLoop* mainSeen = nullptr;
    std::thread([&] {
        other = RunLoop::Current();
        mainSeen = RunLoop::Main();
    }).join();
    EXPECT_NE(other, mine);
    EXPECT_EQ(mainSeen, mine);
}

TEST(RunLoopTest, EmptyModeFinishesAtOnce) {
    auto* loop = RunLoop::Current();
    EXPECT_EQ(loop->RunInMode(kModalPanelRunLoopMode, 5.0, false), RunLoopResult::kFinished);
    EXPECT_EQ(loop->CurrentMode(), kRunLoopNoMode);
}

TEST(RunLoopTest, StopBeforeRunIsSticky) {
    auto* loop = RunLoop::Current();
    Ref<RunLoopSource> s(RunLoopSource::Create(nullptr, nullptr));
    EXPECT_TRUE(loop->AddSource(s.get(), kRunLoopDefaultMode));
    loop->Stop();
    auto t0 = Steady::now();
    EXPECT_EQ(loop->RunInMode(kRunLoopDefaultMode, 60.0, false), RunLoopResult::kStopped);
    EXPECT_LT(SecondsSince(t0), 30.0);  // a hang guard: a lost stop waits the minute out
    // Consumed: the next run waits its time out.
    EXPECT_EQ(loop->RunInMode(kRunLoopDefaultMode, 0.02, false), RunLoopResult::kTimedOut);
    s->Invalidate();
}

TEST(RunLoopTest, StopFromAnotherThreadEndsRunPromptly) {
    std::atomic<RunLoop*> loop{nullptr};
    Ref<RunLoopSource> s(RunLoopSource::Create(nullptr, nullptr));
    std::thread th([&] {
        EXPECT_TRUE(RunLoop::Current()->AddSource(s.get(), kRunLoopDefaultMode));
        loop = RunLoop::Current();
        RunLoop::Current()->Run();
    });
    while (!loop.load() || !loop.load()->IsWaiting()) std::this_thread::yield();
    auto t0 = Steady::now();
    loop.load()->Stop();
    th.join();  // a lost stop hangs here
    EXPECT_LT(SecondsSince(t0), 30.0);
}

TEST(RunLoopTest, SignalsFromManyThreadsCoalesceAndRunOnTheLoopThread) {
    Counter c;
    Ref<RunLoopSource> s(RunLoopSource::Create(&Counter::Perform, &c));
    auto* loop = RunLoop::Current();
    EXPECT_TRUE(loop->AddSource(s.get(), kRunLoopCommonModes));
    for (int i = 0; i < 10; ++i) s->Signal();
    EXPECT_EQ(loop->RunInMode(kRunLoopDefaultMode, 1.0, true), RunLoopResult::kHandledSource);
    EXPECT_EQ(c.count, 1);

    std::atomic<bool> done{false};
    std::vector<std::thread> raisers;
    for (int t = 0; t < 4; ++t)
        raisers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) s->Signal();
        });
    std::thread joiner([&] {
        for (auto& r : raisers) r.join();
        done = true;
        loop->WakeUp();
    });
    while (!done) loop->RunInMode(kRunLoopDefaultMode, 0.5, true);
    joiner.join();
    int before = c.count;
    // Whatever was signalled last is still delivered.
    loop->RunInMode(kRunLoopDefaultMode, 0.0, false);
    EXPECT_GE(c.count, 2);
    EXPECT_LE(c.count, before + 1);
    EXPECT_EQ(c.lastThread.load(), std::this_thread::get_id());
    s->Invalidate();
    s->Signal();
    EXPECT_FALSE(s->IsSignalled());
}

TEST(RunLoopTest, ModesGateSourcesAndTimers) {
    testsupport::FakeClock clock;
    auto* loop = RunLoop::Current();
    Counter inDefault, inCommon;
    Ref<RunLoopTimer> t1(RunLoopTimer::Create(clock.Now(), 0, &Counter::Fire, &inDefault));
    Ref<RunLoopTimer> t2(RunLoopTimer::Create(clock.Now(), 0, &Counter::Fire, &inCommon));
    EXPECT_TRUE(loop->AddTimer(t1.get(), kRunLoopDefaultMode));
    EXPECT_TRUE(loop->AddTimer(t2.get(), kRunLoopCommonModes));
    EXPECT_TRUE(loop->Contains(t2.get(), kModalPanelRunLoopMode));
    EXPECT_FALSE(loop->Contains(t1.get(), kModalPanelRunLoopMode));

    loop->RunInMode(kModalPanelRunLoopMode, 0, false);
    EXPECT_EQ(inDefault.count, 0);
    EXPECT_EQ(inCommon.count, 1);
    EXPECT_EQ(inCommon.modeSeen, kModalPanelRunLoopMode);
    EXPECT_FALSE(t2->IsValid());  // one-shot timers end after firing

    loop->RunInMode(kRunLoopDefaultMode, 0, false);
    EXPECT_EQ(inDefault.count, 1);
    EXPECT_EQ(inDefault.modeSeen, kRunLoopDefaultMode);
}

TEST(RunLoopTest, RepeatingTimerSkipsMissedFirings) {
    testsupport::FakeClock clock(100.0);
    auto* loop = RunLoop::Current();
    Counter c;
    Ref<RunLoopTimer> t(RunLoopTimer::Create(100.5, 1.0, &Counter::Fire, &c));
    EXPECT_TRUE(loop->AddTimer(t.get(), kRunLoopDefaultMode));
    loop->RunInMode(kRunLoopDefaultMode, 0, false);
    EXPECT_EQ(c.count, 0);
    clock.Set(105.7);  // five periods late
    loop->RunInMode(kRunLoopDefaultMode, 0, false);
    EXPECT_EQ(c.count, 1);
    EXPECT_DOUBLE_EQ(t->NextFireDate(), 106.5);
    loop->RunInMode(kRunLoopDefaultMode, 0, false);
    EXPECT_EQ(c.count, 1);
    t->Invalidate();
}

TEST(RunLoopTest, FireDateMovedFromAnotherThreadWakesTheLoop) {
    LoopThread lt;
    Counter c;
    Ref<RunLoopTimer> t(RunLoopTimer::Create(ClockNow() + 1e9, 1e9, &Counter::Fire, &c));
    EXPECT_TRUE(lt.loop.load()->AddTimer(t.get(), kRunLoopCommonModes));
    auto t0 = Steady::now();
    t->SetNextFireDate(ClockNow());
    // 30 s as a hang guard: without the wake the timer would fire in 1e9 s.
    while (c.count == 0 && SecondsSince(t0) < 30) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(c.count, 1);
    EXPECT_NE(c.lastThread.load(), std::this_thread::get_id());
    t->Invalidate();
}

TEST(RunLoopTest, TimerSetFromItsOwnCallbackKeepsThatDate) {
    testsupport::FakeClock clock(10.0);
    struct Ctx {
        int fired = 0;
        static void Fire(RunLoopTimer* t, void* info) {
            static_cast<Ctx*>(info)->fired++;
            t->SetNextFireDate(ClockNow() + 0.25);
        }
    } ctx;
    auto* loop = RunLoop::Current();
    Ref<RunLoopTimer> t(RunLoopTimer::Create(10.0, 0, &Ctx::Fire, &ctx));
    EXPECT_TRUE(loop->AddTimer(t.get(), kRunLoopDefaultMode));
    loop->RunInMode(kRunLoopDefaultMode, 0, false);
    EXPECT_EQ(ctx.fired, 1);
    EXPECT_TRUE(t->IsValid());  // not ended: the callback re-armed it
    EXPECT_DOUBLE_EQ(t->NextFireDate(), 10.25);
    t->Invalidate();
}

TEST(RunLoopTest, ARunNestedInATimersCallbackDoesNotFireThatTimerAgain) {
    // A modal run inside a timer's callback: the timer's date only moves on after the callback,
    // so the nested run used to fire it again, and again inside that, until the stack ran out.
    testsupport::FakeClock clock(10.0);
    struct Ctx {
        int depth = 0;
        int maxDepth = 0;
        int fired = 0;
        static void Fire(RunLoopTimer*, void* info) {
            auto* c = static_cast<Ctx*>(info);
            c->fired++;
            c->maxDepth = std::max(c->maxDepth, ++c->depth);
            if (c->depth < 50) RunLoop::Current()->RunInMode(kRunLoopDefaultMode, 0, false);
            c->depth--;
        }
    };
    for (double interval : {0.0, 1.0}) {
        SCOPED_TRACE(interval);
        Ctx ctx;
        auto* loop = RunLoop::Current();
        Ref<RunLoopTimer> t(RunLoopTimer::Create(10.0, interval, &Ctx::Fire, &ctx));
        EXPECT_TRUE(loop->AddTimer(t.get(), kRunLoopDefaultMode));
        loop->RunInMode(kRunLoopDefaultMode, 0, false);
        EXPECT_EQ(ctx.fired, 1);
        EXPECT_EQ(ctx.maxDepth, 1);
        t->Invalidate();
    }
}

TEST(RunLoopTest, RunInModeTimesOutOnTheClock) {
    testsupport::FakeClock clock(50.0);
    auto* loop = RunLoop::Current();
    Ref<RunLoopSource> s(RunLoopSource::Create(nullptr, nullptr));
    EXPECT_TRUE(loop->AddSource(s.get(), kRunLoopDefaultMode));
    std::thread mover([&] {
        while (!loop->IsWaiting()) std::this_thread::yield();
        clock.Advance(120.0);
    });
    auto t0 = Steady::now();
    EXPECT_EQ(loop->RunInMode(kRunLoopDefaultMode, 60.0, false), RunLoopResult::kTimedOut);
    EXPECT_LT(SecondsSince(t0), 30.0);  // fake time ran out, not the real minute
    mover.join();
    s->Invalidate();
}

TEST(RunLoopTest, DescriptorSourceReportsReadinessInItsModes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct Ctx {
        int calls = 0;
        uint32_t ready = 0;
        static void Ready(FdSource*, int fd, uint32_t ready, void* info) {
            auto* c = static_cast<Ctx*>(info);
            c->calls++;
            c->ready = ready;
            char b;
            if (ready & FdSource::kReadable) (void)!read(fd, &b, 1);
        }
    } ctx;
    auto* loop = RunLoop::Current();
    Ref<FdSource> s(FdSource::Create(fds[0], FdSource::kReadable, &Ctx::Ready, &ctx));
    EXPECT_TRUE(loop->AddFdSource(s.get(), kRunLoopDefaultMode));
    Ref<RunLoopSource> other(RunLoopSource::Create(nullptr, nullptr));
    EXPECT_TRUE(loop->AddSource(other.get(), kModalPanelRunLoopMode));

    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(loop->RunInMode(kModalPanelRunLoopMode, 0.02, true), RunLoopResult::kTimedOut);
    EXPECT_EQ(ctx.calls, 0);
    EXPECT_EQ(loop->RunInMode(kRunLoopDefaultMode, 1.0, true), RunLoopResult::kHandledSource);
    EXPECT_EQ(ctx.calls, 1);
    EXPECT_TRUE(ctx.ready & FdSource::kReadable);

    s->Invalidate();
    ASSERT_EQ(write(fds[1], "y", 1), 1);
    loop->RunInMode(kRunLoopDefaultMode, 0.02, true);
    EXPECT_EQ(ctx.calls, 1);
    other->Invalidate();
    close(fds[0]);
    close(fds[1]);
}

// A reader that took more from its descriptor than it handed on (as Xlib queues events a round trip
// read) is called again without the descriptor becoming readable, once per wait, until it holds none;
// the wait does not sleep meanwhile. A descriptor that is readable too is called once.
TEST(RunLoopTest, ADescriptorSourceHoldingBufferedInputIsCalledWithoutWaiting) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);  // called for held input, the reader finds none there
    struct Ctx {
        int held = 0, calls = 0;
        static bool Held(void* info) { return static_cast<Ctx*>(info)->held > 0; }
        static void Ready(FdSource*, int fd, uint32_t ready, void* info) {
            auto* c = static_cast<Ctx*>(info);
            c->calls++;
            char b[8];
            if (c->held > 0) c->held--;
            if (ready & FdSource::kReadable) (void)!read(fd, b, sizeof b);
        }
    } ctx;
    auto* loop = RunLoop::Current();
    Ref<FdSource> s(FdSource::Create(fds[0], FdSource::kReadable, &Ctx::Ready, &ctx));
    s->SetBuffered(&Ctx::Held);
    ASSERT_TRUE(loop->AddFdSource(s.get(), kRunLoopDefaultMode));

    ctx.held = 2;
    const double start = ClockNow();
    EXPECT_EQ(loop->RunInMode(kRunLoopDefaultMode, 5.0, true), RunLoopResult::kHandledSource);
    EXPECT_EQ(loop->RunInMode(kRunLoopDefaultMode, 5.0, true), RunLoopResult::kHandledSource);
    EXPECT_LT(ClockNow() - start, 2.5) << "a wait slept with input held";
    EXPECT_EQ(ctx.calls, 2);
    EXPECT_EQ(loop->RunInMode(kRunLoopDefaultMode, 0.05, true), RunLoopResult::kTimedOut);
    EXPECT_EQ(ctx.calls, 2);

    ctx.held = 1;
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(loop->RunInMode(kRunLoopDefaultMode, 0.2, false), RunLoopResult::kTimedOut);
    EXPECT_EQ(ctx.calls, 3);

    s->Invalidate();
    close(fds[0]);
    close(fds[1]);
}

// A source that signals itself again on every pass (a reader working through a flood, 5 ms a pass)
// and a descriptor that stays readable (the flood's socket) leave the others their turn: in runs
// shorter than a pass, and in runs that return after a source (an event wait), which take one signalled
// source and call one ready descriptor.
TEST(RunLoopTest, ASourceSignalledOnEveryPassLeavesTheOthersTheirTurn) {
    struct Case {
        double seconds;
        bool returnAfterSource;
    };
    for (const Case c : {Case{0.002, false}, Case{1.0, true}, Case{0.002, true}}) {
        SCOPED_TRACE(testing::Message()
                     << c.seconds << " s, returning after a source: " << c.returnAfterSource);
        int fds[2], flooded[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(pipe(flooded), 0);
        ASSERT_EQ(write(flooded[1], "f", 1), 1);  // never read
        struct Ctx {
            Ref<RunLoopSource> self;
            int passes = 0, reads = 0;
            static void Perform(void* info) {
                auto* c = static_cast<Ctx*>(info);
                c->passes++;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                c->self->Signal();
            }
            static void Ready(FdSource*, int fd, uint32_t, void* info) {
                static_cast<Ctx*>(info)->reads++;
                char b;
                (void)!read(fd, &b, 1);
            }
        } ctx;
        Counter other;
        auto* loop = RunLoop::Current();
        ctx.self = Ref<RunLoopSource>(RunLoopSource::Create(&Ctx::Perform, &ctx));
        ASSERT_TRUE(loop->AddSource(ctx.self.get(), kRunLoopDefaultMode));
        Ref<RunLoopSource> second(RunLoopSource::Create(&Counter::Perform, &other));
        ASSERT_TRUE(loop->AddSource(second.get(), kRunLoopDefaultMode));
        Ref<FdSource> flood(FdSource::Create(flooded[0], FdSource::kReadable, nullptr, nullptr));
        ASSERT_TRUE(loop->AddFdSource(flood.get(), kRunLoopDefaultMode));
        Ref<FdSource> fd(FdSource::Create(fds[0], FdSource::kReadable, &Ctx::Ready, &ctx));
        ASSERT_TRUE(loop->AddFdSource(fd.get(), kRunLoopDefaultMode));
        ctx.self->Signal();
        for (int round = 1; round <= 3; ++round) {
            ASSERT_EQ(write(fds[1], "x", 1), 1);
            second->Signal();
            for (int run = 0; run < 3 && (ctx.reads < round || other.count < round); ++run)
                loop->RunInMode(kRunLoopDefaultMode, c.seconds, c.returnAfterSource);
            EXPECT_EQ(ctx.reads, round) << "after " << ctx.passes << " passes";
            EXPECT_EQ(other.count.load(), round);
        }
        fd->Invalidate();
        flood->Invalidate();
        second->Invalidate();
        ctx.self->Invalidate();
        ctx.self = nullptr;
        for (const int f : {fds[0], fds[1], flooded[0], flooded[1]}) close(f);
    }
}

TEST(RunLoopTest, ReturnAfterSourceHandlesOneSourceAtATime) {
    auto* loop = RunLoop::Current();
    Counter a, b;
    Ref<RunLoopSource> sa(RunLoopSource::Create(&Counter::Perform, &a));
    Ref<RunLoopSource> sb(RunLoopSource::Create(&Counter::Perform, &b));
    EXPECT_TRUE(loop->AddSource(sa.get(), kRunLoopDefaultMode));
    EXPECT_TRUE(loop->AddSource(sb.get(), kRunLoopDefaultMode));
    sa->Signal();
    sb->Signal();
    EXPECT_EQ(loop->RunInMode(kRunLoopDefaultMode, 1.0, true), RunLoopResult::kHandledSource);
    EXPECT_EQ(a.count + b.count, 1);
    EXPECT_EQ(loop->RunInMode(kRunLoopDefaultMode, 1.0, true), RunLoopResult::kHandledSource);
    EXPECT_EQ(a.count + b.count, 2);
    sa->Invalidate();
    sb->Invalidate();
    EXPECT_EQ(loop->RunInMode(kRunLoopDefaultMode, 1.0, true), RunLoopResult::kFinished);
}

TEST(RunLoopTest, ItemsBelongToOneLoop) {
    LoopThread lt;
    Ref<RunLoopSource> s(RunLoopSource::Create(nullptr, nullptr));
    EXPECT_TRUE(lt.loop.load()->AddSource(s.get(), kRunLoopDefaultMode));
    EXPECT_FALSE(RunLoop::Current()->AddSource(s.get(), kRunLoopDefaultMode));
    lt.loop.load()->Remove(s.get(), kRunLoopDefaultMode);
    EXPECT_TRUE(RunLoop::Current()->AddSource(s.get(), kRunLoopDefaultMode));
    s->Invalidate();
    EXPECT_FALSE(RunLoop::Current()->AddSource(s.get(), kRunLoopDefaultMode));
}

TEST(RunLoopTest, ItemsCalledFromOtherThreadsWhileTheirLoopsThreadEnds) {
    // Each round a thread adds the items to its loop and ends, which frees the loop, while this
    // thread keeps signalling, re-dating and invalidating them.
    for (int round = 0; round < 50; ++round) {
        Ref<RunLoopSource> s(RunLoopSource::Create(nullptr, nullptr));
        Ref<RunLoopTimer> t(RunLoopTimer::Create(ClockNow() + 1e9, 0, nullptr, nullptr));
        std::atomic<bool> added{false};
        std::thread th([&] {
            EXPECT_TRUE(RunLoop::Current()->AddSource(s.get(), kRunLoopDefaultMode));
            EXPECT_TRUE(RunLoop::Current()->AddTimer(t.get(), kRunLoopDefaultMode));
            added = true;
            RunLoop::Current()->RunInMode(kRunLoopDefaultMode, 0, false);
        });
        while (!added) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
            s->Signal();
            t->SetNextFireDate(ClockNow() + 1e9 + i);
            if (i == 150 && round % 2) s->Invalidate();
        }
        th.join();
        // The loop is gone: its items are free again.
        EXPECT_EQ(s->IsValid(), round % 2 == 0);
        EXPECT_EQ(RunLoop::Current()->AddTimer(t.get(), kRunLoopDefaultMode), true);
        EXPECT_TRUE(RunLoop::Current()->Contains(t.get(), kRunLoopDefaultMode));
        t->Invalidate();
        s->Invalidate();
    }
}

}  // namespace

namespace {

// The coarse reading is the same clock at the tick's resolution: never ahead of the fine one, a few
// milliseconds behind at most; an installed clock is read as is by both.
TEST(ClockTest, CoarseReadingTrailsTheFineOneAndFollowsAnInstalledClock) {
    for (int i = 0; i < 1000; ++i) {
        const double before = plat::ClockNow();
        const double coarse = plat::ClockNowCoarse();
        const double after = plat::ClockNow();
        ASSERT_LE(coarse, after);
        ASSERT_GT(coarse, before - 0.05);  // one tick behind at most (1 to 10 ms)
    }
    testsupport::FakeClock clock{1234.5};
    EXPECT_EQ(plat::ClockNowCoarse(), 1234.5);
    clock.AdvanceMs(250);
    EXPECT_EQ(plat::ClockNowCoarse(), plat::ClockNow());
}

// The millisecond reading is the coarse one rounded to the nearest millisecond, on either clock.
TEST(ClockTest, CoarseMillisecondsRoundTheCoarseReading) {
    for (int i = 0; i < 1000; ++i) {
        const double before = plat::ClockNowCoarse();
        const int64_t ms = plat::ClockNowCoarseMs();
        const double after = plat::ClockNowCoarse();
        // One either way: the seconds as a double may round a half millisecond the other way.
        ASSERT_GE(ms, std::llround(before * 1000.0) - 1);
        ASSERT_LE(ms, std::llround(after * 1000.0) + 1);
    }
    testsupport::FakeClock clock;
    const struct {
        double seconds;
        int64_t ms;
    } cases[] = {{1234.5, 1234500}, {0.0004, 0}, {0.0006, 1}, {2.0015, 2002}, {4294967.2961, 4294967296}};
    for (const auto& c : cases) {
        clock.Set(c.seconds);
        EXPECT_EQ(plat::ClockNowCoarseMs(), c.ms) << c.seconds;
    }
}

}  // namespace
