#pragma once

#include <cstdint>

// The frame rate of an LTC signal, read from the signal itself: the highest frame number of the last
// whole second (24, 25 or 30 frames), before that the time between two successive frames at the
// sample rate, and the drop-frame flag (29.97 drop-frame). A frame number the rate cannot hold raises
// it. One thread at a time.
class LtcRate {
public:
    // One decoded frame: its frame number and drop-frame flag, and the samples since the frame
    // before it (0 when unknown) at sampleRate (0 when unknown). Returns the rate code of the frame:
    // 24, 25, 29 or 30.
    uint32_t Next(uint8_t frame, bool dropFrame, uint32_t samplesSincePrevious, uint32_t sampleRate);
    void Reset() { *this = LtcRate(); }
    uint32_t Code() const { return fCode; }

private:
    uint32_t fCode = 30;
    uint32_t fCounted = 0;   // from the last whole second, 0 before one was seen
    uint32_t fMeasured = 0;  // from the time between frames, 0 before
    uint8_t fPrevious = 0xFF;
    uint8_t fHighest = 0;
    bool fWholeSecond = false;  // the current second was seen from its first frame
};
