/*
 * Builds the control-assignment dialog pane by pane, copies an assignment's values into the
 * controls and back, and hides whatever the current choices don't use. The constructor creates
 * children in the order the layouts number them, so adding or moving one shifts the numbers after
 * it. One index links everything: the source pop-up's value is the controller number in the
 * record, and one more than the page it shows. Pop-up and check-box changes lead to UpdatePages,
 * which works out visibility afresh from the controls' current values. Nothing reaches the record
 * until Store is called.
 */
#include "Orbilume/CSources/Editors/CScnCtlDlg.h"

#include <algorithm>
#include <cmath>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreUI/CScriptLayoutPane.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LStdCheck.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Editors/CNoteVol.h"
#include "Platform/Foundation/Check.h"

namespace {

constexpr const char* kName = "SCNCTLDLG";
// Indexed by Page: the constructor puts the page made from entry p into mPages[p], so this order
// must match the enum's.
constexpr const char* kPageLayouts[CScnCtlDlg::kPageCount] = {"SCNCTLDMX", "SCNCTLOSC", "SCNCTLMCC",
                                                              "SCNCTLMNT", "SCNCTLMPG"};
// Strings of the list.
enum : uint32_t {
    kScnCtlTitle = 0,
    kScnCtlOkTitle = 1,
    kScnCtlCancelTitle = 2,
    kSourceLabel = 3,
    kDmxModeLabel = 4,
    kDmxLabelA = 5,
    kDmxLabelB = 6,
    // The ranges are read as first string plus index, so their strings must stay consecutive: the
    // third DMX check box takes 7 + 2 = 9.
    kDmxChecks = 7,  // 7..9
    kOscLabel = 10,
    kCCModeLabel = 11,
    kCCLabelA = 12,
    kCCRadio1 = 13,
    kCCLabelA2 = 14,
    kCCRadio2 = 15,
    kCCChecks = 16,  // 16..17
    kNoteChannel = 18,
    kNoteNote = 19,
    kNoteCheck = 20,
    kNoteLow = 21,
    kNoteHigh = 22,
    kProgramLabel = 23,
    kSources = 24,  // 24..29
    kModes = 30,    // 30..34
    kSeqTitle = 35,
    kSeqOscLabel = 36,
};
constexpr uint32_t kSourceCount = UCtlAttr::kControllerCount + 1;  // "None", then the controllers
constexpr uint32_t kModeCount = UCtlAttr::kUsageCount;
// With five controllers and five usages, 24 + 6 = 30 and 30 + 5 = 35. A new controller or usage
// fails here until the later string numbers move along.
static_assert(kSources + kSourceCount == kModes && kModes + kModeCount == kSeqTitle,
              "the string list holds a title per controller and per usage");
static_assert(CScnCtlDlg::kPageCount == UCtlAttr::kControllerCount, "a page per controller");
constexpr uint32_t kSeqModeCount = 3;  // "sel", "step", "trig"
constexpr uint32_t kWindowKind = 0;
constexpr float kBoundMax = 99.9f;
constexpr float kBoundStep = 0.1f;

void ShowIf(LPane* pane, bool shown) {
    if (pane) pane->ChangeState(shown ? LPane::kShow : LPane::kHide);
}

// The knob's value within its range, truncated toward zero (typed text not yet entered too).
int32_t Whole(CNumVol* knob) {
    const float v = knob->Clamp(knob->GetValue());
    // Converting NaN or infinity to an integer is undefined, so such a value becomes the knob's
    // minimum. An ordinary 12.7 gives 12.
    return std::isfinite(v) ? int32_t(std::trunc(v)) : int32_t(knob->Minimum());
}

bool Ticked(LStdCheck* check) {
    return check->GetValue() != 0;
}

}  // namespace

CScnCtlDlg::CScnCtlDlg(LHandler* upper, LPane* owner) : CScnCtlDlg(upper, owner, false) {}

