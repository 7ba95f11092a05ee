/*
 * Shows the dimmer document's devices as a one-column grid, one row per device record, either as
 * output assignment or as layout geometry. Records are the source: BindCell copies a device into
 * the cell's controls, and a control's change goes from the cell through CellEdited to fEdits,
 * which works on the records. Observers on the document, the definitions and the settings then
 * refresh the rows affected. Selection runs both ways between the grid and a flag in the device
 * records, with fSyncing breaking the loop. Row drags, deletion and the list of USB interfaces are
 * handled here too.
 */
#include "Orbilume/CSources/Led/CDimDeviceList.h"

#include <algorithm>
#include <cmath>

#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/CHeaderFrame.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LImagePane.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LRsrcImage.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LTextStyle.h"
#include "Lib3/LSources/Mac/CDragScrap.h"
#include "Lib3/LSources/Mac/CListDragDropHelper.h"
#include "Lib3/LSources/Mac/CRecordRowDrag.h"
#include "Lib3/LSources/Mac/LDrop.h"
#include "Lib3/LSources/Mac/UListScrap.h"
#include "Lib3/LSources/Mac/UPasteboard.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Led/CDIMDefSel.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"
#include "Orbilume/CSources/Led/DimUniverseSpan.h"
#include "Orbilume/CSources/Led/UDimPrefs.h"
#include "Orbilume/CSources/UsbDmx/CDmxIoFinder.h"
#include "Orbilume/CSources/UsbDmx/CDmxIoNote.h"
#include "Platform/Foundation/Check.h"

using T = CDimTypes;
using Setter = dimcell::CEdits::Setter;

namespace {

// Run after the frame's children exist, since the layout refers to them by the order in which they
// were made. If the layout cannot be loaded, none is set.
void LayOutDeviceList(LFrame* frame, const char* name) {
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(name), layout)) frame->SetLayout(layout, LFrame::kDescriptionMode);
}

LTextPane* Label(LFrame* owner, const LStrListRsrcH& strings, uint32_t n) {
    auto* t = new LTextPane(owner, 0);
    t->SetTextStyle(LTextStyleH(2));
    t->SetText(strings.GetString(n));
    return t;
}

CNumVol* NewKnob(LFrame* owner, uint32_t decimals, float lo, float hi, float step) {
    auto* k = new CNumVol(owner, decimals, 0);
    k->SetRange(lo, hi, step);
    return k;
}

// The pane's own shown flag: a cell drawn as the list's prototype is never visible as a whole, and
// its hidden parts must stay hidden.
void Show(LPane* pane, bool on) {
    const bool shown = (pane->State() & LPane::kShown) != 0;
    if (shown != on) pane->ChangeState(on ? LPane::kShow : LPane::kHide);
}

// Climbs from a record, itself included, to the nearest device above it. A change inside a
// device's parameters thus leads to that device; a record outside devices gives null.
const CRecord* DidvOf(const CRecord* r) {
    for (; r; r = r->Parent())
        if (r->Type() == T::Didv()) return r;
    return nullptr;
}

}  // namespace

// ---- the cell

