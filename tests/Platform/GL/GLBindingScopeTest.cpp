/*
 * Checks that scope objects for GL state set what they promise and put the caller's state back
 * when they end. The tests follow one pattern: give the context unusual state, open a scope, query
 * GL inside it, then query again after it closes. The context is shared state, so the tests that
 * change bindings or pixel storage reset them to GL's defaults, and they finish by asking for GL
 * errors.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "Platform/GL/GLBindingScope.h"
#include "tests/support/gl/GLAttribScopeCheck.h"
#include "tests/support/gl/GLFixture.h"

namespace {

using testsupport::GLTest;

class GLBindingScopeTest : public GLTest {};

GLint Integer(GLenum name) {
    // A failed query leaves the variable untouched, so -1 shows up as a mismatch instead of
    // passing for binding 0.
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

TEST_F(GLBindingScopeTest, TextureBindingComesBackForBothTargets) {
    struct Case {
        GLenum target;
        GLenum binding;
    };
    const Case cases[] = {{GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D},
                          {GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE}};
    for (const Case& c : cases) {
        GLuint names[2];
        glGenTextures(2, names);
        glBindTexture(c.target, names[0]);
        {
            plat::GLTextureBindingScope bind(c.target, names[1]);
            EXPECT_EQ(Integer(c.binding), GLint(names[1]));
            {
                // Binding 0 is a real request, not a sign to leave the binding alone. When the
                // nested scope ends, the outer scope's texture must return, not the one bound
                // before both.
                plat::GLTextureBindingScope inner(c.target, 0);
                EXPECT_EQ(Integer(c.binding), 0);
            }
            EXPECT_EQ(Integer(c.binding), GLint(names[1]));
        }
        EXPECT_EQ(Integer(c.binding), GLint(names[0]));
        glBindTexture(c.target, 0);
        glDeleteTextures(2, names);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLBindingScopeTest, AttribScopePushesOnlyTheStacksItNames) {
    // The check is a template shared through the test support code, and the scope class to test is
    // its type argument.
    testsupport::ExpectAttribScopePushesOnlyTheStacksItNames<plat::GLAttribScope>();
}

TEST_F(GLBindingScopeTest, FramebufferBindingsComeBackSeparately) {
    GLuint names[3];
    glGenFramebuffers(3, names);
    // Different draw and read bindings: both must come back as they were.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, names[0]);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, names[1]);
    {
        // Given a name, the scope binds it for both drawing and reading, as the two queries show.
        plat::GLFramebufferBindingScope bind(names[2]);
        EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), GLint(names[2]));
        EXPECT_EQ(Integer(GL_READ_FRAMEBUFFER_BINDING), GLint(names[2]));
    }
    EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), GLint(names[0]));
    EXPECT_EQ(Integer(GL_READ_FRAMEBUFFER_BINDING), GLint(names[1]));
    {
        // Saving only; an early restore is not repeated at the end of the scope.
        plat::GLFramebufferBindingScope saved;
        glBindFramebuffer(GL_FRAMEBUFFER, names[2]);
        saved.Restore();
        EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), GLint(names[0]));
        // Binding names[2] again after the early restore makes a second restore visible: it would
        // bring back names[0] for drawing, and the check after the scope would fail.
        glBindFramebuffer(GL_FRAMEBUFFER, names[2]);
    }
    EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), GLint(names[2]));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(3, names);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLBindingScopeTest, PixelStoreComesBackForEachDirection) {
    struct Case {
        plat::GLPixelStoreScope::Direction direction;
        GLenum bufferTarget, bufferBinding, rowLength, alignment;
    };
    const Case cases[] = {
        {plat::GLPixelStoreScope::Direction::kPack, GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING,
         GL_PACK_ROW_LENGTH, GL_PACK_ALIGNMENT},
        {plat::GLPixelStoreScope::Direction::kUnpack, GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING,
         GL_UNPACK_ROW_LENGTH, GL_UNPACK_ALIGNMENT},
    };
    for (const Case& c : cases) {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(c.bufferTarget, buffer);
        // 17 and 8 differ both from GL's defaults, 0 and 4, and from the 0 and 1 set inside the
        // scope, so a value that is not restored cannot pass by chance.
        glPixelStorei(c.rowLength, 17);
        glPixelStorei(c.alignment, 8);
        {
            // The second argument is the row alignment. The scope also unbinds the pixel buffer,
            // because with one bound GL takes a client pointer as an offset into that buffer.
            plat::GLPixelStoreScope rows(c.direction, 1);
            EXPECT_EQ(Integer(c.bufferBinding), 0);
            EXPECT_EQ(Integer(c.rowLength), 0);
            EXPECT_EQ(Integer(c.alignment), 1);
        }
        EXPECT_EQ(Integer(c.bufferBinding), GLint(buffer));
        EXPECT_EQ(Integer(c.rowLength), 17);
        EXPECT_EQ(Integer(c.alignment), 8);
        glBindBuffer(c.bufferTarget, 0);
        glPixelStorei(c.rowLength, 0);
        glPixelStorei(c.alignment, 4);
        glDeleteBuffers(1, &buffer);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLBindingScopeTest, ReadPixelsInsidePackScopeIgnoresCallersRowLength) {
    // A caller's row length and pack buffer would spread or divert the rows: the scope makes them tight.
    GLuint texture = 0;
    const GLuint framebuffer = MakeBoundFramebuffer(2, 2, &texture);
    // A row length of 8 RGBA pixels puts rows 32 bytes apart, although the image is just 2 pixels
    // wide.
    glPixelStorei(GL_PACK_ROW_LENGTH, 8);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Room for the caller's spread rows, so that a missed reset shows as a wrong byte, not an overrun.
    uint8_t pixels[8 * 2 * 4];
    // 0xAB differs from the red channel's 0xFF, so bytes that were not written can be told apart.
    std::fill(std::begin(pixels), std::end(pixels), uint8_t(0xAB));
    {
        plat::GLPixelStoreScope rows(plat::GLPixelStoreScope::Direction::kPack);
        glReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    // Tight rows take 2 * 4 = 8 bytes, so the four red bytes are at 0, 4, 8 and 12. With the
    // caller's row length the second row would start at 32 and byte 8 would still be 0xAB.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pixels[i * 4], 0xFF) << i;
    // The tight image ends at byte 15, so this is the first byte that must stay untouched.
    EXPECT_EQ(pixels[16], 0xAB);
    EXPECT_EQ(Integer(GL_PACK_ROW_LENGTH), 8);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
