#pragma once

#include <memory>
#include <vector>

#include "Orbilume/CSources/App/AppInput.h"

class CDmxIoManager;
class DmxAppInput;
class MidiAppInput;
class OscAppInput;
class PanelAppInput;
class SoundAppInput;
class TimecodeAppInput;
struct TimecodeSourceGroup;

// The application's inputs, made and wired together here (the OSC input's "/dmx" into the DMX
// merge, the MIDI input into the MIDI timecode source), with the control-input hub they feed. The
// application object sees them as a list of IAppInput. Main thread only.
class AppInputs {
public:
    // The host's hub is the one made here.
    explicit AppInputs(AppInputHost host);
    ~AppInputs();
    AppInputs(const AppInputs&) = delete;
    AppInputs& operator=(const AppInputs&) = delete;

    const std::vector<IAppInput*>& All() const { return fAll; }
    CCtlInHub& Hub() { return *fHub; }
    // Makes the hub the application's (CCtlInHub::Global) until the inputs go.
    void PublishHub();
    const TimecodeSourceGroup& TimecodeSources() const;
    // The USB DMX interfaces, shared with the LED dimmer's output.
    CDmxIoManager& UsbManager();

    DmxAppInput& Dmx() { return *fDmx; }
    OscAppInput& Osc() { return *fOsc; }
    SoundAppInput& Sound() { return *fSound; }
    TimecodeAppInput& Timecode() { return *fTimecode; }
    MidiAppInput& Midi() { return *fMidi; }
    PanelAppInput& Panel() { return *fPanel; }

private:
    // Last to first on the way out: the hub outlives what feeds it, the sound samples the hub.
    std::unique_ptr<SoundAppInput> fSound;
    std::unique_ptr<TimecodeAppInput> fTimecode;
    std::unique_ptr<CCtlInHub> fHub;
    std::unique_ptr<DmxAppInput> fDmx;
    std::unique_ptr<MidiAppInput> fMidi;
    std::unique_ptr<OscAppInput> fOsc;
    std::unique_ptr<PanelAppInput> fPanel;
    std::vector<IAppInput*> fAll;
};