CDimDeviceCell::CDimDeviceCell(LPane* grid, CDimDefLibrary* library) : CTabFocusPane(grid, grid) {
    PLAT_DCHECK_MAIN_THREAD();
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    // Panes in layout order: 1 assignment frame, 2 warning, 3 layout frame.
    fAssign = new LFrame(this, this);
    fDefinition = new CDIMDefSel(fAssign, library);
    fDefinition->SetTextStyle(LTextStyleH(2));
    fFirst = NewKnob(fAssign, 0, 1, 512, 1);
    fEnd = new LTextPane(fAssign, 0);
    fEnd->SetTextStyle(LTextStyleH(3));
    fOutput = new LPopupList(fAssign, LStdCtlSpec());
    // The item index doubles as the device's connection number: BindCell selects 0, 1 or 2 from
    // it, and Handle passes the chosen index on as the edit.
    for (uint32_t i = 0; i < 3; ++i) fOutput->InsertItem(int32_t(i), strings.GetString(i));
    fUsb = new LFrame(fAssign, fAssign);
    fInterface = new LPopupList(fUsb, LStdCtlSpec());
    // This fixed first item stays when the serials are replaced. Choosing it sends an empty
    // serial.
    fInterface->InsertItem(0, strings.GetString(3));
    LayOutDeviceList(fUsb, "DIMDEVDRMX");
    fArtNet = new LFrame(fAssign, fAssign);
    (void)Label(fArtNet, strings, 4);
    fNet = NewKnob(fArtNet, 0, 0, 127, 1);
    (void)Label(fArtNet, strings, 5);
    fSubNet = NewKnob(fArtNet, 0, 0, 15, 1);
    (void)Label(fArtNet, strings, 6);
    fUniverse = NewKnob(fArtNet, 0, 0, 15, 1);
    LayOutDeviceList(fArtNet, "DIMDEVARTN");
    fSacn = new LFrame(fAssign, fAssign);
    (void)Label(fSacn, strings, 6);
    // One above the stored address, which starts at 0: BindCell adds 1 when it shows it. The top,
    // 32768, therefore matches Art-Net's highest address, 127 × 256 + 15 × 16 + 15 = 32767.
    fSacnUniverse = NewKnob(fSacn, 0, 1, 32768, 1);
    LayOutDeviceList(fSacn, "DIMDEVSACN");
    LayOutDeviceList(fAssign, "DIMDEVASNF");
    fWarning = new LImagePane(this);
    fWarning->SetImage(LImageH(new LRsrcImage(SRsrcRequest("warning"))));
    fWarning->SetPlacement(LImagePane::kCenter);
    fLayout = new LFrame(this, this);
    // The decimals and ranges of these four are starting values that BindLayout replaces with
    // those of the device's scale. The rotation keeps the range given here.
    fX = NewKnob(fLayout, 1, -200, 200, 0.1f);
    fY = NewKnob(fLayout, 1, -200, 200, 0.1f);
    fW = NewKnob(fLayout, 1, 0, 200, 0.1f);
    fH = NewKnob(fLayout, 1, 0, 200, 0.1f);
    fRotation = NewKnob(fLayout, 0, -180, 180, 1);
    LayOutDeviceList(fLayout, "DIMDEVLYOF");
    LayOutDeviceList(this, kName);
}

// Pairs an edit with the knob that makes it. Setters without a knob, such as the definition or the
// output, give null. A new knob needs a case here and an entry in the setter list in Handle, or
// its changes are dropped.
CNumVol* CDimDeviceCell::Knob(Setter setter) const {
    switch (setter) {
        case Setter::kFirstChannel:
            return fFirst;
        case Setter::kNet:
            return fNet;
        case Setter::kSubNet:
            return fSubNet;
        case Setter::kUniverse:
            return fUniverse;
        case Setter::kSacn:
            return fSacnUniverse;
        case Setter::kX:
            return fX;
        case Setter::kY:
            return fY;
        case Setter::kW:
            return fW;
        case Setter::kH:
            return fH;
        case Setter::kRotation:
            return fRotation;
        default:
            return nullptr;
    }
}

LMessage CDimDeviceCell::Handle(const LMessage& msg) {
    // The cell's upper is the grid passed to its constructor, so a cell may be created only for a
    // CDimDeviceList.
    auto* list = static_cast<CDimDeviceList*>(Upper());
    if (msg.Is(CNumVol_Fix)) {
        // While BindCell writes the controls, a message they send is no user edit. Passing it on
        // would store shown, perhaps rounded or limited, values back into the records.
        if (!fFilling)
            for (Setter s :
                 {Setter::kFirstChannel, Setter::kNet, Setter::kSubNet, Setter::kUniverse, Setter::kSacn,
                  Setter::kX, Setter::kY, Setter::kW, Setter::kH, Setter::kRotation})
                if (msg.sender == Knob(s)) {
                    list->CellEdited(this, msg.sender, s, double(Knob(s)->GetValue()), {});
                    break;
                }
        return LMessage();  // other knobs' fixes stop here
    }
    if (msg.Is(CDIMDefSel_Changed) && msg.sender == fDefinition) {
        if (!fFilling) {
            const LString name = fDefinition->Text();
            list->CellEdited(this, fDefinition, Setter::kDefinition, 0,
                             std::string(name.CStr(), name.Length()));
        }
        return LMessage();
    }
    if (msg.Is(LPopupList_Changed) && !fFilling) {
        if (msg.sender == fOutput) {
            list->CellEdited(this, fOutput, Setter::kOutput, fOutput->GetValue(), {});
            return LMessage();
        }
        if (msg.sender == fInterface) {
            // The index is looked up in fInterfaceItems, which runs parallel to the pop-up's
            // items. The first item, a separator or an index past the end gives an empty serial.
            const int32_t i = fInterface->GetValue();
            // The serial's own bytes, which the output looks the interface up by.
            const std::string serial =
                i > 0 && size_t(i) < fInterfaceItems.size() && !fInterfaceItems[size_t(i)].separator
                    ? fInterfaceItems[size_t(i)].title
                    : std::string();
            list->CellEdited(this, fInterface, Setter::kInterface, i, serial);
            return LMessage();
        }
    }
    return CTabFocusPane::Handle(msg);
}

// ---- the list

