#include "Orbilume/CSources/Engine/COutRenderWin.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "Common/Mac/CRunLoopTimer.h"
#include "Common/Mach/CMachObjCLocalPool.h"
#include "Common/OpenGL/CDisplayLinkClock.h"
#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/Mac/GetEventTimeMs.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/StartupTrace.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/QuitTrace.h"
#include "Platform/Video/HostTime.h"

namespace {

constexpr uint32_t kMaxOutputSide = 16384;

plat::Window* NativeOf(LFrame* window) {
    return window && window->Window() ? window->Window()->NativeWindow() : nullptr;
}

bool AdaptiveSleepPreference() {
    const CAppPrefs* prefs = CAppPrefs::Get();
    const CRecord* root = prefs ? prefs->Root() : nullptr;
    return root && root->GetBool(CAppPrefs::kPrefAdjUpdRate);
}

}  // namespace

void COutRenderWin::Surface::SetGeometry(const CLRect& windowRect, const CRgn& visible) {
    fOwner->fContext->SetPlace(windowRect, visible);
    fOwner->fEmpty.store(windowRect.IsEmpty());
    // The window shows the next frame drawn in full.
    if (fOwner->fEngine) fOwner->fEngine->Invalidate();
}

COutRenderWin::COutRenderWin(LFrame* window, CMixEngine* engine) : LFrame(window, window), fEngine(engine) {
    PLAT_DCHECK_MAIN_THREAD();
    const SOpenGLOp op{0, 0, 1};
    fContext = std::make_unique<COpenGLContext_Cca>(NativeOf(window), &op);
    fView = new COpenGLView(this, &fSurface);
    fView->SetBounds({0, 0, Bounds().Width(), Bounds().Height()});
    if (!fThread.Start(&ThreadBody, this, 0)) fLoop.Stop();  // no thread: arming does nothing
    // Layers added while this pane renders are built off the main thread and swapped in at a frame.
    if (fEngine) {
        fEngine->AttachRenderThread();
        fEngine->AddRenderStopper(this, &AskToStop);
    }
    fStepTimer = std::make_unique<CRunLoopTimer>(&fLoop, this, &StepCallback);
    fClock = std::make_unique<CDisplayLinkClock>();
    fAdaptiveSleep.store(AdaptiveSleepPreference());
    if (CAppPrefs* prefs = CAppPrefs::Get())
        fPrefsObserver = LCallbackConnection(prefs->Observers(), this, &PrefsObserver);
    UpdateShown();
}

void COutRenderWin::PrefsObserver(void* self, const SRecordEvent*) {
    static_cast<COutRenderWin*>(self)->fAdaptiveSleep.store(AdaptiveSleepPreference());
}

void COutRenderWin::AskToStop(void* self) {
    auto* pane = static_cast<COutRenderWin*>(self);
    pane->fClock->Close();  // a step waiting for the refresh returns at once
    pane->fClosing.store(true);
    if (pane->fEngine) pane->fEngine->Resting().Wake();  // and a resting one
    pane->fLoop.RequestStop();
}

COutRenderWin::~COutRenderWin() {
    PLAT_DCHECK_MAIN_THREAD();
    fPrefsObserver.Disconnect();
    AskToStop(this);
    fLoop.Stop();
    fThread.Join();
    plat::QuitTrace::Mark("output-thread-joined");
    if (fEngine) {
        fEngine->RemoveRenderStopper(this);
        fEngine->DetachRenderThread();
    }
    delete fView;
    fView = nullptr;
    fContext.reset();
    plat::QuitTrace::Mark("output-context-released");
    fClock.reset();
    fStepTimer.reset();
    fResizeTimer.Stop();
}

void COutRenderWin::ThreadBody(void* self) {
    CMachObjCLocalPool pool;
    static_cast<COutRenderWin*>(self)->fLoop.Run();
}

LMessage COutRenderWin::Handle(const LMessage& msg) {
    if (msg.Is(LTimer_Expire) && msg.sender == &fResizeTimer) {
        Resize();
        return LMessage();
    }
    // The view drew (an expose): the window gets a whole frame again.
    if (msg.Is(COpenGLView_Update) && msg.sender == fView && fEngine) fEngine->Invalidate();
    return LFrame::Handle(msg);
}

void COutRenderWin::UpdateShown() {
    fShown.store((State() & (kShown | kChainShown)) == (kShown | kChainShown));
}

