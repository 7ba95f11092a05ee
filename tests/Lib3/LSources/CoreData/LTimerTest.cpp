/*
 * Tests timers that wait in a queue common to all LTimer objects and report expiry as a message to
 * their owner. Pass plays the event loop: it asks NextExpired for one message at a time and
 * dispatches it, and the owner logs the sender. The mode given at the start, together with the
 * modal handler, the front window and the active flag, decides whether an expired timer fires or
 * is held. The queue is static, so a timer left running would reach into the next test; here the
 * timers are locals whose destructors take them out. The closing tests cover clock rounding and a
 * real wait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/Mac/GetEventTimeMs.h"
#include "tests/support/fakes/FakeClock.h"

namespace {

// TimerOwner that records the timers whose expiry reaches it, and consumes the message.
class TimerOwner : public LHandler {
public:
    TimerOwner(LHandler* upper, std::vector<const LHandler*>* log) : LHandler(upper), fLog(log) {}
    LMessage Handle(const LMessage& msg) override {
        if (msg.Is(LTimer_Expire)) {
            // The sender is the timer itself, so tests can compare log entries with the addresses
            // of their timers.
            fLog->push_back(msg.sender);
            // The three owners share one log and pane sits below dlg; an expiry passed upward
            // would be logged twice.
            return LMessage();
        }
        return LHandler::Handle(msg);
    }
    std::vector<const LHandler*>* fLog;
};

// Member order matters: each handler takes a pointer to the one above it, so root comes before doc
// and dlg, and dlg before pane.
struct LTimerTest : ::testing::Test {
    // Starts 200 ms before the 32-bit millisecond counter wraps.
    testsupport::FakeClock clock{4294967.096};
    std::vector<const LHandler*> fired;
    LHandler root{nullptr};
    TimerOwner doc{&root, &fired};
    TimerOwner dlg{&root, &fired};
    TimerOwner pane{&dlg, &fired};

    // One idle pass: dispatches every expiry allowed now.
    std::vector<const LHandler*> Pass(const LHandler* modal = nullptr, const LHandler* front = nullptr,
                                      bool active = true) {
        fired.clear();
        // Read once, so the whole pass works with one time. A repeating timer is set to a later
        // time when it fires and cannot keep the loop going.
        uint32_t now = LTimer::Now();
        for (LMessage m = LTimer::NextExpired(now, modal, front, active); !m.IsEmpty();
             m = LTimer::NextExpired(now, modal, front, active))
            LHandler::Dispatch(m);
        return fired;
    }
};

// Each row starts a timer with no delay, so it is due at once and only its mode can hold it back.
// The pane belongs to the dialog through its upper handler, so mode 1 fires for it during the
// dialog's modal run.
TEST_F(LTimerTest, ModeRules) {
    enum Who { kDoc, kDlg, kPane };
    struct Case {
        uint32_t mode;
        Who owner;
        bool modal;  // the dialog runs modally
        bool front;  // the dialog is the front modal-kind window
        bool active;
        bool fires;
    } cases[] = {
        {0, kDoc, true, true, false, true},
        // 1 and 5: held behind another owner's front window and under another handler's modal run
        {1, kDoc, false, false, false, true},
        {1, kDoc, false, true, true, false},
        {1, kDlg, false, true, true, true},
        {1, kDoc, true, false, true, false},
        {1, kDlg, true, true, false, true},
        {1, kPane, true, true, true, true},
        {5, kDoc, true, false, true, false},
        {5, kDlg, true, false, true, true},
        // 4: like 1 without a modal run, fires under any modal run
        {4, kDoc, false, true, true, false},
        {4, kDoc, false, false, false, true},
        {4, kDoc, true, true, true, true},
        {4, kDlg, true, true, true, true},
        // 2 and 6: only while active
        {2, kDoc, false, false, false, false},
        {2, kDoc, false, true, true, true},
        {2, kDoc, true, false, true, true},
        {2, kDlg, true, false, false, false},
        {6, kDoc, true, true, false, false},
        {6, kDoc, false, false, true, true},
        // 3 and 7: while active, and like 1
        {3, kDoc, false, false, false, false},
        {3, kDoc, false, false, true, true},
        {3, kDoc, false, true, true, false},
        {3, kDlg, false, true, true, true},
        {3, kDoc, true, false, true, false},
        {3, kDlg, true, false, true, true},
        {3, kDlg, true, false, false, false},
        {7, kDoc, true, true, true, false},
        {7, kDoc, false, false, true, true},
        // 8 and above: like 1
        {8, kDoc, false, true, true, false},
        {9, kDoc, true, false, true, false},
        {12, kDlg, true, false, false, true},
        {8, kDoc, false, false, false, true},
    };
    for (const Case& c : cases) {
        LHandler* owner = c.owner == kDoc ? static_cast<LHandler*>(&doc) : c.owner == kDlg ? &dlg : &pane;
        // Created anew for each row: a held timer leaves the queue with its destructor, so the
        // next row, and the check after the loop, start from an empty queue.
        LTimer t(owner);
        t.StartOnce(0, c.mode);
        const LHandler* modal = c.modal ? &dlg : nullptr;
        const LHandler* front = c.front ? &dlg : nullptr;
        auto got = Pass(modal, front, c.active);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " owner " << c.owner << " modal " << c.modal
                                        << " front " << c.front << " active " << c.active);
        EXPECT_EQ(got.size(), c.fires ? 1u : 0u);
        // IsBlocked must agree with what the pass really did.
        EXPECT_EQ(t.IsBlocked(modal, front, c.active), !c.fires);
        if (!c.fires) {
            EXPECT_TRUE(t.IsRunning());  // held, not dropped
            // A held timer is overdue, yet must not count as a wait of 0, or a loop sleeping for
            // this time would wake again and again with nothing to fire.
            EXPECT_EQ(LTimer::TimeToNext(modal, front, c.active), LTimer::kForever);
            EXPECT_EQ(LTimer::TimeToNext(nullptr, nullptr, true), 0u);  // allowed again
        } else {
            EXPECT_FALSE(t.IsRunning());
        }
    }
    EXPECT_EQ(LTimer::TimeToNext(nullptr, nullptr, true), LTimer::kForever);
}

TEST_F(LTimerTest, HeldTimerFiresBeforeDueOnes) {
    LTimer held(&doc), due(&doc);
    held.StartOnce(0, 2);
    // This pass finds the timer expired but inactive and holds it. The clock has not moved when
    // the second timer starts, so both are due at the same millisecond.
    EXPECT_TRUE(Pass(nullptr, nullptr, false).empty());
    due.StartOnce(0, 0);
    clock.AdvanceMs(5);
    auto got = Pass(nullptr, nullptr, true);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], &held);
    EXPECT_EQ(got[1], &due);
}

TEST_F(LTimerTest, PeriodicTimerDoesNotBurstAfterAStall) {
    LTimer t(&doc);
    t.StartRepeat(100);
    clock.AdvanceMs(550);  // across the wrap of the counter
    // Five periods, at 100 to 500 ms, have gone by, but only one expiry is delivered.
    EXPECT_EQ(Pass().size(), 1u);
    EXPECT_EQ(Pass().size(), 0u);
    // The next period counts from the pass, not from the original schedule, which would leave 50
    // ms to the 600 ms mark.
    EXPECT_EQ(LTimer::TimeToNext(nullptr, nullptr, true), 100u);
    clock.AdvanceMs(99);
    EXPECT_EQ(Pass().size(), 0u);
    clock.AdvanceMs(1);
    EXPECT_EQ(Pass().size(), 1u);
    EXPECT_TRUE(t.IsRunning());
}

TEST_F(LTimerTest, OrderAcrossTheWrapAndForEqualDueTimes) {
    LTimer late(&doc), early(&doc), same1(&doc), same2(&doc);
    // The counter stands at 4294967096. Adding 150 gives 4294967246, while adding 300 wraps to
    // 100, so comparing the plain numbers would wrongly put this timer first. It is also started
    // first, so start order alone cannot give the right result.
    late.StartOnce(300, 0);  // due after the counter wrapped
    early.StartOnce(150, 0);
    same1.StartOnce(150, 0);
    same2.StartOnce(150, 0);
    EXPECT_EQ(LTimer::TimeToNext(nullptr, nullptr, true), 150u);
    clock.AdvanceMs(400);
    auto got = Pass();
    // Timers with equal due times fire in the order they were started.
    std::vector<const LHandler*> want{&early, &same1, &same2, &late};
    EXPECT_EQ(got, want);
}

TEST_F(LTimerTest, OneShotEndsIdleAndDestructionUnlinks) {
    {
        LTimer gone(&doc), held(&doc);
        gone.StartOnce(10, 0);
        held.StartOnce(0, 2);
        // Leaves one timer still waiting for its time and one expired but held, so the destructors
        // are tested in both states.
        Pass(nullptr, nullptr, false);
        EXPECT_TRUE(held.IsRunning());
    }
    clock.AdvanceMs(20);
    // The 10 ms of the destroyed timer have passed; an entry left behind would show up here.
    EXPECT_TRUE(Pass().empty());
    EXPECT_EQ(LTimer::TimeToNext(nullptr, nullptr, true), LTimer::kForever);

    LTimer t(&doc);
    t.StartOnce(0, 0);
    t.StartOnce(50, 0);  // restart moves it
    // The restart must replace the first start, which was due at once.
    EXPECT_TRUE(Pass().empty());
    t.Stop();
    // Stopping a timer that is not running has no effect.
    t.Stop();
    EXPECT_FALSE(t.IsRunning());
}

TEST_F(LTimerTest, StartAsksTheLoopToRearm) {
    int rearms = 0;
    LTimer::SetRearmHook([](void* n) { ++*static_cast<int*>(n); }, &rearms);
    LTimer t(&doc);
    t.StartOnce(5, 0);
    t.StartRepeat(5);
    // The hook is static and points at a local counter, so it is removed before that counter goes
    // out of scope.
    LTimer::SetRearmHook(nullptr, nullptr);
    // Restarting a running timer asks again, so two starts make two calls.
    EXPECT_EQ(rearms, 2);
}

TEST(GetEventTimeMsTest, RoundsTheClockToMilliseconds) {
    testsupport::FakeClock clock(12.3456);
    // The fake clock counts seconds: 12345.6 ms rounds up to 12346, and 12345.4 ms below rounds
    // down to 12345. Truncation would give 12345 for both.
    EXPECT_EQ(GetEventTimeMs(), 12346);
    clock.Set(12.3454);
    EXPECT_EQ(GetEventTimeMs(), 12345);
}

TEST(MillisecondWaitTest, SleepsUntilTheDelayHasPassed) {
    auto t0 = std::chrono::steady_clock::now();
    MillisecondWait(20);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    // The cast to milliseconds drops the fraction, so a wait just short of 20 ms reads as 19. The
    // upper bound leaves room for a busy machine.
    EXPECT_GE(ms.count(), 19);
    EXPECT_LT(ms.count(), 1000);
}

}  // namespace
