// ISF shaders rendered by our runtime and by the format's reference renderer (the npm package
// interactive-shader-format in headless Chromium, WebGL on SwiftShader: tests/support/peers/node/
// isf-reference.js) at the same size, times and inputs, their pictures compared by the mean absolute
// difference per channel. The files are those of isf-conformance/ (one feature each) and the shipped
// ones. Where the reference renderer is wrong the case says why, and our picture is held against the
// expected one computed here instead. The pictures and a table of the results are left beside the
// test program (isf-conformance/).
// The reference renderer binds the image inputs set before its first draw to the unit its buffers
// then take, so every case with images draws at least twice (its example application draws on and on).
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Graphics/PNGEncoder.h"
#include "tests/Platform/Composer/IsfRenderFixture.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"

namespace composertest {
namespace {

// Both renderers and the expected pictures use this size. 64 divides evenly by the 8 audio levels,
// the 8 cells of the imported image and the 16 bars, so no pixel centre lies on an edge between
// two of them.
constexpr int kWidth = 64, kHeight = 48;
// Seconds between frames: whole milliseconds, as the reference renderer's clock counts.
constexpr double kStep = 0.04;

// An input set before a frame: for the reference by its ISF name and value, for us by the published
// key (the name unless given; none for a transition's progress, which we take from the time).
struct Set {
    // Chooses how numbers is read, both for the JSON given to the reference and for the value
    // given to our renderer.
    enum Kind { kNumber, kBool, kIndex, kPoint, kColor, kLevels };
    Kind kind;
    std::string name;
    std::vector<double> numbers;  // the ISF value: one number or the components
    // Applied once, just before the frame of this index is drawn; 0 is the first frame.
    int frame = 0;
    std::string key;
    uint32_t index = 0;  // kIndex: our menu index of the value
};

// The builders fill Set by position, so the order of its fields must not change without them. Here
// the ISF name also serves as our published key.
Set Num(const std::string& name, double v, int frame = 0) {
    return {Set::kNumber, name, {v}, frame, name};
}
// The truth value is kept as 1 or 0 in numbers; JsonValue and Apply turn it back into a boolean.
Set Flag(const std::string& name, bool v, int frame = 0) {
    return {Set::kBool, name, {v ? 1.0 : 0.0}, frame, name};
}
// The two renderers take different numbers for one choice. Pick("bands", 8, 2) gives the reference
// the ISF value 8 and ours the menu index 2.
Set Pick(const std::string& name, double value, uint32_t index) {
    return {Set::kIndex, name, {value}, 0, name, index};
}
Set Point(const std::string& name, double x, double y) {
    return {Set::kPoint, name, {x, y}, 0, name};
}
Set Colour(const std::string& name, double r, double g, double b, double a = 1.0) {
    return {Set::kColor, name, {r, g, b, a}, 0, name};
}
// Our key differs from the ISF name here, because audio reaches our compositions through the
// protocol inputs.
Set Levels(const std::string& name, const std::string& key, std::vector<double> levels) {
    return {Set::kLevels, name, std::move(levels), 0, key};
}
// The empty key makes Apply skip it, so the times have to agree with it. transition.fs starts at
// 0.26 and draws two frames 0.04 apart, so its last frame is at 0.3, the progress given to the
// reference.
Set Progress(double p) {
    return {Set::kNumber, "progress", {p}, 0, ""};
}

// Which image inputs a case has: a filter gets picture a, a transition goes from a to b.
enum class Images { kNone, kFilter, kTransition };

// The expected colour at a pixel centre (u, v from the bottom left, 0 to 1).
using Expected = std::function<uint32_t(double u, double v)>;

// One shader with all that is needed to draw it in both renderers. The table fills it by position,
// so the order of the fields matters.
struct Case {
    std::string file;  // in isf-conformance/, or "shipped/NAME.fs"
    const char* feature;
    // All frames are drawn, but the last one is the picture that is compared.
    int frames;
    double start;  // the first frame's time
    std::vector<Set> set;
    Images images;
    // Why ours is not held against the reference renderer's picture (it is wrong for this file, or the
    // shader's pixels depend on the GPU); null when it is.
    const char* referenceWrong;
    double bound;  // of the mean absolute difference per channel, in 8-bit levels
    // With referenceWrong: the picture to hold ours against (none for the shipped shaders, which then
    // only have to render).
    Expected expected;
};

std::string Path(const Case& c) {
    // rfind with position 0 tests for the prefix, and 8 is the length of "shipped/". The two kinds
    // of shader live in different directories.
    if (c.file.rfind("shipped/", 0) == 0) return std::string(ISF_SHIPPED) + "/" + c.file.substr(8);
    return std::string(ISF_CONFORMANCE) + "/" + c.file;
}

// Names the case in the manifest, in the log and in the picture files, so all of them must use
// this function. "shipped/Audio Bars.fs" becomes shipped-Audio-Bars; the prefix keeps a shipped
// shader apart from a conformance file of the same name.
std::string Stem(const Case& c) {
    std::string s = std::filesystem::path(c.file).stem().string();
    for (char& ch : s)
        if (ch == ' ') ch = '-';
    return (c.file.rfind("shipped/", 0) == 0 ? "shipped-" : "") + s;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        // Quotes and backslashes are all that is escaped, which is enough for the paths and input
        // names here; a control character would make the manifest invalid JSON.
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "\"";
}

std::string JsonValue(const Set& s) {
    if (s.kind == Set::kBool) return s.numbers[0] != 0 ? "true" : "false";
    std::ostringstream o;
    // 17 significant digits bring a double back unchanged, so the reference works with the same
    // input values as ours.
    o.precision(17);
    if (s.kind == Set::kNumber || s.kind == Set::kIndex) {
        o << s.numbers[0];
        return o.str();
    }
    o << "[";
    // Points, colours and levels become arrays: the point (20, 30) is written as [20, 30].
    for (size_t i = 0; i < s.numbers.size(); ++i) o << (i ? ", " : "") << s.numbers[i];
    o << "]";
    return o.str();
}

// Our value of a set.
void Apply(CompositionRenderer& r, const Set& s) {
    // A transition's progress has no input on our side; it follows from the time the frame is
    // rendered at.
    if (s.key.empty()) return;
    switch (s.kind) {
        case Set::kNumber:
            EXPECT_TRUE(r.SetInputValue(s.key, Value(s.numbers[0]))) << s.key;
            break;
        case Set::kBool:
            EXPECT_TRUE(r.SetInputValue(s.key, Value(s.numbers[0] != 0))) << s.key;
            break;
        case Set::kIndex:
            // The menu index, not the ISF value in numbers, which our input would take for another
            // entry.
            EXPECT_TRUE(r.SetInputValue(s.key, Value(s.index))) << s.key;
            break;
        case Set::kPoint:
            // A point is published as two number inputs, the key with .x and with .y.
            EXPECT_TRUE(r.SetInputValue(s.key + ".x", Value(s.numbers[0]))) << s.key;
            EXPECT_TRUE(r.SetInputValue(s.key + ".y", Value(s.numbers[1]))) << s.key;
            break;
        case Set::kColor: {
            const auto f = [&](size_t i) { return static_cast<float>(s.numbers[i]); };
            EXPECT_TRUE(r.SetInputValue(s.key, Value(plat::Color{f(0), f(1), f(2), f(3)}))) << s.key;
            break;
        }
        case Set::kLevels: {
            plat::ValueArray levels;
            for (double l : s.numbers) levels.emplace_back(l);
            EXPECT_TRUE(r.SetInputValue(s.key, Value(levels))) << s.key;
            break;
        }
    }
}

// The largest of the four channels' mean absolute differences, in 8-bit levels; -1 when the sizes differ.
double MeanDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // -1 is below any bound, so a caller that tests only the upper limit has to make sure in
    // another way that there was a picture.
    if (a.size() != b.size() || a.empty()) return -1;
    std::array<double, 4> sums{};
    // Channel c sits at bit 8 * c of 0xAARRGGBB, so 0 is blue and 3 is alpha. The bytes are
    // widened to int first, because an unsigned difference would wrap.
    for (size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 4; ++c)
            sums[c] +=
                std::abs(static_cast<int>(a[i] >> (8 * c) & 0xFF) - static_cast<int>(b[i] >> (8 * c) & 0xFF));
    double worst = 0;
    // Takes the worst channel and not the average of the four: a blue that is 8 levels off
    // everywhere gives 8, where the average would give 2 and could pass.
    for (double s : sums) worst = std::max(worst, s / static_cast<double>(a.size()));
    return worst;
}

bool NonEmpty(const std::vector<uint32_t>& p) {
    // More than an eighth of the pixels must have some colour, here at least 385 of 3072. Alpha is
    // masked out, so an opaque black picture counts as empty, and so does a vector without pixels.
    return std::count_if(p.begin(), p.end(), [](uint32_t x) { return (x & 0x00FFFFFFu) != 0; }) >
           static_cast<long>(p.size() / 8);
}

void WritePng(const std::string& path, const std::vector<uint32_t>& pixels) {
    // A case that failed to render has no pixels; the failure is reported elsewhere, so there is
    // simply no file to write.
    if (pixels.size() != static_cast<size_t>(kWidth) * kHeight) return;
    // On a little-endian machine 0xAARRGGBB lies in memory as blue, green, red, alpha, hence the
    // pixel order given here.
    EXPECT_TRUE(plat::PNGEncoder::WriteFile(path, reinterpret_cast<const uint8_t*>(pixels.data()), kWidth,
                                            kHeight, kWidth * 4, plat::PixelOrder::kBGRA))
        << path;
}

std::vector<uint32_t> ExpectedPicture(const Expected& e) {
    std::vector<uint32_t> p;
    // Rows go from the top down while v is measured from the bottom, so row 0 is asked for at v =
    // 47.5 / 48. The pixels come out in the order our renderer delivers them.
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) p.push_back(e((x + 0.5) / kWidth, (kHeight - row - 0.5) / kHeight));
    return p;
}

