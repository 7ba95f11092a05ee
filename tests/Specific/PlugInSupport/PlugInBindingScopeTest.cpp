/*
 * Checks on a live GL context that the binding scopes bind their object while they live and put
 * the previous one back at the end of their block. GL's own binding queries are the judge, for
 * framebuffers and for two texture targets; the attribute scope is left to a shared check.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "Specific/PlugInSupport/PlugInBindingScope.h"
#include "tests/support/gl/GLAttribScopeCheck.h"
#include "tests/support/gl/GLFixture.h"

namespace {

using PlugInBindingScopeTest = testsupport::GLTest;

// Starts at -1 because a failed query leaves the value untouched, and 0 would pass for "nothing
// bound".
GLint Integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

TEST_F(PlugInBindingScopeTest, NestedScopesPutEachBindingBack) {
    GLuint framebuffers[2];
    glGenFramebuffersEXT(2, framebuffers);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers[0]);
    {
        plugin::PlugInFramebufferBindingScope outer(framebuffers[1]);
        EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), GLint(framebuffers[1]));
        {
            // Binding 0 inside the outer scope shows that the inner one restores framebuffers[1],
            // not the default or the first binding.
            plugin::PlugInFramebufferBindingScope inner(0);
            EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
        }
        EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), GLint(framebuffers[1]));
    }
    EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), GLint(framebuffers[0]));
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(2, framebuffers);

    struct Case {
        GLenum target, binding;
    };
    for (const Case& c : {Case{GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D},
                          Case{GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE}}) {
        GLuint textures[2];
        glGenTextures(2, textures);
        glBindTexture(c.target, textures[0]);
        {
            plugin::PlugInTextureBindingScope bound(c.target, textures[1]);
            EXPECT_EQ(Integer(c.binding), GLint(textures[1]));
        }
        EXPECT_EQ(Integer(c.binding), GLint(textures[0]));
        glBindTexture(c.target, 0);
        glDeleteTextures(2, textures);
    }
    // Catches an error raised by any GL call above, the scopes' own included.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PlugInBindingScopeTest, AttribScopePushesOnlyTheStacksItNames) {
    testsupport::ExpectAttribScopePushesOnlyTheStacksItNames<plugin::PlugInAttribScope>();
}

}  // namespace
