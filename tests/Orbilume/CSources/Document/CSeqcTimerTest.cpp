#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Orbilume/CSources/Document/CSeqcTimer.h"
#include "Orbilume/CSources/Sound/LtcFrameRun.h"
#include "tests/support/fakes/FakeTimecodeSources.h"
#include "tests/support/loops/SeqTestLoop.h"

namespace {

using testsupport::FakeMediaTimecodeSource;
using testsupport::FakeTimecodeSource;

// Stands in for the sequence player: answers Start with Run and Loop with Play, and records every
// message ("Located" with the position it reads then); ticks are counted with their positions.
class Upper : public LHandler {
public:
    Upper() : LHandler(nullptr) {}
    LMessage Handle(const LMessage& msg) override {
        if (msg.Is(CSeqcTimer_Time)) {
            std::lock_guard<std::mutex> g(m);
            ticks.push_back(timer->Position());
            offMain += std::this_thread::get_id() == mainThread ? 0 : 1;
            return LMessage();
        }
        std::string text = msg.id.Text();
        if (msg.Is(CSeqcTimer_Located)) text += "@" + std::to_string(timer->Position());
        if (msg.Is(CSeqcTimer_Start)) startStates.push_back(timer->TransportState());
        {
            std::lock_guard<std::mutex> g(m);
            ids.push_back(text);
        }
        if (msg.Is(CSeqcTimer_Start)) timer->Run();
        if (msg.Is(CSeqcTimer_Loop)) timer->Play();
        return LMessage();
    }
    std::vector<std::string> Ids() {
        std::lock_guard<std::mutex> g(m);
        return ids;
    }
    std::vector<int32_t> Ticks() {
        std::lock_guard<std::mutex> g(m);
        return ticks;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m);
        ids.clear();
        ticks.clear();
    }

    CSeqcTimer* timer = nullptr;
    std::mutex m;
    std::vector<std::string> ids;
    std::vector<int32_t> ticks;
    std::vector<uint32_t> startStates;
    std::atomic<int> offMain{0};
    std::thread::id mainThread = std::this_thread::get_id();
};

using Ids = std::vector<std::string>;

struct SeqcTimerTest : ::testing::Test {
    SeqcTimerTest() { upper.timer = &timer; }
    ~SeqcTimerTest() override { timer.SetSyncSource(CSeqcTimer::kInternal); }

    TimecodeSourceGroup Group() {
        TimecodeSourceGroup g;
        g.ltc = &ltc;
        g.mtc = &mtc;
        g.clock = &clock;
        g.music = &music;
        return g;
    }
    // Locks the timer to LTC at `ms` with two frames and lets it start there.
    void LockLtcAt(uint32_t ms) {
        timer.SetSyncSource(CSeqcTimer::kLtc);
        ltc.FeedMs(30, ms);
        loop.Advance(33);
        ltc.FeedMs(30, ms + 33);
        loop.Settle();
    }

    seqtest::SeqTestLoop loop;
    FakeTimecodeSource ltc{loop.Worker()};
    FakeTimecodeSource mtc{loop.Worker()};
    FakeTimecodeSource clock{loop.Worker()};
    FakeMediaTimecodeSource music{loop.Worker()};
    Upper upper;
    CSeqcTimer timer{&upper, loop.Worker(), Group()};
};

TEST_F(SeqcTimerTest, PlayStartsInTwoStepsAndTicksEvery33Ms) {
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
    timer.Locate(0);
    upper.Clear();
    timer.Play();
    EXPECT_EQ(upper.startStates, (std::vector<uint32_t>{CSeqcTimer::kStarting}));
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
    loop.Advance(330);
    EXPECT_EQ(upper.Ids(), Ids{"CSeqcTimer_Start"});
    EXPECT_EQ(upper.Ticks(), (std::vector<int32_t>{33, 66, 99, 132, 165, 198, 231, 264, 297, 330}));
    EXPECT_EQ(upper.offMain, 10);  // ticks come from the worker loop
    EXPECT_EQ(timer.Position(), 330);

    // Playing again while running starts nothing new.
    timer.Play();
    EXPECT_EQ(upper.Ids(), Ids{"CSeqcTimer_Start"});
}

