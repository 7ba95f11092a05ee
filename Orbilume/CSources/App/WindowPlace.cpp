/*
 * Checks a window rectangle by its numbers alone and against the current screens.
 */
#include "Orbilume/CSources/App/WindowPlace.h"

#include <algorithm>
#include <cstdint>

#include "Platform/AppKit/Screen.h"

namespace WindowPlace {

// Width, height, left and top are limited to 1048576 either way. Corners at the two ends of the
// 32-bit range give a width of 4294967295, which 32-bit arithmetic would wrap; here it is computed
// in full and refused.
bool Usable(const CLRect& r) {
    // Widened: stored corners may lie anywhere in the number range.
    constexpr int64_t kLimit = 1 << 20;
    const int64_t l = r.left, t = r.top, rr = r.right, b = r.bottom;
    return l < rr && t < b && rr - l <= kLimit && b - t <= kLimit && l >= -kLimit && l <= kLimit &&
           t >= -kLimit && t <= kLimit;
}

bool OnSomeScreen(const CLRect& r) {
    for (const plat::Screen& s : plat::Screens()) {
        const double l = std::max<double>(r.left, s.frame.x);
        const double t = std::max<double>(r.top, s.frame.y);
        const double rr = std::min<double>(r.right, s.frame.x + s.frame.width);
        const double b = std::min<double>(r.bottom, s.frame.y + s.frame.height);
        // Each screen is judged alone, and parts on two screens are not added up. On a screen
        // spanning 0 to 1920, a window from 1910 to 2500 overlaps by 10 and fails there; without
        // an overlap the difference is zero or negative.
        if (rr - l >= 16 && b - t >= 16) return true;
    }
    return false;
}

}  // namespace WindowPlace
