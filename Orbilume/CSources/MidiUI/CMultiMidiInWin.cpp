/*
 * Puts the MIDI input list above a line that tells of lost MIDI, and renews that line from a
 * repeating timer. The constructor reads the texts, shows the first state and starts the timer;
 * later expirations arrive in Handle, which calls ShowHealth. HealthText does the formatting from
 * its arguments alone, without touching the window.
 */
#include "Orbilume/CSources/MidiUI/CMultiMidiInWin.h"

#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Orbilume/CSources/MidiUI/CMultiMidiInStates.h"
#include "Platform/Foundation/Check.h"

namespace {

constexpr const char* kCmdClose = "LStdCmd_Close";
constexpr uint32_t kHealthPeriodMs = 1000;

}  // namespace

CMultiMidiInWin::CMultiMidiInWin(LHandler* upper, LPane* owner, CRecordRef table, const LFrameSpec& spec,
                                 const plat::MidiSystem* system)
    : LFrame(upper, owner, spec), fSystem(system), fHealthTimer(this) {
    PLAT_DCHECK_MAIN_THREAD();
    SetBackground(LColor::System(1));  // the labels' ground
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    fList = new CMultiMidiInStates(this, table);  // pane 1
    fHealth = new LTextPane(this, 0);             // pane 2
    fTexts.nothingLost = strings.GetString(1).CStr();
    fTexts.mayBeLost = strings.GetString(2).CStr();
    fTexts.lostMidi = strings.GetString(3).CStr();
    fTexts.lostEvents = strings.GetString(4).CStr();
    SetWindowTitle(strings.GetString(0));
    // Needs fHealth and fTexts, so it comes after both are set. Without a system no timer starts,
    // and this call gives the line its text.
    ShowHealth();
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    if (fSystem) fHealthTimer.StartRepeat(kHealthPeriodMs);
}

std::string CMultiMidiInWin::HealthText(const plat::MidiHealth& health, const HealthTexts& texts) {
    // A lost system hides the counts, whatever they are.
    if (health.lost) return texts.lostMidi;
    const auto counted = [](std::string text, uint32_t n) {
        // Only the first "#" is replaced, in a copy, so the stored text keeps its mark: "# lost"
        // with 3 gives "3 lost". A text without the mark is returned as it is.
        const size_t at = text.find('#');
        if (at != std::string::npos) text.replace(at, 1, std::to_string(n));
        return text;
    };
    std::string out;
    if (health.lostEvents > 0) out = counted(texts.lostEvents, health.lostEvents);
    if (health.possibleLosses > 0)
        out += (out.empty() ? "" : "; ") + counted(texts.mayBeLost, health.possibleLosses);
    return out.empty() ? texts.nothingLost : out;
}

void CMultiMidiInWin::ShowHealth() {
    const plat::MidiHealth health = fSystem ? fSystem->Health() : plat::MidiHealth();
    const LString text(HealthText(health, fTexts).c_str());
    // The timer mostly brings an unchanged text, so the pane is set only when the text differs.
    if (!(fHealth->Text() == text)) (void)fHealth->SetText(text);
}

LMessage CMultiMidiInWin::Handle(const LMessage& msg) {
    if (msg.Is(LTimer_Expire) && msg.sender == &fHealthTimer) {
        ShowHealth();
        return LMessage();
    }
    if (msg.Is(LMenuBar_Ready) && msg.sender && Window())
        static_cast<LMenuBar*>(msg.sender)->EnableCommand(kCmdClose);  // and on up the chain
    if (msg.Is(LMenuItem_Selected) && msg.sender && Window() &&
        static_cast<LMenuItem*>(msg.sender)->HasCommand(kCmdClose)) {
        HideWindow();
        return LMessage();
    }
    // The message is answered here and not passed to LFrame, so the window object stays and its
    // owner can show it again.
    if (msg.Is(LFrame_Close) && msg.sender == this) {
        HideWindow();
        return LMessage();
    }
    return LFrame::Handle(msg);
}
