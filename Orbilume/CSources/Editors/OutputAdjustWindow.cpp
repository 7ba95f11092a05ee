/*
 * Runs a floating window of numeric output controls whose values live as inputs in a unit record
 * of the preferences. The constructor reads the control description, adds the missing inputs,
 * binds them to the control hub and builds one pane per numeric control. Edits travel one way
 * round: a pane's note reaches Handle, which writes the record, and the preferences' observer then
 * updates the pane from the record. Changes made elsewhere therefore reach the panes by the same
 * path. The destructor stores the window's place and whether it was shown, and the next
 * construction restores both.
 */
#include "Orbilume/CSources/Editors/OutputAdjustWindow.h"

#include <algorithm>
#include <charconv>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/String/PropertyTree.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LLayoutDesc.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/CoreUI/LWindowPlacer.h"
#include "Lib3/LSources/CoreUI/LWindowServices.h"
#include "Orbilume/CSources/App/CInParamNote.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Editors/CInCtlFrm.h"
#include "Orbilume/CSources/Editors/CInCtlPrmNote.h"
#include "Orbilume/CSources/Editors/CInParamFrm.h"
#include "Orbilume/CSources/Editors/CInParamPane.h"
#include "Orbilume/CSources/Editors/CMonitorWin.h"
#include "Orbilume/CSources/Engine/CCtlInDocBinder.h"
#include "Platform/AppKit/MenuStrip.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

constexpr int32_t kUtilityPanelKind = 1;
enum : uint32_t { kTitle = 0, kDefaultsTitle = 1 };

// 'oawp' holds the rectangle as four unsigned numbers: the coordinates' bits, so that screens left
// of or above the main one keep their place.
CLRect ReadAdjustPlace(const CRecord* root) {
    const uint32_t field = CAppPrefs::kPrefOutAdjRect;
    // Fewer than four numbers give an empty rectangle, which RestorePlace takes as nothing stored.
    if (!root || root->ArrayCount(field) < 4) return CLRect();
    const auto* v = static_cast<const uint32_t*>(root->ArrayData(field));
    // A left edge of -1440 is stored as 4294965856, and the cast turns it back into -1440.
    return CLRect{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
}

void StorePlace(CRecordRef root, const CLRect& r) {
    const uint32_t v[4] = {uint32_t(r.left), uint32_t(r.top), uint32_t(r.right), uint32_t(r.bottom)};
    (void)root.SetArray(nullptr, CAppPrefs::kPrefOutAdjRect, v, 4);
}

void AddMember(PropertyTreeObject& object, const char* name, const LString& value) {
    auto* member = new PropertyTreeMember(LString(name));
    member->AddValue(value);
    object.AppendMember(member);
}

// A float as the C locale writes it, whatever the user's locale.
LString FloatText(float v) {
    char buffer[32];
    // Gives the shortest text that reads back as the same float, so 0.1f becomes "0.1"; that fits
    // easily in 32 bytes. No terminator is written, hence the string made from the two ends.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return LString(std::string(buffer, end).c_str());
}

// The numeric controls, depth first, as one flat "controls" list of the input-parameter frame.
std::unique_ptr<PropertyTreeObject> FrameDescription(const COutAdjustControls& controls) {
    auto description = std::make_unique<PropertyTreeObject>();
    auto* list = new PropertyTreeMember(LString("controls"));
    for (const COutAdjustControls::Control& c : controls.Controls()) {
        // Controls that aren't numeric get no entry here, just as they get no input in the
        // constructor.
        if (!c.IsNumeric()) continue;
        auto* entry = new PropertyTreeObject();
        AddMember(*entry, "id", c.id);
        AddMember(*entry, "type", c.type);
        AddMember(*entry, "name", c.name);
        AddMember(*entry, "min", FloatText(c.min));
        AddMember(*entry, "max", FloatText(c.max));
        // The range and the precision travel as text: a control from 0 to 1 with two decimals
        // gives "0", "1" and "2". The default is passed on exactly as the description wrote it.
        AddMember(*entry, "prec", LString(std::to_string(c.decimals).c_str()));
        AddMember(*entry, "ini", c.defaultText);
        list->AppendObject(entry);
    }
    description->AppendMember(list);
    return description;
}

}  // namespace

