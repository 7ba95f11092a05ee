/*
 * Renders ISF shaders off screen and compares the pixels read back with values worked out by hand.
 * Most tests wrap a JSON header and a GLSL body into one source, make a renderer from it, set
 * inputs, render at a given time and check pixels, top row first. Others load shader files from a
 * folder. The message list is shared state: set-up empties it, it grows through the whole test,
 * and the checks on its size depend on what ran before them.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Composer/BufferImage.h"
#include "Platform/Composer/Composition.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Composer/CompositionMessages.h"
#include "Platform/Composer/CompositionRenderer.h"
#include "Platform/Composer/ImageConversion.h"
#include "Platform/GL/GLContext.h"
#include "Platform/Graphics/PNGEncoder.h"
#include "tests/Platform/Composer/IsfRenderFixture.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/gl/GLFixture.h"
#include "tests/support/gl/RendererTestSupport.h"

namespace composertest {
namespace {

std::string Shader(const std::string& json, const std::string& body) {
    return "/*" + json + "*/\n" + body;
}

// Fills an image with one 0xAARRGGBB value. Rows are addressed through BytesPerRow, since a row
// may be longer than 4 * width bytes.
Ref<plat::BufferImage> Solid(uint32_t pixel, uint32_t width = 4, uint32_t height = 4) {
    Ref<plat::BufferImage> image = plat::BufferImage::Create(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(image->MutableData() + image->BytesPerRow() * y + 4 * x, &pixel, 4);
    return image;
}

class IsfRenderTest : public IsfRenderFixture {};

// Each case writes an input into the colour of a one-line shader, so the top left pixel shows
// whether the value arrived. Cases without set values test the default, or what an unset image
// samples as.
TEST_F(IsfRenderTest, EveryInputTypeReachesItsUniform) {
    struct Case {
        const char* name;
        const char* inputs;
        const char* colour;
        std::vector<std::pair<std::string, Value>> set;
        uint32_t expected;
    };
    // With four levels, position 0.625 falls at 2.5, inside the third texel, hence 0.8. Resampled
    // to two, position 0.75 falls in the second texel and 0.8 is expected again; an average of 0.8
    // and 0.4 would give 0.6 and fail.
    const double audio[] = {0.1, 0.2, 0.8, 0.4};
    plat::ValueArray levels;
    for (double a : audio) levels.emplace_back(a);
    // For a long with VALUES the default is one of the values (20), while a set value is an index:
    // 2 picks 30. With a range the number itself is used and 42.4 arrives as 42. Image coordinates
    // count from the bottom, so y 0.5 in the three-row pattern is row 2 from the top.
    const Case cases[] = {
        {"float default",
         R"([{"NAME":"v","TYPE":"float","DEFAULT":0.1}])",
         "vec4(v, 0.0, 0.0, 1.0)",
         {},
         Rgba(0.1, 0, 0)},
        {"float",
         R"([{"NAME":"v","TYPE":"float","DEFAULT":0.1}])",
         "vec4(v, 0.0, 0.0, 1.0)",
         {{"v", Value(0.5)}},
         Rgba(0.5, 0, 0)},
        {"bool",
         R"([{"NAME":"b","TYPE":"bool"}])",
         "vec4(b ? 1.0 : 0.0, 0.0, 0.0, 1.0)",
         {{"b", Value(true)}},
         Rgba(1, 0, 0)},
        {"long default",
         R"([{"NAME":"l","TYPE":"long","VALUES":[10,20,30],"DEFAULT":20}])",
         "vec4(float(l) / 255.0, 0.0, 0.0, 1.0)",
         {},
         Rgba(20 / 255.0, 0, 0)},
        {"long",
         R"([{"NAME":"l","TYPE":"long","VALUES":[10,20,30],"LABELS":["a","b","c"]}])",
         "vec4(float(l) / 255.0, 0.0, 0.0, 1.0)",
         {{"l", Value(uint32_t{2})}},
         Rgba(30 / 255.0, 0, 0)},
        {"long range",
         R"([{"NAME":"l","TYPE":"long","MIN":0,"MAX":100}])",
         "vec4(float(l) / 255.0, 0.0, 0.0, 1.0)",
         {{"l", Value(42.4)}},
         Rgba(42 / 255.0, 0, 0)},
        {"point2D",
         R"([{"NAME":"p","TYPE":"point2D"}])",
         "vec4(p, 0.0, 1.0)",
         {{"p.x", Value(0.25)}, {"p.y", Value(0.75)}},
         Rgba(0.25, 0.75, 0)},
        {"color",
         R"([{"NAME":"c","TYPE":"color","DEFAULT":[1,1,1,1]}])",
         "c",
         {{"c", Value(plat::Color{0.2f, 0.4f, 0.6f, 1.0f})}},
         Rgba(0.2, 0.4, 0.6)},
        {"image",
         R"([{"NAME":"img","TYPE":"image"}])",
         "IMG_PIXEL(img, vec2(1.5, 0.5))",
         {{"img", Value(PatternBuffer().get())}},
         PatternPixel(1, 2)},
        {"image size",
         R"([{"NAME":"img","TYPE":"image"}])",
         "vec4(IMG_SIZE(img) / 255.0, 0.0, 1.0)",
         {{"img", Value(PatternBuffer().get())}},
         Rgba(4 / 255.0, 3 / 255.0, 0)},
        {"missing image",
         R"([{"NAME":"img","TYPE":"image"}])",
         "IMG_THIS_PIXEL(img) + vec4(0.0, 0.0, 0.0, 1.0)",
         {},
         Rgba(0, 0, 0)},
        {"audio",
         R"([{"NAME":"s","TYPE":"audio","MAX":4}])",
         "IMG_NORM_PIXEL(s, vec2(0.625, 0.5))",
         {{plat::kProtocolInputAudioWaveform, Value(levels)}},
         Rgba(0.8, 0.8, 0.8)},
        {"audioFFT resampled",
         R"([{"NAME":"s","TYPE":"audioFFT","MAX":2}])",
         "vec4(IMG_NORM_PIXEL(s, vec2(0.75, 0.5)).r, IMG_SIZE(s).x / 255.0, 0.0, 1.0)",
         {{plat::kProtocolInputAudioSpectrum, Value(levels)}},
         Rgba(0.8, 2 / 255.0, 0)},
        {"audio as it arrives",
         R"([{"NAME":"s","TYPE":"audio"}])",
         "vec4(IMG_SIZE(s) / 255.0, 0.0, 1.0)",
         {{plat::kProtocolInputAudioWaveform, Value(levels)}},
         Rgba(4 / 255.0, 1 / 255.0, 0)},
    };
    for (const Case& c : cases) {
        // A new renderer for every case keeps inputs set by one case out of the next.
        Ref<CompositionRenderer> r =
            Make(Shader(std::string(R"({"INPUTS":)") + c.inputs + "}",
                        std::string("void main() { gl_FragColor = ") + c.colour + "; }\n"));
        ASSERT_TRUE(r) << c.name;
        for (const auto& [key, value] : c.set)
            EXPECT_TRUE(r->SetInputValue(key, value)) << c.name << " " << key;
        std::vector<uint32_t> pixels = Render(*r, 0);
        // 16 is the default 4 x 4 target. It is checked before pixels[0] is read, because Render
        // can return an empty list.
        ASSERT_EQ(pixels.size(), 16u) << c.name;
        EXPECT_TRUE(PixelNear(pixels[0], c.expected, 2)) << c.name;
        // The list is not emptied between cases, so a message from one case fails the later ones
        // too; the first case reported is the one to look at.
        EXPECT_TRUE(gMessages.empty()) << c.name << ": " << (gMessages.empty() ? "" : gMessages[0]);
    }
}

// Time, size, frame counters and date are written into colour channels and read back, alpha
// included. The renderers are kept between renders where a value depends on the render before.
TEST_F(IsfRenderTest, BuiltInUniformsFollowTimeFramesAndSize) {
    Ref<CompositionRenderer> r = Make(Shader("{}",
                                             "void main() { gl_FragColor = vec4(TIME / 10.0, RENDERSIZE.x / "
                                             "255.0, RENDERSIZE.y / 255.0, isf_FragNormCoord.x); }\n"));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->GetComposition()->IsTimeDependent());
    // TIME / 10 gives 0.25 in red, and the 8 x 4 target gives 8 and 4 in green and blue. Alpha
    // carries the normalised x, 0.4375 at this pixel.
    std::vector<uint32_t> p = Render(*r, 2.5, 8, 4);
    // (3, 0) from the top left: normalised x (3 + 0.5) / 8.
    EXPECT_TRUE(PixelNear(p[3], Rgba(0.25, 8 / 255.0, 4 / 255.0, 3.5 / 8)));

    Ref<CompositionRenderer> frames = Make(Shader(
        "{}",
        "void main() { gl_FragColor = vec4(float(FRAMEINDEX) / 255.0, TIMEDELTA, float(PASSINDEX) / 255.0, "
        "DATE.x > 2000.0 && DATE.y >= 1.0 && DATE.y <= 12.0 && DATE.w < 86400.0 ? 1.0 : 0.0); }\n"));
    ASSERT_TRUE(frames);
    // TIMEDELTA is the distance to the previous render: 0 for the first, then 1.25 - 1.0 = 0.25
    // and 2.0 - 1.25 = 0.75. The same renderer must draw all three, in this order, for FRAMEINDEX
    // to run 0, 1, 2. Alpha is 1 only when the DATE fields lie in their ranges.
    const double times[] = {1.0, 1.25, 2.0};
    const double deltas[] = {0.0, 0.25, 0.75};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(PixelNear(Render(*frames, times[i])[0], Rgba(i / 255.0, deltas[i], 0))) << "frame " << i;

    // An event is true for the render after it was set.
    Ref<CompositionRenderer> event =
        Make(Shader(R"({"INPUTS":[{"NAME":"hit","TYPE":"event"}]})",
                    "void main() { gl_FragColor = vec4(hit ? 1.0 : 0.0, 0.0, 0.0, 1.0); }\n"));
    ASSERT_TRUE(event);
    EXPECT_TRUE(PixelNear(Render(*event, 0)[0], Rgba(0, 0, 0)));
    // Set once and never set back: the last render must see false without any further call.
    ASSERT_TRUE(event->SetInputValue("hit", Value(true)));
    EXPECT_TRUE(PixelNear(Render(*event, 0.1)[0], Rgba(1, 0, 0)));
    EXPECT_TRUE(PixelNear(Render(*event, 0.2)[0], Rgba(0, 0, 0)));
}

