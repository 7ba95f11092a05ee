/*
 * Shows one fixture definition in an editor window, with knobs and a pop-up for its parameters, a
 * grid of dot numbers and a list of channels. User input arrives as messages; the handlers write
 * it through UDimDefEdits to the record that DefRef finds, and the record watch reports the change
 * to OnChange, which refreshes the panes concerned. Two flags break the loop: fRefreshing stops
 * values set by a refresh from being stored again, and fTypingRow protects the row being typed in.
 * Cells remember a position and read the shown definition through the window when they are bound.
 */
#include "Orbilume/CSources/Led/CDimDefWin.h"

#include <string>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CNumVol.h"
#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/SFieldDesc.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LListNavi.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdCtl.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Led/CDIMDefSel.h"
#include "Orbilume/CSources/Led/CDimDefLibrary.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"
#include "Orbilume/CSources/Led/UDimDefRows.h"
#include "Orbilume/CSources/Led/UDimPrefs.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDimTypes;

constexpr int32_t kDocumentWindowKind = 6;
// Indexes into the window's string list: the title at 0, six labels at 1 to 6 and four composition
// names at 7 to 10. The list must keep this order.
enum : uint32_t { kDimDefTitle = 0, kFirstLabel = 1, kFirstComposition = 7, kCompositions = 4 };

void LayOut(LFrame* frame, const char* name) {
    LLayoutParts layout;
    // Call this after the child panes exist, since the layout matches them by their order of
    // creation. When loading fails, the frame is left as it is.
    if (LoadLayout(SRsrcRequest(name), layout)) frame->SetLayout(layout, LFrame::kDescriptionMode);
}

LString Text(const std::string& s) {
    return LString(s.data(), static_cast<uint32_t>(s.size()));
}

}  // namespace

// ---- cells

CDimDotCell::CDimDotCell(CDimDefWin* window, LPane* owner) : CTabFocusPane(owner, owner), fWindow(window) {
    fKnob = new CNumVol(this, 0, 0);
    // Zero is allowed here, unlike for the two grid-size knobs, which start at 1.
    fKnob->SetRange(0, UDimDefEdits::kMaxDots, 1);
    LayOut(this, kName);
}

void CDimDotCell::Bind(const CLPoint& at) {
    // The position is kept because Handle later writes the knob's value back to this cell; x is
    // the column and y the row, both from 0.
    fCell = at;
    fKnob->SetValue(float(UDimDefEdits::DotCell(fWindow->ShownDefinition(), uint32_t(at.x), uint32_t(at.y))));
}

LMessage CDimDotCell::Handle(const LMessage& msg) {
    // A dot is stored on CNumVol_Fix alone; CNumVol_Move goes on to the base class. The sign tests
    // protect the unsigned casts below.
    if (msg.Is(CNumVol_Fix) && msg.sender == fKnob && fCell.x >= 0 && fCell.y >= 0) {
        (void)UDimDefEdits::SetDotCell(fWindow->Editor(), fWindow->DefRef(), uint32_t(fCell.x),
                                       uint32_t(fCell.y), fKnob->GetValue());
        return LMessage();
    }
    return CTabFocusPane::Handle(msg);
}

CDimDotGrid::CDimDotGrid(LPane* owner, CDimDefWin* window)
    : CCellGridPane(owner, kSelectNone, false, false), fWindow(window) {}

CDimDotGrid::~CDimDotGrid() {
    // Cells are removed while this object is still a CDimDotGrid. In the base destructor, virtual
    // calls would no longer reach the methods of this class.
    SetGridSize(0, 0);
}

CTabFocusPane* CDimDotGrid::CreateCellPane() {
    return new CDimDotCell(fWindow, this);
}

bool CDimDotGrid::BindCell(LPane* pane, const CLPoint& cell) {
    // Refusing the cell here keeps Bind from reading a missing definition.
    if (!fWindow->ShownDefinition() || cell.x < 0 || cell.y < 0) return false;
    // The cast holds because CreateCellPane makes no other kind of pane.
    static_cast<CDimDotCell*>(pane)->Bind(cell);
    return true;
}

void CDimDotGrid::Rebuild() {
    const CRecord* def = fWindow->ShownDefinition();
    // Focus records are reset before the size changes, as they may refer to cells that are about
    // to go.
    ResetFocusRecords();
    SetGridSize(def ? int32_t(def->GetUInt(T::kDidfColumns)) : 0,
                def ? int32_t(def->GetUInt(T::kDidfRows)) : 0);
    // Needed even when the size stays the same: two definitions of 4 by 4 dots can hold different
    // numbers.
    RefreshAllCells();
}

