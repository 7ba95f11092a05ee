#pragma once

#include <string>

namespace testsupport {

// Waits until the window manager on the display manages windows: it named its supporting window
// on the root and took up a probe window mapped here (set its WM_STATE). Whether it did before the
// seconds passed. A map made while a manager is still starting can sit unread in its queue until
// some other event reaches it, so the probe is moved now and then meanwhile; once the manager has
// taken the probe, the windows mapped after it are taken up at once.
bool WaitForWindowManager(const std::string& display, double seconds);

}  // namespace testsupport