// The same gradient is drawn through different GLSL versions and through both spellings of the
// built-in names, isf_ and vv_, so one expected pixel serves every case.
TEST_F(IsfRenderTest, VersionsAndVertexShadersCompileAsWritten) {
    struct Case {
        const char* name;
        const char* fragment;
        const char* vertex;
    };
    // The vertex shader cases double the coordinate and the fragment shader halves it again, 0.125
    // to 0.25 and back. The picture is right only if the given vertex shader ran and its varying
    // reached the fragment shader.
    const Case cases[] = {
        {"no version", "void main() { gl_FragColor = vec4(isf_FragNormCoord, 0.0, 1.0); }\n", ""},
        {"1.10", "\n#version 110\nvoid main() { gl_FragColor = vec4(vv_FragNormCoord, 0.0, 1.0); }\n", ""},
        {"3.30", "\n#version 330\nvoid main() { gl_FragColor = vec4(isf_FragNormCoord, 0.0, 1.0); }\n", ""},
        {"vertex shader",
         "varying vec2 twice;\nvoid main() { gl_FragColor = vec4(twice / 2.0, 0.0, 1.0); }\n",
         "varying vec2 twice;\nvoid main() {\n    isf_vertShaderInit();\n    twice = isf_FragNormCoord * "
         "2.0;\n}\n"},
        {"1.0 vertex shader",
         "varying vec2 twice;\nvoid main() { gl_FragColor = vec4(twice / 2.0, 0.0, 1.0); }\n",
         "varying vec2 twice;\nvoid main() {\n    vv_vertShaderInit();\n    twice = vv_FragNormCoord * "
         "2.0;\n}\n"},
    };
    for (const Case& c : cases) {
        std::string error;
        // The path differs for each case, such as /v/1.10.fs, so that a compile message can be
        // traced to its case.
        Ref<Composition> comp = Composition::CreateFromIsf(Shader("{}", c.fragment), c.vertex,
                                                           "/v/" + std::string(c.name) + ".fs",
                                                           plat::NodeClassRegistry::Shared(), &error);
        ASSERT_TRUE(comp) << c.name << ": " << error;
        Ref<CompositionRenderer> r = Make(comp.get());
        std::vector<uint32_t> p = Render(*r, 0);
        // Top left: x (0 + 0.5) / 4, y (3 + 0.5) / 4 from the bottom.
        EXPECT_TRUE(PixelNear(p[0], Rgba(0.125, 0.875, 0))) << c.name << std::hex << " " << p[0];
    }
    // The streamed text is evaluated only when the expectation fails, and then the list has at
    // least one entry, so reading gMessages[0] is valid here.
    EXPECT_TRUE(gMessages.empty()) << gMessages[0];
}

