/*
 * Checks the main loop's timing and its routing of events, mostly under a fake clock. The usual
 * pattern is to start a timer or send events, move the clock by hand and run the run loop once
 * without waiting, so the outcome does not depend on real time. A modal step does block, so the
 * timing tests for it use a second thread to move the clock or wake the loop. Loop hooks such as
 * the cursor callback and the menu lookup are static, and the tests that set them clear them
 * again.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/MMainMenu.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/Mac/CMacTimer.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/fakes/FakeClock.h"
#include "tests/support/loops/MainLoopFixture.h"
#include "tests/support/loops/PollUntil.h"

namespace {

using plat::EventType;
using plat::headless::HeadlessBackend;

// The window bridge's part in wheel handling: the content view hands wheel events to the loop.
struct WheelView : plat::View {
    WheelView() : plat::View({0, 0, 1, 1}) {}
    // Needs a current main loop, which the fixture provides.
    void ScrollWheel(const plat::Event& e) override { CMacMainLoop::Get()->ScrollWheel(e); }
};

// Counts and consumes wheel messages and passes the rest up to its parent, so one Frame serves as
// the handler behind several kinds of window.
struct Frame : LHandler {
    explicit Frame(LHandler* up) : LHandler(up) {}
    int wheels = 0;
    LMessage Handle(const LMessage& msg) override {
        if (msg.Is(LWindow_Wheel)) {
            ++wheels;
            return LMessage();
        }
        return LHandler::Handle(msg);
    }
};

// Counts the timer expiries it receives.
struct ExpiryCounter : LHandler {
    int expired = 0;
    // Nothing is passed on, whether it was counted or not.
    LMessage Handle(const LMessage& msg) override {
        if (msg.Is(LTimer_Expire)) ++expired;
        return LMessage();
    }
};

class CMacMainLoopTest : public MainLoopFixture {
protected:
    // The zero timeout makes one pass over what is due now and returns without waiting.
    void RunLoopOnce() { plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false); }
    // Steps the modal loop while another thread moves the fake clock 1 ms at a time; answers the
    // fake milliseconds the step took.
    double TimedModalStep(testsupport::FakeClock& clock) {
        std::atomic<bool> done{false};
        double t0 = clock.Now();  // before the ticker moves the clock past the timers' start
        std::thread ticker([&] {
            // Without these steps the fake clock would stand still and the modal wait could not
            // run out. The short real sleep gives the waiting thread a chance to notice each step.
            while (!done) {
                clock.AdvanceMs(1);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        loop->RunModalStep();
        // Taken before the ticker is told to stop, so the time spent joining it is not counted.
        // The clock runs in seconds.
        double elapsed = (clock.Now() - t0) * 1000;
        done = true;
        ticker.join();
        return elapsed;
    }
};

TEST_F(CMacMainLoopTest, TenWheelEventsMakeOneWheelMessageWithTheFractionsKept) {
    testsupport::FakeClock clock;
    // The sum is what ten equal events add up to. Precise deltas count as they are: 10 × 0.4 = 4,
    // which would be lost if each event were rounded alone. Others count twentyfold: 10 × 0.025 ×
    // 20 = 5. Ten times -0.25 is -2.5 and is reported as -2.
    struct Case {
        double delta;
        bool precise;
        int32_t sum;
    } cases[] = {{0.4, true, 4}, {1.0, false, 200}, {0.025, false, 5}, {-0.25, true, -2}};
    for (const Case& c : cases) {
        Frame frame(&root);
        LWindow window(&frame, 1, CMacWindowKindH(new CMacWinKind(6)));
        window.NativeWindow()->SetContentView(plat::Adopt(new WheelView).get());
        window.NativeWindow()->OrderFront();
        plat::Application* app = plat::Application::Shared();
        for (int i = 0; i < 10; ++i) {
            // Only the first event has Shift, and each later one lies a point further right. The
            // merged message must keep the first event's modifiers and place, hence the offset of
            // 5 below.
            uint32_t mods = i == 0 ? uint32_t(plat::kShiftKeyMask) : 0u;
            app->SendEvent(HeadlessBackend::WheelEvent(window.NativeWindow(), {5.0 + i, 7}, 0, c.delta,
                                                       c.precise, mods));
        }
        RunLoopOnce();
        EXPECT_EQ(frame.wheels, 0);  // merged over 10 ms
        clock.AdvanceMs(10);
        RunLoopOnce();
        // One more pass, in which a second message for the same events would show up.
        RunLoopOnce();
        EXPECT_EQ(frame.wheels, 1) << c.delta;
        const CMacMainLoop::SWheel& w = loop->LastWheel();
        EXPECT_EQ(w.deltaY, c.sum) << c.delta;
        EXPECT_EQ(w.deltaX, 0);
        EXPECT_EQ(w.windowNumber, window.NativeWindow()->Number());
        EXPECT_EQ(w.modifiers, plat::kShiftKeyMask);
        plat::Rect content = window.NativeWindow()->ContentRect();
        EXPECT_EQ(w.location, (CLPoint{int32_t(content.x) + 5, int32_t(content.y) + 7}));
    }
}

TEST_F(CMacMainLoopTest, ModalWaitIsBoundedByTheNextTimer) {
    testsupport::FakeClock clock;
    // With no timer the wait lasts a second, and a timer due in 5000 ms does not lengthen it. One
    // due in 3 ms still waits 10, and 250 is taken as it is. The upper limits leave room for 100
    // to 150 ms of thread delay.
    struct Case {
        int32_t dueMs;  // -1: no timer
        double minMs;
        double maxMs;
    } cases[] = {{-1, 1000, 1150}, {3, 10, 150}, {250, 250, 400}, {5000, 1000, 1150}};
    for (const Case& c : cases) {
        // Lives for one round, so a timer from an earlier case cannot shorten a later wait.
        LTimer timer(&root);
        if (c.dueMs >= 0) timer.StartOnce(uint32_t(c.dueMs), 0);
        double ms = TimedModalStep(clock);
        EXPECT_GE(ms, c.minMs - 0.5) << c.dueMs;
        EXPECT_LE(ms, c.maxMs) << c.dueMs;
    }
}

TEST_F(CMacMainLoopTest, AMainThreadWakeEndsAModalWait) {
    // Time stands still, so only the wake can end the wait; a watchdog moves the clock past it after
    // a generous while, so that a lost wake fails instead of hanging.
    testsupport::FakeClock clock;
    // The callback does nothing, because the test is about the wake that comes with firing.
    CMacTimer* timer = loop->CreateTimer([](void*, CMacTimer*) {}, nullptr);
    std::atomic<bool> returned{false};
    std::atomic<bool> released{false};
    std::thread firer([&] {
        // Gives the main thread real time to enter its wait before the timer is fired.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        timer->Fire();
        (void)testsupport::PollUntil([&] { return returned.load(); }, 30, std::chrono::milliseconds(5));
        if (!returned) {
            released = true;
            // Ten seconds is well past the one-second wait, so the step is sure to end and the
            // test can report the lost wake.
            clock.Advance(10);
        }
    });
    loop->RunModalStep();  // nothing due: would wait a second of the clock
    // Set before the join; otherwise the other thread would keep polling until it gave up and then
    // report a lost wake.
    returned = true;
    firer.join();
    EXPECT_FALSE(released) << "the wake did not end the wait";
    // Freed after the join, as the other thread uses the timer.
    CRefObj::Free(timer);
}

TEST_F(CMacMainLoopTest, IdleTimerRearmRule) {
    testsupport::FakeClock clock;
    // No timer leaves the idle timer parked. A timer due at once gives delay 0 and a pending idle
    // pass, one due in 3 ms is held to the 10 ms minimum, and one due in 50 ms keeps its time.
    struct Case {
        int32_t dueMs;  // -1: no timer
        double delay;   // seconds; negative: parked
        bool pending;
    } cases[] = {{-1, -1, false}, {0, 0, true}, {3, 0.010, false}, {50, 0.050, false}};
    for (const Case& c : cases) {
        // A new loop for each case, so that the arming left by the previous one does not carry
        // over.
        delete loop;
        loop = new CMacMainLoop(&root);
        LTimer timer(&root);
        // Starting a timer is enough to set the idle timer; the case without one has to ask for
        // it.
        if (c.dueMs >= 0)
            timer.StartOnce(uint32_t(c.dueMs), 0);
        else
            loop->RearmIdleTimer();
        if (c.delay < 0)
            EXPECT_LT(loop->IdleTimerDelay(), 0) << c.dueMs;
        else
            EXPECT_NEAR(loop->IdleTimerDelay(), c.delay, 1e-6) << c.dueMs;
        EXPECT_EQ(loop->IdlePending(), c.pending) << c.dueMs;
    }
}

TEST_F(CMacMainLoopTest, DueTimersExpireFromTheIdleTimer) {
    testsupport::FakeClock clock;
    ExpiryCounter owner;
    LTimer timer(&owner);
    timer.StartOnce(30, 0);
    clock.AdvanceMs(20);
    RunLoopOnce();
    EXPECT_EQ(owner.expired, 0);
    // 20 + 10 ms reaches the due time exactly, and that already counts as expired.
    clock.AdvanceMs(10);
    RunLoopOnce();
    EXPECT_EQ(owner.expired, 1);
    EXPECT_LT(loop->IdleTimerDelay(), 0);  // nothing left: parked
}

TEST_F(CMacMainLoopTest, EachIdlePassEndsWithACursorUpdateUnlessSuppressed) {
    testsupport::FakeClock clock;
    // Static, so that the lambda below can use it without a capture; cleared because it outlives
    // one run of the test.
    static std::vector<CLPoint> seen;
    seen.clear();
    CMacMainLoop::SetCursorUpdate([](const CLPoint& p) { seen.push_back(p); });
    screens.Backend().SetMouseLocation({100.5, 200.4});
    LTimer timer(&root);
    timer.StartOnce(0, 0);
    RunLoopOnce();
    ASSERT_EQ(seen.size(), 1u);
    // Rounded to the nearest whole point: 100.5 becomes 101 and 200.4 becomes 200.
    EXPECT_EQ(seen[0], (CLPoint{101, 200}));
    EXPECT_EQ(loop->MouseLocation(), (CLPoint{101, 200}));

    CMacMainLoop::SuppressCursorUpdates(true);
    // Causes another idle pass; the unchanged count shows that its cursor update was held back.
    timer.StartOnce(0, 0);
    RunLoopOnce();
    EXPECT_EQ(seen.size(), 1u);
    // The setting belongs to the class and not to this loop, so it has to be undone here.
    CMacMainLoop::SuppressCursorUpdates(false);

    // Not while the loop tracks the mouse (menus, live resize).
    timer.StartOnce(0, 0);
    plat::RunLoop::Main()->RunInMode(plat::kEventTrackingRunLoopMode, 0, false);
    EXPECT_EQ(seen.size(), 1u);
    CMacMainLoop::SetCursorUpdate(nullptr);
}

TEST_F(CMacMainLoopTest, ModalWindowGetsASessionUntilHidden) {
    Frame frame(&root);
    LWindow dialog(&frame, LWindow::kModal, CMacWindowKindH(new CMacWinKind(8)));
    mgr.Show(&dialog);
    plat::Application* app = plat::Application::Shared();
    // Gives the modal step an event to take; the empty queue below shows that it was taken.
    app->PostEvent(HeadlessBackend::KeyEvent(EventType::kKeyUp, nullptr, "a", 0), false);
    loop->RunModalStep();
    EXPECT_EQ(app->ModalWindow(), dialog.NativeWindow());
    EXPECT_EQ(app->QueuedEventCount(), 0u);
    mgr.Hide(&dialog);
    EXPECT_EQ(app->ModalWindow(), nullptr);
}

TEST_F(CMacMainLoopTest, TimersBehindTheFrontModalWindowWait) {
    testsupport::FakeClock clock;
    ExpiryCounter owner;
    Frame frame(&root);
    LWindow dialog(&frame, LWindow::kModal, CMacWindowKindH(new CMacWinKind(8)));
    mgr.Show(&dialog);
    loop->SetActive(true);
    LTimer timer(&owner);
    timer.StartOnce(0, 3);  // held while another chain's dialog is in front
    RunLoopOnce();
    EXPECT_EQ(owner.expired, 0);
    mgr.Hide(&dialog);
    // The clock has not moved since the first pass, so hiding the dialog is what lets the timer
    // expire.
    RunLoopOnce();
    EXPECT_EQ(owner.expired, 1);
}

TEST_F(CMacMainLoopTest, ReentrantUpdateCycleSendsOneDeferred) {
    // The handler asks for another update from inside the first one. That inner call must not send
    // a second message, while the later outer call must send one again.
    root.onDeferred = [] { plat::Application::Shared()->UpdateWindows(); };
    plat::Application::Shared()->UpdateWindows();
    EXPECT_EQ(root.Count("CMainLoopBase_Deferred"), 1);
    plat::Application::Shared()->UpdateWindows();
    EXPECT_EQ(root.Count("CMainLoopBase_Deferred"), 2);
}

TEST_F(CMacMainLoopTest, MenusSeeKeyDownsBeforeTheKeyWindow) {
    struct KeyView : plat::View {
        KeyView() : plat::View({0, 0, 1, 1}) {}
        std::string keys;
        void KeyDown(const plat::Event& e) override { keys += e.characters; }
    };
    Frame frame(&root);
    LWindow window(&frame, 1, CMacWindowKindH(new CMacWinKind(6)));
    plat::Ref<KeyView> view = plat::Adopt(new KeyView);
    window.NativeWindow()->SetContentView(view.get());
    mgr.Show(&window);
    // Claims key events that have Command held. A claimed key must not reach the window, so the
    // view sees "a" but not "q".
    MMainMenu::SetLookup([](const plat::Event& e) { return (e.modifierFlags & plat::kCommandKeyMask) != 0; });
    plat::Application* app = plat::Application::Shared();
    app->SendEvent(HeadlessBackend::KeyEvent(EventType::kKeyDown, window.NativeWindow(), "q", 12,
                                             plat::kCommandKeyMask));
    app->SendEvent(HeadlessBackend::KeyEvent(EventType::kKeyDown, window.NativeWindow(), "a", 0));
    MMainMenu::SetLookup(nullptr);
    EXPECT_EQ(view->keys, "a");
}

}  // namespace
