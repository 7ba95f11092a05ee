/*
 * Passes each message, unchanged and on the calling thread, to the timecode source and then to the
 * next callback, skipping whichever is null.
 */
#include "Orbilume/CSources/Midi/MidiLiveInput.h"

#include "Orbilume/CSources/Midi/MidiInMessage.h"
#include "Orbilume/CSources/Midi/MtcSource.h"

MidiLiveInput::MidiLiveInput(MtcSource* mtc, void* nextContext, MidiInProc next)
    : fMtc(mtc), fNextContext(nextContext), fNext(next) {}

void MidiLiveInput::OnMessage(const MidiInMessage& message) {
    if (fMtc) fMtc->OnMidi(message);
    if (fNext) fNext(fNextContext, &message);
}

void MidiLiveInput::Proc(void* input, const MidiInMessage* message) {
    // A null message is dropped.
    if (message) static_cast<MidiLiveInput*>(input)->OnMessage(*message);
}