CDimChHandle::CDimChHandle(LPane* owner) : LPane(owner, owner) {}

LScrapType CDimChHandle::DragType() {
    return LScrapType{LString("com.orbilume.dimchannel"), Fcc("DMCH")};
}

CDimDragTracker& CDimChHandle::Tracker() {
    // Made once the row sits in its window (the drop target is the window).
    if (!fTracker) fTracker = std::make_unique<CDimDragTracker>(this);
    return *fTracker;
}

LMessage CDimChHandle::Handle(const LMessage& msg) {
    LMouse* mouse = LMouse::Get();
    // The sender is compared with the current mouse, so a click message from another source does
    // not start a drag.
    if (msg.Is(LMouse_Click) && mouse && msg.sender == mouse) {
        Tracker().StartDrag(DragType());
        return LMessage();
    }
    // There is no tracker before the first click, so until then messages go straight to the base
    // class. Later the tracker sees them first, and those it answers with kNone go on.
    if (fTracker) {
        LMessage reply;
        // A drop of a row changes nothing in the table.
        if (fTracker->Dispatch(msg, &reply) != CDimDragTracker::kNone) return reply;
    }
    return LPane::Handle(msg);
}

CDimChCell::CDimChCell(CDimDefWin* window, LPane* owner) : CTabFocusPane(owner, owner), fWindow(window) {
    // Panes in layout order: 1 number, 2 value, 3 handle.
    fNumber = new LTextPane(this, 0);
    fValue = new LEditText(this, LEditText::kSingleLine, 0);
    fHandle = new CDimChHandle(this);
    LayOut(this, kName);
}

void CDimChCell::Bind(int32_t row) {
    // Handle uses this row both to store typed text and to bind the cell again when editing ends.
    fRow = row;
    const CRecord* def = fWindow->ShownDefinition();
    (void)fNumber->SetText(Text(std::to_string(UDimDefRows::ChannelNumber(def, uint32_t(row)))));
    fValue->SetText(Text(UDimDefRows::ValueText(def, uint32_t(row))));
    fHandle->ChangeState(UDimDefRows::HandleOperation(def, uint32_t(row)));
}

LMessage CDimChCell::Handle(const LMessage& msg) {
    if (msg.Is(LEditText_Change) && msg.sender == fValue && fRow >= 0) {
        // The view handed to SetChannelText points into this local string, which must therefore
        // live until the call returns.
        const LString text = fValue->GetText();
        // While the user types, the row keeps its editor: it is not rebound under the keystroke.
        if (fValue->Editor()) fWindow->fTypingRow = fRow;
        (void)UDimDefEdits::SetChannelText(fWindow->Editor(), fWindow->DefRef(), uint32_t(fRow),
                                           std::string_view(text.CStr(), text.Length()));
        // The mark covers just the edit above. Left set, it would make OnChange ignore later
        // channel changes, such as those of an undo.
        fWindow->fTypingRow = -1;
        return LMessage();
    }
    if (msg.Is(LEditText_Unfocused) && msg.sender == fValue && fRow >= 0)
        Bind(fRow);  // the stored value as the list shows it ("g" typed shows "G")
    return CTabFocusPane::Handle(msg);
}

CDimChList::CDimChList(LPane* owner, CDimDefWin* window)
    : CCellGridPane(owner, kSelectNone, false, false), fWindow(window) {}

CDimChList::~CDimChList() {
    // As in CDimDotGrid, the rows must go before the base destructor runs.
    SetGridSize(0, 0);
}

CTabFocusPane* CDimChList::CreateCellPane() {
    return new CDimChCell(fWindow, this);
}

bool CDimChList::BindCell(LPane* pane, const CLPoint& cell) {
    // The list has a single column, so x must be 0. A detached list binds no rows.
    if (!fAttached || cell.x != 0 || cell.y < 0 || cell.y >= Rows()) return false;
    static_cast<CDimChCell*>(pane)->Bind(cell.y);
    return true;
}

