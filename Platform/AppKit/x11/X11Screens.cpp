/*
 * Asks the X server for its monitors and turns them into the application's screen list.
 * QueryMonitors goes from the most detailed source to the plainest and leaves a rate it cannot
 * learn at 0. ScreensFromMonitors, which needs no server, then orders and numbers the monitors and
 * replaces such rates.
 */
#include "Platform/AppKit/x11/X11Screens.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>

namespace plat::x11 {

namespace {

bool SaneRate(double rate) {
    // NaN fails both comparisons and so counts as unknown.
    return rate > 0 && rate < 1000;
}

}  // namespace

double UnreportedRefreshRate() {
    const char* text = std::getenv("ORBILUME_UNREPORTED_REFRESH_HZ");
    if (!text || !*text) return 60;
    char* end = nullptr;
    const double rate = std::strtod(text, &end);
    // The whole text must be a number: "75" gives 75, while "75Hz" stops before the end and gives
    // 60, as does "0.5".
    return *end == '\0' && rate >= 1 && SaneRate(rate) ? rate : 60;
}

std::vector<Screen> ScreensFromMonitors(const std::vector<MonitorInfo>& monitors, const Rect& workArea,
                                        double unreportedRate) {
    std::vector<const MonitorInfo*> order;
    for (const MonitorInfo& m : monitors)
        if (!m.frame.IsEmpty()) order.push_back(&m);
    // Stable, so monitors with the same primary flag keep the server's order.
    std::stable_partition(order.begin(), order.end(), [](const MonitorInfo* m) { return m->primary; });
    std::vector<Screen> screens;
    for (const MonitorInfo* m : order) {
        Screen s;
        // Counts the screens kept so far, so dropped monitors leave no gap in the numbers.
        s.displayId = uint32_t(screens.size() + 1);
        s.frame = m->frame;
        // With a frame of 1920 by 1080 at the origin and a work area that starts at y 30, the
        // visible frame starts at y 30 as well.
        const Rect inside = workArea.Intersection(m->frame);
        s.visibleFrame = inside.IsEmpty() ? m->frame : inside;
        s.refreshRate = SaneRate(m->refreshRate) ? m->refreshRate : unreportedRate;
        screens.push_back(s);
    }
    return screens;
}

namespace {

// The rate of the mode a monitor's first output shows.
double RefreshOf(::Display* d, XRRScreenResources* res, RROutput output) {
    if (!res) return 0;
    double rate = 0;
    XRROutputInfo* out = XRRGetOutputInfo(d, res, output);
    // An output without a CRTC shows nothing, and its rate stays 0.
    if (out && out->crtc) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, out->crtc)) {
            for (int i = 0; i < res->nmode; ++i) {
                const XRRModeInfo& mode = res->modes[i];
                // Pixels per second over pixels per full frame, blanking included: 148500000 /
                // (2200 * 1125) = 60. Modes with a zero total are skipped, as they would divide by
                // zero.
                if (mode.id == crtc->mode && mode.hTotal && mode.vTotal)
                    rate = double(mode.dotClock) / (double(mode.hTotal) * double(mode.vTotal));
            }
            XRRFreeCrtcInfo(crtc);
        }
    }
    if (out) XRRFreeOutputInfo(out);
    return rate;
}

}  // namespace

std::vector<MonitorInfo> QueryMonitors(::Display* d) {
    std::vector<MonitorInfo> list;
    const ::Window root = DefaultRootWindow(d);
    int opcode = 0, event = 0, error = 0, major = 0, minor = 0;
    // Asked through Xlib first: libXrandr keeps a record of a display without RandR.
    if (XQueryExtension(d, "RANDR", &opcode, &event, &error) && XRRQueryExtension(d, &event, &error) &&
        XRRQueryVersion(d, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
        int n = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(d, root, True, &n);
        // The Current variant returns what the server already knows, without a new probe of the
        // outputs.
        XRRScreenResources* res = n > 0 ? XRRGetScreenResourcesCurrent(d, root) : nullptr;
        for (int i = 0; i < n; ++i) {
            MonitorInfo m;
            m.frame = {double(monitors[i].x), double(monitors[i].y), double(monitors[i].width),
                       double(monitors[i].height)};
            m.primary = monitors[i].primary;
            // A monitor may have no output; its rate then stays 0.
            if (monitors[i].noutput > 0) m.refreshRate = RefreshOf(d, res, monitors[i].outputs[0]);
            list.push_back(m);
        }
        if (res) XRRFreeScreenResources(res);
        if (monitors) XRRFreeMonitors(monitors);
        // An empty answer falls through to Xinerama, and from there to the root window, so the
        // list returned is never empty.
        if (!list.empty()) return list;
    }
    if (XineramaQueryExtension(d, &event, &error) && XineramaIsActive(d)) {
        int n = 0;
        XineramaScreenInfo* heads = XineramaQueryScreens(d, &n);
        // Xinerama gives neither a primary nor a rate: the first head is taken as primary, and 0
        // stands for unknown.
        for (int i = 0; i < n; ++i)
            list.push_back({{double(heads[i].x_org), double(heads[i].y_org), double(heads[i].width),
                             double(heads[i].height)},
                            i == 0,
                            0});
        if (heads) XFree(heads);
        if (!list.empty()) return list;
    }
    const int s = DefaultScreen(d);
    list.push_back({{0, 0, double(DisplayWidth(d, s)), double(DisplayHeight(d, s))}, true, 0});
    return list;
}

}  // namespace plat::x11
