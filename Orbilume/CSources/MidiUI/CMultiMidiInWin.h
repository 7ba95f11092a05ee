#pragma once

#include <string>

#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Platform/MIDI/MidiSystem.h"

class CMultiMidiInStates;
class LTextPane;

// The MIDI inputs window ("CMULTIMIDIINWIN", string 0 the title): the list of the MIDI input table
// and, under it, whether MIDI was or may have been lost on the way in, or that MIDI is lost while the
// system's server is gone (read every second while shown),
// laid out by its layout; its size limits come from that layout. The close box and the Close
// command hide it. Main thread only.
class CMultiMidiInWin : public LFrame {
public:
    static constexpr const char* kName = "CMULTIMIDIINWIN";

    // system: borrowed, outlives the window; null shows no counts.
    CMultiMidiInWin(LHandler* upper, LPane* owner, CRecordRef table,
                    const LFrameSpec& spec = LFrameSpec::Default(), const plat::MidiSystem* system = nullptr);

    LMessage Handle(const LMessage& msg) override;

    CMultiMidiInStates* List() const { return fList; }
    LTextPane* HealthText() const { return fHealth; }
    // Shows the system's counts now.
    void ShowHealth();
    // The texts of the health line ("#" stands for a count).
    struct HealthTexts {
        std::string nothingLost;  // no event lost, none that may be
        std::string mayBeLost;    // "#": the times the system was held up while MIDI came in
        std::string lostMidi;     // the system's server is gone
        std::string lostEvents;   // "#": events lost on our side
    };
    // What an operator reads under the list: lostMidi alone while MIDI is lost, else the events lost
    // and the times MIDI may have been lost, or nothingLost when neither happened. Cycles missed
    // while no MIDI came in lost nothing and are not shown.
    static std::string HealthText(const plat::MidiHealth& health, const HealthTexts& texts);

private:
    CMultiMidiInStates* fList;
    LTextPane* fHealth;
    const plat::MidiSystem* fSystem;
    HealthTexts fTexts;
    LTimer fHealthTimer;
};