// Shaders other ISF hosts run: precision qualifiers without a version line, the rectangle and flip
// of an image, inputs named like built-in functions, newer GLSL without a version line.
TEST_F(IsfRenderTest, ShadersWrittenForOtherHostsCompileAndRender) {
    struct Case {
        const char* file;
        bool filter;
        size_t pixel;  // top row first, 4 x 4 (a filter: the 4 x 3 pattern)
        uint32_t expected;
    };
    // The flip case expects this pixel with red and blue exchanged and alpha and green kept:
    // 0xFF102030 would become 0xFF302010.
    const uint32_t pattern = PatternPixel(1, 2);
    // Pixel indices are 4 * row + column. Index 4 * 1 + 2 is row 1, column 2, with x (2 + 0.5) / 4
    // = 0.625 and y from the bottom (2 + 0.5) / 4 = 0.625, the green and blue expected there.
    const Case cases[] = {
        {"precision.fs", false, 0, Rgba(0.125, 0.875, 0)},
        {"precision.fs", false, 3, Rgba(0.875, 0.875, 0.75)},
        {"image-rect-flip.fs", true, 4 * 2 + 1,
         (pattern & 0xFF00FF00u) | (pattern >> 16 & 0xFF) | (pattern & 0xFF) << 16},
        {"builtin-names.fs", false, 0, Rgba(0.75, 0.6, 0.4)},
        {"builtin-names.fs", false, 5, Rgba(0.25, 0.6, 0.4)},
        // No version line, but uvec2 and bit operations: compiled again at the driver's newest.
        {"newer-glsl.fs", false, 0, Rgba(1, 0.125, 0.875)},
        {"newer-glsl.fs", false, 4 * 1 + 2, Rgba(0, 0.625, 0.625)},
    };
    for (const Case& c : cases) {
        std::string error;
        Ref<Composition> comp = Composition::CreateFromFile(std::string(ISF_CONFORMANCE) + "/" + c.file,
                                                            plat::NodeClassRegistry::Shared(), &error);
        ASSERT_TRUE(comp) << c.file << ": " << error;
        Ref<CompositionRenderer> r = Make(comp.get());
        // A filter's picture is its published output image, not the target, so it needs an input
        // image before it renders.
        if (c.filter) {
            ASSERT_TRUE(r->SetInputValue(plat::kProtocolInputImage, Value(PatternBuffer().get())));
        }
        std::vector<uint32_t> p = Render(*r, 0);
        // Render returns an empty list when a filter published no image; stopping here keeps the
        // index below in range.
        ASSERT_GT(p.size(), c.pixel) << c.file;
        EXPECT_TRUE(PixelNear(p[c.pixel], c.expected, 2)) << c.file << std::hex << " " << p[c.pixel];
    }
    EXPECT_TRUE(gMessages.empty()) << gMessages[0];
}

