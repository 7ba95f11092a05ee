#include <gtest/gtest.h>

#include <vector>

#include "Orbilume/CSources/Sound/LtcRate.h"

namespace {

// Feeds `seconds` whole seconds of frame numbers 0..fps-1 (drop-frame seconds starting at 2 when
// asked) and returns the code of every frame.
std::vector<uint32_t> Feed(LtcRate& rate, uint32_t fps, int seconds, uint32_t samples, uint32_t sampleRate,
                           bool dropFrame = false, uint8_t firstFrame = 0) {
    std::vector<uint32_t> codes;
    for (int s = 0; s < seconds; ++s)
        for (uint32_t f = s == 0 ? firstFrame : 0; f < fps; ++f)
            codes.push_back(rate.Next(uint8_t(f), dropFrame, codes.empty() ? 0 : samples, sampleRate));
    return codes;
}

TEST(LtcRate, TheTimeBetweenFramesGivesTheRateFromTheSecondFrame) {
    struct Row {
        uint32_t fps, samples, sampleRate;
        bool dropFrame;
        uint32_t code;
    };
    const Row rows[] = {
        {24, 2000, 48000, false, 24}, {25, 1920, 48000, false, 25}, {30, 1600, 48000, false, 30},
        {30, 1602, 48000, true, 29},  {25, 1764, 44100, false, 25}, {24, 1838, 44100, false, 24},
        {30, 1471, 44100, true, 29},
    };
    for (const Row& r : rows) {
        LtcRate rate;
        const std::vector<uint32_t> codes = Feed(rate, r.fps, 3, r.samples, r.sampleRate, r.dropFrame, 5);
        for (size_t i = 1; i < codes.size(); ++i) ASSERT_EQ(codes[i], r.code) << r.fps << " frame " << i;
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
    (void)Feed(rate, 25, 2, 1920, 48000);
    EXPECT_EQ(rate.Next(27, false, 1920, 48000), 30u);
    rate.Reset();
    EXPECT_EQ(rate.Code(), 30u);
    EXPECT_EQ(rate.Next(3, true, 0, 0), 29u);  // the flag alone
}

}  // namespace
