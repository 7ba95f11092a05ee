/*
 * Shows the LED layout in an OpenGL pane and edits it with the mouse. Device records are the only
 * store of positions and selection: gestures write to them, and the observers answer each relevant
 * change with a redraw request. A press fixes the hit, the start point and a snapshot of the
 * selected devices, and everything up to the release works from these. Resizing, rotating and band
 * selection write on each mouse step, while moving a device runs as a drag session that writes
 * only at the drop. fHit, fStart, fCurrent, fDragging and fMoving carry the gesture between the
 * message handler and the drawing.
 */
#include "Orbilume/CSources/Led/CDimLayoutView.h"

#include <epoxy/gl.h>

#include <cmath>

#include "Common/ObjC/CNativeServices.h"
#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/OpenGL/COpenGLView.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CRecordMultiEdit.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Engine/SnapshotDevicePlacement.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"
#include "Orbilume/CSources/Led/CDimDragTracker.h"
#include "Orbilume/CSources/Led/CDimOutput.h"
#include "Orbilume/CSources/Led/UDimPrefs.h"
#include "Platform/AppKit/Window.h"
#include "Platform/GL/GLBindingScope.h"
#include "Platform/GL/GLContext.h"
#include "Platform/GL/GLSurface.h"

using T = CDimTypes;
using namespace dimlayout;

namespace {

// Null as soon as one link from frame to native window is missing; the constructor then goes
// without an OpenGL context.
plat::Window* NativeOf(LFrame* window) {
    return window && window->Window() ? window->Window()->NativeWindow() : nullptr;
}

bool IsType(const CRecord* r, const CRecordType* type) {
    return r && r->Type() == type;
}

}  // namespace

CDimLayoutView::CDimLayoutView(LFrame* owner, CRecordHolder* dims, CDimDefStore* defs,
                               CRecordHolder* settingsHolder, CRecordRef settings)
    : LFrame(owner, owner),
      fDims(dims),
      fDefs(defs),
      fSettingsHolder(settingsHolder),
      fSettings(settings),
      fRedraw(this, &RedrawNow) {
    // Without a native window fContext and fView stay null. Records and gestures still work then,
    // and RedrawNow returns without drawing.
    if (plat::Window* native = NativeOf(owner)) {
        const SOpenGLOp op{0, 0, 0};
        fContext = std::make_unique<COpenGLContext_Cca>(native, &op);
        fView = new COpenGLView(this, fContext.get());
        fView->SetBounds({0, 0, Bounds().Width(), Bounds().Height()});
    }
    // Remembered so that SettingsChanged can tell a change of this one setting from other edits in
    // the same set.
    fDotBounds = DotBounds();
    if (fDims) fDimsObserver = LCallbackConnection(fDims->Observers(), this, &DimsChanged);
    if (fDefs) fDefsObserver = LCallbackConnection(fDefs->Observers(), this, &DefsChanged);
    if (fSettingsHolder)
        fSettingsObserver = LCallbackConnection(fSettingsHolder->Observers(), this, &SettingsChanged);
}

// Teardown order matters: the tracker and the observers hold a pointer to this view, so they go
// first, and fView was built on the context, so it is deleted before fContext.
CDimLayoutView::~CDimLayoutView() {
    fTracker.reset();
    fSettingsObserver.Disconnect();
    fDefsObserver.Disconnect();
    fDimsObserver.Disconnect();
    delete fView;
    fView = nullptr;
    fContext.reset();
}

LScrapType CDimLayoutView::DragType() {
    return LScrapType{LString("com.orbilume.dimlayoutdrag"), kDragType};
}

// The context pointer is kept as given and passed back at each redraw, so it has to stay valid
// until another drawer or null replaces it.
void CDimLayoutView::SetBackgroundDrawer(void* context, BackgroundDrawer function) {
    fDrawerContext = context;
    fDrawer = function;
    RequestRedraw();
}

namespace {

void DrawOutputPreview(void* output, COpenGLContext_Cca&) {
    static_cast<CDimOutput*>(output)->DrawPreview();
}

}  // namespace

