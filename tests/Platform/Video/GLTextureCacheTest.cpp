/*
 * Checks the cache that turns pixel buffers into rectangle textures, with a real GL context from
 * the fixture. Pixels travel both ways: rows filled by the CPU are read back through a framebuffer
 * object, and GL drawing returns to the buffer by Download. A buffer's address is usable only
 * between Lock and Unlock, and the cache works only while a context is current. Released textures
 * are kept by the cache, either to be reused by one of the same size or to be deleted later, so
 * the tests watch names and the count of pending deletes.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Platform/GL/GLContext.h"
#include "Platform/Video/GLTextureCache.h"
#include "Platform/Video/PixelBuffer.h"
#include "tests/support/gl/GLFixture.h"

namespace {

class GLTextureCacheTest : public testsupport::GLTest {
protected:
    // The base class goes first because the cache is created from its context.
    void SetUp() override {
        GLTest::SetUp();
        fCache = plat::GLTextureCache::Create(Context(), Context()->PixelFormat());
        ASSERT_NE(fCache, nullptr);
    }
    // The reverse order of SetUp: the cache lets go of its GL objects before the fixture tears
    // down.
    void TearDown() override {
        fCache = nullptr;
        GLTest::TearDown();
    }

    // The buffer must be locked. A colour reads as 0xAARRGGBB, which a little-endian machine
    // stores as the bytes B, G, R, A; 0xFFFF0000 is opaque red.
    static void FillRow(plat::PixelBuffer* buffer, int32_t row, uint32_t bgra) {
        // Rows are found by BytesPerRow and not by 4 * Width, as rows are padded: 5 pixels take 20
        // bytes, but the row length is a multiple of 16, so at least 32.
        auto* line = reinterpret_cast<uint32_t*>(buffer->BaseAddress() + buffer->BytesPerRow() * row);
        for (int32_t x = 0; x < buffer->Width(); ++x) line[x] = bgra;
    }
    static uint32_t Pixel(plat::PixelBuffer* buffer, int32_t x, int32_t row) {
        uint32_t value;
        std::memcpy(&value, buffer->BaseAddress() + buffer->BytesPerRow() * row + 4 * x, 4);
        return value;
    }
    // Leaves the new framebuffer bound, so that the next ReadPixel or clear works on the texture.
    // The caller unbinds and deletes it.
    static GLuint Attach(plat::GLTexture* texture) {
        GLuint fbo = 0;
        glGenFramebuffersEXT(1, &fbo);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, texture->Target(),
                                  texture->Name(), 0);
        return fbo;
    }

    plat::Ref<plat::GLTextureCache> fCache;
};

TEST_F(GLTextureCacheTest, TextureStartsWithBufferRowsTopFirst) {
    // Five pixels make 20 bytes, less than the padded row, so an upload that ignored the row
    // length would read row 1 from the wrong place.
    plat::Ref<plat::PixelBuffer> buffer = plat::PixelBuffer::Create(5, 2);
    ASSERT_TRUE(buffer->Lock(0));
    FillRow(buffer.get(), 0, 0xFFFF0000);
    FillRow(buffer.get(), 1, 0xFF00FF00);
    buffer->Unlock(0);
    plat::Ref<plat::GLTexture> texture = fCache->CreateTexture(buffer.get());
    // The test gives up its buffer before it looks at the texture, which must show the rows all
    // the same.
    buffer = nullptr;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Target(), static_cast<uint32_t>(GL_TEXTURE_RECTANGLE_ARB));
    EXPECT_TRUE(texture->IsFlipped());
    GLuint fbo = Attach(texture.get());
    // Buffer row 0 is found at GL's y = 0. GL counts y from the bottom, so the image stands on its
    // head there, which is what IsFlipped tells.
    EXPECT_EQ(ReadPixel(4, 0), 0xFFFF0000u);
    EXPECT_EQ(ReadPixel(0, 1), 0xFF00FF00u);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(1, &fbo);
    texture = nullptr;
}

TEST_F(GLTextureCacheTest, DownloadBringsDrawingIntoTheBuffer) {
    plat::Ref<plat::PixelBuffer> buffer = plat::PixelBuffer::Create(4, 4);
    plat::Ref<plat::GLTexture> texture = fCache->CreateTexture(buffer.get());
    ASSERT_NE(texture, nullptr);
    GLuint fbo = Attach(texture.get());
    glViewport(0, 0, 4, 4);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The scissor confines the second clear to y = 0. That row becomes yellow and the other three
    // stay blue, which the checks below expect in buffer rows 0 and 3.
    glScissor(0, 0, 4, 1);
    glClearColor(1, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(1, &fbo);
    ASSERT_TRUE(fCache->Download(texture.get()));
    ASSERT_TRUE(buffer->Lock(plat::kPixelBufferLockReadOnly));
    EXPECT_EQ(Pixel(buffer.get(), 3, 0), 0xFFFFFF00u);
    EXPECT_EQ(Pixel(buffer.get(), 0, 3), 0xFF0000FFu);
    buffer->Unlock(plat::kPixelBufferLockReadOnly);
    texture = nullptr;
    buffer = nullptr;
}

TEST_F(GLTextureCacheTest, ReleaseOnAnotherThreadDefersDeletionToFlush) {
    plat::Ref<plat::PixelBuffer> buffer = plat::PixelBuffer::Create(2, 2);
    plat::Ref<plat::GLTexture> texture = fCache->CreateTexture(buffer.get());
    buffer = nullptr;
    ASSERT_NE(texture, nullptr);
    GLuint name = texture->Name();
    // The lambda takes over the last reference, so the release runs on a thread with no current
    // context, where GL cannot delete anything. The name must wait in the cache and still be a
    // texture until Flush runs on the context's thread.
    std::thread([last = std::move(texture)]() mutable { last = nullptr; }).join();
    EXPECT_EQ(fCache->PendingDeletes(), 1u);
    EXPECT_TRUE(glIsTexture(name));
    fCache->Flush();
    EXPECT_EQ(fCache->PendingDeletes(), 0u);
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(GLTextureCacheTest, NeedsACurrentContext) {
    plat::Ref<plat::PixelBuffer> buffer = plat::PixelBuffer::Create(2, 2);
    EXPECT_TRUE(plat::GLContext::ClearCurrent());
    EXPECT_EQ(fCache->CreateTexture(buffer.get()), nullptr);
    EXPECT_EQ(fCache->CreateTexture(nullptr), nullptr);
    buffer = nullptr;
    // Made current again for TearDown, which still has to release the cache.
    ASSERT_TRUE(Context()->MakeCurrent());
}

// A texture released before lends its name and storage to the next one of its size; the new one
// still starts with its own buffer's rows, and a texture of another size gets a name of its own.
TEST_F(GLTextureCacheTest, AReleasedTextureOfTheSameSizeIsReusedWithTheNewContents) {
    // Fills only the first and the last row. It uses EXPECT because a failing ASSERT returns
    // nothing, which a lambda that returns a buffer cannot do.
    auto filled = [](int32_t width, int32_t height, uint32_t top, uint32_t bottom) {
        plat::Ref<plat::PixelBuffer> buffer = plat::PixelBuffer::Create(width, height);
        EXPECT_TRUE(buffer->Lock(0));
        FillRow(buffer.get(), 0, top);
        FillRow(buffer.get(), height - 1, bottom);
        buffer->Unlock(0);
        return buffer;
    };
    // The temporary buffer lives to the end of this statement only; afterwards the test holds
    // nothing but the texture.
    plat::Ref<plat::GLTexture> first = fCache->CreateTexture(filled(5, 2, 0xFFFF0000, 0xFF00FF00).get());
    ASSERT_NE(first, nullptr);
    const GLuint firstName = first->Name();
    first = nullptr;
    plat::Ref<plat::GLTexture> second = fCache->CreateTexture(filled(5, 2, 0xFF0000FF, 0xFFFFFFFF).get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Name(), firstName);
    GLuint fbo = Attach(second.get());
    // The colours differ from those of the first buffer, so leftover contents in the reused
    // storage would show.
    EXPECT_EQ(ReadPixel(4, 0), 0xFF0000FFu);
    EXPECT_EQ(ReadPixel(0, 1), 0xFFFFFFFFu);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(1, &fbo);

    // The released 5 x 2 texture is now the only candidate for reuse, and it does not fit a 3 x 3
    // buffer.
    second = nullptr;
    plat::Ref<plat::GLTexture> other = fCache->CreateTexture(filled(3, 3, 0xFF00FF00, 0xFF00FF00).get());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->Name(), firstName);
    EXPECT_FALSE(glIsTexture(firstName));  // the released one of another size was deleted
    EXPECT_EQ(fCache->PendingDeletes(), 0u);
    other = nullptr;
}

// Upload brings a changed buffer into the texture's existing storage.
TEST_F(GLTextureCacheTest, UploadReplacesTheContents) {
    plat::Ref<plat::PixelBuffer> buffer = plat::PixelBuffer::Create(4, 2);
    // Made before the rows are filled, so the colours read below can have come only through
    // Upload.
    plat::Ref<plat::GLTexture> texture = fCache->CreateTexture(buffer.get());
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(buffer->Lock(0));
    FillRow(buffer.get(), 0, 0xFF112233);
    FillRow(buffer.get(), 1, 0xFF445566);
    buffer->Unlock(0);
    ASSERT_TRUE(fCache->Upload(texture.get()));
    GLuint fbo = Attach(texture.get());
    EXPECT_EQ(ReadPixel(0, 0), 0xFF112233u);
    EXPECT_EQ(ReadPixel(3, 1), 0xFF445566u);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(1, &fbo);
    texture = nullptr;
    buffer = nullptr;
}

}  // namespace
