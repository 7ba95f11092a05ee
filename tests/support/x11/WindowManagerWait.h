#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Waits until the window manager on the display manages windows: it named its supporting window
// on the root and took up a probe window mapped here (set its WM_STATE). Whether it did before the
// seconds passed. A map made while a manager is still starting can sit unread in its queue until
// some other event reaches it, so the probe is moved now and then meanwhile; once the manager has
// taken the probe, the windows mapped after it are taken up at once.
bool WaitForWindowManager(const std::string& display, double seconds);

// The windows the window manager on the display lists as its clients (_NET_CLIENT_LIST); none
// without a manager. A manager may list windows of its own all along.
std::vector<unsigned long> WindowManagerClients(const std::string& display);

// Waits until the window manager on the display lists no client but those in kept (taken before a
// connection made its windows), as after that connection closed. A new connection gets the resource
// IDs of the last one that closed, so its first window gets the ID of a window just gone; a manager
// still busy with that one would frame, move or resize the new one in its place. Whether it let go
// before the seconds passed; true at once when no manager runs.
bool WaitUntilWindowManagerLetGo(const std::string& display, const std::vector<unsigned long>& kept,
                                 double seconds);

}  // namespace testsupport