// Pass 0 adds a fixed step to what the buffer held, and the last pass shows the sum. How far the
// colour has climbed therefore tells whether the buffer survived between frames, and at what
// precision.
TEST_F(IsfRenderTest, PersistentBuffersAccumulateAcrossFramesAndClearOnResize) {
    // The blue step of 0.001 is about a quarter of an 8-bit step (0.255 of 255). It is shown ten
    // times larger so that its growth can be seen in the 8-bit target.
    const std::string body = R"(void main() {
    if (PASSINDEX == 0) gl_FragColor = vec4(IMG_THIS_PIXEL(acc).rgb + vec3(0.1, 0.05, 0.001), 1.0);
    else gl_FragColor = vec4(IMG_THIS_PIXEL(acc).rg, IMG_THIS_PIXEL(acc).b * 10.0, 1.0);
}
)";
    Ref<CompositionRenderer> r =
        Make(Shader(R"({"PASSES":[{"TARGET":"acc","PERSISTENT":true,"FLOAT":true},{}]})", body));
    ASSERT_TRUE(r);
    // One renderer draws all frames, since the buffer belongs to its state. Frame 5 expects 0.5,
    // 0.25 and 0.05.
    for (int frame = 1; frame <= 5; ++frame) {
        std::vector<uint32_t> p = Render(*r, frame / 30.0);
        EXPECT_TRUE(PixelNear(p[5], Rgba(0.1 * frame, 0.05 * frame, 0.01 * frame))) << "frame " << frame;
    }
    // Going from 4 x 4 to 6 x 2 must give the values of a first frame again, not those of a sixth.
    EXPECT_TRUE(PixelNear(Render(*r, 1.0, 6, 2)[0], Rgba(0.1, 0.05, 0.01))) << "after a resize";

    // The same in an 8-bit buffer rounds every frame and loses the thousandths: the float target keeps them.
    Ref<CompositionRenderer> bytes =
        Make(Shader(R"({"PASSES":[{"TARGET":"acc","PERSISTENT":true},{}]})", body));
    ASSERT_TRUE(bytes);
    std::vector<uint32_t> p;
    double red = 0, green = 0;
    for (int frame = 1; frame <= 5; ++frame) {
        p = Render(*bytes, frame / 30.0);
        // Follows the rounding of the 8-bit buffer frame by frame: red goes 26, 52, 78, 104, 130
        // where the exact sum would be 127.5, and green ends at 65 instead of 63.75. Blue gains
        // 0.255 a frame, which rounds to 0 each time, so 0 is expected.
        red = std::round(red + 0.1 * 255);
        green = std::round(green + 0.05 * 255);
    }
    EXPECT_TRUE(PixelNear(p[0], Rgba(red / 255, green / 255, 0))) << std::hex << p[0];

    // A last pass with a target draws the picture through it (here a float one, as many feedback shaders do).
    Ref<CompositionRenderer> through =
        Make(Shader(R"({"PASSES":[{"TARGET":"acc","PERSISTENT":true,"FLOAT":true}]})",
                    "void main() { gl_FragColor = vec4(IMG_THIS_PIXEL(acc).rgb + 0.1, 1.0); }\n"));
    ASSERT_TRUE(through);
    // The single pass both reads and writes the buffer, and three frames of 0.1 give 0.3 on the
    // target.
    for (int frame = 1; frame <= 3; ++frame) p = Render(*through, frame / 30.0);
    EXPECT_TRUE(PixelNear(p[0], Rgba(0.3, 0.3, 0.3)));

    // Without PERSISTENT the buffer starts empty each frame.
    Ref<CompositionRenderer> once = Make(Shader(R"({"PASSES":[{"TARGET":"acc","FLOAT":true},{}]})", body));
    ASSERT_TRUE(once);
    for (int frame = 1; frame <= 3; ++frame) p = Render(*once, frame / 30.0);
    EXPECT_TRUE(PixelNear(p[0], Rgba(0.1, 0.05, 0.01)));
}