// The window.

LFrameSpec OutputAdjustWindow::DefaultSpec() {
    return LFrameSpec(LFrameSpec::kFloating, CMacWindowKindH(new CMacPanelKind(
                                                 kUtilityPanelKind, CMacPanelKind::kStaysOnDeactivate)));
}

OutputAdjustWindow::OutputAdjustWindow(LHandler* upper, CAppPrefs* prefs, CCtlInHub* hub,
                                       const std::string& description, const LFrameSpec& spec)
    : LFrame(upper, nullptr, spec), fPrefs(prefs) {
    PLAT_DCHECK_MAIN_THREAD();
    SetBackground(LColor::System(1));   // the input names' ground
    (void)fControls.Load(description);  // missing or malformed: no panes, no ranges
    CRecord* unit = Unit();
    // Every numeric control has its input, so that bindings and the engine find it.
    if (unit)
        for (const COutAdjustControls::Control& c : fControls.Controls())
            if (c.IsNumeric()) (void)UDocUnits::FindOrAddUnitInput(unit, nullptr, c.id, c.defaultText);
    // Made after the inputs were added, so that the binder starts from a complete unit; the ranges
    // come from the same controls.
    fBinder = std::make_unique<CCtlInDocBinder>(unit, hub);
    fControls.AddRanges(*fBinder);

    // Kept for the window's life, because Build runs again whenever the assignment display is
    // switched.
    fDescription = FrameDescription(fControls);

    // Panes in layout order: 1 the defaults button, 2 the input-parameter frame.
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    fDefaults = new LStdButton(this, LStdCtlSpec());
    fDefaults->SetTitle(strings.GetString(kDefaultsTitle));
    fPanes = new CInParamFrm(this, this, 0);
    // The panes must exist before the layout is applied and the window is fitted to it.
    Build();
    SetWindowTitle(strings.GetString(kTitle));
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    if (Window()) {
        // Comes before the fitting, because DescriptionPrefer gives the layout the strip's width
        // and that is 0 while there is no strip.
        if (plat::Window* native = Window()->NativeWindow()) native->SetHasMenuStrip(true);
        FitWindowToLayout();
        // Needs the fitted size, since it takes only the top left from the stored place. The
        // window is shown after that, so it appears where it belongs.
        RestorePlace();
        const CRecord* root = fPrefs ? fPrefs->Root() : nullptr;
        if (root && root->GetBool(CAppPrefs::kPrefOavs)) ShowWindow();
    }
    // Connected last, so the inputs added above don't send change events into a half-built window.
    if (fPrefs)
        fPrefsObserver = LCallbackConnection(fPrefs->Observers(), this, &OutputAdjustWindow::PrefsObserver);
}

OutputAdjustWindow::~OutputAdjustWindow() {
    PLAT_DCHECK_MAIN_THREAD();
    // Must come first: the writes below change the preferences and would otherwise call back into
    // a window being destroyed.
    fPrefsObserver.Disconnect();
    if (fPrefs) {
        if (fPrefs->Root() && Window()) {
            CRecordRef root = fPrefs->RootRef();
            // Both bits are required: a window whose own bit is set while the chain above it is
            // hidden is stored as not shown.
            const bool shown = (State() & (kShown | kChainShown)) == (kShown | kChainShown);
            (void)root.SetByte(nullptr, CAppPrefs::kPrefOavs, shown ? 1 : 0);
            LWindowServices* services = LWindowServices::Get();
            // Stores the content rectangle, the same measure RestorePlace starts from, so the
            // place doesn't drift from one run to the next.
            if (services) StorePlace(root, services->ContentRect(Window()));
        }
    }
    // The binder goes explicitly here, while the other members and the base class still exist.
    fBinder.reset();
}

