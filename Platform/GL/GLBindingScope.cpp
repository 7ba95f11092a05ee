/*
 * Three of these scopes query GL for the state they change and write it back when they end, while
 * GLAttribScope leaves the saving to GL's own attribute stacks. Nested scopes have to end in
 * reverse order for the outer state to come back.
 */
#include "Platform/GL/GLBindingScope.h"

#include <epoxy/gl.h>

namespace plat {

namespace {

GLenum BindingQuery(uint32_t target) {
    return target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D;
}

struct PixelStoreNames {
    GLenum bufferTarget, bufferBinding, rowLength, alignment;
};

PixelStoreNames NamesFor(GLPixelStoreScope::Direction direction) {
    if (direction == GLPixelStoreScope::Direction::kPack)
        return {GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, GL_PACK_ROW_LENGTH, GL_PACK_ALIGNMENT};
    return {GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING, GL_UNPACK_ROW_LENGTH,
            GL_UNPACK_ALIGNMENT};
}

}  // namespace

GLTextureBindingScope::GLTextureBindingScope(uint32_t target, uint32_t texture) : fTarget(target) {
    // The binding belongs to the active texture unit, so the same unit must be active again when
    // the scope ends.
    glGetIntegerv(BindingQuery(target), &fSaved);
    glBindTexture(target, texture);
}

GLTextureBindingScope::~GLTextureBindingScope() {
    glBindTexture(fTarget, static_cast<GLuint>(fSaved));
}

GLFramebufferBindingScope::GLFramebufferBindingScope() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fSavedDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &fSavedRead);
}

// The delegated constructor saves both bindings before the body replaces them.
GLFramebufferBindingScope::GLFramebufferBindingScope(uint32_t framebuffer) : GLFramebufferBindingScope() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

void GLFramebufferBindingScope::Restore() {
    // A second call must not undo bindings made since the first.
    if (fRestored) return;
    fRestored = true;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(fSavedDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(fSavedRead));
}

GLPixelStoreScope::GLPixelStoreScope(Direction direction, int32_t alignment) : fDirection(direction) {
    const PixelStoreNames names = NamesFor(direction);
    glGetIntegerv(names.bufferBinding, &fSavedBuffer);
    glGetIntegerv(names.rowLength, &fSavedRowLength);
    glGetIntegerv(names.alignment, &fSavedAlignment);
    // With a buffer bound, GL would take client pointers as offsets into it.
    glBindBuffer(names.bufferTarget, 0);
    // Row length 0 means rows as long as the image is wide. Alignment still pads them: 3 RGB
    // pixels take 9 bytes, or 12 at alignment 4.
    glPixelStorei(names.rowLength, 0);
    glPixelStorei(names.alignment, alignment);
}

GLPixelStoreScope::~GLPixelStoreScope() {
    const PixelStoreNames names = NamesFor(fDirection);
    glPixelStorei(names.alignment, fSavedAlignment);
    glPixelStorei(names.rowLength, fSavedRowLength);
    glBindBuffer(names.bufferTarget, static_cast<GLuint>(fSavedBuffer));
}

GLAttribScope::GLAttribScope(uint32_t serverBits, uint32_t clientBits)
    : fServerBits(serverBits), fClientBits(clientBits) {
    // A mask of 0 pushes nothing, and the destructor tests the same masks, so pushes and pops stay
    // balanced.
    if (fServerBits) glPushAttrib(fServerBits);
    if (fClientBits) glPushClientAttrib(fClientBits);
}

GLAttribScope::~GLAttribScope() {
    if (fClientBits) glPopClientAttrib();
    if (fServerBits) glPopAttrib();
}

}  // namespace plat
