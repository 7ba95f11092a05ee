/*
 * Renders small node graphs offscreen and checks the pixels, output values and GL state they
 * leave. Most tests build a graph, make a renderer for it, create a render target, set the
 * published inputs, call RenderAtTime, and then read back the target or an output image. The
 * target has to be made in the context that is current for drawing and stay bound until the last
 * read. Pixels are 32-bit values with alpha in the top byte, then red, green and blue. ReadPixel
 * counts rows from the bottom, BufferPixel from the top.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Composer/BufferImage.h"
#include "Platform/Composer/BuiltinNodeClasses.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Composer/CompositionRenderer.h"
#include "Platform/Composer/GLTextureImage.h"
#include "Platform/Composer/ImageConversion.h"
#include "Platform/GL/GLContext.h"
#include "Platform/GL/GLObjectCounts.h"
#include "Platform/GL/GLShareGroup.h"
#include "Platform/Video/GLTextureCache.h"
#include "Platform/Video/PixelBuffer.h"
#include "tests/support/gl/GLFixture.h"
#include "tests/support/gl/GraphBuilder.h"
#include "tests/support/gl/RendererTestSupport.h"

namespace composertest {
namespace {

using plat::BufferImage;
using plat::Color;
using plat::Composition;
using plat::CompositionRenderer;
using plat::GLContext;
using plat::GLTextureImage;
using plat::Image;
using plat::Value;

// gl_FragCoord lies at pixel centres, so column x of a target 64 wide gets red (x + 0.5) / 64.
// Blue repeats every second because only the fraction of the time is used.
constexpr char kGradient[] = R"(
uniform float time;
uniform vec2 resolution;
void main() { gl_FragColor = vec4(gl_FragCoord.xy / resolution, fract(time), 1.0); }
)";

constexpr char kInvert[] = R"(
uniform sampler2D image;
void main() {
    vec4 c = texture2D(image, gl_TexCoord[0].st);
    gl_FragColor = vec4(c.a - c.rgb, c.a);
}
)";

// Rounds the way a colour is stored in 8 bits: 0.5 / 64 times 255 is 1.99 and gives 2, where
// cutting off would give 1.
uint8_t Channel(double unit) {
    return static_cast<uint8_t>(std::lround(unit * 255.0));
}

class CompositionRendererTest : public testsupport::GLTest {
protected:
    // Gives null when the graph does not build, so callers assert on the result before using it.
    // Without a context the fixture's own is taken. The reference to the composition held here
    // ends with the call.
    Ref<CompositionRenderer> MakeRenderer(const GraphBuilder& graph, GLContext* context = nullptr) {
        Ref<Composition> composition(graph.Build());
        if (!composition) return nullptr;
        if (!context) context = Context();
        return Ref<CompositionRenderer>(CompositionRenderer::Create(
            context, context->PixelFormat(), plat::ColorSpace::kSRGB, composition.get()));
    }

    // A filter graph: its result is a published output image, not something drawn into the target,
    // so tests read it with OutputValue or OutputValueOfType.
    static GraphBuilder InvertFilter() {
        GraphBuilder g;
        g.Node("invert", plat::kNodeClassImageShader, ShaderState(kInvert, {{"image", "image"}}))
            .PublishInput(plat::kProtocolInputImage, "invert", "image")
            .PublishOutput(plat::kProtocolOutputImage, "invert", "image");
        return g;
    }

    // The image as CPU pixels, top row first.
    static void ExpectInvertedPattern(const Image* image) {
        // A failed ASSERT leaves only this helper, not the test that called it. The size checks
        // come first because the loop below reads pixels by the pattern's size.
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->Width(), kPatternWidth);
        ASSERT_EQ(image->Height(), kPatternHeight);
        const BufferImage* pixels = plat::BufferForImage(*image);
        ASSERT_NE(pixels, nullptr);
        for (uint32_t y = 0; y < kPatternHeight; ++y)
            for (uint32_t x = 0; x < kPatternWidth; ++x)
                EXPECT_TRUE(PixelNear(BufferPixel(*pixels, x, y), Inverted(PatternPixel(x, y))))
                    << "at " << x << ", " << y;
    }
};

TEST_F(CompositionRendererTest, TimeDependentGradientIntoRectangleTarget) {
    GraphBuilder g;
    g.Node("gradient", plat::kNodeClassGLSL, ShaderState(kGradient));
    auto renderer = MakeRenderer(g);
    ASSERT_TRUE(renderer);
    EXPECT_TRUE(renderer->IsTimeDependent());
    RenderTarget target = MakeRenderTarget(GL_TEXTURE_RECTANGLE, 64, 32);

    struct Probe {
        int32_t x, y;
    };
    // The four corners and one inner point, so a flipped, shifted or wrongly scaled gradient fails
    // at one of them.
    const Probe probes[] = {{0, 0}, {63, 0}, {0, 31}, {17, 9}, {63, 31}};
    for (double time : {0.25, 1.5}) {
        ASSERT_TRUE(renderer->RenderAtTime(time));
        for (const Probe& p : probes) {
            // For the point 17, 9 at time 0.25, red is 17.5 / 64 or 70, green is 9.5 / 32 or 76
            // and blue is 64, which makes 0xFF464C40. At time 1.5 the whole second drops out and
            // blue is 128.
            uint32_t want = 0xFF000000u | uint32_t{Channel((p.x + 0.5) / 64)} << 16 |
                            uint32_t{Channel((p.y + 0.5) / 32)} << 8 | Channel(std::fmod(time, 1.0));
            EXPECT_TRUE(PixelNear(ReadPixel(p.x, p.y), want)) << p.x << ", " << p.y << " at " << time;
        }
        // A graph that depends on time wants another render even right after one.
        EXPECT_TRUE(renderer->NeedsRender());
    }
    DeleteRenderTarget(target);
}

TEST_F(CompositionRendererTest, StillCompositionNeedsRenderOnlyAfterAnInputChange) {
    GraphBuilder g;
    g.Node("fill", plat::kNodeClassGLSL,
           ShaderState("uniform vec4 tint; void main() { gl_FragColor = tint; }", {{"tint", "color"}}))
        .PublishInput("Tint", "fill", "tint");
    auto renderer = MakeRenderer(g);
    ASSERT_TRUE(renderer);
    EXPECT_FALSE(renderer->IsTimeDependent());
    EXPECT_FALSE(renderer->GetComposition()->IsTimeDependent());
    RenderTarget target = MakeRenderTarget(GL_TEXTURE_2D, 8, 8);
    // Nothing has been rendered yet, so a first render is due although no input was set.
    EXPECT_TRUE(renderer->NeedsRender());
    ASSERT_TRUE(renderer->RenderAtTime(0));
    EXPECT_FALSE(renderer->NeedsRender());
    // Reads the current value and sets it again: the call succeeds, yet it must not ask for a new
    // render.
    EXPECT_TRUE(renderer->SetInputValue("Tint", Value(renderer->InputValue("Tint"))));
    EXPECT_FALSE(renderer->NeedsRender()) << "the same value is no change";
    EXPECT_TRUE(renderer->SetInputValue("Tint", Value(Color{0, 1, 0, 1})));
    EXPECT_TRUE(renderer->NeedsRender());
    ASSERT_TRUE(renderer->RenderAtTime(0));
    EXPECT_EQ(ReadPixel(3, 3), 0xFF00FF00u);
    // A value that cannot become a colour and a key that was never published are both refused by
    // the return value.
    EXPECT_FALSE(renderer->SetInputValue("Tint", Value("not a colour")));
    EXPECT_FALSE(renderer->SetInputValue("Missing", Value(1.0)));
    DeleteRenderTarget(target);
}

// A structure input feeds a float array uniform: numbers of an array or, in order, of a
// dictionary; missing and unreadable entries 0; at most 64 elements.
TEST_F(CompositionRendererTest, StructureInputsFillFloatArrayUniforms) {
    GraphBuilder g;
    g.Node("bars", plat::kNodeClassGLSL,
           ShaderState("uniform float v[3]; uniform float w[100];"
                       "void main() { gl_FragColor = vec4(v[0], v[1], v[2] + w[63] * 0.25 + w[64], 1.0); }",
                       {{"v", "structure"}, {"w", "structure"}}))
        .PublishInput("V", "bars", "v")
        .PublishInput("W", "bars", "w");
    auto renderer = MakeRenderer(g);
    ASSERT_TRUE(renderer);
    RenderTarget target = MakeRenderTarget(GL_TEXTURE_2D, 4, 4);
    // The keys are deliberately not in alphabetical order. In the order they were set they give 1,
    // 0, 0.5 and the pixel 0xFFFF0080; sorted by key they would give 0, 0.5, 1.
    plat::Dictionary ordered;
    ordered.Set("z", Value(1.0));
    ordered.Set("a", Value(0.0));
    ordered.Set("m", Value(0.5));
    struct Case {
        const char* name;
        Value value;
        uint32_t expected;
    } cases[] = {
        {"short array", Value(plat::ValueArray{Value(0.5), Value(1.0)}), 0xFF80FF00u},
        {"dictionary in order", Value(ordered), 0xFFFF0080u},
        {"texts and nothing", Value(plat::ValueArray{Value("0.25"), Value(), Value(std::nan(""))}),
         0xFF400000u},
        {"long array", Value(plat::ValueArray(10, Value(1.0))), 0xFFFFFFFFu},
    };
    // The cases share one renderer, and a GL uniform keeps its value between draws. The dictionary
    // case leaves 0.5 in the third element, so the case after it would show blue 0x80 if its NaN
    // were skipped and not written as 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(renderer->SetInputValue("V", c.value));
        ASSERT_TRUE(renderer->RenderAtTime(0));
        EXPECT_TRUE(PixelNear(ReadPixel(1, 1), c.expected));
    }
    // Past 64 elements nothing is set: w[63] counts, w[64] stays 0.
    ASSERT_TRUE(renderer->SetInputValue("V", Value(plat::ValueArray{Value(0.0), Value(0.0), Value(0.0)})));
    // All 100 entries are 1. Element 63 adds 0.25 to blue, which is 0x40; if element 64 were set
    // too, blue would reach 1.25 and be clamped to 0xFF.
    ASSERT_TRUE(renderer->SetInputValue("W", Value(plat::ValueArray(100, Value(1.0)))));
    ASSERT_TRUE(renderer->RenderAtTime(0));
    EXPECT_TRUE(PixelNear(ReadPixel(1, 1), 0xFF000040u));
    DeleteRenderTarget(target);
}

TEST_F(CompositionRendererTest, ConsumersDrawInFileOrderAfterWhatTheyNeed) {
    plat::Dictionary green;
    plat::Dictionary values;
    values.Set("color", Value(Color{0, 1, 0, 1}));
    green.Set(plat::kNodeInputValues, Value(values));
    plat::Dictionary stretch;
    plat::Dictionary mode;
    mode.Set("mode", Value(1));
    stretch.Set(plat::kNodeInputValues, Value(mode));
    struct Case {
        std::vector<const char*> order;
        uint32_t pixel;
    };
    // The later of the two drawing nodes wins the pixel: the red image drawn over the clear, or
    // the green clear over the image. The shader comes last in both lists, yet it has to run
    // before the draw node that needs its image.
    const Case cases[] = {{{"clear", "draw", "shade"}, 0xFFFF0000u},
                          {{"draw", "clear", "shade"}, 0xFF00FF00u}};
    for (const Case& c : cases) {
        GraphBuilder g;
        for (const char* key : c.order) {
            if (std::string(key) == "clear") g.Node(key, plat::kNodeClassClear, green);
            if (std::string(key) == "draw") g.Node(key, plat::kNodeClassImageDraw, stretch);
            if (std::string(key) == "shade")
                g.Node(key, plat::kNodeClassImageShader,
                       ShaderState("void main() { gl_FragColor = vec4(1, 0, 0, 1); }"));
        }
        // Connected only after the loop, when both nodes exist whatever their order in the list.
        g.Connect("shade", "image", "draw", "image");
        auto renderer = MakeRenderer(g);
        ASSERT_TRUE(renderer);
        RenderTarget target = MakeRenderTarget(GL_TEXTURE_2D, 4, 4);
        ASSERT_TRUE(renderer->RenderAtTime(0));
        EXPECT_EQ(ReadPixel(2, 2), c.pixel) << c.order[0];
        DeleteRenderTarget(target);
    }
}

TEST_F(CompositionRendererTest, LongChainsReachPublishedOutputs) {
    GraphBuilder g;
    // The output depends on the input through 4000 nodes, so a renderer that called itself once
    // per node would go that deep on the stack.
    constexpr int kLength = 4000;
    for (int i = 0; i < kLength; ++i) {
        g.Node("s" + std::to_string(i), plat::kNodeClassSplitter);
        if (i > 0) g.Connect("s" + std::to_string(i - 1), "output", "s" + std::to_string(i), "input");
    }
    g.PublishInput("In", "s0", "input").PublishOutput("Out", "s" + std::to_string(kLength - 1), "output");
    auto renderer = MakeRenderer(g);
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->SetInputValue("In", Value(2.5)));
    ASSERT_TRUE(renderer->RenderAtTime(0));
    EXPECT_EQ(renderer->OutputValue("Out").NumberValue(), 2.5);
    Value out;
    // The output holds a number, and asking for it as an image must fail and not hand back
    // something converted.
    EXPECT_FALSE(renderer->OutputValueOfType("Out", plat::OutputType::Image, out));
}

TEST_F(CompositionRendererTest, RenderLeavesTheCallersStateAndContext) {
    GraphBuilder g;
    g.Node("gradient", plat::kNodeClassGLSL, ShaderState(kGradient));
    auto renderer = MakeRenderer(g);
    ASSERT_TRUE(renderer);
    RenderTarget target = MakeRenderTarget(GL_TEXTURE_2D, 16, 16);
    // The drawing covers only columns and rows 4 to 11 of the 16 by 16 target, which the two pixel
    // reads at the end rely on.
    glViewport(4, 4, 8, 8);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);

    // Rendered from another context of the group: that one is current again afterwards.
    Ref<GLContext> other(GLContext::Create(Context()->PixelFormat(), Context()));
    // The renderer belongs to the fixture's context while this other one is current, so
    // RenderAtTime has to switch over and then switch back.
    ASSERT_TRUE(other && other->MakeCurrent());
    ASSERT_TRUE(renderer->RenderAtTime(0.5));
    EXPECT_EQ(GLContext::Current(), other.get());
    ASSERT_TRUE(Context()->MakeCurrent());
    // Checked before the state is read, so an error seen here comes from the rendering or the
    // setup and not from the queries below.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    GLint value = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(static_cast<GLuint>(value), texture);
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    // No program was in use before the render, so the shader's own program must not stay bound.
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), target.framebuffer);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    glGetIntegerv(GL_BLEND_DST_RGB, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 4);
    EXPECT_EQ(viewport[2], 8);
    // Only the viewport was drawn.
    EXPECT_EQ(ReadPixel(1, 1), 0u);
    // Inside the viewport the gradient is opaque and has blue from time 0.5, so the pixel cannot
    // be 0.
    EXPECT_NE(ReadPixel(6, 6), 0u);
    glDeleteTextures(1, &texture);
    DeleteRenderTarget(target);
}

TEST_F(CompositionRendererTest, InvertFilterWithEveryInputKind) {
    auto renderer = MakeRenderer(InvertFilter());
    ASSERT_TRUE(renderer);
    Ref<BufferImage> pattern(PatternBuffer());

    // A 2D texture rendered the GL way: row 0 at the bottom.
    GLuint plain = 0;
    {
        std::vector<uint32_t> rows;
        // The rows are added bottom one first, as GL takes the first uploaded row for the lowest.
        // The loop tests y before lowering it, so an unsigned y counts down to 0 and stops; a
        // height of 4 would give 3, 2, 1, 0.
        for (uint32_t y = kPatternHeight; y-- > 0;)
            for (uint32_t x = 0; x < kPatternWidth; ++x) rows.push_back(PatternPixel(x, y));
        glGenTextures(1, &plain);
        glBindTexture(GL_TEXTURE_2D, plain);
        // The default minifying filter needs mipmaps. With level 0 alone the texture would be
        // incomplete and would not sample as the pattern.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        // This format and type read each 32-bit value with alpha in the top byte, the same layout
        // PatternPixel has, whatever the machine's byte order.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kPatternWidth, kPatternHeight, 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    Ref<GLTextureImage> texture(GLTextureImage::Create(
        Context()->ShareGroup(), {plain, GL_TEXTURE_2D, kPatternWidth, kPatternHeight, false}));

    // A flipped rectangle texture from the video texture cache, over a pixel buffer (top row first),
    // and the same pixel buffer as a CPU image.
    Ref<plat::PixelBuffer> pixels(PatternPixelBuffer());
    ASSERT_TRUE(pixels);
    Ref<plat::GLTextureCache> cache(plat::GLTextureCache::Create(Context(), Context()->PixelFormat()));
    Ref<plat::GLTexture> videoTexture(cache->CreateTexture(pixels.get()));
    Ref<GLTextureImage> flipped(
        GLTextureImage::CreateFromTexture(videoTexture.get(), kPatternWidth, kPatternHeight));
    // If the image were not flipped, the last case would only repeat the plain texture case and
    // the turning over of rows would go untested.
    ASSERT_TRUE(flipped && flipped->IsFlipped());
    Ref<BufferImage> cpu(BufferImage::CreateFromPixelBuffer(pixels.get()));

    struct Case {
        const char* name;
        const Image* image;
    };
    const Case cases[] = {{"buffer", pattern.get()},
                          {"pixel buffer", cpu.get()},
                          {"texture", texture.get()},
                          {"flipped rectangle texture", flipped.get()}};
    RenderTarget target = MakeRenderTarget(GL_TEXTURE_2D, 8, 8);
    // One renderer takes all the kinds in turn, so changing from one kind of image to the next is
    // tested too. Each must give the same inverted pattern, top row first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(renderer->SetInputValue(plat::kProtocolInputImage, Value(c.image)));
        ASSERT_TRUE(renderer->RenderAtTime(0));
        Value out;
        ASSERT_TRUE(renderer->OutputValueOfType(plat::kProtocolOutputImage, plat::OutputType::Image, out));
        ExpectInvertedPattern(out.ImageValue());
    }
    // Back to no image: no output.
    ASSERT_TRUE(renderer->SetInputValue(plat::kProtocolInputImage, Value()));
    DeleteRenderTarget(target);
}

TEST_F(CompositionRendererTest, OutputImageFeedsARendererInAnotherContextOfTheGroup) {
    auto producer = MakeRenderer(InvertFilter());
    ASSERT_TRUE(producer);
    Ref<BufferImage> pattern(PatternBuffer());
    ASSERT_TRUE(producer->SetInputValue(plat::kProtocolInputImage, Value(pattern.get())));
    ASSERT_TRUE(producer->RenderAtTime(0));
    Value image = producer->OutputValue(plat::kProtocolOutputImage);
    ASSERT_EQ(image.Kind(), plat::ValueKind::Image);
    // The result must still be a texture, so that the second renderer gets it through the share
    // group and not by way of CPU pixels.
    ASSERT_EQ(image.ImageValue()->Kind(), plat::ImageKind::Texture);

    Ref<GLContext> other(GLContext::Create(Context()->PixelFormat(), Context()));
    ASSERT_TRUE(other && other->MakeCurrent());
    GraphBuilder g;
    g.Node("draw", plat::kNodeClassImageDraw)
        .PublishInput("Image", "draw", "image")
        .PublishInput("Mode", "draw", "mode");
    auto consumer = MakeRenderer(g, other.get());
    ASSERT_TRUE(consumer);
    // Made while the other context is current: framebuffer objects are not shared within a group,
    // although textures are.
    RenderTarget target = MakeRenderTarget(GL_TEXTURE_2D, kPatternWidth, kPatternHeight);
    ASSERT_TRUE(consumer->SetInputValue("Image", image));
    ASSERT_TRUE(consumer->SetInputValue("Mode", Value(1)));
    ASSERT_TRUE(consumer->RenderAtTime(0));
    // Row y of the pattern is read at height - 1 - y, because the target's rows count from the
    // bottom.
    for (uint32_t y = 0; y < kPatternHeight; ++y)
        for (uint32_t x = 0; x < kPatternWidth; ++x)
            EXPECT_TRUE(
                PixelNear(ReadPixel(static_cast<int32_t>(x), static_cast<int32_t>(kPatternHeight - 1 - y)),
                          Inverted(PatternPixel(x, y))));
    DeleteRenderTarget(target);
    // The renderer is let go while its own context is current. After that the fixture's context is
    // made current again for whatever the fixture does next.
    consumer.reset();
    ASSERT_TRUE(Context()->MakeCurrent());
}

// A new CPU image every render (a playing movie) uploads into a texture the renderer's pool
// takes back when the image goes: after the first frames no GL object is made.
TEST_F(CompositionRendererTest, NewCpuImagesEveryRenderReuseTexturesBySize) {
    GraphBuilder g;
    g.Node("draw", plat::kNodeClassImageDraw)
        .PublishInput("Image", "draw", "image")
        .PublishInput("Mode", "draw", "mode");
    auto renderer = MakeRenderer(g);
    ASSERT_TRUE(renderer);
    RenderTarget target = MakeRenderTarget(GL_TEXTURE_2D, 6, 4);
    ASSERT_TRUE(renderer->SetInputValue("Mode", Value(1)));
    uint64_t before = 0;
    for (uint32_t frame = 0; frame < 12; ++frame) {
        // The first four frames may still make textures and other objects. From here to the end,
        // eight more renders must add nothing to the count.
        if (frame == 4) before = plat::GLCreated().Total();
        // Red rises by 20 a frame, from 0 to 220. The comparison below allows a difference of 2,
        // so a reused texture that still held the last frame's pixels would be noticed.
        const uint32_t pixel = 0xFF000000u | (frame * 20u) << 16;
        plat::Ref<BufferImage> image = BufferImage::Create(6, 4);
        for (uint32_t i = 0; i < 24; ++i) std::memcpy(image->MutableData() + 4 * i, &pixel, 4);
        ASSERT_TRUE(renderer->SetInputValue("Image", Value(image.get())));
        image = nullptr;  // the renderer holds the only reference
        ASSERT_TRUE(renderer->RenderAtTime(frame * 0.04));
        EXPECT_TRUE(PixelNear(ReadPixel(3, 2), pixel, 2)) << frame;
    }
    EXPECT_EQ(plat::GLCreated().Total(), before);
    DeleteRenderTarget(target);
}

TEST_F(CompositionRendererTest, CrossfadeMixesByProgress) {
    GraphBuilder g;
    g.Node("fade", plat::kNodeClassCrossfade)
        .PublishInput("Source", "fade", "source")
        .PublishInput("Destination", "fade", "destination")
        .PublishInput("Progress", "fade", "progress")
        .PublishOutput("Image", "fade", "image");
    auto renderer = MakeRenderer(g);
    ASSERT_TRUE(renderer);
    // A 6 by 4 image of one colour, hence the 24 pixels.
    auto solid = [](uint32_t pixel) {
        plat::Ref<BufferImage> image = BufferImage::Create(6, 4);
        for (uint32_t i = 0; i < 24; ++i) std::memcpy(image->MutableData() + 4 * i, &pixel, 4);
        return image;
    };
    Ref<BufferImage> source(solid(0xFFC86400u)), destination(solid(0xFF0028F0u));
    ASSERT_TRUE(renderer->SetInputValue("Source", Value(source.get())));
    ASSERT_TRUE(renderer->SetInputValue("Destination", Value(destination.get())));
    ASSERT_TRUE(renderer->SetInputValue("Progress", Value(0.25)));
    RenderTarget target = MakeRenderTarget(GL_TEXTURE_2D, 8, 8);
    ASSERT_TRUE(renderer->RenderAtTime(0));
    const Image* out = renderer->OutputValue("Image").ImageValue();
    ASSERT_NE(out, nullptr);
    const BufferImage* pixels = plat::BufferForImage(*out);
    ASSERT_NE(pixels, nullptr);
    // 0.75 x (200, 100, 0) + 0.25 x (0, 40, 240)
    EXPECT_TRUE(PixelNear(BufferPixel(*pixels, 0, 0), 0xFF96553Cu));
    // The far corner must match as well. The sums are 150, 85 and 60, or 0x96, 0x55 and 0x3C, with
    // alpha staying full because both images are opaque.
    EXPECT_TRUE(PixelNear(BufferPixel(*pixels, 5, 3), 0xFF96553Cu));
    DeleteRenderTarget(target);
}

TEST_F(CompositionRendererTest, HostDrawUsesTheHostContextsStatePremultiplied) {
    GraphBuilder g;
    g.Node("host", plat::kNodeClassHostDraw).PublishInput("Image", "host", "image");
    auto renderer = MakeRenderer(g);
    ASSERT_TRUE(renderer);
    plat::Ref<BufferImage> opaque = BufferImage::Create(2, 2);
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t p = 0xFFC86432u;
        std::memcpy(opaque->MutableData() + 4 * i, &p, 4);
    }
    ASSERT_TRUE(renderer->SetInputValue("Image", Value(opaque.get())));
    opaque = nullptr;

    // The host: another context of the group with its own target, vertex array, blending and colour.
    Ref<GLContext> host(GLContext::Create(Context()->PixelFormat(), Context()));
    ASSERT_TRUE(host && host->MakeCurrent());
    RenderTarget target = MakeRenderTarget(GL_TEXTURE_2D, 4, 4);
    // Static because glVertexPointer stores only the address, and the corners are read later, when
    // the node draws during RenderAtTime.
    static const float quad[8] = {-1, -1, -1, 1, 1, -1, 1, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Half opacity in premultiplied form: the colour is scaled along with alpha, which fits the
    // GL_ONE source factor set above.
    glColor4f(0.5f, 0.5f, 0.5f, 0.5f);

    // Without the key nothing is drawn.
    ASSERT_TRUE(renderer->RenderAtTime(0));
    EXPECT_EQ(GLContext::Current(), host.get());
    EXPECT_EQ(ReadPixel(1, 1), 0u);

    // The context is passed as a bare pointer, so it has to stay alive for as long as renders may
    // use it.
    renderer->UserInfo().Set(plat::kUserInfoHostContext, Value::FromPointer(host.get()));
    ASSERT_TRUE(renderer->RenderAtTime(0));
    EXPECT_EQ(GLContext::Current(), host.get());
    // The image's 0xFFC86432 times 0.5 gives 100, 50 and 25 with alpha 128, which is 0x80643219.
    // It lands on an empty target, so blending adds nothing to it.
    EXPECT_TRUE(PixelNear(ReadPixel(0, 0), 0x80643219u));
    EXPECT_TRUE(PixelNear(ReadPixel(3, 3), 0x80643219u));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    float colour[4];
    // The host's current colour must come through the draw unchanged, as must the two switches
    // checked above.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[3], 0.5f);
    // Deleted before the switch back, because the framebuffer belongs to the host's context.
    DeleteRenderTarget(target);
    ASSERT_TRUE(Context()->MakeCurrent());
}

TEST_F(CompositionRendererTest, SnapshotCopiesTheBoundFramebuffer) {
    GraphBuilder g;
    g.Node("gradient", plat::kNodeClassGLSL, ShaderState(kGradient));
    auto renderer = MakeRenderer(g);
    RenderTarget target = MakeRenderTarget(GL_TEXTURE_2D, 8, 4);
    ASSERT_TRUE(renderer->RenderAtTime(0.5));
    // Its image is stored as the framebuffer is: a plain copy, no shader (a software driver would
    // compile one for the first snapshot of a show).
    GLuint query = 0;
    glGenQueries(1, &query);
    // The query counts fragment shader runs for everything drawn until it ends, so only the
    // snapshot call stands between begin and end.
    glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
    Ref<Image> snapshot(renderer->CreateSnapshotImage());
    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    GLuint64 invocations = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &invocations);
    glDeleteQueries(1, &query);
    EXPECT_EQ(invocations, 0u);
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->Width(), 8u);
    const BufferImage* pixels = plat::BufferForImage(*snapshot);
    ASSERT_NE(pixels, nullptr);
    // Top row first in the buffer; GL rows count from the bottom.
    EXPECT_EQ(BufferPixel(*pixels, 2, 0), ReadPixel(2, 3));
    // With 4 rows, buffer row y matches GL row 3 - y, so the bottom right corner of the image is
    // row 0 of the framebuffer.
    EXPECT_EQ(BufferPixel(*pixels, 7, 3), ReadPixel(7, 0));
    DeleteRenderTarget(target);
}

TEST_F(CompositionRendererTest, ImagesReleasedOnAnotherThreadAreDeletedInTheGroupLater) {
    auto renderer = MakeRenderer(InvertFilter());
    Ref<BufferImage> pattern(PatternBuffer());
    ASSERT_TRUE(renderer->SetInputValue(plat::kProtocolInputImage, Value(pattern.get())));
    RenderTarget target = MakeRenderTarget(GL_TEXTURE_2D, 8, 8);
    ASSERT_TRUE(renderer->RenderAtTime(0));
    const Image* out = renderer->OutputValue(plat::kProtocolOutputImage).ImageValue();
    ASSERT_NE(out, nullptr);
    // The pointer was taken from a temporary Value, so without this reference nothing would hold
    // the image once the renderer is gone.
    out->Retain();
    // A derived rectangle copy is kept with the image and goes with it.
    plat::TextureView rect;
    ASSERT_TRUE(plat::TextureForImage(*out, GL_TEXTURE_RECTANGLE, true, rect));
    // Read now because the image itself will no longer exist when the name is checked at the end.
    GLuint name = static_cast<const GLTextureImage*>(out)->Name();
    // Dropped before the pending deletes are counted, so that what the renderer gives up itself
    // does not get into the difference.
    renderer.reset();
    EXPECT_TRUE(glIsTexture(name));

    plat::GLShareGroup* group = Context()->ShareGroup();
    size_t before = group->PendingDeletes();
    // The new thread has no current GL context and cannot delete textures itself, so their names
    // have to be queued. Joining makes sure the release is over before the queue is read.
    std::thread([out] { out->Release(); }).join();
    // Two names are waiting: the image's own texture and the rectangle copy derived from it.
    EXPECT_EQ(group->PendingDeletes(), before + 2);
    // Runs with the fixture's context current, so the queued names can be deleted here; the checks
    // below find both textures gone.
    group->Collect();
    EXPECT_EQ(group->PendingDeletes(), 0u);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_FALSE(glIsTexture(rect.name));
    DeleteRenderTarget(target);
}

}  // namespace
}  // namespace composertest