// mSequence is set before the body runs because ModePopup and the title and OSC texts read it
// there.
CScnCtlDlg::CScnCtlDlg(LHandler* upper, LPane* owner, bool sequence)
    : LModalDialog(upper, owner,
                   LFrameSpec(LFrameSpec::kModal, CMacWindowKindH(new CMacWinKind(kWindowKind)))),
      mSequence(sequence),
      mStrings(SRsrcRequest(kName)) {
    PLAT_DCHECK_MAIN_THREAD();
    // Children in the order of the dialog's layout: 1 OK, 2 Cancel, 3 source label, 4 source pop-up,
    // 5..9 the pages.
    mOk = new LStdButton(this, LStdCtlSpec());
    mCancel = new LStdButton(this, LStdCtlSpec());
    mSourceLabel = Label(this, kSourceLabel);
    mSource = new LPopupList(this, LStdCtlSpec());
    // Items are added in controller order, so an item's position is the number Load and Store
    // exchange with the record: string 24 is item 0, "None".
    for (uint32_t i = 0; i < kSourceCount; ++i) mSource->AddItem(mStrings.GetString(kSources + i));
    mSource->SetValue(0);
    for (uint32_t p = 0; p < kPageCount; ++p) mPages[p] = MakePage(kPageLayouts[p]);

    SetWindowTitle(mStrings.GetString(mSequence ? kSeqTitle : kScnCtlTitle));
    mOk->SetTitle(mStrings.GetString(kScnCtlOkTitle));
    mCancel->SetTitle(mStrings.GetString(kScnCtlCancelTitle));
    SetDefaultButton(mOk);
    SetCancelButton(mCancel);

    // DMX: 1 mode label, 2 mode pop-up, 3 group A, 4 group B, 5..7 the check boxes, 8 the channel.
    LPane* dmx = mPages[kDmx];
    (void)Label(dmx, kDmxModeLabel);
    mDmxMode = ModePopup(dmx);
    mDmxA = Label(dmx, kDmxLabelA);
    mDmxB = Label(dmx, kDmxLabelB);
    for (uint32_t i = 0; i < 3; ++i) mDmxChecks[i] = Check(dmx, kDmxChecks + i);
    // Channels show from 1 but are stored from 0. Load adds 1 and Store subtracts 1, so a shown
    // 512 is stored as 511.
    mDmxChannel = Knob(dmx, 1, 512);
    // OSC: its explanation, wrapped to the page's width.
    mOscLabel = new LTextPane(mPages[kOsc], LTextBox::kWrapped);
    (void)mOscLabel->SetText(mStrings.GetString(mSequence ? kSeqOscLabel : kOscLabel));
    // MIDI control change: 1 mode label, 2 mode pop-up, 3-4 group A, 5-6 group B (the radio pair),
    // 7-8 the check boxes, 9 the channel, 10 the controller.
    LPane* cc = mPages[kMidiCC];
    (void)Label(cc, kCCModeLabel);
    mCCMode = ModePopup(cc);
    mCCA[0] = Label(cc, kCCLabelA);
    mCCA[1] = Label(cc, kCCLabelA2);
    for (uint32_t i = 0; i < 2; ++i) {
        auto* radio = new LStdRadio(cc, LStdCtlSpec());
        radio->SetTitle(mStrings.GetString(i == 0 ? kCCRadio1 : kCCRadio2));
        mCCB[i] = radio;
    }
    // Each radio is linked to the other, and the pair is then read and set as one group value
    // through the first: 0 for the first button, 1 for the second.
    static_cast<LStdRadio*>(mCCB[0])->LinkTo(static_cast<LStdRadio*>(mCCB[1]));
    static_cast<LStdRadio*>(mCCB[1])->LinkTo(static_cast<LStdRadio*>(mCCB[0]));
    static_cast<LStdRadio*>(mCCB[0])->SetGroupValue(0);
    for (uint32_t i = 0; i < 2; ++i) mCCC[i] = Check(cc, kCCChecks + i);
    mMidiChannels[kChannelCC] = Knob(cc, 1, 16);
    // Controller numbers are shown as stored, without the offset of 1 that the channels have.
    mController = Knob(cc, 0, 127);
    // MIDI note: 1 check box, 2 low label, 3 low bound, 4 high label, 5 high bound, 6-7 the channel
    // label and knob, 8-9 the note label and knob.
    LPane* note = mPages[kMidiNote];
    mNoteCheck = Check(note, kNoteCheck);
    // The bounds are kept twice: here as plain panes, so UpdatePages can show or hide all four in
    // one loop, and as mLow and mHigh for their values.
    mNotePanes[0] = Label(note, kNoteLow);
    mLow = new CNumVol(note, 1, 0);
    mNotePanes[1] = mLow;
    mNotePanes[2] = Label(note, kNoteHigh);
    mHigh = new CNumVol(note, 1, 0);
    mNotePanes[3] = mHigh;
    for (CNumVol* bound : {mLow, mHigh}) {
        bound->SetRange(0, kBoundMax, kBoundStep);
        bound->SetValue(0);
    }
    (void)Label(note, kNoteChannel);
    mMidiChannels[kChannelNote] = Knob(note, 1, 16);
    (void)Label(note, kNoteNote);
    mNote = new CNoteVol(note);
    // MIDI program change: 1 its label, 2 the channel.
    (void)Label(mPages[kMidiProgram], kProgramLabel);
    mMidiChannels[kChannelProgram] = Knob(mPages[kMidiProgram], 1, 16);

    // The dialog's layout is applied after all of its children exist, since it refers to them by
    // number.
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    // During construction this virtual call reaches only this class's version, even when a
    // CSeqCtlDlg is being built. That is why the derived constructor calls UpdatePages again.
    UpdatePages();
}