CDimDeviceList::CDimDeviceList(LPane* owner, CRecordHolder* settingsHolder, CRecordRef settings,
                               CRecordHolder* dims, CDimDefStore* defs, CHeaderFrame* header,
                               CDimDefLibrary* library)
    : CCellGridPane(owner, kSelectMultiple, true, false),
      fSettingsHolder(settingsHolder),
      fSettings(settings),
      fDims(dims),
      fDefs(defs),
      fLibrary(library),
      fHeader(header),
      fEdits(dims, defs) {
    PLAT_DCHECK_MAIN_THREAD();
    // Kept as a copy so that SettingsChanged can tell whether the unit really changed. PlaceHeader
    // reads it, so it is set before the header is placed.
    fLyodiv = LayoutInPixels();
    if (fHeader) {
        const LStrListRsrcH strings{SRsrcRequest(CDimDeviceCell::kName)};
        // Strings 7 to 15 become header items 0 to 8, the numbering PlaceHeader relies on.
        for (uint32_t i = 7; i <= 15; ++i) (void)fHeader->AddItem(strings.GetString(i), LTextStyleH(2));
    }
    // The row count at the start. From here on DimsChanged keeps it in step with the device array,
    // so the size is set before that observer is connected.
    SetGridSize(1, int32_t(DeviceCount()));
    if (fDims) fDimsObserver = LCallbackConnection(fDims->Observers(), this, &DimsChanged);
    if (fDefs) fDefsObserver = LCallbackConnection(fDefs->Observers(), this, &DefsChanged);
    if (fSettingsHolder)
        fSettingsObserver = LCallbackConnection(fSettingsHolder->Observers(), this, &SettingsChanged);
    PlaceHeader();
    EnsureRowDrag();
}

CDimDeviceList::~CDimDeviceList() {
    // Both were made with a pointer to this list, so they go first, while it is still whole.
    fNote.reset();
    fDrag.reset();
    // Off before the rows go.
    fSettingsObserver.Disconnect();
    fDefsObserver.Disconnect();
    fDimsObserver.Disconnect();
    // Emptied here because virtual calls made from the base destructor would no longer reach this
    // class's overrides.
    SetGridSize(0, 0);
}

// Null without a holder or while the holder has no root. DeviceCount then gives 0 and LayoutMode
// false, so the list is simply empty.
CRecord* CDimDeviceList::Dims() const {
    return fDims ? fDims->Root() : nullptr;
}

uint32_t CDimDeviceList::DeviceCount() const {
    const CRecord* d = Dims();
    return d ? d->ArrayCount(T::kDimsDevices) : 0;
}

bool CDimDeviceList::LayoutMode() const {
    const CRecord* d = Dims();
    return d && d->GetByte(T::kDimsViewMode) != 0;
}

bool CDimDeviceList::LayoutInPixels() const {
    return fSettings && UDimPrefs::GetLayoutInPixels(fSettings);
}

void CDimDeviceList::BoundsChanged(const CLRect& old) {
    CCellGridPane::BoundsChanged(old);
    // Only a new width asks for a relayout. The header is placed again after other changes as
    // well, since its titles follow the rows' position.
    if (Bounds().Width() != old.Width()) {
        GetPrototypeCell();
        ChangeState(kRelayout);
    }
    PlaceHeader();
}

void CDimDeviceList::PlaceHeader() {
    if (!fHeader) return;
    const bool layout = LayoutMode();
    for (int32_t i = 0; i < fHeader->ItemCount(); ++i) {
        // Items 0 to 2 belong to the assignment view and 3 to 7 to the layout view. Item 8 joins
        // the latter only while the layout is not in pixels.
        bool on = layout ? (i >= 3 && i <= 7) : i <= 2;
        if (i == 8) on = layout && !fLyodiv;
        fHeader->SetItemVisible(i, on);
    }
    // Each title over its part of a row: the prototype laid out as the first row, its parts' edges
    // taken into the header's coordinates.
    auto* cell = static_cast<CDimDeviceCell*>(GetPrototypeCell());
    if (!cell) return;
    const CLRect row = CellRect({0, 0});
    if (row.IsEmpty()) return;
    if (!(cell->Bounds() == row)) cell->SetBounds(row);
    cell->UpdateLayout();
    // Turns an x inside the row into one inside the header, through the coordinates both origins
    // share. With the list at 120, the row at 0 and the header at 100, the shift is 20.
    const int32_t shift = GetOriginIn(nullptr).x + row.left - fHeader->GetOriginIn(nullptr).x;
    auto edge = [&](const LPane* part, bool right) {
        int32_t x = right ? part->Bounds().right : part->Bounds().left;
        // Adds the left edge of each frame between the part and the cell. The cell itself is left
        // out because row.left already holds its place. A knob at 4 in a frame at 10, with a shift
        // of 20, ends at 34.
        for (const LPane* o = part->Owner(); o && o != cell; o = o->Owner()) x += o->Bounds().left;
        return shift + x;
    };
    // In the order of header items 0 to 7, so the index of a title is also the index of its part.
    // Titles hidden at the moment are placed too.
    const LPane* parts[] = {cell->fDefinition, cell->fFirst, cell->fOutput, cell->fX,
                            cell->fY,          cell->fW,     cell->fH,      cell->fRotation};
    LPanePort port(fHeader);
    LDrawContext ctx(port);
    for (int32_t i = 0; i < fHeader->ItemCount() && i < 8; ++i)
        fHeader->PlaceItem(i, edge(parts[i], false), CHeaderFrame::kLeft, ctx);
    // The ninth title has no part of its own: it is aligned right, on the right edge of the height
    // knob.
    if (fHeader->ItemCount() > 8) fHeader->PlaceItem(8, edge(cell->fH, true), CHeaderFrame::kRight, ctx);
}