// Looked up anew at each call. Null without preferences, a root or the unit record, and callers
// have to allow for that.
CRecord* OutputAdjustWindow::Unit() const {
    CRecord* root = fPrefs ? fPrefs->Root() : nullptr;
    return root ? root->GetSubRecord(CAppPrefs::kPrefOutAdjUnit) : nullptr;
}

void OutputAdjustWindow::RestorePlace() {
    const CRecord* root = fPrefs ? fPrefs->Root() : nullptr;
    if (!root) return;
    const CLRect stored = ReadAdjustPlace(root);
    if (stored.IsEmpty()) return;
    LWindowServices* services = LWindowServices::Get();
    if (!services) return;
    const CLRect content = services->ContentRect(Window());
    // The size comes from the present layout: a stored 100, 50, 500, 350 with a content of 420 by
    // 310 gives 100, 50, 520, 360.
    CLRect place{stored.left, stored.top, stored.left + content.Width(), stored.top + content.Height()};
    // Off every screen (a display that went away): moved onto one at the same size.
    if (!CMonitorWin::IsOnScreen(place)) place = ConstrainRect(Window(), place);
    SetWindowFrame(place);
}

// "sw": the menu strip's width with every title whole.
void OutputAdjustWindow::DescriptionPrefer(LDrawContext& ctx, LLayoutDesc& desc) {
    LFrame::DescriptionPrefer(ctx, desc);
    const plat::Window* native = Window() ? Window()->NativeWindow() : nullptr;
    const plat::MenuStrip* strip = native ? native->Strip() : nullptr;
    // Defined even without a strip, as 0, so that a layout using the name still finds it.
    desc.DefineVariable(LString("sw"), strip ? int32_t(strip->WholeWidth()) : 0);
}

bool OutputAdjustWindow::ShowsAssignments() const {
    const CRecord* root = fPrefs ? fPrefs->Root() : nullptr;
    return root && root->GetBool(kPrefShowAssign);
}

void OutputAdjustWindow::Build() {
    // Without any controls the frame gets a null description and so builds no panes. The
    // assignment flag is read at each build, which is how a switched preference takes effect.
    fPanes->BuildFromControls(fControls.Controls().empty() ? nullptr : fDescription.get(), Unit(),
                              ShowsAssignments());
}

// The note writes itself into the input with its key. The editor isn't touched here: the record
// change comes back through OnPrefsChange to RefreshAssignment.
void OutputAdjustWindow::StoreAssignment(const CInCtlPrmNote& note) {
    (void)note.Store(COutAdjustControls::FindInput(Unit(), note.InputKey()), nullptr);
}

// A change inside an input's assignment set: its editor shows the stored set again.
void OutputAdjustWindow::RefreshAssignment(const CRecord* changed) {
    // Climbs from the changed record to the input directly below the unit, so a change several
    // levels down still finds its input. With a unit present, a record from elsewhere in the
    // preferences runs out of parents and ends as null.
    const CRecord* unit = Unit();
    while (changed && changed->Parent() != unit) changed = changed->Parent();
    if (!changed || !ShowsAssignments()) return;
    CInParamPane* pane = fPanes->FindPane(fPanes->UnitId(), changed->GetString(T::kInptKey));
    if (pane && pane->ControlEditor()) pane->ControlEditor()->Apply(changed->GetSubRecord(T::kInptCtl));
}