CScnCtlDlg::~CScnCtlDlg() = default;

CScriptLayoutPane* CScnCtlDlg::MakePage(const char* layout) {
    LLayoutParts parts;
    (void)LoadLayout(SRsrcRequest(layout), parts);  // a missing layout leaves the page unplaced
    return new CScriptLayoutPane(this, this, parts, true);
}

LTextPane* CScnCtlDlg::Label(LPane* owner, uint32_t string) {
    auto* label = new LTextPane(owner, 0);
    (void)label->SetText(mStrings.GetString(string));
    return label;
}

LPopupList* CScnCtlDlg::ModePopup(LPane* owner) {
    auto* popup = new LPopupList(owner, LStdCtlSpec());
    // The sequence dialog offers the first three usage strings, 30 to 32, so an item's index
    // equals the usage number in both dialogs.
    for (uint32_t i = 0; i < (mSequence ? kSeqModeCount : kModeCount); ++i)
        popup->AddItem(mStrings.GetString(kModes + i));
    popup->SetValue(0);
    return popup;
}

LStdCheck* CScnCtlDlg::Check(LPane* owner, uint32_t string) {
    auto* check = new LStdCheck(owner, LStdCtlSpec());
    check->SetTitle(mStrings.GetString(string));
    return check;
}

CNumVol* CScnCtlDlg::Knob(LPane* owner, float minimum, float maximum) {
    auto* knob = new CNumVol(owner, 0, 0);
    knob->SetRange(minimum, maximum, 1);
    knob->SetValue(minimum);
    return knob;
}

LStdRadio* CScnCtlDlg::MidiCCRadio(uint32_t i) const {
    return i < 2 ? static_cast<LStdRadio*>(mCCB[i]) : nullptr;
}