TEST_F(SeqcTimerTest, LocateWhileRunningStopsAndSetsThePositionExactly) {
    timer.Play();
    loop.Advance(100);
    upper.Clear();
    timer.Locate(12345);
    EXPECT_EQ(upper.Ids(), (Ids{"CSeqcTimer_Stop", "CSeqcTimer_Located@12345"}));
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
    loop.Advance(100);
    EXPECT_EQ(timer.Position(), 12345);
    EXPECT_TRUE(upper.Ticks().empty());

    // Stopping keeps the position where the clock stood; the next start goes on from there.
    timer.Play();
    loop.Advance(50, 1);
    timer.Stop();
    EXPECT_EQ(timer.Position(), 12395);
    loop.Advance(500);
    timer.Play();
    loop.Advance(10, 1);
    EXPECT_EQ(timer.Position(), 12405);
}

TEST_F(SeqcTimerTest, EndOfTheRangeLoopsOrStopsAndReturns) {
    struct Case {
        uint32_t mode;
        Ids ids;
        uint32_t state;
        int32_t low, high;  // the position 100 ms later
    } cases[] = {
        {CSeqcTimer::kLoop,
         {"CSeqcTimer_Stop", "CSeqcTimer_Located@10000", "CSeqcTimer_Loop", "CSeqcTimer_Start"},
         CSeqcTimer::kRunning,
         10000,
         10100},
        {CSeqcTimer::kStopAndReturn,
         {"CSeqcTimer_Stop", "CSeqcTimer_Located@10000"},
         CSeqcTimer::kStopped,
         10000,
         10000},
        {CSeqcTimer::kPlayOn, {}, CSeqcTimer::kRunning, 20090, 20090},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        timer.SetRange(10000, 20000);
        timer.SetEndMode(c.mode);
        timer.Locate(19000);
        timer.Play();
        upper.Clear();
        int32_t highest = 0;
        loop.Advance(990, 11, [&](uint32_t) { highest = std::max(highest, timer.Position()); });
        EXPECT_EQ(upper.Ids(), Ids{});
        EXPECT_EQ(highest, 19990);
        loop.Advance(100);
        EXPECT_EQ(upper.Ids(), c.ids);
        EXPECT_EQ(timer.TransportState(), c.state);
        EXPECT_GE(timer.Position(), c.low);
        EXPECT_LE(timer.Position(), c.high);
        timer.Stop();
    }
}

// Play while running, with the end of the range (or of the day) reached but not yet handled: the
// pending event is kept, so the end is still handled and the ticks go on.
TEST_F(SeqcTimerTest, PlayWhileRunningKeepsAPendingEnd) {
    timer.SetRange(10000, 20000);
    timer.SetEndMode(CSeqcTimer::kLoop);
    timer.Locate(19990);
    timer.Play();
    upper.Clear();
    loop.AdvanceWorkerOnly(33);  // the tick at 20,023 ms posts the end
    timer.Play();
    loop.Settle();
    EXPECT_EQ(upper.Ids(),
              (Ids{"CSeqcTimer_Stop", "CSeqcTimer_Located@10000", "CSeqcTimer_Loop", "CSeqcTimer_Start"}));
    upper.Clear();
    loop.Advance(66);
    EXPECT_EQ(upper.Ticks(), (std::vector<int32_t>{10033, 10066}));

    timer.SetEndMode(CSeqcTimer::kPlayOn);
    timer.Locate(86399966);
    timer.Play();
    upper.Clear();
    loop.AdvanceWorkerOnly(33);  // the tick at 86,399,999 ms posts the stop
    timer.Play();
    loop.Settle();
    EXPECT_EQ(upper.Ids(), Ids{"CSeqcTimer_Stop"});
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
}

