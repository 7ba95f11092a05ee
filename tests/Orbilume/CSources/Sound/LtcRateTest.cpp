#include <gtest/gtest.h>

#include <vector>

#include "Orbilume/CSources/Sound/LtcRate.h"

namespace {

// Feeds `seconds` whole seconds of frame numbers 0..fps-1 (drop-frame seconds starting at 2 when
// asked), each frame's data bits taking `span` samples, and returns the code of every frame.
std::vector<uint32_t> Feed(LtcRate& rate, uint32_t fps, int seconds, uint32_t span, uint32_t sampleRate,
                           bool dropFrame = false, uint8_t firstFrame = 0) {
    std::vector<uint32_t> codes;
    for (int s = 0; s < seconds; ++s)
        for (uint32_t f = s == 0 ? firstFrame : 0; f < fps; ++f)
            codes.push_back(rate.Next(uint8_t(f), dropFrame, span, sampleRate));
    return codes;
}

TEST(LtcRate, EachFrameGivesItsRateFromItsOwnLength) {
    struct Row {
        uint32_t fps, span, sampleRate;  // span: 64 of the frame's 80 cells
        bool dropFrame;
        uint32_t code;
    };
    const Row rows[] = {
        {24, 1600, 48000, false, 24}, {25, 1536, 48000, false, 25}, {30, 1280, 48000, false, 30},
        {30, 1281, 48000, true, 29},  {25, 1411, 44100, false, 25}, {24, 1470, 44100, false, 24},
        {30, 1177, 44100, true, 29},
    };
    for (const Row& r : rows) {
        LtcRate rate;
        const std::vector<uint32_t> codes = Feed(rate, r.fps, 3, r.span, r.sampleRate, r.dropFrame, 5);
        for (size_t i = 0; i < codes.size(); ++i) ASSERT_EQ(codes[i], r.code) << r.fps << " frame " << i;
    }
}

// The rate follows the signal that is there now: a count or a measure of the signal before never
// holds it back.
TEST(LtcRate, TheRateFollowsTheCurrentSignal) {
    struct Step {
        uint8_t frame;
        bool dropFrame;
        uint32_t span;  // at 48 kHz; 0: not measured
        uint32_t code;
    };
    struct Case {
        const char* what;
        uint32_t fps, seconds, span;  // whole seconds counted first, then the steps
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a parked 24 fps frame after 30 fps", 30, 2, 1280, {{23, false, 1600, 24}, {23, false, 1600, 24}}},
        {"jogged 25 fps after 30 fps",
         30,
         2,
         1280,
         {{10, false, 1536, 25}, {11, false, 1536, 25}, {9, false, 1536, 25}, {14, false, 1536, 25}}},
        {"29.97 drop-frame after 24 fps", 24, 2, 1600, {{2, true, 1281, 29}, {3, true, 1281, 29}}},
        {"30 fps after 25 fps, running across a second",
         25,
         2,
         1536,
         {{28, false, 1280, 30}, {29, false, 1280, 30}, {0, false, 1280, 30}, {1, false, 1280, 30}}},
        // Without a measure, the count of 24 is dropped by a frame number past it and counted anew.
        {"unmeasured 25 fps after a count of 24",
         24,
         2,
         0,
         {{23, false, 0, 24}, {24, false, 0, 25}, {0, false, 0, 25}, {5, false, 0, 25}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LtcRate rate;
        const std::vector<uint32_t> before = Feed(rate, c.fps, int(c.seconds), c.span, c.span ? 48000 : 0);
        ASSERT_EQ(before.back(), c.fps);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(rate.Next(s.frame, s.dropFrame, s.span, s.span ? 48000 : 0), s.code) << "step " << i;
        }
    }
}

TEST(LtcRate, WithoutTheSampleRateTheFrameNumbersTell) {
    LtcRate rate;
    // The first second, joined late, cannot be counted; the next one, seen whole, is.
    std::vector<uint32_t> codes = Feed(rate, 25, 3, 0, 0, false, 20);
    EXPECT_EQ(codes[5 + 24], 30u);
    EXPECT_EQ(codes[5 + 25], 25u);
    EXPECT_EQ(codes.back(), 25u);
    // A 24 fps signal seen from its frame 0 is counted at the next second.
    LtcRate film;
    codes = Feed(film, 24, 3, 0, 0);
    EXPECT_EQ(codes[23], 30u);
    EXPECT_EQ(codes[24], 24u);
    EXPECT_EQ(codes.back(), 24u);
}

TEST(LtcRate, AFrameNumberTheRateCannotHoldRaisesIt) {
    LtcRate rate;
    (void)Feed(rate, 25, 2, 0, 0);
    EXPECT_EQ(rate.Next(27, false, 0, 0), 30u);
    rate.Reset();
    EXPECT_EQ(rate.Code(), 30u);
    EXPECT_EQ(rate.Next(3, true, 0, 0), 29u);  // the flag alone
}

}  // namespace
