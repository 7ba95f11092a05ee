#include "Orbilume/CSources/Sound/LtcFrameRun.h"

namespace {

constexpr int64_t kDayMs = 86400000;
// One frame at 24 fps is 41.7 ms; two at 30 fps are 66.7 ms.
constexpr int64_t kOneFrameMs = 50;

// +1 when `to` is the frame after `from`, -1 when the one before, else 0 (midnight wraps).
int8_t Step(const Timecode& from, const Timecode& to) {
    int64_t d = int64_t(to.ToCount(1000)) - int64_t(from.ToCount(1000));
    d = ((d % kDayMs) + kDayMs) % kDayMs;
    if (d > 0 && d <= kOneFrameMs) return 1;
    if (d >= kDayMs - kOneFrameMs) return -1;
    return 0;
}

}  // namespace

LtcFrameRun::Kind LtcFrameRun::Next(const Timecode& frame) {
    const bool had = fHave;
    const Timecode last = fLast;
    fHave = true;
    fLast = frame;
    if (!had) return kLone;
    if (frame.hours == last.hours && frame.minutes == last.minutes && frame.seconds == last.seconds &&
        frame.frames == last.frames) {
        fDirection = 0;
        fSteps = 0;
        return kParked;
    }
    const int8_t step = Step(last, frame);
    if (step == 0 || step != fDirection) {
        fDirection = step;
        fSteps = step == 0 ? 0 : 1;
        return kLone;
    }
    if (fSteps < 2) ++fSteps;
    return fSteps >= 2 ? kRunning : kLone;
}