// Only the pointer is kept: call this with null before the output is destroyed.
void CDimLayoutView::ShowPreviewOf(CDimOutput* output) {
    if (output)
        SetBackgroundDrawer(output, &DrawOutputPreview);
    else
        SetBackgroundDrawer(nullptr, nullptr);
}

void CDimLayoutView::BoundsChanged(const CLRect& old) {
    LFrame::BoundsChanged(old);
    if (fView) fView->SetBounds({0, 0, Bounds().Width(), Bounds().Height()});
    RequestRedraw();
}

// ---- records

CRecord* CDimLayoutView::Dims() const {
    return fDims ? fDims->Root() : nullptr;
}

uint32_t CDimLayoutView::DeviceCount() const {
    const CRecord* d = Dims();
    return d ? d->ArrayCount(T::kDimsDevices) : 0;
}

// Null past the end, and also without a layout, since DeviceCount is then 0.
CRecord* CDimLayoutView::Device(uint32_t i) const {
    return i < DeviceCount() ? Dims()->GetElement(T::kDimsDevices, i) : nullptr;
}

CRecordRef CDimLayoutView::DeviceRef(uint32_t i) const {
    if (i >= DeviceCount()) return CRecordRef();
    return CRecordRef(&(*Dims()->GetRecordArray(T::kDimsDevices))[i]);
}

// A missing device yields a default Place, so callers may pass the result of Device unchecked.
Place CDimLayoutView::PlaceOf(const CRecord* d) {
    if (!d) return {};
    return {d->GetFloat(T::kDidvPosX), d->GetFloat(T::kDidvPosY), d->GetFloat(T::kDidvWidth),
            d->GetFloat(T::kDidvHeight), d->GetFloat(T::kDidvRotation)};
}

// The snapshot is five consecutive float fields in the order of Place: x, y, width, height,
// rotation. Renumbering or reordering these fields breaks this read.
Place CDimLayoutView::SnapshotOf(const CRecord* d) {
    if (!d) return {};
    const uint32_t s = T::kDidvSnapshot;
    return {d->GetFloat(s), d->GetFloat(s + 1), d->GetFloat(s + 2), d->GetFloat(s + 3), d->GetFloat(s + 4)};
}

// Both arrays are indexed like the devices, with a default, unselected entry for a null one. That
// lets the device number from HitTest be used directly as an index into the records.
void CDimLayoutView::Places(std::vector<Place>& places, std::vector<uint8_t>& selected) const {
    const uint32_t n = DeviceCount();
    places.resize(n);
    selected.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const CRecord* d = Device(i);
        places[i] = PlaceOf(d);
        selected[i] = d && d->GetByte(T::kDidvSelected) ? 1 : 0;
    }
}

// Writes only on a real change. DimsChanged starts a new undo step for each selection event, so a
// redundant write would split a running edit.
void CDimLayoutView::SetSelected(uint32_t i, bool on) {
    const CRecord* d = Device(i);
    if (!d || (d->GetByte(T::kDidvSelected) != 0) == on) return;
    DeviceRef(i).SetByte(nullptr, T::kDidvSelected, on ? 1 : 0);
}

bool CDimLayoutView::DotBounds() const {
    return fSettings ? UDimPrefs::GetDotBounds(fSettings) : false;
}

// ---- gestures