// An empty or reversed range (the defaults 0..0 with looping on) has no end: play goes on, with no
// stop, locate, loop and restart on every start.
TEST_F(SeqcTimerTest, EmptyOrReversedRangePlaysOnWithoutAStorm) {
    struct Case {
        int32_t start, end;
    } cases[] = {{0, 0}, {20000, 10000}, {5000, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        timer.SetRange(c.start, c.end);
        timer.SetEndMode(CSeqcTimer::kLoop);
        timer.Locate(c.start);
        upper.Clear();
        timer.Play();
        loop.Advance(1000);
        EXPECT_EQ(upper.Ids(), Ids{"CSeqcTimer_Start"});
        EXPECT_EQ(upper.Ticks().size(), 30u);
        EXPECT_EQ(timer.Position(), c.start + 1000);
        timer.Stop();
    }
}

TEST_F(SeqcTimerTest, ExternalSourceIgnoresTheEndOfTheRange) {
    timer.SetRange(10000, 20000);
    timer.SetEndMode(CSeqcTimer::kLoop);
    LockLtcAt(19000);
    ASSERT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
    upper.Clear();
    uint32_t ms = 19033;
    loop.Advance(2000, 11, [&](uint32_t done) {
        if (done % 33 == 0) ltc.FeedMs(30, ms + done);
    });
    EXPECT_EQ(upper.Ids(), Ids{});
    EXPECT_GT(timer.Position(), 21000);
}

TEST_F(SeqcTimerTest, PositionStopsAtTheEndOfTheDay) {
    timer.Locate(86399900);
    timer.Play();
    int32_t highest = 0;
    loop.Advance(300, 11, [&](uint32_t) { highest = std::max(highest, timer.Position()); });
    EXPECT_EQ(highest, CSeqcTimer::kMaxPosition);
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
    EXPECT_EQ(upper.Ids(), (Ids{"CSeqcTimer_Located@86399900", "CSeqcTimer_Start", "CSeqcTimer_Stop"}));
    EXPECT_EQ(upper.Ticks().back(), CSeqcTimer::kMaxPosition);
    loop.Advance(500);
    EXPECT_EQ(timer.Position(), CSeqcTimer::kMaxPosition);
}

TEST_F(SeqcTimerTest, LocateTargetsAreClampedToTheDay) {
    struct Case {
        int32_t target, expected;
    } cases[] = {{-5, 0},
                 {INT32_MIN, 0},
                 {200000000, CSeqcTimer::kMaxPosition},
                 {CSeqcTimer::kDayMs, CSeqcTimer::kMaxPosition},
                 {86399999, 86399999},
                 {0, 0}};
    for (const Case& c : cases) {
        timer.Locate(c.target);
        EXPECT_EQ(timer.Position(), c.expected) << c.target;
    }
}

TEST_F(SeqcTimerTest, LtcLocksAfterTwoMessagesAndFollowsConfirmedJumps) {
    timer.SetSyncSource(CSeqcTimer::kLtc);
    ltc.Feed(30, 10, 0, 0, 0);
    loop.Settle();
    EXPECT_EQ(timer.SyncState(), 1u);
    EXPECT_EQ(upper.Ids(), Ids{});
    loop.Advance(33);
    ltc.Feed(30, 10, 0, 0, 0);
    loop.Settle();
    EXPECT_EQ(upper.Ids(), (Ids{"CSeqcTimer_Located@36000000", "CSeqcTimer_Start"}));
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
    EXPECT_EQ(timer.SyncState(), 3u);
    upper.Clear();

    // In tolerance: followed.
    loop.Advance(990);
    ltc.FeedMs(30, 36001000);
    loop.Settle();
    EXPECT_EQ(timer.SyncState(), 3u);
    // One message 5 s off is ignored.
    ltc.FeedMs(30, 36006000);
    loop.Advance(33);
    EXPECT_EQ(timer.SyncState(), 2u);
    EXPECT_LT(timer.Position(), 36002000);
    // The next one in tolerance brings the lock back.
    ltc.FeedMs(30, 36001033);
    loop.Settle();
    EXPECT_EQ(timer.SyncState(), 3u);
    EXPECT_EQ(upper.Ids(), Ids{});
    // Two jumps in a row are followed.
    ltc.FeedMs(30, 36006000);
    loop.Advance(33);
    ltc.FeedMs(30, 36006033);
    loop.Settle();
    EXPECT_EQ(upper.Ids(), (Ids{"CSeqcTimer_Stop", "CSeqcTimer_Located@36006033", "CSeqcTimer_Start"}));
    EXPECT_GE(timer.Position(), 36006033);
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
}

TEST_F(SeqcTimerTest, SilentSourceStopsAfterTheWatchdog) {
    struct Case {
        uint32_t source;
        uint32_t period;
    } cases[] = {{CSeqcTimer::kMtc, 200}, {CSeqcTimer::kLtc, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        FakeTimecodeSource& source = c.source == CSeqcTimer::kMtc ? mtc : ltc;
        timer.SetSyncSource(c.source);
        source.FeedMs(30, 60000);
        loop.Advance(33);
        source.FeedMs(30, 60033);
        loop.Settle();
        ASSERT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
        loop.Advance(c.period - 10, 10);
        EXPECT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
        loop.Advance(10, 1);
        EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
        EXPECT_EQ(timer.SyncState(), 0u);
        timer.SetSyncSource(CSeqcTimer::kInternal);
    }
}

// MTC full frames: each one parks the position at its time at once, stopped, however the timer
// stood; running code that follows in tolerance starts from there without a jump.
TEST_F(SeqcTimerTest, LocatedTimecodeParksAtOnceAndTheCodeThatFollowsRunsOn) {
    timer.SetSyncSource(CSeqcTimer::kMtc);
    const uint32_t targets[] = {3723000, 60000, 60000, 36000000, 1000, 86399000, 5000};
    for (uint32_t target : targets) {
        SCOPED_TRACE(target);
        upper.Clear();
        mtc.FeedMs(25, target, true);
        loop.Settle();
        EXPECT_EQ(timer.Position(), int32_t(target));
        EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
        // Nothing runs it on while no code comes.
        loop.Advance(500);
        EXPECT_EQ(timer.Position(), int32_t(target));
        EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
    }

    // Quarter-frame times from there: started on the first, then followed every two frames.
    upper.Clear();
    int32_t last = timer.Position();
    for (uint32_t ms = 80; ms <= 800; ms += 80) {
        loop.Advance(80, 10);
        mtc.FeedMs(25, 5000 + ms);
        loop.Settle();
        EXPECT_EQ(timer.TransportState(), CSeqcTimer::kRunning) << ms;
        EXPECT_GE(timer.Position(), last);
        EXPECT_NEAR(timer.Position(), 5000 + int32_t(ms), 40) << ms;
        last = timer.Position();
    }
    EXPECT_EQ(upper.Ids(), (Ids{"CSeqcTimer_Located@5080", "CSeqcTimer_Start"}));

    // A full frame while running parks there.
    mtc.FeedMs(25, 20000, true);
    loop.Settle();
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
    EXPECT_EQ(timer.Position(), 20000);
}

// Running timecode that stops: the position runs on through the dropout, at most kFreewheelMs past
// the last time heard, and the watchdog stops the transport where it stands. Nothing jumps back to
// the last time heard, so no scene before it is recalled again; code that comes back in tolerance
// runs on from where it is.
TEST_F(SeqcTimerTest, TimecodeThatStopsStopsTheTransportWithoutAJumpBack) {
    struct Case {
        uint32_t source;
        uint32_t frameMs;  // between two times heard
    } cases[] = {{CSeqcTimer::kLtc, 40}, {CSeqcTimer::kMtc, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        FakeTimecodeSource& source = c.source == CSeqcTimer::kMtc ? mtc : ltc;
        timer.SetSyncSource(c.source);
        uint32_t last = 60000;
        source.FeedMs(25, last);
        for (int i = 0; i < 25; ++i) {
            loop.Advance(c.frameMs, 10);
            source.FeedMs(25, last += c.frameMs);
        }
        loop.Settle();
        ASSERT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
        upper.Clear();
        int32_t previous = timer.Position(), highest = previous;
        loop.Advance(CSeqcTimer::kWatchdogMs + 500, 10, [&](uint32_t) {
            const int32_t p = timer.Position();
            EXPECT_GE(p, previous);
            previous = p;
            highest = std::max(highest, p);
        });
        EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
        EXPECT_EQ(upper.Ids(), Ids{"CSeqcTimer_Stop"});
        EXPECT_EQ(highest, int32_t(last) + CSeqcTimer::kFreewheelMs);
        EXPECT_EQ(timer.Position(), highest);

        // A dropout shorter than the watchdog: held at most kFreewheelMs on, then followed again.
        upper.Clear();
        for (int i = 0; i < 2; ++i) {
            loop.Advance(c.frameMs, 10);
            source.FeedMs(25, last += c.frameMs);
        }
        loop.Settle();
        ASSERT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
        const uint32_t dropout = c.source == CSeqcTimer::kMtc ? 160 : 1000;  // whole frames
        loop.Advance(dropout, 10);
        EXPECT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
        EXPECT_EQ(timer.Position(), int32_t(last) + CSeqcTimer::kFreewheelMs);
        source.FeedMs(25, last += dropout);
        loop.Settle();
        EXPECT_EQ(timer.Position(), int32_t(last));
        timer.SetSyncSource(CSeqcTimer::kInternal);
    }
}

// Parked code: the same frame again and again is published as a located time. The timer parks on
// it once, stopped, and stays there without a locate for every repeat; running code from there
// starts it again.
TEST_F(SeqcTimerTest, ParkedTimecodeStandsOnItsFrameWithOneLocate) {
    timer.SetSyncSource(CSeqcTimer::kLtc);
    for (uint32_t ms = 0; ms < 2000; ms += 40) {
        ltc.FeedMs(25, 10000 + ms);
        loop.Advance(40, 10);
    }
    ASSERT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
    upper.Clear();
    ltc.FeedMs(25, 11960);
    loop.Advance(40, 10);
    for (int i = 0; i < 250; ++i) {
        ltc.FeedMs(25, 11960, true);
        loop.Advance(40, 10);
        EXPECT_EQ(timer.Position(), 11960);
    }
    EXPECT_EQ(upper.Ids(), (Ids{"CSeqcTimer_Stop", "CSeqcTimer_Located@11960"}));
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
    upper.Clear();
    ltc.FeedMs(25, 12000);
    loop.Settle();
    EXPECT_EQ(upper.Ids(), (Ids{"CSeqcTimer_Located@12000", "CSeqcTimer_Start"}));
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kRunning);

    // Parked again, then parked code far from there (a new clip cued): its first frame, not yet seen
    // repeated, moves nothing; its repeat parks there. It never runs on.
    ltc.FeedMs(25, 12040, true);
    loop.Settle();
    upper.Clear();
    Timecode cued;
    cued.Init(24);
    cued.Set(0, 1, 10, 23);
    const int32_t at = int32_t(cued.ToCount(1000));
    ltc.Feed(cued);
    loop.Advance(42, 6);
    EXPECT_EQ(timer.Position(), 12040);
    for (int i = 0; i < 50; ++i) {
        ltc.Feed(cued, true);
        loop.Advance(42, 6);
        EXPECT_EQ(timer.Position(), at) << i;
    }
    EXPECT_EQ(upper.Ids(), (Ids{"CSeqcTimer_Located@" + std::to_string(at)}));
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);

    // A lone stray frame (a bit flipped in the hours) between the repeats moves nothing, nor does the
    // frame after it.
    upper.Clear();
    Timecode stray = cued;
    stray.Set(2, 1, 10, 23);
    ltc.Feed(stray);
    loop.Advance(42, 6);
    ltc.Feed(cued);
    for (int i = 0; i < 10; ++i) {
        loop.Advance(42, 6);
        EXPECT_EQ(timer.Position(), at) << i;
        ltc.Feed(cued, true);
    }
    EXPECT_EQ(upper.Ids(), Ids{});
    // New parked code whose first frame came out stray: neither the stray nor the next frame (not a
    // repeat of the stray) moves anything; the repeat parks there.
    Timecode next = cued;
    next.Set(0, 3, 20, 5);
    ltc.Feed(stray);
    loop.Advance(42, 6);
    ltc.Feed(next);
    loop.Advance(42, 6);
    EXPECT_EQ(timer.Position(), at);
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
    ltc.Feed(next, true);
    loop.Advance(42, 6);
    EXPECT_EQ(timer.Position(), int32_t(next.ToCount(1000)));
    EXPECT_EQ(upper.Ids(), (Ids{"CSeqcTimer_Located@" + std::to_string(next.ToCount(1000))}));
    upper.Clear();

    // Running code elsewhere: its second frame locates there and starts.
    ltc.Feed(24, 0, 5, 0, 0);
    loop.Advance(42, 6);
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
    Timecode rolled = cued;
    rolled.Set(0, 5, 0, 1);
    ltc.Feed(rolled);
    loop.Settle();
    const int32_t from = int32_t(rolled.ToCount(1000));
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
    EXPECT_GE(timer.Position(), from);
    EXPECT_EQ(upper.Ids(), (Ids{"CSeqcTimer_Located@" + std::to_string(from), "CSeqcTimer_Start"}));
}

// LTC parked at 00:00:20:00 (25 fps), then frames as the LTC source publishes them (each judged
// parked, running or lone by LtcFrameRun), one every 40 ms, given as frames from the parked one: a
// stray frame (a flipped bit) near or far, alone or twice, then parked code again moves nothing; code
// that runs from there starts the transport.
TEST_F(SeqcTimerTest, ParkedLtcStartsOnlyOnRunningCode) {
    struct Case {
        const char* name;
        std::vector<int> frames;
        bool starts;
    } cases[] = {
        {"stray 10 frames on", {10, 0, 0, 0, 0}, false},
        {"stray one frame on", {1, 0, 0, 0}, false},
        {"stray one frame back", {-1, 0, 0, 0}, false},
        {"stray 8 frames back", {-8, 0, 0, 0}, false},
        {"stray far on", {75, 0, 0, 0}, false},
        {"two strays", {10, 0, 4, 0, 0}, false},
        {"stray then its neighbour", {10, 11, 0, 0, 0}, false},
        {"code runs on", {1, 2, 3, 4}, true},
        {"code runs on after a stray", {10, 0, 1, 2, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LtcFrameRun run;
        const auto feed = [&](int frame) {
            Timecode t;
            t.Init(25);
            t.FromCount(uint32_t(20 * 25 + frame), 25);
            const LtcFrameRun::Kind kind = run.Next(t);
            ltc.Feed(t, kind == LtcFrameRun::kParked, kind == LtcFrameRun::kRunning);
            loop.Advance(40, 10);
        };
        timer.SetSyncSource(CSeqcTimer::kLtc);
        for (int i = 0; i < 10; ++i) feed(0);
        ASSERT_EQ(timer.Position(), 20000);
        ASSERT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
        upper.Clear();
        bool started = false;
        int32_t highest = 0;
        for (int f : c.frames) {
            feed(f);
            started = started || timer.TransportState() != CSeqcTimer::kStopped;
            highest = std::max(highest, timer.Position());
        }
        EXPECT_EQ(started, c.starts) << ::testing::PrintToString(upper.Ids());
        if (!c.starts) {
            EXPECT_EQ(upper.Ids(), Ids{});
            EXPECT_EQ(highest, 20000);
        }
        timer.SetSyncSource(CSeqcTimer::kInternal);
        loop.Settle();
    }
}

TEST_F(SeqcTimerTest, SelectingTheSelectedSourceChangesNothingAnotherOneStops) {
    LockLtcAt(5000);
    ASSERT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
    upper.Clear();
    timer.SetSyncSource(CSeqcTimer::kLtc);
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
    EXPECT_EQ(timer.SyncState(), 3u);
    EXPECT_EQ(ltc.ListenerCount(), 1u);
    EXPECT_EQ(upper.Ids(), Ids{});

    timer.SetSyncSource(CSeqcTimer::kMtc);
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
    EXPECT_EQ(timer.SyncState(), 0u);
    EXPECT_EQ(upper.Ids(), Ids{"CSeqcTimer_Stop"});
    EXPECT_EQ(ltc.ListenerCount(), 0u);
    EXPECT_EQ(mtc.ListenerCount(), 1u);
    // The old source no longer moves anything.
    ltc.FeedMs(30, 9000);
    ltc.FeedMs(30, 9033);
    loop.Settle();
    EXPECT_EQ(upper.Ids(), Ids{"CSeqcTimer_Stop"});

    timer.SetSyncSource(CSeqcTimer::kInternal);
    EXPECT_EQ(mtc.ListenerCount(), 0u);
}

TEST_F(SeqcTimerTest, LocatesAndPlayAreIgnoredUnderTimecode) {
    LockLtcAt(5000);
    upper.Clear();
    timer.Locate(1000);
    timer.Stop();
    timer.Play();
    EXPECT_EQ(upper.Ids(), Ids{});
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
    EXPECT_GE(timer.Position(), 5033);
}

TEST_F(SeqcTimerTest, TimeOfDayLocatesOnTheFirstMessage) {
    timer.SetSyncSource(CSeqcTimer::kTimeOfDay);
    clock.FeedMs(100, 3600000);
    loop.Settle();
    EXPECT_EQ(upper.Ids(), (Ids{"CSeqcTimer_Located@3600000", "CSeqcTimer_Start"}));
    EXPECT_EQ(timer.SyncState(), 3u);
}

TEST_F(SeqcTimerTest, MediaPlayerIsMovedWithTheOffsetAndStoppedWithTheTransport) {
    timer.SetSyncSource(CSeqcTimer::kMusicApp);
    timer.SetOffset(1000);
    timer.Locate(5000);
    EXPECT_EQ(music.Requests(), (std::vector<std::string>{"Pause", "Locate 00:00:06:00"}));
    EXPECT_EQ(upper.Ids(), Ids{"CSeqcTimer_Located@5000"});
    timer.Play();
    EXPECT_EQ(music.Requests().back(), "Play");

    // The player reports its time: locked at once (offset taken off), then followed.
    music.FeedMs(6000);
    loop.Settle();
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
    EXPECT_EQ(timer.SyncState(), 3u);
    upper.Clear();
    timer.Stop();
    EXPECT_EQ(music.Requests().back(), "Pause");
    loop.Settle();
    EXPECT_EQ(upper.Ids(), Ids{"CSeqcTimer_Stop"});
    EXPECT_EQ(timer.SyncState(), 0u);
}

// Timecode from outside: beyond a day, before the offset, backwards, in bursts.
TEST_F(SeqcTimerTest, WildTimecodeKeepsThePositionWithinTheDay) {
    timer.SetSyncSource(CSeqcTimer::kLtc);
    timer.SetOffset(3000);
    for (int i = 0; i < 2; ++i) ltc.Feed(30, 30, 0, 0, 0);  // hour 30
    loop.Settle();
    EXPECT_EQ(timer.Position(), CSeqcTimer::kMaxPosition);
    for (int i = 0; i < 2; ++i) ltc.Feed(30, 255, 255, 255, 255);
    loop.Settle();
    EXPECT_LE(timer.Position(), CSeqcTimer::kMaxPosition);
    for (int i = 0; i < 2; ++i) ltc.Feed(30, 0, 0, 1, 0);  // before the offset
    loop.Settle();
    EXPECT_EQ(timer.Position(), 0);

    // Time running backwards within the tolerance is followed, but the position never goes back.
    loop.Advance(100);
    int32_t last = timer.Position();
    for (uint32_t i = 0; i < 40; ++i) {
        ltc.FeedMs(30, 3000 + 2000 - i * 33);
        loop.Advance(33);
        EXPECT_GE(timer.Position(), last);
        last = timer.Position();
    }
    EXPECT_LT(last, 2000 + 40 * 33);

    // A burst of jumps back and forth costs one pending locate, not one each.
    upper.Clear();
    for (int i = 0; i < 5000; ++i) ltc.FeedMs(30, (i % 2) ? 50000000u : 1000000u);
    loop.Settle();
    int located = 0;
    for (const std::string& id : upper.Ids()) located += id.rfind("CSeqcTimer_Located", 0) == 0;
    EXPECT_LE(located, 1);
    EXPECT_GE(timer.Position(), 0);
    EXPECT_LE(timer.Position(), CSeqcTimer::kMaxPosition);
}

}  // namespace
