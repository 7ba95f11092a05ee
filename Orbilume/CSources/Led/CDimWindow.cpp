/*
 * Builds a window over the DIMS document and the settings: a division field, a layout view, an
 * output check box and a device list. A user's edit reaches Handle, which writes it to the
 * document or the settings. Changes to those records come back through the two observers, which
 * call RefreshHeader to set the controls again. The window's place is read from the settings at
 * construction and stored there at destruction.
 */
#include "Orbilume/CSources/Led/CDimWindow.h"

#include <cmath>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/CHeaderFrame.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LListNavi.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LStdCheck.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LTextStyle.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Led/CDimDeviceList.h"
#include "Orbilume/CSources/Led/CDimLayoutView.h"
#include "Orbilume/CSources/Led/UDimPrefs.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"

using T = CDimTypes;

namespace {

// A layout that fails to load is skipped silently, and the frame keeps the layout it had.
void LayOutDimFrame(LFrame* frame, const char* name) {
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(name), layout)) frame->SetLayout(layout, LFrame::kDescriptionMode);
}

}  // namespace

// The place is read here only to learn whether one is stored, which decides the kOwnerPlaces
// option. The constructor makes the same test before it sets the bounds, so the two conditions
// must stay in step.
LFrameSpec CDimWindow::MakeSpec(CRecordRef settings) {
    auto* menus = new LOwningMenuBar(nullptr, SRsrcRequest(kMenuBarName));
    CLRect place;
    const uint32_t options =
        settings && UDimPrefs::GetWinPlace(settings, place) ? CMacWinKind::kOwnerPlaces : 0;
    return LFrameSpec(LFrameSpec::kDocument, CMacWindowKindH(new CMacWinKind(int32_t(kWindowKind), options)),
                      menus);
}

CDimWindow::CDimWindow(LHandler* upper, LPane* owner, const LFrameSpec& spec,
                       const SDimWindowSources& sources)
    : LFrame(upper, owner, spec), fSources(sources) {
    PLAT_DCHECK_MAIN_THREAD();
    // Escape nothing inside takes closes it as its close box does.
    if (Window() && Window()->NativeWindow()) Window()->NativeWindow()->SetClosesOnEscape(true);
    // String 0 is the window title, which SetTitleFor also uses as its suffix; 1 is the division
    // label and 2 the check box title.
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    // Panes in layout order: 1 header, 2 layout view, 3 column header, 4 output check box, 5 the
    // list's navigator.
    fHeader = new LFrame(this, this);
    fLabel = new LTextPane(fHeader, 0);
    fLabel->SetTextStyle(LTextStyleH(2));
    fLabel->SetText(strings.GetString(1));
    fDivision = new CNumVol(fHeader, 0, 0);
    // Handle clamps to the same 1 to 500, so a new range has to be changed in both places.
    fDivision->SetRange(1, 500, 1);
    LayOutDimFrame(fHeader, kHeaderName);
    fView =
        new CDimLayoutView(this, fSources.dims, fSources.defs, fSources.settingsHolder, fSources.settings);
    fView->ChangeState(kRingOutsideOp);
    fView->ChangeState(kClickFocusOn);
    fColumns = new CHeaderFrame(this, this, CHeaderFrame::kLeft, false, true);
    fOutput = new LStdCheck(this, LStdCtlSpec());
    fOutput->SetTitle(strings.GetString(2));
    fNavi = new LListNavi(this, LListNavi::kVerticalBar, 1);
    fList = new CDimDeviceList(fNavi, fSources.settingsHolder, fSources.settings, fSources.dims,
                               fSources.defs, fColumns, fSources.library);
    fNavi->SetListPane(fList);
    if (fSources.usb)
        (void)fList->WatchUsb(fSources.usb);  // without hot-plug, the pop-ups list what is attached
    SetBackground(LColor::System(1));
    SetWindowTitle(strings.GetString(0));
    LayOutDimFrame(this, kName);
    if (Window()) {
        CLRect place;
        if (fSources.settings && UDimPrefs::GetWinPlace(fSources.settings, place))
            SetBoundsOnScreen(place);
        else
            FitWindowToLayout();
    }
    // Fills the controls before the observers connect, since nothing has reported the current
    // values yet.
    RefreshHeader();
    if (fSources.settingsHolder)
        fSettingsObserver = LCallbackConnection(fSources.settingsHolder->Observers(), this, &SettingsChanged);
    if (fSources.dims) fDimsObserver = LCallbackConnection(fSources.dims->Observers(), this, &DimsChanged);
}

