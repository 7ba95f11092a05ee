#pragma once

#include <memory>
#include <mutex>

#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Lib3/LSources/CoreData/LHandler.h"
#include "Orbilume/CSources/Midi/CMidiInPort.h"
#include "Orbilume/CSources/Midi/MidiInMessage.h"
#include "Orbilume/CSources/Midi/MtcQuarterFrames.h"
#include "Orbilume/CSources/Timecode/TimecodeSource.h"

// MIDI Time Code as a timecode source. Quarter frames and full-frame messages reach OnMidi on the
// MIDI thread through the application's MIDI callback; each completed time (plus two frames) and
// each full frame (as it is, published as a locate, and starting the quarter-frame run again) is
// kept as the pending time and one signal carries the latest to the owning loop's thread, which
// publishes and notifies.
// The source also owns a port named "MTC IN", created with it and never connected.
class MtcSource : public TimecodeSource, public LHandler {
public:
    explicit MtcSource(LAsyncLoop* loop);
    ~MtcSource() override;

    // MIDI thread: uses 0xF1 messages of a read that has had no run yet, and full frames.
    void OnMidi(const MidiInMessage& message);
    LMessage Handle(const LMessage& msg) override;

    CMidiInPort* Port() const { return fPort.get(); }

private:
    // The loop's thread: publishes the pending time.
    void OnSignal();

    std::mutex fPendingMutex;
    LAsyncSignal fSignal;
    MtcQuarterFrames fFrames;     // MIDI thread only
    Timecode fPending;            // fPendingMutex
    bool fPendingLocate = false;  // fPendingMutex: a full frame came since the last publication
    std::unique_ptr<CMidiInPort> fPort;
};
