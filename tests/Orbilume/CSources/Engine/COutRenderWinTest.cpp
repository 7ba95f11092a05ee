#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CMacWindowMgr.h"
#include "Common/OpenGL/CDisplayLinkClock.h"
#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/CoreUI/LFrameSpec.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/COutRenderWin.h"
#include "Platform/Video/DisplayLink.h"
#include "tests/support/fakes/FakeClock.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/gl/FrameOutputProbe.h"
#include "tests/support/gl/OpenGLFixture.h"
#include "tests/support/loops/PollUntil.h"

namespace {

// The window's owner: swallows the frame requests a test window sends up.
struct Owner : LHandler {
    LMessage Handle(const LMessage& msg) override {
        for (const char* id : {"LPane_Defer", "LPane_ReqFocus", "LFrame_Place", "LFrame_Activate",
                               "LFrame_Deactivate", "LPane_ReqCapture", "COpenGLView_Update"})
            if (msg.Is(id)) return LMessage();
        return LHandler::Handle(msg);
    }
};

// An output pane in a headless window over an engine without layers, kept drawing every frame by a
// reader of every frame (a still engine rests, below); the display link ticks only when the test says
// so, at a nominal 1 Hz (so a missed tick would cost two seconds, not a frame).
class COutRenderWinTest : public OpenGLTest {
protected:
    void SetUp() override {
        OpenGLTest::SetUp();
        saved = plat::GetDisplayLinkSettings();
        plat::DisplayLinkSettings s;
        s.manualTicks = true;
        s.nominalPeriod = period;
        plat::SetDisplayLinkSettings(s);
        engine = std::make_unique<CMixEngine>(nullptr, nullptr);
        // A change that does not wake a resting thread shows as a frame that does not come.
        engine->Resting().SetBackstop(60000);
        everyFrame.Connect(*engine, IFrameOutput::Need::kEveryFrame);
        window = new LFrame(&owner, nullptr, LFrameSpec(1, CMacWindowKindH(new CMacWinKind(6)), nullptr));
        window->SetWindowFrame({100, 100, 420, 340});
        LHandler::Dispatch(LMessage(LWindow_Place, window->Window(), window));
        window->SetBounds({0, 0, 320, 240});
        out = new COutRenderWin(window, engine.get());
        out->SetBounds({0, 0, 320, 240});
        FireTimers(1000);  // the first size
    }
    void TearDown() override {
        delete window;  // the pane stops its thread first
        everyFrame.connection.Disconnect();
        engine.reset();
        plat::SetDisplayLinkSettings(saved);
        OpenGLTest::TearDown();
    }
    void FireTimers(int64_t advanceMs) {
        clock.AdvanceMs(advanceMs);
        for (LMessage m = LTimer::NextExpired(LTimer::Now(), nullptr, nullptr, true); !m.IsEmpty();
             m = LTimer::NextExpired(LTimer::Now(), nullptr, nullptr, true))
            LHandler::Dispatch(m);
    }
    // The render thread sits in the refresh wait: the next tick wakes it.
    bool Waiting() {
        return testsupport::PollUntil([&] { return out->Clock()->Waiters() == 1; });
    }
    // A (re)started loop renders its first frame without waiting for a refresh: it comes with no
    // tick, and the render thread is never seen in the wait before it (the waiter count is read
    // first: a wait after the first frame follows its count).
    bool FirstFrameOnceStarted(const std::function<void()>& start) {
        const uint32_t before = out->FrameCount();
        start();
        bool waited = false;
        const bool rendered = testsupport::PollUntil([&] {
            waited = out->Clock()->Waiters() > 0 && out->FrameCount() == before;
            return waited || out->FrameCount() == before + 1;
        });
        return rendered && !waited;
    }
    bool Show() {
        return FirstFrameOnceStarted([&] { window->ShowWindow(); });
    }
    bool TickAndRender() {
        const uint32_t before = out->FrameCount();
        if (!Waiting()) return false;
        if (!out->Clock()->link()->Tick()) return false;
        return testsupport::PollUntil([&] { return out->FrameCount() == before + 1; });
    }
    std::pair<uint32_t, uint32_t> OutputSize() const {
        uint32_t w = 0, h = 0;
        engine->FullOutputSize(w, h);
        return {w, h};
    }