void CScnCtlDlg::Load(CRecordRef set) {
    PLAT_DCHECK_MAIN_THREAD();
    // A controller number outside the pop-up's items shows as item 0, "None", and a later Store
    // would then write that 0.
    const int ctlr = UCtlAttr::GetCtlr(set);
    (void)mSource->SetValue(ctlr >= 0 && ctlr < int(kSourceCount) ? ctlr : 0);
    // An absent usage acts as "trig"; one the pop-up lacks shows its last item.
    const int usage = UCtlAttr::GetUsage(set);
    // Both pop-ups take the same stored usage. With the three items of the sequence dialog, usage
    // 4 becomes min(4, 2) = 2.
    for (LPopupList* popup : {mDmxMode, mCCMode})
        (void)popup->SetValue(
            std::min(usage < 0 ? int32_t(UCtlAttr::kUsageTrigger) : usage, popup->Count() - 1));
    // Widened to 64 bits first, so that adding 1 can't overflow whatever number the record holds.
    mDmxChannel->SetValue(float(int64_t{UCtlAttr::GetCtlDmxCh(set)} + 1));
    // The DMX and control-change areas share these two keys, so each value fills a check box in
    // both.
    const bool rewind = UCtlAttr::GetCtlStepRwnd(set), back = UCtlAttr::GetCtlStepBack(set);
    mDmxChecks[0]->SetValue(rewind ? 1 : 0);
    mDmxChecks[1]->SetValue(back ? 1 : 0);
    mDmxChecks[2]->SetValue(UCtlAttr::GetCtlStepSub(set) ? 1 : 0);
    static_cast<LStdCheck*>(mCCC[0])->SetValue(rewind ? 1 : 0);
    static_cast<LStdCheck*>(mCCC[1])->SetValue(back ? 1 : 0);
    MidiCCRadio(0)->SetGroupValue(UCtlAttr::GetCtlMidiCcNo(set) ? 1 : 0);
    // The record holds one MIDI channel, so all three knobs start from it. Store reads back only
    // the knob of the chosen controller's page.
    for (CNumVol* knob : mMidiChannels) knob->SetValue(float(int64_t{UCtlAttr::GetCtlMidiCh(set)} + 1));
    mController->SetValue(float(UCtlAttr::GetCtlMidiCc(set)));
    mNote->SetValue(float(UCtlAttr::GetCtlMidiNn(set)));
    mNoteCheck->SetValue(UCtlAttr::GetCtlMidiVlt(set) ? 1 : 0);
    mLow->SetValue(UCtlAttr::GetCtlTmin(set));
    mHigh->SetValue(UCtlAttr::GetCtlTmax(set));
    UpdatePages();
}

void CScnCtlDlg::Store(CRecordRef set) {
    PLAT_DCHECK_MAIN_THREAD();
    const int32_t ctlr = mSource->GetValue();
    UCtlAttr::SetCtlr(set, ctlr);  // none deletes the key
    // Only the chosen controller's controls are read, because the other areas may show older
    // values for keys they share, such as the usage or the channel.
    switch (ctlr) {
        case UCtlAttr::kCtlrDmx:
            UCtlAttr::SetUsage(set, mDmxMode->GetValue());
            UCtlAttr::SetCtlDmxCh(set, Whole(mDmxChannel) - 1);
            UCtlAttr::SetCtlStepRwnd(set, Ticked(mDmxChecks[0]));
            UCtlAttr::SetCtlStepBack(set, Ticked(mDmxChecks[1]));
            UCtlAttr::SetCtlStepSub(set, Ticked(mDmxChecks[2]));
            break;
        case UCtlAttr::kCtlrMidiCc:
            UCtlAttr::SetUsage(set, mCCMode->GetValue());
            UCtlAttr::SetCtlMidiCcNo(set, MidiCCRadio(0)->GroupValue() == 1);
            UCtlAttr::SetCtlMidiCh(set, Whole(mMidiChannels[kChannelCC]) - 1);
            UCtlAttr::SetCtlMidiCc(set, Whole(mController));
            UCtlAttr::SetCtlStepRwnd(set, Ticked(static_cast<LStdCheck*>(mCCC[0])));
            UCtlAttr::SetCtlStepBack(set, Ticked(static_cast<LStdCheck*>(mCCC[1])));
            break;
        // The note and program-change areas have no mode pop-up, so the stored usage stays as it
        // was.
        case UCtlAttr::kCtlrMidiNote:
            UCtlAttr::SetCtlMidiCh(set, Whole(mMidiChannels[kChannelNote]) - 1);
            UCtlAttr::SetCtlMidiNn(set, Whole(mNote));
            UCtlAttr::SetCtlMidiVlt(set, Ticked(mNoteCheck));
            // The bounds are clamped but not truncated, since they move in steps of 0.1.
            UCtlAttr::SetCtlTmin(set, mLow->Clamp(mLow->GetValue()));
            UCtlAttr::SetCtlTmax(set, mHigh->Clamp(mHigh->GetValue()));
            break;
        case UCtlAttr::kCtlrMidiProgram:
            UCtlAttr::SetCtlMidiCh(set, Whole(mMidiChannels[kChannelProgram]) - 1);
            break;
        // OSC and "None" have no further keys to write.
        default:
            break;
    }
}