CDimWindow::~CDimWindow() {
    // Off before the place is stored, which reaches the settings' observers.
    fDimsObserver.Disconnect();
    fSettingsObserver.Disconnect();
    // The base frame is still whole while this body runs, so the window's bounds can still be
    // read.
    if (Window() && fSources.settings) UDimPrefs::SetWinPlace(fSources.settings, GetWindowRect());
}

// Adds no space after the dash, so the suffix brings its own: "Show" and " Output" give "Show -
// Output". An empty file name leaves the suffix alone, leading space included.
LString CDimWindow::TitleFor(const LString& fileName, const LString& suffix) {
    std::string s(fileName.CStr(), fileName.Length());
    if (!s.empty()) s += " -";
    s.append(suffix.CStr(), suffix.Length());
    return LString(s.data(), uint32_t(s.size()));
}

void CDimWindow::SetTitleFor(const LString& fileName) {
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    SetWindowTitle(TitleFor(fileName, strings.GetString(0)));
}

// Without a DIMS root the division field keeps its last state. With automatic division on, the
// field still shows the stored number but can't be edited.
void CDimWindow::RefreshHeader() {
    const CRecord* dims = fSources.dims ? fSources.dims->Root() : nullptr;
    if (dims) {
        fDivision->SetReadOnly(dims->GetByte(T::kDimsAutoDivision) != 0);
        fDivision->SetValue(float(dims->GetUInt(T::kDimsDivision)));
    }
    if (fSources.settings) fOutput->SetValue(UDimPrefs::GetUse(fSources.settings) ? 1 : 0);
}

// The sender is compared as well as the message, so the same message from another control goes on
// to LFrame.
LMessage CDimWindow::Handle(const LMessage& msg) {
    if (msg.Is(LStdCheck_Change) && msg.sender == fOutput) {
        if (fSources.settings) UDimPrefs::SetUse(fSources.settings, fOutput->GetValue());
        return LMessage();
    }
    if (msg.Is(CNumVol_Fix) && msg.sender == fDivision) {
        const float v = fDivision->GetValue();
        // NaN would pass both comparisons of the clamp and then have no defined conversion to an
        // integer, so it is dropped here. Finite values are clamped, then truncated: 0.4 becomes
        // 1, 12.7 becomes 12 and 730 becomes 500.
        if (fSources.dims && fSources.dims->Root() && std::isfinite(v)) {
            const float clamped = v < 1 ? 1 : (v > 500 ? 500 : v);
            fSources.dims->RootRef().SetUInt(nullptr, T::kDimsDivision, uint32_t(clamped));
        }
        return LMessage();
    }
    return LFrame::Handle(msg);
}

void CDimWindow::SettingsChanged(void* self, const SRecordEvent* e) {
    auto* w = static_cast<CDimWindow*>(self);
    const CRecord* set = w->fSources.settings.Get();
    if (set && e->record.HasAncestor(set)) w->RefreshHeader();
}

// Reacts only to the root's two division fields, so edits to other records of the document don't
// refresh the header. Testing r first keeps an event without a record from matching a missing
// root.
void CDimWindow::DimsChanged(void* self, const SRecordEvent* e) {
    auto* w = static_cast<CDimWindow*>(self);
    const CRecord* r = e->record.Get();
    if (r && r == (w->fSources.dims ? w->fSources.dims->Root() : nullptr) &&
        (e->field == T::kDimsDivision || e->field == T::kDimsAutoDivision))
        w->RefreshHeader();
}
