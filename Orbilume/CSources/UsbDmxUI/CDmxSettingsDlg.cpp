/*
 * Puts up modal dialogs of labelled numeric knobs for Art-Net, sACN and signal timing. The base
 * class builds the panes from a table of ranges and clamps values on the way in and out; the
 * subclasses add panes and translate between knobs and settings. The two network dialogs put off
 * the layout until their extra panes exist. The timing dialog writes each knob edit straight into
 * the parameter set, and the record change that follows refreshes the knobs and informs the timing
 * target; any answer but OK restores the initial values.
 */
#include "Orbilume/CSources/UsbDmxUI/CDmxSettingsDlg.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Orbilume/CSources/UsbDmx/CDmxIoManager.h"
#include "Platform/Foundation/Check.h"

namespace {

// Three fixed strings, then one label per knob. A subclass's further strings start at 3 plus its
// knob count: 6 with three knobs, 4 with one.
enum : uint32_t { kTitle = 0, kOkTitle = 1, kCancelTitle = 2, kFirstLabel = 3 };

constexpr CDmxSettingsDlg::Range kArtNetRanges[] = {{0, 127}, {0, 15}, {0, 15}};
constexpr CDmxSettingsDlg::Range kSAcnRanges[] = {{1, 63999}};
constexpr CDmxSettingsDlg::Range kTimingRanges[] = {{92, 347}, {12, 267}, {0, 255}};
constexpr const char* kTimingKeys[] = {"break", "mab", "mbs"};
// A knob shows the stored value plus its offset, so stored 0 to 255 appears as 92 to 347 for the
// break. Ranges, keys, offsets and defaults share one index and must stay in step.
constexpr int32_t kTimingOffsets[] = {92, 12, 0};
// Stored values, not shown ones: the break default 84 appears as 176.
constexpr int32_t kTimingDefaults[] = {84, 0, 0};

}  // namespace

LFrameSpec CDmxSettingsDlg::ModalSpec() {
    return LFrameSpec(LFrameSpec::kModal, CMacWindowKindH(new CMacWinKind(0)));
}

// Pass layNow as false when the subclass still has panes to create; it must then call LayOut
// itself, after the last of them.
CDmxSettingsDlg::CDmxSettingsDlg(LHandler* upper, LPane* owner, const LFrameSpec& spec, const char* name,
                                 const Range* ranges, uint32_t count, bool layNow)
    : LModalDialog(upper, owner, spec), fName(name), fCount(std::min(count, kMaxKnobs)) {
    PLAT_DCHECK_MAIN_THREAD();
    // Children in layout order: 1 OK, 2 Cancel, then a label and its knob per value.
    fOk = new LStdButton(this, LStdCtlSpec());
    fCancel = new LStdButton(this, LStdCtlSpec());
    SetWindowTitle(String(kTitle));
    fOk->SetTitle(String(kOkTitle));
    fCancel->SetTitle(String(kCancelTitle));
    for (uint32_t n = 0; n < fCount; ++n) {
        fRanges[n] = ranges[n];
        fLabels[n] = new LTextPane(this, 0);
        fKnobs[n] = new CNumVol(this, 0, 0);
        fLabels[n]->SetText(String(kFirstLabel + n));
        fKnobs[n]->SetRange(float(ranges[n].minimum), float(ranges[n].maximum), 1);
        fKnobs[n]->SetValue(float(ranges[n].minimum));
    }
    SetDefaultButton(fOk);
    SetCancelButton(fCancel);
    if (layNow) LayOut();
}

void CDmxSettingsDlg::LayOut() {
    LLayoutParts layout;
    if (::LoadLayout(SRsrcRequest(fName), layout)) SetLayout(layout, kDescriptionMode);
}

LString CDmxSettingsDlg::String(uint32_t n) const {
    const LStrListRsrcH strings{SRsrcRequest(fName)};
    return strings.GetString(n);
}

// An index past the last knob is ignored.
void CDmxSettingsDlg::SetKnob(uint32_t n, int32_t value) {
    if (n >= fCount) return;
    fKnobs[n]->SetValue(float(std::clamp(value, fRanges[n].minimum, fRanges[n].maximum)));
}

// Rounds to the nearest whole number, then clamps: 91.6 on the break knob gives 92. A value that
// isn't finite gives the minimum.
int32_t CDmxSettingsDlg::Knob(uint32_t n) const {
    if (n >= fCount) return 0;
    const float v = fKnobs[n]->GetValue();
    if (!std::isfinite(v)) return fRanges[n].minimum;
    // The first clamp keeps the value within what a long can hold, since lround has no defined
    // result beyond that.
    const long r = std::lround(std::clamp(v, -1e9f, 1e9f));
    return int32_t(std::clamp(r, long(fRanges[n].minimum), long(fRanges[n].maximum)));
}

