/*
 * Turns the application's event loop from within a test, for a limited time or until the queue is
 * empty. Waits are cut into short slices so that the condition is looked at again even when no
 * event arrives.
 */
#include "tests/support/loops/EventLoopWait.h"

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Event.h"
#include "Platform/Foundation/Clock.h"

namespace testsupport {

bool TakeEventsUntil(double seconds, const std::function<bool()>& done, double slice) {
    plat::Application* app = plat::Application::Shared();
    const double until = plat::ClockNow() + seconds;
    while (plat::ClockNow() < until) {
        if (done()) return true;
        app->NextEvent(plat::kAnyEventMask, plat::ClockNow() + slice, plat::kRunLoopDefaultMode, true,
                       nullptr);
    }
    // Catches a condition that came true during the last wait, or a time limit of zero.
    return done();
}

bool SendEventsUntil(double seconds, const std::function<bool()>& done,
                     const std::function<void()>& between) {
    plat::Application* app = plat::Application::Shared();
    const double until = plat::ClockNow() + seconds;
    // The condition is tested before the clock and once more on return, so done() must bear
    // repeated calls.
    while (!done() && plat::ClockNow() < until) {
        plat::Event e;
        if (app->NextEvent(plat::kAnyEventMask, plat::ClockNow() + 0.02, plat::kRunLoopDefaultMode, true, &e))
            app->SendEvent(e);
        // Runs after waits that brought no event as well, so timers are delivered in a quiet loop.
        if (between) between();
    }
    return done();
}

// Events that a handler posts while this runs are sent too, since the loop ends only on an empty
// queue.
void SendQueuedEvents() {
    plat::Application* app = plat::Application::Shared();
    plat::Event e;
    while (app->NextEvent(plat::kAnyEventMask, 0, plat::kRunLoopDefaultMode, true, &e)) app->SendEvent(e);
}

}  // namespace testsupport