CTabFocusPane* CDimDeviceList::CreateCellPane() {
    auto* cell = new CDimDeviceCell(this, fLibrary);
    FillInterfaces(cell);
    // Marks the pop-up as filled for the current set of interfaces, so BindCell fills it again
    // only after a USB change.
    cell->fUsbGeneration = fUsbGeneration;
    return cell;
}

void CDimDeviceList::FillInterfaces(CDimDeviceCell* cell) {
    LPopupList* p = cell->fInterface;
    while (p->Count() > 1) p->RemoveItem(p->Count() - 1);
    // fSerials is empty until WatchUsb has run, and calling an empty std::function throws, hence
    // the test. Without it the list of serials is empty.
    dimcell::FillInterfaces(cell->fInterfaceItems, fSerials ? fSerials() : std::vector<std::string>());
    // Starts at 1 because entry 0 stands for the pop-up's fixed first item. Indexes in the vector
    // and the pop-up must agree, as Handle uses one to look into the other.
    for (size_t i = 1; i < cell->fInterfaceItems.size(); ++i) {
        const std::string& s = cell->fInterfaceItems[i].title;
        p->InsertItem(p->Count(), LString(s.data(), uint32_t(s.size())));
    }
}

// Layout mode: position, size and rotation in the layout's units.
void CDimDeviceList::BindLayout(CDimDeviceCell* cell, const CRecord* dims, const CRecord* d,
                                const CRecord* def) {
    Show(cell->fAssign, false);
    Show(cell->fWarning, false);
    Show(cell->fLayout, true);
    const dimcell::Scale s = dimcell::LayoutScale(dims, d, def, fLyodiv);
    const dimcell::LayoutValues v = dimcell::Shown(s, d);
    // The scale depends on the device and its definition, and a pane can be bound to another row,
    // so decimals and range are set on each bind, ahead of the values they apply to. Positions run
    // evenly to both sides of zero, sizes start at zero.
    for (CNumVol* k : {cell->fX, cell->fY}) {
        k->SetDecimals(s.decimals);
        k->SetRange(float(-s.posLimit), float(s.posLimit), float(s.step));
    }
    for (CNumVol* k : {cell->fW, cell->fH}) {
        k->SetDecimals(s.decimals);
        k->SetRange(0, float(s.sizeLimit), float(s.step));
    }
    cell->fX->SetValue(float(v.x));
    cell->fY->SetValue(float(v.y));
    cell->fW->SetValue(float(v.w));
    cell->fH->SetValue(float(v.h));
    cell->fRotation->SetValue(float(v.rotation));
}

// A USB device's interface pop-up: the serials connected now, the device's own selected.
void CDimDeviceList::BindInterface(CDimDeviceCell* cell, CRecord* prms) {
    LString serial;
    if (prms) (void)CParamSet::Find(CRecordRef(&prms), LString("drsern"), &serial);
    // Compared and kept as bytes (cell->fInterfaceItems), whatever the pop-up shows.
    std::vector<dimcell::PopupItem> items = cell->fInterfaceItems;
    // Works on a copy, so that cell->fInterfaceItems still tells what the pop-up holds now and the
    // two can be compared below.
    const uint32_t pick = dimcell::SelectSerial(items, std::string(serial.CStr(), serial.Length()));
    LPopupList* p = cell->fInterface;
    std::vector<dimcell::PopupItem>& shown = cell->fInterfaceItems;
    if (shown.empty()) shown.push_back({});
    while (p->Count() > int32_t(items.size())) p->RemoveItem(p->Count() - 1);
    shown.resize(std::min(shown.size(), items.size()));
    // Only entries that differ are replaced. If the pop-up holds the fixed item, A and B and
    // should hold the fixed item, A and C, entry 1 stays and entry 2 is removed and inserted again
    // as C. Entries past the old end are just inserted.
    for (size_t i = 1; i < items.size(); ++i) {
        const bool same = i < shown.size() && int32_t(i) < p->Count() &&
                          shown[i].separator == items[i].separator && shown[i].title == items[i].title;
        if (same) continue;
        if (int32_t(i) < p->Count()) p->RemoveItem(int32_t(i));
        const std::string& t = items[i].title;
        p->InsertItem(int32_t(i), items[i].separator ? LString() : LString(t.data(), uint32_t(t.size())));
    }
    shown = items;
    // The pick is an index into the new items, so it can be selected only once the pop-up matches
    // them.
    p->SetValue(int32_t(pick));
}

