#include "Orbilume/CSources/Sound/LtcRate.h"

namespace {

// The nominal rate nearest to a measured one (in thousandths of frames per second); 0 outside 22..32.
uint32_t Nearest(uint64_t milliFps) {
    if (milliFps < 22000 || milliFps > 32000) return 0;
    if (milliFps < 24500) return 24;
    if (milliFps < 27500) return 25;
    return 30;
}

}  // namespace

uint32_t LtcRate::Next(uint8_t frame, bool dropFrame, uint32_t samplesSincePrevious, uint32_t sampleRate) {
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
    if (samplesSincePrevious && sampleRate) {
        const uint32_t measured = Nearest(uint64_t(sampleRate) * 1000 / samplesSincePrevious);
        if (measured) fMeasured = measured;
    }
    uint32_t code = fCounted ? fCounted : fMeasured ? fMeasured : (fCode == 29 ? 30 : fCode);
    if (frame >= code) code = frame >= 25 ? 30 : 25;
    if (dropFrame && code == 30) code = 29;
    fCode = code;
    return code;
}
