#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/operator/OperatorSession.h"
#include "tests/support/media/TestPNG.h"

namespace operatortest {

// A PNG's pixels as 8-bit RGB (alpha dropped, not composed on a background).
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool Ok() const { return width > 0 && height > 0 && rgb.size() == size_t(width) * size_t(height) * 3; }
};

inline RgbImage ReadRgb(const std::string& png) {
    RgbImage image;
    if (!testsupport::DecodeTestPNGToRgb(testsupport::ReadTestFile(png), &image.width, &image.height,
                                         &image.rgb))
        return {};
    return image.Ok() ? image : RgbImage{};
}

// How far two pictures of one size are apart: the largest channel difference and the share of
// pixels with a channel further apart than the tolerance.
struct StillDifference {
    int maxDelta = 256;
    double differingShare = 1;
};

// The same over two pictures of one size given as RGB rows: a's rows start aStride bytes apart, b's
// bStride apart.
inline StillDifference Difference(const uint8_t* a, size_t aStride, const uint8_t* b, size_t bStride,
                                  int width, int height, int tolerance) {
    StillDifference d;
    if (width <= 0 || height <= 0) return d;
    d.maxDelta = 0;
    size_t differing = 0;
    for (int row = 0; row < height; ++row) {
        const uint8_t* p = a + size_t(row) * aStride;
        const uint8_t* q = b + size_t(row) * bStride;
        for (int i = 0; i < width * 3; i += 3) {
            const int worst =
                std::max({std::abs(int(p[i]) - int(q[i])), std::abs(int(p[i + 1]) - int(q[i + 1])),
                          std::abs(int(p[i + 2]) - int(q[i + 2]))});
            d.maxDelta = std::max(d.maxDelta, worst);
            if (worst > tolerance) ++differing;
        }
    }
    d.differingShare = double(differing) / (double(width) * double(height));
    return d;
}

inline StillDifference Difference(const RgbImage& a, const RgbImage& b, int tolerance) {
    if (!a.Ok() || !b.Ok() || a.width != b.width || a.height != b.height) return {};
    const size_t stride = size_t(a.width) * 3;
    return Difference(a.rgb.data(), stride, b.rgb.data(), stride, a.width, a.height, tolerance);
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
    std::vector<uint8_t> screen(size_t(shot.Width()) * size_t(shot.Height()) * 3);
    for (int row = 0; row < shot.Height(); ++row) {
        uint8_t* out = &screen[size_t(row) * size_t(shot.Width()) * 3];
        for (int col = 0; col < shot.Width(); ++col, out += 3) {
            const uint32_t p = shot.Pixel(col, row);
            out[0] = uint8_t(p >> 16);
            out[1] = uint8_t(p >> 8);
            out[2] = uint8_t(p);
        }
    }
    const size_t stride = size_t(reference.width) * 3;
    const StillDifference d = Difference(screen.data(), size_t(shot.Width()) * 3,
                                         &reference.rgb[size_t(y) * stride + size_t(x) * 3], stride,
                                         shot.Width(), shot.Height(), tolerance);
    testing::AssertionResult r =
        d.differingShare <= share ? testing::AssertionSuccess() : testing::AssertionFailure();
    return r << "screen against reference: max delta " << d.maxDelta << ", " << d.differingShare * 100
             << "% of pixels beyond " << tolerance;
}

}  // namespace operatortest