// The reference renderer's pictures: RGBA bottom row first, as 0xAARRGGBB top row first.
std::vector<uint32_t> ReadReference(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> p;
    // A file that is missing or cut short gives an empty picture, which the comparison takes as a
    // failure of the reference renderer.
    if (bytes.size() != static_cast<size_t>(kWidth) * kHeight * 4) return p;
    for (int row = kHeight - 1; row >= 0; --row)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* q = &bytes[(static_cast<size_t>(row) * kWidth + x) * 4];
            // Moves red, green and blue from byte order into the word; alpha goes to the top byte.
            p.push_back(uint32_t{q[3]} << 24 | uint32_t{q[0]} << 16 | uint32_t{q[1]} << 8 | q[2]);
        }
    return p;
}

// A pixel of the input picture (Picture(kWidth, kHeight)) at a pixel centre, as the shader samples it.
uint32_t InputAt(const plat::BufferImage& image, double u, double v) {
    // At a pixel centre the product is x + 0.5 and truncates to x. A mirrored coordinate works as
    // well: 1 - u for the first pixel is 63.5 / 64 and gives pixel 63. The clamp keeps 0 and 1
    // themselves inside the picture.
    const auto x = static_cast<uint32_t>(std::clamp(u * kWidth, 0.0, kWidth - 1.0));
    const auto row = static_cast<uint32_t>(std::clamp((1 - v) * kHeight, 0.0, kHeight - 1.0));
    return BufferPixel(image, x, row);
}

