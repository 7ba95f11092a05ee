#pragma once

#include <cstdint>

// Scoped saves of GL bindings and pixel store state: each sets them for the length of a scope and
// puts the previous state back when it ends. They need a GL context current on the calling thread for their
// whole life.
namespace plat {

// Binds a texture to a target (GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE) of the active texture unit.
class GLTextureBindingScope {
public:
    GLTextureBindingScope(uint32_t target, uint32_t texture);
    ~GLTextureBindingScope();
    GLTextureBindingScope(const GLTextureBindingScope&) = delete;
    GLTextureBindingScope& operator=(const GLTextureBindingScope&) = delete;

private:
    uint32_t fTarget;
    int32_t fSaved = 0;
};

// Saves the draw and read framebuffer bindings and, when given a framebuffer, binds it to both.
// Restore() puts them back early (the destructor then does nothing), for callers that must restore
// them before other state.
class GLFramebufferBindingScope {
public:
    GLFramebufferBindingScope();
    explicit GLFramebufferBindingScope(uint32_t framebuffer);
    ~GLFramebufferBindingScope() { Restore(); }
    GLFramebufferBindingScope(const GLFramebufferBindingScope&) = delete;
    GLFramebufferBindingScope& operator=(const GLFramebufferBindingScope&) = delete;

    void Restore();

private:
    int32_t fSavedDraw = 0;
    int32_t fSavedRead = 0;
    bool fRestored = false;
};

// Rows in client memory for one direction of pixel transfer (glReadPixels packs, glTexImage2D
// unpacks): saves that direction's pixel buffer binding, row length and alignment, unbinds the
// buffer, sets tight rows and the given alignment, and puts all three back.
class GLPixelStoreScope {
public:
    enum class Direction { kPack, kUnpack };
    explicit GLPixelStoreScope(Direction direction, int32_t alignment = 4);
    ~GLPixelStoreScope();
    GLPixelStoreScope(const GLPixelStoreScope&) = delete;
    GLPixelStoreScope& operator=(const GLPixelStoreScope&) = delete;

private:
    Direction fDirection;
    int32_t fSavedBuffer = 0;
    int32_t fSavedRowLength = 0;
    int32_t fSavedAlignment = 4;
};

// Saves the server attribute groups (glPushAttrib) and client attribute groups
// (glPushClientAttrib) named by two bit masks, either 0 for none, and pops both when it ends.
class GLAttribScope {
public:
    GLAttribScope(uint32_t serverBits, uint32_t clientBits);
    ~GLAttribScope();
    GLAttribScope(const GLAttribScope&) = delete;
    GLAttribScope& operator=(const GLAttribScope&) = delete;

private:
    uint32_t fServerBits;
    uint32_t fClientBits;
};

}  // namespace plat
