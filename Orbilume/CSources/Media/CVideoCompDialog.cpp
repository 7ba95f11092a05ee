/*
 * Builds the compression settings dialog and keeps its knobs in step with the chosen codec. The
 * popup row is the only record of the codec: it indexes kCodecs, from which the codec string and
 * the enabled knobs are both read. A popup change comes in through Handle and ends in
 * UpdateControls, as do construction and SetCodec.
 */
#include "Orbilume/CSources/Media/CVideoCompDialog.h"

#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Platform/Foundation/Check.h"

namespace {

// Positions in the string list resource named kName; the two must keep the same order.
enum : uint32_t {
    kVideoCompTitle = 0,
    kVideoCompOkTitle = 1,
    kVideoCompCancelTitle = 2,
    kCodecLabel = 3,
    kFrameRateLabel = 4,
    kKeyFramesLabel = 5,
    kQualityLabel = 6
};
constexpr int32_t kRows = int32_t(sizeof CVideoCompDialog::kCodecs / sizeof CVideoCompDialog::kCodecs[0]);

}  // namespace

CVideoCompDialog::CVideoCompDialog(LHandler* upper, LPane* owner, const LFrameSpec& spec)
    : LModalDialog(upper, owner, spec) {
    PLAT_DCHECK_MAIN_THREAD();
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    // Children in layout order, panes 1..10.
    fOk = new LStdButton(this, LStdCtlSpec());
    fCancel = new LStdButton(this, LStdCtlSpec());
    fCodecLabel = new LTextPane(this, 0);
    fCodec = new LPopupList(this, LStdCtlSpec());
    fFrameRateLabel = new LTextPane(this, 0);
    fFrameRate = new CNumVol(this, 0, 0);
    fKeyFramesLabel = new LTextPane(this, 0);
    fKeyFrames = new CNumVol(this, 0, 0);
    fQualityLabel = new LTextPane(this, 0);
    fQuality = new CNumVol(this, 0, 0);

    SetWindowTitle(strings.GetString(kVideoCompTitle));
    fOk->SetTitle(strings.GetString(kVideoCompOkTitle));
    fCancel->SetTitle(strings.GetString(kVideoCompCancelTitle));
    fCodecLabel->SetText(strings.GetString(kCodecLabel));
    fFrameRateLabel->SetText(strings.GetString(kFrameRateLabel));
    fKeyFramesLabel->SetText(strings.GetString(kKeyFramesLabel));
    fQualityLabel->SetText(strings.GetString(kQualityLabel));
    // Items go in by table order, so popup row n is kCodecs[n]; SetCodec, GetCodec and
    // UpdateControls rely on this.
    for (const Codec& c : kCodecs) fCodec->AddItem(LString(c.title));
    fFrameRate->SetRange(1, 60, 1);
    fKeyFrames->SetRange(1, 300, 1);
    fQuality->SetRange(0, 100, 1);
    SetDefaultButton(fOk);
    SetCancelButton(fCancel);

    LLayoutParts layout;
    // Failing to load a layout is not an error: construction goes on with the panes as they were
    // made.
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    if (Window()) FitWindowToLayout();

    (void)fCodec->SetValue(0);
    fFrameRate->SetValue(30);
    fKeyFrames->SetValue(100);
    fQuality->SetValue(50);
    // Sets the first knob states without relying on a change message from SetValue: row 0 is
    // "avc1", so key frames are on and quality is off.
    UpdateControls();
}

LTextPane* CVideoCompDialog::Label(uint32_t n) const {
    LTextPane* const labels[] = {fCodecLabel, fFrameRateLabel, fKeyFramesLabel, fQualityLabel};
    return n < 4 ? labels[n] : nullptr;
}

LMessage CVideoCompDialog::Handle(const LMessage& msg) {
    // The sender is compared too, so a change from another popup goes on to the base class.
    if (msg.Is(LPopupList_Changed) && msg.sender == fCodec) {
        UpdateControls();
        return LMessage();
    }
    return LModalDialog::Handle(msg);
}

void CVideoCompDialog::SetCodec(const LString& codec) {
    for (int32_t row = 0; row < kRows; ++row)
        if (codec == LString(kCodecs[row].codec)) {
            (void)fCodec->SetValue(row);
            break;
        }
    UpdateControls();
}

LString CVideoCompDialog::GetCodec() const {
    const int32_t row = fCodec->GetValue();
    // A row outside the table, such as -1 for no selection, falls back to row 0 and gives "avc1".
    return LString(kCodecs[row >= 0 && row < kRows ? row : 0].codec);
}

void CVideoCompDialog::UpdateControls() {
    const int32_t row = fCodec->GetValue();
    const Codec& c = kCodecs[row >= 0 && row < kRows ? row : 0];
    // Disabling leaves the knob's value alone here, so no setting is reset by switching codecs.
    fKeyFrames->ChangeState(c.usesKeyFrames ? kEnable : kDisable);
    fQuality->ChangeState(c.usesQuality ? kEnable : kDisable);
}
