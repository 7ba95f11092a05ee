/*
 * Builds the inputs and the hub in dependency order and releases them in reverse. Some are handed
 * parts of others: the hub reads the sound samples, MIDI gets the timecode input's MTC part, and
 * OSC gets the DMX merge.
 */
#include "Orbilume/CSources/AppInputs.h"

#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/HttpUI/PanelAppInput.h"
#include "Orbilume/CSources/MidiUI/MidiAppInput.h"
#include "Orbilume/CSources/OscUI/OscAppInput.h"
#include "Orbilume/CSources/SoundUI/SoundAppInput.h"
#include "Orbilume/CSources/SoundUI/TimecodeAppInput.h"
#include "Orbilume/CSources/UsbDmxUI/DmxAppInput.h"

AppInputs::AppInputs(AppInputHost host) {
    fSound = std::make_unique<SoundAppInput>(host);
    fTimecode = std::make_unique<TimecodeAppInput>(host);
    fHub = std::make_unique<CCtlInHub>(&fSound->Samples());
    // The host is this constructor's own copy, so the inputs made below receive the new hub and
    // the caller's struct is unchanged.
    host.hub = fHub.get();
    fDmx = std::make_unique<DmxAppInput>(host);
    fMidi = std::make_unique<MidiAppInput>(host, fTimecode->Mtc());
    fOsc = std::make_unique<OscAppInput>(host, &fDmx->Merge());
    fPanel = std::make_unique<PanelAppInput>(host);
    // The order they start in: the timecode window first.
    fAll = {fTimecode.get(), fDmx.get(), fOsc.get(), fSound.get(), fPanel.get(), fMidi.get()};
}

AppInputs::~AppInputs() {
    // Withdrawn only if it is still this hub, and before anything is released, so the global never
    // outlives it.
    if (CCtlInHub::Global() == fHub.get()) CCtlInHub::SetGlobal(nullptr);
    // These are plain pointers into the objects released below.
    fAll.clear();
    fPanel.reset();
    fOsc.reset();
    fMidi.reset();
    fDmx.reset();
    fHub.reset();
    fTimecode.reset();
    fSound.reset();
}

void AppInputs::PublishHub() {
    CCtlInHub::SetGlobal(fHub.get());
}

const TimecodeSourceGroup& AppInputs::TimecodeSources() const {
    return fTimecode->Sources();
}

CDmxIoManager& AppInputs::UsbManager() {
    return fDmx->UsbManager();
}