// A picture of four channels 0 to 1, bottom row first, read as GL reads a 2D texture with linear
// filtering and clamped edges.
struct Plane {
    using Texel = std::array<double, 4>;
    // Row 0 is the bottom row, the opposite of the pixel vectors above. Doubles hold the values of
    // a float target without rounding.
    std::vector<Texel> texels = std::vector<Texel>(static_cast<size_t>(kWidth) * kHeight);

    static Plane Of(const plat::BufferImage& image) {
        Plane p;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Turns the rows over, since the image starts at the top, and splits the word into
                // red, green, blue and alpha from 0 to 1.
                const uint32_t c = BufferPixel(image, x, kHeight - 1 - y);
                p.At(x, y) = {(c >> 16 & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                              (c >> 24) / 255.0};
            }
        return p;
    }
    // Each pixel from its centre's u and v.
    template <typename F>
    static Plane Made(F colour) {
        // The whole plane is computed into a new object before it is returned. A colour function
        // may therefore read the plane that the result is then assigned to, as the trail below
        // does.
        Plane p;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) p.At(x, y) = colour((x + 0.5) / kWidth, (y + 0.5) / kHeight);
        return p;
    }
    Texel& At(int x, int y) { return texels[static_cast<size_t>(y) * kWidth + x]; }
    const Texel& At(int x, int y) const { return texels[static_cast<size_t>(y) * kWidth + x]; }
    Texel Sample(double u, double v) const {
        // Texel centres lie at half-integer positions. Taking off 0.5 makes a sample at a pixel
        // centre land exactly on its texel with fx and fy 0, while a sample halfway between two
        // centres mixes them equally.
        const double x = u * kWidth - 0.5, y = v * kHeight - 0.5;
        // floor rather than a plain cast, which would round -0.5 up to 0 and give a negative
        // weight at the left and bottom edges.
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        const auto texel = [&](int tx, int ty) {
            // Indices outside the picture repeat its edge texel, as clamp-to-edge does; x0 + 1
            // needs this at the right edge even when u is inside.
            return At(std::clamp(tx, 0, kWidth - 1), std::clamp(ty, 0, kHeight - 1));
        };
        Texel t{};
        for (int c = 0; c < 4; ++c)
            t[c] = (texel(x0, y0)[c] * (1 - fx) + texel(x0 + 1, y0)[c] * fx) * (1 - fy) +
                   (texel(x0, y0 + 1)[c] * (1 - fx) + texel(x0 + 1, y0 + 1)[c] * fx) * fy;
        return t;
    }
    // Stored as an 8-bit target stores it.
    Plane Quantised() const {
        Plane p = *this;
        for (Texel& t : p.texels)
            for (double& c : t) c = std::round(std::clamp(c, 0.0, 1.0) * 255) / 255;
        return p;
    }
    uint32_t Pixel(double u, double v) const {
        // Takes the texel that holds the point, without filtering. The minimum keeps u or v of
        // exactly 1 in the last column or row.
        const Texel& t = At(std::min(static_cast<int>(u * kWidth), kWidth - 1),
                            std::min(static_cast<int>(v * kHeight), kHeight - 1));
        return Rgba(t[0], t[1], t[2], t[3]);
    }
};