bool CDimDeviceList::BindCell(LPane* pane, const CLPoint& at) {
    // False for a row without a device. Passing this test also proves that the document record
    // exists, as DeviceCount is 0 without one, so Dims() needs no check below.
    if (at.y < 0 || uint32_t(at.y) >= DeviceCount()) return false;
    auto* cell = static_cast<CDimDeviceCell*>(pane);
    const uint32_t row = uint32_t(at.y);
    // Catches a pane that was filled before the last USB change and is still in use.
    if (cell->fUsbGeneration != fUsbGeneration) {
        FillInterfaces(cell);
        cell->fUsbGeneration = fUsbGeneration;
    }
    cell->fRow = row;
    // Each way out below has to clear this again. Left on, it would make the cell drop the user's
    // edits.
    cell->fFilling = true;
    const CRecord* dims = Dims();
    const CRecord* d = dims->GetElement(T::kDimsDevices, row);
    // Null when there is no store or the name is unknown to it. The row is still shown then, with
    // a footprint of 0.
    const CRecord* def = fDefs && d ? fDefs->Find(d->GetString(T::kDidvDefinition).CStr()) : nullptr;
    if (!d) {
        cell->fFilling = false;
        return true;
    }
    if (LayoutMode()) {
        BindLayout(cell, dims, d, def);
        cell->fFilling = false;
        return true;
    }
    Show(cell->fLayout, false);
    Show(cell->fAssign, true);
    cell->fDefinition->SetText(d->GetString(T::kDidvDefinition));
    const uint32_t first = d->GetUInt(T::kDidvFirstSlot);
    cell->fFirst->SetValue(float(first));
    CRecord* prms = d->GetSubRecord(T::kDidvParams);
    const uint8_t conn = d->GetByte(T::kDidvConnection);
    const int32_t a = prms ? CParamSet::GetIntOr(CRecordRef(&prms), LString("anuniv"), 0) : 0;
    const bool sacn = dims->GetByte(T::kDimsSacn) == 1;
    // Slots past the first universe go on in the following ones (network only).
    const uint64_t footprint = def ? CDimDefStore::Footprint(def) : 0;
    const dimspan::Span span = dimspan::Of(first, footprint);
    // A negative address counts as 0. Cast directly, -1 would become 4294967295 and spoil the
    // limit check.
    const uint32_t universe = uint32_t(std::max(a, 0));
    const dimspan::Limit limit = dimspan::Check(conn, universe, span);
    cell->fWarningText = dimspan::WarningText(d->GetByte(T::kDidvPortFault), limit, conn);
    Show(cell->fWarning, !cell->fWarningText.empty());
    // The form naming universes is used only for a network device that crosses a boundary. With
    // first slot 500 and 48 slots, it fills 500 to 512 in its first universe and 1 to 35 in the
    // next.
    const std::string end = conn == dimspan::kNetwork && span.universes > 1
                                ? dimspan::ReadOut(universe + (sacn ? 1 : 0), first, span)
                                : dimcell::EndChannelText(first, footprint);
    cell->fEnd->SetText(LString(end.c_str()));
    // One address group at most is visible, and only its controls are written. Those in the hidden
    // groups keep older values until a later bind shows them.
    if (conn == 2) {
        cell->fOutput->SetValue(2);
        Show(cell->fUsb, false);
        Show(cell->fSacn, sacn);
        Show(cell->fArtNet, !sacn);
        if (sacn) {
            cell->fSacnUniverse->SetValue(float(a) + 1);
        } else {
            cell->fNet->SetValue(float(dimcell::PartOf(a, dimcell::Part::kNet)));
            cell->fSubNet->SetValue(float(dimcell::PartOf(a, dimcell::Part::kSubNet)));
            cell->fUniverse->SetValue(float(dimcell::PartOf(a, dimcell::Part::kUniverse)));
        }
    } else if (conn == 1) {
        cell->fOutput->SetValue(1);
        Show(cell->fUsb, true);
        Show(cell->fArtNet, false);
        Show(cell->fSacn, false);
        BindInterface(cell, prms);
    } else {
        cell->fOutput->SetValue(0);
        Show(cell->fUsb, false);
        Show(cell->fArtNet, false);
        Show(cell->fSacn, false);
    }
    cell->fFilling = false;
    return true;
}

