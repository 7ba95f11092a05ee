#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Polls cond on this thread, sleeping step between, until it holds or seconds pass; cond is asked
// once more after the deadline, so a late turn on a busy machine still counts. seconds is a hang
// guard: the wait ends as soon as cond holds. Not for code that needs a loop turned between polls.
inline bool PollUntil(const std::function<bool()>& cond, double seconds = 30,
                      std::chrono::milliseconds step = std::chrono::milliseconds(1)) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(step);
    }
    return cond();
}

}  // namespace testsupport