class IsfConformanceTest : public IsfRenderFixture {};

TEST_F(IsfConformanceTest, OurPicturesMatchTheReferenceRendererOrTheExpectedOnes) {
    const std::string node = std::string(ORBILUME_SOURCE_DIR) + "/tests/support/peers/node";
    const std::string chromium = std::getenv("CHROMIUM") ? std::getenv("CHROMIUM") : "/usr/bin/chromium";
    // A missing browser or package fails the test instead of skipping it, so the comparison cannot
    // drop out unnoticed.
    ASSERT_EQ(access(chromium.c_str(), X_OK), 0) << "chromium is not installed (scripts/setup)";
    ASSERT_EQ(access((node + "/node_modules/interactive-shader-format").c_str(), R_OK), 0)
        << "interactive-shader-format is not installed (scripts/setup)";

    // Two different pictures, so that a transition shows which of them it draws from. Both Refs
    // live to the end of the test, as the expected-picture functions refer to picture a.
    Ref<plat::BufferImage> imageA = Picture(kWidth, kHeight), imageB = Picture(kWidth, kHeight, true);
    const plat::BufferImage& a = *imageA;
    const std::vector<double> wave = {0.5, 0.6, 0.7, 0.8, 0.9, 0.8, 0.7, 0.6};
    const std::vector<double> spectrum = {0.9, 0.8, 0.6, 0.4, 0.3, 0.2, 0.1, 0.05};
    const auto sample8 = [](const std::vector<double>& levels, double u) {
        // Takes the level of the cell without blending: u = 0.5 falls into cell 4, which is 0.9 in
        // the waveform. The minimum keeps u = 1 in the last cell.
        return levels[std::min<size_t>(static_cast<size_t>(u * 8), 7)];
    };

    // The last frame is at start + (frames - 1) * 0.04, and that is the time the expected colours
    // use: multipass-timed.fs starts at 0.2 and draws two frames, hence its red of 0.24. The event
    // input flash of inputs.fs is set before frame 1, the one that is compared.
    std::vector<Case> cases = {
        {"inputs.fs",
         "float, bool, long, event, point2D, color",
         2,
         0,
         {Num("amount", 0.1), Flag("invert", true), Pick("bands", 8, 2), Point("centre", 20, 30),
          Colour("tint", 0.2, 0.9, 0.6), Flag("flash", true, 1)},
         Images::kNone,
         nullptr,
         2,
         {}},
        {"image-filter.fs",
         "image input: IMG_THIS_PIXEL, IMG_PIXEL, IMG_SIZE",
         2,
         0,
         {},
         Images::kFilter,
         nullptr,
         2,
         {}},
        {"transition.fs",
         "transition (startImage, endImage, progress)",
         2,
         0.26,
         {Progress(0.3)},
         Images::kTransition,
         nullptr,
         2,
         {}},
        {"multipass-sized.fs",
         "three passes, targets sized by expressions",
         3,
         0,
         {},
         Images::kNone,
         nullptr,
         2,
         {}},
        {"multipass-timed.fs",
         "a target read by the next pass of its frame",
         2,
         0.2,
         {},
         Images::kNone,
         "pass targets are read one frame late",
         2.5,
         [](double u, double v) { return Rgba(0.24, u, v); }},
        {"persistent.fs",
         "PERSISTENT target as the picture",
         5,
         0,
         {},
         Images::kNone,
         "the first draw into a target fails (GL error: its new texture is left bound where the target's "
         "sampler reads)",
         2,
         [](double u, double v) { return Rgba(0.5 * u, 0.25 * v, 0.1); }},
        {"float-buffer.fs",
         "PERSISTENT FLOAT target",
         10,
         0,
         {},
         Images::kNone,
         "a FLOAT target cannot be made (GL error), and targets are read one frame late",
         1.5,
         [](double u, double) { return Rgba(0.375 * u, 0.375, 0.5); }},
        {"imported.fs",
         "IMPORTED image",
         1,
         0,
         {},
         Images::kNone,
         "IMPORTED images are never loaded",
         1,
         [](double u, double v) {
             // Cells are counted from the left and from the top, so j is turned round. In the
             // second cell of the top row i is 1 and j is 0: red 32, green 0 and full blue, since
             // their sum is odd.
             const int i = static_cast<int>(u * 8), j = 7 - static_cast<int>(v * 8);
             return Rgba(i * 32 / 255.0, j * 32 / 255.0, (i + j) % 2 ? 1.0 : 0.0);
         }},
        {"audio.fs",
         "audio and audioFFT inputs",
         1,
         0,
         {Levels("wave", plat::kProtocolInputAudioWaveform, wave),
          Levels("spectrum", plat::kProtocolInputAudioSpectrum, spectrum)},
         Images::kNone,
         "audio and audioFFT inputs are unknown to it",
         1,
         [&](double u, double) { return Rgba(sample8(wave, u), sample8(spectrum, u), 0.5); }},
        {"vertex-shader.fs",
         "custom vertex shader (.vs)",
         1,
         0,
         {Num("twist", 0.7)},
         Images::kNone,
         nullptr,
         2,
         {}},
        {"isf1.fs",
         "ISF 1.0: vv_ names, PERSISTENT_BUFFERS",
         4,
         0,
         {},
         Images::kNone,
         "the ISF 1.0 names (vv_FragNormCoord) are not defined",
         3,
         [](double u, double v) { return Rgba(0.4, u, v); }},
        {"precision.fs",
         "precision qualifiers without #version",
         1,
         0,
         {Num("level", 0.6)},
         Images::kNone,
         nullptr,
         2,
         {}},
        {"image-rect-flip.fs", "_NAME_imgRect and _NAME_flip", 2, 0, {}, Images::kFilter, nullptr, 2, {}},
        {"builtin-names.fs",
         "inputs named like built-in functions",
         1,
         0,
         {Num("length", 0.4), Num("mix", 0.8), Pick("step", 1, 1), Point("max", 0.3, 0.6)},
         Images::kNone,
         nullptr,
         2,
         {}},
        {"norm-pixel-vec2.fs",
         "IMG_NORM_PIXEL(img, vec2(x, y))",
         2,
         0,
         {},
         Images::kFilter,
         "IMG_NORM_PIXEL(img, vec2(x, y)) is rewritten to vec2(x)",
         1,
         [&](double u, double v) { return InputAt(a, 1 - u, v); }},
    };
    // The shipped shaders at their defaults, three frames each (multi-pass ones settle, images arrive).
    struct Shipped {
        const char* name;
        Images images;
        // Null compares with the reference. With a reason and an expected function ours is held
        // against that; with a reason alone it only has to render.
        const char* referenceWrong;
        Expected expected;
    };
    // The shipped shaders the reference renderer is wrong for, worked out here at their defaults.
    const Plane input = Plane::Of(a);
    // The level repeats what the lookup in the ramp gives: bar 5 has its centre at 5.5 / 16, which
    // is entry 22 of 64 and so 22 / 64, about 0.34.
    const auto barsAt = [](double u, double v) {
        // 16 bars of the ramp of 64 levels, each lit to its level, in the bar colour fading downwards.
        const double bar = std::floor(u * 16), level = std::floor((bar + 0.5) / 16 * 64) / 64;
        // The first tenth of a bar is a gap. At this width a bar has four pixels with centres at
        // 0.125, 0.375, 0.625 and 0.875 of it, so none falls into the gap. The brightness goes
        // into alpha too.
        const double lit = (u * 16 - bar >= 0.1 && v <= std::max(level, 0.02)) ? 0.6 + 0.4 * v : 0.0;
        return Rgba(0.2 * lit, 0.9 * lit, 0.5 * lit, lit);
    };
    // The right half shows the left half reversed: u = 0.75 reads the input at 0.25.
    const auto mirrorAt = [&](double u, double v) { return InputAt(a, u > 0.5 ? 1 - u : u, v); };
    // Radius 4: 17 taps half a pixel apart, across into an 8-bit target, then down.
    const auto blur = [](const Plane& from, double du, double dv) {
        return Plane::Made([&](double u, double v) {
            Plane::Texel sum{};
            double total = 0;
            for (int i = -8; i <= 8; ++i) {
                // A bell curve over the tap number, with weight 1 in the middle and about 0.03 at
                // taps -8 and 8. The minus sign binds to the first i, which still gives the
                // negative square.
                const double w = std::exp(-i * i / 18.0);
                // du and dv are one pixel along the axis of the pass and 0 along the other. Odd
                // taps fall halfway between two texels, so the linear filtering of Sample matters
                // to the result.
                const Plane::Texel t = from.Sample(u + du * i * 0.5, v + dv * i * 0.5);
                for (int c = 0; c < 4; ++c) sum[c] += t[c] * w;
                total += w;
            }
            // The weights do not add up to 1, so dividing by their total keeps an even area at its
            // own brightness.
            for (double& c : sum) c /= total;
            return sum;
        });
    };
    // The rounding between the passes belongs to the result: without it the expected picture would
    // be finer than an 8-bit target can hold.
    const Plane blurred = blur(blur(input, 1.0 / kWidth, 0).Quantised(), 0, 1.0 / kHeight);
    // Three frames of the trail (float): the image over the last frame's trail, zoomed about the centre,
    // tinted and faded.
    Plane trail = Plane::Made([](double, double) { return Plane::Texel{}; });
    // Starts from an empty trail, so the first frame is the image itself. After the third, what is
    // left of the first image in red is 0.85 * 0.85, about 0.72 of it.
    for (int frame = 0; frame < 3; ++frame)
        trail = Plane::Made([&](double u, double v) {
            // Dividing the distance from the centre by 1.05 reads the old trail further in, which
            // makes it grow: the right edge, u = 1, reads from about 0.976.
            const Plane::Texel old = trail.Sample((u - 0.5) / 1.05 + 0.5, (v - 0.5) / 1.05 + 0.5);
            const Plane::Texel here = input.Sample(u, v);
            const double tint[4] = {1.0, 0.9, 0.8, 1.0};
            Plane::Texel t{};
            // The brighter of image and faded trail wins in each channel, so the trail shows only
            // where the image is darker. The tint is 1 for alpha, which therefore just fades.
            for (int c = 0; c < 4; ++c) t[c] = std::max(here[c], old[c] * tint[c] * 0.85);
            return t;
        });
    constexpr char kHash[] =
        "not comparable: its hash takes sin() of large arguments, whose precision GLSL leaves to the GPU";
    const Shipped shipped[] = {
        {"Audio Bars", Images::kNone, "audioFFT inputs are unknown to it", barsAt},
        {"Chroma Key", Images::kFilter, nullptr, {}},
        {"Dissolve", Images::kTransition, kHash, {}},
        {"Feedback Trail", Images::kFilter, "a FLOAT target cannot be made (GL error)",
         [&](double u, double v) { return trail.Pixel(u, v); }},
        {"Kaleidoscope", Images::kFilter, nullptr, {}},
        {"Linear Wipe", Images::kTransition, nullptr, {}},
        {"Mirror", Images::kFilter, "an input named position clashes with its vertex attribute", mirrorAt},
        {"Noise Field", Images::kNone, kHash, {}},
        {"Pixelate", Images::kFilter, nullptr, {}},
        {"Plasma", Images::kNone, nullptr, {}},
        {"RGB Shift", Images::kFilter, nullptr, {}},
        {"Radial Rings", Images::kNone, nullptr, {}},
        {"Two-Pass Blur", Images::kFilter, "it puts in only the first $WIDTH of a size expression",
         [&](double u, double v) { return blurred.Pixel(u, v); }},
    };
    // 64 evenly rising levels, the ramp that barsAt assumes; changing one without the other breaks
    // the Audio Bars case.
    std::vector<double> ramp;
    for (int i = 0; i < 64; ++i) ramp.push_back(i / 64.0);
    size_t shippedFiles = 0;
    for (const auto& e : std::filesystem::directory_iterator(ISF_SHIPPED))
        shippedFiles += e.path().extension() == ".fs";
    // A shader added to the shipped directory fails the test until it has a row in the table.
    // Files with other extensions, such as vertex shaders, are not counted.
    EXPECT_EQ(shippedFiles, std::size(shipped)) << "a shipped shader is missing from the table";
    for (const Shipped& sh : shipped) {
        std::vector<Set> set;
        if (sh.images == Images::kTransition) set.push_back(Progress(0.5));
        if (std::string(sh.name) == "Audio Bars")
            set.push_back(Levels("spectrum", plat::kProtocolInputAudioSpectrum, ramp));
        // Starts two steps before 0.5, so the third and last frame is at 0.5 and agrees with the
        // progress given to the reference for transitions.
        cases.push_back({std::string("shipped/") + sh.name + ".fs", "shipped", 3, 0.5 - 2 * kStep, set,
                         sh.images, sh.referenceWrong, 2, sh.expected});
    }

    testsupport::TempDir dir;
    // The results go beside the program, so they remain after the run, while the temporary
    // directory holds what the two renderers exchange.
    const std::string out =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "isf-conformance").string();
    std::filesystem::create_directories(out);
    const std::string pngA = dir.File("a.png"), pngB = dir.File("b.png");
    // The reference reads the pictures from PNG files and ours takes them from memory. PNG is
    // lossless, so both start from the same pixels.
    ASSERT_TRUE(plat::PNGEncoder::WriteFile(pngA, imageA->Row(0), kWidth, kHeight, imageA->BytesPerRow(),
                                            plat::PixelOrder::kBGRA));
    ASSERT_TRUE(plat::PNGEncoder::WriteFile(pngB, imageB->Row(0), kWidth, kHeight, imageB->BytesPerRow(),
                                            plat::PixelOrder::kBGRA));

    // Ours.
    std::vector<std::vector<uint32_t>> ours;
    std::string manifest = "{\"cases\": [\n";
    for (const Case& c : cases) {
        std::string error;
        Ref<Composition> comp =
            Composition::CreateFromFile(Path(c), plat::NodeClassRegistry::Shared(), &error);
        // Does not stop the test: a shader that fails to load still gets its empty picture and its
        // manifest entry, and the other cases go on.
        EXPECT_TRUE(comp) << c.file << ": " << error;
        Ref<CompositionRenderer> r = comp ? Make(comp.get()) : nullptr;
        std::vector<uint32_t> p;
        if (r) {
            if (c.images == Images::kFilter) {
                EXPECT_TRUE(r->SetInputValue(plat::kProtocolInputImage, Value(imageA.get())));
            }
            if (c.images == Images::kTransition) {
                EXPECT_TRUE(r->SetInputValue(plat::kProtocolInputSourceImage, Value(imageA.get())));
                EXPECT_TRUE(r->SetInputValue(plat::kProtocolInputDestinationImage, Value(imageB.get())));
            }
            for (int frame = 0; frame < c.frames; ++frame) {
                // Inputs are set before the frame is rendered, and p is overwritten each time, so
                // the last frame's picture remains. The earlier frames are still needed for
                // persistent targets to build up.
                for (const Set& s : c.set)
                    if (s.frame == frame) Apply(*r, s);
                p = Render(*r, c.start + frame * kStep, kWidth, kHeight);
            }
        }
        EXPECT_TRUE(NonEmpty(p)) << c.file << " renders an empty picture";
        WritePng(out + "/" + Stem(c) + "-ours.png", p);
        ours.push_back(std::move(p));

        std::ostringstream m;
        m.precision(17);
        // The comma goes before every entry but the first, since JSON allows none after the last.
        m << (&c == &cases.front() ? "" : ",\n") << "{\"name\": " << JsonString(Stem(c))
          << ", \"fragment\": " << JsonString(Path(c)) << ", \"vertex\": ";
        // Replaces the three characters of .fs to find a vertex shader beside the fragment shader.
        // When there is none, the manifest says null.
        const std::string vs = Path(c).substr(0, Path(c).size() - 3) + ".vs";
        m << (access(vs.c_str(), R_OK) == 0 ? JsonString(vs) : "null") << ", \"width\": " << kWidth
          << ", \"height\": " << kHeight << ", \"times\": [";
        // The same expression as in the render loop above, so both renderers draw at identical
        // times.
        for (int frame = 0; frame < c.frames; ++frame) m << (frame ? ", " : "") << c.start + frame * kStep;
        m << "], \"values\": [";
        for (size_t i = 0; i < c.set.size(); ++i)
            m << (i ? ", " : "") << "{\"frame\": " << c.set[i].frame
              << ", \"name\": " << JsonString(c.set[i].name) << ", \"value\": " << JsonValue(c.set[i]) << "}";
        m << "], \"images\": {";
        if (c.images == Images::kFilter) m << "\"inputImage\": " << JsonString(pngA);
        if (c.images == Images::kTransition)
            m << "\"startImage\": " << JsonString(pngA) << ", \"endImage\": " << JsonString(pngB);
        m << "}}";
        manifest += m.str();
    }
    manifest += "\n]}\n";
    // The message is read only when the check fails, so indexing the list is fine when it is
    // empty.
    EXPECT_TRUE(gMessages.empty()) << gMessages[0];

    // The reference renderer's.
    dir.Write("manifest.json", manifest);
    // Runs in the directory of the script, with HOME in the temporary directory so that what is
    // written there goes away with it. The time limit of 300 seconds covers all cases together,
    // and stderr joins the log for the failure messages.
    const std::string log = testsupport::CommandOutput(
        "cd '" + node + "' && HOME='" + dir.Path() + "' timeout 300 node isf-reference.js '" +
        dir.File("manifest.json") + "' '" + dir.Path() + "' 2>&1");
    // The script has to reach its last line; without it the pictures may be incomplete. A single
    // shader that fails is not fatal here but is dealt with below.
    ASSERT_NE(log.find("\ndone"), std::string::npos) << log;

    std::string table =
        "| file | feature | ours | reference renderer | compared with | mean difference (bound) |\n"
        "|---|---|---|---|---|---|\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string stem = Stem(c);
        const std::vector<uint32_t> reference = ReadReference(dir.File(stem + ".rgba"));
        std::string theirs = "renders";
        if (reference.empty()) {
            // A failure is logged as "failed STEM: reason". The 9 added to the stem's length is
            // "failed " with 7 characters and ": " with 2; the reason is cut at the end of the
            // line or after 80 characters.
            const size_t at = log.find("failed " + stem + ": ");
            theirs = "fails: " +
                     (at == std::string::npos
                          ? std::string("no picture")
                          : log.substr(at + stem.size() + 9,
                                       std::min<size_t>(80, log.find('\n', at) - at - stem.size() - 9)));
        } else {
            WritePng(out + "/" + stem + "-reference.png", reference);
        }
        const double toReference = MeanDifference(ours[i], reference);
        char figures[96];
        std::string against;
        // Nothing to hold the picture against: the distance to the reference is put in the table
        // for information, and the case rests on the check above that ours is not empty.
        if (c.referenceWrong && !c.expected) {
            std::snprintf(figures, sizeof figures, "to the reference's: %s",
                          toReference < 0 ? "none" : std::to_string(toReference).substr(0, 5).c_str());
            against = std::string("none (") + c.referenceWrong + ")";
        } else if (c.referenceWrong) {
            const std::vector<uint32_t> expected = ExpectedPicture(c.expected);
            WritePng(out + "/" + stem + "-expected.png", expected);
            const double toExpected = MeanDifference(ours[i], expected);
            EXPECT_LE(toExpected, c.bound) << c.file << " against the expected picture";
            // The bound applies to the expected picture; the distance to the reference is noted
            // beside it, or none when it drew nothing.
            std::snprintf(figures, sizeof figures, "%.2f (%.1f); to the reference's: %s", toExpected, c.bound,
                          toReference < 0 ? "none" : std::to_string(toReference).substr(0, 5).c_str());
            against = std::string("expected (reference wrong: ") + c.referenceWrong + ")";
        } else {
            EXPECT_FALSE(reference.empty()) << c.file << ": the reference renderer " << theirs;
            // Needed beside the bound, because the -1 of a missing or wrongly sized picture would
            // pass the next line.
            EXPECT_GE(toReference, 0) << c.file;
            EXPECT_LE(toReference, c.bound) << c.file << " against the reference renderer";
            std::snprintf(figures, sizeof figures, "%.2f (%.1f)", toReference, c.bound);
            against = "reference";
        }
        // Rows are added for failed cases too, since the checks in this loop do not stop the test,
        // so the table is complete when something is wrong.
        table += "| " + c.file + " | " + c.feature + " | " + (NonEmpty(ours[i]) ? "renders" : "empty") +
                 " | " + theirs + " | " + against + " | " + figures + " |\n";
    }
    std::ofstream(out + "/table.md") << table;
    std::printf("%s", table.c_str());
}

}  // namespace
}  // namespace composertest
