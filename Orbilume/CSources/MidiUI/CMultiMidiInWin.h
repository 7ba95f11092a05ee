#pragma once

#include <string>

#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Platform/MIDI/MidiSystem.h"

class CMultiMidiInStates;
class LTextPane;

// The MIDI inputs window ("CMULTIMIDIINWIN", string 0 the title): the list of the MIDI input table
// and, under it, the MIDI system's missed cycles and lost events, or that MIDI is lost while the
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
    // The counts after their labels; lostMidi alone while MIDI is lost.
    static std::string HealthText(const plat::MidiHealth& health, const std::string& missedLabel,
                                  const std::string& lostLabel, const std::string& lostMidi);

private:
    CMultiMidiInStates* fList;
    LTextPane* fHealth;
    const plat::MidiSystem* fSystem;
    std::string fMissedLabel, fLostLabel, fLostMidi;
    LTimer fHealthTimer;
};