void CDimLayoutView::Click(double x, double y, bool toggle) {
    const Pane pane = PaneSize();
    if (pane.Empty()) {  // nothing shows: nothing to click on
        fHit = Hit();
        return;
    }
    // fStart stays put for the whole gesture and fCurrent follows the mouse. Both are in layout
    // coordinates, so a pane resized midway does not shift them.
    fStart = fCurrent = pane.ToView(x, y);
    std::vector<Place> places;
    std::vector<uint8_t> selected;
    Places(places, selected);
    fHit = HitTest(pane, places, selected, fStart);
    fMoving = false;
    if (fHit.kind != Hit::kNone) {
        const uint32_t clicked = uint32_t(fHit.device);
        // A toggling press only changes the selection. It returns before fDragging is set, which
        // tells Handle not to capture the mouse.
        if (toggle) {
            SetSelected(clicked, !selected[clicked]);
            RequestRedraw();
            return;
        }
        // Pressing an unselected device makes it the whole selection. Pressing one that is already
        // selected keeps the others, so that a group can be dragged by any of its members.
        if (!selected[clicked]) {
            for (uint32_t i = DeviceCount(); i-- > 0;)
                if (i != clicked) SetSelected(i, false);
            SetSelected(clicked, true);
        }
        // Each selected device stores its placement at the press, and the copy is read back
        // afterwards. Step computes from these values instead of the live ones, so rounding does
        // not build up over a long drag.
        std::vector<Place> snapshots;
        for (uint32_t i = 0; i < DeviceCount(); ++i) {
            CRecord* d = Device(i);
            if (!d || !d->GetByte(T::kDidvSelected)) continue;
            SnapshotDevicePlacement(DeviceRef(i));
            snapshots.push_back(SnapshotOf(d));
        }
        fFrame = MakeFrame(SnapshotOf(Device(clicked)), snapshots, fStart);
    } else if (!toggle) {
        // A plain press on empty ground clears the selection. With a toggle key it stays, and the
        // band then inverts the devices it touches.
        for (uint32_t i = DeviceCount(); i-- > 0;) SetSelected(i, false);
    }
    fDragging = true;
    // Only a hit on the body becomes a move; handles and the band are followed through plain mouse
    // moves.
    fMoving = fHit.kind == Hit::kBody;
    RequestRedraw();
}

void CDimLayoutView::DragStep(double x, double y) {
    if (!fDragging || PaneSize().Empty()) return;
    Step(PaneSize().ToView(x, y));
}

// Takes the gesture to point p. fCurrent is updated last because the band case needs the previous
// corner for its comparison.
void CDimLayoutView::Step(const Point& p) {
    switch (fHit.kind) {
        case Hit::kNone: {
            // Flips a device when the band starts or stops touching it. A device that was selected
            // before a toggled band is deselected when the band reaches it and selected again when
            // the band shrinks back, without a stored copy of the old selection.
            for (uint32_t i = 0; i < DeviceCount(); ++i) {
                const Place d = PlaceOf(Device(i));
                if (TouchesBand(d, fStart, fCurrent) != TouchesBand(d, fStart, p))
                    SetSelected(i, !Device(i)->GetByte(T::kDidvSelected));
            }
            break;
        }
        case Hit::kResize:
        case Hit::kRotate: {
            std::vector<std::pair<uint32_t, Place>> out;
            for (uint32_t i = 0; i < DeviceCount(); ++i) {
                const CRecord* d = Device(i);
                if (!d || !d->GetByte(T::kDidvSelected)) continue;
                // Always from the snapshot, fStart and p, so the result depends on where the mouse
                // is and not on the path it took.
                const Place s = SnapshotOf(d);
                out.emplace_back(i, fHit.kind == Hit::kResize ? ResizeStep(fFrame, s, fStart, p)
                                                              : RotateStep(fFrame, s, fStart, p));
            }
            ApplyPlaces(out, fHit.kind == Hit::kRotate);
            break;
        }
        // A body hit writes nothing here: HandleDrag carries the move and Drop stores it.
        default:
            break;
    }
    fCurrent = p;
    RequestRedraw();
}

// Uses up the flag: the first edit after it was set asks for a new undo step, the following ones
// continue it. Thirty resize steps right after a selection change give kNew once and kContinue 29
// times.
int CDimLayoutView::NextMerge() {
    const int merge = fNewUndoStep ? recordedit::kNew : recordedit::kContinue;
    fNewUndoStep = false;
    return merge;
}

// Position is written in both modes, then either the rotation or the size, so neither gesture
// touches the other's fields. All devices go into one Apply call: two resized devices make eight
// items, two rotated ones six.
void CDimLayoutView::ApplyPlaces(const std::vector<std::pair<uint32_t, Place>>& places, bool rotation) {
    if (places.empty()) return;
    std::vector<recordedit::Item> items;
    for (const auto& [i, p] : places) {
        const CRecordRef ref = DeviceRef(i);
        items.push_back(recordedit::Float(ref, T::kDidvPosX, p.x));
        items.push_back(recordedit::Float(ref, T::kDidvPosY, p.y));
        if (rotation) {
            items.push_back(recordedit::Float(ref, T::kDidvRotation, p.rot));
        } else {
            items.push_back(recordedit::Float(ref, T::kDidvWidth, p.w));
            items.push_back(recordedit::Float(ref, T::kDidvHeight, p.h));
        }
    }
    CRecordUndo::Named named(rotation ? "Rotate Devices" : "Resize Devices");
    recordedit::Apply(this, fDims, items, NextMerge());
}