void CDimChList::Rebuild(bool attached) {
    const CRecord* def = fWindow->ShownDefinition();
    // Set before the grid is resized, because BindCell tests it. Without a definition the list
    // counts as detached and gets zero rows.
    fAttached = attached && def;
    ResetFocusRecords();
    SetGridSize(1, fAttached ? int32_t(UDimDefRows::Count(def)) : 0);
    RefreshAllCells();
}

// ---- the window

CDimDefWin::CDimDefWin(LHandler* upper, LPane* owner, LHandler* editor, CDimDefStore* store,
                       CDimDefLibrary* library, CRecordRef settings, const LFrameSpec& spec)
    : LFrame(upper, owner, spec), fEditor(editor), fStore(store), fSettings(settings), fWatch(store) {
    PLAT_DCHECK_MAIN_THREAD();
    SetBackground(LColor::System(1));
    // An editor beside the dimmer window: Escape closes it as its close box does.
    if (Window() && Window()->NativeWindow()) Window()->NativeWindow()->SetClosesOnEscape(true);
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    // Panes in layout order: 1 name, 2 parameter frame, 3 channel-set frame, 4 dot grid, 5 channel list.
    fNameSel = new CDIMDefSel(this, library);
    fParams = new LFrame(this, this);
    fChannels = new LFrame(this, this);
    // Each frame: label, knob, label, knob, label, knob or pop-up.
    auto label = [&](LFrame* frame, uint32_t n) {
        (void)(new LTextPane(frame, 0))->SetText(strings.GetString(n));
    };
    label(fParams, kFirstLabel);
    fKnobs[kAcross] = new CNumVol(fParams, 0, 0);
    label(fParams, kFirstLabel + 1);
    fKnobs[kDown] = new CNumVol(fParams, 0, 0);
    label(fParams, kFirstLabel + 2);
    fComposition = new LPopupList(fParams, LStdCtlSpec());
    // Items are added in the order of the composition value, since RefreshFields selects one by
    // the stored byte and Handle stores the pop-up's value.
    for (uint32_t i = 0; i < kCompositions; ++i)
        fComposition->AddItem(strings.GetString(kFirstComposition + i));
    label(fChannels, kFirstLabel + 3);
    fKnobs[kPrefix] = new CNumVol(fChannels, 0, 0);
    label(fChannels, kFirstLabel + 4);
    fKnobs[kPerDot] = new CNumVol(fChannels, 0, 0);
    label(fChannels, kFirstLabel + 5);
    fKnobs[kSuffix] = new CNumVol(fChannels, 0, 0);
    // Both loops depend on the knob order kAcross, kDown, then kPrefix, kPerDot, kSuffix. A side
    // needs at least 1 dot, as the file reader also demands, while a count may be 0.
    for (uint32_t i = kAcross; i <= kDown; ++i) fKnobs[i]->SetRange(1, UDimDefEdits::kMaxDots, 1);
    for (uint32_t i = kPrefix; i <= kSuffix; ++i) fKnobs[i]->SetRange(0, UDimDefEdits::kMaxCount, 1);
    fDotNavi = new LListNavi(this, LListNavi::kVerticalBar | LListNavi::kHorizontalBar, 1);
    fDots = new CDimDotGrid(fDotNavi, this);
    fDotNavi->SetListPane(fDots);
    fListNavi = new LListNavi(this, LListNavi::kVerticalBar, 1);
    fList = new CDimChList(fListNavi, this);
    fListNavi->SetListPane(fList);
    LayOut(fParams, kParamFrame);
    LayOut(fChannels, kChannelFrame);
    SetWindowTitle(strings.GetString(kDimDefTitle));
    LayOut(this, kName);
    // Connected after the panes are made, because OnChange uses them without null tests.
    fWatch.onChange = [this](const SRecordEvent& event) { OnChange(event); };
    if (Window()) {
        FitWindowToLayout();
        CLRect place;
        // The saved place is applied after the fit to the layout, so it wins. An empty or inverted
        // rectangle is ignored and the fitted frame stays.
        if (fSettings && UDimPrefs::GetDefWinPlace(fSettings, place) && place.left < place.right &&
            place.top < place.bottom)
            SetWindowFrame(place);
    }
    // Null brings the panes into their empty, locked state until a definition is shown.
    ShowDefinition(nullptr);
}

