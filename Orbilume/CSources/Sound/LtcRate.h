#pragma once

#include <cstdint>

// The frame rate of an LTC signal, read from the signal itself and following it: each frame's own
// length at the sample rate (so a parked or jogged frame reads right at once), else the highest frame
// number of the last whole second (24, 25 or 30 frames), else the rate the signal had; the drop-frame
// flag makes 30 into 29.97 drop-frame. A frame number the rate cannot hold raises it. The count is
// dropped when a frame's length shows another rate or a frame number passes it, and all of it on
// Reset (a dropout). One thread at a time.
class LtcRate {
public:
    // One decoded frame: its frame number and drop-frame flag, and the samples its 64 data bits took
    // (LtcDecoder::FrameSpan, 0 when unknown) at sampleRate (0 when unknown). Returns the rate code of
    // the frame: 24, 25, 29 or 30.
    uint32_t Next(uint8_t frame, bool dropFrame, uint32_t frameSpan, uint32_t sampleRate);
    void Reset() { *this = LtcRate(); }
    uint32_t Code() const { return fCode; }

    // The nominal rate (24, 25 or 30) of data bits that took `span` samples at `sampleRate`; 0 when
    // either is unknown or the rate is outside 22..32 frames a second.
    static uint32_t Measure(uint32_t span, uint32_t sampleRate);

private:
    void Count(uint8_t frame);

    uint32_t fCode = 30;
    uint32_t fCounted = 0;   // from the last whole second, 0 before one was seen
    uint32_t fMeasured = 0;  // of the last frame that could be measured, 0 before
    uint8_t fPrevious = 0xFF;
    uint8_t fHighest = 0;
    bool fWholeSecond = false;  // the current second was seen from its first frame
};