// Rows come in ascending order, which DeleteSelected depends on.
std::vector<uint32_t> CDimDeviceList::SelectedRows() const {
    std::vector<uint32_t> rows;
    for (int32_t r = 0; r < Rows(); ++r)
        if (IsSelected({0, r})) rows.push_back(uint32_t(r));
    return rows;
}

// The shared way out for a cell's edits. The selection goes along with the edited row, and so does
// the unit, because a layout number means nothing without it.
void CDimDeviceList::CellEdited(CDimDeviceCell* cell, const void* control, Setter setter, double number,
                                const std::string& text) {
    fEdits.Edit(this, cell->Row(), SelectedRows(), control, setter, number, text, fLyodiv);
}

void CDimDeviceList::SyncSelection() {
    if (!fDims) return;
    CLPoint focus{-1, -1};
    const bool hasFocus = GetFocusCell(&focus);
    // DimsChanged would answer the writes below by changing the selection. A row that has the
    // focus but is not selected gets the flag too, and without this guard it would then be added
    // to the selection.
    fSyncing = true;
    for (uint32_t i = 0; i < DeviceCount(); ++i) {
        const bool on = IsSelected({0, int32_t(i)}) || (hasFocus && focus.y == int32_t(i));
        CRecord* d = Dims()->GetElement(T::kDimsDevices, i);
        // Records whose flag is already right are skipped, so they cause no change events.
        if (!d || (d->GetByte(T::kDidvSelected) != 0) == on) continue;
        // The first argument is null here, whereas the edits made within an undo group pass this
        // list.
        CRecordRef(&(*Dims()->GetRecordArray(T::kDimsDevices))[i])
            .SetByte(nullptr, T::kDidvSelected, on ? 1 : 0);
    }
    fSyncing = false;
}

void CDimDeviceList::SelectionChanged(const CRgn& changed, const CRgn& old) {
    CCellGridPane::SelectionChanged(changed, old);
    SyncSelection();
}

void CDimDeviceList::DeleteSelected() {
    const std::vector<uint32_t> rows = SelectedRows();
    // Returns before a group is opened, so an empty selection leaves no empty undo step.
    if (rows.empty() || !fDims) return;
    void* group = CRecordUndo::BeginGroup(this, LString("Delete Devices"));
    // From the last row up, so the indexes still to come stay valid. With rows 1 and 3 selected,
    // deleting 1 first would move the old row 3 to 2 and the next deletion would hit the wrong
    // device. The rows were copied beforehand because each deletion also changes the grid through
    // DimsChanged.
    for (size_t i = rows.size(); i-- > 0;)
        if (rows[i] < DeviceCount()) fDims->RootRef().DeleteElement(this, T::kDimsDevices, rows[i]);
    CRecordUndo::EndGroup(group);
}

bool CDimDeviceList::WatchUsb(plat::UsbHost* host) {
    fNote = std::make_unique<CDmxIoNote>(this, nullptr, host);
    // Taken from the note, so the function below may be called only as long as that note lives.
    // Calling WatchUsb again replaces both. The serials can be read even if Start fails, but the
    // result then tells the caller so.
    plat::UsbHost* watched = &fNote->Host();
    fSerials = [watched] { return CDmxIoFinder::Keys(*watched); };
    return fNote->Start();
}

// Called from the constructor and again from Handle, since the list may be put into a window
// later. Once made, the drag object is kept.
void CDimDeviceList::EnsureRowDrag() {
    // The drop side needs the window: made once the list sits in one.
    if (!fDrag && GetWindow()) fDrag = std::make_unique<CRecordRowDrag>(this, dimscrap::Type(), 0);
}

void CDimDeviceList::SelectRows(uint32_t first, uint32_t count) {
    if (count == 0) return;
    // The rectangle's lower edge is exclusive: first 2 and count 3 give 2 to 5, which selects rows
    // 2, 3 and 4. A count of 0 has already returned and leaves the selection alone.
    SetSelection(CRgn(CLRect{0, int32_t(first), 1, int32_t(first + count)}));
    SyncSelection();
}

