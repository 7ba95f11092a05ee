#pragma once

#include <functional>

#include "Lib3/LSources/CoreData/LHandler.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "tests/support/loops/EventLoopWait.h"

namespace testsupport {

// Delivers the framework timers that are due now, as the main loop's idle pass does.
inline void FireDueTimers() {
    for (LMessage m = LTimer::NextExpired(LTimer::Now(), nullptr, nullptr, true); !m.IsEmpty();
         m = LTimer::NextExpired(LTimer::Now(), nullptr, nullptr, true))
        LHandler::Dispatch(m);
}

// Sends the application's events and delivers the due timers until done() holds or the seconds
// pass; whether done() holds at the end.
inline bool SendEventsAndTimersUntil(double seconds, const std::function<bool()>& done) {
    return SendEventsUntil(seconds, done, &FireDueTimers);
}

}  // namespace testsupport