// Writes no records, since the steps or the drop have already done so. fHit is kept, so the device
// stays highlighted until the next hover.
void CDimLayoutView::Release() {
    fDragging = false;
    fMoving = false;
    RequestRedraw();
}

// Moves or copies the selection by the vector from the press to the last point. From (0.1, 0.2) to
// (0.4, 0.1) that is (0.3, -0.1), so a device at (-0.5, 0) lands at (-0.2, -0.1). The live
// positions can be used because a move writes nothing before this.
void CDimLayoutView::Drop(bool copy) {
    const double dx = fCurrent.x - fStart.x, dy = fCurrent.y - fStart.y;
    CRecordUndo::Named named(copy ? "Copy Devices" : "Move Devices");
    if (!copy) {
        std::vector<std::pair<uint32_t, Place>> out;
        for (uint32_t i = 0; i < DeviceCount(); ++i) {
            const CRecord* d = Device(i);
            if (!d || !d->GetByte(T::kDidvSelected)) continue;
            Place p = PlaceOf(d);
            p.x = float(p.x + dx);
            p.y = float(p.y + dy);
            out.emplace_back(i, p);
        }
        std::vector<recordedit::Item> items;
        for (const auto& [i, p] : out) {
            items.push_back(recordedit::Float(DeviceRef(i), T::kDidvPosX, p.x));
            items.push_back(recordedit::Float(DeviceRef(i), T::kDidvPosY, p.y));
        }
        if (!items.empty()) recordedit::Apply(this, fDims, items, NextMerge());
        RequestRedraw();
        return;
    }
    CRecord* dims = Dims();
    if (!dims || !fDims) return;
    // One group makes all insertions and selection changes of the copy a single undo step.
    void* group = CRecordUndo::BeginGroup(this);
    // The count is taken before the loop on purpose. Copies are appended and selected, so a live
    // count would reach them and copy them again without end.
    const uint32_t n = DeviceCount();
    for (uint32_t i = 0; i < n; ++i) {
        const CRecord* d = Device(i);
        if (!d || !d->GetByte(T::kDidvSelected)) continue;
        CRecord* clone = CRecord::Clone(d, nullptr);
        if (!clone) continue;
        // Set directly in the slots while the clone is still outside the tree; once it is
        // inserted, changes have to go through a reference so that observers and undo see them.
        clone->Slot(T::kDidvPosX).f32 = float(d->GetFloat(T::kDidvPosX) + dx);
        clone->Slot(T::kDidvPosY).f32 = float(d->GetFloat(T::kDidvPosY) + dy);
        clone->Slot(T::kDidvSelected).u8 = 0;
        SetSelected(i, false);
        // The count before the append is the index of the new device: with three devices the copy
        // becomes number 3. It is selected only if the insertion worked.
        const uint32_t at = DeviceCount();
        if (fDims->RootRef().InsertRecord(this, T::kDimsDevices, CRecordRef::kAppend, clone))
            SetSelected(at, true);
    }
    CRecordUndo::EndGroup(group);
    fNewUndoStep = true;
    RequestRedraw();
}

// Ignored during a drag, because fHit then says what the press took hold of and must not change
// under the gesture.
void CDimLayoutView::Hover(double x, double y) {
    if (fDragging) return;
    std::vector<Place> places;
    std::vector<uint8_t> selected;
    Places(places, selected);
    const Hit h = HitTest(PaneSize(), places, selected, PaneSize().ToView(x, y));
    // Mouse moves within the same part of a device cost no redraw.
    if (h == fHit) return;
    fHit = h;
    RequestRedraw();
}