CDimDefWin::~CDimDefWin() {
    // Cut off first, so that a record change during the teardown cannot refresh panes that are
    // going away.
    fWatch.onChange = nullptr;
    // The rows go while the window is whole: a row losing its editor reads the shown definition.
    fList->SetGridSize(0, 0);
    if (Window() && fSettings) UDimPrefs::SetDefWinPlace(fSettings, GetWindowFrame());
}

std::unique_ptr<CDimDefEditorView> CDimDefWin::Make(CDimDefEditorCtl& controller, CDimDefLibrary* library,
                                                    CRecordRef settings) {
    auto* menus = new LOwningMenuBar(nullptr, SRsrcRequest(kMenuBarName));
    const LFrameSpec spec(LFrameSpec::kDocument, CMacWindowKindH(new CMacWinKind(kDocumentWindowKind)),
                          menus);
    // The controller serves twice, as the upper handler and as the editor under which the window's
    // edits are made.
    return std::make_unique<CDimDefWin>(&controller, nullptr, &controller, controller.Store(), library,
                                        settings, spec);
}

LHandler* CDimDefWin::Selector() {
    return fNameSel;
}

CRecordRef CDimDefWin::DefRef() const {
    CRecord* def = fWatch.Shown();
    // The watch yields a plain pointer, but edits need a reference into the store, so the record
    // is looked up again by name. Fetch it anew for each edit, since a change of the array ends
    // its validity. The result is empty when nothing is shown or the name is not in the store.
    if (!def || !fStore) return CRecordRef();
    const LString& name = def->GetString(T::kDidfName);
    return fStore->RefOf(std::string_view(name.CStr(), name.Length()));
}

void CDimDefWin::ShowDefinition(CRecord* definition) {
    // The watch has to be switched first, as Refresh reads the definition from it.
    fWatch.Show(definition);
    Refresh();
}

void CDimDefWin::SetAreas(uint32_t op) {
    // The name selector is left out, so it is not locked along with the areas.
    for (LPane* area : {static_cast<LPane*>(fParams), static_cast<LPane*>(fChannels),
                        static_cast<LPane*>(fDotNavi), static_cast<LPane*>(fListNavi)})
        area->ChangeState(op);
}

void CDimDefWin::RefreshFields() {
    // Setting a knob or the pop-up can send the same messages as the user does, and Handle ignores
    // those while this is set. Both exits must clear it, or the controls would stop working.
    fRefreshing = true;
    const CRecord* def = fWatch.Shown();
    if (!def) {
        (void)fNameSel->SetText(LString());
        // Focus is given up before the areas are locked, so that no field in them goes on taking
        // input.
        ChangeState(kUnfocus);
        SetAreas(kLock);
        for (CNumVol* knob : fKnobs) knob->SetText(LString());
        fRefreshing = false;
        return;
    }
    (void)fNameSel->SetText(def->GetString(T::kDidfName));
    // Definitions without the user flag are shown but locked; the fields below are still filled
    // with their values.
    if (def->GetByte(T::kDidfUser) == 0) {
        ChangeState(kUnfocus);
        SetAreas(kLock);
    } else {
        SetAreas(kUnlock);
    }
    fKnobs[kAcross]->SetValue(float(def->GetUInt(T::kDidfColumns)));
    fKnobs[kDown]->SetValue(float(def->GetUInt(T::kDidfRows)));
    (void)fComposition->SetValue(def->GetByte(T::kDidfComposition));
    const UDimDefEdits::Panes panes = UDimDefEdits::Describe(def);
    for (uint32_t i = 0; i < 3; ++i) {
        // The three counts follow the order kPrefix, kPerDot, kSuffix, so counts[1] belongs to
        // kPerDot. The values are shown even when they cannot be edited.
        CNumVol* knob = fKnobs[kPrefix + i];
        knob->SetValue(float(panes.counts[i]));
        knob->ChangeState(panes.countsEditable ? kEnable : kDisable);
    }
    fRefreshing = false;
}

void CDimDefWin::Refresh() {
    RefreshFields();
    fDots->Rebuild();
    fList->Rebuild(UDimDefEdits::Describe(fWatch.Shown()).listAttached);
}

