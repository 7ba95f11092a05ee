#include "Orbilume/CSources/Sound/LtcRate.h"

uint32_t LtcRate::Measure(uint32_t span, uint32_t sampleRate) {
    if (span == 0 || sampleRate == 0) return 0;
    // The data bits are 64 of a frame's 80 cells: thousandths of frames a second.
    const uint64_t milliFps = uint64_t(sampleRate) * 800 / span;
    if (milliFps < 22000 || milliFps > 32000) return 0;
    if (milliFps < 24500) return 24;
    if (milliFps < 27500) return 25;
    return 30;
}

void LtcRate::Count(uint8_t frame) {
    if (fPrevious != 0xFF && frame < fPrevious) {
        // A new second: the last one, seen whole, says how many frames a second holds.
        const uint32_t count = uint32_t(fHighest) + 1;
        if (fWholeSecond && (count == 24 || count == 25 || count == 30)) fCounted = count;
        fHighest = frame;
        // Drop-frame seconds may start at frame 2.
        fWholeSecond = frame <= 2;
    } else if (fPrevious == 0xFF) {
        fHighest = frame;
        fWholeSecond = frame <= 2;
    } else if (frame > fHighest) {
        fHighest = frame;
    }
    fPrevious = frame;
}

uint32_t LtcRate::Next(uint8_t frame, bool dropFrame, uint32_t frameSpan, uint32_t sampleRate) {
    const uint32_t measured = Measure(frameSpan, sampleRate);
    // Another rate measured: what was counted belongs to the signal before.
    if (measured && fMeasured && measured != fMeasured) fCounted = 0;
    if (measured) fMeasured = measured;
    Count(frame);
    uint32_t code = measured ? measured : fCounted ? fCounted : (fCode == 29 ? 30 : fCode);
    if (frame >= code) {
        code = frame >= 25 ? 30 : 25;
        fCounted = 0;
    }
    if (dropFrame && code == 30) code = 29;
    fCode = code;
    return code;
}