LMessage OutputAdjustWindow::Handle(const LMessage& msg) {
    if (msg.Is(OutputAdjustWindow_OscControls) && msg.sender) {
        // The sender is the request itself, and its list is filled before Handle returns.
        OscControlList(static_cast<OutputAdjustOscRequest*>(msg.sender)->controls);
        return LMessage();
    }
    if (msg.Is(CInParamNote_Change) && msg.sender) {
        const auto* note = static_cast<const CInParamNote*>(msg.sender);
        CRecord* input = COutAdjustControls::FindInput(Unit(), note->key);
        // An equal value isn't written. Setting a pane's text from the record could send the same
        // value back as a note, and this test ends that round.
        if (input && input->GetString(T::kInptValue) != note->value)
            (void)CRecordRef(&input).SetString(nullptr, T::kInptValue, note->value);
        return LMessage();
    }
    if (msg.Is(CInCtlPrmNote_Note) && msg.sender) {
        StoreAssignment(*static_cast<const CInCtlPrmNote*>(msg.sender));
        return LMessage();
    }
    if (msg.Is(LStdCtl_Selected) && msg.sender == fDefaults) {
        // The panes aren't set here; the changed values reach them through OnPrefsChange.
        fControls.RestoreDefaults(Unit());
        return LMessage();
    }
    if (msg.Is(LMenuBar_Ready) && msg.sender) {
        auto* bar = static_cast<LMenuBar*>(msg.sender);
        bar->EnableCommand(kAssignCommand);
        if (ShowsAssignments()) (void)bar->CheckCommand(kAssignCommand);
        // Passed on, unlike the other cases, so that the base class can prepare its own commands
        // as well.
        return LFrame::Handle(msg);
    }
    // Only the preference is flipped. OnPrefsChange does the rebuilding, so a change of the
    // preference from another place has the same effect as this menu item.
    if (msg.Is(LMenuItem_Selected) && msg.sender &&
        static_cast<LMenuItem*>(msg.sender)->HasCommand(kAssignCommand) && fPrefs && fPrefs->Root()) {
        (void)fPrefs->RootRef().SetByte(nullptr, kPrefShowAssign, ShowsAssignments() ? 0 : 1);
        return LMessage();
    }
    // The frame wants another size, for instance after a rebuild. With a window the window follows
    // the layout; without one only the panes are laid out again.
    if (msg.Is(LPane_Pref) && msg.sender == fPanes) {
        if (Window())
            FitWindowToLayout();
        else
            UpdateLayout();
        return LMessage();
    }
    return LFrame::Handle(msg);
}

// The observer list calls a plain function, so the window travels as the untyped first argument.
void OutputAdjustWindow::PrefsObserver(void* self, const SRecordEvent* event) {
    static_cast<OutputAdjustWindow*>(self)->OnPrefsChange(*event);
}

void OutputAdjustWindow::OnPrefsChange(const SRecordEvent& event) {
    const CRecord* record = event.record.Get();
    if (!record || !fPanes) return;
    // The test on the root matters, because the same field number in another record would mean
    // something else.
    if (event.kind == SRecordEvent::kValueChanged && fPrefs && record == fPrefs->Root() &&
        event.field == kPrefShowAssign) {
        Build();
        if (Window())
            FitWindowToLayout();
        else
            UpdateLayout();
        return;
    }
    if (event.kind != SRecordEvent::kValueChanged && event.kind != SRecordEvent::kInserted &&
        event.kind != SRecordEvent::kRemoved)
        return;
    // A value directly below the unit is an input's own value, so setting the text of its pane is
    // enough. The key finds the pane, and an input without one is passed over.
    if (event.kind == SRecordEvent::kValueChanged && event.field == T::kInptValue &&
        record->Parent() == Unit()) {
        if (CInParamPane* pane = fPanes->FindPane(fPanes->UnitId(), record->GetString(T::kInptKey)))
            pane->SetValueText(record->GetString(T::kInptValue));
        return;
    }
    // Changes of the unit record itself are passed over. Everything else goes on, and
    // RefreshAssignment sorts out whether it belongs to an input's assignment.
    if (record != Unit()) RefreshAssignment(record);
}

void OutputAdjustWindow::OscControlList(std::vector<COutAdjustControls::OscControl>& out) const {
    // The unit is passed along so that the list is made from the inputs as they are stored now.
    fControls.OscControlList(Unit(), out);
}