// Pass sizes are read back as colours: pass 0 writes its own RENDERSIZE, and the last pass writes
// the sizes of the buffers it samples.
TEST_F(IsfRenderTest, PassSizesFollowTheirExpressionsWithinTheGLMaximum) {
    GLint max = 0;
    // The limit differs between drivers, so the expected value is built from the one in this
    // context; 16384 would give 16384 / 65536 = 0.25 in blue.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    // The raw string needs its own delimiter, because the HEIGHT expression ends in a parenthesis
    // followed by a quote, which would close a plain one.
    const std::string json = R"j({"INPUTS":[{"NAME":"level","TYPE":"float","DEFAULT":2}],
        "PASSES":[{"TARGET":"halved","WIDTH":"$WIDTH / $level","HEIGHT":"floor($HEIGHT / 3)"},
                  {"TARGET":"wide","WIDTH":"1e9","HEIGHT":"1"},
                  {"TARGET":"tiny","WIDTH":"-5","HEIGHT":0},{}]})j";
    const std::string body = R"(void main() {
    if (PASSINDEX == 0) gl_FragColor = vec4(RENDERSIZE / 255.0, 0.0, 1.0);
    else gl_FragColor = vec4(IMG_SIZE(halved) / 255.0, IMG_SIZE(wide).x / 65536.0, IMG_NORM_PIXEL(halved, vec2(0.5)).r + IMG_SIZE(tiny).x / 255.0);
}
)";
    Ref<CompositionRenderer> r = Make(Shader(json, body));
    ASSERT_TRUE(r);
    // With level 2, the 16 x 12 target gives 16 / 2 = 8 by floor(12 / 3) = 4. Alpha adds the red
    // of the halved buffer, 8, to the width of the tiny one, 1, which makes 9.
    std::vector<uint32_t> p = Render(*r, 0, 16, 12);
    // half: 8 x 4 and rendered at that size; wide: the GL maximum; tiny: 1 x 1.
    EXPECT_TRUE(PixelNear(p[0], Rgba(8 / 255.0, 4 / 255.0, max / 65536.0, 9 / 255.0))) << std::hex << p[0];
    // The same renderer must work out the sizes again after an input changes: 16 / 4 = 4 wide, and
    // alpha becomes 4 + 1 = 5.
    ASSERT_TRUE(r->SetInputValue("level", Value(4.0)));
    EXPECT_TRUE(PixelNear(Render(*r, 0, 16, 12)[0], Rgba(4 / 255.0, 4 / 255.0, max / 65536.0, 5 / 255.0)));
}

