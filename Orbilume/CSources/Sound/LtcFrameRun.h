#pragma once

#include <cstdint>

#include "Orbilume/CSources/Timecode/Timecode.h"

// How a decoded LTC frame stands to the frames before it. Parked: it repeats the frame before it (its
// numbers, across a gap too). Running: it ends a run of three frames, each one frame on from the one
// before it in the same direction, as a moving transport's code is. Neither: a lone frame, such as the
// first frames of new code or a stray (a flipped bit) among parked ones. One thread at a time.
class LtcFrameRun {
public:
    enum Kind : uint8_t { kLone, kParked, kRunning };

    // The frame at its rate code (Timecode::code set).
    Kind Next(const Timecode& frame);
    void Reset() { *this = LtcFrameRun(); }

private:
    bool fHave = false;
    Timecode fLast;
    int8_t fDirection = 0;  // +1 or -1 while a run goes on, 0 before
    uint8_t fSteps = 0;     // frame steps of the run so far
};
