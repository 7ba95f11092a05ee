#include "Orbilume/CSources/Midi/MtcSource.h"

#include "Orbilume/CSources/Midi/MtcFullFrame.h"

MtcSource::MtcSource(LAsyncLoop* loop)
    : TimecodeSource(loop), LHandler(nullptr), fSignal(this, loop), fPort(CMidiInPort::Create("MTC IN")) {}

MtcSource::~MtcSource() {
    if (fPort) fPort->Disconnect();
    fPort.reset();
}

void MtcSource::OnMidi(const MidiInMessage& message) {
    Timecode time;
    bool locate = false;
    if (message.status == 0xF0 && message.run) {
        // A full frame locates at once, at the time it names; the quarter frames that follow it
        // start a run of their own.
        if (!mtcfull::Parse(message.run, message.runLength, time)) return;
        fFrames.Restart();
        locate = true;
    } else if (message.status != 0xF1 || message.run || !fFrames.Feed(message.data1, time)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(fPendingMutex);
        fPending = time;
        // A quarter-frame time that overtakes a full frame before it is published still locates.
        fPendingLocate = fPendingLocate || locate;
    }
    fSignal.Raise();
}

LMessage MtcSource::Handle(const LMessage& msg) {
    if (msg.Is(LAsyncSignal_X) && msg.sender == &fSignal) {
        OnSignal();
        return LMessage();
    }
    if (msg.Is(LHandler_Destructing)) return LMessage();
    return LHandler::Handle(msg);
}

void MtcSource::OnSignal() {
    Timecode time;
    bool locate;
    {
        std::lock_guard<std::mutex> lock(fPendingMutex);
        time = fPending;
        locate = fPendingLocate;
        fPendingLocate = false;
    }
    fLock->Lock();
    // A full frame is told even when it names the current time: it parks the follower there.
    const bool changed = locate || !time.Equals(TimeLocked());
    SetTimeLocked(time, locate);
    fLock->Unlock();
    if (changed) Notify();
}
