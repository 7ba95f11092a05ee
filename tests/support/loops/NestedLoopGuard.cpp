/*
 * Ends a nested event loop that outlasts its time by means of a timer on the main run loop. The
 * callback notes that it fired, posts an Escape key press and asks the application to terminate.
 */
#include "tests/support/loops/NestedLoopGuard.h"

#include <gtest/gtest.h>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Event.h"
#include "Platform/Foundation/Clock.h"

namespace testsupport {

NestedLoopGuard::NestedLoopGuard(double seconds) {
    fTimer = plat::RunLoopTimer::Create(plat::ClockNow() + seconds, 0.5, &Fire, this);
    // The common modes include the tracking and modal ones, where a timer in the default mode
    // alone would stay silent.
    if (!plat::RunLoop::Main()->AddTimer(fTimer.get(), plat::kRunLoopCommonModes))
        ADD_FAILURE() << "guard timer not added";
}

NestedLoopGuard::~NestedLoopGuard() {
    // The timer holds a bare pointer to this guard, so it must not fire after destruction.
    fTimer->Invalidate();
    // Takes back the request made in Fire, so that it does not reach later tests.
    if (fFired) plat::Application::Shared()->WithdrawTermination();
}

void NestedLoopGuard::Fire(plat::RunLoopTimer*, void* self) {
    static_cast<NestedLoopGuard*>(self)->fFired = true;
    plat::Event escape;
    escape.type = plat::EventType::kKeyDown;
    escape.characters = escape.charactersIgnoringModifiers = "\x1b";
    plat::Application::Shared()->PostEvent(escape, true);
    plat::Application::Shared()->Terminate();
}

}  // namespace testsupport
