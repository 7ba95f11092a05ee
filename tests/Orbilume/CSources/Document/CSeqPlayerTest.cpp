/*
 * Drives CSeqPlayer against a real show model and fake timecode sources, and compares the order of
 * its recalls, index moves and state changes with short expected strings. A test fills the scene
 * list, picks a sync source, starts or locates the player and advances the simulated loop. The
 * player's writes to the model come back through the fixture's observer, which appends them to the
 * log. The table-driven scenarios share one fixture and reset it between cases, while the other
 * tests each start from a new one. Threading is checked on the same path, by comparing the thread
 * of each change with the one that built the fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/CSeqPlayer.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Orbilume/CSources/Sound/LtcFrameRun.h"
#include "tests/support/fakes/FakeTimecodeSources.h"
#include "tests/support/loops/SeqTestLoop.h"

namespace {

using T = CDocModelTypes;
using testsupport::FakeMediaTimecodeSource;
using testsupport::FakeTimecodeSource;

// Times are in seconds. A scene with a key halts play when the internal clock reaches it, but not
// under LTC.
struct SceneSpec {
    float time;
    const char* key;
};

// A show, its player on a worker loop with a fake clock, and a log of what the player tells the
// model: "R<n>" recall requests (field 8), "I<n>" scene index (11), "S<n>" shown state (13).
// Every change of the model is checked to arrive on the main thread.
struct SeqPlayerTest : ::testing::Test {
    SeqPlayerTest() { model.AddObserver(this, &Observe); }
    // The log is destroyed before the player and the model, so an observer left attached could
    // append to a dead string if their teardown still changed the model.
    ~SeqPlayerTest() override { model.RemoveObserver(this, &Observe); }

    // Static because the model is given a plain function with a context pointer; the context
    // brings back the fixture.
    static void Observe(void* context, const SRecordEvent* e) {
        auto* self = static_cast<SeqPlayerTest*>(context);
        // Counted ahead of the filter below, so the thread check covers changes of other records
        // too, not just the scene list.
        ++self->changes;
        if (std::this_thread::get_id() != self->mainThread) ++self->offMain;
        if (e->kind != SRecordEvent::kValueChanged || e->record.Get() != self->Scns().Get()) return;
        const CRecord* s = self->Scns().Get();
        switch (e->field) {
            case T::kScnsRecall:
                // A negative value names no scene, so it leaves no entry.
                if (s->GetInt(T::kScnsRecall) >= 0) self->Log("R", s->GetInt(T::kScnsRecall));
                break;
            case T::kScnsCurIndex:
                // The index is that of the next scene due: after R0 comes I1, and with three
                // scenes I3 means none is left.
                self->Log("I", int32_t(s->GetUInt(T::kScnsCurIndex)));
                break;
            case T::kScnsTransport:
                // The scenarios show 0 as stopped, 1 as starting or waiting for a source, and 2 as
                // running.
                self->Log("S", s->GetByte(T::kScnsTransport));
                break;
            case T::kScnsCurTime:
                // Only counted, since an entry for each tick would swamp the log.
                ++self->timeChanges;
                break;
            default:
                break;
        }
    }
    void Log(const char* what, int32_t n) {
        if (!log.empty()) log += ' ';
        log += what + std::to_string(n);
    }
    // Splits the log into phases, so an expected string also pins down which step of a script
    // caused an entry.
    void Mark() { log += " |"; }

    CRecordRef Scns() { return model.Scenes(); }
    void AddScenes(const std::vector<SceneSpec>& scenes) {
        for (const SceneSpec& spec : scenes) {
            CRecord* s = UDocScenes::NewScene();
            s->StringSlot(T::kScneKey) = LString(spec.key);
            UDocScenes::InsertSceneByTime(Scns(), nullptr, spec.time, s);
        }
        // Drops whatever the insertions logged, so a test begins with an empty log.
        log.clear();
    }
    // Moves time on; with LTC selected the source sends the time since `ltcFrom` every frame.
    void Run(uint32_t ms) {
        // Steps of 11 ms hit every multiple of 33, which is about one frame at 30 fps.
        loop.Advance(ms, 11, [&](uint32_t done) {
            if (feedLtc && done % 33 == 0) ltc.FeedMs(30, ltcAt + done);
        });
        // Carries the LTC time over, so a following Run continues the timecode where this one
        // ended.
        ltcAt += ms;
    }
    TimecodeSourceGroup Group() {
        TimecodeSourceGroup g;
        g.ltc = &ltc;
        g.mtc = &mtc;
        g.clock = &clock;
        g.music = &music;
        return g;
    }
    int32_t Position() { return player.Timer().Position(); }

    // Declaration order matters here: the sources and the player take the loop's worker while
    // being constructed, and the player is also handed the sources and the model, so it must come
    // after them.
    seqtest::SeqTestLoop loop;
    FakeTimecodeSource ltc{loop.Worker()};
    FakeTimecodeSource mtc{loop.Worker()};
    FakeTimecodeSource clock{loop.Worker()};
    FakeMediaTimecodeSource music{loop.Worker()};
    CDocModelHolder model;
    CSeqPlayer player{loop.Worker(), Group(), &model};

    std::string log;
    int changes = 0;
    int offMain = 0;
    int timeChanges = 0;
    bool feedLtc = false;
    uint32_t ltcAt = 0;
    std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(SeqPlayerTest, Scenarios) {
    const std::vector<SceneSpec> three = {{0, ""}, {5, ""}, {10, ""}};
    const std::vector<SceneSpec> keyed = {{0, ""}, {5, "A"}, {10, ""}};
    struct Case {
        const char* name;
        std::vector<SceneSpec> scenes;
        uint32_t source;
        std::function<void(SeqPlayerTest&)> script;
        const char* log;
    } cases[] = {
        {"scenes are recalled in order", three, CSeqcTimer::kInternal,
         [](SeqPlayerTest& t) {
             t.player.Play();
             t.Run(10100);
         },
         "S1 S2 R0 I1 R1 I2 R2 I3"},
        {"scenes at one time are recalled in one pass",
         {{0, ""}, {2, ""}, {2, ""}},
         CSeqcTimer::kInternal,
         [](SeqPlayerTest& t) {
             t.player.Play();
             t.Run(2100);
         },
         "S1 S2 R0 I1 R1 R2 I3"},
        {"a keyed scene stops the play and is recalled by the next one", keyed, CSeqcTimer::kInternal,
         [](SeqPlayerTest& t) {
             t.player.Play();
             t.Run(6000);
             // Exactly the scene's time, although ticks fall every 33 ms, at 4983 and then 5016.
             EXPECT_EQ(t.Position(), 5000);
             EXPECT_FALSE(t.player.IsPlaying());
             EXPECT_EQ(t.Scns()->GetFloat(T::kScnsCurTime), 5.0f);
             t.Mark();
             t.player.Play();
             // Long enough for a tick, in which the scene that stopped play is recalled.
             t.Run(40);
             t.Mark();
             t.Run(5100);
         },
         "S1 S2 R0 I1 S0 | S1 S2 R1 I2 | R2 I3"},
        {"under LTC a keyed scene is recalled without stopping", keyed, CSeqcTimer::kLtc,
         [](SeqPlayerTest& t) {
             t.feedLtc = true;
             t.player.Play();
             t.Run(10100);
             EXPECT_TRUE(t.player.IsPlaying());
         },
         "S1 I1 R0 S2 R1 I2 R2 I3"},
        {"a scene index beyond the list goes to the last scene", three, CSeqcTimer::kInternal,
         [](SeqPlayerTest& t) {
             // The list ends at index 2. The index stays on that scene itself and no recall is
             // logged, unlike a locate by time.
             t.player.LocateScene(7);
             EXPECT_EQ(t.Position(), 10000);
             EXPECT_EQ(t.player.Index(), 2u);
         },
         "I2"},
        {"locating a time recalls the scene before it", three, CSeqcTimer::kInternal,
         [](SeqPlayerTest& t) {
             // 7 s lies between the scenes at 5 s and 10 s, so the index points at scene 2 and
             // scene 1 is recalled.
             t.player.LocateTime(7);
             EXPECT_EQ(t.Position(), 7000);
             EXPECT_EQ(t.Scns()->GetFloat(T::kScnsCurTime), 7.0f);
         },
         "I2 R1"},
        {"locates are ignored under LTC", three, CSeqcTimer::kLtc,
         [](SeqPlayerTest& t) {
             t.player.LocateScene(2);
             t.player.LocateTime(7);
             EXPECT_EQ(t.Position(), 0);
         },
         ""},
        {"clearing time-line mode stops", three, CSeqcTimer::kInternal,
         [](SeqPlayerTest& t) {
             t.player.Play();
             t.Run(1000);
             t.Scns().SetByte(nullptr, T::kScnsTimeLine, 0);
             EXPECT_EQ(t.player.Timer().TransportState(), CSeqcTimer::kStopped);
             t.Run(5000);
         },
         "S1 S2 R0 I1 S0"},
        {"re-timing a scene while playing reindexes without a recall", three, CSeqcTimer::kInternal,
         [](SeqPlayerTest& t) {
             t.player.Play();
             t.Run(6000);
             t.Mark();
             // At 6 s the last scene moves from 10 s to 3 s and so falls behind the position. The
             // index jumps to 3 without an R entry, and the run past 10 s logs nothing more.
             UDocScenes::SetSceneTimeSorted(t.Scns(), nullptr, 2, 3.0f);
             t.Mark();
             t.Run(6000);
         },
         "S1 S2 R0 I1 R1 I2 | I3 |"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeqPlayerTest& t = *this;
        // A fresh show for each case.
        t.player.Stop();
        // Must precede the locate, which would be ignored if the last case had left LTC selected.
        t.player.Timer().SetSyncSource(CSeqcTimer::kInternal);
        t.player.LocateTime(0);
        while (UDocModel::GetSceneCount(t.Scns().Get()) > 0) UDocScenes::DeleteScene(t.Scns(), nullptr, 0);
        // One of the cases clears this mode, so it is set again for the next.
        t.Scns().SetByte(nullptr, T::kScnsTimeLine, 1);
        t.AddScenes(c.scenes);
        t.player.Reindex();
        t.player.Timer().SetSyncSource(c.source);
        t.feedLtc = false;
        t.ltcAt = 0;
        t.log.clear();
        c.script(t);
        EXPECT_EQ(t.log, c.log);
    }
    EXPECT_EQ(offMain, 0);
}

// LTC jogged backwards a frame at a time across a scene's start (each step a new frame, then its
// repeats, judged as the LTC source does): each scene it lands in is recalled once, not on every step.
TEST_F(SeqPlayerTest, BackwardJogRecallsEachSceneOnce) {
    Scns().SetByte(nullptr, T::kScnsTimeLine, 1);
    AddScenes({{0, ""}, {5, ""}, {10, ""}});
    player.Reindex();
    player.Timer().SetSyncSource(CSeqcTimer::kLtc);
    feedLtc = true;
    // Starts before the scene at 5 s, and the 1.5 s run then carries play past it, up to about
    // 5.49 s.
    ltcAt = 4000;
    player.Play();
    Run(1500);
    ASSERT_TRUE(player.IsPlaying());
    feedLtc = false;
    LtcFrameRun run;
    // Lets LtcFrameRun judge each frame as parked, running or neither, and passes that verdict on
    // with the frame.
    const auto feed = [&](uint32_t frame) {
        Timecode t;
        t.Init(30);
        t.FromCount(frame, 30);
        const LtcFrameRun::Kind kind = run.Next(t);
        ltc.Feed(t, kind == LtcFrameRun::kParked, kind == LtcFrameRun::kRunning);
        loop.Advance(33, 11);
    };
    // Settles on frame 160, about 5.33 s, before the log is cleared, so the jump back from the run
    // is not counted.
    for (int i = 0; i < 4; ++i) feed(5 * 30 + 10);
    log.clear();
    // 20 steps back from 5.33 s to 4.67 s, each frame shown four times.
    for (uint32_t frame = 5 * 30 + 10; frame >= 5 * 30 - 10; --frame)
        for (int i = 0; i < 4; ++i) feed(frame);
    // The last frame is 140, and 140 / 30 s rounds to 4667 ms.
    EXPECT_EQ(Position(), 4667);
    size_t recalls = 0;
    for (size_t at = log.find('R'); at != std::string::npos; at = log.find('R', at + 1)) ++recalls;
    EXPECT_EQ(recalls, 1u) << log;
    // Together with the count of one, this makes scene 0 the sole recall: the jog lands in it
    // after leaving scene 1.
    EXPECT_NE(log.find("R0"), std::string::npos) << log;
}

// Halves round away from zero, so 1.5 ms gives 2 and -1.5 ms gives -2. NaN and both infinities
// give 0, while finite values too large for the result saturate: 2147484 s is 2147484000 ms, just
// above INT32_MAX.
TEST_F(SeqPlayerTest, SecondsToMilliseconds) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float seconds;
        int32_t ms;
    } cases[] = {
        {0, 0},
        {1, 1000},
        {0.0015f, 2},
        {-0.0015f, -2},
        {0.0014f, 1},
        {-0.0014f, -1},
        {86400, 86400000},
        {std::nanf(""), 0},
        {inf, 0},
        {-inf, 0},
        {1e30f, INT32_MAX},
        {-1e30f, INT32_MIN},
        {2147484.0f, INT32_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(CSeqPlayer::SecondsToMs(c.seconds), c.ms) << c.seconds;
}

// Out-of-range times from a file or a request never put the position beyond the day.
TEST_F(SeqPlayerTest, WildTimesStayWithinTheDay) {
    AddScenes({{std::nanf(""), ""}, {1e30f, ""}, {-50, ""}});
    player.LocateTime(200000);
    EXPECT_EQ(Position(), CSeqcTimer::kMaxPosition);
    EXPECT_FLOAT_EQ(Scns()->GetFloat(T::kScnsCurTime), 86399.999f);
    for (uint32_t n = 0; n < 3; ++n) {
        player.LocateScene(n);
        // The time is read back by index because the list is sorted on insertion and need not keep
        // the order given above.
        const float time = UDocModel::GetSceneAt(Scns().Get(), n)->GetFloat(T::kScneTime);
        EXPECT_GE(Position(), 0) << time;
        EXPECT_LE(Position(), CSeqcTimer::kMaxPosition) << time;
        if (std::isnan(time)) {
            EXPECT_EQ(Position(), 0);
        }
    }
    player.LocateTime(-3);
    EXPECT_EQ(Position(), 0);
    player.LocateTime(std::nanf(""));
    EXPECT_EQ(Position(), 0);
}

TEST_F(SeqPlayerTest, EmptyListLocatesToZero) {
    // Moves the position off zero first, so the check below proves that locating a scene in an
    // empty list returns it there.
    player.LocateTime(3);
    log.clear();
    player.LocateScene(4);
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(player.Index(), 0u);
    EXPECT_EQ(log, "");  // nothing to recall
}

// The defaults of a new show ('sqfr' = 'sqto' = 0) with looping on: play goes on, quietly.
TEST_F(SeqPlayerTest, EmptyRangeInLoopModePlaysOnWithoutAStorm) {
    AddScenes({{0, ""}, {0.5f, ""}});
    player.Timer().SetRange(0, 0);
    player.Timer().SetEndMode(CSeqcTimer::kLoop);
    player.Play();
    // Reset after Play, so only the writes made during the run are counted.
    timeChanges = 0;
    Run(1000);
    EXPECT_EQ(log, "S1 S2 R0 I1 R1 I2");
    EXPECT_EQ(player.Timer().TransportState(), CSeqcTimer::kRunning);
    // 1000 ms holds 30 ticks of 33 ms, which leaves room for one extra write; restarting over and
    // over would exceed it.
    EXPECT_LE(timeChanges, 31);  // one per tick
    EXPECT_EQ(Position(), 1000);
}

// Every write of the player reaches the model on the main thread, through ticks, a loop, a locate
// and a lock to LTC arriving on a thread of its own.
TEST_F(SeqPlayerTest, AllModelChangesHappenOnTheMainThread) {
    AddScenes({{0, ""}, {0.5f, ""}, {1.5f, "K"}, {2.5f, ""}});
    player.Timer().SetRange(1000, 2000);
    player.Timer().SetEndMode(CSeqcTimer::kLoop);
    player.Play();
    Run(1600);  // stops at the key at 1.5 s
    player.Play();
    Run(1000);  // loops at 2 s
    EXPECT_NE(log.find("S0 S1 S2"), std::string::npos) << log;
    player.LocateTime(0.7f);
    player.Play();
    Run(300);
    player.Stop();

    player.Timer().SetSyncSource(CSeqcTimer::kLtc);
    player.Play();
    // Keeps the earlier log apart, so that R3 is looked for only in what LTC causes.
    const std::string before = log;
    loop.Advance(1500, 11, [&](uint32_t done) {
        // The join lets one feed finish before the next, keeping the times in order. They run from
        // about 2 s to 3.5 s and so cross the scene at 2.5 s.
        if (done % 33 == 0) std::thread([&] { ltc.FeedMs(30, 2000 + done); }).join();
    });
    EXPECT_EQ(player.Timer().SyncState(), 3u);
    EXPECT_NE(log.substr(before.size()).find("R3"), std::string::npos) << log;
    player.Stop();
    // Guards against an empty result: zero changes off the main thread means little unless many
    // changes were seen.
    EXPECT_GT(changes, 100);
    EXPECT_EQ(offMain, 0);
}

TEST_F(SeqPlayerTest, StopUnderTimecodeShowsStoppedAndPlayLocksAnew) {
    AddScenes({{0, ""}});
    player.Timer().SetSyncSource(CSeqcTimer::kMtc);
    player.Play();
    EXPECT_EQ(log, "S1");  // waiting for the source
    mtc.FeedMs(30, 1000);
    // The clock moves as far as the timecode does, so the second message agrees with the first and
    // completes the lock.
    loop.Advance(33);
    mtc.FeedMs(30, 1033);
    loop.Settle();
    EXPECT_EQ(log, "S1 I1 R0 S2");
    // The source falls silent: the transport stops where it ran on to, no further than the run-on
    // past the last time heard, with nothing recalled again; the player still waits for it.
    loop.Advance(250);
    EXPECT_EQ(player.Timer().TransportState(), CSeqcTimer::kStopped);
    EXPECT_EQ(player.Timer().Position(), 1033 + CSeqcTimer::kFreewheelMs);
    // The player's own state is separate from the transport's: silence stops the timer, but only
    // Stop ends the wait, which is why S1 comes before S0.
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(log, "S1 I1 R0 S2 S1");
    player.Stop();
    EXPECT_EQ(log, "S1 I1 R0 S2 S1 S0");
    EXPECT_FALSE(player.IsPlaying());
}

}  // namespace
