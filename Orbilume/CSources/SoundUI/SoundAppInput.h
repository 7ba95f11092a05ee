#pragma once

#include <cstdint>
#include <memory>

#include "Orbilume/CSources/App/AppInput.h"
#include "Orbilume/CSources/Sound/SoundLiveInput.h"

class SoundInputHolder;

// The sound input's settings, with its item "cSoundIn": opens the device of PREF 'sisp' delivering on
// the worker loop into Sound's SoundLiveInput, the samples the hub reads (which must outlive the hub).
// Main thread only.
class SoundAppInput : public IAppInput {
public:
    explicit SoundAppInput(const AppInputHost& host);
    ~SoundAppInput() override;

    void Apply() override;
    void Stop() override { Close(); }
    void MenuReady(LMenuBar& bar) override;
    bool RunCommand(const char* command) override;

    // The samples the hub analyses (Lock before reading the ring).
    CCtlInSoundSource& Samples() { return fLive; }
    // The live path (tests hand it blocks).
    SoundLiveInput& Live() { return fLive; }
    // Opens the input (any rate, 2 channels, signed 16-bit little-endian), sets the live path's
    // converters from the format it delivers and starts it into the live path; false when it did
    // not open.
    bool Open();
    void Close();
    bool IsOpen() const;

private:
    SoundLiveInput fLive;
    AppInputHost fHost;
    std::unique_ptr<SoundInputHolder> fInput;  // delivering on the worker loop
};
