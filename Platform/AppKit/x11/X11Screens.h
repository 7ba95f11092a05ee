#pragma once

#include <vector>

#include "Platform/AppKit/Screen.h"
#include "Platform/Foundation/Geometry.h"

typedef struct _XDisplay Display;

namespace plat::x11 {

// One monitor as the server describes it.
struct MonitorInfo {
    Rect frame;
    bool primary = false;
    double refreshRate = 0;  // 0: unknown
};

// The rate taken for a monitor whose server reports none (virtual servers: Xvfb, VNC): 60 Hz, or
// ORBILUME_UNREPORTED_REFRESH_HZ when it holds a rate of 1 to 999 Hz.
double UnreportedRefreshRate();

// Screens of a monitor list: the primary first (then in the server's order), numbered from 1; an
// unknown or absurd rate is `unreportedRate`; the visible frame is the frame within the work area (the
// frame when there is none or they do not meet). Monitors without area are dropped.
std::vector<Screen> ScreensFromMonitors(const std::vector<MonitorInfo>& monitors, const Rect& workArea,
                                        double unreportedRate = 60);

// The server's monitors: RandR 1.5 monitors, else Xinerama heads, else the root window.
std::vector<MonitorInfo> QueryMonitors(::Display* display);

}  // namespace plat::x11
