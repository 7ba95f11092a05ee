/*
 * Lets the user enter one time, which callers set and read in milliseconds. The constructor makes
 * the panes, gives them their texts, and then lays them out and fits the window. Values are
 * clamped to the same range on the way in and on the way out.
 */
#include "Orbilume/CSources/Editors/CMoveTimeDlg.h"

#include <algorithm>

#include "Common/ObjC/CMacWindowKind.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Orbilume/CSources/TimecodeUI/CTimecodeEdit.h"
#include "Platform/Foundation/Check.h"

namespace {

enum : uint32_t { kMoveTimeTitle = 0, kMoveTimeOkTitle = 1, kMoveTimeCancelTitle = 2, kLabel = 3 };
constexpr uint32_t kTimeCode = 100;
constexpr int32_t kMoveTimeWindowKind = 0;
// One hundredth of a second short of 24 hours: 86400000 - 10, or 23:59:59.99.
constexpr int64_t kMaxMs = 86399990;

}  // namespace

LFrameSpec CMoveTimeDlg::DefaultSpec() {
    return LFrameSpec(LFrameSpec::kModal, CMacWindowKindH(new CMacWinKind(kMoveTimeWindowKind)));
}

CMoveTimeDlg::CMoveTimeDlg(LHandler* upper, LPane* owner, const LFrameSpec& spec)
    : LModalDialog(upper, owner, spec) {
    PLAT_DCHECK_MAIN_THREAD();
    // Children in layout order: 1 OK, 2 Cancel, 3 label, 4 time.
    fOk = new LStdButton(this, LStdCtlSpec());
    fCancel = new LStdButton(this, LStdCtlSpec());
    fLabel = new LTextPane(this, 0);
    fTime = new CTimecodeEdit(this, kTimeCode, false);
    SetWindowTitle(String(kMoveTimeTitle));
    fOk->SetTitle(String(kMoveTimeOkTitle));
    fCancel->SetTitle(String(kMoveTimeCancelTitle));
    fLabel->SetText(String(kLabel));
    SetDefaultButton(fOk);
    SetCancelButton(fCancel);
    // The layout's three descriptions run in order: sizes, the dialog's bounds, the panes.
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    // Fitting follows the layout and the texts, which decide the size.
    FitWindowToLayout();
}

LString CMoveTimeDlg::String(uint32_t n) const {
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    return strings.GetString(n);
}

void CMoveTimeDlg::SetMilliseconds(int64_t ms) {
    // The count is given at 1000 per second, so 1500 is one and a half seconds; a negative time
    // becomes 0.
    fTime->SetCount(std::clamp<int64_t>(ms, 0, kMaxMs), 1000);
}

int64_t CMoveTimeDlg::Milliseconds() const {
    // Clamped again, because the field may hold typed text that never went through
    // SetMilliseconds.
    return std::clamp<int64_t>(fTime->GetTypedCount(1000), 0, kMaxMs);
}
