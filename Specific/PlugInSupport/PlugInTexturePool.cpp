/*
 * Hands out GL textures and takes their names back for reuse by size. Acquire first deletes
 * unwanted names, then pops a free one or creates a new one; the texture's last release calls
 * Recycle, which only files the name under the mutex. GL deletion waits for the next Acquire or
 * Purge, because a release may happen on a thread with no context.
 */
#include "Specific/PlugInSupport/PlugInTexturePool.h"

#include <epoxy/gl.h>

#include "Specific/PlugInSupport/PlugInBindingScope.h"

namespace plugin {
namespace {
// Free textures kept per size; more go back to GL.
constexpr size_t kMaxFreePerSize = 4;
}  // namespace

PlugInTexturePool::PlugInTexturePool(uint32_t target)
    : fTarget(target), fState(std::make_shared<PlugInTexturePoolState>()) {}

PlugInTexturePool::~PlugInTexturePool() {
    // Textures still in use keep the shared state alive, so their later releases can still lock it
    // and see the flag.
    std::lock_guard<std::mutex> lock(fState->mutex);
    fState->closed = true;
}

uint32_t PlugInTexturePool::MaxSize(uint32_t target) {
    GLint size = 0;
    glGetIntegerv(target == GL_TEXTURE_RECTANGLE ? GL_MAX_RECTANGLE_TEXTURE_SIZE : GL_MAX_TEXTURE_SIZE,
                  &size);
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

void PlugInTexturePool::Recycle(PlugInTexturePoolState& state, uint32_t name, uint32_t width,
                                uint32_t height) {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.closed) return;
    std::vector<uint32_t>& names = state.free[{width, height}];
    // If five 640 by 360 textures come back, four stay free and the fifth is queued for deletion.
    if (names.size() < kMaxFreePerSize)
        names.push_back(name);
    else
        state.dead.push_back(name);
}

// Gathers the dead names and the free names of every size but the given one.
void PlugInTexturePool::DeleteDead(uint32_t keepWidth, uint32_t keepHeight) {
    std::vector<uint32_t> names;
    {
        std::lock_guard<std::mutex> lock(fState->mutex);
        names.swap(fState->dead);
        for (auto it = fState->free.begin(); it != fState->free.end();) {
            if (it->first == std::make_pair(keepWidth, keepHeight)) {
                ++it;
                continue;
            }
            names.insert(names.end(), it->second.begin(), it->second.end());
            // erase returns the next valid iterator, so the loop must not advance it again.
            it = fState->free.erase(it);
        }
    }
    // Runs after the lock is released, so releasing threads do not wait on GL.
    if (!names.empty()) glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
}

PlugInTextureRef PlugInTexturePool::Acquire(uint32_t width, uint32_t height) {
    DeleteDead(width, height);
    uint32_t limit = MaxSize(fTarget);
    // Checked before the name lookup, so a refused size takes nothing from the pool. A limit of 0,
    // from a failed query, refuses every size.
    if (width == 0 || height == 0 || width > limit || height > limit) return {};
    GLuint name = 0;
    {
        std::lock_guard<std::mutex> lock(fState->mutex);
        auto it = fState->free.find({width, height});
        if (it != fState->free.end() && !it->second.empty()) {
            // Removing the name while locked ensures that no two textures share it.
            name = it->second.back();
            it->second.pop_back();
        }
    }
    if (!name) {
        glGenTextures(1, &name);
        if (!name) return {};
        PlugInTextureBindingScope bound(fTarget, name);
        // With level 0 as the last one, the texture is complete without mipmaps.
        glTexParameteri(fTarget, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(fTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(fTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(fTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(fTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The null pointer allocates storage without uploading pixels. Recycled names skip this
        // whole block, as they already have their size and parameters.
        glTexImage2D(fTarget, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                     GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    }
    return PlugInTextureRef(new PlugInTexture(fState, name, fTarget, width, height));
}

void PlugInTexturePool::Purge() {
    // Keeps nothing, because Acquire refuses zero sizes and so no free list has the key (0, 0).
    DeleteDead(0, 0);
}

}  // namespace plugin
