/*
 * Checks that the clock reads as real time plus the seconds held in a file, also when the file
 * first appears after the clock was made.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "Platform/Foundation/ShiftedWallClock.h"
#include "tests/support/basics/TempDir.h"

namespace {

double Real() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

TEST(ShiftedWallClockTest, MovesByWhatTheFileHoldsAndNothingOtherwise) {
    const testsupport::TempDir dir;
    const struct {
        const char* text;  // nullptr: no file
        // Unusable text gives 0: 1e300 and nan are valid to a float parser, yet must not move the
        // clock.
        double shift;
    } cases[] = {
        {nullptr, 0}, {"600", 600}, {"-3600\n", -3600}, {"2.5", 2.5},
        {"", 0},      {"soon", 0},  {"1e300", 0},       {"nan", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        const std::string path = dir.File(c.text ? "shift" : "none");
        if (c.text) dir.Write("shift", c.text);
        const plat::ShiftedWallClock clock(path);
        EXPECT_DOUBLE_EQ(clock.ReadShift(), c.shift);
        EXPECT_NEAR(clock.Now() - Real(), c.shift, 0.5);
    }
}

TEST(ShiftedWallClockTest, AChangedFileIsReadAgain) {
    const testsupport::TempDir dir;
    const plat::ShiftedWallClock clock(dir.File("shift"));
    EXPECT_NEAR(clock.Now() - Real(), 0, 0.5);
    dir.Write("shift", "3600");
    // The new file may be noticed late, so the loop polls; the 5 s limit turns a missed change
    // into a failed check below, not a hang.
    const double until = Real() + 5;
    while (clock.Now() - Real() < 3000 && Real() < until) {
    }
    EXPECT_NEAR(clock.Now() - Real(), 3600, 0.5);
}

}  // namespace
