#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace testsupport {

// Checks a scope made from (server bits, client bits) that saves GL attribute groups: each mask
// pushes its own stack only, and what changed inside comes back at the end. Needs a current context.
template <class Scope>
void ExpectAttribScopePushesOnlyTheStacksItNames() {
    auto integer = [](GLenum name) {
        GLint value = -1;
        glGetIntegerv(name, &value);
        return value;
    };
    struct Case {
        const char* name;
        uint32_t server, client;
    };
    const Case cases[] = {{"both", GL_ENABLE_BIT, GL_CLIENT_VERTEX_ARRAY_BIT},
                          {"server only", GL_ENABLE_BIT, 0},
                          {"client only", 0, GL_CLIENT_VERTEX_ARRAY_BIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GLint server = integer(GL_ATTRIB_STACK_DEPTH), client = integer(GL_CLIENT_ATTRIB_STACK_DEPTH);
        glDisable(GL_BLEND);
        glDisableClientState(GL_VERTEX_ARRAY);
        {
            Scope scope(c.server, c.client);
            EXPECT_EQ(integer(GL_ATTRIB_STACK_DEPTH), server + (c.server ? 1 : 0));
            EXPECT_EQ(integer(GL_CLIENT_ATTRIB_STACK_DEPTH), client + (c.client ? 1 : 0));
            glEnable(GL_BLEND);
            glEnableClientState(GL_VERTEX_ARRAY);
        }
        EXPECT_EQ(integer(GL_ATTRIB_STACK_DEPTH), server);
        EXPECT_EQ(integer(GL_CLIENT_ATTRIB_STACK_DEPTH), client);
        EXPECT_EQ(glIsEnabled(GL_BLEND), c.server ? GL_FALSE : GL_TRUE);
        EXPECT_EQ(glIsEnabled(GL_VERTEX_ARRAY), c.client ? GL_FALSE : GL_TRUE);
    }
    glDisable(GL_BLEND);
    glDisableClientState(GL_VERTEX_ARRAY);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace testsupport