    plat::VideoTime period{1, 1, 0};
    CAppPrefs prefs;
    plat::DisplayLinkSettings saved;
    testsupport::FakeClock clock;
    testsupport::HeadlessScreens screens;
    CMacWindowMgr mgr;
    Owner owner;
    std::unique_ptr<CMixEngine> engine;
    testsupport::FrameOutputProbe everyFrame;
    LFrame* window = nullptr;
    COutRenderWin* out = nullptr;
};

TEST_F(COutRenderWinTest, OneFramePerRefreshOnceShown) {
    ASSERT_TRUE(out->Context()->valid());
    EXPECT_FALSE(out->IsRunning());  // nothing renders before the window shows
    ASSERT_TRUE(Show());
    ASSERT_TRUE(out->IsRunning());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(TickAndRender()) << i;
    ASSERT_TRUE(Waiting());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(out->FrameCount(), 6u);
    EXPECT_EQ(out->StartCount(), 1u);
    EXPECT_EQ(out->PacingFps(), 1u);
    // At 1 Hz there is no skip to estimate: the lag stays 0.
    EXPECT_EQ(out->LastLag(), 0);
}

// The adjust-update-rate preference reaches a running pane as it is toggled, without a hide and show.
TEST_F(COutRenderWinTest, TheAdjustUpdateRatePreferenceTakesEffectAtOnce) {
    ASSERT_TRUE(Show());
    ASSERT_TRUE(TickAndRender());
    for (bool on : {true, false, true}) {
        (void)prefs.RootRef().SetBool(nullptr, CAppPrefs::kPrefAdjUpdRate, on);
        EXPECT_EQ(out->AdaptiveSleep(), on);
        ASSERT_TRUE(TickAndRender());
    }
}

// The render thread reads the shown state the main thread sets: hiding ends the loop after the step
// in flight, showing starts it again with fresh pacing. Under the tsan preset this is also the race
// check of that hand-over (the pane's own state word is the main thread's).
TEST_F(COutRenderWinTest, HidingStopsTheLoopAndShowingRestartsIt) {
    ASSERT_TRUE(Show());
    ASSERT_TRUE(TickAndRender());
    ASSERT_TRUE(Waiting());  // hide only once the next step is in its wait
    window->HideWindow();
    ASSERT_TRUE(TickAndRender());  // the step that was waiting finishes its frame
    ASSERT_TRUE(testsupport::PollUntil([&] { return !out->IsRunning(); }));
    const uint32_t frames = out->FrameCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(out->Clock()->Waiters(), 0);
    EXPECT_EQ(out->FrameCount(), frames);

    ASSERT_TRUE(Show());
    EXPECT_TRUE(out->IsRunning());
    ASSERT_TRUE(TickAndRender());
    EXPECT_EQ(out->StartCount(), 2u);
    // The pane alone hidden and shown again restarts as well.
    ASSERT_TRUE(Waiting());
    out->ChangeState(LPane::kHide);
    ASSERT_TRUE(TickAndRender());
    ASSERT_TRUE(testsupport::PollUntil([&] { return !out->IsRunning(); }));
    ASSERT_TRUE(FirstFrameOnceStarted([&] { out->ChangeState(LPane::kShow); }));
    ASSERT_TRUE(TickAndRender());
    EXPECT_EQ(out->StartCount(), 3u);
}

// At a quit's start the engine asks its render threads to stop, all at once: the step waiting for a
// refresh returns without a tick and no step follows, while the pane is still there (it joins later).
TEST_F(COutRenderWinTest, TheEnginesStopRequestEndsTheLoopBeforeThePaneGoes) {
    ASSERT_TRUE(Show());
    ASSERT_TRUE(TickAndRender());
    ASSERT_TRUE(Waiting());
    engine->AskRenderThreadsToStop();
    ASSERT_TRUE(testsupport::PollUntil([&] { return out->Clock()->Waiters() == 0; }));
    ASSERT_TRUE(testsupport::PollUntil([&] { return out->FrameCount() == 3u; }));  // the step's frame
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(out->Clock()->Waiters(), 0);
    EXPECT_EQ(out->FrameCount(), 3u);
}

// A view without a place (hidden inside a shown pane) keeps the loop polling without presenting or
// rendering; once it has a place again the pacing starts afresh.
TEST_F(COutRenderWinTest, AnEmptyPlaceKeepsTheLoopWithoutFrames) {
    ASSERT_TRUE(Show());
    ASSERT_TRUE(TickAndRender());
    ASSERT_TRUE(Waiting());  // hide only once the next step is in its wait
    out->View()->ChangeState(LPane::kHide);
    ASSERT_TRUE(TickAndRender());  // the step in flight
    const uint32_t frames = out->FrameCount();
    for (int i = 0; i < 5; ++i) {
        clock.AdvanceMs(20);  // the polls run on the (fake) clock
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(out->FrameCount(), frames);
    EXPECT_EQ(out->Clock()->Waiters(), 0);
    EXPECT_TRUE(out->IsRunning());
    ASSERT_TRUE(FirstFrameOnceStarted([&] {
        out->View()->ChangeState(LPane::kShow);
        clock.AdvanceMs(20);
    }));
    ASSERT_TRUE(TickAndRender());
    EXPECT_EQ(out->StartCount(), 2u);
}

TEST_F(COutRenderWinTest, ABurstOfResizesChangesTheOutputOnce) {
    EXPECT_EQ(OutputSize(), std::make_pair(320u, 240u));
    for (int i = 1; i <= 5; ++i) {
        out->SetBounds({0, 0, 320 + 10 * i, 240 + 10 * i});
        FireTimers(150);
        EXPECT_EQ(OutputSize(), std::make_pair(320u, 240u)) << i;
    }
    FireTimers(49);
    EXPECT_EQ(OutputSize(), std::make_pair(320u, 240u));
    FireTimers(1);
    EXPECT_EQ(OutputSize(), std::make_pair(370u, 290u));
    EXPECT_EQ(out->View()->Bounds(), (CLRect{0, 0, 370, 290}));
    // An empty pane still asks for one pixel.
    out->SetBounds({0, 0, 0, 0});
    FireTimers(200);
    EXPECT_EQ(OutputSize(), std::make_pair(1u, 1u));
}

// A pane's first size does not wait out the resize delay: it comes at the loop's next pass, or at
// once when the pane is shown first; later sizes wait for the quiet period.
TEST_F(COutRenderWinTest, TheFirstSizeComesWithoutTheDelay) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        CMixEngine second(nullptr, nullptr);
        auto* pane = new COutRenderWin(window, &second);
        pane->SetBounds({0, 0, 200, 100});
        uint32_t w = 0, h = 0;
        if (shown) {
            window->ShowWindow();
            EXPECT_TRUE(pane->IsRunning());
        } else {
            FireTimers(0);
        }
        second.FullOutputSize(w, h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(200u, 100u));
        EXPECT_EQ(pane->View()->Bounds(), (CLRect{0, 0, 200, 100}));
        pane->SetBounds({0, 0, 210, 110});
        FireTimers(COutRenderWin::kResizeDelayMs - 1);
        second.FullOutputSize(w, h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(200u, 100u));
        FireTimers(1);
        second.FullOutputSize(w, h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(210u, 110u));
        delete pane;  // stops its thread before the engine goes
        window->HideWindow();
    }
}

