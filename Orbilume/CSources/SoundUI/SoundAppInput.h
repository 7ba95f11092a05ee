#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Orbilume/CSources/App/AppInput.h"
#include "Orbilume/CSources/Engine/CCtlInSoundSource.h"
#include "Orbilume/CSources/Sound/CSampleConverter.h"

class SoundInputHolder;
struct SoundFormat;

// The sound input the control-input hub analyses, with its item "cSoundIn": the device of PREF
// 'sisp' delivering on the worker loop into the samples the hub reads (which must outlive the hub).
// Main thread, apart from OnFrames (the worker loop).
class SoundAppInput : public IAppInput {
public:
    explicit SoundAppInput(const AppInputHost& host);
    ~SoundAppInput() override;

    void Apply() override;
    void Stop() override { Close(); }
    void MenuReady(LMenuBar& bar) override;
    bool RunCommand(const char* command) override;

    // The samples the hub analyses (Lock before reading the ring).
    CCtlInSoundSource& Samples() { return fSamples; }
    // Opens the input (any rate, 2 channels, signed 16-bit little-endian), sets the converters from
    // the format it delivers and starts it into OnFrames; false when it did not open.
    bool Open();
    void Close();
    bool IsOpen() const;
    // Sets the left and right sample converters (channels 0 and 1) from the input's format.
    void SetFormat(const SoundFormat& format);
    // A block of whole frames: the last min(n, 256) frames go as left/right pairs into the ring (the
    // oldest pair dropped when it is full) and the ring is flagged new. Ignored while the frame size
    // is 0 (no format set). Consumer takes the input as context.
    void OnFrames(const uint8_t* bytes, uint32_t count);
    static void Consumer(void* input, const uint8_t* bytes, uint32_t count);

private:
    struct Samples : CCtlInSoundSource {
        std::mutex mutex;
        CtlInSoundRing ring;
        void Lock() override { mutex.lock(); }
        void Unlock() override { mutex.unlock(); }
        CtlInSoundRing& Ring() override { return ring; }
    } fSamples;
    AppInputHost fHost;
    CSampleConverter fLeft;
    CSampleConverter fRight;
    uint32_t fFrameSize = 0;                   // 0 until a format is set
    std::unique_ptr<SoundInputHolder> fInput;  // delivering on the worker loop
};
