/*
 * Turns XInput 2 pointer events into core X events or precise scrolls, and takes and releases the
 * pointer through the protocol the server allows. The constructor settles this once: fOpcode stays
 * -1 without XInput 2.2, and the other entry points read it through Available(). Scroll axes go
 * from the device classes into fValuators at start and again on a device change. Convert feeds it
 * the valuators of a motion event and decides between a scroll, a core motion and nothing.
 */
#include "Platform/AppKit/x11/X11Pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace plat::x11 {

X11Pointer::X11Pointer(::Display* display) : fDisplay(display) {
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 2;
    // XIQueryVersion overwrites major and minor with what the server answers, so a server that
    // stops at 2.1 is turned away here as well. The early return leaves fOpcode at -1.
    if (!XQueryExtension(fDisplay, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(fDisplay, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        std::fprintf(stderr,
                     "orbilume: the X server has no XInput 2.2; core pointer events, line wheel steps\n");
        return;
    }
    fOpcode = opcode;
    LoadDevices();
}

void X11Pointer::Classes(int device, void* classes, int count) {
    // Each entry points to a class record that starts with a common header; its type tells which
    // structure the rest is, so the cast below is only good after the check for XIScrollClass.
    auto** list = static_cast<XIAnyClassInfo**>(classes);
    std::vector<X11ScrollValuators::Axis> axes;
    for (int i = 0; i < count; ++i) {
        if (list[i]->type != XIScrollClass) continue;
        const auto* s = reinterpret_cast<const XIScrollClassInfo*>(list[i]);
        axes.push_back({s->number, s->scroll_type == XIScrollTypeHorizontal, s->increment});
    }
    // Replaces the axes known for this device, also when no scroll class was found: after a switch
    // to a device without a wheel the old axes must not linger.
    fValuators.SetAxes(device, axes);
}

void X11Pointer::LoadDevices() {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(fDisplay, XIAllMasterDevices, &count);
    for (int i = 0; devices && i < count; ++i)
        if (devices[i].use == XIMasterPointer)
            Classes(devices[i].deviceid, devices[i].classes, devices[i].num_classes);
    if (devices) XIFreeDeviceInfo(devices);
}

namespace {

// Presses, releases, motion and crossings: what a window and a pop-up's grab take.
void SetPointerBits(unsigned char* bits) {
    XISetMask(bits, XI_ButtonPress);
    XISetMask(bits, XI_ButtonRelease);
    XISetMask(bits, XI_Motion);
    XISetMask(bits, XI_Enter);
    XISetMask(bits, XI_Leave);
}

}  // namespace

void X11Pointer::Select(unsigned long xwindow) {
    if (!Available()) return;
    // Sized for the highest XInput 2 event number and zeroed, as XISetMask only ever sets single
    // bits.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    SetPointerBits(bits);
    // A master pointer takes on the classes of the physical device in use. Without this event
    // Convert would go on measuring scrolls with the axes of the previous one.
    XISetMask(bits, XI_DeviceChanged);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(fDisplay, xwindow, &mask, 1);
}

int X11Pointer::Grab(unsigned long xwindow) {
    if (!Available()) {
        const unsigned mask =
            ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
        return XGrabPointer(fDisplay, xwindow, True, mask, GrabModeAsync, GrabModeAsync, None, None,
                            CurrentTime);
    }
    int device = 0;
    // The request needs one definite master device, not the XIAllMasterDevices that Select uses.
    // Without a client pointer the answer is a failure status, and fGrabbed stays as it was.
    if (!XIGetClientPointer(fDisplay, None, &device)) return GrabNotViewable;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    SetPointerBits(bits);
    XIEventMask mask{device, int(sizeof(bits)), bits};
    // Owner events are True: while the grab lasts, events over this client's own windows still
    // arrive at those windows, and the others go to the grabbing one.
    const int status = XIGrabDevice(fDisplay, device, xwindow, CurrentTime, None, XIGrabModeAsync,
                                    XIGrabModeAsync, True, &mask);
    if (status == GrabSuccess) fGrabbed = device;
    return status;
}

void X11Pointer::Ungrab() {
    // The device is remembered because the release has to name the one that was grabbed. With
    // XInput 2 there but no grab held, neither branch runs and nothing is sent.
    if (fGrabbed >= 0) {
        XIUngrabDevice(fDisplay, fGrabbed, CurrentTime);
        fGrabbed = -1;
    } else if (!Available()) {
        XUngrabPointer(fDisplay, CurrentTime);
    }
}

namespace {

unsigned CoreState(const XIModifierState& mods, const XIButtonState& buttons) {
    // The low eight bits are the core modifiers, Shift to Mod5. Buttons follow from bit 8: button
    // 3 gives Button1Mask << 2, which is Button3Mask. A core state has room for five buttons only,
    // and the mask from the server may be shorter, hence the length check.
    unsigned state = unsigned(mods.effective) & 0xFF;
    for (int b = 1; b <= 5; ++b)
        if (b < buttons.mask_len * 8 && XIMaskIsSet(buttons.mask, b)) state |= Button1Mask << (b - 1);
    return state;
}

// The pointer fields an XI event and the core event it becomes share.
template <class XiEvent, class CoreEvent>
void CopyPointer(const XiEvent& e, Display* display, CoreEvent& x) {
    x.display = display;
    x.window = e.event;
    x.root = e.root;
    x.time = e.time;
    // XInput 2 positions have fractions and core ones do not; the cast cuts toward zero, so 10.7
    // becomes 10.
    x.x = int(e.event_x);
    x.y = int(e.event_y);
    x.x_root = int(e.root_x);
    x.y_root = int(e.root_y);
    x.state = CoreState(e.mods, e.buttons);
}

}  // namespace

X11Pointer::Result X11Pointer::Convert(XEvent* event, XEvent* core, Scroll* scroll) {
    // The type comes first because xcookie is only meaningful in a GenericEvent, and other
    // extensions send those too, so the opcode has to match.
    if (!Available() || event->type != GenericEvent || event->xcookie.extension != fOpcode)
        return Result::kNotOurs;
    XGenericEventCookie* cookie = &event->xcookie;
    // On success the cookie's data stays valid until XFreeEventData at the end, which is why the
    // cases leave by break and not by return.
    if (!XGetEventData(fDisplay, cookie)) return Result::kNone;
    Result result = Result::kNone;
    // Core fields that no case fills stay zero.
    std::memset(core, 0, sizeof(*core));
    switch (cookie->evtype) {
        case XI_DeviceChanged: {
            const auto* d = static_cast<const XIDeviceChangedEvent*>(cookie->data);
            Classes(d->deviceid, d->classes, d->num_classes);
            break;
        }
        case XI_Enter:
        case XI_Leave: {
            const auto* c = static_cast<const XIEnterEvent*>(cookie->data);
            // Valuators moved while the pointer was elsewhere: the next values only record.
            fValuators.Reset(c->deviceid);
            XCrossingEvent& x = core->xcrossing;
            x.type = cookie->evtype == XI_Enter ? EnterNotify : LeaveNotify;
            CopyPointer(*c, fDisplay, x);
            result = Result::kCore;
            break;
        }
        case XI_ButtonPress:
        case XI_ButtonRelease: {
            const auto* d = static_cast<const XIDeviceEvent*>(cookie->data);
            // Wheel buttons the server made from a scroll valuator: the valuator already told.
            if ((d->flags & XIPointerEmulated) && d->detail >= 4 && d->detail <= 7) break;
            XButtonEvent& x = core->xbutton;
            x.type = cookie->evtype == XI_ButtonPress ? ButtonPress : ButtonRelease;
            CopyPointer(*d, fDisplay, x);
            x.button = unsigned(d->detail);
            x.same_screen = True;
            result = Result::kCore;
            break;
        }
        case XI_Motion: {
            const auto* d = static_cast<const XIDeviceEvent*>(cookie->data);
            std::vector<std::pair<int, double>> values;
            const double* v = d->valuators.values;
            // The values array is packed: it holds one number per set mask bit. With bits 0, 1 and
            // 3 set, valuator 3 is the third value, so v moves on only when a bit is set.
            for (int i = 0; i < d->valuators.mask_len * 8 && i < 256; ++i)
                if (XIMaskIsSet(d->valuators.mask, i)) values.emplace_back(i, *v++);
            double lx = 0, ly = 0;
            // A scroll wins over motion: when an event carries both, no core motion is made, but
            // the scroll brings the pointer position along.
            if (fValuators.Scroll(d->deviceid, values, &lx, &ly)) {
                scroll->window = d->event;
                scroll->x = d->event_x;
                scroll->y = d->event_y;
                scroll->rootX = d->root_x;
                scroll->rootY = d->root_y;
                scroll->state = CoreState(d->mods, d->buttons);
                scroll->time = d->time;
                scroll->linesX = lx;
                scroll->linesY = ly;
                result = Result::kScroll;
                break;
            }
            // A scroll-only event moves nothing.
            bool onlyScroll = !values.empty();
            for (const auto& [number, value] : values)
                onlyScroll = onlyScroll && fValuators.IsAxis(d->deviceid, number);
            // This also drops the first scroll value after a Reset, which is recorded without
            // counting as a scroll. An event with no valuators at all still passes as motion.
            if (onlyScroll) break;
            XMotionEvent& x = core->xmotion;
            x.type = MotionNotify;
            CopyPointer(*d, fDisplay, x);
            x.same_screen = True;
            result = Result::kCore;
            break;
        }
        default:
            break;
    }
    XFreeEventData(fDisplay, cookie);
    return result;
}

}  // namespace plat::x11
