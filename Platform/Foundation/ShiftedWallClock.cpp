/*
 * Returns the real time plus a shift read from a text file, remembering the shift between calls so
 * that calls close together don't open the file again.
 */
#include "Platform/Foundation/ShiftedWallClock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace plat {

namespace {

double RealNow(clockid_t which) {
    timespec ts;
    clock_gettime(which, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace

double ShiftedWallClock::ReadShift() const {
    std::FILE* f = std::fopen(fPath.c_str(), "re");
    if (!f) return 0.0;
    char text[64] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    char* end = nullptr;
    const double shift = std::strtod(text, &end);
    // About ±30 years at most: anything else is no shift.
    return end != text && std::isfinite(shift) && std::fabs(shift) < 1e9 ? shift : 0.0;
}

double ShiftedWallClock::Now() const {
    const double now = RealNow(CLOCK_MONOTONIC);
    const double readAt = fReadAt.load(std::memory_order_acquire);
    if (readAt < 0 || now - readAt >= kRereadSeconds) {
        fShift.store(ReadShift(), std::memory_order_release);
        // Stored after fShift and with release order, so a thread that sees this read time also
        // sees a shift at least as new. Threads that find the old time together each read the
        // file.
        fReadAt.store(now, std::memory_order_release);
    }
    return RealNow(CLOCK_REALTIME) + fShift.load(std::memory_order_acquire);
}

}  // namespace plat
