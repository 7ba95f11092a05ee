#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// The pitch of a recorded tone and the share of the samples it was measured on. Periods are read
// between rising zero crossings (interpolated); those more than 10% off the median one span a click,
// a short silence or a splice where a starved peer played late or dropped samples, and are left out.
// A count of crossings over the whole recording, or sox's rough frequency, reads each such spot as
// a higher pitch.
struct TonePitch {
    double hz = 0;
    double measured = 0;  // 0..1 of the samples
};
TonePitch PitchOf(const std::vector<int16_t>& samples, uint32_t rate);

}  // namespace testsupport