void CDimLayoutView::Leave() {
    if (fHit.kind == Hit::kNone) return;
    fHit = Hit();
    RequestRedraw();
}

bool CDimLayoutView::CanDelete() const {
    for (uint32_t i = 0; i < DeviceCount(); ++i)
        if (Device(i) && Device(i)->GetByte(T::kDidvSelected)) return true;
    return false;
}

void CDimLayoutView::DeleteSelection() {
    if (!CanDelete() || !fDims) return;
    void* group = CRecordUndo::BeginGroup(this, LString("Delete Devices"));
    // Backwards, since a deletion shifts the later devices down. With 1 and 3 selected, 3 goes
    // first and 1 keeps its index.
    for (uint32_t i = DeviceCount(); i-- > 0;)
        if (Device(i) && Device(i)->GetByte(T::kDidvSelected))
            fDims->RootRef().DeleteElement(this, T::kDimsDevices, i);
    CRecordUndo::EndGroup(group);
    // The hit holds an index that may now belong to another device or to none.
    fHit = Hit();
    fNewUndoStep = true;
    RequestRedraw();
}

// ---- messages

LMessage CDimLayoutView::Handle(const LMessage& msg) {
    // The order of the tests matters: presses come before the tracker, and the tracker before the
    // plain moves and releases, so that a running drag session gets the first look at them.
    auto* mouse = LMouse::Get();
    const bool fromMouse = mouse && msg.sender == mouse;
    // Mouse position relative to the view's top left corner, the form that Click, DragStep and
    // Hover expect.
    auto local = [this]() {
        const CLPoint p = MouseInOwner();
        return Point{double(p.x - Bounds().left), double(p.y - Bounds().top)};
    };
    if (fromMouse && msg.Is(LMouse_Cursor)) {
        if (!fDragging) {
            const Point p = local();
            Hover(p.x, p.y);
        }
        return LFrame::Handle(msg);
    }
    if (fromMouse && msg.Is(LMouse_Leave)) {
        Leave();
        return LMessage();
    }
    if (fromMouse && msg.Is(LMouse_Click)) {
        Dispatch(LMessage(LPane_ReqFocus, this, Upper()));
        const Point p = local();
        const bool toggle = mouse->IsCommandDown() || mouse->IsShiftDown() || mouse->IsControlDown();
        Click(p.x, p.y, toggle);
        // Set only when the press began a gesture; a toggle or an empty pane needs no capture.
        if (!fDragging) return LMessage();
        // A move is handed to the drag session. Everything else, including a move whose session
        // did not start, captures the mouse so that the release arrives here.
        if (fMoving && StartMoveDrag()) return LMessage();
        return LMessage(LPane_ReqCapture, this, Upper());
    }
    if (fTracker) {
        bool handled = false;
        LMessage reply = HandleDrag(msg, &handled);
        if (handled) return reply;
    }
    if (msg.Is(LMouse_Move)) {
        const Point p = local();
        DragStep(p.x, p.y);
        return LMessage();
    }
    if (msg.Is(LMouse_Release)) {
        Release();
        return LMessage();
    }
    if (msg.Is(COpenGLView_Update) && fView && msg.sender == fView) {
        RequestRedraw();
        return LMessage();
    }
    if (msg.Is(LMenuBar_Ready) && msg.sender) {
        // The message is passed on afterwards in either case, so the base class can ready its own
        // commands.
        if (CanDelete()) static_cast<LMenuBar*>(msg.sender)->EnableCommand("LStdCmd_Delete");
        return LFrame::Handle(msg);
    }
    if (msg.Is(LMenuItem_Selected) && msg.sender &&
        static_cast<LMenuItem*>(msg.sender)->HasCommand("LStdCmd_Delete")) {
        DeleteSelection();
        return LMessage();
    }
    return LFrame::Handle(msg);
}

bool CDimLayoutView::StartMoveDrag() {
    if (!fMoving || !fDragging) return false;
    // The tracker's dragger takes the mouse; the drag session carries the move.
    if (!fTracker && GetWindow()) fTracker = std::make_unique<CDimDragTracker>(this);
    // The tracker is made on the first move and reused; whether a session really began shows only
    // in IsActive.
    if (fTracker) fTracker->StartDrag(DragType());
    if (fTracker && fTracker->IsActive()) return true;
    fMoving = false;  // no session without a window: the press ends at the release
    return false;
}

