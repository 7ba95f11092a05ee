/*
 * Runs the Melquor patch inside a composition and checks what it publishes: the image and the
 * array of line offsets. SetUp() builds the composition from the plug-in folder registry and makes
 * a renderer for it. A test sets inputs by their published names, calls Render(), then looks at
 * the pixels or at Lines(), which reads the state left by the latest render. Inputs keep their
 * values between renders, so a later step sets just the one it changes.
 */
#include <gtest/gtest.h>

#include "Platform/Composer/BufferImage.h"
#include "Platform/Composer/BuiltinNodeClasses.h"
#include "Platform/Composer/CompositionRenderer.h"
#include "Platform/Composer/ImageConversion.h"
#include "Platform/GL/GLContext.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fixtures/PlugInFolder.h"
#include "tests/support/gl/GLFixture.h"
#include "tests/support/gl/GraphBuilder.h"
#include "tests/support/gl/RendererTestSupport.h"

namespace composertest {
namespace {

using plat::Value;

// Runs during static initialisation, before a test can lay out text; SetUp() asserts the result.
const bool kMelquorGLFontsPinned = testsupport::PinFontsToDejaVu();

// The patch inside a composition: its ports as the runtime drives them.
class MelquorGLTest : public testsupport::GLTest {
protected:
    // The base class goes first, because the renderer needs its GL context.
    void SetUp() override {
        GLTest::SetUp();
        ASSERT_TRUE(kMelquorGLFontsPinned);
        GraphBuilder g = PatchGraph("Melquor",
                                    {{"String", "inputString"},
                                     {"Size", "inputSize"},
                                     {"Line", "inputLine"},
                                     {"Color", "inputColor"}},
                                    {{"Image", "outputImage"}, {"Lines", "outputLines"}});
        fComposition = g.Build(testsupport::PlugInFolderRegistry());
        ASSERT_TRUE(fComposition);
        fRenderer = plat::CompositionRenderer::Create(Context(), Context()->PixelFormat(),
                                                      plat::ColorSpace::kSRGB, fComposition.get());
        ASSERT_TRUE(fRenderer);
    }
    // The renderer was given a plain pointer to the composition, so it is released first, and both
    // go before the base class takes down the GL fixture.
    void TearDown() override {
        fRenderer.reset();
        fComposition.reset();
        GLTest::TearDown();
    }
    // Each call moves the time on by 0.04, so no two renders share a time. The result is null when
    // the patch gives no image. The pointer is not owned by the caller and is fetched anew after
    // each render whose pixels are checked.
    const plat::BufferImage* Render() {
        EXPECT_TRUE(fRenderer->RenderAtTime(fTime += 0.04));
        const plat::Image* image = fRenderer->OutputValue("Image").ImageValue();
        return image ? plat::BufferForImage(*image) : nullptr;
    }
    std::vector<double> Lines() {
        std::vector<double> out;
        for (const Value& v : fRenderer->OutputValue("Lines").ArrayValue()) out.push_back(v.NumberValue());
        return out;
    }
    // Opaque enough pixels whose strongest channel is the given one (0 blue, 1 green, 2 red).
    static int Dominant(const plat::BufferImage& image, int channel) {
        int n = 0;
        for (uint32_t y = 0; y < image.Height(); ++y)
            for (uint32_t x = 0; x < image.Width(); ++x) {
                const uint8_t* p = image.Row(y) + size_t(x) * 4;
                // The modulo picks the other two colour bytes: for channel 2 they are 0 and 1. A
                // BGRA pixel of 0, 0, 200, 255 thus counts as red, while faint glyph edges drop
                // out through the alpha test.
                if (p[3] > 128 && p[channel] > 100 && p[(channel + 1) % 3] < 60 && p[(channel + 2) % 3] < 60)
                    ++n;
            }
        return n;
    }

    Ref<plat::Composition> fComposition;
    Ref<plat::CompositionRenderer> fRenderer;
    double fTime = 0;
};

TEST_F(MelquorGLTest, StringAndColourReachTheImageAndTheLineOffsets) {
    ASSERT_TRUE(fRenderer->SetInputValue("String", Value("Top\nBottom")));
    ASSERT_TRUE(fRenderer->SetInputValue("Size", Value(24.0)));
    ASSERT_TRUE(fRenderer->SetInputValue("Color", Value(plat::Color{1, 0, 0, 1})));
    const plat::BufferImage* out = Render();
    ASSERT_NE(out, nullptr);
    EXPECT_GT(out->Height(), 40u);
    EXPECT_GT(Dominant(*out, 2), 20);
    EXPECT_EQ(Dominant(*out, 0), 0);
    std::vector<double> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], 0);
    // The first offset is 0, so the second one is the distance between the two lines before the
    // Line input is set; the doubled spacing is measured against it.
    const double single = lines[1];
    EXPECT_GT(single, 20);

    // The colour alone changes: the same layout in blue.
    ASSERT_TRUE(fRenderer->SetInputValue("Color", Value(plat::Color{0, 0, 1, 1})));
    out = Render();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Dominant(*out, 2), 0);
    EXPECT_GT(Dominant(*out, 0), 20);

    // Double spacing moves the second line down; a factor past 100 is held at 100.
    ASSERT_TRUE(fRenderer->SetInputValue("Line", Value(2.0)));
    Render();
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_GT(Lines()[1], single * 1.5);
    // 1000 and then 100 must give exactly the same offset, which shows the limit without knowing
    // the line height.
    ASSERT_TRUE(fRenderer->SetInputValue("Line", Value(1000.0)));
    Render();
    const double held = Lines()[1];
    ASSERT_TRUE(fRenderer->SetInputValue("Line", Value(100.0)));
    Render();
    EXPECT_EQ(Lines()[1], held);
}

TEST_F(MelquorGLTest, EmptyStringGivesNoLinesAndATransparentPixel) {
    ASSERT_TRUE(fRenderer->SetInputValue("String", Value("")));
    const plat::BufferImage* out = Render();
    EXPECT_TRUE(Lines().empty());
    // No image at all is accepted as well; if there is one, it must be a single pixel with zero
    // alpha.
    if (out) {
        EXPECT_EQ(out->Width(), 1u);
        EXPECT_EQ(out->Row(0)[3], 0);
    }
}

}  // namespace
}  // namespace composertest
