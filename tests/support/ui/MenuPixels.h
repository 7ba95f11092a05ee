#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/MenuTracker.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Geometry.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/DrawContext.h"

namespace testsupport {

// The lowest luminance (0 black .. 255 white) of the pixels in a rectangle of a context: how dark its
// darkest ink is.
inline int DarkestIn(plat::DrawContext* ctx, const plat::Rect& r) {
    int darkest = 255;
    for (int32_t y = int32_t(r.y); y < int32_t(r.y + r.height); ++y)
        for (int32_t x = int32_t(r.x); x < int32_t(r.x + r.width); ++x) {
            const uint32_t p = ctx->PixelAt(x, y);
            const int lum = int(((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) / 100;
            if (lum < darkest) darkest = lum;
        }
    return darkest;
}

// Runs a function once from the run loop after a delay, in every mode (inside nested loops too).
class RunLater {
public:
    // With when, fn waits past the delay until when() holds (polled every 50 ms; 30 s hang guard).
    RunLater(double seconds, std::function<void()> fn, std::function<bool()> when = {})
        : fFn(std::move(fn)), fWhen(std::move(when)), fGiveUp(plat::ClockNow() + seconds + 30) {
        fTimer = plat::RunLoopTimer::Create(plat::ClockNow() + seconds, fWhen ? 0.05 : 0, &Fire, this);
        if (!plat::RunLoop::Main()->AddTimer(fTimer.get(), plat::kRunLoopCommonModes))
            ADD_FAILURE() << "timer not added";
    }
    ~RunLater() { fTimer->Invalidate(); }
    RunLater(const RunLater&) = delete;
    RunLater& operator=(const RunLater&) = delete;
    bool Ran() const { return fRan; }

private:
    static void Fire(plat::RunLoopTimer* timer, void* self) {
        auto* me = static_cast<RunLater*>(self);
        if (me->fRan || (me->fWhen && !me->fWhen() && plat::ClockNow() < me->fGiveUp)) return;
        me->fRan = true;
        timer->Invalidate();
        me->fFn();
    }
    std::function<void()> fFn;
    std::function<bool()> fWhen;
    double fGiveUp;
    plat::Ref<plat::RunLoopTimer> fTimer;
    bool fRan = false;
};

// RunLater's `when` for a step that acts in a menu: the menu at that depth (0 the outermost) is on
// screen. A loaded machine may take seconds to open it after the click.
inline std::function<bool()> MenuOpen(int32_t depth = 0) {
    return [depth] { return plat::MenuTracker::OpenWindow(depth) != nullptr; };
}

// RunLater's `when` for a step that acts in a modal window: one is up.
inline std::function<bool()> ModalUp() {
    return [] { return plat::Application::Shared()->ModalWindow() != nullptr; };
}

}  // namespace testsupport
