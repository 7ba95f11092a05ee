/*
 * Renders the composition fill.qtz at time 0 into an 8 by 8 texture and compares pixels with the
 * colour it is known to paint.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "Platform/Composer/Composition.h"
#include "Platform/Composer/CompositionRenderer.h"
#include "Platform/GL/GLContext.h"
#include "tests/support/gl/GLFixture.h"
#include "tests/support/gl/RendererTestSupport.h"

namespace {

using composertest::Ref;

class ShowCompositions : public testsupport::GLTest {};

// The fixture's first layer fills the output with a known colour.
TEST_F(ShowCompositions, FillPaintsItsColour) {
    const std::string path = std::string(ORBILUME_FIXTURE_DIR) + "/fill.qtz";
    Ref<plat::Composition> composition(plat::Composition::CreateFromFile(path));
    // Stops here on a failed load, as the renderer is built from the raw pointer.
    ASSERT_TRUE(composition);
    Ref<plat::CompositionRenderer> renderer(plat::CompositionRenderer::Create(
        Context(), Context()->PixelFormat(), plat::ColorSpace::kSRGB, composition.get()));
    ASSERT_TRUE(renderer);
    composertest::RenderTarget target = composertest::MakeRenderTarget(GL_TEXTURE_2D, 8, 8);
    ASSERT_TRUE(renderer->RenderAtTime(0));
    // Samples the diagonal at both ends and near the middle, so a partial fill is noticed; the
    // comparison leaves room for rounding.
    for (int32_t p : {0, 3, 7}) EXPECT_TRUE(composertest::PixelNear(ReadPixel(p, p), 0xFFFF8040u)) << p;
    composertest::DeleteRenderTarget(target);
}

}  // namespace
