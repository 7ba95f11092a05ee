/*
 * Runs the off-screen render targets on a live GL context and judges them mostly by pixels read
 * back afterwards. The tests paint two flat bands or a small depth scene, then look at single
 * pixels, through ReadTexture for GL textures and through Image for pixel buffers. The two differ
 * in row order: GL row 0 is the bottom, while a pixel buffer starts with the top row. Reuse and
 * refused sizes are checked by comparing texture and pool pointers before and after a call.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Common/OpenGL/CGLTexTarget.h"
#include "Common/OpenGL/COffscreenFBO.h"
#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/OpenGL/CPixBufTarget.h"
#include "Platform/Video/GLTextureCache.h"
#include "Platform/Video/PixelBuffer.h"
#include "tests/support/gl/OpenGLFixture.h"

namespace {

// Laid out as 0xAARRGGBB, the order in which PaintBands takes a colour apart. Alpha is FF because
// the clears write alpha 1.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

class RenderTargetTest : public OpenGLTest {
protected:
    // The pixel buffer behind a texture, rows top first.
    static std::vector<uint32_t> Image(plat::GLTexture* texture) {
        plat::PixelBuffer* buffer = texture->Image();
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(buffer->Lock(plat::kPixelBufferLockReadOnly));
        for (int32_t y = 0; y < buffer->Height(); ++y) {
            for (int32_t x = 0; x < buffer->Width(); ++x) {
                uint32_t value;
                // Rows are found by BytesPerRow, which may be more than 4 * Width() because of
                // padding. The memcpy reads four bytes without relying on their alignment.
                std::memcpy(&value, buffer->BaseAddress() + buffer->BytesPerRow() * y + 4 * x, 4);
                pixels.push_back(value);
            }
        }
        buffer->Unlock(plat::kPixelBufferLockReadOnly);
        return pixels;
    }

    // Clears to `bottom` and fills the GL rows from `fromRow` up with `top`.
    static void PaintBands(int32_t width, int32_t height, int32_t fromRow, uint32_t bottom, uint32_t top) {
        auto clear = [](uint32_t argb) {
            // The alpha byte of the argument is ignored: kGreen, 0xFF00FF00, gives (0, 1, 0) and a
            // fixed alpha of 1.
            glClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                         (argb & 0xFF) / 255.0f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        };
        clear(bottom);
        // glClear ignores the viewport but obeys the scissor box, so this is what keeps the second
        // clear off the lower rows. With height 4 and fromRow 3 the box is one row high, the
        // topmost.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, fromRow, width, height - fromRow);
        clear(top);
        // Scissoring is context state. Left on, it would cut down later clears in the same
        // context.
        glDisable(GL_SCISSOR_TEST);
    }
};

TEST_F(RenderTargetTest, FBOTargetReadsBackAndResizesOnlyOnChange) {
    const SOpenGLOp op{24, 0, 0};
    auto* target = new COpenGLFBOTarget(8, 4, &op);
    ASSERT_TRUE(target->context().valid());
    ASSERT_NE(target->texture(), nullptr);
    EXPECT_TRUE(target->depthWanted());
    EXPECT_EQ(target->depthFormat(), static_cast<uint32_t>(GL_DEPTH_STENCIL_EXT));
    COpenGLTexture* texture = target->texture();
    // Asking for the current size again must keep the texture, so the pointer taken before has to
    // match.
    target->SetSize(8, 4);
    EXPECT_EQ(target->texture(), texture);
    {
        COpenGLScope_Cca scope(target->context());
        // The status query, the viewport and the clears below act on the bound framebuffer, so the
        // target's own must be bound first.
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target->fbo());
        EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
        glViewport(0, 0, 8, 4);
        PaintBands(8, 4, 3, kGreen, kRed);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    std::vector<uint32_t> pixels = ReadTexture(GL_TEXTURE_RECTANGLE_ARB, texture->name(), 8, 4);
    EXPECT_EQ(pixels[0], kGreen);
    // Index 31 is the last pixel of GL row 3, the one row painted red.
    EXPECT_EQ(pixels[8 * 3 + 7], kRed);

    target->SetSize(16, 2);
    // The old pointer is compared here but not followed, since its texture may be gone after the
    // resize.
    EXPECT_NE(target->texture(), texture);
    EXPECT_EQ(target->width(), 16u);
    EXPECT_EQ(target->height(), 2u);
    // The target was made with new and is given up through Release, not delete.
    target->Release();
}

TEST_F(RenderTargetTest, MixCopyPutsTheTopRowFirst) {
    CGLTexTarget mix;
    mix.Prepare(6, 4, true);
    ASSERT_NE(mix.texture(), nullptr);
    {
        COpenGLScope_Cca scope(mix.context());
        GLint binding = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
        // Prepare leaves its framebuffer bound in the context, so the bands can be painted without
        // binding anything here.
        EXPECT_EQ(static_cast<uint32_t>(binding), mix.fbo());
        PaintBands(6, 4, 2, kGreen, kRed);  // red on top
    }
    mix.End();
    {
        COpenGLScope_Cca scope(mix.context());
        // Starting at -1 keeps a query that writes nothing from passing as the expected 0.
        GLint binding = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
        EXPECT_EQ(binding, 0);
    }
    std::vector<uint32_t> mixPixels = ReadTexture(GL_TEXTURE_2D, mix.texture()->name(), 6, 4);
    EXPECT_EQ(mixPixels[0], kGreen);  // GL row 0 is the bottom

    // The copy turns the rows over: GL rows 2 and 3, painted red, become image rows 0 and 1. So
    // index 11, the end of row 1, is red, and index 12, the start of row 2, is green.
    mix.CopyToPixelBuffer();
    plat::Ref<plat::GLTexture> copy = mix.CopyPixelBufferTexture();
    ASSERT_NE(copy, nullptr);
    std::vector<uint32_t> image = Image(copy.get());
    EXPECT_EQ(image.front(), kRed);
    EXPECT_EQ(image[6 * 1 + 5], kRed);
    EXPECT_EQ(image[6 * 2], kGreen);
    EXPECT_EQ(image.back(), kGreen);
    copy = nullptr;

    // With false at the same size, both the texture and the copy made earlier must be gone.
    mix.Prepare(6, 4, false);
    EXPECT_EQ(mix.texture(), nullptr);
    EXPECT_EQ(mix.CopyPixelBufferTexture(), nullptr);
}

TEST_F(RenderTargetTest, PixelBufferTargetKeepsItsPoolForTheSameSize) {
    CPixBufTarget target;
    // A zero in either dimension gives no texture and must not create a pool either.
    EXPECT_EQ(target.GetTexture(0, 5), nullptr);
    EXPECT_EQ(target.GetTexture(5, 0), nullptr);
    EXPECT_EQ(target.pool(), nullptr);

    plat::Ref<plat::GLTexture> a = target.GetTexture(4, 3);
    ASSERT_NE(a, nullptr);
    plat::PixelBufferPool* pool = target.pool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(a->Image()->Width(), 4);
    EXPECT_EQ(a->Image()->Height(), 3);
    // Dropping this reference sends the buffer back to the pool, which the free count of 1 shows.
    a = nullptr;
    EXPECT_EQ(pool->FreeCount(), 1u);
    target.SetSize(4, 3);
    // Get uses the size already set. As that is still 4 by 3, it draws on the same pool and takes
    // the free buffer, bringing the count back to 0.
    plat::Ref<plat::GLTexture> b = target.Get();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(target.pool(), pool);
    EXPECT_EQ(pool->FreeCount(), 0u) << "the released buffer's storage was reused";

    // A request with another size also changes the target's own size. The 4 by 3 texture in b is
    // still held across that change.
    plat::Ref<plat::GLTexture> c = target.GetTexture(8, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(target.width(), 8u);
    EXPECT_EQ(c->Image()->Width(), 8);
    b = nullptr;
    c = nullptr;
}

// Left half red in front, the rest blue behind it, the top right green in front of all.
void DrawDepthScene() {
    glClearColor(0, 0, 0, 1);
    // Depth 1 is the farthest value, so each quad can pass the test against the cleared buffer.
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    auto quad = [](float x0, float y0, float x1, float y1, float z, float r, float g, float b) {
        glColor3f(r, g, b);
        glBegin(GL_QUADS);
        glVertex3f(x0, y0, z);
        glVertex3f(x1, y0, z);
        glVertex3f(x1, y1, z);
        glVertex3f(x0, y1, z);
        glEnd();
    };
    // With identity matrices and the default depth range, z -0.5, 0 and -0.9 become depths 0.25,
    // 0.5 and 0.05, and the smaller one wins. The blue quad covers the whole view and is drawn
    // after the red one, so without a working depth buffer the left half would come out blue.
    quad(-1, -1, 0, 1, -0.5f, 1, 0, 0);
    quad(-1, -1, 1, 1, 0.0f, 0, 0, 1);
    quad(0, 0, 1, 1, -0.9f, 0, 1, 0);
    glDisable(GL_DEPTH_TEST);
}

TEST_F(RenderTargetTest, MultisampleAndPlainOffscreenPathsAgree) {
    struct Case {
        SOpenGLOp op;
        bool multisampling;
    };
    const Case cases[] = {{{0, 0, 0}, false}, {{24, 2, 0}, true}};
    std::vector<std::vector<uint32_t>> images;
    for (const Case& c : cases) {
        COffscreenFBO target(&c.op);
        ASSERT_TRUE(target.context().valid());
        target.SetSize(8, 8);
        EXPECT_EQ(target.multisampling(), c.multisampling);
        ASSERT_TRUE(target.Begin());
        {
            COpenGLScope_Cca scope(target.context());
            // Begin has left the framebuffer bound, so the scene is drawn without a bind of its
            // own.
            EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
            glViewport(0, 0, 8, 8);
            DrawDepthScene();
        }
        // Resolve must come between drawing and GetTexture, which hands out the finished frame.
        target.Resolve();
        plat::Ref<plat::GLTexture> first = target.GetTexture();
        ASSERT_NE(first, nullptr);
        plat::Ref<plat::GLTexture> again = target.GetTexture();
        // Two requests within one frame share one texture.
        EXPECT_EQ(again, first);
        images.push_back(Image(first.get()));
        first = nullptr;
        again = nullptr;

        // The next frame hands out a fresh copy.
        ASSERT_TRUE(target.Begin());
        target.Resolve();
        plat::Ref<plat::GLTexture> next = target.GetTexture();
        EXPECT_NE(next, nullptr);
    }
    ASSERT_EQ(images.size(), 2u);
    const std::vector<uint32_t>& plain = images[0];
    EXPECT_EQ(plain[0], kRed);           // top left
    EXPECT_EQ(plain[7], kGreen);         // top right
    EXPECT_EQ(plain[8 * 7 + 0], kRed);   // bottom left
    EXPECT_EQ(plain[8 * 7 + 7], kBlue);  // bottom right
    // Exact equality can hold because the quads meet at pixel borders: x = 0 falls between columns
    // 3 and 4 of 8. No pixel is partly covered, so resolving the samples blends nothing.
    EXPECT_EQ(images[1], plain);
}

}  // namespace

namespace {

// Storage of a size GL refuses is a failure, not a target of that size.
TEST_F(RenderTargetTest, SizesGLRefusesAreFailures) {
    // 1048576 texels, a width that GL is expected to refuse.
    constexpr uint32_t kHuge = 1u << 20;
    auto* target = new COpenGLFBOTarget(8, 4, nullptr);
    COpenGLTexture* texture = target->texture();
    target->SetSize(kHuge, 4);
    // A failed resize leaves this target as it was, with the old texture and the old width of 8.
    EXPECT_EQ(target->texture(), texture);
    EXPECT_EQ(target->width(), 8u);
    target->Release();

    CGLTexTarget mix;
    mix.Prepare(kHuge, 4, true);
    // Here a failure leaves no texture at all, but the next Prepare with a usable size must work
    // again.
    EXPECT_EQ(mix.texture(), nullptr);
    mix.Prepare(4, 4, true);
    EXPECT_NE(mix.texture(), nullptr);
    mix.End();

    COffscreenFBO offscreen(nullptr);
    offscreen.SetSize(kHuge, 4);
    // The refused size shows up at Begin, which returns false. A later usable size must clear that
    // failure.
    EXPECT_FALSE(offscreen.Begin());
    EXPECT_EQ(offscreen.GetTexture(), nullptr);
    offscreen.SetSize(4, 4);
    EXPECT_TRUE(offscreen.Begin());
    offscreen.Resolve();
}

}  // namespace
