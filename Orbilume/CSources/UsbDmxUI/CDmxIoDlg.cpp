/*
 * Builds two small modal dialogs, one to pick an interface key from a pop-up and one to set a
 * dead-zone percentage. Each constructor creates its panes in layout order, then takes the texts
 * from the string list and the positions from the layout, both found under the dialog's own name.
 * The start value goes in through SetKeys or SetPercent, and SelectedKey or Percent reads the
 * choice back.
 */
#include "Orbilume/CSources/UsbDmxUI/CDmxIoDlg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Platform/Foundation/Check.h"

namespace {

// Positions in the string list of either dialog; both lists must keep this order.
enum : uint32_t { kDmxIoTitle = 0, kDmxIoOkTitle = 1, kDmxIoCancelTitle = 2, kLabel = 3 };

LFrameSpec ModalSpec() {
    return LFrameSpec(LFrameSpec::kModal, CMacWindowKindH(new CMacWinKind(0)));
}

// Title, buttons and label from the string list; OK the default, Cancel the escape button; the
// layout of the same name.
void Dress(LModalDialog* d, const char* name, LStdButton* ok, LStdButton* cancel, LTextPane* label) {
    const LStrListRsrcH strings{SRsrcRequest(name)};
    d->SetWindowTitle(strings.GetString(kDmxIoTitle));
    ok->SetTitle(strings.GetString(kDmxIoOkTitle));
    cancel->SetTitle(strings.GetString(kDmxIoCancelTitle));
    (void)label->SetText(strings.GetString(kLabel));
    d->SetDefaultButton(ok);
    d->SetCancelButton(cancel);
}

// If the layout can't be loaded, the panes stay as they were created.
void Place(LModalDialog* d, const char* name) {
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(name), layout)) d->SetLayout(layout, LFrame::kDescriptionMode);
}

}  // namespace

CDmxIoDlg::CDmxIoDlg(LHandler* upper, LPane* owner) : LModalDialog(upper, owner, ModalSpec()) {
    PLAT_DCHECK_MAIN_THREAD();
    // Children in layout order: 1 OK, 2 Cancel, 3 label, 4 pop-up.
    mOk = new LStdButton(this, LStdCtlSpec());
    mCancel = new LStdButton(this, LStdCtlSpec());
    mLabel = new LTextPane(this, 0);
    mKeys = new LPopupList(this, LStdCtlSpec());
    Dress(this, kName, mOk, mCancel, mLabel);
    Place(this, kName);
    // Starts with no items and OK disabled until real keys are set.
    SetKeys({}, LString());
}

CDmxIoDlg::~CDmxIoDlg() = default;

void CDmxIoDlg::SetKeys(const std::vector<std::string>& keys, const LString& stored) {
    PLAT_DCHECK_MAIN_THREAD();
    mKeys->RemoveAll();
    int32_t preset = -1;
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        mKeys->AddItem(LString(key.data(), uint32_t(key.size())));
        const bool same =
            key.size() == stored.Length() && std::memcmp(key.data(), stored.CStr(), key.size()) == 0;
        // Of several equal keys the first wins.
        if (same && preset < 0) preset = int32_t(i);
    }
    (void)mKeys->SetValue(std::max(preset, 0));
    mOk->ChangeState(keys.empty() ? LPane::kDisable : LPane::kEnable);
}

LString CDmxIoDlg::SelectedKey() const {
    const int32_t n = mKeys->GetValue();
    // Covers the empty pop-up too: with a count of 0 no value passes.
    if (n < 0 || n >= mKeys->Count()) return LString();
    return mKeys->ItemTitle(n);
}

CDeadZoneDlg::CDeadZoneDlg(LHandler* upper, LPane* owner) : LModalDialog(upper, owner, ModalSpec()) {
    PLAT_DCHECK_MAIN_THREAD();
    // Children in layout order: 1 OK, 2 Cancel, 3 label, 4 knob.
    mOk = new LStdButton(this, LStdCtlSpec());
    mCancel = new LStdButton(this, LStdCtlSpec());
    mLabel = new LTextPane(this, 0);
    mKnob = new CNumVol(this, 0, 0);
    mKnob->SetRange(0, 100, 1);
    mKnob->SetValue(0);
    Dress(this, kName, mOk, mCancel, mLabel);
    Place(this, kName);
}

CDeadZoneDlg::~CDeadZoneDlg() = default;

void CDeadZoneDlg::SetPercent(int32_t percent) {
    mKnob->SetValue(float(std::clamp(percent, 0, 100)));
}

uint32_t CDeadZoneDlg::Percent() const {
    // A typed 42.9 gives 42. The finite test comes before the cast, as converting NaN to an
    // integer is undefined.
    const float v = mKnob->Clamp(mKnob->GetValue());
    return std::isfinite(v) ? uint32_t(std::trunc(v)) : 0;
}