uint32_t CDimDeviceList::InsertDevices(std::vector<dimscrap::DevicePtr> devices, uint32_t row) {
    if (!fDims || !Dims() || devices.empty()) return 0;
    // A row past the end appends.
    row = std::min(row, DeviceCount());
    void* group = CRecordUndo::BeginGroup(this, LString("Insert Devices"));
    uint32_t at = row;
    for (dimscrap::DevicePtr& d : devices) {
        // Empty entries and records of another type are passed over without leaving a gap, because
        // the position moves on only after a successful insertion. That makes at - row the number
        // inserted, as one unbroken block.
        if (!d || d->Type() != T::Didv()) continue;
        dimscrap::CleanDevice(d.get());
        // The tree takes the device, or deletes it on failure.
        if (fDims->RootRef().InsertRecord(this, T::kDimsDevices, at, d.release())) ++at;
    }
    CRecordUndo::EndGroup(group);
    SelectRows(row, at - row);
    return at - row;
}

// Moves the selected devices as one undo step and returns how many moved. The row goes in by
// address because the block may start elsewhere afterwards: rows 0 and 1 dropped before row 4 end
// up at 2 and 3. The selection is then set from the updated row.
uint32_t CDimDeviceList::MoveSelectedRows(uint32_t row) {
    if (!fDims || !Dims() || SelectedRows().empty()) return 0;
    void* group = CRecordUndo::BeginGroup(this, LString("Move Devices"));
    const uint32_t n =
        UListScrap::MoveSelectedRows(this, fDims->RootRef(), T::kDimsDevices, 1, Selection(), &row);
    CRecordUndo::EndGroup(group);
    SelectRows(row, n);
    return n;
}

// True means the message is dealt with and Handle returns the reply; false lets Handle go on with
// it. The caller must have checked fDrag, which is used here without a test.
bool CDimDeviceList::HandleRowDrag(const LMessage& msg, LMessage* reply) {
    *reply = LMessage();
    if (msg.Is(LDrop_Drop)) {
        CListDragDropHelper& helper = fDrag->Helper();
        const int32_t code = helper.Dispatch(msg);
        if (code == CListDragDropHelper::kNotMine) return false;
        if (code != CListDragDropHelper::kDropped) return true;
        LDrop* drop = helper.Drop();
        if (!drop || !UDragPboard::HasScrapType(drop, dimscrap::Type())) return true;
        // A negative insertion row counts as the top of the list.
        const uint32_t row = uint32_t(std::max(helper.InsertionCell().y, 0));
        // Only a drag that began in this list and ended as a move shifts rows. Everything else,
        // including a copy within the list, reads devices from the scrap and inserts them.
        const bool move = helper.IsSource() && helper.Dragger() && helper.OperationAtDrop() == LDrop::kMove;
        uint32_t n = 0;
        if (move) {
            n = MoveSelectedRows(row);
        } else {
            std::vector<uint8_t> bytes;
            if (drop->Reader().Read(dimscrap::Type(), bytes))
                n = InsertDevices(dimscrap::ReadDevices(bytes.data(), bytes.size()), row);
        }
        // Feedback is set only if something arrived, so unreadable data or an empty list of
        // devices does not report a move or copy.
        if (n) helper.SetFeedback(move ? LDrop::kMove : LDrop::kCopy);
        return true;
    }
    return fDrag->Handle(this, fDims ? fDims->RootRef() : CRecordRef(), T::kDimsDevices, msg, reply);
}

LMessage CDimDeviceList::Handle(const LMessage& msg) {
    if (msg.Is(CDmxIoNote_Change) && fNote && msg.sender == fNote.get()) {
        // The cells are made again, their pop-ups with the interfaces now attached.
        ++fUsbGeneration;
        ReleaseCells();
        RefreshAllCells();
        return LMessage();
    }
    EnsureRowDrag();
    if (fDrag) {
        LMessage reply;
        if (HandleRowDrag(msg, &reply)) return reply;
    }
    if (msg.Is(LMenuBar_Ready) && msg.sender) {
        // Delete is offered only with rows selected. The message still goes on to the base class
        // for its own commands.
        if (!SelectedRows().empty()) static_cast<LMenuBar*>(msg.sender)->EnableCommand("LStdCmd_Delete");
        return CCellGridPane::Handle(msg);
    }
    if (msg.Is(LMenuItem_Selected) && msg.sender &&
        static_cast<LMenuItem*>(msg.sender)->HasCommand("LStdCmd_Delete")) {
        DeleteSelected();
        return LMessage();
    }
    // Focus moved inside a cell. The base class handles it first, because SyncSelection asks for
    // the focus cell and marks that row in the records.
    if ((msg.Is(LPane_Focus) || msg.Is(LPane_Unfocus)) && msg.sender != this) {
        LMessage out = CCellGridPane::Handle(msg);
        SyncSelection();
        return out;
    }
    return CCellGridPane::Handle(msg);
}