// Turns a screen point into the same view coordinates as mouse messages have. With the window
// point (250, 130), a port origin of (200, 100) and bounds starting at 0 the result is (50, 30).
// Without a window the first conversion is skipped.
Point CDimLayoutView::FromScreen(const CLPoint& screen) {
    LPanePort port(this, LPanePort::Surroundings{});
    double x = screen.x, y = screen.y;
    if (port.window) {
        const plat::Point c = port.window->ConvertFromScreen({x, y});
        x = c.x;
        y = c.y;
    }
    return {x - port.origin.x - Bounds().left, y - port.origin.y - Bounds().top};
}

LMessage CDimLayoutView::HandleDrag(const LMessage& msg, bool* handled) {
    LMessage reply;
    const int32_t r = fTracker->Dispatch(msg, &reply);
    *handled = r != CDimDragTracker::kNone;
    // Tracker events move devices only while this view's own body press is live. Others still
    // count as handled but change nothing.
    const bool ours = fMoving && fDragging;
    switch (r) {
        case CDimDragTracker::kMoved:
        case CDimDragTracker::kDropped: {
            if (!ours || PaneSize().Empty()) break;
            const Point p = FromScreen(fTracker->DropPoint());
            // Updated for the drop as well, since Drop measures its offset from fCurrent.
            fCurrent = PaneSize().ToView(p.x, p.y);
            if (r == CDimDragTracker::kMoved) {
                RequestRedraw();
                break;
            }
            LMouse* mouse = LMouse::Get();
            Drop(fTracker->IsCopy() || (mouse && mouse->IsOptionDown()));
            fMoving = false;  // dropped: the end only closes the gesture
            break;
        }
        case CDimDragTracker::kEnded:
            // A session that ends without a drop also comes here: the gesture closes and the
            // devices stay where they were.
            if (fDragging) Release();
            break;
        default:
            break;
    }
    return reply;
}

// ---- listeners

void CDimLayoutView::DimsChanged(void* self, const SRecordEvent* e) {
    auto* v = static_cast<CDimLayoutView*>(self);
    const CRecord* r = e->record.Get();
    // Relies on the order of the event kinds: those after kMoved are ignored.
    if (e->kind > SRecordEvent::kMoved || !r) return;
    if (IsType(r, T::Didv())) {
        // A changed selection means that the next edit concerns other devices, so it must not
        // merge into the previous undo step.
        if (e->field == T::kDidvSelected) {
            v->fNewUndoStep = true;
            v->RequestRedraw();
        } else if (e->field <= T::kDidvRotation) {
            v->RequestRedraw();
        }
    } else if (IsType(r, T::Dims())) {
        if (e->field == T::kDimsDevices) {
            // Devices may vanish through undo or another window. With four left, a hit on number 4
            // is dropped before the redraw can use it.
            if (v->fHit.device >= int32_t(v->DeviceCount())) v->fHit = Hit();
            v->RequestRedraw();
        } else if (e->field == T::kDimsDotGap) {
            v->RequestRedraw();
        }
    } else if (IsType(r, T::Didf()) && (e->field == T::kDidfColumns || e->field == T::kDidfRows)) {
        v->RequestRedraw();
    }
}

void CDimLayoutView::DefsChanged(void* self, const SRecordEvent* e) {
    const CRecord* r = e->record.Get();
    // Columns and rows are the only definition fields that DrawDevice reads.
    if (IsType(r, T::Didf()) && (e->field == T::kDidfColumns || e->field == T::kDidfRows))
        static_cast<CDimLayoutView*>(self)->RequestRedraw();
}

void CDimLayoutView::SettingsChanged(void* self, const SRecordEvent* e) {
    auto* v = static_cast<CDimLayoutView*>(self);
    const CRecord* set = v->fSettings.Get();
    // The holder reports changes to all its settings; only those inside this view's set matter.
    if (!set || !e->record.HasAncestor(set)) return;
    const bool dots = v->DotBounds();
    if (dots == v->fDotBounds) return;
    v->fDotBounds = dots;
    v->RequestRedraw();
}