// Covers both forms of IMPORTED, an object keyed by name and an array of entries with NAME. The
// shaders are written to disk and loaded by path, because the image path is relative to the
// shader's folder.
TEST_F(IsfRenderTest, ImportedImagesAreReadFromTheShadersFolder) {
    testsupport::TempDir dir;
    Ref<plat::BufferImage> pattern = PatternBuffer();
    ASSERT_TRUE(plat::PNGEncoder::WriteFile(dir.File("pic.png"), pattern->Row(0), kPatternWidth,
                                            kPatternHeight, pattern->BytesPerRow(), plat::PixelOrder::kBGRA));
    dir.Write(
        "look.fs",
        Shader(
            R"({"IMPORTED":{"pic":{"PATH":"pic.png"}}})",
            "void main() { gl_FragColor = PASSINDEX == 0 ? IMG_PIXEL(pic, vec2(2.5, 2.5)) : vec4(0.0); }\n"));
    dir.Write("sized.fs", Shader(R"({"IMPORTED":[{"NAME":"pic","PATH":"pic.png"}]})",
                                 "void main() { gl_FragColor = vec4(IMG_SIZE(pic) / 255.0, 0.0, 1.0); }\n"));
    dir.Write("gone.fs",
              Shader(R"({"IMPORTED":{"pic":{"PATH":"../missing.png"}}})",
                     "void main() { gl_FragColor = IMG_THIS_PIXEL(pic) + vec4(0.0, 0.0, 1.0, 1.0); }\n"));
    std::string error;
    Ref<Composition> look =
        Composition::CreateFromFile(dir.File("look.fs"), plat::NodeClassRegistry::Shared(), &error);
    ASSERT_TRUE(look) << error;
    Ref<CompositionRenderer> r = Make(look.get());
    // y 2.5 from the bottom is the top row of an image three rows high, hence row 0 of the
    // pattern.
    EXPECT_TRUE(PixelNear(Render(*r, 0)[0], PatternPixel(2, 0)));
    Ref<Composition> sized = Composition::CreateFromFile(dir.File("sized.fs"));
    ASSERT_TRUE(sized);
    r = Make(sized.get());
    EXPECT_TRUE(PixelNear(Render(*r, 0)[0], Rgba(4 / 255.0, 3 / 255.0, 0)));
    // Checked before the next shader is rendered, so that the single message counted below can
    // only come from that one.
    EXPECT_TRUE(gMessages.empty());
    // A path out of the folder is refused, told once, and samples as black.
    Ref<Composition> gone = Composition::CreateFromFile(dir.File("gone.fs"));
    ASSERT_TRUE(gone);
    r = Make(gone.get());
    // The shader adds opaque blue to its sample, so plain blue means the sample had no colour.
    EXPECT_TRUE(PixelNear(Render(*r, 0)[0], Rgba(0, 0, 1)));
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_NE(gMessages[0].find("gone.fs"), std::string::npos) << gMessages[0];
}