// A still engine rests: once a frame is skipped the render thread waits for no refresh, the display
// link stops ticking, and anything that may change the picture wakes it to draw at once (no tick);
// hidden or closed while resting, the loop ends.
TEST_F(COutRenderWinTest, AStillEngineRestsUntilSomethingChanges) {
    everyFrame.connection.Disconnect();
    ASSERT_TRUE(Show());
    // Resting anew: ticks while the thread waits for a refresh, until it rests with the link stopped.
    uint32_t rests = 0;
    const auto restsAgain = [&] {
        const bool rested = testsupport::PollUntil([&] {
            if (out->Clock()->Waiters() == 1) (void)out->Clock()->link()->Tick();
            return engine->Resting().Rests() > rests && engine->Resting().MayRest() &&
                   !out->Clock()->link()->IsRunning();
        });
        rests = engine->Resting().Rests();
        return rested;
    };
    ASSERT_TRUE(restsAgain());
    const uint32_t frames = out->FrameCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(out->FrameCount(), frames);
    EXPECT_EQ(out->Clock()->Waiters(), 0);
    EXPECT_EQ(engine->Resting().Rests(), rests);

    // Each way the picture may change wakes it, and the step comes without a tick: a change, a value
    // written (the engine's signal), a capture queued, a reader of every frame connected.
    const struct {
        const char* name;
        std::function<void()> wake;
    } wakes[] = {
        {"a change", [&] { engine->Invalidate(); }},
        {"a value written", [&] { engine->Signal(); }},
        {"a mix capture", [&] { engine->RequestMixCapture(out->Context()); }},
        {"an output", [&] { everyFrame.Connect(*engine, IFrameOutput::Need::kEveryFrame); }},
    };
    for (const auto& w : wakes) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(FirstFrameOnceStarted(w.wake));
        everyFrame.connection.Disconnect();
        ASSERT_TRUE(restsAgain());
        EXPECT_EQ(engine->QueuedCaptures(), 0u);
    }
    // A rest is not a restart of the pacing.
    EXPECT_EQ(out->StartCount(), 1u);

    // Hidden while resting: the loop ends; shown, it draws and rests again. The hide empties the
    // pane's place before it clears the shown state: a step woken in between waits out the empty
    // place's retry on the process clock, so that clock moves here as time would.
    window->HideWindow();
    ASSERT_TRUE(testsupport::PollUntil([&] {
        clock.Advance(COutRenderWin::kEmptyRetryMs / 1000);
        return !out->IsRunning();
    }));
    ASSERT_TRUE(Show());
    ASSERT_TRUE(restsAgain());
    // TearDown closes the pane while its thread rests.
}

// With a reader of the kept mix every frame (the LED output) the render thread keeps its pace.
TEST_F(COutRenderWinTest, AReaderOfEveryKeptMixKeepsThePace) {
    everyFrame.connection.Disconnect();
    testsupport::FrameOutputProbe led;
    led.Connect(*engine, IFrameOutput::Need::kKeptMix);
    ASSERT_TRUE(Show());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(TickAndRender()) << i;
    EXPECT_EQ(engine->Resting().Rests(), 0u);
    EXPECT_GE(led.kept.load(), 4u);
    window->HideWindow();
    ASSERT_TRUE(TickAndRender());
    ASSERT_TRUE(testsupport::PollUntil([&] { return !out->IsRunning(); }));
}

// A display whose refresh period is indefinite is paced at 60 Hz.
class COutRenderWinIndefiniteTest : public COutRenderWinTest {
protected:
    void SetUp() override {
        period = {1, 60, plat::kVideoTimeIsIndefinite};
        COutRenderWinTest::SetUp();
    }
};

TEST_F(COutRenderWinIndefiniteTest, RunsAtSixty) {
    ASSERT_TRUE(Show());
    ASSERT_TRUE(TickAndRender());
    EXPECT_EQ(out->PacingFps(), 60u);
}

}  // namespace
