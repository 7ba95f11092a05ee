/*
 * Measures a tone's frequency from interpolated rising zero crossings, averaging the periods
 * between them that lie near the median.
 */
#include "tests/support/media/TonePitch.h"

#include <algorithm>
#include <cmath>

namespace testsupport {

TonePitch PitchOf(const std::vector<int16_t>& samples, uint32_t rate) {
    std::vector<double> rises;
    // Samples -100 at index 4 and 300 at index 5 put the crossing at 4 + 100/400 = 4.25.
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0)
            rises.push_back(double(i - 1) + double(-samples[i - 1]) / double(samples[i] - samples[i - 1]));
    std::vector<double> periods;
    for (size_t i = 1; i < rises.size(); ++i) periods.push_back(rises[i] - rises[i - 1]);
    if (periods.empty()) return {};
    std::vector<double> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double span = 0;
    size_t kept = 0;
    for (double p : periods)
        if (std::abs(p - median) <= median / 10) {
            span += p;
            ++kept;
        }
    // The median is itself one of the periods, so kept is at least 1 and span is above zero.
    return {double(rate) * double(kept) / span, span / double(samples.size())};
}

}  // namespace testsupport
