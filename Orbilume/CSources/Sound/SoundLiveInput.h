#pragma once

#include <cstdint>
#include <mutex>

#include "Orbilume/CSources/Sound/CCtlInSoundSource.h"
#include "Orbilume/CSources/Sound/CSampleConverter.h"

struct SoundFormat;

// The sound input's live path: blocks of captured frames converted to left/right pairs in the ring
// the control-input hub analyses. SetFormat while no block arrives (before the input starts);
// OnFrames on the capture's thread; the ring, under Lock, from any thread.
class SoundLiveInput : public CCtlInSoundSource {
public:
    // Sets the left and right sample converters (channels 0 and 1) from the input's format.
    void SetFormat(const SoundFormat& format);
    // A block of whole frames: the last min(n, 256) frames go as left/right pairs into the ring (the
    // oldest pair dropped when it is full) and the ring is flagged new. Ignored while the frame size
    // is 0 (no format set). Consumer takes the live input as context.
    void OnFrames(const uint8_t* bytes, uint32_t count);
    static void Consumer(void* input, const uint8_t* bytes, uint32_t count);

    void Lock() override { fMutex.lock(); }
    void Unlock() override { fMutex.unlock(); }
    CtlInSoundRing& Ring() override { return fRing; }

private:
    std::mutex fMutex;
    CtlInSoundRing fRing;
    CSampleConverter fLeft;
    CSampleConverter fRight;
    uint32_t fFrameSize = 0;  // 0 until a format is set
};
