#pragma once

#include <cstdint>

namespace plugin {

// Scoped GL bindings for plug-in code, which cannot use the host's: each binds for the length of a
// scope and puts the previous binding back when it ends. A context must be current throughout.

// Binds a framebuffer object (EXT entry points) and restores the previous binding.
class PlugInFramebufferBindingScope {
public:
    explicit PlugInFramebufferBindingScope(uint32_t framebuffer);
    ~PlugInFramebufferBindingScope();
    PlugInFramebufferBindingScope(const PlugInFramebufferBindingScope&) = delete;
    PlugInFramebufferBindingScope& operator=(const PlugInFramebufferBindingScope&) = delete;

private:
    int32_t fSaved = 0;
};

// Binds a texture to GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE of the active unit.
class PlugInTextureBindingScope {
public:
    PlugInTextureBindingScope(uint32_t target, uint32_t texture);
    ~PlugInTextureBindingScope();
    PlugInTextureBindingScope(const PlugInTextureBindingScope&) = delete;
    PlugInTextureBindingScope& operator=(const PlugInTextureBindingScope&) = delete;

private:
    uint32_t fTarget;
    int32_t fSaved = 0;
};

// Saves the server and client attribute groups named by two bit masks (either 0 for none) and pops
// both when it ends.
class PlugInAttribScope {
public:
    PlugInAttribScope(uint32_t serverBits, uint32_t clientBits);
    ~PlugInAttribScope();
    PlugInAttribScope(const PlugInAttribScope&) = delete;
    PlugInAttribScope& operator=(const PlugInAttribScope&) = delete;

private:
    uint32_t fServerBits;
    uint32_t fClientBits;
};

}  // namespace plugin
