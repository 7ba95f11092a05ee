/*
 * Connects the graph builder and the GL fixture to the MQc classes: it loads built graphs as
 * MQcComposition_ objects, reads pixels from a renderer's target and compares them with a
 * tolerance.
 */
#include "tests/support/gl/QcTestSupport.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>

#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "tests/support/gl/GraphBuilder.h"

namespace qctest {

void QcGLTest::SetUp() {
    OpenGLTest::SetUp();
    // Set before the test body runs, so renderers made there find the folder already in place.
    MQcRenderer_::SetInternalFolder(std::string(SHARED_SUPPORT_DIR) + "/privatecompo");
}

plat::Ref<MQcComposition_> Compo(const composertest::GraphBuilder& builder) {
    plat::Ref<plat::Composition> c = builder.Build();
    // The local reference keeps the loaded composition alive during the call; Build has already
    // reported a failed load.
    return plat::Adopt(MQcComposition_::FromComposition(c.get()));
}

uint32_t BoundPixel(int32_t x, int32_t y) {
    uint32_t pixel = 0;
    glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &pixel);
    return pixel;
}

uint32_t TargetPixel(MQcRenderer_& renderer, int32_t x, int32_t y) {
    COpenGLFBOTarget* target = renderer.Target();
    // Framebuffer names belong to a context, so the target's own context must be current before
    // its fbo is bound.
    COpenGLScope_Cca scope(target->context());
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target->fbo());
    const uint32_t pixel = BoundPixel(x, y);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return pixel;
}

testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, int tolerance) {
    // The shifts 0, 8, 16 and 24 visit blue, green, red and alpha. With tolerance 1, 0xFF800000
    // against 0xFF7E0000 fails because red differs by 2.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF),
                  e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "%08X, expected %08X", actual, expected);
            return testing::AssertionFailure() << text;
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace qctest
