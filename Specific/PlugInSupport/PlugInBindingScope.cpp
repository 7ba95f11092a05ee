/*
 * Saves GL state in constructors and restores it in destructors, so a scope declared as a local
 * also restores on early returns. Nested scopes unwind in reverse order, each putting back what it
 * found.
 */
#include "Specific/PlugInSupport/PlugInBindingScope.h"

#include <epoxy/gl.h>

namespace plugin {

PlugInFramebufferBindingScope::PlugInFramebufferBindingScope(uint32_t framebuffer) {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &fSaved);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
}

PlugInFramebufferBindingScope::~PlugInFramebufferBindingScope() {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(fSaved));
}

PlugInTextureBindingScope::PlugInTextureBindingScope(uint32_t target, uint32_t texture) : fTarget(target) {
    // The query has to match the target, since each texture target has its own binding; any target
    // other than rectangle is read as 2D.
    glGetIntegerv(target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D,
                  &fSaved);
    glBindTexture(target, texture);
}

PlugInTextureBindingScope::~PlugInTextureBindingScope() {
    // This binds on the unit active now, so code inside the scope must leave the active unit as it
    // found it.
    glBindTexture(fTarget, static_cast<GLuint>(fSaved));
}

PlugInAttribScope::PlugInAttribScope(uint32_t serverBits, uint32_t clientBits)
    : fServerBits(serverBits), fClientBits(clientBits) {
    if (fServerBits) glPushAttrib(fServerBits);
    if (fClientBits) glPushClientAttrib(fClientBits);
}

PlugInAttribScope::~PlugInAttribScope() {
    // The same masks decide push and pop, which keeps both stacks balanced.
    if (fClientBits) glPopClientAttrib();
    if (fServerBits) glPopAttrib();
}

}  // namespace plugin