void CDimDefWin::OnChange(const SRecordEvent& event) {
    const CRecord* def = fWatch.Shown();
    if (!def) {
        Refresh();
        return;
    }
    // A value typed into a channel row: the other rows show what they showed (padding entries
    // read "0" as rows past the end do), and the typing row shows its value when editing ends.
    if (fTypingRow >= 0 && event.field == T::kDidfChannels) return;
    const uint32_t field = event.field;
    if (field == T::kDidfDotOrder) {
        const uint32_t columns = def->GetUInt(T::kDidfColumns);
        // The array runs row by row, so with 4 columns index 6 is column 2, row 1. Insertions and
        // removals do not map to one cell and redraw the whole grid. The test for zero columns
        // protects the division.
        if (event.kind == SRecordEvent::kValueChanged && event.index1 >= 0 && columns > 0)
            fDots->RefreshCell(
                {int32_t(uint32_t(event.index1) % columns), int32_t(uint32_t(event.index1) / columns)});
        else
            fDots->RefreshAllCells();
        return;
    }
    // The remaining fields can alter the knobs or their editable state, so these are brought up to
    // date before the grid or list.
    RefreshFields();
    if (field == T::kDidfColumns || field == T::kDidfRows) {
        fDots->Rebuild();
        fList->Rebuild(UDimDefEdits::Describe(def).listAttached);
        return;
    }
    const bool attached = UDimDefEdits::Describe(def).listAttached;
    // Single-row updates make sense only if the list was attached before the change and still is.
    // Otherwise rows appear or vanish together, which the rebuild at the end handles.
    if (field == T::kDidfChannels && attached == fList->IsAttached() && attached) {
        const int32_t rows = int32_t(UDimDefRows::Count(def));
        // The pane must be exactly one row behind the record, for example 5 rows against 6. If the
        // row count did not grow by one, inserting would put the two out of step, so the list is
        // rebuilt instead.
        if (event.kind == SRecordEvent::kInserted && fList->Rows() + 1 == rows) {
            fList->ResetFocusRecords();
            (void)fList->InsertRows(event.index1, 1);
            fList->RefreshAllCells();  // the numbers after it move
            return;
        }
        // The reverse case: the pane still has 6 rows and the record 5. The numbers of the rows
        // behind the removed one change as well, hence the full refresh.
        if (event.kind == SRecordEvent::kRemoved && fList->Rows() == rows + 1) {
            fList->ResetFocusRecords();
            fList->RemoveRows(event.index1, 1);
            fList->RefreshAllCells();
            return;
        }
        // With equal row counts just the one changed row needs binding again.
        if (event.kind == SRecordEvent::kValueChanged && event.index1 >= 0 && fList->Rows() == rows) {
            fList->RefreshCell({0, event.index1});
            return;
        }
    }
    // Reached for other fields, for a switch between attached and detached, and for row counts
    // that differ by more than a single step.
    fList->Rebuild(attached);
}

LMessage CDimDefWin::Handle(const LMessage& msg) {
    // The list is created after the knobs and the pop-up, so testing it covers the other controls
    // read below.
    if (!fList) return LFrame::Handle(msg);  // still being built
    if ((msg.Is(CNumVol_Fix) || msg.Is(CNumVol_Move)) && !fRefreshing) {
        const bool moving = msg.Is(CNumVol_Move);
        for (uint32_t i = 0; i < kKnobs; ++i) {
            if (msg.sender != fKnobs[i]) continue;
            CRecordRef ref = DefRef();
            // With no record to edit, the message is consumed without effect.
            if (!ref) return LMessage();
            const float v = fKnobs[i]->GetValue();
            // The grid size follows the knob while it moves, and SetGrid is told so through the
            // flag. The counts wait for the final value, so a passing low value does not remove
            // channel entries on the way.
            if (i == kAcross || i == kDown) {
                (void)UDimDefEdits::SetGrid(fEditor, ref, i == kAcross ? T::kDidfColumns : T::kDidfRows, v,
                                            moving);
            } else if (!moving) {
                // Subtracting kPrefix turns the knob index into 0, 1 or 2, the same order
                // RefreshFields uses for the counts.
                UDimDefEdits::SetCount(fEditor, ref, i - kPrefix, v);
                RefreshFields();  // a count the store refused shows its value again
            }
            return LMessage();
        }
    }
    // The fRefreshing test keeps the value selected by RefreshFields from being stored as if the
    // user had picked it.
    if (msg.Is(LPopupList_Changed) && msg.sender == fComposition && !fRefreshing) {
        CRecordRef ref = DefRef();
        if (ref) (void)UDimDefEdits::SetComposition(fEditor, ref, fComposition->GetValue());
        return LMessage();
    }
    return LFrame::Handle(msg);
}