// Compares addresses only, so the sender of a message can be looked up; -1 for null or a pane that
// is no knob.
int CDmxSettingsDlg::KnobIndex(const LHandler* pane) const {
    for (uint32_t n = 0; n < fCount; ++n)
        if (pane && fKnobs[n] == pane) return int(n);
    return -1;
}

// Art-Net.

// The string after the knobs' labels: "Ignoring ^0: another sender holds universe ^1".
constexpr uint32_t kRefusalText = 6;

CArtNetDlg::CArtNetDlg(LHandler* upper, LPane* owner, const LFrameSpec& spec)
    : CDmxSettingsDlg(upper, owner, spec, kName, kArtNetRanges, 3, false) {
    // Pane 9 of the layout, wrapped.
    fRefusal = new LTextPane(this, 2);
    // The base class made eight panes (two buttons, three labels, three knobs), so the refusal
    // text is the ninth and the layout had to wait for it.
    LayOut();
}

LMessage CArtNetDlg::Handle(const LMessage& msg) {
    if (msg.Is(LTimer_Expire) && msg.sender == &fRefusalTimer) {
        PollRefusal();
        return LMessage();
    }
    return CDmxSettingsDlg::Handle(msg);
}

// An empty sender blanks the line. Otherwise the first ^0 and ^1 are filled in: sender "Desk" and
// universe 5 give "Ignoring Desk: another sender holds universe 5".
void CArtNetDlg::ShowRefusal(const std::string& sender, uint16_t universe) {
    std::string text;
    if (!sender.empty()) {
        const LString form = String(kRefusalText);
        text.assign(form.CStr(), form.Length());
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"^0", sender},
              std::pair<std::string, std::string>{"^1", std::to_string(universe)}})
            if (const size_t at = text.find(mark); at != std::string::npos)
                text.replace(at, mark.size(), value);
    }
    // Redrawn only when it changes.
    (void)fRefusal->SetText(LString(text.c_str()));
}

// A null source ends the watch and clears the text. Until then the timer keeps calling the source,
// so the context must stay valid.
void CArtNetDlg::WatchRefusals(void* context, RefusalSource source) {
    fRefusalContext = context;
    fRefusalSource = source;
    if (!source) {
        fRefusalTimer.Stop();
        ShowRefusal({}, 0);
        return;
    }
    // Asks once right away, so that the text doesn't wait for the first timer period.
    PollRefusal();
    fRefusalTimer.StartRepeat(kRefusalPeriodMs);
}

void CArtNetDlg::PollRefusal() {
    std::string sender;
    uint16_t universe = 0;
    // When the source returns false, whatever it wrote into sender is dropped.
    if (!fRefusalSource || !fRefusalSource(fRefusalContext, &sender, &universe)) sender.clear();
    ShowRefusal(sender, universe);
}

// The upper four bits of subUni are the sub-net and the lower four the universe: 0x25 gives 2 and
// 5. A net above 127 is clamped by SetKnob.
void CArtNetDlg::SetAddress(uint8_t net, uint8_t subUni) {
    SetKnob(kNet, net);
    SetKnob(kSubNet, subUni >> 4);
    SetKnob(kUniverse, subUni & 0x0F);
}

// sACN.

// Strings after the knob's label: the interface label and the two fixed choices.
enum : uint32_t { kInterfaceTitle = 4, kDefaultChoice = 5, kAllChoice = 6 };

CSAcnDlg::CSAcnDlg(LHandler* upper, LPane* owner, const LFrameSpec& spec)
    : CDmxSettingsDlg(upper, owner, spec, kName, kSAcnRanges, 1, false) {
    // Panes 5 and 6 of the layout.
    fInterfaceLabel = new LTextPane(this, 0);
    fInterface = new LPopupList(this, LStdCtlSpec());
    fInterfaceLabel->SetText(String(kInterfaceTitle));
    SetInterfaces({}, "");
    LayOut();
}

void CSAcnDlg::SetInterfaces(const std::vector<std::string>& names, const std::string& chosen) {
    fNames = names;
    // A chosen name that is not in the list is added, so that an interface absent at the moment
    // remains selected.
    if (!chosen.empty() && chosen != kAll && std::find(fNames.begin(), fNames.end(), chosen) == fNames.end())
        fNames.push_back(chosen);
    fInterface->RemoveAll();
    fInterface->AddItem(String(kDefaultChoice));
    fInterface->AddItem(String(kAllChoice));
    // Items 0 and 1 are the fixed choices and names start at 2: with "en0" and "en1", choosing
    // "en1" selects item 3.
    int32_t at = chosen == kAll ? 1 : 0;
    for (size_t i = 0; i < fNames.size(); ++i) {
        fInterface->AddItem(LString(fNames[i].c_str()));
        if (fNames[i] == chosen) at = int32_t(i + 2);
    }
    fInterface->SetValue(at);
}

// The reverse of the item order in SetInterfaces; a value outside the list counts as the default
// choice.
std::string CSAcnDlg::Interface() const {
    const int32_t at = fInterface->GetValue();
    if (at == 1) return kAll;
    if (at >= 2 && size_t(at - 2) < fNames.size()) return fNames[size_t(at - 2)];
    return "";
}

