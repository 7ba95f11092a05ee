/*
 * Defines monitors M0, M1 and so on over a connection of its own, then asks the server for its
 * active monitors and compares their number with the list given.
 */
#include "tests/support/x11/XvfbMonitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace testsupport {

bool SetXvfbMonitors(const std::string& display, const std::vector<MonitorArea>& monitors) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const ::Window root = DefaultRootWindow(d);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
    bool ok = res && res->noutput > 0;
    for (size_t i = 0; ok && i < monitors.size(); ++i) {
        // Only the first monitor gets an output, so only it has room for one.
        XRRMonitorInfo* m = XRRAllocateMonitor(d, i == 0 ? 1 : 0);
        m->name = XInternAtom(d, ("M" + std::to_string(i)).c_str(), False);
        m->primary = i == 0;
        m->x = monitors[i].x;
        m->y = monitors[i].y;
        m->width = monitors[i].width;
        m->height = monitors[i].height;
        // Millimetres, at four pixels each: 1440 pixels become 360 mm.
        m->mwidth = monitors[i].width / 4;
        m->mheight = monitors[i].height / 4;
        if (i == 0) m->outputs[0] = res->outputs[0];
        XRRSetMonitor(d, root, m);
        XRRFreeMonitors(m);
    }
    int n = 0;
    // Has the server handle every change before the count.
    XSync(d, False);
    if (XRRMonitorInfo* list = XRRGetMonitors(d, root, True, &n)) XRRFreeMonitors(list);
    if (res) XRRFreeScreenResources(res);
    XCloseDisplay(d);
    return ok && n == int(monitors.size());
}

}  // namespace testsupport