// ---- drawing

void CDimLayoutView::RequestRedraw() {
    // Nothing is drawn here. The signal leads to RedrawNow, so record edits and gestures can ask
    // freely, even several times in a row.
    ++fRedrawRequests;
    fRedraw.Signal();
}

void CDimLayoutView::RedrawNow(void* self) {
    auto* v = static_cast<CDimLayoutView*>(self);
    if (!v->fContext || !v->fContext->valid() || v->fContext->empty()) return;
    // Makes the context current for Render, and has to stay in force through the swap.
    COpenGLScope_Cca scope(*v->fContext);
    v->Render(v->fContext.get(), SelectionBackgroundRGB());
    v->fContext->Swap();
}

// Paints from back to front: background, selection band, unselected devices, selected ones, the
// device under the mouse, and the outlines of a running move.
void CDimLayoutView::Render(COpenGLContext_Cca* gl, const LRGB& highlight) {
    const Pane pane = PaneSize();
    // The surface may have several pixels per point.
    const plat::GLSurface* surface = gl && gl->glcontext() ? gl->glcontext()->Surface() : nullptr;
    // The pane is measured in points and the viewport in pixels: 300 points at scale 2 need 600.
    const int32_t scale = surface ? surface->Scale() : 1;
    glViewport(0, 0, GLsizei(pane.W() * scale), GLsizei(pane.H() * scale));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Coordinates from -1.2 to 1.2 fill the viewport, which leaves a margin around the range -1 to
    // 1 where devices and handles past the edge can still be seen.
    const float k = float(1 / 1.2);
    glScalef(k, k, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (fDrawer && gl) {
        glColor4f(1, 1, 1, 1);
        fDrawer(fDrawerContext, *gl);
        // Set up again so that whatever the drawer did to the matrices does not displace the
        // devices.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glScalef(k, k, 0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    if (fDragging && fHit.kind == Hit::kNone) {
        glColor3f(0.5f, 0.5f, 0.5f);
        glBegin(GL_TRIANGLE_FAN);
        glVertex2d(fStart.x, fStart.y);
        glVertex2d(fCurrent.x, fStart.y);
        glVertex2d(fCurrent.x, fCurrent.y);
        glVertex2d(fStart.x, fCurrent.y);
        glEnd();
    }
    const float hr = highlight.red / 255.0f, hg = highlight.green / 255.0f, hb = highlight.blue / 255.0f;
    const uint32_t n = DeviceCount();
    // -1 for no hit, or for an index past the current devices. The hot device is left out of both
    // loops below and drawn after them, so that its handles are not covered.
    const int32_t hot = fHit.kind != Hit::kNone && fHit.device < int32_t(n) ? fHit.device : -1;
    for (uint32_t i = 0; i < n; ++i) {
        const CRecord* d = Device(i);
        if (d && !d->GetByte(T::kDidvSelected) && int32_t(i) != hot)
            DrawDevice(d, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const CRecord* d = Device(i);
        if (d && d->GetByte(T::kDidvSelected) && int32_t(i) != hot) DrawDevice(d, hr, hg, hb, 0, 0, 0, 0);
    }
    if (hot >= 0) {
        if (fDragging)
            DrawDevice(Device(uint32_t(hot)), hr, hg, hb, 0, 0, fHit.kind, fHit.corner);
        else
            DrawDevice(Device(uint32_t(hot)), 1, 1, 1, 0, 0, fHit.kind, fHit.corner);
    }
    // During a move the records still hold the old positions, so the target is shown as white
    // outlines, shifted by the offset Drop would apply now.
    if (fMoving && fDragging) {
        const double dx = fCurrent.x - fStart.x, dy = fCurrent.y - fStart.y;
        for (uint32_t i = 0; i < n; ++i) {
            const CRecord* d = Device(i);
            if (d && d->GetByte(T::kDidvSelected)) DrawDevice(d, 1, 1, 1, dx, dy, 0, 0);
        }
    }
}

void CDimLayoutView::DrawDevice(const CRecord* d, float r, float g, float b, double dx, double dy,
                                int hitKind, int corner) {
    if (!d) return;
    const Pane pane = PaneSize();
    const Place p = PlaceOf(d);
    const double hw = double(p.w) * 0.5, hh = double(p.h) * 0.5;
    const double tick = pane.HandleLength();
    // Puts the colour and line width back on every way out of the function.
    const plat::GLAttribScope attribs(GL_CURRENT_BIT | GL_LINE_BIT, 0);
    glPushMatrix();
    // Translating before rotating turns the device about its own centre and keeps dx and dy along
    // the layout's axes, not the device's.
    glTranslated(double(p.x) + dx, double(p.y) + dy, 0);
    glRotated(double(p.rot), 0, 0, 1);
    auto outline = [&]() {
        glBegin(GL_LINE_LOOP);
        glVertex2d(-hw, -hh);
        glVertex2d(hw, -hh);
        glVertex2d(hw, hh);
        glVertex2d(-hw, hh);
        glEnd();
    };
    // A wide black line under a thin coloured one keeps the outline visible on bright and dark
    // previews alike.
    glLineWidth(3);
    glColor3f(0, 0, 0);
    outline();
    glLineWidth(1);
    glColor3f(r, g, b);
    outline();
    // A device whose definition is not in the store is still drawn, just without its dot grid.
    const CRecord* def = fDefs ? fDefs->Find(d->GetString(T::kDidvDefinition).CStr()) : nullptr;
    if (fDotBounds && def) {
        const CRecord* dims = Dims();
        const uint32_t gap = dims ? dims->GetUInt(T::kDimsDotGap) : 0;
        // The gap adds empty cells after each dot: 4 columns with a gap of 1 give 8 cells and 7
        // inner lines, the first at (1/8 - 0.5) of the width, or -0.375. The 64-bit product cannot
        // overflow.
        const uint64_t cols = uint64_t(def->GetUInt(T::kDidfColumns)) * (gap + 1);
        const uint64_t rows = uint64_t(def->GetUInt(T::kDidfRows)) * (gap + 1);
        glColor3f(0.3f, 0.3f, 0.3f);
        glBegin(GL_LINES);
        // Starts at 1 because the outline already marks the edge. The limit of 4095 lines per
        // direction keeps a huge definition from stalling the redraw.
        for (uint64_t i = 1; i < cols && i < 4096; ++i) {
            const double x = (double(i) / double(cols) - 0.5) * p.w;
            glVertex2d(x, -hh);
            glVertex2d(x, hh);
        }
        for (uint64_t i = 1; i < rows && i < 4096; ++i) {
            const double y = (double(i) / double(rows) - 0.5) * p.h;
            glVertex2d(-hw, y);
            glVertex2d(hw, y);
        }
        glEnd();
    }
    // The rotation handle: a line outwards from the middle of the side at +hh, turning with the
    // device.
    auto drawTick = [&]() {
        glBegin(GL_LINES);
        glVertex2d(0, hh);
        glVertex2d(0, hh + tick);
        glEnd();
    };
    glLineWidth(3);
    glColor3f(0, 0, 0);
    drawTick();
    glLineWidth(1);
    glColor3f(r, g, b);
    drawTick();
    if (hitKind == Hit::kRotate) {
        glLineWidth(5);
        drawTick();
    } else if (hitKind == Hit::kResize) {
        // Corner signs in the order in which the outline is drawn: corner 2 is (hw, hh). The mask
        // keeps the index within the four entries.
        static const int sx[4] = {-1, 1, 1, -1};
        static const int sy[4] = {-1, -1, 1, 1};
        const double s = pane.HalfHandle();
        const double cx = sx[corner & 3] * hw, cy = sy[corner & 3] * hh;
        glBegin(GL_TRIANGLE_STRIP);
        glVertex2d(cx - s, cy - s);
        glVertex2d(cx + s, cy - s);
        glVertex2d(cx - s, cy + s);
        glVertex2d(cx + s, cy + s);
        glEnd();
    }
    glPopMatrix();
}
