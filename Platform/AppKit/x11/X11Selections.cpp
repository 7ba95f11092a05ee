/*
 * Keeps two pasteboards and two X selections in step through one hidden window. A local change
 * reaches the change hook, which claims the selection; requests then come in through the event
 * handler and are answered from the pasteboard, large values in chunks driven by the requestor's
 * deletions. A foreign owner's target list is declared as promised types, and the bytes are
 * fetched by a blocking read when the pasteboard asks for them. The mirroring counter separates
 * our own pasteboard writes from the application's, and each side's owned flag decides which
 * direction applies.
 */
#include "Platform/AppKit/x11/X11Selections.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Platform/AppKit/x11/X11ErrorTrap.h"
#include "Platform/AppKit/x11/X11SelectionData.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/TextEncoding.h"

namespace plat::x11 {

// One INCR transfer to another program: chunks go out as it deletes the property.
struct X11Selections::Outgoing {
    ::Window requestor;
    ::Atom property;
    ::Atom type;
    int format;
    std::vector<uint8_t> data;
    // Offset of the next chunk. Once it equals data.size(), the empty chunk that ends the transfer
    // is still to go out.
    size_t sent = 0;
    // Renewed with each chunk and checked when the next selection request is served.
    double deadline = 0;
};

namespace {

// Room for a large transfer, in huge pages where the system gives them on request: a page fault
// per 2 MiB instead of per 4 KiB as the chunks are copied in.
void ReserveLarge(std::vector<uint8_t>* out, size_t size) {
    out->reserve(size);
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    // Below 8 MiB the few page faults saved are not worth a system call.
    if (size < 4 * kHuge) return;
    // The advice covers whole huge pages inside the buffer: the start is rounded up and the end
    // down, so memory next to the allocation is not touched.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(out->data()) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(out->data()) + out->capacity()) & ~(kHuge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

std::string Utf8ToLatin1(const std::string& utf8) {
    std::string out;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const uint8_t* end = p + utf8.size();
    while (p < end) {
        uint32_t c = 0;
        const uint8_t b = *p;
        // The sequence length comes from the lead byte. A stray continuation byte counts as a
        // single byte and becomes '?', as does a lead byte whose sequence would run past the end.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        if (size_t(end - p) < n) n = 1;
        if (n == 1)
            c = b < 0x80 ? b : '?';
        else {
            // For C3 A9, n is 2: C3 & 1F gives 3, then (3 << 6) | 29 gives E9, which fits in one
            // Latin-1 byte. The euro sign gives 20AC and becomes '?'.
            c = b & (0x7f >> n);
            for (size_t i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3f);
        }
        out.push_back(c <= 0xff ? char(c) : '?');
        p += n;
    }
    return out;
}

std::string Latin1ToUtf8(const std::string& latin1) {
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            // E9 becomes C3 A9: its top two bits go into the lead byte and the low six into the
            // continuation byte.
            out.push_back(char(0xc0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

X11Selections::X11Selections(::Display* display) : fDisplay(display) {
    XSetWindowAttributes attrs = {};
    // Incoming INCR chunks are announced as property changes on this window; without the mask Read
    // would wait for them until its timeout.
    attrs.event_mask = PropertyChangeMask;
    fWindow = XCreateWindow(fDisplay, DefaultRootWindow(fDisplay), -10, -10, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, CWEventMask, &attrs);
    fClipboard.atom = Intern("CLIPBOARD");
    fClipboard.pasteboard = Pasteboard::General();
    fPrimary.atom = XA_PRIMARY;
    fPrimary.pasteboard = Pasteboard::Selection();
    int error = 0;
    if (!XFixesQueryExtension(fDisplay, &fFixesEvent, &error)) {
        // A negative base turns off both the subscription in Start and the owner-change branch in
        // HandleEvent.
        fFixesEvent = -1;
        std::fprintf(stderr,
                     "orbilume: the X server has no XFixes; other programs' clipboard is read on paste\n");
    }
}

X11Selections::~X11Selections() {
    // The hooks hold a bare pointer to this object, so they are removed before anything is torn
    // down.
    Stop();
    for (Outgoing* o : fOutgoing) delete o;
    XDestroyWindow(fDisplay, fWindow);
}

unsigned long X11Selections::Intern(const char* name) {
    return XInternAtom(fDisplay, name, False);
}

std::string X11Selections::AtomName(unsigned long atom) {
    if (!atom) return {};
    // Atoms come from other programs, and one the server does not know raises an X error. It is
    // trapped here and the name comes back empty, which IsMetaTarget then filters out.
    X11ErrorTrap trap(fDisplay);
    char* name = XGetAtomName(fDisplay, atom);
    std::string s = name ? name : "";
    if (name) XFree(name);
    return s;
}

void X11Selections::Start() {
    if (fStarted) return;
    fStarted = true;
    for (Side* s : {&fClipboard, &fPrimary}) {
        // From here on a write by the application to either pasteboard calls Changed, which claims
        // the matching selection.
        s->pasteboard->SetChangeHook(&Changed, this);
        if (fFixesEvent >= 0)
            XFixesSelectSelectionInput(fDisplay, fWindow, s->atom,
                                       XFixesSetSelectionOwnerNotifyMask |
                                           XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
    }
    XFlush(fDisplay);
}

void X11Selections::Stop() {
    if (!fStarted) return;
    fStarted = false;
    for (Side* s : {&fClipboard, &fPrimary}) {
        // The hook goes before the ownership, so nothing done while forgetting the owner can lead
        // back into Take.
        s->pasteboard->SetChangeHook(nullptr, nullptr);
        s->pasteboard->ForgetOwner(this);
    }
}

X11Selections::Side* X11Selections::SideOf(unsigned long atom) {
    if (atom == fClipboard.atom) return &fClipboard;
    if (atom == fPrimary.atom) return &fPrimary;
    return nullptr;
}

X11Selections::Side* X11Selections::SideOf(Pasteboard* pasteboard) {
    if (pasteboard == fClipboard.pasteboard) return &fClipboard;
    if (pasteboard == fPrimary.pasteboard) return &fPrimary;
    return nullptr;
}

void X11Selections::Changed(Pasteboard* pasteboard, void* self) {
    auto* me = static_cast<X11Selections*>(self);
    // Mirror, ProvideData and the owner-lost branch write to the pasteboard too. Without this
    // check those writes would claim the selection away from the very program whose data is being
    // copied.
    if (me->fMirroring) return;
    if (Side* side = me->SideOf(pasteboard)) me->Take(side);
}

// The application wrote the pasteboard: the selection is ours from the triggering event's time.
void X11Selections::Take(Side* side) {
    if (side->pasteboard->Types().empty()) {
        // An emptied pasteboard gives the selection up, so other programs see no owner rather than
        // one that refuses every request.
        if (side->owned) XSetSelectionOwner(fDisplay, side->atom, None, fTime ? fTime : CurrentTime);
        side->owned = false;
        XFlush(fDisplay);
        return;
    }
    // Later writes while we own the selection need no request: Answer reads the pasteboard as it
    // is at that moment.
    if (side->owned) return;
    const unsigned long when = fTime ? fTime : CurrentTime;
    XSetSelectionOwner(fDisplay, side->atom, fWindow, when);
    // The server ignores a claim whose time is older than the selection's last change, so
    // ownership is asked for instead of assumed. This is a round trip and also sends the claim.
    side->owned = XGetSelectionOwner(fDisplay, side->atom) == fWindow;
    // Reported to other programs as the answer to TIMESTAMP.
    side->ownedSince = when;
    side->foreignTargets.clear();
}

bool X11Selections::HandleEvent(XEvent* e) {
    switch (e->type) {
        case SelectionRequest:
            if (e->xselectionrequest.owner != fWindow) return false;
            Serve(e);
            return true;
        case SelectionClear:
            if (e->xselectionclear.window != fWindow) return false;
            // Another client has taken the selection. The flag alone changes here; the new owner's
            // types follow by way of the XFixes event.
            if (Side* s = SideOf(e->xselectionclear.selection)) s->owned = false;
            return true;
        case PropertyNotify:
            // Changes on our own window matter only to a read in progress, which takes them off
            // the queue itself; those that get here are used up.
            if (e->xproperty.window == fWindow) return true;
            // One window can have several transfers at once, so the window only tells that the
            // event is ours; StepOutgoing finds the transfer by its property.
            for (Outgoing* o : fOutgoing)
                if (o->requestor == e->xproperty.window) {
                    StepOutgoing(e);
                    return true;
                }
            return false;
        case SelectionNotify:
            if (e->xselection.requestor != fWindow) return false;
            // The TARGETS of a new owner, fetched without waiting.
            if (Side* s = SideOf(e->xselection.selection);
                s && s->targetsPending && e->xselection.target == Intern("TARGETS")) {
                // Cleared first, so that a second answer for the same owner is ignored.
                s->targetsPending = false;
                std::vector<std::string> names;
                // None means the owner refused to list its targets. The names stay empty and the
                // pasteboard is mirrored with no types.
                if (e->xselection.property != None) {
                    ::Atom type = None;
                    int format = 0;
                    unsigned long count = 0, after = 0;
                    unsigned char* data = nullptr;
                    if (XGetWindowProperty(fDisplay, fWindow, e->xselection.property, 0,
                                           long(kMaxSelectionTargets), True, XA_ATOM, &type, &format, &count,
                                           &after, &data) == Success)
                        for (const unsigned long atom :
                             PropertyAtoms(type, format, data, count, kMaxSelectionTargets))
                            names.push_back(AtomName(atom));
                    if (data) XFree(data);
                }
                // The application may have written the pasteboard between request and answer; its
                // own content must not be replaced by the previous owner's types.
                if (!s->owned) Mirror(s, names);
            }
            return true;
        default:
            break;
    }
    if (fFixesEvent >= 0 && e->type == fFixesEvent + XFixesSelectionNotify) {
        auto* n = reinterpret_cast<XFixesSelectionNotifyEvent*>(e);
        Side* s = SideOf(n->selection);
        if (!s) return true;
        // Our own claims are reported as well and need no mirroring.
        if (n->owner == fWindow) return true;
        s->owned = false;
        s->foreignTargets.clear();
        if (n->owner == None) {
            // The selection has no owner any more, so the mirrored types could not be delivered.
            // The counter keeps this clearing from being taken for a change by the application.
            ++fMirroring;
            s->pasteboard->ClearContents();
            --fMirroring;
            return true;
        }
        s->targetsPending = true;
        // The answer comes back later as a SelectionNotify handled above. It goes to a property
        // other than the one Read uses, so a paste in between does not overwrite the list.
        XConvertSelection(fDisplay, s->atom, Intern("TARGETS"), Intern("ORBILUME_TARGETS"), fWindow,
                          n->selection_timestamp);
        XFlush(fDisplay);
        return true;
    }
    return false;
}

// Another program's types become promised types of the pasteboard.
void X11Selections::Mirror(Side* side, const std::vector<std::string>& targets) {
    // The raw names are kept beside the pasteboard types because several targets fold into one
    // type; ProvideData needs them to choose which to ask for.
    side->foreignTargets = targets;
    const std::vector<std::string> types = PasteboardTypesForTargets(targets);
    ++fMirroring;
    // Passing this object as owner is what leads to ProvideData when a type's data is wanted.
    side->pasteboard->DeclareTypes(types, this);
    --fMirroring;
}

void X11Selections::ProvideData(Pasteboard* pasteboard, const std::string& type) {
    Side* side = SideOf(pasteboard);
    // Once the selection is ours there is no foreign owner to ask.
    if (!side || side->owned) return;
    std::vector<uint8_t> bytes;
    std::string got;
    // Storing the fetched data is a pasteboard write too and must not reach Take. Every path below
    // runs on to the matching decrement.
    ++fMirroring;
    if (type == Pasteboard::kTypeString) {
        // Best encoding first; STRING comes last because it holds only Latin-1. Targets the owner
        // did not list are skipped, but with an empty list each is tried, and a failed read moves
        // on to the next.
        for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) {
            if (!side->foreignTargets.empty() &&
                std::find(side->foreignTargets.begin(), side->foreignTargets.end(), target) ==
                    side->foreignTargets.end())
                continue;
            if (!Read(side, Intern(target), &bytes, &got)) continue;
            if (std::strcmp(target, "STRING") == 0) {
                pasteboard->SetString(type, Latin1ToUtf8(std::string(
                                                reinterpret_cast<const char*>(bytes.data()), bytes.size())));
            } else {
                pasteboard->SetData(type, std::move(bytes));  // UTF-8 as it came
            }
            break;
        }
    } else if (type == Pasteboard::kTypeFileURL) {
        if (Read(side, Intern("text/uri-list"), &bytes, &got)) {
            std::vector<PasteboardElement> elements;
            for (const std::string& url : ParseUriList(std::string(bytes.begin(), bytes.end())))
                elements.push_back(
                    {PasteboardElement::Kind::kString, std::vector<uint8_t>(url.begin(), url.end())});
            pasteboard->SetArray(type, std::move(elements));
        }
    } else if (Read(side, Intern(type.c_str()), &bytes, &got)) {
        pasteboard->SetData(type, std::move(bytes));
    }
    --fMirroring;
    // Waiting pulled events for other windows into Xlib's queue, where polling the socket no
    // longer shows them, so the callback runs whether or not data came.
    if (fAfterWait) fAfterWait(fAfterWaitContext);
}

// Waits for an event of the type about the window (and the atom: property or selection).
bool X11Selections::WaitFor(int type, unsigned long window, unsigned long atom, double until, XEvent* out) {
    struct Match {
        int type;
        unsigned long window, atom;
    } match{type, window, atom};
    // Xlib takes a plain function pointer, so the lambda captures nothing and gets its values
    // through arg. Xlib calls it while it walks the queue, so it must not call Xlib itself.
    auto predicate = [](::Display*, XEvent* e, XPointer arg) -> Bool {
        auto* m = reinterpret_cast<Match*>(arg);
        if (e->type != m->type) return False;
        if (e->type == SelectionNotify) return e->xselection.requestor == m->window;
        if (e->type == PropertyNotify)
            return e->xproperty.window == m->window && e->xproperty.atom == m->atom &&
                   e->xproperty.state == PropertyNewValue;
        return False;
    };
    for (;;) {
        if (type == PropertyNotify) {
            // Our own deletions notify too: taken off the queue here, or it grows by one a chunk.
            while (XCheckTypedWindowEvent(fDisplay, window, PropertyNotify, out))
                if (predicate(fDisplay, out, reinterpret_cast<XPointer>(&match))) return true;
        } else if (XCheckIfEvent(fDisplay, out, predicate, reinterpret_cast<XPointer>(&match))) {
            return true;
        }
        const double left = until - ClockNow();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(fDisplay), POLLIN, 0};
        // Sleeps in slices of at most 21 ms, then looks at the queue again. The added 1 keeps a
        // remainder under a millisecond from becoming a zero timeout and a busy loop; 5 ms left
        // gives about 6.
        poll(&p, 1, int(std::min(left, 0.02) * 1000) + 1);
        if (p.revents & (POLLHUP | POLLERR)) return false;
        // Moves what has arrived from the socket into Xlib's queue, where the next pass searches
        // for a match.
        if (XEventsQueued(fDisplay, QueuedAfterReading) < 0) return false;
    }
}

bool X11Selections::ReadSelection(unsigned long selection, unsigned long target, unsigned long time,
                                  std::vector<uint8_t>* out) {
    // Read needs only the atom of a side, so a temporary one is enough for selections that have no
    // pasteboard.
    Side side;
    side.atom = selection;
    const unsigned long saved = fTime;
    // Read takes its request time from fTime. The caller's time stands in for this one call, and
    // the last user event's time is put back afterwards.
    if (time) fTime = time;
    std::string got;
    const bool ok = Read(&side, target, out, &got);
    fTime = saved;
    if (fAfterWait) fAfterWait(fAfterWaitContext);
    return ok;
}

bool X11Selections::Read(Side* side, unsigned long target, std::vector<uint8_t>* out, std::string* typeName) {
    out->clear();
    const ::Atom property = Intern("ORBILUME_SELECTION");
    // A value left by an earlier, abandoned read must not be mistaken for this answer.
    XDeleteProperty(fDisplay, fWindow, property);
    XConvertSelection(fDisplay, side->atom, target, property, fWindow, fTime ? fTime : CurrentTime);
    XFlush(fDisplay);
    XEvent e;
    if (!WaitFor(SelectionNotify, fWindow, 0, ClockNow() + kChunkTimeout, &e)) return false;
    // The owner answered but cannot supply this target.
    if (e.xselection.property == None) return false;
    // Changes of the property before the answer (the owner writing it) are no chunks.
    XEvent stale;
    while (XCheckTypedWindowEvent(fDisplay, fWindow, PropertyNotify, &stale)) {
    }
    ::Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 4-byte units, so this asks for up to 256 MiB at once. Deleting with the
    // read matters for INCR: the deletion tells the owner to send the first chunk.
    if (XGetWindowProperty(fDisplay, fWindow, property, 0, long(kMaxTransfer / 4), True, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success)
        return false;
    if (type == Intern("INCR")) {
        // Its value is a lower bound of the size (often left out).
        size_t bound = 0;
        if (data && format == 32 && count == 1)
            bound = std::min(size_t(*reinterpret_cast<unsigned long*>(data)), kMaxTransfer);
        if (data) XFree(data);
        // Chunks arrive as new values of the property; an empty one ends the transfer. With a size
        // given they go straight into the bytes, each freed at once (its memory serves the next);
        // without, they are kept as Xlib gave them and joined once at the end.
        struct Chunk {
            unsigned char* data;
            size_t size;
        };
        std::vector<Chunk> chunks;
        size_t total = 0;
        auto release = [&chunks] {
            for (const Chunk& c : chunks) XFree(c.data);
            chunks.clear();
        };
        if (bound) ReserveLarge(out, bound);
        for (;;) {
            // The time limit starts anew for each chunk, so a long transfer goes on as long as the
            // owner keeps sending.
            if (!WaitFor(PropertyNotify, fWindow, property, ClockNow() + kChunkTimeout, &e)) {
                release();
                out->clear();
                return false;
            }
            data = nullptr;
            if (XGetWindowProperty(fDisplay, fWindow, property, 0, long(kMaxTransfer / 4), True,
                                   AnyPropertyType, &type, &format, &count, &after, &data) != Success) {
                release();
                out->clear();
                return false;
            }
            // The notification can belong to a value already taken by an earlier read; a property
            // that does not exist is no end marker.
            if (type == None) {  // not written yet
                if (data) XFree(data);
                continue;
            }
            const size_t n = PackPropertyItems(format, data, count);
            // Zero bytes is the protocol's end of transfer. A chunk in an unknown format also
            // counts as zero and ends the loop.
            if (n == 0) {
                if (data) XFree(data);
                break;
            }
            // Checked before the chunk is stored, so neither the vector nor the chunk list passes
            // the limit. The current chunk is in neither yet and is freed on its own.
            if (total + n > kMaxTransfer) {
                XFree(data);
                release();
                out->clear();
                return false;
            }
            if (bound) {
                out->insert(out->end(), data, data + n);
                XFree(data);
            } else {
                chunks.push_back({data, n});
            }
            total += n;
        }
        if (!bound) {
            // The exact total is known now, so a single allocation takes all the chunks.
            ReserveLarge(out, total);
            for (const Chunk& c : chunks) out->insert(out->end(), c.data, c.data + c.size);
            release();
        }
    } else {
        // Bytes left over mean the value is larger than the limit; it is refused rather than cut
        // short.
        if (!data || (format != 8 && format != 16 && format != 32) || after > 0) {
            if (data) XFree(data);
            return false;
        }
        const size_t n = PackPropertyItems(format, data, count);
        out->assign(data, data + n);
        XFree(data);
    }
    // After an INCR transfer this is the type of the last value read, not INCR itself.
    if (typeName) *typeName = AtomName(type);
    return true;
}

void X11Selections::Serve(XEvent* request) {
    const XSelectionRequestEvent& r = request->xselectionrequest;
    // Transfers whose requestor stopped taking chunks (or vanished) are abandoned.
    const double now = ClockNow();
    for (auto it = fOutgoing.begin(); it != fOutgoing.end();) {
        if ((*it)->deadline >= now) {
            ++it;
            continue;
        }
        // The requestor's window may be gone, and deselecting its events would then raise an X
        // error.
        X11ErrorTrap trap(fDisplay);
        XSelectInput(fDisplay, (*it)->requestor, NoEventMask);
        (void)trap.Failed();
        delete *it;
        it = fOutgoing.erase(it);
    }
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    // None tells the requestor it was refused. It stays so for a selection we do not own and for a
    // target we cannot supply.
    reply.xselection.property = None;
    Side* side = SideOf(r.selection);
    // Old clients name no property: the target's name is the property.
    const ::Atom property = r.property != None ? r.property : r.target;
    if (side && side->owned) {
        X11ErrorTrap trap(fDisplay);
        if (r.target == Intern("MULTIPLE")) {
            ::Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(fDisplay, r.requestor, property, 0, 1024, False, AnyPropertyType, &type,
                                   &format, &count, &after, &data) == Success &&
                data && format == 32) {
                long* pairs = reinterpret_cast<long*>(data);
                // The value is a list of target and property pairs. The bound i + 1 < count leaves
                // out an unpaired last atom: with 5 items, only 0-1 and 2-3 are answered.
                for (unsigned long i = 0; i + 1 < count; i += 2)
                    if (!Answer(side, r.requestor, pairs[i], pairs[i + 1])) pairs[i + 1] = None;
                // The list is written back with None in place of each refused property, which is
                // how the requestor learns which conversions failed.
                XChangeProperty(fDisplay, r.requestor, property, type, 32, PropModeReplace, data, int(count));
                reply.xselection.property = property;
            }
            if (data) XFree(data);
        } else if (Answer(side, r.requestor, r.target, property)) {
            reply.xselection.property = property;
        }
        if (trap.Failed()) reply.xselection.property = None;  // the requestor went away
    }
    X11ErrorTrap trap(fDisplay);
    // Sent last, when the property already holds its value, since the requestor reads it on this
    // event. Refusals are sent too, or the requestor would wait for its timeout.
    XSendEvent(fDisplay, r.requestor, False, 0, &reply);
    (void)trap.Failed();
}

bool X11Selections::Answer(Side* side, unsigned long requestor, unsigned long target,
                           unsigned long property) {
    Pasteboard* pb = side->pasteboard;
    // Targets are compared by name because the pasteboard's own types are strings and go out under
    // atoms of the same name.
    const std::string name = AtomName(target);
    auto put = [&](::Atom type, int format, const void* bytes, size_t size) {
        // Xlib gives the request limit in 4-byte units. The number is used here as bytes, so a
        // limit of 65535 units makes values over 65471 bytes go by INCR, well below what one
        // request can carry.
        const size_t chunk = size_t(XExtendedMaxRequestSize(fDisplay) ? XExtendedMaxRequestSize(fDisplay)
                                                                      : XMaxRequestSize(fDisplay)) *
                                 4 / 4 -
                             64;
        if (format == 8 && size > chunk) {
            // The transfer outlives this call and the pasteboard may change meanwhile, so it keeps
            // its own copy of the bytes.
            auto* o = new Outgoing{requestor,
                                   property,
                                   type,
                                   format,
                                   std::vector<uint8_t>(static_cast<const uint8_t*>(bytes),
                                                        static_cast<const uint8_t*>(bytes) + size),
                                   0,
                                   ClockNow() + kChunkTimeout};
            // Selected before the INCR value is written: the requestor's deletion of that value
            // starts the chunks, and would be missed if it came first.
            XSelectInput(fDisplay, requestor, PropertyChangeMask);
            const long total = long(size);
            XChangeProperty(fDisplay, requestor, property, Intern("INCR"), 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&total), 1);
            fOutgoing.push_back(o);
            return true;
        }
        // Xlib expects format-32 items as longs, so the size is divided by sizeof(long), not by 4:
        // four atoms in 32 bytes count as 4.
        const int n = format == 8 ? int(size) : format == 16 ? int(size / 2) : int(size / sizeof(long));
        XChangeProperty(fDisplay, requestor, property, type, format, PropModeReplace,
                        static_cast<const unsigned char*>(bytes), n);
        return true;
    };
    if (name == "TARGETS") {
        std::vector<long> atoms{long(Intern("TARGETS")), long(Intern("TIMESTAMP")), long(Intern("MULTIPLE"))};
        for (const std::string& t : pb->Types()) {
            if (t == Pasteboard::kTypeString) {
                // The reverse of PasteboardTypesForTargets: one string type is offered under each
                // encoding that can be served.
                for (const char* x : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"})
                    atoms.push_back(long(Intern(x)));
            } else if (t == Pasteboard::kTypeFileURL) {
                atoms.push_back(long(Intern("text/uri-list")));
            } else if (!t.empty() && t.size() <= 256) {
                atoms.push_back(long(Intern(t.c_str())));
            }
        }
        return put(XA_ATOM, 32, atoms.data(), atoms.size() * sizeof(long));
    }
    if (name == "TIMESTAMP") {
        const long when = long(side->ownedSince);
        return put(XA_INTEGER, 32, &when, sizeof when);
    }
    if (IsTextTarget(name)) {
        std::string text;
        if (!pb->StringForType(Pasteboard::kTypeString, &text)) return false;
        if (name == "STRING") {
            // STRING is Latin-1 by convention, so characters beyond it are lost here; the UTF-8
            // targets carry the text whole.
            text = Utf8ToLatin1(text);
            return put(XA_STRING, 8, text.data(), text.size());
        }
        // TEXT leaves the encoding to the owner, so the reply names the one actually used.
        return put(Intern(name == "TEXT" ? "UTF8_STRING" : name.c_str()), 8, text.data(), text.size());
    }
    if (name == "text/uri-list") {
        std::vector<std::string> urls;
        if (!pb->FileURLs(&urls)) return false;
        std::string body;
        // The uri-list format ends each line with CR LF, the last one included.
        for (const std::string& u : urls) body += u + "\r\n";
        return put(target, 8, body.data(), body.size());
    }
    // The remaining targets must match a pasteboard type by name. Meta targets are refused first,
    // even if a type has such a name.
    if (IsMetaTarget(name) || !pb->HasType(name)) return false;
    std::vector<uint8_t> bytes;
    if (!pb->DataForType(name, &bytes)) return false;
    return put(target, 8, bytes.data(), bytes.size());
}

// The requestor deleted the property: the next chunk, an empty one at the end.
void X11Selections::StepOutgoing(XEvent* e) {
    // Writing a chunk also notifies, as a new value. Only the requestor's deletion shows that it
    // took the last chunk.
    if (e->xproperty.state != PropertyDelete) return;
    for (auto it = fOutgoing.begin(); it != fOutgoing.end(); ++it) {
        Outgoing* o = *it;
        if (o->requestor != e->xproperty.window || o->property != e->xproperty.atom) continue;
        // 600 KiB goes out as 262144, 262144 and 90112 bytes, then 0. The empty write is needed:
        // it tells the requestor that the data is complete.
        const size_t chunk = std::min<size_t>(o->data.size() - o->sent, 256 * 1024);
        X11ErrorTrap trap(fDisplay);
        XChangeProperty(fDisplay, o->requestor, o->property, o->type, o->format, PropModeReplace,
                        o->data.data() + o->sent, int(chunk));
        o->sent += chunk;
        o->deadline = ClockNow() + kChunkTimeout;
        // Finished, or the requestor has gone. Erasing invalidates the iterator, which is fine
        // only because the function returns straight after.
        if (trap.Failed() || chunk == 0) {
            XSelectInput(fDisplay, o->requestor, NoEventMask);
            delete o;
            fOutgoing.erase(it);
        }
        return;
    }
}

void X11Selections::HandOverAtExit() {
    if (std::exchange(fHandedOver, true)) return;
    const ::Atom manager = Intern("CLIPBOARD_MANAGER");
    // With no clipboard of ours or no manager running there is nobody to hand over to, and exit is
    // not delayed.
    if (!fClipboard.owned || XGetSelectionOwner(fDisplay, manager) == None) return;
    // No property is named because the request carries no list of targets; the manager asks for
    // what it wants through ordinary selection requests.
    XConvertSelection(fDisplay, manager, Intern("SAVE_TARGETS"), None, fWindow, fTime ? fTime : CurrentTime);
    XFlush(fDisplay);
    // Serve the manager's requests until it answers.
    const double until = ClockNow() + 1;
    while (ClockNow() < until) {
        XEvent e;
        while (XPending(fDisplay) > 0) {
            XNextEvent(fDisplay, &e);
            if (e.type == SelectionNotify && e.xselection.selection == manager) return;
            // The manager's requests, and the INCR steps they may need, run through the usual
            // handler. Events it does not know are dropped, as this runs at exit.
            HandleEvent(&e);
        }
        pollfd p{ConnectionNumber(fDisplay), POLLIN, 0};
        // Short sleeps let the loop check the one-second limit even if the manager never answers.
        poll(&p, 1, 20);
    }
}

}  // namespace plat::x11
