/*
 * Checks GL contexts, pixel formats and offscreen surfaces on a software renderer. The fixture
 * supplies a current context, and some tests create a second one in its share group and switch
 * between the two. Which context is current is state of the thread, so a test that changes it must
 * make the fixture's context current again before it ends. Drawing is checked by clearing to a
 * colour and reading back a pixel as 0xAARRGGBB.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <thread>

#include "Platform/GL/GLContext.h"
#include "Platform/GL/GLPixelFormat.h"
#include "Platform/GL/GLSurface.h"
#include "tests/support/gl/GLFixture.h"

namespace {

using testsupport::GLTest;

class GLContextTest : public GLTest {};

TEST_F(GLContextTest, CompatibilityContextOnSoftwareRenderer) {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // glGetString gives null when no context is current, so this also guards the string built from
    // it below.
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::string(version).find("Compatibility"), std::string::npos) << version;
    // Fixed-function state exists only in the compatibility profile.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLContextTest, CurrentContextIsPerThread) {
    EXPECT_EQ(plat::GLContext::Current(), Context());
    // Starting from a non-null pointer shows that the new thread really stored null. The join
    // makes the result ready to read.
    plat::GLContext* seen = Context();
    std::thread([&] { seen = plat::GLContext::Current(); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_TRUE(plat::GLContext::ClearCurrent());
    EXPECT_EQ(plat::GLContext::Current(), nullptr);
    EXPECT_TRUE(Context()->MakeCurrent());
}

TEST_F(GLContextTest, PixelFormatAnswers) {
    struct Case {
        plat::GLPixelFormatAttributes asked;
        int32_t minDepth;
        int32_t sampleBuffers;
        int32_t samples;
    };
    // Asking for one sample gives no multisampling, hence 0 buffers and 0 samples, while 2 or 4
    // give one buffer with that many. Depth is a minimum, except that asking for 0 must give none.
    const Case cases[] = {
        {{0, 0, false}, 0, 0, 0}, {{24, 0, false}, 24, 0, 0}, {{16, 1, true}, 16, 0, 0},
        {{0, 2, false}, 0, 1, 2}, {{24, 4, true}, 24, 1, 4},
    };
    for (const Case& c : cases) {
        plat::Ref<plat::GLPixelFormat> format = plat::GLPixelFormat::Create(c.asked);
        ASSERT_NE(format, nullptr);
        if (c.minDepth == 0) {
            EXPECT_EQ(format->DepthBits(), 0);
        } else {
            EXPECT_GE(format->DepthBits(), c.minDepth);
        }
        EXPECT_EQ(format->SampleBuffers(), c.sampleBuffers);
        EXPECT_EQ(format->Samples(), c.samples);
        EXPECT_EQ(format->DoubleBuffer(), c.asked.doubleBuffer);
        format = nullptr;
    }
}

// Textures and EXT framebuffer objects made in one context are usable in another of its share group.
TEST_F(GLContextTest, ShareGroupSharesTexturesAndFramebuffers) {
    plat::Ref<plat::GLContext> other = plat::GLContext::Create(Context()->PixelFormat(), Context());
    ASSERT_NE(other, nullptr);
    GLuint texture = 0;
    GLuint fbo = MakeBoundFramebuffer(8, 8, &texture);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    // Commands may still be queued in this context. Finishing them before the switch makes the
    // texture and framebuffer complete for the other context.
    glFinish();

    ASSERT_TRUE(other->MakeCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
    EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Opaque blue: alpha and blue are 0xFF, red and green are 0.
    EXPECT_EQ(ReadPixel(3, 3), 0xFF0000FFu);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glFinish();

    ASSERT_TRUE(Context()->MakeCurrent());
    // The framebuffer is bound again here because bindings belong to a context, while the object
    // and its pixels are shared. The blue drawn by the other context must now be readable.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
    EXPECT_EQ(ReadPixel(0, 0), 0xFF0000FFu);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(1, &fbo);
    glDeleteTextures(1, &texture);
    other = nullptr;
}

TEST_F(GLContextTest, OffscreenSurfaceDrawsResizesAndSwaps) {
    plat::Ref<plat::GLPixelFormat> format = plat::GLPixelFormat::Create({0, 0, true});
    ASSERT_NE(format, nullptr);
    plat::Ref<plat::GLContext> context = plat::GLContext::Create(format.get(), Context());
    ASSERT_NE(context, nullptr);
    plat::OffscreenGLWindowHost host;
    plat::Ref<plat::GLSurface> surface = host.CreateGLSurface(format.get(), 32, 16);
    ASSERT_NE(surface, nullptr);
    // The interval is set before there is a surface, and the check after the resize shows that it
    // was kept.
    EXPECT_TRUE(context->SetSwapInterval(1));
    ASSERT_TRUE(context->SetSurface(surface.get()));
    ASSERT_TRUE(context->MakeCurrent());

    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // This is the last pixel of a 32 by 16 surface, so the clear reached the far corner.
    EXPECT_EQ(ReadPixel(31, 15), 0xFFFF0000u);
    EXPECT_TRUE(context->Swap());

    // The resize happens while the context is current and must leave it current.
    ASSERT_TRUE(surface->Resize(64, 40));
    EXPECT_EQ(plat::GLContext::Current(), context);
    glViewport(0, 0, 64, 40);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Pixel (63, 39) lies outside the old 32 by 16 area, so reading green there shows that the
    // surface really grew.
    EXPECT_EQ(ReadPixel(63, 39), 0xFF00FF00u);
    EXPECT_EQ(context->SwapInterval(), 1);

    EXPECT_TRUE(context->SetSurface(nullptr));
    EXPECT_EQ(context->Surface(), nullptr);
    // Without a surface there is nothing to present, yet the swap still reports success.
    EXPECT_TRUE(context->Swap());
    surface = nullptr;
    context = nullptr;
    format = nullptr;
    EXPECT_EQ(plat::GLContext::Current(), nullptr);  // destroying the current context cleared it
    ASSERT_TRUE(Context()->MakeCurrent());
}

TEST(GLSurfaceTest, RefusesBadSizes) {
    // This test does not use the fixture, so it selects the software renderer itself before
    // creating a pixel format.
    testsupport::UseSoftwareGL();
    plat::Ref<plat::GLPixelFormat> format = plat::GLPixelFormat::Create({});
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(plat::GLSurface::CreateOffscreen(format.get(), 0, 10), nullptr);
    EXPECT_EQ(plat::GLSurface::CreateOffscreen(format.get(), 10, -1), nullptr);
    EXPECT_EQ(plat::GLSurface::CreateOffscreen(nullptr, 10, 10), nullptr);
    // A width of 1 << 20 is 1048576 pixels. A size that is positive but too large must also give
    // null.
    EXPECT_EQ(plat::GLSurface::CreateOffscreen(format.get(), 1 << 20, 10), nullptr);
    format = nullptr;
}

}  // namespace