void CSAcnDlg::SetUniverse(uint32_t universe) {
    // Limited before the cast: a huge universe would otherwise turn negative and be clamped to 1
    // instead of 63999.
    SetKnob(0, int32_t(std::min<uint32_t>(universe, 0x7FFFFFFF)));
}

// Signal timing.

CSigParamDlg::CSigParamDlg(LHandler* upper, LPane* owner, CRecordRef set, const LFrameSpec& spec)
    : CDmxSettingsDlg(upper, owner, spec, kName, kTimingRanges, 3), fSet(set), fHolder(set.GetHolder()) {
    for (uint32_t n = 0; n < 3; ++n) {
        LString v;
        // An entry that is absent leaves fInitial empty, which Revert relies on to delete it
        // again.
        if (CParamSet::Find(fSet, LString(kTimingKeys[n]), &v) >= 0) fInitial[n] = v;
    }
    if (fHolder) fHolderObserver = LCallbackConnection(fHolder->Observers(), this, Observe);
    ShowSet();
}

CSigParamDlg::~CSigParamDlg() = default;

// Falls back to the default for a missing entry and limits the rest to 0 to 255, since the set may
// hold other numbers.
uint32_t CSigParamDlg::Stored(CRecordRef set, uint32_t n) {
    if (n >= 3) return 0;
    const int32_t v = CParamSet::GetIntOr(set, LString(kTimingKeys[n]), kTimingDefaults[n]);
    return uint32_t(std::clamp(v, 0, 255));
}

void CSigParamDlg::ShowSet() {
    for (uint32_t n = 0; n < 3; ++n) SetKnob(n, int32_t(Stored(fSet, n)) + kTimingOffsets[n]);
}

void CSigParamDlg::SetTimingTarget(void* context, TimingTarget target) {
    fTargetContext = context;
    fTarget = target;
}

// Fits the timing target's parameters; io must point to a CDmxIO, and null is ignored.
void CSigParamDlg::ToInterface(void* io, uint32_t brk, uint32_t mab, uint32_t mbs) {
    if (io) static_cast<CDmxIO*>(io)->SetTiming(brk, mab, mbs);
}

// Passes the stored values, without the offsets the knobs show.
void CSigParamDlg::Notify() {
    if (fTarget) fTarget(fTargetContext, Stored(fSet, kBreak), Stored(fSet, kMab), Stored(fSet, kMbs));
}

void CSigParamDlg::Revert() {
    PLAT_DCHECK_MAIN_THREAD();
    if (!fSet) return;
    // An empty value deletes the entry: a key absent at first goes again.
    for (uint32_t n = 0; n < 3; ++n) {
        LString now;
        const bool present = CParamSet::Find(fSet, LString(kTimingKeys[n]), &now) >= 0;
        // Absent then and now: nothing to delete.
        if (!present && fInitial[n].Length() == 0) continue;
        if (present && now == fInitial[n]) continue;
        CParamSet::SetString(fSet, nullptr, LString(kTimingKeys[n]), fInitial[n]);
    }
    // Done here as well as in OnRecordChange, so knobs and target are brought up to date even when
    // no holder is observed.
    ShowSet();
    Notify();
}

LMessage CSigParamDlg::Handle(const LMessage& msg) {
    if (msg.Is(CNumVol_Fix)) {
        const int n = KnobIndex(msg.sender);
        if (n >= 0) {
            // Stores the knob's value less its offset: 176 on the break knob is kept as 84. The
            // target isn't called here; that follows from the record change.
            if (fSet)
                CParamSet::PutIntAt(fSet, LString(kTimingKeys[n]), Knob(uint32_t(n)) - kTimingOffsets[n]);
            return LMessage();
        }
    }
    // Any answer but OK (Cancel, Escape, the close box) takes the live edits back.
    const uint32_t before = Result();
    LMessage reply = CDmxSettingsDlg::Handle(msg);
    // Result is 0 until the dialog is answered and 1 for OK. Comparing before and after makes
    // Revert run only on the message that brings the answer.
    if (before == 0 && Result() != 0 && Result() != 1) Revert();
    return reply;
}

void CSigParamDlg::Observe(void* context, const SRecordEvent* event) {
    static_cast<CSigParamDlg*>(context)->OnRecordChange(*event);
}

void CSigParamDlg::OnRecordChange(const SRecordEvent& event) {
    CRecord* set = fSet.Get();
    if (!set) return;
    CParamSet::Change change;
    // Two kinds of event pass: the removal of the set's own record, and a parsed change that
    // belongs to this set. Deleting events and changes to other sets are ignored.
    const bool removed = event.kind == SRecordEvent::kRemoved && event.record.Get() == set;
    if (!removed && (event.kind == SRecordEvent::kDeleting || !CParamSet::ParseChange(event, change) ||
                     change.set != set))
        return;
    ShowSet();
    Notify();
}