void COutRenderWin::StateChanged(uint32_t op) {
    LFrame::StateChanged(op);
    UpdateShown();
    // A resting step sees the new state: hidden, its loop ends; shown, it draws.
    if (fEngine) fEngine->Resting().Wake();
    if ((op == kShow || op == kChainShow) && fShown.load()) {
        // Shown before its first size came: sized now, so the first frame has its surface at once.
        if (!fSized) {
            fResizeTimer.Stop();
            Resize();
        }
        fAdaptiveSleep.store(AdaptiveSleepPreference());
        fRunning.store(true);
        fStepTimer->FireAfter(0);
    }
}

void COutRenderWin::BoundsChanged(const CLRect& old) {
    LFrame::BoundsChanged(old);
    // The first size is what the first frame waits for: it follows at the loop's next pass.
    fResizeTimer.StartOnce(fSized ? kResizeDelayMs : 0, 0);
}

void COutRenderWin::Resize() {
    PLAT_DCHECK_MAIN_THREAD();
    fSized = true;
    const CLRect b = Bounds();
    const uint32_t w = static_cast<uint32_t>(std::clamp<int32_t>(b.Width(), 1, kMaxOutputSide));
    const uint32_t h = static_cast<uint32_t>(std::clamp<int32_t>(b.Height(), 1, kMaxOutputSide));
    fView->SetBounds({0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)});
    if (fEngine) fEngine->SetOutputSize(w, h);
}

void COutRenderWin::StepCallback(void* self) {
    static_cast<COutRenderWin*>(self)->Step();
}

void COutRenderWin::Step() {
    StartupTrace::Mark("render-step");
    if (!fShown.load() || !fContext->valid()) {
        fPacer.Stop();
        fClock->Stop();
        fRested = false;
        fRunning.store(false);
        return;
    }
    if (fEmpty.load()) {
        fPacer.Stop();
        fClock->Stop();
        fRested = false;
        fStepTimer->FireAfter(kEmptyRetryMs);
        return;
    }
    StartupTrace::Mark("render-surface");
    const uint64_t now = plat::HostTimeNow();
    const bool starting = !fPacer.Started();
    if (starting) {
        fClock->Start();
        fPacer.Start(fClock->rate(), plat::kHostTimeFrequency, now);
        fPacingFps.store(fPacer.Fps());
        if (!std::exchange(fRested, false)) fStarts.fetch_add(1);
    } else {
        const uint32_t wait = fPacer.Elapse(now, fAdaptiveSleep.load(std::memory_order_relaxed));
        if (wait > 0) usleep(wait * 100);
    }
    const uint64_t t0 = plat::HostTimeNow();
    // A frame the engine left as it was is not presented again.
    const bool swapped = std::exchange(fDrawn, false);
    if (swapped) {
        COpenGLScope_Cca scope(*fContext);
        fContext->Swap();
        if (fFrames.load() > 0) StartupTrace::Mark("first-frame");
        if (fEngine && fEngine->DrewLayers()) StartupTrace::Mark("layers-shown");
    }
    const uint64_t t1 = plat::HostTimeNow();
    // Outside every GL scope: holding the GL lock here would stall the other outputs. The first
    // frame after a start is rendered at once and presented by the next step.
    if (!starting) {
        if (fClock->hasLink())
            (void)fClock->WaitForVSync();
        else if (!swapped && fFrames.load() > 0)
            usleep(1000000 / fPacer.Fps());  // nothing swapped, so nothing paced this step
    }
    const uint64_t t2 = plat::HostTimeNow();
    const int32_t lag = fPacer.Finish(t0, t1, t2, static_cast<uint32_t>(GetEventTimeMs()));
    StartupTrace::Mark("render-vsync");
    fLastLag.store(lag);
    // Read before the frame: a wake during it ends the rest that follows at once.
    const uint32_t wakes = fEngine ? fEngine->Resting().WakeCount() : 0;
    fDrawn = !fEngine || fEngine->RenderFrame(*fContext, CMixEngine::SFrameRequest{lag, true});
    StartupTrace::Mark("first-render");
    fFrames.fetch_add(1);
    // The shown state and closing are set before their wakes: seen here, or the wake ends the rest.
    if (!fDrawn && fEngine && fEngine->Resting().MayRest() && fShown.load() && !fClosing.load()) {
        // Nothing to draw until something changes: no refresh to wait for, no frame to ask for.
        // The next step starts the pacing afresh and renders at once.
        fPacer.Stop();
        fClock->Stop();
        fRested = true;
        (void)fEngine->Resting().Rest(wakes);
    }
    fStepTimer->FireAfter(0);
}
