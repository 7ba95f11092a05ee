/*
 * Receives drags over the XDND protocol and plays them into a DragSession. Enter records the
 * source and its types and declares them on a fresh pasteboard, Position opens the session and
 * answers each move, and Drop or a leave message finishes it. No data travels up front: the
 * pasteboard calls ProvideData, which reads the selection from the source. A nonzero fSource marks
 * a drag in progress, and messages from other windows are ignored.
 */
#include "Platform/AppKit/x11/X11Dnd.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>

#include "Platform/AppKit/x11/X11SelectionData.h"
#include "Platform/AppKit/x11/X11Selections.h"

namespace plat::x11 {

X11Dnd::X11Dnd(::Display* display, X11Selections* selections) : fDisplay(display), fSelections(selections) {}

X11Dnd::~X11Dnd() {
    End();
}

unsigned long X11Dnd::Intern(const char* name) {
    return XInternAtom(fDisplay, name, False);
}

std::string X11Dnd::AtomName(unsigned long atom) {
    if (atom == None) return {};
    char* name = XGetAtomName(fDisplay, atom);
    if (!name) return {};
    std::string out(name);
    XFree(name);
    return out;
}

void X11Dnd::MarkAware(unsigned long xwindow) {
    // Xlib takes format 32 properties as an array of long, even where long has 64 bits, so the
    // type of this variable matters.
    const long version = kVersion;
    XChangeProperty(fDisplay, xwindow, Intern("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
}

std::vector<std::string> X11Dnd::TypesFor(const std::vector<std::string>& targets) {
    return PasteboardTypesForTargets(targets);
}

// An offered move also lets the receiver settle for a copy. Unknown or empty actions count as a
// copy.
uint32_t X11Dnd::MaskForAction(const std::string& action) {
    if (action == "XdndActionMove") return kDragOperationMove | kDragOperationCopy | kDragOperationGeneric;
    if (action == "XdndActionLink") return kDragOperationLink;
    return kDragOperationCopy | kDragOperationGeneric;
}

// The first match wins, so copy and generic together answer XdndActionCopy. Generic alone echoes
// what the source proposed, and 0 gives an empty string, meaning refused.
std::string X11Dnd::ActionFor(uint32_t operation, const std::string& sourceAction) {
    if (operation & kDragOperationMove) return "XdndActionMove";
    if (operation & kDragOperationCopy) return "XdndActionCopy";
    if (operation & kDragOperationLink) return "XdndActionLink";
    if (operation & kDragOperationGeneric) return sourceAction.empty() ? "XdndActionCopy" : sourceAction;
    return {};
}

void X11Dnd::Send(unsigned long to, const char* type, long l1, long l2, long l3, long l4) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = fDisplay;
    e.xclient.window = to;
    e.xclient.message_type = Intern(type);
    e.xclient.format = 32;
    // The protocol wants the sender's window here, so fTarget must be right before Send is called;
    // Drop swaps it for that reason.
    e.xclient.data.l[0] = long(fTarget);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(fDisplay, to, False, NoEventMask, &e);
    // The source waits for these answers, so they must not sit in the output buffer.
    XFlush(fDisplay);
}

bool X11Dnd::HandleClientMessage(XEvent* event, double scale) {
    if (event->type != ClientMessage || event->xclient.format != 32) return false;
    const ::Atom type = event->xclient.message_type;
    if (type == Intern("XdndEnter")) {
        Enter(*event);
    } else if (type == Intern("XdndPosition")) {
        Position(*event, scale);
    } else if (type == Intern("XdndLeave")) {
        // A leave can come before any position, when there is no session yet.
        if (fSource && ::Window(event->xclient.data.l[0]) == fSource) {
            if (fSession) fSession->Leave();
            End();
        }
    } else if (type == Intern("XdndDrop")) {
        Drop(*event);
    } else {
        return false;
    }
    return true;
}

void X11Dnd::Enter(const XEvent& e) {
    // Clears a drag whose leave or drop never arrived.
    End();
    // The version is the top byte: 0x05000000 gives 5. The mask drops any sign extension from the
    // shift. When the version is refused, fSource stays 0 and the rest of that drag is ignored.
    const long version = (e.xclient.data.l[1] >> 24) & 0xFF;
    if (version < 3) return;  // too old to speak with
    fSource = ::Window(e.xclient.data.l[0]);
    fTarget = e.xclient.window;
    fVersion = std::min(version, kVersion);
    fTargets.clear();
    std::vector<unsigned long> list;
    if (XdndEnterHasTypeList(e.xclient.data.l)) {
        // More than three types: the source's XdndTypeList.
        ::Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so at most kMaxDndTypes atoms are read. On failure the
        // list stays empty.
        if (XGetWindowProperty(fDisplay, fSource, Intern("XdndTypeList"), 0, long(kMaxDndTypes), False,
                               XA_ATOM, &actual, &format, &count, &after, &data) == Success)
            list = PropertyAtoms(actual, format, data, count, kMaxDndTypes);
        if (data) XFree(data);
    }
    for (const unsigned long atom : XdndEnterTypes(e.xclient.data.l, list))
        fTargets.push_back(AtomName(atom));
    fPasteboard = Pasteboard::CreateUnique();
    // Only the types are declared here; being the owner is what brings the later requests to
    // ProvideData.
    fPasteboard->DeclareTypes(TypesFor(fTargets), this);
}

void X11Dnd::Position(const XEvent& e, double scale) {
    if (!fSource || ::Window(e.xclient.data.l[0]) != fSource || !fPasteboard) return;
    const long packed = e.xclient.data.l[2];
    // Root pixels, x in the high half and y in the low: 0x03200190 is (800, 400), which at scale 2
    // is the point (400, 200).
    const Point screen{double((packed >> 16) & 0xFFFF) / scale, double(packed & 0xFFFF) / scale};
    if (fVersion >= 1 && e.xclient.data.l[3]) fTime = static_cast<unsigned long>(e.xclient.data.l[3]);
    const std::string action = fVersion >= 2 ? AtomName(::Atom(e.xclient.data.l[4])) : "XdndActionCopy";
    // The mask is fixed when a session is made, so a source that switches from copy to move in
    // mid-drag needs a new one. The first position always gets here.
    if (!fSession || action != fAction) {
        // A new offer of operations: a session of its own.
        if (fSession) fSession->Leave();
        fAction = action;
        fSession = std::make_unique<DragSession>(fPasteboard.get(), MaskForAction(action), nullptr);
    }
    const uint32_t operation = fSession->MoveTo(screen);
    // Bit 0 of the status accepts the drop and bit 1 asks for further positions, so the source
    // receives 3 or 2.
    const std::string answer = ActionFor(operation, fAction);
    // Accepted or not, positions keep coming (no quiet rectangle).
    Send(fSource, "XdndStatus", (operation ? 1 : 0) | 2, 0, 0,
         answer.empty() ? 0 : long(Intern(answer.c_str())));
}

void X11Dnd::Drop(const XEvent& e) {
    if (!fSource || ::Window(e.xclient.data.l[0]) != fSource) return;
    if (e.xclient.data.l[2]) fTime = static_cast<unsigned long>(e.xclient.data.l[2]);
    // Held here: a nested loop of the drop (an alert) may see the next drag begin.
    const unsigned long source = fSource, target = fTarget;
    const long version = fVersion;
    const std::string offered = fAction;
    // Moved out so that an Enter arriving during the drop cannot destroy the running session
    // through End. fSource and fPasteboard stay set, because the drop may still pull data through
    // ProvideData.
    std::unique_ptr<DragSession> session = std::move(fSession);
    const uint32_t done = session ? session->Drop() : 0;
    session.reset();
    const std::string action = ActionFor(done, offered);
    // If another source's drag has begun meanwhile, its state is left alone.
    if (fSource == source) End();
    if (version < 2) return;
    // Send reads fTarget, so the window dropped on is put back for one message and the present
    // value restored after it.
    const unsigned long current = fTarget;
    fTarget = target;
    // Sent only after the drop has run, since the source may discard its data on receiving it.
    // From version 5 it carries the result: an accepted copy sends 1 and the XdndActionCopy atom,
    // while version 4 gets zeros.
    Send(source, "XdndFinished", version >= 5 && done ? 1 : 0,
         done && version >= 5 && !action.empty() ? long(Intern(action.c_str())) : 0, 0, 0);
    fTarget = current;
}

void X11Dnd::End() {
    fSession.reset();
    // The pasteboard may outlive this drag in other hands, so it must stop naming this object as
    // its owner before it is released.
    if (fPasteboard) fPasteboard->ForgetOwner(this);
    fPasteboard = nullptr;
    fSource = 0;
    fTargets.clear();
    fAction.clear();
}

void X11Dnd::ProvideData(Pasteboard* pasteboard, const std::string& type) {
    // A request for an earlier drag's pasteboard must not be answered with the present drag's
    // data.
    if (!fSource || pasteboard != fPasteboard.get()) return;
    const ::Atom selection = Intern("XdndSelection");
    // Checking the offered list first spares a request to the source that it would refuse.
    auto offered = [this](const char* t) {
        return std::find(fTargets.begin(), fTargets.end(), t) != fTargets.end();
    };
    std::vector<uint8_t> bytes;
    if (type == Pasteboard::kTypeFileURL) {
        if (!offered("text/uri-list") ||
            !fSelections->ReadSelection(selection, Intern("text/uri-list"), fTime, &bytes))
            return;
        std::vector<PasteboardElement> elements;
        for (const std::string& url : ParseUriList(std::string(bytes.begin(), bytes.end())))
            elements.push_back(
                {PasteboardElement::Kind::kString, std::vector<uint8_t>(url.begin(), url.end())});
        pasteboard->SetArray(type, std::move(elements));
    } else if (type == Pasteboard::kTypeString) {
        // In order of preference, and a failed read moves on to the next: with text/plain and
        // STRING offered, STRING is read only if text/plain fails.
        for (const char* t : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"}) {
            if (!offered(t) || !fSelections->ReadSelection(selection, Intern(t), fTime, &bytes)) continue;
            pasteboard->SetString(type, std::string(bytes.begin(), bytes.end()));
            return;
        }
    } else if (offered(type.c_str()) &&
               fSelections->ReadSelection(selection, Intern(type.c_str()), fTime, &bytes)) {
        // Other types are requested under their own name, so the source must have offered exactly
        // that name; otherwise nothing is set.
        pasteboard->SetData(type, bytes.data(), bytes.size());
    }
}

}  // namespace plat::x11
