/*
 * Converts colours between RGB and HSV and numbers to integer text, and compares both with known
 * values. Hue runs from 0 to 1 for the full circle. The computed HSV, not the table's, goes back
 * through HsvToRgb, so each row is also a round trip.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Orbilume/CSources/Engine/CCtlInBinder.h"

namespace {

TEST(CtlInBinder, ColourConversions) {
    struct Case {
        float rgb[3];
        float hsv[3];
    } cases[] = {
        {{1, 0, 0}, {0, 1, 1}},        {{0, 1, 0}, {1 / 3.0f, 1, 1}},      {{0, 0, 1}, {2 / 3.0f, 1, 1}},
        {{1, 0, 1}, {5 / 6.0f, 1, 1}}, {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}}, {{0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        float hsv[3], rgb[3];
        CCtlInBinder::RgbToHsv(c.rgb, hsv);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(hsv[i], c.hsv[i], 1e-6) << i;
        CCtlInBinder::HsvToRgb(hsv, rgb);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 1e-6) << i;
    }
    float rgb[3];
    const float wrap[3] = {1.0f, 1, 1};  // hue 1 is red again
    CCtlInBinder::HsvToRgb(wrap, rgb);
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_EQ(rgb[1], 0.0f);
    EXPECT_EQ(rgb[2], 0.0f);
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, while 2.49 gives 2. NaN gives 0.
    EXPECT_EQ(CCtlInBinder::IntegerText(2.5), "3");
    EXPECT_EQ(CCtlInBinder::IntegerText(-2.5), "-3");
    EXPECT_EQ(CCtlInBinder::IntegerText(2.49), "2");
    EXPECT_EQ(CCtlInBinder::IntegerText(NAN), "0");
}

}  // namespace