LMessage CScnCtlDlg::Handle(const LMessage& msg) {
    if (msg.Is(LPopupList_Changed) || msg.Is(LStdCheck_Change)) {
        UpdatePages();
        return LMessage();
    }
    if (msg.Is(CNumVol_Fix)) {
        // Compared as stored: 32-bit floats.
        const float low = mLow->GetValue();
        const float high = mHigh->GetValue();
        // The bound just committed wins and pushes the other: a low of 5 entered against a high of
        // 3 raises the high to 5. Fixes from other knobs change nothing here.
        if (msg.sender == mLow && low > high) mHigh->SetValue(low);
        if (msg.sender == mHigh && low > high) mLow->SetValue(high);
        return LMessage();
    }
    return LModalDialog::Handle(msg);
}

void CScnCtlDlg::UpdatePages() {
    PLAT_DCHECK_MAIN_THREAD();
    const int32_t v = mSource->GetValue();
    // Values 1 to 5 stand for pages 0 to 4; 0 leaves all pages hidden.
    if (v < 1 || v > int32_t(kPageCount)) {
        for (CScriptLayoutPane* page : mPages) ShowIf(page, false);
        return;
    }
    const uint32_t shown = uint32_t(v - 1);
    // The other pages hide before the chosen one shows, so two areas don't appear together in
    // between.
    for (uint32_t p = 0; p < kPageCount; ++p)
        if (p != shown) ShowIf(mPages[p], false);
    ShowIf(mPages[shown], true);
    switch (shown) {
        case kDmx: {
            // Mode 0 shows group A alone and any other mode shows group B; mode 1 adds the check
            // boxes. The page is laid out again once these states are settled.
            const int32_t m = mDmxMode->GetValue();
            ShowIf(mDmxA, m == 0);
            ShowIf(mDmxB, m != 0);
            for (LStdCheck* c : mDmxChecks) ShowIf(c, m == 1);
            mPages[kDmx]->UpdateLayout();
            break;
        }
        case kMidiCC: {
            // Same rule as for DMX: the labels for mode 0, the radio pair for the rest, and the
            // check boxes with the radios in mode 1.
            const int32_t m = mCCMode->GetValue();
            for (LPane* p : mCCA) ShowIf(p, m == 0);
            for (LPane* p : mCCB) ShowIf(p, m != 0);
            for (LPane* p : mCCC) ShowIf(p, m == 1);
            mPages[kMidiCC]->UpdateLayout();
            break;
        }
        case kMidiNote: {
            const bool on = mNoteCheck->GetValue();
            for (LPane* p : mNotePanes) ShowIf(p, on);
            break;
        }
        default:
            break;
    }
}

CSeqCtlDlg::CSeqCtlDlg(LHandler* upper, LPane* owner) : CScnCtlDlg(upper, owner, true) {
    // Repeats the update now that this class's override is in effect, which hides the velocity
    // panes from the start.
    UpdatePages();
}

LMessage CSeqCtlDlg::Handle(const LMessage& msg) {
    if (msg.Is(LPopupList_Changed) || msg.Is(LStdCheck_Change)) {
        UpdatePages();
        return LMessage();
    }
    // The time bounds are hidden here, so there is no order to keep between them and the message
    // ends.
    if (msg.Is(CNumVol_Fix)) return LMessage();
    return CScnCtlDlg::Handle(msg);
}

void CSeqCtlDlg::UpdatePages() {
    CScnCtlDlg::UpdatePages();
    // No velocity-timed fades for sequences.
    ShowIf(NoteCheck(), false);
    // This must follow the base's update, which shows these panes again when the hidden check box
    // is ticked. The hidden controls still hold what Load gave them, and Store writes those values
    // back for a note controller.
    for (uint32_t i = 0; i < 4; ++i) ShowIf(NotePane(i), false);
}
