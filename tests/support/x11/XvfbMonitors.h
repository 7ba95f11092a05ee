#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

// Splits an Xvfb's one screen into RandR monitors, as a desk of several displays shows them: the first
// monitor (primary) takes the server's output, the others stand alone. True when the server then lists
// exactly these monitors as active.
struct MonitorArea {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const MonitorArea& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};
inline std::ostream& operator<<(std::ostream& out, const MonitorArea& a) {
    return out << a.width << "x" << a.height << "+" << a.x << "+" << a.y;
}
bool SetXvfbMonitors(const std::string& display, const std::vector<MonitorArea>& monitors);

}  // namespace testsupport
