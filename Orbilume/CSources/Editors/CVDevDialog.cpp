/*
 * Lets the operator assign video capture devices to slots, and pick one of four inputs. In
 * CVDevDialog, device names flow from the registry through DeviceNames into each row's pop-up; a
 * choice goes through StoreName into the preferences, where Bind finds it again. When the devices
 * change, fRelay's note makes the list renew its cells and tell the dialog, which places its
 * window anew. CVInSelDialog stands apart: a modal question with four linked radios, run by
 * Choose, which hands the answer back to the caller.
 */
#include "Orbilume/CSources/Editors/CVDevDialog.h"

#include <string>

#include "Common/ObjC/CMacWindowKind.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/CSeparatorPane.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LLayoutDesc.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LListNavi.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LStdCheck.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LWindowServices.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Editors/CMonitorWin.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/TextEncoding.h"
#include "Platform/Media/CaptureRegistry.h"

namespace {

const LString kNameKey("name");

LString SlotKey(uint32_t slot) {
    return LString(std::to_string(slot).c_str());
}

CRecord* PrefsRoot(CAppPrefs* prefs) {
    return prefs ? prefs->Root() : nullptr;
}

// 'vdwp': four unsigned numbers holding the coordinates' bits.
CLRect ReadPlace(const CRecord* root) {
    const uint32_t field = CAppPrefs::kPrefVideoDevRect;
    // Fewer than four numbers give an empty rectangle, which Proper then turns down.
    if (!root || root->ArrayCount(field) < 4) return CLRect();
    const auto* v = static_cast<const uint32_t*>(root->ArrayData(field));
    // The casts bring negative coordinates back, as on a screen left of the main one: -5 is stored
    // as 4294967291.
    return CLRect{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
}

void StorePlace(CRecord* root, const CLRect& r) {
    const uint32_t v[4] = {uint32_t(r.left), uint32_t(r.top), uint32_t(r.right), uint32_t(r.bottom)};
    (void)CRecordRef(&root).SetArray(nullptr, CAppPrefs::kPrefVideoDevRect, v, 4);
}

// Stored places come from the preferences file: only one that shows on a screen is used.
bool Proper(const CLRect& r) {
    // The edges are compared first, so an empty or inverted rectangle never gets to the screen
    // test.
    return r.left < r.right && r.top < r.bottom && CMonitorWin::IsOnScreen(r);
}

}  // namespace

// Cells.

CVDevCell::CVDevCell(CVDevList* list, const std::vector<std::string>& devices)
    : CTabFocusPane(list, list), fList(list) {
    PLAT_DCHECK_MAIN_THREAD();
    // Children in layout order: 1 label, 2 pop-up, 3 separator.
    fLabel = new LTextPane(this, 0);
    fPopup = new LPopupList(this, LStdCtlSpec());
    fSeparator = new CSeparatorPane(this);
    SetDevices(devices);
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
}

void CVDevCell::SetDevices(const std::vector<std::string>& devices) {
    const LStrListRsrcH strings{SRsrcRequest(CVDevList::kName)};
    fPopup->RemoveAll();
    // Item 0 stands for no device, so device i is item i + 1. Bind and Handle both rely on this
    // shift, and fDevices must keep the same order as the items.
    fPopup->AddItem(strings.GetString(0));
    fDevices = devices;
    for (const std::string& name : devices) fPopup->AddItem(LString(name.data(), uint32_t(name.size())));
}

// Shows the slot's number, counted from 1, and selects the stored device. Nothing is written: a
// stored device that is not present shows item 0, but its name stays in the preferences and is
// found again when the device returns.
void CVDevCell::Bind(uint32_t row) {
    fRow = row;
    (void)fLabel->SetText(LString(std::to_string(row + 1).c_str()));
    const LString storedText = fList->StoredName(row);
    const std::string stored(storedText.CStr(), storedText.Length());
    int32_t item = 0;
    // The first pass compares the devices' own names; only if none fits does the second compare
    // the names made valid UTF-8. An exact match late in the list thus wins over a converted one
    // before it. Of two devices with the same name the first is taken.
    for (int pass = 0; pass < 2 && item == 0 && !stored.empty(); ++pass)
        for (size_t i = 0; i < fDevices.size(); ++i)
            if ((pass == 0 ? fDevices[i] : plat::ValidUtf8(fDevices[i])) == stored) {
                item = int32_t(i) + 1;
                break;
            }
    (void)fPopup->SetValue(item);
}

LMessage CVDevCell::Handle(const LMessage& msg) {
    if (msg.Is(LPopupList_Changed) && msg.sender == fPopup) {
        // Item 2 gives fDevices[1]; item 0, or one beyond the known devices, gives the empty name.
        const int32_t item = fPopup->GetValue();
        // The device's own name, which opening it looks for.
        const std::string name =
            item > 0 && size_t(item) <= fDevices.size() ? fDevices[size_t(item) - 1] : "";
        fList->StoreName(fRow, LString(name.data(), uint32_t(name.size())));
        return LMessage();
    }
    return CTabFocusPane::Handle(msg);
}

// List.

CVDevList::CVDevList(LPane* owner, CAppPrefs* prefs, plat::CaptureRegistry* registry)
    : CCellGridPane(owner, kSelectNone, false, true),
      fPrefs(prefs),
      fRegistry(registry ? registry : &plat::CaptureRegistry::Default()) {
    PLAT_DCHECK_MAIN_THREAD();
    SetGridSize(1, kRows);
}

CVDevList::~CVDevList() {
    // Empties the grid while the object is still a CVDevList, so that virtual calls made on the
    // way reach this class.
    SetGridSize(0, 0);
}

std::vector<std::string> CVDevList::DeviceNames() const {
    std::vector<std::string> names;
    // Asks the registry at each call and keeps nothing. The kinds are bits, so a device that
    // captures video among other things is listed too.
    for (const plat::CaptureDeviceInfo& d : fRegistry->Devices())
        if (d.kinds & plat::kCaptureVideo) names.push_back(d.name);
    return names;
}

// Walks from the preferences root to the slots set, then to the slot's own set and its name. A gap
// anywhere gives the empty text, and the slot's set is not created just by reading.
LString CVDevList::StoredName(uint32_t slot) const {
    CRecord* root = PrefsRoot(fPrefs);
    CRecord* set = root ? root->GetSubRecord(CAppPrefs::kPrefVideoSlots) : nullptr;
    if (!set) return LString();
    CRecord* sub = CParamSet::GetSubSet(CRecordRef(&set), SlotKey(slot));
    LString name;
    if (!sub || CParamSet::Find(CRecordRef(&sub), kNameKey, &name) < 0) return LString();
    return name;
}

// Creates the slot's set when it is missing, unlike StoredName, but stores nothing when there is
// no slots set to put it in.
void CVDevList::StoreName(uint32_t slot, const LString& name) {
    CRecord* root = PrefsRoot(fPrefs);
    CRecord* set = root ? root->GetSubRecord(CAppPrefs::kPrefVideoSlots) : nullptr;
    if (!set) return;
    CRecord* sub = CParamSet::GetOrCreateSubSet(CRecordRef(&set), nullptr, SlotKey(slot));
    if (!sub) return;
    // The empty text removes the key: the slot shows nothing.
    CParamSet::SetString(CRecordRef(&sub), nullptr, kNameKey, name);
}

LMessage CVDevList::Handle(const LMessage& msg) {
    if (msg.Is(CObVCapNote_Change) && msg.sender == &fRelay) {
        ++fRebuilds;
        ResetFocusRecords();
        // Cells hold copies of the device names, so the present ones are released and the
        // prototype is refilled before the rows are drawn again.
        ReleaseCells();
        if (LPane* prototype = GetPrototypeCell()) PrepareCellPane(prototype);
        RefreshAllCells();
        // CVDevDialog::Handle takes this message from the list as its cue to run Place.
        Dispatch(LMessage(LPane_Pref, this, Upper()));
        return LMessage();
    }
    return CCellGridPane::Handle(msg);
}

void CVDevList::BoundsChanged(const CLRect& old) {
    CCellGridPane::BoundsChanged(old);
    // Only a new width calls for a relayout; a move or a change in height ends here.
    if (Bounds().Width() == old.Width()) return;
    GetPrototypeCell();
    ChangeState(kRelayout);
}

CTabFocusPane* CVDevList::CreateCellPane() {
    return new CVDevCell(this, DeviceNames());
}

void CVDevList::PrepareCellPane(LPane* pane) {
    // A pane made earlier still has the names of that time; this gives it the registry's present
    // ones.
    static_cast<CVDevCell*>(pane)->SetDevices(DeviceNames());
}

bool CVDevList::BindCell(LPane* pane, const CLPoint& cell) {
    // Tested while the row is still signed: cast first, -1 would become a huge slot number.
    if (cell.x != 0 || cell.y < 0 || cell.y >= int32_t(kRows)) return false;
    static_cast<CVDevCell*>(pane)->Bind(uint32_t(cell.y));
    return true;
}

// Dialog.

LFrameSpec CVDevDialog::DefaultSpec() {
    return LFrameSpec(LFrameSpec::kDocument, CMacWindowKindH(new CMacWinKind(CMacWinKind::kToolWindowKind)));
}

CVDevDialog::CVDevDialog(LHandler* upper, const LFrameSpec& spec, CAppPrefs* prefs,
                         plat::CaptureRegistry* registry)
    : LDialog(upper, nullptr, spec), fPrefs(prefs) {
    PLAT_DCHECK_MAIN_THREAD();
    // Pane 1: the navigator holding the list.
    fNavi = new LListNavi(this, LListNavi::kVerticalBar, 1);
    fList = new CVDevList(fNavi, prefs, registry);
    fNavi->SetListPane(fList);
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    SetWindowTitle(strings.GetString(0));
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    // Comes last because it fits the window to the layout set just above.
    Place();
}

CVDevDialog::~CVDevDialog() {
    LWindowServices* services = LWindowServices::Get();
    // Saved only here, not when the window is hidden. The content rectangle is what Place falls
    // back on as well.
    if (Window() && services) StorePlace(PrefsRoot(fPrefs), services->ContentRect(Window()));
}

void CVDevDialog::DescriptionPrefer(LDrawContext& ctx, LLayoutDesc& description) {
    LDialog::DescriptionPrefer(ctx, description);
    // Variables for the layout text, which can size the list from them; without a list both are 0.
    description.DefineVariable(LString("indexes"), fList ? fList->Rows() : 0);
    // The rows' height as the cells ask for it (the pop-up's height follows the fonts).
    if (fList) (void)fList->GetPrototypeCell();
    description.DefineVariable(LString("rowh"), fList ? fList->CellHeight() : 0);
}

void CVDevDialog::Place() {
    if (!Window()) return;
    LWindowServices* services = LWindowServices::Get();
    CLRect place = ReadPlace(PrefsRoot(fPrefs));
    // With no usable stored place the window's present one serves. It is read before the fit,
    // which may change the window.
    if (!Proper(place) && services) place = services->ContentRect(Window());
    FitWindowToLayout();
    // Tested again, since the present place may be no better than the stored one.
    if (!Proper(place) || !services) return;
    const CLRect now = services->ContentRect(Window());
    // Only the corner comes from the place; the size is that of the fitted content. A corner at
    // 100, 80 with content 300 by 200 gives 100, 80, 400, 280.
    SetWindowFrame({place.left, place.top, place.left + now.Width(), place.top + now.Height()});
}

LMessage CVDevDialog::Handle(const LMessage& msg) {
    if (msg.Is(LPane_Pref) && (msg.sender == fList || msg.sender == fNavi)) {
        Place();
        return LMessage();
    }
    if (msg.Is(LFrame_Close) && msg.sender == this) {
        // Closing only hides the window; the dialog and its list live on and can be shown again.
        HideWindow();
        return LMessage();
    }
    return LDialog::Handle(msg);
}

// Video input selection.

CVInSelDialog::CVInSelDialog(LHandler* upper, LPane* owner, const LFrameSpec& spec)
    : LModalDialog(upper, owner, spec) {
    PLAT_DCHECK_MAIN_THREAD();
    // Children in layout order: 1 OK, 2 Cancel, 3-6 the radios.
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    fOk = new LStdButton(this, LStdCtlSpec());
    fCancel = new LStdButton(this, LStdCtlSpec());
    for (LStdRadio*& r : fRadios) r = new LStdRadio(this, LStdCtlSpec());
    for (uint32_t i = 0; i < 4; ++i) {
        // Links 0 to 1, 1 to 2, 2 to 3 and 3 back to 0. The closed ring makes the four one group,
        // which Check and Answer set and read through the first radio.
        fRadios[i]->LinkTo(fRadios[(i + 1) % 4]);
        // The strings run title 0, OK 1, Cancel 2, then the radios at 3-6.
        fRadios[i]->SetTitle(strings.GetString(3 + i));
    }
    SetWindowTitle(strings.GetString(0));
    fOk->SetTitle(strings.GetString(1));
    fCancel->SetTitle(strings.GetString(2));
    SetDefaultButton(fOk);
    SetCancelButton(fCancel);
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    // Starts with the first input checked; Choose replaces this before the dialog runs.
    Check(0);
}

void CVInSelDialog::Check(int32_t slot) {
    // A slot outside 0-3 checks the first radio.
    fRadios[0]->SetGroupValue(slot >= 0 && slot < 4 ? slot : 0);
}

bool CVInSelDialog::Choose(uint32_t preselected, uint32_t& chosen) {
    PLAT_DCHECK_MAIN_THREAD();
    CVInSelDialog dialog(nullptr, nullptr,
                         LFrameSpec(LFrameSpec::kModal, CMacWindowKindH(new CMacWinKind(0))));
    // A preselected number of 4 or more, even one that turns negative in the cast, ends up as the
    // first input.
    dialog.Check(static_cast<int32_t>(preselected));
    // On any other result chosen is left as the caller had it.
    if (dialog.RunUntilResult() != 1) return false;
    chosen = dialog.Answer();
    return true;
}

uint32_t CVInSelDialog::Answer() const {
    const int32_t v = fRadios[0]->GroupValue();
    // A group value outside 0-3 is answered as 0, so callers get a valid slot.
    return v >= 0 && v < 4 ? uint32_t(v) : 0;
}

LMessage CVInSelDialog::Handle(const LMessage& msg) {
    return LModalDialog::Handle(msg);
}
