#pragma once

#include "Orbilume/CSources/Midi/MidiInMessage.h"

class MtcSource;

// The MIDI input's live path: each message the inputs deliver goes to the MIDI timecode source
// first, then to the next callback (the control-input hub's). Proc is the inputs' callback, with the
// live input as context. Calls arrive on the MIDI thread; what it points to outlives the input.
class MidiLiveInput {
public:
    // mtc may be null (no timecode source).
    MidiLiveInput(MtcSource* mtc, void* nextContext, MidiInProc next);

    void OnMessage(const MidiInMessage& message);
    static void Proc(void* input, const MidiInMessage* message);

private:
    MtcSource* fMtc;
    void* fNextContext;
    MidiInProc fNext;
};
