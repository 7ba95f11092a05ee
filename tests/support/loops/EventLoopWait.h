#pragma once

#include <functional>

namespace testsupport {

// Turns the application's event loop until done() holds or the seconds pass, taking its events
// without handing them on (the run loop's sources and the backend do their work meanwhile);
// whether done() held (once is enough). slice: the longest single wait for an event.
bool TakeEventsUntil(double seconds, const std::function<bool()>& done, double slice = 0.02);
// The same, handing each event to the application (windows and views answer it); after each wait,
// between() runs when given.
bool SendEventsUntil(double seconds, const std::function<bool()>& done,
                     const std::function<void()>& between = {});
// Hands on the events already queued, waiting for none.
void SendQueuedEvents();

}  // namespace testsupport
