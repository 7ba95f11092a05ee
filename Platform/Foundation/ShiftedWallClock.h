#pragma once

#include <atomic>
#include <string>

#include "Platform/Foundation/WallClock.h"

namespace plat {

// The real wall clock moved by a number of seconds written as text in a file, so that a test of the
// whole program can bring a calendar time near without waiting for it. The file is read again at
// most every kRereadSeconds; a missing or unreadable file moves the clock by nothing. Any thread.
class ShiftedWallClock : public WallClock {
public:
    static constexpr double kRereadSeconds = 0.2;

    explicit ShiftedWallClock(std::string path) : fPath(std::move(path)) {}
    double Now() const override;
    // The shift the file holds now (0 when it holds none).
    double ReadShift() const;

private:
    std::string fPath;
    mutable std::atomic<double> fShift{0.0};
    mutable std::atomic<double> fReadAt{-1.0};  // monotonic seconds of the last read
};

}  // namespace plat