// Progress is never set as an input: the time given to Render drives it. The start and end images
// are set through the protocol's source and destination keys, not through the names in the shader.
TEST_F(IsfRenderTest, TransitionsFollowTheirProgressTime) {
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
    const std::string json =
        R"({"INPUTS":[{"NAME":"startImage","TYPE":"image"},{"NAME":"endImage","TYPE":"image"},
        {"NAME":"progress","TYPE":"float"}]})";
    Ref<CompositionRenderer> mix = Make(Shader(json,
                                               "void main() { gl_FragColor = mix(IMG_THIS_PIXEL(startImage), "
                                               "IMG_THIS_PIXEL(endImage), progress); }\n"));
    ASSERT_TRUE(mix);
    ASSERT_TRUE(mix->SetInputValue(plat::kProtocolInputSourceImage, Value(Solid(red).get())));
    ASSERT_TRUE(mix->SetInputValue(plat::kProtocolInputDestinationImage, Value(Solid(blue).get())));
    // At 0.5 the mix is half red and half blue; the ends must show one image alone.
    for (double progress : {0.0, 0.5, 1.0})
        EXPECT_TRUE(PixelNear(Render(*mix, progress)[0], Rgba(1 - progress, 0, progress))) << progress;

    // The shipped wipe: at 0 the start, at 1 the end, half way the end on the left and the start on the
    // right.
    Ref<Composition> wipe = Composition::CreateFromFile(std::string(ISF_SHIPPED) + "/Linear Wipe.fs");
    ASSERT_TRUE(wipe);
    Ref<CompositionRenderer> r = Make(wipe.get());
    ASSERT_TRUE(r->SetInputValue(plat::kProtocolInputSourceImage, Value(Solid(red, 16, 4).get())));
    ASSERT_TRUE(r->SetInputValue(plat::kProtocolInputDestinationImage, Value(Solid(blue, 16, 4).get())));
    for (double progress : {0.0, 0.5, 1.0}) {
        std::vector<uint32_t> p = Render(*r, progress, 16, 4);
        for (int x = 0; x < 16; ++x) {
            // The centre of the pixel, as the fragment shader sees it: 7.5 / 16 = 0.46875 for
            // pixel 7.
            double along = (x + 0.5) / 16;
            // k is the share of the start image. The soft band is 0.1 wide and ends at edge; the
            // factor 1.1 moves it fully past the right side by progress 1. Half way, edge is 0.55
            // and the band runs from 0.45 to 0.55, so pixel 7 gets (0.46875 - 0.45) / 0.1 =
            // 0.1875.
            double edge = progress * 1.1, k = progress <= 0 ? 1
                                              : progress >= 1
                                                  ? 0
                                                  : std::clamp((along - (edge - 0.1)) / 0.1, 0.0, 1.0);
            // Smoothstep easing over the band: 0.1875 becomes about 0.092, so pixel 7 is mostly
            // the end image, and pixel 8, at 0.8125, becomes about 0.908.
            k = k * k * (3 - 2 * k);
            EXPECT_TRUE(PixelNear(p[16 + x], Rgba(k, 0, 1 - k), 3))
                << progress << " at " << x << std::hex << " " << p[16 + x];
        }
    }
    // The shipped dissolve: all start, all end, and both half way.
    Ref<Composition> dissolve = Composition::CreateFromFile(std::string(ISF_SHIPPED) + "/Dissolve.fs");
    ASSERT_TRUE(dissolve);
    r = Make(dissolve.get());
    ASSERT_TRUE(r->SetInputValue(plat::kProtocolInputSourceImage, Value(Solid(red, 16, 16).get())));
    ASSERT_TRUE(r->SetInputValue(plat::kProtocolInputDestinationImage, Value(Solid(blue, 16, 16).get())));
    std::vector<uint32_t> p = Render(*r, 0, 16, 16);
    // Exact equality over all 16 x 16 = 256 pixels: at the ends not one pixel may be blended or
    // come from the other image.
    EXPECT_EQ(std::count(p.begin(), p.end(), red), 256);
    p = Render(*r, 1, 16, 16);
    EXPECT_EQ(std::count(p.begin(), p.end(), blue), 256);
    p = Render(*r, 0.5, 16, 16);
    // A loose bound, about a sixth of the picture for each image, which leaves the pattern of the
    // dissolve free. Blended pixels count for neither.
    EXPECT_GT(std::count(p.begin(), p.end(), red), 40);
    EXPECT_GT(std::count(p.begin(), p.end(), blue), 40);
}

// A shader that fails to compile still yields a renderer, and its render succeeds with an empty
// picture. Both a filter, read from its output image, and a generator, read from the target, are
// checked.
TEST_F(IsfRenderTest, ACompileErrorIsToldOnceAndRendersTransparentBlack) {
    const std::string source = Shader(R"({"INPUTS":[{"NAME":"inputImage","TYPE":"image"}]})",
                                      "void main() {\n    gl_FragColor = undefinedThing;\n}\n");
    // The second round builds a new renderer from the same source and path, and the count after
    // the loop shows that it adds no second message.
    for (int i = 0; i < 2; ++i) {
        Ref<CompositionRenderer> filter = Make(source, "/shows/broken.fs");
        ASSERT_TRUE(filter);
        ASSERT_TRUE(filter->SetInputValue(plat::kProtocolInputImage, Value(PatternBuffer().get())));
        std::vector<uint32_t> p = Render(*filter, 0);
        // A filter's picture has the size of its input, here the 4 x 3 pattern.
        ASSERT_EQ(p.size(), 12u);
        EXPECT_EQ(std::count(p.begin(), p.end(), 0u), 12);
    }
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_NE(gMessages[0].find("/shows/broken.fs"), std::string::npos) << gMessages[0];
    EXPECT_NE(gMessages[0].find("undefinedThing"), std::string::npos) << gMessages[0];
    // The driver's log counts the lines of the file: the error is on line 3.
    EXPECT_NE(gMessages[0].find("3"), std::string::npos) << gMessages[0];

    Ref<CompositionRenderer> generator =
        Make(Shader("{}", "void main() { gl_FragColor = nothing; }\n"), "/shows/gen.fs");
    // Paints the target white first. Render asks for the same size and so binds this target again
    // without clearing it; the zeros found afterwards must come from the failed shader's render.
    Target(4, 4);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint32_t> p = Render(*generator, 0);
    EXPECT_EQ(std::count(p.begin(), p.end(), 0u), 16);
    // One message for each of the two broken shaders.
    EXPECT_EQ(gMessages.size(), 2u);
}

