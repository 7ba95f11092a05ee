/*
 * Renders small compositions through real OpenGL and checks when a renderer draws, what it draws
 * and how pictures move on. Inputs are set first, RenderAtTime then fills the target or the output
 * images, and the result is passed to another renderer with PassImage or drawn into a caller's
 * framebuffer with DrawOutput. An empty output key means the target itself; a named key means a
 * published image output. Pixels are read back as 0xAARRGGBB, with y counted from the bottom.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/CoreData/CStrArray.h"
#include "Orbilume/CSources/QCx/MQcComposition_.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "Platform/Composer/BuiltinNodeClasses.h"
#include "Platform/Composer/CompositionRenderer.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/gl/GraphBuilder.h"
#include "tests/support/gl/OpenGLFixture.h"
#include "tests/support/gl/QcTestSupport.h"

using composertest::GraphBuilder;
using composertest::ShaderState;
using plat::Ref;
using namespace qctest;

namespace {

class RendererTest : public QcGLTest {};

// A consumer filling the target with its "Color" input; not time dependent.
Ref<MQcComposition_> FillComposition() {
    GraphBuilder g;
    // The shader node draws straight into the target, so the tests read or pass this composition's
    // picture under the empty key.
    g.Node("f", plat::kNodeClassGLSL,
           ShaderState("uniform vec4 color; void main() { gl_FragColor = color; }", {{"color", "color"}}))
        .PublishInput("Color", "f", "color");
    return Compo(g);
}

// Draws its "Image" input over the whole target.
Ref<MQcComposition_> ImageComposition() {
    GraphBuilder g;
    // Dividing gl_FragCoord by the resolution gives texture coordinates from 0 to 1 across the
    // target, so the image is stretched to fill it whatever the two sizes are.
    g.Node("d", plat::kNodeClassGLSL,
           ShaderState("uniform sampler2D image; uniform vec2 resolution;"
                       "void main() { gl_FragColor = texture2D(image, gl_FragCoord.xy / resolution); }",
                       {{"image", "image"}}))
        .PublishInput("Image", "d", "image");
    return Compo(g);
}

// No consumer: its output "Out" is an image of its "Color".
Ref<MQcComposition_> FillImageComposition() {
    GraphBuilder g;
    // The colour fill makes an image but nothing draws it, so the result can be had only through
    // the key "Out".
    g.Node("c", plat::kNodeClassColorFill)
        .PublishInput("Color", "c", "color")
        .PublishOutput("Out", "c", "image");
    return Compo(g);
}

TEST_F(RendererTest, StaticCompositionRendersOnceThenOnlyAfterAChange) {
    Ref<MQcRenderer_> r = MQcRenderer_::CreatePrivate(FillComposition().get(), 64, 32, true);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->IsPrivate());
    EXPECT_TRUE(r->Target()->depthWanted());
    EXPECT_TRUE(r->RenderAtTime(0));
    // RenderAtTime answers whether it drew. A new time alone is no reason to draw when nothing in
    // the composition depends on time.
    EXPECT_FALSE(r->RenderAtTime(1));
    r->SetColor("Color", 0, 1, 0, 1);
    EXPECT_TRUE(r->RenderAtTime(2));
    // Green with full alpha: (0, 1, 0, 1) reads as FF for alpha, 00, FF, 00.
    EXPECT_EQ(TargetPixel(*r, 10, 10), 0xFF00FF00u);
    EXPECT_FALSE(r->RenderAtTime(3));
    r->SetSize(64, 32);  // unchanged
    EXPECT_FALSE(r->RenderAtTime(4));
    // A real change of size needs a render even though no input has changed; the next call then
    // has nothing to do.
    r->SetSize(32, 16);
    EXPECT_EQ(r->TargetWidth(), 32u);
    EXPECT_TRUE(r->RenderAtTime(5));
    EXPECT_FALSE(r->RenderAtTime(6));

    float rgba[4] = {};
    EXPECT_TRUE(r->GetInputColor("Color", rgba));
    EXPECT_FLOAT_EQ(rgba[1], 1);
}

TEST_F(RendererTest, TimeDependentCompositionRendersEveryTime) {
    GraphBuilder g;
    g.Node("t", plat::kNodeClassGLSL,
           ShaderState("uniform float time; void main() { gl_FragColor = vec4(time); }"));
    Ref<MQcRenderer_> r = MQcRenderer_::CreatePrivate(Compo(g).get(), 8, 8, false);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->Target()->depthWanted());
    EXPECT_TRUE(r->RenderAtTime(0));
    EXPECT_TRUE(r->RenderAtTime(1));
    // After ClearTimed one more render takes place, at time 2, and from then on the composition
    // behaves as a static one: time 3 draws nothing.
    r->ClearTimed();
    EXPECT_TRUE(r->RenderAtTime(2));
    EXPECT_FALSE(r->RenderAtTime(3));
}

TEST_F(RendererTest, SizesGLRefusesGiveNoRenderer) {
    // A width of 1,048,576 pixels is beyond what GL accepts for a target, so creation answers
    // null; so do a missing composition and a missing shared target below.
    EXPECT_FALSE(MQcRenderer_::CreatePrivate(FillComposition().get(), 1u << 20, 4, false));
    EXPECT_FALSE(MQcRenderer_::CreatePrivate(nullptr, 8, 8, false));
    EXPECT_FALSE(MQcRenderer_::CreateShared(FillComposition().get(), nullptr));
}

TEST_F(RendererTest, PassingWithoutForceHappensOncePerRender) {
    Ref<MQcRenderer_> source = MQcRenderer_::CreatePrivate(FillComposition().get(), 64, 32, false);
    Ref<MQcRenderer_> dest = MQcRenderer_::CreatePrivate(ImageComposition().get(), 64, 32, false);
    ASSERT_TRUE(source && dest);
    EXPECT_FALSE(MQcRenderer_::PassImage(dest.get(), "Image", source.get(), "", false));  // nothing rendered
    source->SetColor("Color", 1, 0, 0, 1);
    ASSERT_TRUE(source->RenderAtTime(0));
    // Each render leaves one pass pending. This call uses it up, so the next unforced one answers
    // false, while a forced pass goes through without a new render.
    EXPECT_TRUE(MQcRenderer_::PassImage(dest.get(), "Image", source.get(), "", false));
    EXPECT_FALSE(MQcRenderer_::PassImage(dest.get(), "Image", source.get(), "", false));
    EXPECT_TRUE(MQcRenderer_::PassImage(dest.get(), "Image", source.get(), "", true));
    ASSERT_TRUE(dest->RenderAtTime(0));
    EXPECT_EQ(TargetPixel(*dest, 5, 5), 0xFFFF0000u);

    // With none the input goes back to what it held when the renderer was made: no image.
    dest->SetImage("Image", nullptr);
    EXPECT_TRUE(dest->Runtime()->InputValue("Image").IsNull());
    // Removing the image counts as a change of input, so this static composition draws again.
    ASSERT_TRUE(dest->RenderAtTime(1));
    EXPECT_EQ(TargetPixel(*dest, 5, 5), 0xFF000000u);  // an unconnected sampler reads black

    // A named image output passes the same way.
    Ref<MQcRenderer_> fill = MQcRenderer_::CreatePrivate(FillImageComposition().get(), 64, 32, false);
    ASSERT_TRUE(fill);
    fill->SetColor("Color", 0, 0, 1, 1);
    ASSERT_TRUE(fill->RenderAtTime(0));
    EXPECT_TRUE(MQcRenderer_::PassImage(dest.get(), "Image", fill.get(), "Out", false));
    // The unforced PassImage above has already taken the pending pass, so none is left to take
    // here.
    EXPECT_FALSE(fill->TakeNeedPass());
    ASSERT_TRUE(dest->RenderAtTime(2));
    EXPECT_EQ(TargetPixel(*dest, 5, 5), 0xFF0000FFu);
}

TEST_F(RendererTest, MarkNeedPassRendersAgainOnlyOnTheSharedTarget) {
    COpenGLFBOTarget* shared = new COpenGLFBOTarget(64, 32, nullptr);
    Ref<MQcRenderer_> onShared = MQcRenderer_::CreateShared(FillComposition().get(), shared);
    // Gives up the test's own reference. The target is still used below, so it has to be kept
    // alive by the renderer that was made on it.
    shared->Release();
    ASSERT_TRUE(onShared);
    EXPECT_NE(shared->drawingSlot(), nullptr);
    EXPECT_FALSE(onShared->IsPrivate());
    ASSERT_TRUE(onShared->RenderAtTime(0));
    EXPECT_TRUE(onShared->TakeNeedPass());
    // TakeNeedPass reads the flag and clears it, so a second call after the same render answers
    // false.
    EXPECT_FALSE(onShared->TakeNeedPass());
    onShared->MarkNeedPass();
    // Others can draw into a shared target, so its old picture cannot be counted on for another
    // pass and a new render is asked for. The private target below still holds its own picture:
    // marking it sets only the pending pass.
    EXPECT_TRUE(onShared->NeedsRender());
    EXPECT_TRUE(onShared->TakeNeedPass());

    Ref<MQcRenderer_> priv = MQcRenderer_::CreatePrivate(FillComposition().get(), 8, 8, false);
    ASSERT_TRUE(priv && priv->RenderAtTime(0));
    priv->MarkNeedPass();
    EXPECT_FALSE(priv->NeedsRender());
    EXPECT_TRUE(priv->TakeNeedPass());
}

// Draws the renderer's output at the opacity over transparent black into a 64x32 target, blended
// premultiplied; answers the pixels at the points.
std::vector<uint32_t> DrawOutputAt(MQcRenderer_* r, const LString& key, float opacity,
                                   const std::vector<std::pair<int, int>>& points) {
    COpenGLFBOTarget* dest = new COpenGLFBOTarget(64, 32, nullptr);
    std::vector<uint32_t> pixels;
    {
        // The target's context must be current for the GL calls in this block, including the
        // reading of the pixels at its end.
        COpenGLScope_Cca scope(dest->context());
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, dest->fbo());
        glViewport(0, 0, 64, 32);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        // The source colour is expected to be multiplied by its alpha already, so it is added
        // unscaled. Over transparent black the result is exactly what DrawOutput emitted, which
        // lets the tests see the premultiplied values.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // Four corners of clip space in triangle strip order. DrawOutput takes its vertices from
        // the caller's vertex array, so the pointer must be set and the array enabled before the
        // call, and the quad must live until it returns.
        const float quad[8] = {-1, -1, -1, 1, 1, -1, 1, 1};
        glVertexPointer(2, GL_FLOAT, 0, quad);
        glEnableClientState(GL_VERTEX_ARRAY);
        MQcRenderer_::DrawOutput(r, dest->context(), key, opacity);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_BLEND);
        glFinish();
        // Reads from the framebuffer that is bound, so this has to come before the unbinding
        // below.
        for (const auto& [x, y] : points) pixels.push_back(BoundPixel(x, y));
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    dest->Release();
    return pixels;
}

uint32_t DrawHalf(MQcRenderer_* r, const LString& key) {
    return DrawOutputAt(r, key, 0.5f, {{20, 10}})[0];
}

TEST_F(RendererTest, DrawOutputPremultipliesByTheOpacityOnBothPaths) {
    Ref<MQcRenderer_> target = MQcRenderer_::CreatePrivate(FillComposition().get(), 64, 32, false);
    ASSERT_TRUE(target);
    target->SetColor("Color", 1, 0.5f, 0, 1);
    ASSERT_TRUE(target->RenderAtTime(0));
    // Half of (1, 0.5, 0, 1) is alpha 0.5, red 0.5, green 0.25 and blue 0, that is 80 80 40 00.
    // The tolerance of 2 allows for rounding to bytes.
    EXPECT_TRUE(PixelNear(DrawHalf(target.get(), ""), 0x80804000u, 2));

    COpenGLFBOTarget* shared = new COpenGLFBOTarget(64, 32, nullptr);
    Ref<MQcRenderer_> image = MQcRenderer_::CreateShared(FillImageComposition().get(), shared);
    shared->Release();
    ASSERT_TRUE(image);
    image->SetColor("Color", 1, 0.5f, 0, 1);
    ASSERT_TRUE(image->RenderAtTime(0));
    // The same colour through a named image output has to give the same pixel as through the
    // target.
    EXPECT_TRUE(PixelNear(DrawHalf(image.get(), "Out"), 0x80804000u, 2));
    // A private target gets its drawing renderer on first use.
    Ref<MQcRenderer_> imagePriv = MQcRenderer_::CreatePrivate(FillImageComposition().get(), 64, 32, false);
    imagePriv->SetColor("Color", 0, 0, 1, 1);
    ASSERT_TRUE(imagePriv->RenderAtTime(0));
    EXPECT_TRUE(PixelNear(DrawHalf(imagePriv.get(), "Out"), 0x80000080u, 2));
}

// No consumer: its output "Out" is an image, of the viewport's size unless "Width" and "Height" are
// given, red left of x 32 and green below y 16 (GL's bottom-up rows): four quadrants at 64 x 32.
Ref<MQcComposition_> QuadrantImageComposition() {
    GraphBuilder g;
    // The thresholds are in the image's own pixels. At 64 x 32 they give four colours, but an
    // image of 32 x 16 lies wholly left of 32 and below 16, so all of it is yellow.
    g.Node("q", plat::kNodeClassImageShader,
           ShaderState("void main() { gl_FragColor = vec4(gl_FragCoord.x < 32.0 ? 1.0 : 0.0,"
                       " gl_FragCoord.y < 16.0 ? 1.0 : 0.0, 0.0, 1.0); }"))
        .PublishInput("Width", "q", "width")
        .PublishInput("Height", "q", "height")
        .PublishOutput("Out", "q", "image");
    return Compo(g);
}

// A filter's output image drawn into the mix: one of the target's size is copied into the target
// and drawn as a target is (the same draw as the layers'), upright; another size is still drawn
// stretched over the quad.
TEST_F(RendererTest, OutputImageOfTheTargetsSizeIsDrawnThroughTheTarget) {
    struct Case {
        const char* name;
        uint32_t width, height;
        // Whether the output image is expected in the renderer's own target after the draw.
        bool intoTarget;
        std::vector<uint32_t> drawn;  // at (10, 5), (50, 5), (10, 25), (50, 25)
    };
    const uint32_t yellow = 0xFFFFFF00u;
    // Lower left is red plus green, so yellow; lower right is green, upper left red and upper
    // right opaque black. An image that came out upside down would swap yellow with red. The
    // second case stretches an all-yellow image over the quad, so its four points agree.
    for (const Case& c : {Case{"target's size", 0, 0, true, {yellow, 0xFF00FF00u, 0xFFFF0000u, 0xFF000000u}},
                          Case{"smaller, stretched", 32, 16, false, {yellow, yellow, yellow, yellow}}}) {
        SCOPED_TRACE(c.name);
        COpenGLFBOTarget* shared = new COpenGLFBOTarget(64, 32, nullptr);
        Ref<MQcRenderer_> r = MQcRenderer_::CreateShared(QuadrantImageComposition().get(), shared);
        shared->Release();
        ASSERT_TRUE(r);
        // Zero for width and height leaves the image at the viewport's size, which here is that of
        // the 64 x 32 target.
        r->SetNumber("Width", static_cast<float>(c.width));
        r->SetNumber("Height", static_cast<float>(c.height));
        ASSERT_TRUE(r->RenderAtTime(0));
        const std::vector<uint32_t> drawn =
            DrawOutputAt(r.get(), "Out", 1.0f, {{10, 5}, {50, 5}, {10, 25}, {50, 25}});
        EXPECT_EQ(drawn, c.drawn);
        // The target is read after the draw, since drawing is what copies the image into it. Two
        // opposite corners are tested together, so a target of one colour cannot pass for the
        // copied quadrants.
        EXPECT_EQ(TargetPixel(*r, 10, 5) == yellow && TargetPixel(*r, 50, 25) == 0xFF000000u, c.intoTarget);
    }
}

// Renderers drawing with the GL context their caller draws the mix with (an offscreen partner):
// rendering and passing an image leave the caller's framebuffer and viewport, so the layer's draw
// that follows lands in the mix.
TEST_F(RendererTest, RenderingWithTheCallersContextKeepsItsFramebufferAndViewport) {
    COpenGLFBOTarget* mix = new COpenGLFBOTarget(64, 32, nullptr);
    // The last argument makes the renderer's target use the mix's GL context instead of one of its
    // own, so state left changed by a render would reach the caller.
    Ref<MQcRenderer_> fill =
        MQcRenderer_::CreatePrivate(FillComposition().get(), 16, 8, false, &mix->context());
    Ref<MQcRenderer_> image =
        MQcRenderer_::CreatePrivate(ImageComposition().get(), 16, 8, false, &mix->context());
    ASSERT_TRUE(fill && image);
    ASSERT_EQ(fill->Target()->context().glcontext(), mix->context().glcontext());
    fill->SetColor("Color", 0, 1, 0, 1);
    uint32_t pixel = 0;
    {
        COpenGLScope_Cca scope(mix->context());
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, mix->fbo());
        // An offset viewport that matches neither the mix's 64 x 32 nor the renderers' 16 x 8, so
        // resetting it to either full size would be noticed.
        glViewport(2, 3, 60, 28);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // Asks GL itself for the current binding and viewport, so it must be called while the
        // scope keeps the mix's context current. The step's name shows which call disturbed them.
        const auto expectMix = [&](const char* step) {
            GLint binding = 0, viewport[4] = {0, 0, 0, 0};
            glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
            glGetIntegerv(GL_VIEWPORT, viewport);
            EXPECT_EQ(static_cast<uint32_t>(binding), mix->fbo()) << step;
            EXPECT_EQ((std::vector<GLint>(viewport, viewport + 4)), (std::vector<GLint>{2, 3, 60, 28}))
                << step;
        };
        ASSERT_TRUE(fill->RenderAtTime(0));
        expectMix("render");
        // The pass is forced, so it takes place whether or not one is pending.
        EXPECT_TRUE(MQcRenderer_::PassImage(image.get(), "Image", fill.get(), "", true));
        expectMix("pass");
        const float quad[8] = {-1, -1, -1, 1, 1, -1, 1, 1};
        glVertexPointer(2, GL_FLOAT, 0, quad);
        glEnableClientState(GL_VERTEX_ARRAY);
        MQcRenderer_::DrawOutput(fill.get(), mix->context(), "", 1.0f);
        glDisableClientState(GL_VERTEX_ARRAY);
        glFinish();
        // The point lies inside the viewport, which covers x 2 to 61 and y 3 to 30. The mix was
        // cleared to transparent black, so green here can only come from the draw above.
        pixel = BoundPixel(30, 15);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    EXPECT_EQ(pixel, 0xFF00FF00u);
    EXPECT_EQ(TargetPixel(*fill, 5, 5), 0xFF00FF00u);
    // Both renderers are let go before the mix, because their targets work in its context.
    fill = nullptr;
    image = nullptr;
    mix->Release();
}

TEST_F(RendererTest, InputColourComesOnlyFromColourValues) {
    GraphBuilder g;
    g.Node("s", plat::kNodeClassSplitter).PublishInput("Number", "s", "input");
    plat::Dictionary text;
    text.Set(plat::kSplitterStateType, plat::Value("string"));
    g.Node("t", plat::kNodeClassSplitter, text).PublishInput("Text", "t", "input");
    g.Node("c", plat::kNodeClassColorFill).PublishInput("Color", "c", "color");
    Ref<MQcRenderer_> r = MQcRenderer_::CreatePrivate(Compo(g).get(), 8, 8, false);
    ASSERT_TRUE(r);
    r->SetNumber("Number", 0.75f);
    // The text looks like a hexadecimal colour on purpose: GetInputColor must not parse it.
    r->SetString("Text", "ff0000");
    for (const char* key : {"Number", "Text", "Missing"}) {
        // Distinct starting values show that a failed read leaves the caller's array as it was.
        float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        EXPECT_FALSE(r->GetInputColor(key, rgba)) << key;
        EXPECT_FLOAT_EQ(rgba[0], 0.1f) << key;
        EXPECT_FLOAT_EQ(rgba[3], 0.4f) << key;
    }
    float rgba[4] = {};
    r->SetColor("Color", 0.25f, 0.5f, 0.75f, 1);
    EXPECT_TRUE(r->GetInputColor("Color", rgba));
    EXPECT_FLOAT_EQ(rgba[2], 0.75f);
    EXPECT_FLOAT_EQ(r->GetInputFloat("Number"), 0.75f);
    // Reading as an unsigned integer cuts off the fraction, so 0.75 gives 0.
    EXPECT_EQ(r->GetInputUInt("Number"), 0u);
    EXPECT_EQ(r->GetInputString("Text"), "ff0000");
}

TEST_F(RendererTest, OutputsReadAsNumbersTextsColoursAndLists) {
    GraphBuilder g;
    g.Node("n", plat::kNodeClassSplitter).PublishInput("In", "n", "input").PublishOutput("N", "n", "output");
    g.Node("c", plat::kNodeClassColorCompose).PublishOutput("C", "c", "color");
    Ref<MQcRenderer_> r = MQcRenderer_::CreatePrivate(Compo(g).get(), 8, 8, false);
    ASSERT_TRUE(r);
    r->SetNumber("In", 2.75f);
    // Outputs are read only after a render, which carries the input's value through the splitter
    // to "N".
    ASSERT_TRUE(r->RenderAtTime(0));
    // The text form drops the fraction, as the unsigned form does: 2.75 reads as "2" and 2, while
    // the float keeps 2.75.
    EXPECT_EQ(r->GetOutputString("N"), "2");
    EXPECT_FLOAT_EQ(r->GetOutputFloat("N"), 2.75f);
    EXPECT_EQ(r->GetOutputUInt("N"), 2u);
    float rgba[4] = {};
    EXPECT_TRUE(r->GetOutputColor("C", rgba));
    EXPECT_FALSE(r->GetOutputColor("Nope", rgba));
    CStrArray list;
    EXPECT_FALSE(r->GetOutputStrings("N", list));  // a number is no list
    EXPECT_EQ(list.Count(), 0u);
}

void CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    // Streams the whole buffer in one go; both files are opened as binary so that the module's
    // bytes arrive unchanged.
    out << in.rdbuf();
}

TEST_F(RendererTest, PlugInFolderLoadsAndItsPatchRenders) {
    testsupport::TempDir folder;
    // The module goes into a folder of its own, because LoadPlugIn is given a folder and not a
    // file.
    CopyFile(TEST_PLUGIN_MODULE, folder.File("invert.so"));
    EXPECT_FALSE(MQcRenderer_::LoadPlugIn(folder.File("missing")));
    // Loading comes before the graph is built, since the graph names the patch "TestInvert", which
    // the module provides.
    ASSERT_TRUE(MQcRenderer_::LoadPlugIn(folder.Path()));

    plat::Dictionary state;
    state.Set(plat::kPlugInStatePatch, plat::Value("TestInvert"));
    GraphBuilder g;
    // The filled image runs through the plug-in to the drawing node, which is the consumer that
    // puts it into the target. Without that last node TargetPixel would have nothing to read.
    g.Node("fill", plat::kNodeClassColorFill)
        .Node("invert", plat::kNodeClassPlugIn, state)
        .Node("draw", plat::kNodeClassImageDraw)
        .Connect("fill", "image", "invert", "inputImage")
        .Connect("invert", "outputBuffer", "draw", "image")
        .PublishInput("Color", "fill", "color");
    Ref<MQcRenderer_> r = MQcRenderer_::CreatePrivate(Compo(g).get(), 64, 32, false);
    ASSERT_TRUE(r);
    r->SetColor("Color", 1, 0, 0, 1);
    ASSERT_TRUE(r->RenderAtTime(0));
    // Inverting red (1, 0, 0) gives cyan (0, 1, 1) with alpha still full, hence FF 00 FF FF. A
    // difference of 1 is allowed for rounding.
    EXPECT_TRUE(PixelNear(TargetPixel(*r, 32, 16), 0xFF00FFFFu, 1));
}

}  // namespace
