#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/operator/OperatorSession.h"
#include "tests/support/CommandOutput.h"

namespace operatortest {

// A PNG's pixels as 8-bit RGB, read through ImageMagick (an outside reader of the file).
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool Ok() const { return width > 0 && height > 0 && rgb.size() == size_t(width) * size_t(height) * 3; }
};

inline RgbImage ReadRgb(const std::string& png) {
    RgbImage image;
    const std::string size = testsupport::CommandOutput("identify -format '%w %h' '" + png + "' 2>/dev/null");
    if (std::sscanf(size.c_str(), "%d %d", &image.width, &image.height) != 2) return {};
    const std::string raw = png + ".rgb";
    testsupport::CommandOutput("convert '" + png + "' -alpha off -depth 8 'rgb:" + raw + "' 2>/dev/null");
    std::ifstream in(raw, std::ios::binary);
    image.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(raw.c_str());
    return image.Ok() ? image : RgbImage{};
}

// How far two pictures of one size are apart: the largest channel difference and the share of
// pixels with a channel further apart than the tolerance.
struct StillDifference {
    int maxDelta = 256;
    double differingShare = 1;
};

inline StillDifference Difference(const RgbImage& a, const RgbImage& b, int tolerance) {
    StillDifference d;
    if (!a.Ok() || !b.Ok() || a.width != b.width || a.height != b.height) return d;
    d.maxDelta = 0;
    size_t differing = 0;
    const size_t pixels = size_t(a.width) * size_t(a.height);
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(a.rgb[i * 3 + c]) - int(b.rgb[i * 3 + c])));
        d.maxDelta = std::max(d.maxDelta, worst);
        if (worst > tolerance) ++differing;
    }
    d.differingShare = double(differing) / double(pixels);
    return d;
}

// Whether the still is the reference within a per-channel tolerance and a share of pixels allowed
// beyond it; the failure names both files and the measured figures.
inline testing::AssertionResult StillMatches(const std::string& still, const std::string& reference,
                                             int tolerance, double share) {
    const RgbImage a = ReadRgb(still), b = ReadRgb(reference);
    if (!a.Ok() || !b.Ok())
        return testing::AssertionFailure() << "cannot read " << (a.Ok() ? reference : still);
    if (a.width != b.width || a.height != b.height)
        return testing::AssertionFailure() << still << " is " << a.width << "x" << a.height << ", "
                                           << reference << " is " << b.width << "x" << b.height;
    const StillDifference d = Difference(a, b, tolerance);
    testing::AssertionResult r =
        d.differingShare <= share ? testing::AssertionSuccess() : testing::AssertionFailure();
    return r << still << " against " << reference << ": max delta " << d.maxDelta << ", "
             << d.differingShare * 100 << "% of pixels beyond " << tolerance;
}

// The same for pixels read from the screen: the shot against the reference's rectangle at (x, y).
inline testing::AssertionResult ShotMatches(const Shot& shot, const RgbImage& reference, int x, int y,
                                            int tolerance, double share) {
    if (!shot.Ok() || !reference.Ok() || x < 0 || y < 0 || x + shot.Width() > reference.width ||
        y + shot.Height() > reference.height)
        return testing::AssertionFailure() << "the screen's rectangle is not inside the reference";
    RgbImage a, b;
    a.width = b.width = shot.Width();
    a.height = b.height = shot.Height();
    for (int row = 0; row < shot.Height(); ++row)
        for (int col = 0; col < shot.Width(); ++col) {
            const uint32_t p = shot.Pixel(col, row);
            a.rgb.insert(a.rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
            const uint8_t* q =
                &reference.rgb[(size_t(y + row) * size_t(reference.width) + size_t(x + col)) * 3];
            b.rgb.insert(b.rgb.end(), q, q + 3);
        }
    const StillDifference d = Difference(a, b, tolerance);
    testing::AssertionResult r =
        d.differingShare <= share ? testing::AssertionSuccess() : testing::AssertionFailure();
    return r << "screen against reference: max delta " << d.maxDelta << ", " << d.differingShare * 100
             << "% of pixels beyond " << tolerance;
}

}  // namespace operatortest