// A value of the port's type that differs from its default.
Value Changed(const plat::Dictionary& a) {
    // The port's attributes decide the value. Anything not matched below is treated as a number
    // and needs a min and a max.
    const std::string type = a["type"].StringValue();
    const Value& d = a["default"];
    if (type == "boolean") return Value(!d.ToBool());
    if (type == "color") return Value(plat::Color{0.9f, 0.1f, 0.3f, 1.0f});
    // Takes the next menu item and wraps at the end: with three items, default 2 becomes 0. The
    // menu must not be empty, and needs two items for the result to differ.
    if (type == "index")
        return Value(static_cast<uint32_t>((d.ToIndex() + 1) % a["menuItems"].ArrayValue().size()));
    if (type == "structure") {
        plat::ValueArray levels;
        // Falls from 1 to 1/64, the reverse of the rising ramp the test below feeds to such ports,
        // so the two differ.
        for (int i = 0; i < 64; ++i) levels.emplace_back(1.0 - i / 64.0);
        return Value(levels);
    }
    double lo = a["min"].ToNumber(), hi = a["max"].ToNumber();
    // A point 37% of the way up the range, 3.7 for 0 to 10. A default at exactly that point would
    // not be changed.
    return Value(lo + 0.37 * (hi - lo));
}

// Renders every shipped shader once as a baseline and once more for each non-image input with that
// input changed. An input that leaves the picture as it was fails the test.
TEST_F(IsfRenderTest, EveryShippedCompositionRendersAndFollowsEachInput) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(ISF_SHIPPED))
        if (e.path().extension() == ".fs") files.push_back(e.path());
    // Directory iteration has no defined order; sorting makes runs and their failures come in the
    // same order.
    std::sort(files.begin(), files.end());
    // Without a lower bound, an empty folder would pass with nothing tested.
    ASSERT_GE(files.size(), 12u);
    plat::ValueArray ramp;
    for (int i = 0; i < 64; ++i) ramp.emplace_back(i / 64.0);
    // The second picture has red and blue exchanged, so a transition has two different images to
    // work between.
    Ref<plat::BufferImage> a = Picture(64, 48), b = Picture(64, 48, true);
    for (const std::string& f : files) {
        std::string error;
        Ref<Composition> c = Composition::CreateFromFile(f, plat::NodeClassRegistry::Shared(), &error);
        ASSERT_TRUE(c) << f << ": " << error;
        EXPECT_FALSE(c->Attributes()["description"].StringValue().empty()) << f;
        // Builds a new renderer for each picture, so buffers and inputs of one run cannot affect
        // the next. The results of setting the images are dropped, since not every shader has all
        // three.
        auto render = [&](const std::string& key, const Value& value) {
            Ref<CompositionRenderer> r = Make(c.get());
            (void)r->SetInputValue(plat::kProtocolInputImage, Value(a.get()));
            (void)r->SetInputValue(plat::kProtocolInputSourceImage, Value(a.get()));
            (void)r->SetInputValue(plat::kProtocolInputDestinationImage, Value(b.get()));
            // Ports of type structure take a list of levels and get the rising ramp, in the
            // baseline as well.
            for (const std::string& k : c->InputKeys()) {
                if ((*c->PortAttributes(k))["type"].StringValue() == "structure")
                    (void)r->SetInputValue(k, Value(ramp));
            }
            // Set after the ramps, so a changed structure input replaces its ramp. An empty key
            // means the baseline.
            if (!key.empty()) {
                EXPECT_TRUE(r->SetInputValue(key, value)) << f << " " << key;
            }
            std::vector<uint32_t> p;
            // Three frames let persistent buffers and time steps take effect; the last picture is
            // the one returned.
            for (double t : {0.4, 0.45, 0.5}) p = Render(*r, t, 64, 48);
            return p;
        };
        std::vector<uint32_t> base = render("", Value());
        ASSERT_EQ(base.size(), 64u * 48u) << f;
        // More than 384 of the 3072 pixels must have some colour. The mask leaves alpha out, so
        // opaque black does not count.
        EXPECT_GT(std::count_if(base.begin(), base.end(), [](uint32_t p) { return (p & 0x00FFFFFFu) != 0; }),
                  64 * 48 / 8)
            << f;
        for (const std::string& key : c->InputKeys()) {
            const plat::Dictionary& attributes = *c->PortAttributes(key);
            // Images are already supplied to every run, and Changed has no value for them.
            if (attributes["type"].StringValue() == "image") continue;
            // One differing pixel is enough. Both runs use the same times and the same other
            // inputs, so the difference is put down to this key.
            EXPECT_NE(render(key, Changed(attributes)), base) << f << ": " << key;
        }
    }
    EXPECT_TRUE(gMessages.empty()) << gMessages[0];
}

}  // namespace
}  // namespace composertest