// ---- listeners

void CDimDeviceList::DimsChanged(void* self, const SRecordEvent* e) {
    auto* l = static_cast<CDimDeviceList*>(self);
    const CRecord* r = e->record.Get();
    const CRecord* dims = l->Dims();
    // Events of a kind beyond kMoved are ignored, as are those without a record or arriving while
    // the document has no root.
    if (!r || !dims || e->kind > SRecordEvent::kMoved) return;
    if (r == dims) {
        switch (e->field) {
            case T::kDimsSacn:
                l->RefreshAllCells();
                break;
            case T::kDimsDevices:
                l->ResetFocusRecords();
                if (e->kind == SRecordEvent::kInserted && e->index1 >= 0) {
                    l->InsertRows(e->index1, 1);
                } else if (e->kind == SRecordEvent::kRemoved && e->index1 >= 0) {
                    if (e->index1 < l->Rows()) l->RemoveRows(e->index1, 1);
                } else if (e->kind == SRecordEvent::kMoved && e->index1 >= 0 && e->index2 >= 0) {
                    // A move is a removal followed by an insertion, so index2 counts in the list
                    // without the moved row. In A B C D, moving index 0 to 2 first leaves B C D
                    // and then gives B C A D.
                    if (e->index1 < l->Rows()) l->RemoveRows(e->index1, 1);
                    l->InsertRows(e->index2, 1);
                } else {
                    // Changes of the array that name no single row fall back to setting the whole
                    // count.
                    l->SetGridSize(1, int32_t(l->DeviceCount()));
                }
                // Rows behind the changed one now stand for other devices, so their cells have to
                // be bound again, not just the one at the index.
                l->RefreshAllCells();
                break;
            case T::kDimsViewMode:
                l->PlaceHeader();
                l->ChangeState(kRelayout);
                l->RefreshAllCells();
                break;
            case T::kDimsCanvasWidth:
            case T::kDimsCanvasHeight:
                // The canvas size concerns only a layout shown in pixels; in other states the rows
                // need no refresh.
                if (l->LayoutMode() && l->fLyodiv) l->RefreshAllCells();
                break;
            default:
                break;
        }
        return;
    }
    const CRecord* device = DidvOf(r);
    // Lets through only devices placed directly in the shown document.
    if (!device || device->Parent() != dims) return;
    const int32_t row = device->ArrayIndex();
    if (row < 0 || row >= l->Rows()) return;
    if (device != r) {  // inside 'prms'
        l->RefreshCell({0, row});
        return;
    }
    if (e->field == T::kDidvSelected) {
        // The change came from SyncSelection, so the grid already agrees. A flag changed elsewhere
        // goes on to update the grid's selection.
        if (l->fSyncing) return;
        if (device->GetByte(T::kDidvSelected))
            l->AddToSelection({0, row});
        else
            l->RemoveFromSelection({0, row});
        return;
    }
    // The first test relies on the numeric order of the field constants: those up to the
    // connection are shown in a row. A field added with a higher number has to be named here if
    // the cell shows it.
    if (e->field <= T::kDidvConnection || e->field == T::kDidvReserved || e->field == T::kDidvPortFault)
        l->RefreshCell({0, row});
}

void CDimDeviceList::DefsChanged(void* self, const SRecordEvent* e) {
    auto* l = static_cast<CDimDeviceList*>(self);
    const CRecord* r = e->record.Get();
    if (!r) return;
    // Cells look their definition up by name on each bind and derive the end channel, the warning
    // and the layout scale from it. A changed definition can therefore affect several rows, and a
    // changed set of definitions can make a name known or unknown.
    if ((r->Type() == T::Didf() && (e->field == T::kDidfColumns || e->field == T::kDidfRows ||
                                    e->field == T::kDidfComposition || e->field == T::kDidfChannels)) ||
        (r->Type() == T::Dids() && e->field == T::kDidsDefinitions)) {
        l->ResetFocusRecords();
        l->RefreshAllCells();
    }
}

void CDimDeviceList::SettingsChanged(void* self, const SRecordEvent* e) {
    auto* l = static_cast<CDimDeviceList*>(self);
    const CRecord* set = l->fSettings.Get();
    if (!set || !e->record.HasAncestor(set)) return;
    const bool pixels = l->LayoutInPixels();
    // Other changes in the settings leave the unit as it was and end here. The new unit is stored
    // before the header is placed and the cells are bound, as both read it.
    if (pixels == l->fLyodiv) return;
    l->fLyodiv = pixels;
    l->PlaceHeader();
    l->RefreshAllCells();
}
